/*
 * Finds network printers by UDP broadcast and takes the TCP connections they open back.
 * BeginSearch opens a UDP socket per usable interface entry and sends its rounds on a timer;
 * replies pass from UdpReceive through TakeDatagram into m_Printers. For a connect, the device is
 * entered in m_PendingDevices and SendConnectRequests tells the printer the TCP port; NewConnect
 * matches the peer address to that entry and gives the device a descriptor and a shared
 * SocketBuffer. ReceiveFrom fills that buffer until HangUp, CloseConnection or a shutdown marks it
 * down.
 */
#include "comm/connectserver.h"

#include <fcntl.h>
#include <unistd.h>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>

#include "comm/commassert.h"
#include "comm/commtrace.h"
#include "comm/networkdevice.h"

namespace
{

// The returned string is a temporary that lives to the end of the full expression, so its c_str()
// may be passed straight to CommTrace but must not be kept.
std::string Text(const QString& str)
{
    return str.toStdString();
}

std::string Text(const QHostAddress& address)
{
    return address.toString().toStdString();
}

}  // namespace

std::mutex& DiscoveryLock()
{
    // Built on first use, and independent of any server object, so it can be locked while no
    // server exists.
    static std::mutex lock;
    return lock;
}

ConnectServer::ConnectServer(QObject* pParent) : QObject(pParent)
{
    // Only the interval is set here; SendSearchRound starts the timer when a further round is due.
    m_SearchTimer.setInterval(kSearchRoundGapMs);
    connect(&m_SearchTimer, &QTimer::timeout, this, &ConnectServer::SendSearchRound);
}

ConnectServer::~ConnectServer()
{
    // Sockets go first, while the maps and the timer still exist; the raw device pointers are
    // dropped afterwards under the lock.
    Stop();
    {
        std::lock_guard<std::mutex> guard(DiscoveryLock());
        m_PendingDevices.clear();
        m_Printers.clear();
    }
    // The exchange clears the global pointer only while it still names this server, so another one
    // registered meanwhile stays. It needs a local variable because a failed exchange overwrites
    // the expected value.
    ConnectServer* pSelf = this;
    NetworkDevice::m_pServer.compare_exchange_strong(pSelf, nullptr);
}

void ConnectServer::RunOnServerThread(std::function<void()> fn)
{
    // Work called for on the server's own thread runs at once, ahead of anything other threads
    // have already queued.
    if (QThread::currentThread() == thread())
    {
        fn();
        return;
    }
    bool bWake = false;
    {
        std::lock_guard<std::mutex> guard(m_QueueMutex);
        // Only the push into an empty queue posts a wake-up. Later pushes are covered by it,
        // because RunQueued takes the whole queue: three quick calls can cost one event.
        bWake = m_Queued.empty();
        m_Queued.push_back(std::move(fn));
    }
    if (bWake)
        QMetaObject::invokeMethod(this, "RunQueued", Qt::QueuedConnection);
}

void ConnectServer::RunQueued()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> guard(m_QueueMutex);
        // The queue is swapped out so that the work runs without the mutex; a function that takes
        // long or queues more work then blocks nobody.
        work.swap(m_Queued);
    }
    for (std::function<void()>& fn : work)
        fn();
}

// --- the TCP server ----------------------------------------------------------

void ConnectServer::SetupTcpServer(bool bForce)
{
    if (!bForce && m_pTcpServer != nullptr)
    {
        CommTrace("SetupTcpServer  The TCP server has setuped");
        return;
    }
    CloseTcpServer();
    m_pTcpServer = new QTcpServer(this);
    connect(m_pTcpServer, &QTcpServer::newConnection, this, &ConnectServer::NewConnect);
    connect(m_pTcpServer, &QTcpServer::acceptError, this, &ConnectServer::TcpError);
    // Port 0 lets the system pick a free port, which is read back below. If listening fails,
    // m_nTcpPort stays 0.
    if (!m_pTcpServer->listen(QHostAddress::AnyIPv4, 0))
    {
        CommTrace("m_pTcpServer->listen() error");
        COMM_ASSERT(false, "false");
        return;
    }
    m_nTcpPort = m_pTcpServer->serverPort();
    CommTrace("TcpServer port: %u", unsigned{m_nTcpPort.load()});
}

