// Surface finding, suspend features and shell decomposition on generated
// meshes. The torus of N facets has 1000 rings of N / 2000 segments (radii
// 60 and 25 mm); the noisy one moves every vertex up to 0.05 mm off the
// tube, as a scanned model is, which fragments slopes and surfaces. The
// underside mesh is a downward-facing relief of V-grooves and pits, whose
// keels and lowest points hang. Each benchmark runs at two sizes, so that
// its time per facet shows whether it is linear.

#include <benchmark/benchmark.h>

#include <cmath>
#include <list>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "geometry/Mesher.h"
#include "geometry/cmesh.h"
#include "geometry/mesh/meshops.h"
#include "geometry/shapes/IGenerator.h"

namespace
{
using Point = _Point3<double>;

constexpr int kRings = 1000;

CMesh MakeTorus(int64_t nFacets, double dNoise)
{
    const int nRings = kRings;
    const int nSegments = static_cast<int>(nFacets / (2 * kRings));
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> noise(-dNoise, dNoise);
    const Point centre(100, 100, 40);
    constexpr double kMajor = 60;
    constexpr double kMinor = 25;
    std::vector<Point> points;
    for (int i = 0; i < nRings; ++i)
    {
        const double u = 2 * M_PI * i / nRings;
        for (int j = 0; j < nSegments; ++j)
        {
            const double v = 2 * M_PI * j / nSegments;
            const double r = kMinor + (dNoise > 0 ? noise(random) : 0.0);
            points.push_back(centre + Point((kMajor + r * std::cos(v)) * std::cos(u),
                                            (kMajor + r * std::cos(v)) * std::sin(u),
                                            r * std::sin(v)));
        }
    }
    auto at = [&](int i, int j) { return points[(i % nRings) * nSegments + j % nSegments]; };
    CMesh mesh;
    mesh.Reserve(static_cast<uint32_t>(nFacets));
    for (int i = 0; i < nRings; ++i)
    {
        for (int j = 0; j < nSegments; ++j)
        {
            AddTriangle(mesh, at(i, j), at(i + 1, j), at(i + 1, j + 1));
            AddTriangle(mesh, at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
    mesh.FinishBuild();
    return mesh;
}

// Meshes are made once per size and kind.
CMesh& Torus(int64_t nFacets, bool bNoisy)
{
    static std::map<std::pair<int64_t, bool>, std::unique_ptr<CMesh>> meshes;
    std::unique_ptr<CMesh>& mesh = meshes[{nFacets, bNoisy}];
    if (!mesh)
        mesh = std::make_unique<CMesh>(MakeTorus(nFacets, bNoisy ? 0.05 : 0.0));
    return *mesh;
}

// Two patches of nFacets / 2 facets, facing down, 0.2 mm cells: one of
// V-grooves 2 mm apart (horizontal keels), one of inverted pyramids 2 mm
// wide (a lowest point each). Their slopes are too steep to need support.
CMesh MakeUnderside(int64_t nFacets)
{
    const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(nFacets) / 4)));
    constexpr double kCell = 0.2;
    constexpr int kPeriod = 10;
    constexpr double kGradient = 2.0;
    auto fold = [](int i) { return std::abs(i % kPeriod - kPeriod / 2); };
    CMesh mesh;
    mesh.Reserve(static_cast<uint32_t>(4 * n * n));
    for (int nPatch = 0; nPatch < 2; ++nPatch)
    {
        const double x0 = nPatch * (n + 10) * kCell;
        auto at = [&](int i, int j)
        {
            const int nDepth = fold(i) + (nPatch == 1 ? fold(j) : 0);
            return Point(x0 + i * kCell, j * kCell, kGradient * kCell * nDepth);
        };
        for (int i = 0; i < n; ++i)
        {
            for (int j = 0; j < n; ++j)
            {
                // Wound clockwise seen from above: the facets face down.
                AddTriangle(mesh, at(i, j), at(i, j + 1), at(i + 1, j + 1));
                AddTriangle(mesh, at(i, j), at(i + 1, j + 1), at(i + 1, j));
            }
        }
    }
    mesh.FinishBuild();
    return mesh;
}

CMesh& Underside(int64_t nFacets)
{
    static std::map<int64_t, std::unique_ptr<CMesh>> meshes;
    std::unique_ptr<CMesh>& mesh = meshes[nFacets];
    if (!mesh)
        mesh = std::make_unique<CMesh>(MakeUnderside(nFacets));
    return *mesh;
}

void BM_SupportSurfaces(benchmark::State& state)
{
    CMesh& mesh = Torus(state.range(0), true);
    size_t nSurfaces = 0;
    for (auto _ : state)
    {
        Mesher mesher;
        std::list<CSurface> surfaces;
        mesher.GetSupportSurfaces(&mesh, 45.0f, 2.0f, surfaces);
        nSurfaces = surfaces.size();
    }
    state.counters["surfaces"] = static_cast<double>(nSurfaces);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SupportSurfaces)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// SplitSurfaces: the smooth surfaces and the boundary loops of each. On the
// clean torus at 0.5 degrees every ring of the tube is a band of its own
// (two boundary loops of 1000 edges each: at full size 500 bands and
// 1,000,000 boundary edges); on the noisy one at 10 degrees the noise cuts
// the surface into many small pieces.
void BM_SmoothSurfacesWithLoops(benchmark::State& state, bool bNoisy, double dAngle)
{
    CMesh& mesh = Torus(state.range(0), bNoisy);
    int nSurfaces = 0;
    size_t nLoops = 0;
    for (auto _ : state)
    {
        nSurfaces = mesh.SplitSurfaces(dAngle);
        nLoops = 0;
        for (const CSurface& s : mesh.m_Surfaces)
            nLoops += s.m_Loops.size();
    }
    state.counters["surfaces"] = nSurfaces;
    state.counters["loops"] = static_cast<double>(nLoops);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_SmoothSurfacesWithLoops, CleanBands, false, 0.5)
    ->Arg(250000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SmoothSurfacesWithLoops, Noisy10Degrees, true, 10.0)
    ->Arg(250000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// Suspend edges and points after the support surfaces they build on; the
// support surfaces are not timed here.
void BM_SuspendEdgesAndPoints(benchmark::State& state)
{
    CMesh& mesh = Underside(state.range(0));
    size_t nEdgePaths = 0;
    size_t nPoints = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Mesher mesher;
        std::list<CSurface> surfaces;
        mesher.GetSupportSurfaces(&mesh, 45.0f, 2.0f, surfaces);
        state.ResumeTiming();
        VertexPathList edges;
        VertexPathList points;
        mesher.GetSuspendEdges(30.0, edges, nullptr);
        mesher.GetSuspendPoints(points);
        nEdgePaths = edges.size();
        nPoints = points.size();
    }
    state.counters["edge_paths"] = static_cast<double>(nEdgePaths);
    state.counters["points"] = static_cast<double>(nPoints);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SuspendEdgesAndPoints)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A square grid of nCubes separate 1 mm cubes, 2 mm apart.
CMesh MakeCubeGrid(int nCubes)
{
    const int nSide = static_cast<int>(std::lround(std::sqrt(nCubes)));
    CMesh cube;
    std::u16string name;
    CShapeParams params{1, 1, 1, 0};
    CreatePrimitive(name, SHAPE_CUBE, &params, &cube);
    CMesh grid;
    grid.Reserve(static_cast<uint32_t>(12 * nCubes));
    for (int i = 0; i < nCubes; ++i)
    {
        const Point offset(2.0 * (i % nSide), 2.0 * (i / nSide), 0);
        for (const CFacet& f : cube.m_Facets)
            AddTriangle(grid, cube.m_Vertexes[f.m_VertexIdx[0]] + offset,
                        cube.m_Vertexes[f.m_VertexIdx[1]] + offset,
                        cube.m_Vertexes[f.m_VertexIdx[2]] + offset);
    }
    grid.FinishBuild();
    return grid;
}

// nFacets loose triangles, each a shell of its own.
CMesh MakeSoup(int nFacets)
{
    CMesh soup;
    soup.Reserve(static_cast<uint32_t>(nFacets));
    for (int i = 0; i < nFacets; ++i)
    {
        const Point p(2.0 * (i % 1000), 2.0 * (i / 1000), 0);
        AddTriangle(soup, p, p + Point(1, 0, 0), p + Point(0, 1, 0));
    }
    soup.FinishBuild();
    return soup;
}

// Every shell in turn, as a decomposition does; each shell is dropped after
// its call.
void Decompose(benchmark::State& state, CMesh& mesh, int64_t nExpectedShells)
{
    int64_t nShells = 0;
    for (auto _ : state)
    {
        std::vector<int> idxs(mesh.m_Facets.size());
        std::iota(idxs.begin(), idxs.end(), 0);
        std::vector<int> flags(mesh.m_Facets.size(), 0);
        nShells = 0;
        for (;;)
        {
            CMesh shell;
            if (mesh.ExtractIsolatedMesh(shell, idxs, flags, 0) == 0)
                break;
            ++nShells;
        }
    }
    if (nShells != nExpectedShells)
        state.SkipWithError("wrong number of shells");
    state.counters["shells"] = static_cast<double>(nShells);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.m_Facets.size()));
}

void BM_DecomposeCubeGrid(benchmark::State& state)
{
    CMesh grid = MakeCubeGrid(static_cast<int>(state.range(0)));
    Decompose(state, grid, state.range(0));
}
BENCHMARK(BM_DecomposeCubeGrid)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DecomposeSoup(benchmark::State& state)
{
    CMesh soup = MakeSoup(static_cast<int>(state.range(0)));
    Decompose(state, soup, state.range(0));
}
BENCHMARK(BM_DecomposeSoup)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
}  // namespace
