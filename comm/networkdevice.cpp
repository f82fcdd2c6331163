/*
 * Carries commands to one printer over a TCP link that the shared ConnectServer accepts and hands
 * over through AttachConnection. Write drains leftovers if the last read left any, empties the
 * receive buffer, frames the command and sends it; ReadFromBuf then feeds arriving pieces to the
 * AnswerCollector until it reports an end. The SocketBuffer joins the two sides: its mutex guards
 * the bytes, and its flags tell waiting threads of a hang-up. The device lock guards socket and
 * descriptor, while DiscoveryLock guards the count of devices, the pending connects and the
 * connect window.
 */
#include "comm/networkdevice.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostInfo>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "comm/commassert.h"
#include "comm/commtrace.h"
#include "foundation/binio.h"

std::atomic<ConnectServer*> NetworkDevice::m_pServer{nullptr};

namespace
{

// Live devices; the last one takes the server down. Under DiscoveryLock().
int g_nLiveDevices = 0;
std::atomic<int> g_nInitCount{0};

// After a time-out or a surplus the next write drops what still arrives
// until the link has been quiet this long, for at most the second value.
constexpr int kQuietMs = 100;
constexpr int kMaxDrainMs = 1000;
// A send that must wait for room waits in slices this long on the server's
// thread, which processes its events between them.
constexpr int kSendWaitSliceMs = 10;

constexpr uint8_t kMotionBatch = '/';
constexpr uint8_t kVarRemoteClient = 192;

}  // namespace

NetworkDevice::NetworkDevice(QObject* pParent)
{
    m_ConnectStart = Clock().Now();
    {
        // Counting and creating happen under one lock, so the destructor of another device cannot
        // take the server away in between.
        std::lock_guard<std::mutex> guard(DiscoveryLock());
        ++g_nLiveDevices;
        if (m_pServer.load() == nullptr)
            m_pServer = new ConnectServer(pParent);
    }
    m_nTimeout = kNetworkTimeoutMs;
    m_DataPackageSize = kNetworkPackageSize;
    m_nConnectType = kLinkNetwork;
}

NetworkDevice::~NetworkDevice()
{
    {
        // Taken out first, so that the pending map keeps no pointer to a device that is going
        // away.
        std::lock_guard<std::mutex> guard(DiscoveryLock());
        if (ConnectServer* pServer = m_pServer.load())
        {
            auto& pending = pServer->m_PendingDevices;
            for (auto it = pending.begin(); it != pending.end();)
                it = it->second == this ? pending.erase(it) : std::next(it);
        }
    }
    // Closing hands the socket to the server, so it has to come before this device gives up its
    // share in the server below.
    m_DevMutex.lock();
    CloseSocket();
    m_DevMutex.unlock();
    ConnectServer* pServer = nullptr;
    {
        std::lock_guard<std::mutex> guard(DiscoveryLock());
        // The count and the exchange share one lock: a device constructed right after finds null
        // and makes a new server instead of picking up the one about to be deleted.
        if (--g_nLiveDevices > 0)
            return;
        pServer = m_pServer.exchange(nullptr);
    }
    COMM_ASSERT(pServer != nullptr, "m_pServer");
    if (pServer == nullptr)
        return;
    // Its timers and sockets belong to its thread.
    if (QThread::currentThread() == pServer->thread())
        delete pServer;
    else
        pServer->deleteLater();
}

// --- transport operations ----------------------------------------------------

bool NetworkDevice::IsInSocketThread() const
{
    const ConnectServer* pServer = m_pServer.load();
    return pServer != nullptr && QThread::currentThread() == pServer->thread();
}

bool NetworkDevice::IsConnected() const
{
    // The local shared_ptr keeps the buffer alive even if another thread closes the connection
    // during this call.
    const std::shared_ptr<SocketBuffer> pLink = std::atomic_load(&m_pLink);
    return pLink != nullptr && pLink->bUp.load();
}

void NetworkDevice::Disconnect()
{
    RunUnderDeviceLock([this] { CloseSocket(); }, "Disconnect");
}

void NetworkDevice::OnDisconnected()
{
    // Motion batches on the next connection are numbered from 0 again.
    m_nMotionSeq = 0;
    SetVar(kVarRemoteClient, 0);
}

