// The settings facade's parameter items for QML: one map per item, the lists
// of one tab of the edited configuration and the header bar's list.

#include <iostream>

#include "Tools/SettingsSeams.h"
#include "Tools/paramcontrol.h"
#include "engine/sliceparams.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"

namespace
{
// The bounds a view shows for an item without a range.
constexpr double kNoRangeMin = -10000000.0;
constexpr double kNoRangeMax = 10000000.0;
// A range bound of -1 means the bound is not set.
constexpr double kUnsetBound = -1.0;

// Tabs whose items belong to the general configuration only: an entity's
// configuration cannot choose its own machine or edit the material library.
constexpr const char* kMachineTabDesc = "Tab_Machine";
constexpr const char* kMaterialTabKey = "Tab_MaterialLib";

constexpr const char* kMatchedPrintSet = "Matched Print Set";
constexpr const char* kModelName = "Model Name";
constexpr const char* kExtruder1 = "Extruder 1";
// The row whose item follows the extruder in use.
constexpr size_t kNozzleRow = 1;

// The length is passed explicitly, so the text need not be measured up to a terminating zero.
QString Utf8(const std::string& strText)
{
    return QString::fromUtf8(strText.data(), static_cast<int>(strText.size()));
}

QString Key(const char* szKey)
{
    return QString::fromLatin1(szKey);
}

bool IsMachineOnlyTab(const ParamItem* pTab)
{
    // The two tabs are recognised by different fields, one by Desc and the other by Key. An item
    // outside any tab gives null and is not held back.
    return pTab && (pTab->Desc == kMachineTabDesc || pTab->Key == kMaterialTabKey);
}

// The header row's place holder where the general configuration lacks its
// item: the view's row and device arithmetic still find it.
QVariantMap MissingHeaderRow(const HeaderItem& row)
{
    std::cout << "Can't find item: " << row.strItem << std::endl;
    HvReportAssertion("item", __FILE__, __LINE__);
    QVariantMap map;
    map.insert(Key("key"), Utf8(row.strItem));
    map.insert(Key("prefix"), Utf8(row.strPrefix));
    // -1 stands for no selection, and the empty list lets getHeaderParamListWithOnlinePrinters add
    // printers to this row like to a real one.
    map.insert(Key("nValue"), -1);
    map.insert(Key("stringList"), QVariantList());
    return map;
}
}  // namespace

// Sorts types by where their value is kept: 0 integer, 1 floating, 3 text, -1 none. IsModified
// picks its comparison by this number and SelectGeneralItemByValue accepts only 0, so a new type
// needs a case here. A list counts as an integer because its value is the index of the chosen
// entry.
int ParamControl::GetValueKind(ParamType type)
{
    switch (type)
    {
        case ParamType::Int:
        case ParamType::Check:
        case ParamType::List:
        case ParamType::Group:
            return 0;
        case ParamType::Float:
            return 1;
        case ParamType::Str:
        case ParamType::FileName:
        case ParamType::Text:
            return 3;
        default:
            return -1;
    }
}

// The nozzle row of the table is rewritten by getHeaderParamList, so whether "E1 Dia" or "E2 Dia"
// counts as a header item depends on the last header refresh.
bool ParamControl::IsHeaderItem(const std::string& strDesc)
{
    for (const HeaderItem& row : s_HeaderItems)
    {
        if (row.strItem == strDesc)
            return true;
    }
    return false;
}

void ParamControl::PromptMissingBase(const ParamItem& item)
{
    // Once per list: every item of a refresh would say the same.
    if (m_bBasePrompted)
        return;
    // getParamList and getHeaderParamList clear the flag when they start, so each refresh can
    // prompt again.
    m_bBasePrompted = true;
    PushSettingsPrompt(
        QStringLiteral("The base config isn't exist! the parameter %1 is not changed.")
            .arg(Utf8(item.Desc)),
        kPromptError);
}

// Compares the item with the item of the same name in the base configuration. The base is moved
// for a moment while a set member is compared, so nothing else may read it during the call.
bool ParamControl::IsModified(ParamItem& item, ParamType type)
{
    CParamTree& base = m_CfgManager.GetBaseConfig();
    if (base.m_Root.empty())
        return false;

    // A set member is compared at the entry the edited tree shows, so the
    // base list is moved there for the comparison and back afterwards.
    ParamItem* pBaseList = nullptr;
    int32_t prevIdx = -1;
    if (item.Parent && item.Parent->Type == ParamType::List)
    {
        // If the edited set shows entry 2 and the base shows entry 0, the base is moved to 2, the
        // member is compared there, and the base goes back to 0. Without this, merely selecting
        // another material would mark its values as changed.
        prevIdx = base.GetIntValue(item.Parent->Desc, -1);
        if (prevIdx < 0)
            HvReportAssertion("prevIdx>=0", __FILE__, __LINE__);
        int32_t curIdx = -1;
        item.Parent->GetInt(curIdx);
        if (curIdx < 0)
            HvReportAssertion("curIdx>=0", __FILE__, __LINE__);
        pBaseList = base.FindItem(item.Parent->Desc);
        if (pBaseList)
            pBaseList->SetInt(curIdx);
    }

    bool bModified = false;
    switch (GetValueKind(type))
    {
        case 0:
        {
            int32_t nValue = 0;
            item.GetInt(nValue);
            // An item the base lacks counts as -1, so a value of 3 is shown as changed and a value
            // of -1 is not.
            bModified = nValue != base.GetIntValue(item.Desc, -1);
            break;
        }
        case 1:
        {
            // The comparison has no tolerance; the smallest difference from the base counts as a
            // change.
            double dValue = 0.0;
            item.GetDouble(dValue);
            // Two NaNs differ too: a value that is no number is shown as a
            // change.
            bModified = !(dValue == base.GetDoubleValue(item.Desc, -1.0));
            break;
        }
        case 3:
        {
            std::string strValue;
            item.GetStr(strValue);
            // A text the base lacks counts as empty, so only a text with content is shown as
            // changed.
            bModified = strValue != base.GetStrValue(item.Desc, std::string());
            break;
        }
        default:
            break;
    }

    // Every path after the move has to pass here; an early return in the switch would leave the
    // base showing the wrong entry.
    if (pBaseList && prevIdx >= 0)
        pBaseList->SetInt(prevIdx);
    return bModified;
}

