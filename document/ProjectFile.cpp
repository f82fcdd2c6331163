/*
 * Turns a project folder into loaded meshes and parameter trees, and a prepared snapshot back into
 * such a folder. Reading goes in stages: the ".prj" text becomes a checked plan, the parameter
 * files are read one after another, then several threads load the meshes into slots that are
 * already allocated. Writing fills a hidden temporary folder with meshes and parameter files in
 * parallel, adds the ".prj" after them, and renames the folder as its last step. Both directions
 * share a cancel flag, which is polled between pieces of work, and a progress value that reaches 1
 * only on success. Callers must go by the return code, since a failed read can leave the output
 * partly filled.
 */
#include "document/ProjectFile.h"

#include <fcntl.h>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <thread>

#include "document/BuildJob.h"
#include "engine/dpu.h"
#include "foundation/cfutility.h"
#include "foundation/safefile.h"
#include "foundation/widepath.h"

namespace
{
// The studio welds loaded meshes with a smaller table than the mesh's own
// default: half the buckets per facet.
constexpr double kLoadWeldFactor = 2.0;
// Meshes are written in float coordinates.
constexpr bool kCsmFloat = true;
// Mesh files are read and written on this many threads at most: the disk,
// not the processor, sets the pace beyond it.
constexpr unsigned kMaxFileThreads = 8;
// How often the rename looks for a free folder name before it gives up.
constexpr int kMaxRenameTries = 1000;

using namespace ProjectKey;

// The checks of one ".prj", with the first fault kept.
class PlanReader
{
public:
    PlanReader(const QString& strFolder, QString& strBadFile)
        : m_folder(strFolder), m_strBadFile(strBadFile)
    {
    }

    // Faults do not stop the parsing by themselves: the getters record the fault and return a
    // harmless default, so a caller can run through several of them and ask here once before using
    // the values.
    bool Failed() const { return m_bFailed; }

    // Returns the checked name, or an empty string after recording a fault. A missing key is a
    // fault too, because an undefined value is not a string.
    QString Name(const QJsonObject& obj, const char* szKey, bool bMesh)
    {
        const QJsonValue value = obj.value(QLatin1String(szKey));
        if (!value.isString())
            return Fail(QString()), QString();
        const QString strName = value.toString();
        // The insert doubles as the duplicate test across the whole project, whatever the key: two
        // entities that name the same parameter file are refused, as is a mesh named twice.
        if (!IsPlainFileName(strName) || !m_names.insert(strName).second)
            return Fail(strName), QString();
        if (bMesh && !EqualsAnyOf(GetFileSuffix(strName).toUpper(), "ZMF", "STL", "MSH"))
            return Fail(strName), QString();
        const QFileInfo info(m_folder.filePath(strName));
        // A link could lead anywhere; a FIFO or device would never end.
        if (info.isSymLink() || !info.isFile())
            return Fail(strName), QString();
        return strName;
    }

    // A missing key reads as false, but a present value of another type, such as the number 1, is
    // a fault.
    bool Bool(const QJsonObject& obj, const char* szKey)
    {
        const QJsonValue value = obj.value(QLatin1String(szKey));
        if (value.isUndefined())
            return false;
        if (!value.isBool())
            Fail(QString());
        return value.toBool();
    }

    int Int(const QJsonObject& obj, const char* szKey)
    {
        const QJsonValue value = obj.value(QLatin1String(szKey));
        if (value.isUndefined())
            return 0;
        const double d = value.toDouble();
        if (!value.isDouble() || d != std::trunc(d) || d < std::numeric_limits<int>::min() ||
            d > std::numeric_limits<int>::max())
            return Fail(QString()), 0;
        return static_cast<int>(d);
    }

    double Height(const QJsonObject& obj, const char* szKey)
    {
        const QJsonValue value = obj.value(QLatin1String(szKey));
        if (value.isUndefined())
            return 0.0;
        const double d = value.toDouble();
        if (!value.isDouble() || !std::isfinite(d) || std::fabs(d) > kMaxProjectHeight)
            return Fail(QString()), 0.0;
        return d;
    }

    // The objects of an array; a missing array is empty.
    std::vector<QJsonObject> Objects(const QJsonObject& obj, const char* szKey)
    {
        std::vector<QJsonObject> objects;
        const QJsonValue value = obj.value(QLatin1String(szKey));
        if (value.isUndefined())
            return objects;
        if (!value.isArray())
            return Fail(QString()), objects;
        for (const QJsonValue& entry : value.toArray())
        {
            // One entry that is not an object fails the project; the entries gathered so far are
            // still returned, and the caller drops them once it sees Failed().
            if (!entry.isObject())
                return Fail(QString()), objects;
            objects.push_back(entry.toObject());
        }
        return objects;
    }

