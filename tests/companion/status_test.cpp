// Status polling and the status map, from the printer's variables; a
// reserved printer, idle pollers, and printers that vanish or fall silent.

#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "comm/comminterface.h"
#include "companion/StatusThread.h"
#include "tests/companion/companion_fixtures.h"

using namespace companiontest;

namespace
{
// One row: set changes the simulated printer, and check looks at the map once the poller has
// stored the new status code.
struct StatusCase
{
    const char* szName;
    std::function<void(SimPrinterState&)> set;
    std::function<void(const QVariantMap&)> check;
};

QString ColorOf(const QVariantMap& map)
{
    // Gives "#rrggbb" in lower case. A missing entry yields an invalid colour, whose name is
    // "#000000", so it cannot pass for one of the expected colours.
    return map.value("statusColor").value<QColor>().name();
}

// The record a poller stores is seen once the status code is the one set.
bool WaitStatus(TeskAgent& agent, int nCode)
{
    // A missing nStatus reads as 0, so waiting for 0 could succeed on an empty map. The callers
    // wait for other codes.
    return WaitFor([&] { return agent.getCurPrinterStatus().value("nStatus").toInt() == nCode; },
                   3000);
}
}  // namespace

TEST(CompanionStatus, MapFromThePrintersVariables)
{
    ASSERT_TRUE(TestNetworkReady());
    // The rows share one printer and one poller, so neighbouring rows need different codes (2, 1,
    // 11, 99, 6). With the same code twice, WaitStatus would accept the record of the row before.
    const StatusCase cases[] = {
        {"printing 42 % with 3900 s left",
         [](SimPrinterState& s)
         {
             s.Vars[16] = 2;
             s.Vars[76] = 42;
             s.Vars[77] = 3900;
         },
         [](const QVariantMap& m)
         {
             // 3900 s is 3600 + 300, shown as 1h:05m.
             EXPECT_EQ(m["status"].toString(), "Printing 42% - 1h:05m");
             EXPECT_EQ(m["percent"].toInt(), 42);
             EXPECT_EQ(m["remineTime"].toInt(), 3900);
             EXPECT_TRUE(m["bPrinting"].toBool());
             EXPECT_EQ(ColorOf(m), "#7ec0ee");
         }},
        {"ready", [](SimPrinterState& s) { s.Vars[16] = 1; },
         [](const QVariantMap& m)
         {
             EXPECT_EQ(m["status"].toString(), "Ready");
             // Vars[76] still holds the 42 of the printing row; outside a print the percentage has
             // to be -1 all the same.
             EXPECT_EQ(m["percent"].toInt(), -1);
             EXPECT_EQ(ColorOf(m), "#c1ffc1");
             EXPECT_FALSE(m["bPrinting"].toBool());
         }},
        {"data preparing", [](SimPrinterState& s) { s.Vars[16] = 11; },
         [](const QVariantMap& m) { EXPECT_EQ(ColorOf(m), "#7ec0ee"); }},
        {"a code the table lacks", [](SimPrinterState& s) { s.Vars[16] = 99; },
         [](const QVariantMap& m)
         {
             // An unknown code gives an empty text and its own colour, not what the last known
             // code left behind.
             EXPECT_EQ(m["status"].toString(), "");
             EXPECT_EQ(ColorOf(m), "#ee0000");
         }},
        {"Z at 12.5 mm, idle, heaters 1 and platform on",
         [](SimPrinterState& s)
         {
             s.Vars[16] = 6;
             s.Vars[0] = 3;
             s.Vars[20] = 1;
             s.Vars[22] = 1;
             // 5000 / 400 is 12.5 mm.
             s.AxisSteps[2] = 5000;  // 400 steps per mm
         },
         [](const QVariantMap& m)
         {
             // posZ carries the opposite sign to the position text, which shows the same height as
             // 12.5.
             EXPECT_DOUBLE_EQ(m["posZ"].toDouble(), -12.5);
             EXPECT_NE(m["strPos"].toString().indexOf("Z:     12.5  E:"), -1)
                 << m["strPos"].toString().toStdString();
             EXPECT_TRUE(m["bIdle"].toBool());
             EXPECT_EQ(m["heatN0"].toInt(), 1);
             EXPECT_EQ(m["heatN1"].toInt(), 0);
             // The platform heater is reported as 4 when on, while heatN0 is 1, so a reader should
             // test for non-zero.
             EXPECT_EQ(m["heatPlat"].toInt(), 4);
             EXPECT_EQ(m["status"].toString(), "Print Finished");
             EXPECT_EQ(m["progress"].toInt(), 0);
         }},
    };
    AgentRig rig(1, 0);
    rig.Wire();
    ASSERT_TRUE(rig.ConnectNet(0));
    for (const StatusCase& tc : cases)
    {
        SCOPED_TRACE(tc.szName);
        int nCode = 0;
        rig.Net(0).With(
            [&](SimPrinterState& s)
            {
                // Clears the code alone; the other variables stay as earlier rows left them. nCode
                // is read back after set, so a row states its code in one place.
                s.Vars[16] = 0;
                tc.set(s);
                nCode = s.Vars[16];
            });
        ASSERT_TRUE(WaitStatus(*rig.agent, nCode));
        const QVariantMap map = rig.agent->getCurPrinterStatus();
        EXPECT_TRUE(map["bConnected"].toBool());
        EXPECT_EQ(map["sn"].toInt(), kNetSerialBase);
        tc.check(map);
    }
    // Without a current printer the map is empty, even though the printer is still connected and
    // polled.
    rig.agent->m_nCurDevSN = -1;
    EXPECT_TRUE(rig.agent->getCurPrinterStatus().isEmpty());
}

