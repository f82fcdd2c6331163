// Motion programs into classic printers against the simulated printer's
// command buffer: streaming by free places, verified block storage and
// converted text programs.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "tests/comm/comm_fixtures.h"

namespace
{

// Distinct commands: type 2 with the index in its words.
std::vector<MotionCmd> Program(size_t n, uint32_t nTag = 0)
{
    // The position goes into word 0, so a lost, repeated or swapped command shows up when a
    // received program is compared with the expected one.
    std::vector<MotionCmd> cmds(n);
    for (size_t i = 0; i < n; ++i)
    {
        cmds[i].CmdType = OUTCOMMAND;
        cmds[i].Words[0] = static_cast<uint32_t>(i);
        // The tag separates programs whose indexes overlap. Stored programs carry their own tags,
        // while streamed ones use 0.
        cmds[i].Words[1] = nTag;
        cmds[i].Words[2] = 7;
        cmds[i].Words[3] = 9;
    }
    return cmds;
}

// Builds the command that the case names below call type 10. It stands for a whole program stored
// in the printer, whose number is in word 1.
MotionCmd Call(int nProgram)
{
    MotionCmd cmd{};
    cmd.CmdType = CALLCOMMAND;
    cmd.SetInt(1, nProgram);
    return cmd;
}

// Compares every byte, including any padding, so both commands must have been built or copied in
// full.
bool Same(const MotionCmd& a, const MotionCmd& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The count byte of every '/' batch sent.
std::vector<int> BatchSizes(const std::vector<std::string>& log)
{
    std::vector<int> sizes;
    for (const std::string& cmd : log)
        if (cmd[0] == '/')
            sizes.push_back(static_cast<uint8_t>(cmd[1]));
    // The count byte was read as unsigned, because a plain char may be signed and would turn
    // counts above 127 negative.
    return sizes;
}

// A classic printer that is already identified, with a chosen firmware, buffer size and drain
// rate. Tests take Sent()[0] as the first command of the call they examine, so construction must
// leave that log empty.
struct StreamRig : SimRig
{
    explicit StreamRig(int nFirmware = 360, int nCapacity = 0, int nDrain = 0)
        : SimRig(SimPrinterConfig::Classic(77, nFirmware))
    {
        Identify();
        printer.With(
            [&](SimPrinterState& s)
            {
                s.nBufferCapacity = nCapacity;
                s.nDrainPerQuery = nDrain;
                // Programs 2 and 5 exist with 3 and 70 commands. Number 7 is left out on purpose:
                // the row about an empty program depends on it.
                s.StoredPrograms[2] = Program(3, 0xC0DE);
                s.StoredPrograms[5] = Program(70, 0xBEEF);
            });
        // A fixed seed keeps the filler words the same from run to run.
        dev.SeedFillerWords(42);
    }
    // Returns a copy, so the result does not change when the printer goes on working.
    std::vector<MotionCmd> Buffer()
    {
        return printer.With([](SimPrinterState& s) { return s.ProgramBuffer; });
    }
};

// A block holds 7000 commands. 7000 fill one exactly, while 7001 need a second one whose remaining
// 6999 places are filled up, which makes 14000 stored commands.
TEST(CommBlockStorage, OneBlockAndTwoWithFillers)
{
    for (size_t n : {size_t(7000), size_t(7001)})
    {
        SCOPED_TRACE(n);
        StreamRig rig;
        std::vector<MotionCmd> cmds = Program(n);
        // SendCmdbyBlockMode empties the vector behind the range, so the comparison needs its own
        // copy.
        const std::vector<MotionCmd> expected = cmds;
        MotionCmdRange range(cmds);
        std::atomic<int> nProgress{0};
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.SendCmdbyBlockMode(range, 4, &nProgress, nullptr), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(cmds.empty());
        EXPECT_EQ(nProgress, 100);
        const std::vector<MotionCmd> slot = rig.printer.SlotProgram(4);
        // ASSERT, because the loops below index the slot up to these sizes.
        ASSERT_EQ(slot.size(), n == 7000 ? 7000u : 14000u);
        for (size_t i = 0; i < n; ++i)
            ASSERT_TRUE(Same(slot[i], expected[i])) << i;
        for (size_t i = n; i < slot.size(); ++i)
        {
            // Fillers are end commands, and all of them are identical to the first one at index n.
            ASSERT_EQ(slot[i].CmdType, ENDCOMMAND) << i;
            ASSERT_TRUE(Same(slot[i], slot[n])) << i;
        }
        // Saves of 14 storage units each, the second block from 280 on.
        const auto offsets =
            rig.printer.With([](SimPrinterState& s) { return s.SlotPrograms[4].size(); });
        EXPECT_EQ(offsets, n == 7000 ? 20u : 40u);
        // The last key is the start of the last save: 19 * 14 = 266 for one block and 39 * 14 =
        // 546 for two.
        EXPECT_EQ(
            rig.printer.With([](SimPrinterState& s) { return s.SlotPrograms[4].rbegin()->first; }),
            n == 7000 ? 266 : 546);
        // Each block goes out as 100 batches of 70 commands. The filled-up second block takes as
        // many as a full one.
        EXPECT_EQ(BatchSizes(rig.Sent()), std::vector<int>(n == 7000 ? 100 : 200, 70));
    }
}

// A block whose check fails is sent again, up to six attempts in all. Five wrong answers still end
// in success on the sixth attempt, while six give -1600.
TEST(CommBlockStorage, VerificationRetries)
{
    for (int nWrong : {5, 6})
    {
        SCOPED_TRACE(nWrong);
        StreamRig rig;
        // The fault replaces the answer to the read of variable 193 with 19 for nWrong reads.
        // After that the printer answers for itself again.
        rig.printer.AddFault(SimFault::Replace(Bytes({'v', 193}), {I32(19)}, 1, nWrong));
        std::vector<MotionCmd> cmds = Program(7000);
        MotionCmdRange range(cmds);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.SendCmdbyBlockMode(range, 2, nullptr, nullptr), nWrong == 5 ? 0 : -1600);
        const std::string strOut = testing::internal::GetCapturedStdout();
        EXPECT_NE(strOut.find("SendCmdbyBlockMode() SendVerifyBlocks failed, retry! - 5"),
                  std::string::npos);
        EXPECT_EQ(strOut.find("retry! - 6") != std::string::npos, nWrong == 6);
        // The commands are gone after a failure too, so a caller that wants another try needs its
        // own copy.
        EXPECT_TRUE(cmds.empty());
        // Both rows send the block six times, which makes 6 * 20 = 120 saves: five failures and a
        // success, or six failures.
        EXPECT_EQ(rig.printer.CountCommands("c"), 20 * (nWrong == 5 ? 6 : 6));
    }
    // A user stop after a block.
    StreamRig rig;
    std::vector<MotionCmd> cmds = Program(14000);
    MotionCmdRange range(cmds);
    // The stop is set before the call, yet one whole block is still sent: 20 saves, not 0 and not
    // the 40 of two blocks. The flag takes effect between blocks.
    rig.dev.m_bStop = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.SendCmdbyBlockMode(range, 2, nullptr, nullptr), -9);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rig.printer.CountCommands("c"), 20);
}

