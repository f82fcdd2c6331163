#pragma once

// A static tree of integer boxes for nearest searches among items that can
// be removed: the scan-path builder's nearest-first picking, its joint
// search and its seam reference points (geometry/scan/scansearch.h).
//
// The tree only narrows the search. It visits every live item whose box
// lies within the caller's bound (nearer subtrees first) and the caller
// decides by its own exact rule, so ties are broken exactly as a plain scan
// in item order would break them.

#include <polyclipping/clipper.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class BoxTree
{
public:
    struct Box
    {
        int64_t x0, y0, x1, y1;
    };

    // Replaces the tree; item i is boxes[i]. Every item starts alive.
    void Build(const std::vector<Box>& boxes);
    size_t Size() const { return m_alive.size(); }
    bool IsAlive(uint32_t nItem) const { return m_alive[nItem] != 0; }
    // Takes an item out of all later searches.
    void Remove(uint32_t nItem);

    // Squared distance from a point to a box, 0 inside.
    static double Distance2(const Box& box, const ClipperLib::IntPoint& p)
    {
        const int64_t nx = p.X < box.x0 ? box.x0 - p.X : (p.X > box.x1 ? p.X - box.x1 : 0);
        const int64_t ny = p.Y < box.y0 ? box.y0 - p.Y : (p.Y > box.y1 ? p.Y - box.y1 : 0);
        const auto dx = static_cast<double>(nx);
        const auto dy = static_cast<double>(ny);
        return dx * dx + dy * dy;
    }

    // Whether something at squared distance dDist2 is clearly beyond the
    // bound. Callers measure their items in double, and a rounding below
    // the box distance must not hide an item, so a box is pruned only past
    // a small margin.
    static bool Beyond(double dDist2, double dBound) { return dDist2 > dBound + dBound * 1e-9; }

    // Calls visit(item) for the live items whose box may lie within the
    // squared distance dBound of p; visit may lower dBound (a reference the
    // caller owns) as it finds closer items, which prunes the rest.
    template <typename Visit>
    void Search(const ClipperLib::IntPoint& p, const double& dBound, Visit&& visit) const;

private:
    struct Node
    {
        Box box;
        uint32_t nAlive;
        uint32_t nParent;
        // Leaf: items m_items[nFirst, nFirst + nCount). Inner: the left child
        // follows the node, the right child is nRight.
        uint32_t nFirst;
        uint32_t nCount;
        uint32_t nRight;
    };
    static constexpr uint32_t kNone = UINT32_MAX;

    uint32_t BuildNode(const std::vector<Box>& boxes, uint32_t nBegin, uint32_t nEnd,
                       uint32_t nParent);

    std::vector<Node> m_nodes;
    std::vector<uint32_t> m_items;
    std::vector<uint32_t> m_leafOf;
    std::vector<uint8_t> m_alive;
    std::vector<Box> m_boxes;
};

template <typename Visit>
void BoxTree::Search(const ClipperLib::IntPoint& p, const double& dBound, Visit&& visit) const
{
    if (m_nodes.empty())
        return;
    struct Pending
    {
        uint32_t nNode;
        double dDist2;
    };
    // Median splits keep the depth at most 32 for 32-bit item counts, and a
    // search holds at most one pending sibling per level.
    std::array<Pending, 2 * 32 + 2> stack;
    size_t nStack = 0;
    stack[nStack++] = {0, Distance2(m_nodes[0].box, p)};
    while (nStack > 0)
    {
        const Pending top = stack[--nStack];
        const Node& node = m_nodes[top.nNode];
        if (node.nAlive == 0 || Beyond(top.dDist2, dBound))
            continue;
        if (node.nRight == kNone)
        {
            for (uint32_t i = node.nFirst; i < node.nFirst + node.nCount; ++i)
            {
                const uint32_t nItem = m_items[i];
                if (m_alive[nItem] && !Beyond(Distance2(m_boxes[nItem], p), dBound))
                    visit(nItem);
            }
            continue;
        }
        const uint32_t nLeft = top.nNode + 1;
        const double dLeft = Distance2(m_nodes[nLeft].box, p);
        const double dRight = Distance2(m_nodes[node.nRight].box, p);
        // The nearer child is searched first, so the bound shrinks early.
        if (dLeft <= dRight)
        {
            stack[nStack++] = {node.nRight, dRight};
            stack[nStack++] = {nLeft, dLeft};
        }
        else
        {
            stack[nStack++] = {nLeft, dLeft};
            stack[nStack++] = {node.nRight, dRight};
        }
    }
}
