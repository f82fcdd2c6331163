// Joints and seam gaps of the scan paths: when a closed profile is added,
// the nozzle can come in along a short piece of a neighbour of the same
// region (the head), print the profile and leave along another piece (the
// tail), so that no travel move separates them. Holes are swallowed whole;
// infill loops and hatch paths lend a lead-in and a lead-out and keep the
// rest. Every closed path except the kNoSeamGap kind is opened at its seam
// by a small gap, so the nozzle does not print over the seam point twice.
//
// Joints cut and append contours of m_Layer, so every contour here is
// reached by index and no reference is kept across an append.

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "foundation/assertreport.h"
#include "geometry/layer/units.h"
#include "geometry/scan/scanpathbuilder.h"
#include "geometry/scan/scansearch.h"

namespace
{
// A seam gap of this many units or fewer is not cut.
constexpr int64_t kMinSeamGap = 10;
// An open neighbour's pieces before and after the joint count as short
// below max(this, 2 (gap + extend)) units.
constexpr int64_t kMinOpenLead = 10000;
// The way back from the neighbour onto the profile is searched within
// twice the search base.
constexpr int64_t kBackSearch = 2;

// The side of X relative to the line from A through B: 1 left, -1 right,
// 0 on it; exact in 128 bits.
int SideOf(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b,
           const ClipperLib::IntPoint& x)
{
    const __int128 cross = static_cast<__int128>(b.X - a.X) * (x.Y - a.Y) -
                           static_cast<__int128>(b.Y - a.Y) * (x.X - a.X);
    return cross > 0 ? 1 : (cross < 0 ? -1 : 0);
}

bool StrictlySameSide(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b,
                      const ClipperLib::IntPoint& x, const ClipperLib::IntPoint& y)
{
    return SideOf(a, b, x) * SideOf(a, b, y) > 0;
}

void SetSinglePoint(CContour& piece, const ClipperLib::IntPoint& p)
{
    piece.clear();
    piece.push_back(p);
}
}  // namespace

// --- Candidates and the joint search ------------------------------------------------

void CScanPathBuilder::FlattenChildren(const CTopoNode& node, std::vector<CTopoNode>& out)
{
    for (const CTopoNode& child : node.childs)
        ForEachFlattenedChild(child, m_Layer.m_Contours,
                              [&](const CTopoNode& n) { out.push_back(n); });
}

std::vector<CTopoNode> CScanPathBuilder::JointCandidates(const CContour& c, uint64_t nIdx)
{
    HV_ASSERT(c.IsClosed() && c.IsProfile());
    std::vector<CTopoNode> candidates;
    if (c.m_nContourFlag & CONTOUR_INNER)
    {
        FlattenChildren(m_CurOuterTree, candidates);
        const auto self = std::find_if(candidates.begin(), candidates.end(),
                                       [&](const CTopoNode& n) { return n.nIdx == nIdx; });
        if (self != candidates.end())
            candidates.erase(self);
    }
    else
    {
        // At this point the current region node is c's own.
        candidates = m_CurOuterTree.childs;
    }
    return candidates;
}

bool CScanPathBuilder::NearestOnSegments(const std::vector<CTopoNode>& list,
                                         const ClipperLib::IntPoint& pt, ScanPos& out,
                                         int64_t nMaxDist)
{
    ScanPos p;
    // Both compared squared: exact where the roots could round together.
    const auto dMax = static_cast<double>(nMaxDist);
    const double maxDis = dMax * dMax;
    double minDis = maxDis;
    for (const CTopoNode& node : list)
    {
        if (node.nIdx >= m_Layer.m_Contours.size())
            continue;
        CContour& t = m_Layer.m_Contours[node.nIdx];
        if (t.empty())
            continue;
        // A contour whose box lies beyond the best so far cannot be closer.
        const _BoundBox2<ClipperLib::IntPoint>& box = t.GetBoundBox();
        if (BoxTree::Beyond(BoxTree::Distance2({box.min.X, box.min.Y, box.max.X, box.max.Y}, pt),
                            minDis))
            continue;
        size_t nSeg = 0;
        double dFrac = 0;
        const double d2 = NearestSegmentDistance2(t, pt, nSeg, dFrac);
        if (d2 < minDis)
        {
            minDis = d2;
            p.nContourIdx = node.nIdx;
            p.nPointIdx = nSeg;
            p.dPos = dFrac;
        }
    }
    // clang-format off
    HV_ASSERT(p.dPos>=0.0 && p.dPos<=1.0);
    HV_ASSERT(p.nContourIdx==INT_MAX || minDis < maxDis);
    // clang-format on
    out = p;
    return p.nContourIdx != ScanPos::kNoContour;
}

