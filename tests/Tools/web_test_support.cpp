/*
 * Sends the whole test process's settings and logs into one temporary folder, and supplies the
 * recorders, waits and expected objects that the web client's tests share. The global environment
 * makes the folder before the first test and deletes it after the last, and the folder functions
 * build their paths from it. Qt's messages go into a file-wide list behind a mutex, because a Qt
 * message handler is a plain function without an object. The callback recorder keeps its own list
 * instead, filled through a signal connection.
 */
#include "tests/Tools/web_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QNetworkProxy>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/dllog.h"
#include "tests/support/test_certificates.h"

namespace
{
// Owned by the environment below. It is null before SetUp and after TearDown, and
// ToolsTestFolder() then returns an empty string.
QTemporaryDir* g_pFolder = nullptr;

// Settings, logs and trust for the whole process: the tests never touch the
// user's settings or leave log files in the build folder, and every request
// goes straight to loopback, never through a proxy.
class ToolsEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        g_pFolder = new QTemporaryDir;
        // A fatal failure returns from SetUp here, before any path is built from an unusable
        // folder.
        ASSERT_TRUE(g_pFolder->isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("HalvardTest"));
        QCoreApplication::setApplicationName(QStringLiteral("test_tools"));
        // A default-constructed QSettings uses the names set above and the native format; INI
        // settings have a path of their own, so both are moved.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, SettingsFolder());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, SettingsFolder());
        QDir().mkpath(LogFolder());
        dl_set_dir(qUtf8Printable(LogFolder() + QLatin1Char('/')));
        dl_set_file_level(1);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // No plugins: the network manager's bearer plugins would ask the
        // system's network daemon over D-Bus, which these loopback tests do
        // not need.
        QCoreApplication::setLibraryPaths(QStringList());
        TestCertificates::Trusted();
    }

    void TearDown() override
    {
        delete g_pFolder;
        g_pFolder = nullptr;
    }
};

// The variable exists so that registration runs during static initialisation, before the tests
// start. GoogleTest owns and deletes the environment.
[[maybe_unused]] testing::Environment* const g_pEnvironment =
    testing::AddGlobalTestEnvironment(new ToolsEnvironment);

// Qt may call the handler from any thread, so the list is touched only under this lock.
QMutex g_messageMutex;
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void RecordMessage(QtMsgType, const QMessageLogContext&, const QString& strMessage)
{
    QMutexLocker lock(&g_messageMutex);
    g_messages.append(strMessage);
}
}  // namespace

QString ToolsTestFolder()
{
    return g_pFolder ? g_pFolder->path() : QString();
}

QString SettingsFolder()
{
    return ToolsTestFolder() + QStringLiteral("/settings");
}

QString LogFolder()
{
    return ToolsTestFolder() + QStringLiteral("/logs");
}

// Hidden files count too. A file that cannot be opened adds nothing, and a missing folder gives an
// empty text.
std::string ReadFolderText(const QString& strFolder)
{
    std::string strText;
    QDirIterator it(strFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            strText += file.readAll().toStdString();
    }
    return strText;
}

bool WaitFor(const std::function<bool()>& condition, int nTimeoutMs)
{
    return QTest::qWaitFor(condition, nTimeoutMs);
}

// Waits in 10 ms slices, so it can overrun nMs slightly; with 0 it returns without running any
// events.
void SpinEventLoop(int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nMs)
        QTest::qWait(10);
}

WebControllerOptions OptionsFor(const QString& strBaseUrl)
{
    WebControllerOptions options;
    WebServiceSettings settings = WebServiceSettings::Defaults();
    settings.strBaseUrl = strBaseUrl;
    options.settings = settings;
    return options;
}

// Text that is not a JSON object gives an empty object, so a test fails on its values instead of
// crashing.
QJsonObject CallbackRecorder::Callback::Object() const
{
    return QJsonDocument::fromJson(strData.toUtf8()).object();
}

CallbackRecorder::CallbackRecorder(WebController& controller)
{
    m_connection =
        QObject::connect(&controller, &WebController::signal_callback_result,
                         [this](WebController::RequestType type, const QString& strData) {
                             m_callbacks.push_back(Callback{type, strData});
                         });
}

// The lambda holds this recorder's address, so the connection must not outlive it.
CallbackRecorder::~CallbackRecorder()
{
    QObject::disconnect(m_connection);
}

// Counts from the recorder's creation, not from this call.
bool CallbackRecorder::WaitForCount(size_t n, int nTimeoutMs) const
{
    return WaitFor([this, n] { return m_callbacks.size() >= n; }, nTimeoutMs);
}

// The list is shared and emptied here, so only one recorder may live at a time.
MessageRecorder::MessageRecorder()
{
    {
        QMutexLocker lock(&g_messageMutex);
        g_messages.clear();
    }
    g_previousHandler = qInstallMessageHandler(RecordMessage);
}

MessageRecorder::~MessageRecorder()
{
    qInstallMessageHandler(g_previousHandler);
}

// Returns a copy, so Contains() searches without holding the lock.
QStringList MessageRecorder::Messages() const
{
    QMutexLocker lock(&g_messageMutex);
    return g_messages;
}

bool MessageRecorder::Contains(const QString& strText) const
{
    for (const QString& strMessage : Messages())
    {
        if (strMessage.contains(strText))
            return true;
    }
    return false;
}

bool FakeCredentialStore::Write(const QString& strKey, const QString& strSecret)
{
    entries[strKey] = strSecret;
    return true;
}

QString FakeCredentialStore::Read(const QString& strKey)
{
    const auto it = entries.find(strKey);
    return it == entries.end() ? QString() : it->second;
}

// Removing an unknown key also succeeds.
bool FakeCredentialStore::Remove(const QString& strKey)
{
    entries.erase(strKey);
    return true;
}

QJsonObject NetworkFailureObject()
{
    return FailureObject(QStringLiteral("Please check the network status"));
}

QJsonObject FailureObject(const QString& strMessage)
{
    QJsonObject failure;
    failure.insert(QStringLiteral("message"), strMessage);
    failure.insert(QStringLiteral("result"), QStringLiteral("-1"));
    return failure;
}

QString ClosedBase()
{
    // A port that was free a moment ago; nothing listens there any more.
    QTcpServer server;
    // The system picks the free port, and the server closes when it leaves scope. Port 1 stands in
    // if listening fails.
    const int nPort = server.listen(QHostAddress::LocalHost) ? server.serverPort() : 1;
    return QStringLiteral("https://127.0.0.1:%1").arg(nPort);
}

QString DefaultBannerText()
{
    QJsonObject entry;
    entry.insert(QStringLiteral("url"), WebServiceSettings::Defaults().strSiteUrl);
    entry.insert(QStringLiteral("path"), QStringLiteral("qrc:///res/image/banner_default.png"));
    return QString::fromUtf8(QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Indented));
}
