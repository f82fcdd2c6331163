#pragma once

// A node of the containment tree over the contours of one layer (and of the
// flat region list built beside it). The tree itself is built by
// CLayer::BuildTopology and CLayer::BuildRegions (geometry/path.h).

#include <cstdint>
#include <vector>

struct CTopoNode
{
    // nIdx of a root node: it stands for no contour.
    static constexpr uint64_t kRootIdx = 2147483647;
    // Levels of the region list: the kind of node.
    static constexpr int32_t kRegionOwner = 1;
    static constexpr int32_t kRegionMember = 2;
    static constexpr int32_t kUnclaimed = 3;

    CTopoNode() = default;
    CTopoNode(uint64_t idx, int32_t level) : nIdx(idx), nLevel(level) {}

    bool IsRoot() const { return nIdx == kRootIdx; }
    // Nodes in the subtree, this node included.
    int CountNodes() const;

    // Index of the contour in the layer's m_Contours; kRootIdx for a root.
    uint64_t nIdx = kRootIdx;
    // Depth below the root (root 0); in the region list the kind of node.
    int32_t nLevel = 0;
    // Owned children in the order they were added.
    std::vector<CTopoNode> childs;
};
