#include "geometry/path.h"

// Containment of the contours of one layer: the topology tree and the
// region list, on the point-in-contour test of geometry/layer/contour.h.
//
// Both builders give exactly the result of the plain searches (every
// contour offered to the children of a node in list order, every owner
// testing every smaller contour), which are quadratic in the number of
// siblings; indexes that keep that order make them fast for layers of
// thousands of islands.

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/assertreport.h"

namespace
{
bool Selected(const CContour& c, int nMask)
{
    return (c.m_nContourFlag & nMask) != 0;
}

// Whether the closed contour cc holds c: c's box strictly inside cc's, and
// c's first and middle points inside cc. No other points are tested.
bool HoldsByTwoPoints(CContour& cc, CContour& c)
{
    return cc.GetBoundBox().StrictlyContains(c.GetBoundBox()) && cc.IsPointInside(c.front()) &&
           cc.IsPointInside(c[c.size() / 2]);
}

// The tree while it is built. Nodes live in one array (a node's children
// are indices, so nodes never move); each node keeps, beside its children,
// the children that may still take a contour, in child order.
class TopologyBuilder
{
public:
    explicit TopologyBuilder(std::vector<CContour>& contours) : m_contours(contours)
    {
        m_nodes.emplace_back();
    }

    // Contours arrive by ascending box min.x. A child whose box ends at or
    // before the arriving min.x can hold no later contour, and an open child
    // holds none: neither is offered anything again. The first remaining
    // child that holds the contour is the first child in list order that
    // would take it.
    void Insert(uint64_t nIdx)
    {
        CContour& c = m_contours[nIdx];
        const _BoundBox2<ClipperLib::IntPoint>& box = c.GetBoundBox();
        uint32_t nNode = 0;
        for (;;)
        {
            const uint32_t nTaker = FindTaker(nNode, c, box);
            if (nTaker == kNone)
                break;
            nNode = nTaker;
        }
        const auto nNew = static_cast<uint32_t>(m_nodes.size());
        m_nodes.push_back({nIdx, m_nodes[nNode].nLevel + 1, {}, {}, 0});
        Node& parent = m_nodes[nNode];
        parent.children.push_back(nNew);
        if (c.IsClosed())
            parent.candidates.push_back({box, nNew});
    }

    // Moves the built tree into the root node.
    void Emit(CTopoNode& root) const { EmitChildren(0, root); }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    struct Candidate
    {
        _BoundBox2<ClipperLib::IntPoint> box;
        uint32_t nNode;  // kNone once retired
    };
    struct Node
    {
        uint64_t nIdx;
        int32_t nLevel;
        std::vector<uint32_t> children;
        std::vector<Candidate> candidates;
        size_t nRetired;
    };

    uint32_t FindTaker(uint32_t nNode, CContour& c, const _BoundBox2<ClipperLib::IntPoint>& box)
    {
        std::vector<Candidate>& list = m_nodes[nNode].candidates;
        size_t& nRetired = m_nodes[nNode].nRetired;
        uint32_t nTaker = kNone;
        for (Candidate& cand : list)
        {
            if (cand.nNode == kNone)
                continue;
            if (cand.box.max.X <= box.min.X)
            {
                cand.nNode = kNone;
                ++nRetired;
                continue;
            }
            if (cand.box.StrictlyContains(box) &&
                HoldsByTwoPoints(m_contours[m_nodes[cand.nNode].nIdx], c))
            {
                nTaker = cand.nNode;
                break;
            }
        }
        // Retired entries are dropped once they are half the list, so that
        // scans stay proportional to the children still in reach.
        if (nRetired * 2 > list.size())
        {
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [](const Candidate& cand) { return cand.nNode == kNone; }),
                       list.end());
            nRetired = 0;
        }
        return nTaker;
    }

    void EmitChildren(uint32_t nNode, CTopoNode& out) const
    {
        const Node& node = m_nodes[nNode];
        out.childs.reserve(node.children.size());
        for (uint32_t nChild : node.children)
        {
            out.childs.emplace_back(m_nodes[nChild].nIdx, m_nodes[nChild].nLevel);
            EmitChildren(nChild, out.childs.back());
        }
    }

    std::vector<CContour>& m_contours;
    std::vector<Node> m_nodes{};
};

