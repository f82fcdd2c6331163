// The printer record from the printer's identity, variables and slots; the
// heaters and the dimension calibration; the network information and the
// job headers of the job list.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "foundation/binio.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

// Writes straight into the simulator's slot table without going through the device's save code, so
// a case can plant content that a save would not produce. Shorter input is padded with zeros to
// the 60 bytes of a slot and longer input is cut there, so a slot given just a tag reads as zeros
// behind it.
void SetSlot(SimPrinter& printer, int nSlot, const std::string& bytes)
{
    printer.With(
        [&](SimPrinterState& s)
        {
            std::array<uint8_t, 60> slot{};
            std::memcpy(slot.data(), bytes.data(), std::min<size_t>(60, bytes.size()));
            s.Slots[nSlot] = slot;
        });
}

// Encodes one 8-byte double. Slot contents are built by joining these, so tag, height and
// reference make the 24 bytes that a load asks of slot 10.
std::string F64(double d)
{
    std::string out;
    ByteWriter(out).F64(d);
    return out;
}

// A printer record whose values survive the float fields of the slots.
PrinterInfo Calibrated()
{
    PrinterInfo info;
    // Amounts such as 2.5 and 0.75 are sums of powers of two, so narrowing them to float and back
    // changes nothing and the tests can compare with EXPECT_EQ. A value like 0.1 put in a float
    // field would break that.
    info.dMatAmount1 = 2.5;
    info.dMatUsed1 = 0.75;
    info.dMatTotal1 = 1.25;
    info.dMatAmount2 = 3.0;
    info.dMatUsed2 = 0.5;
    info.dMatTotal2 = 4.5;
    info.nMaterialID[0] = 1001;
    info.nMaterialID[1] = 1002;
    info.nSlot15Value = 7;
    info.dNozzleHeight = 182.5;
    info.dLevelReference = -0.25;
    // The grid runs from 0 to 1.0. The last element must stay nonzero, because the concurrent
    // reader test uses it to tell a filled grid from an empty one.
    for (int i = 0; i < 9; ++i)
        info.dLevelGrid[i] = 0.125 * i;
    info.dNozzleDiameter = 0.6;
    info.AxisScaleError = {0.01, -0.02, 0.03, 0.004, -0.005, 0.006};
    for (int i = 0; i < 7; ++i)
        info.dSlot14Values[i] = i + 0.5;
    const char16_t szName[] = u"Work \u00e9 printer";
    // std::end lies behind the terminating zero of the literal, so the copy ends the name as well.
    std::copy(std::begin(szName), std::end(szName), info.szPrinterName);
    return info;
}

// Compares exactly, without tolerance, and leaves out firmware version, serial number, printer
// type and motion clock. That allows a loaded record to be compared with one from Calibrated(),
// which sets none of those.
void ExpectSameParams(const PrinterInfo& a, const PrinterInfo& b)
{
    EXPECT_EQ(a.dMatAmount1, b.dMatAmount1);
    EXPECT_EQ(a.dMatUsed1, b.dMatUsed1);
    EXPECT_EQ(a.dMatTotal1, b.dMatTotal1);
    EXPECT_EQ(a.dMatAmount2, b.dMatAmount2);
    EXPECT_EQ(a.dMatUsed2, b.dMatUsed2);
    EXPECT_EQ(a.dMatTotal2, b.dMatTotal2);
    EXPECT_EQ(a.nMaterialID[0], b.nMaterialID[0]);
    EXPECT_EQ(a.nMaterialID[1], b.nMaterialID[1]);
    EXPECT_EQ(a.nSlot15Value, b.nSlot15Value);
    EXPECT_EQ(a.dNozzleHeight, b.dNozzleHeight);
    EXPECT_EQ(a.dLevelReference, b.dLevelReference);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(a.dLevelGrid[i], b.dLevelGrid[i]) << i;
    EXPECT_EQ(a.dNozzleDiameter, b.dNozzleDiameter);
    EXPECT_EQ(a.AxisScaleError.XScaleError, b.AxisScaleError.XScaleError);
    EXPECT_EQ(a.AxisScaleError.YScaleError, b.AxisScaleError.YScaleError);
    EXPECT_EQ(a.AxisScaleError.ZScaleError, b.AxisScaleError.ZScaleError);
    EXPECT_EQ(a.AxisScaleError.XYScale, b.AxisScaleError.XYScale);
    EXPECT_EQ(a.AxisScaleError.XZScale, b.AxisScaleError.XZScale);
    EXPECT_EQ(a.AxisScaleError.YZScale, b.AxisScaleError.YZScale);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(a.dSlot14Values[i], b.dSlot14Values[i]) << i;
    EXPECT_EQ(std::u16string(a.szPrinterName), std::u16string(b.szPrinterName));
}

