// Motion programs into classic printers: streamed into the live command
// buffer as it frees places, stored in a program slot in verified blocks,
// and short programs converted from text lines and run at once.

#include <algorithm>
#include <cstdio>

#include "PathPlan/GCode.h"
#include "comm/commassert.h"
#include "comm/commdetail.h"
#include "comm/comminterface.h"
#include "comm/commtrace.h"
#include "foundation/binio.h"

using commdetail::AnswerI32;

namespace
{

// Batch sizes: older firmware takes three commands per batch.
constexpr int kFirmwareSmallBatches = 331;
// Firmware up to and including 331 gets batches of this size; from 332 on BatchSize returns
// MAXCMDINONELINE.
constexpr int kSmallBatch = 3;
constexpr int kFirmwareBlockMode = 346;  // above: verified block storage
// A stored program has at most 64 records: it is inserted only when the
// buffer has room for all of them.
constexpr int kStoredProgramRoom = 64;
constexpr auto kForcedPause = std::chrono::milliseconds(200);
constexpr int kClassicBatchPauseMs = 1;
constexpr int kExtendedBatchPauseMs = 50;
constexpr int kIterationBase = 1000;  // beside one iteration per ten commands

constexpr int kVarSaveCount = 193;  // saves since it was last set to 0
constexpr int kVarStreamControl = 28;
constexpr int kVarMotionClock = 75;
// Commands in one message, not messages per save. kCmdsPerSave has to be a multiple of it, because
// SendVerifyBlocks sends whole batches and would leave out a remainder.
constexpr int kBatchPerSave = 70;
constexpr auto kVerifyPause = std::chrono::milliseconds(100);
constexpr auto kBlockPause = std::chrono::milliseconds(10);
// The first try counts too, so a block is repeated at most five times.
constexpr int kBlockAttempts = 6;
constexpr int kStoreWaitMs = 5;
constexpr int kStreamWaitMs = 1000;
constexpr int kExecBatch = 3;

// SelectStoredProgram reports only success (1) or failure (0).
constexpr int kSelectFailed = kCommReadFailed;

int BatchSize(int nFirmwareVer)
{
    return nFirmwareVer <= kFirmwareSmallBatches ? kSmallBatch : MAXCMDINONELINE;
}

void SetProgress(std::atomic<int>* pProgress, ProgressText* pText, double dPercent)
{
    if (pProgress != nullptr)
        *pProgress = static_cast<int>(dPercent);
    if (pText != nullptr)
    {
        char szText[64];
        std::snprintf(szText, sizeof szText, "\nSending NC code --- %.1f %%", dPercent);
        pText->Set(szText);
    }
}

}  // namespace

// Seeds the word source from which SendCmdbyBlockMode builds its filler command.
void CCommInterface::SeedFillerWords(uint64_t nSeed)
{
    m_FillerWords.Seed(nSeed);
}

