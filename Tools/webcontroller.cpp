#include "Tools/webcontroller.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "Tools/credentialstore.h"
#include "Tools/rvtools.h"
#include "Tools/webreply.h"
#include "foundation/dllog.h"

namespace
{
constexpr int kLogInfo = 2;
constexpr int kLogError = 5;

// A valid session id has exactly this many characters; any other "tranId"
// of a sign-in reply is the service's error code.
constexpr int kSessionIdLength = 10;

QString PaddedNumber(int nValue, int nWidth)
{
    return QStringLiteral("%1").arg(nValue, nWidth, 10, QLatin1Char('0'));
}

// "result" as the service sends it in some replies: a text, empty when it
// came as a number.
QString ResultText(const QJsonObject& reply)
{
    return reply.value(QStringLiteral("result")).toString();
}

// "result" as the service sends it in other replies: a number, 0 when it
// came as a text or not at all.
double ResultNumber(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(QStringLiteral("result"));
    return value.isDouble() ? value.toDouble() : 0.0;
}

void SetMessage(QJsonObject& reply, const QString& strMessage)
{
    reply.insert(QStringLiteral("message"), strMessage);
}

QString NetworkFailureText()
{
    QJsonObject failure;
    SetMessage(failure, QStringLiteral("Please check the network status"));
    failure.insert(QStringLiteral("result"), QStringLiteral("-1"));
    return RVTools::JsonObjectToString(failure);
}

QString SignInFailureMessage(const QString& strCode)
{
    if (strCode == QLatin1String("0"))
        return QStringLiteral("The user name does not exist");
    if (strCode == QLatin1String("1"))
        return QStringLiteral("Password wrong");
    if (strCode == QLatin1String("2"))
        return QStringLiteral("User unactivate");
    if (strCode == QLatin1String("3"))
        return QStringLiteral("Please register your account first");
    if (strCode == QLatin1String("d"))
        return QStringLiteral("The account is abnormal, please contact customer service");
    return QStringLiteral("Login failure checks username and password");
}

QJsonObject OneField(const char* szName, const QString& strValue)
{
    QJsonObject fields;
    fields.insert(QLatin1String(szName), strValue);
    return fields;
}

WebControllerOptions StudioOptions()
{
    WebControllerOptions options;
    options.pCredentialStore = std::make_shared<KeychainCredentialStore>();
    return options;
}
}  // namespace

WebController::WebController(QObject* parent) : WebController(StudioOptions(), parent) {}

WebController::WebController(WebControllerOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    m_settings = m_options.settings ? *m_options.settings : WebServiceSettings::Load();
    m_strBase = m_settings.strBaseUrl;
    while (m_strBase.endsWith(QLatin1Char('/')))
        m_strBase.chop(1);
    const QUrl base(m_strBase, QUrl::StrictMode);
    m_bServiceUsable = base.isValid() && base.scheme() == QLatin1String("https") &&
                       !base.host().isEmpty() && base.userInfo().isEmpty() &&
                       base.path().isEmpty() && !base.hasQuery() && !base.hasFragment();
    // The address is shown without any user part: that could hold a password.
    if (!m_bServiceUsable)
        dl_log(kLogError, __LINE__, "WebController", __FILE__, "%s",
               qUtf8Printable(QStringLiteral("The web service address \"%1\" is no https address "
                                             "of a host; no request will be sent")
                                  .arg(base.toString(QUrl::RemoveUserInfo))));

    m_pManager = new QNetworkAccessManager(this);
    WebReply::Configure(*m_pManager);
    connect(m_pManager, &QNetworkAccessManager::finished, this, &WebController::parsingJson);
    InitApiNames();
}

WebController::~WebController() = default;

void WebController::RegisterQmlType()
{
    // The signal names the enumeration without its class, as QML sees it.
    qRegisterMetaType<WebController::RequestType>("RequestType");
    qmlRegisterType<WebController>("WebController", 1, 0, "WebController");
}

