/*
 * Checks how the engine turns a model and its sub-models into outlines per layer height and into
 * thin solids at level faces. The tests either run the engine with Build or call single jobs after
 * PrepareEngine and InitLayerData, then read the named layer entries or m_LevelMeshes. The model
 * is a 20 mm cube unless a test replaces it. Layer i of its plan lies at 0.1 + 0.2 * i mm, which
 * is where the layer indices in the checks come from.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/contourpath.h"
#include "geometry/shapes/IGenerator.h"
#include "tests/engine/region_fixtures.h"
#include "tests/geometry/mesh_fixtures.h"

namespace
{
// Contour coordinates are in 0.001 mm (the 20 mm cube ends at X = 20000), so this allows 0.003 mm.
constexpr int64_t kSlack = 3;

// A flat fan of n triangles around (cx, cy) at height z, facing up, whose
// corners lie on a circle of radius r.
CMesh MakeFan(int n, double cx, double cy, double z, double r)
{
    std::vector<Triangle> triangles;
    for (int k = 0; k < n; ++k)
    {
        const double a0 = 2 * M_PI * k / n;
        const double a1 = 2 * M_PI * (k + 1) / n;
        // The centre comes first and the angles rise, so the corners run counterclockwise seen
        // from above and the normal points to +z. Swapping two corners would make a downward
        // surface.
        triangles.push_back({Point(cx, cy, z),
                             Point(cx + r * std::cos(a0), cy + r * std::sin(a0), z),
                             Point(cx + r * std::cos(a1), cy + r * std::sin(a1), z)});
    }
    return MakeMesh(triangles);
}

// The area of a regular n-gon of circumradius r.
double FanArea(int n, double r)
{
    // The area grows with r squared, which lets a test find r for a wanted area from FanArea(n,
    // 1).
    return 0.5 * n * r * r * std::sin(2 * M_PI / n);
}

class SliceTest : public RegionTest
{
protected:
    // Layer 50 lies at 10.1 mm, just above blocks that end at 10 mm.
    static constexpr size_t kMiddle = 50;
};

TEST_F(SliceTest, TheModelAloneOrWithAUnionSubModel)
{
    ASSERT_EQ(Build(2, 4), 1);
    const CLayers& sliced = Entry(LMN_Sliced);
    ASSERT_EQ(sliced.size(), Layers());
    ASSERT_EQ(CountContours(sliced[kMiddle]), 1u);
    EXPECT_NEAR(BoxOf(sliced[kMiddle].m_Contours[0]).max.X, 20000, kSlack);
    // The plan is keyed by height, so walking it beside the layers checks both their heights and
    // their order.
    auto plan = m_Dpu.m_LayerPathParams.begin();
    for (const CLayer& layer : sliced)
        EXPECT_EQ(layer.m_dHeight, (plan++)->first);

    // A Union block overlapping the cube up to 10 mm adds its outline there.
    AddSubModel(m_Dpu, SMT_Union, 15, 5, 0, 25, 15, 10);
    ASSERT_EQ(Build(2, 4), 1);
    // Layer 20 at 4.1 mm cuts both solids. They overlap between x 15 and 20, yet two contours are
    // expected: slicing keeps the outlines apart instead of merging them. Layer 60 at 12.1 mm is
    // above the block.
    EXPECT_EQ(CountContours(Entry(LMN_Sliced)[20]), 2u);
    EXPECT_EQ(CountContours(Entry(LMN_Sliced)[kMiddle + 10]), 1u);
}

TEST_F(SliceTest, SupportsOffKeepOneEmptyTopRegionLayerPerHeight)
{
    for (int nVersion : {1, 2})
    {
        ASSERT_GE(Build(nVersion, 4), 0);
        const CLayers& top = Entry(LMN_Sup_TopRegion);
        // Layers without contours must still be there, so that an index stands for the same height
        // as in the plan.
        ASSERT_EQ(top.size(), Layers()) << nVersion;
        for (const CLayer& layer : top)
            EXPECT_TRUE(layer.m_Contours.empty()) << nVersion;
    }
}

TEST_F(SliceTest, VersionOneWithoutUpwardSurfacesHasEmptyLevelRegions)
{
    PrepareEngine(m_Dpu, m_Mesh, m_Tree);
    m_Dpu.InitLayerData();
    m_Dpu.SliceLevelJob();
    const CLayers& level = Entry(LMN_Hatch_LevelRegion);
    ASSERT_EQ(level.size(), Layers());
    for (const CLayer& layer : level)
        EXPECT_TRUE(layer.m_Contours.empty());
    // Empty layers carry their height too: 0.1 + 0.2 * 99 = 19.9.
    EXPECT_NEAR(level.back().m_dHeight, 19.9, 1e-9);
}

TEST_F(SliceTest, SmallLevelSurfacesAreSkippedByFacetCountAndArea)
{
    SetValue(m_Tree, "Min Level Area", 50);
    struct Case
    {
        int nFacets;
        double dArea;  // of the fan, mm^2
        bool bCounts;
    };
    // 9 x 5 < 50 is skipped; 9 x 6 is not; 10 facets always count.
    for (const Case& c :
         {Case{9, 5, false}, Case{9, 6, true}, Case{10, 5, true}, Case{10, 0.1, true}})
    {
        // For 10 facets and 5 mm^2, FanArea(10, 1) is about 2.94, so r is about 1.30 mm.
        const double r = std::sqrt(c.dArea / FanArea(c.nFacets, 1));
        CMesh fan = MakeFan(c.nFacets, 10, 10, 5.0, r);
        // 10 x 5 already reaches 50, so it is the 0.1 mm^2 case, with a product of 1, that shows
        // the facet count alone lets a surface through.
        EXPECT_EQ(DPU::IsSmallLevelSurface(fan, 50), !c.bCounts) << c.nFacets << " " << c.dArea;
        if (c.dArea < 1)
            continue;
        PrepareEngine(m_Dpu, m_Mesh, m_Tree);
        m_Dpu.InitLayerData();
        // The job takes its surfaces from this list, so it has to be filled before SliceLevelJob
        // runs.
        m_Dpu.m_TopSurfaces = {fan};
        m_Dpu.SliceLevelJob();
        // The top solid reaches 0.8 mm down from 5 mm: layers at 4.3 to 4.9.
        EXPECT_EQ(CountContours(Entry(LMN_Hatch_LevelRegion)[23]), c.bCounts ? 1u : 0u)
            << c.nFacets << " " << c.dArea;
        // The solid ends at 5 - 0.8 = 4.2 mm, so layer 20 at 4.1 mm misses it.
        EXPECT_EQ(CountContours(Entry(LMN_Hatch_LevelRegion)[20]), 0u);
    }
    EXPECT_FALSE(DPU::IsSmallSurface(m_Mesh, 1));
}

TEST_F(SliceTest, FillSubModelsGetTheirOwnLayers)
{
    // This reference is still used after the second sub-model is added, so adding one must not
    // move those already stored. Both have the same type, which shows that layers are kept per
    // sub-model and not per type.
    SubModel& first = AddSubModel(m_Dpu, SMT_Fill25, 2, 2, 0, 6, 6, 20);
    SubModel& second = AddSubModel(m_Dpu, SMT_Fill25, 10, 10, 0, 14, 18, 20);
    ASSERT_EQ(Build(2, 4), 1);
    ASSERT_EQ(first.layers.size(), Layers());
    ASSERT_EQ(second.layers.size(), Layers());
    ASSERT_EQ(CountContours(first.layers[kMiddle]), 1u);
    ASSERT_EQ(CountContours(second.layers[kMiddle]), 1u);
    EXPECT_NEAR(BoxOf(first.layers[kMiddle].m_Contours[0]).max.X, 6000, 50);
    EXPECT_NEAR(BoxOf(second.layers[kMiddle].m_Contours[0]).max.Y, 18000, 50);
    EXPECT_EQ(first.layers[kMiddle].m_dHeight, second.layers[kMiddle].m_dHeight);
}

TEST_F(SliceTest, SupportSubModelMakesItsTwoEntries)
{
    AddSubModel(m_Dpu, SMT_Support, 25, 0, 0, 30, 5, 10);
    ASSERT_EQ(Build(2, 4), 1);
    const CLayers& sliced = Entry(AdditionLayers(LMN_Sliced, SMT_Support));
    const CLayers& level = Entry(AdditionLayers(LMN_Hatch_LevelRegion, SMT_Support));
    ASSERT_EQ(sliced.size(), Layers());
    ASSERT_EQ(level.size(), Layers());
    EXPECT_EQ(CountContours(sliced[20]), 1u);
    EXPECT_EQ(CountContours(sliced[kMiddle]), 0u);
    // Its own top face at 10 mm and bottom face at 0.
    EXPECT_EQ(CountContours(level[48]), 1u);
    // With solids 0.8 mm thick, layer 48 at 9.7 mm falls within 9.2 to 10 and layer 0 at 0.1 mm
    // within 0 to 0.8. Layer 20 at 4.1 mm lies between the two.
    EXPECT_EQ(CountContours(level[0]), 1u);
    EXPECT_EQ(CountContours(level[20]), 0u);
    EXPECT_EQ(m_Dpu.m_AdditionMeshes.count(SMT_Support), 1u);
}

TEST_F(SliceTest, VersionOneSupportTopRegionIsAnOutline)
{
    // The face of a slab 10 mm up that faces down.
    SetValue(m_Tree, "Support Enable", 1);
    PrepareEngine(m_Dpu, m_Mesh, m_Tree);
    m_Dpu.InitLayerData();
    CMesh slab = MakeBlock(0, 0, 10, 20, 20, 12);
    // The negative limit selects faces that look down: of the slab's six sides only the underside
    // is taken, as one surface.
    slab.SplitBySlope(-(40 * M_PI / 180), m_Dpu.m_SupportSurfaces);
    ASSERT_EQ(m_Dpu.m_SupportSurfaces.size(), 1u);
    m_Dpu.SliceSupportTopJob();
    const CLayers& top = Entry(LMN_Sup_TopRegion);
    ASSERT_EQ(top.size(), Layers());
    // Three support layers of 0.2 mm below the face: 9.5, 9.7 and 9.9.
    EXPECT_EQ(CountContours(top[46]), 0u);
    // Three layers of 0.2 mm reach from 9.4 to 10 mm, so layer 46 at 9.3 is below them and layer
    // 50 at 10.1 above.
    for (size_t i : {47, 48, 49})
    {
        ASSERT_EQ(CountContours(top[i]), 1u) << i;
        EXPECT_EQ(top[i].m_Contours[0].m_nContourFlag, CONTOUR_OUTLINE);
    }
    EXPECT_EQ(CountContours(top[50]), 0u);
    // The surfaces stay for later steps.
    EXPECT_EQ(m_Dpu.m_SupportSurfaces.size(), 1u);
}

// --- Level solids -----------------------------------------------------------

TEST_F(SliceTest, CubeGivesTopAndBottomSolidsWithoutWarnings)
{
    // With 2 as the second argument the solids are left in m_LevelMeshes to be inspected. With 4,
    // further down, they have been sliced into the layer entries and the map is empty again.
    ASSERT_EQ(Build(2, 2), 0);
    const CMesh& top = m_Dpu.m_LevelMeshes.at(kLevelTopKey);
    const CMesh& bottom = m_Dpu.m_LevelMeshes.at(kLevelBottomKey);
    ASSERT_FALSE(top.m_Facets.empty());
    ASSERT_FALSE(bottom.m_Facets.empty());
    CMesh topCopy = top;
    CMesh bottomCopy = bottom;
    EXPECT_NEAR(topCopy.CalcBoundBox().min.z, 20 - 0.8, 1e-9);
    EXPECT_NEAR(topCopy.CalcBoundBox().max.z, 20, 1e-9);
    EXPECT_NEAR(bottomCopy.CalcBoundBox().min.z, 0, 1e-9);
    EXPECT_NEAR(bottomCopy.CalcBoundBox().max.z, 0.8, 1e-9);
    EXPECT_TRUE(m_Dpu.m_Warnings.empty());
    EXPECT_TRUE(m_Dpu.m_LevelMeshes.at(kLevelFill100Key).m_Facets.empty());

    // Sliced: the outline winds around material.
    ASSERT_EQ(Build(2, 4), 1);
    CLayer& topLayer = Entry(LMN_Hatch_LevelRegion).back();
    ASSERT_EQ(CountContours(topLayer), 1u);
    // The face has 20 x 20 = 400 mm^2. The area is signed, so a contour wound the other way would
    // fail here.
    EXPECT_GT(topLayer.m_Contours[0].GetArea_Double(true), 399);
    EXPECT_TRUE(m_Dpu.m_LevelMeshes.empty());
}

CMesh MakeSphere(float fDiameter)
{
    SphereGenerator generator;
    generator.m_fDiameter = fDiameter;
    CMesh sphere;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a mesh.
    EXPECT_EQ(generator.Generate(nullptr, &sphere), 1);
    sphere.FinishBuild();
    sphere.CalcBoundBox();
    return sphere;
}

TEST_F(SliceTest, SphereWithSmallCapsWarnsTwice)
{
    m_Mesh = MakeSphere(4);
    ASSERT_EQ(Build(2, 2), 0);
    EXPECT_EQ(m_Dpu.m_Warnings,
              (std::vector<std::string>{"None top level surface!", "None bottom level surface!"}));
    // The key exists even when no level surface was found; its mesh is just empty.
    EXPECT_TRUE(m_Dpu.m_LevelMeshes.at(kLevelTopKey).m_Facets.empty());

    // A large enough sphere has level caps.
    m_Mesh = MakeSphere(40);
    // The list still holds the two warnings of the first build, so it is emptied to let the check
    // below speak for the second alone.
    m_Dpu.m_Warnings.clear();
    ASSERT_EQ(Build(2, 2), 0);
    EXPECT_TRUE(m_Dpu.m_Warnings.empty());
}

TEST_F(SliceTest, UnionSubModelsMergeTheirSolidsWithTheModels)
{
    AddSubModel(m_Dpu, SMT_Union, 30, 0, 0, 40, 10, 10);
    AddSubModel(m_Dpu, SMT_Union, 50, 0, 0, 60, 10, 5);
    ASSERT_EQ(Build(2, 2), 0);
    // Each block gives a solid of 12 facets: its face, the moved copy and
    // four walls.
    const CMesh& top = m_Dpu.m_LevelMeshes.at(kLevelTopKey);
    const CMesh& bottom = m_Dpu.m_LevelMeshes.at(kLevelBottomKey);
    // The cube counts as well: 3 x 12 = 36.
    EXPECT_EQ(top.m_Facets.size(), 36u);
    EXPECT_EQ(bottom.m_Facets.size(), 36u);
    CMesh topCopy = top;
    const auto box = topCopy.CalcBoundBox();
    // The lowest of the three top faces is the one at 5 mm, so its solid sets the bottom of the
    // box.
    EXPECT_NEAR(box.min.z, 5 - 0.8, 1e-9);
    EXPECT_NEAR(box.max.x, 60, 1e-9);
    EXPECT_TRUE(m_Dpu.m_Warnings.empty());
}

TEST_F(SliceTest, Fill100SubModelsAndLevelDetection)
{
    for (int nLevel : {1, 0})
    {
        m_Tree = MakeModelOnlyTree();
        SetValue(m_Tree, "Level Enable", nLevel);
        // The engine outlives a turn of the loop, so the previous turn's sub-model has to go or
        // there would be two.
        m_Dpu.m_SubModels.clear();
        AddSubModel(m_Dpu, SMT_Fill100, 5, 5, 0, 10, 10, 20);
        ASSERT_EQ(Build(2, 2), 0);
        // Without level detection the Fill100 solid is left empty too, not just the top and bottom
        // ones.
        EXPECT_EQ(m_Dpu.m_LevelMeshes.at(kLevelFill100Key).m_Facets.empty(), nLevel == 0);
        EXPECT_EQ(m_Dpu.m_LevelMeshes.at(kLevelTopKey).m_Facets.empty(), nLevel == 0);
        // This goes on from the state Build left, so the solids just checked are the ones that get
        // sliced.
        m_Dpu.BuildModelPath(2, 4, 0);
        EXPECT_EQ(CountContours(Entry(LMN_Hatch_Fill100Region)[kMiddle]), nLevel == 1 ? 1u : 0u);
        EXPECT_EQ(CountContours(Entry(LMN_Hatch_LevelRegion)[0]), nLevel == 1 ? 1u : 0u);
    }
}

TEST_F(SliceTest, AdditionMeshesAndTheirSolidsExistForEveryType)
{
    AddSubModel(m_Dpu, SMT_Separate, 0, 0, 0, 5, 5, 5);
    AddSubModel(m_Dpu, SMT_Separate, 10, 0, 0, 15, 5, 5);
    AddSubModel(m_Dpu, SMT_Extruder2, 25, 0, 0, 30, 5, 5);
    ASSERT_EQ(Build(2, 2), 0);
    ASSERT_EQ(m_Dpu.m_AdditionMeshes.size(), 2u);
    // Blocks of one type share a mesh: 2 x 12 = 24 facets.
    EXPECT_EQ(m_Dpu.m_AdditionMeshes.at(SMT_Separate).m_Facets.size(), 24u);
    for (int nKey :
         {kLevelTopKey, kLevelBottomKey, kLevelFill100Key, 9 + 256, 9 + 512, 10 + 256, 10 + 512})
        EXPECT_EQ(m_Dpu.m_LevelMeshes.count(nKey), 1u) << nKey;
    // Three keys for the model and two for each of the two addition meshes: 3 + 2 x 2 = 7, which
    // leaves no room for others.
    EXPECT_EQ(m_Dpu.m_LevelMeshes.size(), 7u);
}
}  // namespace
