/*
 * Plays a printer on real sockets: it answers search datagrams, connects back over TCP to the
 * address a connect request names, and feeds the commands in received frames to a SimPrinter. One
 * thread, in Run, does the socket work and uses m_Connections and m_Held without a lock. Other
 * threads read records and change settings under m_mutex, or hand socket work to that thread
 * through Post and wait for it. A command passes from OnTcp through HandleFrame to Answer, where a
 * matching fault can alter or withhold the reply. Connect and Drop take m_mutex themselves, so
 * their callers must not hold it.
 */
#include "tests/support/simprinter/simnetprinter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

#include "foundation/binio.h"
#include "tests/support/simprinter/testnetwork.h"

namespace
{

constexpr uint16_t kPort = 31246;
constexpr size_t kHeader = 9;
constexpr uint8_t kAck = 0x06;

// Takes address and port in host byte order and swaps both here, so callers pass plain numbers
// such as the results of BigEndian32 and BigEndian16.
sockaddr_in SocketAddress(uint32_t nAddress, uint16_t nPort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = htonl(nAddress);
    return address;
}

// Returns a descriptor the caller must close, or -1 with nothing left open. SO_REUSEADDR lets
// several sockets that set it share the broadcast address and port, and SO_BROADCAST is needed
// before a datagram may be sent to a broadcast address.
int BoundUdp(uint32_t nAddress, uint16_t nPort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int nOn = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &nOn, sizeof nOn);
    const sockaddr_in address = SocketAddress(nAddress, nPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The bytes are made unsigned before the shift, as a signed char of 0x80 or more would spread its
// sign over the result. The bytes 7A 0E give 31246. The caller has to know that n + 1 lies inside
// the string.
uint16_t BigEndian16(const std::string& s, size_t n)
{
    return static_cast<uint16_t>((uint8_t(s[n]) << 8) | uint8_t(s[n + 1]));
}

uint32_t BigEndian32(const std::string& s, size_t n)
{
    return (uint32_t(uint8_t(s[n])) << 24) | (uint32_t(uint8_t(s[n + 1])) << 16) |
           (uint32_t(uint8_t(s[n + 2])) << 8) | uint8_t(s[n + 3]);
}

// Checks that at least nPayload bytes follow the 9-byte header, so the fields read afterwards
// exist. The header's own length field is not compared; a caller that needs an exact size tests it
// separately.
bool HasHeader(const std::string& s, uint16_t nType, size_t nPayload)
{
    return s.size() >= kHeader + nPayload && uint8_t(s[0]) == 0xF0 && uint8_t(s[1]) == 0xF0 &&
           s[2] == 0 &&
           ByteReader::FromLittleEndian<uint16_t>(reinterpret_cast<const unsigned char*>(s.data()) +
                                                  3) == nType;
}

// Counts each command that begins with the fault's text, whether or not the fault applies to it,
// so it must run once per command. With nFirst 2 and nCount 2, the second and third matching
// commands are hit and the fourth is not (4 < 2 + 2 fails). An nCount of 0 sets no end.
bool Matches(SimNetFault& fault, const std::string& strCmd)
{
    if (strCmd.compare(0, fault.strCommand.size(), fault.strCommand) != 0)
        return false;
    ++fault.nSeen;
    return fault.nSeen >= fault.nFirst &&
           (fault.nCount == 0 || fault.nSeen < fault.nFirst + fault.nCount);
}

}  // namespace

namespace
{

SimNetFault MakeFault(std::string strCommand, SimNetAction action, int nFirst, int nCount)
{
    SimNetFault f;
    f.strCommand = std::move(strCommand);
    f.Action = action;
    f.nFirst = nFirst;
    f.nCount = nCount;
    return f;
}

}  // namespace

SimNetFault SimNetFault::Split(std::string strCommand, std::vector<size_t> cuts, int nPauseMs,
                               int nFirst, int nCount)
{
    SimNetFault f = MakeFault(std::move(strCommand), SimNetAction::Split, nFirst, nCount);
    f.Cuts = std::move(cuts);
    f.nPauseMs = nPauseMs;
    return f;
}

SimNetFault SimNetFault::Delay(std::string strCommand, int nPauseMs, int nFirst, int nCount)
{
    SimNetFault f = MakeFault(std::move(strCommand), SimNetAction::Delay, nFirst, nCount);
    f.nPauseMs = nPauseMs;
    return f;
}

SimNetFault SimNetFault::Silence(std::string strCommand, int nFirst, int nCount)
{
    return MakeFault(std::move(strCommand), SimNetAction::Silence, nFirst, nCount);
}

SimNetFault SimNetFault::Close(std::string strCommand, int nFirst)
{
    return MakeFault(std::move(strCommand), SimNetAction::Close, nFirst, 1);
}

SimNetFault SimNetFault::Reset(std::string strCommand, int nFirst)
{
    return MakeFault(std::move(strCommand), SimNetAction::Reset, nFirst, 1);
}

SimNetFault SimNetFault::Surplus(std::string strCommand, std::string bytes, int nFirst)
{
    SimNetFault f = MakeFault(std::move(strCommand), SimNetAction::Surplus, nFirst, 1);
    f.Bytes = std::move(bytes);
    return f;
}

SimNetFault SimNetFault::Flood(std::string strCommand, size_t nBytes, int nFirst)
{
    SimNetFault f = MakeFault(std::move(strCommand), SimNetAction::Flood, nFirst, 1);
    f.nFloodBytes = nBytes;
    return f;
}

SimNetFault SimNetFault::Swallow(std::string strCommand, int nFirst, int nCount)
{
    return MakeFault(std::move(strCommand), SimNetAction::Swallow, nFirst, nCount);
}

SimNetPrinter::SimNetPrinter(SimPrinter& printer, int nIndex)
    : m_Printer(printer), m_nAddress(testnet::PrinterAddress(nIndex))
{
    m_nBroadcastFd = BoundUdp(testnet::kBroadcastAddress, kPort);
    m_nUnicastFd = BoundUdp(m_nAddress, kPort);
    m_nWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_bOk = m_nBroadcastFd >= 0 && m_nUnicastFd >= 0 && m_nWakeFd >= 0;
    // Started last, because Run uses the descriptors set above. It starts even when one of them
    // could not be opened: poll skips negative descriptors, and m_bOk keeps the result.
    m_Thread = std::thread([this] { Run(); });
}

SimNetPrinter::~SimNetPrinter()
{
    m_bStop = true;
    const uint64_t nOne = 1;
    // Wakes the poll in Run, which would otherwise notice m_bStop only when its time-out ends.
    if (m_nWakeFd >= 0 && ::write(m_nWakeFd, &nOne, sizeof nOne) < 0)
    {
    }
    // The thread uses the connections and descriptors without a lock, so they may be closed only
    // after it has ended.
    m_Thread.join();
    for (Connection& conn : m_Connections)
        if (conn.fd >= 0)
            ::close(conn.fd);
    for (int fd : {m_nBroadcastFd, m_nUnicastFd, m_nWakeFd})
        if (fd >= 0)
            ::close(fd);
}

// --- settings and records ------------------------------------------------------

void SimNetPrinter::SetName(std::u16string strName)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_strName = std::move(strName);
}

