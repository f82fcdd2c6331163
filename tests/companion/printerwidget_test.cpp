// The printer panel over a simulated printer: its layout file, the poll
// cycle and its interval, skipped polls, a lost link, stopping, and its log.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <boost/property_tree/json_parser.hpp>
#include <condition_variable>
#include <set>
#include <sstream>
#include <thread>

#include "comm/comminterface.h"
#include "companion/execitem.h"
#include "companion/printerwidget.h"
#include "tests/companion/teskdialog_fixtures.h"
#include "tests/companion/widget_fixtures.h"
#include "tests/support/simprinter/simloopback.h"

namespace
{
// The fixture stacks three objects: a simulated printer, a loopback device built on that printer,
// and the panel that polls through the device. Tests change the printer or the device and then
// mostly wait for the panel's update counter to move, so they rest on finished poll cycles instead
// of fixed sleeps.
class PanelTest : public DialogTest
{
protected:
    void TearDown() override
    {
        // Torn down against the order of construction. The panel goes first because it polls
        // through the device, and the device goes before the printer because it was built on a
        // reference to it. The short pump lets events left by the panel run while both still
        // exist.
        panel.reset();
        Pump(5);
        device.reset();
        printer.reset();
        DialogTest::TearDown();
    }

    PrinterWidget& MakePanel()
    {
        printer = std::make_unique<SimPrinter>(SimPrinterConfig::Extended(1001, 0x10505));
        device = std::make_shared<SimLoopbackDevice>(*printer, kLinkNetwork);
        EXPECT_EQ(device->GetPrinterInfo(device->m_PrinterInfo), 1);
        device->LoadPrinterParams(device->m_PrinterInfo, false);
        // Drops the commands that loading the info and the parameters took, so that a test counts
        // the panel's own traffic.
        printer->ClearLog();
        panel = std::make_unique<PrinterWidget>(device, nullptr);
        return *panel;
    }

    // Status reads the printer has answered.
    int StatusReads() { return printer->CountCommands("r"); }

    bool CyclesPass(int n)
    {
        // The target is relative to the count at the call, so the helper can be used repeatedly:
        // at count 7, CyclesPass(2) returns once the count reaches 9. Skipped polls and polls over
        // a closed link move the counter too, so a passed cycle does not prove a status read.
        const int nStart = panel->UpdateCount();
        return WaitUntil([&] { return panel->UpdateCount() >= nStart + n; }, 10000);
    }

    int LogCount(const std::string& strText) const
    {
        const std::string strLog = LogText();
        int n = 0;
        // The search resumes one character after the last hit, so overlapping matches count as
        // well: "aa" is found twice in "aaa".
        for (size_t at = strLog.find(strText); at != std::string::npos;
             at = strLog.find(strText, at + 1))
            ++n;
        return n;
    }

    std::unique_ptr<SimPrinter> printer;
    std::shared_ptr<SimLoopbackDevice> device;
    std::unique_ptr<PrinterWidget> panel;
};

size_t TopItems(const std::string& strJson)
{
    boost::property_tree::ptree tree;
    std::istringstream stream(strJson);
    // Malformed text throws here and a missing "SubItems" throws below, which fails the calling
    // test. The size counts direct children, so nested items such as motors are left out.
    boost::property_tree::read_json(stream, tree);
    return tree.get_child("SubItems").size();
}
}  // namespace

TEST_F(PanelTest, ShippedLayoutHasEveryKindOverThreeViewModes)
{
    PrinterWidget& p = MakePanel();
    const std::string strShipped = ShippedFile("devtab.cfg");
    ASSERT_EQ(p.Items().size(), TopItems(strShipped));
    std::set<std::string> kinds;
    for (BaseItem* pItem : p.Items())
        kinds.insert(pItem->metaObject()->className());
    // Comparing whole sets works in both directions: a kind missing from the layout fails, and so
    // does a kind that is not listed here.
    EXPECT_EQ(kinds,
              (std::set<std::string>{"TagItem", "SysvarItem", "ExecItem", "PrintingStatusItem",
                                     "PauseResumeItem", "HeaterItem", "MaterialItem"}));
    // Motors are sub-items; no raw or "Hex" command lines are shipped.
    EXPECT_NE(strShipped.find("\"Motor\""), std::string::npos);
    EXPECT_EQ(strShipped.find("Hex"), std::string::npos);
    EXPECT_EQ(strShipped.find("\"Cmd\""), std::string::npos);
    std::vector<int> shown;
    for (int nMode : {0, 1, 2})
    {
        p.ChangeViewMode(nMode);
        int n = 0;
        for (BaseItem* pItem : p.Items())
            n += pItem->IsHidden() ? 0 : 1;
        shown.push_back(n);
    }
    // Strictly more items must show in each higher mode: counts of 3, 5 and 9 would pass, 5, 5 and
    // 9 would not.
    EXPECT_LT(shown[0], shown[1]);
    EXPECT_LT(shown[1], shown[2]);
    EXPECT_TRUE(Logged("ChangeViewMode() change viewmode to: 2"));
    ASSERT_TRUE(CyclesPass(2));
    EXPECT_TRUE(p.isEnabled());
    EXPECT_GE(StatusReads(), 2);
}

