// The agent's core: construction, the command tables and their dispatch,
// the wiring to the window and the small helpers every operation uses.

#include "companion/TeskAgent.h"

#include <unistd.h>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtQml>

#include "comm/comminterface.h"
#include "comm/devoperater.h"
#include "companion/StatusThread.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"
#include "foundation/frameassembler.h"

// Builds the agent, routes command words to its methods, links it to the window and takes it down
// again. Text from the window arrives in ProcessCmd, which looks the word up in the table filled
// by InitCmdMap and calls the handler with the parameter text; results travel back as signals that
// ConnectQml ties to the window through queued connections. Handlers reach their printer through
// GetCurDev, which matches the current serial number against the shared device list under its
// mutex. The destructor ends pollers, links and workers in that order before it drops what they
// use.
std::map<int, QString> TeskAgent::s_StatusStringMap;

namespace
{
// Runs in the constructor's initializer list, so the bus is in place before m_UsbDevice, declared
// after m_bUsbApiSet, is constructed. The answer is true when reading the bus back gives the same
// pointer, and the destructor takes the bus out again on that answer alone.
bool InstallUsbApi(const AgentConfig& config)
{
    if (config.pUsbApi == nullptr)
        return false;
    SetUsbApi(config.pUsbApi);
    return CurrentUsbApi() == config.pUsbApi;
}
}  // namespace

TeskAgent* TeskAgent::Instance()
{
    // The static is set up once even when two threads call together. The agent belongs to the
    // thread of the first call: its timer and queued slots run there, so that call has to come
    // from the GUI thread.
    static TeskAgent* s_pAgent = new TeskAgent(AgentConfig::Defaults());
    return s_pAgent;
}

void TeskAgent::RegisterQmlType()
{
    qmlRegisterUncreatableType<TeskAgent>(
        "TeskAgentQML", 1, 0, "TeskAgent",
        QStringLiteral("The agent is the context property teskAgent; QML makes no other."));
}

TeskAgent::TeskAgent(const AgentConfig& config, QObject* pParent)
    : QObject(pParent), m_bUsbApiSet(InstallUsbApi(config)), m_NetDevice(this), m_Config(config)
{
    // Makes the alias known by name, so that a queued signal with a qintptr argument, such as
    // signal_ServerCmd, can have that argument's type looked up.
    qRegisterMetaType<qintptr>("qintptr");
    InitCmdMap();
    InitStatusStringMap();
    StartLocalServer();
    // Once per process: the discovery server outlives a test's agent only
    // as long as a device does, and makes its TCP server again on demand.
    static std::once_flag s_NetInit;
    std::call_once(s_NetInit, [] { NetworkDevice::Init(); });
    // The two entries are the list numbers 0 and 1 that ParseJobList tells apart.
    m_JobLists.resize(2);
    m_pConnectTimer = new QTimer(this);
    // Fires once per start, so each further poll of a pending connect needs a new start().
    m_pConnectTimer->setSingleShot(true);
    m_pConnectTimer->setInterval(m_Config.nConnectPollMs);
    connect(m_pConnectTimer, &QTimer::timeout, this, &TeskAgent::NetConnect_Result);
}

TeskAgent::~TeskAgent()
{
    m_pConnectTimer->stop();
    // Pollers first, then the links: a worker inside an exchange then fails
    // at once instead of waiting out its time-outs while we join it.
    for (auto& entry : m_UpdateThreadMap)
    {
        entry.second->Stop(m_Config.nPollerStopWaitMs);
        // Stop is given a time limit, this wait is not: the delete below is reached only when the
        // thread has ended, even if Stop gave up earlier.
        entry.second->wait();
        delete entry.second;
    }
    m_UpdateThreadMap.clear();
    std::vector<std::shared_ptr<CCommInterface>> devices;
    {
        std::lock_guard<std::mutex> guard(m_DeviceListMutex);
        // Moves the list out under the lock and disconnects without it, so a worker inside
        // FindDevice is not held up by a slow link and simply finds no device from here on.
        devices.swap(m_DeviceList);
    }
    for (auto& pDev : devices)
    {
        pDev->m_bStop = 1;
        pDev->Disconnect();
    }
    // Workers may hold the plain this pointer, as the one in ReportSaveResult does, so they must
    // end before any member goes. The local list keeps its share of each connection until they
    // have.
    m_Workers.JoinAll();
    devices.clear();
    m_OperaterMap.clear();
    for (auto& entry : m_PendingNetConnects)
        entry.second.strPassword.fill(QChar(0));
    m_PendingNetConnects.clear();
    if (m_pLocalServer != nullptr)
        m_pLocalServer->close();
    if (m_nNameLockFd >= 0)
        ::close(m_nNameLockFd);
    s_StatusStringMap.clear();
    if (m_bUsbApiSet)
        SetUsbApi(nullptr);
}

