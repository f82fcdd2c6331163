#include "geometry/layer/contour.h"

// Offsets of one contour (CContour::SimpleOffset and CContour::RawOffset). A
// positive distance offsets to the right of the contour's direction of
// travel: outward around counter-clockwise material, inward in clockwise
// holes, so material grows. Corners are resolved geometrically (miter for
// small turns, bevel, then arcs in steps of about the corner angle), so the
// union that cleans the raw loops of a layer sees few extra points.

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/assertreport.h"
#include "geometry/base/geometryreport.h"
#include "geometry/layer/units.h"

namespace
{
// Points closer than this in x and y repeat their predecessor.
constexpr double kRepeatDistance = 0.001;
// Normals this close to parallel need no corner treatment.
constexpr double kSimpleStraightCos = 0.9;
constexpr double kRawStraightCos = 0.9999;
// A concave miter of the simple offset reaches at most this many distances.
constexpr double kMaxConcaveMiter = 3.0;
// Slack of the arc step count, so that a quarter turn gives whole steps.
constexpr double kArcStepSlack = 0.001;
// Concave corners of the raw offset: the miter cuts back into both edges by
// tan(turn / 2) x distance. The first edge has this part of its length to
// spare, a cut beyond this part of the edge makes a notch, and the next edge
// keeps its length minus this factor of the cut.
constexpr double kFirstEdgeBudget = 1 - 0.8;
constexpr double kMaxCutOfEdge = 0.8;
constexpr double kCutUse = 1.1;
// Below this sine a concave turn is a reversal: its half-angle tangent is
// taken over a tiny divisor.
constexpr double kMinConcaveSine = 1e-10;
constexpr double kTinyDivisor = 1e-20;

struct DPoint
{
    double x, y;
    DPoint operator+(const DPoint& o) const { return {x + o.x, y + o.y}; }
    DPoint operator-(const DPoint& o) const { return {x - o.x, y - o.y}; }
    DPoint operator*(double s) const { return {x * s, y * s}; }
    double Dot(const DPoint& o) const { return x * o.x + y * o.y; }
    double Cross(const DPoint& o) const { return x * o.y - y * o.x; }
    double Length() const { return std::sqrt(x * x + y * y); }
};

// The points in double, from last to first when reversed, without points
// that repeat their predecessor.
std::vector<DPoint> CopyPoints(const ClipperLib::Path& path, bool bReversed)
{
    std::vector<DPoint> pts;
    pts.reserve(path.size() + 2);
    auto add = [&](const ClipperLib::IntPoint& p)
    {
        const DPoint d{static_cast<double>(p.X), static_cast<double>(p.Y)};
        if (!pts.empty() && std::fabs(d.x - pts.back().x) < kRepeatDistance &&
            std::fabs(d.y - pts.back().y) < kRepeatDistance)
            return;
        pts.push_back(d);
    };
    if (bReversed)
        std::for_each(path.rbegin(), path.rend(), add);
    else
        std::for_each(path.begin(), path.end(), add);
    return pts;
}

// The first direction of a closed list: from the last point to the first,
// or from the point before the last when those coincide.
DPoint ClosingDirection(const std::vector<DPoint>& pts)
{
    DPoint dir = pts.front() - pts.back();
    if (dir.x == 0 && dir.y == 0 && pts.size() >= 2)
        dir = pts.front() - pts[pts.size() - 2];
    return dir;
}

DPoint RightNormal(const DPoint& dir)
{
    const double dLength = dir.Length();
    return {dir.y / dLength, -dir.x / dLength};
}

// The turn from the previous edge's normal to the next edge's: the unit
// right-hand normal of the edge, the cosine c and the sine s of the turn
// (s >= 0 is a left turn).
struct Turn
{
    Turn(const DPoint& nPrev, const DPoint& edge)
        : nCur(RightNormal(edge)), c(nPrev.Dot(nCur)), s(nPrev.Cross(nCur))
    {
    }
    DPoint nCur;
    double c;
    double s;
};

// The unit bisector of two unit normals; zero when they cancel.
DPoint Bisector(const DPoint& a, const DPoint& b)
{
    const DPoint sum = a + b;
    const double dLength = sum.Length();
    return dLength > 0 ? sum * (1 / dLength) : DPoint{0, 0};
}

void Emit(ClipperLib::Path& out, const DPoint& p)
{
    out.emplace_back(TruncToInt64(p.x), TruncToInt64(p.y));
}

// p + (F / cos(turn / 2)) along the bisector, at most dMaxScale x F.
void EmitMiter(ClipperLib::Path& out, const DPoint& p, const DPoint& nPrev, const DPoint& nCur,
               double c, double F, double dMaxScale)
{
    const DPoint u = Bisector(nPrev, nCur);
    if (u.x == 0 && u.y == 0)
    {
        Emit(out, p);
        return;
    }
    const double dScale = F / std::sqrt((c + 1) / 2);
    if (dScale > dMaxScale * F)
    {
        Emit(out, p + u * (dMaxScale * F));
        return;
    }
    // The same point as p + dScale x u, since |nPrev + nCur| is
    // 2 sqrt((c + 1) / 2); this form keeps axis-parallel corners exact, so
    // truncation does not move them by a unit.
    Emit(out, p + (nPrev + nCur) * (F / (1 + c)));
}

// A convex corner of turn acos(c) beyond the corner angle: the point along
// the previous normal, then a bevel to the current normal or an arc of
// whole steps of about the corner angle ending on it.
void EmitConvexCorner(ClipperLib::Path& out, const DPoint& p, const DPoint& nPrev,
                      const DPoint& nCur, double c, double F, double dAngle)
{
    Emit(out, p + nPrev * F);
    if (c >= std::cos(2 * dAngle))
    {
        Emit(out, p + nCur * F);
        return;
    }
    const double phi = c <= -1 ? M_PI : std::acos(c);
    const int n = static_cast<int>((phi + kArcStepSlack) / dAngle);
    // clang-format off
    HV_ASSERT(n>1);
    // clang-format on
    const int nSteps = std::max(n, 1);
    const double dStep = phi / nSteps;
    const double cs = std::cos(dStep);
    const double sn = std::sin(dStep);
    DPoint normal = nPrev;
    for (int k = 0; k < nSteps; ++k)
    {
        normal = {normal.x * cs - normal.y * sn, normal.x * sn + normal.y * cs};
        Emit(out, p + normal * F);
    }
}

// The corner angle of the per-contour offsets, at least 1 degree.
double CheckedCornerAngle(double dAngle)
{
    HV_ASSERT(dAngle >= kMinCornerAngleDeg * kDegToRad);
    return dAngle >= kMinCornerAngleDeg * kDegToRad ? dAngle : kMinCornerAngleDeg * kDegToRad;
}
}  // namespace

