/*
 * Turns the facets and surface boundary loops of a CMesh into flat vertex arrays plus lists of
 * start indices. The build functions count an upper bound, reserve it, let the append functions
 * write one surface at a time, and then push a closing index, so a range runs from its own start
 * to the next entry. Facets and loop points with indices outside the mesh are skipped, so the
 * arrays may end up shorter than reserved.
 */
#include "render/MeshGLData.h"

#include <cmath>

#include "foundation/assertreport.h"
#include "geometry/cmesh.h"
#include "render/PathColorClass.h"
#include "render/Prefault.h"

namespace
{
// Three vertices of one facet with its flat normal: the unit normal, or the
// cross product as it is when it has no length (a degenerate facet).
inline void AppendFacet(const CMesh& mesh, const CFacet& facet, float fGroup, float fFacet,
                        GLMeshData& glData)
{
    // The indices are used unchecked here, so callers test the facet with IsReadable first.
    const _Point3<double>& p0 = mesh.m_Vertexes[facet.m_VertexIdx[0]];
    const _Point3<double>& p1 = mesh.m_Vertexes[facet.m_VertexIdx[1]];
    const _Point3<double>& p2 = mesh.m_Vertexes[facet.m_VertexIdx[2]];
    // The order of the vertices decides which way the normal points: (0,0,0), (2,0,0), (0,3,0)
    // give (0,0,6), which is scaled to (0,0,1).
    _Point3<double> n = (p1 - p0).Cross(p2 - p0);
    const double dLength = n.Length();
    if (dLength > 0)
        n = n / dLength;
    const float nx = float(n.x);
    const float ny = float(n.y);
    const float nz = float(n.z);
    for (const _Point3<double>* p : {&p0, &p1, &p2})
        glData.push_back(
            MeshVertex{float(p->x), float(p->y), float(p->z), nx, ny, nz, fGroup, fFacet});
}

// A facet whose vertex indices all lie in the vertex list.
inline bool IsReadable(const CMesh& mesh, const CFacet& facet)
{
    const size_t n = mesh.m_Vertexes.size();
    return facet.m_VertexIdx[0] < n && facet.m_VertexIdx[1] < n && facet.m_VertexIdx[2] < n;
}

void ResetMeshData(GLMeshData& glData, size_t nVertices)
{
    glData.clear();
    glData.HeadIdx.clear();
    glData.reserve(nVertices);
    PrefaultReserved(glData);
}
}  // namespace

void BuildMeshGLData(const CMesh& mesh, GLMeshData& glData)
{
    // Once a mesh has surfaces, only facets listed by a surface are drawn.
    if (!mesh.m_Surfaces.empty())
    {
        BuildSurfacesGLData(mesh, glData);
        return;
    }
    ResetMeshData(glData, 3 * mesh.m_Facets.size());
    glData.HeadIdx.reserve(2);
    glData.HeadIdx.push_back(0);
    const float fGroup = float(mesh.m_nEntityID);
    for (size_t i = 0; i < mesh.m_Facets.size(); ++i)
    {
        const CFacet& facet = mesh.m_Facets[i];
        // The facet number stays the index in the mesh even after a skip: with facet 1 of 3
        // unreadable, the six vertices carry 0 and 2.
        if (IsReadable(mesh, facet))
            AppendFacet(mesh, facet, fGroup, float(i), glData);
    }
    glData.HeadIdx.push_back(int(glData.size()));
}

void BuildSurfacesGLData(const CMesh& mesh, GLMeshData& glData)
{
    const std::list<CSurface>& surfs = mesh.m_Surfaces;
    // clang-format off
    HV_ASSERT(!surfs.empty());
    // clang-format on
    size_t nFacets = 0;
    for (const CSurface& surf : surfs)
        nFacets += surf.m_FacetIdx.size();
    ResetMeshData(glData, 3 * nFacets);
    glData.HeadIdx.reserve(surfs.size() + 1);
    for (const CSurface& surf : surfs)
        AppendSurfaceVertices(surf, glData);
    // Two surfaces with 2 and 1 readable facets end with HeadIdx 0, 6, 9.
    glData.HeadIdx.push_back(int(glData.size()));
}

