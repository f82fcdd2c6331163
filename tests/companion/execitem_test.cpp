// The command button: its command lines, when it is enabled, and its
// operations over the simulated printer.

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>
#include <QTemporaryDir>

#include "PathPlan/PrintTask.h"
#include "comm/devoperater.h"
#include "companion/calidialogs.h"
#include "companion/execitem.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/comm/rom_fixtures.h"
#include "tests/companion/widget_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// Builds command buttons from JSON layouts, runs their action through Slot_Action1 and checks the
// commands the simulated printer logged, the message boxes shown and the busy mark. The actions
// open modal dialogs, so a test queues its answers in ModalAnswers beforehand, in the order the
// dialogs appear, and AllUsed tells whether each was needed. Printer state that the device must
// read is set before Connect, and helpers clear the log after their own writes. Some actions leave
// a worker running after the last box, so those tests wait for the busy mark to fall.
ExecItem* Exec(SimPanel& panel, size_t i = 0)
{
    return qobject_cast<ExecItem*>(panel.items.at(i));
}

// The item must have a push button as its widget: the cast gives null for another widget, and the
// callers use the result directly.
QPushButton* Button(SimPanel& panel, size_t i = 0)
{
    return qobject_cast<QPushButton*>(panel.items.at(i)->Widget());
}

// QByteArray(const char*) stops at the first zero byte, so this suits text commands only. The
// binary lines of the Hex test give their lengths instead.
QList<QByteArray> Lines(std::initializer_list<const char*> lines)
{
    QList<QByteArray> out;
    for (const char* szLine : lines)
        out << QByteArray(szLine);
    return out;
}

// A task the extended fitting printer takes, using nAmount of its material.
std::string WriteTask(const QTemporaryDir& dir, const char* szName, float fAmount)
{
    std::unique_ptr<CPrintTask> task = MakeJobTask();
    // One entry means one material; its amount is what the print action weighs against the
    // printer's stock.
    task->m_TaskInfo.MatUsage = {fAmount};
    for (int l = 1; l <= 2; ++l)
        task->m_ScanModel.m_LayerList.push_back(PartLayer(0, 0, 20, l, 40));
    const std::string strPath = dir.filePath(szName).toStdString();
    // A failed save is reported but the path is returned all the same, so the test then goes on to
    // a file that may not exist.
    EXPECT_EQ(SaveTask(*task, strPath), kTaskSaveOk);
    return strPath;
}

// An extended printer of model 10110 with nozzle 0.4, material 66024 on
// extruder 0 unless another is given.
void FitPrinter(SimPanel& panel, int32_t nMaterial = 66024)
{
    // The state is changed before Connect so that the device reads this model from the start.
    panel.printer.With(
        [](SimPrinterState& s)
        {
            s.Config.nPrinterType = 10110;
            // The printer counts the material itself: 2000 kg loaded.
            s.MaterialCounters[4] = 2000000000;
        });
    panel.Connect();
    // The parameters are changed in a copy, saved to the printer and loaded back, so the device
    // and the printer agree on material, amount and nozzle.
    PrinterInfo params = panel.device->CopyPrinterInfo();
    params.nMaterialID[0] = nMaterial;
    params.dMatAmount1 = 1000;
    params.dNozzleDiameter = 0.4;
    params.dNozzleHeight = 190;
    // A failed ASSERT returns from this helper only; the calling test still runs on.
    ASSERT_EQ(panel.device->SavePrinterParams(params), 1);
    ASSERT_EQ(panel.device->LoadPrinterParams(panel.device->m_PrinterInfo, true), 1);
    // The setup has written to the printer, and the tests count only what their own action sends.
    panel.printer.ClearLog();
}
}  // namespace

