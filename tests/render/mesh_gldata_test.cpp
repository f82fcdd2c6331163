/*
 * Builds small meshes by hand and compares the vertex arrays made from them with exact sizes,
 * offsets and values. Facets become three vertices each and surface loops become line strips,
 * while the head arrays hold the start of each range followed by a closing end. Most cases run
 * from a raw tetrahedron through optional surfaces to a builder. The last case breaks the
 * builders' preconditions on purpose and counts the assertions reported.
 */
#include <gtest/gtest.h>

#include <vector>

#include "geometry/cmesh.h"
#include "render/MeshGLData.h"
#include "tests/render/render_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// The four facets of a tetrahedron, written as they are: no welding, no
// reordering.
CMesh Tetrahedron(int nEntityID)
{
    return MakeRawMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                       {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}, nEntityID);
}

// Appends a surface to the mesh and points it back at that mesh. The stored address is that of the
// caller's object, so the mesh must stay where it is while its surfaces are used.
CSurface& AddSurface(CMesh& mesh, int nID, std::vector<uint32_t> facets,
                     std::list<std::vector<uint32_t>> loops = {})
{
    mesh.m_Surfaces.emplace_back();
    CSurface& surf = mesh.m_Surfaces.back();
    surf.m_nEntityID = nID;
    surf.m_FacetIdx = std::move(facets);
    surf.m_Loops = std::move(loops);
    surf.m_ParentMesh = &mesh;
    return surf;
}
}  // namespace

TEST(MeshGLData, EmptyMeshGivesNoVerticesAndOneEmptyGroup)
{
    // Without surfaces the whole mesh is one group, so even zero vertices leave a start and an end
    // in HeadIdx.
    CMesh mesh;
    GLMeshData data;
    BuildMeshGLData(mesh, data);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(data.HeadIdx, (std::vector<int>{0, 0}));
}

TEST(MeshGLData, FacetsGiveThreeVerticesEachWithEntityAndFacetNumber)
{
    const CMesh mesh = Tetrahedron(1234);
    GLMeshData data;
    data.push_back(MeshVertex{});  // what was there goes
    BuildMeshGLData(mesh, data);
    ASSERT_EQ(data.size(), 12u);
    // Equal capacity and size show that the room was reserved exactly: 4 facets * 3 vertices = 12.
    EXPECT_EQ(data.capacity(), 12u) << "sized once";
    EXPECT_EQ(data.HeadIdx, (std::vector<int>{0, 12}));
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(data[i].group, 1234.0f);
        // Integer division gives the facet number: vertices 0 to 2 belong to facet 0, and 9 to 11
        // to facet 3.
        EXPECT_EQ(data[i].facet, float(i / 3));
    }
    // Vertices in the facet's order.
    EXPECT_EQ(data[3].x, 0.0f);
    // Facet 1 is {0, 1, 3}, so its second vertex is (1, 0, 0) and its third (0, 0, 1).
    EXPECT_EQ(data[4].x, 1.0f);
    EXPECT_EQ(data[5].z, 1.0f);
}

