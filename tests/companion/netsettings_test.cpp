// The current printer's network settings over USB and the network, and
// where passwords must never end up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDirIterator>
#include <mutex>

#include "companion/netinfo.h"
#include "foundation/TLanguage.h"
#include "tests/companion/companion_fixtures.h"
#include "tests/support/test_files.h"

using namespace companiontest;

namespace
{
// Clears the recorded commands first, so the wait can only be met by the refresh started here. The
// configuration is read after that command has come, because the refresh reports its end through
// it.
QVariantMap RefreshedConfig(AgentRig& rig)
{
    rig.root.Clear();
    rig.agent->getCurPrinterConfigStatus();
    EXPECT_TRUE(rig.root.WaitUiCmd("update printerconfigs"));
    return rig.agent->updateCurPrinterConfigStatus();
}

// A wait entry with a negative time counts as the closing of a wait. The whole list is searched,
// since the entry that opened the wait, with a positive time, may stand before it.
bool WaitClosed(RootStub& root)
{
    return WaitFor(
        [&]
        {
            for (const WaitCall& w : root.waits)
                if (w.nMaxTime < 0)
                    return true;
            return false;
        },
        3000);
}

// The network in use is the second one and has no lock, so a list that puts it first must have
// been reordered.
void WithAccessPoints(SimPrinterState& s)
{
    s.AccessPoints = {{"A", true}, {"B", false}};
    s.Network.strSsid = "B";
}

// One row of the table. bUsb picks the connection and bClassic the kind of simulated printer; run
// gets a rig that is wired and connected, with its recorded commands cleared.
struct NetCase
{
    const char* szName;
    bool bUsb;
    bool bClassic;
    std::function<void(AgentRig&)> run;
};
}  // namespace

