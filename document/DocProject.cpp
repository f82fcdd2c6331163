// Project files of the document: a snapshot taken here and written by a
// worker, or a project read whole by a worker and committed here. The
// worker touches no document object; its result comes back as a queued
// call, and the wait dialog stays open meanwhile.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>
#include <set>
#include <thread>

#include "Tools/paramcontrol.h"
#include "document/CDataDoc.h"
#include "document/DocCheck.h"
#include "document/DocumentHost.h"
#include "document/ProjectFile.h"
#include "foundation/TLanguage.h"
#include "foundation/cfutility.h"

namespace
{
// The general configuration a project brings becomes current under this key.
const QString kProjectConfigKey = QStringLiteral("Project Config");
const std::string kProjectConfigDesc = "The imported config from project";
// The wait dialog of a project: it closes itself after this long at most.
constexpr int kProjectWaitMs = 300000;
constexpr double kInchScale = 25.4;

// The file name of a mesh: the safe name with its suffix replaced by "zmf",
// then "_1", "_2", ... behind the base name while it is taken.
QString UniqueMeshName(const QString& strName, std::set<QString>& taken)
{
    const QString strSafe = ProjectSafeName(strName);
    const int nDot = strSafe.lastIndexOf('.');
    const QString strBase = nDot > 0 ? strSafe.left(nDot) : strSafe;
    QString strFile = strBase + ".zmf";
    for (int n = 1; taken.count(strFile) != 0; ++n)
        strFile = strBase + "_" + QString::number(n) + ".zmf";
    taken.insert(strFile);
    return strFile;
}
}  // namespace

// A project job. The worker leaves its outcome here under the mutex and
// asks for ProjectJobDone by name: no data of ours travels in Qt's event
// queue, whose locking the thread checker cannot see.
struct ProjectJob
{
    std::thread worker;
    std::shared_ptr<BuildControl> control;
    bool bLoad = false;
    QString strFile;  // the project file of a load

    std::mutex mutex;
    int nResult = kProjectOk;
    QString strFolder;   // the folder written, or the target of a failed save
    QString strBadFile;  // the file a load failed on
    std::shared_ptr<LoadedProject> project;

    // Called last by the worker.
    void Post(CDataDoc* pDoc, int nCode, const QString& strWhere,
              std::shared_ptr<LoadedProject> loaded)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            nResult = nCode;
            (bLoad ? strBadFile : strFolder) = strWhere;
            project = std::move(loaded);
        }
        QMetaObject::invokeMethod(pDoc, "ProjectJobDone", Qt::QueuedConnection);
    }
    // A job still running when the document goes is stopped first.
    ~ProjectJob()
    {
        if (worker.joinable())
        {
            control->m_nCancel.store(1);
            worker.join();
        }
    }
};

bool CDataDoc::IsProjectBusy() const
{
    return m_pProjectJob != nullptr;
}

bool CDataDoc::RefuseWhileProjectBusy()
{
    if (!IsProjectBusy())
        return false;
    Prompt(Trans("Project file in progress, please wait"), kPromptWarning);
    return true;
}

void CDataDoc::StartProjectJob(const QString& strPrompt)
{
    m_nCancel.store(0);
    m_dProgress.store(0.0);
    m_pProjectJob = std::make_shared<ProjectJob>();
    m_pProjectJob->control = m_pBuildControl;
    if (m_pBinder)
        m_pBinder->Wait(kProjectWaitMs, false, true, Trans(strPrompt), "cancel");
}

