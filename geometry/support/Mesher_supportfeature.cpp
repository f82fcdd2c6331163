// The support feature operations of the Mesher: suspend edges and points,
// the strip around a vertex path and the stretching of a surface.

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "geometry/Mesher.h"
#include "geometry/base/geometryreport.h"
#include "geometry/mesh/cedgeloop.h"
#include "geometry/mesh/meshops.h"

namespace
{
using Point = _Point3<double>;

constexpr int32_t kVisitedOrSupport = FLAG_CHECKED | FLAG_NEEDSUPPORT;
// The suspend edge facet mesh is prepared for a tenth of the facets and a
// base for small meshes.
constexpr uint32_t kSuspendFacetsDivisor = 10;
constexpr uint32_t kSuspendFacetsBase = 100;
// The strip's carried corners start equal: the first segment then gets its
// start cap. Corners closer than this count as equal.
constexpr double kSameCorner = 0.001;

bool SameCorner(const Point& a, const Point& b)
{
    return std::fabs(a.x - b.x) <= kSameCorner && std::fabs(a.y - b.y) <= kSameCorner &&
           std::fabs(a.z - b.z) <= kSameCorner;
}

// Joins directed edges into open vertex paths. The ends of all paths are
// kept in a map, so an edge finds the paths it extends at once; an end is
// the end of one path only. An edge between the two ends of one path would
// close it into a ring: it is kept out, so every path stays open.
class PathJoiner
{
public:
    explicit PathJoiner(VertexPathList& paths) : m_paths(paths)
    {
        for (auto it = m_paths.begin(); it != m_paths.end(); ++it)
        {
            if (!it->empty())
                IndexEnds(it, false);
        }
    }

    // False for an edge that would close a path.
    bool AddEdge(int a, int b)
    {
        const auto foundA = m_ends.find(a);
        const auto foundB = m_ends.find(b);
        if (foundA == m_ends.end() && foundB == m_ends.end())
        {
            IndexEnds(m_paths.insert(m_paths.end(), VertexPath{a, b}), true);
            return true;
        }
        if (foundB == m_ends.end())
        {
            Extend(foundA, b);
            return true;
        }
        if (foundA == m_ends.end())
        {
            Extend(foundB, a);
            return true;
        }
        const End endA = foundA->second;
        End endB = foundB->second;
        if (endA.path == endB.path)
            return false;
        // b's path turns so that b meets a, then moves whole before or after
        // a's path; its nodes are moved, not copied.
        if (endA.bFront == endB.bFront)
            endB.path->reverse();
        m_ends.erase(endB.path->front());
        m_ends.erase(endB.path->back());
        m_ends.erase(a);
        VertexPath& joined = *endA.path;
        joined.splice(endA.bFront ? joined.begin() : joined.end(), *endB.path);
        m_paths.erase(endB.path);
        IndexEnds(endA.path, true);
        return true;
    }

private:
    struct End
    {
        VertexPathList::iterator path;
        bool bFront;
    };

    // Enters the path's ends; a one-vertex path counts as found at its front.
    void IndexEnds(VertexPathList::iterator path, bool bReplace)
    {
        auto enter = [&](int v, bool bFront)
        {
            if (bReplace)
                m_ends[v] = {path, bFront};
            else
                m_ends.emplace(v, End{path, bFront});
        };
        if (path->size() > 1)
            enter(path->back(), false);
        enter(path->front(), true);
    }

    void Extend(std::unordered_map<int, End>::iterator found, int v)
    {
        const End end = found->second;
        m_ends.erase(found);
        if (end.bFront)
            end.path->push_front(v);
        else
            end.path->push_back(v);
        IndexEnds(end.path, true);
    }

    VertexPathList& m_paths;
    std::unordered_map<int, End> m_ends;
};
}  // namespace

bool Mesher::IsNormalRightOfEdge(uint32_t nFacet, int a, int b) const
{
    const Point n = m_Mesh->GetFacetNormal(nFacet);
    const Point e = m_Mesh->m_Vertexes[b] - m_Mesh->m_Vertexes[a];
    return n.x * e.y - n.y * e.x > 0;
}

// --- Suspend edges and points --------------------------------------------------------

