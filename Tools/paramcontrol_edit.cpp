// The settings facade's editing operations: parameter setters, item sets,
// importing and exporting configuration content, the configuration dialog's
// operations and the general configuration's choices.

#include <algorithm>
#include <climits>
#include <ctime>
#include <iostream>
#include <unordered_set>

#include "Tools/SettingsSeams.h"
#include "Tools/paramcontrol.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"

namespace
{
// These names are the keys FindItem looks up in the configuration tree, so they have to match the
// items' own names letter for letter.
constexpr const char* kExtruder1 = "Extruder 1";
constexpr const char* kExtruder2 = "Extruder 2";
constexpr const char* kHighFlow = "High Flow";
constexpr const char* kModelName = "Model Name";
constexpr const char* kMatNames = "Mat Name";
constexpr const char* kMatIDs = "Mat ID";

// What an item's old integer counts as when it has none.
constexpr int32_t kNoOldValue = INT32_MIN;

// importOrExportOperation's results and options.
constexpr int kOperationDone = 1;
constexpr int kOperationFailed = 0;
constexpr int kReplaceOption = 1;
constexpr int kMergeOption = 2;
// Options 4 to 7 each export the sections of one mask and 8 exports the whole tree. ExportSections
// shifts by the distance from the first option, so the two bounds have to move together.
constexpr int kFirstExportOption = 4;
constexpr int kWholeExportOption = 8;
// The numbered messages: an option that is none, a reset that failed.
constexpr int kUnknownOperationMessage = -7004;
constexpr int kResetFailedMessage = -7002;

// configOperate's types.
constexpr int kSaveAndClose = 10;
constexpr int kCancel = 11;
constexpr int kReset = 12;
constexpr int kApply = 13;

// MakeSetID: the form of an entry's ID, byte by byte from the highest.
constexpr int32_t kSetIdHighBytes = 8;    // 1 to 8
constexpr int32_t kSetIdMakerCode = 255;  // no listed manufacturer
constexpr int32_t kSetIdThirdBase = 64;   // 64 to 255
// 64 + 191 = 255, so the third byte stays within its eight bits and never carries into the maker
// byte.
constexpr int32_t kSetIdThirdSpan = 192;
// Random draws before the free IDs are searched in order; the form holds
// 393216 IDs, so a draw fails this often only in a full configuration.
constexpr int kMaxSetIdDraws = 4096;

// The tree holds its names and texts as UTF-8, so text from the views is converted before it is
// looked up, compared or stored.
std::string Utf8(const QString& strText)
{
    return strText.toUtf8().toStdString();
}

void ReportMissingItem(const std::string& strName)
{
    std::cout << "Can't find item: " << strName << std::endl;
    HvReportAssertion("item", __FILE__, __LINE__);
}

// The item set named strDesc in the edited configuration, which should be the
// general one (else szNotGeneral is reported); null after a report when it is
// missing.
ParamItem* FindEditedSet(ConfigManager& store, const char* szNotGeneral, const std::string& strDesc)
{
    // The check only reports. The search goes on in whichever configuration is current, so a
    // caller can still get an item of an entity's configuration.
    if (!store.IsCurGeneralConfig())
        HvReportAssertion(szNotGeneral, __FILE__, __LINE__);
    ParamItem* pItem = store.GetCurConfig().FindItem(strDesc);
    if (!pItem)
        ReportMissingItem(strDesc);
    return pItem;
}

// Shows the set's last entry, the one a copy appends.
bool SelectLastEntry(ParamItem& set)
{
    // With three entries this selects index 2; a set left empty by a removal gets -1. Whether
    // SetInt accepts the index becomes the caller's result.
    return set.SetInt(static_cast<int32_t>(set.strValues.size()) - 1);
}

// The item's integer, or kNoOldValue for an item without one.
int32_t OldInt(const ParamItem* pItem)
{
    int32_t nValue = kNoOldValue;
    if (pItem)
        pItem->GetInt(nValue);
    return nValue;
}

int32_t SetIdOf(uint32_t nHigh, uint32_t nThird, uint32_t nLow)
{
    // Each draw is reduced to its byte's range, so every input gives a valid form. Draws 0, 0, 0
    // give the lowest ID, 16777216 + 16711680 + 16384 = 33505280 (bytes 1, 255, 64, 0). The
    // highest, with bytes 8, 255, 255, 255, is 150994943 and still fits an int32_t.
    return static_cast<int32_t>(nHigh % kSetIdHighBytes + 1) * 16777216 + kSetIdMakerCode * 65536 +
           static_cast<int32_t>(nThird % kSetIdThirdSpan + kSetIdThirdBase) * 256 +
           static_cast<int32_t>(nLow % 256);
}

// The sum of the name's UTF-8 bytes, each a signed 8-bit number, so that two
// names copied at once still draw apart.
int32_t NameSum(const std::string& strName)
{
    int32_t nSum = 0;
    // The cast fixes the sign, because plain char is signed on some platforms and unsigned on
    // others. "ab" sums to 97 + 98 = 195, while "é", the bytes 195 and 169, sums to -61 - 87 =
    // -148.
    for (const char c : strName)
        nSum += static_cast<signed char>(c);
    return nSum;
}
}  // namespace

