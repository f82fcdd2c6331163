/*
 * Checks the in-memory behaviour of scan layers, paths and models: initial values, packed layer
 * numbers, moving and transforming, boxes, start points, scaling and copying. The tests build
 * small layers by hand or with the fixture and compare the results with numbers worked out from
 * the inputs. Boxes and start points have an unset state marked by special values, which moving
 * must keep and which a layer without points must return. Raw layer and path pointers are handed
 * over to the list they are pushed into.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PathPlan/ScanLayer.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
CScanPath PathOf(std::initializer_list<ScanPoint> points)
{
    // Only the points are filled in; height, speed and material keep the values of a new path.
    CScanPath path;
    path.m_vecList = points;
    return path;
}

ScanPoint Pt(float x, float y, float z = 0, float a = 0, float speed = 0)
{
    return ScanPoint{x, y, z, a, speed, 0};
}
}  // namespace

TEST(ScanLayer, NewLayerAndPathHaveTheirInitialValues)
{
    CScanLayer layer;
    EXPECT_EQ(layer.m_nFlags, 0);
    EXPECT_EQ(layer.m_nStoreMode, CScanLayer::SCANLAYER_IN_MEM);
    EXPECT_EQ(layer.m_nMaterial, -1);
    EXPECT_EQ(layer.m_nExtruder, -1);
    EXPECT_EQ(layer.m_nVersion, -1);
    EXPECT_EQ(layer.m_nPosition, -1);
    EXPECT_FLOAT_EQ(layer.m_fThickness, 0.25f);
    EXPECT_FALSE(layer.HasBox());
    EXPECT_FALSE(layer.HasStartPoint());
    // The first six values turn x and y and the last three shift x, y and z, so the ninth value is
    // a z shift and is 0 here, unlike in a 3x3 identity matrix.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(identity, identity + 9, layer.m_Placement));

    CScanPath path;
    EXPECT_EQ(path.m_nMaterial, -1);
    EXPECT_EQ(path.m_nExtruder, -1);
    EXPECT_FLOAT_EQ(path.m_fSpeedFactor, 1.0f);
    EXPECT_TRUE(path.m_vecList.empty());
}

TEST(ScanLayer, LayerNumberIsTheSignedUpperHalfOfTheFlags)
{
    CScanLayer layer;
    layer.m_nFlags = kLayerFlagPause;
    layer.SetLayerNumber(-3);
    EXPECT_EQ(layer.GetLayerNumber(), -3);
    EXPECT_EQ(layer.m_nFlags & 0xFFFF, kLayerFlagPause);
    // Setting a second number checks that the bits of the old one are cleared: any left over from
    // -3 (0xFFFD) would spoil 700 (0x02BC).
    layer.SetLayerNumber(700);
    EXPECT_EQ(layer.GetLayerNumber(), 700);
}

TEST(ScanLayer, TranslateMovesPointsBoxAndStartOnlyWhereSet)
{
    // A layer at height 0.4 with number 2, one path and two points. Its height, its path's height
    // and its points must all move together, so 0.4 + 3 gives 3.4.
    std::unique_ptr<CScanLayer> layer(MakeLayer(0.4f, 2, 1, 2));
    const ScanPoint first = layer->m_PathList[0]->m_vecList[0];
    layer->Translate(1, 2, 3);
    EXPECT_FALSE(layer->HasBox()) << "an empty box stays empty";
    EXPECT_FALSE(layer->HasStartPoint()) << "an unset start point stays unset";
    EXPECT_FLOAT_EQ(layer->m_fZ, 3.4f);
    EXPECT_FLOAT_EQ(layer->m_PathList[0]->m_fZ, 3.4f);
    EXPECT_FLOAT_EQ(layer->m_PathList[0]->m_vecList[0].x(), first.x() + 1);
    EXPECT_FLOAT_EQ(layer->m_PathList[0]->m_vecList[0].y(), first.y() + 2);

    ScanPoint start;
    // Asking for the start point also stores it in the layer, which is why it counts as set on the
    // next line. GetBox, in contrast, stores nothing.
    layer->GetStartPoint(start);
    ASSERT_TRUE(layer->HasStartPoint());
    layer->m_BoxMin[0] = layer->m_BoxMin[1] = layer->m_BoxMin[2] = 0;
    layer->m_BoxMax[0] = layer->m_BoxMax[1] = layer->m_BoxMax[2] = 1;
    layer->Translate(-1, 0, 0);
    EXPECT_FLOAT_EQ(layer->m_BoxMin[0], -1);
    EXPECT_FLOAT_EQ(layer->m_BoxMax[0], 0);
    EXPECT_FLOAT_EQ(layer->m_StartPoint.x(), start.x() - 1);
}

TEST(ScanLayer, TransformEmptiesTheBoxAndGetBoxRecomputesIt)
{
    CScanLayer layer;
    auto* path = new CScanPath(PathOf({Pt(1, 2, 0.2f), Pt(3, 5, 0.2f)}));
    layer.m_PathList.push_back(path);
    // This box is wrong on purpose. If the transform kept it, or GetBox used it, the maximum x
    // below would come out as something other than 8.
    layer.m_BoxMin[0] = layer.m_BoxMin[1] = layer.m_BoxMin[2] = 0;
    layer.m_BoxMax[0] = layer.m_BoxMax[1] = layer.m_BoxMax[2] = 9;
    layer.GetStartPoint(layer.m_StartPoint);

    // Rotate by 90 degrees, shift by 10 in x and lift by 1: x' = 10 - y, y' = x.
    const float rotate[9] = {0, 1, 0, -1, 0, 0, 10, 0, 1};
    layer.Transform(rotate);
    EXPECT_FALSE(layer.HasBox());
    EXPECT_FALSE(layer.HasStartPoint());
    float fMin[3];
    float fMax[3];
    layer.GetBox(fMin, fMax);
    // Point (1, 2) goes to (8, 1) and (3, 5) goes to (5, 3), so x runs from 5 to 8 and y from 1 to
    // 3. Both heights rise from 0.2 to 1.2.
    EXPECT_FLOAT_EQ(fMin[0], 5);
    EXPECT_FLOAT_EQ(fMax[0], 8);
    EXPECT_FLOAT_EQ(fMin[1], 1);
    EXPECT_FLOAT_EQ(fMax[1], 3);
    EXPECT_FLOAT_EQ(fMin[2], 1.2f);
    // Path and layer heights are fields of their own: they start at 0 and get the lift of 1,
    // whatever the z of the points.
    EXPECT_FLOAT_EQ(path->m_fZ, 1.0f);
    EXPECT_FLOAT_EQ(layer.m_fZ, 1.0f);
    EXPECT_FALSE(layer.HasBox()) << "the computed box is not stored";
}

TEST(ScanLayer, BoxOfALayerWithoutPointsIsEmpty)
{
    CScanLayer layer;
    // A path without points must add nothing to the box, just as if the layer had no path.
    layer.m_PathList.push_back(new CScanPath);
    float fMin[3];
    float fMax[3];
    layer.GetBox(fMin, fMax);
    EXPECT_EQ(fMin[0], kEmptyBoxMin);
    EXPECT_EQ(fMax[2], kEmptyBoxMax);
    ScanPoint start;
    layer.GetStartPoint(start);
    EXPECT_EQ(start.x(), kUnsetStartX);
}

TEST(ScanPath, FirstSegmentFeedRatio)
{
    // The ratio is extrusion divided by length for the first segment that counts. A point's
    // extrusion belongs to the segment that ends at it. In the first case the 0.005 segment is
    // passed over and the next gives 0.1 / 2 = 0.05; in the travel case (3, 4) to (3, 6) gives 1 /
    // 2 = 0.5. A rise in z alone has no planar length, so it is passed over too.
    struct Case
    {
        const char* szName;
        CScanPath path;
        float fExpected;
    };
    const Case cases[] = {
        {"skips a segment of 0.005",
         PathOf({Pt(0, 0), Pt(0.005f, 0, 0, 0.3f), Pt(2.005f, 0, 0, 0.1f)}), 0.05f},
        {"one point", PathOf({Pt(0, 0, 0, 1)}), 0},
        {"travel then extrusion", PathOf({Pt(0, 0), Pt(3, 4, 0, 0), Pt(3, 6, 0, 1)}), 0.5f},
        {"planar length only", PathOf({Pt(0, 0, 0), Pt(0, 0, 5, 1), Pt(0, 2, 5, 1)}), 0.5f},
        {"no extrusion at all", PathOf({Pt(0, 0), Pt(1, 0), Pt(2, 0)}), 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.path.FirstSegmentFeedRatio(), c.fExpected) << c.szName;
}

TEST(ScanLayer, InsertByHeightKeepsEqualHeightsInInsertionOrder)
{
    CScanModel model;
    CScanLayer* first = MakeLayer(0.2f, 1, 0, 0);
    CScanLayer* second = MakeLayer(0.4f, 2, 0, 0);
    // The third layer has the height of the first, so it must land behind it and before the 0.4
    // layer.
    CScanLayer* third = MakeLayer(0.2f, 3, 0, 0);
    for (CScanLayer* layer : {first, second, third})
        InsertLayerByHeight(model.m_LayerList, layer);
    EXPECT_EQ(model.m_LayerList, (ScanLayerList{first, third, second}));
}

TEST(ScanLayer, ScalePathsAndTemperatureOnMemoryLayers)
{
    std::unique_ptr<CScanLayer> layer(MakeLayer(0.2f, 1, 2, 3));
    layer->m_PathList.push_back(new CScanPath(PathOf({Pt(0, 0, 0, 0.5f, 9)})));
    // A second layer built from the same arguments serves as the unscaled reference, because
    // scaling changes the first one in place.
    const std::unique_ptr<const CScanLayer> original(MakeLayer(0.2f, 1, 2, 3));

    AssertRecorder reports;
    layer->ScalePaths(2.0f, 55.0f);
    for (int j = 0; j < 2; ++j)
    {
        const CScanPath* path = layer->m_PathList[j];
        const CScanPath* before = original->m_PathList[j];
        EXPECT_FLOAT_EQ(path->m_fSpeed, 55.0f);
        EXPECT_FLOAT_EQ(path->m_vecList[0].a(), before->m_vecList[0].a()) << "first point kept";
        EXPECT_FLOAT_EQ(path->m_vecList[0].speed(), before->m_vecList[0].speed());
        // Scaling starts at the second point, because no segment of the path ends at the first
        // one.
        for (size_t k = 1; k < path->m_vecList.size(); ++k)
        {
            EXPECT_FLOAT_EQ(path->m_vecList[k].a(), 2 * before->m_vecList[k].a());
            EXPECT_FLOAT_EQ(path->m_vecList[k].speed(), 55.0f);
        }
    }
    EXPECT_FLOAT_EQ(layer->m_PathList[2]->m_vecList[0].a(), 0.5f) << "a one-point path is left";

    // Non-positive values leave extrusion and speed alone.
    layer->ScalePaths(0, -1);
    EXPECT_FLOAT_EQ(layer->m_PathList[0]->m_fSpeed, 55.0f);
    layer->SetPathTemperature(190);
    EXPECT_EQ(layer->m_PathList[1]->m_nTemperature, 190);
    EXPECT_EQ(reports.Total(), 0);

    // Only the mode is switched; the paths are still in memory. Each of the two calls therefore
    // reports once and then still changes them.
    layer->m_nStoreMode = CScanLayer::SCANLAYER_IN_FILE;
    layer->ScalePaths(1.0f, 10.0f);
    layer->SetPathTemperature(200);
    EXPECT_EQ(reports.Count("m_nStoreMode == CScanLayer::SCANLAYER_IN_MEM"), 2);
    EXPECT_EQ(layer->m_PathList[1]->m_nTemperature, 200) << "the operation goes on";
    // The mode is put back before the layer is destroyed, to match the paths it really holds.
    layer->m_nStoreMode = CScanLayer::SCANLAYER_IN_MEM;
}

TEST(ScanLayer, CopiesAreDeepAndCopyingOntoItselfKeepsEverything)
{
    std::unique_ptr<CScanLayer> source(MakeLayer(0.6f, 3, 2, 4));
    source->m_fThickness = 0.3f;
    CScanLayer copy;
    // The target starts with a path of its own, so a size of 2 afterwards shows that copying
    // replaces the list and does not append to it.
    copy.m_PathList.push_back(new CScanPath);
    copy.CopyFrom(*source);
    ASSERT_EQ(copy.m_PathList.size(), 2u);
    EXPECT_NE(copy.m_PathList[0], source->m_PathList[0]);
    EXPECT_EQ(copy.m_PathList[1]->m_vecList.size(), 4u);
    EXPECT_EQ(copy.GetLayerNumber(), 3);
    EXPECT_FLOAT_EQ(copy.m_fThickness, 0.3f);
    EXPECT_EQ(copy.m_StartScript, source->m_StartScript);

    // A copy that cleared its target first would lose the source here, since both are the same
    // layer.
    source->CopyFrom(*source);
    EXPECT_EQ(source->m_PathList.size(), 2u);
    EXPECT_EQ(source->m_PathList[0]->m_vecList.size(), 4u);

    CScanModel model;
    // The model takes over the layer; releasing the smart pointer avoids a second delete.
    model.m_LayerList.push_back(source.release());
    model.m_StartScript = {"G28"};
    model.CopyFrom(model);
    ASSERT_EQ(model.m_LayerList.size(), 1u);
    EXPECT_EQ(model.m_LayerList[0]->m_PathList.size(), 2u);
    CScanModel other;
    other.CopyFrom(model);
    EXPECT_EQ(other.m_StartScript, model.m_StartScript);
    ASSERT_EQ(other.m_LayerList.size(), 1u);
    EXPECT_NE(other.m_LayerList[0], model.m_LayerList[0]);
    other.Clear();
    EXPECT_TRUE(other.m_LayerList.empty());
    EXPECT_EQ(other.m_StartScript, model.m_StartScript) << "the scripts stay";
}

TEST(ScanLayer, ListHelpersApplyToEveryLayer)
{
    CScanModel model;
    model.m_LayerList = {MakeLayer(0.2f, 1, 1, 2), MakeLayer(0.4f, 2, 1, 2)};
    float fMin[3];
    float fMax[3];
    GetLayerListBox(model.m_LayerList, fMin, fMax);
    EXPECT_FLOAT_EQ(fMin[2], 0.2f);
    EXPECT_FLOAT_EQ(fMax[2], 0.4f);
    TranslateLayerList(model.m_LayerList, 0, 0, 1);
    // The seventh value shifts x by 5 and the turn part is the identity. The lift of 1 comes from
    // the translation before it, so the top layer ends at 0.4 + 1 = 1.4.
    const float shift[9] = {1, 0, 0, 0, 1, 0, 5, 0, 0};
    TransformLayerList(model.m_LayerList, shift);
    float fMovedMin[3];
    float fMovedMax[3];
    GetLayerListBox(model.m_LayerList, fMovedMin, fMovedMax);
    EXPECT_FLOAT_EQ(fMovedMin[0], fMin[0] + 5);
    EXPECT_FLOAT_EQ(fMovedMax[2], 1.4f);
    EXPECT_FLOAT_EQ(model.m_LayerList[1]->m_fZ, 1.4f);

    ScanLayerList empty;
    // The arrays still hold the earlier box, so the call has to overwrite them even for an empty
    // list.
    GetLayerListBox(empty, fMin, fMax);
    EXPECT_EQ(fMin[1], kEmptyBoxMin);
    EXPECT_EQ(fMax[1], kEmptyBoxMax);
}
