/*
 * Two name-to-folder maps are filled once, on the first Instance call, and answer lookups
 * afterwards. Each method that touches them holds the one mutex for its whole body, because even a
 * lookup can insert an entry. FindCompanionExe adds its own entry later, so "Tesk" reads as empty
 * until that search has succeeded.
 */
#include "companion/cappaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include "foundation/cfutility.h"

CAppPaths* CAppPaths::Instance()
{
    // The static's initialiser runs once, and threads that call meanwhile wait for it, so a
    // half-filled object is not returned.
    static CAppPaths* s_pPaths = []
    {
        auto* pPaths = new CAppPaths();
        pPaths->Init();
        return pPaths;
    }();
    return s_pPaths;
}

void CAppPaths::Init()
{
    // The mutex is not recursive: calling Dir or Path from here would deadlock.
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto writable = [](QStandardPaths::StandardLocation location)
    { return QStandardPaths::writableLocation(location); };
    m_Dirs["Home"] = writable(QStandardPaths::HomeLocation);
    m_Dirs["Exe"] = QCoreApplication::applicationDirPath();
    m_Dirs["ExeData"] = m_Dirs["Exe"] + QStringLiteral("/Data");
    m_Dirs["Temp"] = writable(QStandardPaths::TempLocation);
    m_Dirs["Data"] = writable(QStandardPaths::AppDataLocation);
    m_Dirs["Config"] = writable(QStandardPaths::AppConfigLocation);
    m_Dirs["Data/Video"] = m_Dirs["Data"] + QStringLiteral("/Data/Video");
    m_Dirs["Data/Banner"] = m_Dirs["Data"] + QStringLiteral("/Data/Banner");
    m_Dirs["Home"] = m_Dirs["Data"] + QStringLiteral("/Model");
    for (const char* szName : {"Temp", "Data", "Config", "Data/Video", "Data/Banner"})
        MakePath(m_Dirs[QString::fromLatin1(szName)]);

    m_Paths["Model"] = m_Dirs["Home"];
    m_Paths["Config"] = m_Dirs["Home"];
    // "Data" is never set here: its creation fails and is only printed.
    for (const char* szName : {"Data", "Config", "Model"})
        MakePath(m_Paths[QString::fromLatin1(szName)]);
}

QString CAppPaths::Dir(const QString& strName)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_Dirs[strName];
}

QString CAppPaths::Path(const QString& strName)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_Paths[strName];
}

bool CAppPaths::FindCompanionExe()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const QFileInfo exe(m_Dirs["Exe"] + QStringLiteral("/Tesk"));
    // Written on each call, so a program that has vanished since also clears its old path.
    m_Dirs["Tesk"] = exe.isFile() && exe.isExecutable() ? exe.absoluteFilePath() : QString();
    return !m_Dirs["Tesk"].isEmpty();
}
