// Printing from the widget dialog on simulated printers on the fake USB
// bus: task files from the chooser streamed as motion programs, Cancel,
// and disconnecting or quitting while the worker runs on.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QInputDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "PathPlan/PrintTask.h"
#include "comm/comminterface.h"
#include "comm/devoperater.h"
#include "companion/calidialogs.h"
#include "companion/printerwidget.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/companion/teskdialog_fixtures.h"
#include "tests/companion/widget_fixtures.h"
#include "tests/support/simprinter/manualclock.h"
#include "tests/support/simprinter/simloopback.h"

namespace
{
// Words[0] is the index and Words[1] the tag, so Records(4, 2) gives four records with first words
// 0, 1, 2, 3, each tagged 2. SamePrograms looks at Words[0] but not at the tag, so it cannot tell
// two of these sets of equal length apart.
std::vector<MotionCmd> Records(size_t n, uint32_t nTag)
{
    std::vector<MotionCmd> cmds(n);
    for (size_t i = 0; i < n; ++i)
    {
        cmds[i].CmdType = OUTCOMMAND;
        cmds[i].Words[0] = static_cast<uint32_t>(i);
        cmds[i].Words[1] = nTag;
        cmds[i].Words[2] = cmds[i].Words[3] = 0;
    }
    return cmds;
}

// A printer the tasks of MakeJobTask fit (model 10110); classic ones have
// their stored programs.
SimPrinterConfig Fitting(bool bClassic, int nSerial)
{
    SimPrinterConfig config = bClassic ? SimPrinterConfig::Classic(nSerial, 360)
                                       : SimPrinterConfig::Extended(nSerial, 0x10505);
    config.nPrinterType = 10110;
    return config;
}

// Applied to the printer under test and to its twin alike: the comparison of the two streams needs
// both to start from the same state.
void PrepareSim(SimPrinter& printer)
{
    printer.With(
        [](SimPrinterState& s)
        {
            s.MaterialCounters[4] = 2000000000;
            s.StoredPrograms[2] = Records(4, 2);
            s.StoredPrograms[5] = Records(5, 5);
            s.StoredPrograms[6] = Records(6, 6);
            s.nBufferCapacity = 2000;
            s.nDrainPerQuery = 2000;
        });
}

// Nozzle, material and height as the tasks need them, saved and read back.
void FitDevice(CCommInterface& device)
{
    // Starts from a copy of what the device holds now, so the parameters not set here go back
    // unchanged. A failed ASSERT leaves this helper only; the calling test runs on.
    PrinterInfo params = device.CopyPrinterInfo();
    params.nMaterialID[0] = 66024;
    params.dMatAmount1 = 1000;
    params.dNozzleDiameter = 0.4;
    params.dNozzleHeight = 190;
    ASSERT_EQ(device.SavePrinterParams(params), 1);
    ASSERT_EQ(device.LoadPrinterParams(device.m_PrinterInfo, true), 1);
}

// Layers are numbered from 1, so the default of 2 adds layers 1 and 2. The path comes back even
// when saving failed, because EXPECT does not stop. The directory must outlive each use of the
// path: QTemporaryDir deletes its files when it goes.
std::string WriteTask(const QTemporaryDir& dir, const char* szName, int nLayers = 2)
{
    std::unique_ptr<CPrintTask> task = MakeJobTask();
    for (int l = 1; l <= nLayers; ++l)
        task->m_ScanModel.m_LayerList.push_back(PartLayer(0, 0, 20, l, 100));
    const std::string strPath = dir.filePath(szName).toStdString();
    EXPECT_EQ(SaveTask(*task, strPath), kTaskSaveOk);
    return strPath;
}

std::vector<MotionCmd> Program(SimPrinter& printer)
{
    // The lambda's deduced return type is a plain vector, so the caller gets a copy that later
    // changes to the printer's buffer do not touch.
    return printer.With([](SimPrinterState& s) { return s.ProgramBuffer; });
}

// Command by command the same type and first operand (an end of program
// carries none). The operands a command does not use are drawn at random
// for every job (the printers never read them), so whole records differ.
bool SamePrograms(const std::vector<MotionCmd>& a, const std::vector<MotionCmd>& b)
{
    // The size check comes first: the loop indexes b with positions of a.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].CmdType != b[i].CmdType)
            return false;
        // Two records of type 1 match whatever their first words are, say 7 and 9; for another
        // type the same pair makes the programs differ.
        if (a[i].CmdType != 1 && a[i].Words[0] != b[i].Words[0])
            return false;
    }
    return true;
}

