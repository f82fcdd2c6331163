#pragma once

// The device lock of a printer connection. It serialises the command
// exchanges of one printer and knows which thread holds it, so that an
// exchange started again on the holding thread (a handler run by event
// processing inside an exchange) is refused at once instead of waiting for
// itself, and so that closing the link from the holding thread can wait for
// the end of the exchange that holds it.
//
// It meets the standard Lockable requirements (lock, try_lock, unlock), so
// std::lock_guard and std::unique_lock work with it. Pollers only try it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CommClock;

class DeviceLock
{
public:
    DeviceLock() = default;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    bool try_lock();
    // Blocks until the lock is free; for code that must hold it, never for
    // the exchanges, which wait in bounded steps.
    void lock();
    // Runs the actions deferred to this holder (RunOrDefer), then releases.
    void unlock();

    bool IsLocked() const;
    bool HeldByCurrentThread() const;

    // Returns when the lock is free or the duration has passed on the clock;
    // takes nothing. Waiters wake as soon as the holder releases.
    void WaitForRelease(CommClock& clock, std::chrono::milliseconds duration);

    // Runs fn under the lock at once when it is free (true), or leaves it to
    // the holder, who runs it before releasing (false).
    bool RunOrDefer(std::function<void()> fn);

private:
    mutable std::mutex m_Guard;
    std::condition_variable m_Released;
    bool m_bLocked = false;
    std::thread::id m_Holder;
    std::vector<std::function<void()>> m_Deferred;
};
