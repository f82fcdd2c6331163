// The command exchange: the device lock, the refusals before any byte, the
// failure count that closes a dead link, and answers of every length.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <future>
#include <thread>

#include "tests/comm/comm_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

using std::chrono::milliseconds;

// The search goes on one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa". An empty strPart gives the length of the text plus one.
int CountOf(const std::string& strText, const std::string& strPart)
{
    int n = 0;
    for (size_t pos = strText.find(strPart); pos != std::string::npos;
         pos = strText.find(strPart, pos + 1))
        ++n;
    return n;
}

// Holds the device lock on another thread until told to release it.
class LockHolder
{
public:
    explicit LockHolder(DeviceLock& lock)
        : m_thread(
              [this, &lock]
              {
                  // Taken and given back on this one thread, so to the code under test the lock
                  // belongs to a stranger throughout.
                  lock.lock();
                  m_locked.set_value();
                  m_release.get_future().wait();
                  lock.unlock();
                  m_released.set_value();
              })
    {
        // The constructor returns only when the lock is really held; otherwise the test's exchange
        // could get there first.
        m_locked.get_future().wait();
    }
    ~LockHolder()
    {
        // Must come before join(): the thread waits for m_release and would never end without it.
        Release();
        m_thread.join();
    }
    // Returns once the lock is free again.
    void Release()
    {
        // A test may release early, and the destructor releases again. The flag lets only the
        // first call through, because a second set_value() or get_future() on the same promise
        // throws.
        if (m_bReleased.exchange(true))
            return;
        m_release.set_value();
        m_released.get_future().wait();
    }

private:
    std::promise<void> m_locked;
    std::promise<void> m_release;
    std::promise<void> m_released;
    std::atomic<bool> m_bReleased{false};
    // Declared last, since members are built in this order and the thread uses the promises from
    // its first moment.
    std::thread m_thread;
};

TEST(CommExchange, LockHeldTwoSecondsPassesSilently)
{
    SimRig rig;
    LockHolder holder(rig.dev.m_DevMutex);
    // The release is tied to the simulated clock, so it happens while GetVar() is waiting and
    // costs no real two seconds.
    rig.clock->At(milliseconds(2000), [&] { holder.Release(); });
    testing::internal::CaptureStdout();
    int nValue = 0;
    EXPECT_EQ(rig.dev.GetVar(16, nValue), kCommOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(nValue, 1);
    EXPECT_GE(rig.clock->ElapsedMs(), 2000);
    // The waiting exchange has to notice the free lock within 100 ms.
    EXPECT_LT(rig.clock->ElapsedMs(), 2100);
}

TEST(CommExchange, LockHeldTwelveSecondsGivesUpAfterTenAndAHalf)
{
    SimRig rig;
    // Nothing releases this holder before the end of the test, so the wait can end only by its own
    // limit.
    LockHolder holder(rig.dev.m_DevMutex);
    testing::internal::CaptureStdout();
    int nValue = 0;
    EXPECT_EQ(rig.dev.GetVar(16, nValue), kCommLockBusy);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(CountOf(out,
                      "GetResponse() Wait mutex more than 6 seconds, start process All "
                      "Event!!! Error ********************"),
              7);
    // The six-second message is repeated on the way, but the final one must appear just once.
    EXPECT_EQ(CountOf(out, "GetResponse() Wait mutex more than 10 seconds, Error"), 1);
    EXPECT_NE(out.find("GetResponse Mutex are locked by other thread.\n  Error Code: -507\n"),
              std::string::npos);
    EXPECT_GE(rig.clock->ElapsedMs(), 10500);
    EXPECT_LE(rig.clock->ElapsedMs(), 11200);
    // The lock guards the link, so nothing may be sent without it.
    EXPECT_TRUE(rig.Sent().empty());
    EXPECT_EQ(rig.dev.m_nErrCount, 0) << "a busy lock is no failed exchange";
}

TEST(CommExchange, RefusalsComeBeforeAnyByte)
{
    SimRig rig;
    // Starts at 3, so that both a reset to 0 and a step to 4 would be seen at the end.
    rig.dev.m_nErrCount = 3;
    int nValue = 0;
    int nOther = 0;
    std::thread reserver(
        [&]
        {
            DeviceThreadGuard guard(&rig.dev);
            // The reservation belongs to the outer thread, so the call needs a thread of its own
            // to be refused. Joining it here keeps the guard alive for the whole call.
            std::thread([&] { nOther = rig.dev.GetVar(16, nValue); }).join();
        });
    reserver.join();
    EXPECT_EQ(nOther, kCommReserved);
    rig.dev.Disconnect();
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.GetVar(16, nValue), kCommNotConnected);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GetResponse() Error Code:-508\n");
    EXPECT_TRUE(rig.Sent().empty());
    EXPECT_EQ(rig.dev.m_nErrCount, 3) << "refusals are not counted as failures";
    EXPECT_EQ(rig.clock->ElapsedMs(), 0);
}

