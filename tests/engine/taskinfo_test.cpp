/*
 * Checks how a parameter tree turns into the records of a print task: the TaskInfo header, the
 * PrintParams block, the flag word and the printer record. Most tests edit the shipped tree, fill
 * the header and compare fields, and the parameter block is then filled from that header together
 * with the same tree. Refusals are checked by result code, by what remains in the header, and by
 * captured output or recorded assertions.
 */
#include "engine/taskinfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sliceparams.h"
#include "tests/engine/region_fixtures.h"
#include "tests/engine/task_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
// gtest builds a new fixture for each test, so edits to m_Tree and the recorded reports do not
// carry over from one test to another.
class TaskHeaderTest : public testing::Test
{
protected:
    // FillTaskInfo on a fresh header, its output captured.
    int Fill(TaskInfo& info)
    {
        StdoutCapture capture;
        const int nResult = FillTaskInfo(info, "task", "user", m_Tree);
        // Has to be read while the capture is still in scope. Only the output of the latest Fill
        // is kept.
        m_strOutput = capture.Text();
        return nResult;
    }

    CParamTree m_Tree = ShippedConfig();
    AssertRecorder m_Reports;
    std::string m_strOutput;
};

TEST_F(TaskHeaderTest, NozzleTextsGiveTheirDiameterOrRefuseTheHeader)
{
    struct Case
    {
        const char* szText;
        int nResult;
        float fDiameter;
    };
    // A number is accepted with or without its unit. "abc" holds no number, and "20mm" does hold
    // one but is refused as a diameter.
    const Case cases[] = {
        {"0.4mm", kTaskHeaderOk, 0.4f},
        {"0.5", kTaskHeaderOk, 0.5f},
        {"abc", kTaskHeaderRefused, 0.0f},
        {"20mm", kTaskHeaderRefused, 0.0f},
    };
    for (const Case& c : cases)
    {
        SetListText(m_Tree, "E1 Dia", c.szText);
        TaskInfo info;
        EXPECT_EQ(Fill(info), c.nResult) << c.szText;
        if (c.nResult == kTaskHeaderOk)
        {
            EXPECT_FLOAT_EQ(info.fNozzleDiameter, c.fDiameter) << c.szText;
            EXPECT_EQ(info.Mats.size(), MAX_EXTRUDERS) << c.szText;
        }
        else
        {
            // Nothing of a header the printer would refuse is stored.
            EXPECT_TRUE(info.Mats.empty()) << c.szText;
            // The output must quote the refused text, so that a user can tell which setting is
            // wrong.
            EXPECT_NE(m_strOutput.find(c.szText), std::string::npos) << m_strOutput;
        }
    }
}

TEST_F(TaskHeaderTest, AModelIDStandsForItsAliases)
{
    ASSERT_TRUE(m_Tree.SetIntValue("Model ID", 10004));
    TaskInfo single;
    ASSERT_EQ(Fill(single), kTaskHeaderOk);
    // An ID without aliases is listed as itself; 10110 below is replaced by its ten aliases.
    EXPECT_EQ(single.PrinterModels, std::vector<int32_t>{10004});

    ASSERT_TRUE(m_Tree.SetIntValue("Model ID", 10110));
    TaskInfo shared;
    ASSERT_EQ(Fill(shared), kTaskHeaderOk);
    const std::vector<int>& aliases = s_PrinterModelAliases.at(10110);
    EXPECT_EQ(shared.PrinterModels, std::vector<int32_t>(aliases.begin(), aliases.end()));
    EXPECT_EQ(shared.PrinterModels.size(), 10u);
    // Has to come before the next fill, which reports an assertion on purpose.
    EXPECT_EQ(m_Reports.Total(), 0);

    ASSERT_TRUE(m_Tree.SetIntValue("Model ID", -1));
    TaskInfo none;
    Fill(none);
    // Matches the text of the asserted condition, so renaming the variable in the engine breaks
    // this check. The result of Fill is deliberately left open.
    EXPECT_EQ(m_Reports.Count("printerModelID > 0"), 1);
}

