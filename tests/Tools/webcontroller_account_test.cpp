// Sign-in, sign-out, registration, password reset and the stored sign-in of
// the web client against the fake service.

#include <QDir>
#include <QElapsedTimer>
#include <QSettings>

#include "Tools/credentialstore.h"
#include "tests/Tools/web_fixture.h"

using WebAccount = WebFixture;

// Checks the order inside the controller: the request for the profile list must be sent before the
// sign-in's answer is emitted, and it must already carry the new session id.
TEST_F(WebAccount, SuccessfulSignInAsksForTheProfilesFirst)
{
    KeepSecret(QStringLiteral("abcDEF1234"));
    KeepSecret(QStringLiteral("open sesame"));
    m_service.ScriptApi("login", "{\"tranId\":\"abcDEF1234\",\"user\":\"alice\"}");
    WebController& controller = MakeController();
    // While the interface hears of the sign-in, the profile list has already
    // been asked for: the fake gets it without any further call.
    bool bListSeenInSlot = false;
    // The slot runs an event loop of its own while the controller is still inside its emit. The
    // controller cannot get past that emit meanwhile, so a list request that reaches the fake now
    // must have been started earlier.
    QObject::connect(&controller, &WebController::signal_callback_result,
                     [&](WebController::RequestType type, const QString&)
                     {
                         if (type != WebController::User_Login)
                             return;
                         bListSeenInSlot = WaitFor(
                             [&]
                             {
                                 const std::vector<std::string> names = m_service.ApiNames();
                                 // The first name is the login itself; the second has to be the
                                 // list.
                                 return names.size() == 2 && names[1] == "listPrintProfiles";
                             });
                     });
    controller.userLogin(QStringLiteral("alice"), QStringLiteral("open sesame"));
    const CallbackRecorder::Callback login = NextCallback();
    EXPECT_EQ(login.type, WebController::User_Login);
    const QJsonObject reply = login.Object();
    EXPECT_EQ(reply.value(QStringLiteral("result")), QJsonValue(QStringLiteral("0")));
    EXPECT_EQ(reply.value(QStringLiteral("message")).toString(), QStringLiteral("Login Success"));
    // The user field is the service's own and comes through next to the message, which the
    // scripted text does not hold.
    EXPECT_EQ(reply.value(QStringLiteral("user")).toString(), QStringLiteral("alice"));
    EXPECT_TRUE(bListSeenInSlot);
    EXPECT_EQ(controller.GetSessionId(), QStringLiteral("abcDEF1234"));

    const CallbackRecorder::Callback list = NextCallback();
    EXPECT_EQ(list.type, WebController::Profile_GetFilesList);
    const std::vector<FakeRequest> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The second request is the list, and it sends the id that the login reply gave.
    EXPECT_EQ(requests[1].Field("tranId"), "abcDEF1234");
}

// Each refused reply must give its own message, the same result code, and the end of the session
// that was open before.
TEST_F(WebAccount, FailedSignIns)
{
    struct Case
    {
        const char* szReply;
        const char* szMessage;
    };
    // A good session id is a text of ten characters, such as abcDEF1234. The first two rows have
    // nine and eleven. Single characters are codes with their own messages, and they are
    // case-sensitive: "d" is known while "D" falls back to the general text. The number 1234567890
    // has ten digits but is not a text, so it fails like a missing field.
    const std::vector<Case> cases = {
        {"{\"tranId\":\"012345678\"}", "Login failure checks username and password"},
        {"{\"tranId\":\"01234567890\"}", "Login failure checks username and password"},
        {"{\"tranId\":\"0\"}", "The user name does not exist"},
        {"{\"tranId\":\"1\"}", "Password wrong"},
        {"{\"tranId\":\"2\"}", "User unactivate"},
        {"{\"tranId\":\"3\"}", "Please register your account first"},
        {"{\"tranId\":\"d\"}", "The account is abnormal, please contact customer service"},
        {"{\"tranId\":\"D\"}", "Login failure checks username and password"},
        {"{\"tranId\":1234567890}", "Login failure checks username and password"},
        {"{}", "Login failure checks username and password"},
    };
    KeepSecret(QStringLiteral("wrong secret"));
    MakeController();
    for (const Case& c : cases)
    {
        // Opens a session for this round to lose. It also clears the fake's records, so the login
        // below is the only request that the later check may find.
        SignIn();
        m_service.ScriptApi("login", c.szReply);
        m_pController->userLogin(QStringLiteral("alice"), QStringLiteral("wrong secret"));
        const CallbackRecorder::Callback login = NextCallback();
        EXPECT_EQ(login.type, WebController::User_Login) << c.szReply;
        const QJsonObject reply = login.Object();
        EXPECT_EQ(reply.value(QStringLiteral("message")).toString().toStdString(), c.szMessage)
            << c.szReply;
        // The code is a text and the same for every kind of failure; only the message tells them
        // apart.
        EXPECT_EQ(reply.value(QStringLiteral("result")), QJsonValue(QStringLiteral("-4501")))
            << c.szReply;
        // The earlier session ended: nothing that needs one is sent.
        EXPECT_TRUE(m_pController->GetSessionId().isEmpty());
        m_pController->getPrintProfileList();
        // That nothing happens cannot be awaited as a condition, so the loop runs for a fixed time
        // in which a wrong request or callback could show up.
        SpinEventLoop(100);
        EXPECT_EQ(m_service.ApiNames(), std::vector<std::string>{"login"}) << c.szReply;
        // The call without a session is silent as well: it brings no failure callback beyond those
        // already counted.
        EXPECT_EQ(m_pRecorder->Count(), m_nSeen) << c.szReply;
    }
}

