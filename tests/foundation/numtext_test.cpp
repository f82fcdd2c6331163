#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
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

namespace
{
// The bits of a float, so that -0 and 0 differ and NaNs compare.
uint32_t Bits(float value)
{
    uint32_t n = 0;
    std::memcpy(&n, &value, sizeof(n));
    return n;
}
}  // namespace

TEST(NumText, FloatPrefixReadsAsPercentF)
{
    const float kInf = std::numeric_limits<float>::infinity();
    constexpr size_t kNone = std::numeric_limits<size_t>::max();  // no number: null
    const struct
    {
        const char* szText;
        float value;
        size_t nEnd;
    } cases[] = {
        {"12.5 7", 12.5f, 4},
        {" \t\r\n\v\f-3e2x", -300.0f, 10},  // the blanks of the "C" locale
        {"+.5", 0.5f, 3},
        {"7.", 7.0f, 2},
        {"1e", 1.0f, 1},  // an exponent without digits is not part of the number
        {"1E+", 1.0f, 1},
        {"-0", -0.0f, 2},
        {"inf", kInf, 3},
        {"-Infinity!", -kInf, 9},
        {"INFINIT", kInf, 3},  // not the whole word: "inf" alone
        {"0x10", 0.0f, 1},     // no hexadecimal floats
        {"0,5", 0.0f, 1},      // a comma ends the number in every locale
        {"1e39", kInf, 4},     // beyond float: an infinity
        {"-3.40282357e38", -kInf, 14},
        {"3.4028235e38", FLT_MAX, 12},  // still rounds to the largest float
        {"1e-40", 1e-40f, 5},           // a subnormal float
        // The double nearest to it lies halfway between two floats: read by
        // way of a double, it would give the lower one.
        {"5.23237156867981", 5.23237156867981f, 16},
        {"-1e-50", -0.0f, 6},  // too small: zero, with its sign
        // Too large or too small by the size of the number, not by the sign
        // of its exponent.
        {"0.000000000000000000000000000000000000000000000000001", 0.0f, 53},
        {"100000000000000000000000000000000000000000000000000e-5", kInf, 54},
        {"0.00000000000000000000000000000000000000000000000001e60", 1e10f, 55},
        {"", 0.0f, kNone},
        {"   ", 0.0f, kNone},
        {"-", 0.0f, kNone},
        {"+-1", 0.0f, kNone},  // one sign only
        {"--1", 0.0f, kNone},
        {"- 1", 0.0f, kNone},
        {".", 0.0f, kNone},
        {"e5", 0.0f, kNone},
        {"in", 0.0f, kNone},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szText);
        const char* pEnd = c.szText + std::strlen(c.szText);
        float value = 42.0f;
        const char* pStop = ParseFloatPrefix(c.szText, pEnd, value);
        if (c.nEnd == kNone)
        {
            EXPECT_EQ(pStop, nullptr);
            EXPECT_EQ(value, 42.0f) << "left as it was";
            continue;
        }
        ASSERT_NE(pStop, nullptr);
        EXPECT_EQ(static_cast<size_t>(pStop - c.szText), c.nEnd);
        EXPECT_EQ(Bits(value), Bits(c.value)) << value;
    }
    float value = 0.0f;
    const char szNaN[] = "-nan(1)";
    EXPECT_EQ(ParseFloatPrefix(szNaN, szNaN + 7, value), szNaN + 7);
    EXPECT_TRUE(std::isnan(value));
    EXPECT_TRUE(std::signbit(value));
    // The end of the range ends the number, as a terminating character would.
    const char szCut[] = "12345";
    EXPECT_EQ(ParseFloatPrefix(szCut, szCut + 3, value), szCut + 3);
    EXPECT_EQ(value, 123.0f);
}

