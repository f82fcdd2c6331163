// The wait box on a manual clock, the platform move input, the guided
// nozzle height measurement and the level grid dialog over the simulated
// printer.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <set>

#include "comm/comminterface.h"
#include "companion/calidialogs.h"
#include "tests/companion/widget_fixtures.h"

namespace
{
using std::chrono::milliseconds;

// A classic printer of family 10105 with its platform switch at 190 mm,
// nozzle height 190 and a flat level grid.
struct CaliRig : SimPanel
{
    // The contact point is set before Connect(), and the nozzle height goes into the device's own
    // record only after it. Clearing the log last means Moves() and Saves() start at zero instead
    // of counting the traffic of connecting.
    explicit CaliRig(double dSlopeX = 0) : SimPanel(SimPrinterConfig::Classic(55, 350))
    {
        printer.With(
            [&](SimPrinterState& s)
            {
                s.Config.nPrinterType = 10105;
                s.Platform.bEnabled = true;
                s.Platform.dContact = 190.0;
                s.Platform.dSlopeX = dSlopeX;
            });
        Connect();
        device->UpdatePrinterInfo([](PrinterInfo& info) { info.dNozzleHeight = 190.0; });
        printer.ClearLog();
    }
    int Moves() { return printer.CountCommands("J"); }
    // Counts the commands that store printer parameters. FailedSaveWarns drops this same command
    // to make a save fail. The count runs on from the rig's ClearLog(), so tests compare it with
    // an earlier reading.
    int Saves() { return printer.CountCommands(std::string{'"'}); }
};

// A platform move dialog: the height entered, then OK.
ModalAnswers::Handler EnterHeight(double dHeight, QString* pOkText = nullptr)
{
    // Captured by value, because the handler runs long after EnterHeight has returned. The string
    // behind pOkText belongs to the caller and must still exist when the dialog opens.
    return [=](QWidget* pWidget)
    {
        auto* pDialog = qobject_cast<PlatMoveDialog*>(pWidget);
        ASSERT_NE(pDialog, nullptr) << pWidget->metaObject()->className();
        if (pOkText)
            *pOkText = pDialog->okButtonText();
        // Setting the value already moves the simulated platform, as StepsByDistanceToTheReference
        // shows; accept() then takes that height as the answer.
        pDialog->setDoubleValue(dHeight);
        pDialog->accept();
    };
}
}  // namespace

TEST(WaitingDialog, ClosesWithTheResultAtTheFirstTick)
{
    // Both start at values that must not survive: 5 shows that RunWaitingDialog clears the stop
    // flag itself, 7 that the returned result is the one set by the start callback.
    std::atomic<int> stop{5}, result{7};
    std::string strProgress;
    std::mutex lock;
    auto clock = std::make_shared<ManualClock>();
    ModalAnswers answers;
    answers.Then(
        [&](QWidget* pWidget)
        {
            auto* pWait = qobject_cast<WaitingDialog*>(pWidget);
            ASSERT_NE(pWait, nullptr);
            EXPECT_TRUE(pWait->Timer()->isActive());
            EXPECT_EQ(pWait->Timer()->interval(), 200);
            // Called by hand, so the test does not wait for the real 200 ms interval. The progress
            // string is empty at this tick and the initial text stays.
            pWait->OnTimer();
            EXPECT_EQ(pWait->text(), "Working");
        });
    const int nResult = RunWaitingDialog(
        &stop, &result, WaitProgress{&strProgress, &lock}, "Working", false,
        [&]
        {
            // The stop flag is already cleared when the start callback runs. A callback that
            // starts work may therefore read it at once without seeing an old cancel.
            EXPECT_EQ(stop.load(), 0);
            result = 0;
        },
        clock);
    EXPECT_EQ(nResult, 0);
    EXPECT_TRUE(answers.AllUsed());
    // The text was taken.
    EXPECT_EQ(strProgress, "");
}

