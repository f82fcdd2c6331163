#pragma once

// The store of printer configurations. Every general configuration the user
// keeps is a parameter tree in a ".conf" file of the "Data" folder, named by
// its key; the program's default configuration is "default.conf" in the
// shipped "ExeData" folder and is only read. The manager also knows which
// configuration is being edited (the general one, one entity's own or one of
// its height-range sub-configurations) and keeps two snapshots for editing:
// the base tree, against which edited values count as modified, and the
// cancel tree, which a cancel restores.
//
// A key becomes a file name, so only keys that name one plain file inside
// "Data" are taken (IsValidConfigKey); the operations refuse any other with
// kConfigRefused and change nothing.
//
// The folders come from the settings facade's path registry; entity
// configurations from the current document, through the settings seams.
// GUI thread only; nothing is locked.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <map>
#include <string>

#include "foundation/paramtree.h"

// Results of the configuration operations.
constexpr int kConfigOk = 0;
constexpr int kConfigRefused = -1;   // unknown, protected or unusable key; unreadable file
constexpr int kConfigKeyTaken = -2;  // the new key is already stored

class ConfigManager : public QObject
{
    Q_OBJECT

public:
    // The key of the configuration that mirrors the program's default.
    static constexpr const char* kDefaultKey = "default";
    // The longest key in bytes; file systems take 255 for the whole name.
    static constexpr size_t kMaxKeyBytes = 200;

    explicit ConfigManager(QObject* parent = nullptr);
    ~ConfigManager() override;
    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    // The general configurations by key, in byte-wise key order.
    std::map<std::string, CParamTree> m_Configs;
    std::string m_CurGenKey;  // empty until InitConfig
    int m_CurEntityID = -1;   // negative: the general configuration is edited
    int m_CurSubIdx = -1;     // negative: the entity's own configuration
    CParamTree m_BaseConfig;
    CParamTree m_CancelConfig;
    CParamTree m_DefaultConfig;

    // A key that can name a file "Data" + "/" + key + ".conf" and nothing
    // else: not empty, at most kMaxKeyBytes, no "/", "\" or control
    // character, not starting with ".".
    static bool IsValidConfigKey(const std::string& strKey);

    // "Data" + "/" + key + ".conf".
    QString GetGenCfgFilePath(const std::string& strKey) const;
    // Reads every general configuration file of "Data" into the store.
    void LoadGeneralConfigs();
    // Writes a stored configuration to its file: kConfigRefused for a key
    // that is not stored (or not usable), else WriteCfgFile's result.
    int SaveConfig(const std::string& strKey);
    // kConfigOk when the file read into the tree with at least one section;
    // kConfigRefused otherwise (the tree is then as it was).
    static int ReadCfgFile(CParamTree& tree, const QString& strPath);
    // kConfigOk, or kConfigRefused when the file could not be written (the
    // old file then stays).
    static int WriteCfgFile(const CParamTree& tree, const QString& strPath);
    // Gives the extruders' material choices the names of the "Mat Name" set,
    // keeping each choice by its text (-1 when the text is gone).
    static void UpdateMatLists(CParamTree& tree);
    // The current general configuration becomes the default and is saved;
    // the save's result.
    int ResetGeneralToDefault();

public slots:
    // Reads the default and every general configuration, makes "default"
    // current and edits it.
    void InitConfig();
    // Selects what is edited and refreshes the base and cancel trees.
    void SetCurConfig(int nEntityID, int nIdx);
    // The configuration being edited (an absent general entry is created).
    CParamTree& GetCurConfig();
    CParamTree& GetBaseConfig();
    // Makes the named configuration the current general one, read from its
    // file or copied from the default when it is not stored. kConfigOk, or
    // kConfigRefused for an unusable key.
    int SetGeneralConfig(QString cfgName);
    // The current general configuration (created when absent).
    CParamTree& GetGeneralConfig();
    std::string GetCurGeneralKey();
    void UpdateBaseCancelByCurrent();
    void ResetCurrentByCancel();
    // Resets what is edited: the general configuration to the default
    // (saved; the save's negative result when that fails), an entity's or a
    // sub-configuration to empty, so the document refills it from its parent.
    int ResetConfig();
    // Writes the edited configuration to fileName, or with an empty name the
    // general configuration to its own file; an entity's is then not written.
    int ExportCurConfig(QString fileName);
    int SaveCurGeneralCfg();
    bool IsCurGeneralConfig();
    bool IsCurSubConfig();
    int CopyConfig(std::string src, std::string newCfg, std::string desc);
    int DeleteConfig(std::string cfgKey);
    int ImportConfig(std::string newKey, std::string desc, QString filePath);
    int ExportConfig(std::string cfgKey, QString filePath);
    // The description is the "Tip" and the version the "Ver" of the top item
    // of the lowest-numbered section. A key that is not stored is reported and
    // changes nothing.
    void SetCfgDesc(std::string cfgKey, std::string desc);
    std::string GetCfgDesc(std::string cfgKey);
    // -1 for a tree without sections or a key that is not stored.
    int GetCfgVer(std::string cfgKey);
    // One map per stored configuration, in key order: "name", "desc",
    // "bCur" (1 for the current one) and "ver".
    QVariantList GetGenConfigList();

private:
    // The stored tree, or null after the report.
    CParamTree* FindStored(const std::string& strKey);
    // False, after a line on standard output, for an unusable key.
    static bool CheckKey(const std::string& strKey);
};
