#include "geometry/cmesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "foundation/assertreport.h"

// The cell of a point on the weld grid.
struct WeldCell
{
    int64_t x, y, z;
    bool operator==(const WeldCell& o) const { return x == o.x && y == o.y && z == o.z; }
};

// The cells of a facet's three points and their hashes.
struct FacetWeld
{
    WeldCell cells[3];
    uint64_t hashes[3];
};

namespace
{
// Points are welded on a grid of 0.001 mm cells.
constexpr double kWeldCellsPerMm = 1000.0;
// Cell offsets in grid steps. They fix where the cell boundaries lie, and
// keep them where the mesh's weld key has always put them, so points in the
// build volume weld exactly as in every mesh the system made before.
constexpr double kWeldOffsetX = 23417.0;
constexpr double kWeldOffsetY = 40543.0;
constexpr double kWeldOffsetZ = 5857.0;
// Beyond this many cells from the origin (and for NaN) the cell is clamped:
// no mesh lies there, and the conversion to an integer stays defined.
constexpr double kWeldCellLimit = 4.0e18;

// Reserve prepares for at least this many facets.
constexpr uint32_t kMinReserve = 10;
// Expected vertices per facet of a closed mesh, with headroom, plus a base for
// small meshes: the vertex array is reserved once.
constexpr double kVertexesPerFacet = 0.55;
constexpr double kVertexReserveBase = 2000.0;

// Heights of z keys are in 0.001 mm steps.
constexpr double kZKeyStepsPerMm = 1000.0;
// The sweep list is ordered by rounded heights, so an entry can start up to
// one step below an earlier one: the band walk stops only beyond this slack.
constexpr double kBandSlack = 0.001;

int64_t WeldCellCoord(double c, double dOffset)
{
    const double t = c * kWeldCellsPerMm + dOffset;
    if (!(t > -kWeldCellLimit))
        return INT64_MIN;
    if (!(t < kWeldCellLimit))
        return INT64_MAX;
    int64_t i = static_cast<int64_t>(t);  // toward zero, then down to the floor
    if (static_cast<double>(i) > t)
        --i;
    return i;
}

WeldCell MakeWeldCell(double x, double y, double z)
{
    return {WeldCellCoord(x, kWeldOffsetX), WeldCellCoord(y, kWeldOffsetY),
            WeldCellCoord(z, kWeldOffsetZ)};
}

WeldCell MakeWeldCell(const _Point3<double>& p)
{
    return MakeWeldCell(p.x, p.y, p.z);
}

// Mixes the cell triple so that neighbouring cells spread over the table.
uint64_t WeldCellHash(const WeldCell& c)
{
    uint64_t h = static_cast<uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<uint64_t>(c.z) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

bool IsPrime(uint64_t n)
{
    for (uint64_t d = 3; d * d <= n; d += 2)
    {
        if (n % d == 0)
            return false;
    }
    return true;
}

// The bucket count of a chained weld hash with nVertexesPerBucket vertices
// per bucket for about m facets: a prime, so that keys spread evenly.
uint64_t WeldBucketCount(uint64_t m, double nVertexesPerBucket)
{
    uint64_t b = static_cast<uint64_t>(static_cast<double>(m / 2) / nVertexesPerBucket);
    if (b <= 2)
        return b + 1;
    if (b % 2 == 0)
        ++b;
    while (!IsPrime(b))
        b += 2;
    return b;
}

// Sorts z keys made in facet order. Their lower halves (the facet indices)
// already ascend, so a stable sort on the upper halves (the heights) alone
// orders them fully: an LSD radix sort over the heights' range.
void SortZKeys(std::vector<int64_t>& keys)
{
    constexpr unsigned kDigitBits = 11;
    constexpr size_t kDigits = size_t(1) << kDigitBits;
    constexpr size_t kSmall = 256;  // below this a comparison sort is faster
    const size_t n = keys.size();
    if (n < kSmall)
    {
        std::sort(keys.begin(), keys.end());
        return;
    }
    auto height = [](int64_t k) { return static_cast<int64_t>(k >> 32); };
    int64_t hMin = height(keys[0]);
    int64_t hMax = hMin;
    for (int64_t k : keys)
    {
        hMin = std::min(hMin, height(k));
        hMax = std::max(hMax, height(k));
    }
    const uint64_t nRange = static_cast<uint64_t>(hMax - hMin);
    std::vector<int64_t> other(n);
    std::vector<int64_t>* pFrom = &keys;
    std::vector<int64_t>* pTo = &other;
    for (unsigned nShift = 0; nShift < 64 && (nRange >> nShift) != 0; nShift += kDigitBits)
    {
        std::vector<size_t> count(kDigits + 1, 0);
        auto digit = [&](int64_t k)
        { return (static_cast<uint64_t>(height(k) - hMin) >> nShift) & (kDigits - 1); };
        for (int64_t k : *pFrom)
            ++count[digit(k) + 1];
        for (size_t d = 1; d <= kDigits; ++d)
            count[d] += count[d - 1];
        for (int64_t k : *pFrom)
            (*pTo)[count[digit(k)]++] = k;
        std::swap(pFrom, pTo);
    }
    if (pFrom != &keys)
        keys.swap(other);
}

double Cross2(const _Point3<double>& a, const _Point3<double>& b, const _Point3<double>& c)
{
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

void RotateFacet(CFacet& f, int nFirst)
{
    std::rotate(f.m_VertexIdx, f.m_VertexIdx + nFirst, f.m_VertexIdx + 3);
    std::rotate(f.m_NeighborIdx, f.m_NeighborIdx + nFirst, f.m_NeighborIdx + 3);
}

void ReverseFacet(CFacet& f)
{
    std::swap(f.m_VertexIdx[1], f.m_VertexIdx[2]);
    std::swap(f.m_NeighborIdx[0], f.m_NeighborIdx[2]);
}
}  // namespace

int64_t MakeZKey(double dLowestZ, uint32_t nFacet)
{
    const double r = std::round(dLowestZ * kZKeyStepsPerMm);  // half away from zero
    int64_t nHeight = INT32_MAX;
    if (r < static_cast<double>(INT32_MAX))
        nHeight = r > static_cast<double>(INT32_MIN) ? static_cast<int64_t>(r) : INT32_MIN;
    return nHeight * (int64_t(1) << 32) + static_cast<int64_t>(nFacet);
}

// --- Copy and move -----------------------------------------------------------

CMesh::CMesh(const CMesh& other)
{
    AssignFrom(other);
}

CMesh::CMesh(CMesh&& other) noexcept
{
    AssignFrom(std::move(other));
}

CMesh& CMesh::operator=(const CMesh& other)
{
    if (this != &other)
        AssignFrom(other);
    return *this;
}

CMesh& CMesh::operator=(CMesh&& other) noexcept
{
    if (this != &other)
        AssignFrom(std::move(other));
    return *this;
}

template <typename Other>
void CMesh::AssignFrom(Other&& other)
{
    // Each member is taken once, so forwarding the source for every member
    // moves (or copies) each of them exactly once.
    m_nEntityID = other.m_nEntityID;
    m_Facets = std::forward<Other>(other).m_Facets;
    m_Vertexes = std::forward<Other>(other).m_Vertexes;
    m_SweepList = std::forward<Other>(other).m_SweepList;
    m_Surfaces = std::forward<Other>(other).m_Surfaces;
    m_Box = other.m_Box;
    m_VertexMap = std::forward<Other>(other).m_VertexMap;
    m_UntransformedVertexes = std::forward<Other>(other).m_UntransformedVertexes;
    m_nStatus.store(other.m_nStatus.load());
    m_bTopology = other.m_bTopology;
    m_nEstFacets = other.m_nEstFacets;
    m_nVertexCount = other.m_nVertexCount;
    m_nAddedFacets = other.m_nAddedFacets;
    m_nBucketCount = other.m_nBucketCount;
    m_dLoadFactor = other.m_dLoadFactor;
    m_ZIndex = std::forward<Other>(other).m_ZIndex;
    m_dUnitScale = other.m_dUnitScale;
    m_dProjArea = other.m_dProjArea;
    m_dArea = other.m_dArea;
    m_dVolume = other.m_dVolume;
    m_nWrittenVertexes = other.m_nWrittenVertexes;
    m_dPrevHeight = other.m_dPrevHeight;
    RelinkSurfaces();
}

void CMesh::RelinkSurfaces()
{
    for (CSurface& surface : m_Surfaces)
        surface.m_ParentMesh = this;
}

// --- Building ----------------------------------------------------------------

void CMesh::Reserve(uint32_t n)
{
    const uint32_t m = std::max(n, kMinReserve);
    if (m_Facets.capacity() < m)
        m_Facets.reserve(m);
    m_Vertexes.reserve(static_cast<size_t>(m * kVertexesPerFacet + kVertexReserveBase));

    constexpr double kDefaultLoadFactor = 4.0;
    const double dLoad = m_dLoadFactor > 0 ? m_dLoadFactor : kDefaultLoadFactor;
    m_nBucketCount = WeldBucketCount(m, dLoad);
    const auto nPlanned = static_cast<uint64_t>(static_cast<double>(m_nBucketCount) * dLoad);
    m_VertexMap.Prepare(std::max<uint64_t>(nPlanned, m_Vertexes.size()));
    // Vertices the mesh already has go into the new hash, so that the points
    // of new facets weld to them.
    for (uint32_t i = 0; i < m_Vertexes.size(); ++i)
        m_VertexMap.Add(WeldCellHash(MakeWeldCell(m_Vertexes[i])), i);

    m_nEstFacets = m;
    m_nAddedFacets = 0;
    m_nVertexCount = static_cast<int32_t>(m_Vertexes.size());
}

void CMesh::RebuildVertexMap()
{
    const uint32_t nEst = m_nEstFacets;
    const uint64_t nAdded = m_nAddedFacets;
    Reserve(static_cast<uint32_t>(
        std::min<uint64_t>(std::max<uint64_t>(nEst, m_Facets.size()), UINT32_MAX)));
    m_nEstFacets = nEst;
    m_nAddedFacets = nAdded;
}

uint32_t CMesh::WeldPoint(const double p[3], const WeldCell& cell, uint64_t nHash)
{
    const auto nNew = static_cast<uint32_t>(m_Vertexes.size());
    const uint32_t nVertex = m_VertexMap.FindOrAdd(
        nHash, nNew, [&](uint32_t nOld) { return MakeWeldCell(m_Vertexes[nOld]) == cell; });
    if (nVertex == nNew)
    {
        m_Vertexes.emplace_back(p[0], p[1], p[2]);
        m_Box.AddPoint(m_Vertexes.back());
        ++m_nVertexCount;
    }
    return nVertex;
}

bool CMesh::PrepareToAdd()
{
    // clang-format off
    HV_ASSERT(m_nEstFacets>0);
    // clang-format on
    if (m_nEstFacets == 0)
        return false;  // not prepared: refused rather than welded blindly
    // A finished mesh has released its hash (Merge and ExtrudeZ add to
    // finished meshes): rebuild it from the vertices first.
    if (!m_VertexMap.IsLive())
        RebuildVertexMap();
    return true;
}

void CMesh::StartWeld(const double p[9], FacetWeld& weld) const
{
    for (int k = 0; k < 3; ++k)
    {
        weld.cells[k] = MakeWeldCell(p[3 * k], p[3 * k + 1], p[3 * k + 2]);
        weld.hashes[k] = WeldCellHash(weld.cells[k]);
        m_VertexMap.Prefetch(weld.hashes[k]);
    }
}

bool CMesh::AddWeldedFacet(const double p[9], const FacetWeld& weld)
{
    CFacet facet;
    for (int k = 0; k < 3; ++k)
        facet.m_VertexIdx[k] = WeldPoint(p + 3 * k, weld.cells[k], weld.hashes[k]);
    const uint32_t* v = facet.m_VertexIdx;
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
        return false;
    m_Facets.push_back(facet);
    ++m_nAddedFacets;
    m_bTopology = false;
    return true;
}

bool CMesh::AddFacet(const double p[9])
{
    if (!PrepareToAdd())
        return false;
    FacetWeld weld;
    StartWeld(p, weld);
    return AddWeldedFacet(p, weld);
}

bool CMesh::AddFacets(const double* p, size_t nFacets, const std::atomic<int>* pStop,
                      bool bStatusStops)
{
    if (nFacets == 0 || !PrepareToAdd())
        return true;
    // The weld lookups miss the cache for most points: start them this many
    // facets ahead, so that the loads overlap.
    constexpr size_t kAhead = 8;
    FacetWeld ahead[kAhead];
    for (size_t i = 0; i < std::min(kAhead, nFacets); ++i)
        StartWeld(p + 9 * i, ahead[i]);
    for (size_t i = 0; i < nFacets; ++i)
    {
        const FacetWeld weld = ahead[i % kAhead];
        if (i + kAhead < nFacets)
            StartWeld(p + 9 * (i + kAhead), ahead[i % kAhead]);
        AddWeldedFacet(p + 9 * i, weld);
        if ((bStatusStops || pStop) && IsLoadStopped(pStop, bStatusStops))
            return false;
    }
    return true;
}

bool CMesh::AddSurfaceFacet(const double p[9], int nSurfaceID)
{
    if (m_Surfaces.empty() || m_Surfaces.back().m_nEntityID != nSurfaceID)
    {
        CSurface surface;
        surface.m_nEntityID = nSurfaceID;
        surface.m_ParentMesh = this;
        m_Surfaces.push_back(std::move(surface));
    }
    const bool bAdded = AddFacet(p);
    if (bAdded)
        m_Surfaces.back().m_FacetIdx.push_back(static_cast<uint32_t>(m_Facets.size() - 1));
    return bAdded;
}

void CMesh::FinishBuild()
{
    CheckVertexCount();
    SortFacetsByZ();
    BuildTopology();
    FreeVertexMap();
}

void CMesh::CheckVertexCount()
{
    const auto nVertexes = static_cast<int64_t>(m_VertexMap.Count());
    // clang-format off
    HV_ASSERT(m_nVertexCount == nVertexes || nVertexes==0);
    // clang-format on
}

void CMesh::SortFacetsByZ()
{
    m_ZIndex.resize(m_Facets.size());
    for (size_t i = 0; i < m_Facets.size(); ++i)
    {
        CFacet& f = m_Facets[i];
        f.m_nTempFlag = -1;
        const double z0 = m_Vertexes[f.m_VertexIdx[0]].z;
        const double z1 = m_Vertexes[f.m_VertexIdx[1]].z;
        const double z2 = m_Vertexes[f.m_VertexIdx[2]].z;
        if (z1 < z0 && z1 <= z2)
            RotateFacet(f, 1);
        else if (z2 < z0 && z2 < z1)
            RotateFacet(f, 2);
        // clang-format off
        HV_ASSERT((m_Vertexes[f.m_VertexIdx[0]].z <= m_Vertexes[f.m_VertexIdx[1]].z) && ( m_Vertexes[f.m_VertexIdx[0]].z <= m_Vertexes[f.m_VertexIdx[2]].z));
        // clang-format on
        m_ZIndex[i] = MakeZKey(m_Vertexes[f.m_VertexIdx[0]].z, static_cast<uint32_t>(i));
    }
    SortZKeys(m_ZIndex);
}

void CMesh::BuildTopology()
{
    // Links each edge slot (facet F, corner k: the edge from v[k] to v[k+1])
    // to a facet sharing that edge, in either direction. Each edge's facets
    // are taken in facet order; a facet whose slot is still open links to
    // the next facet of the edge, and that facet's slot is set to it in turn
    // (overwriting what it held). On an edge of two facets they link each
    // other; on an edge of more, the facets pair up in order. Grouping the
    // slots by edge through a stable counting sort by the lower vertex keeps
    // the whole build linear, also for a vertex shared by many facets.
    HV_ASSERT(!m_bTopology);
    const size_t nVertexes = m_Vertexes.size();
    auto usable = [&](const CFacet& f)
    {
        const uint32_t* v = f.m_VertexIdx;
        return v[0] < nVertexes && v[1] < nVertexes && v[2] < nVertexes && v[0] != v[1] &&
               v[1] != v[2] && v[0] != v[2];
    };
    auto lower = [](const CFacet& f, int k)
    { return std::min(f.m_VertexIdx[k], f.m_VertexIdx[(k + 1) % 3]); };

    // end[v]: one past the last slot of lower vertex v; filled backward, so
    // that each vertex's slots keep facet order and end[] turns into start[].
    std::vector<uint32_t> first(nVertexes + 1, 0);
    for (const CFacet& f : m_Facets)
    {
        if (!usable(f))
            continue;
        for (int k = 0; k < 3; ++k)
            ++first[lower(f, k) + 1];
    }
    for (size_t v = 0; v < nVertexes; ++v)
        first[v + 1] += first[v];
    struct SlotOfEdge
    {
        uint32_t nSlot;   // 3 x facet + corner
        uint32_t nUpper;  // the edge's other, higher vertex
    };
    std::vector<SlotOfEdge> slots(first[nVertexes]);
    {
        std::vector<uint32_t> end(first.begin() + 1, first.end());
        for (size_t i = m_Facets.size(); i-- > 0;)
        {
            const CFacet& f = m_Facets[i];
            if (!usable(f))
                continue;
            for (int k = 2; k >= 0; --k)
            {
                const uint32_t a = f.m_VertexIdx[k];
                const uint32_t b = f.m_VertexIdx[(k + 1) % 3];
                slots[--end[std::min(a, b)]] = {static_cast<uint32_t>(3 * i + k), std::max(a, b)};
            }
        }
    }

    // For the slots of one lower vertex: the last slot seen per upper
    // vertex, valid where nSeenBy holds the lower vertex.
    struct LastOnEdge
    {
        uint32_t nSeenBy = UINT32_MAX;
        uint32_t nSlot = 0;
    };
    std::vector<LastOnEdge> last(nVertexes);
    for (uint32_t v = 0; v < nVertexes; ++v)
    {
        for (uint32_t i = first[v]; i < first[v + 1]; ++i)
        {
            const SlotOfEdge& slot = slots[i];
            LastOnEdge& seen = last[slot.nUpper];
            if (seen.nSeenBy == v)
            {
                int32_t& prevLink = m_Facets[seen.nSlot / 3].m_NeighborIdx[seen.nSlot % 3];
                if (prevLink == -1)
                {
                    prevLink = static_cast<int32_t>(slot.nSlot / 3);
                    m_Facets[slot.nSlot / 3].m_NeighborIdx[slot.nSlot % 3] =
                        static_cast<int32_t>(seen.nSlot / 3);
                }
            }
            seen = {v, slot.nSlot};
        }
    }
    m_bTopology = true;
}

void CMesh::FreeVertexMap()
{
    m_VertexMap.Release();
}

// --- Sweeps ------------------------------------------------------------------

void CMesh::BuildSweepList()
{
    SortFacetsByZ();
    m_SweepList.assign(m_ZIndex.begin(), m_ZIndex.end());
    std::vector<int64_t>().swap(m_ZIndex);
}

double CMesh::GetBandMaxNormalZ(std::vector<double>& cache, double h0, double h1)
{
    if (cache.empty())
    {
        cache.resize(m_Facets.size());
        for (uint32_t i = 0; i < m_Facets.size(); ++i)
            cache[i] = std::fabs(GetFacetNormal(i).z);
        BuildSweepList();
        m_dPrevHeight = kNoPrevHeight;
    }
    // The report keeps the text by which the band query's order check is
    // known; the previous height is kept per mesh.
    if (!(h0 >= m_dPrevHeight))
        HvReportAssertion("h0 >= s_prevHeight", __FILE__, __LINE__);

    double result = 0.0;
    std::list<int64_t>& list = m_SweepList;
    for (auto it = list.begin(); it != list.end();)
    {
        const uint32_t nFacet = ZKeyFacet(*it);
        const CFacet& f = m_Facets[nFacet];
        const double z0 = m_Vertexes[f.m_VertexIdx[0]].z;
        const double z1 = m_Vertexes[f.m_VertexIdx[1]].z;
        const double z2 = m_Vertexes[f.m_VertexIdx[2]].z;
        if (h0 > z1 && h0 > z2)
        {
            it = list.erase(it);  // wholly below the band, for the rest of the sweep
            continue;
        }
        if (z0 > h1 + kBandSlack)
            break;
        if (z0 < h1 && nFacet < cache.size())
            result = std::max(result, cache[nFacet]);
        ++it;
    }
    // clang-format off
    HV_ASSERT(h0<=m_Box.max.z || list.empty());
    // clang-format on
    if (list.empty())
        result = 1.0;
    m_dPrevHeight = h0;
    return result;
}

// --- Measures ----------------------------------------------------------------

_BoundBox3<_Point3<double>> CMesh::CalcBoundBox()
{
    m_Box = _BoundBox3<_Point3<double>>();
    for (const _Point3<double>& p : m_Vertexes)
        m_Box.AddPoint(p);
    return m_Box;
}

_Point3<double> CMesh::GetFacetNormal(uint32_t nFacet) const
{
    const CFacet& f = m_Facets[nFacet];
    const _Point3<double>& v0 = m_Vertexes[f.m_VertexIdx[0]];
    const _Point3<double> n =
        (m_Vertexes[f.m_VertexIdx[1]] - v0).Cross(m_Vertexes[f.m_VertexIdx[2]] - v0);
    const double dLength = n.Length();
    return dLength > 0 ? n / dLength : n;
}

double CMesh::FacetArea(const CFacet& f) const
{
    const _Point3<double>& v0 = m_Vertexes[f.m_VertexIdx[0]];
    const _Point3<double>& v1 = m_Vertexes[f.m_VertexIdx[1]];
    const _Point3<double>& v2 = m_Vertexes[f.m_VertexIdx[2]];
    _Point3<double> n = (v1 - v0).Cross(v2 - v0);
    const double dLength = n.Length();
    if (dLength > 0)
        n = n / dLength;
    return 0.5 * std::fabs(n.Dot(v0.Cross(v1) + v1.Cross(v2) + v2.Cross(v0)));
}

double CMesh::FacetProjectedArea(uint32_t nFacet) const
{
    const CFacet& f = m_Facets[nFacet];
    return 0.5 * std::fabs(Cross2(m_Vertexes[f.m_VertexIdx[0]], m_Vertexes[f.m_VertexIdx[1]],
                                  m_Vertexes[f.m_VertexIdx[2]]));
}

double CMesh::GetArea(bool bForce)
{
    if (m_dArea > 0 && !bForce)
        return m_dArea;
    double dSum = 0.0;
    for (const CFacet& f : m_Facets)
        dSum += FacetArea(f);
    m_dArea = dSum;
    return dSum;
}

double CMesh::GetProjectedArea(bool bForce)
{
    if (m_dProjArea > 0 && !bForce)
        return m_dProjArea;
    double dSum = 0.0;
    for (uint32_t i = 0; i < m_Facets.size(); ++i)
        dSum += FacetProjectedArea(i);
    m_dProjArea = dSum;
    return dSum;
}

double CMesh::GetVolume(bool bForce)
{
    if (m_dVolume > 0 && !bForce)
        return m_dVolume;
    double dSum = 0.0;
    for (uint32_t i = 0; i < m_Facets.size(); ++i)
    {
        const CFacet& f = m_Facets[i];
        dSum += GetFacetNormal(i).Dot(m_Vertexes[f.m_VertexIdx[0]]) * FacetArea(f);
    }
    m_dVolume = std::fabs(dSum) / 3.0;
    return m_dVolume;
}

// --- Changes -----------------------------------------------------------------

void CMesh::KeepOrRestoreUntransformed()
{
    // A kept copy of another vertex count belongs to an earlier mesh: its
    // positions would index the wrong vertices.
    if (m_UntransformedVertexes.size() != m_Vertexes.size())
        m_UntransformedVertexes = m_Vertexes;
    else
        m_Vertexes = m_UntransformedVertexes;
}

void CMesh::RestoreUntransformedKeepBox()
{
    if (!m_UntransformedVertexes.empty() && m_UntransformedVertexes.size() == m_Vertexes.size())
        m_Vertexes = m_UntransformedVertexes;
}

void CMesh::ReverseFacets()
{
    for (CFacet& f : m_Facets)
        ReverseFacet(f);
}

int CMesh::ReverseSurfaceFacets(std::set<int>& ids)
{
    if (ids.empty())
    {
        ReverseFacets();
        return 0;
    }
    for (const CSurface& surface : m_Surfaces)
    {
        auto found = ids.find(surface.m_nEntityID);
        if (found == ids.end())
            continue;
        for (uint32_t nFacet : surface.m_FacetIdx)
        {
            if (nFacet < m_Facets.size())
                ReverseFacet(m_Facets[nFacet]);
        }
        ids.erase(found);
        if (ids.empty())
            return 0;
    }
    return -1;
}

void CMesh::BuildEdgeLoops(const std::vector<uint32_t>& edges,
                           std::list<std::vector<uint32_t>>& loops)
{
    // clang-format off
    HV_ASSERT(!( edges.empty() || edges.size()&0x01));
    // clang-format on
    // Equal keys keep their insertion order, which decides between branches.
    std::multimap<uint32_t, uint32_t> forward;
    std::multimap<uint32_t, uint32_t> backward;
    for (size_t i = 0; i + 1 < edges.size(); i += 2)
    {
        forward.emplace(edges[i], edges[i + 1]);
        backward.emplace(edges[i + 1], edges[i]);
    }
    auto firstOf = [](std::multimap<uint32_t, uint32_t>& map, uint32_t nKey)
    {
        auto it = map.lower_bound(nKey);
        return it != map.end() && it->first == nKey ? it : map.end();
    };

    while (!forward.empty())
    {
        std::vector<uint32_t>& chain = loops.emplace_back();
        auto it = forward.begin();
        chain = {it->first, it->second};
        for (;;)
        {
            forward.erase(it);
            backward.erase(chain.back());
            if (forward.empty())
                break;
            it = firstOf(forward, chain.back());
            if (it == forward.end())
                break;
            chain.push_back(it->second);
        }
        if (chain.back() == chain.front())
            continue;  // a closed loop, its first vertex repeated at the end

        // An open chain: extend it backward to a vertex no edge enters.
        std::vector<uint32_t> before;
        uint32_t b = chain.front();
        for (auto jt = firstOf(backward, b); jt != backward.end(); jt = firstOf(backward, b))
        {
            const uint32_t p = jt->second;
            before.push_back(p);
            backward.erase(jt);
            forward.erase(p);
            b = p;
        }
        chain.insert(chain.begin(), before.rbegin(), before.rend());
    }
}