// One round of streaming: asks for the free places, sends at most that many commands from nIndex
// on and moves nIndex forward. kCommOk does not mean that something was sent; the caller has to
// look at nIndex and call again.
int CCommInterface::SendCmdToFreeBuf(const MotionCmdRange& range, size_t& nIndex, bool& bForce)
{
    const uint8_t query[1] = {'F'};
    uint8_t answer[8] = {};
    int nLen = static_cast<int>(sizeof answer);
    // A 32-bit count: a data byte 0x06 in it is no end of the answer.
    int nResult = GetResponse(query, answer, 1, &nLen, 4);
    int32_t nFree = 0;
    if (nResult == kCommOk && !AnswerI32(answer, nLen, 0, nFree))
        nResult = kCommReadFailed;
    if (nResult != kCommOk)
    {
        CommTrace("SendCmdToFreeBuf() Error Code:%d", nResult);
        return nResult;
    }
    // A full buffer is no error: the round ends with nothing sent. If bForce is set, one command
    // goes out anyway after a pause, and the flag is cleared so that the next full buffer is
    // waited for.
    if (nFree == 0)
    {
        if (!bForce)
            return kCommOk;
        bForce = false;
        nFree = 1;
        Clock().Sleep(kForcedPause);
    }
    if (nFree < 0)
        return kCommOk;
    CommTrace("SendCmdToFreeBuf() Before send cmd, free buf: %d", nFree);

    const size_t nBatch = static_cast<size_t>(BatchSize(m_PrinterInfo.nFirmwareVer));
    const int nPauseMs = IsCorvid() ? kExtendedBatchPauseMs : kClassicBatchPauseMs;
    std::vector<MotionCmd> batch;
    batch.reserve(nBatch);
    while (nFree > 0 && nIndex < range.size())
    {
        const MotionCmd& cmd = range[nIndex];
        // A call is not sent as a record: it becomes a request to insert the stored program. The
        // commands batched before it must go out first, or the inserted program would run ahead of
        // them.
        if (cmd.CmdType == CALLCOMMAND)
        {
            nResult = SendProgCmdsAtOnce(batch, nPauseMs);
            if (nResult != kCommOk)
            {
                CommTrace("SendCmdToFreeBuf() Error Code:%d", nResult);
                return nResult;
            }
            // nFree has already been lowered by the commands batched in this round. With exactly
            // 64 places left the call still waits: nIndex stays on it and a later round tries
            // again.
            if (nFree > kStoredProgramRoom)
            {
                CommTrace("SendCmdToFreeBuf() Load rom prog when send program");
                // The program number travels as a digit character: 3 is sent as "L3".
                const uint8_t load[2] = {'L', static_cast<uint8_t>('0' + cmd.Int(1))};
                uint8_t loaded[4] = {};
                int nLoadedLen = static_cast<int>(sizeof loaded);
                nResult = GetResponse(load, loaded, 2, &nLoadedLen);
                int32_t nRecords = 0;
                if (nResult == kCommOk && !AnswerI32(loaded, nLoadedLen, 0, nRecords))
                    nResult = kCommReadFailed;
                if (nResult != kCommOk)
                {
                    CommTrace("SendCmdToFreeBuf() Error Code:%d", nResult);
                    return nResult;
                }
                // An answer of 0 inserted nothing: the command is tried again.
                if (nRecords != 0)
                    ++nIndex;
            }
            // The insertion used places that nFree does not account for, so the round ends here
            // and the next one asks the printer afresh.
            return kCommOk;
        }
        // The batch is not cleared in this function, so the loop depends on SendProgCmdsAtOnce
        // leaving it empty.
        batch.push_back(cmd);
        // A command counts as soon as it is batched. After a failed send nIndex may therefore be
        // ahead of what was sent, and it is no point to resume from; SendJobCmdData gives up on
        // such an error.
        ++nIndex;
        --nFree;
        if (batch.size() >= nBatch)
        {
            nResult = SendProgCmdsAtOnce(batch, nPauseMs);
            if (nResult != kCommOk)
            {
                CommTrace("SendCmdToFreeBuf() Error Code:%d", nResult);
                return nResult;
            }
        }
    }
    // Sends the last, shorter batch: with 7 places free and batches of 3, two go out in the loop
    // and one command is left for here.
    return SendProgCmdsAtOnce(batch, nPauseMs);
}