TEST(CommExchange, SixFailuresInARowCloseTheLink)
{
    SimRig rig;
    int nValue = 0;
    // Five exchanges lose their answer and the sixth gets through, one short of closing the link.
    rig.printer.AddFault(SimFault::Drop("v", 1, 5));
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(rig.dev.GetVar(16, nValue), kCommReadFailed);
    }
    EXPECT_TRUE(rig.dev.IsConnected());
    EXPECT_EQ(rig.dev.GetVar(16, nValue), kCommOk) << "a success resets the count";
    EXPECT_EQ(rig.dev.m_nErrCount, 0);
    // This time the fault does not run out: all six reads below fail.
    rig.printer.AddFault(SimFault::Drop("v", 1, 0));
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(rig.dev.GetVar(16, nValue), kCommReadFailed);
    }
    EXPECT_TRUE(rig.dev.IsConnected());
    // The count was reset by the success above, so this is failure 5 + 1 = 6 although the test has
    // seen eleven by now.
    EXPECT_EQ(rig.dev.GetVar(16, nValue), kCommReadFailed);
    EXPECT_FALSE(rig.dev.IsConnected()) << "the sixth failure in a row closes the link";
    EXPECT_EQ(rig.dev.DisconnectCount(), 1);
    EXPECT_EQ(rig.dev.GetVar(16, nValue), kCommNotConnected);
    // Each failed read waited the network time-out.
    EXPECT_EQ(rig.clock->ElapsedMs(), 11 * kNetworkTimeoutMs);
}

TEST(CommExchange, MotionBatchAndBlockSaveReadNothing)
{
    SimRig rig;
    const std::string batch = Bytes({'/', 0});
    EXPECT_EQ(
        rig.dev.GetResponse(reinterpret_cast<const uint8_t*>(batch.data()), nullptr, 2, nullptr),
        kCommOk);
    const std::string save = Bytes({'c', 3, 14, 0, 0, 0, 0});
    EXPECT_EQ(
        rig.dev.GetResponse(reinterpret_cast<const uint8_t*>(save.data()), nullptr, 7, nullptr),
        kCommOk);
    EXPECT_EQ(rig.clock->ElapsedMs(), 0) << "no answer was waited for";
    // No answer reports the save, so the printer's own variable shows that the command arrived.
    EXPECT_EQ(rig.printer.Var(193), 1);
    AssertRecorder asserts;
    // Asking for an answer where the command has none is a caller's mistake: it is asserted, the
    // command still goes out, and the length comes back as 0 so that the caller does not read buf.
    int nLen = 16;
    uint8_t buf[16];
    EXPECT_EQ(rig.dev.GetResponse(reinterpret_cast<const uint8_t*>(batch.data()), buf, 2, &nLen),
              kCommOk);
    EXPECT_EQ(asserts.Count("pBufLen==nullptr"), 1);
    EXPECT_EQ(nLen, 0);
}

