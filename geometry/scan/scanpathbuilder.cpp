// The ordering of a layer into scan paths: groups, nearest-first picking
// and seam choice. Joints and seam gaps are in
// scanpathbuilder_joint.cpp.

#include "geometry/scan/scanpathbuilder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "foundation/assertreport.h"
#include "geometry/scan/scansearch.h"

namespace
{
// The distance a nearest search starts from: nothing beyond it is found.
constexpr double kNoDistance = 2147483647.0;
// Distances are in units, so this times a distance is the distance in mm
// divided by 200: a 200 mm move weighs 1 before the square root.
constexpr double kSeamDistanceScale = 5e-6;
// 1 / pi: turning angles in radians weigh up to 1.
constexpr double kInvPi = 0.3183098861837907;
// Weight of the corner term against the distance term.
constexpr double kCornerWeight = 2.0;
// Reference seams beyond 1e5 units (100 mm) all count as 100 mm.
constexpr double kRefCap2 = 1e10;
// Without reference seams every vertex gets the same term: e = 0.5.
constexpr double kNoRefsE = 0.5;
// The square root of kNoRefsE, so the early return in ScoreStart gives the value its general
// formula would give.
constexpr double kNoRefsNearTerm = 0.7071067811865476;
// The random spread of seam rule 32: 0 to 0.49 in steps of 0.01.
constexpr unsigned kRandomSteps = 50;
constexpr double kRandomStep = 0.01;
// A start closer than this to a vertex starts at the vertex.
constexpr double kStartSnap = 10.0;
constexpr int kProfileMask = CONTOUR_PROFILE;
// Profiles and infill: what regions and the topology tree are built over.
constexpr int kRegionMask = CONTOUR_PROFILE | CScanPathBuilder::kInfillContour;

// Decided by flags alone, because OrderList splits the children a second time after the holes are
// added, when they have no points left to test.
bool IsClosedHoleByFlags(const CContour& c)
{
    return (c.m_nContourFlag & CONTOUR_PROFILE) && (c.m_nContourFlag & CONTOUR_INNER) &&
           !(c.m_nContourFlag & CONTOUR_UNCLOSED);
}
}  // namespace

// --- Search caches --------------------------------------------------------------

struct CScanPathBuilder::SearchCache
{
    // Set between BeginRun and FinishRun: the indexes describe this run.
    bool bInRun = false;
    // Built in BeginRun from m_RefPoints as they stand then, and read by ScoreStart while bInRun
    // is set.
    RefPointIndex refs;
    // Whether joints holds the flattened children of m_CurOuterTree.
    bool bJointsValid = false;
    JointSearchIndex joints;
};

// These members are defined here, after SearchCache is complete, because unique_ptr cannot delete
// a type that is only declared in the header.
CScanPathBuilder::CacheHolder::CacheHolder() = default;
CScanPathBuilder::CacheHolder::~CacheHolder() = default;
CScanPathBuilder::CacheHolder::CacheHolder(const CacheHolder&) {}
CScanPathBuilder::CacheHolder& CScanPathBuilder::CacheHolder::operator=(const CacheHolder&)
{
    // The assignment replaces the data that this builder's own indexes describe, so they are
    // dropped rather than kept.
    m_p.reset();
    return *this;
}
CScanPathBuilder::CacheHolder::CacheHolder(CacheHolder&& other) noexcept = default;
CScanPathBuilder::CacheHolder& CScanPathBuilder::CacheHolder::operator=(
    CacheHolder&& other) noexcept = default;

// Creates the cache on first use. After a copy or a move the new cache has bInRun false, so
// scoring and joint searches use the plain lists until the next BeginRun.
CScanPathBuilder::SearchCache* CScanPathBuilder::CacheHolder::operator->()
{
    if (!m_p)
        m_p = std::make_unique<SearchCache>();
    return m_p.get();
}

CScanPathBuilder::CScanPathBuilder() = default;
CScanPathBuilder::~CScanPathBuilder() = default;
CScanPathBuilder::CScanPathBuilder(const CScanPathBuilder& other) = default;
CScanPathBuilder& CScanPathBuilder::operator=(const CScanPathBuilder& other) = default;
CScanPathBuilder::CScanPathBuilder(CScanPathBuilder&& other) noexcept = default;
CScanPathBuilder& CScanPathBuilder::operator=(CScanPathBuilder&& other) noexcept = default;