TEST(CommPrinterParams, SaveAndLoadRoundTrip)
{
    SimRig rig(SimPrinterConfig::Classic(4321, 345));
    const PrinterInfo saved = Calibrated();
    ASSERT_EQ(rig.dev.SavePrinterParams(saved), 1);
    // Drops the commands of the save, so that the log examined below starts with the load.
    rig.printer.ClearLog();

    EXPECT_EQ(rig.dev.LoadPrinterParams(rig.dev.m_PrinterInfo, true), 1);
    const PrinterInfo loaded = rig.dev.CopyPrinterInfo();
    ExpectSameParams(loaded, saved);
    // The identity came with it.
    EXPECT_EQ(loaded.nFirmwareVer, 345);
    EXPECT_STREQ(loaded.szSerialNumber, "4321");
    EXPECT_EQ(loaded.nPrinterType, 10105);
    EXPECT_EQ(loaded.nMotionClock, 20000000);
    // Slots in their order, each read with its size.
    std::vector<std::string> reads;
    for (const std::string& cmd : rig.Sent())
        if (cmd[0] == '#')
            reads.push_back(cmd.substr(0, 3));
    // Each entry is the command, the slot number and the byte count. The order matters beyond this
    // test: the position of a slot in it decides the error code when its read fails, see
    // EachFailingSlotKeepsTheEarlierValues.
    const std::vector<std::string> expected = {
        Bytes({'#', 12, 32}), Bytes({'#', 15, 28}), Bytes({'#', 10, 24}),
        Bytes({'#', 41, 16}), Bytes({'#', 40, 16}), Bytes({'#', 16, 40}),
        Bytes({'#', 11, 56}), Bytes({'#', 14, 32}), Bytes({'#', 17, 40})};
    // Must be an ASSERT, since begin() + 9 on the next line would pass the end of a shorter list.
    // Reads after the ninth are allowed.
    ASSERT_GE(reads.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(reads.begin(), reads.begin() + 9), expected);

    // Without reload and with a firmware version known, no identity read.
    rig.printer.ClearLog();
    // The first load left 345 in the record, so this one can go straight to the slots.
    EXPECT_EQ(rig.dev.LoadPrinterParams(rig.dev.m_PrinterInfo, false), 1);
    EXPECT_EQ(rig.printer.CountCommands("R"), 0);
    EXPECT_EQ(rig.printer.CountCommands(Bytes({0x01, 0})), 0);
    // SyncPrinterParams loads and saves the connection's record.
    EXPECT_EQ(rig.dev.SyncPrinterParams(true), 1);
    EXPECT_EQ(rig.dev.SyncPrinterParams(false), 1);
    ExpectSameParams(rig.dev.CopyPrinterInfo(), saved);
}

// One change to a printer whose slots are otherwise valid. setup alters the simulator after the
// save, nResult is what LoadPrinterParams returns, and check looks at the connection's record
// afterwards.
struct SlotCase
{
    const char* szName;
    std::function<void(SimPrinter&)> setup;
    int nResult;
    std::function<void(const PrinterInfo&)> check;
};

// Serves both as the content saved in the slots and as the connection's record before the load.
const PrinterInfo kBefore = Calibrated();

