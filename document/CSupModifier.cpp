/*
 * Turns text commands and direct calls from the panels into changes to two index sets, the current
 * list and the filter result, over the supports of one model entity. processCmd looks a command up
 * in a table and calls its handler, which reads the supports through Supports(), changes view
 * bits, sets, filter criteria or the document, and then refreshes the view or emits a signal so
 * the panel reads its rows again. Both sets hold positions in the part's support vector, so
 * Supports() has to run before a set is read: it cuts them to the vector's present size. Rows,
 * sorting and selection all build on those same indices. A filter works in stages: opening it
 * resets the criteria, each changed criterion previews a result, and "ok" makes that result the
 * current list.
 */
#include "document/CSupModifier.h"

#include <QtQml>
#include <algorithm>
#include <cfloat>
#include <utility>

#include "document/CDataDoc.h"
#include "document/DocCheck.h"
#include "document/DocumentHost.h"
#include "engine/CSupportBuilder.h"
#include "engine/dpu.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"
#include "foundation/saturate.h"
#include "render/CDataRender.h"

// Raised by the constructor, which asserts that it is still zero, so constructing a second editor
// trips the assertion.
int CSupModifier::m_InstanceCount = 0;

namespace
{
// The names and tool tips of the show flags, in bit order.
const char* const kShowFlagNames[kSupShowFlagCount] = {"Model", "Surface", "Top", "Body", "All"};
const char* const kShowFlagTips[kSupShowFlagCount] = {
    "Show or hide the 3d model",
    "Show or hide the surface of support",
    "Show or hide the top of support",
    "Show or hide the body of support",
    "Show or hide other unselected supports",
};

// The sort columns of the list and the scale of their sort values.
constexpr int kSortType = 1;
constexpr int kSortHeight = 2;
constexpr int kSortArea = 3;
constexpr int kSortEnabled = 4;
constexpr int kSortView = 5;
// Sort values are 64-bit integers, so heights and areas are scaled before their fraction is cut. A
// height of 12.3456 becomes 12345; heights that agree to that precision tie and fall back to index
// order.
constexpr double kHeightSortScale = 1000.0;
constexpr double kAreaSortScale = 10000.0;

// The length column of a support that has no edge.
constexpr double kNoEdgeLength = -1.0;

// The opened filter leaves this much room around every box and area, so
// that every support of the current list meets it.
constexpr double kFilterMargin = 1.0;
// The smallest area an opened filter starts from.
constexpr double kFilterAreaStart = 1000.0;
// The axis ranges of a filter opened on nothing.
constexpr double kEmptyAxisRange = 1.0;

// Support Layers takes the integer part of the value; the small addition
// keeps a value the panel sends as 3.99999 for 4 from becoming 3.
constexpr double kLayerRounding = 0.01;

// RecalSupport ignores a command that does not carry exactly this many numbers, one for each entry
// of getSupMainParams.
constexpr int kMainParamCount = 6;
constexpr int kViewBit = 1;

// Looks at the lowest bit alone; m_nViewFlag may carry other bits, which SetViewBit leaves as they
// are.
bool ViewBit(const CSupport& support)
{
    return (support.m_nViewFlag & kViewBit) != 0;
}

void SetViewBit(CSupport& support, bool bOn)
{
    if (bOn)
        support.m_nViewFlag |= kViewBit;
    else
        support.m_nViewFlag &= ~kViewBit;
}

// A decimal integer, the whole text.
bool ReadIndex(const QString& strText, int& nIndex)
{
    // On failure nIndex keeps the caller's value. A negative number such as "-1" parses
    // successfully, so callers that index with the result have to check its range.
    bool bOk = false;
    const int nValue = strText.toInt(&bOk, 10);
    if (bOk)
        nIndex = nValue;
    return bOk;
}

// Relies on the set being ordered: lower_bound finds the first index that is too large and
// everything from there on goes. With 5 supports, {1, 4, 7} becomes {1, 4}; with none, the set
// ends up empty.
void DropBeyond(std::set<int>& supSet, size_t nCount)
{
    // Indices are never negative in the sets: only valid ones are inserted.
    supSet.erase(supSet.lower_bound(static_cast<int>(std::min<size_t>(nCount, INT32_MAX))),
                 supSet.end());
}

QVariantMap ValueMap(const QVariant& value)
{
    QVariantMap map;
    map.insert(QStringLiteral("val"), value);
    return map;
}

// The type texts "area", "x", "y" and "z" are the same words Filter accepts before a pair of
// numbers, so a panel can send an entry's type back as the command word.
QVariantMap RangeEntry(const char* szType, double dMin, double dMax)
{
    QVariantMap map;
    map.insert(QStringLiteral("fType"), QString::fromLatin1(szType));
    map.insert(QStringLiteral("min"), dMin);
    map.insert(QStringLiteral("max"), dMax);
    return map;
}

// A value equal to a bound fails, and so does a NaN, because both comparisons must hold.
bool StrictlyInside(double v, double dMin, double dMax)
{
    return v > dMin && v < dMax;
}

// Builds the row that both lists and GetSupDataMap hand out. The caller has to check the index
// first, since it is only copied into the row as s_id. Height is the lowest z of the top surface's
// box.
QVariantMap SupportRow(CSupport& support, int nSupIdx)
{
    QVariantMap row;
    // A type outside the known range is shown as UnknowSupport, which keeps the lookup in
    // kSupportTypeNames within the table.
    const int nType = support.m_Type >= UnknowSupport && support.m_Type <= PointSupport
                          ? support.m_Type
                          : UnknowSupport;
    row.insert(QStringLiteral("s_id"), nSupIdx);
    row.insert(QStringLiteral("s_type"), QString::fromLatin1(kSupportTypeNames[nType]));
    row.insert(QStringLiteral("s_height"), support.m_TopSurf.m_Box.min.z);
    row.insert(QStringLiteral("s_area"), support.m_TopSurf.GetProjectedArea(false));
    row.insert(QStringLiteral("s_len"),
               support.m_Type == EdgeSupport ? support.m_SuspendPath.GetLength() : kNoEdgeLength);
    row.insert(QStringLiteral("s_enable"), support.m_bEnabled);
    row.insert(QStringLiteral("s_view"), ViewBit(support));
    return row;
}
}  // namespace

CSupModifier::CSupModifier(QObject* parent) : QObject(parent)
{
    HV_ASSERT(!m_InstanceCount);
    ++m_InstanceCount;
    InitCmdMap();
}

CSupModifier* CSupModifier::Instance()
{
    // The static pointer is initialized on the first call only. Because the object lives on the
    // heap and nothing here deletes it, no destructor runs at program exit.
    static CSupModifier* s_pInstance = new CSupModifier();
    return s_pInstance;
}

void CSupModifier::InitCmdMap()
{
    // The keys must be lower case, because processCmd lowers the command text before the lookup.
    // Handlers share one signature, so a new command needs just a member taking a QString and an
    // entry here.
    HV_ASSERT(m_CmdSignalMap.empty());
    m_CmdSignalMap = {
        {QStringLiteral("show"), &CSupModifier::Show},
        {QStringLiteral("showflag"), &CSupModifier::ShowFlag},
        {QStringLiteral("enable"), &CSupModifier::Enable},
        {QStringLiteral("remove"), &CSupModifier::Remove},
        {QStringLiteral("filter"), &CSupModifier::Filter},
        {QStringLiteral("resetsup"), &CSupModifier::RecalSupport},
        {QStringLiteral("applyfilter"), &CSupModifier::ApplyCurSel},
        {QStringLiteral("editsup"), &CSupModifier::EditSup},
        {QStringLiteral("addpath"), &CSupModifier::AddSupPath},
        {QStringLiteral("sort"), &CSupModifier::SortSup},
    };
}

void CSupModifier::SetDocument(CDataDoc* pDoc)
{
    // The part ID and both sets stay as they are; the next call of Supports() looks the ID up in
    // the new document and cuts or empties the sets to match.
    m_pDoc = pDoc;
}

CDataDoc* CSupModifier::Document() const
{
    // The pointer is stored as a QObject, and the downcast is valid because SetDocument, its one
    // writer here, accepts nothing but a CDataDoc.
    return static_cast<CDataDoc*>(m_pDoc.data());
}

// --- The part ------------------------------------------------------------------------

void CSupModifier::SetPartEntityID(int nEntityID)
{
    // Stored before the check, but GetSupBuilder tests the ID again on each call, so an ID that
    // names no usable model still reads as no part.
    m_PartEntityID = nEntityID;
    CDataDoc* pDoc = Document();
    // The order matters: type and engine are asked for only after the entity is known to exist.
    const bool bModel = pDoc && pDoc->GetEntityProperty(nEntityID) &&
                        pDoc->GetEntityType(nEntityID) == EntityType::MeshEntity &&
                        pDoc->GetEntityDpu(nEntityID);
    DOC_CHECK(bModel, "The entity isn't exist, can't set part id for support modifier");
    // The old part's indices mean nothing for the new one.
    m_CurSupSet.clear();
    m_FilterSupSet.clear();
}

DPU* CSupModifier::GetSupBuilder()
{
    CDataDoc* pDoc = Document();
    // Looked up afresh on each call instead of being cached, since the entity can be deleted
    // between two commands.
    if (!pDoc || m_PartEntityID < 0 || !pDoc->GetEntityProperty(m_PartEntityID) ||
        pDoc->GetEntityType(m_PartEntityID) != EntityType::MeshEntity)
        return nullptr;
    return pDoc->GetEntityDpu(m_PartEntityID);
}

std::vector<CSupport>* CSupModifier::Supports()
{
    DPU* pDpu = GetSupBuilder();
    if (!pDpu)
    {
        m_CurSupSet.clear();
        m_FilterSupSet.clear();
        return nullptr;
    }
    // The caller gets a pointer to the engine's own vector, not a copy. Don't keep it, or a
    // reference to an element, across a regeneration; call Supports() again instead.
    std::vector<CSupport>& supports = pDpu->m_SupBuilder.m_Supports;
    DropBeyond(m_CurSupSet, supports.size());
    DropBeyond(m_FilterSupSet, supports.size());
    return &supports;
}

CDataRender* CSupModifier::Render()
{
    CDataDoc* pDoc = Document();
    return pDoc ? pDoc->CurRender() : nullptr;
}

// --- Commands --------------------------------------------------------------------------

int CSupModifier::processCmd(QString cmdStr)
{
    // Lowering the whole text also lowers the arguments, which the handlers compare with
    // lower-case words. A slot called directly skips this step, so there "On" does not count as
    // "on". Reading parts[0] and parts[1] relies on SplitCommand returning at least two entries.
    const QStringList parts = SplitCommand(cmdStr.toLower());
    const auto it = m_CmdSignalMap.find(parts[0]);
    if (it != m_CmdSignalMap.end())
        (this->*(it->second))(parts[1]);
    // The result is 0 for a known and an unknown command alike, so it tells the caller nothing
    // about success.
    return 0;
}

std::vector<int> CSupModifier::ParseSupIndices(const QString& strText)
{
    std::vector<int> indices;
    // Fetching the supports also trims the current set, so "sel" and "unsel" are answered from
    // valid indices. With 5 supports and a current set of {1, 3}, "unsel" gives 0, 2, 4.
    std::vector<CSupport>* pSupports = Supports();
    const int nCount = pSupports ? static_cast<int>(pSupports->size()) : 0;
    if (strText == QLatin1String("all"))
    {
        indices.reserve(size_t(nCount));
        for (int i = 0; i < nCount; ++i)
            indices.push_back(i);
    }
    else if (strText == QLatin1String("sel"))
    {
        indices.assign(m_CurSupSet.begin(), m_CurSupSet.end());
    }
    else if (strText == QLatin1String("unsel"))
    {
        for (int i = 0; i < nCount; ++i)
            if (!m_CurSupSet.count(i))
                indices.push_back(i);
    }
    else
    {
        // The number is passed on without a range check; Show tests it against the current set and
        // Enable against the vector's size.
        int nIndex = 0;
        if (ReadIndex(strText, nIndex))
            indices.push_back(nIndex);
    }
    return indices;
}

void CSupModifier::ApplyShowFlags(const std::set<int>& supSet, bool bShowAll)
{
    CDataRender* pRender = Render();
    std::vector<CSupport>* pSupports = Supports();
    if (!pRender || !pSupports)
        return;
    auto hide = [pRender](int nEntityID, bool bHide)
    { pRender->SetEntityStateBit(nEntityID, S_Hidden, bHide ? Bit_Set : Bit_Clear); };
    // Reads one bit of the flags. The initial value 15 is binary 01111: model, surface, top and
    // body are on, and "All" is off.
    auto shown = [this](int nBit) { return (m_ShowFlags >> nBit) & 1; };
    // The model follows its own flag alone, whatever the set and the view bits say.
    hide(m_PartEntityID, !shown(kShowModel));
    for (size_t i = 0; i < pSupports->size(); ++i)
    {
        CSupport& support = (*pSupports)[i];
        // Being listed is not enough to be seen: a support whose view bit is off stays hidden even
        // when bShowAll is true. Each mesh then also needs its own show flag.
        const bool bListed = bShowAll || supSet.count(static_cast<int>(i));
        const bool bView = bListed && ViewBit(support);
        hide(support.m_TopSurf.m_nEntityID, !(bView && shown(kShowSurface)));
        hide(support.m_TopMesh.m_nEntityID, !(bView && shown(kShowTop)));
        hide(support.m_BodyMesh.m_nEntityID, !(bView && shown(kShowBody)));
    }
    // The view is redrawn once, after all hidden bits have been set.
    pRender->UpdateRender();
}

bool CSupModifier::ReadSwitchAndIndices(const QString& param, bool& bOn, std::vector<int>& indices)
{
    const QStringList parts = SplitString(param);
    if (parts.size() < 2)
        return false;
    // Any word other than "on" means off. With fewer than two parts the function has already
    // returned and both outputs are untouched.
    bOn = parts[0] == QLatin1String("on");
    indices = ParseSupIndices(parts[1]);
    return true;
}

void CSupModifier::ShowCurrentList()
{
    ApplyShowFlags(m_CurSupSet, (m_ShowFlags >> kShowAll) & 1);
}

void CSupModifier::Show(QString param)
{
    bool bOn = false;
    std::vector<int> indices;
    std::vector<CSupport>* pSupports = Supports();
    if (!ReadSwitchAndIndices(param, bOn, indices) || !pSupports)
        return;
    // Only supports of the current list take the new view bit. The membership test also guards the
    // access, as Supports() has cut the set to the vector, so an index such as 99 among 5 supports
    // is skipped.
    for (int nIdx : indices)
        if (m_CurSupSet.count(nIdx))
            SetViewBit((*pSupports)[size_t(nIdx)], bOn);
    ShowCurrentList();
    emit signal_UpdateCurSupList();
}

void CSupModifier::ShowFlag(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    if (values.size() < 2)
        return;
    // The bit number as the non-negative remainder: -1 names bit 31.
    const int nBit = ((values[0] % 32) + 32) % 32;
    // The mask is unsigned because bit 31 does not fit a signed shift of 1. Bits above the named
    // flags are stored as well but have no effect on what is shown.
    const unsigned nMask = 1u << nBit;
    unsigned nFlags = static_cast<unsigned>(m_ShowFlags);
    // Any non-zero second value turns the bit on. Starting from flags 15, the values 3 and 0 give
    // 15 & ~8 = 7, which hides the body meshes.
    nFlags = values[1] != 0 ? (nFlags | nMask) : (nFlags & ~nMask);
    m_ShowFlags = static_cast<int>(nFlags);
    ShowCurrentList();
}

void CSupModifier::Enable(QString param)
{
    bool bOn = false;
    std::vector<int> indices;
    std::vector<CSupport>* pSupports = Supports();
    CDataDoc* pDoc = Document();
    if (!ReadSwitchAndIndices(param, bOn, indices) || !pSupports || !pDoc)
        return;
    // The document is addressed by entity, so indices are translated to the IDs of the top
    // surfaces, and those outside the vector are dropped. Unlike Show, a number or "all" also
    // reaches supports outside the current list.
    std::vector<int> ids;
    for (int nIdx : indices)
        if (nIdx >= 0 && size_t(nIdx) < pSupports->size())
            ids.push_back((*pSupports)[size_t(nIdx)].m_TopSurf.m_nEntityID);
    pDoc->SetSupportsEnable(ids, bOn ? 1 : 0);
    if (CDataRender* pRender = Render())
        pRender->UpdateRender();
    emit signal_UpdateCurSupList();
}

void CSupModifier::Remove(QString param)
{
    const QString strText = param.trimmed();
    // Called for its trimming alone, so the erase and the refresh below work on current indices.
    // Nothing is deleted from the document here: a support taken off the list is merely hidden,
    // unless "All" is on.
    Supports();
    int nIndex = 0;
    if (strText == QLatin1String("sel"))
        m_CurSupSet.clear();
    else if (strText == QLatin1String("filter"))
        m_FilterSupSet.clear();
    else if (ReadIndex(strText, nIndex))
        m_CurSupSet.erase(nIndex);
    ShowCurrentList();
    emit signal_UpdateCurSupList();
}

void CSupModifier::RecalSupport(QString param)
{
    const std::vector<double> values = StrToDoubleList(param);
    CDataDoc* pDoc = Document();
    if (values.size() != kMainParamCount || !pDoc || !GetSupBuilder())
        return;
    // The new values have to be in the print set before GenerateSupport runs below. Their order in
    // the command is the order in which getSupMainParams returns them.
    CParamTree& printSet = pDoc->GetMatchedPrintSet(m_PartEntityID);
    printSet.SetDoubleValue("Support Angle", values[0]);
    printSet.SetIntValue("Support Layers", TruncToInt32(values[1] + kLayerRounding));
    printSet.SetDoubleValue("Suspend Lift", values[2]);
    printSet.SetDoubleValue("Support Stretch Angle", values[3]);
    printSet.SetDoubleValue("Min Support Area", values[4]);
    printSet.SetDoubleValue("Min Suspend Edge Lenght", values[5]);
    // The user's values stay when the general configuration changes.
    for (const char* szName :
         {"Support Angle", "Support Layers", "Suspend Lift", "Support Stretch Angle",
          "Min Support Area", "Min Suspend Edge Lenght"})
        if (ParamItem* pItem = printSet.FindItem(szName))
            pItem->Link = false;
    // The old supports are cleared first, then the part is generated anew; any pointer or
    // reference to a support taken earlier is stale from here on.
    pDoc->ClearSupport({m_PartEntityID});
    pDoc->GenerateSupport(m_PartEntityID);
    // The new run may yield fewer supports, so both sets are cut to the new count before the UI is
    // told.
    Supports();
    if (pDoc->m_pBinder)
        pDoc->m_pBinder->UICmd(QStringLiteral("sup initialized"));
}

void CSupModifier::ApplyCurSel(QString) {}

void CSupModifier::SetSupStatus(QString) {}

void CSupModifier::EditSup(QString) {}

void CSupModifier::AddSupPath(QString) {}

// --- Reads -------------------------------------------------------------------------------

QVariantList CSupModifier::getSupMainParams()
{
    QVariantList list;
    CDataDoc* pDoc = Document();
    if (!pDoc || !GetSupBuilder())
        return list;
    CParamTree& printSet = pDoc->GetMatchedPrintSet(m_PartEntityID);
    // Four of the values reach the panel as whole numbers by truncation, so an angle of 30.7 is
    // shown as 30, and sending the list back unchanged stores 30. "Suspend Lift" keeps its
    // fraction.
    list.append(ValueMap(TruncToInt32(printSet.GetDoubleValue("Support Angle", 30))));
    list.append(ValueMap(printSet.GetIntValue("Support Layers", 4)));
    list.append(ValueMap(printSet.GetDoubleValue("Suspend Lift", 1)));
    list.append(ValueMap(TruncToInt32(printSet.GetDoubleValue("Support Stretch Angle", 0))));
    list.append(ValueMap(TruncToInt32(printSet.GetDoubleValue("Min Support Area", 3))));
    list.append(ValueMap(TruncToInt32(printSet.GetDoubleValue("Min Suspend Edge Lenght", 5))));
    return list;
}

QVariantList CSupModifier::getShowStatus()
{
    QVariantList list;
    // The position in the list equals the bit number, which is what ShowFlag expects as its first
    // value.
    for (int nBit = 0; nBit < kSupShowFlagCount; ++nBit)
    {
        QVariantMap map;
        map.insert(QStringLiteral("Param"), QString::fromLatin1(kShowFlagNames[nBit]));
        map.insert(QStringLiteral("val"), (m_ShowFlags >> nBit) & 1);
        map.insert(QStringLiteral("tip"), QString::fromLatin1(kShowFlagTips[nBit]));
        list.append(map);
    }
    return list;
}

int CSupModifier::getTotalSupNumber()
{
    std::vector<CSupport>* pSupports = Supports();
    return pSupports ? static_cast<int>(std::min<size_t>(pSupports->size(), INT32_MAX)) : 0;
}

int CSupModifier::getCurSupNumber()
{
    // Trims the sets first; without it the count could include supports that no longer exist.
    Supports();
    return static_cast<int>(m_CurSupSet.size());
}

int CSupModifier::getFilterSupNumber()
{
    Supports();
    return static_cast<int>(m_FilterSupSet.size());
}

void CSupModifier::selectSup(int index)
{
    std::vector<CSupport>* pSupports = Supports();
    CDataRender* pRender = Render();
    // The panel's rows lag the queued signals: a row that is gone selects
    // nothing.
    if (!pSupports || !pRender || index < 0 || size_t(index) >= pSupports->size())
        return;
    // The argument is the support's index, the s_id of a row, and not the row's position, which
    // changes with the sort order.
    const CSupport& support = (*pSupports)[size_t(index)];
    pRender->SelectSupports(kMaskMesh,
                            {support.m_TopSurf.m_nEntityID, support.m_TopMesh.m_nEntityID,
                             support.m_BodyMesh.m_nEntityID},
                            S_Selected);
    pRender->UpdateRender();
}

void CSupModifier::SetCurSupIdx(int nEntityID)
{
    std::vector<CSupport>* pSupports = Supports();
    if (!pSupports)
        return;
    // The opposite direction of selectSup: from a picked entity to a row position. It sorts
    // exactly as BuildSupList does, so the position agrees with the panel's rows. If the order is
    // 4, 1, 2 and the entity belongs to support 1, the signal carries row 1.
    const std::vector<int> order = SortSupIndices(m_CurSupSet);
    for (size_t nRow = 0; nRow < order.size(); ++nRow)
    {
        const CSupport& support = (*pSupports)[size_t(order[nRow])];
        if (support.m_TopSurf.m_nEntityID == nEntityID ||
            support.m_TopMesh.m_nEntityID == nEntityID ||
            support.m_BodyMesh.m_nEntityID == nEntityID)
        {
            // Any of the three meshes identifies the support. An entity that belongs to no listed
            // support ends the loop without a signal.
            emit signal_CurSupIdxChanged(static_cast<int>(nRow));
            return;
        }
    }
}

// --- Rows and sort ---------------------------------------------------------------------------

QVariantMap CSupModifier::GetSupDataMap(int nSupIdx)
{
    std::vector<CSupport>* pSupports = Supports();
    if (!pSupports || nSupIdx < 0 || size_t(nSupIdx) >= pSupports->size())
        return QVariantMap();
    return SupportRow((*pSupports)[size_t(nSupIdx)], nSupIdx);
}

std::vector<int> CSupModifier::SortSupIndices(const std::set<int>& supSet)
{
    std::vector<int> order;
    // supSet may be one of the member sets that this call trims, so it must come before the loop:
    // erasing while iterating could invalidate the iterator.
    std::vector<CSupport>* pSupports = Supports();
    if (!pSupports)
        return order;
    std::vector<std::pair<int64_t, int>> keys;
    keys.reserve(supSet.size());
    for (int nIdx : supSet)
    {
        if (nIdx < 0 || size_t(nIdx) >= pSupports->size())
            continue;
        CSupport& support = (*pSupports)[size_t(nIdx)];
        int64_t nValue = 0;
        // Each column is reduced to one integer, so a single comparison serves them all.
        switch (m_SortCol)
        {
            case kSortType:
                nValue = support.m_Type;
                break;
            case kSortHeight:
                nValue = TruncToInt64(support.m_TopSurf.m_Box.min.z * kHeightSortScale);
                break;
            case kSortArea:
                nValue = TruncToInt64(support.m_TopSurf.GetProjectedArea(false) * kAreaSortScale);
                break;
            case kSortEnabled:
                // Enabled supports get the smaller value and so come first in ascending order; the
                // view column works the same way.
                nValue = support.m_bEnabled ? 0 : 1;
                break;
            case kSortView:
                nValue = ViewBit(support) ? 0 : 1;
                break;
            // Column 0, the initial one, and any unknown number leave the value at 0, which gives
            // plain index order.
            default:
                break;
        }
        keys.emplace_back(nValue, nIdx);
    }
    // Pairs compare by value, then by index, so the result is fully determined. Heights 2.5, 1.25
    // and 2.5 for supports 0 to 2 give the keys (2500, 0), (1250, 1), (2500, 2) and the order 1,
    // 0, 2; descending gives 2, 0, 1.
    std::sort(keys.begin(), keys.end());
    order.reserve(keys.size());
    for (const auto& key : keys)
        order.push_back(key.second);
    if (!m_bSortAsc)
        std::reverse(order.begin(), order.end());
    return order;
}

QVariantList CSupModifier::BuildSupList(const std::set<int>& supSet)
{
    QVariantList list;
    const std::vector<int> order = SortSupIndices(supSet);
    list.reserve(static_cast<int>(order.size()));
    std::vector<CSupport>* pSupports = Supports();
    if (!pSupports)
        return list;
    // No range check is needed here: SortSupIndices has already dropped indices outside the
    // vector, and nothing changes the supports in between.
    for (int nIdx : order)
        list.append(SupportRow((*pSupports)[size_t(nIdx)], nIdx));
    return list;
}

QVariantList CSupModifier::getCurSupList()
{
    Supports();
    return BuildSupList(m_CurSupSet);
}

QVariantList CSupModifier::getFilterSupList()
{
    Supports();
    return BuildSupList(m_FilterSupSet);
}

void CSupModifier::SortSup(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    if (values.empty())
        return;
    // The same column again flips the direction, a different one starts ascending. The sequence 2,
    // 2, 3 sorts by height ascending, height descending, then area ascending. The rows are
    // reordered when the panel reads the list again.
    if (values[0] == m_SortCol)
    {
        m_bSortAsc = !m_bSortAsc;
    }
    else
    {
        m_SortCol = values[0];
        m_bSortAsc = true;
    }
    emit signal_UpdateCurSupList();
}

// --- Filter ------------------------------------------------------------------------------------

bool CSupModifier::MatchFilter(CSupport& support)
{
    // -1 stands for any type, and likewise for any status in the next test.
    if (m_FilterType != -1 && m_FilterType != support.m_Type)
        return false;
    if (m_FilterStatus != -1 && m_FilterStatus != (support.m_bEnabled ? 1 : 0))
        return false;
    // Both ends of the area range count as a match. Writing the test as a negated "inside" also
    // rejects a NaN area.
    const double dArea = support.m_TopSurf.GetProjectedArea(false);
    if (!(m_FilterArea.min <= dArea && dArea <= m_FilterArea.max))
        return false;
    const _BoundBox3<_Point3<double>>& box = support.m_TopSurf.m_Box;
    const _BoundBox3<_Point3<double>>& f = m_FilterBox;
    // The boxes are axis-aligned, so testing the two extreme corners covers every point between
    // them. A support reaching from x = 0 to 5 fails a filter of 0 to 10, because 0 is not
    // strictly inside.
    for (const _Point3<double>& p : {box.min, box.max})
        if (!StrictlyInside(p.x, f.min.x, f.max.x) || !StrictlyInside(p.y, f.min.y, f.max.y) ||
            !StrictlyInside(p.z, f.min.z, f.max.z))
            return false;
    return true;
}

std::set<int> CSupModifier::FilterCurSupSet()
{
    std::set<int> result;
    if (std::vector<CSupport>* pSupports = Supports())
        for (int nIdx : m_CurSupSet)
            if (MatchFilter((*pSupports)[size_t(nIdx)]))
                result.insert(result.end(), nIdx);
    // The current set stays untouched, so loosening a criterion later brings supports back; only
    // "ok" in Filter replaces the current list with the result.
    m_FilterSupSet = result;
    return result;
}

void CSupModifier::ResetCurSupSet(bool bViewFromEnable)
{
    m_CurSupSet.clear();
    if (std::vector<CSupport>* pSupports = Supports())
    {
        for (size_t i = 0; i < pSupports->size(); ++i)
        {
            // Indices arrive in ascending order, so the end is the right insertion hint and each
            // insert is cheap. Without bViewFromEnable the view bits stay as the user left them.
            m_CurSupSet.insert(m_CurSupSet.end(), static_cast<int>(i));
            if (bViewFromEnable)
                SetViewBit((*pSupports)[i], (*pSupports)[i].m_bEnabled);
        }
    }
    ShowCurrentList();
    emit signal_UpdateCurSupList();
}

QVariantList CSupModifier::getSupFilterRange()
{
    _BoundBox3<_Point3<double>> box;
    // The start value caps the lower end. Areas of 1500 and 2000 give a minimum of 1000 and so a
    // range of 999 to 2001, while areas of 2.5 and 40 give 1.5 to 41.
    double dMinArea = kFilterAreaStart;
    double dMaxArea = 0.0;
    if (std::vector<CSupport>* pSupports = Supports())
    {
        for (int nIdx : m_CurSupSet)
        {
            CSupport& support = (*pSupports)[size_t(nIdx)];
            box.AddPoint(support.m_TopSurf.m_Box.min);
            box.AddPoint(support.m_TopSurf.m_Box.max);
            const double dArea = support.m_TopSurf.GetProjectedArea(false);
            dMinArea = std::min(dMinArea, dArea);
            dMaxArea = std::max(dMaxArea, dArea);
        }
    }
    _BoundBox3<_Point3<double>> range;
    // With nothing in the box its minimum lies above its maximum, so a fixed range around the
    // origin is used in place of the inverted one.
    if (m_CurSupSet.empty() || box.min.x > box.max.x)
    {
        range.min = _Point3<double>(-kEmptyAxisRange, -kEmptyAxisRange, -kEmptyAxisRange);
        range.max = _Point3<double>(kEmptyAxisRange, kEmptyAxisRange, kEmptyAxisRange);
    }
    else
    {
        // Without the margin the outermost supports would touch the bounds and fail the strict box
        // test. An extent of 10 to 20 becomes 9 to 21.
        const _Point3<double> margin(kFilterMargin, kFilterMargin, kFilterMargin);
        range.min = box.min - margin;
        range.max = box.max + margin;
    }
    const double dAreaMax = dMaxArea + kFilterMargin;
    // The lower end is kept at zero or above, and then no higher than the upper end. For an empty
    // list the start values give an upper end of 1 and a lower of min(1, 999) = 1, not an inverted
    // range.
    const double dAreaMin = std::min(dAreaMax, std::max(0.0, dMinArea - kFilterMargin));
    // More than a read: the call discards the previous criteria and installs the returned ranges
    // as the filter, so the panel and MatchFilter start from the same numbers.
    m_FilterType = -1;
    m_FilterStatus = -1;
    m_FilterArea = {dAreaMin, dAreaMax};
    m_FilterBox = range;
    m_FilterSupSet = m_CurSupSet;
    return {RangeEntry("area", dAreaMin, dAreaMax), RangeEntry("x", range.min.x, range.max.x),
            RangeEntry("y", range.min.y, range.max.y), RangeEntry("z", range.min.z, range.max.z)};
}

void CSupModifier::PreviewFilter()
{
    FilterCurSupSet();
    // Passing false hides everything outside the result even when "All" is on, in contrast to
    // ShowCurrentList.
    ApplyShowFlags(m_FilterSupSet, false);
    emit signal_UpdateFilterSupList();
}

void CSupModifier::Filter(QString param)
{
    if (m_PartEntityID < 0)
        return;
    const QStringList parts = SplitString(param);
    if (parts.isEmpty())
        return;
    const QString& word = parts[0];
    if (word == QLatin1String("start"))
    {
        // Only asks the UI to open the filter; the criteria are reset when getSupFilterRange is
        // called.
        if (CDataDoc* pDoc = Document(); pDoc && pDoc->m_pBinder)
            pDoc->m_pBinder->UICmd(QStringLiteral("sup filter"));
    }
    else if (word == QLatin1String("ok"))
    {
        // The filter is evaluated again rather than reusing the last preview, so supports that
        // changed meanwhile are judged by their present state.
        m_CurSupSet = FilterCurSupSet();
        ShowCurrentList();
        emit signal_UpdateCurSupList();
    }
    else if (word == QLatin1String("cancel"))
    {
        // Previews did not alter the current list, so showing it again is enough to undo them. The
        // criteria keep their values until the filter range is read again.
        ShowCurrentList();
    }
    else if (word == QLatin1String("initset"))
    {
        // Unlike "all" below, this also overwrites each view bit with the enabled flag, so
        // disabled supports start out hidden.
        ResetCurSupSet(true);
    }
    else if (word == QLatin1String("all"))
    {
        ResetCurSupSet(false);
    }
    else if (word == QLatin1String("type"))
    {
        if (parts.size() < 2)
            return;
        // Any other word lifts the restriction by setting -1; the status branch does the same.
        const QString& kind = parts[1];
        m_FilterType = kind == QLatin1String("surf")    ? SurfaceSupport
                       : kind == QLatin1String("edge")  ? EdgeSupport
                       : kind == QLatin1String("point") ? PointSupport
                                                        : -1;
        PreviewFilter();
    }
    else if (word == QLatin1String("status"))
    {
        if (parts.size() < 2)
            return;
        const QString& state = parts[1];
        m_FilterStatus = state == QLatin1String("enabled")    ? 1
                         : state == QLatin1String("disabled") ? 0
                                                              : -1;
        PreviewFilter();
    }
    else
    {
        if (parts.size() < 3)
            return;
        // Both numbers are parsed together, and a count other than two leaves the filter as it
        // was.
        const std::vector<double> values = StrToDoubleList(parts[1] + QLatin1Char(' ') + parts[2]);
        if (values.size() != 2)
            return;
        // The bounds are stored in the given order without swapping, so a minimum above the
        // maximum matches nothing. An unknown word changes no criterion but still runs the
        // preview. In the axis branches the comma joins both assignments into the one statement
        // the branch controls.
        if (word == QLatin1String("area"))
            m_FilterArea = {values[0], values[1]};
        else if (word == QLatin1String("x"))
            m_FilterBox.min.x = values[0], m_FilterBox.max.x = values[1];
        else if (word == QLatin1String("y"))
            m_FilterBox.min.y = values[0], m_FilterBox.max.y = values[1];
        else if (word == QLatin1String("z"))
            m_FilterBox.min.z = values[0], m_FilterBox.max.z = values[1];
        PreviewFilter();
    }
}

void RegisterSupModifierQmlType()
{
    // The last argument is the message QML reports when a document tries to create the type.
    qmlRegisterUncreatableType<CSupModifier>("SupModifier", 1, 0, "SupModifier",
                                             "the support editor is the context property "
                                             "supModifier");
}
