// Selection, hiding and the other state bits of groups of records, the
// queries by type mask, the box of a set of entities, the layer count of
// the slider, the reaction to finished document actions and support edit
// mode. Records are visited in ascending id order everywhere.

#include "render/CDataRender.h"
#include "render/RenderCheck.h"

namespace
{
// Corners of a box that nothing has widened yet.
constexpr float kFarCorner = 1e10f;
// The scene box without any record of the mask.
const QVector3D kDefaultMin(0, 0, 0);
// SelectionOrVisibleBox relies on this corner lying above kDefaultMin: a scene without entities
// then counts as having a valid box, 0 to 100 on each axis.
const QVector3D kDefaultMax(100, 100, 100);

// Finished document actions (signal_ActionFinish).
constexpr int kActionModelsAdded = 65536;
// ActionFinish compares these codes as whole values, not as bits, so a sum such as 65536 + 131072
// matches no case.
constexpr int kActionLayersAdded = 131072;
constexpr int kActionPathBuilt = 64;

QString Number(float f)
{
    return QString::number(double(f), 'g', 6);
}
}  // namespace

// The conditions are pairs of state bit and wanted value, and a record must meet all of them; an
// empty list keeps every record of the mask. Visibility is not considered. The pointers lead to
// the records inside m_SDataMap, so they may be used only as long as those records stay there.
std::vector<ShaderData*> CDataRender::GetEntitiesByType(
    int nTypeMask, const std::vector<std::pair<int, bool>>& conds)
{
    std::vector<ShaderData*> list;
    for (auto& [nID, data] : m_SDataMap)
    {
        if (!MatchesMask(data, nTypeMask))
            continue;
        bool bPass = true;
        for (const auto& [nBit, bValue] : conds)
        {
            // A bit number out of range is skipped rather than failing the record. The range test
            // has to come first because it guards the index.
            if (nBit >= 0 && nBit < kRecordBits && data.stateFlag[size_t(nBit)] != bValue)
                bPass = false;
        }
        if (bPass)
            list.push_back(&data);
    }
    return list;
}

// Visibility filters both halves: bSelected == false gives the visible unselected records, not
// simply the rest of the mask. A record that is selected but not visible appears in neither
// result.
std::vector<ShaderData*> CDataRender::GetEntitiesBySel(int nTypeMask, bool bSelected)
{
    std::vector<ShaderData*> list;
    for (auto& [nID, data] : m_SDataMap)
    {
        if (MatchesMask(data, nTypeMask) && data.stateFlag[S_Selected] == bSelected &&
            IsVisible(&data))
            list.push_back(&data);
    }
    return list;
}

std::vector<int> CDataRender::GetEntityIDs(int nTypeMask, bool bSelected)
{
    std::vector<int> ids;
    for (const ShaderData* pData : GetEntitiesBySel(nTypeMask, bSelected))
        ids.push_back(pData->nEntityID);
    return ids;
}

std::vector<int> CDataRender::GetSelectedIDs()
{
    return GetEntityIDs(kMaskEntity, true);
}

std::vector<int> CDataRender::GetVisibleIDs(int nTypeMask)
{
    std::vector<int> ids;
    for (const auto& [nID, data] : m_SDataMap)
    {
        if (MatchesMask(data, nTypeMask) && IsVisible(&data))
            ids.push_back(nID);
    }
    return ids;
}

std::vector<int> CDataRender::GetSelectedModelIDs()
{
    std::vector<int> ids;
    // With the 3D view off no model counts as selected, whatever its state bit says; EnterSupMode
    // then finds nothing to work on.
    if (!IsShow3D())
        return ids;
    for (const auto& [nID, data] : m_SDataMap)
    {
        if (data.typeFlag[T_Mesh] && !data.typeFlag[T_Sub] && data.stateFlag[S_Selected] &&
            IsVisible(&data))
            ids.push_back(nID);
    }
    return ids;
}

