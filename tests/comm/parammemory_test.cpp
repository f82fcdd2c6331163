// Parameter memory slots, the printer parameters written into them, the job
// header of classic printers and the ROM buffer commands.

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/binio.h"
#include "tests/comm/comm_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{

// Reads the first nLen bytes of a slot from the printer's state, without a command. A slot that
// was never written gives an empty string, which differs from one filled with zeros. nLen may be
// at most 60, the size of a slot.
std::string Slot(SimPrinter& printer, int nSlot, size_t nLen)
{
    return printer.With(
        [&](SimPrinterState& s)
        {
            const auto it = s.Slots.find(nSlot);
            if (it == s.Slots.end())
                return std::string();
            return std::string(reinterpret_cast<const char*>(it->second.data()), nLen);
        });
}

// Tells the failures of ReadSD apart: -1 for a size over 60, refused before anything is sent, -2
// for no answer and -3 for an answer that is too short.
TEST(CommParamMemory, ReadSD)
{
    SimRig rig;
    rig.Identify();
    std::array<uint8_t, 60> stored{};
    // Runs from 1 to 59 * 3 + 1 = 178 without repeating, so shifted or swapped bytes would show.
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<uint8_t>(i * 3 + 1);
    rig.printer.With([&](SimPrinterState& s) { s.Slots[41] = stored; });

    uint8_t buf[64] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.ReadSD(41, 61, buf), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ReadSD Error, Max datasize is 60, 61\n");
    // Identify leaves the log empty, so Sent() holds only what the test itself caused.
    EXPECT_TRUE(rig.Sent().empty());

    EXPECT_EQ(rig.dev.ReadSD(41, 60, buf), 0);
    ASSERT_EQ(rig.Sent().size(), 1u);
    EXPECT_TRUE(SentIs(rig.Sent()[0], Bytes({'#', 41, 60})));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 60),
              std::string(reinterpret_cast<const char*>(stored.data()), 60));

    EXPECT_EQ(rig.dev.ReadSD(41, 16, buf), 0);

    // An answer cut to 15 data bytes is one short of the 16 asked for and must not pass as a
    // success.
    rig.printer.AddFault(SimFault::Truncate("#", 15));
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.dev.ReadSD(41, 16, buf), -3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ReadSD  Error Read data from SD, get 16 : 16\n");
    rig.printer.AddFault(SimFault::Drop("#"));
    EXPECT_EQ(rig.dev.ReadSD(41, 16, buf), -2);
}

TEST(CommParamMemory, ReadSDOverUsb)
{
    SimRig rig(SimPrinterConfig::Extended(123, 0x10505), kLinkUsb);
    rig.Identify();
    std::array<uint8_t, 60> stored{};
    stored[0] = 0x42;
    rig.printer.With([&](SimPrinterState& s) { s.Slots[10] = stored; });
    uint8_t buf[16] = {};
    // The marked first byte must land at buf[0] over the USB link too.
    EXPECT_EQ(rig.dev.ReadSD(10, 16, buf), 0);
    EXPECT_EQ(buf[0], 0x42);
}

// Follows the same pattern as ReadSD: -1 for a refused size, -2 for no answer, -3 for a wrong
// reply.
TEST(CommParamMemory, WriteSD)
{
    SimRig rig;
    rig.Identify();
    const std::string data = "0123456789";
    EXPECT_EQ(rig.dev.WriteSD(17, 10, reinterpret_cast<const uint8_t*>(data.data())), 0);
    EXPECT_TRUE(SentIs(rig.Sent()[0], Bytes({'"', 17, 10}) + data));
    EXPECT_EQ(Slot(rig.printer, 17, 10), data);

    // A reply of 9 to a write of ten bytes counts as a failure.
    rig.printer.AddFault(SimFault::Replace("\"", {std::string(1, '\x09')}));
    EXPECT_EQ(rig.dev.WriteSD(17, 10, reinterpret_cast<const uint8_t*>(data.data())), -3);
    rig.printer.AddFault(SimFault::Drop("\""));
    EXPECT_EQ(rig.dev.WriteSD(17, 10, reinterpret_cast<const uint8_t*>(data.data())), -2);

    // Clears the earlier writes, so the empty log at the end speaks for the refused call alone.
    rig.printer.ClearLog();
    AssertRecorder recorder;
    const std::string tooLong(61, 'x');
    EXPECT_EQ(rig.dev.WriteSD(17, 61, reinterpret_cast<const uint8_t*>(tooLong.data())), -1);
    EXPECT_EQ(recorder.Count("datasize < 61"), 1);
    EXPECT_TRUE(rig.Sent().empty());
}

