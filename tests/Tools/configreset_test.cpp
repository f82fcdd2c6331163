// Resetting the edited configuration: the general one to the program's
// default, saved; an entity's or a sub-configuration to empty, for the
// document to refill.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/Tools/settings_fixture.h"

namespace fs = std::filesystem;

namespace
{
class ConfigResetTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        UseFreshDataFolder();
        SettingsSeams::Instance().pDocument = &m_document;
    }

    ConfigManager m_store;
    FakeDocument m_document{m_store};
};
}  // namespace

TEST_F(ConfigResetTest, ResettingTheDefaultWritesTheFileThatLaterStartsLoad)
{
    m_store.InitConfig();
    ASSERT_TRUE(m_store.GetGeneralConfig().SetIntValue("Top Layers", 9));
    EXPECT_EQ(m_store.ResetConfig(), kConfigOk);
    EXPECT_EQ(FileNames(m_dir.File("Data")), std::vector<std::string>{"default.conf"});
    EXPECT_EQ(m_store.GetGeneralConfig().GetIntValue("Top Layers", 0), 4);

    // The saved default is marked as matched, unlike the shipped one, which
    // tells which of the two a fresh store took.
    ConfigManager fresh;
    fresh.InitConfig();
    EXPECT_EQ(fresh.m_DefaultConfig.GetIntValue("Matched Print Set", -1), 0);
    EXPECT_EQ(fresh.GetGeneralConfig().GetIntValue("Matched Print Set", -1), 1);
    EXPECT_EQ(fresh.GetCfgDesc("default"), "Default settings of Halvard printers");
}

TEST_F(ConfigResetTest, AUserConfigurationTakesTheDefaultsDescription)
{
    m_store.InitConfig();
    ASSERT_EQ(m_store.CopyConfig("default", "mine", "my settings"), kConfigOk);
    ASSERT_EQ(m_store.SetGeneralConfig("mine"), kConfigOk);
    m_store.SetCurConfig(-1, -1);
    ASSERT_TRUE(m_store.GetGeneralConfig().SetIntValue("Top Layers", 9));

    EXPECT_EQ(m_store.ResetConfig(), kConfigOk);
    EXPECT_EQ(m_store.GetCfgDesc("mine"), "Default settings of Halvard printers");
    CParamTree saved;
    ASSERT_EQ(
        ConfigManager::ReadCfgFile(saved, QString::fromStdString(m_dir.File("Data/mine.conf"))),
        kConfigOk);
    EXPECT_EQ(ConfText(saved), ConfText(m_store.m_Configs["mine"]));
    // Base and cancel are the default itself, without the choices' refresh.
    EXPECT_EQ(ConfText(m_store.GetBaseConfig()), ConfText(m_store.m_DefaultConfig));
    EXPECT_EQ(ConfText(m_store.m_CancelConfig), ConfText(m_store.m_DefaultConfig));
    EXPECT_EQ(m_store.GetBaseConfig().GetIntValue("Matched Print Set", -1), 1);
}

TEST_F(ConfigResetTest, AnEntityConfigurationIsEmptiedAndNothingIsWritten)
{
    m_store.InitConfig();
    m_store.SetCurConfig(7, -1);
    ASSERT_TRUE(m_store.GetCurConfig().SetIntValue("Top Layers", 9));
    m_store.UpdateBaseCancelByCurrent();
    const std::string strBase = ConfText(m_store.GetBaseConfig());
    const std::string strCancel = ConfText(m_store.m_CancelConfig);

    EXPECT_EQ(m_store.ResetConfig(), kConfigOk);
    EXPECT_TRUE(m_document.entities[7].m_Root.empty());
    EXPECT_EQ(ConfText(m_store.GetBaseConfig()), strBase);
    EXPECT_EQ(ConfText(m_store.m_CancelConfig), strCancel);
    EXPECT_TRUE(FileNames(m_dir.File("Data")).empty());

    // The next access rebuilds it from the general configuration...
    EXPECT_EQ(m_store.GetCurConfig().GetIntValue("Top Layers", 0), 4);
    // ... and a cancel still returns to the last saved state.
    m_store.ResetCurrentByCancel();
    EXPECT_EQ(m_store.GetCurConfig().GetIntValue("Top Layers", 0), 9);
}

TEST_F(ConfigResetTest, ResetsInARowSucceedBecauseTheDocumentRefills)
{
    m_store.InitConfig();
    const struct
    {
        int nEntity;
        int nSub;
    } selections[] = {{2, -1}, {2, 0}};
    for (const auto& selection : selections)
    {
        m_store.SetCurConfig(selection.nEntity, selection.nSub);
        EXPECT_EQ(m_store.ResetConfig(), kConfigOk);
        EXPECT_EQ(m_store.ResetConfig(), kConfigOk);
    }
    EXPECT_TRUE((m_document.subs[{2, 0}].m_Root.empty()));
    EXPECT_TRUE(m_prompts.prompts.empty());
}

TEST_F(ConfigResetTest, AnEmptyConfigurationThatStaysEmptyIsNotReset)
{
    m_store.InitConfig();
    m_document.bRefill = false;
    m_store.SetCurConfig(3, -1);
    EXPECT_EQ(m_store.ResetConfig(), kConfigRefused);
    ASSERT_EQ(m_prompts.prompts.size(), 1u);
    EXPECT_EQ(m_prompts.prompts[0].strText, "Can't find current config @ Reset!");
    EXPECT_EQ(m_prompts.prompts[0].nLevel, kPromptError);
}

TEST_F(ConfigResetTest, AResetThatCannotBeSavedFails)
{
    // A folder below a regular file cannot be made, whoever asks.
    const std::string strFile = m_dir.File("plain");
    ASSERT_TRUE(WriteWholeFile(strFile, "x"));
    PointDataAt(strFile + "/Data");
    testing::internal::CaptureStdout();
    m_store.InitConfig();
    ASSERT_TRUE(m_store.GetGeneralConfig().SetIntValue("Top Layers", 9));
    const int nReset = m_store.ResetConfig();
    testing::internal::GetCapturedStdout();

    EXPECT_LT(nReset, 0);
    ASSERT_EQ(m_prompts.prompts.size(), 1u);
    EXPECT_EQ(m_prompts.prompts[0].strText.toStdString(),
              "Can't save default parameters to file:" + strFile + "/Data/default.conf");
    EXPECT_EQ(m_prompts.prompts[0].nLevel, kPromptInfo);
    // In memory the reset is done all the same.
    EXPECT_EQ(m_store.GetGeneralConfig().GetIntValue("Top Layers", 0), 4);
    EXPECT_EQ(ConfText(m_store.GetBaseConfig()), ConfText(m_store.m_DefaultConfig));
}
