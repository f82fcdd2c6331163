/*
 * Checks how the engine reads its slice parameters from a tree into m_SliceBlock, with defaults
 * for missing items, and the parsers and lookups around that: thickness sections, integer sets,
 * name lists, thickness scaling and the platform box. A test takes a tree from the fixtures,
 * changes items in it and hands it to ReadSliceParams; an AssertRecorder alive during the read
 * counts what is reported. Where printed text matters, std::cout is pointed at a string stream and
 * put back before the checks.
 */
#include "engine/sliceparams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/dpu.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/test_files.h"

namespace
{
std::string Sections(const std::vector<CThickSection>& sections)
{
    std::ostringstream text;
    // The classic locale prints a decimal point whatever the global locale is, so the text can be
    // compared as it stands.
    text.imbue(std::locale::classic());
    for (const CThickSection& s : sections)
        text << "(" << s.z0 << "," << s.z1 << "," << s.dThick << ")";
    return text.str();
}

TEST(SliceParams, MissingItemsTakeTheReadDefaults)
{
    AssertRecorder recorder;
    DPU dpu;
    dpu.ReadSliceParams(MakeEmptyTree());
    const SliceParamBlock& b = dpu.m_SliceBlock;
    EXPECT_EQ(b.m_dChordError, 0.01);
    EXPECT_EQ(b.m_dProfileGap, 3.0);
    EXPECT_EQ(b.m_dSliceThick, 0.2);
    EXPECT_EQ(b.m_strCustomThick, "");
    EXPECT_TRUE(b.thickSects.empty());
    EXPECT_EQ(b.m_dMaxSliceThick, 0.2);
    EXPECT_EQ(b.m_dThickRatio, 1.0);
    EXPECT_EQ(b.m_nLevelEnable, 1);
    EXPECT_EQ(b.m_dLevelAngle, 30.0);
    EXPECT_EQ(b.m_nTopLayers, 4);
    EXPECT_EQ(b.m_nBottomLayers, 4);
    EXPECT_EQ(b.m_dMinLevelArea, 5.0);
    EXPECT_EQ(b.m_nSupportEnable, 1);
    EXPECT_EQ(b.m_nSupportLayers, 3);
    EXPECT_EQ(b.m_dSupportAngle, 40.0);
    EXPECT_EQ(b.m_dMinSupportArea, 5.0);
    // 0.6 x 100 / 20.
    EXPECT_DOUBLE_EQ(b.m_dSupportSpace, 3.0);
    EXPECT_EQ(b.m_dSupportSmooth, 0.0);
    EXPECT_EQ(b.m_nRaftEnable, 1);
    EXPECT_EQ(b.m_nRaftLayer, 4);
    EXPECT_EQ(b.m_dRaftThick, 0.25);
    EXPECT_EQ(b.m_dRaftExpand, 0.0);
    EXPECT_EQ(b.m_nRaftMode, 0);
    EXPECT_EQ(b.m_nFirstLayerBrim, 0);
    EXPECT_EQ(b.m_nPreheat, 0);
    EXPECT_EQ(b.m_nAutoClose, 0);
    // Every read of a missing item reports it.
    EXPECT_EQ(recorder.Count("item"), 26);
}

// The fixture file of the benchmarks holds every item the block reads: no
// lookup misses and none finds an item of another kind.
TEST(SliceParams, TheFixtureFileHoldsEveryItemRead)
{
    CParamTree tree;
    ASSERT_EQ(tree.ReadFile(TestDataPath("engine/engine_params.conf")), 1);
    // Made after the file is read, so it counts the reports of ReadSliceParams alone.
    AssertRecorder recorder;
    std::ostringstream captured;
    // No assertion may return between here and the restore below, or std::cout would keep a buffer
    // that is gone.
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    DPU dpu;
    dpu.ReadSliceParams(tree);
    std::cout.rdbuf(previous);
    EXPECT_EQ(captured.str(), "");
    EXPECT_EQ(recorder.Total(), 0);
    EXPECT_EQ(dpu.m_SliceBlock.m_dSliceThick, 0.2);
    EXPECT_EQ(dpu.m_SliceBlock.m_nSupportLayers, 3);
}

TEST(SliceParams, AFreshEngineHoldsTheConstructionValues)
{
    const SliceParamBlock b = DPU().m_SliceBlock;
    // Construction and reading differ: a read of an empty tree puts 5 for this area, 3 for the
    // spacing and 0 for the smoothing.
    EXPECT_EQ(b.m_dMinLevelArea, 3.0);
    EXPECT_EQ(b.m_dSupportSpace, 2.0);
    EXPECT_EQ(b.m_dSupportSmooth, 2.0);
    EXPECT_EQ(b.m_nRaftLayer, 4);
}

TEST(SliceParams, TheTreeIsCopiedAndRead)
{
    CParamTree tree = MakeEngineTree();
    SetValue(tree, "Support Density", 0);
    SetValue(tree, "Slice Thick", 0.1);
    SetText(tree, "Custom Thick", "[0, 5, 0.1][5 10 0.3]");
    DPU dpu;
    dpu.ReadSliceParams(tree);
    // The spacing is a width x 100 / density, 0.6 x 100 / 20 by default; a density of 0 gets this
    // huge value in place of the division.
    EXPECT_EQ(dpu.m_SliceBlock.m_dSupportSpace, 10000000000.0);
    EXPECT_EQ(dpu.m_SliceBlock.m_dSliceThick, 0.1);
    EXPECT_EQ(Sections(dpu.m_SliceBlock.thickSects), "(0,5,0.1)(5,10,0.3)");
    // Looks in the engine's own copy of the tree; the fallback of 0 would show if the item were
    // missing there.
    EXPECT_EQ(dpu.m_SliceParams.GetDoubleValue("Slice Thick", 0), 0.1);
}

TEST(SliceParams, RaftLayersAboveFourAreReadAsFour)
{
    CParamTree tree = MakeEngineTree();
    SetValue(tree, "Raft Layer", 12);
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    AssertRecorder recorder;
    DPU dpu;
    PrepareEngine(dpu, mesh, tree);
    EXPECT_EQ(dpu.m_SliceBlock.m_nRaftLayer, 4);
    EXPECT_EQ(recorder.Total(), 1);
    EXPECT_EQ(recorder.Count("b.m_nRaftLayer <= MAX_RAFT_LAYERS"), 1);
    // 50 model layers, 3 support layers and four raft layers of 0.25 mm.
    ASSERT_EQ(dpu.m_LayerPathParams.size(), 57u);
    const std::vector<double> thicks = PlanThicks(dpu);
    EXPECT_EQ(std::count(thicks.begin(), thicks.end(), 0.25), 4);
}

// szSections is the parsed result as Sections prints it; an empty text means no section came out.
struct ThickCase
{
    const char* szText;
    const char* szSections;
};

class ThickSectionsTest : public testing::TestWithParam<ThickCase>
{
};

TEST_P(ThickSectionsTest, Parses)
{
    EXPECT_EQ(Sections(ParseThickSections(GetParam().szText)), GetParam().szSections);
}

// A section needs three numbers, and one bad part voids the whole text. A thickness of exactly
// 0.001 still passes. The comma is a separator, so "0,1" reads as two numbers and makes four; a
// number with trailing letters, nan and inf are refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, ThickSectionsTest,
    testing::Values(
        ThickCase{"[0, 5, 0.1][5 10 0.3]", "(0,5,0.1)(5,10,0.3)"}, ThickCase{"[0, 5]", ""},
        // The second thickness is below 0.001: nothing at all.
        ThickCase{"[0, 5, 0.1][5, 10, 0.0005]", ""}, ThickCase{"[1;2;0.15]", "(1,2,0.15)"},
        // Without a bracket the whole text is the one part.
        ThickCase{"1, 2, 0.15", "(1,2,0.15)"}, ThickCase{"", ""}, ThickCase{"[[[", ""},
        ThickCase{" ;[1, 2, 0.1], [", "(1,2,0.1)"}, ThickCase{" [ 0\t5\n0.001 ] ", "(0,5,0.001)"},
        ThickCase{"[0, 5, 0.1x]", ""}, ThickCase{"[0, 5, 0,1]", ""}, ThickCase{"[0, 5, nan]", ""},
        ThickCase{"[0, 5, inf]", ""}, ThickCase{"[-2, 1e1, 2E-1]", "(-2,10,0.2)"}));

