// Task file speed on a task of realistic size: 2,000 layers of 40 paths of
// 250 points (20 million points, about 270 MB as a version-104 file).
//
//   scripts/bench.sh bench_pathplan

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "PathPlan/PathPlan.h"
#include "bench/support/procmemory.h"
#include "foundation/widepath.h"

namespace
{
constexpr int kLayers = 2000;
constexpr int kPathsPerLayer = 40;
constexpr int kPointsPerPath = 250;

// Heap memory that one loaded task holds, in MB, measured outside the timing.
double LoadedTaskMB(const std::u16string& strFile, int nKeepFile)
{
    // Both fields are needed: uordblks counts the bytes in use in the malloc arenas, and hblkhd
    // those in blocks that malloc mapped separately, as it does for large ones.
    const auto inUse = []
    {
        const struct mallinfo2 info = mallinfo2();
        return double(info.uordblks + info.hblkhd);
    };
    const double dBefore = inUse();
    CPrintTask task;
    task.m_nKeepFile = nKeepFile;
    task.LoadFile(strFile, 0);
    // The second reading is taken while the task is still alive, since its destructor runs after
    // the return value is computed.
    return (inUse() - dBefore) / (1024.0 * 1024.0);
}

// Rings of a 40 x 40 mm part, one layer every 0.2 mm, with extrusion and
// speeds that vary along each path.
std::unique_ptr<CPrintTask> MakeLargeTask()
{
    auto task = std::make_unique<CPrintTask>();
    TaskInfo& info = task->m_TaskInfo;
    std::strcpy(info.szTaskName, "benchmark");
    info.nLayerCount = kLayers;
    info.fLayerThickness = 0.2f;
    info.fNozzleDiameter = 0.4f;
    // One entry in each list matches the material and extruder index 0 that the layers and paths
    // below use.
    info.Mats.resize(1);
    info.MatUsage.resize(1);
    info.NozzleOffset.resize(1);
    for (int i = 0; i < kLayers; ++i)
    {
        auto* layer = new CScanLayer;
        // Heights and numbers start one step up: the first layer is number 1 at 0.2 mm, the last
        // is number 2,000 at 400 mm.
        layer->m_fZ = 0.2f * float(i + 1);
        layer->m_nMaterial = 0;
        layer->m_nExtruder = 0;
        layer->SetLayerNumber(i + 1);
        layer->m_StartScript = {"G1 F1800"};
        for (int j = 0; j < kPathsPerLayer; ++j)
        {
            auto* path = new CScanPath;
            path->m_nPathID = j % 4;
            path->m_fZ = layer->m_fZ;
            path->m_fSpeed = 40;
            path->m_nMaterial = 0;
            path->m_nExtruder = 0;
            path->m_vecList.resize(kPointsPerPath);
            // The rings shrink from 20 mm at j = 0 to 2.45 mm at j = 39. The modulo has no effect
            // with 40 paths, but keeps the radius positive if kPathsPerLayer grows.
            const float fRadius = 20.0f - 0.45f * float(j % 40);
            for (int k = 0; k < kPointsPerPath; ++k)
            {
                // Dividing by one less than the point count puts the last point (k = 249) at a
                // full turn, so the ring closes on its start. This needs at least two points per
                // path.
                const float t = 6.2831853f * float(k) / float(kPointsPerPath - 1);
                ScanPoint& p = path->m_vecList[k];
                p.x() = 100.0f + fRadius * std::cos(t);
                p.y() = 100.0f + fRadius * std::sin(t);
                p.z() = layer->m_fZ;
                // The extrusion cycles through 7 values (0.020 to 0.026) and the speed through 20
                // (30 to 49). The pair therefore repeats only after 140 points.
                p.a() = 0.02f + 0.001f * float(k % 7);
                p.speed() = 30.0f + float(k % 20);
                p.Flag() = k == 0 ? 1 : 0;
            }
            layer->m_PathList.push_back(path);
        }
        task->m_ScanModel.m_LayerList.push_back(layer);
    }
    return task;
}

// The task and its file, made once for all benchmarks.
struct LargeTask
{
    std::string strFolder;
    std::u16string strFile;
    int64_t nFileBytes = 0;
    std::unique_ptr<CPrintTask> task;

