/*
 * Checks how a single line of text becomes a GCodeLine: skipped, split into letter words, or kept
 * whole as a raw command. ParseLine returns 1 when the line makes a record and 0 when it doesn't,
 * and the fields are read only after a 1. The last test also runs a whole program, to show that a
 * refused command is counted as a notice and leaves its neighbours alone.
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

TEST(GCodeParse, LinesAndWords)
{
    // For a raw command only the word count and the text are compared, so X, Y and F matter just
    // in rows where szRaw is null.
    struct Case
    {
        const char* szText;
        int nRecord;
        int nWords;         // -1: not checked
        const char* szRaw;  // the raw command text, or null for a G-code line
        float X, Y, F;
    };
    // Marks a word that the line doesn't contain, which is different from a word with the value 0.
    const float u = kGCodeUnset;
    // Comments are cut off, but a raw command keeps its line end and the blank before the
    // semicolon: "SET 187 2 ; beep" leaves "SET 187 2 ". F is converted from per minute to per
    // second, 3000 / 60 = 50. A and B have no field checked here but still count as words.
    const Case cases[] = {
        {"", 0, -1, nullptr, u, u, u},
        {"    ", 0, -1, nullptr, u, u, u},
        {"; a comment", 0, -1, nullptr, u, u, u},
        {"   ;G1 X5", 0, -1, nullptr, u, u, u},
        {"\n", 0, -1, nullptr, u, u, u},
        // A line end after a carriage return still makes a (raw) record.
        {"\r\n", 1, 1, "\r\n", u, u, u},
        {"\r", 1, 1, "\r", u, u, u},
        {"G1 X10 ; move\n", 1, 2, nullptr, 10, u, u},
        {"g1 x10 y5", 1, 3, nullptr, 10, 5, u},
        {"G1 X10\r\n", 1, 2, nullptr, 10, u, u},
        {"G1 F3000", 1, 2, nullptr, u, u, 50},
        {"G1 X10 A5 B6", 1, 4, nullptr, 10, u, u},
        {"G", 1, 1, nullptr, u, u, u},
        {"  SET 187 2\n", 1, 1, "SET 187 2\n", u, u, u},
        {"SET 187 2 ; beep\n", 1, 1, "SET 187 2 ", u, u, u},
        {"\tG1 X5", 1, 1, "\tG1 X5", u, u, u},     // only blanks are skipped
        {"G1 X2000000", 0, -1, nullptr, u, u, u},  // beyond any machine
        {"G1 X-1e7 Y1", 0, -1, nullptr, u, u, u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::string(c.szText)));
        GCodeLine line;
        ASSERT_EQ(CMotionProgam::ParseLine(c.szText, line), c.nRecord);
        // A line without a record has no fields to compare.
        if (!c.nRecord)
            continue;
        if (c.nWords >= 0)
        {
            EXPECT_EQ(line.nWordCount, c.nWords);
        }
        if (c.szRaw)
        {
            EXPECT_TRUE(line.IsRawCommand());
            EXPECT_STREQ(line.szText, c.szRaw);
            continue;
        }
        EXPECT_FALSE(line.IsRawCommand());
        EXPECT_EQ(line.X, c.X);
        EXPECT_EQ(line.Y, c.Y);
        EXPECT_EQ(line.F, c.F);
    }
}

TEST(GCodeParse, TheFirstTenWordsAreUsed)
{
    GCodeLine line;
    ASSERT_EQ(CMotionProgam::ParseLine("G1 X1 Y2 Z3 E4 F600 S6 T7 P8 I9 J10 D11 H12", line), 1);
    EXPECT_EQ(line.nWordCount, 10);
    EXPECT_EQ(line.Words[9].cLetter, 'I');
    EXPECT_EQ(line.I, 9.0f);
    EXPECT_EQ(line.J, kGCodeUnset);
    EXPECT_EQ(line.D, kGCodeUnset);
    EXPECT_EQ(line.H, kGCodeUnset);
    EXPECT_EQ(line.Words[1].nValue, 1);
    EXPECT_EQ(line.Words[5].fValue, 600.0f);
}

TEST(GCodeParse, LongCommentsStayCommentsAndLongCommandsAreRefused)
{
    const std::string comment300(300, 'c');
    GCodeLine line;
    EXPECT_EQ(CMotionProgam::ParseLine(";" + comment300, line), 0);
    // The text after the semicolon looks like a command on purpose: cutting a long line into
    // pieces could turn its tail into a SET.
    ASSERT_EQ(CMotionProgam::ParseLine("G1 X10 Y10 ;" + comment300 + " SET 12 1", line), 1);
    EXPECT_EQ(line.X, 10.0f);
    EXPECT_EQ(line.Y, 10.0f);
    // A command is not cut into another command.
    EXPECT_EQ(CMotionProgam::ParseLine("SET 12 " + std::string(300, '1'), line), 0);
    EXPECT_EQ(CMotionProgam::ParseLine("G1 X1" + std::string(300, ' ') + "\r\n", line), 1)
        << "trailing white space does not make a command long";
    // "SET 1 " has 6 characters, so 121 digits bring the command to 127, the longest accepted; one
    // more digit makes it refused.
    const std::string command127 = "SET 1 " + std::string(127 - 6, '2');
    EXPECT_EQ(CMotionProgam::ParseLine(command127, line), 1);
    EXPECT_EQ(CMotionProgam::ParseLine(command127 + "2", line), 0);

    CMotionProgam prog;
    const auto cmds =
        Convert(prog, {"G1 X10 Y10 ;" + comment300, "SET 12 " + std::string(300, '1'), "M2"});
    // The notice comes from the SET line alone; the long comment on the line before it isn't
    // reported.
    EXPECT_EQ(prog.NoticeCount(CMotionProgam::kNoticeCommandTooLong), 1);
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.front().CmdType, SEGMENTCOMMAND) << "the move before the long comment stays";
    EXPECT_EQ(cmds.back().CmdType, ENDCOMMAND);
    for (const MotionCmd& cmd : cmds)
        EXPECT_NE(cmd.CmdType, SETCOMMAND) << "nothing of the long command runs";
}

}  // namespace