class PrintTest : public DialogTest
{
protected:
    // The dialog with one fitted printer of the kind connected in a tab.
    std::shared_ptr<CCommInterface> Connect(bool bClassic)
    {
        // The printer must be on the bus and prepared before Search_Usb looks for it, and the
        // answer must be queued before the call, since the chooser is modal and blocks inside it.
        // Returns null when nothing connected, so callers assert on the result before using it.
        SimPrinter& printer = AddUsbPrinter(Fitting(bClassic, 1001));
        PrepareSim(printer);
        TeskDialog& d = Make();
        ModalAnswers answers;
        answers.Then(
            [](QWidget* pWidget)
            {
                auto* pChooser = qobject_cast<QInputDialog*>(pWidget);
                ASSERT_NE(pChooser, nullptr);
                // Accepted as it opens: with a single printer on the bus the preselected entry is
                // the right one.
                pChooser->accept();
            });
        d.Search_Usb();
        EXPECT_EQ(d.Devices().size(), 1u);
        if (d.Devices().empty())
            return nullptr;
        // This is a further owner next to the dialog's list. A test that waits for the device to
        // be destroyed has to reset its own pointer first.
        std::shared_ptr<CCommInterface> pDevice = d.Devices().front();
        FitDevice(*pDevice);
        return pDevice;
    }
};

struct PrintCase
{
    const char* szName;
    bool bClassic;
};
}  // namespace

TEST_F(PrintTest, StreamsTheJobOnClassicAndExtendedPrinters)
{
    for (const PrintCase& c : {PrintCase{"classic", true}, PrintCase{"extended", false}})
    {
        SCOPED_TRACE(c.szName);
        QTemporaryDir dir;
        const std::string strTask = WriteTask(dir, "part.tsk");
        std::shared_ptr<CCommInterface> pDevice = Connect(c.bClassic);
        ASSERT_NE(pDevice, nullptr);
        ModalAnswers answers;
        // Queued in the order the modal windows appear: file chooser, wait box, result box. The
        // wait box handler checks the type and presses nothing, so the box has to close by itself
        // when the work ends.
        answers.Then([&](QWidget* pWidget)
                     { ChooseFiles(pWidget, {QString::fromStdString(strTask)}); });
        answers.Then([](QWidget* pWidget)
                     { EXPECT_NE(qobject_cast<WaitingDialog*>(pWidget), nullptr); });
        answers.Box(QMessageBox::Ok);
        // Keeps the text printed during the job out of the test's output. GoogleTest allows one
        // stdout capture at a time, so this one ends before the twin's begins.
        testing::internal::CaptureStdout();
        dialog->Print();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(answers.AllUsed());
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_TRUE(answers.boxes[0].startsWith(
            "Send taskes|Send task finished\n  Success! \nret code: 0 \n"))
            << answers.boxes[0].toStdString();
        EXPECT_TRUE(Logged("Send taskes finished,  return Code : 0"));
        // The result box can be gone before the panel has noticed the end of its worker. The wait
        // makes sure the job is over before its program is read and the dialog destroyed.
        EXPECT_TRUE(WaitUntil([&] { return !dialog->CurrentPanel()->IsBusy(); }));

        // The same job streamed by the device layer alone to a twin printer.
        SimPrinter twin(Fitting(c.bClassic, 1001));
        // Same configuration, serial number, preparation and parameters as the printer behind the
        // dialog, so a difference between the programs can only come from the way the dialog ran
        // the job.
        PrepareSim(twin);
        SimLoopbackDevice twinDevice(twin, kLinkUsb);
        ASSERT_GE(twinDevice.ConnectWithSN("1001"), 0);
        FitDevice(twinDevice);
        Devoperater op(&twinDevice);
        testing::internal::CaptureStdout();
        EXPECT_EQ(op.PrintTasks({Utf8ToWidePath(strTask)}, u"/tmp", 9, true, true, 1, false), 0);
        testing::internal::GetCapturedStdout();
        const std::vector<MotionCmd> expected = Program(twin);
        // Two empty programs would count as the same, so the reference must hold something for the
        // comparison to mean anything.
        EXPECT_FALSE(expected.empty());
        const std::vector<MotionCmd> streamed = Program(*usbPrinters.back());
        EXPECT_TRUE(SamePrograms(streamed, expected))
            << streamed.size() << " commands streamed, " << expected.size() << " expected";
        // Takes down the users before what they use: the device pointer, the dialog, events still
        // queued, then the printers. The new fake bus starts empty, because Connect in the next
        // round expects to find exactly one device.
        pDevice.reset();
        dialog.reset();
        Pump(5);
        usbPrinters.clear();
        SetUsbApi(nullptr);
        usb = std::make_shared<FakeUsbApi>();
        SetUsbApi(usb);
    }
}

