// Tesk's local server on arbitrary bytes: the fuzzer's bytes go in pieces
// of its choosing over several connections of the studio's side, through
// the server's receive, frame assembly and dispatch, with the replies read
// back. Nothing may crash, hang or grow without bound, and every reply must
// be a whole frame of a server command word.
//
// Input: byte 0 picks the number of connections (1 to 4); then pieces of a
// head byte (low two bits: the connection, the rest: the piece's length
// minus one) and that many bytes; head byte 0xFF closes and reopens the
// connection of the next byte.
//
//   scripts/fuzz.sh fuzz_tesk_server 600

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "companion/TeskAgent.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "tests/support/root_stub.h"
#include "tests/support/simprinter/fakeusbapi.h"
#include "tests/support/studio_client.h"

namespace
{
struct Rig
{
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<TLanguage> language;
    std::unique_ptr<TeskAgent> agent;
    std::unique_ptr<RootStub> root;
};

Rig& TheRig()
{
    static Rig* s_pRig = []
    {
        static int argc = 1;
        static char name[] = "fuzz_tesk_server";
        static char* argv[] = {name, nullptr};
        auto* pRig = new Rig;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pRig->app = std::make_unique<QCoreApplication>(argc, argv);
        std::string strTemplate = "/tmp/hv-fuzz-tesk-XXXXXX";
        const char* szDir = mkdtemp(strTemplate.data());
        if (szDir == nullptr)
            std::abort();
        const QString strDir = QString::fromLocal8Bit(szDir);
        QDir().mkpath(strDir + "/run");
        QFile::setPermissions(strDir + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (strDir + "/run").toUtf8());
        qputenv("XDG_DATA_HOME", (strDir + "/data").toUtf8());
        pRig->language = std::make_unique<TLanguage>(strDir + "/lang", strDir + "/work");
        AgentConfig config;
        // No printers: an empty fake bus, and nothing on the network is asked.
        config.pUsbApi = std::make_shared<FakeUsbApi>();
        pRig->agent = std::make_unique<TeskAgent>(config);
        pRig->root = std::make_unique<RootStub>();
        TeskAgent::ConnectQml(pRig->agent.get(), pRig->root.get());
        if (pRig->agent->ServerPath().isEmpty())
            std::abort();
        return pRig;
    }();
    return *s_pRig;
}

void Check(bool b)
{
    if (!b)
        std::abort();
}

// Lets the agent and the clients take what has arrived; local sockets of
// one process need no waiting, only rounds of event processing.
void Spin(int nRounds)
{
    for (int i = 0; i < nRounds; ++i)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    HvSetAssertHandler([](const AssertReport&) {});
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    TheRig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    Rig& rig = TheRig();
    if (nSize == 0)
        return 0;
    const int nConnections = 1 + pData[0] % 4;
    std::vector<std::unique_ptr<StudioClient>> clients;
    for (int i = 0; i < nConnections; ++i)
    {
        clients.push_back(std::make_unique<StudioClient>());
        Check(clients.back()->Connect(rig.agent->ServerPath()));
    }
    size_t nAt = 1;
    while (nAt < nSize)
    {
        const uint8_t nHead = pData[nAt++];
        if (nHead == 0xFF && nAt < nSize)
        {
            auto& pClient = clients[pData[nAt++] % clients.size()];
            pClient = std::make_unique<StudioClient>();
            Check(pClient->Connect(rig.agent->ServerPath()));
            continue;
        }
        const size_t nLen = std::min<size_t>((nHead >> 2) + 1, nSize - nAt);
        clients[(nHead & 3) % clients.size()]->SendRaw(
            QByteArray(reinterpret_cast<const char*>(pData + nAt), static_cast<int>(nLen)));
        nAt += nLen;
        Spin(1);
    }
    Spin(4);
    rig.agent->JoinWorkers();
    Spin(4);
    for (const auto& pClient : clients)
    {
        for (const QString& strReply : pClient->Replies())
            Check(strReply.startsWith("serv_getprinter ") ||
                  strReply.startsWith("serv_getcurprinterinfo "));
    }
    clients.clear();
    Spin(4);
    rig.root->Clear();
    // What a connection left half sent goes with it.
    Check(rig.agent->m_LocalSockets.size() <= 4);
    return 0;
}