TEST(ExecItem, CommandLinesByFamily)
{
    struct Case
    {
        int nType;  // printer type code: 10114 is a family of its own, 99999 has none
        const char* szCmds;
        QList<QByteArray> expected;
    };
    // Lines marked with the printer's family replace the plain ones: 10114 gets F1 and F2 and
    // loses A1, A2 and B1. A family without marked lines, such as 10116, gets the plain ones. The
    // mark "abc" is no number and serves the type without a family. An entry with two # signs is
    // dropped, and so are the empty parts around commas: ",,B1," leaves B1.
    const Case cases[] = {
        {10114, R"(["A1,A2", "10114#F1,F2", "B1"])", Lines({"F1", "F2"})},
        {10116, R"(["A1,A2", "10114#F1,F2", "B1"])", Lines({"A1", "A2", "B1"})},
        {99999, R"(["A1", "abc#Z1", "B1"])", Lines({"Z1"})},
        {10116, R"(["A1", "abc#Z1", "1#2#3", ",,B1,"])", Lines({"A1", "B1"})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szCmds);
        SimPanel panel;
        // Written straight into the device's copy, without a connection, and before Load, so the
        // type is known when the item is built.
        panel.device->m_PrinterInfo.nPrinterType = c.nType;
        panel.Load(std::string(R"([{"Type": "Exec", "Cmd type": "Run rom", "Cmd": )") + c.szCmds +
                   "}]");
        EXPECT_EQ(Exec(panel)->Cmds(), c.expected);
    }
    SimPanel hex;
    // Commas separate commands and spaces separate bytes, so this text makes two commands of two
    // and three bytes; "zz" is not hexadecimal and is dropped.
    hex.Load(R"([{"Type": "Exec", "Cmd type": "Hex", "Cmd": ["76 00,56 00 05,zz"]}])");
    EXPECT_EQ(Exec(hex)->Cmds(),
              QList<QByteArray>({QByteArray("\x76\x00", 2), QByteArray("\x56\x00\x05", 3)}));
    // Raw lines go out as they are.
    hex.printer.ClearLog();
    hex.device->SetStatus(PrinterStatus{});
    Exec(hex)->Slot_Action1();
    // The length is given because the command contains a zero byte, at which a plain literal would
    // end.
    EXPECT_EQ(hex.printer.CountCommands(std::string("\x76\x00", 2)), 1);
    EXPECT_EQ(hex.printer.CountCommands(std::string("\x56\x00\x05", 3)), 1);
}

TEST(ExecItem, EnabledByTypeAndState)
{
    // The position in this list is the position in szEnabled, so a new type needs a new digit in
    // each state below.
    const char* const types[] = {"",           "Hex",      "Gcode",     "Nozzle height",
                                 "Level cali", "Run rom",  "Size cali", "Vertical cali",
                                 "Stop",       "Job list", "Print"};
    struct State
    {
        uint8_t mode, job, access;
        const char* szEnabled;  // one letter per type: 1 enabled, 0 disabled
    };
    // In {2, 1, 1} the digits at positions 6 to 9 are set: Size cali, Vertical cali, Stop and Job
    // list. The last state differs from the first only in its access value, and that alone
    // disables all eleven buttons.
    const State states[] = {
        {3, 1, 1, "11111111111"}, {3, 2, 1, "11000000110"}, {2, 1, 1, "00000011110"},
        {3, 0, 1, "11000100110"}, {3, 3, 1, "11000000110"}, {3, 1, 0, "00000000000"},
    };
    std::string strLayout = "[";
    // The string starts as "[", so a size above 1 means an item is already there and a comma has
    // to come first.
    for (const char* szType : types)
        strLayout += std::string(strLayout.size() > 1 ? "," : "") +
                     R"({"Type": "Exec", "Cmd type": ")" + szType + "\"}";
    strLayout += "]";
    SimPanel panel;
    panel.Load(strLayout);
    for (const State& s : states)
    {
        // All states run on the same panel; each one sets mode, job and access, so nothing is left
        // from the state before.
        panel.Update(
            [&](PrinterStatus& status)
            {
                status.nMachineMode = s.mode;
                status.nJobState = s.job;
                status.nExtension[0] = s.access;
            });
        std::string strEnabled;
        for (size_t i = 0; i < std::size(types); ++i)
            strEnabled += Button(panel, i)->isEnabled() ? '1' : '0';
        EXPECT_EQ(strEnabled, s.szEnabled)
            << int(s.mode) << " " << int(s.job) << " " << int(s.access);
    }
}

TEST(ExecItem, UpdateRomShownOnlyOnAnIdleUsbLink)
{
    for (int nLink : {kLinkNetwork, kLinkUsb})
    {
        SimPanel panel(SimPrinterConfig::Classic(3, 331), nLink);
        panel.Load(R"([{"Type": "Exec", "Cmd type": "Update ROM"}])");
        panel.Update(
            [](PrinterStatus& s)
            {
                ReadyStatus(s);
                s.nJobState = 0;
            });
        // isHidden is used because isVisible is also false whenever a parent window has not been
        // shown.
        EXPECT_EQ(Button(panel)->isHidden(), nLink == kLinkNetwork);
        EXPECT_EQ(Button(panel)->isEnabled(), nLink == kLinkUsb);
        // Leaving job state 0 hides the button on the USB link too, where it was just visible and
        // enabled.
        panel.Update([](PrinterStatus& s) { s.nJobState = 1; });
        EXPECT_TRUE(Button(panel)->isHidden());
    }
}

TEST(ExecItem, StopAsksWhilePrintingAndStopsMotorsOtherwise)
{
    SimPanel panel;
    panel.Connect();
    panel.Load(R"([{"Type": "Exec", "Cmd type": "Stop"}])");
    // Variable 16 holds the job state: 2 makes the button ask before it stops, 1 below does not.
    panel.printer.SetVar(16, 2);
    panel.printer.SetVar(0, 3);
    {
        ModalAnswers answers;
        answers.Box(QMessageBox::No);
        Exec(panel)->Slot_Action1();
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0], "Warning|Stop current print job?");
    }
    // The answer No must keep the stop command from going out.
    EXPECT_EQ(panel.printer.CountCommands("S"), 0);
    panel.printer.SetVar(16, 1);
    // No answers are queued, because with job state 1 the action is expected to open no box. It
    // sends one "S" and four "s" commands.
    ModalAnswers none;
    Exec(panel)->Slot_Action1();
    EXPECT_EQ(panel.printer.CountCommands("S"), 1);
    EXPECT_EQ(panel.printer.CountCommands("s"), 4);
}

TEST(ExecItem, EmptyRawListAndBusyPrinter)
{
    SimPanel panel;
    // The first button has no "Cmd" entry, so its command list is empty.
    panel.Load(R"([{"Type": "Exec", "Cmd type": "Run rom"},
                   {"Type": "Exec", "Cmd type": "Level cali"}])");
    ModalAnswers answers;
    answers.Box(QMessageBox::Ok);
    answers.Box(QMessageBox::Ok);
    Exec(panel, 0)->Slot_Action1();
    // The test sets the mark itself, as another user of the printer would. It does so after the
    // first action, so the first box is about the missing code and not about the reservation.
    panel.busy->store(true);
    Exec(panel, 1)->Slot_Action1();
    EXPECT_TRUE(answers.AllUsed());
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[0], "Error|No code to execute");
    EXPECT_EQ(answers.boxes[1], "Warning|The printer is used by others");
}

