#include <gtest/gtest.h>

#include <algorithm>

#include "geometry/layer/slicer.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
std::vector<Triangle> Reversed(std::vector<Triangle> triangles)
{
    for (Triangle& t : triangles)
        std::swap(t.b, t.c);
    return triangles;
}

// The prism over a counter-clockwise polygon that is star-shaped around its
// centroid: the caps are fans from the centroid.
std::vector<Triangle> PrismTriangles(const std::vector<Point>& polygon, double z0, double z1)
{
    Point centre;
    for (const Point& p : polygon)
        centre = centre + p;
    centre = centre / static_cast<double>(polygon.size());
    std::vector<Triangle> triangles;
    const size_t n = polygon.size();
    auto at = [&](size_t i, double z) { return Point(polygon[i % n].x, polygon[i % n].y, z); };
    for (size_t i = 0; i < n; ++i)
    {
        triangles.push_back({Point(centre.x, centre.y, z0), at(i + 1, z0), at(i, z0)});
        triangles.push_back({Point(centre.x, centre.y, z1), at(i, z1), at(i + 1, z1)});
        triangles.push_back({at(i, z0), at(i + 1, z0), at(i + 1, z1)});
        triangles.push_back({at(i, z0), at(i + 1, z1), at(i, z1)});
    }
    return triangles;
}

CLayers Slice(std::vector<CMesh*> meshes, std::set<double> heights,
              const SimplifyTolerance& err = {0, 0, 0})
{
    CSlicer slicer(err);
    slicer.m_MeshList = std::move(meshes);
    slicer.m_Heights = std::move(heights);
    slicer.Slice();
    return slicer.m_Layers;
}

TEST(Slicer, CubeAtItsMiddleBottomAndTop)
{
    CMesh cube = MakeBox(Point(0, 0, 0), Point(10, 10, 10));
    AssertRecorder recorder;
    CLayers layers = Slice({&cube}, {0.0, 5.0, 10.0});
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(recorder.Total(), 0);

    EXPECT_TRUE(layers[0].m_Contours.empty());  // the bottom face only touches

    CLayer& middle = layers[1];
    ASSERT_EQ(middle.m_Contours.size(), 1u);
    CContour& c = middle.m_Contours[0];
    EXPECT_EQ(c.m_nDirection, LoopDirection::None);  // not computed by the slicer
    EXPECT_TRUE(c.m_Box.IsUnset());
    // A point on every side facet edge the plane crosses, the first repeated.
    EXPECT_EQ(c.size(), 9u);
    EXPECT_TRUE(c.IsClosed());
    c.UpdateInfo();
    EXPECT_DOUBLE_EQ(c.GetArea_Double(false), 100.0);
    EXPECT_EQ(c.m_nDirection, LoopDirection::Outer);
    for (const ClipperLib::IntPoint& p : c)
        EXPECT_TRUE(p.X == 0 || p.X == 10000 || p.Y == 0 || p.Y == 10000);
    EXPECT_TRUE(std::count(c.begin(), c.end(), ClipperLib::IntPoint(5000, 0)));

    // At the top face the side facets meet the plane in their top edges.
    CLayer& top = layers[2];
    ASSERT_EQ(top.m_Contours.size(), 1u);
    CContour& t = top.m_Contours[0];
    EXPECT_TRUE(t.IsClosed());
    for (const ClipperLib::IntPoint& p : t)
        EXPECT_TRUE((p.X == 0 || p.X == 10000) && (p.Y == 0 || p.Y == 10000));
    EXPECT_GT(t.size(), 5u);  // repeated corners
    t.UpdateInfo();
    EXPECT_DOUBLE_EQ(t.GetArea_Double(false), 100.0);
}

TEST(Slicer, HollowBoxGivesOuterAndHole)
{
    std::vector<Triangle> triangles = BoxTriangles(Point(0, 0, 0), Point(10, 10, 10));
    const std::vector<Triangle> inner = Reversed(BoxTriangles(Point(3, 3, 2), Point(7, 7, 8)));
    triangles.insert(triangles.end(), inner.begin(), inner.end());
    CMesh mesh = MakeMesh(triangles);
    CLayers layers = Slice({&mesh}, {5.0});
    ASSERT_EQ(layers[0].m_Contours.size(), 2u);
    std::vector<double> areas;
    for (CContour& c : layers[0].m_Contours)
    {
        EXPECT_TRUE(c.IsClosed());
        c.UpdateInfo();
        areas.push_back(c.GetArea_Double(false));
    }
    std::sort(areas.begin(), areas.end());
    EXPECT_DOUBLE_EQ(areas[0], -16.0);  // clockwise hole
    EXPECT_DOUBLE_EQ(areas[1], 100.0);
}

