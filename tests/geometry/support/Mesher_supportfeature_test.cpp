/*
 * Feeds small meshes to Mesher and checks how it finds hanging ridges and points, lays flat strips
 * along vertex paths and stretches a surface into a solid. FindSuspended keeps the order of calls:
 * the support surfaces come first, because the suspended-edge and suspended-point calls are given
 * no mesh and work from what the same Mesher holds. Paths are lists of vertex indices, so they
 * mean something only together with their mesh. An AssertRecorder counts the reports of broken
 * preconditions by condition text, and a total of 0 shows that a call reported nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <random>
#include <vector>

#include "geometry/Mesher.h"
#include "geometry/mesh/cedgeloop.h"
#include "geometry/shapes/IGenerator.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/geometry/solid_checks.h"
#include "tests/support/assert_recorder.h"

namespace
{
// A keel: a downward ridge from a to b between two facets that rise to
// either side of it (5 mm out and 5 mm up). bFlip lists the facet on the
// other side first, so the ridge edge is found in the other direction.
void AddKeel(std::vector<Triangle>& triangles, const Point& a, const Point& b, bool bFlip)
{
    // a and b must differ in x or y, since the sideways offset is divided by their distance in
    // plan. For a = (0, 0, 0) and b = (10, 0, 0), side is (0, -5, 0) and mid is (5, 0, 5), so the
    // right facet's third corner is (5, -5, 5) and its normal points along (0, -1, -1), 45 degrees
    // downwards.
    const Point d = b - a;
    const double dLength = std::hypot(d.x, d.y);
    const Point side = Point(d.y, -d.x, 0) * (5.0 / dLength);
    const Point mid = (a + b) * 0.5 + Point(0, 0, 5);
    const Triangle right{a, b, mid + side};
    // Runs the ridge from b to a, against the right facet, so that the two facets are consistently
    // oriented neighbours.
    const Triangle left{b, a, mid - side};
    triangles.push_back(bFlip ? left : right);
    triangles.push_back(bFlip ? right : left);
}

struct Suspended
{
    VertexPathList edges;
    VertexPathList points;
};

// Runs the whole search with a support angle of 30 degrees in both calls that take one. The
// surfaces found on the way are dropped; facetMesh, if given, receives the facets beside the
// suspended edges.
Suspended FindSuspended(CMesh& mesh, CMesh* facetMesh = nullptr)
{
    Mesher mesher;
    std::list<CSurface> surfaces;
    mesher.GetSupportSurfaces(&mesh, 30.0f, 2.0f, surfaces);
    Suspended found;
    mesher.GetSuspendEdges(30.0, found.edges, facetMesh);
    mesher.GetSuspendPoints(found.points);
    return found;
}

CEdgeLoop PathOf(CMesh& mesh, const std::vector<Point>& points)
{
    CEdgeLoop loop;
    loop.m_ParentMesh = &mesh;
    for (const Point& p : points)
    {
        // The comparison is exact, so each point must be given just as the mesh stores it; a point
        // that is not found would get the index m_Vertexes.size(), one past the last vertex. An
        // empty list gives an empty loop, which the strip tests use on purpose.
        const auto it = std::find(mesh.m_Vertexes.begin(), mesh.m_Vertexes.end(), p);
        loop.push_back(static_cast<uint32_t>(it - mesh.m_Vertexes.begin()));
    }
    return loop;
}
}  // namespace

TEST(SuspendEdges, DownwardRidgeGivesOnePathUnlessTilted)
{
    struct Case
    {
        double dRiseDegrees;
        size_t nPaths;
    };
    // The ridge's own slope is set on either side of the 30 degrees that FindSuspended passes: at
    // 29 it still hangs, at 31 it is steep enough to carry itself.
    for (const Case& c : {Case{0, 1}, Case{29, 1}, Case{31, 0}})
    {
        SCOPED_TRACE(c.dRiseDegrees);
        std::vector<Triangle> triangles;
        // The ridge is 10 mm long in plan, so 29 degrees lift its far end by about 5.54 mm and 31
        // degrees by about 6.01 mm.
        const double dRise = 10 * std::tan(c.dRiseDegrees * M_PI / 180);
        AddKeel(triangles, {0, 0, 0}, {10, 0, dRise}, false);
        CMesh mesh = MakeMesh(triangles);
        AssertRecorder recorder;
        CMesh facets;
        const Suspended found = FindSuspended(mesh, &facets);
        ASSERT_EQ(found.edges.size(), c.nPaths);
        // Both facets of the ridge are handed over with its path, and none when there is no path.
        EXPECT_EQ(facets.m_Facets.size(), 2 * c.nPaths);
        if (c.nPaths > 0)
        {
            EXPECT_EQ(found.edges.front().size(), 2u);
        }
        EXPECT_EQ(recorder.Total(), 0);
        // Every facet is left visited.
        for (const CFacet& f : mesh.m_Facets)
            EXPECT_TRUE(f.m_nTempFlag & FLAG_CHECKED);
    }
}

TEST(SuspendEdges, ShuffledChainInMixedDirectionsEndsAsOnePath)
{
    constexpr int kSegments = 40;
    std::vector<int> order(kSegments);
    for (int i = 0; i < kSegments; ++i)
        order[i] = i;
    // The fixed seed repeats the same order on each run of a build. The numbers of mt19937 are set
    // by the standard, but how shuffle uses them is left to the library, so another library may
    // give another order.
    std::mt19937 random(11);
    std::shuffle(order.begin(), order.end(), random);
    std::vector<Triangle> triangles;
    // A zigzag in plan, so that every segment has its own direction.
    auto at = [](int i) { return Point(10.0 * i, (i % 2) * 3.0, 0); };
    for (int i : order)
        AddKeel(triangles, at(i), at(i + 1), random() % 2 == 0);
    CMesh mesh = MakeMesh(triangles);
    AssertRecorder recorder;
    const Suspended found = FindSuspended(mesh);
    ASSERT_EQ(found.edges.size(), 1u);
    std::vector<int> path(found.edges.front().begin(), found.edges.front().end());
    // Forty segments joined end to end have 41 vertices; a joint listed twice or a piece left out
    // changes the count.
    ASSERT_EQ(path.size(), static_cast<size_t>(kSegments + 1));
    // The path may start at either end. at(0) has x = 0 and at(40) has x = 400, so a first vertex
    // with x above 0 means that it runs backwards.
    if (mesh.m_Vertexes[path.front()].x > 0)
        std::reverse(path.begin(), path.end());
    for (int i = 0; i <= kSegments; ++i)
        EXPECT_EQ(mesh.m_Vertexes[path[i]], at(i));
    EXPECT_EQ(recorder.Total(), 0);
}

TEST(SuspendEdges, ClosedRingStaysOpen)
{
    constexpr int kSides = 6;
    std::vector<Triangle> triangles;
    auto at = [](int i)
    {
        // The modulo gives point 6 exactly the coordinates of point 0. Without it, the sine of 2 *
        // M_PI would come out slightly off 0 and the ring's ends would not be the same point.
        const double a = 2 * M_PI * (i % kSides) / kSides;
        return Point(20 * std::cos(a), 20 * std::sin(a), 0);
    };
    for (int i = 0; i < kSides; ++i)
        AddKeel(triangles, at(i), at(i + 1), i % 2 == 1);
    CMesh mesh = MakeMesh(triangles);
    AssertRecorder recorder;
    CMesh facets;
    const Suspended found = FindSuspended(mesh, &facets);
    ASSERT_EQ(found.edges.size(), 1u);
    EXPECT_EQ(found.edges.front().size(), static_cast<size_t>(kSides));
    EXPECT_NE(found.edges.front().front(), found.edges.front().back());
    // Six vertices without a repeated end make a path of five edges, so the facets beside the
    // closing edge are not handed over: 10 instead of 12.
    EXPECT_EQ(facets.m_Facets.size(), 2u * (kSides - 1));
    EXPECT_EQ(recorder.Total(), 0);
}

TEST(SuspendPoints, ApexOfADownwardConeHangs)
{
    CMesh cone;
    std::u16string name;
    ASSERT_EQ(CreatePrimitive(name, SHAPE_CONE, nullptr, &cone), 1);
    // Mirroring in z puts the tip at the bottom but also turns each facet inside out.
    // ReverseFacets makes them face outwards again, and FinishBuild follows once positions and
    // vertex order are final.
    for (Point& v : cone.m_Vertexes)
        v.z = -v.z;
    cone.ReverseFacets();
    cone.FinishBuild();
    const Suspended found = FindSuspended(cone);
    EXPECT_TRUE(found.edges.empty());
    ASSERT_EQ(found.points.size(), 1u);
    ASSERT_EQ(found.points.front().size(), 1u);
    EXPECT_EQ(cone.m_Vertexes[found.points.front().front()], Point(0, 0, -100));

    // A flat-bottomed cube facing down is a support surface: no points.
    CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
    EXPECT_TRUE(FindSuspended(cube).points.empty());
}

TEST(Strips, FacetCountsAndUpwardFacets)
{
    CMesh source = MakeBox({0, 0, 0}, {10, 10, 10});
    Mesher mesher;
    struct Case
    {
        std::vector<Point> points;
        size_t nFacets;
        int nFacingUp;  // the others lie flat with no area, at the corners
    };
    const Case cases[] = {
        {{{0, 0, 10}}, 6, 6},
        {{{0, 0, 10}, {10, 0, 10}}, 8, 8},
        {{{0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}}, 16, 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.points.size());
        CMesh strip;
        mesher.MeshAroundEdge(PathOf(source, c.points), &strip, 1.0);
        EXPECT_EQ(strip.m_Facets.size(), c.nFacets);
        EXPECT_EQ(CountFacetsFacing(strip, 0.999999), c.nFacingUp);
        // With the limit just below zero the facets without area count too, so this shows that no
        // facet faces down. On the four-point path 16 pass here, but only 12 pass the limit above.
        EXPECT_EQ(CountFacetsFacing(strip, -1e-12), static_cast<int>(c.nFacets));
        EXPECT_TRUE(strip.m_bTopology);
    }
    // A hexagon of circumradius 2: area 6 equilateral triangles of side 2.
    CMesh hexagon;
    mesher.MeshAroundEdge(PathOf(source, {{10, 10, 0}}), &hexagon, 2.0);
    // An equilateral triangle of side 2 has the area sqrt(3), about 1.73, which makes about 10.39
    // for the hexagon.
    EXPECT_NEAR(hexagon.GetArea(), 6 * std::sqrt(3.0), 1e-9);
}

TEST(Strips, VerticalSegmentsBorrowTheirSideDirection)
{
    CMesh source = MakeBox({0, 0, 0}, {10, 10, 10});
    Mesher mesher;
    AssertRecorder recorder;
    CMesh strip;
    // The first segment is vertical and has no direction in plan; the second runs along x and can
    // lend it one. Normalising the missing direction instead would put NaN into the vertices,
    // which the loop below looks for.
    mesher.MeshAroundEdge(PathOf(source, {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}), &strip, 1.0);
    EXPECT_EQ(recorder.Total(), 0);
    EXPECT_FALSE(strip.m_Facets.empty());
    for (const Point& v : strip.m_Vertexes)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));

    CMesh vertical;
    // With the vertical segment alone there is nothing to borrow from, so the call reports this
    // and leaves the mesh empty.
    mesher.MeshAroundEdge(PathOf(source, {{0, 0, 0}, {0, 0, 10}}), &vertical, 1.0);
    EXPECT_EQ(recorder.Count("bHasSideDirection"), 1);
    EXPECT_TRUE(vertical.m_Facets.empty());

    // strip still holds the facets of the first call, and that is what gets reported here.
    // vertical is still empty, so the next call can only fail on its empty path.
    mesher.MeshAroundEdge(PathOf(source, {{0, 0, 0}}), &strip, 1.0);
    EXPECT_EQ(recorder.Count("surfMesh.Vertexes().empty()"), 1);
    mesher.MeshAroundEdge(PathOf(source, {}), &vertical, 1.0);
    EXPECT_EQ(recorder.Count("edge.size()>0"), 1);
}

namespace
{
// The top surface of a 10 mm cube with its corner at the origin.
CSurface TopOfCube(CMesh& cube)
{
    // At 1 degree the flat sides of the cube stay apart, so the first facet of a surface speaks
    // for the whole of it: the normal's z is 1 on the top, 0 on the walls and -1 at the bottom.
    cube.SplitSurfaces(1.0);
    for (const CSurface& s : cube.m_Surfaces)
    {
        if (cube.GetFacetNormal(s.m_FacetIdx[0]).z > 0.5)
            return s;
    }
    return {};
}
}  // namespace

TEST(Stretch, CapsAndSidesMakeAClosedSolid)
{
    struct Case
    {
        const char* szWhat;
        unsigned nFlags;
        double dz;
        double dVolume;
        double dMinZ;
    };
    // The top is 10 x 10 at z = 10. Down by 5 it sweeps z from 5 to 10, a volume of 500; with
    // STRETCH_ABSOLUTE_Z the offset is the height to reach, so 0 gives 1000; up by 2 gives 200 and
    // leaves the lowest point at 10.
    const Case cases[] = {
        {"down by 5", STRETCH_START_CAP | STRETCH_END_CAP | STRETCH_SIDES, -5, 500, 5},
        {"down to z = 0", STRETCH_START_CAP | STRETCH_END_CAP | STRETCH_SIDES | STRETCH_ABSOLUTE_Z,
         0, 1000, 0},
        {"flipped, up by 2",
         STRETCH_START_CAP | STRETCH_END_CAP | STRETCH_SIDES | STRETCH_RESERVED | STRETCH_FLIP, 2,
         200, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szWhat);
        CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
        CSurface top = TopOfCube(cube);
        // Marks that other operations leave (here the visited bit on every
        // facet, with surface id 1) must not hide the boundary.
        top.m_nEntityID = 1;
        // Emptied so that StretchSurface has to find the boundary again; the size of 8 checked
        // below is its four edges as pairs of vertices.
        top.m_BoundaryEdges.clear();
        for (CFacet& f : cube.m_Facets)
            f.m_nTempFlag = FLAG_CHECKED;
        StretchStep step;
        step.ptOffset.z = c.dz;
        CMesh result;
        AssertRecorder recorder;
        Mesher().StretchSurface(top, {step}, c.nFlags, result);
        // Two facets for each cap and two for each of the four boundary edges.
        EXPECT_EQ(result.m_Facets.size(), 2u + 2u + 8u);
        EXPECT_TRUE(IsClosedAndOriented(result));
        EXPECT_TRUE(result.m_bTopology);
        EXPECT_NEAR(SignedVolume(result), c.dVolume, 1e-9);
        EXPECT_EQ(result.CalcBoundBox().min.z, c.dMinZ);
        EXPECT_EQ(top.m_BoundaryEdges.size(), 8u);
        EXPECT_EQ(recorder.Total(), 0);
    }
}

TEST(Stretch, StepsScaleAboutTheCentreAndFlagsChooseTheParts)
{
    CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
    CSurface top = TopOfCube(cube);
    StretchStep wider;
    wider.dScaleX = 2.0;
    wider.dScaleY = 3.0;
    wider.ptOffset = {1, 0, -4};
    CMesh result;
    Mesher mesher;
    mesher.StretchSurface(top, {wider, wider}, STRETCH_END_CAP, result);
    ASSERT_EQ(result.m_Facets.size(), 2u);
    const _BoundBox3<Point> box = result.CalcBoundBox();
    // Scaled 4 x 9 about (5, 5), moved by 2 in x and -8 in z.
    EXPECT_EQ(box.min.x, 5 - 20 + 2.0);
    // The offsets simply add up. Had the second step also scaled the first one's x offset, the
    // shift would be 2 * 1 + 1 = 3 and the smallest x would be -12 instead of -13.
    EXPECT_EQ(box.max.y, 5 + 45.0);
    EXPECT_EQ(box.min.z, 2.0);
    EXPECT_LT(result.GetFacetNormal(0).z, 0);  // the end cap turned over

    AssertRecorder recorder;
    CMesh nothing;
    mesher.StretchSurface(top, {wider}, STRETCH_RESERVED, nothing);
    EXPECT_TRUE(nothing.m_Facets.empty());
    CMesh noCap;
    // Without steps there is no end to cap: the start cap's two facets are still made, and the end
    // cap is reported.
    mesher.StretchSurface(top, {}, STRETCH_START_CAP | STRETCH_END_CAP | STRETCH_SIDES, noCap);
    EXPECT_EQ(noCap.m_Facets.size(), 2u);
    EXPECT_EQ(recorder.Count("!steps.empty()"), 0);
    EXPECT_EQ(recorder.Count("!bEndCap || !steps.empty()"), 1);
    // noCap already holds those two facets, and a target that is not empty is reported.
    mesher.StretchSurface(top, {wider}, STRETCH_START_CAP, noCap);
    EXPECT_EQ(
        recorder.Count("result.Facets().empty() && \"The stretch result should be a empty mesh.\""),
        1);
    CSurface empty;
    empty.m_ParentMesh = &cube;
    mesher.StretchSurface(empty, {wider}, STRETCH_START_CAP, nothing);
    EXPECT_EQ(recorder.Count("!surf.empty() && \"Can't stretch empty surface.\""), 1);
}
