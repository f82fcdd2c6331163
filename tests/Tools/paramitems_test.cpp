// The facade's parameter items for QML: the item maps, the lists of one tab
// and the header bar's lists.

#include <gtest/gtest.h>

#include <functional>

#include "tests/Tools/facade_ops_fixture.h"

namespace
{
using ParamItemsTest = FacadeOpsTest;

// Returns the first map whose "key" entry equals strKey. On a miss it records a non-fatal failure
// and hands back an empty map, so a caller that chains value() compares an invalid QVariant and
// fails there too, without a crash.
QVariantMap MapOf(const QVariantList& list, const std::string& strKey)
{
    for (const QVariant& entry : list)
    {
        if (entry.toMap().value("key").toString().toStdString() == strKey)
            return entry.toMap();
    }
    // ADD_FAILURE works here because it does not return; the fatal ASSERT_ macros need a function
    // returning void.
    ADD_FAILURE() << "no map " << strKey;
    return {};
}
}  // namespace

// Reads one item of several types through ItemToVariant and checks which value keys are present as
// well as what they hold, then edits the general tree to see bModified follow.
TEST_F(ParamItemsTest, ItemMapsCarryTheValuesOfTheirType)
{
    CParamTree& general = General();
    const QVariantMap list = Facade().ItemToVariant(*general.FindItem("Slice Quality"));
    EXPECT_EQ(list.value("label").toString(), "Slice Quality");
    EXPECT_EQ(list.value("key").toString(), "Slice Quality");
    EXPECT_EQ(list.value("type").toInt(), 6);
    EXPECT_EQ(list.value("nValue").toInt(), 0);
    EXPECT_EQ(list.value("strValue").toString(), "0.20mm");
    // A list item carries its index as nValue and the chosen text as strValue, but no fValue,
    // whereas the integer item below has both numbers.
    EXPECT_FALSE(list.contains("fValue"));
    const QVariantList choices = list.value("stringList").toList();
    // Stops the test on a wrong size, since choices[1] would otherwise index past the end.
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[1].toMap(), (QVariantMap{{"type", 1}, {"txt", "0.30mm"}}));
    EXPECT_TRUE(list.value("bHasChild").toBool());
    EXPECT_TRUE(list.value("bGeneralCfg").toBool());
    EXPECT_EQ(list.value("bModified").toInt(), 0);

    const QVariantMap integer = Facade().ItemToVariant(*general.FindItem("Top Layers"));
    EXPECT_EQ(integer.value("nValue").toInt(), 4);
    EXPECT_EQ(integer.value("fValue").toDouble(), 4.0);
    EXPECT_FALSE(integer.value("bRange").toBool());
    // Without a range of its own the item still has min and max: bRange is false and the limits
    // are the wide ±10000000, so a reader has to look at bRange first.
    EXPECT_EQ(integer.value("min").toDouble(), -10000000.0);
    EXPECT_EQ(integer.value("max").toDouble(), 10000000.0);
    EXPECT_TRUE(integer.value("stringList").toList().isEmpty());

    const QVariantMap ranged = Facade().ItemToVariant(*general.FindItem("Level Angle"));
    EXPECT_EQ(ranged.value("fValue").toDouble(), 3.0);
    // A fractional value has no nValue at all; value("nValue").toInt() would quietly read 0, which
    // is why the key itself is tested.
    EXPECT_FALSE(ranged.contains("nValue"));
    EXPECT_TRUE(ranged.value("bRange").toBool());
    EXPECT_EQ(ranged.value("min").toDouble(), 0.1);
    EXPECT_EQ(ranged.value("max").toDouble(), 10.0);

    const QVariantMap text = Facade().ItemToVariant(*general.FindItem("Start Note"));
    EXPECT_EQ(text.value("strValue").toString(), "first");
    // keys() of a QVariantMap comes sorted, hence the alphabetical list. It pins the whole key set
    // of a text item, so a key added to the map must be added here too.
    EXPECT_EQ(text.keys(), (QStringList{"bGeneralCfg", "bHasChild", "bModified", "bRange",
                                        "hyperlink", "inherit", "key", "label", "max", "min",
                                        "prior", "strValue", "stringList", "tip", "type"}));

    // A changed value is marked; a set member is compared at the edited entry.
    general.SetIntValue("Top Layers", 5);
    EXPECT_EQ(Facade().ItemToVariant(*general.FindItem("Top Layers")).value("bModified"), 1);
    general.SetIntValue("Mat Name", 1);
    // Choosing entry 1 moves Mat Temp to that entry's value, yet it counts as unmodified because
    // the base is looked up at entry 1 as well. Only writing 231 into the entry makes the two
    // differ.
    EXPECT_EQ(Facade().ItemToVariant(*general.FindItem("Mat Temp")).value("bModified"), 0);
    general.SetIntValue("Mat Temp", 231);
    EXPECT_EQ(Facade().ItemToVariant(*general.FindItem("Mat Temp")).value("bModified"), 1);
    // The base tree still shows its own entry afterwards.
    EXPECT_EQ(Store().GetBaseConfig().GetIntValue("Mat Name", -1), 0);
}

