// Picking: the scene is drawn once more into an off-screen buffer in which
// every fragment's colour encodes an id, and the pixel under the cursor is
// read back. A mouse handler only asks for it; the next frame picks before
// it paints.

#include <QCoreApplication>
#include <QOpenGLFramebufferObject>
#include <QQuickWindow>

#include "render/CDataRender.h"
#include "render/RenderCheck.h"

namespace
{
// What a pick frame reads where nothing was drawn: it is cleared to white.
constexpr uint32_t kBackgroundPixel = 0xFFFFFFFFu;
// Above this a pixel of the opposite-surface count is the background.
constexpr uint32_t kBackgroundLimit = 0xF0000000u;
// The surface id of an opposite-surface pixel, and the alpha that marks a
// front face (0.1 of 255 reads back as a non-zero top byte).
constexpr uint32_t kSurfaceMask = 0xFFFFFFu;
constexpr uint32_t kFrontFaceLimit = 0x1000000u;

// The axis value of each gizmo entity 200 to 205: move handles of x, y, z,
// then the rotation rings about x, y, z.
constexpr int kAxisValues[] = {0, 1, 2, 16, 17, 18};

void CountSurfaces(const std::vector<uint32_t>& pixels, std::vector<int>& surfNegative,
                   std::vector<int>& surfPositive)
{
    for (uint32_t v : pixels)
    {
        if (v > kBackgroundLimit)
            continue;
        const size_t i = v & kSurfaceMask;
        if (surfNegative.size() < i + 1)
            surfNegative.resize(i + 1, 0);
        if (surfPositive.size() < i + 1)
            surfPositive.resize(i + 1, 0);
        if (v > kFrontFaceLimit)
            ++surfPositive[i];
        else
            ++surfNegative[i];
    }
}
}  // namespace

void CDataRender::SetPickMode(PaintMode nMode)
{
    CheckThread();
    m_nPickMode = nMode;
}

bool CDataRender::IsPickingOrient()
{
    CheckThread();
    return m_bPickOrient;
}

void CDataRender::EnterPickOrientMode(bool bEnter)
{
    CheckThread();
    m_bPickOrient = bEnter;
    m_bRTPick = bEnter;
    m_nPickMode = bEnter ? Pick_Facet : Pick_Entity;
}

void CDataRender::SetRTPick(bool bRTPick)
{
    CheckThread();
    m_bRTPick = bRTPick;
}

void CDataRender::ElementInfo(int nEntityID, int nElementID)
{
    CheckThread();
    emit signal_ElementInfo(nEntityID, nElementID);
}

void CDataRender::EnsurePickFbo()
{
    if (m_pPickFbo && m_pPickFbo->size() == m_ViewportSize)
        return;
    delete m_pPickFbo;
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::Depth);
    format.setTextureTarget(GL_TEXTURE_2D);
    m_pPickFbo = new QOpenGLFramebufferObject(m_ViewportSize, format);
}

uint32_t CDataRender::ReadPixelAt(int x, int y)
{
    // Frame buffer rows count from the bottom: the top row of the view is
    // row height - 1.
    const int nRow = m_ViewportSize.height() - 1 - y;
    if (x < 0 || x >= m_ViewportSize.width() || nRow < 0 || nRow >= m_ViewportSize.height())
        return kBackgroundPixel;
    uint32_t value = kBackgroundPixel;
    glReadPixels(x, nRow, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &value);
    return value;
}

void CDataRender::PaintAndReadPickBuffer(std::vector<uint32_t>& resultBuf)
{
    CheckThread();
    resultBuf.assign(1, kBackgroundPixel);
    if (m_ViewportSize.width() <= 0 || m_ViewportSize.height() <= 0 || !MakeContextCurrent())
        return;
    if (!m_bInited)
        InitGL();
    EnsurePickFbo();
    if (!m_pPickFbo->isValid() || !m_pPickFbo->bind())
        return;
    glViewport(0, 0, m_ViewportSize.width(), m_ViewportSize.height());
    PaintScene();
    if (m_nPaintMode == Pick_OppositeSurf)
    {
        resultBuf.resize(size_t(m_ViewportSize.width()) * size_t(m_ViewportSize.height()));
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, m_ViewportSize.width(), m_ViewportSize.height(), GL_RGBA,
                     GL_UNSIGNED_BYTE, resultBuf.data());
    }
    else
    {
        const qreal dRatio = DevicePixelRatio();
        resultBuf[0] = ReadPixelAt(int(m_ptMouse.x() * dRatio), int(m_ptMouse.y() * dRatio));
    }
    m_pPickFbo->release();
}

