#include "Tools/ConfigManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

#include "Tools/SettingsSeams.h"
#include "Tools/paramcontrol.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"

namespace
{
constexpr const char* kDefaultFileName = "default.conf";
constexpr const char* kConfSuffix = ".conf";
constexpr const char* kMatchedPrintSet = "Matched Print Set";
constexpr const char* kMatNames = "Mat Name";
constexpr const char* kExtruderMats[] = {"E1 Mat", "E2 Mat", "E3 Mat"};

// Reading one configuration file is mostly the JSON parser's work, a few
// milliseconds each; the window waits for all of them at start-up, so they
// are read side by side. More readers than this only contend for the disk.
constexpr unsigned kMaxReaders = 8;

// The top item of the lowest-numbered section, which carries the
// configuration's description and version; null for a tree without sections.
ParamItem* TopItem(CParamTree& tree)
{
    return tree.m_Root.empty() ? nullptr : &tree.m_Root.begin()->second;
}

int TreeVersion(CParamTree& tree)
{
    const ParamItem* pTop = TopItem(tree);
    return pTop ? pTop->Ver : -1;
}

std::string TreeDesc(CParamTree& tree)
{
    const ParamItem* pTop = TopItem(tree);
    return pTop ? pTop->Tip : std::string();
}

QString DataDir()
{
    return ParamControl::GetInstance()->GetPath(QStringLiteral("Data"));
}

QString ExeDataDir()
{
    return ParamControl::GetInstance()->GetPath(QStringLiteral("ExeData"));
}

// ReadCfgFile on a path already in the local code page. Only regular files
// are opened: a FIFO or device would block or never end.
int ReadLocalCfgFile(CParamTree& tree, const std::string& strLocalPath)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(strLocalPath, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    {
        std::cout << "Read Param from JSON file, error:" << strLocalPath << ": not a regular file"
                  << std::endl;
        return kConfigRefused;
    }
    return tree.ReadFile(strLocalPath) > 0 ? kConfigOk : kConfigRefused;
}

// One file of the "Data" folder on its way into the store.
struct PendingConfig
{
    std::string strKey;
    QString strPath;
    std::string strLocalPath;
    CParamTree tree;
    int nResult = kConfigRefused;
};

// Reads every pending file into its own tree, on up to kMaxReaders threads
// (this one included). Trees are independent, so the readers share nothing
// but the counter that hands out the files.
void ReadAll(std::vector<PendingConfig>& pending)
{
    std::atomic<size_t> next{0};
    const auto read = [&pending, &next]
    {
        for (size_t i = next.fetch_add(1); i < pending.size(); i = next.fetch_add(1))
            pending[i].nResult = ReadLocalCfgFile(pending[i].tree, pending[i].strLocalPath);
    };
    const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
    const size_t nReaders = std::min<size_t>({pending.size(), nCores, kMaxReaders});
    std::vector<std::thread> helpers;
    for (size_t n = 1; n < nReaders; ++n)
    {
        try
        {
            helpers.emplace_back(read);
        }
        catch (const std::system_error&)
        {
            break;  // fewer threads only read more slowly
        }
    }
    read();
    for (std::thread& helper : helpers)
        helper.join();
}

// The key as printable text for a message: control characters become "?".
std::string PrintableKey(std::string strKey)
{
    for (char& c : strKey)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return strKey;
}
}  // namespace

ConfigManager::ConfigManager(QObject* parent) : QObject(parent) {}

ConfigManager::~ConfigManager() = default;

bool ConfigManager::IsValidConfigKey(const std::string& strKey)
{
    // A leading "." also covers "." and "..", and keeps the file visible.
    if (strKey.empty() || strKey.size() > kMaxKeyBytes || strKey.front() == '.')
        return false;
    return std::none_of(strKey.begin(), strKey.end(),
                        [](char c)
                        {
                            const auto u = static_cast<unsigned char>(c);
                            return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
                        });
}

bool ConfigManager::CheckKey(const std::string& strKey)
{
    if (IsValidConfigKey(strKey))
        return true;
    std::cout << "Refused configuration name: \"" << PrintableKey(strKey) << "\"" << std::endl;
    return false;
}

