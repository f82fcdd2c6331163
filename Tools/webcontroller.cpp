/*
 * Carries the interface's requests to the web service: accounts, cloud profiles, devices, update
 * checks, banner and video lists, and tickets. Most go out through one shared manager and return
 * at once; parsingJson later hands the finished reply to DispatchReply, which finds its type, lets
 * a handler adjust it and emits signal_callback_result. Tickets go through SendRequest instead,
 * which waits in a nested event loop, one at a time. A successful sign-in stores the login record,
 * whose session id later calls need; calls that require a session send and emit nothing without
 * it. Requests leave only for addresses IsServiceAddress accepts.
 */
#include "Tools/webcontroller.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <set>
#include <utility>

#include "Tools/credentialstore.h"
#include "Tools/rvsystem.h"
#include "Tools/rvtools.h"
#include "Tools/webreply.h"
#include "foundation/cfutility.h"
#include "foundation/dllog.h"
#include "foundation/safefile.h"

namespace
{
constexpr int kLogDebug = 1;
constexpr int kLogInfo = 2;
constexpr int kLogError = 5;

// A valid session id has exactly this many characters; any other "tranId"
// of a sign-in reply is the service's error code.
constexpr int kSessionIdLength = 10;

// The width is a minimum, not a limit: with width 2, 7 becomes "07" and 123 stays "123".
QString PaddedNumber(int nValue, int nWidth)
{
    return QStringLiteral("%1").arg(nValue, nWidth, 10, QLatin1Char('0'));
}

// "result" as the service sends it in some replies: a text, empty when it
// came as a number.
QString ResultText(const QJsonObject& reply)
{
    // Handlers must pick between this and ResultNumber by the form their reply uses: a numeric 0
    // read here gives an empty text, which does not equal "0".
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

// The outcome the interface gets for something that did not happen; its
// "result" is the text "-1", as the network failure's.
QString FailureText(const QString& strMessage)
{
    QJsonObject failure;
    SetMessage(failure, strMessage);
    failure.insert(QStringLiteral("result"), QStringLiteral("-1"));
    return RVTools::JsonObjectToString(failure);
}

QString NetworkFailureText()
{
    return FailureText(QStringLiteral("Please check the network status"));
}

// The desktop opens these links: a file: link or one of a custom scheme
// would open a local file or start a program, so only web links pass. The
// check parses as the interface's own conversion to an address does.
QString WebLinkOrEmpty(const QJsonValue& value)
{
    const QString strLink = value.toString();
    const QUrl url(strLink);
    // QUrl keeps schemes in lower case, so a link written with "HTTPS" passes too. A value that is
    // not a text has become an empty text by now and fails the test.
    const bool bWeb =
        url.isValid() && !url.host().isEmpty() &&
        (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    return bWeb ? strLink : QString();
}

// The entries of a banner or video list from the service, each "url" made
// safe to open; entries without one pass unchanged.
QJsonArray ServiceList(const QString& strReply)
{
    QJsonValue value;
    // A reply that cannot be parsed and one that is no array both give an empty list, so callers
    // cannot tell them from a list without entries.
    if (RVTools::StringToJson(strReply, value) != RVTools::kJsonOk || !value.isArray())
        return QJsonArray();
    QJsonArray list = value.toArray();
    for (int i = 0; i < list.size(); ++i)
    {
        if (!list[i].isObject())
            continue;
        QJsonObject entry = list[i].toObject();
        // Inserting without this test would add an empty "url" to entries that never had one.
        if (!entry.contains(QStringLiteral("url")))
            continue;
        entry.insert(QStringLiteral("url"), WebLinkOrEmpty(entry.value(QStringLiteral("url"))));
        // The entry is a copy, so the change reaches the list only through this assignment.
        list[i] = entry;
    }
    return list;
}

// A ticket's text part: the value's UTF-8 text, empty for a value that is
// not a text. The raw header keeps a name's non-Latin-1 characters intact.
void AppendTextPart(QHttpMultiPart& body, const QString& strName, const QJsonValue& value)
{
    QHttpPart part;
    // The text is encoded here because a raw header takes bytes.
    part.setRawHeader("Content-Disposition",
                      QStringLiteral("form-data; name=\"%1\"").arg(strName).toUtf8());
    part.setBody(value.isString() ? value.toString().toUtf8() : QByteArray());
    body.append(part);
}

// One text part per field, in ascending order of field name.
void AppendTextParts(QHttpMultiPart& body, const QJsonObject& fields)
{
    QStringList names = fields.keys();
    std::sort(names.begin(), names.end());
    for (const QString& strName : names)
        AppendTextPart(body, strName, fields.value(strName));
}

// A ticket's file part; the body owns the open file from now on.
void AppendFilePart(QHttpMultiPart& body, std::unique_ptr<QFile> file,
                    const QByteArray& contentType, const QString& strPartName,
                    const QString& strFileName)
{
    QHttpPart part;
    part.setRawHeader("Content-Type", contentType);
    part.setRawHeader("Content-Disposition",
                      QStringLiteral("form-data; name=\"%1\";filename=\"%2\"")
                          .arg(strPartName, strFileName)
                          .toUtf8());
    part.setBodyDevice(file.get());
    // setBodyDevice does not take ownership, and the file is read only while the request is being
    // sent. As a child of the body it stays open until then, and SendRequest in turn hands the
    // body to the reply.
    file.release()->setParent(&body);
    body.append(part);
}

// Opens a file of a ticket. Only regular files: a FIFO would block the
// interface, and a folder cannot be sent.
std::unique_ptr<QFile> OpenTicketFile(const QString& strPath)
{
    if (!QFileInfo(strPath).isFile())
        return nullptr;
    auto file = std::make_unique<QFile>(strPath);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    return file;
}

void LogTicketWarning(const QString& strText)
{
    // The text goes in as an argument, so a percent sign in a path is not read as a format.
    qWarning("%s", qUtf8Printable(strText));
}

// How many numbers the names of feedback pictures can take: "pic" and 0 to
// 998, as the service has always seen them.
constexpr int kPictureNumbers = 999;
// Draws before the smallest free number is taken instead; with at most a
// few pictures a ticket never gets near it.
constexpr int kPictureNumberDraws = 10000;

// A picture number that no earlier picture of the ticket has: the same
// number twice would make the service keep one picture.
int FreshPictureNumber(std::set<int>& used)
{
    // RandomInt(0, 999) gives 0 to 998, so once all 999 numbers are taken, drawing for a new one
    // could never succeed and a repeat is accepted.
    if (static_cast<int>(used.size()) >= kPictureNumbers)
        return RVTools::RandomInt(0, kPictureNumbers);  // no free number is left
    for (int nDraw = 0; nDraw < kPictureNumberDraws; ++nDraw)
    {
        const int nNumber = RVTools::RandomInt(0, kPictureNumbers);
        // The insertion fails for a number already taken, and the loop draws again.
        if (used.insert(nNumber).second)
            return nNumber;
    }
    int nNumber = 0;
    // Ends below 999, because the check at the top left at least one number free. With 0, 1 and 3
    // taken it stops at 2.
    while (used.count(nNumber))
        ++nNumber;
    used.insert(nNumber);
    return nNumber;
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
    // Any other code ends here, including the empty one of a reply without "tranId".
    return QStringLiteral("Login failure checks username and password");
}

QJsonObject OneField(const char* szName, const QString& strValue)
{
    QJsonObject fields;
    fields.insert(QLatin1String(szName), strValue);
    return fields;
}

std::function<WebControllerOptions()>& DefaultOptionsMaker()
{
    // A local static is built on first use, so the maker can be set before any controller exists,
    // whatever the order of start-up. The reference lets SetDefaultOptions replace it in place.
    static std::function<WebControllerOptions()> s_makeOptions;
    return s_makeOptions;
}

WebControllerOptions StudioOptions()
{
    // A maker that was set replaces the defaults entirely: the keychain store below is then not
    // added, and the options hold only what the maker put in.
    if (DefaultOptionsMaker())
        return DefaultOptionsMaker()();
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
    // The service paths begin with a slash of their own, and the check below accepts only an empty
    // path. Trailing slashes are therefore dropped, however many there are.
    while (m_strBase.endsWith(QLatin1Char('/')))
        m_strBase.chop(1);
    const QUrl base(m_strBase, QUrl::StrictMode);
    // The base must be a bare origin: https, a host and at most a port. A path, query, fragment or
    // user part makes the service unusable, and IsServiceAddress then refuses every request.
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
    // Replies of this shared manager all end in parsingJson. SendRequest uses a manager of its
    // own, so ticket replies do not arrive there.
    connect(m_pManager, &QNetworkAccessManager::finished, this, &WebController::parsingJson);
    // Has to come after the base address is set, because one entry of the map is built from it.
    InitApiNames();
}

WebController::~WebController() = default;

void WebController::SetDefaultOptions(std::function<WebControllerOptions()> makeOptions)
{
    DefaultOptionsMaker() = std::move(makeOptions);
}

void WebController::RegisterQmlType()
{
    // The signal names the enumeration without its class, as QML sees it.
    qRegisterMetaType<WebController::RequestType>("RequestType");
    qmlRegisterType<WebController>("WebController", 1, 0, "WebController");
}

void WebController::InitApiNames()
{
    // The map is used in both directions: PostApi takes from it the name to send, and
    // FindRequestType looks up the name a reply carries. Help_Video and Help_Banner have no entry
    // and Check_Update holds an address, since these are GET requests that DispatchReply
    // recognises by address.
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
    // The host must match exactly, so a subdomain is refused. An address without a port counts as
    // port 443 on both sides, which makes a written 443 and a missing one equal. The path is not
    // compared.
    return url.scheme() == QLatin1String("https") && url.host() == base.host() &&
           url.port(443) == base.port(443) && url.userInfo().isEmpty();
}

void WebController::FailWithoutTraffic(const QString& strUrl)
{
    // Queued, so that the caller has returned before the outcome is emitted, just as with a real
    // reply. With this object as context the call is dropped if the controller is destroyed first.
    // The address goes along because DispatchReply tells GET requests apart by it.
    QMetaObject::invokeMethod(
        this, [this, strUrl] { DispatchReply(QByteArray(), strUrl, false); }, Qt::QueuedConnection);
}

QString WebController::GetSessionId() const
{
    // HandleLogin stores a record only for a valid session id and clears it on a failed sign-in,
    // so an empty text here means that nobody is signed in.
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
            // The type is written only on a match; otherwise the caller's value stays as it was.
            type = it.key();
            bFound = true;
        }
    }
    return bFound;
}

QByteArray WebController::BuildFormBody(const QString& strApiName, const QJsonObject& fields)
{
    // Names and values are percent-encoded, so an "&" or "=" inside them cannot start a new field:
    // the value "a b&c" goes out as "a%20b%26c". The API name comes first and the fields follow in
    // ascending order. A value that is not a text is sent as an empty one.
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
    // Returns without a signal: a caller that is signed out gets no answer at all.
    if (bNeedSession && strSessionId.isEmpty())
        return;
    // The fields were passed by value, so the addition does not reach the caller's object. It also
    // replaces any "tranId" the caller had set.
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
    // The request object is reused from call to call. A reply under way keeps its own copy, so
    // changing the address here does not disturb it.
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

// Posts and waits for the outcome while events, including calls into this same object, continue to
// run. The request may be refused before sending, time out with whatever data had arrived, finish
// with bGood telling success, or lose its controller during the wait. Callers must therefore look
// at bControllerGone before they touch a member or emit.
WebController::BlockingReply WebController::SendRequest(const QString& strName,
                                                        QNetworkRequest request,
                                                        QHttpMultiPart* pBody)
{
    // Owned here until the reply takes it, so that every early return frees it.
    std::unique_ptr<QHttpMultiPart> body(pBody);
    BlockingReply outcome;
    // An event during the wait can bring a second ticket here. Its loop would run inside the first
    // one, which could not return until the inner loop had ended.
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
    // Reset once the wait is over, on each path that leaves the controller alive; when the
    // controller is gone there is no flag left to reset.
    m_bWaiting = true;
    QNetworkAccessManager manager;
    WebReply::Configure(manager);
    QNetworkReply* pReply = body ? manager.post(request, body.get()) : manager.post(request, "");
    // The body must outlive the upload. The local manager owns the reply, the reply now owns the
    // body and the body owns its files, so all are freed together when this function returns.
    if (body)
        body.release()->setParent(pReply);
    WebReply::Guard(pReply, 0);

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(pReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Without this connection the loop would run on until the deadline after the controller's
    // destruction.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    deadline.start(m_options.nBlockingTimeoutMs);
    // The finished signal of a reply that is already done would not come again, so the loop is
    // entered only while there is something to wait for.
    if (!pReply->isFinished())
        loop.exec();
    deadline.stop();

    // Has to come before any member is used: after a destruction during the wait, even clearing
    // the flag would write to freed memory.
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
        // Read before the abort, which closes the reply and ends access to its data.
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
        // The first number is the HTTP status, 0 when no HTTP answer arrived; the second is Qt's
        // own error code.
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
    // The body of a failed reply is left unread, so an error page is never parsed as an answer of
    // the service.
    DispatchReply(bGood ? reply->readAll() : QByteArray(), reply->url().toString(), bGood);
    // The reply is still emitting the signal that led here, so it may not be deleted directly.
    reply->deleteLater();
}

void WebController::DispatchReply(const QByteArray& bytes, const QString& strAddress, bool bGood)
{
    // A failed reply becomes an empty text, which holds no API name. A failed POST therefore ends
    // as Undef with the network failure text, whatever was asked, while a failed GET is still
    // recognised by its address below.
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
        // Both sides go through QUrl's text form, so spellings that QUrl evens out, such as
        // capitals in the host, do not prevent a match.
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
    bool bEmit = true;
    switch (type)
    {
        case User_Login:
            // The handlers change the reply in place, so the text for the interface has to be made
            // after the call.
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
        case Profile_GetFile:
            HandleProfileDownload(reply);
            strEmit = RVTools::JsonObjectToString(reply);
            break;
        case Profile_DelFile:
        case Profile_UpdateFile:
            HandleProfileChange(reply);
            strEmit = RVTools::JsonObjectToString(reply);
            break;
        case Account_BindDevice:
        case Account_unBindDevice:
            // The device list is asked for again whatever the result says; it arrives later as a
            // reply of its own. The service's text for this request is passed on unchanged.
            getMyDeviceList();
            strEmit = strReply;
            break;
        case Check_Update:
            // The text is filled in either case; the returned flag alone decides whether the
            // interface hears of it.
            bEmit = updateInfo(strReply, strEmit);
            break;
        case Help_Banner:
            strEmit = bannerInfo(strReply);
            break;
        case Help_Video:
            strEmit = videoInfo(strReply);
            break;
        case Undef:
            strEmit = NetworkFailureText();
            break;
        default:
            // The other types, such as the name and e-mail checks and the two lists, reach the
            // interface exactly as the service sent them.
            strEmit = strReply;
            break;
    }

    // An empty text is only logged here; it does not stop the signal.
    if (strEmit.isEmpty())
        dl_log(kLogError, __LINE__, "parsingJson", __FILE__, "%s", "back result is null ");
    if (bEmit)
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

    // At 9:07:02 and 45 ms the text ends in "09070245". The whole has 16 digits, or 17 from 100 ms
    // on.
    const QString strTs = strYear + strMonth + strDay + strHour + strMinute + strSecond + strMsec;
    // The same padded pieces in another order, with the constant at the end: hour, year, minute,
    // month, second, day, milliseconds. Both texts must come from one moment, which is why the
    // time is a single argument.
    const QString strSalt =
        strHour + strYear + strMinute + strMonth + strSecond + strDay + strMsec + strSignConstant;
    // The service checks the digest over the raw values in this order.
    const QString strSigned = QStringLiteral("username=") + strName + QStringLiteral("&email=") +
                              strEmail + QStringLiteral("&password=") + strPwd +
                              QStringLiteral("&cfmPassword=") + strCfmPwd + QStringLiteral("&ts=") +
                              strTs + QStringLiteral("&salt=") + strSalt;
    // The digest, 32 lower-case hex digits, covers the values before percent-encoding.
    // BuildFormBody encodes them only afterwards; hashing encoded values would give another digest
    // for a name with, say, a blank.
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
    // The "&" is part of the value and goes out as "u%26".
    fields.insert(QStringLiteral("ws"), QStringLiteral("u&"));
    return fields;
}

void WebController::userLogin(QString usrName, QString usrPwd)
{
    QJsonObject fields;
    fields.insert(QStringLiteral("username"), usrName);
    fields.insert(QStringLiteral("password"), usrPwd);
    // Needs no session, since this is the request that obtains one; HandleLogin stores it when the
    // reply arrives.
    PostApi(AccountApiUrl(), User_Login, fields, false);
}

void WebController::userRegister(QString usrName, QString usrEmail, QString usrPwd, QString cfmPwd)
{
    // The name and the address only: the passwords never reach a log.
    dl_log(kLogInfo, __LINE__, "userRegister", __FILE__, "%s",
           qUtf8Printable(usrName + QLatin1Char(' ') + usrEmail));
    PostApi(
        AccountApiUrl(), User_Register,
        RegistrationFields(usrName, usrEmail, usrPwd, cfmPwd, Now(), m_settings.strSignConstant),
        false);
}

void WebController::userLogout()
{
    // The login record stays until the service confirms: HandleLogout clears it when the reply
    // comes, so a failed request leaves the user signed in.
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
    // The flag decides the direction in spite of the method's name: true binds the device and
    // false releases it.
    PostApi(DeviceApiUrl(), bBind ? Account_BindDevice : Account_unBindDevice, OneField("sn", sn),
            true);
}

QString WebController::ProfileNameForUpload(const QString& strName)
{
    if (strName.size() <= kMaxProfileNameLength)
        return strName;
    // Lengths count UTF-16 units, and some characters take two. If the last unit kept is the first
    // half of such a pair, its other half would be cut off, so the whole character is dropped and
    // the name ends one unit earlier. The length check above guarantees that the index exists.
    const int nKeep = strName.at(kMaxProfileNameLength - 1).isHighSurrogate()
                          ? kMaxProfileNameLength - 1
                          : kMaxProfileNameLength;
    return strName.left(nKeep);
}

void WebController::updatePrintProfile(QString filePath, QString fileName)
{
    const QString strLocal = UrlToLocalFile(filePath);
    const QString strName = fileName.isEmpty() ? GetFileName(strLocal) : fileName;
    // Only an object is a profile: anything else would replace the cloud
    // profile with something the studio cannot load.
    QJsonValue profile;
    int nResult = RVTools::ReadJsonFile(strLocal, profile);
    // The reader also reports success for an array, so that case is turned into a failure here.
    if (nResult == RVTools::kJsonOk && !profile.isObject())
        nResult = RVTools::kNotJson;
    if (nResult != RVTools::kJsonOk)
    {
        QJsonObject failure;
        // The result is the helper's number, -102 for text that is no JSON object or -207 for a
        // file that did not open, and not the text "-1" of the other failures. It is emitted
        // before this call returns, even when nobody is signed in.
        failure.insert(QStringLiteral("result"), nResult);
        SetMessage(failure, QStringLiteral("Failed"));
        emit signal_callback_result(Profile_UpdateFile, RVTools::JsonObjectToString(failure));
        return;
    }
    QJsonObject fields;
    fields.insert(QStringLiteral("profileName"), ProfileNameForUpload(strName));
    // The profile is written anew in compact form, so the file's own layout does not reach the
    // service.
    fields.insert(QStringLiteral("profileString"), RVTools::JsonObjectToString(profile.toObject()));
    PostApi(AccountApiUrl(), Profile_UpdateFile, fields, true);
}

void WebController::saveProfile(QString path)
{
    // Saves the profile that HandleProfileDownload kept last; before any download this is an empty
    // object.
    const QJsonObject profile = m_lastProfile.isObject() ? m_lastProfile.toObject() : QJsonObject();
    const QByteArray text = QJsonDocument(profile).toJson(QJsonDocument::Indented);
    // Through a temporary file: a failed save leaves an older file whole.
    SafeFileWriter writer(UrlToLocalFile(path).toStdString());
    // Commit runs only after a complete write. A success emits nothing; a failure is reported
    // under Undef.
    if (!writer.Write(text.constData(), static_cast<size_t>(text.size())) || !writer.Commit())
        emit signal_callback_result(Undef,
                                    FailureText(QStringLiteral("Failed to save the profile")));
}

void WebController::checkUpdate(QString skipVersion)
{
    // Kept until the reply arrives, when updateInfo compares the offered version with it.
    m_strSkipVersion = skipVersion;
    GetUrl(UpdateCheckUrl());
}

void WebController::getBannerInfo()
{
    if (!m_bannerList.isEmpty())
    {
        // A list already held is emitted within this call, whereas a fetched one comes later;
        // receivers must cope with both.
        emit signal_callback_result(Help_Banner, RVTools::JsonArrayToString(m_bannerList));
        return;
    }
    GetUrl(BannerListUrl());
}

void WebController::getVideoInfo()
{
    if (!m_videoList.isEmpty())
    {
        emit signal_callback_result(Help_Video, RVTools::JsonArrayToString(m_videoList));
        return;
    }
    GetUrl(VideoListUrl());
}

void WebController::feedback_SendNormal(QVariantMap param)
{
    // Checked before any picture is opened: the wait would refuse it anyway.
    if (m_bWaiting)
    {
        // The refusal looks to the interface like a network failure and is emitted before the call
        // returns.
        emit signal_callback_result(Help_FeedBack, NetworkFailureText());
        return;
    }
    const QJsonObject input = QJsonObject::fromVariantMap(param);
    QNetworkRequest request(
        QUrl(ServiceUrl("/kestrel/api?apiName=createTicket") + RVTools::RandomNumberString()));
    auto body = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);

    // Works on a copy, because the pictures are still read from the input after the field is
    // removed here.
    QJsonObject fields = input;
    fields.remove(QStringLiteral("imgfiles"));
    // Only the controller names the session.
    fields.remove(QStringLiteral("tran_id"));
    // A ticket names its session "tran_id" where the form requests use "tranId", and unlike most
    // of those it is also sent when nobody is signed in.
    const QString strSessionId = GetSessionId();
    if (!strSessionId.isEmpty())
        fields.insert(QStringLiteral("tran_id"), strSessionId);
    // The service may key on these values, so they stay as it knows them.
    fields.insert(QStringLiteral("client_type"), QStringLiteral("Mac"));
    fields.insert(QStringLiteral("system_version"), RVSystem::GetOSName());
    fields.insert(QStringLiteral("graphic"), QStringLiteral("01001"));
    fields.insert(QStringLiteral("software_type"), QStringLiteral("zeno"));
    fields.insert(QStringLiteral("software_version"), QStringLiteral("2.6.4"));
    fields.insert(QStringLiteral("printer_type"), QStringLiteral("Zeno E"));
    fields.insert(QStringLiteral("gui_version"), QStringLiteral("unknown"));
    AppendTextParts(*body, fields);

    // Parts are numbered over all entries, skipped ones included.
    const QJsonArray pictures = input.value(QStringLiteral("imgfiles")).toArray();
    std::set<int> usedNumbers;
    for (int i = 0; i < pictures.size(); ++i)
    {
        // QML file dialogs give URLs.
        const QString strPath = UrlToLocalFile(pictures[i].toString());
        // A picture that is missing is skipped and the ticket still goes out. One that exists but
        // cannot be opened, a folder included, gives up the whole ticket below; the body and the
        // files already opened are freed on return.
        if (!QFileInfo::exists(strPath))
        {
            LogTicketWarning(QStringLiteral("文件不存在：") + strPath);
            continue;
        }
        std::unique_ptr<QFile> file = OpenTicketFile(strPath);
        if (!file)
        {
            LogTicketWarning(QStringLiteral("打开文件 失败：") + strPath);
            emit signal_callback_result(Help_FeedBack,
                                        FailureText(QStringLiteral("Failed to open a picture")));
            return;
        }
        // With three entries of which the second is missing, the parts are "file1" and "file3".
        // The "pic" name gets a random number that is fresh within this ticket.
        AppendFilePart(*body, std::move(file), "image/jpeg", QStringLiteral("file%1").arg(i + 1),
                       QStringLiteral("pic%1").arg(FreshPictureNumber(usedNumbers)));
    }

    // Ownership of the body passes with the call, and SendRequest frees it on its early returns as
    // well.
    const BlockingReply reply =
        SendRequest(QStringLiteral("upload_feedback"), request, body.release());
    // Emitting would use an object that no longer exists.
    if (reply.bControllerGone)
        return;
    emit signal_callback_result(
        Help_FeedBack, reply.bGood ? RVTools::DecodeUtf8(reply.data) : NetworkFailureText());
}

QString WebController::CrashFolder() const
{
    if (!m_options.strCrashFolder.isEmpty())
        return m_options.strCrashFolder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/crashes");
}

QStringList WebController::CrashDumps() const
{
    const QDir folder(CrashFolder());
    if (!folder.exists())
        return QStringList();
    // Sorted by name, so as long as the folder does not change, each call puts the same dump
    // first.
    return folder.entryList({QStringLiteral("*.dmp")}, QDir::Files | QDir::Readable, QDir::Name);
}

// Sends one ticket with the first dump by name, waits for it and emits no signal; the outcome is
// only the return value. The dumps are left in place, and removing them is a separate call to
// DeleteCrashDumps.
bool WebController::UploadCrashReport()
{
    const QStringList dumps = CrashDumps();
    if (dumps.isEmpty())
        return false;
    const QString strClientType = QStringLiteral("Windows");
    const QString strVersion = QStringLiteral("0.0.0.1");
    const QString strOsName = RVSystem::GetOSName();

    QJsonObject fields;
    fields.insert(QStringLiteral("e_mail"), m_settings.strCrashMailbox);
    fields.insert(QStringLiteral("client_type"), strClientType);
    fields.insert(QStringLiteral("system_version"), strOsName);
    fields.insert(QStringLiteral("software_version"), strVersion);
    fields.insert(QStringLiteral("software_type"), QStringLiteral("zeno"));
    fields.insert(QStringLiteral("subject"),
                  QStringLiteral("Crash %1 %2 on %3").arg(strClientType, strVersion, strOsName));
    fields.insert(QStringLiteral("description"),
                  QStringLiteral("crash ") + Now().toString(Qt::ISODateWithMs));
    const QString strSessionId = GetSessionId();
    if (!strSessionId.isEmpty())
        fields.insert(QStringLiteral("tran_id"), strSessionId);

    auto body = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    AppendTextParts(*body, fields);
    // A dump removed since the listing leaves a ticket without a file.
    const QString strDump = QDir(CrashFolder()).filePath(dumps.first());
    if (QFileInfo::exists(strDump))
    {
        std::unique_ptr<QFile> file = OpenTicketFile(strDump);
        if (!file)
        {
            LogTicketWarning(QStringLiteral("打开文件 失败：") + dumps.first());
            // Without the file no ticket is sent; the body is freed on return.
            return false;
        }
        AppendFilePart(*body, std::move(file), "text", QStringLiteral("file1"),
                       QStringLiteral("crash.dmp"));
    }
    const QNetworkRequest request(
        QUrl(ServiceUrl("/kestrel/api?apiName=createTicket") + RVTools::RandomNumberString()));
    const BlockingReply reply =
        SendRequest(QStringLiteral("upload_feedback"), request, body.release());
    // Only the local outcome is read, which holds even if the controller was destroyed during the
    // wait.
    return reply.bGood;
}

bool WebController::DeleteCrashDumps()
{
    const QStringList dumps = CrashDumps();
    QDir folder(CrashFolder());
    for (const QString& strDump : dumps)
        folder.remove(strDump);
    // Tells whether there were dumps to delete; a removal that fails does not change the answer.
    return !dumps.isEmpty();
}

QDateTime WebController::Now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTime();
}

void WebController::saveSignIn(QString usrName, QString usrPwd)
{
    // Without a store, or with an empty name or password, nothing is written and an older entry
    // stays.
    if (m_options.pCredentialStore && !usrName.isEmpty() && !usrPwd.isEmpty())
        m_options.pCredentialStore->Write(usrName, usrPwd);
}

void WebController::autoSignIn(QString usrName)
{
    const QString strPwd = storedPassword(usrName);
    // When no password is stored the call ends silently: no request is sent and no signal comes.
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
    // The length alone separates a session from an error code: "d" has one character and leads to
    // the failure below.
    if (strTranId.size() == kSessionIdLength)
    {
        reply.insert(QStringLiteral("result"), QStringLiteral("0"));
        SetMessage(reply, QStringLiteral("Login Success"));
        // Must be stored before the list is requested, because that request takes its session id
        // from this record and would otherwise not be sent.
        m_loginRecord = reply;
        // The list is asked for before the interface hears of the sign-in.
        getPrintProfileList();
        return;
    }
    SetMessage(reply, SignInFailureMessage(strTranId));
    reply.insert(QStringLiteral("result"), QStringLiteral("-4501"));
    // A failed attempt also ends a session that an earlier sign-in had opened.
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
    // A missing "result" or one sent as a text reads as 0 too, so such a reply also counts as a
    // logout.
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

void WebController::HandleProfileDownload(QJsonObject& reply)
{
    if (ResultNumber(reply) != 0.0)
    {
        SetMessage(reply, QStringLiteral("Failed"));
        return;
    }
    QJsonValue profile;
    // "profileString" is a text that itself contains JSON, so it is parsed a second time here.
    if (RVTools::StringToJson(reply.value(QStringLiteral("profileString")).toString(), profile) ==
            RVTools::kJsonOk &&
        profile.isObject())
    {
        // Kept for saveProfile. A failed download does not touch it, so the profile fetched before
        // remains the one that would be saved.
        m_lastProfile = profile;
        return;
    }
    // A success without a profile: the view would open its save dialog and
    // write the profile downloaded before under this one's name.
    reply.insert(QStringLiteral("result"), RVTools::kNotJson);
    SetMessage(reply, QStringLiteral("Failed"));
}

void WebController::HandleProfileChange(QJsonObject& reply)
{
    const double fResult = ResultNumber(reply);
    // On success the list is asked for again, so the interface also receives the changed list; the
    // reply itself gets no message. Comparing doubles exactly is sound because small whole numbers
    // have exact values.
    if (fResult == 0.0)
        getPrintProfileList();
    else if (fResult == 1.0)
        SetMessage(reply, QStringLiteral("The Profile name is too long"));
    else
        SetMessage(reply, QStringLiteral("Failed"));
}

bool WebController::updateInfo(const QString& strReply, QString& strEmit) const
{
    QJsonValue value;
    QJsonObject reply;
    if (RVTools::StringToJson(strReply, value) == RVTools::kJsonOk && value.isObject())
        reply = value.toObject();

    // "NOTE" is a text that holds a JSON array of lines.
    QString strNote;
    if (reply.contains(QStringLiteral("NOTE")))
    {
        QJsonValue lines;
        if (RVTools::StringToJson(reply.value(QStringLiteral("NOTE")).toString(), lines) ==
                RVTools::kJsonOk &&
            lines.isArray())
        {
            for (const QJsonValue& line : lines.toArray())
                strNote += line.toString() + QLatin1Char('\n');
        }
    }
    // A "NOTE" of ["a","b"] becomes "a", a line feed, "b" and a line feed. A missing, unreadable
    // or empty one becomes the text "Null", so the field is always present.
    reply.insert(QStringLiteral("NOTE"), strNote.isEmpty() ? QStringLiteral("Null") : strNote);
    if (reply.contains(QStringLiteral("URL")))
        reply.insert(QStringLiteral("URL"), WebLinkOrEmpty(reply.value(QStringLiteral("URL"))));

    strEmit = RVTools::JsonObjectToString(reply);
    dl_log(kLogDebug, __LINE__, "updateInfo", __FILE__, "%s", qUtf8Printable(strEmit));
    // A failed check, or a reply that names no version, offers nothing.
    const QString strVersion = reply.value(QStringLiteral("Version")).toString();
    // The versions are compared as texts and only for equality: any version other than the skipped
    // one is offered, whichever is the newer.
    return !strVersion.isEmpty() && strVersion != m_strSkipVersion;
}

QString WebController::bannerInfo(const QString& strReply)
{
    if (strReply.isEmpty())
    {
        // The request failed: the default banner shows, and the next call asks
        // the service again.
        QJsonObject entry;
        entry.insert(QStringLiteral("url"), m_settings.strSiteUrl);
        entry.insert(QStringLiteral("path"), QStringLiteral("qrc:///res/image/banner_default.png"));
        return RVTools::JsonArrayToString(QJsonArray{entry});
    }
    const QJsonArray list = ServiceList(strReply);
    // An empty list is not kept, so getBannerInfo asks the service again next time.
    if (!list.isEmpty())
        m_bannerList = list;
    return RVTools::JsonArrayToString(list);
}

QString WebController::videoInfo(const QString& strReply)
{
    dl_log(kLogDebug, __LINE__, "videoInfo", __FILE__, "%s", qUtf8Printable(strReply));
    QJsonArray list = ServiceList(strReply);
    QJsonObject tutorial;
    tutorial.insert(QStringLiteral("title"), QStringLiteral("G-code Tutorial"));
    tutorial.insert(QStringLiteral("url_pic"), QStringLiteral("qrc:///res/image/help_doc.png"));
    tutorial.insert(QStringLiteral("url"), m_settings.strTutorialUrl);
    // Appended after the service's entries on each path, so even a failed request shows the
    // tutorial. The kept list already includes it, and getVideoInfo can emit that list as it
    // stands.
    list.append(tutorial);
    // A failed request is not cached, so the next call asks the service again.
    if (!strReply.isEmpty())
        m_videoList = list;
    return RVTools::JsonArrayToString(list);
}

void WebController::HandleResetPassword(QJsonObject& reply) const
{
    // The result is compared as a text, so anything but "0" gets the failure message.
    if (ResultText(reply) == QLatin1String("0"))
        SetMessage(reply, QStringLiteral(
                              "Please login the registered email to complete the password reset"));
    else
        SetMessage(reply, QStringLiteral("Failed to reset password, the account is not existed"));
}
