// The connection object and the command exchange.

#include "comm/comminterface.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <random>

#include "comm/commassert.h"
#include "comm/commdetail.h"
#include "comm/commtrace.h"
#include "foundation/assertreport.h"
#include "foundation/binio.h"
#include "foundation/cfutility.h"

namespace
{

// Time marks of the device-lock wait.
constexpr auto kLockPollStep = std::chrono::milliseconds(10);
constexpr auto kLockLatePause = std::chrono::milliseconds(500);
constexpr int64_t kLockFirstMarkMs = 3000;
constexpr int64_t kLockLateMarkMs = 6000;
// Elapsed time is taken before the pauses, so the refusal itself comes later than this mark.
constexpr int64_t kLockGiveUpMs = 10000;

// Exchanges in a row that may fail before the link is closed.
constexpr int kMaxFailedExchanges = 5;

// Extended commands whose printer work takes long before it answers.
constexpr int kSlowAnswerFactor = 10;

}  // namespace

CCommInterface::CCommInterface() : m_pClock(SystemClock())
{
    m_ClientName = QStrToStdStr(GetHomeDirName());
    std::random_device seed;
    // Each draw supplies 32 bits, so two are joined into one 64-bit seed, and each generator gets
    // a seed of its own.
    m_TaskNameSource.Seed((uint64_t{seed()} << 32) | seed());
    m_FillerWords.Seed((uint64_t{seed()} << 32) | seed());
}

CCommInterface::~CCommInterface() = default;

// A null pointer selects the system clock, so m_pClock is never left empty.
void CCommInterface::SetClock(std::shared_ptr<CommClock> pClock)
{
    m_pClock = pClock ? std::move(pClock) : SystemClock();
}

// --- transport operations ---------------------------------------------------

bool CCommInterface::IsInSocketThread() const
{
    // Without an application object no thread counts as the socket thread, and the answer is
    // false.
    const QCoreApplication* pApp = QCoreApplication::instance();
    return pApp != nullptr && QThread::currentThread() == pApp->thread();
}

int CCommInterface::ConnectWithSN(const std::string& strSerial)
{
    CommTrace("ConnectWithSN() please realize in devide class %s", strSerial.c_str());
    return kCommFailed;
}

// Uses the serial number held in m_PrinterInfo, so that must still describe the wanted printer.
int CCommInterface::Reconnect()
{
    return ConnectWithSN(m_PrinterInfo.szSerialNumber);
}

// With this base version AcquireForExchange refuses every exchange as not connected; a transport
// has to override it.
bool CCommInterface::IsConnected() const
{
    HV_ASSERT(false);
    return false;
}

void CCommInterface::Disconnect()
{
    HV_ASSERT(false);
}

// GetResponse_Internal takes a negative result as failure and any other as the number of bytes
// read.
int CCommInterface::Read(uint8_t* pBuf, int nMaxLen, int nTimeoutMs)
{
    CommTrace("Read() *** Error! Please implement the function in derived class %p %d %d",
              static_cast<void*>(pBuf), nMaxLen, nTimeoutMs);
    return kCommFailed;
}

// The result is the number of bytes written; GetResponse_Internal treats anything but the full
// command length as a short write.
int CCommInterface::Write(const uint8_t* pData, int nLen, int nTimeoutMs)
{
    CommTrace("Write() *** Error! Please implement the function in derived class %p %d %d",
              static_cast<const void*>(pData), nLen, nTimeoutMs);
    return kCommFailed;
}

// Returns 1 on success and 0 on any failure, the reverse of the kCommOk convention, so the result
// must not be compared with kCommOk.
int CCommInterface::GetPrinterInfo(PrinterInfo& info)
{
    const uint8_t cmd[2] = {'R', 0x00};
    uint8_t answer[kPrinterInfoBytes] = {};
    int nLen = static_cast<int>(sizeof answer);
    if (GetResponse(cmd, answer, 2, &nLen, static_cast<int>(kPrinterInfoBytes)) != kCommOk)
        return 0;
    if (nLen < static_cast<int>(kPrinterInfoBytes))
    {
        CommTrace("GetPrinterInfo() *** Error: can't read all printer info, date len: %d : %d",
                  nLen, static_cast<int>(kPrinterInfoBytes));
        return 0;
    }
    return UnpackPrinterInfo(answer, static_cast<size_t>(nLen), info) ? 1 : 0;
}

void CCommInterface::OnDisconnected() {}

// --- the connection object --------------------------------------------------

int CCommInterface::GetExtruderCount() const
{
    // The heater readings are consulted only with at least two nozzles and an nInfoValue24 of 102
    // or more; otherwise the count is 1.
    if (m_PrinterInfo.nNozzleCount < 2 || m_PrinterInfo.nInfoValue24 < 102)
        return 1;
    return CountExtrudersByStatus();
}

