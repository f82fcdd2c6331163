// The network device against simulated printers on the test network:
// frames, answers in pieces, and printers that vanish. Exchanges run on the
// socket thread (where the answers arrive) and on a worker.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "comm/motioncmdrange.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/comm/net_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{

using Clock = std::chrono::steady_clock;

// Which thread an exchange runs on. The cases differ because a read on the socket thread waits on
// the very thread where the answer arrives.
enum class Where
{
    Worker,
    SocketThread,
};

const char* Name(Where where)
{
    return where == Where::Worker ? "worker" : "socket thread";
}

// Runs fn where asked and returns its result.
template <typename F>
auto On(NetRig& rig, Where where, F fn) -> decltype(fn())
{
    if (where == Where::SocketThread)
        return rig.sock.Run(fn);
    // The worker case starts no thread of its own: the test's calling thread does the exchange.
    return fn();
}

// nLen goes both ways: the capacity of pAnswer on entry, the number of bytes stored there on
// return.
int Exchange(CCommInterface& dev, const std::string& cmd, uint8_t* pAnswer, int& nLen)
{
    return dev.GetResponse(reinterpret_cast<const uint8_t*>(cmd.data()), pAnswer,
                           static_cast<int>(cmd.size()), &nLen);
}

// Passes null for both the answer and its length, for commands where the test expects no data
// back.
int SendOnly(CCommInterface& dev, const std::string& cmd)
{
    return dev.GetResponse(reinterpret_cast<const uint8_t*>(cmd.data()), nullptr,
                           static_cast<int>(cmd.size()), nullptr);
}

SimNetFrame LastFrame(SimNetPrinter& net)
{
    const std::vector<SimNetFrame> frames = net.Frames();
    // back() on an empty vector is undefined, so a printer without frames yields a default frame
    // and the caller's comparison fails instead.
    return frames.empty() ? SimNetFrame{} : frames.back();
}

// A classic printer's identity and firmware version, as the companion
// reads them after a connect.
bool Identify(NetworkDevice& dev)
{
    // Success is 1 here, unlike the kCommOk of the exchange calls. The version comes from a second
    // query, so it is filled in only after the identity was read.
    if (dev.GetPrinterInfo(dev.m_PrinterInfo) != 1)
        return false;
    dev.m_PrinterInfo.nFirmwareVer = dev.GetProtocolVersion();
    return true;
}

// Distinct output commands.
std::vector<MotionCmd> Program(size_t n)
{
    std::vector<MotionCmd> cmds(n);
    for (size_t i = 0; i < n; ++i)
    {
        cmds[i].CmdType = OUTCOMMAND;
        cmds[i].Words[0] = static_cast<uint32_t>(i);
    }
    return cmds;
}