void ConnectServer::CloseTcpServer()
{
    if (m_pTcpServer == nullptr)
        return;
    // Its accepted connections are its children and go with it.
    for (auto& connection : m_SocketBuffers)
        MarkDown(*connection.second, false);
    // Emptied before the sockets are deleted, so that a hang-up signal raised while they are torn
    // down finds no entry in HangUp and does nothing.
    m_SocketBuffers.clear();
    m_pTcpServer->close();
    delete m_pTcpServer;
    m_pTcpServer = nullptr;
    m_nTcpPort = 0;
}

// --- interfaces and searches -------------------------------------------------

int ConnectServer::ListBroadcastEntries(QList<QNetworkAddressEntry>& entries)
{
    entries.clear();
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces())
    {
        if (iface.hardwareAddress().size() < 2)
        {
            CommTrace("\n Device without hardware: %s", Text(iface.name()).c_str());
            continue;
        }
        CommTrace("\n ******  Device:%s  HardwareAddress:%s", Text(iface.name()).c_str(),
                  Text(iface.hardwareAddress()).c_str());
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
        {
            // An interface with several IPv4 addresses yields one entry for each that has a
            // broadcast address; entries without one cannot carry a search.
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol ||
                entry.broadcast().isNull())
                continue;
            CommTrace(" Available interface - IP: %s Netmask: %s Broadcast: %s",
                      Text(entry.ip()).c_str(), Text(entry.netmask()).c_str(),
                      Text(entry.broadcast()).c_str());
            entries.append(entry);
        }
    }
    return entries.size();
}

void ConnectServer::SetupUdpServer(bool bForce)
{
    if (!bForce && !m_UdpSockets.empty())
    {
        CommTrace("SetupUdpServer  The UDP listen socketes have setuped");
        return;
    }
    // With bForce the sockets are rebuilt from the present interfaces, so addresses that came or
    // went since the last search are taken into account. BeginSearch calls this with
    // DiscoveryLock() held, so it must not take that lock itself.
    CloseUdpSockets();
    QList<QNetworkAddressEntry> entries;
    ListBroadcastEntries(entries);
    for (const QNetworkAddressEntry& entry : entries)
    {
        // A /32 entry's broadcast address is its own: a search there would
        // reach only this host.
        if (entry.broadcast() == entry.ip())
            continue;
        QUdpSocket* pSocket = new QUdpSocket(this);
        // Binding to the entry's own address, not to "any", lets UdpReceive tell from the socket
        // which interface an answer came in on. The system picks the port.
        pSocket->bind(entry.ip(), 0);
        connect(pSocket, SIGNAL(readyRead()), this, SLOT(UdpReceive()));
        m_UdpSockets[pSocket] = entry.broadcast();
    }
}

void ConnectServer::CloseUdpSockets()
{
    for (auto& socket : m_UdpSockets)
    {
        disconnect(socket.first, SIGNAL(readyRead()), this, SLOT(UdpReceive()));
        socket.first->close();
        delete socket.first;
    }
    m_UdpSockets.clear();
}

void ConnectServer::BeginSearch(int nRounds)
{
    // Sockets and timers belong to the server's thread, so a call from elsewhere queues itself and
    // returns before the search has begun.
    if (QThread::currentThread() != thread())
    {
        RunOnServerThread([this, nRounds] { BeginSearch(nRounds); });
        return;
    }
    CommTrace("BeginSearch() send UDP command to search printers");
    // Announcements carry the TCP server's port: a server made after the
    // last one went down has none yet.
    if (m_pTcpServer == nullptr)
        SetupTcpServer(false);
    // A search still running is ended first; otherwise its datagrams would stay in the list and go
    // out along with the new ones.
    EndSearchRounds();
    {
        std::lock_guard<std::mutex> guard(DiscoveryLock());
        SetupUdpServer(true);
        m_Printers.clear();
        // A connect still in its window keeps its registration: forgetting
        // it would time it out although its printer connects back.
        for (auto it = m_PendingDevices.begin(); it != m_PendingDevices.end();)
        {
            // State 0 is a connect whose window is open. Finished and timed-out ones are erased,
            // and erase returns the next iterator, so the loop must not step again.
            if (ConnectStateLocked(*it->second) != 0)
                it = m_PendingDevices.erase(it);
            else
                ++it;
        }
    }
    for (auto& socket : m_UdpSockets)
    {
        // Each datagram is built once from its listening socket's address and port, and every
        // round repeats it.
        const QHostAddress local = socket.first->localAddress();
        m_SearchDatagrams.emplace_back(
            BuildSearchDatagram(local.toIPv4Address(), socket.first->localPort()), socket.second);
        CommTrace(" --- Broadcast @ %s", Text(local).c_str());
    }
    // With no rounds or no usable interface nothing is sent, but the listening sockets stay open
    // and the old announcements are already gone.
    if (nRounds <= 0 || m_SearchDatagrams.empty())
    {
        m_SearchDatagrams.clear();
        return;
    }
    m_pSearchSender = new QUdpSocket(this);
    m_nRoundsLeft = nRounds;
    // The first round goes out here, directly. With nRounds 3 the sends fall at about 0, 200 and
    // 400 ms.
    SendSearchRound();
}

