// Scan-path ordering with joints off: groups, nearest-first picking with
// its tie rules, seam choice and the layer start.

#include <gtest/gtest.h>

#include <set>

#include "geometry/scan/scanpathbuilder.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
constexpr int32_t kInfill = CScanPathBuilder::kInfillContour;
constexpr int32_t kSupport = 0x4;

CContour Tagged(CContour c, int32_t nFlag, int32_t nID)
{
    c.m_nContourFlag = nFlag;
    c.m_nContourID = nID;
    return c;
}

// A builder with joints off and, unless asked for, no seam gap, so that a
// closed path is its rotated contour.
CScanPathBuilder MakeBuilder(std::vector<CContour> contours, int32_t nFlags,
                             ClipperLib::IntPoint curPos, bool bSeamGap = false)
{
    CScanPathBuilder builder;
    builder.m_Layer = LayerOf(std::move(contours), 0.3);
    builder.m_Layer.m_dThickness = 0.2;
    builder.m_nFlags = nFlags;
    builder.m_CurPos = curPos;
    builder.m_nJointExtend = 1;
    if (!bSeamGap)
        builder.m_nJointGap = 0;
    return builder;
}

std::vector<int32_t> IdsOf(const CLayer& paths)
{
    std::vector<int32_t> ids;
    for (const CContour& c : paths.m_Contours)
        ids.push_back(c.m_nContourID);
    return ids;
}

void ExpectAllConsumed(const CScanPathBuilder& builder)
{
    for (const CContour& c : builder.m_Layer.m_Contours)
        EXPECT_TRUE(c.empty());
}

// A profile with corners of both kinds (turning angles +90, +90, +135,
// -90, +135 degrees at its vertices 0 to 4).
CContour Arrow()
{
    return Tagged(
        Polyline({{0, 0}, {100000, 0}, {100000, 100000}, {50000, 50000}, {0, 100000}, {0, 0}}),
        CONTOUR_PROFILE, 1);
}
}  // namespace

TEST(ScanPathOrder, HoleFollowsItsOuterBeforeANearerRegion)
{
    AssertRecorder reports;
    CScanPathBuilder builder =
        MakeBuilder({Tagged(Square(0, 0, 10000), CONTOUR_PROFILE, 1),
                     Tagged(Square(3000, 3000, 4000, false), CONTOUR_PROFILE, 2),
                     Tagged(Square(-3000, 0, 2000), CONTOUR_PROFILE, 3)},
                    CScanPathBuilder::kSeamNear, {0, 0}, true);
    builder.BuildFromRegions();
    // After the outer the other region's (-1000, 0) is 1.03 mm away and the
    // hole 4.1 mm: the hole still comes first.
    EXPECT_EQ(IdsOf(builder.m_PathLayer), (std::vector<int32_t>{1, 2, 3}));
    // The hole's seam is its vertex nearest to where the outer ended,
    // (0, 250) after the seam gap.
    EXPECT_EQ(builder.m_SeamPoints,
              (std::vector<ClipperLib::IntPoint>{{0, 0}, {3000, 3000}, {-1000, 2000}}));
    const CLayer& paths = builder.m_PathLayer;
    EXPECT_EQ(paths.m_Contours[0].front(), ClipperLib::IntPoint(250, 0));
    EXPECT_EQ(paths.m_Contours[0].back(), ClipperLib::IntPoint(0, 250));
    EXPECT_EQ(paths.m_Contours[1].front(), ClipperLib::IntPoint(3000, 3250));
    EXPECT_EQ(paths.m_Contours[1].back(), ClipperLib::IntPoint(3250, 3000));
    for (const CContour& path : paths.m_Contours)
    {
        EXPECT_EQ(path.m_nValues, (std::vector<int32_t>{0, 0}));
        EXPECT_FALSE(path.m_Box.IsUnset());
    }
    EXPECT_EQ(builder.m_CurPos, paths.m_Contours[2].back());
    EXPECT_DOUBLE_EQ(paths.m_dHeight, 0.3);
    EXPECT_DOUBLE_EQ(paths.m_dThickness, 0.2);
    ExpectAllConsumed(builder);
    EXPECT_EQ(reports.Total(), 0);
}

