#pragma once

// StudioClient: the studio's side of Tesk's local socket, for tests. It
// sends frames (or any bytes) and collects the framed replies; every wait
// runs the caller's event loop, so an agent on the same thread is served
// meanwhile, and every wait is bounded.

#include <QByteArray>
#include <QLocalSocket>
#include <QString>
#include <QStringList>
#include <memory>

class FrameAssembler;

class StudioClient
{
public:
    StudioClient();
    ~StudioClient();
    StudioClient(const StudioClient&) = delete;
    StudioClient& operator=(const StudioClient&) = delete;

    bool Connect(const QString& strPath, int nWaitMs = 2000);
    void Close();
    bool IsConnected() const;
    // Waits until the server has closed the connection.
    bool WaitClosed(int nWaitMs);

    // A "TR" frame of the payload, in UTF-8.
    void SendFrame(const QString& strPayload);
    void SendRaw(const QByteArray& bytes);

    // Waits until at least n replies have come (or nWaitMs passed); all so far.
    QStringList WaitReplies(int n, int nWaitMs = 3000);
    QStringList Replies() const { return m_Replies; }
    // Lets events run for nMs (to show that nothing arrives).
    static void Pump(int nMs);

    QLocalSocket& Socket() { return m_Socket; }

private:
    void Take();

    QLocalSocket m_Socket;
    std::unique_ptr<FrameAssembler> m_pFrames;
    QStringList m_Replies;
};
