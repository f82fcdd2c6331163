// Pause, resume and stop of a print, sending print tasks (as files to
// extended firmware, as a motion program to classic firmware) and the
// can-print check of task files.

#include "comm/devoperater.h"

#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <memory>

#include "PathPlan/PrintJob.h"
#include "PathPlan/PrintTask.h"
#include "PathPlan/ctask.h"
#include "comm/commassert.h"
#include "comm/comminterface.h"
#include "comm/commtrace.h"
#include "comm/taskfiles.h"
#include "foundation/cfutility.h"
#include "foundation/saturate.h"
#include "foundation/widepath.h"

namespace
{

constexpr int kJobReady = 1;
constexpr int kJobPrinting = 2;
constexpr int kJobPaused = 3;

// Operation variables of the extended print commands.
constexpr int kOpPause = 312;
constexpr int kOpResume = 313;
constexpr int kOpStop = 314;
// These numbers do not follow the order of the operation variables above: resume is 3 here, while
// its variable lies between those of pause and stop.
constexpr int kPrintCmdPause = 1;
constexpr int kPrintCmdStop = 2;
constexpr int kPrintCmdResume = 3;
constexpr int kResumeWaitS = 30;
constexpr int kStopWaitS = 30;

// Classic pause: the platform goes this far from the nozzle.
constexpr double kPauseLowerMm = 40.0;
constexpr double kPlatformSpeed = 10.0;
constexpr int kPauseStopWaitS = 2;
constexpr int kPauseLowerWaitS = 10;

// Classic resume.
constexpr int kVarFilamentSensor = 49;
constexpr int32_t kFilamentSensorFitted = 0x100;
constexpr int kFilamentPort = 0;
constexpr int kResumeIdleWaitS = 60;
constexpr int kVarHeated = 18;  // non-zero once the heaters reached their targets
constexpr auto kHeatPoll = std::chrono::milliseconds(100);
constexpr int64_t kHeatLimitMs = 120000;
constexpr int kVarProgramControl56 = 56;
constexpr auto kRunPoll = std::chrono::milliseconds(500);
constexpr int64_t kRunLimitMs = 5000;
// Readings in a row that must show the running mode before a resume counts as done.
constexpr int kRunningReadings = 3;

// Classic stop.
constexpr int kStopProgram = 3;
constexpr int kStopFirstWaitS = 5;
constexpr int kStopLastWaitS = 30;
constexpr auto kStopPause = std::chrono::milliseconds(500);

// Task files from this system version on go as separate tasks of a job.
constexpr int kSysVersionSeparateTasks = 0x10504;

// Classic job header.
constexpr int kVarPlatformHeater = 22;
constexpr int kPlatformHeaterOn = 150;
constexpr int kFirmwareTables = 346;     // above: stored programs 2, 5, 6 go into the job
constexpr int kFirmwarePathLimit = 331;  // at or below: paths cut into pieces
constexpr int32_t kOldPrinterPathLimit = 120;
constexpr int kFirmwareRegister5 = 350;  // above: register 5 carries the preheat option
constexpr int32_t kRegister5Preheat = 2;
constexpr uint8_t kHeaderValid = 0x80;
constexpr double kAmountScale = 0.0001;
constexpr auto kStorePause = std::chrono::milliseconds(100);
// The header code of each mode (bits 12 to 15 of the task flags); modes 9
// to 15 have none and take mode 0's.
constexpr uint8_t kModeCodes[9] = {2, 4, 5, 6, 3, 2, 1, 0, 7};
constexpr size_t kHeaderNameBytes = 32;

// SelectStoredProgram reports only success (1) or failure (0).
constexpr int kSelectFailed = kCommReadFailed;

std::string PathText(const std::u16string& strPath)
{
    return WidePathToUtf8(strPath);
}

void Trace(const char* szOperation, int nCode)
{
    CommTrace("%s() Error Code:%d", szOperation, nCode);
}

}  // namespace

