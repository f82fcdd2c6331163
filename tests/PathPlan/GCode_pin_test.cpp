// Pins the motion programs of seeded G-code conversions to the byte: every
// record, the filler words included, the line counts and the total times.
// The converter is tuned for speed; none of that may change what a printer
// receives. The expected values were taken from the converter before it was
// tuned.
//
// The corner rounding calls the C library's trigonometric functions, so the
// values hold for this platform's libm (glibc on x86-64).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PathPlan/GCode.h"
#include "PathPlan/PrintJob.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/gcode_sample.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/motion_fixtures.h"
#include "tests/PathPlan/program_hash.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{

// The first four scales differ and two have fractions, so swapping or truncating them can show up
// in the pinned hashes.
const float kOddScales[8] = {80, 80.25f, 400, 93.5f, 100, 100, 100, 100};

// Lines of every kind the converter reads, with numbers written in many ways.
std::vector<std::string> MixedGCode(uint64_t nSeed, int nLines)
{
    // The seed fixes the whole text, and the pinned values depend on it.
    Lcg rng(nSeed);
    std::vector<std::string> lines;
    char szLine[160];
    // Each call advances the shared generator. Adding, removing or reordering a draw changes the
    // lines after it too, and with them the expected hashes.
    auto num = [&](float lo, float hi) { return rng.Steps(lo, hi, 0.001f); };
    for (int i = 0; i < nLines; ++i)
    {
        // The limits below are cumulative percentages. Plain G1 moves take 55 in 100, the
        // lower-case moves 62 - 55 = 7, and the last branch the remaining 5. The temperature
        // branch computes 104 or 104 + 36 = 140, so it writes M104 or M140. The branch with X 3e6
        // writes a coordinate that the parser refuses, which keeps dropped lines in the mix.
        const int nKind = rng.Below(100);
        if (nKind < 55)
            std::snprintf(szLine, sizeof szLine, "G1 X%.3f Y%.3f E%.5f", num(0, 200), num(0, 200),
                          num(-0.2f, 1.5f));
        else if (nKind < 62)
            std::snprintf(szLine, sizeof szLine, "g1 x%.2f y%.1f f%d ; comment %d", num(0, 200),
                          num(0, 200), 600 + rng.Below(9000), i);
        else if (nKind < 66)
            std::snprintf(szLine, sizeof szLine, "G0 X%.3f Y%.3f Z%.2f F%d", num(0, 200),
                          num(0, 200), num(0, 5), 3000 + rng.Below(9000));
        else if (nKind < 69)
            std::snprintf(szLine, sizeof szLine, "G1 Z%.3f E%.4f", num(0, 5), num(-1, 1));
        else if (nKind < 71)
            std::snprintf(szLine, sizeof szLine, "G1 E%.4f", num(-2, 2));
        else if (nKind < 73)
            std::snprintf(szLine, sizeof szLine, "G1 X%.6e Y%+.3f", num(0, 200), num(0, 200));
        else if (nKind < 75)
            std::snprintf(szLine, sizeof szLine, "G91");
        else if (nKind < 78)
            std::snprintf(szLine, sizeof szLine, "G90");
        else if (nKind < 80)
            std::snprintf(szLine, sizeof szLine, "M204 P%d", 200 + rng.Below(5000));
        else if (nKind < 81)
            std::snprintf(szLine, sizeof szLine, "M206 X%.1f Y%.1f", num(-5, 5), num(-5, 5));
        else if (nKind < 83)
            std::snprintf(szLine, sizeof szLine, "M%d S%d", 104 + rng.Below(2) * 36,
                          rng.Below(250));
        else if (nKind < 84)
            std::snprintf(szLine, sizeof szLine, "G4 P%d", rng.Below(300));
        else if (nKind < 85)
            std::snprintf(szLine, sizeof szLine, "SET %d 0X%X", rng.Below(100), rng.Next());
        else if (nKind < 86)
            std::snprintf(szLine, sizeof szLine, "JOG %d X%.2f A%.2f", 5 + rng.Below(50),
                          num(-3, 3), num(-1, 1));
        else if (nKind < 87)
            std::snprintf(szLine, sizeof szLine, "LINE %d X%.2f Y%.2f", 5 + rng.Below(50),
                          num(-3, 3), num(-3, 3));
        else if (nKind < 88)
            std::snprintf(szLine, sizeof szLine, "G28 X0 Y%d", rng.Below(3));
        else if (nKind < 89)
            std::snprintf(szLine, sizeof szLine, "M82");
        else if (nKind < 91)
            std::snprintf(szLine, sizeof szLine, "M83");
        else if (nKind < 93)
            std::snprintf(szLine, sizeof szLine, "G92 E%.1f", num(0, 10));
        else if (nKind < 94)
            std::snprintf(szLine, sizeof szLine, "  ;just a comment");
        else if (nKind < 95)
            std::snprintf(szLine, sizeof szLine, "G1 X%.1f Y%.1f E0.1", 3e6, num(0, 200));
        else
            std::snprintf(szLine, sizeof szLine, "G1 X%.4f Y%.4f E%.5f F%d", num(0, 200),
                          num(0, 200), num(0, 1), 60 + rng.Below(20000));
        // About one line in eight ends in a carriage return and a line feed, so both line ends
        // occur within one program, also behind raw commands that keep their line end in the text.
        lines.push_back(std::string(szLine) + (rng.Below(8) == 0 ? "\r\n" : "\n"));
    }
    // The closing M2 makes the moves still queued come out before the program ends.
    lines.push_back("M2\n");
    return lines;
}

