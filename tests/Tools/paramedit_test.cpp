// The facade's editing operations: the setters and what they trigger, item
// sets and their IDs, importing and exporting configuration content, and
// the configuration dialog's operations.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrl>
#include <filesystem>

#include "tests/Tools/facade_ops_fixture.h"

namespace fs = std::filesystem;

namespace
{
// Gives each test the small material in the single-nozzle library and a spy on matchParamChanged.
// As that signal is sent for every match, equal results included, the length of TakeMatches() is
// the number of matches run and not just of changed results.
class ParamEditTest : public FacadeOpsTest
{
protected:
    void SetUp() override
    {
        FacadeOpsTest::SetUp();
        UseMaterial(Facade().m_MatSingle, SmallMaterial());
        // Made last, so that it records the matches of the test and none from the preparation
        // above.
        m_pSpy = std::make_unique<QSignalSpy>(&Facade(), &ParamControl::matchParamChanged);
    }
    void TearDown() override
    {
        // The spy goes first, while the facade is still as the test left it and before the base
        // class takes its setup down.
        m_pSpy.reset();
        FacadeOpsTest::TearDown();
    }

    // The results of the matches run since the last call.
    std::vector<int> TakeMatches()
    {
        std::vector<int> results;
        // Each record holds the arguments of one signal, and the first argument is the result of
        // the match.
        for (const QList<QVariant>& arguments : *m_pSpy)
            results.push_back(arguments[0].toInt());
        // Cleared so that the next call sees only later matches. Tests depend on this to assign
        // matches to single steps.
        m_pSpy->clear();
        return results;
    }
    // The section numbers of a ".conf" file.
    static std::vector<int> SectionsOf(const std::string& strPath)
    {
        CParamTree tree;
        std::vector<int> sections;
        // A file that can't be read gives an empty list, which no expected list in these tests
        // equals, so a failed write can't pass unnoticed.
        if (tree.ReadFile(strPath) > 0)
        {
            for (const auto& section : tree.m_Root)
                sections.push_back(section.first);
        }
        return sections;
    }

    // A pointer, because a spy needs its sender at construction and the facade is ready only once
    // the base SetUp() has run.
    std::unique_ptr<QSignalSpy> m_pSpy;
};
}  // namespace

TEST_F(ParamEditTest, SwitchingExtruder1OffTurnsExtruder2OnFirstAndMatches)
{
    // Only extruder 2's material is in the library: the match succeeds only
    // when extruder 2 is on by the time it runs.
    General().SetIntValue("E1 Mat", 1);
    EXPECT_TRUE(Facade().setItemIntValue("Extruder 1", 0));
    EXPECT_EQ(General().GetIntValue("Extruder 1", -1), 0);
    EXPECT_EQ(General().GetIntValue("Extruder 2", -1), 1);
    // Two items changed but one match ran, after both were set. A match between the two steps
    // would have found no extruder on and added a result.
    EXPECT_EQ(TakeMatches(), std::vector<int>{1});
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"paramtree update"});

    // Switching extruder 2 off turns extruder 1 back on.
    EXPECT_TRUE(Facade().setItemIntValue("Extruder 2", 0));
    EXPECT_EQ(General().GetIntValue("Extruder 1", -1), 1);
    EXPECT_EQ(TakeMatches(), std::vector<int>{0});  // extruder 1's ABS is not in the library
    // The same value again matches nothing.
    Facade().setItemIntValue("Extruder 2", 0);
    // The setter compares with the stored value first, so an unchanged extruder switch starts no
    // match.
    EXPECT_TRUE(TakeMatches().empty());
}

