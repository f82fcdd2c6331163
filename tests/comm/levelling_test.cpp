// The printer model tables, the level grid's corrections, and nozzle
// height detection and platform levelling on the simulated printer's
// platform.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "comm/devoperater.h"
#include "comm/printermodels.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

// The operations must not run on the thread that owns the sockets (the
// test program's main thread): a worker runs them, as the companion's do.
template <typename F>
int OnWorker(F fn)
{
    int nResult = 0;
    std::thread worker([&] { nResult = fn(); });
    // The join comes before the return because the lambda holds references to fn and nResult on
    // this stack frame. It also guarantees that the worker's write to nResult is seen here.
    worker.join();
    return nResult;
}

// --- model tables ---------------------------------------------------------------------------

struct ModelCase
{
    int nType;
    // Zero when the type belongs to no family, which the last two rows of the table expect of
    // 10106 and 0.
    int nFamily;
    const char* szName;
    const char* szAlternate;
    size_t nNozzleSizes;
    bool bDoor;
};

// Type and family are different numbers in the first rows: 10001 maps to 10102 and 10005 to 10112,
// the family that 10112 itself also has. The last two rows fix the fallback: an unknown type gets
// family 0 and the name "ERROR", yet family 0 still answers with six nozzle sizes and a door
// sensor.
const ModelCase kModels[] = {
    {10001, 10102, "Zeno", "Zeno R", 6, false},   {10005, 10112, "ZENO_D", "ZENO_D", 1, false},
    {10004, 10105, "ZENO_F", "ZENO_P", 6, true},  {10109, 10110, "ZENO_B", "Zeno S", 6, false},
    {10111, 10111, "ZENO_H", "ZENO_H", 5, false}, {10112, 10112, "ZENO_E", "ZENO_N", 1, false},
    {10113, 10113, "ZENO_C", "ZENO_C", 6, false}, {10114, 10114, "ZENO_G", "ZENO_Q", 6, true},
    {10115, 10115, "ZENO_J", "Zeno T", 6, true},  {10116, 10116, "ZENO_K", "ZENO_K", 6, true},
    {10117, 10117, "ZENO_L", "ZENO_L", 6, true},  {10118, 10118, "ZENO_M", "ZENO_M", 7, true},
    {10106, 0, "ERROR", "ERROR", 6, true},        {0, 0, "ERROR", "ERROR", 6, true},
};

TEST(CommModels, Tables)
{
    for (const ModelCase& c : kModels)
    {
        SCOPED_TRACE(c.nType);
        EXPECT_EQ(PrinterFamilyOf(c.nType), c.nFamily);
        EXPECT_EQ(GetPrinterTypeName(c.nType, false), c.szName);
        EXPECT_EQ(GetPrinterTypeName(c.nType, true), c.szAlternate);
        EXPECT_EQ(FamilyNozzleSizes(c.nFamily).size(), c.nNozzleSizes);
        EXPECT_EQ(FamilyHasDoorSensor(c.nFamily), c.bDoor);
    }
    EXPECT_EQ(FamilyNozzleSizes(10118).back(), 1.0);
    EXPECT_EQ(FamilyNozzleSizes(10112), std::vector<double>{0.4});
}

