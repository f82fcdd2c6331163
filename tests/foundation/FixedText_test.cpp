/*
 * Compares FormatFixed with printf's "%.*f" on chosen edge values and on many random ones, then
 * pins down what printf does not show: a buffer that is too short, values that are not finite, and
 * a locale with a decimal comma. Two small wrappers turn both results into strings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "foundation/FixedText.h"
#include "tests/support/decimal_comma_locale.h"

namespace
{

std::string Fixed(double v, int nDecimals)
{
    char szText[512];
    char* pEnd = FormatFixed(v, nDecimals, szText, szText + sizeof szText);
    return pEnd ? std::string(szText, pEnd) : std::string("<none>");
}

std::string Printf(double v, int nDecimals)
{
    char szText[512];
    std::snprintf(szText, sizeof szText, "%.*f", nDecimals, v);
    return szText;
}

TEST(FixedText, SameAsPrintfForEveryFiniteValue)
{
    // Ties of the exact binary value round to even, as printf rounds them;
    // the rest are the values a job formats: floats of all sizes, signs and
    // the results of float and double arithmetic.
    const double edges[] = {0.0,     -0.0,     0.125,  0.375,  2.5,        -2.5,     0.5,
                            1.5,     0.005,    -0.001, 2.675,  1e-300,     4.9e-324, 9.995,
                            99.995,  1e15,     1e20,   -1e25,  3.4e38,     1e300,    -0.00005,
                            0.00015, 123.4567, 0.2505, 0.7490, 1e6 + 0.005};
    for (double v : edges)
        for (int d : {0, 1, 2, 4, 6, 8})
            ASSERT_EQ(Fixed(v, d), Printf(v, d)) << v << " " << d;
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> mm(-1000.0f, 1000.0f);
    std::uniform_real_distribution<double> scale(-30.0, 30.0);
    for (int i = 0; i < 50000; ++i)
    {
        const float f = mm(random);
        // The exponent is a whole number from -30 to 29, so v goes far beyond the range of f.
        const double v = double(f) * std::pow(10.0, std::floor(scale(random)));
        for (int d : {1, 2, 4})
        {
            ASSERT_EQ(Fixed(f, d), Printf(f, d)) << f << " " << d;
            ASSERT_EQ(Fixed(v, d), Printf(v, d)) << v << " " << d;
        }
    }
}

TEST(FixedText, ShortBuffersAndNonFiniteValues)
{
    char szText[4];
    // "12.50" needs five characters and is refused; "1.50" fills all four, which shows that no
    // room is needed for a final zero.
    EXPECT_EQ(FormatFixed(12.5, 2, szText, szText + sizeof szText), nullptr);
    EXPECT_NE(FormatFixed(1.5, 2, szText, szText + sizeof szText), nullptr);
    EXPECT_EQ(Fixed(NAN, 2), "nan");
    EXPECT_EQ(Fixed(-INFINITY, 2), "-inf");
}

TEST(FixedText, DecimalCommaLocale)
{
    HV_USE_DECIMAL_COMMA_LOCALE(locale);
    EXPECT_EQ(Fixed(1.25, 2), "1.25");
    EXPECT_EQ(Fixed(1e20, 2), "100000000000000000000.00");  // the general conversion
}

}  // namespace
