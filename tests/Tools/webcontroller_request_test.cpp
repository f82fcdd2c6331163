// The request layer of the web client against the fake service: bodies,
// sessions, failures and the dispatch of replies.

#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>

#include "tests/Tools/web_fixture.h"

TEST(WebControllerMeta, MembersInIndexOrder)
{
    struct Member
    {
        QMetaMethod::MethodType kind;
        const char* szSignature;
    };
    const std::vector<Member> members = {
        {QMetaMethod::Signal, "sig_acconut_result(int,QString)"},
        {QMetaMethod::Signal, "sig_userDevice_result(int,QString)"},
        {QMetaMethod::Signal, "sig_help_result(int,QVariantList)"},
        {QMetaMethod::Signal, "signal_callback_result(RequestType,QString)"},
        {QMetaMethod::Slot, "parsingJson(QNetworkReply*)"},
        {QMetaMethod::Method, "checkUpdate(QString)"},
        {QMetaMethod::Method, "checkUpdate()"},
        {QMetaMethod::Method, "getVideoInfo()"},
        {QMetaMethod::Method, "getBannerInfo()"},
        {QMetaMethod::Method, "userLogout()"},
        {QMetaMethod::Method, "userResetPwd(QString)"},
        {QMetaMethod::Method, "userLogin(QString,QString)"},
        {QMetaMethod::Method, "userRegister(QString,QString,QString,QString)"},
        {QMetaMethod::Method, "unBindDevice(QString,bool)"},
        {QMetaMethod::Method, "unBindDevice(QString)"},
        {QMetaMethod::Method, "getMyDeviceList()"},
        {QMetaMethod::Method, "feedback_SendNormal(QVariantMap)"},
        {QMetaMethod::Method, "getPrintProfileList()"},
        {QMetaMethod::Method, "getPrintProfile(QString)"},
        {QMetaMethod::Method, "delPrintProfile(QString)"},
        {QMetaMethod::Method, "updatePrintProfile(QString,QString)"},
        {QMetaMethod::Method, "saveProfile(QString)"},
        {QMetaMethod::Method, "saveSignIn(QString,QString)"},
        {QMetaMethod::Method, "autoSignIn(QString)"},
        {QMetaMethod::Method, "clearSignIn(QString)"},
        {QMetaMethod::Method, "storedPassword(QString)"},
    };
    const QMetaObject& meta = WebController::staticMetaObject;
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), static_cast<int>(members.size()));
    for (size_t i = 0; i < members.size(); ++i)
    {
        const QMetaMethod method = meta.method(meta.methodOffset() + static_cast<int>(i));
        EXPECT_EQ(method.methodSignature().toStdString(), members[i].szSignature) << i;
        EXPECT_EQ(method.methodType(), members[i].kind) << i;
    }
    EXPECT_EQ(meta.method(meta.methodOffset() + 25).returnType(), QMetaType::QString);

    const QMetaEnum types = meta.enumerator(meta.indexOfEnumerator("RequestType"));
    ASSERT_TRUE(types.isValid());
    EXPECT_EQ(types.keyCount(), 18);
    EXPECT_EQ(types.keyToValue("Undef"), -1);
    EXPECT_EQ(types.keyToValue("User_Login"), 5);
    EXPECT_EQ(types.keyToValue("Account_unBindDevice"), 14);
    EXPECT_EQ(types.keyToValue("Check_Update"), 20);
}

TEST(WebControllerMeta, ApiNamesBothWays)
{
    WebController controller(OptionsFor(QStringLiteral("https://127.0.0.1:1")));
    const std::vector<std::pair<const char*, WebController::RequestType>> rows = {
        {"createTicket", WebController::Help_FeedBack},
        {"login", WebController::User_Login},
        {"register", WebController::User_Register},
        {"logout", WebController::User_Logout},
        {"resetPassword", WebController::User_ResetPassword},
        {"checkUsername", WebController::User_CheckUserName},
        {"checkEmail", WebController::User_CheckEmail},
        {"getMyDeviceList", WebController::Account_GetDeviceList},
        {"bindDevice", WebController::Account_BindDevice},
        {"unbindDevice", WebController::Account_unBindDevice},
        {"listPrintProfiles", WebController::Profile_GetFilesList},
        {"getPrintProfile", WebController::Profile_GetFile},
        {"delPrintProfile", WebController::Profile_DelFile},
        {"addOrUpdatePrintProfile", WebController::Profile_UpdateFile},
    };
    for (const auto& row : rows)
    {
        WebController::RequestType type = WebController::Undef;
        EXPECT_TRUE(controller.FindRequestType(QLatin1String(row.first), type)) << row.first;
        EXPECT_EQ(type, row.second) << row.first;
    }
    WebController::RequestType type = WebController::Undef;
    EXPECT_TRUE(controller.FindRequestType(controller.UpdateCheckUrl(), type));
    EXPECT_EQ(type, WebController::Check_Update);
    EXPECT_FALSE(controller.FindRequestType(QString(), type));
    EXPECT_FALSE(controller.FindRequestType(QStringLiteral("Login"), type));
}

