// Sixteen printers of the test network polled by the agent for a minute:
// each poller reads its printer every 10 ms while the GUI thread reads the
// status of every printer every 50 ms and searches the network every 5 s.
// Per printer: polls per second, the largest gap between two status reads,
// the gaps above 20 ms (a read one interval late) and above 110 ms, and the
// CPU of its poller thread; for all: the CPU of the GUI thread and pollers
// together, and of the whole process, which also runs the simulated
// printers, each as a share of one core per printer.
//
//   scripts/bench.sh bench_companion
//
// BM_WindowTick: the C++ calls of one tick of the window's 50 ms refresh.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "bench/companion/agentbench.h"
#include "comm/comminterface.h"
#include "companion/StatusThread.h"
#include "companion/TeskAgent.h"
#include "tests/support/root_stub.h"
#include "tests/support/simprinter/simnetprinter.h"
#include "tests/support/simprinter/testnetwork.h"
#include "tests/support/studio_client.h"

namespace
{
using agentbench::WaitFor;

constexpr int kPrinters = 16;
constexpr int kSerialBase = 100;
constexpr int kStatusReadMs = 50;
constexpr int kSearchEveryMs = 5000;

double CpuSeconds(int nWho)
{
    rusage usage{};
    ::getrusage(nWho, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each poller's thread CPU in seconds, as the thread itself reads it.
std::vector<double> SamplePollerCpu(TeskAgent& agent)
{
    std::vector<StatusThread*> pollers;
    for (const auto& entry : agent.m_UpdateThreadMap)
    {
        pollers.push_back(entry.second);
        entry.second->m_bSampleCpu = true;
    }
    WaitFor(
        [&]
        {
            for (StatusThread* p : pollers)
                if (p->m_bSampleCpu)
                    return false;
            return true;
        },
        2000);
    std::vector<double> cpu;
    for (StatusThread* p : pollers)
        cpu.push_back(p->m_nCpuUs.load() / 1e6);
    return cpu;
}

// Sixteen extended printers of the test network, each connected to an
// agent wired to a root stub.
struct SixteenConnected
{
    bool Connect()
    {
        for (int i = 0; i < kPrinters; ++i)
        {
            printers.push_back(
                std::make_unique<SimPrinter>(SimPrinterConfig::Extended(kSerialBase + i, 0x10505)));
            printers.back()->With([](SimPrinterState& s) { s.bLogCommands = false; });
            printers.back()->SetVar(16, 1);
            links.push_back(std::make_unique<SimNetPrinter>(*printers.back(), i));
        }
        std::vector<int> serials;
        for (int i = 0; i < kPrinters; ++i)
            serials.push_back(kSerialBase + i);
        agent = agentbench::ConnectAgent(root, serials);
        return agent->m_DeviceList.size() == size_t(kPrinters);
    }
    ~SixteenConnected()
    {
        // The agent is the last holder of its connections.
        agent.reset();
        StudioClient::Pump(10);
    }

    std::vector<std::unique_ptr<SimPrinter>> printers;
    std::vector<std::unique_ptr<SimNetPrinter>> links;
    RootStub root;
    std::unique_ptr<TeskAgent> agent;
};

void BM_SixteenPrintersPolled(benchmark::State& state)
{
    std::string strWhy;
    if (!testnet::Ready(&strWhy))
    {
        state.SkipWithError(strWhy.c_str());
        return;
    }
    agentbench::SharedEnv();
    // Traces of the connection layer go nowhere during the run.
    std::fflush(stdout);
    const int nSeconds = static_cast<int>(state.range(0));

    SixteenConnected rig;
    if (!rig.Connect())
    {
        state.SkipWithError("not every printer connected");
        return;
    }
    std::unique_ptr<TeskAgent>& agent = rig.agent;
    std::vector<std::shared_ptr<CCommInterface>> devices = agent->m_DeviceList;

    for (auto _ : state)
    {
        std::vector<long long> pollsBefore;
        for (const auto& entry : agent->m_UpdateThreadMap)
        {
            pollsBefore.push_back(entry.second->m_nPolls.load());
            entry.second->m_nMaxGapUs = 0;
            entry.second->m_nLateGaps = 0;
            entry.second->m_nVeryLateGaps = 0;
        }
        std::vector<double> pollerCpu0 = SamplePollerCpu(*agent);
        const double dGuiCpu0 = CpuSeconds(RUSAGE_THREAD);
        const double dProcCpu0 = CpuSeconds(RUSAGE_SELF);
        QElapsedTimer run;
        run.start();
        qint64 nNextSearch = kSearchEveryMs;
        qint64 nNextRead = kStatusReadMs;
        while (run.elapsed() < nSeconds * 1000LL)
        {
            if (run.elapsed() >= nNextRead)
            {
                for (const auto& pDev : devices)
                    benchmark::DoNotOptimize(agent->StatusMap(*pDev));
                nNextRead += kStatusReadMs;
            }
            if (run.elapsed() >= nNextSearch)
            {
                agent->ProcessCmd("searchnet");
                nNextSearch += kSearchEveryMs;
            }
            StudioClient::Pump(5);
        }
        const double dElapsed = run.elapsed() / 1000.0;
        const double dGuiCpu = CpuSeconds(RUSAGE_THREAD) - dGuiCpu0;
        const double dProcCpu = CpuSeconds(RUSAGE_SELF) - dProcCpu0;
        const std::vector<double> pollerCpu1 = SamplePollerCpu(*agent);

        std::vector<StatusThread*> pollers;
        for (const auto& entry : agent->m_UpdateThreadMap)
            pollers.push_back(entry.second);
        double dPollerCpuMax = 0;
        double dPollerCpuSum = 0;
        double dPollsMin = 1e9;
        double dPollsMax = 0;
        long long nMaxGapUs = 0;
        long long nLate = 0;
        long long nVeryLate = 0;
        long long nPolls = 0;
        for (size_t i = 0; i < pollers.size(); ++i)
        {
            StatusThread* p = pollers[i];
            const long long nMine = p->m_nPolls.load() - pollsBefore[i];
            const double dCpu = pollerCpu1[i] - pollerCpu0[i];
            const double dCpuPct = 100.0 * dCpu / dElapsed;
            dPollerCpuMax = std::max(dPollerCpuMax, dCpuPct);
            dPollerCpuSum += dCpu;
            const double dRate = nMine / dElapsed;
            dPollsMin = std::min(dPollsMin, dRate);
            dPollsMax = std::max(dPollsMax, dRate);
            nMaxGapUs = std::max(nMaxGapUs, p->m_nMaxGapUs.load());
            nLate += p->m_nLateGaps.load();
            nVeryLate += p->m_nVeryLateGaps.load();
            nPolls += nMine;
            std::fprintf(stderr,
                         "printer %2zu: %6.1f polls/s, largest gap %6.1f ms, gaps > 20 ms %lld, "
                         "> 110 ms %lld, poller CPU %.2f %%\n",
                         i, dRate, p->m_nMaxGapUs.load() / 1000.0, p->m_nLateGaps.load(),
                         p->m_nVeryLateGaps.load(), dCpuPct);
        }
        state.SetIterationTime(dElapsed);
        state.counters["polls_per_s_min"] = dPollsMin;
        state.counters["polls_per_s_max"] = dPollsMax;
        state.counters["largest_gap_ms"] = nMaxGapUs / 1000.0;
        state.counters["missed"] = double(nLate);
        state.counters["missed_pct"] = nPolls > 0 ? 100.0 * nLate / nPolls : 0;
        state.counters["late_100ms"] = double(nVeryLate);
        state.counters["poller_cpu_pct_max"] = dPollerCpuMax;
        state.counters["agent_cpu_pct_per_printer"] =
            100.0 * (dGuiCpu + dPollerCpuSum) / dElapsed / kPrinters;
        state.counters["process_cpu_pct_per_printer"] = 100.0 * dProcCpu / dElapsed / kPrinters;
    }
    devices.clear();
}
BENCHMARK(BM_SixteenPrintersPolled)
    ->Arg(60)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The C++ calls of one 50 ms tick of the window, on the GUI thread, with
// sixteen printers connected and polled: the page's status map and heater
// list of the current printer, and the operation table's poll. A tick must
// stay far below 1 ms.
void BM_WindowTick(benchmark::State& state)
{
    std::string strWhy;
    if (!testnet::Ready(&strWhy))
    {
        state.SkipWithError(strWhy.c_str());
        return;
    }
    agentbench::SharedEnv();
    std::fflush(stdout);
    SixteenConnected rig;
    if (!rig.Connect())
    {
        state.SkipWithError("not every printer connected");
        return;
    }
    TeskAgent& agent = *rig.agent;
    agent.ProcessCmd(QStringLiteral("setcurdev %1").arg(kSerialBase + kPrinters - 1));
    WaitFor([&] { return agent.m_nCurDevSN == kSerialBase + kPrinters - 1; }, 2000);
    for (auto _ : state)
    {
        const bool bNone = agent.isNoCurDev();
        benchmark::DoNotOptimize(bNone);
        if (!bNone)
            benchmark::DoNotOptimize(agent.getCurPrinterStatus());
        benchmark::DoNotOptimize(agent.getCurHeaterStatus());
        agent.checkOperator();
    }
    state.counters["printers"] = double(agent.m_DeviceList.size());
}
BENCHMARK(BM_WindowTick)->Unit(benchmark::kMicrosecond);
}  // namespace
