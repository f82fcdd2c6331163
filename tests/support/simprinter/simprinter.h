#pragma once

// SimPrinter: the printer side of the command set, byte-exact and free of
// any transport. A front end (SimLoopbackDevice in process; later the
// network and USB fakes) hands it each command as received, TCP's zero
// padding included, and delivers the answer payloads it returns, each
// followed by the acknowledge byte 0x06.
//
// OnCommand returns no payload for '/' and 'c', one (maybe empty) for any
// other command. A command shorter than its layout, or unknown, is logged as
// malformed: it goes to the malformed handler (tests install one that fails
// the test) and gets no answer.
//
// All state sits under one mutex and is open to tests (With, and the
// shortcuts below). Waits in the code under test depend on reads, not time:
// a scripted variable changes its value with every read, and an operation
// the printer starts sets its operation variable from a script
// (ScriptOperation(332, {1, 1, 0}); {1, 0} by default). Faults, chosen by
// command bytes and occurrence, drop, hold, cut, replace or corrupt an
// answer, or close the link.
//
// Answer bytes the protocol leaves open, as this printer sends them:
// - extended answers: 'E', the sub-command, the payload length as int32 at
//   byte 2, the payload from byte 6; a standard answer's payload is its
//   int32 result code (10 bytes in all);
// - 'p': the int32 step count alone (so it stands before the closing byte);
// - 'L' digit: the number of records of that stored program (0 when empty),
//   which it loads into the program buffer; 'L' 'P'+n index: the 20-byte
//   record, 20 zero bytes past the program's end; 'l': int32 1;
// - 'F' (classic): the int32 free places of the command buffer; 'f': the
//   buffer status text; ' ': 48 zero bytes; '.' 0x80: the byte 1;
// - 'D': the register as int32, after a write its new value;
// - 0x80: 64 bytes, byte 2 the number of networks; 0x81: 64 bytes, byte 2
//   the flags (1 visible, 2 protected), the name at byte 6; 0x83: 64 bytes,
//   byte 1 the join result; 0x86: four zero bytes; 0x87: the 27-byte layout
//   of 0x86 with the stored mode and password;
// - 'E' 0x01: the access status (1 by default); 'E' 0x03 with a positive
//   value grants access (answer 1, status 3), otherwise releases it
//   (answer 0, status 1);
// - job commands on an unknown job id answer -1;
// - the job list is the JSON object {"list": [...]} of the queue (the full
//   list adds the history), the Wi-Fi list {"name": "a|b", "state": "1|0"},
//   the network information the members "state", "ssid", "ip", "mask",
//   "gate", "dns", "mac"; texts go in parts of TextPartSize bytes.
//
// Task files ('E' '<', '>', '=', '?', 0x40): a start frame opens a file
// (dropping a partial one); a block whose length does not match its frame,
// that would run past the announced size or whose CRC is wrong is not
// stored and marks the file bad; the answer is the count held. An end byte
// 2 or a task index 0xFF drops the file (answer 0). A complete good single
// file is unpacked as a ZIP archive into a new job (operation 317; plain
// entry names only, each once, at most 255 entries of at most
// kSimMaxTaskBytes together); a complete good task is kept under its index, and 0x40
// makes a job of tasks 0 to n - 1 (operation 318). A new job's id goes to
// system variable 261. Failures answer the codes kSim... below.
//
// Classic motion programs: '/' batches and 'L' digit (which inserts that
// stored program) append to the program buffer, which 'C' empties. With a
// command buffer capacity set, the buffer counts the commands it holds: each
// 'F' first executes (drains) DrainPerQuery of them and then answers the
// free places; a batch or an inserted program beyond the capacity is an
// overflow, reported as malformed. 'c' slot 14 offset saves the program
// buffer into program slot storage at that offset (the buffer is then
// empty) and counts the save in variable 193. 'l' slot 1 records the
// batches that follow into the slot's storage instead, until 'l' slot 0.
//
// The platform (when Platform.bEnabled): the Z axis's negated position is
// the platform height; the switch at input port 7 changes when the platform
// reaches the contact height at the nozzle's XY (a tilted plane). 'X' of a
// program with an IF command is the firmware's probe: the platform rises to
// the contact height (or past the probing range when there is none within
// it) while variable 0 reads 2, then 3 once it has touched; 'S' ends it.
//
// ROM ('w', 'u', 'U', 'W', and '/' and 'C' for the programs): 'w' 2 erases
// the parameter areas and 'w' 1 the stored programs (answer "S"); 'u'
// fills the transfer buffer (first-piece flag 1 starts it; answer the piece
// length); 'U' n commits it to area n when it has that area's size (1: 432,
// 2 and 3: 8 per output or input port of the config, 4: 288, 5: 148, 6: 137,
// each commit one print set; answer 1), else answers 0; 'W' stores the
// program buffer as the next stored program and answers its length.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "PathPlan/MotionCmd.h"
#include "PathPlan/TaskInfo.h"

