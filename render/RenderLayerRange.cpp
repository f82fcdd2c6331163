// Plane entities, the shown layer range and the off-screen images of the
// view.

#include <QOpenGLFramebufferObject>
#include <QQuickWindow>
#include <iostream>

#include "render/CDataRender.h"
#include "render/RenderCheck.h"

namespace
{
// Every layer whose number is a multiple of this is saved by a screenshot.
constexpr int kSavedLayerStep = 100;
// The developer capture draws this many layers.
constexpr int kCapturedLayers = 100;
// A plane shown across an entity reaches this far beyond its footprint on
// each side (of the footprint's size).
constexpr float kPlaneMargin = 0.1f;

// The frame buffer's colours as they are: the scene is drawn opaque, the
// alpha it leaves is that of the colours and means nothing in an image.
QImage OpaqueImage(QImage image)
{
    switch (image.format())
    {
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            image.reinterpretAsFormat(QImage::Format_RGB32);
            break;
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA8888_Premultiplied:
            image.reinterpretAsFormat(QImage::Format_RGBX8888);
            break;
        default:
            break;
    }
    return image;
}
}  // namespace

void CDataRender::ShowPlane(bool bShow, int nID, QVector3D origin, QVector3D size)
{
    CheckThread();
    ShaderData* pData = FindShaderData(nID + kFirstPlaneID);
    if (!RENDER_CHECK(pData, "sData && \"Can't get the render of plane\""))
        return;
    pData->stateFlag.set(S_Hidden, !bShow);
    pData->transMatrix.setToIdentity();
    pData->transMatrix.translate(origin);
    pData->transMatrix.scale(size.x(), size.y(), 1);
    pData->undoList.clear();
}

void CDataRender::ShowEntityPlane(bool bShow, int nEntityID, int nPlaneID, double height)
{
    CheckThread();
    const ShaderData* pData = FindShaderData(nEntityID);
    if (!pData)
        return;
    const QVector3D extent = pData->boxMax - pData->boxMin;
    const QVector3D origin(pData->boxMin.x() - kPlaneMargin * extent.x(),
                           pData->boxMin.y() - kPlaneMargin * extent.y(), float(height));
    ShowPlane(bShow, nPlaneID, origin, (1 + 2 * kPlaneMargin) * extent);
}

void CDataRender::SetTotalLayers(int nLayers, bool bShowAll)
{
    CheckThread();
    m_nTotalLayers = nLayers;
    const int nTop = nLayers - 1;
    if (bShowAll)
    {
        m_nLayer1 = 0;
        m_nLayer2 = nTop;
        emit signal_SetLayerPos(0, nTop, 0, nTop);
    }
    else
    {
        emit signal_SetLayerPos(m_nLayer1, m_nLayer2, 0, nTop);
    }
}

void CDataRender::ShowSingleLayer(int nLayer)
{
    CheckThread();
    m_nLayer1 = nLayer;
    m_nLayer2 = nLayer;
    UpdateRender();
}

void CDataRender::layerPos(int nStart, int nEnd, int nSpace)
{
    CheckThread();
    m_nLayer1 = nStart;
    m_nLayer2 = nEnd - nSpace;
    UpdateRender();
}

void CDataRender::EnsureShotFbo(int nWidth, int nHeight)
{
    const QSize size = nWidth > 0 && nHeight > 0 ? QSize(nWidth, nHeight) : m_ViewportSize;
    if (m_pShotFbo && m_pShotFbo->size() == size)
        return;
    delete m_pShotFbo;
    m_pShotFbo = nullptr;
    if (size.width() <= 0 || size.height() <= 0)
        return;
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::Depth);
    format.setTextureTarget(GL_TEXTURE_2D);
    m_pShotFbo = new QOpenGLFramebufferObject(size, format);
    glViewport(0, 0, size.width(), size.height());
}

void CDataRender::ScreenShot(int nWidth, int nHeight)
{
    CheckThread();
    if (!BeginOffscreenPass(Paint_Shaded))
        return;
    EnsureShotFbo(nWidth, nHeight);
    if (m_pShotFbo && m_pShotFbo->isValid() && m_pShotFbo->bind())
    {
        glViewport(0, 0, m_pShotFbo->width(), m_pShotFbo->height());
        PaintScene();
        const QImage image = OpaqueImage(m_pShotFbo->toImage());
        std::cout << "Pick image at Layer" << m_nLayer1 << " size:" << image.width() << ", "
                  << image.height() << std::endl;
        if (m_nLayer1 % kSavedLayerStep == 0 && !m_strShotFolder.isEmpty())
            image.save(m_strShotFolder + QString("/image_%1.BMP").arg(m_nLayer1), "BMP");
        m_pShotFbo->release();
    }
    EndOffscreenPass();
}

void CDataRender::GetLayerImages()
{
    CheckThread();
    for (int i = 0; i < kCapturedLayers; ++i)
    {
        m_nLayer1 = i;
        m_nLayer2 = i;
        UpdateRender();
        ScreenShot(m_ViewportSize.width(), m_ViewportSize.height());
    }
}
