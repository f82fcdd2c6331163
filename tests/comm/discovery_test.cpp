// Searches on the test network: the interfaces searched, the datagrams the
// printers get, the announcements kept, and hostile datagrams.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/netframes.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/comm/net_fixtures.h"

namespace
{

// The printers' names end in A to P, and the results are looked up under serials 100 to 115, in
// the same order.
constexpr int kPrinters = 16;

// Receives what is broadcast on loopback to the printers' port: the search
// of lo's entry, which no printer gets.
class LoopbackListener
{
public:
    LoopbackListener()
    {
        // Non-blocking, because Take() reads until nothing is left; on a blocking socket its last
        // recv() would wait forever.
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Must be set before bind(), which is when the kernel looks at it. It lets this socket
        // share the port with other UDP sockets that set it too.
        const int nOn = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kPrinterUdpPort);
        address.sin_addr.s_addr = htonl(0x7FFFFFFF);  // 127.255.255.255
        // A constructor has no return value, so the result is kept for Ok(), which the test
        // asserts before it searches.
        m_bOk = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~LoopbackListener() { ::close(m_fd); }
    bool Ok() const { return m_bOk; }
    std::vector<std::string> Take()
    {
        std::vector<std::string> got;
        char buf[1024];
        ssize_t n;
        // An empty queue gives -1 and ends the loop; a datagram of length zero would end it as
        // well. Each recv() takes one whole datagram, cut at 1024 bytes.
        while ((n = ::recv(m_fd, buf, sizeof buf, 0)) > 0)
            got.emplace_back(buf, static_cast<size_t>(n));
        return got;
    }

private:
    int m_fd = -1;
    bool m_bOk = false;
};

// Expected and received searches are compared as whole datagrams, so a change in any byte shows,
// not only in the address and port.
std::string SearchPattern(uint32_t nAddress, uint16_t nPort)
{
    return BuildSearchDatagram(nAddress, nPort);
}

// The port stands high byte first at bytes 11 and 12: 0xC3 0x50 gives 50000. Without the uint8_t
// casts a signed char from 0x80 up would turn negative and spoil the result. The datagram must
// have at least 13 bytes.
uint16_t SearchPort(const std::string& datagram)
{
    return static_cast<uint16_t>((uint8_t(datagram[11]) << 8) | uint8_t(datagram[12]));
}

TEST(CommDiscovery, SixteenPrintersThreeRounds)
{
    REQUIRE_TEST_NETWORK();
    // Bound before the search starts, so that no round is missed; the datagrams wait in the
    // socket's queue until Take() is called near the end.
    LoopbackListener lo;
    ASSERT_TRUE(lo.Ok());
    NetRig rig(kPrinters);
    for (int i = 0; i < kPrinters; ++i)
    {
        // Each name differs in its last letter and holds a character outside ASCII, so a mixed-up
        // record and a narrowed name both show.
        rig.Net(i).SetName(u"Drucker \u00c4 " + std::u16string(1, char16_t(u'A' + i)));
        // Even printers get 1 and odd ones 0, so that a field constant for all records cannot
        // pass.
        rig.Net(i).SetAccessControl(i % 2 == 0 ? 1 : 0);
    }

    // The interfaces: lo, v0 and the printers' /32 addresses, of which
    // only lo and v0 are searched.
    const QList<QNetworkAddressEntry> entries = rig.sock.Run(
        [&]
        {
            QList<QNetworkAddressEntry> list;
            NetworkDevice::Server()->ListBroadcastEntries(list);
            return list;
        });
    QStringList searched;
    // A /32 entry covers a single address, so its broadcast address is its own address and there
    // is nothing to broadcast to.
    for (const QNetworkAddressEntry& entry : entries)
        if (entry.broadcast() != entry.ip())
            searched << entry.ip().toString();
    // The count follows kMaxPrinters, the addresses on the interface, and not the number of
    // printers this test starts.
    EXPECT_EQ(entries.size(), 2 + testnet::kMaxPrinters);
    EXPECT_EQ(searched, QStringList({"127.0.0.1", "10.77.0.1"}));

    rig.finder->SearchPrinters(3);
    ASSERT_TRUE(SimNetPrinter::WaitUntil(
        [&]
        {
            // Both conditions are needed: a printer may have received its third search while its
            // answer is still on the way to the finder.
            for (int i = 0; i < kPrinters; ++i)
                if (rig.Net(i).Searches().size() < 3)
                    return false;
            return rig.finder->GetPrinterList().size() == kPrinters;
        },
        5000));
    // Rounds are 200 ms apart: wait out a fourth one that must not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < kPrinters; ++i)
    {
        const std::vector<std::string> searches = rig.Net(i).Searches();
        // Asserted, not expected, because searches[0] is read below.
        ASSERT_EQ(searches.size(), 3u) << i;
        // The sending port is not known beforehand, so it is taken from the first search; the
        // other rounds must then repeat it byte for byte.
        for (const std::string& datagram : searches)
            EXPECT_EQ(datagram, SearchPattern(testnet::kPcAddress, SearchPort(searches[0])));
        EXPECT_EQ(searches[0], rig.Net(0).Searches()[0]) << "one socket for v0";
    }
    const std::vector<std::string> loSearches = lo.Take();
    ASSERT_EQ(loSearches.size(), 3u);
    EXPECT_EQ(loSearches[0], SearchPattern(0x7F000001, SearchPort(loSearches[0])));

    const std::map<int32_t, AnnouncementEntry> list = rig.finder->GetPrinterList();
    ASSERT_EQ(list.size(), size_t(kPrinters));
    const uint16_t nTcpPort = NetworkDevice::Server()->TcpPort();
    // With port 0 the comparison of the record's address bytes below would prove nothing about a
    // listening server.
    ASSERT_NE(nTcpPort, 0);
    for (int i = 0; i < kPrinters; ++i)
    {
        SCOPED_TRACE(i);
        auto it = list.find(100 + i);
        ASSERT_NE(it, list.end());
        const AnnouncementEntry& entry = it->second;
        EXPECT_EQ(entry.nAddress, testnet::PrinterAddress(i));
        EXPECT_EQ(entry.Record.PrinterType(), 10116);
        EXPECT_EQ(entry.Record.AccessControl(), i % 2 == 0 ? 1 : 0);
        EXPECT_EQ(entry.Record.Name(), u"Drucker \u00c4 " + std::u16string(1, char16_t(u'A' + i)));
        // Bytes 16 to 23 name this PC's TCP server on v0; 24 to 31 stay.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.Record.Bytes.data()) + 16, 16),
                  Bytes({0x00, 0x02, nTcpPort >> 8, nTcpPort & 0xFF, 0x0A, 0x4D, 0x00, 0x01}) +
                      "KEPT1234");
    }
}