int CountBelow(const CTopoNode& root)
{
    int n = 0;
    for (const CTopoNode& child : root.childs)
        n += child.CountNodes();
    return n;
}

// Sorts indices by a key computed once per contour, then by index.
template <typename KeyOf>
void SortSelected(std::vector<CContour>& contours, std::vector<uint64_t>& order, int nMask,
                  bool bSkipEmpty, KeyOf keyOf)
{
    std::vector<std::pair<int64_t, uint64_t>> keys;
    for (uint64_t i = 0; i < contours.size(); ++i)
    {
        CContour& c = contours[i];
        if (Selected(c, nMask) && !(bSkipEmpty && c.empty()))
            keys.emplace_back(keyOf(c), i);
    }
    std::sort(keys.begin(), keys.end());
    order.clear();
    order.reserve(keys.size());
    for (const auto& key : keys)
        order.push_back(key.second);
}
}  // namespace

void CLayer::SortByBoxMinX(std::vector<uint64_t>& order, int nMask)
{
    // An empty contour's unset box sorts it last.
    SortSelected(m_Contours, order, nMask, false,
                 [](CContour& c) { return static_cast<int64_t>(c.GetBoundBox().min.X); });
}

void CLayer::SortBySize(std::vector<uint64_t>& order, int nMask)
{
    SortSelected(m_Contours, order, nMask, true,
                 [](CContour& c)
                 {
                     const _BoundBox2<ClipperLib::IntPoint>& box = c.GetBoundBox();
                     return (box.max.X - box.min.X) + (box.max.Y - box.min.Y);
                 });
}

bool CLayer::InsertToTopology(uint64_t nIdx, CTopoNode& tree)
{
    if (nIdx >= m_Contours.size())
    {
        HvReportAssertion("nIdx < m_Contours.size()", __FILE__, __LINE__);
        return false;
    }
    CContour& c = m_Contours[nIdx];
    HV_ASSERT(!c.empty());
    if (c.empty())
        return false;  // it has no point to test against anything
    if (!tree.IsRoot())
    {
        // clang-format off
        HV_ASSERT(tree.nIdx < m_Contours.size());
        // clang-format on
        if (tree.nIdx >= m_Contours.size())
            return false;
        CContour& cc = m_Contours[tree.nIdx];
        if (!cc.IsClosed())
            return false;  // an open contour never receives children
        if (!(cc.GetBoundBox().min.X <= c.GetBoundBox().min.X))
            HvReportAssertion("cc.GetBoundBox().min.x <= c.GetBoundBox().min.x", __FILE__,
                              __LINE__);
        if (!HoldsByTwoPoints(cc, c))
            return false;
    }
    for (CTopoNode& child : tree.childs)
    {
        if (InsertToTopology(nIdx, child))
            return true;
    }
    tree.childs.emplace_back(nIdx, tree.nLevel + 1);
    return true;
}

int CLayer::BuildTopology(CTopoNode& root, int nMask)
{
    root = CTopoNode();
    std::vector<uint64_t> order;
    SortByBoxMinX(order, nMask);
    // Empty contours (normal after simplification) are left out: they have
    // no point to place them by.
    TopologyBuilder builder(m_Contours);
    int nNode0 = 0;
    for (uint64_t nIdx : order)
    {
        if (m_Contours[nIdx].empty())
            continue;
        builder.Insert(nIdx);
        ++nNode0;
    }
    builder.Emit(root);
    const int nNode1 = CountBelow(root);
    HV_ASSERT((nNode0 == nNode1) && "not all contour are insert into the topology tree!");
    return nNode0;
}