// Two outcomes need telling apart: a slot that is read but has a wrong tag or a value that is not
// finite resets its fields and the load still returns 1, while missing identity data ends the load
// with 0. A nozzle diameter has its own fallback: 2.0 is kept, but 0.04, 2.5 and NaN all become
// 0.4.
const SlotCase kSlotCases[] = {
    {"slot 10 tagged 123456 sets the level reference to 0",
     [](SimPrinter& p)
     {
         // The first double is the tag. With 123456 the third one is ignored, so the 9.0 must not
         // show up as the level reference; with 123457 in the next case it is used.
         SetSlot(p, 10, F64(123456.0) + F64(170.25) + F64(9.0));
         // The 1.0 stands where the tag belongs. Slot 41 is read right after slot 10, so the
         // content saved from kBefore is removed to keep it out of the checked values.
         SetSlot(p, 41, F64(1.0));  // another tag: absent
     },
     1,
     [](const PrinterInfo& i)
     {
         EXPECT_EQ(i.dNozzleHeight, 170.25);
         EXPECT_EQ(i.dLevelReference, 0.0);
     }},
    {"slot 10 tagged 123457 holds both",
     [](SimPrinter& p)
     {
         SetSlot(p, 10, F64(123457.0) + F64(170.25) + F64(-0.5));
         SetSlot(p, 41, F64(1.0));
     },
     1,
     [](const PrinterInfo& i)
     {
         EXPECT_EQ(i.dNozzleHeight, 170.25);
         EXPECT_EQ(i.dLevelReference, -0.5);
     }},
    {"slot 10 with a wrong tag is absent",
     [](SimPrinter& p)
     {
         SetSlot(p, 10, F64(123455.0) + F64(170.25));
         SetSlot(p, 41, F64(1.0));
     },
     1,
     [](const PrinterInfo& i)
     {
         // An absent slot gives 0 and not the earlier 182.5. Only a read that fails keeps the
         // earlier value.
         EXPECT_EQ(i.dNozzleHeight, 0.0);
         EXPECT_EQ(i.dLevelReference, 0.0);
     }},
    {"slot 10 with a NaN is absent",
     [](SimPrinter& p) { SetSlot(p, 10, F64(123456.0) + F64(std::nan(""))); }, 1,
     [](const PrinterInfo& i) { EXPECT_EQ(i.dNozzleHeight, 0.0); }},
    {"slot 12 with an infinity is absent",
     [](SimPrinter& p) { SetSlot(p, 12, F64(123460.0) + F64(1.0) + F64(INFINITY) + F64(2.0)); }, 1,
     [](const PrinterInfo& i)
     {
         // One infinity discards the whole slot, including the finite 1.0 and 2.0 beside it.
         EXPECT_EQ(i.dMatAmount1, 0.0);
         EXPECT_EQ(i.dMatTotal1, 0.0);
     }},
    {"diameter 0.04", [](SimPrinter& p) { SetSlot(p, 40, F64(123456.0) + F64(0.04)); }, 1,
     [](const PrinterInfo& i) { EXPECT_EQ(i.dNozzleDiameter, 0.4); }},
    {"diameter 2.5", [](SimPrinter& p) { SetSlot(p, 40, F64(123456.0) + F64(2.5)); }, 1,
     [](const PrinterInfo& i) { EXPECT_EQ(i.dNozzleDiameter, 0.4); }},
    {"diameter 2.0", [](SimPrinter& p) { SetSlot(p, 40, F64(123456.0) + F64(2.0)); }, 1,
     [](const PrinterInfo& i) { EXPECT_EQ(i.dNozzleDiameter, 2.0); }},
    {"diameter NaN", [](SimPrinter& p) { SetSlot(p, 40, F64(123456.0) + F64(std::nan(""))); }, 1,
     [](const PrinterInfo& i) { EXPECT_EQ(i.dNozzleDiameter, 0.4); }},
    {"slot 17 of 8-bit text", [](SimPrinter& p) { SetSlot(p, 17, I32(123456) + "Desk"); }, 1,
     [](const PrinterInfo& i) { EXPECT_EQ(std::u16string(i.szPrinterName), u"Desk"); }},
    {"slot 17 of 16-bit characters",
     [](SimPrinter& p)
     {
         std::string name;
         // Five characters of two bytes each follow the 4-byte tag. The zeros that SetSlot adds
         // behind them end the name.
         for (char16_t c : std::u16string(u"\u00c5bo 3"))
             ByteWriter(name).Put<char16_t>(c);
         // The tag chooses how the name is read: 123456 means 8-bit text, 123457 16-bit
         // characters, and 123458 makes the load ignore the text and use the serial number.
         SetSlot(p, 17, I32(123457) + name);
     },
     1, [](const PrinterInfo& i) { EXPECT_EQ(std::u16string(i.szPrinterName), u"\u00c5bo 3"); }},
    {"a name from the serial number", [](SimPrinter& p) { SetSlot(p, 17, I32(123458) + "Desk"); },
     1, [](const PrinterInfo& i) { EXPECT_EQ(std::u16string(i.szPrinterName), u"4321"); }},
    {"firmware 351's counters",
     [](SimPrinter& p)
     {
         p.With(
             [](SimPrinterState& s)
             {
                 // Changed after the rig has saved as firmware 345. The load is called with
                 // reload, so it reads the version again and takes the material values from the
                 // counters, not from slot 12.
                 s.Config.nFirmwareVer = 351;
                 // The counters are in millionths. For the first material, 1500000 gives the total
                 // 1.5, 300000 gives the used 0.3, and 700000 + 300000 gives the amount 1.0. The
                 // second has 2500000 for 2.5, 100000 for 0.1 and 900000 + 100000 for 1.0.
                 const int32_t c[10] = {1500000, 2500000, 0, 0,      700000,
                                        300000,  0,       0, 900000, 100000};
                 std::copy(std::begin(c), std::end(c), s.MaterialCounters);
             });
     },
     1,
     [](const PrinterInfo& i)
     {
         EXPECT_EQ(i.nFirmwareVer, 351);
         EXPECT_DOUBLE_EQ(i.dMatTotal1, 1.5);
         EXPECT_DOUBLE_EQ(i.dMatAmount1, 1.0);
         EXPECT_DOUBLE_EQ(i.dMatUsed1, 0.3);
         EXPECT_DOUBLE_EQ(i.dMatTotal2, 2.5);
         EXPECT_DOUBLE_EQ(i.dMatAmount2, 1.0);
         EXPECT_DOUBLE_EQ(i.dMatUsed2, 0.1);
     }},
    {"no firmware version",
     [](SimPrinter& p) {
         // Without this answer the load ends before it changes any slot value, hence the
         // comparison with kBefore.
         p.AddFault(SimFault::Drop(Bytes({0x01, 0})));
     },
     0, [](const PrinterInfo& i) { ExpectSameParams(i, kBefore); }},
    {"no information record", [](SimPrinter& p) { p.AddFault(SimFault::Truncate("R", 1000)); }, 0,
     [](const PrinterInfo& i) { EXPECT_EQ(i.nFirmwareVer, 0); }},
};

