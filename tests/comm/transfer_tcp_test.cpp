// The task-file transfer, parameter memory and ROM buffers over TCP: one
// case of each kind of the in-process tables, through the network device
// and a simulated printer on the test network.

#include <gtest/gtest.h>

#include <atomic>

#include "comm/taskfiles.h"
#include "foundation/widepath.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/comm/net_fixtures.h"
#include "tests/comm/transfer_fixtures.h"
#include "tests/support/test_files.h"

namespace
{

const std::string kSender = "workshop-pc";

// The defaults describe a transfer that succeeds, so a row names its fields in order up to the
// last one that differs.
struct TcpTransferCase
{
    const char* szName;
    int32_t nSysVersion = 0x10505;
    std::function<void(NetRig&, NetworkDevice&)> setup;
    int nStopAfterText = 0;
    int nResult = 0;
    std::vector<uint32_t> blocks;
    int nEndByte = 65;  // -1: none sent
    int nPackageAfter = kNetworkPackageSize;
    bool bJob = true;
    size_t nFileSize = 10000;
    // A write may reach a connection the printer has just closed, before
    // the hang-up is seen: that attempt halves the size.
    bool bMayHalve = false;
};

// Runs a one-entry archive through the sender for each row and checks the result, the blocks that
// arrived, the end byte, the package size afterwards and the job on the printer.
TEST(CommTransferTcp, SingleFile)
{
    REQUIRE_TEST_NETWORK();
    // Failures that take a read time-out wait this long.
    constexpr int kShortTimeoutMs = 200;
    // A block's data is 11 bytes less than the package size: 1012 at 1023 and 2036 at 2047. The
    // file of 10000 bytes splits into 4084 + 4084 + 1832. End byte 2 goes with the transfers that
    // were stopped or given up while the link was up, and those leave no job.
    const TcpTransferCase cases[] = {
        {"10000 bytes in three blocks", 0x10505, nullptr, 0, 0, {4084, 4084, 1832}},
        {"no end flag at 0x10501", 0x10501, nullptr, 0, 0, {4084, 4084, 1832}, 1},
        {"stopped after block 2",
         0x10505,
         nullptr,
         2,
         kTransferCancelled,
         {4084, 4084},
         2,
         kNetworkPackageSize,
         false},
        {"two failed attempts",
         0x10505,
         [](NetRig& rig, NetworkDevice& dev)
         {
             // The second block is swallowed twice and halves the package size twice, to 1023. The
             // resent block keeps its 4084 bytes; the new size applies from the next one, so the
             // rest goes as 1012 + 820.
             dev.m_nTimeout = kShortTimeoutMs;
             rig.Net(0).AddFault(SimNetFault::Swallow("E>", 2, 2));
         },
         0,
         0,
         {4084, 4084, 1012, 820},
         65,
         1023},
        {"a corrupted block, the abort answered 0",
         0x10505,
         [](NetRig& rig, NetworkDevice&)
         { rig.Printer(0).AddFault(SimFault::CorruptCommand("E>", 20, 0xFF, 2)); },
         0,
         kTransferCountMismatch,
         {4084, 4084, 1832},
         2,
         kNetworkPackageSize,
         false},
        {"five failed attempts, the abort answered 0",
         0x10505,
         [](NetRig& rig, NetworkDevice& dev)
         {
             // None of the five attempts reaches the printer, hence the empty block list. One
             // failure leaves 2047 and two leave 1023, so 255 means four halvings: the fifth
             // failure gives up without another.
             dev.m_nTimeout = kShortTimeoutMs;
             rig.Net(0).AddFault(SimNetFault::Swallow("E>", 1, 5));
         },
         0,
         kTransferBlockFailed,
         {},
         2,
         255,
         false},
        {"a lost answer",
         0x10505,
         [](NetRig& rig, NetworkDevice& dev)
         {
             // Here the printer did receive the second block and just its answer is lost, so the
             // block arrives twice. Counting the repeat, the frames add up to 3 * 4084 + 4 * 2036
             // = 20396, more than the 20000 bytes of the file, and the transfer ends with a count
             // mismatch.
             dev.m_nTimeout = kShortTimeoutMs;
             rig.Printer(0).AddFault(SimFault::Drop("E>", 2));
         },
         0,
         kTransferCountMismatch,
         {4084, 4084, 4084, 2036, 2036, 2036, 2036},
         2,
         2047,
         false,
         20000},
        {"a closed link",
         0x10505,
         [](NetRig& rig, NetworkDevice&)
         { rig.Printer(0).AddFault(SimFault::CloseAfterAnswer("E>", 1)); },
         0,
         kCommNotConnected,
         {4084},
         -1,
         kNetworkPackageSize,
         false,
         10000,
         true},
        {"the unpacking fails",
         0x10505,
         [](NetRig& rig, NetworkDevice&) {
             // The last scripted value becomes the result of the whole transfer. All blocks and
             // the normal end byte have gone out by then, so the row keeps the default of an
             // existing job.
             rig.Printer(0).ScriptOperation(kOpUnpackTasks, {1, 1, -40});
         },
         0,
         -40,
         {4084, 4084, 1832}},
    };
    for (const TcpTransferCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // A new rig and device for each row, because faults, time-out, stop flag and package size
        // would otherwise carry over.
        NetRig rig(1, [&](int) { return SimPrinterConfig::Extended(123, c.nSysVersion); });
        std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->GetPrinterInfo(dev->m_PrinterInfo), 1);
        TempDir dir;
        std::string task;
        const std::string file = StoredZipOfSize(c.nFileSize, "a.tsk", task);
        ASSERT_TRUE(WriteWholeFile(dir.File("job.zip"), file));
        // The log is cleared after connecting and reading the info, so it holds the transfer
        // alone. The faults come later still and can't hit those earlier commands.
        rig.Printer(0).ClearLog();
        if (c.setup)
            c.setup(rig, *dev);
        RecordingProgress progress;
        // Set runs the callback on the thread that reports the progress, so the stop falls at a
        // fixed point of the transfer and not at a random moment.
        if (c.nStopAfterText > 0)
            progress.After(c.nStopAfterText, [&] { dev->m_bStop = 1; });
        std::atomic<int> nPercent{0};
        testing::internal::CaptureStdout();
        const int nResult = dev->Corvid_SendTaskFile(Utf8ToWidePath(dir.File("job.zip")), kSender,
                                                     &nPercent, &progress, 1, -1, 1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(nResult, c.nResult);

        const std::vector<std::string> sent = rig.Printer(0).Log();
        // The helper also checks each block's CRC and its bytes against the file, so equal lengths
        // alone don't pass.
        EXPECT_EQ(CheckedBlockLengths(SentBlocks(sent), file), c.blocks);
        const std::vector<std::string> ends = SentWith(sent, "E=");
        // After a closed link there is no connection left to carry an end byte.
        if (c.nEndByte < 0)
        {
            EXPECT_TRUE(ends.empty());
        }
        else
        {
            ASSERT_EQ(ends.size(), 1u);
            EXPECT_TRUE(SentIs(ends[0], Bytes({'E', '=', c.nEndByte})));
        }
        if (c.bMayHalve && dev->m_DataPackageSize == c.nPackageAfter / 2)
            SUCCEED();
        else
            EXPECT_EQ(dev->m_DataPackageSize, c.nPackageAfter);
        const SimPrinterState state = rig.Printer(0).With([](SimPrinterState& s) { return s; });
        ASSERT_EQ(state.Jobs.size(), c.bJob ? 1u : 0u);
        if (c.bJob)
        {
            // Compared with the entry's data and not with the archive, so the printer must have
            // unpacked it.
            EXPECT_EQ(state.Jobs[0].Tasks.at(0).Bytes, task);
        }
        if (c.nResult == 0)
        {
            const std::vector<std::string> texts = progress.Texts();
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back(), "Sending finish \nWaiting uncompress task files ....");
            EXPECT_EQ(nPercent, 100);
        }
        rig.Destroy(dev);
    }
}

