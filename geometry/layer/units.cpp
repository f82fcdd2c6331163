/*
 * Converts millimetres to saturated integer units.
 */
#include "geometry/layer/units.h"

#include <cmath>

int64_t MmToUnits(double dMm)
{
    double v = dMm * kUnitsPerMm;
    v += v > 0 ? 0.5 : -0.5;
    // NaN would fail both range tests below and reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(kUnitMax))
        return kUnitMax;
    if (v <= static_cast<double>(kUnitMin))
        return kUnitMin;
    return static_cast<int32_t>(v);  // toward zero
}