TEST(WebControllerMeta, CreatableFromQml)
{
    WebController::RegisterQmlType();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import WebController 1.0\n"
        "WebController { property int login: WebController.User_Login }\n",
        QUrl());
    std::unique_ptr<QObject> pObject(component.create());
    ASSERT_TRUE(pObject) << qPrintable(component.errorString());
    EXPECT_TRUE(qobject_cast<WebController*>(pObject.get()));
    EXPECT_EQ(pObject->property("login").toInt(), 5);
}

using WebAddresses = WebFixture;

TEST_F(WebAddresses, OnlyHttpsBaseAddressesAreUsable)
{
    KeepSecret(QStringLiteral("base-secret"));
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("https://127.0.0.1:8443"), true},
        {QStringLiteral("https://service.halvard.invalid/"), true},
        {QStringLiteral("http://127.0.0.1:8080"), false},
        {QStringLiteral("ftp://127.0.0.1"), false},
        {QStringLiteral("https://"), false},
        {QStringLiteral("https://user:base-secret@127.0.0.1"), false},
        {QStringLiteral("https://127.0.0.1/base"), false},
        {QString(), false},
    };
    for (const auto& c : cases)
    {
        WebController controller(OptionsFor(c.first));
        EXPECT_EQ(controller.IsServiceUsable(), c.second) << qPrintable(c.first);
    }
}

TEST(WebControllerForm, PercentEncodesEveryReservedByte)
{
    QJsonObject fields;
    fields.insert(QStringLiteral("username"), QStringLiteral("al ice"));
    fields.insert(QStringLiteral("password"), QStringLiteral("a+b c&d%e=f\u00E9"));
    fields.insert(QStringLiteral("count"), 3);
    EXPECT_EQ(WebController::BuildFormBody(QStringLiteral("login"), fields).toStdString(),
              "apiName=login&count=&password=a%2Bb%20c%26d%25e%3Df%C3%A9&username=al%20ice");
}

using WebRequests = WebFixture;

TEST_F(WebRequests, LoginBodyByteForByte)
{
    KeepSecret(QStringLiteral("pw-1234"));
    MakeController().userLogin(QStringLiteral("alice"), QStringLiteral("pw-1234"));
    NextCallback();
    const std::vector<FakeRequest> requests = m_service.Requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].strMethod, "POST");
    EXPECT_EQ(requests[0].strPath, "/kestrel/api");
    EXPECT_EQ(requests[0].strContentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].strBody, "apiName=login&password=pw-1234&username=alice");
}

TEST_F(WebRequests, ReservedCharactersArriveIntact)
{
    const QString strPassword = QStringLiteral("a+b c&d%e=f\u00E9");
    KeepSecret(strPassword);
    MakeController().userLogin(QStringLiteral("bob"), strPassword);
    NextCallback();
    const std::vector<FakeRequest> requests = m_service.Requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].Field("password"), strPassword.toStdString());
    EXPECT_EQ(requests[0].Field("username"), "bob");
}

TEST_F(WebRequests, DownloadBodyOrder)
{
    MakeController();
    SignIn("0123456789");
    m_pController->getPrintProfile(QStringLiteral("PLA fine"));
    const CallbackRecorder::Callback reply = NextCallback();
    EXPECT_EQ(reply.type, WebController::Profile_GetFile);
    const std::vector<FakeRequest> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].FieldNames(),
              (std::vector<std::string>{"apiName", "profileName", "tranId"}));
    EXPECT_EQ(requests[0].Field("profileName"), "PLA fine");
    EXPECT_EQ(requests[0].Field("tranId"), "0123456789");
}

TEST_F(WebRequests, SessionCallsWhileSignedOutSendNothing)
{
    WebController& controller = MakeController();
    controller.userLogout();
    controller.getPrintProfileList();
    controller.getPrintProfile(QStringLiteral("a"));
    controller.delPrintProfile(QStringLiteral("a"));
    controller.getMyDeviceList();
    controller.unBindDevice(QStringLiteral("1234"), true);
    controller.unBindDevice(QStringLiteral("1234"));
    SpinEventLoop(300);
    EXPECT_EQ(m_service.RequestCount(), 0u);
    EXPECT_EQ(m_pRecorder->Count(), 0u);
}

