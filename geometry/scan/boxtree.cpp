/*
 * Builds a binary tree over integer boxes and keeps the number of live items under every node.
 * Build copies the boxes and hands the whole item range to BuildNode, which appends nodes parent
 * first and permutes m_items so that a node owns one contiguous range. Remove leaves the tree's
 * shape alone: it clears the item's flag and lowers the counts from its leaf up to the root, so a
 * search can skip a subtree that has reached zero.
 */
#include "geometry/scan/boxtree.h"

#include <algorithm>

namespace
{
// Items per leaf: a few direct distance tests are cheaper than more levels.
constexpr uint32_t kLeafSize = 8;

BoxTree::Box Merge(const BoxTree::Box& a, const BoxTree::Box& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}
}  // namespace

void BoxTree::Build(const std::vector<Box>& boxes)
{
    m_boxes = boxes;
    const auto n = static_cast<uint32_t>(boxes.size());
    m_alive.assign(n, 1);
    m_leafOf.assign(n, kNone);
    m_items.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        m_items[i] = i;
    m_nodes.clear();
    if (n == 0)
        return;
    // This is an estimate: 36 items split into 8 leaves and 15 nodes against 10 reserved, so
    // m_nodes can still reallocate during BuildNode.
    m_nodes.reserve(2 * (n / kLeafSize + 1));
    BuildNode(boxes, 0, n, kNone);
}

uint32_t BoxTree::BuildNode(const std::vector<Box>& boxes, uint32_t nBegin, uint32_t nEnd,
                            uint32_t nParent)
{
    const auto nNode = static_cast<uint32_t>(m_nodes.size());
    Box box = boxes[m_items[nBegin]];
    for (uint32_t i = nBegin + 1; i < nEnd; ++i)
        box = Merge(box, boxes[m_items[i]]);
    m_nodes.push_back({box, nEnd - nBegin, nParent, nBegin, nEnd - nBegin, kNone});
    if (nEnd - nBegin <= kLeafSize)
    {
        for (uint32_t i = nBegin; i < nEnd; ++i)
            m_leafOf[m_items[i]] = nNode;
        return nNode;
    }
    // Median split of the box centres along the longer side.
    const bool bByX = box.x1 - box.x0 >= box.y1 - box.y0;
    const uint32_t nMid = nBegin + (nEnd - nBegin) / 2;
    std::nth_element(m_items.begin() + nBegin, m_items.begin() + nMid, m_items.begin() + nEnd,
                     [&](uint32_t a, uint32_t b)
                     {
                         const Box& ba = boxes[a];
                         const Box& bb = boxes[b];
                         // Sums of the two sides compare like centres and
                         // cannot overflow for 32-bit unit coordinates.
                         return bByX ? ba.x0 + ba.x1 < bb.x0 + bb.x1
                                     : ba.y0 + ba.y1 < bb.y0 + bb.y1;
                     });
    // The left half must be built first, because Search expects the left child at nNode + 1.
    BuildNode(boxes, nBegin, nMid, nNode);
    const uint32_t nRight = BuildNode(boxes, nMid, nEnd, nNode);
    // Set through the index, since the recursive calls may have moved the nodes.
    m_nodes[nNode].nRight = nRight;
    return nNode;
}

void BoxTree::Remove(uint32_t nItem)
{
    if (nItem >= m_alive.size() || !m_alive[nItem])
        return;
    m_alive[nItem] = 0;
    for (uint32_t nNode = m_leafOf[nItem]; nNode != kNone; nNode = m_nodes[nNode].nParent)
        --m_nodes[nNode].nAlive;
}
