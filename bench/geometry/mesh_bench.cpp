// Mesh building and mesh files on a generated torus of 1,000,000 facets
// (1000 rings of 500 segments, radii 60 and 25 mm, up to 0.05 mm of noise
// per vertex), and the topology of a fan whose apex holds every facet.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/binio.h"
#include "foundation/widepath.h"
#include "geometry/cmesh.h"
#include "geometry/meshfile/mshfile.h"
#include "tests/geometry/mesh_fixtures.h"

namespace
{
// Times loading, saving, facet sorting and topology building on one torus mesh that the benchmarks
// share. The first call of Torus() builds the fixture: it writes a binary and a text STL, loads
// the binary one and saves the other two formats from that mesh, so the loaders all read the same
// geometry. Benchmarks that sort, relink or save take their own copy first, which leaves the
// shared mesh as loaded. The fan benchmark makes its own mesh and needs no fixture.
constexpr int64_t kFacets = kNoisyTorusFacets;

class Fixture
{
public:
    Fixture()
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and
        // strTemplate holds the real folder name only afterwards.
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / "hv-bench-XXXXXX").string();
        if (!mkdtemp(strTemplate.data()))
            std::abort();
        m_strDir = strTemplate;
        const std::vector<Triangle> triangles = NoisyTorus();
        WriteStls(triangles);
        // Has to follow WriteStls and precede both saves, which write out the mesh loaded here.
        m_Mesh.LoadStl(Path("torus.stl"));
        m_Mesh.SaveCsm(Path("torus.zmf"), "", true);
        m_Mesh.SaveMsh(Path("torus.msh"), kMshVersion);
    }
    // Also removes what the save benchmarks wrote. The fixture is a static, so this runs at normal
    // program exit.
    ~Fixture() { std::filesystem::remove_all(m_strDir); }

    std::u16string Path(const char* szName) const
    {
        return Utf8ToWidePath(m_strDir + "/" + szName);
    }
    uint64_t FileSize(const char* szName) const
    {
        return std::filesystem::file_size(m_strDir + "/" + szName);
    }
    const CMesh& Mesh() const { return m_Mesh; }

private:
    void WriteStls(const std::vector<Triangle>& triangles)
    {
        std::string strBinary;
        ByteWriter writer(strBinary);
        // Binary STL has an 80-byte header, a 32-bit facet count and 50 bytes per facet, so
        // 1,000,000 facets take 50,000,084 bytes.
        writer.FixedText("bench", 80).U32(static_cast<uint32_t>(triangles.size()));
        std::string strText = "solid torus\n";
        char number[32];
        // Narrows to float first, so the text is made from the same value that the binary file
        // stores. to_chars writes no terminator, hence the append up to r.ptr.
        auto put = [&](double v)
        {
            strText += ' ';
            const auto r = std::to_chars(number, number + sizeof(number), static_cast<float>(v),
                                         std::chars_format::fixed, 6);
            strText.append(number, r.ptr);
        };
        for (const Triangle& t : triangles)
        {
            // Both files carry a zero normal, which leaves the vertex order as the only sign of a
            // facet's direction.
            writer.F32(0).F32(0).F32(0);
            strText += "  facet normal 0 0 0\n    outer loop\n";
            for (const Point& p : {t.a, t.b, t.c})
            {
                writer.F32(static_cast<float>(p.x))
                    .F32(static_cast<float>(p.y))
                    .F32(static_cast<float>(p.z));
                strText += "      vertex";
                put(p.x);
                put(p.y);
                put(p.z);
                strText += '\n';
            }
            // The 16-bit attribute field ends the 50-byte record; without it every later facet
            // would be read two bytes off.
            writer.U16(0);
            strText += "    endloop\n  endfacet\n";
        }
        strText += "endsolid torus\n";
        Write("torus.stl", strBinary);
        Write("torus_text.stl", strText);
    }
    void Write(const char* szName, const std::string& strBytes) const
    {
        FILE* file = std::fopen((m_strDir + "/" + szName).c_str(), "wb");
        if (!file || std::fwrite(strBytes.data(), 1, strBytes.size(), file) != strBytes.size())
            std::abort();
        std::fclose(file);
    }

    std::string m_strDir;
    CMesh m_Mesh;
};

Fixture& Torus()
{
    // Built on first use, which in each benchmark comes before the timed loop, so its cost is not
    // measured.
    static Fixture fixture;
    return fixture;
}