TEST(ScanPathOrder, TieRules)
{
    const CContour right = Tagged(Square(1000, 0, 1000), CONTOUR_PROFILE, 1);
    const CContour left = Tagged(Square(-2000, 0, 1000), CONTOUR_PROFILE, 2);
    struct Case
    {
        const char* szName;
        std::vector<CContour> contours;
        int32_t nFlags;
        ClipperLib::IntPoint curPos;
        std::vector<int32_t> ids;
        ClipperLib::IntPoint firstPoint;  // of the first path
    };
    const Case cases[] = {
        {"equal distance: the earlier entry wins", {right, left}, 1, {0, 0}, {1, 2}, {1000, 0}},
        {"equal distance, other order", {left, right}, 1, {0, 0}, {2, 1}, {-1000, 0}},
        {"open path with equally far ends starts at its first point",
         {Tagged(Polyline({{-1000, 500}, {1000, 500}}), kInfill, 1)},
         1,
         {0, 0},
         {1},
         {-1000, 500}},
        {"open path nearer at its end is reversed",
         {Tagged(Polyline({{-3000, 500}, {1000, 500}}), kInfill, 1)},
         1,
         {0, 0},
         {1},
         {1000, 500}},
        {"equally near vertices: the lower index",
         {Tagged(Square(-1000, -1000, 2000), CONTOUR_PROFILE, 1)},
         1,
         {0, -2000},
         {1},
         {-1000, -1000}},
        {"seam rule 16 without references: vertex 0",
         {Tagged(Square(0, 0, 1000), CONTOUR_PROFILE, 1)},
         16,
         {1000, 1000},
         {1},
         {0, 0}},
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CScanPathBuilder builder = MakeBuilder(c.contours, c.nFlags, c.curPos);
        builder.BuildFromRegions();
        EXPECT_EQ(IdsOf(builder.m_PathLayer), c.ids) << c.szName;
        ASSERT_FALSE(builder.m_PathLayer.m_Contours.empty()) << c.szName;
        EXPECT_EQ(builder.m_PathLayer.m_Contours[0].front(), c.firstPoint) << c.szName;
        ExpectAllConsumed(builder);
        EXPECT_EQ(reports.Total(), 0) << c.szName;
    }
}

TEST(ScanPathOrder, FindNearestPositions)
{
    CScanPathBuilder builder;
    builder.m_Layer = LayerOf(
        {Square(3000, 0, 1000), Polyline({{-1000, 500}, {-500, 0}, {1000, -500}}), CContour()});
    builder.m_Layer.UpdateInfo();
    // The open contour's ends are equally far: the last point wins and is
    // stored as the end of the last segment. The empty one is skipped.
    const std::vector<CTopoNode> list{{2, 1}, {1, 1}, {0, 1}};
    ScanPos pos = builder.FindNearest(list, {0, 0});
    EXPECT_EQ(pos.nContourIdx, 1u);
    EXPECT_EQ(pos.nPointIdx, 1u);
    EXPECT_DOUBLE_EQ(pos.dPos, 1.0);
    EXPECT_DOUBLE_EQ(pos.dScore, -1.0);
    pos = builder.FindNearest({{0, 1}}, {4100, 1100});
    EXPECT_EQ(pos.nContourIdx, 0u);
    EXPECT_EQ(pos.nPointIdx, 2u);
    EXPECT_DOUBLE_EQ(pos.dPos, 0.0);
    EXPECT_EQ(builder.FindNearest({{2, 1}}, {0, 0}).nContourIdx, ScanPos::kNoContour);
}

TEST(ScanPathOrder, SeamRules)
{
    struct Case
    {
        int32_t nFlags;
        std::vector<ClipperLib::IntPoint> refs;
        ClipperLib::IntPoint seam;
    };
    // Seen from far below, the distance terms are nearly equal and the
    // corner terms decide.
    const Case cases[] = {
        {1, {}, {0, 0}},                                 // vertices 0 and 1 tie: the lower
        {5, {}, {100000, 100000}},                       // sharpest left turn (tied with 4)
        {9, {}, {50000, 50000}},                         // the right turn
        {16, {{0, 100000}}, {0, 100000}},                // at the reference seam
        {16, {{1000, 99000}, {60000, 0}}, {0, 100000}},  // at the nearest reference
        {16, {}, {0, 0}},                                // no references: vertex 0
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CScanPathBuilder builder = MakeBuilder({Arrow()}, c.nFlags, {50000, -1000000});
        builder.m_RefPoints = c.refs;
        builder.BuildFromRegions();
        ASSERT_EQ(builder.m_SeamPoints.size(), 1u) << c.nFlags;
        EXPECT_EQ(builder.m_SeamPoints[0], c.seam) << c.nFlags;
        EXPECT_EQ(reports.Total(), 0);
    }
}