void SimNetPrinter::SetAccessControl(uint8_t nFlag)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_nAccess = nFlag;
}

void SimNetPrinter::SetAnnounce(bool bAnnounce)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bAnnounce = bAnnounce;
}

void SimNetPrinter::SetConnectBack(ConnectBack mode)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_ConnectBack = mode;
    // Restarting the count makes ConnectBack::Once apply to the first request after this call,
    // whatever came before.
    m_nRequestsSinceMode = 0;
}

void SimNetPrinter::AddFault(SimNetFault fault)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_Faults.push_back(std::move(fault));
}

void SimNetPrinter::ClearFaults()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_Faults.clear();
}

std::vector<std::string> SimNetPrinter::Searches()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_Searches;
}

std::vector<std::string> SimNetPrinter::ConnectRequests()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_Requests;
}

void SimNetPrinter::SetKeepFrames(bool bKeep)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bKeepFrames = bKeep;
}

std::vector<SimNetFrame> SimNetPrinter::Frames()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_Frames;
}

std::vector<std::string> SimNetPrinter::Malformed()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_Malformed;
}

int SimNetPrinter::ConnectionsMade()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_nConnectionsMade;
}

int SimNetPrinter::OpenConnections()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_nOpen;
}

int SimNetPrinter::ClosedByPeer()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_nClosedByPeer;
}

std::pair<uint32_t, uint16_t> SimNetPrinter::LastSearchFrom()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_LastSearch;
}

std::pair<uint32_t, uint16_t> SimNetPrinter::LastConnectTarget()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_LastTarget;
}

