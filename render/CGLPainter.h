#pragma once

// The QML view item of the 3D view ("GLPainter" under GLRenderQML 1.0). It
// draws nothing itself: it hooks its window's scene-graph signals so that
// the hub receives the UI root once and synchronises the renderer before
// every frame; the renderer then draws under the user interface.

#include <QQuickItem>

class IViewHost;
class QQuickWindow;

class CGLPainter : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY tChanged)

public:
    explicit CGLPainter(QQuickItem* parent = nullptr);
    ~CGLPainter() override;

    // A free parameter for QML animations.
    qreal t() const { return m_t; }
    void setT(qreal t);

    // The hub the synchronisation calls; installed before the window shows.
    static void SetViewHost(IViewHost* pHost);
    static IViewHost* ViewHost();

signals:
    void tChanged();

public slots:
    void sync();
    void cleanup();

private slots:
    void handleWindowChanged(QQuickWindow* win);

private:
    qreal m_t = 0;
};

// Registers the view item for QML and the window type its slot takes.
void RegisterGLPainterQmlType();
