#include "geometry/layer/clipping.h"

#include <algorithm>
#include <string>

#include "foundation/assertreport.h"
#include "foundation/exceptionguard.h"
#include "geometry/layer/units.h"
#include "geometry/path.h"

namespace
{

// The frame an inverted union is made in (see CLayer::Offset): the 32-bit
// extremes, beyond every contour.
bool IsInversionFrame(const Path& path)
{
    _BoundBox2<IntPoint> box;
    for (const IntPoint& p : path)
        box.AddPoint(p);
    return box.min.X == kUnitMin && box.min.Y == kUnitMin && box.max.X == kUnitMax &&
           box.max.Y == kUnitMax;
}

void ReportClipperFailure(const char* szWhat, int nLine)
{
    const std::string strExpr = std::string("clipping library: ") + szWhat;
    HvReportAssertion(strExpr.c_str(), __FILE__, nLine);
}

// Runs fn; an exception becomes a report naming the wrapper's line, and false.
template <typename Fn>
bool Guarded(int nLine, Fn&& fn)
{
    return CallReportingExceptions(
        {"clipping library", "clipping library: unknown exception", __FILE__, nLine}, fn);
}

void ClearSolution(Paths& solution)
{
    solution.clear();
}

void ClearSolution(ClipperLib::PolyTree& solution)
{
    solution.Clear();
}

template <typename Solution>
bool Execute(ClipperLib::Clipper& clipper, ClipperLib::ClipType type, ClipperLib::PolyFillType fill,
             Solution& solution, int nLine)
{
    const bool bOK = Guarded(nLine,
                             [&]
                             {
                                 if (clipper.Execute(type, solution, fill, fill))
                                     return true;
                                 ReportClipperFailure("Execute failed", nLine);
                                 return false;
                             });
    if (!bOK)
        ClearSolution(solution);
    return bOK;
}

// A contour with default members from a result path, with room for the
// closing point.
CContour ContourFromPath(const Path& path, bool bReversed)
{
    CContour c;
    c.reserve(path.size() + 1);
    if (bReversed)
        c.assign(path.rbegin(), path.rend());
    else
        c.assign(path.begin(), path.end());
    return c;
}

void AppendResultContour(std::vector<CContour>& contours, CContour&& c, double dTolerance)
{
    if (dTolerance > 0)
        c.Optimize(dTolerance);
    // A closed contour needs at least 3 distinct points.
    if (c.size() >= 4)
        contours.push_back(std::move(c));
}
}  // namespace

bool AddPathToClipper(ClipperLib::Clipper& clipper, const Path& path, ClipperLib::PolyType role,
                      bool bClosed)
{
    return Guarded(__LINE__, [&] { return clipper.AddPath(path, role, bClosed); });
}

bool ExecuteClipper(ClipperLib::Clipper& clipper, ClipperLib::ClipType type,
                    ClipperLib::PolyFillType fill, Paths& solution)
{
    return Execute(clipper, type, fill, solution, __LINE__);
}

bool ExecuteClipper(ClipperLib::Clipper& clipper, ClipperLib::ClipType type,
                    ClipperLib::PolyFillType fill, ClipperLib::PolyTree& solution)
{
    return Execute(clipper, type, fill, solution, __LINE__);
}

bool UnitePaths(const Paths& paths, ClipperLib::PolyFillType fill, Paths& solution)
{
    ClipperLib::Clipper clipper;
    if (!Guarded(__LINE__,
                 [&]
                 {
                     clipper.AddPaths(paths, ClipperLib::ptSubject, true);
                     return true;
                 }))
    {
        solution.clear();
        return false;
    }
    return ExecuteClipper(clipper, ClipperLib::ctUnion, fill, solution);
}

bool ExecuteOffsetter(ClipperLib::ClipperOffset& offsetter, double dDelta, Paths& solution)
{
    const bool bOK = Guarded(__LINE__,
                             [&]
                             {
                                 offsetter.Execute(solution, dDelta);
                                 return true;
                             });
    if (!bOK)
        solution.clear();
    return bOK;
}

int AddLayerToClipper(ClipperLib::Clipper& clipper, const CLayer& layer, ClipperLib::PolyType role,
                      bool bForceClosed)
{
    bool bOpen = false;
    for (const CContour& c : layer.m_Contours)
    {
        if (c.empty())
            continue;
        const bool bClosed = bForceClosed || c.IsClosed();
        AddPathToClipper(clipper, c, role, bClosed);
        bOpen |= !bClosed;
    }
    return bOpen ? 1 : 0;
}

void AddLayerToOffsetter(ClipperLib::ClipperOffset& offsetter, const CLayer& layer,
                         ClipperLib::JoinType join, ClipperLib::EndType end)
{
    for (const CContour& c : layer.m_Contours)
    {
        Guarded(__LINE__,
                [&]
                {
                    offsetter.AddPath(c, join, end);
                    return true;
                });
    }
}

void CLayer::AddPaths(const Paths& paths, bool bInvert, double dTolerance)
{
    if (m_Contours.empty())
        m_Contours.reserve(std::max(paths.size(), kMinContourReserve));
    for (const Path& path : paths)
    {
        // The frame is found by its coordinates: the library does not promise
        // to return it first.
        if (path.empty() || (bInvert && IsInversionFrame(path)))
            continue;
        CContour c = ContourFromPath(path, bInvert);
        c.push_back(c.front());
        AppendResultContour(m_Contours, std::move(c), dTolerance);
    }
}

void CLayer::AddPolyTree(const ClipperLib::PolyTree& tree, bool bSkip, double dTolerance)
{
    if (m_Contours.empty())
        m_Contours.reserve(std::max(static_cast<size_t>(tree.Total()), kMinContourReserve));
    const ClipperLib::PolyNode* node = tree.GetFirst();
    if (bSkip && node)
        node = node->GetNext();
    for (; node; node = node->GetNext())
    {
        CContour c = ContourFromPath(node->Contour, bSkip);
        if (!c.empty() && !node->IsOpen())
            c.push_back(c.front());
        if (dTolerance > 0)
            c.Optimize(dTolerance);
        const bool bClosedTooShort = c.size() < 4 && !c.empty() && c.front() == c.back();
        if (!c.empty() && !bClosedTooShort)
            m_Contours.push_back(std::move(c));
    }
}