TEST(Slicer, HeightsAreOrderedAndDistinct)
{
    CMesh cube = MakeBox(Point(0, 0, 0), Point(1, 1, 1));
    CSlicer slicer({0, 0, 0});
    slicer.m_MeshList = {&cube};
    for (double h : {0.3, 0.1, 0.1, 0.2})
        slicer.m_Heights.insert(h);
    slicer.Slice();
    ASSERT_EQ(slicer.m_Layers.size(), 3u);
    EXPECT_EQ(slicer.m_Layers[0].m_dHeight, 0.1);
    EXPECT_EQ(slicer.m_Layers[1].m_dHeight, 0.2);
    EXPECT_EQ(slicer.m_Layers[2].m_dHeight, 0.3);
    for (const CLayer& layer : slicer.m_Layers)
        EXPECT_EQ(layer.m_Contours.size(), 1u);
    // Slicing again starts from a fresh sweep and replaces the layers.
    slicer.m_Heights = {0.5, 2.0};
    slicer.Slice();
    ASSERT_EQ(slicer.m_Layers.size(), 2u);
    EXPECT_EQ(slicer.m_Layers[0].m_Contours.size(), 1u);
    EXPECT_TRUE(slicer.m_Layers[1].m_Contours.empty());  // above the mesh
}

TEST(Slicer, BuildsMissingTopologyFirst)
{
    CMesh cube = MakeMesh(BoxTriangles(Point(0, 0, 0), Point(10, 10, 10)), false);
    ASSERT_FALSE(cube.m_bTopology);
    CLayers layers = Slice({&cube}, {5.0});
    EXPECT_TRUE(cube.m_bTopology);
    ASSERT_EQ(layers[0].m_Contours.size(), 1u);
    EXPECT_TRUE(layers[0].m_Contours[0].IsClosed());
}

TEST(Slicer, JoinerClosesSmallGapsOfAMissingFacet)
{
    // The front side's lower right triangle is missing: at height z its
    // section leaves a gap from x = z to x = 10 along the front.
    std::vector<Triangle> triangles = BoxTriangles(Point(0, 0, 0), Point(10, 10, 10));
    triangles.erase(triangles.begin() + 4);
    CMesh mesh = MakeMesh(triangles);
    testing::internal::CaptureStdout();
    CLayers layers = Slice({&mesh}, {5.0, 7.1, 8.5});
    const std::string strTrace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(strTrace.find("Not close profile with small gap!"), std::string::npos);

    struct Case
    {
        double dGapMm;
        bool bClosed;
    };
    const Case cases[] = {{5.0, false}, {2.9, true}, {1.5, true}};
    for (size_t i = 0; i < layers.size(); ++i)
    {
        CLayer& layer = layers[i];
        ASSERT_EQ(CountNonEmpty(layer), 1u) << i;
        CContour& c = *std::find_if(layer.m_Contours.begin(), layer.m_Contours.end(),
                                    [](const CContour& k) { return !k.empty(); });
        EXPECT_EQ(c.IsClosed(), cases[i].bClosed) << i;
        // The gap is the straight segment between the pieces' ends.
        const ClipperLib::IntPoint& a = c.IsClosed() ? c[c.size() - 2] : c.back();
        const ClipperLib::IntPoint& b = c.front();
        const double dGap = std::hypot(double(a.X - b.X), double(a.Y - b.Y)) / 1000;
        if (!cases[i].bClosed)
        {
            EXPECT_NEAR(dGap, cases[i].dGapMm, 1e-3) << i;
        }
        if (c.IsClosed())
        {
            c.UpdateInfo();
            EXPECT_DOUBLE_EQ(c.GetArea_Double(false), 100.0);
        }
    }
}

TEST(Slicer, PyramidApexOnAHeight)
{
    const Point apex(5, 5, 10);
    const Point a(0, 0, 0), b(10, 0, 0), c(10, 10, 0), d(0, 10, 0);
    const std::vector<Triangle> pyramid = {{a, c, b},    {a, d, c},    {a, b, apex},
                                           {b, c, apex}, {c, d, apex}, {d, a, apex}};
    CMesh mesh = MakeMesh(pyramid);
    CLayers raw = Slice({&mesh}, {10.0});
    ASSERT_EQ(raw[0].m_Contours.size(), 1u);
    const CContour& point = raw[0].m_Contours[0];
    EXPECT_GE(point.size(), 4u);
    EXPECT_TRUE(std::all_of(point.begin(), point.end(),
                            [](const ClipperLib::IntPoint& p)
                            { return p == ClipperLib::IntPoint(5000, 5000); }));
    for (const SimplifyTolerance& err :
         {SimplifyTolerance{0.01, 0.01, 0}, SimplifyTolerance{0.01, 0.5, 0}})
    {
        CLayers layers = Slice({&mesh}, {10.0}, err);
        ASSERT_EQ(layers[0].m_Contours.size(), 1u);
        EXPECT_TRUE(layers[0].m_Contours[0].empty());
    }
}

