// Task-file transfer to printers with the extended firmware: a start frame
// announces the file, block frames carry it with a CRC each and the printer
// answers the bytes it holds so far, an end frame closes it as a single file
// or as one task of a job, and a job is made of the tasks sent.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "comm/commassert.h"
#include "comm/commdetail.h"
#include "comm/commfile.h"
#include "comm/comminterface.h"
#include "comm/commtrace.h"
#include "comm/taskfiles.h"
#include "foundation/binio.h"
#include "foundation/widepath.h"

using commdetail::AnswerI32;
using commdetail::Bytes;
using commdetail::Length;

namespace
{

constexpr int kNotCorvid = 1;

constexpr size_t kTimeTextField = 32;
constexpr size_t kSenderField = 32;
// A block frame: 'E' '>', the data length and its CRC, then the data.
constexpr int kBlockHeader = 10;
// The largest data of a block is the package size less this, so that a
// frame stays a byte shorter than the package size.
constexpr int kBlockReserve = 11;
// Package sizes: frames stay within the 4096-byte command buffer of the
// printers; failures halve the size, never below the floor.
constexpr int kMaxPackageSize = 4095;
constexpr int kMinPackageSize = 255;
// A USB bulk transfer of a multiple of this needs a closing packet the
// printers do not read; such a block is sent this many bytes shorter.
constexpr int kUsbPacket = 64;
constexpr int kUsbShortening = 20;
constexpr int kBlockAttempts = 5;
// Mismatches in a row after which the transfer gives up.
constexpr int kMaxMismatches = 4;
// The start frame announces the size in 32 bits.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;
// An extended answer holds its code or count at byte 6.
constexpr int kCodeEnd = 10;
// Version reads at the start (the printers answer the first ones late after
// a reconnect) and the system version from which the end byte carries the
// end flag.
constexpr int kVersionReads = 5;
constexpr int kSysVersionEndFlag = 0x10501;
constexpr uint8_t kEndFailed = 2;
constexpr uint8_t kEndPlain = 1;
constexpr uint8_t kEndFlagBase = 64;
constexpr uint8_t kTaskFailed = 0xFF;
constexpr int kUnpackTimeoutS = 60;
constexpr int kJobFromTasksTimeoutS = 30;
constexpr double kProgressStep = 0.1;
constexpr int kDebugBlockPeriod = 51;

// A size the block loop can use: below 4096, not a multiple of 64, and large
// enough for a block of data.
int UsablePackageSize(int nSize)
{
    nSize = std::clamp(nSize, kMinPackageSize, kMaxPackageSize);
    return nSize % kUsbPacket == 0 ? nSize - 1 : nSize;
}

// The code or count at byte 6 of an extended answer; false when the answer
// is too short to hold it.
bool AnswerCode(const uint8_t* pAnswer, int nLen, int32_t& nCode)
{
    return nLen >= kCodeEnd && AnswerI32(pAnswer, nLen, 6, nCode);
}

std::string PathText(const std::u16string& strPath)
{
    return WidePathToUtf8(strPath);
}

}  // namespace

void CCommInterface::SeedTaskNames(uint64_t nSeed)
{
    std::lock_guard<std::mutex> transfer(m_SendMutex);
    m_TaskNameSource.Seed(nSeed);
}

std::string CCommInterface::NextTaskName(int nTaskIndex)
{
    if (nTaskIndex == 0)
        m_JobTaskNames.clear();
    std::tm local = Clock().LocalTime();
    const int64_t nSeconds = timegm(&local);
    // The seconds times 256 plus a random byte, taken modulo 2^32 and read
    // as a signed 32-bit number. The byte is drawn among those no task of
    // this job has in this second: a job has at most 255 tasks, so one is
    // always free.
    const uint32_t nBase = static_cast<uint32_t>(static_cast<uint64_t>(nSeconds) * 256u);
    uint32_t nByte = m_TaskNameSource.Next() & 0xFFu;
    auto taken = [&](uint32_t nCandidate)
    {
        const auto nName = static_cast<int32_t>(nBase + nCandidate);
        return std::find(m_JobTaskNames.begin(), m_JobTaskNames.end(), nName) !=
               m_JobTaskNames.end();
    };
    for (int nTries = 0; nTries < 256 && taken(nByte); ++nTries)
        nByte = (nByte + 1) & 0xFFu;
    const auto nName = static_cast<int32_t>(nBase + nByte);
    m_JobTaskNames.push_back(nName);
    char szName[32];
    std::snprintf(szName, sizeof szName, "%ld.tsk", static_cast<long>(nName));
    return szName;
}

