// The words that place and change whole models: the eight transform words,
// which all go through TransformEntity, and copy, del, delall, merge, decomp,
// resetmodel, move2plat, undo and layout; and the end of an orientation pick.
//
// Every number comes from text typed by someone, so it is bounded before it
// reaches the renderer or the document: a typo does nothing.

#include <QQuickWindow>
#include <cmath>

#include "app/CUIBinder.h"
#include "app/CmdArgs.h"
#include "app/CmdProcessor.h"
#include "document/CDataDoc.h"
#include "foundation/TLanguage.h"
#include "foundation/cfutility.h"
#include "render/CDataRender.h"

namespace
{
// The elements a copy repeats: facets of a model, points of a layer model.
long long CopyElements(CDataDoc& doc, int nEntityID)
{
    // The mesh lookup comes first, so an id that names a mesh is measured in facets and its layers
    // are not looked at.
    if (CMesh* pMesh = doc.GetMesh(nEntityID))
        return static_cast<long long>(pMesh->m_Facets.size());
    long long nPoints = 0;
    if (CLayers* pLayers = doc.GetLayers(nEntityID))
    {
        for (const CLayer& layer : *pLayers)
        {
            for (const CContour& contour : layer.m_Contours)
                nPoints += static_cast<long long>(contour.size());
        }
    }
    // An id that is neither a mesh nor a layer model ends at 0, which CopyModel takes as having
    // nothing to limit.
    return nPoints;
}
}  // namespace

// Rows 0 to 2 put 0 in the other two coordinates, while rows 4 to 6 mark them with kKeepValue for
// BuildTransformVector to replace by kind. As a MoveTo, "x 5" therefore asks for (5, 0, 0), but
// "cx 5" changes x alone.
const float CmdProcessor::s_AxisVectors[7][3] = {
    {1, 0, 0},
    {0, 1, 0},
    {0, 0, 1},
    {1, 1, 1},
    {1, kKeepValue, kKeepValue},
    {kKeepValue, 1, kKeepValue},
    {kKeepValue, kKeepValue, 1},
};

// The match is exact, so a mixed spelling such as "Cx" gives -1 unless the caller lowers the text
// first, as BuildTransformVector does. The word "n" and an unknown word give the same -1, so
// callers can't tell them apart.
int CmdProcessor::ParseAxisWord(const QString& strWord)
{
    static const std::map<QString, int> s_words = {
        {"n", -1}, {"N", -1}, {"x", 0},  {"X", 0},   {"y", 1},  {"Y", 1},
        {"z", 2},  {"Z", 2},  {"a", 3},  {"all", 3}, {"A", 3},  {"ALL", 3},
        {"cx", 4}, {"CX", 4}, {"cy", 5}, {"CY", 5},  {"cz", 6}, {"CZ", 6},
    };
    const auto it = s_words.find(strWord);
    return it == s_words.end() ? -1 : it->second;
}

// Rotate and Move ask this before they transform, because "setaxis" stands where
// BuildTransformVector expects a number. The comparison is case sensitive.
bool CmdProcessor::IsSetAxis(const QString& param)
{
    const QStringList tokens = SplitString(param);
    return tokens.size() >= 2 && tokens[1] == QLatin1String("setaxis");
}

// Whatever is not listed falls through to Move, RotateEntities included. A null pointer does too,
// which lets TransformEntity call this before it tests func.
CmdProcessor::TransKind CmdProcessor::KindOf(TransFunc func)
{
    if (func == &CDataRender::ScaleEntities)
        return TransKind::Scale;
    if (func == &CDataRender::ScaleEntitiesTo || func == &CDataRender::ScaleAllTo)
        return TransKind::ScaleTo;
    if (func == &CDataRender::MoveCenterTo || func == &CDataRender::MoveMinTo)
        return TransKind::MoveTo;
    return TransKind::Move;
}