// Table of view requests. Each row prepares the facade, runs one query and compares the keys in
// order, where the suffix " (ro)" marks a row the view may show but not edit.
TEST_F(ParamItemsTest, ListsShowWhatTheViewMayEdit)
{
    // Binds the arguments now and queries the facade only when the returned closure runs, after
    // the row's setup. The inner capture must be by value, because the parameters are gone by the
    // time it is called.
    const auto list = [this](int nSection, const char* szTab, int nPrior, bool bOnly)
    { return [=] { return Keys(Facade().getParamList(nSection, szTab, nPrior, bOnly)); }; };
    const auto header = [this] { return Keys(Facade().getHeaderParamList()); };
    // Joins the header keys and the choices of the first header row into one vector, so a single
    // expected list checks the rows and the order of the printers.
    const auto models = [this]
    {
        const QVariantList headers = Facade().getHeaderParamListWithOnlinePrinters();
        std::vector<std::string> texts = Keys(headers);
        for (const std::string& strChoice : Choices(headers.front().toMap()))
            texts.push_back(strChoice);
        return texts;
    };
    const struct
    {
        const char* szName;
        std::function<void()> setup;
        std::function<std::vector<std::string>()> call;
        std::vector<std::string> expected;
        // Reports expected from the row; the default of 0 means that a row which says nothing also
        // demands that no assertion was raised.
        int nReports = 0;  // of a missing item
    } cases[] = {
        {"priority 1: 2 read-only, 3 absent, a switched-off child read-only",
         [] {},
         list(1, "Tab_Slice", 1, false),
         {"Slice Quality", "Slice Thick", "Top Layers", "Level Angle (ro)", "Level Enable",
          "Min Level Area (ro)", "Custom Thick"}},
        {"the modified view reaches priority nPrior + 99",
         [this]
         {
             // Three items are changed and two are expected: with nPrior 1 the view reaches
             // priority 1 + 99 = 100, which takes in Start Note as read-only and leaves End Note
             // out. The rows keep the tree's order, so Top Layers comes first although it is
             // changed last.
             General().FindItem("Start Note")->strValues = {"changed"};
             General().FindItem("End Note")->strValues = {"changed"};
             General().SetIntValue("Top Layers", 9);
         },
         list(1, "Tab_Slice", 1, true),
         {"Top Layers", "Start Note (ro)"}},
        {"an entity hides the machine and material library tabs",
         [this] { Facade().setCurConfig(7, -1); },
         list(0, "", 0, false),
         {"Slice Quality", "Slice Thick", "Top Layers", "Level Enable (ro)", "Min Level Area (ro)",
          "Custom Thick (ro)", "Print Speed", "E1 Dia", "E1 Mat"}},
        {"a sub-configuration hides slicing parameters",
         [this] { Facade().setCurConfig(7, 0); },
         list(1, "", 2, false),
         {"Slice Quality", "Fill Angle (ro)"}},
        {"a section without a tab lists all its tabs",
         [] {},
         list(256, "", 0, false),
         {"Model Name", "E1 Dia", "E1 Mat"}},
        {"an online printer makes Model Name read-only",
         [this] { Facade().m_nCurPrinterSN = 5; },
         list(256, "Tab_Machine", 0, false),
         {"Model Name (ro)"}},
        {"matched parameters are read-only on the general configuration",
         [this] { General().SetIntValue("Matched Print Set", 1); },
         list(16, "Tab_Print", 3, false),
         {"Print Speed (ro)",     "Profile Width (ro)",       "Inner Profile Width (ro)",
          "Top Width (ro)",       "Infill Width (ro)",        "Bottom Width (ro)",
          "Support Width (ro)",   "Profile Speed (ro)",       "Inner Profile Speed (ro)",
          "Infill Speed (ro)",    "Top Speed (ro)",           "Bottom Speed (ro)",
          "Support Speed (ro)",   "Support Hatch Speed (ro)", "Jump Speed (ro)",
          "Raft Base Speed (ro)", "Raft Speed (ro)",          "Profile Temp Tune (ro)",
          "Hatch Temp Tune (ro)", "Support Temp Tune (ro)",   "Raft Temp Tune (ro)",
          "Retract Length (ro)",  "Support Bond (ro)",        "Top Extrude",
          "Bottom Extrude (ro)",  "Profile Overlap (ro)",     "Bottom Overlap (ro)",
          "Raft Thick (ro)",      "Raft Width (ro)",          "Raft Base Extrude (ro)",
          "Raft Extrude (ro)"}},
        {"header, extruder 2 alone",
         [this]
         {
             // With extruder 1 off, the diameter and material rows both switch to E2. When both
             // are on, as in the next row, E2 adds only its material and the diameter shown stays
             // that of E1.
             General().SetIntValue("Extruder 1", 0);
             General().SetIntValue("Extruder 2", 1);
         },
         header,
         {"Model Name", "E2 Dia", "E2 Mat", "Slice Quality"}},
        {"header, both extruders",
         [this] { General().SetIntValue("Extruder 2", 1); },
         header,
         {"Model Name", "E1 Dia", "E1 Mat", "E2 Mat", "Slice Quality"}},
        {"online printers A then B come first, last first",
         [this]
         {
             // Given as A, B and expected as B, A, followed by the item's own choices and then the
             // two closing entries.
             m_printers.printers = {QVariantMap{{"sn", "11"}, {"name", "A"}, {"typeConnect", 1}},
                                    QVariantMap{{"sn", "12"}, {"name", "B"}, {"typeConnect", 0}}};
         },
         models,
         {"Model Name", "E1 Dia", "E1 Mat", "Slice Quality", "B", "A", "Zeno B", "Zeno C",
          "Refresh", "Printer Manage"}},
        {"a missing Model Name keeps its place and takes the printers",
         [this]
         {
             // Replaces the tree the loop has just installed by one without the item. Its own
             // choices Zeno B and Zeno C vanish with it, so A is followed directly by the closing
             // entries, and the lookup is reported once.
             CParamTree tree = SmallConfig();
             RemoveItem(tree, "Model Name");
             UseGeneral(tree);
             m_printers.printers = {QVariantMap{{"sn", "11"}, {"name", "A"}}};
         },
         models,
         {"Model Name", "E1 Dia", "E1 Mat", "Slice Quality", "A", "Refresh", "Printer Manage"},
         1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // The reset comes before setup because the rows share one facade and one printer fake; a
        // serial number of 5 or a printer list left by an earlier row would otherwise carry over.
        UseGeneral(SmallConfig());
        Facade().m_nCurPrinterSN = -1;
        m_printers.printers.clear();
        c.setup();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(m_asserts.Total(), c.nReports);
        // Cleared per row, so that the next total counts only its own reports.
        m_asserts.Clear();
    }
}

// Looks at the contents of the header maps where the table above compares only their keys: the
// prefix of each row, the fields of a printer choice and the place holder.
TEST_F(ParamItemsTest, TheMapsOfTheHeaderAndItsPrinters)
{
    // One serial number is a number and the other a text, and Desk has no typeConnect, to cover
    // both forms and the absent key.
    m_printers.printers = {QVariantMap{{"sn", 1234}, {"name", "Lab"}, {"typeConnect", 1}},
                           QVariantMap{{"sn", "99"}, {"name", "Desk"}}};
    const QVariantList list = Facade().getHeaderParamListWithOnlinePrinters();
    ASSERT_EQ(list.size(), 4);
    const QVariantMap models = list.front().toMap();
    EXPECT_EQ(models.value("prefix").toString(), "device");
    const QVariantList choices = models.value("stringList").toList();
    // Two printers, two models, Refresh and Printer Manage make 6.
    ASSERT_EQ(choices.size(), 6);
    // Desk was given last and so stands first. Without a typeConnect it gets the "wifi" image,
    // while Lab with typeConnect 1 gets "usb".
    EXPECT_EQ(
        choices[0].toMap(),
        (QVariantMap{
            {"type", 0}, {"color", "gainsboro"}, {"sn", "99"}, {"txt", "Desk"}, {"img", "wifi"}}));
    EXPECT_EQ(choices[1].toMap().value("sn").toString(), "1234");
    EXPECT_EQ(choices[1].toMap().value("img").toString(), "usb");
    // A model choice holds just its type and text; color, sn and img belong to the printers.
    EXPECT_EQ(choices[2].toMap(), (QVariantMap{{"type", 1}, {"txt", "Zeno B"}}));
    EXPECT_EQ(choices[5].toMap(),
              (QVariantMap{{"type", -1}, {"color", "WhiteSmoke"}, {"txt", "Printer Manage"}}));
    // The prefixes are matched by position, which fits the four rows shown while extruder 1 alone
    // is in use.
    const char* const prefixes[] = {"device", "nozzle", "material", "thickness"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list[i].toMap().value("prefix").toString(), prefixes[i]);

    // The place holder of a missing row.
    CParamTree tree = SmallConfig();
    RemoveItem(tree, "Model Name");
    UseGeneral(tree);
    // The miss is also printed to stdout, so the capture has to start before the call and is ended
    // by the read right after it.
    testing::internal::CaptureStdout();
    const QVariantMap missing = Facade().getHeaderParamList().front().toMap();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Can't find item: Model Name"),
              std::string::npos);
    // Comparing the whole map shows that the place holder has no label or type, and that nValue is
    // -1 with no choices, so it selects nothing.
    EXPECT_EQ(missing, (QVariantMap{{"key", "Model Name"},
                                    {"prefix", "device"},
                                    {"nValue", -1},
                                    {"stringList", QVariantList()}}));
    EXPECT_EQ(m_asserts.Count("item"), 1);
    m_asserts.Clear();
}

