// The settings facade's start with the shipped data and 200 stored
// configurations, each a copy of the shipped default configuration, and the
// configuration list over them. The start runs once per process, so it is
// timed once; reading one configuration file shows what the start is made of.
//
// Then what QML asks after every change, on the shipped default
// configuration and a single-nozzle library of 2,000 materials with 10 print
// sets each (the configuration's two materials last, where a search takes
// longest): the parameter lists of every section, and a change of the header
// bar's material, which matches the print set again, followed by the list of
// the print tab.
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
#include <random>
#include <string>

#include "Tools/SettingsSeams.h"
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

constexpr int kLibraryMaterials = 2000;
// The materials of the shipped default configuration's "Mat Name" set.
constexpr int32_t kShippedPlaID = 66024;
constexpr int32_t kShippedAbsID = 66280;

// Prompts and interface commands go nowhere: in the studio they are queued
// signals, not console lines.
class NullPrompts : public IPromptSink
{
public:
    void PushPrompt(QString, int) override { ++nPrompts; }
    void UICmd(QString) override {}
    int nPrompts = 0;
};

// The started facade with the shipped default as its general configuration,
// being edited, and the large library in place of the single-nozzle one.
ParamControl* WithLargeLibrary(NullPrompts& prompts)
{
    ParamControl* pFacade = Started();
    SettingsSeams::Instance().pPrompts = &prompts;
    static bool s_bFilled = false;
    if (!s_bFilled)
    {
        SilentStdout silent;
        ConfigManager& store = pFacade->m_CfgManager;
        CParamTree shipped;
        if (shipped.ReadFile(QFile::encodeName(ShippedDefault()).toStdString()) <= 0)
            std::abort();
        store.m_Configs[store.m_CurGenKey] = shipped;
        store.SetCurConfig(-1, -1);

        Materials& lib = pFacade->m_MatSingle;
        lib.m_MatList.clear();
        std::mt19937 rng(2024);
        for (int i = 0; i < kLibraryMaterials; ++i)
        {
            CPrintMaterial material = MakeBenchMaterial(i, rng);
            if (i == kLibraryMaterials - 2)
                material.m_nMatID = kShippedPlaID;
            if (i == kLibraryMaterials - 1)
                material.m_nMatID = kShippedAbsID;
            lib.m_MatList.push_back(MatEntry{true, material});
        }
        pFacade->UpdateMachineKind();
        if (pFacade->matchParam() != 1)
            std::abort();
        s_bFilled = true;
    }
    return pFacade;
}

void Unhook()
{
    SettingsSeams::Instance().pPrompts = nullptr;
}

void BM_FacadeParamListAll(benchmark::State& state)
{
    NullPrompts prompts;
    ParamControl* pFacade = WithLargeLibrary(prompts);
    int nItems = 0;
    for (auto _ : state)
    {
        const QVariantList list = pFacade->getParamList(0, QString(), 9, false);
        nItems = list.size();
        benchmark::DoNotOptimize(&list);
    }
    Unhook();
    state.counters["items"] = nItems;
}
BENCHMARK(BM_FacadeParamListAll)->Unit(benchmark::kMillisecond);

void BM_FacadeParamListEachSection(benchmark::State& state)
{
    NullPrompts prompts;
    ParamControl* pFacade = WithLargeLibrary(prompts);
    std::vector<int> sections;
    for (const auto& section : pFacade->m_CfgManager.GetCurConfig().m_Root)
        sections.push_back(section.first);
    int nItems = 0;
    for (auto _ : state)
    {
        nItems = 0;
        for (int nSection : sections)
        {
            const QVariantList list = pFacade->getParamList(nSection, QString(), 9, false);
            nItems += list.size();
            benchmark::DoNotOptimize(&list);
        }
    }
    Unhook();
    state.counters["items"] = nItems;
    state.counters["sections"] = double(sections.size());
}
BENCHMARK(BM_FacadeParamListEachSection)->Unit(benchmark::kMillisecond);

void BM_FacadeHeaderChange(benchmark::State& state)
{
    NullPrompts prompts;
    ParamControl* pFacade = WithLargeLibrary(prompts);
    // The library traces every selection, as it does in the studio.
    SilentStdout silent;
    int nChoice = 0;
    int nItems = 0;
    for (auto _ : state)
    {
        nChoice = 1 - nChoice;  // a change every time, so every time a match
        pFacade->setGeneralItemIntValue(QStringLiteral("E1 Mat"), nChoice);
        const QVariantList list = pFacade->getParamList(16, QStringLiteral("Tab_Print"), 3, false);
        nItems = list.size();
        benchmark::DoNotOptimize(&list);
    }
    const int nMatched = pFacade->matchParam();
    Unhook();
    if (nMatched != 1)
        state.SkipWithError("the header change did not match");
    state.counters["items"] = nItems;
    state.counters["materials"] = double(pFacade->m_MatSingle.m_MatList.size());
}
BENCHMARK(BM_FacadeHeaderChange)->Unit(benchmark::kMillisecond);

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
