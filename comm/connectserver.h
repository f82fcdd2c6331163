#pragma once

// ConnectServer: the one discovery server of the process. It broadcasts
// searches on every IPv4 interface, collects the printers' announcements,
// and accepts the TCP connection that a printer opens back to the PC after
// a connect request, handing it to the NetworkDevice that asked for it.
// The first NetworkDevice creates it, the last one destroys it.
//
// It lives on the thread that created it (in the companion the GUI thread):
// its sockets, timers and slots run there, and every answer of every
// network printer arrives there. Nothing on that thread sleeps: search
// rounds (200 ms apart) and connect datagrams (100 ms apart) go out on
// timers, so polls in flight keep their answers coming. Operations asked
// from other threads are queued to it.
//
// Connect-back. A connection is attached only to a device with a pending
// connect to the peer's address whose window is open and whose tries are
// not used up; any other connection is closed at once, and so is one that
// a later connection of the same device replaces. A search forgets the
// announcements of the last one but keeps pending connects whose window is
// still open. The server listens on IPv4 "any" only: connect requests name
// only IPv4 addresses.
//
// Searches go to the broadcast address of every listed interface entry
// except one whose broadcast address is its own address (what Qt answers
// for a /32): a broadcast there reaches only this host. Announcements must
// start with the frame magic; a search keeps at most kMaxAnnouncements
// printers.

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/netframes.h"

class NetworkDevice;
class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// What one accepted printer connection received and no reader has taken
// yet, and whether it is still up. The server fills it on its thread; the
// device that owns the connection reads it on any thread. The bytes and
// the flags are guarded by the mutex; readers wait on the condition, which
// every arrival and the hang-up notify.
struct SocketBuffer
{
    // A printer that floods the link without reading answers keeps no more.
    static constexpr size_t kMaxBufferedBytes = 64 * 1024;

    std::mutex mutex;
    std::condition_variable arrived;
    std::string bytes;
    uint64_t nPieces = 0;         // arrivals so far
    size_t nDropped = 0;          // bytes dropped since the buffer last overflowed
    bool bHungUp = false;         // the peer closed or reset the connection
    std::atomic<bool> bUp{true};  // false once hung up or closed by the device
};

// The discovery lock of the process: announcements, pending connects and
// the connect bookkeeping of every device. Never held while waiting for
// another lock.
std::mutex& DiscoveryLock();

class ConnectServer : public QObject
{
    Q_OBJECT

public:
    // A search keeps at most this many printers.
    static constexpr size_t kMaxAnnouncements = 1024;
    // Between search rounds and between connect datagrams.
    static constexpr int kSearchRoundGapMs = 200;
    static constexpr int kConnectGapMs = 100;

    explicit ConnectServer(QObject* pParent = nullptr);
    ~ConnectServer() override;

    // On the server's thread.
    void SetupTcpServer(bool bForce);
    void SetupUdpServer(bool bForce);
    // Starts a search of nRounds broadcast rounds; any thread (queued when
    // not on the server's thread). The first round goes out at once.
    void BeginSearch(int nRounds);
    bool AddPendingDevice(uint32_t nAddress, NetworkDevice* pDevice);
    int ListBroadcastEntries(QList<QNetworkAddressEntry>& entries);
    void CloseTcpServer();
    void CloseUdpSockets();
    void Stop();

    // The port printers connect back to; 0 until the server listens. Any thread.
    uint16_t TcpPort() const { return m_nTcpPort.load(); }
    // The announcements of the last search; the caller holds DiscoveryLock().
    const std::map<int32_t, AnnouncementEntry>& PrintersLocked() const { return m_Printers; }
    // Sends a connect request nTries times to the printer's UDP port,
    // kConnectGapMs apart, from a socket of its own, and wipes it after the
    // last send (it holds the password). Any thread; the TCP server is made
    // first when there is none, and the request carries its port.
    void SendConnectRequests(uint32_t nPrinter, std::string request, int nTries);
    // Closes an accepted connection and forgets its buffer; any thread.
    void CloseConnection(QTcpSocket* pSocket);
    // One datagram received on the interface socket of nInterface from
    // nSender (addresses in host order): an announcement is kept, anything
    // else traced and dropped. At most UDP_BUFSIZE bytes.
    void TakeDatagram(const uint8_t* pDatagram, size_t nLen, uint32_t nSender, uint32_t nInterface);
    // Accepted connections held with their buffers (on the server's thread).
    int HeldConnections() const { return static_cast<int>(m_SocketBuffers.size()); }
    // The connect bookkeeping of a device changes only under DiscoveryLock();
    // its state, for a caller that holds the lock.
    static int ConnectStateLocked(const NetworkDevice& device);

public slots:
    void UdpReceive();
    void NewConnect();
    void TcpError(QAbstractSocket::SocketError socketError);
    void TcpReceive();
    void TcpConnected();

private slots:
    void TcpHungUp();
    // Runs what RunOnServerThread queued from other threads.
    void RunQueued();

private:
    friend class NetworkDevice;

    // Runs fn on the server's thread: now when called there, else queued.
    // The work travels in a queue of our own under a mutex, and only a
    // bare wake-up through Qt's event queue: a thread checker then sees
    // the hand-over, which Qt's own locks hide from it.
    void RunOnServerThread(std::function<void()> fn);
    void SendSearchRound();
    void EndSearchRounds();
    // Appends what the socket holds to its buffer; the buffer, or null for
    // a socket the server does not hold.
    std::shared_ptr<SocketBuffer> ReceiveFrom(QTcpSocket* pSocket);
    void CloseAtOnce(QTcpSocket* pSocket, const char* szWhy);
    // The connection is gone: its readers wake and fail, its buffer goes.
    void HangUp(QTcpSocket* pSocket);
    static void MarkDown(SocketBuffer& link, bool bHungUp);

    QTcpServer* m_pTcpServer = nullptr;
    std::atomic<uint16_t> m_nTcpPort{0};
    std::map<uint32_t, NetworkDevice*> m_PendingDevices;  // under DiscoveryLock()
    std::map<QUdpSocket*, QHostAddress> m_UdpSockets;
    std::map<QTcpSocket*, std::shared_ptr<SocketBuffer>> m_SocketBuffers;
    std::map<int32_t, AnnouncementEntry> m_Printers;  // written under DiscoveryLock()

    // The search in progress: each interface's datagram and broadcast
    // address, the socket that sends them and the rounds still to go.
    std::vector<std::pair<std::string, QHostAddress>> m_SearchDatagrams;
    QUdpSocket* m_pSearchSender = nullptr;
    QTimer m_SearchTimer;
    int m_nRoundsLeft = 0;

    std::mutex m_QueueMutex;
    std::vector<std::function<void()>> m_Queued;  // under m_QueueMutex
};
