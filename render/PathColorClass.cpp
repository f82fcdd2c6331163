#include "render/PathColorClass.h"

#include "PathPlan/ScanLayer.h"
#include "foundation/assertreport.h"

namespace
{
// Contour flag bits that pick the kind.
constexpr unsigned kContourProfile = 0x01;
constexpr unsigned kContourInfill = 0x02;
constexpr unsigned kContourSupport = 0x04;
constexpr unsigned kContourRaft = 0x08;
constexpr unsigned kContourLines = 0x10;
constexpr unsigned kContourInner = 0x20;
constexpr unsigned kContourDense = 0x40;

// Tool path flag bits that pick the kind.
constexpr unsigned kPathOuter = 0x01;
constexpr unsigned kPathInner = 0x02;
constexpr unsigned kPathInfill = 0x04;
constexpr unsigned kPathSupport = 0x08;
constexpr unsigned kPathLines = 0x10;
constexpr unsigned kPathDense = 0x20;
constexpr unsigned kPathRaft = 0x40;

// The kind of a region made of a perimeter (0), dense lines (1) or sparse
// lines (2), from the lines and dense bits.
int RegionKind(unsigned nFlags, unsigned nLines, unsigned nDense, int nFirstKind)
{
    if (!(nFlags & nLines))
        return nFirstKind;
    return (nFlags & nDense) ? nFirstKind + 1 : nFirstKind + 2;
}

int ContourKind(unsigned nFlags)
{
    if (nFlags & kContourProfile)
        return (nFlags & kContourInner) ? 1 : 0;
    if (nFlags & kContourInfill)
        return RegionKind(nFlags, kContourLines, kContourDense, 2);
    if (nFlags & kContourSupport)
        return RegionKind(nFlags, kContourLines, kContourDense, 5);
    if (nFlags & kContourRaft)
        return (nFlags & kContourLines) ? 8 : 9;
    return 0;
}

int PathKind(unsigned nFlags)
{
    if (nFlags & kPathOuter)
        return 0;
    if (nFlags & kPathInner)
        return 1;
    if (nFlags & kPathInfill)
        return RegionKind(nFlags, kPathLines, kPathDense, 2);
    if ((nFlags & kPathSupport) && (nFlags & kPathRaft))
        return (nFlags & kPathLines) ? 9 : 8;
    if (nFlags & kPathSupport)
        return RegionKind(nFlags, kPathLines, kPathDense, 5);
    return 0;
}
}  // namespace

int GetContourColorClass(unsigned nFlags, int nExtruder)
{
    // Unsigned arithmetic: an extruder far out of range wraps instead of
    // overflowing.
    return int(unsigned(ContourKind(nFlags)) +
               unsigned(kSecondExtruderClassOffset) * unsigned(nExtruder));
}

int GetPathTypeColorClass(unsigned nFlags, int nExtruder)
{
    return PathKind(nFlags) + (nExtruder >= 1 ? kSecondExtruderClassOffset : 0);
}

int GetGradientColorClass(double dValue, double dFrom, double dTo)
{
    // 31 steps: both ends of the range are classes.
    const double step = (dTo - dFrom) / kLastGradientClass;
    // clang-format off
    HV_ASSERT(step>0 && "The value range is invalid!");
    // clang-format on
    if (!(step > 0))
        return 0;
    // Clamped in double first: an infinite or huge quotient has no int.
    const double dClass = (dValue - dFrom) / step + 0.5;
    if (!(dClass > 0))
        return 0;
    if (dClass >= kLastGradientClass)
        return kLastGradientClass;
    return int(dClass);
}

int GetPathColorClass(const CScanPath& path, unsigned nMode, double dFrom, double dTo)
{
    switch (nMode)
    {
        case kColorModeSingle:
            return kSingleColorClass;
        case kColorModeByKind:
        case kColorModeByExtruder:
            return GetPathTypeColorClass(unsigned(path.m_nPathFlag), path.m_nExtruder);
        case kColorModeBySpeed:
            return GetGradientColorClass(path.m_fSpeed, dFrom, dTo);
        case kColorModeByTemperature:
            return GetGradientColorClass(path.m_nTemperature, dFrom, dTo);
        default:
            return 0;
    }
}
