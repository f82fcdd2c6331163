// Print job speed: turning path points into the motion program (with and
// without the G-code text), and raft generation under one large footprint
// and under many small ones. Sizes step up so that growth shows.
//
//   scripts/bench.sh bench_pathplan -- --benchmark_filter='Job|Raft'

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PathPlan/PrintJob.h"
#include "PathPlan/ctask.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/job_fixtures.h"

namespace
{
constexpr float kLayerHeight = 0.2f;

// The tests' printer with a larger build area and an uneven platform.
PrinterInfo BenchPrinter()
{
    PrinterInfo p = TestPrinter();
    p.dXMax = 300.0;
    p.dYMax = 300.0;
    p.dZMax = 300.0;
    p.dNozzleHeight = 300.0;
    p.dLevelReference = -300.0;
    p.dMatAmount1 = 1000.0;
    for (int i = 0; i < 9; ++i)
        p.dLevelGrid[i] = 0.05 * (i % 3) - 0.02 * (i / 3);
    return p;
}

PathRecipe Path(int nID, float fSpeed)
{
    PathRecipe recipe;
    recipe.nPathID = nID;
    recipe.fSpeed = fSpeed;
    return recipe;
}

size_t CountPoints(const ScanLayerList& layers)
{
    size_t n = 0;
    for (const CScanLayer* layer : layers)
        for (const CScanPath* path : layer->m_PathList)
            n += path->m_vecList.size();
    return n;
}

// A part of about nPoints points in layers of 2,000.
std::unique_ptr<CPrintTask> PartTask(int64_t nPoints)
{
    constexpr int kPointsPerLayer = 2000;
    auto task = MakeJobTask(kTaskFlagNoRaft);
    const int nLayers = int(nPoints / kPointsPerLayer);
    for (int n = 1; n <= nLayers; ++n)
        task->m_ScanModel.m_LayerList.push_back(PartLayer(150, 150, 25, n, kPointsPerLayer));
    return task;
}

std::string TempFile(const char* szName)
{
    std::error_code error;
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path dir =
        std::filesystem::is_directory(shm, error) ? shm : std::filesystem::temp_directory_path();
    return (dir / (std::string(szName) + "_" + std::to_string(::getpid()))).string();
}

void CreateJob(benchmark::State& state, bool bGCode, int32_t nPathLimit = CPrintJob::kNoPathLimit)
{
    const auto task = PartTask(state.range(0));
    const PrinterInfo printer = BenchPrinter();
    const std::string strGCode = TempFile("job_bench.gcode");
    size_t nRecords = 0;
    for (auto _ : state)
    {
        CPrintJob job;
        job.AddTask(task.get());
        job.m_nPathLimit = nPathLimit;
        if (bGCode)
            job.OpenGCodeFile(Utf8ToWidePath(strGCode));
        benchmark::DoNotOptimize(job.CreatePrintJob(printer));
        if (bGCode)
            job.CloseGCodeFile();
        nRecords = job.m_Commands.size();
        state.PauseTiming();
        job.m_Commands.Release();  // freeing the program is not part of making it
        state.ResumeTiming();
    }
    std::filesystem::remove(strGCode);
    const double dPoints = double(CountPoints(task->m_ScanModel.m_LayerList));
    state.counters["points"] = dPoints;
    state.counters["records"] = double(nRecords);
    state.counters["points_per_s"] =
        benchmark::Counter(dPoints, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CreatePrintJob(benchmark::State& state)
{
    CreateJob(state, false);
}
BENCHMARK(BM_CreatePrintJob)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond);

void BM_CreatePrintJobWithGCode(benchmark::State& state)
{
    CreateJob(state, true);
}
BENCHMARK(BM_CreatePrintJobWithGCode)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Classic printers take paths in pieces of 120 points and no rounded corners.
void BM_CreatePrintJobClassic(benchmark::State& state)
{
    CreateJob(state, false, 120);
}
BENCHMARK(BM_CreatePrintJobClassic)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A first layer of a square footprint of side fSize at (cx, cy): three
// perimeter loops with a point every millimetre and a zig-zag infill of
// lines 0.45 mm apart, as a slicer makes them.
CScanLayer* FootprintLayer(float cx, float cy, float fSize, int nLayer)
{
    const float z = kLayerHeight * float(nLayer);
    std::vector<PathRecipe> paths;
    for (int nLoop = 0; nLoop < 3; ++nLoop)
    {
        PathRecipe path = Path(1, 30.0f);
        const float h = fSize / 2 - 0.45f * float(nLoop);
        const int nPerSide = std::max(1, int(2 * h));
        const float corners[5][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}, {-h, -h}};
        for (int side = 0; side < 4; ++side)
        {
            for (int i = 0; i < nPerSide; ++i)
            {
                const float f = float(i) / float(nPerSide);
                AddExtrudingPoint(
                    path, cx + corners[side][0] + f * (corners[side + 1][0] - corners[side][0]),
                    cy + corners[side][1] + f * (corners[side + 1][1] - corners[side][1]), z);
            }
        }
        AddExtrudingPoint(path, cx - h, cy - h, z);
        paths.push_back(std::move(path));
    }
    PathRecipe infill = Path(3, 60.0f);
    const float h = fSize / 2 - 1.35f;
    for (float u = -h; u <= h; u += 0.45f)
    {
        const bool bForward = infill.points.size() % 4 == 0;
        AddExtrudingPoint(infill, cx + u, cy + (bForward ? -h : h), z);
        AddExtrudingPoint(infill, cx + u, cy + (bForward ? h : -h), z);
    }
    paths.push_back(std::move(infill));
    return MakeJobLayer(z, nLayer, 0, paths);
}

// Tasks with raft, one per footprint of fSize mm, on a grid.
std::vector<std::unique_ptr<CPrintTask>> FootprintTasks(int nCount, float fSize)
{
    std::vector<std::unique_ptr<CPrintTask>> tasks;
    const int nSide = int(std::ceil(std::sqrt(double(nCount))));
    const float fPitch = fSize * 1.25f;
    const float fStart = 150.0f - fPitch * float(nSide - 1) / 2.0f;
    for (int i = 0; i < nCount; ++i)
    {
        auto task = MakeJobTask(0);
        const float cx = fStart + fPitch * float(i % nSide);
        const float cy = fStart + fPitch * float(i / nSide);
        task->m_ScanModel.m_LayerList.push_back(FootprintLayer(cx, cy, fSize, 1));
        task->m_ScanModel.m_LayerList.push_back(FootprintLayer(cx, cy, fSize, 2));
        tasks.push_back(std::move(task));
    }
    return tasks;
}

void RunRaft(benchmark::State& state, int nCount, float fSize)
{
    const auto tasks = FootprintTasks(nCount, fSize);
    PrintTaskList list;
    size_t nFirstLayerPoints = 0;
    for (const auto& task : tasks)
    {
        list.push_back(task.get());
        nFirstLayerPoints += CountPoints({task->m_ScanModel.m_LayerList.front()});
    }
    CJobMaker maker;
    maker.SetPrinterConfig(BenchPrinter());
    size_t nPoints = 0;
    for (auto _ : state)
    {
        CPrintTask raft;
        benchmark::DoNotOptimize(maker.m_RaftGenerator.CreateRaft(list, raft));
        nPoints = CountPoints(raft.m_ScanModel.m_LayerList);
    }
    state.counters["footprints"] = double(nCount);
    state.counters["first_layer_points"] = double(nFirstLayerPoints);
    state.counters["raft_points"] = double(nPoints);
}

// One square footprint of 62.5, 125 and 250 mm (the area grows 16-fold).
void BM_CreateRaftOneFootprint(benchmark::State& state)
{
    RunRaft(state, 1, float(state.range(0)) / 10.0f);
}
BENCHMARK(BM_CreateRaftOneFootprint)->Arg(625)->Arg(1250)->Arg(2500)->Unit(benchmark::kMillisecond);

// 50, 100 and 200 footprints of 12 mm.
void BM_CreateRaftSmallFootprints(benchmark::State& state)
{
    RunRaft(state, int(state.range(0)), 12.0f);
}
BENCHMARK(BM_CreateRaftSmallFootprints)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
}  // namespace
