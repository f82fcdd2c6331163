/*
 * Checks stop and progress helpers that take pointers to atomics, where null is allowed and does
 * nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/stopflag.h"

TEST(StopFlag, NullMeansNeverStoppedAndNobodyAsking)
{
    EXPECT_FALSE(IsStopRequested(nullptr));
    // The casts pick the int or the double form; a bare nullptr fits neither better.
    ReportProgress(static_cast<std::atomic<int>*>(nullptr), 5);
    ReportProgress(static_cast<std::atomic<double>*>(nullptr), 0.5);
    CountProgress(nullptr);
}

TEST(StopFlag, AnyNonZeroValueStopsAndProgressIsStored)
{
    std::atomic<int> stop{0};
    EXPECT_FALSE(IsStopRequested(&stop));
    for (int nValue : {1, -1, 7})
    {
        stop = nValue;
        EXPECT_TRUE(IsStopRequested(&stop)) << nValue;
    }
    std::atomic<int> count{0};
    std::atomic<double> share{0.0};
    std::thread worker(
        [&]
        {
            for (int i = 0; i < 10; ++i)
                CountProgress(&count);
            ReportProgress(&share, 0.25);
        });
    // Joining first makes all ten increments visible to the checks below.
    worker.join();
    EXPECT_EQ(count.load(), 10);
    EXPECT_EQ(share.load(), 0.25);
    // Reporting overwrites the counter: 10 becomes 100, not 110.
    ReportProgress(&count, 100);
    EXPECT_EQ(count.load(), 100);
}