TEST(ScanPathOrder, RandomSeamsAwayFromReferences)
{
    // Seam rule 32 with the reference at the sharp corner: that vertex
    // scores at least 1, every other at most 0.9, the rest is the draw.
    auto seamFor = [](uint32_t nSeed)
    {
        CScanPathBuilder builder = MakeBuilder({Arrow()}, 32, {0, 0});
        builder.m_RefPoints = {{100000, 100000}};
        builder.m_Random.seed(nSeed);
        builder.BuildFromRegions();
        return builder.m_SeamPoints.at(0);
    };
    std::set<std::pair<int64_t, int64_t>> seams;
    for (uint32_t nSeed = 1; nSeed <= 20; ++nSeed)
    {
        const ClipperLib::IntPoint seam = seamFor(nSeed);
        EXPECT_EQ(seam, seamFor(nSeed)) << "the same seed gives the same seam";
        EXPECT_NE(seam, ClipperLib::IntPoint(100000, 100000));
        seams.insert({seam.X, seam.Y});
    }
    EXPECT_GT(seams.size(), 1u);
}

TEST(ScanPathOrder, GroupsAndLayerStart)
{
    const std::vector<CContour> layer = {
        Tagged(Square(-5000, 0, 1000), kSupport, 10),
        Tagged(Square(0, 0, 4000), CONTOUR_PROFILE, 1),
        Tagged(Square(1000, 1000, 2000), kInfill, 2),
        Tagged(Square(10000, 0, 4000), CONTOUR_PROFILE, 3),
        Tagged(Square(11000, 1000, 2000), kInfill, 4),
    };
    constexpr int64_t kNone = CScanPathBuilder::kNoLayerStart;
    struct Case
    {
        int32_t nFlags;
        ClipperLib::IntPoint layerStart;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        // Region by region (each outer with its contents), support last.
        {1, {kNone, kNone}, {1, 2, 3, 4, 10}},
        {1 | 0x40, {kNone, kNone}, {10, 1, 2, 3, 4}},
        // All infill first, then the profiles from where the infill ended.
        {1 | 0x200, {kNone, kNone}, {2, 4, 3, 1, 10}},
        {1 | 0x200 | 0x40, {kNone, kNone}, {10, 2, 4, 3, 1}},
        // The layer start moves the profile part, not the support before it.
        {1 | 0x40, {14000, 4000}, {10, 3, 4, 1, 2}},
        {1, {14000, 4000}, {3, 4, 1, 2, 10}},
        {1 | 0x200, {0, 4000}, {2, 4, 1, 3, 10}},
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CScanPathBuilder builder = MakeBuilder(layer, c.nFlags, {-6000, 0});
        builder.m_LayerStart = c.layerStart;
        builder.BuildFromRegions();
        EXPECT_EQ(IdsOf(builder.m_PathLayer), c.ids) << c.nFlags << " " << c.layerStart.X;
        ExpectAllConsumed(builder);
        EXPECT_EQ(reports.Total(), 0);
    }
}

