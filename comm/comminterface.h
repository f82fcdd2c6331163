#pragma once

// CCommInterface: one connection to one printer. It holds what the companion
// knows about that printer (identity, geometry, calibration, the last live
// status, materials), the locks that serialise access to it, and the printer
// command set as member operations written once over a few transport
// operations (Read, Write, IsConnected, Disconnect, ConnectWithSN) that the
// network and USB devices implement.
//
// Connections are meant to be held by shared ownership (std::shared_ptr):
// a status poller or a worker keeps the connection it uses alive.
//
// Exchanges. Every command goes through GetResponse: it refuses a link that
// is down (-508) and a printer reserved by another thread (-509), waits in
// bounded steps for the device lock (-507 after 10 s; at once for a nested
// exchange on the thread that holds it), writes the command, reads the
// answer and counts consecutive failures; after the sixth the link is closed.
// Answers carry a closing acknowledge byte 0x06, which the network transport
// delivers as the last received byte.
//
// Answers are outside input: every count and text length in them is checked
// against the bytes received, and an answer too short for its layout is a
// failure, never a record read with zeros. Kept on purpose, as the printers
// and the companion rely on it:
// - a status answer whose first byte is 4 to 127 is stale: the connection
//   sends 'm' and keeps its previous record (result 1);
// - an extended standard answer of 7 to 9 bytes reads its result code from
//   the bytes it has, the missing ones as zero;
// - an operation that ended with -3103 (still running at the limit) or -7
//   (stopped by the user) may still run on the printer; nothing cancels it.
//
// Secrets: no trace line holds a printer or Wi-Fi password.
//
// Time: every wait and every time text goes through the connection's clock
// (the system's unless SetClock gives another).
//
// Task-file transfer. A transfer announces the file, sends it in blocks with
// a CRC each, whose size halves (down to 255-byte frames) after attempts that
// failed on the wire, and ends it as a single file or as one task of a job.
// A block that fails for good (five failed attempts, five count mismatches in
// a row, a file that ends before its announced size) ends the transfer with
// the failure marker in the end frame and the block's error as the result,
// whatever the printer answers to the marked end. A link that is down (-508)
// or reserved by another thread (-509) ends it at once. The protocol has no
// offset: a transfer that failed starts over from its start frame.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PathPlan/HVPrint.h"
#include "PathPlan/MotionCmd.h"
#include "PathPlan/TaskInfo.h"
#include "comm/commclock.h"
#include "comm/commcodes.h"
#include "comm/commprogress.h"
#include "comm/devicelock.h"
#include "comm/motioncmdrange.h"
#include "comm/printerrecord.h"
#include "comm/printerstatus.h"

// The most motion commands one '/' batch carries.
constexpr int MAXCMDINONELINE = 72;

// Printer variables with a fixed role.
constexpr int kVarMachineMode = 0;  // 2 a program runs, 3 idle
constexpr int kVarJobState = 16;    // 1 ready, 2 printing, 3 paused
constexpr int kVarPortCommand = 84;
constexpr int kVarOutPortBits = 86;
constexpr int kVarInPortBits = 87;
constexpr int kVarProgramRegister = 104;
constexpr int kVarPositionHold = 148;  // 999 while positions are read, 0 after
constexpr int kPositionHoldOn = 999;
constexpr int kMachineRunning = 2;
constexpr int kMachineIdle = 3;

// System variables of extended firmware.
constexpr int kSysVarVersion = 256;
constexpr int kSysVarLastJob = 261;  // id of the job made last

// Operation variables of extended firmware: positive while the printer-side
// operation runs, 0 when it ended well, negative when it failed.
constexpr int kOpPrepareJob = 315;
constexpr int kOpPrepareAndStartJob = 316;
constexpr int kOpUnpackTasks = 317;  // unpack a transferred single file into a job
constexpr int kOpJobFromTasks = 318;
constexpr int kOpNozzleDetect = 321;
constexpr int kOpWifiConnect = 326;
constexpr int kOpLevelStep = 327;
constexpr int kOpAutoLevel = 332;
constexpr int kOpDeleteJob = 350;
constexpr int kOpJobUp = 351;
constexpr int kOpJobDown = 352;
constexpr int kOpClearJobs = 353;