Devoperater::Devoperater(CCommInterface* pDevice) : m_Device(pDevice)
{
    COMM_ASSERT(pDevice != nullptr, "pDevice");
}

Devoperater::~Devoperater() = default;

void Devoperater::SetProgress(const std::string& strText)
{
    m_Text.Set(strText);
}

std::string Devoperater::Progress() const
{
    return m_Text.Get();
}

// Fixes the sequence that supplies the archive names and the initial contents of the parameter
// tables, so the same seed repeats them.
void Devoperater::SeedWords(uint64_t nSeed)
{
    m_Words.Seed(nSeed);
}

// Adds a trace line to a failed wait, under the label of the calling operation.
int Devoperater::WaitIdle(int nTimeoutS, const char* szLabel)
{
    const int nResult = m_Device->WaitForPrinterIdle(nTimeoutS);
    if (nResult != kCommOk)
        Trace(szLabel, nResult);
    return nResult;
}

// Returns the result of the move command. Code that needs the platform to have arrived calls
// WaitForPrinterIdle afterwards.
int Devoperater::MovePlatformTo(double dHeight)
{
    return m_Device->MoveAxisTo(2, -dHeight, kPlatformSpeed);
}

// --- pause, resume, stop ---------------------------------------------------------------

int Devoperater::PausePrint(int nTimeout)
{
    // Starts at a value that is none of the job states, so a read that fills in nothing ends in
    // the refusal below.
    int nState = -1;
    m_Device->GetJobState(nState);
    if (nState != kJobPrinting)
    {
        Trace("PausePrint", kOpNotPrinting);
        return kOpNotPrinting;
    }
    if (!m_Device->IsCorvid())
        return ClassicPause(nTimeout);
    CommClock& clock = m_Device->Clock();
    const CommClock::TimePoint start = clock.Now();
    if (m_Device->Corvid_Print_Cmd(kPrintCmdPause) != kCommOk)
    {
        Trace("PausePrint", kOpPauseSendFailed);
        return kOpPauseSendFailed;
    }
    int nResult = m_Device->Corvid_WaitOperateExit(kOpPause, nTimeout);
    if (nResult != kCommOk)
    {
        Trace("PausePrint", nResult);
        return nResult;
    }
    // One time budget covers both waits: with nTimeout 60 and 12.7 s used, 12 is subtracted and 48
    // s remain for going idle. With nothing left the second wait is dropped, and the pause still
    // counts as done.
    const int64_t nLeftS = nTimeout - clock.ElapsedMs(start) / 1000;
    if (nLeftS > 0)
        nResult = WaitIdle(static_cast<int>(nLeftS), "PausePrint");
    return nResult;
}

// Halts the program, marks the job paused and lowers the platform once the printer is known to be
// idle. The job is marked paused even when the wait failed, so that ResumePrint and StopPrint
// accept it afterwards.
int Devoperater::ClassicPause(int nTimeout)
{
    if (m_Device->PauseProgram() != kCommOk)
    {
        Trace("PausePrint", kOpPauseFailed);
        return kOpPauseFailed;
    }
    // Only remembered here: the job state and the motors are dealt with first, whatever the wait
    // returned.
    const int nWait = m_Device->WaitForPrinterIdle(nTimeout);
    m_Device->SetJobState(kJobPaused);
    m_Device->StopAllMotors();
    m_Device->WaitForPrinterIdle(kPauseStopWaitS);
    if (nWait != kCommOk)
    {
        // The program may still run: moving the platform under a running
        // print would drive it into the part.
        CommTrace("PausePrint ()  Wait print pause failed, error code: %d", nWait);
        return nWait;
    }
    // A relative move, in which positive Z takes the platform away from the nozzle. The print is
    // already paused, so neither this move nor its wait changes the result.
    m_Device->JogAxis(2, kPauseLowerMm, kPlatformSpeed);
    m_Device->WaitForPrinterIdle(kPauseLowerWaitS);
    return kCommOk;
}

