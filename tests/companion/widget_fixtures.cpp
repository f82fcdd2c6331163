/*
 * Answers modal dialogs from a timer and hosts panel items over a simulated printer, so widget
 * code runs in a test without a person. Poll hands each newly seen modal widget to the next
 * handler queued through Then or Box, while the dialog's own event loop keeps the timer firing.
 * SimPanel's Load builds the items that Update later refreshes from the device's status. The free
 * functions fill in a file dialog, read grid positions and wait with events running.
 */
#include "tests/companion/widget_fixtures.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <boost/property_tree/json_parser.hpp>
#include <sstream>

namespace
{
// The comma expression installs the handler during static initialization; the bool itself just
// holds true.
const bool kMalformedFails =
    (SimPrinter::SetMalformedHandler([](const std::string& strWhy)
                                     { ADD_FAILURE() << "malformed command: " << strWhy; }),
     true);
}  // namespace

ModalAnswers::ModalAnswers() : m_pTimer(new QTimer())
{
    QObject::connect(m_pTimer, &QTimer::timeout, [this] { Poll(); });
    // The timer also fires inside a dialog's exec(), so this object must exist before the call
    // that blocks.
    m_pTimer->start(2);
}

ModalAnswers::~ModalAnswers()
{
    // The polling lambda captures this; deleting the sender ends its connection before the other
    // members go.
    delete m_pTimer;
}

void ModalAnswers::Then(Handler handler)
{
    m_Handlers.push_back(std::move(handler));
}

void ModalAnswers::Box(QMessageBox::StandardButton button)
{
    Then(
        [this, button](QWidget* pWidget)
        {
            auto* pBox = qobject_cast<QMessageBox*>(pWidget);
            // A failed ASSERT leaves only this lambda, so the box stays open until Poll's time
            // limit closes it.
            ASSERT_NE(pBox, nullptr) << pWidget->metaObject()->className();
            boxes.push_back(pBox->windowTitle() + "|" + pBox->text());
            QAbstractButton* pButton = pBox->button(button);
            ASSERT_NE(pButton, nullptr) << pBox->text().toStdString();
            pButton->click();
        });
}

void ModalAnswers::Poll()
{
    QWidget* pModal = QApplication::activeModalWidget();
    if (!pModal)
        return;
    // A QPointer turns null when its dialog is destroyed, so a new dialog at a reused address is
    // not taken for a seen one.
    for (const QPointer<QWidget>& seen : m_Seen)
    {
        if (seen != pModal)
            continue;
        // A dialog that its handler left open (a failed expectation, or one
        // waiting for a worker that hangs) is closed after a while.
        if (m_Since.elapsed() > 20000 && pModal == m_Current)
        {
            ADD_FAILURE() << "modal dialog left open " << pModal->metaObject()->className();
            if (auto* pDialog = qobject_cast<QDialog*>(pModal))
                pDialog->done(0);
        }
        return;
    }
    // Marked before any handler runs, or the next tick would spend a second handler on the same
    // dialog.
    m_Seen.emplace_back(pModal);
    m_Current = pModal;
    m_Since.start();
    if (m_Handlers.empty())
    {
        ADD_FAILURE() << "unanswered modal dialog " << pModal->metaObject()->className() << " "
                      << pModal->windowTitle().toStdString();
        if (auto* pDialog = qobject_cast<QDialog*>(pModal))
            pDialog->done(0);
        return;
    }
    // Taken off the queue before it runs, so AllUsed can be true while the last handler is still
    // pending.
    Handler handler = std::move(m_Handlers.front());
    m_Handlers.erase(m_Handlers.begin());
    // Run outside the poll, so that dialogs the handler opens get answered
    // by the poll too.
    QPointer<QWidget> modal(pModal);
    QTimer::singleShot(0,
                       [handler = std::move(handler), modal]
                       {
                           if (modal)
                               handler(modal);
                       });
}

SimPanel::SimPanel(SimPrinterConfig config, int nLink)
    : printer(std::move(config)),
      device(std::make_shared<SimLoopbackDevice>(printer, nLink)),
      clock(std::make_shared<ManualClock>()),
      busy(std::make_shared<BusyMark>(false)),
      panel(std::make_unique<QWidget>()),
      grid(new QGridLayout(panel.get()))
{
    (void)kMalformedFails;
    device->SetClock(clock);
}

SimPanel::~SimPanel()
{
    // Items go first, while the panel, the device and the layout nodes they were created from
    // still exist.
    for (BaseItem* pItem : items)
        delete pItem;
}

void SimPanel::Connect()
{
    ASSERT_EQ(device->GetPrinterInfo(device->m_PrinterInfo), 1);
    device->LoadPrinterParams(device->m_PrinterInfo, false);
    // Command counts in a test then start after the connection's own traffic.
    printer.ClearLog();
}

void SimPanel::Load(const std::string& strJson, int nLevel)
{
    std::istringstream stream("{\"Items\": " + strJson + "}");
    boost::property_tree::read_json(stream, layout);
    for (const auto& child : layout.get_child("Items"))
    {
        BaseItem* pItem = CreateBaseItem(&child.second, device, busy);
        // Entries that yield no item are skipped: if the second of three does, items[1] is the
        // third entry.
        if (!pItem)
            continue;
        items.push_back(pItem);
        pItem->AddToGrid(grid);
    }
    for (BaseItem* pItem : items)
        pItem->ChangeViewMode(nLevel);
}

void SimPanel::Update(const std::function<void(PrinterStatus&)>& change)
{
    // Changes a copy of the current status, so fields the callback leaves alone keep their values.
    PrinterStatus status = device->GetStatus();
    change(status);
    device->SetStatus(status);
    Update();
}

void SimPanel::Update()
{
    for (BaseItem* pItem : items)
        pItem->UpdateData();
}

GridCell CellOf(QGridLayout* pGrid, QWidget* pWidget)
{
    GridCell cell;
    const int nIndex = pGrid->indexOf(pWidget);
    // A widget outside the grid keeps the defaults, row and column -1 with spans 0.
    if (nIndex >= 0)
        pGrid->getItemPosition(nIndex, &cell.row, &cell.col, &cell.rowSpan, &cell.colSpan);
    return cell;
}

void ReadyStatus(PrinterStatus& status)
{
    status.nMachineMode = 3;
    status.nJobState = 1;
    status.nExtension[0] = 1;
}

void ChooseFiles(QWidget* pWidget, const QStringList& files)
{
    auto* pDialog = qobject_cast<QFileDialog*>(pWidget);
    ASSERT_NE(pDialog, nullptr) << pWidget->metaObject()->className();
    QStringList quoted;
    for (const QString& strFile : files)
        quoted << "\"" + QFileInfo(strFile).fileName() + "\"";
    // Only the first path sets the folder, so the list must not be empty and its files must share
    // one directory.
    pDialog->setDirectory(QFileInfo(files.front()).absolutePath());
    // Typed into the name field, as a user does.
    auto* pName = pDialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(pName, nullptr);
    // One file is typed bare; a.tsk and b.tsk become "a.tsk" "b.tsk".
    pName->setText(files.size() == 1 ? QFileInfo(files.front()).fileName() : quoted.join(' '));
    // QFileDialog declares accept protected, so it is invoked by name.
    QMetaObject::invokeMethod(pDialog, "accept");
}

bool WaitUntil(const std::function<bool()>& condition, int nMaxMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time, so one that already holds succeeds even with a
    // limit of 0.
    while (!condition())
    {
        if (timer.elapsed() > nMaxMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}