TEST(WaitingDialog, CancelGrantsTenSecondsThenEnds)
{
    // The result stays at 1 for the whole test, as if the work never ended, so only the time limit
    // after Cancel can close the box.
    std::atomic<int> stop{0}, result{1};
    std::string strProgress;
    std::mutex lock;
    auto clock = std::make_shared<ManualClock>();
    std::vector<QString> texts;
    ModalAnswers answers;
    answers.Then(
        [&](QWidget* pWidget)
        {
            auto* pWait = qobject_cast<WaitingDialog*>(pWidget);
            ASSERT_NE(pWait, nullptr);
            clock->Advance(milliseconds(3000));
            pWait->OnTimer();
            pWait->button(QMessageBox::Cancel)->click();
            EXPECT_EQ(pWait->text(), " Canceling ");
            // Cancel only raises the stop flag and leaves the box open, which gives the work time
            // to end by itself.
            EXPECT_EQ(stop.load(), 1);
            EXPECT_TRUE(pWait->isVisible());
            // The offset keeps the ticks away from whole seconds. They come 0.2, 1.2, ... 10.2 s
            // after the click: the first has 9.8 s left and shows 9, the tenth has 0.8 s left and
            // shows 0, and the eleventh is past the limit.
            clock->Advance(milliseconds(200));
            // The visibility check ends the loop if the box closes early. The later size check of
            // 11 thus proves that it stayed open through the first ten ticks.
            for (int i = 0; i < 11 && pWait->isVisible(); ++i)
            {
                pWait->OnTimer();
                texts.push_back(pWait->text());
                clock->Advance(milliseconds(1000));
            }
        });
    const int nResult = RunWaitingDialog(&stop, &result, WaitProgress{&strProgress, &lock}, "",
                                         false, nullptr, clock);
    EXPECT_EQ(nResult, -21);
    EXPECT_EQ(stop.load(), 1);
    ASSERT_EQ(texts.size(), 11u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(texts[static_cast<size_t>(i)], QString("Cancel ... %1 s").arg(9 - i));
    // The tick after 10 s: still 0 s shown, then the box ends.
    EXPECT_EQ(texts[10], "Cancel ... 0 s");
}

TEST(PlatMoveDialog, StepsByDistanceToTheReference)
{
    CaliRig rig;
    // The range is 150 to 250 and the reference is 200. The step shrinks on the way there: 170 is
    // 30 away and steps by 10, 185 is 15 away and steps by 5, 195 is 5 away and steps by 1, and
    // 200 itself steps by 0.1.
    PlatMoveDialog dialog(rig.device.get(), 150, 150, 250, 200, "t", "l", nullptr);
    // The initial value is the minimum: nothing moved.
    EXPECT_EQ(rig.Moves(), 0);
    struct Case
    {
        double dHeight, dStep;
    };
    for (const Case& c : {Case{170, 10}, Case{185, 5}, Case{195, 1}, Case{200, 0.1}})
    {
        dialog.setDoubleValue(c.dHeight);
        EXPECT_DOUBLE_EQ(dialog.doubleStep(), c.dStep) << c.dHeight;
        EXPECT_NEAR(rig.printer.PlatformHeight(), c.dHeight, 0.01);
    }
    // One move for each value set; opening the dialog adds none.
    EXPECT_EQ(rig.Moves(), 4);
    EXPECT_EQ(rig.printer.CountCommands("s2"), 4);
}

TEST(ManualCalibrateHeight, SubtractsTheLevelCorrection)
{
    CaliRig rig;
    // With the same correction at all nine points, the expected result does not depend on which
    // point is used: 190.5 entered minus 0.3 gives 190.2.
    rig.device->UpdatePrinterInfo([](PrinterInfo& info) { std::fill_n(info.dLevelGrid, 9, 0.3); });
    ModalAnswers answers;
    answers.Then(EnterHeight(190.5));
    double dHeight = 0;
    // The dialog starts at 189 + 0.3 - 0.5 = 188.8, so the platform ends at 138.8 after the final
    // lowering.
    EXPECT_EQ(ManualCalibrateHeight(rig.device.get(), &dHeight, 189, 187), 0);
    EXPECT_NEAR(dHeight, 190.2, 1e-9);
    // The platform was lowered 50 mm below the dialog's start.
    EXPECT_NEAR(rig.printer.PlatformHeight(), 189 + 0.3 - 0.5 - 50, 0.01);

    // Rejecting the dialog has its own return code, -9, which callers can tell from the 0 of a
    // finished measurement.
    answers.Then([](QWidget* pWidget) { qobject_cast<QDialog*>(pWidget)->reject(); });
    EXPECT_EQ(ManualCalibrateHeight(rig.device.get(), &dHeight, 189, 187), -9);
    EXPECT_TRUE(answers.AllUsed());
}

TEST(LevelCaliDialog, ManualLevellingOverNinePoints)
{
    CaliRig rig;
    LevelCaliDialog dialog(rig.device, nullptr);
    // The lowest height, 189.8, becomes the nozzle height, and each grid value is the distance
    // above it: 190.0 gives 0.2, 190.4 gives 0.6 and 189.8 gives 0.0. No grid value is negative
    // after a manual run.
    const double heights[9] = {190.0, 190.4, 189.8, 190.0, 190.0, 190.0, 190.0, 190.0, 190.0};
    std::vector<QString> okTexts(9);
    ModalAnswers answers;
    // One platform dialog opens per point, and the handlers are queued in the order of the points.
    // The message box that asks for the nozzle height comes after the ninth.
    for (int i = 0; i < 9; ++i)
        answers.Then(EnterHeight(heights[i], &okTexts[static_cast<size_t>(i)]));
    answers.Box(QMessageBox::Ok);
    const int nSaves = rig.Saves();
    Find<QPushButton>(&dialog, "btnManual")->click();
    EXPECT_TRUE(answers.AllUsed());
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0], "Set nozzle height|Set the nozzle height to : 189.8 ?");
    EXPECT_EQ(okTexts[0], "Next");
    EXPECT_EQ(okTexts[8], "Finish");
    const std::vector<double> values = dialog.GetValues();
    const PrinterInfo info = rig.device->CopyPrinterInfo();
    const double expected[9] = {0.2, 0.6, 0.0, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2};
    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_NEAR(values[i], expected[i], 1e-9) << i;
        // The device record holds the new grid although OK of the level dialog was never pressed:
        // the manual run stores and saves by itself.
        EXPECT_NEAR(info.dLevelGrid[i], expected[i], 1e-9) << i;
    }
    EXPECT_NEAR(info.dNozzleHeight, 189.8, 1e-9);
    EXPECT_GT(rig.Saves(), nSaves);
}

