/*
 * Checks the neighbour links that BuildTopology writes into the facets, where slot k names the
 * facet across the edge from corner k to corner k + 1 and -1 marks an open edge. Small meshes have
 * their links written out or counted, while random soups and a large fan are compared with a plain
 * search over a copy of the same facets. That copy must be taken before BuildTopology runs,
 * because both fill the slots in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "geometry/cmesh.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// The neighbour search as the mesh has always made it: for every vertex, its
// (facet, corner) entries in facet order, each searching the later entries
// of the same list. Quadratic, and the reference for the link choice.
void ReferenceTopology(std::vector<CFacet>& facets, size_t nVertexes)
{
    std::vector<std::vector<std::pair<uint32_t, int>>> lists(nVertexes);
    for (uint32_t f = 0; f < facets.size(); ++f)
    {
        for (int k = 0; k < 3; ++k)
            lists[facets[f].m_VertexIdx[k]].emplace_back(f, k);
    }
    // Callers pass k - 1 and k + 1, so the argument runs from -1 to 3; adding 3 before the
    // remainder turns -1 into 2 and 3 into 0.
    auto v = [&](uint32_t f, int k) { return facets[f].m_VertexIdx[(k + 3) % 3]; };
    auto n = [&](uint32_t f, int k) -> int32_t& { return facets[f].m_NeighborIdx[(k + 3) % 3]; };
    for (const auto& list : lists)
    {
        for (size_t i = 0; i < list.size(); ++i)
        {
            const auto [F, k] = list[i];
            const uint32_t w = v(F, k + 1);
            // An edge stands in the lists of both its end vertices, so a slot filled from the
            // first list is skipped in the second. Links set before the call are not searched
            // again either.
            if (n(F, k) == -1)
            {
                for (size_t j = i + 1; j < list.size(); ++j)
                {
                    const auto [G, c] = list[j];
                    // Here both facets run from the shared vertex to w, so their windings disagree
                    // and the edge is slot c of G. In the other branch G runs from w to the shared
                    // vertex, which is slot c - 1.
                    if (v(G, c + 1) == w)
                    {
                        n(F, k) = G;
                        // The slot in G is overwritten whatever it held. With four facets on one
                        // edge linked 0-1 and 2-3, clearing the slot of 1 makes it take 2; then 2
                        // points to 1 while 3 still points to 2.
                        n(G, c) = F;
                        break;
                    }
                    if (v(G, c - 1) == w)
                    {
                        n(F, k) = G;
                        n(G, c - 1) = F;
                        break;
                    }
                }
            }
            const uint32_t u = v(F, k - 1);
            if (n(F, k - 1) == -1)
            {
                for (size_t j = i + 1; j < list.size(); ++j)
                {
                    const auto [G, c] = list[j];
                    // For the edge that enters corner k the cases change places: a match on c + 1
                    // is now the consistent winding.
                    if (v(G, c + 1) == u)
                    {
                        n(F, k - 1) = G;
                        n(G, c) = F;
                        break;
                    }
                    if (v(G, c - 1) == u)
                    {
                        n(F, k - 1) = G;
                        n(G, c - 1) = F;
                        break;
                    }
                }
            }
        }
    }
}

std::vector<std::array<int32_t, 3>> Links(const std::vector<CFacet>& facets)
{
    std::vector<std::array<int32_t, 3>> links;
    for (const CFacet& f : facets)
        links.push_back({f.m_NeighborIdx[0], f.m_NeighborIdx[1], f.m_NeighborIdx[2]});
    return links;
}
}  // namespace

TEST(CMeshTopology, DuplicateFacetsPairUpInFacetOrder)
{
    CMesh mesh = MakeMesh(DuplicateFacetTriangles(), false);
    ASSERT_EQ(mesh.m_Facets.size(), 4u);
    mesh.BuildTopology();
    // On the edge A-B, facet 0 takes facet 1, the first later entry, which leaves 2 and 3 to pair
    // up. Hence slot 0 of facet 0 holds 1 and slot 2 of facet 3 holds 2.
    const std::vector<std::array<int32_t, 3>> expected = {
        {1, 2, 2}, {3, 3, 0}, {3, 0, 0}, {1, 1, 2}};
    EXPECT_EQ(Links(mesh.m_Facets), expected);
    EXPECT_TRUE(mesh.m_bTopology);
}

TEST(CMeshTopology, InconsistentNeighboursAreLinkedToo)
{
    CMesh consistent =
        MakeMesh({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}});
    CMesh flipped =
        MakeMesh({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}}});
    for (CMesh* mesh : {&consistent, &flipped})
    {
        int nLinks = 0;
        for (const CFacet& f : mesh->m_Facets)
            nLinks += static_cast<int>(std::count_if(std::begin(f.m_NeighborIdx),
                                                     std::end(f.m_NeighborIdx),
                                                     [](int32_t n) { return n >= 0; }));
        // The one shared edge gives a link from each side; the other four slots stay -1.
        EXPECT_EQ(nLinks, 2);
    }
    EXPECT_FALSE(CFacet::NotOrientedNeighbor(consistent.m_Facets[0], consistent.m_Facets[1]));
    EXPECT_TRUE(CFacet::NotOrientedNeighbor(flipped.m_Facets[0], flipped.m_Facets[1]));
}

TEST(CMeshTopology, RebuildingIsReportedAndKeepsTheLinks)
{
    AssertRecorder reports;
    CMesh mesh = MakeBox({0, 0, 0}, {10, 10, 10});
    const auto before = Links(mesh.m_Facets);
    mesh.BuildTopology();
    EXPECT_EQ(reports.Count("!m_bTopology"), 1);
    EXPECT_EQ(Links(mesh.m_Facets), before);
}

// Random facet soups over a few vertices: many edges of three or more
// facets in both orientations, where the link choice shows.
TEST(CMeshTopology, SameLinksAsTheVertexListSearch)
{
    std::mt19937 random(12345);
    for (int nRound = 0; nRound < 300; ++nRound)
    {
        const uint32_t nVertexes = 4 + random() % 6;
        const size_t nFacets = 1 + random() % 40;
        CMesh mesh;
        mesh.m_Vertexes.resize(nVertexes);
        for (size_t i = 0; i < nFacets; ++i)
        {
            CFacet f;
            std::vector<uint32_t> pool(nVertexes);
            std::iota(pool.begin(), pool.end(), 0);
            std::shuffle(pool.begin(), pool.end(), random);
            // Three entries of a shuffled list are distinct, so no facet has an edge from a vertex
            // to itself.
            std::copy(pool.begin(), pool.begin() + 3, f.m_VertexIdx);
            mesh.m_Facets.push_back(f);
        }
        // Some slots linked beforehand: a second build keeps them.
        std::vector<CFacet> expected = mesh.m_Facets;
        if (nRound % 3 == 0)
        {
            ReferenceTopology(mesh.m_Facets, nVertexes);
            for (CFacet& f : mesh.m_Facets)
                f.m_NeighborIdx[random() % 3] = -1;
            // Copied again after the clearing, so that both searches start from the same partly
            // linked, one-sided state.
            expected = mesh.m_Facets;
        }
        ReferenceTopology(expected, nVertexes);
        mesh.BuildTopology();
        ASSERT_EQ(Links(mesh.m_Facets), Links(expected)) << "round " << nRound;
    }
}

TEST(CMeshTopology, ShuffledFanIsLinkedAroundItsApex)
{
    // 2000 facets around one apex, in shuffled order: each facet links to
    // its two fan neighbours and the rim stays open.
    constexpr int kFan = 2000;
    std::vector<Triangle> triangles;
    for (int i = 0; i < kFan; ++i)
    {
        // The remainder brings the last facet back to angle 0 exactly; sin(2 * M_PI) is not quite
        // 0 in floating point, so the closing point would differ slightly from the first.
        const double a0 = 2 * M_PI * i / kFan, a1 = 2 * M_PI * ((i + 1) % kFan) / kFan;
        triangles.push_back({{0, 0, 1},
                             {50 * std::cos(a0), 50 * std::sin(a0), 0},
                             {50 * std::cos(a1), 50 * std::sin(a1), 0}});
    }
    std::shuffle(triangles.begin(), triangles.end(), std::mt19937(7));
    CMesh mesh = MakeMesh(triangles, false);
    ASSERT_EQ(mesh.m_Facets.size(), size_t(kFan));
    std::vector<CFacet> expected = mesh.m_Facets;
    ReferenceTopology(expected, mesh.m_Vertexes.size());
    mesh.BuildTopology();
    EXPECT_EQ(Links(mesh.m_Facets), Links(expected));
    for (const CFacet& f : mesh.m_Facets)
        EXPECT_EQ(std::count(std::begin(f.m_NeighborIdx), std::end(f.m_NeighborIdx), -1), 1);
}
