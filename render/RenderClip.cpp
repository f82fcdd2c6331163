// The six axis-aligned clip planes and the limits they give the mesh
// program once per paint pass.

#include <QOpenGLShaderProgram>

#include "render/CDataRender.h"
#include "render/RenderCheck.h"

namespace
{
// Limits of an axis without an enabled plane: nothing is that far out.
constexpr float kNoClip = 1e10f;

bool IsEnabled(int nFlags)
{
    // The whole mask has to be set; a part of its bits does not count as enabled.
    return (nFlags & kClipEnableBits) == kClipEnableBits;
}

bool IsInverted(int nFlags)
{
    return (nFlags & kClipInvertBits) == kClipInvertBits;
}
}  // namespace

bool CDataRender::ValidClipIndex(uint nClipIdx)
{
    // Before Clip_Init the vector is empty, so every index is reported and refused. A negative
    // index arrives as a huge unsigned number and fails as well.
    return RENDER_CHECK(nClipIdx < m_ClipPlanes.size(), "nClipIdx < m_ClipPlanes.size()");
}

void CDataRender::Clip_Init()
{
    CheckThread();
    m_ClipPlanes.resize(MAX_CLIPS);
    // Gives the axes 0, 1, 2, 0, 1, 2, so each axis has two planes. The assignment also drops any
    // enable or invert flag, while resize keeps the positions of planes that already exist.
    for (size_t i = 0; i < m_ClipPlanes.size(); ++i)
        m_ClipPlanes[i].nFlags = int(i % 3);
}

void CDataRender::Clip_SetPos(uint nClipIdx, double dPos)
{
    CheckThread();
    if (!RENDER_CHECK(nClipIdx < MAX_CLIPS, "nClipIdx < MAX_CLIPS") || !ValidClipIndex(nClipIdx))
        return;
    m_ClipPlanes[nClipIdx].dPos = dPos;
    UpdateRender();
}

void CDataRender::Clip_Enable(uint nClipIdx, int bEnable)
{
    CheckThread();
    if (!ValidClipIndex(nClipIdx))
        return;
    int& nFlags = m_ClipPlanes[nClipIdx].nFlags;
    // Switching off keeps only the low byte, which holds the axis number, so an invert flag above
    // it does not survive.
    nFlags = bEnable ? (nFlags | kClipEnableBits) : (nFlags & 0xFF);
    UpdateRender();
}

void CDataRender::Clip_Toggle(uint nClipIdx)
{
    CheckThread();
    if (!ValidClipIndex(nClipIdx))
        return;
    int& nFlags = m_ClipPlanes[nClipIdx].nFlags;
    nFlags = IsEnabled(nFlags) ? (nFlags & 0xFF) : (nFlags | kClipEnableBits);
    UpdateRender();
}

void CDataRender::Clip_Invert(uint nClipIdx)
{
    CheckThread();
    if (!ValidClipIndex(nClipIdx))
        return;
    int& nFlags = m_ClipPlanes[nClipIdx].nFlags;
    nFlags = IsInverted(nFlags) ? (nFlags & ~kClipInvertBits) : (nFlags | kClipInvertBits);
    UpdateRender();
}

void CDataRender::Clip_Turn(uint nClipIdx)
{
    CheckThread();
    if (!ValidClipIndex(nClipIdx))
        return;
    // Off, on, on and inverted, off again.
    int& nFlags = m_ClipPlanes[nClipIdx].nFlags;
    const int nAxis = nFlags & kClipAxisMask;
    // An off plane starts from its axis alone, so an inversion set while it was off is dropped.
    if (!IsEnabled(nFlags))
        nFlags = nAxis | kClipEnableBits;
    else if (!IsInverted(nFlags))
        nFlags |= kClipEnableBits | kClipInvertBits;
    else
        nFlags = nAxis;
}

void CDataRender::Clip_VerifyPos(uint nClipIdx)
{
    CheckThread();
    if (!ValidClipIndex(nClipIdx))
        return;
    const int nAxis = m_ClipPlanes[nClipIdx].nFlags & kClipAxisMask;
    if (!RENDER_CHECK(nAxis < 3, "nAxis < 3"))
        return;
    QVector3D min;
    QVector3D max;
    if (!SelectionOrVisibleBox(min, max))
        return;
    // A plane outside the box would cut everything or nothing: with a box from 0 to 50, a position
    // of 80 becomes 25. A position within the box is left alone.
    const double dPos = m_ClipPlanes[nClipIdx].dPos;
    if (dPos < min[nAxis] || dPos > max[nAxis])
        Clip_SetPos(nClipIdx, (min[nAxis] + max[nAxis]) * 0.5);
}

void CDataRender::UpdateClipUniforms()
{
    // Starts from limits that cut nothing, then lets each enabled plane replace one component. Two
    // planes of an axis bound a slab when one is inverted: plane 0 at 50 and inverted plane 3 at
    // 10 give x the limits 50 and 10. If both point the same way, the later one wins.
    m_vPosClip = QVector3D(kNoClip, kNoClip, kNoClip);
    m_vNegClip = QVector3D(-kNoClip, -kNoClip, -kNoClip);
    bool bAny = false;
    for (const ClipPlane& plane : m_ClipPlanes)
    {
        const int nAxis = plane.nFlags & kClipAxisMask;
        // An axis of 3 would index past the vector, so the plane is skipped.
        if (!RENDER_CHECK_ONCE(m_Reports.clipAxis, nAxis < 3, "nAxis<3"))
            continue;
        if (!IsEnabled(plane.nFlags))
            continue;
        bAny = true;
        if (IsInverted(plane.nFlags))
            m_vNegClip[nAxis] = float(plane.dPos);
        else
            m_vPosClip[nAxis] = float(plane.dPos);
    }
    m_nClipEnable = bAny ? 1 : 0;
}

void CDataRender::SetClipUniforms()
{
    // setUniformValue writes to the program currently bound, so the mesh program must be bound
    // before this call.
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_ClipEnable], m_nClipEnable);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_PosClip], m_vPosClip);
    m_pMeshProgram->setUniformValue(m_MeshLocs[U_NegClip], m_vNegClip);
}

void CDataRender::ClearClipEnable()
{
    // Changes the member only; the program sees it at the next SetClipUniforms, and the limits
    // stay as they were.
    m_nClipEnable = 0;
}
