// The settings facade's start with the shipped data and 200 stored
// configurations, each a copy of the shipped default configuration, and the
// configuration list over them. The start runs once per process, so it is
// timed once; reading one configuration file shows what the start is made of.
//
//   scripts/bench.sh bench_tools --benchmark_filter=Facade
//
// The folders, libraries and reader trace on standard output; the benchmarks
// send it to /dev/null while they run.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdlib>
#include <string>

#include "Tools/paramcontrol.h"
#include "bench/Tools/bench_env.h"

namespace
{
constexpr int kStoredConfigs = 200;

QString ShippedDefault()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Data/default.conf");
}

// The stored configurations, written into the data folder before the start.
void FillStore()
{
    BenchEnv();
    const QString strData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(strData);
    for (int i = 0; i < kStoredConfigs; ++i)
    {
        const QString strPath =
            strData + QStringLiteral("/Printer set %1.conf").arg(i, 3, 10, QLatin1Char('0'));
        QFile::remove(strPath);
        if (!QFile::copy(ShippedDefault(), strPath))
            std::abort();
    }
}

bool s_bStarted = false;

ParamControl* Started()
{
    if (!s_bStarted)
    {
        FillStore();
        SilentStdout silent;
        ParamControl::GetInstance();
        s_bStarted = true;
    }
    return ParamControl::GetInstance();
}

void BM_FacadeStart(benchmark::State& state)
{
    if (s_bStarted)
    {
        state.SkipWithError("the facade starts once per process");
        return;
    }
    FillStore();
    ParamControl* pFacade = nullptr;
    {
        SilentStdout silent;
        for (auto _ : state)
            benchmark::DoNotOptimize(pFacade = ParamControl::GetInstance());
    }
    s_bStarted = true;
    state.counters["configurations"] = double(pFacade->m_CfgManager.m_Configs.size());
    state.counters["file KB"] = double(QFile(ShippedDefault()).size()) / 1024.0;
}
BENCHMARK(BM_FacadeStart)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FacadeConfigList(benchmark::State& state)
{
    ParamControl* pFacade = Started();
    int nEntries = 0;
    for (auto _ : state)
    {
        const QVariantList list = pFacade->getGenConfigList();
        nEntries = list.size();
        benchmark::DoNotOptimize(&list);
    }
    state.counters["configurations"] = nEntries;
}
BENCHMARK(BM_FacadeConfigList)->Unit(benchmark::kMicrosecond);

void BM_FacadeReadOneConfig(benchmark::State& state)
{
    BenchEnv();
    const std::string strPath = QFile::encodeName(ShippedDefault()).toStdString();
    for (auto _ : state)
    {
        CParamTree tree;
        benchmark::DoNotOptimize(tree.ReadFile(strPath));
    }
}
BENCHMARK(BM_FacadeReadOneConfig)->Unit(benchmark::kMillisecond);
}  // namespace
