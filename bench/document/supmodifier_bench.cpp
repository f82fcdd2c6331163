// The support editor on a part of 10,000 supports (put into the builder
// directly, each with a surface, top and body mesh of two facets, so that
// the renderer holds 30,000 support records). The panel repeats these on
// every click and filter change:
// CurSupList: the rows of the whole current list (index order).
// SortAndList/N: "sort N" (a new column each time, so ascending) and the
// rows in that order.
// FilterPreview: one criterion change, "filter status enabled" or
// "filter status any" in turn: the filter result and the hidden bits of the
// 30,000 records.
// FilterOk: "filter ok" on the opened filter (every support matches), which
// takes the result as the current list and shows it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "bench/document/docbench.h"
#include "document/CDataDoc.h"
#include "document/CSupModifier.h"
#include "engine/CSupportBuilder.h"
#include "render/CDataRender.h"
#include "tests/geometry/mesh_fixtures.h"

namespace
{
constexpr int kSupports = 10000;

CMesh Square(double x, double y, double dSide, double z)
{
    CMesh mesh;
    const double a[9] = {x, y, z, x + dSide, y, z, x + dSide, y + dSide, z};
    const double b[9] = {x, y, z, x + dSide, y + dSide, z, x, y + dSide, z};
    mesh.Reserve(2);
    mesh.AddFacet(a);
    mesh.AddFacet(b);
    mesh.CalcBoundBox();
    return mesh;
}

struct Scene
{
    Scene()
    {
        host.pRender = &render;
        std::streambuf* pOut = std::cout.rdbuf();
        doc = std::make_unique<CDataDoc>();
        std::cout.rdbuf(pOut);
        doc->m_pBinder = &host;
        ConnectDocumentToRender(*doc, render);

        const std::vector<Triangle> box = BoxTriangles(Point(0, 0, 5), Point(200, 200, 30));
        const std::string strStl = MakeBinaryStl(box, static_cast<uint32_t>(box.size()));
        const std::string strPath = home.Path("part.stl");
        FILE* file = std::fopen(strPath.c_str(), "wb");
        if (!file || std::fwrite(strStl.data(), 1, strStl.size(), file) != strStl.size())
            std::abort();
        std::fclose(file);
        nPart = doc->m_nEntityIDCounter + 1;
        if (doc->LoadModel(QString::fromStdString(strPath)) != 0)
            std::abort();
        Pump();

        CSupportBuilder& builder = doc->GetEntityProperty(nPart)->dpu.m_SupBuilder;
        builder.m_Mesh = doc->GetMesh(nPart);
        builder.m_Supports.reserve(kSupports);
        for (int n = 0; n < kSupports; ++n)
        {
            builder.m_Supports.emplace_back(builder.m_Mesh);
            CSupport& support = builder.m_Supports.back();
            const double x = 2.0 * (n % 100), y = 2.0 * (n / 100);
            const double dSide = 0.5 + 0.01 * (n % 97);
            const double z = 5.0 + 0.001 * (n % 1009);
            support.m_Type = 1 + n % 3;
            support.m_bEnabled = n % 4 != 0;
            support.m_TopSurf = Square(x, y, dSide, z);
            support.m_TopMesh = Square(x, y, dSide, z - 0.5);
            support.m_BodyMesh = Square(x, y, dSide, 0);
            int32_t nBase = -1;
            if (!SupportBaseID(nPart, n, nBase))
                std::abort();
            support.SetEntityIDs(nBase);
        }
        emit doc->signal_UpdateSupportsData(&builder);
        Pump();
        sup = CSupModifier::Instance();
        sup->SetDocument(doc.get());
        sup->SetPartEntityID(nPart);
        sup->processCmd("filter all");
    }
    ~Scene()
    {
        sup->SetDocument(nullptr);
        doc.reset();
        Pump();
    }
    void Pump() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

    BenchHome home{"supbench"};
    CDataRender render;
    BenchHost host;
    std::unique_ptr<CDataDoc> doc;
    CSupModifier* sup = nullptr;
    int nPart = -1;
};

// Made on first use and freed before the application object goes.
std::unique_ptr<Scene> g_pScene;

Scene& TheScene()
{
    if (!g_pScene)
        g_pScene = std::make_unique<Scene>();
    return *g_pScene;
}

void BM_CurSupList(benchmark::State& state)
{
    CSupModifier* sup = TheScene().sup;
    sup->m_SortCol = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sup->getCurSupList());
    state.counters["rows"] = static_cast<double>(sup->getCurSupNumber());
}
BENCHMARK(BM_CurSupList)->Unit(benchmark::kMillisecond);

void BM_SortAndList(benchmark::State& state)
{
    CSupModifier* sup = TheScene().sup;
    const QString strCmd = QString("sort %1").arg(state.range(0));
    for (auto _ : state)
    {
        // A new column each time: the sort starts ascending.
        sup->m_SortCol = -1;
        sup->processCmd(strCmd);
        benchmark::DoNotOptimize(sup->getCurSupList());
    }
}
BENCHMARK(BM_SortAndList)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

void BM_FilterPreview(benchmark::State& state)
{
    CSupModifier* sup = TheScene().sup;
    sup->getSupFilterRange();
    bool bEnabled = true;
    for (auto _ : state)
    {
        sup->processCmd(bEnabled ? "filter status enabled" : "filter status any");
        bEnabled = !bEnabled;
    }
    sup->processCmd("filter cancel");
    state.counters["records"] = 3.0 * kSupports;
}
BENCHMARK(BM_FilterPreview)->Unit(benchmark::kMillisecond);

void BM_FilterOk(benchmark::State& state)
{
    CSupModifier* sup = TheScene().sup;
    sup->getSupFilterRange();
    for (auto _ : state)
        sup->processCmd("filter ok");
    state.counters["rows"] = static_cast<double>(sup->getCurSupNumber());
}
BENCHMARK(BM_FilterOk)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_pScene.reset();
    benchmark::Shutdown();
    return 0;
}
