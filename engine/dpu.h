#pragma once

// DPU, the slicing and path engine of one model. It holds a pointer to the
// model mesh, copies of the parameter trees, the layer height plan with one
// path parameter tree per layer, the named layer data that the pipeline
// steps produce, the model's supports, its sub-models and the print tasks
// built from the layers.
//
// BuildModelPath runs a list of steps chosen by the algorithm version; steps
// 4 to 7 spread their work over worker threads (engine/EngineThreads.h) and
// return when all have ended. An engine is used by one thread at a time; its
// workers write disjoint layers and never insert into the engine's maps.
//
// The engine owns everything it holds except the model mesh, the placed
// layers of a save (m_PathLayers), the cancel and progress targets and the
// print tasks, which it shares through shared pointers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PathPlan/PrintTask.h"
#include "engine/CSupportBuilder.h"
#include "engine/sliceparams.h"
#include "engine/taskfiles.h"
#include "foundation/paramtree.h"
#include "geometry/cmesh.h"
#include "geometry/path.h"

// Matches heights to planned layers, in mm.
constexpr double LAYER_HEIGHT_ERR = 0.001;

// Sub-model types; the labels are those the user interface shows.
enum SubModelType : int
{
    SMT_Union = 0,
    SMT_Subtract = 1,
    SMT_Fill100 = 2,
    SMT_Fill50 = 3,
    SMT_Fill33 = 4,
    SMT_Fill25 = 5,
    SMT_Fill15 = 6,
    SMT_Fill10 = 7,
    SMT_Fill0 = 8,
    SMT_Separate = 9,
    SMT_Extruder2 = 10,
    SMT_Support = 11,
};
inline constexpr const char* kSubModelTypeLabels[] = {
    "Union",      "Subtract",   "Infill 100%", "infill 50%", "infill 33%", "Infill 25%",
    "Infill 15%", "Infill 10%", "Infill 0%",   "Separate",   "Extruder 2", "Support"};

// One sub-model of the model: a further mesh whose type tells the slicing
// steps how to treat the region it covers. The mesh's entity id is the
// sub-model ID.
struct SubModel
{
    int subType = SMT_Union;
    int flag = 0;  // set with the type by the document; stored and copied
    std::string name;
    CMesh mesh;
    CLayers layers;
};

// Names of the layer data (m_LayerData).
inline const std::string LMN_ScanPath = "Scan Path";
inline const std::string LMN_SecondScanPath = "Second Scan Path";
inline const std::string LMN_Sliced = "Sliced profile";
inline const std::string LMN_Preprocess = "Preprocess profile";
inline const std::string LMN_Outer = "Out profile";
inline const std::string LMN_Profiles = "porfiles";
inline const std::string LMN_Hatch = "Hatch";
inline const std::string LMN_Hatch_AllRegion = "Hatch All Region";
inline const std::string LMN_Hatch_LevelRegion = "Hatch Level Region";
inline const std::string LMN_Hatch_SemiRegion = "Hatch Semi Region";
inline const std::string LMN_Hatch_SparseRegion = "Hatch Sparse Region";
inline const std::string LMN_Hatch_Fill100Region = "Hatch Fill100 Region";
inline const std::string LMN_Support = "Support";
inline const std::string LMN_AllSupport = "All Support";
inline const std::string LMN_Sup_TopRegion = "Support Top Region";
inline const std::string LMN_Sup_BodyRegion = "Support Body Region";
inline const std::string LMN_Sup_SemiRegion = "Support Semi Region";
inline const std::string LMN_Sup_SparseRegion = "Support Sparse Region";
inline const std::string LMN_Raft = "Raft";

// The entry of an addition mesh of sub-model type t: the base name followed
// by the decimal digits of t ("Sliced profile" and 9 give "Sliced profile9").
std::string AdditionLayers(const std::string& strBase, int nType);
// The model's entry for a type below 0, else the addition type's.
std::string LayerDataName(const std::string& strBase, int nType);

// Keys of m_LevelMeshes: the model's top and bottom solids (with those of
// its Union and Subtract sub-models) and the merged infill-100 sub-models;
// an addition mesh of type t has its top solid at t + 256 and its bottom
// solid at t + 512.
constexpr int kLevelTopKey = 4097;
constexpr int kLevelBottomKey = 4098;
constexpr int kLevelFill100Key = 4099;
constexpr int kAdditionTopKeyBase = 256;
constexpr int kAdditionBottomKeyBase = 512;