// Loads a file of the torus into a fresh mesh per iteration: the time
// includes welding and FinishBuild (file bytes come from the page cache).
using LoadFn = int (*)(CMesh& mesh, const std::u16string& strPath);
void BM_Load(benchmark::State& state, const char* szFile, LoadFn load)
{
    const std::u16string strPath = Torus().Path(szFile);
    for (auto _ : state)
    {
        CMesh mesh;
        benchmark::DoNotOptimize(load(mesh, strPath));
        // A failed or partial load would look fast, so a wrong facet count marks the run as
        // failed.
        if (mesh.m_Facets.size() != static_cast<size_t>(kFacets))
            state.SkipWithError("the mesh did not load whole");
    }
    state.SetItemsProcessed(state.iterations() * kFacets);
    state.SetBytesProcessed(state.iterations() * Torus().FileSize(szFile));
}
// These wrappers give the member functions the plain signature of LoadFn.
int LoadStl(CMesh& mesh, const std::u16string& strPath)
{
    return mesh.LoadStl(strPath);
}
int LoadCsm(CMesh& mesh, const std::u16string& strPath)
{
    return mesh.LoadCsm(strPath);
}
int LoadMsh(CMesh& mesh, const std::u16string& strPath)
{
    return mesh.LoadMsh(strPath);
}
BENCHMARK_CAPTURE(BM_Load, BinaryStl, "torus.stl", LoadStl)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, AsciiStl, "torus_text.stl", LoadStl)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, Csm, "torus.zmf", LoadCsm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, Msh, "torus.msh", LoadMsh)->Unit(benchmark::kMillisecond);

// Undoes a build, so that each timed BuildTopology starts from unlinked facets.
void ClearTopology(CMesh& mesh)
{
    for (CFacet& f : mesh.m_Facets)
        std::fill(std::begin(f.m_NeighborIdx), std::end(f.m_NeighborIdx), -1);
    mesh.m_bTopology = false;
}

// The finishing steps alone, on the loaded sphere.
void BM_SortFacetsByZ(benchmark::State& state)
{
    CMesh mesh = Torus().Mesh();
    for (auto _ : state)
        mesh.SortFacetsByZ();
}
BENCHMARK(BM_SortFacetsByZ)->Unit(benchmark::kMillisecond);

void BM_BuildTopology(benchmark::State& state)
{
    CMesh mesh = Torus().Mesh();
    for (auto _ : state)
    {
        state.PauseTiming();
        ClearTopology(mesh);
        state.ResumeTiming();
        mesh.BuildTopology();
    }
}
BENCHMARK(BM_BuildTopology)->Unit(benchmark::kMillisecond);

void BM_SaveCsm(benchmark::State& state)
{
    CMesh mesh = Torus().Mesh();
    // A name of its own, so that the torus.zmf read by BM_Load stays untouched.
    const std::u16string strPath = Torus().Path("saved.zmf");
    for (auto _ : state)
        benchmark::DoNotOptimize(mesh.SaveCsm(strPath, "", state.range(0) != 0));
}
BENCHMARK(BM_SaveCsm)->ArgName("float")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SaveMsh(benchmark::State& state)
{
    CMesh mesh = Torus().Mesh();
    const std::u16string strPath = Torus().Path("saved.msh");
    for (auto _ : state)
        benchmark::DoNotOptimize(mesh.SaveMsh(strPath, kMshVersion));
}
BENCHMARK(BM_SaveMsh)->Unit(benchmark::kMillisecond);

// A fan of n facets around one apex, in shuffled order: every facet's
// corner list at the apex holds all n facets.
void BM_BuildTopologyFan(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    // The fixed seed gives the same shuffle in every run; with 0 the facets stay in angular order.
    if (state.range(1))
        std::shuffle(order.begin(), order.end(), std::mt19937(99));
    CMesh fan;
    fan.Reserve(static_cast<uint32_t>(n));
    for (int i : order)
    {
        const double a0 = 2 * M_PI * i / n;
        // The modulo closes the fan on exactly the first rim point: with n = 4, facet 3 runs from
        // 270 degrees back to 0, where an angle of 2 pi would give a slightly different sine.
        const double a1 = 2 * M_PI * ((i + 1) % n) / n;
        const double p[9] = {0,
                             0,
                             10,
                             100 * std::cos(a0),
                             100 * std::sin(a0),
                             0,
                             100 * std::cos(a1),
                             100 * std::sin(a1),
                             0};
        fan.AddFacet(p);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        ClearTopology(fan);
        state.ResumeTiming();
        fan.BuildTopology();
    }
    state.SetComplexityN(n);
}
// Three shuffled sizes show how the time grows; the fourth run, 100,000 facets in order, shows
// what the shuffling costs.
BENCHMARK(BM_BuildTopologyFan)
    ->ArgNames({"facets", "shuffled"})
    ->ArgsProduct({{25000, 50000, 100000}, {1}})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);
}  // namespace