TEST(CommPrinterParams, SlotTable)
{
    for (const SlotCase& c : kSlotCases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig(SimPrinterConfig::Classic(4321, 345));
        // Fills all slots with valid content first, so that a case differs from a normal load just
        // in what its setup changes.
        ASSERT_EQ(rig.dev.SavePrinterParams(kBefore), 1);
        rig.dev.StorePrinterInfo(kBefore);
        // The serial's name once the slot has none.
        SetSlot(rig.printer, 17, I32(123457));
        // Has to follow the slot 17 default above, as the cases about names overwrite it.
        c.setup(rig.printer);
        EXPECT_EQ(rig.dev.LoadPrinterParams(rig.dev.m_PrinterInfo, true), c.nResult);
        c.check(rig.dev.CopyPrinterInfo());
    }
}

TEST(CommPrinterParams, EachFailingSlotKeepsTheEarlierValues)
{
    // The same order in which a load reads the slots, so k is the number of slots read before the
    // failing one.
    const int slots[] = {12, 15, 10, 41, 40, 16, 11, 14, 17};
    for (int k = 0; k < 9; ++k)
    {
        SCOPED_TRACE(slots[k]);
        SimRig rig(SimPrinterConfig::Classic(4321, 345));
        // The printer holds new values; the connection still the old ones.
        PrinterInfo stored = Calibrated();
        // One value is changed in each of slots 12, 10, 40 and 14, which are read at positions 0,
        // 2, 4 and 7. They show how far a load got.
        stored.dMatAmount1 = 9.5;
        stored.dNozzleHeight = 171.0;
        stored.dNozzleDiameter = 0.8;
        stored.dSlot14Values[0] = 4.25;
        ASSERT_EQ(rig.dev.SavePrinterParams(stored), 1);
        PrinterInfo old = Calibrated();
        // With a version known, a load without reload skips the identity, and the dropped slot is
        // the first thing to fail.
        old.nFirmwareVer = 345;
        rig.dev.StorePrinterInfo(old);
        rig.printer.AddFault(SimFault::Drop(Bytes({'#', slots[k]})));
        testing::internal::CaptureStdout();
        // The code names the position and not the slot number: slot 10 is at k = 2 and gives -103.
        EXPECT_EQ(rig.dev.LoadPrinterParams(rig.dev.m_PrinterInfo, false), -101 - k);
        // The captured text is discarded. The capture must end in each round, because gtest allows
        // just one stdout capture at a time.
        testing::internal::GetCapturedStdout();
        const PrinterInfo info = rig.dev.CopyPrinterInfo();
        // Slots read before the failure stay applied; nothing is rolled back. With k = 3, slot 41
        // fails: the amount is already 9.5 and the height 171.0, but the diameter is still 0.6 and
        // the slot 14 value 0.5.
        EXPECT_EQ(info.dMatAmount1, k > 0 ? 9.5 : 2.5);
        EXPECT_EQ(info.dNozzleHeight, k > 2 ? 171.0 : 182.5);
        EXPECT_EQ(info.dNozzleDiameter, k > 4 ? 0.8 : 0.6);
        EXPECT_EQ(info.dSlot14Values[0], k > 7 ? 4.25 : 0.5);
    }
}