// --- Runs ---------------------------------------------------------------------------

void CScanPathBuilder::BeginRun()
{
    // Cleared so that MarkAdded checks for duplicates within this run only. m_PathLayer,
    // m_SeamPoints and m_CurPos are not reset here, so a run appends to existing results and
    // starts from the current position.
    m_AddedIdx.clear();
    m_Layer.UpdateInfo();
    m_cache->bInRun = true;
    m_cache->refs.Build(m_RefPoints);
    m_cache->bJointsValid = false;
}

void CScanPathBuilder::FinishRun()
{
    m_PathLayer.m_dHeight = m_Layer.m_dHeight;
    m_PathLayer.m_dThickness = m_Layer.m_dThickness;
    for (CContour& path : m_PathLayer.m_Contours)
        path.GetBoundBox(true);
    // Runs after all ordering is done; a contour appended by a joint is checked like the original
    // ones.
    CheckAllAdded();
    m_cache->bInRun = false;
    m_cache->bJointsValid = false;
}

void CScanPathBuilder::LayerStartStep()
{
    // True for every X above the marker. Moving m_CurPos makes the next nearest search and the
    // distance scores start from the layer start.
    if (m_LayerStart.X >= kNoLayerStart + 1)
        m_CurPos = m_LayerStart;
}

// Collects all lists before ordering anything, since CollectByFlag skips empty contours and
// AddPath empties them. The lists hold indexes, so they stay usable when a joint appends contours
// to m_Layer.
void CScanPathBuilder::BuildFromRegions()
{
    BeginRun();
    const bool bInfillFirst = (m_nFlags & kInfillFirst) != 0;
    std::vector<CTopoNode> profiles, infill, regionList, leftovers, support;
    if (bInfillFirst)
    {
        // These nodes carry no children, so OrderList has no region to follow: outer profiles and
        // holes are picked purely by distance.
        CollectByFlag(profiles, kProfileMask);
        CollectByFlag(infill, kInfillContour);
    }
    else
    {
        CTopoNode regions, others;
        m_Layer.BuildRegions(regions, others, kRegionMask);
        CollectOuterProfiles(regions, regionList);
        // Some of these contours may be consumed while the regions are ordered; OrderList drops
        // the empty ones when their turn comes.
        leftovers = std::move(others.childs);
    }
    CollectByFlag(support, kSupportContours);

    auto orderMain = [&]()
    {
        if (bInfillFirst)
        {
            OrderList(infill);
            // Comes after the infill, so the layer start overrides the position where the last
            // infill path ended.
            LayerStartStep();
            OrderList(profiles);
        }
        else
        {
            LayerStartStep();
            OrderList(regionList);
            OrderList(leftovers);
        }
    };
    if (m_nFlags & kSupportFirst)
    {
        OrderList(support);
        orderMain();
    }
    else
    {
        orderMain();
        OrderList(support);
    }
    FinishRun();
}

// Differs from BuildFromRegions in keeping the tree in m_Layer.m_Topology and ordering just the
// subtrees of outer profiles. A profile or infill contour outside those subtrees that no joint
// consumes is still there when CheckAllAdded runs.
void CScanPathBuilder::BuildFromTopology()
{
    BeginRun();
    m_Layer.BuildTopology(m_Layer.m_Topology, kRegionMask);
    std::vector<CTopoNode> regionList, support;
    CollectOuterProfiles(m_Layer.m_Topology, regionList);
    CollectByFlag(support, kSupportContours);
    if (m_nFlags & kSupportFirst)
    {
        OrderList(support);
        OrderList(regionList);
    }
    else
    {
        OrderList(regionList);
        OrderList(support);
    }
    FinishRun();
}

// --- Node lists ---------------------------------------------------------------------