// Repeats SendCmdToFreeBuf until nIndex reaches the end of the range. An error or a stop ends the
// transfer with the commands sent so far left in the printer; cleaning up is the caller's part.
int CCommInterface::SendJobCmdData(const MotionCmdRange& range, std::atomic<int>* pProgress,
                                   ProgressText* pText, int nWaitMs)
{
    DeviceThreadGuard guard(this);
    if (!guard.Owned())
    {
        CommTrace("SendJobCmdData() Error Code:%d", kCommReserved);
        return kCommReserved;
    }
    const size_t n = range.size();
    // Used only when nWaitMs is 0, where a buffer that stays full would otherwise be polled
    // forever. 20000 commands allow 2000 + 1000 = 3000 rounds.
    const size_t nLimit = n / 10 + kIterationBase;
    size_t nIndex = 0, nIterations = 0;
    bool bForce = false;
    while (nIndex < n)
    {
        const int nResult = SendCmdToFreeBuf(range, nIndex, bForce);
        if (nResult != kCommOk)
        {
            CommTrace("SendJobCmdData() Error Code:%d", nResult);
            return nResult;
        }
        // Looked at after a round, so one round is sent even if the flag was set before the start,
        // and a stop during the last round still reports kStreamStopped.
        if (m_bStop)
        {
            CommTrace("SendJobCmdData() stop by user, Error Code:%d", kStreamStopped);
            return kStreamStopped;
        }
        SetProgress(pProgress, pText, static_cast<double>(nIndex) * 100.0 / static_cast<double>(n));
        if (nWaitMs == 0)
        {
            if (++nIterations > nLimit)
            {
                CommTrace("SendJobCmdData() Error Code:%d", kStreamNoProgress);
                return kStreamNoProgress;
            }
            continue;
        }
        Clock().Sleep(std::chrono::milliseconds(nWaitMs));
        std::string strStatus;
        // The status is for the trace alone; failing to read it does not end the transfer.
        if (GetCmdBufStatus(strStatus) != kCommOk)
            strStatus = "Can't get cmd buf status";
        CommTrace("SendJobCmdData() Wait after send cmd: %d, MCU cmd buf status: %s", nWaitMs,
                  strStatus.c_str());
    }
    return kCommOk;
}

// Sends one full block, asking for a save after every kCmdsPerSave commands, then compares the
// printer's count of saves with the number requested. nOffset moves only on success, so a repeated
// call writes the same block to the same place.
int CCommInterface::SendVerifyBlocks(const std::vector<MotionCmd>& cmds, int nSlot,
                                     int32_t& nOffset)
{
    COMM_ASSERT(cmds.size() == static_cast<size_t>(kCmdsPerVerifiedBlock), "cmds.size()==7000");
    if (cmds.size() != static_cast<size_t>(kCmdsPerVerifiedBlock))
        return kCommFailed;
    // Without this reset, saves of an earlier block or attempt would be counted with those of this
    // one.
    int nResult = SetVar(kVarSaveCount, 0);
    int32_t nSaveOffset = nOffset;
    std::vector<MotionCmd> batch;
    batch.reserve(kBatchPerSave);
    for (int nSave = 0; nSave < kSavesPerVerify && nResult == kCommOk; ++nSave)
    {
        for (int b = 0; b < kCmdsPerSave / kBatchPerSave && nResult == kCommOk; ++b)
        {
            // The second save (nSave 1) starts its third batch (b 2) at command kCmdsPerSave +
            // 140.
            const auto first = cmds.begin() + nSave * kCmdsPerSave + b * kBatchPerSave;
            batch.assign(first, first + kBatchPerSave);
            nResult = SendProgCmdsAtOnce(batch, 0);
        }
        // Commands that did not all get through must not be saved.
        if (nResult != kCommOk)
            break;
        std::string save;
        // The slot is a raw byte here, unlike the digit character of the 'L' request. The offset
        // grows with each save: from nOffset 0, the third request carries 2 *
        // kStorageUnitsPerSave.
        ByteWriter(save)
            .U8('c')
            .U8(static_cast<uint8_t>(nSlot))
            .U8(kStorageUnitsPerSave)
            .I32(nSaveOffset);
        nResult = GetResponse(commdetail::Bytes(save), nullptr, commdetail::Length(save), nullptr);
        nSaveOffset += kStorageUnitsPerSave;
    }
    if (nResult != kCommOk)
    {
        CommTrace("SendVerifyBlocks() Error Code:%d", nResult);
        return nResult;
    }
    Clock().Sleep(kVerifyPause);
    int nSaved = -1;
    nResult = GetVar(kVarSaveCount, nSaved);
    if (nResult != kCommOk)
    {
        CommTrace("SendVerifyBlocks() Error Code:%d", nResult);
        return nResult;
    }
    if (nSaved == kSavesPerVerify)
    {
        nOffset = nSaveOffset;
        CommTrace("SendVerifyBlocks() Success,  save blocks:%d", nOffset);
        return kCommOk;
    }
    CommTrace(
        "SendVerifyBlocks() ERROR **************  Saved block is different to send : %d/%d  "
        "Error Code: %d",
        nSaved, kSavesPerVerify, kTransferCountMismatch);
    return kTransferCountMismatch;
}