TEST(CommPrinterParams, AConcurrentReaderSeesWholeRecords)
{
    SimRig rig(SimPrinterConfig::Classic(4321, 345));
    PrinterInfo a = Calibrated();
    ASSERT_EQ(rig.dev.SavePrinterParams(a), 1);
    // Both are shared between the two threads and must be atomic. The record itself is shared too,
    // and CopyPrinterInfo has to return a consistent copy while a load is changing it.
    std::atomic<bool> bDone{false};
    std::atomic<int> nTorn{0};
    std::thread reader(
        [&]
        {
            // Bounded: the loader runs a fixed number of times.
            for (int i = 0; i < 1000000 && !bDone; ++i)
            {
                // A height of 0 means that the copy holds no loaded height yet, so it is not
                // counted. Once there is a height, the last grid value has to be there as well.
                const PrinterInfo copy = rig.dev.CopyPrinterInfo();
                // The loader writes the height and the grid together.
                if (copy.dNozzleHeight != 0 && copy.dLevelGrid[8] != a.dLevelGrid[8])
                    ++nTorn;
            }
        });
    // Even rounds reload the identity and odd ones read just the slots, so both paths run against
    // the reader.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(rig.dev.LoadPrinterParams(rig.dev.m_PrinterInfo, i % 2 == 0), 1);
    // Set before the join, which would otherwise wait for the reader's full million copies.
    bDone = true;
    reader.join();
    EXPECT_EQ(nTorn, 0);
}

// --- heaters and calibration ---------------------------------------------------------------

struct HeaterCase
{
    const char* szName;
    // May be null when the case needs nothing prepared; the table test checks for it.
    std::function<void(SimPrinter&)> setup;
    std::function<int(CCommInterface&)> call;
    // The complete command log of the call, in order. An empty list means that the call was
    // refused, or had nothing to do, before anything was sent.
    std::vector<std::string> sent;
    int nResult;
    // Assertion reports raised by the call. An unknown heater number raises one, whereas a
    // temperature or material value out of range just returns -1.
    int nReports;
};

// In the commands, 'v' reads a variable and 'V' writes one with a 32-bit value. The material
// command carries the temperature halved in one byte: 510 becomes 255, the largest that fits, and
// 511 is refused. Its length is sent in thousandths, 1000.0 as 1000000.
const HeaterCase kHeaterCases[] = {
    {"heater 21 reads the third byte",
     [](SimPrinter& p) { p.SetVar(92, 0x002D0000); },
     [](CCommInterface& c)
     {
         // Variable 92 holds 0x002D0000. The third byte from the low end is 0x2D, which is 45.
         float f = 0;
         const int n = c.ReadTemp(21, f);
         EXPECT_EQ(f, 45.0f);
         return n;
     },
     {Bytes({'v', 92})},
     0,
     0},
    {"heater 2 reads a float",
     [](SimPrinter& p) { p.SetVarFloat(7, 212.5f); },
     [](CCommInterface& c)
     {
         // Heater 2 differs from heater 21 in that variable 7 holds the bits of a float, so the
         // fraction .5 survives.
         float f = 0;
         const int n = c.ReadTemp(2, f);
         EXPECT_EQ(f, 212.5f);
         return n;
     },
     {Bytes({'v', 7})},
     0,
     0},
    {"target 510",
     nullptr,
     [](CCommInterface& c) { return c.SetTargetTemp(1, 510); },
     {Bytes({'V', 57}) + I32(510)},
     0,
     0},
    {"target 511 of the platform",
     nullptr,
     [](CCommInterface& c) { return c.SetTargetTemp(12, 511); },
     {Bytes({'V', 59}) + I32(511)},
     0,
     0},
    {"target -1", nullptr, [](CCommInterface& c) { return c.SetTargetTemp(1, -1); }, {}, -1, 0},
    {"target of an unknown heater",
     nullptr,
     [](CCommInterface& c) { return c.SetTargetTemp(3, 200); },
     {},
     -1,
     1},
    {"target of the sensor",
     nullptr,
     [](CCommInterface& c) { return c.SetTargetTemp(21, 20); },
     {},
     -1,
     1},
    {"switch of an unknown heater",
     nullptr,
     [](CCommInterface& c) { return c.SetHeaterOn(13, 1); },
     {},
     -1,
     1},
    {"read of an unknown heater",
     nullptr,
     [](CCommInterface& c)
     {
         float f = 7;
         return c.ReadTemp(0, f);
     },
     {},
     -1,
     1},
    {"platform switch",
     nullptr,
     [](CCommInterface& c) { return c.SetHeaterOn(11, 450); },
     {Bytes({'V', 22}) + I32(450)},
     0,
     0},
    {"material temperature 510",
     nullptr,
     [](CCommInterface& c) { return c.SetMaterialParams(1, 0, 0, 510, 124, 1000.0); },
     {Bytes({'.', 0x80}) + I32(1) + Bytes({0, 0, 255, 124}) + I32(0) + I32(1000000) + I32(0)},
     1,
     0},
    {"material temperature 511",
     nullptr,
     [](CCommInterface& c) { return c.SetMaterialParams(1, 0, 0, 511, 124, 1000.0); },
     {},
     -1,
     0},
    {"material temperature -2",
     nullptr,
     [](CCommInterface& c) { return c.SetMaterialParams(1, 0, 0, -2, 124, 1000.0); },
     {},
     -1,
     0},
    {"material value 256",
     nullptr,
     [](CCommInterface& c) { return c.SetMaterialParams(1, 0, 0, 200, 256, 1000.0); },
     {},
     -1,
     0},
    {"heater program A of heater 2",
     nullptr,
     [](CCommInterface& c) { return c.RunHeaterProgramA(2, 190); },
     {Bytes({'V', 58}) + I32(190), Bytes({'C', 0}), Bytes({'v', 104}), Bytes({'l', 9, 0}),
      Bytes({'V', 104}) + I32(0), Bytes({'V', 56}) + I32(0), Bytes({'C', 0}), Bytes({'L', '9'}),
      Bytes({'X', 0})},
     0,
     0},
    {"heater program B of the platform does nothing",
     nullptr,
     [](CCommInterface& c) { return c.RunHeaterProgramB(11, 60); },
     {},
     0,
     0},
};

