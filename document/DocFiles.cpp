// Loading and saving models, configurations and print sets.

#include <QString>

#include "Tools/paramcontrol.h"
#include "document/CDataDoc.h"
#include "document/DocCheck.h"
#include "document/ProjectFile.h"
#include "engine/taskfiles.h"
#include "foundation/cfutility.h"

namespace
{
// Millimetres per inch.
constexpr double kInchScale = 25.4;
// Meshes are written for projects and saves in float coordinates.
constexpr bool kCsmFloat = true;
constexpr int kMshVersion = 100;
// The result of a read or write without its own code.
constexpr int kFileFailed = -1;

bool IsModelSuffix(const QString& strSuffix)
{
    return EqualsAnyOf(strSuffix, "STL", "MSH", "ZMF", "SMP");
}

QString OpenFailure(const QString& strFile)
{
    return CDataDoc::Trans("Can't open file") + ":" + strFile;
}
}  // namespace

int CDataDoc::ReadMeshFile(CMesh& mesh, const QString& strPath, const QString& strSuffix)
{
    const bool bInch = ParamControl::GetInstance()->unit() == "inch";
    // With the unit set to inch, a coordinate of 2 in the file becomes 50.8; otherwise coordinates
    // are taken as they are.
    return ReadModelMeshFile(mesh, strPath, strSuffix, bInch ? kInchScale : 1.0);
}

// The suffix picks the reader. A result of 0 is a full success. A positive one keeps the entity
// but shows the open warning and sends no finish signal, and a negative one removes the entry
// again.
int CDataDoc::LoadModel(QString fileName)
{
    CheckThread();
    if (RefuseWhileBuilding())
        return kDocBusy;
    const QString strSuffix = GetFileSuffix(fileName).toUpper();
    const QString strName = GetFileName(fileName);
    ParamControl* pFacade = ParamControl::GetInstance();

    if (IsModelSuffix(strSuffix))
    {
        // The mesh is read straight into its list entry, whose address stays the same, so the
        // pointer sent with the signal below refers to the document's own mesh.
        m_Meshes.emplace_back();
        auto it = std::prev(m_Meshes.end());
        CMesh& mesh = it->mesh;
        mesh.m_nEntityID = NewEntityID();
        const int nRet = ReadMeshFile(mesh, fileName, strSuffix);
        if (nRet < 0)
        {
            // Never announced: nothing of it is queued.
            m_Meshes.erase(it);
            emit signal_UpdateModelTreeByRender();
            Prompt(OpenFailure(fileName), kPromptWarning);
            return nRet;
        }
        // The empty marker shows that the reader left no box, and only then is one computed.
        if (mesh.m_Box.min.x == _BoundBox3<_Point3<double>>::kEmptyMin)
            mesh.CalcBoundBox();
        emit signal_AddMeshToGL(&mesh);
        RegisterMeshEntity(mesh, fileName);
        // On a double nozzle machine the first model loaded also requests the auxi model. Later
        // loads find it in the list and skip this.
        if (!FindLayerModel(ENTITYID_AUXI) && pFacade->isDoubleNozzle())
            emit signal_ProcessCmd("auxi " + pFacade->GetAuxiPath());
        emit signal_UpdateModelTreeByRender();
        if (nRet == 0)
        {
            emit signal_ActionFinish(kFinishModelLoaded, 0);
            return 0;
        }
        Prompt(OpenFailure(fileName), kPromptWarning);
        return nRet;
    }

    // TSK and AUX go through the engine's task loader and PATH through the plain layer reader,
    // which leaves no task behind.
    const bool bTask = strSuffix == "TSK" || strSuffix == "AUX";
    if (bTask || strSuffix == "PATH")
    {
        const bool bAuxi = strSuffix == "AUX";
        m_LayerModels.emplace_back();
        auto it = std::prev(m_LayerModels.end());
        if (bAuxi)
        {
            // There is one auxi model at most. Loading the same file again drops the new entry and
            // returns 0 without reading; a different file first removes the old model, so that the
            // fixed ID is free.
            if (EntityProperty* pOld = GetEntityProperty(ENTITYID_AUXI))
            {
                if (pOld->filePath == fileName)
                {
                    m_LayerModels.erase(it);
                    return 0;
                }
                DelEntity(ENTITYID_AUXI);
            }
        }
        CLayers& layers = it->layers;
        EntityProperty& property = it->property;
        const std::u16string strWide = fileName.toStdU16String();
        const int nRet =
            bTask ? property.dpu.LoadTasktoLayerModel(strWide, &layers, GeneralConfig(), 0)
                  : LoadPathFile(strWide, layers);
        if (nRet >= 0)
        {
            int nID = 0;
            if (bAuxi)
            {
                DOC_CHECK(GetEntityProperty(ENTITYID_AUXI) == nullptr,
                          "GetEntityProperty(ENTITYID_AUXI)==nullptr && \"There is already one "
                          "auxi model!\"");
                // The fixed ID is how FindLayerModel finds this model elsewhere, so it must not
                // come from NewEntityID.
                nID = ENTITYID_AUXI;
            }
            else
            {
                nID = NewEntityID();
            }
            layers.m_nEntityID = nID;
            layers.m_strName = fileName.toStdString();
            property.filePath = fileName;
            property.name = strName;
            if (bTask)
            {
                property.type = EntityType::TaskLayersEntity;
                emit signal_AddTaskToGL(property.dpu.FindPrintTask("").get(), nID);
            }
            else
            {
                property.type = EntityType::LayersEntity;
                emit signal_AddLayerToGL(&layers);
            }
            UpdatePauseLayers();
        }
        // The messages sit in the entry's engine and must be shown before a failed entry is
        // erased.
        FlushEngineErrors(property.dpu);
        if (nRet < 0)
            m_LayerModels.erase(it);
        emit signal_UpdateModelTreeByRender();
        if (nRet == 0)
        {
            emit signal_ActionFinish(kFinishLayersLoaded, 0);
            return 0;
        }
        Prompt(OpenFailure(fileName), kPromptWarning);
        return nRet;
    }

    // An unknown suffix ends here with the same warning as an unreadable file.
    emit signal_UpdateModelTreeByRender();
    Prompt(OpenFailure(fileName), kPromptWarning);
    return kFileFailed;
}

