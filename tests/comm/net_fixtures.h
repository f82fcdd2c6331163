#pragma once

// Network printers for the tests: simulated printers on the test network
// (tests/support/simprinter/testnetwork.h), and the discovery server on a
// thread of its own with an event loop, as the companion's GUI thread
// holds it. The test's own thread is then a worker thread; SocketThread::Run
// runs code on the socket thread.

#include <QObject>
#include <QThread>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "comm/networkdevice.h"
#include "tests/support/simprinter/simnetprinter.h"
#include "tests/support/simprinter/simprinter.h"
#include "tests/support/simprinter/testnetwork.h"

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
    QObject* m_pContext = nullptr;
};

struct NetPrinter
{
    std::unique_ptr<SimPrinter> printer;
    std::unique_ptr<SimNetPrinter> net;
};

// Fails the test (and returns from it) outside the test network.
#define REQUIRE_TEST_NETWORK()                                \
    do                                                        \
    {                                                         \
        std::string strNetWhy;                                \
        ASSERT_TRUE(testnet::Ready(&strNetWhy)) << strNetWhy; \
    } while (0)

class NetRig
{
public:
    // nPrinters printers at 10.77.0.2 on; printer i is config(i), by default
    // an extended-firmware printer with serial number 100 + i.
    explicit NetRig(int nPrinters, std::function<SimPrinterConfig(int)> config = nullptr);
    ~NetRig();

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

// Runs fn on a new thread and waits for it.
void OnWorker(const std::function<void()>& fn);