TEST(CommHeaters, Table)
{
    for (const HeaterCase& c : kHeaterCases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig(SimPrinterConfig::Classic(55, 360));
        rig.Identify();
        if (c.setup)
            c.setup(rig.printer);
        // Lives for one case, so each case counts its own reports from zero.
        AssertRecorder reports;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(rig.dev), c.nResult);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(reports.Total(), c.nReports);
        const std::vector<std::string> sent = rig.Sent();
        // Stops here on a different length, since the loop indexes the expected list with
        // positions of the sent one.
        ASSERT_EQ(sent.size(), c.sent.size());
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_TRUE(SentIs(sent[i], c.sent[i])) << i;
    }
}

struct CalibrationCase
{
    const char* szName;
    // Twelve numbers in pairs: X at 0 and 1, Z at 4 and 5, XY at 6 and 7, YZ at 10 and 11. For X
    // the designed length comes first and the measured one second.
    std::vector<double> values;
    int nResult;
    AxisScaleErrors expected;
};

// Fills in the X and XY pairs and leaves the rest at 0, which means not measured and is accepted
// with an error of 0.
std::vector<double> Values(double xd, double xm, double xy1 = 0, double xy2 = 0)
{
    return {xd, xm, 0, 0, 0, 0, xy1, xy2, 0, 0, 0, 0};
}

// A comparison with NaN is false, so a plain check for a too large error would let it through. The
// NaN cases make sure that it is refused.
const double kNaN = std::nan("");

// X gives (101 - 100) / 100 = 0.01. XY relates the difference to the mean of both diagonals: (101
// - 100) / 100.5 = 2 / 201. A deviation of 6 percent is refused, as is a pair with just one value.
// The code tells which check failed: -2202 for X, -2205 for XY, -2207 for YZ, -2208 for a wrong
// number of values.
const CalibrationCase kCalibrationCases[] = {
    {"X 101 against 100", Values(100, 101), 0, {0.01, 0, 0, 0, 0, 0}},
    {"X 106 against 100", Values(100, 106), -2202, {}},
    {"X measured without a designed length", Values(0, 101), -2202, {}},
    {"eleven values", {100, 101, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -2208, {}},
    {"XY 0 and 0 stays", Values(0, 0, 0, 0), 0, {}},
    {"XY 100 and 101", Values(0, 0, 100, 101), 0, {0, 0, 0, 2.0 / 201, 0, 0}},
    {"XY one of them 0", Values(0, 0, 0, 101), -2205, {}},
    {"XY 100 and 106", Values(0, 0, 100, 106), -2205, {}},
    {"X measured NaN", Values(100, kNaN), -2202, {}},
    {"X designed NaN with nothing measured", Values(kNaN, 0), -2202, {}},
    {"YZ infinite", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, INFINITY}, -2207, {}},
    {"Z 200 against 201 after an X that fails",
     {100, 107, 0, 0, 201, 200, 0, 0, 0, 0, 0, 0},
     -2202,
     {}},
};