bool ParamControl::setItemIntValue(QString key, int nValue)
{
    // Taken before anything is changed, since the rematch below wants the general configuration to
    // be current both before and after the edit.
    const bool wasGeneral = m_CfgManager.IsCurGeneralConfig();
    const std::string strKey = Utf8(key);
    CParamTree& config = m_CfgManager.GetCurConfig();

    // One extruder stays on: the other is switched on first.
    const bool bExtruder = strKey == kExtruder1 || strKey == kExtruder2;
    // Only a value of 0 brings the other extruder in. Switching one on leaves the other as it is,
    // so both can be on, which isDoubleNozzle takes for a double-nozzle machine.
    if (strKey == kExtruder2 && nValue == 0)
        config.SetIntValue(kExtruder1, 1);
    if (strKey == kExtruder1 && nValue == 0)
        config.SetIntValue(kExtruder2, 1);

    ParamItem* pItem = config.FindItem(strKey);
    if (!pItem)
        ReportMissingItem(strKey);
    // Read before SetInt overwrites it, as the rematch below depends on whether the value really
    // changed.
    const int32_t nOld = OldInt(pItem);
    const bool bResult = pItem && pItem->SetInt(nValue);
    if (pItem && !m_CfgManager.IsCurGeneralConfig())
        pItem->Link = false;  // no longer follows the general configuration

    // UpdateMachineKind writes a whole print set over speeds, widths and temperatures. Choosing
    // the value that is already set must not trigger it, or parameters tuned by hand would be
    // lost. A missing item has kNoOldValue as its old value, so practically any new value counts
    // as a change for it.
    if ((bExtruder || IsHeaderItem(strKey) || strKey == kHighFlow) && wasGeneral &&
        nValue != nOld && m_CfgManager.IsCurGeneralConfig())
        UpdateMachineKind();

    // Sent after a refused value too, so the views are told to refresh whatever the outcome.
    PushSettingsUICmd(QStringLiteral("paramtree update"));
    if (strKey == kModelName)
        PushSettingsUICmd(QStringLiteral("setmachine"));
    if (!bResult)
        PushSettingsPrompt(
            TLanguage::GetInstance()->Trans(QStringLiteral("Parameter modification failed")),
            kPromptWarning);
    return bResult;
}

// Writes to the general configuration even while an entity's configuration is being edited; the
// print set is then not rematched, because UpdateMachineKind runs here only when the general one
// is current. Neither the link nor the other extruder is touched. The two SelectGeneralItem
// methods end here.
bool ParamControl::setGeneralItemIntValue(QString key, int nValue)
{
    const std::string strKey = Utf8(key);
    ParamItem* pItem = m_CfgManager.GetGeneralConfig().FindItem(strKey);
    if (!pItem)
        ReportMissingItem(strKey);
    const int32_t nOld = OldInt(pItem);
    const bool bResult = pItem && pItem->SetInt(nValue);
    if (IsHeaderItem(strKey) && nValue != nOld && m_CfgManager.IsCurGeneralConfig())
        UpdateMachineKind();

    PushSettingsUICmd(QStringLiteral("modeltree update"));
    PushSettingsUICmd(QStringLiteral("paramtree update"));
    if (strKey == kModelName)
        PushSettingsUICmd(QStringLiteral("setmachine"));
    return bResult;
}

bool ParamControl::setItemDoubleValue(QString key, double fValue)
{
    const std::string strKey = Utf8(key);
    CParamTree& config = m_CfgManager.GetCurConfig();
    const bool bResult = config.SetDoubleValue(strKey, fValue);
    if (!m_CfgManager.IsCurGeneralConfig())
    {
        // SetDoubleValue returns only success or failure, so the item is looked up again to cut
        // its link to the general configuration.
        if (ParamItem* pItem = config.FindItem(strKey))
            pItem->Link = false;
    }
    PushSettingsUICmd(QStringLiteral("paramtree update"));
    return bResult;
}