void ConnectServer::SendSearchRound()
{
    if (m_pSearchSender == nullptr || m_nRoundsLeft <= 0)
    {
        EndSearchRounds();
        return;
    }
    for (const auto& datagram : m_SearchDatagrams)
    {
        // A failed send is only traced: the other interfaces still get theirs, and later rounds
        // try again.
        const qint64 nSent = m_pSearchSender->writeDatagram(
            datagram.first.data(), static_cast<qint64>(datagram.first.size()), datagram.second,
            kPrinterUdpPort);
        if (nSent < static_cast<qint64>(datagram.first.size()))
            CommTrace("BeginSearch() Can't send broadcast UPD data!");
    }
    // The timer repeats by itself, so it is started once. From 3 rounds the count goes to 2 and
    // starts it, then to 1, then to 0, which ends the search and frees the sender.
    if (--m_nRoundsLeft > 0)
    {
        if (!m_SearchTimer.isActive())
            m_SearchTimer.start();
    }
    else
    {
        EndSearchRounds();
    }
}

void ConnectServer::EndSearchRounds()
{
    m_SearchTimer.stop();
    m_nRoundsLeft = 0;
    m_SearchDatagrams.clear();
    delete m_pSearchSender;
    m_pSearchSender = nullptr;
}

void ConnectServer::UdpReceive()
{
    CommTrace("UdpReceive() invoked ");
    QUdpSocket* pSocket = qobject_cast<QUdpSocket*>(sender());
    if (pSocket == nullptr)
        return;
    // The address this socket is bound to is one of this host's on the printer's network;
    // TakeDatagram stores it as the address to reply to.
    const uint32_t nInterface = pSocket->localAddress().toIPv4Address();
    // Drains everything waiting, since Qt does not signal readyRead again for datagrams left
    // unread.
    while (pSocket->hasPendingDatagrams())
    {
        if (pSocket->pendingDatagramSize() >= static_cast<qint64>(UDP_BUFSIZE))
            CommTrace("socket->pendingDatagramSize() < UDP_BUFSIZE");
        uint8_t datagram[UDP_BUFSIZE] = {};
        QHostAddress sender;
        // What exceeds the buffer is cut off by the read. An empty datagram gives 0 and is still
        // passed on; only a negative result ends the loop.
        const qint64 nRead = pSocket->readDatagram(reinterpret_cast<char*>(datagram),
                                                   static_cast<qint64>(sizeof datagram), &sender);
        if (nRead < 0)
            break;
        TakeDatagram(datagram, static_cast<size_t>(nRead), sender.toIPv4Address(), nInterface);
    }
}

void ConnectServer::TakeDatagram(const uint8_t* pDatagram, size_t nLen, uint32_t nSender,
                                 uint32_t nInterface)
{
    CommTrace(" *** Get UDP response, Len: %zu", nLen);
    // The length field sizes nothing: the record is read as far as the
    // datagram goes, the rest as zeros.
    const uint16_t nType = HasFrameMagic(pDatagram, nLen) ? FrameType(pDatagram, nLen) : 0;
    if (nType == kFrameEcho)
    {
        CommTrace("Get DEV echo message");
        return;
    }
    if (nType != kFrameAnnouncement)
    {
        CommTrace("Get Other message");
        return;
    }
    AnnouncementEntry entry;
    entry.Record = PrinterAnnouncement::FromDatagram(pDatagram, nLen);
    entry.nAddress = nSender;
    CommTrace(" Printer SN: %d Model: %d Name: %s", entry.Record.SerialNumber(),
              entry.Record.PrinterType(),
              QString::fromStdU16String(entry.Record.Name()).toUtf8().constData());
    // The reply address is put in before the record is stored, so the stored announcement already
    // names this server's port and the interface that heard the printer.
    entry.Record.SetReplyAddress(TcpPort(), nInterface);
    const int32_t nSerial = entry.Record.SerialNumber();
    std::lock_guard<std::mutex> guard(DiscoveryLock());
    // A full list still refreshes printers it knows: with 1024 stored, a known serial number is
    // overwritten and a new one left out. A printer heard on two interfaces keeps the later
    // record.
    if (m_Printers.size() >= kMaxAnnouncements && m_Printers.count(nSerial) == 0)
    {
        CommTrace("UdpReceive() more than %zu printers, %d left out", kMaxAnnouncements, nSerial);
        return;
    }
    m_Printers[nSerial] = entry;
}

