/*
 * Checks the ways of moving contours in or out by a distance: Offset, which merges the moved loops
 * into regions, SimpleOffset, which moves each contour by itself, and ClipperOffset, which is
 * compared with the library called directly. Distances are in mm and coordinates in units of
 * 1/1000 mm; a positive distance grows an outer loop and a negative one shrinks it. Result
 * contours come back without measures, so the tests call UpdateInfo before reading a box or an
 * area. Reports are counted by an AssertRecorder that lives only as long as its block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/path.h"
#include "tests/geometry/layer_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
double Distance(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b)
{
    return std::hypot(static_cast<double>(a.X - b.X), static_cast<double>(a.Y - b.Y));
}

// The result's non-empty contours, each with fresh measures.
std::vector<CContour*> Measured(CLayer& layer)
{
    // The pointers lead into layer.m_Contours, so they hold only until that vector changes or the
    // layer is destroyed.
    std::vector<CContour*> contours;
    for (CContour& c : layer.m_Contours)
    {
        c.UpdateInfo();
        contours.push_back(&c);
    }
    return contours;
}

TEST(LayerOffset, GrowsASquareWithRoundCorners)
{
    // The profile flag is set here so that the zero flag in the result shows that attributes are
    // not carried over.
    CLayer square = LayerOf({Square(0, 0, 10000, true, CONTOUR_PROFILE)}, 1.5);
    CLayer grown;
    AssertRecorder recorder;
    EXPECT_EQ(square.Offset(grown, 1.0, true, 0), 1);
    EXPECT_EQ(recorder.Total(), 0);
    EXPECT_EQ(grown.m_dHeight, 1.5);
    ASSERT_EQ(grown.m_Contours.size(), 1u);
    CContour& c = grown.m_Contours[0];
    EXPECT_EQ(c.m_nContourFlag, 0);  // results carry default members
    EXPECT_TRUE(c.IsClosed());
    // Each corner: the previous-normal point and four arc steps of 22.5
    // degrees, all 1 mm from the corner.
    EXPECT_EQ(c.size(), 21u);
    const ClipperLib::IntPoint corners[] = {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}};
    for (const ClipperLib::IntPoint& corner : corners)
    {
        int nNear = 0;
        // Stops before the last point, which repeats the first; counting it would give one corner
        // six points instead of five. Four corners of five points and the closing one make the 21.
        for (size_t i = 0; i + 1 < c.size(); ++i)
        {
            // The extra unit allows for rounding to whole coordinates. Corners are 10 mm apart, so
            // no point can count for two of them.
            if (Distance(c[i], corner) < 1001)
            {
                EXPECT_NEAR(Distance(c[i], corner), 1000, 1.5);
                ++nNear;
            }
        }
        EXPECT_EQ(nNear, 5);
    }
    c.UpdateInfo();
    EXPECT_EQ(c.m_nDirection, LoopDirection::Outer);
    EXPECT_EQ(c.m_Box.min.X, -1000);
    EXPECT_EQ(c.m_Box.max.Y, 11000);
    // 12 x 12 minus four corners cut to quarter 16-gons of radius 1.
    const double dCorner = 1 - 4 * 0.5 * std::sin(M_PI / 8);
    // Each corner keeps four triangles of 0.5 * sin(22.5 degrees), about 0.765 of its 1 mm square,
    // and loses about 0.235. The expected area is therefore about 143.06.
    EXPECT_NEAR(c.GetArea_Double(false), 144 - 4 * dCorner, 0.01);
}

TEST(LayerOffset, ShrinksASquareWithSharpCorners)
{
    CLayer square = LayerOf({Square(0, 0, 10000)});
    CLayer shrunk;
    EXPECT_EQ(square.Offset(shrunk, -1.0, true, 0), 1);
    ASSERT_EQ(shrunk.m_Contours.size(), 1u);
    CContour& c = shrunk.m_Contours[0];
    ASSERT_EQ(c.size(), 5u);
    // Moving each side in by 1 mm leaves the corners at 1000 and 9000. No arc points appear, so
    // the loop has four corners and the closing point.
    for (const ClipperLib::IntPoint& p : c)
        EXPECT_TRUE((p.X == 1000 || p.X == 9000) && (p.Y == 1000 || p.Y == 9000));
    c.UpdateInfo();
    EXPECT_DOUBLE_EQ(c.GetArea_Double(false), 64.0);  // counter-clockwise again
}

TEST(LayerOffset, DistancesBelowOneUnitLeaveTheRegion)
{
    // Both truncate to zero units: no contour moves, and the inward one
    // must not invert (that emptied the region).
    for (double dDist : {-0.0004, 0.0004})
    {
        CLayer square = LayerOf({Square(0, 0, 10000)});
        CLayer result;
        AssertRecorder recorder;
        // 0.0004 mm is 0.4 units, which truncates to 0 for either sign, so the square must come
        // back with its full 100 mm^2.
        EXPECT_EQ(square.Offset(result, dDist, true, 0), 1);
        EXPECT_EQ(recorder.Total(), 0) << dDist;
        ASSERT_EQ(result.m_Contours.size(), 1u) << dDist;
        result.m_Contours[0].UpdateInfo();
        EXPECT_DOUBLE_EQ(result.m_Contours[0].GetArea_Double(false), 100.0) << dDist;
    }
}

TEST(LayerOffset, OfOnlyDegenerateLoopsIsEmptyWithoutAReport)
{
    CContour dot;
    dot.push_back({5, 5});
    for (double dDist : {-1.0, 1.0})
    {
        // Both signs are tried because the inward offset goes through the inverted union, which
        // has a frame of its own that must not remain when there is no loop to offset.
        CLayer dots = LayerOf({dot});
        CLayer result;
        AssertRecorder recorder;
        dots.Offset(result, dDist, true, 0);
        EXPECT_TRUE(result.m_Contours.empty()) << dDist;
        EXPECT_EQ(recorder.Total(), 0) << dDist;
    }
}

TEST(LayerOffset, MergesAndInvertsRegions)
{
    // Two squares 1 mm apart grow into one outline.
    CLayer pair = LayerOf({Square(0, 0, 10000), Square(11000, 0, 10000)});
    CLayer merged;
    // Each square grows by 1 mm into a gap of only 1 mm, so they overlap by 1 mm. The outline runs
    // from 0 - 1000 to 21000 + 1000.
    pair.Offset(merged, 1.0, true, 0);
    ASSERT_EQ(merged.m_Contours.size(), 1u);
    merged.m_Contours[0].UpdateInfo();
    EXPECT_EQ(merged.m_Contours[0].m_Box.min.X, -1000);
    EXPECT_EQ(merged.m_Contours[0].m_Box.max.X, 22000);

    // Outer 20 mm, hole 10 mm, island 4 mm, shrunk by 1 mm through the
    // inverted union: the frame is dropped, the rest keeps its orientation.
    CLayer nested =
        LayerOf({Square(0, 0, 20000), Square(5000, 5000, 10000, false), Square(8000, 8000, 4000)});
    CLayer shrunk;
    nested.Offset(shrunk, -1.0, true, 0);
    std::vector<double> areas;
    for (CContour* c : Measured(shrunk))
    {
        areas.push_back(c->GetArea_Double(false));
        // The frame of the inverted union would lie outside the outer square, so boxes strictly
        // within 0 and 20000 show that it is gone.
        EXPECT_GT(c->m_Box.min.X, 0);
        EXPECT_LT(c->m_Box.max.X, 20000);
    }
    std::sort(areas.begin(), areas.end());
    ASSERT_EQ(areas.size(), 3u);
    // The hole grew to 12 mm with round corners, the island shrank to 2 mm.
    const double dCorner = 1 - 4 * 0.5 * std::sin(M_PI / 8);
    // Sorted by signed area, the hole comes first, then the island at 2 x 2 = 4 and the outer
    // square at 18 x 18 = 324. Shrinking the region moves a hole's outline outward, hence its
    // rounded corners.
    EXPECT_NEAR(areas[0], -(144 - 4 * dCorner), 0.01);
    EXPECT_DOUBLE_EQ(areas[1], 4.0);
    EXPECT_DOUBLE_EQ(areas[2], 324.0);

    // Shrunk until nothing is left: no contours, still a result of 1.
    CLayer gone;
    // The outer square has a half width of 10 mm, so moving its sides in by 11 mm leaves nothing.
    EXPECT_EQ(nested.Offset(gone, -11.0, true, 0), 1);
    EXPECT_TRUE(gone.m_Contours.empty());
}

TEST(LayerOffset, InPlaceWithAndWithoutClear)
{
    CLayer layer = LayerOf({Square(0, 0, 10000, true, CONTOUR_PROFILE)});
    {
        AssertRecorder recorder;
        EXPECT_EQ(layer.Offset(layer, -1.0, true, 0), 1);
        EXPECT_EQ(recorder.Total(), 0);
        ASSERT_EQ(layer.m_Contours.size(), 1u);
        EXPECT_EQ(layer.m_Contours[0].m_nContourFlag, 0);
        // The new contours replace the old ones with no box computed yet; a caller that needs one
        // has to call UpdateInfo first.
        EXPECT_TRUE(layer.m_Contours[0].m_Box.IsUnset());
    }
    {
        AssertRecorder recorder;
        layer.Offset(layer, -1.0, false, 0);
        // Writing into the source without clearing it is reported but still carried out. The
        // source is now the 8 mm square from 1000 to 9000, so the appended loop starts at 2000.
        EXPECT_EQ(recorder.Count("this!=&result || bCleanResult"), 1);
        ASSERT_EQ(layer.m_Contours.size(), 2u);  // appended after its own
        layer.m_Contours[1].UpdateInfo();
        EXPECT_EQ(layer.m_Contours[1].m_Box.min.X, 2000);
    }
    CLayer empty;
    CLayer result = LayerOf({Square(0, 0, 1000)});
    // With nothing to offset the call returns 0, but the clear argument still counts: false keeps
    // the result's square, true removes it.
    EXPECT_EQ(empty.Offset(result, 1.0, false, 0), 0);
    EXPECT_EQ(result.m_Contours.size(), 1u);
    EXPECT_EQ(empty.Offset(result, 1.0, true, 0), 0);
    EXPECT_TRUE(result.m_Contours.empty());
}

TEST(LayerOffset, AddPathsDropsTheFrameWhereverItLies)
{
    const ClipperLib::Path frame = {{-2147483648LL, -2147483648LL},
                                    {2147483647, -2147483648LL},
                                    {2147483647, 2147483647},
                                    {-2147483648LL, 2147483647}};
    const ClipperLib::Path hole = {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}};
    CLayer layer;
    // The frame is passed last, so dropping simply the first path would remove the wrong one. The
    // hole runs clockwise, and its positive area of 1 mm^2 afterwards shows that it was turned
    // round; the fifth point closes it.
    layer.AddPaths({hole, frame}, true, 0);
    ASSERT_EQ(layer.m_Contours.size(), 1u);
    layer.m_Contours[0].UpdateInfo();
    EXPECT_DOUBLE_EQ(layer.m_Contours[0].GetArea_Double(false), 1.0);  // reversed
    EXPECT_EQ(layer.m_Contours[0].size(), 5u);
}

TEST(SimpleOffset, LinesAndLoops)
{
    CContour line = Polyline({{0, 0}, {10000, 0}});
    line.m_nContourFlag = CONTOUR_PROFILE | CONTOUR_UNCLOSED;
    line.m_nContourID = 4;
    line.m_nValues = {1, 2};
    line.m_dWidth = 0.4;
    CLayer layer = LayerOf({line, Square(0, 0, 10000), CContour()}, 0.3);
    CLayer out;
    EXPECT_EQ(layer.SimpleOffset(out, 0.5, true, 20, true), 1);
    EXPECT_EQ(out.m_dHeight, 0.3);
    ASSERT_EQ(out.m_Contours.size(), 2u);  // the empty contour gives nothing
    const CContour& parallel = out.m_Contours[0];
    // The line runs towards +x, so a positive distance moves it to its right, to y = -500. It
    // stays open with two points, while the square's loop is moved outward.
    EXPECT_EQ(static_cast<const ClipperLib::Path&>(parallel),
              (ClipperLib::Path{{0, -500}, {10000, -500}}));
    EXPECT_EQ(parallel.m_nContourFlag, line.m_nContourFlag);
    EXPECT_EQ(parallel.m_nContourID, 4);
    EXPECT_EQ(parallel.m_nValues, line.m_nValues);
    EXPECT_EQ(parallel.m_dWidth, 0.0);  // not an attribute that is copied
    CContour loop = out.m_Contours[1];
    EXPECT_TRUE(loop.IsClosed());
    loop.UpdateInfo();
    EXPECT_GT(loop.GetArea_Double(false), 100.0);

    // To the left for a negative distance; without attributes.
    EXPECT_EQ(layer.SimpleOffset(out, -0.5, true, 20, false), 1);
    // The result still held two contours from the call before; finding the new line at index 0
    // shows that they were replaced.
    EXPECT_EQ(static_cast<const ClipperLib::Path&>(out.m_Contours[0]),
              (ClipperLib::Path{{0, 500}, {10000, 500}}));
    EXPECT_EQ(out.m_Contours[0].m_nContourFlag, 0);
    out.m_Contours[1].UpdateInfo();
    // Each side moves in by 0.5 mm: 9 x 9 = 81.
    EXPECT_DOUBLE_EQ(out.m_Contours[1].GetArea_Double(false), 81.0);
}

TEST(SimpleOffset, CornerAnglesBelowOneDegreeAreTakenAsOne)
{
    CLayer layer = LayerOf({Square(0, 0, 10000)});
    CLayer atOne;
    layer.SimpleOffset(atOne, 1.0, true, 1.0, false);
    // A right angle in steps of 1 degree: 90 arc points and the first.
    EXPECT_EQ(atOne.m_Contours[0].size(), 4u * 91 + 1);
    // NaN belongs in this list because every comparison with it is false, so it fails the >= check
    // just as the too small angles do.
    for (double dAngle : {0.5, 0.0, -20.0, std::numeric_limits<double>::quiet_NaN()})
    {
        AssertRecorder recorder;
        CLayer out;
        layer.SimpleOffset(out, 1.0, true, dAngle, false);
        EXPECT_EQ(recorder.Count("dCornerAngleDeg >= kMinCornerAngleDeg"), 1) << dAngle;
        EXPECT_EQ(out.m_Contours[0], atOne.m_Contours[0]) << dAngle;
    }
    AssertRecorder recorder;
    ClipperLib::Path out;
    // The contour's own method takes the distance in units, 1000 for 1 mm, and the angle in
    // radians. It applies the same lower limit itself, so calling it directly gives the same
    // points.
    Square(0, 0, 10000).SimpleOffset(1000, 0.0, out);
    EXPECT_EQ(recorder.Count("dAngle >= kMinCornerAngleDeg * kDegToRad"), 1);
    EXPECT_EQ(out, static_cast<const ClipperLib::Path&>(atOne.m_Contours[0]));
}

TEST(SimpleOffset, RepeatedPointsOnly)
{
    AssertRecorder recorder;
    CLayer layer = LayerOf({Polyline({{5, 5}, {5, 5}, {5, 5}})});
    CLayer out;
    layer.SimpleOffset(out, 1.0, true, 20, true);
    // Once the repeated points are removed no outline is left, so no contour is added and one
    // report is made.
    EXPECT_TRUE(out.m_Contours.empty());
    EXPECT_EQ(recorder.Count("The contour is empty after remove repeat point."), 1);
}

TEST(ClipperOffset, ArcToleranceFollowsTheDistance)
{
    for (double dDist : {0.4, 0.01})
    {
        CLayer layer = LayerOf({Square(0, 0, 10000)});
        CLayer out;
        EXPECT_EQ(layer.ClipperOffset(out, dDist, true, 0), 1);
        // The arc tolerance is a twentieth of the distance but at least one unit: 0.4 mm gives 400
        // / 20 = 20, while 0.01 mm gives 10 / 20 = 0.5, raised to 1.
        ClipperLib::ClipperOffset reference(2.0, std::max(1.0, 1000 * dDist / 20));
        reference.AddPath(Square(0, 0, 10000), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths expected;
        reference.Execute(expected, 1000 * dDist);
        ASSERT_EQ(expected.size(), 1u);
        ASSERT_EQ(out.m_Contours.size(), 1u);
        ClipperLib::Path closed = expected[0];
        // The library returns closed polygons without repeating the first point, whereas closed
        // layer contours end with it.
        closed.push_back(closed.front());
        EXPECT_EQ(static_cast<const ClipperLib::Path&>(out.m_Contours[0]), closed) << dDist;
    }
}

TEST(LayersOffset, ResultStackLength)
{
    CLayers stack;
    for (double h : {0.1, 0.2, 0.3})
        stack.push_back(LayerOf({Square(0, 0, 10000)}, h));
    CLayers result;
    // The return value is the number of layers handled, and the empty result stack is sized to
    // match.
    EXPECT_EQ(stack.Offset(&result, 1.0, true, 0), 3);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[2].m_dHeight, 0.3);
    EXPECT_EQ(result[2].m_Contours.size(), 1u);

    CLayers shorter(2);
    // A result stack that already has layers, but fewer than the source, is refused with 0 and
    // left untouched.
    EXPECT_EQ(stack.Offset(&shorter, 1.0, true, 0), 0);
    EXPECT_TRUE(shorter[0].m_Contours.empty());

    // A null result means that the stack is offset in place: each 10 mm square becomes 8 mm wide,
    // or 64 mm^2.
    EXPECT_EQ(stack.Offset(nullptr, -1.0, true, 0), 3);  // in place
    stack[0].m_Contours[0].UpdateInfo();
    EXPECT_DOUBLE_EQ(stack[0].m_Contours[0].GetArea_Double(false), 64.0);
}
}  // namespace