// Print task sources (m_TaskData).
inline const std::string TS_SLICE = "Slice Result";
inline const std::string TS_FILE = "Task File";

// BuildModelPath: the engine has no mesh, no layer plan or no path
// parameters; a step found the cancel flag set.
constexpr int kBuildNotPrepared = -1;
constexpr int kBuildCancelled = -9;

// The most layers a plan may hold: every layer holds a parameter tree of its
// own, and no printer prints 100 mm in layers of 0.001 mm.
constexpr size_t kMaxPlanLayers = 100000;

// The pipeline's steps per version, indices 0 to 11.
constexpr int kPipelineSteps = 12;

// Results of DPU::SaveScanPath and DPU::SavePrintTask.
constexpr int kSaveOk = 0;
constexpr int kSaveNoPathLayers = -1;     // m_PathLayers is not set
constexpr int kSaveMaterialMissing = -1;  // the task header names no material of the tree
constexpr int kSaveNoLayerParams = -2;    // no layer plan, or a layer height without a tree
constexpr int kSaveWriteFailed = -1008;   // the task or G-code file could not be written
// The task file version a save writes.
constexpr int kSaveTaskVersion = 104;

// The engine's copy of a task's information (DPU::KeepTaskInfo).
struct CLayerTaskInfo
{
    int nVersion = -1;  // -1 until it describes a task
    std::string strTaskName;
    std::string strUserName;
    int nValues[6] = {};     // the header's 32-bit values 1 to 6
    double dValues[5] = {};  // values 7 to 11: thickness, width, 0, time, nozzle
    double dBox[6] = {};     // x, y, z minimum, then maximum, mm
    std::vector<int32_t> SerialNumbers;
    std::vector<int32_t> PrinterModels;
    std::vector<float> MatUsage;
    std::vector<std::string> MatNames;
    std::vector<int> MatIDs;
    int nNozzleNum = 0;
};

class DPU
{
public:
    using BuildStep = int (DPU::*)();
    using LayerStep = int (DPU::*)(size_t);
    using LayerParamMap = std::map<double, CParamTree>;
    using LayerParamEntry = std::pair<bool, LayerParamMap::iterator>;

    DPU();
    DPU(const DPU& other);
    DPU& operator=(const DPU& other);
    ~DPU();

    // Clears the parts selected by the bits: 1 the mesh pointer, 2 the layer
    // plan and both trees, 4 the layer data, 8 the supports, 16 the
    // sub-model support builders, 32 the done steps.
    void Clear(unsigned flags);
    // The layer workers of Thread_LayerFunc, clamped to 1..64.
    void SetThreadCount(int nThreads);

    // --- Pipeline (dpu_pipeline.cpp) ---------------------------------------
    // Runs steps 0 to nLastStep of the version that neither m_DoneSteps nor
    // the skip mask holds. The result of the last step run, a step's
    // negative result, kBuildNotPrepared or kBuildCancelled. One build runs
    // at a time in the process.
    int BuildModelPath(int nAlgVer, int nLastStep, unsigned nSkipMask);
    bool IsStepPending(int nStep) const;
    // The step list of a version: twelve steps, or the two empty ends for an
    // unknown version (reported).
    static std::vector<BuildStep> GetBuildSteps(int nAlgVer);

    int BeginSteps() { return 0; }
    int EmptyStep() { return 0; }
    int EndSteps() { return 0; }
    // Step 1: every layer-data entry with one empty layer per planned layer;
    // the Subtract sub-models turned inside out for slicing.
    int InitLayerData();
    // Step 2 of version 1: level and overhang surfaces of the model.
    int SplitSurfacesByAngle();
    // Step 10: layer information, topology and thickness of "Scan Path";
    // the Subtract sub-models turned back.
    int FinishLayers();

    // --- Level solids and addition meshes (dpu_level.cpp) -----------------
    // Step 2 of versions 2 and 3: the merged addition meshes of types 9 to
    // 11 and every level solid the slicing jobs find (empty where nothing
    // applies).
    int PrepareLevelMeshes();
    // The top and bottom solids of the mesh's level surfaces, each reaching
    // "Top Layers" (or "Bottom Layers") layers into the part; a side without
    // level surfaces adds a warning and stays empty. The solids must be
    // empty. The mesh's facet marks are written.
    int GetLevelMeshes(CMesh& mesh, CMesh& topSolid, CMesh& bottomSolid);

