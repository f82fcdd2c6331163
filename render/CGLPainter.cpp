#include "render/CGLPainter.h"

#include <QQuickWindow>
#include <QtQml>

#include "render/BuildReports.h"
#include "render/RenderCheck.h"
#include "render/RenderHost.h"

namespace
{
IViewHost* s_pViewHost = nullptr;
}

CGLPainter::CGLPainter(QQuickItem* parent) : QQuickItem(parent)
{
    connect(this, &QQuickItem::windowChanged, this, &CGLPainter::handleWindowChanged);
}

CGLPainter::~CGLPainter() = default;

void CGLPainter::setT(qreal t)
{
    if (t == m_t)
        return;
    m_t = t;
    emit tChanged();
    if (window())
        window()->update();
}

void CGLPainter::SetViewHost(IViewHost* pHost)
{
    s_pViewHost = pHost;
}

IViewHost* CGLPainter::ViewHost()
{
    return s_pViewHost;
}

void CGLPainter::handleWindowChanged(QQuickWindow* win)
{
    if (!win)
        return;
    connect(win, &QQuickWindow::beforeSynchronizing, this, &CGLPainter::sync, Qt::DirectConnection);
    connect(win, &QQuickWindow::sceneGraphInvalidated, this, &CGLPainter::cleanup,
            Qt::DirectConnection);
    // The renderer clears the window itself and the interface is drawn
    // over the scene.
    win->setClearBeforeRendering(false);
}

void CGLPainter::sync()
{
    static OnceReport s_noHost;
    IViewHost* pHost = s_pViewHost;
    if (!RENDER_CHECK_ONCE(s_noHost, pHost, "view host"))
        return;
    if (!pHost->HasUIRoot())
    {
        RENDER_CHECK(objectName() == "GL Painter", "objectName() == \"GL Painter\"");
        // The QObject parent, not the visual parent: for the item declared
        // in the main window it is the window, which declares the root
        // signals; the visual parent is its content item.
        QObject* pRoot = parent();
        if (RENDER_CHECK(pRoot, "parentItem"))
            pHost->SetUIRoot(pRoot);
    }
    pHost->Sync(window());
}

void CGLPainter::cleanup() {}

void RegisterGLPainterQmlType()
{
    qRegisterMetaType<QQuickWindow*>("QQuickWindow *");
    qmlRegisterType<CGLPainter>("GLRenderQML", 1, 0, "GLPainter");
}
