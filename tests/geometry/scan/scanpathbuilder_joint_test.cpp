// Joints and seam gaps of the scan paths: holes swallowed, infill loops and
// hatch paths lending lead pieces, the connector rule and the seam gap.

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/layer/hatch.h"
#include "geometry/scan/scanpathbuilder.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
constexpr int32_t kHatchPath = CONTOUR_HATCH | CScanPathBuilder::kInfillContour;

CContour Tagged(CContour c, int32_t nFlag, int32_t nID)
{
    c.m_nContourFlag = nFlag;
    c.m_nContourID = nID;
    return c;
}

// The engine's distances: gap 500, lead 5000, search 500, snap 10.
CScanPathBuilder JointBuilder(std::vector<CContour> contours, int32_t nFlags,
                              ClipperLib::IntPoint curPos)
{
    CScanPathBuilder builder;
    builder.m_Layer = LayerOf(std::move(contours));
    builder.m_nFlags = nFlags;
    builder.m_CurPos = curPos;
    return builder;
}

const ClipperLib::Path& PointsOf(const CContour& c)
{
    return c;
}

CContour Circle(double cx, double cy, double r, int nPoints, bool bCcw)
{
    CContour c;
    for (int i = 0; i < nPoints; ++i)
    {
        const double a = 2 * 3.14159265358979323846 * (bCcw ? i : -i) / nPoints;
        c.emplace_back(static_cast<int64_t>(cx + r * std::cos(a)),
                       static_cast<int64_t>(cy + r * std::sin(a)));
    }
    c.push_back(c.front());
    return c;
}

void SetKind(CLayer& layer, int32_t nFlag, int32_t nID)
{
    for (CContour& c : layer.m_Contours)
    {
        c.m_nContourFlag = nFlag;
        c.m_nContourID = nID;
    }
}

void ExpectAllConsumed(const CScanPathBuilder& builder)
{
    for (const CContour& c : builder.m_Layer.m_Contours)
        EXPECT_TRUE(c.empty());
}
}  // namespace

TEST(PathJoint, HoleSwallowed)
{
    // The hole is 0.5 mm inside the outer's corner where the outer starts:
    // the outer path begins at (500, 0) under the hole's corner, and the
    // hole, cut 250 units on both sides of that corner, becomes the tail.
    const ClipperLib::Path outer{{750, 0},   {20000, 0}, {20000, 20000},
                                 {0, 20000}, {0, 0},     {250, 0}};
    struct Case
    {
        int32_t nFlags;
        ClipperLib::Path head;
        ClipperLib::Path tail;
    };
    const Case cases[] = {
        {1, {{750, 500}}, {{500, 750}, {500, 4500}, {4500, 4500}, {4500, 500}, {1000, 500}}},
        {1 | 0x80, {{500, 750}}, {{750, 500}, {4500, 500}, {4500, 4500}, {500, 4500}, {500, 1000}}},
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CScanPathBuilder builder =
            JointBuilder({Tagged(Square(0, 0, 20000), CONTOUR_PROFILE, 1),
                          Tagged(Square(500, 500, 4000, false), CONTOUR_PROFILE, 2)},
                         c.nFlags, {0, 0});
        builder.BuildFromRegions();
        ASSERT_EQ(builder.m_PathLayer.m_Contours.size(), 1u) << c.nFlags;
        const CContour& path = builder.m_PathLayer.m_Contours[0];
        ClipperLib::Path expected = c.head;
        expected.insert(expected.end(), outer.begin(), outer.end());
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(PointsOf(path), expected) << c.nFlags;
        EXPECT_EQ(path.m_nValues, (std::vector<int32_t>{1, 5}));
        EXPECT_EQ(builder.m_SeamPoints, (std::vector<ClipperLib::IntPoint>{{500, 0}}));
        EXPECT_EQ(builder.m_CurPos, c.tail.back());
        EXPECT_EQ(builder.m_AddedIdx, (std::set<uint64_t>{0, 1}));
        ExpectAllConsumed(builder);
        EXPECT_EQ(reports.Total(), 0);
    }
}

TEST(PathJoint, TooSmallOrTooFarHoleIsOrderedOnItsOwn)
{
    struct Case
    {
        const char* szName;
        CContour hole;
        int64_t nJointExtend;
    };
    const Case cases[] = {
        // 76 units around: the cut would be 9 units.
        {"small hole", Square(500, 500, 19, false), 5000},
        {"beyond the search radius", Square(11000, 11000, 4000, false), 5000},
        {"joints off", Square(500, 500, 4000, false), 1},
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CScanPathBuilder builder = JointBuilder(
            {Tagged(Square(0, 0, 20000), CONTOUR_PROFILE, 1), Tagged(c.hole, CONTOUR_PROFILE, 2)},
            1, {0, 0});
        builder.m_nJointExtend = c.nJointExtend;
        builder.BuildFromRegions();
        ASSERT_EQ(builder.m_PathLayer.m_Contours.size(), 2u) << c.szName;
        for (const CContour& path : builder.m_PathLayer.m_Contours)
            EXPECT_EQ(path.m_nValues, (std::vector<int32_t>{0, 0})) << c.szName;
        ExpectAllConsumed(builder);
        EXPECT_EQ(reports.Total(), 0) << c.szName;
    }
}

