// Positions along a contour: nearest vertex, start position, length up to
// a limit, cutting and splitting.

#include <gtest/gtest.h>

#include "geometry/layer/contour.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
const ClipperLib::Path& PointsOf(const CContour& c)
{
    return c;
}
}  // namespace

TEST(ContourCut, NearestVertexWithinTheRadius)
{
    struct Case
    {
        ClipperLib::IntPoint p;
        double dRadius;
        double dExpected;
        size_t nExpected;
    };
    // A vertex 5 units away along an axis is inside a radius of 5.5 on
    // either side of the origin, and not inside a radius of exactly 5.
    CContour c = Polyline({{-105, -100}, {-100, -90}, {105, 100}, {-105, -100}});
    const Case cases[] = {
        // Vertex 3 repeats vertex 0: the first in order wins.
        {{-100, -100}, 5.5, 5.0, 0},
        {{-100, -100}, 5.0, 2147483647.0, 99},
        {{100, 100}, 5.5, 5.0, 2},
        // The nearest of two within the radius.
        {{-100, -95}, 8.0, 5.0, 1},
        {{5000, 5000}, 100.0, 2147483647.0, 99},
    };
    for (const Case& k : cases)
    {
        size_t nIdx = 99;
        EXPECT_DOUBLE_EQ(c.NearestVertex(k.p, k.dRadius, nIdx), k.dExpected) << k.p.X;
        EXPECT_EQ(nIdx, k.nExpected) << k.p.X;
    }
}

TEST(ContourCut, StartAtSnapsOrInserts)
{
    const CContour square = Square(0, 0, 10000);
    struct Case
    {
        size_t nIdx;
        double dPos;
        ClipperLib::Path expected;
    };
    const Case cases[] = {
        // 5 units from vertex 0: starts there (unchanged).
        {0, 0.0005, {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}}},
        // 15 units: a new vertex.
        {0, 0.0015, {{15, 0}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}, {15, 0}}},
        // Near the end of the segment: starts at its end vertex.
        {0, 0.9995, {{10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}, {10000, 0}}},
        {2, 0.5, {{5000, 10000}, {0, 10000}, {0, 0}, {10000, 0}, {10000, 10000}, {5000, 10000}}},
        // Near the closing point: it already starts there.
        {3, 0.9995, {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}}},
        {3, 1.0, {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}}},
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CContour contour = square;
        EXPECT_TRUE(contour.StartAt(c.nIdx, c.dPos, 10.0));
        EXPECT_EQ(PointsOf(contour), c.expected) << c.nIdx << " " << c.dPos;
        EXPECT_EQ(reports.Total(), 0);
    }
    AssertRecorder reports;
    CContour open = Polyline({{0, 0}, {1000, 0}});
    EXPECT_FALSE(open.StartAt(0, 0.5, 10.0));
    CContour contour = square;
    EXPECT_FALSE(contour.StartAt(4, 0.5, 10.0));
    EXPECT_EQ(reports.Count("nIdx<(size()-1)"), 1);
}

TEST(ContourCut, LengthUpTo)
{
    const CContour c = Polyline({{0, 0}, {1000, 0}, {1000, 1000}});
    EXPECT_DOUBLE_EQ(c.LengthUpTo(3000), 2000);
    EXPECT_DOUBLE_EQ(c.LengthUpTo(2000), 2000);
    EXPECT_DOUBLE_EQ(c.LengthUpTo(1500), 15001);
    EXPECT_DOUBLE_EQ(Polyline({{5, 5}}).LengthUpTo(10), 0);
}

