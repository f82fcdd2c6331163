/*
 * Plays the client of a local socket on the same thread as the server under test. The waits repeat
 * Pump, which turns the event loop; readyRead then calls Take, and Take passes the bytes through
 * the frame assembler into m_Replies, where WaitReplies counts them.
 */
#include "tests/support/studio_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "foundation/cfutility.h"
#include "foundation/frameassembler.h"

StudioClient::StudioClient() : m_pFrames(std::make_unique<FrameAssembler>(FrameEncoding::Utf8))
{
    QObject::connect(&m_Socket, &QLocalSocket::readyRead, [this] { Take(); });
}

StudioClient::~StudioClient()
{
    // Closed while m_pFrames and m_Replies still exist: they are destroyed before m_Socket, and a
    // late readyRead would use them in Take.
    m_Socket.abort();
}

bool StudioClient::Connect(const QString& strPath, int nWaitMs)
{
    m_Socket.connectToServer(strPath);
    QElapsedTimer timer;
    timer.start();
    while (m_Socket.state() == QLocalSocket::ConnectingState && timer.elapsed() < nWaitMs)
        Pump(5);
    return m_Socket.state() == QLocalSocket::ConnectedState;
}

void StudioClient::Close()
{
    m_Socket.disconnectFromServer();
    Pump(20);
}

bool StudioClient::IsConnected() const
{
    return m_Socket.state() == QLocalSocket::ConnectedState;
}

bool StudioClient::WaitClosed(int nWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (IsConnected() && timer.elapsed() < nWaitMs)
        Pump(5);
    return !IsConnected();
}

void StudioClient::SendFrame(const QString& strPayload)
{
    SendRaw(MakeFramedMessage(QStringLiteral("TR"), strPayload).toUtf8());
}

void StudioClient::SendRaw(const QByteArray& bytes)
{
    m_Socket.write(bytes);
    m_Socket.flush();
}

void StudioClient::Take()
{
    for (const FramedText& message : m_pFrames->Feed(m_Socket.readAll()))
        if (message.bFramed)
            m_Replies.append(message.strText);
}

QStringList StudioClient::WaitReplies(int n, int nWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    // Replies are never removed, so n counts from the client's creation: after two replies,
    // waiting for the next one takes n = 3.
    while (m_Replies.size() < n && timer.elapsed() < nWaitMs)
        Pump(5);
    return m_Replies;
}

void StudioClient::Pump(int nMs)
{
    QElapsedTimer timer;
    timer.start();
    do
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents alone can leave deleteLater objects pending when no outer event loop runs,
        // so they are flushed here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    } while (timer.elapsed() < nMs);
}