TEST_F(TaskHeaderTest, TheOnlyExtruderGivesEveryMaterialRecordAndOffset)
{
    // With extruder 1 off and 2 on, all three records must come from the E2 items. PLA stays
    // selected for E1, so a record taken from the wrong extruder shows up in its name, ID and
    // temperature.
    ASSERT_TRUE(m_Tree.SetIntValue("Extruder 1", 0));
    ASSERT_TRUE(m_Tree.SetIntValue("Extruder 2", 1));
    SetListText(m_Tree, "E1 Mat", "PLA");
    SetListText(m_Tree, "E2 Mat", "ABS");
    ASSERT_TRUE(m_Tree.SetDoubleValue("E2 Offset X", 1.5));
    ASSERT_TRUE(m_Tree.SetDoubleValue("E2 Offset Y", -2.25));
    ASSERT_TRUE(m_Tree.SetDoubleValue("E2 Offset Z", 0.125));
    TaskInfo info;
    ASSERT_EQ(Fill(info), kTaskHeaderOk);
    ASSERT_EQ(info.Mats.size(), 3u);
    ASSERT_EQ(info.NozzleOffset.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(info.Mats[i].szName, "ABS") << i;
        EXPECT_EQ(info.Mats[i].nMaterialID, 66280) << i;
        EXPECT_EQ(info.Mats[i].nMaterialTemp, 240) << i;
        EXPECT_EQ(info.Mats[i].nValue36, 16777215) << i;
        EXPECT_FLOAT_EQ(info.NozzleOffset[i].fX, 1.5f) << i;
        EXPECT_FLOAT_EQ(info.NozzleOffset[i].fY, -2.25f) << i;
        EXPECT_FLOAT_EQ(info.NozzleOffset[i].fZ, 0.125f) << i;
        EXPECT_FLOAT_EQ(info.MatUsage[i], 0.0f) << i;
    }
}

TEST_F(TaskHeaderTest, AMaterialNameMissingFromTheListRefusesTheHeader)
{
    SetListText(m_Tree, "E2 Mat", "Unobtainium");
    TaskInfo info;
    EXPECT_EQ(Fill(info), kTaskHeaderRefused);
    // The records before the missing one stay.
    EXPECT_EQ(info.Mats.size(), 1u);
}

TEST_F(TaskHeaderTest, MaterialsAreSelectedByNameOrByID)
{
    // The two selections check each other: choosing by name is read back as an ID, and choosing by
    // ID as a name.
    EXPECT_TRUE(SelectMaterialByName(m_Tree, "ABS"));
    EXPECT_EQ(m_Tree.GetIntValue("Mat ID", 0), 66280);
    EXPECT_TRUE(SelectMaterialByID(m_Tree, 66024));
    EXPECT_EQ(m_Tree.GetStrValue("Mat Name", ""), "PLA");
    EXPECT_FALSE(SelectMaterialByName(m_Tree, "Unobtainium"));
    EXPECT_FALSE(SelectMaterialByID(m_Tree, 12345));
    // The selection stays where it was.
    EXPECT_EQ(m_Tree.GetStrValue("Mat Name", ""), "PLA");

    CParamTree empty;
    EXPECT_FALSE(SelectMaterialByName(empty, "PLA"));
    EXPECT_FALSE(SelectMaterialByID(empty, 66024));
}

TEST_F(TaskHeaderTest, ARecordOfAnUnknownMaterialIDRefusesTheParameterBlock)
{
    TaskInfo info;
    ASSERT_EQ(Fill(info), kTaskHeaderOk);
    for (size_t nRecord : {size_t{0}, size_t{1}})
    {
        // A fresh copy per pass keeps a single record wrong. Record 0 is looked up as the model
        // material and record 1 as the support material, so each of the two messages is expected
        // once.
        TaskInfo changed = info;
        changed.Mats[nRecord].nMaterialID = 12345;
        PrintParams params;
        EXPECT_EQ(FillPrintParams(params, changed, m_Tree), kTaskHeaderRefused) << nRecord;
    }
    EXPECT_EQ(m_Reports.Count("0 && \"Can't find the material by materi ID\""), 1);
    EXPECT_EQ(m_Reports.Count("0 && \"Can't find the support material by materi ID\""), 1);
}

TEST_F(TaskHeaderTest, TheFlagWordFollowsItsSwitches)
{
    struct Case
    {
        const char* szItem;
        int nValue;
        int nBits;
    };
    const int nAlways = kTaskFlagEngineAlways;
    // Support and raft set their bit when switched off, the others when switched on. "Extruder 2"
    // sets two bits at once, and "Special Mode" stores its value, here 2, shifted into place.
    const Case cases[] = {
        {"Support Enable", 0, kTaskFlagNoSupport},
        {"Support Profile", 1, kTaskFlagSupportProfile},
        {"Extruder 2", 1, kTaskFlagMultiExtruder | kTaskFlagMultiNozzle},
        {"Special Mode", 2, 2 << kTaskFlagSpecialModeShift},
        {"Raft Enable", 0, kTaskFlagNoRaft},
        {"Auto Close", 1, kTaskFlagAutoClose},
        {"Preheat", 1, kTaskFlagPreheat},
    };
    // The cases add their bits to this word, so the shipped configuration must start with none of
    // them set.
    ASSERT_EQ(GetTaskFlags(m_Tree), nAlways);
    for (const Case& c : cases)
    {
        // Starts again from the shipped tree, so that switches of earlier cases do not add their
        // bits.
        CParamTree tree = ShippedConfig();
        ASSERT_TRUE(tree.SetIntValue(c.szItem, c.nValue)) << c.szItem;
        EXPECT_EQ(GetTaskFlags(tree), nAlways | c.nBits) << c.szItem;
    }
}