size_t CScanPathBuilder::CollectByFlag(std::vector<CTopoNode>& out, int nMask)
{
    for (uint64_t i = 0; i < m_Layer.m_Contours.size(); ++i)
    {
        const CContour& c = m_Layer.m_Contours[i];
        if (!c.empty() && (c.m_nContourFlag & nMask))
            out.emplace_back(i, 1);
    }
    return out.size();
}

void CScanPathBuilder::CollectOuterProfiles(const CTopoNode& node, std::vector<CTopoNode>& out)
{
    // A node whose index names no contour adds nothing itself, but its children are still visited.
    // For an outer profile A with a hole H and an outer profile B inside H, the result is A with
    // its whole subtree, then B.
    if (node.nIdx < m_Layer.m_Contours.size())
    {
        const CContour& c = m_Layer.m_Contours[node.nIdx];
        if (c.IsProfile() && c.m_nDirection == LoopDirection::Outer)
            out.push_back(node);
    }
    // An outer profile inside a hole is an entry of its own as well.
    for (const CTopoNode& child : node.childs)
        CollectOuterProfiles(child, out);
}

// Walks the subtree and writes bare nodes without children into both lists. That ends the
// recursion in OrderList: an entry of these lists has no children of its own to order.
void CScanPathBuilder::SplitChildren(const CTopoNode& node, std::vector<CTopoNode>& holes,
                                     std::vector<CTopoNode>& others)
{
    if (node.nIdx < m_Layer.m_Contours.size())
    {
        const CContour& c = m_Layer.m_Contours[node.nIdx];
        if (IsClosedHoleByFlags(c))
        {
            // An empty contour is allowed because the second split in OrderList meets holes that
            // were already added and cleared.
            HV_ASSERT(c.IsClosed() || c.empty());
            holes.emplace_back(node.nIdx, node.nLevel);
            return;
        }
        // clang-format off
        HV_ASSERT((!c.IsOuterProfile() || c.m_nContourFlag & CONTOUR_UNCLOSED) && "Can't find closed outer profile when find sub contours");
        if (c.m_nContourFlag & CONTOUR_UNCLOSED)
            HV_ASSERT(c.IsProfile() && "the contour with flag CONTOUR_UNCLOSED must be profile!");
        // clang-format on
    }
    others.emplace_back(node.nIdx, node.nLevel);
    for (const CTopoNode& child : node.childs)
        SplitChildren(child, holes, others);
}

CTopoNode CScanPathBuilder::TakeNode(std::vector<CTopoNode>& list, uint64_t nIdx)
{
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (it->nIdx == nIdx)
        {
            // Moved out before erase shifts the later nodes down. The rest keep their order, which
            // matters because the earlier node wins ties in FindNearest.
            CTopoNode node = std::move(*it);
            list.erase(it);
            return node;
        }
    }
    HV_ASSERT(0 && "Can't find the coutour in the child list");
    return CTopoNode();
}

void CScanPathBuilder::CheckAllAdded()
{
    for (const CContour& c : m_Layer.m_Contours)
        HV_ASSERT(c.empty() && "The contour is not added to path!");
}

// --- Nearest-first ordering -----------------------------------------------------------

ScanPos CScanPathBuilder::FindNearest(const std::vector<CTopoNode>& list,
                                      const ClipperLib::IntPoint& p)
{
    ScanPos result;
    double dBest = kNoDistance;
    for (const CTopoNode& node : list)
    {
        if (node.nIdx >= m_Layer.m_Contours.size())
            continue;
        CContour& c = m_Layer.m_Contours[node.nIdx];
        if (c.empty())
            continue;
        size_t k = 0;
        // dBest is passed in as the distance to beat, and k is used only when the result is
        // strictly smaller, so the earlier node keeps a tie.
        const double d = NearestPointDistance(c, p, dBest, k);
        if (d < dBest)
        {
            result = NearestPointPos(c, node.nIdx, k);
            dBest = d;
        }
    }
    return result;
}