TEST(CommModels, PresetAndDoor)
{
    struct Case
    {
        int nType;
        double x, y;
    };
    // The last case, 10106, has no family, so it pins down the preset position used when no family
    // matches.
    for (const Case& c : {Case{10105, 30, -30}, Case{10110, -120, 30}, Case{10112, -100, 30},
                          Case{10111, -140, 30}, Case{10106, -80, -70}})
    {
        SCOPED_TRACE(c.nType);
        SimPrinterConfig config = SimPrinterConfig::Classic(55, 345);
        config.nPrinterType = c.nType;
        SimRig rig(config);
        rig.Identify();
        Devoperater op(&rig.dev);
        const LevelPoint p = op.GetPresetXY();
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(op.MoveToPresetXY(50), 0);
        // The log must hold exactly two commands by now, so asking for the preset position may not
        // add traffic to that of the move.
        EXPECT_EQ(rig.Sent().size(), 2u);
        EXPECT_EQ(rig.dev.GetPrinterFamily(), PrinterFamilyOf(c.nType));
    }
    SimRig rig(SimPrinterConfig::Classic(55, 345));  // type 10105: a door sensor
    rig.Identify();
    EXPECT_FALSE(rig.dev.IsFrontDoorOpen());
    rig.printer.With([](SimPrinterState& s) { s.InPorts[3] = 1; });
    EXPECT_TRUE(rig.dev.IsFrontDoorOpen());
    rig.printer.With([](SimPrinterState& s) { s.InPorts[3] = 0; });
    // The port is back to 0, a closed door, but the reply to its read is now dropped. A read that
    // fails has to count as an open door, so that lost communication cannot pass for a closed one.
    rig.printer.AddFault(SimFault::Drop(Bytes({'I', '3'})));
    EXPECT_TRUE(rig.dev.IsFrontDoorOpen());
    EXPECT_EQ(rig.dev.GetNozzleSizeList().size(), 6u);
}

// --- the level grid --------------------------------------------------------------------------

struct GridRig : SimRig
{
    // Builds a rig that is already identified and has a known level grid in its printer info, so
    // tests can check corrections by hand. The nine heights all differ, which makes a swapped row
    // and column or a wrong index show up.
    explicit GridRig(int nType = 10116) : SimRig(Config(nType))
    {
        Identify();
        dev.UpdatePrinterInfo(
            [](PrinterInfo& info)
            {
                // Column along X (i / 3), row along Y (i % 3).
                const double grid[9] = {0.1, 0.2, 0.3, 0.0, -0.1, 0.4, 0.5, 0.6, -0.3};
                std::copy(std::begin(grid), std::end(grid), info.dLevelGrid);
            });
    }
    // Static because it runs in the initializer of the base class, before any member of the
    // derived object exists.
    static SimPrinterConfig Config(int nType)
    {
        SimPrinterConfig config = SimPrinterConfig::Classic(55, 345);
        config.nPrinterType = nType;
        return config;
    }
};

TEST(CommLevelGrid, HeightAtGridPointsCellsAndOutside)
{
    GridRig rig;  // working area -110..110 x -100..100: A = -100..100 x -90..90
    Devoperater op(&rig.dev);
    const std::vector<LevelPoint> points = op.GetLevelPoints(true);
    ASSERT_EQ(points.size(), 9u);
    EXPECT_EQ(points[0].x, -100);
    EXPECT_EQ(points[0].y, -90);
    // Index 5 is column 5 / 3 = 1 and row 5 % 3 = 2, hence the middle in X and the upper edge in
    // Y.
    EXPECT_EQ(points[5].x, 0);
    EXPECT_EQ(points[5].y, 90);
    const PrinterInfo info = rig.dev.CopyPrinterInfo();
    const double* g = info.dLevelGrid;
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(rig.dev.GetLevelHeightAt(points[i].x, points[i].y), g[i], 1e-12) << i;
    // Inside cell (1, 2), a quarter along X and along Y:
    // lower edge 0.2 .. -0.1 gives 0.125, upper 0.3 .. 0.4 gives 0.325.
    EXPECT_NEAR(rig.dev.GetLevelHeightAt(-75, 22.5), 0.125 + 0.25 * (0.325 - 0.125), 1e-12);
    // Outside, the nearest edge's values unchanged.
    EXPECT_NEAR(rig.dev.GetLevelHeightAt(-500, -90), g[0], 1e-12);
    // Each axis is clamped on its own: (-500, -1000) becomes the corner (-100, -90), so the result
    // is g[0] and not a value extrapolated from the slope of the first cell.
    EXPECT_NEAR(rig.dev.GetLevelHeightAt(-500, -1000), g[0], 1e-12);
    EXPECT_NEAR(rig.dev.GetLevelHeightAt(400, 90), g[8], 1e-12);
    EXPECT_NEAR(rig.dev.GetLevelHeightAt(400, 0), g[7], 1e-12);
    // Only Y lies outside here. It is clamped to 90 while X is still interpolated: -50 is halfway
    // between the columns at -100 and 0, so the result is (0.3 + 0.4) / 2 = 0.35.
    EXPECT_NEAR(rig.dev.GetLevelHeightAt(-50, 300), (g[2] + g[5]) / 2, 1e-12);
    // Either a finite number or NaN is accepted for a NaN coordinate, so only an infinite result
    // fails. The call must also return normally, although NaN compares false with every bound of
    // the grid.
    EXPECT_TRUE(std::isfinite(rig.dev.GetLevelHeightAt(std::nan(""), 0)) ||
                std::isnan(rig.dev.GetLevelHeightAt(std::nan(""), 0)));
}

