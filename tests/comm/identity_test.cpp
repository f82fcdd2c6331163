// The connection object: its initial state, the printer-information answer
// and the reservation of a printer by a thread.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/comm/comm_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

// A comm object needs no printer to be built. The values checked here come from construction
// alone, so later code may read them before the first connection.
TEST(CommObject, FreshObjectHasTheDocumentedDefaults)
{
    CCommInterface comm;
    EXPECT_FALSE(comm.IsCorvid());
    EXPECT_EQ(comm.GetExtruderCount(), 1);
    EXPECT_EQ(comm.m_nSysVersion, -1);
    EXPECT_EQ(comm.m_nConnectType, kLinkNone);
    EXPECT_EQ(comm.m_nTimeout, 3000);
    EXPECT_EQ(comm.m_DataPackageSize, 1023);
    EXPECT_EQ(comm.m_nErrCount, 0);
    EXPECT_EQ(comm.m_bStop, 0);
    // A default-constructed std::thread::id names no thread. That is how a printer nobody has
    // reserved is marked.
    EXPECT_EQ(comm.m_OwnerThread.load(), std::thread::id());
    EXPECT_FALSE(comm.m_ClientName.empty());
    EXPECT_EQ(comm.m_PrinterInfo.nSystemType, 0u);
    EXPECT_EQ(comm.GetStatus().nJobState, 0);
}

// The base class supplies fallbacks for the transport calls instead of pure virtual functions.
// Each of the three transport calls that return a code here must answer -1, so a derived link that
// forgets one fails visibly.
TEST(CommObject, BaseTransportReportsWhatIsMissing)
{
    // The recorder has to exist before the first call, because the fallbacks assert while they
    // run.
    AssertRecorder asserts;
    CCommInterface comm;
    // GoogleTest allows one stdout capture at a time, so each CaptureStdout needs its
    // GetCapturedStdout before the next one starts.
    testing::internal::CaptureStdout();
    uint8_t buf[4];
    EXPECT_EQ(comm.Read(buf, 4, 10), -1);
    EXPECT_EQ(comm.Write(buf, 4, 10), -1);
    EXPECT_EQ(comm.ConnectWithSN("77"), -1);
    // The base link reports no connection, so nothing is sent.
    EXPECT_EQ(comm.GetResponse(buf, buf, 1, nullptr), kCommNotConnected);
    comm.Disconnect();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Read() *** Error! Please implement the function in derived class"),
              std::string::npos);
    EXPECT_NE(out.find("Write() *** Error!"), std::string::npos);
    EXPECT_NE(out.find("ConnectWithSN() please realize in devide class 77"), std::string::npos);
    EXPECT_NE(out.find("GetResponse() Error Code:-508"), std::string::npos);
    // The recorder counts by the text of the asserted expression. The five calls above must
    // together produce exactly two failed asserts on the literal false.
    EXPECT_EQ(asserts.Count("false"), 2);
}

// --- the printer-information answer ---------------------------------------------------

SimPrinterConfig IdentityConfig()
{
    // The values mix floats that binary holds exactly, such as 6.25 and 181.25, with ones it does
    // not, such as 0.1. The checks can then tell plain widening from rounding to a decimal.
    SimPrinterConfig config = SimPrinterConfig::Extended(987654, 0x10505);
    config.nPrinterType = 10114;
    config.nNozzleCount = 2;
    config.nInfoValue24 = 103;
    config.fInfoValue0 = 0.1f;
    config.fInfoValue16 = 6.25f;
    config.strModel = "ZENO_G";
    config.fXMin = -120.5f;
    config.fXMax = 120.5f;
    config.fYMin = -0.1f;
    config.fYMax = 150.0f;
    config.fZMax = 181.25f;
    config.fStepsPerMM[3] = 93.5f;
    // This record has a first value of 150, above the limit of 100, so its value 17 of 2.5 is
    // expected to read back as 25.0.
    SimDeviceRecord record;
    record.strName = "nozzle one";
    record.fValues[0] = 150.0f;
    record.fValues[17] = 2.5f;
    record.fValues[29] = 7.0f;
    config.Devices.push_back(record);
    // push_back stored a copy, so the same object is changed and added again. The second device
    // keeps values 17 and 29 and differs only in name and first value.
    record.strName = "plain";
    record.fValues[0] = 100.0f;
    config.Devices.push_back(record);
    return config;
}

