// The words that open and save files: open and save (a dialog first, then
// the file by its type word), savetask, the user material files fmds and
// fmdd, loadcali and clearfolder.

#include <unistd.h>
#include <QFileInfo>

#include "Tools/Materials.h"
#include "Tools/paramcontrol.h"
#include "app/CUIBinder.h"
#include "app/CmdArgs.h"
#include "app/CmdProcessor.h"
#include "document/CDataDoc.h"
#include "foundation/TLanguage.h"
#include "foundation/cfutility.h"
#include "foundation/widepath.h"
#include "render/CDataRender.h"

namespace
{
// In these Qt dialog filters ";;" separates the choices a user can switch between.
const QString kMeshSaveFilter =
    QStringLiteral("ZMF file(*.zmf);;STL file(*.stl);;Mesh file(*.msh)");
const QString kTaskSaveFilter = QStringLiteral("task file(*.tsk);;GCode file(*.gcode)");
const QString kConfigFilter = QStringLiteral("Config file(*.conf)");
const QString kProjectFilter = QStringLiteral("project file(*.prj)");
const QString kAuxiFilter = QStringLiteral("Auxi models(*.aux)");

void Warn(const QString& strText)
{
    CUIBinder::Instance()->PushPrompt(strText, kPromptWarning);
}

QString TransNum(int nNumber)
{
    return TLanguage::GetInstance()->TransNum(nNumber);
}

// A path that names a regular file. Anything else (a folder, a device, a
// FIFO, a socket) would block or never end a reader on the GUI thread, so it
// gets the document's open failure.
bool IsOpenableFile(const QString& strPath)
{
    // The descriptor serves only as a test and is closed again at once; the loaders get the path
    // and open the file themselves.
    const int nFd = OpenRegularFileDescriptor(strPath.toStdString());
    if (nFd < 0)
    {
        CUIBinder::CurDoc()->Prompt(CDataDoc::Trans("Can't open file") + ":" + strPath,
                                    kPromptWarning);
        return false;
    }
    ::close(nFd);
    return true;
}

// The file name of each of several saved entities: the chosen one for one
// entity, else the chosen one tagged with each id.
QString SaveNameFor(const QString& strPath, int nEntityID, size_t nCount)
{
    // With ids 3 and 4 the names are tagged "_3" and "_4". Without the tag each save would
    // overwrite the one before it.
    return nCount == 1 ? strPath : AppendToBaseName(strPath, "_" + QString::number(nEntityID));
}
}  // namespace

// The keys have two uses: OpenFile takes the dialog filter from here, and OpenFileByType checks
// the path only for types listed here. A new type therefore needs an entry as well as its branch
// in OpenFileByType.
const std::map<QString, QString> CmdProcessor::s_FileFilterMap = {
    {"entity", "3d models(*.stl *.zmf *.msh);;task files(*.tsk)"},
    {"submodel", "3d models(*.stl *.zmf *.msh)"},
    {"config", "Config file(*.conf)"},
    {"auxi", "Auxi models(*.aux)"},
    {"fmds", "Filament material define file(*.fmd)"},
    {"fmdd", "Filament material define file(double nozzle)(*.fmd)"},
    {"project", "project file(*.prj)"},
};

// These are registry keys, not paths. ClearFolder matches them exactly, including case, and then
// asks ParamControl for the folder behind the key.
const std::set<QString> CmdProcessor::s_ClearableFolders = {
    "Temp_Task",
    "Data/Video",
    "Data/Banner",
};

void CmdProcessor::OpenFile(QString param)
{
    const QStringList parts = SplitCommand(param);
    const QString strType = parts.value(0).isEmpty() ? QStringLiteral("entity") : parts.value(0);
    // value() returns a temporary, and binding it to a const reference keeps it alive until the
    // method ends.
    const QString& strFile = parts.value(1);
    if (!strFile.isEmpty())
    {
        OpenFileByType(strFile, strType);
        return;
    }
    // A type without a filter opens no dialog and gives no message. The type word goes out with
    // the filter, so the receiver knows what the chosen file is for.
    const auto it = s_FileFilterMap.find(strType);
    if (it != s_FileFilterMap.end())
        emit openWithFilter(it->second, strType);
}

