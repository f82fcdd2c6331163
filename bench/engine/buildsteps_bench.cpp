// The build's steps 0 to 10 (version 2) on the engine benchmarks' torus
// knot (1,000,000 facets, 100 mm tall) at a fixed 0.2 mm (500 layers),
// supports and raft off: each step alone, and the road of all of them, on
// one layer worker and on as many as the machine has cores.
//
// Each step starts from a copy of an engine on which the steps before it
// have run (made once, untimed), so that a step is timed on exactly the
// data a whole build gives it. Time is wall time; CPU time is the whole
// process's, all threads.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/engine/benchparams.h"
#include "engine/EngineThreads.h"
#include "engine/dpu.h"
#include "tests/engine/torusknot.h"

namespace
{
constexpr int kVersion = 2;
constexpr int kLastStep = 10;

const CParamTree& StepTree()
{
    static const CParamTree s_Tree = RoadTree(0.2, 0.2);
    return s_Tree;
}

// before[k]: the engine with steps 0 to k - 1 done.
const std::vector<std::unique_ptr<DPU>>& Snapshots()
{
    static const std::vector<std::unique_ptr<DPU>> s_Snapshots = []
    {
        std::vector<std::unique_ptr<DPU>> snapshots;
        DPU dpu;
        dpu.Clear(38);
        dpu.SetModel(&BenchmarkKnot().Mesh(), StepTree(), {});
        for (int k = 0; k <= kLastStep; ++k)
        {
            snapshots.push_back(std::make_unique<DPU>(dpu));
            dpu.BuildModelPath(kVersion, k, 0);
        }
        return snapshots;
    }();
    return s_Snapshots;
}

int ThreadCount(int64_t nArg)
{
    return nArg > 0 ? static_cast<int>(nArg) : DefaultLayerThreadCount();
}

void BM_Step(benchmark::State& state, int nStep)
{
    const DPU& before = *Snapshots()[static_cast<size_t>(nStep)];
    const int nThreads = ThreadCount(state.range(0));
    int nResult = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto dpu = std::make_unique<DPU>(before);
        dpu->SetThreadCount(nThreads);
        state.ResumeTiming();
        nResult = dpu->BuildModelPath(kVersion, nStep, 0);
        state.PauseTiming();
        dpu.reset();
        state.ResumeTiming();
    }
    if (nResult < 0)
        state.SkipWithError("the step failed");
    state.counters["threads"] = nThreads;
    state.counters["layers"] = static_cast<double>(before.m_LayerPathParams.size());
}

void BM_Road(benchmark::State& state)
{
    CMesh& mesh = BenchmarkKnot().Mesh();
    const int nThreads = ThreadCount(state.range(0));
    for (auto _ : state)
    {
        DPU dpu;
        dpu.SetThreadCount(nThreads);
        dpu.Clear(38);
        dpu.SetModel(&mesh, StepTree(), {});
        if (dpu.BuildModelPath(kVersion, kLastStep, 0) < 0)
            state.SkipWithError("the build failed");
    }
    state.counters["threads"] = nThreads;
}

// One worker, and the default count (0).
void StepArgs(benchmark::internal::Benchmark* b)
{
    b->Arg(1)->Arg(0)->ArgName("threads")->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Step, 00_BeginSteps, 0)->Apply(StepArgs);
BENCHMARK_CAPTURE(BM_Step, 01_InitLayerData, 1)->Apply(StepArgs);
BENCHMARK_CAPTURE(BM_Step, 02_PrepareLevelMeshes, 2)->Apply(StepArgs);
BENCHMARK_CAPTURE(BM_Step, 03_GenerateSupports, 3)->Apply(StepArgs);
BENCHMARK_CAPTURE(BM_Step, 04_Slice_V2, 4)->Apply(StepArgs);
BENCHMARK_CAPTURE(BM_Step, 05_RunProfileRegions, 5)->Apply(StepArgs);
BENCHMARK_CAPTURE(BM_Step, 06_RunHatchRegions, 6)->Apply(StepArgs);
BENCHMARK_CAPTURE(BM_Step, 07_BuildSupportRegions, 7)->Apply(StepArgs);
BENCHMARK_CAPTURE(BM_Step, 08_AssembleScanPath, 8)->Apply(StepArgs);
BENCHMARK_CAPTURE(BM_Step, 09_BuildRaft, 9)->Apply(StepArgs);
BENCHMARK_CAPTURE(BM_Step, 10_FinishLayers, 10)->Apply(StepArgs);
BENCHMARK(BM_Road)->Apply(StepArgs);
}  // namespace