TEST(CompanionStatus, ReservedPrinterKeepsItsRecordAndIdlePollerStopsAtOnce)
{
    ASSERT_TRUE(TestNetworkReady());
    AgentRig rig(1, 0);
    rig.Wire();
    ASSERT_TRUE(rig.ConnectNet(0));
    rig.Net(0).SetVar(16, 1);
    ASSERT_TRUE(WaitStatus(*rig.agent, 1));
    // Keeps the device alive after the disconnect at the end, while the owner thread and its guard
    // use the raw pointer.
    const std::shared_ptr<CCommInterface> pDev = rig.Device(kNetSerialBase);

    std::mutex mutex;
    std::condition_variable cv;
    bool bReserved = false;
    bool bRelease = false;
    // The reservation is made on a thread of its own, so that the poller and the test thread are
    // both strangers to it. It lasts until the lambda returns and the guard is destroyed.
    std::thread owner(
        [&]
        {
            DeviceThreadGuard guard(pDev.get());
            std::unique_lock<std::mutex> lock(mutex);
            bReserved = guard.Reserved();
            cv.notify_all();
            // Waiting gives up the mutex, which lets the test thread see bReserved and later set
            // bRelease.
            cv.wait(lock, [&] { return bRelease; });
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return bReserved; });
    }
    rig.Net(0).SetVar(16, 6);
    StudioClient::Pump(400);
    // The printer has said 6 for 400 ms, but the poller may not ask a reserved printer, so the
    // last record stands.
    EXPECT_EQ(rig.agent->getCurPrinterStatus()["nStatus"].toInt(), 1);
    {
        std::lock_guard<std::mutex> lock(mutex);
        bRelease = true;
    }
    cv.notify_all();
    owner.join();
    // No command is sent after the release; the poller has to pick up the new code by itself.
    EXPECT_TRUE(WaitStatus(*rig.agent, 6));

    QElapsedTimer timer;
    timer.start();
    rig.agent->ProcessCmd("disconnect 100");
    // The poller is between polls here. It has to be woken and ended by the disconnect, which
    // returns with the thread already out of the map.
    EXPECT_LT(timer.elapsed(), 300);
    EXPECT_FALSE(rig.Attached(kNetSerialBase));
    EXPECT_TRUE(rig.agent->m_UpdateThreadMap.empty());
}

namespace
{
struct VanishCase
{
    const char* szName;
    std::function<void(AgentRig&, const std::shared_ptr<CCommInterface>&)> run;
};

// Waits until an exchange under way has ended, so the new time-out applies from the next one on.
void SetTimeout(CCommInterface& dev, int nMs)
{
    // Exchanges read it under the device lock.
    std::lock_guard<DeviceLock> guard(dev.m_DevMutex);
    dev.m_nTimeout = nMs;
}
}  // namespace