TEST(LevelCaliDialog, RejectedPointKeepsGridAndHeight)
{
    CaliRig rig;
    rig.device->UpdatePrinterInfo([](PrinterInfo& info) { std::fill_n(info.dLevelGrid, 9, 0.1); });
    LevelCaliDialog dialog(rig.device, nullptr);
    ModalAnswers answers;
    answers.Then(EnterHeight(190.0));
    // The first point is accepted and the second rejected. A run that stops halfway must drop what
    // it has measured, so grid, nozzle height and save count all stay as they were.
    answers.Then([](QWidget* pWidget) { qobject_cast<QDialog*>(pWidget)->reject(); });
    const int nSaves = rig.Saves();
    Find<QPushButton>(&dialog, "btnManual")->click();
    EXPECT_TRUE(answers.AllUsed());
    const PrinterInfo info = rig.device->CopyPrinterInfo();
    EXPECT_DOUBLE_EQ(info.dLevelGrid[0], 0.1);
    EXPECT_DOUBLE_EQ(info.dNozzleHeight, 190.0);
    EXPECT_EQ(rig.Saves(), nSaves);

    // A nozzle height outside the range refuses at once.
    rig.device->UpdatePrinterInfo([](PrinterInfo& record) { record.dNozzleHeight = 100; });
    // No platform dialog is queued here, because the height check comes before the first point is
    // measured.
    answers.Box(QMessageBox::Ok);
    Find<QPushButton>(&dialog, "btnManual")->click();
    EXPECT_EQ(answers.boxes.back(), "Warning|Please set the right nozzle height");
}