bool CScanPathBuilder::FindJoint(uint64_t nIdx, ScanPos& start, ScanPos& joint)
{
    if (m_nJointExtend <= 1)
        return false;
    {
        const CContour& c = m_Layer.m_Contours[nIdx];
        if (!c.IsClosed() || !c.IsProfile() || start.nPointIdx >= c.size())
            return false;
    }
    const ClipperLib::IntPoint p = m_Layer.m_Contours[nIdx][start.nPointIdx];
    if (!FindJointNeighbour(nIdx, p, joint))
        return false;
    // From the neighbour's vertex nearest along its segment, back onto c.
    const CContour& t = m_Layer.m_Contours[joint.nContourIdx];
    const ClipperLib::IntPoint q = t[joint.dPos > 0.5 ? joint.nPointIdx + 1 : joint.nPointIdx];
    const std::vector<CTopoNode> self{CTopoNode(nIdx, 0)};
    ScanPos nextP;
    if (!NearestOnSegments(self, q, nextP, kBackSearch * m_nJointSearch))
        return false;
    const ScanPos& nearP = start;
    HV_ASSERT(nextP.nContourIdx == nearP.nContourIdx);
    start.nPointIdx = nextP.nPointIdx;
    start.dPos = nextP.dPos;
    return true;
}

// --- The three joint kinds ------------------------------------------------------------

namespace
{
// Rotates a closed neighbour to start at the joint and opens it there:
// b units, an eighth of its length but at most half the gap, are cut off
// each side of the joint. b, or 0 when b would be too small to cut (the
// neighbour then stays closed, rotated).
int64_t OpenAtJoint(CContour& t, const ScanPos& joint, int64_t nSnap, int64_t nGap)
{
    t.StartAt(joint.nPointIdx, joint.dPos, static_cast<double>(nSnap));
    const double dLength = t.LengthUpTo(4.0 * static_cast<double>(nGap));
    const int64_t b = std::min(TruncToInt64(dLength * 0.125), nGap / 2);
    if (b <= kMinCutUnits)
        return 0;
    t.CutLength(b, true);
    t.CutLength(b, false);
    return b;
}
}  // namespace

void CScanPathBuilder::JoinClosedInner(const ScanPos& joint, CContour& head, CContour& tail)
{
    const uint64_t nIdx = joint.nContourIdx;
    if (nIdx >= m_Layer.m_Contours.size())
        return;
    CContour& c = m_Layer.m_Contours[nIdx];
    HV_ASSERT(c.IsClosed() && (c.m_nContourFlag & CONTOUR_INNER));
    // Too small a hole stays (rotated) and is ordered on its own.
    const int64_t b = OpenAtJoint(c, joint, m_nSnapDist, m_nJointGap);
    if (b == 0)
        return;
    const bool bCross = (m_nFlags & kJointCross) != 0;
    SetSinglePoint(head, bCross ? c.front() : c.back());
    tail = c;
    if (bCross)
        std::reverse(tail.begin(), tail.end());
    tail.CutLength(b, false);
    c.clear();
    MarkAdded(nIdx);
}

void CScanPathBuilder::JoinClosed(const ScanPos& joint, CContour& head, CContour& tail)
{
    const uint64_t nIdx = joint.nContourIdx;
    if (nIdx >= m_Layer.m_Contours.size())
        return;
    CContour& c = m_Layer.m_Contours[nIdx];
    HV_ASSERT(c.IsClosed());
    const int64_t b = OpenAtJoint(c, joint, m_nSnapDist, m_nJointGap);
    if (b == 0)
        return;
    const int64_t x = m_nJointExtend;
    const int64_t d = 4 * (b + x);
    const double e = c.LengthUpTo(static_cast<double>(d));
    if (!(m_nFlags & kJointCross))
        std::reverse(c.begin(), c.end());
    if (e <= static_cast<double>(d))
    {
        // A short loop is used up: a lead-in from its end, the rest as tail.
        const int64_t jointDis =
            std::min(x, TruncToInt64((e - 2.0 * static_cast<double>(b)) * 0.5));
        HV_ASSERT(jointDis > 0);
        const CContour headSeg = c.CutLength(jointDis, false);
        HV_ASSERT(!headSeg.empty());
        head = headSeg;
        c.CutLength(2 * b, false);
        HV_ASSERT(!c.empty());
        tail = c;
        c.clear();
        MarkAdded(nIdx);
    }
    else
    {
        // A long loop lends both pieces and stays in the layer, now open.
        head = c.CutLength(x, false);
        tail = c.CutLength(x, true);
        c.CutLength(2 * b, true);
        c.CutLength(2 * b, false);
        // clang-format off
        HV_ASSERT(c.size()>1);
        // clang-format on
    }
}

