// The document's model operations on models of realistic size.
//
// AutoPlace: 50 models of 100,000 facets (spheres of several sizes),
// generation factor 0 (20 generations per model); "layout_ms" is AutoLayout
// alone on the same footprints with the same seed, "beyond_layout_ms" what
// AutoPlace adds to it (boxes, centring, moves and turns).
// Decompose: the 1,000,000-facet torus as one shell, and 1,000 spheres of
// 1,000 facets as one model; "MB_per_entity" is the growth of the resident
// memory over the first decomposition per new entity (the source, freed at
// its end, counts against it), "mesh_KB_per_entity" the facets and
// vertices each new entity holds.
// Projects: 10 models of the 1,000,000-facet torus. Save: SaveProject to
// the wait dialog's close; Load: LoadProject to the last entity. "MB_per_s"
// is the project's bytes over that time; "gui_hold_s" the longest stretch
// the calling thread was held by the document (the call with its snapshot,
// or the finish with the commit of the read project); the renderer's slots
// that build the new models' vertex data afterwards are not counted, and
// not timed.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "bench/document/docbench.h"
#include "document/CDataDoc.h"
#include "document/DocumentHost.h"
#include "engine/Genetic.h"
#include "engine/sliceparams.h"
#include "foundation/widepath.h"
#include "render/CDataRender.h"
#include "tests/geometry/mesh_fixtures.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A UV sphere of 2 x nRings x nSegments facets (the poles' rings included).
std::vector<Triangle> Sphere(const Point& centre, double dRadius, int nRings, int nSegments)
{
    std::vector<Triangle> triangles;
    auto at = [&](int i, int j)
    {
        const double dTheta = M_PI * i / nRings, dPhi = 2 * M_PI * j / nSegments;
        return Point(centre.x + dRadius * std::sin(dTheta) * std::cos(dPhi),
                     centre.y + dRadius * std::sin(dTheta) * std::sin(dPhi),
                     centre.z + dRadius * std::cos(dTheta));
    };
    for (int i = 0; i < nRings; ++i)
        for (int j = 0; j < nSegments; ++j)
        {
            const Point a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            triangles.push_back({a, b, c});
            triangles.push_back({a, c, d});
        }
    return triangles;
}

class Fixture
{
public:
    Fixture()
    {
        Write("torus.stl", NoisyTorus());
        // 100,000 facets each, of three sizes.
        for (int k = 0; k < 3; ++k)
            Write("sphere" + std::to_string(k) + ".stl",
                  Sphere(Point(0, 0, 10), 4.0 + 3.0 * k, 250, 200));
        std::vector<Triangle> many;
        for (int i = 0; i < 1000; ++i)
        {
            const std::vector<Triangle> one =
                Sphere(Point(3.0 * (i % 40), 3.0 * (i / 40), 2), 1.0, 20, 25);
            many.insert(many.end(), one.begin(), one.end());
        }
        Write("shells.stl", many);
    }
    QString Path(const std::string& strName) const
    {
        return QString::fromStdString(m_home.Path(strName));
    }

private:
    void Write(const std::string& strName, const std::vector<Triangle>& triangles)
    {
        const std::string strStl =
            MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()));
        FILE* file = std::fopen(m_home.Path(strName).c_str(), "wb");
        if (!file || std::fwrite(strStl.data(), 1, strStl.size(), file) != strStl.size())
            std::abort();
        std::fclose(file);
    }
    BenchHome m_home{"opsbench"};
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

// A document with a renderer, connected as the hub connects them.
struct Scene
{
    Scene()
    {
        host.pRender = &render;
        // The document detaches standard output, where the results go.
        std::streambuf* pOut = std::cout.rdbuf();
        doc = std::make_unique<CDataDoc>();
        std::cout.rdbuf(pOut);
        doc->m_pBinder = &host;
        ConnectDocumentToRender(*doc, render);
    }
    ~Scene()
    {
        doc.reset();
        Pump();
    }
    void Pump() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }
    std::vector<int> Load(const QString& strFile, int n)
    {
        std::vector<int> ids;
        for (int i = 0; i < n; ++i)
        {
            const int nID = doc->m_nEntityIDCounter + 1;
            if (doc->LoadModel(strFile) != 0)
                std::abort();
            ids.push_back(nID);
        }
        Pump();
        return ids;
    }
    // Delivers the document's queued calls until the project job ends: the
    // longest delivery (the job's finish). The renderer's slots run apart,
    // afterwards, as they do for any loaded model.
    double WaitForProject()
    {
        double dLongest = 0;
        while (doc->IsProjectBusy())
        {
            const Clock::time_point start = Clock::now();
            QCoreApplication::sendPostedEvents(doc.get(), QEvent::MetaCall);
            dLongest = std::max(dLongest, Seconds(start));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return dLongest;
    }
    CDataRender render;
    BenchHost host;
    std::unique_ptr<CDataDoc> doc;
};

