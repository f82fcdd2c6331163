/*
 * Builds the test solids from loose triangles and hands each back as a finished CMesh. Faces are
 * listed without regard to winding; Outward then turns each triangle by a reference point, which
 * is why AddQuad is given one. Finish copies the triangles into a mesh, completes it and computes
 * its box.
 */
#include "tests/engine/supportmodels.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace
{
using Point = _Point3<double>;

struct Tri
{
    Point a, b, c;
};

Point Sub(const Point& p, const Point& q)
{
    return Point(p.x - q.x, p.y - q.y, p.z - q.z);
}

// Turns the triangle so that its normal points away from the centre of the
// convex solid it bounds.
Tri Outward(const Tri& t, const Point& centre)
{
    // n is the cross product of two edges, d leads from the centre to the triangle. For the bottom
    // (0,0,0), (1,0,0), (1,1,0) of a unit cube n is (0,0,1) and d is (-0.5,-0.5,-0.5); the product
    // -0.5 is negative, so b and c change places and the normal points down.
    const Point u = Sub(t.b, t.a);
    const Point v = Sub(t.c, t.a);
    const Point n(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    const Point d = Sub(t.a, centre);
    if (n.x * d.x + n.y * d.y + n.z * d.z < 0)
        return Tri{t.a, t.c, t.b};
    return t;
}

void AddQuad(std::vector<Tri>& out, const Point& centre, const Point& p0, const Point& p1,
             const Point& p2, const Point& p3)
{
    // The corners must run round the quad, in either direction, as both triangles share the
    // diagonal from p0 to p2.
    out.push_back(Outward(Tri{p0, p1, p2}, centre));
    out.push_back(Outward(Tri{p0, p2, p3}, centre));
}

void AddBlock(std::vector<Tri>& out, double x0, double y0, double z0, double x1, double y1,
              double z1)
{
    const Point c(0.5 * (x0 + x1), 0.5 * (y0 + y1), 0.5 * (z0 + z1));
    // Corner k + 4 lies above corner k, so a side takes two neighbouring corners and the two above
    // them.
    const Point p[8] = {Point(x0, y0, z0), Point(x1, y0, z0), Point(x1, y1, z0), Point(x0, y1, z0),
                        Point(x0, y0, z1), Point(x1, y0, z1), Point(x1, y1, z1), Point(x0, y1, z1)};
    AddQuad(out, c, p[0], p[1], p[2], p[3]);
    AddQuad(out, c, p[4], p[5], p[6], p[7]);
    AddQuad(out, c, p[0], p[1], p[5], p[4]);
    AddQuad(out, c, p[1], p[2], p[6], p[5]);
    AddQuad(out, c, p[2], p[3], p[7], p[6]);
    AddQuad(out, c, p[3], p[0], p[4], p[7]);
}

CMesh Finish(const std::vector<Tri>& tris)
{
    CMesh mesh;
    mesh.Reserve(static_cast<uint32_t>(tris.size()));
    for (const Tri& t : tris)
    {
        const double p[9] = {t.a.x, t.a.y, t.a.z, t.b.x, t.b.y, t.b.z, t.c.x, t.c.y, t.c.z};
        mesh.AddFacet(p);
    }
    mesh.FinishBuild();
    mesh.CalcBoundBox();
    return mesh;
}
// One mesh of the blocks, each given as x0, y0, z0, x1, y1, z1.
CMesh Blocks(std::initializer_list<std::array<double, 6>> blocks)
{
    // Blocks that overlap are not merged; each stays a closed shell of its own.
    std::vector<Tri> tris;
    for (const std::array<double, 6>& b : blocks)
        AddBlock(tris, b[0], b[1], b[2], b[3], b[4], b[5]);
    return Finish(tris);
}
}  // namespace

CMesh MakeSlabOnPost()
{
    // The post ends at 10.5, half a millimetre inside the slab, while the slab's underside at z 10
    // stays a full 20 x 20 square.
    return Blocks({{8, 8, 0, 12, 12, 10.5}, {0, 0, 10, 20, 20, 12}});
}

CMesh MakeRidgePrism(double dLength)
{
    std::vector<Tri> tris;
    const Point c(0.5 * dLength, 0, 11);
    const Point a0(0, -1, 12), b0(0, 1, 12), r0(0, 0, 9);
    const Point a1(dLength, -1, 12), b1(dLength, 1, 12), r1(dLength, 0, 9);
    AddQuad(tris, c, a0, a1, b1, b0);
    AddQuad(tris, c, a0, a1, r1, r0);
    AddQuad(tris, c, b0, b1, r1, r0);
    tris.push_back(Outward(Tri{a0, b0, r0}, c));
    tris.push_back(Outward(Tri{a1, b1, r1}, c));
    return Finish(tris);
}

CMesh MakeDownCone(double dRadius, double dHeight, int nSides)
{
    std::vector<Tri> tris;
    const double z0 = 5;
    const Point apex(0, 0, z0);
    const Point top(0, 0, z0 + dHeight);
    // Three quarters of the way up from the apex is the cone's centroid, so it lies inside.
    const Point c(0, 0, z0 + 0.75 * dHeight);
    for (int i = 0; i < nSides; ++i)
    {
        const double a0 = 2 * M_PI * i / nSides;
        // The last side ends at 2 pi, whose computed sine is not exactly 0, so its far corner
        // meets the first side through the welding, not through equal coordinates.
        const double a1 = 2 * M_PI * (i + 1) / nSides;
        const Point p0(dRadius * std::cos(a0), dRadius * std::sin(a0), z0 + dHeight);
        const Point p1(dRadius * std::cos(a1), dRadius * std::sin(a1), z0 + dHeight);
        tris.push_back(Outward(Tri{apex, p0, p1}, c));
        tris.push_back(Outward(Tri{top, p0, p1}, c));
    }
    return Finish(tris);
}

CMesh MakeSlabOverLedge()
{
    return Blocks({{0, 0, 0, 30, 30, 5}, {5, 5, 10, 25, 25, 12}});
}

CMesh MakeUpwardSheet(double dSize)
{
    // An open sheet has no inside, so a point one millimetre below it serves as the centre and
    // both normals face up.
    const Point below(0.5 * dSize, 0.5 * dSize, 0);
    std::vector<Tri> tris;
    AddQuad(tris, below, Point(0, 0, 1), Point(dSize, 0, 1), Point(dSize, dSize, 1),
            Point(0, dSize, 1));
    return Finish(tris);
}

CMesh MakeSupportBlock(double x0, double y0, double z0, double x1, double y1, double z1)
{
    return Blocks({{x0, y0, z0, x1, y1, z1}});
}

CMesh MakeOverhangPlate(int n)
{
    constexpr double kPitch = 6.0;
    constexpr double kBlock = 3.0;
    constexpr double kBase = 2.0;
    constexpr double kGap = 5.0;
    std::vector<Tri> tris;
    const double dSize = n * kPitch;
    AddBlock(tris, 0, 0, 0, dSize, dSize, kBase);
    for (int i = 0; i < n; ++i)
    {
        for (int j = 0; j < n; ++j)
        {
            // With n 4 the base is 24 wide and blocks start at 1.5, 7.5, 13.5 and 19.5, which
            // leaves 3 mm between them.
            const double x = 1.5 + i * kPitch;
            const double y = 1.5 + j * kPitch;
            AddBlock(tris, x, y, kBase + kGap, x + kBlock, y + kBlock, kBase + kGap + kBlock);
        }
    }
    return Finish(tris);
}