// vOut is written only on success, so a caller must not use it after false. Tokens past the second
// are ignored: "x 5 7" asks for the same as "x 5".
bool CmdProcessor::BuildTransformVector(const QString& param, TransKind kind, QVector3D& vOut)
{
    const QStringList tokens = SplitString(param.toLower());
    if (tokens.size() < 2)
        return false;
    const int nAxis = ParseAxisWord(tokens[0]);
    if (nAxis < 0)
        return false;
    double dValue = 0.0;
    // NaN compares false with any bound, so it needs the isfinite test. The limit of 1e6 also
    // keeps a typed value far below kKeepValue (1e10), so it can't be mistaken for the keep
    // marker.
    if (!TokenToDouble(tokens[1], dValue) || !std::isfinite(dValue) ||
        std::fabs(dValue) > kMaxMeasure)
        return false;
    // A factor of almost nothing would flatten the model for good; a target
    // size must be a size.
    if (kind == TransKind::Scale && std::fabs(dValue) < kMinFactor)
        return false;
    // The value is compared with its sign here, so a negative target size is refused, while Scale
    // accepts the -1 that Mirror sends.
    if (kind == TransKind::ScaleTo && (dValue < kMinFactor || nAxis == 5 || nAxis == 6))
        return false;

    float v[3];
    // Each keep component takes the value that is neutral for the kind. With "cz 2", Move gives
    // (0, 0, 2), Scale gives (1, 1, 2) and MoveTo gives (1e10, 1e10, 2). The exact float
    // comparison works because the table holds the very same constant.
    for (int i = 0; i < 3; ++i)
    {
        const float fAxis = s_AxisVectors[nAxis][i];
        if (fAxis != kKeepValue)
            v[i] = static_cast<float>(static_cast<double>(fAxis) * dValue);
        else if (kind == TransKind::MoveTo || kind == TransKind::ScaleTo)
            v[i] = kKeepValue;
        else if (kind == TransKind::Scale)
            v[i] = 1.0f;
        else
            v[i] = 0.0f;
    }
    vOut = QVector3D(v[0], v[1], v[2]);
    return true;
}

void CmdProcessor::Redraw()
{
    CDataRender* pRender = CUIBinder::CurRender();
    if (pRender && pRender->m_pWindow)
        pRender->m_pWindow->update();
}

// The parameter is checked before anything is touched, so a refused one leaves the models,
// m_LastTransform and its count as they were. The renderer gets an empty id list, meaning the
// selection, which is why the boxes are then refreshed for GetSelectedIDs.
void CmdProcessor::TransformEntity(QString param, TransFunc func)
{
    QVector3D v;
    const TransKind kind = KindOf(func);
    if (!func || !BuildTransformVector(param, kind, v))
        return;
    CDataRender* pRender = CUIBinder::CurRender();
    m_LastTransform.func = func;
    m_LastTransform.vector = v;
    ++m_LastTransform.nCount;
    (pRender->*func)(v, {}, true);
    // A move or a turn keeps volume and area; only a scale changes them.
    const bool bVolArea = kind == TransKind::Scale || kind == TransKind::ScaleTo;
    pRender->UpdateEntityBoxByDoc(pRender->GetSelectedIDs(), bVolArea);
    Redraw();
    UpdateModelTree();
}

void CmdProcessor::Rotate(QString param)
{
    if (IsSetAxis(param))
    {
        const int nAxis = ParseAxisWord(SplitString(param).value(0));
        // Rotation axes share m_nCurAxis with move axes and are told apart by an offset of 16: "y
        // setaxis" stores 17 here and 1 in Move. An unknown word or "n" stores -1 in both.
        CUIBinder::CurRender()->m_nCurAxis = nAxis < 0 ? -1 : nAxis + 16;
        return;
    }
    TransformEntity(param, &CDataRender::RotateEntities);
}

void CmdProcessor::Move(QString param)
{
    if (IsSetAxis(param))
    {
        CUIBinder::CurRender()->m_nCurAxis = ParseAxisWord(SplitString(param).value(0));
        return;
    }
    TransformEntity(param, &CDataRender::MoveEntities);
}

void CmdProcessor::MoveC2(QString param)
{
    TransformEntity(param, &CDataRender::MoveCenterTo);
}

void CmdProcessor::MoveMin2(QString param)
{
    TransformEntity(param, &CDataRender::MoveMinTo);
}

void CmdProcessor::Scale(QString param)
{
    TransformEntity(param, &CDataRender::ScaleEntities);
}