// Measures real time. The predicate is tested before the deadline, so it runs at least once even
// with nMs 0. It is called without m_mutex held and can therefore use the getters above, which
// lock it.
bool SimNetPrinter::WaitUntil(const std::function<bool()>& pred, int nMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (!pred())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// --- acts asked by tests ------------------------------------------------------------

void SimNetPrinter::Post(std::function<void()> task)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_Tasks.push_back(
            [&task, &done]
            {
                task();
                done.set_value();
            });
    }
    const uint64_t nOne = 1;
    if (::write(m_nWakeFd, &nOne, sizeof nOne) < 0)
    {
    }
    finished.wait();
}

void SimNetPrinter::RunTasks()
{
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The list is taken out under the lock and run without it, because tasks such as Drop and
        // Connect lock m_mutex themselves.
        tasks.swap(m_Tasks);
    }
    for (auto& task : tasks)
        task();
}

void SimNetPrinter::SendDatagram(const std::string& bytes, uint32_t nAddress, uint16_t nPort)
{
    Post(
        [&]
        {
            // Sent from the unicast socket, so the receiver sees the printer's own address and
            // port as the source.
            const sockaddr_in to = SocketAddress(nAddress, nPort);
            ::sendto(m_nUnicastFd, bytes.data(), bytes.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
        });
}

void SimNetPrinter::SendRaw(const std::string& bytes)
{
    Post(
        [&]
        {
            // Searched from the back, so the bytes go to the newest connection still open. With
            // none open, nothing is sent. The bytes go out as given, with no acknowledge added.
            for (auto it = m_Connections.rbegin(); it != m_Connections.rend(); ++it)
            {
                if (it->fd >= 0)
                {
                    SendAll(it->fd, bytes.data(), bytes.size());
                    return;
                }
            }
        });
}

void SimNetPrinter::CloseConnections()
{
    Post(
        [&]
        {
            // Drop only marks an entry with -1, which keeps this loop valid; Run removes the
            // marked entries later in the same pass. These closes do not count in m_nClosedByPeer.
            for (Connection& conn : m_Connections)
                Drop(conn, false);
        });
}

void SimNetPrinter::ResetConnections()
{
    Post(
        [&]
        {
            for (Connection& conn : m_Connections)
                Drop(conn, true);
        });
}

void SimNetPrinter::ConnectTo(uint32_t nAddress, uint16_t nPort)
{
    Post([&] { Connect(nAddress, nPort); });
}

// --- the printer's thread -------------------------------------------------------------

void SimNetPrinter::Run()
{
    while (!m_bStop)
    {
        // Rebuilt on each pass because connections come and go. The first three places are fixed,
        // so connections start at index 3.
        std::vector<pollfd> fds = {
            {m_nWakeFd, POLLIN, 0}, {m_nBroadcastFd, POLLIN, 0}, {m_nUnicastFd, POLLIN, 0}};
        for (const Connection& conn : m_Connections)
            fds.push_back({conn.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), m_Held.empty() ? 50 : 2);
        if (fds[0].revents & POLLIN)
        {
            uint64_t nCount = 0;
            // Reading sets the event counter back to zero; otherwise poll would report it again at
            // once. Several wake-ups may merge into one read, which loses nothing since RunTasks
            // takes the whole list.
            if (::read(m_nWakeFd, &nCount, sizeof nCount) < 0)
            {
            }
            RunTasks();
        }
        if (fds[1].revents & POLLIN)
            OnSearch();
        if (fds[2].revents & POLLIN)
            OnUnicast();
        for (size_t i = 3; i < fds.size(); ++i)
        {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // Looked up by descriptor, not by position: the tasks and datagrams handled above may
            // have added or dropped connections since fds was built.
            for (Connection& conn : m_Connections)
                if (conn.fd == fds[i].fd)
                    OnTcp(conn);
        }
        // Dropped entries are removed only here, when no loop or reference into m_Connections is
        // in use.
        m_Connections.erase(std::remove_if(m_Connections.begin(), m_Connections.end(),
                                           [](const Connection& c) { return c.fd < 0; }),
                            m_Connections.end());
        DeliverHeld();
    }
}

void SimNetPrinter::OnSearch()
{
    char buf[2048];
    sockaddr_in from{};
    socklen_t nFrom = sizeof from;
    const ssize_t n =
        ::recvfrom(m_nBroadcastFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
    if (n <= 0)
        return;
    const std::string datagram(buf, static_cast<size_t>(n));
    // A search needs at least 27 bytes, 9 of header and 18 of payload; longer ones are accepted.
    // Anything else is recorded as malformed and gets no reply.
    if (!HasHeader(datagram, 0x1001, 18))
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_Malformed.push_back("search: " + std::to_string(n) + " bytes");
        return;
    }
    // The reply goes to the port and address written in the payload, at bytes 11 and 13 of the
    // datagram, and not to the sender's socket address.
    const uint16_t nReplyPort = BigEndian16(datagram, kHeader + 2);
    const uint32_t nReplyAddress = BigEndian32(datagram, kHeader + 4);
    std::u16string strName;
    uint8_t nAccess = 0;
    bool bAnnounce = false;
    {
        // The search is recorded even when announcing is off. The settings are copied so that the
        // lock is free while the printer is asked and the reply is sent.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_Searches.push_back(datagram);
        m_LastSearch = {nReplyAddress, nReplyPort};
        strName = m_strName;
        nAccess = m_nAccess;
        bAnnounce = m_bAnnounce;
    }
    if (!bAnnounce)
        return;
    const auto identity = m_Printer.With(
        [](SimPrinterState& s) { return std::make_pair(s.Config.nSerial, s.Config.nPrinterType); });
    std::string out;
    ByteWriter w(out);
    // The announced length of 128 has to match what follows: 16 bytes of identity and access, 16
    // of markers, 32 of filler and 64 of name.
    w.U8(0xF0).U8(0xF0).U8(0).U16(0x4001).U16(128).U16(0);
    w.I32(identity.first).U32(0x44332211).I32(identity.second).U8(nAccess).U8(0).U8(0).U8(0);
    // The PC rewrites bytes 16 to 23 and keeps 24 to 31.
    w.Bytes("\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE", 8).Bytes("KEPT1234", 8);
    out.append(32, '\x5A');
    // The name field holds 32 UTF-16 units. A shorter name is filled with zeros; a longer one is
    // cut, and a name of 32 units or more leaves no closing zero.
    for (size_t i = 0; i < 32; ++i)
        w.U16(i < strName.size() ? static_cast<uint16_t>(strName[i]) : 0);
    const sockaddr_in to = SocketAddress(nReplyAddress, nReplyPort);
    ::sendto(m_nUnicastFd, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
}

void SimNetPrinter::OnUnicast()
{
    char buf[2048];
    const ssize_t n = ::recv(m_nUnicastFd, buf, sizeof buf, 0);
    if (n <= 0)
        return;
    const std::string datagram(buf, static_cast<size_t>(n));
    // Unlike a search, a connect request must have its exact size, 9 + 76 = 85 bytes.
    if (!HasHeader(datagram, 0x1002, 76) || datagram.size() != kHeader + 76)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_Malformed.push_back("unicast datagram: " + std::to_string(n) + " bytes");
        return;
    }
    const uint16_t nPort = BigEndian16(datagram, kHeader + 2);
    const uint32_t nAddress = BigEndian32(datagram, kHeader + 4);
    bool bConnect = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_Requests.push_back(datagram);
        m_LastTarget = {nAddress, nPort};
        // Once connects only for the first request since the mode was set. The count rises in
        // every mode, after this test, so that first request still finds 0.
        bConnect = m_ConnectBack == ConnectBack::Each ||
                   (m_ConnectBack == ConnectBack::Once && m_nRequestsSinceMode == 0);
        ++m_nRequestsSinceMode;
    }
    // Called after the lock is released, since Connect locks m_mutex to update its counts.
    if (bConnect)
        Connect(nAddress, nPort);
}