// Generated texts, most of them numbers of every shape followed by
// something, read as strtof reads them in the "C" locale: the same end and
// the same float (NaNs: both NaN, the same sign). Hexadecimal floats are left
// out, as the reader does not take them.
TEST(NumText, FloatPrefixAgreesWithStrtof)
{
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    ASSERT_NE(cLocale, nullptr);
    std::mt19937 random(7);
    auto pick = [&](const std::string& strFrom) { return strFrom[random() % strFrom.size()]; };
    auto digits = [&](std::string& strText, unsigned nMax)
    {
        for (unsigned n = random() % (nMax + 1); n > 0; --n)
            strText += pick("0123456789");
    };
    const std::string strNamed[] = {"inf",   "INF",      "infinity", "Infinit", "nan", "NaN",
                                    "nan()", "nan(x_1)", "nan(",     "in",      "na"};
    constexpr int kTexts = 200000;
    int nNumbers = 0;
    for (int i = 0; i < kTexts; ++i)
    {
        std::string strText;
        for (unsigned n = random() % 3; n > 0; --n)
            strText += pick(" \t\n\v\f\r");
        for (unsigned n = random() % 4 == 0 ? random() % 3 : 0; n > 0; --n)
            strText += pick("+-");
        if (random() % 3 == 0)
            strText += pick("+-");
        switch (random() % 8)
        {
            case 0:  // a named value, or the start of one
                strText += strNamed[random() % std::size(strNamed)];
                break;
            case 1:  // anything
                for (unsigned n = random() % 12; n > 0; --n)
                    strText += pick("0123456789.eE+-infaty() _,");
                break;
            case 2:  // long mantissas near the ends of the float range
                digits(strText, 60);
                if (random() % 2)
                    strText += '.';
                digits(strText, 60);
                strText += pick("eE");
                strText += std::to_string(static_cast<int>(random() % 200) - 100);
                break;
            case 3:  // fixed decimals as exporters write them
                digits(strText, 4);
                strText += '.';
                digits(strText, 8);
                break;
            case 4:  // decimals next to a value halfway between two floats
            {
                const float f = std::uniform_real_distribution<float>(1.0f, 10.0f)(random) *
                                std::pow(10.0f, static_cast<float>(random() % 9) - 3);
                const double dHalfway =
                    (static_cast<double>(f) + std::nextafter(f, 2 * f)) / 2;  // exact in a double
                char szNumber[64];
                const auto result =
                    std::to_chars(szNumber, szNumber + sizeof(szNumber), dHalfway,
                                  std::chars_format::fixed, static_cast<int>(random() % 16));
                strText.append(szNumber, result.ptr);
                break;
            }
            default:  // digits, point and exponent of every shape
                digits(strText, 12);
                if (random() % 2)
                    strText += '.';
                digits(strText, 12);
                if (random() % 2)
                {
                    strText += pick("eE");
                    if (random() % 2)
                        strText += pick("+-");
                    digits(strText, 3);
                }
                break;
        }
        for (unsigned n = random() % 3; n > 0; --n)
            strText += pick("0123456789.eE+-y ,");
        SCOPED_TRACE(strText);
        char* pCEnd = nullptr;
        const float expected = strtof_l(strText.c_str(), &pCEnd, cLocale);
        float value = -42.0f;
        const char* pStop =
            ParseFloatPrefix(strText.data(), strText.data() + strText.size(), value);
        if (pCEnd == strText.c_str())
        {
            ASSERT_EQ(pStop, nullptr);
            continue;
        }
        ++nNumbers;
        ASSERT_EQ(pStop, pCEnd);
        if (std::isnan(expected))
        {
            ASSERT_TRUE(std::isnan(value));
            ASSERT_EQ(std::signbit(value), std::signbit(expected));
        }
        else
        {
            ASSERT_EQ(Bits(value), Bits(expected)) << value << " " << expected;
        }
    }
    EXPECT_GT(nNumbers, kTexts / 2) << "most texts should be numbers";
    freelocale(cLocale);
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
    const char szLong[] = "1.234";
    EXPECT_EQ(ParseShortDecimalPrefix(szLong, szLong + 5, unused, 3), szLong + 5);
    EXPECT_EQ(ParseShortDecimalPrefix(szLong, szLong + 5, unused, 2), nullptr)
        << "more decimals than asked for";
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
    const char szText[] = "0,5 1.5";
    float value = 0.0f;
    EXPECT_EQ(ParseFloatPrefix(szText, szText + 7, value), szText + 1);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(ParseFloatPrefix(szText + 3, szText + 7, value), szText + 7);
    EXPECT_EQ(value, 1.5f);
}
