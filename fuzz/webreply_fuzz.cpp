// Web service replies on arbitrary bytes: the decode and dispatch of the web
// client under a chosen reply address (an API address, a GET address or
// another), optionally behind an "apiName" of a known request, then perhaps
// a call for the cached banner or video list, and the public-address page
// reader. Every reply must give exactly one answer to the interface (an
// update reply at most one); each answer must have its kind's shape: an
// object for account, profile and update replies, a list for banners and
// videos (the videos ending in the tutorial), links from the service only
// web links, and a profile download that reports success only with a
// profile.
//
// Input: byte 0 picks the address (low four bits) and whether the banner
// (bit 4) or the video list (bits 4 and 5) is asked for afterwards; byte 1
// holds flags (bit 0: the request succeeded; bit 1: prefix an "apiName"
// whose row is picked by the upper bits); the rest is the reply.
//
//   scripts/fuzz.sh fuzz_webreply 600

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Tools/rvsystem.h"
#include "Tools/rvtools.h"
#include "Tools/webcontroller.h"
#include "foundation/assertreport.h"
#include "foundation/dllog.h"

namespace
{
const char* const kApiNames[] = {
    "createTicket",      "login",
    "register",          "logout",
    "resetPassword",     "checkUsername",
    "checkEmail",        "getMyDeviceList",
    "bindDevice",        "unbindDevice",
    "listPrintProfiles", "getPrintProfile",
    "delPrintProfile",   "addOrUpdatePrintProfile",
};

struct Answer
{
    WebController::RequestType type;
    QString strData;
};

struct Harness
{
    WebController* pController = nullptr;
    std::vector<Answer> answers;  // of the current input
};

Harness& TheHarness()
{
    // Never freed: the application and the controller live for the run.
    static Harness* const s_pHarness = []
    {
        static int s_argc = 1;
        static char s_szName[] = "fuzz_webreply";
        static char* s_argv[] = {s_szName, nullptr};
        new QCoreApplication(s_argc, s_argv);

        auto* pHarness = new Harness;
        // A plain http base: whatever a handler asks for next is never sent.
        WebControllerOptions options;
        WebServiceSettings settings = WebServiceSettings::Defaults();
        settings.strBaseUrl = QStringLiteral("http://127.0.0.1:9");
        options.settings = settings;
        pHarness->pController = new WebController(std::move(options));
        QObject::connect(pHarness->pController, &WebController::signal_callback_result,
                         [pHarness](WebController::RequestType type, const QString& strData) {
                             pHarness->answers.push_back(Answer{type, strData});
                         });
        return pHarness;
    }();
    return *s_pHarness;
}

void Require(bool bCondition)
{
    if (!bCondition)
        __builtin_trap();
}

bool IsObjectType(WebController::RequestType type)
{
    switch (type)
    {
        case WebController::Undef:
        case WebController::User_Login:
        case WebController::User_Register:
        case WebController::User_Logout:
        case WebController::User_ResetPassword:
        case WebController::Profile_GetFile:
        case WebController::Profile_DelFile:
        case WebController::Profile_UpdateFile:
        case WebController::Check_Update:
            return true;
        default:
            return false;
    }
}

bool IsWebLinkOrEmpty(const QJsonValue& value)
{
    if (!value.isString())
        return false;
    if (value.toString().isEmpty())
        return true;
    const QUrl url(value.toString());
    return (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void CheckList(const QJsonDocument& document)
{
    Require(document.isArray());
    for (const QJsonValue& entry : document.array())
    {
        if (entry.isObject() && entry.toObject().contains(QStringLiteral("url")))
            Require(IsWebLinkOrEmpty(entry.toObject().value(QStringLiteral("url"))));
    }
}

void CheckAnswer(const Answer& answer)
{
    const QJsonDocument document = QJsonDocument::fromJson(answer.strData.toUtf8());
    if (IsObjectType(answer.type))
        Require(document.isObject());
    const QJsonObject object = document.object();
    switch (answer.type)
    {
        case WebController::Help_Banner:
            CheckList(document);
            break;
        case WebController::Help_Video:
        {
            CheckList(document);
            const QJsonArray list = document.array();
            Require(!list.isEmpty() && list.last().toObject().value(QStringLiteral("title")) ==
                                           QJsonValue(QStringLiteral("G-code Tutorial")));
            break;
        }
        case WebController::Check_Update:
            Require(!object.value(QStringLiteral("Version")).toString().isEmpty());
            Require(!object.value(QStringLiteral("NOTE")).toString().isEmpty());
            if (object.contains(QStringLiteral("URL")))
                Require(IsWebLinkOrEmpty(object.value(QStringLiteral("URL"))));
            break;
        case WebController::Profile_GetFile:
        {
            // The view saves on a 0; that needs a profile.
            const QJsonValue result = object.value(QStringLiteral("result"));
            if (!result.isDouble() || result.toDouble() == 0.0)
            {
                QJsonValue profile;
                Require(RVTools::StringToJson(
                            object.value(QStringLiteral("profileString")).toString(), profile) ==
                            RVTools::kJsonOk &&
                        profile.isObject());
            }
            break;
        }
        default:
            break;
    }
}

void CheckAnswers(const Harness& harness)
{
    for (const Answer& answer : harness.answers)
        CheckAnswer(answer);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dl_set_console_enable(0);
    dl_set_file_enable(0);
    HvSetAssertHandler([](const AssertReport&) {});
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    TheHarness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 2)
        return 0;
    Harness& harness = TheHarness();
    WebController& controller = *harness.pController;

    const QString addresses[] = {
        controller.AccountApiUrl(), controller.DeviceApiUrl(),   controller.VideoListUrl(),
        controller.BannerListUrl(), controller.UpdateCheckUrl(), QStringLiteral("https://x/y"),
    };
    const QString& strAddress = addresses[(pData[0] & 0x0f) % 6];
    const bool bGood = (pData[1] & 1) != 0;
    QByteArray reply;
    if (pData[1] & 2)
    {
        const size_t nRow = (pData[1] >> 2) % (sizeof kApiNames / sizeof kApiNames[0]);
        reply = QByteArray("{\"apiName\":\"") + kApiNames[nRow] + "\",";
    }
    reply.append(reinterpret_cast<const char*>(pData + 2), static_cast<int>(nSize - 2));

    harness.answers.clear();
    controller.DispatchReply(reply, strAddress, bGood);
    // Every reply gives exactly one answer; only an update reply (known by
    // its address, as these replies name no update check) may give none.
    const bool bUpdateAddress = &strAddress == &addresses[4];
    Require(harness.answers.size() == 1 || (bUpdateAddress && harness.answers.empty()));
    CheckAnswers(harness);

    // Requests the handlers made end as failures, in the event loop; so does
    // a list that is not cached yet.
    harness.answers.clear();
    const bool bAskList = (pData[0] & 0x10) != 0;
    const WebController::RequestType listType =
        (pData[0] & 0x20) ? WebController::Help_Video : WebController::Help_Banner;
    if (bAskList)
    {
        if (listType == WebController::Help_Video)
            controller.getVideoInfo();
        else
            controller.getBannerInfo();
    }
    QCoreApplication::processEvents();
    CheckAnswers(harness);
    if (bAskList)
    {
        size_t nLists = 0;
        for (const Answer& answer : harness.answers)
            nLists += answer.type == listType ? 1 : 0;
        Require(nLists == 1);
    }

    RVSystem::ParsePublicIpPage(RVTools::DecodeUtf8(reply));
    return 0;
}
