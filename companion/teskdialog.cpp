/*
 * Runs the main window: it finds printers on USB or the network, gives each connection a tab with
 * a PrinterWidget, sends task files and serves commands from a local socket. A connected device
 * reaches AddDevice, which shares its handle between m_DevList and the panel. While a panel is
 * busy, removing it or closing the window just raises the device's m_bStop, and WatchWork finishes
 * the job later. Construct loads paths, settings and the command map before the server starts.
 * Socket text goes through CommandLines to ProcessCmd, which calls the method its first word
 * names.
 */
#include "companion/teskdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "comm/comminterface.h"
#include "comm/devoperater.h"
#include "companion/calidialogs.h"
#include "companion/commandlines.h"
#include "companion/ctools.h"
#include "companion/filedialog.h"
#include "companion/localchannel.h"
#include "companion/printerwidget.h"
#include "companion/tabdialog.h"
#include "companion/widgetlog.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"

// Construct looks for a running instance under this name and InitLocalServer listens under it, so
// the two must stay the same.
const char* const kTeskServerName = "TeskLocalServer";

namespace
{
constexpr int kConnectPollMs = 500;
constexpr int kAutoUsbDelayMs = 1000;
constexpr int kAutoNetDelayMs = 2000;
// A socket already at the name is asked this long whether it still serves.
constexpr int kProbeMs = 500;
// How often a tab or the dialog waiting for a printer's work looks again.
constexpr int kWorkWatchMs = 50;

QString& ExeFolderOverride()
{
    static QString s_strFolder;
    return s_strFolder;
}

// The serial number of a connection.
int SerialOf(const CCommInterface& device)
{
    return std::atoi(device.CopyPrinterInfo().szSerialNumber);
}

// A zero-terminated 16-bit text of at most N units.
template <size_t N>
QString Utf16Text(const char16_t (&text)[N])
{
    size_t n = 0;
    while (n < N && text[n] != 0)
        ++n;
    return QString::fromUtf16(text, static_cast<int>(n));
}

// Connections are freed on the GUI thread, whichever holder lets go last.
std::shared_ptr<CCommInterface> Share(CCommInterface* pDevice)
{
    return std::shared_ptr<CCommInterface>(
        pDevice,
        [](CCommInterface* p)
        {
            // Deletion is immediate on the GUI thread, or when no application object exists to
            // queue to. From another thread, such as a print worker that drops the last handle, it
            // is queued and happens when the GUI thread next processes events.
            QCoreApplication* pApp = QCoreApplication::instance();
            if (pApp == nullptr || QThread::currentThread() == pApp->thread())
                delete p;
            else
                QMetaObject::invokeMethod(
                    pApp, [p] { delete p; }, Qt::QueuedConnection);
        });
}

// Clears the busy mark of a printer when the work that set it is over.
struct BusyRelease
{
    std::shared_ptr<BusyMark> pBusy;
    ~BusyRelease()
    {
        if (pBusy)
            pBusy->store(false);
    }
};

// What a print worker keeps alive until it ends: members go in reverse
// order, the operation first and the busy mark last, after the worker's
// handle of the connection.
struct PrintWork
{
    BusyRelease busy;
    std::shared_ptr<CCommInterface> pDevice;
    std::vector<std::u16string> tasks;
    std::u16string folder;
    Devoperater operater;
    // Members initialize in declaration order, so operater gets its raw pointer from the member
    // pDevice after pDev has been moved into it; reading pDev there would find it empty.
    PrintWork(std::shared_ptr<BusyMark> pBusy, std::shared_ptr<CCommInterface> pDev)
        : busy{std::move(pBusy)}, pDevice(std::move(pDev)), operater(pDevice.get())
    {
    }
};

std::u16string WidePath(const std::string& strLocal8Bit)
{
    return StdStrToQStr(strLocal8Bit).toStdU16String();
}

void PrintStdout(const char* szText)
{
    std::fputs(szText, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}
}  // namespace

QString WidgetExeFolder()
{
    const QString& strOverride = ExeFolderOverride();
    return strOverride.isEmpty() ? QCoreApplication::applicationDirPath() : strOverride;
}

void SetWidgetExeFolder(const QString& strFolder)
{
    ExeFolderOverride() = strFolder;
}

QString TeskDialogTitle(int nVersion)
{
    // The minor part is padded to two digits: 205 gives V2.05 and 1210 gives V12.10.
    return QString("3d Printer / Halvard -- V%1.%2")
        .arg(nVersion / 100)
        .arg(nVersion % 100, 2, 10, QLatin1Char('0'));
}

// --- construction ---------------------------------------------------------------

TeskDialog::TeskDialog(QWidget* pParent) : TeskDialog(pParent, QCoreApplication::arguments()) {}

TeskDialog::TeskDialog(QWidget* pParent, const QStringList& args) : QDialog(pParent)
{
    Construct(args);
}

void TeskDialog::Construct(const QStringList& args)
{
    if (objectName().isEmpty())
        setObjectName("TeskDialog");
    resize(708, 479);
    setWindowTitle(tr("TeskDialog"));
    QMetaObject::connectSlotsByName(this);
    setMinimumHeight(600);
    CreateWidgets();

    // When another instance takes the arguments, construction ends early: this object gets no
    // timers, paths, settings or server. m_bHandedOff makes closeEvent skip its check for running
    // work.
    if (SendArgsToRunningInstance(args, kTeskServerName))
    {
        m_bHandedOff = true;
        close();
        return;
    }

    // Single shot: NetConnect_Result starts it again while connections are pending, so it falls
    // silent soon after the last one is settled.
    m_ConnectTimer = new QTimer(this);
    m_ConnectTimer->setSingleShot(true);
    m_ConnectTimer->setInterval(kConnectPollMs);
    connect(m_ConnectTimer, &QTimer::timeout, this, &TeskDialog::NetConnect_Result);
    m_WorkTimer = new QTimer(this);
    m_WorkTimer->setInterval(kWorkWatchMs);
    connect(m_WorkTimer, &QTimer::timeout, this, &TeskDialog::WatchWork);

    InitPaths();
    LoadConfig();
    InitCmdMap();
    InitLocalServer();

    static std::once_flag s_NetInit;
    std::call_once(s_NetInit, [] { NetworkDevice::Init(); });

    connect(this, &TeskDialog::signal_Cmd, this, &TeskDialog::ProcessCmd);

    if (m_Setting.GetIntValue("AutoLink", 0) != 0)
    {
        // The serials are copied now because the USB search runs first, and AddDevice rewrites the
        // PrevNetDevice item through UpdatePrevNetDevice. By the time the network results arrive,
        // the item may hold just the USB printers.
        if (CParamItem* pItem = m_Setting.FindItem("PrevNetDevice"))
            m_PrevNetDevices.assign(pItem->nValues.begin(), pItem->nValues.end());
        m_bAutoLinkUsb = true;
        QTimer::singleShot(kAutoUsbDelayMs, this, &TeskDialog::Search_Usb);
        m_bAutoLinkNet = true;
        QTimer::singleShot(kAutoNetDelayMs, this, &TeskDialog::Search_Network);
    }
}

TeskDialog::~TeskDialog()
{
    // A host that deletes the dialog without closing it still never leaves
    // a worker running over a freed panel.
    if (AnyWorkRunning())
    {
        // The workers are asked to stop, then waited for without a time limit. Events are
        // processed meanwhile so that calls queued to this thread still run.
        for (const auto& pDevice : m_DevList)
            pDevice->m_bStop = 1;
        while (AnyWorkRunning())
        {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(kWorkWatchMs));
        }
    }
    delete m_WorkBox.data();
    // The panels (also removed ones awaiting deletion) and their handles go
    // before the dialog's USB and network devices.
    for (PrinterWidget* pPanel : findChildren<PrinterWidget*>())
        delete pPanel;
    m_DevList.clear();
    m_PendingNetDevs.clear();
    // The sockets belong to the server, a child of the dialog, and are destroyed after this body.
    // Cut off now, their disconnected signal can no longer call LocalDisconnect on a
    // half-destroyed dialog.
    for (auto& client : m_Clients)
        QObject::disconnect(client.first, nullptr, this, nullptr);
    m_Clients.clear();
}