// Together with GetTransparentMeshes this splits the mesh records by S_Transparent, so a mesh
// belongs to exactly one of the two lists. Neither tests visibility, so hidden meshes are
// included.
std::vector<ShaderData*> CDataRender::GetOpaqueMeshes()
{
    std::vector<ShaderData*> list;
    for (auto& [nID, data] : m_SDataMap)
    {
        if (data.typeFlag[T_Mesh] && !data.stateFlag[S_Transparent])
        {
            RENDER_CHECK_ONCE(m_Reports.entityList, IsEntity(data.nEntityID),
                              "IsEntity(s->nEntityID)");
            list.push_back(&data);
        }
    }
    return list;
}

std::vector<ShaderData*> CDataRender::GetTransparentMeshes()
{
    std::vector<ShaderData*> list;
    for (auto& [nID, data] : m_SDataMap)
    {
        if (data.typeFlag[T_Mesh] && data.stateFlag[S_Transparent])
        {
            RENDER_CHECK_ONCE(m_Reports.entityList, IsEntity(data.nEntityID),
                              "IsEntity(s->nEntityID)");
            list.push_back(&data);
        }
    }
    return list;
}

// Steps cyclically through the ids of the mask, ignoring selection and visibility. With ids 3, 7
// and 9, 7 gives 9 and 9 wraps to 3. An id that is not in the list, such as 5, gives the first
// one, 3, and an empty list gives -1.
int CDataRender::GetNextEntityID(int nTypeMask, int nEntityID)
{
    std::vector<int> ids;
    for (const auto& [nID, data] : m_SDataMap)
    {
        if (MatchesMask(data, nTypeMask))
            ids.push_back(nID);
    }
    if (ids.empty())
        return -1;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (ids[i] == nEntityID)
            return ids[(i + 1) % ids.size()];
    }
    return ids.front();
}

// Only the two view switches and the type decide here; neither S_Hidden nor IsVisible is
// consulted.
std::vector<ShaderData*> CDataRender::GetShownEntities()
{
    std::vector<ShaderData*> list;
    const bool bShow3D = IsShow3D();
    const bool bShow2D = IsShow2D();
    for (auto& [nID, data] : m_SDataMap)
    {
        if ((bShow3D && MatchesMask(data, kMaskMesh)) ||
            (bShow2D && MatchesMask(data, kMaskLayers)))
            list.push_back(&data);
    }
    return list;
}

// The return value tells only whether the mask has records at all. If the filters reject all of
// them the result is still true, with min at 1e10 and max at -1e10, so callers must also test min
// against max.
bool CDataRender::GetEntitiesBox(int nTypeMask, QVector3D& min, QVector3D& max, bool bSelectedOnly,
                                 bool bVisibleOnly)
{
    min = QVector3D(kFarCorner, kFarCorner, kFarCorner);
    max = QVector3D(-kFarCorner, -kFarCorner, -kFarCorner);
    bool bAny = false;
    for (const auto& [nID, data] : m_SDataMap)
        bAny = bAny || MatchesMask(data, nTypeMask);
    if (!bAny)
    {
        min = kDefaultMin;
        max = kDefaultMax;
        return false;
    }
    for (auto& [nID, data] : m_SDataMap)
    {
        if (!MatchesMask(data, nTypeMask))
            continue;
        if (bSelectedOnly && !data.stateFlag[S_Selected])
            continue;
        if (bVisibleOnly && !IsVisible(&data))
            continue;
        // A record with both corners at zero is reported but still merged below, so the origin
        // becomes part of the box.
        if (data.boxMin.isNull() && data.boxMax.isNull() && !data.bBoxReported)
        {
            // Once per record: the box is asked for in every frame.
            data.bBoxReported = true;
            Host().PushPrompt(
                QString("Entity bound box undefined, entity ID: %1, min:%2,%3,%4, max:%5,%6,%7")
                    .arg(nID)
                    .arg(Number(data.boxMin.x()), Number(data.boxMin.y()), Number(data.boxMin.z()),
                         Number(data.boxMax.x()), Number(data.boxMax.y()), Number(data.boxMax.z())),
                2);
        }
        for (int k = 0; k < 3; ++k)
        {
            min[k] = std::min(min[k], data.boxMin[k]);
            max[k] = std::max(max[k], data.boxMax[k]);
        }
    }
    return true;
}

