// Slicing on a generated noisy sphere of 1,000,000 facets (radius 50 mm,
// 1000 segments by 501 bands, up to 0.05 mm of radial noise per vertex) at
// 500 heights 0.2 mm apart, whole and with 10% of its facets removed; the
// sweep and the joiner are also timed apart.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/cmesh.h"
#include "geometry/layer/slicer.h"

namespace
{
using Point = _Point3<double>;

constexpr int kSegments = 1000;
// Bands are steps of pi / kBands in polar angle, so 501 bands leave 500 rings of vertices between
// the two poles.
constexpr int kBands = 501;
// Two pole fans of kSegments facets plus 499 strips of 2 * kSegments between neighbouring rings:
// 2000 + 998,000 = 1,000,000.
constexpr int64_t kFacets = 2 * kSegments * (kBands - 1);
constexpr double kRadius = 50.0;
constexpr double kLayerStep = 0.2;
constexpr int kLayers = 500;

struct Triangle
{
    Point a, b, c;
};

// Computes each vertex once, then builds the facets from the stored points, so neighbours share
// exactly equal corners and the surface closes in spite of the noise.
std::vector<Triangle> NoisySphere()
{
    std::mt19937 random(2025);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    const Point centre(0, 0, kRadius);
    // Draws new noise on each call: asking twice for the same angles gives two different points.
    // The centre at z = kRadius puts the south pole near z = 0 and the north pole near z = 100.
    auto at = [&](double theta, double phi)
    {
        const double r = kRadius + noise(random);
        return centre + Point(r * std::sin(theta) * std::cos(phi),
                              r * std::sin(theta) * std::sin(phi), -r * std::cos(theta));
    };
    const Point south = at(0, 0);
    const Point north = at(M_PI, 0);
    // Rings 1 .. kBands - 1 between the poles, south to north.
    std::vector<Point> rings;
    for (int i = 1; i < kBands; ++i)
    {
        for (int j = 0; j < kSegments; ++j)
            rings.push_back(at(M_PI * i / kBands, 2 * M_PI * j / kSegments));
    }
    // i starts at 1 because the poles are not stored; j wraps, so ring(i, 1000) is ring(i, 0) and
    // the last segment meets the first.
    auto ring = [&](int i, int j) { return rings[(i - 1) * kSegments + j % kSegments]; };
    std::vector<Triangle> triangles;
    triangles.reserve(kFacets);
    for (int j = 0; j < kSegments; ++j)
    {
        // Both fans and the strips below list their corners counter-clockwise seen from outside,
        // so all normals point outwards.
        triangles.push_back({south, ring(1, j + 1), ring(1, j)});
        triangles.push_back({north, ring(kBands - 1, j), ring(kBands - 1, j + 1)});
        for (int i = 1; i + 1 < kBands; ++i)
        {
            triangles.push_back({ring(i, j), ring(i, j + 1), ring(i + 1, j + 1)});
            triangles.push_back({ring(i, j), ring(i + 1, j + 1), ring(i + 1, j)});
        }
    }
    return triangles;
}

// Keeps each facet with probability dKeepShare, so 0.9 drops about a tenth, scattered over the
// sphere. The fixed seed repeats the same choice on each run; at 1.0 nothing is drawn and every
// facet stays.
CMesh MakeMesh(const std::vector<Triangle>& triangles, double dKeepShare)
{
    std::mt19937 random(17);
    std::bernoulli_distribution keep(dKeepShare);
    CMesh mesh;
    mesh.Reserve(static_cast<uint32_t>(triangles.size()));
    for (const Triangle& t : triangles)
    {
        if (dKeepShare < 1 && !keep(random))
            continue;
        const double p[9] = {t.a.x, t.a.y, t.a.z, t.b.x, t.b.y, t.b.z, t.c.x, t.c.y, t.c.z};
        mesh.AddFacet(p);
    }
    mesh.FinishBuild();
    return mesh;
}

// Both meshes come from one triangle list, so they differ only in the dropped facets.
struct Spheres
{
    Spheres()
    {
        const std::vector<Triangle> triangles = NoisySphere();
        closed = MakeMesh(triangles, 1.0);
        holed = MakeMesh(triangles, 0.9);
        // Heights sit at mid-layer, 0.1, 0.3 up to 99.9, and the set hands them out in ascending
        // order.
        for (int i = 0; i < kLayers; ++i)
            heights.insert(kLayerStep / 2 + kLayerStep * i);
    }
    CMesh closed;
    CMesh holed;
    std::set<double> heights;
};

// Built on the first call and then shared by all benchmarks here; they call MeshOf before their
// timed loop, which keeps the construction out of the measurement.
Spheres& Sphere()
{
    static Spheres spheres;
    return spheres;
}

CMesh& MeshOf(const benchmark::State& state)
{
    return state.range(0) ? Sphere().holed : Sphere().closed;
}

// Reports the result of the last round as counters. A contour is open when its first and last
// points differ; empty ones are skipped, since front() and back() need a point.
void CountResult(benchmark::State& state, const CLayers& layers)
{
    size_t nContours = 0, nOpen = 0, nPoints = 0;
    for (const CLayer& layer : layers)
    {
        for (const CContour& c : layer.m_Contours)
        {
            if (c.empty())
                continue;
            ++nContours;
            nOpen += c.front() != c.back();
            nPoints += c.size();
        }
    }
    state.counters["layers"] = static_cast<double>(layers.size());
    state.counters["contours"] = static_cast<double>(nContours);
    state.counters["open"] = static_cast<double>(nOpen);
    state.counters["points"] = static_cast<double>(nPoints);
}

// The whole slice: sweep list, sweep, joiner and (with tolerances) Optimize.
void BM_Slice(benchmark::State& state)
{
    CMesh& mesh = MeshOf(state);
    // The second argument switches both tolerances between 0.01 and 0.
    const double dTolerance = state.range(1) ? 0.01 : 0.0;
    CSlicer slicer({dTolerance, dTolerance, 0});
    slicer.m_MeshList = {&mesh};
    slicer.m_Heights = Sphere().heights;
    for (auto _ : state)
        slicer.Slice();
    CountResult(state, slicer.m_Layers);
    state.counters["facets"] = static_cast<double>(mesh.m_Facets.size());
}
BENCHMARK(BM_Slice)
    ->ArgNames({"holed", "optimize"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

// The sweep alone: the sweep list and the loops through the facets.
void BM_SliceSweep(benchmark::State& state)
{
    CMesh& mesh = MeshOf(state);
    CSlicer slicer({0, 0, 0});
    slicer.m_MeshList = {&mesh};
    CLayers layers;
    for (auto _ : state)
    {
        // Fresh layers keep contours of the previous round from piling up in the counts; this
        // allocation is part of the measured time.
        layers.assign(Sphere().heights.size(), CLayer());
        // Each round goes back to the lowest height, so the sweep is started anew before the first
        // SliceMesh.
        slicer.StartSweep();
        size_t i = 0;
        for (double h : Sphere().heights)
        {
            layers[i].m_dHeight = h;
            slicer.SliceMesh(&mesh, h, layers[i++].m_Contours);
        }
    }
    CountResult(state, layers);
}
BENCHMARK(BM_SliceSweep)->ArgName("holed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The joiner alone on the swept layers (copied outside the timing).
void BM_SliceJoin(benchmark::State& state)
{
    CMesh& mesh = MeshOf(state);
    CSlicer slicer({0, 0, 0});
    slicer.m_MeshList = {&mesh};
    // Swept once, before timing, as the unchanged input of each round.
    CLayers swept(Sphere().heights.size());
    slicer.StartSweep();
    size_t i = 0;
    for (double h : Sphere().heights)
        slicer.SliceMesh(&mesh, h, swept[i++].m_Contours);
    CLayers layers;
    for (auto _ : state)
    {
        state.PauseTiming();
        // JoinLayer works on the layer in place, so without a new copy later rounds would get
        // contours already joined.
        layers = swept;
        state.ResumeTiming();
        for (CLayer& layer : layers)
            slicer.JoinLayer(layer);
    }
    CountResult(state, layers);
}
BENCHMARK(BM_SliceJoin)->ArgName("holed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}  // namespace