// Prints the measures and fills the properties of a mesh that is already in the document. The mesh
// is found again by its ID, so the ID must be set and the list entry must exist before this call.
void CDataDoc::RegisterMeshEntity(CMesh& mesh, const QString& strPath)
{
    // A new mesh: measures cached before (by a reader on a worker) are its
    // own.
    const double dArea = mesh.GetArea();
    const double dVolume = mesh.GetVolume();
    Prompt("--- Load model: " + strPath, kPromptInfo);
    Prompt(QString("Facets: %1  Vertexes: %2  Area: %3cm2  Volumn: %4cm3")
               .arg(mesh.m_Facets.size())
               .arg(mesh.m_Vertexes.size())
               .arg(dArea / 100.0, 0, 'f', 2)
               .arg(dVolume / 1000.0, 0, 'f', 2),
           kPromptInfo);
    if (!DOC_CHECK(mesh.m_nEntityID > 0, "mesh.m_nEntityID>0"))
        return;
    ModelEntity* pModel = FindModel(mesh.m_nEntityID);
    if (!pModel)
        return;
    pModel->property.filePath = strPath;
    pModel->property.name = GetFileName(strPath);
    pModel->property.type = EntityType::MeshEntity;
    // Called for its effect: the new entity's settings are still empty, and this fills them from
    // the general ones.
    GetMatchedPrintSet(mesh.m_nEntityID);
}

// The result is only shown as a message. A missing mesh or an unsupported suffix keeps the initial
// failure code and reports a failed save, while a missing layer model returns silently.
void CDataDoc::SaveModel(QString fileName, int nEntityID)
{
    CheckThread();
    const QString strSuffix = GetFileSuffix(fileName).toUpper();
    const std::u16string strWide = fileName.toStdU16String();
    int nRet = kFileFailed;
    if (EqualsAnyOf(strSuffix, "STL", "MSH", "ZMF"))
    {
        CMesh* pMesh = GetMesh(nEntityID);
        if (pMesh)
        {
            // The file holds the model where the view shows it; the mesh
            // keeps its own coordinates.
            ApplyRenderTransform(*pMesh);
            if (strSuffix == "STL")
                nRet = pMesh->SaveBinaryStl(strWide);
            else if (strSuffix == "MSH")
                nRet = pMesh->SaveMsh(strWide, kMshVersion);
            else
                nRet = pMesh->SaveCsm(strWide, std::string(), kCsmFloat);
            // Runs after a failed write as well, since the placed coordinates must not stay in the
            // mesh.
            RestoreMeshVertices(*pMesh);
        }
    }
    else if (strSuffix == "TSK" || strSuffix == "AUX")
    {
        if (!FindLayerModel(nEntityID))
            return;
        // After a successful save nEntityID may no longer exist, because SaveScanPath can replace
        // the slice by a task model with a new ID.
        nRet = SaveScanPath(fileName, nEntityID);
    }
    Prompt("Save " + fileName + (nRet >= 0 ? " successed!" : " failed!"), kPromptInfo);
}

