#pragma once

// The document of the studio: every entity the 3D view shows (user models,
// layer models made by slicing or loaded from task and path files, the
// auxiliary model, the platform parts, the gizmo arrows and the plane
// meshes), each user entity's property record with its slicing engine and
// print sets, and the progress and cancel values of a running path build.
//
// One thread: the document, the renderer and every caller live on the GUI
// thread. The document tells the renderer about changes only by queued
// signals that carry pointers into its own lists. Before anything such a
// pointer may point to is freed (an entity, a sub-model, a support, the
// document itself), and before a record the document announced is read or
// changed, the document delivers the renderer's pending calls, so that no
// queued slot ever runs on freed or unannounced data.
//
// A path build runs its engines on a worker thread (document/BuildJob.h),
// on copies made by BeginBuild; the worker never touches the document.

#include <QMatrix4x4>
#include <QObject>
#include <QString>
#include <QVector4D>
#include <QVector>
#include <array>
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Tools/SettingsSeams.h"
#include "engine/dpu.h"
#include "foundation/paramtree.h"
#include "geometry/base/boundbox3.h"
#include "geometry/base/point3.h"
#include "geometry/cmesh.h"
#include "geometry/path.h"
#include "render/RenderMetaTypes.h"

class CDataRender;
class IDocumentHost;
struct ProjectJob;
struct ProjectSnapshot;
struct LoadedProject;
struct BuildJob;
struct BuildModel;

// Kinds of user entity.
enum class EntityType : int
{
    UnknowEntity = 0,      // no entity
    MeshEntity = 1,        // a user model
    LayersEntity = 2,      // plain layers: a slice result or a path file
    TaskLayersEntity = 3,  // a print task: a task file, the auxiliary model, a saved result
};

// A print set with the height range it applies to (sub-configurations) and
// whether it follows its source: the general configuration for an entity's
// own print set, the entity's print set for a sub-configuration.
struct ConfigRecord
{
    CParamTree config;
    double z0 = 0.0;
    double z1 = 0.0;
    bool bLink = true;
};

// The property record of one user entity.
struct EntityProperty
{
    QString filePath;
    QString name;
    // Kept and copied with the record; the placement of an entity is the
    // transform of its render record.
    QMatrix4x4 matrix;
    DPU dpu;
    EntityType type = EntityType::UnknowEntity;
    ConfigRecord mainConfig;
    std::map<int, ConfigRecord> configs;
};

// A user model: its mesh (whose id is the entity's) and property record.
// Nodes live in a std::list: the renderer and the engine hold pointers to
// the mesh.
struct ModelEntity
{
    CMesh mesh;
    EntityProperty property;
};

// A layer model: its layers (whose entity id is the entity's) and property
// record.
struct LayerModelEntity
{
    CLayers layers;
    EntityProperty property;
};

// Points of a path build's worker, in order, for each model that builds and
// once at the end; a stop that comes at any of them still wins.
enum class BuildPoint
{
    EngineDone,   // the engine's pipeline has succeeded, its stop checks passed
    SaveStart,    // the task save begins
    TaskWritten,  // the task save has returned
    WorkerDone,   // the worker's last act before its result is handed over
};

// The cancel and progress values of a path build. They live behind a shared
// pointer because a build job that outlives its start holds them too.
struct BuildControl
{
    // Non-zero asks a running build to stop.
    std::atomic<int> m_nCancel{0};
    // 0 to 1.
    std::atomic<double> m_dProgress{0.0};
    // Called on the worker at each point, when set: a stop that arrives
    // anywhere can thus be raised at a known point. Set only while no build
    // runs.
    std::function<void(BuildPoint)> onPoint;
};

// The progress record handed to an engine before each model's build, laid
// out as the engine's own (DPU::m_pCancel to DPU::m_dTolerance).
struct ProgressCtrl
{
    const std::atomic<int>* m_pCancel = nullptr;
    std::atomic<double>* m_pProgress = nullptr;
    double m_dProgressFrom = 0.0;
    double m_dProgressTo = 1.0;
    double m_dProgress = 0.0;
    double m_dTolerance = 0.01;
};

