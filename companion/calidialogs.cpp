/*
 * Levels the printer's platform and measures its nozzle height through modal dialogs. Automatic
 * levelling runs on a detached worker that reports through an atomic result and a locked progress
 * text, which the wait box polls with a timer. The measurements by hand run on the calling thread:
 * a dialog moves the platform with each value entered, and the accepted value becomes the height.
 * Results go into the connection's printer record first and are then saved to the printer. The
 * platform is moved away from the nozzle before the head travels in X or Y, and that order has to
 * stay.
 */
#include "companion/calidialogs.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <thread>

#include "comm/comminterface.h"
#include "comm/devoperater.h"
#include "comm/printermodels.h"
#include "companion/ctools.h"
#include "companion/widgetlog.h"
#include "foundation/TLanguage.h"
#include "foundation/assertreport.h"
#include "foundation/cfutility.h"
#include "ui_levelcalidialog.h"
#include "ui_nozzleheightdialog.h"

namespace
{
constexpr int kAxisX = 0;
constexpr int kAxisY = 1;
constexpr int kAxisZ = 2;
constexpr double kPlatformSpeed = 10;
constexpr double kHeadSpeed = 50;
constexpr int kTimerMs = 200;

int MovePlatform(CCommInterface* pDevice, double dHeight)
{
    // The sign flips here and nowhere else in these dialogs: height 120 is sent as Z -120. Callers
    // pass plain heights and read a result of 0 as success.
    return pDevice->MoveAxisTo(kAxisZ, -dHeight, kPlatformSpeed);
}
}  // namespace

bool SavePrinterParamsOrWarn(CCommInterface* pDevice, QWidget* pParent)
{
    // Success is 1 here, unlike the motion calls, where it is 0.
    const int nResult = pDevice->SyncPrinterParams(true);
    if (nResult == 1)
        return true;
    QMessageBox::warning(pParent, "Warning",
                         QString("Save printer parameters failed!\nError code: %1\n%2")
                             .arg(nResult)
                             .arg(CTools::Instance()->GetMsgByCode(nResult)));
    return false;
}

bool FamilyNeedsManualHeight(int nFamily)
{
    return nFamily == kFamily10114 || nFamily == kFamily10115 || nFamily == kFamily10105;
}

void StartDetachedWorker(std::shared_ptr<void> pHolder, std::atomic<int>* pResult,
                         std::function<int()> fn)
{
    // The result is stored before the holder is released because pResult may point into an object
    // that only the holder keeps alive. The thread is detached, so nobody joins it, and whatever
    // fn uses must be owned by the holder or by fn itself.
    std::thread(
        [pHolder = std::move(pHolder), pResult, fn = std::move(fn)]() mutable
        {
            const int nResult = fn();
            pResult->store(nResult);
            // The holder (operation, connection, reservation) goes last.
            pHolder.reset();
        })
        .detach();
}

// --- wait box -----------------------------------------------------------------

WaitingDialog::WaitingDialog(QWidget* pParent)
    : QMessageBox(pParent), m_pTimer(new QTimer(this)), m_pClock(SystemClock())
{
    m_StartTime = m_pClock->Now();
    setStandardButtons(QMessageBox::Cancel);
    setEscapeButton(QMessageBox::Cancel);
    setIcon(QMessageBox::Information);
    // A message box hides itself on any button; Cancel must only ask the
    // operation to stop, so the button goes to done() instead.
    if (auto* pButtons = findChild<QDialogButtonBox*>())
        disconnect(pButtons, nullptr, this, nullptr);
    // The button only exists once setStandardButtons has run, so this connection has to come after
    // it.
    connect(button(QMessageBox::Cancel), &QAbstractButton::clicked, this,
            [this] { done(QMessageBox::Cancel); });
    connect(m_pTimer, &QTimer::timeout, this, &WaitingDialog::OnTimer);
}

void WaitingDialog::SetClock(std::shared_ptr<CommClock> pClock)
{
    // A null clock falls back to the system one. The start time is taken again because a time
    // point of the previous clock cannot be compared with the new one.
    m_pClock = pClock ? std::move(pClock) : SystemClock();
    m_StartTime = m_pClock->Now();
}

double WaitingDialog::SecondsSinceStart()
{
    return std::chrono::duration<double>(m_pClock->Now() - m_StartTime).count();
}