bool CDataRender::SelectionOrVisibleBox(QVector3D& min, QVector3D& max)
{
    // A box with min above max: nothing passed the filters.
    if (GetEntitiesBox(kMaskEntity, min, max, true, true) && min.x() <= max.x())
        return true;
    // The return value is not needed: the test below accepts both a real box and the default one.
    // One axis is enough for it, since the merge widens all three together.
    GetEntitiesBox(kMaskEntity, min, max, false, true);
    return min.x() <= max.x();
}

bool CDataRender::IsMasterMesh(const ShaderData* pData)
{
    return pData && pData->typeFlag[T_Mesh] && !pData->typeFlag[T_Sub];
}

// --- Bit operations -----------------------------------------------------------------

void CDataRender::SetStateBitByType(int nTypeMask, int nBit, BitOperate bitOp)
{
    if (nBit < 0 || nBit >= kRecordBits)
        return;
    for (auto& [nID, data] : m_SDataMap)
    {
        if (MatchesMask(data, nTypeMask))
            ApplyBit(data.stateFlag, nBit, bitOp);
    }
}

void CDataRender::SetEntityGroupBit(int nTypeMask, int nBit, BitOperate bitOp)
{
    CheckThread();
    SetStateBitByType(nTypeMask, nBit, bitOp);
}

void CDataRender::HideEntityGroup(int nTypeMask, BitOperate bitOp)
{
    CheckThread();
    SetStateBitByType(nTypeMask, S_Hidden, bitOp);
}

// Reaches visible records only, unlike SetStateBitByType, which changes every record of the mask.
void CDataRender::SetStateBitBySel(int nTypeMask, bool bSelected, int nBit, BitOperate bitOp)
{
    if (nBit < 0 || nBit >= kRecordBits)
        return;
    // The list is complete before the first bit changes, so changing S_Selected or S_Hidden here
    // cannot alter which records are visited.
    for (ShaderData* pData : GetEntitiesBySel(nTypeMask, bSelected))
        ApplyBit(pData->stateFlag, nBit, bitOp);
}

// Flipping S_Selected this way deselects the visible selection, so a following FlipBitOfUnselected
// would also reach the records just deselected.
void CDataRender::FlipBitOfSelected(int nTypeMask, int nBit)
{
    SetStateBitBySel(nTypeMask, true, nBit, Bit_Flip);
}

void CDataRender::FlipBitOfUnselected(int nTypeMask, int nBit)
{
    SetStateBitBySel(nTypeMask, false, nBit, Bit_Flip);
}

// Assigns the bit instead of adding to it: with ids 4 and 9, records 4 and 9 get it and record 5
// loses it. An empty list clears it on the whole mask.
void CDataRender::SelectSupports(int nTypeMask, const std::vector<int>& ids, int nBit)
{
    if (nBit < 0 || nBit >= kRecordBits)
        return;
    const std::set<int> chosen(ids.begin(), ids.end());
    for (auto& [nID, data] : m_SDataMap)
    {
        if (MatchesMask(data, nTypeMask))
            data.stateFlag.set(size_t(nBit), chosen.count(nID) > 0);
    }
}

// --- Selection ----------------------------------------------------------------------

void CDataRender::SelectOnly(int nTypeMask, int nEntityID)
{
    std::vector<ShaderData*> list = GetEntitiesByType(nTypeMask, {});
    if (list.empty())
        return;
    // 0 stands for the first record of the mask and -1 for the last, which is the one with the
    // highest id.
    if (nEntityID == 0)
        nEntityID = list.front()->nEntityID;
    else if (nEntityID == -1)
        nEntityID = list.back()->nEntityID;
    // Records outside the mask keep their selection. An id that is not in the list deselects the
    // whole list and leaves the rotation centre as it was.
    for (ShaderData* pData : list)
    {
        const bool bThis = pData->nEntityID == nEntityID;
        pData->stateFlag.set(S_Selected, bThis);
        if (bThis)
            m_vRotCenter = (pData->boxMin + pData->boxMax) * 0.5f;
    }
    Host().UICmd("modeltree update");
}