// Accepts only a paused job on an idle printer, and a failed idle query counts as busy. Extended
// firmware then gets one command and 30 seconds to carry it out; classic firmware is led through
// the steps by ClassicResume.
int Devoperater::ResumePrint()
{
    int nState = -1;
    m_Device->GetJobState(nState);
    if (nState != kJobPaused)
    {
        Trace("ResumePrint", kOpNotPaused);
        return kOpNotPaused;
    }
    bool bIdle = false;
    if (m_Device->IsPrinterIdle(bIdle) != kCommOk || !bIdle)
        return kOpPrinterBusy;
    if (!m_Device->IsCorvid())
        return ClassicResume();
    if (m_Device->Corvid_Print_Cmd(kPrintCmdResume) != kCommOk)
    {
        Trace("ResumePrint", kOpResumeSendFailed);
        return kOpResumeSendFailed;
    }
    const int nResult = m_Device->Corvid_WaitOperateExit(kOpResume, kResumeWaitS);
    if (nResult != kCommOk)
        Trace("ResumePrint", nResult);
    return nResult;
}

// Checks filament, door and idleness before any heater is switched on, then heats, restarts the
// program and watches the machine mode. The job state turns to printing only after the program has
// been seen running.
int Devoperater::ClassicResume()
{
    CCommInterface& dev = *m_Device;
    int nSensor = 0;
    dev.GetVar(kVarFilamentSensor, nSensor);
    // The port is read only when bit 0x100 reports a sensor, as its level means nothing without
    // one. A failed port read is negative, hence non-zero, and stops the resume too.
    if ((nSensor & kFilamentSensorFitted) && dev.GetInPort(kFilamentPort) != 0)
    {
        Trace("ResumePrint", kOpFilamentOut);
        return kOpFilamentOut;
    }
    if (dev.IsFrontDoorOpen())
    {
        Trace("ResumePrint", kOpDoorOpen);
        return kOpDoorOpen;
    }
    if (dev.WaitForPrinterIdle(kResumeIdleWaitS) != kCommOk)
    {
        Trace("ResumePrint", kOpResumeTimeout);
        return kOpResumeTimeout;
    }
    dev.SetHeaterOn(kHeaterNozzle0, 1);
    dev.SetHeaterOn(kHeaterNozzle1, 1);
    CommClock& clock = dev.Clock();
    const CommClock::TimePoint heatStart = clock.Now();
    for (;;)
    {
        int nHeated = 0;
        // A failed read counts as not heated yet and is simply repeated at the next poll.
        if (dev.GetVar(kVarHeated, nHeated) == kCommOk && nHeated != 0)
            break;
        if (clock.ElapsedMs(heatStart) > kHeatLimitMs)
            break;
        clock.Sleep(kHeatPoll);
    }
    dev.SetVar(kVarProgramControl56, 1);
    clock.Sleep(std::chrono::milliseconds(100));
    if (dev.ExecProgram() != kCommOk)
    {
        Trace("ResumePrint", kOpResumeFailed);
        return kOpResumeFailed;
    }
    const CommClock::TimePoint runStart = clock.Now();
    int nRunning = 0;
    // One failed or different reading starts the count again, so a program that stops right away
    // is not taken for running. At 500 ms apart, success comes after 1.5 s at the earliest, and
    // the limit leaves room for about ten readings.
    while (clock.ElapsedMs(runStart) <= kRunLimitMs)
    {
        clock.Sleep(kRunPoll);
        int nMode = 0;
        const bool bRunning =
            dev.GetVar(kVarMachineMode, nMode) == kCommOk && nMode == kMachineRunning;
        nRunning = bRunning ? nRunning + 1 : 0;
        if (nRunning >= kRunningReadings)
            return dev.SetJobState(kJobPrinting);
    }
    Trace("ResumePrint", kOpResumeFailed);
    return kOpResumeFailed;
}

