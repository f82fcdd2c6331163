// Positions along a contour's points: the nearest vertex, rotating a closed
// contour to a start position, measuring, cutting and splitting. The scan
// paths and their joints are built from these (geometry/scan/scanpathbuilder.h).

#include <algorithm>
#include <cmath>

#include "foundation/assertreport.h"
#include "geometry/layer/contour.h"
#include "geometry/layer/units.h"

namespace
{
// What NearestVertex returns when no vertex is close enough.
constexpr double kNoVertex = 2147483647.0;

// a + (b - a) * t, the product truncated toward zero per coordinate.
ClipperLib::IntPoint PointAlong(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b,
                                double t)
{
    return ClipperLib::IntPoint(a.X + TruncToInt64(static_cast<double>(b.X - a.X) * t),
                                a.Y + TruncToInt64(static_cast<double>(b.Y - a.Y) * t));
}

// d * num / den in integers, truncated toward zero; 128 bits in between so
// that coordinate differences near the 32-bit limits cannot overflow.
int64_t ScaleDiff(int64_t d, int64_t num, int64_t den)
{
    return static_cast<int64_t>(static_cast<__int128>(d) * num / den);
}

// Rotates a closed point list so that vertex k comes first, closing point
// repeated.
void RotateClosed(ClipperLib::Path& points, size_t k)
{
    if (k == 0 || k + 1 >= points.size())
        return;
    points.pop_back();
    std::rotate(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(k), points.end());
    points.push_back(points.front());
}

// The attributes a piece made by SplitAt takes from its source: flags, id,
// width and extruder, but fresh caches, no values and direction none.
void CopySplitAttributes(const CContour& from, CContour& to)
{
    to.m_nContourFlag = from.m_nContourFlag;
    to.m_nContourID = from.m_nContourID;
    to.m_dWidth = from.m_dWidth;
    to.m_nPredefExtruder = from.m_nPredefExtruder;
    to.m_nDirection = LoopDirection::None;
}
}  // namespace

double CContour::NearestVertex(const ClipperLib::IntPoint& p, double dRadius, size_t& nIdx)
{
    if (empty())
        return kNoVertex;
    const _BoundBox2<ClipperLib::IntPoint>& box = GetBoundBox();
    const double px = static_cast<double>(p.X);
    const double py = static_cast<double>(p.Y);
    if (static_cast<double>(box.max.X) < px - dRadius ||
        static_cast<double>(box.min.X) > px + dRadius ||
        static_cast<double>(box.max.Y) < py - dRadius ||
        static_cast<double>(box.min.Y) > py + dRadius)
        return kNoVertex;
    // The window only skips vertices that cannot be closer; it is one unit
    // wider than the distance so that no rounding hides a vertex that is.
    double dBest = dRadius * dRadius;
    double dWindow = dRadius + 1;
    bool bFound = false;
    const ClipperLib::Path& points = *this;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const double dx = static_cast<double>(points[i].X) - px;
        const double dy = static_cast<double>(points[i].Y) - py;
        if (std::fabs(dx) >= dWindow || std::fabs(dy) >= dWindow)
            continue;
        const double d2 = dx * dx + dy * dy;
        if (d2 < dBest)
        {
            dBest = d2;
            nIdx = i;
            bFound = true;
            dWindow = std::sqrt(d2) + 1;
        }
    }
    return bFound ? std::sqrt(dBest) : kNoVertex;
}

bool CContour::StartAt(size_t nIdx, double dPos, double dSnap)
{
    if (!IsClosed())
        return false;
    const size_t n = size();
    // clang-format off
    HV_ASSERT(nIdx<(size()-1));
    // clang-format on
    if (nIdx >= n - 1)
        return false;
    // clang-format off
    HV_ASSERT(dPos>=0.0 && dPos<=1.0);
    // clang-format on
    dPos = std::clamp(dPos, 0.0, 1.0);
    ClipperLib::Path& points = *this;
    const ClipperLib::IntPoint a = points[nIdx];
    const ClipperLib::IntPoint b = points[nIdx + 1];
    const ClipperLib::IntPoint x = PointAlong(a, b, dPos);
    if (PointDistance(x, a) < dSnap)
    {
        RotateClosed(points, nIdx);
    }
    else if (PointDistance(x, b) < dSnap)
    {
        // The closing point is vertex 0: the contour already starts there.
        RotateClosed(points, nIdx + 1);
    }
    else
    {
        ClipperLib::Path rotated;
        rotated.reserve(n + 1);
        rotated.push_back(x);
        rotated.insert(rotated.end(), points.begin() + static_cast<std::ptrdiff_t>(nIdx) + 1,
                       points.end());
        rotated.insert(rotated.end(), points.begin() + 1,
                       points.begin() + static_cast<std::ptrdiff_t>(nIdx) + 1);
        rotated.push_back(x);
        points.swap(rotated);
    }
    const CContour& c = *this;
    HV_ASSERT(c.front() == c.back());
    return true;
}

