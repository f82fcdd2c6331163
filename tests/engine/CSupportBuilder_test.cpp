/*
 * Checks the bookkeeping of support records: their defaults, selection by state, mesh numbering,
 * copying, boxes, path stations and the link to the holder mesh. Most tests take three supports
 * from MakeBuilder and change single fields directly, so no supports have to be generated.
 * Supports point at the holder without owning it, which is why each test declares the holder
 * before the builder. Many checks compare addresses, to show that a getter hands out the stored
 * object and not a copy.
 */
#include "engine/CSupportBuilder.h"

#include <gtest/gtest.h>

#include "tests/engine/engine_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// Three supports on the holder, their meshes numbered as the builder's
// setup numbers them.
CSupportBuilder MakeBuilder(CMesh& holder)
{
    CSupportBuilder builder;
    builder.Rebind(&holder);
    for (int n = 0; n < 3; ++n)
    {
        CSupport& support = builder.m_Supports.emplace_back(&holder);
        // Each support takes three consecutive ids from its base: top surface, top mesh, body
        // mesh. For holder 5 and n = 1 the ids test expects 327684, 327685 and 327686.
        const int nBase = holder.m_nEntityID * kSupportIdsPerHolder + kSupportIdStride * n;
        support.m_TopSurf.m_nEntityID = nBase;
        support.m_TopMesh.m_nEntityID = nBase + 1;
        support.m_BodyMesh.m_nEntityID = nBase + 2;
    }
    return builder;
}

TEST(SupportRecords, ANewSupport)
{
    CMesh holder = MakeBlock(0, 0, 0, 1, 1, 1);
    const CSupport support(&holder);
    EXPECT_EQ(support.m_Type, UnknowSupport);
    EXPECT_TRUE(support.m_TopSurf.m_Facets.empty());
    EXPECT_EQ(support.m_Surface.m_ParentMesh, &holder);
    EXPECT_EQ(support.m_Surface.m_nEntityID, -1);
    EXPECT_EQ(support.m_SuspendPath.m_ParentMesh, &holder);
    EXPECT_EQ(support.m_SuspendPath.m_nEntityID, -1);
    EXPECT_TRUE(support.m_VerticalPath.empty());
    EXPECT_EQ(support.m_dLiftDis, 0.0);
    EXPECT_EQ(support.m_dTopDis, -1.0);
    EXPECT_FALSE(support.IsEnabled());
    EXPECT_EQ(support.m_nViewFlag, 1);
    EXPECT_STREQ(kSupportTypeNames[EdgeSupport], "Edge");
}

TEST(SupportRecords, ANewBuilderHasNoSupports)
{
    CSupportBuilder builder;
    EXPECT_EQ(builder.GetSupportCount(), 0u);
    EXPECT_TRUE(builder.GetSupports(true).empty());
    EXPECT_TRUE(builder.GetSupports(false).empty());
    EXPECT_EQ(builder.m_Mesh, nullptr);
    EXPECT_EQ(builder.m_dTolerance, 0.01);
}

TEST(SupportRecords, IndicesByState)
{
    CMesh holder = MakeBlock(0, 0, 0, 1, 1, 1);
    CSupportBuilder builder = MakeBuilder(holder);
    builder.m_Supports[0].m_bEnabled = true;
    builder.m_Supports[2].m_bEnabled = true;
    // Only the sign of the argument counts: negative picks the disabled supports, positive the
    // enabled ones, whether 1 or 7, and zero picks all.
    EXPECT_EQ(builder.GetSupportIndices(-1), (std::vector<int>{1}));
    EXPECT_EQ(builder.GetSupportIndices(1), (std::vector<int>{0, 2}));
    EXPECT_EQ(builder.GetSupportIndices(7), (std::vector<int>{0, 2}));
    EXPECT_EQ(builder.GetSupportIndices(0), (std::vector<int>{0, 1, 2}));
    const std::vector<CSupport*> enabled = builder.GetSupports(true);
    ASSERT_EQ(enabled.size(), 2u);
    // The second enabled support is the third stored one, so list positions in the result are not
    // support indices.
    EXPECT_EQ(enabled[1], &builder.m_Supports[2]);
    EXPECT_EQ(builder.GetSupports(false).size(), 3u);
}

