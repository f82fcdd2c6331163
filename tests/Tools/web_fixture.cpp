/*
 * Runs each web test against a local scripted service and afterwards searches everything the test
 * left behind for secrets. SetUp starts the recording and the service; a test then makes a
 * controller, may sign in, and takes callbacks one by one, with m_nSeen counting those already
 * consumed. TearDown shuts all of this down and looks for each kept secret in the console output,
 * messages, logs and settings. A controller must be made before SignIn or NextCallback is used.
 */
#include "tests/Tools/web_fixture.h"

#include <cstdio>

namespace
{
// The forms in which a secret could show up: as it is and as it goes into
// a form body.
std::vector<std::string> SecretForms(const QString& strSecret)
{
    // The encoded form matters when a secret holds special characters: "sign-in secret" becomes
    // "sign-in%20secret", which a search for the plain text would miss.
    return {strSecret.toStdString(), strSecret.toUtf8().toPercentEncoding().toStdString()};
}
}  // namespace

void WebFixture::SetUp()
{
    // Googletest allows one capture of standard output at a time, so a test on this fixture cannot
    // start its own.
    testing::internal::CaptureStdout();
    m_pMessages = std::make_unique<MessageRecorder>();
    // The message recorder exists before this assertion because TearDown reads it even when the
    // start fails.
    ASSERT_TRUE(m_service.Start());
}

void WebFixture::TearDown()
{
    // The recorder was built on a reference to the controller, so it goes first. Messages and
    // console text are collected only after the shutdown, so that its output is searched too.
    m_pRecorder.reset();
    m_pController.reset();
    m_service.Stop();
    const QStringList messages = m_pMessages->Messages();
    m_pMessages.reset();
    const std::string strConsole = testing::internal::GetCapturedStdout();
    // What the test printed stays visible in its output.
    std::fputs(strConsole.c_str(), stdout);

    const std::string strMessages = messages.join(QLatin1Char('\n')).toStdString();
    const std::string strLogs = ReadFolderText(LogFolder());
    const std::string strSettings = ReadFolderText(SettingsFolder());
    for (const QString& strSecret : m_secrets)
    {
        for (const std::string& strForm : SecretForms(strSecret))
        {
            EXPECT_EQ(strConsole.find(strForm), std::string::npos) << "console holds " << strForm;
            EXPECT_EQ(strMessages.find(strForm), std::string::npos) << "messages hold " << strForm;
            EXPECT_EQ(strLogs.find(strForm), std::string::npos) << "log holds " << strForm;
            EXPECT_EQ(strSettings.find(strForm), std::string::npos) << "settings hold " << strForm;
        }
    }
}

WebController& WebFixture::MakeController()
{
    return MakeController(OptionsFor(m_service.BaseUrl()));
}

WebController& WebFixture::MakeController(WebControllerOptions options)
{
    // The old recorder must go before the controller it refers to is replaced. The new one starts
    // with no callbacks, hence the count returns to 0.
    m_pRecorder.reset();
    m_pController = std::make_unique<WebController>(std::move(options));
    m_pRecorder = std::make_unique<CallbackRecorder>(*m_pController);
    m_nSeen = 0;
    return *m_pController;
}

void WebFixture::SignIn(const std::string& strSessionId)
{
    // Secrets are registered before their first use, so TearDown searches for them even if the
    // sign-in fails halfway.
    KeepSecret(QString::fromStdString(strSessionId));
    KeepSecret(QStringLiteral("sign-in secret"));
    // The ID is placed in the JSON as it is, so it must not contain quotes or backslashes.
    m_service.ScriptApi("login", "{\"tranId\":\"" + strSessionId + "\"}");
    m_pController->userLogin(QStringLiteral("alice"), QStringLiteral("sign-in secret"));
    // A sign-in yields two callbacks, the login and then the file list; both are consumed here, so
    // NextCallback starts with the test's own.
    ASSERT_TRUE(m_pRecorder->WaitForCount(m_nSeen + 2));
    ASSERT_EQ(m_pRecorder->Callbacks()[m_nSeen].type, WebController::User_Login);
    ASSERT_EQ(m_pRecorder->Callbacks()[m_nSeen + 1].type, WebController::Profile_GetFilesList);
    ASSERT_EQ(m_pController->GetSessionId(), QString::fromStdString(strSessionId));
    m_nSeen += 2;
    m_service.ClearRequests();
}

void WebFixture::KeepSecret(const QString& strSecret)
{
    m_secrets.push_back(strSecret);
}

CallbackRecorder::Callback WebFixture::NextCallback()
{
    if (!m_pRecorder->WaitForCount(m_nSeen + 1))
    {
        ADD_FAILURE() << "no callback came";
        return CallbackRecorder::Callback{WebController::Undef, QStringLiteral("none")};
    }
    // The count moves on only when a callback came; after a timeout the next call waits for the
    // same one again.
    return m_pRecorder->Callbacks()[m_nSeen++];
}
