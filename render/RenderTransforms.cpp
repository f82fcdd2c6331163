// The entity transforms: the operations of the transform commands, their
// permission rule, the common step with its undo record, undo and reset,
// the turn that lays a picked facet on the platform and the steps of a
// mouse drag.
//
// A step is recorded only on the record an operation is applied to; its
// descendants (supports, sub-models and their supports) are carried along
// unrecorded, and an undo or reset carries them back by the same change, so
// they stay attached to any depth whatever was made or moved in between.

#include <QtMath>
#include <algorithm>
#include <cmath>

#include "render/CDataRender.h"
#include "render/RenderCheck.h"

namespace
{
// Axis targets of MoveCenterTo and MoveMinTo at or beyond this magnitude
// leave the axis alone (the commands' "cx", "cy" and "cz" send 1e10).
constexpr float kKeepAxis = 100000;
// ScaleEntitiesTo leaves a record alone whose measured axis is thinner
// than this (mm): its factor would be huge or infinite.
constexpr float kMinScaleSize = 0.001f;
// The smallest factor of one scale drag step: a fast drag down would
// otherwise reach zero or mirror the model.
constexpr float kMinDragScale = 0.1f;
// The foreshortening of a move drag grows at most to 8: the radicand
// 1 - e.z * e.z is kept at 1/64 or more.
constexpr float kMinRadicand = 1.0f / 64.0f;
// Below this the facet normal counts as vertical in ApplyOrient.
constexpr double kVerticalNormal = 1e-6;

bool IsFinite(const QVector3D& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

bool IsFinite(const QMatrix4x4& m)
{
    const float* d = m.constData();
    for (int i = 0; i < 16; ++i)
    {
        if (!std::isfinite(d[i]))
            return false;
    }
    return true;
}

// The determinant of the linear part; its sign is the handedness.
double LinearDeterminant(const QMatrix4x4& m)
{
    const float* d = m.constData();  // column-major
    const double a = d[0], b = d[4], c = d[8];
    const double e = d[1], f = d[5], g = d[9];
    const double h = d[2], i = d[6], j = d[10];
    return a * (f * j - g * i) - b * (e * j - g * h) + c * (e * i - f * h);
}

// The two corners mapped as points, ordered again per axis, so that a turn
// or mirror never leaves a box whose minimum lies above its maximum.
void MapBox(const QMatrix4x4& m, QVector3D& boxMin, QVector3D& boxMax)
{
    const QVector3D a = m.map(boxMin);
    const QVector3D b = m.map(boxMax);
    boxMin = QVector3D(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::min(a.z(), b.z()));
    boxMax = QVector3D(std::max(a.x(), b.x()), std::max(a.y(), b.y()), std::max(a.z(), b.z()));
}

QMatrix4x4 AboutCentre(const QVector3D& c, const QMatrix4x4& linear)
{
    QMatrix4x4 to;
    to.translate(c);
    QMatrix4x4 back;
    back.translate(-c);
    return to * linear * back;
}

bool Inverse(const QMatrix4x4& m, QMatrix4x4& inverse)
{
    bool bOK = false;
    inverse = m.inverted(&bOK);
    return bOK && IsFinite(inverse);
}

bool Contains(const std::vector<int>& ids, int nID)
{
    return std::find(ids.begin(), ids.end(), nID) != ids.end();
}

// Whether an ancestor of the record is in the list: the record then moves
// with it and not by itself as well.
bool CarriedByListed(const ShaderData& data, const std::vector<int>& ids)
{
    for (const ShaderData* p = data.parent; p; p = p->parent)
    {
        if (Contains(ids, p->nEntityID))
            return true;
    }
    return false;
}
}  // namespace

// --- Permission and targets ---------------------------------------------------------

bool CDataRender::TransformAllowed(const ShaderData& data, TransKind kind, const QVector3D& v) const
{
    if (m_nSupMode == 1)
        return data.nEntityID == m_nSupEntityID && kind == TransKind::Move;
    if (data.typeFlag[T_Sup] || data.typeFlag[T_Suspend] || data.typeFlag[T_Body] ||
        data.typeFlag[T_Top])
        return false;
    if (data.typeFlag[T_Layers])
    {
        switch (kind)
        {
            case TransKind::Scale:
                return false;
            case TransKind::Rotate:
                return v.x() == 0 && v.y() == 0;
            case TransKind::Move:
                return v.z() == 0;
        }
    }
    return true;
}

void CDataRender::CollectTargets(const std::vector<int>& ids, TransKind kind, const QVector3D& v)
{
    m_TransformTargets.clear();
    const std::vector<int>* pIDs = &ids;
    if (ids.empty())
    {
        // The selection, without a vector of its own per drag event.
        m_TransformIDs.clear();
        for (auto& [nID, data] : m_SDataMap)
        {
            if (MatchesMask(data, kMaskEntity) && data.stateFlag[S_Selected] && IsVisible(&data))
                m_TransformIDs.push_back(nID);
        }
        pIDs = &m_TransformIDs;
    }
    for (int nID : *pIDs)
    {
        ShaderData* pData = FindShaderData(nID);
        if (!RENDER_CHECK(pData, "data"))
            continue;
        if (std::find(m_TransformTargets.begin(), m_TransformTargets.end(), pData) !=
            m_TransformTargets.end())
            continue;
        if (CarriedByListed(*pData, *pIDs) || !TransformAllowed(*pData, kind, v))
            continue;
        m_TransformTargets.push_back(pData);
    }
}

std::vector<int> CDataRender::UpdateIDs(const std::vector<int>& ids)
{
    return ids.empty() ? GetSelectedIDs() : ids;
}

// --- The common step ------------------------------------------------------------------

bool CDataRender::StageSubtree(const ShaderData& data, const QMatrix4x4& M)
{
    for (int nChild : data.childIDs)
    {
        ShaderData* pChild = FindShaderData(nChild);
        if (!pChild)
            continue;
        const QMatrix4x4 moved = M * pChild->transMatrix;
        if (!IsFinite(moved) || !IsFinite(M.map(pChild->boxMin)) ||
            !IsFinite(M.map(pChild->boxMax)))
            return false;
        m_CarryScratch.emplace_back(pChild, moved);
        if (!StageSubtree(*pChild, M))
            return false;
    }
    return true;
}

void CDataRender::CarryDescendants(ShaderData& data, const QMatrix4x4& change, bool bFlip)
{
    for (int nChild : data.childIDs)
    {
        ShaderData* pChild = FindShaderData(nChild);
        if (!pChild)
            continue;
        pChild->transMatrix = change * pChild->transMatrix;
        MapBox(change, pChild->boxMin, pChild->boxMax);
        if (bFlip)
            m_PendingFlips.push_back(nChild);
        CarryDescendants(*pChild, change, bFlip);
    }
}

bool CDataRender::ApplyTransform(ShaderData& data, const QMatrix4x4& M)
{
    const QMatrix4x4 after = M * data.transMatrix;
    // A step that could not be taken back is not taken.
    QMatrix4x4 inverse;
    if (!IsFinite(M) || !IsFinite(after) || !Inverse(after, inverse) ||
        !IsFinite(M.map(data.boxMin)) || !IsFinite(M.map(data.boxMax)))
        return false;
    m_CarryScratch.clear();
    if (!StageSubtree(data, M))
        return false;
    if (m_bRecordUndo || m_bPressPending)
    {
        data.undoList.push_back({data.boxMax, data.boxMin, data.transMatrix, after});
        if (data.undoList.size() > kMaxUndoSteps)
            data.undoList.pop_front();
    }
    else if (!data.undoList.empty() && data.undoList.back().transAfter == data.transMatrix)
    {
        // The later steps of a drag join the step of its first.
        data.undoList.back().transAfter = after;
    }
    data.transMatrix = after;
    MapBox(M, data.boxMin, data.boxMax);
    const bool bFlip = LinearDeterminant(M) < 0;
    if (bFlip)
        m_PendingFlips.push_back(data.nEntityID);
    for (auto& [pChild, moved] : m_CarryScratch)
    {
        pChild->transMatrix = moved;
        MapBox(M, pChild->boxMin, pChild->boxMax);
        if (bFlip)
            m_PendingFlips.push_back(pChild->nEntityID);
    }
    m_CarryScratch.clear();
    return true;
}

void CDataRender::SetRecordTransform(ShaderData& data, const QMatrix4x4& newMatrix,
                                     const QVector3D* pBoxMin, const QVector3D* pBoxMax)
{
    QMatrix4x4 inverse;
    const bool bInvertible = Inverse(data.transMatrix, inverse);
    const QMatrix4x4 change = newMatrix * inverse;
    const bool bFlip =
        (LinearDeterminant(newMatrix) < 0) != (LinearDeterminant(data.transMatrix) < 0);
    if (pBoxMin && pBoxMax)
    {
        data.boxMin = *pBoxMin;
        data.boxMax = *pBoxMax;
    }
    else if (bInvertible && IsFinite(change))
    {
        MapBox(change, data.boxMin, data.boxMax);
    }
    data.transMatrix = newMatrix;
    if (bFlip)
        m_PendingFlips.push_back(data.nEntityID);
    if (bInvertible && IsFinite(change))
        CarryDescendants(data, change, bFlip);
}

void CDataRender::FlushPendingFlips()
{
    if (m_PendingFlips.empty())
        return;
    std::vector<int> ids;
    ids.swap(m_PendingFlips);
    for (int nID : ids)
        Host().FlipMesh(nID);
}

void CDataRender::SetRotCenterToSelection()
{
    QVector3D min;
    QVector3D max;
    // An empty box keeps the centre.
    if (GetEntitiesBox(kMaskEntity, min, max, true, true) && min.x() <= max.x() &&
        min.y() <= max.y() && min.z() <= max.z())
        m_vRotCenter = (min + max) * 0.5f;
}

void CDataRender::ApplyAboutCentres(const QMatrix4x4& linear)
{
    for (ShaderData* pData : m_TransformTargets)
        ApplyTransform(*pData, AboutCentre((pData->boxMin + pData->boxMax) * 0.5f, linear));
    m_TransformTargets.clear();
    FlushPendingFlips();
}

// --- Operations of the commands --------------------------------------------------------

void CDataRender::RotateEntities(QVector3D v, std::vector<int> ids, bool bUpdate)
{
    CheckThread();
    const float fAngle = v.length();
    if (!IsFinite(v) || !std::isfinite(fAngle) || fAngle == 0)
        return;
    const QVector3D axis = v / fAngle;
    CollectTargets(ids, TransKind::Rotate, v);
    QMatrix4x4 turn;
    turn.rotate(fAngle, axis);
    ApplyAboutCentres(turn);
    if (bUpdate)
        UpdateEntityBoxByDoc(UpdateIDs(ids), false);
}

void CDataRender::ScaleEntities(QVector3D v, std::vector<int> ids, bool bUpdate)
{
    CheckThread();
    if (!IsFinite(v))
        return;
    for (int i = 0; i < 3; ++i)
    {
        if (v[i] == 0)
            v[i] = 1;
    }
    CollectTargets(ids, TransKind::Scale, v);
    QMatrix4x4 scale;
    scale.scale(v);
    ApplyAboutCentres(scale);
    if (bUpdate)
        UpdateEntityBoxByDoc(UpdateIDs(ids), true);
}

void CDataRender::MoveEntities(QVector3D v, std::vector<int> ids, bool bUpdate)
{
    CheckThread();
    if (!IsFinite(v))
        return;
    CollectTargets(ids, TransKind::Move, v);
    QMatrix4x4 move;
    move.translate(v);
    bool bMoved = false;
    for (ShaderData* pData : m_TransformTargets)
        bMoved = ApplyTransform(*pData, move) || bMoved;
    m_TransformTargets.clear();
    // A drag step leaves the centre to the release: the view cannot turn
    // during the drag, and the selection's box is a walk over every record.
    if (bMoved && m_bRecordUndo)
        SetRotCenterToSelection();
    if (bUpdate)
        UpdateEntityBoxByDoc(UpdateIDs(ids), false);
}

void CDataRender::MoveCenterTo(QVector3D target, std::vector<int> ids, bool bUpdate)
{
    MoveReferenceTo(target, ids, bUpdate, true);
}

void CDataRender::MoveMinTo(QVector3D target, std::vector<int> ids, bool bUpdate)
{
    MoveReferenceTo(target, ids, bUpdate, false);
}

void CDataRender::MoveReferenceTo(const QVector3D& target, const std::vector<int>& ids,
                                  bool bUpdate, bool bCentre)
{
    CheckThread();
    const std::vector<int> list = UpdateIDs(ids);
    for (int nID : list)
    {
        const ShaderData* pData = FindShaderData(nID);
        if (!RENDER_CHECK(pData, "data"))
            continue;
        if (CarriedByListed(*pData, list))
            continue;
        const QVector3D point = bCentre ? (pData->boxMin + pData->boxMax) * 0.5f : pData->boxMin;
        QVector3D delta;
        for (int i = 0; i < 3; ++i)
            delta[i] = std::fabs(target[i]) < kKeepAxis ? target[i] - point[i] : 0.0f;
        MoveEntities(delta, {nID}, bUpdate);
    }
}

void CDataRender::ScaleEntitiesTo(QVector3D target, std::vector<int> ids, bool bUpdate)
{
    CheckThread();
    if (!IsFinite(target))
        return;
    const std::vector<int> list = ids.empty() ? GetEntityIDs(kMaskEntity, true) : ids;
    for (int nID : list)
    {
        const ShaderData* pData = FindShaderData(nID);
        if (!RENDER_CHECK(pData, "data"))
            continue;
        if (CarriedByListed(*pData, list))
            continue;
        const QVector3D size = pData->boxMax - pData->boxMin;
        float h = 1;
        int nAxis = -1;
        for (int i = 0; i < 3 && nAxis < 0; ++i)
        {
            if (target[i] > 0)
                nAxis = i;
        }
        if (nAxis >= 0)
        {
            if (!(size[nAxis] >= kMinScaleSize))
                continue;
            h = target[nAxis] / size[nAxis];
        }
        QVector3D s(1, 1, 1);
        for (int i = 0; i < 3; ++i)
        {
            if (target[i] != 0)
                s[i] = h;
        }
        ScaleEntities(s, {nID}, bUpdate);
    }
}

void CDataRender::ScaleAllTo(QVector3D target, std::vector<int> ids, bool bUpdate)
{
    CheckThread();
    for (int i = 0; i < 3; ++i)
    {
        if (target[i] == 0)
            target[i] = -1;
    }
    ScaleEntitiesTo(target, std::move(ids), bUpdate);
}

// --- Undo and reset ------------------------------------------------------------------

void CDataRender::UndoTransform(std::vector<int> ids)
{
    CheckThread();
    const std::vector<int> list = UpdateIDs(ids);
    std::vector<ShaderData*> targets;
    for (int nID : list)
    {
        ShaderData* pData = FindShaderData(nID);
        if (!RENDER_CHECK(pData, "data"))
            continue;
        if (!CarriedByListed(*pData, list) &&
            std::find(targets.begin(), targets.end(), pData) == targets.end())
            targets.push_back(pData);
    }
    for (ShaderData* pData : targets)
    {
        if (pData->undoList.empty())
            continue;
        const UndoEntry step = pData->undoList.back();
        if (pData->transMatrix == step.transAfter)
        {
            pData->undoList.pop_back();
            SetRecordTransform(*pData, step.transMatrix, &step.boxMin, &step.boxMax);
            continue;
        }
        // An ancestor moved the record after the step: that change stays.
        QMatrix4x4 afterInverse;
        if (!Inverse(step.transAfter, afterInverse))
            continue;
        const QMatrix4x4 target = pData->transMatrix * afterInverse * step.transMatrix;
        if (!IsFinite(target))
            continue;
        pData->undoList.pop_back();
        SetRecordTransform(*pData, target, nullptr, nullptr);
    }
    FlushPendingFlips();
    if (!list.empty())
        UpdateEntityBoxByDoc(list, true);
}

void CDataRender::ResetEntities()
{
    CheckThread();
    const std::vector<int> list = GetSelectedIDs();
    for (int nID : list)
    {
        ShaderData* pData = FindShaderData(nID);
        if (!RENDER_CHECK(pData, "sData && \"Can't find the sData to reset entity\""))
            continue;
        if (CarriedByListed(*pData, list))
            continue;
        SetRecordTransform(*pData, QMatrix4x4(), nullptr, nullptr);
        pData->undoList.clear();
    }
    FlushPendingFlips();
    if (!list.empty())
        UpdateEntityBoxByDoc(list, true);
    SetRotCenterToSelection();
}

// --- Orientation ---------------------------------------------------------------------

void CDataRender::ApplyOrient(int nEntityID, _Point3<double> normal)
{
    CheckThread();
    ShaderData* pData = FindShaderData(nEntityID);
    if (!RENDER_CHECK(pData, "sData && \"Can't find render date to apply new Orient\""))
        return;
    // Normals follow the cofactor of the linear part (the determinant times
    // the inverse transpose): right for shears, unequal scales and mirrors.
    const float* d = pData->transMatrix.constData();
    const double a[3] = {d[0], d[1], d[2]};
    const double b[3] = {d[4], d[5], d[6]};
    const double c[3] = {d[8], d[9], d[10]};
    auto cross = [](const double* u, const double* v, int i)
    {
        const int j = (i + 1) % 3;
        const int k = (i + 2) % 3;
        return u[j] * v[k] - u[k] * v[j];
    };
    double n[3];
    for (int i = 0; i < 3; ++i)
        n[i] = normal.x * cross(b, c, i) + normal.y * cross(c, a, i) + normal.z * cross(a, b, i);
    const double dLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!std::isfinite(dLength) || dLength <= 0)
        return;
    for (double& x : n)
        x /= dLength;
    const double beta = std::asin(std::clamp(n[2], -1.0, 1.0));
    const double r = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    const QVector3D axis = r > kVerticalNormal ? QVector3D(float(-n[1] / r), float(n[0] / r), 0.0f)
                                               : QVector3D(1, 0, 0);
    QMatrix4x4 turn;
    turn.rotate(float((beta + M_PI / 2) * 180 / M_PI), axis);
    if (ApplyTransform(*pData, AboutCentre((pData->boxMin + pData->boxMax) * 0.5f, turn)))
        FlushPendingFlips();
    UpdateEntityBoxByDoc({nEntityID}, false);
}