CParamTree* ConfigManager::FindStored(const std::string& strKey)
{
    const auto it = m_Configs.find(strKey);
    if (it == m_Configs.end())
    {
        HvReportAssertion("m_Configs.find(cfgKey)!=m_Configs.end()", __FILE__, __LINE__);
        return nullptr;
    }
    return &it->second;
}

QString ConfigManager::GetGenCfgFilePath(const std::string& strKey) const
{
    return DataDir() + QLatin1Char('/') + StdStrToQStr(strKey) + QLatin1String(kConfSuffix);
}

int ConfigManager::ReadCfgFile(CParamTree& tree, const QString& strPath)
{
    return ReadLocalCfgFile(tree, QStrToStdStr(strPath));
}

int ConfigManager::WriteCfgFile(const CParamTree& tree, const QString& strPath)
{
    return tree.WriteFile(QStrToStdStr(strPath)) == 0 ? kConfigOk : kConfigRefused;
}

void ConfigManager::InitConfig()
{
    const QString strDefault = ExeDataDir() + QLatin1Char('/') + QLatin1String(kDefaultFileName);
    if (ReadCfgFile(m_DefaultConfig, strDefault) != kConfigOk)
        PushSettingsPrompt(tr("Error! Can't load app's default config file"), kPromptInfo);
    LoadGeneralConfigs();
    SetGeneralConfig(QString::fromLatin1(kDefaultKey));
    SetCurConfig(-1, -1);
}

void ConfigManager::LoadGeneralConfigs()
{
    const QString strDir = DataDir();
    const QFileInfoList entries = QDir(strDir).entryInfoList(
        {QStringLiteral("*.conf")}, QDir::Files | QDir::Readable, QDir::Name);
    std::vector<PendingConfig> pending;
    pending.reserve(static_cast<size_t>(entries.size()));
    for (const QFileInfo& entry : entries)
    {
        const QString filePath = strDir + QLatin1Char('/') + entry.fileName();
        const std::string cfgName = QStrToStdStr(QFileInfo(filePath).completeBaseName());
        // A name the local code page cannot hold comes back as another name,
        // whose file this is not: it is left alone rather than read under a
        // key that would save elsewhere.
        if (filePath != GetGenCfgFilePath(cfgName))
        {
            HV_ASSERT(filePath == GetGenCfgFilePath(cfgName));
            continue;
        }
        if (!CheckKey(cfgName))
            continue;
        PendingConfig& config = pending.emplace_back();
        config.strKey = cfgName;
        config.strPath = filePath;
        config.strLocalPath = QStrToStdStr(filePath);
        // A file is read into the entry it belongs to, as it stands.
        if (const auto it = m_Configs.find(cfgName); it != m_Configs.end())
            config.tree = it->second;
    }
    ReadAll(pending);
    for (PendingConfig& config : pending)
    {
        if (config.nResult == kConfigOk)
        {
            m_Configs[config.strKey] = std::move(config.tree);
            continue;
        }
        // No configuration, but the user's file: it stays where it is, and
        // the user learns why the configuration is missing from the list.
        m_Configs.erase(config.strKey);
        PushSettingsPrompt(QStringLiteral("Can't load config file:") + config.strPath,
                           kPromptWarning);
    }
}

int ConfigManager::SetGeneralConfig(QString cfgName)
{
    const std::string strKey = QStrToStdStr(cfgName);
    if (!CheckKey(strKey))
        return kConfigRefused;
    auto it = m_Configs.find(strKey);
    if (it == m_Configs.end())
    {
        CParamTree tree;
        if (ReadCfgFile(tree, GetGenCfgFilePath(strKey)) != kConfigOk)
            tree = m_DefaultConfig;
        it = m_Configs.emplace(strKey, std::move(tree)).first;
    }
    m_CurGenKey = strKey;
    CParamTree& curGenCfg = it->second;

    // A configuration of an older default lacks what the newer one added: it
    // is rebuilt from the default with its own values and description. The
    // merge also brings back its old version, which would have it rebuilt and
    // written again every time it is chosen; it takes the default's.
    const int nDefaultVersion = TreeVersion(m_DefaultConfig);
    if (TreeVersion(curGenCfg) < nDefaultVersion)
    {
        const std::string strDesc = GetCfgDesc(strKey);
        CParamTree upgraded = m_DefaultConfig;
        upgraded.MergeValues(curGenCfg, false, false);
        curGenCfg = std::move(upgraded);
        TopItem(curGenCfg)->Ver = nDefaultVersion;
        SetCfgDesc(strKey, strDesc);
        SaveCurGeneralCfg();
    }
    UpdateMatLists(curGenCfg);
    HV_ASSERT(!curGenCfg.m_Root.empty());
    return kConfigOk;
}