// Follows which items start a match and which commands go with them. A match runs when a header
// item, an extruder switch or "High Flow" really changes. Setting the value already held returns
// true without one, as the first call shows with "Slice Quality" at 0.
TEST_F(ParamEditTest, HeaderItemsMatchWhenTheyChange)
{
    EXPECT_TRUE(Facade().setItemIntValue("Slice Quality", 0));
    EXPECT_TRUE(TakeMatches().empty());
    EXPECT_TRUE(Facade().setItemIntValue("Slice Quality", 1));
    EXPECT_EQ(TakeMatches(), std::vector<int>{0});  // no print set for 0.3 mm
    EXPECT_TRUE(Facade().setItemIntValue("High Flow", 1));
    EXPECT_EQ(TakeMatches(), std::vector<int>{0});
    EXPECT_TRUE(Facade().setItemIntValue("High Flow", 0));
    EXPECT_EQ(TakeMatches(), std::vector<int>{0});
    // Not a header item, an extruder switch or "High Flow".
    EXPECT_TRUE(Facade().setItemIntValue("Top Layers", 9));
    EXPECT_TRUE(TakeMatches().empty());
    // Drops the commands of the calls so far, so the lists below hold those of a single call.
    TakeCommands();

    EXPECT_TRUE(Facade().setItemIntValue("Model Name", 1));
    // The order counts: the parameter tree is refreshed before the machine is set.
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"paramtree update", "setmachine"}));
    EXPECT_EQ(TakeMatches(), std::vector<int>{0});

    EXPECT_TRUE(Facade().setGeneralItemIntValue("Model Name", 0));
    // The general setter sends "modeltree update" ahead of the same two commands.
    EXPECT_EQ(TakeCommands(),
              (std::vector<std::string>{"modeltree update", "paramtree update", "setmachine"}));
    EXPECT_EQ(TakeMatches(), std::vector<int>{0});  // no print set for 0.3 mm still
    EXPECT_TRUE(Facade().setGeneralItemIntValue("Slice Quality", 0));
    // Back at quality 0 the print set is found again, so the failures above came from the quality
    // and not from the model or "High Flow".
    EXPECT_EQ(TakeMatches(), std::vector<int>{1});
    // A successful match also stores its choice in the configuration.
    EXPECT_EQ(General().GetIntValue("Matched Print Set", -1), 1);
    EXPECT_TRUE(Facade().setGeneralItemIntValue("Top Layers", 3));
    EXPECT_TRUE(TakeMatches().empty());
}

// An item of an entity follows the general configuration while its Link flag is set. Editing it
// clears the flag on that item alone and leaves the general value as it was. Even header items and
// extruder switches start no match here.
TEST_F(ParamEditTest, AnEntitysConfigurationIsUnlinkedAndNeverMatched)
{
    Facade().setCurConfig(3, -1);
    CParamTree& entity = m_pDocument->entities[3];
    // Asserted first, so that the cleared flag below is known to come from the setter.
    ASSERT_TRUE(entity.FindItem("Slice Quality")->Link);
    EXPECT_TRUE(Facade().setItemIntValue("Slice Quality", 1));
    EXPECT_FALSE(entity.FindItem("Slice Quality")->Link);
    EXPECT_EQ(entity.GetIntValue("Slice Quality", -1), 1);
    EXPECT_EQ(General().GetIntValue("Slice Quality", -1), 0);
    EXPECT_TRUE(Facade().setItemIntValue("Extruder 1", 0));
    EXPECT_TRUE(TakeMatches().empty());

    EXPECT_TRUE(Facade().setItemDoubleValue("Level Angle", 5.5));
    EXPECT_FALSE(entity.FindItem("Level Angle")->Link);
    EXPECT_EQ(entity.GetDoubleValue("Level Angle", -1), 5.5);
    EXPECT_TRUE(Facade().setItemStrValue("Custom Thick", QString::fromUtf8("[0, 5, 0.1] \u00b5")));
    EXPECT_FALSE(entity.FindItem("Custom Thick")->Link);
    // The text is stored as UTF-8: U+00B5 becomes the two bytes C2 B5.
    EXPECT_EQ(entity.GetStrValue("Custom Thick", ""), "[0, 5, 0.1] \xc2\xb5");
    // An item nobody edited keeps its link.
    EXPECT_TRUE(entity.FindItem("Top Layers")->Link);
    // One update for each of the four successful setters: "Slice Quality", "Extruder 1", "Level
    // Angle" and "Custom Thick".
    EXPECT_EQ(TakeCommands(), std::vector<std::string>(4, "paramtree update"));

    // On the general configuration the flags stay.
    Facade().setCurConfig(-1, -1);
    EXPECT_TRUE(Facade().setItemDoubleValue("Level Angle", 6.0));
    EXPECT_TRUE(General().FindItem("Level Angle")->Link);
}

