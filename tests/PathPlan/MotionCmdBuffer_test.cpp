/*
 * Checks the buffer that hands motion commands from a producer to a consumer, in both of its
 * modes. A new buffer, or one reset to 0, is a growing list that can be indexed, walked and popped
 * by one thread. Reset to 100 or more, it is a ring in which Push waits for room and Pop waits for
 * records, until SetFinished, Cancel or the caller's stop flag ends the waiting. The margin is
 * room the producer leaves alone, so that Rewind can hand out records already taken once more.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "PathPlan/MotionCmdBuffer.h"

namespace
{

// The number sits in word 2, which is why the tests read it back with Int(2).
MotionCmd Numbered(int32_t n)
{
    MotionCmd cmd = MakeSetCommand(0, n);
    return cmd;
}

// Long enough for a thread that could go on to have gone on.
constexpr auto kSettle = std::chrono::milliseconds(50);

TEST(MotionCmdBuffer, ResetSelectsTheModeAndBoundsTheMargin)
{
    CMotionCmdBuffer buffer;
    // The wanted margin of 200 is cut to 50, which leaves 100 records of the ring for the
    // producer.
    EXPECT_EQ(buffer.Reset(150, 200), 150);
    EXPECT_EQ(buffer.Margin(), 50);
    EXPECT_TRUE(buffer.IsRing());
    EXPECT_EQ(buffer.Reset(0, 200), 0);
    EXPECT_EQ(buffer.Margin(), 0);
    EXPECT_FALSE(buffer.IsRing());
    EXPECT_EQ(buffer.Reset(300, -5), 300);
    EXPECT_EQ(buffer.Margin(), 0);
    // Too small a ring would let the producer overwrite records not yet taken.
    EXPECT_EQ(buffer.Reset(99, 0), CMotionCmdBuffer::kResetRefused);
    EXPECT_EQ(buffer.Reset(-1, 0), CMotionCmdBuffer::kResetRefused);
    EXPECT_EQ(buffer.Capacity(), 300) << "a refused reset changes nothing";
}

TEST(MotionCmdBuffer, ListIsATableAcrossChunks)
{
    CMotionCmdBuffer buffer;
    // Five records beyond one chunk, so indexing and iterating both have to cross a chunk border.
    const size_t n = CMotionCmdBuffer::kChunkRecords + 5;
    for (size_t i = 0; i < n; ++i)
        ASSERT_TRUE(buffer.Push(Numbered(static_cast<int32_t>(i))));
    ASSERT_EQ(buffer.size(), n);
    EXPECT_EQ(buffer[CMotionCmdBuffer::kChunkRecords].Int(2),
              static_cast<int32_t>(CMotionCmdBuffer::kChunkRecords));
    int32_t expected = 0;
    for (const MotionCmd& cmd : buffer)
        ASSERT_EQ(cmd.Int(2), expected++);
    EXPECT_EQ(buffer.end() - buffer.begin(), static_cast<std::ptrdiff_t>(n));

    MotionCmd cmd;
    ASSERT_EQ(buffer.Pop(cmd), CMotionCmdBuffer::kPopTaken);
    ASSERT_EQ(buffer.Pop(cmd), CMotionCmdBuffer::kPopTaken);
    EXPECT_EQ(buffer.Rewind(0), 0);
    // Only two records have been taken, so a rewind by 5 goes back 2 and the next Pop gives record
    // 0 again.
    EXPECT_EQ(buffer.Rewind(5), 2);
    ASSERT_EQ(buffer.Pop(cmd), CMotionCmdBuffer::kPopTaken);
    EXPECT_EQ(cmd.Int(2), 0);
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    // One thread cannot wait for itself: an exhausted list is done.
    EXPECT_EQ(buffer.Pop(cmd), CMotionCmdBuffer::kPopFinished);
}

TEST(MotionCmdBuffer, PushProgramCallsTheStoredProgramForAnEmptyTable)
{
    CMotionCmdBuffer buffer;
    ASSERT_TRUE(buffer.PushProgram(2, {}));
    ASSERT_TRUE(buffer.PushProgram(5, {Numbered(1), Numbered(2)}));
    // The empty table became one call of program 2; the filled one went in as its two records,
    // without a call: 1 + 2 = 3.
    ASSERT_EQ(buffer.size(), 3u);
    EXPECT_EQ(buffer[0].CmdType, CALLCOMMAND);
    EXPECT_EQ(buffer[0].Int(1), 2);
    EXPECT_EQ(buffer[2].Int(2), 2);
}

TEST(MotionCmdBuffer, RingBlocksAtCapacityLessMargin)
{
    CMotionCmdBuffer buffer;
    ASSERT_EQ(buffer.Reset(200, 50), 200);
    // 200 less the margin of 50 lets 150 records in before Push has to wait.
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(buffer.Push(Numbered(i)));
    std::atomic<bool> bPushed{false};
    std::thread producer(
        [&]
        {
            EXPECT_TRUE(buffer.Push(Numbered(150)));
            bPushed = true;
        });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(bPushed) << "the 151st record overwrote the margin";
    MotionCmd cmd;
    // Taking one record frees one place. Without this Pop the producer would wait for ever and so
    // would join().
    ASSERT_EQ(buffer.Pop(cmd), CMotionCmdBuffer::kPopTaken);
    producer.join();
    EXPECT_TRUE(bPushed);
    // Counts the records pushed since the reset, including the one already taken.
    EXPECT_EQ(buffer.Added(), 151);
}

TEST(MotionCmdBuffer, RingRewindStaysWithinTheMargin)
{
    CMotionCmdBuffer buffer;
    ASSERT_EQ(buffer.Reset(200, 50), 200);
    for (int i = 0; i < 10; ++i)
        buffer.Push(Numbered(i));
    MotionCmd cmd;
    buffer.Pop(cmd);
    buffer.Pop(cmd);
    // 60 exceeds the margin of 50 and is refused outright, with nothing moved. 5 is within the
    // margin and is merely cut to the 2 records taken.
    EXPECT_EQ(buffer.Rewind(60), 0);
    EXPECT_EQ(buffer.Taken(), 2);
    EXPECT_EQ(buffer.Rewind(5), 2);
    EXPECT_EQ(buffer.Taken(), 0);
    EXPECT_EQ(buffer.Rewind(-3), 0);
    EXPECT_EQ(buffer.Taken(), 0);
    ASSERT_EQ(buffer.Pop(cmd), CMotionCmdBuffer::kPopTaken);
    EXPECT_EQ(cmd.Int(2), 0);
}

// The ring holds a small part of the records at a time, so its places are reused many times while
// both threads run; a lost, doubled or overwritten record would break the counting.
TEST(MotionCmdBuffer, MillionRecordsThroughARingInOrder)
{
    constexpr int32_t kRecords = 1000000;
    CMotionCmdBuffer buffer;
    ASSERT_EQ(buffer.Reset(1000, 100), 1000);
    std::thread producer(
        [&]
        {
            for (int32_t i = 0; i < kRecords; ++i)
                if (!buffer.Push(Numbered(i)))
                    return;
            // Tells the consumer that no more will come; otherwise its last Pop would wait for
            // ever.
            buffer.SetFinished();
        });
    int32_t nNext = 0;
    int32_t nLastRewind = 0;
    bool bInOrder = true;
    MotionCmd cmd;
    int nResult;
    while ((nResult = buffer.Pop(cmd)) == CMotionCmdBuffer::kPopTaken)
    {
        bInOrder = bInOrder && cmd.Int(2) == nNext;
        ++nNext;
        // Now and then take a few records again, as a consumer that lost them would.
        if (nNext % 100000 == 0 && nNext != nLastRewind)
        {
            // The rewind takes nNext from 100000 back to 99960, so it reaches 100000 a second
            // time. Remembering the value keeps the test from rewinding there endlessly.
            nLastRewind = nNext;
            ASSERT_EQ(buffer.Rewind(40), 40);
            nNext -= 40;
        }
    }
    producer.join();
    EXPECT_EQ(nResult, CMotionCmdBuffer::kPopFinished);
    EXPECT_TRUE(bInOrder);
    EXPECT_EQ(nNext, kRecords);
    EXPECT_FALSE(buffer.HasError());
}

// The buffer's own Cancel() and the caller's stop flag (which nobody
// announces: the waits look at it) end the waits alike.
TEST(MotionCmdBuffer, CancelOrTheCallersStopFlagEndsEveryWait)
{
    for (const bool bStopFlag : {false, true})
    {
        SCOPED_TRACE(bStopFlag ? "stop flag" : "Cancel");
        CMotionCmdBuffer buffer;
        std::atomic<int> stop{0};
        if (bStopFlag)
            buffer.SetStopFlag(&stop);
        auto giveUp = [&]
        {
            if (bStopFlag)
                stop = 1;
            else
                buffer.Cancel();
        };
        ASSERT_EQ(buffer.Reset(100, 0), 100);
        MotionCmd cmd;
        // 2 marks a call that has not returned yet.
        std::atomic<int> nPop{2};
        std::thread consumer([&] { nPop = buffer.Pop(cmd); });  // nothing to take yet
        std::this_thread::sleep_for(kSettle);
        EXPECT_EQ(nPop, 2) << "Pop did not wait";
        giveUp();
        consumer.join();
        EXPECT_EQ(nPop, CMotionCmdBuffer::kPopCancelled);
        EXPECT_TRUE(buffer.IsCancelled());
        EXPECT_TRUE(buffer.HasError());

        // A producer on a full ring whose consumer gave up; the stop flag
        // stays set on the buffer through Reset.
        stop = 0;
        // Reset clears the buffer's own cancelled state, but the stop flag belongs to the caller,
        // so the test has to lower it itself beforehand.
        ASSERT_EQ(buffer.Reset(100, 0), 100);
        EXPECT_FALSE(buffer.HasError());
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(buffer.Push(Numbered(i)));
        std::atomic<int> nPush{2};
        std::thread producer([&] { nPush = buffer.Push(Numbered(100)) ? 1 : 0; });
        std::this_thread::sleep_for(kSettle);
        EXPECT_EQ(nPush, 2) << "Push did not wait";
        giveUp();
        producer.join();
        EXPECT_EQ(nPush, 0);
        // The ring is still full, yet after a cancel Pop hands out none of its records.
        EXPECT_EQ(buffer.Pop(cmd), CMotionCmdBuffer::kPopCancelled);

        // A list refuses records from then on.
        stop = 0;
        ASSERT_EQ(buffer.Reset(0, 0), 0);
        EXPECT_TRUE(buffer.Push(Numbered(1)));
        giveUp();
        EXPECT_FALSE(buffer.Push(Numbered(2)));
        // The refused record was not added; the one from before the cancel stays.
        EXPECT_EQ(buffer.size(), 1u);
    }
}

TEST(MotionCmdBuffer, FinishedRingHandsOutWhatIsLeft)
{
    CMotionCmdBuffer buffer;
    ASSERT_EQ(buffer.Reset(100, 10), 100);
    buffer.Push(Numbered(7));
    // Finished means that no more records come, not that the ring is empty, so the one still
    // waiting is handed out first.
    buffer.SetFinished();
    MotionCmd cmd;
    EXPECT_EQ(buffer.Pop(cmd), CMotionCmdBuffer::kPopTaken);
    EXPECT_EQ(cmd.Int(2), 7);
    EXPECT_EQ(buffer.Pop(cmd), CMotionCmdBuffer::kPopFinished);
    buffer.Release();
    // Release gives up the ring and clears the finished mark too.
    EXPECT_EQ(buffer.Capacity(), 0);
    EXPECT_FALSE(buffer.IsFinished());
}

}  // namespace
