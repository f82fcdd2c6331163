#include "companion/StatusThread.h"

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
}

void StatusThread::SetDevice(std::shared_ptr<CCommInterface> pDevice)
{
    HV_ASSERT(m_Device == nullptr);
    m_Device = std::move(pDevice);
}

void StatusThread::run()
{
    for (;;)
    {
        if (m_bStop)
            return;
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
            ++m_nPolls;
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
    if (!isRunning())
        m_Device.reset();
}