// Ends a printing or paused job. Classic firmware is stopped in steps: motors first, then job
// state and heaters, and once the printer is idle a stored program finishes the stop.
int Devoperater::StopPrint()
{
    CCommInterface& dev = *m_Device;
    // The job state below comes from the status record, which has to be refreshed first.
    dev.GetPrinterStatus();
    const int nState = dev.GetStatus().nJobState;
    // Nothing to stop counts as success, so a second call after a completed stop does no harm to
    // the result.
    if (nState != kJobPrinting && nState != kJobPaused)
        return kCommOk;
    if (dev.IsCorvid())
    {
        if (dev.Corvid_Print_Cmd(kPrintCmdStop) != kCommOk)
        {
            Trace("StopPrint", kOpStopSendFailed);
            return kOpStopSendFailed;
        }
        const int nResult = dev.Corvid_WaitOperateExit(kOpStop, kStopWaitS);
        if (nResult != kCommOk)
            Trace("StopPrint", nResult);
        return nResult;
    }
    dev.StopAllMotors();
    dev.SetJobState(kJobReady);
    dev.SetHeaterOn(kHeaterNozzle0, 0);
    dev.SetHeaterOn(kHeaterNozzle1, 0);
    dev.SetHeaterOn(kHeaterPlatform, 0);
    if (dev.WaitForPrinterIdle(kStopFirstWaitS) != kCommOk)
    {
        Trace("StopPrint", kOpStopTimeout);
        return kOpStopTimeout;
    }
    dev.RunStoredProgram(kStopProgram);
    // Gives the stored program time to start; the wait that follows could otherwise find the
    // printer still idle and return too early.
    dev.Clock().Sleep(kStopPause);
    if (dev.WaitForPrinterIdle(kStopLastWaitS) != kCommOk)
    {
        Trace("StopPrint", kOpStopTimeout);
        return kOpStopTimeout;
    }
    // Written again after the stored program has run, so that ready is the last state set.
    dev.SetJobState(kJobReady);
    return kCommOk;
}

// --- printing tasks ----------------------------------------------------------------------

int Devoperater::PrintTasks(const std::vector<std::u16string>& tasks, const std::u16string& folder,
                            int nJobID, bool bPrint, bool bStream, int nSendFlag, bool bOneByOne)
{
    CCommInterface& dev = *m_Device;
    // Sending one by one is a pure transfer to extended firmware; combining it with printing or
    // streaming is a caller's error.
    if (bOneByOne)
    {
        COMM_ASSERT(!bPrint, "!bPrint");
        COMM_ASSERT(!bStream, "!bStream");
        COMM_ASSERT(dev.IsCorvid(), "m_Device->IsCorvid()");
    }
    // Must come before the firmware test: streaming takes the classic path on either kind of
    // firmware, which the assertion in SendTasksToOldPrinter also allows.
    if (bStream)
        return SendTasksToOldPrinter(tasks, 0, true);
    if (!dev.IsCorvid())
    {
        SetProgress("\nReading task file ...");
        // The job id serves as the slot number here. Clamping keeps it in the range that
        // SendTasksToOldPrinter asserts, so -1 selects slot 0. That method also starts the
        // program, hence no call to StartPrintedJob.
        return SendTasksToOldPrinter(
            tasks, static_cast<unsigned>(std::clamp(nJobID, 0, MAXPROGRAMBUF_SDCARD - 1)), false);
    }
    if (!bOneByOne)
    {
        const int nResult = SendTaskFilesToCorvid(tasks, folder, nSendFlag);
        if (nResult != kCommOk)
        {
            Trace("PrintTasks", nResult);
            return nResult;
        }
    }
    else
    {
        // Without this test an empty list would skip the loop and report success with nothing
        // sent.
        if (tasks.empty())
        {
            Trace("PrintTasks", kOpEmptyTaskList);
            return kOpEmptyTaskList;
        }
        // Each task goes through a complete transfer of its own. The first failure ends the loop,
        // and tasks sent before it are not taken back.
        for (const std::u16string& task : tasks)
        {
            const int nResult = SendTaskFilesToCorvid({task}, folder, nSendFlag);
            if (nResult != kCommOk)
            {
                Trace("PrintTasks", nResult);
                return nResult;
            }
        }
    }
    return bPrint ? StartPrintedJob() : kCommOk;
}