namespace
{
// The region owners' search for smaller contours inside them. Contours are
// filed in a grid by the min corner of their box (a contour strictly inside
// an owner has its min corner inside the owner's box); an owner looks in the
// cells its box covers, or through the list of unclaimed contours when that
// is shorter.
class RegionIndex
{
public:
    RegionIndex(std::vector<CContour>& contours, const std::vector<uint64_t>& order)
        : m_contours(contours), m_order(order), m_state(order.size(), State::Pending)
    {
        _BoundBox2<ClipperLib::IntPoint> all;
        for (uint64_t nIdx : order)
            all.AddBox(contours[nIdx].GetBoundBox());
        m_origin = all.min;
        // About one contour per cell.
        constexpr double kMaxCellsPerSide = 1024;
        m_nSide = static_cast<int64_t>(std::clamp(
            std::ceil(std::sqrt(static_cast<double>(order.size()))), 1.0, kMaxCellsPerSide));
        m_dCellW = std::max(1.0, static_cast<double>(all.max.X - all.min.X + 1) / m_nSide);
        m_dCellH = std::max(1.0, static_cast<double>(all.max.Y - all.min.Y + 1) / m_nSide);
        // Cells as a compressed list, each in list order.
        m_cellStart.assign(static_cast<size_t>(m_nSide * m_nSide) + 1, 0);
        std::vector<uint32_t> cellOf(order.size());
        for (size_t pos = 0; pos < order.size(); ++pos)
        {
            const ClipperLib::IntPoint& min = contours[order[pos]].GetBoundBox().min;
            cellOf[pos] = static_cast<uint32_t>(CellY(min.Y) * m_nSide + CellX(min.X));
            ++m_cellStart[cellOf[pos] + 1];
        }
        for (size_t i = 1; i < m_cellStart.size(); ++i)
            m_cellStart[i] += m_cellStart[i - 1];
        m_cells.resize(order.size());
        std::vector<uint32_t> fill(m_cellStart.begin(), m_cellStart.end() - 1);
        for (size_t pos = 0; pos < order.size(); ++pos)
            m_cells[fill[cellOf[pos]]++] = static_cast<uint32_t>(pos);
    }

    // A visited contour that owns no region waits to be claimed.
    void AddUnclaimed(uint32_t pos)
    {
        m_state[pos] = State::Unclaimed;
        m_unclaimed.push_back(pos);
        ++m_nUnclaimed;
    }
    void MarkOwner(uint32_t pos) { m_state[pos] = State::Taken; }

    // Claims, for the owner at position pos, every unclaimed earlier contour
    // inside it, appended to the region node in list order.
    void Claim(uint32_t pos, CTopoNode& region)
    {
        if (m_nUnclaimed == 0)
            return;
        CContour& owner = m_contours[m_order[pos]];
        const _BoundBox2<ClipperLib::IntPoint> box = owner.GetBoundBox();
        const int64_t cx0 = CellX(box.min.X), cx1 = CellX(box.max.X);
        const int64_t cy0 = CellY(box.min.Y), cy1 = CellY(box.max.Y);
        const auto nCells = static_cast<size_t>((cx1 - cx0 + 1) * (cy1 - cy0 + 1));
        std::vector<uint32_t>& claimed = m_scratch;
        claimed.clear();
        if (nCells >= m_unclaimed.size())
        {
            for (uint32_t other : m_unclaimed)
            {
                if (m_state[other] == State::Unclaimed && Inside(owner, box, other))
                    claimed.push_back(other);
            }
        }
        else
        {
            for (int64_t cy = cy0; cy <= cy1; ++cy)
            {
                for (int64_t cx = cx0; cx <= cx1; ++cx)
                {
                    const size_t nCell = static_cast<size_t>(cy * m_nSide + cx);
                    for (uint32_t i = m_cellStart[nCell]; i < m_cellStart[nCell + 1]; ++i)
                    {
                        const uint32_t other = m_cells[i];
                        if (other >= pos)
                            break;  // later contours are larger
                        if (m_state[other] == State::Unclaimed && Inside(owner, box, other))
                            claimed.push_back(other);
                    }
                }
            }
            std::sort(claimed.begin(), claimed.end());
        }
        for (uint32_t other : claimed)
        {
            m_state[other] = State::Taken;
            --m_nUnclaimed;
            region.childs.emplace_back(m_order[other], CTopoNode::kRegionMember);
        }
        if (m_unclaimed.size() > 2 * m_nUnclaimed + kCompactSlack)
        {
            m_unclaimed.erase(
                std::remove_if(m_unclaimed.begin(), m_unclaimed.end(),
                               [&](uint32_t p) { return m_state[p] != State::Unclaimed; }),
                m_unclaimed.end());
        }
    }

