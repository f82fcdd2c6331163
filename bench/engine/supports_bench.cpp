// The support stages on a plate of 400 overhangs: a 20 x 20 grid of 3 mm
// blocks floating 5 mm above a 2 mm base, each underside 9 mm^2 (above the
// shipped "Min Support Area" of 5 mm^2, so every one starts enabled, which
// the run checks). Planned, generated, sliced, clipped and turned into
// paths, with the raft, by version 2 and by version 3, stage by stage on
// the default worker count; each stage's wall and CPU seconds are counters,
// the single-threaded BuildAllSupport apart. The benchmark's time is the
// whole plate's.

#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/engine/benchparams.h"
#include "engine/EngineThreads.h"
#include "engine/dpu.h"
#include "tests/engine/supportmodels.h"
#include "tests/engine/torusknot.h"

namespace
{
constexpr int kGrid = 20;
constexpr double kBlockUnderside = 7.0;  // z of the blocks' undersides

size_t EnabledBlockSupports(CSupportBuilder& builder)
{
    size_t n = 0;
    for (CSupport* s : builder.GetSupports(true))
    {
        if (std::fabs(s->GetBox().min.z - kBlockUnderside) < 1e-6)
            ++n;
    }
    return n;
}

// Plans and builds the model stage by stage; with nBlocks > 0 the run fails
// unless that many block undersides have enabled supports.
void RunSupportStages(benchmark::State& state, CMesh& model, size_t nBlocks)
{
    const int nAlgVer = static_cast<int>(state.range(0));
    CMesh& plate = model;
    const CParamTree tree = SupportRoadTree(0.2, 0.2);
    for (auto _ : state)
    {
        DPU dpu;
        dpu.SetThreadCount(DefaultLayerThreadCount());
        {
            Stage plan(state, "plan");
            dpu.Clear(38);
            dpu.SetModel(&plate, tree, {});
        }
        dpu.BuildModelPath(nAlgVer, 2, 0);
        {
            Stage generate(state, "GenerateSupports");
            dpu.BuildModelPath(nAlgVer, 3, 0);
        }
        if (nBlocks > 0 && EnabledBlockSupports(dpu.m_SupBuilder) != nBlocks)
            state.SkipWithError("not every overhang has an enabled support");
        {
            Stage slice(state, "Slice_V2");
            dpu.BuildModelPath(nAlgVer, 4, 0);
        }
        {
            Stage regions(state, "model_regions");
            dpu.BuildModelPath(nAlgVer, 6, 0);
        }
        {
            Stage top(state, "SupTopRegion");
            dpu.Thread_LayerFunc(&DPU::SupTopRegion);
        }
        if (nAlgVer == 3)
        {
            {
                Stage bodies(state, "CollectSupportBodies");
                dpu.CollectSupportBodies();
            }
            {
                Stage body(state, "SupBodyRegion");
                dpu.Thread_LayerFunc(&DPU::SupBodyRegion);
            }
            Stage paths(state, "SupportPath_V3");
            dpu.Thread_LayerFunc(&DPU::SupportPath_V3);
        }
        else
        {
            {
                Stage all(state, "BuildAllSupport");
                dpu.BuildAllSupport();
            }
            Stage paths(state, "SupportPath");
            dpu.Thread_LayerFunc(&DPU::SupportPath);
        }
        {
            Stage assemble(state, "AssembleScanPath");
            dpu.AssembleScanPath();
        }
        {
            Stage raft(state, "BuildRaft");
            dpu.BuildRaft();
        }

        // The support slicing alone, which step 4 runs beside the model's.
        state.PauseTiming();
        for (CLayer& layer : dpu.m_LayerData[LMN_Sup_TopRegion])
            layer.m_Contours.clear();
        {
            Stage alone(state, "support_slicing_alone");
            dpu.SliceSupportBuilderJob();
        }
        state.counters["supports"] = static_cast<double>(dpu.m_SupBuilder.GetSupportCount());
        state.counters["enabled"] = static_cast<double>(dpu.m_SupBuilder.GetSupports(true).size());
        state.counters["layers"] = static_cast<double>(dpu.m_LayerPathParams.size());
        size_t nContours = 0;
        size_t nPoints = 0;
        for (const CLayer& layer : dpu.m_LayerData[LMN_Sup_BodyRegion])
        {
            nContours += layer.m_Contours.size();
            for (const CContour& c : layer.m_Contours)
                nPoints += c.size();
        }
        state.counters["body_contours"] = static_cast<double>(nContours);
        state.counters["body_points"] = static_cast<double>(nPoints);
        state.ResumeTiming();
    }
    state.counters["threads"] = DefaultLayerThreadCount();
}

void BM_OverhangPlate(benchmark::State& state)
{
    CMesh plate = MakeOverhangPlate(kGrid);
    RunSupportStages(state, plate, kGrid * kGrid);
}

// The same stages on the engine benchmarks' torus knot.
void BM_KnotSupports(benchmark::State& state)
{
    RunSupportStages(state, BenchmarkKnot().Mesh(), 0);
}

BENCHMARK(BM_OverhangPlate)
    ->ArgName("version")
    ->Arg(2)
    ->Arg(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_KnotSupports)
    ->ArgName("version")
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
}  // namespace