// The first id the per-document counter hands out is one above this.
constexpr int kEntityIDCounterStart = 1000;
// Scene ids: platform parts from 100 (the generated back wall is
// ID_PLAT_WALL), gizmo arrows 200 to 205, plane meshes 300 to 305; the
// auxiliary model is ENTITYID_AUXI (render/RenderTypes.h).
constexpr int kPlatformBaseID = 100;
constexpr int kArrowBaseID = 200;
constexpr int kPlaneBaseID = 300;
constexpr int kSceneArrowCount = 3;  // copies of each arrow kind
constexpr int kScenePlaneCount = 6;

// The height of a layer that does not exist.
constexpr double kNoLayerHeight = -2147483648.0;

// Results of the sub-model operations.
constexpr int kSubModelRefused = -400;      // unknown entity, or a suffix not taken
constexpr int kSubModelUnreadable = -3511;  // the mesh file did not read

// signal_ActionFinish codes of the operations built here.
constexpr int kFinishModelLoaded = 1;
constexpr int kFinishLayersLoaded = 2;
constexpr int kFinishSliced = 48;
constexpr int kFinishBuilt = 64;
constexpr int kFinishTaskSaved = 80;

// The result of an operation refused while a path build runs, and of
// SaveScanPath for an id that is no layer model.
constexpr int kDocBusy = -1;
constexpr int kNoLayerModel = -1;

// The type bits of a new sub-model's render record: mesh, sub, and the
// colours of a sub part.
constexpr int kSubModelTypeBits = 49;
// The sub-model type shown transparent ("Separate").
constexpr int kSeparateSubType = 9;

// signal_ActionFinish codes of the model operations.
constexpr int kFinishCopyMesh = 1;
constexpr int kFinishCopyTask = 2;
constexpr int kFinishAutoPlace = 112;
constexpr int kFinishMerge = 240;
constexpr int kFinishSupport = 0x500000;

// The item of every print set that records which material print set was
// matched; a derived print set never follows its source's.
inline const std::string kMatchedPrintSetItem = "Matched Print Set";

class CDataDoc : public QObject, public IDocumentSeam
{
    Q_OBJECT

public:
    explicit CDataDoc(QObject* parent = nullptr);
    ~CDataDoc() override;
    CDataDoc(const CDataDoc&) = delete;
    CDataDoc& operator=(const CDataDoc&) = delete;

    // --- Members --------------------------------------------------------------
    std::list<ModelEntity> m_Meshes;
    std::list<LayerModelEntity> m_LayerModels;
    std::list<CMesh> m_PlatMeshes;
    std::list<CMesh> m_ArrowMeshes;
    std::list<CMesh> m_PlaneMeshes;
    // Set by the hub right after construction.
    IDocumentHost* m_pBinder = nullptr;
    int m_nEntityIDCounter = kEntityIDCounterStart;
    // Parameters of slicing and of the experimental layer operations, by
    // entry number.
    std::array<double, 22> m_TestParams{};
    // Tasks to print: (source entity id, task entity id).
    std::vector<std::pair<int, int>> m_PrintList;
    // Cancel and progress of a running path build, shared with its job.
    std::shared_ptr<BuildControl> m_pBuildControl;
    std::atomic<int>& m_nCancel;
    std::atomic<double>& m_dProgress;
    ProgressCtrl m_ProgressCtrl;
    // Written into saved print tasks.
    QString m_strUserName;

    // --- Lookups ---------------------------------------------------------------
    EntityProperty* GetEntityProperty(int nEntityID);
    EntityProperty* GetLayerEntityProperty(int nEntityID);
    EntityType GetEntityType(int nEntityID);
    CLayers* GetLayers(int nEntityID);
    // 1 with the engine's layer count and slice thickness for a layer model,
    // else 0.
    int GetLayerModelInfo(int nEntityID, int& nLayers, double& dThick);
    // Any mesh of the document with that id, in the order of GetAllMeshes.
    CMesh* GetMesh(int nEntityID);
    // Per model: its mesh, the non-empty meshes of its supports (surface,
    // top, body), then its sub-model meshes.
    std::vector<CMesh*> GetAllMeshes();
    CSupport* FindSupport(int nEntityID);
    // The entity's box in world coordinates; the empty box for an unknown id.
    _BoundBox3<_Point3<double>> GetEntityBox(int nEntityID, bool bUpdateVolArea);
    double GetLayerHeight(int nEntityID, int nLayer) override;
    CParamTree& GetMatchedPrintSet(int nEntityID) override;
    // The engine prepared for the support editor; null when there is none.
    DPU* GetEntityDpu(int nEntityID);
    bool IsHaveGLData(int nEntityID);
    int FindEntityIDByName(const QString& strName);
    std::vector<CMesh*> GetModelMeshes(const std::vector<int>& ids);
    bool IsInPlatform(const std::vector<int>& ids);
    int NewEntityID();
    // Appends (id, id) to the print list for each id.
    void SetPrintIDs(const std::vector<int>& ids);

