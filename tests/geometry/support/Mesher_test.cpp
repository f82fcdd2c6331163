#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

#include "geometry/Mesher.h"
#include "geometry/shapes/IGenerator.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// A corrugated strip of bands along x: band k is a quad of two facets whose
// normals all have the elevation slopes[k] (degrees). The first facet of a
// band borders the band before, the second the band after.
CMesh MakeBands(const std::vector<double>& slopes)
{
    std::vector<Triangle> triangles;
    Point line(0, 0, 0);
    constexpr double kLength = 10.0;
    for (double dSlope : slopes)
    {
        const double e = dSlope * M_PI / 180.0;
        const Point next = line + Point(0, std::sin(e), std::cos(e)) * 4.0;
        const Point a = line, b = line + Point(kLength, 0, 0), c = next + Point(kLength, 0, 0),
                    d = next;
        triangles.push_back({a, b, c});
        triangles.push_back({a, c, d});
        line = next;
    }
    return MakeMesh(triangles);
}

std::vector<uint32_t> Sorted(std::vector<uint32_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

CMesh MakeShape(unsigned nType, CShapeParams params)
{
    CMesh mesh;
    std::u16string name;
    CreatePrimitive(name, nType, &params, &mesh);
    mesh.FinishBuild();
    return mesh;
}
}  // namespace

