#include "geometry/path.h"

// Offsets of layers and stacks, and the results of the clipping library
// turned back into contours. A positive distance grows material: the
// contours are offset to the right of their direction of travel
// (geometry/layer/contour_offset.cpp), then one union cleans the raw loops.

#include <algorithm>
#include <cmath>

#include "foundation/assertreport.h"
#include "geometry/base/geometryreport.h"
#include "geometry/layer/clipping.h"
#include "geometry/layer/units.h"

namespace
{
// The corner angle of the layer offset: turns up to 20 degrees are mitered,
// up to 40 beveled, sharper ones get arcs of about 20 degree steps.
constexpr double kOffsetCornerAngle = 0.3490658503988659;
// The clipping library's offsetter: miter limit and arc tolerance as a part
// of the distance, with a floor of one unit.
constexpr double kClipperMiterLimit = 2.0;
constexpr double kClipperArcDivisor = 20.0;
constexpr double kClipperMinArcTolerance = 1.0;

// The frame of an inverted union: beyond every 32-bit unit coordinate.
ClipperLib::Path InversionFrame()
{
    return {ClipperLib::IntPoint(kUnitMin, kUnitMin), ClipperLib::IntPoint(kUnitMax, kUnitMin),
            ClipperLib::IntPoint(kUnitMax, kUnitMax), ClipperLib::IntPoint(kUnitMin, kUnitMax)};
}

// The frame an inverted union is made in (see CLayer::Offset): the 32-bit
// extremes, beyond every contour.
bool IsInversionFrame(const ClipperLib::Path& path)
{
    _BoundBox2<ClipperLib::IntPoint> box;
    for (const ClipperLib::IntPoint& p : path)
        box.AddPoint(p);
    return box.min.X == kUnitMin && box.min.Y == kUnitMin && box.max.X == kUnitMax &&
           box.max.Y == kUnitMax;
}

// A contour with default members from a result path, with room for the
// closing point.
CContour ContourFromPath(const ClipperLib::Path& path, bool bReversed)
{
    CContour c;
    c.reserve(path.size() + 1);
    if (bReversed)
        c.assign(path.rbegin(), path.rend());
    else
        c.assign(path.begin(), path.end());
    return c;
}

void AppendResultContour(std::vector<CContour>& contours, CContour&& c, double dTolerance)
{
    if (dTolerance > 0)
        c.Optimize(dTolerance);
    // A closed contour needs at least 3 distinct points.
    if (c.size() >= 4)
        contours.push_back(std::move(c));
}
}  // namespace

// --- CLayer --------------------------------------------------------------------

int CLayer::Offset(CLayer& result, double dDist, bool bCleanResult, double dTolerance)
{
    // clang-format off
    HV_ASSERT(this!=&result || bCleanResult);
    // clang-format on
    result.m_dHeight = m_dHeight;
    if (m_Contours.empty())
    {
        if (bCleanResult)
            result.m_Contours.clear();
        return 0;
    }
    const int64_t nDist = TruncMmToUnits(dDist);
    ClipperLib::Paths paths(m_Contours.size());
    for (size_t i = 0; i < m_Contours.size(); ++i)
        m_Contours[i].RawOffset(nDist, kOffsetCornerAngle, paths[i], true);
    // Shrinking: the reversed loops wind -1 inside each shrunk region and
    // the frame +1 everywhere, so the union is the frame with the shrunk
    // material cut out as its holes. The loops are reversed only for a
    // distance of at least one unit inward, so a smaller negative distance
    // (zero units) must not invert either: it would cut nothing out of the
    // frame and empty the region.
    const bool bInvert = nDist < 0;
    if (bInvert)
        paths.push_back(InversionFrame());
    ClipperLib::Paths united;
    UnitePaths(paths, kFillPositive, united);
    // Cleared only now: the result may be this layer.
    if (bCleanResult)
        result.m_Contours.clear();
    result.AddPaths(united, bInvert, dTolerance);
    return 1;
}

