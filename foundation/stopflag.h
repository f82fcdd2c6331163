#pragma once

// The one way long operations are stopped and report how far they got. The
// caller owns the flags and may set or read them from another thread:
//   - a stop flag, const std::atomic<int>* (null: never stopped), asks the
//     operation to stop as soon as it can once it reads non-zero;
//   - progress, std::atomic<int>* (a count or a percentage) or
//     std::atomic<double>* (a share), null when nobody asks.
// Operations look at the flag between steps of bounded work and say in their
// header what a stop leaves behind.

#include <atomic>

inline bool IsStopRequested(const std::atomic<int>* pStop)
{
    return pStop && pStop->load() != 0;
}

inline void ReportProgress(std::atomic<int>* pProgress, int nValue)
{
    if (pProgress)
        pProgress->store(nValue);
}

inline void ReportProgress(std::atomic<double>* pProgress, double dValue)
{
    if (pProgress)
        pProgress->store(dValue);
}

// One more step done, for progress that counts steps.
inline void CountProgress(std::atomic<int>* pProgress)
{
    if (pProgress)
        ++*pProgress;
}
