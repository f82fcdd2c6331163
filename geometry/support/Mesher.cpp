#include "geometry/Mesher.h"

#include <algorithm>
#include <cmath>

#include "geometry/mesh/meshops.h"

namespace
{
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegreesPerRadian = 57.29577951308232;
// Support surfaces need their neighbour tolerance in up to three steps.
constexpr float kSupportSteps = 3.0f;
constexpr float kRightAngle = 90.0f;
}  // namespace

// --- Steps ------------------------------------------------------------------------

bool Mesher::BindAndReset(CMesh* mesh, const std::list<CSurface>& result)
{
    HV_ASSERT(mesh && result.empty());
    if (!mesh)
        return false;
    SetMesh(mesh);
    for (CFacet& f : mesh->Facets())
    {
        f.m_fSlopeAngle = 0.0f;
        f.m_nTempFlag = 0;
    }
    m_Result.clear();
    return true;
}

void Mesher::CalcFacetAngles()
{
    HV_ASSERT(m_Mesh);
    if (!m_Mesh)
        return;
    std::vector<CFacet>& facets = m_Mesh->Facets();
    for (uint32_t i = 0; i < facets.size(); ++i)
    {
        // Rounding can put the unit normal's z a hair beyond 1, where acos
        // has no value.
        const double nz = std::clamp(m_Mesh->GetFacetNormal(i).z, -1.0, 1.0);
        facets[i].m_fSlopeAngle = static_cast<float>((kHalfPi - std::acos(nz)) * kDegreesPerRadian);
    }
}

void Mesher::CalcFacetNormals()
{
    HV_ASSERT(m_Mesh);
    if (!m_Mesh)
        return;
    m_FacetNormals.resize(m_Mesh->Facets().size());
    for (uint32_t i = 0; i < m_FacetNormals.size(); ++i)
        m_FacetNormals[i] = m_Mesh->GetFacetNormal(i);
}

void Mesher::MarkFacets(FacetPredicate isMember, float a, float b, int32_t MarkFlag)
{
    m_Candidates.clear();
    std::vector<CFacet>& facets = m_Mesh->Facets();
    for (uint32_t i = 0; i < facets.size(); ++i)
    {
        CFacet& f = facets[i];
        const bool bMember = (this->*isMember)(f, a, b);
        f.m_nTempFlag &= ~FLAG_CHECKED;
        if (bMember)
        {
            f.m_nTempFlag |= MarkFlag;
            m_Candidates.push_back(i);
        }
        else
        {
            f.m_nTempFlag &= ~MarkFlag;
        }
    }
}

void Mesher::GrowSurfaces(NeighborPredicate joins, int32_t MarkFlag)
{
    const std::vector<CFacet>& facets = m_Mesh->Facets();
    for (uint32_t nCandidate : m_Candidates)
    {
        if (facets[nCandidate].m_nTempFlag & FLAG_CHECKED)
            continue;
        CSurface& surface = m_Result.emplace_back();
        surface.m_ParentMesh = m_Mesh;
        FloodSurface(joins, MarkFlag, nCandidate, surface.m_FacetIdx);
    }
}

void Mesher::FloodSurface(NeighborPredicate joins, int32_t MarkFlag, uint32_t nSeed,
                          std::vector<uint32_t>& list)
{
    std::vector<CFacet>& facets = m_Mesh->Facets();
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
                !(this->*joins)(nFacet, static_cast<uint32_t>(n), MarkFlag))
                continue;
            list.push_back(static_cast<uint32_t>(n));
            facets[n].m_nTempFlag |= FLAG_CHECKED;
        }
    }
}

// --- Predicates ---------------------------------------------------------------

bool Mesher::IsSupportFacet(const CFacet& f, float angle, float step)
{
    const float maxAngle = angle + kSupportSteps * step;
    HV_ASSERT(angle <= MAX_SUPPORTANGLE);
    HV_ASSERT(maxAngle <= MAX_SUPPORTANGLE);
    const float e = f.m_fSlopeAngle;
    if (e <= angle)
        return true;
    if (!(e < maxAngle))
        return false;
    // Just steeper than the limit: the facet joins when enough of its
    // neighbours lie clearly below it.
    const std::vector<CFacet>& facets = m_Mesh->Facets();
    int nBelow = 0;
    for (int k = 0; k < 3; ++k)
    {
        const int32_t n = LinkedNeighbor(f, k, facets.size());
        if (n >= 0 && facets[n].m_fSlopeAngle < angle)
            ++nBelow;
    }
    return e < angle + static_cast<float>(nBelow) * step;
}

bool Mesher::IsLevelFacet(const CFacet& f, float fUpLimit, float fDownLimit)
{
    return f.m_fSlopeAngle >= fUpLimit || f.m_fSlopeAngle <= fDownLimit;
}