void WebController::InitApiNames()
{
    m_mapApiNames = {
        {Help_FeedBack, QStringLiteral("createTicket")},
        {User_Login, QStringLiteral("login")},
        {User_Register, QStringLiteral("register")},
        {User_Logout, QStringLiteral("logout")},
        {User_ResetPassword, QStringLiteral("resetPassword")},
        {User_CheckUserName, QStringLiteral("checkUsername")},
        {User_CheckEmail, QStringLiteral("checkEmail")},
        {Account_GetDeviceList, QStringLiteral("getMyDeviceList")},
        {Account_BindDevice, QStringLiteral("bindDevice")},
        {Account_unBindDevice, QStringLiteral("unbindDevice")},
        {Profile_GetFilesList, QStringLiteral("listPrintProfiles")},
        {Profile_GetFile, QStringLiteral("getPrintProfile")},
        {Profile_DelFile, QStringLiteral("delPrintProfile")},
        {Profile_UpdateFile, QStringLiteral("addOrUpdatePrintProfile")},
        {Check_Update, UpdateCheckUrl()},
    };
}

QString WebController::ServiceUrl(const char* szPath) const
{
    return m_strBase + QLatin1String(szPath);
}

QString WebController::VideoListUrl() const
{
    return ServiceUrl("/face/index.php?r=getVideo");
}

QString WebController::BannerListUrl() const
{
    return ServiceUrl("/banner/");
}

QString WebController::UpdateCheckUrl() const
{
    return ServiceUrl("/update/?os=orvel_win64");
}

QString WebController::AccountApiUrl() const
{
    return ServiceUrl("/kestrel/api");
}

QString WebController::DeviceApiUrl() const
{
    return ServiceUrl("/ferrule/api");
}

bool WebController::IsServiceAddress(const QUrl& url) const
{
    if (!m_bServiceUsable || !url.isValid())
        return false;
    const QUrl base(m_strBase);
    return url.scheme() == QLatin1String("https") && url.host() == base.host() &&
           url.port(443) == base.port(443) && url.userInfo().isEmpty();
}

void WebController::FailWithoutTraffic(const QString& strUrl)
{
    QMetaObject::invokeMethod(
        this, [this, strUrl] { DispatchReply(QByteArray(), strUrl, false); }, Qt::QueuedConnection);
}

QString WebController::GetSessionId() const
{
    if (m_loginRecord.isEmpty())
        return QString();
    return m_loginRecord.value(QStringLiteral("tranId")).toString();
}

bool WebController::FindRequestType(const QString& strApiName, RequestType& type) const
{
    if (strApiName.isEmpty())
        return false;
    bool bFound = false;
    for (auto it = m_mapApiNames.cbegin(); it != m_mapApiNames.cend(); ++it)
    {
        if (it.value() == strApiName)
        {
            type = it.key();
            bFound = true;
        }
    }
    return bFound;
}

QByteArray WebController::BuildFormBody(const QString& strApiName, const QJsonObject& fields)
{
    QByteArray body = "apiName=" + strApiName.toUtf8().toPercentEncoding();
    QStringList names = fields.keys();
    std::sort(names.begin(), names.end());
    for (const QString& strName : names)
    {
        body += '&';
        body += strName.toUtf8().toPercentEncoding();
        body += '=';
        body += fields.value(strName).toString().toUtf8().toPercentEncoding();
    }
    return body;
}

void WebController::PostApi(const QString& strUrl, RequestType type, QJsonObject fields,
                            bool bNeedSession)
{
    const QString strSessionId = GetSessionId();
    if (bNeedSession && strSessionId.isEmpty())
        return;
    if (bNeedSession)
        fields.insert(QStringLiteral("tranId"), strSessionId);
    PostForm(strUrl, BuildFormBody(m_mapApiNames.value(type), fields));
}

void WebController::PostForm(const QString& strUrl, const QByteArray& body)
{
    const QUrl url(strUrl);
    if (!IsServiceAddress(url))
    {
        FailWithoutTraffic(strUrl);
        return;
    }
    m_request.setUrl(url);
    m_request.setHeader(QNetworkRequest::ContentTypeHeader,
                        QStringLiteral("application/x-www-form-urlencoded"));
    WebReply::Guard(m_pManager->post(m_request, body), m_options.nReplyTimeoutMs);
}

