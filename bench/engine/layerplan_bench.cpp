// The layer plan of the engine benchmarks' torus knot (1,000,000 facets,
// 100 mm tall): SetModel at a fixed 0.2 mm (500 layers) and adaptive from
// 0.1 to 0.3 mm, and the three parts of its cost apart: the band sweep over
// the facets, the copy of the path parameter tree and its name index, each
// once per layer.
//
// The parameters are the shipped "Data/default.conf" beside the program
// when it is there, else the engine tests' fixture of the items the engine
// reads.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/engine/torusknot.h"
#include "engine/dpu.h"

namespace
{
std::string ProgramFolder()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

// The parameter file and the tree read from it.
struct BenchParams
{
    std::string strFile;
    CParamTree tree;
};

const BenchParams& Params()
{
    static const BenchParams s_Params = []
    {
        BenchParams params;
        params.strFile = ProgramFolder() + "/Data/default.conf";
        if (!std::filesystem::exists(params.strFile))
            params.strFile = HV_ENGINE_FIXTURE_CONF;
        if (params.tree.ReadFile(params.strFile) <= 0)
            std::abort();
        benchmark::AddCustomContext("parameters", params.strFile);
        return params;
    }();
    return s_Params;
}

// The tree of a build of the whole road: supports and raft off, the
// thickness range given.
CParamTree PlanTree(double dSliceThick, double dMaxThick)
{
    CParamTree tree = Params().tree;
    tree.SetDoubleValue("Slice Thick", dSliceThick);
    tree.SetDoubleValue("Max Slice Thick", dMaxThick);
    tree.SetIntValue("Support Enable", 0);
    tree.SetIntValue("Raft Enable", 0);
    return tree;
}

// With bWithClear the time includes the Clear(38) before every SetModel,
// which destroys the layer trees of the previous plan.
void BM_SetModel(benchmark::State& state, double dSliceThick, double dMaxThick, bool bWithClear)
{
    CMesh& mesh = BenchmarkKnot().Mesh();
    const CParamTree tree = PlanTree(dSliceThick, dMaxThick);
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
    const CParamTree& tree = Params().tree;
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
    CParamTree copy(Params().tree);
    for (auto _ : state)
    {
        copy.m_ItemIndex.clear();
        benchmark::DoNotOptimize(copy.FindItem("Layer Thick"));
    }
    state.counters["items"] = static_cast<double>(copy.m_ItemIndex.size());
}
BENCHMARK(BM_NameIndex)->Unit(benchmark::kMicrosecond);
}  // namespace
