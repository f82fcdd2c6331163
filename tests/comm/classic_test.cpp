// The classic command set: what each wrapper sends, how it reads the answer
// and what it returns.

#include <gtest/gtest.h>

#include <functional>

#include "tests/comm/comm_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

// One row of the command table: setup prepares the simulated printer, call runs the wrapper, and
// the row passes when the returned int equals nResult and the logged commands match sent in
// number, order and content.
struct ClassicCase
{
    const char* szName;
    // May be null when the printer's default state will do; the test loop checks before calling
    // it.
    std::function<void(SimPrinter&)> setup;
    // Folds everything a row wants to check into one int. Where a wrapper also has an out
    // parameter, the lambda combines the two, as in result * 1000 + job state, or returns 1 when
    // the out parameter is wrong.
    std::function<int(CCommInterface&)> call;
    // The complete exchange: an extra command fails the row just as a missing one does. An empty
    // list states that the wrapper must not talk to the printer at all.
    std::vector<std::string> sent;
    int nResult;
};

// Builds a record from a value-initialised MotionCmd, so two calls with the same arguments give
// records that can be compared byte for byte after serialising.
MotionCmd Record(int32_t nType, int32_t nWord)
{
    MotionCmd cmd{};
    cmd.CmdType = nType;
    cmd.SetInt(1, nWord);
    return cmd;
}

// Gives the wire form of a record. The string gets its full size first because MotionCmdToBytes
// writes through a raw pointer and cannot grow it.
std::string RecordBytes(const MotionCmd& cmd)
{
    std::string out(kMotionCmdBytes, '\0');
    MotionCmdToBytes(cmd, reinterpret_cast<unsigned char*>(&out[0]));
    return out;
}

void StoreProgram(SimPrinter& p, int nProgram, int nRecords)
{
    p.With(
        [&](SimPrinterState& s)
        {
            // Types start at 3, so no stored record has type 0, which would end the program early.
            // Three records get types 3, 4, 5 and words 100, 101, 102, which lets a reader check
            // the order too.
            for (int i = 0; i < nRecords; ++i)
                s.StoredPrograms[nProgram].push_back(Record(3 + i, 100 + i));
        });
}

// Setting variable 148 to 999 opens the position hold and setting it to 0 closes it. The axis
// position rows expect this pair around the 'p' query, even when that query fails.
const std::string kHoldOn = Bytes({'V', 148}) + I32(999);
const std::string kHoldOff = Bytes({'V', 148}) + I32(0);