    // --- The view transform baked into data ----------------------------------
    // The vertices become the placed ones (always from the untransformed
    // vertices, which the backup keeps) and the box follows them.
    void ApplyRenderTransform(CMesh& mesh);
    // The vertices become the backup again, when there is one.
    static void RestoreMeshVertices(CMesh& mesh);
    // Places a copy of an entity's layers as its render record shows them:
    // 0 when the entity has no record, else 1.
    int ApplyRenderTransformToLayers(CLayers& layers);

    // --- Lifecycle and scene ---------------------------------------------------
    void InitScene();
    void SetMachine();
    void LoadArrowModels();
    void AddHelperModel();
    void ClearSupport(const std::vector<int>& ids);
    void DeleteEntityData(const std::vector<int>& ids);
    // Announces the pause layers of every layer model.
    void UpdatePauseLayers();

    // --- Loading and saving ------------------------------------------------------
    void RegisterMeshEntity(CMesh& mesh, const QString& strPath);
    // Writes the mesh of a model or sub-model into the project folder as a
    // ".zmf" file named after the entity (or the sub-model, prefixed by
    // "Sub" + index + "_") and gives the file name. The writer's result, or
    // kSubModelRefused when no mesh has the id.
    int SaveProjectModel(EntityProperty& owner, const QString& strProjectDir, int nEntityID,
                         int nSubIdx, QString& outName);
    void FlushEngineErrors(DPU& dpu);

    // --- Sub-configurations ----------------------------------------------------
    CParamTree& GetSubPrintSet(int nEntityID, int nIdx) override;

    // --- Path build (DataDoc_slice.cpp, BuildJob.h) ----------------------------
    // On the document's thread: collects the given model entities in list
    // order, resets cancel and progress, and copies what the build reads.
    // Null (prompted) while another build runs. The document then refuses
    // what would add, delete or replace entities, sub-models or supports
    // until FinishBuild.
    std::shared_ptr<BuildJob> BeginBuild(int nVersion, const std::vector<int>& ids,
                                         bool bSaveTasks);
    // On the document's thread, after RunBuildJob: the new layer and task
    // models, prompts and signals, the models' engine clears, then the
    // job's callback. The build's result: the last model's, 0 without one.
    int FinishBuild(const std::shared_ptr<BuildJob>& job);
    // BeginBuild, RunBuildJob and FinishBuild on the calling thread.
    int BuildPath(int nVersion, const std::vector<int>& ids, bool bSaveTasks);
    bool IsBuilding() const;

    // --- Information, mesh edits, pauses (DataDoc_info.cpp) -------------------
    // 0, or -1 when no mesh has the id.
    int MakeSurfaces(int nEntityID, double dAngle);
    int FlipMesh(int nEntityID);
    // The mesh's result, or -1 when no mesh has the id.
    int ReverseSurfaces(int nEntityID, std::set<int> surfaceIDs);
    // The facet's unit normal; zero when the mesh or facet does not exist.
    _Point3<double> GetFacetNormal(int nEntityID, int nFacet);
    // Mode 2 flips each support's enabled flag, any other sets it to mode != 0.
    int SetSupportsEnable(const std::vector<int>& supportIDs, int nMode);

    // --- Settings seam ---------------------------------------------------------
    double BuildProgress() override;

