// The facade's start where the shipped data is missing. Its own program, in a
// folder without "Data" beside it: the facade starts once per process.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

#include "tests/Tools/settings_fixture.h"

namespace
{
using NoShippedData = MaterialsTest;
}  // namespace

TEST_F(NoShippedData, TheStartTellsTheUserAndGoesOn)
{
    ASSERT_FALSE(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/Data"));
    FakePrompts prompts;
    SettingsSeams::Instance().pPrompts = &prompts;
    testing::internal::CaptureStdout();
    ParamControl* pFacade = ParamControl::GetInstance();
    testing::internal::GetCapturedStdout();
    SettingsSeams::Instance().pPrompts = nullptr;

    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].strText, "Error! Can't load app's default config file");
    EXPECT_EQ(prompts.prompts[0].nLevel, kPromptInfo);

    // The store holds an empty "default" and lists it.
    ConfigManager& store = pFacade->m_CfgManager;
    EXPECT_TRUE(store.m_DefaultConfig.m_Root.empty());
    const QVariantList list = pFacade->getGenConfigList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toMap().value("name").toString(), "default");
    EXPECT_EQ(list[0].toMap().value("ver").toInt(), -1);
    EXPECT_TRUE(pFacade->m_MatSingle.m_MatList.empty());
    EXPECT_EQ(m_asserts.Count("!curGenCfg.m_Root.empty()"), 1);
    // The empty configuration matches nothing, quietly: the report above
    // says all there is.
    EXPECT_EQ(pFacade->matchParam(), 0);
    EXPECT_EQ(m_asserts.Total(), 1);
    m_asserts.Clear();
}