// Source data for the slot images. ExpectedSlots repeats these values by hand, so a change here
// needs the same change there.
PrinterInfo CalibratedInfo()
{
    PrinterInfo info;
    info.dMatTotal1 = 1.25;
    info.dMatAmount1 = 2.5;
    info.dMatUsed1 = 0.75;
    info.dMatTotal2 = 4.5;
    info.dMatAmount2 = 3.0;
    info.dMatUsed2 = 0.5;
    info.nMaterialID[0] = 1001;
    info.nMaterialID[1] = 1002;
    info.nSlot15Value = 7;
    info.dNozzleHeight = 132.5;
    info.dLevelReference = -0.25;
    for (int i = 0; i < 9; ++i)
        info.dLevelGrid[i] = 0.125 * i;
    info.dNozzleDiameter = 0.4;
    // Three of the six are bad on purpose: 0.06, NaN and -0.06 must be stored as 0, while 0.01,
    // -0.02 and 0.03 pass.
    info.AxisScaleError = {0.01, 0.06, std::nan(""), -0.02, -0.06, 0.03};
    for (int i = 0; i < 7; ++i)
        info.dSlot14Values[i] = i + 0.5;
    const char16_t szName[] = u"Bench printer";
    // Copies the 13 characters without the literal's terminating zero.
    std::copy(std::begin(szName), std::end(szName) - 1, info.szPrinterName);
    return info;
}

// The slot images written by hand, field by field, in the order they go.
std::vector<std::pair<int, std::string>> ExpectedSlots()
{
    // Sized up front because each ByteWriter appends to a string inside this vector; growing the
    // vector later could move the strings away from under a writer.
    std::vector<std::pair<int, std::string>> slots(10);
    auto at = [&](size_t i, int nSlot)
    {
        slots[i].first = nSlot;
        return ByteWriter(slots[i].second);
    };
    // The order is amount, used, total, not the order in which CalibratedInfo sets them. Slot 15
    // holds the second material in the same order, but as floats.
    at(0, 12).F64(123460.0).F64(2.5).F64(0.75).F64(1.25);
    at(1, 15).F32(123457.0f).F32(3.0f).F32(0.5f).F32(4.5f).I32(1001).I32(1002).I32(7);
    at(2, 10).F64(123456.0).F64(132.5);
    at(3, 41).F64(123456.0).F64(-0.25);
    at(4, 16)
        .F32(123456.0f)
        .F32(0.0f)
        .F32(0.125f)
        .F32(0.25f)
        .F32(0.375f)
        .F32(0.5f)
        .F32(0.625f)
        .F32(0.75f)
        .F32(0.875f)
        .F32(1.0f);
    at(5, 40).F64(123456.0).F64(0.4);
    // 0.06, NaN and -0.06 are out of range and go as 0.
    at(6, 11).F64(123457.0).F64(0.01).F64(0.0).F64(0.0).F64(-0.02).F64(0.0).F64(0.03);
    at(7, 14).F32(123457.0f).F32(0.5f).F32(1.5f).F32(2.5f).F32(3.5f).F32(4.5f).F32(5.5f).F32(6.5f);
    {
        // 4 + 26 + 6 + 4 = 40 bytes: 13 characters of two bytes each are filled up to 32, with a
        // number before and a zero after.
        ByteWriter name = at(8, 17).I32(123457);
        for (char c : std::string("Bench printer"))
            name.U8(static_cast<uint8_t>(c)).U8(0);
        name.Bytes(std::string(32 - 26, '\0').data(), 6).I32(0);
    }
    // A fixed table that takes nothing from CalibratedInfo. Four entries of 8 bytes (index, two
    // numbers, a name filled to five bytes), the count in front and 24 zeros behind give 4 + 32 +
    // 24 = 60, a full slot.
    at(9, 18)
        .I32(4)
        .U8(0)
        .U8(135)
        .U8(45)
        .Bytes("ABS\0\0", 5)
        .U8(1)
        .U8(105)
        .U8(25)
        .Bytes("PLA\0\0", 5)
        .U8(2)
        .U8(137)
        .U8(45)
        .Bytes("ABS+\0", 5)
        .U8(3)
        .U8(115)
        .U8(20)
        .Bytes("TPU\0\0", 5)
        .Bytes(std::string(24, '\0').data(), 24);
    return slots;
}

TEST(CommParamMemory, SavePrinterParams)
{
    const std::vector<std::pair<int, std::string>> expected = ExpectedSlots();
    // Checks the handwritten images first, so that a slip in ExpectedSlots is reported as such and
    // not as a failure of the device.
    const size_t nSizes[10] = {32, 28, 16, 16, 40, 16, 56, 32, 40, 60};
    for (size_t i = 0; i < 10; ++i)
        ASSERT_EQ(expected[i].second.size(), nSizes[i]) << expected[i].first;
    {
        SCOPED_TRACE("all written");
        SimRig rig;
        rig.Identify();
        // Success is 1 here, while WriteSD reports it as 0.
        EXPECT_EQ(rig.dev.SavePrinterParams(CalibratedInfo()), 1);
        const std::vector<std::string> sent = rig.Sent();
        ASSERT_EQ(sent.size(), 10u);
        for (size_t i = 0; i < 10; ++i)
        {
            SCOPED_TRACE(expected[i].first);
            const std::string& image = expected[i].second;
            EXPECT_TRUE(SentIs(
                sent[i], Bytes({'"', expected[i].first, static_cast<int>(image.size())}) + image));
            EXPECT_EQ(Slot(rig.printer, expected[i].first, image.size()), image);
        }
    }
    {
        SCOPED_TRACE("the slot-16 write fails");
        SimRig rig;
        rig.Identify();
        // Makes the write of the slot-16 command fail on its way out, so that it never reaches the
        // printer or its log.
        rig.dev.ShortWrite(Bytes({'"', 16}));
        testing::internal::CaptureStdout();
        // One failed slot turns the result into -2 but does not stop the others: nine of the ten
        // still go out.
        EXPECT_EQ(rig.dev.SavePrinterParams(CalibratedInfo()), -2);
        testing::internal::GetCapturedStdout();
        const std::vector<std::string> sent = rig.Sent();
        ASSERT_EQ(sent.size(), 9u);
        // i walks the expected slots and j the commands sent. Skipping slot 16 leaves j one
        // behind, which keeps the later slots paired correctly.
        for (size_t i = 0, j = 0; i < 10; ++i)
        {
            if (expected[i].first == 16)
            {
                EXPECT_EQ(Slot(rig.printer, 16, 40), "");
                continue;
            }
            EXPECT_EQ(sent[j++].substr(1, 1), std::string(1, static_cast<char>(expected[i].first)));
            EXPECT_EQ(Slot(rig.printer, expected[i].first, expected[i].second.size()),
                      expected[i].second);
        }
    }
}

// The record is changed in the caller's buffer and also written to the printer. Only ten bytes
// from offset 3 on may differ from before.
TEST(CommParamMemory, WriteJobRecord)
{
    struct Case
    {
        double dSeconds;
        double dAmount;
        int16_t nMinutes;
        int16_t nAmount;
    };
    // Seconds become whole minutes and the amount goes in tenths, both cut off rather than
    // rounded: 5400 / 60 = 90 and 12.3 * 10 = 123, while 59 s and 0.09 give 0. Values beyond 16
    // bits stop at the limits, and NaN becomes 0.
    const Case cases[] = {
        {5400, 12.3, 90, 123},
        {59, 0.09, 0, 0},
        {1e9, 1e9, 32767, 32767},
        {-1e9, -1e9, -32768, -32768},
        {std::nan(""), std::nan(""), 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dSeconds);
        SimRig rig(SimPrinterConfig::Classic(3, 345));
        rig.Identify();
        uint8_t record[60];
        // A pattern without zeros, so that any byte touched outside the ten fields would stand
        // out.
        for (int i = 0; i < 60; ++i)
            record[i] = static_cast<uint8_t>(0xA0 + (i % 16));
        const std::string before(reinterpret_cast<char*>(record), 60);
        EXPECT_EQ(rig.dev.WriteJobRecord(5, record, c.dSeconds, c.dAmount), 0);
        std::string expected = before;
        std::string fields;
        ByteWriter(fields).I16(c.nMinutes).I16(c.nAmount);
        fields += Bytes({24, 3, 5, 14, 7, 9});
        // Two 16-bit numbers and six single bytes make up the ten replaced ones; the length of the
        // record stays 60.
        expected.replace(3, 10, fields);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 60), expected);
        // Record 5 ends up in slot 105.
        EXPECT_EQ(Slot(rig.printer, 105, 60), expected);
    }
}

