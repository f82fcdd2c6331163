// Printer search and connection: 16 printers on the test network, two on
// the fake USB bus.

#include <gtest/gtest.h>

#include <algorithm>

#include "comm/netframes.h"
#include "tests/companion/companion_fixtures.h"

using namespace companiontest;

namespace
{
// Runs agent commands against simulated printers and judges them by what the root stub recorded,
// what the printers received and the agent's own lists. Each table case gets a new AgentRig, which
// is wired, waits for "agentstart" and then has its stub cleared, so that messages of the start do
// not count for the case. Commands enter through ProcessCmd; where results come later, events must
// run until they arrive. Network printer k has serial number 100 + k and USB printer k has 900 +
// k, so "connect 103 2" is seen at NetLink(3). The last test checks that the list and status
// getters cause no printer traffic of their own.
constexpr int kNetPrinters = 16;
constexpr int kUsbPrinters = 2;

// The count grows over the life of the rig; clearing the root stub does not reset it, so callers
// expect running totals.
int Searches(AgentRig& rig, int k)
{
    return static_cast<int>(rig.NetLink(k).Searches().size());
}

// Cuts the password out of the fixed-width field behind the frame header. The length check comes
// first because substr throws when it starts past the end. "<short>" keeps a truncated request
// apart from an empty password.
std::string PasswordOfRequest(const std::string& strRequest)
{
    const size_t nAt = kFrameHeaderBytes + kConnectPasswordOffset;
    if (strRequest.size() < nAt + kConnectPasswordBytes)
        return "<short>";
    std::string strPassword = strRequest.substr(nAt, kConnectPasswordBytes);
    // The text ends at the first zero byte; a password that fills the whole field has none and is
    // kept at full length.
    strPassword.resize(strPassword.find('\0') == std::string::npos ? strPassword.size()
                                                                   : strPassword.find('\0'));
    return strPassword;
}

struct DeviceCase
{
    const char* szName;
    int nUsb;  // printers on the USB bus
    // A failed ASSERT inside the lambda leaves that lambda only, so the loop goes on with the next
    // case.
    std::function<void(AgentRig&)> run;
};
}  // namespace

