/*
 * Runs the converter on real files in a temporary folder: line ends, failures, the default clock,
 * very long lines, and parsing apart from running. The fixture holds one small program and a
 * helper that converts it with a seeded converter, so that output files can be compared byte for
 * byte. A conversion returns the number of lines that made a record, or one of the kConvert codes
 * when it fails.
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

// GoogleTest builds a new fixture for each test, so files written by one test are not seen by
// another.
class GCodeFile : public ::testing::Test
{
protected:
    // Pass pProg to look at the converter afterwards, for its notices or its clock; without it a
    // seeded one is made for the call and dropped.
    int ConvertFile(const std::string& strInput, const std::string& strOutput,
                    int clock = kTestClock, CMotionProgam* pProg = nullptr)
    {
        std::unique_ptr<CMotionProgam> own = SeededConverter();
        CMotionProgam& prog = pProg ? *pProg : *own;
        return prog.ConvertGCodeFile(Utf8ToWidePath(strInput), Utf8ToWidePath(strOutput),
                                     kTestAxisScales, clock);
    }
    // Puts szEnd behind the last line too, so the joined text ends with a line end.
    static std::string Join(const std::vector<std::string>& lines, const char* szEnd)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + szEnd;
        return text;
    }

    TempDir m_Dir;
    // Thirteen lines, of which the first is only a comment; hence the 12 that the tests expect.
    // They mix modes, a wait, a rapid move, queued moves, a lone E move and raw commands.
    const std::vector<std::string> m_Lines = {"; generated",
                                              "G90",
                                              "M83",
                                              "M109 S210",
                                              "G0 X10 Y10 Z0.3",
                                              "G1 X20 Y10 E0.4 F1800",
                                              "G1 X20 Y20 E0.4",
                                              "G1 X10 Y20 E0.4",
                                              "G1 X10 Y10 E0.4",
                                              "G1 E-1 F2400",
                                              "SET 187 2",
                                              "JOG 10 Z40",
                                              "M2"};
};

TEST_F(GCodeFile, ConvertsToTheRecordsOfTheLinesWithLfOrCrLf)
{
    // The expected bytes come from the lines without any line end, so neither kind may leave a
    // trace in the program.
    const std::string expected = ProgramBytes(Convert(*SeededConverter(), m_Lines));
    for (const char* szEnd : {"\n", "\r\n"})
    {
        SCOPED_TRACE(testing::PrintToString(std::string(szEnd)));
        ASSERT_TRUE(WriteWholeFile(m_Dir.File("in.gcode"), Join(m_Lines, szEnd)));
        EXPECT_EQ(ConvertFile(m_Dir.File("in.gcode"), m_Dir.File("out.prog")), 12);
        EXPECT_EQ(ReadWholeFile(m_Dir.File("out.prog")), expected);
    }
}

// The output already holds "old", and the last check finds it unchanged after the calls that name
// this file. An input that makes no record returns 0 rather than a failure code, and it must not
// replace the file with an empty program either.
TEST_F(GCodeFile, FailuresLeaveTheOldProgram)
{
    ASSERT_TRUE(WriteWholeFile(m_Dir.File("in.gcode"), Join(m_Lines, "\n")));
    ASSERT_TRUE(WriteWholeFile(m_Dir.File("out.prog"), "old"));
    EXPECT_EQ(ConvertFile(m_Dir.File("missing.gcode"), m_Dir.File("out.prog")),
              CMotionProgam::kConvertInputFailed);
    EXPECT_EQ(ConvertFile(m_Dir.File("in.gcode"), m_Dir.File("no/such/folder.prog")),
              CMotionProgam::kConvertOutputFailed);
    // A clock whose period overflows the 16-bit tick field.
    EXPECT_EQ(ConvertFile(m_Dir.File("in.gcode"), m_Dir.File("out.prog"), 200000000),
              CMotionProgam::kConvertSettingsRefused);
    EXPECT_EQ(ConvertFile(m_Dir.File("in.gcode"), m_Dir.File("out.prog"), -5),
              CMotionProgam::kConvertSettingsRefused);
    ASSERT_TRUE(WriteWholeFile(m_Dir.File("empty.gcode"), "; nothing\n"));
    EXPECT_EQ(ConvertFile(m_Dir.File("empty.gcode"), m_Dir.File("out.prog")), 0);
    EXPECT_EQ(ReadWholeFile(m_Dir.File("out.prog")), "old");
}

TEST_F(GCodeFile, ClockZeroIsTheUsualClock)
{
    ASSERT_TRUE(WriteWholeFile(m_Dir.File("in.gcode"), Join(m_Lines, "\n")));
    std::unique_ptr<CMotionProgam> prog = SeededConverter();
    // The test's own converter is passed in because the notice and the clock in use are read from
    // it below.
    EXPECT_EQ(ConvertFile(m_Dir.File("in.gcode"), m_Dir.File("zero.prog"), 0, prog.get()), 12);
    EXPECT_EQ(prog->NoticeCount(CMotionProgam::kNoticeClockDefaulted), 1);
    EXPECT_EQ(prog->m_nClock, kDefaultMotionClock);
    EXPECT_EQ(ConvertFile(m_Dir.File("in.gcode"), m_Dir.File("usual.prog"), kDefaultMotionClock),
              12);
    // Equal bytes show that clock 0 gives the very program of the default clock and not just the
    // same number of lines.
    EXPECT_EQ(ReadWholeFile(m_Dir.File("zero.prog")), ReadWholeFile(m_Dir.File("usual.prog")));
}

TEST_F(GCodeFile, HugeLinesCostNothing)
{
    // A comment of 3 MiB, 3 MiB of blanks before a short move, a command of 1 MiB, and an M2
    // without a line end. The blanks must not count towards the length of the move, while the long
    // SET is refused.
    const std::string text = ";" + std::string(3 << 20, 'c') + "\n" + std::string(3 << 20, ' ') +
                             "G1 X5 Y5 F600\n" + "SET 12 " + std::string(1 << 20, '7') + "\nM2";
    ASSERT_TRUE(WriteWholeFile(m_Dir.File("huge.gcode"), text));
    FILE* pIn = std::fopen(m_Dir.File("huge.gcode").c_str(), "rb");
    FILE* pOut = std::fopen(m_Dir.File("huge.prog").c_str(), "wb");
    ASSERT_TRUE(pIn && pOut);
    CMotionProgam prog;
    EXPECT_EQ(prog.ConvertGCodeStream(pIn, pOut, kTestAxisScales, kTestClock), 2);  // G1 and M2
    std::fclose(pIn);
    // Closing writes out what the stream still buffers; reading the file back before this could
    // find it incomplete.
    std::fclose(pOut);
    EXPECT_EQ(prog.NoticeCount(CMotionProgam::kNoticeCommandTooLong), 1);
    const std::string program = ReadWholeFile(m_Dir.File("huge.prog"));
    ASSERT_FALSE(program.empty());
    // The size must be a whole number of records, since the check below finds the last one by
    // stepping back kMotionCmdBytes from the end.
    EXPECT_EQ(program.size() % kMotionCmdBytes, 0u);
    EXPECT_EQ(MotionCmdFromBytes(reinterpret_cast<const unsigned char*>(program.data()) +
                                 program.size() - kMotionCmdBytes)
                  .CmdType,
              ENDCOMMAND);
}

// Parsing fills m_Lines and leaves m_Commands empty until RunLines is called. The input is closed
// in between, so running depends on the stored lines alone.
TEST_F(GCodeFile, ReadGCodeFileParsesWithoutRunning)
{
    ASSERT_TRUE(WriteWholeFile(m_Dir.File("in.gcode"), Join(m_Lines, "\n")));
    FILE* pIn = std::fopen(m_Dir.File("in.gcode").c_str(), "rb");
    ASSERT_TRUE(pIn);
    CMotionProgam prog;
    EXPECT_EQ(prog.ReadGCodeFile(pIn), 12);
    std::fclose(pIn);
    EXPECT_EQ(prog.m_Lines.size(), 12u);
    EXPECT_TRUE(prog.m_Commands.empty());
    // All eight scales are zero here, and the run must still reach the END record of the M2.
    const float zero[8] = {};
    EXPECT_EQ(prog.RunLines(zero), 1);
    EXPECT_EQ(prog.m_Commands.back().CmdType, ENDCOMMAND);
}

}  // namespace