// Works on one copy of the status, so both readings belong together. Raw values are divided by 50:
// with the first at 10000 (200.0), a second of 500 (10.0) gives 2 and one of 400 (8.0) gives 1.
// With the first at 100 (exactly 2.0, not above it), the second needs only 0.05, so 3 (0.06) gives
// 2 and 2 (0.04) gives 1.
int CCommInterface::CountExtrudersByStatus() const
{
    const PrinterStatus status = GetStatus();
    const double a = status.nHeaterTemp[0] / 50.0;
    const double b = status.nHeaterTemp[1] / 50.0;
    if (a > 2.0)
        return b >= 10.0 ? 2 : 1;
    return b >= 0.05 ? 2 : 1;
}

// An index other than 0 or 1 is reported and then treated as 1. The first record with the matching
// ID wins, and nullptr means none has it. The pointer leads into m_Materials, so the caller does
// not own it and must not keep it across a change of that list.
MaterialRecord* CCommInterface::GetExtruderMaterial(int nExtruder)
{
    COMM_ASSERT(nExtruder == 0 || nExtruder == 1, "nExtruder==0 || nExtruder==1");
    const int32_t nId = m_PrinterInfo.nMaterialID[nExtruder == 0 ? 0 : 1];
    for (MaterialRecord& record : m_Materials)
        if (record.nMaterialID == nId)
            return &record;
    return nullptr;
}

void CCommInterface::ClampScaleErrors()
{
    commdetail::ClampAxisScaleErrors(m_PrinterInfo.AxisScaleError);
}

int CCommInterface::GetNetworkInfoText(std::string& strOut) const
{
    strOut = m_NetInfoText;
    return 0;
}

void CCommInterface::GetCurJobRecord(uint8_t (&record)[kJobRecordBytes]) const
{
    // The copy is bounded by the source alone, so m_CurJobRecord must never hold more than
    // kJobRecordBytes.
    std::copy(m_CurJobRecord.begin(), m_CurJobRecord.end(), record);
}

PrinterStatus CCommInterface::GetStatus() const
{
    // The copy is made under the mutex, so a caller never sees a mixture of two statuses.
    std::lock_guard<std::mutex> guard(m_StatusMutex);
    return m_Status;
}

void CCommInterface::SetStatus(const PrinterStatus& status)
{
    std::lock_guard<std::mutex> guard(m_StatusMutex);
    m_Status = status;
}

bool CCommInterface::IsMaybeMaster() const
{
    return GetStatus().AccessBits() != 0;
}

