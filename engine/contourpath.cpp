#include "engine/contourpath.h"

#include <climits>
#include <cmath>

#include "foundation/assertreport.h"
#include "foundation/saturate.h"
#include "geometry/layer/units.h"

namespace
{
// Loop type bits of a scan path.
constexpr int kPathFirstRing = 0x1;
constexpr int kPathInnerRing = 0x2;
constexpr int kPathFill = 0x4;
constexpr int kPathSupport = 0x8;
constexpr int kPathOpen = 0x10;
constexpr int kPathDense = 0x20;
constexpr int kPathRaft = 0x40;

// The contour flag a path of an inner first ring gets back.
constexpr int kInnerRingFlag = CONTOUR_PROFILE | CONTOUR_INNER;

// Point flags of a path: an ordinary point, the first or last printed point
// of a lead range, a lead point.
constexpr int32_t kPointPrinted = 0;
constexpr int32_t kPointLeadEnd = 1;
constexpr int32_t kPointLead = 2;

// The usage of a path is kept in the single-precision scale of the task
// file's readers.
constexpr double kUsageScale = static_cast<double>(0.0001f);
// The withdraw value of a first point carries 0.001 beside its whole
// millimetres, so that a zero withdraw still reads as one.
constexpr double kWithdrawMark = 0.001;
// A rollback fraction above a half would take more than the withdraw gives.
constexpr double kMaxRollbackFraction = 0.51;
}  // namespace

int GetPathType(const CContour& contour)
{
    const int f = contour.m_nContourFlag;
    int nType = 0;
    if (f & CONTOUR_PROFILE)
        nType = (f & CONTOUR_INNER) ? kPathInnerRing : kPathFirstRing;
    else if (f & CONTOUR_INFILL)
        nType = kPathFill;
    else if (f & (CONTOUR_SUPPORT | CONTOUR_RAFT))
        nType = kPathSupport;
    else
        HV_ASSERT(0);
    if (((f & CONTOUR_PROFILE) && (f & CONTOUR_UNCLOSED)) || (f & CONTOUR_HATCH))
        nType |= kPathOpen;
    if (f & CONTOUR_DENSE)
        nType |= kPathDense;
    if (f & CONTOUR_RAFT)
        nType |= kPathRaft;
    return nType;
}

int GetContourFlag(const CScanPath& path)
{
    const int t = path.m_nPathFlag;
    int nFlag = 0;
    if (t & kPathFirstRing)
        nFlag = CONTOUR_PROFILE;
    else if (t & kPathInnerRing)
        nFlag = kInnerRingFlag;
    else if (t & kPathFill)
        nFlag = CONTOUR_INFILL;
    else if (t & kPathSupport)
        nFlag = CONTOUR_SUPPORT;
    else
        HV_ASSERT(0);
    if (t & kPathOpen)
        nFlag |= CONTOUR_UNCLOSED;
    if (t & kPathDense)
        nFlag |= CONTOUR_DENSE;
    if (t & kPathRaft)
        nFlag |= CONTOUR_RAFT;
    nFlag |= (path.m_nExtruder & CONTOUR_EXTRUDER_MASK) << CONTOUR_EXTRUDER_SHIFT;
    return nFlag;
}