    // --- Steps of the region and path stages -------------------------------
    int GenerateSupports();
    // Step 8 (dpu_assemble.cpp): "Scan Path" becomes the profile rings with
    // the fill and support lines of the same heights, then the rings and
    // fills of the addition meshes.
    int AssembleScanPath();
    int BuildRaft();
    int BuildAllSupport();
    int CollectSupportBodies();

    // --- Worker threads (dpu_threads.cpp) ----------------------------------
    // Step 4: the region-slicing jobs, one thread each.
    int Slice();
    int Slice_V2();
    // The region-slicing jobs; each writes only its own entries.
    void SliceModelJob();           // "Sliced profile"
    void SliceLevelJob();           // version 1: "Hatch Level Region"
    void SliceSupportTopJob();      // version 1: "Support Top Region"
    void SliceLevelFill100Job();    // "Hatch Level Region", "Hatch Fill100 Region"
    void SliceSupportBuilderJob();  // "Support Top Region", the supports' layers
    void SliceSubModelFillJob();    // the layers of sub-models of types 3 to 8
    void SliceAdditionJob();        // "Sliced profile" + type
    void SliceAdditionLevelJob();   // "Hatch Level Region" + type
    // A level surface of at most 9 facets whose projected area times its
    // facet count stays below the minimum area (mm^2) is too small to count.
    static bool IsSmallLevelSurface(CMesh& mesh, double dMinArea);
    static bool IsSmallSurface(CMesh& mesh, double dLimit);

    // The per-layer operation on every layer of "Sliced profile", over
    // m_nThreads workers.
    void Thread_LayerFunc(LayerStep f);
    void Thread_LayerFunc(const std::function<int(size_t)>& op);
    int RunProfileRegions();
    int RunHatchRegions();
    int RunSupTopRegions();
    int RunSupBodyRegions();
    int RunSupportPaths();
    int RunSupportPaths_V3();
    int BuildSupportRegions();
    int BuildSupportRegions_V3();

    // Per-layer operations. A layer worker reads only its own layer's tree
    // and the slicing parameter block.
    // Profile regions of the model, then of the addition meshes
    // (dpu_profile.cpp): the cleaned region, the outline that keeps
    // supports away, the rings and the area left for infill.
    int ProfileRegion(size_t nLayerIdx);
    int AdditionProfileRegion(size_t nLayerIdx);
    // Solid and sparse areas and their fill paths (dpu_hatch.cpp).
    int HatchRegion(size_t nLayerIdx);
    int AdditionHatchRegion(size_t nLayerIdx);
    int SupTopRegion(size_t nLayerIdx);
    int SupBodyRegion(size_t nLayerIdx);
    int SupportPath(size_t nLayerIdx);
    int SupportPath_V3(size_t nLayerIdx);

    // --- Parameters (dpu_params.cpp) ---------------------------------------
    // m_SliceParams becomes a copy of the tree and the block is read from it.
    void ReadSliceParams(const CParamTree& tree);
    // 1.99 without slicing parameters, else their "Slice Thick" (default 0.99).
    double GetSliceThick();

    // --- Layer plan (dpu_layerplan.cpp) ------------------------------------
    // Sets the model, reads the parameters and plans the layers; the plan
    // must have been cleared (Clear with bit 2). Waits for a build or plan
    // of another engine to end.
    void SetModel(CMesh* mesh, const CParamTree& params,
                  const std::vector<CThickSection>& sections);
    void BuildLayerPlan();
    int PlanModelLayers(std::map<double, double>& plan);
    std::pair<double, double> GetModelHeightRange() const;
    void SetLayerParams(double dHeight, double dThick, const CParamTree& tree, bool bInsert);
    // Copies of the tree for the planned layers with tops in [z0 - 0.001,
    // z1 + 0.001], each keeping its own thickness.
    void SetLayerPathParams(double z0, double z1, const CParamTree& tree);
    LayerParamEntry GetNthLayer(int n);
    LayerParamEntry FindLayerAtHeight(double dHeight);

