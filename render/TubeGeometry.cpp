#include "render/TubeGeometry.h"

#include <cmath>
#include <vector>

#include "PathPlan/ScanLayer.h"
#include "geometry/path.h"
#include "render/BuildReports.h"

namespace
{
// A turn below 30 degrees (cosine above this) is mitred: the corner section
// lies on the bisector and is widened, and no joint is added.
constexpr double kMitreCos = 0.8660254037844387;
// A turn below 80 degrees is closed by one joint step, a sharper one by two.
constexpr double kSingleStepCos = 0.17364817766693041;
// Tool-path points closer than this (mm, in XY) to the last point used are
// skipped: their direction would be noise.
constexpr double kMinPathStep = 0.01;
// A tool path's width from its extrusion: the extrusion amount is filament
// length, this factor turns it into a cross-section area per unit length.
constexpr double kExtrusionWidthFactor = 0.1;
constexpr double kUnitsToMm = 0.001;

constexpr int kBodyTriangles[kTubeLevelCount] = {12, 6, 4, 2};
constexpr int kJointStepTriangles[kTubeLevelCount] = {6, 3, 0, 0};
constexpr int kCapTriangles = 6;
// Where the top and bottom corners lie between the centre and the side
// corners, per level: level 2 has a ridge, level 3 a band across the width.
constexpr double kInnerWidth[kTubeLevelCount] = {0.5, 0.5, 0.0, 1.0};

struct Vec2
{
    double x;
    double y;
};

inline Vec2 operator+(Vec2 a, Vec2 b)
{
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b)
{
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, double s)
{
    return {a.x * s, a.y * s};
}
inline double Dot(Vec2 a, Vec2 b)
{
    return a.x * b.x + a.y * b.y;
}
inline double Length(Vec2 a)
{
    return std::sqrt(Dot(a, a));
}
// A zero vector stays zero.
inline Vec2 Unit(Vec2 a)
{
    const double d = Length(a);
    return d > 0 ? Vec2{a.x / d, a.y / d} : a;
}
// Points to the left of the direction of travel.
inline Vec2 Left(Vec2 d)
{
    return {-d.y, d.x};
}

// Contour points in 0.001 mm; every point is used.
struct ContourPoints
{
    const CContour& contour;

    size_t Size() const { return contour.size(); }
    Vec2 XY(size_t i) const
    {
        return {double(contour[i].X) * kUnitsToMm, double(contour[i].Y) * kUnitsToMm};
    }
    size_t Next(size_t i, Vec2) const { return i + 1; }
};

// Tool-path points moved by the nozzle offset; short steps are skipped.
struct PathPoints
{
    const std::vector<ScanPoint>& points;
    double dOffsetX;
    double dOffsetY;

    size_t Size() const { return points.size(); }
    Vec2 XY(size_t i) const
    {
        return {double(points[i].x()) + dOffsetX, double(points[i].y()) + dOffsetY};
    }
    size_t Next(size_t i, Vec2 from) const
    {
        size_t j = i + 1;
        while (j < points.size())
        {
            const Vec2 d = XY(j) - from;
            if (!(Dot(d, d) < kMinPathStep * kMinPathStep))
                break;
            ++j;
        }
        return j;
    }
};

// One segment of the walk from C to E, with its direction D and the
// direction Dn towards the point after E.
struct TubeSegment
{
    size_t iE;
    Vec2 C;
    Vec2 E;
    Vec2 D;
    Vec2 Dn;
    double dot;
    bool bFirst;
};

// The walk both entry points share. The look-ahead takes the point right
// after E even when the next segment will skip it, and the next segment
// keeps that direction: counting and building follow exactly one walk, so
// the reserved size is the built size.
template <typename Points, typename Sink>
void WalkTube(const Points& points, Sink& sink)
{
    const size_t n = points.Size();
    if (n < 2)
        return;
    Vec2 C = points.XY(0);
    size_t iE = points.Next(0, C);
    if (iE >= n)
        return;
    Vec2 E = points.XY(iE);
    Vec2 D = Unit(E - C);
    for (bool bFirst = true;; bFirst = false)
    {
        const Vec2 N = iE + 1 < n ? points.XY(iE + 1) : E * 2.0 - C;
        const Vec2 Dn = Unit(N - E);
        sink.Segment(TubeSegment{iE, C, E, D, Dn, Dot(D, Dn), bFirst});
        const size_t iNext = points.Next(iE, E);
        if (iNext >= n)
            return;
        C = E;
        iE = iNext;
        E = points.XY(iE);
        D = Dn;
    }
}

struct ShapeCounter
{
    bool bCaps;
    TubeShape shape;