void ConfigManager::SetCurConfig(int nEntityID, int nIdx)
{
    m_CurEntityID = nEntityID;
    m_CurSubIdx = nIdx;
    // The general and an entity's own configuration count as modified
    // against the general one; a sub-configuration against its entity's.
    if (nEntityID < 0 || nIdx < 0)
        m_BaseConfig = GetGeneralConfig();
    else
        m_BaseConfig = SettingsSeams::Instance().Document().GetMatchedPrintSet(nEntityID);
    m_CancelConfig = GetCurConfig();
}

CParamTree& ConfigManager::GetCurConfig()
{
    if (m_CurEntityID < 0)
        return GetGeneralConfig();
    IDocumentSeam& document = SettingsSeams::Instance().Document();
    if (m_CurSubIdx < 0)
        return document.GetMatchedPrintSet(m_CurEntityID);
    return document.GetSubPrintSet(m_CurEntityID, m_CurSubIdx);
}

CParamTree& ConfigManager::GetBaseConfig()
{
    return m_BaseConfig;
}

CParamTree& ConfigManager::GetGeneralConfig()
{
    return m_Configs[m_CurGenKey];
}

std::string ConfigManager::GetCurGeneralKey()
{
    return m_CurGenKey;
}

void ConfigManager::UpdateBaseCancelByCurrent()
{
    m_BaseConfig = GetCurConfig();
    m_CancelConfig = m_BaseConfig;
}

void ConfigManager::ResetCurrentByCancel()
{
    GetCurConfig() = m_CancelConfig;
}

int ConfigManager::ResetConfig()
{
    if (m_CurEntityID < 0)
    {
        // A reset that did not reach the disk is no reset: the next start
        // would bring the old values back.
        const int nSaved = ResetGeneralToDefault();
        return nSaved < 0 ? nSaved : kConfigOk;
    }
    CParamTree& current = GetCurConfig();
    if (current.m_Root.empty())
    {
        PushSettingsPrompt(QStringLiteral("Can't find current config @ Reset!"), kPromptError);
        return kConfigRefused;
    }
    // The document refills an empty configuration from its parent on the
    // next access.
    current = CParamTree();
    return kConfigOk;
}

int ConfigManager::ResetGeneralToDefault()
{
    m_DefaultConfig.SetIntValue(kMatchedPrintSet, 1);
    CParamTree& general = m_Configs[m_CurGenKey];
    general = m_DefaultConfig;
    UpdateMatLists(general);
    const int nSaved = SaveConfig(m_CurGenKey);
    if (nSaved < 0)
        PushSettingsPrompt(QStringLiteral("Can't save default parameters to file:") +
                               GetGenCfgFilePath(m_CurGenKey),
                           kPromptInfo);
    m_BaseConfig = m_DefaultConfig;
    m_CancelConfig = m_DefaultConfig;
    return nSaved;
}

int ConfigManager::ExportCurConfig(QString fileName)
{
    if (!fileName.isEmpty())
        return WriteCfgFile(GetCurConfig(), fileName);
    if (IsCurGeneralConfig())
        return SaveConfig(m_CurGenKey);
    return kConfigOk;
}

int ConfigManager::SaveCurGeneralCfg()
{
    return SaveConfig(m_CurGenKey);
}

int ConfigManager::SaveConfig(const std::string& strKey)
{
    if (!CheckKey(strKey))
        return kConfigRefused;
    const auto it = m_Configs.find(strKey);
    if (it == m_Configs.end())
        return kConfigRefused;
    return WriteCfgFile(it->second, GetGenCfgFilePath(strKey));
}

bool ConfigManager::IsCurGeneralConfig()
{
    return m_CurEntityID < 0;
}

bool ConfigManager::IsCurSubConfig()
{
    return m_CurEntityID >= 0 && m_CurSubIdx >= 0;
}

