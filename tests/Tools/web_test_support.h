#pragma once

// Helpers of the web client's tests: the process-wide test settings, a
// recorder of the controller's answers, of Qt's messages and of the console,
// and an in-memory credential store.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Tools/credentialstore.h"
#include "Tools/webcontroller.h"

class FakeWebService;

// The folder that holds the settings store and the log files of this test
// process (made by the test environment).
QString ToolsTestFolder();
// The settings store's folder inside it.
QString SettingsFolder();
// The log library's folder inside it.
QString LogFolder();

// Every text of the files under a folder, concatenated.
std::string ReadFolderText(const QString& strFolder);

// Runs the event loop until the condition holds or nTimeoutMs pass; returns
// the condition.
bool WaitFor(const std::function<bool()>& condition, int nTimeoutMs = 10000);
// Runs the event loop for a while, for checks that nothing happens.
void SpinEventLoop(int nMs);

// Options for a controller that talks to the given base address.
WebControllerOptions OptionsFor(const QString& strBaseUrl);

// Records every signal_callback_result of a controller.
class CallbackRecorder
{
public:
    struct Callback
    {
        WebController::RequestType type;
        QString strData;
        QJsonObject Object() const;
    };

    explicit CallbackRecorder(WebController& controller);
    ~CallbackRecorder();

    const std::vector<Callback>& Callbacks() const { return m_callbacks; }
    size_t Count() const { return m_callbacks.size(); }
    // Waits until at least n callbacks came.
    bool WaitForCount(size_t n, int nTimeoutMs = 10000) const;
    const Callback& Last() const { return m_callbacks.back(); }

private:
    std::vector<Callback> m_callbacks;
    QMetaObject::Connection m_connection;
};

// Records Qt's messages while it lives (and passes nothing on).
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    QStringList Messages() const;
    bool Contains(const QString& strText) const;
};

// A credential store in memory that can also stand for a broken one.
class FakeCredentialStore : public ICredentialStore
{
public:
    bool Write(const QString& strKey, const QString& strSecret) override;
    QString Read(const QString& strKey) override;
    bool Remove(const QString& strKey) override;

    std::map<QString, QString> entries;
};

// The failure object of a request that did not get an answer.
QJsonObject NetworkFailureObject();
// The failure object of something that did not happen, with its message.
QJsonObject FailureObject(const QString& strMessage);

// An https address on loopback where nothing listens.
QString ClosedBase();

// The banner list shown when the service gave none, as it is emitted.
QString DefaultBannerText();
