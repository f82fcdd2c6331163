#pragma once

// Devoperater: one multi-step printer operation over a borrowed connection
// (pause, resume and stop of a print, sending print tasks with or without
// starting them, the can-print check of task files, nozzle-height detection
// and platform levelling). Its owner builds it for the duration of one
// operation, runs the operation on a worker thread and reads the result,
// the progress and the progress text from another.
//
// Two printer generations: extended firmware runs whole operations itself
// and reports their end through an operation variable; classic firmware is
// driven step by step through variables, motors, heaters and programs.
//
// What the operations keep that callers rely on:
// - a step that fails is never reported as done: a classic pause moves the
//   platform only when the printer went idle, a probe move only follows a
//   good port, position and state read, a stored program is not run after
//   a failed storage step;
// - the tasks loaded for a classic print, and the raft task the job maker
//   adds, are freed once each on every path;
// - a temporary archive lives in a private folder of its own, removed on
//   every path.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "PathPlan/MotionCmd.h"
#include "PathPlan/TaskInfo.h"
#include "comm/commprogress.h"

class CCommInterface;

// Result codes of the device operations (codes of the called layers pass
// through unchanged).
constexpr int kOpEmptyTaskList = -1;
constexpr int kOpUnsupportedType = -8;
constexpr int kOpCancelled = -9;
constexpr int kOpNotReady = -800;
constexpr int kOpDoorOpen = -801;
constexpr int kOpNotPrinting = -802;
constexpr int kOpNotPaused = -803;
constexpr int kOpPrinterBusy = -815;
constexpr int kOpFilamentOut = -900;
constexpr int kOpTaskUnreadable = -1006;
constexpr int kOpResumeTimeout = -1200;
constexpr int kOpResumeSendFailed = -1201;
constexpr int kOpResumeFailed = -1202;
constexpr int kOpPauseSendFailed = -1301;
constexpr int kOpPauseFailed = -1302;
constexpr int kOpStopTimeout = -1400;
constexpr int kOpStopSendFailed = -1401;
constexpr int kOpNotReadyToPrint = -1501;
constexpr int kOpNoJobId = -1603;
constexpr int kOpProgramNotMade = -1800;  // the motion program has errors or was not generated
constexpr int kOpArchiveFailed = -3650;
// Detection and levelling.
constexpr int kOpSwitchAtLevel = -1;    // the switch is at the target level already; no points
constexpr int kOpNozzleTooHot = -1901;  // also: the height limit reached on classic firmware
constexpr int kOpDetectTimeout = -1902;
constexpr int kOpDetectUnsupported = -1904;
constexpr int kOpProgramNotRun = -1912;
constexpr int kOpTouchTimeout = -1913;
constexpr int kOpOverMaxZ = -1914;
constexpr int kOpLevelSensorError = -2101;
constexpr int kOpLevelUnsupported = -2103;

// A classic printer's stored program slots, numbered 0 to 9.
constexpr int MAXPROGRAMBUF_SDCARD = 10;

struct LevelPoint
{
    double x = 0;
    double y = 0;
};

class Devoperater
{
public:
    explicit Devoperater(CCommInterface* pDevice);
    ~Devoperater();
    Devoperater(const Devoperater&) = delete;
    Devoperater& operator=(const Devoperater&) = delete;

    // 1 while the operation runs; the owner stores its result here.
    std::atomic<int> m_nResult{1};
    // Written by the transfer layers while they run.
    std::atomic<int> m_nProgress{0};
    // Progress or prompt text; read and written under m_ProgressLock only
    // (ProgressText and Progress do so).
    std::string m_strProgress;
    mutable std::mutex m_ProgressLock;
    // The interface command the owner sends when the operation ends.
    std::string m_strEndCmd;
    CCommInterface* m_Device;

    void SetProgress(const std::string& strText);
    std::string Progress() const;
    // Seeds the words that fill the stored-program tables and the archive
    // name (the printers never read them; a run is reproducible).
    void SeedWords(uint64_t nSeed);

    int PausePrint(int nTimeout);
    int ResumePrint();
    int StopPrint();
    // tasks and folder are wide paths.
    int PrintTasks(const std::vector<std::u16string>& tasks, const std::u16string& folder,
                   int nJobID, bool bPrint, bool bStream, int nSendFlag, bool bOneByOne);
    int SendTaskFilesToCorvid(const std::vector<std::u16string>& tasks,
                              const std::u16string& folder, int nSendFlag);
    int SendTasksToOldPrinter(const std::vector<std::u16string>& tasks, unsigned nJobID,
                              bool bStream);
    int Test_GenNCCode(const std::vector<std::u16string>& tasks);
    int IsCanPrintTasks(const std::vector<std::u16string>& tasks,
                        std::vector<MaterialRecord>& materials, double& dAmount);

    // Model tables.
    LevelPoint GetPresetXY();
    int MoveToPresetXY(double dSpeed);

    // Nozzle height and platform levelling.
    std::vector<LevelPoint> GetLevelPoints(bool bUseGridRect);
    int MovePlatformToSafeHeight();
    LevelPoint GetNozzleSwitchPos();
    void SetProbeOutput(bool bOn);
    int CheckTouchSwitch();
    int DetectHeightAtPos(double x, double y, double dStart, double dLimit, int nPort, bool bLevel,
                          double& dHeight, int nTimeoutS);
    int AutoDetectNozzleHeight();
    int Corvid_DetectNozzleHeight();
    int AutoLevelCalibrate();

private:
    int ClassicPause(int nTimeout);
    int ClassicResume();
    // Loads the tasks, makes the job and builds its motion program; the
    // caller's job and owners (shared by SendTasksToOldPrinter and
    // Test_GenNCCode).
    struct OldPrinterJob;
    int BuildOldPrinterJob(const std::vector<std::u16string>& tasks, OldPrinterJob& job);
    int StartPrintedJob();
    int WaitIdle(int nTimeoutS, const char* szLabel);
    int MovePlatformTo(double dHeight);
    // The touch prompt and check of family 10111.
    int TouchCheck();

    ProgressText m_Text{m_strProgress, m_ProgressLock};
    MotionWordSource m_Words;
};
