/*
 * Checks that ParseClampedHex reads upper-case digits up to the first other character, gives 0 for
 * an empty text and stops at 0xFFFFFFFF for larger values.
 */
#include <gtest/gtest.h>

#include "PathPlan/ClampedNumber.h"

namespace
{

TEST(ClampedNumber, HexadecimalIsUpperCaseAndSaturatesBeyondEightDigits)
{
    EXPECT_EQ(ParseClampedHex("1F"), 31u);
    EXPECT_EQ(ParseClampedHex("1f"), 1u);  // lower case stops the number
    EXPECT_EQ(ParseClampedHex("FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseClampedHex("123456789"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseClampedHex("FFFFFFFFFFFFFFFFFFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseClampedHex(""), 0u);
}

}  // namespace