// --- wiring ----------------------------------------------------------------

void TeskAgent::ConnectQml(TeskAgent* pAgent, QObject* pRoot)
{
    if (pAgent == nullptr || pRoot == nullptr)
        return;
    pAgent->m_pQmlRoot = pRoot;
    // SIGNAL strings are matched at run time, which suits signals declared in QML; a changed name
    // or parameter list leaves the pair unconnected with no compile error. Queued, because workers
    // emit too: the arguments are copied and delivered on the window's thread.
    connect(pAgent, SIGNAL(signal_UICmd(QString)), pRoot, SIGNAL(uiCmd(QString)),
            Qt::QueuedConnection);
    connect(pAgent, &TeskAgent::signal_ServerCmd, pAgent, &TeskAgent::Server_Reply,
            Qt::QueuedConnection);
    connect(pAgent, SIGNAL(signal_PopMsg(QString, QString, QString)), pRoot,
            SIGNAL(popMessage(QString, QString, QString)), Qt::QueuedConnection);
    connect(pAgent, SIGNAL(signal_PopConfirm(QString, QString)), pRoot,
            SIGNAL(popConfirm(QString, QString)), Qt::QueuedConnection);
    connect(pAgent, SIGNAL(signal_Wait(int, bool, bool, QString, QString)), pRoot,
            SIGNAL(waitOperate(int, bool, bool, QString, QString)), Qt::QueuedConnection);
    connect(pAgent, SIGNAL(signal_PopInquire(QString, QString, QString, QString, QString, QString)),
            pRoot, SIGNAL(popInquire(QString, QString, QString, QString, QString, QString)),
            Qt::QueuedConnection);
    // Direct, so the handler has finished before the window's own emit returns.
    connect(pRoot, SIGNAL(processCmd(QString)), pAgent, SLOT(ProcessCmd(QString)),
            Qt::DirectConnection);
    connect(pAgent, &TeskAgent::signal_ProcessCmd, pAgent, &TeskAgent::ProcessCmd,
            Qt::QueuedConnection);
    connect(pAgent, &TeskAgent::signal_ServerProcessCmd, pAgent, &TeskAgent::Server_ProcessCmd,
            Qt::QueuedConnection);
    // Comes last: a signal emitted before its connection exists is lost.
    pAgent->UICmd(QStringLiteral("agentstart"));
}

// --- command tables ----------------------------------------------------------

void TeskAgent::InitCmdMap()
{
    HV_ASSERT(m_CmdMap.empty());
    const std::pair<const char*, CmdHandler> words[] = {
        {"searchall", &TeskAgent::SearchAll},
        {"searchusb", &TeskAgent::SearchUSB},
        {"searchnet", &TeskAgent::SearchNet},
        {"connect", &TeskAgent::ConnectDev},
        {"disconnect", &TeskAgent::DisconnectDev},
        {"reconnect", &TeskAgent::ReconnectDev},
        {"setcurdev", &TeskAgent::SetCurDev},
        {"autoconnect", &TeskAgent::AutoConnect},
        {"devcmd", &TeskAgent::DevCommand},
        {"joggrid", &TeskAgent::Jog2Grid},
        {"gcode", &TeskAgent::RunGCode},
        {"runrom", &TeskAgent::RunRom},
        {"setmat", &TeskAgent::SetMat},
        {"setweight", &TeskAgent::SetMatWeight},
        {"setdia", &TeskAgent::SetNozzleDia},
        {"setheater", &TeskAgent::SetHeater},
        {"print", &TeskAgent::PrintTasks},
        {"pauseprint", &TeskAgent::PausePrint},
        {"stopprint", &TeskAgent::StopPrint},
        {"mismatprint", &TeskAgent::MisMatPrintTasks},
        {"stopop", &TeskAgent::StopOperation},
        {"popup", &TeskAgent::PopUp},
        {"addmat", &TeskAgent::AddMat},
        {"removemat", &TeskAgent::RemoveMat},
        {"nhdlg", &TeskAgent::NHDlg},
        {"nhdlgquit", &TeskAgent::NHDlgQuit},
        {"setnh", &TeskAgent::setNozzleHeight},
        {"autonh", &TeskAgent::AutoNozzleHeight},
        {"leveldlg", &TeskAgent::LevelDlg},
        {"calibratedlg", &TeskAgent::CalibrateDlg},
        {"leveldlgquit", &TeskAgent::LevelDlgQuit},
        {"manuallevel", &TeskAgent::ManualLevelStep},
        {"resetlevel", &TeskAgent::ResetLevel},
        {"autolevel", &TeskAgent::AutoLevel},
        {"refreshjoblist", &TeskAgent::RefreshJobList},
        {"clearjoblist", &TeskAgent::ClearJobList},
        {"deletejob", &TeskAgent::DeleteJob},
        {"movejob", &TeskAgent::MoveJob},
        {"playjob", &TeskAgent::PlayJob},
        {"gcodefile", &TeskAgent::RunGCodeFile},
    };
    // emplace keeps an entry that is already there, so of two equal words in the table the first
    // would win.
    for (const auto& word : words)
        m_CmdMap.emplace(QString::fromLatin1(word.first), word.second);

    HV_ASSERT(m_ServerCmdMap.empty());
    const std::pair<const char*, ServerHandler> serverWords[] = {
        {"serv_print", &TeskAgent::Server_Print},
        {"serv_popup", &TeskAgent::Server_Popup},
        {"serv_setcurdev", &TeskAgent::Server_SetCurDev},
        {"serv_getprinter", &TeskAgent::Server_GetOnlinePrinter},
        {"serv_getcurprinterinfo", &TeskAgent::Server_GetCurPrinterInfo},
    };
    for (const auto& word : serverWords)
        m_ServerCmdMap.emplace(QString::fromLatin1(word.first), word.second);
}