void WaitingDialog::closeEvent(QCloseEvent* pEvent)
{
    // Closing the window is a cancel where there is a Cancel button, and
    // does nothing where there is none: the box ends with the operation.
    pEvent->ignore();
    if (button(QMessageBox::Cancel))
        done(QMessageBox::Cancel);
}

int WaitingDialog::exec()
{
    // Time spent between construction and showing the box does not count towards the timeout.
    m_StartTime = m_pClock->Now();
    m_pTimer->start(kTimerMs);
    return QDialog::exec();
}

void WaitingDialog::done(int nResult)
{
    // Cancel does not close the box. It raises the stop flag, restarts the clock and shortens the
    // timeout to m_nCancelWait, and the timer keeps polling until the operation ends or that time
    // is over. Pressing Cancel again starts the wait anew. OnTimer passes only values below 1, so
    // an operation's result cannot be mistaken for the Cancel button's positive code.
    if (nResult == QMessageBox::Cancel)
    {
        if (m_pStop)
            m_pStop->store(1);
        m_StartTime = m_pClock->Now();
        m_nTimeout = m_nCancelWait;
        m_bCanceling = true;
        setText(" Canceling ");
        WidgetLog("User press cancel in waiting dialog");
        return;
    }
    m_StartTime = m_pClock->Now();
    m_pTimer->stop();
    QMessageBox::done(nResult);
}

void WaitingDialog::OnTimer()
{
    std::string strTaken;
    if (m_pProgress.pText && m_pProgress.pLock)
    {
        // Swapping takes the text and leaves the shared string empty, so each text is shown once
        // and the worker is held up only for the swap. The label is set after the lock is
        // released.
        std::lock_guard<std::mutex> guard(*m_pProgress.pLock);
        strTaken.swap(*m_pProgress.pText);
    }
    if (!strTaken.empty())
        setText(StdStrToQStr(strTaken));
    const double dPassed = SecondsSinceStart();
    if (m_bCanceling)
    {
        // The countdown replaces any progress text taken above. With a wait of 10 s and 3.4 s
        // passed, 6.6 is cut to "Cancel ... 6 s".
        const int nLeft = static_cast<int>(std::trunc(m_nCancelWait - dPassed));
        setText(QString::asprintf("Cancel ... %d s", nLeft));
    }
    // The result is checked before the timeout, so an operation that ends just as time runs out
    // still reports its own code instead of -21. Without a result pointer the box closes with 0 on
    // the first tick.
    const int nResult = m_pResult ? m_pResult->load() : 0;
    if (nResult < 1)
    {
        done(nResult);
        return;
    }
    // Before a cancel the limit is 2147483647 s, so in practice this branch is reached only after
    // one.
    if (dPassed > m_nTimeout)
    {
        m_StartTime = m_pClock->Now();
        m_pTimer->stop();
        done(-21);
    }
}

// The box may return -21 while the worker still runs, so the result, the stop flag, the progress
// text and its lock must outlive the worker and not just this call.
int RunWaitingDialog(std::atomic<int>* pStop, std::atomic<int>* pResult, WaitProgress progress,
                     const std::string& strInitial, bool bWithoutCancel,
                     const std::function<void()>& start, std::shared_ptr<CommClock> pClock)
{
    WaitingDialog dialog(nullptr);
    dialog.SetClock(std::move(pClock));
    if (bWithoutCancel)
    {
        // Without the Cancel button, closeEvent ignores the close as well, so only the operation's
        // result ends the box.
        dialog.setStandardButtons(QMessageBox::NoButton);
        dialog.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    }
    pStop->store(0);
    pResult->store(1);
    if (progress.pText && progress.pLock)
    {
        std::lock_guard<std::mutex> guard(*progress.pLock);
        // A text that is already waiting wins over the initial one. Either is first shown by the
        // first timer tick, not when the box opens.
        if (progress.pText->empty() && !strInitial.empty())
            *progress.pText = strInitial;
    }
    dialog.m_pStop = pStop;
    dialog.m_pResult = pResult;
    dialog.m_pProgress = progress;
    if (start)
        start();
    return dialog.exec();
}

// --- platform move --------------------------------------------------------------

