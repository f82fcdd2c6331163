#pragma once

// Comparing motion records by what a command uses: its type and its used
// words. The other words carry filler from a generator and are not compared.
// And converting lines with a converter whose filler words are seeded, for
// tests that compare programs to the byte.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "PathPlan/GCode.h"
#include "PathPlan/MotionCmd.h"
#include "tests/PathPlan/motion_fixtures.h"

struct UsedWord
{
    int nWord;      // 1 to 4
    uint32_t bits;  // the word's expected 32 bits
    bool bFloat;
};

inline UsedWord IntWord(int nWord, int32_t v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return {nWord, bits, false};
}

inline UsedWord FloatWord(int nWord, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return {nWord, bits, true};
}

struct ExpectedCmd
{
    int32_t nType;
    std::vector<UsedWord> words;
};

inline ::testing::AssertionResult SameUsedWords(const MotionCmd& cmd, const ExpectedCmd& expected)
{
    if (cmd.CmdType != expected.nType)
        return ::testing::AssertionFailure()
               << "type " << cmd.CmdType << ", expected " << expected.nType;
    for (const UsedWord& w : expected.words)
    {
        if (cmd.Uint(w.nWord) == w.bits)
            continue;
        auto failure = ::testing::AssertionFailure()
                       << "type " << cmd.CmdType << " word " << w.nWord << ": ";
        if (w.bFloat)
        {
            float expectedValue;
            std::memcpy(&expectedValue, &w.bits, sizeof expectedValue);
            return failure << cmd.Float(w.nWord) << ", expected " << expectedValue;
        }
        return failure << cmd.Int(w.nWord) << ", expected " << static_cast<int32_t>(w.bits);
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameProgram(const std::vector<MotionCmd>& cmds,
                                              const std::vector<ExpectedCmd>& expected)
{
    if (cmds.size() != expected.size())
    {
        auto failure = ::testing::AssertionFailure()
                       << cmds.size() << " records, expected " << expected.size() << ": types";
        for (const MotionCmd& c : cmds)
            failure << " " << c.CmdType;
        return failure;
    }
    for (size_t i = 0; i < cmds.size(); ++i)
    {
        auto result = SameUsedWords(cmds[i], expected[i]);
        if (!result)
            return result << " (record " << i << ")";
    }
    return ::testing::AssertionSuccess();
}

// A jog pair: X speed, X value, Y speed, Y value; Z speed, Z value, A speed, A value.
inline std::vector<ExpectedCmd> JogPair(float vx, float x, float vy, float y, float vz, float z,
                                        float va, float a)
{
    return {{JOGCOMMAND, {FloatWord(1, vx), FloatWord(2, x), FloatWord(3, vy), FloatWord(4, y)}},
            {JOGCOMMAND, {FloatWord(1, vz), FloatWord(2, z), FloatWord(3, va), FloatWord(4, a)}}};
}

// Converts lines with a fresh converter whose filler words are seeded, so two
// conversions of the same lines give the same bytes.
inline std::vector<MotionCmd> Convert(CMotionProgam& prog, const std::vector<std::string>& lines,
                                      int clock = kTestClock)
{
    EXPECT_GE(prog.ConvertGCodeLines(lines, kTestAxisScales, clock), 0);
    return prog.m_Commands;
}

inline std::unique_ptr<CMotionProgam> SeededConverter(uint64_t nSeed = 42)
{
    ThreadMotionWordSource().Seed(nSeed);
    return std::make_unique<CMotionProgam>();
}

inline std::string ProgramBytes(const std::vector<MotionCmd>& cmds)
{
    std::string bytes(cmds.size() * kMotionCmdBytes, '\0');
    for (size_t i = 0; i < cmds.size(); ++i)
        MotionCmdToBytes(cmds[i], reinterpret_cast<unsigned char*>(&bytes[i * kMotionCmdBytes]));
    return bytes;
}

inline std::vector<MotionCmd> LastRecords(const std::vector<MotionCmd>& cmds, size_t n)
{
    return std::vector<MotionCmd>(cmds.end() - static_cast<std::ptrdiff_t>(n), cmds.end());
}