void TeskDialog::CreateWidgets()
{
    m_TabWidget = new QTabWidget();
    m_ViewModeBox = new QComboBox(this);
    // The position in this list is the mode number handed to PrinterWidget::ChangeViewMode: 0, 1
    // or 2 in this order. The setting ViewMode is an index into it too.
    m_ViewModeBox->addItems({"Monitor", "Operate", "Diagnose"});
    m_ViewModeBox->setCurrentIndex(0);

    auto* pConnect = new QPushButton(tr("&Connect"));
    auto* pMenu = new QMenu(pConnect);
    pMenu->addAction("USB", this, &TeskDialog::Search_Usb);
    pMenu->addAction("Network", this, &TeskDialog::Search_Network);
    pConnect->setMenu(pMenu);
    auto* pDisconnect = new QPushButton(tr("&Disconnect"));
    connect(pDisconnect, &QPushButton::clicked, this, &TeskDialog::DisConnect);
    auto* pPrint = new QPushButton(tr("&Print"));
    connect(pPrint, &QPushButton::clicked, this, &TeskDialog::Print);
    auto* pSetting = new QPushButton(tr("&Setting"));
    connect(pSetting, &QPushButton::clicked, this, &TeskDialog::Setting);
    auto* pQuit = new QPushButton(tr("&Quit"));
    connect(pQuit, &QPushButton::clicked, this, &TeskDialog::Quit);

    auto* pRow = new QHBoxLayout();
    pRow->setAlignment(Qt::AlignRight);
    pRow->addWidget(m_ViewModeBox);
    pRow->addStretch();
    pRow->addWidget(pConnect);
    pRow->addWidget(pDisconnect);
    pRow->addSpacing(15);
    pRow->addWidget(pPrint);
    pRow->addWidget(pSetting);
    pRow->addSpacing(15);
    pRow->addWidget(pQuit);
    auto* pLayout = new QVBoxLayout();
    pLayout->addWidget(m_TabWidget);
    pLayout->addLayout(pRow);
    setLayout(pLayout);

    setWindowTitle(TeskDialogTitle(m_nVersion));
    pQuit->setFocus();
    WidgetLog("CreateWidgets() Finished.");
}