void AppendSurfaceVertices(const CSurface& surf, GLMeshData& glData)
{
    const size_t nElement = 3 * surf.m_FacetIdx.size();
    // clang-format off
    HV_ASSERT((glData.capacity()-glData.size()) >= nElement);
    // clang-format on
    glData.HeadIdx.push_back(int(glData.size()));
    const CMesh* mesh = surf.m_ParentMesh;
    // The group start is already pushed, so a surface without a mesh keeps an empty group and
    // later groups still match the list order.
    if (!mesh)
        return;
    const float fGroup = float(surf.m_nEntityID);
    for (const uint32_t f : surf.m_FacetIdx)
    {
        if (f < mesh->m_Facets.size() && IsReadable(*mesh, mesh->m_Facets[f]))
            AppendFacet(*mesh, mesh->m_Facets[f], fGroup, float(f), glData);
    }
}

void BuildSurfaceGLData(const CSurface& surf, GLMeshData& glData)
{
    ResetMeshData(glData, 3 * surf.m_FacetIdx.size());
    glData.HeadIdx.reserve(2);
    AppendSurfaceVertices(surf, glData);
    glData.HeadIdx.push_back(int(glData.size()));
}

void BuildMeshLoopsGLData(const CMesh& mesh, GLPathData& glData)
{
    // clang-format off
    HV_ASSERT(glData.empty() && glData.LayerHeadIdx.empty() && glData.PathHeadIdx.empty());
    // clang-format on
    size_t nVertices = 0;
    size_t nLoops = 0;
    size_t nSurfaces = 0;
    for (const CSurface& surf : mesh.m_Surfaces)
    {
        // Counts as AppendSurfaceLoops writes: a surface without loops gets no layer entry, so a
        // layer's index can differ from its surface's place in the list.
        nSurfaces += surf.m_Loops.empty() ? 0 : 1;
        nLoops += surf.m_Loops.size();
        for (const std::vector<uint32_t>& loop : surf.m_Loops)
            nVertices += loop.size();
    }
    glData.clear();
    glData.PathHeadIdx.clear();
    glData.LayerHeadIdx.clear();
    glData.reserve(nVertices);
    glData.PathHeadIdx.reserve(nLoops + 1);
    glData.LayerHeadIdx.reserve(nSurfaces + 1);
    for (const CSurface& surf : mesh.m_Surfaces)
        AppendSurfaceLoops(surf, glData);
    // This goes before the layer end, which therefore counts it: surfaces with 2 and 1 loops of 4
    // points give PathHeadIdx 0, 4, 8, 12 and LayerHeadIdx 0, 2, 4.
    glData.PathHeadIdx.push_back(int(glData.size()));
    glData.LayerHeadIdx.push_back(int(glData.PathHeadIdx.size()));
}

void AppendSurfaceLoops(const CSurface& surf, GLPathData& glData)
{
    if (surf.m_Loops.empty())
        return;
    glData.LayerHeadIdx.push_back(int(glData.PathHeadIdx.size()));
    const CMesh* mesh = surf.m_ParentMesh;
    for (const std::vector<uint32_t>& loop : surf.m_Loops)
    {
        // clang-format off
        HV_ASSERT(loop.size()>1);
        // clang-format on
        glData.PathHeadIdx.push_back(int(glData.size()));
        // The loop keeps its start index and becomes an empty strip.
        if (!mesh)
            continue;
        for (const uint32_t v : loop)
        {
            // Only the bad point is dropped; its neighbours become adjacent in the strip.
            if (v >= mesh->m_Vertexes.size())
                continue;
            const _Point3<double>& p = mesh->m_Vertexes[v];
            glData.push_back(PathVertex{float(p.x), float(p.y), float(p.z), kTravelColorClass});
        }
    }
}