TEST_F(PrintTest, NothingWithoutFilesOrPrinter)
{
    TeskDialog& d = Make();
    d.Print();  // no tab: no chooser
    d.Print_Test();
    // The first dialog goes before Connect makes another: a dialog constructed while one is
    // running hands off to it instead of working itself.
    dialog.reset();
    std::shared_ptr<CCommInterface> pDevice = Connect(false);
    ASSERT_NE(pDevice, nullptr);
    ModalAnswers answers;
    // Rejecting the chooser yields no files. No wait box and no result box may follow, which the
    // empty list of boxes confirms.
    answers.Then([](QWidget* pWidget) { QMetaObject::invokeMethod(pWidget, "reject"); });
    dialog->Print();
    EXPECT_TRUE(answers.AllUsed());
    EXPECT_TRUE(answers.boxes.empty());
    EXPECT_FALSE(dialog->CurrentPanel()->IsBusy());
}

namespace
{
// The job is built and its stream waits for the transfer lock.
bool StreamWaiting(WaitingDialog* pWait)
{
    // The worker writes this text, so it is read under its lock, held just for the search to let
    // the worker go on. Callers must hold m_SendMutex: it keeps the stream from moving past this
    // point. False means the text did not appear in time.
    return WaitUntil(
        [&]
        {
            std::lock_guard<std::mutex> guard(*pWait->m_pProgress.pLock);
            return pWait->m_pProgress.pText->find("Sending NC code") != std::string::npos;
        });
}
}  // namespace

TEST_F(PrintTest, CancelStopsTheStream)
{
    QTemporaryDir dir;
    const std::string strTask = WriteTask(dir, "part.tsk", 4);
    std::shared_ptr<CCommInterface> pDevice = Connect(true);
    ASSERT_NE(pDevice, nullptr);
    // Taken before Print, so the worker can build the job but not send it. That puts Cancel ahead
    // of the stream on every run, however fast the worker is.
    pDevice->m_SendMutex.lock();
    ModalAnswers answers;
    answers.Then([&](QWidget* pWidget)
                 { ChooseFiles(pWidget, {QString::fromStdString(strTask)}); });
    answers.Then(
        [&](QWidget* pWidget)
        {
            auto* pWait = qobject_cast<WaitingDialog*>(pWidget);
            ASSERT_NE(pWait, nullptr);
            EXPECT_TRUE(StreamWaiting(pWait));
            // The stop flag must be set before the lock is released; the other way round the
            // worker could stream the whole job first. The handler runs inside Print on the test's
            // thread, which is also the thread that locked the mutex, as std::mutex demands of the
            // one unlocking it.
            pWait->button(QMessageBox::Cancel)->click();
            EXPECT_EQ(pDevice->m_bStop.load(), 1);
            pDevice->m_SendMutex.unlock();
        });
    answers.Box(QMessageBox::Ok);
    dialog->Print();
    ASSERT_EQ(answers.boxes.size(), 1u);
    // -9 is the worker's own result after the stop; a box that gave up on its worker reports -21
    // instead.
    EXPECT_TRUE(answers.boxes[0].contains(" Failed! \nret code: -9 \n"))
        << answers.boxes[0].toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !dialog->CurrentPanel()->IsBusy(); }));
}

