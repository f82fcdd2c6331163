#pragma once

// CAppPaths: the companion's registry of application folders by name
// ("Temp", "Data", "Config", "Exe", "ExeData", ...), filled and created on
// first use, and a second registry of model and configuration folders.
// Reading a name that was never set inserts it with an empty path. Reads
// take a lock: the registry is filled on the GUI thread and read from workers.

#include <QString>
#include <map>
#include <mutex>

class CAppPaths
{
public:
    static CAppPaths& Instance();

    // Fills both registries and creates their folders.
    void Init();
    // Looks for the companion executable beside the program ("Exe" + "/Tesk")
    // and stores its path (or an empty one) under "Tesk".
    bool FindCompanionExe();

    QString Dir(const QString& strName);
    QString ModelDir(const QString& strName);
    void SetDir(const QString& strName, const QString& strPath);

private:
    CAppPaths() = default;
    std::mutex m_Mutex;
    std::map<QString, QString> m_Dirs;
    std::map<QString, QString> m_ModelDirs;
};