// A system type from this value on selects the extended command set.
constexpr uint32_t kCorvidSystemType = 10000;
// The most numbers one 'E' 'F' command asks: its frame stays below 4096 bytes.
constexpr int kMaxSysVarsPerCall = 1022;
// The most pairs one 'E' 'G' command sets, by the same bound.
constexpr int kMaxSysVarSetsPerCall = 511;
// The most parts a text answer in parts is read in.
constexpr int kMaxTextParts = 500;
// Classic Wi-Fi: the most networks read.
constexpr int kMaxClassicNetworks = 20;
constexpr size_t kPasswordBytes = 8;
constexpr size_t kJobRecordBytes = 60;
// Parameter memory slots hold at most this many bytes.
constexpr int kMaxSlotBytes = 60;
// A job takes at most this many task files: the index byte 0xFF marks a
// failed task.
constexpr int kMaxJobTasks = 255;
// The printer keeps at most this many materials (parameter slots 20 to 35).
constexpr size_t kMaxMaterials = 16;

// Heater numbers: the nozzles of extruders 0 and 1, the platform (12 is the
// same heater), and a sensor that has a measured value only.
constexpr int kHeaterNozzle0 = 1;
constexpr int kHeaterNozzle1 = 2;
constexpr int kHeaterPlatform = 11;
constexpr int kHeaterPlatformAlias = 12;
constexpr int kHeaterSensor = 21;

// Results of the parameter loader beside 1 (loaded) and 0 (no firmware
// version or information record): the first slot that could not be read.
constexpr int kLoadSlot12Failed =
    -101;  // then -102 to -109 for slots 15, 10, 41, 40, 16, 11, 14, 17

// Dimension calibration.
constexpr int kCalibrateXFailed = -2202;  // then -2203 Y, -2204 Z, -2205 XY, -2206 XZ, -2207 YZ
constexpr int kCalibrateWrongCount = -2208;
constexpr int kCalibrationValues = 12;

// Job streaming for classic printers.
constexpr int kStreamStopped = -9;        // the user stopped it
constexpr int kStreamNoProgress = -1604;  // the command buffer took nothing within the limit
constexpr int kCmdsPerSave = 350;         // one 'c' save: five batches of 70
constexpr int kSavesPerVerify = 20;       // saves per verified block
constexpr int kCmdsPerVerifiedBlock = kCmdsPerSave * kSavesPerVerify;  // 7000
constexpr int kStorageUnitsPerSave = 14;  // storage a save occupies in a program slot

// Materials.
constexpr int kMaterialInUse = -1;
constexpr int kMaterialNotFound = -2;
constexpr int kSavedMaterialNotFound = -903;

// Printer families (the family code is the type code that heads its group).
constexpr int kFamilyNone = 0;

// A 2D rectangle of the platform in mm.
struct LevelRect
{
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

class FMCFile;

class CCommInterface
{
public:
    CCommInterface();
    CCommInterface(const CCommInterface&) = delete;
    CCommInterface& operator=(const CCommInterface&) = delete;

    // --- members -------------------------------------------------------

    // User stop: cleared before a long operation, set when the user stops it.
    std::atomic<int> m_bStop{0};
    PrinterInfo m_PrinterInfo{};

private:
    // The last live status. Pollers write it while other threads refresh
    // and read it, so it is stored and copied under m_StatusMutex only:
    // use GetStatus, SetStatus and the argument-less GetPrinterStatus.
    PrinterStatus m_Status{};
    mutable std::mutex m_StatusMutex;

public:
    int m_nSysVersion = -1;  // system variable 256 of extended firmware
    int m_nConnectType = kLinkNone;
    int m_nTimeout = kDefaultTimeoutMs;  // ms, every read and write
    DeviceLock m_DevMutex;               // held for one exchange
    std::mutex m_SendMutex;              // held for a whole transfer; taken before m_DevMutex
    int m_DataPackageSize = kDefaultPackageSize;
    std::vector<MaterialRecord> m_Materials;  // at most 16
    std::map<unsigned, int> m_SysVarCache;    // last known system variables
    std::string m_NetInfoText;                // SSID of the last network-information read
    std::atomic<int> m_nErrCount{0};          // consecutive failed exchanges
    std::string m_ClientName;                 // sender name sent with task files
    std::array<uint8_t, kJobRecordBytes> m_CurJobRecord{};
    // The thread that has reserved the printer; none (a default id) when free.
    std::atomic<std::thread::id> m_OwnerThread{std::thread::id()};