// With true, GetLevelPoints gives the points the grid values belong to. With false, it gives the
// positions to move to when probing them. The two agree on 10116, while on 10105 each position is
// shifted by the same 50 mm in X and 33 mm in Y.
TEST(CommLevelGrid, ProbeOffsetFamilies)
{
    GridRig plain(10116);
    GridRig probe(10105);
    Devoperater a(&plain.dev), b(&probe.dev);
    const std::vector<LevelPoint> gridPlain = a.GetLevelPoints(true);
    const std::vector<LevelPoint> probePlain = a.GetLevelPoints(false);
    const std::vector<LevelPoint> gridProbe = b.GetLevelPoints(true);
    const std::vector<LevelPoint> probeProbe = b.GetLevelPoints(false);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(gridPlain[i].x, probePlain[i].x);
        EXPECT_EQ(gridPlain[i].y, probePlain[i].y);
        EXPECT_DOUBLE_EQ(probeProbe[i].x - gridProbe[i].x, 50.0);
        EXPECT_DOUBLE_EQ(probeProbe[i].y - gridProbe[i].y, 33.0);
    }
}

// --- detection and levelling on the platform --------------------------------------------------

// Contact at 185 mm in the middle, rising 0.01 mm per mm along X and falling
// 0.01 mm per mm along Y.
constexpr double kContact = 185.0, kSlopeX = 0.01, kSlopeY = -0.01;

// The expected contact height of the tilted platform, from the same constants that PlatformRig
// gives the simulator. At the nozzle switch (1, -196) it is 185 + 0.01 + 1.96 = 186.97.
double Contact(double x, double y)
{
    return kContact + kSlopeX * x + kSlopeY * y;
}

// A rig whose simulated platform makes contact at a height that depends on X and Y. The stored
// nozzle height and level grid start with known values, so a test can tell whether an operation
// replaced them or left them alone.
struct PlatformRig : SimRig
{
    PlatformRig(int nFirmware, int nType = 10105, double dContact = kContact)
        : SimRig(Config(nFirmware, nType))
    {
        printer.With(
            [&](SimPrinterState& s)
            {
                s.Platform.bEnabled = true;
                s.Platform.dContact = dContact;
                s.Platform.dSlopeX = kSlopeX;
                s.Platform.dSlopeY = kSlopeY;
                // Type 10110 alone is simulated with the touch signal the other way round.
                s.Platform.bTouchHigh = nType == 10110;
            });
        Identify();
        dev.UpdatePrinterInfo(
            [](PrinterInfo& info)
            {
                info.dNozzleHeight = 185.0;
                const double grid[9] = {0.1, 0.2, 0.3, 0.0, -0.1, 0.4, 0.5, 0.6, -0.3};
                std::copy(std::begin(grid), std::end(grid), info.dLevelGrid);
            });
        // Drops the traffic of the setup, so that later command counts cover only the operation
        // under test.
        printer.ClearLog();
    }
    static SimPrinterConfig Config(int nFirmware, int nType)
    {
        SimPrinterConfig config = SimPrinterConfig::Classic(55, nFirmware);
        config.nPrinterType = nType;
        return config;
    }
    // Counts both move commands, the upper-case and the lower-case one. Zero therefore means that
    // the operation sent neither.
    int Moves() { return printer.CountCommands("J") + printer.CountCommands("j"); }
    int ProbeOutput()
    {
        return printer.With([](SimPrinterState& s) { return s.OutPorts[17]; });
    }
};

