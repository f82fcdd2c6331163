// The task-file transfer against the simulated printer: blocks and their
// sizes, the end frames, failures of blocks and links, progress, and jobs of
// several tasks.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <thread>

#include "comm/taskfiles.h"
#include "foundation/widepath.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/comm/transfer_fixtures.h"
#include "tests/support/test_files.h"

namespace
{

const std::string kSender = "workshop-pc";

std::u16string Wide(const std::string& strPath)
{
    return Utf8ToWidePath(strPath);
}

// One row of the SingleFile table. Braces fill the members by position, so a row may stop early
// and keep the defaults, which describe a good transfer: closed with 65, package size unchanged,
// one job made. A row that expects no job has to write out all the fields down to bJob, and a
// field put in the middle would shift the values of such rows.
struct TransferCase
{
    const char* szName;
    int nLink = kLinkNetwork;
    // The end byte depends on this version: 0x10502 and 0x10505 expect 65, which is 1 with 64
    // added, while 0x10501 expects the plain 1.
    int32_t nSysVersion = 0x10505;
    size_t nFileSize = 10000;
    // Runs after the identification and before the transfer, so the faults it adds cannot disturb
    // the identification. Null where the printer behaves normally.
    std::function<void(SimRig&)> setup;
    // 0 installs no stop. In a file of 10000 bytes each block moves the progress by far more than
    // 0.1 %, so each block has its own text and text 2 stands for block 2.
    int nStopAfterText = 0;  // the user stops after this progress text
    int nResult = 0;
    // A block that arrives twice is listed twice. An attempt that fails in the device's own write
    // is not listed.
    std::vector<uint32_t> blocks;  // data lengths of the blocks the printer got
    // 1 or 65 closes a complete file, 2 gives it up. The rows with -1 are those whose start failed
    // or whose link closed, where no end frame can follow.
    int nEndByte = 65;             // -1: no end frame
    // Failed attempts halve the package size: on USB two of them take 2047 to 1023 and then 511.
    // On the network five attempts give four halvings, 4095 to 255, because the fifth failure ends
    // the transfer.
    int nPackageAfter = 0;         // 0: as the link kind starts
    bool bJob = true;              // the printer made a job of the file's task
};

TEST(CommTransfer, SingleFile)
{
    // A block holds the package size less 1 and less 10 bytes of framing: 4095 gives 4084, and
    // 10000 bytes leave 1832 for the third block. A failed attempt repeats the same block, and
    // only later blocks shrink: after two failures on USB the file goes as 2036 + 4 * 500 + 90 =
    // 4126 bytes. An answer with a wrong count resends nothing. A right count later makes up for
    // it, but a count still wrong at the end of the file, or five wrong ones, leads to the abort.
    const TransferCase cases[] = {
        {"10000 bytes in three blocks",
         kLinkNetwork,
         0x10505,
         10000,
         nullptr,
         0,
         0,
         {4084, 4084, 1832}},
        // 2036-byte blocks make 2046-byte frames; a last 54 (frame 64) goes as 34 and 20.
        {"USB blocks", kLinkUsb, 0x10505, 2036 * 2 + 54, nullptr, 0, 0, {2036, 2036, 34, 20}},
        {"an empty file is no archive",
         kLinkNetwork,
         0x10505,
         0,
         nullptr,
         0,
         kSimUnpackFailed,
         {},
         65,
         0,
         false},
        {"end flag at 0x10502",
         kLinkNetwork,
         0x10502,
         10000,
         nullptr,
         0,
         0,
         {4084, 4084, 1832},
         65},
        {"no end flag at 0x10501",
         kLinkNetwork,
         0x10501,
         10000,
         nullptr,
         0,
         0,
         {4084, 4084, 1832},
         1},
        {"stopped after block 2",
         kLinkNetwork,
         0x10505,
         10000,
         nullptr,
         2,
         kTransferCancelled,
         {4084, 4084},
         2,
         0,
         false},
        {"two failed attempts",
         kLinkUsb,
         0x10505,
         2036 * 2 + 54,
         [](SimRig& rig) { rig.dev.ShortWrite("E>", 2); },
         0,
         0,
         {2036, 500, 500, 500, 500, 90},
         65,
         511},
        {"a corrupted block, the abort answered 0",
         kLinkNetwork,
         0x10505,
         10000,
         [](SimRig& rig) { rig.printer.AddFault(SimFault::CorruptCommand("E>", 20, 0xFF, 2)); },
         0,
         kTransferCountMismatch,
         {4084, 4084, 1832},
         2,
         0,
         false},
        {"five failed attempts, the abort answered 0",
         kLinkNetwork,
         0x10505,
         10000,
         [](SimRig& rig) { rig.dev.ShortWrite("E>", 5); },
         0,
         kTransferBlockFailed,
         {},
         2,
         255,
         false},
        // The printer stored the block whose answer was lost: the resent
        // frame runs its count ahead until five mismatches end the transfer.
        {"a lost answer",
         kLinkNetwork,
         0x10505,
         20000,
         [](SimRig& rig) { rig.printer.AddFault(SimFault::Drop("E>", 2)); },
         0,
         kTransferCountMismatch,
         {4084, 4084, 4084, 2036, 2036, 2036, 2036},
         2,
         2047,
         false},
        {"a closed link",
         kLinkNetwork,
         0x10505,
         10000,
         [](SimRig& rig) { rig.printer.AddFault(SimFault::CloseAfterAnswer("E>", 1)); },
         0,
         kCommNotConnected,
         {4084},
         -1,
         0,
         false},
        {"a wrong count, then right ones",
         kLinkNetwork,
         0x10505,
         10000,
         [](SimRig& rig)
         { rig.printer.AddFault(SimFault::Replace("E>", {StandardAnswer('>', 17)}, 1)); },
         0,
         0,
         {4084, 4084, 1832}},
        {"an answer too short for a count is not resent",
         kLinkNetwork,
         0x10505,
         10000,
         [](SimRig& rig) { rig.printer.AddFault(SimFault::Truncate("E>", 5, 2)); },
         0,
         0,
         {4084, 4084, 1832}},
        {"the printer's error as count",
         kLinkNetwork,
         0x10505,
         10000,
         [](SimRig& rig)
         { rig.printer.AddFault(SimFault::Replace("E>", {StandardAnswer('>', -33)}, 2, 2)); },
         0,
         -33,
         {4084, 4084, 1832},
         2,
         0,
         false},
        {"a count of 0 is no success",
         kLinkNetwork,
         0x10505,
         10000,
         [](SimRig& rig)
         { rig.printer.AddFault(SimFault::Replace("E>", {StandardAnswer('>', 0)}, 3)); },
         0,
         kTransferCountMismatch,
         {4084, 4084, 1832},
         2,
         0,
         false},
        {"the start refused",
         kLinkNetwork,
         0x10505,
         10000,
         [](SimRig& rig)
         { rig.printer.AddFault(SimFault::Replace("E<", {StandardAnswer('<', -5)})); },
         0,
         -5,
         {},
         -1,
         0,
         false},
        {"a start answer too short",
         kLinkNetwork,
         0x10505,
         10000,
         [](SimRig& rig) { rig.printer.AddFault(SimFault::Truncate("E<", 6)); },
         0,
         kCorvidAnswerShort,
         {},
         -1,
         0,
         false},
        {"the end refused",
         kLinkNetwork,
         0x10505,
         10000,
         [](SimRig& rig)
         { rig.printer.AddFault(SimFault::Replace("E=", {StandardAnswer('=', 3)})); },
         0,
         kTransferEndRefused,
         {4084, 4084, 1832},
         65,
         0,
         true},
        {"no answer to the end",
         kLinkNetwork,
         0x10505,
         10000,
         [](SimRig& rig) { rig.printer.AddFault(SimFault::Drop("E=")); },
         0,
         kTransferEndRefused,
         {4084, 4084, 1832},
         65,
         0,
         true},
        {"the unpacking fails",
         kLinkNetwork,
         0x10505,
         10000,
         [](SimRig& rig) {
             // The unpacking is polled: both answers of 1 keep the transfer waiting, then -40 ends
             // the wait and becomes the result. The end frame was already accepted by then, so it
             // carries 65 and no abort follows.
             rig.printer.ScriptOperation(kOpUnpackTasks, {1, 1, -40});
         },
         0,
         -40,
         {4084, 4084, 1832},
         65,
         0,
         true},
    };
    // Each case gets its own printer, device and folder, because leftover faults and a halved
    // package size would otherwise carry over into the next case.
    for (const TransferCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig(SimPrinterConfig::Extended(123, c.nSysVersion), c.nLink);
        rig.Identify();
        // Must be read before the transfer, since failed attempts lower the value on the device.
        const int nPackageStart = rig.dev.m_DataPackageSize;
        TempDir dir;
        std::string task;
        // StoredZipOfSize also returns, in task, the content that the printer should find in the
        // archive. No archive can be 0 bytes long, so the empty file is made without it.
        const std::string file =
            c.nFileSize > 0 ? StoredZipOfSize(c.nFileSize, "a.tsk", task) : std::string();
        ASSERT_EQ(file.size(), c.nFileSize);
        ASSERT_TRUE(WriteWholeFile(dir.File("job.zip"), file));
        if (c.setup)
            c.setup(rig);
        RecordingProgress progress;
        // The hook runs inside the transfer, between two blocks, so the stop flag is already up
        // when the next block is due.
        if (c.nStopAfterText > 0)
            progress.After(c.nStopAfterText, [&] { rig.dev.m_bStop = 1; });
        std::atomic<int> nPercent{0};
        testing::internal::CaptureStdout();
        // Index -1 sends the file on its own: it is closed with an 'E=' frame and then unpacked
        // into a job. An index from 0 up sends it as one task of a set, closed with 'E?' and kept
        // by the printer until a job is made of it.
        const int nResult = rig.dev.Corvid_SendTaskFile(Wide(dir.File("job.zip")), kSender,
                                                        &nPercent, &progress, 1, -1, 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(nResult, c.nResult);

        // Sent() leaves out the frames of the identification, so the list begins with the
        // transfer's own.
        const std::vector<std::string> sent = rig.Sent();
        // Five version reads, then the start frame.
        ASSERT_GE(sent.size(), 6u);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(
                SentIs(sent[static_cast<size_t>(i)], Bytes({'E', 'F'}) + I32(1) + I32(256)));
        // The announced length is a 32-bit value right after the two command bytes. The time and
        // sender that follow are checked in StartFrame.
        EXPECT_EQ(sent[5].substr(0, 6), Bytes({'E', '<'}) + I32(static_cast<int32_t>(c.nFileSize)));

        // Every block a valid CRC over the file's bytes at its place (a
        // frame sent again stands at the same place).
        const std::vector<SentBlock> blocks = SentBlocks(sent);
        const std::vector<uint32_t> lengths = CheckedBlockLengths(blocks, file);
        for (const SentBlock& b : blocks)
        {
            EXPECT_EQ(b.nFrameLen, 10u + b.nData);
            // The starting size is a ceiling for the whole transfer because the size only goes
            // down. A full network frame has 4084 + 10 = 4094 bytes, one below 4095.
            EXPECT_LE(b.nFrameLen, static_cast<size_t>(nPackageStart - 1));
            if (c.nLink == kLinkUsb)
            {
                // A USB bulk transfer ends with a packet that is not full. A frame of whole
                // 64-byte packets would have no such end, while a full one of 2046 bytes is 31
                // packets and 62 bytes.
                EXPECT_NE(b.nFrameLen % 64, 0u) << b.nFrameLen;
            }
        }
        EXPECT_EQ(lengths, c.blocks);

        const std::vector<std::string> ends = SentWith(sent, "E=");
        if (c.nEndByte < 0)
        {
            EXPECT_TRUE(ends.empty());
        }
        else
        {
            // One end frame per transfer: neither a refused close nor an abort may be followed by
            // a second one.
            ASSERT_EQ(ends.size(), 1u);
            EXPECT_TRUE(SentIs(ends[0], Bytes({'E', '=', c.nEndByte})));
        }
        // The reduced size stays on the device after the transfer, whether it succeeded or not.
        EXPECT_EQ(rig.dev.m_DataPackageSize, c.nPackageAfter ? c.nPackageAfter : nPackageStart);

        // The lambda returns by value, so the checks below work on a copy of the printer's state.
        const SimPrinterState state = rig.printer.With([](SimPrinterState& s) { return s; });
        // The job and the result are separate matters. When the answer to the end is refused or
        // lost, or the unpacking reports an error, the simulated printer has its job although the
        // sender returns a failure.
        if (c.bJob)
        {
            ASSERT_EQ(state.Jobs.size(), 1u);
            ASSERT_EQ(state.Jobs[0].Tasks.size(), 1u);
            EXPECT_EQ(state.Jobs[0].Tasks[0].strName, "a.tsk");
            EXPECT_EQ(state.Jobs[0].Tasks[0].Bytes, task);
            EXPECT_EQ(state.Jobs[0].strSender, kSender);
            EXPECT_EQ(state.SysVars.at(kSysVarLastJob), state.Jobs[0].nId);
        }
        else
        {
            EXPECT_TRUE(state.Jobs.empty());
        }
        if (c.nEndByte >= 0)
        {
            // An abort closes the reception just as a good end does. Rows without an end frame are
            // left out, since a closed link leaves the reception open.
            EXPECT_FALSE(state.Receiving.bOpen);
        }
        if (nResult == 0)
            EXPECT_NE(out.find("please waiting for unzip it"), std::string::npos);
        else
            EXPECT_NE(out.find("Error Code: " + std::to_string(nResult)), std::string::npos) << out;
    }
}

TEST(CommTransfer, StartFrame)
{
    // The result is not checked: "abc" is no archive, and only the start frame matters here.
    SimRig rig;
    rig.Identify();
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("t"), "abc"));
    // Longer than its field: the 40 characters are cut to 32, which fill the field with no zero
    // byte after them.
    const std::string strLongSender(40, 's');
    rig.dev.Corvid_SendTaskFile(Wide(dir.File("t")), strLongSender, nullptr, nullptr, 1, -1, 1);
    const std::vector<std::string> starts = SentWith(rig.Sent(), "E<");
    ASSERT_EQ(starts.size(), 1u);
    // The time comes from the rig's fixed clock. Its 19 characters are padded with zeros to 32, so
    // the whole frame has 2 + 4 + 32 + 32 = 70 bytes.
    std::string time("2024-03-05 14:07:09");
    time.resize(32, '\0');
    EXPECT_EQ(starts[0], Bytes({'E', '<'}) + I32(3) + time + std::string(32, 's'));
}

