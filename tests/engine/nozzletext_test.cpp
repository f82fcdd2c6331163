/*
 * Checks ParseNozzleText against one table of texts, run under the usual locale and again under
 * one with a decimal comma, and on a view that ends before its underlying text does.
 */
#include "engine/nozzletext.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/decimal_comma_locale.h"

namespace
{
struct NozzleCase
{
    const char* szText;
    bool bRead;
    double dDiameter;  // when read
};

void ExpectCases()
{
    // The accepted range includes both ends: 0.001 and 10 are read, 0.0009 and 10.0001 are
    // refused.
    const NozzleCase cases[] = {
        {"0.4mm", true, 0.4},      {"0.5", true, 0.5},       {"1.0mm", true, 1.0},
        {"0.25 mm", true, 0.25},   {" 0.6mm ", true, 0.6},   {"0.8MM", true, 0.8},
        {"+0.3mm", true, 0.3},     {"4e-1mm", true, 0.4},    {"0.001mm", true, 0.001},
        {"10mm", true, 10.0},      {"abc", false, 0.0},      {"", false, 0.0},
        {"mm", false, 0.0},        {"0.4mmx", false, 0.0},   {"0.4 cm", false, 0.0},
        {"0.4mm mm", false, 0.0},  {"0,4mm", false, 0.0},    {"20mm", false, 0.0},
        {"10.0001mm", false, 0.0}, {"0.0009mm", false, 0.0}, {"0.0mm", false, 0.0},
        {"-0.4mm", false, 0.0},    {"nan", false, 0.0},      {"infmm", false, 0.0},
        {"1e400mm", false, 0.0},
    };
    for (const NozzleCase& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.szText + "\"");
        // No case yields -7, so finding it afterwards proves that a refused text leaves the output
        // untouched.
        double dDiameter = -7.0;
        EXPECT_EQ(ParseNozzleText(c.szText, dDiameter), c.bRead);
        EXPECT_EQ(dDiameter, c.bRead ? c.dDiameter : -7.0);
    }
}
}  // namespace

TEST(NozzleText, ReadsADiameterWithAnOptionalUnit)
{
    ExpectCases();
}

TEST(NozzleText, ReadsTheSameUnderADecimalCommaLocale)
{
    // A reader that followed the locale would stop at the point in "0.4mm" and might accept
    // "0,4mm".
    HV_USE_DECIMAL_COMMA_LOCALE(locale);
    ExpectCases();
}

TEST(NozzleText, StopsAtTheViewsLength)
{
    // A view into a longer text reads only its own characters.
    const std::string strText = "0.4mm and more";
    double dDiameter = 0.0;
    // Five characters are "0.4mm"; reading on would meet " and more" and refuse the text.
    EXPECT_TRUE(ParseNozzleText(std::string_view(strText).substr(0, 5), dDiameter));
    EXPECT_EQ(dDiameter, 0.4);
}
