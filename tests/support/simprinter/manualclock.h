#pragma once

// A clock for tests and fuzz targets: time moves only when a thread sleeps
// on it (or the test advances it), so waits of seconds or minutes pass at
// once and their length can be checked exactly. Alarms run a function in
// the sleeping thread when the time passes their mark, which lets a test
// act at a given moment of a wait (release a lock held by another thread,
// say) without any real-time race.

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "comm/commclock.h"

class ManualClock final : public CommClock
{
public:
    ManualClock();

    TimePoint Now() override;
    // The start date 2024-03-05 14:07:09 plus the time passed.
    std::tm LocalTime() override;
    // Advances the time by the duration (unless frozen), runs the alarms
    // that fell due and yields the thread.
    void Sleep(std::chrono::milliseconds duration) override;

    void Advance(std::chrono::milliseconds duration);
    // Frozen: sleeps only yield. For threads that spin on the clock while
    // others work, where the time must not run out under them.
    void SetFrozen(bool bFrozen);
    // Runs fn once, in the thread whose sleep or advance passes the mark
    // (time since construction).
    void At(std::chrono::milliseconds mark, std::function<void()> fn);

    // Time passed since construction, in ms.
    int64_t ElapsedMs();
    // Number of sleeps so far.
    int64_t Sleeps();

private:
    void Move(std::chrono::milliseconds duration, bool bSleep);

    struct Alarm
    {
        std::chrono::milliseconds mark;
        std::function<void()> fn;
    };
    std::mutex m_mutex;
    TimePoint m_start;
    TimePoint m_now;
    bool m_bFrozen = false;
    int64_t m_nSleeps = 0;
    std::vector<Alarm> m_alarms;
};
