// The classic command set: one command letter followed by little-endian
// parameters, understood by every printer of the family.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "comm/commassert.h"
#include "comm/commdetail.h"
#include "comm/comminterface.h"
#include "comm/commjson.h"
#include "comm/commtrace.h"
#include "foundation/binio.h"
#include "foundation/saturate.h"

using commdetail::AnswerI32;
using commdetail::Bytes;
using commdetail::Length;

namespace
{

// A digit parameter is the number plus the character '0'.
uint8_t Digit(int n)
{
    // Numbers above 9 simply run on through the character table: 10 becomes ':' and 12 becomes
    // '<'.
    return static_cast<uint8_t>('0' + n);
}

// The low 16 bits of a value truncated toward zero, NaN as 0.
int16_t Low16(double dValue)
{
    // Values outside the signed range keep their low bits and change their reading: 40000 comes
    // out as -25536.
    return static_cast<int16_t>(static_cast<uint16_t>(TruncToInt32(dValue) & 0xFFFF));
}

// Protocol version that older firmware reports for version 1.0.
constexpr int kLegacyVersionAnswer = 1543;
constexpr int kLegacyVersion = 100;

// Classic firmware versions at which commands branch.
constexpr int kMinFirmware = 100;
// Both limits are exclusive: 339 still has its status gathered from single variables while 340 is
// asked for the whole record, and 350 gets none of the gated commands while 351 does.
constexpr int kFirmwareLiveStatus = 339;    // above: 'r' 0x01 status
constexpr int kFirmwareMaterialCmds = 350;  // above: counters, material and register commands
// Extended firmware from this system version on answers 'r' 0x01 over USB.
constexpr int kSysVersionLiveStatus = 0x10409;

constexpr int kVarFilamentSensor = 49;
constexpr int32_t kFilamentSensorFitted = 0x100;
constexpr int kVarProgramControl55 = 55;
constexpr int kVarProgramControl56 = 56;
constexpr int kPortCommandCode = 0x4F;
constexpr int kPortCommandOn = 0x10000;
constexpr int kRunProgramSelect = 9;  // stored program selected around a program start

constexpr auto kIdlePoll = std::chrono::milliseconds(100);
constexpr auto kIdleFirstPause = std::chrono::milliseconds(10);
constexpr auto kProgramRestartPause = std::chrono::milliseconds(10);
constexpr auto kApRetryPause = std::chrono::milliseconds(1);
// Bounds of the classic Wi-Fi answers: the printer needs time to scan and to
// join, but a dead link must not hold the device lock for hours.
constexpr int kApListLimitMs = 10000;
constexpr int kApConnectLimitMs = 50000;
constexpr size_t kApNameField = 32;

// Builds the ten-byte frame of the two move commands: letter, axis and two floats. The axis goes
// as a plain number here, not as a digit character as in StopMotor and GetAxisSteps.
std::string AxisCommand(char cLetter, int nAxis, double dFirst, double dSecond)
{
    std::string cmd;
    ByteWriter(cmd)
        .U8(static_cast<uint8_t>(cLetter))
        .U8(static_cast<uint8_t>(nAxis))
        .F32(ClampToFloat(dFirst))
        .F32(ClampToFloat(dSecond));
    return cmd;
}

}  // namespace

// --- variables and ports --------------------------------------------------------

int CCommInterface::GetProtocolVersion()
{
    const uint8_t cmd[2] = {0x01, 0x00};
    uint8_t answer[8] = {};
    int nLen = static_cast<int>(sizeof answer);
    int32_t nVersion = 0;
    // 0 stands for an unknown version, whether the exchange failed or the answer was too short.
    if (GetResponse(cmd, answer, 2, &nLen, 8) != kCommOk || !AnswerI32(answer, nLen, 0, nVersion))
        return 0;
    return nVersion == kLegacyVersionAnswer ? kLegacyVersion : nVersion;
}

// Reads one printer variable as a 32-bit integer. nValue is written on success alone, so a value
// the caller has preset survives a failure; a short answer counts as a failed read.
int CCommInterface::GetVar(uint8_t nVar, int& nValue)
{
    const uint8_t cmd[2] = {'v', nVar};
    uint8_t answer[4] = {};
    int nLen = static_cast<int>(sizeof answer);
    const int nResult = GetResponse(cmd, answer, 2, &nLen, 4);
    if (nResult != kCommOk)
        return nResult;
    int32_t nRead = 0;
    if (!AnswerI32(answer, nLen, 0, nRead))
        return kCommReadFailed;
    nValue = nRead;
    return kCommOk;
}

int CCommInterface::GetVarFloat(uint8_t nVar, float& fValue)
{
    int nBits = 0;
    const int nResult = GetVar(nVar, nBits);
    // The four bytes are the float itself, so its bits are copied. A cast would convert the number
    // instead: the bits 0x3F800000 mean 1.0, not 1065353216.
    if (nResult == kCommOk)
        std::memcpy(&fValue, &nBits, sizeof fValue);
    return nResult;
}

int CCommInterface::SetVar(uint8_t nVar, int nValue)
{
    std::string cmd;
    ByteWriter(cmd).U8('V').U8(nVar).I32(nValue);
    return GetResponse(Bytes(cmd), nullptr, Length(cmd), nullptr);
}

int CCommInterface::SetVarFloat(uint8_t nVar, float fValue)
{
    int nBits;
    std::memcpy(&nBits, &fValue, sizeof nBits);
    return SetVar(nVar, nBits);
}

int CCommInterface::SetVar22Scaled(int nValue)
{
    // 3 goes out as 3, but 4 as 2 and 9 as 4; negative values pass unchanged.
    return SetVar(22, nValue < 4 ? nValue : nValue >> 1);
}