// Cuts the program into blocks of kCmdsPerVerifiedBlock and has each one confirmed before the
// next, since its offset follows from the one before. The range is emptied on every way out,
// failure and stop included, so the caller cannot send it again. An empty program sends nothing
// and succeeds. The caller holds m_SendMutex.
int CCommInterface::SendCmdbyBlockMode(MotionCmdRange& range, int nSlot,
                                       std::atomic<int>* pProgress, ProgressText* pText)
{
    int nState = -2;
    GetJobState(nState);
    CommTrace("SendCmdbyBlockMode() Get printer status before send data : %d", nState);
    const size_t n = range.size();
    // Rounds up: with blocks of 7000, a program of 15000 commands gives 21999 / 7000 = 3 blocks,
    // the last holding 1000 commands and 6000 fillers.
    const size_t nBlocks = (n + kCmdsPerVerifiedBlock - 1) / kCmdsPerVerifiedBlock;
    // SendVerifyBlocks accepts full blocks only, so the last one is padded with this end command.
    const MotionCmd filler = NewMotionCmd(ENDCOMMAND, m_FillerWords);
    int32_t nOffset = 0;
    // One block at a time: the program is read in place, never copied whole.
    std::vector<MotionCmd> block(kCmdsPerVerifiedBlock);
    for (size_t k = 0; k < nBlocks; ++k)
    {
        Clock().Sleep(kBlockPause);
        CommTrace("SendCmdbyBlockMode() send/verity block, count: %zu", k);
        const size_t nFirst = k * kCmdsPerVerifiedBlock;
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = nFirst + i < n ? range[nFirst + i] : filler;
        int nAttempt = 1;
        for (; nAttempt <= kBlockAttempts; ++nAttempt)
        {
            if (SendVerifyBlocks(block, nSlot, nOffset) == kCommOk)
                break;
            CommTrace("SendCmdbyBlockMode() SendVerifyBlocks failed, retry! - %d", nAttempt);
        }
        // The counter passes the limit only when every attempt failed. Whatever the cause, the
        // caller gets kTransferCountMismatch; the single codes are in the trace.
        if (nAttempt > kBlockAttempts)
        {
            range.clear();
            CommTrace("SendCmdbyBlockMode() Error Code:%d", kTransferCountMismatch);
            return kTransferCountMismatch;
        }
        // A stop takes effect between blocks, after the current one has been confirmed.
        if (m_bStop)
        {
            range.clear();
            CommTrace("SendCmdbyBlockMode() stop by user, Error Code:%d", kStreamStopped);
            return kStreamStopped;
        }
        // The padded last block would overshoot: 10000 commands in two blocks of 7000 give 140 %,
        // held at 100.
        SetProgress(pProgress, pText,
                    std::min(100.0, static_cast<double>((k + 1) * kCmdsPerVerifiedBlock) * 100.0 /
                                        static_cast<double>(n)));
    }
    range.clear();
    return kCommOk;
}

