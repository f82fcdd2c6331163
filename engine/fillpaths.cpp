#include "engine/fillpaths.h"

#include <algorithm>
#include <cmath>

#include "engine/contourpath.h"
#include "engine/regionops.h"
#include "foundation/assertreport.h"
#include "foundation/saturate.h"
#include "geometry/layer/hatch.h"
#include "geometry/layer/units.h"

namespace
{
constexpr double kDegToRad = 3.141592653589793 / 180.0;

void AppendAll(CLayer& result, CLayer& from)
{
    result.m_Contours.reserve(result.m_Contours.size() + from.m_Contours.size());
    for (CContour& c : from.m_Contours)
        result.m_Contours.push_back(std::move(c));
    from.m_Contours.clear();
}

// Rotates every point about the origin by the angle whose cosine and sine
// are given (truncated to units), shifting y by dy units before or after.
void RotatePoints(CLayer& layer, double c, double s, int64_t nShiftY, bool bShiftAfter)
{
    for (CContour& contour : layer.m_Contours)
    {
        for (ClipperLib::IntPoint& p : contour)
        {
            const auto x = static_cast<double>(p.X);
            const auto y = static_cast<double>(bShiftAfter ? p.Y : p.Y + nShiftY);
            p.X = TruncToInt64(x * c - y * s);
            p.Y = TruncToInt64(x * s + y * c);
            if (bShiftAfter)
                p.Y -= nShiftY;
        }
        contour.m_Box = _BoundBox2<ClipperLib::IntPoint>();
    }
}

// The larger side of the layer's box in units; 0 for an empty layer.
int64_t LargerBoxSide(CLayer& layer)
{
    const _BoundBox2<ClipperLib::IntPoint> box = layer.CalcBoundBox(true);
    if (box.IsUnset())
        return 0;
    return std::max(box.max.X - box.min.X, box.max.Y - box.min.Y);
}

bool IsSet(const HatchParam& param)
{
    HV_ASSERT(param.nEntityID > INT_MIN);
    HV_ASSERT(param.dFirstOffset > INT_MIN);
    HV_ASSERT(param.dPathWidth > INT_MIN);
    HV_ASSERT(param.dHatchSpace > INT_MIN);
    HV_ASSERT(param.dHatchOffset > INT_MIN);
    HV_ASSERT(param.dAngle > INT_MIN);
    HV_ASSERT(param.dChordErr > INT_MIN);
    HV_ASSERT(param.dMinHatchLen > INT_MIN);
    return param.nEntityID > INT_MIN && param.dFirstOffset > INT_MIN &&
           param.dPathWidth > INT_MIN && param.dHatchSpace > INT_MIN &&
           param.dHatchOffset > INT_MIN && param.dAngle > INT_MIN && param.dChordErr > INT_MIN &&
           param.dMinHatchLen > INT_MIN;
}

void FillConcentric(const CLayer& region, CLayer& result, const HatchParam& param, int nFlag)
{
    CLayer ring(region);
    double dDist = -param.dFirstOffset;
    const int64_t nSpace = TruncMmToUnits(param.dHatchSpace);
    // Every ring lies at least one unit inside the one before; more rings
    // than the region is units wide mean the offsets stopped shrinking it.
    const int64_t nMaxRings = LargerBoxSide(ring) / std::max<int64_t>(nSpace, 1) + 2;
    for (int64_t k = 0;; ++k)
    {
        ring.Offset(ring, dDist, true, param.dChordErr);
        if (ring.m_Contours.empty())
            break;
        SetContourMarks(ring, nFlag, param.nEntityID, true);
        result.m_Contours.insert(result.m_Contours.end(), ring.m_Contours.begin(),
                                 ring.m_Contours.end());
        // A step wider than what is left empties it: no offset of huge
        // coordinates is needed to see that.
        if (nSpace >= LargerBoxSide(ring))
            break;
        if (k + 1 >= nMaxRings)
        {
            HV_ASSERT(k + 1 < nMaxRings && "concentric rings stopped shrinking");
            break;
        }
        dDist = -param.dHatchSpace;
    }
}

void FillLines(const CLayer& region, CLayer& result, const HatchParam& param, int nFlag)
{
    CLayer work(region);
    work.Offset(work, -param.dFirstOffset, true, param.dChordErr);
    if (param.bProfile)
    {
        CLayer ring(work);
        SetContourMarks(ring, nFlag, param.nEntityID, true);
        AppendAll(result, ring);
        work.Offset(work, -param.dPathWidth, true, param.dChordErr);
    }
    if (work.m_Contours.empty())
        return;
    const double a = param.dAngle * kDegToRad;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const int64_t nShift = TruncToInt64(param.dHatchOffset * kUnitsPerMm);
    RotatePoints(work, c, s, nShift, true);

    CHatch hatch;
    hatch.Build(work, param.dHatchSpace, param.dMinHatchLen);
    CLayer lines;
    hatch.ToContours(lines);

    RotatePoints(lines, c, -s, nShift, false);
    SetContourMarks(lines, nFlag | CONTOUR_HATCH, param.nEntityID, true);
    AppendAll(result, lines);
}
}  // namespace

int GenerateFillPaths(const CLayer& region, CLayer& result, const HatchParam& param, int nFlag)
{
    if (!IsSet(param))
        return 1;
    // Checked in units as well: a spacing that truncates to no unit would
    // never end the rings and makes no line grid.
    const bool bSpaceOk =
        param.dHatchSpace >= kMinHatchSpace && TruncMmToUnits(param.dHatchSpace) >= 1;
    HV_ASSERT(bSpaceOk && "the fill spacing is below one unit");
    if (!bSpaceOk)
        return 1;
    if (param.nFillType == kFillConcentric)
        FillConcentric(region, result, param, nFlag);
    else
        FillLines(region, result, param, nFlag);
    return 1;
}