TEST_F(ParamItemsTest, WithoutABaseTreeAListPromptsOnce)
{
    // An empty base leaves nothing to compare with. Top Layers is changed first to show that even
    // a real edit then reads as bModified 0.
    Store().m_BaseConfig = CParamTree();
    General().SetIntValue("Top Layers", 9);
    const QVariantList list = Facade().getParamList(1, "Tab_Slice", 3, false);
    ASSERT_FALSE(list.isEmpty());
    for (const QVariant& entry : list)
        EXPECT_EQ(entry.toMap().value("bModified").toInt(), 0);
    // The list has several rows but asks the user once, naming its first item, Slice Quality.
    EXPECT_EQ(TakePrompts(), std::vector<std::string>{"The base config isn't exist! the "
                                                      "parameter Slice Quality is not changed."});
    EXPECT_EQ(m_prompts.prompts.size(), 0u);
    // A further list prompts again: the limit is one prompt per call, not one for the facade's
    // lifetime.
    Facade().getHeaderParamListWithOnlinePrinters();
    EXPECT_EQ(TakePrompts().size(), 1u);
}

TEST_F(ParamItemsTest, MissingSectionsAndTabsGiveEmptyLists)
{
    EXPECT_TRUE(Facade().getParamList(2, "", 9, false).isEmpty());
    // Assertions are counted by the text of the failed expression, so rewording the message in the
    // code breaks this count.
    EXPECT_EQ(m_asserts.Count("0 && \"Can't find the section\""), 1);
    // Section 1 exists here, so the lookup gets as far as the tab and reports that instead.
    EXPECT_TRUE(Facade().getParamList(1, "Tab_Nothing", 9, false).isEmpty());
    EXPECT_EQ(m_asserts.Count("0 && \"Can't find the tab\""), 1);
    m_asserts.Clear();
    // A tab is found among the section's own children only.
    EXPECT_EQ(Keys(Facade().getParamList(1, "Tab_Slice", 0, false)).front(), "Slice Quality");
    // Every section at once.
    EXPECT_EQ(Facade().getParamList(0, "", 9, false).size(), 57);
    // Nothing to list in an empty configuration.
    UseGeneral(CParamTree());
    EXPECT_TRUE(Facade().getParamList(0, "", 9, false).isEmpty());
    // Whatever the empty tree reports is dropped uncounted; only the empty result matters here.
    m_asserts.Clear();
}