    // --- Task files (dpu_taskfile.cpp) -------------------------------------
    // Loads a task file (nKeepFile set before loading keeps the file open for
    // the model layers' paths) into a new task stored under "Task File",
    // takes the parameters and layer trees from it and, with a layer list,
    // appends one layer per layer number and one per auxiliary layer. 0,
    // with warnings in m_Warnings, or kTaskFileRefused with nothing stored.
    // The engine must hold no task yet.
    int LoadTasktoLayerModel(const std::u16string& strPath, CLayers* pLayers,
                             const CParamTree& tree, int nKeepFile);
    // m_SliceParams and m_PathParams become the tree with the task's
    // thickness, widths and nozzle; one layer tree per layer number, keyed by
    // the height of its first scan layer, with the task's pauses.
    void SetLayerPathParamsFromTask(const CPrintTask& task, const CParamTree& tree);
    // The task's information into m_LayerTaskInfo, then the trees.
    void ApplyTask(const CPrintTask& task, const CParamTree& tree);
    // A copy of the source engine's task of that source (the first for an
    // empty name), placed when a placement is given, stored under the same
    // name and applied. 0, or kTaskFileRefused (reported, nothing stored)
    // without a source engine or task.
    int CopyTaskFrom(const DPU* pSrcDpu, const std::string& strSource,
                     const TaskPlacement* pPlacement, const CParamTree& tree);
    // Diagnostic: makes a print job of the task file (kept open) for the
    // printer of m_SliceParams and compares the job's time per layer with
    // m_EstTimeMap, reporting where they disagree. The job maker's result
    // (kJobOk or a PathPlan/JobCodes.h code), or kTaskFileRefused (reported)
    // when the file cannot be loaded.
    int SimulateTaskFile(const std::u16string& strPath);

    // --- Sub-models, tasks by source, heights, pauses (dpu_submodel.cpp) ---
    // Appends a sub-model holding a copy of the mesh; 1.
    int AddSubModel(const CMesh& mesh, const std::string& strName, int nType, int nFlag);
    // The first sub-model whose mesh has the ID, or null.
    SubModel* FindSubModel(int nID);
    // Sets type and flag of the first sub-model of the ID: 1, or 0 for none.
    int SetSubModelType(int nID, int nType, int nFlag);
    // The first sub-model's mesh; null (reported) for an unknown ID.
    CMesh* GetSubMesh(int nID);
    std::vector<int> GetSubModelIDs() const;
    // Removes the first sub-model of the ID: 1, or 0 for none.
    int DelSubModel(int nID);
    // The source name of the first task in name order, "" without tasks.
    std::string GetTaskSource() const;
    // The task of the source (the first for an empty name); null, reported,
    // when there is none.
    std::shared_ptr<CPrintTask> FindPrintTask(const std::string& strSource) const;
    // Writes a copy of the source's task, placed when a placement is given,
    // as a task file of its own version; the stored task stays as it was. 0,
    // or kTaskFileNotWritten.
    int SaveTaskBySource(const std::string& strSource, const std::u16string& strPath,
                         const TaskPlacement* pPlacement);
    // The height of layer n (from 1): of the first task's layers of that
    // number when the engine holds a task, else of the n-th planned layer;
    // kUnsetLayerHeight when there is none.
    double GetLayerHeight(int n);
    // The "Layer Pause" mark of the planned layer at the index (from 0).
    bool IsPauseAt(int nLayerIdx);
    // Sets or clears the mark and the pause bit of that layer in every task:
    // 1, or 0 (nothing changed) for an index beyond the layers.
    int SetPauseAt(int nLayerIdx, bool bOn);
    // Appends the indices of the marked layers, ascending.
    void GetPauseLayers(std::vector<int>& layers);

