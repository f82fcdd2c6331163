/*
 * Gives the window tests their means to wait, find, click and measure, and the start and end of a
 * shown window. The waits poll a condition while the event loop runs, so the window goes on
 * working meanwhile. Clicks and scene points are turned into window coordinates, and grabs are
 * reduced to counts or shares of pixels within a rectangle. A test calls PrepareStart() first,
 * since it resets the settings the window reads, and then StartWindow(); TearDown() copes with a
 * test that stopped in between.
 */
#include "tests/app/window_probe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMatrix4x4>
#include <QSettings>
#include <QTest>
#include <QVector3D>
#include <cstdlib>

#include "app/CUIBinder.h"
#include "render/CDataRender.h"
#include "tests/support/gl_driver.h"

bool WaitUntil(const std::function<bool()>& condition, int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < nMs)
        QTest::qWait(20);
    // Asked once more after the time is up, so a condition that came true during the last wait
    // still counts. It may therefore run again after it has held, and must bear that.
    return condition();
}

QObject* FindObject(QQuickWindow& window, const QString& strName)
{
    if (QObject* pObject = window.findChild<QObject*>(strName))
        return pObject;
    // findChild follows object parents, and the content item's descendants need not be reached
    // from the window, hence the second search.
    return window.contentItem() ? window.contentItem()->findChild<QObject*>(strName) : nullptr;
}

QQuickItem* FindItem(QQuickWindow& window, const QString& strName)
{
    if (QQuickItem* pItem = FindItem(window.contentItem(), strName))
        return pItem;
    return window.findChild<QQuickItem*>(strName);
}

QPoint Centre(const QQuickItem& item)
{
    return item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint();
}

bool ClickItem(QQuickWindow& window, QQuickItem* pItem)
{
    if (!pItem)
    {
        ADD_FAILURE() << "no item to click";
        return false;
    }
    if (!pItem->isVisible())
    {
        ADD_FAILURE() << pItem->objectName().toStdString() << " is not visible";
        return false;
    }
    // A pause before the press, so that two clicks on one place never make
    // a double click.
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, Centre(*pItem), 300);
    QTest::qWait(50);
    return true;
}

bool WaitOpened(QObject* pPopup, int nMs)
{
    // A null popup gives false at once, without waiting.
    return pPopup && WaitUntil([pPopup] { return pPopup->property("opened").toBool(); }, nMs);
}

bool WaitClosed(QObject* pPopup, int nMs)
{
    // Waits on visible, not opened: a popup stays visible until its exit transition has ended.
    return pPopup && WaitUntil([pPopup] { return !pPopup->property("visible").toBool(); }, nMs);
}

QImage GrabOpaque(QQuickWindow& window)
{
    return window.grabWindow().convertToFormat(QImage::Format_RGB32);
}

int ColourDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

int ChangedPixels(const QImage& before, const QImage& after, const QRect& rect)
{
    // Clipped to both images, so pixel() stays in range; without an overlap the loops don't run
    // and the result is 0.
    const QRect inside = rect.intersected(before.rect()).intersected(after.rect());
    int nChanged = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            nChanged += ColourDistance(before.pixel(x, y), after.pixel(x, y)) > 60;
    return nChanged;
}

double ShareOf(const QImage& image, const QRect& rect, const std::function<bool(QRgb)>& pred)
{
    const QRect inside = rect.intersected(image.rect());
    // Avoids a division by zero when the rectangle lies outside the image.
    if (inside.isEmpty())
        return 0.0;
    int nHits = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            nHits += pred(image.pixel(x, y));
    return double(nHits) / double(inside.width() * inside.height());
}

QPoint ScenePixel(const QQuickWindow& window, const QVector3D& point)
{
    const CDataRender* pRender = CUIBinder::CurRender();
    QMatrix4x4 world;
    world.translate(pRender->m_vPan);
    world = world * pRender->m_RotMatrix;
    const QVector3D ndc = (pRender->m_ProjMatrix * pRender->m_ViewMatrix * world).map(point);
    // Maps -1..1 to the window's size and turns y over: in a 1024 by 720 window, (0, 0) becomes
    // (512, 360).
    return QPoint(int((ndc.x() + 1) / 2 * window.width()),
                  int((1 - ndc.y()) / 2 * window.height()));
}

void ShownWindowTest::PrepareStart()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    KeepGLDriverLoaded();
    QCoreApplication::setOrganizationName("Halvard");
    QCoreApplication::setApplicationName("Zeno Studio");
    QCoreApplication::setApplicationVersion("3.1.2");
    QSettings settings;
    // The size an earlier test gave the window is no start of ours.
    settings.remove(QStringLiteral("ZMF.config"));
    settings.remove(QStringLiteral("width"));
    settings.remove(QStringLiteral("height"));
    settings.setValue(QStringLiteral("ZMF.config/bAuotLoad"), 0);
    settings.sync();
}

void ShownWindowTest::StartWindow()
{
    SetUpApp(true);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    ASSERT_TRUE(WaitUntil([this] { return !m_docStarts.empty(); }, 10000));
}

void ShownWindowTest::TearDown()
{
    // Without a facade SetUpApp() has built nothing that would need taking down.
    if (m_pFacade)
        AppTest::TearDown();
}
