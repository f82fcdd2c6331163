/*
 * Checks that a new printer record starts out as zeros and how the digits of its serial number
 * text become an int, including text that is too large or has no terminator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "PathPlan/HVPrint.h"

TEST(PrinterInfo, ANewRecordIsAllZero)
{
    // Built over bytes that are not zero, so nothing passes by chance.
    alignas(PrinterInfo) unsigned char buffer[sizeof(PrinterInfo)];
    std::memset(buffer, 0xA5, sizeof(buffer));
    // The empty parentheses value-initialise the record, so padding bytes are compared as well.
    const PrinterInfo* valueInitialised = new (buffer) PrinterInfo();
    EXPECT_TRUE(
        std::all_of(buffer, buffer + sizeof(buffer), [](unsigned char c) { return c == 0; }));
    // Placement new took no memory of its own, so the destructor is called by hand and nothing is
    // deleted.
    valueInitialised->~PrinterInfo();

    std::memset(buffer, 0xA5, sizeof(buffer));
    // Without parentheses padding may keep the 0xA5 bytes, so single fields are sampled instead of
    // the whole buffer.
    const PrinterInfo* info = new (buffer) PrinterInfo;
    EXPECT_EQ(info->dInfoValue0, 0.0);
    EXPECT_EQ(info->nPrinterType, 0);
    EXPECT_EQ(info->szModel[63], '\0');
    EXPECT_EQ(info->szSerialNumber[0], '\0');
    EXPECT_EQ(info->szPrinterName[15], u'\0');
    EXPECT_EQ(info->dZMax, 0.0);
    EXPECT_EQ(info->AxisScaleError.YZScale, 0.0);
    EXPECT_EQ(info->nMotionClock, 0);
    EXPECT_EQ(info->dLevelGrid[8], 0.0);
    EXPECT_EQ(info->dMatUsed2, 0.0);
    EXPECT_EQ(info->nDeviceCount, 0u);
    EXPECT_EQ(info->Devices[9].dValues[29], 0.0);
    EXPECT_EQ(info->SerialNumber(), 0);
    info->~PrinterInfo();
}

TEST(PrinterInfo, SerialNumberReadsLeadingDigitsAndSaturates)
{
    struct Case
    {
        const char* szText;
        int nExpected;
    };
    // Reading starts at the first character, so a leading space or minus sign already ends it with
    // 0.
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"51234", 51234},
        {"51234x9", 51234},
        {" 12", 0},
        {"-12", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX},
    };
    for (const Case& c : cases)
    {
        PrinterInfo info;
        // The last byte is not written and keeps the record's own zero as terminator.
        std::strncpy(info.szSerialNumber, c.szText, sizeof(info.szSerialNumber) - 1);
        EXPECT_EQ(info.SerialNumber(), c.nExpected) << '"' << c.szText << '"';
    }
    // A field full of digits without a terminator stops at its end.
    PrinterInfo full;
    std::memset(full.szSerialNumber, '1', sizeof(full.szSerialNumber));
    EXPECT_EQ(full.SerialNumber(), INT_MAX);
    // The length wins over the text: digits after the third are ignored.
    EXPECT_EQ(ParseSerialNumber("123456", 3), 123);
}
