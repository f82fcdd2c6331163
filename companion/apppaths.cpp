/*
 * Derives the application's folders from the platform's standard locations, creates the writable
 * ones and keeps the paths in two maps under one mutex. The first call of Instance runs Init, so
 * lookups find the maps filled. FindCompanionExe stores its result through SetDir, to be read back
 * with Dir.
 */
#include "companion/apppaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include "foundation/cfutility.h"

CAppPaths& CAppPaths::Instance()
{
    // Initialised once even if several threads arrive together, and never deleted, so paths stay
    // readable during shutdown.
    static CAppPaths* s_pPaths = []
    {
        auto* pPaths = new CAppPaths();
        pPaths->Init();
        return pPaths;
    }();
    return *s_pPaths;
}

void CAppPaths::Init()
{
    auto writable = [](QStandardPaths::StandardLocation location)
    { return QStandardPaths::writableLocation(location); };
    std::map<QString, QString> dirs;
    dirs["Home"] = writable(QStandardPaths::HomeLocation);
    dirs["Exe"] = QCoreApplication::applicationDirPath();
    dirs["ExeData"] = dirs["Exe"] + "/Data";
    dirs["Temp"] = writable(QStandardPaths::TempLocation);
    dirs["Data"] = writable(QStandardPaths::AppDataLocation);
    dirs["Config"] = writable(QStandardPaths::AppConfigLocation);
    dirs["Data/Video"] = dirs["Data"] + "/" + "Data/Video";
    dirs["Data/Banner"] = dirs["Data"] + "/" + "Data/Banner";
    // Replaces the entry made above: "Home" ends as the Model folder under "Data".
    dirs["Home"] = dirs["Data"] + "/" + "Model";
    for (const char* szName : {"Temp", "Data", "Config", "Data/Video", "Data/Banner"})
        MakePath(dirs[szName]);

    std::map<QString, QString> models;
    models["Model"] = dirs["Home"];
    models["Config"] = dirs["Home"];
    for (const char* szName : {"Data", "Config", "Model"})
        MakePath(models[szName]);

    // Built unlocked and moved in together, so readers never see half-filled maps. Another Init
    // drops what SetDir added.
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Dirs = std::move(dirs);
    m_ModelDirs = std::move(models);
}

bool CAppPaths::FindCompanionExe()
{
    const QString strPath = Dir("Exe") + "/Tesk";
    const QString strFound = QFileInfo(strPath).isFile() ? strPath : QString();
    SetDir("Tesk", strFound);
    return !strFound.isEmpty();
}

QString CAppPaths::Dir(const QString& strName)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Dirs[strName];
}

QString CAppPaths::ModelDir(const QString& strName)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_ModelDirs[strName];
}

void CAppPaths::SetDir(const QString& strName, const QString& strPath)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Dirs[strName] = strPath;
}
