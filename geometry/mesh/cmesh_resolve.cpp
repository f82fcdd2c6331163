// Meshes, surfaces and shells derived from a CMesh: shell extraction for
// decomposing a model, the slope split of the slicing engine, smooth
// surfaces, merging and extrusion along z.

#include <algorithm>
#include <cmath>

#include "foundation/assertreport.h"
#include "geometry/base/geometryreport.h"
#include "geometry/cmesh.h"
#include "geometry/mesh/meshops.h"
#include "geometry/mesh/surfacegroups.h"

namespace
{
// The remaining list of shell extraction is consumed from its front.
// Rebuilding it after every call, as its contract reads, would make the
// decomposition of a soup of n loose facets take n^2 steps. So taken entries
// stay where they are and are skipped: a negative first entry -c records
// that the c entries from the front are all taken, and once they make up
// half the list it is compacted to its untaken entries, in order. Every
// entry is thus passed over a bounded number of times.
size_t SkipStart(const std::vector<int>& idxs)
{
    if (idxs.empty() || idxs[0] >= 0)
        return 0;
    return static_cast<size_t>(
        std::min<int64_t>(-static_cast<int64_t>(idxs[0]), static_cast<int64_t>(idxs.size())));
}

// An entry that names no facet of the source is treated as taken.
bool IsUntaken(int nEntry, const std::vector<int>& flag)
{
    return nEntry >= 0 && static_cast<size_t>(nEntry) < flag.size() && flag[nEntry] == 0;
}

}  // namespace

// --- Shell extraction -----------------------------------------------------------

int CMesh::ExtractIsolatedMesh(CMesh& isolatedMesh, std::vector<int>& idxs, std::vector<int>& flag,
                               int nVertexLimit)
{
    if (idxs.empty())
        return 0;
    const CMesh* mesh = this;
    HV_ASSERT_TEXT(flag.size() == mesh->m_Facets.size(), "flag.size() == mesh->Facets().size()");
    if (flag.size() != mesh->m_Facets.size())
        return 0;  // refused: the flags cannot be trusted for any facet
    HV_ASSERT(&isolatedMesh != this);
    if (&isolatedMesh == this)
        return 0;

    size_t nSeedPos = SkipStart(idxs);
    while (nSeedPos < idxs.size() && !IsUntaken(idxs[nSeedPos], flag))
        ++nSeedPos;
    if (nSeedPos == idxs.size())
    {
        idxs.clear();  // every entry was taken
        return 0;
    }
    const int i = idxs[nSeedPos];
    HV_ASSERT(!flag[i]);

    // Breadth-first waves. Past the limit, a wave ends at once; later waves
    // look at the first facet of the queue only and end at its first new
    // neighbour, so the shell grows on as one chain. A limit of 0 gives
    // 2 x (0 - 1) as an unsigned number: no limit.
    const auto nGrowLimit = static_cast<uint32_t>(2 * (static_cast<int64_t>(nVertexLimit) - 1));
    std::vector<uint32_t> shell{static_cast<uint32_t>(i)};
    std::vector<uint32_t> queue{static_cast<uint32_t>(i)};
    std::vector<uint32_t> next;
    flag[i] = 1;
    bool bLimitReached = false;
    for (;;)
    {
        next.clear();
        const bool bChainOnly = bLimitReached;
        bool bWaveEnded = false;
        for (size_t q = 0; q < queue.size() && !bWaveEnded; ++q)
        {
            if (bChainOnly && q > 0)
                break;
            const CFacet& f = m_Facets[queue[q]];
            for (int k = 0; k < 3 && !bWaveEnded; ++k)
            {
                const int32_t n = LinkedNeighbor(f, k, m_Facets.size());
                if (n < 0 || flag[n] != 0)
                    continue;
                next.push_back(static_cast<uint32_t>(n));
                shell.push_back(static_cast<uint32_t>(n));
                flag[n] = 1;
                if (bChainOnly)
                    bWaveEnded = true;
                else if (shell.size() > nGrowLimit)
                    bLimitReached = bWaveEnded = true;
            }
        }
        if (next.empty())
            break;
        queue.swap(next);
    }

    // The result stops once it holds nVertexLimit - 1 vertices; the facets
    // not added go back to the remaining ones. Facets dropped by welding stay
    // taken.
    isolatedMesh.Reserve(static_cast<uint32_t>(shell.size()));
    const auto nStopAt = static_cast<uint32_t>(static_cast<int64_t>(nVertexLimit) - 1);
    bool bStopped = false;
    for (uint32_t idx : shell)
    {
        HV_ASSERT(flag[idx]);
        if (bStopped)
        {
            flag[idx] = 0;
            continue;
        }
        AddFacetCopy(isolatedMesh, *this, m_Facets[idx]);
        if (nStopAt != 0 && isolatedMesh.m_Vertexes.size() >= nStopAt)
            bStopped = true;
    }
    // A shell keeps only the room it needs: a decomposition keeps many.
    isolatedMesh.m_Facets.shrink_to_fit();
    isolatedMesh.m_Vertexes.shrink_to_fit();

    // Entries before the seed were taken before this call and facets put
    // back were taken in it, so they all lie at or after the seed.
    size_t nSkip = nSeedPos;
    while (nSkip < idxs.size() && !IsUntaken(idxs[nSkip], flag))
        ++nSkip;
    if (2 * nSkip >= idxs.size())
    {
        std::vector<int> tempVec;
        tempVec.reserve(idxs.size() - nSkip);
        for (size_t k = nSkip; k < idxs.size(); ++k)
        {
            if (IsUntaken(idxs[k], flag))
                tempVec.push_back(idxs[k]);
        }
        HV_ASSERT_TEXT(idxs.size() >= (isolatedMesh.m_Facets.size() + tempVec.size()),
                       "idxs.size() >= (isolatedMesh.Facets().size() + tempVec.size())");
        idxs.swap(tempVec);
    }
    else if (nSkip > 0)
    {
        idxs[0] = -static_cast<int>(nSkip);
    }
    return 1;
}

