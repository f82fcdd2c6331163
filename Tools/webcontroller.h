#pragma once

// The studio's client of the maker's web service: account, cloud print
// profiles, bound printers, update check, news banner, tutorial videos and
// feedback tickets. The account view creates the one instance through QML
// and calls its invokable methods; every answer comes back as
// signal_callback_result with the request's type and a JSON text.
//
// Links that come from the service (the update offer's "URL", each banner
// and video "url") are opened by the desktop, so only http and https links
// pass; any other becomes "". Local failures (a profile that cannot be read
// or saved, a feedback picture that cannot be opened) are reported through
// the same signal.
//
// Every request goes to the configured service address over verified TLS.
// That address must be https: with any other, one error line is written at
// construction and every call fails without traffic. Redirects are never
// followed, so a session stays on one host. A reply counts only when it
// finished without a network error and with a 2xx status; otherwise its text
// is empty and the failure path runs. No password, request body or session
// id is ever written to a log.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "Tools/websettings.h"

class ICredentialStore;
class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;

// What a WebController is built with besides its parent. The defaults are
// the studio's; tests shorten the waits and choose the clock, the store and
// the settings.
struct WebControllerOptions
{
    static constexpr int kDefaultReplyTimeoutMs = 30000;
    static constexpr int kDefaultBlockingTimeoutMs = 60000;

    // An asynchronous request that has not finished by then is aborted and
    // handled as a failure, so a silent server cannot keep the interface
    // waiting.
    int nReplyTimeoutMs = kDefaultReplyTimeoutMs;
    // The longest wait of SendRequest.
    int nBlockingTimeoutMs = kDefaultBlockingTimeoutMs;
    // The local date and time of a registration or a crash report; empty:
    // the computer's clock.
    std::function<QDateTime()> clock;
    // The folder of crash dumps; empty: "crashes" in the program's folder.
    QString strCrashFolder;
    // Where the automatic sign-in keeps the password; null: nothing is kept.
    std::shared_ptr<ICredentialStore> pCredentialStore;
    // The service settings; empty: read from the settings store.
    std::optional<WebServiceSettings> settings;
};

class WebController : public QObject
{
    Q_OBJECT

public:
    enum RequestType
    {
        Undef = -1,
        Help_Video = 0,
        Help_Banner = 1,
        Help_FeedBack = 2,
        User_Login = 5,
        User_Register = 6,
        User_Logout = 7,
        User_ResetPassword = 8,
        User_CheckUserName = 9,
        User_CheckEmail = 10,
        Account_GetDeviceList = 11,
        Account_BindDevice = 13,
        Account_unBindDevice = 14,
        Profile_GetFilesList = 15,
        Profile_GetFile = 16,
        Profile_DelFile = 17,
        Profile_UpdateFile = 18,
        Check_Update = 20,
    };
    Q_ENUM(RequestType)

    // The outcome of SendRequest: the bytes the reply held, and whether the
    // reply was a good one (no network error, a 2xx status, in time). With
    // bControllerGone the controller was destroyed during the wait: the
    // caller must not touch it any more.
    struct BlockingReply
    {
        QByteArray data;
        bool bGood = false;
        bool bControllerGone = false;
    };

    // The studio's controller: settings from the settings store, the
    // desktop's credential store, the default waits.
    explicit WebController(QObject* parent = nullptr);
    explicit WebController(WebControllerOptions options, QObject* parent = nullptr);
    ~WebController() override;

    // Registers the creatable QML type "WebController" 1.0 under the import
    // "WebController"; called once by main before the interface loads.
    static void RegisterQmlType();
    // What the controllers made without options (the one the account view
    // creates through QML) are built with from now on; empty: the studio's
    // own. Tests of the whole window point it at a test service and a fake
    // credential store.
    static void SetDefaultOptions(std::function<WebControllerOptions()> makeOptions);

    // Full service addresses.
    QString VideoListUrl() const;
    QString BannerListUrl() const;
    QString UpdateCheckUrl() const;
    QString AccountApiUrl() const;
    QString DeviceApiUrl() const;
    // Whether requests can be sent at all: the base address is https.
    bool IsServiceUsable() const { return m_bServiceUsable; }

    // One form-encoded API call; with bNeedSession, dropped without a request
    // or a signal while nobody is signed in, and otherwise given "tranId".
    void PostApi(const QString& strUrl, RequestType type, QJsonObject fields, bool bNeedSession);
    // Posts a form-encoded body; the reply reaches parsingJson.
    void PostForm(const QString& strUrl, const QByteArray& body);
    // Starts a GET; the reply reaches parsingJson.
    void GetUrl(const QString& strUrl);
    // The session id: the login record's "tranId"; empty while signed out.
    QString GetSessionId() const;
    // The type whose API name is strApiName (the last such row); false for
    // an empty name or none.
    bool FindRequestType(const QString& strApiName, RequestType& type) const;
    // Posts the body (which the call takes over) and waits in a local event
    // loop for the reply, at most the blocking wait. A second call while one
    // waits is refused at once. A controller destroyed during the wait is
    // not touched again; the call then returns a failure.
    BlockingReply SendRequest(const QString& strName, QNetworkRequest request,
                              QHttpMultiPart* pBody);

