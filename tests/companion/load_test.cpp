// Sixteen printers polled while the GUI thread lists them, reloads them and
// searches: the ThreadSanitizer build runs this to show the sharing is sound.

#include <gtest/gtest.h>

#include "companion/StatusThread.h"
#include "tests/companion/companion_fixtures.h"

using namespace companiontest;

TEST(CompanionLoad, SixteenPolledWhileTheWindowListsReloadsAndSearches)
{
    ASSERT_TRUE(TestNetworkReady());
    constexpr int kPrinters = 16;
    AgentRig rig(kPrinters, 0);
    rig.Wire();
    ASSERT_TRUE(rig.SearchNet());
    // The counts and serials below rely on all sixteen being connected, so one failure ends the
    // test.
    for (int k = 0; k < kPrinters; ++k)
        ASSERT_TRUE(rig.ConnectNet(k)) << k;
    for (int k = 0; k < kPrinters; ++k)
        rig.Net(k).SetVar(16, 1);

    rig.agent->ProcessCmd("searchnet");
    int nReloads = 0;
    for (int i = 0; i < 1000; ++i)
    {
        // The list has to stay complete on each pass, also right after a reload or during the
        // search.
        EXPECT_EQ(rig.agent->getCurDevList().size(), kPrinters);
        rig.agent->getCurPrinterStatus();
        rig.agent->getCurPrinterInfo();
        if (i % 10 == 0)
        {
            // Passes 0, 10, up to 990 switch the current printer, 100 times in all. The remainder
            // walks the sixteen serials in turn: switch 16 is back at kNetSerialBase.
            rig.agent->ProcessCmd(
                QStringLiteral("setcurdev %1").arg(kNetSerialBase + nReloads % kPrinters));
            ++nReloads;
        }
        StudioClient::Pump(1);
    }
    EXPECT_EQ(nReloads, 100);
    rig.agent->JoinWorkers();
    EXPECT_TRUE(rig.root.WaitUiCmd("update netdev"));
    // Each printer's own poll counter must have moved.
    for (const auto& entry : rig.agent->m_UpdateThreadMap)
        EXPECT_GT(entry.second->m_nPolls.load(), 0);
    for (int k = 0; k < kPrinters; ++k)
        EXPECT_TRUE(rig.Device(kNetSerialBase + k)->IsConnected()) << k;
}
