// The layer plan of the engine benchmarks' torus knot (1,000,000 facets,
// 100 mm tall): SetModel at a fixed 0.2 mm (500 layers) and adaptive from
// 0.1 to 0.3 mm, and the three parts of its cost apart: the band sweep over
// the facets, the copy of the path parameter tree and its name index, each
// once per layer.
//
// The parameters: bench/engine/benchparams.h.

#include <benchmark/benchmark.h>

#include "bench/engine/benchparams.h"
#include "engine/dpu.h"
#include "tests/engine/torusknot.h"

namespace
{
// With bWithClear the time includes the Clear(38) before every SetModel,
// which destroys the layer trees of the previous plan.
void BM_SetModel(benchmark::State& state, double dSliceThick, double dMaxThick, bool bWithClear)
{
    CMesh& mesh = BenchmarkKnot().Mesh();
    const CParamTree tree = RoadTree(dSliceThick, dMaxThick);
    DPU dpu;
    size_t nLayers = 0;
    for (auto _ : state)
    {
        if (!bWithClear)
        {
            state.PauseTiming();
            dpu.Clear(38);
            state.ResumeTiming();
        }
        else
        {
            dpu.Clear(38);
        }
        dpu.SetModel(&mesh, tree, {});
        nLayers = dpu.m_LayerPathParams.size();
    }
    state.counters["layers"] = static_cast<double>(nLayers);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nLayers));
}
BENCHMARK_CAPTURE(BM_SetModel, Fixed_0_2mm, 0.2, 0.2, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetModel, Fixed_0_2mm_NoClear, 0.2, 0.2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetModel, Adaptive_0_1_to_0_3mm, 0.1, 0.3, true)
    ->Unit(benchmark::kMillisecond);

// The adaptive plan's sweep alone: one band per minimum layer, bottom to
// top, on a fresh cache (the first call reads every facet's normal).
void BM_BandSweep(benchmark::State& state)
{
    CMesh& mesh = BenchmarkKnot().Mesh();
    const double dStep = 0.1;
    for (auto _ : state)
    {
        std::vector<double> cache;
        double dMax = 0;
        for (double h = mesh.m_Box.min.z - dStep / 2; h < mesh.m_Box.max.z; h += dStep)
            dMax = std::max(dMax, mesh.GetActiveFacets(cache, h, h + dStep));
        benchmark::DoNotOptimize(dMax);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.m_Facets.size()));
}
BENCHMARK(BM_BandSweep)->Unit(benchmark::kMillisecond);

// One layer's share of the plan: its copy of the path parameters, and the
// name index that setting its "Layer Thick" builds.
void BM_TreeCopy(benchmark::State& state)
{
    const CParamTree& tree = BenchParams();
    size_t nItems = 0;
    for (auto _ : state)
    {
        CParamTree copy(tree);
        benchmark::DoNotOptimize(copy.m_Root.size());
        nItems = copy.m_Root.size();
    }
    state.counters["sections"] = static_cast<double>(nItems);
}
BENCHMARK(BM_TreeCopy)->Unit(benchmark::kMicrosecond);

void BM_NameIndex(benchmark::State& state)
{
    CParamTree copy(BenchParams());
    for (auto _ : state)
    {
        copy.m_ItemIndex.clear();
        benchmark::DoNotOptimize(copy.FindItem("Layer Thick"));
    }
    state.counters["items"] = static_cast<double>(copy.m_ItemIndex.size());
}
BENCHMARK(BM_NameIndex)->Unit(benchmark::kMicrosecond);
}  // namespace