bool ParamControl::setItemStrValue(QString key, QString strValue)
{
    CParamTree& config = m_CfgManager.GetCurConfig();
    ParamItem* pItem = config.FindItem(Utf8(key));
    if (!pItem)
        HvReportAssertion("item", __FILE__, __LINE__);
    const bool bResult = pItem && pItem->SetStr(Utf8(strValue));
    if (pItem && !m_CfgManager.IsCurGeneralConfig())
        pItem->Link = false;
    PushSettingsUICmd(QStringLiteral("paramtree update"));
    return bResult;
}

bool ParamControl::removeItemSet(QString removeName, QString des)
{
    ParamItem* pItem = FindEditedSet(
        m_CfgManager,
        "m_CfgManager.IsCurGeneralConfig() && \"Please remove parameter set @ general parameter\"",
        Utf8(des));
    // A missing set short-circuits to false, so bRemoved being true also guarantees that pItem is
    // not null for the selection at the end.
    const bool bRemoved = pItem && pItem->RemoveSetEntryByName(Utf8(removeName));
    if (Utf8(des) == kMatNames)
        ConfigManager::UpdateMatLists(m_CfgManager.GetCurConfig());
    return bRemoved && SelectLastEntry(*pItem);
}

bool ParamControl::copyItemSet(QString copyName, QString newName, QString des)
{
    ParamItem* pItem = FindEditedSet(
        m_CfgManager,
        "m_CfgManager.IsCurGeneralConfig() && \"Please copy parameter set @ general parameter\"",
        Utf8(des));
    // As in removeItemSet, true here implies a valid pItem. False covers both a missing set and a
    // copy that was refused.
    const bool bCopied = pItem && pItem->CopySetEntryByName(Utf8(copyName), Utf8(newName));
    if (Utf8(des) == kMatNames)
    {
        CParamTree& config = m_CfgManager.GetCurConfig();
        // The copy's ID is the last one only when the copy was made; else the
        // last ID is another material's own.
        ParamItem* pIDs = config.FindItem(kMatIDs);
        // While MakeSetID runs, the last ID is still in the list and counts as taken, so the copy
        // cannot be given it again. The lists are updated only afterwards, when the new ID is in
        // place.
        if (bCopied && pIDs && pIDs->Type == ParamType::Int && !pIDs->nValues.empty())
            pIDs->nValues.back() = MakeSetID(newName);
        ConfigManager::UpdateMatLists(config);
    }
    return bCopied && SelectLastEntry(*pItem);
}

// Has to be called before the first MakeSetID to have an effect on it, since that call otherwise
// seeds from the clock. The same seed, names and taken IDs then give the same IDs again.
void ParamControl::SeedSetIdGenerator(uint32_t nSeed)
{
    m_SetIdRng.seed(nSeed);
    m_bSetIdSeeded = true;
}

// Draws random IDs of the fixed form until one is free, then falls back to an ordered search. It
// only returns the ID; copyItemSet stores it, so two calls without storing in between are not
// protected from each other by the taken set.
int32_t ParamControl::MakeSetID(const QString& newName)
{
    const std::string strName = Utf8(newName);
    // Seeded once, on first use. The sum may be negative; as an unsigned number it wraps, which is
    // well defined.
    if (!m_bSetIdSeeded)
        SeedSetIdGenerator(static_cast<uint32_t>(std::time(nullptr)) +
                           static_cast<uint32_t>(NameSum(strName)));

    std::unordered_set<int32_t> taken;
    if (const ParamItem* pIDs = m_CfgManager.GetCurConfig().FindItem(kMatIDs))
        taken.insert(pIDs->nValues.begin(), pIDs->nValues.end());
    // All three libraries count, whichever one the machine uses now. MatchPrintSet finds a
    // material by its ID, so a copy sharing a library material's ID would be given that material's
    // print sets.
    for (const Materials* pLib : {&m_MatSingle, &m_MatDouble, &m_MatHighFlow})
    {
        for (const MatEntry& entry : pLib->m_MatList)
            taken.insert(entry.material.m_nMatID);
    }

    int32_t nID = 0;
    for (int nDraw = 0; nDraw < kMaxSetIdDraws; ++nDraw)
    {
        // The draws are separate statements because the order in which function arguments are
        // evaluated is unspecified; inside the call, one seed could give different IDs on
        // different compilers.
        const uint32_t nHigh = m_SetIdRng();
        const uint32_t nThird = m_SetIdRng();
        // The name shifts the low byte only: a sum of 195 moves it by 195, modulo 256.
        const uint32_t nLow = m_SetIdRng() + static_cast<uint32_t>(NameSum(strName));
        nID = SetIdOf(nHigh, nThird, nLow);
        if (taken.count(nID) == 0)
            return nID;
    }
    // Drawing keeps missing: the first free ID of the form, if there is one.
    for (uint32_t nHigh = 0; nHigh < kSetIdHighBytes; ++nHigh)
    {
        for (uint32_t nThird = 0; nThird < kSetIdThirdSpan; ++nThird)
        {
            for (uint32_t nLow = 0; nLow < 256; ++nLow)
            {
                // The counters are already within their ranges, so the remainders change nothing
                // and the search rises from 33505280 through 33505281 and onwards.
                const int32_t nFree = SetIdOf(nHigh, nThird, nLow);
                if (taken.count(nFree) == 0)
                    return nFree;
            }
        }
    }
    // Reached only when every ID of the form is taken. The caller has no failure value to test, so
    // the last draw is returned after the report.
    HvReportAssertion("0 && \"No free material set ID\"", __FILE__, __LINE__);
    return nID;
}