// Checks the frame around three kinds of command: motion batches, short commands and long ones.
// Each pass builds a new rig and device, which is why the sequence numbers start at 0 for both
// threads.
TEST(CommNetDevice, FramesOnTheWire)
{
    REQUIRE_TEST_NETWORK();
    for (Where where : {Where::Worker, Where::SocketThread})
    {
        SCOPED_TRACE(Name(where));
        NetRig rig(1);
        std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
        ASSERT_NE(dev, nullptr);
        SimNetPrinter& net = rig.Net(0);

        // Motion batches carry a running sequence number from 0.
        std::vector<MotionCmd> batch(1);
        batch[0].CmdType = 1;
        EXPECT_EQ(On(rig, where, [&] { return dev->SendProgCmdsAtOnce(batch, 0); }), kCommOk);
        // Whatever size the first call left behind, the second batch again holds one command.
        batch.resize(1);
        EXPECT_EQ(On(rig, where, [&] { return dev->SendProgCmdsAtOnce(batch, 0); }), kCommOk);
        // An ASSERT, because the loop below indexes two frames and must not run with fewer.
        ASSERT_TRUE(SimNetPrinter::WaitUntil([&] { return net.Frames().size() == 2; }, 3000));
        const std::vector<SimNetFrame> batches = net.Frames();
        for (uint32_t nSeq = 0; nSeq < 2; ++nSeq)
        {
            EXPECT_EQ(batches[nSeq].nType, 0x2010);
            // The payload has 26 bytes: 2 in front, 20 in between and the 4-byte sequence number
            // at offset 22. With 9 bytes of framing that makes 35.
            EXPECT_EQ(batches[nSeq].nLength, 35u);
            EXPECT_EQ(batches[nSeq].Payload.substr(0, 2), Bytes({'/', 1}));
            EXPECT_EQ(batches[nSeq].Payload.substr(22), I32(int32_t(nSeq)));
        }

        PrinterInfo info;
        EXPECT_EQ(On(rig, where, [&] { return dev->GetPrinterInfo(info); }), 1);
        EXPECT_EQ(LastFrame(net).nType, 0x200E);
        // The two command bytes are padded with zeros to 64, and 64 + 9 = 73.
        EXPECT_EQ(LastFrame(net).nLength, 73u);
        EXPECT_EQ(LastFrame(net).Payload, Bytes({'R', 0}) + std::string(62, '\0'));

        for (size_t nLen : {size_t(64), size_t(100)})
        {
            // Sets variable 30 to 5, which the GetVar at the end of the pass reads back. The 0x07
            // filler shows that commands of 64 bytes or more go out without padding: 64 gives a
            // length of 73, 100 gives 109.
            std::string cmd = Bytes({'V', 30}) + I32(5);
            cmd.resize(nLen, '\x07');
            EXPECT_EQ(On(rig, where, [&] { return SendOnly(*dev, cmd); }), kCommOk);
            EXPECT_EQ(LastFrame(net).nLength, nLen + 9);
            EXPECT_EQ(LastFrame(net).Payload, cmd);
        }

        // A frame beyond the send buffer: a report, nothing sent, -99.
        AssertRecorder reports;
        const size_t nFrames = net.Frames().size();
        // One byte too many: 16376 + 9 = 16385, while the largest frame is 16384 bytes.
        const std::string tooLong(16376, 'V');
        EXPECT_EQ(On(rig, where,
                     [&]
                     {
                         return dev->Write(reinterpret_cast<const uint8_t*>(tooLong.data()),
                                           static_cast<int>(tooLong.size()), 1000);
                     }),
                  -99);
        EXPECT_EQ(reports.Count("nFrameLen <= sizeof(m_SendBuf)"), 1);
        int nValue = 0;
        // The refused frame must leave the link usable. The frame count rising by exactly one
        // shows that no part of it reached the printer.
        EXPECT_EQ(On(rig, where, [&] { return dev->GetVar(30, nValue); }), kCommOk);
        EXPECT_EQ(nValue, 5);
        EXPECT_EQ(net.Frames().size(), nFrames + 1) << "only the 'v' went out";
        rig.Destroy(dev);
    }
}

// The printer-information answer with a data byte 0x06 at byte 1459.
std::string InfoWithAckInside(SimPrinter& printer)
{
    // The simulated printer is asked directly rather than over the network, which gives a genuine
    // answer to alter in one byte. The log is cleared afterwards so that this query does not count
    // as one from the device.
    const uint8_t cmd[2] = {'R', 0};
    std::string info = printer.OnCommand(cmd, 2).at(0);
    info[1458] = '\x06';
    printer.ClearLog();
    return info;
}