void WebController::GetUrl(const QString& strUrl)
{
    const QUrl url(strUrl);
    if (!IsServiceAddress(url))
    {
        FailWithoutTraffic(strUrl);
        return;
    }
    m_request.setUrl(url);
    WebReply::Guard(m_pManager->get(m_request), m_options.nReplyTimeoutMs);
}

WebController::BlockingReply WebController::SendRequest(const QString& strName,
                                                        QNetworkRequest request,
                                                        QHttpMultiPart* pBody)
{
    // Owned here until the reply takes it, so that every early return frees it.
    std::unique_ptr<QHttpMultiPart> body(pBody);
    BlockingReply outcome;
    if (m_bWaiting)
    {
        qWarning("request %s refused: another request is still waiting", qUtf8Printable(strName));
        return outcome;
    }
    if (!IsServiceAddress(request.url()))
    {
        qWarning("request %s refused: not an https address of the web service",
                 qUtf8Printable(strName));
        return outcome;
    }

    // Everything of the wait lives on this stack, so a controller destroyed
    // by an event during the wait leaves nothing behind that points to it.
    const QPointer<WebController> self(this);
    m_bWaiting = true;
    QNetworkAccessManager manager;
    WebReply::Configure(manager);
    QNetworkReply* pReply = body ? manager.post(request, body.get()) : manager.post(request, "");
    if (body)
        body.release()->setParent(pReply);
    WebReply::Guard(pReply, 0);

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(pReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    deadline.start(m_options.nBlockingTimeoutMs);
    if (!pReply->isFinished())
        loop.exec();
    deadline.stop();

    if (!self)
    {
        qWarning("request %s abandoned: its web client was closed", qUtf8Printable(strName));
        pReply->abort();
        outcome.bControllerGone = true;
        return outcome;
    }
    m_bWaiting = false;

    if (!pReply->isFinished())
    {
        qWarning("request %s timed out", qUtf8Printable(strName));
        outcome.data = pReply->readAll();
        pReply->abort();
        return outcome;
    }
    outcome.bGood = WebReply::IsGood(pReply);
    if (outcome.bGood)
    {
        qInfo("request %s NoError", qUtf8Printable(strName));
    }
    else
    {
        qWarning("request %s handle errors here", qUtf8Printable(strName));
        qWarning("request %s found error ....code: %d %d", qUtf8Printable(strName),
                 pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                 static_cast<int>(pReply->error()));
        qWarning("%s", qUtf8Printable(pReply->errorString()));
    }
    outcome.data = pReply->readAll();
    return outcome;
}

void WebController::parsingJson(QNetworkReply* reply)
{
    if (!reply)
        return;
    const bool bGood = WebReply::IsGood(reply);
    DispatchReply(bGood ? reply->readAll() : QByteArray(), reply->url().toString(), bGood);
    reply->deleteLater();
}

void WebController::DispatchReply(const QByteArray& bytes, const QString& strAddress, bool bGood)
{
    const QString strReply = bGood ? RVTools::DecodeUtf8(bytes) : QString();
    QJsonObject reply;
    QString strApiName;
    {
        QJsonValue value;
        if (RVTools::StringToJson(strReply, value) == RVTools::kJsonOk && value.isObject())
        {
            reply = value.toObject();
            strApiName = reply.value(QStringLiteral("apiName")).toString();
        }
    }

    RequestType type = Undef;
    if (!FindRequestType(strApiName, type))
    {
        // GET replies carry no API name; they are known by their address.
        const QString strAsked = QUrl(strAddress).toString();
        if (strAsked == QUrl(VideoListUrl()).toString())
            type = Help_Video;
        else if (strAsked == QUrl(BannerListUrl()).toString())
            type = Help_Banner;
        else if (strAsked == QUrl(UpdateCheckUrl()).toString())
            type = Check_Update;
        else
            type = Undef;
    }

    QString strEmit;
    switch (type)
    {
        case User_Login:
            HandleLogin(reply);
            strEmit = RVTools::JsonObjectToString(reply);
            break;
        case User_Register:
            HandleRegister(reply);
            strEmit = RVTools::JsonObjectToString(reply);
            break;
        case User_Logout:
            HandleLogout(reply);
            strEmit = RVTools::JsonObjectToString(reply);
            break;
        case User_ResetPassword:
            HandleResetPassword(reply);
            strEmit = RVTools::JsonObjectToString(reply);
            break;
        case Undef:
            strEmit = NetworkFailureText();
            break;
        default:
            // The profile, device, update, banner and video replies have no
            // handler yet and pass as they came.
            strEmit = strReply;
            break;
    }

    if (strEmit.isEmpty())
        dl_log(kLogError, __LINE__, "parsingJson", __FILE__, "%s", "back result is null ");
    emit signal_callback_result(type, strEmit);
}

QJsonObject WebController::RegistrationFields(const QString& strName, const QString& strEmail,
                                              const QString& strPwd, const QString& strCfmPwd,
                                              const QDateTime& time, const QString& strSignConstant)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    const QString strYear = PaddedNumber(date.year(), 4);
    const QString strMonth = PaddedNumber(date.month(), 2);
    const QString strDay = PaddedNumber(date.day(), 2);
    const QString strHour = PaddedNumber(clock.hour(), 2);
    const QString strMinute = PaddedNumber(clock.minute(), 2);
    const QString strSecond = PaddedNumber(clock.second(), 2);
    // Two digits, three from 100 on: the service expects exactly this.
    const QString strMsec = PaddedNumber(clock.msec(), 2);

    const QString strTs = strYear + strMonth + strDay + strHour + strMinute + strSecond + strMsec;
    const QString strSalt =
        strHour + strYear + strMinute + strMonth + strSecond + strDay + strMsec + strSignConstant;
    // The service checks the digest over the raw values in this order.
    const QString strSigned = QStringLiteral("username=") + strName + QStringLiteral("&email=") +
                              strEmail + QStringLiteral("&password=") + strPwd +
                              QStringLiteral("&cfmPassword=") + strCfmPwd + QStringLiteral("&ts=") +
                              strTs + QStringLiteral("&salt=") + strSalt;
    const QByteArray digest =
        QCryptographicHash::hash(strSigned.toUtf8(), QCryptographicHash::Md5).toHex();

    QJsonObject fields;
    fields.insert(QStringLiteral("username"), strName);
    fields.insert(QStringLiteral("email"), strEmail);
    fields.insert(QStringLiteral("password"), strPwd);
    fields.insert(QStringLiteral("cfmPassword"), strCfmPwd);
    fields.insert(QStringLiteral("ts"), strTs);
    fields.insert(QStringLiteral("salt"), strSalt);
    fields.insert(QStringLiteral("md5"), QString::fromLatin1(digest));
    fields.insert(QStringLiteral("ws"), QStringLiteral("u&"));
    return fields;
}

