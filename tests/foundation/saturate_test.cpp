/*
 * Checks conversions from double to narrower types at and beyond their limits. Casting an
 * out-of-range double to an integer is undefined in C++, so the range has to be settled before the
 * cast.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "foundation/saturate.h"

TEST(Saturate, TruncationSaturatesAtTheTargetsLimits)
{
    EXPECT_EQ(TruncToInt32(-2.9), -2);
    EXPECT_EQ(TruncToInt32(1e20), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(TruncToInt32(-1e20), std::numeric_limits<int32_t>::min());
    // NaN compares false with every limit, so range checks alone do not catch it; it has its own
    // result, 0.
    EXPECT_EQ(TruncToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(TruncToInt64(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(TruncToInt64(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(TruncToInt64(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(TruncToUint32(-5.0), 0u);
    EXPECT_EQ(TruncToUint32(1e10), 0xFFFFFFFFu);
    EXPECT_EQ(TruncToUint32(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(ClampToFloat(1e300), FLT_MAX);
    EXPECT_EQ(ClampToFloat(-1e300), -FLT_MAX);
    EXPECT_EQ(ClampToFloat(0.5), 0.5f);
}

TEST(Saturate, TruncationWithinALimit)
{
    EXPECT_EQ(TruncWithin(12.9, 100), 12);
    EXPECT_EQ(TruncWithin(-12.9, 100), -12);
    // The limit is inclusive and applies to both signs: 100.0 stays 100, -1e300 becomes -100.
    EXPECT_EQ(TruncWithin(100.0, 100), 100);
    EXPECT_EQ(TruncWithin(1e300, 100), 100);
    EXPECT_EQ(TruncWithin(-1e300, 100), -100);
    EXPECT_EQ(TruncWithin(std::numeric_limits<double>::infinity(), 100), 100);
    EXPECT_EQ(TruncWithin(std::numeric_limits<double>::quiet_NaN(), 100), 0);
}