// All setters return false on failure, but only setItemIntValue() also prompts the user. Both an
// unknown name and an item of another type count as failures.
TEST_F(ParamEditTest, AFailedChangeIsToldOnlyByTheIntegerSetter)
{
    EXPECT_FALSE(Facade().setItemIntValue("No Such Item", 1));
    EXPECT_EQ(PromptsAt(kPromptWarning), std::vector<QString>{"Parameter modification failed"});
    EXPECT_EQ(m_asserts.Count("item"), 1);
    EXPECT_FALSE(Facade().setItemIntValue("Level Angle", 1));  // a float
    // The second warning comes from the wrong type. The failures after it add none, so the count
    // is still 2 further down.
    EXPECT_EQ(PromptsAt(kPromptWarning).size(), 2u);
    EXPECT_FALSE(Facade().setGeneralItemIntValue("No Such Item", 1));
    EXPECT_FALSE(Facade().setItemDoubleValue("No Such Item", 1.0));
    EXPECT_FALSE(Facade().setItemStrValue("No Such Item", "x"));
    EXPECT_FALSE(Facade().setItemStrValue("Top Layers", "x"));
    EXPECT_EQ(PromptsAt(kPromptWarning).size(), 2u);
    // One report for each of the four calls with an unknown name. The two calls with a wrong type
    // fail without a report.
    EXPECT_EQ(m_asserts.Count("item"), 4);
    m_asserts.Clear();
}

// Copying appends the entry and selects it. Every list of the set grows by one, and for "Mat Name"
// the copied ID is then replaced by a generated one, so two materials never share an ID.
TEST_F(ParamEditTest, ACopiedMaterialGetsAnIDOfItsOwnAndIsShown)
{
    ASSERT_TRUE(Facade().copyItemSet("ABS", "ABS copy", "Mat Name"));
    CParamTree& general = General();
    const ParamItem* pNames = general.FindItem("Mat Name");
    EXPECT_EQ(pNames->strValues, (std::vector<std::string>{"PLA", "ABS", "ABS copy"}));
    EXPECT_EQ(general.GetIntValue("Mat Name", -1), 2);
    const std::vector<int32_t>& ids = general.FindItem("Mat ID")->nValues;
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], kSmallPlaID);
    EXPECT_EQ(ids[1], kSmallAbsID);
    // Unsigned, so the shifts bring in zeros. From the top byte down, a generated ID has 1 to 8,
    // then 255, then at least 64: 0x03FF5A10 would fit, with 3, 255 and 90.
    const uint32_t nID = static_cast<uint32_t>(ids[2]);
    EXPECT_EQ((nID >> 16) & 0xff, 255u);
    EXPECT_GE(nID >> 24, 1u);
    EXPECT_LE(nID >> 24, 8u);
    EXPECT_GE((nID >> 8) & 0xff, 64u);
    // The copy keeps the copied values and the choices know it.
    EXPECT_EQ(general.GetIntValue("Mat Temp", -1), 230);
    // The extruders choose from the same names, so their lists must grow along with the set. The
    // choice already made stays at index 0.
    EXPECT_EQ(general.FindItem("E1 Mat")->strValues, pNames->strValues);
    EXPECT_EQ(general.GetIntValue("E1 Mat", -1), 0);

    // A copy that is not made changes no ID.
    EXPECT_FALSE(Facade().copyItemSet("Wood", "Wood copy", "Mat Name"));
    // A generated ID written after a failed copy would land on an existing material, so the IDs
    // must be untouched.
    EXPECT_EQ(general.FindItem("Mat ID")->nValues, ids);
    // Another set has no IDs to give.
    ASSERT_TRUE(Facade().copyItemSet("Zeno C", "Zeno C2", "Model Name"));
    // The copied model keeps the ID of its source, which therefore appears twice.
    EXPECT_EQ(general.FindItem("Model ID")->nValues,
              (std::vector<int32_t>{kSmallModelB, kSmallModelC, kSmallModelC}));
    EXPECT_EQ(general.GetIntValue("Model Name", -1), 2);
}