struct SimDeviceRecord
{
    std::string strName;  // at most 16 bytes on the wire
    float fValues[30] = {};
};

// What the printer is: its identity, firmware and geometry.
struct SimPrinterConfig
{
    int32_t nSerial = 1;
    int32_t nPrinterType = 10116;
    uint32_t nSystemType = 10001;
    int32_t nSysVersion = 0x10505;  // system variable 256
    int32_t nFirmwareVer = 360;     // the answer to 0x01
    std::string strModel = "ZENO_K";
    float fInfoValue0 = 1.0f;
    int32_t nNozzleCount = 1;  // 'R' 8
    float fInfoValue16 = 6.06f;
    int32_t nInfoValue24 = 102;
    float fXMin = -110.0f;
    float fXMax = 110.0f;
    float fYMin = -100.0f;
    float fYMax = 100.0f;
    float fZMax = 200.0f;
    float fStepsPerMM[4] = {80.0f, 80.0f, 400.0f, 100.0f};
    std::vector<SimDeviceRecord> Devices;   // the 'R' count is their number; 10 fit
    std::vector<MaterialRecord> Materials;  // parameter slots 20 onwards
    int nRomOutPorts = 22;                  // the port tables its ROM takes
    int nRomInPorts = 10;

    // An extended-firmware printer of the given system version.
    static SimPrinterConfig Extended(int32_t nSerial, int32_t nSysVersion);
    // A classic printer of the given firmware version.
    static SimPrinterConfig Classic(int32_t nSerial, int32_t nFirmwareVer);
};

// Codes the simulated printer answers for task files.
constexpr int32_t kSimNoFile = -10;        // a block or an end without a started file
constexpr int32_t kSimFileBroken = -11;    // an end for a file that is incomplete or bad
constexpr int32_t kSimUnpackFailed = -12;  // operation 317: not an archive it unpacks
constexpr int32_t kSimTasksMissing = -13;  // 0x40: a task of the job was not kept
constexpr size_t kSimMaxTaskBytes = 256u << 20;
constexpr size_t kSimMaxArchiveEntries = 255;

struct SimTaskFile
{
    std::string strName;
    std::string Bytes;
};

// Unpacks a ZIP archive the way the printer does (see above); false for
// anything it refuses.
bool SimUnpackArchive(const std::string& archive, std::vector<SimTaskFile>& tasks);

struct SimJob
{
    int32_t nId = 0;
    std::string strTask;
    std::string strMaterial;
    double dWeight = 0;
    int32_t nPrintTime = 0;  // s
    std::string strDate;     // "2024-3-5 14:07:09"
    int32_t nStatus = 1;
    std::vector<SimTaskFile> Tasks{};  // a job made from transferred files
    std::string strSender{};
};

struct SimAccessPoint
{
    std::string strName;
    bool bProtected = true;
};

struct SimNetworkInfo
{
    uint8_t Ip[4] = {192, 168, 1, 50};
    uint8_t Mask[4] = {255, 255, 255, 0};
    uint8_t Gateway[4] = {192, 168, 1, 1};
    uint8_t Dns[4] = {192, 168, 1, 1};
    uint8_t Mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::string strSsid = "workshop";
    std::string strLan = "eth0";
    std::string strState = "0";
};

