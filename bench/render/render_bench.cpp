// The vertex data builders of the 3D view on inputs of realistic size: a
// mesh of 1,000,000 facets (a torus of 1000 rings of 500 segments), a print
// task of 20 million points (2,000 layers of 40 rings of 250 points, in
// memory and kept in its file) and tasks of 300,000 to 2,500,000 points of
// rings or zig-zag infill for the tube levels.
//
//   scripts/bench.sh bench_render
//
// Memory counters: out_MB is the vertex data built, peak_over_out the peak
// resident memory the build added divided by out_MB (1.0 = nothing but the
// output), other_MB the heap the build left besides its output.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "PathPlan/PrintTask.h"
#include "bench/render/bench_torus.h"
#include "bench/support/procmemory.h"
#include "foundation/widepath.h"
#include "geometry/cmesh.h"
#include "render/GLData.h"

namespace
{
constexpr double kMB = 1e6;

// --- Memory -----------------------------------------------------------------

double HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// The peak resident memory of one build above what was resident before it.
class PeakMeter
{
public:
    PeakMeter()
    {
        malloc_trim(0);
        ResetPeakMemory();  // the peak restarts from now
        m_dBaseMB = StatusMB("VmRSS");
    }
    double AddedBytes() const { return (StatusMB("VmHWM") - m_dBaseMB) * 1024 * 1024; }

private:
    double m_dBaseMB = 0;
};

template <typename Data>
double OutputBytes(const Data& data)
{
    return double(data.capacity() * sizeof(data[0]));
}

double LineBytes(const GLPathData& data)
{
    return OutputBytes(data) + OutputBytes(data.PathHeadIdx) + OutputBytes(data.LayerHeadIdx);
}

// --- Inputs -----------------------------------------------------------------

enum class Shape
{
    Rings,
    ZigZags,
};

// Layers of nPaths paths of nPoints points: rings of a 40 mm part, or the
// zig-zag lines of its infill, 0.4 mm apart.
std::unique_ptr<CPrintTask> MakeTask(int nLayers, int nPaths, int nPoints, Shape shape)
{
    auto task = std::make_unique<CPrintTask>();
    std::strcpy(task->m_TaskInfo.szTaskName, "preview");
    task->m_TaskInfo.nLayerCount = nLayers;
    task->m_TaskInfo.fNozzleDiameter = 0.4f;
    task->m_TaskInfo.fLayerThickness = 0.2f;
    task->m_TaskInfo.NozzleOffset.resize(1);
    task->m_TaskInfo.Mats.resize(1);
    task->m_TaskInfo.MatUsage.resize(1);
    for (int i = 0; i < nLayers; ++i)
    {
        auto* layer = new CScanLayer;
        layer->m_fZ = 0.2f * float(i + 1);
        layer->m_nExtruder = 0;
        layer->m_nMaterial = 0;
        layer->SetLayerNumber(i + 1);
        layer->m_fThickness = 0.2f;
        for (int j = 0; j < nPaths; ++j)
        {
            auto* path = new CScanPath;
            path->m_nPathFlag = shape == Shape::Rings ? (j == 0 ? 0x01 : 0x02) : 0x14;
            path->m_fZ = layer->m_fZ;
            path->m_fSpeed = 30.0f + float(j % 20);
            path->m_nExtruder = 0;
            path->m_nMaterial = 0;
            path->m_vecList.resize(size_t(nPoints));
            const float fRadius = 20.0f - 0.45f * float(j % 40);
            for (int k = 0; k < nPoints; ++k)
            {
                ScanPoint& p = path->m_vecList[size_t(k)];
                if (shape == Shape::Rings)
                {
                    const float t = 6.2831853f * float(k) / float(nPoints - 1);
                    p.x() = 100.0f + fRadius * std::cos(t);
                    p.y() = 100.0f + fRadius * std::sin(t);
                }
                else
                {
                    // Along a line, over 0.4 mm, back along the next one.
                    const int nLine = (k + 1) / 2;
                    const bool bRight = (nLine % 2 == 1) == (k % 2 == 1);
                    p.x() = 80.0f + (bRight ? 40.0f : 0.0f);
                    p.y() = 80.0f + 0.4f * float(nLine) + 0.01f * float(j);
                }
                p.z() = layer->m_fZ;
                p.a() = 0.02f + 0.001f * float(k % 7);
            }
            layer->m_PathList.push_back(path);
        }
        task->m_ScanModel.m_LayerList.push_back(layer);
    }
    return task;
}

constexpr int kLargeLayers = 2000;
constexpr int kLargePaths = 40;
constexpr int kLargePoints = 250;
constexpr double kLargeTaskPoints = double(kLargeLayers) * kLargePaths * kLargePoints;

// The 20-million-point task in memory, and the same task kept in its file.
struct LargeTask
{
    std::string strFolder;
    std::unique_ptr<CPrintTask> inMemory;
    std::unique_ptr<CPrintTask> kept;

