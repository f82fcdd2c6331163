/*
 * Accepts local-socket connections, cuts what each one sends into payloads, records them and
 * answers known requests from the script. Receive feeds the connection's assembler and hands each
 * framed payload to Handle, whose answers go through Reply to Write. Sockets, the connection map
 * and the script belong to the server's thread and need no lock. The records and counters are also
 * read by other threads, so the mutex guards them.
 */
#include "tests/support/faketesk/faketesk_server.h"

#include <QPointer>
#include <QTimer>
#include <chrono>

#include "foundation/cfutility.h"

namespace
{
const char* const kPrefix = "TR";
// Far enough apart that the reader sees the bytes in many reads.
constexpr int kByteGapMs = 1;

QByteArray Frame(const QString& strPayload)
{
    // The length counts UTF-16 units, not the bytes sent: "serv_print 0" has 12 and becomes "TR12
    // serv_print 0".
    return MakeFramedMessage(QLatin1String(kPrefix), strPayload).toUtf8();
}

// Writes the rest of the bytes one by one, each after a short gap.
void WriteByteChain(QPointer<QLocalSocket> pSocket, std::shared_ptr<QByteArray> pBytes, int nAt,
                    long long* pWritten, std::mutex* pMutex)
{
    // Checked at each step, because the socket may close or be destroyed during the gap.
    if (!pSocket || nAt >= pBytes->size() || pSocket->state() != QLocalSocket::ConnectedState)
        return;
    pSocket->write(pBytes->constData() + nAt, 1);
    // Pushes the byte out now, so that it does not wait in the socket's buffer and leave together
    // with the next.
    pSocket->flush();
    {
        // Both pointers lead into the server object. The sockets are children of its QLocalServer,
        // which Close deletes, so no chain outlives them.
        std::lock_guard<std::mutex> lock(*pMutex);
        ++*pWritten;
    }
    // With the socket as context, a pending step is dropped when the socket is destroyed. Each
    // step starts from the event loop, so a long payload does not deepen the stack.
    QTimer::singleShot(kByteGapMs, pSocket,
                       [pSocket, pBytes, nAt, pWritten, pMutex]
                       { WriteByteChain(pSocket, pBytes, nAt + 1, pWritten, pMutex); });
}
}  // namespace

FakeTeskServer::FakeTeskServer(QObject* parent) : QObject(parent) {}

FakeTeskServer::~FakeTeskServer()
{
    Close();
}

bool FakeTeskServer::Listen(const QString& strPath)
{
    Close();
    m_pServer = new QLocalServer(this);
    // Must come before listen, which applies the access rights.
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_pServer, &QLocalServer::newConnection, this, &FakeTeskServer::NewConnection);
    // On Unix a socket file left by a killed process would make listen fail.
    QLocalServer::removeServer(strPath);
    if (!m_pServer->listen(strPath))
    {
        delete m_pServer;
        m_pServer = nullptr;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strPath = m_pServer->fullServerName();
    return true;
}

void FakeTeskServer::Close()
{
    // Goes first: deleting the server also deletes its child sockets, and the map would be left
    // with dangling pointers.
    CloseConnections();
    if (m_pServer)
    {
        m_pServer->close();
        delete m_pServer;
        m_pServer = nullptr;
    }
}

void FakeTeskServer::SetScript(const std::function<void(Script&)>& edit)
{
    edit(m_Script);
}

void FakeTeskServer::NewConnection()
{
    // Takes every waiting connection at once, so a later signal may find none.
    while (m_pServer && m_pServer->hasPendingConnections())
    {
        QLocalSocket* pSocket = m_pServer->nextPendingConnection();
        if (!pSocket)
            return;
        // Each connection has its own assembler, as a frame can be split over several reads and
        // must not mix with another client's bytes.
        m_Connections[pSocket] = {pSocket, std::make_unique<FrameAssembler>(FrameEncoding::Utf8)};
        connect(pSocket, &QLocalSocket::readyRead, this, [this, pSocket] { Receive(pSocket); });
        connect(pSocket, &QLocalSocket::disconnected, this, [this, pSocket] { Dropped(pSocket); });
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nConnections;
    }
}

void FakeTeskServer::Receive(QLocalSocket* pSocket)
{
    const auto it = m_Connections.find(pSocket);
    if (it == m_Connections.end())
        return;
    const QByteArray bytes = pSocket->readAll();
    {
        // Recorded before cutting, so bytes that never complete a frame are kept too.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_Raw += bytes;
    }
    for (const FramedText& message : it->second.pFrames->Feed(bytes))
    {
        // Unframed text stays in the raw record only; it is neither listed as a payload nor
        // answered.
        if (!message.bFramed)
            continue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_Payloads.push_back(message.strText);
            m_nLastPayloadNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
        }
        // Runs after the lock is released, so the callback may call the locking accessors. The
        // payload is already recorded, so a client that has its answer will find it in Payloads.
        if (onPayload)
            onPayload(message.strText);
        Handle(pSocket, message.strText);
    }
}

void FakeTeskServer::Dropped(QLocalSocket* pSocket)
{
    // Only the call that removes the entry goes on, so the count drops once per connection.
    if (m_Connections.erase(pSocket) == 0)
        return;
    // Deletion is deferred because this runs inside the socket's own signal, perhaps in the middle
    // of a write.
    pSocket->deleteLater();
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nConnections;
}