void WebController::userLogin(QString usrName, QString usrPwd)
{
    QJsonObject fields;
    fields.insert(QStringLiteral("username"), usrName);
    fields.insert(QStringLiteral("password"), usrPwd);
    PostApi(AccountApiUrl(), User_Login, fields, false);
}

void WebController::userRegister(QString usrName, QString usrEmail, QString usrPwd, QString cfmPwd)
{
    // The name and the address only: the passwords never reach a log.
    dl_log(kLogInfo, __LINE__, "userRegister", __FILE__, "%s",
           qUtf8Printable(usrName + QLatin1Char(' ') + usrEmail));
    const QDateTime now = m_options.clock ? m_options.clock() : QDateTime::currentDateTime();
    PostApi(AccountApiUrl(), User_Register,
            RegistrationFields(usrName, usrEmail, usrPwd, cfmPwd, now, m_settings.strSignConstant),
            false);
}

void WebController::userLogout()
{
    PostApi(AccountApiUrl(), User_Logout, QJsonObject(), true);
}

void WebController::userResetPwd(QString usrName)
{
    PostApi(AccountApiUrl(), User_ResetPassword, OneField("username", usrName), false);
}

void WebController::getPrintProfileList()
{
    PostApi(AccountApiUrl(), Profile_GetFilesList, QJsonObject(), true);
}