bool Mesher::IsSupportNeighbour(uint32_t idx0, uint32_t idx1, int32_t MarkFlag)
{
    HV_ASSERT(m_Mesh->Facets()[idx0].m_nTempFlag & MarkFlag);
    return (m_Mesh->Facets()[idx1].m_nTempFlag & MarkFlag) != 0;
}

bool Mesher::IsLevelNeighbour(uint32_t idx0, uint32_t idx1, int32_t MarkFlag)
{
    HV_ASSERT(m_Mesh->Facets()[idx0].m_nTempFlag & MarkFlag);
    const std::vector<CFacet>& facets = m_Mesh->Facets();
    // Upward and downward facets never share a surface; vertical ones join
    // nothing.
    return (facets[idx1].m_nTempFlag & MarkFlag) &&
           facets[idx0].m_fSlopeAngle * facets[idx1].m_fSlopeAngle > 0;
}

bool Mesher::IsSmoothNeighbour(uint32_t idx0, uint32_t idx1, int32_t /*MarkFlag*/)
{
    const std::vector<CFacet>& facets = m_Mesh->Facets();
    if (CFacet::NotOrientedNeighbor(facets[idx0], facets[idx1]))
        return false;
    return m_FacetNormals[idx0].Dot(m_FacetNormals[idx1]) >= m_dCosThreshold;
}

// --- Surface operations -----------------------------------------------------------

void Mesher::GetSupportSurfaces(CMesh* mesh, float fAngle, float fStep, std::list<CSurface>& result)
{
    if (!BindAndReset(mesh, result))
        return;
    CalcFacetAngles();
    float a = fAngle - kRightAngle;
    float b;
    if (a > MAX_SUPPORTANGLE)
    {
        a = MAX_SUPPORTANGLE;
        b = std::min(0.0f, fStep);
    }
    else
    {
        b = std::min((MAX_SUPPORTANGLE - a) / kSupportSteps, fStep);
    }
    // Without a number for the limit or the tolerance no facet can be
    // judged (every test would fail its report).
    HV_ASSERT(!std::isnan(a + kSupportSteps * b));
    if (std::isnan(a + kSupportSteps * b))
        return;
    MarkFacets(&Mesher::IsSupportFacet, a, b, FLAG_NEEDSUPPORT);
    GrowSurfaces(&Mesher::IsSupportNeighbour, FLAG_NEEDSUPPORT);
    GetResult(result);
}

void Mesher::GetLevelSurfaces(CMesh* mesh, float fTop, float fBottom, std::list<CSurface>& result)
{
    if (!BindAndReset(mesh, result))
        return;
    CalcFacetAngles();
    MarkFacets(&Mesher::IsLevelFacet, kRightAngle - fTop, fBottom - kRightAngle, FLAG_LEVEL);
    GrowSurfaces(&Mesher::IsLevelNeighbour, FLAG_LEVEL);
    GetResult(result);
}

void Mesher::GetSmoothSurfaces(CMesh* mesh, double dAngle, std::list<CSurface>& result)
{
    HV_ASSERT(mesh && result.empty());
    if (!mesh)
        return;
    HV_ASSERT(!mesh->Facets().empty());
    if (mesh->Facets().empty())
        return;
    SetMesh(mesh);
    m_Result.clear();
    CalcFacetNormals();
    m_dCosThreshold = std::cos(dAngle * M_PI / 180.0);
    std::vector<CFacet>& facets = mesh->Facets();
    m_Candidates.resize(facets.size());
    for (uint32_t i = 0; i < facets.size(); ++i)
    {
        m_Candidates[i] = i;
        facets[i].m_fSlopeAngle = 0.0f;
        facets[i].m_nTempFlag = FLAG_SMOOTH;
    }
    GrowSurfaces(&Mesher::IsSmoothNeighbour, FLAG_SMOOTH);
    GetResult(result);
}

void Mesher::GetBoundaryEdges(CSurface& surf, std::vector<uint32_t>& edges)
{
    // clang-format off
    HV_ASSERT(surf.m_nEntityID>0);
    // clang-format on
    edges.clear();
    CMesh* mesh = surf.m_ParentMesh;
    HV_ASSERT(surf.m_ParentMesh);
    if (!mesh)
        return;
    std::vector<CFacet>& facets = mesh->Facets();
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

void Mesher::BuildBoundaryLoops(CSurface& surf, std::list<std::vector<uint32_t>>& loops)
{
    std::vector<uint32_t> edges;
    GetBoundaryEdges(surf, edges);
    if (!edges.empty())
        CMesh::BuildEdgeLoops(edges, loops);
}