void ConvertToPath(const CContour& c, CScanPath& path, double dFlow, double dWithdraw, float dx,
                   float dy, double dDensity)
{
    // clang-format off
    HV_ASSERT(c.size()>1 && "the contour is empty or only one point!");
    // clang-format on
    path.m_nPathID = c.m_nContourID;
    path.m_nPathFlag = GetPathType(c);
    path.m_fPrintTime = 0;
    path.m_fMaterialUsage = 0;

    // Points before n0 and after n1 lead into and out of the path.
    int64_t n0 = 0;
    int64_t n1 = INT_MAX;
    if (c.m_nValues.size() == 2)
    {
        n0 = c.m_nValues[0];
        n1 = static_cast<int64_t>(c.size()) - 1 - c.m_nValues[1];
        HV_ASSERT(n0 < n1);
    }
    path.m_vecList.clear();
    path.m_vecList.reserve(c.size() + 10);

    // Whole millimetres are withdrawn; the fraction is rolled back.
    const double dWhole = std::trunc(dWithdraw);
    const double w = dWhole + kWithdrawMark;
    if (!(w >= 0.0))
        HvReportAssertion("dWithdraw>=0.0 && \"Withdraw can't be negative\"", __FILE__, __LINE__);
    if (!(dWithdraw - dWhole < kMaxRollbackFraction))
        HvReportAssertion(
            "(dWithdraw-int(dWithdraw)) < 0.51 && \"the rollback scale of withdraw "
            "lenght is great 0.5, error.\"",
            __FILE__, __LINE__);

    const float fSpeed = path.m_fSpeed;
    for (size_t i = 0; i < c.size(); ++i)
    {
        const ClipperLib::IntPoint& p = c[i];
        double s = 0;
        if (i > 0)
        {
            const auto ddx = static_cast<double>(p.X - c[i - 1].X);
            const auto ddy = static_cast<double>(p.Y - c[i - 1].Y);
            s = std::sqrt(ddx * ddx + ddy * ddy) * kMmPerUnit;
        }
        const auto n = static_cast<int64_t>(i);
        const int32_t nFlag = (n < n0 || n > n1)     ? kPointLead
                              : (n == n0 || n == n1) ? kPointLeadEnd
                                                     : kPointPrinted;
        const ScanPoint point(static_cast<float>(static_cast<double>(p.X) * kMmPerUnit) + dx,
                              static_cast<float>(static_cast<double>(p.Y) * kMmPerUnit) + dy,
                              path.m_fZ, static_cast<float>(dFlow * s), fSpeed, nFlag);
        path.m_vecList.push_back(point);
        path.m_fMaterialUsage += static_cast<float>(dFlow * s);
        // A path without a speed has no time of its own; the print job
        // estimates it.
        if (fSpeed > 0)
            path.m_fPrintTime += static_cast<float>(s) / fSpeed;
    }
    // clang-format off
    HV_ASSERT(path.m_vecList.size()>1 && "the path.m_vecList is empty or only one point after convert contour!");
    // clang-format on
    // The first point never extrudes: its e carries the withdraw value.
    if (!path.m_vecList.empty())
        path.m_vecList.front().a() = static_cast<float>(w);
    path.m_fMaterialUsage =
        static_cast<float>(static_cast<double>(path.m_fMaterialUsage) * kUsageScale * dDensity);
}

void ConvertToContour(const CScanPath& path, CContour& contour, float dx, float dy, float fWidth)
{
    contour.m_nContourID = path.m_nPathID;
    contour.m_nContourFlag = GetContourFlag(path);
    contour.m_dWidth = fWidth;
    contour.reserve(contour.size() + path.m_vecList.size());
    for (const ScanPoint& p : path.m_vecList)
    {
        contour.emplace_back(TruncToInt64(static_cast<double>(p.x() + dx) * kUnitsPerMm),
                             TruncToInt64(static_cast<double>(p.y() + dy) * kUnitsPerMm));
    }
    contour.GetBoundBox(true);
}

void ConvertToLayer(CScanLayer& scanLayer, double dThickness, float dx, float dy, float dz,
                    CLayer& layer)
{
    ScanPathList* paths = scanLayer.GetPaths();
    if (!paths)
        return;
    layer.m_Contours.reserve(layer.m_Contours.size() + paths->size());
    layer.m_dHeight = static_cast<double>(scanLayer.m_fZ + dz);
    layer.m_dThickness = dThickness;
    for (const CScanPath* path : *paths)
    {
        layer.m_Contours.emplace_back();
        if (!path)
            continue;
        // A layer without a thickness (a damaged task) shows its paths at
        // an unknown width rather than an infinite one.
        const float fWidth =
            dThickness > 0 ? static_cast<float>(path->FirstSegmentFeedRatio() * 0.1 / dThickness)
                           : 0.0f;
        ConvertToContour(*path, layer.m_Contours.back(), dx, dy, fWidth);
    }
}

void CopyContoursByFlag(const CLayer& layer, CLayer& out, int nMask)
{
    out.m_dHeight = layer.m_dHeight;
    out.m_dThickness = layer.m_dThickness;
    for (const CContour& c : layer.m_Contours)
    {
        if (!c.empty() && (c.m_nContourFlag & nMask) != 0)
            out.m_Contours.push_back(c);
    }
}

void CopyContoursByID(const CLayer& layer, CLayer& out, const std::set<int>& ids)
{
    out.m_dHeight = layer.m_dHeight;
    out.m_dThickness = layer.m_dThickness;
    for (const CContour& c : layer.m_Contours)
    {
        if (!c.empty() && ids.count(c.m_nContourID) != 0)
            out.m_Contours.push_back(c);
    }
}
