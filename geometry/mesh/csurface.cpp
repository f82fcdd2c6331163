/*
 * Measures a surface by following its facet indices into the parent mesh, so results reflect the
 * parent's current facets and vertices; without a parent they are an empty box and 0.
 */
#include "geometry/mesh/csurface.h"

#include "foundation/assertreport.h"
#include "geometry/cmesh.h"

_BoundBox3<_Point3<double>> CSurface::GetBoundBox() const
{
    _BoundBox3<_Point3<double>> box;
    HV_ASSERT(m_ParentMesh);
    if (!m_ParentMesh)
        return box;
    const std::vector<CFacet>& facets = m_ParentMesh->m_Facets;
    for (uint32_t nFacet : m_FacetIdx)
    {
        // Indices past the parent's facet list are skipped, not reported.
        if (nFacet >= facets.size())
            continue;
        for (uint32_t v : facets[nFacet].m_VertexIdx)
            box.AddPoint(m_ParentMesh->m_Vertexes[v]);
    }
    return box;
}

double CSurface::GetProjectedArea() const
{
    HV_ASSERT(m_ParentMesh);
    if (!m_ParentMesh)
        return 0.0;
    double dSum = 0.0;
    // A facet listed twice counts twice.
    for (uint32_t nFacet : m_FacetIdx)
    {
        if (nFacet < m_ParentMesh->m_Facets.size())
            dSum += m_ParentMesh->FacetProjectedArea(nFacet);
    }
    return dSum;
}
