// Material files on a library of realistic size: 2,000 materials with 10
// print sets each (about 790,000 numbers, a 22 MB file). Import into an
// empty library, import of the same file again (every line replaces an
// entry, so a merge search that grows with the square of the library would
// show here), and export.
//
//   scripts/bench.sh bench_tools
//
// The library traces every material on standard output; the benchmarks send
// it to /dev/null while they run.

#include <benchmark/benchmark.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Tools/Materials.h"
#include "Tools/PrintMaterial.h"
#include "bench/Tools/bench_env.h"
#include "foundation/cfutility.h"

namespace
{
constexpr int kMaterials = 2000;

// The material file, written once into the benchmarks' folder.
struct BenchFolder
{
    std::string strPath;
    std::string strFile;
    size_t nFileBytes = 0;
};

const BenchFolder& Folder()
{
    static BenchFolder* s_pFolder = []
    {
        auto* pFolder = new BenchFolder;
        pFolder->strPath = BenchEnv().strPath;
        std::mt19937 rng(2024);
        pFolder->strFile = pFolder->strPath + "/library.fmd";
        FILE* pFile = std::fopen(pFolder->strFile.c_str(), "wb");
        if (!pFile)
            std::abort();
        for (int i = 0; i < kMaterials; ++i)
        {
            std::string strJson;
            MakeBenchMaterial(i, rng).WriteMaterialJson(strJson);
            const std::string strLine = HexEncode(strJson) + "\n";
            std::fwrite(strLine.data(), 1, strLine.size(), pFile);
            pFolder->nFileBytes += strLine.size();
        }
        std::fclose(pFile);
        return pFolder;
    }();
    return *s_pFolder;
}

void ReportFile(benchmark::State& state, const BenchFolder& folder, size_t nEntries)
{
    state.counters["materials"] = double(nEntries);
    state.counters["MB"] = double(folder.nFileBytes) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folder.nFileBytes));
}

void BM_ImportIntoEmpty(benchmark::State& state)
{
    const BenchFolder& folder = Folder();
    const QString strFile = QString::fromStdString(folder.strFile);
    SilentStdout silent;
    size_t nEntries = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto pLib = std::make_unique<Materials>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(pLib->importMaterials(strFile, true));
        nEntries = pLib->m_MatList.size();
        state.PauseTiming();
        pLib.reset();
        state.ResumeTiming();
    }
    ReportFile(state, folder, nEntries);
}
BENCHMARK(BM_ImportIntoEmpty)->Unit(benchmark::kMillisecond);

void BM_ImportAgain(benchmark::State& state)
{
    const BenchFolder& folder = Folder();
    const QString strFile = QString::fromStdString(folder.strFile);
    SilentStdout silent;
    Materials lib;
    lib.importMaterials(strFile, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.importMaterials(strFile, false));
    ReportFile(state, folder, lib.m_MatList.size());
}
BENCHMARK(BM_ImportAgain)->Unit(benchmark::kMillisecond);

void BM_Export(benchmark::State& state)
{
    const BenchFolder& folder = Folder();
    SilentStdout silent;
    Materials lib;
    lib.importMaterials(QString::fromStdString(folder.strFile), false);
    const QString strOut = QString::fromStdString(folder.strPath + "/export.fmd");
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.exportMaterials(strOut, false));
    ReportFile(state, folder, lib.m_MatList.size());
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
}  // namespace
