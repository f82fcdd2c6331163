/*
 * Checks two stages of motion planning: the rounding of a single corner between two segments, and
 * whole programs converted from G-code to motion records. The corner tests call the planner
 * directly and compare its arc with the geometry worked out by hand. The program tests send lines
 * through one conversion helper and decode the records back to step positions, so that the result
 * can be held against the input. Each test builds its own program object; the filler word source
 * belongs to the thread and is reseeded where whole bytes are compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PathPlan/GCode.h"
#include "PathPlan/ProgramTime.h"
#include "tests/PathPlan/gcode_sample.h"
#include "tests/PathPlan/motion_fixtures.h"

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Entry, exit and nominal speed start out equal, so a lower exit speed after rounding comes from
// the corner alone. Z stays 0 and both ramps use 1000 mm/s2.
MotionSegment Move(float x0, float y0, float x1, float y1, double a0 = 0, double a1 = 0,
                   float speed = 50)
{
    MotionSegment s;
    s.start = {x0, y0, 0.0f, a0};
    s.end = {x1, y1, 0.0f, a1};
    s.fNominal = s.fEntry = s.fExit = speed;
    s.fAcceleration = s.fDeceleration = 1000.0f;
    return s;
}

// Heading in the XY plane in radians, counted from +x, within -pi to pi.
double Direction(const MotionSegment& s)
{
    return std::atan2(s.end.y - s.start.y, s.end.x - s.start.x);
}

TEST(CornerRounding, SixtyDegreeTurn)
{
    CMotionProgam prog;
    const double ex = 10 + 10 * std::cos(kPi / 3), ey = 10 * std::sin(kPi / 3);
    MotionSegment a = Move(0, 0, 10, 0, 0, 1);
    MotionSegment b = Move(10, 0, static_cast<float>(ex), static_cast<float>(ey), 1, 2);
    // The angle is the one enclosed by the two segments, not the change of heading: a 60 degree
    // turn gives 180 - 60 = 120 degrees.
    EXPECT_NEAR(SegmentAngle(a, b), 2 * kPi / 3, 1e-6);
    std::vector<MotionSegment> out;
    prog.RoundCorner(a, b, out);

    ASSERT_EQ(out.size(), 4u) << "the shortened move and three arc pieces";
    const double radius = 0.3;                          // 0.2 * (pi/2) / (pi/3)
    const double tangent = radius * std::tan(kPi / 6);  // about 0.173
    EXPECT_NEAR(tangent, 0.1732, 1e-4);
    EXPECT_NEAR(out[0].end.x, 10 - tangent, 1e-5);
    EXPECT_NEAR(out[0].end.y, 0, 1e-6);
    const double arcSpeed = std::sqrt(radius * 1000);  // the centripetal limit, about 17.3
    EXPECT_NEAR(out[0].fExit, arcSpeed, 1e-4);
    // Each of the three pieces is the chord of a third of the 60 degree arc: 2 * 0.3 * sin(10
    // degrees), about 0.104 mm.
    const double chord = 2 * radius * std::sin(kPi / 3 / 6);
    for (int j = 1; j <= 3; ++j)
    {
        const MotionSegment& piece = out[j];
        EXPECT_EQ(piece.nTag, 300 + j);
        EXPECT_NEAR(piece.fNominal, arcSpeed, 1e-4);
        EXPECT_NEAR(XYLength(piece), chord, 1e-5);
        // The pieces head 15, 30 and 45 degrees, so that all four junctions, those with a and b
        // included, turn equally. True chords of the arc would head 10, 30 and 50 degrees, which
        // is why the end point below is allowed to miss the tangent point by up to 0.01 mm.
        EXPECT_NEAR(Direction(piece), j * kPi / 12, 1e-4) << "junctions turn by 15 degrees";
    }
    // The arc's share of A, scaled by 1 - 3/20.
    const double aA = 1.0 * (10 - tangent) / 10, aB = 1 + tangent / 10;
    // With the numbers: A runs from 0.98268 to 1.01732 across the corner, a share of 0.03464, of
    // which the arc gets 0.02944.
    EXPECT_NEAR(out[3].end.a - out[0].end.a, 0.85 * (aB - aA), 1e-9);
    // A restarts at b's own value at the tangent point, 1.01732, without the 0.85; X, in contrast,
    // follows the real end of the arc.
    EXPECT_NEAR(b.start.a, aB, 1e-9);
    EXPECT_NEAR(b.start.x, out[3].end.x, 1e-6);
    EXPECT_NEAR(std::hypot(b.start.x - (10 + 5 * tangent / 10), b.start.y - ey * tangent / 10), 0,
                0.01)
        << "the arc ends near the tangent point on b";
}

TEST(CornerRounding, GentleSharpAndTinyCornersStay)
{
    struct Case
    {
        const char* szName;
        // Change of heading, 0 being straight on; b leaves the corner in the direction (cos t, sin
        // t).
        double turnDegrees;
        float secondLength;
    };
    // By the formula of the test above, a 90 degree turn would get a radius of 0.2 mm, so in the
    // last case it is the 0.03 mm second move that pushes the radius under the limit.
    const Case cases[] = {
        {"under 18 degrees", 17, 10},
        {"over 144 degrees", 150, 10},
        {"radius below 0.02 mm", 90, 0.03f},
    };
    CMotionProgam prog;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        const double t = c.turnDegrees * kPi / 180;
        MotionSegment a = Move(0, 0, 10, 0);
        MotionSegment b = Move(10, 0, static_cast<float>(10 + c.secondLength * std::cos(t)),
                               static_cast<float>(c.secondLength * std::sin(t)));
        // RoundCorner moves the start of b in place, so the comparison needs a copy taken before
        // the call.
        const MotionSegment bBefore = b;
        std::vector<MotionSegment> out;
        prog.RoundCorner(a, b, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].end.x, 10.0f);
        EXPECT_EQ(b.start.x, bBefore.start.x);
    }
}

// Returns a copy of the records, while prog keeps the notices and total time for the caller to
// read. A failed conversion is reported without ending the test.
std::vector<MotionCmd> ConvertLines(CMotionProgam& prog, const std::vector<std::string>& lines)
{
    EXPECT_GE(prog.ConvertGCodeLines(lines, kTestAxisScales, kTestClock), 0);
    return prog.m_Commands;
}

// F3000 is 50 mm/s, reached in 0.05 s at 1000 mm/s2 over 1.25 mm, or 125 steps at 100 steps per
// mm. The two ramps leave 7.5 mm for the cruise, which takes 0.15 s.
TEST(SpeedPlanning, SingleMoveHasThreePhases)
{
    CMotionProgam prog;
    const auto cmds = ConvertLines(prog, {"M204 P1000", "G1 X10 F3000"});
    const DecodedSegments d = DecodeSegments(cmds);
    ASSERT_EQ(d.nRecords, 3u);
    const double durations[3] = {0.05, 0.15, 0.05};  // 50 mm/s reached after 1.25 mm
    const int64_t steps[3] = {125, 750, 125};
    int64_t previousX = 0;
    for (size_t i = 0; i < 3; ++i)
    {
        const SegmentFields f = ReadSegmentFields(cmds[i]);
        EXPECT_NEAR(static_cast<double>(f.nPeriods) * f.nTicks / kTestClock, durations[i], 5e-4);
        // Decoded ends are running totals, so the steps of one phase are the difference from the
        // end before it.
        EXPECT_EQ(d.ends[i].first - previousX, steps[i]);
        previousX = d.ends[i].first;
        EXPECT_EQ(f.nTicks % 50, 0);
        EXPECT_LE(f.nPeriods, 500);
    }
    EXPECT_NEAR(prog.m_dTotalTime, 0.25, 1e-3);
}

// A run with corners of every kind, lengths from 0.002 mm to 30 mm and feed
// changes, ended by M2.
std::vector<std::string> CornerRun(int nMoves, uint32_t nSeed, double& endX, double& endY)
{
    std::mt19937 random(nSeed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::string> lines = {"M83", "G0 X100 Y100", "G1 F2400"};
    double x = 100, y = 100, heading = 0;
    for (int i = 0; i < nMoves; ++i)
    {
        // Every fifth move may turn by up to 171 degrees either way, the others by up to 36, which
        // gives corners on both sides of the rounding limits.
        heading += (unit(random) - 0.5) * kPi * (i % 5 == 0 ? 1.9 : 0.4);
        const double r = unit(random);
        const double length = r < 0.1   ? 0.002 + unit(random) * 0.05
                              : r < 0.8 ? 0.2 + unit(random) * 3
                                        : 5 + unit(random) * 25;
        x += length * std::cos(heading);
        y += length * std::sin(heading);
        char line[128];
        // Position is summed unrounded and only printed to four decimals, so print rounding does
        // not add up over the run. Move 0 matches the first test and starts at F6000.
        std::snprintf(line, sizeof line, "G1 X%.4f Y%.4f E%.5f%s", x, y, length * 0.033,
                      i % 97 == 0   ? " F6000"
                      : i % 89 == 0 ? " F900"
                                    : "");
        lines.push_back(line);
    }
    lines.push_back("M2");
    endX = x;
    endY = y;
    return lines;
}

TEST(SpeedPlanning, DecodedRecordsReachTheQueuedEnd)
{
    double endX, endY;
    const auto lines = CornerRun(400, 7, endX, endY);
    for (int nSmoothing : {1, 0})
    {
        SCOPED_TRACE(nSmoothing);
        CMotionProgam prog;
        prog.m_nSmoothing = nSmoothing;
        const DecodedSegments d = DecodeSegments(ConvertLines(prog, lines));
        EXPECT_FALSE(d.bWrapped);
        // From the run's first start (100, 100) to the last queued end.
        EXPECT_LE(std::abs(d.x - (std::lround(std::trunc(endX * 100)) - 10000)), 1);
        EXPECT_LE(std::abs(d.y - (std::lround(std::trunc(endY * 100)) - 10000)), 1);
        if (nSmoothing == 0)
        {
            // Unrounded, every extrusion reaches the printer in full.
            double e = 0;
            // Skips the three opening lines and the closing M2. M83 makes each E an amount of its
            // own, so the plain sum is the total; atof stops at the blank before an F word.
            for (size_t i = 3; i + 1 < lines.size(); ++i)
                e += std::atof(lines[i].c_str() + lines[i].find('E') + 1);
            EXPECT_LE(std::abs(d.a - e * 100), 1.0);
        }
    }
}

TEST(SpeedPlanning, UnroundedCornersAreReachedExactly)
{
    const std::vector<std::string> lines = {"G1 X10 Y0 F1200", "G1 X10 Y10", "G1 X0 Y10", "M2"};
    // Tells whether any record ends exactly on the first corner, (10, 0) mm or (1000, 0) steps.
    // Rounding cuts the corner off, so no record may end there.
    auto passesCorner = [&](int nSmoothing)
    {
        CMotionProgam prog;
        prog.m_nSmoothing = nSmoothing;
        const DecodedSegments d = DecodeSegments(ConvertLines(prog, lines));
        for (const auto& end : d.ends)
            if (end == std::make_pair<int64_t, int64_t>(1000, 0))
                return true;
        return false;
    };
    EXPECT_TRUE(passesCorner(0));
    EXPECT_FALSE(passesCorner(1));
}

TEST(SpeedPlanning, ExtrusionKeepsItsPrecisionFarIntoAPrint)
{
    // 30 m of filament into a print, a float position could no longer tell
    // 0.0123 mm moves apart; the moves still extrude in full.
    std::vector<std::string> lines = {"M83", "G92 E30000", "G1 F1800"};
    for (int i = 1; i <= 500; ++i)
        lines.push_back("G1 X" + std::to_string(i * 0.5) + " Y0 E0.0123");
    lines.push_back("M2");
    CMotionProgam prog;
    prog.m_nSmoothing = 0;
    const DecodedSegments d = DecodeSegments(ConvertLines(prog, lines));
    // The total is 615 steps. Floats near 30000 lie about 0.00195 apart; if each move shrank to
    // 0.0117 mm, some 29 steps would be missing.
    EXPECT_LE(std::abs(d.a - 500 * 0.0123 * 100), 1.0);
}

TEST(SpeedPlanning, FeedTooHighForTheFieldsIsLimitedNotWrapped)
{
    CMotionProgam prog;
    // 1000 steps per mm at 1000 mm/s would need 256000/512 steps per period.
    const auto cmds =
        ConvertLines(prog, {"M92 X1000", "G1 X100 F60000", "M204 P10000000", "G1 X0 Y1", "M2"});
    EXPECT_GE(prog.NoticeCount(CMotionProgam::kNoticeFeedLimited), 1);
    EXPECT_GE(prog.NoticeCount(CMotionProgam::kNoticeAccelerationLimited), 1);
    const DecodedSegments d = DecodeSegments(cmds);
    EXPECT_FALSE(d.bWrapped);
    EXPECT_EQ(d.x, 0);  // there and back, in full
    EXPECT_EQ(d.y, 100);
    for (const MotionCmd& cmd : cmds)
        if (cmd.CmdType == SEGMENTCOMMAND)
        {
            const SegmentFields f = ReadSegmentFields(cmd);
            // The increment changes linearly within a record, so its extremes are the first and
            // last period. The first is a field itself; the last is worked out in double, where it
            // cannot wrap.
            const double increment = 1.0 * f.nStartX + f.nChangeX * (f.nPeriods - 1.0);
            EXPECT_LE(std::abs(increment), 32767.0) << "the last period's increment fits too";
        }
    // The time follows the limited move: 100 mm at about 121 mm/s, twice.
    EXPECT_GT(prog.m_dTotalTime, 2 * 100 / 122.0);
}

TEST(SpeedPlanning, ProgramDoesNotDependOnInternalBatching)
{
    double endX, endY;
    std::vector<std::string> lines = CornerRun(3000, 11, endX, endY);
    SampleGCode(5).Write(6, [&](std::string_view line) { lines.emplace_back(line); });
    std::string reference;
    for (size_t nBatch : {0, 1, 2, 5, 64, 100000})
    {
        SCOPED_TRACE(nBatch);
        // Records carry filler words drawn from this source, so without the same seed each round
        // the bytes would differ whatever the batch size.
        ThreadMotionWordSource().Seed(3);
        CMotionProgam prog;
        prog.m_nPlanBatch = nBatch;
        const auto cmds = ConvertLines(prog, lines);
        const std::string bytes(reinterpret_cast<const char*>(cmds.data()),
                                cmds.size() * sizeof(MotionCmd));
        if (reference.empty())
            reference = bytes;
        else
            EXPECT_TRUE(bytes == reference);
        EXPECT_FALSE(DecodeSegments(cmds).bWrapped);
    }
}

}  // namespace
