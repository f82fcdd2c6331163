// The road from a placed model to a task file through the document, on the
// engine benchmarks' torus knot (1,000,000 facets, 100 mm tall) at 0.2 mm,
// supports and raft off, beside the engine alone on the same model in the
// same process.
//
// Engine: SetModel, BuildModelPath one step at a time (the longest step is
// what a cancel may have to wait for), the ordering into scan paths and the
// task file (SaveScanPath). Document: BeginBuild on this thread, RunBuildJob
// on a worker while this thread reads the progress every 10 ms, then
// FinishBuild; "doc_share" is begin + finish + the worker's own document
// work (placements, contour optimising, layer copies) over the engine's
// whole road. "copied_layer_entries" counts the layer data entries of the
// engine the job copied (0: no engine is copied with its layer data).
// Cancel: the same build, cancelled once its progress passed 0.3; the
// seconds from the cancel to the worker's end, beside the engine's longest
// step.
//
// Peak memory is the process's high-water mark over the benchmark, reset
// before each; "peak_MB" is above the resident memory at its start, with
// the holders beside it: the model mesh, the engine's layer data and the
// task's layers.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "Tools/paramcontrol.h"
#include "bench/document/docbench.h"
#include "bench/engine/benchparams.h"
#include "bench/support/procmemory.h"
#include "document/BuildJob.h"
#include "document/CDataDoc.h"
#include "document/DocumentHost.h"
#include "foundation/TLanguage.h"
#include "foundation/widepath.h"
#include "render/CDataRender.h"
#include "tests/engine/torusknot.h"

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double LayersMB(const CLayers& layers)
{
    size_t nPoints = 0;
    for (const CLayer& layer : layers)
        for (const CContour& contour : layer.m_Contours)
            nPoints += contour.size();
    return static_cast<double>(nPoints * sizeof(ClipperLib::IntPoint)) / (1024.0 * 1024.0);
}

double LayerDataMB(const DPU& dpu)
{
    double dMB = 0.0;
    for (const auto& entry : dpu.m_LayerData)
        dMB += LayersMB(entry.second);
    return dMB;
}

double MeshMB(const CMesh& mesh)
{
    return static_cast<double>(mesh.m_Facets.size() * sizeof(CFacet) +
                               (mesh.m_Vertexes.size() + mesh.m_UntransformedVertexes.size()) *
                                   sizeof(mesh.m_Vertexes[0])) /
           (1024.0 * 1024.0);
}

// The folder of the run: home of the settings facade and task folder.
class Fixture
{
public:
    Fixture()
    {
        ParamControl* pFacade = ParamControl::GetInstance();
        std::filesystem::create_directories(Path("tasks"));
        pFacade->m_Paths["Temp_Task"] = QString::fromStdString(Path("tasks"));
        pFacade->m_CfgManager.GetGeneralConfig() = RoadTree(0.2, 0.2);
    }
    std::string Path(const char* szName) const { return m_home.Path(szName); }

private:
    BenchHome m_home{"buildbench"};
};

Fixture& Folder()
{
    static Fixture fixture;
    return fixture;
}

void BM_EngineAlone(benchmark::State& state)
{
    Folder();
    CMesh& mesh = BenchmarkKnot().Mesh();
    const CParamTree tree = RoadTree(0.2, 0.2);
    const std::u16string strTask = Utf8ToWidePath(Folder().Path("engine.tsk"));
    for (auto _ : state)
    {
        ResetPeakMemory();
        const double dBase = StatusMB("VmRSS");
        const auto start = Clock::now();
        DPU dpu;
        dpu.Clear(38);
        dpu.SetModel(&mesh, tree, {});
        double dLongestStep = 0.0;
        for (int nStep = 0; nStep <= kBuildLastStep; ++nStep)
        {
            const auto stepStart = Clock::now();
            if (dpu.BuildModelPath(2, nStep, 0) < 0)
                state.SkipWithError("the build failed");
            dLongestStep = std::max(dLongestStep, Seconds(stepStart));
        }
        dpu.m_PathLayers = &dpu.m_LayerData[LMN_ScanPath];
        if (dpu.SaveScanPath(strTask, "knot", "bench", 0) != kSaveOk)
            state.SkipWithError("the save failed");
        state.counters["road_s"] = Seconds(start);
        state.counters["longest_step_s"] = dLongestStep;
        state.counters["peak_MB"] = StatusMB("VmHWM") - dBase;
        state.counters["mesh_MB"] = MeshMB(mesh);
        state.counters["layer_data_MB"] = LayerDataMB(dpu);
        state.counters["task_layers_MB"] = LayersMB(dpu.m_ModelPathLayers);
    }
}
BENCHMARK(BM_EngineAlone)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The document with the knot loaded as a user's model and its render record.
struct DocRoad
{
    DocRoad()
    {
        host.pRender = &render;
        std::streambuf* pOut = std::cout.rdbuf();
        doc = std::make_unique<CDataDoc>();
        std::cout.rdbuf(pOut);
        doc->m_pBinder = &host;
        ConnectDocumentToRender(*doc, render);
        if (doc->LoadModel(QString::fromStdString(BenchmarkKnot().StlPath())) != 0)
            std::abort();
        nModel = doc->m_nEntityIDCounter;
        QCoreApplication::sendPostedEvents(&render, QEvent::MetaCall);
    }
    ~DocRoad()
    {
        doc.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }

    // Runs the job on a worker, reading the progress every 10 ms here;
    // with dCancelAt above 0 the build is cancelled once the progress passed
    // it, and the seconds from the cancel to the worker's end are returned.
    double RunOnWorker(const std::shared_ptr<BuildJob>& job, double dCancelAt)
    {
        std::atomic<bool> bEnded{false};
        Clock::time_point ended;
        std::thread worker(
            [job, &bEnded, &ended]()
            {
                RunBuildJob(job);
                ended = Clock::now();
                bEnded.store(true);
            });
        Clock::time_point cancelled;
        bool bCancelled = false;
        while (!bEnded.load())
        {
            const double dProgress = doc->m_dProgress.load();
            if (dCancelAt > 0.0 && !bCancelled && dProgress > dCancelAt)
            {
                cancelled = Clock::now();
                doc->m_nCancel.store(1);
                bCancelled = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        worker.join();
        return bCancelled ? std::chrono::duration<double>(ended - cancelled).count() : 0.0;
    }

    CDataRender render;
    BenchHost host;
    std::unique_ptr<CDataDoc> doc;
    int nModel = 0;
};

void BM_DocumentRoad(benchmark::State& state)
{
    Folder();
    DocRoad road;
    for (auto _ : state)
    {
        ResetPeakMemory();
        const double dBase = StatusMB("VmRSS");
        const auto start = Clock::now();
        std::shared_ptr<BuildJob> job = road.doc->BeginBuild(2, {road.nModel}, true);
        const double dBegin = Seconds(start);
        if (!job)
            state.SkipWithError("the build was refused");
        const double dCopiedEntries =
            static_cast<double>(road.doc->GetEntityProperty(road.nModel)->dpu.m_LayerData.size());
        const auto runStart = Clock::now();
        road.RunOnWorker(job, 0.0);
        const double dRun = Seconds(runStart);
        const double dPeakRun = StatusMB("VmHWM") - dBase;
        const BuildModel& model = job->models.front();
        const double dWorkerDoc = model.dDocSeconds;
        const auto finishStart = Clock::now();
        if (road.doc->FinishBuild(job) != 0)
            state.SkipWithError("the build failed");
        const double dFinish = Seconds(finishStart);
        state.counters["begin_s"] = dBegin;
        state.counters["run_s"] = dRun;
        state.counters["finish_s"] = dFinish;
        state.counters["worker_doc_s"] = dWorkerDoc;
        state.counters["road_s"] = Seconds(start);
        state.counters["doc_share"] = (dBegin + dFinish + dWorkerDoc) / (dRun - dWorkerDoc);
        state.counters["copied_layer_entries"] = dCopiedEntries;
        state.counters["peak_MB"] = StatusMB("VmHWM") - dBase;
        state.counters["peak_run_MB"] = dPeakRun;
        state.counters["mesh_MB"] = MeshMB(road.doc->m_Meshes.front().mesh);
        const LayerModelEntity& task = road.doc->m_LayerModels.back();
        state.counters["layer_data_MB"] = LayerDataMB(task.property.dpu);
        state.counters["task_layers_MB"] = LayersMB(task.layers);
        state.PauseTiming();
        // The renderer's slot for the new task runs inside the finish (the
        // document delivers pending calls before it deletes the slice
        // result); timed alone on the same task under another id.
        constexpr int kProbeID = 999999;
        const auto slotStart = Clock::now();
        road.render.AddTaskGLData(task.property.dpu.FindPrintTask(TS_SLICE).get(), kProbeID);
        const double dSlot = Seconds(slotStart);
        road.render.DelEntityData({kProbeID}, QString());
        state.counters["render_task_slot_s"] = dSlot;
        state.counters["doc_share_without_render"] =
            (dBegin + dFinish - dSlot + dWorkerDoc) / (dRun - dWorkerDoc);
        road.doc->DelEntity(task.layers.m_nEntityID);
        road.doc->m_PrintList.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DocumentRoad)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_DocumentCancel(benchmark::State& state)
{
    Folder();
    DocRoad road;
    for (auto _ : state)
    {
        std::shared_ptr<BuildJob> job = road.doc->BeginBuild(2, {road.nModel}, true);
        if (!job)
            state.SkipWithError("the build was refused");
        state.counters["cancel_latency_s"] = road.RunOnWorker(job, 0.3);
        state.counters["result"] = road.doc->FinishBuild(job);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
}
BENCHMARK(BM_DocumentCancel)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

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
