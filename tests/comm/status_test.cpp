// The live status: where it comes from, stale, failed and short answers, the
// access bits, and the record built from single variables.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "foundation/binio.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

// Each field gets a value that no answer used with it carries, so a field overwritten by a failed
// or stale read shows up. Job state 8 matters most, because it is the field a failed read changes.
PrinterStatus Sentinel()
{
    PrinterStatus status;
    status.nMachineMode = 9;
    status.nJobState = 8;
    status.nVar94 = 1234;
    status.fAxisPos[3] = 4.5f;
    status.nExtension[0] = 0x41;
    return status;
}

// The job state is a parameter because it separates the two outcomes: a stale answer leaves 8, a
// failed one through GetPrinterStatus puts kUnreachable there. The other fields must survive both.
// The unary plus makes a temporary copy, so the macro's reference parameters don't bind to the
// field itself.
void ExpectSentinelBut(const PrinterStatus& status, uint8_t nJobState)
{
    EXPECT_EQ(status.nMachineMode, 9);
    EXPECT_EQ(status.nJobState, nJobState);
    EXPECT_EQ(+status.nVar94, 1234);
    EXPECT_EQ(+status.fAxisPos[3], 4.5f);
    EXPECT_EQ(status.nExtension[0], 0x41);
}

// Builds the raw answer to 'r'. Bytes 40 to 42 stay zero, so the little-endian variable 94 reads
// as 0x21. Byte 55 is the first byte of the extension, which follows 55 bytes of fixed fields.
std::string StatusBytes(uint8_t nMode, uint8_t nJob, uint8_t nByte55)
{
    std::string bytes(PrinterStatus::kBytes, '\0');
    bytes[0] = static_cast<char>(nMode);
    bytes[1] = static_cast<char>(nJob);
    bytes[39] = 0x21;  // variable 94
    bytes[55] = static_cast<char>(nByte55);
    return bytes;
}