namespace
{
// Prints while the test holds the transfer lock, until the wait box gave
// up (-21): the worker, waiting for the lock, runs on.
void PrintUntilBoxGivesUp(TeskDialog& d, CCommInterface& device, const std::string& strTask,
                          const std::shared_ptr<ManualClock>& clock)
{
    // The mutex is still locked on return, and the caller must unlock it to let the worker end.
    // The device must have been given the same clock through SetClock before, or advancing it
    // would not reach the box.
    device.m_SendMutex.lock();
    ModalAnswers answers;
    answers.Then([&](QWidget* pWidget)
                 { ChooseFiles(pWidget, {QString::fromStdString(strTask)}); });
    answers.Then(
        [&](QWidget* pWidget)
        {
            auto* pWait = qobject_cast<WaitingDialog*>(pWidget);
            ASSERT_NE(pWait, nullptr);
            EXPECT_TRUE(StreamWaiting(pWait));
            pWait->button(QMessageBox::Cancel)->click();
            EXPECT_EQ(device.m_bStop.load(), 1);
            // Moves the manual clock by 10.5 seconds without real waiting, then calls the timer
            // handler by hand so the box sees the new time at once. Cancel has to come first: the
            // box gives up on a worker that did not stop after being asked.
            clock->Advance(std::chrono::milliseconds(10500));
            pWait->OnTimer();
        });
    answers.Box(QMessageBox::Ok);
    d.Print();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(answers.boxes[0].contains(" Failed! \nret code: -21 \n"))
        << answers.boxes[0].toStdString();
}
}  // namespace

TEST_F(PrintTest, DisConnectWaitsForTheWorker)
{
    QTemporaryDir dir;
    const std::string strTask = WriteTask(dir, "part.tsk", 4);
    std::shared_ptr<CCommInterface> pDevice = Connect(true);
    ASSERT_NE(pDevice, nullptr);
    auto clock = std::make_shared<ManualClock>();
    pDevice->SetClock(clock);
    PrintUntilBoxGivesUp(*dialog, *pDevice, strTask, clock);
    PrinterWidget* pPanel = dialog->CurrentPanel();
    ASSERT_TRUE(pPanel->IsBusy());
    // The weak pointer observes when the last owner lets go. The raw mutex pointer stays usable
    // after the reset because the dialog still holds the device while its removal is pending;
    // without the reset, the final wait for expiry could not succeed.
    std::weak_ptr<CCommInterface> weak = pDevice;
    std::mutex* pSendMutex = &pDevice->m_SendMutex;
    pDevice.reset();

    dialog->DisConnect();
    // The worker still runs: the tab stays until it has ended.
    EXPECT_EQ(dialog->TabWidget()->count(), 1);
    EXPECT_EQ(dialog->PendingRemovals(), 1u);
    dialog->DisConnect();  // a second ask changes nothing
    EXPECT_EQ(dialog->PendingRemovals(), 1u);
    // Frees the worker, which finds the stop flag set and ends. The pending removal can then take
    // the tab away, and with it the dialog's hold on the device.
    pSendMutex->unlock();
    EXPECT_TRUE(WaitUntil([&] { return dialog->TabWidget()->count() == 0; }));
    EXPECT_TRUE(dialog->Devices().empty());
    EXPECT_TRUE(WaitUntil([&] { return weak.expired(); }));
}

TEST_F(PrintTest, QuitWaitsForTheWorker)
{
    QTemporaryDir dir;
    const std::string strTask = WriteTask(dir, "part.tsk", 4);
    std::shared_ptr<CCommInterface> pDevice = Connect(true);
    ASSERT_NE(pDevice, nullptr);
    auto clock = std::make_shared<ManualClock>();
    pDevice->SetClock(clock);
    // The dialog has to be visible here, otherwise the later check that it disappeared would prove
    // nothing.
    dialog->show();
    PrintUntilBoxGivesUp(*dialog, *pDevice, strTask, clock);
    std::mutex* pSendMutex = &pDevice->m_SendMutex;
    pDevice.reset();
    // Returns with the dialog still open, since the worker runs on. The dialog hides once the
    // worker has ended; it is not destroyed, so its panel can still be asked afterwards.
    dialog->Quit();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->CurrentPanel()->IsBusy());
    pSendMutex->unlock();
    EXPECT_TRUE(WaitUntil([&] { return !dialog->isVisible(); }));
    EXPECT_FALSE(dialog->CurrentPanel()->IsBusy());
}

