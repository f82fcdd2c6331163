// The studio's start and its console, in the program's own start steps, on
// Qt Quick's basic render loop under a display:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/bench_app
//
// StartToDocStarted: from the settings facade's start (the first context
// property) through loading the main window to the document-start text, the
// first run of the process (cold) and later runs with a new window, binder,
// renderer and document each (warm). ConsoleWordToHandler: a word written
// into the console reader's input until its handler runs on the GUI thread;
// counters median_ms and worst_ms over the words.
//
// StartToFirstFrame: from the same start to the first frame the window
// swaps after the document started, the first that shows the platform; five
// warm starts, counter median_ms.
//
// The figures go to standard error (the document detaches standard output).
// Without a display the benchmarks report an error and skip.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "app/BGServer.h"
#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "app/OrvelStart.h"
#include "app/TGuiApplication.h"
#include "bench/app/appstart.h"
#include "foundation/TLanguage.h"
#include "render/CGLPainter.h"

namespace
{
// The reader pauses 100 ms after each word; words come slower than that.
constexpr int kWordGapMs = 150;

void StartToDocStarted(benchmark::State& state, bool bCold)
{
    if (!HasDisplay())
    {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    static bool s_bColdDone = false;
    if (bCold && s_bColdDone)
    {
        state.SkipWithError("the cold start runs once per process");
        return;
    }
    for (auto _ : state)
    {
        std::unique_ptr<QQmlApplicationEngine> engine;
        const double dSeconds = StartOnce(engine);
        s_bColdDone = true;
        if (dSeconds < 0)
        {
            state.SkipWithError("the document did not start");
            break;
        }
        state.SetIterationTime(dSeconds);
        TearDownStart(engine);
    }
}

void StartToFirstFrame(benchmark::State& state)
{
    if (!HasDisplay())
    {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    std::vector<double> seconds;
    for (auto _ : state)
    {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QQmlApplicationEngine> engine;
        if (StartOnce(engine) < 0 || engine->rootObjects().isEmpty())
        {
            state.SkipWithError("the document did not start");
            break;
        }
        auto* pWindow = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
        bool bSwapped = false;
        const QMetaObject::Connection connection = QObject::connect(
            pWindow, &QQuickWindow::frameSwapped, [&bSwapped] { bSwapped = true; });
        pWindow->update();
        if (!Spin([&] { return bSwapped; }, kStartTimeoutMs))
        {
            state.SkipWithError("no frame after the start");
            break;
        }
        QObject::disconnect(connection);
        const double dSeconds = timer.nsecsElapsed() * 1e-9;
        seconds.push_back(dSeconds);
        state.SetIterationTime(dSeconds);
        TearDownStart(engine);
    }
    if (!seconds.empty())
    {
        std::sort(seconds.begin(), seconds.end());
        state.counters["median_ms"] = seconds[seconds.size() / 2] * 1e3;
    }
}

void ConsoleWordToHandler(benchmark::State& state)
{
    if (!HasDisplay())
    {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    std::unique_ptr<QQmlApplicationEngine> engine;
    if (StartOnce(engine) < 0)
    {
        state.SkipWithError("the document did not start");
        return;
    }
    CmdProcessor* pProcessor = CUIBinder::Instance()->GetCmdProcessor();
    int fds[2];
    if (pipe(fds) != 0)
    {
        state.SkipWithError("no pipe");
        return;
    }
    __gnu_cxx::stdio_filebuf<char> buffer(fds[0], std::ios::in);
    std::istream input(&buffer);
    BGServer::Stop();
    std::shared_ptr<BGServer> server = BGServer::Instance();
    QObject::connect(server.get(), &BGServer::signal_BGCmd, pProcessor, &CmdProcessor::ProcessCmd);
    server->StartConsole(input);
    int nHandled = 0;
    QObject::connect(pProcessor, &CmdProcessor::signal_UpdateDataRender,
                     [&nHandled] { ++nHandled; });

    std::vector<double> latencies;
    for (auto _ : state)
    {
        Spin([] { return false; }, kWordGapMs);
        const int nBefore = nHandled;
        QElapsedTimer timer;
        timer.start();
        if (write(fds[1], "repaint\n", 8) != 8 || !Spin([&] { return nHandled > nBefore; }, 5000))
        {
            state.SkipWithError("the word did not reach its handler");
            break;
        }
        const double dSeconds = timer.nsecsElapsed() * 1e-9;
        latencies.push_back(dSeconds);
        state.SetIterationTime(dSeconds);
    }
    close(fds[1]);
    Spin([&] { return !server->IsReading(); }, 5000);
    BGServer::Stop();
    if (!latencies.empty())
    {
        std::sort(latencies.begin(), latencies.end());
        state.counters["median_ms"] = latencies[latencies.size() / 2] * 1e3;
        state.counters["worst_ms"] = latencies.back() * 1e3;
    }
    TearDownStart(engine);
}

BENCHMARK_CAPTURE(StartToDocStarted, cold, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StartToDocStarted, warm, false)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StartToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ConsoleWordToHandler)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    // A home of its own: the facade's folders, the window's settings, no
    // assertion box; and no console input but the benchmark's.
    char szHome[] = "/tmp/hv_app_bench_XXXXXX";
    if (!mkdtemp(szHome) || !std::freopen("/dev/null", "r", stdin))
        return 1;
    const std::string strHome = szHome;
    setenv("HOME", szHome, 1);
    setenv("XDG_CONFIG_HOME", (strHome + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (strHome + "/data").c_str(), 1);
    std::error_code error;
    std::filesystem::create_directories(strHome + "/config/Halvard", error);
    std::ofstream(strHome + "/config/Halvard/Zeno Studio.conf") << "[ZMF.config]\nbAssertBox=0\nbOnlineMode=0\n";

    PrepareProcess();
    TGuiApplication app(argc, argv);
    ConfigureProcess();
    TLanguage language;
    RegisterOrvelQmlTypes();
    benchmark::Initialize(&argc, argv);
    // The document detaches standard output when it starts; the figures go
    // to standard error.
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(strHome, error);
    return 0;
}
