// The automatic platform layout and the opening of a task file as the
// engine's layer model.
//
// AutoLayout: 20 and 50 parts of 10 to 30 mm, each offered as it is and
// turned by 90 degrees, grown by 2 mm on every side, on a 300 x 300 mm
// platform, generation factor 20, 8 runs, as the studio asks for it. Time
// is wall time.
//
// The task: the torus knot of the engine benchmarks built along the whole
// road at 0.2 mm (500 layers) and saved once as a task file; then read by
// CPrintTask::LoadFile alone, and opened as a layer model with its paths in
// memory and with them kept in the file. Only the load is timed: the task,
// the engine and the layers are destroyed outside the timing.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/benchparams.h"
#include "engine/Genetic.h"
#include "engine/dpu.h"
#include "foundation/widepath.h"
#include "tests/engine/torusknot.h"

namespace
{
constexpr int kLayoutFactor = 20;
constexpr int kLayoutRuns = 8;
constexpr double kLayoutMargin = 2.0;

LayoutBox Box(double x0, double y0, double x1, double y1)
{
    LayoutBox box;
    box.AddPoint({x0, y0, 0.0});
    box.AddPoint({x1, y1, 10.0});
    return box;
}

// Part i measures 10 + (7 i mod 21) by 10 + (11 i mod 21) mm.
LayoutParts LayoutInput(int nParts)
{
    LayoutParts parts;
    for (int i = 0; i < nParts; ++i)
    {
        const double w = 10.0 + (7 * i) % 21 + 2 * kLayoutMargin;
        const double d = 10.0 + (11 * i) % 21 + 2 * kLayoutMargin;
        parts.push_back({Box(0, 0, w, d), Box(0, 0, d, w)});
    }
    return parts;
}

void BM_AutoLayout(benchmark::State& state)
{
    const LayoutParts parts = LayoutInput(static_cast<int>(state.range(0)));
    const LayoutBox platform = Box(0, 0, 300, 300);
    int nResult = 0;
    for (auto _ : state)
    {
        std::vector<_Point3<double>> positions(parts.size());
        std::vector<int> candidates(parts.size());
        nResult = AutoLayout(platform, parts, positions, candidates, kLayoutFactor, kLayoutRuns);
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["result"] = nResult;
}
BENCHMARK(BM_AutoLayout)
    ->ArgName("parts")
    ->Arg(20)
    ->Arg(50)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The whole road's task file, written once into the temporary folder.
const std::u16string& RoadTaskFile()
{
    static const std::u16string s_Path = []
    {
        const std::string strPath =
            (std::filesystem::temp_directory_path() / "hv-bench-road.tsk").string();
        DPU dpu;
        dpu.Clear(38);
        dpu.SetModel(&BenchmarkKnot().Mesh(), RoadTree(0.2, 0.2), {});
        if (dpu.BuildModelPath(2, 10, 0) < 0)
            std::abort();
        dpu.m_PathLayers = &dpu.m_LayerData[LMN_ScanPath];
        if (dpu.SaveScanPath(Utf8ToWidePath(strPath), "road", "bench", 0) != kSaveOk)
            std::abort();
        return Utf8ToWidePath(strPath);
    }();
    return s_Path;
}

void BM_TaskLoadFile(benchmark::State& state)
{
    const std::u16string& strPath = RoadTaskFile();
    size_t nLayers = 0;
    for (auto _ : state)
    {
        auto task = std::make_unique<CPrintTask>();
        if (task->LoadFile(strPath, 0) != kTaskLoadOk)
            state.SkipWithError("the task does not load");
        nLayers = task->m_ScanModel.m_LayerList.size();
        state.PauseTiming();
        task.reset();
        state.ResumeTiming();
    }
    state.counters["scan layers"] = static_cast<double>(nLayers);
}
BENCHMARK(BM_TaskLoadFile)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// kept: the paths stay in the file; list: 0 loads the task and makes the
// layer trees without a layer model, the part of the time the paths do not
// take.
void BM_TaskLayerModel(benchmark::State& state)
{
    const std::u16string& strPath = RoadTaskFile();
    const int nKeepFile = static_cast<int>(state.range(0));
    const bool bList = state.range(1) != 0;
    size_t nLayers = 0;
    for (auto _ : state)
    {
        auto dpu = std::make_unique<DPU>();
        auto layers = std::make_unique<CLayers>();
        if (dpu->LoadTasktoLayerModel(strPath, bList ? layers.get() : nullptr, BenchParams(),
                                      nKeepFile) != 0)
            state.SkipWithError("the task does not load");
        nLayers = layers->size();
        state.PauseTiming();
        dpu.reset();
        layers.reset();
        state.ResumeTiming();
    }
    state.counters["layers"] = static_cast<double>(nLayers);
}
BENCHMARK(BM_TaskLayerModel)
    ->ArgNames({"kept", "list"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
}  // namespace
