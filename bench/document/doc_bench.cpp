// Loading a model into the document: the generated 1,000,000-facet torus
// as binary STL and as ZMF, timed to LoadModel's return and to the end of
// the renderer's queued slot that builds its vertex data. The counter
// "RSS_MB" is the growth of the resident memory over the first load (to the
// return, or with the renderer's vertex data to the slot's end), beside
// "Mesh_MB", the bytes of the loaded mesh's facets and vertices: a second
// copy of the mesh would show as a growth of twice that. Run one benchmark
// per process to compare the counters: a run inherits the heap of the runs
// before it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Tools/paramcontrol.h"
#include "document/CDataDoc.h"
#include "document/DocumentHost.h"
#include "foundation/TLanguage.h"
#include "foundation/widepath.h"
#include "render/CDataRender.h"
#include "tests/geometry/mesh_fixtures.h"

namespace
{
class BenchHost : public IDocumentHost
{
public:
    CDataRender* CurRender() override { return pRender; }
    void PushPrompt(QString, int) override {}
    void Cmd(QString) override {}
    void UICmd(QString) override {}
    CDataRender* pRender = nullptr;
};

// The resident memory of the process now.
double ResidentMB()
{
    long nPages = 0, nResident = 0;
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file)
    {
        if (std::fscanf(file, "%ld %ld", &nPages, &nResident) != 2)
            nResident = 0;
        std::fclose(file);
    }
    return static_cast<double>(nResident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

double MeshMB(const CMesh& mesh)
{
    return static_cast<double>(mesh.m_Facets.size() * sizeof(CFacet) +
                               mesh.m_Vertexes.size() * sizeof(mesh.m_Vertexes[0])) /
           (1024.0 * 1024.0);
}

class Fixture
{
public:
    Fixture()
    {
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / "hv-docbench-XXXXXX").string();
        if (!mkdtemp(strTemplate.data()))
            std::abort();
        m_strDir = strTemplate;
        // The facade keeps its folders under the home folder.
        setenv("HOME", m_strDir.c_str(), 1);
        m_pLang = std::make_unique<TLanguage>(QString::fromStdString(m_strDir + "/app"),
                                              QString::fromStdString(m_strDir + "/lang"));
        ParamControl::GetInstance();
        const std::vector<Triangle> triangles = NoisyTorus();
        const std::string strStl =
            MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()));
        FILE* file = std::fopen(Path("torus.stl").c_str(), "wb");
        if (!file || std::fwrite(strStl.data(), 1, strStl.size(), file) != strStl.size())
            std::abort();
        std::fclose(file);
        CMesh mesh;
        if (mesh.LoadStl(Utf8ToWidePath(Path("torus.stl"))) != 0 ||
            mesh.SaveCsm(Utf8ToWidePath(Path("torus.zmf")), "", true) < 0)
            std::abort();
    }
    ~Fixture() { std::filesystem::remove_all(m_strDir); }
    std::string Path(const char* szName) const { return m_strDir + "/" + szName; }

private:
    std::string m_strDir;
    std::unique_ptr<TLanguage> m_pLang;
};

Fixture& Torus()
{
    static Fixture fixture;
    return fixture;
}

// The mesh reader alone on the same files, with the document's weld
// factor: what LoadModel adds is the difference.
void BM_Reader(benchmark::State& state, const char* szFile, bool bStl)
{
    const std::u16string strPath = Utf8ToWidePath(Torus().Path(szFile));
    double dGrowth = -1;
    for (auto _ : state)
    {
        const double dBefore = dGrowth < 0 ? ResidentMB() : 0;
        CMesh mesh;
        mesh.m_dLoadFactor = 2.0;
        benchmark::DoNotOptimize(bStl ? mesh.LoadStl(strPath) : mesh.LoadCsm(strPath));
        if (dGrowth < 0)
            dGrowth = ResidentMB() - dBefore;
    }
    // What the reader's mesh alone holds resident, to compare with LoadModel's.
    state.counters["RSS_MB"] = dGrowth;
    state.SetItemsProcessed(state.iterations() * kNoisyTorusFacets);
}
BENCHMARK_CAPTURE(BM_Reader, Stl, "torus.stl", true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Reader, Zmf, "torus.zmf", false)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadModel(benchmark::State& state, const char* szFile, bool bToSlotEnd)
{
    const QString strPath = QString::fromStdString(Torus().Path(szFile));
    CDataRender render;
    BenchHost host;
    host.pRender = &render;
    // The document detaches standard output, where the results go.
    std::streambuf* pOut = std::cout.rdbuf();
    CDataDoc doc;
    std::cout.rdbuf(pOut);
    doc.m_pBinder = &host;
    ConnectDocumentToRender(doc, render);
    const double dBefore = ResidentMB();
    double dMeshMB = 0;
    double dGrowth = -1;
    for (auto _ : state)
    {
        if (doc.LoadModel(strPath) != 0)
            state.SkipWithError("the model did not load");
        if (bToSlotEnd)
            QCoreApplication::sendPostedEvents(&render, QEvent::MetaCall);
        state.PauseTiming();
        if (dGrowth < 0)
        {
            dGrowth = ResidentMB() - dBefore;
            dMeshMB = MeshMB(doc.m_Meshes.back().mesh);
        }
        doc.ClearAllEntity();
        QCoreApplication::sendPostedEvents(&render, QEvent::MetaCall);
        state.ResumeTiming();
    }
    state.counters["Mesh_MB"] = dMeshMB;
    state.counters["RSS_MB"] = dGrowth;
    state.SetItemsProcessed(state.iterations() * kNoisyTorusFacets);
}
BENCHMARK_CAPTURE(BM_LoadModel, Stl_ToReturn, "torus.stl", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LoadModel, Stl_ToSlotEnd, "torus.stl", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LoadModel, Zmf_ToReturn, "torus.zmf", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LoadModel, Zmf_ToSlotEnd, "torus.zmf", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