TEST(CommCalibration, Table)
{
    for (const CalibrationCase& c : kCalibrationCases)
    {
        SCOPED_TRACE(c.szName);
        // A new rig for each case, so the errors of an earlier success cannot remain in the
        // record.
        SimRig rig(SimPrinterConfig::Classic(55, 345));
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.DimensionCalibrate(c.values), c.nResult);
        testing::internal::GetCapturedStdout();
        const AxisScaleErrors e = rig.dev.CopyPrinterInfo().AxisScaleError;
        EXPECT_NEAR(e.XScaleError, c.expected.XScaleError, 1e-12);
        EXPECT_NEAR(e.XYScale, c.expected.XYScale, 1e-12);
        EXPECT_EQ(e.YScaleError, 0);
        // A failure saves nothing; a success saves all ten slots.
        EXPECT_EQ(rig.printer.CountCommands("\""), c.nResult == 0 ? 10 : 0);
    }
}

TEST(CommCalibration, AFailedSaveIsReturned)
{
    SimRig rig(SimPrinterConfig::Classic(55, 345));
    rig.printer.AddFault(SimFault::Drop("\"", 3));
    testing::internal::CaptureStdout();
    // The measurements are acceptable, so -2 comes from the save and not from the -22xx codes for
    // refused values.
    EXPECT_EQ(rig.dev.DimensionCalibrate(Values(100, 101)), -2);
    EXPECT_EQ(rig.dev.ResetDimensionCalibration(), 0);
    rig.printer.AddFault(SimFault::Drop("\"", 1));
    EXPECT_EQ(rig.dev.ResetDimensionCalibration(), -2);
    testing::internal::GetCapturedStdout();
    char16_t szName[16] = u"Bench";
    // The faults above have been used up by now, so this save goes through, and the connection's
    // own record takes the new name too.
    EXPECT_EQ(rig.dev.SetPrinterName(szName), 1);
    EXPECT_EQ(std::u16string(rig.dev.CopyPrinterInfo().szPrinterName), u"Bench");
}

// --- texts ------------------------------------------------------------------------------------

TEST(CommNetworkInfo, ClassicAnswerToJson)
{
    SimRig rig(SimPrinterConfig::Classic(55, 345));
    rig.printer.With(
        [](SimPrinterState& s)
        {
            // 32 bytes without an end, one of them a quote.
            s.Network.strSsid = "Shop \"A\" network 0123456789abcdefg";
            // The address is printed from the last byte to the first, so 0x10 leads and 0x01 ends
            // the expected text.
            const uint8_t mac[6] = {0x01, 0xA2, 0x03, 0x0B, 0xFF, 0x10};
            std::copy(std::begin(mac), std::end(mac), s.Network.Mac);
        });
    std::string strJson;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.GetNetworkInfo(strJson), 0);
    testing::internal::GetCapturedStdout();
    // The name has 34 characters and the field holds 32, so "fg" is lost.
    const std::string strSsid = std::string("Shop \"A\" network 0123456789abcdefg").substr(0, 32);
    EXPECT_EQ(strJson,
              "{\"state\":\"0\",\"ip\":\"192.168.1.50\",\"mask\":\"255.255.255.0\","
              "\"gate\":\"192.168.1.1\",\"dns\":\"192.168.1.1\",\"mac\":\"10-FF-0B-03-"
              "A2-01\",\"ssid\":\"Shop \\\"A\\\" network 0123456789abcde\"}");
    std::string strText;
    rig.dev.GetNetworkInfoText(strText);
    // The plain text keeps its quotes as they are; only the JSON form escapes them.
    EXPECT_EQ(strText, strSsid);
    EXPECT_TRUE(SentIs(rig.Sent()[0], Bytes({0x84})));

    // A 20-byte answer: zeros past its end.
    rig.printer.AddFault(SimFault::Truncate(Bytes({0x84}), 20));
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.GetNetworkInfo(strJson), 0);
    testing::internal::GetCapturedStdout();
    // The cut falls inside the DNS address: its first two bytes, 192.168, arrive and the other two
    // read as 0. The hardware address and the network name lie wholly behind the cut.
    EXPECT_EQ(strJson,
              "{\"state\":\"0\",\"ip\":\"192.168.1.50\",\"mask\":\"255.255.255.0\","
              "\"gate\":\"192.168.1.1\",\"dns\":\"192.168.0.0\",\"mac\":\"00-00-00-00-"
              "00-00\",\"ssid\":\"\"}");
    rig.printer.AddFault(SimFault::Drop(Bytes({0x84})));
    // A marker that shows whether a failed read touches the output string.
    strJson = "kept";
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.GetNetworkInfo(strJson), kCommReadFailed);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(strJson, "kept");
}

struct JobHeaderCase
{
    const char* szName;
    std::vector<std::string> parts;  // the job list as the printer gives it
    int nId;
    bool bFound;
    std::vector<uint8_t> head;  // bytes 0 to 12 when found
};

