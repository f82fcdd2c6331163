#pragma once

// The calibration dialogs of the widget panels: a wait box over an operation
// that runs on a worker thread, the platform move input, the guided nozzle
// height measurement, the nozzle height dialog and the 3 x 3 level grid
// dialog. All run modally on the GUI thread; their printer exchanges are
// made from there except in the workers named.
//
// Heights are platform heights in mm: the platform at height h is axis Z at
// -h.

#include <QInputDialog>
#include <QMessageBox>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/commclock.h"
#include "companion/devicereservation.h"

class CCommInterface;
class Devoperater;
class QDoubleSpinBox;
class QTimer;

namespace Ui
{
class CNozzleHeightDialog;
class LevelCaliDialog;
}  // namespace Ui

// An operation's progress text and the lock that guards it.
struct WaitProgress
{
    std::string* pText = nullptr;
    std::mutex* pLock = nullptr;
};

// Shows the progress text of an operation, closes itself with the
// operation's result once it drops below 1, and lets the user cancel: the
// stop flag is set and the operation is granted m_nCancelWait seconds more,
// after which the box ends with -21 while the operation may still run.
// Time comes from a clock (the system's steady clock unless SetClock gives
// another); the timer only polls.
class WaitingDialog : public QMessageBox
{
    Q_OBJECT
public:
    explicit WaitingDialog(QWidget* pParent);

    WaitProgress m_pProgress;
    std::atomic<int>* m_pStop = nullptr;
    std::atomic<int>* m_pResult = nullptr;

    void SetClock(std::shared_ptr<CommClock> pClock);
    QTimer* Timer() const { return m_pTimer; }
    bool IsCanceling() const { return m_bCanceling; }

public slots:
    void OnTimer();
    int exec() override;
    void done(int nResult) override;

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    double SecondsSinceStart();

    CommClock::TimePoint m_StartTime;
    QTimer* m_pTimer;
    int m_nTimeout = 2147483647;
    bool m_bCanceling = false;
    int m_nCancelWait = 10;
    std::shared_ptr<CommClock> m_pClock;
};

// Runs a wait box without parent; *pStop = 0 and *pResult = 1 first, then
// start (which starts the operation's worker, so that the worker's result
// is never overwritten by that 1). The initial text fills an empty progress
// text. The result that closed the box.
int RunWaitingDialog(std::atomic<int>* pStop, std::atomic<int>* pResult, WaitProgress progress,
                     const std::string& strInitial, bool bWithoutCancel,
                     const std::function<void()>& start = nullptr,
                     std::shared_ptr<CommClock> pClock = nullptr);

// A number input that moves the platform to every height entered; the step
// size grows with the distance below the reference height.
class PlatMoveDialog : public QInputDialog
{
    Q_OBJECT
public:
    PlatMoveDialog(CCommInterface* pDevice, double dInitial, double dMin, double dMax,
                   double dRefHeight, const QString& strTitle, const QString& strLabel,
                   QWidget* pParent);

public slots:
    void InputHeight(double dValue);

private:
    CCommInterface* m_pDevice;
    double m_dRefHeight;
};

// The guided measurement of the nozzle height at one platform position:
// 0 with the height in *pHeight, -9 when the user cancelled, or the failing
// motion's code.
int ManualCalibrateHeight(CCommInterface* pDevice, double* pHeight, double dStart,
                          double dRefHeight);

// Type the nozzle height, or choose manual or automatic measurement: exec
// gives 1 (OK), 2 (Manual), 3 (Auto) or 0 (closed).
class CNozzleHeightDialog : public QDialog
{
    Q_OBJECT
public:
    CNozzleHeightDialog(CCommInterface* pDevice, double dHeight, double dMin, double dMax,
                        const QString& strPrompt, QWidget* pParent);
    ~CNozzleHeightDialog() override;
    double Height() const;

public slots:
    void ManualCali();
    void AutoCali();
    void on_btn_OK_clicked();

private:
    Ui::CNozzleHeightDialog* ui;
};

// Shows and edits the 3 x 3 level grid, and measures it automatically (on a
// worker that shares the connection and the operation, so it ends safely
// after its wait box gave up) or by hand over the nine points.
class LevelCaliDialog : public QDialog
{
    Q_OBJECT
public:
    // pHold, when given, is kept by the automatic levelling's worker until it
    // ends (the reservation the dialog runs under).
    LevelCaliDialog(std::shared_ptr<CCommInterface> pDevice, QWidget* pParent,
                    std::shared_ptr<DeviceReservation> pHold = nullptr);
    ~LevelCaliDialog() override;

    std::vector<double> GetValues() const;
    void SetValues(const std::vector<double>& values);
    const std::vector<QDoubleSpinBox*>& SpinBoxes() const { return m_SpinBoxes; }

public slots:
    void on_buttonBox_accepted();
    void on_btnReset_clicked();
    void on_btnAuto_clicked();
    void on_btnManual_clicked();

private:
    void ShowLevelGrid();

    Ui::LevelCaliDialog* ui;
    std::vector<QDoubleSpinBox*> m_SpinBoxes;
    CCommInterface* m_pDevice;
    std::shared_ptr<CCommInterface> m_pShared;
    std::shared_ptr<Devoperater> m_Operater;
    std::shared_ptr<DeviceReservation> m_pHold;
    // Set while the automatic levelling's worker runs.
    std::shared_ptr<std::atomic<bool>> m_pWorkerRunning;
};

// Saves the connection's printer parameters; a failed save shows "Warning"
// with the code and its message, never the success text. True when saved.
bool SavePrinterParamsOrWarn(CCommInterface* pDevice, QWidget* pParent = nullptr);

// The families whose automatic measurement is followed by a manual one.
bool FamilyNeedsManualHeight(int nFamily);
// A detached worker that runs fn and stores its result in *pResult; it keeps
// the holder alive until it ends.
void StartDetachedWorker(std::shared_ptr<void> pHolder, std::atomic<int>* pResult,
                         std::function<int()> fn);