void TeskAgent::ProcessCmd(const QString& cmd)
{
    // Command lines may carry passwords ("connect 123 2 secret"): never
    // logged here.
    const QStringList parts = SplitCommand(cmd);
    // value() gives an empty text for a missing part instead of failing. An empty line therefore
    // matches no word and is ignored, and a word without a parameter hands its handler an empty
    // text.
    const auto it = m_CmdMap.find(parts.value(0));
    if (it == m_CmdMap.end())
        return;
    (this->*(it->second))(parts.value(1));
}

// --- helpers -----------------------------------------------------------------

void TeskAgent::UICmd(const QString& strCmd)
{
    emit signal_UICmd(strCmd);
}

void TeskAgent::PopMsg(const QString& strTitle, const QString& strMsg, const QString& strValue)
{
    emit signal_PopMsg(strTitle, strMsg, strValue);
}

void TeskAgent::Wait(int nMaxTime, bool bWaitIdle, bool bProgress, const QString& strPrompt,
                     const QString& strStopCmd)
{
    emit signal_Wait(nMaxTime, bWaitIdle, bProgress, strPrompt, strStopCmd);
}

void TeskAgent::CloseWait()
{
    // Uses the same signal as Wait, with -1 as the time, so a close emitted after a Wait on the
    // same thread also arrives after it.
    emit signal_Wait(-1, false, false, QString(), QString());
}

void TeskAgent::PopUsedByOthers()
{
    PopMsg(QStringLiteral("Warning"), QStringLiteral("The printer is used by others"));
}

void TeskAgent::PopUp(const QString&)
{
    UICmd(QStringLiteral("popup"));
}

std::shared_ptr<CCommInterface> TeskAgent::FindDevice(int nSN) const
{
    std::lock_guard<std::mutex> guard(m_DeviceListMutex);
    // The first match in attach order is returned as a copy of the shared pointer made under the
    // lock, so the caller's printer stays alive even if it is detached right afterwards.
    for (const auto& pDev : m_DeviceList)
        if (pDev->CopyPrinterInfo().SerialNumber() == nSN)
            return pDev;
    return nullptr;
}

std::shared_ptr<CCommInterface> TeskAgent::GetCurDev() const
{
    // The number can outlive its printer. The search then gives null, which is why callers test
    // the pointer and not the number.
    return FindDevice(m_nCurDevSN.load());
}

bool TeskAgent::IsKnownDevice(int nSN) const
{
    return FindDevice(nSN) != nullptr;
}

bool TeskAgent::isNoCurDev()
{
    return GetCurDev() == nullptr;
}

// --- language ------------------------------------------------------------------

uint TeskAgent::getCurlangIdx()
{
    return static_cast<uint>(TLanguage::GetInstance()->GetCurLangIdx());
}

void TeskAgent::setLangIdx(uint idx)
{
    TLanguage::GetInstance()->SetLangIdx(idx);
}

QString TeskAgent::trans_QStr(QString qstr)
{
    if (qstr.isEmpty())
        return QString();
    return TLanguage::GetInstance()->Trans(qstr);
}