// A fixed seed makes the draws repeatable, which lets the test put a known ID in the way and see
// the next one drawn.
TEST_F(ParamEditTest, SetIDsRepeatWithASeedAndAvoidTakenIDs)
{
    Facade().SeedSetIdGenerator(42);
    const int32_t nFirst = Facade().MakeSetID("PLA copy");
    const int32_t nSecond = Facade().MakeSetID("PLA copy");
    Facade().SeedSetIdGenerator(42);
    // The same ID is returned again although it was handed out before: drawing does not reserve an
    // ID. It counts as taken once a library or the configuration holds it.
    EXPECT_EQ(Facade().MakeSetID("PLA copy"), nFirst);
    EXPECT_EQ(Facade().MakeSetID("PLA copy"), nSecond);
    // The name takes part.
    Facade().SeedSetIdGenerator(42);
    EXPECT_NE(Facade().MakeSetID("PETG copy"), nFirst);

    // A library material holding the first ID makes the draw go on.
    AddEntry(Facade().m_MatHighFlow, SmallMaterial(nFirst));
    Facade().SeedSetIdGenerator(42);
    // The first draw is now taken, so the generator moves on to what was the second. The entry
    // sits in the high-flow library, which shows that the search is not limited to the
    // single-nozzle one.
    EXPECT_EQ(Facade().MakeSetID("PLA copy"), nSecond);
    // So does a "Mat ID" of the configuration.
    General().FindItem("Mat ID")->nValues.push_back(nSecond);
    Facade().SeedSetIdGenerator(42);
    // Both earlier draws are blocked now, one by a library and one by the configuration, so a
    // further one is needed.
    const int32_t nThird = Facade().MakeSetID("PLA copy");
    EXPECT_NE(nThird, nFirst);
    EXPECT_NE(nThird, nSecond);
    EXPECT_EQ((static_cast<uint32_t>(nThird) >> 16) & 0xff, 255u);
}

// Removing an entry shortens the lists of the set together, the extruders' choices included. The
// last entry is refused, so a set never becomes empty and its selected index always has something
// to point to.
TEST_F(ParamEditTest, ASetKeepsItsLastEntry)
{
    EXPECT_TRUE(Facade().removeItemSet("ABS", "Mat Name"));
    CParamTree& general = General();
    EXPECT_EQ(general.FindItem("Mat Name")->strValues, std::vector<std::string>{"PLA"});
    EXPECT_EQ(general.FindItem("Mat ID")->nValues, std::vector<int32_t>{kSmallPlaID});
    EXPECT_EQ(general.FindItem("E2 Mat")->strValues, std::vector<std::string>{"PLA"});
    // "PLA" has moved into no new place, so index 0 is valid in the shortened list.
    EXPECT_EQ(general.GetIntValue("Mat Name", -1), 0);
    EXPECT_FALSE(Facade().removeItemSet("PLA", "Mat Name"));
    EXPECT_EQ(general.FindItem("Mat Name")->strValues, std::vector<std::string>{"PLA"});
    EXPECT_FALSE(Facade().removeItemSet("Wood", "Mat Name"));
    EXPECT_FALSE(Facade().removeItemSet("PLA", "No Such Set"));
    // Only the unknown set is reported. A missing entry and the refused last one just return
    // false.
    EXPECT_EQ(m_asserts.Count("item"), 1);
    m_asserts.Clear();

    // Only on the general configuration.
    // Elsewhere it is reported and done all the same.
    Facade().setCurConfig(3, -1);
    // The removal works on the entity's own tree, which the copy below builds on: "Zeno B" is gone
    // there before "Zeno C2" is added.
    EXPECT_TRUE(Facade().removeItemSet("Zeno B", "Model Name"));
    // The report is identified by the text of the failed condition, message included, so rewording
    // the assertion breaks this check.
    EXPECT_EQ(m_asserts.Count("m_CfgManager.IsCurGeneralConfig() && \"Please remove parameter set "
                              "@ general parameter\""),
              1);
    m_asserts.Clear();
    EXPECT_TRUE(Facade().copyItemSet("Zeno C", "Zeno C2", "Model Name"));
    EXPECT_EQ(m_pDocument->entities[3].FindItem("Model Name")->strValues,
              (std::vector<std::string>{"Zeno C", "Zeno C2"}));
    EXPECT_EQ(m_asserts.Count("m_CfgManager.IsCurGeneralConfig() && \"Please copy parameter set @ "
                              "general parameter\""),
              1);
    m_asserts.Clear();
}