    // --- transport operations, in slot order ----------------------------

    virtual ~CCommInterface();
    // True on the thread that owns the sockets, where waits process events;
    // the base: the application's main thread.
    virtual bool IsInSocketThread() const;
    virtual int ConnectWithSN(const std::string& strSerial);
    // ConnectWithSN with the stored serial number; its result.
    virtual int Reconnect();
    virtual bool IsConnected() const;
    virtual void Disconnect();
    // Bytes read (at most nMaxLen; 0 still waits for and consumes an answer)
    // or a negative code.
    virtual int Read(uint8_t* pBuf, int nMaxLen, int nTimeoutMs);
    // Bytes written or a negative code.
    virtual int Write(const uint8_t* pData, int nLen, int nTimeoutMs);
    // 'R' 0x00: 1 success, 0 failure (record untouched).
    virtual int GetPrinterInfo(PrinterInfo& info);
    virtual void OnDisconnected();

    // --- the connection object -----------------------------------------

    void SetClock(std::shared_ptr<CommClock> pClock);
    CommClock& Clock() const { return *m_pClock; }

    bool IsCorvid() const { return m_PrinterInfo.nSystemType >= kCorvidSystemType; }
    int GetExtruderCount() const;
    int CountExtrudersByStatus() const;
    // The first material whose id is the material of extruder 0 or 1.
    MaterialRecord* GetExtruderMaterial(int nExtruder);
    // Scale corrections that are NaN or beyond 0.05 either way become 0.
    void ClampScaleErrors();
    int GetNetworkInfoText(std::string& strOut) const;
    void GetCurJobRecord(uint8_t (&record)[kJobRecordBytes]) const;

    PrinterStatus GetStatus() const;
    void SetStatus(const PrinterStatus& status);
    // Whether this client may control the printer: an access bit is set.
    bool IsMaybeMaster() const;

    // The printer record as a whole. The parameter loader publishes what it
    // read in one store, and the operations that change calibration values
    // change them under the same lock, so a reader on another thread that
    // copies it through here never sees a record half written.
    PrinterInfo CopyPrinterInfo() const;
    void StorePrinterInfo(const PrinterInfo& info);
    template <typename F>
    void UpdatePrinterInfo(F&& fn)
    {
        std::lock_guard<std::mutex> guard(m_InfoMutex);
        fn(m_PrinterInfo);
    }

    // --- command exchange ----------------------------------------------

    // On entry *pBufLen holds the buffer size; on success the bytes received
    // (0 after a failed read). Commands '/' and 'c' have no answer and take
    // no length. nAnswerBytes, when positive, is the fixed size of the
    // answer without its closing byte: a network read then ends only at a
    // closing byte beyond it (a data byte 0x06 at a piece's end is no end).
    int GetResponse(const uint8_t* pCmd, uint8_t* pBuf, int nCmdLen, int* pBufLen,
                    int nAnswerBytes = 0);
    // The result code at byte 6 of the answer, -500 or -501.
    int Corvid_Standard_Response(const uint8_t* pCmd, int nCmdLen);

    // --- classic command set -------------------------------------------