// The datagrams come from a function, so they are built only when their case runs. The check gets
// the list without the marker but with the real printer's serial 100, which is why the cases look
// up their own serial.
struct HostileCase
{
    const char* szName;
    std::function<std::vector<std::string>()> datagrams;
    std::function<void(const std::map<int32_t, AnnouncementEntry>&)> check;
};

// Nine bytes: F0 F0 00, the type and the length with their low bytes first, and two zeros. Type
// 0x4001 with length 128 gives 01 40 80 00 in the middle.
std::string Header(uint16_t nType, uint16_t nLen)
{
    return Bytes({0xF0, 0xF0, 0x00, nType & 0xFF, nType >> 8, nLen & 0xFF, nLen >> 8, 0, 0});
}

// The serial follows the 9 header bytes, so 13 bytes are fixed and the rest is filler; a smaller
// nTotal would cut into the serial. A full datagram is 9 + 128 = 137 bytes. The header claims 128
// whatever nTotal is.
std::string Announcement(int32_t nSerial, size_t nTotal, char cFill = '\x33')
{
    std::string datagram = Header(0x4001, 128) + I32(nSerial);
    datagram.resize(nTotal, cFill);
    return datagram;
}

TEST(CommDiscovery, HostileDatagrams)
{
    REQUIRE_TEST_NETWORK();
    const HostileCase cases[] = {
        {"9 bytes: a record of zeros", [] { return std::vector<std::string>{Header(0x4001, 128)}; },
         [](const std::map<int32_t, AnnouncementEntry>& list)
         {
             // Nothing follows the header, so the serial also reads as zero and the entry is kept
             // under key 0.
             ASSERT_EQ(list.count(0), 1u);
             EXPECT_EQ(list.at(0).Record.PrinterType(), 0);
             EXPECT_EQ(list.at(0).Record.Name(), u"");
         }},
        {"137 bytes", [] { return std::vector<std::string>{Announcement(137, 137)}; },
         [](const std::map<int32_t, AnnouncementEntry>& list)
         {
             ASSERT_EQ(list.count(137), 1u);
             // The last record byte, at offset 9 + 127 = 136 of the datagram, must have been
             // copied too.
             EXPECT_EQ(list.at(137).Record.Bytes[127], 0x33);
         }},
        {"600 bytes: cut, the record read",
         [] { return std::vector<std::string>{Announcement(600, 600)}; },
         [](const std::map<int32_t, AnnouncementEntry>& list) { EXPECT_EQ(list.count(600), 1u); }},
        {"a wrong magic",
         []
         {
             std::string datagram = Announcement(41, 137);
             // Only the second byte differs from an announcement that would be accepted, so the
             // refusal can come from nothing else.
             datagram[1] = '\xF1';
             return std::vector<std::string>{datagram};
         },
         [](const std::map<int32_t, AnnouncementEntry>& list) { EXPECT_EQ(list.count(41), 0u); }},
        {"length 0xFFFF on 20 bytes",
         []
         {
             // The header and three numbers are 21 bytes, cut to 20 below. The lost byte is the
             // top byte of 10105 (79 27 00 00), and missing record bytes read as zero, so the type
             // still comes out right.
             std::string datagram = Header(0x4001, 0xFFFF) + I32(42) + I32(0) + I32(10105);
             datagram.resize(20, '\0');
             return std::vector<std::string>{datagram};
         },
         [](const std::map<int32_t, AnnouncementEntry>& list)
         {
             ASSERT_EQ(list.count(42), 1u);
             EXPECT_EQ(list.at(42).Record.PrinterType(), 10105);
             EXPECT_EQ(list.at(42).Record.Bytes[12], 0);
         }},
        {"a name without terminator",
         [] { return std::vector<std::string>{Announcement(43, 137, 'n')}; },
         [](const std::map<int32_t, AnnouncementEntry>& list)
         {
             ASSERT_EQ(list.count(43), 1u);
             // Two filler bytes 0x6E make the character U+6E6E. With no zero to stop at, the name
             // must end after its 32 characters.
             EXPECT_EQ(list.at(43).Record.Name(), std::u16string(32, u'\u6e6e'));
         }},
        {"type 0x4002",
         []
         {
             std::string datagram = Announcement(44, 137);
             // Byte 3 is the low byte of the type, so 0x4001 becomes 0x4002.
             datagram[3] = 0x02;
             return std::vector<std::string>{datagram};
         },
         [](const std::map<int32_t, AnnouncementEntry>& list) { EXPECT_EQ(list.count(44), 0u); }},
        {"5,000 serials",
         []
         {
             std::vector<std::string> datagrams;
             for (int i = 0; i < 5000; ++i)
                 datagrams.push_back(Announcement(10000 + i, 137));
             return datagrams;
         },
         [](const std::map<int32_t, AnnouncementEntry>& list)
         { EXPECT_EQ(list.size(), ConnectServer::kMaxAnnouncements); }},
    };
    // One rig serves the whole table, so each later case also shows that the finder survived the
    // datagrams before it.
    NetRig rig(1);
    constexpr int32_t kMarker = 999999;
    for (const HostileCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // The printer answers the search; then the datagrams, and a
        // marker whose arrival shows that those before it were read.
        ASSERT_EQ(rig.Search(1, 1).count(100), 1u);
        // The datagrams go to where the last search came from, so they reach the finder's socket
        // the way a real answer does.
        const auto from = rig.Net(0).LastSearchFrom();
        size_t nSent = 0;
        for (const std::string& datagram : c.datagrams())
        {
            rig.Net(0).SendDatagram(datagram, from.first, from.second);
            // Paced, so that the socket's receive queue never overflows.
            if (++nSent % 100 == 0)
                SimNetPrinter::WaitUntil(
                    [&] {
                        // After 300 datagrams the list must hold 300 entries before more are sent.
                        // Beyond 1024 no further growth is asked for, as the list has a limit.
                        return rig.finder->GetPrinterList().size() >= std::min<size_t>(nSent, 1024);
                    },
                    1000);
        }
        rig.Net(0).SendDatagram(Announcement(kMarker, 137), from.first, from.second);
        SimNetPrinter::WaitUntil(
            [&]
            {
                const auto list = rig.finder->GetPrinterList();
                // A full list turns the marker away. Without the second condition the case of
                // 5,000 serials would sit out the whole three seconds.
                return list.count(kMarker) == 1 || list.size() == ConnectServer::kMaxAnnouncements;
            },
            3000);
        std::map<int32_t, AnnouncementEntry> list = rig.finder->GetPrinterList();
        list.erase(kMarker);
        c.check(list);
        // The printer's own announcement, and a repeated one, are still kept.
        EXPECT_EQ(list.count(100), 1u);
    }
}

}  // namespace
