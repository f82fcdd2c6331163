#pragma once

// Surfaces grown over facet adjacency, and their boundaries: the smooth
// surfaces and boundary loops that a mesh splits itself into
// (CMesh::SplitSurfaces), and the flood fill that the Mesher's support and
// level surfaces grow by (geometry/Mesher.h).
//
// Membership marks are bits of CFacet::m_nTempFlag; the boundary of a
// surface is found through stamps of the surface's id in the same field.

#include <cstdint>
#include <list>
#include <vector>

#include "foundation/assertreport.h"
#include "geometry/cmesh.h"
#include "geometry/mesh/meshops.h"

// Bits of CFacet::m_nTempFlag.
constexpr int32_t FLAG_CHECKED = 1;      // visited, or taken by a surface
constexpr int32_t FLAG_NEEDSUPPORT = 2;  // mark of support surfaces
constexpr int32_t FLAG_LEVEL = 32;       // mark of level surfaces
constexpr int32_t FLAG_SMOOTH = 64;      // mark of smooth surfaces

// Grows one surface from the seed, which carries MarkFlag and not
// FLAG_CHECKED, into list: breadth first over linked neighbours that are
// not checked yet and that joins(facet, neighbour) accepts. Every facet
// taken gets FLAG_CHECKED.
template <typename Joins>
void FloodFacets(std::vector<CFacet>& facets, int32_t MarkFlag, uint32_t nSeed, Joins&& joins,
                 std::vector<uint32_t>& list)
{
    list.push_back(nSeed);
    CFacet& f = facets[nSeed];
    // clang-format off
    HV_ASSERT((f.m_nTempFlag & (FLAG_CHECKED|MarkFlag) ) == MarkFlag);
    // clang-format on
    f.m_nTempFlag |= FLAG_CHECKED;
    // The surface's own list is the queue: it ends in breadth-first order.
    for (size_t k = 0; k < list.size(); ++k)
    {
        const uint32_t nFacet = list[k];
        for (int s = 0; s < 3; ++s)
        {
            const int32_t n = LinkedNeighbor(facets[nFacet], s, facets.size());
            if (n < 0 || (facets[n].m_nTempFlag & FLAG_CHECKED) ||
                !joins(nFacet, static_cast<uint32_t>(n)))
                continue;
            list.push_back(static_cast<uint32_t>(n));
            facets[n].m_nTempFlag |= FLAG_CHECKED;
        }
    }
}

// Every facet of the topological mesh in exactly one surface appended to the
// empty result: neighbours join when they agree in orientation and their
// normals differ by at most dAngle degrees. Surfaces come in the order of
// their lowest facet index; every facet keeps FLAG_SMOOTH | FLAG_CHECKED and
// a slope angle of 0.
void GrowSmoothSurfaces(CMesh* mesh, double dAngle, std::list<CSurface>& result);

// edges = the surface's boundary edges as vertex index pairs, each in the
// direction its facet runs it. The facets of the surface's parent mesh are
// read; the surface's facets keep its id in m_nTempFlag.
void GetSurfaceBoundaryEdges(CSurface& surf, std::vector<uint32_t>& edges);
// Appends the surface's boundary loops (CMesh::BuildEdgeLoops).
void BuildSurfaceLoops(CSurface& surf, std::list<std::vector<uint32_t>>& loops);