TEST(CommTransfer, FilesInTurn)
{
    SimRig rig;
    rig.Identify();
    TempDir dir;
    std::string task;
    // The blocks of this file are transferred without error, and it fails only when the printer
    // tries to unpack it.
    ASSERT_TRUE(WriteWholeFile(dir.File("bad.zip"), "no archive"));
    ASSERT_TRUE(WriteWholeFile(dir.File("good.zip"), StoredZipOfSize(3000, "b.tsk", task)));
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        rig.dev.Corvid_SendTaskFile(Wide(dir.File("bad.zip")), kSender, nullptr, nullptr, 1, -1, 1),
        kSimUnpackFailed);
    testing::internal::GetCapturedStdout();
    // Uses the same device and printer as the failed file, to show that the failure blocks neither
    // of them. The bad file must not add a job of its own either.
    EXPECT_EQ(rig.dev.Corvid_SendTaskFile(Wide(dir.File("good.zip")), kSender, nullptr, nullptr, 1,
                                          -1, 1),
              0);
    const SimPrinterState state = rig.printer.With([](SimPrinterState& s) { return s; });
    ASSERT_EQ(state.Jobs.size(), 1u);
    EXPECT_EQ(state.Jobs[0].Tasks.at(0).Bytes, task);
}

TEST(CommTransfer, RefusedBeforeTheStart)
{
    {
        SCOPED_TRACE("classic printer");
        SimRig rig(SimPrinterConfig::Classic(3, 360));
        rig.Identify();
        TempDir dir;
        ASSERT_TRUE(WriteWholeFile(dir.File("t"), "abc"));
        EXPECT_EQ(
            rig.dev.Corvid_SendTaskFile(Wide(dir.File("t")), kSender, nullptr, nullptr, 1, -1, 1),
            1);
        // A classic printer gets nothing at all, not even the version reads that open a transfer
        // elsewhere.
        EXPECT_TRUE(rig.Sent().empty());
    }
    {
        SCOPED_TRACE("missing file, folder");
        SimRig rig;
        rig.Identify();
        TempDir dir;
        // A folder needs its own check because opening it for reading can succeed on Linux, with
        // the error coming only at the first read.
        for (const std::string& strPath : {dir.File("missing"), dir.Path()})
        {
            testing::internal::CaptureStdout();
            EXPECT_EQ(
                rig.dev.Corvid_SendTaskFile(Wide(strPath), kSender, nullptr, nullptr, 1, -1, 1),
                kCommFailed);
            EXPECT_NE(testing::internal::GetCapturedStdout().find("Can't Open: " + strPath),
                      std::string::npos);
        }
        EXPECT_TRUE(SentWith(rig.Sent(), "E<").empty());
    }
    {
        SCOPED_TRACE("a FIFO is refused, not waited on");
        SimRig rig;
        rig.Identify();
        TempDir dir;
        // Opening a FIFO for reading normally blocks until a writer appears. Nobody writes to this
        // one, so a plain open would hang the test instead of failing it.
        ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.Corvid_SendTaskFile(Wide(dir.File("fifo")), kSender, nullptr, nullptr, 1,
                                              -1, 1),
                  kCommFailed);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(SentWith(rig.Sent(), "E<").empty());
    }
    {
        SCOPED_TRACE("4 GiB");
        SimRig rig;
        rig.Identify();
        TempDir dir;
        // The length is 1 << 32 = 4294967296, one more than 32 bits can hold. Cut to the 32-bit
        // field of the start frame it would become 0 and announce an empty file.
        const std::string strPath = dir.File("huge.zip");
        FILE* pFile = std::fopen(strPath.c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        // Sparse: no disk space is taken.
        ASSERT_EQ(ftruncate(fileno(pFile), off_t(1) << 32), 0);
        std::fclose(pFile);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.Corvid_SendTaskFile(Wide(strPath), kSender, nullptr, nullptr, 1, -1, 1),
                  kCommFailed);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(SentWith(rig.Sent(), "E<").empty());
    }
}