TEST(CommExchange, AnswerLengthAndReadOnlyExchange)
{
    SimRig rig;
    const uint8_t cmd[2] = {'v', 16};
    uint8_t buf[64] = {};
    // The length works both ways: the room in buf on entry, the number of bytes stored on return.
    // It must be set again before each call.
    int nLen = static_cast<int>(sizeof buf);
    ASSERT_EQ(rig.dev.GetResponse(cmd, buf, 2, &nLen), kCommOk);
    EXPECT_EQ(nLen, 5) << "four bytes and the acknowledge byte";
    EXPECT_EQ(buf[4], 0x06);
    nLen = 2;
    ASSERT_EQ(rig.dev.GetResponse(cmd, buf, 2, &nLen), kCommOk);
    EXPECT_EQ(nLen, 2) << "never more than the buffer";
    // Without a length the answer is consumed and dropped.
    ASSERT_EQ(rig.dev.GetResponse(cmd, nullptr, 2, nullptr), kCommOk);
    rig.printer.AddFault(SimFault::Drop("v"));
    nLen = static_cast<int>(sizeof buf);
    EXPECT_EQ(rig.dev.GetResponse(cmd, buf, 2, &nLen), kCommReadFailed);
    // After a failure the length is 0, not the 64 passed in, so stale bytes are not taken for an
    // answer.
    EXPECT_EQ(nLen, 0);
}

TEST(CommExchange, ShortWriteTracesThreeBytes)
{
    SimRig rig;
    rig.dev.ShortWrite("V");
    testing::internal::CaptureStdout();
    // The command is 'V', the number and four value bytes, 6 in all, of which 5 get out. The trace
    // ends with 79 because 0x1074F is sent low byte first and 0x4F is 79.
    EXPECT_EQ(rig.dev.SetVar(84, 0x1074F), kCommShortWrite);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "GetResponse_Internal() -2, Can't write all date 5 : 6\n"
              "GetResponse_Internal -- Command: V 84 79\n");
    // Unlike a refusal, a short write has touched the link and counts as a failure.
    EXPECT_EQ(rig.dev.m_nErrCount, 1);
}

TEST(CommExchange, StaticNetworkSettingsWaitTenTimeouts)
{
    // Both links are run because the rule is a multiple of the device's own m_nTimeout, not of a
    // fixed time.
    for (int nLink : {kLinkNetwork, kLinkUsb})
    {
        SimRig rig(SimPrinterConfig::Extended(123, 0x10505), nLink);
        rig.printer.AddFault(SimFault::Drop("E4"));
        EXPECT_EQ(rig.dev.Corvid_AP_SetCurrentNetworkInfoForStatic(1, "{\"ip\":\"10.0.0.2\"}"),
                  kCorvidExchangeFailed);
        EXPECT_EQ(rig.clock->ElapsedMs(), 10 * rig.dev.m_nTimeout);
        rig.printer.AddFault(SimFault::Drop("E3"));
        std::string info;
        EXPECT_EQ(rig.dev.Corvid_AP_GetCurrentNetworkInfo(0, info), kCorvidExchangeFailed);
        // The clock runs on from the first command: 10 time-outs for E4 and 1 for E3.
        EXPECT_EQ(rig.clock->ElapsedMs(), 11 * rig.dev.m_nTimeout) << "other commands wait one";
    }
}

TEST(CommExchange, StandardAnswerLengths)
{
    struct Case
    {
        std::string strPayload;  // the acknowledge byte follows
        int nExpected;
    };
    // The result stands at bytes 6 to 9, low byte first, and bytes not received count as zero. The
    // acknowledge byte 0x06 falls into the gap: cut after 6 bytes the result is 6, and after the
    // bytes 03 02 it is 0x060203. With 6 bytes in all there is no result byte to read.
    const Case cases[] = {
        {Bytes({'E', 0x1F, 4, 0, 0}), kCorvidAnswerShort},      // 6 bytes received
        {StandardAnswer(0x1F, -7).substr(0, 6), 6},             // 7: the acknowledge byte is read
        {StandardAnswer(0x1F, 0x0203).substr(0, 8), 0x060203},  // 9: two bytes and the ack
        {StandardAnswer(0x1F, -1234), -1234},                   // 11 bytes
    };
    for (const Case& c : cases)
    {
        SimRig rig;
        rig.Identify();
        rig.printer.AddFault(SimFault::Replace("E\x1F", {c.strPayload}));
        EXPECT_EQ(rig.dev.Corvid_CanPrepareJob(5), c.nExpected) << c.strPayload.size() + 1;
    }
}