// The printer's variable 16 is set to 2 and must arrive as the job state by either route. The
// first command sent tells which route was taken: 'r' for the whole record, 'v' for single
// variables.
TEST(CommStatus, SourceOfTheStatus)
{
    struct Case
    {
        const char* szName;
        bool bCorvid;
        int nLink;
        int nVersion;  // system version on extended firmware, else firmware version
        bool bLive;
    };
    // The USB pairs sit on both sides of the switch: 0x10409 against 0x1040A on extended firmware,
    // 339 against 340 on classic. The network rows use versions below those limits and still
    // expect the live record.
    const Case cases[] = {
        {"network, extended", true, kLinkNetwork, 0x10409, true},
        {"network, classic firmware 100", false, kLinkNetwork, 100, true},
        {"USB, extended 0x10409", true, kLinkUsb, 0x10409, false},
        {"USB, extended 0x1040A", true, kLinkUsb, 0x1040A, true},
        {"USB, classic firmware 339", false, kLinkUsb, 339, false},
        {"USB, classic firmware 340", false, kLinkUsb, 340, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig(c.bCorvid ? SimPrinterConfig::Extended(7, c.nVersion)
                             : SimPrinterConfig::Classic(7, c.nVersion),
                   c.nLink);
        rig.Identify();
        rig.printer.SetVar(16, 2);
        EXPECT_EQ(rig.dev.GetPrinterStatus(), 1);
        EXPECT_EQ(rig.dev.GetStatus().nJobState, 2);
        const std::vector<std::string> sent = rig.Sent();
        ASSERT_FALSE(sent.empty());
        if (c.bLive)
        {
            EXPECT_TRUE(SentIs(sent[0], Bytes({'r', 1})));
            // Extended firmware needs a second exchange for the access code, while classic
            // firmware is done after the record.
            ASSERT_EQ(sent.size(), c.bCorvid ? 2u : 1u);
            if (c.bCorvid)
            {
                EXPECT_TRUE(SentIs(sent[1], Bytes({'E', 0x01})));
            }
        }
        else
        {
            // Of the 43 exchanges, 13 come before the position hold is set, 24 lie between setting
            // and releasing it, and 4 follow, as the indexes 13 and 38 in
            // RecordFromVariablesByteByByte show.
            EXPECT_TRUE(SentIs(sent[0], Bytes({'v', 0})));
            EXPECT_EQ(sent.size(), 43u) << "one exchange per variable and axis";
        }
    }
}

// The printer info is filled by hand instead of through Identify, so version 0 reaches the check.
// The recorder has to exist before the status is read, and it matches on the text of the asserted
// expression, so rewording that expression breaks this test.
TEST(CommStatus, OldFirmwareBelowVersion100IsReported)
{
    AssertRecorder asserts;
    SimRig rig(SimPrinterConfig::Classic(7, 345), kLinkUsb);
    rig.dev.m_PrinterInfo.nSystemType = 320;
    rig.dev.m_PrinterInfo.nFirmwareVer = 0;
    rig.dev.GetPrinterStatus();
    EXPECT_EQ(asserts.Count("m_PrinterInfo.nFirmwareVer>=100"), 1);
}

// A stale answer counts as success: the result is 1, the old record stays whole and 'm' goes out.
// A missing or short answer gives 0, marks the job state unreachable and sends nothing more.
TEST(CommStatus, StaleFailedAndShortAnswers)
{
    struct Case
    {
        const char* szName;
        SimFault fault;
        int nResult;
        uint8_t nJobState;
        bool bRefresh;  // 'm' follows
    };
    // The stale answers carry job state 1, so a record that was copied after all would show 1
    // instead of 8.
    const Case cases[] = {
        {"first byte 4 is stale", SimFault::Replace("r\x01", {StatusBytes(4, 1, 0)}), 1, 8, true},
        {"first byte 127 is stale", SimFault::Replace("r\x01", {StatusBytes(127, 1, 0)}), 1, 8,
         true},
        {"no answer", SimFault::Drop("r\x01"), 0, PrinterStatus::kUnreachable, false},
        {"62 bytes", SimFault::Truncate("r\x01", 61), 0, PrinterStatus::kUnreachable, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig(SimPrinterConfig::Classic(7, 345));
        rig.Identify();
        rig.dev.SetStatus(Sentinel());
        rig.printer.AddFault(c.fault);
        EXPECT_EQ(rig.dev.GetPrinterStatus(), c.nResult);
        ExpectSentinelBut(rig.dev.GetStatus(), c.nJobState);
        const std::vector<std::string> sent = rig.Sent();
        // The exact count also rules out a second 'r' after a failure, and it guards the index
        // below.
        ASSERT_EQ(sent.size(), c.bRefresh ? 2u : 1u);
        if (c.bRefresh)
        {
            EXPECT_TRUE(SentIs(sent[1], Bytes({'m'})));
        }

        // The same on a record of the caller's.
        PrinterStatus own = Sentinel();
        // Clearing first keeps the same fault from being registered twice for the second read.
        rig.printer.ClearFaults();
        rig.printer.AddFault(c.fault);
        EXPECT_EQ(rig.dev.GetPrinterStatus(own), c.nResult);
        ExpectSentinelBut(own, c.nJobState);
    }
}

// 0x80 is -128 as a signed byte and 128 as an unsigned one. It must not be taken for stale like 4
// and 127, and it must be stored unsigned. Variable 94 shows that the rest of the record was
// copied too.
TEST(CommStatus, NegativeFirstByteIsAFreshRecord)
{
    SimRig rig(SimPrinterConfig::Classic(7, 345));
    rig.Identify();
    rig.printer.AddFault(SimFault::Replace("r\x01", {StatusBytes(0x80, 2, 0)}));
    EXPECT_EQ(rig.dev.GetPrinterStatus(), 1);
    EXPECT_EQ(rig.dev.GetStatus().nMachineMode, 0x80);
    EXPECT_EQ(+rig.dev.GetStatus().nVar94, 0x21);
}

// The low two bits of the first extension byte are replaced by the access code, while the upper
// six stay as the printer sent them.
TEST(CommStatus, AccessBits)
{
    struct Case
    {
        const char* szName;
        bool bCorvid;
        int32_t nAccess;  // the printer's answer to 'E' 0x01
        bool bAccessFails;
        uint8_t nExpected;
    };
    // The status answer holds 0xFF there, so access 2 must clear a bit: 0xFC | 2 is 0xFE. Access 7
    // is cut to 3. For -5 a plain mask would also give 3, so a negative code has to be caught
    // before masking; it counts as no access, like a failed read.
    const Case cases[] = {
        {"classic firmware", false, 0, false, 0xFC | 1},
        {"extended, access 2", true, 2, false, 0xFC | 2},
        {"extended, low two bits only", true, 7, false, 0xFC | 3},
        {"extended, negative code", true, -5, false, 0xFC},
        {"extended, access read fails", true, 3, true, 0xFC},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        SimRig rig(c.bCorvid ? SimPrinterConfig::Extended(7, 0x10505)
                             : SimPrinterConfig::Classic(7, 345));
        rig.Identify();
        rig.printer.With([&](SimPrinterState& s) { s.nAccess = c.nAccess; });
        rig.printer.AddFault(SimFault::Replace("r\x01", {StatusBytes(3, 1, 0xFF)}));
        if (c.bAccessFails)
            rig.printer.AddFault(SimFault::Drop("E\x01"));
        EXPECT_EQ(rig.dev.GetPrinterStatus(), 1) << "the access read never fails the status";
        EXPECT_EQ(rig.dev.GetStatus().nExtension[0], c.nExpected);
        // Either of the two bits is enough, and the answer comes from the status just read.
        EXPECT_EQ(rig.dev.IsMaybeMaster(), (c.nExpected & 3) != 0);
    }
}

// Fills the variables with distinct values, writes the expected record by hand in field order and
// compares the two byte for byte.
TEST(CommStatus, RecordFromVariablesByteByByte)
{
    SimRig rig(SimPrinterConfig::Classic(7, 339), kLinkUsb);
    rig.Identify();
    SimPrinter& p = rig.printer;
    p.SetVar(0, 3);
    p.SetVar(16, 2);
    // Wider than its 16-bit field: the record keeps the low half, 0x2345.
    p.SetVar(10, 0x12345);
    // Stored in tenths, so 12.5 becomes 125.
    p.SetVarFloat(11, 12.5f);
    // Variables 77 and 76 share one 32-bit field: 0x10 moves up eight bits to 0x1000, and 42 is
    // added.
    p.SetVar(77, 0x10);
    p.SetVar(76, 42);
    // Temperatures are stored in fiftieths of a degree: 210.5 gives 10525, 60.02 gives 3001 and
    // -1.5 gives -75.
    p.SetVarFloat(6, 210.5f);
    p.SetVarFloat(7, 60.02f);
    p.SetVarFloat(8, 0.0f);
    p.SetVarFloat(9, -1.5f);
    p.SetVar(20, 1);
    p.SetVar(22, 5);
    p.SetVar(2, 5);
    p.SetVar(24, 1);
    p.SetVar(34, 1);
    p.SetVar(30, 3);
    p.SetVar(3, 0x0F);
    p.SetVar(40, 1);
    p.SetVar(5, 2);
    p.SetVar(33, 1);
    p.SetVar(94, -9);
    p.SetVar(95, 123456);
    p.SetVar(86, 0xA5);
    p.SetVar(87, 0x5A);
    p.With(
        [](SimPrinterState& s)
        {
            // Positions are steps divided by the axis's steps per millimetre. 800 steps give 10.0
            // at 80 per mm, 4000 give the same at 400, and 50 give 0.5 at 100.
            s.AxisSteps[0] = 800;
            s.AxisSteps[1] = -1600;
            s.AxisSteps[2] = 4000;
            s.AxisSteps[3] = 50;
        });

    std::string expected;
    // Sums and ORs stand for several small fields in one byte. For example, 5 + 8 + 32 + 192 is
    // 0xED, and a field shifted or masked wrongly changes it.
    ByteWriter(expected)
        .U8(3)
        .U8(2)
        .U16(0x2345)
        .I16(125)
        .U32(0x1000 + 42)
        .I16(10525)
        .I16(3001)
        .I16(0)
        .I16(-75)
        .U8(1 | 4)
        .U8(5 + 8 + 32 + 192)
        .U8(7)
        .U8(16)
        .U8(2 + 64)
        .F32(10.0f)
        .F32(-20.0f)
        .F32(10.0f)
        .F32(0.5f)
        .I32(-9)
        .I32(123456)
        .I32(0xA5)
        .I32(0x5A);
    // The variables have nothing for the extension, so its eight bytes are filled with 0xFF,
    // taking the record from 55 to 63 bytes.
    expected += std::string(8, '\xFF');
    ASSERT_EQ(expected.size(), PrinterStatus::kBytes);

    PrinterStatus status;
    EXPECT_EQ(rig.dev.ReadStatusByVars(status), 1);
    std::string actual(PrinterStatus::kBytes, '\0');
    status.ToBytes(reinterpret_cast<unsigned char*>(&actual[0]));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(static_cast<uint8_t>(actual[i]), static_cast<uint8_t>(expected[i]))
            << "byte " << i;
    }
    // Reading the bytes back must keep the sign of a 16-bit temperature.
    EXPECT_EQ(+PrinterStatus::FromBytes(reinterpret_cast<const unsigned char*>(expected.data()))
                   .nHeaterTemp[3],
              -75);

    // The printer's own record of the same variables matches but for the extension.
    rig.dev.m_nConnectType = kLinkNetwork;
    PrinterStatus live;
    EXPECT_EQ(rig.dev.GetPrinterStatus(live), 1);
    std::string liveBytes(PrinterStatus::kBytes, '\0');
    live.ToBytes(reinterpret_cast<unsigned char*>(&liveBytes[0]));
    EXPECT_EQ(liveBytes.substr(0, 55), expected.substr(0, 55));
    EXPECT_EQ(live.nExtension[0], 1) << "classic printers always grant access";

    // The position hold brackets the axis reads.
    const std::vector<std::string> sent = rig.Sent();
    // Both start at 0, so a hold command that was never sent fails the index checks below.
    size_t nHoldOn = 0, nHoldOff = 0;
    for (size_t i = 0; i < sent.size(); ++i)
    {
        if (sent[i] == Bytes({'V', 148}) + I32(999))
            nHoldOn = i;
        if (sent[i] == Bytes({'V', 148}) + I32(0))
            nHoldOff = i;
    }
    EXPECT_EQ(nHoldOn, 13u);
    EXPECT_EQ(nHoldOff, 38u);
}

// The dropped answer falls while the hold is set. The release must still be the very next command,
// or the printer would be left holding. The caller's record stays untouched, since this function
// doesn't mark it unreachable itself.
TEST(CommStatus, FailureInTheAxisLoopReleasesThePositionHold)
{
    SimRig rig(SimPrinterConfig::Classic(7, 339), kLinkUsb);
    rig.Identify();
    rig.printer.AddFault(SimFault::Drop(Bytes({'p', '2'})));
    PrinterStatus status = Sentinel();
    EXPECT_EQ(rig.dev.ReadStatusByVars(status), 0);
    ExpectSentinelBut(status, 8);
    const std::vector<std::string> sent = rig.Sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], Bytes({'p', '2'}));
    EXPECT_EQ(sent.back(), Bytes({'V', 148}) + I32(0));

    // Through the status read the record is marked unreachable instead.
    rig.dev.SetStatus(Sentinel());
    rig.printer.ClearFaults();
    rig.printer.AddFault(SimFault::Drop(Bytes({'v', 95})));
    EXPECT_EQ(rig.dev.GetPrinterStatus(), 0);
    ExpectSentinelBut(rig.dev.GetStatus(), PrinterStatus::kUnreachable);
}