    void Segment(const TubeSegment& s)
    {
        if (s.bFirst && bCaps)
            ++shape.nCaps;
        ++shape.nSegments;
        // Not mitred and not NaN: the builder adds a joint at levels 0 and 1.
        if (s.dot <= kMitreCos)
        {
            if (s.dot >= kSingleStepCos)
                ++shape.nSingleJoints;
            else
                ++shape.nDoubleJoints;
        }
    }
};

// The six corners of a cross-section: the side corners L1 and R1 at the
// reference height, L2 and R2 at the top, LB and RB (below L2 and R2) at
// the bottom.
struct Section
{
    Vec2 l1;
    Vec2 l2;
    Vec2 r2;
    Vec2 r1;
};

inline Section MakeSection(Vec2 P, Vec2 n, double s, double k)
{
    return {P + n * s, P + n * (k * s), P - n * (k * s), P - n * s};
}

// A corner of a section as it is written: position and normal.
struct Corner
{
    float x, y, z;
    float nx, ny, nz;
};

// The heights of one segment's sections.
struct Heights
{
    double top;
    double ref;
    double bottom;
};

// Indexes of the six corners of a section.
enum CornerIndex
{
    L1,
    L2,
    R2,
    R1,
    RB,
    LB,
    kCorners
};

// A corner by the normal rule: up above the reference height, down below
// it, the side normal at it.
inline Corner MakeCorner(Vec2 p, double z, const Heights& h, Vec2 side)
{
    if (z > h.ref)
        return Corner{float(p.x), float(p.y), float(z), 0, 0, 1};
    if (z < h.ref)
        return Corner{float(p.x), float(p.y), float(z), 0, 0, -1};
    return Corner{float(p.x), float(p.y), float(z), float(side.x), float(side.y), 0};
}

// The six corners of a section, left corners with the left side normal,
// right ones with the right.
inline void MakeCorners(const Section& sec, const Heights& h, Vec2 leftNormal, Vec2 rightNormal,
                        Corner (&c)[kCorners])
{
    c[L1] = MakeCorner(sec.l1, h.ref, h, leftNormal);
    c[L2] = MakeCorner(sec.l2, h.top, h, leftNormal);
    c[R2] = MakeCorner(sec.r2, h.top, h, rightNormal);
    c[R1] = MakeCorner(sec.r1, h.ref, h, rightNormal);
    c[RB] = MakeCorner(sec.r2, h.bottom, h, rightNormal);
    c[LB] = MakeCorner(sec.l2, h.bottom, h, leftNormal);
}

// The tube of one contour or path, segment by segment.
template <bool kPath>
class TubeEmitter
{
public:
    TubeEmitter(GLMeshData& out, int nLevel, int g, int f)
        : m_Out(out),
          m_nLevel(nLevel),
          m_dInner(kInnerWidth[nLevel]),
          m_fGroup(float(g)),
          m_fFacet(float(f))
    {
    }

    // Contours: one half-width and one top for the whole tube.
    void SetContourShape(double w, double h, double dTop)
    {
        m_dHalfWidth = w;
        m_dHeight = h;
        m_dTop = dTop;
    }
    // Tool paths: the segment's end point gives width and height.
    void SetPathShape(const std::vector<ScanPoint>& points, double dz, double t, double h,
                      double dOffsetZ, BuildReports& reports)
    {
        m_pPathPoints = &points;
        m_dLift = dz + dOffsetZ + 0.5 * t;
        m_dHeight = h;
        m_pReports = &reports;
    }