// Starts the job that the transfer has just created. Its id is read from the last-job variable, so
// this has to follow the transfer directly: a job created in between could be started instead.
int Devoperater::StartPrintedJob()
{
    CCommInterface& dev = *m_Device;
    int nJobId = -1;
    dev.GetSysVar(kSysVarLastJob, nJobId);
    if (nJobId < 1)
    {
        CommTrace("PrintTasks() no job id after the transfer: %d", nJobId);
        Trace("PrintTasks", kOpNoJobId);
        return kOpNoJobId;
    }
    // A transfer can take long, so readiness is judged on a fresh status.
    dev.GetPrinterStatus();
    if (!dev.IsPrinterReady())
    {
        Trace("PrintTasks", kOpNotReadyToPrint);
        return kOpNotReadyToPrint;
    }
    const int nResult = dev.Corvid_PrepareAndStartJob(nJobId);
    if (nResult != kCommOk)
        Trace("PrintTasks", nResult);
    return nResult;
}

// Newer system versions receive the tasks separately and then a command that makes a job of them;
// older ones receive a single zip archive. Both ways report through the same progress value and
// text.
int Devoperater::SendTaskFilesToCorvid(const std::vector<std::u16string>& tasks,
                                       const std::u16string& folder, int nSendFlag)
{
    CCommInterface& dev = *m_Device;
    COMM_ASSERT(dev.IsCorvid(), "m_Device->IsCorvid()");
    const std::string strSender = dev.m_ClientName.empty() ? "Unknown" : dev.m_ClientName;
    if (dev.m_nSysVersion > kSysVersionSeparateTasks)
    {
        int nResult = dev.Corvid_SendMultiTask(tasks, strSender, &m_nProgress, &m_Text);
        // The job is created only after a complete transfer, because the count passed on is that
        // of the whole list.
        if (nResult == kCommOk)
            nResult =
                dev.Corvid_CreateJobByTasks(strSender, static_cast<int>(tasks.size()), nSendFlag);
        if (nResult != kCommOk)
            Trace("SendTaskFilesToCorvid", nResult);
        return nResult;
    }
    // The archive goes into a folder of its own that nobody else can have
    // made or filled, and that is removed with everything in it on every
    // path.
    QTemporaryDir dir(QString::fromStdU16String(folder) + "/TempTasks_XXXXXX");
    if (!dir.isValid())
    {
        CommTrace("SendTaskFilesToCorvid() Can't create a folder for the archive in %s",
                  PathText(folder).c_str());
        Trace("SendTaskFilesToCorvid", kOpArchiveFailed);
        return kOpArchiveFailed;
    }
    // The directory object has to outlive the sending below, since leaving its scope deletes the
    // archive.
    const QString strArchive =
        dir.filePath("TempTasks_" + QString::number(m_Words.Next()) + ".zip");
    SetProgress("\nCompress task files ...");
    std::vector<std::string> files;
    files.reserve(tasks.size());
    for (const std::u16string& task : tasks)
        files.push_back(QStrToStdStr(QString::fromStdU16String(task)));
    if (!ZipFiles(files, QStrToStdStr(strArchive), &dev.m_bStop))
    {
        Trace("SendTaskFilesToCorvid", kOpArchiveFailed);
        return kOpArchiveFailed;
    }
    // ZipFiles watches the same flag. Asking it again keeps a cancelled transfer from starting
    // even when ZipFiles reported success.
    if (dev.m_bStop)
    {
        Trace("SendTaskFilesToCorvid", kOpCancelled);
        return kOpCancelled;
    }
    SetProgress("\nSending task files --- 0 %");
    const int nResult = dev.Corvid_SendTaskFile(strArchive.toStdU16String(), strSender,
                                                &m_nProgress, &m_Text, nSendFlag, -1, 1);
    if (nResult != kCommOk)
        Trace("SendTaskFilesToCorvid", nResult);
    return nResult;
}

