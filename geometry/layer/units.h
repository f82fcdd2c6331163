#pragma once

// The integer units of the 2D geometry: 0.001 mm in signed 64-bit
// coordinates (the clipping library's IntPoint), which must stay within the
// 32-bit range (about +-2147 m).
//
// Two conversions exist and each caller uses the one its operation names:
// points cut from a mesh and the length tolerances of the band
// simplification are rounded half away from zero; everything computed in
// double by the offsets and the tolerances of the other reducers is
// truncated toward zero.

#include <cmath>
#include <cstdint>

#include "foundation/saturate.h"

constexpr double kUnitsPerMm = 1000.0;
constexpr double kMmPerUnit = 0.001;
// The 32-bit extremes in which unit coordinates are kept.
constexpr int64_t kUnitMax = 2147483647;
constexpr int64_t kUnitMin = -2147483648LL;

// Corner angles are given in degrees and computed with in radians.
constexpr double kDegToRad = M_PI / 180.0;

// Millimetres to units: times 1000, half away from zero, saturated to the
// 32-bit range (NaN gives 0). 1.2345 mm -> 1235, -0.0005 mm -> -1.
int64_t MmToUnits(double dMm);
// Millimetres to units by truncation: the offset distances and the
// tolerances of Optimize, Smooth and the area bound of Simplify.
inline int64_t TruncMmToUnits(double dMm)
{
    return TruncToInt64(dMm * kUnitsPerMm);
}
inline double UnitsToMm(int64_t nUnits)
{
    return static_cast<double>(nUnits) * kMmPerUnit;
}