// Builds the map a view shows for one item. Each kind of value is tried in turn, and its key is
// present only if the item has such a value, so a view has to expect missing keys.
QVariantMap ParamControl::ItemToVariant(ParamItem& item)
{
    TLanguage* pLang = TLanguage::GetInstance();
    QVariantMap map;
    map.insert(Key("label"), pLang->Trans(Utf8(item.Key)));
    map.insert(Key("tip"), pLang->Trans(Utf8(item.Tip)));
    // This is the name the setters take back as their key; the label above is translated and
    // cannot serve for a lookup.
    map.insert(Key("key"), Utf8(item.Desc));
    map.insert(Key("hyperlink"), StdStrToQStr(item.Hyperlink));
    map.insert(Key("type"), static_cast<int>(item.Type));
    map.insert(Key("prior"), item.Prior);
    map.insert(Key("inherit"), item.Inherit);

    int32_t nValue = 0;
    if (item.GetInt(nValue))
        map.insert(Key("nValue"), nValue);
    double dValue = 0.0;
    const bool bHasDouble = item.GetDouble(dValue);
    if (bHasDouble)
        map.insert(Key("fValue"), dValue);
    std::string strValue;
    if (item.GetStr(strValue))
        map.insert(Key("strValue"), Utf8(strValue));
    else if (GetValueKind(item.Type) == 3)
        HvReportAssertion("bStr", __FILE__, __LINE__);

    QVariantList choices;
    if (item.Type == ParamType::List)
    {
        choices.reserve(static_cast<int>(item.strValues.size()));
        for (const std::string& strChoice : item.strValues)
        {
            QVariantMap choice;
            // 1 marks an entry of the item itself. The header list adds printers as 0 and commands
            // as -1.
            choice.insert(Key("type"), 1);
            choice.insert(Key("txt"), Utf8(strChoice));
            choices.push_back(choice);
        }
    }
    map.insert(Key("stringList"), choices);

    // One unset bound drops both: a minimum of 0 with a maximum of -1 is shown as -10000000 to
    // 10000000.
    const bool bRange = (bHasDouble || item.Type == ParamType::Int) &&
                        item.Range.Min != kUnsetBound && item.Range.Max != kUnsetBound;
    map.insert(Key("bRange"), bRange);
    map.insert(Key("min"), bRange ? item.Range.Min : kNoRangeMin);
    map.insert(Key("max"), bRange ? item.Range.Max : kNoRangeMax);
    map.insert(Key("bHasChild"), !item.SubItems.empty());
    map.insert(Key("bGeneralCfg"), m_CfgManager.IsCurGeneralConfig());

    int nModified = 0;
    if (!item.Desc.empty())
    {
        if (m_CfgManager.GetBaseConfig().m_Root.empty())
            PromptMissingBase(item);
        else if (IsModified(item, item.Type))
            nModified = 1;
    }
    // A number rather than a bool; getParamList reads it back to filter the list of changes.
    map.insert(Key("bModified"), nModified);
    return map;
}

