#pragma once

// Small steps shared by the operations that walk a mesh's facets and build
// new meshes from them (shells, slope groups, supports, stretched surfaces,
// shapes).

#include <cstddef>
#include <cstdint>

#include "geometry/cmesh.h"

// The facet linked across edge k of f, or -1 for an open edge or for a link
// that names no facet of a mesh of nFacets facets.
inline int32_t LinkedNeighbor(const CFacet& f, int k, size_t nFacets)
{
    const int32_t n = f.m_NeighborIdx[k];
    return n >= 0 && static_cast<size_t>(n) < nFacets ? n : -1;
}

// CMesh::AddFacet of the triangle (a, b, c).
inline bool AddTriangle(CMesh& mesh, const _Point3<double>& a, const _Point3<double>& b,
                        const _Point3<double>& c)
{
    const double p[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    return mesh.AddFacet(p);
}

// Adds a facet of source to target, corners in the facet's order.
inline bool AddFacetCopy(CMesh& target, const CMesh& source, const CFacet& f)
{
    return AddTriangle(target, source.m_Vertexes[f.m_VertexIdx[0]],
                       source.m_Vertexes[f.m_VertexIdx[1]], source.m_Vertexes[f.m_VertexIdx[2]]);
}