// One call of SendCmdToFreeBuf: the printer's state, the commands offered, and how far the call
// gets before it returns.
struct FreeBufCase
{
    const char* szName;
    int nFirmware;
    int nCapacity;
    std::vector<MotionCmd> cmds;
    // Runs after the rig is built and before the call. A null function leaves the printer as it
    // is.
    std::function<void(StreamRig&)> setup;
    int nResult;
    // Where the next call goes on. It is not a count of delivered commands: when a batch of five
    // fails on writing, the index has already moved to 5. A failing 'L' leaves it on its command.
    size_t nIndex;
    // The sizes follow from the free places and the batch limit. With 200 free and a limit of 72
    // they are 72, 72 and 56. Firmware 331 allows only 3, so 10 free places give 3, 3, 3 and 1.
    std::vector<int> batches;
    // A load can be sent without progress. Program 7 is empty, so one 'L' goes out, but the index
    // stays and the command is tried again on the next call.
    int nLoads;
};

// Inserts and does not replace, so the result has n + 1 commands and those from nAt on move up by
// one.
std::vector<MotionCmd> WithCallAt(size_t n, size_t nAt, int nProgram)
{
    std::vector<MotionCmd> cmds = Program(n);
    cmds.insert(cmds.begin() + static_cast<std::ptrdiff_t>(nAt), Call(nProgram));
    return cmds;
}

