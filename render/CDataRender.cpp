// The renderer's life, its frame and the composition of one paint pass.

#include "render/CDataRender.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "foundation/ColorDef.h"
#include "render/RenderCheck.h"

namespace
{
// Repaint when no frame was painted for this long.
constexpr int kKeepAliveMs = 1000;

// Light directions, scaled by the eye distance when they reach the shader.
const QVector3D kLightDir(0, 0.3f, 1);
const QVector3D kLightDirTop(0, 0, 1);

// The points whose screen images tell whether the platform is seen from
// below: the origin and one point along each platform axis.
constexpr float kBelowProbe = 9;

// The renderer's own display switches, used until the hub gives it a host:
// the same rule as the settings facade, so that one display stays on.
class LocalRenderHost : public IRenderHost
{
public:
    void PushPrompt(QString, int) override {}
    void UICmd(QString) override {}
    void Cmd(QString) override {}
    void UpdateEntityBoxByDoc(std::vector<int>, bool) override {}
    int Show3D() override { return m_nShow3D; }
    int Show2D() override { return m_nShow2D; }
    void SetShow3D(int nShow) override { Set(m_nShow3D, m_nShow2D, nShow); }
    void SetShow2D(int nShow) override { Set(m_nShow2D, m_nShow3D, nShow); }

private:
    static void Set(int& nThis, int& nOther, int nShow)
    {
        if (nThis == nShow)
            return;
        nThis = nShow;
        if (nThis == 0 && nOther == 0)
            nOther = 1;
    }
    int m_nShow3D = 1;
    int m_nShow2D = 0;
};
}  // namespace

CDataRender::CDataRender(QObject* parent)
    : QObject(parent), m_pLocalHost(std::make_unique<LocalRenderHost>())
{
    std::fill(std::begin(m_MeshLocs), std::end(m_MeshLocs), -1);
    std::fill(std::begin(m_PathLocs), std::end(m_PathLocs), -1);
    m_RotMatrix.setToIdentity();
    ColorDef::GetInstance();
    m_ClipPlanes.resize(MAX_CLIPS);
    Clip_Init();
    LoadPathColorScheme(QString());
}

CDataRender::~CDataRender()
{
    cleanup();
    const bool bCurrent = MakeContextCurrent();
    (void)bCurrent;  // the frame buffers release through Qt's guards either way
    delete m_pPickFbo;
    m_pPickFbo = nullptr;
    delete m_pShotFbo;
    m_pShotFbo = nullptr;
}

void CDataRender::SetHost(IRenderHost* pHost)
{
    m_pHost = pHost;
}

IRenderHost& CDataRender::Host() const
{
    return m_pHost ? *m_pHost : *m_pLocalHost;
}

void CDataRender::CheckThread()
{
    RENDER_CHECK_ONCE(m_Reports.thread, QThread::currentThread() == thread(),
                      "QThread::currentThread() == thread()");
}

qreal CDataRender::DevicePixelRatio() const
{
    return m_pWindow ? m_pWindow->effectiveDevicePixelRatio() : 1.0;
}

bool CDataRender::MakeContextCurrent()
{
    QOpenGLContext* pContext = m_pWindow ? m_pWindow->openglContext() : nullptr;
    if (!pContext)
        return QOpenGLContext::currentContext() != nullptr;
    if (QOpenGLContext::currentContext() == pContext)
        return true;
    return pContext->makeCurrent(m_pWindow);
}

bool CDataRender::BeginOffscreenPass(PaintMode nMode)
{
    if (!MakeContextCurrent())
        return false;
    if (!m_bInited)
        InitGL();
    FlushGpuWork();
    m_nPaintMode = nMode;
    return true;
}

void CDataRender::EndOffscreenPass()
{
    // The next frame paints the window in its own viewport, not one more
    // pick at the cursor or a shot in the shot's viewport.
    m_nPaintMode = Paint_Normal;
    if (m_ViewportSize.width() > 0 && m_ViewportSize.height() > 0)
        glViewport(0, 0, m_ViewportSize.width(), m_ViewportSize.height());
    if (m_pWindow)
        m_pWindow->resetOpenGLState();
}

void CDataRender::SetViewport(QSize size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return;
    if (size == m_ViewportSize)
        return;
    m_ViewportSize = size;
    UpdateProjection();
}

void CDataRender::UpdateRender()
{
    if (m_pWindow)
        m_pWindow->update();
}

void CDataRender::TransmitCmd(QString cmd)
{
    emit signal_TransmitCmd(cmd);
}

void CDataRender::onForceUpdate()
{
    if (!m_bPainted)
        UpdateRender();
    m_bPainted = 0;
    QTimer::singleShot(kKeepAliveMs, this, &CDataRender::onForceUpdate);
}

void CDataRender::paint()
{
    CheckThread();
    if (!m_bInited)
        InitGL();
    FlushGpuWork();
    if (m_ViewportSize.width() > 0 && m_ViewportSize.height() > 0)
    {
        if (m_nPaintMode != Paint_Normal)
        {
            std::vector<uint32_t> pixels;
            PaintAndReadPickBuffer(pixels);
            if (m_nPaintMode == Pick_OppositeSurf)
            {
                std::vector<int> negative;
                std::vector<int> positive;
                StatisticNegativeSurf(pixels, negative, positive);
            }
            else if (!pixels.empty())
            {
                HandlePickPixel(pixels[0]);
            }
            m_nPaintMode = Paint_Normal;
        }
        glViewport(0, 0, m_ViewportSize.width(), m_ViewportSize.height());
        PaintScene();
    }
    // What Qt Quick does not reset itself.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1.0f);
    glPointSize(1.0f);
    if (m_pWindow)
        m_pWindow->resetOpenGLState();
}