    bool IsUnclaimed(uint32_t pos) const { return m_state[pos] == State::Unclaimed; }

private:
    enum class State : uint8_t
    {
        Pending,
        Unclaimed,
        Taken,  // owns a region or was claimed
    };
    // The unclaimed list is compacted when it is more than twice as long as
    // needed plus this.
    static constexpr size_t kCompactSlack = 16;

    int64_t CellX(int64_t x) const { return Cell(x - m_origin.X, m_dCellW); }
    int64_t CellY(int64_t y) const { return Cell(y - m_origin.Y, m_dCellH); }
    int64_t Cell(int64_t d, double dSize) const
    {
        const double c = std::floor(static_cast<double>(d) / dSize);
        return static_cast<int64_t>(std::clamp(c, 0.0, static_cast<double>(m_nSide - 1)));
    }

    bool Inside(CContour& owner, const _BoundBox2<ClipperLib::IntPoint>& box, uint32_t other)
    {
        CContour& c0 = m_contours[m_order[other]];
        if (c0.m_nContourFlag & CONTOUR_UNCLOSED)
        {
            HV_ASSERT(c0.IsProfile());
            return false;  // an open piece of a profile is never claimed
        }
        return box.StrictlyContains(c0.GetBoundBox()) && owner.IsPointInside(c0.front());
    }

    std::vector<CContour>& m_contours;
    const std::vector<uint64_t>& m_order;
    std::vector<State> m_state;
    std::vector<uint32_t> m_unclaimed;
    size_t m_nUnclaimed = 0;
    ClipperLib::IntPoint m_origin;
    int64_t m_nSide = 1;
    double m_dCellW = 1;
    double m_dCellH = 1;
    std::vector<uint32_t> m_cellStart;
    std::vector<uint32_t> m_cells;
    std::vector<uint32_t> m_scratch;
};
}  // namespace

int CLayer::BuildRegions(CTopoNode& regions, CTopoNode& others, int nMask)
{
    regions = CTopoNode();
    others = CTopoNode();
    std::vector<uint64_t> order;
    SortBySize(order, nMask);
    RegionIndex index(m_Contours, order);
    for (uint32_t pos = 0; pos < order.size(); ++pos)
    {
        const uint64_t idx = order[pos];
        CContour& c = m_Contours[idx];
        // clang-format off
        HV_ASSERT(idx<INT_MAX);
        HV_ASSERT(c.size()>1);
        // clang-format on
        if (!(c.IsClosed() && c.IsOuterProfile()))
        {
            index.AddUnclaimed(pos);
            continue;
        }
        index.MarkOwner(pos);
        regions.childs.emplace_back(idx, CTopoNode::kRegionOwner);
        index.Claim(pos, regions.childs.back());
    }
    for (uint32_t pos = 0; pos < order.size(); ++pos)
    {
        if (index.IsUnclaimed(pos))
            others.childs.emplace_back(order[pos], CTopoNode::kUnclaimed);
    }
    const int nNode0 = static_cast<int>(order.size());
    const int nNode1 = CountBelow(regions);
    const int nNode2 = CountBelow(others);
    // clang-format off
    HV_ASSERT((nNode0 == (nNode1+nNode2)) && "not all contours are insert into the Region list!");
    // clang-format on
    return nNode0;
}