void NetworkDevice::CloseSocket()
{
    // The members are copied and cleared before anything is closed, so a second call finds nothing
    // to do and does not close a descriptor number that may by then belong to another file.
    QTcpSocket* pSocket = m_pSocket;
    const int nDescriptor = m_nSocketDescriptor;
    std::shared_ptr<SocketBuffer> pLink = std::atomic_load(&m_pLink);
    m_pSocket = nullptr;
    m_nSocketDescriptor = -1;
    std::atomic_store(&m_pLink, std::shared_ptr<SocketBuffer>());
    if (pLink != nullptr)
    {
        {
            // Waiting reads test bUp under this mutex. Changing it under the same mutex means a
            // reader cannot miss the change between its test and its sleep.
            std::lock_guard<std::mutex> guard(pLink->mutex);
            pLink->bUp = false;
        }
        pLink->arrived.notify_all();
    }
    if (nDescriptor >= 0)
    {
        // The printer sees the close now, though Qt closes its own
        // descriptor only when its thread gets to it.
        ::shutdown(nDescriptor, SHUT_RDWR);
        ::close(nDescriptor);
    }
    ConnectServer* pServer = m_pServer.load();
    if (pSocket != nullptr && pServer != nullptr)
        pServer->CloseConnection(pSocket);
}

void NetworkDevice::AttachConnection(QTcpSocket* pSocket, int nDescriptor,
                                     std::shared_ptr<SocketBuffer> pLink)
{
    // The arguments are captured by value, the link with its own reference, so the lambda does not
    // depend on this call's stack frame if it runs later.
    m_DevMutex.RunOrDefer(
        [this, pSocket, nDescriptor, pLink]
        {
            // A connection that a later one replaces is closed at once.
            CloseSocket();
            m_pSocket = pSocket;
            m_nSocketDescriptor = nDescriptor;
            // Late bytes of the old connection cannot turn up in the new buffer, so there is
            // nothing to drain.
            m_bDropLate = false;
            std::atomic_store(&m_pLink, pLink);
        });
}

