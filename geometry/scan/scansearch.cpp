/*
 * Finds the contour, joint or reference point nearest to a query point, giving the answer a plain
 * scan in list order would give. Each index numbers its tree items by position in its own arrays,
 * so an item leads straight to its contour or point. The tree offers candidates by box, a visitor
 * measures them with the distance functions here, and each better hit tightens the bound. Contours
 * found empty are noted during a search and dropped from the tree afterwards. The joint index is
 * filled in steps: Sync must take in new children before Nearest can see them.
 */
#include "geometry/scan/scansearch.h"

#include <cmath>
#include <limits>

namespace
{
// The distance a nearest-contour search starts from: nothing at or beyond
// it is ever found.
constexpr double kNoDistance = 2147483647.0;
constexpr size_t kNoPos = std::numeric_limits<size_t>::max();
// Children appended to a region after its joint index was built are scanned
// one by one until there are more than this plus half the indexed ones;
// then the index is rebuilt.
constexpr size_t kMaxScannedChildren = 32;

// A difference of two points, with its squared length in 128 bits so that
// coordinates near the 32-bit limits cannot overflow.
struct Vec2
{
    int64_t x;
    int64_t y;
    __int128 Len2() const { return static_cast<__int128>(x) * x + static_cast<__int128>(y) * y; }
};

Vec2 operator-(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b)
{
    return {a.X - b.X, a.Y - b.Y};
}

__int128 Dot(const Vec2& a, const Vec2& b)
{
    return static_cast<__int128>(a.x) * b.x + static_cast<__int128>(a.y) * b.y;
}

// The box of the points as they are now (a cached box may be unset).
BoxTree::Box BoxOfPoints(const CContour& c)
{
    _BoundBox2<ClipperLib::IntPoint> box;
    for (const ClipperLib::IntPoint& p : c)
        box.AddPoint(p);
    return {box.min.X, box.min.Y, box.max.X, box.max.Y};
}

// Whether a candidate at (d, nPos) replaces the best so far: strictly
// closer, or as close and earlier in the list, as a scan in list order that
// keeps the first of equals would decide.
bool Replaces(double d, size_t nPos, double dBest, size_t nBestPos)
{
    // With the best at distance 9 from position 5, a candidate at 9 from position 2 wins and one
    // from position 7 loses. The kNoPos test matters before the first hit: every position is below
    // kNoPos, so without it a candidate exactly at the starting limit would be accepted.
    return d < dBest || (d == dBest && nBestPos != kNoPos && nPos < nBestPos);
}
}  // namespace

// --- Distance rules ---------------------------------------------------------

double NearestPointDistance(CContour& c, const ClipperLib::IntPoint& p, double dRadius,
                            size_t& nIdx)
{
    if (c.empty())
        return kNoDistance;
    if (c.IsClosed())
        return c.NearestVertex(p, dRadius, nIdx);
    const double dFirst = PointDistance(p, c.front());
    const double dLast = PointDistance(p, c.back());
    nIdx = dLast > dFirst ? 0 : c.size() - 1;
    return std::min(dFirst, dLast);
}

ScanPos NearestPointPos(const CContour& c, uint64_t nContourIdx, size_t k)
{
    ScanPos pos;
    pos.nContourIdx = nContourIdx;
    pos.nPointIdx = k;
    const uint64_t nPointIdx = k;
    HV_ASSERT(nPointIdx < c.size());
    if (c.size() >= 2 && k == c.size() - 1)
    {
        // For five points and k = 4 this gives segment 3 with fraction 1.0, so the named vertex
        // still has a successor. A single-point contour has no segment and keeps vertex 0 with
        // fraction 0.
        pos.nPointIdx = k - 1;
        pos.dPos = 1.0;
    }
    return pos;
}