TEST(ExecItem, SizeCaliOnlyReloadsTheParameters)
{
    SimPanel panel(SimPrinterConfig::Classic(55, 350));
    panel.Connect();
    panel.Load(R"([{"Type": "Exec", "Cmd type": "Size cali"}])");
    ModalAnswers none;
    Exec(panel)->Slot_Action1();
    const std::vector<std::string> sent = panel.printer.Log();
    // With an empty log the loop below would pass without having checked a command.
    EXPECT_FALSE(sent.empty());
    for (const std::string& strCmd : sent)
    {
        // Reads only: no parameter slot, variable or motion is written.
        EXPECT_NE(strCmd[0], '"');
        EXPECT_NE(strCmd[0], 'V');
        EXPECT_NE(strCmd[0], 'J');
    }
}

// --- nozzle height --------------------------------------------------------------------

namespace
{
// The printer keeps the nozzle height (the actions reload the parameters).
void SetNozzleHeight(SimPanel& panel, double dHeight)
{
    panel.device->UpdatePrinterInfo([&](PrinterInfo& info) { info.dNozzleHeight = dHeight; });
    ASSERT_EQ(panel.device->SavePrinterParams(panel.device->CopyPrinterInfo()), 1);
    panel.printer.ClearLog();
}

// The nozzle height dialog: the height typed, then the button.
ModalAnswers::Handler NozzleDialog(double dHeight, const char* szButton)
{
    // The values are captured by copy because the handler runs later, when this function has
    // returned. The button name is kept as a pointer, so it has to be a literal or live as long.
    return [=](QWidget* pWidget)
    {
        ASSERT_NE(qobject_cast<CNozzleHeightDialog*>(pWidget), nullptr);
        // The height goes in before the click, since the click ends the dialog and the action then
        // reads the value.
        Find<QDoubleSpinBox>(pWidget, "doubleSpin")->setValue(dHeight);
        Find<QPushButton>(pWidget, szButton)->click();
    };
}
}  // namespace

