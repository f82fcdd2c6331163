// The agent's command dispatch, its wiring to the window and its tables.

#include <gtest/gtest.h>

#include "tests/companion/companion_fixtures.h"
#include "tests/support/assert_recorder.h"

using namespace companiontest;

namespace
{
// A row's check gets the rig after ProcessCmd has run. It sees the agent's state and what the
// window recorded, and does its own waiting where an effect comes later.
struct CmdCase
{
    const char* szName;
    const char* szCmd;
    std::function<void(AgentRig&)> check;
};
}  // namespace

TEST(CompanionAgent, ProcessCmdTable)
{
    ASSERT_TRUE(TestNetworkReady());
    const CmdCase cases[] = {
        {"searchall after blanks: the search with no options", "   searchall",
         [](AgentRig& rig)
         {
             EXPECT_TRUE(rig.agent->m_bSearchAll);
             ASSERT_TRUE(rig.root.WaitUiCmd("update alldev"));
             ASSERT_FALSE(rig.root.waits.empty());
             EXPECT_EQ(rig.root.waits.front().strPrompt, "Search printer on network");
             EXPECT_EQ(rig.NetLink(0).Searches().size(), 3u);
         }},
        {"connect, three blanks, 123 2: the network connect of 123", "connect   100 2",
         [](AgentRig& rig) { EXPECT_TRUE(WaitFor([&] { return rig.Attached(100); })); }},
        {"Popup with a capital P: nothing", "Popup",
         [](AgentRig& rig)
         {
             // A message that must not come can only be shown by waiting: 100 ms of event loop
             // give a wrongly queued one time to arrive before the list is read.
             StudioClient::Pump(100);
             EXPECT_TRUE(rig.root.uiCmds.isEmpty());
         }},
        {"popup: the window comes up", "popup",
         [](AgentRig& rig) { EXPECT_TRUE(rig.root.WaitUiCmd("popup")); }},
        {"an unknown word: nothing", "launch now",
         [](AgentRig& rig)
         {
             StudioClient::Pump(100);
             EXPECT_TRUE(rig.root.uiCmds.isEmpty());
             EXPECT_TRUE(rig.root.popMessages.empty());
         }},
        {"setcurdev with a serial nobody has: current, and the worker sends nothing",
         "setcurdev 4711",
         [](AgentRig& rig)
         {
             // The order matters: the worker is finished first, then the pump delivers what it may
             // have queued for the window. The other way round a late message would be missed.
             rig.agent->JoinWorkers();
             StudioClient::Pump(100);
             EXPECT_EQ(rig.agent->m_nCurDevSN.load(), 4711);
             EXPECT_FALSE(rig.root.uiCmds.contains("update printertab"));
         }},
    };
    for (const CmdCase& tc : cases)
    {
        SCOPED_TRACE(tc.szName);
        AgentRig rig(1, 0);
        rig.Wire();
        ASSERT_TRUE(rig.root.WaitUiCmd("agentstart"));
        // The connect row names a printer by its serial, so a search has to find that printer
        // first.
        if (QString(tc.szCmd).startsWith("connect"))
        {
            ASSERT_TRUE(rig.SearchNet());
        }
        // Drops agentstart and what the search reported, so that the checks see the effects of
        // this row's command alone.
        rig.root.Clear();
        rig.agent->ProcessCmd(tc.szCmd);
        tc.check(rig);
    }
}

TEST(CompanionAgent, NothingReachesTheWindowBeforeItIsWired)
{
    ASSERT_TRUE(TestNetworkReady());
    AgentRig rig(0, 0);
    // Nothing is connected to the agent yet, so this popup is lost and not held back: after Wire
    // the list holds agentstart alone.
    rig.agent->ProcessCmd("popup");
    StudioClient::Pump(50);
    rig.Wire();
    ASSERT_TRUE(rig.root.WaitUiCmd("agentstart"));
    StudioClient::Pump(50);
    EXPECT_EQ(rig.root.uiCmds, QStringList{"agentstart"});
    // The window's own processCmd reaches the agent directly.
    emit rig.root.processCmd("popup");
    EXPECT_TRUE(rig.root.WaitUiCmd("popup"));
}

TEST(CompanionAgent, TablesAndTranslation)
{
    ASSERT_TRUE(TestNetworkReady());
    AssertRecorder recorder;
    AgentRig rig(0, 0);
    EXPECT_EQ(rig.agent->m_CmdMap.size(), 40u);
    EXPECT_EQ(rig.agent->m_ServerCmdMap.size(), 5u);
    // The 30 keys include -1 and 30, a span of 32 numbers, so the table has gaps, and at() throws
    // for a status that falls into one.
    EXPECT_EQ(TeskAgent::s_StatusStringMap.size(), 30u);
    EXPECT_EQ(TeskAgent::s_StatusStringMap.at(-1), "Unlink");
    EXPECT_EQ(TeskAgent::s_StatusStringMap.at(30), "Filament Break");
    EXPECT_TRUE(recorder.Reports().empty());
    // A second filling is a programming error.
    rig.agent->InitCmdMap();
    // The second filling reports twice and leaves the 40 entries as they were.
    EXPECT_EQ(recorder.Reports().size(), 2u);
    EXPECT_EQ(rig.agent->m_CmdMap.size(), 40u);

    EXPECT_EQ(rig.agent->trans_QStr(""), "");
    EXPECT_EQ(rig.agent->trans_QStr("Ready"), "Ready");
    EXPECT_TRUE(rig.agent->isNoCurDev());
}