TEST(CompanionDevices, SearchAndConnectTable)
{
    ASSERT_TRUE(TestNetworkReady());
    const DeviceCase cases[] = {
        {"searchall without USB printers: no USB warning, the wait, then update alldev", 0,
         [](AgentRig& rig)
         {
             rig.agent->ProcessCmd("searchall");
             // Fails only if no wait was recorded at once and none appears within the 5000 ms of
             // WaitFor; front() below needs at least one entry.
             ASSERT_FALSE(rig.root.waits.empty() &&
                          !WaitFor([&] { return !rig.root.waits.empty(); }));
             EXPECT_EQ(rig.root.waits.front().nMaxTime, 10000);
             EXPECT_EQ(rig.root.waits.front().strPrompt, "Search printer on network");
             // Checked before events run again: the update belongs after the wait, not at its
             // start.
             EXPECT_FALSE(rig.root.uiCmds.contains("update alldev"));
             ASSERT_TRUE(rig.root.WaitUiCmd("update alldev"));
             EXPECT_FALSE(rig.root.HasPopMessage("Can't find printer by USB"));
             EXPECT_EQ(rig.agent->m_NetSearchResult.size(), size_t(kNetPrinters));
             EXPECT_FALSE(rig.agent->m_bSearchAll);
         }},
        {"searchnet: 3 rounds; long multi: 5 rounds", 0,
         [](AgentRig& rig)
         {
             rig.agent->ProcessCmd("searchnet");
             ASSERT_TRUE(rig.root.WaitUiCmd("update netdev"));
             EXPECT_EQ(Searches(rig, 0), 3);
             rig.root.Clear();
             rig.agent->ProcessCmd("searchnet -long -multi");
             ASSERT_TRUE(rig.root.WaitUiCmd("update netdev"));
             // The printer still counts the three rounds of the first search, so the long one
             // brings the total to 8.
             EXPECT_EQ(Searches(rig, 0), 3 + 5);
         }},
        {"searchusb: update usbdev; getSearchDevList(3) USB first, each ascending", kUsbPrinters,
         [](AgentRig& rig)
         {
             rig.agent->ProcessCmd("searchusb");
             ASSERT_TRUE(rig.root.WaitUiCmd("update usbdev"));
             rig.agent->ProcessCmd("searchall");
             ASSERT_TRUE(rig.root.WaitUiCmd("update alldev"));
             // The argument is a set of bits: 1 asks for USB printers, and 3 for USB and network
             // printers together.
             const QVariantList list = rig.agent->getSearchDevList(3);
             ASSERT_EQ(list.size(), kUsbPrinters + kNetPrinters);
             EXPECT_EQ(list[0].toMap()["sn"].toInt(), kUsbSerialBase);
             EXPECT_EQ(list[1].toMap()["sn"].toInt(), kUsbSerialBase + 1);
             EXPECT_EQ(list[0].toMap()["conType"].toInt(), 1);
             EXPECT_TRUE(list[0].toMap()["pName"].toString().endsWith(" (usb)"));
             for (int i = 0; i < kNetPrinters; ++i)
             {
                 // The network printers follow the two USB ones: list[2] has serial number 100 and
                 // list[17] has 115.
                 EXPECT_EQ(list[kUsbPrinters + i].toMap()["sn"].toInt(), kNetSerialBase + i);
                 EXPECT_EQ(list[kUsbPrinters + i].toMap()["conType"].toInt(), 2);
             }
             // Connected printers leave the list unless bit 16 asks for them.
             ASSERT_TRUE(rig.ConnectUsb(0));
             // Of two USB printers one is now connected, which leaves 1; with 1 | 16 both are
             // listed again.
             EXPECT_EQ(rig.agent->getSearchDevList(1).size(), 1);
             EXPECT_EQ(rig.agent->getSearchDevList(1 | 16).size(), 2);
         }},
        {"searchusb without printers: the warning", 0,
         [](AgentRig& rig)
         {
             rig.agent->ProcessCmd("searchusb");
             EXPECT_TRUE(rig.root.WaitPopMessage("Can't find printer by USB"));
         }},
        {"connect SN 2 with a password, and without", 0,
         [](AgentRig& rig)
         {
             ASSERT_TRUE(rig.SearchNet());
             // The colon and the exclamation mark must reach the printer as part of the password,
             // although a comma separates arguments in the connect below.
             rig.agent->ProcessCmd("connect 103 2 Pa55:wd!");
             ASSERT_TRUE(WaitFor([&] { return !rig.NetLink(3).ConnectRequests().empty(); }));
             EXPECT_EQ(PasswordOfRequest(rig.NetLink(3).ConnectRequests().front()), "Pa55:wd!");
             ASSERT_TRUE(WaitFor([&] { return rig.Attached(103); }));
             // The stub was not cleared after the search, so the connect wait is looked for
             // anywhere in the list.
             EXPECT_TRUE(std::any_of(rig.root.waits.begin(), rig.root.waits.end(),
                                     [](const WaitCall& w) {
                                         return w.nMaxTime == 5000 &&
                                                w.strPrompt == "Connect to printer via network";
                                     }));
             // Repeated spaces and a comma separate the numbers just as single spaces do.
             rig.agent->ProcessCmd("connect   104,2");
             ASSERT_TRUE(WaitFor([&] { return !rig.NetLink(4).ConnectRequests().empty(); }));
             EXPECT_EQ(PasswordOfRequest(rig.NetLink(4).ConnectRequests().front()), "");
             EXPECT_TRUE(WaitFor([&] { return rig.Attached(104); }));
             EXPECT_EQ(rig.agent->m_nCurDevSN.load(), 104);
             EXPECT_TRUE(rig.agent->m_PendingNetConnects.empty());
         }},
        {"connect with one number, or to a printer the search did not find: nothing", 0,
         [](AgentRig& rig)
         {
             ASSERT_TRUE(rig.SearchNet());
             // The search leaves entries in the stub, which would spoil the checks for empty lists
             // below.
             rig.root.Clear();
             rig.agent->ProcessCmd("connect 103");
             rig.agent->ProcessCmd("connect 555 2");
             // 7 is neither of the link kinds used here, 1 for USB and 2 for network.
             rig.agent->ProcessCmd("connect 103 7");
             // A wrongly sent request would arrive only while events run, so the checks for
             // nothing need this time first.
             StudioClient::Pump(300);
             EXPECT_TRUE(rig.NetLink(3).ConnectRequests().empty());
             EXPECT_TRUE(rig.root.waits.empty());
             EXPECT_TRUE(rig.root.popMessages.empty());
         }},
        {"a printer that never connects back: the time-out popup", 0,
         [](AgentRig& rig)
         {
             rig.NetLink(5).SetConnectBack(SimNetPrinter::ConnectBack::Never);
             ASSERT_TRUE(rig.SearchNet());
             rig.agent->ProcessCmd("connect 105 2");
             // The connect wait alone may last 5000 ms, so the popup gets longer than that to
             // appear.
             EXPECT_TRUE(rig.root.WaitPopMessage("Can't connect to printer, time out", 8000));
             EXPECT_FALSE(rig.Attached(105));
             EXPECT_TRUE(rig.agent->m_PendingNetConnects.empty());
         }},
        {"a second connect of a connected printer: Printer is connected", kUsbPrinters,
         [](AgentRig& rig)
         {
             ASSERT_TRUE(rig.ConnectUsb(1));
             rig.agent->ProcessCmd("connect 901 1");
             EXPECT_TRUE(rig.root.WaitPopMessage("Printer is connected"));
             // The refused connect must add neither a second device entry nor a second update
             // thread.
             EXPECT_EQ(rig.agent->m_DeviceList.size(), 1u);
             EXPECT_EQ(rig.agent->m_UpdateThreadMap.size(), 1u);
         }},
        {"a USB connect that fails: two popups", kUsbPrinters,
         [](AgentRig& rig)
         {
             rig.usb->Update(rig.usbDevices[0], [](FakeUsbDeviceSpec& s) { s.bFailOpen = true; });
             rig.agent->ProcessCmd("connect 900 1");
             // This is the later of the two popups, so once it is there the first can be checked
             // as well.
             ASSERT_TRUE(rig.root.WaitPopMessage("Can't connect with the printer"));
             ASSERT_EQ(rig.root.popMessages.size(), 2u);
             EXPECT_EQ(rig.root.popMessages[0],
                       (QStringList{"Error", "Can't connect the printer via USB interface", ""}));
             EXPECT_EQ(rig.root.popMessages[1],
                       (QStringList{"Error", "Can't connect with the printer", ""}));
         }},
        {"autoconnect 5 7 with a USB printer: it is connected, current, no network search",
         kUsbPrinters,
         [](AgentRig& rig)
         {
             // No printer of the rig has serial number 5 or 7: USB printers are connected whatever
             // numbers are given. Both are attached when the command returns, and the last one
             // becomes current.
             rig.agent->ProcessCmd("autoconnect 5 7");
             EXPECT_TRUE(rig.Attached(kUsbSerialBase));
             EXPECT_TRUE(rig.Attached(kUsbSerialBase + 1));
             EXPECT_EQ(rig.agent->m_nCurDevSN.load(), kUsbSerialBase + 1);
             // A network search would reach the printers only after a while, so time passes before
             // the count is read.
             StudioClient::Pump(200);
             EXPECT_EQ(Searches(rig, 0), 0);
         }},
        {"autoconnect without USB printers: remembered open printers connect, not current", 0,
         [](AgentRig& rig)
         {
             rig.NetLink(7).SetAccessControl(1);
             ASSERT_TRUE(rig.ConnectNet(2));
             // The three numbers cover an open printer, a protected one and one already attached.
             // Only 105 is added, so the device list ends at two and 102 stays current.
             rig.agent->ProcessCmd("autoconnect 105 107 102");
             ASSERT_TRUE(WaitFor([&] { return rig.Attached(105); }, 8000));
             StudioClient::Pump(300);
             EXPECT_FALSE(rig.Attached(107)) << "a protected printer is not connected blindly";
             EXPECT_EQ(rig.agent->m_nCurDevSN.load(), 102);
             EXPECT_EQ(rig.agent->m_DeviceList.size(), 2u);
         }},
        {"disconnect: the only printer leaves none; the second of three makes the first current",
         kUsbPrinters,
         [](AgentRig& rig)
         {
             ASSERT_TRUE(rig.ConnectUsb(0));
             rig.agent->ProcessCmd("disconnect 900");
             EXPECT_EQ(rig.agent->m_nCurDevSN.load(), -1);
             EXPECT_TRUE(rig.agent->isNoCurDev());
             ASSERT_TRUE(rig.ConnectUsb(0));
             ASSERT_TRUE(rig.ConnectUsb(1));
             ASSERT_TRUE(rig.ConnectNet(0));
             rig.agent->ProcessCmd("setcurdev 100");
             // Only the first number is acted on: 901 goes and 900 stays. The current printer
             // moves from 100 to 900, the first one connected, even though 100 is still attached.
             rig.agent->ProcessCmd("disconnect 901 900");
             EXPECT_EQ(rig.agent->m_nCurDevSN.load(), 900);
             EXPECT_TRUE(rig.Attached(900));
             EXPECT_FALSE(rig.Attached(901));
             EXPECT_EQ(rig.agent->m_UpdateThreadMap.size(), 2u);
             // A second disconnect of the same printer finds nothing.
             rig.agent->ProcessCmd("disconnect 901");
             EXPECT_EQ(rig.agent->m_DeviceList.size(), 2u);
         }},
        {"reconnect: the current printer goes and comes back", kUsbPrinters,
         [](AgentRig& rig)
         {
             ASSERT_TRUE(rig.ConnectUsb(1));
             rig.agent->ProcessCmd("reconnect");
             EXPECT_TRUE(rig.Attached(901));
             // Two update threads are expected here although only one printer was connected before
             // the command.
             EXPECT_EQ(rig.agent->m_UpdateThreadMap.size(), 2u);
         }},
    };
    for (const DeviceCase& tc : cases)
    {
        SCOPED_TRACE(tc.szName);
        // The rig is destroyed at the end of each round, so no connection or search count passes
        // to the next case.
        AgentRig rig(kNetPrinters, tc.nUsb);
        rig.Wire();
        ASSERT_TRUE(rig.root.WaitUiCmd("agentstart"));
        rig.root.Clear();
        tc.run(rig);
    }
}

TEST(CompanionDevices, ListsReadNoPrinter)
{
    ASSERT_TRUE(TestNetworkReady());
    AgentRig rig(1, 0);
    rig.Wire();
    ASSERT_TRUE(rig.ConnectNet(0));
    // Lets events of the new connection run before the log is cleared, so that its commands are
    // not taken for those of the getters.
    StudioClient::Pump(100);
    rig.Net(0).ClearLog();
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(rig.agent->getCurDevList().size(), 1);
        EXPECT_EQ(rig.agent->getCurPrinterInfo()["sn"].toInt(), kNetSerialBase);
        // The result does not matter here; the call is made for the traffic it might cause.
        rig.agent->getCurPrinterStatus();
    }
    // Only the poller's status reads reached the printer.
    for (const std::string& strCmd : rig.Net(0).Log())
        EXPECT_TRUE(strCmd[0] == 'r' || strCmd[0] == 'E' || strCmd[0] == 'm')
            << int(uint8_t(strCmd[0]));
}