void CmdProcessor::Scale2(QString param)
{
    TransformEntity(param, &CDataRender::ScaleEntitiesTo);
}

void CmdProcessor::ScaleAll2(QString param)
{
    TransformEntity(param, &CDataRender::ScaleAllTo);
}

// Without an axis word the text built here names no axis, so BuildTransformVector refuses it and
// nothing is mirrored.
void CmdProcessor::Mirror(QString param)
{
    // Only the axis word counts: "mirror x 5" mirrors, it does not scale by
    // 5. The renderer turns the facets of every record whose handedness the
    // step changed, so nothing is flipped here.
    TransformEntity(SplitString(param).value(0) + QStringLiteral(" -1.0"),
                    &CDataRender::ScaleEntities);
}

void CmdProcessor::CopyModel(QString param)
{
    const std::vector<int32_t> values = StrToIntList(param);
    // Only the first number counts, and a parameter without one asks for a single copy.
    const int nCount = values.empty() ? 1 : values.front();
    CDataDoc* pDoc = CUIBinder::CurDoc();
    for (int nID : CUIBinder::CurRender()->GetSelectedIDs())
    {
        const long long nElements = CopyElements(*pDoc, nID);
        // Dividing the limit avoids a product that could overflow. A model of 2,000,000 facets
        // gives 20,000,000 / 2,000,000 = 10, so 10 copies pass and 11 are refused. The test of
        // nElements also prevents a division by zero.
        if (nCount > 0 && nElements > 0 && nCount > kMaxCopyElements / nElements)
        {
            CUIBinder::Instance()->PushPrompt(TLanguage::GetInstance()->Trans("Too many copies") +
                                                  QStringLiteral(" : %1 x %2 > %3")
                                                      .arg(nCount)
                                                      .arg(nElements)
                                                      .arg(kMaxCopyElements),
                                              kPromptWarning);
            // The limit holds for one source model at a time, so a refused model doesn't stop the
            // copies of the others.
            continue;
        }
        pDoc->CopyModel(nID, nCount);
    }
    UpdateModelTree();
}

void CmdProcessor::AdjustViewSwitches()
{
    CDataDoc* pDoc = CUIBinder::CurDoc();
    CDataRender* pRender = CUIBinder::CurRender();
    if (pDoc->m_Meshes.empty())
        pRender->SetShow3D(false);
    // This can override the switch set just above: with no meshes and only the ENTITYID_AUXI layer
    // model left, 3D is turned off and then on again.
    if (pDoc->m_LayerModels.empty())
        pRender->SetShow2D(false);
    else if (pDoc->m_LayerModels.size() == 1 &&
             pDoc->m_LayerModels.front().layers.m_nEntityID == ENTITYID_AUXI)
        pRender->SetShow3D(true);
}

void CmdProcessor::DeleteModel(QString param)
{
    CDataDoc* pDoc = CUIBinder::CurDoc();
    // The ids are gathered before the first deletion, so the loop doesn't walk a list that
    // DelEntity might change.
    std::vector<int> ids;
    for (int nID : StrToIntList(param))
        ids.push_back(nID);
    if (ids.empty())
        ids = CUIBinder::CurRender()->GetEntityIDs(kMaskEntity, true);
    for (int nID : ids)
    {
        // Only user entities are deleted; an id of the scene or of nothing
        // leaves the document as it is.
        if (pDoc->GetEntityProperty(nID))
            pDoc->DelEntity(nID);
    }
    AdjustViewSwitches();
    UpdateModelTree();
}

void CmdProcessor::DeleteAllModel(QString)
{
    CUIBinder::CurDoc()->ClearAllEntity();
    UpdateModelTree();
}

void CmdProcessor::MergeModel(QString param)
{
    CUIBinder::CurDoc()->MergeModels(CUIBinder::CurRender()->GetSelectedIDs(), param, true);
    UpdateModelTree();
}

void CmdProcessor::DecomposeModel(QString)
{
    CDataRender* pRender = CUIBinder::CurRender();
    for (int nID : pRender->GetSelectedIDs())
    {
        // The selection may also hold layer models and meshes that are not masters; these are
        // passed over without a message.
        if (CDataRender::IsMasterMesh(pRender->FindShaderData(nID)))
            CUIBinder::CurDoc()->DecomposeModel(nID);
    }
    UpdateModelTree();
}