void CDataRender::SelectAllOfType(int nTypeMask, BitOperate bitOp)
{
    SetStateBitByType(nTypeMask, S_Selected, bitOp);
    Host().UICmd("modeltree update");
}

void CDataRender::SelectNext(int nTypeMask)
{
    std::vector<ShaderData*> list = GetEntitiesByType(nTypeMask, {{S_Hidden, false}});
    if (list.empty())
        return;
    // Without a selected record the walk starts at the first one.
    size_t nNext = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i]->stateFlag[S_Selected])
        {
            // Cleared before the new bit is set, so that a list of one record, where (0 + 1) % 1
            // is 0 again, ends up selected.
            list[i]->stateFlag.reset(S_Selected);
            nNext = (i + 1) % list.size();
            break;
        }
    }
    ShaderData& next = *list[nNext];
    next.stateFlag.set(S_Selected);
    m_vRotCenter = (next.boxMin + next.boxMax) * 0.5f;
    emit signal_SelectEntity(next.nEntityID);
    Host().UICmd("modeltree update");
}

void CDataRender::UpdateTotalLayer()
{
    CheckThread();
    const std::vector<ShaderData*> selected = GetEntitiesBySel(kMaskLayers, true);
    if (selected.empty())
    {
        // The slider is emptied only when no layer records exist. If some exist but none is both
        // selected and visible, the previous total stays.
        if (GetEntitiesByType(kMaskLayers, {}).empty())
        {
            m_nTotalLayers = 0;
            emit signal_SetLayerPos(m_nLayer1, m_nLayer2, 0, -1);
        }
        return;
    }
    int nTotal = 0;
    // The count is one less than the entries of layerStarts: 101 entries give 100 layers and a
    // slider from 0 to 99. The cast precedes the subtraction, so an empty vector gives -1, which
    // the maximum raises to 0, instead of wrapping around.
    for (const ShaderData* pData : selected)
        nTotal = std::max(nTotal, int(pData->layerStarts.size()) - 1);
    m_nTotalLayers = nTotal;
    emit signal_SetLayerPos(m_nLayer1, m_nLayer2, 0, m_nTotalLayers - 1);
}

void CDataRender::ActionFinish(int nFunc, int nRet)
{
    CheckThread();
    switch (nFunc)
    {
        case kActionModelsAdded:
            SelectOnly(kMaskMesh, -1);
            SetShow3D(true);
            break;
        case kActionLayersAdded:
            SelectOnly(kMaskLayers, -1);
            SetShow2D(true);
            break;
        case kActionPathBuilt:
            // Only this action looks at nRet; a non-zero result leaves both views as they are.
            if (nRet == 0)
            {
                SetShow3D(false);
                SetShow2D(true);
            }
            break;
        default:
            break;
    }
    UpdateRender();
}

void CDataRender::EnterSupMode()
{
    CheckThread();
    const std::vector<int> ids = GetSelectedModelIDs();
    // Execution goes on after this check, so with several models selected the one with the lowest
    // id is taken.
    RENDER_CHECK(ids.size() == 1, "ids.size() == 1");
    if (ids.empty())
        return;
    SetEntityStateBit(ids.front(), S_Transparent, Bit_Set);
    m_nSupEntityID = ids.front();
    // From here on TransformAllowed permits nothing but moves, and only of the entity stored
    // above.
    m_nSupMode = 1;
    UpdateRender();
}

void CDataRender::ExitSupMode()
{
    CheckThread();
    // The stored id serves this call and the two below, so it is reset only after them.
    SelectOnly(kMaskEntity, m_nSupEntityID);
    SetEntityStateBit(m_nSupEntityID, S_Hidden, Bit_Clear);
    SetEntityStateBit(m_nSupEntityID, S_Transparent, Bit_Clear);
    m_nSupMode = 0;
    m_nSupEntityID = -1;
    UpdateRender();
}