int CCommInterface::Corvid_SendTaskFile(const std::u16string& strPath, const std::string& strSender,
                                        std::atomic<int>* pProgress, ProgressText* pText,
                                        int nEndFlag, int nTaskIndex, int nTaskCount)
{
    CommTrace("Corvid_SendTaskFile");
    if (!IsCorvid())
        return kNotCorvid;
    COMM_ASSERT(nTaskCount > 0, "nTotalTask > 0");
    if (nTaskCount <= 0 || nTaskCount > kMaxJobTasks || nTaskIndex < -1 || nTaskIndex >= nTaskCount)
    {
        CommTrace("Corvid_SendTaskFile() task %d of %d cannot be sent  Error Code: %d", nTaskIndex,
                  nTaskCount, kCommFailed);
        return kCommFailed;
    }
    std::lock_guard<std::mutex> transfer(m_SendMutex);

    int32_t nVersion = -1;
    for (int i = 0; i < kVersionReads; ++i)
    {
        const int32_t nNumber = kSysVarVersion;
        int32_t nValue = 0;
        const int nCode = Corvid_GetSysVars(1, &nNumber, &nValue);
        if (nCode == kCommOk)
            nVersion = nValue;
        CommTrace("Corvid_SendTaskFile() Get Corvid version: %d:%d", nCode, nVersion);
    }

    COMM_ASSERT(m_DataPackageSize < 4096 && (m_DataPackageSize % 64),
                "m_DataPackageSize<int(sizeof(cmdBuf)) && (m_DataPackageSize%64)");
    m_DataPackageSize = UsablePackageSize(m_DataPackageSize);

    int64_t nOpenSize = 0;
    FilePtr file(OpenRegularFileForRead(strPath, &nOpenSize));
    if (!file)
    {
        CommTrace("Corvid_SendTaskFile Can't Open: %s  Error Code: %d", PathText(strPath).c_str(),
                  kCommFailed);
        return kCommFailed;
    }
    // The file's size now is what is announced and sent, however the file
    // changes meanwhile.
    const uint64_t nSize = static_cast<uint64_t>(nOpenSize);
    CommTrace("Corvid_SendTaskFile() file size : %llu", static_cast<unsigned long long>(nSize));
    if (nSize > kMaxFileSize)
    {
        CommTrace("Corvid_SendTaskFile() a file of 4 GiB or more cannot be sent  Error Code: %d",
                  kCommFailed);
        return kCommFailed;
    }

    uint8_t answer[4096];
    {
        std::string cmd;
        ByteWriter(cmd)
            .U8('E')
            .U8('<')
            .U32(static_cast<uint32_t>(nSize))
            .FixedText(LocalTimeText(), kTimeTextField)
            .FixedText(strSender, kSenderField);
        int nLen = static_cast<int>(sizeof answer);
        const int nResult = GetResponse(Bytes(cmd), answer, Length(cmd), &nLen);
        if (nResult != kCommOk)
        {
            CommTrace("Corvid_SendTaskFile Can't send File start cmd  Error Code: %d", nResult);
            return nResult;
        }
        int32_t nCode = 0;
        if (!AnswerCode(answer, nLen, nCode))
        {
            CommTrace("Corvid_SendTaskFile file start return lens error  Error Code: %d",
                      kCorvidAnswerShort);
            return kCorvidAnswerShort;
        }
        if (nCode != 0 && nCode != 1)
        {
            CommTrace("Corvid_SendTaskFile file start return error  Error Code: %d", nCode);
            return nCode;
        }
    }

    CommTrace("Corvid_SendTaskFile()  Begin send task data..");
    const int nTaskSlot = std::max(nTaskIndex, 0);
    uint8_t frame[4096];
    uint64_t nSent = 0;
    int nMismatches = 0;
    double dShown = 0;
    int nBlockCounter = 2;
    int nBlockError = 0;
    while (nSent < nSize)
    {
        uint32_t nData = static_cast<uint32_t>(std::min<uint64_t>(
            static_cast<uint64_t>(m_DataPackageSize - kBlockReserve), nSize - nSent));
        if (m_nConnectType == kLinkUsb && (kBlockHeader + nData) % kUsbPacket == 0)
            nData -= kUsbShortening;
        if (std::fread(frame + kBlockHeader, 1, nData, file.get()) != nData)
        {
            CommTrace(
                "Corvid_SendTaskFile() *** the file ended at %llu of %llu bytes  Error Code: %d",
                static_cast<unsigned long long>(nSent), static_cast<unsigned long long>(nSize),
                kCommFailed);
            nBlockError = kCommFailed;
            break;
        }
        frame[0] = 'E';
        frame[1] = '>';
        ByteWriter::ToLittleEndian<uint32_t>(nData, frame + 2);
        ByteWriter::ToLittleEndian<uint32_t>(Crc32(0, frame + kBlockHeader, nData), frame + 6);
        const int nFrameLen = kBlockHeader + static_cast<int>(nData);

        int nLen = 0;
        bool bAnswered = false;
        for (int nAttempt = 1; nAttempt <= kBlockAttempts; ++nAttempt)
        {
            nLen = static_cast<int>(sizeof answer);
            const int nResult = GetResponse(frame, answer, nFrameLen, &nLen);
            if (nResult == kCommOk)
            {
                bAnswered = true;
                break;
            }
            if (nResult == kCommNotConnected || nResult == kCommReserved)
            {
                CommTrace("Corvid_SendTaskFile Can't send task data  Error Code: %d", nResult);
                return nResult;
            }
            CommTrace("Corvid_SendTaskFile Can't send one segment task data, count: %d", nAttempt);
            // The frame in hand is sent again as it is; the smaller size
            // applies from the next block. An exchange that never reached the
            // wire says nothing about the size.
            if (nResult != kCommLockBusy)
                m_DataPackageSize = UsablePackageSize(m_DataPackageSize / 2);
        }
        if (!bAnswered)
        {
            CommTrace("Corvid_SendTaskFile *** Can't get response when send task   Error Code: %d",
                      kTransferBlockFailed);
            nBlockError = kTransferBlockFailed;
            break;
        }

        nSent += nData;
        int32_t nCount = 0;
        const bool bCounted = AnswerCode(answer, nLen, nCount);
        if (bCounted && static_cast<uint32_t>(nCount) == static_cast<uint32_t>(nSent))
        {
            nMismatches = 0;
            nBlockError = 0;
        }
        else
        {
            // A negative count is the printer's error code; any other count
            // (0 included), or an answer too short to hold one, is a mismatch.
            nBlockError = bCounted && nCount < 0 ? nCount : kTransferCountMismatch;
            std::string strRes;
            for (int i = 0; i < 11 && i < nLen; ++i)
                strRes += std::to_string(answer[i]) + ":";
            CommTrace(
                "Corvid_SendTaskFile *** Send and received date lenght is different!. Ret: %d "
                "pnSend: %d TotalSend: %llu nRetLen: %d Res data :%s",
                nBlockError, bCounted ? nCount : 0, static_cast<unsigned long long>(nSent), nLen,
                strRes.c_str());
            if (++nMismatches > kMaxMismatches)
                break;
        }

        const double dProgress =
            (static_cast<double>(nSent) * 100.0 / static_cast<double>(nSize) + nTaskSlot * 100.0) /
            nTaskCount;
        if (pProgress != nullptr)
            *pProgress = static_cast<int>(dProgress);
        // The last block always shows its value, so the text ends at the
        // task's full share.
        if (pText != nullptr &&
            (dProgress - dShown >= kProgressStep || (nSent == nSize && dProgress > dShown)))
        {
            char szText[64];
            std::snprintf(szText, sizeof szText, "\nSending task files --- %.1f %%", dProgress);
            pText->Set(szText);
            dShown = dProgress;
        }

        if (m_bStop)
            break;
        if (++nBlockCounter % kDebugBlockPeriod == 0)
            CommTrace("Corvid_SendTaskFile() *** Debug - Send count: %d total send: %llu",
                      nBlockCounter, static_cast<unsigned long long>(nSent));
    }
    file.reset();
    if (nBlockError == 0)
        CommTrace(
            "Corvid_SendTaskFile() the task files have send to the printer, please waiting for "
            "unzip it");
    else
        CommTrace("Corvid_SendTaskFile Can't send all file to printer");

    return nTaskIndex < 0 ? EndSingleFile(nBlockError, nVersion, nEndFlag, pText)
                          : EndJobTask(nBlockError, nTaskIndex);
}