// A type 10 command needs 65 free places: with 64 nothing is sent, with 65 the load goes out. It
// also ends the call. In the row with 200 places, 80 commands go as 72 and 8, then the load moves
// the index to 81, and the 20 commands left wait although places remain.
const FreeBufCase kFreeBufCases[] = {
    {"type 10 at the head with 64 free", 360, 64, WithCallAt(10, 0, 2), nullptr, 0, 0, {}, 0},
    {"type 10 at the head with 65 free", 360, 65, WithCallAt(10, 0, 2), nullptr, 0, 1, {}, 1},
    {"type 10 of an empty program is tried again",
     360,
     65,
     WithCallAt(10, 0, 7),
     nullptr,
     0,
     0,
     {},
     1},
    {"batches of 3 at firmware 331", 331, 10, Program(20), nullptr, 0, 10, {3, 3, 3, 1}, 0},
    {"batches of 72 above", 332, 200, Program(300), nullptr, 0, 200, {72, 72, 56}, 0},
    {"a type 10 ends the filling", 360, 200, WithCallAt(100, 80, 5), nullptr, 0, 81, {72, 8}, 1},
    {"nothing free",
     360,
     0,
     Program(10),
     [](StreamRig& r) { r.printer.With([](SimPrinterState& s) { s.nFreeBuffer = 0; }); },
     0,
     0,
     {},
     0},
    {"a failing 'F'",
     360,
     100,
     Program(10),
     [](StreamRig& r) { r.printer.AddFault(SimFault::Drop("F")); },
     kCommReadFailed,
     0,
     {},
     0},
    {"a failing batch before a type 10",
     360,
     100,
     WithCallAt(10, 5, 2),
     [](StreamRig& r) { r.dev.ShortWrite("/"); },
     kCommShortWrite,
     5,
     {},
     0},
    {"a failing 'L'",
     360,
     100,
     WithCallAt(3, 0, 2),
     [](StreamRig& r) { r.printer.AddFault(SimFault::Drop("L")); },
     kCommReadFailed,
     0,
     {},
     1},
};

// Checks the index, the batches and the loads along with the result, since a call that returns 0
// may have sent everything, a part or nothing.
TEST(CommStreaming, SendCmdToFreeBuf)
{
    for (const FreeBufCase& c : kFreeBufCases)
    {
        SCOPED_TRACE(c.szName);
        StreamRig rig(c.nFirmware, c.nCapacity);
        if (c.setup)
            c.setup(rig);
        // The table is const, and the range has to be built over a vector that can be changed.
        std::vector<MotionCmd> cmds = c.cmds;
        const MotionCmdRange range(cmds);
        size_t nIndex = 0;
        bool bForce = false;
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.SendCmdToFreeBuf(range, nIndex, bForce), c.nResult);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(nIndex, c.nIndex);
        EXPECT_EQ(BatchSizes(rig.Sent()), c.batches);
        EXPECT_EQ(rig.printer.CountCommands("L"), c.nLoads);
    }
}

// With the flag set, one command is sent although the printer reports no free place. The call
// clears the flag, so the caller has to set it again to force another.
TEST(CommStreaming, ForcedPlaceWhenNoneIsFree)
{
    StreamRig rig;
    rig.printer.With([](SimPrinterState& s) { s.nFreeBuffer = 0; });
    std::vector<MotionCmd> cmds = Program(5);
    size_t nIndex = 0;
    bool bForce = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.SendCmdToFreeBuf(MotionCmdRange(cmds), nIndex, bForce), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(bForce);
    EXPECT_EQ(nIndex, 1u);
    // The sum is exact, so a wait added or removed anywhere in the call changes it.
    EXPECT_EQ(rig.clock->ElapsedMs(), 200 + 1);
}