// One row describes one exchange: how the printer is set up, what goes wrong, what the call
// returns and what the caller's record then holds. A null configure or fault means that the step
// is skipped.
struct IdentityCase
{
    const char* szName;
    // Runs on a copy of IdentityConfig() before the rig is built from it.
    std::function<void(SimPrinterConfig&)> configure;
    // Runs on the finished printer just before the request, since a fault can only be added to a
    // printer that exists.
    std::function<void(SimPrinter&)> fault;
    int nResult;
    std::function<void(const PrinterInfo&)> check;
};

// Compares with the exact values that PrinterInformationAnswer writes before the call. If either
// side changes, the other must follow, or every failing row breaks.
void KeepsSentinel(const PrinterInfo& info)
{
    EXPECT_STREQ(info.szSerialNumber, "sentinel");
    EXPECT_STREQ(info.szModel, "kept");
    EXPECT_EQ(info.dXMax, -1.0);
    EXPECT_EQ(info.nDeviceCount, 3u);
    EXPECT_EQ(info.nFirmwareVer, 351);
}

const IdentityCase kIdentityCases[] = {
    {"full answer", nullptr, nullptr, 1,
     [](const PrinterInfo& info)
     {
         // The serial number is configured as the integer 987654 and arrives in the record as
         // text. SerialNumber() turns it back into a number.
         EXPECT_STREQ(info.szSerialNumber, "987654");
         EXPECT_EQ(info.SerialNumber(), 987654);
         EXPECT_STREQ(info.szModel, "ZENO_G");
         EXPECT_EQ(info.nPrinterType, 10114);
         EXPECT_EQ(info.nNozzleCount, 2);
         EXPECT_EQ(info.nInfoValue24, 103);
         EXPECT_EQ(info.nSystemType, 10001u);
         // Widened, not rounded to a decimal: the float's own value.
         EXPECT_EQ(info.dInfoValue0, static_cast<double>(0.1f));
         EXPECT_EQ(info.dInfoValue16, 6.25);
         EXPECT_EQ(info.dXMin, -120.5);
         EXPECT_EQ(info.dXMax, 120.5);
         EXPECT_EQ(info.dYMin, static_cast<double>(-0.1f));
         EXPECT_EQ(info.dYMax, 150.0);
         EXPECT_EQ(info.dZMax, 181.25);
         EXPECT_EQ(info.dStepsPerMM[0], 80.0);
         EXPECT_EQ(info.dStepsPerMM[3], 93.5);
         EXPECT_EQ(info.nDeviceCount, 2u);
         EXPECT_STREQ(info.Devices[0].szName, "nozzle one");
         // 2.5 became 25.0 because the first value, 150, is above 100. The second device, at
         // exactly 100, keeps 2.5, so the comparison is strict.
         EXPECT_EQ(info.Devices[0].dValues[17], 25.0) << "value 17 scaled for a first value of 150";
         EXPECT_EQ(info.Devices[0].dValues[29], 7.0);
         EXPECT_EQ(info.Devices[1].dValues[17], 2.5) << "a first value of 100 is not above 100";
         // The count was preset to 3, but the answer holds two devices. Index 2 lies past the new
         // count and must not pick up a name.
         EXPECT_STREQ(info.Devices[2].szName, "");
         // Fields that do not come from the answer stay as they were.
         EXPECT_EQ(info.nFirmwareVer, 351);
     }},
    {"model cut at 63 characters", [](SimPrinterConfig& c) { c.strModel = std::string(64, 'M'); },
     nullptr, 1,
     [](const PrinterInfo& info) { EXPECT_EQ(std::string(info.szModel), std::string(63, 'M')); }},
    {"a name of 16 bytes without its zero",
     [](SimPrinterConfig& c) { c.Devices[0].strName = std::string(16, 'N'); }, nullptr, 1,
     [](const PrinterInfo& info)
     { EXPECT_EQ(std::string(info.Devices[0].szName), std::string(16, 'N')); }},
    {"12 records read as 10",
     [](SimPrinterConfig& c)
     {
         // The two configured records stay and ten default ones are added behind them.
         c.Devices.resize(12);
         // Index 9 is the last record that is still read, so its name shows that the limit is not
         // one too low.
         c.Devices[9].strName = "tenth";
     },
     nullptr, 1,
     [](const PrinterInfo& info)
     {
         EXPECT_EQ(info.nDeviceCount, 10u);
         EXPECT_STREQ(info.Devices[9].szName, "tenth");
     }},
    {"1000 bytes fail untouched", nullptr,
     [](SimPrinter& p) { p.AddFault(SimFault::Truncate("R", 1000)); }, 0, KeepsSentinel},
    {"0 bytes fail untouched", nullptr,
     [](SimPrinter& p) { p.AddFault(SimFault::Truncate("R", 0)); }, 0, KeepsSentinel},
    // With the acknowledge byte 1507 bytes arrive.
    {"1506 bytes fail untouched", nullptr,
     [](SimPrinter& p) { p.AddFault(SimFault::Truncate("R", 1506)); }, 0, KeepsSentinel},
    {"no answer fails untouched", nullptr, [](SimPrinter& p) { p.AddFault(SimFault::Drop("R")); },
     0, KeepsSentinel},
};

