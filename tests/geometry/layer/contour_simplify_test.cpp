#include <gtest/gtest.h>

#include <algorithm>

#include "geometry/layer/contour.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// A counter-clockwise 10 mm square with one extra point at (5000, y) in its
// bottom side: y < 0 lies outside (right of the chord), y > 0 inside.
CContour SquareWithSidePoint(int64_t y)
{
    return Polyline({{0, 0}, {5000, y}, {10000, 0}, {10000, 10000}, {0, 10000}, {0, 0}});
}

bool Holds(const CContour& c, const ClipperLib::IntPoint& p)
{
    return std::find(c.begin(), c.end(), p) != c.end();
}

TEST(Optimize, RemovesPointsWithinTheTolerance)
{
    struct Case
    {
        int64_t y;
        double dTolerance;
        bool bKept;
    };
    const Case cases[] = {
        {5, 0.01, false}, {-5, 0.01, false}, {20, 0.01, true}, {-20, 0.01, true}, {5, 0, true},
    };
    for (const Case& c : cases)
    {
        CContour contour = SquareWithSidePoint(c.y);
        contour.Optimize(c.dTolerance);
        EXPECT_EQ(Holds(contour, ClipperLib::IntPoint(5000, c.y)), c.bKept)
            << c.y << " " << c.dTolerance;
        EXPECT_TRUE(contour.IsClosed());
        EXPECT_EQ(contour.size(), c.bKept ? 6u : 5u);
    }

    // Collinear and repeated points go whatever the tolerance.
    CContour sides = Polyline({{0, 0},
                               {5000, 0},
                               {10000, 0},
                               {10000, 0},
                               {10000, 4000},
                               {10000, 10000},
                               {0, 10000},
                               {0, 0}});
    sides.Optimize(0);
    EXPECT_EQ(static_cast<const ClipperLib::Path&>(sides),
              static_cast<const ClipperLib::Path&>(Square(0, 0, 10000)));
}

TEST(Optimize, CollapsedContoursBecomeEmpty)
{
    struct Case
    {
        CContour contour;
        size_t nSize;
    };
    const ClipperLib::IntPoint a(0, 0), b(1000, 0);
    Case cases[] = {
        {Polyline({a, b, a}), 0},          // closed 3 points
        {Polyline({a, b, {0, 1000}}), 3},  // open 3 points stay
        {Polyline({a, a, a, a, a}), 0},    // reduces to one point
        {Polyline({b}), 0},                // one point is closed
        {CContour(), 0},
    };
    for (Case& c : cases)
    {
        AssertRecorder recorder;
        c.contour.Optimize(0.01);
        EXPECT_EQ(c.contour.size(), c.nSize);
        EXPECT_EQ(recorder.Total(), 0);
    }
}

TEST(Simplify, KeepsPointsWithinAnAsymmetricBand)
{
    struct Case
    {
        int64_t y;
        SimplifyTolerance err;
        bool bKept;
    };
    const Case cases[] = {
        {-300, {0.01, 0.5, 0}, true},   // 0.3 mm outside
        {-5, {0.01, 0.5, 0}, false},    // 0.005 mm outside
        {50, {0.01, 0.5, 0}, false},    // 0.05 mm inside
        {600, {0.01, 0.5, 0}, true},    // 0.6 mm inside
        {600, {0.01, 0.5, 10}, false},  // within the area bound of 10 mm^2
    };
    for (const Case& c : cases)
    {
        CContour contour = SquareWithSidePoint(c.y);
        contour.Simplify(c.err);
        EXPECT_EQ(Holds(contour, ClipperLib::IntPoint(5000, c.y)), c.bKept) << c.y;
        EXPECT_TRUE(contour.IsClosed());
    }
}

TEST(Simplify, DegenerateInput)
{
    const ClipperLib::IntPoint a(100, 100);
    CContour two = Polyline({a, {200, 200}});
    two.Simplify({0.01, 0.5, 0});
    EXPECT_EQ(two.size(), 2u);

    CContour same = Polyline({a, a, a, a, a});
    same.Simplify({0.01, 0.5, 0});
    EXPECT_TRUE(same.empty());

    // A tolerance order the band cannot have is reported; the work goes on.
    AssertRecorder recorder;
    CContour c = SquareWithSidePoint(-5);
    c.Simplify({0.5, 0.01, 0});
    EXPECT_EQ(recorder.Count("err[1] >= err[0]"), 1);
    EXPECT_FALSE(Holds(c, ClipperLib::IntPoint(5000, -5)));
}

TEST(Smooth, DropsTurnsUntilTheirAreaIsReached)
{
    // A right turn at (1000, 0) of cross 1e6 weighted by b, then a left turn
    // of 1e6; the threshold a = 1000 is 1e6 in the same measure.
    const CContour step = Polyline({{0, 0}, {1000, 0}, {1000, -1000}, {2000, -1000}});
    struct Case
    {
        double a, b;
        ClipperLib::Path expected;
    };
    const Case cases[] = {
        {1000, 1.0, {{0, 0}, {1000, 0}, {1000, -1000}, {2000, -1000}}},
        {1000, 0.5, {{0, 0}, {1000, -1000}, {2000, -1000}}},
        {2000, 1.0, {{0, 0}, {1000, -1000}, {2000, -1000}}},
        {3000, 1.0, {{0, 0}, {2000, -1000}}},
    };
    for (const Case& c : cases)
    {
        CContour contour = step;
        contour.Smooth(c.a, c.b);
        EXPECT_EQ(static_cast<const ClipperLib::Path&>(contour), c.expected) << c.a << " " << c.b;
    }
    CContour shortOne = Polyline({{0, 0}, {1000, 0}, {1000, 1000}});
    shortOne.Smooth(1e9, 1);
    EXPECT_EQ(shortOne.size(), 3u);
}
}  // namespace