void CmdProcessor::OpenFileByType(QString file, QString fileType)
{
    const QString strPath = UrlToLocalFile(file);
    CDataDoc* pDoc = CUIBinder::CurDoc();
    // An unknown type skips the file check and matches no branch below, so it only refreshes the
    // model tree.
    const bool bKnown = s_FileFilterMap.count(fileType) != 0;
    if (bKnown && !IsOpenableFile(strPath))
        return;
    if (fileType == QLatin1String("entity"))
    {
        // LoadModel returns 0 on success, and only then is the path offered to the recent files.
        // An "auxi" file goes through the same loader but is not added to them.
        if (pDoc->LoadModel(strPath) == 0)
            emit signal_add2RecentFiles(strPath);
    }
    else if (fileType == QLatin1String("auxi"))
        pDoc->LoadModel(strPath);
    else if (fileType == QLatin1String("submodel"))
        pDoc->AddSubModelByFile(m_nParentID, strPath);
    else if (fileType == QLatin1String("config"))
        pDoc->LoadConfig(strPath);
    else if (fileType == QLatin1String("fmds"))
        UserFmdS(strPath);
    else if (fileType == QLatin1String("fmdd"))
        UserFmdD(strPath);
    else if (fileType == QLatin1String("project"))
        pDoc->LoadProject(strPath);
    // A configuration is the one type after which the tree is not refreshed.
    if (fileType != QLatin1String("config"))
        UpdateModelTree();
}

// The parameter is a type word followed by an optional file. With a file the save runs at once
// through SaveFileByType; without one only a dialog is asked for and nothing is written yet.
void CmdProcessor::SaveFile(QString param)
{
    const QStringList parts = SplitCommand(param);
    const QString strType = parts.value(0).isEmpty() ? QStringLiteral("entity") : parts.value(0);
    const QString& strFile = parts.value(1);
    if (!strFile.isEmpty())
    {
        SaveFileByType(strFile, strType);
        return;
    }
    int nEntityID = 0;
    if (strType == QLatin1String("entity"))
        SaveMeshDialog(QString());
    else if (strType == QLatin1String("config"))
        emit saveWithFilter(kConfigFilter, QStringLiteral("config"));
    else if (strType == QLatin1String("auxi"))
        emit saveWithFilter(kAuxiFilter, QStringLiteral("auxi"));
    else if (strType == QLatin1String("project"))
        emit saveWithFilter(kProjectFilter, QStringLiteral("project"));
    else if (TokenToInt(strType, nEntityID))
    {
        // A type word that is exactly one number is read as an entity id, and the entity's type
        // picks the filter. An id without a property record ends silently, while an entity of
        // another type gets a warning.
        const EntityProperty* pProperty = CUIBinder::CurDoc()->GetEntityProperty(nEntityID);
        if (!pProperty)
            return;
        if (pProperty->type == EntityType::MeshEntity)
            emit saveWithFilter(kMeshSaveFilter, QStringLiteral("mesh"));
        else if (pProperty->type == EntityType::LayersEntity ||
                 pProperty->type == EntityType::TaskLayersEntity)
            emit saveWithFilter(kTaskSaveFilter, QStringLiteral("task"));
        else
            Warn(TransNum(-7001));
    }
    else
        Warn(TransNum(-7000));
}

void CmdProcessor::SaveMeshDialog(QString path)
{
    CDataRender* pRender = CUIBinder::CurRender();
    const std::vector<int> ids = pRender->GetSelectedIDs();
    // Exactly one entity must be selected. None and several end in the same warning, even when a
    // path is given.
    if (ids.size() != 1)
    {
        Warn(TransNum(-7202));
        return;
    }
    if (!path.isEmpty())
    {
        CUIBinder::CurDoc()->SaveModel(path, ids.front());
        return;
    }
    // The mesh flag is tested before the layers flag. An entity with neither, or without render
    // data, still gets a dialog, with an empty filter and the "mesh" type.
    const ShaderData* pData = pRender->FindShaderData(ids.front());
    if (pData && pData->typeFlag.test(T_Mesh))
        emit saveWithFilter(kMeshSaveFilter, QStringLiteral("mesh"));
    else if (pData && pData->typeFlag.test(T_Layers))
        emit saveWithFilter(kTaskSaveFilter, QStringLiteral("task"));
    else
        emit saveWithFilter(QString(), QStringLiteral("mesh"));
}

void CmdProcessor::SaveFileByType(QString file, QString fileType)
{
    const QString strPath = UrlToLocalFile(file);
    CDataDoc* pDoc = CUIBinder::CurDoc();
    CDataRender* pRender = CUIBinder::CurRender();
    int nEntityID = 0;
    if (fileType == QLatin1String("mesh"))
    {
        // The ids are fetched first because SaveNameFor needs their count to decide whether names
        // must be tagged. An empty list writes nothing and gives no message.
        const std::vector<int> ids = pRender->GetEntityIDs(kMaskMesh, true);
        for (int nID : ids)
            pDoc->SaveModel(SaveNameFor(strPath, nID, ids.size()), nID);
    }
    else if (fileType == QLatin1String("task"))
    {
        const std::vector<int> ids = pRender->GetEntityIDs(kMaskLayers, true);
        for (int nID : ids)
            pDoc->SaveScanPath(SaveNameFor(strPath, nID, ids.size()), nID);
        UpdateModelTree();
    }
    else if (fileType == QLatin1String("config"))
        pDoc->SaveConfig(strPath);
    else if (fileType == QLatin1String("auxi"))
        pDoc->SaveModel(strPath, ENTITYID_AUXI);
    else if (fileType == QLatin1String("project"))
    {
        std::vector<int> ids;
        // A project is made from the visible master meshes, whether or not they are selected.
        // Other visible meshes are left out, and an empty result warns before any file is written.
        for (int nID : pRender->GetVisibleIDs(kMaskMesh))
        {
            if (CDataRender::IsMasterMesh(pRender->FindShaderData(nID)))
                ids.push_back(nID);
        }
        if (ids.empty())
            Warn(TransNum(-7201));
        else
            pDoc->SaveProject(ids, strPath, QStringLiteral("ZenoProject"));
    }
    else if (TokenToInt(fileType, nEntityID))
        pDoc->SaveModel(strPath, nEntityID);
    else
        Warn(TLanguage::GetInstance()->TransNumWith(-7000, fileType));
}