// Only a successful sign-out ends the session; a refused one leaves the user signed in with the
// same controller.
TEST_F(WebAccount, SignOut)
{
    struct Case
    {
        const char* szReply;
        const char* szMessage;
        bool bSignedOut;
    };
    // "result" is read as a number: a text reads as 0.
    const std::vector<Case> cases = {
        {"{\"result\":0}", "Logout Success", true},
        {"{\"result\":1}", "Logout Failed", false},
        {"{\"result\":\"1\"}", "Logout Success", true},
    };
    MakeController();
    for (const Case& c : cases)
    {
        if (m_pController->GetSessionId().isEmpty())
            SignIn();
        m_service.ScriptApi("logout", c.szReply);
        m_pController->userLogout();
        const CallbackRecorder::Callback logout = NextCallback();
        EXPECT_EQ(logout.type, WebController::User_Logout);
        EXPECT_EQ(logout.Object().value(QStringLiteral("message")).toString().toStdString(),
                  c.szMessage);
        EXPECT_EQ(m_pController->GetSessionId().isEmpty(), c.bSignedOut) << c.szReply;
        const std::vector<FakeRequest> requests = m_service.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // The complete list of names is compared, so an additional field would fail the test too.
        EXPECT_EQ(requests[0].FieldNames(), (std::vector<std::string>{"apiName", "tranId"}));
        // A round that skips SignIn() has nothing else to clear the records. Without this the
        // third round would find two requests where it expects one.
        m_service.ClearRequests();
    }
}

// Here the result must be the text "0". The number 0 counts as a failure, the opposite of
// sign-out, where the value is read as a number. No session is needed for the request.
TEST_F(WebAccount, PasswordReset)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"{\"result\":\"0\"}", "Please login the registered email to complete the password reset"},
        {"{\"result\":\"4\"}", "Failed to reset password, the account is not existed"},
        {"{\"result\":0}", "Failed to reset password, the account is not existed"},
    };
    MakeController();
    for (const auto& c : cases)
    {
        m_service.ScriptApi("resetPassword", c.first);
        m_pController->userResetPwd(QStringLiteral("carol@example.com"));
        const CallbackRecorder::Callback reset = NextCallback();
        EXPECT_EQ(reset.type, WebController::User_ResetPassword);
        EXPECT_EQ(reset.Object().value(QStringLiteral("message")).toString().toStdString(),
                  c.second);
    }
    // Nothing clears the records between the rounds, so all three requests are still there.
    const std::vector<FakeRequest> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The raw body is compared to pin the form encoding: the @ of the address becomes %40, and no
    // session id is sent along.
    EXPECT_EQ(requests[0].strBody, "apiName=resetPassword&username=carol%40example.com");
}

// The result is matched as a text: "3" means occupied, while the number 3 ends in the general
// parameter message, just as the unknown code "9" does.
TEST_F(WebAccount, RegistrationReplies)
{
    const std::vector<std::pair<const char*, QString>> cases = {
        {"{\"result\":\"0\"}",
         QStringLiteral("Register Success,Please login the registration email to activate")},
        {"{\"result\":\"3\"}",
         QStringLiteral("Register Failed,The user name or email is already occupied")},
        {"{\"result\":\"9\"}", QStringLiteral("Register Failed\uFF0CParameter check error")},
        {"{\"result\":3}", QStringLiteral("Register Failed\uFF0CParameter check error")},
    };
    KeepSecret(QStringLiteral("Secret99"));
    MakeController();
    for (const auto& c : cases)
    {
        m_service.ScriptApi("register", c.first);
        m_pController->userRegister(QStringLiteral("dave"), QStringLiteral("dave@example.com"),
                                    QStringLiteral("Secret99"), QStringLiteral("Secret99"));
        const CallbackRecorder::Callback reply = NextCallback();
        EXPECT_EQ(reply.type, WebController::User_Register);
        EXPECT_EQ(reply.Object().value(QStringLiteral("message")).toString(), c.second) << c.first;
    }
}