void FakeTeskServer::Handle(QLocalSocket* pSocket, const QString& strPayload)
{
    if (m_Script.bNeverAnswer)
        return;
    // Answers repeat the command word: with the default script "serv_getprinter" gets
    // "serv_getprinter []". Other words than the three below get no answer.
    const QString strWord = SplitCommand(strPayload).value(0);
    if (strWord == QLatin1String("serv_getprinter"))
    {
        Reply(pSocket, strWord + QLatin1Char(' ') + m_Script.strPrinters);
    }
    else if (strWord == QLatin1String("serv_getcurprinterinfo"))
    {
        Reply(pSocket, strWord + QLatin1Char(' ') + m_Script.strCurInfo);
    }
    else if (strWord == QLatin1String("serv_print"))
    {
        const QString strReply = strWord + QLatin1Char(' ') + m_Script.strPrintCode;
        QPointer<QLocalSocket> pGuard(pSocket);
        // The code is fixed when the request arrives, but the write mode is read when the answer
        // leaves. By then the socket may be destroyed, which the guard shows, or dropped and
        // awaiting deletion, which the map shows.
        QTimer::singleShot(m_Script.nPrintDelayMs, this,
                           [this, pGuard, strReply]
                           {
                               if (pGuard && m_Connections.count(pGuard.data()) != 0)
                                   Reply(pGuard.data(), strReply);
                           });
    }
}

void FakeTeskServer::Reply(QLocalSocket* pSocket, const QString& strPayload)
{
    Write(pSocket, Frame(strPayload), m_Script.eMode);
}

void FakeTeskServer::Write(QLocalSocket* pSocket, const QByteArray& bytes, WriteMode eMode)
{
    if (eMode == WriteMode::ByteAtATime)
    {
        // Returns after the first byte; the shared copy keeps the rest alive for the timers.
        WriteByteChain(pSocket, std::make_shared<QByteArray>(bytes), 0, &m_nBytesWritten, &m_mutex);
        return;
    }
    pSocket->write(bytes);
    pSocket->flush();
    // Locked only after the flush, which may lead to Dropped, and that takes the same mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nBytesWritten += bytes.size();
}

std::vector<QLocalSocket*> FakeTeskServer::Sockets() const
{
    // A write or close may drop a connection from the map at once.
    std::vector<QLocalSocket*> sockets;
    for (const auto& entry : m_Connections)
        sockets.push_back(entry.first);
    // The pointers outlast a drop during the caller's loop, since Dropped defers the deletion.
    return sockets;
}

void FakeTeskServer::SendFrames(const QStringList& payloads)
{
    for (QLocalSocket* pSocket : Sockets())
    {
        if (m_Script.eMode == WriteMode::Coalesced)
        {
            QByteArray bytes;
            for (const QString& strPayload : payloads)
                bytes += Frame(strPayload);
            // Already joined, so one write carries them all: "a" and "b" leave as "TR1 aTR1 b".
            Write(pSocket, bytes, WriteMode::Whole);
            continue;
        }
        for (const QString& strPayload : payloads)
            Write(pSocket, Frame(strPayload), m_Script.eMode);
    }
}

void FakeTeskServer::SendRaw(const QByteArray& bytes)
{
    for (QLocalSocket* pSocket : Sockets())
        Write(pSocket, bytes,
              m_Script.eMode == WriteMode::ByteAtATime ? WriteMode::ByteAtATime : WriteMode::Whole);
}

void FakeTeskServer::CloseMidFrame(const QString& strPayload)
{
    const QByteArray bytes = Frame(strPayload);
    for (QLocalSocket* pSocket : Sockets())
    {
        // For the 17-byte frame "TR12 serv_print 0" this sends 8 bytes, "TR12 ser".
        Write(pSocket, bytes.left(bytes.size() / 2), WriteMode::Whole);
        // Unlike abort, this sends what is still buffered before it closes, so the half frame gets
        // out.
        pSocket->disconnectFromServer();
    }
}

void FakeTeskServer::CloseConnections()
{
    // disconnected() removes the entries; take them out first.
    std::map<QLocalSocket*, Connection> connections;
    connections.swap(m_Connections);
    for (auto& entry : connections)
    {
        // Cuts the signals to this object, so abort does not call Dropped; the count is reset
        // below instead.
        entry.first->disconnect(this);
        entry.first->abort();
        entry.first->deleteLater();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nConnections = 0;
}

QString FakeTeskServer::ServerPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Close does not clear it, so the last path stays readable.
    return m_strPath;
}

QStringList FakeTeskServer::Payloads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copied while the lock is held, so the caller gets a snapshot that later payloads leave
    // unchanged.
    return m_Payloads;
}

QByteArray FakeTeskServer::RawReceived() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_Raw;
}

void FakeTeskServer::ClearPayloads()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The byte count and the time of the last payload keep their values.
    m_Payloads.clear();
    m_Raw.clear();
}

int FakeTeskServer::ConnectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nConnections;
}

long long FakeTeskServer::LastPayloadNs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Zero until the first framed payload arrives.
    return m_nLastPayloadNs;
}

long long FakeTeskServer::BytesWritten() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nBytesWritten;
}