    int GetProtocolVersion();  // 1543 reported as 100; 0 on failure
    int GetVar(uint8_t nVar, int& nValue);
    int GetVarFloat(uint8_t nVar, float& fValue);
    int SetVar(uint8_t nVar, int nValue);
    int SetVarFloat(uint8_t nVar, float fValue);
    int SetVar22Scaled(int nValue);
    int GetJobState(int& nState);
    int SetJobState(int nState);
    int IsPrinterPaused(bool& bPaused);
    int IsPrinterIdle(bool& bIdle);
    int GetDigitInPort(int nPort);
    int GetInPort(int nPort);
    int GetOutPort(int nPort);
    int SetOutPort(int nPort, bool bOn);
    int GetAxisSteps(int nAxis, int& nSteps);
    int GetAxisPosition(int nAxis, double& dPosition);
    int JogAxis(int nAxis, double dDistance, double dSpeed);
    int MoveAxisTo(int nAxis, double dPosition, double dSpeed);
    int StopMotor(int nAxis);
    int StopAllMotors();
    int ClearProgram();
    int ExecProgram();
    int PauseProgram();
    int LoadStoredProgram(int nProgram);
    // Records of a stored program until its end; the record after the last
    // gets first word -1. Returns the number read.
    int ReadStoredProgram(int nProgram, MotionCmd (&records)[64]);
    int SelectStoredProgram(int nProgram, int nValue);
    // Sends the list as '/' batches of at most MAXCMDINONELINE and empties it.
    int SendProgCmdsAtOnce(std::vector<MotionCmd>& cmds, int nPauseMs);
    int GetCmdBufStatus(std::string& strStatus);
    // The connection's own record (m_Status); 1 or 0.
    int GetPrinterStatus();
    // A caller's record; 1 or 0.
    int GetPrinterStatus(PrinterStatus& status);
    // A poller's pass: the connection's record and then every variable of
    // m_SysVarCache, in one hold of the device lock taken without waiting.
    // -507 (nothing sent, record unchanged) when another thread holds the
    // lock; -508 and -509 as an exchange; otherwise GetPrinterStatus's 1 or 0.
    int TryPollPrinterStatus();
    int ReadStatusByVars(PrinterStatus& status);
    int ReadMaterialCounters(int32_t (&counters)[10]);
    int SetMaterialParams(int nExtruder, int nByte1, int nByte2, int nTemperature, int nValue,
                          double dGrams);
    int ReadReg5(int32_t& nValue);
    int GetReg5();
    int SetReg5Bits(int32_t nMask, bool bSet);
    int ReadReg3(int32_t& nValue);
    int GetReg3();
    int SetReg3Bits(int32_t nMask, bool bSet);
    int RunStoredProgram(int nProgram);
    int ResetAndRunProgram();
    int CheckFilamentSensor(bool bFlag);
    int WaitForPrinterIdle(int nTimeoutS);
    static std::string BytesToDottedText(const uint8_t* pBytes, int nCount);
    bool CheckPrintState() const;
    bool IsPrinterReady() const;
    bool CheckUsbPrintState() const;

    // Wi-Fi and access password of printers below the extended firmware.
    int Zeno_AP_GetList(std::string& strList);
    int Zeno_AP_ConnectAP(const std::string& strName, const std::string& strPassword);
    int SetPrinterPassword(int nMode, const std::string& strPassword);
    int GetPrinterPassword(int& nMode, std::string& strPassword);

    // --- extended command set ------------------------------------------

    int Corvid_Exec(const uint8_t* pCmd, int nCmdLen, int nOperateVar, int nTimeoutS);
    int Corvid_WaitOperateExit(int nOperateVar, int nTimeoutS);

    int Corvid_AccessStatus();
    int AccessStatus();
    int Corvid_AcquireAccess(int nValue);
    int AcquireAccess(int nValue);
    bool TryAcquireAccess(int nValue);

    int Corvid_GetSysVars(int nCount, const int32_t* pNumbers, int32_t* pValues);
    int GetSysVar(int nNumber, int& nValue);
    int GetSysVarList(const std::vector<int32_t>& numbers, std::vector<int32_t>& values);
    int Corvid_SetSysvars(int nCount, const std::pair<int32_t, int32_t>* pPairs);
    int SetSysVar(int nNumber, int nValue);
    int SetSysVarList(const std::vector<std::pair<int32_t, int32_t>>& pairs);

