// The ROM update of classic printers against the simulated printer: the
// checks before anything is sent, the parameter buffers and the programs.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "comm/FMCFile.h"
#include "foundation/widepath.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/comm/rom_fixtures.h"
#include "tests/comm/transfer_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

std::u16string Wide(const std::string& strPath)
{
    return Utf8ToWidePath(strPath);
}

// A simulated classic printer and a folder for its ROM file, living equally long. The input port
// count has to be set before Identify, so that the printer is identified in its final
// configuration.
struct RomRig
{
    explicit RomRig(int nFirmware, int nLink = kLinkUsb, int nInputs = 10)
        : rig(SimPrinterConfig::Classic(3, nFirmware), nLink)
    {
        rig.printer.With([&](SimPrinterState& s) { s.Config.nRomInPorts = nInputs; });
        rig.Identify();
    }
    std::string Write(FMCFile& file) { return WriteRom(dir, file, "update"); }
    // Captures standard output for just the update call, because the tests recognise the reason
    // for a refusal by its trace line. The trace is handed out only when asked for.
    int Update(const std::string& strPath, std::string* pOut = nullptr)
    {
        testing::internal::CaptureStdout();
        const int nResult = rig.dev.UpdateSystemROM(Wide(strPath));
        const std::string out = testing::internal::GetCapturedStdout();
        if (pOut != nullptr)
            *pOut = out;
        return nResult;
    }
    SimRig rig;
    TempDir dir;
};

// Reduces each command to its first byte, so that the order of a whole update can be checked as
// one string, such as "wu" for an erase followed by a parameter piece.
std::string Commands(const std::vector<std::string>& sent)
{
    std::string out;
    for (const std::string& cmd : sent)
        out += cmd.substr(0, 1);
    return out;
}

// Each case must be refused while the printer's ROM is still untouched: nothing sent and no time
// passed on the clock.
TEST(CommRomUpdate, ChecksBeforeTheFirstCommand)
{
    struct Case
    {
        const char* szName;
        int nFirmware;
        int nLink;
        RomSpec spec;
        int nResult;
        const char* szTrace;
    };
    // The variants differ from the default spec only where the check needs it. The 6.04 file has
    // 14 outputs and the one for firmware 301 has 12, so that they get past the port comparison
    // and fail on the version.
    RomSpec otherType;
    otherType.nPrinterType = 10106;
    RomSpec ports14;
    ports14.nOutputs = 14;
    RomSpec old;
    old.fVersion = 6.04f;
    old.nOutputs = 14;
    RomSpec newOn301;
    newOn301.nOutputs = 12;
    newOn301.nInputs = 10;
    const Case cases[] = {
        {"network link", 331, kLinkNetwork, RomSpec{}, kRomNeedsUsb,
         "MUST be USB connection when Update"},
        {"another printer type", 331, kLinkUsb, otherType, kRomTypeMismatch,
         "the printer type is mismatch!"},
        {"22 ports on firmware 330", 330, kLinkUsb, RomSpec{}, kRomPortMismatch,
         "the number of IO port is not match, ROM file:22 printer:14"},
        {"14 ports on firmware 331", 331, kLinkUsb, ports14, kRomPortMismatch,
         "ROM file:14 printer:22"},
        {"a 6.04 file on firmware 320", 320, kLinkUsb, old, kRomUpdateFailed,
         "ROM file ver should be 6.06 or higher"},
        {"a 6.06 file on firmware 301", 301, kLinkUsb, newOn301, kRomUpdateFailed,
         "ROM ver should be 6.04 or less"},
    };
    AssertRecorder recorder;  // a 6.04 file of the new layout raises a report
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        RomRig rom(c.nFirmware, c.nLink);
        // The case is const, so the spec is copied to add a program. With it the file has
        // something to send, and an empty log can only come from the refusal.
        RomSpec spec = c.spec;
        spec.programs = {4};
        FMCFile file = RomFixture(spec);
        const std::string strPath = rom.Write(file);
        std::string out;
        EXPECT_EQ(rom.Update(strPath, &out), c.nResult);
        EXPECT_NE(out.find(c.szTrace), std::string::npos) << out;
        EXPECT_TRUE(rom.rig.Sent().empty());
        // An update waits before its first command, so zero elapsed time shows that the refusal
        // comes before that wait.
        EXPECT_EQ(rom.rig.clock->ElapsedMs(), 0);
    }
}

