/*
 * Checks the operations that derive new meshes from a mesh: taking out connected shells, splitting
 * by slope, extruding one facet and merging. The shell tests share a protocol: a list of remaining
 * facets and one flag per facet pass from call to call, a result of 1 comes with a shell and 0
 * ends the loop. Results are judged by facet and vertex counts, volume and closedness, and an
 * AssertRecorder shows whether a precondition was reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "geometry/cmesh.h"
#include "geometry/shapes/IGenerator.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/geometry/solid_checks.h"
#include "tests/support/assert_recorder.h"

namespace
{
// The state that successive ExtractIsolatedMesh calls on one mesh share. It starts with all facets
// in the remaining list, in index order, and all flags 0; it must be built from the mesh it is
// used with, since the flags need one entry per facet.
struct Decomposition
{
    std::vector<int> idxs;
    std::vector<int> flags;
    explicit Decomposition(const CMesh& mesh)
        : idxs(mesh.m_Facets.size()), flags(mesh.m_Facets.size(), 0)
    {
        std::iota(idxs.begin(), idxs.end(), 0);
    }
};

std::vector<Triangle> Concat(std::vector<Triangle> a, const std::vector<Triangle>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Loose facets, each a shell of its own, 2 mm apart along x.
std::vector<Triangle> Soup(int nFacets)
{
    std::vector<Triangle> triangles;
    for (int i = 0; i < nFacets; ++i)
    {
        const double x = 2.0 * i;
        // Neighbouring facets leave a gap of 1 mm, for example x = 0 to 1 and x = 2 to 3, so they
        // share no vertex that could be welded.
        triangles.push_back({{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
    }
    return triangles;
}
}  // namespace

TEST(Shells, TwoCubesGiveTwoShellsThenNone)
{
    CMesh mesh = MakeMesh(
        Concat(BoxTriangles({0, 0, 0}, {10, 10, 10}), BoxTriangles({20, 0, 0}, {30, 10, 10})));
    Decomposition state(mesh);
    AssertRecorder recorder;
    for (double dMinX : {0.0, 20.0})
    {
        // A new target mesh per call, while state carries over; the second call finds the other
        // cube because the first one's facets are already taken.
        CMesh shell;
        ASSERT_EQ(mesh.ExtractIsolatedMesh(shell, state.idxs, state.flags, 0), 1);
        EXPECT_EQ(shell.m_Facets.size(), 12u);
        EXPECT_EQ(shell.m_Vertexes.size(), 8u);
        EXPECT_EQ(shell.CalcBoundBox().min.x, dMinX);
        // The extracted shell is finished here, before its edges are checked.
        shell.FinishBuild();
        EXPECT_TRUE(IsClosedAndOriented(shell));
    }
    CMesh none;
    EXPECT_EQ(mesh.ExtractIsolatedMesh(none, state.idxs, state.flags, 0), 0);
    EXPECT_TRUE(none.m_Facets.empty());
    EXPECT_EQ(recorder.Total(), 0);
}

// Facets 0 to 11 are the first cube, 12 to 51 the loose ones and 52 to 63 the second cube. Loose
// facet 0 has its corner (0, 0, 0) in common with the first cube, yet it counts as a shell of its
// own: a shared corner alone does not join shells.
TEST(Shells, ShellsComeInTheOrderOfTheRemainingList)
{
    // Two cubes and loose facets, the remaining list shuffled: each call
    // takes the whole connected shell of the first untaken entry.
    CMesh mesh = MakeMesh(Concat(Concat(BoxTriangles({0, 0, 0}, {10, 10, 10}), Soup(40)),
                                 BoxTriangles({0, 20, 0}, {10, 30, 10})));
    Decomposition state(mesh);
    std::mt19937 random(7);
    std::shuffle(state.idxs.begin(), state.idxs.end(), random);
    // Copied before the loop, because the calls receive state.idxs itself and the expected order
    // must stay the shuffled one.
    const std::vector<int> order = state.idxs;
    std::vector<int> shellOf(mesh.m_Facets.size());
    // Names the shell of a facet: -1 and -2 for the cubes, the facet's own index for a loose one.
    // The sign later tells 12 facets from 1.
    for (size_t f = 0; f < shellOf.size(); ++f)
        shellOf[f] = f < 12 ? -1 : f < 52 ? static_cast<int>(f) : -2;

    std::set<int> seen;
    size_t nNext = 0;
    AssertRecorder recorder;
    for (;;)
    {
        CMesh shell;
        if (mesh.ExtractIsolatedMesh(shell, state.idxs, state.flags, 0) == 0)
            break;
        // Ends inside the list, because a successful call means that some shell has not been seen
        // yet.
        while (seen.count(shellOf[order[nNext]]))
            ++nNext;
        const int nExpected = shellOf[order[nNext]];
        seen.insert(nExpected);
        EXPECT_EQ(shell.m_Facets.size(), nExpected < 0 ? 12u : 1u);
    }
    // 40 loose facets and 2 cubes make 42 shells; 40 + 2 * 12 = 64 facets must be flagged as
    // taken.
    EXPECT_EQ(seen.size(), 42u);
    EXPECT_EQ(std::count(state.flags.begin(), state.flags.end(), 1), 64);
    EXPECT_EQ(recorder.Total(), 0);
}

TEST(Shells, VertexLimitStopsAfterTheSeedAndPutsTheRestBack)
{
    CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
    Decomposition state(cube);
    CMesh part;
    // The seed facet alone already has 3 vertices, so the limit of 3 stops the growth there.
    ASSERT_EQ(cube.ExtractIsolatedMesh(part, state.idxs, state.flags, 3), 1);
    EXPECT_EQ(part.m_Facets.size(), 1u);
    EXPECT_EQ(std::count(state.flags.begin(), state.flags.end(), 1), 1);
    EXPECT_EQ(state.flags[0], 1);
    // The rest remains: the next call without a limit takes the other 11.
    CMesh rest;
    ASSERT_EQ(cube.ExtractIsolatedMesh(rest, state.idxs, state.flags, 0), 1);
    EXPECT_EQ(rest.m_Facets.size(), 11u);
    CMesh none;
    EXPECT_EQ(cube.ExtractIsolatedMesh(none, state.idxs, state.flags, 0), 0);
}

TEST(Shells, FlagsOfTheWrongSizeAreRefused)
{
    CMesh cube = MakeBox({0, 0, 0}, {10, 10, 10});
    std::vector<int> idxs(12);
    std::iota(idxs.begin(), idxs.end(), 0);
    // 5 flags for 12 facets: the call reports the mismatch, returns 0 and adds nothing to the
    // shell.
    std::vector<int> flags(5, 0);
    AssertRecorder recorder;
    CMesh shell;
    EXPECT_EQ(cube.ExtractIsolatedMesh(shell, idxs, flags, 0), 0);
    EXPECT_EQ(recorder.Count("flag.size() == mesh->Facets().size()"), 1);
    EXPECT_TRUE(shell.m_Facets.empty());
}

TEST(DerivedMeshes, SplitBySlopeTakesFacetsWithinTheAngle)
{
    // A frustum whose four sides face up at 45 degrees; top and base are
    // fans of four facets.
    CMesh frustum;
    std::u16string name;
    // The corners of the square base and top lie 20 and 10 from the axis, their edge midpoints at
    // cos 45 degrees times that. The sides thus run in by 7.07, which equals the height.
    CShapeParams params{20, 10, static_cast<float>(10 * std::cos(M_PI / 4)), 4};
    ASSERT_EQ(CreatePrimitive(name, SHAPE_PYRAMID, &params, &frustum), 1);
    frustum.FinishBuild();
    // Marks left by other operations must not pull facets into a group.
    for (CFacet& f : frustum.m_Facets)
        f.m_nTempFlag = 1;

    struct Case
    {
        double dDegrees;
        size_t nFacets;  // of the one group
        double dNormalZ;
    };
    // The sign of the angle picks upward or downward facets. +50 takes the top's 4 and the sides'
    // 8 facets as one connected group; -50 finds the 4 base facets alone, as the sides face up. A
    // normal of 0 marks the mixed group, where no single normal can be expected.
    for (const Case& c :
         {Case{10, 4, 1.0}, Case{-10, 4, -1.0}, Case{50, 12, 0.0}, Case{-50, 4, -1.0}})
    {
        SCOPED_TRACE(c.dDegrees);
        std::list<CMesh> parts;
        EXPECT_EQ(frustum.SplitBySlope(c.dDegrees * M_PI / 180.0, parts), 1);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts.front().m_Facets.size(), c.nFacets);
        if (c.dNormalZ != 0)
        {
            EXPECT_NEAR(parts.front().GetFacetNormal(0).z, c.dNormalZ, 1e-9);
        }
    }
    // Candidates end at 0; every facet was a candidate of some call.
    for (const CFacet& f : frustum.m_Facets)
        EXPECT_EQ(f.m_nTempFlag, 0);
}

TEST(DerivedMeshes, ExtrudingOneDownwardFacetGivesAClosedSolid)
{
    // Unfinished: no topology and a live weld hash.
    CMesh mesh = MakeMesh({{{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}}, false);
    ASSERT_LT(mesh.GetFacetNormal(0).z, 0);
    mesh.ExtrudeZ(0, 5.0);
    EXPECT_FALSE(mesh.m_bTopology);
    // The facet, its copy and two facets for each of the three sides: 2 + 3 * 2 = 8.
    ASSERT_EQ(mesh.m_Facets.size(), 8u);
    EXPECT_TRUE(IsClosedAndOriented(mesh));
    EXPECT_NEAR(SignedVolume(mesh), 50.0 * 5.0, 1e-9);

    // Flattened: the copy lies at z = -3 under an upward facet.
    CMesh up = MakeMesh({{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}}, false);
    up.ExtrudeZ(1, -3.0);
    EXPECT_TRUE(IsClosedAndOriented(up));
    EXPECT_NEAR(SignedVolume(up), 50.0 * 3.0, 1e-9);
    EXPECT_EQ(up.CalcBoundBox().min.z, -3.0);
}

TEST(DerivedMeshes, MergeWeldsSharedFaces)
{
    CMesh a = MakeBox({0, 0, 0}, {10, 10, 10});
    CMesh b = MakeBox({10, 0, 0}, {20, 10, 10});
    CMesh merged;
    EXPECT_EQ(merged.Merge({&a, &b}, true), 1);
    EXPECT_EQ(merged.m_Facets.size(), 24u);
    // 8 + 8 corners less the 4 on the common face at x = 10 give 12. The facets of that face stay,
    // so the count is the full 24.
    EXPECT_EQ(merged.m_Vertexes.size(), 12u);
    EXPECT_TRUE(merged.m_bTopology);

    AssertRecorder recorder;
    // The target already holds facets, which breaks the precondition of Merge and is reported
    // once.
    merged.Merge({&a}, false);
    EXPECT_EQ(
        recorder.Count("m_Facets.empty() && \"The mesh should empty to Merege other meshes\""), 1);
}