TEST(PathJoint, InfillLoopLendsLeadPiecesAndStaysOpen)
{
    const ClipperLib::Path outer{{750, 0},   {40000, 0}, {40000, 40000},
                                 {0, 40000}, {0, 0},     {250, 0}};
    struct Case
    {
        int32_t nFlags;
        ClipperLib::Path head;
        ClipperLib::Path tail;
        ClipperLib::Path remainder;
    };
    const Case cases[] = {
        {1,
         {{5750, 500}, {750, 500}},
         {{500, 750}, {500, 5750}},
         {{500, 6250}, {500, 39500}, {39500, 39500}, {39500, 500}, {6250, 500}}},
        {1 | 0x80,
         {{500, 5750}, {500, 750}},
         {{750, 500}, {5750, 500}},
         {{6250, 500}, {39500, 500}, {39500, 39500}, {500, 39500}, {500, 6250}}},
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CScanPathBuilder builder =
            JointBuilder({Tagged(Square(0, 0, 40000), CONTOUR_PROFILE, 1),
                          Tagged(Square(500, 500, 39000), CScanPathBuilder::kInfillContour, 2)},
                         c.nFlags, {0, 0});
        builder.BuildFromRegions();
        ASSERT_EQ(builder.m_PathLayer.m_Contours.size(), 2u) << c.nFlags;
        ClipperLib::Path expected = c.head;
        expected.insert(expected.end(), outer.begin(), outer.end());
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(PointsOf(builder.m_PathLayer.m_Contours[0]), expected) << c.nFlags;
        EXPECT_EQ(builder.m_PathLayer.m_Contours[0].m_nValues, (std::vector<int32_t>{2, 2}));
        // The rest of the loop is an open path, ordered next from the tail.
        EXPECT_EQ(PointsOf(builder.m_PathLayer.m_Contours[1]), c.remainder) << c.nFlags;
        EXPECT_EQ(builder.m_PathLayer.m_Contours[1].m_nContourID, 2);
        ExpectAllConsumed(builder);
        EXPECT_EQ(reports.Total(), 0);
    }
}

TEST(PathJoint, HatchPathJointAndConnectorRule)
{
    // The outer starts at (10000, 0); the hatch passes 0.5 mm above it, 2 mm
    // from the hatch's start. The part before the joint is shorter than
    // L = 11000 and longer than g: the head is that part less 250 units and
    // the hatch's start is used up. The part after loses 250 units, lends
    // 5000 to the tail, loses 500 more and stays as a new contour under the
    // outer. The connectors (9750, 500)-(10250, 0) and (9750, 0)-(10250, 500)
    // cross: without 0x80 head and tail exchange places and turn round.
    const ClipperLib::Path outer{{10250, 0}, {20000, 0}, {20000, 20000},
                                 {0, 20000}, {0, 0},     {9750, 0}};
    const ClipperLib::Path head{{8000, 500}, {9750, 500}};
    const ClipperLib::Path tail{{10250, 500}, {15250, 500}};
    const ClipperLib::Path remainder{{15750, 500}, {19000, 500}, {19000, 1500}, {1000, 1500}};
    struct Case
    {
        int32_t nFlags;
        ClipperLib::Path path;
        ClipperLib::Path second;
    };
    auto join = [](const ClipperLib::Path& a, const ClipperLib::Path& b, const ClipperLib::Path& c)
    {
        ClipperLib::Path all = a;
        all.insert(all.end(), b.begin(), b.end());
        all.insert(all.end(), c.begin(), c.end());
        return all;
    };
    const ClipperLib::Path reversedHead(head.rbegin(), head.rend());
    const ClipperLib::Path reversedTail(tail.rbegin(), tail.rend());
    const ClipperLib::Path reversedRemainder(remainder.rbegin(), remainder.rend());
    const Case cases[] = {
        {1, join(reversedTail, outer, reversedHead), reversedRemainder},
        {1 | 0x80, join(head, outer, tail), remainder},
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CScanPathBuilder builder = JointBuilder(
            {Tagged(Polyline({{0, 0}, {10000, 0}, {20000, 0}, {20000, 20000}, {0, 20000}, {0, 0}}),
                    CONTOUR_PROFILE, 1),
             Tagged(
                 Polyline({{8000, 500}, {10000, 500}, {19000, 500}, {19000, 1500}, {1000, 1500}}),
                 kHatchPath, 2)},
            c.nFlags, {10000, -1000});
        builder.BuildFromRegions();
        ASSERT_EQ(builder.m_PathLayer.m_Contours.size(), 2u) << c.nFlags;
        EXPECT_EQ(PointsOf(builder.m_PathLayer.m_Contours[0]), c.path) << c.nFlags;
        EXPECT_EQ(builder.m_PathLayer.m_Contours[0].m_nValues, (std::vector<int32_t>{2, 2}));
        EXPECT_EQ(builder.m_SeamPoints, (std::vector<ClipperLib::IntPoint>{{10000, 0}}));
        // The remainder was appended to the layer and ordered with the
        // region, from its nearer end.
        ASSERT_EQ(builder.m_Layer.m_Contours.size(), 3u);
        EXPECT_EQ(PointsOf(builder.m_PathLayer.m_Contours[1]), c.second) << c.nFlags;
        EXPECT_EQ(builder.m_PathLayer.m_Contours[1].m_nContourFlag, kHatchPath);
        EXPECT_EQ(builder.m_PathLayer.m_Contours[1].m_nContourID, 2);
        ExpectAllConsumed(builder);
        EXPECT_EQ(reports.Total(), 0);
    }
}