void CDataRender::PaintScene()
{
    m_bPainted = 1;
    ColorDef& colors = *ColorDef::GetInstance();
    colors.Update();
    const bool bPickFrame = m_nPaintMode != Paint_Normal;
    if (bPickFrame)
    {
        glClearColor(1, 1, 1, 1);
    }
    else
    {
        const ColorRGBA& c = colors.SingleColors[ColorDef::kBackground];
        glClearColor(c.r, c.g, c.b, c.a);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glLineWidth(3.0f);
    glPointSize(6.0f);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    m_WorldMatrix.setToIdentity();
    m_WorldMatrix.translate(m_vPan);
    m_WorldMatrix = m_WorldMatrix * m_RotMatrix;

    const QMatrix4x4 screen = m_ProjMatrix * m_ViewMatrix * m_WorldMatrix;
    const QVector3D p0 = screen.map(QVector3D(0, 0, 0));
    const QVector3D p1 = screen.map(QVector3D(kBelowProbe, 0, 0));
    const QVector3D p2 = screen.map(QVector3D(0, kBelowProbe, 0));
    m_bViewFromBelow =
        (p1.x() - p0.x()) * (p2.y() - p0.y()) - (p1.y() - p0.y()) * (p2.x() - p0.x()) < 0;

    m_vLightDir = kLightDir;
    m_vLightDirTop = kLightDirTop;
    UpdateClipUniforms();

    std::vector<ShaderData*> opaque = GetOpaqueMeshes();
    std::vector<ShaderData*> transparent = GetTransparentMeshes();
    std::vector<ShaderData*> layers;
    for (auto& [nID, data] : m_SDataMap)
    {
        if (data.typeFlag[T_Layers])
            layers.push_back(&data);
    }
    if (!IsShow3D())
    {
        opaque.clear();
        transparent.clear();
    }
    if (!IsShow2D())
        layers.clear();

    if (m_nPaintMode == Pick_Axis)
    {
        // Only the gizmo answers an axis pick: a model's surface numbered
        // like an axis entity must not start a drag.
        ClearClipEnable();
        DrawAxisHandles();
    }
    else if (bPickFrame)
    {
        // Transparent meshes first and the depth cleared after them, so
        // that an opaque mesh behind a transparent one wins the pick.
        DrawMeshList(transparent);
        glClear(GL_DEPTH_BUFFER_BIT);
        DrawMeshList(opaque);
        if (m_nSupMode != 1)
            DrawLayers(layers);
        ClearClipEnable();
        DrawPlanes();
        DrawAxisHandles();
    }
    else
    {
        DrawMeshList(opaque);
        if (m_nSupMode != 1)
            DrawLayers(layers);
        DrawPauseLayers();
        DrawMeshList(transparent);
        ClearClipEnable();
        DrawPlatform();
        DrawPlanes();
        DrawAxisHandles();
        DrawAxisGizmo();
    }
}

// --- GPU objects ----------------------------------------------------------------

void CDataRender::RetireGpuObjects(ShaderData& data, bool bNested)
{
    if (data.vao)
    {
        m_RetiredVaos.push_back(data.vao);
        data.vao = nullptr;
    }
    if (data.vbo.isCreated())
        m_RetiredBuffers.push_back(data.vbo);
    data.vbo = QOpenGLBuffer();
    if (bNested)
    {
        for (ShaderData& sub : data.subDatas)
            RetireGpuObjects(sub, true);
    }
}

void CDataRender::ReleaseRetiredGpuObjects(bool bContextCurrent)
{
    // Without the context current, Qt's guards release the objects when the
    // context is next current, or with it.
    for (QOpenGLVertexArrayObject* pVao : m_RetiredVaos)
    {
        if (bContextCurrent)
            pVao->destroy();
        delete pVao;
    }
    m_RetiredVaos.clear();
    for (QOpenGLBuffer& buffer : m_RetiredBuffers)
        buffer.destroy();
    m_RetiredBuffers.clear();
}

void CDataRender::UploadPending(ShaderData& data)
{
    if (data.pendingMesh)
    {
        CreateMeshVAO(data, *data.pendingMesh);
        data.pendingMesh.reset();
    }
    if (data.pendingPath)
    {
        CreateLineVAO(data, *data.pendingPath);
        data.pendingPath.reset();
    }
    for (ShaderData& sub : data.subDatas)
        UploadPending(sub);
}

void CDataRender::FlushGpuWork()
{
    ReleaseRetiredGpuObjects(true);
    for (auto& [nID, data] : m_SDataMap)
        UploadPending(data);
}

size_t CDataRender::PendingVertexBytes() const
{
    size_t nBytes = 0;
    for (const auto& [nID, data] : m_SDataMap)
    {
        nBytes += data.PendingBytes();
        for (const ShaderData& sub : data.subDatas)
            nBytes += sub.PendingBytes();
    }
    return nBytes;
}
