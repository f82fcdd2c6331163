#pragma once

// Small helpers of the engine's region steps on whole layers.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "geometry/layer/slicer.h"
#include "geometry/path.h"

// Gives every contour of the layer the flag, and the ID when bSetID.
inline void SetContourMarks(CLayer& layer, int32_t nFlag, int32_t nID, bool bSetID)
{
    for (CContour& c : layer.m_Contours)
    {
        c.m_nContourFlag = nFlag;
        if (bSetID)
            c.m_nContourID = nID;
    }
}

// Layer i of a named entry of layer data, found without inserting; null
// when the entry is missing or too short.
inline CLayer* FindLayerAt(std::map<std::string, CLayers>& data, const std::string& strName,
                           size_t nLayerIdx)
{
    const auto entry = data.find(strName);
    if (entry == data.end() || nLayerIdx >= entry->second.size())
        return nullptr;
    return &entry->second[nLayerIdx];
}

// Moves the layers of a run slicer into the target; the layers that were
// there go with the slicer. The contours the slicer emptied in place carry
// nothing and are dropped.
inline void TakeSlicedLayers(CSlicer& slicer, CLayers& target)
{
    for (CLayer& layer : slicer.m_Layers)
    {
        std::vector<CContour>& contours = layer.m_Contours;
        contours.erase(std::remove_if(contours.begin(), contours.end(),
                                      [](const CContour& c) { return c.empty(); }),
                       contours.end());
    }
    static_cast<std::vector<CLayer>&>(target).swap(slicer.m_Layers);
}
