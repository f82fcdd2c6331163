// The view's transforms on a big model: BM_TransformUndo turns the
// 1,000,000-facet torus of the mesh benchmarks by 30 degrees about z and
// undoes it, with 1,000 support records under it; "Renderer" is the
// renderer's share alone, "WithDocument" adds the document's box update
// (the bake of the placement, and with the undo volume and area). The
// counter "Rebuilds" counts the document's mesh rebuild signals during the
// timed steps: none is expected; "BoxOff_mm" how far the renderer's box
// lies from the box of the baked mesh after a last turn (with the document
// 0; the renderer alone keeps its mapped corners). BM_DragStep is one move event of a gizmo drag
// through HandleMouseMove with 1,000 and 10,000 records carried along.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <list>

#include "bench/document/docbench.h"
#include "document/CDataDoc.h"
#include "geometry/mesh/cfacet.h"
#include "render/CDataRender.h"
#include "render/RenderHost.h"
#include "tests/geometry/mesh_fixtures.h"

namespace
{
constexpr int kSupportMask = 273;  // sup, sub, mesh
constexpr int kFirstSupportID = 5000000;

// The hub's part of the renderer's host: box updates reach the document.
class DocRenderHost : public IRenderHost
{
public:
    CDataDoc* pDoc = nullptr;
    void PushPrompt(QString, int) override {}
    void UICmd(QString) override {}
    void Cmd(QString) override {}
    void UpdateEntityBoxByDoc(std::vector<int> ids, bool bUpdateVolArea) override
    {
        if (pDoc)
            pDoc->UpdateEntityBoxInRender(std::move(ids), bUpdateVolArea);
    }
    int Show3D() override { return 1; }
    int Show2D() override { return 0; }
    void SetShow3D(int) override {}
    void SetShow2D(int) override {}
    int FlipMesh(int nEntityID) override { return pDoc ? pDoc->FlipMesh(nEntityID) : -1; }
};

// A small box mesh of twelve facets.
CMesh SmallBox(float x, float y, int nEntityID)
{
    CMesh mesh;
    const std::vector<Triangle> triangles = BoxTriangles(Point(x, y, -2), Point(x + 1, y + 1, 0));
    for (const Triangle& t : triangles)
    {
        CFacet facet;
        const Point* corners[] = {&t.a, &t.b, &t.c};
        for (int k = 0; k < 3; ++k)
        {
            facet.m_VertexIdx[k] = static_cast<uint32_t>(mesh.m_Vertexes.size());
            mesh.m_Vertexes.push_back(*corners[k]);
        }
        mesh.m_Facets.push_back(facet);
    }
    mesh.m_nEntityID = nEntityID;
    mesh.CalcBoundBox();
    return mesh;
}

// nCount records under the model, as the document's supports are.
void AddCarried(CDataRender& render, std::list<CMesh>& meshes, int nParent, int nCount)
{
    for (int i = 0; i < nCount; ++i)
    {
        const int nID = kFirstSupportID + i;
        meshes.push_back(SmallBox(float(i % 100), float(i / 100), nID));
        render.AddMeshGLData(&meshes.back());
        render.SetEntityTypeColor(nID, kSupportMask, {});
        render.SetEntitySDataFlags(nID, {S_Selected}, {0});
        render.SetParent(nParent, nID);
    }
}

void BM_TransformUndo(benchmark::State& state, bool bWithDocument)
{
    BenchHome home("transformbench");
    const std::vector<Triangle> triangles = NoisyTorus();
    const std::string strStl = MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()));
    const std::string strPath = home.Path("torus.stl");
    FILE* file = std::fopen(strPath.c_str(), "wb");
    if (!file || std::fwrite(strStl.data(), 1, strStl.size(), file) != strStl.size())
        std::abort();
    std::fclose(file);

    CDataRender render;
    BenchHost host;
    host.pRender = &render;
    std::streambuf* pOut = std::cout.rdbuf();
    CDataDoc doc;
    std::cout.rdbuf(pOut);
    doc.m_pBinder = &host;
    ConnectDocumentToRender(doc, render);
    DocRenderHost renderHost;
    renderHost.pDoc = bWithDocument ? &doc : nullptr;
    render.SetHost(&renderHost);
    const int nID = doc.m_nEntityIDCounter + 1;
    if (doc.LoadModel(QString::fromStdString(strPath)) != 0)
    {
        state.SkipWithError("the model did not load");
        return;
    }
    QCoreApplication::sendPostedEvents(&render, QEvent::MetaCall);
    std::list<CMesh> supports;
    AddCarried(render, supports, nID, 1000);
    // The first bake makes the document's vertex backup: outside the timing.
    render.RotateEntities(QVector3D(0, 0, 30), {nID}, bWithDocument);
    render.UndoTransform({nID});
    int nRebuilds = 0;
    QObject::connect(&doc, &CDataDoc::signal_UpdateMeshGLData, [&nRebuilds] { ++nRebuilds; });
    for (auto _ : state)
    {
        render.RotateEntities(QVector3D(0, 0, 30), {nID}, bWithDocument);
        render.UndoTransform({nID});
    }
    QCoreApplication::sendPostedEvents(&render, QEvent::MetaCall);
    state.counters["Rebuilds"] = nRebuilds;
    // The renderer's box against the bake's, after a last turn.
    render.RotateEntities(QVector3D(0, 0, 30), {nID}, bWithDocument);
    const _BoundBox3<_Point3<double>> baked = doc.GetEntityBox(nID, false);
    QVector3D min, max;
    render.GetEntityBox(nID, min, max);
    const double bakedMin[] = {baked.min.x, baked.min.y, baked.min.z};
    const double bakedMax[] = {baked.max.x, baked.max.y, baked.max.z};
    double dOff = 0;
    for (int i = 0; i < 3; ++i)
    {
        dOff = std::max(dOff, std::fabs(min[i] - bakedMin[i]));
        dOff = std::max(dOff, std::fabs(max[i] - bakedMax[i]));
    }
    state.counters["BoxOff_mm"] = dOff;
    render.SetHost(nullptr);
    doc.ClearAllEntity();
    QCoreApplication::sendPostedEvents(&render, QEvent::MetaCall);
}
BENCHMARK_CAPTURE(BM_TransformUndo, Renderer, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TransformUndo, WithDocument, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_DragStep(benchmark::State& state)
{
    CDataRender render;
    std::list<CMesh> meshes;
    meshes.push_back(SmallBox(0, 0, 1001));
    render.AddMeshGLData(&meshes.back());
    render.SelectModels(true, {1001});
    AddCarried(render, meshes, 1001, static_cast<int>(state.range(0)));
    render.m_RotMatrix.setToIdentity();
    render.m_RotMatrix.rotate(-60, 1, 0, 0);
    render.m_fPixelSize = 0.1f;
    render.m_nCurAxis = 0;
    const int nLeft = Qt::LeftButton;
    render.mousePressed(100, 100, nLeft, nLeft, 0);
    render.m_bAxisPicked = true;
    int x = 100;
    for (auto _ : state)
    {
        x += (x & 1) ? 1 : -3;
        render.mouseMove(x, 100, 0, nLeft, 0);
    }
    render.mouseRelease(x, 100, nLeft, 0, 0);
    state.counters["Steps"] = static_cast<double>(render.FindShaderData(1001)->undoList.size());
}
BENCHMARK(BM_DragStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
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