// --- CContour ------------------------------------------------------------------

void CContour::SimpleOffset(int64_t nDist, double dCornerAngle, ClipperLib::Path& out) const
{
    if (size() < 2)
        return;
    const double dAngle = CheckedCornerAngle(dCornerAngle);
    const bool bClosed = size() != 2 && front() == back();
    std::vector<DPoint> pts = CopyPoints(*this, nDist < 0);
    if (pts.size() < 2)
    {
        HvReportAssertion("The contour is empty after remove repeat point.", __FILE__, __LINE__);
        return;
    }
    DPoint prevDir;
    size_t m;
    if (bClosed)
    {
        prevDir = ClosingDirection(pts);
        m = pts.size() - 1;
    }
    else
    {
        prevDir = pts[1] - pts[0];
        m = pts.size();
        // The last point gets an outgoing direction along its edge.
        pts.push_back(pts.back() * 2 - pts[pts.size() - 2]);
    }
    const double prevLen = prevDir.Length();
    // The first direction of a contour must be longer than half a unit; the
    // bound is written out because the report quotes the expression.
    HV_ASSERT_MSG(prevLen > 0.5, "the line's head is same with other point, can't get lastLine");
    if (!(prevLen > 0))
        return;
    const double F = std::fabs(static_cast<double>(nDist));
    const double dCosAngle = std::cos(dAngle);
    const size_t nStart = out.size();
    DPoint nPrev = RightNormal(prevDir);
    for (size_t i = 0; i < m; ++i)
    {
        const DPoint edge = pts[i + 1] - pts[i];
        if (edge.Length() < kRepeatDistance)
            continue;
        const auto [nCur, c, s] = Turn(nPrev, edge);
        const DPoint& p = pts[i];
        if (c > kSimpleStraightCos)
            Emit(out, p + nCur * F);
        else if (s >= 0 && c < dCosAngle)
            EmitConvexCorner(out, p, nPrev, nCur, c, F, dAngle);
        else if (s >= 0)
            EmitMiter(out, p, nPrev, nCur, c, F, HUGE_VAL);
        else
            EmitMiter(out, p, nPrev, nCur, c, F, kMaxConcaveMiter);
        nPrev = nCur;
    }
    HV_ASSERT_MSG(out.size() > nStart, "Empty offseted contour by SimpleOffset()");
    if (out.size() == nStart)
        return;
    if (bClosed)
        out.push_back(out[nStart]);
    if (nDist < 0)
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(nStart), out.end());
}

