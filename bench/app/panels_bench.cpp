// The model list and parameter panels in the real window, from the user's
// action to the next frame that shows its result (run like app_bench.cpp,
// under a display, on Qt Quick's basic render loop).
//
// GeneralSettingsToFrame: the general settings button with the shipped
// default configuration, in Expert mode with "All" ticked, until the frame
// that shows the parameter panel's rows; counter rows.
// ModelTreeUpdateToFrame: the UI command "modeltree update" with 100 opened
// cubes until the next frame; counter rows (the listed entities).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/CModelTree.h"
#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "app/OrvelStart.h"
#include "bench/app/appstart.h"
#include "render/CGLPainter.h"

namespace
{
constexpr int kFrameTimeoutMs = 10000;
constexpr int kListedEntities = 100;

QQuickItem* FindItem(QQuickItem* pRoot, const QString& strName)
{
    if (!pRoot)
        return nullptr;
    if (pRoot->objectName() == strName)
        return pRoot;
    for (QQuickItem* pChild : pRoot->childItems())
        if (QQuickItem* pFound = FindItem(pChild, strName))
            return pFound;
    return nullptr;
}

// Runs the action and the event loop until a frame after it was shown; the
// seconds that took, negative when no frame came.
template <class F>
double ToNextFrame(QQuickWindow* pWindow, F action)
{
    bool bSwapped = false;
    const auto connection =
        QObject::connect(pWindow, &QQuickWindow::frameSwapped, [&bSwapped] { bSwapped = true; });
    QElapsedTimer timer;
    timer.start();
    action();
    pWindow->update();
    const bool bShown = Spin([&] { return bSwapped; }, kFrameTimeoutMs);
    const double dSeconds = timer.nsecsElapsed() * 1e-9;
    QObject::disconnect(connection);
    return bShown ? dSeconds : -1;
}

QQuickWindow* StartWindow(benchmark::State& state, std::unique_ptr<QQmlApplicationEngine>& engine)
{
    if (!HasDisplay())
    {
        state.SkipWithError("needs a display: run under xvfb-run");
        return nullptr;
    }
    if (StartOnce(engine) < 0 || engine->rootObjects().isEmpty())
    {
        state.SkipWithError("the document did not start");
        return nullptr;
    }
    auto* pWindow = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    if (!pWindow)
        state.SkipWithError("the root is no window");
    return pWindow;
}

void GeneralSettingsToFrame(benchmark::State& state)
{
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* pWindow = StartWindow(state, engine);
    if (!pWindow)
        return;
    QQuickItem* pButton = FindItem(pWindow->contentItem(), "generalSettingBtn");
    QQuickItem* pTree = FindItem(pWindow->contentItem(), "modelTreeView");
    QQuickItem* pPanel = FindItem(pWindow->contentItem(), "paramTreeView");
    QObject* pRows = pWindow->findChild<QObject*>("genParamList");
    if (!pButton || !pTree || !pPanel || !pRows)
    {
        state.SkipWithError("the window lacks the panels");
        return;
    }
    pPanel->setProperty("nViewMode", 2);
    pPanel->setProperty("nPrior", 6);
    pPanel->setProperty("bShowAll", true);
    for (auto _ : state)
    {
        const double dSeconds =
            ToNextFrame(pWindow, [&] { QMetaObject::invokeMethod(pButton, "clicked"); });
        if (dSeconds < 0 || !pPanel->isVisible())
        {
            state.SkipWithError("the panel did not show");
            break;
        }
        state.SetIterationTime(dSeconds);
        state.PauseTiming();
        state.counters["rows"] = pRows->property("count").toInt();
        pTree->setVisible(true);
        ToNextFrame(pWindow, [] {});
        state.ResumeTiming();
    }
    TearDownStart(engine);
}

// A 20 mm cube as a binary STL file.
std::string WriteCube()
{
    const std::string strPath = "/tmp/hv_panels_bench_cube.stl";
    const float s = 20;
    const float v[8][3] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0},
                           {0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}};
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream out(strPath, std::ios::binary);
    const std::vector<char> header(80, 0);
    out.write(header.data(), 80);
    const uint32_t nCount = 12;
    out.write(reinterpret_cast<const char*>(&nCount), 4);
    for (const auto& t : f)
    {
        const float normal[3] = {0, 0, 0};
        out.write(reinterpret_cast<const char*>(normal), 12);
        for (int k = 0; k < 3; ++k)
            out.write(reinterpret_cast<const char*>(v[t[k]]), 12);
        const uint16_t nAttr = 0;
        out.write(reinterpret_cast<const char*>(&nAttr), 2);
    }
    return strPath;
}

void ModelTreeUpdateToFrame(benchmark::State& state)
{
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* pWindow = StartWindow(state, engine);
    if (!pWindow)
        return;
    QObject* pRows = pWindow->findChild<QObject*>("modelList");
    CmdProcessor* pProcessor = CUIBinder::Instance()->GetCmdProcessor();
    const QString strCube = QString::fromStdString(WriteCube());
    for (int i = 0; i < kListedEntities; ++i)
    {
        pProcessor->ProcessCmd("open entity " + strCube);
        // Each open queues its own list refresh: they run here, not in the
        // measured updates.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    Spin([] { return false; }, 500);
    for (auto _ : state)
    {
        const double dSeconds = ToNextFrame(
            pWindow, [&]
            { QMetaObject::invokeMethod(pWindow, "uiCmd", Q_ARG(QString, "modeltree update")); });
        if (dSeconds < 0)
        {
            state.SkipWithError("no frame came");
            break;
        }
        state.SetIterationTime(dSeconds);
    }
    const int nRows = pRows ? pRows->property("count").toInt() : 0;
    state.counters["rows"] = nRows;
    // A frame with nothing changed, for the share of drawing the view.
    double dIdle = 0;
    constexpr int kIdleRuns = 5;
    for (int i = 0; i < kIdleRuns; ++i)
        dIdle += ToNextFrame(pWindow, [] {});
    state.counters["idle_frame_ms"] = dIdle * 1e3 / kIdleRuns;
    // The share of the model tree's own answer in each update.
    QElapsedTimer listTimer;
    listTimer.start();
    constexpr int kListRuns = 5;
    for (int i = 0; i < kListRuns; ++i)
        benchmark::DoNotOptimize(CModelTree::Instance()->getModelList());
    state.counters["getModelList_ms"] = listTimer.nsecsElapsed() * 1e-6 / kListRuns;
    if (nRows < kListedEntities)
        state.SkipWithError(("the model tree lists " + std::to_string(nRows) + " of " +
                             std::to_string(kListedEntities) + " entities")
                                .c_str());
    TearDownStart(engine);
    std::remove(strCube.toStdString().c_str());
}

BENCHMARK(GeneralSettingsToFrame)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ModelTreeUpdateToFrame)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace
