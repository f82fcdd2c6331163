// The words of support editing (support, exitsup, togglesup, clearsup), of
// sub-models (addsubmodel, delsubmodel, setsubtype, parentid) and of a
// model's sub-configurations, the print sets of height ranges (addsubcfg,
// delsubcfg, subcfgrange, cfglink).

#include <climits>
#include <cmath>

#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "document/CDataDoc.h"
#include "document/CSupModifier.h"
#include "foundation/TLanguage.h"
#include "foundation/cfutility.h"
#include "render/CDataRender.h"

namespace
{
// An id or index given as a number: the number plus the bias, truncated,
// when that is an int; false otherwise.
bool NumberToInt(double dValue, double dBias, int& nOut)
{
    // The bias lets a whole number that arrived slightly low survive truncation: 6.9999 with a
    // bias of 0.1 becomes 7.0999 and gives 7.
    const double dBiased = dValue + dBias;
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined. The upper bound is exclusive and one above INT_MAX, so 2147483647.5 still passes
    // and truncates to INT_MAX. On failure nOut keeps its old value.
    if (!std::isfinite(dBiased) || dBiased < INT_MIN || dBiased >= 2147483648.0)
        return false;
    nOut = static_cast<int>(dBiased);
    return true;
}
}  // namespace

// Starts support editing on exactly one selected model. The renderer enters the mode first, the
// document then generates the supports, and the UI hears of it last, when CSupModifier already
// holds the model's id.
void CmdProcessor::SupportDesign(QString)
{
    CDataRender* pRender = CUIBinder::CurRender();
    CUIBinder* pBinder = CUIBinder::Instance();
    const std::vector<int> models = pRender->GetSelectedModelIDs();
    if (models.size() != 1)
    {
        // With no model or several selected, the UI gets a warning and the same closing message
        // that ExitSup sends, and no mode or command set is changed.
        pBinder->PushPrompt(TLanguage::GetInstance()->TransNum(-7203), kPromptWarning);
        pBinder->UICmd(QStringLiteral("close sup edit"));
        return;
    }
    const int nModel = models.front();
    pRender->SelectOnly(kMaskEntity, nModel);
    pRender->EnterSupMode();
    CUIBinder::CurDoc()->GenerateSupport(nModel);
    // ExitSup empties this set again, so it is filled only between entering and leaving the mode.
    m_SupEditCmds = s_SupEditCmdSet;
    m_BlockedCmds.clear();
    CSupModifier::Instance()->SetPartEntityID(nModel);
    pBinder->UICmd(QStringLiteral("sup initialized"));
}

// Reverses the state set by SupportDesign: both command sets are emptied before the renderer
// leaves the mode. ClearSupport also ends here when it runs during editing.
void CmdProcessor::ExitSup(QString)
{
    m_SupEditCmds.clear();
    m_BlockedCmds.clear();
    CUIBinder::CurRender()->ExitSupMode();
    Redraw();
    CUIBinder::Instance()->UICmd(QStringLiteral("close sup edit"));
}

void CmdProcessor::ToggleSupEnable(QString)
{
    CUIBinder::CurDoc()->SetSupportsEnable(CUIBinder::CurRender()->GetEntityIDs(kMaskMesh, true),
                                           2);
    Redraw();
    // The signal belongs to the CSupModifier instance, so it is emitted on that object, after the
    // document has changed.
    emit CSupModifier::Instance()->signal_UpdateCurSupList();
}

// During support editing the model comes from the renderer's m_nSupEntityID and not from the
// selection; otherwise the supports of all selected models go.
void CmdProcessor::ClearSupport(QString)
{
    CDataRender* pRender = CUIBinder::CurRender();
    CDataDoc* pDoc = CUIBinder::CurDoc();
    if (pRender->m_nSupMode == 1)
    {
        // The id is read before ExitSup ends the mode. The redraw also comes from ExitSup, so this
        // branch needs none of its own.
        pDoc->ClearSupport({pRender->m_nSupEntityID});
        ExitSup(QString());
        return;
    }
    pDoc->ClearSupport(pRender->GetSelectedModelIDs());
    Redraw();
}

void CmdProcessor::AddSubModel(QString param)
{
    const QStringList parts = SplitCommand(param);
    std::vector<double> values = StrToDoubleList(parts.value(1));
    // Six numbers are the least: entity id, type and four shape parameters. The numbers 7, 1, 10,
    // 10, 5, 0 address entity 7 with type 1 and leave 10, 10, 5, 0 as the shape.
    if (values.size() < 6)
        return;
    int nEntityID = 0;
    int nType = 0;
    if (!NumberToInt(values[0], 0.1, nEntityID) || !NumberToInt(values[1], 0.1, nType))
        return;
    // Shape parameters become floats: out of float range they would be
    // undefined; how large a shape may be is the generator's to say.
    for (size_t i = 2; i < values.size(); ++i)
    {
        if (!std::isfinite(values[i]) || std::fabs(values[i]) > 1.0e30)
            return;
    }
    // Only a bare pointer past the id and type is passed, without a count; the size test above
    // guarantees four readable values behind it.
    CUIBinder::CurDoc()->AddSubModel(nEntityID, nType, parts.value(0), values.data() + 2);
    UpdateModelTree();
}

