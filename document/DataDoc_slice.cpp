// Slicing, the path build and the saving of print tasks and G-code.

#include <QFileInfo>
#include <algorithm>
#include <ctime>

#include "Tools/paramcontrol.h"
#include "document/BuildJob.h"
#include "document/CDataDoc.h"
#include "document/DocCheck.h"
#include "engine/taskfiles.h"
#include "foundation/TLanguage.h"
#include "foundation/cfutility.h"
#include "foundation/stopflag.h"
#include "geometry/layer/slicer.h"
#include "render/CDataRender.h"

namespace
{
// The engine clears of a build: before it (layer data and parameters, layer
// path parameters, done steps) and after it, for a model that keeps its
// supports (layer data and parameters, sub-supports, done steps) or has
// none (the support builder too).
constexpr unsigned kClearBeforeBuild = 2 | 4 | 32;
// The values are bits joined by or. This set and the next differ only in bit 8, the support
// builder, which has to survive for a model that had supports.
constexpr unsigned kClearAfterBuildKeepSupports = 2 | 16 | 32;
constexpr unsigned kClearAfterBuildNoSupports = 2 | 8 | 16 | 32;

// The heights of Slice start this far below the model's top.
constexpr double kSliceTopGap = 0.01;
// ... and run this many steps below its bottom.
constexpr double kSliceStepsBelow = 3.0;
constexpr double kSliceOptimizeTolerance = 0.01;

// The platform check of a new task: its z range counts from this height.
constexpr double kPlatformCheckFloor = 0.1;

// The converter's parameter block for the printer's motion programs: axis
// steps per mm (x, y, z, extruder) and the four axis speed factors, and the
// program's size limit.
constexpr std::array<float, 8> kMotionAxisParams = {416, 416, 3200, 40, 100, 100, 100, 100};
constexpr int kMotionProgramLimit = 50000000;

// A copy with character data of its own: what a worker reads shares no
// reference count with the document's strings.
QString OwnCopy(const QString& strText)
{
    // The constructor taking a pointer and a size copies the characters, whereas a plain QString
    // copy would share them.
    return QString(strText.constData(), strText.size());
}

bool IsIdentity(const QMatrix4x4& matrix)
{
    // The comparison is exact, so even a tiny shift or turn counts as a placement.
    return matrix.isIdentity() || matrix == QMatrix4x4();
}

// Strictly inside (lo, hi).
bool Inside(double dValue, double dLo, double dHi)
{
    // Touching a limit counts as outside: a box starting at 0 fails on a platform that also starts
    // at 0.
    return dValue > dLo && dValue < dHi;
}
}  // namespace

bool CDataDoc::IsBuilding() const
{
    // The document holds the job weakly. A build therefore counts as running until FinishBuild
    // resets the pointer or the last owner drops the job, so an abandoned job cannot block the
    // document for good.
    return !m_pBuildJob.expired();
}

// True means the request was refused and the caller must return at once. The build case has shown
// its warning by then.
bool CDataDoc::RefuseWhileBuilding()
{
    if (IsBuilding())
    {
        Prompt(Trans("Slicing in progress, please wait"), kPromptWarning);
        return true;
    }
    // A project read or written behind the wait dialog holds the lists as a
    // build does.
    return RefuseWhileProjectBusy();
}

bool CDataDoc::PlacedAuxiLayers(CLayers& out)
{
    LayerModelEntity* pAuxi = FindLayerModel(ENTITYID_AUXI);
    if (!pAuxi)
        return false;
    // The move is made on a copy, so the stored layers keep their own coordinates. When there is
    // no such model, out is left untouched.
    out = pAuxi->layers;
    MoveLayersInPlane(out, EntityTransform(ENTITYID_AUXI));
    return true;
}

// --- The path build --------------------------------------------------------------