    void Fail(const QString& strName)
    {
        // Later faults leave the name alone, so the user is told of the first one, even if that
        // was an empty name for a fault in the text itself.
        if (!m_bFailed)
            m_strBadFile = strName;
        m_bFailed = true;
    }

private:
    QDir m_folder;
    // Refers to the caller's string, which has to outlive the reader.
    QString& m_strBadFile;
    std::set<QString> m_names;
    bool m_bFailed = false;
};

// Runs job(i) for i in [0, n) on a few threads; each index once.
template <class Job>
void RunFileJobs(size_t n, const Job& job)
{
    // hardware_concurrency() may return 0 when it does not know, hence the lower bound of 1. Three
    // jobs on 16 cores use 3 threads, twenty jobs on 16 cores use 8.
    const unsigned nThreads = static_cast<unsigned>(
        std::min<size_t>({n, kMaxFileThreads, std::max(1u, std::thread::hardware_concurrency())}));
    std::atomic<size_t> next{0};
    auto worker = [&]()
    {
        // The atomic increment hands each index to exactly one thread, so a slow file holds up
        // only the thread that reads it. Jobs run in no fixed order and must not write to shared
        // data without synchronisation.
        for (size_t i = next++; i < n; i = next++)
            job(i);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < nThreads; ++t)
        threads.emplace_back(worker);
    // The calling thread works as well, which is why the loop above starts at 1. With no jobs it
    // finds nothing to do and returns.
    worker();
    // Joining makes everything the jobs wrote visible to the caller, so results can be read
    // afterwards without a lock.
    for (std::thread& thread : threads)
        thread.join();
}

bool IsCancelled(const std::atomic<int>* pCancel)
{
    return pCancel && pCancel->load() != 0;
}

void SetProgress(std::atomic<double>* pProgress, double dValue)
{
    if (pProgress)
        pProgress->store(dValue);
}

// A parameter file that reads into at least one section.
bool ReadConfigFile(CParamTree& tree, const QString& strPath)
{
    return tree.ReadFile(strPath.toStdString()) > 0;
}
}  // namespace

