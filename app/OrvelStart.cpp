/*
 * Brings the program up and runs it. RunOrvel fixes the order: process settings that Qt reads
 * while the application object is built, then the application, then locale, log and identity, then
 * the QML types and context properties, and last the main window, whose QML needs both. File
 * arguments are queued as events and handled once the event loop runs. From ConfigureProcess until
 * the loop ends, failed assertions come to ShowAssertBox, which prints each report and may ask the
 * user whether to go on.
 */
#include "app/OrvelStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <QSettings>
#include <QStandardPaths>
#include <QTextCodec>
#include <QThread>
#include <QtQml>
#include <atomic>
#include <clocale>
#include <cstdlib>

#include "Tools/paramcontrol.h"
#include "Tools/webcontroller.h"
#include "app/CModelTree.h"
#include "app/CUIBinder.h"
#include "app/CmdProcessor.h"
#include "app/TGuiApplication.h"
#include "app/TreeModel.h"
#include "document/CSupModifier.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "foundation/dllog.h"
#include "render/CGLPainter.h"

namespace
{
// The end-or-go-on box, QML in a local event loop (there are no widgets).
const char* const kAssertBoxQml = R"(
import QtQuick 2.6
import QtQuick.Window 2.2
import QtQuick.Controls 2.5
Window {
    id: box
    objectName: "assertBox"
    property string text: ""
    property int choice: 0
    signal done()
    title: "Assertion failed"
    width: 460
    height: 170
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        Text { width: parent.width; wrapMode: Text.Wrap; text: box.text }
        Row {
            spacing: 12
            Button {
                objectName: "assertEnd"
                text: "End"
                onClicked: { box.choice = 1; box.done() }
            }
            Button {
                objectName: "assertGoOn"
                text: "Go on"
                onClicked: { box.choice = 2; box.done() }
            }
        }
    }
    onClosing: box.done()
}
)";

// Needs an existing application object, which the caller checks first.
bool AssertBoxAllowed()
{
    // Windows may be used on the GUI thread only, so a report from another thread is just printed.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    // These platforms show nothing on a screen: nobody could press a button, and the local loop
    // would wait forever.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") ||
        QGuiApplication::platformName() == QLatin1String("minimal"))
        return false;
    QSettings settings;
    // Read anew for each report, so a changed setting counts from the next one. Text that is no
    // number converts to 0 and turns the box off.
    return settings.value(QString::fromLatin1(kAssertBoxKey), 1).toInt() != 0;
}

}  // namespace

void ShowAssertBox(const AssertReport& report)
{
    HvPrintAssertReport(report);
    // A report raised while the box is open (by what the local loop runs)
    // is printed only.
    static std::atomic<bool> s_bOpen{false};
    // The exchange stands last on purpose: a report refused by the earlier tests must not set the
    // flag, because nothing would clear it again.
    if (!QCoreApplication::instance() || !AssertBoxAllowed() || s_bOpen.exchange(true))
        return;
    // The box has its own engine, so it doesn't depend on the state of the main one. Declared
    // before the box, the engine is also destroyed after it.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kAssertBoxQml, QUrl());
    std::unique_ptr<QObject> box(component.create());
    if (box)
    {
        box->setProperty("text", QStringLiteral("%1\nfile %2, line %3")
                                     .arg(QString::fromStdString(report.strExpr),
                                          QString::fromStdString(report.strFile))
                                     .arg(report.nLine));
        QEventLoop loop;
        // done() is declared in QML and has no C++ member to point to, so the connection is made
        // by name.
        QObject::connect(box.get(), SIGNAL(done()), &loop, SLOT(quit()));
        box->setProperty("visible", true);
        loop.exec();
        // Closing the window leaves choice at 0 and "Go on" sets 2; both continue. _Exit runs no
        // destructors or exit handlers, which might touch the state that just failed.
        if (box->property("choice").toInt() == 1)
            std::_Exit(EXIT_FAILURE);
    }
    s_bOpen.store(false);
}

void PrepareProcess()
{
    // One thread: the core's objects and Qt Quick's rendering share the GUI
    // thread.
    qputenv("QSG_RENDER_LOOP", "basic");
    // Qt looks at this attribute while the application object is built; set later, it has no
    // effect.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

void ConfigureProcess()
{
    // On Unix, building the application object adopts the user's locale, so this must come after
    // it. Otherwise a German locale would make printf write 1.5 as "1,5".
    std::setlocale(LC_NUMERIC, "C");
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    dl_set_console_enable(1);
    dl_set_file_enable(1);
    dl_set_file_level(5);
    dl_set_abort_enable(1);
    dl_set_abort_level(6);
    // The identity comes before the log folder and the assertion handler: Qt derives the data
    // location and the default QSettings store from these names.
    QCoreApplication::setOrganizationName(QStringLiteral("Halvard"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("halvard.invalid"));
    QCoreApplication::setApplicationName(QStringLiteral("Zeno Studio"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.2"));
    // The daily log lives with the program's data, not in the start folder.
    const QString strLogDir =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
        QStringLiteral("/dllog/");
    QDir().mkpath(strLogDir);
    dl_set_dir(QFile::encodeName(strLogDir).constData());
    HvSetAssertHandler(&ShowAssertBox);
}

void RegisterOrvelQmlTypes()
{
    RegisterGLPainterQmlType();
    qmlRegisterType<TreeModel>("TreeModel", 1, 0, "TreeModel");
    RegisterParamControlQmlType();
    WebController::RegisterQmlType();
    RegisterSupModifierQmlType();
    RegisterModelTreeQmlType();
}

void PublishContextProperties(QQmlApplicationEngine& engine)
{
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("paramControl"), ParamControl::GetInstance());
    context->setContextProperty(QStringLiteral("supModifier"), CSupModifier::Instance());
    context->setContextProperty(QStringLiteral("modelTree"), CModelTree::Instance());
}

bool LoadMainWindow(QQmlApplicationEngine& engine, const QString& strUrl)
{
    // Local and qrc addresses load synchronously, so the list of root objects is settled when this
    // returns.
    engine.load(QUrl(strUrl));
    return !engine.rootObjects().isEmpty();
}

void PostFileArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const QString strPath = QString::fromLocal8Bit(argv[i]);
        // Arguments with a leading dash count as options. A file named "-part.stl" has to be given
        // as "./-part.stl".
        if (strPath.startsWith('-'))
            continue;
        // The event queue takes ownership of the event and deletes it after delivery.
        QCoreApplication::postEvent(QCoreApplication::instance(), new QFileOpenEvent(strPath));
    }
}

int RunOrvel(int argc, char** argv, const QString& strMainUrl)
{
    PrepareProcess();
    TGuiApplication app(argc, argv);
    ConfigureProcess();
    TLanguage language;
    RegisterOrvelQmlTypes();
    QQmlApplicationEngine engine;
    PublishContextProperties(engine);
    // The view item's first synchronisation creates the core.
    CGLPainter::SetViewHost(CUIBinder::LazyViewHost());
    if (!LoadMainWindow(engine, strMainUrl))
        return -1;
    // A closed window ends a running build before the program ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [] { CUIBinder::Instance()->GetCmdProcessor()->CancelAndJoinBuild(); });
    PostFileArguments(argc, argv);
    const int nCode = app.exec();
    // The box needs the application object, so the handler is removed before the engine and the
    // application are destroyed on return.
    HvSetAssertHandler(nullptr);
    return nCode;
}
