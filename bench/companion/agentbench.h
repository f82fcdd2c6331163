#pragma once

// What the companion's benchmarks share: an offscreen Qt application with
// private runtime and data folders and a message table in a temporary
// folder, made once per program (SharedEnv), a wait that runs events, and
// an agent connected to printers of the test network (ConnectAgent).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "companion/AgentConfig.h"
#include "companion/TeskAgent.h"
#include "foundation/TLanguage.h"
#include "tests/support/root_stub.h"
#include "tests/support/simprinter/fakeusbapi.h"
#include "tests/support/studio_client.h"

namespace agentbench
{

struct Env
{
    explicit Env(const char* szProgram)
    {
        static int argc = 1;
        static std::string strName;
        strName = szProgram;
        static char* argv[] = {strName.data(), nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QCoreApplication>(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        std::string strTemplate = "/tmp/hv-bench-tesk-XXXXXX";
        const char* szDir = mkdtemp(strTemplate.data());
        strDir = QString::fromLocal8Bit(szDir != nullptr ? szDir : "/tmp");
        QDir().mkpath(strDir + "/run");
        QFile::setPermissions(strDir + "/run",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (strDir + "/run").toUtf8());
        qputenv("XDG_DATA_HOME", (strDir + "/data").toUtf8());
        language = std::make_unique<TLanguage>(strDir + "/lang", strDir + "/work");
    }
    ~Env() { QDir(strDir).removeRecursively(); }
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<TLanguage> language;
    QString strDir;
};

// The program's one environment, made at the first call.
inline Env& SharedEnv()
{
    static Env env("bench_companion");
    return env;
}

// Runs events until pred holds or nMs passed; whether it holds.
inline bool WaitFor(const std::function<bool()>& pred, int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < nMs)
        StudioClient::Pump(2);
    return pred();
}

// An agent wired to the root stub, on a fake USB bus, with short searches,
// after it searched the test network and asked for a network connection to
// each printer of these serial numbers; its m_DeviceList holds those that
// connected.
inline std::unique_ptr<TeskAgent> ConnectAgent(RootStub& root, const std::vector<int>& serials)
{
    AgentConfig config;
    config.pUsbApi = std::make_shared<FakeUsbApi>();
    config.nSearchMs = 1000;
    config.nConnectPollMs = 50;
    auto agent = std::make_unique<TeskAgent>(config);
    TeskAgent::ConnectQml(agent.get(), &root);
    agent->ProcessCmd("searchnet");
    WaitFor([&] { return agent->m_NetSearchResult.size() >= serials.size(); }, 5000);
    for (int nSerial : serials)
    {
        agent->ProcessCmd(QStringLiteral("connect %1 2").arg(nSerial));
        WaitFor([&] { return agent->IsKnownDevice(nSerial); }, 6000);
    }
    return agent;
}

}  // namespace agentbench
