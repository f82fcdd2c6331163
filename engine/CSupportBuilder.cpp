#include "engine/CSupportBuilder.h"

#include <climits>

CSupport::CSupport(CMesh* pHolder)
{
    m_Surface.m_ParentMesh = pHolder;
    m_SuspendPath.m_ParentMesh = pHolder;
}

_BoundBox3<_Point3<double>> CSupport::GetBox()
{
    const _BoundBox3<_Point3<double>> box = m_TopSurf.CalcBoundBox();
    // clang-format off
    HV_ASSERT(box.min.x<INT_MAX);
    // clang-format on
    return box;
}

void CSupport::AddPathStation(const _Point3<double>& offset, double dScaleX, double dScaleY,
                              bool bClearFirst)
{
    if (bClearFirst)
        m_VerticalPath.clear();
    PathStation station;
    station.dScaleY = dScaleY;
    station.dScaleX = dScaleX;
    station.ptOffset = offset;
    m_VerticalPath.push_back(station);
}

std::vector<CSupport*> CSupportBuilder::GetSupports(bool bOnlyEnabled)
{
    std::vector<CSupport*> supports;
    supports.reserve(m_Supports.size());
    for (CSupport& support : m_Supports)
    {
        if (!bOnlyEnabled || support.IsEnabled())
            supports.push_back(&support);
    }
    return supports;
}

std::vector<int> CSupportBuilder::GetSupportEntityIDs() const
{
    std::vector<int> ids;
    ids.reserve(3 * m_Supports.size());
    for (const CSupport& support : m_Supports)
    {
        ids.push_back(support.m_TopSurf.m_nEntityID);
        ids.push_back(support.m_TopMesh.m_nEntityID);
        ids.push_back(support.m_BodyMesh.m_nEntityID);
    }
    return ids;
}

std::vector<int> CSupportBuilder::GetSupportIndices(int nState) const
{
    std::vector<int> indices;
    for (size_t i = 0; i < m_Supports.size(); ++i)
    {
        const bool bEnabled = m_Supports[i].IsEnabled();
        if (nState == 0 || (nState == -1 ? !bEnabled : bEnabled))
            indices.push_back(static_cast<int>(i));
    }
    return indices;
}

namespace
{
std::vector<CMesh*> CollectMeshes(std::vector<CSupport>& supports, CMesh CSupport::*member)
{
    std::vector<CMesh*> meshes;
    meshes.reserve(supports.size());
    for (CSupport& support : supports)
        meshes.push_back(&(support.*member));
    return meshes;
}
}  // namespace

std::vector<CMesh*> CSupportBuilder::GetTopSurfMeshes()
{
    return CollectMeshes(m_Supports, &CSupport::m_TopSurf);
}

std::vector<CMesh*> CSupportBuilder::GetTopMeshes()
{
    return CollectMeshes(m_Supports, &CSupport::m_TopMesh);
}

std::vector<CMesh*> CSupportBuilder::GetBodyMeshes()
{
    return CollectMeshes(m_Supports, &CSupport::m_BodyMesh);
}

void CSupportBuilder::Rebind(CMesh* pHolder)
{
    m_Mesh = pHolder;
    if (pHolder)
        m_Mesher.SetMesh(pHolder);
    else
        m_Mesher = Mesher();
    for (CSupport& support : m_Supports)
    {
        support.m_Surface.m_ParentMesh = pHolder;
        support.m_SuspendPath.m_ParentMesh = pHolder;
    }
}