int CDataDoc::SnapshotProject(const std::vector<int>& ids, const QString& prjName,
                              ProjectSnapshot& snapshot)
{
    const QString strPrj = ProjectSafeName(prjName);
    std::set<QString> meshNames;
    std::vector<const CMesh*> sources;
    QJsonArray entities;
    snapshot.prjFile = strPrj + ".prj";
    snapshot.configs.push_back({GeneralConfig(), strPrj + ".cfg"});
    for (int nID : ids)
    {
        ModelEntity* pModel = FindModel(nID);
        if (!pModel || pModel->property.type != EntityType::MeshEntity)
            return kProjectNotModel;
        EntityProperty& property = pModel->property;
        QJsonObject entity;
        const QString strConfig = QString("%1_%2.cfg").arg(strPrj).arg(nID);
        snapshot.configs.push_back({GetMatchedPrintSet(nID), strConfig});
        entity[ProjectKey::kConfigMain] = strConfig;
        entity[ProjectKey::kConfigMainLink] = property.mainConfig.bLink;
        QJsonArray subConfigs;
        for (const auto& [nIdx, record] : property.configs)
        {
            const QString strSub = QString("%1_%2_sub%3.cfg").arg(strPrj).arg(nID).arg(nIdx);
            snapshot.configs.push_back({record.config, strSub});
            QJsonObject sub;
            sub[ProjectKey::kIdx] = nIdx;
            sub[ProjectKey::kZ0] = record.z0;
            sub[ProjectKey::kZ1] = record.z1;
            sub[ProjectKey::kLink] = record.bLink;
            sub[ProjectKey::kSubConfig] = strSub;
            subConfigs.append(sub);
        }
        entity[ProjectKey::kConfigSubs] = subConfigs;

        const QString strMesh = UniqueMeshName(property.name, meshNames);
        snapshot.meshes.push_back({CMesh(), EntityTransform(nID), strMesh});
        sources.push_back(&pModel->mesh);
        entity[ProjectKey::kMeshMain] = strMesh;
        QJsonArray subModels;
        int k = 0;
        for (const SubModel& subModel : property.dpu.m_SubModels)
        {
            const QString strSubMesh = UniqueMeshName(
                QString("Sub%1_").arg(k++) + QString::fromStdString(subModel.name), meshNames);
            snapshot.meshes.push_back(
                {CMesh(), EntityTransform(subModel.mesh.m_nEntityID), strSubMesh});
            sources.push_back(&subModel.mesh);
            QJsonObject sub;
            sub[ProjectKey::kSubName] = strSubMesh;
            sub[ProjectKey::kSubType] = subModel.subType;
            sub[ProjectKey::kSubFlag] = subModel.flag;
            subModels.append(sub);
        }
        entity[ProjectKey::kMeshSubs] = subModels;
        entities.append(entity);
    }
    CopySnapshotMeshes(sources, snapshot);
    QJsonObject root;
    root[ProjectKey::kConfigGeneral] = strPrj + ".cfg";
    root[ProjectKey::kEntities] = entities;
    snapshot.prjJson = QJsonDocument(root).toJson(QJsonDocument::Indented);
    return kProjectOk;
}

int CDataDoc::SaveProject(std::vector<int> ids, QString folderName, QString prjName)
{
    CheckThread();
    if (RefuseWhileBuilding())
        return kDocBusy;
    if (!DOC_CHECK(!ids.empty(), "Not entity to save in the project"))
        return kProjectNotModel;
    auto snapshot = std::make_shared<ProjectSnapshot>();
    snapshot->folder = folderName;
    const int nRet = SnapshotProject(ids, prjName, *snapshot);
    if (nRet != kProjectOk)
    {
        Prompt(TLanguage::GetInstance()->TransNumWith(nRet, folderName), kPromptWarning);
        return nRet;
    }
    StartProjectJob("Saving project");
    ProjectJob* pJob = m_pProjectJob.get();
    pJob->worker = std::thread(
        [this, pJob, snapshot]()
        {
            QString strFolder;
            const int nResult = WriteProjectSnapshot(*snapshot, &pJob->control->m_nCancel,
                                                     &pJob->control->m_dProgress, strFolder);
            pJob->Post(this, nResult, nResult == kProjectOk ? strFolder : snapshot->folder,
                       nullptr);
        });
    return 0;
}

void CDataDoc::ProjectJobDone()
{
    if (!m_pProjectJob)
        return;
    std::shared_ptr<ProjectJob> job = std::move(m_pProjectJob);
    // The worker has posted its last word; joining waits for its return.
    job->worker.join();
    std::lock_guard<std::mutex> lock(job->mutex);
    if (job->bLoad)
        FinishProjectLoad(job->nResult, job->strFile, job->strBadFile, *job->project);
    else
        FinishProjectSave(job->nResult, job->strFolder);
}

