/*
 * Checks the queries about the machine and its network in two ways. The choosing, joining,
 * formatting and parsing functions get made-up input, so their rules are tested without depending
 * on the host's adapters. The online and public address queries read their targets from QSettings,
 * which QueryAddresses fills for a test, and reach at most a server on the same machine. Timed
 * tests bound how long a query may block.
 */
#include "Tools/rvsystem.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSettings>
#include <QTcpServer>

#include "tests/Tools/web_test_support.h"
#include "tests/support/fake_web_service.h"

namespace
{
// The text ends in the fullwidth exclamation mark U+FF01, not the ASCII one, and the comparison is
// exact.
const QString kPublicIpFailure = QStringLiteral("Unable to obtain public network IP\uFF01");

// Builds one adapter record as the choosing functions take it. The addresses keep their order,
// which matters where the first match wins.
RVSystem::InterfaceInfo Interface(bool bUp, bool bRunning, const QString& strMac,
                                  const QStringList& addresses)
{
    RVSystem::InterfaceInfo info;
    info.bUp = bUp;
    info.bRunning = bRunning;
    info.strHardwareAddress = strMac;
    for (const QString& strAddress : addresses)
        info.addresses.append(QHostAddress(strAddress));
    return info;
}

// Sets the two query addresses of the settings store for one test.
class QueryAddresses
{
public:
    // A default QSettings uses the application's own store, so the values reach the code under
    // test without being passed to it.
    QueryAddresses(const QString& strProbeHost, const QString& strPublicIpUrl)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("WebService/ProbeHost"), strProbeHost);
        settings.setValue(QStringLiteral("WebService/PublicIpUrl"), strPublicIpUrl);
    }
    ~QueryAddresses()
    {
        QSettings settings;
        // Removing the group's name drops every key below it, so both addresses go in one call.
        settings.remove(QStringLiteral("WebService"));
    }
};
}  // namespace

TEST(RVSystemLocalIp, ChoosesThePrivate192168AddressOfTheLastRunningInterface)
{
    struct Case
    {
        const char* szName;
        std::vector<RVSystem::InterfaceInfo> interfaces;
        QString strExpected;
    };
    const std::vector<Case> cases = {
        {"only 10.0.0.5", {Interface(true, true, "aa", {"10.0.0.5"})}, QString()},
        {"loopback and IPv6 only",
         {Interface(true, true, "00", {"127.0.0.1", "::1"}),
          Interface(true, true, "aa", {"fe80::1"})},
         QString()},
        {"last of two wins",
         {Interface(true, true, "aa", {"192.168.1.10"}),
          Interface(true, true, "bb", {"192.168.2.20"})},
         QStringLiteral("192.168.2.20")},
        {"first matching address of an interface",
         {Interface(true, true, "aa", {"10.1.1.1", "192.168.5.5", "192.168.6.6"})},
         QStringLiteral("192.168.5.5")},
        {"a down interface is skipped",
         {Interface(true, true, "aa", {"192.168.1.10"}),
          Interface(false, false, "bb", {"192.168.2.20"})},
         QStringLiteral("192.168.1.10")},
        {"an interface without one leaves the earlier choice",
         {Interface(true, true, "aa", {"192.168.1.10"}), Interface(true, true, "bb", {"10.0.0.5"})},
         QStringLiteral("192.168.1.10")},
        {"no interfaces", {}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RVSystem::ChooseLocalIp(c.interfaces), c.strExpected) << c.szName;
}

TEST(RVSystemMacAddress, GreatestAddressOfTheActiveRunningInterfaces)
{
    EXPECT_EQ(RVSystem::ChooseMacAddress({}), QString());
    // Being up or running alone is not enough: each of these two meets one condition, and neither
    // is taken.
    EXPECT_EQ(RVSystem::ChooseMacAddress(
                  {Interface(true, false, "AA:00", {}), Interface(false, true, "BB:00", {})}),
              QString());
    // The greatest text wins among those left: "F4" sorts after "3C" because letters follow
    // digits. The all-F address would be greater but its interface is not running, and the
    // all-zero one loses the comparison.
    EXPECT_EQ(RVSystem::ChooseMacAddress({Interface(true, true, "3C:52:82:00:00:01", {}),
                                          Interface(true, true, "F4:4D:30:00:00:02", {}),
                                          Interface(true, false, "FF:FF:FF:FF:FF:FF", {}),
                                          Interface(true, true, "00:00:00:00:00:00", {})}),
              QStringLiteral("F4:4D:30:00:00:02"));
}

// Empty descriptions are skipped rather than joined, so no blank lines appear between names or at
// the ends.
TEST(RVSystemGpu, JoinsTheTrimmedDescriptions)
{
    EXPECT_EQ(RVSystem::JoinGpuNames(
                  {QString(), QStringLiteral("  Intel(R) UHD Graphics 620 \n"), QString()}),
              QStringLiteral("Intel(R) UHD Graphics 620"));
    EXPECT_EQ(RVSystem::JoinGpuNames(
                  {QStringLiteral("NVIDIA GeForce"), QString(), QStringLiteral("AMD Radeon")}),
              QStringLiteral("NVIDIA GeForce\nAMD Radeon"));
    EXPECT_EQ(RVSystem::JoinGpuNames({}), QString());
    EXPECT_EQ(RVSystem::GetGpuName(), QString());
}

TEST(RVSystemScreen, FormatAndNoScreenWithoutAGuiApplication)
{
    // A negative origin is kept with its sign, as for a desktop that reaches left of the primary
    // screen.
    EXPECT_EQ(RVSystem::FormatScreenInfo(QRect(-1920, 0, 3840, 1040), 24),
              QStringLiteral("x:-1920,y:0,width:3840,height:1040,depth:24"));
    EXPECT_EQ(RVSystem::GetScreenInfo(), QString());
}

// The answers differ between machines, so the test can only require that there is one.
TEST(RVSystemPlatform, NamesThePlatform)
{
    EXPECT_FALSE(RVSystem::GetOSName().isEmpty());
    EXPECT_FALSE(RVSystem::GetCpuArch().isEmpty());
    EXPECT_FALSE(RVSystem::GetHostName().isEmpty());
}

TEST(RVSystemPublicIp, ReadsTheFourthPiece)
{
    struct Case
    {
        QString strPage;
        QString strExpected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Your address<br/>\r\n is shown <br/> below<br/> ip = 203.0.113.7 <br/>"),
         QStringLiteral("203.0.113.7")},
        {QStringLiteral("a<br/>b<br/>c"), kPublicIpFailure},
        {QStringLiteral("a<br/>b<br/>c<br/>no equals sign"), kPublicIpFailure},
        {QStringLiteral("a<br/>b<br/>c<br/>ip=198.51.100.1=x"), QStringLiteral("198.51.100.1")},
        {QString(), kPublicIpFailure},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RVSystem::ParsePublicIpPage(c.strPage), c.strExpected) << qPrintable(c.strPage);
}