int CCommInterface::GetJobState(int& nState)
{
    const int nResult = GetVar(kVarJobState, nState);
    if (nResult == kCommOk)
    {
        // The exchange is over by now, so the lock covers just the cached record. The cache keeps
        // the low byte while the caller gets the whole value: 0x101 is cached as 1.
        std::lock_guard<std::mutex> guard(m_StatusMutex);
        m_Status.nJobState = static_cast<uint8_t>(nState & 0xFF);
    }
    return nResult;
}

int CCommInterface::SetJobState(int nState)
{
    {
        // The cached state changes before the printer is told, so a status check during the
        // exchange already sees the new one; it stays even when the command fails. The inner block
        // frees the lock before the exchange starts.
        std::lock_guard<std::mutex> guard(m_StatusMutex);
        m_Status.nJobState = static_cast<uint8_t>(nState & 0xFF);
    }
    return SetVar(kVarJobState, nState);
}

int CCommInterface::IsPrinterPaused(bool& bPaused)
{
    int nMode = -1;
    const int nResult = GetVar(kVarMachineMode, nMode);
    bPaused = nMode == kMachineRunning;
    return nResult;
}

int CCommInterface::IsPrinterIdle(bool& bIdle)
{
    int nMode = -1;
    const int nResult = GetVar(kVarMachineMode, nMode);
    // bIdle is written after a failed read as well, so the result must be looked at first, as
    // WaitForPrinterIdle does.
    bIdle = nMode == kMachineIdle;
    return nResult;
}

int CCommInterface::GetDigitInPort(int nPort)
{
    const uint8_t cmd[2] = {'I', Digit(nPort)};
    uint8_t answer[2] = {};
    int nLen = static_cast<int>(sizeof answer);
    const int nResult = GetResponse(cmd, answer, 2, &nLen, 1);
    if (nResult != kCommOk)
        return nResult;
    if (nLen < 1)
        return kCommReadFailed;
    // The answer is a digit character: '1' becomes 1. Levels and communication codes share the
    // returned int.
    return answer[0] - '0';
}

namespace
{

// Bit n of a port word; ports beyond the word read as 0.
int PortBit(int32_t nBits, int nBit)
{
    if (nBit < 0 || nBit >= 32)
        return 0;
    return static_cast<int>((static_cast<uint32_t>(nBits) >> nBit) & 1u);
}

}  // namespace

int CCommInterface::GetInPort(int nPort)
{
    if (nPort < 100)
        return GetDigitInPort(nPort);
    // Ports from 100 on are bits of one variable, read in a single exchange: port 103 is bit 3 and
    // reads as 1 when the word is 0x0A.
    int nBits = 0;
    const int nResult = GetVar(kVarInPortBits, nBits);
    return nResult != kCommOk ? nResult : PortBit(nBits, nPort - 100);
}

int CCommInterface::GetOutPort(int nPort)
{
    if (nPort < 100)
    {
        const uint8_t cmd[2] = {'o', Digit(nPort)};
        uint8_t answer[2] = {};
        int nLen = static_cast<int>(sizeof answer);
        const int nResult = GetResponse(cmd, answer, 2, &nLen, 1);
        if (nResult != kCommOk)
            return nResult;
        return nLen < 1 ? kCommReadFailed : answer[0] - '0';
    }
    int nBits = 0;
    const int nResult = GetVar(kVarOutPortBits, nBits);
    return nResult != kCommOk ? nResult : PortBit(nBits, nPort - 100);
}

int CCommInterface::SetOutPort(int nPort, bool bOn)
{
    if (nPort < 100)
    {
        const uint8_t cmd[3] = {'O', Digit(nPort), Digit(bOn ? 1 : 0)};
        return GetResponse(cmd, nullptr, 3, nullptr);
    }
    // Port number, command code and level are packed into one variable: port 103 gives 0x300 +
    // 0x4F = 0x34F to switch off and 0x1034F to switch on.
    const int nCommand = ((nPort - 100) << 8) + kPortCommandCode + (bOn ? kPortCommandOn : 0);
    return SetVar(kVarPortCommand, nCommand);
}

// --- axes -----------------------------------------------------------------------

int CCommInterface::GetAxisSteps(int nAxis, int& nSteps)
{
    const uint8_t cmd[2] = {'p', Digit(nAxis)};
    uint8_t answer[2048] = {};
    int nLen = static_cast<int>(sizeof answer);
    const int nResult = GetResponse(cmd, answer, 2, &nLen);
    if (nResult != kCommOk)
        return nResult;
    // The count stands in the four bytes before the closing byte.
    int32_t nCount = 0;
    // The offset is counted from the end, so it does not depend on what stands before the count:
    // in a nine-byte answer the count starts at 4 and the closing byte is at 8.
    nSteps = AnswerI32(answer, nLen, nLen - 5, nCount) ? nCount : 0;
    return kCommOk;
}

int CCommInterface::GetAxisPosition(int nAxis, double& dPosition)
{
    // The hold is set before the count is read and taken back before the result is looked at, so
    // that a failed read does not leave it on. The returned result is that of the read alone.
    SetVar(kVarPositionHold, kPositionHoldOn);
    int nSteps = 0;
    const int nResult = GetAxisSteps(nAxis, nSteps);
    SetVar(kVarPositionHold, 0);
    double dDivisor = 1.0;
    COMM_ASSERT(nAxis >= 0 && nAxis < 4, "nAxis>=0 && nAxis<4");
    // The range test protects the array access. 8000 steps at 80 steps per mm give 100 mm; for an
    // axis outside 0 to 3 the divisor stays 1 and the position is the bare step count.
    if (nAxis >= 0 && nAxis < 4)
        dDivisor = m_PrinterInfo.dStepsPerMM[nAxis];
    if (nResult == kCommOk)
        dPosition = nSteps / dDivisor;
    return nResult;
}

int CCommInterface::JogAxis(int nAxis, double dDistance, double dSpeed)
{
    // The frame carries the speed before the distance, the reverse of this method's parameters;
    // MoveAxisTo swaps its target position in the same way.
    const std::string cmd = AxisCommand('j', nAxis, dSpeed, dDistance);
    return GetResponse(Bytes(cmd), nullptr, Length(cmd), nullptr);
}

int CCommInterface::MoveAxisTo(int nAxis, double dPosition, double dSpeed)
{
    const std::string cmd = AxisCommand('J', nAxis, dSpeed, dPosition);
    return GetResponse(Bytes(cmd), nullptr, Length(cmd), nullptr);
}

int CCommInterface::StopMotor(int nAxis)
{
    const uint8_t cmd[2] = {'s', Digit(nAxis)};
    return GetResponse(cmd, nullptr, 2, nullptr);
}

int CCommInterface::StopAllMotors()
{
    // A failed stop for one axis must not leave the others running, so all four and the closing
    // 'S' are sent regardless. The first failure is what the caller gets; the result of 'S' counts
    // when the four before it succeeded.
    int nFirstFailure = kCommOk;
    for (int nAxis = 0; nAxis < 4; ++nAxis)
    {
        const int nResult = StopMotor(nAxis);
        if (nFirstFailure == kCommOk)
            nFirstFailure = nResult;
    }
    const uint8_t cmd[1] = {'S'};
    const int nResult = GetResponse(cmd, nullptr, 1, nullptr);
    return nFirstFailure != kCommOk ? nFirstFailure : nResult;
}

// --- programs -------------------------------------------------------------------

namespace
{

int ProgramCommand(CCommInterface& comm, char cLetter)
{
    const uint8_t cmd[2] = {static_cast<uint8_t>(cLetter), 0x00};
    return comm.GetResponse(cmd, nullptr, 2, nullptr);
}

}  // namespace

int CCommInterface::ClearProgram()
{
    return ProgramCommand(*this, 'C');
}

int CCommInterface::ExecProgram()
{
    return ProgramCommand(*this, 'X');
}

int CCommInterface::PauseProgram()
{
    return ProgramCommand(*this, 'P');
}

int CCommInterface::LoadStoredProgram(int nProgram)
{
    const uint8_t cmd[2] = {'L', Digit(nProgram)};
    uint8_t answer[4] = {};
    int nLen = static_cast<int>(sizeof answer);
    const int nResult = GetResponse(cmd, answer, 2, &nLen, 4);
    if (nResult != kCommOk)
        return nResult;
    int32_t nAnswer = 0;
    // The printer's own number and the communication codes come back through the same int;
    // RunStoredProgram looks at neither.
    return AnswerI32(answer, nLen, 0, nAnswer) ? nAnswer : kCommReadFailed;
}

// Fetches a stored program record by record until a type of 0 or less, a short answer or a failed
// exchange, and returns how many were stored. A failure thus looks like the end of the program.
// With fewer than 64 records the next one is marked -1; a full program of 64 has no marker, so
// callers must go by the count.
int CCommInterface::ReadStoredProgram(int nProgram, MotionCmd (&records)[64])
{
    int nRead = 0;
    for (; nRead < 64; ++nRead)
    {
        const uint8_t cmd[3] = {'L', static_cast<uint8_t>('P' + nProgram),
                                static_cast<uint8_t>(nRead)};
        uint8_t answer[64] = {};
        int nLen = static_cast<int>(sizeof answer);
        if (GetResponse(cmd, answer, 3, &nLen) != kCommOk || nLen < int(kMotionCmdBytes))
            break;
        const MotionCmd record = MotionCmdFromBytes(answer);
        if (record.CmdType <= 0)
            break;
        records[nRead] = record;
    }
    if (nRead < 64)
        records[nRead].CmdType = -1;
    return nRead;
}

// Returns 1 for done and 0 for failed, not a communication code. A negative program number selects
// nothing: it zeroes the two control variables and reports 1 whatever became of those writes.
int CCommInterface::SelectStoredProgram(int nProgram, int nValue)
{
    if (nProgram < 0)
    {
        SetVar(kVarProgramControl55, 0);
        SetVar(kVarProgramControl56, 0);
        return 1;
    }
    const uint8_t cmd[3] = {'l', static_cast<uint8_t>(nProgram), static_cast<uint8_t>(nValue)};
    uint8_t answer[4] = {};
    int nLen = static_cast<int>(sizeof answer);
    return GetResponse(cmd, answer, 3, &nLen) == kCommOk ? 1 : 0;
}

int CCommInterface::SendProgCmdsAtOnce(std::vector<MotionCmd>& cmds, int nPauseMs)
{
    if (cmds.empty())
        return kCommOk;
    // A larger count would not fit the count byte and break the batch.
    COMM_ASSERT(cmds.size() <= MAXCMDINONELINE, "cmds.size() <= MAXCMDINONELINE");
    int nResult = kCommOk;
    // Splits the list into frames of a '/', a count byte and the packed commands: three commands
    // make 2 + 3 x 20 = 62 bytes. The first failed frame ends the loop, so commands behind it are
    // not sent out of order.
    for (size_t nFirst = 0; nFirst < cmds.size() && nResult == kCommOk; nFirst += MAXCMDINONELINE)
    {
        const size_t nCount = std::min<size_t>(MAXCMDINONELINE, cmds.size() - nFirst);
        std::string frame(2 + kMotionCmdBytes * nCount, '\0');
        frame[0] = '/';
        frame[1] = static_cast<char>(nCount);
        for (size_t i = 0; i < nCount; ++i)
            MotionCmdToBytes(cmds[nFirst + i],
                             reinterpret_cast<unsigned char*>(&frame[2 + kMotionCmdBytes * i]));
        nResult = GetResponse(Bytes(frame), nullptr, Length(frame), nullptr);
        // The pause follows each frame, including the last one and one that failed.
        if (nPauseMs > 0)
            Clock().Sleep(std::chrono::milliseconds(nPauseMs));
    }
    // The list is emptied after a failure too, so a caller that wants to send it again needs its
    // own copy.
    cmds.clear();
    if (nResult != kCommOk)
        CommTrace("SendProgCmdsAtOnce() Error Code:%d", nResult);
    return nResult;
}

int CCommInterface::GetCmdBufStatus(std::string& strStatus)
{
    const uint8_t cmd[1] = {'f'};
    uint8_t answer[127] = {};
    int nLen = static_cast<int>(sizeof answer);
    const int nResult = GetResponse(cmd, answer, 1, &nLen);
    if (nResult != kCommOk)
        return nResult;
    // The closing byte is no part of the text.
    if (nLen > 0 && answer[nLen - 1] == 0x06)
        --nLen;
    strStatus = commdetail::FieldText(answer, static_cast<size_t>(nLen));
    return kCommOk;
}

// Clears the program buffer, loads the stored program and starts it; the result is that of the
// start command alone. Below the extended system type, a selection comes first. It is wrapped in a
// save and restore of the program register, and the buffer is cleared a second time after a short
// pause, so that loading begins with an empty one.
int CCommInterface::RunStoredProgram(int nProgram)
{
    ClearProgram();
    if (m_PrinterInfo.nSystemType < kCorvidSystemType)
    {
        int nRegister = 0;
        const bool bRead = GetVar(kVarProgramRegister, nRegister) == kCommOk;
        SelectStoredProgram(kRunProgramSelect, 0);
        // Writing back a value that was never read would clobber the register.
        if (bRead)
            SetVar(kVarProgramRegister, nRegister);
        SetVar(kVarProgramControl56, 0);
        Clock().Sleep(kProgramRestartPause);
        ClearProgram();
    }
    LoadStoredProgram(nProgram);
    return ExecProgram();
}

int CCommInterface::ResetAndRunProgram()
{
    // The state goes to 0 before the start, in the cached status as well as in the printer, so the
    // new run does not begin under the state of the last job.
    SetJobState(0);
    return RunStoredProgram(0);
}

int CCommInterface::CheckFilamentSensor(bool bFlag)
{
    int nSensor = 0;
    // 2 means that no sensor can be asked: either bit 0x100 of variable 49 is clear or the
    // variable could not be read.
    if (GetVar(kVarFilamentSensor, nSensor) != kCommOk || !(nSensor & kFilamentSensorFitted))
        return 2;
    // The flag chooses between input ports 2 and 0; a port that reads 0 gives 1.
    return GetInPort(bFlag ? 2 : 0) == 0 ? 1 : 0;
}

// Polls the machine mode about every 100 ms until it is idle. The order of the tests matters: a
// stop request wins over an idle printer, and the printer is asked before the clock is checked, so
// a time-out of 0 still allows one question. Failures leave the loop with their reason and share
// one trace line.
int CCommInterface::WaitForPrinterIdle(int nTimeoutS)
{
    CommClock& clock = Clock();
    const CommClock::TimePoint start = clock.Now();
    clock.Sleep(kIdleFirstPause);
    int nResult;
    const char* szWhy;
    for (;;)
    {
        if (m_bStop)
        {
            nResult = kCommStopped;
            szWhy = "() stop by user";
            break;
        }
        bool bIdle = false;
        nResult = IsPrinterIdle(bIdle);
        if (nResult != kCommOk)
        {
            szWhy = " Communicate error ";
            break;
        }
        if (bIdle)
            return kCommOk;
        // The limit is widened to 64 bits before the multiplication, as seconds times 1000 would
        // overflow an int from about 2.1 million seconds on.
        if (clock.ElapsedMs(start) > int64_t{nTimeoutS} * 1000)
        {
            nResult = kIdleWaitTimeout;
            szWhy = " Time out";
            break;
        }
        ProcessEventsIfSocketThread();
        clock.Sleep(kIdlePoll);
    }
    CommTrace("WaitForPrinterIdle%s  Error Code: %d", szWhy, nResult);
    return nResult;
}

// The bytes 6, 5, 0 become "6.5.0"; a count of 0 gives an empty text.
std::string CCommInterface::BytesToDottedText(const uint8_t* pBytes, int nCount)
{
    std::string strText;
    for (int i = 0; i < nCount; ++i)
    {
        if (i > 0)
            strText += '.';
        strText += std::to_string(pBytes[i]);
    }
    return strText;
}

// --- status -----------------------------------------------------------------------

bool CCommInterface::CheckPrintState() const
{
    // One copy of the status is judged, so mode and job state belong to the same reading. Extended
    // printers are judged by the job state alone, 0 to 3, whatever their machine mode.
    const PrinterStatus status = GetStatus();
    if (IsCorvid())
        return status.nJobState <= 3;
    return status.nMachineMode == kMachineIdle && status.nJobState == 1;
}

bool CCommInterface::IsPrinterReady() const
{
    // This is the classic test of CheckPrintState, applied to extended printers as well.
    const PrinterStatus status = GetStatus();
    return status.nMachineMode == kMachineIdle && status.nJobState == 1;
}

bool CCommInterface::CheckUsbPrintState() const
{
    // Job state 0 is required here where IsPrinterReady requires 1, so the two cannot both hold
    // for the same status.
    const PrinterStatus status = GetStatus();
    return m_nConnectType == kLinkUsb && status.nMachineMode == kMachineIdle &&
           status.nJobState == 0;
}

// Gets the status without touching the cached record; ApplyStatusRead decides what becomes of it.
// A network link takes the one-command record whatever the versions say. Over other links the
// system version decides for extended printers and the firmware version for classic ones, and
// those too old have the record assembled from single variables.
CCommInterface::StatusRead CCommInterface::ReadLiveStatus(PrinterStatus& fresh)
{
    bool bLive = m_nConnectType == kLinkNetwork;
    if (!bLive && IsCorvid())
        bLive = m_nSysVersion > kSysVersionLiveStatus;
    else if (!bLive)
    {
        COMM_ASSERT(m_PrinterInfo.nFirmwareVer >= kMinFirmware, "m_PrinterInfo.nFirmwareVer>=100");
        bLive = m_PrinterInfo.nFirmwareVer > kFirmwareLiveStatus;
    }
    if (!bLive)
        return ReadStatusByVars(fresh) == 1 ? StatusRead::Fresh : StatusRead::Failed;

    const uint8_t cmd[2] = {'r', 0x01};
    uint8_t answer[PrinterStatus::kBytes] = {};
    int nLen = static_cast<int>(sizeof answer);
    if (GetResponse(cmd, answer, 2, &nLen, int(PrinterStatus::kBytes)) != kCommOk ||
        nLen < int(PrinterStatus::kBytes))
        return StatusRead::Failed;
    // The byte is compared signed, so 4 to 127 mean a stale record. Its contents are dropped, and
    // Stale tells the caller to keep what it has until a later poll.
    if (static_cast<int8_t>(answer[0]) > 3)
    {
        // The printer has not refreshed its record yet; 'm' asks it to.
        const uint8_t refresh[1] = {'m'};
        GetResponse(refresh, nullptr, 1, nullptr);
        return StatusRead::Stale;
    }
    // Classic printers have no access state of their own and count as 1. For extended ones it
    // takes a further exchange, and a negative code becomes 0.
    uint8_t nAccess = 1;
    if (IsCorvid())
    {
        const int nCode = Corvid_AccessStatus();
        nAccess = nCode < 0 ? 0 : static_cast<uint8_t>(nCode & PrinterStatus::kAccessMask);
    }
    fresh = PrinterStatus::FromBytes(answer);
    // The access bits are replaced by the value found above, while the other bits of this byte
    // stay as the printer sent them.
    fresh.nExtension[0] =
        static_cast<uint8_t>((fresh.nExtension[0] & ~PrinterStatus::kAccessMask) | nAccess);
    return StatusRead::Fresh;
}

// A stale read leaves the record alone. A failed one changes just the job state to unreachable, so
// temperatures and positions keep their last known values.
void CCommInterface::ApplyStatusRead(StatusRead result, const PrinterStatus& fresh,
                                     PrinterStatus& record)
{
    if (result == StatusRead::Fresh)
        record = fresh;
    else if (result == StatusRead::Failed)
        record.nJobState = PrinterStatus::kUnreachable;
}

int CCommInterface::GetPrinterStatus()
{
    PrinterStatus fresh;
    // The exchange runs before the lock is taken, so readers of the cached status do not wait for
    // the device. A stale read also returns 1, since the printer did answer.
    const StatusRead result = ReadLiveStatus(fresh);
    std::lock_guard<std::mutex> guard(m_StatusMutex);
    ApplyStatusRead(result, fresh, m_Status);
    return result == StatusRead::Failed ? 0 : 1;
}

int CCommInterface::GetPrinterStatus(PrinterStatus& status)
{
    PrinterStatus fresh;
    const StatusRead result = ReadLiveStatus(fresh);
    ApplyStatusRead(result, fresh, status);
    return result == StatusRead::Failed ? 0 : 1;
}

// Assembles the record from single variables for printers that cannot send it whole. It costs
// dozens of exchanges, and the first failure gives up with 0. The values gather in a local record
// that is copied out at the end, so a failure does not leave the caller with a half-filled one.
int CCommInterface::ReadStatusByVars(PrinterStatus& status)
{
    int nMode = 0, nJob = 0, nVar10 = 0, nVar77 = 0, nVar76 = 0;
    float fVar11 = 0;
    if (GetVar(0, nMode) || GetVar(16, nJob) || GetVar(10, nVar10) || GetVarFloat(11, fVar11) ||
        GetVar(77, nVar77) || GetVar(76, nVar76))
        return 0;
    PrinterStatus s;
    for (int i = 0; i < 4; ++i)
    {
        float fTemp = 0;
        if (GetVarFloat(static_cast<uint8_t>(6 + i), fTemp))
            return 0;
        // Temperatures are stored in fiftieths of a degree: 200.5 becomes 10025.
        s.nHeaterTemp[i] = Low16(fTemp * 50.0);
    }
    for (int i = 0; i < 3; ++i)
    {
        int nOn = 0;
        if (GetVar(static_cast<uint8_t>(20 + i), nOn))
            return 0;
        // Variables 20, 21 and 22 become bits 0, 1 and 2: with the first and third on, the byte is
        // 5.
        if (nOn != 0)
            s.nHeaterOn = static_cast<uint8_t>(s.nHeaterOn | (1 << i));
    }
    // The hold spans the whole axis loop, so that the four step counts are read under one hold.
    // Each way out after this point has to release it, which is why the failure branch in the loop
    // writes 0 before it returns.
    if (SetVar(kVarPositionHold, kPositionHoldOn))
        return 0;
    int nSteps[4] = {};
    for (int j = 0; j < 4; ++j)
    {
        int nState = 0, nLimit = 0, nHome = 0, nAlarm = 0, nMode30 = 0;
        if (GetVar(static_cast<uint8_t>(2 + j), nState) ||
            GetVar(static_cast<uint8_t>(24 + j), nLimit) ||
            GetVar(static_cast<uint8_t>(38 + j), nHome) ||
            GetVar(static_cast<uint8_t>(34 + j), nAlarm) ||
            GetVar(static_cast<uint8_t>(30 + j), nMode30) || GetAxisSteps(j, nSteps[j]))
        {
            SetVar(kVarPositionHold, 0);
            return 0;
        }
        // Packs five answers into one byte: state in bits 0 to 2, limit in 3, home in 4, alarm in
        // 5 and the mode in 6 and 7. State 2 with home set and mode 1 gives 2 + 16 + 64 = 82. The
        // masks keep a large answer from spilling into its neighbours.
        s.nAxisState[j] = static_cast<uint8_t>((nState & 7) + (nLimit ? 8 : 0) + (nHome ? 16 : 0) +
                                               (nAlarm ? 32 : 0) + ((nMode30 & 3) << 6));
    }
    for (int j = 0; j < 4; ++j)
        s.fAxisPos[j] = ClampToFloat(nSteps[j] / m_PrinterInfo.dStepsPerMM[j]);
    if (SetVar(kVarPositionHold, 0))
        return 0;
    int nVar94 = 0, nVar95 = 0, nOut = 0, nIn = 0;
    if (GetVar(94, nVar94) || GetVar(95, nVar95) || GetVar(kVarOutPortBits, nOut) ||
        GetVar(kVarInPortBits, nIn))
        return 0;
    s.nMachineMode = static_cast<uint8_t>(nMode);
    s.nJobState = static_cast<uint8_t>(nJob);
    s.nVar10 = static_cast<uint16_t>(nVar10 & 0xFFFF);
    s.nVar11x10 = Low16(fVar11 * 10.0);
    // The progress is split over two variables, with 77 as the upper part: 2 in variable 77 and 10
    // in variable 76 give 2 x 256 + 10 = 522.
    s.nProgress = (static_cast<uint32_t>(nVar77) << 8) + static_cast<uint32_t>(nVar76);
    s.nVar94 = nVar94;
    s.nVar95 = nVar95;
    s.nOutPorts = static_cast<uint32_t>(nOut);
    s.nInPorts = static_cast<uint32_t>(nIn);
    // No variable supplies the extension bytes, so they are filled with 0xFF.
    for (uint8_t& nByte : s.nExtension)
        nByte = 0xFF;
    status = s;
    return 1;
}

// --- material counters, material parameters, registers ---------------------------

int CCommInterface::ReadMaterialCounters(int32_t (&counters)[10])
{
    return ReadMaterialCountersAt(m_PrinterInfo.nFirmwareVer, counters);
}

// Takes the firmware version as a parameter, so it can be called with one that is not in the
// printer record. It returns the sum of the first two counters, or -1 for old firmware and failed
// reads, in which case the counters are left as they were.
int CCommInterface::ReadMaterialCountersAt(int nFirmwareVer, int32_t (&counters)[10])
{
    if (nFirmwareVer <= kFirmwareMaterialCmds)
        return -1;
    // The command is sent at its full 50 bytes; those after the first two are zero.
    uint8_t cmd[50] = {'r', 0x02};
    uint8_t answer[40] = {};
    int nLen = static_cast<int>(sizeof answer);
    if (GetResponse(cmd, answer, 50, &nLen, 40) != kCommOk || nLen < 40)
        return -1;
    ByteReader in(answer, sizeof answer);
    for (int32_t& nCounter : counters)
        nCounter = in.I32();
    // Wrapping addition: counters are the printer's, any value may come.
    return static_cast<int32_t>(static_cast<uint32_t>(counters[0]) +
                                static_cast<uint32_t>(counters[1]));
}

int CCommInterface::SetMaterialParams(int nExtruder, int nByte1, int nByte2, int nTemperature,
                                      int nValue, double dGrams)
{
    // Old firmware does not know the command, so nothing is sent and the call reports 1.
    if (m_PrinterInfo.nFirmwareVer <= kFirmwareMaterialCmds)
        return 1;
    // The temperature travels halved in a byte and the value in a byte: a
    // value those fields cannot hold would wrap into another temperature.
    // The printer enforces its own maximum; this only keeps the value whole.
    if (nTemperature < 0 || nTemperature > 2 * 255 || nValue < 0 || nValue > 255 || nByte1 < 0 ||
        nByte1 > 255 || nByte2 < 0 || nByte2 > 255)
    {
        CommTrace(
            "SetMaterialParams() value out of its field, temperature %d value %d  Error "
            "Code: %d",
            nTemperature, nValue, kCommFailed);
        return kCommFailed;
    }
    std::string cmd;
    // Halving drops an odd degree: 215 travels as 107, which stands for 214. The weight goes as a
    // whole number of thousandths, so 750.5 becomes 750500.
    ByteWriter(cmd)
        .U8('.')
        .U8(0x80)
        .I32(nExtruder)
        .U8(static_cast<uint8_t>(nByte1))
        .U8(static_cast<uint8_t>(nByte2))
        .U8(static_cast<uint8_t>(nTemperature / 2))
        .U8(static_cast<uint8_t>(nValue))
        .I32(0)
        .I32(TruncToInt32(dGrams * 1000.0))
        .I32(0);
    uint8_t answer[64] = {};
    int nLen = static_cast<int>(sizeof answer);
    // 0 reports a failed exchange or an empty answer; otherwise the result is the first byte of
    // the printer's answer.
    if (GetResponse(Bytes(cmd), answer, Length(cmd), &nLen) != kCommOk || nLen < 1)
        return 0;
    return answer[0];
}

int CCommInterface::ReadRegister(uint8_t nSub, int32_t& nValue)
{
    const uint8_t cmd[2] = {'D', nSub};
    uint8_t answer[256] = {};
    int nLen = static_cast<int>(sizeof answer);
    const int nResult = GetResponse(cmd, answer, 2, &nLen);
    if (nResult != kCommOk)
        return nResult;
    return AnswerI32(answer, nLen, 0, nValue) ? kCommOk : kCommReadFailed;
}

// Changes some bits of a register by reading it, altering the value and writing it all back under
// the second sub-command. If the read fails nothing is written, since a guessed value would
// destroy the other bits. From 5, setting mask 2 writes 7 and clearing mask 4 writes 1. nAnswer
// receives the value the printer reports after the write.
int CCommInterface::UpdateRegisterBits(uint8_t nReadSub, uint8_t nWriteSub, int32_t nMask,
                                       bool bSet, int32_t& nAnswer)
{
    int32_t nValue = 0;
    const int nRead = ReadRegister(nReadSub, nValue);
    if (nRead != kCommOk)
        return nRead;
    nValue = bSet ? (nValue | nMask) : (nValue & ~nMask);
    std::string cmd;
    ByteWriter(cmd).U8('D').U8(nWriteSub).I32(nValue);
    uint8_t answer[256] = {};
    int nLen = static_cast<int>(sizeof answer);
    const int nResult = GetResponse(Bytes(cmd), answer, Length(cmd), &nLen);
    if (nResult != kCommOk)
        return nResult;
    return AnswerI32(answer, nLen, 0, nAnswer) ? kCommOk : kCommReadFailed;
}

int CCommInterface::SetRegisterBits(uint8_t nReadSub, uint8_t nWriteSub, int32_t nMask, bool bSet)
{
    // Returns the register value from the answer, with 0 for old firmware and for failures;
    // UpdateReg5Bits is the form that reports a communication code.
    if (m_PrinterInfo.nFirmwareVer <= kFirmwareMaterialCmds)
        return 0;
    int32_t nAnswer = 0;
    return UpdateRegisterBits(nReadSub, nWriteSub, nMask, bSet, nAnswer) == kCommOk ? nAnswer : 0;
}

int CCommInterface::UpdateReg5Bits(int32_t nMask, bool bSet)
{
    // Old firmware lacks the register, which counts as success here: nothing is sent and the
    // caller can go on.
    if (m_PrinterInfo.nFirmwareVer <= kFirmwareMaterialCmds)
        return kCommOk;
    int32_t nAnswer = 0;
    return UpdateRegisterBits(0x04, 0x05, nMask, bSet, nAnswer);
}

int CCommInterface::ReadReg5(int32_t& nValue)
{
    return ReadRegister(0x04, nValue);
}

int CCommInterface::GetRegister(uint8_t nSub)
{
    int32_t nValue = 0;
    // 0 can be the register's value, old firmware or a failed read. ReadReg5 and ReadReg3 keep a
    // failure apart, but they send the command without asking for the firmware version.
    if (m_PrinterInfo.nFirmwareVer <= kFirmwareMaterialCmds ||
        ReadRegister(nSub, nValue) != kCommOk)
        return 0;
    return nValue;
}

int CCommInterface::GetReg5()
{
    return GetRegister(0x04);
}

int CCommInterface::SetReg5Bits(int32_t nMask, bool bSet)
{
    return SetRegisterBits(0x04, 0x05, nMask, bSet);
}

int CCommInterface::ReadReg3(int32_t& nValue)
{
    return ReadRegister(0x02, nValue);
}

int CCommInterface::GetReg3()
{
    return GetRegister(0x02);
}

int CCommInterface::SetReg3Bits(int32_t nMask, bool bSet)
{
    return SetRegisterBits(0x02, 0x03, nMask, bSet);
}

// --- Wi-Fi and password of printers below the extended firmware -------------------

int CCommInterface::ClassicApRead(uint8_t* pAnswer, int nTimeLimitMs, int& nReceived)
{
    // The printer answers once it has scanned or joined; until then reads
    // fail. Each read may cost the transport's time-out, so the whole wait
    // is bounded by time, not by a count of reads.
    CommClock& clock = Clock();
    const CommClock::TimePoint start = clock.Now();
    for (;;)
    {
        // Each read gets the smaller of the normal time-out and the time that is left: with 9800
        // of 10000 ms gone, it may wait 200 ms at most. The callers hold the device lock
        // throughout, and their buffer must have 64 bytes.
        const int64_t nLeft = nTimeLimitMs - clock.ElapsedMs(start);
        if (nLeft <= 0)
            return kCommReadFailed;
        const int nRead = Read(pAnswer, 64, static_cast<int>(std::min<int64_t>(m_nTimeout, nLeft)));
        if (nRead >= 0)
        {
            nReceived = std::min(nRead, 64);
            return kCommOk;
        }
        clock.Sleep(kApRetryPause);
    }
}