// Newer firmware takes verified blocks; up to version 346 the slot is selected first and the
// commands are then streamed to it. The mutex is held for the whole transfer, so it cannot mix
// with that of StreamJobProgram.
int CCommInterface::StoreJobProgram(MotionCmdRange& range, int nSlot, std::atomic<int>* pProgress,
                                    ProgressText* pText)
{
    COMM_ASSERT(!IsCorvid(), "!IsCorvid()");
    std::lock_guard<std::mutex> transfer(m_SendMutex);
    if (m_PrinterInfo.nFirmwareVer > kFirmwareBlockMode)
        return SendCmdbyBlockMode(range, nSlot, pProgress, pText);
    if (SelectStoredProgram(nSlot, 1) != 1)
    {
        CommTrace("StoreJobProgram() Can't select program %d  Error Code: %d", nSlot,
                  kSelectFailed);
        return kSelectFailed;
    }
    return SendJobCmdData(range, pProgress, pText, kStoreWaitMs);
}

// Starts execution on the cleared buffer before the first command is sent: places come free as
// commands are executed, which lets a program longer than the buffer pass through.
int CCommInterface::StreamJobProgram(MotionCmdRange& range, std::atomic<int>* pProgress,
                                     ProgressText* pText)
{
    std::lock_guard<std::mutex> transfer(m_SendMutex);
    int nResult = ClearProgram();
    if (nResult == kCommOk)
        nResult = ExecProgram();
    if (nResult == kCommOk)
        nResult = SendJobCmdData(range, pProgress, pText, kStreamWaitMs);
    if (nResult == kCommOk)
        return kCommOk;
    // The printer may have run part of the program: leave it stopped, cold
    // and ready.
    StopAllMotors();
    // The results of these steps are not checked, so one failing does not keep the others from
    // being tried, and the caller gets the error that ended the stream. A stop by the user comes
    // through here too.
    SetHeaterOn(kHeaterNozzle0, 0);
    SetHeaterOn(kHeaterNozzle1, 0);
    SetHeaterOn(kHeaterPlatform, 0);
    SetVar(kVarStreamControl, 0);
    SetJobState(1);
    CommTrace("StreamJobProgram() Error Code:%d", nResult);
    return nResult;
}

// Unlike streaming, sends the whole program first and starts it last. It does not ask for free
// places, so the program has to be short enough for the buffer.
int CCommInterface::ExecGCode(const std::vector<std::string>& lines)
{
    const PrinterInfo info = CopyPrinterInfo();
    float scale[8];
    for (int i = 0; i < 4; ++i)
        scale[i] = static_cast<float>(info.dStepsPerMM[i]);
    for (int i = 4; i < 8; ++i)
        scale[i] = 100.0f;
    int nClock = 0;
    int nResult = GetVar(kVarMotionClock, nClock);
    if (nResult != kCommOk)
    {
        CommTrace("ExecGCode() Error Code:%d", nResult);
        return nResult;
    }
    CMotionProgam program;
    // Converting comes before ClearProgram, so lines that cannot be converted leave the printer's
    // program as it was.
    if (program.ConvertGCodeLines(lines, scale, nClock) < 1)
    {
        CommTrace("ExecGCode() Can't convert the program  Error Code: %d", kCommFailed);
        return kCommFailed;
    }
    nResult = ClearProgram();
    std::vector<MotionCmd>& cmds = program.m_Commands;
    std::vector<MotionCmd> batch;
    // Seven commands go out as 3, 3 and 1. If ClearProgram failed, the loop is skipped and the
    // check below returns its error.
    for (size_t nFirst = 0; nFirst < cmds.size() && nResult == kCommOk; nFirst += kExecBatch)
    {
        batch.assign(
            cmds.begin() + static_cast<std::ptrdiff_t>(nFirst),
            cmds.begin() + static_cast<std::ptrdiff_t>(std::min(cmds.size(), nFirst + kExecBatch)));
        nResult = SendProgCmdsAtOnce(batch, kClassicBatchPauseMs);
    }
    // A partial program must not run.
    if (nResult != kCommOk)
    {
        CommTrace("ExecGCode() Error Code:%d", nResult);
        return nResult;
    }
    return ExecProgram();
}