// Pins the time stamp and the salt of a registration, which depend on the clock and could not be
// compared with fixed texts otherwise.
TEST_F(WebAccount, RegistrationAtAFixedClock)
{
    struct Case
    {
        int nMsec;
        const char* szTs;
        const char* szSalt;
    };
    // The stamp is year, month, day, hour, minute, second and milliseconds, the last padded to two
    // digits: 7 gives 07, while 123 stays as it is. The salt orders the same parts as hour, year,
    // minute, month, second, day and milliseconds, followed by the sign constant: 09 2024 08 03 07
    // 05 07 ZenoSign.
    const std::vector<Case> cases = {
        {7, "2024030509080707", "0920240803070507ZenoSign"},
        {123, "20240305090807123", "09202408030705123ZenoSign"},
    };
    KeepSecret(QStringLiteral("Pa55word"));
    KeepSecret(QStringLiteral("Pa55wordX"));
    for (const Case& c : cases)
    {
        WebControllerOptions options = OptionsFor(m_service.BaseUrl());
        // The clock refers to the row inside cases, so it may be called only while that list
        // exists.
        options.clock = [&c] { return QDateTime(QDate(2024, 3, 5), QTime(9, 8, 7, c.nMsec)); };
        MakeController(std::move(options));
        // The previous round's registration is still in the fake's records and would make the
        // count below two.
        m_service.ClearRequests();
        // The two passwords differ on purpose: this shows which one lands in which field, and that
        // the client sends them without comparing them.
        m_pController->userRegister(QStringLiteral("erin"), QStringLiteral("erin@example.com"),
                                    QStringLiteral("Pa55word"), QStringLiteral("Pa55wordX"));
        NextCallback();
        const std::vector<FakeRequest> requests = m_service.Requests();
        ASSERT_EQ(requests.size(), 1u);
        const FakeRequest& request = requests[0];
        EXPECT_EQ(request.FieldNames(),
                  (std::vector<std::string>{"apiName", "cfmPassword", "email", "md5", "password",
                                            "salt", "ts", "username", "ws"}));
        EXPECT_EQ(request.Field("ts"), c.szTs);
        EXPECT_EQ(request.Field("salt"), c.szSalt);
        // The value contains an ampersand, which would split the form if it were sent unescaped.
        EXPECT_EQ(request.Field("ws"), "u&");
        EXPECT_EQ(request.Field("cfmPassword"), "Pa55wordX");
        EXPECT_TRUE(request.bMd5Present);
        EXPECT_TRUE(request.bMd5Ok) << request.Field("md5");
    }
    // The registration line names the user and the address, nothing else.
    EXPECT_NE(ReadFolderText(LogFolder()).find("erin erin@example.com"), std::string::npos);
}

// Follows a stored sign-in through its whole life: saved, read back, used to sign in, and cleared,
// after which an automatic sign-in must send nothing.
TEST_F(WebAccount, StoredSignInWithAStore)
{
    KeepSecret(QStringLiteral("kept secret"));
    // Shared with the controller, so the test can look into the entries directly.
    auto pStore = std::make_shared<FakeCredentialStore>();
    WebControllerOptions options = OptionsFor(m_service.BaseUrl());
    options.pCredentialStore = pStore;
    m_service.ScriptApi("login", "{\"tranId\":\"KeptSess10\"}");
    KeepSecret(QStringLiteral("KeptSess10"));
    WebController& controller = MakeController(std::move(options));

    controller.saveSignIn(QStringLiteral("frank"), QStringLiteral("kept secret"));
    EXPECT_EQ(pStore->entries.at(QStringLiteral("frank")), QStringLiteral("kept secret"));
    EXPECT_EQ(controller.storedPassword(QStringLiteral("frank")), QStringLiteral("kept secret"));
    EXPECT_EQ(controller.storedPassword(QStringLiteral("grace")), QString());

    controller.autoSignIn(QStringLiteral("frank"));
    EXPECT_EQ(NextCallback().type, WebController::User_Login);
    EXPECT_EQ(controller.GetSessionId(), QStringLiteral("KeptSess10"));
    std::vector<FakeRequest> requests = m_service.Requests();
    // The request for the profile list may already have arrived behind the login, so the count is
    // at least one rather than exactly one.
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].Field("username"), "frank");
    EXPECT_EQ(requests[0].Field("password"), "kept secret");

    controller.clearSignIn(QStringLiteral("frank"));
    EXPECT_TRUE(pStore->entries.empty());
    EXPECT_EQ(controller.storedPassword(QStringLiteral("frank")), QString());
    NextCallback();  // the profile list after the sign-in
    // Cleared only once the list has come back; a list request still under way could otherwise be
    // counted against the automatic sign-in below.
    m_service.ClearRequests();
    controller.autoSignIn(QStringLiteral("frank"));
    SpinEventLoop(200);
    EXPECT_EQ(m_service.RequestCount(), 0u);
}