TEST_F(TaskHeaderTest, TheParameterBlockTakesBothMaterialsAndTheRaft)
{
    ASSERT_TRUE(m_Tree.SetIntValue("Extruder 2", 1));
    SetListText(m_Tree, "E2 Mat", "ABS");
    TaskInfo info;
    ASSERT_EQ(Fill(info), kTaskHeaderOk);
    PrintParams params;
    ASSERT_EQ(FillPrintParams(params, info, m_Tree), kTaskHeaderOk);
    EXPECT_FLOAT_EQ(params.fE1Temp, 210.0f);
    // The ABS record gives 240, and the support tuning is added on top. E1 prints PLA and stays at
    // its 210.
    EXPECT_FLOAT_EQ(params.fE2Temp,
                    static_cast<float>(240 + m_Tree.GetIntValue("Support Temp Tune", 0)));
    EXPECT_FLOAT_EQ(params.fFilamentFactor, 10.0f);
    // "Raft Thick" 0.25 is a thick raft.
    EXPECT_EQ(params.nRaftLineCount[0], 8);
    EXPECT_EQ(params.nRaftLineCount[3], 2);
    EXPECT_FLOAT_EQ(params.fRaftSpeed[0], 15.0f);
    // The second raft speed lies halfway between the first and the last: (15 + 37.5) / 2 = 26.25.
    EXPECT_FLOAT_EQ(params.fRaftSpeed[1], (15.0f + 37.5f) * 0.5f);
    EXPECT_FLOAT_EQ(params.fRaftSpeed[3], 37.5f);
}

TEST_F(TaskHeaderTest, AFilamentOfNoDiameterTakesTheNominalOne)
{
    ASSERT_TRUE(m_Tree.SetDoubleValue("Mat Dia", 0.0));
    TaskInfo info;
    ASSERT_EQ(Fill(info), kTaskHeaderOk);
    PrintParams params;
    ASSERT_EQ(FillPrintParams(params, info, m_Tree), kTaskHeaderOk);
    // The same factor as the shipped filament gives in the test above, so a zero diameter changes
    // nothing but the report.
    EXPECT_FLOAT_EQ(params.fFilamentFactor, 10.0f);
    EXPECT_GT(m_Reports.Total(), 0);
}

TEST_F(TaskHeaderTest, ThePrinterRecordSpansTheBuildArea)
{
    ASSERT_TRUE(m_Tree.SetDoubleValue("Origin X", -75));
    ASSERT_TRUE(m_Tree.SetDoubleValue("Build Size X", 150));
    ASSERT_TRUE(m_Tree.SetIntValue("Model ID", 10004));
    HVPrint config;
    ASSERT_EQ(FillPrintConfig(config, m_Tree), 0);
    EXPECT_DOUBLE_EQ(config.dXMin, -75.0);
    // The upper edge is the origin plus the size: -75 + 150 = 75.
    EXPECT_DOUBLE_EQ(config.dXMax, 75.0);
    EXPECT_EQ(config.nPrinterType, 10004);
    EXPECT_STREQ(config.szSerialNumber, kDefaultNozzleID);
    EXPECT_DOUBLE_EQ(config.dNozzleHeight, 200.0);
    // The diameter passes through a float before it is widened, so a comparison with the double
    // 0.4 would fail.
    EXPECT_DOUBLE_EQ(config.dNozzleDiameter, static_cast<double>(0.4f));
    EXPECT_EQ(config.nNozzleCount, 1);
    EXPECT_EQ(config.nMaterialID[0], 66024);
}

// The limit counts bytes, not characters: "ab" followed by "é" needs 4. A character that does not
// fit whole is dropped, even when nothing is left.
TEST(CutUtf8, NeverCutsInsideACharacter)
{
    // "é" is two bytes: a cut after its first byte drops it whole.
    EXPECT_EQ(CutUtf8("ab\xC3\xA9", 3), "ab");
    EXPECT_EQ(CutUtf8("ab\xC3\xA9", 4), "ab\xC3\xA9");
    EXPECT_EQ(CutUtf8("abcdef", 4), "abcd");
    // A four-byte character cut after any of its first three bytes.
    for (size_t n = 1; n <= 3; ++n)
        EXPECT_EQ(CutUtf8("\xF0\x9F\x98\x80", n), "") << n;
}

TEST(TaskNames, LongNamesAreCutToTheirField)
{
    CParamTree tree = ShippedConfig();
    // "bbb" is a literal of its own because b is a hex digit, which the escape before it would
    // swallow. The "é" takes bytes 62 and 63; it must go as a whole, leaving the 61 letters before
    // it.
    const std::string strLong = std::string(61, 'a') + "\xC3\xA9" + "bbb";
    TaskInfo info;
    ASSERT_EQ(FillTaskInfo(info, strLong, strLong, tree), kTaskHeaderOk);
    EXPECT_EQ(std::string(info.szTaskName), std::string(61, 'a'));
    EXPECT_EQ(std::string(info.szUserName), std::string(61, 'a'));
}
}  // namespace