// --- searches and connects ------------------------------------------------------

void TeskDialog::Search_Usb()
{
    UsbDevice::ListUsbDevices();
    const std::map<int, PrinterInfo> printers = FindHalvDevices();
    if (m_bAutoLinkUsb)
    {
        m_bAutoLinkUsb = false;
        for (const auto& printer : printers)
            ConnectUsbDevice(printer.first, true);
        return;
    }
    if (printers.empty())
    {
        QMessageBox::warning(this, "Warning", "No printer connected on USB");
        return;
    }
    QStringList entries;
    std::vector<int> serials;
    for (const auto& printer : printers)
    {
        // The serial, a map key, is part of the text, so no two entries are equal and indexOf
        // finds the one chosen.
        entries << Utf16Text(printer.second.szPrinterName) + " ( " +
                       QString::number(printer.first) + " )   ";
        serials.push_back(printer.first);
    }
    bool bOk = false;
    const QString strChoice =
        QInputDialog::getItem(this, "Connect to ", "Printer: ", entries, 0, false, &bOk);
    if (!bOk)
        return;
    // The chooser's position: two printers of one name stay apart.
    const int nIndex = entries.indexOf(strChoice);
    if (nIndex >= 0 && static_cast<size_t>(nIndex) < serials.size())
        ConnectUsbDevice(serials[static_cast<size_t>(nIndex)], false);
}

void TeskDialog::ConnectUsbDevice(int nSN, bool bSilent)
{
    WidgetLog(" Connect with printer, SN: " + std::to_string(nSN));
    auto* pDevice = new UsbDevice();
    if (pDevice->ConnectWithSN(std::to_string(nSN)) >= 0)
    {
        AddDevice(pDevice);
        return;
    }
    delete pDevice;
    if (!bSilent)
        QMessageBox::warning(this, "Error", "Can't connect the printer via USB interface");
}

void TeskDialog::Search_Network()
{
    // Sends the search and returns at once; Search_NetResult reads the answers when the timer
    // fires, after 3000 ms unless SearchWaitTime says otherwise.
    m_NetDevice.SearchPrinters(m_Setting.GetIntValue("UDPBoardcastNumber", 3));
    QTimer::singleShot(m_Setting.GetIntValue("SearchWaitTime", 3000), this,
                       &TeskDialog::Search_NetResult);
}

void TeskDialog::Search_NetResult()
{
    // This copy must live through the whole method, since found points into it while the chooser
    // processes events and further announcements may arrive.
    const std::map<int32_t, AnnouncementEntry> printers = m_NetDevice.GetPrinterList();
    if (m_bAutoLinkNet)
    {
        m_bAutoLinkNet = false;
        AutoConnectNetDevices(printers);
        return;
    }
    if (printers.empty())
    {
        QMessageBox::warning(this, "Warning", "No printer connected on local network");
        return;
    }
    QStringList entries;
    std::vector<const AnnouncementEntry*> found;
    for (const auto& printer : printers)
    {
        entries << QString::fromStdU16String(printer.second.Record.Name()) + " ( " +
                       QString::number(printer.first) + " )   ";
        found.push_back(&printer.second);
    }
    bool bOk = false;
    const QString strChoice =
        QInputDialog::getItem(this, "Connect to ", "Printer: ", entries, 0, false, &bOk);
    if (!bOk)
        return;
    const int nIndex = entries.indexOf(strChoice);
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= found.size())
        return;
    const AnnouncementEntry& entry = *found[static_cast<size_t>(nIndex)];
    WidgetLog(" Connect with printer, SN: " + std::to_string(entry.Record.SerialNumber()));
    ConnectNetDevice(entry, QString());
    // A running timer is left alone: starting it again would put off the check of connections
    // already pending.
    if (!m_ConnectTimer->isActive())
        m_ConnectTimer->start();
}

void TeskDialog::AutoConnectNetDevices(const std::map<int32_t, AnnouncementEntry>& devices)
{
    for (const auto& printer : devices)
    {
        const int nSN = printer.first;
        // With previous serials 12 and 40 and announcements from 40 and 77, 40 alone is tried. A
        // printer that already has a tab, for example through the USB search, is left out so that
        // it doesn't get two.
        if (std::find(m_PrevNetDevices.begin(), m_PrevNetDevices.end(), nSN) ==
            m_PrevNetDevices.end())
            continue;
        const bool bConnected = std::any_of(m_DevList.begin(), m_DevList.end(),
                                            [nSN](const std::shared_ptr<CCommInterface>& p)
                                            { return SerialOf(*p) == nSN; });
        if (!bConnected)
            ConnectNetDevice(printer.second, QString());
    }
    if (!m_ConnectTimer->isActive())
        m_ConnectTimer->start();
}