TEST(CommRomBuffers, WriteInPieces)
{
    SimRig rig(SimPrinterConfig::Classic(3, 331), kLinkUsb);
    rig.Identify();
    const std::string data = []
    {
        std::string d(148, '\0');
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<char>(i);
        return d;
    }();
    // 148 bytes go out as 60 + 60 + 28. The byte after 'u' is 1 for the first piece only, the next
    // is the size of the piece.
    EXPECT_TRUE(rig.dev.WriteRomBuffer(reinterpret_cast<const uint8_t*>(data.data()), 148));
    const std::vector<std::string> sent = rig.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], Bytes({'u', 1, 60}) + data.substr(0, 60));
    EXPECT_EQ(sent[1], Bytes({'u', 0, 60}) + data.substr(60, 60));
    EXPECT_EQ(sent[2], Bytes({'u', 0, 28}) + data.substr(120));
    EXPECT_TRUE(rig.dev.SaveRomBuffer(5));
    EXPECT_EQ(rig.printer.With([](SimPrinterState& s) { return s.RomAreas[5]; }), data);

    rig.printer.ClearLog();
    // Nothing to write counts as a success and sends no command.
    EXPECT_TRUE(rig.dev.WriteRomBuffer(nullptr, 0));
    EXPECT_TRUE(rig.Sent().empty());
    {
        AssertRecorder recorder;
        const std::string big(1024, 'x');
        // 1024 is 0x400, the first size that is refused, and it is refused before any piece is
        // sent.
        EXPECT_FALSE(rig.dev.WriteRomBuffer(reinterpret_cast<const uint8_t*>(big.data()), 1024));
        EXPECT_EQ(recorder.Count("n < 0x400"), 1);
        EXPECT_TRUE(rig.Sent().empty());
    }
    // A piece whose count comes back wrong ends the write at once.
    rig.printer.AddFault(SimFault::Replace("u", {I32(59)}, 2));
    // The second piece is answered with 59 instead of 60, so the third is never sent.
    EXPECT_FALSE(rig.dev.WriteRomBuffer(reinterpret_cast<const uint8_t*>(data.data()), 148));
    EXPECT_EQ(rig.Sent().size(), 2u);
    // The size of the area decides the commit.
    EXPECT_FALSE(rig.dev.SaveRomBuffer(5));
}

TEST(CommRomBuffers, EraseAndSave)
{
    SimRig rig(SimPrinterConfig::Classic(3, 331), kLinkUsb);
    rig.Identify();
    EXPECT_TRUE(rig.dev.EraseRomBuffer(2));
    EXPECT_EQ(rig.Sent().back(), Bytes({'w', 2}));
    // An area number that the printer does not accept gives false, and so does the empty answer
    // below.
    EXPECT_FALSE(rig.dev.EraseRomBuffer(9));
    rig.printer.AddFault(SimFault::Truncate("w", 0));
    EXPECT_FALSE(rig.dev.EraseRomBuffer(2));
    // This fault waits until SaveRomBuffer sends its 'U'; the writes in between use 'u' and are
    // not affected. An answer of 0 means that the commit failed.
    rig.printer.AddFault(SimFault::Replace("U", {I32(0)}));
    const std::string heater(288, 'h');
    EXPECT_TRUE(rig.dev.WriteRomBuffer(reinterpret_cast<const uint8_t*>(heater.data()), 288));
    EXPECT_FALSE(rig.dev.SaveRomBuffer(4));
    // The buffer is written again before the second commit, which now gets the printer's own
    // answer and succeeds.
    EXPECT_TRUE(rig.dev.WriteRomBuffer(reinterpret_cast<const uint8_t*>(heater.data()), 288));
    EXPECT_TRUE(rig.dev.SaveRomBuffer(4));
    EXPECT_EQ(rig.printer.With([](SimPrinterState& s) { return s.RomAreas[4]; }), heater);
}

}  // namespace