    void Segment(const TubeSegment& seg)
    {
        double s = m_dHalfWidth;
        double top = m_dTop;
        if constexpr (kPath)
        {
            const ScanPoint& end = (*m_pPathPoints)[seg.iE];
            const double dCurA = end.a();
            if (!(dCurA > 0))
                m_pReports->extrusion.Raise("dCurA>0", __FILE__, __LINE__);
            s = 0.5 * kExtrusionWidthFactor * dCurA / (m_dHeight * Length(seg.E - seg.C));
            top = double(end.z()) + m_dLift;
        }
        // A tube height of 0 (or a width beyond every number) has no width:
        // the tube lies flat.
        if (!std::isfinite(s))
            s = 0;
        const double bottom = top - m_dHeight;
        const Heights h{top, m_nLevel == 0 ? bottom + m_dHeight / 2 : bottom, bottom};
        const double k = m_dInner;

        const auto EmitTubeTriangle = [this](const Corner& a, const Corner& b, const Corner& c)
        {
            for (const Corner* v : {&a, &b, &c})
                m_Out.push_back(
                    MeshVertex{v->x, v->y, v->z, v->nx, v->ny, v->nz, m_fGroup, m_fFacet});
        };

        const Section S = seg.bFirst || !m_bPrevMitre
                              ? MakeSection(seg.C, Left(seg.D), s, k)
                              : MakeSection(seg.C, m_PrevMitreLateral, s / m_dPrevDot, k);
        if constexpr (kPath)
        {
            if (seg.bFirst)
            {
                // The cap: a fan from the tip half a width behind the start.
                const Vec2 back = seg.D * -1.0;
                Corner c[kCorners];
                MakeCorners(S, h, back, back, c);
                const Corner Q = MakeCorner(seg.C - seg.D * s, h.ref, h, back);
                EmitTubeTriangle(Q, c[L2], c[L1]);
                EmitTubeTriangle(Q, c[R2], c[L2]);
                EmitTubeTriangle(Q, c[R1], c[R2]);
                EmitTubeTriangle(Q, c[L1], c[LB]);
                EmitTubeTriangle(Q, c[LB], c[RB]);
                EmitTubeTriangle(Q, c[RB], c[R1]);
            }
        }

        Vec2 m;
        Section T;
        m_bPrevMitre = seg.dot > kMitreCos;
        if (m_bPrevMitre)
        {
            m = Left(Unit(seg.D + seg.Dn));
            T = MakeSection(seg.E, m, s / seg.dot, k);
            m_PrevMitreLateral = m;
            m_dPrevDot = seg.dot;
        }
        else
        {
            m = Left(seg.D);
            T = MakeSection(seg.E, m, s, k);
        }

        Corner cs[kCorners];
        Corner ct[kCorners];
        MakeCorners(S, h, m, m * -1.0, cs);
        MakeCorners(T, h, m, m * -1.0, ct);
        switch (m_nLevel)
        {
            case 0:
            case 1:
                EmitTubeTriangle(cs[L1], cs[L2], ct[L1]);
                EmitTubeTriangle(cs[L2], ct[L2], ct[L1]);
                EmitTubeTriangle(cs[L2], cs[R2], ct[L2]);
                EmitTubeTriangle(cs[R2], ct[R2], ct[L2]);
                EmitTubeTriangle(cs[R2], cs[R1], ct[R2]);
                EmitTubeTriangle(cs[R1], ct[R1], ct[R2]);
                if (m_nLevel == 0)
                {
                    EmitTubeTriangle(cs[LB], cs[L1], ct[L1]);
                    EmitTubeTriangle(ct[LB], cs[LB], ct[L1]);
                    EmitTubeTriangle(cs[RB], cs[LB], ct[LB]);
                    EmitTubeTriangle(ct[RB], cs[RB], ct[LB]);
                    EmitTubeTriangle(cs[R1], cs[RB], ct[RB]);
                    EmitTubeTriangle(ct[R1], cs[R1], ct[RB]);
                }
                break;
            case 2:
                EmitTubeTriangle(cs[L1], cs[L2], ct[L1]);
                EmitTubeTriangle(cs[L2], ct[L2], ct[L1]);
                EmitTubeTriangle(cs[R2], cs[R1], ct[R2]);
                EmitTubeTriangle(cs[R1], ct[R1], ct[R2]);
                break;
            default:
                EmitTubeTriangle(cs[L1], cs[R2], ct[L2]);
                EmitTubeTriangle(cs[R2], ct[R1], ct[L2]);
                break;
        }

        if (m_nLevel > 1 || !(seg.dot <= kMitreCos))
            return;
        // The wedge that closes the outer side of the corner; its corners at
        // the reference height face outward.
        const double cross = seg.D.x * seg.Dn.y - seg.D.y * seg.Dn.x;
        const bool bLeftSide = cross < 0;
        const auto EmitTubeJointStep = [&](const Section& X, const Section& Y, Vec2 outward)
        {
            Corner x[kCorners];
            Corner y[kCorners];
            MakeCorners(X, h, outward, outward, x);
            MakeCorners(Y, h, outward, outward, y);
            const Corner Ct = MakeCorner(seg.E, h.top, h, outward);
            const Corner Cb = MakeCorner(seg.E, h.bottom, h, outward);
            if (bLeftSide)
            {
                EmitTubeTriangle(Ct, y[L2], x[L2]);
                EmitTubeTriangle(y[L2], y[L1], x[L2]);
                EmitTubeTriangle(y[L1], x[L1], x[L2]);
                if (m_nLevel == 0)
                {
                    EmitTubeTriangle(y[LB], Cb, x[LB]);
                    EmitTubeTriangle(y[L1], y[LB], x[LB]);
                    EmitTubeTriangle(x[L1], y[L1], x[LB]);
                }
            }
            else
            {
                EmitTubeTriangle(Ct, x[R2], y[R2]);
                EmitTubeTriangle(x[R2], x[R1], y[R2]);
                EmitTubeTriangle(x[R1], y[R1], y[R2]);
                if (m_nLevel == 0)
                {
                    EmitTubeTriangle(x[RB], Cb, y[RB]);
                    EmitTubeTriangle(x[R1], x[RB], y[RB]);
                    EmitTubeTriangle(y[R1], x[R1], y[RB]);
                }
            }
        };
        const Vec2 nNext = Left(seg.Dn);
        const Section Y = MakeSection(seg.E, nNext, s, k);
        if (seg.dot >= kSingleStepCos)
        {
            EmitTubeJointStep(T, Y, bLeftSide ? nNext : nNext * -1.0);
            return;
        }
        const Vec2 nMid = Left(Unit(seg.D + seg.Dn));
        const Section M = MakeSection(seg.E, nMid, s, k);
        const Vec2 outward = bLeftSide ? nMid : nMid * -1.0;
        EmitTubeJointStep(T, M, outward);
        EmitTubeJointStep(M, Y, outward);
    }

private:
    GLMeshData& m_Out;
    const int m_nLevel;
    const double m_dInner;
    const float m_fGroup;
    const float m_fFacet;
    double m_dHalfWidth = 0;
    double m_dHeight = 0;
    double m_dTop = 0;
    const std::vector<ScanPoint>* m_pPathPoints = nullptr;
    double m_dLift = 0;
    BuildReports* m_pReports = nullptr;
    bool m_bPrevMitre = false;
    Vec2 m_PrevMitreLateral{0, 0};
    double m_dPrevDot = 1;
};

bool IsTubeLevel(int nLevel)
{
    return nLevel >= 0 && nLevel < kTubeLevelCount;
}
}  // namespace

