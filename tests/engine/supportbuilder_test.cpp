/*
 * Runs the support search on small solids and checks the number and type of the supports, which
 * start enabled, their ids and the extent of their meshes. The first tests call
 * DPU::SetupSupportBuilder with a mesh and a parameter tree, then read the builder's m_Supports.
 * The engine tests use a fixture's DPU, where PrepareEngine and InitLayerData come before
 * GenerateSupports, and CollectSupportBodies follows it. An AssertRecorder gathers reports, so a
 * test can demand none or an exact count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/CSupportBuilder.h"
#include "engine/dpu.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/region_fixtures.h"
#include "tests/engine/supportmodels.h"
#include "tests/support/assert_recorder.h"

namespace
{
// Overrides the angle alone, so the numbers expected below also rest on the engine fixture's other
// values, such as the 0.2 slice thickness.
CParamTree SupportTree(double dAngle)
{
    CParamTree tree = MakeEngineTree();
    SetValue(tree, "Support Angle", dAngle);
    return tree;
}

int CountOfType(const CSupportBuilder& builder, int nType)
{
    int n = 0;
    for (const CSupport& s : builder.m_Supports)
        n += s.m_Type == nType ? 1 : 0;
    return n;
}

// The support whose top surface starts nearest the height.
CSupport* SupportAt(CSupportBuilder& builder, double dMinZ)
{
    for (CSupport& s : builder.m_Supports)
    {
        // The first support within 1e-6 wins; if none matches the result is nullptr, so callers
        // assert first. The pointer leads into the builder's own m_Supports.
        if (std::fabs(s.GetBox().min.z - dMinZ) < 1e-6)
            return &s;
    }
    return nullptr;
}

// One row of the table. The mesh comes from a function without parameters, and the enabled counts
// are the part of nSurface and nEdge that starts enabled.
struct BuilderCase
{
    const char* szName;
    CMesh (*make)();
    double dAngle;
    int nSurface, nSurfaceEnabled, nEdge, nEdgeEnabled;
};

CMesh Sheet()
{
    return MakeUpwardSheet(10);
}
CMesh LongRidge()
{
    return MakeRidgePrism(20);
}
CMesh ShortRidge()
{
    return MakeRidgePrism(4);
}
// The three blocks have square bottoms of 0.0025, 4 and 9 mm^2. The table expects no support, a
// disabled one and an enabled one for them.
CMesh TinyBlock()
{
    return MakeSupportBlock(0, 0, 5, 0.05, 0.05, 5.05);
}
CMesh SmallBlock()
{
    return MakeSupportBlock(0, 0, 5, 2, 2, 7);
}
CMesh LargeBlock()
{
    return MakeSupportBlock(0, 0, 5, 3, 3, 7);
}

class BuilderTable : public testing::TestWithParam<BuilderCase>
{
};

TEST_P(BuilderTable, FindsTheSupportsOfTheModel)
{
    const BuilderCase& c = GetParam();
    AssertRecorder reports;
    CMesh mesh = c.make();
    CParamTree tree = SupportTree(c.dAngle);
    CSupportBuilder builder;
    DPU::SetupSupportBuilder(builder, &mesh, tree);
    EXPECT_EQ(CountOfType(builder, SurfaceSupport), c.nSurface);
    EXPECT_EQ(CountOfType(builder, EdgeSupport), c.nEdge);
    int nSurfaceEnabled = 0;
    int nEdgeEnabled = 0;
    for (const CSupport& s : builder.m_Supports)
    {
        nSurfaceEnabled += s.m_Type == SurfaceSupport && s.IsEnabled() ? 1 : 0;
        nEdgeEnabled += s.m_Type == EdgeSupport && s.IsEnabled() ? 1 : 0;
        if (s.m_Type == EdgeSupport)
        {
            EXPECT_EQ(s.m_dLiftDis, 1.0);
        }
    }
    EXPECT_EQ(nSurfaceEnabled, c.nSurfaceEnabled);
    EXPECT_EQ(nEdgeEnabled, c.nEdgeEnabled);
    EXPECT_EQ(reports.Total(), 0);
}

// The ridge's sides hang 18.4 degrees below the horizontal: an edge
// support at 30 degrees, one overhang surface (no band beyond -1 degree)
// at 89 degrees, where the ridge is then no longer free.
INSTANTIATE_TEST_SUITE_P(
    Models, BuilderTable,
    testing::Values(BuilderCase{"NoOverhangs", &Sheet, 30, 0, 0, 0, 0},
                    BuilderCase{"LongRidge", &LongRidge, 30, 0, 0, 1, 1},
                    BuilderCase{"ShortRidgeKeptDisabled", &ShortRidge, 30, 0, 0, 1, 0},
                    BuilderCase{"SteepAngleTakesTheSides", &LongRidge, 89, 1, 1, 0, 0},
                    BuilderCase{"TinyBottomDropped", &TinyBlock, 30, 0, 0, 0, 0},
                    BuilderCase{"SmallBottomKeptDisabled", &SmallBlock, 30, 1, 0, 0, 0},
                    BuilderCase{"LargeBottomEnabled", &LargeBlock, 30, 1, 1, 0, 0}),
    [](const testing::TestParamInfo<BuilderCase>& info) { return info.param.szName; });

TEST(SupportBuilder, PointSupportsStartDisabled)
{
    // The apex at (0, 0, 5) is the single lowest point, so one point support is due, and its path
    // holds just that vertex.
    CMesh cone = MakeDownCone(1, 5, 16);
    CParamTree tree = SupportTree(30);
    CSupportBuilder builder;
    DPU::SetupSupportBuilder(builder, &cone, tree);
    ASSERT_EQ(CountOfType(builder, PointSupport), 1);
    for (const CSupport& s : builder.m_Supports)
    {
        if (s.m_Type != PointSupport)
            continue;
        EXPECT_FALSE(s.IsEnabled());
        ASSERT_EQ(s.m_SuspendPath.size(), 1u);
        EXPECT_NEAR(cone.m_Vertexes[s.m_SuspendPath[0]].z, 5.0, 1e-9);
        // The disc of radius 2 x "Support Expand" around the apex, lifted.
        const _BoundBox3<_Point3<double>>& box = s.m_TopSurf.m_Box;
        // A width of 8 is a radius of 4, hence an expand of 2. The larger side is taken, as a
        // polygonal disc may fall short along one axis.
        EXPECT_NEAR(std::max(box.max.x - box.min.x, box.max.y - box.min.y), 8.0, 1e-6);
        EXPECT_NEAR(s.m_dTopDis, 3 * 0.2 + 1.0, 1e-12);
    }
}

TEST(SupportBuilder, BodyKeepsTheTopOutlineWithoutStretch)
{
    CMesh mesh = MakeSlabOnPost();
    for (double dStretch : {0.0, 30.0})
    {
        CParamTree tree = SupportTree(30);
        SetValue(tree, "Support Stretch Angle", dStretch);
        CSupportBuilder builder;
        DPU::SetupSupportBuilder(builder, &mesh, tree);
        CSupport* slab = SupportAt(builder, 10);
        ASSERT_NE(slab, nullptr);
        const _BoundBox3<_Point3<double>> body = slab->m_BodyMesh.CalcBoundBox();
        // The base plane: 20 slice thicknesses under the model.
        EXPECT_NEAR(body.min.z, -4.0, 1e-9);
        // The top part is 3 layers thick under the flat surface.
        EXPECT_NEAR(body.max.z, 10 - 0.6, 1e-9);
        // The body widens with its height of 14, from the base plane at -4 to the surface at 10.
        // At 30 degrees F is 14 * 0.5 = 7, so the body is 27 wide and begins at -3.5, half of the
        // growth on either side; at 0 it keeps the slab's 20.
        const double F = (10 + 4) * std::sin(dStretch * M_PI / 180);
        EXPECT_NEAR(body.max.x - body.min.x, 20 + F, 1e-6) << dStretch;
        EXPECT_NEAR(body.max.y - body.min.y, 20 + F, 1e-6) << dStretch;
        EXPECT_NEAR(body.min.x, -0.5 * F, 1e-6);
    }
}

TEST(SupportBuilder, SecondSupportOfHolderFiveCarriesItsIds)
{
    CMesh mesh = MakeSlabOnPost();
    mesh.m_nEntityID = 5;
    CParamTree tree = SupportTree(30);
    CSupportBuilder builder;
    DPU::SetupSupportBuilder(builder, &mesh, tree);
    ASSERT_GE(builder.GetSupportCount(), 2u);
    const CSupport& second = builder.m_Supports[1];
    // Ids go in steps of four per support: the base for index 1 is 5 * 65536 + 4 = 327684, and top
    // surface, top mesh and body mesh take base, base + 1 and base + 2.
    EXPECT_EQ(second.m_TopSurf.m_nEntityID, 5 * 65536 + 4);
    EXPECT_EQ(second.m_TopMesh.m_nEntityID, 5 * 65536 + 5);
    EXPECT_EQ(second.m_BodyMesh.m_nEntityID, 5 * 65536 + 6);
}

TEST(SupportBuilder, IdRule)
{
    struct Case
    {
        int64_t nHolder, n;
        bool bOk;
        int32_t nBase;
    };
    // The base is nHolder * 65536 + 4 * n. Holder 32767 with n 16383 gives 2147483644, leaving
    // three more ids up to the int limit. An n of 16384 adds 65536 and would land on holder 6's
    // first id, and holder 32768 starts at 2^31, so both are refused.
    const Case cases[] = {
        {32767, 16383, true, 2147483644}, {5, 16384, false, 0},  {32768, 0, false, 0},
        {5, 1, true, 5 * 65536 + 4},      {-1, 0, true, -65536},
    };
    for (const Case& c : cases)
    {
        int32_t nBase = 0;
        EXPECT_EQ(SupportBaseID(c.nHolder, c.n, nBase), c.bOk) << c.nHolder << " " << c.n;
        if (c.bOk)
        {
            EXPECT_EQ(nBase, c.nBase);
        }
    }

    // A holder whose ids leave the int range: reported, the meshes keep -1.
    AssertRecorder reports;
    CMesh mesh = MakeSupportBlock(0, 0, 5, 3, 3, 7);
    mesh.m_nEntityID = 32768;
    CParamTree tree = SupportTree(30);
    CSupportBuilder builder;
    DPU::SetupSupportBuilder(builder, &mesh, tree);
    ASSERT_EQ(builder.GetSupportCount(), 1u);
    EXPECT_EQ(reports.Count("support ids within the int range and unique per holder"), 1);
    for (int nID : builder.GetSupportEntityIDs())
        EXPECT_EQ(nID, -1);
}

TEST(SupportBuilder, ASupportBuiltTwiceIsNotRaisedTwice)
{
    CMesh ridge = MakeRidgePrism(20);
    CParamTree tree = SupportTree(30);
    CSupportBuilder builder;
    DPU::SetupSupportBuilder(builder, &ridge, tree);
    ASSERT_EQ(builder.GetSupportCount(), 1u);
    CSupport& edge = builder.m_Supports[0];
    // A copy, not a reference, so that the second build is compared with the points as they were
    // before it.
    const std::vector<_Point3<double>> unmoved = edge.m_TopSurf.m_Vertexes;
    // The band lies at the ridge; its stored box is the moved one.
    EXPECT_NEAR(unmoved.front().z, 9.0, 1e-9);
    EXPECT_NEAR(edge.m_TopSurf.m_Box.min.z, 9.0 - 0.6, 1e-9);
    const _BoundBox3<_Point3<double>> top = edge.m_TopMesh.CalcBoundBox();
    EXPECT_NEAR(top.max.z, 10.0, 1e-9);
    EXPECT_NEAR(top.min.z, 8.4, 1e-9);

    // Building again must begin from the unmoved points. Starting from lifted ones would add the
    // 1.0 of lift once more and put the top at 11 instead of 10.
    edge.BuildBody(0.6, 0.9);
    const _BoundBox3<_Point3<double>> again = edge.m_TopMesh.CalcBoundBox();
    EXPECT_NEAR(again.max.z, 10.0, 1e-9);
    EXPECT_NEAR(again.min.z, 8.4, 1e-9);
    EXPECT_EQ(edge.m_TopSurf.m_Vertexes.size(), unmoved.size());
    for (size_t i = 0; i < unmoved.size(); ++i)
        EXPECT_EQ(edge.m_TopSurf.m_Vertexes[i].z, unmoved[i].z);
    EXPECT_NEAR(edge.m_TopSurf.m_Box.min.z, 8.4, 1e-9);
}

TEST(SupportBuilder, PartsAloneAndTheBodyWithADistanceReported)
{
    AssertRecorder reports;
    CMesh mesh = MakeSupportBlock(0, 0, 5, 3, 3, 7);
    CParamTree tree = SupportTree(30);
    CSupportBuilder builder;
    DPU::SetupSupportBuilder(builder, &mesh, tree);
    ASSERT_EQ(builder.GetSupportCount(), 1u);
    CSupport& s = builder.m_Supports[0];
    s.BuildPart(true, 1.0, 1.5);
    // The distance is measured down from the block's bottom at z 5, so 1.0 puts the lower end at
    // 4.0, and m_dTopDis keeps the distance given.
    EXPECT_NEAR(s.m_TopMesh.CalcBoundBox().min.z, 4.0, 1e-9);
    EXPECT_NEAR(s.m_dTopDis, 1.0, 1e-12);
    s.BuildPart(false, 0.5, 1.5);
    // A body built alone takes no distance: the 0.5 is reported and has no effect, as the body's
    // top stays at 5.0.
    EXPECT_EQ(reports.Count("dis==0"), 1);
    // The body alone starts at the surface itself.
    EXPECT_NEAR(s.m_BodyMesh.CalcBoundBox().max.z, 5.0, 1e-9);
}

TEST(SupportBuilder, QueriesOnTheSurfaces)
{
    AssertRecorder reports;
    std::unique_ptr<CMesh> mesh = std::make_unique<CMesh>(MakeSlabOverLedge());
    CParamTree tree = SupportTree(30);
    CSupportBuilder builder;
    DPU::SetupSupportBuilder(builder, mesh.get(), tree);
    ASSERT_EQ(builder.GetSupportCount(), 2u);
    const std::vector<int> all = builder.GetSupportIndices(0);
    // 900 and 400 mm^2 of overhang.
    EXPECT_EQ(builder.FilterByArea(all, true, 500).size(), 1u);
    // The flag picks the side of the limit: at 500, true keeps the 900 and false the 400. With
    // true, an area equal to the limit passes too.
    EXPECT_EQ(builder.FilterByArea(all, false, 500).size(), 1u);
    EXPECT_EQ(builder.FilterByArea(all, true, 400).size(), 2u);
    const std::vector<int> high = builder.FilterByHeight(all, 0, 9, 11);
    ASSERT_EQ(high.size(), 1u);
    EXPECT_NEAR(builder.m_Supports[high[0]].m_Surface.GetBoundBox().min.z, 10.0, 1e-9);
    EXPECT_EQ(builder.FilterByHeight(all, 1, 9, 11).size(), 1u);
    EXPECT_EQ(builder.FilterByHeight(all, 2, -1, 0.5).size(), 1u);
    EXPECT_TRUE(builder.FilterByMesh(all).empty());
    EXPECT_EQ(reports.Count("0 && \"please add code for filter_Mesh\""), 1);

    // The surface search leaves FLAG_NEEDSUPPORT on the overhang facets.
    std::vector<int> facets;
    int nSeed = -1;
    for (size_t f = 0; f < mesh->m_Facets.size(); ++f)
    {
        // A usable seed has FLAG_NEEDSUPPORT set and FLAG_CHECKED clear; masking with both and
        // comparing with the one tests the two at once.
        if ((mesh->m_Facets[f].m_nTempFlag & (FLAG_CHECKED | FLAG_NEEDSUPPORT)) == FLAG_NEEDSUPPORT)
            nSeed = static_cast<int>(f);
    }
    if (nSeed < 0)
    {
        // The searches may leave every facet visited; start afresh.
        for (CFacet& f : mesh->m_Facets)
            f.m_nTempFlag &= ~FLAG_CHECKED;
        for (size_t f = 0; f < mesh->m_Facets.size() && nSeed < 0; ++f)
        {
            // After the clearing no facet counts as checked, so the need flag alone decides.
            if (mesh->m_Facets[f].m_nTempFlag & FLAG_NEEDSUPPORT)
                nSeed = static_cast<int>(f);
        }
    }
    ASSERT_GE(nSeed, 0);
    builder.CollectOverhangFacets(nSeed, facets);
    ASSERT_EQ(facets.size(), 2u);
    EXPECT_EQ(facets.front(), nSeed);
    // The first call left the seed checked, so the same seed now breaks the precondition: that is
    // reported once, and the list is emptied rather than left with the two old facets.
    builder.CollectOverhangFacets(nSeed, facets);
    EXPECT_TRUE(facets.empty());
    EXPECT_EQ(
        reports.Count("(f.m_nTempFlag & (FLAG_CHECKED|FLAG_NEEDSUPPORT) ) == FLAG_NEEDSUPPORT"), 1);
}

// SetUp runs before the test body, so a test that needs another value changes m_Tree before it
// calls PrepareEngine.
class EngineSupports : public RegionTest
{
protected:
    void SetUp() override { m_Tree = MakeEngineTree(); }
};

TEST_F(EngineSupports, NoOverhangsChangeNothing)
{
    m_Mesh = MakeUpwardSheet(10);
    PrepareEngine(m_Dpu, m_Mesh, m_Tree);
    m_Dpu.InitLayerData();
    EXPECT_EQ(m_Dpu.GenerateSupports(), 0);
    EXPECT_EQ(m_Dpu.m_SupBuilder.GetSupportCount(), 0u);
    EXPECT_EQ(m_Dpu.CollectSupportBodies(), 0);
    for (const CLayer& layer : Entry(LMN_Sup_BodyRegion))
        EXPECT_TRUE(layer.m_Contours.empty());
}

TEST_F(EngineSupports, SupportsOffRunNeitherStepAndKeepSupports)
{
    SetValue(m_Tree, "Support Enable", 0);
    m_Mesh = MakeSlabOnPost();
    PrepareEngine(m_Dpu, m_Mesh, m_Tree);
    // These supports come from a separate tree, which the switch in m_Tree does not touch, so
    // there is something that GenerateSupports could clear or add to.
    CParamTree tree = SupportTree(30);
    DPU::SetupSupportBuilder(m_Dpu.m_SupBuilder, &m_Mesh, tree);
    const size_t nBefore = m_Dpu.m_SupBuilder.GetSupportCount();
    ASSERT_GT(nBefore, 0u);
    AddSubModel(m_Dpu, SMT_Extruder2, 30, 0, 5, 33, 3, 8);
    m_Dpu.InitLayerData();
    EXPECT_EQ(m_Dpu.GenerateSupports(), 0);
    EXPECT_EQ(m_Dpu.m_SupBuilder.GetSupportCount(), nBefore);
    EXPECT_TRUE(m_Dpu.m_SubSupBuilder.empty());
    EXPECT_EQ(m_Dpu.CollectSupportBodies(), 0);
    for (const CLayer& layer : Entry(LMN_Sup_BodyRegion))
        EXPECT_TRUE(layer.m_Contours.empty());
}

TEST_F(EngineSupports, ExistingSupportsAreKept)
{
    m_Mesh = MakeSlabOnPost();
    PrepareEngine(m_Dpu, m_Mesh, m_Tree);
    CParamTree tree = SupportTree(30);
    DPU::SetupSupportBuilder(m_Dpu.m_SupBuilder, &m_Mesh, tree);
    // Taking one support away makes a new search visible: it would find that support again and
    // bring the count above nBefore.
    m_Dpu.m_SupBuilder.m_Supports.pop_back();
    const size_t nBefore = m_Dpu.m_SupBuilder.GetSupportCount();
    m_Dpu.GenerateSupports();
    EXPECT_EQ(m_Dpu.m_SupBuilder.GetSupportCount(), nBefore);
}

TEST_F(EngineSupports, ABodyUnderTheLedgeEndsThere)
{
    m_Mesh = MakeSlabOverLedge();
    ASSERT_EQ(Build(3, 5), 0);
    ASSERT_EQ(m_Reports.Total(), 0);
    m_Dpu.CollectSupportBodies();
    CSupport* slab = SupportAt(m_Dpu.m_SupBuilder, 10);
    ASSERT_NE(slab, nullptr);
    const CLayers& R = slab->m_LayersData[CSupport::kClippedBodyLayers];
    ASSERT_GE(R.size(), 2u);
    EXPECT_TRUE(R.front().m_Contours.empty());
    // The ledge's top is at z 5, so the lowest clipped layer lies at or just under it and has lost
    // its contours to the ledge.
    EXPECT_GT(R.front().m_dHeight, 4.5);
    EXPECT_LE(R.front().m_dHeight, 5.0 + 1e-9);
    for (size_t i = 1; i < R.size(); ++i)
        EXPECT_FALSE(R[i].m_Contours.empty()) << R[i].m_dHeight;
    // The top of the body lies under the top part.
    EXPECT_LT(R.back().m_dHeight, 10 - 0.6 + 1e-9);
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(EngineSupports, CopiedEngineBuildersPointIntoTheirOwnSubModels)
{
    m_Mesh = MakeSlabOnPost();
    auto source = std::make_unique<DPU>();
    PrepareEngine(*source, m_Mesh, m_Tree);
    AddSubModel(*source, SMT_Extruder2, 30, 0, 5, 33, 3, 8);
    source->InitLayerData();
    source->GenerateSupports();
    ASSERT_EQ(source->m_SubSupBuilder.size(), 1u);
    ASSERT_GT(source->m_SubSupBuilder.front().GetSupportCount(), 0u);

    DPU copy(*source);
    DPU assigned;
    assigned = *source;
    // The source goes before the checks, so the copies cannot lean on it: builders that kept
    // pointers to its sub models would now point at freed meshes.
    source.reset();
    for (DPU* dpu : {&copy, &assigned})
    {
        CSupportBuilder& builder = dpu->m_SubSupBuilder.front();
        CMesh* own = &dpu->m_SubModels.front().mesh;
        EXPECT_EQ(builder.m_Mesh, own);
        for (CSupport& s : builder.m_Supports)
        {
            EXPECT_EQ(s.m_Surface.m_ParentMesh, own);
            EXPECT_EQ(s.m_SuspendPath.m_ParentMesh, own);
            if (s.m_Type == SurfaceSupport)
            {
                // The sub model's bottom runs from (30, 0) to (33, 3), so 3 x 3 = 9 mm^2 must
                // still be read through the copied surface.
                EXPECT_NEAR(s.m_Surface.GetProjectedArea(), 9.0, 1e-9);
            }
        }
        // The model's builder shares the model mesh.
        EXPECT_EQ(dpu->m_SupBuilder.m_Mesh, &m_Mesh);
    }
}
}  // namespace