// Two steps: the files are sent first, then a job is made from them. The 3 given to the second
// call has to match the number of files sent.
TEST(CommTransferTcp, ThreeTasksMakeAJob)
{
    REQUIRE_TEST_NETWORK();
    NetRig rig(1);
    std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dev->GetPrinterInfo(dev->m_PrinterInfo), 1);
    TempDir dir;
    std::vector<std::u16string> paths;
    std::vector<std::string> contents;
    for (int i = 0; i < 3; ++i)
    {
        // Sizes and seeds differ, so swapped, repeated or cut tasks don't compare equal.
        contents.push_back(PatternBytes(5000 + i, uint32_t(i + 7)));
        ASSERT_TRUE(WriteWholeFile(dir.File("t" + std::to_string(i)), contents.back()));
        paths.push_back(Utf8ToWidePath(dir.File("t" + std::to_string(i))));
    }
    EXPECT_EQ(dev->Corvid_SendMultiTask(paths, kSender, nullptr, nullptr), 0);
    EXPECT_EQ(dev->Corvid_CreateJobByTasks(kSender, 3, 1), 0);
    const SimPrinterState state = rig.Printer(0).With([](SimPrinterState& s) { return s; });
    ASSERT_EQ(state.Jobs.size(), 1u);
    ASSERT_EQ(state.Jobs[0].Tasks.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(state.Jobs[0].Tasks[i].Bytes, contents[i]);
    rig.Destroy(dev);
}