// The file differs from the configuration in two ways: "Top Layers" is 8 instead of 4, and "PETG"
// is added as a copy of "ABS". Merging takes only the new entry, replacing takes the value.
TEST_F(ParamEditTest, ReplacingAndMergingReadAFile)
{
    CParamTree source = SmallConfig();
    source.SetIntValue("Top Layers", 8);
    ParamItem* pNames = source.FindItem("Mat Name");
    ASSERT_TRUE(pNames->CopySetEntryByName("ABS", "PETG"));
    const std::string strFile = m_dir.File("source.conf");
    ASSERT_TRUE(WriteConf(strFile, source));
    // Operations accept a file URL as well as a plain path. The merge gets the URL and the
    // replacement the path, and each prompt repeats what was passed in.
    const QString strUrl = QUrl::fromLocalFile(QString::fromStdString(strFile)).toString();

    // Merge: the entries the configuration lacks, counted.
    EXPECT_EQ(Facade().importOrExportOperation(2, strUrl), 1);
    EXPECT_EQ(General().FindItem("Mat Name")->strValues,
              (std::vector<std::string>{"PLA", "ABS", "PETG"}));
    // The new entry brings its values along: "PETG" has the 230 it copied from "ABS". "Top Layers"
    // stays at 4, as merging leaves existing values alone.
    EXPECT_EQ(General().FindItem("Mat Temp")->nValues, (std::vector<int32_t>{200, 230, 230}));
    EXPECT_EQ(General().GetIntValue("Top Layers", -1), 4);
    EXPECT_EQ(TakePrompts(), std::vector<std::string>{"Merge config file:" + strUrl.toStdString() +
                                                      ", add 1 items"});
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"paramtree update"});

    // Replace: the values of like-named items.
    EXPECT_EQ(Facade().importOrExportOperation(1, QString::fromStdString(strFile)), 1);
    EXPECT_EQ(General().GetIntValue("Top Layers", -1), 8);
    EXPECT_EQ(TakePrompts(), std::vector<std::string>{"Replace config with file:" + strFile});
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"paramtree update"});

    // A truncated file changes nothing.
    const std::string strText = ReadWholeFile(strFile);
    const std::string strCut = m_dir.File("cut.conf");
    ASSERT_TRUE(WriteWholeFile(strCut, strText.substr(0, strText.size() / 2)));
    // The whole configuration as text, so that even a partly applied import would show.
    const std::string strBefore = ConfText(General());
    for (int nOption : {1, 2})
    {
        EXPECT_EQ(Facade().importOrExportOperation(nOption, QString::fromStdString(strCut)), 0);
        EXPECT_EQ(ConfText(General()), strBefore);
    }
    EXPECT_EQ(TakePrompts(),
              (std::vector<std::string>{"Can't load or replace config file:" + strCut,
                                        "Can't load or merge config file:" + strCut}));
    // The update is sent after a failed import as well, once per attempt.
    EXPECT_EQ(TakeCommands(), std::vector<std::string>(2, "paramtree update"));
    // A folder is no file either.
    EXPECT_EQ(Facade().importOrExportOperation(1, QString::fromStdString(m_dir.Path())), 0);
}

