/*
 * Supplies the two ways of waiting. The base WaitFor is built on the virtual Sleep, so a derived
 * clock gets it for free, while the system clock waits on the condition variable and returns early
 * once notified with ready() true.
 */
#include "comm/commclock.h"

#include <thread>

void CommClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable&,
                        std::chrono::milliseconds duration, const std::function<bool()>& ready)
{
    if (ready())
        return;
    // Other threads can take the lock and change what ready() tests during the sleep. It is not
    // tested again, so the caller must look for itself.
    lock.unlock();
    Sleep(duration);
    lock.lock();
}

int64_t CommClock::ElapsedMs(TimePoint since)
{
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Now() - since).count();
    return elapsed > 0 ? elapsed : 0;
}

CommClock::TimePoint SystemCommClock::Now()
{
    return std::chrono::steady_clock::now();
}

std::tm SystemCommClock::LocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void SystemCommClock::Sleep(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

void SystemCommClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                              std::chrono::milliseconds duration,
                              const std::function<bool()>& ready)
{
    cv.wait_for(lock, duration, ready);
}

std::shared_ptr<CommClock> SystemClock()
{
    static const std::shared_ptr<CommClock> clock = std::make_shared<SystemCommClock>();
    return clock;
}