// --- connect-back ------------------------------------------------------------

bool ConnectServer::AddPendingDevice(uint32_t nAddress, NetworkDevice* pDevice)
{
    std::lock_guard<std::mutex> guard(DiscoveryLock());
    // An address has one pending device at a time: if one is registered, it stays and the result
    // is false. The map does not own the device, so the entry must be gone before the device is.
    return m_PendingDevices.emplace(nAddress, pDevice).second;
}

int ConnectServer::ConnectStateLocked(const NetworkDevice& device)
{
    COMM_ASSERT(device.m_ConnectedNumber <= device.m_ConnectTryNumber,
                "m_ConnectedNumber <= m_ConnectTryNumber");
    // Returns 0 while the window is open, 1 when connected, 2 when timed out with nothing. With 2
    // tries and 1 connection the state is 0 up to and including the timeout, then 1; with no
    // connection it turns 2.
    if (device.m_ConnectedNumber >= device.m_ConnectTryNumber)
        return 1;
    const int64_t nElapsed = device.Clock().ElapsedMs(device.m_ConnectStart);
    if (nElapsed <= device.m_nConnectTimeout)
        return 0;
    return device.m_ConnectedNumber > 0 ? 1 : 2;
}

void ConnectServer::SendConnectRequests(uint32_t nPrinter, std::string request, int nTries)
{
    RunOnServerThread(
        [this, nPrinter, request = std::move(request), nTries]() mutable
        {
            if (m_pTcpServer == nullptr)
                SetupTcpServer(false);
            // The reply port is this server's: an announcement stored before
            // a server went down names the old one.
            const uint16_t nPort = TcpPort();
            // The port is written high byte first: 50000 is 0xC350, so 0xC3 and then 0x50. The
            // request must be at least four bytes longer than the frame header.
            request[kFrameHeaderBytes + 2] = static_cast<char>(nPort >> 8);
            request[kFrameHeaderBytes + 3] = static_cast<char>(nPort & 0xFF);
            if (nTries <= 0)
            {
                WipeBytes(request);
                return;
            }
            QUdpSocket* pSocket = new QUdpSocket(this);
            QTimer* pTimer = new QTimer(pSocket);
            // The lambda is copied into the timer connection, so the text and the count are
            // shared; the direct call and the timer's calls then count down the same number.
            auto pRequest = std::make_shared<std::string>(std::move(request));
            auto nLeft = std::make_shared<int>(nTries);
            auto sendOne = [pSocket, pTimer, pRequest, nLeft, nPrinter]
            {
                pSocket->writeDatagram(pRequest->data(), static_cast<qint64>(pRequest->size()),
                                       QHostAddress(nPrinter), kPrinterUdpPort);
                if (--*nLeft <= 0)
                {
                    WipeBytes(*pRequest);
                    pTimer->stop();
                    // This may run inside the timeout of a timer that the socket owns, so deletion
                    // waits for the event loop; the timer goes with the socket.
                    pSocket->deleteLater();
                }
            };
            connect(pTimer, &QTimer::timeout, pSocket, sendOne);
            pTimer->setInterval(kConnectGapMs);
            // The first send is immediate: 3 tries go out at about 0, 100 and 200 ms. After a
            // single try the count is already 0 and the timer is never started.
            sendOne();
            if (*nLeft > 0)
                pTimer->start();
        });
}

void ConnectServer::CloseAtOnce(QTcpSocket* pSocket, const char* szWhy)
{
    CommTrace("%s", szWhy);
    // Drops the connection without waiting for unsent data. The callers reach this before the
    // socket has a buffer entry, so there is none to remove.
    pSocket->abort();
    pSocket->deleteLater();
}