PlatMoveDialog::PlatMoveDialog(CCommInterface* pDevice, double dInitial, double dMin, double dMax,
                               double dRefHeight, const QString& strTitle, const QString& strLabel,
                               QWidget* pParent)
    : QInputDialog(pParent), m_pDevice(pDevice), m_dRefHeight(dRefHeight)
{
    setInputMode(QInputDialog::DoubleInput);
    // Range and decimals may adjust the current value, so they are set before the signal is
    // connected and cause no motion. The initial value is set after it: if it differs from the
    // value the box then holds, InputHeight runs and moves the platform.
    setDoubleRange(dMin, dMax);
    setDoubleDecimals(1);
    setLabelText(strLabel);
    setWindowTitle(strTitle);
    connect(this, &QInputDialog::doubleValueChanged, this, &PlatMoveDialog::InputHeight);
    setDoubleValue(dInitial);
    WidgetLog("init height:" + NumText(dInitial));
}

void PlatMoveDialog::InputHeight(double dValue)
{
    WidgetLog(" the height is changed : " + NumText(dValue));
    // The move of the previous value may still be under way. It is stopped and the printer given
    // time to settle, so that the platform heads for the latest value only.
    m_pDevice->StopMotor(kAxisZ);
    m_pDevice->Clock().Sleep(std::chrono::milliseconds(10));
    m_pDevice->WaitForPrinterIdle(1);
    MovePlatform(m_pDevice, dValue);
    // The tests run from the farthest band to the nearest. With a reference of 117, a value of 95
    // gives step 10, 100 gives 5, 110 gives 1, and 117 or more gives 0.1, so the steps are finest
    // near the nozzle.
    double dStep = 0.1;
    if (dValue < m_dRefHeight - 20)
        dStep = 10;
    else if (dValue < m_dRefHeight - 10)
        dStep = 5;
    else if (dValue < m_dRefHeight)
        dStep = 1;
    setDoubleStep(dStep);
}

// --- manual nozzle height ----------------------------------------------------------

static int ManualHeightSteps(CCommInterface* pDevice, double* pHeight, double dStart,
                             double dRefHeight)
{
    pDevice->UpdatePrinterInfo([](PrinterInfo& info) { info.dLevelReference = 0; });
    const PrinterInfo info = pDevice->CopyPrinterInfo();
    // The platform goes 10 mm below the start height and must have arrived before the head moves
    // across it.
    int nResult = MovePlatform(pDevice, dStart - 10);
    if (nResult == 0)
        nResult = pDevice->WaitForPrinterIdle(100);
    if (nResult != 0)
        return nResult;

    // About two thirds along X and the middle of Y: for ranges of 0 to 200 this is the point 132,
    // 100.
    const double x = 0.66 * info.dXMax + 0.33 * info.dXMin;
    const double y = 0.5 * info.dYMax + 0.5 * info.dYMin;
    nResult = pDevice->MoveAxisTo(kAxisX, x, kHeadSpeed);
    if (nResult == 0)
        nResult = pDevice->MoveAxisTo(kAxisY, y, kHeadSpeed);
    if (nResult == 0)
        nResult = pDevice->WaitForPrinterIdle(20);
    if (nResult != 0)
        return nResult;

    // The level correction at this point is added to the approach and taken off the result again,
    // so the height returned does not depend on the point's own unevenness. With start 119 and
    // correction 0.3 the dialog opens at 118.8, and an entry of 120.2 yields 119.9.
    const double dCorrection = pDevice->GetLevelHeightAt(x, y);
    const double dApproach = dStart + dCorrection - 0.5;
    MovePlatform(pDevice, dApproach);

    PlatMoveDialog dialog(pDevice, dApproach, info.dZMax - 50, info.dZMax + 10, dRefHeight,
                          "Manual nozzle height detect",
                          "Move platform up/down,press Next if the gap is about 0.2mm", nullptr);
    const int nDialog = dialog.exec();
    WidgetLog("PlatMoveDialog return: " + std::to_string(nDialog));
    const double dEntered = dialog.doubleValue();

    // The platform retreats whether the dialog was accepted or not. A failed retreat therefore
    // returns its motion code even when the user cancelled, and *pHeight is written only if
    // everything succeeded.
    nResult = MovePlatform(pDevice, dApproach - 50);
    if (nResult == 0)
        nResult = pDevice->WaitForPrinterIdle(20);
    if (nResult != 0)
        return nResult;
    if (nDialog != QDialog::Accepted)
        return kOpCancelled;
    *pHeight = dEntered - dCorrection;
    return 0;
}