TEST(ScanPathOrder, FromTopology)
{
    // Outer, hole, island in the hole: the island is a region of its own.
    AssertRecorder reports;
    CScanPathBuilder builder =
        MakeBuilder({Tagged(Square(0, 0, 10000), CONTOUR_PROFILE, 1),
                     Tagged(Square(2000, 2000, 6000, false), CONTOUR_PROFILE, 2),
                     Tagged(Square(4000, 4000, 2000), CONTOUR_PROFILE, 3),
                     Tagged(Square(-3000, 0, 1000), kSupport, 10)},
                    1 | 0x40, {-3000, 0});
    builder.BuildFromTopology();
    EXPECT_EQ(IdsOf(builder.m_PathLayer), (std::vector<int32_t>{10, 1, 2, 3}));
    ExpectAllConsumed(builder);
    EXPECT_EQ(reports.Total(), 0);

    // Infill outside every outer profile is in no list of the tree: it
    // stays and is reported.
    CScanPathBuilder stray = MakeBuilder(
        {Tagged(Square(0, 0, 1000), CONTOUR_PROFILE, 1), Tagged(Square(5000, 0, 1000), kInfill, 2)},
        1, {0, 0});
    stray.BuildFromTopology();
    EXPECT_EQ(IdsOf(stray.m_PathLayer), (std::vector<int32_t>{1}));
    EXPECT_EQ(reports.Count("c.empty() && \"The contour is not added to path!\""), 1);
}

TEST(ScanPathOrder, ListHelpers)
{
    AssertRecorder reports;
    CScanPathBuilder builder;
    builder.m_Layer = LayerOf({Tagged(Square(0, 0, 1000), CONTOUR_PROFILE | kInfill, 1), CContour(),
                               Tagged(Square(0, 0, 1000), kSupport, 3)});
    std::vector<CTopoNode> list;
    EXPECT_EQ(builder.CollectByFlag(list, 0x6), 2u);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].nIdx, 0u);
    EXPECT_EQ(list[1].nIdx, 2u);
    EXPECT_EQ(list[1].nLevel, 1);
    const CTopoNode taken = builder.TakeNode(list, 2);
    EXPECT_EQ(taken.nIdx, 2u);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(builder.TakeNode(list, 7).IsRoot());
    EXPECT_EQ(reports.Count("0 && \"Can't find the coutour in the child list\""), 1);
}

TEST(ScanPathOrder, CopiesAndMovesOrderAlike)
{
    AssertRecorder reports;
    CScanPathBuilder original =
        MakeBuilder({Tagged(Square(0, 0, 10000), CONTOUR_PROFILE, 1),
                     Tagged(Square(3000, 3000, 4000, false), CONTOUR_PROFILE, 2),
                     Tagged(Square(-3000, 0, 2000), CONTOUR_PROFILE, 3)},
                    1, {0, 0});
    original.m_nJointExtend = 5000;
    CScanPathBuilder copy = original;
    CScanPathBuilder moved = std::move(original);
    original = copy;  // a moved-from builder is usable again once assigned
    for (CScanPathBuilder* pBuilder : {&original, &copy, &moved})
        pBuilder->BuildFromRegions();
    for (const CScanPathBuilder* pBuilder : {&copy, &moved})
    {
        ASSERT_EQ(pBuilder->m_PathLayer.m_Contours.size(), original.m_PathLayer.m_Contours.size());
        for (size_t i = 0; i < original.m_PathLayer.m_Contours.size(); ++i)
            EXPECT_EQ(static_cast<const ClipperLib::Path&>(pBuilder->m_PathLayer.m_Contours[i]),
                      static_cast<const ClipperLib::Path&>(original.m_PathLayer.m_Contours[i]));
    }
    EXPECT_EQ(reports.Total(), 0);
}

TEST(ScanPathOrder, TurningAngleNextToARepeatedPoint)
{
    // The square's corner (1000, 0) is repeated: no direction, no turn.
    const CContour c = Polyline({{0, 0}, {1000, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}});
    EXPECT_EQ(CScanPathBuilder::TurningAngle(c, 1), 0.0);
    EXPECT_EQ(CScanPathBuilder::TurningAngle(c, 2), 0.0);
    EXPECT_NEAR(CScanPathBuilder::TurningAngle(c, 3), 1.5707963267948966, 1e-12);
    EXPECT_NEAR(CScanPathBuilder::TurningAngle(c, 0), 1.5707963267948966, 1e-12);
    // Seam rule 5 scores every vertex with a number.
    AssertRecorder reports;
    CScanPathBuilder builder = MakeBuilder({Tagged(c, CONTOUR_PROFILE, 1)}, 5, {1000, 0});
    builder.BuildFromRegions();
    ASSERT_EQ(builder.m_SeamPoints.size(), 1u);
    EXPECT_EQ(builder.m_SeamPoints[0], ClipperLib::IntPoint(0, 0));
    EXPECT_EQ(reports.Total(), 0);
}
