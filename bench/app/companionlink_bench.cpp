// Handing a print task to the companion, in bench_app (under a display):
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/bench_app
//       --benchmark_filter=TaskHandOver
//
// A generated task model of about 200 MB stands in the started document;
// "tesk_print" saves it into a new job folder and sends its path to the
// double of Tesk (FakeTesk, on its own thread) until the double holds the
// frame and the file is whole on disk. Its baseline, measured first in the
// same run: the file's bytes copied through a QLocalSocket to a reader
// thread. Counters: baseline_s (the copy), save_s (tesk_print's own call,
// the task save included), send_s (from there until the double holds the
// frame, as the double stamps its arrival; below zero when it arrived before
// that call returned), total_s, file_MB.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QQmlApplicationEngine>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "app/CompanionLink.h"
#include "bench/app/appstart.h"
#include "document/CDataDoc.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/support/faketesk/faketesk.h"

namespace
{
// 2,000 layers of 40 paths of 185 points: about 200 MB as a task file.
constexpr int kLayers = 2000;
constexpr int kPaths = 40;
constexpr int kPoints = 185;
constexpr int kChunkBytes = 4 << 20;

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The generated task file, made once per process in the folder.
QString SourceTask(const QString& strDir)
{
    const QString strFile = strDir + "/source.tsk";
    if (!QFileInfo::exists(strFile))
    {
        std::unique_ptr<CPrintTask> pTask = MakeTask(TaskShape{kLayers, kPaths, kPoints, 0});
        SaveTask(*pTask, strFile.toStdString());
    }
    return strFile;
}

// Seconds to copy the file's bytes through a QLocalSocket to a reader
// thread that has them all; negative on failure.
double CopyThroughSocket(const QString& strFile, const QString& strSocketPath)
{
    const long long nTotal = QFileInfo(strFile).size();
    const int nListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(strSocketPath);
    if (nListen < 0 || path.size() >= int(sizeof address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ::unlink(path.constData());
    if (::bind(nListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(nListen, 1) != 0)
    {
        ::close(nListen);
        return -1;
    }
    std::atomic<long long> nReceived{0};
    std::thread reader(
        [&]
        {
            const int fd = ::accept(nListen, nullptr, nullptr);
            if (fd < 0)
                return;
            std::unique_ptr<char[]> buffer(new char[kChunkBytes]);
            while (nReceived.load() < nTotal)
            {
                const ssize_t n = ::read(fd, buffer.get(), kChunkBytes);
                if (n <= 0)
                    break;
                nReceived += n;
            }
            ::close(fd);
        });
    QElapsedTimer timer;
    timer.start();
    QFile file(strFile);
    QLocalSocket socket;
    socket.connectToServer(strSocketPath);
    const bool bOpen = file.open(QIODevice::ReadOnly) && socket.waitForConnected(5000);
    while (bOpen && !file.atEnd())
    {
        socket.write(file.read(kChunkBytes));
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000))
        {
        }
    }
    socket.disconnectFromServer();
    reader.join();
    const double dSeconds = timer.nsecsElapsed() * 1e-9;
    ::close(nListen);
    ::unlink(path.constData());
    return nReceived.load() == nTotal ? dSeconds : -1;
}

void TaskHandOver(benchmark::State& state)
{
    if (!HasDisplay())
    {
        state.SkipWithError("needs a display: run under xvfb-run");
        return;
    }
    char szRuntime[] = "/tmp/hv_link_bench_XXXXXX";
    if (!mkdtemp(szRuntime))
    {
        state.SkipWithError("no runtime folder");
        return;
    }
    const QString strRuntime = QString::fromLocal8Bit(szRuntime);
    setenv("XDG_RUNTIME_DIR", szRuntime, 1);
    const QString strSource = SourceTask(strRuntime);
    const double dBaseline = CopyThroughSocket(strSource, strRuntime + "/copy");

    std::unique_ptr<QQmlApplicationEngine> engine;
    FakeTesk tesk;
    if (dBaseline < 0 || StartOnce(engine) < 0 || !tesk.Start(CompanionServerPath()))
    {
        state.SkipWithError("the baseline, the document or the double did not start");
        return;
    }
    CDataDoc* pDoc = CUIBinder::CurDoc();
    CmdProcessor* pProcessor = CUIBinder::Instance()->GetCmdProcessor();
    const int nID = pDoc->m_nEntityIDCounter + 1;
    if (pDoc->LoadModel(strSource) != 0 || !pDoc->GetEntityProperty(nID))
    {
        state.SkipWithError("the task did not load");
        return;
    }
    double dSave = 0;
    double dTotal = 0;
    double dMB = 0;
    for (auto _ : state)
    {
        pDoc->m_PrintList = {{nID, nID}};
        tesk.ClearPayloads();
        // The double stamps the frame's arrival on its own thread; what the
        // window draws meanwhile on this one is not the hand-over's.
        const long long nStart = NowNs();
        pProcessor->ProcessCmd(QStringLiteral("tesk_print"));
        const double dSaved = double(NowNs() - nStart) * 1e-9;
        if (!Spin([&] { return !tesk.Payloads().isEmpty(); }, 60000))
        {
            state.SkipWithError("the double got nothing");
            break;
        }
        const double dSeconds = double(tesk.LastPayloadNs() - nStart) * 1e-9;
        const QString strPath = tesk.Payloads().front().mid(11).chopped(2);
        const QFileInfo saved(strPath);
        if (!saved.isFile() || saved.size() < QFileInfo(strSource).size() / 2)
        {
            state.SkipWithError("the task file is not whole");
            break;
        }
        state.SetIterationTime(dSeconds);
        dSave += dSaved;
        dTotal += dSeconds;
        dMB = double(saved.size()) / (1024.0 * 1024.0);
        QDir(saved.dir().absolutePath() + "/..").removeRecursively();
    }
    const double nRuns = double(state.iterations());
    state.counters["baseline_s"] = dBaseline;
    state.counters["save_s"] = dSave / nRuns;
    state.counters["send_s"] = (dTotal - dSave) / nRuns;
    state.counters["total_s"] = dTotal / nRuns;
    state.counters["file_MB"] = dMB;
    tesk.Stop();
    TearDownStart(engine);
    QDir(strRuntime).removeRecursively();
}

BENCHMARK(TaskHandOver)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace
