// The extended command set of printers whose system type is 10000 or more:
// 'E', a sub-command byte and little-endian parameters. Answers begin with a
// 6-byte header; a result code or a payload follows at byte 6, a text
// answer gives its length as int32 at byte 2.

#include <algorithm>

#include "comm/commassert.h"
#include "comm/commdetail.h"
#include "comm/comminterface.h"
#include "comm/commjson.h"
#include "comm/commtrace.h"
#include "foundation/binio.h"

using commdetail::AnswerI32;
using commdetail::Bytes;
using commdetail::Length;

namespace
{

// The wrappers that say so answer 1 without sending on older firmware.
constexpr int kNotCorvid = 1;

// The wait sleeps this long before each read, so it also sets how late a stop request or the end
// of an operation can be noticed.
constexpr auto kOperationPoll = std::chrono::milliseconds(200);
// Counts failures in a row; a read that shows the operation still running sets the count back to
// zero.
constexpr int kMaxFailedOperationReads = 3;
constexpr auto kWifiSearchPause = std::chrono::seconds(1);

// These limits are in seconds and bound the wait for an operation's end, not the exchange that
// starts it.
constexpr int kJobListTimeoutS = 10;
constexpr int kPrepareTimeoutS = 300;
constexpr int kNozzleDetectTimeoutS = 120;
constexpr int kAutoLevelTimeoutS = 300;
constexpr int kLevelStepTimeoutS = 60;
constexpr int kWifiConnectTimeoutS = 30;

constexpr size_t kTimeTextField = 32;
constexpr size_t kSenderField = 32;
// The sender name the job commands give the printer.
const char* const kReprintSender = "Server_client";

// Gives the bare two-byte frame; callers append any parameters themselves, as the reprint and
// network commands do.
std::string Command(uint8_t nSub)
{
    std::string cmd;
    ByteWriter(cmd).U8('E').U8(nSub);
    return cmd;
}

// Gives a six-byte frame with the value low byte first: Command('F', 3) is 'E', 'F', 3, 0, 0, 0.
// List commands pass their item count here and append the items after it.
std::string Command(uint8_t nSub, int32_t nValue)
{
    std::string cmd;
    ByteWriter(cmd).U8('E').U8(nSub).I32(nValue);
    return cmd;
}

// Runs fn(first, count) over consecutive chunks of at most nChunk items, up
// to the first chunk that fails; its result, or 0.
template <typename F>
int InChunks(size_t nTotal, int nChunk, F fn)
{
    // With 1000 items and nChunk 511, fn gets (0, 511) and then (511, 489). With no items fn is
    // not called and the result is kCommOk, so callers may index their vectors inside fn without
    // an empty check.
    for (size_t nFirst = 0; nFirst < nTotal; nFirst += static_cast<size_t>(nChunk))
    {
        const int nCount = static_cast<int>(std::min<size_t>(nChunk, nTotal - nFirst));
        const int nResult = fn(nFirst, nCount);
        // Chunks that already succeeded are not undone, so a failure can leave a list partly
        // processed.
        if (nResult != kCommOk)
            return nResult;
    }
    return kCommOk;
}

}  // namespace

// --- base operations ------------------------------------------------------------

int CCommInterface::Corvid_Exec(const uint8_t* pCmd, int nCmdLen, int nOperateVar, int nTimeoutS)
{
    // Sends one command and, if the printer accepts it and nOperateVar is positive, polls that
    // variable until the operation ends. The result is then the wait's result, not the code of the
    // first answer.
    COMM_ASSERT(IsCorvid(), "IsCorvid()");
    // Zeroed in advance because the four-byte read at offset 6 may reach past a short answer.
    uint8_t resBuf[256] = {};
    int nRetLen = static_cast<int>(sizeof resBuf);
    int nResult;
    if (GetResponse(pCmd, resBuf, nCmdLen, &nRetLen) != kCommOk)
    {
        nResult = kCorvidExchangeFailed;
    }
    else
    {
        COMM_ASSERT(nRetLen < int(sizeof(resBuf)), "nRetLen<int(sizeof(resBuf))");
        if (nRetLen <= 6)
        {
            nResult = kCorvidAnswerShort;
        }
        else
        {
            // 7 to 9 bytes: the missing bytes of the code read as zero.
            nResult = ByteReader::FromLittleEndian<int32_t>(resBuf + 6);
            // Code 0 means started. Code 1 counts as started for the '!' command alone: there it
            // leads to the wait, while for 0x1E the same 1 goes back to the caller at once.
            const bool bStarted = nResult == 0 || (nResult == 1 && nCmdLen > 1 && pCmd[1] == '!');
            if (bStarted && nOperateVar > 0)
                nResult = Corvid_WaitOperateExit(nOperateVar, nTimeoutS);
        }
    }
    if (nResult != 0)
        CommTrace("Corvid_Exec() Error Code:%d", nResult);
    return nResult;
}

// Reads the operation variable until it leaves the positive range: zero is success, a negative
// value is the operation's own error code and is passed through, a positive value means still
// running.
int CCommInterface::Corvid_WaitOperateExit(int nOperateVar, int nTimeoutS)
{
    CommClock& clock = Clock();
    const CommClock::TimePoint start = clock.Now();
    int nFailedReads = 0;
    for (;;)
    {
        clock.Sleep(kOperationPoll);
        // A stop ends only the waiting here; no command is sent to the printer to end its
        // operation.
        if (m_bStop)
        {
            CommTrace("Corvid_WaitOperateExit() stop by user  Error Code: %d", kCommStopped);
            return kCommStopped;
        }
        const int32_t nNumber = nOperateVar;
        int32_t nValue = 0;
        // A connection that no longer reports extended firmware is handled like a failed exchange,
        // so both lead to kOperationUnreadable after three in a row.
        if (!IsCorvid() || Corvid_GetSysVars(1, &nNumber, &nValue) != kCommOk)
        {
            if (++nFailedReads >= kMaxFailedOperationReads)
            {
                CommTrace("Corvid_WaitOperateExit Operate:%d  Error Code: %d", nOperateVar,
                          kOperationUnreadable);
                return kOperationUnreadable;
            }
            // Skips the timeout test, which cannot prolong the wait much because the third
            // consecutive failure returns.
            continue;
        }
        if (nValue == 0)
            return 0;
        if (nValue < 0)
        {
            CommTrace("Corvid_WaitOperateExit  Error Code: %d", nValue);
            return nValue;
        }
        // Makes the limit apply to consecutive failures: after fail, fail, running, fail the count
        // is 1 and polling goes on.
        nFailedReads = 0;
        // Tested after the value, so an operation found finished on a late poll still returns its
        // real result. Widening to 64 bits before the multiplication keeps a large timeout from
        // overflowing int.
        if (clock.ElapsedMs(start) > int64_t{nTimeoutS} * 1000)
        {
            CommTrace("Corvid_WaitOperateExit Operate:%d  Error Code: %d", nOperateVar,
                      kOperationTimeout);
            return kOperationTimeout;
        }
    }
}

// --- access ----------------------------------------------------------------------

int CCommInterface::Corvid_AccessStatus()
{
    const std::string cmd = Command(0x01);
    const int nResult = Corvid_Standard_Response(Bytes(cmd), Length(cmd));
    // Only negative results are errors; zero and positive answers carry the status and go to the
    // caller untraced.
    if (nResult < 0)
        CommTrace("Corvid_AccessStatus() Error Code:%d", nResult);
    return nResult;
}

int CCommInterface::AccessStatus()
{
    return IsCorvid() ? Corvid_AccessStatus() : kNotCorvid;
}

int CCommInterface::Corvid_AcquireAccess(int nValue)
{
    const std::string cmd = Command(0x03, nValue);
    const int nResult = Corvid_Standard_Response(Bytes(cmd), Length(cmd));
    if (nResult < 0)
        CommTrace("Corvid_AcquireAccess() Error Code:%d", nResult);
    return nResult;
}

int CCommInterface::AcquireAccess(int nValue)
{
    return IsCorvid() ? Corvid_AcquireAccess(nValue) : kNotCorvid;
}

bool CCommInterface::TryAcquireAccess(int nValue)
{
    // Older firmware counts as granted without an exchange. On extended firmware only a positive
    // answer grants access, so 0 is a refusal here although Corvid_AcquireAccess does not trace it
    // as an error.
    return !IsCorvid() || Corvid_AcquireAccess(nValue) > 0;
}

// --- system variables ---------------------------------------------------------------

int CCommInterface::Corvid_GetSysVars(int nCount, const int32_t* pNumbers, int32_t* pValues)
{
    // An empty request succeeds without an exchange and leaves pValues untouched.
    if (nCount <= 0)
        return kCommOk;
    int nResult = kCommOk;
    // The limit comes from the answer buffer: 6 header bytes plus 4 for each of 1022 values is
    // 4094, which still fits in 4096.
    if (nCount > kMaxSysVarsPerCall)
    {
        // The frame would not fit; GetSysVarList splits long lists.
        COMM_ASSERT(nCount <= kMaxSysVarsPerCall, "nCount<=1022");
        nResult = kCorvidExchangeFailed;
    }
    else
    {
        // The frame holds the count and then the variable numbers; the answer brings the values in
        // the same order after its header, without repeating the numbers.
        std::string cmd = Command('F', nCount);
        ByteWriter writer(cmd);
        for (int i = 0; i < nCount; ++i)
            writer.I32(pNumbers[i]);
        uint8_t answer[4096] = {};
        // Passed in as the buffer's capacity and read back as the length received, so it must be
        // set again before each exchange.
        int nLen = static_cast<int>(sizeof answer);
        if (GetResponse(Bytes(cmd), answer, Length(cmd), &nLen) != kCommOk)
            nResult = kCorvidExchangeFailed;
        else if (nLen < 6 + 4 * nCount)
            nResult = kCorvidAnswerShort;
        else
            for (int i = 0; i < nCount; ++i)
                pValues[i] = ByteReader::FromLittleEndian<int32_t>(answer + 6 + 4 * i);
    }
    // Values are stored only after the length check (three variables need 18 bytes), so on failure
    // pValues keeps its old contents.
    if (nResult != kCommOk)
        CommTrace("Corvid_GetSysVars  Error Code: %d", nResult);
    return nResult;
}

int CCommInterface::GetSysVar(int nNumber, int& nValue)
{
    if (!IsCorvid())
        return kNotCorvid;
    const int32_t nVar = nNumber;
    // Read into a local so that the caller's nValue changes only on success.
    int32_t nRead = 0;
    const int nResult = Corvid_GetSysVars(1, &nVar, &nRead);
    if (nResult == kCommOk)
        nValue = nRead;
    return nResult;
}

int CCommInterface::GetSysVarList(const std::vector<int32_t>& numbers, std::vector<int32_t>& values)
{
    if (!IsCorvid())
        return kNotCorvid;
    // Collects all chunks first; values is replaced only when each one succeeded, so callers never
    // see a half-filled list.
    std::vector<int32_t> read(numbers.size());
    const int nResult =
        InChunks(numbers.size(), kMaxSysVarsPerCall,
                 [&](size_t nFirst, int nCount)
                 { return Corvid_GetSysVars(nCount, &numbers[nFirst], &read[nFirst]); });
    if (nResult == kCommOk)
        values = std::move(read);
    return nResult;
}

int CCommInterface::Corvid_SetSysvars(int nCount, const std::pair<int32_t, int32_t>* pPairs)
{
    if (nCount <= 0)
        return kCommOk;
    int nResult = kCommOk;
    // A pair takes 8 bytes, so 511 pairs after the 6-byte start make a frame of 4094 bytes.
    if (nCount > kMaxSysVarSetsPerCall)
    {
        COMM_ASSERT(nCount <= kMaxSysVarSetsPerCall, "nCount<=511");
        nResult = kCorvidExchangeFailed;
    }
    else
    {
        std::string cmd = Command('G', nCount);
        ByteWriter writer(cmd);
        for (int i = 0; i < nCount; ++i)
            writer.I32(pPairs[i].first).I32(pPairs[i].second);
        uint8_t answer[4096] = {};
        int nLen = static_cast<int>(sizeof answer);
        // The answer's number at byte 6 must equal the count sent. If 3 pairs went out and it says
        // 2, the call fails with kCorvidAnswerShort.
        int32_t nSet = 0;
        if (GetResponse(Bytes(cmd), answer, Length(cmd), &nLen) != kCommOk)
            nResult = kCorvidExchangeFailed;
        else if (!AnswerI32(answer, nLen, 6, nSet) || nSet != nCount)
            nResult = kCorvidAnswerShort;
    }
    if (nResult != kCommOk)
        CommTrace("Corvid_SetSysvars  Error Code: %d", nResult);
    return nResult;
}

int CCommInterface::SetSysVar(int nNumber, int nValue)
{
    if (!IsCorvid())
        return kNotCorvid;
    const std::pair<int32_t, int32_t> pair(nNumber, nValue);
    return Corvid_SetSysvars(1, &pair);
}

int CCommInterface::SetSysVarList(const std::vector<std::pair<int32_t, int32_t>>& pairs)
{
    if (!IsCorvid())
        return kNotCorvid;
    // Pairs go out in list order. When a later chunk fails, the earlier ones have already been
    // accepted by the printer, so an error does not mean that nothing changed.
    return InChunks(pairs.size(), kMaxSysVarSetsPerCall,
                    [&](size_t nFirst, int nCount)
                    { return Corvid_SetSysvars(nCount, &pairs[nFirst]); });
}

// --- text answers ----------------------------------------------------------------------

int CCommInterface::ReadTextParts(uint8_t nSub, const char* szLabel, bool bWifi,
                                  std::string& strOut)
{
    // Asks for numbered parts from 0 and joins them without a separator until an empty part ends
    // the text. After an error strOut keeps the parts read so far, so callers must check the
    // result before using it.
    strOut.clear();
    for (int nPart = 0; nPart < kMaxTextParts; ++nPart)
    {
        const std::string cmd = Command(nSub, nPart);
        uint8_t answer[4096] = {};
        int nLen = static_cast<int>(sizeof answer);
        int nResult = kCommOk;
        if (GetResponse(Bytes(cmd), answer, Length(cmd), &nLen) != kCommOk)
            nResult = kCorvidExchangeFailed;
        else if (nLen < 6)
            nResult = kCorvidAnswerShort;
        if (nResult != kCommOk)
        {
            CommTrace("%s  Error Code: %d", szLabel, nResult);
            return nResult;
        }
        const std::string strText = commdetail::ExtendedText(answer, nLen);
        // The normal end of the text. Reaching kMaxTextParts also returns kCommOk, with what was
        // collected up to then.
        if (strText.empty())
            return kCommOk;
        // The scan is still running, so this answer is not added to the list. It uses up one of
        // the kMaxTextParts rounds, which keeps the waiting bounded.
        if (bWifi && strText == "Searching")
        {
            Clock().Sleep(kWifiSearchPause);
            continue;
        }
        // A status and not a network entry: it ends the list successfully and stays out of the
        // text.
        if (bWifi && strText == "Wifi disabled")
            return kCommOk;
        strOut += strText;
    }
    return kCommOk;
}

int CCommInterface::Corvid_GetJobTaskList(bool bFull, std::string& strList)
{
    return ReadTextParts(bFull ? 0x14 : 0x0A, "Corvid_GetJobTaskList", false, strList);
}

int CCommInterface::GetJobList(std::string& strList)
{
    return Corvid_GetJobTaskList(false, strList);
}

int CCommInterface::GetJobListFull(std::string& strList)
{
    return Corvid_GetJobTaskList(true, strList);
}

int CCommInterface::Corvid_AP_GetList(std::string& strList)
{
    return ReadTextParts('7', "Corvid_AP_GetList", true, strList);
}

int CCommInterface::Corvid_GetCurJobInfo(std::string& strInfo)
{
    const std::string cmd = Command(0x0B);
    uint8_t answer[4095] = {};
    int nLen = static_cast<int>(sizeof answer);
    int nResult = kCommOk;
    // The announced text must lie within the received bytes after the 6-byte header. An answer of
    // 20 bytes may announce up to 14; 15 is refused. A negative length is treated as 0 for this
    // test.
    int32_t nTextLen = 0;
    if (GetResponse(Bytes(cmd), answer, Length(cmd), &nLen) != kCommOk)
        nResult = kCorvidExchangeFailed;
    else if (!AnswerI32(answer, nLen, 2, nTextLen) || std::max(nTextLen, 0) >= nLen - 5)
        nResult = kCorvidAnswerShort;
    if (nResult != kCommOk)
    {
        CommTrace("Corvid_GetCurJobInfo() Error Code:%d", nResult);
        return nResult;
    }
    strInfo = commdetail::ExtendedText(answer, nLen);
    return kCommOk;
}

// --- the job queue ---------------------------------------------------------------------

int CCommInterface::Corvid_DeleteJobTask(int nFlag, int nJobId)
{
    // The flag picks both the command and the variable to wait on; the two must stay paired, or
    // the wait would follow a different operation.
    const std::string cmd = Command(nFlag == 0 ? 0x0C : 0x15, nJobId);
    return Corvid_Exec(Bytes(cmd), Length(cmd), nFlag == 0 ? kOpDeleteJob : kOpClearJobs,
                       kJobListTimeoutS);
}

int CCommInterface::Corvid_AdjustJobSequence(int nJobId, bool bFlag)
{
    // As with deletion, command and operation variable change together: true moves the job down,
    // false moves it up.
    const std::string cmd = Command(bFlag ? 0x0E : 0x0D, nJobId);
    return Corvid_Exec(Bytes(cmd), Length(cmd), bFlag ? kOpJobDown : kOpJobUp, kJobListTimeoutS);
}

int CCommInterface::Corvid_ReprintTask(const int32_t* pJobIds, int nCount, int nValue)
{
    if (!IsCorvid())
        return kNotCorvid;
    int nResult;
    if (nCount < 0 || nCount > 255)
    {
        // The count travels in one byte; a wrapped count would reprint other jobs.
        COMM_ASSERT(nCount >= 0 && nCount <= 255, "nCount>=0 && nCount<=255");
        nResult = kCorvidExchangeFailed;
    }
    else
    {
        // The layout is value byte, count byte, job ids, time text, sender name. Only the low 8
        // bits of nValue travel.
        std::string cmd = Command(0x16);
        ByteWriter writer(cmd);
        writer.U8(static_cast<uint8_t>(nValue)).U8(static_cast<uint8_t>(nCount));
        for (int i = 0; i < nCount; ++i)
            writer.I32(pJobIds[i]);
        writer.FixedText(LocalTimeText(), kTimeTextField).FixedText(kReprintSender, kSenderField);
        uint8_t answer[4096] = {};
        int nLen = static_cast<int>(sizeof answer);
        // The result tells only whether the exchange worked; the answer's bytes are not examined.
        nResult = GetResponse(Bytes(cmd), answer, Length(cmd), &nLen);
    }
    if (nResult != kCommOk)
        CommTrace("Corvid_ReprintTask Can't reprint task cmd  Error Code: %d", nResult);
    return nResult;
}

int CCommInterface::Corvid_CanPrepareJob(int nJobId)
{
    if (!IsCorvid())
        return kNotCorvid;
    const std::string cmd = Command(0x1F, nJobId);
    return Corvid_Standard_Response(Bytes(cmd), Length(cmd));
}

int CCommInterface::Corvid_PrepareJob(int nJobId)
{
    const std::string cmd = Command(0x1E, nJobId);
    // Returns only when preparation has ended, failed, been stopped or timed out, so call it from
    // a thread that may block for minutes.
    return Corvid_Exec(Bytes(cmd), Length(cmd), kOpPrepareJob, kPrepareTimeoutS);
}

int CCommInterface::Corvid_StartJob(int nJobId)
{
    if (!IsCorvid())
        return kNotCorvid;
    // The space is sub-command 0x20. Unlike the prepare commands, this one returns the printer's
    // answer without waiting on an operation variable.
    const std::string cmd = Command(' ', nJobId);
    return Corvid_Standard_Response(Bytes(cmd), Length(cmd));
}

int CCommInterface::Corvid_PrepareAndStartJob(int nJobId)
{
    // Corvid_Exec recognises this sub-command byte and accepts answer 1 as started, so a change
    // here must be matched there.
    const std::string cmd = Command('!', nJobId);
    return Corvid_Exec(Bytes(cmd), Length(cmd), kOpPrepareAndStartJob, kPrepareTimeoutS);
}

int CCommInterface::Corvid_Print_Cmd(int nCmd)
{
    if (!IsCorvid())
        return kNotCorvid;
    std::string cmd = Command('"');
    // The parameter is a single byte, not an int32, so the overload of Command with a value cannot
    // be used.
    cmd += static_cast<char>(nCmd);
    return Corvid_Standard_Response(Bytes(cmd), Length(cmd));
}

int CCommInterface::Corvid_cmd_AutoPrintFlag(bool bSet, bool bOn)
{
    int nResult = kNotCorvid;
    if (IsCorvid())
    {
        // The value -1 asks for the current flag, and bOn is then ignored; 0 and 1 set it.
        const std::string cmd = Command('S', bSet ? (bOn ? 1 : 0) : -1);
        nResult = Corvid_Standard_Response(Bytes(cmd), Length(cmd));
    }
    if (nResult != 0)
        CommTrace("Corvid_cmd_AutoPrintFlag() Error Code:%d", nResult);
    return nResult;
}

// --- printer-side operations -----------------------------------------------------------

int CCommInterface::ResetPrinterSDCard()
{
    const std::string cmd = Command('(');
    // Operation variable 0 turns the wait off, so the result is the code from the first answer and
    // the timeout has no effect.
    return Corvid_Exec(Bytes(cmd), Length(cmd), 0, 0);
}

int CCommInterface::RunNozzleDetect()
{
    const std::string cmd = Command(')');
    return Corvid_Exec(Bytes(cmd), Length(cmd), kOpNozzleDetect, kNozzleDetectTimeoutS);
}

int CCommInterface::RunAutoLevel()
{
    const std::string cmd = Command('*');
    return Corvid_Exec(Bytes(cmd), Length(cmd), kOpAutoLevel, kAutoLevelTimeoutS);
}

int CCommInterface::RunLevelStep()
{
    const std::string cmd = Command('P');
    return Corvid_Exec(Bytes(cmd), Length(cmd), kOpLevelStep, kLevelStepTimeoutS);
}

// --- networks --------------------------------------------------------------------------

int CCommInterface::Corvid_AP_GetSSID(uint8_t (&record)[64])
{
    const std::string cmd = Command('6');
    uint8_t answer[4095] = {};
    int nLen = static_cast<int>(sizeof answer);
    int nResult = kCommOk;
    if (GetResponse(Bytes(cmd), answer, Length(cmd), &nLen) != kCommOk)
        nResult = kCorvidExchangeFailed;
    else if (nLen <= 70)
        nResult = kCorvidAnswerShort;
    if (nResult != kCommOk)
    {
        CommTrace("Corvid_AP_GetSSID() Error Code:%d", nResult);
        return nResult;
    }
    // Copies answer bytes 6 to 69 as received. No terminator is added, so readers must bound any
    // text in the record by its 64 bytes.
    std::copy(answer + 6, answer + 70, record);
    return kCommOk;
}

int CCommInterface::Corvid_AP_ConnectAP(const std::string& strName, const std::string& strPassword)
{
    if (!IsCorvid())
        return kNotCorvid;
    // The network name only: the password and the text that holds it stay out.
    CommTrace("Corvid_AP_ConnectAP() apName: %s", strName.c_str());
    std::string cmd = Command('8');
    cmd += JsonObjectText({{"ap_ssid", strName}, {"ap_pw", strPassword}});
    // Zeroed so that a result code cut short at 7 to 9 bytes reads its missing bytes as zero.
    uint8_t answer[64] = {};
    int nLen = static_cast<int>(sizeof answer);
    int nResult;
    if (GetResponse(Bytes(cmd), answer, Length(cmd), &nLen) != kCommOk)
        nResult = kCorvidExchangeFailed;
    else if (nLen <= 6)
        nResult = kCorvidAnswerShort;
    else
        nResult = ByteReader::FromLittleEndian<int32_t>(answer + 6);
    // Code 0 means only that the printer took the request; whether the connection succeeded comes
    // from the operation variable. Any other code is returned without a wait.
    if (nResult == 0)
        nResult = Corvid_WaitOperateExit(kOpWifiConnect, kWifiConnectTimeoutS);
    if (nResult != 0)
        CommTrace("Corvid_AP_ConnectAP  Error Code: %d", nResult);
    return nResult;
}

int CCommInterface::Corvid_AP_GetCurrentNetworkInfo(int nSelector, std::string& strInfo)
{
    // Selector 1 reads with '2' and any other value with '3'; the setter splits the same way
    // between '4' and '5'.
    const std::string cmd = Command(nSelector == 1 ? '2' : '3', 0);
    uint8_t answer[4096] = {};
    int nLen = static_cast<int>(sizeof answer);
    int nResult = kCommOk;
    if (GetResponse(Bytes(cmd), answer, Length(cmd), &nLen) != kCommOk)
        nResult = kCorvidExchangeFailed;
    else if (nLen < 6)
        nResult = kCorvidAnswerShort;
    if (nResult != kCommOk)
    {
        CommTrace("Corvid_AP_GetCurrentNetworkInfo() Error Code:%d", nResult);
        return nResult;
    }
    strInfo = commdetail::ExtendedText(answer, nLen);
    return kCommOk;
}

int CCommInterface::Corvid_AP_SetCurrentNetworkInfoForStatic(int nSelector,
                                                             const std::string& strSettings)
{
    std::string cmd = Command(nSelector == 1 ? '4' : '5');
    // The settings text follows the sub-command directly, unchanged and without a length, so the
    // caller must supply it in the form the printer expects.
    cmd += strSettings;
    uint8_t answer[4096] = {};
    int nLen = static_cast<int>(sizeof answer);
    // An answer that holds just the 6-byte header is enough for success; no result code is read
    // from it.
    int nResult = kCommOk;
    if (GetResponse(Bytes(cmd), answer, Length(cmd), &nLen) != kCommOk)
        nResult = kCorvidExchangeFailed;
    else if (nLen < 6)
        nResult = kCorvidAnswerShort;
    if (nResult != kCommOk)
        CommTrace("Corvid_AP_SetCurrentNetworkInfoForStatic  Error Code: %d", nResult);
    return nResult;
}