// Collects the generated sample into separate strings, the form ConvertLines takes. emplace_back
// builds a string from the view, so the result doesn't depend on how long the generator keeps its
// buffer.
std::vector<std::string> SampleLines(uint32_t nSeed, int nLayers, bool bLongRuns)
{
    std::vector<std::string> lines;
    SampleGCode(nSeed, bLongRuns)
        .Write(nLayers, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// The outcome of one conversion in a form that is the same for the memory and the file route, so
// one expected value serves both.
struct Conversion
{
    // Hash over the bytes of the program, filler words included.
    uint64_t nProgram;
    size_t nRecords;
    // The converter's return value: the lines that made a record, without comments and refused
    // lines.
    int nLines;
    double dTotalTime;
};

// Converts in memory. nPlanBatch may change how the work is divided but not the result, which is
// why the tests run the same lines with several sizes.
Conversion ConvertLines(const std::vector<std::string>& lines, const float* scales, int clock,
                        size_t nPlanBatch)
{
    // The filler words come from a generator that belongs to the thread. Without a fresh seed
    // before each conversion, the second run would continue the sequence and its hash would
    // differ.
    ThreadMotionWordSource().Seed(5);
    CMotionProgam prog;
    prog.m_nPlanBatch = nPlanBatch;
    const int nLines = prog.ConvertGCodeLines(lines, scales, clock);
    return {ProgramHash(prog.m_Commands), prog.m_Commands.size(), nLines, prog.m_dTotalTime};
}

// The same through files: the program file's bytes.
Conversion ConvertFile(const std::vector<std::string>& lines, const float* scales, int clock)
{
    TempDir dir;
    const std::string strInput = dir.File("in.gcode");
    const std::string strOutput = dir.File("out.prog");
    std::string strText;
    for (const std::string& line : lines)
        strText += line;
    WriteWholeFile(strInput, strText);
    // The seed must be the one in ConvertLines, or the file could not match the hash of the
    // records in memory.
    ThreadMotionWordSource().Seed(5);
    CMotionProgam prog;
    const int nLines =
        prog.ConvertGCodeFile(Utf8ToWidePath(strInput), Utf8ToWidePath(strOutput), scales, clock);
    const std::string strProgram = ReadWholeFile(strOutput);
    Hash hash;
    hash.Bytes(strProgram.data(), strProgram.size());
    // The division would hide an incomplete record at the end of the file, but its bytes still go
    // into the hash.
    return {hash.Get(), strProgram.size() / kMotionCmdBytes, nLines, prog.m_dTotalTime};
}

// Compares the four results separately, so a failure tells whether the number of records, the
// lines, the bytes or only the time changed. The hash is printed in hexadecimal and the time as a
// hexadecimal float, the notation of the expected values.
void ExpectConversion(const Conversion& got, const Conversion& expected)
{
    EXPECT_EQ(got.nRecords, expected.nRecords);
    EXPECT_EQ(got.nLines, expected.nLines);
    EXPECT_EQ(got.nProgram, expected.nProgram) << std::hex << "0x" << got.nProgram;
    // Exact on purpose: a different order of summing can change the last bits of the time, and
    // that counts as a change.
    EXPECT_EQ(got.dTotalTime, expected.dTotalTime) << std::hexfloat << got.dTotalTime;
}

TEST(ProgramPin, SampleGCode)
{
    const std::vector<std::string> lines = SampleLines(3, 12, false);
    const Conversion expected{0xb74ac29f91f7f129, 12938, 5601, 0x1.d55bb70ffd57ep+8};
    // The four batch sizes share one expected value, so a result that depends on where a batch
    // ends fails here.
    for (size_t nBatch : {size_t{0}, size_t{1}, size_t{7}, size_t{64}})
    {
        SCOPED_TRACE(nBatch);
        ExpectConversion(ConvertLines(lines, kTestAxisScales, 20000000, nBatch), expected);
    }
    ExpectConversion(ConvertFile(lines, kTestAxisScales, 20000000), expected);
    // A second sample with long runs, other scales and another clock, since the first covers just
    // one setting of each.
    ExpectConversion(ConvertLines(SampleLines(4, 8, true), kOddScales, 16000000, 64),
                     {0x109cf91bead26ac8, 8730, 3744, 0x1.39136ae7df9dp+8});
}

TEST(ProgramPin, MixedGCode)
{
    const std::vector<std::string> lines = MixedGCode(11, 6000);
    const Conversion expected{0x46872d09da20a309, 60948, 5872, 0x1.6b382efc2ac4cp+13};
    ExpectConversion(ConvertLines(lines, kTestAxisScales, 20000000, 64), expected);
    // Batch size 0 has to give the same program as 64 for this mix as well, where many short runs
    // of moves are broken up by other commands.
    ExpectConversion(ConvertLines(lines, kTestAxisScales, 20000000, 0), expected);
    ExpectConversion(ConvertFile(lines, kTestAxisScales, 20000000), expected);
    ExpectConversion(ConvertLines(MixedGCode(12, 6000), kOddScales, 16000000, 64),
                     {0x70155c5003236ee6, 76033, 5869, 0x1.dfdc5e8346756p+13});
}

}  // namespace
