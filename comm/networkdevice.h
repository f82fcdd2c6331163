#pragma once

// NetworkDevice: the connection to one printer on the local network. It
// finds printers and connects to them through the process's ConnectServer
// (comm/connectserver.h), then carries each command as one TCP frame on the
// connection the printer opened back to the PC and collects the answer up
// to its closing byte 0x06.
//
// Frames (PC to printer), after the 9-byte header of comm/netframes.h:
// - a command starting with '/' (a motion batch): type 0x2010, the command
//   and the running 32-bit sequence number of such frames;
// - any other: type 0x200E, the command zero padded to 64 bytes.
// A frame never passes the device's 16384-byte send buffer: a longer
// command is refused (a report, nothing sent, -99).
//
// Threads. The connection's socket object lives on the server's thread,
// where its answers arrive and fill the connection's receive buffer. A
// command may come from any thread: every thread sends with the native send
// call (MSG_NOSIGNAL: a printer that vanished never raises SIGPIPE) on a
// duplicate of the connection's descriptor that the device owns and closes
// with the connection, since Qt closes its own descriptor when the peer
// hangs up and its number may then name another file. A read on the
// server's thread processes that thread's events while it waits; elsewhere
// it waits on the buffer's condition, which each arrival notifies, so an
// answer is taken as soon as it arrives. A hang-up seen on the server's
// thread turns IsConnected false for every thread and wakes and fails a
// read in progress; exchanges then fail with -508 at once. Socket and
// descriptor change only under the device lock.
//
// Answers end where their size says (comm/netanswer.h): a wrapper that
// expects a fixed size passes it to GetResponse, and the read then ends only
// at a closing byte past it. Bytes after an answer are dropped and traced.
// After a time-out or such surplus the next write first drops what arrives
// until the link has been quiet for 100 ms (at most 1 s), so a late answer
// is never taken for the next command's.

#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "comm/comminterface.h"
#include "comm/connectserver.h"
#include "comm/netanswer.h"
#include "comm/netframes.h"

class QObject;
class QTcpSocket;

class NetworkDevice : public CCommInterface
{
public:
    // The frame being sent is built here.
    static constexpr int kSendBufBytes = 16384;

    // pParent is the parent of the ConnectServer when this device creates it.
    explicit NetworkDevice(QObject* pParent = nullptr);
    ~NetworkDevice() override;

    bool IsInSocketThread() const override;
    bool IsConnected() const override;
    void Disconnect() override;
    // Bytes copied, -1 without a connection (or when it hangs up), -7 on
    // time-out, -3 for an answer longer than 4 KiB.
    int Read(uint8_t* pBuf, int nMaxLen, int nTimeoutMs) override;
    // The command length, -1 without a connection, -7 when nothing could be
    // sent in time, -99 when the frame went out only in part, the send
    // failed or the frame is too long.
    int Write(const uint8_t* pData, int nLen, int nTimeoutMs) override;
    void OnDisconnected() override;

    // --- discovery and connect ------------------------------------------

    // Once per process, after the first device exists: makes the TCP server.
    static void Init();
    // Starts a search of nRounds rounds; results are read later with
    // GetPrinterList. True.
    bool SearchPrinters(int nRounds);
    std::map<int32_t, AnnouncementEntry> GetPrinterList();
    // Registers this device for the printer's connection back and sends the
    // connect request nTries times; false, with nothing sent, when a connect
    // to that printer's address is already registered. The password's first
    // 8 Latin-1 bytes travel in the request and nowhere else.
    bool ConnectPrinter(const AnnouncementEntry& entry, int nTries, int nWindowMs,
                        const QString& strPassword);
    // 0 while the window is open and tries remain, 1 connected, 2 timed out.
    int IsConnecting();

    // --- transport pieces -------------------------------------------------

    // Builds the frame of a command in m_SendBuf; its length, or -1 when it
    // would not fit.
    int BuildFrame(const uint8_t* pCmd, int nLen);
    int WriteSocket(const uint8_t* pCmd, int nLen, int nTimeoutMs);
    int ReadFromBuf(uint8_t* pBuf, int nMaxLen, int nTimeoutMs);
    // Closes the connection (under the device lock).
    void CloseSocket();

    // Bytes received and not yet taken by a read.
    size_t PendingReceiveBytes() const;
    // The server of the process, or null.
    static ConnectServer* Server() { return m_pServer.load(); }

    // Connect bookkeeping, under DiscoveryLock().
    int m_ConnectTryNumber = -1;
    int m_ConnectedNumber = 0;
    CommClock::TimePoint m_ConnectStart;
    int m_nConnectTimeout = 1000;

    uint32_t m_nMotionSeq = 0;  // of the next '/' frame, under the device lock

private:
    friend class ConnectServer;

    // On the server's thread: the connection accepted for this device
    // replaces any earlier one, which is closed.
    void AttachConnection(QTcpSocket* pSocket, int nDescriptor,
                          std::shared_ptr<SocketBuffer> pLink);
    // Waits until ready() holds (evaluated under the buffer's mutex) or nMs
    // passed; on the server's thread by processing its events.
    void WaitOnLink(SocketBuffer& link, int nMs, const std::function<bool()>& ready);
    // Drops what arrives until the link has been quiet for 100 ms, 1 s at most.
    void DropUntilQuiet(SocketBuffer& link);

    QTcpSocket* m_pSocket = nullptr;  // a key into the server's connections, never used here
    int m_nSocketDescriptor = -1;     // this device's duplicate of the connection's descriptor
    std::shared_ptr<SocketBuffer> m_pLink;  // read with std::atomic_load
    bool m_bDropLate = false;               // a time-out or surplus: drain before the next write
    AnswerCollector m_Answer;
    uint8_t m_SendBuf[kSendBufBytes] = {};

    static std::atomic<ConnectServer*> m_pServer;
};