// Repeats one cycle until the index is exhausted: find the contour nearest to m_CurPos, choose its
// start, add it, then, for an outer profile, order its holes and the rest of its region through
// nested calls. Each AddPath moves m_CurPos, so the next search starts where the last path ended,
// including paths added by the nested calls.
void CScanPathBuilder::OrderList(std::vector<CTopoNode>& list)
{
    const size_t nContours = m_Layer.m_Contours.size();
    // Contours consumed earlier are dropped before the index is built. After that the list must
    // not shift, because nPos from the index is used as a position in it.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const CTopoNode& node)
                              {
                                  if (node.nIdx < nContours)
                                      return m_Layer.m_Contours[node.nIdx].empty();
                                  HvReportAssertion("best.nContourIdx < m_Layer.m_Contours.size()",
                                                    __FILE__, __LINE__);
                                  return true;
                              }),
               list.end());
    // The index picks exactly what FindNearest would pick from the nodes
    // still in the list; taking a node out is marking it.
    NearestContourIndex index(m_Layer.m_Contours, list);
    size_t nPos = 0;
    ScanPos best;
    while (index.FindNearest(m_CurPos, nPos, best))
    {
        // The moved-from node stays in the list to keep the positions valid; removing it from the
        // index stops it from being offered again.
        index.Remove(nPos);
        CTopoNode node = std::move(list[nPos]);
        const uint64_t nIdx = best.nContourIdx;
        ChooseStart(nIdx);
        // Read before AddPath, which clears the contour's points.
        const bool bOuter = m_Layer.m_Contours[nIdx].IsOuterProfile();
        if (bOuter)
        {
            // Must be in place before AddPath, because the joint search of an outer profile looks
            // among the children of its own region. Clearing bJointsValid makes the next indexed
            // search start afresh for this region.
            m_CurOuterTree = CTopoNode(nIdx, node.nLevel);
            m_CurOuterTree.childs = std::move(node.childs);
            m_cache->bJointsValid = false;
            const CContour& bestC = m_Layer.m_Contours[nIdx];
            HV_ASSERT(bestC.IsClosed() || m_CurOuterTree.childs.empty());
        }
        const uint64_t nPathPoint = AddPath(m_Candidates.front());
        HV_ASSERT(nPathPoint);
        m_Candidates.clear();
        if (bOuter && !m_CurOuterTree.childs.empty())
        {
            // The first split serves only the holes; its second list is thrown away and rebuilt
            // below. Contours that joints consumed meanwhile appear again in the new list, but the
            // nested OrderList filters them out as empty.
            std::vector<CTopoNode> holes, others;
            for (const CTopoNode& child : m_CurOuterTree.childs)
                SplitChildren(child, holes, others);
            OrderList(holes);
            // Joints into hatch paths may have added children meanwhile.
            holes.clear();
            others.clear();
            for (const CTopoNode& child : m_CurOuterTree.childs)
                SplitChildren(child, holes, others);
            OrderList(others);
        }
    }
    list.clear();
}

// --- Seam choice ------------------------------------------------------------------------

double CScanPathBuilder::TurningAngle(const CContour& c, size_t i)
{
    // A closed contour repeats its first point at the end, so that last index gets 0 and vertex 0
    // takes its incoming edge from point n - 2. For a square stored as 5 points, the point before
    // vertex 0 is point 3.
    const size_t n = c.size();
    if (n < 3 || i + 1 >= n)
        return 0;
    const size_t prev = i == 0 ? n - 2 : i - 1;
    const auto e1x = static_cast<double>(c[i].X - c[prev].X);
    const auto e1y = static_cast<double>(c[i].Y - c[prev].Y);
    const auto e2x = static_cast<double>(c[i + 1].X - c[i].X);
    const auto e2y = static_cast<double>(c[i + 1].Y - c[i].Y);
    const double l1 = std::sqrt(e1x * e1x + e1y * e1y);
    const double l2 = std::sqrt(e2x * e2x + e2y * e2y);
    // A repeated point has no direction: no turn rather than NaN.
    if (l1 == 0 || l2 == 0)
        return 0;
    // Rounding can push the quotient slightly past 1, where acos returns NaN. A NaN score at
    // vertex 0 would shut out every later candidate in ChooseStart, since no comparison with it is
    // true.
    const double cosA = std::clamp((e1x * e2x + e1y * e2y) / (l1 * l2), -1.0, 1.0);
    const double angle = std::acos(cosA);
    // The cross product gives the side. Going (0,0), (10,0), (10,10), it is 10 * 10 - 0 = 100 at
    // the middle point, so the angle is +pi/2; a full reversal has cross product 0 and counts as
    // +pi.
    return e1x * e2y - e1y * e2x < 0 ? -angle : angle;
}