// Streams far more than the buffer holds, so the program must go out over many fills. The received
// commands are then compared one by one with the list put together here.
TEST(CommStreaming, TwoHundredThousandCommandsInOrder)
{
    StreamRig rig(360, 5000, 5000);
    // With the log off, nothing in this test can be checked through Sent().
    rig.printer.With([](SimPrinterState& s) { s.bLogCommands = false; });
    std::vector<MotionCmd> cmds = Program(200000);
    std::vector<MotionCmd> expected;
    const std::vector<MotionCmd> stored = Program(3, 0xC0DE);
    for (size_t i = 0; i < cmds.size(); ++i)
    {
        // Hits 24999, 49999 and so on up to 199999, eight times in all, so the very last command
        // is a call as well.
        if (i % 25000 == 24999)
        {
            cmds[i] = Call(2);
            // The printer runs the stored program in place of the call. The expected length is
            // therefore 200000 - 8 + 8 * 3 = 200016.
            expected.insert(expected.end(), stored.begin(), stored.end());
        }
        else
        {
            expected.push_back(cmds[i]);
        }
    }
    MotionCmdRange range(cmds);
    std::atomic<int> nProgress{0};
    std::string strText;
    // A mutex cannot be copied, so the progress text can only refer to this one. It is declared
    // first and therefore outlives it.
    std::mutex lock;
    ProgressText text(strText, lock);
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.StreamJobProgram(range, &nProgress, &text), 0);
    testing::internal::GetCapturedStdout();
    const std::vector<MotionCmd> received = rig.Buffer();
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(Same(received[i], expected[i])) << i;
    EXPECT_EQ(nProgress, 100);
    EXPECT_EQ(text.Get(), "\nSending NC code --- 100.0 %");
    // The stream must not keep the printer reserved once it has returned.
    EXPECT_EQ(rig.dev.m_OwnerThread.load(), std::thread::id());
}

TEST(CommStreaming, SendJobCmdDataEnds)
{
    {
        // An empty range sends nothing.
        StreamRig rig;
        std::vector<MotionCmd> none;
        EXPECT_EQ(rig.dev.SendJobCmdData(MotionCmdRange(none), nullptr, nullptr, 0), 0);
        EXPECT_TRUE(rig.Sent().empty());
    }
    {
        // A buffer that never frees a place.
        StreamRig rig;
        rig.printer.With([](SimPrinterState& s) { s.nFreeBuffer = 0; });
        std::vector<MotionCmd> cmds = Program(100);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.SendJobCmdData(MotionCmdRange(cmds), nullptr, nullptr, 0), -1604);
        testing::internal::GetCapturedStdout();
        // An attempt limit that grows with the program keeps the call from waiting forever: 100 /
        // 10 + 1000 + 1 = 1011 queries before it gives up with -1604.
        EXPECT_EQ(rig.printer.CountCommands("F"), 100 / 10 + 1000 + 1);
    }
    {
        StreamRig rig(360, 50, 50);
        std::vector<MotionCmd> cmds = Program(100);
        // The buffer drains here, so the stop flag and not a full buffer has to end the call.
        rig.dev.m_bStop = 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.SendJobCmdData(MotionCmdRange(cmds), nullptr, nullptr, 5), -9);
        testing::internal::GetCapturedStdout();
    }
    {
        StreamRig rig(360, 50, 50);
        std::vector<MotionCmd> cmds = Program(100);
        std::thread other([] {});
        // The id is taken before the join, because afterwards get_id() returns the id of no
        // thread, which would mark the printer as free.
        rig.dev.m_OwnerThread = other.get_id();
        other.join();
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.SendJobCmdData(MotionCmdRange(cmds), nullptr, nullptr, 5), -509);
        testing::internal::GetCapturedStdout();
        // The reservation is checked before the first command, so another thread's printer sees no
        // traffic at all.
        EXPECT_TRUE(rig.Sent().empty());
    }
}

// Each row breaks one kind of command. nResult is the code of that failure and has to come through
// the clean-up that follows.
struct FailedStreamCase
{
    const char* szName;
    std::function<void(StreamRig&)> fault;
    int nResult;
};

const FailedStreamCase kFailedStreams[] = {
    {"failing 'C'", [](StreamRig& r) { r.dev.ShortWrite("C"); }, kCommShortWrite},
    {"failing 'X'", [](StreamRig& r) { r.dev.ShortWrite("X"); }, kCommShortWrite},
    {"failing 'F'", [](StreamRig& r) { r.printer.AddFault(SimFault::Drop("F", 3)); },
     kCommReadFailed},
    {"failing batch", [](StreamRig& r) { r.dev.ShortWrite("/"); }, kCommShortWrite},
};

TEST(CommStreaming, AFailedStreamLeavesThePrinterStoppedColdAndReady)
{
    for (const FailedStreamCase& c : kFailedStreams)
    {
        SCOPED_TRACE(c.szName);
        StreamRig rig(360, 100, 100);
        rig.printer.With(
            [](SimPrinterState& s)
            {
                // The variables start at values that differ from the ones checked at the end, so a
                // clean-up that does nothing cannot pass.
                s.Vars[20] = s.Vars[21] = s.Vars[22] = 1;
                s.Vars[28] = 5;
                s.Vars[16] = 2;
            });
        c.fault(rig);
        // Ten times the buffer size, so the program cannot be handed over in a single fill.
        std::vector<MotionCmd> cmds = Program(1000);
        MotionCmdRange range(cmds);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.StreamJobProgram(range, nullptr, nullptr), c.nResult);
        testing::internal::GetCapturedStdout();
        // The clean-up runs once, whichever step failed: one 'S' and four 's' commands in every
        // row.
        EXPECT_EQ(rig.printer.CountCommands("S"), 1);
        EXPECT_EQ(rig.printer.CountCommands("s"), 4);
        for (int nVar : {20, 21, 22, 28})
            EXPECT_EQ(rig.printer.Var(nVar), 0) << nVar;
        EXPECT_EQ(rig.printer.Var(16), 1);
    }
}

// The firmware decides how a program reaches its slot. At 346 no 'c' command may appear, which
// shows that the block mode was not used.
TEST(CommStreaming, StoreJobProgram)
{
    {
        // Firmware 346 and below: select the slot, then fill it by free places.
        StreamRig rig(346, 100, 100);
        std::vector<MotionCmd> cmds = Program(500);
        MotionCmdRange range(cmds);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.StoreJobProgram(range, 6, nullptr, nullptr), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(SentIs(rig.Sent()[0], Bytes({'l', 6, 1})));
        EXPECT_EQ(rig.printer.SlotProgram(6).size(), 500u);
        // The commands went into the slot and not into the buffer that streamed programs use.
        EXPECT_TRUE(rig.Buffer().empty());
        EXPECT_EQ(rig.printer.CountCommands("c"), 0);
    }
    {
        StreamRig rig(346);
        // The streaming tests show that batches sent without a selected slot land in the motion
        // buffer. A failed selection must therefore end the call before the first batch.
        rig.printer.AddFault(SimFault::Drop("l"));
        std::vector<MotionCmd> cmds = Program(5);
        MotionCmdRange range(cmds);
        testing::internal::CaptureStdout();
        EXPECT_NE(rig.dev.StoreJobProgram(range, 6, nullptr, nullptr), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rig.printer.CountCommands("/"), 0);
    }
}

// The text is converted and sent between 'C' and 'X'. The 'X' may follow only when all before it
// succeeded, so a failure on the way must leave it out.
TEST(CommExecGCode, RunsOnlyAWholeProgram)
{
    const std::vector<std::string> lines = {
        "J 10 Z-0.02", "IF 95 ! 128 -3", "OUT 4 1", "DWELL 100", "OUT 4 0", "END", "PROGEND"};
    {
        StreamRig rig;
        rig.printer.SetVar(75, 20000000);
        EXPECT_EQ(rig.dev.ExecGCode(lines), 0);
        const std::vector<std::string> sent = rig.Sent();
        // The least that can be sent is the variable read, 'C', one batch and 'X'.
        ASSERT_GE(sent.size(), 4u);
        EXPECT_TRUE(SentIs(sent[0], Bytes({'v', 75})));
        EXPECT_TRUE(SentIs(sent[1], Bytes({'C', 0})));
        EXPECT_TRUE(SentIs(sent.back(), Bytes({'X', 0})));
        for (int nSize : BatchSizes(sent))
            EXPECT_LE(nSize, 3);
        EXPECT_FALSE(rig.Buffer().empty());
    }
    {
        StreamRig rig;
        // The failure comes after 'C' succeeded, so part of a program may be in the printer. The
        // missing 'X' is what matters here.
        rig.dev.ShortWrite("/");
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.ExecGCode(lines), kCommShortWrite);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rig.printer.CountCommands("X"), 0);
    }
    {
        StreamRig rig;
        // If 'C' already fails, neither a batch nor 'X' may follow.
        rig.dev.ShortWrite("C");
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.ExecGCode(lines), kCommShortWrite);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rig.printer.CountCommands("/"), 0);
        EXPECT_EQ(rig.printer.CountCommands("X"), 0);
    }
}

}  // namespace