std::shared_ptr<BuildJob> CDataDoc::BeginBuild(int nVersion, const std::vector<int>& ids,
                                               bool bSaveTasks)
{
    CheckThread();
    // This has to come before the shared stop flag and progress are reset below, as a running
    // build still uses them.
    if (RefuseWhileBuilding())
        return nullptr;
    auto job = std::make_shared<BuildJob>();
    job->nVersion = nVersion;
    job->bSaveTasks = bSaveTasks;
    job->control = m_pBuildControl;
    job->pDoc = this;
    job->strUserName = m_strUserName.toStdString();
    job->strTempTask = OwnCopy(ParamControl::GetInstance()->GetPath("Temp_Task"));

    m_nCancel.store(0);
    m_dProgress.store(0.0);
    m_ProgressCtrl = ProgressCtrl();
    // The control points at members of the document, so the document must outlive the run. Both
    // values were set to zero first, or an old stop request would end the new build.
    m_ProgressCtrl.m_pCancel = &m_nCancel;
    m_ProgressCtrl.m_pProgress = &m_dProgress;

    // Placements still on their way to the renderer count.
    FlushRenderCalls();
    // Models enter the job in document order, not in the order of ids. An ID listed twice gives
    // one model, and an unknown ID gives none, so the job may end up empty.
    for (ModelEntity& entity : m_Meshes)
    {
        const int nID = entity.mesh.m_nEntityID;
        if (std::find(ids.begin(), ids.end(), nID) == ids.end())
            continue;
        EntityProperty& property = entity.property;
        job->models.emplace_back();
        BuildModel& model = job->models.back();
        model.nModelID = nID;
        model.strModelName = OwnCopy(property.name);
        model.strLayerPath = OwnCopy(ReplaceSuffix(property.filePath, "layer"));
        model.strLayerName = OwnCopy(GetFileName(model.strLayerPath));
        // Mesh and engine are copied, which leaves the document's own model untouched while the
        // job works.
        model.mesh = entity.mesh;
        model.dpu = property.dpu;
        model.dpu.Clear(kClearBeforeBuild);
        // The copied engine still refers to the document's mesh and must be pointed at the job's
        // copy. That address holds only while this job element stays where it is.
        model.dpu.m_Mesh = &model.mesh;
        model.dpu.m_PathLayers = nullptr;
        if (model.dpu.m_SupBuilder.m_Mesh)
            model.dpu.m_SupBuilder.Rebind(&model.mesh);
        // Taken from the document's engine and kept, because FinishBuild uses it to choose which
        // data to clear.
        model.bHadSupport = !property.dpu.m_SupBuilder.m_Supports.empty();

        // Placements are read now and stored by value, for the model, its sub-models and the three
        // meshes of each support. A later move in the view does not reach this build.
        model.modelTransform = EntityTransform(nID);
        for (const SubModel& sub : property.dpu.m_SubModels)
            model.partTransforms.emplace_back(sub.mesh.m_nEntityID,
                                              EntityTransform(sub.mesh.m_nEntityID));
        for (const CSupport& support : property.dpu.m_SupBuilder.m_Supports)
        {
            // A failed check is only reported; the support's placements are still recorded.
            DOC_CHECK(IsHaveGLData(support.m_TopMesh.m_nEntityID),
                      "IsHaveGLData( sup.m_TopMesh.m_nEntityID)");
            for (const CMesh* pMesh : {&support.m_TopSurf, &support.m_TopMesh, &support.m_BodyMesh})
                model.partTransforms.emplace_back(pMesh->m_nEntityID,
                                                  EntityTransform(pMesh->m_nEntityID));
        }

        CParamTree& config = GetMatchedPrintSet(nID);
        DOC_CHECK(!config.m_Root.empty(),
                  "!config.m_Root.empty() && \"Can't find main config to buildpath\"");
        // The reference leads into the document, or to the shared fallback set that the next
        // unknown ID refills, so the job takes a copy.
        model.printSet = config;
        // The indices are gathered first so that GetSubPrintSet runs while no iteration over the
        // configurations is open.
        std::vector<int> indices;
        for (const auto& entry : property.configs)
            indices.push_back(entry.first);
        for (int nIdx : indices)
        {
            CParamTree& sub = GetSubPrintSet(nID, nIdx);
            const ConfigRecord& record = property.configs[nIdx];
            const double dThick = sub.GetDoubleValue("Slice Thick", 0.2);
            // Sections and ranges are filled in step: entry i of both covers the same heights,
            // once with the thickness alone and once with the full settings.
            model.sections.push_back({record.z0, record.z1, dThick});
            model.ranges.push_back({record.z0, record.z1, sub});
        }
    }
    CLayers auxi;
    job->bHasAuxi = PlacedAuxiLayers(auxi);
    job->auxiLayers = std::move(auxi);
    // From here on IsBuilding is true. Only a weak reference is kept, so the caller must hold the
    // returned job until FinishBuild.
    m_pBuildJob = job;
    return job;
}

