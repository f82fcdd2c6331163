/*
 * Checks the mesh class itself: welding of points while facets are added, measures, sorting by
 * height, band queries, surfaces, copies, edge loops and the kept vertices. Most meshes are built
 * by Reserve followed by AddFacet or AddSurfaceFacet, or come finished from the box fixture;
 * FinishBuild links the neighbours and ends the building. Band queries depend on the queries
 * before them, because a mesh remembers its sweep between calls. Where a precondition matters, an
 * AssertRecorder counts the reports by the text of the checked condition.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/cmesh.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// Passes the corners as nine consecutive coordinates. The result of AddFacet is handed on: false
// means that no facet was added.
bool AddTriangle(CMesh& mesh, const Point& a, const Point& b, const Point& c)
{
    const double p[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    return mesh.AddFacet(p);
}

void ExpectEveryNeighbourLinked(const CMesh& mesh)
{
    for (const CFacet& f : mesh.m_Facets)
    {
        for (int32_t n : f.m_NeighborIdx)
            EXPECT_GE(n, 0);
    }
}
}  // namespace

TEST(CMeshReserve, BucketCountAndVertexRoom)
{
    const struct
    {
        uint32_t n;
        uint64_t nBuckets;
    } cases[] = {{0, 2}, {10, 2}, {24, 3}, {48, 7}, {100, 13}, {1000, 127}};
    // The expected bucket counts are the smallest primes not below n / 8, with n raised to at
    // least 10: 48 / 8 = 6 gives 7, 100 / 8 = 12.5 gives 13, 1000 / 8 = 125 gives 127.
    for (const auto& c : cases)
    {
        CMesh mesh;
        mesh.Reserve(c.n);
        EXPECT_EQ(mesh.m_nBucketCount, c.nBuckets) << "n = " << c.n;
        EXPECT_EQ(mesh.m_nEstFacets, std::max<uint32_t>(c.n, 10));
    }
    CMesh mesh;
    mesh.Reserve(0);
    EXPECT_EQ(mesh.m_Vertexes.capacity(), 2005u);
    EXPECT_GE(mesh.m_Facets.capacity(), 10u);
    EXPECT_GT(mesh.m_VertexMap.size(), 0u);
}

TEST(CMeshWeld, PointsWeldByTheirCell)
{
    CMesh mesh;
    mesh.Reserve(4);
    // 0.0004 mm apart inside one cell: one vertex.
    ASSERT_TRUE(AddTriangle(mesh, {1.0001, 0, 0}, {5, 0, 0}, {5, 5, 0}));
    ASSERT_TRUE(AddTriangle(mesh, {1.0005, 0, 0}, {5, 5, 0}, {0, 5, 0}));
    // The six corners given hold four different vertices: the near pair and (5, 5, 0) are shared.
    EXPECT_EQ(mesh.m_Vertexes.size(), 4u);
    EXPECT_EQ(mesh.m_Facets[1].m_VertexIdx[0], 0u);
    EXPECT_EQ(mesh.m_Vertexes[0].x, 1.0001) << "a vertex keeps its first point";
    // 0.0002 mm apart across a cell boundary: two vertices.
    ASSERT_TRUE(AddTriangle(mesh, {2.0099, 0, 0}, {7, 0, 0}, {7, 7, 0}));
    ASSERT_TRUE(AddTriangle(mesh, {2.0101, 0, 0}, {7, 7, 0}, {0, 7, 0}));
    EXPECT_EQ(mesh.m_Facets[2].m_VertexIdx[0] == mesh.m_Facets[3].m_VertexIdx[0], false);
}

TEST(CMeshWeld, DegenerateFacetIsDroppedButItsVertexStays)
{
    CMesh mesh;
    mesh.Reserve(2);
    ASSERT_TRUE(AddTriangle(mesh, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    // The first two points weld to one vertex, so the facet has no area and is refused. Its third
    // point is already in the vertex list by then.
    EXPECT_FALSE(AddTriangle(mesh, {0, 0, 0}, {0.0002, 0, 0}, {30, 40, 50}));
    EXPECT_EQ(mesh.m_Facets.size(), 1u);
    EXPECT_EQ(mesh.m_Vertexes.size(), 4u);
    // The box is taken over all vertices, used by a facet or not, and so reaches to the leftover
    // (30, 40, 50).
    const auto box = mesh.CalcBoundBox();
    EXPECT_EQ(box.max.x, 30);
    EXPECT_EQ(box.max.z, 50);
}

TEST(CMeshWeld, FarPointsWithOneWeldKeyStayApart)
{
    // x = -50 and x = 3.1665 share the x part of the 64-bit weld key; the
    // cells differ, so the box keeps all its corners.
    CMesh mesh = MakeBox({-50, 0, 0}, {3.1665, 10, 10});
    // Were equal keys taken for equal points, corners at the two ends would merge and the count
    // would fall below 8.
    EXPECT_EQ(mesh.m_Vertexes.size(), 8u);
    EXPECT_EQ(mesh.m_Facets.size(), 12u);
    EXPECT_NEAR(mesh.GetVolume(), 53.1665 * 100, 1e-9);
}

TEST(CMeshWeld, AddFacetNeedsReserve)
{
    AssertRecorder reports;
    CMesh mesh;
    EXPECT_FALSE(AddTriangle(mesh, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_EQ(reports.Count("m_nEstFacets>0"), 1);
    EXPECT_TRUE(mesh.m_Facets.empty());
}

TEST(CMeshWeld, AddingToAFinishedMeshWeldsToItsVertices)
{
    AssertRecorder reports;
    CMesh mesh = MakeBox({0, 0, 0}, {10, 10, 10});
    ASSERT_FALSE(mesh.m_VertexMap.IsLive());
    ASSERT_TRUE(AddTriangle(mesh, {0, 0, 0}, {10, 0, 0}, {5, -5, 0}));
    // Two of the corners are found among the 8 box vertices and (5, -5, 0) is new. So the weld
    // hash, given up when the mesh was finished, must be usable again with the old vertices in it.
    EXPECT_EQ(mesh.m_Vertexes.size(), 9u);
    mesh.FinishBuild();
    EXPECT_EQ(reports.Total(), 0);
}

TEST(CMeshWeld, ReserveOnAMeshWithVertexesKeepsThem)
{
    AssertRecorder reports;
    CMesh mesh = MakeBox({0, 0, 0}, {10, 10, 10});
    // Puts the mesh back into the unfinished state before Reserve is called on it.
    mesh.m_bTopology = false;
    mesh.Reserve(12);
    EXPECT_EQ(mesh.m_nVertexCount, 8);
    const double p[9] = {0, 0, 0, 10, 0, 0, 5, -5, 0};
    ASSERT_TRUE(mesh.AddSurfaceFacet(p, 7));
    EXPECT_EQ(mesh.m_Vertexes.size(), 9u);
    ASSERT_EQ(mesh.m_Surfaces.size(), 1u);
    // The box has facets 0 to 11, so the added one has index 12. The surface with id 7 is created
    // by this first facet of it.
    EXPECT_EQ(mesh.m_Surfaces.back().m_FacetIdx, std::vector<uint32_t>{12});
    mesh.FinishBuild();
    EXPECT_EQ(reports.Total(), 0);
}

TEST(CMeshMeasures, CubeOfTenMillimetres)
{
    CMesh mesh = MakeBox({0, 0, 0}, {10, 10, 10});
    EXPECT_EQ(mesh.m_Vertexes.size(), 8u);
    EXPECT_EQ(mesh.m_Facets.size(), 12u);
    EXPECT_TRUE(mesh.m_bTopology);
    ExpectEveryNeighbourLinked(mesh);
    EXPECT_NEAR(mesh.GetArea(), 600, 1e-9);
    EXPECT_NEAR(mesh.GetProjectedArea(), 200, 1e-9);
    EXPECT_NEAR(mesh.GetVolume(), 1000, 1e-9);
    mesh.ReverseFacets();
    // Reversal turns the normals inward, but the volume stays +1000 and the neighbour links stay
    // whole.
    EXPECT_NEAR(mesh.GetVolume(true), 1000, 1e-9);
    ExpectEveryNeighbourLinked(mesh);
    for (const CFacet& f : mesh.m_Facets)
    {
        // The facet's index is its distance from the start of the vector, which works because f is
        // a reference into it.
        const Point n = mesh.GetFacetNormal(static_cast<uint32_t>(&f - mesh.m_Facets.data()));
        const Point centre =
            (mesh.m_Vertexes[f.m_VertexIdx[0]] + mesh.m_Vertexes[f.m_VertexIdx[1]] +
             mesh.m_Vertexes[f.m_VertexIdx[2]]) /
            3.0;
        // Seen from the cube's centre, the middle of a facet points outward, so a negative product
        // means an inward normal.
        EXPECT_LT(n.Dot(centre - Point(5, 5, 5)), 0) << "reversed facets face inward";
    }
}

TEST(CMeshMeasures, EmptyMesh)
{
    CMesh mesh;
    const auto box = mesh.CalcBoundBox();
    EXPECT_TRUE(box.IsEmpty());
    // The empty box is inverted, its minimum at the largest and its maximum at the smallest 32-bit
    // integer, so that any point within that range replaces both.
    EXPECT_EQ(box.min.x, 2147483647.0);
    EXPECT_EQ(box.max.z, -2147483648.0);
    EXPECT_EQ(mesh.GetArea(), 0);
    EXPECT_EQ(mesh.GetProjectedArea(), 0);
    EXPECT_EQ(mesh.GetVolume(), 0);
    std::vector<double> cache;
    // With no facet in the band the answer is 1, the value of a flat facet, and not 0.
    EXPECT_EQ(mesh.GetBandMaxNormalZ(cache, 0, 0.2), 1.0);
}

TEST(CMeshSort, LowestVertexComesFirst)
{
    const struct
    {
        double z[3];
        int nFirst;  // which added point becomes vertex 0
    } cases[] = {{{2, 1, 1}, 1}, {{1, 2, 1}, 0}, {{3, 2, 1}, 2}, {{1, 1, 1}, 0}};
    for (const auto& c : cases)
    {
        CMesh mesh;
        mesh.Reserve(1);
        ASSERT_TRUE(AddTriangle(mesh, {0, 0, c.z[0]}, {1, 0, c.z[1]}, {0, 1, c.z[2]}));
        mesh.SortFacetsByZ();
        const CFacet& f = mesh.m_Facets[0];
        EXPECT_EQ(f.m_VertexIdx[0], static_cast<uint32_t>(c.nFirst));
        // The corners are rotated, not swapped, so the facet keeps its orientation.
        EXPECT_EQ(f.m_VertexIdx[1], static_cast<uint32_t>((c.nFirst + 1) % 3)) << "orientation";
        EXPECT_EQ(f.m_nTempFlag, -1);
    }
}

TEST(CMeshSort, ZKeysOrderByHeightStepThenIndex)
{
    CMesh mesh;
    mesh.Reserve(3);
    // 1.0004 and 0.9996 both round to 1000 steps of 0.001 mm. The facet index in the low 32 bits
    // then decides, so facet 0 comes before facet 1 although it is slightly higher.
    ASSERT_TRUE(AddTriangle(mesh, {0, 0, 1.0004}, {1, 0, 2}, {0, 1, 2}));
    ASSERT_TRUE(AddTriangle(mesh, {0, 0, 0.9996}, {1, 0, 3}, {0, 1, 3}));
    ASSERT_TRUE(AddTriangle(mesh, {0, 0, -0.5}, {1, 0, 3}, {0, 1, 4}));
    mesh.SortFacetsByZ();
    ASSERT_EQ(mesh.m_ZIndex.size(), 3u);
    EXPECT_EQ(mesh.m_ZIndex[0], MakeZKey(-0.5, 2));
    // The key is signed, so heights below zero keep their sign in the upper half and sort first.
    EXPECT_EQ(mesh.m_ZIndex[0] >> 32, -500);
    EXPECT_EQ(mesh.m_ZIndex[1] >> 32, 1000);
    EXPECT_EQ(mesh.m_ZIndex[2] >> 32, 1000);
    EXPECT_EQ(ZKeyFacet(mesh.m_ZIndex[1]), 0u);
    EXPECT_EQ(ZKeyFacet(mesh.m_ZIndex[2]), 1u);
}

TEST(CMeshSort, ManyFacetsSortLikeIntegers)
{
    // Enough facets for the radix path, heights spread over a wide range.
    CMesh mesh;
    mesh.Reserve(3000);
    for (int i = 0; i < 3000; ++i)
    {
        // 7919 and 4001 have no common factor, so 3000 different values between -2000 and 2000
        // come out in scrambled order. The small term adds heights that are not whole steps.
        const double z = std::fmod(i * 7919.0, 4001.0) - 2000.0 + (i % 3) * 0.0003;
        ASSERT_TRUE(
            AddTriangle(mesh, {double(i), 0, z}, {double(i), 1, z + 1}, {double(i) + 1, 0, z + 2}));
    }
    mesh.SortFacetsByZ();
    std::vector<int64_t> expected;
    // The first corner has the facet's lowest height, z against z + 1 and z + 2, so the expected
    // keys can be built from vertex 0.
    for (uint32_t i = 0; i < mesh.m_Facets.size(); ++i)
        expected.push_back(MakeZKey(mesh.m_Vertexes[mesh.m_Facets[i].m_VertexIdx[0]].z, i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mesh.m_ZIndex, expected);
}

TEST(CMeshSort, HeightsThatDoNotCompareAreReported)
{
    AssertRecorder reports;
    CMesh mesh;
    // The mesh is filled by hand to get a NaN height into vertex 0. Comparisons with NaN are
    // false, so the check on the lowest vertex has to fail.
    mesh.m_Vertexes = {{0, 0, std::numeric_limits<double>::quiet_NaN()}, {1, 0, 1}, {0, 1, 2}};
    mesh.m_Facets.resize(1);
    mesh.m_Facets[0].m_VertexIdx[1] = 1;
    mesh.m_Facets[0].m_VertexIdx[2] = 2;
    mesh.SortFacetsByZ();
    EXPECT_EQ(reports.Count("(m_Vertexes[f.m_VertexIdx[0]].z <= m_Vertexes[f.m_VertexIdx[1]].z) && "
                            "( m_Vertexes[f.m_VertexIdx[0]].z <= m_Vertexes[f.m_VertexIdx[2]].z)"),
              1);
}

TEST(CMeshSweep, BandQueryOverAStaircase)
{
    AssertRecorder reports;
    // A flat facet at z = 0 (|nz| = 1) and a steep one from 0 to 10.
    CMesh mesh;
    mesh.Reserve(2);
    ASSERT_TRUE(AddTriangle(mesh, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}));
    // The normal is (0, -100, 1) before scaling, so |nz| is about 0.01.
    ASSERT_TRUE(AddTriangle(mesh, {20, 0, 0}, {30, 0, 0}, {20, 0.1, 10}));
    mesh.FinishBuild();
    // The same cache goes into all queries on this mesh; a second mesh needs one of its own.
    std::vector<double> cache;
    EXPECT_NEAR(mesh.GetBandMaxNormalZ(cache, 0, 0.2), 1.0, 1e-12);
    EXPECT_TRUE(mesh.m_ZIndex.empty());
    EXPECT_EQ(mesh.m_SweepList.size(), 2u);
    // The band now starts above the flat facet at z = 0, which leaves the steep one to give the
    // maximum.
    const double dSteep = mesh.GetBandMaxNormalZ(cache, 0.2, 0.4);
    EXPECT_NEAR(dSteep, std::fabs(mesh.GetFacetNormal(1).z), 1e-12);
    EXPECT_LT(dSteep, 0.1);
    EXPECT_EQ(mesh.m_SweepList.size(), 1u) << "the flat facet left the sweep";
    EXPECT_EQ(reports.Total(), 0);
    // Above every facet: the list empties and the answer is 1.
    EXPECT_EQ(mesh.GetBandMaxNormalZ(cache, 11, 11.2), 1.0);
    EXPECT_TRUE(mesh.m_SweepList.empty());
    EXPECT_EQ(reports.Total(), 0);
    // Goes back from 11 to 5. Facets that have left the sweep do not return, so heights must not
    // fall from one query to the next, and the step back is reported.
    mesh.GetBandMaxNormalZ(cache, 5, 5.2);
    EXPECT_EQ(reports.Count("h0 >= s_prevHeight"), 1);
}

TEST(CMeshSweep, EachMeshKeepsItsOwnPreviousHeight)
{
    AssertRecorder reports;
    CMesh tall = MakeBox({0, 0, 0}, {10, 10, 10});
    CMesh low = MakeBox({0, 0, 0}, {10, 10, 2});
    std::vector<double> tallCache, lowCache;
    tall.GetBandMaxNormalZ(tallCache, 8, 8.2);
    low.GetBandMaxNormalZ(lowCache, 1, 1.2);
    // Between 8 and 9 the other mesh was asked at 1. With one previous height for both meshes,
    // that query would have been reported.
    tall.GetBandMaxNormalZ(tallCache, 9, 9.2);
    low.GetBandMaxNormalZ(lowCache, 1.5, 1.7);
    EXPECT_EQ(reports.Total(), 0);
}

TEST(CMeshSurfaces, ReverseSurfaceFacetsByIds)
{
    CMesh mesh;
    mesh.Reserve(12);
    const auto triangles = BoxTriangles({0, 0, 0}, {10, 10, 10});
    for (size_t i = 0; i < triangles.size(); ++i)
    {
        const Triangle& t = triangles[i];
        const double p[9] = {t.a.x, t.a.y, t.a.z, t.b.x, t.b.y, t.b.z, t.c.x, t.c.y, t.c.z};
        // i / 2 + 1 gives two consecutive triangles one id, so the 12 triangles form surfaces 1 to
        // 6, one per side of the box.
        ASSERT_TRUE(mesh.AddSurfaceFacet(p, static_cast<int>(i / 2) + 1));
    }
    ASSERT_EQ(mesh.m_Surfaces.size(), 6u);
    EXPECT_EQ(mesh.m_Surfaces.front().m_FacetIdx, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(mesh.m_Surfaces.front().m_ParentMesh, &mesh);
    const uint32_t bottomV1 = mesh.m_Facets[0].m_VertexIdx[1];

    std::set<int> ids = {1, 99};
    // Ids that are found are reversed and removed from the set. 99 is unknown, stays behind and
    // makes the result -1, but surface 1 is reversed all the same.
    EXPECT_EQ(mesh.ReverseSurfaceFacets(ids), -1);
    EXPECT_EQ(ids, std::set<int>{99});
    EXPECT_EQ(mesh.m_Facets[0].m_VertexIdx[2], bottomV1) << "surface 1 was reversed";

    ids = {2, 3};
    EXPECT_EQ(mesh.ReverseSurfaceFacets(ids), 0);
    // A successful call empties the caller's set. Passing the same set again would reverse the
    // whole mesh, as the next call shows.
    EXPECT_TRUE(ids.empty());
    ids.clear();
    EXPECT_EQ(mesh.ReverseSurfaceFacets(ids), 0);
    // Reversed a second time, surface 1 has its old corner order back.
    EXPECT_EQ(mesh.m_Facets[0].m_VertexIdx[1], bottomV1) << "an empty set reverses all";
}

TEST(CMeshSurfaces, BoxAndProjectedAreaNeedTheParent)
{
    AssertRecorder reports;
    CMesh mesh = MakeBox({0, 0, 0}, {10, 20, 30});
    CSurface surface;
    surface.m_FacetIdx = {0, 1};  // the bottom
    // Without a parent there are no vertices to look up: the box is empty, the area is 0 and each
    // of the two calls reports once.
    EXPECT_TRUE(surface.GetBoundBox().IsEmpty());
    EXPECT_EQ(surface.GetProjectedArea(), 0);
    EXPECT_EQ(reports.Count("m_ParentMesh"), 2);
    surface.m_ParentMesh = &mesh;
    // The bottom alone gives 10 * 20 = 200.
    EXPECT_NEAR(surface.GetProjectedArea(), 200, 1e-9);
    EXPECT_EQ(surface.GetBoundBox().max.y, 20);
    EXPECT_EQ(surface.GetBoundBox().max.z, 0);
}

TEST(CMeshCopy, CopiesAreDeepAndRelinkTheirSurfaces)
{
    auto source = std::make_unique<CMesh>();
    source->Reserve(12);
    for (const Triangle& t : BoxTriangles({0, 0, 0}, {10, 10, 10}))
    {
        const double p[9] = {t.a.x, t.a.y, t.a.z, t.b.x, t.b.y, t.b.z, t.c.x, t.c.y, t.c.z};
        source->AddSurfaceFacet(p, 5);
    }
    source->m_nEntityID = 1001;
    source->m_nStatus = 1;
    CMesh copy(*source);
    CMesh assigned;
    assigned = *source;
    // The moved-from mesh dies at the end of this statement, so nothing in moved may still point
    // to it.
    CMesh moved(std::move(*std::make_unique<CMesh>(*source)));
    // The source is destroyed before the checks, so a copy that still relied on its vertices or
    // its address would fail below.
    source.reset();
    for (CMesh* mesh : {&copy, &assigned, &moved})
    {
        EXPECT_EQ(mesh->m_nEntityID, 1001);
        EXPECT_EQ(mesh->m_nStatus.load(), 1u);
        ASSERT_EQ(mesh->m_Surfaces.size(), 1u);
        // The parent must be the copy itself. A pointer taken over unchanged would lead to the
        // destroyed source.
        EXPECT_EQ(mesh->m_Surfaces.front().m_ParentMesh, mesh);
        EXPECT_NEAR(mesh->m_Surfaces.front().GetProjectedArea(), 200, 1e-9);
        // The weld hash was copied too: building goes on.
        const double p[9] = {0, 0, 0, 10, 0, 0, 5, -5, 0};
        EXPECT_TRUE(mesh->AddFacet(p));
        EXPECT_EQ(mesh->m_Vertexes.size(), 9u);
    }
    CMesh& self = copy;
    // Self-assignment must not clear the mesh before reading it: the 12 box facets and the one
    // added in the loop remain.
    copy = self;
    EXPECT_EQ(copy.m_Facets.size(), 13u);
}

TEST(CMeshEdgeLoops, ChainsAndLoops)
{
    const struct
    {
        std::vector<uint32_t> edges;
        // The edge list is flat, two entries per directed edge: {2, 3, 0, 1, ...} means 2 to 3,
        // then 0 to 1. A closed loop starts at its smallest vertex and repeats it at the end; an
        // open chain has no such repeat.
        std::list<std::vector<uint32_t>> loops;
    } cases[] = {
        // A closed square, given out of order.
        {{2, 3, 0, 1, 3, 0, 1, 2}, {{0, 1, 2, 3, 0}}},
        // An open chain whose smallest start lies in the middle: extended
        // backward to the vertex no edge enters.
        {{5, 1, 1, 7, 9, 5}, {{9, 5, 1, 7}}},
        // Two separate pieces.
        {{0, 1, 4, 5, 1, 2}, {{0, 1, 2}, {4, 5}}},
        // A chain runs on through its own start: 0-1-2-0-3.
        {{0, 1, 1, 2, 2, 0, 0, 3}, {{0, 1, 2, 0, 3}}},
    };
    for (const auto& c : cases)
    {
        std::list<std::vector<uint32_t>> loops;
        CMesh::BuildEdgeLoops(c.edges, loops);
        EXPECT_EQ(loops, c.loops);
    }
    AssertRecorder reports;
    std::list<std::vector<uint32_t>> loops;
    CMesh::BuildEdgeLoops({1, 2, 3}, loops);
    CMesh::BuildEdgeLoops({}, loops);
    EXPECT_EQ(reports.Count("!( edges.empty() || edges.size()&0x01)"), 2);
    // The unpaired 3 is left out and edge 1 to 2 still gives a chain. The empty list is reported
    // too, but leaves the earlier result in place.
    EXPECT_EQ(loops, (std::list<std::vector<uint32_t>>{{1, 2}}));
}

TEST(CMeshEdgeLoops, PathLength)
{
    AssertRecorder reports;
    CMesh mesh = MakeBox({0, 0, 0}, {3, 4, 12});
    CEdgeLoop path;
    path.m_ParentMesh = &mesh;
    EXPECT_EQ(path.m_nEntityID, -1);
    // One vertex makes no edge, so the length is 0 and the call is reported.
    path.push_back(0);
    EXPECT_EQ(path.GetLength(), 0);
    EXPECT_EQ(reports.Count("size()>1"), 1);
    // The vertex farthest from vertex 0 is the opposite corner: 13 mm away.
    uint32_t nFar = 0;
    for (uint32_t i = 0; i < mesh.m_Vertexes.size(); ++i)
    {
        if ((mesh.m_Vertexes[i] - mesh.m_Vertexes[0]).Length() >
            (mesh.m_Vertexes[nFar] - mesh.m_Vertexes[0]).Length())
            nFar = i;
    }
    path.push_back(nFar);
    path.push_back(0);
    // The diagonal of 3, 4 and 12 is 13. The path goes there and back, so the closing edge has to
    // be listed by repeating vertex 0.
    EXPECT_NEAR(path.GetLength(), 26, 1e-12);
}

namespace
{
// Moves every vertex up, as a placement or a support build does.
void Lift(CMesh& mesh, double dz)
{
    for (Point& p : mesh.m_Vertexes)
        p.z += dz;
}

TEST(CMeshUntransformed, MovesStartFromTheKeptVertices)
{
    CMesh mesh = MakeBox(Point(0, 0, 0), Point(1, 1, 1));
    const std::vector<Point> original = mesh.m_Vertexes;
    // The first call keeps the vertices, every later one restores them.
    for (int k = 0; k < 3; ++k)
    {
        mesh.KeepOrRestoreUntransformed();
        Lift(mesh, 5);
        mesh.CalcBoundBox();
        // The lift is 5 in each round, not 5, 10 and 15, because the vertices go back to the kept
        // copy first.
        EXPECT_EQ(mesh.m_Box.min.z, 5.0) << k;
    }
    mesh.RestoreUntransformedKeepBox();
    // The vertices are back at the bottom, but the box still describes the lifted mesh; it changes
    // with the next CalcBoundBox.
    EXPECT_EQ(mesh.m_Box.min.z, 5.0);
    ASSERT_EQ(mesh.m_Vertexes.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i)
        EXPECT_EQ(mesh.m_Vertexes[i].z, original[i].z);

    // A kept copy of another vertex count is no copy of these vertices.
    mesh.m_UntransformedVertexes.resize(2);
    Lift(mesh, 1);
    mesh.RestoreUntransformedKeepBox();
    // With 2 kept vertices against 8 in the mesh, nothing is restored and the lift by 1 stays.
    EXPECT_EQ(mesh.m_Vertexes.front().z, original.front().z + 1);
    // The unusable copy is replaced by one of the present vertices, so the lifted position becomes
    // the new starting point.
    mesh.KeepOrRestoreUntransformed();
    EXPECT_EQ(mesh.m_UntransformedVertexes.size(), original.size());
    EXPECT_EQ(mesh.m_Vertexes.front().z, original.front().z + 1);
}
}  // namespace