void CContour::RawOffset(int64_t nDist, double dCornerAngle, ClipperLib::Path& out,
                         bool bClosed) const
{
    std::vector<DPoint> pts = CopyPoints(*this, nDist < 0);
    // A closed loop whose last point is not its first gets its closing edge
    // too, so that every corner is offset.
    if (bClosed && pts.size() >= 2 &&
        (pts.front().x != pts.back().x || pts.front().y != pts.back().y))
        pts.push_back(pts.front());
    const size_t nRequired = bClosed ? 4 : 2;
    if (pts.size() < nRequired)
        return;
    const double dAngle = CheckedCornerAngle(dCornerAngle);
    const size_t count = pts.size() - 1;
    out.reserve(out.size() + 3 * count);
    const DPoint prevDir = bClosed ? ClosingDirection(pts) : pts[1] - pts[0];
    const double prevLen = prevDir.Length();
    // As in SimpleOffset: longer than half a unit, quoted by the report.
    HV_ASSERT(prevLen > 0.5);
    if (!(prevLen > 0))
        return;
    const double F = std::fabs(static_cast<double>(nDist));
    const double dCosAngle = std::cos(dAngle);
    double dBudget = prevLen * kFirstEdgeBudget;
    DPoint nPrev = RightNormal(prevDir);
    for (size_t i = 0; i < count; ++i)
    {
        const DPoint edge = pts[i + 1] - pts[i];
        const double E = edge.Length();
        if (E < kRepeatDistance)
            continue;
        const auto [nCur, c, s] = Turn(nPrev, edge);
        const DPoint& p = pts[i];
        if (c > kRawStraightCos)
        {
            Emit(out, p + nCur * F);
            dBudget = E;
        }
        else if (s >= 0 && c >= dCosAngle)
        {
            EmitMiter(out, p, nPrev, nCur, c, F, HUGE_VAL);
            dBudget = E;
        }
        else if (s >= 0)
        {
            EmitConvexCorner(out, p, nPrev, nCur, c, F, dAngle);
            dBudget = E;
        }
        else
        {
            const double h = -s < kMinConcaveSine ? kTinyDivisor : -s;
            const double tanA_2 = (1 - c) / h;
            HV_ASSERT(tanA_2 > 0);
            const double dCut = tanA_2 * F;
            if (dCut >= dBudget || dCut > kMaxCutOfEdge * E)
            {
                // A notch through the corner; the union removes it.
                Emit(out, p + nPrev * F);
                Emit(out, p);
                Emit(out, p + nCur * F);
                dBudget = E;
            }
            else
            {
                EmitMiter(out, p, nPrev, nCur, c, F, HUGE_VAL);
                dBudget = E - kCutUse * dCut;
            }
        }
        nPrev = nCur;
    }
}
