#pragma once

// The double's server object, on the double's own thread. Tests use
// FakeTesk; the program fake_tesk runs this on its main thread.

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/frameassembler.h"

class FakeTeskServer : public QObject
{
    Q_OBJECT

public:
    enum class WriteMode
    {
        Whole,
        ByteAtATime,
        Coalesced,
    };
    struct Script
    {
        QString strPrinters = QStringLiteral("[]");
        QString strCurInfo = QStringLiteral("{}");
        QString strPrintCode = QStringLiteral("0");
        int nPrintDelayMs = 0;
        bool bNeverAnswer = false;
        WriteMode eMode = WriteMode::Whole;
    };

    explicit FakeTeskServer(QObject* parent = nullptr);
    ~FakeTeskServer() override;

    // On the server's thread.
    bool Listen(const QString& strPath);
    void Close();
    void SetScript(const std::function<void(Script&)>& edit);
    void SendFrames(const QStringList& payloads);
    void SendRaw(const QByteArray& bytes);
    void CloseMidFrame(const QString& strPayload);
    void CloseConnections();

    // From any thread.
    QString ServerPath() const;
    QStringList Payloads() const;
    QByteArray RawReceived() const;
    void ClearPayloads();
    int ConnectionCount() const;
    long long BytesWritten() const;
    // When the last payload arrived (steady clock, in nanoseconds).
    long long LastPayloadNs() const;

    // Called with each payload as it arrives (on the server's thread).
    std::function<void(const QString&)> onPayload;

private:
    struct Connection
    {
        QLocalSocket* pSocket = nullptr;
        std::unique_ptr<FrameAssembler> pFrames;
    };

    std::vector<QLocalSocket*> Sockets() const;
    void NewConnection();
    void Receive(QLocalSocket* pSocket);
    void Dropped(QLocalSocket* pSocket);
    void Handle(QLocalSocket* pSocket, const QString& strPayload);
    void Reply(QLocalSocket* pSocket, const QString& strPayload);
    void Write(QLocalSocket* pSocket, const QByteArray& bytes, WriteMode eMode);

    QLocalServer* m_pServer = nullptr;
    std::map<QLocalSocket*, Connection> m_Connections;
    mutable std::mutex m_mutex;  // guards what other threads read
    Script m_Script;
    QString m_strPath;
    QStringList m_Payloads;
    QByteArray m_Raw;  // every byte received, on all connections
    int m_nConnections = 0;
    long long m_nBytesWritten = 0;
    long long m_nLastPayloadNs = 0;
};