TEST(LevelCaliDialog, ResetThenCancelKeepsTheGrid)
{
    CaliRig rig;
    rig.device->UpdatePrinterInfo([](PrinterInfo& info) { std::fill_n(info.dLevelGrid, 9, 0.4); });
    LevelCaliDialog dialog(rig.device, nullptr);
    // The constructor fills the boxes from the device record, so the grid has to be set before the
    // dialog is made.
    EXPECT_DOUBLE_EQ(dialog.GetValues()[4], 0.4);
    ModalAnswers answers;
    answers.Then(
        [&](QWidget* pWidget)
        {
            // Reset changes the boxes only. The record keeps 0.4 until OK is pressed, which is why
            // Cancel can still undo it.
            Find<QPushButton>(pWidget, "btnReset")->click();
            EXPECT_EQ(dialog.GetValues(), std::vector<double>(9, 0.0));
            Find<QDialogButtonBox>(pWidget, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
        });
    const int nSaves = rig.Saves();
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_DOUBLE_EQ(rig.device->CopyPrinterInfo().dLevelGrid[4], 0.4);
    EXPECT_EQ(rig.Saves(), nSaves);

    // OK stores what the boxes show and saves.
    LevelCaliDialog second(rig.device, nullptr);
    answers.Then(
        [&](QWidget* pWidget)
        {
            // Negative corrections are valid in the boxes and reach the record unchanged.
            second.SetValues(std::vector<double>(9, -0.3));
            Find<QDialogButtonBox>(pWidget, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
    EXPECT_EQ(second.exec(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(rig.device->CopyPrinterInfo().dLevelGrid[4], -0.3);
    EXPECT_GT(rig.Saves(), nSaves);
}

TEST(LevelCaliDialog, AutomaticLevellingOnATiltedPlatform)
{
    CaliRig rig(0.002);
    LevelCaliDialog dialog(rig.device, nullptr);
    ModalAnswers answers;
    // The handler only checks the type of the box and does not press Cancel, so the levelling can
    // run to its end.
    answers.Then([](QWidget* pWidget)
                 { EXPECT_NE(qobject_cast<WaitingDialog*>(pWidget), nullptr); });
    // Family 10105 measures the nozzle height by hand afterwards.
    answers.Then(EnterHeight(190.0));
    answers.Box(QMessageBox::Ok);
    Find<QPushButton>(&dialog, "btnAuto")->click();
    EXPECT_TRUE(answers.AllUsed());
    ASSERT_FALSE(answers.boxes.empty());
    EXPECT_EQ(answers.boxes.back(), "Auto level|Auto level success!");
    // The grid follows the tilt along X: the points at the highest X lie
    // highest.
    const std::vector<double> values = dialog.GetValues();
    const PrinterInfo info = rig.device->CopyPrinterInfo();
    // The boxes and the record are compared within 0.05 here, not within 1e-9 as after a manual
    // run.
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(values[i], info.dLevelGrid[i], 0.05);
    EXPECT_GT(*std::max_element(values.begin(), values.end()), 0.2);
    // As in the manual run, the grid is measured from its lowest point, which therefore lies near
    // zero.
    EXPECT_NEAR(*std::min_element(values.begin(), values.end()), 0.0, 0.05);
}

TEST(LevelCaliDialog, NineSpinBoxesInThreeRows)
{
    CaliRig rig;
    LevelCaliDialog dialog(rig.device, nullptr);
    dialog.show();
    const QImage image = dialog.grab().toImage();
    ASSERT_EQ(dialog.SpinBoxes().size(), 9u);
    std::set<int> rows;
    for (size_t i = 0; i < 9; ++i)
    {
        QDoubleSpinBox* pSpin = dialog.SpinBoxes()[i];
        const QRect rect(pSpin->mapTo(&dialog, QPoint(0, 0)), pSpin->size());
        rows.insert(rect.top());
        EXPECT_LE(rect.width(), 60);
        EXPECT_TRUE(QRect(QPoint(0, 0), image.size()).contains(rect)) << i;
        // Its field is painted in the base colour, unlike the dialog around it.
        const QColor base = pSpin->palette().color(QPalette::Base);
        // A point 4 pixels in from the left edge at half height, inside the frame of the field.
        const QPoint inside = rect.topLeft() + QPoint(4, rect.height() / 2);
        // The grabbed image is in device pixels and the widget position is not. At a ratio of 2,
        // the point (10, 8) is found at pixel (20, 16).
        EXPECT_EQ(image.pixelColor(inside * image.devicePixelRatio()), base) << i;
        // Each box except the first of a row is compared with its left neighbour: box 4 must share
        // its top with box 3 and lie to its right. Together with three distinct tops this proves a
        // grid of three by three.
        if (i % 3 > 0)
        {
            QDoubleSpinBox* pLeft = dialog.SpinBoxes()[i - 1];
            EXPECT_EQ(pLeft->mapTo(&dialog, QPoint(0, 0)).y(), rect.top());
            EXPECT_LT(pLeft->mapTo(&dialog, QPoint(0, 0)).x(), rect.left());
        }
    }
    EXPECT_EQ(rows.size(), 3u);
}

TEST(LevelCaliDialog, FailedSaveWarns)
{
    CaliRig rig;
    LevelCaliDialog dialog(rig.device, nullptr);
    rig.printer.AddFault(SimFault::Drop(std::string{'"'}, 1, 0));
    ModalAnswers answers;
    answers.Then(
        [&](QWidget* pWidget)
        { Find<QDialogButtonBox>(pWidget, "buttonBox")->button(QDialogButtonBox::Ok)->click(); });
    answers.Box(QMessageBox::Ok);
    // A failed save does not keep the dialog open: it is still accepted, and the warning is the
    // only sign of the failure.
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(answers.AllUsed());
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(
        answers.boxes[0].startsWith("Warning|Save printer parameters failed!\nError code: -"))
        << answers.boxes[0].toStdString();
}