// A section below 1 lists the whole tree, and an empty tab name the whole section. An unknown
// section or tab is reported and gives an empty list.
QVariantList ParamControl::getParamList(int nSection, QString sTab, int nPrior, bool bOnlyModified)
{
    m_bBasePrompted = false;
    CParamTree& tree = m_CfgManager.GetCurConfig();
    if (tree.m_Root.empty())
        return {};
    const bool bGeneral = m_CfgManager.IsCurGeneralConfig();
    const bool bSub = m_CfgManager.IsCurSubConfig();
    const bool bMatched = tree.GetIntValue(kMatchedPrintSet, 0) != 0;

    ParamItem* pStart = nullptr;
    if (nSection >= 1)
    {
        const auto itSection = tree.m_Root.find(nSection);
        if (itSection == tree.m_Root.end())
        {
            HvReportAssertion("0 && \"Can't find the section\"", __FILE__, __LINE__);
            return {};
        }
        pStart = &itSection->second;
        if (!sTab.isEmpty())
        {
            const std::string strTab = sTab.toStdString();
            for (ParamItem& child : pStart->SubItems)
            {
                if (child.Desc == strTab)
                {
                    pStart = &child;
                    break;
                }
            }
            // If no child matched, pStart is still the section, which is not a tab; the type check
            // therefore also catches an unknown name.
            if (pStart->Type != ParamType::Tab)
            {
                HvReportAssertion("0 && \"Can't find the tab\"", __FILE__, __LINE__);
                return {};
            }
        }
    }

    // Priorities far from the view's are compared without overflow.
    const int64_t nPriorLimit = int64_t{nPrior} + (bOnlyModified ? 99 : 1);
    QVariantList list;
    tree.ForEachItem(
        pStart,
        [&](ParamItem& item)
        {
            if (bSub && IsSliceParam(item.Desc))
                return;
            if (!bGeneral && IsMachineOnlyTab(item.GetTabItem()))
                return;
            // Which items are listed depends only on their priority and type,
            // or on whether they changed: maps are built for those alone.
            if (item.Prior > nPriorLimit || (!bOnlyModified && item.Type < ParamType::Int))
                return;
            QVariantMap map = ItemToVariant(item);
            // Whether an item changed is known only once its map is built, so this filter cannot
            // join the cheaper ones above.
            if (bOnlyModified && map.value(Key("bModified")).toInt() == 0)
                return;

            int32_t nParent = 0;
            // Items one priority above the view's are listed but locked: at nPrior 2, priority 3
            // is read-only and 4 is left out, while a list of changes reaches up to 101. Also
            // locked are matched parameters of the general configuration, children of a check that
            // is off, and the model while a printer with a positive number is current.
            const bool bReadOnly =
                item.Prior > nPrior ||
                (bMatched && bGeneral && s_MatchedParams.count(item.Desc) != 0) ||
                (item.Parent && item.Parent->Type == ParamType::Check &&
                 item.Parent->GetInt(nParent) && nParent == 0) ||
                (item.Desc == kModelName && m_nCurPrinterSN > 0);
            map.insert(Key("bReadOnly"), bReadOnly);
            list.push_back(map);
        });
    return list;
}

QVariantList ParamControl::getHeaderParamList()
{
    m_bBasePrompted = false;
    CParamTree& general = m_CfgManager.GetGeneralConfig();
    // Has to precede the loop, which looks the row's item up by this name. With both extruders on,
    // extruder 1's nozzle is shown.
    s_HeaderItems[kNozzleRow].strItem =
        general.GetIntValue(kExtruder1, 0) != 0 ? "E1 Dia" : "E2 Dia";

    QVariantList list;
    for (const HeaderItem& row : s_HeaderItems)
    {
        // A row whose condition is 0 or absent is left out entirely, unlike a row whose item is
        // missing, which keeps its place.
        if (!row.strCondition.empty() && general.GetIntValue(row.strCondition, 0) == 0)
            continue;
        ParamItem* pItem = general.FindItem(row.strItem);
        if (!pItem)
        {
            list.push_back(MissingHeaderRow(row));
            continue;
        }
        QVariantMap map = ItemToVariant(*pItem);
        map.insert(Key("prefix"), Utf8(row.strPrefix));
        list.push_back(map);
    }
    return list;
}

QVariantList ParamControl::getHeaderParamListWithOnlinePrinters()
{
    QVariantList list = getHeaderParamList();
    if (list.isEmpty())
        return list;
    // toMap and toList return copies, so the changed choices and the row have to be written back
    // at the end. The first row is taken to be the one that offers the machines.
    QVariantMap models = list.front().toMap();
    QVariantList choices = models.value(Key("stringList")).toList();

    // Each printer goes in front, so the list's last printer comes first.
    for (const QVariant& printer : getPrinterList())
    {
        const QVariantMap info = printer.toMap();
        QVariantMap choice;
        choice.insert(Key("type"), 0);
        choice.insert(Key("color"), QStringLiteral("gainsboro"));
        choice.insert(Key("sn"), info.value(Key("sn")).toString());
        choice.insert(Key("txt"), info.value(Key("name")).toString());
        choice.insert(Key("img"), info.value(Key("typeConnect")).toInt() == 1
                                      ? QStringLiteral("usb")
                                      : QStringLiteral("wifi"));
        // The row's nValue is not shifted. With printers P1, P2 and models M0, M1 the list reads
        // P2, P1, M0, M1, and an nValue of 1 still means M1, now at position 3.
        choices.push_front(choice);
    }
    TLanguage* pLang = TLanguage::GetInstance();
    // The commands go to the end, behind the models, so they do not shift the positions before
    // them.
    for (const char* szCommand : {"Refresh", "Printer Manage"})
    {
        QVariantMap command;
        command.insert(Key("type"), -1);
        command.insert(Key("color"), QStringLiteral("WhiteSmoke"));
        command.insert(Key("txt"), pLang->Trans(Key(szCommand)));
        choices.push_back(command);
    }

    models.insert(Key("stringList"), choices);
    list.front() = models;
    return list;
}