TEST(MeshGLData, FacetNormals)
{
    struct Case
    {
        const char* szName;
        std::vector<_Point3<double>> points;
        float n[3];
    };
    // The winding sets the sign: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0). The second case has a cross
    // product of length 9 that must come out as 1, and the third has no direction, so its normal
    // stays zero instead of becoming NaN.
    const Case cases[] = {
        {"unit normal", {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {-1, 0, 0}},
        {"normalised", {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, {0, 0, 1}},
        {"two equal vertices", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        const CMesh mesh = MakeRawMesh(c.points, {{0, 1, 2}}, 1);
        GLMeshData data;
        BuildMeshGLData(mesh, data);
        ASSERT_EQ(data.size(), 3u) << c.szName;
        for (const MeshVertex& v : data)
        {
            EXPECT_FLOAT_EQ(v.nx, c.n[0]) << c.szName;
            EXPECT_FLOAT_EQ(v.ny, c.n[1]) << c.szName;
            EXPECT_FLOAT_EQ(v.nz, c.n[2]) << c.szName;
        }
    }
}

TEST(MeshGLData, SurfacesGroupTheirFacetsInListOrder)
{
    CMesh mesh = Tetrahedron(1234);
    AddSurface(mesh, 7, {2, 0});
    AddSurface(mesh, 9, {1});
    AddSurface(mesh, 11, {});  // an empty group
    GLMeshData data;
    BuildMeshGLData(mesh, data);
    // Two facets end at 6, one more at 9, and the empty surface repeats 9. Facet 3 is in no
    // surface and is left out.
    EXPECT_EQ(data.HeadIdx, (std::vector<int>{0, 6, 9, 9}));
    ASSERT_EQ(data.size(), 9u);
    EXPECT_EQ(data.capacity(), 9u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(data[i].facet, 2.0f);
        EXPECT_EQ(data[i].group, 7.0f);
    }
    // Surface 7 lists {2, 0}, so facet 0 starts at vertex 3, after facet 2. The order is not
    // sorted.
    EXPECT_EQ(data[3].facet, 0.0f);
    EXPECT_EQ(data[6].facet, 1.0f);
    EXPECT_EQ(data[8].group, 9.0f);

    GLMeshData one;
    BuildSurfaceGLData(mesh.m_Surfaces.front(), one);
    EXPECT_EQ(one.HeadIdx, (std::vector<int>{0, 6}));
    EXPECT_EQ(one.size(), 6u);
}

TEST(MeshGLData, IndexesOutsideTheMeshAreNotRead)
{
    CMesh mesh = Tetrahedron(5);
    mesh.m_Facets.push_back(CFacet{{0, 1, 99}});
    // Index 42 names no facet, and facet 4 exists but refers to vertex 99, so both drop out whole.
    // The loop loses only its bad entry 77 and keeps three vertices.
    AddSurface(mesh, 1, {0, 42, 4}, {{0, 1, 77, 2}});
    GLMeshData data;
    BuildMeshGLData(mesh, data);
    EXPECT_EQ(data.size(), 3u) << "only facet 0";
    GLPathData loops;
    BuildMeshLoopsGLData(mesh, loops);
    EXPECT_EQ(loops.size(), 3u);

    // A surface without a parent mesh has no vertices to look up, yet still gets its pair of
    // heads.
    CSurface orphan;
    orphan.m_FacetIdx = {0};
    GLMeshData none;
    BuildSurfaceGLData(orphan, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.HeadIdx, (std::vector<int>{0, 0}));
}

TEST(MeshGLData, LoopsOfSurfacesAreStripsOfTravelClass)
{
    CMesh mesh = Tetrahedron(5);
    AddSurface(mesh, 1, {0}, {{0, 1, 2, 0}});
    AddSurface(mesh, 2, {1});
    AddSurface(mesh, 3, {2}, {{1, 3}, {0, 3, 2}});
    GLPathData data;
    BuildMeshLoopsGLData(mesh, data);
    ASSERT_EQ(data.size(), 9u);
    EXPECT_EQ(data.capacity(), 9u);
    EXPECT_EQ(data.PathHeadIdx, (std::vector<int>{0, 4, 6, 9}));
    // Surface 1 owns strip 0 and surface 3 starts at strip 1; surface 2 has no loops and adds no
    // entry. The closing 4 is the size of PathHeadIdx, one more than the three strips.
    EXPECT_EQ(data.LayerHeadIdx, (std::vector<int>{0, 1, 4}));
    for (const PathVertex& v : data)
        EXPECT_EQ(v.type, 15.0f);
    EXPECT_EQ(data[1].x, 1.0f);
    EXPECT_EQ(data[5].z, 1.0f);
}

TEST(MeshGLData, OneLoopAndASurfaceWithoutLoops)
{
    CMesh mesh = Tetrahedron(5);
    AddSurface(mesh, 1, {0}, {{0, 1, 2, 0}});
    AddSurface(mesh, 2, {1});
    GLPathData data;
    BuildMeshLoopsGLData(mesh, data);
    EXPECT_EQ(data.size(), 4u);
    EXPECT_EQ(data.PathHeadIdx, (std::vector<int>{0, 4}));
    EXPECT_EQ(data.LayerHeadIdx, (std::vector<int>{0, 2}));
}

TEST(MeshGLData, BrokenInvariantsOfCallersAreReported)
{
    AssertRecorder recorder;
    CMesh mesh = Tetrahedron(5);
    AddSurface(mesh, 1, {0}, {{2}});

    GLPathData loops;
    // The leftover vertex and heads break the rule that the target arrives empty.
    loops.push_back(PathVertex{});
    loops.PathHeadIdx = {0, 1};
    BuildMeshLoopsGLData(mesh, loops);
    EXPECT_EQ(recorder.Count(
                  "glData.empty() && glData.LayerHeadIdx.empty() && glData.PathHeadIdx.empty()"),
              1);
    EXPECT_EQ(recorder.Count("loop.size()>1"), 1);
    EXPECT_EQ(loops.PathHeadIdx, (std::vector<int>{0, 1}));
    EXPECT_EQ(loops.size(), 1u) << "emptied, then the one-vertex loop";

    GLMeshData data;
    // No room was reserved in this array, so the capacity check reports before three vertices are
    // appended.
    AppendSurfaceVertices(mesh.m_Surfaces.front(), data);
    EXPECT_EQ(recorder.Count("(glData.capacity()-glData.size()) >= nElement"), 1);
    EXPECT_EQ(data.size(), 3u) << "the array still grows";

    CMesh plain = Tetrahedron(5);
    GLMeshData surfaces;
    // Called directly on a mesh without surfaces, this builder reports and leaves only the leading
    // 0, whereas BuildMeshGLData gives such a mesh one group of facets.
    BuildSurfacesGLData(plain, surfaces);
    EXPECT_EQ(recorder.Count("!surfs.empty()"), 1);
    EXPECT_EQ(surfaces.HeadIdx, (std::vector<int>{0}));
}
