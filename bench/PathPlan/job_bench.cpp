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

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr float kLayerHeight = 0.2f;
// Filament fed per millimetre of travel in the plane: a 10 mm line takes 0.33.
constexpr float kExtrusionPerMm = 0.033f;

PrinterInfo BenchPrinter()
{
    // The braces give the fields that are not set below a defined value instead of leftover stack
    // contents.
    PrinterInfo p{};
    // This type and the material id below are the same ones that BenchTask writes into its task,
    // so printer and task agree.
    p.nPrinterType = 10110;
    p.nNozzleCount = 1;
    p.dXMax = 300.0;
    p.dYMax = 300.0;
    p.dZMax = 300.0;
    for (double& s : p.dStepsPerMM)
        s = 100.0;
    p.nMotionClock = 20000000;
    p.dNozzleHeight = 300.0;
    p.dLevelReference = -300.0;
    p.dNozzleDiameter = 0.4;
    p.nMaterialID[0] = 66024;
    p.dMatAmount1 = 1000.0;
    // A 3 x 3 grid with a different tilt in each direction: the column adds 0.05 and the row takes
    // away 0.02. Entry 2 is 0.10, entry 6 is -0.04 and entry 8 is 0.06.
    for (int i = 0; i < 9; ++i)
        p.dLevelGrid[i] = 0.05 * (i % 3) - 0.02 * (i / 3);
    return p;
}

// Makes a task with settings but no layers. The callers add those, and choose through nTaskFlags
// whether the task goes without a raft.
std::unique_ptr<CPrintTask> BenchTask(int nTaskFlags)
{
    auto task = std::make_unique<CPrintTask>();
    TaskInfo& info = task->m_TaskInfo;
    std::strcpy(info.szTaskName, "bench");
    info.nTaskFlags = nTaskFlags;
    info.fLayerThickness = kLayerHeight;
    info.fNozzleDiameter = 0.4f;
    info.PrinterModels = {10110};
    MaterialRecord mat;
    mat.nMaterialID = 66024;
    mat.nMaterialTemp = 210;
    mat.fDensity = 1.24f;
    // Materials, usage and nozzle offsets get one entry each, to match index 0 in the layers and
    // paths.
    info.Mats = {mat};
    info.MatUsage = {0.0f};
    info.NozzleOffset = {NozzleOffsetRecord()};
    PrintParams& params = task->m_PrintParams;
    params.fE1Temp = 210.0f;
    params.fPlatformTemp = 60.0f;
    params.fRaftThick = 0.3f;
    params.fRaftWidth = 1.0f;
    const int32_t spacing[4] = {8, 8, 2, 2};
    for (int i = 0; i < 4; ++i)
    {
        params.nRaftLineCount[i] = spacing[i];
        params.fRaftSpeed[i] = 30.0f;
    }
    return task;
}

// Returns a path without points. The caller fills it and hands the pointer over to a layer's path
// list.
CScanPath* NewPath(int nID, float fSpeed, int32_t nFlag = 0)
{
    auto* path = new CScanPath;
    path->m_nPathID = nID;
    path->m_nPathFlag = nFlag;
    path->m_fSpeed = fSpeed;
    path->m_fAcc = 1000.0f;
    path->m_nMaterial = 0;
    path->m_nExtruder = 0;
    path->m_nTemperature = 210;
    return path;
}

void AddPoint(CScanPath& path, float x, float y, float z)
{
    // The amount belongs to the segment that ends at this point and is not a running total. A
    // path's first point has no segment and gets 0; going from (0, 0) to (3, 4) is 5 mm and gives
    // 0.165. Height is left out, as the points of a path here share one z.
    float a = 0.0f;
    if (!path.m_vecList.empty())
    {
        const ScanPoint& p = path.m_vecList.back();
        a = std::hypot(x - p.m_fX, y - p.m_fY) * kExtrusionPerMm;
    }
    path.m_vecList.push_back(ScanPoint{x, y, z, a, 0.0f, 0});
}

