/*
 * Sorts a mesh's facets by slope and gathers the chosen ones into connected surfaces. The support
 * and level operations share one path: bind the mesh and clear its marks, compute slopes, mark the
 * facets a predicate accepts, then flood from each unclaimed candidate. The steps communicate
 * through the slope and flag fields of the mesh's own facets and through m_Candidates, so their
 * order matters and a run overwrites those fields. Smooth surfaces and boundary queries are handed
 * on to helpers instead.
 */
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
    for (CFacet& f : mesh->m_Facets)
    {
        f.m_fSlopeAngle = 0.0f;
        // Clears every flag bit, not just the one about to be used, so marks from an earlier
        // operation cannot join this one.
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
    std::vector<CFacet>& facets = m_Mesh->m_Facets;
    for (uint32_t i = 0; i < facets.size(); ++i)
    {
        // Rounding can put the unit normal's z a hair beyond 1, where acos
        // has no value.
        const double nz = std::clamp(m_Mesh->GetFacetNormal(i).z, -1.0, 1.0);
        // Gives the slope against the horizontal plane: 90 facing up, 0 for a vertical wall, -90
        // facing down. A normal with z = -0.5 has acos 120 degrees, hence slope -30.
        facets[i].m_fSlopeAngle = static_cast<float>((kHalfPi - std::acos(nz)) * kDegreesPerRadian);
    }
}

void Mesher::MarkFacets(FacetPredicate isMember, float a, float b, int32_t MarkFlag)
{
    // Candidates are collected in ascending facet order, so each surface is seeded by its lowest
    // unclaimed index. a and b go to the predicate unchanged, and their meaning depends on it.
    m_Candidates.clear();
    std::vector<CFacet>& facets = m_Mesh->m_Facets;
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
    const std::vector<CFacet>& facets = m_Mesh->m_Facets;
    for (uint32_t nCandidate : m_Candidates)
    {
        // Keeps a facet that an earlier flood has checked from seeding a second surface;
        // MarkFacets must have cleared the flag beforehand.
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
    FloodFacets(
        m_Mesh->m_Facets, MarkFlag, nSeed,
        [&](uint32_t idx0, uint32_t idx1) { return (this->*joins)(idx0, idx1, MarkFlag); }, list);
}

// --- Predicates ---------------------------------------------------------------

bool Mesher::IsSupportFacet(const CFacet& f, float angle, float step)
{
    // With angle -45 and step 5 the cut-off is -30. A facet at -38 passes with two neighbours
    // below -45, since -38 < -35, but fails with one, since the bound is then -40. Neighbour
    // slopes are read here, so all slopes must be computed before marking starts.
    const float maxAngle = angle + kSupportSteps * step;
    HV_ASSERT(angle <= MAX_SUPPORTANGLE);
    HV_ASSERT(maxAngle <= MAX_SUPPORTANGLE);
    const float e = f.m_fSlopeAngle;
    if (e <= angle)
        return true;
    // Written as a negation so that a NaN slope is rejected too.
    if (!(e < maxAngle))
        return false;
    // Just steeper than the limit: the facet joins when enough of its
    // neighbours lie clearly below it.
    const std::vector<CFacet>& facets = m_Mesh->m_Facets;
    int nBelow = 0;
    for (int k = 0; k < 3; ++k)
    {
        // A negative index means no usable neighbour, and that side then adds nothing to the
        // tolerance.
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
    HV_ASSERT_TEXT(m_Mesh->m_Facets[idx0].m_nTempFlag & MarkFlag,
                   "m_Mesh->Facets()[idx0].m_nTempFlag & MarkFlag");
    return (m_Mesh->m_Facets[idx1].m_nTempFlag & MarkFlag) != 0;
}

bool Mesher::IsLevelNeighbour(uint32_t idx0, uint32_t idx1, int32_t MarkFlag)
{
    HV_ASSERT_TEXT(m_Mesh->m_Facets[idx0].m_nTempFlag & MarkFlag,
                   "m_Mesh->Facets()[idx0].m_nTempFlag & MarkFlag");
    const std::vector<CFacet>& facets = m_Mesh->m_Facets;
    // Upward and downward facets never share a surface; vertical ones join
    // nothing.
    return (facets[idx1].m_nTempFlag & MarkFlag) &&
           facets[idx0].m_fSlopeAngle * facets[idx1].m_fSlopeAngle > 0;
}

// --- Surface operations -----------------------------------------------------------

void Mesher::GetSupportSurfaces(CMesh* mesh, float fAngle, float fStep, std::list<CSurface>& result)
{
    if (!BindAndReset(mesh, result))
        return;
    CalcFacetAngles();
    // Turns the caller's angle, counted from straight down, into a slope: 45 becomes -45 and 90
    // becomes 0.
    float a = fAngle - kRightAngle;
    float b;
    if (a > MAX_SUPPORTANGLE)
    {
        a = MAX_SUPPORTANGLE;
        // With the limit already at its maximum there is no room for a positive tolerance.
        b = std::min(0.0f, fStep);
    }
    else
    {
        // Caps the step so that three of them stay within MAX_SUPPORTANGLE: a limit 6 degrees
        // under it allows a step of 2 at most.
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
    // Both arguments are deviations from horizontal: 10 and 10 select slopes of at least 80 or at
    // most -80.
    MarkFacets(&Mesher::IsLevelFacet, kRightAngle - fTop, fBottom - kRightAngle, FLAG_LEVEL);
    GrowSurfaces(&Mesher::IsLevelNeighbour, FLAG_LEVEL);
    GetResult(result);
}

void Mesher::GetSmoothSurfaces(CMesh* mesh, double dAngle, std::list<CSurface>& result)
{
    // Bound as the other surface operations bind, for the operations that
    // follow on this Mesher.
    if (mesh && !mesh->m_Facets.empty())
        m_Mesh = mesh;
    // Receives the mesh even when it is null or empty, in which case m_Mesh keeps its previous
    // binding.
    GrowSmoothSurfaces(mesh, dAngle, result);
}

void Mesher::GetBoundaryEdges(CSurface& surf, std::vector<uint32_t>& edges)
{
    GetSurfaceBoundaryEdges(surf, edges);
}

void Mesher::BuildBoundaryLoops(CSurface& surf, std::list<std::vector<uint32_t>>& loops)
{
    BuildSurfaceLoops(surf, loops);
}