TEST(SupportRecords, MeshIdsAndMeshes)
{
    CMesh holder = MakeBlock(0, 0, 0, 1, 1, 1);
    // Set before MakeBuilder, which derives the mesh ids from it.
    holder.m_nEntityID = 5;
    CSupportBuilder builder = MakeBuilder(holder);
    const std::vector<int> ids = builder.GetSupportEntityIDs();
    // Three supports with three meshes each. The ids run support by support, so entries 3 to 5
    // belong to support 1.
    ASSERT_EQ(ids.size(), 9u);
    EXPECT_EQ(ids[3], 5 * 65536 + 4);
    EXPECT_EQ(ids[4], 5 * 65536 + 5);
    EXPECT_EQ(ids[5], 5 * 65536 + 6);
    EXPECT_EQ(builder.GetSupportMeshIDs(), ids);
    EXPECT_EQ(builder.GetTopSurfMeshes()[1], &builder.m_Supports[1].m_TopSurf);
    EXPECT_EQ(builder.GetTopMeshes()[2], &builder.m_Supports[2].m_TopMesh);
    EXPECT_EQ(builder.GetBodyMeshes()[0], &builder.m_Supports[0].m_BodyMesh);
}

TEST(SupportRecords, ClearingACopyLeavesTheSource)
{
    CMesh holder = MakeBlock(0, 0, 0, 1, 1, 1);
    CSupportBuilder source = MakeBuilder(holder);
    // A block has 12 facets, which gives the source something that a clear reaching through shared
    // data would lose.
    source.m_Supports[1].m_TopSurf = MakeBlock(0, 0, 0, 2, 2, 2);
    CSupportBuilder copy(source);
    EXPECT_EQ(copy.m_Mesh, &holder);
    // The copy has meshes of its own but still points at the same holder.
    EXPECT_EQ(copy.m_Supports[1].m_Surface.m_ParentMesh, &holder);
    EXPECT_EQ(copy.m_Supports[1].m_TopSurf.m_Facets.size(), 12u);
    copy.Clear();
    EXPECT_EQ(copy.GetSupportCount(), 0u);
    EXPECT_EQ(source.GetSupportCount(), 3u);
    EXPECT_EQ(source.m_Supports[1].m_TopSurf.m_Facets.size(), 12u);
}

TEST(SupportRecords, BoxAndStations)
{
    CSupport support;
    support.m_TopSurf = MakeBlock(1, 2, 3, 4, 5, 6);
    // Only the top surface has geometry here, so the empty meshes must not widen the box. The
    // surface's own m_Box is read afterwards and must agree with the block.
    const auto box = support.GetBox();
    EXPECT_EQ(box.min, _Point3<double>(1, 2, 3));
    EXPECT_EQ(support.m_TopSurf.m_Box.max, _Point3<double>(4, 5, 6));

    // Created before the empty support is asked for its box, because that call is expected to
    // report one assertion, which is counted here.
    AssertRecorder reports;
    CSupport empty;
    EXPECT_TRUE(empty.GetBox().IsEmpty());
    EXPECT_EQ(reports.Count("box.min.x<INT_MAX"), 1);

    support.AddPathStation({0, 0, -4}, 1.5, 2.5, false);
    support.AddPathStation({1, 2, 3}, 1.0, 1.0, false);
    ASSERT_EQ(support.m_VerticalPath.size(), 2u);
    EXPECT_EQ(support.m_VerticalPath[0].dScaleY, 2.5);
    EXPECT_EQ(support.m_VerticalPath[0].dScaleX, 1.5);
    EXPECT_EQ(support.m_VerticalPath[0].ptOffset, _Point3<double>(0, 0, -4));
    // The last argument decides whether earlier stations are dropped first: with false the list
    // grew to two, with true it holds just the new station.
    support.AddPathStation({0, 0, -1}, 1.0, 1.0, true);
    ASSERT_EQ(support.m_VerticalPath.size(), 1u);
    EXPECT_EQ(support.m_VerticalPath[0].ptOffset.z, -1);
}

TEST(SupportRecords, RebindMovesEverySupport)
{
    CMesh holder = MakeBlock(0, 0, 0, 1, 1, 1);
    // Equal in content but at another address, so the pointer checks can tell which mesh a support
    // refers to.
    CMesh other = holder;
    CSupportBuilder builder = MakeBuilder(holder);
    builder.Rebind(&other);
    EXPECT_EQ(builder.m_Mesh, &other);
    for (const CSupport& support : builder.m_Supports)
    {
        EXPECT_EQ(support.m_Surface.m_ParentMesh, &other);
        EXPECT_EQ(support.m_SuspendPath.m_ParentMesh, &other);
    }
    // A null holder is accepted even while supports exist.
    builder.Rebind(nullptr);
    EXPECT_EQ(builder.m_Mesh, nullptr);
}
}  // namespace