// Starts a connection and parks the device in m_PendingNetDevs, where NetConnect_Result looks for
// its outcome. If ConnectPrinter returns false, the device is freed on return and no message is
// shown here.
void TeskDialog::ConnectNetDevice(const AnnouncementEntry& entry, const QString& strPassword)
{
    const int nTries = m_Setting.GetIntValue("TCPConnectTryNumber", 2);
    const int nTimeout = m_Setting.GetIntValue("TCPConnectTimeout", 3000);
    auto pDevice = std::make_unique<NetworkDevice>();
    if (pDevice->ConnectPrinter(entry, nTries, nTimeout, strPassword))
    {
        NetworkDevice* pKey = pDevice.get();
        m_PendingNetDevs.emplace(pKey, std::move(pDevice));
    }
}

// Settles at most one pending connection per tick: state 0 is still under way, 1 is connected, any
// other has failed. Three that finish together are handled on three ticks, at least 500 ms apart.
// With nothing pending the timer is not started again, and the next connect request starts it.
void TeskDialog::NetConnect_Result()
{
    if (m_PendingNetDevs.empty())
        return;
    for (auto it = m_PendingNetDevs.begin(); it != m_PendingNetDevs.end(); ++it)
    {
        const int nState = it->first->IsConnecting();
        if (nState == 0)
            continue;
        // Taken out of the map before the warning box opens, whose events may start another check
        // of the same map. The erase invalidates the iterator, so the loop must break after this.
        std::unique_ptr<NetworkDevice> pDevice = std::move(it->second);
        m_PendingNetDevs.erase(it);
        if (nState == 1)
        {
            pDevice->SyncPrinterParams(false);
            AddDevice(pDevice.release());
        }
        else
        {
            pDevice.reset();
            QMessageBox::warning(this, "Error", "Can't connect to printer, time out");
        }
        break;
    }
    m_ConnectTimer->start();
}

// --- the device tabs ------------------------------------------------------------

void TeskDialog::AddDevice(CCommInterface* newDev)
{
    if (newDev == nullptr)
        return;
    // A second shared_ptr made from the same raw pointer would have its own count and delete the
    // device twice, so a known pointer is turned away before Share.
    const bool bKnown = std::any_of(m_DevList.begin(), m_DevList.end(),
                                    [newDev](const std::shared_ptr<CCommInterface>& p)
                                    { return p.get() == newDev; });
    HV_ASSERT(!bKnown);
    if (bKnown)
        return;
    AddDevice(Share(newDev));
}

void TeskDialog::AddDevice(std::shared_ptr<CCommInterface> pDev)
{
    const PrinterInfo info = pDev->CopyPrinterInfo();
    const QString strLabel = Utf16Text(info.szPrinterName) + QString(" (%1)").arg(info.szModel);
    auto* pPanel = new PrinterWidget(pDev, m_TabWidget);
    m_TabWidget->addTab(pPanel, strLabel);
    m_TabWidget->setCurrentWidget(pPanel);
    connect(m_ViewModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), pPanel,
            &PrinterWidget::ChangeViewMode);
    // The signal reports later changes only, so the new panel is given the current mode once by
    // hand.
    pPanel->ChangeViewMode(m_ViewModeBox->currentIndex());
    m_DevList.push_back(std::move(pDev));
    UpdatePrevNetDevice();
}

void TeskDialog::RemoveDevice(CCommInterface* dev)
{
    const auto it =
        std::find_if(m_DevList.begin(), m_DevList.end(),
                     [dev](const std::shared_ptr<CCommInterface>& p) { return p.get() == dev; });
    if (it == m_DevList.end())
        return;
    m_DevList.erase(it);
    UpdatePrevNetDevice();
}

PrinterWidget* TeskDialog::CurrentPanel() const
{
    return qobject_cast<PrinterWidget*>(m_TabWidget->currentWidget());
}

void TeskDialog::DisConnect()
{
    if (PrinterWidget* pPanel = CurrentPanel())
        RemovePanel(pPanel);
}

void TeskDialog::RemovePanel(PrinterWidget* pPanel)
{
    if (m_PendingRemovals.count(pPanel) != 0)
        return;
    if (pPanel->IsBusy())
    {
        // The work up the stack or on a worker uses the panel and its
        // printer: it is asked to stop, and the tab goes when it has.
        pPanel->Device()->m_bStop = 1;
        m_PendingRemovals.insert(pPanel);
        ShowWorkBox(true);
        m_WorkTimer->start();
        return;
    }
    FinishRemoval(pPanel);
}

