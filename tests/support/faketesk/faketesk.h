#pragma once

// A stand-in for Tesk's local server, for the studio's tests: a QLocalServer
// at a path of the test's choosing, only for this user, speaking the
// companion's message set with a scripted behaviour. It runs on a thread of
// its own, so the studio under test keeps its event loop, and it records
// every payload it receives. On demand it writes a reply a byte at a time,
// coalesces frames into one write, sends raw bytes, closes in the middle of
// a frame, or never answers.
//
// Frames are "TR" + the payload's length in UTF-16 code units + " " + the
// payload, written as UTF-8; received bytes are cut by a FrameAssembler per
// connection.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QThread;
class FakeTeskServer;

class FakeTesk
{
public:
    // How replies and sent frames reach the socket.
    enum class WriteMode
    {
        Whole,        // one write per frame
        ByteAtATime,  // one write per byte, a little apart
        Coalesced,    // the frames of one send in one write
    };

    FakeTesk();
    ~FakeTesk();
    FakeTesk(const FakeTesk&) = delete;
    FakeTesk& operator=(const FakeTesk&) = delete;

    // Listens at the path (replacing a stale socket there); false when that
    // fails. The script may be set before or after.
    bool Start(const QString& strPath);
    // Closes every connection and the server and ends the thread.
    void Stop();
    QString ServerPath() const;

    // The script. "serv_getprinter" is answered with the array text,
    // "serv_getcurprinterinfo" with the object text, "serv_print" with the
    // code text after the delay; "serv_popup" and "serv_setcurdev" get none.
    void SetPrinters(const QString& strJsonArray);
    void SetCurPrinterInfo(const QString& strJsonObject);
    void SetPrintReply(const QString& strCode, int nDelayMs = 0);
    // Requests are recorded but nothing is answered.
    void SetNeverAnswer(bool bNever);
    void SetWriteMode(WriteMode eMode);

    // To every live connection: the payloads framed (in the write mode),
    // bytes as they are, or a frame's first half followed by a close.
    void SendFrames(const QStringList& payloads);
    void SendRaw(const QByteArray& bytes);
    void CloseMidFrame(const QString& strPayload);
    void CloseConnections();

    // What has arrived so far, in order: the payloads, and every byte.
    QStringList Payloads() const;
    QByteArray RawReceived() const;
    // Forgets both.
    void ClearPayloads();
    int ConnectionCount() const;
    // Bytes written to connections so far (a byte-at-a-time send is done
    // when this stops growing).
    long long BytesWritten() const;
    // When the last payload arrived: std::chrono::steady_clock's time since
    // its epoch, in nanoseconds.
    long long LastPayloadNs() const;

private:
    std::unique_ptr<QThread> m_pThread;
    FakeTeskServer* m_pServer = nullptr;  // lives on m_pThread
};
