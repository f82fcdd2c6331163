#pragma once

// A path build split by thread. CDataDoc::BeginBuild, on the document's
// thread, copies everything the build reads (the model meshes and engines,
// the placements the view shows, the print sets and their height ranges, the
// auxiliary layers, the task folder and the user name) into a job;
// RunBuildJob builds on those copies on any thread, touching neither the
// document nor the renderer; CDataDoc::FinishBuild, back on the document's
// thread, turns the results into entities, prompts and signals.
//
// The job keeps the document's cancel and progress block alive, so a worker
// that outlives its document still writes live memory; a finish posted to a
// destroyed document is dropped (PostFinishBuild).

#include <QMatrix4x4>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dpu.h"
#include "engine/sliceparams.h"
#include "foundation/paramtree.h"
#include "geometry/cmesh.h"
#include "geometry/path.h"

class CDataDoc;
struct BuildControl;

// The pipeline's last step of a path build, and the steps it skips.
constexpr int kBuildLastStep = 11;
constexpr unsigned kBuildSkipNone = 0;
// The tolerance (mm) of the contour optimising of a finished "Scan Path".
constexpr double kScanPathOptimizeTolerance = 0.01;

// A sub-configuration as the build applies it: its print set on a height
// range.
struct BuildRange
{
    double z0 = 0.0;
    double z1 = 0.0;
    CParamTree config;
};

// One model of a build: the copies it is built from and what the worker
// made of it.
struct BuildModel
{
    // --- Copied at the start ---------------------------------------------
    int nModelID = 0;
    QString strModelName;
    // The slice result's file path ("<model path>.layer") and name.
    QString strLayerPath;
    QString strLayerName;
    CMesh mesh;
    // The model's engine with its sub-models and supports, without layer
    // data and plan; the supports refer to the copied mesh.
    DPU dpu;
    QMatrix4x4 modelTransform;
    // Placements of the sub-models and of every support's three meshes, by
    // entity id.
    std::vector<std::pair<int, QMatrix4x4>> partTransforms;
    CParamTree printSet;
    std::vector<CThickSection> sections;
    std::vector<BuildRange> ranges;
    // Read before the build: it chooses the engine clear at the end.
    bool bHadSupport = false;

    // --- Made by the worker ----------------------------------------------
    bool bRun = false;
    int nResult = 0;
    double dSeconds = 0.0;
    // Of those, the seconds of the document's own work beside the engine's:
    // baking the placements, optimising the contours, copying the layers.
    double dDocSeconds = 0.0;
    // The optimised "Scan Path": the slice result's layers.
    CLayers layers;
    // With task saving: the task file, the engine's save result and the
    // ordered layers the task model takes.
    QString strTaskPath;
    int nSaveResult = 0;
    // The save made the task file: nothing was at its path before. Only such
    // a file goes when a stop drops the model.
    bool bTaskFileNew = false;
    bool bHasTask = false;
    CLayers taskLayers;
};

struct BuildJob
{
    int nVersion = 2;
    bool bSaveTasks = false;
    // In the document's list order. A list: each model's engine and supports
    // point at its mesh.
    std::list<BuildModel> models;
    // The auxiliary model's layers, placed, when one exists.
    bool bHasAuxi = false;
    CLayers auxiLayers;
    QString strTempTask;
    std::string strUserName;
    std::shared_ptr<BuildControl> control;
    // The result: the last model's, 0 without models.
    int nResult = 0;
    // Set, with release order, when RunBuildJob has ended.
    std::atomic<bool> bRunDone{false};
    // Called by FinishBuild with the result, last.
    std::function<void(int)> callback;

    // Read and written on the document's thread only.
    QPointer<CDataDoc> pDoc;
};

// Builds the job's models in order on the calling thread; stops after a
// model whose build fails or is cancelled. Touches no document and no
// renderer. The stop flag is read after the engine, after the contour
// optimising and after the task save: a model it catches on any of them is
// cancelled, with its task file removed.
void RunBuildJob(BuildJob& job);
void RunBuildJob(const std::shared_ptr<BuildJob>& job);

// For a stop that came after the worker's last look at the flag, before the
// hand-over: the last model that ran, when it succeeded, becomes a cancelled
// one and its task file goes, as if the stop had come during its build. The
// job's result becomes the cancel's. True when a model was dropped.
bool StopLastBuiltModel(BuildJob& job);

// Queues the job's finish on the application's thread; dropped there when
// the document is gone. Callable from any thread.
void PostFinishBuild(const std::shared_ptr<BuildJob>& job);

// Bakes a placement into the mesh: the vertices become the placed
// untransformed ones (kept in the backup) and the box follows them.
void BakeMeshTransform(CMesh& mesh, const QMatrix4x4& matrix);

// Moves every contour point in the plane by the placement (0.001 mm units,
// truncated toward zero and kept within +-1e9 units, so a far placement never
// makes a point the contour type cannot hold); heights stay.
void MoveLayersInPlane(CLayers& layers, const QMatrix4x4& matrix);