TEST(CommExchange, NestedExchangeAndNestedDisconnect)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    SimRig rig;
    // Lets the exchange process events while it waits, so the timer below fires on this same
    // thread in the middle of it.
    rig.dev.SetProcessEvents(true);
    // The answer is held back until the timer's function releases it, which keeps the exchange
    // open until then.
    rig.printer.AddFault(SimFault::Hold("v"));
    // Neither start value is the expected one, so the test also fails if the timer's function
    // never runs.
    int nNested = 1;
    bool bConnectedInside = false;
    QTimer::singleShot(0,
                       [&]
                       {
                           int nValue = 0;
                           // Run by event processing inside the exchange below.
                           nNested = rig.dev.GetVar(0, nValue);
                           rig.dev.Disconnect();
                           bConnectedInside = rig.dev.IsConnected();
                           // Comes last: the close is asked for while the outer exchange still
                           // needs the link for its answer.
                           rig.printer.ReleaseHeld();
                       });
    int nValue = 0;
    EXPECT_EQ(rig.dev.GetVar(16, nValue), kCommOk);
    EXPECT_EQ(nNested, kCommLockBusy) << "refused at once";
    EXPECT_TRUE(bConnectedInside) << "the close waits for the exchange";
    EXPECT_FALSE(rig.dev.IsConnected()) << "and runs when it releases the lock";
    EXPECT_EQ(nValue, 1);
    // A nested call that waited for the lock would wait for its own thread and use up the full
    // lock time-out.
    EXPECT_LT(rig.clock->ElapsedMs(), 100);
}

TEST(CommExchange, DisconnectFromTheHoldingThreadRunsAtRelease)
{
    SimRig rig;
    rig.dev.m_DevMutex.lock();
    // Waiting for the lock here would block the thread on itself, so the request is only noted and
    // carried out by unlock().
    rig.dev.Disconnect();
    EXPECT_TRUE(rig.dev.IsConnected());
    rig.dev.m_DevMutex.unlock();
    EXPECT_FALSE(rig.dev.IsConnected());
}

TEST(CommExchange, DisconnectFromAnotherThreadWaitsForTheLock)
{
    SimRig rig;
    // Frozen before two real threads meet at the lock, so that the wait does not move simulated
    // time towards a lock time-out.
    rig.clock->SetFrozen(true);
    rig.dev.m_DevMutex.lock();
    std::thread closer([&] { rig.dev.Disconnect(); });
    // It cannot close while this thread holds the lock.
    EXPECT_TRUE(rig.dev.IsConnected());
    rig.dev.m_DevMutex.unlock();
    // The close may come at any moment after the unlock; only after the join is it certain to have
    // happened.
    closer.join();
    EXPECT_FALSE(rig.dev.IsConnected());
}

TEST(CommExchange, TwoThreadsOfTenThousandExchanges)
{
    SimRig rig;
    rig.clock->SetFrozen(true);
    // The log would otherwise collect more than 20,000 commands.
    rig.printer.With([](SimPrinterState& s) { s.bLogCommands = false; });
    rig.printer.SetVar(16, 1);
    rig.printer.SetVar(40, 7);
    std::atomic<int> nFailures{0};
    // Each thread expects its own value, 1 or 7, so an answer handed to the wrong thread counts as
    // a failure. nFailures is atomic because both threads raise it.
    auto run = [&](uint8_t nVar, int nExpected)
    {
        for (int i = 0; i < 10000; ++i)
        {
            // Set to 0 each time, which neither thread expects, so a value left from the last
            // round cannot pass.
            int nValue = 0;
            if (rig.dev.GetVar(nVar, nValue) != kCommOk || nValue != nExpected)
                ++nFailures;
            // Mixes in a second kind of exchange, 100 times per thread, so that answers of
            // different commands could be confused too.
            if (i % 100 == 0)
                rig.dev.GetPrinterStatus();
        }
    };
    std::thread a(run, 16, 1);
    std::thread b(run, 40, 7);
    a.join();
    b.join();
    EXPECT_EQ(nFailures, 0);
    EXPECT_EQ(rig.dev.m_nErrCount, 0);
    EXPECT_TRUE(rig.dev.IsConnected());
    // Every exchange must have given the lock back as often as it took it.
    EXPECT_FALSE(rig.dev.m_DevMutex.IsLocked());
}

}  // namespace