    LargeTask()
    {
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / "hv-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends
        // with them. The pointer it returns is into that buffer, and the assignment copies the
        // text.
        strFolder = mkdtemp(strTemplate.data());
        strFile = Utf8ToWidePath(strFolder + "/large.tsk");
        task = MakeLargeTask();
        // Without the file the load benchmarks have nothing to read, and there is no benchmark
        // state here to report an error to, so the process stops.
        if (task->SaveFile(strFile, 0, kTaskFileVersion) != kTaskSaveOk)
            std::abort();
        nFileBytes = int64_t(std::filesystem::file_size(WidePathToUtf8(strFile)));
    }
    ~LargeTask() { std::filesystem::remove_all(strFolder); }
};

LargeTask& Large()
{
    // Built by the first benchmark that calls this. The callers do so before their timed loops,
    // which keeps building and saving the task out of the results.
    static LargeTask large;
    return large;
}

void BM_SaveTask(benchmark::State& state)
{
    LargeTask& large = Large();
    // A second file in the same folder, so that saving leaves large.tsk as the load benchmarks
    // expect it. The folder's removal takes it away too.
    const std::u16string strTarget = Utf8ToWidePath(large.strFolder + "/saved.tsk");
    for (auto _ : state)
    {
        if (large.task->SaveFile(strTarget, 0, kTaskFileVersion) != kTaskSaveOk)
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * large.nFileBytes);
    state.counters["file_MB"] = double(large.nFileBytes) / 1e6;
    // This is the peak of the whole process and is not reset here, so it can include building the
    // task and earlier benchmarks.
    state.counters["peak_rss_MB"] = StatusMB("VmHWM");
}
BENCHMARK(BM_SaveTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LoadTask(benchmark::State& state)
{
    LargeTask& large = Large();
    for (auto _ : state)
    {
        // A new task for each iteration, so freeing the loaded layers is part of the measured
        // time.
        CPrintTask task;
        if (task.LoadFile(large.strFile, 0) != kTaskLoadOk)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(task.m_ScanModel.m_LayerList.data());
    }
    state.SetBytesProcessed(state.iterations() * large.nFileBytes);
    state.counters["peak_rss_MB"] = StatusMB("VmHWM");
    // Loads the file once more after the loop, so the heap reading does not affect the timing.
    state.counters["task_heap_MB"] = LoadedTaskMB(large.strFile, 0);
}
BENCHMARK(BM_LoadTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LoadHeaderOnly(benchmark::State& state)
{
    LargeTask& large = Large();
    for (auto _ : state)
    {
        CPrintTask task;
        // The second argument is 1 here and 0 in the full loads. No byte rate is reported, because
        // the file size would not describe the work done.
        if (task.LoadFile(large.strFile, 1) != kTaskLoadOk)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(task.m_TaskInfo.nLayerCount);
    }
}
BENCHMARK(BM_LoadHeaderOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Opening in keep-file mode: every layer and path header is read, the
// points are skipped.
void BM_LoadKeepFile(benchmark::State& state)
{
    LargeTask& large = Large();
    for (auto _ : state)
    {
        CPrintTask task;
        // Must be set before LoadFile, which is the call whose behaviour it changes.
        task.m_nKeepFile = 1;
        if (task.LoadFile(large.strFile, 0) != kTaskLoadOk)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(task.m_ScanModel.m_LayerList.data());
    }
    // Uses the full file size although the points are skipped, so the rate compares with
    // BM_LoadTask but is not the amount read.
    state.SetBytesProcessed(state.iterations() * large.nFileBytes);
    state.counters["task_heap_MB"] = LoadedTaskMB(large.strFile, 1);
}
BENCHMARK(BM_LoadKeepFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One random layer of a keep-file task read and released, as a preview or
// the print job's layer loop does.
void BM_KeepFileRandomLayer(benchmark::State& state)
{
    LargeTask& large = Large();
    CPrintTask task;
    task.m_nKeepFile = 1;
    if (task.LoadFile(large.strFile, 0) != kTaskLoadOk)
    {
        state.SkipWithError("load failed");
        return;
    }
    // The fixed seed gives the same sequence of layers on each run of the same build, so results
    // can be compared.
    std::mt19937 random(42);
    // Both bounds are inclusive, hence the - 1. The list must not be empty, or the unsigned
    // subtraction would wrap round.
    std::uniform_int_distribution<size_t> pick(0, task.m_ScanModel.m_LayerList.size() - 1);
    for (auto _ : state)
    {
        CScanLayer* layer = task.m_ScanModel.m_LayerList[pick(random)];
        ScanPathList* paths = layer->GetPathList();
        if (!paths)
            state.SkipWithError("layer read failed");
        benchmark::DoNotOptimize(paths);
        // Keeps loaded layers from piling up in memory over the iterations, so a layer picked
        // again is not simply found there.
        layer->ReleaseLoadedPaths();
    }
    // Counts an average layer per iteration: about 270 MB over 2,000 layers is roughly 135,000
    // bytes.
    state.SetBytesProcessed(state.iterations() * (large.nFileBytes / kLayers));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeepFileRandomLayer)->Unit(benchmark::kMicrosecond)->UseRealTime();
}  // namespace
