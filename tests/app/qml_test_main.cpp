// The window's QML files under Qt Quick Test, with recording fakes of the
// core's objects: the settings facade, the support editor, the model tree
// and the web client, and a stand-in root whose objects the files reach by
// id. Any warning that QML prints fails the run.
//
// Run under a display (CTest does: xvfb-run).

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>
#include <QtQml>
#include <QtQuickTest>
#include <cstdio>
#include <cstdlib>

namespace
{
QMutex s_mutex;
QStringList s_warnings;
QtMessageHandler s_previous = nullptr;

void RecordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
    {
        QMutexLocker lock(&s_mutex);
        s_warnings.push_back(message);
    }
    if (s_previous)
        s_previous(type, context, message);
}

QObject* Create(QQmlEngine* engine, const char* szUrl)
{
    QQmlComponent component(engine, QUrl(QString::fromLatin1(szUrl)));
    QObject* pObject = component.create();
    if (!pObject)
    {
        std::fprintf(stderr, "%s: %s\n", szUrl, qPrintable(component.errorString()));
        std::exit(EXIT_FAILURE);
    }
    pObject->setParent(engine);
    return pObject;
}
}  // namespace

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName("Halvard");
        QCoreApplication::setApplicationName("Zeno Studio");
        QCoreApplication::setApplicationVersion("3.1.2");
        s_previous = qInstallMessageHandler(&RecordWarnings);
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // The program's modules, with stand-ins where the real types would
        // start the core or reach the network.
        qmlRegisterType(QUrl("qrc:///fakes/FakeGLPainter.qml"), "GLRenderQML", 1, 0, "GLPainter");
        qmlRegisterType(QUrl("qrc:///fakes/FakeWebController.qml"), "WebController", 1, 0,
                        "WebController");
        qmlRegisterModule("ParamControl", 1, 0);
        qmlRegisterModule("TreeModel", 1, 0);
        QQmlContext* context = engine->rootContext();
        context->setContextProperty("paramControl", Create(engine, "qrc:///fakes/FakeParamControl.qml"));
        context->setContextProperty("supModifier", Create(engine, "qrc:///fakes/FakeSupModifier.qml"));
        context->setContextProperty("modelTree", Create(engine, "qrc:///fakes/FakeModelTree.qml"));
        QObject* pHarness = Create(engine, "qrc:///fakes/Harness.qml");
        const QVariantMap exports = pHarness->property("exports").toMap();
        for (auto it = exports.begin(); it != exports.end(); ++it)
            context->setContextProperty(it.key(), it.value());
        context->setContextProperty("harness", pHarness);
    }

    void cleanupTestCase()
    {
        QMutexLocker lock(&s_mutex);
        if (s_warnings.isEmpty())
            return;
        std::fprintf(stderr, "FAIL: %d warning(s) from QML:\n", int(s_warnings.size()));
        for (const QString& warning : s_warnings)
            std::fprintf(stderr, "  %s\n", qPrintable(warning));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(app_qml, Setup)

#include "qml_test_main.moc"
