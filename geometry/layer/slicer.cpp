#include "geometry/layer/slicer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/assertreport.h"
#include "geometry/cmesh.h"
#include "geometry/layer/units.h"

namespace
{
// The sweep list is ordered by heights rounded to 0.001 mm, so a facet can
// start up to one step below an earlier one: the walk stops only beyond
// this slack above the plane.
constexpr double kSweepSlack = 0.001;
// The joiner runs again while it joins something, at most this often.
constexpr int kMaxJoinPasses = 16;
// Pieces left open with a gap of at most this part of the join gap are
// worth a trace line: the joiner should have closed them.
constexpr double kSmallGapShare = 0.9;

void AppendNumber(std::string& str, double d)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), d);
    str.append(buffer, result.ptr);
}

// One line on standard output; numbers in the "C" form whatever the locale.
void TraceSmallGap(double dHeight, double dGapMm)
{
    std::string strLine = "Not close profile with small gap! (height ";
    AppendNumber(strLine, dHeight);
    strLine += " mm, gap ";
    AppendNumber(strLine, dGapMm);
    strLine += " mm)\n";
    std::fputs(strLine.c_str(), stdout);
}
}  // namespace

CSlicer::CSlicer(const SimplifyTolerance& err) : m_SimplifyErr(err) {}

CSlicer::~CSlicer() = default;

void CSlicer::Slice()
{
    m_Layers.clear();
    m_Layers.reserve(m_Heights.size());
    StartSweep();
    for (double dHeight : m_Heights)
    {
        m_Layers.emplace_back();
        CLayer& layer = m_Layers.back();
        layer.m_dHeight = dHeight;
        for (CMesh* pMesh : m_MeshList)
            SliceMesh(pMesh, dHeight, layer.m_Contours);
        JoinLayer(layer);
        SimplifyLayer(layer);
    }
}

void CSlicer::StartSweep()
{
    for (CMesh* pMesh : m_MeshList)
    {
        if (!pMesh)
            continue;
        // Without links every facet would become a two-point piece.
        if (!pMesh->m_bTopology)
            pMesh->BuildTopology();
        pMesh->BuildSweepList();
    }
}

ClipperLib::IntPoint CSlicer::IntersectEdge(uint32_t nLower, uint32_t nUpper, double dHeight) const
{
    const _Point3<double>* p0 = &m_pCurMesh->m_Vertexes[nLower];
    const _Point3<double>* p1 = &m_pCurMesh->m_Vertexes[nUpper];
    HV_ASSERT(p1->z > p0->z);
    const double t = p1->z > p0->z ? (dHeight - p0->z) / (p1->z - p0->z) : 0.0;
    return ClipperLib::IntPoint(MmToUnits(p0->x + (p1->x - p0->x) * t),
                                MmToUnits(p0->y + (p1->y - p0->y) * t));
}

int32_t CSlicer::CrossFacet(uint32_t nFacet, uint32_t& nLower, uint32_t& nUpper, double dHeight,
                            ClipperLib::Path& polyline)
{
    CFacet& facet = m_pCurMesh->m_Facets[nFacet];
    HV_ASSERT(facet.m_nTempFlag != m_nLayerID);
    facet.m_nTempFlag = m_nLayerID;
    const uint32_t* v = facet.m_VertexIdx;
    int k = 0;
    while (k < 2 && (v[k] == nLower || v[k] == nUpper))
        ++k;
    const uint32_t it0 = nLower;
    const uint32_t it1 = nUpper;
    const uint32_t it2 = v[k];
    // clang-format off
    HV_ASSERT((it2!=it0) && (it2!=it1));
    // clang-format on
    if (it2 == it0 || it2 == it1)
        return -1;  // the link does not lead into a facet of this edge
    const uint32_t c = it2;
    uint32_t nKept;
    if (dHeight <= m_pCurMesh->m_Vertexes[c].z)
    {
        polyline.push_back(IntersectEdge(nLower, c, dHeight));
        nKept = nLower;
        nUpper = c;
    }
    else
    {
        polyline.push_back(IntersectEdge(c, nUpper, dHeight));
        nKept = nUpper;
        nLower = c;
    }
    // The exit edge joins c and the kept vertex; slot j holds the neighbour
    // across the edge from v[j] to v[j + 1].
    const int32_t* n = facet.m_NeighborIdx;
    switch (k)
    {
        case 0:
            return nKept == v[1] ? n[0] : n[2];
        case 1:
            return nKept == v[2] ? n[1] : n[0];
        default:
            return nKept == v[0] ? n[2] : n[1];
    }
}