enum class SimFaultAction
{
    Drop,              // no answer: the read times out
    Hold,              // the answer waits until ReleaseHeld
    Truncate,          // payloads cut to nKeep bytes
    Replace,           // the payloads are Replacement instead
    Corrupt,           // byte nOffset of each payload XOR nXor
    CloseLink,         // no answer and the link goes down
    CorruptCommand,    // byte nOffset of the command XOR nXor before the printer reads it
    CloseAfterAnswer,  // the answer is delivered, then the link goes down
};

struct SimFault
{
    std::string strCommand;  // first bytes of the commands it applies to
    int nFirst = 1;          // first matching command that it hits (counting from 1)
    int nCount = 1;          // how many matching commands from there on; 0: all
    SimFaultAction Action = SimFaultAction::Drop;
    size_t nKeep = 0;
    std::vector<std::string> Replacement;
    size_t nOffset = 0;
    uint8_t nXor = 0xFF;
    int nSeen = 0;  // matching commands so far

    static SimFault Drop(std::string strCommand, int nFirst = 1, int nCount = 1);
    static SimFault Hold(std::string strCommand, int nFirst = 1);
    static SimFault Truncate(std::string strCommand, size_t nKeep, int nFirst = 1, int nCount = 1);
    static SimFault Replace(std::string strCommand, std::vector<std::string> replacement,
                            int nFirst = 1, int nCount = 1);
    static SimFault Corrupt(std::string strCommand, size_t nOffset, uint8_t nXor = 0xFF,
                            int nFirst = 1, int nCount = 1);
    static SimFault CloseLink(std::string strCommand, int nFirst = 1);
    static SimFault CorruptCommand(std::string strCommand, size_t nOffset, uint8_t nXor = 0xFF,
                                   int nFirst = 1, int nCount = 1);
    static SimFault CloseAfterAnswer(std::string strCommand, int nFirst = 1);
};

// The file being received.
struct SimReceiver
{
    bool bOpen = false;
    uint32_t nAnnounced = 0;
    uint64_t nReceived = 0;
    std::string Data;   // the bytes received, when the printer keeps them
    bool bBad = false;  // a block was refused
    int nBadBlocks = 0;
    std::string strTime;
    std::string strSender;
};

// A value that changes with every read: the values in turn, the last one
// staying.
struct SimScript
{
    std::vector<int32_t> Values;
    size_t nNext = 0;
};

// The platform under the nozzle: where the switch closes.
struct SimPlatform
{
    bool bEnabled = false;
    double dContact = 190.0;  // contact height at x = y = 0, mm
    double dSlopeX = 0;       // change of the contact height per mm along X
    double dSlopeY = 0;
    bool bTouchHigh = false;     // the port reads 1 at contact (else 0 at contact, 1 before)
    double dProbeRange = 220.0;  // the probe program never raises the platform beyond this
    bool bProbing = false;

    double ContactAt(double x, double y) const { return dContact + dSlopeX * x + dSlopeY * y; }
};