std::string CCommInterface::LocalTimeText()
{
    const std::tm t = Clock().LocalTime();
    char szText[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
    std::snprintf(szText, sizeof szText, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return szText;
}

// --- reservation --------------------------------------------------------------

DeviceThreadGuard::DeviceThreadGuard(CCommInterface* pComm) : m_pComm(pComm)
{
    HV_ASSERT(pComm);
    if (m_pComm == nullptr)
        return;
    std::thread::id none;
    // Succeeds only while nobody holds the reservation. A second guard in the same thread
    // therefore does not reserve, and its destructor leaves the outer guard's reservation alone.
    m_bReserved = m_pComm->m_OwnerThread.compare_exchange_strong(none, std::this_thread::get_id());
}

DeviceThreadGuard::~DeviceThreadGuard()
{
    if (!m_bReserved)
        return;
    // The owner is cleared only if it is still this thread, so a guard destroyed in another thread
    // changes nothing.
    std::thread::id self = std::this_thread::get_id();
    m_pComm->m_OwnerThread.compare_exchange_strong(self, std::thread::id());
}

// Compares threads instead of reading m_bReserved, so a nested guard in the reserving thread also
// answers true.
bool DeviceThreadGuard::Owned() const
{
    return m_pComm != nullptr && m_pComm->m_OwnerThread.load() == std::this_thread::get_id();
}

// --- the exchange ---------------------------------------------------------------

void CCommInterface::ProcessEventsIfSocketThread()
{
    // Without an application object there is no event loop to feed.
    if (QCoreApplication::instance() != nullptr && IsInSocketThread())
        QCoreApplication::processEvents();
}

// On kCommOk the caller holds m_DevMutex and must unlock it. In the socket thread, events are
// processed between attempts, so handlers can run inside this call and may start exchanges of
// their own.
int CCommInterface::WaitForDeviceLock(const char* szLabel)
{
    CommClock& clock = Clock();
    const CommClock::TimePoint start = clock.Now();
    bool bFirstMarkSeen = false;
    for (;;)
    {
        if (m_DevMutex.try_lock())
            return kCommOk;
        ProcessEventsIfSocketThread();
        m_DevMutex.WaitForRelease(clock, kLockPollStep);
        const int64_t nElapsed = clock.ElapsedMs(start);
        // The first mark acts once per wait; the late one below acts in every round after 6 s and
        // slows the polling.
        if (nElapsed > kLockFirstMarkMs && !bFirstMarkSeen)
        {
            bFirstMarkSeen = true;
            ProcessEventsIfSocketThread();
        }
        if (nElapsed > kLockLateMarkMs)
        {
            ProcessEventsIfSocketThread();
            CommTrace(
                "%s() Wait mutex more than 6 seconds, start process All Event!!! Error "
                "********************",
                szLabel);
            m_DevMutex.WaitForRelease(clock, kLockLatePause);
        }
        if (nElapsed > kLockGiveUpMs)
        {
            CommTrace("%s() Wait mutex more than 10 seconds, Error ********************", szLabel);
            clock.Sleep(kLockLatePause);
            CommTrace("%s Mutex are locked by other thread.", szLabel);
            CommTrace("  Error Code: %d", kCommLockBusy);
            return kCommLockBusy;
        }
    }
}

// Returns kCommOk with the device lock held; any other result leaves it as it was. The cheap
// refusals come first, so a lost link or another thread's reservation is reported without waiting.
int CCommInterface::AcquireForExchange(const char* szLabel)
{
    if (!IsConnected())
    {
        CommTrace("%s() Error Code:%d", szLabel, kCommNotConnected);
        return kCommNotConnected;
    }
    // A default-constructed id means that nobody has reserved the printer.
    const std::thread::id owner = m_OwnerThread.load();
    if (owner != std::thread::id() && owner != std::this_thread::get_id())
    {
        CommTrace("%s() Error Code:%d", szLabel, kCommReserved);
        return kCommReserved;
    }
    if (m_DevMutex.HeldByCurrentThread())
    {
        // A handler run by event processing inside this thread's exchange:
        // waiting would wait for itself.
        CommTrace("%s() nested exchange while this thread holds the device lock, Error Code:%d",
                  szLabel, kCommLockBusy);
        return kCommLockBusy;
    }
    return WaitForDeviceLock(szLabel);
}

// Only failures in a row count: the fifth still keeps the link, the sixth makes the count 6 and
// disconnects. GetResponse calls this after unlocking, but during a poll the device lock is still
// held, so Disconnect is reached in both states.
void CCommInterface::CountExchangeResult(int nResult)
{
    if (nResult == kCommOk)
    {
        m_nErrCount = 0;
        return;
    }
    if (++m_nErrCount > kMaxFailedExchanges)
        Disconnect();
}

// On entry *pBufLen is the buffer size, on return the number of bytes received. Refusals by
// AcquireForExchange return before the failure count, so a busy or reserved printer does not bring
// the link closer to being closed.
int CCommInterface::GetResponse(const uint8_t* pCmd, uint8_t* pBuf, int nCmdLen, int* pBufLen,
                                int nAnswerBytes)
{
    // TryPollPrinterStatus already holds the lock for its whole round. Its exchanges must bypass
    // AcquireForExchange, which would refuse them as nested.
    if (m_PollHolder.load() == std::this_thread::get_id() && m_DevMutex.HeldByCurrentThread())
    {
        if (!IsConnected())
            return kCommNotConnected;
        const int nResult = GetResponse_Internal(pCmd, pBuf, nCmdLen, pBufLen);
        CountExchangeResult(nResult);
        return nResult;
    }
    const int nLock = AcquireForExchange("GetResponse");
    if (nLock != kCommOk)
        return nLock;
    m_nAnswerBytes = nAnswerBytes;
    const int nResult = GetResponse_Internal(pCmd, pBuf, nCmdLen, pBufLen);
    // Reset before unlocking, so that the next thread's exchange does not start with this one's
    // expected length.
    m_nAnswerBytes = 0;
    m_DevMutex.unlock();
    CountExchangeResult(nResult);
    return nResult;
}

int CCommInterface::GetResponse_Internal(const uint8_t* pCmd, uint8_t* pBuf, int nCmdLen,
                                         int* pBufLen)
{
    // The size is saved before the length is zeroed, so every failure below leaves the caller with
    // a length of 0. The caller of this method must already hold the device lock.
    const int nBufSize = pBufLen != nullptr ? *pBufLen : 0;
    if (pBufLen != nullptr)
        *pBufLen = 0;
    if (nCmdLen > 0)
    {
        const int nWritten = Write(pCmd, nCmdLen, m_nTimeout);
        if (nWritten != nCmdLen)
        {
            CommTrace("GetResponse_Internal() -2, Can't write all date %d : %d", nWritten, nCmdLen);
            // Three bytes only: no command carries a secret in them.
            CommTrace("GetResponse_Internal -- Command: %c %d %d", pCmd[0],
                      nCmdLen > 1 ? pCmd[1] : 0, nCmdLen > 2 ? pCmd[2] : 0);
            return kCommShortWrite;
        }
        // These commands end after the write with no read, so a caller must pass no length
        // pointer.
        if (pCmd[0] == '/' || pCmd[0] == 'c')
        {
            COMM_ASSERT(pBufLen == nullptr, "pBufLen==nullptr");
            return kCommOk;
        }
    }
    int nTimeout = m_nTimeout;
    // With a time-out of 3000 ms, an E4 or E5 command may take 30000 ms to answer.
    if (nCmdLen > 1 && pCmd[0] == 'E' && (pCmd[1] == '4' || pCmd[1] == '5'))
        nTimeout *= kSlowAnswerFactor;
    int nResult;
    if (pBufLen != nullptr)
    {
        // The reported length is capped at the buffer size. A read of 0 bytes still counts as
        // success, so callers must check the length.
        nResult = Read(pBuf, nBufSize, nTimeout);
        *pBufLen = nResult > 0 ? (nResult < nBufSize ? nResult : nBufSize) : 0;
    }
    else
    {
        // Without a length pointer the read still takes place, but only its success or failure is
        // used.
        nResult = Read(nullptr, 0, nTimeout);
    }
    // The transport's own negative code is not passed on; kCommStopped, for one, also becomes
    // kCommReadFailed.
    return nResult < 0 ? kCommReadFailed : kCommOk;
}

// Returns the code the printer placed at byte 6 of its answer, or one of two codes of our own when
// there is no usable answer.
int CCommInterface::Corvid_Standard_Response(const uint8_t* pCmd, int nCmdLen)
{
    uint8_t resBuf[64] = {};
    int nRetLen = static_cast<int>(sizeof resBuf);
    if (GetResponse(pCmd, resBuf, nCmdLen, &nRetLen) != kCommOk)
    {
        CommTrace("Corvid_Standard_Response Cmd:%s  Error Code: %d",
                  commdetail::CommandHead(pCmd, nCmdLen).c_str(), kCorvidExchangeFailed);
        return kCorvidExchangeFailed;
    }
    COMM_ASSERT(nRetLen <= int(sizeof(resBuf)), "nRetLen <= int(sizeof(resBuf))");
    // Up to 6 bytes hold no part of the code. An answer of 8 bytes ending in 05 01 gives 0x0105,
    // which is 261.
    if (nRetLen <= 6)
    {
        CommTrace("Corvid_Standard_Response ret len:%d  Error Code: %d", nRetLen,
                  kCorvidAnswerShort);
        return kCorvidAnswerShort;
    }
    // 7 to 9 bytes: the missing bytes of the code read as zero.
    return ByteReader::FromLittleEndian<int32_t>(resBuf + 6);
}

// If this thread already holds the lock, or the wait for it fails, fn is handed to the lock object
// instead of being called here. When fn is called here, an exchange it starts through GetResponse
// is refused, because this thread holds the lock.
void CCommInterface::RunUnderDeviceLock(std::function<void()> fn, const char* szLabel)
{
    if (m_DevMutex.HeldByCurrentThread() || WaitForDeviceLock(szLabel) != kCommOk)
    {
        m_DevMutex.RunOrDefer(std::move(fn));
        return;
    }
    fn();
    m_DevMutex.unlock();
}

// Tries the lock once and never waits, so a poll gives way to a running exchange. The result is
// that of the status query alone; a variable that cannot be read does not change it.
int CCommInterface::TryPollPrinterStatus()
{
    if (!IsConnected())
        return kCommNotConnected;
    const std::thread::id owner = m_OwnerThread.load();
    if (owner != std::thread::id() && owner != std::this_thread::get_id())
        return kCommReserved;
    if (m_DevMutex.HeldByCurrentThread() || !m_DevMutex.try_lock())
        return kCommLockBusy;
    // Set only once the lock is held and cleared before it is released, so GetResponse takes its
    // poll branch for this round only.
    m_PollHolder = std::this_thread::get_id();
    const int nResult = GetPrinterStatus();
    // The numbers are copied first so that no iterator into the cache is held during the
    // exchanges. Only variables already in the cache are refreshed.
    std::vector<unsigned> vars;
    for (const auto& entry : m_SysVarCache)
        vars.push_back(entry.first);
    for (unsigned nVar : vars)
    {
        int nValue = 0;
        // GetVar takes one byte, so without the range test 0x101 would be read as variable 1.
        // After a failed read this loop leaves the cached value unchanged.
        if (nVar <= 0xFF && GetVar(static_cast<uint8_t>(nVar), nValue) == kCommOk)
            m_SysVarCache[nVar] = nValue;
    }
    m_PollHolder = std::thread::id();
    m_DevMutex.unlock();
    return nResult;
}
