/*
 * Builds a printer's page from a layout file and keeps its items fresh in a repeating cycle. The
 * single-shot timer fires BeginUpdate, which starts the thread; run polls the printer and emits
 * ReadyUpdate; UpdateData then refreshes the items on the GUI thread and arms the timer again. The
 * cycle mutex guards the values passed between the two threads. StopUpdate breaks the loop by
 * raising m_bStop and cutting both connections before it waits. An event filter counts input
 * actions so that IsBusy can report them.
 */
#include "companion/printerwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QMessageBox>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <boost/property_tree/json_parser.hpp>
#include <ctime>
#include <sstream>

#include "comm/comminterface.h"
#include "companion/baseitem.h"
#include "companion/teskdialog.h"
#include "companion/widgetlog.h"
#include "foundation/cfutility.h"

namespace
{
// The first cycle begins this long after construction.
constexpr int kFirstCycleMs = 500;
// StopUpdate waits this long at most for a running cycle.
constexpr int kStopWaitMs = 20000;
constexpr int kStopStepMs = 100;
// A layout file larger than this is refused unread.
constexpr qint64 kMaxLayoutBytes = 4 << 20;

// Waits at most kStopWaitMs for the thread, processing events meanwhile.
void WaitForCycle(QThread& thread)
{
    // Events run before each blocking wait of up to 100 ms, so the GUI stays responsive. The
    // caller isn't told whether the cycle ended or the limit ran out: at 20 s the loop ends even
    // if the thread still runs.
    QElapsedTimer timer;
    timer.start();
    while (thread.isRunning() && timer.elapsed() < kStopWaitMs)
    {
        QCoreApplication::processEvents();
        thread.wait(kStopStepMs);
    }
}
}  // namespace

// --- the poll cycle -------------------------------------------------------------

CUpdatePrinterWidgetThread::~CUpdatePrinterWidgetThread()
{
    // Never destroyed while a cycle runs.
    wait();
}

void CUpdatePrinterWidgetThread::SetDevice(std::shared_ptr<CCommInterface> pDevice)
{
    std::lock_guard<std::mutex> guard(m_DeviceMutex);
    m_pDevice = std::move(pDevice);
}

std::shared_ptr<CCommInterface> CUpdatePrinterWidgetThread::Device() const
{
    std::lock_guard<std::mutex> guard(m_DeviceMutex);
    return m_pDevice;
}

void CUpdatePrinterWidgetThread::run()
{
    // This local handle holds the connection for the whole cycle. Without a device no ReadyUpdate
    // is emitted, so nothing arms the timer again; the other exits emit it even when the poll was
    // skipped, or refreshing would end there.
    const std::shared_ptr<CCommInterface> pDevice = Device();
    if (!pDevice)
        return;
    const std::thread::id owner = pDevice->m_OwnerThread.load();
    if (owner != std::thread::id() && owner != std::this_thread::get_id())
    {
        WidgetLog("run Device Locked by other thread!");
        emit ReadyUpdate();
        return;
    }
    {
        std::lock_guard<std::mutex> cycle(m_CycleMutex);
        // A transfer holds the send lock for its whole length: skip the poll
        // rather than wait for it.
        if (pDevice->m_SendMutex.try_lock())
        {
            pDevice->m_SendMutex.unlock();
            // One hold of the device lock, taken without waiting: a print or
            // an item action in an exchange makes the cycle skip.
            if (pDevice->IsConnected())
                pDevice->TryPollPrinterStatus();
        }
    }
    emit ReadyUpdate();
}

void CUpdatePrinterWidgetThread::StopBeforeDelete()
{
    WaitForCycle(*this);
    SetDevice(nullptr);
}

// --- the panel ------------------------------------------------------------------

PrinterWidget::PrinterWidget(std::shared_ptr<CCommInterface> pDevice, QWidget* pParent)
    : QWidget(pParent),
      m_pDevice(pDevice.get()),
      m_pShared(std::move(pDevice)),
      m_pBusy(std::make_shared<BusyMark>(false))
{
    // The raw m_pDevice is declared before m_pShared and so initialized first, which reads pDevice
    // before the move empties it. The thread gets a handle of its own.
    m_UpdateThread.SetDevice(m_pShared);
    m_UpdateThread.m_bStop = 0;
    m_UpdateThread.m_nInterval = 100;
    m_nUpdateCount = 0;
    if (!LoadLayout())
        QMessageBox::warning(this, "Error", "Can't load dialog config file");
    CreateItems();
}

PrinterWidget::~PrinterWidget()
{
    // The list is emptied before StopUpdate processes events, so an UpdateData run in there meets
    // no freed item.
    for (BaseItem* pItem : m_Items)
        delete pItem;
    m_Items.clear();
    StopUpdate();
    // StopUpdate gives up after 20 s; this wait has no limit, because a thread object must not be
    // destroyed while it runs.
    m_UpdateThread.wait();
}