int ManualCalibrateHeight(CCommInterface* pDevice, double* pHeight, double dStart,
                          double dRefHeight)
{
    WidgetLog("ManualCalibrateHeight() start   -----------------------------------");
    HV_ASSERT(pDevice->IsInSocketThread());
    // The steps return early in several places, and this wrapper gives them a single point where a
    // failure is logged.
    const int nResult = ManualHeightSteps(pDevice, pHeight, dStart, dRefHeight);
    if (nResult != 0)
        WidgetLog("ManualCalibrateHeight() Error Code:" + std::to_string(nResult));
    return nResult;
}

// --- nozzle height dialog -------------------------------------------------------------

CNozzleHeightDialog::CNozzleHeightDialog(CCommInterface* /*pDevice*/, double dHeight, double dMin,
                                         double dMax, const QString& strPrompt, QWidget* pParent)
    : QDialog(pParent), ui(new Ui::CNozzleHeightDialog)
{
    ui->setupUi(this);
    ui->doubleSpin->setSingleStep(0.1);
    ui->doubleSpin->setDecimals(1);
    // The range must precede the value: a QDoubleSpinBox ends at 99.99 by default and would cut a
    // height of 120 down to that.
    ui->doubleSpin->setRange(dMin, dMax);
    ui->doubleSpin->setValue(dHeight);
    ui->prompt->setText(strPrompt);
    // These two are connected by hand, while the slot for btn_OK follows Qt's on_name_signal
    // pattern and is connected by name in setupUi. Renaming that slot or the button breaks the
    // link without a compile error.
    connect(ui->btn_Manual, &QPushButton::clicked, this, &CNozzleHeightDialog::ManualCali);
    connect(ui->btn_Auto, &QPushButton::clicked, this, &CNozzleHeightDialog::AutoCali);
}

CNozzleHeightDialog::~CNozzleHeightDialog()
{
    delete ui;
}

double CNozzleHeightDialog::Height() const
{
    return ui->doubleSpin->value();
}

void CNozzleHeightDialog::ManualCali()
{
    // Only the choice is reported; the measurement itself is up to the caller.
    done(2);
}

void CNozzleHeightDialog::AutoCali()
{
    done(3);
}

void CNozzleHeightDialog::on_btn_OK_clicked()
{
    // Text that is incomplete or out of range leaves the dialog open.
    if (ui->doubleSpin->hasAcceptableInput())
        done(QDialog::Accepted);
}

// --- level grid dialog ------------------------------------------------------------------

LevelCaliDialog::LevelCaliDialog(std::shared_ptr<CCommInterface> pDevice, QWidget* pParent,
                                 std::shared_ptr<DeviceReservation> pHold)
    : QDialog(pParent),
      ui(new Ui::LevelCaliDialog),
      m_pDevice(pDevice.get()),
      m_pShared(std::move(pDevice)),
      m_Operater(std::make_shared<Devoperater>(m_pDevice)),
      m_pHold(std::move(pHold)),
      m_pWorkerRunning(std::make_shared<std::atomic<bool>>(false))
{
    // m_pDevice was set from pDevice before the pointer was moved into m_pShared, which relies on
    // the order in which the class declares these members.
    ui->setupUi(this);
    const std::vector<LevelPoint> points = m_Operater->GetLevelPoints(true);
    ui->pointLayout->setHorizontalSpacing(10);
    for (int i = 0; i < 9; ++i)
    {
        const LevelPoint point = i < static_cast<int>(points.size()) ? points[i] : LevelPoint{};
        // Each row of points takes three layout rows: labels, boxes and a spacer. Point 4 has its
        // label in layout row 3 and its box in row 4, both in column 1. Spacers follow only the
        // first two groups.
        const int nRow = 3 * (i / 3);
        auto* pLabel = new QLabel(
            QString("( %1,%2 )").arg(QString::number(point.x)).arg(QString::number(point.y)));
        ui->pointLayout->addWidget(pLabel, nRow, i % 3);
        auto* pSpin = new QDoubleSpinBox();
        pSpin->setMaximumWidth(60);
        pSpin->setDecimals(1);
        pSpin->setSingleStep(0.1);
        // The box limits and rounds what SetValues gives it: 1.4 becomes 1.0, and 0.26 becomes
        // 0.3. GetValues returns these adjusted numbers.
        pSpin->setRange(-1, 1);
        ui->pointLayout->addWidget(pSpin, nRow + 1, i % 3);
        m_SpinBoxes.push_back(pSpin);
        if (i == 0 || i == 3)
        {
            auto* pFrame = new QFrame();
            pFrame->setMaximumHeight(10);
            ui->pointLayout->addWidget(pFrame, nRow + 2, 0);
        }
    }
    ShowLevelGrid();
}