void CmdProcessor::SaveTask(QString param)
{
    const QStringList parts = SplitCommand(param);
    int nEntityID = 0;
    // A first part that isn't one number stands for id 0.
    if (!TokenToInt(parts.value(0), nEntityID))
        nEntityID = 0;
    CUIBinder::CurDoc()->SaveScanPath(parts.value(1), nEntityID);
}

void CmdProcessor::UserFmdS(QString param)
{
    UserFmd(param, false);
}

void CmdProcessor::UserFmdD(QString param)
{
    UserFmd(param, true);
}

void CmdProcessor::UserFmd(const QString& param, bool bDouble)
{
    const QString strWord = bDouble ? QStringLiteral("fmdd") : QStringLiteral("fmds");
    if (param.trimmed().isEmpty())
    {
        // OpenFile gets the bare word without a file, so it only asks for a dialog and can't call
        // back into this method. A file opened under that word returns here through
        // OpenFileByType.
        OpenFile(strWord);
        return;
    }
    const QString strPath = UrlToLocalFile(param);
    if (!IsOpenableFile(strPath))
        return;
    // The user's materials are replaced only by a file that holds at least
    // one: a scratch library reads it first.
    {
        // The extra block limits the life of the scratch library, which is gone before the real
        // one is loaded. Reading the file here first means that an empty one changes neither the
        // stored file nor the library in use.
        Materials probe;
        probe.importMaterials(strPath, false);
        if (probe.m_MatList.empty())
        {
            Warn(TLanguage::GetInstance()->Trans("No material in the file") + " : " + strPath);
            return;
        }
    }
    ParamControl* pParams = ParamControl::GetInstance();
    const QString strTarget = pParams->GetPath(QStringLiteral("Data")) + "/" +
                              (bDouble ? QStringLiteral("user_d.fmd") : QStringLiteral("user.fmd"));
    // The copy comes before the import, so a failed copy leaves the loaded library as it was.
    if (!CopyFileOverwrite(strPath, strTarget))
    {
        Warn(TLanguage::GetInstance()->Trans("Can't copy file") + " : " + strTarget);
        return;
    }
    // A reference is needed, since an import into a copy would never reach ParamControl.
    Materials& library = bDouble ? pParams->m_MatDouble : pParams->m_MatSingle;
    // The import reads the stored copy, not the user's file, so memory and the program's own file
    // agree.
    library.importMaterials(strTarget, false);
}

void CmdProcessor::LoadCali(QString)
{
    CUIBinder::CurDoc()->LoadModel(ParamControl::GetInstance()->GetPath(QStringLiteral("ExeData")) +
                                   "/Calibrate_v1.STL");
}

void CmdProcessor::ClearFolder(QString param)
{
    // Only the scratch folders of the program are ever emptied: the other
    // keys name the shared temporary folder or the user's own settings,
    // configurations and materials.
    const QStringList parts = SplitCommand(param);
    const QString& strKey = parts.value(1);
    // The parameter must have the form "s Temp_Task": the letter first, then one of the listed
    // keys. Anything else ends without a message.
    if (parts.value(0) != QLatin1String("s") || s_ClearableFolders.count(strKey) == 0)
        return;
    ParamControl* pParams = ParamControl::GetInstance();
    const QString strFolder = pParams->GetPath(strKey);
    // An empty path names no folder, so it must not reach the file calls below.
    if (strFolder.isEmpty())
        return;
    // A listed key is still refused when the registry maps it to the same path as one of these
    // base folders, because emptying that would remove far more than scratch files.
    for (const char* szGuard : {"ExeData", "Exe", "Home"})
    {
        if (strFolder == pParams->GetPath(QString::fromLatin1(szGuard)))
            return;
    }
    // A folder swapped for a link would empty the link's target.
    const QFileInfo info(strFolder);
    if (info.isSymLink() || !info.isDir())
        return;
    // The leading :: is required: inside the class the plain name finds this slot, which hides the
    // free function.
    if (!::ClearFolder(strFolder, false))
        Warn(TLanguage::GetInstance()->Trans("Can't remove folder") + " : " + strFolder);
}