bool PrinterWidget::LoadLayout()
{
    m_LayoutTree.clear();
    const QString strPath = WidgetExeFolder() + "/devtab.cfg";
    QFile file(strPath);
    std::string strError;
    if (!file.open(QIODevice::ReadOnly))
        strError = "cannot open " + QStrToStdStr(strPath);
    else if (file.size() > kMaxLayoutBytes)
        strError = "file too large: " + QStrToStdStr(strPath);
    // An empty strError means success so far. A failure leaves m_LayoutTree empty, so CreateItems
    // then builds a page without items. The size limit is 4 << 20, or 4194304 bytes; a file of
    // exactly that size is still read.
    if (strError.empty())
    {
        std::istringstream stream(file.readAll().toStdString());
        try
        {
            boost::property_tree::read_json(stream, m_LayoutTree);
        }
        catch (const boost::property_tree::json_parser_error& error)
        {
            strError = error.what();
            m_LayoutTree.clear();
        }
    }
    if (strError.empty())
        return true;
    WidgetLog("Read Param from JSON file, error:" + strError);
    return false;
}

void PrinterWidget::CreateItems()
{
    m_Grid = new QGridLayout();
    if (const auto children = m_LayoutTree.get_child_optional("SubItems"))
    {
        for (const auto& child : *children)
        {
            if (BaseItem* pItem = CreateItem(child.second))
                m_Items.push_back(pItem);
        }
    }
    auto* pContainer = new QWidget();
    pContainer->setLayout(m_Grid);
    // setLayout has made the container the parent of the grid's widgets, so the search finds them;
    // widgets created later get no filter from here.
    for (QWidget* pChild : pContainer->findChildren<QWidget*>())
        pChild->installEventFilter(this);
    auto* pScroll = new QScrollArea();
    pScroll->setWidget(pContainer);
    pScroll->setWidgetResizable(true);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(1, 1, 1, 1);
    pLayout->setAlignment(Qt::AlignCenter);
    pLayout->addWidget(pScroll);

    m_Timer = new QTimer(this);
    connect(m_Timer, &QTimer::timeout, this, &PrinterWidget::BeginUpdate);
    connect(&m_UpdateThread, &CUpdatePrinterWidgetThread::ReadyUpdate, this,
            &PrinterWidget::UpdateData, Qt::QueuedConnection);
    // Single shot: UpdateData starts the timer again when a cycle is done, so a slow poll delays
    // the next one instead of overlapping it.
    m_Timer->setSingleShot(true);
    m_Timer->start(kFirstCycleMs);
}

BaseItem* PrinterWidget::CreateItem(const boost::property_tree::ptree& node)
{
    BaseItem* pItem = CreateBaseItem(&node, m_pShared, m_pBusy);
    if (pItem != nullptr)
        pItem->AddToGrid(m_Grid);
    return pItem;
}

bool PrinterWidget::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    switch (pEvent->type())
    {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            break;
        default:
            return false;
    }
    if (m_pFiltering == pWatched)
        return false;  // the delivery made below
    // The event is delivered from here, so the action it runs (and every
    // event processed inside it) happens while the count is up.
    QObject* pOuter = m_pFiltering;
    m_pFiltering = pWatched;
    ++m_nActions;
    // sendEvent passes through this filter again, and the test against m_pFiltering lets that
    // second pass reach the widget. Returning true below stops the first delivery, or the widget
    // would handle the input twice.
    QCoreApplication::sendEvent(pWatched, pEvent);
    --m_nActions;
    m_pFiltering = pOuter;
    return true;
}

void PrinterWidget::BeginUpdate()
{
    m_UpdateThread.start(QThread::InheritPriority);
}

void PrinterWidget::UpdateData()
{
    if (m_pDevice->IsConnected())
    {
        if (!isEnabled())
            setEnabled(true);
        std::lock_guard<std::mutex> cycle(m_UpdateThread.CycleMutex());
        for (BaseItem* pItem : m_Items)
            pItem->UpdateData();
    }
    else if (isEnabled())
    {
        setEnabled(false);
    }
    if (m_nUpdateCount++ % 100 == 0)
    {
        const std::time_t now = std::time(nullptr);
        std::string strTime = std::ctime(&now);
        while (!strTime.empty() && strTime.back() == '\n')
            strTime.pop_back();
        WidgetLog(std::string("UpdateData()  Update printerWidget, SN:") +
                  m_pDevice->CopyPrinterInfo().szSerialNumber + " @ " + strTime);
    }
    if (m_UpdateThread.m_bStop != 0)
        return;
    m_Timer->setInterval(isVisible() ? m_UpdateThread.m_nInterval : 2 * m_UpdateThread.m_nInterval);
    m_Timer->start();
}

void PrinterWidget::ChangeViewMode(int n)
{
    WidgetLog("ChangeViewMode() change viewmode to: " + std::to_string(n));
    for (BaseItem* pItem : m_Items)
        pItem->ChangeViewMode(n);
}

void PrinterWidget::StopUpdate()
{
    // The flag goes up first: an UpdateData still to come then returns before arming the timer.
    m_UpdateThread.m_bStop = 1;
    if (m_Timer != nullptr)
        disconnect(m_Timer, &QTimer::timeout, this, &PrinterWidget::BeginUpdate);
    disconnect(&m_UpdateThread, &CUpdatePrinterWidgetThread::ReadyUpdate, this,
               &PrinterWidget::UpdateData);
    WaitForCycle(m_UpdateThread);
    // A cycle that outlasted the wait keeps its own handle, so dropping this one does not free the
    // connection under it.
    m_UpdateThread.SetDevice(nullptr);
}
