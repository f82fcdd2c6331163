/*
 * Prepares an engine with a plain block and checks the layer plan it derives: an ordered map from
 * the top of a layer to that layer's own parameter tree. The parameterised test compares the count
 * and both ends of a plan, checks that its layers touch, applies a height range and then plans
 * again. The other tests look at single rules, such as thinner sections, growth along walls,
 * lookups by number or height, and inputs that must leave the plan empty. AssertRecorder collects
 * the engine's assertion reports, which the tests count by the text of the condition.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>

#include "engine/dpu.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/foundation/paramtree_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// The sub-models and the tree of a case.
using TuneTree = void (*)(CParamTree& tree);
using AddSubModels = void (*)(DPU& dpu);

void NoTune(CParamTree&) {}
void NoSubModels(DPU&) {}

// The expected numbers describe the two ends of a plan; what lies between is covered by the check
// that neighbouring layers touch.
struct PlanCase
{
    const char* szName;
    TuneTree tune;
    AddSubModels addSubModels;
    double dModelTop;  // the block reaches from z 0 to here
    size_t nLayers;
    // This and the next three values are not read when nLayers is 0.
    double dFirstTop;
    double dFirstThick;
    double dLastTop;
    double dLastThick;
    // Layers that SetLayerPathParams(5, 10) gives the range's tree; -1: not
    // called.
    int nRangeLayers = -1;
};

// Builds a new tree on every call, so a plan made later does not depend on one the engine has
// already used.
CParamTree PlanCaseTree(const PlanCase& c)
{
    CParamTree tree = MakeModelOnlyTree();
    c.tune(tree);
    return tree;
}

// Marks the trees a range gives and counts them.
int ApplyRange(DPU& dpu, double z0, double z1)
{
    CParamTree range = MakeEngineTree();
    AddFloat(range, "Marker", 7);
    // No case plans a layer of 0.5 mm, so finding this value later would mean that the range had
    // overwritten a thickness.
    SetValue(range, "Layer Thick", 0.5);
    dpu.SetLayerPathParams(z0, z1, range);
    int nMarked = 0;
    for (auto& entry : dpu.m_LayerPathParams)
    {
        if (entry.second.FindItem("Marker"))
        {
            ++nMarked;
            // A layer belongs to the range by its top alone; its bottom may lie below z0.
            EXPECT_GT(entry.first, z0 - 0.001);
            EXPECT_LT(entry.first, z1 + 0.001);
        }
        // Every layer keeps its own thickness.
        EXPECT_NE(entry.second.GetDoubleValue("Layer Thick", -1), 0.5);
    }
    return nMarked;
}

class LayerPlanTest : public testing::TestWithParam<PlanCase>
{
};

TEST_P(LayerPlanTest, PlansTheBlock)
{
    const PlanCase& c = GetParam();
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, c.dModelTop);
    // Created before the engine is prepared, because planning already happens there and its
    // reports have to count.
    AssertRecorder reports;
    DPU dpu;
    c.addSubModels(dpu);
    PrepareEngine(dpu, mesh, PlanCaseTree(c));
    const std::vector<double> tops = PlanTops(dpu);
    const std::vector<double> thicks = PlanThicks(dpu);
    ASSERT_EQ(tops.size(), c.nLayers);
    if (c.nLayers > 0)
    {
        EXPECT_NEAR(tops.front(), c.dFirstTop, 1e-9);
        EXPECT_NEAR(thicks.front(), c.dFirstThick, 1e-9);
        EXPECT_NEAR(tops.back(), c.dLastTop, 1e-9);
        EXPECT_NEAR(thicks.back(), c.dLastThick, 1e-9);
    }
    // The layers of a plan lie on one another.
    for (size_t i = 1; i < tops.size(); ++i)
        EXPECT_NEAR(tops[i] - thicks[i], tops[i - 1], 1e-9) << i;
    if (c.nRangeLayers >= 0)
    {
        // This changes trees of the plan, so it comes after the checks of the untouched plan and
        // before planning again.
        EXPECT_EQ(ApplyRange(dpu, 5, 10), c.nRangeLayers);
    }
    EXPECT_EQ(reports.Total(), 0);

    // The same mesh planned again, by this engine and by another.
    PrepareEngine(dpu, mesh, PlanCaseTree(c));
    // Compared exactly: the same input has to give the same doubles, not merely close ones.
    EXPECT_EQ(PlanTops(dpu), tops);
    DPU other;
    c.addSubModels(other);
    PrepareEngine(other, mesh, PlanCaseTree(c));
    EXPECT_EQ(PlanTops(other), tops);
}

void SupportAndRaft(CParamTree& tree)
{
    SetValue(tree, "Support Enable", 1);
    SetValue(tree, "Raft Enable", 1);
}
void SupportOnly(CParamTree& tree)
{
    SetValue(tree, "Support Enable", 1);
}
void RaftOnly(CParamTree& tree)
{
    SetValue(tree, "Raft Enable", 1);
}
void MaxThick022(CParamTree& tree)
{
    // Ten percent above the slice thickness of 0.2, which still gives the fixed plan.
    SetValue(tree, "Max Slice Thick", 0.22);
}
void Adaptive03(CParamTree& tree)
{
    SetValue(tree, "Max Slice Thick", 0.3);
    SetValue(tree, "Thick Ratio", 1);
}
void Section4To6(CParamTree& tree)
{
    // Start height, end height and layer thickness of one section.
    SetText(tree, "Custom Thick", "[4, 6, 0.1]");
}
// A Union sub-model from 8 to 12 widens the range, a Subtract one from -2
// to 1 does not.
void UnionAndSubtract(DPU& dpu)
{
    // The order matters to a later test, which changes the type of the last sub-model and expects
    // that to be the Subtract one.
    for (const auto& [nType, z0, z1] :
         {std::tuple{SMT_Union, 8.0, 12.0}, std::tuple{SMT_Subtract, -2.0, 1.0}})
    {
        SubModel& sub = dpu.m_SubModels.emplace_back();
        sub.subType = nType;
        sub.mesh = MakeBlock(0, 0, z0, 1, 1, z1);
    }
}

// Fixed: tops run from 0.1 to 9.9 in steps of 0.2, 50 layers, and 25 of them, 5.1 to 9.9, lie in
// the range. A raft adds four layers of 0.25, and support together with a raft adds three more of
// 0.2, giving 57; support alone adds none. AdaptiveWalls: 0.1 to 9.7 in steps of 0.3 are 33
// layers, then 9.9 and 10.1. Section: 21 layers up to 4.1, 20 thin ones up to 6.1 and 19 more up
// to 9.9.
INSTANTIATE_TEST_SUITE_P(
    Plans, LayerPlanTest,
    testing::Values(
        PlanCase{"Fixed", NoTune, NoSubModels, 10, 50, 0.1, 0.2, 9.9, 0.2, 25},
        PlanCase{"SupportAndRaft", SupportAndRaft, NoSubModels, 10, 57, -1.45, 0.25, 9.9, 0.2},
        PlanCase{"SupportOnly", SupportOnly, NoSubModels, 10, 50, 0.1, 0.2, 9.9, 0.2},
        PlanCase{"RaftOnly", RaftOnly, NoSubModels, 10, 54, -0.85, 0.25, 9.9, 0.2},
        PlanCase{"FixedUpToTenPercent", MaxThick022, NoSubModels, 10, 50, 0.1, 0.2, 9.9, 0.2},
        PlanCase{"AdaptiveWalls", Adaptive03, NoSubModels, 10, 35, 0.1, 0.2, 10.1, 0.2, 17},
        PlanCase{"Section", Section4To6, NoSubModels, 10, 60, 0.1, 0.2, 9.9, 0.2},
        PlanCase{"UnionAndSubtract", NoTune, UnionAndSubtract, 10, 60, 0.1, 0.2, 11.9, 0.2},
        PlanCase{"LowerThanHalfALayer", SupportAndRaft, NoSubModels, 0.05, 0, 0, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<PlanCase>& info) { return info.param.szName; });

TEST(LayerPlan, FixedTopsAndThicknesses)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    CParamTree tree = MakeModelOnlyTree();
    DPU dpu;
    PrepareEngine(dpu, mesh, tree);
    const std::vector<double> tops = PlanTops(dpu);
    ASSERT_EQ(tops.size(), 50u);
    // The first layer reaches from -0.1 to 0.1, so the tops are odd multiples of 0.1 and the last
    // one stays below the block's top face.
    for (size_t i = 0; i < tops.size(); ++i)
        EXPECT_NEAR(tops[i], 0.1 + 0.2 * i, 1e-9);
    EXPECT_NEAR(tops.back(), 9.9, 1e-9);
    for (double t : PlanThicks(dpu))
        EXPECT_EQ(t, 0.2);
}

TEST(LayerPlan, SupportAndRaftLayersBelowTheModel)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    CParamTree tree = MakeEngineTree();
    // Differs from the raft width of 1.0 in the tree, so the checks below can tell which layers
    // take it over.
    SetValue(tree, "Support Width", 0.45);
    DPU dpu;
    PrepareEngine(dpu, mesh, tree);
    const std::vector<double> tops = PlanTops(dpu);
    // Four raft layers of 0.25 and three support layers of 0.2 fill the 1.6 mm below the first
    // model layer, whose bottom is at -0.1. The lowest bottom is thus -1.7 and its top -1.45.
    const std::vector<double> expected = {-1.45, -1.2, -0.95, -0.7, -0.5, -0.3, -0.1, 0.1};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(tops[i], expected[i], 1e-9) << i;
    const std::vector<double> thicks = PlanThicks(dpu);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(thicks[i], 0.25) << i;
    for (size_t i = 4; i < thicks.size(); ++i)
        EXPECT_DOUBLE_EQ(thicks[i], 0.2) << i;

    // The map is ordered by height, so counting from its start goes upwards: two base layers, two
    // further raft layers, then support.
    auto layer = dpu.m_LayerPathParams.begin();
    for (int i = 0; i < 6; ++i, ++layer)
    {
        CParamTree& t = layer->second;
        const bool bBase = i < 2;
        const bool bRaft = i < 4;
        EXPECT_EQ(t.GetIntValue("Fill Hatch Angle", -1), bRaft ? (bBase ? 90 : 0) : 45) << i;
        EXPECT_EQ(t.GetIntValue("Support Density", -1), bRaft ? (bBase ? 20 : 50) : 20) << i;
        // The upper raft layers take the support width; the base and the support layers keep the
        // tree's own value.
        EXPECT_EQ(t.GetDoubleValue("Raft Width", -1), bRaft && !bBase ? 0.45 : 1.0) << i;
    }
}

TEST(LayerPlan, ASectionThinsTheLayersWhoseBottomItHolds)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    CParamTree tree = MakeModelOnlyTree();
    SetText(tree, "Custom Thick", "[4, 6, 0.1]");
    DPU dpu;
    PrepareEngine(dpu, mesh, tree);
    const std::vector<double> tops = PlanTops(dpu);
    const std::vector<double> thicks = PlanThicks(dpu);
    ASSERT_GT(tops.size(), 50u);
    size_t nThin = 0;
    for (size_t i = 0; i < tops.size(); ++i)
    {
        const double dBottom = tops[i] - thicks[i];
        const bool bInSection = dBottom >= 4 - 1e-9 && dBottom <= 6 + 1e-9;
        // A bottom at 6 sits on the section's edge, where rounding decides which thickness
        // applies. That layer is left out here, and the count below allows 20 or 21.
        if (std::fabs(dBottom - 6) > 1e-6)
        {
            EXPECT_EQ(thicks[i], bInSection ? 0.1 : 0.2) << tops[i];
        }
        nThin += thicks[i] == 0.1;
    }
    EXPECT_GE(nThin, 20u);
    EXPECT_LE(nThin, 21u);
    // The first thin layer sits on the first layer whose top reached 4.
    EXPECT_NEAR(tops[20], 4.1, 1e-9);
    EXPECT_EQ(thicks[21], 0.1);

    // The caller's sections replace the parsed ones.
    DPU caller;
    caller.Clear(38);
    caller.SetModel(&mesh, tree, {{0, 1, 0.05}});
    // One section, not two: the one parsed from the tree was not kept beside it.
    EXPECT_EQ(caller.m_SliceBlock.thickSects.size(), 1u);
    EXPECT_EQ(PlanThicks(caller)[0], 0.2);  // its bottom lies below the section
    EXPECT_EQ(PlanThicks(caller)[1], 0.05);
}

// With tops at 0.1, 0.4 and so on up to 9.7, another 0.3 would land on the top face at 10. The
// plan therefore takes 0.2 to 9.9 and a last 0.2 to 10.1.
TEST(LayerPlan, AdaptiveLayersGrowAlongWalls)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    CParamTree tree = MakeModelOnlyTree();
    SetValue(tree, "Max Slice Thick", 0.3);
    SetValue(tree, "Thick Ratio", 1);
    DPU dpu;
    PrepareEngine(dpu, mesh, tree);
    const std::vector<double> tops = PlanTops(dpu);
    const std::vector<double> thicks = PlanThicks(dpu);
    ASSERT_GT(tops.size(), 10u);
    EXPECT_NEAR(tops[0], 0.1, 1e-9);
    EXPECT_NEAR(thicks[0], 0.2, 1e-9);
    // Leaves out the first layer and the last two, which have the minimum thickness. Adding to i
    // instead of subtracting from the size avoids unsigned wrap-around.
    for (size_t i = 1; i + 2 < tops.size(); ++i)
        EXPECT_NEAR(thicks[i], 0.3, 1e-9) << i;
    // The top face stops the growth: a minimum layer below it, and one that
    // covers it.
    EXPECT_NEAR(tops[tops.size() - 2], 9.9, 1e-9);
    EXPECT_NEAR(tops.back(), 10.1, 1e-9);
    for (double t : thicks)
    {
        EXPECT_GE(t, 0.2 * 0.9);
        EXPECT_LE(t, 0.3 + 1e-9);
    }
}

TEST(LayerPlan, TheHeightRangeIncludesUnionAndExtruderSubModels)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    DPU dpu;
    dpu.m_Mesh = &mesh;
    UnionAndSubtract(dpu);
    EXPECT_EQ(dpu.GetModelHeightRange(), std::make_pair(0.0, 12.0));
    // The last sub-model is the former Subtract block from -2 to 1; as an extruder part it now
    // lowers the range.
    dpu.m_SubModels.back().subType = SMT_Extruder2;
    EXPECT_EQ(dpu.GetModelHeightRange(), std::make_pair(-2.0, 12.0));
    dpu.m_Mesh = nullptr;
    dpu.m_SubModels.clear();
    // Without any mesh the range is inverted, which is how a caller recognises that it is empty.
    EXPECT_TRUE(dpu.GetModelHeightRange().first > dpu.GetModelHeightRange().second);
}

TEST(LayerPlan, ALowModelGetsAnEmptyPlan)
{
    // The block ends below 0.1, where the first layer's top would be, so not even one layer is
    // planned.
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 0.05);
    AssertRecorder reports;
    DPU dpu;
    PrepareEngine(dpu, mesh, MakeEngineTree());
    ASSERT_TRUE(dpu.m_LayerPathParams.empty());

    std::ostringstream captured;
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    const int nResult = dpu.BuildModelPath(2, 11, 0);
    // Put back before captured goes out of scope, since std::cout would otherwise write to a
    // destroyed buffer.
    std::cout.rdbuf(previous);
    EXPECT_EQ(nResult, -1);
    EXPECT_NE(captured.str().find("The parameters or entities are not set!"), std::string::npos);
}

TEST(LayerPlan, ThicknessesThatCannotEndThePlanLeaveItEmpty)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    // NaN compares false with everything, so a test for values at or below zero would not catch
    // it; infinity would pass such a test as well.
    for (double dThick : {0.0, -0.2, std::nan(""), static_cast<double>(INFINITY)})
    {
        for (double dMax : {0.2, 0.6})
        {
            CParamTree tree = MakeEngineTree();
            SetValue(tree, "Slice Thick", dThick);
            SetValue(tree, "Max Slice Thick", dMax);
            AssertRecorder reports;
            DPU dpu;
            PrepareEngine(dpu, mesh, tree);
            EXPECT_TRUE(dpu.m_LayerPathParams.empty()) << dThick << " " << dMax;
        }
    }
    // A section of no thickness inside a fixed plan.
    AssertRecorder reports;
    DPU dpu;
    dpu.Clear(38);
    dpu.SetModel(&mesh, MakeEngineTree(), {{3, 4, 0.0}});
    EXPECT_TRUE(dpu.m_LayerPathParams.empty());
    // The bad section is reported once on its own and once more when a layer takes its thickness.
    EXPECT_EQ(reports.Count("thickSects[i].dThick > 0.001"), 1);
    EXPECT_EQ(reports.Count("dThick > 0.001"), 1);
}

TEST(LayerPlan, APlanOfTooManyLayersIsRefused)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 200);
    CParamTree tree = MakeEngineTree();
    // Above the 0.001 limit for a thickness, so the layer count is what stops the plan: 200 mm
    // would need over 130,000 layers.
    SetValue(tree, "Slice Thick", 0.0015);
    SetValue(tree, "Max Slice Thick", 0.0015);
    AssertRecorder reports;
    DPU dpu;
    PrepareEngine(dpu, mesh, tree);
    EXPECT_TRUE(dpu.m_LayerPathParams.empty());
    EXPECT_EQ(
        reports.Count("plan.size() < kMaxPlanLayers && \"The layer plan has too many layers\""), 1);
}

TEST(LayerPlan, NthLayerAndLayerAtHeight)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    CParamTree tree = MakeModelOnlyTree();
    DPU dpu;
    PrepareEngine(dpu, mesh, tree);
    // Counting starts at 1: the tops are 0.1, 0.3 and 0.5, so the third layer ends at 0.5.
    const auto third = dpu.GetNthLayer(3);
    ASSERT_TRUE(third.first);
    EXPECT_NEAR(third.second->first, 0.5, 1e-9);
    EXPECT_FALSE(dpu.GetNthLayer(51).first);
    // Finds the layer that contains the height: 0.45 lies between 0.3 and 0.5.
    const auto at = dpu.FindLayerAtHeight(0.45);
    ASSERT_TRUE(at.first);
    EXPECT_NEAR(at.second->first, 0.5, 1e-9);

    AssertRecorder reports;
    EXPECT_FALSE(dpu.GetNthLayer(0).first);
    EXPECT_EQ(reports.Count("n>0"), 1);
    // Only the report matters here; the returned value is left unchecked.
    dpu.FindLayerAtHeight(-5);
    EXPECT_EQ(reports.Count("(dHeight-LAYER_HEIGHT_ERR) > m_LayerPathParams.begin()->first"), 1);
    DPU empty;
    EXPECT_FALSE(empty.FindLayerAtHeight(1).first);
}

TEST(LayerPlan, PlanningTwiceWithoutClearingIsReported)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    DPU dpu;
    PrepareEngine(dpu, mesh, MakeEngineTree());
    AssertRecorder reports;
    dpu.BuildLayerPlan();
    // The heights are already taken, so each of the 57 insertions fails and reports, and the plan
    // keeps its size.
    EXPECT_EQ(reports.Count("it.second"), 57);
    EXPECT_EQ(dpu.m_LayerPathParams.size(), 57u);
}

TEST(LayerPlan, AMeshWithoutTopologyIsReported)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    mesh.m_bTopology = false;
    AssertRecorder reports;
    DPU dpu;
    PrepareEngine(dpu, mesh, MakeEngineTree());
    EXPECT_EQ(reports.Count("mesh->IsTopological()"), 1);
    // The missing topology is reported but does not stop the planning.
    EXPECT_EQ(dpu.m_LayerPathParams.size(), 57u);
}
}  // namespace