// Each row runs on its own rig, identified as firmware 345. Rows that need another firmware or
// system type overwrite m_PrinterInfo inside call, after identification has filled it in.
const ClassicCase kCases[] = {
    {"protocol version 1543 is reported as 100",
     [](SimPrinter& p) { p.With([](SimPrinterState& s) { s.Config.nFirmwareVer = 1543; }); },
     [](CCommInterface& c) { return c.GetProtocolVersion(); },
     {Bytes({0x01, 0x00})},
     100},
    {"protocol version 345",
     nullptr,
     [](CCommInterface& c) { return c.GetProtocolVersion(); },
     {Bytes({0x01, 0x00})},
     345},
    {"protocol version of a failed exchange",
     [](SimPrinter& p) { p.AddFault(SimFault::Drop({0x01})); },
     [](CCommInterface& c) { return c.GetProtocolVersion(); },
     {Bytes({0x01, 0x00})},
     0},
    {"variable",
     [](SimPrinter& p) { p.SetVar(42, -77); },
     [](CCommInterface& c)
     {
         // The value is returned only on success, so a failed read shows up as its error code
         // instead of -77.
         int n = 0;
         const int r = c.GetVar(42, n);
         return r == 0 ? n : r;
     },
     {Bytes({'v', 42})},
     -77},
    {"variable answer under 4 bytes",
     [](SimPrinter& p) { p.AddFault(SimFault::Truncate("v", 2)); },
     [](CCommInterface& c)
     {
         // The preset 5 proves that a short answer leaves the output alone: the row passes only if
         // the read fails and n is still 5.
         int n = 5;
         const int r = c.GetVar(42, n);
         return r == kCommReadFailed && n == 5 ? r : 1;
     },
     {Bytes({'v', 42})},
     kCommReadFailed},
    {"float variable",
     [](SimPrinter& p) { p.SetVarFloat(6, 215.5f); },
     [](CCommInterface& c)
     {
         // Scaling by 10 keeps the half degree visible in an int: 215.5 becomes 2155, while an
         // unread value would give 0.
         float f = 0;
         c.GetVarFloat(6, f);
         return static_cast<int>(f * 10);
     },
     {Bytes({'v', 6})},
     2155},
    {"set variable",
     nullptr,
     [](CCommInterface& c) { return c.SetVar(192, 1); },
     {Bytes({'V', 192}) + I32(1)},
     0},
    {"set float variable",
     nullptr,
     [](CCommInterface& c) { return c.SetVarFloat(57, 210.0f); },
     {Bytes({'V', 57}) + F32(210.0f)},
     0},
    {"variable 22 below 4 unscaled",
     nullptr,
     [](CCommInterface& c) { return c.SetVar22Scaled(3); },
     {Bytes({'V', 22}) + I32(3)},
     0},
    {"variable 22 halved",
     nullptr,
     [](CCommInterface& c) { return c.SetVar22Scaled(150); },
     {Bytes({'V', 22}) + I32(75)},
     0},
    {"output port 107 on",
     nullptr,
     [](CCommInterface& c) { return c.SetOutPort(107, true); },
     {Bytes({'V', 84}) + I32(0x1074F)},
     0},
    {"output port 107 off",
     nullptr,
     [](CCommInterface& c) { return c.SetOutPort(107, false); },
     {Bytes({'V', 84}) + I32(0x74F)},
     0},
    {"output port 17 on",
     nullptr,
     [](CCommInterface& c) { return c.SetOutPort(17, true); },
     {Bytes({'O', '0' + 17, '1'})},
     0},
    {"input port 103",
     [](SimPrinter& p) { p.SetVar(87, 0x8); },
     [](CCommInterface& c) { return c.GetInPort(103); },
     {Bytes({'v', 87})},
     1},
    {"input port 102",
     [](SimPrinter& p) { p.SetVar(87, 0x8); },
     [](CCommInterface& c) { return c.GetInPort(102); },
     {Bytes({'v', 87})},
     0},
    {"input port 3",
     [](SimPrinter& p) { p.With([](SimPrinterState& s) { s.InPorts[3] = 1; }); },
     [](CCommInterface& c) { return c.GetInPort(3); },
     {Bytes({'I', '3'})},
     1},
    {"output port 131",
     [](SimPrinter& p) { p.SetVar(86, int32_t(0x80000000u)); },
     [](CCommInterface& c) { return c.GetOutPort(131); },
     {Bytes({'v', 86})},
     1},
    {"output port 7",
     [](SimPrinter& p) { p.With([](SimPrinterState& s) { s.OutPorts[7] = 1; }); },
     [](CCommInterface& c) { return c.GetOutPort(7); },
     {Bytes({'o', '7'})},
     1},
    {"jog axis 2 by 5 mm at 10",
     nullptr,
     [](CCommInterface& c) { return c.JogAxis(2, 5.0, 10.0); },
     {Bytes({'j', 0x02}) + F32(10.0f) + F32(5.0f)},
     0},
    {"move axis 1 to 20 mm at 30",
     nullptr,
     [](CCommInterface& c) { return c.MoveAxisTo(1, 20.0, 30.0); },
     {Bytes({'J', 0x01}) + F32(30.0f) + F32(20.0f)},
     0},
    {"stop all motors",
     nullptr,
     [](CCommInterface& c) { return c.StopAllMotors(); },
     {Bytes({'s', '0'}), Bytes({'s', '1'}), Bytes({'s', '2'}), Bytes({'s', '3'}), Bytes({'S'})},
     0},
    {"program buffer",
     nullptr,
     [](CCommInterface& c) { return c.ClearProgram() + c.ExecProgram() + c.PauseProgram(); },
     {Bytes({'C', 0}), Bytes({'X', 0}), Bytes({'P', 0})},
     0},
    {"axis position bracketed by the position hold",
     [](SimPrinter& p) { p.With([](SimPrinterState& s) { s.AxisSteps[2] = -4000; }); },
     [](CCommInterface& c)
     {
         // Scaling by 100 keeps two decimals: -4000 steps come back as -10.0, a ratio of 400 steps
         // to one unit, and the row yields -1000.
         double d = 0;
         const int r = c.GetAxisPosition(2, d);
         return r == 0 ? static_cast<int>(d * 100) : r;
     },
     {kHoldOn, Bytes({'p', '2'}), kHoldOff},
     -1000},
    {"axis position hold released when 'p' fails",
     [](SimPrinter& p) { p.AddFault(SimFault::Drop("p")); },
     [](CCommInterface& c)
     {
         // 12.5 is a marker that a failed query must not overwrite. The expected list still ends
         // with the hold release, so an early return that skipped it would fail here.
         double d = 12.5;
         const int r = c.GetAxisPosition(0, d);
         return d == 12.5 ? r : 1;
     },
     {kHoldOn, Bytes({'p', '0'}), kHoldOff},
     kCommReadFailed},
    {"axis steps of a short answer read as 0",
     [](SimPrinter& p)
     {
         // 77 steps would be the full answer, but it is cut to 3 bytes. Unlike GetVar,
         // GetAxisSteps then succeeds and sets 0, which the preset of 5 tells apart from an output
         // that was never written.
         p.With([](SimPrinterState& s) { s.AxisSteps[1] = 77; });
         p.AddFault(SimFault::Truncate("p", 3));
     },
     [](CCommInterface& c)
     {
         int n = 5;
         const int r = c.GetAxisSteps(1, n);
         return r == 0 ? n : r;
     },
     {Bytes({'p', '1'})},
     0},
    {"stored program 4 loaded",
     [](SimPrinter& p) { StoreProgram(p, 4, 3); },
     [](CCommInterface& c) { return c.LoadStoredProgram(4); },
     {Bytes({'L', '4'})},
     3},
    {"run stored program on classic firmware",
     [](SimPrinter& p) { p.SetVar(104, 0x55); },
     [](CCommInterface& c)
     {
         // With system type 320 the wrapper reads variable 104, selects program 9, then writes the
         // same 0x55 back before it clears variable 56 and loads program 3. The write-back must
         // follow the selection.
         c.m_PrinterInfo.nSystemType = 320;
         return c.RunStoredProgram(3);
     },
     {Bytes({'C', 0}), Bytes({'v', 104}), Bytes({'l', 9, 0}), Bytes({'V', 104}) + I32(0x55),
      Bytes({'V', 56}) + I32(0), Bytes({'C', 0}), Bytes({'L', '3'}), Bytes({'X', 0})},
     0},
    {"run stored program on classic firmware keeps an unread register",
     [](SimPrinter& p) {
         // Only the read of variable 104 fails. There is then no value to restore, so the expected
         // list has no write to 104, yet the program still runs and the result stays 0.
         p.AddFault(SimFault::Drop(Bytes({'v', 104})));
     },
     [](CCommInterface& c)
     {
         c.m_PrinterInfo.nSystemType = 320;
         return c.RunStoredProgram(3);
     },
     {Bytes({'C', 0}), Bytes({'v', 104}), Bytes({'l', 9, 0}), Bytes({'V', 56}) + I32(0),
      Bytes({'C', 0}), Bytes({'L', '3'}), Bytes({'X', 0})},
     0},
    {"run stored program on extended firmware",
     nullptr,
     [](CCommInterface& c)
     {
         // System type 10001 takes the short path: clear, load and execute, with variables 104 and
         // 56 left alone.
         c.m_PrinterInfo.nSystemType = 10001;
         return c.RunStoredProgram(3);
     },
     {Bytes({'C', 0}), Bytes({'L', '3'}), Bytes({'X', 0})},
     0},
    {"reset and run",
     nullptr,
     [](CCommInterface& c)
     {
         // The job state variable 16 is set to 0 before program 0 is loaded and started by the
         // same short path as above.
         c.m_PrinterInfo.nSystemType = 10001;
         return c.ResetAndRunProgram();
     },
     {Bytes({'V', 16}) + I32(0), Bytes({'C', 0}), Bytes({'L', '0'}), Bytes({'X', 0})},
     0},
    {"select stored program",
     nullptr,
     [](CCommInterface& c) { return c.SelectStoredProgram(9, 1); },
     {Bytes({'l', 9, 1})},
     1},
    {"select stored program fails",
     [](SimPrinter& p) { p.AddFault(SimFault::Drop("l")); },
     [](CCommInterface& c) { return c.SelectStoredProgram(9, 1); },
     {Bytes({'l', 9, 1})},
     0},
    {"select no stored program",
     nullptr,
     [](CCommInterface& c) { return c.SelectStoredProgram(-1, 0); },
     {Bytes({'V', 55}) + I32(0), Bytes({'V', 56}) + I32(0)},
     1},
    {"material counters",
     [](SimPrinter& p)
     { p.With([](SimPrinterState& s) { s.MaterialCounters[0] = 5, s.MaterialCounters[1] = 7; }); },
     [](CCommInterface& c)
     {
         // The counters need a firmware above 350, so the 345 from identification is replaced. The
         // return value is the sum of the counters, 5 + 7 = 12.
         c.m_PrinterInfo.nFirmwareVer = 351;
         int32_t counters[10] = {};
         return c.ReadMaterialCounters(counters);
     },
     {Bytes({'r', 2}) + std::string(48, '\0')},
     12},
    {"material counters with 39 bytes",
     [](SimPrinter& p) { p.AddFault(SimFault::Truncate("r\x02", 38)); },
     [](CCommInterface& c)
     {
         c.m_PrinterInfo.nFirmwareVer = 351;
         int32_t counters[10] = {};
         return c.ReadMaterialCounters(counters);
     },
     {Bytes({'r', 2}) + std::string(48, '\0')},
     -1},
    {"material counters on firmware 350",
     nullptr,
     [](CCommInterface& c)
     {
         // 350 is the last version without these commands. The read reports -1 and sends nothing.
         c.m_PrinterInfo.nFirmwareVer = 350;
         int32_t counters[10] = {};
         return c.ReadMaterialCounters(counters);
     },
     {},
     -1},
    {"material parameters",
     nullptr,
     [](CCommInterface& c)
     {
         c.m_PrinterInfo.nFirmwareVer = 351;
         // Shows the conversions on the wire: 215 is halved to 107 with the remainder dropped, 95
         // goes out unchanged, and 750.0 is multiplied by 1000 to 750000.
         return c.SetMaterialParams(1, 0, 0, 215, 95, 750.0);
     },
     {Bytes({'.', 0x80}) + I32(1) + Bytes({0, 0, 107, 95}) + I32(0) + I32(750000) + I32(0)},
     1},
    {"material parameters on firmware 350",
     nullptr,
     [](CCommInterface& c)
     {
         // On firmware 350 the setter also sends nothing but returns 1, the same as a successful
         // send, so callers cannot tell the two apart from the result.
         c.m_PrinterInfo.nFirmwareVer = 350;
         return c.SetMaterialParams(1, 0, 0, 215, 95, 750.0);
     },
     {},
     1},
    {"register 5 bit set",
     [](SimPrinter& p) { p.With([](SimPrinterState& s) { s.nReg5 = 0x11; }); },
     [](CCommInterface& c)
     {
         // A read-modify-write: 'D' 4 fetches 0x11, bit 2 is added, and 'D' 5 writes 0x13, which
         // is also returned. The other bits must survive.
         c.m_PrinterInfo.nFirmwareVer = 351;
         return c.SetReg5Bits(2, true);
     },
     {Bytes({'D', 4}), Bytes({'D', 5}) + I32(0x13)},
     0x13},
    {"register 3 bit cleared",
     [](SimPrinter& p) { p.With([](SimPrinterState& s) { s.nReg3 = 0x13; }); },
     [](CCommInterface& c)
     {
         // The clearing direction, through 'D' 2 and 'D' 3: 0x13 without bit 2 is 0x11.
         c.m_PrinterInfo.nFirmwareVer = 351;
         return c.SetReg3Bits(2, false);
     },
     {Bytes({'D', 2}), Bytes({'D', 3}) + I32(0x11)},
     0x11},
    {"register 5 on firmware 350",
     nullptr,
     [](CCommInterface& c)
     {
         // Both calls must return 0 without any traffic, so the sum is 0 and the sent list is
         // empty.
         c.m_PrinterInfo.nFirmwareVer = 350;
         return c.GetReg5() + c.SetReg5Bits(2, true);
     },
     {},
     0},
    {"filament sensor not fitted",
     [](SimPrinter& p) { p.SetVar(49, 0xFF); },
     [](CCommInterface& c) { return c.CheckFilamentSensor(true); },
     {Bytes({'v', 49})},
     2},
    {"filament present",
     [](SimPrinter& p)
     {
         // With 0x100 in variable 49 the sensor counts as fitted and its port is read; with 0xFF,
         // in the row above, the answer is 2 and no port is asked. Passing true reads input port
         // 2, where 0 means filament is present.
         p.SetVar(49, 0x100);
         p.With([](SimPrinterState& s) { s.InPorts[2] = 0; });
     },
     [](CCommInterface& c) { return c.CheckFilamentSensor(true); },
     {Bytes({'v', 49}), Bytes({'I', '2'})},
     1},
    {"filament out",
     [](SimPrinter& p)
     {
         // Passing false reads input port 0 instead, and a 1 there means the filament is out.
         p.SetVar(49, 0x100);
         p.With([](SimPrinterState& s) { s.InPorts[0] = 1; });
     },
     [](CCommInterface& c) { return c.CheckFilamentSensor(false); },
     {Bytes({'v', 49}), Bytes({'I', '0'})},
     0},
    {"command buffer status",
     [](SimPrinter& p) { p.With([](SimPrinterState& s) { s.strCmdBufStatus = "free 12"; }); },
     [](CCommInterface& c)
     {
         std::string status;
         c.GetCmdBufStatus(status);
         return status == "free 12" ? 0 : 1;
     },
     {Bytes({'f'})},
     0},
    {"job state stored in the status record",
     [](SimPrinter& p) { p.SetVar(16, 0x103); },
     [](CCommInterface& c)
     {
         // The caller gets the whole value while the status record keeps its low byte: 0x103 is
         // 259 to the caller and 3 in the record, giving 259003.
         int n = 0;
         c.GetJobState(n);
         return n * 1000 + c.GetStatus().nJobState;
     },
     {Bytes({'v', 16})},
     0x103 * 1000 + 3},
    {"job state set in the status record first",
     [](SimPrinter& p) { p.AddFault(SimFault::Drop("V")); },
     [](CCommInterface& c) { return c.SetJobState(2) * 1000 + c.GetStatus().nJobState; },
     {Bytes({'V', 16}) + I32(2)},
     kCommReadFailed * 1000 + 2},
    {"idle and paused tests",
     [](SimPrinter& p) {
         // Successive reads of variable 0 are answered with 3 and then 2, so the order of the two
         // tests matters: 3 has to count as idle and 2 as paused.
         p.ScriptVar(0, {3, 2});
     },
     [](CCommInterface& c)
     {
         bool bIdle = false, bPaused = false;
         c.IsPrinterIdle(bIdle);
         c.IsPrinterPaused(bPaused);
         return (bIdle ? 10 : 0) + (bPaused ? 1 : 0);
     },
     {Bytes({'v', 0}), Bytes({'v', 0})},
     11},
    {"idle test of a failed exchange",
     [](SimPrinter& p) { p.AddFault(SimFault::Drop("v")); },
     [](CCommInterface& c)
     {
         // Starts as true so that the row can tell whether a failed exchange resets the flag to
         // false; a flag left set returns 1 instead of the error.
         bool bIdle = true;
         const int r = c.IsPrinterIdle(bIdle);
         return bIdle ? 1 : r;
     },
     {Bytes({'v', 0})},
     kCommReadFailed},
};

