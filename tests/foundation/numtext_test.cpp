#include <gtest/gtest.h>

#include <cstdio>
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
