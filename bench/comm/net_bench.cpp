// Network printers on the test network (the program runs in a network
// namespace of its own, tests/support/simprinter/testnetwork.h), each
// simulated printer on a thread of its own and the discovery server on a
// socket thread, as in the companion.
//
// - BM_NetStatusRoundTrip: 'r' 0x01 status reads from a worker thread on
//   one connection; items per second and the latency percentiles.
// - BM_NetPollSixteen: 16 printers, each polled with 'r' 0x01 every 10 ms
//   by a worker of its own for the argument's seconds, a search of three
//   rounds every 5 s; a poll is late when its answer comes after its next
//   due time. Counters: polls, late polls (apart: those in the first
//   second of a search, and those whose exchange took less than the period,
//   so that the poller itself woke late), failed polls and latencies from
//   the due time.
// - BM_NetSendTaskFile: the 100 MB task-file transfer over TCP, in
//   4095-byte frames, from a worker thread.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/comm/taskfixture.h"
#include "comm/commtrace.h"
#include "comm/networkdevice.h"
#include "foundation/widepath.h"
#include "tests/support/simprinter/simnetrig.h"
#include "tests/support/simprinter/testnetwork.h"

namespace
{

using Steady = std::chrono::steady_clock;

// Qt's event loops need the application object, made once on the main thread.
void EnsureApplication()
{
    static int argc = 1;
    static char szName[] = "bench_comm";
    static char* argv[] = {szName, nullptr};
    static QCoreApplication* pApp =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)pApp;
}

void DiscardTrace(const char*) {}

// Trace lines of searches, connects and transfers would measure the terminal.
class QuietTrace
{
public:
    QuietTrace() : m_Previous(SetCommTraceSink(DiscardTrace)) {}
    ~QuietTrace() { SetCommTraceSink(m_Previous); }
    QuietTrace(const QuietTrace&) = delete;
    QuietTrace& operator=(const QuietTrace&) = delete;

private:
    CommTraceSink m_Previous;
};

// The application object made and the test network up; the benchmark
// skipped otherwise.
bool NetworkReady(benchmark::State& state)
{
    EnsureApplication();
    std::string strWhy;
    if (testnet::Ready(&strWhy))
        return true;
    state.SkipWithError(strWhy.c_str());
    return false;
}

// One status read: true when the printer answered.
bool StatusRead(NetworkDevice& dev)
{
    static const uint8_t cmd[2] = {'r', 0x01};
    uint8_t answer[64];
    int nLen = static_cast<int>(sizeof answer);
    return dev.GetResponse(cmd, answer, 2, &nLen, 63) == kCommOk;
}

double Percentile(std::vector<double>& values, double dFraction)
{
    if (values.empty())
        return 0;
    const size_t n = std::min(values.size() - 1, static_cast<size_t>(dFraction * values.size()));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n), values.end());
    return values[n];
}

void LatencyCounters(benchmark::State& state, std::vector<double>& latencies)
{
    state.counters["p50_us"] = Percentile(latencies, 0.50);
    state.counters["p99_us"] = Percentile(latencies, 0.99);
    state.counters["max_us"] =
        latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
}

void QuietPrinters(SimNetRig& rig)
{
    // A log of millions of commands would measure the allocator.
    for (size_t i = 0; i < rig.printers.size(); ++i)
        rig.Printer(static_cast<int>(i)).With([](SimPrinterState& s) { s.bLogCommands = false; });
}