    // What parsingJson does with a finished reply: bytes (used only when
    // bGood) and the address that was asked. Public so that tests and the
    // fuzz target can drive the decode and the dispatch directly.
    void DispatchReply(const QByteArray& bytes, const QString& strAddress, bool bGood);

    // The body of a form-encoded call: "apiName", then the fields in
    // ascending order of name, each key and value percent-encoded from UTF-8
    // (all but letters, digits and "-._~"), so that any standard form decoder
    // reads back exactly what was sent. A field that is not a text is sent
    // empty.
    static QByteArray BuildFormBody(const QString& strApiName, const QJsonObject& fields);
    // A profile name as it is uploaded: at most kMaxProfileNameLength UTF-16
    // units, one fewer where the cut would split a surrogate pair.
    static constexpr int kMaxProfileNameLength = 46;
    static QString ProfileNameForUpload(const QString& strName);

    // Crash reports. The dumps are the readable "*.dmp" files of the crash
    // folder, by file name. UploadCrashReport files one ticket with the first
    // dump (true when the service took it); DeleteCrashDumps removes every
    // listed dump and tells whether there was any.
    QStringList CrashDumps() const;
    bool UploadCrashReport();
    bool DeleteCrashDumps();

    // The fields of a registration made at the given local time: "ts",
    // "salt" (ending in the sign constant) and "md5" over the signed text.
    static QJsonObject RegistrationFields(const QString& strName, const QString& strEmail,
                                          const QString& strPwd, const QString& strCfmPwd,
                                          const QDateTime& time, const QString& strSignConstant);

signals:
    // Declared for the interface; the controller raises only
    // signal_callback_result.
    void sig_acconut_result(int type, QString data);
    void sig_userDevice_result(int type, QString data);
    void sig_help_result(int type, QVariantList data);
    void signal_callback_result(RequestType type, QString data);

public slots:
    void parsingJson(QNetworkReply* reply);

public:
    Q_INVOKABLE void checkUpdate(QString skipVersion = QString());
    Q_INVOKABLE void getVideoInfo();
    Q_INVOKABLE void getBannerInfo();
    Q_INVOKABLE void userLogout();
    Q_INVOKABLE void userResetPwd(QString usrName);
    Q_INVOKABLE void userLogin(QString usrName, QString usrPwd);
    Q_INVOKABLE void userRegister(QString usrName, QString usrEmail, QString usrPwd,
                                  QString cfmPwd);
    Q_INVOKABLE void unBindDevice(QString sn, bool bBind = false);
    Q_INVOKABLE void getMyDeviceList();
    Q_INVOKABLE void feedback_SendNormal(QVariantMap param);
    Q_INVOKABLE void getPrintProfileList();
    Q_INVOKABLE void getPrintProfile(QString name);
    Q_INVOKABLE void delPrintProfile(QString name);
    Q_INVOKABLE void updatePrintProfile(QString filePath, QString fileName);
    Q_INVOKABLE void saveProfile(QString path);

    // Automatic sign-in through the credential store: the password is kept
    // there under the user name and nowhere else; without a store nothing is
    // kept. autoSignIn signs in with the kept password, or sends nothing when
    // none is kept. storedPassword hands it back only to fill the sign-in
    // page's masked field.
    Q_INVOKABLE void saveSignIn(QString usrName, QString usrPwd);
    Q_INVOKABLE void autoSignIn(QString usrName);
    Q_INVOKABLE void clearSignIn(QString usrName);
    Q_INVOKABLE QString storedPassword(QString usrName);

private:
    void InitApiNames();
    QString ServiceUrl(const char* szPath) const;
    bool IsServiceAddress(const QUrl& url) const;
    // Hands a request that may not be sent to the failure path, as if its
    // connection had failed, once control is back in the event loop.
    void FailWithoutTraffic(const QString& strUrl);

    void HandleLogin(QJsonObject& reply);
    void HandleRegister(QJsonObject& reply) const;
    void HandleLogout(QJsonObject& reply);
    void HandleResetPassword(QJsonObject& reply) const;
    void HandleProfileDownload(QJsonObject& reply);
    void HandleProfileChange(QJsonObject& reply);
    // The update, banner and video replies. updateInfo gives the text and
    // whether it is an offer to show.
    bool updateInfo(const QString& strReply, QString& strEmit) const;
    QString bannerInfo(const QString& strReply);
    QString videoInfo(const QString& strReply);

    QDateTime Now() const;
    QString CrashFolder() const;

    QNetworkRequest m_request;
    QNetworkAccessManager* m_pManager = nullptr;
    QJsonValue m_lastProfile;
    QJsonArray m_videoList;
    QJsonArray m_bannerList;
    QJsonObject m_loginRecord;
    QMap<RequestType, QString> m_mapApiNames;
    QString m_strSkipVersion;

    WebControllerOptions m_options;
    WebServiceSettings m_settings;
    QString m_strBase;  // the base address without a trailing "/"
    bool m_bServiceUsable = false;
    bool m_bWaiting = false;  // SendRequest is waiting
};
