// The print road of a 100 MB task to an extended printer of the test
// network: from the studio's "serv_print" on the local socket to its
// "serv_print 0", through the agent's checks and its sending worker, beside
// the transfer alone (Corvid_SendMultiTask of the same file on the same
// connection, with the same poller reading the printer). The agent should
// add nothing per block, and it streams the file: the growth of the
// process's peak resident memory during the road is reported too (the
// simulated printer runs in the same process but keeps neither blocks nor
// frames).
//
//   scripts/bench.sh bench_companion -- --benchmark_filter=Road

#include <benchmark/benchmark.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/companion/agentbench.h"
#include "bench/support/procmemory.h"
#include "comm/comminterface.h"
#include "comm/commtrace.h"
#include "companion/TeskAgent.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/companion/jobtask_printer.h"
#include "tests/support/root_stub.h"
#include "tests/support/simprinter/simnetprinter.h"
#include "tests/support/simprinter/simprinter.h"
#include "tests/support/simprinter/testnetwork.h"
#include "tests/support/studio_client.h"

namespace
{
using agentbench::WaitFor;

constexpr int kSerial = 100;
constexpr qint64 kTaskBytes = qint64{100} << 20;
constexpr int kRoadWaitMs = 600000;

// The transfer's trace lines (one per 51 blocks) would measure the terminal.
void DiscardTrace(const char*) {}

// One printer of model 10110 that MakeJobTask's tasks fit, connected over
// the test network, the window's 50 ms timer on checkOperator, a studio
// client on the local socket and the 100 MB task; made once.
class Road
{
public:
    Road() : printer(Config()), link(printer, 0)
    {
        agentbench::SharedEnv();
        SetCommTraceSink(DiscardTrace);
        printer.With(
            [](SimPrinterState& s)
            {
                s.bLogCommands = false;
                s.bKeepReceived = false;
                s.MaterialCounters[4] = 2000000000;
            });
        printer.SetVar(16, 1);  // Ready
        link.SetKeepFrames(false);
        agent = agentbench::ConnectAgent(root, {kSerial});
        if (agent->m_DeviceList.empty())
        {
            strWhy = "the printer did not connect";
            return;
        }
        if (!companiontest::FitForJobTasks(*Device()))
        {
            strWhy = "the printer's parameters could not be saved";
            return;
        }
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, agent.get(), &TeskAgent::checkOperator);
        timer.start();
        if (!studio.Connect(agent->ServerPath()))
        {
            strWhy = "the agent's local server did not answer";
            return;
        }
        strSmallTask = MakeTask("small.tsk", 0);
        strTask = MakeTask("big.tsk", kTaskBytes);
        if (strTask.isEmpty() || strSmallTask.isEmpty())
            strWhy = "the task file could not be written";
    }

    ~Road()
    {
        timer.stop();
        studio.Close();
        agent.reset();
        StudioClient::Pump(10);
        QDir(QFileInfo(strTask).path()).removeRecursively();
    }

    std::shared_ptr<CCommInterface> Device() const { return agent->m_DeviceList.front(); }

    // Back to an idle printer with no job between two runs.
    void Settle()
    {
        WaitFor([&] { return agent->m_OperaterMap.empty(); }, 20000);
        printer.With(
            [](SimPrinterState& s)
            {
                s.Jobs.clear();
                s.History.clear();
            });
        printer.SetVar(16, 1);
        StudioClient::Pump(200);
    }

    // The studio's request and its reply; empty when none came. The agent's
    // network link reads the printer's answers on the GUI thread, so the
    // wait is the program's own event loop, which wakes at each answer (a
    // loop that sleeps between its turns would add its sleep to every block).
    QString Print(const QString& strPath)
    {
        const int nBefore = studio.Replies().size();
        studio.SendFrame("serv_print " + strPath + ";;");
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop,
                         [&]
                         {
                             if (studio.Replies().size() > nBefore)
                                 loop.quit();
                         });
        check.start(5);
        QTimer::singleShot(kRoadWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
        const QStringList replies = studio.Replies();
        return replies.size() > nBefore ? replies[nBefore] : QString();
    }

    std::string strWhy;
    SimPrinter printer;
    SimNetPrinter link;
    RootStub root;
    std::unique_ptr<TeskAgent> agent;
    QTimer timer;
    StudioClient studio;
    QString strTask;       // 100 MB
    QString strSmallTask;  // the same task without its padding

private:
    static SimPrinterConfig Config()
    {
        SimPrinterConfig config = SimPrinterConfig::Extended(kSerial, 0x10505);
        config.nPrinterType = 10110;
        return config;
    }

