/*
 * Gives the companion tests a private folder tree and a TeskAgent surrounded by simulated
 * printers. A global test environment creates a temporary root and points the home, XDG and temp
 * variables into it; the folder helpers build on that root, so they are of use only once its SetUp
 * has run. AgentRig creates the network and USB printers first, then a new runtime folder, and the
 * agent last. Its methods send the agent text commands, and where the answer comes later they pump
 * events until it shows or time runs out.
 */
#include "tests/companion/companion_fixtures.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <atomic>
#include <cstdlib>

#include "foundation/TLanguage.h"
#include "foundation/dllog.h"
#include "tests/support/test_files.h"

namespace companiontest
{
namespace
{
class CompanionEnv : public testing::Environment
{
public:
    void SetUp() override
    {
        m_pRoot = std::make_unique<TempDir>();
        const QString strRoot = QString::fromStdString(m_pRoot->Path());
        for (const char* szDir :
             {"home", "config", "data", "cache", "log", "lang", "langwork", "tmp"})
            QDir().mkpath(strRoot + QLatin1Char('/') + QLatin1String(szDir));
        qputenv("HOME", (strRoot + "/home").toUtf8());
        qputenv("XDG_CONFIG_HOME", (strRoot + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (strRoot + "/data").toUtf8());
        qputenv("XDG_CACHE_HOME", (strRoot + "/cache").toUtf8());
        // The application's "Temp" folder: what a transfer leaves there is seen.
        qputenv("TMPDIR", (strRoot + "/tmp").toUtf8());
        // In test mode QStandardPaths would use its own test folders instead of the XDG variables
        // set above.
        QStandardPaths::setTestModeEnabled(false);
        dl_set_dir((strRoot + "/log/").toUtf8().constData());
        // Must be set before FreshRuntimeDir(), which builds its path from it.
        s_strRoot = strRoot;
        FreshRuntimeDir();
        // The shipped translation file beside the test program, as Tesk has it.
        m_pLanguage = std::make_unique<TLanguage>(QCoreApplication::applicationDirPath(),
                                                  strRoot + "/langwork");
    }
    void TearDown() override
    {
        // The translation object was given a work folder below the root, so it goes before the
        // root does.
        m_pLanguage.reset();
        m_pRoot.reset();
    }

    static QString s_strRoot;

private:
    std::unique_ptr<TempDir> m_pRoot;
    std::unique_ptr<TLanguage> m_pLanguage;
};
QString CompanionEnv::s_strRoot;

// The initializer registers the environment before main() runs. GoogleTest takes ownership of the
// pointer and deletes it.
const bool g_bRegistered = (testing::AddGlobalTestEnvironment(new CompanionEnv), true);
std::atomic<int> g_nRuntimeDirs{0};
QString g_strRuntime;
}  // namespace

QString RuntimeDir()
{
    // The folder of the last FreshRuntimeDir() call, even after BlockRuntimeFolders() has pointed
    // the variable elsewhere.
    return g_strRuntime;
}

QString HomeDir()
{
    (void)g_bRegistered;
    return CompanionEnv::s_strRoot + "/home";
}

QString LogDir()
{
    return CompanionEnv::s_strRoot + "/log";
}

QString FreshRuntimeDir()
{
    // The counter is raised first, so the names run from run1 upwards and no folder is used twice
    // in one program run.
    g_strRuntime = CompanionEnv::s_strRoot + QStringLiteral("/run%1").arg(++g_nRuntimeDirs);
    QDir().mkpath(g_strRuntime);
    ::chmod(g_strRuntime.toUtf8().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", g_strRuntime.toUtf8());
    return g_strRuntime;
}

// Puts plain files where runtime folders are expected, so no folder can be made there. Besides the
// XDG path this blocks "runtime-<user>", the fallback Qt uses in the temp folder, provided strTmp
// is that folder. The variable stays changed until the next FreshRuntimeDir().
void BlockRuntimeFolders(const QString& strTmp)
{
    const passwd* pUser = ::getpwuid(::geteuid());
    const QString strUser = pUser != nullptr ? QString::fromLocal8Bit(pUser->pw_name) : QString();
    WriteWholeFile((strTmp + "/not-a-folder").toStdString(), "x");
    WriteWholeFile((strTmp + "/runtime-" + strUser).toStdString(), "x");
    qputenv("XDG_RUNTIME_DIR", (strTmp + "/not-a-folder").toUtf8());
}

// The condition is tested before any event is pumped, so one that already holds returns at once.
// It is tested once more after the time limit, and may run many times, so it should have no side
// effects.
bool WaitFor(const std::function<bool()>& pred, int nWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred())
    {
        if (timer.elapsed() > nWaitMs)
            return pred();
        StudioClient::Pump(2);
    }
    return true;
}
}  // namespace companiontest

using namespace companiontest;

testing::AssertionResult TestNetworkReady()
{
    std::string strWhy;
    if (testnet::Ready(&strWhy))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << strWhy;
}

AgentConfig TestAgentConfig()
{
    // Short times in milliseconds that fit the rig's own limits: the 3000 ms connect window ends
    // well before the 6000 ms that ConnectNet() waits.
    AgentConfig config;
    config.nSearchMs = 600;
    config.nLongSearchMs = 900;
    config.nConnectPollMs = 50;
    config.nConnectWindowMs = 3000;
    config.nPollerStopWaitMs = 20000;
    return config;
}

AgentRig::AgentRig(int nNet, int nUsb, std::function<void(int, bool, SimPrinterConfig&)> config,
                   std::function<void(AgentConfig&)> agentConfig)
    : usb(std::make_shared<FakeUsbApi>())
{
    for (int i = 0; i < nNet; ++i)
    {
        SimPrinterConfig c = SimPrinterConfig::Extended(kNetSerialBase + i, 0x10505);
        // Runs before the printer is built from c, so a test can change its settings; the flag is
        // false for network and true for USB printers.
        if (config)
            config(i, false, c);
        RigNetPrinter p;
        p.printer = std::make_unique<SimPrinter>(c);
        p.net = std::make_unique<SimNetPrinter>(*p.printer, i);
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(p.net->Ok()) << "printer " << i << " could not bind its sockets";
        // Moving the entry leaves the SimPrinter at its address, so the reference held by net
        // stays valid.
        net.push_back(std::move(p));
    }
    for (int i = 0; i < nUsb; ++i)
    {
        SimPrinterConfig c = SimPrinterConfig::Extended(kUsbSerialBase + i, 0x10505);
        if (config)
            config(i, true, c);
        usbPrinters.push_back(std::make_unique<SimPrinter>(c));
        FakeUsbDeviceSpec spec;
        spec.pPrinter = usbPrinters.back().get();
        spec.nAddress = static_cast<uint8_t>(2 + i);
        usbDevices.push_back(usb->AddDevice(spec));
    }
    AgentConfig ac = TestAgentConfig();
    ac.pUsbApi = usb;
    // Called last, so a test can override each default, even the fake USB interface.
    if (agentConfig)
        agentConfig(ac);
    FreshRuntimeDir();
    agent = std::make_unique<TeskAgent>(ac);
}

AgentRig::~AgentRig()
{
    agent.reset();
    // Deferred deletions of the agent's objects run before the printers go.
    StudioClient::Pump(5);
}

void AgentRig::Wire()
{
    TeskAgent::ConnectQml(agent.get(), &root);
}

bool AgentRig::SearchNet()
{
    // Commands of earlier searches are still counted, so only a rise above this number marks the
    // end of the new search.
    const int nBefore = root.CountUiCmd(QStringLiteral("update netdev")) +
                        root.CountUiCmd(QStringLiteral("update alldev"));
    agent->ProcessCmd(QStringLiteral("searchnet"));
    WaitFor(
        [&]
        {
            return root.CountUiCmd(QStringLiteral("update netdev")) +
                       root.CountUiCmd(QStringLiteral("update alldev")) >
                   nBefore;
        },
        5000);
    // Judged by the printers found, not by the wait: a search that reports too few fails as well.
    return agent->m_NetSearchResult.size() >= net.size();
}

bool AgentRig::ConnectNet(int k, const QString& strPassword)
{
    const int nSN = kNetSerialBase + k;
    if (agent->m_NetSearchResult.count(nSN) == 0)
        SearchNet();
    QString strCmd = QStringLiteral("connect %1 2").arg(nSN);
    if (!strPassword.isEmpty())
        strCmd += QLatin1Char(' ') + strPassword;
    agent->ProcessCmd(strCmd);
    return WaitFor([&] { return Attached(nSN); }, 6000);
}

bool AgentRig::ConnectUsb(int k)
{
    const int nSN = kUsbSerialBase + k;
    agent->ProcessCmd(QStringLiteral("connect %1 1").arg(nSN));
    // No wait here, unlike ConnectNet(): a USB device has to be attached by the time ProcessCmd()
    // returns.
    return Attached(nSN);
}

bool AgentRig::Attached(int nSN) const
{
    return agent->IsKnownDevice(nSN);
}

std::shared_ptr<CCommInterface> AgentRig::Device(int nSN) const
{
    return agent->FindDevice(nSN);
}