TEST_F(PanelTest, UnknownTypeIsDroppedWithItsSubtree)
{
    WriteExeFile("devtab.cfg", R"({"SubItems": [
        {"Type": "Label", "Txt": "a"},
        {"Type": "Bogus", "SubItems": [{"Type": "Label", "Txt": "lost"}]},
        {"Txt": "no type"},
        {"Type": "Sysvar", "Var": "5"}]})");
    PrinterWidget& p = MakePanel();
    // Four entries leave two. The survivors close up, so the Sysvar entry, fourth in the file, is
    // at index 1, and the label under "Bogus" is not moved up to the top level.
    ASSERT_EQ(p.Items().size(), 2u);
    EXPECT_STREQ(p.Items()[0]->metaObject()->className(), "TagItem");
    EXPECT_STREQ(p.Items()[1]->metaObject()->className(), "SysvarItem");
    EXPECT_TRUE(p.Items()[0]->SubItems().empty());
}

TEST_F(PanelTest, MissingOrInvalidLayoutWarnsOnceAndPolls)
{
    // The cases are no file, JSON cut off in the middle, and plain text. The cast is needed
    // because the elements of the braced list must share one type, and a bare nullptr is not a
    // const char*.
    for (const char* szLayout : {static_cast<const char*>(nullptr), "{\"SubItems\": [", "devtab"})
    {
        SCOPED_TRACE(szLayout ? szLayout : "missing");
        if (szLayout)
            WriteExeFile("devtab.cfg", szLayout);
        else
            RemoveExeFile("devtab.cfg");
        ModalAnswers answers;
        // The error box opens while the panel is being made, so its answer has to be queued before
        // MakePanel.
        answers.Box(QMessageBox::Ok);
        PrinterWidget& p = MakePanel();
        EXPECT_TRUE(answers.AllUsed());
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0], "Error|Can't load dialog config file");
        EXPECT_TRUE(p.Items().empty());
        EXPECT_TRUE(Logged("Read Param from JSON file, error:"));
        EXPECT_TRUE(CyclesPass(2));
        // The next pass replaces the printer first and the device second. Dropping the panel here
        // keeps it from polling a device whose printer is already gone.
        panel.reset();
    }
}

TEST_F(PanelTest, IntervalIs100ShownAnd200Hidden)
{
    PrinterWidget& p = MakePanel();
    ASSERT_TRUE(CyclesPass(1));
    EXPECT_EQ(p.Timer()->interval(), 200);
    p.show();
    // Two cycles, because one may already be under way when the visibility changes.
    ASSERT_TRUE(CyclesPass(2));
    EXPECT_EQ(p.Timer()->interval(), 100);
    p.hide();
    ASSERT_TRUE(CyclesPass(2));
    EXPECT_EQ(p.Timer()->interval(), 200);
}

