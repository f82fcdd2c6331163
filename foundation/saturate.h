#pragma once

// Conversions of doubles to narrower types that saturate at the target's
// limits instead of invoking undefined behaviour, for values that come from
// files, settings or arithmetic on them.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

// Truncation toward zero that saturates at the limits of the target type; a
// NaN becomes 0. Inline: the motion planner runs them for every record it encodes.
inline int32_t TruncToInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

inline int64_t TruncToInt64(double value)
{
    constexpr double kTwoPow63 = 9223372036854775808.0;
    if (!(value == value))
        return 0;
    if (value >= kTwoPow63)
        return std::numeric_limits<int64_t>::max();
    if (value <= -kTwoPow63)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

inline uint32_t TruncToUint32(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

// Truncation toward zero held within +-limit (limit > 0; NaN: 0), with one
// comparison for the values inside, as nearly all are: the encoder of motion
// records runs it for every axis of every record.
inline int64_t TruncWithin(double value, int64_t limit)
{
    if (std::fabs(value) < static_cast<double>(limit))
        return static_cast<int64_t>(value);
    return value > 0.0 ? limit : value < 0.0 ? -limit : 0;
}

// The value as a float, saturated at the largest finite float (NaN stays NaN).
inline float ClampToFloat(double value)
{
    if (value > static_cast<double>(FLT_MAX))
        return FLT_MAX;
    if (value < -static_cast<double>(FLT_MAX))
        return -FLT_MAX;
    return static_cast<float>(value);
}