// Fills the record beforehand so that untouched bytes can be recognised. It must not occur in the
// expected headers.
const uint8_t kUnset = 0xAB;

// Byte 0 is the status. Bytes 3 and 4 hold printtimes / 60, low byte first: 5430 gives 90. Bytes 5
// and 6 hold the weight in tenths with the rest cut off: 12.37 gives 123. The date follows from
// byte 7, with 2024 as 24. Values too large are limited: status 300 becomes 255, the time 0x7FFF
// and the weight -0x8000. The year 1999 becomes 0, but month 13 and hour 99 are copied as they
// are.
const JobHeaderCase kJobHeaderCases[] = {
    {"present",
     {"{\"list\":[{\"jobid\":3,\"taskname\":\"a\"},{\"jobid\":7,\"taskname\":\"Bracket "
      "\\u00e9\",\"matname\":\"PLA\",\"weight\":12.37,\"printtimes\":5430,\"date\":\"2024-3-5 "
      "14:07:09\",\"jobstatus\":2}]}"},
     7,
     true,
     {2, 0, 0, 90, 0, 123, 0, 24, 3, 5, 14, 7, 9}},
    {"in two parts",
     {"{\"list\":[{\"jobid\":7,\"printt", "imes\":120}]}"},
     7,
     true,
     {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"absent", {"{\"list\":[{\"jobid\":3}]}"}, 7, false, {}},
    {"unparsable", {"{\"list\":[{\"jobid\":7,"}, 7, false, {}},
    {"jobid as text", {"{\"list\":[{\"jobid\":\"7x\"}]}"}, 7, false, {}},
    {"10,000 nested arrays", {std::string(10000, '[') + std::string(10000, ']')}, 7, false, {}},
    {"print times 10^9 saturate",
     {"{\"list\":[{\"jobid\":7,\"printtimes\":1000000000,\"weight\":-1e9,\"jobstatus\":300,"
      "\"date\":\"1999-13-40 99:99:99\"}]}"},
     7,
     true,
     {255, 0, 0, 0xFF, 0x7F, 0x00, 0x80, 0, 13, 40, 99, 99, 99}},
};

TEST(CommJobHeader, FromTheJobList)
{
    for (const JobHeaderCase& c : kJobHeaderCases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig;
        rig.Identify();
        rig.printer.With([&](SimPrinterState& s) { s.JobListParts = c.parts; });
        uint8_t record[kJobRecordBytes];
        std::fill(std::begin(record), std::end(record), kUnset);
        testing::internal::CaptureStdout();
        // The result is 0 even if the list cannot be parsed or lacks the job, so a caller can tell
        // only by the record.
        EXPECT_EQ(rig.dev.GetJobHeaderFromList(c.nId, record), 0);
        testing::internal::GetCapturedStdout();
        if (!c.bFound)
        {
            // All 60 bytes keep the marker: without a match nothing is written, not even zeros.
            EXPECT_EQ(std::count(std::begin(record), std::end(record), kUnset), 60);
            continue;
        }
        EXPECT_EQ(std::vector<uint8_t>(record, record + 13), c.head);
        // The bytes behind the 32-byte name field, which spans 13 to 44, are cleared.
        EXPECT_EQ(std::count(record + 45, record + 60, 0), 15);
    }
}

TEST(CommJobHeader, TaskNameAndCurrentJob)
{
    SimRig rig;
    rig.Identify();
    rig.printer.With(
        [](SimPrinterState& s)
        {
            s.JobListParts = {"{\"list\":[{\"jobid\":5,\"taskname\":\"" + std::string(40, 'n') +
                              "\"}]}"};
            // Variable 260 holds the id of the current job, which is then looked up in the job
            // list.
            s.SysVars[260] = 5;
        });
    EXPECT_EQ(rig.dev.ReadCurJobRecord(), 0);
    uint8_t record[kJobRecordBytes];
    rig.dev.GetCurJobRecord(record);
    // The 40 characters are cut to 32 and fill the field completely, with no terminator inside it.
    // The zero at byte 45 is what ends the name.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 13), 32), std::string(32, 'n'));
    EXPECT_EQ(record[45], 0);

    // Classic firmware reads slot 91.
    SimRig classic(SimPrinterConfig::Classic(55, 345));
    classic.Identify();
    // The slot content uses the layout of the record: the status byte, twelve further header
    // bytes, then the name from byte 13.
    SetSlot(classic.printer, 91, std::string(1, '\x80') + std::string(12, '\x01') + "job");
    EXPECT_EQ(classic.dev.ReadCurJobRecord(), 0);
    classic.dev.GetCurJobRecord(record);
    EXPECT_EQ(record[0], 0x80);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 13), 3), "job");
}

}  // namespace