// --- Drag steps ----------------------------------------------------------------------

bool CDataRender::DragRotate(float angle)
{
    if (angle == 0 || !std::isfinite(angle))
        return false;
    QVector3D v;
    switch (m_nCurAxis)
    {
        case 16:
            v = QVector3D(angle, 0, 0);
            break;
        case 17:
            v = QVector3D(0, angle, 0);
            break;
        case 18:
            v = QVector3D(0, 0, angle);
            break;
        default:
            return false;
    }
    RotateEntities(v, {}, false);
    return true;
}

bool CDataRender::DragScale(float f)
{
    if (!std::isfinite(f))
        return false;
    f = std::max(f, kMinDragScale);
    QVector3D v(f, f, f);
    if (m_nCurAxis >= 0 && m_nCurAxis <= 2)
    {
        v = QVector3D(1, 1, 1);
        v[m_nCurAxis] = f;
    }
    ScaleEntities(v, {}, false);
    return true;
}

bool CDataRender::DragMove(float dx, float dy)
{
    if ((dx == 0 && dy == 0) || !std::isfinite(dx) || !std::isfinite(dy))
        return false;
    const QVector3D o = m_RotMatrix.map(QVector3D(0, 0, 0));
    const QVector3D ex = m_RotMatrix.map(QVector3D(1, 0, 0)) - o;
    const QVector3D ey = m_RotMatrix.map(QVector3D(0, 1, 0)) - o;
    const QVector3D ez = m_RotMatrix.map(QVector3D(0, 0, 1)) - o;
    auto factor = [](const QVector3D& e)
    { return 1.0f / std::sqrt(std::max(kMinRadicand, 1.0f - e.z() * e.z())); };
    const QVector3D drag(dx, dy, 0);
    QVector3D move;
    if (m_nCurAxis == 0 || m_nCurAxis == 1)
    {
        move = QVector3D(factor(ex) * QVector3D::dotProduct(ex, drag),
                         factor(ey) * QVector3D::dotProduct(ey, drag), 0);
        const float exx = ex.x(), exy = ex.y(), eyx = ey.x(), eyy = ey.y();
        const float lx = std::sqrt(exx * exx + exy * exy);
        const float ly = std::sqrt(eyx * eyx + eyy * eyy);
        if (lx >= 0.001f && ly >= 0.001f)
        {
            // The drag in the basis of the two images: a ex' + b ey' = d.
            const float cross = exx * eyy - exy * eyx;
            float a = 0;
            float b = 0;
            if (std::fabs(cross) >= 1e-5f)
            {
                a = (dx * eyy - dy * eyx) / cross;
                b = (exx * dy - exy * dx) / cross;
            }
            if (lx < 0.2f)
            {
                a = 0;
            }
            else if (ly < 0.2f)
            {
                b = 0;
            }
            else
            {
                const float q = std::fabs(cross) / (std::max(lx, ly) * std::max(lx, ly));
                if (q < 0.1f)
                {
                    a *= q;
                    b *= q;
                }
            }
            move = QVector3D(a, b, 0);
        }
    }
    else if (m_nCurAxis == 2)
    {
        move = QVector3D(0, 0, factor(ez) * QVector3D::dotProduct(ez, drag));
    }
    else
    {
        return false;
    }
    MoveEntities(move, {}, false);
    return true;
}