// Runs every row with a fresh rig and a record filled with known values. A failed call must leave
// those values alone, and each call, failed or not, must send exactly one request.
TEST(CommIdentity, PrinterInformationAnswer)
{
    for (const IdentityCase& c : kIdentityCases)
    {
        SCOPED_TRACE(c.szName);
        SimPrinterConfig config = IdentityConfig();
        // Calling an empty std::function throws std::bad_function_call, hence the test before each
        // use.
        if (c.configure)
            c.configure(config);
        SimRig rig(config);
        if (c.fault)
            c.fault(rig.printer);
        PrinterInfo info;
        // These are the values KeepsSentinel looks for. They are set on success rows too, where
        // the answer has to overwrite all but the firmware version.
        std::strcpy(info.szSerialNumber, "sentinel");
        std::strcpy(info.szModel, "kept");
        info.dXMax = -1.0;
        info.nDeviceCount = 3;
        info.nFirmwareVer = 351;
        testing::internal::CaptureStdout();
        EXPECT_EQ(rig.dev.GetPrinterInfo(info), c.nResult);
        const std::string out = testing::internal::GetCapturedStdout();
        c.check(info);
        const std::vector<std::string> sent = rig.Sent();
        // One command in total, also when the answer is short or missing: the call does not ask
        // again. ASSERT stops here because sent[0] is read next.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(SentIs(sent[0], Bytes({'R', 0})));
        // Short answers are logged with their length, while a dropped answer is not held to that
        // message. The result is tested first because successful rows add no fault, and Faults[0]
        // would then read from an empty list.
        if (c.nResult == 0 &&
            !rig.printer.With([](SimPrinterState& s)
                              { return s.Faults[0].Action == SimFaultAction::Drop; }))
        {
            EXPECT_NE(
                out.find("GetPrinterInfo() *** Error: can't read all printer info, date len: "),
                std::string::npos);
        }
    }
}

// Fixes the two numbers in the message: bytes received, then bytes expected. Both include the
// acknowledge byte, so the answer itself is 1507 bytes long.
TEST(CommIdentity, ShortAnswerLineGivesTheLengths)
{
    SimRig rig(IdentityConfig());
    rig.printer.AddFault(SimFault::Truncate("R", 1000));
    PrinterInfo info;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.GetPrinterInfo(info), 0);
    // 1000 bytes and the acknowledge byte arrived.
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "GetPrinterInfo() *** Error: can't read all printer info, date len: 1001 : 1508"),
              std::string::npos);
}

// The length and the pointer are checked before anything is written. The marker 42 survives both
// refusals and is replaced only by the accepted call.
TEST(CommIdentity, UnpackRefusesShortRecords)
{
    unsigned char answer[kPrinterInfoBytes] = {};
    PrinterInfo info;
    info.nPrinterType = 42;
    EXPECT_FALSE(UnpackPrinterInfo(answer, kPrinterInfoBytes - 1, info));
    EXPECT_FALSE(UnpackPrinterInfo(nullptr, kPrinterInfoBytes, info));
    EXPECT_EQ(info.nPrinterType, 42);
    // A record of zero bytes has the full length and is accepted. Its serial number is formatted
    // as a number, which gives "0" and not an empty text.
    EXPECT_TRUE(UnpackPrinterInfo(answer, kPrinterInfoBytes, info));
    EXPECT_EQ(info.nPrinterType, 0);
    EXPECT_STREQ(info.szSerialNumber, "0");
}

