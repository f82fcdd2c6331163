// The whole road of a slice to a task file, as the studio runs it, on the
// engine benchmarks' torus knot (1,000,000 facets, 100 mm tall) at 0.2 mm,
// version 2 with supports and raft off, then versions 2 and 3 with them
// on, with the default worker count: load the binary
// STL with its topology, plan the layers (SetModel), build steps 0 to 10,
// order the layers into scan paths, build the task (header, scan layers and
// their time estimates, auxiliary model) and write it.
//
// One run per road: the peak resident memory is the road's own (the
// process's high-water mark is reset before each road starts).
// Every stage is reported as counters, wall and CPU seconds (user + system,
// all threads). Building the task and writing it happen in one call; the
// estimates and the write are then repeated alone on the finished task, and
// the scan layers are what the call took beyond them. The benchmark's own
// time is the road's.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "PathPlan/PrintJob.h"
#include "bench/engine/benchparams.h"
#include "bench/support/procmemory.h"
#include "engine/EngineThreads.h"
#include "engine/dpu.h"
#include "engine/taskinfo.h"
#include "foundation/widepath.h"
#include "geometry/meshfile/stlfile.h"
#include "tests/engine/torusknot.h"

namespace
{
size_t PointCount(const CLayers& layers)
{
    size_t n = 0;
    for (const CLayer& L : layers)
    {
        for (const CContour& c : L.m_Contours)
            n += c.size();
    }
    return n;
}

size_t PointCount(const ScanLayerList& layers)
{
    size_t n = 0;
    for (const CScanLayer* S : layers)
    {
        for (const CScanPath* path : S->m_PathList)
            n += path->m_vecList.size();
    }
    return n;
}

// The time estimate of every scan layer again, as the task build makes it.
void EstimateAgain(CPrintTask& task, CParamTree& tree)
{
    CPrintJob job;
    job.SetMainTask(&task);
    HVPrint config;
    FillPrintConfig(config, tree);
    for (CScanLayer* S : task.m_ScanModel.m_LayerList)
    {
        job.GenLayerCode({S}, config);
        job.m_Commands.Reset(0, 0);
    }
}

void BM_SaveRoad(benchmark::State& state)
{
    TorusKnotModel knot(kKnotSegments, kKnotSides, false);
    // Arguments: the algorithm version and whether supports and raft are on.
    const int nAlgVer = static_cast<int>(state.range(0));
    const bool bSupports = state.range(1) != 0;
    const CParamTree tree = bSupports ? SupportRoadTree(0.2, 0.2) : RoadTree(0.2, 0.2);
    const std::string strTask = knot.StlPath() + ".tsk";
    const std::string strAgain = knot.StlPath() + ".again.tsk";
    const int nThreads = DefaultLayerThreadCount();
    for (auto _ : state)
    {
        ResetPeakMemory();
        const double dBaseMB = StatusMB("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        const double dCpuStart = CpuSeconds();

        CMesh mesh;
        {
            Stage load(state, "load");
            if (knot.Load(mesh) != kStlOk)
                state.SkipWithError("the model did not load");
        }
        state.counters["rss_loaded_MB"] = StatusMB("VmRSS") - dBaseMB;
        DPU dpu;
        dpu.SetThreadCount(nThreads);
        {
            Stage plan(state, "plan");
            dpu.Clear(38);
            dpu.SetModel(&mesh, tree, {});
        }
        state.counters["rss_planned_MB"] = StatusMB("VmRSS") - dBaseMB;
        {
            Stage steps(state, "steps0to10");
            if (dpu.BuildModelPath(nAlgVer, 11, 0) < 0)
                state.SkipWithError("the build failed");
        }
        state.counters["rss_built_MB"] = StatusMB("VmRSS") - dBaseMB;
        state.counters["peak_built_MB"] = StatusMB("VmHWM") - dBaseMB;
        dpu.m_PathLayers = &dpu.m_LayerData[LMN_ScanPath];
        {
            Stage ordering(state, "ordering");
            if (dpu.SaveScanPath(u"", "knot", "bench", 0) != kSaveOk)
                state.SkipWithError("the ordering failed");
        }
        state.counters["rss_ordered_MB"] = StatusMB("VmRSS") - dBaseMB;
        Stage task(state, "task_and_write");
        if (dpu.SavePrintTask(Utf8ToWidePath(strTask), "knot", "bench", kSaveTaskVersion, false) !=
            kSaveOk)
            state.SkipWithError("the save failed");
        task.Stop();

        const double dWall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double dCpu = CpuSeconds() - dCpuStart;
        state.counters["road_wall"] = dWall;
        state.counters["road_cpu"] = dCpu;
        state.counters["peak_MB"] = StatusMB("VmHWM") - dBaseMB;
        state.counters["rss_saved_MB"] = StatusMB("VmRSS") - dBaseMB;

        // What holds the memory at the end of the road.
        const CPrintTask& saved = *dpu.m_TaskData[TS_SLICE];
        state.counters["mesh_facets"] = static_cast<double>(mesh.m_Facets.size());
        state.counters["layerdata_points"] = static_cast<double>(
            PointCount(dpu.m_LayerData[LMN_ScanPath]) + PointCount(dpu.m_LayerData["Hatch"]));
        state.counters["ordered_points"] = static_cast<double>(PointCount(dpu.m_ModelPathLayers));
        state.counters["task_points"] =
            static_cast<double>(PointCount(saved.m_ScanModel.m_LayerList));
        state.counters["layers"] = static_cast<double>(saved.m_ScanModel.m_LayerList.size());
        state.counters["print_time_s"] = saved.m_TaskInfo.fPrintTime;

        // The stages inside the task build, repeated alone, outside the
        // road's time.
        state.PauseTiming();
        CPrintTask& again = *dpu.m_TaskData[TS_SLICE];
        double dEstimate = 0.0;
        double dEstimateCpu = 0.0;
        {
            Stage estimates(state, "estimates");
            EstimateAgain(again, dpu.m_SliceParams);
            dEstimate = estimates.Stop();
            dEstimateCpu = estimates.Cpu();
        }
        double dWrite = 0.0;
        double dWriteCpu = 0.0;
        {
            Stage write(state, "write");
            again.SaveFile(Utf8ToWidePath(strAgain), 0, kSaveTaskVersion);
            dWrite = write.Stop();
            dWriteCpu = write.Cpu();
        }
        state.counters["scanlayers_wall"] =
            state.counters["task_and_write_wall"].value - dEstimate - dWrite;
        state.counters["scanlayers_cpu"] =
            state.counters["task_and_write_cpu"].value - dEstimateCpu - dWriteCpu;
        std::remove(strTask.c_str());
        std::remove(strAgain.c_str());
        state.ResumeTiming();
    }
    state.counters["threads"] = nThreads;
}

BENCHMARK(BM_SaveRoad)
    ->ArgNames({"version", "supports"})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
}  // namespace
