// Tool paths of a layer: hatching a lattice of small squares and a large
// disc, and ordering thousands of contours into scan paths with joints on
// and off and with seams aligned to the layers before.

#include <benchmark/benchmark.h>

#include <cmath>

#include "geometry/layer/hatch.h"
#include "geometry/scan/scanpathbuilder.h"
#include "tests/geometry/layer_fixtures.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

CContour Circle(double cx, double cy, double r, int nPoints, int32_t nFlag)
{
    CContour c;
    for (int i = 0; i < nPoints; ++i)
    {
        const double a = 2 * kPi * i / nPoints;
        c.emplace_back(static_cast<int64_t>(cx + r * std::cos(a)),
                       static_cast<int64_t>(cy + r * std::sin(a)));
    }
    c.push_back(c.front());
    c.m_nContourFlag = nFlag;
    return c;
}

// --- Hatching ---------------------------------------------------------------------

// 50 x 50 squares of 2 mm at a 3 mm pitch.
CLayer SquareLattice()
{
    CLayer layer;
    for (int i = 0; i < 50; ++i)
    {
        for (int j = 0; j < 50; ++j)
            layer.m_Contours.push_back(
                Rect(i * 3000, j * 3000, i * 3000 + 2000, j * 3000 + 2000, true, 0x2));
    }
    return layer;
}

// A 200 mm disc of 4000 points.
CLayer Disc()
{
    CLayer layer;
    layer.m_Contours.push_back(Circle(0, 0, 100000, 4000, 0x2));
    return layer;
}

void HatchByBoundary(benchmark::State& state, const CLayer& layer, double dSpace)
{
    size_t nPaths = 0;
    for (auto _ : state)
    {
        CHatch hatch;
        hatch.Build(layer, dSpace, 0.01);
        CLayer result;
        hatch.ToContours(result);
        nPaths = result.m_Contours.size();
        benchmark::DoNotOptimize(result.m_Contours.data());
    }
    state.counters["paths"] = static_cast<double>(nPaths);
}

void HatchByLinks(benchmark::State& state, const CLayer& layer, double dSpace)
{
    size_t nPaths = 0;
    for (auto _ : state)
    {
        CHatchLines lines;
        lines.Build(layer, dSpace, 0.01);
        CLayer result;
        result.AddHatchPaths(lines, dSpace, 5 * dSpace, 1);
        nPaths = result.m_Contours.size();
        benchmark::DoNotOptimize(result.m_Contours.data());
    }
    state.counters["paths"] = static_cast<double>(nPaths);
}

void BM_HatchLattice(benchmark::State& state)
{
    HatchByBoundary(state, SquareLattice(), 0.1);
}
BENCHMARK(BM_HatchLattice)->Unit(benchmark::kMillisecond);

void BM_HatchLatticeLinks(benchmark::State& state)
{
    HatchByLinks(state, SquareLattice(), 0.1);
}
BENCHMARK(BM_HatchLatticeLinks)->Unit(benchmark::kMillisecond);

void BM_HatchDisc(benchmark::State& state)
{
    HatchByBoundary(state, Disc(), 0.05);
}
BENCHMARK(BM_HatchDisc)->Unit(benchmark::kMillisecond);

void BM_HatchDiscLinks(benchmark::State& state)
{
    HatchByLinks(state, Disc(), 0.05);
}
BENCHMARK(BM_HatchDiscLinks)->Unit(benchmark::kMillisecond);

// --- Ordering -----------------------------------------------------------------------

// n closed contours: n / 2 islands of 1.6 mm, each with an infill loop
// 0.4 mm inside it, on a square grid at a 3 mm pitch. With joints on,
// every island borrows its lead pieces from its loop.
CLayer Islands(int n)
{
    CLayer layer;
    const int nSide = static_cast<int>(std::ceil(std::sqrt(n / 2.0)));
    for (int k = 0; k < n / 2; ++k)
    {
        const int64_t x = (k % nSide) * 3000;
        const int64_t y = (k / nSide) * 3000;
        layer.m_Contours.push_back(Rect(x, y, x + 1600, y + 1600, true, CONTOUR_PROFILE));
        layer.m_Contours.push_back(Rect(x + 400, y + 400, x + 1200, y + 1200, true, 0x2));
    }
    return layer;
}

// A plate with n - 1 square holes of 1 mm, 0.8 mm apart. With joints on,
// every hole searches the whole plate for a neighbour and swallows the
// nearest hole it finds.
CLayer PlateWithHoles(int n)
{
    CLayer layer;
    const int nSide = static_cast<int>(std::ceil(std::sqrt(n - 1.0)));
    const int64_t nEdge = nSide * 1800 + 1000;
    layer.m_Contours.push_back(Rect(-1000, -1000, nEdge, nEdge, true, CONTOUR_PROFILE));
    for (int k = 0; k < n - 1; ++k)
    {
        const int64_t x = (k % nSide) * 1800;
        const int64_t y = (k / nSide) * 1800;
        layer.m_Contours.push_back(Rect(x, y, x + 1000, y + 1000, false, CONTOUR_PROFILE));
    }
    return layer;
}

void Order(benchmark::State& state, const CLayer& layer, int32_t nFlags, bool bJoints,
           const std::vector<ClipperLib::IntPoint>& refs)
{
    size_t nPaths = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        CScanPathBuilder builder;
        builder.m_Layer = layer;
        builder.m_nFlags = nFlags;
        builder.m_nJointExtend = bJoints ? 5000 : 1;
        builder.m_RefPoints = refs;
        state.ResumeTiming();
        builder.BuildFromRegions();
        nPaths = builder.m_PathLayer.m_Contours.size();
        benchmark::DoNotOptimize(builder.m_PathLayer.m_Contours.data());
    }
    state.counters["contours"] = static_cast<double>(layer.m_Contours.size());
    state.counters["paths"] = static_cast<double>(nPaths);
}

void BM_OrderIslands(benchmark::State& state)
{
    Order(state, Islands(static_cast<int>(state.range(0))), 1, state.range(1) != 0, {});
}
BENCHMARK(BM_OrderIslands)
    ->ArgNames({"contours", "joints"})
    ->ArgsProduct({{1000, 5000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_OrderPlateHoles(benchmark::State& state)
{
    Order(state, PlateWithHoles(static_cast<int>(state.range(0))), 1, state.range(1) != 0, {});
}
BENCHMARK(BM_OrderPlateHoles)
    ->ArgNames({"contours", "joints"})
    ->ArgsProduct({{1000, 5000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// 2,000 round profiles of 64 points; the reference seams are those of the
// two layers ordered before, as the engine passes them.
void BM_OrderSeamRule16(benchmark::State& state)
{
    CLayer layer;
    for (int k = 0; k < 2000; ++k)
        layer.m_Contours.push_back(
            Circle((k % 45) * 4000.0, (k / 45) * 4000.0, 1500, 64, CONTOUR_PROFILE));
    std::vector<ClipperLib::IntPoint> refs;
    for (int nLayer = 0; nLayer < 2; ++nLayer)
    {
        CScanPathBuilder before;
        before.m_Layer = layer;
        before.m_nFlags = 1;
        before.m_CurPos = {nLayer * 50000, 0};
        before.BuildFromRegions();
        refs.insert(refs.end(), before.m_SeamPoints.begin(), before.m_SeamPoints.end());
    }
    Order(state, layer, 16, true, refs);
}
BENCHMARK(BM_OrderSeamRule16)->Unit(benchmark::kMillisecond);
}  // namespace
