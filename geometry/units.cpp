/*
 * Turns doubles into integers, rounding scaled millimetres or truncating plain values; NaN gives 0
 * and out-of-range values saturate.
 */
#include "geometry/units.h"

#include <cmath>

int64_t MmToUnits(double dMm)
{
    // Halves round away from zero: a scaled -2.5 becomes -3.0 before the cast.
    double v = dMm * kUnitsPerMm;
    v += v > 0 ? 0.5 : -0.5;
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(kUnitMax))
        return kUnitMax;
    if (v <= static_cast<double>(kUnitMin))
        return kUnitMin;
    return static_cast<int32_t>(v);  // toward zero
}

int64_t TruncToInt64(double dValue)
{
    // 2^63: the first double beyond the signed 64-bit range.
    constexpr double kLimit = 9223372036854775808.0;
    // NaN compares false with both limits and would reach the cast, which is undefined for it.
    if (std::isnan(dValue))
        return 0;
    if (dValue >= kLimit)
        return INT64_MAX;
    if (dValue <= -kLimit)
        return INT64_MIN;
    return static_cast<int64_t>(dValue);
}