QString ProjectFileBaseName(const QString& strName)
{
    // Both separators count on every platform. Without one, lastIndexOf gives -1 and the whole
    // name is kept. "../parts/lid" becomes "lid", while "parts/" and "parts/.." become "model".
    const int nCut = std::max(strName.lastIndexOf('/'), strName.lastIndexOf('\\'));
    const QString strBase = strName.mid(nCut + 1);
    if (strBase.isEmpty() || strBase == "." || strBase == "..")
        return QStringLiteral("model");
    return strBase;
}

// Writes one mesh of a project, placed as in the view, and gives back the file name without its
// folder. outName is set before the write, so check the result before using it; without a mesh it
// stays unchanged.
int CDataDoc::SaveProjectModel(EntityProperty& owner, const QString& strProjectDir, int nEntityID,
                               int nSubIdx, QString& outName)
{
    CMesh* pMesh = GetMesh(nEntityID);
    if (!pMesh)
        return kSubModelRefused;
    ApplyRenderTransform(*pMesh);
    QString strBase = owner.name;
    // An index of -1 means the owner itself. Sub-model 2 named "lid" becomes "Sub2_lid", or just
    // "Sub2_" when the engine does not know it.
    if (nSubIdx != -1)
    {
        const SubModel* pSub = owner.dpu.FindSubModel(nEntityID);
        strBase = QString("Sub%1_").arg(nSubIdx) +
                  (pSub ? QString::fromStdString(pSub->name) : QString());
    }
    // Names come from project files and commands: only their last part may
    // name the file, which stays inside the project folder.
    QString strPath = strProjectDir + "/" + ProjectFileBaseName(strBase);
    // The name is made unique after the suffix is set, so models of the same name do not overwrite
    // each other.
    strPath = GetUniqueFileName(ReplaceSuffix(strPath, "zmf"), "_", 1);
    outName = GetFileName(strPath);
    const int nRet = pMesh->SaveCsm(strPath.toStdU16String(), std::string(), kCsmFloat);
    RestoreMeshVertices(*pMesh);
    return nRet;
}

void CDataDoc::LoadConfig(QString fileName)
{
    CheckThread();
    CParamTree tree;
    // Reading goes into a separate tree, so a file that fails to load leaves the general settings
    // as they were.
    if (tree.ReadFile(fileName.toStdString()) > 0)
        GeneralConfig() = tree;
    else
        Prompt(OpenFailure(fileName), kPromptWarning);
}

void CDataDoc::SaveConfig(QString fileName)
{
    CheckThread();
    if (GeneralConfig().WriteFile(fileName.toStdString()) < 0)
        Prompt("Save " + fileName + " failed!", kPromptInfo);
}

void CDataDoc::UnlinkMatchedSet(CParamTree& tree)
{
    // This item is taken out of the link to the general settings. It has to be done after each
    // fill, because the first one marks every item as linked.
    ParamItem* item = tree.FindItem(kMatchedPrintSetItem);
    if (DOC_CHECK(item, "item && \"Can't find MATCHED_SET parameter\""))
        item->Link = false;
}

CParamTree& CDataDoc::FallbackPrintSet()
{
    // Refilled at every use: an edit made on it must not reach the next
    // caller that asks for an unknown entity.
    m_FallbackPrintSet = GeneralConfig();
    return m_FallbackPrintSet;
}

// Always returns a usable tree. An empty one is filled from the general settings, a linked one
// takes their values in again, and an unlinked one keeps its own. The reference leads into the
// document, so edits change the entity.
CParamTree& CDataDoc::GetMatchedPrintSet(int nEntityID)
{
    EntityProperty* property = GetEntityProperty(nEntityID);
    if (!property)
    {
        Prompt(QString("Can't find entity's property, ID:%1").arg(nEntityID), kPromptError);
        return FallbackPrintSet();
    }
    CParamTree& tree = property->mainConfig.config;
    CParamTree& general = GeneralConfig();
    if (tree.m_Root.empty())
    {
        tree = general;
        tree.ForEachItem(nullptr, [](ParamItem& item) { item.Link = true; });
    }
    else if (property->mainConfig.bLink)
    {
        // The model list asks this for every entity after every command:
        // both name indexes are kept rather than rebuilt per call.
        tree.MergeValuesByKeptIndex(general, true, false);
    }
    UnlinkMatchedSet(tree);
    return tree;
}

// Shows the engine's collected warnings as errors and discards its logs. Clearing the list keeps a
// second call from repeating them.
void CDataDoc::FlushEngineErrors(DPU& dpu)
{
    dpu.m_Logs.clear();
    for (const std::string& strError : dpu.m_Warnings)
        Prompt(QString::fromStdString(strError), kPromptError);
    dpu.m_Warnings.clear();
}
