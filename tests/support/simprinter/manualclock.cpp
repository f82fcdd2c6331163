/*
 * Keeps a time that moves only through Move, which both Sleep and Advance use. Everything is
 * measured from m_start, which is fixed at construction, so alarm marks, ElapsedMs and the local
 * date agree.
 */
#include "tests/support/simprinter/manualclock.h"

#include <thread>

namespace
{

// 2024-03-05 14:07:09 UTC, the manual clock's local time at its start.
constexpr std::time_t kStartDate = 1709647629;

}  // namespace

ManualClock::ManualClock()
    : m_start(std::chrono::steady_clock::time_point() + std::chrono::hours(1)), m_now(m_start)
{
}

CommClock::TimePoint ManualClock::Now()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_now;
}

std::tm ManualClock::LocalTime()
{
    const std::time_t now =
        kStartDate + std::chrono::duration_cast<std::chrono::seconds>(Now() - m_start).count();
    std::tm local{};
    // Converted as UTC, so the result doesn't depend on the machine's time zone.
    gmtime_r(&now, &local);
    return local;
}

void ManualClock::Sleep(std::chrono::milliseconds duration)
{
    Move(duration, true);
    std::this_thread::yield();
}

void ManualClock::Advance(std::chrono::milliseconds duration)
{
    Move(duration, false);
}

void ManualClock::Move(std::chrono::milliseconds duration, bool bSleep)
{
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Counted before the frozen check, so sleeps that don't move the time show up as well.
        if (bSleep)
            ++m_nSleeps;
        if (m_bFrozen && bSleep)
            return;
        m_now += duration;
        const auto elapsed = m_now - m_start;
        for (auto it = m_alarms.begin(); it != m_alarms.end();)
        {
            if (it->mark <= elapsed)
            {
                // Due alarms are taken out under the lock and run after it is released, so they
                // can use the clock themselves. They run in the order they were added, not by
                // mark.
                due.push_back(std::move(it->fn));
                it = m_alarms.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    for (const auto& fn : due)
        fn();
}

void ManualClock::SetFrozen(bool bFrozen)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bFrozen = bFrozen;
}

void ManualClock::At(std::chrono::milliseconds mark, std::function<void()> fn)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_alarms.push_back({mark, std::move(fn)});
}

int64_t ManualClock::ElapsedMs()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - m_start).count();
}

int64_t ManualClock::Sleeps()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_nSleeps;
}