// Without a usable contour the result is m_CurPos, which makes the distance terms 0. Any index
// past the end, like kLastPoint, means the last point.
ClipperLib::IntPoint CScanPathBuilder::CandidatePoint(const ScanPos& pos) const
{
    if (pos.nContourIdx >= m_Layer.m_Contours.size())
        return m_CurPos;
    const CContour& c = m_Layer.m_Contours[pos.nContourIdx];
    if (c.empty())
        return m_CurPos;
    if (pos.nPointIdx == ScanPos::kLastPoint || pos.nPointIdx >= c.size())
        return c.back();
    return c[pos.nPointIdx];
}

void CScanPathBuilder::ScoreByDistance(ScanPos& pos)
{
    // For example, 50 mm is 50000 units: 5e-6 * 50000 = 0.25, and the square root gives a score of
    // 0.5.
    pos.dScore = std::sqrt(kSeamDistanceScale * PointDistance(CandidatePoint(pos), m_CurPos));
}

// Adds up to three terms: distance from m_CurPos, corner, and reference seams. The corner term
// reads pos.dAngle, so the caller must fill it in first, as ChooseStart does when a turn rule is
// set.
void CScanPathBuilder::ScoreStart(ScanPos& pos)
{
    const ClipperLib::IntPoint p = CandidatePoint(pos);
    double s = 0;
    if (m_nFlags & (kSeamNear | kSeamFar))
    {
        const double h = std::sqrt(kSeamDistanceScale * PointDistance(p, m_CurPos));
        // The far rule is not clamped: a start 800 mm away has h = 2 and scores -1, which still
        // ranks it ahead of nearer ones.
        s = (m_nFlags & kSeamNear) ? h : 1 - h;
    }
    // With the left-turn rule, a left turn of 90 degrees adds 2 * (1 - 0.5) = 1, a straight vertex
    // 2 and a right turn of 90 degrees 3. A quarter turn thus weighs as much as the distance term
    // of a 200 mm move.
    if (m_nFlags & kSeamLeftTurn)
        s += kCornerWeight * (1 - kInvPi * pos.dAngle);
    else if (m_nFlags & kSeamRightTurn)
        s += kCornerWeight * (1 + kInvPi * pos.dAngle);
    if (!(m_nFlags & (kSeamNearRefs | kSeamAwayFromRefs)))
    {
        pos.dScore = s;
        return;
    }
    double e = kNoRefsE;
    // The away rule does not return here: it goes on with e = 0.5, so every vertex gets the same 1
    // - 0.71 = 0.29 and the random part alone sets them apart.
    if (m_RefPoints.empty())
    {
        if (m_nFlags & kSeamNearRefs)
        {
            pos.dScore = s + kNoRefsNearTerm;
            return;
        }
    }
    else
    {
        // Starting at the cap means references farther away change nothing. At the cap e is 5e-6 *
        // 1e5 = 0.5, the same value as without references.
        double m = kRefCap2;
        // Outside a run the index may be absent or built from other points, so the references are
        // scanned directly.
        if (m_cache->bInRun)
        {
            m = m_cache->refs.MinDistance2(p, kRefCap2);
        }
        else
        {
            for (const ClipperLib::IntPoint& ref : m_RefPoints)
            {
                const auto dx = static_cast<double>(ref.X - p.X);
                const auto dy = static_cast<double>(ref.Y - p.Y);
                m = std::min(m, dx * dx + dy * dy);
            }
        }
        e = kSeamDistanceScale * std::sqrt(m);
    }
    const double r = std::sqrt(e);
    // A reference 2 mm away gives e = 0.01 and r = 0.1: the near rule adds 0.1, the away rule 0.9
    // plus the random part. The away rule draws one number per call, so scoring a vertex more or
    // less often, or in another order, changes the later seams for the same seed.
    if (m_nFlags & kSeamNearRefs)
        pos.dScore = s + std::min(1.0, r);
    else
        pos.dScore = s + (m_Random() % kRandomSteps) * kRandomStep + (r > 1 ? 0 : 1 - r);
}