TEST(CommClassic, CommandTable)
{
    for (const ClassicCase& c : kCases)
    {
        SCOPED_TRACE(c.szName);
        // A fresh printer per row keeps faults, variables and logged commands from reaching the
        // next one.
        SimRig rig(SimPrinterConfig::Classic(55, 345));
        // Has to come before setup. A fault such as the dropped 0x01 would otherwise hit the
        // identification itself, and the log it clears would still hold those exchanges.
        rig.Identify();
        if (c.setup)
            c.setup(rig.printer);
        EXPECT_EQ(c.call(rig.dev), c.nResult);
        const std::vector<std::string> sent = rig.Sent();
        // Stops the test on a count mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(sent.size(), c.sent.size());
        for (size_t i = 0; i < sent.size(); ++i)
        {
            EXPECT_TRUE(SentIs(sent[i], c.sent[i])) << "command " << i;
        }
    }
}

// Here the version comes from identification rather than from an overwritten field, so it also
// covers the path from the reported 351 to the register commands.
TEST(CommClassic, FirmwareAbove350UsesMaterialCommands)
{
    SimRig rig(SimPrinterConfig::Classic(55, 351));
    rig.Identify();
    rig.printer.With([](SimPrinterState& s) { s.nReg5 = 9; });
    EXPECT_EQ(rig.dev.GetReg5(), 9);
    int32_t nValue = 0;
    EXPECT_EQ(rig.dev.ReadReg3(nValue), kCommOk);
    // Added only after the two good reads, since it applies to 'D' commands in general.
    rig.printer.AddFault(SimFault::Truncate("D", 2));
    EXPECT_EQ(rig.dev.ReadReg5(nValue), kCommReadFailed) << "an answer without the int32";
}

TEST(CommClassic, ReadStoredProgram)
{
    struct Case
    {
        const char* szName;
        int nRecords;
        std::function<void(SimPrinter&)> fault;
        int nExpected;
    };
    // A fault names the record index it hits: a drop at index 3 leaves records 0 to 2, so 3 are
    // returned, and a cut at index 2 leaves 2.
    const Case cases[] = {
        {"ends at a record of type 0", 5, nullptr, 5},
        {"a full program", 64, nullptr, 64},
        {"an empty program", 0, nullptr, 0},
        {"a failed exchange ends it", 5,
         [](SimPrinter& p) {
             p.AddFault(SimFault::Drop(Bytes({'L', 'P' + 2, 3})));
         },
         3},
        {"a short record ends it", 5,
         [](SimPrinter& p) {
             p.AddFault(SimFault::Truncate(Bytes({'L', 'P' + 2, 2}), 10));
         },
         2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig(SimPrinterConfig::Classic(55, 347));
        StoreProgram(rig.printer, 2, c.nRecords);
        if (c.fault)
            c.fault(rig.printer);
        MotionCmd records[64];
        // Fills the array with a recognisable type so that writes beyond the end marker can be
        // noticed.
        for (MotionCmd& record : records)
            record = Record(77, 77);
        EXPECT_EQ(rig.dev.ReadStoredProgram(2, records), c.nExpected);
        for (int i = 0; i < c.nExpected; ++i)
        {
            EXPECT_EQ(records[i].CmdType, 3 + i);
            EXPECT_EQ(records[i].Int(1), 100 + i);
        }
        // A program of 64 fills the array and leaves no slot for the marker, so these checks would
        // index past its end.
        if (c.nExpected < 64)
        {
            EXPECT_EQ(records[c.nExpected].CmdType, -1) << "the end is marked";
            if (c.nExpected + 1 < 64)
            {
                // Exactly one marker is written; the slot after it keeps its fill value.
                EXPECT_EQ(records[c.nExpected + 1].CmdType, 77);
            }
        }
        const std::vector<std::string> sent = rig.Sent();
        // The end is found by asking for one record more: 5 records take 6 requests and an empty
        // program takes 1. With 64 the array is full and no further request follows.
        ASSERT_EQ(sent.size(), static_cast<size_t>(std::min(c.nExpected + 1, 64)));
        for (size_t i = 0; i < sent.size(); ++i)
        {
            EXPECT_TRUE(SentIs(sent[i], Bytes({'L', 'P' + 2, static_cast<int>(i)})));
        }
    }
}

TEST(CommClassic, MotionBatchesOfAtMost72)
{
    SimRig rig(SimPrinterConfig::Classic(55, 345));
    std::vector<MotionCmd> cmds;
    // An empty list is a success that sends nothing and skips the 5 ms pause.
    EXPECT_EQ(rig.dev.SendProgCmdsAtOnce(cmds, 5), kCommOk);
    EXPECT_TRUE(rig.Sent().empty());
    EXPECT_EQ(rig.clock->ElapsedMs(), 0);
    for (int i = 0; i < 3; ++i)
        cmds.push_back(Record(5, i));
    EXPECT_EQ(rig.dev.SendProgCmdsAtOnce(cmds, 5), kCommOk);
    EXPECT_TRUE(cmds.empty());
    // The pause runs on the manual clock, so it can be checked exactly and takes no real time.
    EXPECT_EQ(rig.clock->ElapsedMs(), 5);
    std::vector<std::string> sent = rig.Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Compared with == rather than SentIs, which would accept trailing zero bytes and so miss
    // padding.
    EXPECT_EQ(sent[0], Bytes({'/', 3}) + RecordBytes(Record(5, 0)) + RecordBytes(Record(5, 1)) +
                           RecordBytes(Record(5, 2)))
        << "a batch is sent unpadded";

    // Created before the oversized call so that the assertion it triggers is counted. It is raised
    // once for the whole list, and sending goes on.
    AssertRecorder asserts;
    rig.printer.ClearLog();
    for (int i = 0; i < 150; ++i)
        cmds.push_back(Record(5, i));
    EXPECT_EQ(rig.dev.SendProgCmdsAtOnce(cmds, 0), kCommOk);
    EXPECT_EQ(asserts.Count("cmds.size() <= MAXCMDINONELINE"), 1);
    sent = rig.Sent();
    ASSERT_EQ(sent.size(), 3u);
    // 150 records split into 72, 72 and 6. Each batch has two leading bytes, '/' and the count,
    // and the third begins with record 144.
    EXPECT_EQ(sent[0].size(), 2 + 72 * kMotionCmdBytes);
    EXPECT_EQ(static_cast<uint8_t>(sent[0][1]), 72);
    EXPECT_EQ(static_cast<uint8_t>(sent[2][1]), 6);
    EXPECT_EQ(sent[2].substr(2, kMotionCmdBytes), RecordBytes(Record(5, 144)));
    // Clearing the log left the program buffer alone, so the first 3 records are still there: 3 +
    // 150 = 153.
    EXPECT_EQ(rig.printer.With([](SimPrinterState& s) { return s.ProgramBuffer.size(); }), 153u);
}

TEST(CommClassic, MotionBatchFailureIsTraced)
{
    SimRig rig(SimPrinterConfig::Classic(55, 345));
    rig.dev.ShortWrite("/");
    std::vector<MotionCmd> cmds = {Record(5, 1)};
    // Capture has to start before the call, because the trace goes to standard output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.SendProgCmdsAtOnce(cmds, 0), kCommShortWrite);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("SendProgCmdsAtOnce() Error Code:-2"),
              std::string::npos);
    // The list is emptied on failure too, so a caller that wants to retry must keep its own copy.
    EXPECT_TRUE(cmds.empty());
}

