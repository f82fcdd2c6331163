#pragma once

// StatusThread: the poller of one connected printer. It keeps the
// connection's live status record fresh while the window, the studio and
// workers use the same printer, and never waits for the printer: a pass
// that finds the device lock held or the printer reserved by another
// thread is skipped.

#include <QThread>
#include <atomic>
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

    // Status reads made (whatever their result), for tests and benchmarks.
    std::atomic<long long> m_nPolls{0};

protected:
    void run() override;
};
