/*
 * Feeds short programs of G-code and raw printer commands to the converter and compares the motion
 * records, positions, feed, notices and total time that come out. The table tests go through
 * ExpectPrograms, which gives each row its own converter; the others keep the converter to read
 * its state after the run. Order matters within a program: G91, the current position and the feed
 * carry over from line to line, and queued G1 moves come out ahead of the next record of another
 * kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PathPlan/GCode.h"
#include "PathPlan/ProgramTime.h"
#include "foundation/numtext.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/motion_expect.h"
#include "tests/PathPlan/motion_fixtures.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/test_files.h"

namespace
{

// One table row: the lines of a whole program and the records they must give. An empty expected
// list is a real check, namely that the lines are refused or do nothing.
struct ProgramCase
{
    std::vector<std::string> lines;
    std::vector<ExpectedCmd> expected;
};

// The new converter per row keeps position, feed and modes of one row out of the next, so rows can
// be added or reordered. The trace prints the source lines, because a failure in any row is
// reported at the same statement.
void ExpectPrograms(const std::vector<ProgramCase>& cases)
{
    for (const ProgramCase& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.lines));
        CMotionProgam prog;
        EXPECT_TRUE(SameProgram(Convert(prog, c.lines), c.expected));
    }
}

// M104 sets word 57 for nozzle 0, the default, and 58 for nozzle 1; a missing S counts as 0. M109
// and M190 set the temperature and then wait, but with S0 they give a single SET of 20 or 22 to 0
// and no WAIT. M42 gives nothing when P is missing or when P or S is negative.
TEST(GCodeRun, MWords)
{
    // The comparison travels as a character code in word 3; '=' is 61, the number that the raw
    // WAIT row of the next test spells out.
    const int32_t eq = '=';
    ExpectPrograms({
        {{"M104 S210 P1"}, {{SETCOMMAND, {IntWord(1, 58), IntWord(2, 210)}}}},
        {{"M104 S200"}, {{SETCOMMAND, {IntWord(1, 57), IntWord(2, 200)}}}},
        {{"M104 S200 P2"}, {}},  // only nozzles 0 and 1
        {{"M104 S200 P-1"}, {}},
        {{"M104"}, {{SETCOMMAND, {IntWord(1, 57), IntWord(2, 0)}}}},
        {{"M109 S210"},
         {{SETCOMMAND, {IntWord(1, 57), IntWord(2, 210)}},
          {SETCOMMAND, {IntWord(1, 20), IntWord(2, 1)}},
          {WAITCOMMAND, {IntWord(1, 18), IntWord(2, 1), IntWord(3, eq)}}}},
        {{"M109 S0"}, {{SETCOMMAND, {IntWord(1, 20), IntWord(2, 0)}}}},
        {{"M140 S60"}, {{SETCOMMAND, {IntWord(1, 59), IntWord(2, 60)}}}},
        {{"M190 S60"},
         {{SETCOMMAND, {IntWord(1, 59), IntWord(2, 60)}},
          {SETCOMMAND, {IntWord(1, 97), IntWord(2, 900)}},
          {SETCOMMAND, {IntWord(1, 22), IntWord(2, 1)}},
          {WAITCOMMAND, {IntWord(1, 97), IntWord(2, 0), IntWord(3, eq)}}}},
        {{"M190 S0"}, {{SETCOMMAND, {IntWord(1, 22), IntWord(2, 0)}}}},
        {{"M42 P3 S1"}, {{OUTCOMMAND, {IntWord(1, 3), IntWord(2, 1)}}}},
        {{"M42 P-1 S1"}, {}},
        {{"M42 P3 S-1"}, {}},
        {{"M42 S1"}, {}},
        {{"M0"}, {{SETCOMMAND, {IntWord(1, 12), IntWord(2, 1)}}}},
        {{"M25"}, {{SETCOMMAND, {IntWord(1, 12), IntWord(2, 1)}}}},
        {{"M1"}, {{CALLCOMMAND, {IntWord(1, 6)}}}},
        {{"M2"}, {{ENDCOMMAND, {}}}},
        {{"M73 P50"}, {{SETCOMMAND, {IntWord(1, 76), IntWord(2, 50)}}}},
        {{"M73"}, {}},
        {{"M80", "M81"},
         {{OUTCOMMAND, {IntWord(1, 0), IntWord(2, 1)}},
          {OUTCOMMAND, {IntWord(1, 0), IntWord(2, 0)}}}},
        {{"M1000"}, {}},  // a G-code line that reads M1000 has no text
        {{"M999 S1"}, {}},
    });
}

// Operands are taken by place, except that the operator of IF and WAIT moves behind the values:
// "IF 95 ! 128 -3" becomes 95, 128, '!', -3. A hexadecimal value is stored as a signed 32-bit
// word, so both 0XFFFFFFFF and the saturated nine-digit number read back as -1.
TEST(GCodeRun, RawPrinterCommands)
{
    // JogPair takes speed and distance in turn for X, Y, Z and A; here only Z moves, by 40 at
    // speed 10. A negative speed marks the distance as an absolute target, as the TO row shows
    // with -50, 20.
    const std::vector<ExpectedCmd> jog = JogPair(10, 0, 10, 0, 10, 40, 10, 0);
    ExpectPrograms({
        {{"SET 187 2"}, {{SETCOMMAND, {IntWord(1, 187), IntWord(2, 2)}}}},
        {{"SET 5 0X1F"}, {{SETCOMMAND, {IntWord(1, 5), IntWord(2, 31)}}}},
        {{"SET 5 0XFFFFFFFF"}, {{SETCOMMAND, {IntWord(1, 5), IntWord(2, -1)}}}},
        {{"SET 5 0X123456789"}, {{SETCOMMAND, {IntWord(1, 5), IntWord(2, -1)}}}},  // saturated
        {{"SET,5,0x1F"}, {{SETCOMMAND, {IntWord(1, 5), IntWord(2, 0)}}}},  // lower-case x: decimal
        {{"S 5 7"}, {{SETCOMMAND, {IntWord(1, 5), IntWord(2, 7)}}}},
        {{"SET 187"}, {}},    // missing value
        {{"set 187 2"}, {}},  // raw commands are upper case
        {{"WAIT 18 = 1"}, {{WAITCOMMAND, {IntWord(1, 18), IntWord(2, 1), IntWord(3, 61)}}}},
        {{"IF 95 ! 128 -3"},
         {{IFCOMMAND, {IntWord(1, 95), IntWord(2, 128), IntWord(3, '!'), IntWord(4, -3)}}}},
        {{"OUT 4 1"}, {{OUTCOMMAND, {IntWord(1, 4), IntWord(2, 1)}}}},
        {{"A 1 -2"}, {{ACOMMAND, {IntWord(1, 1), IntWord(2, -2)}}}},
        {{"DWELL 100"}, {{DWELLCOMMAND, {IntWord(1, 100)}}}},
        {{"END"}, {{ENDCOMMAND, {}}}},
        {{"H 2 5.5 1.5"}, {{HOMECOMMAND, {IntWord(1, 2), FloatWord(2, 5.5f), FloatWord(3, 1.5f)}}}},
        {{"JOG 10 Z40"}, jog},
        {{"JOG -10 Z40 Q5"}, jog},  // the speed's sign is dropped, other letters skipped
        {{"TO 50 X20"}, JogPair(-50, 20, 50, 0, 50, 0, 50, 0)},
        {{"LINE 20 Z40"}, JogPair(0, 0, 0, 0, 20, 40, 0, 0)},
        {{"LINE 20"}, JogPair(0, 0, 0, 0, 0, 0, 0, 0)},  // no direction: nothing moves
        {{"JOG 10 Z2000000"}, {}},
        {{"PROGEND"}, {}},
        {{"\r\n"}, {}},
    });
}

// Each block uses its own converter, since the expected times and positions are totals from a
// start at zero.
TEST(GCodeRun, RawCommandTimesAndPositions)
{
    CMotionProgam prog;
    // DWELL counts milliseconds while m_dTotalTime is in seconds, so 100 becomes 0.1.
    Convert(prog, {"DWELL 100"});
    EXPECT_NEAR(prog.m_dTotalTime, 0.1, 1e-9);

    CMotionProgam g4;
    // P is in milliseconds and S in seconds, and S wins when both are given: "G4 P500 S1" waits
    // 1000 ms, not 500 or 1500.
    const auto cmds = Convert(g4, {"G4 P500", "G4 S2", "G4 P500 S1"});
    EXPECT_TRUE(SameProgram(cmds, {{DWELLCOMMAND, {IntWord(1, 500)}},
                                   {DWELLCOMMAND, {IntWord(1, 2000)}},
                                   {DWELLCOMMAND, {IntWord(1, 1000)}}}));
    // The time of G4 is not added to the total, unlike that of the raw DWELL above.
    EXPECT_EQ(g4.m_dTotalTime, 0.0);

    CMotionProgam jog;
    Convert(jog, {"JOG 10 Z40", "TO 50 X20", "LINE 20 Z-40"});
    // Each move takes distance / speed plus speed / 1000 for the ramps: 40 / 10 + 0.01, then 20 /
    // 50 + 0.05, then 40 / 20 + 0.02. The last move also brings Z back from 40 to 0, which the
    // position check below relies on.
    EXPECT_NEAR(jog.m_dTotalTime, (4.0 + 0.01) + (0.4 + 0.05) + (2.0 + 0.02), 1e-5);
    EXPECT_EQ(jog.m_Position[CMotionProgam::kAxisX], 20.0f);
    EXPECT_EQ(jog.m_Position[CMotionProgam::kAxisZ], 0.0f);

    // TO names A: the move goes by the distance to the target, never absolutely.
    CMotionProgam toA;
    auto pairs = Convert(toA, {"JOG 10 A5", "TO 10 A2"});
    // JOG leaves A at 5, so the target 2 is sent as the distance -3 with a positive speed. Only
    // the last two records are compared because one jog makes two.
    EXPECT_TRUE(SameProgram(LastRecords(pairs, 2), JogPair(10, 0, 10, 0, 10, 0, 10, -3)));
    EXPECT_EQ(toA.m_Position[CMotionProgam::kAxisA], 2.0f);
    EXPECT_EQ(toA.NoticeCount(CMotionProgam::kNoticeAbsoluteA), 1);

    CMotionProgam home;
    // G28 makes one HOME record per named axis, 0 for X and 1 for Y. Z is not named and must keep
    // its 7.
    pairs = Convert(home, {"G0 X5 Y6 Z7", "G28 X0 Y0"});
    EXPECT_TRUE(SameProgram(LastRecords(pairs, 2),
                            {{HOMECOMMAND, {IntWord(1, 0), FloatWord(2, 10), FloatWord(3, 1)}},
                             {HOMECOMMAND, {IntWord(1, 1), FloatWord(2, 10), FloatWord(3, 1)}}}));
    EXPECT_EQ(home.m_Position[CMotionProgam::kAxisX], 0.0f);
    EXPECT_EQ(home.m_Position[CMotionProgam::kAxisZ], 7.0f);
}

TEST(GCodeRun, RapidMoves)
{
    CMotionProgam prog;
    auto cmds = Convert(prog, {"G0 X10 Y5"});
    // G90 is the starting mode, so X and Y carry the negative speed of an absolute target, while
    // the idle Z and A keep positive speeds and distance 0.
    EXPECT_TRUE(SameProgram(cmds, JogPair(-200, 10, -200, 5, 20, 0, 1000, 0)));
    // Reaching speed 200 at acceleration 1000 would take 20 mm, so a 10 mm move only speeds up and
    // slows down: 2 * sqrt(10 / 1000) = 0.2 s. The longer axis, X, sets the time.
    EXPECT_NEAR(prog.m_dTotalTime, 2 * std::sqrt(10.0 / 1000), 1e-6);

    CMotionProgam relative;
    // F1200 is stored as 1200 / 60 = 20 per second, but the G0 after it still runs at 200: a rapid
    // move doesn't take its speed from the feed.
    cmds = Convert(relative, {"G91", "G0 X10 F1200", "G0 X10"});
    EXPECT_TRUE(SameProgram(LastRecords(cmds, 2), JogPair(200, 10, 200, 0, 20, 0, 1000, 0)));
    EXPECT_EQ(relative.m_Position[CMotionProgam::kAxisX], 20.0f);
    EXPECT_EQ(relative.m_fFeed, 20.0f);

    // E while A is absolute: reported, moved relatively to the target, kept.
    CMotionProgam absoluteA;
    // G92 puts A at 5 without moving, so E8 becomes +3 and E6 then -2. X in the last line stays
    // absolute, which shows that only A is turned into a distance.
    cmds = Convert(absoluteA, {"G92 E5", "G0 E8", "G0 E6 X1"});
    EXPECT_TRUE(SameProgram(cmds, {JogPair(200, 0, 200, 0, 20, 0, 1000, 3)[0],
                                   JogPair(200, 0, 200, 0, 20, 0, 1000, 3)[1],
                                   JogPair(-200, 1, 200, 0, 20, 0, 1000, -2)[0],
                                   JogPair(-200, 1, 200, 0, 20, 0, 1000, -2)[1]}));
    EXPECT_EQ(absoluteA.NoticeCount(CMotionProgam::kNoticeAbsoluteA), 2);
    EXPECT_EQ(absoluteA.m_Position[CMotionProgam::kAxisA], 6.0f);
}

TEST(GCodeRun, LinearMoveKinds)
{
    // E alone: a direct move at the feed, at once.
    CMotionProgam alone;
    // No F has been given, so the move uses the initial feed of 10: 2 / 10 = 0.2 s. The idle axes
    // carry speed 0.1 and distance 0.
    auto cmds = Convert(alone, {"G1 E-2"});
    EXPECT_TRUE(SameProgram(cmds, JogPair(0.1f, 0, 0.1f, 0, 0.1f, 0, 10, -2)));
    EXPECT_NEAR(alone.m_dTotalTime, 0.2, 1e-6);

    // Only a feed: nothing.
    CMotionProgam feed;
    EXPECT_TRUE(Convert(feed, {"G1 F3000"}).empty());
    EXPECT_EQ(feed.m_fFeed, 50.0f);

    // Z: a direct move.
    CMotionProgam z;
    cmds = Convert(z, {"G1 Z0.3 F600"});
    EXPECT_TRUE(SameProgram(cmds, JogPair(0.1f, 0, 0.1f, 0, 10, 0.3f, 0.1f, 0)));

    // To the current point: without E nothing; with E the extrusion is kept
    // as a direct move rather than dropped.
    CMotionProgam here;
    // G0 gives two records and the last line two more; a count of 4 proves that the G1 without E
    // added none.
    cmds = Convert(here, {"G0 X10 Y10", "G1 X10 Y10", "G1 X10 Y10 E1.5"});
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_TRUE(SameProgram(LastRecords(cmds, 2), JogPair(0.1f, 0, 0.1f, 0, 0.1f, 0, 10, 1.5f)));
    EXPECT_EQ(here.m_Position[CMotionProgam::kAxisA], 1.5f);

    // Queued moves run until the next record that is not a G1.
    CMotionProgam queued;
    // M2 is the record that releases the three queued moves, so it must come last and everything
    // ahead of it must be a segment.
    cmds = Convert(queued, {"G1 X10 Y0 F1200", "G1 X10 Y10", "G1 X0 Y10", "M2"});
    ASSERT_GE(cmds.size(), 4u);
    for (size_t i = 0; i + 1 < cmds.size(); ++i)
        EXPECT_EQ(cmds[i].CmdType, SEGMENTCOMMAND) << i;
    EXPECT_EQ(cmds.back().CmdType, ENDCOMMAND);
}

// Numbers are read with a decimal point whatever the locale says; a parser that followed a comma
// locale would stop at "10" in "X10.5".
TEST(GCodeRun, SameProgramUnderADecimalCommaLocale)
{
    const std::vector<std::string> lines = {"G90",
                                            "M83",
                                            "G0 X10.5 Y20.25 Z0.3",
                                            "G1 X30.75 Y20.25 E0.5625 F1800.5",
                                            "G1 X30.75 Y40.125 E0.4375",
                                            "M104 S210.7",
                                            "SET 11 0X3E4CCCCD",
                                            "JOG 12.5 Z0.2 A-1.5",
                                            "LINE 20.5 X1.5 Y-2.25",
                                            "G4 S0.25",
                                            "M2"};
    // The reference has to be made before the locale changes, or both runs would be wrong in the
    // same way. Both use a seeded converter because the byte comparison includes the filler words
    // of the records.
    const std::string reference = ProgramBytes(Convert(*SeededConverter(), lines));
    HV_USE_DECIMAL_COMMA_LOCALE(locale);
    EXPECT_EQ(ParseClampedFloat("10.5"), 10.5f);
    EXPECT_EQ(ProgramBytes(Convert(*SeededConverter(), lines)), reference);
}

}  // namespace
