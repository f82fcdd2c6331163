// The facade's print-set matching: which material, printer, nozzle and layer
// are matched, what is written, and what a failed match leaves.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "tests/Tools/facade_ops_fixture.h"

namespace
{
// Each test gets a fresh Materials of its own and hands it to MatchPrintSet with a configuration,
// by default the fixture's General(). Tests fill the library through Lib() and then judge a match
// by the configuration's values, the recorded prompts and the recorded asserts.
class PrintSetMatchTest : public FacadeOpsTest
{
protected:
    // Matches the one-material library into the configuration, with the
    // library's traces kept from the test's output.
    void SetUp() override
    {
        FacadeOpsTest::SetUp();
        m_pLib = std::make_unique<Materials>();
    }
    void TearDown() override
    {
        // Releases the library before the base fixture, the reverse of SetUp, so it goes while the
        // base's state still stands.
        m_pLib.reset();
        FacadeOpsTest::TearDown();
    }

    // gtest allows one stdout capture at a time, so a test must not call this while it is
    // capturing by itself. The capture ends before the result is returned, so a failing EXPECT on
    // the result still prints normally.
    bool Match(CParamTree& config)
    {
        testing::internal::CaptureStdout();
        const bool bMatched = Facade().MatchPrintSet(*m_pLib, config);
        m_strOutput = testing::internal::GetCapturedStdout();
        return bMatched;
    }
    bool Match() { return Match(General()); }

    Materials& Lib() { return *m_pLib; }

    std::unique_ptr<Materials> m_pLib;
    // Holds the output of the latest Match() alone, since each call replaces it.
    std::string m_strOutput;
};

// Changes its by-value copy, so the caller's set keeps its widths. It gives the generic set a
// width of 0.3, apart from the 0.41 that the tests expect, so that a match which took the wrong
// set would show in "Profile Width".
PrintSet WithContourWidth(PrintSet set, float fWidth)
{
    set.fLineWidth[0] = fWidth;
    return set;
}
}  // namespace

TEST_F(PrintSetMatchTest, TheMatchWritesThePrintSetsValues)
{
    AddEntry(Lib(), SmallMaterial());
    ASSERT_TRUE(Match());
    CParamTree& c = General();
    // The doubles are compared exactly, so a value widened straight from a float would fail: 0.41f
    // is not 0.41 as a double. Derived rows are spelled as products, 0.52 * 0.9 for the bottom
    // width and 42 * 0.6 for the jerk hatch speed, because a rounded literal could differ in the
    // last bit.
    const struct
    {
        const char* szName;
        double dValue;
    } rows[] = {
        {"Profile Width", 0.41},      {"Inner Profile Width", 0.41},
        {"Top Width", 0.52},          {"Infill Width", 0.52},
        {"Bottom Width", 0.52 * 0.9}, {"Support Width", 0.63},
        {"Profile Speed", 31},        {"Inner Profile Speed", 42},
        {"Infill Speed", 42},         {"Top Speed", 42},
        {"Bottom Speed", 42},         {"Support Speed", 53},
        {"Support Hatch Speed", 53},  {"Jerk Hatch Speed", 42 * 0.6},
        {"Raft Base Speed", 12},      {"Raft Speed", 30},
        {"Jump Speed", 140},          {"Profile Temp Tune", 1},
        {"Hatch Temp Tune", 2},       {"Support Temp Tune", 3},
        {"Raft Temp Tune", 12},       {"Retract Length", 21},
        {"Support Bond", 11},         {"Bottom Extrude", 0.85},
        {"Joint Size", 80},           {"Profile Overlap", 0.15},
        {"Bottom Overlap", 0.15},     {"Raft Thick", 0.3},
        {"Raft Width", 0.7},          {"Raft Base Extrude", 3.0},
        {"Raft Extrude", 1.0},        {"Jerk Length", 1.0},  // governed, but not written
        {"Matched Print Set", 1},
    };
    // The fallback -1.0 is not an expected value of any row, so an item missing from the
    // configuration fails here instead of passing unnoticed.
    for (const auto& row : rows)
        EXPECT_EQ(c.GetDoubleValue(row.szName, -1.0), row.dValue) << row.szName;
    EXPECT_EQ(c.GetStrValue("Print Speed", ""), "Normal");
    EXPECT_EQ(c.GetIntValue("Mat Temp", 0), 215);
    EXPECT_EQ(c.GetIntValue("Platform Temp", 0), 55);
    // The other material's entry is not touched.
    EXPECT_EQ(c.FindItem("Mat Temp")->nValues[1], 230);
    // One match gives exactly one prompt, and it names the material with its ID, the printer, the
    // nozzle, the layer and the speed level that were matched.
    EXPECT_EQ(TakePrompts(),
              std::vector<std::string>{"Set matched parameter: Material:PLA(1001), Printer:10110, "
                                       "Dia:0.4mm, Layer:0.2, Speed: Normal"});
    // TakePrompts hands over the recorded prompts and leaves none behind.
    EXPECT_EQ(m_prompts.prompts.size(), 0u);
}