int ChooseTubeLevel(uint64_t nPoints, uint64_t nDrawnPoints, bool bAutomatic, uint64_t nBudgetBytes)
{
    for (int nLevel = 0; nLevel < kTubeLevelCount; ++nLevel)
    {
        const TubeDetailLevel& level = TubeDetailLevels[nLevel];
        const uint64_t nLimit =
            uint64_t(bAutomatic ? level.nAutoPointLimit : level.nPointLimit) * kTubePointLimitUnit;
        // Divided, not multiplied: a hostile count must not wrap.
        const uint64_t nMaxDrawn =
            nBudgetBytes / (uint64_t(level.nTrianglesPerPoint) * kTubeBytesPerTriangle);
        if (nPoints < nLimit && nDrawnPoints <= nMaxDrawn)
            return nLevel;
    }
    return kNoTubeLevel;
}

uint64_t TubeShape::Vertices(int nLevel) const
{
    if (!IsTubeLevel(nLevel))
        return 0;
    const uint64_t nTriangles = nSegments * kBodyTriangles[nLevel] +
                                (nSingleJoints + 2 * nDoubleJoints) * kJointStepTriangles[nLevel] +
                                nCaps * kCapTriangles;
    return 3 * nTriangles;
}

TubeShape& TubeShape::operator+=(const TubeShape& other)
{
    nSegments += other.nSegments;
    nSingleJoints += other.nSingleJoints;
    nDoubleJoints += other.nDoubleJoints;
    nCaps += other.nCaps;
    return *this;
}

TubeShape MeasureContourTube(const CContour& contour)
{
    ShapeCounter counter{false, {}};
    WalkTube(ContourPoints{contour}, counter);
    return counter.shape;
}

TubeShape MeasurePathTube(const CScanPath& path, double dOffsetX, double dOffsetY)
{
    ShapeCounter counter{true, {}};
    WalkTube(PathPoints{path.m_vecList, dOffsetX, dOffsetY}, counter);
    return counter.shape;
}

void BuildContourTube(const CContour& contour, GLMeshData& glData, double w, double h, double dTop,
                      int g, int f, int nLevel)
{
    if (!IsTubeLevel(nLevel))
        return;
    const ContourPoints points{contour};
    TubeEmitter<false> emitter(glData, nLevel, g, f);
    emitter.SetContourShape(w, h, dTop);
    WalkTube(points, emitter);
}

void BuildPathTube(const CScanPath& path, GLMeshData& glData, double dz, double t, double h,
                   const NozzleShift& offset, int g, int f, int nLevel, BuildReports* pReports)
{
    if (!IsTubeLevel(nLevel))
        return;
    BuildReports ownReports;
    const PathPoints points{path.m_vecList, offset.x, offset.y};
    TubeEmitter<true> emitter(glData, nLevel, g, f);
    emitter.SetPathShape(path.m_vecList, dz, t, h, offset.z, pReports ? *pReports : ownReports);
    WalkTube(points, emitter);
}