void SimNetPrinter::Connect(uint32_t nAddress, uint16_t nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // Binding to the printer's own address makes the PC see the connection come from this printer;
    // port 0 lets the system choose a free port.
    const sockaddr_in local = SocketAddress(m_nAddress, 0);
    const sockaddr_in remote = SocketAddress(nAddress, nPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0)
    {
        ::close(fd);
        std::lock_guard<std::mutex> guard(m_mutex);
        m_Malformed.push_back("connect back failed: " + std::string(std::strerror(errno)));
        return;
    }
    const int nOn = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
    m_Connections.push_back({fd, std::string()});
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nConnectionsMade;
    ++m_nOpen;
}

// Does nothing for an entry already dropped, so m_nOpen falls once per connection. Unfinished
// input is discarded with it.
void SimNetPrinter::Drop(Connection& conn, bool bReset)
{
    if (conn.fd < 0)
        return;
    if (bReset)
    {
        // Lingering for zero seconds makes the close abort the connection with a reset, where a
        // normal close ends it in order.
        const linger reset{1, 0};
        ::setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(conn.fd);
    conn.fd = -1;
    conn.in.clear();
    std::lock_guard<std::mutex> guard(m_mutex);
    --m_nOpen;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of a SIGPIPE that would end the process. On an error the rest is
// given up without a report; the connection itself is dropped elsewhere.
void SimNetPrinter::SendAll(int fd, const char* pData, size_t nLen)
{
    size_t nSent = 0;
    while (nSent < nLen)
    {
        const ssize_t n = ::send(fd, pData + nSent, nLen - nSent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        nSent += static_cast<size_t>(n);
    }
}

void SimNetPrinter::OnTcp(Connection& conn)
{
    char buf[65536];
    const ssize_t n = ::recv(conn.fd, buf, sizeof buf, 0);
    // Both an orderly end and a receive error count as closed by the peer.
    if (n <= 0)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            ++m_nClosedByPeer;
        }
        Drop(conn, false);
        return;
    }
    conn.in.append(buf, static_cast<size_t>(n));
    // TCP keeps no frame borders, so input is collected and as many whole frames as it holds are
    // handled. Handling a frame can drop the connection, hence the test of fd on each round.
    while (conn.fd >= 0 && conn.in.size() >= kHeader)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(conn.in.data());
        // After a bad header the next frame's start is unknown, so all collected input is thrown
        // away. The connection stays open.
        if (p[0] != 0xF0 || p[1] != 0xF0 || p[2] != 0 || p[7] != 0 || p[8] != 0)
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_Malformed.push_back("frame header");
            conn.in.clear();
            break;
        }
        const uint16_t nType = ByteReader::FromLittleEndian<uint16_t>(p + 3);
        const uint16_t nLen = ByteReader::FromLittleEndian<uint16_t>(p + 5);
        // Waits for the rest. A frame with a 64-byte payload needs 73 bytes; with 72 collected,
        // the loop ends and the next receive completes it.
        if (conn.in.size() < kHeader + nLen)
            break;
        const std::string payload = conn.in.substr(kHeader, nLen);
        // Removed before the frame is handled, so conn.in already starts at the next frame.
        conn.in.erase(0, kHeader + nLen);
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_bKeepFrames)
                m_Frames.push_back({nType, kHeader + nLen, payload});
        }
        HandleFrame(conn, nType, payload);
    }
}