double NearestSegmentDistance2(const CContour& c, const ClipperLib::IntPoint& p, size_t& nSeg,
                               double& dFrac)
{
    double dBest = std::numeric_limits<double>::infinity();
    // Only consecutive stored points form segments; no edge is added from the last point back to
    // the first. With fewer than two points the loop does not run, and nSeg and dFrac keep the
    // caller's values.
    for (size_t k = 0; k + 1 < c.size(); ++k)
    {
        const ClipperLib::IntPoint& p0 = c[k];
        const ClipperLib::IntPoint& p1 = c[k + 1];
        const Vec2 w = p - p0;
        const Vec2 v = p1 - p0;
        const __int128 dot = Dot(w, v);
        const __int128 vv = v.Len2();
        double d2;
        double dF;
        // A segment of zero length has dot = vv = 0 and ends up here, measured as a point, so the
        // division by vv below is never reached with zero.
        if (dot <= 0)
        {
            // clang-format off
            HV_ASSERT(v.Len2() <= (p-p1).Len2());
            // clang-format on
            d2 = static_cast<double>(w.Len2());
            dF = 0.0;
        }
        else if (dot >= vv)
        {
            d2 = static_cast<double>((p - p1).Len2());
            dF = 1.0;
        }
        else
        {
            // The perpendicular distance squared is cross squared over vv. For p0 (0,0), p1 (10,0)
            // and p (4,3), dot is 40, vv is 100 and cross is -30, giving d2 = 9 and dF = 0.4. The
            // cross product is exact in 128 bits but is turned into a double before squaring, as
            // its square could exceed that width.
            const auto cross = static_cast<double>(static_cast<__int128>(w.x) * v.y -
                                                   static_cast<__int128>(w.y) * v.x);
            d2 = cross * cross / static_cast<double>(vv);
            dF = static_cast<double>(dot) / static_cast<double>(vv);
        }
        // When a shared vertex is nearest, the earlier segment keeps it, so it is reported as
        // fraction 1.0 there and not as 0.0 of the next one.
        if (d2 < dBest)
        {
            dBest = d2;
            nSeg = k;
            dFrac = dF;
        }
    }
    return dBest;
}

// --- NearestContourIndex ------------------------------------------------------

NearestContourIndex::NearestContourIndex(std::vector<CContour>& contours,
                                         const std::vector<CTopoNode>& list)
    : m_contours(contours)
{
    std::vector<BoxTree::Box> boxes;
    boxes.reserve(list.size());
    m_idx.reserve(list.size());
    for (const CTopoNode& node : list)
    {
        // Nodes without a usable contour still get an entry and a placeholder box, because
        // skipping them would shift the item numbers away from the list positions. They are
        // removed once the tree is built.
        m_idx.push_back(node.nIdx);
        const bool bValid = node.nIdx < contours.size() && !contours[node.nIdx].empty();
        boxes.push_back(bValid ? BoxOfPoints(contours[node.nIdx]) : BoxTree::Box{0, 0, 0, 0});
    }
    m_tree.Build(boxes);
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (m_idx[i] >= contours.size() || contours[m_idx[i]].empty())
            m_tree.Remove(static_cast<uint32_t>(i));
    }
}

bool NearestContourIndex::FindNearest(const ClipperLib::IntPoint& p, size_t& nPos, ScanPos& pos)
{
    double dBest = kNoDistance;
    double dBound = dBest * dBest;
    size_t nBestPos = kNoPos;
    size_t nBestVertex = 0;
    m_emptied.clear();
    m_tree.Search(p, dBound,
                  [&](uint32_t nItem)
                  {
                      CContour& c = m_contours[m_idx[nItem]];
                      if (c.empty())
                      {
                          // Removal waits until the search is over, so the tree is not changed
                          // while it is being walked. A removed item does not come back, so a
                          // contour that was emptied must not be filled again.
                          m_emptied.push_back(nItem);
                          return;
                      }
                      // One unit beyond the best, so that a contour exactly as
                      // near is measured too and can win by its position.
                      size_t k = 0;
                      const double d = NearestPointDistance(c, p, dBest + 1, k);
                      if (Replaces(d, nItem, dBest, nBestPos))
                      {
                          dBest = d;
                          dBound = d * d;
                          nBestPos = nItem;
                          nBestVertex = k;
                      }
                  });
    for (uint32_t nItem : m_emptied)
        m_tree.Remove(nItem);
    if (nBestPos == kNoPos)
        return false;
    nPos = nBestPos;
    pos = NearestPointPos(m_contours[m_idx[nBestPos]], m_idx[nBestPos], nBestVertex);
    return true;
}

// --- JointSearchIndex ---------------------------------------------------------

void JointSearchIndex::Reset()
{
    m_idx.clear();
    m_boxes.clear();
    m_firstPos.clear();
    m_nChildrenSeen = 0;
    m_nIndexed = 0;
    m_tree.Build({});
}

