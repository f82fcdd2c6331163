/*
 * Brings the program up in a fixed order, then stays in the event loop. Arguments are offered to a
 * running copy first, so a second start ends before it makes an agent or engine. The agent reaches
 * QML before the window loads.
 */
#include "companion/teskmain.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QUrl>
#include <clocale>
#include <cstdio>

#include "companion/TeskAgent.h"
#include "companion/localchannel.h"
#include "foundation/TLanguage.h"

namespace
{
void Step(int n)
{
    std::printf("App start Step: %d\n", n);
    // Flushed at once, so the last step reached still shows after a crash.
    std::fflush(stdout);
}
}  // namespace

int RunTesk(int& argc, char** argv, const QUrl& mainQml)
{
    // The window's scene graph runs on the GUI thread, as the agent's
    // queued signals expect.
    qputenv("QSG_RENDER_LOOP", "basic");
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    // Must follow QApplication, which on Unix adopts the user's locale; a decimal comma there
    // would make C code read "1.5" as 1.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setOrganizationName(QStringLiteral("Halvard"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("halvard.invalid"));
    QCoreApplication::setApplicationName(QStringLiteral("Tesk"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.2"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    TLanguage language;

    if (SendArgsToRunningInstance(QCoreApplication::arguments()))
        return 0;
    Step(1);
    TeskAgent::RegisterQmlType();
    QQmlApplicationEngine engine;
    Step(2);
    TeskAgent* pAgent = TeskAgent::Instance();
    Step(3);
    // Set before the load, since bindings look the name up while the window is created.
    engine.rootContext()->setContextProperty(QStringLiteral("teskAgent"), pAgent);
    Step(4);
    Step(5);
    engine.load(mainQml);
    if (engine.rootObjects().isEmpty())
        return -1;
    Step(6);
    TeskAgent::ConnectQml(pAgent, engine.rootObjects().first());
    return app.exec();
}
