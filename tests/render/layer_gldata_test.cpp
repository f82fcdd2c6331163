/*
 * Builds small hand-made layers, turns them into vertex data with BuildLayersLineData or
 * BuildLayersTubeData, and compares the result with counts and coordinates worked out by hand. The
 * line output is a flat vertex array cut into paths by PathHeadIdx, and LayerHeadIdx groups those
 * paths by layer. The tube output has a single index, HeadIdx, holding vertex offsets per layer.
 * Many checks use absolute vertex positions, so changing a fixture's points, flags or order shifts
 * the expected numbers in the tests that use it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "render/LayerGLData.h"
#include "tests/render/render_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// The thickness also serves as the line width of a contour that has no width of its own, so the
// default of 0.2 matters to the outline and tube tests.
CLayer MakeLayer(double dHeight, std::vector<CContour> contours, double dThickness = 0.2)
{
    CLayer layer;
    layer.m_dHeight = dHeight;
    layer.m_dThickness = dThickness;
    layer.m_Contours = std::move(contours);
    return layer;
}

// The first point is repeated at the end, which gives five points and a contour closed by its
// coordinates. Without that repeat, a profile such as 0x01 would gain an end marker.
CContour Square(int32_t nFlags)
{
    return MakeContour({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, nFlags);
}

// Layers at 0.2 and 0.4 with a closed square and an open profile each.
CLayers TwoLayers()
{
    CContour inner = Square(0x21);
    // Two values pick the drawn part by skipping points at either end: 1 from the front and 1 from
    // the back leave points 1 to 3, so this contour gets a marker.
    inner.m_nValues = {1, 1};
    CLayers layers;
    layers.push_back(
        MakeLayer(0.2, {Square(0x01), MakeContour({{20, 0}, {30, 0}, {30, 5}}, 0x101)}));
    layers.push_back(MakeLayer(0.4, {inner, MakeContour({{20, 0}, {30, 0}, {30, 5}}, 0x14)}));
    return layers;
}

// Positions are compared with gtest's float tolerance, while the type is a small whole number
// stored as a float and has to match exactly.
void ExpectVertex(const PathVertex& v, float x, float y, float z, float type, const char* szWhat)
{
    EXPECT_FLOAT_EQ(v.x, x) << szWhat;
    EXPECT_FLOAT_EQ(v.y, y) << szWhat;
    EXPECT_FLOAT_EQ(v.z, z) << szWhat;
    EXPECT_EQ(v.type, type) << szWhat;
}

// The vertices are compared byte for byte, so even a difference in the last bit of a float counts
// as a mismatch.
bool SameData(const GLPathData& a, const GLPathData& b)
{
    return a.size() == b.size() && a.PathHeadIdx == b.PathHeadIdx &&
           a.LayerHeadIdx == b.LayerHeadIdx &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(PathVertex)) == 0;
}
}  // namespace

// With no layers the index vectors still get their closing entries, and the box stays inside out,
// with min at the largest 32-bit integer and max at the smallest, so it encloses nothing.
TEST(LayerLineData, NoLayers)
{
    CLayers layers;
    GLPathData data;
    BuildLayersLineData(layers, data, 1, 0);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(data.PathHeadIdx, (std::vector<int>{0}));
    EXPECT_EQ(data.LayerHeadIdx, (std::vector<int>{1}));
    EXPECT_EQ(layers.m_Box.min.x, 2147483647.0);
    EXPECT_EQ(layers.m_Box.max.z, -2147483648.0);
}

TEST(LayerLineData, TwoLayersWithTravelMarkersAndBox)
{
    CLayers layers = TwoLayers();
    GLPathData data;
    BuildLayersLineData(layers, data, 1, 0);
    ASSERT_EQ(data.size(), 26u);
    EXPECT_EQ(data.capacity(), 26u) << "sized once";
    // Layer 0 owns paths 0 and 1, and layer 1 owns paths 2 to 4, the last being the marker. The
    // closing 6 is the size of PathHeadIdx, one more than the number of paths.
    EXPECT_EQ(data.LayerHeadIdx, (std::vector<int>{0, 2, 6}));
    // A strip is two travel vertices plus its points: 2 + 5 = 7 for the square and 2 + 3 = 5 for
    // the open contour. Both layers make 24, and the marker's two vertices follow after all strips
    // of its layer, giving 26.
    EXPECT_EQ(data.PathHeadIdx, (std::vector<int>{0, 7, 12, 19, 24, 26}));
    ExpectVertex(data[0], 0, 0, 0, 15, "the first travel starts at the origin");
    ExpectVertex(data[1], 0, 0, 0.2f, 15, "to the first point");
    ExpectVertex(data[2], 0, 0, 0.2f, 0, "outer profile");
    ExpectVertex(data[7], 0, 0, 0.2f, 15, "travel from the square's end");
    ExpectVertex(data[9], 20, 0, 0.2f, 0, "open profile");
    ExpectVertex(data[12], 30, 5, 0.2f, 15, "a layer's first travel from the layer before");
    ExpectVertex(data[14], 0, 0, 0.4f, 1, "inner profile");
    ExpectVertex(data[21], 20, 0, 0.4f, 7, "support lines");
    ExpectVertex(data[24], 10, 0, 0.4f, 15, "marker start");
    ExpectVertex(data[25], 0, 10, 0.4f, 15, "marker end");
    EXPECT_DOUBLE_EQ(layers.m_Box.min.x, 0);
    EXPECT_DOUBLE_EQ(layers.m_Box.min.y, 0);
    EXPECT_DOUBLE_EQ(layers.m_Box.min.z, 0.2);
    EXPECT_DOUBLE_EQ(layers.m_Box.max.x, 30);
    EXPECT_DOUBLE_EQ(layers.m_Box.max.y, 10);
    EXPECT_DOUBLE_EQ(layers.m_Box.max.z, 0.4);
}

// Turning travel off keeps the vertex count and collapses the two leading vertices onto the
// strip's first point, so positions in the array are the same in both modes.
TEST(LayerLineData, WithoutTravelEveryStripStartsAtItsFirstPoint)
{
    CLayers layers = TwoLayers();
    GLPathData data;
    BuildLayersLineData(layers, data, 0, 0);
    ASSERT_EQ(data.size(), 26u);
    for (size_t k = 0; k + 1 < data.PathHeadIdx.size(); ++k)
    {
        const int i = data.PathHeadIdx[k];
        // A strip here has at least 2 + 3 vertices, so a path of exactly two can only be a marker,
        // whose ends differ by design.
        if (data.PathHeadIdx[k + 1] - i == 2)
            continue;  // a marker
        EXPECT_EQ(data[i].x, data[i + 1].x) << k;
        EXPECT_EQ(data[i].y, data[i + 1].y) << k;
        EXPECT_EQ(data[i].type, 15.0f);
        EXPECT_EQ(data[i + 1].type, 15.0f);
    }
}

// For n points, values {a, b} put the marker between points a and n - 1 - b. On the square {1, 1}
// gives points 1 and 3, hence x = 10. {1, -3} gives 4 + 3 = 7, past the last index 4, so nothing
// is drawn. The extreme pair would overflow a 32-bit subtraction. Three values are ignored, and
// the marker runs from the first point as if there were none.
TEST(LayerLineData, EndMarkers)
{
    struct Case
    {
        const char* szName;
        CContour contour;
        std::vector<int32_t> values;
        size_t nMarkers;
        float fFirstX;  // of the marker
    };
    const CContour open = MakeContour({{0, 0}, {5, 0}, {5, 5}}, 0x01);
    const Case cases[] = {
        {"closed profile without values", Square(0x01), {}, 0, 0},
        {"open profile", MakeContour({{0, 0}, {5, 0}, {5, 5}}, 0x101), {}, 0, 0},
        {"unclosed by its points", open, {}, 1, 0},
        {"values pick the drawn part", Square(0x01), {1, 1}, 1, 10},
        {"values beyond the points", Square(0x01), {1, -3}, 0, 0},
        {"a negative start", Square(0x01), {-1, 1}, 0, 0},
        {"values from far away", Square(0x01), {2147483647, -2147483647 - 1}, 0, 0},
        {"three values", open, {1, 1, 1}, 1, 0},
        {"no profile", MakeContour({{0, 0}, {5, 0}, {5, 5}}, 0x10), {}, 0, 0},
    };
    for (const Case& c : cases)
    {
        CContour contour = c.contour;
        contour.m_nValues = c.values;
        CLayers layers;
        layers.push_back(MakeLayer(1.0, {contour}));
        GLPathData data;
        BuildLayersLineData(layers, data, 1, 0);
        // One contour makes one strip, so a marker, if present, starts right behind it.
        const size_t nStrip = 2 + contour.size();
        ASSERT_EQ(data.size(), nStrip + 2 * c.nMarkers) << c.szName;
        if (c.nMarkers)
        {
            EXPECT_EQ(data[nStrip].x, c.fFirstX) << c.szName;
        }
    }
}

// With {3, 3} on five points the start is 3 and the end is 4 - 3 = 1. Three such contours over two
// layers raise one report, yet each still gets its marker.
TEST(LayerLineData, MarkersInTheWrongOrderAreReportedOnceAndDrawn)
{
    AssertRecorder recorder;
    CContour backwards = Square(0x01);
    backwards.m_nValues = {3, 3};
    CLayers layers;
    layers.push_back(MakeLayer(1.0, {backwards, backwards}));
    layers.push_back(MakeLayer(2.0, {backwards}));
    GLPathData data;
    BuildLayersLineData(layers, data, 1, 0);
    EXPECT_EQ(recorder.Count("n0<n1"), 1);
    EXPECT_EQ(data.size(), 3u * (7 + 2));
    // The two strips of the first layer take 7 + 7 vertices, so its first marker begins at 14.
    EXPECT_EQ(data[14].x, 0.0f) << "from point 3";
    EXPECT_EQ(data[14].y, 10.0f);
    EXPECT_EQ(data[15].x, 10.0f) << "to point 1";
}

TEST(LayerLineData, PointsMarkedLeftOutAreNotDrawn)
{
    CContour c = MakeContour({{0, 0}, {5, 0}, {5, 5}}, 0x10);
    // An x of 2147483647 is the mark for a left-out point. It must reach neither the strip nor the
    // box, and the y of 99 would show up in the box if it did.
    c.insert(c.begin() + 1, ClipperLib::IntPoint(2147483647, 99));
    CLayers layers;
    layers.push_back(MakeLayer(1.0, {c}));
    GLPathData data;
    BuildLayersLineData(layers, data, 1, 0);
    EXPECT_EQ(data.size(), 2u + 3);
    EXPECT_EQ(layers.m_Box.max.x, 5.0);
    EXPECT_EQ(layers.m_Box.max.y, 5.0);
}

// The extruder number sits above bit 16 of the flags and adds 16 to the type once, whatever its
// size: 5 gives 16 + 0, and 1 gives 16 + 7 = 23.
TEST(LayerLineData, ExtrudersAboveTheSecondShowAsTheSecond)
{
    CLayers layers;
    layers.push_back(MakeLayer(1.0, {MakeContour({{0, 0}, {1, 0}}, 0x101 | (5 << 16)),
                                     MakeContour({{0, 0}, {1, 0}}, 0x14 | (1 << 16))}));
    GLPathData data;
    BuildLayersLineData(layers, data, 1, 0);
    ASSERT_EQ(data.size(), 8u);
    EXPECT_EQ(data[2].type, 16.0f);
    EXPECT_EQ(data[6].type, 23.0f);
}

TEST(LayerLineData, WithContoursEachLineGetsItsOutline)
{
    // Three points: the layer offset unites no loop of two.
    CContour line = MakeContour({{0, 0}, {5, 0}, {10, 0}}, 0x14);
    line.m_dWidth = 0.4;
    CLayers layers;
    layers.push_back(
        MakeLayer(1.0, {line, MakeContour({{0, 5}, {5, 5}, {10, 6}}, 0x01 | (1 << 16))}));
    GLPathData data;
    BuildLayersLineData(layers, data, 1, 1, 2);
    EXPECT_EQ(data.capacity(), data.size());
    EXPECT_EQ(data.LayerHeadIdx.front(), 0);
    ASSERT_GE(data.PathHeadIdx.size(), 5u);
    // The outline of the first line, then the line there and back.
    const int nOutline = data.PathHeadIdx[0];
    const int nBack = data.PathHeadIdx[1];
    float fMaxY = 0;
    float fMinX = 0;
    // The first two vertices are the travel pair of type 15, so the outline proper starts two
    // further on.
    for (int i = nOutline + 2; i < nBack; ++i)
    {
        EXPECT_EQ(data[i].type, 7.0f);
        fMaxY = std::max(fMaxY, std::fabs(data[i].y));
        fMinX = std::min(fMinX, data[i].x);
    }
    EXPECT_NEAR(fMaxY, 0.2, 0.02) << "half the width from the centre";
    EXPECT_NEAR(fMinX, -0.2, 0.02);
    // Two travel vertices, three points out and the same three back.
    EXPECT_EQ(data.PathHeadIdx[2] - nBack, 2 + 6);
    EXPECT_EQ(data[nBack + 2].type, 23.0f) << "the other extruder's class";
    EXPECT_EQ(data[nBack + 7].x, 0.0f) << "and back";
    // No markers; the second line's width comes from the layer.
    const int nSecondBack = data.PathHeadIdx[data.PathHeadIdx.size() - 2];
    EXPECT_EQ(data[nSecondBack + 2].type, 0.0f) << "extruder 1 becomes 0";
    EXPECT_EQ(data.size() - size_t(nSecondBack), 2u + 6);
}

// The 150 contours mix two flag values, own widths and widths taken from the layer. The
// single-threaded result is the reference, so neither the order nor the values may depend on how
// the work is shared out.
TEST(LayerLineData, OutlinesAreTheSameForEveryThreadCount)
{
    CLayers layers;
    for (int j = 0; j < 6; ++j)
    {
        std::vector<CContour> contours;
        for (int i = 0; i < 25; ++i)
        {
            CContour c =
                MakeContour({{0, double(i)}, {10, i + 0.5}, {20, double(i)}, {20, i + 3.0}},
                            i % 2 ? 0x01 : 0x12);
            c.m_dWidth = i % 3 ? 0.4 : 0;
            contours.push_back(c);
        }
        layers.push_back(MakeLayer(0.2 * (j + 1), contours));
    }
    GLPathData one;
    BuildLayersLineData(layers, one, 1, 1, 1);
    for (int nThreads : {2, 5, 0})
    {
        GLPathData many;
        BuildLayersLineData(layers, many, 1, 1, nThreads);
        EXPECT_TRUE(SameData(one, many)) << nThreads;
    }
}

// The contour sets no width, so it takes the layer's NaN. The outline is dropped, but the centre
// line stays, with 2 + 3 + 3 = 8 vertices.
TEST(LayerLineData, AWidthBeyondNumbersGivesNoOutline)
{
    CLayers layers;
    layers.push_back(MakeLayer(1.0, {MakeContour({{0, 0}, {5, 0}, {10, 0}}, 0x01)},
                               std::numeric_limits<double>::quiet_NaN()));
    GLPathData data;
    BuildLayersLineData(layers, data, 1, 1);
    EXPECT_EQ(data.PathHeadIdx, (std::vector<int>{0, 8})) << "only there and back";
}

TEST(LayerLineData, ANonEmptyOutputIsReportedAndReplaced)
{
    AssertRecorder recorder;
    CLayers layers = TwoLayers();
    GLPathData data;
    data.resize(3);
    // Both the vertices and an index are filled beforehand, so leftovers in either would show in
    // the final sizes.
    data.LayerHeadIdx = {0};
    BuildLayersLineData(layers, data, 1, 0);
    EXPECT_EQ(recorder.Count(
                  "glData.empty() && glData.LayerHeadIdx.empty() && glData.PathHeadIdx.empty()"),
              1);
    EXPECT_EQ(data.size(), 26u);
    EXPECT_EQ(data.LayerHeadIdx, (std::vector<int>{0, 2, 6}));
}

TEST(LayerTubeData, GroupsCodesAndWidths)
{
    CContour wide = MakeContour({{0, 0}, {10, 0}}, 0x21);
    wide.m_dWidth = 0.6;
    CLayers layers;
    layers.push_back(
        MakeLayer(0.2, {MakeContour({{0, 0}, {10, 0}}, 0x01), MakeContour({{5, 5}}, 0x01), wide}));
    layers.push_back(MakeLayer(0.4, {MakeContour({{0, 0}, {10, 0}}, 0x14 | (1 << 16))}, 0.3));
    GLMeshData data;
    ASSERT_TRUE(BuildLayersTubeData(layers, data, true));
    EXPECT_EQ(data.capacity(), data.size());
    // A segment takes 36 vertices at this level. Layer 0 has two drawable segments, 72 vertices,
    // and layer 1 adds one more to reach 108.
    EXPECT_EQ(data.HeadIdx, (std::vector<int>{0, 72, 108}));
    // Contour 0 class 0; contour 1 draws nothing but counts; contour 2 class 1.
    EXPECT_EQ(data[0].group, 0.0f);
    // The group is 32 times the contour's number plus its type: 32 * 2 + 1 = 65. Numbering runs on
    // across layers, so the next layer's contour is number 3.
    EXPECT_EQ(data[36].group, 65.0f);
    EXPECT_EQ(data[72].group, float(32 * 3 + 23));
    EXPECT_EQ(data[71].facet, 0.0f);
    EXPECT_EQ(data[72].facet, 1.0f);
    float fMaxY[2] = {0, 0};
    float fMinZ = 10;
    for (int i = 0; i < 72; ++i)
        fMaxY[i / 36] = std::max(fMaxY[i / 36], std::fabs(data[i].y));
    for (int i = 72; i < 108; ++i)
        fMinZ = std::min(fMinZ, data[i].z);
    EXPECT_FLOAT_EQ(fMaxY[0], 0.1f) << "no width: 0.2 wide";
    EXPECT_FLOAT_EQ(fMaxY[1], 0.3f);
    // The tube reaches down from the layer height by 0.99 of the thickness, to 0.4 - 0.297 =
    // 0.103.
    EXPECT_FLOAT_EQ(fMinZ, float(0.4 - 0.99 * 0.3));
}

// The last argument is a budget that selects the level of detail. A budget of 3456, which is 36 *
// 96, is just enough for level 0, and one less drops to 18 vertices. At 383 the build declines by
// returning false.
TEST(LayerTubeData, LevelAndDeclineFollowTheBudget)
{
    CLayers layers;
    layers.push_back(MakeLayer(0.2, {MakeContour({{0, 0}, {10, 0}}, 0x01)}));
    GLMeshData data;
    ASSERT_TRUE(BuildLayersTubeData(layers, data, true, 2 * 18 * 96));
    EXPECT_EQ(data.size(), 36u) << "level 0";
    GLMeshData trapezoid;
    ASSERT_TRUE(BuildLayersTubeData(layers, trapezoid, true, 2 * 18 * 96 - 1));
    EXPECT_EQ(trapezoid.size(), 18u) << "level 1";
    GLMeshData none;
    // Filled in advance to show that declining also empties the output instead of leaving old
    // vertices behind.
    none.resize(5);
    EXPECT_FALSE(BuildLayersTubeData(layers, none, false, 2 * 2 * 96 - 1));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(none.HeadIdx.empty());
}