void WebController::getPrintProfile(QString name)
{
    PostApi(AccountApiUrl(), Profile_GetFile, OneField("profileName", name), true);
}

void WebController::delPrintProfile(QString name)
{
    PostApi(AccountApiUrl(), Profile_DelFile, OneField("profileName", name), true);
}

void WebController::getMyDeviceList()
{
    PostApi(DeviceApiUrl(), Account_GetDeviceList, QJsonObject(), true);
}

void WebController::unBindDevice(QString sn, bool bBind)
{
    PostApi(DeviceApiUrl(), bBind ? Account_BindDevice : Account_unBindDevice, OneField("sn", sn),
            true);
}

// The update check, banner and videos, the profile upload and save and the
// feedback ticket are not built yet: these calls do nothing for now.
void WebController::checkUpdate(QString) {}
void WebController::getVideoInfo() {}
void WebController::getBannerInfo() {}
void WebController::feedback_SendNormal(QVariantMap) {}
void WebController::updatePrintProfile(QString, QString) {}
void WebController::saveProfile(QString) {}

void WebController::saveSignIn(QString usrName, QString usrPwd)
{
    if (m_options.pCredentialStore && !usrName.isEmpty() && !usrPwd.isEmpty())
        m_options.pCredentialStore->Write(usrName, usrPwd);
}

void WebController::autoSignIn(QString usrName)
{
    const QString strPwd = storedPassword(usrName);
    if (!strPwd.isEmpty())
        userLogin(usrName, strPwd);
}

void WebController::clearSignIn(QString usrName)
{
    if (m_options.pCredentialStore && !usrName.isEmpty())
        m_options.pCredentialStore->Remove(usrName);
}

QString WebController::storedPassword(QString usrName)
{
    if (!m_options.pCredentialStore || usrName.isEmpty())
        return QString();
    return m_options.pCredentialStore->Read(usrName);
}

void WebController::HandleLogin(QJsonObject& reply)
{
    const QString strTranId = reply.value(QStringLiteral("tranId")).toString();
    if (strTranId.size() == kSessionIdLength)
    {
        reply.insert(QStringLiteral("result"), QStringLiteral("0"));
        SetMessage(reply, QStringLiteral("Login Success"));
        m_loginRecord = reply;
        // The list is asked for before the interface hears of the sign-in.
        getPrintProfileList();
        return;
    }
    SetMessage(reply, SignInFailureMessage(strTranId));
    reply.insert(QStringLiteral("result"), QStringLiteral("-4501"));
    m_loginRecord = QJsonObject();
}

void WebController::HandleRegister(QJsonObject& reply) const
{
    const QString strResult = ResultText(reply);
    if (strResult == QLatin1String("0"))
        SetMessage(reply, QStringLiteral(
                              "Register Success,Please login the registration email to activate"));
    else if (strResult == QLatin1String("3"))
        SetMessage(reply,
                   QStringLiteral("Register Failed,The user name or email is already occupied"));
    else
        SetMessage(reply, QStringLiteral("Register Failed\uFF0CParameter check error"));
}

void WebController::HandleLogout(QJsonObject& reply)
{
    if (ResultNumber(reply) == 0.0)
    {
        m_loginRecord = QJsonObject();
        SetMessage(reply, QStringLiteral("Logout Success"));
    }
    else
    {
        SetMessage(reply, QStringLiteral("Logout Failed"));
    }
}

void WebController::HandleResetPassword(QJsonObject& reply) const
{
    if (ResultText(reply) == QLatin1String("0"))
        SetMessage(reply, QStringLiteral(
                              "Please login the registered email to complete the password reset"));
    else
        SetMessage(reply, QStringLiteral("Failed to reset password, the account is not existed"));
}
