/*
 * Pins down the contents of motion command records, from the words the builders set to the bytes
 * they are stored as. Builder results are compared with expected words, and the remaining words
 * are filler drawn from a seeded source, so two seeds tell the two kinds apart. Jogs are pairs of
 * records that together cover four axes. Segment records pack eight 16-bit fields, and their
 * decoding is compared with a reference that spells out the wrap-around of 32-bit arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "PathPlan/MotionCmd.h"
#include "tests/PathPlan/motion_expect.h"

namespace
{

// make receives the word source as an argument, so one case can be built repeatedly with different
// seeds.
struct BuilderCase
{
    const char* szName;
    std::function<MotionCmd(MotionWordSource&)> make;
    ExpectedCmd expected;
};

// Words are numbered from 1, after the type. The expected lists name just the words a builder
// sets, and a comparison character is stored as its code, so '=' is expected as 61.
const BuilderCase kBuilders[] = {
    {"end", [](MotionWordSource& w) { return MakeEndCommand(w); }, {ENDCOMMAND, {}}},
    {"out",
     [](MotionWordSource& w) { return MakeOutCommand(4, 1, w); },
     {OUTCOMMAND, {IntWord(1, 4), IntWord(2, 1)}}},
    {"dwell",
     [](MotionWordSource& w) { return MakeDwellCommand(3000, w); },
     {DWELLCOMMAND, {IntWord(1, 3000)}}},
    {"set",
     [](MotionWordSource& w) { return MakeSetCommand(59, 60, w); },
     {SETCOMMAND, {IntWord(1, 59), IntWord(2, 60)}}},
    {"set negative",
     [](MotionWordSource& w) { return MakeSetCommand(77, -5, w); },
     {SETCOMMAND, {IntWord(1, 77), IntWord(2, -5)}}},
    {"set float",
     [](MotionWordSource& w) { return MakeSetFloatCommand(11, 0.2f, w); },
     {SETCOMMAND, {IntWord(1, 11), FloatWord(2, 0.2f)}}},
    {"wait",
     [](MotionWordSource& w) { return MakeWaitCommand(18, 1, '=', w); },
     {WAITCOMMAND, {IntWord(1, 18), IntWord(2, 1), IntWord(3, 61)}}},
    {"home",
     [](MotionWordSource& w) { return MakeHomeCommand(2, 10.0f, 1.0f, w); },
     {HOMECOMMAND, {IntWord(1, 2), FloatWord(2, 10.0f), FloatWord(3, 1.0f)}}},
    {"if",
     [](MotionWordSource& w) { return MakeIfCommand(95, 128, '!', -3, w); },
     {IFCOMMAND, {IntWord(1, 95), IntWord(2, 128), IntWord(3, '!'), IntWord(4, -3)}}},
    {"call",
     [](MotionWordSource& w) { return MakeCallCommand(6, w); },
     {CALLCOMMAND, {IntWord(1, 6)}}},
    {"a command",
     [](MotionWordSource& w) { return MakeACommand(7, -8, w); },
     {ACOMMAND, {IntWord(1, 7), IntWord(2, -8)}}},
};

TEST(MotionCmd, BuildersWriteTheTypeAndTheWordsTheyUseAndFillTheRest)
{
    for (const BuilderCase& c : kBuilders)
    {
        SCOPED_TRACE(c.szName);
        MotionWordSource first(1), second(2);
        const MotionCmd a = c.make(first);
        const MotionCmd b = c.make(second);
        EXPECT_TRUE(SameUsedWords(a, c.expected));
        EXPECT_TRUE(SameUsedWords(b, c.expected));
        // Unused words carry the generator's values: another seed, other words.
        for (int nWord = static_cast<int>(c.expected.words.size()) + 1; nWord <= 4; ++nWord)
            EXPECT_NE(a.Uint(nWord), b.Uint(nWord)) << "word " << nWord;
        // The same seed gives the same record, filler included.
        MotionWordSource again(1);
        // A fresh source with the first seed, because the one used above has already given out
        // values.
        const MotionCmd a2 = c.make(again);
        EXPECT_EQ(0, std::memcmp(&a, &a2, sizeof a));
    }
}

TEST(MotionCmd, JogBuilders)
{
    struct JogCase
    {
        const char* szName;
        std::function<void(MotionCmd&, MotionCmd&)> make;
        std::vector<ExpectedCmd> expected;
    };
    // Each axis has a speed followed by a target: X and Y in the first record, Z and A in the
    // second. Absolute targets of X, Y and Z are marked by a negative speed, while A's speed stays
    // positive. An argument of -1e10 leaves its axis alone: X and Z then get speed 0, A gets 10000
    // with target 0. In a line, an axis that does not move still gets a speed of 0.1, not 0.
    const JogCase cases[] = {
        {"relative", [](MotionCmd& f, MotionCmd& s) { MakeRelativeJog(150, 3, 3, 0, -20, f, s); },
         JogPair(150, 3, 150, 3, 10000, 0, 10000, -20)},
        {"absolute keeping X, Z and A",
         [](MotionCmd& f, MotionCmd& s) { MakeAbsoluteJog(30, -1e10, 5, -1e10, -1e10, f, s); },
         JogPair(0, 0, -30, 5, 0, 0, 10000, 0)},
        {"absolute moving all",
         [](MotionCmd& f, MotionCmd& s) { MakeAbsoluteJog(30, 1, 2, 3, 4, f, s); },
         JogPair(-30, 1, -30, 2, -10000, 3, 10000, 4)},
        {"line at rest",
         [](MotionCmd& f, MotionCmd& s)
         { EXPECT_EQ(1, MakeLineJog(5, 6, 7, 0, f, s, 50, 5, 6, 7)); },
         JogPair(-0.1f, 5, -0.1f, 6, -0.1f, 7, 0.1f, 0)},
        {"line of 3-4-5 at 10 mm/s with a fast z",
         [](MotionCmd& f, MotionCmd& s) { MakeLineJog(3, 4, 100, 1, f, s, 10, 0, 0, 0); },
         // t = 5 / 10 = 0.5 s; Z would need 200 mm/s, A 2 mm/s.
         JogPair(-6, 3, -8, 4, -200, 100, 2, 1)},
        {"line capped at 10000 mm/s",
         [](MotionCmd& f, MotionCmd& s) { MakeLineJog(0, 0, 0, 100, f, s, 10, 0, 0, 0); },
         JogPair(-0.1f, 0, -0.1f, 0, -0.1f, 0, 10000, 100)},
    };
    for (const JogCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        MotionCmd first, second;
        c.make(first, second);
        EXPECT_TRUE(SameProgram({first, second}, c.expected));
    }
}

TEST(MotionCmd, BytesAreLittleEndianFieldByField)
{
    // Four different bytes show the byte order, and -2 shows that a negative value is stored as FE
    // FF FF FF.
    MotionCmd cmd = MakeSetCommand(0x01020304, -2);
    // Words counts from 0, so this replaces the third word, which was filler.
    cmd.Words[2] = 0xA1B2C3D4u;
    unsigned char bytes[kMotionCmdBytes];
    MotionCmdToBytes(cmd, bytes);
    const unsigned char expectedStart[] = {6,    0,    0,    0,    4,    3,    2,    1,
                                           0xFE, 0xFF, 0xFF, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1};
    // Compares the type and three words, 16 bytes; the fourth word is filler with no fixed value.
    EXPECT_EQ(0, std::memcmp(bytes, expectedStart, sizeof expectedStart));
    const MotionCmd back = MotionCmdFromBytes(bytes);
    EXPECT_EQ(0, std::memcmp(&back, &cmd, sizeof cmd));
}

TEST(MotionCmd, SegmentFieldsPackAtTheirOffsets)
{
    // The values include both ends of the int16_t range and small negative numbers, so a lost sign
    // or a swapped field would show.
    SegmentFields f;
    f.nPeriods = 0x0102;
    f.nTicks = 0x0304;
    f.nStartX = -1;
    f.nStartY = 0x0506;
    f.nStartA = -32768;
    f.nChangeX = 7;
    f.nChangeY = -7;
    f.nChangeA = 32767;
    unsigned char bytes[kMotionCmdBytes];
    MotionCmdToBytes(MakeSegmentCommand(f), bytes);
    // After the four bytes of the type come eight fields of two bytes each, low byte first: -32768
    // is stored as 00 80 and -7 as F9 FF.
    const unsigned char expected[] = {4,    0,    0,    0,    0x02, 0x01, 0x04, 0x03, 0xFF, 0xFF,
                                      0x06, 0x05, 0x00, 0x80, 0x07, 0x00, 0xF9, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof expected));
    const SegmentFields back = ReadSegmentFields(MotionCmdFromBytes(bytes));
    EXPECT_EQ(back.nPeriods, f.nPeriods);
    EXPECT_EQ(back.nTicks, f.nTicks);
    EXPECT_EQ(back.nStartX, f.nStartX);
    EXPECT_EQ(back.nStartY, f.nStartY);
    EXPECT_EQ(back.nStartA, f.nStartA);
    EXPECT_EQ(back.nChangeX, f.nChangeX);
    EXPECT_EQ(back.nChangeY, f.nChangeY);
    EXPECT_EQ(back.nChangeA, f.nChangeA);
}

// The printer's 32-bit rule, written out with explicit wrap-around.
int32_t Wrap32(int64_t v)
{
    // Conversion to an unsigned type is defined as modulo 2^32, for negative values as well.
    const uint32_t u = static_cast<uint32_t>(static_cast<uint64_t>(v));
    // The upper half of the range stands for negative numbers. Going through ~u keeps each cast
    // within int32_t: 0xFFFFFFFF gives -0 - 1 = -1, and 0x80000000 gives -2147483647 - 1.
    return u <= 0x7FFFFFFFu ? static_cast<int32_t>(u) : -static_cast<int32_t>(~u) - 1;
}

int32_t ReferenceDecode(int16_t v, int16_t a, uint16_t n)
{
    // The product a * n * (n - 1) wraps after each multiplication, as 32-bit registers would. n is
    // promoted to int, so n = 0 gives a factor of -1 and not 65535.
    const int32_t quadratic = Wrap32(static_cast<int64_t>(Wrap32(int64_t{a} * n)) * (n - 1));
    // A double holds every int32_t exactly, so halving and flooring equals an arithmetic shift by
    // one without depending on how negative numbers are shifted.
    const int32_t sum = Wrap32(int64_t{v} * n + static_cast<int32_t>(std::floor(quadratic / 2.0)));
    // Flooring sends -1 / 512 to -1, where integer division would give 0.
    return static_cast<int32_t>(std::floor(sum / 512.0));
}

TEST(MotionCmd, SegmentDecodingIsThePrintersThirtyTwoBitRule)
{
    struct Case
    {
        int16_t v, a;
        uint16_t n;
        int32_t steps;
    };
    const Case cases[] = {
        {512, 0, 10, 10},                     // one step per period
        {0, 1024, 10, 90},                    // (1024 * 90 / 2) / 512
        {-512, 0, 10, -10},                   // arithmetic shifts round toward minus infinity
        {-1, 0, 1, -1},     {100, -3, 0, 0},  // no periods, no motion
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeSegmentAxis(c.v, c.a, c.n), c.steps) << c.v << " " << c.a << " " << c.n;
    // Records no encoder makes wrap around as the printer's registers do.
    const Case wrapping[] = {
        {32767, 32767, 65535, 0}, {-32768, 32767, 40000, 0}, {1, -32768, 60000, 0}};
    // The expected value comes from ReferenceDecode here, not from the steps in the case.
    for (const Case& c : wrapping)
        EXPECT_EQ(DecodeSegmentAxis(c.v, c.a, c.n), ReferenceDecode(c.v, c.a, c.n));
}

}  // namespace