void BM_NetStatusRoundTrip(benchmark::State& state)
{
    if (!NetworkReady(state))
        return;
    QuietTrace quiet;
    SimNetRig rig(1);
    QuietPrinters(rig);
    std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
    if (dev == nullptr)
    {
        state.SkipWithError("the printer did not connect");
        return;
    }
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    // The benchmark's own thread is a worker: the answers arrive on the
    // socket thread.
    for (auto _ : state)
    {
        const Steady::time_point start = Steady::now();
        if (!StatusRead(*dev))
        {
            state.SkipWithError("exchange failed");
            break;
        }
        latencies.push_back(
            std::chrono::duration<double, std::micro>(Steady::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations());
    LatencyCounters(state, latencies);
    rig.Destroy(dev);
}
BENCHMARK(BM_NetStatusRoundTrip)->UseRealTime()->MinTime(3.0);

void BM_NetPollSixteen(benchmark::State& state)
{
    if (!NetworkReady(state))
        return;
    constexpr int kPrinters = 16;
    constexpr auto kPeriod = std::chrono::milliseconds(10);
    constexpr auto kSearchEvery = std::chrono::seconds(5);
    const auto duration = std::chrono::seconds(state.range(0));
    QuietTrace quiet;
    SimNetRig rig(kPrinters);
    QuietPrinters(rig);
    std::vector<std::unique_ptr<NetworkDevice>> devices;
    for (int k = 0; k < kPrinters; ++k)
    {
        devices.push_back(rig.Connect(k));
        if (devices.back() == nullptr)
        {
            state.SkipWithError("a printer did not connect");
            for (auto& dev : devices)
                if (dev)
                    rig.Destroy(dev);
            return;
        }
    }
    std::atomic<int64_t> nPolls{0}, nLate{0}, nLateNearSearch{0}, nLateWake{0}, nFailed{0};
    std::vector<std::vector<double>> latencies(kPrinters);
    for (auto _ : state)
    {
        const Steady::time_point start = Steady::now();
        const Steady::time_point end = start + duration;
        std::vector<std::thread> pollers;
        for (int k = 0; k < kPrinters; ++k)
        {
            pollers.emplace_back(
                [&, k]
                {
                    std::vector<double>& mine = latencies[size_t(k)];
                    mine.reserve(size_t(duration / kPeriod) + 1);
                    for (Steady::time_point due = start; due < end; due += kPeriod)
                    {
                        std::this_thread::sleep_until(due);
                        const Steady::time_point begin = Steady::now();
                        const bool bOk = StatusRead(*devices[size_t(k)]);
                        const Steady::time_point done = Steady::now();
                        ++nPolls;
                        nFailed += bOk ? 0 : 1;
                        if (done > due + kPeriod)
                        {
                            ++nLate;
                            // The exchange itself was quick: the poller woke late.
                            if (done - begin < kPeriod)
                                ++nLateWake;
                            // Within the first second of a search.
                            const auto since = due - start;
                            if (since >= kSearchEvery &&
                                since % kSearchEvery < std::chrono::seconds(1))
                                ++nLateNearSearch;
                        }
                        mine.push_back(
                            std::chrono::duration<double, std::micro>(done - due).count());
                    }
                });
        }
        for (Steady::time_point search = start + kSearchEvery; search < end; search += kSearchEvery)
        {
            std::this_thread::sleep_until(search);
            rig.finder->SearchPrinters(3);
        }
        for (std::thread& poller : pollers)
            poller.join();
    }
    std::vector<double> all;
    for (const std::vector<double>& mine : latencies)
        all.insert(all.end(), mine.begin(), mine.end());
    state.counters["polls"] = static_cast<double>(nPolls.load());
    state.counters["late"] = static_cast<double>(nLate.load());
    state.counters["late_in_search"] = static_cast<double>(nLateNearSearch.load());
    state.counters["late_wakeup"] = static_cast<double>(nLateWake.load());
    state.counters["failed"] = static_cast<double>(nFailed.load());
    LatencyCounters(state, all);
    for (auto& dev : devices)
        rig.Destroy(dev);
}
BENCHMARK(BM_NetPollSixteen)->Arg(60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_NetSendTaskFile(benchmark::State& state)
{
    if (!NetworkReady(state))
        return;
    QuietTrace quiet;
    SimNetRig rig(1);
    // A log of the blocks, or the printer's copy of the file, would measure
    // the allocator and the kernel's fresh pages.
    rig.Printer(0).With(
        [](SimPrinterState& s)
        {
            s.bLogCommands = false;
            s.bKeepReceived = false;
        });
    std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
    if (dev == nullptr)
    {
        state.SkipWithError("the printer did not connect");
        return;
    }
    dev->m_PrinterInfo.nSystemType = 10001;
    const std::u16string path = Utf8ToWidePath(benchtask::Fixture().Task());
    for (auto _ : state)
    {
        // One task of a job: the printer keeps the bytes and unpacks nothing.
        if (dev->Corvid_SendTaskFile(path, "bench", nullptr, nullptr, 1, 0, 1) != 0)
        {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(benchtask::kFileBytes));
    rig.Destroy(dev);
}
BENCHMARK(BM_NetSendTaskFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