void CmdProcessor::DelSubModel(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    if (values.size() < 2)
        return;
    CUIBinder::CurDoc()->DelSubModel(values[0], values[1]);
    UpdateModelTree();
    emit signal_UpdateDataRender();
}

void CmdProcessor::SetSubModelTypeFlag(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    if (values.size() < 4)
        return;
    CUIBinder::CurDoc()->SetSubModelTypeFlag(values[0], values[1], values[2], values[3]);
    emit signal_UpdateDataRender();
    UpdateModelTree();
}

void CmdProcessor::SetParentID(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    // An empty list keeps the earlier parent id; of a longer list only the first number counts.
    if (!values.empty())
        m_nParentID = values.front();
}

void CmdProcessor::AddSubConfig(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    if (values.size() != 1)
        return;
    const int nEntityID = values.front();
    EntityProperty* pProperty = CUIBinder::CurDoc()->GetEntityProperty(nEntityID);
    if (!pProperty)
        return;
    std::map<int, ConfigRecord>& configs = pProperty->configs;
    // The next index is the greatest key plus one, which would overflow a signed int at INT_MAX.
    if (!configs.empty() && configs.rbegin()->first == INT_MAX)
        return;
    // Gaps are not filled: keys 1, 2 and 5 give 6. Deleting 5 first would give 3, so the number of
    // a deleted last entry can return.
    const int nIndex = configs.empty() ? 1 : configs.rbegin()->first + 1;
    QVector3D boxMin;
    QVector3D boxMax;
    CUIBinder::CurRender()->GetEntityBox(nEntityID, boxMin, boxMax);
    // The subscript inserts the new record. The reference stays valid while the entry exists,
    // since std::map does not move its elements.
    ConfigRecord& record = configs[nIndex];
    record.z0 = static_cast<double>(boxMin.z()) + 1.0;
    record.z1 = static_cast<double>(boxMin.z()) + 2.0;
    UpdateModelTree();
    // The message carries the slider-like outer limits, one unit beyond the box on both sides, and
    // then the range itself. Entity 7 with its first entry and a box from 0 to 20 sends "subcfg 7
    // 1 -1 21 1 2".
    CUIBinder::Instance()->UICmd(QStringLiteral("subcfg %1 %2 %3 %4 %5 %6")
                                     .arg(nEntityID)
                                     .arg(nIndex)
                                     .arg(static_cast<double>(boxMin.z()) - 1.0)
                                     .arg(static_cast<double>(boxMax.z()) + 1.0)
                                     .arg(record.z0)
                                     .arg(record.z1));
}

void CmdProcessor::DelSubConfig(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    if (values.size() != 2)
        return;
    EntityProperty* pProperty = CUIBinder::CurDoc()->GetEntityProperty(values[0]);
    if (!pProperty)
        return;
    // Erasing an index that does not exist does nothing, so no lookup is needed first.
    pProperty->configs.erase(values[1]);
    UpdateModelTree();
}

void CmdProcessor::SubConfigRange(QString param)
{
    const std::vector<double> values = StrToDoubleList(param);
    if (values.size() != 4)
        return;
    int nEntityID = 0;
    int nIndex = 0;
    // The heights need fractions, so all four values arrive as doubles and the two ids are
    // converted back to int here.
    if (!NumberToInt(values[0], 0.01, nEntityID) || !NumberToInt(values[1], 0.01, nIndex))
        return;
    const double dZ0 = values[2];
    const double dZ1 = values[3];
    // A range must cover some height.
    if (!std::isfinite(dZ0) || !std::isfinite(dZ1) || std::fabs(dZ0) > kMaxMeasure ||
        std::fabs(dZ1) > kMaxMeasure || dZ0 >= dZ1)
        return;
    EntityProperty* pProperty = CUIBinder::CurDoc()->GetEntityProperty(nEntityID);
    if (!pProperty || nIndex < 1)
        return;
    // Uses find and not the subscript, which would create a record for an unknown index.
    const auto it = pProperty->configs.find(nIndex);
    if (it == pProperty->configs.end())
        return;
    it->second.z0 = dZ0;
    it->second.z1 = dZ1;
    UpdateModelTree();
}

void CmdProcessor::ConfigLink(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    if (values.size() != 3)
        return;
    const int nEntityID = values[0];
    const int nIndex = values[1];
    const bool bLink = values[2] != 0;
    CDataDoc* pDoc = CUIBinder::CurDoc();
    EntityProperty* pProperty = pDoc->GetEntityProperty(nEntityID);
    if (!pProperty)
        return;
    // A negative index means the model's main configuration: 7, -1, 1 links it, while 7, 2, 0
    // unlinks entry 2 of the same model.
    if (nIndex < 0)
    {
        pProperty->mainConfig.bLink = bLink;
        // The list shows the link and, through it, the print set's names.
        UpdateModelTree();
        return;
    }
    const auto it = pProperty->configs.find(nIndex);
    if (it == pProperty->configs.end())
        return;
    // A linked print set is brought up to the model's before it stops
    // following it.
    if (it->second.bLink)
        pDoc->GetSubPrintSet(nEntityID, nIndex);
    it->second.bLink = bLink;
    UpdateModelTree();
}