LevelCaliDialog::~LevelCaliDialog()
{
    delete ui;
}

std::vector<double> LevelCaliDialog::GetValues() const
{
    std::vector<double> values;
    for (const QDoubleSpinBox* pSpin : m_SpinBoxes)
        values.push_back(pSpin->value());
    return values;
}

void LevelCaliDialog::SetValues(const std::vector<double>& values)
{
    // Surplus values are ignored, and boxes without a value keep what they show.
    for (size_t i = 0; i < m_SpinBoxes.size() && i < values.size(); ++i)
        m_SpinBoxes[i]->setValue(values[i]);
}

void LevelCaliDialog::ShowLevelGrid()
{
    const PrinterInfo info = m_pDevice->CopyPrinterInfo();
    SetValues(std::vector<double>(std::begin(info.dLevelGrid), std::end(info.dLevelGrid)));
}

void LevelCaliDialog::on_buttonBox_accepted()
{
    const std::vector<double> values = GetValues();
    // The record is changed before the save, and nothing here restores the old grid if the save
    // fails.
    m_pDevice->UpdatePrinterInfo(
        [&](PrinterInfo& info)
        {
            for (size_t i = 0; i < 9 && i < values.size(); ++i)
                info.dLevelGrid[i] = values[i];
        });
    SavePrinterParamsOrWarn(m_pDevice, this);
}

void LevelCaliDialog::on_btnReset_clicked()
{
    // Only the boxes are cleared; the record and the printer keep their grid until the dialog is
    // accepted.
    SetValues(std::vector<double>(9, 0.0));
}

void LevelCaliDialog::on_btnAuto_clicked()
{
    if (m_pWorkerRunning->load())
    {
        // The worker of an earlier wait box that gave up still runs.
        ShowPrinterBusy();
        return;
    }
    struct Holder
    {
        // Members are destroyed in reverse order, so the operation, which holds a plain pointer to
        // the connection, goes before the connection does.
        std::shared_ptr<CCommInterface> pDevice;
        std::shared_ptr<Devoperater> pOperater;
        std::shared_ptr<DeviceReservation> pHold;
        std::shared_ptr<std::atomic<bool>> pRunning;
        ~Holder() { pRunning->store(false); }
    };
    Devoperater* pOperater = m_Operater.get();
    // Capturing by reference is enough because RunWaitingDialog calls this before it returns. The
    // worker outlives that scope and so gets the operation pointer by value and its owners through
    // the holder.
    auto start = [&]
    {
        m_pWorkerRunning->store(true);
        auto pHolder =
            std::make_shared<Holder>(Holder{m_pShared, m_Operater, m_pHold, m_pWorkerRunning});
        StartDetachedWorker(pHolder, &pOperater->m_nResult,
                            [pOperater] { return pOperater->AutoLevelCalibrate(); });
    };
    // The clock pointer shares ownership with m_pShared, so the connection stays alive as long as
    // the box uses its clock. A code other than 0, including -21 after a cancel, ends in the
    // failure text.
    const int nResult = RunWaitingDialog(
        &m_pDevice->m_bStop, &pOperater->m_nResult,
        WaitProgress{&pOperater->m_strProgress, &pOperater->m_ProgressLock}, "Auto leveling...",
        m_pDevice->IsCorvid(), start, std::shared_ptr<CommClock>(m_pShared, &m_pDevice->Clock()));
    WidgetLog(" Auto Level return: " + std::to_string(nResult));

    QString strText = "Auto level failed!";
    if (nResult == 0)
    {
        ShowLevelGrid();
        if (FamilyNeedsManualHeight(m_pDevice->GetPrinterFamily()))
        {
            // A nozzle height of 120 gives start 119 and reference 117. If the manual measurement
            // fails or is cancelled, the stored nozzle height stays as it was.
            const double dNozzle = m_pDevice->CopyPrinterInfo().dNozzleHeight;
            double dHeight = 0;
            if (ManualCalibrateHeight(m_pDevice, &dHeight, dNozzle - 1, dNozzle - 3) == 0)
            {
                m_pDevice->UpdatePrinterInfo([&](PrinterInfo& info)
                                             { info.dNozzleHeight = dHeight; });
                SavePrinterParamsOrWarn(m_pDevice, this);
            }
        }
        strText = "Auto level success!";
    }
    QMessageBox::information(this, "Auto level", strText);
}