    // --- Merging, decomposing and copying (DocModelOps.cpp) ----------------------
    int MergeModels(const std::vector<int>& ids, const QString& fileName, bool bDelete);
    int AddMergedModel(const std::vector<int>& ids, const QString& fileName);
    int MergeTasks(const std::vector<int>& ids, const QString& fileName);
    int DecomposeModel(int nEntityID);
    int CopyModel(int nEntityID, int n);
    int CopyMeshModel(int nEntityID, int n);
    int CopyTaskModel(int nEntityID, int n);

    // --- Placement and dropping (DocPlacement.cpp) -------------------------------
    int MoveToPlatform(const std::vector<int>& ids);
    int AutoPlace(const std::vector<int>& ids, int n);

    // --- Supports and print-set parameters (DocSupports.cpp) ---------------------
    int GenerateSupport(int nEntityID);
    double GetSupportRaftParams(int nEntityID);

    // --- Projects (DocProject.cpp) -------------------------------------------------
    // True while a project is read or written behind the wait dialog; the
    // commands that change the entity lists are refused meanwhile, as during
    // a build.
    bool IsProjectBusy() const;

    // --- Helpers of every operation ----------------------------------------------
    // The current renderer; null (reported) when there is none.
    CDataRender* CurRender();
    // Delivers the renderer's pending queued calls, so that every slot that
    // got a pointer into the document has run.
    void FlushRenderCalls();
    void Prompt(const QString& strText, int nLevel);
    static QString Trans(const QString& strText);
    // The current general configuration of the settings facade.
    static CParamTree& GeneralConfig();

signals:
    void signal_AddMeshToGL(const CMesh* mesh);
    void signal_AddLayerToGL(const CLayers* layers);
    void signal_AddTaskToGL(const void* task, int nEntityID);
    void signal_SetMeshTypeColor(int nEntityID, int nType, QVector<QVector4D> colors);
    void signal_SetEntitySDataFlags(int nEntityID, QVector<int> bits, QVector<int> values);
    void signal_UpdateMeshGLData(const CMesh* mesh);
    void signal_UpdateSupportsData(const void* supportBuilder);
    void signal_UpdateSupGLData(const void* support, int nParentID);
    void signal_UpdateLayerGLData(const CLayers* layers);
    void signal_UpdateTaskGLData(const void* task, int nEntityID);
    void signal_SetParent(int nParentID, int nChildID);
    void signal_ActionFinish(int nFunc, int nRet);
    void signal_DeleteGLData(QVector<int> nEntityIDs, QString name);
    void signal_UpdateDataRender();
    void signal_ProcessCmd(QString cmd);
    void signal_UpdatePauseLayers(std::map<int, std::vector<uint>> layerIdxVec);
    void signal_UpdateModelTreeByRender();

public slots:
    void Emit_ProcessCmd(QString cmd);
    void DelEntity(int nEntityID);
    void ClearAllEntity();
    int LoadModel(QString fileName);
    void SaveModel(QString fileName, int nEntityID);
    void LoadConfig(QString fileName);
    void SaveConfig(QString fileName);
    void AddSubModel(int nEntityID, int nType, QString name, double* params);
    int AddSubModelByFile(int nEntityID, QString fileName);
    bool DelSubModel(int nEntityID, int nSubID);
    bool SetSubModelTypeFlag(int nEntityID, int subID, int nType, int nFlag);
    // Both start the work behind the wait dialog and return 0 (or a
    // negative code when nothing was started); the outcome is prompted.
    int SaveProject(std::vector<int> ids, QString folderName, QString prjName);
    int LoadProject(QString fileName);
    void Slice(std::vector<int> IDs);
    // A task model is written as placed; a slice result is ordered into a
    // task, written and replaced by a task model, whose id is the result.
    int SaveScanPath(QString filePath, int nEntityID);
    void ConverGCode();
    void ConverGCode(QString strInput, QString strOutput);
    void SelectEntifyInfo(int nEntityID);
    void ShowEntityInfo(int nEntityID);
    void EntityInfo(int nEntityID);
    void ElementInfo(int nEntityID, int nElementID);
    void UpdateEntityBoxInRender(std::vector<int> entityIDs, bool bUpdateVolArea);
    void PreviewModeChanged();
    void TogglePauseAt(int nEntityID, int nLayer);
    void Pause(int nID, int nLayerIdx);
    void GetConsoleInput();
    void Auxi();
    // Developer operations on every layer model (DocTest.cpp), reached only
    // by name: in place (Offset, Fill, Fill_1) or each into a new layer
    // model; SaveCLI does nothing.
    void Offset();
    void Fill();
    void Fill_1();
    void Offset_test();
    void Diff_Down();
    void Accum_Down();
    void Smooth();
    void Optimize_test();
    void GenSupportByLayer();
    void ScanPath_backup();
    void SaveCLI();

private:
    // The frames of the developer operations, over the layer models present
    // at the start (none: nothing, not even the finish code). The changed
    // models get their box and their render data anew; each new model is
    // appended before it is built, gets its box and is announced, or, without
    // a single point, dropped (its id stays used).
    void ChangeTestModels(int nFinish, const char* szName,
                          const std::function<void(CLayers&)>& change);
    void MakeTestModels(int nFinish, const QString& strSuffix,
                        const std::function<void(CLayers&, CLayers&)>& build);