void Mesher::GetSuspendEdges(double dAngle, VertexPathList& paths, CMesh* facetMesh)
{
    HV_ASSERT(m_Mesh);
    if (!m_Mesh)
        return;
    const double s = std::sin(dAngle * M_PI / 180.0);
    const double s2 = s * s;
    std::vector<CFacet>& facets = m_Mesh->m_Facets;
    const std::vector<Point>& vertexes = m_Mesh->m_Vertexes;
    if (facetMesh)
        facetMesh->Reserve(static_cast<uint32_t>(facets.size() / kSuspendFacetsDivisor) +
                           kSuspendFacetsBase);

    PathJoiner joiner(paths);
    for (size_t q = 0; q < facets.size(); ++q)
    {
        CFacet& fq = facets[q];
        const int32_t nOldFlag = fq.m_nTempFlag;
        fq.m_nTempFlag |= FLAG_CHECKED;
        if (nOldFlag & kVisitedOrSupport)
            continue;
        for (int i = 0; i < 3; ++i)
        {
            const int32_t n = LinkedNeighbor(fq, i, facets.size());
            if (n < 0)
                continue;
            CFacet& fn = facets[n];
            // A visited neighbour has examined this edge already.
            if (fn.m_nTempFlag & kVisitedOrSupport)
            {
                fn.m_nTempFlag |= FLAG_CHECKED;
                continue;
            }
            if (!(fq.m_fSlopeAngle < 0 || fn.m_fSlopeAngle < 0))
                continue;
            const auto a = static_cast<int>(fq.m_VertexIdx[i]);
            const auto b = static_cast<int>(fq.m_VertexIdx[(i + 1) % 3]);
            const Point d = vertexes[b] - vertexes[a];
            if (d.z * d.z / d.Dot(d) >= s2)
                continue;  // the edge rises too steeply to hang
            if (!IsNormalRightOfEdge(static_cast<uint32_t>(q), a, b) ||
                !IsNormalRightOfEdge(static_cast<uint32_t>(n), b, a))
                continue;  // the facets do not fall away on both sides
            // Beside a vertical or upward facet, only a convex edge hangs.
            if ((fq.m_fSlopeAngle >= 0 || fn.m_fSlopeAngle >= 0) &&
                d.Dot(m_Mesh->GetFacetNormal(static_cast<uint32_t>(q))
                          .Cross(m_Mesh->GetFacetNormal(static_cast<uint32_t>(n)))) < 0)
                continue;
            if (!joiner.AddEdge(a, b))
                continue;
            if (facetMesh)
            {
                AddFacetCopy(*facetMesh, *m_Mesh, fq);
                AddFacetCopy(*facetMesh, *m_Mesh, fn);
            }
        }
    }

    std::unordered_set<int> ends;
    for (const VertexPath& path : paths)
    {
        if (path.empty())
            continue;
        HV_ASSERT(path.front() != path.back());
        const auto ret0 = ends.insert(path.front());
        HV_ASSERT(ret0.second);
        const auto ret1 = ends.insert(path.back());
        HV_ASSERT(ret1.second);
    }
}

void Mesher::GetSuspendPoints(VertexPathList& paths)
{
    HV_ASSERT(m_Mesh);
    if (!m_Mesh)
        return;
    const std::vector<CFacet>& facets = m_Mesh->m_Facets;
    const std::vector<Point>& vertexes = m_Mesh->m_Vertexes;
    const size_t nVertexes = vertexes.size();

    // The facets of every vertex, in facet order, as one flat list.
    std::vector<uint32_t> first(nVertexes + 1, 0);
    for (const CFacet& f : facets)
    {
        for (uint32_t v : f.m_VertexIdx)
        {
            if (v < nVertexes)
                ++first[v + 1];
        }
    }
    for (size_t v = 0; v < nVertexes; ++v)
        first[v + 1] += first[v];
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    std::vector<uint32_t> facetsOfVertex(first[nVertexes]);
    for (uint32_t i = 0; i < facets.size(); ++i)
    {
        for (uint32_t v : facets[i].m_VertexIdx)
        {
            if (v < nVertexes)
                facetsOfVertex[next[v]++] = i;
        }
    }

    for (uint32_t v = 0; v < nVertexes; ++v)
    {
        if (first[v] == first[v + 1])
            continue;
        const double z = vertexes[v].z;
        bool bSuspended = true;
        for (uint32_t k = first[v]; k < first[v + 1] && bSuspended; ++k)
        {
            const CFacet& f = facets[facetsOfVertex[k]];
            bSuspended = !(f.m_nTempFlag & FLAG_NEEDSUPPORT) && f.m_fSlopeAngle < 0;
            for (uint32_t w : f.m_VertexIdx)
                bSuspended = bSuspended && w < nVertexes && z <= vertexes[w].z;
        }
        if (bSuspended)
            paths.push_back(VertexPath{static_cast<int>(v)});
    }
}

