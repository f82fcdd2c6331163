// The Qt Quick Tests of the model list, parameter and support editor
// panels. The panels are created from the program's resources against the
// recording fakes beside the tests. Any QML warning fails the run, and web
// links reach a recording URL handler instead of the desktop.

#include <QCoreApplication>
#include <QDesktopServices>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStringList>
#include <QUrl>
#include <QtQuickTest>
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace
{
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void RecordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
    {
        // Only QML's own complaints: the platform may warn about things the
        // panels cannot influence (fonts, the X server).
        if (text.contains(QLatin1String(".qml")) || text.contains(QLatin1String("qrc:")))
            g_warnings << text;
    }
    if (g_previous)
        g_previous(type, context, text);
}
}  // namespace

// The URLs that QDesktopServices was asked to open.
class UrlLog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    int count() const { return m_urls.size(); }
    Q_INVOKABLE QStringList urls() const { return m_urls; }
    Q_INVOKABLE void clear()
    {
        m_urls.clear();
        emit countChanged();
    }

public slots:
    void open(const QUrl& url)
    {
        m_urls << url.toString();
        emit countChanged();
    }

signals:
    void countChanged();

private:
    QStringList m_urls;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        std::setlocale(LC_NUMERIC, "C");
        // The QML file dialog keeps its own settings under these names.
        QCoreApplication::setOrganizationName(QStringLiteral("HVTest"));
        QCoreApplication::setApplicationName(QStringLiteral("panels_model"));
        QQuickStyle::setStyle(QStringLiteral("Material"));
        g_previous = qInstallMessageHandler(RecordWarnings);
        for (const char* scheme : {"http", "https", "file", "javascript", "x-app"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urlLog, "open");
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("urlLog"), &m_urlLog);
        // The decimal point of the locale the run was started under, so the
        // tests can tell that Qt's locale follows LANG.
        const bool bComma = qEnvironmentVariable("LANG").startsWith(QLatin1String("de"));
        engine->rootContext()->setContextProperty(
            QStringLiteral("langDecimalPoint"), bComma ? QStringLiteral(",") : QStringLiteral("."));
    }

    void cleanupTestCase()
    {
        for (const char* scheme : {"http", "https", "file", "javascript", "x-app"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        if (!g_warnings.isEmpty())
        {
            for (const QString& w : g_warnings)
                std::fprintf(stderr, "QML warning: %s\n", qPrintable(w));
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

private:
    UrlLog m_urlLog;
};

QUICK_TEST_MAIN_WITH_SETUP(panels_model, Setup)

#include "panels_quick_main.moc"