void CDataDoc::FinishProjectSave(int nRet, const QString& strFolder)
{
    if (m_pBinder)
        m_pBinder->Wait(-1, false, false, QString(), QString());
    if (nRet == kProjectOk)
        Prompt("Save project: " + strFolder + ". Success!", kPromptInfo);
    else
        Prompt(TLanguage::GetInstance()->TransNumWith(nRet, strFolder), kPromptWarning);
}

int CDataDoc::LoadProject(QString fileName)
{
    CheckThread();
    if (RefuseWhileBuilding())
        return kDocBusy;
    const double dUnitScale = ParamControl::GetInstance()->unit() == "inch" ? kInchScale : 1.0;
    StartProjectJob("Loading project");
    ProjectJob* pJob = m_pProjectJob.get();
    pJob->bLoad = true;
    pJob->strFile = fileName;
    pJob->worker = std::thread(
        [this, pJob, fileName, dUnitScale]()
        {
            auto project = std::make_shared<LoadedProject>();
            QString strBadFile;
            const int nResult = ReadWholeProject(fileName, dUnitScale, &pJob->control->m_nCancel,
                                                 &pJob->control->m_dProgress, *project, strBadFile);
            pJob->Post(this, nResult, strBadFile, std::move(project));
        });
    return 0;
}

void CDataDoc::FinishProjectLoad(int nRet, const QString& strFile, const QString& strBadFile,
                                 LoadedProject& project)
{
    if (m_pBinder)
        m_pBinder->Wait(-1, false, false, QString(), QString());
    if (nRet != kProjectOk)
    {
        Prompt(TLanguage::GetInstance()->TransNumWith(nRet,
                                                      strBadFile.isEmpty() ? strFile : strBadFile),
               kPromptWarning);
        return;
    }
    CommitProject(project);
    Prompt("Load project: " + strFile, kPromptInfo);
}

void CDataDoc::CommitProject(LoadedProject& project)
{
    ParamControl* pFacade = ParamControl::GetInstance();
    ConfigManager& manager = pFacade->m_CfgManager;
    const std::string strKey = kProjectConfigKey.toStdString();
    pFacade->deleteConfig(kProjectConfigKey);
    manager.m_Configs[strKey] = std::move(project.general);
    manager.SetCfgDesc(strKey, kProjectConfigDesc);
    manager.SaveConfig(strKey);
    pFacade->setGeneralConfig(kProjectConfigKey);
    // The platform follows the configuration alone. Rebuilt before the
    // entities are announced, its flush of the renderer's queue does not
    // run the vertex builds of the new models here.
    SetMachine();

    for (LoadedEntity& loaded : project.entities)
    {
        m_Meshes.emplace_back();
        ModelEntity& model = m_Meshes.back();
        CMesh& mesh = model.mesh;
        mesh = std::move(loaded.mesh);
        const int nID = NewEntityID();
        mesh.m_nEntityID = nID;
        if (mesh.m_Box.min.x == _BoundBox3<_Point3<double>>::kEmptyMin)
            mesh.CalcBoundBox();
        emit signal_AddMeshToGL(&mesh);
        RegisterMeshEntity(mesh, loaded.meshPath);
        if (!FindLayerModel(ENTITYID_AUXI) && pFacade->isDoubleNozzle())
            emit signal_ProcessCmd("auxi " + pFacade->GetAuxiPath());
        emit signal_ActionFinish(kFinishModelLoaded, 0);

        for (LoadedSubModel& sub : loaded.subModels)
        {
            sub.mesh.m_nEntityID = NewEntityID();
            AnnounceSubModel(model.property, nID, sub.mesh, sub.name.toStdString());
            SetSubModelTypeFlag(nID, sub.mesh.m_nEntityID, sub.type, sub.flag);
        }
        GetMatchedPrintSet(nID).MergeValues(loaded.config, false, true);
        model.property.mainConfig.bLink = loaded.bConfigLink;
        for (LoadedSubConfig& sub : loaded.subConfigs)
        {
            GetSubPrintSet(nID, sub.record.idx).MergeValues(sub.config, false, true);
            ConfigRecord& record = model.property.configs[sub.record.idx];
            record.z0 = sub.record.z0;
            record.z1 = sub.record.z1;
            record.bLink = sub.record.bLink;
        }
    }
    if (m_pBinder)
        m_pBinder->UICmd("config_update");
    emit signal_UpdateModelTreeByRender();
}