TEST(CompanionStatus, PrinterThatVanishesTable)
{
    ASSERT_TRUE(TestNetworkReady());
    const VanishCase cases[] = {
        {"it closes the link: no further command, and a reconnect attaches a new poller",
         [](AgentRig& rig, const std::shared_ptr<CCommInterface>& pDev)
         {
             const StatusThread* pOld = rig.agent->m_UpdateThreadMap.begin()->second;
             rig.NetLink(0).CloseConnections();
             ASSERT_TRUE(WaitFor([&] { return !pDev->IsConnected(); }));
             EXPECT_FALSE(rig.agent->getCurPrinterStatus()["bConnected"].toBool());
             // Lets a command that was already on its way arrive before the frames are counted.
             StudioClient::Pump(50);
             const size_t nFrames = rig.NetLink(0).Frames().size();
             StudioClient::Pump(300);
             // A poller that went on after the link closed would have added frames during the 300
             // ms.
             EXPECT_EQ(rig.NetLink(0).Frames().size(), nFrames);
             rig.agent->ProcessCmd("reconnect");
             ASSERT_TRUE(WaitFor(
                 [&]
                 {
                     const auto p = rig.Device(kNetSerialBase);
                     // The reconnect must make a new device. pDev still holds the old one, so its
                     // address cannot have been reused and the comparison can be relied on.
                     return p != nullptr && p != pDev && p->IsConnected();
                 },
                 8000));
             ASSERT_EQ(rig.agent->m_UpdateThreadMap.size(), 1u);
             // The map is keyed by device, so one entry under another key means the old poller has
             // gone and a new one runs.
             EXPECT_NE(rig.agent->m_UpdateThreadMap.begin()->first, pDev.get());
             (void)pOld;
             EXPECT_TRUE(WaitStatus(*rig.agent, 1));
         }},
        {"it falls silent: status -1 at once, answers meanwhile, closed after six time-outs",
         [](AgentRig& rig, const std::shared_ptr<CCommInterface>& pDev)
         {
             SetTimeout(*pDev, 200);
             rig.NetLink(0).AddFault(SimNetFault::Silence("", 1, 0));
             // The first unanswered poll sets -1, while the link stays open until the time-outs
             // add up.
             ASSERT_TRUE(WaitStatus(*rig.agent, -1));
             EXPECT_TRUE(pDev->IsConnected());
             StudioClient client;
             ASSERT_TRUE(client.Connect(rig.agent->ServerPath()));
             QElapsedTimer timer;
             timer.start();
             client.SendFrame("serv_getprinter  ");
             // The silent printer is left out of the list although its link is still open.
             EXPECT_EQ(client.WaitReplies(1, 1000), QStringList{"serv_getprinter []"});
             rig.agent->getCurPrinterStatus();
             // The limit is below the 200 ms time-out, so a call that sat out a whole exchange
             // with the silent printer would exceed it.
             EXPECT_LT(timer.elapsed(), 150);
             // Six time-outs of 200 ms take about 1200 ms, well inside the limit.
             EXPECT_TRUE(WaitFor([&] { return !pDev->IsConnected(); }, 5000));
             EXPECT_GE(pDev->m_nErrCount.load(), 6);
         }},
        {"its tab closed while the poller and a worker are inside exchanges, twice",
         [](AgentRig& rig, const std::shared_ptr<CCommInterface>& pDev)
         {
             // Long enough for the disconnects below to arrive while an exchange is still waiting
             // for its answer.
             SetTimeout(*pDev, 1500);
             rig.NetLink(0).AddFault(SimNetFault::Silence("", 1, 0));
             rig.agent->ProcessCmd("setcurdev 100");
             // A held lock shows that an exchange has begun.
             ASSERT_TRUE(WaitFor([&] { return pDev->m_DevMutex.IsLocked(); }));
             StudioClient::Pump(100);
             // One queued (it runs inside the first one's wait), one direct.
             emit rig.agent->signal_ProcessCmd("disconnect 100");
             rig.agent->ProcessCmd("disconnect 100");
             // The printer is already detached, so this one must find nothing to do.
             rig.agent->ProcessCmd("disconnect 100");
             EXPECT_FALSE(rig.Attached(kNetSerialBase));
             EXPECT_TRUE(rig.agent->m_UpdateThreadMap.empty());
             EXPECT_EQ(rig.agent->m_nCurDevSN.load(), -1);
             // A worker may still be inside its exchange after the disconnect; its end is awaited
             // before the link is checked.
             rig.agent->JoinWorkers();
             EXPECT_FALSE(pDev->IsConnected());
         }},
    };
    for (const VanishCase& tc : cases)
    {
        SCOPED_TRACE(tc.szName);
        AgentRig rig(1, 0);
        rig.Wire();
        ASSERT_TRUE(rig.ConnectNet(0));
        rig.Net(0).SetVar(16, 1);
        // Starts from a known code, so that a later -1 is a real change.
        ASSERT_TRUE(WaitStatus(*rig.agent, 1));
        tc.run(rig, rig.Device(kNetSerialBase));
    }
}