TEST(RVSystemQueries, EmptySettingsAnswerAtOnce)
{
    QueryAddresses addresses{QString(), QString()};
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(RVSystem::IsOnline());
    EXPECT_EQ(RVSystem::GetPublicIp(), kPublicIpFailure);
    // Neither opened a socket: no connection wait, no page wait.
    EXPECT_LT(timer.elapsed(), 90);
    // An empty host fails as well when it is passed directly rather than read from the settings.
    EXPECT_FALSE(RVSystem::CanConnect(QString(), 80, 100));
}

TEST(RVSystemQueries, ConnectsOnLoopbackOnly)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The server never accepts the connection itself; listening is enough, since the system
    // completes the handshake.
    EXPECT_TRUE(RVSystem::CanConnect(QStringLiteral("127.0.0.1"), server.serverPort(), 2000));
    // Read before close(), after which the server reports port 0.
    const quint16 nPort = server.serverPort();
    server.close();
    EXPECT_FALSE(RVSystem::CanConnect(QStringLiteral("127.0.0.1"), nPort, 100));
}

TEST(RVSystemQueries, PublicIpFromThePage)
{
    FakeWebService service;
    ASSERT_TRUE(service.Start());
    FakeReply page;
    page.strBody = "Current IP<br/>\n Check <br/> done<br/>Address=192.0.2.44<br/>";
    page.strContentType = "text/html";
    service.ScriptPath("/ip", page);
    const QString strUrl = service.BaseUrl() + QStringLiteral("/ip");

    // The first request of a process loads the TLS library; the 300 ms of
    // the query are for the page alone.
    EXPECT_FALSE(RVSystem::HttpGet(strUrl, 10000).isEmpty());
    QueryAddresses addresses{QString(), strUrl};
    EXPECT_EQ(RVSystem::GetPublicIp(), QStringLiteral("192.0.2.44"));

    // A page that is no answer (a 404 here) gives the failure text.
    QueryAddresses missing{QString(), service.BaseUrl() + QStringLiteral("/nothing")};
    // Both QueryAddresses objects are alive here, and the later one's values are in force. At the
    // end each removes the same group, and the second removal finds nothing left.
    EXPECT_EQ(RVSystem::GetPublicIp(), kPublicIpFailure);
}

TEST(RVSystemQueries, HttpGetGivesUpAfterItsWait)
{
    FakeWebService service;
    ASSERT_TRUE(service.Start());
    FakeReply slow;
    slow.strBody = "late";
    slow.nDelayMs = 3000;
    service.ScriptPath("/slow", slow);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(RVSystem::HttpGet(service.BaseUrl() + QStringLiteral("/slow"), 200), QString());
    // The bound lies below the reply's delay of 3000 ms, so passing shows that the call gave up
    // instead of waiting for the page. The room above 200 ms is for a slow machine.
    EXPECT_LT(timer.elapsed(), 2500);
}