    int Corvid_GetJobTaskList(bool bFull, std::string& strList);
    int GetJobList(std::string& strList);
    int GetJobListFull(std::string& strList);
    int Corvid_GetCurJobInfo(std::string& strInfo);
    int Corvid_DeleteJobTask(int nFlag, int nJobId);
    int Corvid_AdjustJobSequence(int nJobId, bool bFlag);
    int Corvid_ReprintTask(const int32_t* pJobIds, int nCount, int nValue);
    int Corvid_CanPrepareJob(int nJobId);
    int Corvid_PrepareJob(int nJobId);
    int Corvid_StartJob(int nJobId);
    int Corvid_PrepareAndStartJob(int nJobId);
    int Corvid_Print_Cmd(int nCmd);  // 1 pause, 2 stop, 3 resume
    int Corvid_cmd_AutoPrintFlag(bool bSet, bool bOn);
    int ResetPrinterSDCard();
    int RunNozzleDetect();
    int RunAutoLevel();
    int RunLevelStep();
    int Corvid_AP_GetSSID(uint8_t (&record)[64]);
    int Corvid_AP_GetList(std::string& strList);
    int Corvid_AP_ConnectAP(const std::string& strName, const std::string& strPassword);
    int Corvid_AP_GetCurrentNetworkInfo(int nSelector, std::string& strInfo);
    int Corvid_AP_SetCurrentNetworkInfoForStatic(int nSelector, const std::string& strSettings);

    // --- task-file transfer --------------------------------------------

    // Sends one file: 0 success; 1 without the extended set (nothing sent);
    // otherwise an error code. nTaskIndex -1 sends a single file (which the
    // printer unpacks into a job), 0 to nTaskCount - 1 one task of a job of
    // nTaskCount (at most kMaxJobTasks). The percentage and the text, when
    // given, follow the progress of the whole job.
    int Corvid_SendTaskFile(const std::u16string& strPath, const std::string& strSender,
                            std::atomic<int>* pProgress, ProgressText* pText, int nEndFlag,
                            int nTaskIndex, int nTaskCount);
    // Each file as a task of one job, in order, up to the first failure;
    // more than kMaxJobTasks files are refused with -1 before anything is sent.
    int Corvid_SendMultiTask(const std::vector<std::u16string>& paths, const std::string& strSender,
                             std::atomic<int>* pProgress, ProgressText* pText);
    // Makes a job of the tasks sent and waits for it (operation 318).
    int Corvid_CreateJobByTasks(const std::string& strSender, int nTasks, int nFlag);
    // Seeds the draw that tells apart the names of tasks sent within one second.
    void SeedTaskNames(uint64_t nSeed);

    // --- parameter memory and ROM buffers ------------------------------

    // Slot reads and writes of at most kMaxSlotBytes: 0, -1 (too long,
    // nothing sent), -2 (exchange failed) or -3 (another count answered).
    int ReadSD(int nSlot, int nLen, uint8_t* pBuf);
    int WriteSD(int nSlot, int nLen, const uint8_t* pData);
    // Writes the calibration, material and name slots of info: 1 when all
    // ten writes succeeded, else the code of the first that failed (the
    // others are still written).
    int SavePrinterParams(const PrinterInfo& info);
    // Puts the print time in minutes, the amount times 10 (both saturated to
    // 16 bits) and the local time into bytes 3 to 12 of the job header and
    // writes it to slot nJob + 100.
    int WriteJobRecord(int nJob, uint8_t (&record)[kJobRecordBytes], double dPrintTimeS,
                       double dAmount);
    bool EraseRomBuffer(int n);
    // Fills the transfer buffer in pieces of 60 bytes; fewer than 1024 bytes.
    bool WriteRomBuffer(const uint8_t* pData, int nLen);
    bool SaveRomBuffer(int n);
    bool WriteRomPorts(const FMCFile& file);
    bool WriteRomParams(const FMCFile& file);

    // --- printer parameters, heaters, calibration, network information --