void CDataRender::HandlePickPixel(uint32_t value)
{
    if (m_nPaintMode == Pick_Axis)
    {
        PickAxisByID(int(value));
        return;
    }
    const PaintMode nMode = m_nPickMode;
    int nEntityID = int(value);
    if (nMode == Pick_Entity)
    {
        // The background, the platform, the gizmo and the planes.
        if (nEntityID < kFirstUserID)
            return;
    }
    else if (nMode == Pick_Surface || nMode == Pick_Facet)
    {
        const std::vector<int> ids = GetSelectedIDs();
        if (ids.empty())
            return;
        nEntityID = ids.front();
    }
    PickThingByID(nMode, nEntityID, int(value));
}

void CDataRender::PickThingByID(PaintMode nMode, int nEntityID, int nIndex)
{
    CheckThread();
    ShaderData* pData = FindShaderData(nEntityID);
    if (!pData)
        return;
    switch (nMode)
    {
        case Pick_Surface:
            pData->nCurFacet = -1;
            pData->nCurSurf = nIndex;
            break;
        case Pick_Facet:
            if (nIndex >= 0 && !pData->drawStarts.empty() &&
                unsigned(nIndex) < pData->drawStarts.back())
            {
                pData->nCurFacet = nIndex;
                emit signal_ElementInfo(pData->nEntityID, nIndex);
                if (m_bPickOrient && m_bOrientClick)
                {
                    m_bOrientClick = false;
                    m_nPickMode = Pick_Entity;
                    m_bPickOrient = false;
                    m_bRTPick = false;
                    emit signal_SetOrient(nEntityID, nIndex);
                }
            }
            break;
        case Pick_Entity:
        {
            pData->nCurSurf = -1;
            pData->nCurFacet = -1;
            const bool bWasSelected = pData->stateFlag[S_Selected];
            if (m_bSelectOnly)
            {
                SelectOnly(kMaskEntity, nEntityID);
            }
            else
            {
                pData->stateFlag.flip(S_Selected);
                Host().UICmd("modeltree update");
            }
            if (!bWasSelected)
            {
                emit signal_SelectEntity(nEntityID);
                UpdateTotalLayer();
            }
            if (m_nSupMode == 1 && pData->typeFlag[T_Sub])
                emit signal_SetCurSupIdx(nEntityID);
            break;
        }
        default:
            break;
    }
}

void CDataRender::PickAxisByID(int nEntityID)
{
    CheckThread();
    const int nIndex = nEntityID - kFirstAxisID;
    if (nIndex < 0 || nIndex >= int(std::size(kAxisValues)))
        return;
    m_bAxisPicked = true;
    m_nCurAxis = kAxisValues[nIndex];
}

void CDataRender::StatisticNegativeSurf(std::vector<uint32_t>& pixelBuf,
                                        std::vector<int>& surf_Negative,
                                        std::vector<int>& surf_Positive)
{
    CheckThread();
    RENDER_CHECK(m_nPaintMode == Pick_OppositeSurf, "m_nPaintMode == Pick_OppositeSurf");
    CountSurfaces(pixelBuf, surf_Negative, surf_Positive);
}

void CDataRender::PickNegativeSurf(std::vector<int>& surf_Negative, std::vector<int>& surf_Positive)
{
    CheckThread();
    // The document's last mesh edits (a fixing step's flips) still wait in
    // the queue: the count must see them, or the next step undoes a flip.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (!BeginOffscreenPass(Pick_OppositeSurf))
        return;
    std::vector<uint32_t> pixels;
    PaintAndReadPickBuffer(pixels);
    CountSurfaces(pixels, surf_Negative, surf_Positive);
    EndOffscreenPass();
}