// Runs one connection through a series of disturbed answers. Each block ends with an exchange that
// must give the right value, so bytes left over from one disturbance would show up in the next
// check.
TEST(CommNetDevice, AnswersInPieces)
{
    REQUIRE_TEST_NETWORK();
    for (Where where : {Where::Worker, Where::SocketThread})
    {
        SCOPED_TRACE(Name(where));
        NetRig rig(1);
        std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
        ASSERT_NE(dev, nullptr);
        SimPrinter& printer = rig.Printer(0);
        SimNetPrinter& net = rig.Net(0);
        // Two variables with different values: if an old answer for one were taken for the other,
        // the value would give it away.
        printer.SetVar(16, 7);
        printer.SetVar(17, 8);
        const std::string statusCmd = Bytes({'f'});
        uint8_t answer[127] = {};

        // Two bytes, then one and the closing byte: four bytes, or the
        // first two at capacity 2.
        for (int nCapacity : {127, 2})
        {
            printer.AddFault(SimFault::Replace("f", {"ABC"}));
            net.AddFault(SimNetFault::Split("f", {2}));
            int nLen = nCapacity;
            EXPECT_EQ(On(rig, where, [&] { return Exchange(*dev, statusCmd, answer, nLen); }),
                      kCommOk);
            // With room for 127 bytes the length is 4, closing byte included. With room for 2 the
            // answer is cut to "AB", and the call still counts as a success.
            EXPECT_EQ(nLen, nCapacity == 2 ? 2 : 4);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), size_t(nLen)),
                      nCapacity == 2 ? "AB" : "ABC\x06");
        }

        // An 'R' whose piece ends on a data byte 0x06 is read whole; the
        // next answer is its own.
        printer.AddFault(SimFault::Replace("R", {InfoWithAckInside(printer)}));
        // The first piece is 1459 bytes long and so ends exactly on the planted 0x06; the rest
        // follows after a pause. A reader that took any trailing 0x06 for the end would stop here
        // and leave the remainder to the next command.
        net.AddFault(SimNetFault::Split("R", {1459}, 50));
        PrinterInfo info;
        EXPECT_EQ(On(rig, where, [&] { return dev->GetPrinterInfo(info); }), 1);
        EXPECT_STREQ(info.szSerialNumber, "100");
        EXPECT_STREQ(info.szModel, "ZENO_K");
        int nValue = 0;
        EXPECT_EQ(On(rig, where, [&] { return dev->GetVar(16, nValue); }), kCommOk);
        EXPECT_EQ(nValue, 7);

        // Surplus after an answer is dropped, and so is what still follows.
        net.AddFault(SimNetFault::Surplus("v", "junk\x06"));
        // The junk ends in 0x06, so it could pass for a complete answer. Reading 8 from variable
        // 17 afterwards shows that it was not taken for one.
        EXPECT_EQ(On(rig, where, [&] { return dev->GetVar(16, nValue); }), kCommOk);
        EXPECT_EQ(nValue, 7);
        EXPECT_EQ(On(rig, where, [&] { return dev->GetVar(17, nValue); }), kCommOk);
        EXPECT_EQ(nValue, 8);

        // Early bytes: what arrived before a command is no answer of it.
        net.SendRaw(Bytes({1, 2, 3, 4, 6}));
        // The stray bytes must be in the receive buffer before the command goes out; otherwise
        // they could arrive after it and the test would check another case.
        ASSERT_TRUE(SimNetPrinter::WaitUntil([&] { return dev->PendingReceiveBytes() > 0; }, 3000));
        EXPECT_EQ(On(rig, where, [&] { return dev->GetVar(17, nValue); }), kCommOk);
        EXPECT_EQ(nValue, 8);

        // Late bytes: an answer that comes after its time-out is not taken
        // for the next command's.
        dev->m_nTimeout = 300;
        // The delay of 350 outlasts the time-out of 300, so the answer with 7 turns up around the
        // time of the next exchange. That one must still return 8.
        net.AddFault(SimNetFault::Delay("v", 350));
        EXPECT_EQ(On(rig, where, [&] { return dev->GetVar(16, nValue); }), kCommReadFailed);
        EXPECT_EQ(On(rig, where, [&] { return dev->GetVar(17, nValue); }), kCommOk);
        EXPECT_EQ(nValue, 8);
        dev->m_nTimeout = kNetworkTimeoutMs;

        // A flood without a closing byte: the read fails at 4 KiB, the
        // buffer never holds more than 64 KiB, the link recovers.
        net.AddFault(SimNetFault::Flood("f", 1 << 20));
        // A second thread samples the fill level, because the flood goes on while the read runs
        // and after it has failed. Only the sampler writes nMostPending, so its separate load and
        // store lose no update.
        std::atomic<bool> bSampling{true};
        std::atomic<size_t> nMostPending{0};
        std::thread sampler(
            [&]
            {
                while (bSampling)
                    nMostPending = std::max(nMostPending.load(), dev->PendingReceiveBytes());
            });
        std::string strStatus;
        EXPECT_EQ(On(rig, where, [&] { return dev->GetCmdBufStatus(strStatus); }), kCommReadFailed);
        // Sampling goes on for a while after the failed read, so the bound is also checked while
        // nobody is reading.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bSampling = false;
        sampler.join();
        EXPECT_LE(nMostPending.load(), SocketBuffer::kMaxBufferedBytes);
        EXPECT_EQ(On(rig, where, [&] { return dev->GetVar(17, nValue); }), kCommOk);
        EXPECT_EQ(nValue, 8);
        EXPECT_TRUE(dev->IsConnected());
        rig.Destroy(dev);
    }
}

// A hang-up must end a waiting read early, and the device must then know that it is disconnected,
// even when the read itself occupies the socket thread.
TEST(CommNetDevice, ClosedWhileAReadWaits)
{
    REQUIRE_TEST_NETWORK();
    for (Where where : {Where::Worker, Where::SocketThread})
    {
        SCOPED_TRACE(Name(where));
        NetRig rig(1);
        std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
        ASSERT_NE(dev, nullptr);
        // Without an answer the read can end in two ways only: by the hang-up 200 ms later or by
        // its time-out. The 2 s limit below tells them apart.
        rig.Net(0).AddFault(SimNetFault::Silence("v"));
        std::thread closer(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                rig.Net(0).CloseConnections();
            });
        int nValue = 0;
        const auto start = Clock::now();
        EXPECT_EQ(On(rig, where, [&] { return dev->GetVar(16, nValue); }), kCommReadFailed);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "woken by the hang-up";
        closer.join();
        EXPECT_FALSE(dev->IsConnected());
        // The code changes from kCommReadFailed to kCommNotConnected: the first command failed
        // under way, this one is refused beforehand.
        EXPECT_EQ(On(rig, where, [&] { return dev->GetVar(16, nValue); }), kCommNotConnected);
        rig.Destroy(dev);
    }
}