TEST(CommNozzleHeight, ClassicOnThePlatform)
{
    // The two versions are probed in different ways, so both need a run: the failure table below
    // breaks a port read at 350 and a state read at 351, and expects different codes at the limit.
    for (int nFirmware : {350, 351})
    {
        SCOPED_TRACE(nFirmware);
        PlatformRig rig(nFirmware);
        Devoperater op(&rig.dev);
        const LevelPoint at = op.GetNozzleSwitchPos();
        EXPECT_EQ(at.x, 1);
        EXPECT_EQ(at.y, -196);
        // The nozzle height is stored without the level correction at the switch, so the
        // correction has to be taken off the raw contact height before comparing.
        const double dCorrection = rig.dev.GetLevelHeightAt(at.x, at.y);
        testing::internal::CaptureStdout();
        EXPECT_EQ(OnWorker([&] { return op.AutoDetectNozzleHeight(); }), 0);
        testing::internal::GetCapturedStdout();
        const PrinterInfo info = rig.dev.CopyPrinterInfo();
        EXPECT_NEAR(info.dNozzleHeight, Contact(at.x, at.y) - dCorrection, 0.1);
        // Saved, and the platform left at a safe height.
        EXPECT_EQ(rig.printer.CountCommands(Bytes({'"', 10})), 1);
        // The platform must end at least 50 mm below the height just measured. The tiny margin
        // only absorbs rounding.
        EXPECT_LE(rig.printer.PlatformHeight(), info.dNozzleHeight - 50 + 1e-9);
        EXPECT_EQ(op.Progress(), "Begin auto detect nozzle height");
    }
}

TEST(CommLevelling, NinePointsOnATiltedPlatform)
{
    PlatformRig rig(350);
    Devoperater op(&rig.dev);
    // Asks for the probing positions rather than the grid points, because on 10105 they differ and
    // the contact heights depend on where the platform is really touched.
    const std::vector<LevelPoint> points = op.GetLevelPoints(false);
    testing::internal::CaptureStdout();
    EXPECT_EQ(OnWorker([&] { return op.AutoLevelCalibrate(); }), 0);
    testing::internal::GetCapturedStdout();
    double contacts[9], lowest = 1e9;
    for (int i = 0; i < 9; ++i)
    {
        contacts[i] = Contact(points[i].x, points[i].y);
        // The grid is stored relative to its lowest point, so that point becomes 0 and the others
        // are positive. With a slope of 0.01, two points 100 mm apart in X differ by 1 mm.
        lowest = std::min(lowest, contacts[i]);
    }
    const PrinterInfo info = rig.dev.CopyPrinterInfo();
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(info.dLevelGrid[i], contacts[i] - lowest, 0.1) << i;
    // The probe was switched on and off again, then the nozzle height
    // measured against the new grid.
    EXPECT_EQ(rig.printer.CountCommands(Bytes({'O', '0' + 17, '1'})), 1);
    EXPECT_EQ(rig.printer.CountCommands(Bytes({'O', '0' + 17, '0'})), 1);
    EXPECT_EQ(rig.ProbeOutput(), 0);
    // GetLevelHeightAt is called after the run, so it uses the new grid. A nozzle height still
    // corrected with the grid from the setup would be off.
    EXPECT_NEAR(info.dNozzleHeight, Contact(1, -196) - rig.dev.GetLevelHeightAt(1, -196), 0.1);
}