void SimNetPrinter::HandleFrame(Connection& conn, uint16_t nType, const std::string& payload)
{
    std::string strCmd;
    // A 0x200E frame passes its whole payload on, padding included, and must hold at least 64
    // bytes. A 0x2010 frame loses its last four bytes, which are not checked here, and needs at
    // least one byte before them.
    if (nType == 0x200E && payload.size() >= 64)
        strCmd = payload;
    else if (nType == 0x2010 && payload.size() > 4)
        strCmd = payload.substr(0, payload.size() - 4);
    else
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_Malformed.push_back("frame type " + std::to_string(nType) + " of " +
                              std::to_string(payload.size()) + " bytes");
        return;
    }
    {
        // A frame lost on the way counts for the faults that follow.
        std::lock_guard<std::mutex> guard(m_mutex);
        for (SimNetFault& f : m_Faults)
        {
            if (f.Action != SimNetAction::Swallow ||
                strCmd.compare(0, f.strCommand.size(), f.strCommand) != 0)
                continue;
            // nSeen is raised here only when the frame is swallowed; otherwise TakeFault counts
            // the command later, and counting in both places would shift the range. With nFirst 2
            // and nCount 1, the first command passes and is counted there, and the second is lost
            // here.
            if (f.nSeen + 1 >= f.nFirst && (f.nCount == 0 || f.nSeen + 1 < f.nFirst + f.nCount))
            {
                ++f.nSeen;
                // Returns before OnCommand, so the printer never carries out a swallowed command.
                // With Silence it does, and only the answer is withheld.
                return;
            }
        }
    }
    const std::vector<std::string> answers =
        m_Printer.OnCommand(reinterpret_cast<const uint8_t*>(strCmd.data()), strCmd.size());
    // The printer closed the link during the command: its answers are discarded and Answer is not
    // reached, so TakeFault does not count this command.
    if (m_Printer.TakeLinkClosed())
    {
        Drop(conn, false);
        return;
    }
    std::string bytes;
    for (const std::string& answer : answers)
        bytes += answer + static_cast<char>(kAck);
    Answer(conn, strCmd, std::move(bytes));
}