TEST_F(PanelTest, ReservationOrTransferLockSkipsThePoll)
{
    PrinterWidget& p = MakePanel();
    ASSERT_TRUE(CyclesPass(1));
    {
        SCOPED_TRACE("transfer lock");
        device->m_SendMutex.lock();
        // Read after the lock is held, so that a read finishing just before it is not taken for a
        // new one.
        const int nBefore = StatusReads();
        // EXPECT and not ASSERT: a fatal failure would return from the test with the mutex still
        // locked, and teardown would then run against a locked device.
        EXPECT_TRUE(CyclesPass(3));
        EXPECT_EQ(StatusReads(), nBefore);
        device->m_SendMutex.unlock();
    }
    {
        SCOPED_TRACE("reservation");
        std::mutex m;
        std::condition_variable cv;
        bool bReserved = false;
        bool bRelease = false;
        // The reservation is held by a second thread, since the case is about a device reserved by
        // another thread. The guard lives until the lambda ends, which the test decides through
        // bRelease.
        std::thread holder(
            [&]
            {
                DeviceThreadGuard guard(device.get());
                std::unique_lock<std::mutex> lock(m);
                bReserved = guard.Reserved();
                cv.notify_all();
                // Waiting gives up the mutex, which lets the test thread see bReserved and later
                // set bRelease. The predicate covers a wake-up that comes too early or before the
                // wait starts.
                cv.wait(lock, [&] { return bRelease; });
            });
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return bReserved; });
        }
        const int nBefore = StatusReads();
        // Non-fatal here too: leaving the scope before the join would destroy a joinable
        // std::thread, and that ends the whole program.
        EXPECT_TRUE(CyclesPass(3));
        EXPECT_EQ(StatusReads(), nBefore);
        EXPECT_TRUE(Logged("run Device Locked by other thread!"));
        {
            std::lock_guard<std::mutex> lock(m);
            bRelease = true;
        }
        cv.notify_all();
        holder.join();
    }
    // After the join the guard has been destroyed, so status reads must rise again.
    const int nBefore = StatusReads();
    EXPECT_TRUE(CyclesPass(2));
    EXPECT_GT(StatusReads(), nBefore);
    EXPECT_TRUE(p.isEnabled());
}

TEST_F(PanelTest, ClosedLinkDisablesThePanelWhichPollsOn)
{
    PrinterWidget& p = MakePanel();
    ASSERT_TRUE(CyclesPass(1));
    EXPECT_TRUE(p.isEnabled());
    device->Disconnect();
    ASSERT_TRUE(CyclesPass(2));
    EXPECT_FALSE(p.isEnabled());
}

TEST_F(PanelTest, StopUpdateThenBeginUpdateEndsAtOnce)
{
    PrinterWidget& p = MakePanel();
    ASSERT_TRUE(CyclesPass(1));
    p.StopUpdate();
    EXPECT_EQ(p.UpdateThread().Device(), nullptr);
    // Attached after the stop, so that signals of earlier cycles are not counted.
    QSignalSpy spy(&p.UpdateThread(), &CUpdatePrinterWidgetThread::ReadyUpdate);
    const int nCount = p.UpdateCount();
    p.BeginUpdate();
    EXPECT_TRUE(p.UpdateThread().wait(5000));
    // Longer than the hidden interval of 200 ms, so a timer still running would have fired within
    // this time.
    Pump(300);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(p.UpdateCount(), nCount);
}

TEST_F(PanelTest, StopBeforeDeleteOnAnIdleThread)
{
    MakePanel();
    // A second thread object that is never started: stopping it must return although no loop is
    // there to answer, and must leave no stop request behind.
    CUpdatePrinterWidgetThread thread;
    thread.SetDevice(device);
    thread.StopBeforeDelete();
    EXPECT_EQ(thread.Device(), nullptr);
    EXPECT_EQ(thread.m_bStop.load(), 0);
}

TEST_F(PanelTest, LogLinesAtTheFirstAnd101stUpdate)
{
    PrinterWidget& p = MakePanel();
    p.StopUpdate();  // before the first cycle
    const std::string strLine = "UpdateData()  Update printerWidget, SN:1001 @ ";
    p.UpdateData();
    EXPECT_EQ(LogCount(strLine), 1);
    // Updates 2 to 100 must stay silent, and number 101 writes the second line. The direct calls
    // make the count exact, which a running timer would not.
    for (int i = 2; i <= 100; ++i)
        p.UpdateData();
    EXPECT_EQ(LogCount(strLine), 1);
    p.UpdateData();
    EXPECT_EQ(LogCount(strLine), 2);
}