// One way for probing to fail: the printer to simulate, the fault to plant, and what must come
// back.
struct ProbeFailure
{
    const char* szName;
    int nFirmware;
    int nType;
    double dContact;
    // May be null when the firmware, type or contact height alone brings about the failure.
    std::function<void(PlatformRig&)> setup;
    bool bLevel;  // levelling, else nozzle height
    int nResult;
    // Whether moves are expected before the failure. False means the operation must refuse before
    // its first move.
    bool bMoved;
};

// The rows fall into two groups. Unsupported models, a hot nozzle, a failed status refresh and the
// sensor error must be caught before any move. The limits, the reads lost mid-probe and the switch
// that already touches show up only once the platform has moved, so those rows also check the
// retreat.
const ProbeFailure kProbeFailures[] = {
    {"10102 height", 350, 10102, kContact, nullptr, false, -1904, false},
    {"10102 levelling", 350, 10102, kContact, nullptr, true, -2103, false},
    {"10112 levelling", 350, 10112, kContact, nullptr, true, -2103, false},
    {"a hot nozzle", 350, 10105, kContact, [](PlatformRig& r) { r.printer.SetVarFloat(6, 80.5f); },
     false, -1901, false},
    {"a hot nozzle when levelling", 351, 10105, kContact,
     [](PlatformRig& r) { r.printer.SetVarFloat(6, 81.0f); }, true, -1901, false},
    {"a failed status refresh", 350, 10105, kContact,
     [](PlatformRig& r) {
         // Without a fresh status the nozzle temperature is not known, so the failed read must
         // stop the operation before it moves.
         r.printer.AddFault(SimFault::Drop(Bytes({'r', 1})));
     },
     false, kCommReadFailed, false},
    {"a failed status refresh when levelling", 350, 10105, kContact,
     [](PlatformRig& r) {
         r.printer.AddFault(SimFault::Drop(Bytes({'r', 1})));
     },
     true, kCommReadFailed, false},
    {"the limit at firmware 350", 350, 10105, 250.0, nullptr, false, -1901, true},
    {"the limit at firmware 351", 351, 10105, 250.0, nullptr, false, -1914, true},
    {"a position read failing mid-probe", 350, 10105, kContact,
     [](PlatformRig& r) {
         // The count given to Drop puts the fault off until probing is under way, which is why
         // this row expects moves.
         r.printer.AddFault(SimFault::Drop(Bytes({'p', '2'}), 30));
     },
     false, kCommReadFailed, true},
    {"a port read failing mid-probe", 350, 10105, kContact,
     [](PlatformRig& r) {
         r.printer.AddFault(SimFault::Drop(Bytes({'I', '7'}), 30));
     },
     false, kCommReadFailed, true},
    {"a state read failing mid-probe", 351, 10105, kContact,
     [](PlatformRig& r) {
         r.printer.AddFault(SimFault::Drop(Bytes({'v', 0}), 4));
     },
     false, kCommReadFailed, true},
    {"a position read failing while levelling", 350, 10105, kContact,
     [](PlatformRig& r) {
         // Levelling probes nine points, so the fault is put off much longer than in the nozzle
         // height row.
         r.printer.AddFault(SimFault::Drop(Bytes({'p', '2'}), 300));
     },
     true, kCommReadFailed, true},
    {"a switch already touching", 350, 10105, 140.0, nullptr, false, -1, true},
    {"a sensor error on 10110", 350, 10110, -10.0, nullptr, true, -2101, false},
};

