#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/layer/units.h"
#include "geometry/path.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
TEST(Contour, UnitSquareInBothOrientations)
{
    CContour ccw = Square(0, 0, 1000);
    ccw.UpdateInfo();
    EXPECT_DOUBLE_EQ(ccw.GetArea_Double(false), 1.0);
    EXPECT_DOUBLE_EQ(ccw.GetLength(false), 4.0);
    EXPECT_EQ(ccw.m_nDirection, LoopDirection::Outer);
    EXPECT_FALSE(ccw.m_nContourFlag & CONTOUR_INNER);
    EXPECT_EQ(ccw.m_Box.min.X, 0);
    EXPECT_EQ(ccw.m_Box.max.Y, 1000);

    CContour cw = Square(0, 0, 1000, false);
    cw.UpdateInfo();
    EXPECT_DOUBLE_EQ(cw.GetArea_Double(false), -1.0);
    EXPECT_DOUBLE_EQ(cw.GetLength(false), 4.0);
    EXPECT_EQ(cw.m_nDirection, LoopDirection::Inner);
    EXPECT_TRUE(cw.m_nContourFlag & CONTOUR_INNER);
}

TEST(Contour, DegenerateAndOpenContours)
{
    CContour spike = Polyline({{0, 0}, {1000, 0}, {0, 0}});
    spike.UpdateInfo();
    EXPECT_TRUE(spike.IsClosed());
    EXPECT_EQ(spike.GetArea_Double(true), 0.0);
    EXPECT_EQ(spike.m_nDirection, LoopDirection::Outer);

    CContour open = Polyline({{0, 0}, {3000, 0}, {3000, 4000}});
    open.UpdateInfo();
    EXPECT_FALSE(open.IsClosed());
    EXPECT_EQ(open.GetArea_Double(true), 0.0);
    EXPECT_EQ(open.m_nDirection, LoopDirection::None);
    EXPECT_DOUBLE_EQ(open.GetLength(false), 7.0);  // no closing segment

    CContour empty;
    empty.UpdateInfo();
    EXPECT_TRUE(empty.m_Box.IsUnset());
    EXPECT_EQ(empty.GetLength(true), 0.0);
}

TEST(Contour, CachesAreKeptUntilForced)
{
    // A cached area of 0 counts as not computed, so it follows the points.
    CContour c = Polyline({{0, 0}, {1000, 0}, {2000, 0}, {0, 0}});
    EXPECT_EQ(c.GetArea_Double(false), 0.0);
    c[2] = IntPoint(1000, 1000);
    EXPECT_DOUBLE_EQ(c.GetArea_Double(false), 0.5);
    // A non-zero cache survives a change of the points without UpdateInfo.
    c[2] = IntPoint(1000, 2000);
    EXPECT_DOUBLE_EQ(c.GetArea_Double(false), 0.5);
    EXPECT_DOUBLE_EQ(c.GetArea_Double(true), 1.0);
}

TEST(Contour, CopiesCarryEveryMember)
{
    CContour c = Square(0, 0, 1000, true, CONTOUR_PROFILE | 0x40000);
    c.UpdateInfo();
    c.m_nContourID = 7;
    c.m_dWidth = 0.45;
    c.m_nPredefExtruder = 2;
    c.m_nValues = {3, 4};
    CLayer layer = LayerOf({c}, 0.2);
    layer.m_dThickness = 0.1;
    layer.BuildTopology(layer.m_Topology, 3);
    const CLayer copy = layer;
    const CContour& d = copy.m_Contours[0];
    EXPECT_EQ(d, c);
    EXPECT_EQ(d.m_nContourFlag, c.m_nContourFlag);
    EXPECT_EQ(d.m_nContourID, 7);
    EXPECT_EQ(d.m_dWidth, 0.45);
    EXPECT_EQ(d.m_nPredefExtruder, 2);
    EXPECT_EQ(d.m_nValues, c.m_nValues);
    EXPECT_EQ(d.m_dArea, 1.0);
    EXPECT_EQ(d.m_Box.max.X, 1000);
    EXPECT_EQ(copy.m_Topology.childs.size(), 1u);
    EXPECT_EQ(copy.m_dThickness, 0.1);
}

