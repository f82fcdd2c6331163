#include "document/BuildJob.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "document/CDataDoc.h"
#include "document/DocCheck.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"
#include "foundation/stopflag.h"

namespace
{
// Jobs whose worker has ended, waiting for their finish on the
// application's thread.
std::mutex& FinishedJobsMutex()
{
    static std::mutex s_Mutex;
    return s_Mutex;
}

std::vector<std::shared_ptr<BuildJob>>& FinishedJobs()
{
    static std::vector<std::shared_ptr<BuildJob>> s_Jobs;
    return s_Jobs;
}

void DeliverFinishedBuilds()
{
    std::vector<std::shared_ptr<BuildJob>> jobs;
    {
        std::lock_guard<std::mutex> lock(FinishedJobsMutex());
        jobs.swap(FinishedJobs());
    }
    for (const std::shared_ptr<BuildJob>& job : jobs)
        if (CDataDoc* pDoc = job->pDoc.data())
            pDoc->FinishBuild(job);
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The placement of a part of the model by its entity id; the identity for a
// part the view had no record of.
QMatrix4x4 PartTransform(const BuildModel& model, int nEntityID)
{
    for (const auto& [nID, matrix] : model.partTransforms)
        if (nID == nEntityID)
            return matrix;
    return QMatrix4x4();
}

// Baked contour points stay this far (in 0.001 mm units) from the origin.
constexpr double kMaxBakedUnits = 1e9;

ClipperLib::cInt BakeUnits(double dValue)
{
    return static_cast<ClipperLib::cInt>(std::clamp(dValue, -kMaxBakedUnits, kMaxBakedUnits));
}

void AtPoint(const BuildJob& job, BuildPoint point)
{
    if (job.control->onPoint)
        job.control->onPoint(point);
}

// A model that a stop caught after its engine had succeeded: what it made
// goes, with the task file its save created; a file that was there before
// the save is never touched.
void DropStoppedModel(BuildModel& model)
{
    if (model.bTaskFileNew)
    {
        std::error_code error;
        std::filesystem::remove(std::filesystem::path(model.strTaskPath.toStdU16String()), error);
    }
    model.bTaskFileNew = false;
    model.nResult = kBuildCancelled;
    model.layers = CLayers();
    model.taskLayers = CLayers();
    model.bHasTask = false;
}

template <typename F>
void ForEachPartMesh(DPU& dpu, F&& f)
{
    for (SubModel& sub : dpu.m_SubModels)
        f(sub.mesh);
    for (CSupport& support : dpu.m_SupBuilder.m_Supports)
        for (CMesh* pMesh : {&support.m_TopSurf, &support.m_TopMesh, &support.m_BodyMesh})
            f(*pMesh);
}

// The slice result saved as a task into the task folder: the file named
// after the result, made unique, its layers as placed (a new entity has no
// placement of its own) and the auxiliary layers of the job.
void SaveBuiltTask(const BuildJob& job, BuildModel& model)
{
    DPU& dpu = model.dpu;
    if (job.strTempTask.isEmpty())
    {
        // Without a task folder the name would land in the file system's
        // root.
        model.nSaveResult = kSaveWriteFailed;
        return;
    }
    model.strTaskPath =
        GetUniqueFileName(ReplaceSuffix(job.strTempTask + "/" + model.strLayerName, "tsk"), "_", 1);
    if (model.strTaskPath.isEmpty())
    {
        model.nSaveResult = kSaveWriteFailed;
        return;
    }
    auto docStart = std::chrono::steady_clock::now();
    CLayers pathLayers = model.layers;
    dpu.m_PathLayers = &pathLayers;
    if (job.bHasAuxi)
    {
        DOC_CHECK(dpu.m_AuxiLayers.empty(), "m_AuxiLayers.empty()");
        dpu.m_AuxiLayers = job.auxiLayers;
    }
    const bool bGCode = GetFileSuffix(model.strTaskPath).toUpper() == "GCODE";
    const std::filesystem::path taskFile(model.strTaskPath.toStdU16String());
    std::error_code error;
    const bool bExisted = std::filesystem::exists(std::filesystem::symlink_status(taskFile, error));
    model.dDocSeconds += SecondsSince(docStart);
    AtPoint(job, BuildPoint::SaveStart);
    model.nSaveResult =
        dpu.SaveScanPath(model.strTaskPath.toStdU16String(),
                         QFileInfo(model.strTaskPath).completeBaseName().toStdString(),
                         job.strUserName, bGCode ? 1 : 0);
    model.bTaskFileNew =
        !bExisted && std::filesystem::exists(std::filesystem::symlink_status(taskFile, error));
    AtPoint(job, BuildPoint::TaskWritten);
    dpu.m_PathLayers = nullptr;
    dpu.m_AuxiLayers = CLayers();
    docStart = std::chrono::steady_clock::now();
    model.bHasTask = dpu.GetTaskSource() == TS_SLICE;
    if (model.bHasTask)
    {
        // Nothing reads the ordered layers after the save: the task model
        // takes them rather than a copy.
        model.taskLayers = std::move(dpu.m_ModelPathLayers);
        dpu.m_ModelPathLayers = CLayers();
    }
    model.dDocSeconds += SecondsSince(docStart);
}
}  // namespace

void BakeMeshTransform(CMesh& mesh, const QMatrix4x4& matrix)
{
    const float* m = matrix.constData();
    // Always from the untransformed vertices, so baking twice bakes once.
    if (mesh.m_UntransformedVertexes.empty())
        mesh.m_UntransformedVertexes = mesh.m_Vertexes;
    else
        mesh.m_Vertexes = mesh.m_UntransformedVertexes;

    _BoundBox3<_Point3<double>> box = _BoundBox3<_Point3<double>>();
    for (_Point3<double>& p : mesh.m_Vertexes)
    {
        const double x = p.x, y = p.y, z = p.z;
        p.x = static_cast<float>(m[0] * x + m[4] * y + m[8] * z + m[12]);
        p.y = static_cast<float>(m[1] * x + m[5] * y + m[9] * z + m[13]);
        p.z = static_cast<float>(m[2] * x + m[6] * y + m[10] * z + m[14]);
        box.AddPoint(p);
    }
    mesh.m_Box = box;
}

void MoveLayersInPlane(CLayers& layers, const QMatrix4x4& matrix)
{
    const float* m = matrix.constData();
    const double dTx = 1000.0 * m[12];
    const double dTy = 1000.0 * m[13];
    for (CLayer& layer : layers)
        for (CContour& contour : layer.m_Contours)
            for (ClipperLib::IntPoint& pt : contour)
            {
                const double x = static_cast<double>(pt.X), y = static_cast<double>(pt.Y);
                pt.X = BakeUnits(m[0] * x + m[4] * y + dTx);
                pt.Y = BakeUnits(m[1] * x + m[5] * y + dTy);
            }
}

void RunBuildJob(BuildJob& job)
{
    std::atomic<int>& cancel = job.control->m_nCancel;
    std::atomic<double>& progress = job.control->m_dProgress;
    const double dCount = static_cast<double>(job.models.size());
    size_t nIndex = 0;
    for (BuildModel& model : job.models)
    {
        const auto start = std::chrono::steady_clock::now();
        const double dFrom = static_cast<double>(nIndex) / dCount;
        const double dTo = static_cast<double>(nIndex + 1) / dCount;
        progress.store(dFrom);

        DPU& dpu = model.dpu;
        dpu.m_pCancel = &cancel;
        dpu.m_pProgress = &progress;
        dpu.m_dProgressFrom = dFrom;
        dpu.m_dProgressTo = dTo;
        dpu.m_dProgress = 0.0;
        dpu.m_dTolerance = 0.01;
        dpu.Clear(2 | 4 | 32);

        auto docStart = std::chrono::steady_clock::now();
        BakeMeshTransform(model.mesh, model.modelTransform);
        ForEachPartMesh(dpu, [&model](CMesh& mesh)
                        { BakeMeshTransform(mesh, PartTransform(model, mesh.m_nEntityID)); });
        if (!model.mesh.m_bTopology)
            model.mesh.BuildTopology();
        model.dDocSeconds += SecondsSince(docStart);
        dpu.SetModel(&model.mesh, model.printSet, model.sections);
        for (BuildRange& range : model.ranges)
            dpu.SetLayerPathParams(range.z0, range.z1, range.config);
        model.nResult = dpu.BuildModelPath(job.nVersion, kBuildLastStep, kBuildSkipNone);
        model.bRun = true;
        if (model.nResult == 0)
            AtPoint(job, BuildPoint::EngineDone);
        docStart = std::chrono::steady_clock::now();
        CDataDoc::RestoreMeshVertices(model.mesh);
        ForEachPartMesh(dpu, [](CMesh& mesh) { CDataDoc::RestoreMeshVertices(mesh); });
        model.dDocSeconds += SecondsSince(docStart);

        // The engine looked at the stop flag last after its final step; a
        // stop since then, during the optimising or the save, still cancels
        // this model.
        if (model.nResult == 0 && IsStopRequested(&cancel))
            model.nResult = kBuildCancelled;
        if (model.nResult == 0)
        {
            docStart = std::chrono::steady_clock::now();
            CLayers& scan = dpu.m_LayerData[LMN_ScanPath];
            for (CLayer& layer : scan)
                for (CContour& contour : layer.m_Contours)
                    contour.Optimize(kScanPathOptimizeTolerance);
            scan.CalcBoundBox(true);
            model.layers = scan;
            model.dDocSeconds += SecondsSince(docStart);
            if (job.bSaveTasks && !IsStopRequested(&cancel))
                SaveBuiltTask(job, model);
            if (IsStopRequested(&cancel))
                DropStoppedModel(model);
            else
                progress.store(dTo);
        }
        model.dSeconds = SecondsSince(start);
        job.nResult = model.nResult;
        ++nIndex;
        if (model.nResult < 0)
            break;
    }
    job.bRunDone.store(true, std::memory_order_release);
    AtPoint(job, BuildPoint::WorkerDone);
}

bool StopLastBuiltModel(BuildJob& job)
{
    BuildModel* pLast = nullptr;
    for (BuildModel& model : job.models)
        if (model.bRun)
            pLast = &model;
    if (!pLast || pLast->nResult != 0)
        return false;
    DropStoppedModel(*pLast);
    job.nResult = kBuildCancelled;
    return true;
}

void RunBuildJob(const std::shared_ptr<BuildJob>& job)
{
    if (job)
        RunBuildJob(*job);
}

void PostFinishBuild(const std::shared_ptr<BuildJob>& job)
{
    QCoreApplication* pApp = QCoreApplication::instance();
    if (!job || !pApp)
    {
        HvReportAssertion("job && QCoreApplication::instance()", __FILE__, __LINE__);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(FinishedJobsMutex());
        FinishedJobs().push_back(job);
    }
    // Posted to the application object, which outlives every document; the
    // jobs go through the list under its lock (a hand-over that every thread
    // checker sees), and each document is looked at only there, on its own
    // thread.
    QMetaObject::invokeMethod(
        pApp, []() { DeliverFinishedBuilds(); }, Qt::QueuedConnection);
}
