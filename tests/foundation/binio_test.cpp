/*
 * Writes fields with ByteWriter and reads them back with ByteReader in the same order, then checks
 * the failure state of the reader and the fixed-width text fields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/binio.h"

TEST(ByteIo, LittleEndianFieldsRoundTrip)
{
    std::string strBytes;
    ByteWriter(strBytes)
        .U8(0xAB)
        .I16(-2)
        .U32(0x01020304)
        .I64(-5)
        .F32(1.5f)
        .F64(-0.25)
        .Put(u'\u00e9');
    EXPECT_EQ(strBytes.size(), 1u + 2 + 4 + 8 + 4 + 8 + 2);
    // One byte for U8 and two for I16 come first, so the U32 starts at offset 3.
    EXPECT_EQ(static_cast<unsigned char>(strBytes[3]), 0x04u);  // low byte first

    ByteReader reader(strBytes.data(), strBytes.size());
    EXPECT_EQ(reader.U8(), 0xAB);
    EXPECT_EQ(reader.I16(), -2);
    EXPECT_EQ(reader.U32(), 0x01020304u);
    EXPECT_EQ(reader.I64(), -5);
    EXPECT_EQ(reader.F32(), 1.5f);
    EXPECT_EQ(reader.F64(), -0.25);
    EXPECT_EQ(reader.Read<char16_t>(), u'\u00e9');
    EXPECT_TRUE(reader.Ok());
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(ByteIo, ReadsPastTheEndFailAndStayFailed)
{
    const char bytes[3] = {1, 2, 3};
    ByteReader reader(bytes, sizeof bytes);
    EXPECT_TRUE(reader.HasRecords(3, 1));
    // The product of count and record size does not fit in 64 bits, and the check still has to say
    // no.
    EXPECT_FALSE(reader.HasRecords(std::numeric_limits<uint64_t>::max(), 50));
    // Four bytes are wanted and three are there: the read gives 0 and marks the reader as failed.
    EXPECT_EQ(reader.U32(), 0u);
    EXPECT_FALSE(reader.Ok());
    EXPECT_EQ(reader.U8(), 0u);  // even though one byte would fit
    // Offset 0 is within the data, but a failed reader does not recover by seeking.
    EXPECT_FALSE(reader.Seek(0));
}

TEST(ByteIo, FixedTextIsCutAndPadded)
{
    std::string strBytes;
    ByteWriter(strBytes).FixedText("abcdef", 4).FixedText("x", 3);
    // The explicit length keeps the two padding zeros in the comparison.
    EXPECT_EQ(strBytes, std::string("abcdx\0\0", 7));
}
