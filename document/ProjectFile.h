#pragma once

// Project files: a folder of one ".prj" JSON file that names, by plain file
// name, the general configuration, each entity's print set and
// sub-configurations and its meshes, all in that folder.
//
// Reading and writing run on a worker thread and touch no document object:
// the document takes a snapshot of what it saves and commits what was read
// only once every file has been read whole. Projects arrive from outside,
// so every name must be a plain file name of a regular file in the folder,
// and any fault gives kProjectDamaged with nothing committed.

#include <QByteArray>
#include <QMatrix4x4>
#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/paramtree.h"
#include "geometry/cmesh.h"

// Results of saving and loading projects.
constexpr int kProjectOk = 0;
constexpr int kProjectNotModel = -400;          // an id is not a model entity
constexpr int kProjectPrjWriteFailed = -3502;   // the ".prj" could not be written
constexpr int kProjectPrjOpenFailed = -3503;    // the ".prj" could not be opened for writing
constexpr int kProjectMeshWriteFailed = -3504;  // a mesh file could not be written
constexpr int kProjectCfgWriteFailed = -3505;   // a parameter file could not be written
constexpr int kProjectFolderFailed = -3506;     // the project folder could not be made
constexpr int kProjectUnreadable = -3511;       // the project file cannot be opened
constexpr int kProjectDamaged = -3512;          // the project or a file it names is damaged
constexpr int kProjectCancelled = -9;           // stopped through the wait dialog

// The largest ".prj" read: a project of thousands of entities stays far
// below it.
constexpr int64_t kMaxProjectFileBytes = int64_t(16) << 20;
// Heights of sub-configuration ranges lie within this many mm.
constexpr double kMaxProjectHeight = 1e6;

// The JSON keys of the project file.
namespace ProjectKey
{
inline constexpr const char* kConfigGeneral = "config_general";
inline constexpr const char* kEntities = "entities";
inline constexpr const char* kConfigMain = "config_main";
inline constexpr const char* kConfigMainLink = "config_main_blink";
inline constexpr const char* kConfigSubs = "config_subs";
inline constexpr const char* kMeshMain = "mesh_main";
inline constexpr const char* kMeshSubs = "mesh_subs";
inline constexpr const char* kIdx = "idx";
inline constexpr const char* kZ0 = "z0";
inline constexpr const char* kZ1 = "z1";
inline constexpr const char* kLink = "blink";
inline constexpr const char* kSubConfig = "subcfg";
inline constexpr const char* kSubName = "subName";
inline constexpr const char* kSubType = "subType";
inline constexpr const char* kSubFlag = "subFlag";
}  // namespace ProjectKey

// --- The plan of a project: the checked names and values ---------------------

struct ProjectSubConfig
{
    int idx = 0;
    double z0 = 0.0;
    double z1 = 0.0;
    bool bLink = false;
    QString file;
};

struct ProjectSubModel
{
    QString file;
    int type = 0;
    int flag = 0;
};

struct ProjectEntity
{
    QString meshFile;
    QString configFile;
    bool bConfigLink = false;
    std::vector<ProjectSubConfig> subConfigs;
    std::vector<ProjectSubModel> subModels;
};

struct ProjectPlan
{
    QString generalConfig;
    std::vector<ProjectEntity> entities;
};

// Whether the name can only name a file inside a folder: not empty, "." or
// "..", no "/", "\" or control character.
bool IsPlainFileName(const QString& strName);

// A file name made of an entity's or sub-model's name: "_" for "/", "\" and
// control characters, "model" for "", "." and "..".
QString ProjectSafeName(const QString& strName);

// Reads the bytes of a ".prj" of the folder into the plan. kProjectOk, or
// kProjectDamaged with strBadFile naming the offending name (empty when the
// text itself is at fault): not a JSON object, a value of the wrong type, an
// integer beyond int, a sub-model type the engine does not know, a height
// not finite or beyond kMaxProjectHeight, a name that is not plain, not a
// regular file of the folder (a link included), named twice, or a mesh not
// of suffix ZMF, STL or MSH.
int ReadProjectPlan(const QByteArray& bytes, const QString& strFolder, ProjectPlan& plan,
                    QString& strBadFile);

// --- Reading a whole project on the worker --------------------------------------

struct LoadedSubModel
{
    CMesh mesh;
    QString name;  // the file name, under which the sub-model is known
    int type = 0;
    int flag = 0;
};

struct LoadedSubConfig
{
    ProjectSubConfig record;
    CParamTree config;
};

struct LoadedEntity
{
    CMesh mesh;
    QString meshPath;
    CParamTree config;
    bool bConfigLink = false;
    std::vector<LoadedSubConfig> subConfigs;
    std::vector<LoadedSubModel> subModels;
};

struct LoadedProject
{
    CParamTree general;
    std::vector<LoadedEntity> entities;
};

// The studio's mesh reader for a model suffix (upper case): its weld table
// and unit scale; the reader's result, -1 for another suffix or a mesh
// without facets.
int ReadModelMeshFile(CMesh& mesh, const QString& strPath, const QString& strSuffix,
                      double dUnitScale);

// Reads the project file and everything it names. kProjectOk,
// kProjectUnreadable (the ".prj" cannot be opened), kProjectDamaged with the
// offending file in strBadFile, or kProjectCancelled. Progress goes from 0
// to 1.
int ReadWholeProject(const QString& strPrjFile, double dUnitScale, const std::atomic<int>* pCancel,
                     std::atomic<double>* pProgress, LoadedProject& project, QString& strBadFile);

// --- Writing a snapshot on the worker ------------------------------------------

struct SnapshotMesh
{
    CMesh mesh;
    // The view's placement, applied on the worker.
    QMatrix4x4 placement;
    QString file;
};

struct SnapshotConfig
{
    CParamTree config;
    QString file;
};

struct ProjectSnapshot
{
    // The folder the project becomes (made unique again at the rename).
    QString folder;
    QString prjFile;
    QByteArray prjJson;
    std::vector<SnapshotConfig> configs;
    std::vector<SnapshotMesh> meshes;
};

// Fills the snapshot's meshes, in order, with copies of what the mesh
// writer reads of the sources (facets, and the untransformed vertices when
// a source keeps them), on a few threads.
void CopySnapshotMeshes(const std::vector<const CMesh*>& sources, ProjectSnapshot& snapshot);

// Writes the snapshot into a temporary folder beside its folder and renames
// that to the first free name of the folder, "_1", "_2", ... behind it, once
// every file is closed; a failure or a cancel removes it. kProjectOk with
// the folder written in strFolder, or the first failure's code.
int WriteProjectSnapshot(ProjectSnapshot& snapshot, const std::atomic<int>* pCancel,
                         std::atomic<double>* pProgress, QString& strFolder);
