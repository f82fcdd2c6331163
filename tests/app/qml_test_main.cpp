// The window's QML files under Qt Quick Test, with recording fakes of the
// core's objects: the settings facade, the support editor, the model tree
// and the web client, and a stand-in root whose objects the files reach by
// id. Any warning that QML prints fails the run (run_qml_tests.sh reads the
// test library's warning lines).
//
// Run under a display (CTest does: xvfb-run).

#include <QCoreApplication>
#include <QDesktopServices>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml>
#include <QtQuickTest>
#include <cstdio>
#include <cstdlib>

namespace
{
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

// Receives what the desktop would open, for every scheme a link may carry,
// so the tests see which links got through.
class UrlSink : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList urls READ urls NOTIFY urlsChanged)
public:
    explicit UrlSink(QObject* parent) : QObject(parent)
    {
        for (const char* szScheme : {"http", "https", "file", "javascript", "x-app", ""})
            QDesktopServices::setUrlHandler(QString::fromLatin1(szScheme), this, "open");
    }
    QStringList urls() const { return m_urls; }
    Q_INVOKABLE void clear()
    {
        m_urls.clear();
        emit urlsChanged();
    }
public slots:
    void open(const QUrl& url)
    {
        m_urls.push_back(url.toString());
        emit urlsChanged();
    }
signals:
    void urlsChanged();

private:
    QStringList m_urls;
};

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName("Halvard");
        QCoreApplication::setApplicationName("Zeno Studio");
        QCoreApplication::setApplicationVersion("3.1.2");
        // The program's style, also for the file dialogs' fallback windows.
        QQuickStyle::setStyle(QStringLiteral("Material"));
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
        context->setContextProperty("urlSink", new UrlSink(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(app_qml, Setup)

#include "qml_test_main.moc"
