#pragma once

// Network printers for the tests and benchmarks: simulated printers on the
// test network (testnetwork.h), and the discovery server on a thread of its
// own with an event loop, as the companion's GUI thread holds it. The
// caller's own thread is then a worker thread; SocketThread::Run runs code
// on the socket thread.

#include <QObject>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "comm/networkdevice.h"
#include "tests/support/simprinter/simnetprinter.h"
#include "tests/support/simprinter/simprinter.h"

// Runs what SocketThread::Run hands over, on the socket thread. The work
// travels in a queue of its own under a mutex and only a bare wake-up goes
// through Qt's event queue, so that a thread checker sees the hand-over.
class SocketThreadContext : public QObject
{
    Q_OBJECT

public:
    // Runs fn on the context's thread and waits until it has run.
    void RunAndWait(const std::function<void()>& fn);

private slots:
    void RunQueued();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<const std::function<void()>*> m_Queued;
    uint64_t m_nQueued = 0;
    uint64_t m_nDone = 0;
};

class SocketThread
{
public:
    SocketThread();
    ~SocketThread();
    SocketThread(const SocketThread&) = delete;
    SocketThread& operator=(const SocketThread&) = delete;

    // Runs fn on the socket thread and returns its result.
    template <typename F>
    auto Run(F&& fn) -> decltype(fn())
    {
        using Result = decltype(fn());
        if constexpr (std::is_void_v<Result>)
        {
            Invoke([&] { fn(); });
        }
        else
        {
            Result result{};
            Invoke([&] { result = fn(); });
            return result;
        }
    }
    QThread* Thread() { return &m_Thread; }

private:
    void Invoke(const std::function<void()>& fn);

    QThread m_Thread;
    SocketThreadContext* m_pContext = nullptr;
};

struct NetPrinter
{
    std::unique_ptr<SimPrinter> printer;
    std::unique_ptr<SimNetPrinter> net;
};

class SimNetRig
{
public:
    // nPrinters printers at 10.77.0.2 on; printer i is config(i), by default
    // an extended-firmware printer with serial number 100 + i.
    explicit SimNetRig(int nPrinters, std::function<SimPrinterConfig(int)> config = nullptr);
    ~SimNetRig();
    SimNetRig(const SimNetRig&) = delete;
    SimNetRig& operator=(const SimNetRig&) = delete;

    // The printers whose sockets could not be bound.
    std::vector<int> Unbound() const;

    // A device made on the socket thread (the first one creates the server).
    std::unique_ptr<NetworkDevice> MakeDevice();
    // Destroys a device on the socket thread.
    void Destroy(std::unique_ptr<NetworkDevice>& pDevice);

    // Searches with nRounds rounds and waits (at most nWaitMs) until
    // nExpected printers are listed; the list.
    std::map<int32_t, AnnouncementEntry> Search(int nRounds, size_t nExpected, int nWaitMs = 3000);
    // A device connected to printer k with a search before; null when the
    // connect did not complete.
    std::unique_ptr<NetworkDevice> Connect(int k, const QString& strPassword = QString());
    // Waits until the device's connect is no longer pending; its state.
    int WaitConnected(NetworkDevice& device, int nWaitMs = 5000);

    SimPrinter& Printer(int k) { return *printers[size_t(k)].printer; }
    SimNetPrinter& Net(int k) { return *printers[size_t(k)].net; }

    SocketThread sock;
    std::vector<NetPrinter> printers;
    std::unique_ptr<NetworkDevice> finder;
    std::map<int32_t, AnnouncementEntry> found;
};