bool ParamControl::ExportSections(int optIndex, const QString& strLocalPath)
{
    CParamTree& config = m_CfgManager.GetCurConfig();
    CParamTree exported;
    if (optIndex == kWholeExportOption)
    {
        exported = config;
    }
    else
    {
        // Four bits per option: 4 gives 1, 5 gives 16, 6 gives 256 and 7 gives 4096. The caller
        // has already limited the option to 4 to 8, which keeps the shift from being negative or
        // too wide.
        const int32_t nMask = int32_t{1} << (4 * (optIndex - kFirstExportOption));
        if (!config.CopySections(nMask, exported))
        {
            // The caller adds its own export message after this one, so a missing section shows
            // two prompts.
            PushSettingsPrompt(QStringLiteral("Can't get config section: %1").arg(nMask),
                               kPromptInfo);
            return false;
        }
    }
    return ConfigManager::WriteCfgFile(exported, strLocalPath) == kConfigOk;
}

int ParamControl::importOrExportOperation(int optIndex, QString path)
{
    // The file functions need the local path, while the prompts show the path as it was passed in.
    const QString strLocalPath = UrlToLocalFile(path);
    if (optIndex == kReplaceOption || optIndex == kMergeOption)
    {
        // The file is read into a tree of its own, so one that cannot be read leaves the edited
        // configuration as it was.
        CParamTree read;
        const bool bRead = ConfigManager::ReadCfgFile(read, strLocalPath) == kConfigOk;
        int32_t nAdded = 0;
        if (bRead)
        {
            CParamTree& config = m_CfgManager.GetCurConfig();
            if (optIndex == kReplaceOption)
                config.MergeValues(read, false, false);
            else
                nAdded = config.MergeItems(read);
        }
        PushSettingsUICmd(QStringLiteral("paramtree update"));
        if (optIndex == kReplaceOption)
        {
            PushSettingsPrompt(bRead ? QStringLiteral("Replace config with file:%1").arg(path)
                                     : QStringLiteral("Can't load or replace config file:") + path,
                               kPromptInfo);
        }
        else
        {
            PushSettingsPrompt(
                bRead ? QStringLiteral("Merge config file:%1, add %2 items").arg(path).arg(nAdded)
                      : QStringLiteral("Can't load or merge config file:") + path,
                kPromptInfo);
        }
        return bRead ? kOperationDone : kOperationFailed;
    }
    if (optIndex >= kFirstExportOption && optIndex <= kWholeExportOption)
    {
        if (ExportSections(optIndex, strLocalPath))
            return kOperationDone;
        PushSettingsPrompt(QStringLiteral("Can't export config to file: ") + path, kPromptInfo);
        return kOperationFailed;
    }
    PushSettingsPrompt(TLanguage::GetInstance()->TransNum(kUnknownOperationMessage),
                       kPromptWarning);
    return kOperationFailed;
}