    // Reads identity (when info has no firmware version yet or bReload is
    // set), variables, parameter slots, material counters, the material
    // list and the system version into a copy of info, and stores the copy
    // into info at the end, also after a failure (values read before it
    // stay). 1, 0 (no firmware version or information record) or the first
    // slot that failed (-101 to -109).
    int LoadPrinterParams(PrinterInfo& info, bool bReload);
    // True: saves m_PrinterInfo (SavePrinterParams); false: loads it. The
    // result of the call made.
    int SyncPrinterParams(bool bSave);
    // An unknown heater is reported and gives -1 (nothing sent).
    int ReadTemp(int nHeater, float& fTemp);
    // A negative target gives -1 and sends nothing.
    int SetTargetTemp(int nHeater, int nValue);
    int SetHeaterOn(int nHeater, int nValue);
    int RunHeaterProgramA(int nHeater, int nValue);
    int RunHeaterProgramB(int nHeater, int nValue);
    // Twelve values: designed and measured lengths of X, Y, Z, then two
    // measured values each of XY, XZ, YZ. 0 (stored and saved), the save's
    // failure, or -2202 to -2208 (nothing changed).
    int DimensionCalibrate(const std::vector<double>& values);
    int ResetDimensionCalibration();
    int SetPrinterName(const char16_t (&szName)[16]);
    // The classic network information (0x84) as a compact JSON object.
    int GetNetworkInfo(std::string& strOut);
    int ReadCurJobRecord();
    // The classic job header of job nJobId from the printer's job list; an
    // id the list lacks (or a list that does not parse) leaves it unchanged.
    int GetJobHeaderFromList(int nJobId, uint8_t (&record)[kJobRecordBytes]);

    // --- printer model tables ------------------------------------------

    int GetPrinterFamily() const;
    std::vector<double> GetNozzleSizeList() const;
    // True with a door sensor whose port reads open; a failed read counts
    // as open.
    bool IsFrontDoorOpen();
    // The grid rectangle A (where the grid values belong) and the probing
    // rectangle B (where the nozzle goes so that the probe touches A).
    void GetLevelArea(LevelRect& gridRect, LevelRect& probeRect) const;
    // The platform's height correction at (x, y) from the level grid.
    double GetLevelHeightAt(double x, double y) const;

    // --- printer material list -----------------------------------------

    // 0, -1 for an empty list, or the read failure.
    int LoadMaterials();
    // 0 or the first write failure.
    int SaveMaterials();
    // The number of materials afterwards (the list is not saved).
    int AddMaterial(const MaterialRecord& record);
    // 0, -1 (assigned to an extruder), -2 (not listed) or the save failure.
    int RemoveMaterial(int32_t nMaterialId);
    // Assigns a listed material to extruder 0 or 1 with a new spool of
    // nGrams (a negative value counts as 10): 0, -903, -1 for a record whose
    // temperatures the printer's fields cannot hold, or the first failure.
    int SaveMaterial(int nExtruder, int32_t nMaterialId, int nGrams);

    // --- job streaming for classic printers ----------------------------

    // Fills the printer's free command-buffer places from range[nIndex]
    // on; a type-10 command becomes 'L' of its stored program.
    int SendCmdToFreeBuf(const MotionCmdRange& range, size_t& nIndex, bool& bForce);
    int SendJobCmdData(const MotionCmdRange& range, std::atomic<int>* pProgress,
                       ProgressText* pText, int nWaitMs);
    // Exactly kCmdsPerVerifiedBlock commands into program slot nSlot at
    // storage offset nOffset, which advances when the printer confirms.
    int SendVerifyBlocks(const std::vector<MotionCmd>& cmds, int nSlot, int32_t& nOffset);
    int SendCmdbyBlockMode(MotionCmdRange& range, int nSlot, std::atomic<int>* pProgress,
                           ProgressText* pText);
    int StoreJobProgram(MotionCmdRange& range, int nSlot, std::atomic<int>* pProgress,
                        ProgressText* pText);
    int StreamJobProgram(MotionCmdRange& range, std::atomic<int>* pProgress, ProgressText* pText);
    // Converts the lines and runs them: the result of the final 'X', or the
    // first failure (then nothing runs).
    int ExecGCode(const std::vector<std::string>& lines);
    // Seeds the words of the filler commands that complete a block.
    void SeedFillerWords(uint64_t nSeed);

    // Register 5 bits set or cleared: 0, or the failed exchange's code.
    // Firmware 350 and below has no such register: 0, nothing sent.
    int UpdateReg5Bits(int32_t nMask, bool bSet);

    // --- ROM update ----------------------------------------------------

    // Rewrites the machine configuration of a printer on USB from a ROM
    // file. The file is read and checked whole (type, port count, version)
    // before anything is sent: 0, -3305, -3301, -3303, -3304, -509 (another
    // thread holds the printer) or -3300 (refused by the version, or a write
    // failed; after the first erase the printer's ROM is then partly written).
    int UpdateSystemROM(const std::u16string& strPath);

protected:
    // Runs fn under the device lock: at once when the lock is free or comes
    // free within the exchange wait; otherwise (on the thread that holds it,
    // or after the wait) when the holder releases it. Transports close their
    // link through it.
    void RunUnderDeviceLock(std::function<void()> fn, const char* szLabel);