// Writes on a connection that the peer has reset while the device has not noticed yet. Such a
// write must come back as -99 and must not end the process.
TEST(CommNetDevice, ResetDuringAWrite)
{
    REQUIRE_TEST_NETWORK();
    NetRig rig(1);
    std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
    ASSERT_NE(dev, nullptr);
    // The socket thread is kept busy, so the device still counts as
    // connected when it writes on the reset connection.
    std::thread blocker(
        [&] { rig.sock.Run([] { std::this_thread::sleep_for(std::chrono::milliseconds(800)); }); });
    // The timing matters: 50 ms let the blocker take the socket thread, 100 ms let the reset
    // arrive, and the writes then start at about 150 ms, well within the 800 ms for which the
    // thread is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.Net(0).ResetConnections();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(dev->IsConnected());
    const uint8_t cmd[6] = {'V', 20, 1, 0, 0, 0};
    int nResult = 0;
    // The first write may still be accepted, so a second one is allowed. The loop stops at the
    // first -99.
    for (int i = 0; i < 2 && nResult != -99; ++i)
        nResult = dev->Write(cmd, 6, 1000);
    EXPECT_EQ(nResult, -99) << "the process lives: no SIGPIPE";
    blocker.join();
    // Only after the blocker has finished can the socket thread handle the disconnect, hence the
    // join before this wait.
    EXPECT_TRUE(SimNetPrinter::WaitUntil([&] { return !dev->IsConnected(); }, 3000));
    int nValue = 0;
    EXPECT_EQ(dev->GetVar(16, nValue), kCommNotConnected);
    rig.Destroy(dev);
}

// Repeated time-outs make the device give up the link by itself, although the printer never closed
// it.
TEST(CommNetDevice, SilenceClosesTheLink)
{
    REQUIRE_TEST_NETWORK();
    NetRig rig(1);
    std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
    ASSERT_NE(dev, nullptr);
    // Keeps the six time-outs down to about 0.6 s in total.
    dev->m_nTimeout = 100;
    rig.Net(0).AddFault(SimNetFault::Silence("v", 1, 0));
    int nValue = 0;
    // The check at the top of each pass shows that the link survives five failures in a row. The
    // sixth closes it, as the checks after the loop confirm.
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(dev->IsConnected()) << i;
        EXPECT_EQ(dev->GetVar(16, nValue), kCommReadFailed) << i;
    }
    EXPECT_FALSE(dev->IsConnected());
    EXPECT_EQ(dev->GetVar(16, nValue), kCommNotConnected);
    EXPECT_TRUE(SimNetPrinter::WaitUntil([&] { return rig.Net(0).ClosedByPeer() == 1; }, 3000));
    rig.Destroy(dev);
}

// The free-place count of a classic printer's command buffer is 32 bits: a
// count whose first byte is 0x06, split by TCP after it, is read whole.
TEST(CommNetDevice, FreePlacesSplitAfterADataByteSix)
{
    REQUIRE_TEST_NETWORK();
    NetRig rig(1, [](int i) { return SimPrinterConfig::Classic(200 + i, 360); });
    std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
    ASSERT_NE(dev, nullptr);
    // The device has to know the printer and its firmware version before it asks for the free
    // places.
    ASSERT_TRUE(Identify(*dev));
    // As a little-endian 32-bit number, 6 is the bytes 06 00 00 00. Split after one byte, the
    // first piece looks just like a lone closing byte.
    rig.Printer(0).With([](SimPrinterState& s) { s.nFreeBuffer = 6; });
    rig.Net(0).AddFault(SimNetFault::Split("F", {1}, 50));
    std::vector<MotionCmd> cmds = Program(10);
    size_t nIndex = 0;
    bool bForce = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dev->SendCmdToFreeBuf(MotionCmdRange(cmds), nIndex, bForce), kCommOk);
    testing::internal::GetCapturedStdout();
    // Ten commands are offered and six places are free, so six go out and nIndex points at the
    // first unsent one. A misread count would give another index.
    EXPECT_EQ(nIndex, 6u);
    rig.Destroy(dev);
}