    LargeTask()
    {
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / "hv-bench-XXXXXX").string();
        if (!mkdtemp(strTemplate.data()))
            std::abort();
        strFolder = strTemplate;
        inMemory = MakeTask(kLargeLayers, kLargePaths, kLargePoints, Shape::Rings);
        const std::u16string strFile = Utf8ToWidePath(strFolder + "/large.tsk");
        if (inMemory->SaveFile(strFile, 0, kTaskFileVersion) != kTaskSaveOk)
            std::abort();
        kept = std::make_unique<CPrintTask>();
        kept->m_nKeepFile = 1;
        if (kept->LoadFile(strFile, 0) != kTaskLoadOk)
            std::abort();
    }
    ~LargeTask() { std::filesystem::remove_all(strFolder); }
};

LargeTask& Large()
{
    static LargeTask large;
    return large;
}

// --- Benchmarks -------------------------------------------------------------

// Line data of a large task, timed without the freeing of its pages.
void BuildLargeTaskLines(benchmark::State& state, CPrintTask& task, bool bWithContours)
{
    double dOut = 0;
    double dPeak = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto data = std::make_unique<GLPathData>();
        const PeakMeter meter;
        state.ResumeTiming();
        BuildTaskLineData(task, *data, bWithContours, 0, 1, 0, 10);
        benchmark::DoNotOptimize(data->data());
        state.PauseTiming();
        dOut = LineBytes(*data);
        dPeak = meter.AddedBytes();
        data.reset();
        state.ResumeTiming();
    }
    state.counters["out_MB"] = dOut / kMB;
    state.counters["peak_over_out"] = dPeak / dOut;
}

// Arg: 0 without surfaces, 1 with one surface per ring.
void BM_MeshGLData(benchmark::State& state)
{
    const CMesh& mesh = BenchTorus(state.range(0) != 0);
    double dOut = 0;
    double dPeak = 0;
    double dOther = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const double dHeapBefore = HeapBytes();
        auto data = std::make_unique<GLMeshData>();
        const PeakMeter meter;
        state.ResumeTiming();
        BuildMeshGLData(mesh, *data);
        benchmark::DoNotOptimize(data->data());
        state.PauseTiming();
        dOut = OutputBytes(*data);
        dPeak = meter.AddedBytes();
        dOther = HeapBytes() - dHeapBefore - dOut - sizeof(GLMeshData);
        data.reset();  // freeing the pages is not part of the build
        state.ResumeTiming();
    }
    state.counters["out_MB"] = dOut / kMB;
    state.counters["peak_over_out"] = dPeak / dOut;
    state.counters["other_MB"] = dOther / kMB;
    state.SetItemsProcessed(state.iterations() * int64_t(mesh.m_Facets.size()));
}
BENCHMARK(BM_MeshGLData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: 0 in memory, 1 kept in its file.
void BM_TaskLineData(benchmark::State& state)
{
    LargeTask& large = Large();
    BuildLargeTaskLines(state, state.range(0) ? *large.kept : *large.inMemory, false);
    state.counters["B_per_point"] = state.counters["out_MB"] * kMB / kLargeTaskPoints;
}
BENCHMARK(BM_TaskLineData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Args: the level the point count leads to (the default limits) and the
// shape, 0 rings, 1 zig-zags.
void BM_TaskTubeData(benchmark::State& state)
{
    static const int kPointsAtLevel[kTubeLevelCount] = {300000, 600000, 1300000, 2500000};
    const int nLevel = int(state.range(0));
    const Shape shape = state.range(1) ? Shape::ZigZags : Shape::Rings;
    const int nPoints = kPointsAtLevel[nLevel];
    std::unique_ptr<CPrintTask> task = MakeTask(nPoints / (40 * 250), 40, 250, shape);
    if (ChooseTubeLevel(uint64_t(nPoints), uint64_t(nPoints), false) != nLevel)
    {
        state.SkipWithError("another level");
        return;
    }
    double dOut = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto data = std::make_unique<GLMeshData>();
        state.ResumeTiming();
        if (!BuildTaskTubeData(*task, *data, 0, false, 1, 0, 10))
            state.SkipWithError("declined");
        benchmark::DoNotOptimize(data->data());
        state.PauseTiming();
        dOut = OutputBytes(*data);
        data.reset();
        state.ResumeTiming();
    }
    state.counters["out_MB"] = dOut / kMB;
    state.counters["B_per_point"] = dOut / nPoints;
    state.counters["per_point"] =
        benchmark::Counter(double(nPoints), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_TaskTubeData)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The 20-million-point task in mode 1 (tubes) declines.
void BM_TaskTubeDecline(benchmark::State& state)
{
    LargeTask& large = Large();
    double dHeap = 0;
    for (auto _ : state)
    {
        const double dBefore = HeapBytes();
        GLMeshData data;
        if (BuildTaskTubeData(*large.inMemory, data, 0, false, 1, 0, 10))
            state.SkipWithError("built");
        dHeap = HeapBytes() - dBefore;
    }
    state.counters["heap_MB"] = dHeap / kMB;
}
BENCHMARK(BM_TaskTubeDecline)->Unit(benchmark::kMillisecond)->UseRealTime();

// Mode 2: every path of the 20-million-point task with its outline, on
// every hardware thread.
void BM_TaskLineDataWithContours(benchmark::State& state)
{
    BuildLargeTaskLines(state, *Large().inMemory, true);
    state.counters["paths_per_s"] = benchmark::Counter(
        double(kLargeLayers) * kLargePaths, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TaskLineDataWithContours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}  // namespace
