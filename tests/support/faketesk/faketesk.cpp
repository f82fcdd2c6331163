/*
 * Drives a FakeTeskServer that lives on a thread of its own. Calls that change the script or touch
 * the sockets are queued to that thread and block until it has run them, so their effect is in
 * place on return. Queries instead read the server's mutex-guarded records straight from the
 * calling thread. The constructor starts the thread and Stop ends it for good; from then on
 * commands do nothing and queries give empty values or zero.
 */
#include "tests/support/faketesk/faketesk.h"

#include <QMetaObject>
#include <QThread>

#include "tests/support/faketesk/faketesk_server.h"

namespace
{
// Runs fn on the server's thread and waits for it.
template <class Fn>
void OnServer(FakeTeskServer* pServer, Fn fn)
{
    // A blocking queued call deadlocks when made from the receiver's own thread, so callers must
    // be on another one. Because it blocks, fn may refer to the caller's locals.
    if (pServer)
        QMetaObject::invokeMethod(pServer, fn, Qt::BlockingQueuedConnection);
}

FakeTeskServer::WriteMode ToServerMode(FakeTesk::WriteMode eMode)
{
    switch (eMode)
    {
        case FakeTesk::WriteMode::ByteAtATime:
            return FakeTeskServer::WriteMode::ByteAtATime;
        case FakeTesk::WriteMode::Coalesced:
            return FakeTeskServer::WriteMode::Coalesced;
        case FakeTesk::WriteMode::Whole:
            // Leaves the switch for the return below, which also serves a value outside the enum.
            break;
    }
    return FakeTeskServer::WriteMode::Whole;
}
}  // namespace

FakeTesk::FakeTesk() : m_pThread(std::make_unique<QThread>())
{
    // Made without a parent, since Qt refuses to move an object that has one to another thread.
    m_pServer = new FakeTeskServer();
    m_pServer->moveToThread(m_pThread.get());
    // Qt still carries out deferred deletions after the thread's event loop has ended, so this one
    // is not lost.
    QObject::connect(m_pThread.get(), &QThread::finished, m_pServer, &QObject::deleteLater);
    m_pThread->start();
}

FakeTesk::~FakeTesk()
{
    Stop();
}

bool FakeTesk::Start(const QString& strPath)
{
    // Stays false when the call is skipped because Stop has already run.
    bool bOk = false;
    OnServer(m_pServer, [this, &bOk, strPath] { bOk = m_pServer->Listen(strPath); });
    return bOk;
}

void FakeTesk::Stop()
{
    // A second call ends here, such as the destructor's after an explicit Stop.
    if (!m_pThread || !m_pThread->isRunning())
        return;
    // The server object goes with the thread's end, on its own thread.
    OnServer(m_pServer, [this] { m_pServer->Close(); });
    // Cleared before the thread ends and deletes the object, as the other methods test this
    // pointer.
    m_pServer = nullptr;
    m_pThread->quit();
    m_pThread->wait();
}

QString FakeTesk::ServerPath() const
{
    return m_pServer ? m_pServer->ServerPath() : QString();
}

void FakeTesk::SetPrinters(const QString& strJsonArray)
{
    OnServer(
        m_pServer,
        [this, strJsonArray] {
            m_pServer->SetScript([&](FakeTeskServer::Script& s) { s.strPrinters = strJsonArray; });
        });
}

void FakeTesk::SetCurPrinterInfo(const QString& strJsonObject)
{
    OnServer(
        m_pServer,
        [this, strJsonObject] {
            m_pServer->SetScript([&](FakeTeskServer::Script& s) { s.strCurInfo = strJsonObject; });
        });
}

void FakeTesk::SetPrintReply(const QString& strCode, int nDelayMs)
{
    OnServer(m_pServer,
             [this, strCode, nDelayMs]
             {
                 // Code and delay change in one step on the server's thread, so no request meets
                 // the new code with the old delay.
                 m_pServer->SetScript(
                     [&](FakeTeskServer::Script& s)
                     {
                         s.strPrintCode = strCode;
                         s.nPrintDelayMs = nDelayMs;
                     });
             });
}

void FakeTesk::SetNeverAnswer(bool bNever)
{
    OnServer(
        m_pServer, [this, bNever]
        { m_pServer->SetScript([&](FakeTeskServer::Script& s) { s.bNeverAnswer = bNever; }); });
}

void FakeTesk::SetWriteMode(WriteMode eMode)
{
    const FakeTeskServer::WriteMode eServerMode = ToServerMode(eMode);
    OnServer(m_pServer, [this, eServerMode]
             { m_pServer->SetScript([&](FakeTeskServer::Script& s) { s.eMode = eServerMode; }); });
}

void FakeTesk::SendFrames(const QStringList& payloads)
{
    OnServer(m_pServer, [this, payloads] { m_pServer->SendFrames(payloads); });
}

void FakeTesk::SendRaw(const QByteArray& bytes)
{
    OnServer(m_pServer, [this, bytes] { m_pServer->SendRaw(bytes); });
}

void FakeTesk::CloseMidFrame(const QString& strPayload)
{
    OnServer(m_pServer, [this, strPayload] { m_pServer->CloseMidFrame(strPayload); });
}

void FakeTesk::CloseConnections()
{
    OnServer(m_pServer, [this] { m_pServer->CloseConnections(); });
}

QStringList FakeTesk::Payloads() const
{
    return m_pServer ? m_pServer->Payloads() : QStringList();
}

QByteArray FakeTesk::RawReceived() const
{
    return m_pServer ? m_pServer->RawReceived() : QByteArray();
}

void FakeTesk::ClearPayloads()
{
    if (m_pServer)
        m_pServer->ClearPayloads();
}

int FakeTesk::ConnectionCount() const
{
    return m_pServer ? m_pServer->ConnectionCount() : 0;
}

long long FakeTesk::LastPayloadNs() const
{
    return m_pServer ? m_pServer->LastPayloadNs() : 0;
}

long long FakeTesk::BytesWritten() const
{
    return m_pServer ? m_pServer->BytesWritten() : 0;
}
