#pragma once

// The one generator of fill paths of the engine: infill and skins of the
// hatch step, support and raft fills. A region is either filled with lines
// at an angle (a grid of parallel lines at whole multiples of the spacing,
// shifted across the lines) or with concentric rings moving inward.

#include <climits>

#include "geometry/path.h"

// The unset value of a double member of HatchParam.
constexpr double kHatchUnset = -2147483648.0;
// The narrowest spacing of lines or rings: one unit of 0.001 mm. Concentric
// rings closer than that would never empty the region.
constexpr double kMinHatchSpace = 0.001;

// nFillType of concentric rings; any other value fills with lines.
constexpr int kFillConcentric = 2;
constexpr int kFillLines = 1;

// A fill request. Every member after the first two must be set.
struct HatchParam
{
    int nFillType = kFillLines;
    // Lines only: the inset boundary is emitted as a ring before the lines.
    bool bProfile = false;
    int nEntityID = INT_MIN;            // contour ID of every generated contour
    double dFirstOffset = kHatchUnset;  // inset of the region before filling, mm
    double dPathWidth = kHatchUnset;    // path width, mm
    double dHatchSpace = kHatchUnset;   // distance between lines or rings, mm
    double dHatchOffset = kHatchUnset;  // shift of the line grid across the lines, mm
    double dAngle = kHatchUnset;        // line angle, degrees
    double dChordErr = kHatchUnset;     // tolerance of the offsets, mm
    double dMinHatchLen = kHatchUnset;  // shortest line kept, mm
};

// Appends the fill paths of the region to result: rings get the flag, lines
// the flag plus CONTOUR_HATCH, all the request's ID. In the region's frame
// the lines run at -dAngle degrees from the x axis, dHatchOffset + k x
// dHatchSpace from the origin across the lines. A request with an unset
// member or a spacing below kMinHatchSpace is reported and appends nothing.
// Returns 1.
int GenerateFillPaths(const CLayer& region, CLayer& result, const HatchParam& param, int nFlag);