double CContour::LengthUpTo(double dLimit) const
{
    double dSum = 0;
    for (size_t i = 1; i < size(); ++i)
    {
        dSum += PointDistance((*this)[i - 1], (*this)[i]);
        if (dSum > dLimit)
            return dLimit * 10 + 1;
    }
    return dSum;
}

CContour CContour::CutLength(int64_t nLen, bool bFromStart)
{
    CContour cutLines;
    // clang-format off
    HV_ASSERT(size()>1);
    const int64_t cutDis = nLen;
    HV_ASSERT(cutDis>0);
    // clang-format on
    if (size() < 2 || cutDis <= kMinCutUnits)
        return cutLines;
    // The cut from the end is the cut from the start of the reversed points,
    // turned back afterwards.
    ClipperLib::Path& points = *this;
    if (!bFromStart)
        std::reverse(points.begin(), points.end());
    cutLines.push_back(points[0]);
    int64_t nRest = cutDis;
    size_t i = 1;
    for (; i < points.size(); ++i)
    {
        const int64_t nSeg = TruncToInt64(PointDistance(points[i - 1], points[i]));
        if (nSeg < nRest)
        {
            cutLines.push_back(points[i]);
            nRest -= nSeg;
            continue;
        }
        const ClipperLib::IntPoint& a = points[i - 1];
        const ClipperLib::IntPoint& b = points[i];
        const ClipperLib::IntPoint cut(a.X + ScaleDiff(b.X - a.X, nRest, nSeg),
                                       a.Y + ScaleDiff(b.Y - a.Y, nRest, nSeg));
        if (cut != cutLines.back())
            cutLines.push_back(cut);
        if (cut == b)
        {
            points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(i) - 1);
            points[0] = cut;
        }
        break;
    }
    // A walk that reached the last point leaves the contour whole and the
    // piece holding all of it.
    if (!bFromStart)
    {
        std::reverse(points.begin(), points.end());
        std::reverse(cutLines.begin(), cutLines.end());
    }
    const CContour& c = *this;
    // clang-format off
    HV_ASSERT(c.size()>1);
    HV_ASSERT(cutLines.size()>1);
    // clang-format on
    return cutLines;
}

CContour CContour::SplitAt(size_t nIdx, double dPos, double dSnap)
{
    CContour newContour;
    const size_t n = size();
    // clang-format off
    HV_ASSERT(nIdx<(size()-1));
    // clang-format on
    if (n < 2 || nIdx + 1 >= n)
        return newContour;
    if (IsClosed())
    {
        StartAt(nIdx, dPos, dSnap);
        return newContour;
    }
    ClipperLib::Path& points = *this;
    const ClipperLib::IntPoint pk = points[nIdx];
    const ClipperLib::IntPoint pk1 = points[nIdx + 1];
    ClipperLib::IntPoint x = PointAlong(pk, pk1, dPos);
    if (PointDistance(x, pk) < dSnap)
    {
        x = pk;
        if (nIdx == 0)
        {
            // The split lies at the start: everything comes after it.
            newContour.swap(points);
            CopySplitAttributes(*this, newContour);
            m_nDirection = LoopDirection::None;
            return newContour;
        }
    }
    bool bAtNext = false;
    if (PointDistance(x, pk1) < dSnap)
    {
        x = pk1;
        bAtNext = true;
        if (nIdx + 1 == n - 1)
        {
            // The split lies at the end: nothing comes after it.
            m_nDirection = LoopDirection::None;
            return newContour;
        }
    }
    if (!bAtNext)
        newContour.push_back(x);
    newContour.insert(newContour.end(), points.begin() + static_cast<std::ptrdiff_t>(nIdx) + 1,
                      points.end());
    points.resize(nIdx + 1);
    if (x != pk)
        points.push_back(x);
    CopySplitAttributes(*this, newContour);
    m_nDirection = LoopDirection::None;
    HV_ASSERT(size() > 1);
    HV_ASSERT(newContour.size() > 1);
    return newContour;
}
