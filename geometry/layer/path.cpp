#include "geometry/path.h"

#include <algorithm>
#include <cmath>

#include "foundation/assertreport.h"
#include "geometry/base/geometryreport.h"
#include "geometry/layer/units.h"

namespace
{
// Two layers of different stacks are the same height within this.
constexpr double kAppendHeightTolerance = 1e-4;
// A wanted height finds a layer within this.
constexpr double kFindHeightTolerance = 1e-5;

void EmptyContour(CContour& c)
{
    c.clear();
    c.m_dArea = 0;
    c.m_dLength = 0;
}

// Folds the two corners of a layer's integer box, at the layer's height,
// into a 3D box in mm.
void FoldLayerBox(_BoundBox3<_Point3<double>>& box,
                  const _BoundBox2<ClipperLib::IntPoint>& layerBox, double dHeight)
{
    for (const ClipperLib::IntPoint& corner : {layerBox.min, layerBox.max})
    {
        const _Point3<double> tempP(UnitsToMm(corner.X), UnitsToMm(corner.Y), dHeight);
        // A corner beyond +-1e5 mm in x means broken coordinates.
        HV_ASSERT(tempP.x > -1e5 && tempP.x < 1e5);
        box.AddPoint(tempP);
    }
}
}  // namespace

// --- CLayer --------------------------------------------------------------------

void CLayer::UpdateInfo()
{
    for (CContour& c : m_Contours)
        c.UpdateInfo();
}

_BoundBox2<ClipperLib::IntPoint> CLayer::CalcBoundBox(bool bForce)
{
    _BoundBox2<ClipperLib::IntPoint> box;
    for (CContour& c : m_Contours)
        box.AddBox(c.GetBoundBox(bForce));
    return box;
}

int CLayer::RemoveLargeRegion(const CTopoNode& node, double dAreaLimit)
{
    if (node.nIdx < m_Contours.size() && m_Contours[node.nIdx].m_nDirection == LoopDirection::Outer)
    {
        CContour& c = m_Contours[node.nIdx];
        HV_ASSERT(c.IsClosed());
        double dNetArea = c.GetArea_Double(false);
        for (const CTopoNode& child : node.childs)
        {
            if (child.nIdx >= m_Contours.size())
                continue;
            CContour& cc = m_Contours[child.nIdx];
            // clang-format off
            HV_ASSERT(cc.GetArea_Double(false)<=0);
            // clang-format on
            dNetArea += cc.GetArea_Double(false);
        }
        if (dNetArea > dAreaLimit)
        {
            EmptyContour(c);
            for (const CTopoNode& child : node.childs)
            {
                if (child.nIdx >= m_Contours.size())
                    continue;
                CContour& cc = m_Contours[child.nIdx];
                // clang-format off
                HV_ASSERT_MSG(cc.m_nDirection==LoopDirection::Inner,
                              "Remove outer's child contour, but child also is outer, topology error!");
                HV_ASSERT_MSG(cc.IsClosed(), "Remove unclose sub contour when remove large region");
                // clang-format on
                EmptyContour(cc);
            }
        }
    }
    // Islands inside holes are regions of their own.
    for (const CTopoNode& child : node.childs)
        RemoveLargeRegion(child, dAreaLimit);
    return 1;
}

unsigned CLayer::AppendContours(const CLayer& source, int nID)
{
    // Counted before appending: the source may be this layer.
    const size_t nSource = source.m_Contours.size();
    if (m_Contours.empty())
        m_Contours.reserve(std::max(nSource, kMinContourReserve));
    unsigned nAppended = 0;
    for (size_t i = 0; i < nSource; ++i)
    {
        const CContour& c = source.m_Contours[i];
        if (c.empty() || (nID != -1 && c.m_nContourID != nID))
            continue;
        m_Contours.push_back(c);
        ++nAppended;
    }
    return nAppended;
}

// --- CLayers -------------------------------------------------------------------

_BoundBox3<_Point3<double>> CLayers::CalcBoundBox(bool bForce)
{
    _BoundBox3<_Point3<double>> box;
    for (CLayer& layer : *this)
    {
        const _BoundBox2<ClipperLib::IntPoint> layerBox = layer.CalcBoundBox(bForce);
        if (!layerBox.IsUnset())
            FoldLayerBox(box, layerBox, layer.m_dHeight);
    }
    m_Box = box;
    return box;
}

_BoundBox3<_Point3<double>> CLayers::CalcTransformedBoundBox(const std::array<double, 9>& m)
{
    _BoundBox3<_Point3<double>> box;
    for (const CLayer& layer : *this)
    {
        _BoundBox2<ClipperLib::IntPoint> layerBox;
        for (const CContour& c : layer.m_Contours)
        {
            for (const ClipperLib::IntPoint& p : c)
            {
                const double x = static_cast<double>(p.X);
                const double y = static_cast<double>(p.Y);
                layerBox.AddPoint(ClipperLib::IntPoint(TruncToInt64(x * m[0] + y * m[3] + m[6]),
                                                       TruncToInt64(x * m[1] + y * m[4] + m[7])));
            }
        }
        if (!layerBox.IsUnset())
            FoldLayerBox(box, layerBox, layer.m_dHeight);
    }
    return box;
}

int CLayers::FindLayerByHeight(double dHeight) const
{
    // Layers ascend, so a search from the top passes the layers above the
    // height first. A miss is a normal answer and raises no report.
    for (size_t i = size(); i-- > 0;)
    {
        if (std::fabs((*this)[i].m_dHeight - dHeight) < kFindHeightTolerance)
            return static_cast<int>(i);
    }
    return -1;
}

void CLayers::AppendLayers(const CLayers& other, int nID)
{
    size_t i = 0;
    size_t j = 0;
    while (i < size() && j < other.size())
    {
        CLayer& mine = (*this)[i];
        const CLayer& theirs = other[j];
        if (std::fabs(mine.m_dHeight - theirs.m_dHeight) < kAppendHeightTolerance)
        {
            mine.AppendContours(theirs, nID);
            ++i;
            ++j;
        }
        else if (theirs.m_dHeight > mine.m_dHeight)
        {
            ++i;
        }
        else
        {
            ++j;
        }
    }
}