// One layer of a part like a slicer's: three wavy perimeter loops of short
// segments and a zig-zag infill of long lines, about nPoints points.
CScanLayer* PartLayer(float cx, float cy, float fRadius, int nLayer, int nPoints)
{
    const float z = kLayerHeight * float(nLayer);
    auto* layer = new CScanLayer;
    layer->m_fZ = z;
    layer->SetLayerNumber(nLayer);
    layer->m_nMaterial = 0;
    layer->m_nExtruder = 0;
    layer->m_fPrintTime = 30.0f;
    // Each loop gets a fifth of the points and the infill the rest. For 2,000 points that is 400
    // steps per loop and 400 infill lines of two points. The closing point of each loop comes on
    // top, so the layer has 3 * 401 + 800 = 2,003 points.
    const int nLoopPoints = nPoints / 5;
    for (int nLoop = 0; nLoop < 3; ++nLoop)
    {
        CScanPath* path = NewPath(nLoop == 0 ? 1 : 2, 30.0f);
        const float r = fRadius - 0.45f * float(nLoop);
        for (int i = 0; i <= nLoopPoints; ++i)
        {
            // Adding the layer number turns the loop's start by one radian per layer, so the
            // starts do not lie above each other. Running i up to and including nLoopPoints closes
            // the loop.
            const double angle = 2 * kPi * i / nLoopPoints + nLayer;
            // Seven waves per turn, each 3% of the radius: 0.75 mm at 25 mm. The wave scales with
            // r and has the same phase in the three loops, so they do not cross.
            const double rr = r * (1 + 0.03 * std::sin(7 * angle));
            AddPoint(*path, cx + float(rr * std::cos(angle)), cy + float(rr * std::sin(angle)), z);
        }
        layer->m_PathList.push_back(path);
    }
    CScanPath* infill = NewPath(3, 60.0f);
    const int nLines = (nPoints - 3 * nLoopPoints) / 2;
    const float fHalf = fRadius - 1.5f;
    for (int i = 0; i < nLines; ++i)
    {
        const float u = -fHalf + 2 * fHalf * float(i) / float(nLines);
        // Half the chord of a circle of radius fHalf at offset u, so the lines end on the circle.
        // With fHalf = 23.5 and u = -14.1 it is 0.8 * 23.5 = 18.8. The max keeps rounding at the
        // rim from giving the root a negative number.
        const float w = fHalf * std::sqrt(std::max(0.0f, 1 - (u / fHalf) * (u / fHalf)));
        const bool bForward = i % 2 == 0;
        // Even layers have lines along y that step in x, odd layers the reverse, so the infill of
        // neighbouring layers crosses.
        const bool bAcross = nLayer % 2 == 0;
        // Swapping the ends on every other line makes the next line start on the side where the
        // last one ended.
        const float a0 = bForward ? -w : w;
        const float a1 = -a0;
        AddPoint(*infill, bAcross ? cx + u : cx + a0, bAcross ? cy + a0 : cy + u, z);
        AddPoint(*infill, bAcross ? cx + u : cx + a1, bAcross ? cy + a1 : cy + u, z);
    }
    layer->m_PathList.push_back(infill);
    return layer;
}

int64_t CountPoints(const CPrintTask& task)
{
    int64_t n = 0;
    for (const CScanLayer* layer : task.m_ScanModel.m_LayerList)
        for (const CScanPath* path : layer->m_PathList)
            n += int64_t(path->m_vecList.size());
    return n;
}

// A part of about nPoints points in layers of 2,000.
std::unique_ptr<CPrintTask> PartTask(int64_t nPoints)
{
    constexpr int kPointsPerLayer = 2000;
    auto task = BenchTask(kTaskFlagNoRaft);
    // Whole layers only: 250,000 gives 125 layers, and a count below 2,000 gives none. As a layer
    // has slightly more than 2,000 points, the reported figures come from CountPoints and not from
    // the argument.
    const int nLayers = int(nPoints / kPointsPerLayer);
    for (int n = 1; n <= nLayers; ++n)
        task->m_ScanModel.m_LayerList.push_back(PartLayer(150, 150, 25, n, kPointsPerLayer));
    return task;
}