TEST(ExecItem, NozzleHeightTypedManualAndAuto)
{
    SimPanel panel(SimPrinterConfig::Classic(55, 350));
    // Set before Connect, so the device takes the family from the printer.
    panel.printer.With([](SimPrinterState& s) { s.Config.nPrinterType = 10105; });
    panel.Connect();
    SetNozzleHeight(panel, 185.0);
    panel.Load(R"([{"Type": "Exec", "Cmd type": "Nozzle height"}])");
    ExecItem* pItem = Exec(panel);
    // Reads a new copy at each call, because the action may have changed the height since the last
    // one.
    auto nozzle = [&] { return panel.device->CopyPrinterInfo().dNozzleHeight; };

    {
        SCOPED_TRACE("OK within 0.05 of the reference: nothing asked or changed");
        ModalAnswers answers;
        answers.Then(NozzleDialog(185.0, "btn_OK"));
        pItem->Slot_Action1();
        EXPECT_TRUE(answers.AllUsed());
        EXPECT_TRUE(answers.boxes.empty());
        EXPECT_DOUBLE_EQ(nozzle(), 185.0);
        // An action that ends without a change must release the printer as well.
        EXPECT_FALSE(panel.busy->load());
    }
    {
        SCOPED_TRACE("manual measurement cancelled");
        ModalAnswers answers;
        // The button leads to a second dialog, which the next handler rejects; the warning box
        // then reports the failure and the height stays at 185.
        answers.Then(NozzleDialog(185.0, "btn_Manual"));
        answers.Then([](QWidget* pWidget) { qobject_cast<QDialog*>(pWidget)->reject(); });
        answers.Box(QMessageBox::Ok);
        pItem->Slot_Action1();
        EXPECT_TRUE(answers.AllUsed());
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0], "Warning|Calibrate nozzle height failed.");
        EXPECT_DOUBLE_EQ(nozzle(), 185.0);
    }
    {
        SCOPED_TRACE("automatic measurement on the platform");
        // The platform is switched on only for this block and gives a contact height of 187, away
        // from the stored 185.
        panel.printer.With(
            [](SimPrinterState& s)
            {
                s.Platform.bEnabled = true;
                s.Platform.dContact = 187.0;
            });
        ModalAnswers answers;
        answers.Then(NozzleDialog(185.0, "btn_Auto"));
        // The wait box closes itself; family 10105 then measures by hand.
        answers.Then([](QWidget* pWidget)
                     { EXPECT_NE(qobject_cast<WaitingDialog*>(pWidget), nullptr); });
        answers.Then(
            [](QWidget* pWidget)
            {
                auto* pDialog = qobject_cast<QInputDialog*>(pWidget);
                ASSERT_NE(pDialog, nullptr) << pWidget->metaObject()->className();
                pDialog->accept();
            });
        answers.Box(QMessageBox::Ok);
        pItem->Slot_Action1();
        EXPECT_TRUE(answers.AllUsed());
        ASSERT_EQ(answers.boxes.size(), 1u);
        // Only the start of the question is compared; the measured number after it is left open.
        EXPECT_TRUE(answers.boxes[0].startsWith("Confirm|Set the nozzle height as: "))
            << answers.boxes[0].toStdString();
        // The busy mark may fall shortly after the action returns, so it is waited for and not
        // read once.
        EXPECT_TRUE(WaitUntil([&] { return !panel.busy->load(); }));
    }
}

TEST(ExecItem, FailedSaveWarns)
{
    SimPanel panel(SimPrinterConfig::Classic(55, 350));
    panel.Connect();
    SetNozzleHeight(panel, 185.0);
    panel.Load(R"([{"Type": "Exec", "Cmd type": "Nozzle height"}])");
    ModalAnswers answers;
    answers.Then(
        [&](QWidget* pWidget)
        {
            // The parameters are read; the save that follows fails.
            panel.printer.AddFault(SimFault::Drop(std::string{'"'}, 1, 0));
            // The click starts the save, so the fault has to be in place before it. 180 lies 5
            // away from the stored 185, far beyond the 0.05 that passes without a question.
            NozzleDialog(180.0, "btn_OK")(pWidget);
        });
    answers.Box(QMessageBox::Yes);
    answers.Box(QMessageBox::Ok);
    Exec(panel)->Slot_Action1();
    EXPECT_TRUE(answers.AllUsed());
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[0], "Confirm|Set the nozzle height as: 180 mm");
    // The message goes on with an error code; the test asks only that it is negative.
    EXPECT_TRUE(
        answers.boxes[1].startsWith("Warning|Save printer parameters failed!\nError code: -"))
        << answers.boxes[1].toStdString();
}