// Options 4 to 7 each write one section and 8 writes all of them. The section number is 16 to the
// power of the option minus 4, so option 6 writes 16 * 16 = 256.
TEST_F(ParamEditTest, ExportsWriteTheChosenSections)
{
    const struct
    {
        int nOption;
        std::vector<int> sections;
    } cases[] = {
        {4, {1}}, {5, {16}}, {6, {256}}, {7, {4096}}, {8, {1, 16, 256, 4096}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nOption);
        const std::string strFile = m_dir.File("export" + std::to_string(c.nOption) + ".conf");
        EXPECT_EQ(Facade().importOrExportOperation(c.nOption, QString::fromStdString(strFile)), 1);
        EXPECT_EQ(SectionsOf(strFile), c.sections);
    }
    // A successful export says nothing and sends no command, unlike an import.
    EXPECT_TRUE(m_prompts.prompts.empty());
    EXPECT_TRUE(m_prompts.commands.empty());

    // A section the configuration lacks, and a file that cannot be written.
    CParamTree tree = SmallConfig();
    tree.m_Root.erase(4096);
    UseGeneral(tree);
    const std::string strFile = m_dir.File("none.conf");
    EXPECT_EQ(Facade().importOrExportOperation(7, QString::fromStdString(strFile)), 0);
    // The missing section is noticed before the file is opened, so no empty file is left behind.
    EXPECT_FALSE(fs::exists(strFile));
    const std::string strNoFolder = m_dir.File("no/folder.conf");
    EXPECT_EQ(Facade().importOrExportOperation(8, QString::fromStdString(strNoFolder)), 0);
    // Option 7 gives two messages, the missing section and the failed export. Option 8 gives one,
    // for the folder "no" that does not exist, and does not complain about the erased section.
    EXPECT_EQ(TakePrompts(),
              (std::vector<std::string>{"Can't get config section: 4096",
                                        "Can't export config to file: " + strFile,
                                        "Can't export config to file: " + strNoFolder}));

    // Values beside the known options, with 3 in the gap between importing and exporting. Each is
    // refused with a coded warning and nothing is written.
    for (int nOption : {0, 3, 9, -1})
    {
        EXPECT_EQ(Facade().importOrExportOperation(nOption, QString::fromStdString(strFile)), 0);
        EXPECT_EQ(PromptsAt(kPromptWarning).back(), "[ -7004 ] -7004");
    }
    EXPECT_EQ(PromptsAt(kPromptWarning).size(), 4u);
}

// Runs the dialog's operations in one sequence on one configuration, so each step starts from what
// the one before left. The Take calls after each step keep the expected lists to that step.
TEST_F(ParamEditTest, TheDialogsOperations)
{
    // 11: cancel restores the last selection's state.
    General().SetIntValue("Top Layers", 9);
    EXPECT_EQ(Facade().configOperate(11), 0);
    // The unsaved 9 is dropped and the 4 from the last selection is back, followed by a new match.
    EXPECT_EQ(General().GetIntValue("Top Layers", -1), 4);
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"setmachine", "paramtree update"}));
    EXPECT_EQ(TakeMatches(), std::vector<int>{1});

    // 13: apply saves, and the match of the same library changes nothing, so
    // nothing counts as modified.
    General().SetIntValue("Top Layers", 6);
    EXPECT_EQ(Facade().configOperate(13), 0);
    EXPECT_EQ(TakeMatches(), std::vector<int>{1});
    EXPECT_EQ(SectionsOf(m_dir.File("Data/default.conf")), (std::vector<int>{1, 16, 256, 4096}));
    for (const QVariant& entry : Facade().getParamList(0, "", 9, false))
        EXPECT_EQ(entry.toMap().value("bModified").toInt(), 0)
            << entry.toMap().value("key").toString().toStdString();
    // The saved state becomes the base that later edits are compared with. That is why no item
    // above counts as modified.
    EXPECT_EQ(Store().GetBaseConfig().GetIntValue("Top Layers", -1), 6);
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"paramtree update"});

    // 10 on an entity: nothing written, the general configuration edited again.
    Facade().setCurConfig(3, -1);
    EXPECT_EQ(Facade().configOperate(10), 0);
    // Accepting on an entity leads back to the general configuration, and that is what gets
    // matched.
    EXPECT_TRUE(Store().IsCurGeneralConfig());
    EXPECT_EQ(TakeMatches(), std::vector<int>{1});
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"paramtree update"});

    // Any other type only matches.
    EXPECT_EQ(Facade().configOperate(0), 0);
    EXPECT_EQ(TakeMatches(), std::vector<int>{1});
    Facade().setCurConfig(3, 0);
    EXPECT_EQ(Facade().configOperate(0), 0);
    // With an entity selected the same operation runs no match, though it still sends its update.
    EXPECT_TRUE(TakeMatches().empty());
    Facade().setCurConfig(-1, -1);
    // Every match so far succeeded and said so.
    EXPECT_EQ(TakePrompts().size(), 4u);
    // One update from each of the two calls with type 0.
    EXPECT_EQ(TakeCommands(), std::vector<std::string>(2, "paramtree update"));

    // 12: the reset to the default, which is then matched (and fails: the
    // library lacks the default's materials).
    EXPECT_EQ(Facade().configOperate(12), 0);
    // The expected result is built from the stored default: its material lists are brought up to
    // date, and "Matched Print Set" is 0 because the match fails.
    CParamTree expected = Store().m_DefaultConfig;
    ConfigManager::UpdateMatLists(expected);
    expected.SetIntValue("Matched Print Set", 0);
    EXPECT_EQ(ConfText(General()), ConfText(expected));
    EXPECT_EQ(PromptsAt(kPromptError), std::vector<QString>{"Reset parameters to default"});
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"setmachine", "paramtree update"}));
    // Just the number of matches is checked: the reset runs one, not one for each value it
    // changes.
    EXPECT_EQ(TakeMatches().size(), 1u);
}