// Without a store, saving keeps nothing, and the automatic sign-in ends silently: no request goes
// out and no failure is reported.
TEST_F(WebAccount, StoredSignInWithoutAStore)
{
    KeepSecret(QStringLiteral("unkept secret"));
    WebController& controller = MakeController();
    controller.saveSignIn(QStringLiteral("heidi"), QStringLiteral("unkept secret"));
    EXPECT_EQ(controller.storedPassword(QStringLiteral("heidi")), QString());
    controller.autoSignIn(QStringLiteral("heidi"));
    SpinEventLoop(200);
    EXPECT_EQ(m_service.RequestCount(), 0u);
    EXPECT_EQ(m_pRecorder->Count(), 0u);
}

TEST_F(WebAccount, SettingsFromTheStoreHoldNoPassword)
{
    KeepSecret(QStringLiteral("settings secret"));
    KeepSecret(QStringLiteral("SetSess100"));
    {
        // The inner block destroys the settings object, which writes the value out before it is
        // loaded below.
        QSettings settings;
        settings.setValue(QStringLiteral("WebService/BaseUrl"), m_service.BaseUrl());
    }
    EXPECT_EQ(WebServiceSettings::Load().strBaseUrl, m_service.BaseUrl());
    // Only the address was stored, so the sign constant has to come from the defaults.
    EXPECT_EQ(WebServiceSettings::Load().strSignConstant, QStringLiteral("ZenoSign"));
    m_service.ScriptApi("login", "{\"tranId\":\"SetSess100\"}");
    auto pStore = std::make_shared<FakeCredentialStore>();
    // No settings are given here, so the controller can reach the fake only through the stored
    // address.
    WebControllerOptions options;
    options.pCredentialStore = pStore;
    WebController& controller = MakeController(std::move(options));
    controller.saveSignIn(QStringLiteral("ivan"), QStringLiteral("settings secret"));
    controller.autoSignIn(QStringLiteral("ivan"));
    EXPECT_EQ(NextCallback().type, WebController::User_Login);
    EXPECT_EQ(controller.GetSessionId(), QStringLiteral("SetSess100"));
    // The settings folder serves the whole process. A leftover address would send later
    // controllers without settings of their own to this test's fake.
    QSettings().remove(QStringLiteral("WebService"));
}

// Accepts both kinds of machine, with and without a working desktop store, and requires the calls
// to end in time on either.
TEST_F(WebAccount, TheDesktopStoreFailsWithoutHangingOrFiles)
{
    KeepSecret(QStringLiteral("desktop secret"));
    const QString strHome = QDir::homePath();
    KeychainCredentialStore store(QStringLiteral("Orvel test"), 5000);
    QElapsedTimer timer;
    timer.start();
    const bool bWritten = store.Write(QStringLiteral("judy"), QStringLiteral("desktop secret"));
    if (bWritten)
    {
        // A desktop with a running store: the secret is there, and goes again.
        EXPECT_EQ(store.Read(QStringLiteral("judy")), QStringLiteral("desktop secret"));
        EXPECT_TRUE(store.Remove(QStringLiteral("judy")));
    }
    // Empty in both cases: the secret was either never written or has just been removed.
    EXPECT_EQ(store.Read(QStringLiteral("judy")), QString());
    // The limit covers all the store calls together: two when the write fails, four when it
    // succeeds.
    EXPECT_LT(timer.elapsed(), 16000);
    // Whatever happened, no clear-text fallback wrote the secret to our
    // settings (the fixture checks the settings folder) or to the home folder's
    // configuration.
    EXPECT_EQ(
        ReadFolderText(strHome + QStringLiteral("/.config/HalvardTest")).find("desktop secret"),
        std::string::npos);
}