    // "%04d-%02d-%02d %02d:%02d:%02d" of the clock's local time.
    std::string LocalTimeText();

    // The fixed answer size of the exchange in progress (0: none), for the
    // transport's Read; set under the device lock.
    int ExpectedAnswerBytes() const { return m_nAnswerBytes; }

private:
    // The checks and the bounded lock wait of an exchange: 0 with the lock
    // held, or -508, -509, -507.
    int AcquireForExchange(const char* szLabel);
    int WaitForDeviceLock(const char* szLabel);
    void CountExchangeResult(int nResult);
    int GetResponse_Internal(const uint8_t* pCmd, uint8_t* pBuf, int nCmdLen, int* pBufLen);
    void ProcessEventsIfSocketThread();

    int m_nAnswerBytes = 0;  // of the exchange in progress, under m_DevMutex

    enum class StatusRead
    {
        Fresh,   // a new record
        Stale,   // the printer's record was stale; keep the old one
        Failed,  // mark the record unreachable
    };
    StatusRead ReadLiveStatus(PrinterStatus& fresh);
    static void ApplyStatusRead(StatusRead result, const PrinterStatus& fresh,
                                PrinterStatus& record);

    int ReadRegister(uint8_t nSub, int32_t& nValue);
    int GetRegister(uint8_t nSub);  // 0 on failure or firmware 350 and below
    int SetRegisterBits(uint8_t nReadSub, uint8_t nWriteSub, int32_t nMask, bool bSet);
    int ReadTextParts(uint8_t nSub, const char* szLabel, bool bWifi, std::string& strOut);
    int ClassicApRead(uint8_t* pAnswer, int nTimeLimitMs, int& nReceived);

    // The name of a job's task nTaskIndex, unique within the job.
    std::string NextTaskName(int nTaskIndex);
    // Ends a transfer: the end frame and the result.
    // SendEndFrame: true with the result when the exchange, a stop or the
    // block error decides it, else false with the printer's answer code
    // (kCorvidAnswerShort for an answer too short to hold one).
    bool SendEndFrame(const std::string& cmd, const char* szFailure, int nBlockError, int& nResult);
    int EndSingleFile(int nBlockError, int nVersion, int nEndFlag, ProgressText* pText);
    int EndJobTask(int nBlockError, int nTaskIndex);
    bool WriteRomPrograms(const FMCFile& file);

    // Names given to the tasks of the job in transfer (held with m_SendMutex).
    std::vector<int32_t> m_JobTaskNames;
    MotionWordSource m_TaskNameSource;

    int ReadMaterialCountersAt(int nFirmwareVer, int32_t (&counters)[10]);
    int LoadParamSlots(PrinterInfo& info);
    int UpdateRegisterBits(uint8_t nReadSub, uint8_t nWriteSub, int32_t nMask, bool bSet,
                           int32_t& nAnswer);

    MotionWordSource m_FillerWords;
    mutable std::mutex m_InfoMutex;  // guards m_PrinterInfo for whole-record copies
    // The thread inside TryPollPrinterStatus, whose exchanges use the device
    // lock it already holds.
    std::atomic<std::thread::id> m_PollHolder{std::thread::id()};

    std::shared_ptr<CommClock> m_pClock;
};

// Reserves a connection for the calling thread while it lives, when no
// thread holds it; releases it only if it reserved it.
class DeviceThreadGuard
{
public:
    explicit DeviceThreadGuard(CCommInterface* pComm);
    ~DeviceThreadGuard();
    DeviceThreadGuard(const DeviceThreadGuard&) = delete;
    DeviceThreadGuard& operator=(const DeviceThreadGuard&) = delete;

    // This guard made the reservation.
    bool Reserved() const { return m_bReserved; }
    // The calling thread holds the reservation (this guard's or an earlier one).
    bool Owned() const;

private:
    CCommInterface* m_pComm;
    bool m_bReserved = false;
};