TEST(ThickSections, ALongTextParsesWithoutRecursion)
{
    std::string strText;
    // The piece is 11 characters long, so the loop ends at 9091 pieces and 100001 characters. A
    // parser that called itself for each piece could run out of stack here.
    while (strText.size() < 100000)
        strText += "[1, 2, 0.1]";
    EXPECT_EQ(ParseThickSections(strText).size(), strText.size() / 11);
    EXPECT_TRUE(ParseThickSections(std::string(100000, ' ')).empty());
    EXPECT_TRUE(ParseThickSections(std::string(100000, '[')).empty());
    std::string strDigits(100000, '7');
    EXPECT_TRUE(ParseThickSections(strDigits).empty());
}

TEST(ThickSections, ALongCustomThickDoesNotStopTheEngine)
{
    CParamTree tree = MakeEngineTree();
    std::string strText = "[0, 1000, 0.1]";
    // Pads the text to 100000 characters; the blanks must neither add a section nor void the one
    // there is.
    strText += std::string(100000 - strText.size(), ' ');
    SetText(tree, "Custom Thick", strText);
    DPU dpu;
    dpu.ReadSliceParams(tree);
    ASSERT_EQ(dpu.m_SliceBlock.thickSects.size(), 1u);
    EXPECT_EQ(dpu.m_SliceBlock.thickSects[0].dThick, 0.1);
}