int ConfigManager::CopyConfig(std::string src, std::string newCfg, std::string desc)
{
    if (!CheckKey(src) || !CheckKey(newCfg))
        return kConfigRefused;
    const auto itSource = m_Configs.find(src);
    if (itSource == m_Configs.end())
        return kConfigRefused;
    if (m_Configs.count(newCfg) != 0)
        return kConfigKeyTaken;
    m_Configs.emplace(newCfg, itSource->second);
    SetCfgDesc(newCfg, desc);
    SaveConfig(newCfg);
    HV_ASSERT(!m_Configs[newCfg].m_Root.empty());
    return kConfigOk;
}

int ConfigManager::DeleteConfig(std::string cfgKey)
{
    if (!CheckKey(cfgKey) || cfgKey == kDefaultKey || m_Configs.count(cfgKey) == 0)
        return kConfigRefused;
    if (cfgKey == m_CurGenKey)
        SetGeneralConfig(QString::fromLatin1(kDefaultKey));
    m_Configs.erase(cfgKey);
    QFile::remove(GetGenCfgFilePath(cfgKey));
    return kConfigOk;
}

int ConfigManager::ImportConfig(std::string newKey, std::string desc, QString filePath)
{
    if (!CheckKey(newKey))
        return kConfigRefused;
    if (m_Configs.count(newKey) != 0)
        return kConfigKeyTaken;
    CParamTree tree;
    if (ReadCfgFile(tree, filePath) != kConfigOk)
        return kConfigRefused;
    m_Configs.emplace(newKey, std::move(tree));
    SetCfgDesc(newKey, desc);
    SaveConfig(newKey);
    return kConfigOk;
}

int ConfigManager::ExportConfig(std::string cfgKey, QString filePath)
{
    if (!CheckKey(cfgKey))
        return kConfigRefused;
    const CParamTree* pTree = FindStored(cfgKey);
    return pTree ? WriteCfgFile(*pTree, filePath) : kConfigRefused;
}

void ConfigManager::SetCfgDesc(std::string cfgKey, std::string desc)
{
    CParamTree* pTree = FindStored(cfgKey);
    if (ParamItem* pTop = pTree ? TopItem(*pTree) : nullptr)
        pTop->Tip = desc;
}

std::string ConfigManager::GetCfgDesc(std::string cfgKey)
{
    CParamTree* pTree = FindStored(cfgKey);
    return pTree ? TreeDesc(*pTree) : std::string();
}

int ConfigManager::GetCfgVer(std::string cfgKey)
{
    CParamTree* pTree = FindStored(cfgKey);
    return pTree ? TreeVersion(*pTree) : -1;
}

QVariantList ConfigManager::GetGenConfigList()
{
    QVariantList list;
    list.reserve(static_cast<int>(m_Configs.size()));
    for (auto& [strKey, tree] : m_Configs)
    {
        QVariantMap entry;
        entry.insert(QStringLiteral("name"), StdStrToQStr(strKey));
        entry.insert(QStringLiteral("desc"), StdStrToQStr(TreeDesc(tree)));
        entry.insert(QStringLiteral("bCur"), strKey == m_CurGenKey ? 1 : 0);
        entry.insert(QStringLiteral("ver"), TreeVersion(tree));
        list.push_back(entry);
    }
    return list;
}

void ConfigManager::UpdateMatLists(CParamTree& tree)
{
    const ParamItem* pNames = tree.FindItem(kMatNames);
    if (!pNames || pNames->strValues.empty())
        return;
    for (const char* szItem : kExtruderMats)
    {
        ParamItem* pItem = tree.FindItem(szItem);
        std::string strCurrent;
        if (!pItem || !pItem->GetStr(strCurrent))
            continue;
        pItem->strValues = pNames->strValues;
        const auto itFound =
            std::find(pItem->strValues.begin(), pItem->strValues.end(), strCurrent);
        const int32_t nIndex = itFound == pItem->strValues.end()
                                   ? -1
                                   : static_cast<int32_t>(itFound - pItem->strValues.begin());
        if (pItem->nValues.empty())
            pItem->nValues.push_back(nIndex);
        else
            pItem->nValues.front() = nIndex;
    }
}