TEST_F(PrintTest, PrintTestSendsOnce)
{
    QTemporaryDir dir;
    const std::string strTask = WriteTask(dir, "part.tsk");
    std::shared_ptr<CCommInterface> pDevice = Connect(false);
    ASSERT_NE(pDevice, nullptr);
    ModalAnswers answers;
    answers.Then([&](QWidget* pWidget)
                 { ChooseFiles(pWidget, {QString::fromStdString(strTask)}); });
    // Just the file chooser is answered: this path shows neither a wait box nor a result box. The
    // result is read straight after the call without waiting, so the sending must be complete when
    // Print_Test returns.
    testing::internal::CaptureStdout();
    dialog->Print_Test();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(answers.AllUsed());
    ASSERT_NE(dialog->TestOperater(), nullptr);
    EXPECT_EQ(dialog->TestOperater()->m_nResult.load(), 0);
    EXPECT_TRUE(Logged("Print_Test Send taskes return : 0"));
    EXPECT_GE(usbPrinters.back()->CountCommands(std::string{'E', '<'}), 1);
    EXPECT_FALSE(dialog->CurrentPanel()->IsBusy());
}

TEST_F(PrintTest, DisConnectDuringAPauseActionWaitsForIt)
{
    // Written before Connect, so the panel created there has this button as its entry 0.
    WriteExeFile("devtab.cfg", R"({"SubItems": [{"Type": "PauseBtn", "Txt": "Pause"}]})");
    std::shared_ptr<CCommInterface> pDevice = Connect(false);
    ASSERT_NE(pDevice, nullptr);
    SimPrinter& printer = *usbPrinters.back();
    printer.With(
        [](SimPrinterState& s)
        {
            s.Vars[kVarMachineMode] = kMachineRunning;
            s.Vars[kVarJobState] = 2;
        });
    // The pause command gets no answer: the action ends in its error box.
    printer.AddFault(SimFault::Drop(std::string{'E', '"'}, 1, 0));
    PrinterWidget* pPanel = dialog->CurrentPanel();
    // First the device must have read the new job state, then the panel must have acted on it.
    // With a count of 7 the second wait ends at 9: the cycle under way at the reading may have
    // begun with the old state, the one after it cannot have.
    ASSERT_TRUE(WaitUntil([&] { return pDevice->GetStatus().nJobState == 2; }));
    const int nCycles = pPanel->UpdateCount();
    ASSERT_TRUE(WaitUntil([&] { return pPanel->UpdateCount() > nCycles + 1; }));
    auto* pButton = qobject_cast<QPushButton*>(pPanel->Items().at(0)->Widget());
    ASSERT_NE(pButton, nullptr);
    ASSERT_TRUE(pButton->isEnabled());
    dialog->show();
    std::weak_ptr<CCommInterface> weak = pDevice;
    pDevice.reset();

    ModalAnswers answers;
    answers.Then(
        [&](QWidget* pWidget)
        {
            auto* pBox = qobject_cast<QMessageBox*>(pWidget);
            ASSERT_NE(pBox, nullptr);
            EXPECT_EQ(pBox->windowTitle(), "Error");
            // The action is on the stack: the tab waits for it.
            dialog->DisConnect();
            EXPECT_EQ(dialog->PendingRemovals(), 1u);
            EXPECT_EQ(dialog->TabWidget()->count(), 1);
            // Events run here while the error box is still open. A removal that did not wait for
            // the action would happen now, deleting the panel whose click handler has yet to
            // return.
            Pump(100);
            EXPECT_EQ(dialog->TabWidget()->count(), 1);
            pBox->button(QMessageBox::Ok)->click();
        });
    // The click returns after the whole action including its error box, so the answer had to be
    // queued before it. The removal asked for inside follows later from the event loop, hence the
    // waits below.
    QTest::mouseClick(pButton, Qt::LeftButton);
    EXPECT_TRUE(answers.AllUsed());
    EXPECT_TRUE(WaitUntil([&] { return dialog->TabWidget()->count() == 0; }));
    EXPECT_TRUE(dialog->Devices().empty());
    EXPECT_TRUE(WaitUntil([&] { return weak.expired(); }));
}
