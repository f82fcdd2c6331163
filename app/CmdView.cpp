// The words that change what the 3D view shows and how clicks pick, without
// changing the document: view, clip, pick, sel, selall, setflag, hide,
// showplane, pathcolor, and ShowGroup behind "view group".

#include <cmath>

#include "Tools/paramcontrol.h"
#include "app/CUIBinder.h"
#include "app/CmdArgs.h"
#include "app/CmdProcessor.h"
#include "document/CDataDoc.h"
#include "foundation/ColorDef.h"
#include "foundation/cfutility.h"
#include "render/CDataRender.h"

namespace
{
// On a text without integers nValue is left untouched, which lets SelectAllModel keep its preset
// default.
bool FirstInt(const QString& strText, int& nValue)
{
    const std::vector<int32_t> values = StrToIntList(strText);
    if (values.empty())
        return false;
    nValue = values.front();
    return true;
}

// The value of "view 3d|2d [off|t]": 0, the negation of the current, or 1.
int SwitchValue(const QStringList& tokens, int nCurrent)
{
    // The list must not be empty here; View has already returned in that case. The switch is read
    // from the last token, and the size tests keep the view word itself from being taken for one.
    const QString& strLast = tokens.last();
    if (tokens.size() >= 2 && strLast == QLatin1String("off"))
        return 0;
    if (tokens.size() >= 2 && strLast == QLatin1String("t"))
        return nCurrent ? 0 : 1;
    return 1;
}

// True when the surface id exists on the entity's mesh (-1 clears the pick).
bool SurfaceExists(int nEntityID, int nSurface)
{
    // Clearing needs no mesh, so -1 is accepted before the entity is looked up.
    if (nSurface == -1)
        return true;
    const CMesh* pMesh = CUIBinder::CurDoc()->GetMesh(nEntityID);
    if (!pMesh)
        return false;
    for (const CSurface& surface : pMesh->m_Surfaces)
    {
        if (surface.m_nEntityID == nSurface)
            return true;
    }
    return false;
}

constexpr int kRotPresets = 6;
// A view word with the rotation it stands for: an angle and the axis to turn about. The axes give
// a direction only and are not of unit length, as 1, 1, 0 shows.
struct RotPreset
{
    const char* szWord;
    float fAngle, fX, fY, fZ;
};
const RotPreset kRotTable[kRotPresets] = {
    {"u", -90, 0, 0, 1},  {"d", 180, 1, 1, 0}, {"f", -120, 1, 1, 1},
    {"b", 120, -1, 1, 1}, {"r", 180, 0, 1, 1}, {"l", 90, -1, 0, 0},
};

// The path preview modes of "view" in scheme order.
const char* const kPathModes[] = {"autopath", "meshpath", "linepath", "scanpath"};
// The number of path colour modes (path class, extruder, speed, temperature).
constexpr int kPathColorModes = 4;
}  // namespace

// Words are compared as whole tokens and in order: view reset, rotation presets, path modes, then
// the display switches. The first three groups return at once, and an unknown word falls through
// without effect.
void CmdProcessor::View(QString param)
{
    const QStringList tokens = SplitString(param);
    if (tokens.isEmpty())
        return;
    CDataRender* pRender = CUIBinder::CurRender();
    const QString& word = tokens[0];
    if (word == QLatin1String("v") || word == QLatin1String("a"))
    {
        pRender->ResetView();
        return;
    }
    for (const RotPreset& preset : kRotTable)
    {
        if (word == QLatin1String(preset.szWord))
        {
            pRender->ResetRot(preset.fAngle, preset.fX, preset.fY, preset.fZ);
            return;
        }
    }
    // The position of the word in kPathModes is the mode number, so linepath sets mode 2.
    // Reordering the array changes the modes, and the bound 4 must follow its length.
    for (int nMode = 0; nMode < 4; ++nMode)
    {
        if (word == QLatin1String(kPathModes[nMode]))
        {
            pRender->SetPathSimuMode(nMode);
            return;
        }
    }
    ParamControl* pParams = ParamControl::GetInstance();
    if (word == QLatin1String("frame"))
    {
        pRender->SetStateBitByType(kMaskEntity, S_Wire, Bit_Flip);
        Redraw();
    }
    else if (word == QLatin1String("point"))
    {
        // The exclusive or flips this one bit and keeps the others: flags of 5 become 7, and 5
        // again on the next call. The link branch does the same with the bit of value 4.
        pRender->m_nShowFlags ^= 2;
        Redraw();
    }
    else if (word == QLatin1String("link"))
    {
        pRender->m_nShowFlags ^= 4;
        Redraw();
    }
    else if (word == QLatin1String("group"))
    {
        // The text grows to "1 sel toggle" in ShowGroup. SetFlagBit knows neither on nor off in
        // "toggle", so it flips bit 1 on the selected records.
        ShowGroup(QStringLiteral("toggle"));
    }
    else if (word == QLatin1String("transparent"))
    {
        pRender->SetStateBitByType(kMaskEntity, S_Transparent, Bit_Flip);
        Redraw();
        UpdateModelTree();
    }
    else if (word == QLatin1String("reset"))
    {
        // Only these four state bits are cleared; the point and link flags and the 3D and 2D
        // switches keep their values.
        for (int nBit : {S_GroupColor, S_Hidden, S_Transparent, S_Wire})
            pRender->SetStateBitByType(kMaskEntity, nBit, Bit_Clear);
        Redraw();
        UpdateModelTree();
    }
    else if (word == QLatin1String("3d"))
    {
        // "3d" alone gives 1, "3d off" gives 0, and "3d t" gives 0 when the current value is 1.
        pParams->setShow3D(SwitchValue(tokens, pParams->show3D()));
        Redraw();
    }
    else if (word == QLatin1String("2d"))
    {
        pParams->setShow2D(SwitchValue(tokens, pParams->show2D()));
        Redraw();
    }
    else if (word == QLatin1String("profile"))
    {
        // The path shader drops colours whose red is negative: only the
        // classes 0 and 1 stay drawn until a colour scheme is loaded again.
        std::vector<ColorRGBA>& colors = ColorDef::GetInstance()->PathColors;
        for (size_t i = 2; i < colors.size(); ++i)
            colors[i].r = -1.0f;
    }
}

