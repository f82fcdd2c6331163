/*
 * Checks BuildAuxiModel, which takes the middle one of the given auxiliary layers and turns it
 * into two scan layers of the task, one with the part and one with the support, each on its own
 * extruder. It also adds a time to the model layers that both extruders print. Each test first
 * calls Prepare, which plans the engine and creates the task, and adds model layers where times
 * matter. Positions and times are chosen so that the result shows which layer and which extruder
 * were picked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "engine/scanlayers.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/task_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// Auxiliary layers whose layer i holds a part ring (ID 50) at x 20 i and a
// support ring (ID 5000) beside it; without support only the part.
CLayers AuxiLayers(size_t nCount, bool bSupport = true)
{
    CLayers layers = EmptyLayers(std::vector<double>(nCount, 0.2));
    for (size_t i = 0; i < nCount; ++i)
    {
        // The x position identifies the layer: a path starting at x 40 can come from index 2 and
        // no other.
        const double x = 20.0 * static_cast<double>(i);
        layers[i].m_Contours.push_back(MakeRing(x, 0, x + 5, 5, 0, 50));
        if (bSupport)
            layers[i].m_Contours.push_back(MakeRing(x, 10, x + 5, 15, 0, 5000));
    }
    return layers;
}

class AuxiModelTest : public testing::Test
{
protected:
    // The engine planned with the extruders switched on (1 to 3) and a
    // task with model layers 1 to nLayers, one scan layer per extruder on
    // the layers that extruder still prints.
    void Prepare(const std::vector<int>& extruders, const std::string& strE2Entities = "")
    {
        // Extruders are numbered from 1 in the configuration but from 0 in the scan layers, so
        // "Extruder 2" appears as m_nExtruder 1.
        for (int e = 1; e <= 3; ++e)
        {
            const bool bOn = std::find(extruders.begin(), extruders.end(), e) != extruders.end();
            ASSERT_TRUE(m_Tree.SetIntValue("Extruder " + std::to_string(e), bOn ? 1 : 0));
        }
        SetText(m_Tree, "E2 Entity ID", strE2Entities);
        // The switches and entity IDs have to be in the tree by now, because the plan is made from
        // it and the task from the planned engine.
        PlanLayers(m_Dpu, m_Tree, {0.2, 0.4}, 0.2);
        m_Task = NewTask(m_Dpu);
    }
    // Model layers 1 to 10: extruder 0 on every one, extruder 1 up to 6.
    void AddModelLayers()
    {
        for (int n = 1; n <= 10; ++n)
        {
            for (int e = 0; e < 2; ++e)
            {
                if (e == 1 && n > 6)
                    continue;
                auto* S = new CScanLayer();
                // The 0.01 offset keeps the two scan layers of one number at different heights,
                // with extruder 0 below extruder 1.
                S->m_fZ = 0.2f * static_cast<float>(n) + 0.01f * static_cast<float>(e);
                S->m_nMaterial = e;
                S->m_nExtruder = e;
                S->m_fPrintTime = 10.0f;
                AddScanLayer(*m_Task, S, n);
                // The estimate sums over the extruders: 20 for layers 1 to 6, where both print,
                // and 10 for layers 7 to 10.
                m_Dpu.m_EstTimeMap[n] += 10.0;
                // Overwritten on each pass, so it ends as the last layer of each extruder: 10 for
                // extruder 0 and 6 for extruder 1.
                m_Dpu.m_IndexMap[e] = n;
            }
        }
    }
    const ScanLayerList& Auxi() const { return m_Task->m_AuxiModel.m_LayerList; }

    CParamTree m_Tree = ShippedConfig();
    DPU m_Dpu;
    std::shared_ptr<CPrintTask> m_Task;
    AssertRecorder m_Reports;
};

TEST_F(AuxiModelTest, OnlyTwoExtrudersGetAnAuxiliaryModel)
{
    for (const std::vector<int>& extruders : {std::vector<int>{1}, std::vector<int>{1, 2, 3}})
    {
        // A fresh engine for each round, because AddModelLayers adds to the time map and would
        // otherwise count on from the previous round.
        m_Dpu = DPU();
        Prepare(extruders);
        AddModelLayers();
        const float fBefore = m_Task->m_TaskInfo.fPrintTime;
        CLayers auxi = AuxiLayers(3);
        m_Dpu.BuildAuxiModel(*m_Task, auxi);
        EXPECT_TRUE(Auxi().empty()) << extruders.size();
        EXPECT_FLOAT_EQ(m_Task->m_TaskInfo.fPrintTime, fBefore) << extruders.size();
    }
    m_Dpu = DPU();
    Prepare({1, 2});
    // Two extruders are not enough by themselves: an empty list of auxiliary layers adds nothing
    // either, and reports nothing.
    CLayers none;
    m_Dpu.BuildAuxiModel(*m_Task, none);
    EXPECT_TRUE(Auxi().empty());
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(AuxiModelTest, ThePartGoesToTheExtruderOfTheProfile)
{
    struct Case
    {
        std::vector<int> extruders;
        const char* szE2Entities;
        int nPart;
        int nSupport;
    };
    // Listing 100, a profile ID, for extruder 2 moves the part to index 1, although the part ring
    // itself has ID 50. The support takes the other enabled extruder: index 0 with extruders 1 and
    // 2, index 2 with extruders 2 and 3.
    const Case cases[] = {
        {{1, 2}, "", 0, 1},
        {{1, 2}, "100", 1, 0},
        {{2, 3}, "100", 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szE2Entities);
        m_Tree = ShippedConfig();
        m_Dpu = DPU();
        Prepare(c.extruders, c.szE2Entities);
        // Four layers: the third (index 2) is the middle one.
        CLayers auxi = AuxiLayers(4);
        m_Dpu.BuildAuxiModel(*m_Task, auxi);
        ASSERT_EQ(Auxi().size(), 2u);
        const CScanLayer& part = *Auxi()[0];
        const CScanLayer& support = *Auxi()[1];
        EXPECT_EQ(part.m_nExtruder, c.nPart);
        EXPECT_EQ(part.m_nMaterial, c.nPart);
        EXPECT_EQ(support.m_nExtruder, c.nSupport);
        EXPECT_FLOAT_EQ(part.m_fZ, 0.2f);
        ASSERT_EQ(part.m_PathList.size(), 1u);
        ASSERT_EQ(support.m_PathList.size(), 1u);
        // With four layers the middle is 4 / 2 = 2, hence x = 20 * 2 = 40; rounding down from (4 -
        // 1) / 2 would give index 1 and x = 20.
        EXPECT_FLOAT_EQ(part.m_PathList.front()->m_vecList.front().x(), 40.0f);
        EXPECT_FLOAT_EQ(support.m_PathList.front()->m_vecList.front().y(), 10.0f);
        // Layer number 0: outside the model.
        EXPECT_EQ(part.GetLayerNumber(), 0);
    }
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(AuxiModelTest, AMiddleLayerWithoutSupportAddsNothing)
{
    Prepare({1, 2});
    AddModelLayers();
    const float fBefore = m_Task->m_TaskInfo.fPrintTime;
    // The part ring is present, so the missing support alone makes the call give up, before it has
    // added a scan layer or changed the time.
    CLayers auxi = AuxiLayers(3, false);
    m_Dpu.BuildAuxiModel(*m_Task, auxi);
    EXPECT_TRUE(Auxi().empty());
    EXPECT_FLOAT_EQ(m_Task->m_TaskInfo.fPrintTime, fBefore);
    EXPECT_EQ(m_Reports.Count("!contours1.empty() && !contours1.front()->empty() && \"None "
                              "support path in auxi task model\""),
              1);
}

TEST_F(AuxiModelTest, TheSwitchTimeGoesToTheLayersBothExtrudersPrint)
{
    Prepare({1, 2});
    AddModelLayers();
    const float fBefore = m_Task->m_TaskInfo.fPrintTime;
    // The call changes the scan layers in place, so their times are copied beforehand.
    std::vector<float> before;
    for (const CScanLayer* S : m_Task->m_ScanModel.m_LayerList)
        before.push_back(S->m_fPrintTime);
    CLayers auxi = AuxiLayers(5);
    m_Dpu.BuildAuxiModel(*m_Task, auxi);
    ASSERT_EQ(Auxi().size(), 2u);

    // The added time is read from layer 1, which stood at 20 before the call; every other check
    // compares against this value.
    const double p = m_Dpu.m_EstTimeMap[1] - 20.0;
    EXPECT_GT(p, 1.0);
    const ScanLayerList& list = m_Task->m_ScanModel.m_LayerList;
    int nLast = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const int n = list[i]->GetLayerNumber();
        // Both scan layers of a number follow each other in the list. The time goes to the first
        // of them alone, so it is not counted once per extruder.
        const bool bFirstOfNumber = n != nLast;
        nLast = n;
        const float fAdded = list[i]->m_fPrintTime - before[i];
        if (n <= 6 && bFirstOfNumber)
            EXPECT_NEAR(fAdded, p, 1e-5) << n;
        else
            EXPECT_FLOAT_EQ(fAdded, 0.0f) << n;
    }
    // Estimate and task total must agree with the scan layers: six shared layers gain p each, and
    // layers 7 to 10 stay at 10.
    for (int n = 1; n <= 10; ++n)
        EXPECT_NEAR(m_Dpu.m_EstTimeMap[n], (n <= 6 ? 20.0 + p : 10.0), 1e-9) << n;
    EXPECT_NEAR(m_Task->m_TaskInfo.fPrintTime, fBefore + 6 * p, 1e-3);
    EXPECT_EQ(m_Reports.Total(), 0);
}
}  // namespace
