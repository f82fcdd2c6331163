#pragma once

// StatusThread: the poller of one connected printer. It keeps the
// connection's live status record fresh while the window, the studio and
// workers use the same printer, and never waits for the printer: a pass
// that finds the device lock held or the printer reserved by another
// thread is skipped.

#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>

class CCommInterface;

class StatusThread : public QThread
{
    Q_OBJECT

public:
    explicit StatusThread(QObject* pParent = nullptr);
    ~StatusThread() override;

    // Once, before the thread starts.
    void SetDevice(std::shared_ptr<CCommInterface> pDevice);
    // Requests the stop and waits for the thread, processing the caller's
    // events, at most nMaxWaitMs. True when the thread has ended; the
    // connection is then let go.
    bool Stop(int nMaxWaitMs = 20000);
    // Lets go of the connection once the thread has ended (after a Stop
    // that gave up waiting).
    void ReleaseDevice();

    std::shared_ptr<CCommInterface> m_Device;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nInterval{10};  // ms between polls

    // What the poller did, for tests and benchmarks: status reads made
    // (whatever their result), the largest gap between two reads, the gaps
    // above twice the interval and above the interval + 100 ms, and the CPU
    // time of the thread when last sampled: once m_bSampleCpu is set the
    // thread stores it at its next pass (and clears the flag), and it does
    // so when it ends.
    std::atomic<long long> m_nPolls{0};
    std::atomic<long long> m_nMaxGapUs{0};
    std::atomic<long long> m_nLateGaps{0};
    std::atomic<long long> m_nVeryLateGaps{0};
    std::atomic<long long> m_nCpuUs{0};
    std::atomic<bool> m_bSampleCpu{false};

protected:
    void run() override;

private:
    // Set as run() returns. Read after the thread has ended, it orders the
    // thread's last use of the connection before whatever follows here:
    // the end of a QThread is signalled through Qt's own locks, which
    // ThreadSanitizer does not see.
    void SeeRunEnded() const { (void)m_bRunEnded.load(std::memory_order_acquire); }
    std::atomic<bool> m_bRunEnded{false};

    void RunPolls();
    void NotePoll(std::chrono::steady_clock::time_point& last);
};