TEST(CommTransfer, ProgressTexts)
{
    TempDir dir;
    std::string task;
    ASSERT_TRUE(WriteWholeFile(dir.File("big.zip"), StoredZipOfSize(10000000, "a.tsk", task)));
    // The texts of a transfer of the file as task nIndex of nCount, and the
    // percentage at its end.
    auto send = [&](int nIndex, int nCount, int& nEndPercent)
    {
        SimRig rig;
        rig.Identify();
        // With the log on, the simulated printer would keep a copy of all 10 MB in frames.
        rig.printer.With([](SimPrinterState& s) { s.bLogCommands = false; });
        RecordingProgress progress;
        std::atomic<int> nPercent{0};
        EXPECT_EQ(rig.dev.Corvid_SendTaskFile(Wide(dir.File("big.zip")), kSender, &nPercent,
                                              &progress, 1, nIndex, nCount),
                  0);
        EXPECT_EQ(progress.Get(), progress.Texts().back());
        nEndPercent = nPercent;
        return progress.Texts();
    };
    {
        SCOPED_TRACE("single file");
        int nPercent = 0;
        const std::vector<std::string> texts = send(-1, 1, nPercent);
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(texts.front(), "\nSending task files --- 0.1 %");
        EXPECT_EQ(texts[texts.size() - 2], "\nSending task files --- 100.0 %");
        // The waiting text belongs to the file sent on its own, which the printer unpacks at once.
        // The set below ends with its percentage.
        EXPECT_EQ(texts.back(), "Sending finish \nWaiting uncompress task files ....");
        EXPECT_EQ(nPercent, 100);
        // A text every 0.1 % or more: here every third block of 0.04 %.
        EXPECT_GE(texts.size(), 800u);
        // The file takes 2449 blocks of 0.0408 % each. Three of them pass 0.1 %, which gives about
        // 816 texts. The upper limit allows 1000 steps of 0.1 % and two texts more.
        EXPECT_LE(texts.size(), 1002u);
    }
    {
        SCOPED_TRACE("the third of four tasks");
        int nPercent = 0;
        // Task index 2 of 4 covers the range from 2/4 to 3/4 of the whole, and one block moves it
        // by only about 0.01 %, so the first text still shows 50.0.
        const std::vector<std::string> texts = send(2, 4, nPercent);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts.front(), "\nSending task files --- 50.0 %");
        EXPECT_EQ(texts.back(), "\nSending task files --- 75.0 %");
        EXPECT_EQ(nPercent, 75);
    }
}

