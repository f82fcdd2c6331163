/*
 * Sizes a containment subtree by recursion; a node without children counts 1.
 */
#include "geometry/layer/topology.h"

int CTopoNode::CountNodes() const
{
    int n = 1;
    for (const CTopoNode& child : childs)
        n += child.CountNodes();
    return n;
}
