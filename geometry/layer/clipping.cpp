#include "geometry/layer/clipping.h"

#include <string>

#include "foundation/assertreport.h"
#include "foundation/exceptionguard.h"
#include "geometry/path.h"

namespace
{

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