// --- print ------------------------------------------------------------------------------

TEST(ExecItem, PrintProposesASpoolForAMismatch)
{
    QTemporaryDir dir;
    struct Case
    {
        float fAmount;
        int nProposed;
    };
    // The proposed spool is the next full hundred above the need: 250 gives 300, while exactly 300
    // gives 400, so some material is left over.
    for (const Case& c : {Case{250, 300}, Case{300, 400}})
    {
        SCOPED_TRACE(c.fAmount);
        SimPanel panel(SimPrinterConfig::Extended(123, 0x10505));
        // The printer gets material 5 in place of the usual 66024, which brings up the mismatch
        // warning.
        FitPrinter(panel, 5);
        panel.Load(R"([{"Type": "Exec", "Cmd type": "Print"}])");
        panel.device->SetStatus(
            []
            {
                PrinterStatus s;
                ReadyStatus(s);
                return s;
            }());
        // Both rounds use the same file name in the shared folder, so the second task replaces the
        // first.
        const std::string strTask = WriteTask(dir, "a.tsk", c.fAmount);
        ModalAnswers answers;
        answers.Then([&](QWidget* pWidget)
                     { ChooseFiles(pWidget, {QString::fromStdString(strTask)}); });
        // Yes to the warning leads on to the spool dialog, not straight to printing.
        answers.Box(QMessageBox::Yes);
        answers.Then(
            [&](QWidget* pWidget)
            {
                auto* pDialog = qobject_cast<QInputDialog*>(pWidget);
                ASSERT_NE(pDialog, nullptr);
                EXPECT_EQ(pDialog->windowTitle(), "new spool");
                EXPECT_EQ(pDialog->intValue(), c.nProposed);
                // The minimum equals the proposal, so a spool too small for the task cannot be
                // entered.
                EXPECT_EQ(pDialog->intMinimum(), c.nProposed);
                // Cancelling here must end the whole action: the printer is released and no task
                // block goes out.
                pDialog->reject();
            });
        Exec(panel)->Slot_Action1();
        EXPECT_TRUE(answers.AllUsed());
        EXPECT_TRUE(answers.boxes[0].startsWith("Warning|The material on printer("));
        EXPECT_FALSE(panel.busy->load());
        EXPECT_EQ(panel.printer.CountCommands(std::string{'E', '<'}), 0);
    }
}

TEST(ExecItem, PrintSendsTheTasks)
{
    QTemporaryDir dir;
    SimPanel panel(SimPrinterConfig::Extended(123, 0x10505));
    // The default material suits the task and 5 is far below the 1000 loaded, so neither the
    // mismatch warning nor the spool dialog is expected.
    FitPrinter(panel);
    panel.Load(R"([{"Type": "Exec", "Cmd type": "Print"}])");
    const std::string strTask = WriteTask(dir, "a.tsk", 5);
    ModalAnswers answers;
    answers.Then([&](QWidget* pWidget)
                 { ChooseFiles(pWidget, {QString::fromStdString(strTask)}); });
    // The wait box needs no click: it closes by itself when the worker has finished.
    answers.Then([](QWidget* pWidget)
                 { EXPECT_NE(qobject_cast<WaitingDialog*>(pWidget), nullptr); });
    answers.Box(QMessageBox::Ok);
    Exec(panel)->Slot_Action1();
    EXPECT_TRUE(answers.AllUsed());
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(answers.boxes[0].startsWith(
        "Send taskes|Send/print task finished\n  Success! \nret code: 0 \n"))
        << answers.boxes[0].toStdString();
    // The number of blocks depends on the size of the task, so only a lower limit is checked.
    EXPECT_GE(panel.printer.CountCommands(std::string{'E', '<'}), 1);
    EXPECT_TRUE(WaitUntil([&] { return !panel.busy->load(); }));
}

