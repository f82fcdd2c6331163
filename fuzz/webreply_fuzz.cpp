// Web service replies on arbitrary bytes: the decode and dispatch of the web
// client under a chosen reply address (an API address, a GET address or
// another), optionally behind an "apiName" of a known request, and the
// public-address page reader. Every reply must give exactly one answer to
// the interface; a handled account reply must be a JSON object.
//
// Input: byte 0 picks the address, byte 1 holds flags (bit 0: the request
// succeeded; bit 1: prefix an "apiName" whose row is picked by the upper
// bits), the rest is the reply.
//
//   scripts/fuzz.sh fuzz_webreply 600

#include <QCoreApplication>
#include <QJsonDocument>
#include <cstddef>
#include <cstdint>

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

struct Harness
{
    WebController* pController = nullptr;
    int nAnswers = 0;
    WebController::RequestType lastType = WebController::Undef;
    QString strLastData;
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
                         [pHarness](WebController::RequestType type, const QString& strData)
                         {
                             ++pHarness->nAnswers;
                             pHarness->lastType = type;
                             pHarness->strLastData = strData;
                         });
        return pHarness;
    }();
    return *s_pHarness;
}

bool IsAccountType(WebController::RequestType type)
{
    return type == WebController::User_Login || type == WebController::User_Register ||
           type == WebController::User_Logout || type == WebController::User_ResetPassword;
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
    const QString& strAddress = addresses[pData[0] % 6];
    const bool bGood = (pData[1] & 1) != 0;
    QByteArray reply;
    if (pData[1] & 2)
    {
        const size_t nRow = (pData[1] >> 2) % (sizeof kApiNames / sizeof kApiNames[0]);
        reply = QByteArray("{\"apiName\":\"") + kApiNames[nRow] + "\",";
    }
    reply.append(reinterpret_cast<const char*>(pData + 2), static_cast<int>(nSize - 2));

    const int nBefore = harness.nAnswers;
    controller.DispatchReply(reply, strAddress, bGood);
    if (harness.nAnswers != nBefore + 1)
        __builtin_trap();  // every reply gives exactly one answer
    if (IsAccountType(harness.lastType) &&
        !QJsonDocument::fromJson(harness.strLastData.toUtf8()).isObject())
        __builtin_trap();  // a handled account reply is an object
    // Requests the handlers made end as failures, in the event loop.
    QCoreApplication::processEvents();

    RVSystem::ParsePublicIpPage(RVTools::DecodeUtf8(reply));
    return 0;
}