size_t NetworkDevice::PendingReceiveBytes() const
{
    const std::shared_ptr<SocketBuffer> pLink = std::atomic_load(&m_pLink);
    if (pLink == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(pLink->mutex);
    return pLink->bytes.size();
}

// --- frames and writes ---------------------------------------------------------

int NetworkDevice::BuildFrame(const uint8_t* pCmd, int nLen)
{
    // pCmd must hold at least one byte, since the first one selects the frame type.
    const size_t nCmd = static_cast<size_t>(nLen);
    if (pCmd[0] == kMotionBatch)
    {
        // 13 is the 9-byte header plus the 4-byte sequence number. A batch of 20 bytes has a
        // payload of 24 and a frame of 33; the longest that fits is 16371 bytes.
        if (nCmd + 13 > sizeof m_SendBuf)
            return -1;
        WriteFrameHeader(m_SendBuf, kFrameMotion, static_cast<uint16_t>(nCmd + 4));
        std::memcpy(m_SendBuf + kFrameHeaderBytes, pCmd, nCmd);
        ByteWriter::ToLittleEndian(m_nMotionSeq, m_SendBuf + kFrameHeaderBytes + nCmd);
        // The number is used up when the frame is built, whether or not the send then succeeds.
        ++m_nMotionSeq;
        return nLen + 13;
    }
    // A 5-byte command is padded to 64 and gives a frame of 73 bytes; one of 100 bytes is not
    // padded and gives 109.
    const size_t nPayload = std::max(nCmd, kCommandPayloadMin);
    if (nPayload + kFrameHeaderBytes > sizeof m_SendBuf)
        return -1;
    WriteFrameHeader(m_SendBuf, kFrameCommand, static_cast<uint16_t>(nPayload));
    std::memcpy(m_SendBuf + kFrameHeaderBytes, pCmd, nCmd);
    // The send buffer is reused, so without this the padding would carry bytes of an earlier
    // frame.
    std::memset(m_SendBuf + kFrameHeaderBytes + nCmd, 0, nPayload - nCmd);
    return static_cast<int>(nPayload + kFrameHeaderBytes);
}

int NetworkDevice::Write(const uint8_t* pData, int nLen, int nTimeoutMs)
{
    COMM_ASSERT(nLen > 0, "nDataLen>0");
    const std::shared_ptr<SocketBuffer> pLink = std::atomic_load(&m_pLink);
    // pLink still refers to the old buffer after the close, and its bUp stays false, so the check
    // below fails this write.
    if (pLink != nullptr && !pLink->bUp)
        CloseSocket();  // it hung up: let go of it (under the device lock)
    if (nLen <= 0 || pLink == nullptr || m_nSocketDescriptor < 0 || !pLink->bUp)
    {
        CommTrace("no tcp socket");
        CommTrace("Write() Error Code:%d", kCommFailed);
        return kCommFailed;
    }
    if (m_bDropLate)
    {
        // The drain comes before the send because once the command is out, a late byte can no
        // longer be told from its answer. Its time is not counted against nTimeoutMs.
        DropUntilQuiet(*pLink);
        m_bDropLate = false;
    }
    {
        // What arrived before this command belongs to no answer of it.
        std::lock_guard<std::mutex> guard(pLink->mutex);
        pLink->bytes.clear();
    }
    return WriteSocket(pData, nLen, nTimeoutMs);
}

int NetworkDevice::WriteSocket(const uint8_t* pCmd, int nLen, int nTimeoutMs)
{
    const int nFrame = BuildFrame(pCmd, nLen);
    if (nFrame < 0)
    {
        COMM_ASSERT(false, "nFrameLen <= sizeof(m_SendBuf)");
        CommTrace("WriteSocket() command of %d bytes too long for a frame, Error Code:%d", nLen,
                  -99);
        return -99;
    }
    CommClock& clock = Clock();
    const CommClock::TimePoint start = clock.Now();
    const bool bSocketThread = IsInSocketThread();
    int nSent = 0;
    while (nSent < nFrame)
    {
        // MSG_DONTWAIT makes the call return at once, so the time limit is kept by this loop
        // alone. A send may take only part of the frame; the next one continues at nSent.
        const ssize_t n = ::send(m_nSocketDescriptor, m_SendBuf + nSent,
                                 static_cast<size_t>(nFrame - nSent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            nSent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full send buffer is no failure: it falls through to the time check and the wait.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        {
            CommTrace("WriteSocket() write error: %d : %d (%s)", nSent, nFrame,
                      std::strerror(errno));
            return -99;
        }
        const int64_t nLeft = nTimeoutMs - clock.ElapsedMs(start);
        if (nLeft <= 0)
        {
            // The two results differ in what the printer has seen: nothing of the frame here, the
            // beginning of an unfinished one below.
            if (nSent == 0)
            {
                CommTrace("WriteSocket() write time out.  nDataLen: %d: %d", nLen, nFrame);
                return kCommStopped;
            }
            CommTrace("WriteSocket() write error: %d : %d", nSent, nFrame);
            return -99;
        }
        // The printer reads too slowly: wait for room.
        pollfd wait{m_nSocketDescriptor, POLLOUT, 0};
        // With 250 ms left this thread still polls for 10 ms at most, so its other connections are
        // served in between. The result of poll is not needed, since the next send shows whether
        // there is room.
        if (bSocketThread)
        {
            ::poll(&wait, 1, static_cast<int>(std::min<int64_t>(nLeft, kSendWaitSliceMs)));
            QCoreApplication::processEvents();
        }
        else
        {
            ::poll(&wait, 1, static_cast<int>(nLeft));
        }
    }
    // Counts the command only, without header, padding or sequence number: a 5-byte command
    // returns 5 although 73 bytes went out.
    return nLen;
}

// --- reads ---------------------------------------------------------------------

void NetworkDevice::WaitOnLink(SocketBuffer& link, int nMs, const std::function<bool()>& ready)
{
    // Returning does not tell whether ready() held or the time ran out, so callers look at the
    // link again themselves.
    CommClock& clock = Clock();
    if (!IsInSocketThread())
    {
        std::unique_lock<std::mutex> guard(link.mutex);
        clock.WaitFor(guard, link.arrived, std::chrono::milliseconds(nMs), ready);
        return;
    }
    // The answers of this thread's connections arrive through its events.
    const CommClock::TimePoint start = clock.Now();
    for (;;)
    {
        {
            // Released before events are processed: a handler on this thread that locks the same
            // mutex to store a piece would otherwise deadlock.
            std::lock_guard<std::mutex> guard(link.mutex);
            if (ready())
                return;
        }
        const int64_t nLeft = nMs - clock.ElapsedMs(start);
        if (nLeft <= 0)
            return;
        if (&clock == SystemClock().get())
        {
            // Wakes on the next event, at the latest when the time is up.
            QTimer guardTimer;
            guardTimer.setSingleShot(true);
            guardTimer.start(static_cast<int>(nLeft));
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        else
        {
            // A clock of its own moves only when slept on.
            QCoreApplication::processEvents();
            clock.Sleep(std::chrono::milliseconds(1));
        }
    }
}

void NetworkDevice::DropUntilQuiet(SocketBuffer& link)
{
    // Each round empties the buffer, notes the piece count and waits for it to change. A change
    // starts a new quiet period; an unchanged count means the link stayed quiet and ends the loop.
    // Counting pieces rather than bytes still works after the buffer has been cleared.
    CommClock& clock = Clock();
    const CommClock::TimePoint start = clock.Now();
    size_t nDropped = 0;
    for (;;)
    {
        uint64_t nPieces;
        {
            std::lock_guard<std::mutex> guard(link.mutex);
            nDropped += link.bytes.size();
            link.bytes.clear();
            nPieces = link.nPieces;
        }
        const int64_t nLeft = kMaxDrainMs - clock.ElapsedMs(start);
        if (nLeft <= 0)
            break;
        // Near the limit the wait shrinks: after 960 ms only 40 ms are left for it.
        WaitOnLink(link, static_cast<int>(std::min<int64_t>(nLeft, kQuietMs)),
                   [&link, nPieces] { return link.nPieces != nPieces || link.bHungUp; });
        std::lock_guard<std::mutex> guard(link.mutex);
        if (link.nPieces == nPieces || link.bHungUp)
        {
            nDropped += link.bytes.size();
            link.bytes.clear();
            break;
        }
    }
    if (nDropped > 0)
        CommTrace("Write() dropped %zu late bytes before the command", nDropped);
}

int NetworkDevice::Read(uint8_t* pBuf, int nMaxLen, int nTimeoutMs)
{
    return ReadFromBuf(pBuf, nMaxLen, nTimeoutMs);
}

// Runs under the device lock, after the Write whose answer it collects. Each round checks the
// time, takes what has arrived, judges the result and only then waits. Bytes collected before a
// failure are not copied to pBuf.
int NetworkDevice::ReadFromBuf(uint8_t* pBuf, int nMaxLen, int nTimeoutMs)
{
    const std::shared_ptr<SocketBuffer> pLink = std::atomic_load(&m_pLink);
    if (pLink == nullptr)
    {
        CommTrace("no tcp socket");
        CommTrace("ReadFromBuf() Error Code:%d", kCommFailed);
        return kCommFailed;
    }
    SocketBuffer& link = *pLink;
    CommClock& clock = Clock();
    const CommClock::TimePoint start = clock.Now();
    const bool bSocketThread = IsInSocketThread();
    m_Answer.Start(ExpectedAnswerBytes());
    AnswerCollector::State state = AnswerCollector::State::More;
    for (;;)
    {
        const int64_t nElapsed = clock.ElapsedMs(start);
        // Checked before the buffer is looked at, so a time-out of 0 returns here even when bytes
        // are waiting.
        if (nElapsed >= nTimeoutMs)
        {
            CommTrace(
                "ReadFromBuf() TcpSocket read time out, t.elapsed_ms()>nTimeout,  Is in main UI "
                "thread:%d",
                bSocketThread ? 1 : 0);
            CommTrace("ReadFromBuf() Readed date:%zu nTimeout: %d", m_Answer.Length(), nTimeoutMs);
            // The answer may still come, so the next write has to drain it.
            m_bDropLate = true;
            return kCommStopped;
        }
        // Pieces for this thread's sockets are delivered as events, so they are processed before
        // the buffer is examined, and without holding its mutex.
        if (bSocketThread)
            QCoreApplication::processEvents();
        bool bHungUp = false;
        {
            std::lock_guard<std::mutex> guard(link.mutex);
            if (!link.bytes.empty())
            {
                state = m_Answer.Add(reinterpret_cast<const uint8_t*>(link.bytes.data()),
                                     link.bytes.size());
                link.bytes.clear();
            }
            // Read under the same lock as the bytes, so a hang-up seen here comes with the bytes
            // stored before it.
            bHungUp = !link.bUp;
        }
        // Tested before the hang-up: an answer whose last piece came just before the printer
        // closed is still returned.
        if (state == AnswerCollector::State::Complete)
            break;
        if (state == AnswerCollector::State::TooLong)
        {
            CommTrace("ReadFromBuf() answer longer than %zu bytes, Error Code:%d",
                      AnswerCollector::kMaxAnswerBytes, kCommReadFailed);
            m_bDropLate = true;
            return kCommReadFailed;
        }
        if (bHungUp)
        {
            CommTrace("ReadFromBuf() the connection is closed, Error Code:%d", kCommFailed);
            // It is gone for good: let go of it now (this runs under the
            // device lock, within the exchange).
            if (std::atomic_load(&m_pLink) == pLink)
                CloseSocket();
            return kCommFailed;
        }
        // nElapsed is below nTimeoutMs here, so the wait is at least 1 ms. The hang-up is part of
        // the condition so that a closed link ends the wait early.
        WaitOnLink(link, static_cast<int>(nTimeoutMs - nElapsed),
                   [&link] { return !link.bytes.empty() || !link.bUp; });
    }
    if (m_Answer.Surplus() > 0)
    {
        CommTrace("ReadFromBuf() dropped %zu bytes after the answer", m_Answer.Surplus());
        m_bDropLate = true;
    }
    // The count includes the closing byte. With nMaxLen 4, a 10-byte answer yields its first 4
    // bytes and the rest is discarded.
    return m_Answer.CopyTo(pBuf, nMaxLen);
}

// --- discovery and connect -------------------------------------------------------

void NetworkDevice::Init()
{
    // fetch_add returns the count before this call, so only the first call sees 0.
    const int nInitsBefore = g_nInitCount.fetch_add(1);
    COMM_ASSERT(nInitsBefore == 0, "!nInitCount++");
    CommTrace("Init() NetworkDevice init server begin ...");
    const QHostInfo host = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress& address : host.addresses())
        CommTrace("IP address: %s", address.toString().toStdString().c_str());
    ConnectServer* pServer = m_pServer.load();
    if (pServer != nullptr)
    {
        // DiscoveryLock is taken inside the lambda because the thread that sets up the server must
        // hold it; a mutex belongs to the thread that locked it.
        pServer->RunOnServerThread(
            [pServer]
            {
                std::lock_guard<std::mutex> guard(DiscoveryLock());
                pServer->SetupTcpServer(false);
            });
    }
    CommTrace("Init() NetworkDevice init server Finished");
}

bool NetworkDevice::SearchPrinters(int nRounds)
{
    if (ConnectServer* pServer = m_pServer.load())
        pServer->BeginSearch(nRounds);
    return true;
}

std::map<int32_t, AnnouncementEntry> NetworkDevice::GetPrinterList()
{
    // The list is returned by value, so the caller can go through it without the lock while
    // announcements keep arriving.
    std::lock_guard<std::mutex> guard(DiscoveryLock());
    const ConnectServer* pServer = m_pServer.load();
    return pServer != nullptr ? pServer->PrintersLocked() : std::map<int32_t, AnnouncementEntry>();
}

bool NetworkDevice::ConnectPrinter(const AnnouncementEntry& entry, int nTries, int nWindowMs,
                                   const QString& strPassword)
{
    CommTrace("ConnectPrinter Connect to Host IP: %s Client IP: %s",
              Ipv4Text(entry.Record.ReplyAddress()).c_str(), Ipv4Text(entry.nAddress).c_str());
    ConnectServer* pServer = m_pServer.load();
    if (pServer == nullptr)
        return false;
    {
        // Registered and armed in one step: a connection that arrives at
        // once finds the window open.
        std::lock_guard<std::mutex> guard(DiscoveryLock());
        // The printer's address is the key, so two devices cannot wait for the same printer. On a
        // duplicate, emplace changes nothing and this device's window stays as it was.
        if (!pServer->m_PendingDevices.emplace(entry.nAddress, this).second)
            return false;
        m_ConnectedNumber = 0;
        m_ConnectStart = Clock().Now();
        m_nConnectTimeout = nWindowMs;
        m_ConnectTryNumber = nTries;
    }
    // Cut to the 8 bytes the request has room for. The copies made here are overwritten once used:
    // this one after the string is filled, the string after the request is built.
    QByteArray password = strPassword.toLatin1().left(static_cast<int>(kConnectPasswordBytes));
    std::string strPasswordBytes(password.constData(), static_cast<size_t>(password.size()));
    password.fill('\0');
    // The request takes its reply address from entry.Record, which must therefore already name the
    // PC's TCP server. The true below says only that the requests were handed over; IsConnecting
    // tells the outcome.
    pServer->SendConnectRequests(entry.nAddress,
                                 BuildConnectRequest(entry.Record, strPasswordBytes), nTries);
    WipeBytes(strPasswordBytes);
    return true;
}

int NetworkDevice::IsConnecting()
{
    // The window's fields are written by ConnectPrinter under this lock, so the state is judged on
    // a consistent set of them.
    std::lock_guard<std::mutex> guard(DiscoveryLock());
    return ConnectServer::ConnectStateLocked(*this);
}