void JointSearchIndex::Sync(const CTopoNode& region, const std::vector<CContour>& contours)
{
    // Counts direct children, while m_idx counts flattened ones, so the two can differ. Children
    // may only be appended between calls, and a different region needs Reset first; otherwise the
    // count would skip the wrong ones.
    for (; m_nChildrenSeen < region.childs.size(); ++m_nChildrenSeen)
    {
        ForEachFlattenedChild(region.childs[m_nChildrenSeen], contours,
                              [&](const CTopoNode& node)
                              {
                                  const auto nPos = static_cast<uint32_t>(m_idx.size());
                                  m_idx.push_back(node.nIdx);
                                  // emplace keeps the first position when a contour is listed
                                  // twice. Nearest then excludes only that one, just as
                                  // JointCandidates erases only the first match.
                                  m_firstPos.emplace(node.nIdx, nPos);
                                  m_boxes.push_back(node.nIdx < contours.size()
                                                        ? BoxOfPoints(contours[node.nIdx])
                                                        : BoxTree::Box{0, 0, 0, 0});
                              });
    }
    // With nothing indexed, the 33rd position triggers the first build; with 100 indexed, the 83rd
    // unindexed one does. Letting the limit grow with the index keeps rebuilds rare in large
    // regions.
    if (m_idx.size() - m_nIndexed > kMaxScannedChildren + m_nIndexed / 2)
        Rebuild(contours);
}

void JointSearchIndex::Rebuild(const std::vector<CContour>& contours)
{
    // Reuses the boxes taken in Sync without measuring the contours again.
    m_tree.Build(m_boxes);
    m_nIndexed = m_idx.size();
    for (size_t i = 0; i < m_nIndexed; ++i)
    {
        if (m_idx[i] >= contours.size() || contours[m_idx[i]].empty())
            m_tree.Remove(static_cast<uint32_t>(i));
    }
}

bool JointSearchIndex::Nearest(std::vector<CContour>& contours, const ClipperLib::IntPoint& p,
                               int64_t nMaxDist, uint64_t nExcludeIdx, ScanPos& result)
{
    const auto dMax = static_cast<double>(nMaxDist);
    double dBest = dMax * dMax;
    size_t nBestPos = kNoPos;
    const auto excluded = m_firstPos.find(nExcludeIdx);
    const size_t nExcluded = excluded == m_firstPos.end() ? kNoPos : excluded->second;
    m_emptied.clear();
    auto visit = [&](size_t nPos)
    {
        const uint64_t nIdx = m_idx[nPos];
        if (nPos == nExcluded || nIdx >= contours.size())
            return;
        const CContour& t = contours[nIdx];
        if (t.empty())
        {
            // Positions from m_nIndexed on are not in the tree, so there is nothing to remove for
            // them.
            if (nPos < m_nIndexed)
                m_emptied.push_back(static_cast<uint32_t>(nPos));
            return;
        }
        size_t nSeg = 0;
        double dFrac = 0;
        const double d2 = NearestSegmentDistance2(t, p, nSeg, dFrac);
        if (Replaces(d2, nPos, dBest, nBestPos))
        {
            dBest = d2;
            nBestPos = nPos;
            result.nContourIdx = nIdx;
            result.nPointIdx = nSeg;
            result.dPos = dFrac;
        }
    };
    // dBest is both the search bound and the value visit lowers; it starts at the squared limit,
    // so a contour exactly nMaxDist away is not found. Without a hit, result stays as the caller
    // passed it.
    m_tree.Search(p, dBest, visit);
    // The children appended since the tree was built come after every
    // indexed one, so they only win by being strictly closer.
    for (size_t nPos = m_nIndexed; nPos < m_idx.size(); ++nPos)
    {
        if (!BoxTree::Beyond(BoxTree::Distance2(m_boxes[nPos], p), dBest))
            visit(nPos);
    }
    for (uint32_t nItem : m_emptied)
        m_tree.Remove(nItem);
    return nBestPos != kNoPos;
}

// --- RefPointIndex ------------------------------------------------------------

void RefPointIndex::Build(const std::vector<ClipperLib::IntPoint>& points)
{
    m_points = points;
    std::vector<BoxTree::Box> boxes;
    boxes.reserve(points.size());
    for (const ClipperLib::IntPoint& p : points)
        boxes.push_back({p.X, p.Y, p.X, p.Y});
    m_tree.Build(boxes);
}

double RefPointIndex::MinDistance2(const ClipperLib::IntPoint& p, double dCap) const
{
    // dCap is a squared distance too. With a cap of 100, a point 6 units away gives 36, while one
    // 20 units away, or no points at all, gives 100.
    double dBest = dCap;
    m_tree.Search(p, dBest,
                  [&](uint32_t nItem)
                  {
                      const auto dx = static_cast<double>(m_points[nItem].X - p.X);
                      const auto dy = static_cast<double>(m_points[nItem].Y - p.Y);
                      dBest = std::min(dBest, dx * dx + dy * dy);
                  });
    return dBest;
}
