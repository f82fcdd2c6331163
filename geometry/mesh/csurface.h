#pragma once

// A group of facets of one mesh: a support surface, a slope region, a shell's
// faces. The surface indexes its parent's facets and vertices and does not
// own the parent.

#include <cstdint>
#include <list>
#include <vector>

#include "geometry/base/boundbox3.h"
#include "geometry/base/point3.h"

class CMesh;

struct CSurface
{
    std::vector<uint32_t> m_FacetIdx;
    // -1 when made; then the surface's number in its mesh or the id given
    // when its facets were added.
    int32_t m_nEntityID = -1;
    // Boundary edges as a flat list of vertex index pairs (a, b), from a to b.
    std::vector<uint32_t> m_BoundaryEdges;
    // Boundary loops as vertex index sequences (CMesh::BuildEdgeLoops).
    std::list<std::vector<uint32_t>> m_Loops;
    CMesh* m_ParentMesh = nullptr;

    // The box of the vertices of the surface's facets; empty without facets.
    _BoundBox3<_Point3<double>> GetBoundBox() const;
    // The xy-projected area of the surface's facets in mm^2.
    double GetProjectedArea() const;
};