TEST(CommClassic, DottedText)
{
    const uint8_t ip[4] = {192, 168, 1, 10};
    // Dots go only between bytes: one byte gives no dot and a length of 0 gives an empty text.
    EXPECT_EQ(CCommInterface::BytesToDottedText(ip, 4), "192.168.1.10");
    EXPECT_EQ(CCommInterface::BytesToDottedText(ip, 1), "192");
    EXPECT_EQ(CCommInterface::BytesToDottedText(ip, 0), "");
}

TEST(CommClassic, StatusTests)
{
    struct Case
    {
        bool bCorvid;
        int nLink;
        uint8_t nMode;
        uint8_t nJob;
        bool bPrintState;
        bool bReady;
        bool bUsbPrint;
    };
    // The rows differ in few fields to isolate each condition. The last two are equal except for
    // the link, so only that decides the USB print state; job 1 in mode 3 is ready on the classic
    // type, but not in mode 2.
    const Case cases[] = {
        {true, kLinkNetwork, 2, 3, true, false, false},
        {true, kLinkNetwork, 3, 4, false, false, false},
        {true, kLinkNetwork, 3, 0xFF, false, false, false},  // unreachable is no state to print in
        {false, kLinkNetwork, 3, 1, true, true, false},
        {false, kLinkNetwork, 2, 1, false, false, false},
        {false, kLinkUsb, 3, 0, false, false, true},
        {false, kLinkNetwork, 3, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        // No printer is attached: the three tests work purely from the system type, link and
        // status record set here.
        CCommInterface comm;
        comm.m_PrinterInfo.nSystemType = c.bCorvid ? 10001 : 320;
        comm.m_nConnectType = c.nLink;
        PrinterStatus status;
        status.nMachineMode = c.nMode;
        status.nJobState = c.nJob;
        comm.SetStatus(status);
        EXPECT_EQ(comm.CheckPrintState(), c.bPrintState) << int(c.nMode) << " " << int(c.nJob);
        EXPECT_EQ(comm.IsPrinterReady(), c.bReady);
        EXPECT_EQ(comm.CheckUsbPrintState(), c.bUsbPrint);
    }
}

}  // namespace