// Turns one finished model of the job into a layer model of the document. Layers and engine are
// moved out, so this can run only once per model. When tasks are to be saved, the slice is then
// replaced by its task model.
void CDataDoc::FinishBuiltModel(BuildJob& job, BuildModel& model)
{
    const int nLayerID = NewEntityID();
    m_LayerModels.emplace_back();
    // A list iterator stays valid when ReplaceBySavedTask appends to the same list.
    auto slice = std::prev(m_LayerModels.end());
    slice->layers = std::move(model.layers);
    slice->layers.m_nEntityID = nLayerID;
    EntityProperty& property = slice->property;
    property.filePath = model.strLayerPath;
    property.name = model.strLayerName;
    property.type = EntityType::LayersEntity;
    // The built engine moves in; the model's mesh it was built on is the
    // job's copy, which goes with the job.
    property.dpu = std::move(model.dpu);
    // The mesh pointers are cleared because the mesh they refer to is destroyed with the job.
    property.dpu.m_Mesh = nullptr;
    property.dpu.m_SupBuilder.Rebind(nullptr);

    if (!job.bSaveTasks)
        emit signal_AddLayerToGL(&slice->layers);
    Prompt(" --- Slice model: " + model.strModelName, kPromptInfo);
    Prompt(QString("Slice %1 layers, use %2 seconds")
               .arg(slice->layers.size())
               .arg(QString::number(model.dSeconds, 'g', 6)),
           kPromptInfo);
    // The messages are shown here, before the engine may move on into the task model.
    FlushEngineErrors(property.dpu);
    if (!job.bSaveTasks)
        return;

    int nPrint = 0;
    if (model.nSaveResult >= 0 && model.bHasTask)
    {
        nPrint = ReplaceBySavedTask(slice, model.strTaskPath, std::move(model.taskLayers));
    }
    else
    {
        // A negative save result is passed on as it is, such as -3. A save that reported success
        // but brought no task layers becomes kSaveNoPathLayers.
        nPrint = model.nSaveResult < 0 ? model.nSaveResult : kSaveNoPathLayers;
        // Held back for the task model that did not come.
        emit signal_AddLayerToGL(&slice->layers);
        Prompt("Save task: " + model.strTaskPath + ". Failed! Error:" + QString::number(nPrint),
               kPromptInfo);
    }
    // Pairs the source model with the new task's ID or, after a failure, with the error code.
    m_PrintList.emplace_back(model.nModelID, nPrint);
}