bool CCommInterface::SendEndFrame(const std::string& cmd, const char* szFailure, int nBlockError,
                                  int& nResult)
{
    uint8_t answer[4096];
    int nLen = static_cast<int>(sizeof answer);
    if (GetResponse(Bytes(cmd), answer, Length(cmd), &nLen) != kCommOk)
    {
        CommTrace("Corvid_SendTaskFile %s  Error Code: %d", szFailure, kTransferEndRefused);
        nResult = kTransferEndRefused;
        return true;
    }
    if (m_bStop)
    {
        CommTrace("Corvid_SendTaskFile User cancel send  Error Code: %d", kTransferCancelled);
        nResult = kTransferCancelled;
        return true;
    }
    // The printer acknowledges a marked end (with 0): the transfer failed all
    // the same.
    if (nBlockError < 0)
    {
        CommTrace("Corvid_SendTaskFile  Error Code: %d", nBlockError);
        nResult = nBlockError;
        return true;
    }
    int32_t nCode = 0;
    nResult = AnswerCode(answer, nLen, nCode) ? nCode : kCorvidAnswerShort;
    return false;
}

int CCommInterface::EndSingleFile(int nBlockError, int nVersion, int nEndFlag, ProgressText* pText)
{
    uint8_t nEnd = kEndPlain;
    if (nBlockError < 0 || m_bStop)
        nEnd = kEndFailed;
    else if (nVersion > kSysVersionEndFlag)
        nEnd = static_cast<uint8_t>(nEndFlag + kEndFlagBase);
    std::string cmd;
    ByteWriter(cmd).U8('E').U8('=').U8(nEnd);
    int nCode = 0;
    if (SendEndFrame(cmd, "Can't end send task", nBlockError, nCode))
        return nCode;
    if (nCode > 0)
    {
        CommTrace("Corvid_SendTaskFile Response data error!  Error Code: %d", kTransferEndRefused);
        return kTransferEndRefused;
    }
    if (nCode < 0)
    {
        CommTrace("Corvid_SendTaskFile  Error Code: %d", nCode);
        return nCode;
    }
    if (pText != nullptr)
        pText->Set("Sending finish \nWaiting uncompress task files ....");
    const int nResult = Corvid_WaitOperateExit(kOpUnpackTasks, kUnpackTimeoutS);
    if (nResult != 0)
        CommTrace("Corvid_SendTaskFile  Error Code: %d", nResult);
    return nResult;
}