TEST(CommTransfer, FileEndsEarly)
{
    SimRig rig;
    rig.Identify();
    TempDir dir;
    const std::string strPath = dir.File("t.tsk");
    ASSERT_TRUE(WriteWholeFile(strPath, PatternBytes(10000, 4)));
    // The file shrinks once the first block is sent: the transfer sends what
    // it announced or fails, never a shorter file as a good one.
    RecordingProgress progress;
    // After the cut 5000 - 4084 = 916 bytes are left, fewer than the next block needs. A failing
    // ASSERT_EQ in here leaves only the lambda, not the test.
    progress.After(1, [&] { ASSERT_EQ(truncate(strPath.c_str(), 5000), 0); });
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.Corvid_SendTaskFile(Wide(strPath), kSender, nullptr, &progress, 1, 0, 1),
              kCommFailed);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("the file ended at 4084 of 10000 bytes"),
              std::string::npos);
    const SimPrinterState state = rig.printer.With([](SimPrinterState& s) { return s; });
    // The 916 bytes that are still there must not go out as a short block.
    EXPECT_EQ(SentBlocks(state.Log).size(), 1u);
    const std::vector<std::string> ends = SentWith(state.Log, "E?");
    ASSERT_EQ(ends.size(), 1u);
    // In the place of the task number 0xFF means that the file is given up, so the printer keeps
    // no task.
    EXPECT_EQ(static_cast<uint8_t>(ends[0][2]), 0xFF);
    EXPECT_TRUE(state.KeptTasks.empty());
}

TEST(CommTransfer, InterruptedFileSentAgain)
{
    SimRig rig;
    rig.Identify();
    TempDir dir;
    std::string task;
    // 20000 bytes make five blocks: four of 4084 and one of 3664.
    const std::string file = StoredZipOfSize(20000, "part.tsk", task);
    ASSERT_TRUE(WriteWholeFile(dir.File("job.zip"), file));
    rig.printer.AddFault(SimFault::CloseAfterAnswer("E>", 2));
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        rig.dev.Corvid_SendTaskFile(Wide(dir.File("job.zip")), kSender, nullptr, nullptr, 1, -1, 1),
        kCommNotConnected);
    testing::internal::GetCapturedStdout();
    // With the link gone no abort could be sent, so the printer still waits for the rest. The next
    // start frame has to replace this half-received file.
    EXPECT_TRUE(rig.printer.With([](SimPrinterState& s) { return s.Receiving.bOpen; }));

    ASSERT_EQ(rig.dev.Reconnect(), 0);
    EXPECT_EQ(
        rig.dev.Corvid_SendTaskFile(Wide(dir.File("job.zip")), kSender, nullptr, nullptr, 1, -1, 1),
        0);
    const SimPrinterState state = rig.printer.With([](SimPrinterState& s) { return s; });
    ASSERT_EQ(state.Jobs.size(), 1u);
    ASSERT_EQ(state.Jobs[0].Tasks.size(), 1u);
    EXPECT_EQ(state.Jobs[0].Tasks[0].Bytes, task);
    // The second transfer started over: two starts, all blocks of the file again.
    EXPECT_EQ(SentWith(state.Log, "E<").size(), 2u);
    EXPECT_EQ(SentBlocks(state.Log).size(), 2u + 5u);
}

