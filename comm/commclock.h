#pragma once

// The time source of a printer connection: steady time for every wait and
// time-out, local time for the time texts that travel with commands, and
// sleeping. Each connection holds one (the system's by default), so tests
// and fuzz targets run the waits of minutes on a manual clock in no time.

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

class CommClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~CommClock() = default;

    virtual TimePoint Now() = 0;
    // Broken-down local time (year, month, day, hour, minute, second).
    virtual std::tm LocalTime() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;

    // Waits, with lock held on entry and on return, until ready() holds or
    // duration has passed on this clock; cv is notified by whoever changes
    // what ready() tests. The base sleeps the whole duration unless ready()
    // already holds, which is all a clock that is not the system's can do.
    virtual void WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         std::chrono::milliseconds duration, const std::function<bool()>& ready);

    // Whole milliseconds since a point in time of this clock, never negative.
    int64_t ElapsedMs(TimePoint since);
};

// The system's steady clock, local time and sleep.
class SystemCommClock final : public CommClock
{
public:
    TimePoint Now() override;
    std::tm LocalTime() override;
    void Sleep(std::chrono::milliseconds duration) override;
    void WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 std::chrono::milliseconds duration, const std::function<bool()>& ready) override;
};

// The process's one system clock; connections share it.
std::shared_ptr<CommClock> SystemClock();