TEST(CommTransferTcp, ParameterMemoryAndRomBuffers)
{
    REQUIRE_TEST_NETWORK();
    NetRig rig(1, [](int) { return SimPrinterConfig::Classic(123, 345); });
    std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dev->GetPrinterInfo(dev->m_PrinterInfo), 1);
    dev->m_PrinterInfo.nFirmwareVer = dev->GetProtocolVersion();
    SimPrinter& printer = rig.Printer(0);

    // A slot whose bytes hold 0x06, its answer split right after one.
    std::array<uint8_t, 60> stored{};
    // Puts a 6 at offsets 6, 13, 20 and so on, which the split positions aim at. A reader that
    // took such a byte at the end of a piece for the end of the answer would return too little.
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<uint8_t>(i % 7);
    printer.With([&](SimPrinterState& s) { s.Slots[41] = stored; });
    rig.Net(0).AddFault(SimNetFault::Split("#", {7, 14, 21}));
    uint8_t buf[60] = {};
    EXPECT_EQ(dev->ReadSD(41, 60, buf), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 60),
              std::string(reinterpret_cast<const char*>(stored.data()), 60));
    // A slot holds 60 bytes, so asking for 61 is refused.
    EXPECT_EQ(dev->ReadSD(41, 61, buf), -1);

    // The other 16 bytes are zero.
    const uint8_t data[20] = {6, 6, 6, 1};
    EXPECT_EQ(dev->WriteSD(30, 20, data), 0);
    // The buffer still holds slot 41, which begins 0, 1, 2, so a read that delivered nothing would
    // fail the comparison.
    EXPECT_EQ(dev->ReadSD(30, 20, buf), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 20),
              std::string(reinterpret_cast<const char*>(data), 20));

    PrinterInfo info = dev->m_PrinterInfo;
    info.dNozzleHeight = 1.25;
    EXPECT_EQ(dev->SavePrinterParams(info), 1);
    // The log isn't cleared before this count, so adding another write above can change the 11.
    EXPECT_EQ(printer.CountCommands("\""), 11);

    // ROM buffers in 60-byte pieces; the update itself needs USB.
    std::string block(148, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i);
    printer.ClearLog();
    // 148 bytes go out as 60 + 60 + 28. The second byte of a piece is 1 while more follow and 0 on
    // the last, and the third is its length.
    EXPECT_TRUE(dev->WriteRomBuffer(reinterpret_cast<const uint8_t*>(block.data()), 148));
    const std::vector<std::string> pieces = SentWith(printer.Log(), "u");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].substr(0, 3), Bytes({'u', 1, 60}));
    EXPECT_EQ(pieces[2].substr(0, 3), Bytes({'u', 0, 28}));
    TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.File("rom.fmc"), "not read"));
    // The file is no real image, which doesn't matter here: over the network the update is refused
    // with kRomNeedsUsb.
    EXPECT_EQ(dev->UpdateSystemROM(Utf8ToWidePath(dir.File("rom.fmc"))), kRomNeedsUsb);
    rig.Destroy(dev);
}

}  // namespace