// Each saving operation returns a negative number and tells the user when the file can't be
// written. The reset uses a coded warning, the other two a plain message.
TEST_F(ParamEditTest, SavesThatFailAreTold)
{
    // "Data" below a regular file can hold no file.
    ASSERT_TRUE(WriteWholeFile(m_dir.File("plain"), "x"));
    PointDataAt(m_dir.File("plain/Data"));
    EXPECT_LT(Facade().configOperate(12), 0);
    EXPECT_EQ(PromptsAt(kPromptWarning), std::vector<QString>{"[ -7002 ] -7002"});
    TakePrompts();
    EXPECT_LT(Facade().configOperate(13), 0);
    // On the general configuration 10 does save, unlike on an entity, where it writes nothing. So
    // here it can fail.
    EXPECT_LT(Facade().configOperate(10), 0);
    EXPECT_EQ(TakePrompts(), std::vector<std::string>(2, "  Error: can't save config to file"));
}

// Takes a configuration through the store: saved, copied, exported, imported, selected and
// deleted. Every step needs the key or file made by an earlier one.
TEST_F(ParamEditTest, ConfigurationsOfTheStore)
{
    EXPECT_EQ(Facade().getCurGenConfigKey(), "default");
    Facade().saveGeneralConfig();
    EXPECT_TRUE(fs::exists(m_dir.File("Data/default.conf")));
    EXPECT_EQ(Facade().copyConfig("default", "Fast", "Quick prints"), 0);
    // A key in use is refused and not overwritten.
    EXPECT_EQ(Facade().copyConfig("default", "Fast", "Again"), kConfigKeyTaken);
    EXPECT_TRUE(fs::exists(m_dir.File("Data/Fast.conf")));

    const std::string strExport = m_dir.File("fast export.conf");
    const QString strUrl = QUrl::fromLocalFile(QString::fromStdString(strExport)).toString();
    EXPECT_EQ(Facade().exportConfig("Fast", strUrl), 0);
    // Reads back the file exported just before through the same URL, so the space in the file name
    // has to survive both ways.
    EXPECT_EQ(Facade().importConfig(strUrl, "Imported", "From a file"), 0);
    EXPECT_EQ(Store().GetCfgDesc("Imported"), "From a file");

    Facade().setGeneralConfig("Imported");
    EXPECT_EQ(Facade().getCurGenConfigKey(), "Imported");
    // Selecting a configuration sets the machine and runs a match, but sends no "paramtree
    // update".
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"setmachine"});
    EXPECT_EQ(TakeMatches(), std::vector<int>{1});
    EXPECT_EQ(Facade().deleteConfig("Imported"), 0);
    // The deleted configuration was the current one, so the store falls back to "default". That
    // one can't be deleted, so there is always one to fall back to.
    EXPECT_EQ(Facade().getCurGenConfigKey(), "default");
    EXPECT_EQ(Facade().deleteConfig("default"), kConfigRefused);

    const std::string strSaved = m_dir.File("saved.conf");
    EXPECT_EQ(Facade().saveCurConfig(QString::fromStdString(strSaved)), 0);
    // saveCurConfig() writes to any path it is given, with all four sections, and is not tied to
    // the "Data" folder.
    EXPECT_EQ(SectionsOf(strSaved), (std::vector<int>{1, 16, 256, 4096}));
}
