#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/numtext.h"
#include "tests/support/decimal_comma_locale.h"

TEST(NumText, WholeNumbersAcceptBlanksAndOneSign)
{
    const struct
    {
        const char* szText;
        bool bInt;
        int32_t nInt;
        bool bDouble;
        double dDouble;
    } cases[] = {
        {"5", true, 5, true, 5.0},
        {" 5 ", true, 5, true, 5.0},
        {"\t+7\r\n", true, 7, true, 7.0},
        {"-3", true, -3, true, -3.0},
        {"2147483647", true, 2147483647, true, 2147483647.0},
        {"-2147483648", true, -2147483647 - 1, true, -2147483648.0},
        {"2147483648", false, 0, true, 2147483648.0},
        {"5.5", false, 0, true, 5.5},
        {"+.5", false, 0, true, 0.5},
        {" -1.25e2 ", false, 0, true, -125.0},
        {"5x", false, 0, false, 0},
        {"1 2", false, 0, false, 0},
        {"0x10", false, 0, false, 0},
        {"0,5", false, 0, false, 0},
        {"+-1", false, 0, false, 0},
        {"++1", false, 0, false, 0},
        {"+", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"  ", false, 0, false, 0},
        {"nan", false, 0, false, 0},
        {"-inf", false, 0, false, 0},
        {"1e999", false, 0, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szText);
        int32_t nValue = 42;
        EXPECT_EQ(ParseWholeInt(c.szText, nValue), c.bInt);
        EXPECT_EQ(nValue, c.bInt ? c.nInt : 42);
        double dValue = 42.0;
        EXPECT_EQ(ParseWholeDouble(c.szText, dValue), c.bDouble);
        EXPECT_EQ(dValue, c.bDouble ? c.dDouble : 42.0);
    }
}

TEST(NumText, IntPrefixIsTheDecimalPrefixOfStrtol)
{
    const struct
    {
        const char* szText;
        int32_t nValue;
    } cases[] = {
        {"12abc", 12},
        {"abc", 0},
        {" +3", 3},
        {"-2x", -2},
        {"", 0},
        {"+", 0},
        {" - 3", 0},
        {"-3,", -3},
        {"2147483647", std::numeric_limits<int32_t>::max()},
        {"2147483648", std::numeric_limits<int32_t>::max()},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"99999999999", std::numeric_limits<int32_t>::max()},
        {"-99999999999999999999", std::numeric_limits<int32_t>::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseIntPrefix(c.szText), c.nValue) << c.szText;
}

TEST(NumText, ClampedFloatsReadAsAtofReadsDecimalText)
{
    constexpr size_t kAll = std::numeric_limits<size_t>::max();  // the whole text is the number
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
        size_t nEnd = 99;
        EXPECT_EQ(ParseClampedFloat(c.szText, &nEnd), c.value) << c.szText;
        EXPECT_EQ(nEnd, c.nEnd == kAll ? std::strlen(c.szText) : c.nEnd) << c.szText;
    }
}

TEST(NumText, ShortDecimalsAreTheCorrectlyRoundedValue)
{
    const struct
    {
        const char* szText;
        size_t nLength;  // where the number stops; 0: not a short decimal
    } cases[] = {{"12.5", 4},     {"-0.0330", 7},
                 {"+7", 2},       {".25 X", 3},
                 {"3.", 2},       {"123456789012345", 15},
                 {"1e3", 0},      {"1234567890123456", 0},
                 {"-", 0},        {"", 0},
                 {".", 0},        {"0.1000000000000001", 0},
                 {"999.99999", 9}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szText);
        const char* pEnd = c.szText + std::strlen(c.szText);
        float value = -1.0f;
        const char* pStop = ParseShortDecimalPrefix(c.szText, pEnd, value);
        if (c.nLength == 0)
        {
            EXPECT_EQ(pStop, nullptr);
            EXPECT_EQ(value, -1.0f) << "left as it was";
            continue;
        }
        ASSERT_EQ(pStop, c.szText + c.nLength);
        // The value the general reader and the C library give.
        EXPECT_EQ(value, ParseClampedFloat(c.szText));
        EXPECT_EQ(value, std::strtof(std::string(c.szText, c.nLength).c_str(), nullptr));
        float whole = 0.0f;
        EXPECT_EQ(ParseShortDecimal(std::string_view(c.szText, c.nLength), whole), true);
        EXPECT_EQ(whole, value);
    }
    float unused = 0.0f;
    EXPECT_FALSE(ParseShortDecimal("12.5 ", unused)) << "the whole text must be the number";
}

TEST(NumText, BlanksAreThoseOfTheCLocale)
{
    for (const char c : std::string(" \t\n\v\f\r"))
        EXPECT_TRUE(IsCBlank(c)) << int(c);
    for (const char c : std::string("\0a0_\xa0", 5))
        EXPECT_FALSE(IsCBlank(c)) << int(c);
}

TEST(NumText, FormatsAsPrintfInTheCLocale)
{
    const double values[] = {20.0, 0.1234567, -10000000000.0, 1.0, 0.1, 1e20, 100.0, -0.0, 1e-7};
    for (const double dValue : values)
    {
        char szExpected[512];
        std::snprintf(szExpected, sizeof(szExpected), "%f", dValue);
        EXPECT_EQ(FixedToText(dValue, 6), szExpected);
        std::snprintf(szExpected, sizeof(szExpected), "%.17g", dValue);
        EXPECT_EQ(DoubleToText(dValue, 17), szExpected);
    }
    EXPECT_EQ(FixedToText(std::numeric_limits<double>::max(), 6).size(), 316u);
    EXPECT_EQ(IntToText(-12), "-12");
}

TEST(NumText, DecimalCommaLocaleChangesNothing)
{
    HV_USE_DECIMAL_COMMA_LOCALE(locale);
    char szPrintf[32];
    std::snprintf(szPrintf, sizeof(szPrintf), "%f", 20.0);
    ASSERT_STREQ(szPrintf, "20,000000");  // the locale is in force
    EXPECT_EQ(FixedToText(20.0, 6), "20.000000");
    EXPECT_EQ(DoubleToText(0.1, 17), "0.10000000000000001");
    double dValue = 0;
    EXPECT_TRUE(ParseWholeDouble(" 0.5 ", dValue));
    EXPECT_EQ(dValue, 0.5);
    EXPECT_FALSE(ParseWholeDouble("0,5", dValue));
}