void CmdProcessor::ResetModel(QString)
{
    CUIBinder::CurRender()->ResetEntities();
    // The slot is called directly, not through ProcessCmd, so the dispatch checks are not run a
    // second time and LastRunWord stays on this command.
    ClearSupport(QString());
    UpdateModelTree();
}

void CmdProcessor::Move2Plat(QString)
{
    CUIBinder::CurDoc()->MoveToPlatform(CUIBinder::CurRender()->GetSelectedIDs());
    UpdateModelTree();
    Redraw();
}

// m_LastTransform is left alone: its count tells how many transforms were handed over, not how
// many are still in effect.
void CmdProcessor::Undo(QString)
{
    CUIBinder::CurRender()->UndoTransform({});
    Redraw();
    UpdateModelTree();
}

void CmdProcessor::AutoPlace(QString param)
{
    CDataRender* pRender = CUIBinder::CurRender();
    std::vector<int> ids = pRender->GetVisibleIDs(kMaskEntity);
    int nCount = 0;
    const QStringList tokens = SplitString(param);
    // The count and the type word are read only as a pair. With fewer tokens the defaults stand:
    // visible entities of kMaskEntity and a count of 0.
    if (tokens.size() >= 2)
    {
        if (!TokenToInt(tokens[0], nCount) || nCount < 0)
            nCount = 0;
        // The count multiplies the placement's generations.
        if (nCount > kMaxLayoutCount)
        {
            CUIBinder::Instance()->PushPrompt(
                TLanguage::GetInstance()->Trans("Layout count out of range") +
                    QStringLiteral(" : %1 > %2").arg(nCount).arg(kMaxLayoutCount),
                kPromptWarning);
            return;
        }
        // An unknown type word keeps the default list, so it doesn't cancel the layout.
        const auto it = s_TypeWordMap.find(tokens[1]);
        if (it != s_TypeWordMap.end())
            ids = pRender->GetVisibleIDs(it->second);
    }
    CUIBinder::CurDoc()->AutoPlace(ids, nCount);
    UpdateModelTree();
}

void CmdProcessor::SetOrient(int nEntityID, int nElementID)
{
    CDataDoc* pDoc = CUIBinder::CurDoc();
    CDataRender* pRender = CUIBinder::CurRender();
    const _Point3<double> normal = pDoc->GetFacetNormal(nEntityID, nElementID);
    // A NaN component would pass the zero test below, since its comparison with 0.001 is false, so
    // finiteness is tested separately.
    const bool bFinite =
        std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z);
    // A unit normal has at least one component of 0.577 or more, so three components below 0.001
    // mean that there is no usable direction.
    const bool bZero =
        std::fabs(normal.x) < 0.001 && std::fabs(normal.y) < 0.001 && std::fabs(normal.z) < 0.001;
    if (!bFinite || bZero || !pRender->FindShaderData(nEntityID))
    {
        CUIBinder::Instance()->PushPrompt(
            QStringLiteral("Warning, Set Orient: Can't find the element %1 @ Entity: %2")
                .arg(nElementID)
                .arg(nEntityID),
            kPromptInfo);
        return;
    }
    pRender->ApplyOrient(nEntityID, normal);
    // The box is refreshed between the turn and the landing, so the renderer holds the turned
    // entity's extent before MoveMinTo runs.
    pDoc->UpdateEntityBoxInRender({nEntityID}, false);
    // The turned entity lands, whatever else is selected.
    QVector3D target;
    // This gives (1e10, 1e10, 0): x and y stay and the lowest z goes to 0. The result needs no
    // test because the constant text parses and lies within the bounds.
    BuildTransformVector(QStringLiteral("cz 0"), TransKind::MoveTo, target);
    // The record is kept by hand because TransformEntity works on the selection, and the picked
    // entity need not be selected.
    m_LastTransform.func = &CDataRender::MoveMinTo;
    m_LastTransform.vector = target;
    ++m_LastTransform.nCount;
    pRender->MoveMinTo(target, {nEntityID}, true);
    pRender->UpdateEntityBoxByDoc({nEntityID}, false);
    Redraw();
    UpdateModelTree();
}