TEST_F(ParamItemsTest, HeaderItemsFollowTheExtruderInUse)
{
    EXPECT_TRUE(ParamControl::IsHeaderItem("Slice Quality"));
    EXPECT_FALSE(ParamControl::IsHeaderItem("Extruder 1"));
    General().SetIntValue("Extruder 1", 0);
    General().SetIntValue("Extruder 2", 1);
    // Called for its effect, with the result dropped: after it the static IsHeaderItem is expected
    // to answer for E2 Dia and no longer for E1 Dia.
    Facade().getHeaderParamList();
    EXPECT_TRUE(ParamControl::IsHeaderItem("E2 Dia"));
    EXPECT_FALSE(ParamControl::IsHeaderItem("E1 Dia"));
    EXPECT_EQ(MapOf(Facade().getHeaderParamList(), "E2 Dia").value("strValue"), "0.6mm");
}

// Runs the facade over the real default configuration instead of the small one, and compares the
// list's size with a count made independently.
TEST_F(ParamItemsTest, TheShippedDefaultListsEveryItemOnce)
{
    UseGeneral(ShippedDefault());
    int nItems = 0;
    // Counts only items whose type is Int or higher, leaving out the lower types, which
    // getParamList does not return as rows.
    General().ForEachItem(
        nullptr, [&nItems](ParamItem& item) { nItems += item.Type >= ParamType::Int ? 1 : 0; });
    const QVariantList all = Facade().getParamList(0, "", 9, false);
    EXPECT_EQ(all.size(), nItems);
    for (const QVariant& entry : all)
        EXPECT_EQ(entry.toMap().value("bModified").toInt(), 0);
    EXPECT_EQ(Keys(Facade().getHeaderParamList()),
              (std::vector<std::string>{"Model Name", "E1 Dia", "E1 Mat", "Slice Quality"}));
    // Checked last, so it covers the full list and the header list together.
    EXPECT_EQ(m_asserts.Total(), 0);
}