void CmdProcessor::Clip(QString param)
{
    const QStringList tokens = SplitString(param);
    if (tokens.size() < 2)
        return;
    const int nIndex = ParseAxisWord(tokens[0]);
    // The lower bound must be tested before the cast to unsigned below, which would turn -1 into a
    // huge index.
    if (nIndex < 0 || nIndex >= static_cast<int>(MAX_CLIPS))
        return;
    const uint nClip = static_cast<uint>(nIndex);
    CDataRender* pRender = CUIBinder::CurRender();
    const QString& op = tokens[1];
    if (op == QLatin1String("on"))
        pRender->Clip_Enable(nClip, 1);
    else if (op == QLatin1String("off"))
        pRender->Clip_Enable(nClip, 0);
    else if (op == QLatin1String("toggle"))
        pRender->Clip_Toggle(nClip);
    else if (op == QLatin1String("turn"))
        pRender->Clip_Turn(nClip);
    else
    {
        // Anything other than the four switch words has to be exactly one finite position;
        // otherwise the plane stays as it was and nothing is redrawn.
        const std::vector<double> values = StrToDoubleList(op);
        if (values.size() != 1 || !std::isfinite(values.front()) ||
            std::fabs(values.front()) > kMaxMeasure)
            return;
        pRender->Clip_SetPos(nClip, values.front());
    }
    Redraw();
}

// With ids a command picks at once; without them it only sets what later clicks pick. An unknown
// or empty mode returns before the redraw.
void CmdProcessor::PickThing(QString param)
{
    const QStringList parts = SplitCommand(param);
    // value() returns an empty string when the part is absent, and the const reference keeps that
    // temporary alive to the end of the method.
    const QString& mode = parts.value(0);
    const std::vector<int32_t> nums = StrToIntList(parts.value(1));
    CDataRender* pRender = CUIBinder::CurRender();
    if (mode == QLatin1String("entity") || mode == QLatin1String("e"))
    {
        if (!nums.empty())
            pRender->PickThingByID(Pick_Entity, nums[0], -1);
        else
            pRender->m_nPickMode = Pick_Entity;
    }
    else if (mode == QLatin1String("surface") || mode == QLatin1String("s"))
    {
        // A surface needs both entity and surface id. A single number is ignored and only switches
        // the pick mode.
        if (nums.size() >= 2)
        {
            if (SurfaceExists(nums[0], nums[1]))
                pRender->PickThingByID(Pick_Surface, nums[0], nums[1]);
        }
        else
            pRender->m_nPickMode = Pick_Surface;
    }
    else if (mode == QLatin1String("facet") || mode == QLatin1String("f"))
    {
        if (nums.size() >= 2)
            pRender->PickThingByID(Pick_Facet, nums[0], nums[1]);
        else
            pRender->m_nPickMode = Pick_Facet;
    }
    else if (mode == QLatin1String("orient") || mode == QLatin1String("o"))
    {
        pRender->m_nCurAxis = -1;
        pRender->EnterPickOrientMode(true);
    }
    else
        return;
    Redraw();
}

