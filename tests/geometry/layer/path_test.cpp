#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "geometry/path.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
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
