/*
 * One flag and the holder's thread id make up the lock. The mutex protects them only for the
 * bookkeeping and is not held while a caller's action runs. Taking the lock sets both fields, at
 * once or after a wait on the condition variable. Work queued while the lock is taken is run by
 * the releasing thread before it clears the flag.
 */
#include "comm/devicelock.h"

#include "comm/commclock.h"

bool DeviceLock::try_lock()
{
    std::lock_guard<std::mutex> guard(m_Guard);
    if (m_bLocked)
        return false;
    m_bLocked = true;
    m_Holder = std::this_thread::get_id();
    return true;
}

void DeviceLock::lock()
{
    std::unique_lock<std::mutex> guard(m_Guard);
    m_Released.wait(guard, [this] { return !m_bLocked; });
    m_bLocked = true;
    m_Holder = std::this_thread::get_id();
}

void DeviceLock::unlock()
{
    std::unique_lock<std::mutex> guard(m_Guard);
    // Deferred actions run while the lock is still held, outside the guard:
    // they may take the guard themselves (a close that defers again).
    while (!m_Deferred.empty())
    {
        // The swap takes the whole batch out, so an action that defers again fills a fresh list
        // for the next pass.
        std::vector<std::function<void()>> actions;
        actions.swap(m_Deferred);
        guard.unlock();
        for (const auto& action : actions)
            action();
        guard.lock();
    }
    m_bLocked = false;
    m_Holder = std::thread::id();
    guard.unlock();
    m_Released.notify_all();
}

bool DeviceLock::IsLocked() const
{
    std::lock_guard<std::mutex> guard(m_Guard);
    return m_bLocked;
}

bool DeviceLock::HeldByCurrentThread() const
{
    std::lock_guard<std::mutex> guard(m_Guard);
    return m_bLocked && m_Holder == std::this_thread::get_id();
}

void DeviceLock::WaitForRelease(CommClock& clock, std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> guard(m_Guard);
    clock.WaitFor(guard, m_Released, duration, [this] { return !m_bLocked; });
}

bool DeviceLock::RunOrDefer(std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> guard(m_Guard);
        if (m_bLocked)
        {
            m_Deferred.push_back(std::move(fn));
            return false;
        }
        // Taken in the same guarded block as the test, so no other thread can get in between.
        m_bLocked = true;
        m_Holder = std::this_thread::get_id();
    }
    fn();
    unlock();
    return true;
}