TEST(PathJoint, SeamGap)
{
    struct Case
    {
        int64_t nSide;
        int32_t nFlag;
        int64_t nGap;  // expected cut at each end
    };
    const Case cases[] = {
        {1000, CONTOUR_PROFILE, 250},  // at least 3g long: half the gap
        {300, CONTOUR_PROFILE, 200},   // 1200 units: a sixth of the length
        {17, CONTOUR_PROFILE, 11},     // 68 units: 11
        {16, CONTOUR_PROFILE, 0},      // 64 units: 10 is not enough
        {1000, 0x8, 0},                // this support kind stays closed
        {1000, 0x4, 250},
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CScanPathBuilder builder =
            JointBuilder({Tagged(Square(0, 0, c.nSide), c.nFlag, 1)}, 1, {0, 0});
        builder.BuildFromRegions();
        ASSERT_EQ(builder.m_PathLayer.m_Contours.size(), 1u);
        const CContour& path = builder.m_PathLayer.m_Contours[0];
        EXPECT_EQ(path.front(), ClipperLib::IntPoint(c.nGap, 0)) << c.nSide << " " << c.nFlag;
        EXPECT_EQ(path.back(), ClipperLib::IntPoint(0, c.nGap)) << c.nSide << " " << c.nFlag;
        EXPECT_EQ(path.size(), 5u);
        EXPECT_EQ(path.m_nValues, (std::vector<int32_t>{0, 0}));
        EXPECT_EQ(reports.Total(), 0);
    }
}

TEST(PathJoint, EngineLikeLayerOrdersCleanly)
{
    // A round part with three round holes, as the slicing engine prepares
    // it: the wall rings, one ring of infill inside them and the hatch of
    // what is left, ordered with joints on under every option.
    CLayer part = LayerOf({Circle(0, 0, 20000, 200, true), Circle(-8000, 0, 3000, 60, false),
                           Circle(8000, 0, 3000, 60, false), Circle(0, 9000, 2500, 60, false)});
    CLayer walls, ring, region, hatches;
    part.Offset(walls, -0.25, true, 0.01);
    part.Offset(ring, -0.75, true, 0.01);
    part.Offset(region, -1.25, true, 0.01);
    SetKind(walls, CONTOUR_PROFILE, 1);
    SetKind(ring, CScanPathBuilder::kInfillContour, 2);
    CHatch hatch;
    hatch.Build(region, 0.5, 0.1);
    hatch.ToContours(hatches);
    SetKind(hatches, kHatchPath, 3);
    ASSERT_EQ(walls.m_Contours.size(), 4u);
    ASSERT_GE(hatches.m_Contours.size(), 2u);
    CLayer layer = walls;
    layer.AppendContours(ring, -1);
    layer.AppendContours(hatches, -1);

    for (const int32_t nFlags : {1, 5, 9, 16, 32, 1 | 0x80, 1 | 0x200, 16 | 0x80 | 0x40})
    {
        AssertRecorder reports;
        CScanPathBuilder builder;
        builder.m_Layer = layer;
        builder.m_nFlags = nFlags;
        builder.m_CurPos = {-30000, -30000};
        builder.BuildFromRegions();
        ExpectAllConsumed(builder);
        EXPECT_EQ(reports.Total(), 0) << nFlags;
        size_t nJoined = 0;
        for (const CContour& path : builder.m_PathLayer.m_Contours)
        {
            EXPECT_GE(path.size(), 2u) << nFlags;
            if (path.m_nValues.size() == 2 && (path.m_nValues[0] > 0 || path.m_nValues[1] > 0))
                ++nJoined;
        }
        // Outside the infill-first mode every wall is joined to something.
        if (!(nFlags & 0x200))
        {
            EXPECT_GE(nJoined, 2u) << nFlags;
        }
    }
}