// A value outside -0.05 to 0.05 is replaced by zero, not pulled back to the nearer limit. The
// limit itself is allowed: 0.05 stays, while -0.0500001 becomes 0.
TEST(CommIdentity, ClampScaleErrors)
{
    CCommInterface comm;
    // A reference into the object's own record, so the checks below see what ClampScaleErrors
    // changed.
    AxisScaleErrors& e = comm.m_PrinterInfo.AxisScaleError;
    e.XScaleError = 0.06;
    // Every ordered comparison with NaN is false, so a check that only looks for values beyond the
    // limits would let it through.
    e.YScaleError = std::nan("");
    e.ZScaleError = -0.01;
    e.XYScale = 0.05;
    e.XZScale = -0.0500001;
    e.YZScale = -INFINITY;
    comm.ClampScaleErrors();
    EXPECT_EQ(e.XScaleError, 0.0);
    EXPECT_EQ(e.YScaleError, 0.0);
    EXPECT_EQ(e.ZScaleError, -0.01);
    EXPECT_EQ(e.XYScale, 0.05);
    EXPECT_EQ(e.XZScale, 0.0);
    EXPECT_EQ(e.YZScale, 0.0);
}

// Reconnect passes on the transport's own code, here -3, and the connection state has to agree
// with it. A refusal leaves the object able to connect on the next try.
TEST(CommIdentity, ReconnectReturnsTheTransportsAnswer)
{
    SimRig rig;
    rig.Identify();
    rig.dev.Disconnect();
    rig.dev.RefuseConnect(true);
    EXPECT_EQ(rig.dev.Reconnect(), -3) << "a refused printer is not connected";
    EXPECT_FALSE(rig.dev.IsConnected());
    rig.dev.RefuseConnect(false);
    EXPECT_EQ(rig.dev.Reconnect(), 0);
    EXPECT_TRUE(rig.dev.IsConnected());
}

// --- extruders and materials -------------------------------------------------------------

TEST(CommObject, ExtruderCount)
{
    struct Case
    {
        int nNozzles;
        int nValue24;
        double dTemp0;
        double dTemp1;
        int nExpected;
    };
    // The rows sit on both sides of each limit. With a hot first nozzle the second counts from
    // 10.0, stored as 500, and no longer at 9.98, stored as 499. With a cold first nozzle a stored
    // 3 is enough and 0 is not.
    const Case cases[] = {
        {1, 105, 200.0, 200.0, 1},  // one nozzle reported
        {2, 101, 200.0, 200.0, 1},  // record too old to tell
        {2, 102, 200.0, 10.0, 2},   // first nozzle hot, second connected
        {2, 102, 200.0, 9.98, 1},   // second nozzle reads as absent
        {2, 102, 2.0, 0.06, 2},     // cold first nozzle: any reading of the second
        {2, 102, 2.0, 0.0, 1},
    };
    for (const Case& c : cases)
    {
        CCommInterface comm;
        comm.m_PrinterInfo.nNozzleCount = c.nNozzles;
        comm.m_PrinterInfo.nInfoValue24 = c.nValue24;
        PrinterStatus status;
        // The status holds temperatures in fiftieths, so 200.0 is stored as 10000. Rounding
        // matters because a product such as 0.06 * 50 may fall just under 3 and would be cut to 2.
        status.nHeaterTemp[0] = static_cast<int16_t>(std::lround(c.dTemp0 * 50));
        status.nHeaterTemp[1] = static_cast<int16_t>(std::lround(c.dTemp1 * 50));
        comm.SetStatus(status);
        EXPECT_EQ(comm.GetExtruderCount(), c.nExpected)
            << c.nNozzles << " " << c.nValue24 << " " << c.dTemp0 << " " << c.dTemp1;
    }
}

