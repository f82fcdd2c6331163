#include "geometry/layer/clipping.h"

#include <string>

#include "foundation/assertreport.h"
#include "foundation/exceptionguard.h"

// The names of path.h are the library's own values.
static_assert(int{kBooleanIntersection} == int{ClipperLib::ctIntersection} &&
                  int{kBooleanUnion} == int{ClipperLib::ctUnion} &&
                  int{kBooleanDifference} == int{ClipperLib::ctDifference} &&
                  int{kBooleanXor} == int{ClipperLib::ctXor},
              "boolean kinds are the clipping library's clip types");
static_assert(int{kFillEvenOdd} == int{ClipperLib::pftEvenOdd} &&
                  int{kFillNonZero} == int{ClipperLib::pftNonZero} &&
                  int{kFillPositive} == int{ClipperLib::pftPositive} &&
                  int{kFillNegative} == int{ClipperLib::pftNegative},
              "fill rules are the clipping library's fill types");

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

void ClearSolution(ClipperLib::Paths& solution)
{
    solution.clear();
}

void ClearSolution(ClipperLib::PolyTree& solution)
{
    solution.Clear();
}

// Executes with the same fill rule for subject and clip. False, with an
// empty solution, when the library failed or threw.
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

// Adds one path; false when the library refused it (too few points) or
// threw.
bool AddPath(ClipperLib::Clipper& clipper, const ClipperLib::Path& path, ClipperLib::PolyType role,
             bool bClosed)
{
    return Guarded(__LINE__, [&] { return clipper.AddPath(path, role, bClosed); });
}

// What a layer gave the library: whether any path went in, and whether one
// went in open.
struct AddedPaths
{
    bool bAny = false;
    bool bOpen = false;
};

// Every non-empty contour of the layer as a path of the role, closed when
// bForceClosed or the contour is closed.
AddedPaths AddLayer(ClipperLib::Clipper& clipper, const CLayer& layer, ClipperLib::PolyType role,
                    bool bForceClosed)
{
    AddedPaths added;
    for (const CContour& c : layer.m_Contours)
    {
        if (c.empty())
            continue;
        const bool bClosed = bForceClosed || c.IsClosed();
        if (AddPath(clipper, c, role, bClosed))
            added.bAny = true;
        added.bOpen |= !bClosed;
    }
    return added;
}
}  // namespace

bool UnitePaths(const ClipperLib::Paths& paths, FillRule fill, ClipperLib::Paths& solution)
{
    ClipperLib::Clipper clipper;
    bool bAny = false;
    if (!Guarded(__LINE__,
                 [&]
                 {
                     bAny = clipper.AddPaths(paths, ClipperLib::ptSubject, true);
                     return true;
                 }))
    {
        solution.clear();
        return false;
    }
    // The library's execute fails on no paths at all (nothing to sweep);
    // the union of nothing is simply empty.
    if (!bAny)
    {
        solution.clear();
        return true;
    }
    return Execute(clipper, ClipperLib::ctUnion, static_cast<ClipperLib::PolyFillType>(fill),
                   solution, __LINE__);
}

void ClipLayers(const CLayer& subject, const CLayer& clip, BooleanKind kind, FillRule fill,
                CLayer& result)
{
    const auto type = static_cast<ClipperLib::ClipType>(kind);
    const auto fillType = static_cast<ClipperLib::PolyFillType>(fill);
    ClipperLib::Clipper clipper;
    // Open contours may only be subjects, and then need a tree result.
    const AddedPaths subjectPaths = AddLayer(clipper, subject, ClipperLib::ptSubject, false);
    const AddedPaths clipPaths = AddLayer(clipper, clip, ClipperLib::ptClip, true);
    // Cleared only now: the result may be an operand.
    result.m_Contours.clear();
    // Nothing went in (only degenerate contours): the result is empty, not
    // a failure of the library's execute, which needs something to sweep.
    if (!subjectPaths.bAny && !clipPaths.bAny)
        return;
    if (subjectPaths.bOpen)
    {
        ClipperLib::PolyTree tree;
        Execute(clipper, type, fillType, tree, __LINE__);
        result.AddPolyTree(tree, false, 0);
    }
    else
    {
        ClipperLib::Paths solution;
        Execute(clipper, type, fillType, solution, __LINE__);
        result.AddPaths(solution, false, 0);
    }
}

bool OffsetLayerRound(const CLayer& layer, double dDelta, double dMiterLimit, double dArcTolerance,
                      ClipperLib::Paths& solution)
{
    ClipperLib::ClipperOffset offsetter(dMiterLimit, dArcTolerance);
    for (const CContour& c : layer.m_Contours)
    {
        Guarded(__LINE__,
                [&]
                {
                    offsetter.AddPath(c, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
                    return true;
                });
    }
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