void CSlicer::SliceMesh(CMesh* pMesh, double dHeight, std::vector<CContour>& polylines)
{
    ++m_nLayerID;
    m_pCurMesh = pMesh;
    if (!pMesh)
        return;
    std::vector<CFacet>& facets = pMesh->m_Facets;
    const std::vector<_Point3<double>>& vertexes = pMesh->m_Vertexes;
    const auto nFacets = static_cast<int64_t>(facets.size());
    // The next facet of a walk, or -1 when the walk ends there.
    auto enterable = [&](int32_t nNext)
    { return nNext >= 0 && nNext < nFacets && facets[nNext].m_nTempFlag != m_nLayerID; };
    auto walk = [&](int32_t nFacet, uint32_t nLower, uint32_t nUpper, ClipperLib::Path& points)
    {
        for (;;)
        {
            const int32_t nNext =
                CrossFacet(static_cast<uint32_t>(nFacet), nLower, nUpper, dHeight, points);
            if (!enterable(nNext))
                return;
            nFacet = nNext;
        }
    };
    std::list<int64_t>& sweep = pMesh->m_SweepList;
    for (auto it = sweep.begin(); it != sweep.end();)
    {
        const uint32_t f = ZKeyFacet(*it);
        if (f >= facets.size())
        {
            ++it;
            continue;
        }
        const CFacet& facet = facets[f];
        if (facet.m_nTempFlag == m_nLayerID)
        {
            ++it;
            continue;
        }
        const double z0 = vertexes[facet.m_VertexIdx[0]].z;
        const double z1 = vertexes[facet.m_VertexIdx[1]].z;
        const double z2 = vertexes[facet.m_VertexIdx[2]].z;
        if (dHeight > z1 && dHeight > z2)
        {
            // Wholly below this plane and every later one.
            it = m_bRemoveBelow ? sweep.erase(it) : std::next(it);
            continue;
        }
        if (z0 > dHeight + kSweepSlack)
            break;
        if (dHeight <= z0)
        {
            ++it;
            continue;
        }
        // The facet crosses the plane: follow its loop both ways.
        polylines.emplace_back();
        ClipperLib::Path& polyline = polylines.back();
        uint32_t nLower, nUpper;
        int32_t nStartNeighbor;
        if (z2 < dHeight)
        {
            nLower = facet.m_VertexIdx[2];
            nUpper = facet.m_VertexIdx[1];
            nStartNeighbor = facet.m_NeighborIdx[1];
        }
        else
        {
            nLower = facet.m_VertexIdx[0];
            nUpper = facet.m_VertexIdx[2];
            nStartNeighbor = facet.m_NeighborIdx[2];
        }
        polyline.push_back(IntersectEdge(nLower, nUpper, dHeight));
        walk(static_cast<int32_t>(f), nLower, nUpper, polyline);
        if (enterable(nStartNeighbor))
        {
            ClipperLib::Path backward;
            walk(nStartNeighbor, nLower, nUpper, backward);
            polyline.insert(polyline.begin(), backward.rbegin(), backward.rend());
        }
        ++it;
    }
}

void CSlicer::JoinLayer(CLayer& layer) const
{
    const int64_t nGap = TruncMmToUnits(m_dMaxGap);
    for (int nPass = 0; nPass < kMaxJoinPasses; ++nPass)
    {
        if (layer.JoinPolylines(nGap) == 0)
            break;
    }
    for (const CContour& c : layer.m_Contours)
    {
        if (c.empty() || c.back() == c.front())
            continue;
        const double dx = static_cast<double>(c.back().X - c.front().X);
        const double dy = static_cast<double>(c.back().Y - c.front().Y);
        const double dGap = std::sqrt(dx * dx + dy * dy);
        if (dGap <= kSmallGapShare * static_cast<double>(nGap))
            TraceSmallGap(layer.m_dHeight, UnitsToMm(static_cast<int64_t>(dGap)));
    }
}

void CSlicer::SimplifyLayer(CLayer& layer) const
{
    const SimplifyTolerance& err = m_SimplifyErr;
    if (!(err[0] > 0))
        return;
    for (CContour& c : layer.m_Contours)
    {
        if (err[0] >= err[1])
            c.Optimize(err[0]);
        else
            c.Simplify(err);
    }
}