// Converting an out-of-range float or NaN to an integer is undefined in C++, so the conversions
// must clamp first.
TEST(CommStatus, HostileValuesStayDefined)
{
    SimRig rig(SimPrinterConfig::Classic(7, 339), kLinkUsb);
    rig.Identify();
    rig.printer.SetVarFloat(6, 1e30f);
    // SetVar stores the raw bits, which the reader then takes as a float.
    rig.printer.SetVar(7, 0x7FC00000);         // NaN
    rig.printer.SetVar(11, 0x7F800000);        // infinity
    rig.dev.m_PrinterInfo.dStepsPerMM[0] = 0;  // a printer that reports no steps
    // Nonzero on purpose: 5 divided by 0 is infinity, which is clamped to FLT_MAX, whereas 0
    // divided by 0 would be NaN.
    rig.printer.With([](SimPrinterState& s) { s.AxisSteps[0] = 5; });
    PrinterStatus status;
    EXPECT_EQ(rig.dev.ReadStatusByVars(status), 1);
    // 1e30 times 50 is held at 0x7FFFFFFF, whose low half 0xFFFF is -1 as a signed 16-bit value.
    // The infinity in variable 11 ends the same way.
    EXPECT_EQ(+status.nHeaterTemp[0], -1) << "saturated to the largest int, then its low 16 bits";
    EXPECT_EQ(+status.nHeaterTemp[1], 0) << "NaN reads as 0";
    EXPECT_EQ(+status.nVar11x10, -1);
    EXPECT_EQ(+status.fAxisPos[0], FLT_MAX);
}

}  // namespace
