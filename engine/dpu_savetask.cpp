// Saving a slice: the placed layers are ordered into one scan path each
// (start point, profile, infill and support order, joints), then turned
// into the print task of source "Slice Result", written as a task file or
// as G-code text.

#include <random>

#include "PathPlan/PrintJob.h"
#include "engine/dpu.h"
#include "engine/gcodewriter.h"
#include "engine/layerorder.h"
#include "engine/pathtables.h"
#include "engine/taskinfo.h"
#include "foundation/saturate.h"
#include "geometry/scan/scanpathbuilder.h"

namespace
{
// Clears the auxiliary layers when the save ends, however it ends: the next
// save must find them empty.
class AuxiLayersReset
{
public:
    // Keeps a reference, not a copy, so the layers passed in must outlive the guard.
    explicit AuxiLayersReset(CLayers& layers) : m_Layers(layers) {}
    ~AuxiLayersReset() { m_Layers = CLayers(); }
    AuxiLayersReset(const AuxiLayersReset&) = delete;
    AuxiLayersReset& operator=(const AuxiLayersReset&) = delete;

private:
    CLayers& m_Layers;
};
}  // namespace

int DPU::SaveScanPath(const std::u16string& strFilePath, const std::string& strTaskName,
                      const std::string& strUserName, int asGCode)
{
    // Declared before the first check, so the early returns below and an exception clear the
    // auxiliary layers too.
    AuxiLayersReset auxiReset(m_AuxiLayers);
    if (!m_PathLayers)
        return kSaveNoPathLayers;
    HV_ASSERT(m_LayerPathParams.size() == m_PathLayers->size());
    if (m_LayerPathParams.empty())
        return kSaveNoLayerParams;
    // All heights are checked before anything is changed: a missing tree leaves the ordered layers
    // of the previous save in place, and the loop below can dereference its lookup.
    for (const CLayer& L : *m_PathLayers)
    {
        if (!FindLayerTree(L.m_dHeight))
            return kSaveNoLayerParams;
    }
    bool bExactlyOne = false;
    int nFirst = 0;
    GetUsedExtruders(m_LayerPathParams.begin()->second, bExactlyOne, nFirst);

    m_ModelPathLayers.clear();
    m_ModelPathLayers.reserve(m_PathLayers->size());
    // One generator with a fixed seed runs through all layers, so the same slice draws the same
    // sequence on every save.
    std::minstd_rand random(kLayerStartSeed);
    ClipperLib::IntPoint start{0, 0};
    ClipperLib::IntPoint prevEnd{0, 0};
    std::vector<ClipperLib::IntPoint> prevSeams;
    std::vector<ClipperLib::IntPoint> olderSeams;
    for (size_t i = 0; i < m_PathLayers->size(); ++i)
    {
        CLayer& L = (*m_PathLayers)[i];
        CParamTree& T = *FindLayerTree(L.m_dHeight);
        // The previous layer's start point goes in and is replaced by this layer's, so the layers
        // must be handled in order.
        start = LayerStartPoint(L, T, start, random);
        const LayerOrderSettings order = ReadOrderSettings(T);

        CScanPathBuilder builder;
        builder.m_Layer = L;
        builder.m_LayerStart = start;
        builder.m_CurPos = prevEnd;
        // Seams of the layer directly below come first, then those of the layer under it. Layer
        // index 0 has none, index 1 has only those of index 0.
        builder.m_RefPoints = prevSeams;
        builder.m_RefPoints.insert(builder.m_RefPoints.end(), olderSeams.begin(), olderSeams.end());
        builder.m_nFlags = order.nFlags;
        builder.m_nJointGap = order.nJointSize;
        builder.m_nJointExtend = order.nJointExtend;
        // Seeded by the layer index, so a layer's draws do not depend on how many the layers
        // before it made.
        builder.m_Random.seed(static_cast<unsigned>(i));
        builder.BuildFromRegions();

        m_ModelPathLayers.push_back(std::move(builder.m_PathLayer));
        // The older seams must take over the previous ones before these are overwritten by the new
        // layer's.
        olderSeams = std::move(prevSeams);
        prevSeams = std::move(builder.m_SeamPoints);
        prevEnd = builder.m_CurPos;
    }
    // BuildScanLayers copies this box into the task's size fields, so it has to be computed before
    // the task is built.
    m_ModelPathLayers.CalcBoundBox(true);
    // An empty path only orders the layers: no task is built or stored.
    if (strFilePath.empty())
        return kSaveOk;
    return SavePrintTask(strFilePath, strTaskName, strUserName, kSaveTaskVersion, asGCode != 0);
}

int DPU::SavePrintTask(const std::u16string& strFilePath, const std::string& strTaskName,
                       const std::string& strUserName, int nVersion, bool bAsGCode)
{
    HV_ASSERT(m_TaskData.empty() && "can't save print task again");
    auto task = std::make_shared<CPrintTask>();
    int nResult = FillTaskInfo(task->m_TaskInfo, strTaskName, strUserName, m_SliceParams);
    if (nResult != kTaskHeaderOk)
        return nResult;
    // Needs the task info filled above. BuildScanLayers in turn reads both blocks, for the task
    // flags and the raft thickness, so this order must stay.
    nResult = FillPrintParams(task->m_PrintParams, task->m_TaskInfo, m_SliceParams);
    if (nResult != kTaskHeaderOk)
        return nResult;
    GetScriptLines(m_SliceParams, "Enable Print Start Script", "Print Start Script",
                   task->m_ScanModel.m_StartScript);
    GetScriptLines(m_SliceParams, "Enable Print End Script", "Print End Script",
                   task->m_ScanModel.m_EndScript);
    BuildScanLayers(*task, m_ModelPathLayers);
    BuildAuxiModel(*task, m_AuxiLayers);
    m_AuxiLayers = CLayers();
    // Whole from here on: a failed write keeps it for the view and a retry.
    m_TaskData[TS_SLICE] = task;

    const int nWritten = bAsGCode ? SaveTaskAsGCode(*task, strFilePath, m_SliceParams)
                                  : task->SaveFile(strFilePath, 0, nVersion);
    // Runs after a failed write as well, as the task is stored either way.
    KeepTaskInfo(*task);
    return nWritten == 1 ? kSaveOk : kSaveWriteFailed;
}