// Asks for a scan and then for each network found. The device lock is taken by hand for the first
// part, because the answer may take far longer than a normal exchange; it is released before the
// entries are fetched through GetResponse.
int CCommInterface::Zeno_AP_GetList(std::string& strList)
{
    const int nLock = AcquireForExchange("Zeno_AP_GetList");
    if (nLock != kCommOk)
        return nLock;
    const uint8_t cmd[2] = {0x80, 0x00};
    uint8_t answer[64] = {};
    int nLen = 0;
    int nResult = Write(cmd, 2, m_nTimeout) == 2 ? kCommOk : kCorvidExchangeFailed;
    if (nResult == kCommOk)
        nResult = ClassicApRead(answer, kApListLimitMs, nLen);
    m_DevMutex.unlock();
    CountExchangeResult(nResult);
    // The length is checked after the exchange has been counted, so an answer that arrived but is
    // too short does not count as a failed exchange.
    if (nResult == kCommOk && nLen < 3)
        nResult = kCommReadFailed;
    if (nResult != kCommOk)
    {
        CommTrace("Zeno_AP_GetList  Error Code: %d", nResult);
        return nResult;
    }
    const int nCount = std::min<int>(answer[2], kMaxClassicNetworks);
    std::string strNames, strStates;
    for (int i = 0; i < nCount; ++i)
    {
        const uint8_t query[6] = {0x81, 0x00, static_cast<uint8_t>(i), 0x00, 0x00, 0x00};
        uint8_t entry[64] = {};
        int nEntryLen = static_cast<int>(sizeof entry);
        // An entry that cannot be read is left out, never read as zeros.
        if (GetResponse(query, entry, 6, &nEntryLen) != kCommOk || nEntryLen < 7 || !(entry[2] & 1))
            continue;
        // The name starts at byte 6 and fills at most 32 bytes: an entry of 20 bytes has 14 for
        // it. The length test above guarantees at least one.
        const size_t nField = std::min<size_t>(kApNameField, static_cast<size_t>(nEntryLen - 6));
        // The states are tested too because a first network may have an empty name and still needs
        // its separator; both lists must keep the same number of parts. Two networks give
        // "home|lab" and "1|1".
        if (!strNames.empty() || !strStates.empty())
        {
            strNames += '|';
            strStates += '|';
        }
        strNames += commdetail::FieldText(entry + 6, nField);
        strStates += '1';
    }
    // When no entry could be used, strList keeps its old content and the call still succeeds.
    if (!strStates.empty())
        strList = JsonObjectText({{"name", strNames}, {"state", strStates}});
    return kCommOk;
}

int CCommInterface::Zeno_AP_ConnectAP(const std::string& strName, const std::string& strPassword)
{
    // Both texts are cut to 32 bytes before the frame is built, so the length bytes describe what
    // is really sent. The frame has 5 + 32 + 32 = 69 bytes.
    const std::string strNameField = strName.substr(0, kApNameField);
    const std::string strPasswordField = strPassword.substr(0, kApNameField);
    std::string cmd;
    ByteWriter(cmd)
        .U8(0x83)
        .U8(0x00)
        .U8(0x00)
        .U8(static_cast<uint8_t>(strNameField.size()))
        .U8(static_cast<uint8_t>(strPasswordField.size()))
        .FixedText(strNameField, kApNameField)
        .FixedText(strPasswordField, kApNameField);
    const int nLock = AcquireForExchange("Zeno_AP_ConnectAP");
    if (nLock != kCommOk)
        return nLock;
    uint8_t answer[64] = {};
    int nLen = 0;
    int nResult =
        Write(Bytes(cmd), Length(cmd), m_nTimeout) == Length(cmd) ? kCommOk : kCorvidExchangeFailed;
    if (nResult == kCommOk)
        nResult = ClassicApRead(answer, kApConnectLimitMs, nLen);
    // No return stands between taking the lock and this line, so a failed write or a wait that ran
    // out releases it too.
    m_DevMutex.unlock();
    CountExchangeResult(nResult);
    if (nResult == kCommOk && nLen < 2)
        nResult = kCommReadFailed;
    if (nResult != kCommOk)
    {
        CommTrace("Zeno_AP_ConnectAP  Error Code: %d", nResult);
        return nResult;
    }
    // The printer's verdict is a signed byte: 0xFF comes back as -1.
    return static_cast<int8_t>(answer[1]);
}

int CCommInterface::SetPrinterPassword(int nMode, const std::string& strPassword)
{
    std::string cmd;
    // Sixteen empty bytes stand between the mode byte and the password, which puts the password at
    // offset 19, the same place where GetPrinterPassword finds it. The mode byte is 0x22 for a
    // nonzero mode and 0x20 for 0.
    ByteWriter(cmd)
        .U8(0x86)
        .U8(0x00)
        .U8(static_cast<uint8_t>(0x20 + (nMode != 0 ? 2 : 0)))
        .FixedText(std::string(), 16)
        .FixedText(strPassword.substr(0, kPasswordBytes), kPasswordBytes);
    uint8_t answer[128] = {};
    int nLen = static_cast<int>(sizeof answer);
    const int nResult = GetResponse(Bytes(cmd), answer, Length(cmd), &nLen);
    CommTrace("SetPrinterPassword() ret: %d mode: %d", nResult, nMode);
    if (nResult != kCommOk)
        CommTrace("SetPrinterPassword() Error Code:%d", nResult);
    return nResult;
}

int CCommInterface::GetPrinterPassword(int& nMode, std::string& strPassword)
{
    const uint8_t cmd[1] = {0x87};
    uint8_t answer[128] = {};
    int nLen = static_cast<int>(sizeof answer);
    const int nResult = GetResponse(cmd, answer, 1, &nLen);
    if (nResult == kCommOk && nLen >= 27)
    {
        // The low three bits carry the mode: 0x22 leaves 2 and reads as 1, 0x20 leaves 0 and reads
        // as 0.
        nMode = (answer[2] & 7) == 2 ? 1 : 0;
        strPassword = commdetail::FieldText(answer + 19, kPasswordBytes);
    }
    return nResult;
}