TEST(CommTransfer, ReservedByAnotherThread)
{
    SimRig rig;
    rig.Identify();
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("t"), PatternBytes(10000, 1)));
    // Another thread reserves the printer once the first block is answered.
    std::thread holder;
    std::atomic<bool> bRelease{false};
    std::atomic<bool> bReserved{false};
    RecordingProgress progress;
    // The transfer may not hold the printer while it reports progress, or this hook would wait
    // forever. Waiting for bReserved makes sure that the second block finds the printer taken;
    // without it the outcome would depend on thread timing.
    progress.After(1,
                   [&]
                   {
                       holder = std::thread(
                           [&]
                           {
                               DeviceThreadGuard guard(&rig.dev);
                               bReserved = true;
                               while (!bRelease)
                                   std::this_thread::yield();
                           });
                       while (!bReserved)
                           std::this_thread::yield();
                   });
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        rig.dev.Corvid_SendTaskFile(Wide(dir.File("t")), kSender, nullptr, &progress, 1, 0, 1),
        kCommReserved);
    testing::internal::GetCapturedStdout();
    // The release must come before the join, or the join never returns. The join must be reached
    // on every path, because destroying a running std::thread ends the program and the thread uses
    // locals by reference; the checks above are therefore EXPECT, not ASSERT.
    bRelease = true;
    holder.join();
    EXPECT_EQ(SentBlocks(rig.Sent()).size(), 1u);
    // A reserved printer is not a failed attempt: the block is not repeated and the package size
    // is not halved.
    EXPECT_EQ(rig.dev.m_DataPackageSize, kNetworkPackageSize);
}