// Each case starts from a new configuration and a library with one material, applies a single
// change and matches. A successful case ends with the set's width of 0.41, a failed one with the
// 0.4 that the configuration held before.
TEST_F(PrintSetMatchTest, TheMaterialNozzleAndSetAreChosenFromTheConfiguration)
{
    const struct
    {
        const char* szName;
        std::function<void(CParamTree&)> change;
        // An empty list leaves the sets to SmallMaterial. Such cases are still expected to match,
        // so it must then supply a set that fits the unchanged configuration.
        std::vector<PrintSet> sets;
        bool bMatched;
        double dProfileWidth;  // after the match
    } cases[] = {
        {"extruder 1's material",
         [](CParamTree& c) { c.SetIntValue("E2 Mat", 1); },
         {},
         true,
         0.41},
        {"extruder 2's material with extruder 2 alone, nozzle from E1 Dia",
         [](CParamTree& c)
         {
             // With choice 1 in use the match would fail, as a later case shows. Success here
             // therefore proves that the choice came from "E2 Mat".
             c.SetIntValue("E1 Mat", 1);  // a material the library lacks
             c.SetIntValue("Extruder 1", 0);
             c.SetIntValue("Extruder 2", 1);
         },
         {},
         true,
         0.41},
        {"extruder 1's choice outside the set fails with extruder 1 off",
         [](CParamTree& c)
         {
             // The configuration lists two materials, so choice 2 lies past the end. Unlike choice
             // 1 above, which is in range and ignored, it fails the match although extruder 1 is
             // off.
             c.SetIntValue("E1 Mat", 2);
             c.SetIntValue("Extruder 1", 0);
             c.SetIntValue("Extruder 2", 1);
         },
         {},
         false,
         0.4},
        {"a negative choice fails",
         [](CParamTree& c) { c.SetIntValue("E1 Mat", -1); },
         {},
         false,
         0.4},
        {"a material the library lacks fails",
         [](CParamTree& c) { c.SetIntValue("E1 Mat", 1); },
         {},
         false,
         0.4},
        {"the generic set when the type has none", [](CParamTree&) {}, {SmallSet(-1)}, true, 0.41},
        {"the printer's own set before the generic one",
         [](CParamTree&) {},
         {WithContourWidth(SmallSet(-1), 0.3f), SmallSet(kSmallModelB)},
         true,
         0.41},
        {"another printer's set is no match",
         [](CParamTree&) {},
         {SmallSet(kSmallModelC)},
         false,
         0.4},
        {"another nozzle is no match",
         [](CParamTree& c) { c.SetIntValue("E1 Dia", 1); },
         {},
         false,
         0.4},
        {"a nozzle text without unit",
         [](CParamTree& c) {
             // The nozzle is compared by the number in its text, so "0.4" serves as well as a text
             // with "mm". The second entry stays in place to keep the item a list of two choices.
             c.FindItem("E1 Dia")->strValues = {"0.4", "0.6mm"};
         },
         {},
         true,
         0.41},
        {"a nozzle text that names no nozzle",
         [](CParamTree& c) {
             // Text without a number ends in an ordinary failed match. No assert may be raised for
             // it, which the count after the loop checks.
             c.FindItem("E1 Dia")->strValues = {"abc", "0.6mm"};
         },
         {},
         false,
         0.4},
        {"another layer is no match",
         [](CParamTree& c) { c.SetIntValue("Slice Quality", 1); },
         {},
         false,
         0.4},
        {"without a Normal speed level",
         [](CParamTree& c) {
             // The match looks for the level by its text "Normal". With that text gone from the
             // choices there is no level to select, and the whole match fails.
             c.FindItem("Print Speed")->strValues = {"Fast", "Fine"};
         },
         {},
         false,
         0.4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // Replaces what the previous case changed, so it must run before c.change, which edits the
        // current General().
        UseGeneral(SmallConfig());
        // Without this, a set left from an earlier case could satisfy one that is meant to fail.
        Lib().m_MatList.clear();
        AddEntry(Lib(), SmallMaterial(kSmallPlaID, c.sets));
        c.change(General());
        EXPECT_EQ(Match(), c.bMatched);
        EXPECT_EQ(General().GetDoubleValue("Profile Width", -1), c.dProfileWidth);
        // The flag is written on failure too: it reads 0 then, while the fallback -1 would mean
        // that the item is absent.
        EXPECT_EQ(General().GetIntValue("Matched Print Set", -1), c.bMatched ? 1 : 0);
        EXPECT_EQ(m_prompts.prompts.size(), c.bMatched ? 1u : 0u);
        // Prompts pile up in the recorder over the loop, so the next case's count is right only
        // after clearing.
        m_prompts.prompts.clear();
    }
    EXPECT_EQ(m_asserts.Total(), 0);
}

TEST_F(PrintSetMatchTest, BothExtrudersOffIsReportedAndMatchesExtruder2)
{
    AddEntry(Lib(), SmallMaterial());
    General().SetIntValue("Extruder 1", 0);
    // Choice 0 is the library's material, so extruder 2's choice can succeed once neither extruder
    // is enabled.
    General().SetIntValue("E2 Mat", 0);
    EXPECT_TRUE(Match());
    // The condition's full text is the key of the record. The report does not stop the match,
    // which goes on with extruder 2's material.
    EXPECT_EQ(m_asserts.Count("bE2Enable && \"E1 / E2 all are disable, can't find material to "
                              "match parameters\""),
              1);
    // The report was expected, so it is dropped before the fixture is torn down.
    m_asserts.Clear();
}

// The first six rows keep the filament at 1.7 and vary the thickness: a thinner raft gets a higher
// or equal base extrusion, from 1.6 at 0.6 up to 3.5 at 0.26. The other rows keep 0.3 and vary the
// filament. Both extrusions are then scaled by 1.7 squared over the diameter squared, for 1.75 by
// 2.89 / 3.0625, about 0.944, so the base falls from 3.0 to about 2.83. A diameter of zero or less
// leaves the factor at 1.
TEST_F(PrintSetMatchTest, TheRaftFollowsItsThicknessAndTheFilament)
{
    const struct
    {
        float fRaftThick;
        double dFilament;
        double dBaseExtrude;
        double dExtrude;
        size_t nPrompts;  // the report of a diameter that is none, then the match
    } cases[] = {
        {0.3f, 1.7, 3.0, 1.0, 1},
        {0.51f, 1.7, 2.0, 1.0, 1},
        {0.6f, 1.7, 1.6, 1.0, 1},
        {0.42f, 1.7, 2.0, 1.0, 1},
        {0.32f, 1.7, 2.5, 1.0, 1},
        {0.26f, 1.7, 3.5, 1.0, 1},
        {0.3f, 1.75, 3.0 * (2.89 / 3.0625), 2.89 / 3.0625, 1},
        {0.3f, 0.0, 3.0, 1.0, 2},
        {0.3f, -1.0, 3.0, 1.0, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.fRaftThick) + " " + std::to_string(c.dFilament));
        UseGeneral(SmallConfig());
        PrintSet set = SmallSet();
        set.fRaftThick = c.fRaftThick;
        Lib().m_MatList.clear();
        AddEntry(Lib(), SmallMaterial(kSmallPlaID, {set}));
        General().SetDoubleValue("Mat Dia", c.dFilament);
        // ASSERT leaves the whole test at the first failed match, because the values read below
        // would say nothing without one.
        ASSERT_TRUE(Match());
        // The tolerance allows for the order in which the factor is multiplied and divided, which
        // can change the last bits.
        EXPECT_NEAR(General().GetDoubleValue("Raft Base Extrude", -1), c.dBaseExtrude, 1e-12);
        EXPECT_NEAR(General().GetDoubleValue("Raft Extrude", -1), c.dExtrude, 1e-12);
        EXPECT_EQ(m_prompts.prompts.size(), c.nPrompts);
        m_prompts.prompts.clear();
    }
    EXPECT_NEAR(2.89 / 3.0625, 0.94367, 1e-5);
}

