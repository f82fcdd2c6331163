#include "companion/StatusThread.h"

#include <sys/resource.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

#include "comm/comminterface.h"
#include "foundation/assertreport.h"

namespace
{
// Sleeps are cut into steps this long, so a stop request is seen soon.
constexpr int kSleepStepMs = 10;
// The extra pause when another thread has reserved the printer: it keeps
// it for a whole operation.
constexpr int kReservedPauseMs = 100;

void SleepMs(int nMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
}
}  // namespace

StatusThread::StatusThread(QObject* pParent) : QThread(pParent) {}

StatusThread::~StatusThread()
{
    // Never destroyed while running: the agent stops it first.
    m_bStop = true;
    wait();
    SeeRunEnded();
}

void StatusThread::SetDevice(std::shared_ptr<CCommInterface> pDevice)
{
    HV_ASSERT(m_Device == nullptr);
    m_Device = std::move(pDevice);
}

namespace
{
long long ThreadCpuUs()
{
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0)
        return 0;
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}
}  // namespace

void StatusThread::run()
{
    RunPolls();
    m_nCpuUs = ThreadCpuUs();
    m_bRunEnded.store(true, std::memory_order_release);
}

void StatusThread::NotePoll(std::chrono::steady_clock::time_point& last)
{
    ++m_nPolls;
    const auto now = std::chrono::steady_clock::now();
    if (m_nPolls > 1)
    {
        const long long nGapUs =
            std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
        if (nGapUs > m_nMaxGapUs)
            m_nMaxGapUs = nGapUs;
        if (nGapUs > 2000LL * m_nInterval)
            ++m_nLateGaps;
        if (nGapUs > 1000LL * (m_nInterval + 100))
            ++m_nVeryLateGaps;
    }
    last = now;
}

void StatusThread::RunPolls()
{
    std::chrono::steady_clock::time_point last;
    for (;;)
    {
        if (m_bStop)
            return;
        if (m_bSampleCpu.exchange(false))
            m_nCpuUs = ThreadCpuUs();
        for (int nSlept = 0; nSlept < m_nInterval && !m_bStop; nSlept += kSleepStepMs)
            SleepMs(kSleepStepMs);
        if (m_bStop)
            return;
        CCommInterface* pDevice = m_Device.get();
        if (pDevice == nullptr)
            return;
        const std::thread::id owner = pDevice->m_OwnerThread.load();
        if (owner != std::thread::id() && owner != std::this_thread::get_id())
        {
            SleepMs(kReservedPauseMs);
            continue;
        }
        if (!pDevice->IsConnected())
            continue;
        // Tests the lock and reads in one step: a lock released and then
        // waited for would let another thread in between.
        if (pDevice->TryPollPrinterStatus() != kCommLockBusy)
            NotePoll(last);
    }
}

bool StatusThread::Stop(int nMaxWaitMs)
{
    m_bStop = true;
    QElapsedTimer timer;
    timer.start();
    while (isRunning())
    {
        if (timer.elapsed() > nMaxWaitMs)
            return false;
        QCoreApplication::processEvents();
        wait(kSleepStepMs);
    }
    ReleaseDevice();
    return true;
}

void StatusThread::ReleaseDevice()
{
    if (isRunning())
        return;
    SeeRunEnded();
    m_Device.reset();
}