// --- jobs of several tasks ---------------------------------------------------------------

struct TaskFiles
{
    // File i has nSize + i bytes and its own pattern seed i + 7, so that swapped or repeated tasks
    // show up in a comparison. Three files by default have 5000, 5001 and 5002 bytes, two blocks
    // each.
    explicit TaskFiles(size_t nCount, size_t nSize = 5000)
    {
        for (size_t i = 0; i < nCount; ++i)
        {
            contents.push_back(PatternBytes(nSize + i, static_cast<uint32_t>(i + 7)));
            const std::string strPath = dir.File("task" + std::to_string(i) + ".tsk");
            WriteWholeFile(strPath, contents.back());
            paths.push_back(Wide(strPath));
        }
    }
    // Holds the files that paths points to, so the object has to live until the transfer is over.
    TempDir dir;
    std::vector<std::string> contents;
    std::vector<std::u16string> paths;
};

TEST(CommMultiTask, ThreeFilesMakeAJob)
{
    SimRig rig;
    rig.Identify();
    TaskFiles files(3);
    RecordingProgress progress;
    std::atomic<int> nPercent{0};
    // Sending leaves the tasks with the printer and makes no job. The job comes from the separate
    // call below, which must name the same number of tasks.
    EXPECT_EQ(rig.dev.Corvid_SendMultiTask(files.paths, kSender, &nPercent, &progress), 0);
    EXPECT_EQ(nPercent, 100);
    EXPECT_EQ(progress.Get(), "\nSending task files --- 100.0 %");
    EXPECT_EQ(rig.dev.Corvid_CreateJobByTasks(kSender, 3, 1), 0);

    const SimPrinterState state = rig.printer.With([](SimPrinterState& s) { return s; });
    const std::vector<std::string> ends = SentWith(state.Log, "E?");
    ASSERT_EQ(ends.size(), 3u);
    std::set<std::string> names;
    for (size_t i = 0; i < ends.size(); ++i)
    {
        EXPECT_EQ(static_cast<uint8_t>(ends[i][2]), i);
        // All three within one second: the names still differ.
        const std::string strName = ends[i].substr(3, ends[i].find('\0', 3) - 3);
        EXPECT_EQ(strName.size() > 4 ? strName.substr(strName.size() - 4) : "", ".tsk");
        // 1709647629 * 256 wraps in 32 bits to 3878096128, which is -416871168 as a signed value,
        // so the names start with a minus sign. Casting back to unsigned and shifting out the low
        // byte gives 15148813, the low 24 bits of the second.
        long nValue = 0;
        EXPECT_EQ(std::sscanf(strName.c_str(), "%ld", &nValue), 1);
        // The second of the clock times 256 plus a byte, as a signed 32-bit value.
        EXPECT_EQ((static_cast<uint32_t>(nValue) >> 8),
                  static_cast<uint32_t>(1709647629u * 256u) >> 8);
        names.insert(strName);
    }
    EXPECT_EQ(names.size(), 3u);
    const std::vector<std::string> jobFrames = SentWith(state.Log, Bytes({'E', 0x40}));
    ASSERT_EQ(jobFrames.size(), 1u);
    // 4 bytes of command, count and option, then two fields of 32 bytes; the sender is the second
    // and begins at 36.
    ASSERT_EQ(jobFrames[0].size(), 68u);
    EXPECT_EQ(jobFrames[0].substr(0, 4), Bytes({'E', 0x40, 3, 1}));
    EXPECT_EQ(jobFrames[0].substr(36, kSender.size()), kSender);

    ASSERT_EQ(state.Jobs.size(), 1u);
    ASSERT_EQ(state.Jobs[0].Tasks.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(state.Jobs[0].Tasks[i].Bytes, files.contents[i]);
    EXPECT_EQ(state.SysVars.at(kSysVarLastJob), state.Jobs[0].nId);
    // Making the job uses up the kept tasks.
    EXPECT_TRUE(state.KeptTasks.empty());
}

TEST(CommMultiTask, FailureOnTheSecond)
{
    SimRig rig;
    rig.Identify();
    // At 3000 bytes each file fits into one block, so the second 'E>' frame belongs to the second
    // file.
    TaskFiles files(3, 3000);
    // The second file's only block is corrupted on the way.
    rig.printer.AddFault(SimFault::CorruptCommand("E>", 12, 0x55, 2));
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.Corvid_SendMultiTask(files.paths, kSender, nullptr, nullptr),
              kTransferCountMismatch);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Corvid_SendMultiTask  Error Code: -1600"), std::string::npos);
    const SimPrinterState state = rig.printer.With([](SimPrinterState& s) { return s; });
    const std::vector<std::string> ends = SentWith(state.Log, "E?");
    // One end frame for the good file and one abort. The third file is never started.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(ends[0][2]), 0);
    EXPECT_EQ(static_cast<uint8_t>(ends[1][2]), 0xFF);
    EXPECT_EQ(SentWith(state.Log, "E<").size(), 2u);
    ASSERT_EQ(state.KeptTasks.size(), 1u);
    // A later failure does not take back the tasks already completed; the first stays under its
    // index 0.
    EXPECT_EQ(state.KeptTasks.at(0).Bytes, files.contents[0]);
    // A job of three is refused: a task is missing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.Corvid_CreateJobByTasks(kSender, 3, 1), kSimTasksMissing);
    testing::internal::GetCapturedStdout();
}