TEST_F(WebRequests, DeviceListCarriesTheSessionAndPassesUnchanged)
{
    MakeController();
    SignIn();
    FakeReply list;
    list.strBody = "{ \"apiName\" : \"getMyDeviceList\", \"devices\": [ 1, 2 ] }";
    list.bRaw = true;
    m_service.ScriptApi("getMyDeviceList", list);
    m_pController->getMyDeviceList();
    const CallbackRecorder::Callback reply = NextCallback();
    EXPECT_EQ(reply.type, WebController::Account_GetDeviceList);
    EXPECT_EQ(reply.strData.toStdString(), list.strBody);
    const std::vector<FakeRequest> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].strPath, "/ferrule/api");
    EXPECT_EQ(requests[0].FieldNames(), (std::vector<std::string>{"apiName", "tranId"}));
}

// Each of these failures reaches the interface as the network failure.
class WebFailures : public WebFixture
{
protected:
    void ExpectNetworkFailure()
    {
        const CallbackRecorder::Callback reply = NextCallback();
        EXPECT_EQ(reply.type, WebController::Undef);
        EXPECT_EQ(reply.Object(), NetworkFailureObject()) << qPrintable(reply.strData);
        EXPECT_TRUE(m_pController->GetSessionId().isEmpty());
        // Nothing else follows: no session began.
        SpinEventLoop(100);
        EXPECT_EQ(m_pRecorder->Count(), m_nSeen);
    }
};

TEST_F(WebFailures, ClosedPort)
{
    MakeController(OptionsFor(ClosedBase())).userLogin(QStringLiteral("a"), QStringLiteral("b"));
    ExpectNetworkFailure();
}

TEST_F(WebFailures, SilencePastTheTimeOut)
{
    FakeReply late;
    late.strBody = "{\"tranId\":\"0123456789\"}";
    late.nDelayMs = 5000;
    m_service.ScriptApi("login", late);
    WebControllerOptions options = OptionsFor(m_service.BaseUrl());
    options.nReplyTimeoutMs = 200;
    MakeController(std::move(options)).userLogin(QStringLiteral("a"), QStringLiteral("b"));
    ExpectNetworkFailure();
    EXPECT_EQ(m_service.RequestCount(), 1u);
}

TEST_F(WebFailures, ServerErrorStatus)
{
    FakeReply error;
    error.nStatus = 500;
    error.strBody = "{\"tranId\":\"0123456789\"}";
    m_service.ScriptApi("login", error);
    MakeController().userLogin(QStringLiteral("a"), QStringLiteral("b"));
    ExpectNetworkFailure();
}

TEST_F(WebFailures, OversizeReply)
{
    FakeReply huge;
    huge.nOversizeBytes = 17 * 1024 * 1024;
    m_service.ScriptApi("login", huge);
    MakeController().userLogin(QStringLiteral("a"), QStringLiteral("b"));
    ExpectNetworkFailure();
}

TEST_F(WebFailures, UnknownAuthority)
{
    FakeWebService stranger(FakeWebService::Trust::Untrusted);
    ASSERT_TRUE(stranger.Start());
    stranger.ScriptApi("login", "{\"tranId\":\"0123456789\"}");
    MakeController(OptionsFor(stranger.BaseUrl()))
        .userLogin(QStringLiteral("a"), QStringLiteral("b"));
    ExpectNetworkFailure();
    EXPECT_EQ(stranger.RequestCount(), 0u);
}

TEST_F(WebFailures, PlainHttpBaseSendsNothing)
{
    const QString strBase = QStringLiteral("http://127.0.0.1:%1").arg(m_service.Port());
    const auto countLines = [&strBase]
    {
        const std::string strLogs = ReadFolderText(LogFolder());
        const std::string strLine = "\"" + strBase.toStdString() + "\" is no https address";
        size_t nCount = 0;
        for (size_t n = strLogs.find(strLine); n != std::string::npos;
             n = strLogs.find(strLine, n + 1))
            ++nCount;
        return nCount;
    };
    const size_t nLinesBefore = countLines();
    MakeController(OptionsFor(strBase)).userLogin(QStringLiteral("a"), QStringLiteral("b"));
    // The call returns before the failure is reported, as with a real one.
    EXPECT_EQ(m_pRecorder->Count(), 0u);
    ExpectNetworkFailure();
    m_pController->userResetPwd(QStringLiteral("a"));
    ExpectNetworkFailure();
    EXPECT_EQ(m_service.RequestCount(), 0u);
    // One line for the controller, none for its calls.
    EXPECT_EQ(countLines(), nLinesBefore + 1);
}