TEST(Slicer, SimplificationChoices)
{
    // A 10 mm square prism whose front side has a point 0.05 mm inward:
    // the band simplification removes it, Optimize with 0.01 keeps it.
    const std::vector<Point> polygon = {Point(0, 0, 0), Point(5, 0.05, 0), Point(10, 0, 0),
                                        Point(10, 10, 0), Point(0, 10, 0)};
    CMesh mesh = MakeMesh(PrismTriangles(polygon, 0, 10));
    const CLayers raw = Slice({&mesh}, {5.0});
    ASSERT_EQ(raw[0].m_Contours.size(), 1u);
    const CContour& rawContour = raw[0].m_Contours[0];
    EXPECT_GT(rawContour.size(), 6u);  // a point on every crossed edge
    const ClipperLib::IntPoint notch(5000, 50);

    const CLayers optimized = Slice({&mesh}, {5.0}, {0.01, 0.01, 0});
    CContour expected = rawContour;
    expected.Optimize(0.01);
    EXPECT_EQ(static_cast<const ClipperLib::Path&>(optimized[0].m_Contours[0]),
              static_cast<const ClipperLib::Path&>(expected));
    // The five corners, the first point (in the middle of an edge, always
    // kept) and the closing point.
    EXPECT_EQ(expected.size(), 7u);
    EXPECT_TRUE(std::count(expected.begin(), expected.end(), notch));

    const CLayers simplified = Slice({&mesh}, {5.0}, {0.01, 0.5, 0});
    expected = rawContour;
    expected.Simplify({0.01, 0.5, 0});
    EXPECT_EQ(static_cast<const ClipperLib::Path&>(simplified[0].m_Contours[0]),
              static_cast<const ClipperLib::Path&>(expected));
    EXPECT_FALSE(std::count(expected.begin(), expected.end(), notch));
    EXPECT_TRUE(expected.IsClosed());
}

TEST(PolylineJoiner, JoinsEndsInEveryOrientation)
{
    // Piece A runs 0 -> 10 mm, piece B 10.1 -> 20 mm along x; either may be
    // reversed. The joined contour holds all four points in line.
    struct Case
    {
        bool bReverseA, bReverseB;
        size_t nKept;  // the contour that holds the result
    };
    const Case cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 0}, {true, true, 1}};
    for (const Case& c : cases)
    {
        CContour a = Polyline({{0, 0}, {10000, 0}});
        CContour b = Polyline({{10100, 0}, {20000, 0}});
        if (c.bReverseA)
            std::reverse(a.begin(), a.end());
        if (c.bReverseB)
            std::reverse(b.begin(), b.end());
        CLayer layer = LayerOf({a, b});
        EXPECT_EQ(layer.JoinPolylines(3000), 1);
        EXPECT_EQ(layer.m_nJoinGap, 3000);
        EXPECT_EQ(layer.m_nJoinGap2, 9000000);
        const CContour& joined = layer.m_Contours[c.nKept];
        EXPECT_TRUE(layer.m_Contours[1 - c.nKept].empty());
        ASSERT_EQ(joined.size(), 4u);
        std::vector<int64_t> xs;
        for (const ClipperLib::IntPoint& p : joined)
            xs.push_back(p.X);
        if (xs.front() > xs.back())
            std::reverse(xs.begin(), xs.end());
        EXPECT_EQ(xs, (std::vector<int64_t>{0, 10000, 10100, 20000}));
        EXPECT_EQ(layer.JoinPolylines(3000), 0);  // its own ends are 20 mm apart
    }
}

TEST(PolylineJoiner, ClosesRingsAndLeavesWideGaps)
{
    // A piece whose own ends are 2 mm apart is closed.
    CLayer single = LayerOf({Polyline({{0, 0}, {10000, 0}, {10000, 10000}, {0, 2000}})});
    EXPECT_EQ(single.JoinPolylines(3000), 1);
    EXPECT_TRUE(single.m_Contours[0].IsClosed());
    EXPECT_EQ(single.m_Contours[0].size(), 5u);

    // Ends 3.0 mm or more apart stay open.
    CLayer wide = LayerOf({Polyline({{0, 0}, {10000, 0}, {10000, 10000}, {0, 3000}}),
                           Polyline({{20000, 0}, {30000, 0}}), Polyline({{33000, 0}, {40000, 0}})});
    EXPECT_EQ(wide.JoinPolylines(3000), 0);

    // Three pieces of a square ring with small gaps end as one closed
    // contour after the passes the slicer makes.
    CLayer ring = LayerOf({Polyline({{0, 0}, {10000, 0}}), Polyline({{10000, 100}, {10000, 10000}}),
                           Polyline({{9900, 10000}, {0, 10000}, {0, 100}})});
    int nPasses = 0;
    while (ring.JoinPolylines(3000) > 0 && nPasses < 16)
        ++nPasses;
    EXPECT_EQ(CountNonEmpty(ring), 1u);
    for (CContour& c : ring.m_Contours)
    {
        if (c.empty())
            continue;
        EXPECT_TRUE(c.IsClosed());
        EXPECT_EQ(c.size(), 8u);
    }
}
}  // namespace