TEST(CommNetDevice, VanishingWhileAJobStreams)
{
    REQUIRE_TEST_NETWORK();
    NetRig rig(1, [](int i) { return SimPrinterConfig::Classic(200 + i, 360); });
    std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
    ASSERT_NE(dev, nullptr);
    ASSERT_TRUE(Identify(*dev));
    rig.Printer(0).With(
        [](SimPrinterState& s)
        {
            // Logging is off because the program has 400000 commands. Capacity and drain are
            // equal, so that a full buffer does not hold up the stream.
            s.bLogCommands = false;
            s.nBufferCapacity = 200;
            s.nDrainPerQuery = 200;
        });
    // More than the link carries before the printer goes.
    std::vector<MotionCmd> cmds = Program(400000);
    MotionCmdRange range(cmds);
    std::thread vanisher(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            rig.Net(0).CloseConnections();
        });
    const auto start = Clock::now();
    testing::internal::CaptureStdout();
    const int nResult = dev->StreamJobProgram(range, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    vanisher.join();
    EXPECT_LT(nResult, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "a dead link fails at once";
    EXPECT_FALSE(dev->IsConnected());
    // Fewer commands than the program has proves that the link broke during the job and not after
    // its end.
    EXPECT_LT(rig.Printer(0).With([](SimPrinterState& s) { return s.ProgramBuffer.size(); }),
              cmds.size());
    rig.Destroy(dev);
}

// A descriptor number is reused once it is closed. A device that kept the old number would write
// its command into whatever was opened next, so this test puts files there and checks that they
// stay empty.
TEST(CommNetDevice, AfterTheCloseAFileOpenedIsUntouched)
{
    REQUIRE_TEST_NETWORK();
    TempDir dir;
    NetRig rig(1);
    std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
    ASSERT_NE(dev, nullptr);
    rig.Net(0).CloseConnections();
    ASSERT_TRUE(SimNetPrinter::WaitUntil([&] { return !dev->IsConnected(); }, 3000));
    // The descriptor numbers Qt let go of name these files now.
    std::vector<int> files;
    // open() takes the lowest free number, so eight files fill the gaps that the closed socket
    // left.
    for (int i = 0; i < 8; ++i)
        files.push_back(::open((dir.Path() + "/f" + std::to_string(i)).c_str(),
                               O_CREAT | O_RDWR | O_CLOEXEC, 0600));
    const uint8_t cmd[6] = {'V', 20, 1, 0, 0, 0};
    // Write is the lower layer and reports kCommFailed; SetVar on top of it reports
    // kCommNotConnected.
    EXPECT_EQ(dev->Write(cmd, 6, 1000), kCommFailed);
    EXPECT_EQ(dev->SetVar(20, 1), kCommNotConnected);
    for (int fd : files)
    {
        struct stat st
        {
        };
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(st.st_size, 0);
        ::close(fd);
    }
    rig.Destroy(dev);
}

TEST(CommNetDevice, BackAgain)
{
    REQUIRE_TEST_NETWORK();
    NetRig rig(1);
    std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
    ASSERT_NE(dev, nullptr);
    // A copy, because rig.found is cleared below while the last part still needs the old entry.
    const std::map<int32_t, AnnouncementEntry> before = rig.found;
    rig.Net(0).CloseConnections();
    ASSERT_TRUE(SimNetPrinter::WaitUntil([&] { return !dev->IsConnected(); }, 3000));
    rig.Destroy(dev);

    // A new device reconnects it.
    rig.found.clear();
    dev = rig.Connect(0);
    ASSERT_NE(dev, nullptr);
    PrinterInfo info;
    EXPECT_EQ(dev->GetPrinterInfo(info), 1);
    rig.Destroy(dev);

    // Also after the last device took the server down, with the entry
    // found before.
    rig.Destroy(rig.finder);
    // The server is shared by the devices and goes away with the last one. The device made next
    // has to bring it up again.
    EXPECT_EQ(NetworkDevice::Server(), nullptr);
    dev = rig.MakeDevice();
    // The entries are keyed by serial number, and 100 is the one this rig's first printer reports.
    ASSERT_TRUE(dev->ConnectPrinter(before.at(100), 1, 3000, ""));
    EXPECT_EQ(rig.WaitConnected(*dev), 1);
    ASSERT_TRUE(SimNetPrinter::WaitUntil([&] { return dev->IsConnected(); }, 3000));
    EXPECT_EQ(dev->GetPrinterInfo(info), 1);
    EXPECT_STREQ(info.szSerialNumber, "100");
    // The rig's own finder was destroyed above, so the new device takes its place and dev is left
    // empty.
    rig.finder = std::move(dev);
}

}  // namespace
