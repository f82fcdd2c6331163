// 2D layer operations on generated layers: the topology tree and the region
// list of a 100 x 100 grid of 1 mm squares inside one frame, and the offset
// of a layer of 100,000 points.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "geometry/path.h"
#include "tests/geometry/layer_fixtures.h"

namespace
{
constexpr int kGrid = 100;
constexpr int64_t kSquare = 1000;  // 1 mm
constexpr int64_t kPitch = 2000;

// A plate with a hole of 10,000 square pins (islands), or a plate with
// 10,000 square holes.
CLayer GridLayer(bool bIslands)
{
    CLayer layer;
    const int64_t nSide = kGrid * kPitch + kPitch;
    layer.m_Contours.push_back(Rect(-kPitch, -kPitch, nSide, nSide, true, CONTOUR_PROFILE));
    if (bIslands)
        layer.m_Contours.push_back(Rect(-kPitch / 2, -kPitch / 2, nSide - kPitch / 2,
                                        nSide - kPitch / 2, false, CONTOUR_PROFILE));
    for (int i = 0; i < kGrid; ++i)
    {
        for (int j = 0; j < kGrid; ++j)
        {
            const int64_t x = i * kPitch, y = j * kPitch;
            layer.m_Contours.push_back(
                Rect(x, y, x + kSquare, y + kSquare, bIslands, CONTOUR_PROFILE));
        }
    }
    layer.UpdateInfo();
    return layer;
}

void BM_LayerTopology(benchmark::State& state)
{
    CLayer layer = GridLayer(state.range(0) != 0);
    int nInserted = 0;
    for (auto _ : state)
        nInserted = layer.BuildTopology(layer.m_Topology, 3);
    state.counters["contours"] = nInserted;
}
BENCHMARK(BM_LayerTopology)->ArgName("islands")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same tree by the plain search (each contour offered to the children
// of a node in list order), for comparison with the indexed build.
void BM_LayerTopologyPlain(benchmark::State& state)
{
    CLayer layer = GridLayer(state.range(0) != 0);
    std::vector<uint64_t> order;
    layer.SortByBoxMinX(order, 3);
    for (auto _ : state)
    {
        CTopoNode root;
        for (uint64_t idx : order)
            layer.InsertToTopology(idx, root);
        benchmark::DoNotOptimize(root.childs.data());
    }
}
BENCHMARK(BM_LayerTopologyPlain)->ArgName("islands")->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LayerRegions(benchmark::State& state)
{
    CLayer layer = GridLayer(state.range(0) != 0);
    CTopoNode regions, others;
    for (auto _ : state)
        layer.BuildRegions(regions, others, 3);
    state.counters["regions"] = static_cast<double>(regions.childs.size());
}
BENCHMARK(BM_LayerRegions)->ArgName("islands")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// 100,000 points: 100 circles of 4 mm radius and 1000 points each (0.025 mm
// apart, as a fine slice gives them), 10 mm apart, each point moved by up to
// the given noise in units.
CLayer CircleLayer(double dNoise)
{
    constexpr int kCircles = 100;
    constexpr int kSide = 10;
    constexpr int kPoints = 1000;
    constexpr double kRadius = 4000;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> noise(-dNoise, dNoise);
    CLayer layer;
    for (int k = 0; k < kCircles; ++k)
    {
        const double cx = (k % kSide) * 10000.0, cy = (k / kSide) * 10000.0;
        CContour c;
        for (int i = 0; i < kPoints; ++i)
        {
            const double a = 2 * M_PI * i / kPoints;
            c.emplace_back(std::llround(cx + kRadius * std::cos(a) + noise(random)),
                           std::llround(cy + kRadius * std::sin(a) + noise(random)));
        }
        c.push_back(c.front());
        layer.m_Contours.push_back(std::move(c));
    }
    return layer;
}

void BM_LayerOffset(benchmark::State& state)
{
    CLayer source = CircleLayer(static_cast<double>(state.range(0)));
    const double dDist = static_cast<double>(state.range(1)) / 1000.0;
    CLayer result;
    for (auto _ : state)
        source.Offset(result, dDist, true, 0);
    size_t nPoints = 0;
    for (const CContour& c : result.m_Contours)
        nPoints += c.size();
    state.counters["contours"] = static_cast<double>(result.m_Contours.size());
    state.counters["points"] = static_cast<double>(nPoints);
}
BENCHMARK(BM_LayerOffset)
    ->ArgNames({"noise", "um"})
    ->Args({0, 400})
    ->Args({0, -400})
    ->Args({2, 400})
    ->Args({2, -400})
    ->Unit(benchmark::kMillisecond);
}  // namespace
