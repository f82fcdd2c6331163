/*
 * Loads colour schemes given as JSON text and checks the three things a load touches: the modes
 * and value range in the PathColorScheme, the colour table passed in, and the returned flag. The
 * flag tells whether the scheme has to be announced, which depends on the modes and range and not
 * on colours. Tests start from a table of their own, so the process-wide colours stay as they are,
 * and a load compares with what the same scheme object held before.
 */
#include <gtest/gtest.h>

#include <QString>

#include "foundation/ColorDef.h"
#include "render/PathColorScheme.h"
#include "tests/support/assert_recorder.h"

namespace
{
// A colour table with its defaults, apart from the process-wide one.
ColorDef DefaultColors()
{
    ColorDef colors;
    colors.Init();
    return colors;
}

void ExpectColor(const ColorRGBA& c, float r, float g, float b, float a, const char* szWhat)
{
    EXPECT_FLOAT_EQ(c.r, r) << szWhat;
    EXPECT_FLOAT_EQ(c.g, g) << szWhat;
    EXPECT_FLOAT_EQ(c.b, b) << szWhat;
    EXPECT_FLOAT_EQ(c.a, a) << szWhat;
}
}  // namespace

TEST(PathColorScheme, DefaultsAndTheEmptyText)
{
    ColorDef colors = DefaultColors();
    const ColorDef before = colors;
    PathColorScheme scheme;
    EXPECT_EQ(scheme.m_nPathSimuMode, 0);
    EXPECT_EQ(scheme.m_nPathColorMode, 1);
    EXPECT_EQ(scheme.m_dColorFrom, 0);
    EXPECT_EQ(scheme.m_dColorTo, 10);
    EXPECT_TRUE(scheme.LoadPathColorScheme(QString(), colors)) << "always announced";
    scheme.m_nPathSimuMode = 3;
    scheme.m_dColorTo = 99;
    // Empty text does not keep the current values but puts the defaults back, and it is announced
    // even when nothing changes, as the call before this one shows.
    EXPECT_TRUE(scheme.LoadPathColorScheme(QString(), colors));
    EXPECT_EQ(scheme.m_nPathSimuMode, 0);
    EXPECT_EQ(scheme.m_nPathColorMode, 1);
    EXPECT_EQ(scheme.m_dColorTo, 10);
    for (int i = 0; i < ColorDef::kPathColorCount; ++i)
        ExpectColor(colors.PathColors[i], before.PathColors[i].r, before.PathColors[i].g,
                    before.PathColors[i].b, before.PathColors[i].a, "untouched");
}

