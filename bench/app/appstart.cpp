/*
 * Times one start of the studio up to the document's start, and takes it down again. StartOnce
 * leaves the running engine with the caller, who ends it with TearDownStart before the next start.
 * Both run the event loop themselves, so they belong on the GUI thread.
 */
#include "bench/app/appstart.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include "app/CUIBinder.h"
#include "app/OrvelStart.h"
#include "render/CGLPainter.h"

namespace
{
constexpr int kStartTimeoutMs = 60000;
}  // namespace

bool HasDisplay()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

double StartOnce(std::unique_ptr<QQmlApplicationEngine>& engine)
{
    QElapsedTimer timer;
    timer.start();
    bool bStarted = false;
    CGLPainter::SetViewHost(CUIBinder::LazyViewHost());
    engine = std::make_unique<QQmlApplicationEngine>();
    PublishContextProperties(*engine);
    QMetaObject::Connection connection;
    if (!LoadMainWindow(*engine, QStringLiteral("qrc:///src/main.qml")))
        return -1;
    connection = QObject::connect(CUIBinder::Instance(), &CUIBinder::signal_docStarted,
                                  [&bStarted](QString) { bStarted = true; });
    // The document may have started while the window loaded, before the signal was connected, so
    // its state is asked too.
    if (!Spin([&] { return bStarted || CUIBinder::Instance()->IsDocStarted(); }, kStartTimeoutMs))
        return -1;
    const double dSeconds = timer.nsecsElapsed() * 1e-9;
    QObject::disconnect(connection);
    return dSeconds;
}

void TearDownStart(std::unique_ptr<QQmlApplicationEngine>& engine)
{
    // The window's refreshes that the start queued ("modeltree update" and
    // the like) run while the document they read still exists.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    CUIBinder::Destroy();
    engine.reset();
    // Events posted by the teardown run here, not inside the next timed start.
    QCoreApplication::processEvents();
}