// --- Slope split ------------------------------------------------------------------

int CMesh::SplitBySlope(double dAngle, std::list<CMesh>& meshes)
{
    double c = std::cos(dAngle);
    if (!(dAngle > 0))
        c = -c;
    // The marks are kept beside the facets rather than in their work stamps,
    // which other operations leave set (a stamp of 1 from an earlier walk
    // would otherwise pull facets of any slope into a group).
    enum : uint8_t
    {
        kNone,
        kCandidate,
        kGrouped
    };
    std::vector<uint8_t> marks(m_Facets.size(), kNone);
    std::vector<uint32_t> candidates;
    candidates.reserve(m_Facets.size() / 10);
    for (uint32_t f = 0; f < m_Facets.size(); ++f)
    {
        const double nz = GetFacetNormal(f).z;
        if (c >= 0 ? nz > c : nz < c)
        {
            candidates.push_back(f);
            marks[f] = kCandidate;
        }
    }
    std::vector<uint32_t> group;
    group.reserve(candidates.size() / 5);
    for (uint32_t nCandidate : candidates)
    {
        if (marks[nCandidate] != kCandidate)
            continue;
        group.assign(1, nCandidate);
        marks[nCandidate] = kGrouped;
        for (size_t k = 0; k < group.size(); ++k)
        {
            const CFacet& f = m_Facets[group[k]];
            for (int s = 0; s < 3; ++s)
            {
                const int32_t n = LinkedNeighbor(f, s, m_Facets.size());
                if (n >= 0 && marks[n] == kCandidate)
                {
                    marks[n] = kGrouped;
                    group.push_back(static_cast<uint32_t>(n));
                }
            }
        }
        CMesh& part = meshes.emplace_back();
        part.Reserve(static_cast<uint32_t>(std::min<size_t>(3 * group.size(), UINT32_MAX)));
        for (uint32_t nFacet : group)
            AddFacetCopy(part, *this, m_Facets[nFacet]);
    }
    for (uint32_t nCandidate : candidates)
        m_Facets[nCandidate].m_nTempFlag = 0;
    return 1;
}

// --- Surfaces -----------------------------------------------------------------

int CMesh::SplitSurfaces(double dAngle)
{
    constexpr double kWholeMeshAngle = 180.0;  // above it, one surface of all facets
    m_Surfaces.clear();
    if (dAngle <= kWholeMeshAngle)
    {
        GrowSmoothSurfaces(this, dAngle, m_Surfaces);
    }
    else
    {
        CSurface& surface = m_Surfaces.emplace_back();
        surface.m_FacetIdx.resize(m_Facets.size());
        for (uint32_t f = 0; f < m_Facets.size(); ++f)
            surface.m_FacetIdx[f] = f;
        surface.m_ParentMesh = this;
    }
    int nSurfaces = 0;
    for (CSurface& surface : m_Surfaces)
    {
        surface.m_nEntityID = ++nSurfaces;
        BuildSurfaceLoops(surface, surface.m_Loops);
    }
    return nSurfaces;
}

// --- Merge and extrusion --------------------------------------------------------

int CMesh::Merge(const std::vector<CMesh*>& meshes, bool bFinish)
{
    HV_ASSERT(m_Facets.empty() && "The mesh should empty to Merege other meshes");
    if (m_nEstFacets == 0)
    {
        uint64_t nSum = 0;
        for (const CMesh* mesh : meshes)
            nSum += mesh ? mesh->m_Facets.size() : 0;
        Reserve(static_cast<uint32_t>(std::min<uint64_t>(nSum, UINT32_MAX)));
    }
    HV_ASSERT(m_nEstFacets && m_VertexMap.size());
    for (const CMesh* mesh : meshes)
    {
        // This mesh is empty by contract; merging it into itself adds nothing.
        if (!mesh || mesh == this)
            continue;
        for (const CFacet& f : mesh->m_Facets)
            AddFacetCopy(*this, *mesh, f);
    }
    if (bFinish)
        FinishBuild();
    return 1;
}

void CMesh::ExtrudeZ(int nMode, double d)
{
    if (!m_bTopology)
        BuildTopology();
    const bool bFlatten = nMode != 0;
    auto moved = [&](const _Point3<double>& p)
    { return _Point3<double>(p.x, p.y, bFlatten ? d : p.z + d); };
    const size_t nFacets = m_Facets.size();
    for (size_t i = 0; i < nFacets; ++i)
    {
        // Copied: adding facets may move the facet list.
        const CFacet f = m_Facets[i];
        const _Point3<double> v[3] = {m_Vertexes[f.m_VertexIdx[0]], m_Vertexes[f.m_VertexIdx[1]],
                                      m_Vertexes[f.m_VertexIdx[2]]};
        AddTriangle(*this, moved(v[0]), moved(v[2]), moved(v[1]));
        for (int k = 0; k < 3; ++k)
        {
            if (f.m_NeighborIdx[k] != -1)
                continue;
            const _Point3<double>& b = v[k];
            const _Point3<double>& a = v[(k + 1) % 3];
            AddTriangle(*this, a, b, moved(b));
            AddTriangle(*this, moved(a), a, moved(b));
        }
    }
    m_bTopology = false;
}