TEST(ExecItem, PrintWorkerOutlivesItsWaitBox)
{
    QTemporaryDir dir;
    auto panel = std::make_unique<SimPanel>(SimPrinterConfig::Extended(123, 0x10505));
    FitPrinter(*panel);
    panel->Load(R"([{"Type": "Exec", "Cmd type": "Print"}])");
    const std::string strTask = WriteTask(dir, "a.tsk", 5);
    // The printer holds its answer to the first task block; time stands
    // still for the worker, which waits on.
    panel->printer.AddFault(SimFault::Hold(std::string{'E', '>'}));
    // The worker measures its waiting time with this clock; while it stands still, the held answer
    // cannot turn into a time-out that ends the worker early.
    panel->clock->SetFrozen(true);
    ModalAnswers answers;
    answers.Then([&](QWidget* pWidget)
                 { ChooseFiles(pWidget, {QString::fromStdString(strTask)}); });
    answers.Then(
        [&](QWidget* pWidget)
        {
            auto* pWait = qobject_cast<WaitingDialog*>(pWidget);
            ASSERT_NE(pWait, nullptr);
            // Cancel only asks the worker to stop, by setting m_bStop. The held answer keeps the
            // worker from acting on it, so the box stays open until its own time is up.
            pWait->button(QMessageBox::Cancel)->click();
            EXPECT_EQ(panel->device->m_bStop.load(), 1);
            // The clock is frozen, so the 10500 ms are added by hand and OnTimer is called to let
            // the box notice them. It then gives up, and the action reports -21.
            panel->clock->Advance(std::chrono::milliseconds(10500));
            pWait->OnTimer();
        });
    answers.Box(QMessageBox::Ok);
    std::weak_ptr<CCommInterface> device = panel->device;
    // A shared copy of the mark, so that its state can be followed for as long as the worker holds
    // it.
    std::shared_ptr<BusyMark> busy = panel->busy;
    Exec(*panel)->Slot_Action1();
    EXPECT_TRUE(answers.AllUsed());
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(answers.boxes[0].contains(" Failed! \nret code: -21 \n"))
        << answers.boxes[0].toStdString();
    // The worker still runs and keeps the printer reserved.
    EXPECT_TRUE(busy->load());
    // Time has to run again and the answer has to come before the worker can end and release the
    // printer.
    panel->clock->SetFrozen(false);
    panel->printer.ReleaseHeld();
    EXPECT_TRUE(WaitUntil([&] { return !busy->load(); }));
}

// --- ROM update ----------------------------------------------------------------------------

TEST(ExecItem, UpdateRomOverUsb)
{
    TempDir dir;
    RomSpec spec;
    spec.programs = {4};
    FMCFile file = RomFixture(spec);
    const std::string strRom = WriteRom(dir, file, "update");
    struct Case
    {
        uint8_t nJobState;
        int nResult;
    };
    // Job state 0 lets the update through; job state 1 must be refused with -3306.
    for (const Case& c : {Case{0, 0}, Case{1, -3306}})
    {
        SCOPED_TRACE(c.nResult);
        SimPanel panel(SimPrinterConfig::Classic(3, 331), kLinkUsb);
        panel.Connect();
        // Set after Connect, so the action has to ask the printer for its present state to see the
        // job.
        panel.printer.SetVar(0, 3);
        panel.printer.SetVar(16, c.nJobState);
        panel.Load(R"([{"Type": "Exec", "Cmd type": "Update ROM"}])");
        ModalAnswers answers;
        answers.Then([&](QWidget* pWidget)
                     { ChooseFiles(pWidget, {QString::fromStdString(strRom)}); });
        // Three boxes appear in both cases: the question, one whose text is not compared, and the
        // result.
        answers.Box(QMessageBox::Yes);
        answers.Box(QMessageBox::Ok);
        answers.Box(QMessageBox::Ok);
        Exec(panel)->Slot_Action1();
        EXPECT_TRUE(answers.AllUsed());
        ASSERT_EQ(answers.boxes.size(), 3u);
        EXPECT_EQ(answers.boxes[0], "Warning|Update printer ROM?");
        // The refusal carries the code and its text from the message table, joined by a line
        // break.
        EXPECT_EQ(answers.boxes[2],
                  c.nResult == 0 ? QString("Warning|Update success, please power off the printer")
                                 : QString("Warning|Update failed!\nError code: -3306\nError: "
                                           "Printer NOT Ready for ROM Update."));
        // ROM areas may exist on the printer only after success; a refused update must not have
        // written one.
        EXPECT_EQ(panel.printer.With([](SimPrinterState& s) { return s.RomAreas.size(); }) > 0,
                  c.nResult == 0);
    }
}