void LevelCaliDialog::on_btnManual_clicked()
{
    const PrinterInfo info = m_pDevice->CopyPrinterInfo();
    const double dNozzle = info.dNozzleHeight;
    // With dZMax at 120, heights from 70 to 130 are accepted. The search window below is built
    // around this value, so a wrong one would send the platform to the wrong place.
    if (dNozzle < info.dZMax - 50 || dNozzle > info.dZMax + 10)
    {
        QMessageBox::warning(this, "Warning", "Please set the right nozzle height");
        return;
    }
    const std::vector<LevelPoint> points = m_Operater->GetLevelPoints(true);
    // For a nozzle height of 120 the first point is searched from 100 to 125, with the reference
    // at 117.
    double dLow = dNozzle - 20;
    double dHigh = dNozzle + 5;
    double dRef = dNozzle - 3;
    MovePlatform(m_pDevice, dLow);
    m_pDevice->WaitForPrinterIdle(20);

    std::vector<double> heights;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const QString strLabel = QString::asprintf("Set value: ( %.1f ~ %.1f)", dLow, dHigh);
        m_pDevice->MoveAxisTo(kAxisX, points[i].x, kHeadSpeed);
        m_pDevice->MoveAxisTo(kAxisY, points[i].y, kHeadSpeed);
        m_pDevice->WaitForPrinterIdle(20);
        PlatMoveDialog dialog(m_pDevice, dLow, dLow, dHigh, dRef, "Manual nozzle height detect",
                              strLabel, nullptr);
        dialog.setOkButtonText(i + 1 == points.size() ? "Finish" : "Next");
        const int nDialog = dialog.exec();
        const double dHeight = dialog.doubleValue();
        // The last value's move may still be running when the dialog closes. It is stopped, then
        // the platform drops 2 mm below the entry so that the head can travel on, after a cancel
        // too.
        m_pDevice->StopMotor(kAxisZ);
        m_pDevice->Clock().Sleep(std::chrono::milliseconds(10));
        MovePlatform(m_pDevice, dHeight - 2);
        m_pDevice->WaitForPrinterIdle(20);
        if (nDialog != QDialog::Accepted)
        {
            WidgetLog("User NOT press OK button, cancel the operation");
            break;
        }
        heights.push_back(dHeight);
        // The next window is centred on the height just found: 119.6 gives 117.6 to 121.6 with
        // reference 116.6, so InputHeight uses the 0.1 step throughout. Its lower end is where the
        // platform already stands.
        dLow = dHeight - 2;
        dHigh = dHeight + 2;
        dRef = dHeight - 3;
    }
    // This also runs after a cancel. The platform moves first and the head second.
    m_Operater->MovePlatformToSafeHeight();
    m_Operater->MoveToPresetXY(kHeadSpeed);
    m_pDevice->WaitForPrinterIdle(20);

    // A cancelled round leaves fewer than nine heights, and the old grid and nozzle height then
    // stay untouched.
    if (heights.size() != 9 || points.size() != 9)
        return;
    // The lowest height becomes the base and the grid holds the distances above it: 119.6 and
    // 119.8 with minimum 119.6 give 0 and 0.2. No grid value is negative, and at least one is 0.
    const double dMin = *std::min_element(heights.begin(), heights.end());
    std::vector<double> grid;
    for (double dHeight : heights)
        grid.push_back(dHeight - dMin);
    SetValues(grid);
    m_pDevice->UpdatePrinterInfo(
        [&](PrinterInfo& record)
        {
            for (size_t i = 0; i < 9; ++i)
                record.dLevelGrid[i] = grid[i];
        });
    QMessageBox box(QMessageBox::Question, TLanguage::GetInstance()->Trans("Set nozzle height"),
                    QString("Set the nozzle height to : %1 ?").arg(QString::number(dMin)),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    // Declining keeps the old nozzle height, but the new grid is saved either way.
    if (box.exec() == QMessageBox::Ok)
        m_pDevice->UpdatePrinterInfo([&](PrinterInfo& record) { record.dNozzleHeight = dMin; });
    SavePrinterParamsOrWarn(m_pDevice, this);
}
