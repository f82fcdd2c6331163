/*
 * Pins how text and wide numbers are turned into narrower ones without overflow. The parsing tests
 * cover where a number ends, what text without digits yields and how a value beyond the target
 * type stops at that type's limit. The last test applies the same rule to doubles cut to integers
 * or narrowed to float, where a plain C++ cast of an out-of-range value would be undefined.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>

#include "PathPlan/ClampedNumber.h"

namespace
{

constexpr size_t kAll = std::numeric_limits<size_t>::max();  // the whole text is the number

TEST(ClampedNumber, FloatsReadAsAtofReadsDecimalText)
{
    struct Case
    {
        const char* szText;
        float value;
        size_t nEnd;
    };
    const Case cases[] = {
        {"10", 10.0f, 2},
        {"  -2.5mm", -2.5f, 6},  // leading white space, stops at the unit
        {"+3", 3.0f, 2},         // a leading plus, which from_chars alone refuses
        {".5", 0.5f, 2},
        {"7.", 7.0f, 2},
        {"1e3", 1000.0f, 3},
        {"1E-2", 0.01f, 4},
        {"2e", 2.0f, 1},  // an exponent without digits is not part of the number
        {"1e+", 1.0f, 1},
        {"", 0.0f, 0},
        {"-", 0.0f, 0},
        {"x5", 0.0f, 0},
        {"inf", 0.0f, 0},  // not numbers in machine text
        {"nan", 0.0f, 0},
        {"0x10", 0.0f, 1},     // no hexadecimal floats
        {"1e39", FLT_MAX, 4},  // beyond float: the largest float
        {"-1e400", -FLT_MAX, 6},
        {"1e-400", 0.0f, 6},  // too small: zero
        {"0.000000000000000000000000000000000000000000000001e400", FLT_MAX, kAll},
        {"99999999999999999999999999999999999999999999", FLT_MAX, kAll},
    };
    for (const Case& c : cases)
    {
        // Starts at a value that no row expects, so a parser that leaves the end position
        // unwritten fails. The position counts skipped white space too: two blanks plus "-2.5"
        // give 6.
        size_t nEnd = 99;
        EXPECT_EQ(ParseClampedFloat(c.szText, &nEnd), c.value) << c.szText;
        EXPECT_EQ(nEnd, c.nEnd == kAll ? std::strlen(c.szText) : c.nEnd) << c.szText;
    }
}

TEST(ClampedNumber, IntegersSaturate)
{
    EXPECT_EQ(ParseClampedInt(" 187"), 187);
    EXPECT_EQ(ParseClampedInt("-3,"), -3);
    EXPECT_EQ(ParseClampedInt("+12x"), 12);
    EXPECT_EQ(ParseClampedInt("2147483647"), 2147483647);
    EXPECT_EQ(ParseClampedInt("2147483648"), 2147483647);
    EXPECT_EQ(ParseClampedInt("-2147483648"), std::numeric_limits<int32_t>::min());
    // Twenty digits overflow 64 bits as well, so accumulating in a wider integer and clamping only
    // at the end would not be enough.
    EXPECT_EQ(ParseClampedInt("-99999999999999999999"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ParseClampedInt("abc"), 0);
}

TEST(ClampedNumber, HexadecimalIsUpperCaseAndSaturatesBeyondEightDigits)
{
    EXPECT_EQ(ParseClampedHex("1F"), 31u);
    EXPECT_EQ(ParseClampedHex("1f"), 1u);  // lower case stops the number
    EXPECT_EQ(ParseClampedHex("FFFFFFFF"), 0xFFFFFFFFu);
    // Keeping just the low 32 bits would give 0x23456789 here; the ninth digit has to saturate
    // instead.
    EXPECT_EQ(ParseClampedHex("123456789"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseClampedHex("FFFFFFFFFFFFFFFFFFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseClampedHex(""), 0u);
}

TEST(ClampedNumber, TruncationSaturates)
{
    // Truncation goes toward zero, where rounding down would give -3.
    EXPECT_EQ(TruncToInt32(-2.9), -2);
    EXPECT_EQ(TruncToInt32(1e20), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(TruncToInt32(-1e20), std::numeric_limits<int32_t>::min());
    // NaN compares false with both limits, so range checks alone do not catch it; the expected
    // result is 0.
    EXPECT_EQ(TruncToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(TruncToInt64(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(TruncToUint32(-5.0), 0u);
    EXPECT_EQ(TruncToUint32(1e10), 0xFFFFFFFFu);
    EXPECT_EQ(ClampToFloat(1e300), FLT_MAX);
}

}  // namespace