// The extruder's material id is looked up in the list, and the result points into m_Materials.
// Changing that vector can leave the pointer dangling.
TEST(CommObject, ExtruderMaterial)
{
    CCommInterface comm;
    MaterialRecord pla;
    pla.nMaterialID = 7;
    MaterialRecord abs;
    abs.nMaterialID = 9;
    comm.m_Materials = {pla, abs, abs};
    comm.m_PrinterInfo.nMaterialID[0] = 9;
    comm.m_PrinterInfo.nMaterialID[1] = 7;
    EXPECT_EQ(comm.GetExtruderMaterial(0), &comm.m_Materials[1]) << "the first record with the id";
    EXPECT_EQ(comm.GetExtruderMaterial(1), &comm.m_Materials[0]);
    // Id 8 is not in the list, so callers have to expect a null pointer.
    comm.m_PrinterInfo.nMaterialID[1] = 8;
    EXPECT_EQ(comm.GetExtruderMaterial(1), nullptr);
    AssertRecorder asserts;
    // Extruder 0 has id 9 and extruder 1 has id 7 again, so the record returned for index 2 shows
    // which extruder was used instead.
    comm.m_PrinterInfo.nMaterialID[1] = 7;
    EXPECT_EQ(comm.GetExtruderMaterial(2), &comm.m_Materials[0]) << "goes on with extruder 1";
    EXPECT_EQ(asserts.Count("nExtruder==0 || nExtruder==1"), 1);
}

TEST(CommObject, CopiesOutNetworkTextAndJobRecord)
{
    CCommInterface comm;
    comm.m_NetInfoText = "workshop";
    std::string text;
    EXPECT_EQ(comm.GetNetworkInfoText(text), 0);
    EXPECT_EQ(text, "workshop");
    comm.m_CurJobRecord[0] = 0x80;
    comm.m_CurJobRecord[59] = 5;
    // The caller supplies the buffer. Bytes 0 and 59 are the two ends of the 60 that are copied.
    uint8_t record[60] = {};
    comm.GetCurJobRecord(record);
    EXPECT_EQ(record[0], 0x80);
    EXPECT_EQ(record[59], 5);
}

TEST(CommObject, MaybeMasterFollowsTheAccessBits)
{
    CCommInterface comm;
    PrinterStatus status;
    EXPECT_FALSE(comm.IsMaybeMaster());
    for (uint8_t bits : {1, 2, 3})
    {
        // Only the two lowest bits count. The upper four are set as well, to show that they have
        // no influence.
        status.nExtension[0] = static_cast<uint8_t>(0xF0 | bits);
        comm.SetStatus(status);
        EXPECT_TRUE(comm.IsMaybeMaster());
    }
    // 0xFC has every bit set except the lowest two, so the answer must fall back to false.
    status.nExtension[0] = 0xFC;
    comm.SetStatus(status);
    EXPECT_FALSE(comm.IsMaybeMaster());
}

// --- reservation -----------------------------------------------------------------------

TEST(CommReservation, GuardReservesOnlyAFreePrinter)
{
    SimRig rig;
    {
        // The guard holds the printer until the end of this block, and its destructor gives it
        // back.
        DeviceThreadGuard guard(&rig.dev);
        EXPECT_TRUE(guard.Reserved());
        EXPECT_EQ(rig.dev.m_OwnerThread.load(), std::this_thread::get_id());
        {
            // A nested guard on the same thread finds the printer taken. It reports that the
            // thread owns it without having reserved it, so its destructor must leave the owner
            // alone.
            DeviceThreadGuard inner(&rig.dev);
            EXPECT_FALSE(inner.Reserved());
            EXPECT_TRUE(inner.Owned());
        }
        EXPECT_EQ(rig.dev.m_OwnerThread.load(), std::this_thread::get_id())
            << "a guard that did not reserve does not release";
        int nValue = 0;
        EXPECT_EQ(rig.dev.GetVar(1, nValue), kCommOk) << "the reserving thread's exchanges pass";
        int nOther = 0;
        // Starts as true so that the check below fails if the other thread never writes it.
        bool bOwned = true;
        std::thread other(
            [&]
            {
                DeviceThreadGuard foreign(&rig.dev);
                bOwned = foreign.Reserved() || foreign.Owned();
                nOther = rig.dev.GetVar(1, nValue);
            });
        // The join comes before both results are read, and while the outer guard still holds the
        // printer. Without it the reads would race with the thread.
        other.join();
        EXPECT_FALSE(bOwned);
        EXPECT_EQ(nOther, kCommReserved);
    }
    EXPECT_EQ(rig.dev.m_OwnerThread.load(), std::thread::id());
}

TEST(CommReservation, GuardNeedsAConnection)
{
    AssertRecorder asserts;
    // Declared after the recorder and so destroyed before it. An assert raised by the guard's
    // destructor would still find the recorder in place.
    DeviceThreadGuard guard(nullptr);
    EXPECT_FALSE(guard.Reserved());
    EXPECT_FALSE(guard.Owned());
    EXPECT_EQ(asserts.Count("pComm"), 1);
}

}  // namespace