void ConnectServer::NewConnect()
{
    if (m_pTcpServer == nullptr)
        return;
    // One signal may stand for several connections, so all waiting ones are taken.
    while (QTcpSocket* pSocket = m_pTcpServer->nextPendingConnection())
    {
        bool bIpv4 = false;
        const uint32_t nPeer = pSocket->peerAddress().toIPv4Address(&bIpv4);
        CommTrace("TCP Socket with %s:%u --- %s:%u", Text(pSocket->localAddress()).c_str(),
                  unsigned{pSocket->localPort()}, Text(pSocket->peerAddress()).c_str(),
                  unsigned{pSocket->peerPort()});
        // A unique_lock, so that each refusal can release the lock before it traces and closes the
        // socket.
        std::unique_lock<std::mutex> guard(DiscoveryLock());
        auto it = bIpv4 ? m_PendingDevices.find(nPeer) : m_PendingDevices.end();
        if (it == m_PendingDevices.end())
        {
            guard.unlock();
            CommTrace(" **** Error: Can't Find client with the ip %s",
                      Text(pSocket->peerAddress()).c_str());
            CloseAtOnce(pSocket, "NewConnect() closed: no connect pending for it");
            continue;
        }
        NetworkDevice* pDevice = it->second;
        if (ConnectStateLocked(*pDevice) != 0)
        {
            guard.unlock();
            CloseAtOnce(pSocket, " The device has connected or timeout, can't accept connections");
            continue;
        }
        // Counted under the lock, so ConnectStateLocked sees it at once; when the count reaches
        // the tries, further connections from this address are refused.
        ++pDevice->m_ConnectedNumber;
        // The duplicate descriptor belongs to the device; it outlives Qt's,
        // which Qt closes when the peer hangs up.
        const int nDescriptor =
            fcntl(static_cast<int>(pSocket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        if (nDescriptor < 0)
        {
            guard.unlock();
            CloseAtOnce(pSocket, "NewConnect() closed: its descriptor can't be duplicated");
            continue;
        }
        // Shared by server and device: the server can drop its entry while a reader still holds
        // the buffer, and the reverse.
        auto pLink = std::make_shared<SocketBuffer>();
        m_SocketBuffers[pSocket] = pLink;
        connect(pSocket, &QTcpSocket::readyRead, this, &ConnectServer::TcpReceive);
        connect(pSocket, &QTcpSocket::disconnected, this, &ConnectServer::TcpHungUp);
        // A reset may come as an error without a disconnect; the hang-up is
        // handled once the signal has returned.
        connect(pSocket, &QAbstractSocket::errorOccurred, this,
                [this, pGuard = QPointer<QTcpSocket>(pSocket)](QAbstractSocket::SocketError error)
                {
                    // These two errors leave the connection up; any other one is treated as a
                    // hang-up.
                    if (error == QAbstractSocket::SocketTimeoutError ||
                        error == QAbstractSocket::TemporaryError)
                        return;
                    CommTrace("TcpError %d", static_cast<int>(error));
                    QMetaObject::invokeMethod(
                        this,
                        [this, pGuard]
                        {
                            // The socket may be deleted before the queued call runs, which
                            // QPointer shows as null. If disconnected was handled first, HangUp
                            // finds no entry and returns.
                            if (pGuard)
                                HangUp(pGuard.data());
                        },
                        Qt::QueuedConnection);
                });
        // Under the discovery lock, so that the device cannot go meanwhile;
        // the attach takes the device lock only when it is free (else its
        // holder does it when it lets go), so nothing waits here.
        pDevice->AttachConnection(pSocket, nDescriptor, pLink);
        guard.unlock();
        // Bytes that came with the connection.
        if (pSocket->bytesAvailable() > 0)
            ReceiveFrom(pSocket);
    }
}

void ConnectServer::TcpError(QAbstractSocket::SocketError socketError)
{
    CommTrace("TcpError %d", static_cast<int>(socketError));
}

std::shared_ptr<SocketBuffer> ConnectServer::ReceiveFrom(QTcpSocket* pSocket)
{
    auto it = m_SocketBuffers.find(pSocket);
    if (it == m_SocketBuffers.end())
    {
        // Not attached (closed at once): nothing of it is kept.
        pSocket->readAll();
        return nullptr;
    }
    const QByteArray bytes = pSocket->readAll();
    SocketBuffer& buffer = *it->second;
    {
        std::lock_guard<std::mutex> guard(buffer.mutex);
        // The buffer never exceeds the limit here, so the subtraction cannot wrap. With 65000 of
        // 65536 bytes held, 1000 arriving bytes give 536 kept and 464 dropped.
        const size_t nRoom = SocketBuffer::kMaxBufferedBytes - buffer.bytes.size();
        const size_t nTake = std::min(nRoom, static_cast<size_t>(bytes.size()));
        buffer.bytes.append(bytes.constData(), nTake);
        if (nTake < static_cast<size_t>(bytes.size()))
        {
            if (buffer.nDropped == 0)
                CommTrace("TcpReceive() receive buffer full, bytes dropped");
            buffer.nDropped += static_cast<size_t>(bytes.size()) - nTake;
        }
        else
        {
            // A piece that fits whole ends the overflow, so the next one is traced again and
            // counted from zero.
            buffer.nDropped = 0;
        }
        // Counted even when every byte was dropped, so a reader can tell that something arrived.
        ++buffer.nPieces;
    }
    // Notified after the mutex is released, so a woken reader does not block on it straight away.
    buffer.arrived.notify_all();
    return it->second;
}

void ConnectServer::TcpReceive()
{
    if (QTcpSocket* pSocket = qobject_cast<QTcpSocket*>(sender()))
        ReceiveFrom(pSocket);
}

void ConnectServer::TcpConnected()
{
    CommTrace("TcpConnected Connected to a new printer!");
}

void ConnectServer::TcpHungUp()
{
    if (QTcpSocket* pSocket = qobject_cast<QTcpSocket*>(sender()))
        HangUp(pSocket);
}

void ConnectServer::HangUp(QTcpSocket* pSocket)
{
    auto it = m_SocketBuffers.find(pSocket);
    if (it == m_SocketBuffers.end())
        return;
    // The last bytes are moved to the buffer before it is marked down, so an answer sent just
    // before the close can still be read.
    if (pSocket->bytesAvailable() > 0)
        ReceiveFrom(pSocket);
    // Keeps the buffer alive past the erase. The entry goes before abort(), whose own signals must
    // not lead back into a second hang-up.
    std::shared_ptr<SocketBuffer> pLink = it->second;
    m_SocketBuffers.erase(it);
    CommTrace("TcpHungUp() the printer %s closed its connection",
              Text(pSocket->peerAddress()).c_str());
    MarkDown(*pLink, true);
    pSocket->disconnect(this);
    pSocket->abort();
    // This can run inside one of the socket's own signals, so it must not be deleted here
    // directly.
    pSocket->deleteLater();
}

void ConnectServer::MarkDown(SocketBuffer& link, bool bHungUp)
{
    {
        std::lock_guard<std::mutex> guard(link.mutex);
        // bUp is atomic, yet it is set under the mutex: a reader that has just checked it and is
        // about to wait would otherwise miss the notification.
        link.bUp = false;
        if (bHungUp)
            link.bHungUp = true;
    }
    link.arrived.notify_all();
}

void ConnectServer::CloseConnection(QTcpSocket* pSocket)
{
    RunOnServerThread(
        [this, pSocket]
        {
            // The pointer serves only as a key until it is found. A connection that has already
            // hung up has no entry, and its socket is not touched.
            auto it = m_SocketBuffers.find(pSocket);
            if (it == m_SocketBuffers.end())
                return;
            // Passing false leaves bHungUp as it is, so a close from this side is not reported as
            // the peer's.
            MarkDown(*it->second, false);
            m_SocketBuffers.erase(it);
            pSocket->disconnect(this);
            pSocket->abort();
            pSocket->deleteLater();
        });
}

void ConnectServer::Stop()
{
    EndSearchRounds();
    std::map<QTcpSocket*, std::shared_ptr<SocketBuffer>> connections;
    {
        std::lock_guard<std::mutex> guard(DiscoveryLock());
        // The connections are taken out first, so CloseTcpServer finds none to mark and takes no
        // buffer mutex while the discovery lock is held. It deletes the sockets, so the keys of
        // this map must not be used afterwards; only the buffers are.
        connections.swap(m_SocketBuffers);
        CloseTcpServer();
        CloseUdpSockets();
    }
    // Readers of the closed connections wake and fail.
    for (auto& connection : connections)
        MarkDown(*connection.second, false);
}