// The loaded tasks (and the raft task the job maker adds) and the job made
// of them. The job only points at the tasks: it goes first.
struct Devoperater::OldPrinterJob
{
    // Members are destroyed in reverse order of declaration; with job declared above this one, it
    // would outlive the tasks it points at.
    std::vector<std::unique_ptr<CPrintTask>> tasks;
    // The number of tasks read from files; entries from this index on were added by the job maker.
    size_t nLoaded = 0;
    CPrintJob job;
};

// Loads the files, has the job maker combine them and generates the motion commands into
// built.job. It starts nothing on the printer; above firmware 346 it reads three stored programs
// whose contents go into the job.
int Devoperater::BuildOldPrinterJob(const std::vector<std::u16string>& tasks, OldPrinterJob& built)
{
    CCommInterface& dev = *m_Device;
    SetProgress("\nReading task file ...");
    PrintTaskList list;
    for (const std::u16string& path : tasks)
    {
        auto task = std::make_unique<CPrintTask>();
        if (task->LoadFile(path, 0, &dev.m_bStop) != kTaskLoadOk)
        {
            CommTrace("SendTasksToOldPrinter  Can't read task file: %s  Error Code: %d",
                      PathText(path).c_str(), kOpTaskUnreadable);
            return kOpTaskUnreadable;
        }
        // The list holds plain pointers, while built.tasks owns the objects. Moving the unique_ptr
        // leaves the task at its address, so the pointer stays valid.
        list.push_back(task.get());
        built.tasks.push_back(std::move(task));
    }
    built.nLoaded = built.tasks.size();
    const PrinterInfo info = dev.CopyPrinterInfo();
    CJobMaker maker;
    maker.SetPrinterConfig(info);
    const int nMade = maker.MakeJob(list, &built.job);
    // Whatever the job maker appended (the raft task) is this operation's
    // to free, once, after the job.
    for (auto it = std::next(list.begin(), static_cast<std::ptrdiff_t>(built.nLoaded));
         it != list.end(); ++it)
        built.tasks.emplace_back(*it);
    // Tested only after the appended tasks have found their owner, so they are freed on this path
    // too.
    if (nMade != kJobOk)
    {
        Trace("SendTasksToOldPrinter", nMade);
        return nMade;
    }
    COMM_ASSERT(info.nFirmwareVer >= 100, "m_PrinterInfo.nFirmwareVer>=100");
    if (info.nFirmwareVer > kFirmwareTables)
    {
        MotionCmd tables[3][CPrintJob::kParamTableRecords];
        const int programs[3] = {2, 5, 6};
        int counts[3];
        for (int t = 0; t < 3; ++t)
        {
            // Gives each record defined contents before the read, so entries that the read does
            // not fill follow from the seed and not from leftover stack memory.
            for (MotionCmd& record : tables[t])
            {
                const uint32_t nType = m_Words.Next();
                std::memcpy(&record.CmdType, &nType, sizeof nType);
                for (uint32_t& nWord : record.Words)
                    nWord = m_Words.Next();
            }
            // A table that the read leaves untouched thus begins with type -1 and not with a
            // generated one.
            tables[t][0].CmdType = -1;
            counts[t] = dev.ReadStoredProgram(programs[t], tables[t]);
        }
        if (counts[0] == 0 || counts[1] == 0 || counts[2] == 0)
        {
            CommTrace("SendTasksToOldPrinter() Can't load rom program, %d / %d / %d", counts[0],
                      counts[1], counts[2]);
            COMM_ASSERT(false, "false");
        }
        built.job.LoadParamTables(tables[0], tables[1], tables[2]);
    }
    // Has to be set before CreatePrintJob, which generates the paths.
    if (info.nFirmwareVer <= kFirmwarePathLimit)
        built.job.m_nPathLimit = kOldPrinterPathLimit;
    SetProgress("\nCreating NC code ...");
    built.job.m_Commands.Reset(0, 0);
    // The return value and the error state of the command buffer are both asked; either one
    // rejects the program.
    if (built.job.CreatePrintJob(info) != kJobGenerated || built.job.m_Commands.HasError())
    {
        Trace("SendTasksToOldPrinter", kOpProgramNotMade);
        return kOpProgramNotMade;
    }
    return kCommOk;
}