std::string TempFile(const char* szName)
{
    // Passing an error_code makes a missing folder count as "not a directory" instead of throwing.
    std::error_code error;
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path dir =
        std::filesystem::is_directory(shm, error) ? shm : std::filesystem::temp_directory_path();
    return (dir / (std::string(szName) + "_" + std::to_string(::getpid()))).string();
}

void CreateJob(benchmark::State& state, bool bGCode)
{
    // Made once and shared by the iterations. The job receives a plain pointer, so this task must
    // outlive every job made in the loop.
    const auto task = PartTask(state.range(0));
    const PrinterInfo printer = BenchPrinter();
    const std::string strGCode = TempFile("job_bench.gcode");
    size_t nRecords = 0;
    for (auto _ : state)
    {
        CPrintJob job;
        job.AddTask(task.get());
        // Opening and closing the text file are inside the timed part, so the cost of finishing
        // the file is counted with the text.
        if (bGCode)
            job.OpenGCodeFile(Utf8ToWidePath(strGCode));
        benchmark::DoNotOptimize(job.CreatePrintJob(printer));
        if (bGCode)
            job.CloseGCodeFile();
        // Read before Release, which gives the records up.
        nRecords = job.m_Commands.size();
        state.PauseTiming();
        job.m_Commands.Release();  // freeing the program is not part of making it
        state.ResumeTiming();
    }
    // Does no harm when no text was written: removing a file that does not exist returns false and
    // does not throw.
    std::filesystem::remove(strGCode);
    const double dPoints = double(CountPoints(*task));
    state.counters["points"] = dPoints;
    state.counters["records"] = double(nRecords);
    // The points are given per iteration; this flag multiplies them by the iteration count and
    // divides by the time. 250,375 points in 0.1 s show as about 2.5 million per second.
    state.counters["points_per_s"] =
        benchmark::Counter(dPoints, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CreatePrintJob(benchmark::State& state)
{
    CreateJob(state, false);
}
// Each size doubles the one before, so the time should double too if the cost is linear, while
// points_per_s stays level.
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

// A first layer of a square footprint of side fSize at (cx, cy): three
// perimeter loops with a point every millimetre and a zig-zag infill of
// lines 0.45 mm apart, as a slicer makes them.
CScanLayer* FootprintLayer(float cx, float cy, float fSize, int nLayer)
{
    const float z = kLayerHeight * float(nLayer);
    auto* layer = new CScanLayer;
    layer->m_fZ = z;
    layer->SetLayerNumber(nLayer);
    layer->m_nMaterial = 0;
    layer->m_nExtruder = 0;
    for (int nLoop = 0; nLoop < 3; ++nLoop)
    {
        CScanPath* path = NewPath(1, 30.0f);
        const float h = fSize / 2 - 0.45f * float(nLoop);
        // The spacing is stretched a little to fit a whole number of steps: a 62.5 mm side has 62
        // steps of about 1.008 mm. The minimum of 1 prevents a division by zero on tiny
        // footprints.
        const int nPerSide = std::max(1, int(2 * h));
        // The first corner is repeated at the end so that corners[side + 1] is valid for the
        // fourth side.
        const float corners[5][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}, {-h, -h}};
        for (int side = 0; side < 4; ++side)
        {
            // Leaves out the end corner, which the next side adds as its first point. Only the
            // last corner is missing after the four sides, and the call below the loops adds it to
            // close the square.
            for (int i = 0; i < nPerSide; ++i)
            {
                const float f = float(i) / float(nPerSide);
                AddPoint(*path,
                         cx + corners[side][0] + f * (corners[side + 1][0] - corners[side][0]),
                         cy + corners[side][1] + f * (corners[side + 1][1] - corners[side][1]), z);
            }
        }
        AddPoint(*path, cx - h, cy - h, z);
        layer->m_PathList.push_back(path);
    }
    CScanPath* infill = NewPath(3, 60.0f);
    // Three line widths of 0.45 mm in from the edge, which is one width inside the innermost loop.
    const float h = fSize / 2 - 1.35f;
    // A 12 mm footprint has h = 4.65 and gets 21 lines. Below 2.7 mm, h is negative, the condition
    // fails at once and the infill stays empty.
    for (float u = -h; u <= h; u += 0.45f)
    {
        // A line adds two points, so the count before it is 0, 2, 4, 6 and so on. A remainder of 0
        // by 4 therefore marks every other line.
        const bool bForward = infill->m_vecList.size() % 4 == 0;
        AddPoint(*infill, cx + u, cy + (bForward ? -h : h), z);
        AddPoint(*infill, cx + u, cy + (bForward ? h : -h), z);
    }
    layer->m_PathList.push_back(infill);
    return layer;
}

// Tasks with raft, one per footprint of fSize mm, on a grid.
std::vector<std::unique_ptr<CPrintTask>> FootprintTasks(int nCount, float fSize)
{
    std::vector<std::unique_ptr<CPrintTask>> tasks;
    // The smallest square grid that holds the count: 50 footprints need 8 per side, with some
    // cells left empty, and 200 need 15.
    const int nSide = int(std::ceil(std::sqrt(double(nCount))));
    const float fPitch = fSize * 1.25f;
    // Centres the grid on 150, the middle of the 300 mm bed. For 200 footprints of 12 mm the pitch
    // is 15 mm and the centres run from 45 to 255, so the outer edges stay within the bed.
    const float fStart = 150.0f - fPitch * float(nSide - 1) / 2.0f;
    for (int i = 0; i < nCount; ++i)
    {
        auto task = BenchTask(0);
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
    // Holds plain pointers; the tasks vector keeps ownership and must live as long as the list is
    // used.
    PrintTaskList list;
    size_t nFirstLayerPoints = 0;
    for (const auto& task : tasks)
    {
        list.push_back(task.get());
        for (const CScanPath* path : task->m_ScanModel.m_LayerList.front()->m_PathList)
            nFirstLayerPoints += path->m_vecList.size();
    }
    CJobMaker maker;
    // The printer is set before the first raft is made, and one maker serves all iterations.
    maker.SetPrinterConfig(BenchPrinter());
    size_t nPoints = 0;
    for (auto _ : state)
    {
        // Starts empty in each iteration, so the rafts do not add up. It is destroyed after the
        // timer resumes, so freeing it is part of the time.
        CPrintTask raft;
        benchmark::DoNotOptimize(maker.m_RaftGenerator.CreateRaft(list, raft));
        state.PauseTiming();
        // Reset here so that the counter shows the points of one raft and not the sum over the
        // iterations. Counting happens with the timer stopped.
        nPoints = 0;
        for (const CScanLayer* layer : raft.m_ScanModel.m_LayerList)
            for (const CScanPath* path : layer->m_PathList)
                nPoints += path->m_vecList.size();
        state.ResumeTiming();
    }
    state.counters["footprints"] = double(nCount);
    state.counters["first_layer_points"] = double(nFirstLayerPoints);
    state.counters["raft_points"] = double(nPoints);
}

// One square footprint of 62.5, 125 and 250 mm (the area grows 16-fold).
void BM_CreateRaftOneFootprint(benchmark::State& state)
{
    // Benchmark arguments are integers, so the side is given in tenths of a millimetre: 625 means
    // 62.5 mm.
    RunRaft(state, 1, float(state.range(0)) / 10.0f);
}
BENCHMARK(BM_CreateRaftOneFootprint)->Arg(625)->Arg(1250)->Arg(2500)->Unit(benchmark::kMillisecond);

// 50, 100 and 200 footprints of 12 mm.
void BM_CreateRaftSmallFootprints(benchmark::State& state)
{
    // The size stays fixed while the count doubles, so growth in time comes from the number of
    // footprints.
    RunRaft(state, int(state.range(0)), 12.0f);
}
BENCHMARK(BM_CreateRaftSmallFootprints)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
}  // namespace
