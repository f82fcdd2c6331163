// Connecting to printers on the test network: the connect request, the
// connections back and the connect window, which runs on the device's
// clock (a manual one here, so that windows end when the test says).

#include <gtest/gtest.h>

#include "comm/netframes.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/comm/net_fixtures.h"
#include "tests/support/simprinter/manualclock.h"

namespace
{

using Mode = SimNetPrinter::ConnectBack;

// Each row gets a rig, a device and a clock of its own, so counts start from zero. The fields
// after the callback are what the test expects once the callback has run, and trailing ones may be
// left out for the usual case of one connection that is kept.
struct ConnectCase
{
    const char* szName;
    Mode mode = Mode::Each;
    int nTries = 2;
    QString strPassword;
    // After the connect: what the test does, then the states expected in
    // the window and after it, and the connections the printer made.
    std::function<void(NetRig&, NetworkDevice&, const AnnouncementEntry&)> during;
    // Across the rows, 0 means the window is still running, 1 means connected and 2 means the
    // window ended with no connection. With two tries, one connection back leaves 0 until the
    // window ends, while two give 1 early.
    int nStateInWindow = 0;
    int nStateAfter = 1;
    int nConnectionsMade = 1;
    bool bConnected = true;
    int nClosedByPc = 0;  // connections the PC closed at once
};

constexpr int kWindowMs = 3000;

// Returns the whole field with its zero padding. substr throws when the request is shorter than
// the offset, so the caller asserts the 85-byte size first.
std::string PasswordField(const std::string& request)
{
    return request.substr(kFrameHeaderBytes + kConnectPasswordOffset, kConnectPasswordBytes);
}

TEST(CommConnect, ConnectTable)
{
    REQUIRE_TEST_NETWORK();
    const ConnectCase cases[] = {
        {"a 10-character password, back once", Mode::Once, 2, "0123456789", nullptr, 0, 1, 1},
        {"an empty password, back once", Mode::Once, 2, "", nullptr, 0, 1, 1},
        // Both tries connect: complete at once; the first connection is
        // replaced and closed.
        {"back twice", Mode::Each, 2, "", nullptr, 1, 1, 2, true, 1},
        {"never back", Mode::Never, 2, "", nullptr, 0, 2, 0, false},
        {"a repeated connect", Mode::Once, 2, "",
         [](NetRig& rig, NetworkDevice& dev, const AnnouncementEntry& entry)
         {
             const size_t nRequests = rig.Net(0).ConnectRequests().size();
             EXPECT_FALSE(dev.ConnectPrinter(entry, 2, kWindowMs, ""));
             // A datagram that must not come can't be waited for, so real time is given for a
             // stray one to arrive before the count is compared.
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             EXPECT_EQ(rig.Net(0).ConnectRequests().size(), nRequests) << "no datagram";
         },
         0, 1, 1},
        {"a search while the connect is pending", Mode::Never, 2, "",
         [](NetRig& rig, NetworkDevice&, const AnnouncementEntry&)
         {
             // The printer doesn't connect by itself in this row, so the one connection is made by
             // hand after the search. It counts only if the search left the pending connect in
             // place.
             rig.Search(1, 1);
             const auto target = rig.Net(0).LastConnectTarget();
             rig.Net(0).ConnectTo(target.first, target.second);
         },
         0, 1, 1},
        {"an unregistered printer", Mode::Once, 2, "",
         [](NetRig& rig, NetworkDevice&, const AnnouncementEntry&)
         {
             // The second printer uses the address that was sent to the first. Its closed
             // connection is counted on its own side, so the row's counts for the first printer
             // stay at one made and none closed.
             const auto target = rig.Net(0).LastConnectTarget();
             rig.Net(1).ConnectTo(target.first, target.second);
             EXPECT_TRUE(
                 SimNetPrinter::WaitUntil([&] { return rig.Net(1).ClosedByPeer() == 1; }, 3000));
             rig.Net(1).SendRaw("unread bytes\x06");
         },
         0, 1, 1},
        {"a third connection", Mode::Each, 2, "",
         [](NetRig& rig, NetworkDevice&, const AnnouncementEntry&)
         {
             // Both tries are already answered here, so this connection is surplus. Of three made,
             // two are closed and one stays attached.
             const auto target = rig.Net(0).LastConnectTarget();
             rig.Net(0).ConnectTo(target.first, target.second);
         },
         1, 1, 3, true, 2},
    };
    for (const ConnectCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        NetRig rig(2);
        rig.Net(0).SetConnectBack(c.mode);
        const auto found = rig.Search(1, 2);
        ASSERT_EQ(found.count(100), 1u);
        const AnnouncementEntry& entry = found.at(100);
        std::unique_ptr<NetworkDevice> dev = rig.MakeDevice();
        auto clock = std::make_shared<ManualClock>();
        // Set before the connect so that the window's start and end are both measured on the
        // manual clock.
        dev->SetClock(clock);
        ASSERT_TRUE(dev->ConnectPrinter(entry, c.nTries, kWindowMs, c.strPassword));

        // The requests: c.nTries of 85 bytes, the password's first 8 bytes.
        ASSERT_TRUE(SimNetPrinter::WaitUntil(
            [&] { return rig.Net(0).ConnectRequests().size() == size_t(c.nTries); }, 3000));
        for (const std::string& request : rig.Net(0).ConnectRequests())
        {
            ASSERT_EQ(request.size(), 85u);
            EXPECT_EQ(
                request.substr(kFrameHeaderBytes, 16),
                std::string(reinterpret_cast<const char*>(entry.Record.Bytes.data()) + 16, 16));
            // "0123456789" is cut to "01234567", and an empty password becomes eight zero bytes.
            std::string strField = c.strPassword.toStdString().substr(0, 8);
            strField.resize(8, '\0');
            EXPECT_EQ(PasswordField(request), strField);
        }
        // The limit of nTries leaves out connections the callback makes: the third-connection row
        // waits for min(3, 2) = 2. The result is ignored because the pending-search row has no
        // connection yet, and its wait simply runs out.
        SimNetPrinter::WaitUntil(
            [&] { return rig.Net(0).ConnectionsMade() >= std::min(c.nConnectionsMade, c.nTries); },
            3000);
        SimNetPrinter::WaitUntil(
            [&]
            {
                // The count changes on the socket thread, so it is read under the discovery lock.
                std::lock_guard<std::mutex> guard(DiscoveryLock());
                return dev->m_ConnectedNumber >= std::min(rig.Net(0).ConnectionsMade(), c.nTries);
            },
            3000);
        if (c.during)
            c.during(rig, *dev, entry);
        SimNetPrinter::WaitUntil([&] { return rig.Net(0).ConnectionsMade() == c.nConnectionsMade; },
                                 3000);
        // Accepted on the socket thread before the window is moved on.
        SimNetPrinter::WaitUntil(
            [&]
            {
                std::lock_guard<std::mutex> guard(DiscoveryLock());
                return dev->m_ConnectedNumber >= std::min(c.nConnectionsMade, c.nTries);
            },
            3000);
        EXPECT_EQ(dev->IsConnecting(), c.nStateInWindow);
        // The end is inclusive: at 3000 ms the state still holds, and at 3001 ms it changes.
        clock->Advance(std::chrono::milliseconds(kWindowMs));
        EXPECT_EQ(dev->IsConnecting(), c.nStateInWindow) << "the window's last millisecond";
        clock->Advance(std::chrono::milliseconds(1));
        EXPECT_EQ(dev->IsConnecting(), c.nStateAfter);

        // A connection after the window is closed at once.
        const auto target = rig.Net(0).LastConnectTarget();
        if (target.second != 0)
            rig.Net(0).ConnectTo(target.first, target.second);
        // The late connection adds one to the row's count, so "back twice" expects 1 + 1 = 2
        // closed.
        const int nClosed = c.nClosedByPc + (target.second != 0 ? 1 : 0);
        EXPECT_TRUE(
            SimNetPrinter::WaitUntil([&] { return rig.Net(0).ClosedByPeer() == nClosed; }, 3000))
            << rig.Net(0).ClosedByPeer() << " of " << nClosed;
        EXPECT_EQ(dev->IsConnected(), c.bConnected);
        // Only the attached connection is held, with its buffer.
        EXPECT_EQ(rig.sock.Run([] { return NetworkDevice::Server()->HeldConnections(); }),
                  c.bConnected ? 1 : 0);
        if (c.bConnected)
        {
            // The manual clock moves only when the test advances it, so the real clock is put back
            // before a query that may have to time its answer.
            dev->SetClock(SystemClock());
            PrinterInfo info;
            EXPECT_EQ(dev->GetPrinterInfo(info), 1);
            EXPECT_STREQ(info.szSerialNumber, "100");
        }
        rig.Destroy(dev);
    }
}

}  // namespace
