/*
 * Checks GenerateFillPaths on a 10 mm square, for concentric rings and for hatch lines. Request
 * supplies a complete set of parameters, a test changes the few it is about, and the contours
 * added to the result layer are then measured. Requests are in millimetres while contour points
 * are whole thousandths of a millimetre, so 0.25 in a request is 250 in a check. Where reports
 * matter, an AssertRecorder counts them.
 */
#include <gtest/gtest.h>

#include "engine/contourpath.h"
#include "engine/fillpaths.h"
#include "tests/engine/region_fixtures.h"

namespace
{
// In contour units, so 0.003 mm: room for the rounding of offsets and intersections to whole
// coordinates.
constexpr int64_t kSlack = 3;

// A square of side d (mm) from the origin, counter-clockwise and closed.
CLayer Square(double d)
{
    const auto n = static_cast<int64_t>(d * 1000);
    CContour c;
    c.push_back(ClipperLib::IntPoint(0, 0));
    c.push_back(ClipperLib::IntPoint(n, 0));
    c.push_back(ClipperLib::IntPoint(n, n));
    c.push_back(ClipperLib::IntPoint(0, n));
    c.push_back(ClipperLib::IntPoint(0, 0));
    CLayer layer;
    layer.m_Contours.push_back(c);
    layer.m_dHeight = 1.5;
    return layer;
}

// Leaves bProfile alone; tests that want a ring around the lines set it themselves.
HatchParam Request(int nFillType, double dFirstOffset, double dSpace)
{
    HatchParam param;
    param.nFillType = nFillType;
    param.nEntityID = 77;
    param.dFirstOffset = dFirstOffset;
    param.dPathWidth = 0.4;
    param.dHatchSpace = dSpace;
    param.dHatchOffset = 0;
    param.dAngle = 0;
    param.dChordErr = 0.02;
    param.dMinHatchLen = 0.01;
    return param;
}

TEST(FillPaths, ConcentricRingsMoveInwardUntilNothingIsLeft)
{
    CLayer result;
    AssertRecorder reports;
    EXPECT_EQ(GenerateFillPaths(Square(10), result, Request(kFillConcentric, 0.25, 0.5), 2), 1);
    // 0.25, 0.75, ..., 4.75 mm inside.
    ASSERT_EQ(result.m_Contours.size(), 10u);
    for (size_t k = 0; k < result.m_Contours.size(); ++k)
    {
        const CContour& c = result.m_Contours[k];
        // Ring 3, for example, lies 250 + 1500 = 1750 units inside, so its box runs from 1750 to
        // 8250. An eleventh ring would be 5250 inside, past the centre at 5000, which is why ten
        // are expected.
        const int64_t nInset = 250 + 500 * static_cast<int64_t>(k);
        EXPECT_NEAR(BoxOf(c).min.X, nInset, kSlack) << k;
        EXPECT_NEAR(BoxOf(c).max.Y, 10000 - nInset, kSlack) << k;
        // Rings carry the caller's flag as it is; hatch lines get CONTOUR_HATCH added.
        EXPECT_EQ(c.m_nContourFlag, 2);
        EXPECT_EQ(c.m_nContourID, 77);
    }
    EXPECT_EQ(reports.Total(), 0);
}

TEST(FillPaths, LinesLieOnTheShiftedGridAtTheAngle)
{
    // At 90 degrees the lines run along y, 0.3 + k mm from the origin.
    HatchParam param = Request(kFillLines, 0.2, 1.0);
    param.dAngle = 90;
    param.dHatchOffset = 0.3;
    CLayer result;
    GenerateFillPaths(Square(10), result, param, 4);
    ASSERT_FALSE(result.m_Contours.empty());
    size_t nLines = 0;
    for (const CContour& c : result.m_Contours)
    {
        EXPECT_EQ(c.m_nContourFlag, 4 | CONTOUR_HATCH);
        EXPECT_EQ(c.m_nContourID, 77);
        for (size_t i = 1; i < c.size(); ++i)
        {
            // A contour may join several lines by short links. A full line is about 9600 units
            // long in y and a link hardly moves in y, so this counts lines and passes over links.
            if (std::llabs(c[i].Y - c[i - 1].Y) < 5000)
                continue;
            ++nLines;
            EXPECT_NEAR(c[i].X, c[i - 1].X, kSlack);
            // Adding 1000 before the second modulo keeps the phase from going negative: x = 299
            // gives -1 and then 999, which the test accepts as one unit short of the grid.
            const int64_t nPhase = ((c[i].X - 300) % 1000 + 1000) % 1000;
            EXPECT_TRUE(nPhase <= kSlack || nPhase >= 1000 - kSlack) << c[i].X;
        }
    }
    // x = 0.3 to 9.3 inside 0.2 to 9.8.
    EXPECT_EQ(nLines, 10u);
}

TEST(FillPaths, ProfileRingComesBeforeTheLines)
{
    HatchParam param = Request(kFillLines, 0.2, 1.0);
    param.bProfile = true;
    CLayer result;
    GenerateFillPaths(Square(10), result, param, 2);
    // With the ring alone the loop below would check nothing and pass.
    ASSERT_GE(result.m_Contours.size(), 2u);
    const CContour& ring = result.m_Contours.front();
    EXPECT_EQ(ring.m_nContourFlag, 2);
    EXPECT_NEAR(BoxOf(ring).min.X, 200, kSlack);
    // The lines start a path width inside the ring.
    for (size_t k = 1; k < result.m_Contours.size(); ++k)
    {
        EXPECT_EQ(result.m_Contours[k].m_nContourFlag, 2 | CONTOUR_HATCH);
        // 200 for the ring plus the path width of 400.
        EXPECT_GE(BoxOf(result.m_Contours[k]).min.X, 600 - kSlack);
    }
}

TEST(FillPaths, SpacingBelowOneUnitGivesNoPaths)
{
    // Zero, half a unit and a negative step: none of them moves the fill forward by a whole unit.
    for (double dSpace : {0.0, 0.0005, -1.0})
    {
        for (int nType : {kFillLines, kFillConcentric})
        {
            HatchParam param = Request(nType, 0.2, dSpace);
            // Asking for the ring as well shows that a bad spacing suppresses it too, not just the
            // lines.
            param.bProfile = true;
            CLayer result;
            AssertRecorder reports;
            EXPECT_EQ(GenerateFillPaths(Square(10), result, param, 2), 1);
            EXPECT_TRUE(result.m_Contours.empty()) << dSpace << " " << nType;
            EXPECT_EQ(reports.Total(), 1);
        }
    }
}

TEST(FillPaths, UnsetMembersAreReported)
{
    HatchParam param = Request(kFillLines, 0.2, 1.0);
    param.dAngle = kHatchUnset;
    param.nEntityID = INT_MIN;
    CLayer result;
    AssertRecorder reports;
    GenerateFillPaths(Square(10), result, param, 2);
    EXPECT_TRUE(result.m_Contours.empty());
    // Count is given the text of the failed condition, so rewording that condition in the engine
    // means changing it here.
    EXPECT_EQ(reports.Count("param.nEntityID > INT_MIN"), 1);
    EXPECT_EQ(reports.Count("param.dAngle > INT_MIN"), 1);
    EXPECT_EQ(reports.Total(), 2);
}

TEST(FillPaths, AnEmptyRegionOrAHugeSpacingEndsAtOnce)
{
    CLayer result;
    GenerateFillPaths(CLayer(), result, Request(kFillConcentric, 0.2, 0.5), 2);
    GenerateFillPaths(CLayer(), result, Request(kFillLines, 0.2, 0.5), 2);
    // Checked before the next call, because all three calls share this result.
    EXPECT_TRUE(result.m_Contours.empty());
    // One ring, then a step that no region survives.
    GenerateFillPaths(Square(10), result, Request(kFillConcentric, 0.2, 1e10), 2);
    EXPECT_EQ(result.m_Contours.size(), 1u);
}
}  // namespace