// --- Strip around a path ------------------------------------------------------------

void Mesher::MeshAroundEdge(const CEdgeLoop& edge, CMesh* pStripMesh, double r)
{
    // clang-format off
    HV_ASSERT(edge.size()>0);
    // clang-format on
    HV_ASSERT(pStripMesh);
    HV_ASSERT(edge.m_ParentMesh);
    if (edge.empty() || !pStripMesh || !edge.m_ParentMesh)
        return;
    CMesh& surfMesh = *pStripMesh;
    HV_ASSERT_TEXT(surfMesh.m_Vertexes.empty(), "surfMesh.Vertexes().empty()");
    if (!surfMesh.m_Vertexes.empty())
        return;
    const std::vector<Point>& vertexes = edge.m_ParentMesh->m_Vertexes;
    for (uint32_t v : edge)
    {
        if (v >= vertexes.size())
            return;  // the path is not of its mesh
    }
    surfMesh.Reserve(static_cast<uint32_t>(2 * edge.size()));

    if (edge.size() == 1)
    {
        // A flat hexagon of circumradius r facing up.
        const Point& c = vertexes[edge[0]];
        Point q[7];
        for (int i = 0; i < 6; ++i)
            q[i] = Point(c.x + r * std::sin(i * M_PI / 3), c.y + r * std::cos(i * M_PI / 3), c.z);
        q[6] = q[0];
        for (int i = 0; i < 6; ++i)
            AddTriangle(surfMesh, c, q[i + 1], q[i]);
        surfMesh.BuildTopology();
        return;
    }

    // The side offset of every segment: length r to the right of its
    // horizontal direction. A segment without horizontal length takes the
    // offset of the nearest segment before it that has one, else after it.
    const size_t nSegments = edge.size() - 1;
    std::vector<Point> side(nSegments);
    std::vector<bool> hasSide(nSegments, false);
    for (size_t k = 0; k < nSegments; ++k)
    {
        const Point& a = vertexes[edge[k]];
        const Point& b = vertexes[edge[k + 1]];
        const double dHorizontal = std::hypot(b.x - a.x, b.y - a.y);
        if (dHorizontal > 0)
        {
            side[k] = Point(b.y - a.y, a.x - b.x, 0) * (r / dHorizontal);
            hasSide[k] = true;
        }
        else if (k > 0 && hasSide[k - 1])
        {
            side[k] = side[k - 1];
            hasSide[k] = true;
        }
    }
    size_t nFirstSide = 0;
    while (nFirstSide < nSegments && !hasSide[nFirstSide])
        ++nFirstSide;
    const bool bHasSideDirection = nFirstSide < nSegments;
    HV_ASSERT(bHasSideDirection);
    if (!bHasSideDirection)
    {
        surfMesh.BuildTopology();
        return;  // a vertical path has no side to widen to
    }
    for (size_t k = 0; k < nFirstSide; ++k)
        side[k] = side[nFirstSide];

    // r along the segment's direction; along its horizontal direction when
    // the segment has no length.
    auto along = [&](const Point& from, const Point& to, const Point& p)
    {
        const Point d = to - from;
        const double dLength = d.Length();
        return dLength > 0 ? d * (r / dLength) : Point(-p.y, p.x, 0);
    };
    Point right, left;
    for (size_t k = 0; k < nSegments; ++k)
    {
        const Point& a = vertexes[edge[k]];
        const Point& b = vertexes[edge[k + 1]];
        const Point& p = side[k];
        const Point bRight = b + p;
        const Point bLeft = b - p;
        if (SameCorner(right, left))
        {
            const Point aRight = a + p;
            const Point aLeft = a - p;
            const Point aBack = a - along(a, b, p);
            AddTriangle(surfMesh, a, aBack, aRight);
            AddTriangle(surfMesh, aBack, a, aLeft);
            right = aRight;
            left = aLeft;
        }
        AddTriangle(surfMesh, right, bRight, b);
        AddTriangle(surfMesh, right, b, a);
        AddTriangle(surfMesh, a, b, left);
        AddTriangle(surfMesh, b, bLeft, left);
        if (k + 1 == nSegments)
        {
            const Point bForward = b + along(a, b, p);
            AddTriangle(surfMesh, bForward, b, bRight);
            AddTriangle(surfMesh, b, bForward, bLeft);
        }
        right = bRight;
        left = bLeft;
    }
    surfMesh.BuildTopology();
}

// --- Stretching -------------------------------------------------------------------