TEST_F(PrintSetMatchTest, TemperaturesGoToTheMatchedMaterialsEntry)
{
    // The library holds the second material of the configuration alone, and "E1 Mat" selects it
    // while "Mat Name" stays on the first. The temperatures must follow the matched material to
    // index 1, not the entry that "Mat Name" points at.
    CPrintMaterial abs = SmallMaterial(kSmallAbsID);
    abs.SetNameAndManu("ABS", "Halvard");
    AddEntry(Lib(), abs);
    General().SetIntValue("Mat Name", 0);
    General().SetIntValue("E1 Mat", 1);
    ASSERT_TRUE(Match());
    // Entry 0 keeps its 200 and entry 1 takes the set's 215. The platform temperatures below
    // behave the same way.
    EXPECT_EQ(General().FindItem("Mat Temp")->nValues, (std::vector<int32_t>{200, 215}));
    EXPECT_EQ(General().FindItem("Platform Temp")->nValues, (std::vector<int32_t>{40, 55}));
    EXPECT_EQ(General().GetIntValue("Mat Name", -1), 0);
    EXPECT_NE(TakePrompts().front().find("Material:ABS(1002)"), std::string::npos);
}

// All items that a match needs are checked before the first value is written, so a failure midway
// cannot leave a half-written configuration.
TEST_F(PrintSetMatchTest, AConfigurationWithoutItsMaterialItemsFailsAndKeepsItsValues)
{
    AddEntry(Lib(), SmallMaterial());
    const struct
    {
        const char* szName;
        std::function<void(CParamTree&)> change;
    } cases[] = {
        {"without Mat Temp", [](CParamTree& c) { RemoveItem(c, "Mat Temp"); }},
        {"without Platform Temp", [](CParamTree& c) { RemoveItem(c, "Platform Temp"); }},
        {"without Mat ID", [](CParamTree& c) { RemoveItem(c, "Mat ID"); }},
        {"Platform Temp without the matched entry's value",
         [](CParamTree& c)
         {
             // Choice 1 now leads to the library's material at index 1, so the material itself is
             // found. The failure then comes from "Platform Temp", which has a value for index 0
             // alone.
             c.FindItem("Mat ID")->nValues = {999, kSmallPlaID};
             c.FindItem("Platform Temp")->nValues = {40};
             c.SetIntValue("E1 Mat", 1);
         }},
        {"a Mat ID that holds no integers",
         [](CParamTree& c) { c.FindItem("Mat ID")->Type = ParamType::Str; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        CParamTree tree = SmallConfig();
        c.change(tree);
        // Starts the flag at 1, so that its fall to 0 is visible as the work of the failed match.
        tree.SetIntValue("Matched Print Set", 1);
        const std::string strBefore = ConfText(tree);
        EXPECT_FALSE(Match(tree));
        EXPECT_EQ(tree.GetIntValue("Matched Print Set", -1), 0);
        // Nothing else changed, "Print Speed" included.
        tree.SetIntValue("Matched Print Set", 1);
        // The flag is back at 1 as in strBefore, so the texts are equal only if the match changed
        // nothing but the flag.
        EXPECT_EQ(ConfText(tree), strBefore);
    }
    EXPECT_TRUE(m_prompts.prompts.empty());
    EXPECT_EQ(m_asserts.Total(), 0);
}

TEST_F(PrintSetMatchTest, ADoubleNozzleMachineWritesItsOwnRows)
{
    General().SetIntValue("Extruder 2", 1);
    AddEntry(Lib(), SmallMaterial());
    ASSERT_TRUE(Match());
    EXPECT_EQ(General().GetDoubleValue("Bottom Width", -1), 0.52);
    EXPECT_EQ(General().GetDoubleValue("Bottom Extrude", -1), 0.95);
    EXPECT_EQ(General().GetIntValue("Support Bond", -1), 100);
}

// Each case puts the material into the library that its machine kind should use and updates twice,
// the second time with the single and double lists swapped. A kind that reads one of those two
// loses its match, while high flow, whose list is not swapped, keeps it.
TEST_F(PrintSetMatchTest, TheMachineKindChoosesTheLibrary)
{
    QSignalSpy spy(&Facade(), &ParamControl::matchParamChanged);
    const struct
    {
        const char* szName;
        int nExtruder2;
        int nHighFlow;
        // A pointer to member lets the table name a library without holding the facade object.
        Materials ParamControl::*pLib;
    } cases[] = {
        {"single nozzle", 0, 0, &ParamControl::m_MatSingle},
        {"double nozzle", 1, 0, &ParamControl::m_MatDouble},
        {"high flow with both extruders", 1, 1, &ParamControl::m_MatHighFlow},
        {"high flow with one extruder", 0, 1, &ParamControl::m_MatHighFlow},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        UseGeneral(SmallConfig());
        General().SetIntValue("Extruder 2", c.nExtruder2);
        General().SetIntValue("High Flow", c.nHighFlow);
        UseMaterial(Facade().*c.pLib, SmallMaterial());
        EXPECT_EQ(Facade().isDoubleNozzle(), c.nExtruder2 == 1);
        EXPECT_EQ(Facade().isHighFlow(), c.nHighFlow == 1);
        // Drops what the preparation may have emitted, so that the spy holds the signals of the
        // two updates alone.
        spy.clear();
        testing::internal::CaptureStdout();
        Facade().UpdateMachineKind();
        // Another library lacks the material.
        Facade().m_MatSingle.m_MatList.swap(Facade().m_MatDouble.m_MatList);
        Facade().UpdateMachineKind();
        Facade().m_MatSingle.m_MatList.swap(Facade().m_MatDouble.m_MatList);
        testing::internal::GetCapturedStdout();
        // True for the kinds whose library took part in the swap.
        const bool bSwapped = c.pLib != &ParamControl::m_MatHighFlow;
        // Each update emits once, even when the result stays at 1 as for high flow. ASSERT guards
        // the indexing below, and it comes after the lists are swapped back and the capture is
        // closed, so leaving here disturbs no later test.
        ASSERT_EQ(spy.size(), 2);
        EXPECT_EQ(spy[0][0].toInt(), 1);
        EXPECT_EQ(spy[1][0].toInt(), bSwapped ? 0 : 1);
        EXPECT_EQ(Facade().matchParam(), bSwapped ? 0 : 1);
    }
}

TEST_F(PrintSetMatchTest, AnEmptyConfigurationMatchesNothing)
{
    CParamTree empty;
    AddEntry(Lib(), SmallMaterial());
    EXPECT_FALSE(Match(empty));
    // Not even the "Matched Print Set" flag is added to a configuration that lacks it.
    EXPECT_TRUE(empty.m_Root.empty());
    EXPECT_EQ(m_asserts.Total(), 0);
}

TEST_F(PrintSetMatchTest, TheShippedFilesMatchAtStart)
{
    // This is the result kept from the process's first start, since later tests change the
    // facade's own value.
    EXPECT_EQ(FirstStartMatchParam(), 1);
    EXPECT_EQ(CountLinesWith(FirstStartOutput(),
                             "Prompt(0): Set matched parameter: Material:PLA(66024), "
                             "Printer:10110, Dia:0.4mm, Layer:0.2, Speed: Normal"),
              1);

    // Again on the shipped default and the libraries the start loaded.
    UseGeneral(ShippedDefault());
    testing::internal::CaptureStdout();
    Facade().UpdateMachineKind();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Facade().matchParam(), 1);
    CParamTree& general = General();
    EXPECT_EQ(general.GetIntValue("Matched Print Set", -1), 1);
    EXPECT_EQ(general.GetDoubleValue("Profile Width", -1), 0.4);
    EXPECT_EQ(general.GetDoubleValue("Infill Width", -1), 0.5);
    EXPECT_EQ(general.GetIntValue("Mat Temp", -1), 210);
    EXPECT_EQ(general.GetDoubleValue("Raft Extrude", -1), 1.0);
    // The prompt of the first start went to its captured output, so the one recorded here belongs
    // to the second update.
    EXPECT_EQ(TakePrompts().size(), 1u);
    EXPECT_EQ(m_asserts.Total(), 0);
}
