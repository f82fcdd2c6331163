/*
 * Pins down how a contour derives its area, length, direction and box from its points, which of
 * these it caches, and how millimetres become integer units at 1000 per millimetre. Contours are
 * built from literal points, then UpdateInfo fills the derived members that the tests read
 * directly or through getters, whose bool argument forces a fresh computation. Copying a layer
 * must carry that state along with the points. The last test asks for points inside contours whose
 * vertices lie level with the tested point, where crossings are easily miscounted.
 */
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
    // The sign of the area carries the orientation, so clockwise gives -1 mm^2, while the length
    // stays positive.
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
    // An area of exactly 0 in a closed contour still counts as Outer; None is kept for open
    // contours.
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
    c[2] = ClipperLib::IntPoint(1000, 1000);
    EXPECT_DOUBLE_EQ(c.GetArea_Double(false), 0.5);
    // A non-zero cache survives a change of the points without UpdateInfo.
    c[2] = ClipperLib::IntPoint(1000, 2000);
    EXPECT_DOUBLE_EQ(c.GetArea_Double(false), 0.5);
    EXPECT_DOUBLE_EQ(c.GetArea_Double(true), 1.0);
}

TEST(Contour, CopiesCarryEveryMember)
{
    // The extra bit 0x40000 and the unusual values below differ from each other, so a member that
    // is lost or mixed up in the copy shows.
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
    // Read from the member and not through the getter, which would recompute a lost area and hide
    // the loss.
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
    // 1.2345 mm is 1234.5 units: rounding gives 1235, truncation 1234. At 5e6 mm the rounded form
    // stops at the 32-bit maximum, while the truncated one keeps all 5e9 units.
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
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so both need a
    // fixed result: 0 for NaN, the limit for 1e30.
    EXPECT_EQ(MmToUnits(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(TruncToInt64(1e30), INT64_MAX);

    // An offset point computed in double is truncated: the line's parallel
    // at 100 units lies at (70.71, -70.71) from its start.
    const CContour line = Polyline({{0, 0}, {1000, 1000}});
    ClipperLib::Path out;
    line.SimpleOffset(100, 20 * M_PI / 180, out);
    ASSERT_EQ(out.size(), 2u);
    // Rounding would give (71, -71). The end point (1070.71, 929.29) is cut the same way.
    EXPECT_EQ(out[0], ClipperLib::IntPoint(70, -70));
    EXPECT_EQ(out[1], ClipperLib::IntPoint(1070, 929));
}

TEST(PointInContour, VertexOnTheScanLine)
{
    struct Case
    {
        CContour contour;
        ClipperLib::IntPoint p;
        bool bInside;
    };
    const CContour house =
        Polyline({{0, 0}, {10000, 0}, {10000, 5000}, {5000, 8000}, {0, 5000}, {0, 0}});
    // The top has a notch down to (5000, 5000): a local minimum on the line.
    const CContour notch =
        Polyline({{0, 0}, {10000, 0}, {10000, 10000}, {5000, 5000}, {0, 10000}, {0, 0}});
    // The bottom has a spike up to (4000, 6000): a local maximum on the line.
    const CContour spike =
        Polyline({{0, 0}, {4000, 6000}, {8000, 0}, {8000, 10000}, {0, 10000}, {0, 0}});
    // At y = 5000 the house has one vertex on each side of (5000, 5000); counting both edges that
    // meet there would make the crossings even and the point outside. The notch tip at (5000,
    // 5000) and the spike tip at (4000, 6000) must instead count zero or two times, or points
    // beside them change sides.
    const Case cases[] = {
        {house, {5000, 5000}, true}, {house, {11000, 5000}, false}, {notch, {2000, 5000}, true},
        {notch, {7000, 5000}, true}, {notch, {5000, 7000}, false},  {spike, {1000, 6000}, true},
        {spike, {7000, 6000}, true}, {spike, {4000, 3000}, false},  {house, {0, 2000}, false},
        {house, {5000, 0}, false},  // on the box border, on an edge
    };
    for (const Case& c : cases)
    {
        AssertRecorder recorder;
        CContour contour = c.contour;
        EXPECT_EQ(contour.IsPointInside(c.p), c.bInside) << c.p.X << "," << c.p.Y;
        EXPECT_EQ(recorder.Total(), 0);
    }
    // The four corners surround the point, but without the closing point the contour has no
    // inside.
    CContour open = Polyline({{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}});
    EXPECT_FALSE(open.IsPointInside(ClipperLib::IntPoint(5000, 5000)));
    // Two equal points enclose no area, so even their own position is not inside.
    CContour two = Polyline({{0, 0}, {0, 0}});
    EXPECT_FALSE(two.IsPointInside(ClipperLib::IntPoint(0, 0)));
}
}  // namespace
