#include "geometry/mesh/surfacegroups.h"

#include <cmath>

#include "geometry/base/geometryreport.h"

void GrowSmoothSurfaces(CMesh* mesh, double dAngle, std::list<CSurface>& result)
{
    HV_ASSERT(mesh && result.empty());
    if (!mesh)
        return;
    HV_ASSERT_TEXT(!mesh->m_Facets.empty(), "!mesh->Facets().empty()");
    if (mesh->m_Facets.empty())
        return;
    HV_ASSERT_TEXT(mesh->m_bTopology, "mesh->IsTopological()");
    std::vector<CFacet>& facets = mesh->m_Facets;
    std::vector<_Point3<double>> normals(facets.size());
    for (uint32_t i = 0; i < normals.size(); ++i)
        normals[i] = mesh->GetFacetNormal(i);
    const double dCosThreshold = std::cos(dAngle * M_PI / 180.0);
    for (CFacet& f : facets)
    {
        f.m_fSlopeAngle = 0.0f;
        f.m_nTempFlag = FLAG_SMOOTH;
    }
    auto joins = [&](uint32_t idx0, uint32_t idx1)
    {
        if (CFacet::NotOrientedNeighbor(facets[idx0], facets[idx1]))
            return false;
        return normals[idx0].Dot(normals[idx1]) >= dCosThreshold;
    };
    std::list<CSurface> grown;
    for (uint32_t i = 0; i < facets.size(); ++i)
    {
        if (facets[i].m_nTempFlag & FLAG_CHECKED)
            continue;
        CSurface& surface = grown.emplace_back();
        surface.m_ParentMesh = mesh;
        FloodFacets(facets, FLAG_SMOOTH, i, joins, surface.m_FacetIdx);
    }
    // A result handed in non-empty (reported above) keeps its surfaces.
    HV_ASSERT(result.empty());
    if (result.empty())
        result.swap(grown);
    else
        result.splice(result.end(), grown);
}

void GetSurfaceBoundaryEdges(CSurface& surf, std::vector<uint32_t>& edges)
{
    // clang-format off
    HV_ASSERT(surf.m_nEntityID>0);
    // clang-format on
    edges.clear();
    CMesh* mesh = surf.m_ParentMesh;
    HV_ASSERT(surf.m_ParentMesh);
    if (!mesh)
        return;
    std::vector<CFacet>& facets = mesh->m_Facets;
    const int32_t nId = surf.m_nEntityID;

    // Membership is read from the stamps: every facet of the surface gets
    // the id. A neighbour outside the surface may carry the same id from an
    // earlier operation, so those are stamped with another value first and
    // given their id back at the end; the work stays linear in the surface.
    const int32_t nNotId = nId ^ 1;
    std::vector<uint32_t> restore;
    for (uint32_t nFacet : surf.m_FacetIdx)
    {
        if (nFacet >= facets.size())
            continue;
        for (int k = 0; k < 3; ++k)
        {
            const int32_t n = LinkedNeighbor(facets[nFacet], k, facets.size());
            if (n >= 0 && facets[n].m_nTempFlag == nId)
            {
                facets[n].m_nTempFlag = nNotId;
                restore.push_back(static_cast<uint32_t>(n));
            }
        }
    }
    for (uint32_t nFacet : surf.m_FacetIdx)
    {
        if (nFacet < facets.size())
            facets[nFacet].m_nTempFlag = nId;
    }

    for (uint32_t nFacet : surf.m_FacetIdx)
    {
        if (nFacet >= facets.size())
            continue;
        const CFacet& f = facets[nFacet];
        for (int k = 0; k < 3; ++k)
        {
            const int32_t n = LinkedNeighbor(f, k, facets.size());
            if (n < 0 || facets[n].m_nTempFlag != nId)
            {
                edges.push_back(f.m_VertexIdx[k]);
                edges.push_back(f.m_VertexIdx[(k + 1) % 3]);
            }
        }
    }
    for (uint32_t n : restore)
        facets[n].m_nTempFlag = nId;
}

void BuildSurfaceLoops(CSurface& surf, std::list<std::vector<uint32_t>>& loops)
{
    std::vector<uint32_t> edges;
    GetSurfaceBoundaryEdges(surf, edges);
    if (!edges.empty())
        CMesh::BuildEdgeLoops(edges, loops);
}