void TeskDialog::FinishRemoval(PrinterWidget* pPanel)
{
    // Out of the set first: StopUpdate processes events, and a WatchWork run in them must not
    // finish the same panel again.
    m_PendingRemovals.erase(pPanel);
    const std::shared_ptr<CCommInterface> pDevice = pPanel->Device();
    pDevice->Disconnect();
    pPanel->StopUpdate();
    const int nIndex = m_TabWidget->indexOf(pPanel);
    if (nIndex >= 0)
        m_TabWidget->removeTab(nIndex);
    pPanel->deleteLater();
    RemoveDevice(pDevice.get());
}

bool TeskDialog::AnyWorkRunning() const
{
    for (int i = 0; i < m_TabWidget->count(); ++i)
    {
        const auto* pPanel = qobject_cast<PrinterWidget*>(m_TabWidget->widget(i));
        if (pPanel != nullptr && pPanel->IsBusy())
            return true;
    }
    return false;
}

void TeskDialog::WatchWork()
{
    // Iterates over a copy, since FinishRemoval erases from m_PendingRemovals. If two tabs wait
    // and one is still busy, the idle one goes now and the other stays for a later tick.
    const std::set<PrinterWidget*> pending = m_PendingRemovals;
    for (PrinterWidget* pPanel : pending)
    {
        // A removal can process events, in which this runs again.
        if (m_PendingRemovals.count(pPanel) != 0 && !pPanel->IsBusy())
            FinishRemoval(pPanel);
    }
    // Closing was put off by closeEvent; with the work over, close() is tried again and this time
    // finds nothing running.
    if (m_bClosing && !AnyWorkRunning())
    {
        m_WorkTimer->stop();
        ShowWorkBox(false);
        close();
        return;
    }
    if (m_PendingRemovals.empty() && !m_bClosing)
    {
        m_WorkTimer->stop();
        ShowWorkBox(false);
    }
}

void TeskDialog::ShowWorkBox(bool bShow)
{
    if (!bShow)
    {
        if (m_WorkBox)
            m_WorkBox->hide();
        return;
    }
    if (!m_WorkBox)
    {
        m_WorkBox = new QMessageBox(QMessageBox::Information, "Please wait",
                                    "Waiting for the printer's operation to end ...",
                                    QMessageBox::NoButton, this);
        m_WorkBox->setModal(false);
        m_WorkBox->setObjectName("workBox");
    }
    m_WorkBox->show();
}