// Takes a finished job's results into the document and returns the result of the last model looked
// at, or 0 if none ran. A null, foreign or already finished job gives kDocBusy and leaves a
// running build as it is.
int CDataDoc::FinishBuild(const std::shared_ptr<BuildJob>& job)
{
    CheckThread();
    if (!job || m_pBuildJob.lock() != job)
    {
        HvReportAssertion("job == the running build", __FILE__, __LINE__);
        return kDocBusy;
    }
    const BuildJob& running = *job;
    // The acquire load makes the results written before the flag was released visible to this
    // thread.
    if (!DOC_CHECK(running.bRunDone.load(std::memory_order_acquire), "job->bRunDone"))
        return kDocBusy;
    // Reset before the results are taken in, so that calls which refuse during a build work again,
    // including a new build started from the callback.
    m_pBuildJob.reset();
    // A stop pressed before this hand-over wins even when the worker had
    // already passed its last look at the flag.
    if (IsStopRequested(&m_nCancel))
        StopLastBuiltModel(*job);

    int nResult = 0;
    for (BuildModel& model : job->models)
    {
        // Models run in order, so the first one that did not run ends the list.
        if (!model.bRun)
            break;
        nResult = model.nResult;
        // Only a result of exactly 0 brings layers. A positive one adds nothing, yet the loop goes
        // on to the next model.
        if (model.nResult == 0)
            FinishBuiltModel(*job, model);
        // Looked up afresh by ID; a model that is gone from the document is passed over.
        if (ModelEntity* pModel = FindModel(model.nModelID))
        {
            DPU& dpu = pModel->property.dpu;
            // The build worked on a copy, so the document's engine still holds older results. The
            // two calls together clear bits 2, 4, 16 and 32, and bit 8 as well if the model had no
            // supports.
            dpu.Clear(kClearBeforeBuild);
            dpu.Clear(model.bHadSupport ? kClearAfterBuildKeepSupports
                                        : kClearAfterBuildNoSupports);
        }
        if (model.nResult < 0)
        {
            Prompt(TLanguage::GetInstance()->TransNum(model.nResult), kPromptWarning);
            break;
        }
    }
    emit signal_UpdateModelTreeByRender();
    emit signal_ActionFinish(kFinishBuilt, nResult);
    if (job->callback)
        job->callback(nResult);
    return nResult;
}

// Runs the whole build on the calling thread. The local pointer is what keeps the job alive, and
// the document locked, between the start and FinishBuild.
int CDataDoc::BuildPath(int nVersion, const std::vector<int>& ids, bool bSaveTasks)
{
    std::shared_ptr<BuildJob> job = BeginBuild(nVersion, ids, bSaveTasks);
    if (!job)
        return kDocBusy;
    RunBuildJob(*job);
    return FinishBuild(job);
}

// --- A plain slice -----------------------------------------------------------------

void CDataDoc::Slice(std::vector<int> IDs)
{
    CheckThread();
    if (RefuseWhileBuilding())
        return;
    // The sign of the step is dropped, so -0.5 slices like 0.5.
    const double dStep = std::abs(m_TestParams[1]);
    bool bSliced = false;
    for (ModelEntity& entity : m_Meshes)
    {
        if (std::find(IDs.begin(), IDs.end(), entity.mesh.m_nEntityID) == IDs.end())
            continue;
        const std::clock_t start = std::clock();
        CMesh& mesh = entity.mesh;
        // The slicer works on the document's mesh through a pointer, so slicing has to happen
        // between this call and RestoreMeshVertices.
        ApplyRenderTransform(mesh);
        CSlicer slicer(SimplifyTolerance{0.0, 0.0, 0.0});
        slicer.m_MeshList.push_back(&mesh);
        // For a model from z 0 to 10 and a step of 2, the heights start at 9.99 and must stay
        // above -6. That gives eight, the last at -4.01. Each is computed from the top, so
        // rounding errors do not add up.
        const double dTop = mesh.m_Box.max.z - kSliceTopGap;
        const double dBottom = mesh.m_Box.min.z - kSliceStepsBelow * dStep;
        // A zero step would never pass the bottom.
        if (dStep > 0.0)
            for (int k = 0; dTop - k * dStep > dBottom; ++k)
                slicer.m_Heights.insert(dTop - k * dStep);
        slicer.Slice();
        RestoreMeshVertices(mesh);
        for (CLayer& layer : slicer.m_Layers)
            for (CContour& contour : layer.m_Contours)
                contour.Optimize(kSliceOptimizeTolerance);
        // The view places layers by their box.
        slicer.m_Layers.CalcBoundBox(true);

        m_LayerModels.emplace_back();
        LayerModelEntity& model = m_LayerModels.back();
        model.layers = std::move(slicer.m_Layers);
        model.layers.m_nEntityID = NewEntityID();
        model.property.filePath = entity.property.filePath;
        model.property.name = entity.property.name + " - slice";
        model.property.type = EntityType::LayersEntity;
        emit signal_AddLayerToGL(&model.layers);
        const double dSeconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        Prompt(" --- Slice model: " + entity.property.name, kPromptInfo);
        Prompt(QString("Layers: %1 , used: %2 s")
                   .arg(model.layers.size())
                   .arg(QString::number(dSeconds, 'g', 2)),
               kPromptInfo);
        bSliced = true;
    }
    // If no ID matched a mesh, no finish is announced.
    if (bSliced)
        emit signal_ActionFinish(kFinishSliced, 0);
}

