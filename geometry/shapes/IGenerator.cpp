#include "geometry/shapes/IGenerator.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/assertreport.h"
#include "geometry/cmesh.h"
#include "geometry/mesh/meshops.h"

namespace
{
using Point = _Point3<double>;

// Smallest accepted dimension of most shapes, in millimetres.
constexpr double kMinSize = 0.001;
// The sphere accepts smaller diameters: it has no flat parts to collapse.
constexpr double kMinSphereDiameter = 0.0001;
// Smallest ring and tube radius of a torus.
constexpr double kMinTorusRadius = 0.00001;
// A tube needs its wall: the outer diameter must exceed the inner one by
// more than this.
constexpr double kMinTubeWall = 0.00001;
// Side counts of prisms and pyramids: 3 at least (fewer are raised); more
// than 999 sides are refused, they only make a huge mesh of a cylinder.
constexpr int kMinSides = 3;
constexpr int kMaxSides = 999;
constexpr int kMinStarPoints = 5;
constexpr int kMaxStarPoints = 30;
// A pyramid whose top radius is below this ends in a point.
constexpr float kPointedTopRadius = 0.1f;

// Ring angles are taken in single precision, so that every ring of a shape
// lands on the same points as in the meshes made before.
constexpr float kFullTurn = 6.2831855f;
constexpr float kHalfTurn = 3.1415927f;
// Cones and tubes use 120 ring points 3 degrees apart.
constexpr int kRoundSegments = 120;
constexpr float kRoundStep = 0.05235988f;

// Appends facets to a mesh that is replaced by an empty one prepared for
// the shape's facet count.
class FacetSink
{
public:
    FacetSink(CMesh* mesh, uint32_t nFacets) : m_mesh(mesh)
    {
        *m_mesh = CMesh();
        m_mesh->Reserve(nFacets);
    }
    void Add(const Point& a, const Point& b, const Point& c) { AddTriangle(*m_mesh, a, b, c); }

private:
    CMesh* m_mesh;
};

bool IsBelow(float fValue, double dLimit)
{
    return static_cast<double>(fValue) < dLimit;
}

// A usable dimension: finite and at least dLimit.
bool IsSize(float fValue, double dLimit = kMinSize)
{
    return std::isfinite(fValue) && !IsBelow(fValue, dLimit);
}

// A side count from a block slot: truncated toward zero and raised to 3;
// -1 when the slot is not finite or asks for too many sides.
int SideCount(float fValue)
{
    if (!std::isfinite(fValue) || fValue >= static_cast<float>(kMaxSides + 1))
        return -1;
    return fValue < static_cast<float>(kMinSides) ? kMinSides : static_cast<int>(fValue);
}

// Point i of a ring of points on a circle around the z axis, the angle
// stepping by fStep.
Point RingPoint(float fRadius, float fStep, int i, double dZ)
{
    const float fAngle = static_cast<float>(i) * fStep;
    return {static_cast<double>(fRadius * std::cos(fAngle)),
            static_cast<double>(fRadius * std::sin(fAngle)), dZ};
}

std::vector<Point> Ring(float fRadius, int nPoints, float fStep, double dZ)
{
    std::vector<Point> ring;
    ring.reserve(static_cast<size_t>(nPoints) + 1);
    for (int i = 0; i < nPoints; ++i)
        ring.push_back(RingPoint(fRadius, fStep, i, dZ));
    ring.push_back(ring.front());  // rings close exactly on their first point
    return ring;
}

// Bottom ring B and top ring T joined by walls, with a fan on each end.
void AddCappedWalls(FacetSink& sink, const std::vector<Point>& b, const std::vector<Point>& t,
                    double dHeight)
{
    const size_t n = b.size() - 1;
    const Point bottomCentre(0, 0, 0);
    const Point topCentre(0, 0, dHeight);
    for (size_t k = 0; k < n; ++k)
        sink.Add(b[k], b[k + 1], t[k]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(t[k + 1], t[k], b[k + 1]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(bottomCentre, b[k + 1], b[k]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(topCentre, t[k], t[k + 1]);
}

// A base outline in z = 0 (closed on its first point) joined to an apex
// above the origin, with a fan under the base.
void AddPointedSolid(FacetSink& sink, const std::vector<Point>& base, double dHeight)
{
    const size_t n = base.size() - 1;
    const Point apex(0, 0, dHeight);
    const Point centre(0, 0, 0);
    for (size_t k = 0; k < n; ++k)
        sink.Add(apex, base[k], base[k + 1]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(centre, base[k + 1], base[k]);
}

void BuildCylinder(float fDiameter, float fHeight, int nSides, CMesh* mesh)
{
    const float fRadius = 0.5f * fDiameter;
    const double dHeight = fHeight;
    const float fStep = kFullTurn / static_cast<float>(nSides);
    FacetSink sink(mesh, static_cast<uint32_t>(4 * nSides));
    AddCappedWalls(sink, Ring(fRadius, nSides, fStep, 0.0), Ring(fRadius, nSides, fStep, dHeight),
                   dHeight);
}

// Roof and wedge: a rectangle X by Y in z = 0 whose top edge runs along x at
// y = dRidgeY, height Z.
void BuildRoof(double dX, double dY, double dZ, double dRidgeY, CMesh* mesh)
{
    const Point o(0, 0, 0), x(dX, 0, 0), xy(dX, dY, 0), y(0, dY, 0);
    const Point r0(0, dRidgeY, dZ), r1(dX, dRidgeY, dZ);
    FacetSink sink(mesh, 8);
    sink.Add(o, xy, x);
    sink.Add(o, y, xy);
    sink.Add(o, x, r1);
    sink.Add(o, r1, r0);
    sink.Add(r0, xy, y);
    sink.Add(r0, r1, xy);
    sink.Add(r1, x, xy);
    sink.Add(r0, y, o);
}

// The three sizes of a roof or wedge from the block, or from the
// generator's own values without one; false when the block is refused.
bool TakeRoofSizes(const CShapeParams* params, float fX, float fY, float fZ, double (&sizes)[3])
{
    if (params)
    {
        // A negative size would build the solid inside out.
        if (!IsSize(params->p0) || !IsSize(params->p1) || !IsSize(params->p2))
            return false;
        fX = params->p0;
        fY = params->p1;
        fZ = params->p2;
    }
    sizes[0] = fX;
    sizes[1] = fY;
    sizes[2] = fZ;
    return true;
}

// The icosahedron the sphere starts from has its unit vertices at
// (0, +-A, +-B) and the cyclic permutations.
constexpr float kIcosahedronA = 0.5257311f;
constexpr float kIcosahedronB = 0.8506508f;
}  // namespace

// --- The shapes ---------------------------------------------------------------

int CubeGenerator::Generate(CShapeParams* params, CMesh* mesh)
{
    HV_ASSERT(mesh);
    if (!mesh)
        return 0;
    if (params && (!IsSize(params->p0) || !IsSize(params->p1) || !IsSize(params->p2)))
        return 0;
    const double x = params ? params->p0 : m_fSizeX;
    const double y = params ? params->p1 : m_fSizeY;
    const double z = params ? params->p2 : m_fSizeZ;
    const Point c[8] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0},
                        {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
    static const int kCorners[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                        {5, 4, 0}, {5, 0, 1}, {3, 7, 6}, {3, 6, 2},
                                        {0, 7, 3}, {0, 4, 7}, {1, 2, 6}, {1, 6, 5}};
    FacetSink sink(mesh, 12);
    for (const auto& t : kCorners)
        sink.Add(c[t[0]], c[t[1]], c[t[2]]);
    return 1;
}

int SphereGenerator::Generate(CShapeParams* params, CMesh* mesh)
{
    HV_ASSERT(mesh);
    if (!mesh)
        return 0;
    if (params && !IsSize(params->p0, kMinSphereDiameter))
        return 0;
    const float fRadius = 0.5f * (params ? params->p0 : m_fDiameter);

    struct V
    {
        float x, y, z;
    };
    constexpr float a = kIcosahedronA;
    constexpr float b = kIcosahedronB;
    std::vector<V> vertexes = {{-a, b, 0}, {a, b, 0}, {-a, -b, 0}, {a, -b, 0},
                               {0, -a, b}, {0, a, b}, {0, -a, -b}, {0, a, -b},
                               {b, 0, -a}, {b, 0, a}, {-b, 0, -a}, {-b, 0, a}};
    struct Tri
    {
        uint32_t i0, i1, i2;
    };
    std::vector<Tri> tris = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                             {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                             {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                             {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    // Each pass splits every triangle into four at its edge midpoints,
    // pushed out onto the unit sphere; an edge's midpoint is made once.
    constexpr int kPasses = 3;
    for (int nPass = 0; nPass < kPasses; ++nPass)
    {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
        auto midpoint = [&](uint32_t i, uint32_t j)
        {
            const std::pair<uint32_t, uint32_t> key(std::min(i, j), std::max(i, j));
            auto found = midpoints.find(key);
            if (found != midpoints.end())
                return found->second;
            const V& p = vertexes[i];
            const V& q = vertexes[j];
            V m{(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f};
            const float fLength = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
            m = {m.x / fLength, m.y / fLength, m.z / fLength};
            vertexes.push_back(m);
            const auto nNew = static_cast<uint32_t>(vertexes.size() - 1);
            midpoints.emplace(key, nNew);
            return nNew;
        };
        std::vector<Tri> finer;
        finer.reserve(tris.size() * 4);
        for (const Tri& t : tris)
        {
            const uint32_t m01 = midpoint(t.i0, t.i1);
            const uint32_t m12 = midpoint(t.i1, t.i2);
            const uint32_t m20 = midpoint(t.i2, t.i0);
            finer.push_back({t.i0, m01, m20});
            finer.push_back({m01, t.i1, m12});
            finer.push_back({m12, t.i2, m20});
            finer.push_back({m01, m12, m20});
        }
        tris.swap(finer);
    }

    auto scaled = [&](uint32_t i)
    {
        const V& v = vertexes[i];
        return Point(v.x * fRadius, v.y * fRadius, v.z * fRadius);
    };
    FacetSink sink(mesh, static_cast<uint32_t>(tris.size()));
    for (const Tri& t : tris)
        sink.Add(scaled(t.i0), scaled(t.i1), scaled(t.i2));
    return 1;
}

int CylinderGenerator::Generate(CShapeParams* params, CMesh* mesh)
{
    HV_ASSERT(mesh);
    if (!mesh)
        return 0;
    if (params && (!IsSize(params->p0) || !IsSize(params->p1)))
        return 0;
    BuildCylinder(params ? params->p0 : m_fDiameter, params ? params->p1 : m_fHeight,
                  kRoundSegments, mesh);
    return 1;
}

int PrismGenerator::Generate(CShapeParams* params, CMesh* mesh)
{
    HV_ASSERT(mesh);
    if (!mesh)
        return 0;
    int nSides = static_cast<int>(m_fSides);
    if (params)
    {
        nSides = SideCount(params->p2);
        if (!IsSize(params->p0) || !IsSize(params->p1) || nSides < 0)
            return 0;
        if (params->p2 < static_cast<float>(kMinSides))
            params->p2 = static_cast<float>(kMinSides);
    }
    BuildCylinder(params ? params->p0 : m_fDiameter, params ? params->p1 : m_fHeight, nSides, mesh);
    return 1;
}

int ConeGenerator::Generate(CShapeParams* params, CMesh* mesh)
{
    HV_ASSERT(mesh);
    if (!mesh)
        return 0;
    if (params && (!IsSize(params->p0) || !IsSize(params->p1)))
        return 0;
    const float fRadius = 0.5f * (params ? params->p0 : m_fDiameter);
    const double dHeight = params ? params->p1 : m_fHeight;
    FacetSink sink(mesh, 2 * kRoundSegments);
    AddPointedSolid(sink, Ring(fRadius, kRoundSegments, kRoundStep, 0.0), dHeight);
    return 1;
}

int PyramidGenerator::Generate(CShapeParams* params, CMesh* mesh)
{
    HV_ASSERT(mesh);
    if (!mesh)
        return 0;
    float fBase = m_fBaseRadius;
    float fTop = m_fTopRadius;
    float fHeight = m_fHeight;
    int nSides = static_cast<int>(m_fSides);
    if (params)
    {
        // The top radius may be 0 (a pointed pyramid); the height must be
        // positive, or the solid is built inside out.
        nSides = SideCount(params->p3);
        if (!IsSize(params->p0) || !std::isfinite(params->p1) || !IsSize(params->p2) || nSides < 0)
            return 0;
        if (params->p3 < static_cast<float>(kMinSides))
            params->p3 = static_cast<float>(kMinSides);
        fBase = params->p0;
        fTop = params->p1;
        fHeight = params->p2;
    }
    const float fStep = kFullTurn / static_cast<float>(nSides);
    const std::vector<Point> base = Ring(fBase, nSides, fStep, 0.0);
    const double dHeight = fHeight;
    if (fTop < kPointedTopRadius)
    {
        FacetSink sink(mesh, static_cast<uint32_t>(2 * nSides));
        AddPointedSolid(sink, base, dHeight);
        return 1;
    }
    const double dScale = static_cast<double>(fTop) / static_cast<double>(fBase);
    std::vector<Point> top;
    top.reserve(base.size());
    for (const Point& p : base)
        top.emplace_back(p.x * dScale, p.y * dScale, dHeight);
    const size_t n = static_cast<size_t>(nSides);
    FacetSink sink(mesh, static_cast<uint32_t>(4 * nSides));
    const Point bottomCentre(0, 0, 0);
    const Point topCentre(0, 0, dHeight);
    for (size_t k = 0; k < n; ++k)
        sink.Add(base[k], base[k + 1], top[k]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(top[k], base[k + 1], top[k + 1]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(bottomCentre, base[k + 1], base[k]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(topCentre, top[k], top[k + 1]);
    return 1;
}

int TorusGenerator::Generate(CShapeParams* params, CMesh* mesh)
{
    HV_ASSERT(mesh);
    if (!mesh)
        return 0;
    float fTube = m_fTubeRadius;
    float fRing = m_fRingRadius;
    if (params)
    {
        if (!std::isfinite(params->p0) || !std::isfinite(params->p1))
            return 0;
        const float t = (params->p1 - params->p0) * 0.5f * 0.5f;
        const float r = (params->p0 + params->p1) * 0.25f;
        // A tube wider than the ring would pass through itself.
        if (!std::isfinite(t) || !std::isfinite(r) || t > r || IsBelow(t, kMinTorusRadius) ||
            IsBelow(r, kMinTorusRadius))
            return 0;
        fTube = t;
        fRing = r;
    }
    // 60 steps of 6 degrees around the axis, 40 steps of 9 degrees around
    // the tube.
    constexpr int kRingSteps = 60;
    constexpr int kTubeSteps = 40;
    constexpr double kDegree = M_PI / 180.0;
    const double dTube = fTube;
    const double dRing = fRing;
    auto at = [&](int i, int j)
    {
        const double theta = (i % kRingSteps) * 6.0 * kDegree;
        const double phi = ((j % kTubeSteps) + 1) * 9.0 * kDegree;
        const double dRadius = dRing + dTube * std::cos(phi);
        return Point(dRadius * std::cos(theta), dRadius * std::sin(theta), dTube * std::sin(phi));
    };
    FacetSink sink(mesh, 2 * kRingSteps * kTubeSteps);
    for (int i = 0; i < kRingSteps; ++i)
    {
        for (int j = 0; j < kTubeSteps; ++j)
        {
            sink.Add(at(i, j), at(i + 1, j), at(i, j + 1));
            sink.Add(at(i, j + 1), at(i + 1, j), at(i + 1, j + 1));
        }
    }
    return 1;
}

int TubeGenerator::Generate(CShapeParams* params, CMesh* mesh)
{
    HV_ASSERT(mesh);
    if (!mesh)
        return 0;
    if (params &&
        (!IsSize(params->p0) || !IsSize(params->p1) || !IsSize(params->p2) ||
         static_cast<double>(params->p0) + kMinTubeWall > static_cast<double>(params->p1)))
        return 0;
    const float fInner = 0.5f * (params ? params->p0 : m_fInnerDiameter);
    const float fOuter = 0.5f * (params ? params->p1 : m_fOuterDiameter);
    const double dHeight = params ? params->p2 : m_fHeight;
    const std::vector<Point> ti = Ring(fInner, kRoundSegments, kRoundStep, dHeight);
    const std::vector<Point> to = Ring(fOuter, kRoundSegments, kRoundStep, dHeight);
    const std::vector<Point> bi = Ring(fInner, kRoundSegments, kRoundStep, 0.0);
    const std::vector<Point> bo = Ring(fOuter, kRoundSegments, kRoundStep, 0.0);
    FacetSink sink(mesh, 8 * kRoundSegments);
    const size_t n = kRoundSegments;
    for (size_t k = 0; k < n; ++k)
        sink.Add(ti[k], to[k], ti[k + 1]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(ti[k + 1], to[k], to[k + 1]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(bi[k], bi[k + 1], bo[k + 1]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(bi[k], bo[k + 1], bo[k]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(ti[k], ti[k + 1], bi[k]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(ti[k + 1], bi[k + 1], bi[k]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(to[k], bo[k], to[k + 1]);
    for (size_t k = 0; k < n; ++k)
        sink.Add(to[k + 1], bo[k], bo[k + 1]);
    return 1;
}

int RoofGenerator::Generate(CShapeParams* params, CMesh* mesh)
{
    HV_ASSERT(mesh);
    double sizes[3];
    if (!mesh || !TakeRoofSizes(params, m_fLength, m_fWidth, m_fHeight, sizes))
        return 0;
    BuildRoof(sizes[0], sizes[1], sizes[2], 0.5 * sizes[1], mesh);
    return 1;
}

int WedgeGenerator::Generate(CShapeParams* params, CMesh* mesh)
{
    HV_ASSERT(mesh);
    double sizes[3];
    if (!mesh || !TakeRoofSizes(params, m_fLength, m_fWidth, m_fHeight, sizes))
        return 0;
    BuildRoof(sizes[0], sizes[1], sizes[2], sizes[1], mesh);
    return 1;
}

int StarGenerator::Generate(CShapeParams* params, CMesh* mesh)
{
    HV_ASSERT(mesh);
    if (!mesh)
        return 0;
    float fInner = m_fInnerRadius;
    float fOuter = m_fOuterRadius;
    float fHeight = m_fHeight;
    float fPoints = m_fPoints;
    if (params)
    {
        // Radii and height must be positive like every other size: a
        // negative one builds the star inside out.
        const float p3 = params->p3;
        if (!IsSize(params->p0) || !IsSize(params->p1) || !IsSize(params->p2) ||
            params->p0 > params->p1 || !std::isfinite(p3) ||
            p3 < static_cast<float>(kMinStarPoints) || p3 >= static_cast<float>(kMaxStarPoints + 1))
            return 0;
        fInner = params->p0;
        fOuter = params->p1;
        fHeight = params->p2;
        fPoints = p3;
    }
    const int nPoints = static_cast<int>(fPoints);
    const float fStep = kFullTurn / static_cast<float>(nPoints);
    const float fHalfStep = kHalfTurn / static_cast<float>(nPoints);
    std::vector<Point> outline;
    outline.reserve(2 * static_cast<size_t>(nPoints) + 1);
    for (int i = 0; i < nPoints; ++i)
    {
        outline.push_back(RingPoint(fInner, fStep, i, 0.0));
        const float fAngle = static_cast<float>(i) * fStep + fHalfStep;
        outline.emplace_back(static_cast<double>(fOuter * std::cos(fAngle)),
                             static_cast<double>(fOuter * std::sin(fAngle)), 0.0);
    }
    outline.push_back(outline.front());
    FacetSink sink(mesh, static_cast<uint32_t>(4 * nPoints));
    AddPointedSolid(sink, outline, fHeight);
    return 1;
}

// --- The factory --------------------------------------------------------------

int CreatePrimitive(std::u16string& name, unsigned nType, CShapeParams* params, CMesh* mesh)
{
    std::unique_ptr<IGenerator> generator;
    switch (nType)
    {
        case SHAPE_CUBE:
            generator = std::make_unique<CubeGenerator>();
            break;
        case SHAPE_SPHERE:
            generator = std::make_unique<SphereGenerator>();
            break;
        case SHAPE_CYLINDER:
            generator = std::make_unique<CylinderGenerator>();
            break;
        case SHAPE_PRISM:
            generator = std::make_unique<PrismGenerator>();
            break;
        case SHAPE_CONE:
            generator = std::make_unique<ConeGenerator>();
            break;
        case SHAPE_PYRAMID:
            generator = std::make_unique<PyramidGenerator>();
            break;
        case SHAPE_TORUS:
            generator = std::make_unique<TorusGenerator>();
            break;
        case SHAPE_TUBE:
            generator = std::make_unique<TubeGenerator>();
            break;
        case SHAPE_ROOF:
            generator = std::make_unique<RoofGenerator>();
            break;
        case SHAPE_WEDGE:
            generator = std::make_unique<WedgeGenerator>();
            break;
        case SHAPE_STAR:
        case SHAPE_STAR_ALT:
            generator = std::make_unique<StarGenerator>();
            break;
        default:
            return 0;
    }
    const int nResult = generator->Generate(params, mesh);
    name = generator->GetDefaultName();
    return nResult;
}