bool SimNetPrinter::TakeFault(const std::string& strCmd, SimNetFault& fault)
{
    bool bFault = false;
    std::lock_guard<std::mutex> guard(m_mutex);
    for (SimNetFault& f : m_Faults)
    {
        // Matches stands first so that every fault counts the command, even after one has been
        // chosen. If several apply, the one added first wins.
        if (Matches(f, strCmd) && !bFault)
        {
            fault = f;
            bFault = true;
        }
    }
    return bFault;
}

void SimNetPrinter::Answer(Connection& conn, const std::string& strCmd, std::string bytes)
{
    // Taken before any return below, so the request cannot linger and close the link after a later
    // command.
    const bool bCloseAfter = m_Printer.TakeCloseAfterAnswer();
    SimNetFault fault;
    const bool bFault = TakeFault(strCmd, fault);
    // A held answer is stored with its descriptor and sent later by DeliverHeld, unaltered. The
    // fault has already counted the command by then.
    if (m_Printer.IsHolding())
    {
        m_Held.push_back({conn.fd, std::move(bytes), bCloseAfter});
        return;
    }
    if (!bFault)
    {
        SendAll(conn.fd, bytes.data(), bytes.size());
    }
    else
    {
        switch (fault.Action)
        {
            case SimNetAction::Split:
            {
                size_t nFrom = 0;
                for (size_t nCut : fault.Cuts)
                {
                    // Cuts are offsets from the start of the answer. For 8 bytes, cuts 2 and 5
                    // send bytes 0-1, 2-4 and 5-7 with a pause after each of the first two. A cut
                    // past the end is limited to the length, and one that does not advance is
                    // skipped.
                    nCut = std::min(nCut, bytes.size());
                    if (nCut <= nFrom)
                        continue;
                    SendAll(conn.fd, bytes.data() + nFrom, nCut - nFrom);
                    nFrom = nCut;
                    std::this_thread::sleep_for(std::chrono::milliseconds(fault.nPauseMs));
                }
                SendAll(conn.fd, bytes.data() + nFrom, bytes.size() - nFrom);
                break;
            }
            case SimNetAction::Delay:
                // The pause stops the printer's whole thread: other connections, datagrams and
                // posted tasks wait as well.
                std::this_thread::sleep_for(std::chrono::milliseconds(fault.nPauseMs));
                SendAll(conn.fd, bytes.data(), bytes.size());
                break;
            case SimNetAction::Silence:
                break;
            case SimNetAction::Close:
                // The printer has carried out the command, but its answer is never sent. Returning
                // here skips the close below, which is no longer needed.
                Drop(conn, false);
                return;
            case SimNetAction::Reset:
                Drop(conn, true);
                return;
            case SimNetAction::Surplus:
                bytes += fault.Bytes;
                SendAll(conn.fd, bytes.data(), bytes.size());
                break;
            case SimNetAction::Swallow:
                break;
            case SimNetAction::Flood:
            {
                // Sent in place of the answer, in blocks of at most 64 KiB: 100000 bytes go out as
                // 65536 and then 34464.
                const std::string flood(64 * 1024, '\0');
                for (size_t nLeft = fault.nFloodBytes; nLeft > 0 && conn.fd >= 0;)
                {
                    const size_t n = std::min(nLeft, flood.size());
                    SendAll(conn.fd, flood.data(), n);
                    nLeft -= n;
                }
                break;
            }
        }
    }
    if (bCloseAfter)
        Drop(conn, false);
}

void SimNetPrinter::DeliverHeld()
{
    // Once the hold has ended, all stored answers go out in the order they were held.
    if (m_Held.empty() || m_Printer.IsHolding())
        return;
    while (!m_Held.empty())
    {
        Held held = std::move(m_Held.front());
        m_Held.pop_front();
        for (Connection& conn : m_Connections)
        {
            if (conn.fd != held.fd)
                continue;
            SendAll(conn.fd, held.bytes.data(), held.bytes.size());
            if (held.bClose)
                Drop(conn, false);
        }
    }
}