int CCommInterface::EndJobTask(int nBlockError, int nTaskIndex)
{
    const bool bFailed = nBlockError < 0 || m_bStop;
    std::string cmd;
    ByteWriter(cmd).U8('E').U8('?').U8(bFailed ? kTaskFailed : static_cast<uint8_t>(nTaskIndex));
    cmd += NextTaskName(nTaskIndex);
    cmd += '\0';
    int nCode = 0;
    if (SendEndFrame(cmd, "FileSave Error", nBlockError, nCode))
        return nCode;
    if (nCode != 0)
        CommTrace("Corvid_SendTaskFile  Error Code: %d", nCode);
    return nCode;
}

int CCommInterface::Corvid_SendMultiTask(const std::vector<std::u16string>& paths,
                                         const std::string& strSender, std::atomic<int>* pProgress,
                                         ProgressText* pText)
{
    if (paths.size() > static_cast<size_t>(kMaxJobTasks))
    {
        CommTrace("Corvid_SendMultiTask() %zu files, a job takes at most %d  Error Code: %d",
                  paths.size(), kMaxJobTasks, kCommFailed);
        return kCommFailed;
    }
    const int nCount = static_cast<int>(paths.size());
    for (int i = 0; i < nCount; ++i)
    {
        const int nResult = Corvid_SendTaskFile(paths[static_cast<size_t>(i)], strSender, pProgress,
                                                pText, 1, i, nCount);
        if (nResult != 0)
        {
            CommTrace("Corvid_SendMultiTask  Error Code: %d", nResult);
            return nResult;
        }
    }
    return 0;
}

int CCommInterface::Corvid_CreateJobByTasks(const std::string& strSender, int nTasks, int nFlag)
{
    if (!IsCorvid())
        return kNotCorvid;
    if (nTasks < 0 || nTasks > kMaxJobTasks)
    {
        CommTrace("Corvid_CreateJobByTasks() %d tasks cannot be sent  Error Code: %d", nTasks,
                  kCommFailed);
        return kCommFailed;
    }
    std::string cmd;
    ByteWriter(cmd)
        .U8('E')
        .U8(0x40)
        .U8(static_cast<uint8_t>(nTasks))
        .U8(static_cast<uint8_t>(nFlag))
        .FixedText(LocalTimeText(), kTimeTextField)
        .FixedText(strSender, kSenderField);
    uint8_t answer[4096];
    int nLen = static_cast<int>(sizeof answer);
    int32_t nResult = 0;
    if (GetResponse(Bytes(cmd), answer, Length(cmd), &nLen) != kCommOk)
        nResult = kJobFromTasksFailed;
    else if (!AnswerCode(answer, nLen, nResult))
        nResult = kCorvidAnswerShort;
    else if (nResult == 0)
        nResult = Corvid_WaitOperateExit(kOpJobFromTasks, kJobFromTasksTimeoutS);
    if (nResult != 0)
        CommTrace("Corvid_CreateJobByTasks  Error Code: %d", nResult);
    return nResult;
}