int CLayer::SimpleOffset(CLayer& result, double dDist, bool bCleanResult, double dCornerAngleDeg,
                         bool bCopyAttributes)
{
    HV_ASSERT_MSG(this != &result, "Can't save simple offset result to origin layer");
    if (this == &result)
    {
        // Offset from a copy, so that the contours are not read while they
        // are replaced or appended to.
        CLayer source(*this);
        return source.SimpleOffset(result, dDist, bCleanResult, dCornerAngleDeg, bCopyAttributes);
    }
    result.m_dHeight = m_dHeight;
    if (bCleanResult)
        result.m_Contours.clear();
    if (m_Contours.empty())
        return 0;
    HV_ASSERT(dCornerAngleDeg >= kMinCornerAngleDeg);
    const double dAngle =
        (dCornerAngleDeg >= kMinCornerAngleDeg ? dCornerAngleDeg : kMinCornerAngleDeg) * kDegToRad;
    result.m_Contours.reserve(result.m_Contours.size() + m_Contours.size());
    const int64_t nDist = TruncMmToUnits(dDist);
    for (const CContour& source : m_Contours)
    {
        if (source.empty())
            continue;
        CContour c;
        source.SimpleOffset(nDist, dAngle, c);
        if (c.empty())
            continue;
        if (bCopyAttributes)
        {
            c.m_nContourFlag = source.m_nContourFlag;
            c.m_nContourID = source.m_nContourID;
            c.m_nValues = source.m_nValues;
            c.m_nPredefExtruder = source.m_nPredefExtruder;
        }
        result.m_Contours.push_back(std::move(c));
    }
    return 1;
}

int CLayer::ClipperOffset(CLayer& result, double dDist, bool bCleanResult, double dTolerance)
{
    result.m_dHeight = m_dHeight;
    if (m_Contours.empty())
    {
        if (bCleanResult)
            result.m_Contours.clear();
        return 0;
    }
    const double dDelta = kUnitsPerMm * dDist;
    ClipperLib::Paths solution;
    // A distance that is not finite would reach the library's integer
    // conversions undefined.
    HV_ASSERT(std::isfinite(dDelta));
    if (std::isfinite(dDelta))
    {
        OffsetLayerRound(*this, dDelta, kClipperMiterLimit,
                         std::max(kClipperMinArcTolerance, std::fabs(dDelta) / kClipperArcDivisor),
                         solution);
    }
    if (bCleanResult)
        result.m_Contours.clear();
    result.AddPaths(solution, false, dTolerance);
    return 1;
}

// --- CLayers -------------------------------------------------------------------

int CLayers::Offset(CLayers* pResult, double dDist, bool bCleanResult, double dTolerance)
{
    CLayers& result = pResult ? *pResult : *this;
    if (&result != this)
    {
        if (result.empty())
            result.resize(size());
        else if (result.size() < size())
            return 0;
    }
    for (size_t i = 0; i < size(); ++i)
        (*this)[i].OffsetImpl(result[i], dDist, bCleanResult, dTolerance);
    return static_cast<int>(size());
}

// --- Clipping-library results -------------------------------------------------

void CLayer::AddPaths(const ClipperLib::Paths& paths, bool bInvert, double dTolerance)
{
    if (m_Contours.empty())
        m_Contours.reserve(std::max(paths.size(), kMinContourReserve));
    for (const ClipperLib::Path& path : paths)
    {
        // The frame is found by its coordinates: the library does not promise
        // to return it first.
        if (path.empty() || (bInvert && IsInversionFrame(path)))
            continue;
        CContour c = ContourFromPath(path, bInvert);
        c.push_back(c.front());
        AppendResultContour(m_Contours, std::move(c), dTolerance);
    }
}

void CLayer::AddPolyTree(const ClipperLib::PolyTree& tree, bool bSkip, double dTolerance)
{
    if (m_Contours.empty())
        m_Contours.reserve(std::max(static_cast<size_t>(tree.Total()), kMinContourReserve));
    const ClipperLib::PolyNode* node = tree.GetFirst();
    if (bSkip && node)
        node = node->GetNext();
    for (; node; node = node->GetNext())
    {
        CContour c = ContourFromPath(node->Contour, bSkip);
        if (!c.empty() && !node->IsOpen())
            c.push_back(c.front());
        if (dTolerance > 0)
            c.Optimize(dTolerance);
        const bool bClosedTooShort = c.size() < 4 && !c.empty() && c.front() == c.back();
        if (!c.empty() && !bClosedTooShort)
            m_Contours.push_back(std::move(c));
    }
}