void CScanPathBuilder::ChooseStart(uint64_t nIdx)
{
    // OrderList passes the front of this list to AddPath, so a start left from an earlier contour
    // must not survive here.
    m_Candidates.clear();
    const CContour& c = m_Layer.m_Contours[nIdx];
    // The first candidate is kept until a later one scores strictly lower:
    // on ties the lower vertex, and for open contours the first point, win.
    auto offer = [&](const ScanPos& cand)
    {
        if (m_Candidates.empty())
            m_Candidates.push_back(cand);
        else if (cand.dScore < m_Candidates.front().dScore)
            m_Candidates.front() = cand;
    };
    if (c.IsClosed())
    {
        const bool bProfile = c.IsProfile();
        const bool bCorners = (m_nFlags & (kSeamLeftTurn | kSeamRightTurn)) != 0;
        // Stops before the last point, which repeats the first; otherwise the same vertex would be
        // scored twice.
        for (size_t i = 0; i + 1 < c.size(); ++i)
        {
            ScanPos cand;
            cand.nContourIdx = nIdx;
            cand.nPointIdx = i;
            if (bProfile)
            {
                // The angle is computed only when a turn rule will read it.
                cand.dAngle = bCorners ? TurningAngle(c, i) : 0.0;
                ScoreStart(cand);
            }
            else
            {
                // Closed contours that are not profiles ignore the seam rules and start at the
                // vertex nearest to m_CurPos. They also draw no random numbers.
                ScoreByDistance(cand);
            }
            offer(cand);
        }
    }
    else
    {
        // An open path can only start at one of its ends; starting at the last point makes AddPath
        // reverse it.
        for (const uint64_t nPoint : {uint64_t{0}, ScanPos::kLastPoint})
        {
            ScanPos cand;
            cand.nContourIdx = nIdx;
            cand.nPointIdx = nPoint;
            ScoreByDistance(cand);
            offer(cand);
        }
    }
    std::sort(m_Candidates.begin(), m_Candidates.end(),
              [](const ScanPos& a, const ScanPos& b) { return b.dScore > a.dScore; });
}

// --- Joint search ----------------------------------------------------------------------

namespace
{
// The neighbour of a joint is searched within this many times the search
// base.
constexpr int64_t kNeighbourSearch = 20;
}  // namespace

bool CScanPathBuilder::FindJointNeighbour(uint64_t nIdx, const ClipperLib::IntPoint& p,
                                          ScanPos& joint)
{
    // With the default base of 500 this is 10000 units, or 10 mm.
    const int64_t nMaxDist = kNeighbourSearch * m_nJointSearch;
    const CContour& c = m_Layer.m_Contours[nIdx];
    // Every hole of a region searches all of the region: inside a run an
    // index answers that, outside it the plain lists do.
    if (m_cache->bInRun && (c.m_nContourFlag & CONTOUR_INNER))
    {
        if (!m_cache->bJointsValid)
        {
            m_cache->joints.Reset();
            m_cache->bJointsValid = true;
        }
        // Synced at every search and not just after a reset, because a joint may have added
        // children to the current region since the last one.
        m_cache->joints.Sync(m_CurOuterTree, m_Layer.m_Contours);
        return m_cache->joints.Nearest(m_Layer.m_Contours, p, nMaxDist, nIdx, joint);
    }
    // Outer profiles come this way even inside a run.
    const std::vector<CTopoNode> candidates = JointCandidates(c, nIdx);
    return NearestOnSegments(candidates, p, joint, nMaxDist);
}

// --- Adding a path ------------------------------------------------------------------------

void CScanPathBuilder::MarkAdded(uint64_t nIdx)
{
    const uint64_t nContourIdx = nIdx;
    // Adding the same source contour twice in a run is an error.
    HV_ASSERT(m_AddedIdx.find(nContourIdx) == m_AddedIdx.end());
    m_AddedIdx.insert(nContourIdx);
}