TEST(ThickSections, TheDecimalPointHoldsUnderADecimalCommaLocale)
{
    HV_USE_DECIMAL_COMMA_LOCALE(locale);
    // Sections prints with the classic locale, so a mismatch here points to the parser.
    EXPECT_EQ(Sections(ParseThickSections("[0.5, 5.5, 0.25]")), "(0.5,5.5,0.25)");
}

TEST(IntSet, SplitsAndSkips)
{
    EXPECT_EQ(ParseIntSet("1001, 1002]1003 1004\t1001"), (std::set<int>{1001, 1002, 1003, 1004}));
    // "[" is no separator: the part "[7" is not a number.
    EXPECT_EQ(ParseIntSet("[7, 8]"), (std::set<int>{8}));
    // Each part is judged by itself: a letter, a fraction and a number too large for int are
    // skipped, while -3 and +4 stay. In ParseThickSections one bad part empties the result.
    EXPECT_EQ(ParseIntSet("a, 1.5, -3, +4, 99999999999"), (std::set<int>{-3, 4}));
    EXPECT_TRUE(ParseIntSet("").empty());
    EXPECT_TRUE(ParseIntSet(std::string(100000, ',')).empty());
}

TEST(SliceParamNames, AreExactAndCaseSensitive)
{
    EXPECT_EQ(s_SliceParamNames.size(), 27u);
    EXPECT_FALSE(IsSliceParam("Profile Gap"));
    EXPECT_FALSE(IsSliceParam("Support Width"));
    EXPECT_TRUE(IsSliceParam("Fuse Radius"));
    EXPECT_TRUE(IsSliceParam("First Layer Speed"));
    EXPECT_TRUE(IsSliceParam("Slice Thick"));
    EXPECT_FALSE(IsSliceParam("slice thick"));
}

TEST(SliceParamNames, ExtruderListsAndAliases)
{
    static_assert(s_EOFFSETX_DESC.size() == MAX_EXTRUDERS);
    EXPECT_STREQ(s_EXTRUDER_DESC[2], "Extruder 3");
    EXPECT_STREQ(s_EENTITY_DESC[1], "E2 Entity ID");
    EXPECT_STREQ(s_ESWITCH_DESC[0], "E1 Switch");
    EXPECT_EQ(s_PrinterModelAliases.size(), 10u);
    EXPECT_EQ(s_PrinterModelAliases.at(10110).size(), 10u);
    EXPECT_EQ(s_PrinterModelAliases.at(10005), (std::vector<int>{10104, 10105}));
    // Uses count because at would throw for a model without aliases.
    EXPECT_EQ(s_PrinterModelAliases.count(10004), 0u);
}