// Everything the printer holds, open to tests under the printer's mutex.
struct SimPrinterState
{
    SimPrinterConfig Config;
    int32_t Vars[256] = {};  // classic variables; float variables hold float bits
    std::map<int32_t, int32_t> SysVars;
    std::map<int32_t, SimScript> VarScripts;
    std::map<int32_t, SimScript> SysVarScripts;
    std::map<int32_t, std::vector<int32_t>> OperationScripts;  // used when the operation starts
    std::map<int32_t, std::array<uint8_t, 60>> Slots;          // parameter memory
    uint8_t InPorts[100] = {};
    uint8_t OutPorts[100] = {};
    int32_t AxisSteps[4] = {};
    std::map<int32_t, std::vector<MotionCmd>> StoredPrograms;
    std::vector<MotionCmd> ProgramBuffer;
    int32_t nSelectedProgram = -1;
    int32_t nRecordingSlot = -1;  // 'l' slot 1: the batches go into that slot
    int nProgramRuns = 0;
    int32_t nFreeBuffer = 1000;   // the 'F' answer without a capacity
    int32_t nBufferCapacity = 0;  // 0: not counted
    int32_t nBufferHeld = 0;
    int32_t nDrainPerQuery = 0;
    // Program slot storage: slot, storage offset, the commands saved there.
    std::map<int32_t, std::map<int32_t, std::vector<MotionCmd>>> SlotPrograms;
    SimPlatform Platform;
    std::string strCmdBufStatus = "buffer ok";
    int32_t nReg3 = 0;
    int32_t nReg5 = 0;
    int32_t MaterialCounters[10] = {};
    std::string strMaterialCommand;  // the last '.' 0x80 command
    int32_t nAccess = 1;
    int32_t nAcquireAnswer = 1;
    int32_t nAutoPrintFlag = 0;
    int nPasswordMode = 0;
    std::string strPassword;
    std::vector<SimAccessPoint> AccessPoints;
    int nSearchingParts = 0;  // Wi-Fi list parts answered "Searching" first
    bool bWifiDisabled = false;
    std::string strJoinedAp;
    std::string strJoinedPassword;
    int32_t nJoinResult = 0;  // classic 0x83 answer byte 1
    SimNetworkInfo Network;
    std::string StaticSettings[2];  // the last '4' and '5' texts
    std::vector<SimJob> Jobs;
    std::vector<SimJob> History;
    int32_t nNextJobId = 1;
    std::vector<std::string> JobListParts;  // when not empty: the job list parts as they are
    size_t nTextPartSize = 1024;
    std::vector<std::string> Log;  // every command as received
    bool bLogCommands = true;
    std::vector<SimFault> Faults;
    bool bHolding = false;
    bool bLinkClosed = false;
    bool bCloseAfterAnswer = false;
    int nSearchingGiven = 0;
    SimReceiver Receiving;
    std::map<int, SimTaskFile> KeptTasks;  // tasks of the job in transfer, by index
    std::vector<uint8_t> EndBytes;         // of every 'E' '=' received
    // False: blocks are checked and counted but their bytes not kept (for
    // the benchmarks; tasks and jobs are then made of empty files).
    bool bKeepReceived = true;
    std::map<int, std::string> RomAreas;  // committed ROM buffers 1 to 5
    std::vector<std::string> RomPrintSets;
    std::string RomTransfer;  // the 'u' transfer buffer
    int nRomPrograms = 0;     // programs stored since the last 'w' 1
};

class SimPrinter
{
public:
    explicit SimPrinter(SimPrinterConfig config = SimPrinterConfig::Extended(1, 0x10505));

    // One command as received; the answer payloads.
    std::vector<std::string> OnCommand(const uint8_t* pData, size_t nLen);

    template <typename F>
    auto With(F&& fn)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return fn(m_State);
    }

    int32_t Var(int n);
    void SetVar(int n, int32_t nValue);
    void SetVarFloat(int n, float fValue);
    int32_t SysVar(int32_t n);
    void SetSysVar(int32_t n, int32_t nValue);
    void ScriptVar(int n, std::vector<int32_t> values);
    void ScriptSysVar(int32_t n, std::vector<int32_t> values);
    void ScriptOperation(int32_t nOperateVar, std::vector<int32_t> values);
    void AddFault(SimFault fault);
    void ClearFaults();

    // Answers held by a Hold fault are delivered from now on.
    void ReleaseHeld();
    bool IsHolding();
    // True once when a fault has closed the link since the last call.
    bool TakeLinkClosed();
    // True once when a fault wants the link closed after the answer.
    bool TakeCloseAfterAnswer();

    std::vector<std::string> Log();
    void ClearLog();
    // Commands received whose first bytes are strPrefix.
    int CountCommands(const std::string& strPrefix);
    // The commands saved in a program slot, in storage order.
    std::vector<MotionCmd> SlotProgram(int32_t nSlot);
    // Platform height and nozzle position from the axis steps.
    double PlatformHeight();

    // Where malformed commands are reported; returns the previous handler.
    // The default prints them to standard error.
    using MalformedHandler = std::function<void(const std::string& strWhy)>;
    static MalformedHandler SetMalformedHandler(MalformedHandler handler);

private:
    void ApplyFaults(const std::string& strCmd, std::vector<std::string>& answers);
    void ApplyCommandFaults(std::string& strCmd);

    std::mutex m_mutex;
    SimPrinterState m_State;
};