    // --- Print task (dpu_savetask.cpp, dpu_scanlayers.cpp, dpu_auxi.cpp) -----
    // Orders every layer of m_PathLayers into one scan path (m_ModelPathLayers)
    // and, for a file path, saves the print task built from them as a task
    // file or (asGCode) G-code text. m_AuxiLayers is empty afterwards.
    int SaveScanPath(const std::u16string& strFilePath, const std::string& strTaskName,
                     const std::string& strUserName, int asGCode);
    // Builds the task of source "Slice Result" from m_ModelPathLayers and
    // m_AuxiLayers and writes it. The task is stored only once it is whole;
    // a failed write keeps it.
    int SavePrintTask(const std::u16string& strFilePath, const std::string& strTaskName,
                      const std::string& strUserName, int nVersion, bool bAsGCode);
    // The scan layers of the ordered layers: one per layer and extruder
    // group, with their paths, estimated times and the task's totals. The
    // contours get their extruder bits and widths.
    void BuildScanLayers(CPrintTask& task, CLayers& layers);
    // The two-extruder task's part and support layers of the nozzle switch,
    // from the middle auxiliary layer, and the switch time of every layer
    // that all extruders still print.
    void BuildAuxiModel(CPrintTask& task, CLayers& auxiLayers);
    // m_LayerTaskInfo becomes a copy of the task's information (taskinfo.cpp).
    void KeepTaskInfo(const CPrintTask& task);

    // --- Data, in record order ---------------------------------------------
    int m_nVersion = kDpuVersion;
    int m_nThreads = 1;
    std::vector<std::string> m_Logs;
    std::vector<std::string> m_Warnings;
    int m_AlgVer = 0;
    uint32_t m_DoneSteps = 0;
    int m_nLastStep = 0;
    uint32_t m_ExcludedSteps = 0;
    CMesh* m_Mesh = nullptr;  // not owned
    std::map<int, CMesh> m_AdditionMeshes;
    CSupportBuilder m_SupBuilder;
    // One per sub-model of type 10, holding that sub-model's mesh.
    std::list<CSupportBuilder> m_SubSupBuilder;
    std::list<CMesh> m_TopSurfaces;
    std::list<CMesh> m_BottomSurfaces;
    std::list<CMesh> m_SupportSurfaces;
    // A list: the sub-model support builders point into its meshes.
    std::list<SubModel> m_SubModels;
    std::map<int, CMesh> m_LevelMeshes;
    std::map<std::string, CLayers> m_LayerData;
    std::map<std::string, std::shared_ptr<CPrintTask>> m_TaskData;
    CParamTree m_SliceParams;
    CParamTree m_PathParams;
    LayerParamMap m_LayerPathParams;
    CLayers* m_PathLayers = nullptr;  // not owned; set by the document
    CLayers m_ModelPathLayers;
    CLayers m_AuxiLayers;
    std::map<int, int> m_IndexMap;
    std::map<int, double> m_EstTimeMap;
    CLayerTaskInfo m_LayerTaskInfo;
    std::vector<double> m_HeightCache;
    // The task m_HeightCache was built from: another first task rebuilds it.
    std::weak_ptr<CPrintTask> m_HeightCacheTask;
    SliceParamBlock m_SliceBlock;
    // The progress block, copied by the document in one piece.
    const std::atomic<int>* m_pCancel = nullptr;
    std::atomic<double>* m_pProgress = nullptr;
    double m_dProgressFrom = 0.0;
    double m_dProgressTo = 1.0;
    double m_dProgress = 0.0;
    double m_dTolerance = 0.01;
    // The Subtract sub-models are turned inside out (between step 1 and the
    // end of the build).
    bool m_bSubtractReversed = false;

private:
    // Copied engines share the model mesh, whose work fields (sweep state,
    // facet stamps) planning and building write: one at a time in the
    // process.
    static std::mutex& BuildMutex();
    // Turns the Subtract sub-models inside out when they are not yet, or
    // back when they are.
    void ReverseSubtractMeshes();
    void RestoreSubtractMeshes();
    // Points every sub-model support builder at the copy of its holder.
    void RelinkSubSupports(const DPU& source);
    bool IsCancelled() const;
    // An entry of the layer data and one of its layers, found without
    // inserting; null when the entry is missing or too short.
    CLayers* FindLayerData(const std::string& strName);
    CLayer* FindLayer(const std::string& strName, size_t nLayerIdx);
    // The tree of the planned layer at exactly this height, or null.
    CParamTree* FindLayerTree(double dHeight);
    // The heights of the plan, for the slicers.
    std::set<double> PlanHeights() const;
    // Appends to the plan unless it grew beyond kMaxPlanLayers (then empty).
    bool AddPlanLayer(std::map<double, double>& plan, double dTop, double dThick);
    void PlanFixedLayers(std::map<double, double>& plan, double d, double a, double zmax);
    void PlanAdaptiveLayers(std::map<double, double>& plan, double d, double a, double b, double c,
                            double zmax);
};