void CmdProcessor::SelectModels(QString param)
{
    const QStringList parts = SplitCommand(param);
    std::vector<int> ids;
    for (int nID : StrToIntList(parts.value(1)))
        ids.push_back(nID);
    CDataRender* pRender = CUIBinder::CurRender();
    // Only the word reset turns the flag on; any other leading word passes false with the same
    // ids.
    pRender->SelectModels(parts.value(0) == QLatin1String("reset"), ids);
    pRender->UpdateTotalLayer();
    Redraw();
}

void CmdProcessor::SelectAllModel(QString param)
{
    // Without a number nOp keeps the value of Bit_Set, and the mapping below returns Bit_Set for
    // it only while that value is neither 0 nor 2.
    int nOp = Bit_Set;
    FirstInt(param, nOp);
    const BitOperate op = nOp == 0 ? Bit_Clear : (nOp == 2 ? Bit_Flip : Bit_Set);
    CDataRender* pRender = CUIBinder::CurRender();
    // The show3D switch decides whether meshes or layer entities are selected.
    pRender->SelectAllOfType(ParamControl::GetInstance()->show3D() ? kMaskMesh : kMaskLayers, op);
    pRender->UpdateTotalLayer();
}

// Reads "bit [target [on|off]]". So "5 mesh on" sets bit 5 on the entities of mask 1, and "2 12
// off" clears bit 2 on entity 12.
void CmdProcessor::SetFlagBit(const QStringList& tokens)
{
    int nBit = 0;
    if (tokens.isEmpty() || !TokenToInt(tokens[0], nBit))
        return;
    // The state bits of a record fit in 32 bits.
    if (nBit < 0 || nBit >= kRecordBits)
        return;
    CDataRender* pRender = CUIBinder::CurRender();
    // With no target the bit is flipped on the selection, and the method returns before the redraw
    // and tree update at its end.
    if (tokens.size() == 1)
    {
        pRender->SetStateBitBySel(kMaskAll, true, nBit, Bit_Flip);
        return;
    }
    BitOperate op = Bit_Flip;
    // A missing third token gives an empty string, which matches no word and leaves the flip in
    // place.
    const QString strOp = tokens.value(2);
    if (strOp == QLatin1String("on") || strOp == QLatin1String("1"))
        op = Bit_Set;
    else if (strOp == QLatin1String("off") || strOp == QLatin1String("0"))
        op = Bit_Clear;

    const QString& target = tokens[1];
    int nEntityID = 0;
    const auto typeWord = s_TypeWordMap.find(target);
    // Words are tried before numbers, and a target that is neither changes no bit.
    if (target == QLatin1String("sel"))
        pRender->SetStateBitBySel(kMaskAll, true, nBit, op);
    else if (target == QLatin1String("unsel"))
        pRender->SetStateBitBySel(kMaskAll, false, nBit, op);
    else if (typeWord != s_TypeWordMap.end())
        pRender->SetEntityGroupBit(typeWord->second, nBit, op);
    else if (TokenToInt(target, nEntityID))
        pRender->SetEntityStateBit(nEntityID, static_cast<uint>(nBit), op);
    Redraw();
    UpdateModelTree();
}

void CmdProcessor::SetGroupFlagBit(QString param)
{
    SetFlagBit(SplitString(param.toLower()));
}

void CmdProcessor::HideGroup(QString param)
{
    // An empty param leaves just the bit, so "hide" alone flips bit 2 on the selection. That path
    // skips the tree update in SetFlagBit, which is why it is called here.
    SetGroupFlagBit(QStringLiteral("2 ") + param);
    UpdateModelTree();
}

void CmdProcessor::ShowGroup(QString param)
{
    // The target is fixed to the selection, so param holds only the operation, such as on or off.
    SetGroupFlagBit(QStringLiteral("1 sel ") + param);
    Redraw();
}

void CmdProcessor::ShowPlane(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    if (values.size() < 4)
        return;
    // The scene has six plane meshes.
    if (values[2] < 0 || values[2] >= kScenePlaneCount)
        return;
    // The last value comes as whole hundredths: 250 is passed on as 2.5. Dividing by a double
    // keeps the fraction.
    CUIBinder::CurRender()->ShowEntityPlane(values[0] != 0, values[1], values[2],
                                            values[3] / 100.0);
    Redraw();
}

void CmdProcessor::PathColor(QString param)
{
    const QStringList tokens = SplitString(param);
    int nMode = 0;
    // Both tokens are required: "mode 2" selects colour mode 2, while a bare "2" is ignored.
    if (tokens.size() < 2 || tokens[0] != QLatin1String("mode") || !TokenToInt(tokens[1], nMode))
        return;
    if (nMode < 0 || nMode >= kPathColorModes)
        return;
    CUIBinder::CurRender()->SetPathColorMode(nMode);
}