// --- Saving tasks --------------------------------------------------------------------

int CDataDoc::ReplaceBySavedTask(std::list<LayerModelEntity>::iterator slice,
                                 const QString& strPath, CLayers&& taskLayers)
{
    // The ID is noted because the slice is deleted by it further down, once its engine has moved
    // to the task model.
    const int nSliceID = slice->layers.m_nEntityID;
    const int nID = NewEntityID();
    m_LayerModels.emplace_back();
    LayerModelEntity& task = m_LayerModels.back();
    task.layers = std::move(taskLayers);
    task.layers.m_nEntityID = nID;
    task.property.filePath = strPath;
    task.property.name = GetFileName(strPath);
    task.property.type = EntityType::TaskLayersEntity;
    task.property.dpu = std::move(slice->property.dpu);
    emit signal_AddTaskToGL(task.property.dpu.FindPrintTask(TS_SLICE).get(), nID);
    FlushEngineErrors(task.property.dpu);
    Prompt("Save task: " + strPath + ". Success!", kPromptInfo);
    // The slice goes only after the task model is complete and announced. The caller's iterator
    // and any reference into that entry are dead from here on.
    DelEntity(nSliceID);
    emit signal_UpdateModelTreeByRender();
    UpdatePauseLayers();

    const _BoundBox3<_Point3<double>> plat = GetPlatformBox(GeneralConfig());
    const _BoundBox3<_Point3<double>> box = task.layers.CalcBoundBox(true);
    // In x and y both edges must lie inside the platform. In z the height of the layers is tested
    // instead of their position: layers from 5 to 125 count as 120. A task outside only brings a
    // warning and is kept.
    const bool bInside =
        Inside(box.min.x, plat.min.x, plat.max.x) && Inside(box.max.x, plat.min.x, plat.max.x) &&
        Inside(box.min.y, plat.min.y, plat.max.y) && Inside(box.max.y, plat.min.y, plat.max.y) &&
        Inside(kPlatformCheckFloor, plat.min.z, plat.max.z) &&
        Inside(box.max.z - box.min.z, plat.min.z, plat.max.z);
    if (!bInside)
        Prompt(task.property.name + " :  " + Trans("The model is out of platform!"),
               kPromptWarning);
    emit signal_ActionFinish(kFinishTaskSaved, 0);
    return nID;
}