bool IsPlainFileName(const QString& strName)
{
    if (strName.isEmpty() || strName == "." || strName == "..")
        return false;
    for (const QChar c : strName)
        if (c == '/' || c == '\\' || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString ProjectSafeName(const QString& strName)
{
    if (strName.isEmpty() || strName == "." || strName == "..")
        return QStringLiteral("model");
    QString strSafe = strName;
    // "a/b" becomes "a_b", and so does "a\b": different names can give the same result, so whoever
    // builds a project must still make names distinct, as ReadProjectPlan refuses repeats.
    for (QChar& c : strSafe)
        if (c == '/' || c == '\\' || c.category() == QChar::Other_Control)
            c = '_';
    return strSafe;
}

int ReadProjectPlan(const QByteArray& bytes, const QString& strFolder, ProjectPlan& plan,
                    QString& strBadFile)
{
    plan = ProjectPlan();
    strBadFile.clear();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return kProjectDamaged;
    const QJsonObject root = doc.object();
    PlanReader reader(strFolder, strBadFile);
    // The general configuration is required, whereas a missing entity array simply gives a plan
    // without entities.
    plan.generalConfig = reader.Name(root, kConfigGeneral, false);
    for (const QJsonObject& obj : reader.Objects(root, kEntities))
    {
        // Stops further file checks after a fault. The inner loops may still run to their end,
        // which does no harm because the whole plan is discarded below.
        if (reader.Failed())
            break;
        ProjectEntity entity;
        entity.meshFile = reader.Name(obj, kMeshMain, true);
        entity.configFile = reader.Name(obj, kConfigMain, false);
        entity.bConfigLink = reader.Bool(obj, kConfigMainLink);
        for (const QJsonObject& sub : reader.Objects(obj, kConfigSubs))
        {
            ProjectSubConfig record;
            record.idx = reader.Int(sub, kIdx);
            record.z0 = reader.Height(sub, kZ0);
            record.z1 = reader.Height(sub, kZ1);
            record.bLink = reader.Bool(sub, kLink);
            record.file = reader.Name(sub, kSubConfig, false);
            entity.subConfigs.push_back(record);
        }
        for (const QJsonObject& sub : reader.Objects(obj, kMeshSubs))
        {
            ProjectSubModel record;
            record.file = reader.Name(sub, kSubName, true);
            record.type = reader.Int(sub, kSubType);
            // A type no part of the studio knows would index its tables.
            if (record.type < SMT_Union || record.type > SMT_Support)
                reader.Fail(record.file);
            record.flag = reader.Int(sub, kSubFlag);
            entity.subModels.push_back(record);
        }
        plan.entities.push_back(std::move(entity));
    }
    if (reader.Failed())
    {
        plan = ProjectPlan();
        return kProjectDamaged;
    }
    return kProjectOk;
}

int ReadModelMeshFile(CMesh& mesh, const QString& strPath, const QString& strSuffix,
                      double dUnitScale)
{
    mesh.m_dLoadFactor = kLoadWeldFactor;
    mesh.m_dUnitScale = dUnitScale;
    const std::u16string strWide = strPath.toStdU16String();
    // Stays -1 when no branch matches. The comparison is case-sensitive, so callers pass the
    // suffix in upper case.
    int nRet = -1;
    if (strSuffix == "STL")
        nRet = mesh.LoadStl(strWide);
    else if (strSuffix == "MSH")
        nRet = mesh.LoadMsh(strWide);
    else if (strSuffix == "ZMF")
        nRet = mesh.LoadCsm(strWide);
    // A mesh without facets has no box and nothing to show or print.
    if (nRet >= 0 && mesh.m_Facets.empty())
        nRet = -1;
    return nRet;
}

int ReadWholeProject(const QString& strPrjFile, double dUnitScale, const std::atomic<int>* pCancel,
                     std::atomic<double>* pProgress, LoadedProject& project, QString& strBadFile)
{
    SetProgress(pProgress, 0.0);
    project = LoadedProject();
    // Names the project file until something more precise is known, so the early returns below
    // already report the right file.
    strBadFile = strPrjFile;
    int64_t nSize = 0;
    FILE* pFile = OpenRegularFileForRead(strPrjFile.toStdString(), &nSize);
    if (!pFile)
        return kProjectUnreadable;
    QByteArray bytes;
    bool bTooLarge = nSize > kMaxProjectFileBytes;
    if (!bTooLarge)
    {
        // One byte more than the limit shows a file that grew meanwhile.
        bytes.resize(static_cast<int>(kMaxProjectFileBytes) + 1);
        // A file of exactly 16777216 bytes passes; one that yields 16777217 is refused, even if
        // its size was reported as smaller when it was opened.
        const size_t nRead = std::fread(bytes.data(), 1, static_cast<size_t>(bytes.size()), pFile);
        bytes.resize(static_cast<int>(nRead));
        bTooLarge = static_cast<int64_t>(nRead) > kMaxProjectFileBytes;
    }
    std::fclose(pFile);
    if (bTooLarge)
        return kProjectDamaged;

    const QDir folder = QFileInfo(strPrjFile).absoluteDir();
    ProjectPlan plan;
    QString strBadName;
    if (ReadProjectPlan(bytes, folder.path(), plan, strBadName) != kProjectOk)
    {
        if (!strBadName.isEmpty())
            strBadFile = strBadName;
        return kProjectDamaged;
    }
    auto path = [&folder](const QString& strName) { return folder.filePath(strName); };
    auto damaged = [&strBadFile](const QString& strName)
    {
        strBadFile = strName;
        return kProjectDamaged;
    };

    if (!ReadConfigFile(project.general, path(plan.generalConfig)))
        return damaged(plan.generalConfig);
    struct MeshJob
    {
        CMesh* pMesh;
        QString file;
    };
    std::vector<MeshJob> jobs;
    // Sized before the loop because the jobs later hold pointers to meshes inside these elements;
    // growing the vector after that would leave them dangling.
    project.entities.resize(plan.entities.size());
    for (size_t i = 0; i < plan.entities.size(); ++i)
    {
        const ProjectEntity& entity = plan.entities[i];
        LoadedEntity& loaded = project.entities[i];
        loaded.meshPath = path(entity.meshFile);
        loaded.bConfigLink = entity.bConfigLink;
        if (!ReadConfigFile(loaded.config, path(entity.configFile)))
            return damaged(entity.configFile);
        for (const ProjectSubConfig& record : entity.subConfigs)
        {
            loaded.subConfigs.push_back({record, CParamTree()});
            if (!ReadConfigFile(loaded.subConfigs.back().config, path(record.file)))
                return damaged(record.file);
        }
        loaded.subModels.resize(entity.subModels.size());
        for (size_t k = 0; k < entity.subModels.size(); ++k)
        {
            LoadedSubModel& sub = loaded.subModels[k];
            sub.name = entity.subModels[k].file;
            sub.type = entity.subModels[k].type;
            sub.flag = entity.subModels[k].flag;
        }
        if (IsCancelled(pCancel))
            return kProjectCancelled;
    }
    // The references are taken once every vector has its final size.
    for (size_t i = 0; i < plan.entities.size(); ++i)
    {
        LoadedEntity& loaded = project.entities[i];
        jobs.push_back({&loaded.mesh, plan.entities[i].meshFile});
        for (LoadedSubModel& sub : loaded.subModels)
            jobs.push_back({&sub.mesh, sub.name});
    }

    // One slot per job, written only by the thread that has that index, so no lock is needed.
    std::vector<int> results(jobs.size(), 0);
    std::atomic<size_t> nDone{0};
    RunFileJobs(jobs.size(),
                [&](size_t i)
                {
                    if (IsCancelled(pCancel))
                    {
                        // Remaining jobs still get drawn after a cancel, but each returns here at
                        // once, so the threads finish quickly.
                        results[i] = kProjectCancelled;
                        return;
                    }
                    const QString& strFile = jobs[i].file;
                    CMesh& mesh = *jobs[i].pMesh;
                    results[i] = ReadModelMeshFile(mesh, path(strFile),
                                                   GetFileSuffix(strFile).toUpper(), dUnitScale);
                    // Measured here rather than when the model is
                    // registered on the document's thread.
                    if (results[i] == 0)
                    {
                        mesh.GetArea(true);
                        mesh.GetVolume(true);
                    }
                    // The extra 1 in the divisor keeps the value below 1 until everything is
                    // accepted: three meshes give 0.25, 0.5 and 0.75.
                    SetProgress(pProgress, static_cast<double>(++nDone) /
                                               static_cast<double>(jobs.size() + 1));
                });
    // Goes by job order rather than completion order: the first job with a nonzero result decides
    // what is reported.
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        if (results[i] == kProjectCancelled)
            return kProjectCancelled;
        if (results[i] != 0)
            return damaged(jobs[i].file);
    }
    // Catches a cancel that came while the last meshes were loading, when no job was left to
    // notice it.
    if (IsCancelled(pCancel))
        return kProjectCancelled;
    strBadFile.clear();
    SetProgress(pProgress, 1.0);
    return kProjectOk;
}

namespace
{
// The temporary folder: hidden, beside the target, named after it.
QString MakeTemporaryFolder(const QString& strTarget)
{
    const QFileInfo target(strTarget);
    const QString strParent = target.absolutePath();
    if (!MakePath(strParent))
        return QString();
    for (int i = 0; i < kMaxRenameTries; ++i)
    {
        // For "/work/demo" the candidates are "/work/.demo.part0", "/work/.demo.part1" and so on.
        // Sharing the parent with the target matters, because a rename cannot move a folder to
        // another file system.
        const QString strTemp = strParent + "/." + target.fileName() + QString(".part%1").arg(i);
        // exists() follows links and is false for a broken one, so links are tested separately.
        if (QFileInfo(strTemp).exists() || QFileInfo(strTemp).isSymLink())
            continue;
        // mkdir fails if the name was taken since the test above, and the loop moves on to the
        // next number.
        if (QDir().mkdir(strTemp))
            return strTemp;
    }
    return QString();
}

// Renames the finished folder to the target, or the first free "_n" beside
// it; never over a folder that appeared meanwhile.
bool RenameToFreeName(const QString& strTemp, const QString& strTarget, QString& strFinal)
{
    for (int i = 0; i < kMaxRenameTries; ++i)
    {
        strFinal = GetUniqueFileName(strTarget, "_", 1);
        if (strFinal.isEmpty())
            return false;
        // RENAME_NOREPLACE makes the kernel refuse an existing target, closing the gap between
        // finding a free name and using it. Without it, rename could replace an empty folder.
        if (::renameat2(AT_FDCWD, strTemp.toUtf8().constData(), AT_FDCWD,
                        strFinal.toUtf8().constData(), RENAME_NOREPLACE) == 0)
            return true;
        // Only a name that was taken meanwhile is worth another try; other errors would come back
        // each time. strFinal then still holds the last candidate, which the caller clears.
        if (errno != EEXIST && errno != ENOTEMPTY)
            return false;
    }
    return false;
}
}  // namespace

void CopySnapshotMeshes(const std::vector<const CMesh*>& sources, ProjectSnapshot& snapshot)
{
    // The sources must stay unchanged until this returns. Only mesh data is filled in; placement
    // and file name of each entry are left as they are.
    RunFileJobs(std::min(sources.size(), snapshot.meshes.size()),
                [&](size_t i)
                {
                    const CMesh& source = *sources[i];
                    CMesh& copy = snapshot.meshes[i].mesh;
                    copy.m_nEntityID = source.m_nEntityID;
                    copy.m_Facets = source.m_Facets;
                    // WriteProjectSnapshot bakes the placement into this copy later, so vertices
                    // that already carry a transform would be moved twice.
                    copy.m_Vertexes = source.m_UntransformedVertexes.empty()
                                          ? source.m_Vertexes
                                          : source.m_UntransformedVertexes;
                });
}

int WriteProjectSnapshot(ProjectSnapshot& snapshot, const std::atomic<int>* pCancel,
                         std::atomic<double>* pProgress, QString& strFolder)
{
    SetProgress(pProgress, 0.0);
    strFolder.clear();
    const QString strTemp = MakeTemporaryFolder(snapshot.folder);
    if (strTemp.isEmpty())
        return kProjectFolderFailed;
    const QDir temp(strTemp);
    // The meshes first, the longest jobs; the parameter files fill in.
    const size_t nMeshes = snapshot.meshes.size();
    // Indices below nMeshes are meshes, the rest parameter files: with 2 meshes and 3 files, job 4
    // is configs[2].
    const size_t nJobs = nMeshes + snapshot.configs.size();
    std::vector<int> results(nJobs, kProjectOk);
    std::atomic<size_t> nDone{0};
    RunFileJobs(nJobs,
                [&](size_t i)
                {
                    // A skipped job keeps kProjectOk in its slot; the cancel checks after the run
                    // keep such an incomplete folder from being renamed.
                    if (IsCancelled(pCancel))
                        return;
                    if (i >= nMeshes)
                    {
                        const SnapshotConfig& config = snapshot.configs[i - nMeshes];
                        if (config.config.WriteFile(temp.filePath(config.file).toStdString()) < 0)
                            results[i] = kProjectCfgWriteFailed;
                        return;
                    }
                    SnapshotMesh& item = snapshot.meshes[i];
                    // Changes the snapshot's mesh in place, and the mesh is emptied after saving,
                    // so a snapshot can be written only once.
                    BakeMeshTransform(item.mesh, item.placement);
                    if (item.mesh.SaveCsm(temp.filePath(item.file).toStdU16String(), std::string(),
                                          kCsmFloat) < 0)
                        results[i] = kProjectMeshWriteFailed;
                    // The copy is not needed once written.
                    item.mesh = CMesh();
                    SetProgress(pProgress,
                                static_cast<double>(++nDone) / static_cast<double>(nMeshes + 1));
                });
    int nRet = kProjectOk;
    // A parameter file failure outranks a mesh failure, whichever happened first.
    for (int nCode : {kProjectCfgWriteFailed, kProjectMeshWriteFailed})
        if (nRet == kProjectOk && std::find(results.begin(), results.end(), nCode) != results.end())
            nRet = nCode;
    // The ".prj" is written only when the files it names have all been written.
    if (nRet == kProjectOk && !IsCancelled(pCancel))
    {
        SafeFileWriter writer(temp.filePath(snapshot.prjFile).toStdString());
        if (!writer.IsOpen())
            nRet = kProjectPrjOpenFailed;
        else if (!writer.Write(snapshot.prjJson.constData(),
                               static_cast<size_t>(snapshot.prjJson.size())) ||
                 !writer.Commit())
            nRet = kProjectPrjWriteFailed;
    }
    // A real failure keeps its code even if the user cancelled as well.
    if (nRet == kProjectOk && IsCancelled(pCancel))
        nRet = kProjectCancelled;
    // The rename comes last, so the target name never shows a half-written project. The name may
    // differ from the one asked for, which is why it is handed back in strFolder.
    if (nRet == kProjectOk && !RenameToFreeName(strTemp, snapshot.folder, strFolder))
        nRet = kProjectFolderFailed;
    if (nRet != kProjectOk)
    {
        // Also reached after a failed rename, when the temporary folder is still in its place.
        QDir(strTemp).removeRecursively();
        strFolder.clear();
        return nRet;
    }
    SetProgress(pProgress, 1.0);
    return kProjectOk;
}