    // A valid task whose last layer is followed by padding up to nPadTo
    // bytes: the checks read its header, the transfer sends every byte.
    static QString MakeTask(const QString& strName, qint64 nPadTo)
    {
        const QString strDir = agentbench::SharedEnv().strDir + "/road";
        QDir().mkpath(strDir);
        const QString strPath = strDir + "/" + strName;
        std::unique_ptr<CPrintTask> task = MakeJobTask();
        for (int l = 1; l <= 2; ++l)
            task->m_ScanModel.m_LayerList.push_back(PartLayer(0, 0, 20, l, 300));
        if (SaveTask(*task, strPath.toStdString()) != kTaskSaveOk)
            return QString();
        QFile file(strPath);
        if (!file.open(QIODevice::Append))
            return QString();
        const QByteArray chunk(1 << 20, '\x5a');
        while (file.size() < nPadTo)
            if (file.write(chunk) != chunk.size())
                return QString();
        return strPath;
    }
};

Road* TheRoad(benchmark::State& state)
{
    std::string strWhy;
    if (!testnet::Ready(&strWhy))
    {
        state.SkipWithError(strWhy.c_str());
        return nullptr;
    }
    static Road road;
    if (!road.strWhy.empty())
    {
        state.SkipWithError(road.strWhy.c_str());
        return nullptr;
    }
    return &road;
}

void SetRate(benchmark::State& state, const QString& strPath)
{
    const qint64 nBytes = QFileInfo(strPath).size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * nBytes);
}

// Arg 1: the 100 MB task; 0: the same task without its padding (a few
// kilobytes), which shows what the road costs beside the transfer.
void BM_PrintRoad(benchmark::State& state)
{
    Road* pRoad = TheRoad(state);
    if (pRoad == nullptr)
        return;
    std::fflush(stdout);
    const QString strPath = state.range(0) == 1 ? pRoad->strTask : pRoad->strSmallTask;
    double dGrowthMax = 0;
    for (auto _ : state)
    {
        pRoad->Settle();
        ResetPeakMemory();
        const double dBefore = StatusMB("VmRSS");
        QElapsedTimer clock;
        clock.start();
        const QString strReply = pRoad->Print(strPath);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        dGrowthMax = std::max(dGrowthMax, StatusMB("VmHWM") - dBefore);
        if (strReply != "serv_print 0")
        {
            state.SkipWithError(("the road answered \"" + strReply.toStdString() + "\"").c_str());
            return;
        }
    }
    SetRate(state, strPath);
    state.counters["peak_rss_growth_MB"] = dGrowthMax;
}
BENCHMARK(BM_PrintRoad)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// Arg 0: the transfer on the GUI thread, which then reads the printer's
// answers itself; 1: on a worker while the GUI thread runs its event loop
// and reads them, as the agent's sending worker does.
void BM_SendMultiTaskAlone(benchmark::State& state)
{
    Road* pRoad = TheRoad(state);
    if (pRoad == nullptr)
        return;
    std::fflush(stdout);
    const bool bWorker = state.range(0) == 1;
    const QString strPath = pRoad->strTask;
    const std::vector<std::u16string> paths{Utf8ToWidePath(strPath.toStdString())};
    std::shared_ptr<CCommInterface> pDev = pRoad->Device();
    double dGrowthMax = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        pRoad->Settle();
        ResetPeakMemory();
        const double dBefore = StatusMB("VmRSS");
        state.ResumeTiming();
        int nCode = 0;
        if (bWorker)
        {
            QEventLoop loop;
            std::thread worker(
                [&]
                {
                    nCode = pDev->Corvid_SendMultiTask(paths, "bench", nullptr, nullptr);
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                });
            loop.exec();
            worker.join();
        }
        else
        {
            nCode = pDev->Corvid_SendMultiTask(paths, "bench", nullptr, nullptr);
        }
        dGrowthMax = std::max(dGrowthMax, StatusMB("VmHWM") - dBefore);
        if (nCode != 0)
        {
            state.SkipWithError(("the transfer answered " + std::to_string(nCode)).c_str());
            return;
        }
    }
    SetRate(state, strPath);
    state.counters["peak_rss_growth_MB"] = dGrowthMax;
    state.SetLabel(bWorker ? "worker" : "GUI thread");
}
BENCHMARK(BM_SendMultiTaskAlone)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