    // Reports a call from another thread than the document's.
    void CheckThread() const;
    ModelEntity* FindModel(int nEntityID);
    LayerModelEntity* FindLayerModel(int nEntityID);
    // The placement of an entity's render record; the identity when the
    // entity has none (or there is no renderer, reported).
    QMatrix4x4 EntityTransform(int nEntityID, bool* pHasRecord = nullptr);
    // Reads a mesh file of a model suffix into the mesh (weld factor and unit
    // as the studio loads models): the reader's result, -1 for a suffix
    // without a reader and for a file without facets.
    int ReadMeshFile(CMesh& mesh, const QString& strPath, const QString& strSuffix);
    // The platform parts.
    void RegisterPlatformPart(CMesh&& mesh, const _BoundBox3<_Point3<double>>& box);
    _BoundBox3<_Point3<double>> MachinePlatformBox();
    // Adds a new sub-model's mesh to the entity's engine and announces it.
    void AnnounceSubModel(EntityProperty& property, int nEntityID, CMesh& mesh,
                          const std::string& strName);
    // The print set of an unknown entity: the general configuration, afresh.
    CParamTree& FallbackPrintSet();
    // Clears the Link flag of "Matched Print Set"; reports a tree without it.
    static void UnlinkMatchedSet(CParamTree& tree);

    // Projects: the snapshot taken on this thread, and the commit of a whole
    // read.
    int SnapshotProject(const std::vector<int>& ids, const QString& prjName,
                        ProjectSnapshot& snapshot);
    void FinishProjectSave(int nRet, const QString& strFolder);
    void FinishProjectLoad(int nRet, const QString& strFile, const QString& strBadFile,
                           LoadedProject& project);
    void CommitProject(LoadedProject& project);
    void StartProjectJob(const QString& strPrompt);
    // True, with the prompt, while a project job runs.
    bool RefuseWhileProjectBusy();
    Q_SLOT void ProjectJobDone();

    CParamTree m_FallbackPrintSet;

    // --- Path build ---------------------------------------------------------------
    // True, with the prompt, while a path build runs.
    bool RefuseWhileBuilding();
    // The new entities of one built model.
    void FinishBuiltModel(BuildJob& job, BuildModel& model);
    // Replaces a slice result whose engine now holds its saved task by a task
    // model: the new id.
    int ReplaceBySavedTask(std::list<LayerModelEntity>::iterator slice, const QString& strPath,
                           CLayers&& taskLayers);
    // The auxiliary model's layers moved by its own placement in the plane.
    bool PlacedAuxiLayers(CLayers& out);
    // The build from BeginBuild to FinishBuild.
    std::weak_ptr<BuildJob> m_pBuildJob;
    // The running project job; destroyed first, so its worker is stopped
    // and joined before anything else of the document goes.
    std::shared_ptr<ProjectJob> m_pProjectJob;
};

// Connects the document's signals to the renderer's slots as the hub does:
// queued, so the renderer handles them after the operation has finished.
void ConnectDocumentToRender(CDataDoc& doc, CDataRender& render);

// The file name part of an entity or sub-model name, usable as a file name
// in a project folder: the text after the last "/" or "\", "model" for "",
// "." and "..".
QString ProjectFileBaseName(const QString& strName);