TEST(ContourCut, CutLength)
{
    const CContour corner = Polyline({{0, 0}, {1000, 0}, {1000, 1000}});
    struct Case
    {
        int64_t nLen;
        bool bFromStart;
        ClipperLib::Path piece;
        ClipperLib::Path rest;
        const char* szReport;
    };
    const Case cases[] = {
        {9, true, {}, corner, nullptr},  // 9 units or less cut nothing
        {10, true, {{0, 0}, {10, 0}}, {{10, 0}, {1000, 0}, {1000, 1000}}, nullptr},
        // A cut at a vertex begins the rest at that vertex.
        {1000, true, {{0, 0}, {1000, 0}}, {{1000, 0}, {1000, 1000}}, nullptr},
        {1500, true, {{0, 0}, {1000, 0}, {1000, 500}}, {{1000, 500}, {1000, 1000}}, nullptr},
        // Longer than the contour: the piece is all of it, the rest stays.
        {2500, true, corner, corner, nullptr},
        {500, false, {{1000, 500}, {1000, 1000}}, {{0, 0}, {1000, 0}, {1000, 500}}, nullptr},
        {1500, false, {{500, 0}, {1000, 0}, {1000, 1000}}, {{0, 0}, {500, 0}}, nullptr},
        {0, true, {}, corner, "cutDis>0"},
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CContour rest = corner;
        rest.m_nContourFlag = CONTOUR_HATCH;
        const CContour piece = rest.CutLength(c.nLen, c.bFromStart);
        EXPECT_EQ(PointsOf(piece), c.piece) << c.nLen << " " << c.bFromStart;
        EXPECT_EQ(PointsOf(rest), c.rest) << c.nLen << " " << c.bFromStart;
        EXPECT_EQ(piece.m_nContourFlag, 0);
        EXPECT_EQ(piece.m_nDirection, LoopDirection::None);
        EXPECT_EQ(rest.m_nContourFlag, CONTOUR_HATCH);
        EXPECT_EQ(reports.Total(), c.szReport ? 1 : 0);
        if (c.szReport)
        {
            EXPECT_EQ(reports.Count(c.szReport), 1);
        }
    }
    AssertRecorder reports;
    CContour single = Polyline({{0, 0}});
    EXPECT_TRUE(single.CutLength(100, true).empty());
    EXPECT_EQ(reports.Count("size()>1"), 1);
}

TEST(ContourCut, SplitAt)
{
    const CContour line = Polyline({{0, 0}, {1000, 0}, {2000, 0}});
    struct Case
    {
        size_t nIdx;
        double dPos;
        ClipperLib::Path before;
        ClipperLib::Path after;
    };
    const Case cases[] = {
        {0, 0.5, {{0, 0}, {500, 0}}, {{500, 0}, {1000, 0}, {2000, 0}}},
        // At the start: everything is after the split.
        {0, 0.005, {}, {{0, 0}, {1000, 0}, {2000, 0}}},
        // Snapped to an inner vertex from either side.
        {1, 0.005, {{0, 0}, {1000, 0}}, {{1000, 0}, {2000, 0}}},
        {0, 0.997, {{0, 0}, {1000, 0}}, {{1000, 0}, {2000, 0}}},
        // At the end: nothing after it.
        {1, 0.997, {{0, 0}, {1000, 0}, {2000, 0}}, {}},
    };
    for (const Case& c : cases)
    {
        AssertRecorder reports;
        CContour before = line;
        before.m_nContourFlag = CONTOUR_HATCH | 0x2;
        before.m_nContourID = 7;
        before.m_nValues = {1, 2};
        before.UpdateInfo();
        const CContour after = before.SplitAt(c.nIdx, c.dPos, 10.0);
        EXPECT_EQ(PointsOf(before), c.before) << c.nIdx << " " << c.dPos;
        EXPECT_EQ(PointsOf(after), c.after) << c.nIdx << " " << c.dPos;
        EXPECT_EQ(before.m_nDirection, LoopDirection::None);
        if (!after.empty())
        {
            EXPECT_EQ(after.m_nContourFlag, CONTOUR_HATCH | 0x2);
            EXPECT_EQ(after.m_nContourID, 7);
            EXPECT_TRUE(after.m_nValues.empty());
            EXPECT_TRUE(after.m_Box.IsUnset());
            EXPECT_EQ(after.m_dLength, 0.0);
        }
        EXPECT_EQ(reports.Total(), 0);
    }
    // A closed contour is only rotated.
    AssertRecorder reports;
    CContour square = Square(0, 0, 1000);
    EXPECT_TRUE(square.SplitAt(1, 0.5, 10.0).empty());
    EXPECT_EQ(
        PointsOf(square),
        (ClipperLib::Path{{1000, 500}, {1000, 1000}, {0, 1000}, {0, 0}, {1000, 0}, {1000, 500}}));
    CContour shortLine = line;
    EXPECT_TRUE(shortLine.SplitAt(2, 0.5, 10.0).empty());
    EXPECT_EQ(reports.Count("nIdx<(size()-1)"), 1);
}