TEST(ThickScaledValue, ScalesByTheRootOfTheThicknessRatio)
{
    CParamTree tree = MakeEngineTree();
    SetValue(tree, "Layer Thick", 0.3);
    SetValue(tree, "Slice Thick", 0.2);
    SetValue(tree, "Profile Width", 0.4);
    // 0.3 / 0.2 = 1.5, whose root is 1.2247, and 0.4 x 1.2247 = 0.4899; the literal below checks
    // the formula itself.
    EXPECT_NEAR(GetThickScaledValue(tree, "Profile Width"), 0.4 * std::sqrt(1.5), 1e-12);
    EXPECT_NEAR(GetThickScaledValue(tree, "Profile Width"), 0.4899, 1e-4);
}

TEST(PlatformBox, SpansOriginAndSizeOnEveryAxis)
{
    CParamTree tree = MakeEmptyTree();
    AddFloat(tree, "Origin X", 10);
    AddFloat(tree, "Origin Y", 10);
    AddFloat(tree, "Origin Z", 0);
    AddFloat(tree, "Build Size X", -20);
    AddFloat(tree, "Build Size Y", 100);
    AddFloat(tree, "Build Size Z", 100);
    const auto box = GetPlatformBox(tree);
    // A negative size runs back from the origin: 10 - 20 = -10. The corners are sorted, so -10
    // becomes min and the origin's 10 max.
    EXPECT_EQ(box.min, _Point3<double>(-10, 10, 0));
    EXPECT_EQ(box.max, _Point3<double>(10, 110, 100));

    AssertRecorder recorder;
    CParamTree empty = MakeEmptyTree();
    const auto defaults = GetPlatformBox(empty);
    EXPECT_EQ(defaults.min, _Point3<double>(0, 0, 0));
    EXPECT_EQ(defaults.max, _Point3<double>(100, 100, 100));
}

TEST(SliceThick, WithoutParametersAndWithThem)
{
    DPU dpu;
    EXPECT_EQ(dpu.GetSliceThick(), 1.99);
    CParamTree tree = MakeEngineTree();
    SetValue(tree, "Slice Thick", 0.15);
    dpu.ReadSliceParams(tree);
    EXPECT_EQ(dpu.GetSliceThick(), 0.15);
    AssertRecorder recorder;
    dpu.ReadSliceParams(MakeEmptyTree());
    // Without the item the getter answers 0.99, although m_SliceBlock then holds the read default
    // of 0.2; the 1.99 above is the answer before any read. The second read also replaces the 0.15
    // of the first.
    EXPECT_EQ(dpu.GetSliceThick(), 0.99);
}

TEST(SectionThick, TheFirstMatchingSectionOrTheDefault)
{
    const std::vector<CThickSection> sections = {{0, 5, 0.1}, {4, 6, 0.3}};
    // 4.5 lies in both sections and the first in the list wins; 5.5 lies in the second alone, and
    // 6.5 in neither, which gives the default.
    EXPECT_EQ(GetSectionThick(4.5, sections, 0.2), 0.1);
    EXPECT_EQ(GetSectionThick(5.5, sections, 0.2), 0.3);
    EXPECT_EQ(GetSectionThick(6.5, sections, 0.2), 0.2);
    AssertRecorder recorder;
    // A thickness this small is reported but still returned; ParseThickSections would not have let
    // it through.
    EXPECT_EQ(GetSectionThick(1, {{0, 2, 0.0005}}, 0.2), 0.0005);
    EXPECT_EQ(recorder.Count("thickSects[i].dThick > 0.001"), 1);
}

TEST(VersionBanner, ShowsTheVersionOfANewEngine)
{
    std::ostringstream captured;
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    PrintDPUVersion(DPU().m_nVersion);
    std::cout.rdbuf(previous);
    const std::string strText = captured.str();
    // rfind from position 0 matches at the very start or not at all, so this tests a prefix; the
    // date and time change with the build and stay unchecked.
    EXPECT_EQ(strText.rfind(" Release --   DPU Version:30102\n\n\n   ***---  DPU Build date: ", 0),
              0u);
    EXPECT_NE(strText.find(" time: "), std::string::npos);
    EXPECT_EQ(strText.substr(strText.size() - 3), "\n\n\n");
}
}  // namespace