// Returns the manager's result, where a negative value means failure. Cancel and unknown types
// have nothing to report and return kConfigOk.
int ParamControl::configOperate(int type)
{
    int nResult = kConfigOk;
    switch (type)
    {
        case kSaveAndClose:
            // The export works on the current configuration, so it has to come before SetCurConfig
            // changes which one that is. The switch happens even if saving failed.
            nResult = m_CfgManager.ExportCurConfig(QString());
            m_CfgManager.SetCurConfig(-1, -1);
            if (nResult < 0)
                PushSettingsPrompt(QStringLiteral("  Error: can't save config to file"),
                                   kPromptInfo);
            // Asked after the switch, so it is the newly current configuration that decides
            // whether the print set is matched again.
            UpdateMachineKindIfGeneral();
            break;
        case kCancel:
            m_CfgManager.ResetCurrentByCancel();
            if (m_CfgManager.IsCurGeneralConfig())
            {
                PushSettingsUICmd(QStringLiteral("setmachine"));
                UpdateMachineKind();
            }
            break;
        case kReset:
            nResult = m_CfgManager.ResetConfig();
            if (nResult < 0)
                PushSettingsPrompt(TLanguage::GetInstance()->TransNum(kResetFailedMessage),
                                   kPromptWarning);
            else
                PushSettingsPrompt(
                    TLanguage::GetInstance()->Trans(QStringLiteral("Reset parameters to default")),
                    kPromptError);
            // Runs after a failed reset as well.
            if (m_CfgManager.IsCurGeneralConfig())
            {
                PushSettingsUICmd(QStringLiteral("setmachine"));
                UpdateMachineKind();
            }
            break;
        case kApply:
            nResult = m_CfgManager.ExportCurConfig(QString());
            m_CfgManager.UpdateBaseCancelByCurrent();
            if (nResult < 0)
                PushSettingsPrompt(QStringLiteral("  Error: can't save config to file"),
                                   kPromptInfo);
            UpdateMachineKindIfGeneral();
            break;
        default:
            UpdateMachineKindIfGeneral();
            break;
    }
    PushSettingsUICmd(QStringLiteral("paramtree update"));
    return nResult;
}

// The name is passed on as it is; unlike in exportConfig, a file URL is not turned into a local
// path here.
int ParamControl::saveCurConfig(QString fileName)
{
    return m_CfgManager.ExportCurConfig(fileName);
}

void ParamControl::setGeneralConfig(QString cfgName)
{
    // The new configuration has to be in place before the match, which reads and writes the
    // general one.
    m_CfgManager.SetGeneralConfig(cfgName);
    UpdateMachineKindIfGeneral();
    PushSettingsUICmd(QStringLiteral("setmachine"));
}

QString ParamControl::getCurGenConfigKey()
{
    return StdStrToQStr(m_CfgManager.GetCurGeneralKey());
}

int ParamControl::copyConfig(QString cfgKey, QString newKey, QString desc)
{
    return m_CfgManager.CopyConfig(QStrToStdStr(cfgKey), QStrToStdStr(newKey), QStrToStdStr(desc));
}

int ParamControl::importConfig(QString filePath, QString newKey, QString desc)
{
    // The manager takes the key and description first and the file last, the reverse of this
    // method's order.
    return m_CfgManager.ImportConfig(QStrToStdStr(newKey), QStrToStdStr(desc),
                                     UrlToLocalFile(filePath));
}

int ParamControl::deleteConfig(QString cfgKey)
{
    return m_CfgManager.DeleteConfig(QStrToStdStr(cfgKey));
}

int ParamControl::exportConfig(QString cfgKey, QString filePath)
{
    return m_CfgManager.ExportConfig(QStrToStdStr(cfgKey), UrlToLocalFile(filePath));
}

void ParamControl::saveGeneralConfig()
{
    m_CfgManager.SaveCurGeneralCfg();
}

void ParamControl::SelectGeneralItemByValue(const QString& strList, const QString& strIdItem,
                                            int nValue)
{
    const ParamItem* pIDs = m_CfgManager.GetGeneralConfig().FindItem(Utf8(strIdItem));
    // Only the integer kinds keep their values in nValues, where the search looks.
    if (!pIDs || GetValueKind(pIDs->Type) != 0)
        return;
    const auto it = std::find(pIDs->nValues.begin(), pIDs->nValues.end(), nValue);
    // The position of the value becomes the choice: with IDs 5, 9, 12 the value 9 selects index 1.
    // Of equal IDs the first wins, and an unknown one changes nothing. Going through the setter
    // brings the view updates and any rematch.
    if (it != pIDs->nValues.end())
        setGeneralItemIntValue(strList, static_cast<int>(it - pIDs->nValues.begin()));
}

void ParamControl::SelectGeneralItemByText(const QString& strList, const QString& strTextItem,
                                           const QString& strText)
{
    const ParamItem* pTexts = m_CfgManager.GetGeneralConfig().FindItem(Utf8(strTextItem));
    if (!pTexts)
        return;
    // The comparison is exact, including case and spaces, and the first of equal texts is chosen.
    const auto it = std::find(pTexts->strValues.begin(), pTexts->strValues.end(), Utf8(strText));
    if (it != pTexts->strValues.end())
        setGeneralItemIntValue(strList, static_cast<int>(it - pTexts->strValues.begin()));
}