TEST(Units, ConversionRules)
{
    struct Case
    {
        double dMm;
        int64_t nRounded;    // points cut from a mesh: half away from zero
        int64_t nTruncated;  // offsets: toward zero
    };
    const Case cases[] = {
        {0.0005, 1, 0},          {-0.0005, -1, 0}, {0.0004999, 0, 0}, {1.2345, 1235, 1234},
        {-1.2345, -1235, -1234}, {0.0, 0, 0},      {-0.0019, -2, -1}, {5e6, 2147483647, 5000000000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(MmToUnits(c.dMm), c.nRounded) << c.dMm;
        EXPECT_EQ(TruncMmToUnits(c.dMm), c.nTruncated) << c.dMm;
    }
    EXPECT_EQ(MmToUnits(-5e6), -2147483648LL);
    EXPECT_EQ(MmToUnits(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(TruncToInt64(1e30), INT64_MAX);

    // An offset point computed in double is truncated: the line's parallel
    // at 100 units lies at (70.71, -70.71) from its start.
    const CContour line = Polyline({{0, 0}, {1000, 1000}});
    Path out;
    line.SimpleOffset(100, 20 * M_PI / 180, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], IntPoint(70, -70));
    EXPECT_EQ(out[1], IntPoint(1070, 929));
}

TEST(Layer, RemoveLargeRegionJudgesEachRegionByItsNetArea)
{
    // 10 mm outer (100 mm^2) with a 4 mm hole (-16): net 84; a 2 mm island
    // in the hole is a region of its own.
    auto make = []
    {
        CLayer layer = LayerOf({Square(0, 0, 10000, true, CONTOUR_PROFILE),
                                Square(3000, 3000, 4000, false, CONTOUR_PROFILE),
                                Square(4000, 4000, 2000, true, CONTOUR_PROFILE)});
        layer.UpdateInfo();
        return layer;
    };
    struct Case
    {
        double dLimit;
        bool bOuterKept, bHoleKept, bIslandKept;
    };
    const Case cases[] = {
        {84.0, true, true, true},
        {83.999, false, false, true},
        {3.999, false, false, false},
    };
    for (const Case& c : cases)
    {
        CLayer layer = make();
        CTopoNode tree;
        layer.BuildTopology(tree, 255);
        AssertRecorder recorder;
        EXPECT_EQ(layer.RemoveLargeRegion(tree, c.dLimit), 1);
        EXPECT_EQ(recorder.Total(), 0);
        EXPECT_EQ(!layer.m_Contours[0].empty(), c.bOuterKept) << c.dLimit;
        EXPECT_EQ(!layer.m_Contours[1].empty(), c.bHoleKept) << c.dLimit;
        EXPECT_EQ(!layer.m_Contours[2].empty(), c.bIslandKept) << c.dLimit;
        if (!c.bOuterKept)
        {
            EXPECT_EQ(layer.m_Contours[0].m_dArea, 0.0);
        }
        EXPECT_EQ(layer.m_Contours.size(), 3u);  // emptied in place
    }
}

TEST(Layer, RemoveLargeRegionReportsAnOuterChild)
{
    // Two outer squares nested: the inner one is not a hole.
    CLayer layer = LayerOf({Square(0, 0, 10000, true, CONTOUR_PROFILE),
                            Square(3000, 3000, 4000, true, CONTOUR_PROFILE)});
    layer.UpdateInfo();
    CTopoNode tree;
    layer.BuildTopology(tree, 255);
    AssertRecorder recorder;
    layer.RemoveLargeRegion(tree, 1.0);
    EXPECT_EQ(recorder.Count("cc.GetArea_Double(false)<=0"), 1);
    EXPECT_EQ(recorder.Count("cc.m_nDirection==LoopDirection::Inner"), 1);
    // Counted and emptied like a hole.
    EXPECT_TRUE(layer.m_Contours[1].empty());
}

CLayers StackAt(std::initializer_list<double> heights)
{
    CLayers layers;
    for (double h : heights)
        layers.push_back(LayerOf({Square(0, 0, 1000)}, h));
    return layers;
}

TEST(Layers, FindLayerByHeightTolerance)
{
    const CLayers layers = StackAt({0.1, 0.2, 0.3});
    AssertRecorder recorder;
    EXPECT_EQ(layers.FindLayerByHeight(0.200009), 1);
    EXPECT_EQ(layers.FindLayerByHeight(0.199991), 1);
    EXPECT_EQ(layers.FindLayerByHeight(0.20002), -1);
    EXPECT_EQ(layers.FindLayerByHeight(0.3), 2);
    EXPECT_EQ(layers.FindLayerByHeight(0.05), -1);
    EXPECT_EQ(CLayers().FindLayerByHeight(0.1), -1);
    EXPECT_EQ(recorder.Total(), 0);  // a miss is a normal answer
}

TEST(Layers, AppendLayersMatchesHeightsWithinTolerance)
{
    CLayers mine = StackAt({0.1, 0.2, 0.3});
    CLayers other = StackAt({0.2, 0.30005, 0.4});
    other[0].m_Contours[0].m_nContourID = 5;
    other[0].m_Contours.emplace_back();  // empty contours are never copied
    CLayers all = mine;
    all.AppendLayers(other, -1);
    EXPECT_EQ(all[0].m_Contours.size(), 1u);
    EXPECT_EQ(all[1].m_Contours.size(), 2u);
    EXPECT_EQ(all[2].m_Contours.size(), 2u);

    CLayers some = mine;
    some.AppendLayers(other, 5);
    EXPECT_EQ(some[1].m_Contours.size(), 2u);
    EXPECT_EQ(some[1].m_Contours[1].m_nContourID, 5);
    EXPECT_EQ(some[2].m_Contours.size(), 1u);

    // A layer may take its own contours.
    CLayer layer = LayerOf({Square(0, 0, 1000), Square(0, 0, 500)});
    EXPECT_EQ(layer.AppendContours(layer, -1), 2u);
    EXPECT_EQ(layer.m_Contours.size(), 4u);
    EXPECT_EQ(layer.m_Contours[3], layer.m_Contours[1]);
}

TEST(Layers, BoundBoxesSkipEmptyLayers)
{
    CLayers layers = StackAt({0.1, 0.2, 0.3});
    layers[0].m_Contours[0].clear();
    layers[2].m_Contours = {Rect(-2000, 500, 3000, 4000)};
    const _BoundBox3<_Point3<double>> box = layers.CalcBoundBox(true);
    EXPECT_EQ(box.min.z, 0.2);  // the empty layer's height does not count
    EXPECT_EQ(box.max.z, 0.3);
    EXPECT_DOUBLE_EQ(box.min.x, -2.0);
    EXPECT_DOUBLE_EQ(box.max.y, 4.0);
    EXPECT_EQ(layers.m_Box.min.x, box.min.x);

    // Rotated by 90 degrees and moved by (10, 20) mm: x' = -y + 10000,
    // y' = x + 20000 in units.
    const std::array<double, 9> rotate = {0, 1, 0, -1, 0, 0, 10000, 20000, 1};
    const _BoundBox3<_Point3<double>> turned = layers.CalcTransformedBoundBox(rotate);
    EXPECT_DOUBLE_EQ(turned.min.x, 6.0);
    EXPECT_DOUBLE_EQ(turned.max.x, 10.0);
    EXPECT_DOUBLE_EQ(turned.min.y, 18.0);
    EXPECT_DOUBLE_EQ(turned.max.y, 23.0);

    // A corner beyond 1e5 mm is reported and still folded in.
    layers[1].m_Contours = {Rect(0, 0, 200000000, 1000)};
    AssertRecorder recorder;
    EXPECT_DOUBLE_EQ(layers.CalcBoundBox(true).max.x, 200000.0);
    EXPECT_EQ(recorder.Count("tempP.x > -1e5 && tempP.x < 1e5"), 1);
}
}  // namespace