void Mesher::StretchSurface(CSurface& surf, const std::vector<StretchStep>& steps, unsigned nFlags,
                            CMesh& result)
{
    if (surf.m_FacetIdx.empty())
        HvReportAssertion("!surf.empty() && \"Can't stretch empty surface.\"", __FILE__, __LINE__);
    HV_ASSERT_TEXT(result.m_Facets.empty(),
                   "result.Facets().empty() && \"The stretch result should be a empty mesh.\"");
    HV_ASSERT(surf.m_ParentMesh);
    if (surf.m_FacetIdx.empty() || !result.m_Facets.empty() || !surf.m_ParentMesh)
        return;
    const CMesh& mesh = *surf.m_ParentMesh;
    const std::vector<Point>& vertexes = mesh.m_Vertexes;
    const std::vector<CFacet>& facets = mesh.m_Facets;

    // Each step's transform, with the scale factors multiplied and the
    // offsets summed over the steps so far.
    struct Transform
    {
        double sx, sy, dx, dy, dz;
    };
    const _BoundBox3<Point> box = surf.GetBoundBox();
    const double cx = 0.5 * (box.min.x + box.max.x);
    const double cy = 0.5 * (box.min.y + box.max.y);
    const bool bAbsoluteZ = (nFlags & STRETCH_ABSOLUTE_Z) != 0;
    std::vector<Transform> transforms;
    transforms.reserve(steps.size());
    Transform running{1.0, 1.0, 0.0, 0.0, 0.0};
    for (const StretchStep& step : steps)
    {
        running.sx *= step.dScaleX;
        running.sy *= step.dScaleY;
        running.dx += step.ptOffset.x;
        running.dy += step.ptOffset.y;
        running.dz += step.ptOffset.z;
        transforms.push_back(running);
        if (bAbsoluteZ)
            transforms.back().dz = step.ptOffset.z;
    }
    auto apply = [&](const Transform& t, const Point& p)
    {
        return Point(cx + t.sx * (p.x - cx) + t.dx, cy + t.sy * (p.y - cy) + t.dy,
                     bAbsoluteZ ? t.dz : p.z + t.dz);
    };

    result.Reserve(static_cast<uint32_t>(std::min<size_t>(3 * surf.m_FacetIdx.size(), UINT32_MAX)));
    const bool bFlip = (nFlags & STRETCH_FLIP) != 0;
    bool bEndCap = (nFlags & STRETCH_END_CAP) != 0;
    // The end cap lies at the last step: without steps there is none.
    HV_ASSERT(!bEndCap || !steps.empty());
    bEndCap = bEndCap && !transforms.empty();
    if (nFlags & (STRETCH_START_CAP | STRETCH_END_CAP))
    {
        for (uint32_t nFacet : surf.m_FacetIdx)
        {
            if (nFacet >= facets.size())
                continue;
            const CFacet& f = facets[nFacet];
            const Point& p0 = vertexes[f.m_VertexIdx[0]];
            const Point& p1 = vertexes[f.m_VertexIdx[bFlip ? 2 : 1]];
            const Point& p2 = vertexes[f.m_VertexIdx[bFlip ? 1 : 2]];
            if (nFlags & STRETCH_START_CAP)
                AddTriangle(result, p0, p1, p2);
            if (bEndCap)
            {
                const Transform& last = transforms.back();
                AddTriangle(result, apply(last, p0), apply(last, p2), apply(last, p1));
            }
        }
    }

    if ((nFlags & STRETCH_SIDES) && !transforms.empty())
    {
        if (surf.m_BoundaryEdges.empty())
            GetBoundaryEdges(surf, surf.m_BoundaryEdges);
        const std::vector<uint32_t>& edges = surf.m_BoundaryEdges;
        for (size_t e = 0; e + 1 < edges.size(); e += 2)
        {
            if (edges[e] >= vertexes.size() || edges[e + 1] >= vertexes.size())
                continue;
            const Point& a = vertexes[edges[e]];
            const Point& b = vertexes[edges[e + 1]];
            Point pa = a;
            Point pb = b;
            for (const Transform& t : transforms)
            {
                const Point na = apply(t, a);
                const Point nb = apply(t, b);
                if (bFlip)
                {
                    AddTriangle(result, pa, pb, na);
                    AddTriangle(result, nb, na, pb);
                }
                else
                {
                    AddTriangle(result, pb, pa, na);
                    AddTriangle(result, na, nb, pb);
                }
                pa = na;
                pb = nb;
            }
        }
    }
    result.BuildTopology();
}