// Builds the job first, so an unreadable file fails before the slot is touched. Then it either
// streams the program or stores it. A stored job goes in fixed order: blank record, program, valid
// record, selection, start.
int Devoperater::SendTasksToOldPrinter(const std::vector<std::u16string>& tasks, unsigned nJobID,
                                       bool bStream)
{
    CCommInterface& dev = *m_Device;
    COMM_ASSERT(!dev.IsCorvid() || bStream, "!m_Device->IsCorvid() || bStream");
    int nState = -1;
    dev.GetJobState(nState);
    if (nState != kJobReady)
    {
        Trace("SendTasksToOldPrinter", kOpNotReady);
        return kOpNotReady;
    }
    COMM_ASSERT(nJobID < MAXPROGRAMBUF_SDCARD, "nJobID < MAXPROGRAMBUF_SDCARD");
    const int nSlot = static_cast<int>(std::min<unsigned>(nJobID, 255));
    dev.SetVar(kVarPlatformHeater, kPlatformHeaterOn);

    OldPrinterJob built;
    int nResult = BuildOldPrinterJob(tasks, built);
    if (nResult != kCommOk)
        return nResult;
    CPrintJob& job = built.job;

    // The slot is marked not valid before anything of the new program is
    // stored; it becomes valid only once the whole program is there.
    uint8_t header[kJobRecordBytes] = {};
    // The header is still all zero, so it lacks the 0x80 bit that marks a slot as valid.
    nResult = dev.WriteJobRecord(nSlot, header, 0, 0);
    if (nResult != kCommOk)
    {
        Trace("SendTasksToOldPrinter", nResult);
        return nResult;
    }
    // Thickness, mode and name in the record come from the first task, even when the job holds
    // several.
    const TaskInfo& first = built.tasks.front()->m_TaskInfo;
    header[0] = kHeaderValid;
    // Hundredths in a single byte: a thickness of 0.2 gives 20. The clamp turns 3.0 into 255,
    // where a plain cast of 300 would wrap to 44.
    header[1] = static_cast<uint8_t>(
        std::clamp<int32_t>(TruncToInt32(double(first.fLayerThickness) * 100.0), 0, 255));
    const uint32_t nMode =
        (static_cast<uint32_t>(first.nTaskFlags) >> kTaskFlagSpecialModeShift) & 0xF;
    // Four bits can hold 0 to 15, but the table has nine entries: mode 4 gives code 3, and mode 12
    // takes entry 0, code 2.
    header[2] = kModeCodes[nMode < std::size(kModeCodes) ? nMode : 0];
    // Copies at most 32 bytes, into header[13] to header[44]. A shorter name is followed by the
    // zeros already there; a full one has no terminator.
    for (size_t i = 0; i < kHeaderNameBytes && first.szTaskName[i] != 0; ++i)
        header[13 + i] = static_cast<uint8_t>(first.szTaskName[i]);
    double dAmount = 0;
    for (float fUsage : job.m_TaskInfo.MatUsage)
        dAmount += fUsage;
    dAmount *= kAmountScale;

    nResult = dev.ClearProgram();
    if (nResult != kCommOk)
    {
        Trace("SendTasksToOldPrinter", nResult);
        return nResult;
    }
    SetProgress("\n Sending NC code ...");
    MotionCmdRange range(job.m_Commands);
    // Streaming ends here with the slot still marked not valid, as no program has been stored in
    // it.
    if (bStream)
        return dev.StreamJobProgram(range, &m_nProgress, &m_Text);
    nResult = dev.StoreJobProgram(range, nSlot, &m_nProgress, &m_Text);
    if (nResult == kCommOk)
    {
        dev.Clock().Sleep(kStorePause);
        nResult = dev.WriteJobRecord(nSlot, header, job.m_dEstimatedTotal, dAmount);
    }
    // From here on each step runs only while nResult is kCommOk, so the first failure keeps its
    // code and the program is not started. The register bit is written for both values of the
    // option, so the setting of an earlier job does not carry over.
    if (nResult == kCommOk && dev.CopyPrinterInfo().nFirmwareVer > kFirmwareRegister5)
        nResult = dev.UpdateReg5Bits(kRegister5Preheat,
                                     (job.m_TaskInfo.nTaskFlags & kTaskFlagPreheat) != 0);
    if (nResult == kCommOk)
        nResult = dev.ClearProgram();
    if (nResult == kCommOk && dev.SelectStoredProgram(nSlot, 0) != 1)
        nResult = kSelectFailed;
    if (nResult != kCommOk)
    {
        Trace("SendTasksToOldPrinter", nResult);
        return nResult;
    }
    // Leaves the printer a moment between selecting the slot and starting it.
    dev.Clock().Sleep(kStorePause);
    nResult = dev.ExecProgram();
    if (nResult != kCommOk)
        Trace("SendTasksToOldPrinter", nResult);
    return nResult;
}

