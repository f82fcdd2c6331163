/*
 * Measures a vertex path from its parent mesh's coordinates.
 */
#include "geometry/mesh/cedgeloop.h"

#include "foundation/assertreport.h"
#include "geometry/cmesh.h"

double CEdgeLoop::GetLength() const
{
    // clang-format off
    HV_ASSERT(size()>1);
    // clang-format on
    HV_ASSERT(m_ParentMesh);
    if (size() < 2 || !m_ParentMesh)
        return 0.0;
    const std::vector<_Point3<double>>& vertexes = m_ParentMesh->m_Vertexes;
    double dLength = 0.0;
    // The closing edge of a loop counts only when its first vertex is repeated at the end.
    for (size_t i = 1; i < size(); ++i)
        dLength += (vertexes[(*this)[i]] - vertexes[(*this)[i - 1]]).Length();
    return dLength;
}