void TeskDialog::keyPressEvent(QKeyEvent* pEvent)
{
    // QDialog would turn Escape into reject; ignoring the key leaves closing to Quit and the
    // window's close button, which go through the check in closeEvent.
    if (pEvent->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(pEvent);
}

void TeskDialog::closeEvent(QCloseEvent* pEvent)
{
    if (!m_bHandedOff && AnyWorkRunning())
    {
        // Stops every device, not just the busy ones, then refuses this close. m_bClosing makes
        // WatchWork call close() again when no panel is busy any more, and that second pass
        // reaches the end of this method.
        for (const auto& pDevice : m_DevList)
            pDevice->m_bStop = 1;
        m_bClosing = true;
        ShowWorkBox(true);
        m_WorkTimer->start();
        pEvent->ignore();
        return;
    }
    m_bClosing = false;
    QDialog::closeEvent(pEvent);
}

void TeskDialog::Quit()
{
    close();
}

// --- printing -------------------------------------------------------------------

std::shared_ptr<BusyMark> TeskDialog::ChoosePrintTasks(PrinterWidget*& pPanel,
                                                       std::vector<std::u16string>& tasks)
{
    // Returns the busy mark already set, so the caller must see to its release: Print does so
    // through PrintWork, Print_Test through BusyRelease. Null means there is nothing to do: no
    // connected tab, a tab about to go, no file chosen, or a printer at work.
    pPanel = CurrentPanel();
    if (pPanel == nullptr || m_PendingRemovals.count(pPanel) != 0 ||
        !pPanel->Device()->IsConnected())
        return nullptr;
    const std::vector<std::string> files =
        OpenFileDialog("Select task Files", "task file(*.tsk);;All files(*.*)", false, QString());
    tasks.clear();
    for (const std::string& strFile : files)
        tasks.push_back(WidePath(strFile));
    if (tasks.empty())
        return nullptr;
    // One piece of work per printer: a second would clear the first's stop flag.
    std::shared_ptr<BusyMark> pBusy = pPanel->Busy();
    // exchange sets the mark and tells its former value in one atomic step, so two requests can't
    // both find it clear. It comes after the file chooser, so a cancelled choice leaves no mark to
    // undo.
    if (pBusy->exchange(true))
    {
        ShowPrinterBusy();
        return nullptr;
    }
    return pBusy;
}

void TeskDialog::Print()
{
    PrinterWidget* pPanel = nullptr;
    std::vector<std::u16string> tasks;
    const std::shared_ptr<BusyMark> pBusy = ChoosePrintTasks(pPanel, tasks);
    if (!pBusy)
        return;
    const std::shared_ptr<CCommInterface> pDevice = pPanel->Device();
    // PrintWork is shared with the worker, so the tasks, the connection and the result last as
    // long as either side uses them. The busy mark is cleared when the last holder lets go, on
    // whichever thread that is.
    auto pWork = std::make_shared<PrintWork>(pBusy, pDevice);
    pWork->tasks = std::move(tasks);
    pWork->folder = WidePath(m_Paths["Temp"]);
    const auto tStart = std::chrono::steady_clock::now();

    Devoperater* pOp = &pWork->operater;
    // The waiting dialog gets this as its start action. The thread is detached: its outcome shows
    // in m_nResult, and its copy of pWork keeps the data alive.
    auto start = [pWork]
    {
        std::thread(
            [pWork]
            {
                pWork->operater.m_nResult = pWork->operater.PrintTasks(pWork->tasks, pWork->folder,
                                                                       9, true, true, 1, false);
            })
            .detach();
    };
    // The stop flag, result and progress text are passed by address and live in objects that pWork
    // and pDevice hold. The clock goes as a shared_ptr that points to it but shares ownership of
    // pDevice, so the connection lasts as long as the clock is used.
    const int f = RunWaitingDialog(&pDevice->m_bStop, &pOp->m_nResult,
                                   WaitProgress{&pOp->m_strProgress, &pOp->m_ProgressLock},
                                   "\nBegin process task files ...", false, start,
                                   std::shared_ptr<CommClock>(pDevice, &pDevice->Clock()));
    pWork.reset();

    double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    if (dSeconds < 0)
        dSeconds = 0;
    QMessageBox::information(nullptr, "Send taskes",
                             QString("Send task finished\n %1 \nret code: %2 \n%3 \nused time: "
                                     "%4 seconds")
                                 .arg(f != 0 ? " Failed!" : " Success!")
                                 .arg(f)
                                 .arg(CTools::Instance()->GetMsgByCode(f))
                                 .arg(dSeconds, 0, 'f', 1));
    WidgetLog("Print waiting dialog exiting after Send taskes finished,  return Code : " +
              std::to_string(f));
}

// Sends tasks like Print, but PrintTasks runs on this thread and the method returns when it is
// done. No result box is shown; the code goes to the log and m_nResult.
void TeskDialog::Print_Test()
{
    PrinterWidget* pPanel = nullptr;
    std::vector<std::u16string> tasks;
    const std::shared_ptr<BusyMark> pBusy = ChoosePrintTasks(pPanel, tasks);
    if (!pBusy)
        return;
    const BusyRelease release{pBusy};
    // The old operation was given a raw pointer to the old device, so it must go before
    // m_pTestDevice drops that handle.
    m_pDevOperater.reset();
    m_pTestDevice = pPanel->Device();
    m_pDevOperater = std::make_unique<Devoperater>(m_pTestDevice.get());
    CCommInterface* pDevice = m_pTestDevice.get();

    auto* pWait = new WaitingDialog(nullptr);
    pWait->setModal(false);
    pWait->m_pStop = &pDevice->m_bStop;
    pWait->m_pResult = &m_pDevOperater->m_nResult;
    pWait->m_pProgress =
        WaitProgress{&m_pDevOperater->m_strProgress, &m_pDevOperater->m_ProgressLock};
    pDevice->m_bStop = 0;
    m_pDevOperater->m_nResult = 1;
    m_pDevOperater->SetProgress("Sending taskes ... 0 %");
    pWait->show();
    QCoreApplication::processEvents();

    const int nResult =
        m_pDevOperater->PrintTasks(tasks, WidePath(m_Paths["Temp"]), 9, true, false, 1, false);
    m_pDevOperater->m_nResult = nResult;
    pWait->deleteLater();
    WidgetLog("Print_Test Send taskes return : " + std::to_string(nResult));
}

// --- settings and folders -------------------------------------------------------

QString TeskDialog::UserConfigFile() const
{
    const auto it = m_Paths.find("Data");
    return StdStrToQStr(it != m_Paths.end() ? it->second : std::string()) + "/tesk.cfg";
}

void TeskDialog::InitPaths()
{
    m_Paths["Home"] = QStrToStdStr(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    m_Paths["Exe"] = QStrToStdStr(WidgetExeFolder());
    m_Paths["Temp"] = QStrToStdStr(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    m_Paths["Data"] =
        QStrToStdStr(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    m_Paths["Config"] =
        QStrToStdStr(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    for (const char* szKey : {"Data", "Config", "Temp"})
    {
        const QString strPath = StdStrToQStr(m_Paths[szKey]);
        if (!QDir(strPath).exists())
            MakePath(strPath);
    }
    WidgetLog("Home Path: " + m_Paths["Home"]);
    WidgetLog("Exe Path" + m_Paths["Exe"]);
    WidgetLog("Temp Path:" + m_Paths["Temp"]);
    WidgetLog("Data Path" + m_Paths["Data"]);
    WidgetLog("Config Path" + m_Paths["Config"]);
}

namespace
{
// The "Ver" of the lowest-numbered section's top item; -1 without sections.
int SettingsVersion(const CParamTree& tree)
{
    if (tree.m_Root.empty())
        return -1;
    return tree.m_Root.begin()->second.Ver;
}
}  // namespace

void TeskDialog::LoadConfig()
{
    CParamTree defaults;
    // A ReadFile result below 1 counts as no settings. When the user file fails this way the
    // defaults are used, or an empty tree if they failed too.
    const int nDefault = defaults.ReadFile(m_Paths["Exe"] + "/tesk.cfg");
    if (nDefault < 1)
        WidgetLog("Error! Can't load app's default setting file");
    const int vDefault = SettingsVersion(defaults);
    const std::string strUser = m_Paths["Data"] + "/tesk.cfg";
    const int nUser = m_Setting.ReadFile(strUser);
    if (nUser < 1)
    {
        WidgetLog("Error! Can't load local config file:" + strUser);
        m_Setting = CParamTree();
        if (nDefault > 0)
            m_Setting = defaults;
        else
            WidgetLog("Error! No config loaded!");
    }
    else
    {
        // An older user file is replaced as a whole: with Ver 3 against a default of 5, the user's
        // values give way to the defaults. Clamping to 0 keeps the user file when the default tree
        // has no sections, as 0 is not below -1.
        const int vUser = std::max(SettingsVersion(m_Setting), 0);
        if (vUser < vDefault)
        {
            m_Setting = defaults;
            WidgetLog("Update config by app's default config file");
        }
    }
    m_ViewModeBox->setCurrentIndex(m_Setting.GetIntValue("ViewMode", 0));
}

void TeskDialog::SaveSetting()
{
    const QString strPath = UserConfigFile();
    if (m_Setting.WriteFile(QStrToStdStr(strPath)) < 0)
        QMessageBox::warning(this, "Save Config", "Can't write config file: " + strPath);
}

void TeskDialog::Setting()
{
    // The dialog edits m_Setting itself. Cancel skips the save, but values applied before it stay
    // in memory and reach the file with the next SaveSetting, for instance when a printer is
    // added.
    AdaptTabDialog dialog(&m_Setting, nullptr);
    if (dialog.exec() == QDialog::Accepted)
        SaveSetting();
}

void TeskDialog::UpdatePrevNetDevice()
{
    // The set sorts the serials and drops duplicates: tabs with 40, 12 and 40 store 12 and 40.
    // Printers on USB are included. With no device left, -1 is stored, so the item is not left
    // without a value.
    std::set<int32_t> serials;
    for (const auto& pDevice : m_DevList)
        serials.insert(SerialOf(*pDevice));
    if (serials.empty())
        serials.insert(-1);
    CParamItem* pItem = m_Setting.FindItem("PrevNetDevice");
    if (pItem == nullptr)
    {
        WidgetLog("UpdatePrevNetDevice: no item \"PrevNetDevice\" in the settings");
        return;
    }
    pItem->nValues.assign(serials.begin(), serials.end());
    SaveSetting();
}

// --- the command server ---------------------------------------------------------

void TeskDialog::InitLocalServer()
{
    m_LocalServer = new QLocalServer(this);
    connect(m_LocalServer, &QLocalServer::newConnection, this, &TeskDialog::NewLocalConnection);
    m_LocalServer->setSocketOptions(QLocalServer::UserAccessOption);
    const QString strPath = LocalServerPath(kTeskServerName);
    if (strPath.isEmpty())
    {
        PrintStdout("Can't start local server to listen port");
        return;
    }
    // Listening replaces whatever is at the path: a socket there is taken
    // over only when it no longer answers, so a live server keeps its name.
    const ServerProbe probe = ProbeServer(strPath, kProbeMs);
    // Absent leads straight to listen; Stale removes the old socket first; Live leaves bListening
    // false, and the method ends without a server.
    bool bListening = false;
    if (probe != ServerProbe::Absent)
        WidgetLog("InitLocalServer  Local server exist, remove it");
    if (probe == ServerProbe::Stale)
        QLocalServer::removeServer(strPath);
    if (probe != ServerProbe::Live)
        bListening = m_LocalServer->listen(strPath);
    if (!bListening)
    {
        PrintStdout("Can't start local server to listen port");
        return;
    }
    m_strServerPath = strPath;
    WidgetLog("Local server start, socket: " + std::to_string(m_LocalServer->socketDescriptor()));
}

void TeskDialog::InitCmdMap()
{
    HV_ASSERT(m_CmdMap.empty());
    // The methods take no arguments; ProcessCmd leaves the rest of the command in m_CmdParams.
    // Lookup is exact, so "Print" does not match "print".
    m_CmdMap["print"] = &TeskDialog::Print;
    m_CmdMap["connect"] = &TeskDialog::Connect;
    m_CmdMap["searchusb"] = &TeskDialog::Search_Usb;
    m_CmdMap["searchnet"] = &TeskDialog::Search_Network;
    m_CmdMap["searchall"] = &TeskDialog::SearchAll;
    m_CmdMap["popup"] = &TeskDialog::PopUp;
}

void TeskDialog::NewLocalConnection()
{
    while (m_LocalServer->hasPendingConnections())
    {
        QLocalSocket* pSocket = m_LocalServer->nextPendingConnection();
        if (pSocket == nullptr)
            return;
        // Checked before the socket gets a buffer or a connection, so nothing a refused peer sent
        // is run as a command.
        if (!PeerIsThisUser(pSocket->socketDescriptor()))
        {
            WidgetLog("NewLocalConnection  peer of another user refused");
            pSocket->abort();
            pSocket->deleteLater();
            continue;
        }
        // The buffer must be there before the signals are connected, as LocalReceive and
        // LocalDisconnect ignore a socket they don't find in m_Clients.
        m_Clients[pSocket] = std::make_unique<CommandLines>();
        connect(pSocket, &QLocalSocket::readyRead, this, &TeskDialog::LocalReceive);
        connect(pSocket, &QLocalSocket::disconnected, this, &TeskDialog::LocalDisconnect);
        // A client that wrote and went before it was accepted.
        if (pSocket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(pSocket, "readyRead", Qt::QueuedConnection);
        if (pSocket->state() != QLocalSocket::ConnectedState)
            QMetaObject::invokeMethod(pSocket, "disconnected", Qt::QueuedConnection);
    }
}

void TeskDialog::RunCommands(QLocalSocket* pSocket, const std::vector<QString>& commands)
{
    // A command may run a modal dialog, in whose events this client can go.
    const QPointer<QLocalSocket> pAlive(pSocket);
    // LocalDisconnect passes null, since its commands are to run although the client has gone.
    // With a socket given, the rest is dropped once that socket has been deleted.
    for (const QString& strCmd : commands)
    {
        WidgetLog("LocalReceive Received cmd: " + strCmd);
        emit signal_Cmd(strCmd);
        if (pSocket != nullptr && !pAlive)
            return;
    }
}

void TeskDialog::LocalReceive()
{
    auto* pSocket = qobject_cast<QLocalSocket*>(sender());
    const auto it = m_Clients.find(pSocket);
    if (pSocket == nullptr || it == m_Clients.end())
        return;
    CommandLines* pLines = it->second.get();
    const std::vector<QString> commands = pLines->Feed(pSocket->readAll());
    if (pLines->Overflowed())
    {
        WidgetLog("LocalReceive command too long, client closed");
        // abort can emit disconnected at once, and LocalDisconnect then frees the buffer, so
        // pLines must not be used after it. Commands completed in the same read are not run.
        pSocket->abort();
        return;
    }
    RunCommands(pSocket, commands);
}

void TeskDialog::LocalDisconnect()
{
    auto* pSocket = qobject_cast<QLocalSocket*>(sender());
    if (pSocket == nullptr)
        return;
    const auto it = m_Clients.find(pSocket);
    if (it == m_Clients.end())
        return;
    WidgetLog("LocalDisconnect Local socket disconnect, socket:" +
              std::to_string(pSocket->socketDescriptor()));
    // The buffer moves out and the entry goes before any command runs, so a second disconnected
    // signal, such as the one NewLocalConnection queues, finds no entry and returns. What is left
    // to read is added unless the buffer has overflowed.
    std::unique_ptr<CommandLines> pLines = std::move(it->second);
    m_Clients.erase(it);
    QObject::disconnect(pSocket, nullptr, this, nullptr);
    pSocket->deleteLater();
    // What came with the hang-up, and the last command without a line end.
    std::vector<QString> commands;
    if (!pLines->Overflowed())
        commands = pLines->Feed(pSocket->readAll());
    for (QString& strCmd : pLines->Finish())
        commands.push_back(std::move(strCmd));
    RunCommands(nullptr, commands);
}

void TeskDialog::ProcessCmd(QString cmd)
{
    // Splits at spaces and line ends: "print a b" leaves "a" and "b" in m_CmdParams and looks up
    // "print". Unknown words do nothing. The list is shared, so a command that runs inside
    // another's modal dialog overwrites it.
    m_CmdParams = cmd.split(QRegularExpression("[ \n\r]"), Qt::SkipEmptyParts);
    if (m_CmdParams.isEmpty())
        return;
    const QString strWord = m_CmdParams.takeFirst();
    WidgetLog("ProcessCmd  process cmd:" + strWord);
    const auto it = m_CmdMap.find(strWord);
    if (it != m_CmdMap.end())
        (this->*(it->second))();
}

void TeskDialog::Connect() {}

void TeskDialog::SearchAll() {}

void TeskDialog::PopUp()
{
    // show comes first, since a hidden window can be neither raised nor activated.
    show();
    raise();
    activateWindow();
}
