#pragma once

// CAppPaths: the companion's registry of application folders. The first
// call of Instance fills it and creates the folders it names:
//   "Exe"          the running program's folder
//   "ExeData"      "Exe" + "/Data", the data shipped beside the program
//   "Temp"         the writable temporary folder (packed task files)
//   "Data"         the writable application data folder
//   "Config"       the writable application configuration folder
//   "Data/Video", "Data/Banner"   below "Data"
//   "Home"         "Data" + "/Model"
// and a second registry for model and configuration folders ("Model",
// "Config"). Reading a name that was never set adds it with an empty path.

#include <QString>
#include <map>
#include <mutex>

class CAppPaths
{
public:
    static CAppPaths* Instance();

    // Fills both registries and creates their folders (Instance does).
    void Init();

    // The folder registered under the name; empty (and then registered
    // empty) when there is none.
    QString Dir(const QString& strName);
    // The same for the registry of model and configuration folders.
    QString Path(const QString& strName);

    // Looks for the companion program "Tesk" in "Exe"; stores its path
    // under "Tesk" (empty when it is missing) and returns whether it was
    // found.
    bool FindCompanionExe();

    CAppPaths() = default;
    CAppPaths(const CAppPaths&) = delete;
    CAppPaths& operator=(const CAppPaths&) = delete;

private:
    std::mutex m_mutex;
    std::map<QString, QString> m_Dirs;
    std::map<QString, QString> m_Paths;
};