namespace
{
// The lead piece that one part of a split open neighbour lends, the joint
// lying at the part's start or at its end. A part shorter than dLead is
// used up: a part shorter than the gap lends only its far end, a longer one
// all of itself less half a gap at the joint. A long part loses half a gap
// at the joint, lends x units next to that and loses a gap more; true when
// it keeps the rest.
bool LendLeadPiece(CContour& part, bool bJointAtStart, double dLead, int64_t g, int64_t x,
                   CContour& piece)
{
    const double dLength = part.LengthUpTo(dLead);
    if (dLength < dLead)
    {
        if (dLength < static_cast<double>(g))
        {
            piece.clear();
            if (!part.empty())
                piece.push_back(bJointAtStart ? part.back() : part.front());
        }
        else
        {
            piece = part;
            piece.CutLength(g / 2, bJointAtStart);
        }
        part.clear();
        return false;
    }
    part.CutLength(g / 2, bJointAtStart);
    piece = part.CutLength(x, bJointAtStart);
    part.CutLength(g, bJointAtStart);
    return true;
}
}  // namespace

void CScanPathBuilder::JoinOpen(const ScanPos& joint, CContour& head, CContour& tail)
{
    const uint64_t nIdx = joint.nContourIdx;
    if (nIdx >= m_Layer.m_Contours.size())
        return;
    const int64_t g = m_nJointGap;
    const int64_t x = m_nJointExtend;
    const auto dLead = static_cast<double>(std::max(kMinOpenLead, 2 * (g + x)));
    CContour newHatch = m_Layer.m_Contours[nIdx].SplitAt(joint.nPointIdx, joint.dPos,
                                                         static_cast<double>(m_nSnapDist));

    // The part before the joint ends at it, the part after starts at it.
    if (LendLeadPiece(m_Layer.m_Contours[nIdx], false, dLead, g, x, head))
    {
        const CContour& hatch = m_Layer.m_Contours[nIdx];
        // clang-format off
        HV_ASSERT(hatch.size()>1 && "Can't be empty after cut!");
        // clang-format on
    }
    const bool bRemainderKept = LendLeadPiece(newHatch, true, dLead, g, x, tail);
    if (bRemainderKept)
    {
        // clang-format off
        HV_ASSERT(newHatch.size()>1 && "Can't be empty after cut!");
        // clang-format on
        // The remainder is ordered with the rest of the region. The append
        // may move m_Layer's contours: nothing refers into it past here.
        const uint64_t nNew = m_Layer.m_Contours.size();
        m_Layer.m_Contours.push_back(std::move(newHatch));
        m_CurOuterTree.childs.emplace_back(nNew, m_CurOuterTree.nLevel + 1);
    }
    if (m_Layer.m_Contours[nIdx].empty() && !bRemainderKept)
        MarkAdded(nIdx);
}

// --- Seam gap, connector rule and merging ----------------------------------------------

void CScanPathBuilder::ApplySeamGap(CContour& path) const
{
    const int64_t g = m_nJointGap;
    // A sixth of a short path, else half the gap, at each end.
    const int64_t l =
        std::min(TruncToInt64(path.LengthUpTo(3.0 * static_cast<double>(g)) / 6.0), g / 2);
    if (l > kMinSeamGap)
    {
        path.CutLength(l, true);
        path.CutLength(l, false);
    }
}

void CScanPathBuilder::ApplyConnectorRule(const CContour& path, CContour& head,
                                          CContour& tail) const
{
    if (path.empty())
        return;
    const ClipperLib::IntPoint& h = head.back();
    const ClipperLib::IntPoint& s = path.front();
    const ClipperLib::IntPoint& e = path.back();
    const ClipperLib::IntPoint& t = tail.front();
    // Touching and collinear connectors count as crossing.
    const bool bCross = !StrictlySameSide(s, h, e, t) && !StrictlySameSide(e, t, s, h);
    if (bCross != ((m_nFlags & kJointCross) != 0))
    {
        std::swap(head, tail);
        std::reverse(head.begin(), head.end());
        std::reverse(tail.begin(), tail.end());
    }
}

void CScanPathBuilder::MergePieces(CContour& path, CContour& head, CContour& tail)
{
    path.m_nValues.resize(2);
    if (head.empty() && !tail.empty())
    {
        const ClipperLib::IntPoint first = tail.front();
        head.assign(tail.rbegin(), tail.rend());
        SetSinglePoint(tail, first);
    }
    else if (!head.empty() && tail.empty())
    {
        SetSinglePoint(tail, head.back());
    }
    if (!head.empty())
    {
        path.insert(path.begin(), head.begin(), head.end());
        path.m_nValues[0] = static_cast<int32_t>(head.size());
    }
    if (!tail.empty())
    {
        path.insert(path.end(), tail.begin(), tail.end());
        path.m_nValues[1] = static_cast<int32_t>(tail.size());
    }
}