// Saves a layer model as a task or as G-code. A slice whose task source is TS_SLICE is replaced by
// its task model, and the new entity's ID is returned; otherwise the result is the save's own
// code. Negative values are failures.
int CDataDoc::SaveScanPath(QString filePath, int nEntityID)
{
    CheckThread();
    if (RefuseWhileBuilding())
        return kDocBusy;
    auto it = std::find_if(m_LayerModels.begin(), m_LayerModels.end(),
                           [nEntityID](const LayerModelEntity& model)
                           { return model.layers.m_nEntityID == nEntityID; });
    if (it == m_LayerModels.end())
        return kNoLayerModel;
    EntityProperty& property = it->property;
    DPU& dpu = property.dpu;

    if (property.type == EntityType::TaskLayersEntity)
    {
        const QMatrix4x4 matrix = EntityTransform(nEntityID);
        const float* m = matrix.constData();
        // Qt stores the matrix by columns, so this takes the x axis, the y axis and the offset.
        // The z parts of both axes are zeroed, which keeps the turn in the plane. A shift by (10,
        // 5, 0) gives 1,0,0, 0,1,0, 10,5,0.
        const TaskPlacement placement = {m[0], m[1], 0.0, m[4], m[5], 0.0, m[12], m[13], m[14]};
        const int nRet = dpu.SaveTaskBySource("", filePath.toStdU16String(),
                                              IsIdentity(matrix) ? nullptr : &placement);
        if (nRet < 0)
            Prompt("Save task: " + filePath + ". Failed! Error:" + QString::number(nRet),
                   kPromptInfo);
        return nRet;
    }

    // The placement is applied to a copy, so the document's layers do not move.
    CLayers placed = it->layers;
    ApplyRenderTransformToLayers(placed);
    // The engine now points at a local variable. Every way out below has to set this back to null.
    dpu.m_PathLayers = &placed;
    CLayers auxi;
    if (PlacedAuxiLayers(auxi))
    {
        DOC_CHECK(dpu.m_AuxiLayers.empty(), "m_AuxiLayers.empty()");
        dpu.m_AuxiLayers = std::move(auxi);
    }
    QString strPath = filePath;
    if (strPath.isEmpty())
    {
        const QString strModelDir = ParamControl::GetInstance()->GetDir("Model");
        // Without a model folder the name would land in the file system's
        // root.
        if (strModelDir.isEmpty())
        {
            dpu.m_PathLayers = nullptr;
            dpu.m_AuxiLayers = CLayers();
            return kSaveWriteFailed;
        }
        strPath = strModelDir + "/" + property.name;
    }
    // The suffix decides the format: "part.gcode" in any case asks for G-code, everything else for
    // a task.
    const bool bGCode = GetFileSuffix(strPath).toUpper() == "GCODE";
    int nRet = dpu.SaveScanPath(strPath.toStdU16String(),
                                QFileInfo(strPath).completeBaseName().toStdString(),
                                m_strUserName.toStdString(), bGCode ? 1 : 0);
    // Both are released before the result is looked at, so success and failure leave the engine in
    // the same state.
    dpu.m_PathLayers = nullptr;
    dpu.m_AuxiLayers = CLayers();
    if (dpu.GetTaskSource() != TS_SLICE)
        return nRet;
    if (nRet >= 0)
    {
        // Nothing reads the ordered layers after the save: the task model
        // takes them rather than a copy.
        CLayers ordered = std::move(dpu.m_ModelPathLayers);
        dpu.m_ModelPathLayers = CLayers();
        // The call deletes the entry behind the iterator, so neither property nor dpu may be used
        // after it.
        return ReplaceBySavedTask(it, strPath, std::move(ordered));
    }
    Prompt("Save task: " + strPath + ". Failed! Error:" + QString::number(nRet), kPromptInfo);
    return nRet;
}

// --- G-code to a motion program --------------------------------------------------------

void CDataDoc::ConverGCode()
{
    const std::vector<std::string> input =
        OpenFileDialogStub("Open GCode file", "GCode files(*.gcode);;All files(*.*)");
    // An empty list or an empty first name counts as a cancelled dialog and ends the command
    // without a message.
    if (input.empty() || input.front().empty())
        return;
    const std::vector<std::string> output =
        OpenFileDialogStub("save program cmd file", "nc files(*.nc);;All files(*.*)");
    if (output.empty() || output.front().empty())
        return;
    ConverGCode(QString::fromStdString(input.front()), QString::fromStdString(output.front()));
}

void CDataDoc::ConverGCode(QString strInput, QString strOutput)
{
    const int nRet = ConvertGCodeToProgram(strInput.toStdU16String(), strOutput.toStdU16String(),
                                           kMotionAxisParams, kMotionProgramLimit);
    // Zero is a failure here too, unlike in the save calls, where it passes.
    if (nRet < 1)
        Prompt(Trans("Can't convert the GCode file, err:") + QString::number(nRet), kPromptWarning);
}