TEST(Mesher, SupportBandJoinsOnlyWithNeighboursClearlyBelow)
{
    // Support angle 45, step 2: limit -45, tolerance band below -39.
    CMesh mesh = MakeBands({-50, -44, -45, -44, -39, -50});
    AssertRecorder recorder;
    Mesher mesher;
    std::list<CSurface> surfaces;
    mesher.GetSupportSurfaces(&mesh, 45.0f, 2.0f, surfaces);
    ASSERT_EQ(surfaces.size(), 3u);
    auto it = surfaces.begin();
    // -44 beside -50 joins; -44 beside exactly -45 does not; -45 is support.
    EXPECT_EQ(Sorted(it->m_FacetIdx), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(Sorted((++it)->m_FacetIdx), (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(Sorted((++it)->m_FacetIdx), (std::vector<uint32_t>{10, 11}));
    for (const CSurface& s : surfaces)
        EXPECT_EQ(s.m_ParentMesh, &mesh);
    EXPECT_EQ(mesh.m_Facets[0].m_nTempFlag, FLAG_CHECKED | FLAG_NEEDSUPPORT);
    EXPECT_EQ(mesh.m_Facets[3].m_nTempFlag, 0);
    EXPECT_FLOAT_EQ(mesh.m_Facets[4].m_fSlopeAngle, -45.0f);
    EXPECT_EQ(recorder.Total(), 0);

    // From 89 degrees on, the limit is -1 and no tolerance applies.
    surfaces.clear();
    mesher.GetSupportSurfaces(&mesh, 89.5f, 2.0f, surfaces);
    EXPECT_EQ(surfaces.size(), 1u);
    EXPECT_EQ(surfaces.front().m_FacetIdx.size(), 12u);
    EXPECT_EQ(recorder.Total(), 0);
}

TEST(Mesher, LevelSurfacesOfACubeAreTopAndBottom)
{
    CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
    Mesher mesher;
    std::list<CSurface> surfaces;
    mesher.GetLevelSurfaces(&cube, 10.0f, 10.0f, surfaces);
    ASSERT_EQ(surfaces.size(), 2u);
    for (const CSurface& s : surfaces)
    {
        ASSERT_EQ(s.m_FacetIdx.size(), 2u);
        const double nz0 = cube.GetFacetNormal(s.m_FacetIdx[0]).z;
        const double nz1 = cube.GetFacetNormal(s.m_FacetIdx[1]).z;
        EXPECT_EQ(std::fabs(nz0), 1.0);
        EXPECT_EQ(nz0, nz1);
    }
    // With 90 degrees the vertical facets are level too, but each alone.
    surfaces.clear();
    mesher.GetLevelSurfaces(&cube, 10.0f, 90.0f, surfaces);
    EXPECT_EQ(surfaces.size(), 2u + 8u);
}

TEST(Mesher, SmoothSurfacesFollowAngleAndOrientation)
{
    CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
    Mesher mesher;
    std::list<CSurface> surfaces;
    mesher.GetSmoothSurfaces(&cube, 0.0, surfaces);
    EXPECT_EQ(surfaces.size(), 6u);
    surfaces.clear();
    mesher.GetSmoothSurfaces(&cube, 180.0, surfaces);
    EXPECT_EQ(surfaces.size(), 1u);

    // A facet turned over starts a surface of its own, even at 180 degrees.
    CFacet& f = cube.m_Facets[5];
    std::swap(f.m_VertexIdx[1], f.m_VertexIdx[2]);
    surfaces.clear();
    mesher.GetSmoothSurfaces(&cube, 180.0, surfaces);
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(surfaces.front().m_FacetIdx.size(), 11u);
    EXPECT_EQ(surfaces.back().m_FacetIdx, std::vector<uint32_t>{5});
}

TEST(Mesher, PrismOf70SidesSplitsInto72SurfacesWithOneClosedLoopEach)
{
    // The smooth flood leaves 65 on every facet, so surface 65 must not take
    // the facets of later surfaces for its own.
    CMesh prism = MakeShape(SHAPE_PRISM, {40, 10, 70, 0});
    ASSERT_EQ(prism.SplitSurfaces(1.0), 72);
    int nId = 0;
    for (const CSurface& s : prism.m_Surfaces)
    {
        SCOPED_TRACE(s.m_nEntityID);
        EXPECT_EQ(s.m_nEntityID, ++nId);
        ASSERT_EQ(s.m_Loops.size(), 1u);
        const std::vector<uint32_t>& loop = s.m_Loops.front();
        EXPECT_EQ(loop.front(), loop.back());
        EXPECT_EQ(loop.size(), s.m_FacetIdx.size() == 2 ? 5u : 71u);
        for (uint32_t nFacet : s.m_FacetIdx)
            EXPECT_EQ(prism.m_Facets[nFacet].m_nTempFlag, s.m_nEntityID);
    }
}

TEST(Mesher, BoundaryEdgesRunAsTheirFacetsRunThem)
{
    // The top of a cube: its four edges, in the direction of its facets.
    CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
    ASSERT_EQ(cube.SplitSurfaces(1.0), 6);
    Mesher mesher;
    for (CSurface& s : cube.m_Surfaces)
    {
        std::vector<uint32_t> edges;
        mesher.GetBoundaryEdges(s, edges);
        ASSERT_EQ(edges.size(), 8u);
        for (size_t e = 0; e < edges.size(); e += 2)
        {
            bool bFound = false;
            for (uint32_t nFacet : s.m_FacetIdx)
            {
                const uint32_t* v = cube.m_Facets[nFacet].m_VertexIdx;
                for (int k = 0; k < 3; ++k)
                    bFound = bFound || (v[k] == edges[e] && v[(k + 1) % 3] == edges[e + 1]);
            }
            EXPECT_TRUE(bFound);
        }
    }
    // A closed surface has no boundary and gets no loops.
    ASSERT_EQ(cube.SplitSurfaces(181.0), 1);
    EXPECT_EQ(cube.m_Surfaces.front().m_FacetIdx.size(), 12u);
    EXPECT_TRUE(cube.m_Surfaces.front().m_Loops.empty());
}

TEST(Mesher, BrokenPreconditionsAreReported)
{
    CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
    Mesher mesher;
    AssertRecorder recorder;
    std::list<CSurface> surfaces(1);
    mesher.GetSupportSurfaces(&cube, 45.0f, 2.0f, surfaces);
    EXPECT_EQ(recorder.Count("mesh && result.empty()"), 1);
    EXPECT_EQ(surfaces.size(), 2u);  // the bottom appended, nothing lost

    CMesh empty;
    surfaces.clear();
    mesher.GetSmoothSurfaces(&empty, 10.0, surfaces);
    EXPECT_EQ(recorder.Count("!mesh->Facets().empty()"), 1);
    mesher.GetSupportSurfaces(nullptr, 45.0f, 2.0f, surfaces);
    EXPECT_EQ(recorder.Count("mesh && result.empty()"), 2);

    CMesh loose = MakeBox({0, 0, 0}, {10, 10, 10});
    loose.m_bTopology = false;
    mesher.GetLevelSurfaces(&loose, 10.0f, 10.0f, surfaces);
    EXPECT_EQ(recorder.Count("mesh->IsTopological()"), 1);

    CSurface unnumbered;
    unnumbered.m_ParentMesh = &cube;
    unnumbered.m_FacetIdx = {0};
    std::vector<uint32_t> edges;
    mesher.GetBoundaryEdges(unnumbered, edges);
    EXPECT_EQ(recorder.Count("surf.m_nEntityID>0"), 1);
}