TEST(CommMultiTask, AtMost255Files)
{
    SimRig rig;
    rig.Identify();
    {
        // Task numbers are one byte and 0xFF already marks an abort, so 255 files, numbered 0 to
        // 254, are the most. The check comes before any frame is sent.
        TaskFiles files(256, 10);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.Corvid_SendMultiTask(files.paths, kSender, nullptr, nullptr),
                  kCommFailed);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(rig.Sent().empty());
    }
    // 255 files in one second: every name its own.
    TaskFiles files(255, 10);
    EXPECT_EQ(rig.dev.Corvid_SendMultiTask(files.paths, kSender, nullptr, nullptr), 0);
    std::set<std::string> names;
    for (const std::string& frame : SentWith(rig.Sent(), "E?"))
        names.insert(frame.substr(3, frame.find('\0', 3) - 3));
    EXPECT_EQ(names.size(), 255u);
    EXPECT_EQ(rig.dev.Corvid_CreateJobByTasks(kSender, 255, 0), 0);
    testing::internal::CaptureStdout();
    // The count is a single byte in the job frame, where 256 would turn into 0.
    EXPECT_EQ(rig.dev.Corvid_CreateJobByTasks(kSender, 256, 0), kCommFailed);
    testing::internal::GetCapturedStdout();
}

TEST(CommMultiTask, JobFromTasksAnswers)
{
    struct Case
    {
        const char* szName;
        SimFault fault;
        int nResult;
    };
    // The first two results are set on the sender's side, the third is the printer's own code
    // passed on. No task is sent beforehand because the fault alone decides the answer.
    const Case cases[] = {
        {"no answer", SimFault::Drop(Bytes({'E', 0x40})), kJobFromTasksFailed},
        {"short answer", SimFault::Truncate(Bytes({'E', 0x40}), 7), kCorvidAnswerShort},
        {"refused", SimFault::Replace(Bytes({'E', 0x40}), {StandardAnswer(0x40, -8)}), -8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig;
        rig.Identify();
        rig.printer.AddFault(c.fault);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.Corvid_CreateJobByTasks(kSender, 1, 0), c.nResult);
        EXPECT_NE(testing::internal::GetCapturedStdout().find(
                      "Corvid_CreateJobByTasks  Error Code: " + std::to_string(c.nResult)),
                  std::string::npos);
    }
    {
        SCOPED_TRACE("the job operation fails");
        SimRig rig;
        rig.Identify();
        TaskFiles files(1);
        ASSERT_EQ(rig.dev.Corvid_SendMultiTask(files.paths, kSender, nullptr, nullptr), 0);
        // Here the order itself is accepted and the work fails later: the poll that reads 1 goes
        // on waiting, the one that reads -6 ends with that result.
        rig.printer.ScriptOperation(kOpJobFromTasks, {1, -6});
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.Corvid_CreateJobByTasks(kSender, 1, 0), -6);
        testing::internal::GetCapturedStdout();
        // The waits run on the rig's simulated clock, so a changed polling interval shows up here.
        EXPECT_EQ(rig.clock->ElapsedMs(), 400);
    }
}

}  // namespace