TEST(PathColorScheme, ModesAndRanges)
{
    struct Case
    {
        const char* szText;
        int nGeometry;
        int nColor;
        double dFrom;
        double dTo;
        bool bAnnounced;
    };
    // The upper end is kept at least 1 above the lower: 50 and 20 become 50 and 51, and a lower
    // end of 2147483647 gives way by 1. A number that is not whole or does not fit an int, or a
    // string, falls back to 0 or 100. Modes 0 and 1 ignore the range and use 0 to 10. Text without
    // a usable colormode gives mode 0, unlike the empty text with its mode 1.
    const Case cases[] = {
        {R"({"geomode":2,"colormode":2,"speedFrom":50,"speedTo":20})", 2, 2, 50, 51, true},
        {R"({"colormode":3})", 0, 3, 0, 100, true},
        {R"({"colormode":0,"speedFrom":50,"speedTo":70})", 0, 0, 0, 10, true},
        {R"({"colormode":1,"pathcolor_3":"#00FF00"})", 0, 1, 0, 10, false},
        {R"({"colormode":2,"speedFrom":5,"speedTo":3000000000})", 0, 2, 5, 100, true},
        {R"({"colormode":2,"speedFrom":-40,"speedTo":2147483647})", 0, 2, -40, 2147483647, true},
        {R"({"colormode":2,"speedFrom":2147483647,"speedTo":5})", 0, 2, 2147483646, 2147483647,
         true},
        {R"({"colormode":2,"speedFrom":20.5,"speedTo":"60"})", 0, 2, 0, 100, true},
        {R"({"geomode":1.0,"colormode":true})", 1, 0, 0, 10, true},
        {"not json at all", 0, 0, 0, 10, true},
        {R"([1, 2, 3])", 0, 0, 0, 10, true},
    };
    for (const Case& c : cases)
    {
        // Fresh objects for each case, because the announcement depends on the change from the
        // defaults: colormode 1 is what a new scheme already has, so that row alone is not
        // announced.
        ColorDef colors = DefaultColors();
        PathColorScheme scheme;
        EXPECT_EQ(scheme.LoadPathColorScheme(QString::fromUtf8(c.szText), colors), c.bAnnounced)
            << c.szText;
        EXPECT_EQ(scheme.m_nPathSimuMode, c.nGeometry) << c.szText;
        EXPECT_EQ(scheme.m_nPathColorMode, c.nColor) << c.szText;
        EXPECT_EQ(scheme.m_dColorFrom, c.dFrom) << c.szText;
        EXPECT_EQ(scheme.m_dColorTo, c.dTo) << c.szText;
        EXPECT_GE(scheme.m_dColorTo, scheme.m_dColorFrom + 1) << c.szText;
        EXPECT_LE(scheme.m_dColorTo, 2147483647.0) << c.szText;
    }
}

TEST(PathColorScheme, ColoursChecksAndTheSecondExtruder)
{
    ColorDef colors = DefaultColors();
    const ColorDef defaults = colors;
    PathColorScheme scheme;
    // Already the mode that the text asks for, so that colours are the only change and the load
    // returns false.
    scheme.m_nPathColorMode = 0;
    const bool bAnnounced = scheme.LoadPathColorScheme(QStringLiteral(R"({"colormode":0,
            "pathcolor_3":"#00FF00", "pathcheck_3":false,
            "pathcheck_4":false,
            "pathcolor_5":7,
            "pathcolor_6":"#80FF0000", "pathcheck_6":"no",
            "pathcolor_7":"nosuchcolour",
            "pathcolor_8":"steelblue", "pathcheck_8":true,
            "pathcolor_20":"#FFFFFF",
            "extrudercolor_1":"#0000FF", "extrudercolor_0":false})"),
                                                       colors);
    EXPECT_FALSE(bAnnounced) << "colours alone";
    const std::vector<ColorRGBA>& c = colors.PathColors;
    ExpectColor(c[3], -1, 0, 0, 0, "hidden slot 3");
    // Slot 19 is slot 3 of the second extruder, 3 + 16. The -1 that marks a hidden slot is scaled
    // by 0.7 like a colour and stays negative, which keeps this one hidden as well.
    ExpectColor(c[19], -0.7f, 0, 0, 0, "slot 19 hidden with it");
    ExpectColor(c[4], defaults.PathColors[4].r, defaults.PathColors[4].g, defaults.PathColors[4].b,
                defaults.PathColors[4].a, "a check without a colour does nothing");
    ExpectColor(c[5], 1, 0, 0, 1, "a number counts as red");
    ExpectColor(c[6], 1, 0, 0, 128 / 255.0f, "#AARRGGBB; a check that is no bool");
    ExpectColor(c[7], 0, 0, 0, 1, "what QColor gives for a name it does not know");
    ExpectColor(c[8], 70 / 255.0f, 130 / 255.0f, 180 / 255.0f, 1, "an SVG name");
    // The white given for slot 20 is lost, because slots 16 to 31 are worked out from 0 to 15
    // after the text has been read.
    ExpectColor(c[20], 0.7f * c[4].r, 0.7f * c[4].g, 0.7f * c[4].b, 0.7f * c[4].a,
                "slot 20 follows slot 4");
    // All four channels are scaled, alpha too, so an opaque colour gets the alpha 0.7.
    for (int i = 0; i < 16; ++i)
        ExpectColor(c[i + 16], 0.7f * c[i].r, 0.7f * c[i].g, 0.7f * c[i].b, 0.7f * c[i].a,
                    "second extruder");
    ExpectColor(colors.PathHalfColors[0], 1, 0, 0, 1, "a bool counts as red");
    ExpectColor(colors.PathHalfColors[1], 0, 0, 1, 1, "extruder colour");
}

TEST(PathColorScheme, SecondExtruderKeepsTheTableUntilTheFirstScheme)
{
    ColorDef colors = DefaultColors();
    const ColorDef defaults = colors;
    PathColorScheme scheme;
    scheme.LoadPathColorScheme(QString(), colors);
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(colors.PathColors[i].r, defaults.PathColors[i].r) << i;
    // An object without members is not the empty text: it names no colour, but it does rewrite the
    // second extruder's slots. The first and last of these, 16 and 31, are checked.
    scheme.LoadPathColorScheme(QStringLiteral("{}"), colors);
    EXPECT_FLOAT_EQ(colors.PathColors[16].r, 0.7f * defaults.PathColors[0].r);
    EXPECT_FLOAT_EQ(colors.PathColors[31].b, 0.7f * defaults.PathColors[15].b);
}

TEST(PathColorScheme, AColourTableOfAnotherSizeIsReported)
{
    AssertRecorder recorder;
    ColorDef colors = DefaultColors();
    colors.PathColors.resize(5);
    // Only the size of PathColors appears in the reported condition; this list is brought back to
    // two entries without a report of its own.
    colors.PathHalfColors.clear();
    PathColorScheme scheme;
    scheme.LoadPathColorScheme(QStringLiteral(R"({"pathcolor_31":"#FFFFFF",
        "extrudercolor_1":"#FFFFFF"})"),
                               colors);
    EXPECT_EQ(recorder.Count("ColorSet.PathColors.size() == LAYER_COLORS"), 1);
    EXPECT_EQ(colors.PathColors.size(), 32u);
    EXPECT_EQ(colors.PathHalfColors.size(), 2u);
    // extrudercolor_1 finds its place although the list was empty before, so the lists must be
    // resized before colours are stored.
    EXPECT_FLOAT_EQ(colors.PathHalfColors[1].g, 1.0f);
}