// Runs the generation alone and discards the job; the code returned is that of the build.
int Devoperater::Test_GenNCCode(const std::vector<std::u16string>& tasks)
{
    OldPrinterJob built;
    return BuildOldPrinterJob(tasks, built);
}

// Judges the files against a copy of the printer record, first with CanPrintOnPrinter, then with
// the job maker, and returns the first refusal. materials is filled only if it came in empty.
// dAmount is added to, not set, so the caller chooses its starting value. Both may have changed
// even when the answer is a refusal.
int Devoperater::IsCanPrintTasks(const std::vector<std::u16string>& tasks,
                                 std::vector<MaterialRecord>& materials, double& dAmount)
{
    std::vector<std::unique_ptr<CPrintTask>> loaded;
    PrintTaskList list;
    for (const std::u16string& path : tasks)
    {
        auto task = std::make_unique<CPrintTask>();
        if (task->LoadFile(path, 1) != kTaskLoadOk)
        {
            CommTrace("IsCanPrintTasks  Can't read task file: %s  Error Code: %d",
                      PathText(path).c_str(), kOpTaskUnreadable);
            return kOpTaskUnreadable;
        }
        list.push_back(task.get());
        loaded.push_back(std::move(task));
    }
    if (materials.empty() && !loaded.empty())
        materials = loaded.front()->m_TaskInfo.Mats;
    // The sum keeps the unit of the task files; kAmountScale is applied only for the job record.
    for (const auto& task : loaded)
        for (float fUsage : task->m_TaskInfo.MatUsage)
            dAmount += fUsage;
    const PrinterInfo info = m_Device->CopyPrinterInfo();
    int nResult = CanPrintOnPrinter(list, info);
    if (nResult != kJobOk)
    {
        Trace("IsCanPrintTasks", nResult);
        return nResult;
    }
    CJobMaker maker;
    maker.SetPrinterConfig(info);
    nResult = maker.CanPrint(list);
    if (nResult != kJobOk)
        Trace("IsCanPrintTasks", nResult);
    return nResult;
}
