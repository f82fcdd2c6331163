// The ROM update of classic printers: the machine configuration of a ROM
// file written into the printer's parameter buffers and program area.

#include <memory>

#include "comm/FMCFile.h"
#include "comm/commassert.h"
#include "comm/commdetail.h"
#include "comm/comminterface.h"
#include "comm/commtrace.h"

using commdetail::AnswerI32;

namespace
{

// The output ports a printer expects by its firmware version.
int ExpectedOutPorts(int nFirmwareVer)
{
    // Both limits are inclusive: 301 gives 12, 302 to 330 give 14, and 331 gives 22.
    // UpdateSystemROM refuses a file whose port count differs from this result.
    if (nFirmwareVer <= 301)
        return 12;
    if (nFirmwareVer <= 330)
        return 14;
    return 22;
}

// Firmware up to this version takes motion batches of three commands.
constexpr int kSmallBatchFirmware = 331;
constexpr size_t kSmallBatch = 3;
constexpr int kBatchPauseMs = 5;
constexpr auto kUpdateStartPause = std::chrono::seconds(1);
constexpr auto kProgramStorePause = std::chrono::milliseconds(100);
// The erase before the programs are stored.
constexpr int kRomErasePrograms = 1;

}  // namespace

bool CCommInterface::WriteRomPrograms(const FMCFile& file)
{
    // Runs with m_SendMutex held by UpdateSystemROM. From this erase on, a false return means the
    // stored programs are gone or incomplete.
    if (!EraseRomBuffer(kRomErasePrograms))
    {
        CommTrace("Can't Erase Rom Programs");
        return false;
    }
    if (ClearProgram() != kCommOk)
        return false;
    // Version 331 itself still gets batches of three; 332 is the first to get the full line size.
    const size_t nBatch = m_PrinterInfo.nFirmwareVer <= kSmallBatchFirmware
                              ? kSmallBatch
                              : static_cast<size_t>(MAXCMDINONELINE);
    for (const auto& program : file.m_Programs)
    {
        // A program that opens with the end mark closes the whole list, so entries after it are
        // not sent.
        if (program[0].CmdType == FMCFile::kProgramEnd)
            break;
        std::vector<MotionCmd> batch;
        int nSent = 0;
        for (const MotionCmd& cmd : program)
        {
            // The end mark is neither sent nor counted, which keeps nSent comparable with the
            // printer's count.
            if (cmd.CmdType == FMCFile::kProgramEnd)
                break;
            batch.push_back(cmd);
            ++nSent;
            // Nothing here empties batch, so the loop relies on SendProgCmdsAtOnce to do it;
            // otherwise the size would pass nBatch and never equal it again. With batches of
            // three, seven commands go out as 3, 3 and, after the loop, 1.
            if (batch.size() == nBatch && SendProgCmdsAtOnce(batch, kBatchPauseMs) != kCommOk)
                return false;
        }
        if (SendProgCmdsAtOnce(batch, kBatchPauseMs) != kCommOk)
            return false;
        Clock().Sleep(kProgramStorePause);
        const uint8_t cmd[2] = {'W', 0x00};
        uint8_t answer[8] = {};
        int nLen = static_cast<int>(sizeof answer);
        int32_t nStored = -1;
        // The order matters: GetResponse sets nLen before AnswerI32 uses it. The printer must
        // report exactly the number of commands sent. If no count could be read, the trace shows
        // the initial -1.
        if (GetResponse(cmd, answer, 2, &nLen) != kCommOk || !AnswerI32(answer, nLen, 0, nStored) ||
            nStored != nSent)
        {
            CommTrace("Error in Write Program! %d:%d", nStored, nSent);
            return false;
        }
        if (ClearProgram() != kCommOk)
            return false;
    }
    return true;
}

int CCommInterface::UpdateSystemROM(const std::u16string& strPath)
{
    if (m_nConnectType != kLinkUsb)
    {
        CommTrace("UpdateSystemROM MUST be USB connection when Update  Error Code: %d",
                  kRomNeedsUsb);
        return kRomNeedsUsb;
    }
    // Everything is checked before the printer is touched: there is no way
    // back once its ROM is erased.
    auto pFile = std::make_unique<FMCFile>();
    if (!pFile->Read(strPath))
    {
        CommTrace("UpdateSystemROM() Can't read ROM file  Error Code: %d", kRomFileUnreadable);
        return kRomFileUnreadable;
    }
    if (pFile->PrinterType() != m_PrinterInfo.nPrinterType)
    {
        CommTrace("UpdateSystemROM() the printer type is mismatch!  Error Code: %d",
                  kRomTypeMismatch);
        return kRomTypeMismatch;
    }
    const int nExpected = ExpectedOutPorts(m_PrinterInfo.nFirmwareVer);
    if (pFile->m_nOutPortCount != nExpected)
    {
        CommTrace(
            "UpdateSystemROM() Error, the number of IO port is not match, ROM file:%d printer:%d  "
            "Error Code: %d",
            pFile->m_nOutPortCount, nExpected, kRomPortMismatch);
        return kRomPortMismatch;
    }
    // A null result means the versions fit. This refusal shares its code with a failed write, so
    // only the trace tells whether the printer was changed.
    if (const char* szFault = pFile->VersionFault(m_PrinterInfo.nFirmwareVer))
    {
        CommTrace("UpdateSystemROM() %s  Error Code: %d", szFault, kRomUpdateFailed);
        return kRomUpdateFailed;
    }

    // Declared before the lock, so on return the mutex is released first and the reservation last.
    DeviceThreadGuard reservation(this);
    if (!reservation.Owned())
    {
        CommTrace("UpdateSystemROM() the printer is reserved by another thread  Error Code: %d",
                  kCommReserved);
        return kCommReserved;
    }
    // Held until the update ends, so other senders cannot slip in between its steps. The mutex is
    // not recursive: code called below must not lock it again.
    std::lock_guard<std::mutex> transfer(m_SendMutex);
    Clock().Sleep(kUpdateStartPause);
    // Parameters go first, and if they fail the programs are not erased.
    if (!WriteRomParams(*pFile) || !WriteRomPrograms(*pFile))
    {
        CommTrace("UpdateSystemROM() the printer's ROM is partly written  Error Code: %d",
                  kRomUpdateFailed);
        return kRomUpdateFailed;
    }
    return kCommOk;
}