TEST_F(WebFailures, AnswersThatNameNoRequest)
{
    // An "apiName" without a row, and a reply that is no object, under the
    // API address: the service did answer, but nothing it said is known.
    for (const char* szBody :
         {"{\"apiName\":\"noSuchApi\",\"tranId\":\"0123456789\"}", "[\"login\"]"})
    {
        FakeReply odd;
        odd.strBody = szBody;
        odd.bRaw = true;
        m_service.ScriptApi("login", odd);
        MakeController().userLogin(QStringLiteral("a"), QStringLiteral("b"));
        ExpectNetworkFailure();
    }
}

TEST_F(WebFailures, RedirectsAreNotFollowed)
{
    FakeReply elsewhere;
    elsewhere.strBody = "{\"apiName\":\"login\",\"tranId\":\"0123456789\"}";
    m_service.ScriptPath("/elsewhere", elsewhere);
    FakeReply moved;
    moved.nStatus = 307;
    moved.strLocation = m_service.BaseUrl().toStdString() + "/elsewhere";
    m_service.ScriptApi("login", moved);
    m_service.ScriptPath("/banner/", moved);

    WebController& controller = MakeController();
    controller.userLogin(QStringLiteral("a"), QStringLiteral("b"));
    ExpectNetworkFailure();
    // A GET keeps the address it asked for, and so its type.
    controller.GetUrl(controller.BannerListUrl());
    const CallbackRecorder::Callback banner = NextCallback();
    EXPECT_EQ(banner.type, WebController::Help_Banner);
    EXPECT_EQ(banner.strData, DefaultBannerText()) << qPrintable(banner.strData);
    const std::vector<FakeRequest> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].strPath, "/kestrel/api");
    EXPECT_EQ(requests[1].strPath, "/banner/");
}

TEST_F(WebRequests, GetRepliesAreTypedByTheirAddress)
{
    WebController& controller = MakeController();
    // Each page's reply shows in what its handler makes of it.
    const std::vector<std::tuple<QString, WebController::RequestType, const char*>> gets = {
        {controller.VideoListUrl(), WebController::Help_Video, "Levelling the platform"},
        {controller.BannerListUrl(), WebController::Help_Banner, "news/1.png"},
        {controller.UpdateCheckUrl(), WebController::Check_Update, "Fewer crashes"},
    };
    for (const auto& get : gets)
    {
        controller.GetUrl(std::get<0>(get));
        const CallbackRecorder::Callback reply = NextCallback();
        EXPECT_EQ(reply.type, std::get<1>(get)) << qPrintable(std::get<0>(get));
        EXPECT_TRUE(reply.strData.contains(QLatin1String(std::get<2>(get))))
            << qPrintable(reply.strData);
    }
    const std::vector<FakeRequest> requests = m_service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].strMethod, "GET");
    EXPECT_EQ(requests[0].strTarget, "/face/index.php?r=getVideo");
    EXPECT_EQ(requests[2].strTarget, "/update/?os=orvel_win64");
}

TEST_F(WebRequests, FailedGetKeepsItsType)
{
    WebController& controller = MakeController(OptionsFor(ClosedBase()));
    controller.GetUrl(controller.BannerListUrl());
    const CallbackRecorder::Callback reply = NextCallback();
    EXPECT_EQ(reply.type, WebController::Help_Banner);
    EXPECT_EQ(reply.strData, DefaultBannerText());
}

TEST_F(WebRequests, DispatchOfRawReplies)
{
    WebController& controller = MakeController();
    // A failed form call is the network failure whatever bytes it holds.
    controller.DispatchReply("{\"apiName\":\"login\",\"tranId\":\"0123456789\"}",
                             controller.AccountApiUrl(), false);
    EXPECT_EQ(NextCallback().Object(), NetworkFailureObject());
    EXPECT_TRUE(controller.GetSessionId().isEmpty());
    // An "apiName" that is not a text names nothing.
    controller.DispatchReply("{\"apiName\":5}", controller.AccountApiUrl(), true);
    EXPECT_EQ(NextCallback().type, WebController::Undef);
    // A reply naming the update check by its address is the update reply.
    const QByteArray update =
        "{\"apiName\":\"" + controller.UpdateCheckUrl().toUtf8() + "\",\"Version\":\"1\"}";
    controller.DispatchReply(update, controller.AccountApiUrl(), true);
    EXPECT_EQ(NextCallback().type, WebController::Check_Update);
}