// Consumes one source contour and appends one path. An open contour is copied, and reversed if
// needed, with no joint or seam gap. A closed one is rotated to its start, opened by the gap and
// merged with a head and tail taken from a joint neighbour. The order of the closed steps matters,
// as each works on what the one before left.
uint64_t CScanPathBuilder::AddPath(const ScanPos& start)
{
    const uint64_t nContourIdx = start.nContourIdx;
    if (nContourIdx >= m_Layer.m_Contours.size())
    {
        HvReportAssertion("nContourIdx < m_Layer.m_Contours.size()", __FILE__, __LINE__);
        return 0;
    }
    {
        const CContour& c = m_Layer.m_Contours[nContourIdx];
        HV_ASSERT(!c.empty() && "Can't add empty path!");
        if (c.empty())
            return 0;
    }
    const size_t nPath = m_PathLayer.m_Contours.size();
    if (!m_Layer.m_Contours[nContourIdx].IsClosed())
    {
        m_PathLayer.m_Contours.push_back(m_Layer.m_Contours[nContourIdx]);
        const ScanPos& nextP = start;
        // clang-format off
        HV_ASSERT(nextP.nPointIdx==0 || nextP.nPointIdx==INT_MAX);
        // clang-format on
        if (nextP.nPointIdx != 0)
        {
            CContour& path = m_PathLayer.m_Contours[nPath];
            std::reverse(path.begin(), path.end());
        }
    }
    else
    {
        m_PathLayer.m_Contours.emplace_back();
        // A copy, because FindJoint may replace the start chosen by score with one that suits the
        // joint; StartAt must therefore come after it.
        ScanPos pathStart = start;
        ScanPos joint;
        const bool bJoint = FindJoint(nContourIdx, pathStart, joint);
        CContour& path = m_PathLayer.m_Contours[nPath];
        path = m_Layer.m_Contours[nContourIdx];
        path.StartAt(pathStart.nPointIdx, pathStart.dPos, kStartSnap);
        // The head and the tail: only their points are used.
        CContour head, tail;
        bool bOpenJoint = false;
        if (bJoint)
        {
            // The joint is moved to an end of its segment: 0.7 becomes 1, while 0.5 and below
            // become 0.
            joint.dPos = joint.dPos > 0.5 ? 1.0 : 0.0;
            // This reference is used only to pick the kind of joint. The Join calls may append to
            // m_Layer and invalidate it, so it must not be read after them.
            const CContour& t = m_Layer.m_Contours[joint.nContourIdx];
            if (t.IsClosed() && t.IsProfile())
            {
                JoinClosedInner(joint, head, tail);
            }
            else if (t.IsClosed())
            {
                JoinClosed(joint, head, tail);
            }
            else
            {
                JoinOpen(joint, head, tail);
                bOpenJoint = true;
            }
        }
        // Recorded before ApplySeamGap and MergePieces can change the front, so the list holds the
        // seam itself and not the start of a lead-in.
        if (path.IsProfile())
            m_SeamPoints.push_back(path.front());
        // The joint may have appended to m_Layer: the source is read by index.
        if (!(m_Layer.m_Contours[nContourIdx].m_nContourFlag & kNoSeamGap))
            ApplySeamGap(path);
        // Needs the path as the gap left it and both pieces still separate, so it sits between
        // ApplySeamGap and MergePieces.
        if (bOpenJoint && !head.empty() && !tail.empty())
            ApplyConnectorRule(path, head, tail);
        MergePieces(path, head, tail);
    }
    const CContour& path = m_PathLayer.m_Contours[nPath];
    // The next nearest search and the distance scores start here. With a tail merged in, this is
    // the end of the tail. An empty path leaves the position unchanged.
    if (!path.empty())
        m_CurPos = path.back();
    // Cleared last, since the copy, the joint search and the flag test above still read the
    // source. An empty contour is what marks it as consumed for OrderList, FindNearest and
    // CheckAllAdded.
    m_Layer.m_Contours[nContourIdx].clear();
    MarkAdded(nContourIdx);
    return path.size();
}