TEST(CompanionNetSettings, Table)
{
    ASSERT_TRUE(TestNetworkReady());
    const NetCase cases[] = {
        {"USB: the open access point in use comes first, marked", true, false,
         [](AgentRig& rig)
         {
             rig.Usb(0).With(
                 [](SimPrinterState& s)
                 {
                     WithAccessPoints(s);
                     s.nPasswordMode = 2;
                     s.strPassword = "Pw0rd123";
                 });
             const QVariantMap config = RefreshedConfig(rig);
             const QVariantList ssids = config["ssids"].toList();
             // The entries are indexed below, so a wrong count has to end the case here.
             ASSERT_EQ(ssids.size(), 2);
             // The printer lists A, then B. B is in use and moves to index 0 with a check mark,
             // which is why curssidindex is 0; A follows with the sign for a network of state 1.
             EXPECT_EQ(ssids[0].toMap()["txt"].toString(), QString::fromUtf8("\u2714      B"));
             EXPECT_EQ(ssids[0].toMap()["name"].toString(), "B");
             EXPECT_EQ(ssids[1].toMap()["txt"].toString(), QString::fromUtf8("    \u270D  A"));
             EXPECT_EQ(ssids[1].toMap()["state"].toString(), "1");
             EXPECT_EQ(config["curssidindex"].toInt(), 0);
             EXPECT_EQ(config["curssid"].toString(), "B");
             EXPECT_EQ(config["lan"].toString(), "eth0");
             EXPECT_EQ(config["connectType"].toInt(), 1);
             EXPECT_EQ(config["sn"].toInt(), kUsbSerialBase);
             EXPECT_TRUE(config["bPrivate"].toBool());
             EXPECT_EQ(config["pwd"].toString(), "Pw0rd123");
             // Pins the number of keys, so adding or dropping one shows up here.
             EXPECT_EQ(config.size(), 11);
         }},
        {"network: no access points, no password", false, false,
         [](AgentRig& rig)
         {
             // The same access points as in the USB case, yet the list stays empty and the index
             // is -1: the connection decides, not what the printer knows. The name of the network
             // in use still arrives.
             rig.Net(0).With([](SimPrinterState& s) { WithAccessPoints(s); });
             const QVariantMap config = RefreshedConfig(rig);
             EXPECT_TRUE(config["ssids"].toList().isEmpty());
             EXPECT_EQ(config["curssidindex"].toInt(), -1);
             EXPECT_EQ(config["pwd"].toString(), "");
             EXPECT_FALSE(config["bPrivate"].toBool());
             EXPECT_EQ(config["curssid"].toString(), "B");
             EXPECT_EQ(config["connectType"].toInt(), 2);
         }},
        {"a password mode without a password sends mode 0", true, false,
         [](AgentRig& rig)
         {
             // Starts from mode 2, so that the 0 below proves a change and is not just the
             // starting value.
             rig.Usb(0).With([](SimPrinterState& s) { s.nPasswordMode = 2; });
             rig.agent->setPrinterPassword(1, "");
             EXPECT_EQ(rig.Usb(0).With([](SimPrinterState& s) { return s.nPasswordMode; }), 0);
             rig.agent->setPrinterPassword(1, "Pw0rd123");
             EXPECT_EQ(rig.Usb(0).With([](SimPrinterState& s) { return s.strPassword; }),
                       "Pw0rd123");
         }},
        {"names: 20 characters keep 15, 3 characters are zero filled", false, false,
         [](AgentRig& rig)
         {
             const auto pDev = rig.Device(kNetSerialBase);
             rig.agent->setCurPrinterName("ABCDEFGHIJKLMNOPQRST");
             PrinterInfo info = pDev->CopyPrinterInfo();
             // Fifteen letters, A to O, are kept; the sixteenth place holds the terminating zero.
             EXPECT_EQ(std::u16string(info.szPrinterName), u"ABCDEFGHIJKLMNO");
             EXPECT_TRUE(rig.root.WaitUiCmd("update printertab"));
             // The shorter name follows a longer one on purpose: D to O must not survive behind
             // it. Building the string with a length of 16 compares past the first zero, 3 letters
             // and 13 zeros.
             rig.agent->setCurPrinterName("Abc");
             info = pDev->CopyPrinterInfo();
             EXPECT_EQ(std::u16string(info.szPrinterName, 16),
                       std::u16string(u"Abc") + std::u16string(13, u'\0'));
         }},
        {"network information: seven members in order", false, false,
         [](AgentRig& rig)
         {
             const QVariantList info = rig.agent->getCurPrinterNetWorkInfo(1);
             ASSERT_EQ(info.size(), 7);
             EXPECT_EQ(info[0].toMap()["txt"].toString(), "STATE");
             EXPECT_EQ(info[2].toMap()["txt"].toString(), "IP");
             EXPECT_EQ(info[2].toMap()["value"].toString(), "192.168.1.50");
             EXPECT_EQ(info[6].toMap()["txt"].toString(), "MAC");
         }},
        {"Wi-Fi join: the typed password reaches the printer, then the refresh command", true,
         false,
         [](AgentRig& rig)
         {
             rig.agent->setCurPrinterAP("B", "WifiSecret9");
             EXPECT_TRUE(rig.root.WaitUiCmd("setcurprinterap  "));
             EXPECT_EQ(rig.Usb(0).With([](SimPrinterState& s) { return s.strJoinedPassword; }),
                       "WifiSecret9");
             // The first wait is the one the join opened, because the table loop cleared the
             // record before the case.
             EXPECT_EQ(rig.root.waits.front().nMaxTime, 50000);
         }},
        {"a static address on a classic printer: the wait closes, error -8", true, true,
         [](AgentRig& rig)
         {
             rig.agent->setNetworkInfoForStatic(1, "{\"ip\":\"10.0.0.9\"}");
             // The expected text comes from the translation table, so the case does not depend on
             // the language in use.
             EXPECT_TRUE(rig.root.WaitPopMessage(TLanguage::GetInstance()->TransNum(-8)));
             EXPECT_TRUE(WaitClosed(rig.root));
             EXPECT_TRUE(rig.root.popMessages.front()[1].startsWith("[ -8 ]"));
         }},
        {"a static address that does not parse: the wait closes, nothing sent", false, false,
         [](AgentRig& rig)
         {
             rig.agent->setNetworkInfoForStatic(1, "{not json");
             // Text that does not parse must still end the wait, or the window would go on waiting
             // for a reply to a request that was not sent.
             EXPECT_TRUE(WaitClosed(rig.root));
             EXPECT_TRUE(rig.root.popMessages.empty());
         }},
        {"a static address on an extended printer is sent; the refresh follows", false, false,
         [](AgentRig& rig)
         {
             rig.agent->setNetworkInfoForStatic(1, "{\"ip\":\"10.0.0.9\"}");
             EXPECT_TRUE(rig.root.WaitUiCmd("update printerconfigs"));
             // Looks for the address inside the stored text, which leaves its exact format open.
             EXPECT_NE(rig.Net(0)
                           .With([](SimPrinterState& s) { return s.StaticSettings[0]; })
                           .find("10.0.0.9"),
                       std::string::npos);
         }},
    };
    for (const NetCase& tc : cases)
    {
        SCOPED_TRACE(tc.szName);
        // A new rig for each case, with one printer on the chosen side and none on the other, so
        // no case sees settings left by an earlier one.
        AgentRig rig(tc.bUsb ? 0 : 1, tc.bUsb ? 1 : 0,
                     [&](int, bool, SimPrinterConfig& c)
                     {
                         if (tc.bClassic)
                             c = SimPrinterConfig::Classic(c.nSerial, 360);
                     });
        rig.Wire();
        if (tc.bUsb)
            ASSERT_TRUE(rig.ConnectUsb(0));
        else
            ASSERT_TRUE(rig.ConnectNet(0));
        // Drops what connecting recorded; cases look at the front of the lists and would otherwise
        // find older entries.
        rig.root.Clear();
        tc.run(rig);
        rig.agent->JoinWorkers();
    }
}