TEST_F(PanelTest, PollingWhileStopAndPrintAreClicked)
{
    WriteExeFile("devtab.cfg", R"({"SubItems": [
        {"Type": "Exec", "Cmd type": "Stop", "Txt": "Stop"},
        {"Type": "Exec", "Cmd type": "Print", "Txt": "Print"},
        {"Type": "Printing"}]})");
    PrinterWidget& p = MakePanel();
    p.show();
    ASSERT_TRUE(CyclesPass(1));
    // Any chooser or box the clicks open is closed again.
    QTimer closer;
    // A modal dialog runs its own event loop inside the slot that opened it, so the click loop
    // below would hang there. This timer also fires in that nested loop. "reject" is invoked by
    // name because the active modal widget is known here just as a QWidget.
    QObject::connect(&closer, &QTimer::timeout,
                     []
                     {
                         if (QWidget* pModal = QApplication::activeModalWidget())
                             QMetaObject::invokeMethod(pModal, "reject");
                     });
    closer.start(1);
    auto* pStop = qobject_cast<QPushButton*>(p.Items()[0]->Widget());
    auto* pPrint = qobject_cast<QPushButton*>(p.Items()[1]->Widget());
    ASSERT_NE(pStop, nullptr);
    ASSERT_NE(pPrint, nullptr);
    const int nStart = p.UpdateCount();
    for (int i = 0; i < 100; ++i)
    {
        // The slots are called directly and not through the buttons, so a disabled button does not
        // hold a click back.
        p.Items()[0]->Slot_Action1();
        p.Items()[1]->Slot_Action1();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(CyclesPass(2));
    EXPECT_GT(p.UpdateCount(), nStart);
    EXPECT_FALSE(p.IsBusy());
}

namespace
{
// The panel's pixels inside an item's widget.
QImage ItemRegion(PrinterWidget& p, BaseItem* pItem)
{
    QWidget* pWidget = pItem->Widget();
    // grab() takes a rectangle in the panel's coordinates, so the widget's origin is mapped to the
    // panel first.
    const QRect rect(pWidget->mapTo(&p, QPoint(0, 0)), pWidget->size());
    return p.grab(rect).toImage();
}

// The lightness of the region's darkest pixel: the text's colour, where
// antialiased edges are lighter still.
int Darkest(const QImage& image)
{
    // Starts at the lightest value, so an empty image gives 255.
    int nDarkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            nDarkest = std::min(nDarkest, image.pixelColor(x, y).lightness());
    return nDarkest;
}
}  // namespace

TEST_F(PanelTest, GrabShowsEnabledAndDisabledItemsAndThePrintingLine)
{
    WriteExeFile("devtab.cfg", R"({"SubItems": [
        {"Type": "Label", "Txt": "Machine state", "New row": "1"},
        {"Type": "Printing", "New row": "1"}]})");
    PrinterWidget& p = MakePanel();
    p.ChangeViewMode(2);
    p.resize(400, 200);
    p.show();
    ASSERT_TRUE(CyclesPass(2));
    BaseItem* pLabel = p.Items().at(0);
    BaseItem* pPrinting = p.Items().at(1);
    const QColor enabledText = p.palette().color(QPalette::Active, QPalette::WindowText);
    const QColor disabledText = p.palette().color(QPalette::Disabled, QPalette::WindowText);
    // The colours come from the palette in use, not from constants. If both were the same, the
    // comparisons below could not tell the two states apart.
    ASSERT_NE(enabledText, disabledText);
    const int nEnabled = Darkest(ItemRegion(p, pLabel));
    // The margin of 40 allows for antialiasing: with black text, lightness 0, a darkest pixel of
    // up to 40 passes.
    EXPECT_LE(nEnabled, enabledText.lightness() + 40);
    // Not printing: no printing line.
    EXPECT_TRUE(pPrinting->Widget()->isHidden());

    // Changed in the printer alone, so the line can appear just through a poll that reads the new
    // state.
    printer->With([](SimPrinterState& s) { s.Vars[kVarJobState] = 2; });
    ASSERT_TRUE(WaitUntil([&] { return !pPrinting->Widget()->isHidden(); }));
    Pump(50);  // laid out again with the line
    // The line is a read-only field, drawn greyed, with its text.
    EXPECT_LE(Darkest(ItemRegion(p, pPrinting)), disabledText.lightness() + 40);
    printer->With([](SimPrinterState& s) { s.Vars[kVarJobState] = 1; });
    ASSERT_TRUE(WaitUntil([&] { return pPrinting->Widget()->isHidden(); }));

    device->Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return !p.isEnabled(); }));
    // Greyed: nothing as dark as enabled text, the disabled text colour there.
    const int nDisabled = Darkest(ItemRegion(p, pLabel));
    // Both bounds are needed. If the enabled text measured 10 and the disabled colour had
    // lightness 120, the result would have to lie between 51 and 160: clearly lighter than before,
    // yet still visible text.
    EXPECT_GT(nDisabled, nEnabled + 40);
    EXPECT_LE(nDisabled, disabledText.lightness() + 40);
}