void BM_AutoPlace(benchmark::State& state)
{
    Scene scene;
    std::vector<int> ids;
    for (int i = 0; i < 50; ++i)
    {
        const std::vector<int> one =
            scene.Load(Files().Path("sphere" + std::to_string(i % 3) + ".stl"), 1);
        ids.push_back(one[0]);
    }
    // The footprints AutoPlace hands the layout, for the layout alone.
    LayoutParts parts;
    for (int nID : ids)
    {
        LayoutBox box = scene.doc->GetEntityBox(nID, false);
        box.min.x -= 2, box.min.y -= 2, box.max.x += 2, box.max.y += 2;
        LayoutBox turned = box;
        std::swap(turned.min.x, turned.min.y);
        std::swap(turned.max.x, turned.max.y);
        parts.push_back({box, turned});
    }
    const LayoutBox platform = GetPlatformBox(CDataDoc::GeneralConfig());
    double dPlace = 0, dLayout = 0;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        scene.doc->AutoPlace(ids, 0);
        dPlace += Seconds(start);
        start = Clock::now();
        std::vector<_Point3<double>> positions;
        std::vector<int> candidates;
        AutoLayout(platform, parts, positions, candidates, 20, 8);
        dLayout += Seconds(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["autoplace_ms"] = 1000 * dPlace / n;
    state.counters["layout_ms"] = 1000 * dLayout / n;
    state.counters["beyond_layout_ms"] = 1000 * (dPlace - dLayout) / n;
}
BENCHMARK(BM_AutoPlace)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Decompose(benchmark::State& state, const char* szFile)
{
    const QString strFile = Files().Path(szFile);
    double dMBPerEntity = -1, dMeshKB = 0;
    size_t nShells = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Scene scene;
        const int nID = scene.Load(strFile, 1)[0];
        const double dBefore = ResidentMB();
        state.ResumeTiming();
        scene.doc->DecomposeModel(nID);
        scene.Pump();
        state.PauseTiming();
        nShells = scene.doc->m_Meshes.size();
        if (dMBPerEntity < 0)
        {
            dMBPerEntity = (ResidentMB() - dBefore) / static_cast<double>(nShells);
            size_t nBytes = 0;
            for (const ModelEntity& model : scene.doc->m_Meshes)
                nBytes += model.mesh.m_Facets.size() * sizeof(CFacet) +
                          model.mesh.m_Vertexes.size() * sizeof(model.mesh.m_Vertexes[0]);
            dMeshKB = static_cast<double>(nBytes) / 1024.0 / static_cast<double>(nShells);
        }
        state.ResumeTiming();
    }
    state.counters["shells"] = static_cast<double>(nShells);
    state.counters["MB_per_entity"] = dMBPerEntity;
    state.counters["mesh_KB_per_entity"] = dMeshKB;
}
BENCHMARK_CAPTURE(BM_Decompose, OneShell_1M, "torus.stl")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Decompose, Shells_1000, "shells.stl")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

double FolderMB(const QString& strFolder)
{
    qint64 nBytes = 0;
    QDirIterator it(strFolder, QDir::Files);
    while (it.hasNext())
    {
        it.next();
        nBytes += it.fileInfo().size();
    }
    return static_cast<double>(nBytes) / (1024.0 * 1024.0);
}

void BM_Project(benchmark::State& state, bool bLoad)
{
    Scene scene;
    const std::vector<int> ids = scene.Load(Files().Path("torus.stl"), 10);
    const QString strBase = Files().Path("projects");
    double dSeconds = 0, dHold = 0, dMB = 0;
    int nRun = 0;
    for (auto _ : state)
    {
        const QString strFolder = strBase + "/p" + QString::number(nRun++);
        if (bLoad)
        {
            state.PauseTiming();
            scene.doc->SaveProject(ids, strFolder, "ZenoProject");
            scene.WaitForProject();
            scene.Pump();
            dMB = FolderMB(strFolder);
            state.ResumeTiming();
            const size_t nBefore = scene.doc->m_Meshes.size();
            const Clock::time_point start = Clock::now();
            scene.doc->LoadProject(strFolder + "/ZenoProject.prj");
            const double dCall = Seconds(start);
            dHold = std::max({dHold, dCall, scene.WaitForProject()});
            dSeconds += Seconds(start);
            scene.Pump();
            if (scene.doc->m_Meshes.size() != nBefore + ids.size())
                state.SkipWithError("the project did not load");
            state.PauseTiming();
            // Back to the ten sources for the next save.
            while (scene.doc->m_Meshes.size() > ids.size())
                scene.doc->DelEntity(scene.doc->m_Meshes.back().mesh.m_nEntityID);
            scene.Pump();
            state.ResumeTiming();
        }
        else
        {
            const Clock::time_point start = Clock::now();
            scene.doc->SaveProject(ids, strFolder, "ZenoProject");
            const double dCall = Seconds(start);
            dHold = std::max({dHold, dCall, scene.WaitForProject()});
            dSeconds += Seconds(start);
            state.PauseTiming();
            dMB = FolderMB(strFolder);
            if (dMB <= 0)
                state.SkipWithError("the project was not written");
            state.ResumeTiming();
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["project_MB"] = dMB;
    state.counters["MB_per_s"] = dMB * n / dSeconds;
    state.counters["gui_hold_s"] = dHold;
}
BENCHMARK_CAPTURE(BM_Project, Save_10x1M, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Project, Load_10x1M, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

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
