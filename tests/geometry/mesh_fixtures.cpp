/*
 * Generates triangle lists and turns them into meshes, comparable facet keys or STL bytes. The
 * generators fix the corner order, and with it the orientation, which the mesh builder and both
 * STL writers pass on unchanged. The writers take the triangle list directly, without building a
 * mesh.
 */
#include "tests/geometry/mesh_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "foundation/binio.h"

std::vector<Triangle> BoxTriangles(const Point& min, const Point& max)
{
    auto p = [&](int i, int j, int k)
    { return Point(i ? max.x : min.x, j ? max.y : min.y, k ? max.z : min.z); };
    // Corners run counter-clockwise seen from outside: in the first bottom triangle +y crossed
    // with the diagonal gives -z. This needs min below max on each axis, since swapping one axis
    // mirrors the box and turns the facets inward.
    return {
        {p(0, 0, 0), p(0, 1, 0), p(1, 1, 0)}, {p(0, 0, 0), p(1, 1, 0), p(1, 0, 0)},  // bottom
        {p(0, 0, 1), p(1, 0, 1), p(1, 1, 1)}, {p(0, 0, 1), p(1, 1, 1), p(0, 1, 1)},  // top
        {p(0, 0, 0), p(1, 0, 0), p(1, 0, 1)}, {p(0, 0, 0), p(1, 0, 1), p(0, 0, 1)},  // front
        {p(0, 1, 0), p(0, 1, 1), p(1, 1, 1)}, {p(0, 1, 0), p(1, 1, 1), p(1, 1, 0)},  // back
        {p(0, 0, 0), p(0, 0, 1), p(0, 1, 1)}, {p(0, 0, 0), p(0, 1, 1), p(0, 1, 0)},  // left
        {p(1, 0, 0), p(1, 1, 0), p(1, 1, 1)}, {p(1, 0, 0), p(1, 1, 1), p(1, 0, 1)},  // right
    };
}

CMesh MakeMesh(const std::vector<Triangle>& triangles, bool bFinish)
{
    CMesh mesh;
    mesh.Reserve(static_cast<uint32_t>(triangles.size()));
    for (const Triangle& t : triangles)
    {
        const double p[9] = {t.a.x, t.a.y, t.a.z, t.b.x, t.b.y, t.b.z, t.c.x, t.c.y, t.c.z};
        mesh.AddFacet(p);
    }
    if (bFinish)
        mesh.FinishBuild();
    return mesh;
}

CMesh MakeBox(const Point& min, const Point& max)
{
    return MakeMesh(BoxTriangles(min, max));
}

std::vector<Triangle> DuplicateFacetTriangles()
{
    const Point a(20, 0, 10), b(0, 10, 10), c(0, 0, 20), d(10, 10, 20);
    // Three of the facets run along the edge from a to b and the third one from b to a, so both
    // windings meet there.
    return {{a, b, c}, {b, d, a}, {b, a, c}, {b, d, a}};
}

std::vector<FacetKey> CanonicalFacets(const CMesh& mesh, double dStep)
{
    std::vector<FacetKey> keys;
    for (const CFacet& f : mesh.m_Facets)
    {
        FacetKey key;
        for (int k = 0; k < 3; ++k)
        {
            const Point& p = mesh.m_Vertexes[f.m_VertexIdx[k]];
            key[k] = {std::llround(p.x / dStep), std::llround(p.y / dStep),
                      std::llround(p.z / dStep)};
        }
        // Rotating keeps the winding, which sorting the corners would lose: (5, 2, 9) becomes (2,
        // 9, 5), but the flipped (5, 9, 2) becomes (2, 5, 9). Corners must stay distinct after
        // rounding, as a tie for the smallest makes the result depend on the starting corner.
        std::rotate(key.begin(), std::min_element(key.begin(), key.end()), key.end());
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::string MakeBinaryStl(const std::vector<Triangle>& triangles, uint32_t nCount,
                          const std::string& strHeader)
{
    std::string strOut;
    ByteWriter writer(strOut);
    // The count is written as given and not taken from the list, so a caller can make a file whose
    // count disagrees with its facets.
    writer.FixedText(strHeader, 80).U32(nCount);
    for (const Triangle& t : triangles)
    {
        writer.F32(0).F32(0).F32(0);
        for (const Point& p : {t.a, t.b, t.c})
            writer.F32(static_cast<float>(p.x))
                .F32(static_cast<float>(p.y))
                .F32(static_cast<float>(p.z));
        writer.U16(0);
    }
    return strOut;
}

std::string MakeAsciiStl(const std::vector<Triangle>& triangles)
{
    std::string strOut = "solid test\n";
    char line[160];
    for (const Triangle& t : triangles)
    {
        strOut += "  facet normal 0 0 0\n    outer loop\n";
        for (const Point& p : {t.a, t.b, t.c})
        {
            // Nine significant digits bring back any float but not every double: 100.0123456789 is
            // written as 100.012346.
            std::snprintf(line, sizeof(line), "      vertex %.9g %.9g %.9g\n", p.x, p.y, p.z);
            strOut += line;
        }
        strOut += "    endloop\n  endfacet\n";
    }
    return strOut + "endsolid test\n";
}

namespace
{
constexpr int kRings = 1000;
constexpr int kSegments = 500;
static_assert(2 * kRings * kSegments == kNoisyTorusFacets);
}  // namespace

std::vector<Triangle> NoisyTorus()
{
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    const Point centre(100, 100, 40);
    constexpr double kMajor = 60;
    constexpr double kMinor = 25;
    std::vector<Point> points;  // ring i around the axis, segment j around the tube
    for (int i = 0; i < kRings; ++i)
    {
        const double u = 2 * M_PI * i / kRings;
        for (int j = 0; j < kSegments; ++j)
        {
            const double v = 2 * M_PI * j / kSegments;
            // The noise changes the tube radius, between 24.95 and 25.05, and is drawn once per
            // point, so facets sharing a point agree on it and no cracks open.
            const double r = kMinor + noise(random);
            points.push_back(centre + Point((kMajor + r * std::cos(v)) * std::cos(u),
                                            (kMajor + r * std::cos(v)) * std::sin(u),
                                            r * std::sin(v)));
        }
    }
    // Both indices wrap, so ring 1000 is ring 0 and segment 500 is segment 0; this closes the
    // surface with the very same points.
    auto at = [&](int i, int j) { return points[(i % kRings) * kSegments + j % kSegments]; };
    std::vector<Triangle> triangles;
    triangles.reserve(kNoisyTorusFacets);
    for (int i = 0; i < kRings; ++i)
    {
        for (int j = 0; j < kSegments; ++j)
        {
            // Each ring and segment pair gives a quad split along one diagonal, 2 * 1000 * 500
            // facets in all. Stepping along the ring before going round the tube makes them face
            // outward.
            triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return triangles;
}