TEST(CompanionNetSettings, WithoutAPrinterTheWaitsClose)
{
    ASSERT_TRUE(TestNetworkReady());
    AgentRig rig(0, 0);
    rig.Wire();
    rig.agent->setCurPrinterAP("B", "WifiSecret9");
    EXPECT_TRUE(WaitClosed(rig.root));
    // Without clearing, the closing entry of the first request would satisfy the check for the
    // second.
    rig.root.Clear();
    rig.agent->setNetworkInfoForStatic(1, "{}");
    EXPECT_TRUE(WaitClosed(rig.root));
    rig.root.Clear();
    const QVariantMap config = RefreshedConfig(rig);
    EXPECT_TRUE(config.isEmpty());
    EXPECT_TRUE(rig.agent->getCurPrinterAPList().isEmpty());
}

TEST(CompanionNetSettings, ParsersOfThePrintersTexts)
{
    const QVariantList info = ParseNetworkInfo("{\"ip\":\"1.2.3.4\"}");
    ASSERT_EQ(info.size(), 7);
    // Only the row at index 2, the IP address, has a value. Keys absent from the text still give
    // their row, with an empty value.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(info[i].toMap()["value"].toString(), i == 2 ? "1.2.3.4" : "") << i;
    // Valid JSON, but an array instead of an object; the next line is not JSON at all. Both give
    // an empty list.
    EXPECT_TRUE(ParseNetworkInfo("[1]").isEmpty());
    EXPECT_TRUE(ParseAccessPointList("nope").isEmpty());
    // Names without a state at their position are left out; empty parts kept.
    const QVariantList aps = ParseAccessPointList("{\"name\":\"a||c\",\"state\":\"1|0\"}");
    // The names split into a, an empty one and c, the states into 1 and 0. The third name has no
    // state and is dropped; the empty second one has its 0 and stays.
    ASSERT_EQ(aps.size(), 2);
    EXPECT_EQ(aps[1].toMap()["name"].toString(), "");
    uint8_t record[64];
    // No zero byte anywhere, so each 32-byte half must end at its own bound and not run on into
    // what follows.
    std::fill(std::begin(record), std::end(record), uint8_t('x'));
    QString strSsid, strLan;
    SplitSsidRecord(record, strSsid, strLan);
    EXPECT_EQ(strSsid.size(), 32);
    EXPECT_EQ(strLan.size(), 32);
}

