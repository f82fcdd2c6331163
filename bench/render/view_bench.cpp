// The 3D view on Mesa's software renderer in a 1280 x 800 window on Qt
// Quick's basic render loop, with the scene of the renderer's tests (the
// platform, the gizmo, the planes) and the 1,000,000-facet torus:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24"
//       build/bench/bench/bench_render --benchmark_filter=View
//
// Without a display the benchmarks report an error and skip.
//
// Counters: held_MB is the vertex data the renderer holds on the CPU side
// right after AddMeshGLData, left_MB what it holds after the frame that
// uploaded it (the CPU copy is freed then), heap_MB the heap the upload left
// in the process (Mesa's software renderer keeps its buffers there).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "bench/render/bench_torus.h"
#include "render/CDataRender.h"
#include "render/CGLPainter.h"
#include "tests/render/render_scene.h"

namespace
{
constexpr double kMB = 1e6;
// A frame that takes longer than this counts as lost.
constexpr int kFrameTimeoutMs = 60000;

const char* const kWindowQml = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import GLRenderQML 1.0
Window {
    width: 1280
    height: 800
    visible: true
    GLPainter {
        objectName: "GL Painter"
        anchors.fill: parent
    }
}
)";

double HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// The window, its renderer and the scene, made on first use.
class View
{
public:
    static View* Get()
    {
        static View* s_pView = nullptr;
        static bool s_bTried = false;
        if (!s_bTried)
        {
            s_bTried = true;
            if (std::getenv("DISPLAY"))
                s_pView = new View;
            if (s_pView && !s_pView->render)
            {
                delete s_pView;
                s_pView = nullptr;
            }
        }
        return s_pView;
    }

    // Requests a frame and waits until the window has shown it.
    bool Frame()
    {
        const int nBefore = m_nFrames;
        window->update();
        QElapsedTimer timer;
        timer.start();
        while (m_nFrames == nBefore && timer.elapsed() < kFrameTimeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return m_nFrames != nBefore;
    }

    CDataRender* render = nullptr;
    std::unique_ptr<QQuickWindow> window;
    TestScene scene;

private:
    View()
    {
        setenv("QSG_RENDER_LOOP", "basic", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 0);
        static int s_argc = 1;
        static char s_name[] = "bench_render";
        static char* s_argv[] = {s_name, nullptr};
        m_pApp = std::make_unique<QGuiApplication>(s_argc, s_argv);
        RegisterGLPainterQmlType();
        CGLPainter::SetViewHost(&m_viewHost);
        m_pEngine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_pEngine.get());
        component.setData(kWindowQml, QUrl());
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window)
            return;
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, [this] { ++m_nFrames; });
        window->show();
        Frame();
        render = m_viewHost.render.get();
        if (!render)
            return;
        scene.SendHelpers(*render);
        Frame();
    }

    std::unique_ptr<QGuiApplication> m_pApp;
    TestViewHost m_viewHost;
    std::unique_ptr<QQmlEngine> m_pEngine;
    int m_nFrames = 0;
};

// Where a scene point lies in the window, in logical pixels.
QPointF WindowPoint(const CDataRender& render, QVector3D p)
{
    QMatrix4x4 world;
    world.translate(render.m_vPan);
    world = world * render.m_RotMatrix;
    const QVector3D ndc = (render.m_ProjMatrix * render.m_ViewMatrix * world).map(p);
    const QSize size = render.m_ViewportSize;
    return QPointF(std::floor((ndc.x() + 1) / 2 * size.width()),
                   std::floor((1 - ndc.y()) / 2 * size.height()));
}

CMesh& Torus()
{
    CMesh& mesh = BenchTorus(false);
    if (mesh.m_Box.IsEmpty())
        mesh.CalcBoundBox();
    return mesh;
}

// From the slot that receives the mesh to the end of the frame that shows
// it: the vertex data built, uploaded and drawn.
void BM_ViewFirstFrameOfAMillionFacets(benchmark::State& state)
{
    View* pView = View::Get();
    if (!pView)
    {
        state.SkipWithError("needs a display (xvfb-run)");
        return;
    }
    CDataRender& render = *pView->render;
    CMesh& torus = Torus();
    double dHeld = 0;
    double dLeft = 0;
    double dHeap = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        render.DelEntityData({torus.m_nEntityID}, QString());
        pView->Frame();  // releases the GPU objects of the last round
        const double dHeapBefore = HeapBytes();
        state.ResumeTiming();
        render.AddMeshGLData(&torus);
        state.PauseTiming();
        dHeld = double(render.PendingVertexBytes());
        state.ResumeTiming();
        if (!pView->Frame())
            state.SkipWithError("no frame");
        state.PauseTiming();
        dLeft = double(render.PendingVertexBytes());
        dHeap = HeapBytes() - dHeapBefore;
        state.ResumeTiming();
    }
    render.ResetView();
    state.counters["held_MB"] = dHeld / kMB;
    state.counters["left_MB"] = dLeft / kMB;
    state.counters["heap_MB"] = dHeap / kMB;
    state.SetItemsProcessed(state.iterations() * int64_t(torus.m_Facets.size()));
}
BENCHMARK(BM_ViewFirstFrameOfAMillionFacets)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

// The view with the torus uploaded and in sight; null (the benchmark
// skipped) without a display.
View* ViewWithTorus(benchmark::State& state)
{
    View* pView = View::Get();
    if (!pView)
    {
        state.SkipWithError("needs a display (xvfb-run)");
        return nullptr;
    }
    CDataRender& render = *pView->render;
    if (!render.FindShaderData(Torus().m_nEntityID))
    {
        render.AddMeshGLData(&Torus());
        render.ResetView();
    }
    pView->Frame();
    return pView;
}

// One frame of the scene with the torus on the GPU.
void BM_ViewFrame(benchmark::State& state)
{
    View* pView = ViewWithTorus(state);
    if (!pView)
        return;
    for (auto _ : state)
    {
        if (!pView->Frame())
            state.SkipWithError("no frame");
    }
}
BENCHMARK(BM_ViewFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// A click on the torus: the pick pass, its one-pixel read and the frame
// after it.
void BM_ViewClick(benchmark::State& state)
{
    View* pView = ViewWithTorus(state);
    if (!pView)
        return;
    CDataRender& render = *pView->render;
    // The top of the torus's tube on its +x side.
    const QPointF at = WindowPoint(render, QVector3D(160, 100, 65));
    const double x = at.x();
    const double y = at.y();
    int nSelected = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        render.SelectModels(true, {});
        state.ResumeTiming();
        render.mousePressed(x, y, Qt::LeftButton, Qt::LeftButton, 0);
        render.mouseRelease(x, y, Qt::LeftButton, Qt::NoButton, 0);
        if (!pView->Frame())
            state.SkipWithError("no frame");
        state.PauseTiming();
        nSelected += render.IsEntitySelected(Torus().m_nEntityID) ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["hit"] = double(nSelected) / double(state.iterations());
}
BENCHMARK(BM_ViewClick)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
}  // namespace