// Runs complete updates and compares what the simulated printer stored with the file: the
// parameter areas, the print sets, the programs, and finally the order of the commands.
TEST(CommRomUpdate, WritesTheFile)
{
    struct Case
    {
        const char* szName;
        int nFirmware;
        RomSpec spec;
        // The largest number of commands that one '/' batch may carry: 72 on firmware 340 and 3 on
        // the others tested here.
        size_t nBatch;
    };
    RomSpec three;
    three.programs = {5, 64, 73};  // 73 commands: the table keeps 64
    RomSpec ports14;
    ports14.nOutputs = 14;
    ports14.fVersion = 6.06f;
    ports14.programs = {7};
    // Twelve inputs differ from the rig's default of ten, which is why each case passes its own
    // count to RomRig. Ten print sets fill the room that the file has for them.
    RomSpec ports12;
    ports12.nOutputs = 12;
    ports12.nInputs = 12;
    ports12.fVersion = 6.04f;
    ports12.nPrintSets = 10;
    ports12.programs = {2};
    const Case cases[] = {
        {"22 ports on firmware 331, three programs", 331, three, 3},
        {"22 ports on firmware 340", 340, three, 72},
        {"14 ports on firmware 330", 330, ports14, 3},
        {"12 ports on firmware 301", 301, ports12, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        RomRig rom(c.nFirmware, kLinkUsb, c.spec.nInputs);
        rom.rig.printer.With([&](SimPrinterState& s) { s.Config.nRomOutPorts = c.spec.nOutputs; });
        FMCFile file = RomFixture(c.spec);
        const std::string strPath = rom.Write(file);
        EXPECT_EQ(rom.Update(strPath), kCommOk);
        // A default thread id means that no thread holds the printer, so the update has given its
        // reservation back.
        EXPECT_EQ(rom.rig.dev.m_OwnerThread.load(), std::thread::id());

        // Copies the state once, so that all checks below look at the same moment.
        const SimPrinterState state = rom.rig.printer.With([](SimPrinterState& s) { return s; });
        auto bytes = [](const uint8_t* p, size_t n)
        { return std::string(reinterpret_cast<const char*>(p), n); };
        // Areas 1 to 5 are motors, outputs, inputs, heaters and the print information record. The
        // ports take 8 bytes each, so 22 outputs give 176 bytes. Area 5 covers only the 148-byte
        // record, as the print sets are saved separately.
        EXPECT_EQ(state.RomAreas.at(1), bytes(file.m_MotorParams, 432));
        EXPECT_EQ(state.RomAreas.at(2), bytes(file.m_OutPorts, 8u * c.spec.nOutputs));
        EXPECT_EQ(state.RomAreas.at(3), bytes(file.m_InPorts, 8u * c.spec.nInputs));
        EXPECT_EQ(state.RomAreas.at(4), bytes(file.m_HeaterParams, 288));
        EXPECT_EQ(state.RomAreas.at(5), bytes(file.m_PrintInfo, 148));
        ASSERT_EQ(state.RomPrintSets.size(), static_cast<size_t>(c.spec.nPrintSets));
        // A print set is stored with its index as a leading byte, so each entry is 1 + 136 bytes
        // long.
        for (int i = 0; i < c.spec.nPrintSets; ++i)
            EXPECT_EQ(state.RomPrintSets[static_cast<size_t>(i)],
                      std::string(1, static_cast<char>(i)) + bytes(file.PrintSet(i), 136));

        // One store per program, each answered with its count.
        ASSERT_EQ(state.StoredPrograms.size(), c.spec.programs.size());
        EXPECT_EQ(SentWith(state.Log, "W").size(), c.spec.programs.size());
        for (size_t p = 0; p < c.spec.programs.size(); ++p)
        {
            // A program of 73 commands is capped at the 64 that a table row can hold.
            const size_t nCommands = std::min<size_t>(64, static_cast<size_t>(c.spec.programs[p]));
            const std::vector<MotionCmd>& stored = state.StoredPrograms.at(static_cast<int>(p));
            ASSERT_EQ(stored.size(), nCommands);
            // A command takes 20 bytes, so a full program compares 1280.
            EXPECT_EQ(std::memcmp(stored.data(), file.m_Programs[p], nCommands * 20), 0);
        }
        // Batches of the firmware's size, each command once.
        size_t nSent = 0;
        for (const std::string& batch : SentWith(state.Log, "/"))
        {
            // The second byte of a batch is its number of commands. The cast to uint8_t keeps a
            // large count from turning negative where char is signed.
            EXPECT_LE(static_cast<size_t>(static_cast<uint8_t>(batch[1])), c.nBatch);
            nSent += static_cast<uint8_t>(batch[1]);
        }
        size_t nExpected = 0;
        for (int n : c.spec.programs)
            nExpected += std::min(64, n);
        // For the programs of 5, 64 and 73 commands the total is 5 + 64 + 64 = 133. A higher sum
        // would mean commands sent twice, a lower one commands left out.
        EXPECT_EQ(nSent, nExpected);
        // Erase parameters, then the buffers; erase programs, clear, the
        // programs each stored and cleared.
        const std::string strOrder = Commands(state.Log);
        EXPECT_EQ(strOrder.substr(0, 2), "wu");
        // The next 'w' after the opening one is the program erase, and it must be followed
        // directly by a clear.
        EXPECT_EQ(strOrder.find('w', 1), strOrder.find("wC"));
        EXPECT_EQ(strOrder.back(), 'C');
    }
}

// A file without programs is still a valid update. The parameters are written and the old programs
// erased, but no batch and no store is sent.
TEST(CommRomUpdate, EmptyFirstProgram)
{
    RomRig rom(331);
    FMCFile file = RomFixture(RomSpec{});
    EXPECT_EQ(rom.Update(rom.Write(file)), kCommOk);
    const std::vector<std::string> sent = rom.rig.Sent();
    EXPECT_TRUE(SentWith(sent, "W").empty());
    EXPECT_TRUE(SentWith(sent, "/").empty());
    ASSERT_GE(sent.size(), 2u);
    // The last two commands are the program erase, 'w' with 1, and one clear. This path ends there
    // because the first program is empty.
    EXPECT_EQ(sent[sent.size() - 2], Bytes({'w', 1}));
    EXPECT_EQ(sent.back(), Bytes({'C', 0}));
    EXPECT_TRUE(rom.rig.printer.With([](SimPrinterState& s) { return s.StoredPrograms.empty(); }));
}

// Breaks the update at different stages. It must stop at the failing command, name the step, warn
// that the ROM is partly written and release the printer.
TEST(CommRomUpdate, Failures)
{
    struct Case
    {
        const char* szName;
        std::function<void(SimRig&)> fault;
        const char* szTrace;
        const char* szLastSent;  // first bytes of the last command sent
    };
    // The last argument of Replace picks the occurrence to change. The second store belongs to the
    // program of 64 commands, so an answer of 4 gives "4:64". Pieces 1 to 25 are the record, print
    // sets, motors and ports, so piece 27 is the second one of the heaters.
    const Case cases[] = {
        {"a wrong store count",
         [](SimRig& r) { r.printer.AddFault(SimFault::Replace("W", {I32(4)}, 2)); },
         "Error in Write Program! 4:64", "W"},
        {"the parameter erase refused",
         [](SimRig& r) { r.printer.AddFault(SimFault::Replace("w", {"F"})); },
         "Can't Erase Rom Params", "w"},
        {"the program erase refused",
         [](SimRig& r) { r.printer.AddFault(SimFault::Replace("w", {"F"}, 2)); },
         "Can't Erase Rom Programs", "w"},
        {"a print set not saved",
         [](SimRig& r) { r.printer.AddFault(SimFault::Replace("U", {I32(0)}, 3)); },
         "Can't Save PrintSet Buf", "U"},
        {"a heater piece lost",
         // Pieces: 3 of the record, 9 of the print sets, 8 of the motors,
         // 5 of the ports, then the heaters.
         [](SimRig& r) { r.printer.AddFault(SimFault::Replace("u", {I32(3)}, 27)); },
         "Can't Write heater Buf", "u"},
        {"the input ports not saved",
         [](SimRig& r) { r.printer.With([](SimPrinterState& s) { s.Config.nRomInPorts = 11; }); },
         "Can't Save InPort Buf", "U"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        RomRig rom(331);
        RomSpec spec;
        spec.programs = {5, 64, 9};
        FMCFile file = RomFixture(spec);
        const std::string strPath = rom.Write(file);
        // Applied after RomRig has identified the printer. For the input ports this matters: the
        // printer changes to 11 inputs afterwards, and the file's 10 are refused only when the
        // area is saved.
        c.fault(rom.rig);
        std::string out;
        // The same code is also returned for a wrong file version, where nothing was sent. Only
        // the trace about the partly written ROM tells the two apart.
        EXPECT_EQ(rom.Update(strPath, &out), kRomUpdateFailed);
        EXPECT_NE(out.find(c.szTrace), std::string::npos) << out;
        EXPECT_NE(out.find("the printer's ROM is partly written  Error Code: -3300"),
                  std::string::npos);
        // Nothing after the failure.
        EXPECT_EQ(rom.rig.Sent().back().substr(0, 1), c.szLastSent);
        // The reservation must be given back on the failure path too, or later calls from other
        // threads would stay refused.
        EXPECT_EQ(rom.rig.dev.m_OwnerThread.load(), std::thread::id());
    }
}

TEST(CommRomUpdate, PollersAreRefused)
{
    RomRig rom(331);
    RomSpec spec;
    spec.programs = {2};
    FMCFile file = RomFixture(spec);
    const std::string strPath = rom.Write(file);
    // While the update pauses before its first command, a poller on another
    // thread is refused without a byte sent.
    int nPollResult = 0;
    // Registered before Update starts, since the callback runs when the update's wait reaches 500
    // ms. The join keeps the callback from returning until the poll is over, so the poll falls
    // inside the reservation.
    rom.rig.clock->At(std::chrono::milliseconds(500),
                      [&]
                      {
                          std::thread poller([&] { nPollResult = rom.rig.dev.GetPrinterStatus(); });
                          poller.join();
                      });
    EXPECT_EQ(rom.Update(strPath), kCommOk);
    EXPECT_EQ(nPollResult, 0);
    EXPECT_EQ(rom.rig.printer.CountCommands("r"), 0);
    EXPECT_EQ(rom.rig.printer.CountCommands("v"), 0);
    // Afterwards the printer is free again.
    EXPECT_EQ(rom.rig.dev.GetPrinterStatus(), 1);
}

// The opposite case to the poller: here the update comes second and must give way without sending
// anything.
TEST(CommRomUpdate, ReservedByAnotherThread)
{
    RomRig rom(331);
    FMCFile file = RomFixture(RomSpec{});
    const std::string strPath = rom.Write(file);
    std::atomic<bool> bReserved{false}, bRelease{false};
    std::thread holder(
        [&]
        {
            // The guard holds the printer for as long as this thread waits in the loop, and gives
            // it up when the lambda ends.
            DeviceThreadGuard guard(&rom.rig.dev);
            bReserved = true;
            while (!bRelease)
                std::this_thread::yield();
        });
    // Without this wait the update could start before the guard exists and go through.
    while (!bReserved)
        std::this_thread::yield();
    std::string out;
    EXPECT_EQ(rom.Update(strPath, &out), kCommReserved);
    // The holder must be released before the join, or both threads would wait for ever. The check
    // in between is an EXPECT, which does not leave the test, so the thread is joined even if it
    // fails.
    bRelease = true;
    holder.join();
    EXPECT_NE(out.find("Error Code: -509"), std::string::npos);
    EXPECT_TRUE(rom.rig.Sent().empty());
}

}  // namespace