namespace
{
// Qt calls the message handler on whichever thread logs, so the list needs a lock. It is global
// because a handler is a plain function without captures.
std::mutex g_MessagesMutex;
QStringList g_Messages;
void RecordMessage(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    std::lock_guard<std::mutex> guard(g_MessagesMutex);
    g_Messages.append(msg);
}

// Standard output and error go to a file while it lives.
class CapturedOutput
{
public:
    CapturedOutput()
    {
        // Text buffered so far belongs to the old output and must leave before the descriptors are
        // switched.
        std::fflush(stdout);
        std::fflush(stderr);
        m_nOut = ::dup(1);
        m_nErr = ::dup(2);
        // Opened once and duplicated onto both descriptors, so they share one file position and do
        // not overwrite each other.
        const int fd = ::open(m_Dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Flushes while the file is still the target, then puts the saved descriptors back and closes
    // them, so it may be called only once.
    std::string Stop()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_nOut, 1);
        ::dup2(m_nErr, 2);
        ::close(m_nOut);
        ::close(m_nErr);
        return ReadWholeFile(m_Dir.File("out"));
    }

private:
    TempDir m_Dir;
    int m_nOut = -1;
    int m_nErr = -1;
};
}  // namespace

TEST(CompanionNetSettings, NoPasswordInOutputLogsMessagesOrSettings)
{
    ASSERT_TRUE(TestNetworkReady());
    // Each takes its own road: typed on connecting, typed for a Wi-Fi join, set as a new printer
    // password, and already stored in the USB printer.
    const char* const passwords[] = {"NetPw123", "WifiSecret9", "Pw0rd123", "UsbPw456"};
    g_Messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(RecordMessage);
    CapturedOutput output;
    {
        // The rig lives in an inner scope so that what it prints while shutting down is captured
        // too.
        AgentRig rig(1, 1, [](int, bool bUsb, SimPrinterConfig&) { (void)bUsb; });
        rig.Wire();
        rig.NetLink(0).SetAccessControl(1);
        rig.Usb(0).With(
            [](SimPrinterState& s)
            {
                s.nPasswordMode = 2;
                s.strPassword = "UsbPw456";
                WithAccessPoints(s);
            });
        EXPECT_TRUE(rig.SearchNet());
        rig.agent->ProcessCmd("connect 100 2 NetPw123");
        EXPECT_TRUE(WaitFor([&] { return rig.Attached(100); }));
        EXPECT_TRUE(rig.ConnectUsb(0));
        rig.agent->setCurPrinterAP("B", "WifiSecret9");
        EXPECT_TRUE(rig.root.WaitUiCmd("setcurprinterap  "));
        rig.agent->setPrinterPassword(1, "Pw0rd123");
        RefreshedConfig(rig);
        rig.agent->ProcessCmd("setcurdev 100");
        rig.agent->setCurPrinterAP("B", "WifiSecret9");
        // RefreshedConfig cleared the record after the USB join, so the one command counted here
        // belongs to the network printer.
        EXPECT_TRUE(WaitFor([&] { return rig.root.CountUiCmd("setcurprinterap  ") == 1; }));
        rig.agent->JoinWorkers();
    }
    const std::string strOutput = output.Stop();
    qInstallMessageHandler(previous);
    // Failure messages from the block above went into the file, so they are shown again now that
    // the real output is back.
    if (HasFailure())
        std::printf("--- captured output ---\n%s\n", strOutput.c_str());

    std::vector<std::pair<std::string, std::string>> places = {{"standard output", strOutput}};
    for (const QString& msg : g_Messages)
        places.push_back({"Qt message", msg.toStdString()});
    for (const QString& strDir : {LogDir(), HomeDir() + "/../config", HomeDir()})
    {
        // Hidden files are included, because settings are often kept under names that start with a
        // dot.
        QDirIterator it(strDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QString strFile = it.next();
            places.push_back({strFile.toStdString(), ReadWholeFile(strFile.toStdString())});
        }
    }
    // An empty capture would pass the search below without proving anything; this text shows that
    // output really was recorded.
    EXPECT_NE(strOutput.find("TcpServer"), std::string::npos) << "the capture saw nothing";
    for (const auto& place : places)
        for (const char* szPassword : passwords)
            EXPECT_EQ(place.second.find(szPassword), std::string::npos)
                << szPassword << " in " << place.first;
}