TEST(CommProbing, NeverMovesBlind)
{
    for (const ProbeFailure& c : kProbeFailures)
    {
        SCOPED_TRACE(c.szName);
        PlatformRig rig(c.nFirmware, c.nType, c.dContact);
        if (c.setup)
            c.setup(rig);
        Devoperater op(&rig.dev);
        // Taken before the operation, as the reference for showing that a failure leaves the
        // stored nozzle height exactly as it was.
        const PrinterInfo before = rig.dev.CopyPrinterInfo();
        testing::internal::CaptureStdout();
        EXPECT_EQ(
            OnWorker([&]
                     { return c.bLevel ? op.AutoLevelCalibrate() : op.AutoDetectNozzleHeight(); }),
            c.nResult);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rig.Moves() > 0, c.bMoved);
        // Nothing measured is kept, the probe is off, the platform away.
        const PrinterInfo after = rig.dev.CopyPrinterInfo();
        EXPECT_EQ(after.dNozzleHeight, before.dNozzleHeight);
        // The quote byte alone matches a write to any parameter slot, so nothing at all may have
        // been saved.
        EXPECT_EQ(rig.printer.CountCommands("\""), 0);
        EXPECT_EQ(rig.ProbeOutput(), 0);
        // When no move was made the platform stays where the simulator put it, so its height says
        // nothing about a retreat.
        if (c.bMoved)
        {
            EXPECT_LE(rig.printer.PlatformHeight(), 150.0 + 1e-9);
        }
    }
}

TEST(CommProbing, DetectHeightAtPosRetreatsAfterAFailedRead)
{
    PlatformRig rig(350);
    rig.printer.AddFault(SimFault::Drop(Bytes({'p', '2'}), 10));
    Devoperater op(&rig.dev);
    // Starts at 0 so that the -1e10 checked below can only come from the call, which marks the
    // height as invalid on failure.
    double dHeight = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(op.DetectHeightAtPos(0, 0, 170, 200, 7, false, dHeight, 100), kCommReadFailed);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dHeight, -1e10);
    // The jogs stopped with the failed read: one more step at most.
    EXPECT_LE(rig.printer.CountCommands("j"), 10);
    // 170 is the lower of the two heights passed in, so the platform has gone back to where the
    // search began.
    EXPECT_DOUBLE_EQ(rig.printer.PlatformHeight(), 170.0);
    const std::vector<std::string> sent = rig.Sent();
    // The retreat is the last command but one. Heights are sent negated, so 170 goes out as -170.
    EXPECT_TRUE(SentIs(sent[sent.size() - 2], Bytes({'J', 2}) + F32(10.0f) + F32(-170.0f)));
}

TEST(CommProbing, ExtendedFirmwareAndTouchCheck)
{
    {
        SimRig rig;
        rig.Identify();
        Devoperater op(&rig.dev);
        // The scripted values are successive answers about the operation's state: 1 keeps the
        // caller waiting, and the next value becomes its result, 0 here and -44 for the levelling
        // below.
        rig.printer.ScriptOperation(321, {1, 0});
        testing::internal::CaptureStdout();
        EXPECT_EQ(OnWorker([&] { return op.AutoDetectNozzleHeight(); }), 0);
        rig.printer.ScriptOperation(332, {1, -44});
        EXPECT_EQ(OnWorker([&] { return op.AutoLevelCalibrate(); }), -44);
        testing::internal::GetCapturedStdout();
        // The printer's results are read back after each.
        EXPECT_EQ(rig.printer.CountCommands(Bytes({'#', 10})), 3);
    }
    {
        PlatformRig rig(350, 10111);
        // With the platform simulation off and variable 0 scripted to 3, no touch signal arrives.
        // The check must then time out with -1913 before any move.
        rig.printer.With([](SimPrinterState& s) { s.Platform.bEnabled = false; });
        rig.printer.ScriptVar(0, {3});
        Devoperater op(&rig.dev);
        testing::internal::CaptureStdout();
        EXPECT_EQ(OnWorker([&] { return op.AutoDetectNozzleHeight(); }), -1913);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(op.Progress(), "Can't get touch signal");
        EXPECT_EQ(rig.Moves(), 0);
        // At least ten seconds must pass on the rig's clock before it gives up, so a signal that
        // comes late still has a chance.
        EXPECT_EQ(rig.clock->ElapsedMs() >= 10000, true);
    }
}

}  // namespace
