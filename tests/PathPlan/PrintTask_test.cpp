/*
 * These tests pin down the results of CPrintTask and its free helpers on small tasks held in
 * memory. Most of them fill the scan and auxiliary layer lists by hand or through MakeTask, run
 * one operation, then read the results back from the task's public fields. The operations change
 * the task in place, so later assertions in a test depend on the calls before them. One test also
 * goes through a file on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "PathPlan/HVPrint.h"
#include "PathPlan/PrintTask.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
// The tests put the returned raw pointer straight into a layer list and never delete it
// themselves.
CScanLayer* LayerAt(float z, int nLayer, int nExtruder)
{
    CScanLayer* layer = MakeLayer(z, nLayer, 0, 0);
    layer->m_nExtruder = nExtruder;
    return layer;
}
}  // namespace

TEST(PrintTask, NewTaskHasTheConstructionValues)
{
    const CPrintTask task;
    EXPECT_EQ(task.m_TaskInfo.nVersion, 104);
    EXPECT_EQ(task.m_TaskInfo.szTaskName[0], '\0');
    EXPECT_EQ(task.m_TaskInfo.nLayerCount, 0);
    EXPECT_TRUE(task.m_TaskInfo.Mats.empty());
    EXPECT_EQ(task.m_nKeepFile, 0);
    EXPECT_EQ(task.m_pOpenFile, nullptr);
    const PrintParams& p = task.m_PrintParams;
    EXPECT_EQ(p.fE1Temp, -123.0f);
    EXPECT_EQ(p.fXYSpeedLimit, -10.0f);
    EXPECT_EQ(p.fProfileTempTune, -100.0f);
    EXPECT_EQ(p.fRaftTempTune, 0.0f);
    EXPECT_EQ(p.fRetractLength, 1000.0f);
    EXPECT_EQ(p.nReserved88, 0);
    EXPECT_EQ(p.nRaftLineCount[3], 1);
    EXPECT_EQ(p.fRaftExtrude[0], 1.0f);
    EXPECT_EQ(p.fRaftSpeed[3], 50.0f);
}

TEST(PrintTask, UpdateLayerThicknessFromSuccessiveHeights)
{
    struct Case
    {
        float fMinThickness;
        float fExpected[3];
    };
    // The minimum acts as a floor on the height difference, and the first layer gets the minimum
    // itself, not its height. With 0.1 the results are 0.1, then 0.5 - 0.3 = 0.2 and 0.7 - 0.5 =
    // 0.2. With 0.25 both differences of 0.2 are raised to 0.25.
    for (const Case& c : {Case{0.2f, {0.2f, 0.2f, 0.2f}}, Case{0.25f, {0.25f, 0.25f, 0.25f}},
                          Case{0.1f, {0.1f, 0.2f, 0.2f}}})
    {
        CPrintTask task;
        task.m_TaskInfo.fLayerThickness = c.fMinThickness;
        task.m_ScanModel.m_LayerList = {LayerAt(0.3f, 1, 0), LayerAt(0.5f, 2, 0),
                                        LayerAt(0.7f, 3, 0)};
        task.UpdateLayerThickness();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(task.m_ScanModel.m_LayerList[i]->m_fThickness, c.fExpected[i], 1e-6)
                << "T = " << c.fMinThickness << ", layer " << i + 1;
    }

    // Two extruders on one layer number: the second scan layer of a number
    // takes the thickness the first one set.
    CPrintTask task;
    task.m_TaskInfo.fLayerThickness = 0.1f;
    // Number 2 starts with extruder 1, so the order of extruders must not matter. Its first layer
    // gets 0.5 - 0.2 = 0.3. The second repeats 0.3, although its height difference to the layer
    // before it is zero.
    task.m_ScanModel.m_LayerList = {LayerAt(0.2f, 1, 0), LayerAt(0.2f, 1, 1), LayerAt(0.5f, 2, 1),
                                    LayerAt(0.5f, 2, 0)};
    task.UpdateLayerThickness();
    EXPECT_NEAR(task.m_ScanModel.m_LayerList[1]->m_fThickness, 0.1f, 1e-6);
    EXPECT_NEAR(task.m_ScanModel.m_LayerList[2]->m_fThickness, 0.3f, 1e-6);
    EXPECT_NEAR(task.m_ScanModel.m_LayerList[3]->m_fThickness, 0.3f, 1e-6);
}

TEST(PrintTask, CommonLayerCount)
{
    CPrintTask task;
    for (int n = 1; n <= 120; ++n)
        task.m_ScanModel.m_LayerList.push_back(LayerAt(0.2f * n, n, 0));
    for (int n = 1; n <= 80; ++n)
        task.m_ScanModel.m_LayerList.push_back(LayerAt(0.2f * n, n, 1));
    // Without an auxiliary layer the result is 0, even though both extruders have layers. Once one
    // is added, the smaller of 120 and 80 is returned and also stored in the task.
    EXPECT_EQ(task.CommonLayerCount(), 0) << "no auxiliary layers";
    task.m_AuxiModel.m_LayerList.push_back(LayerAt(0.1f, 0, 0));
    EXPECT_EQ(task.CommonLayerCount(), 80);
    EXPECT_EQ(task.m_nCommonLayerCount, 80);
    EXPECT_EQ(task.m_ExtruderLayers.at(0), 120);
    task.m_ScanModel.Clear();
    // The auxiliary layer is still present here, so this is not the early 0 from above: with no
    // scan layers, no extruder lowers the large starting value.
    EXPECT_EQ(task.CommonLayerCount(), 10000000);
}

TEST(PrintTask, CollectTaskIndexMaximaKeepsTheHighestLayerOfEachNumber)
{
    // This is the lowest 32-bit int as a double. It fills the slot of a layer number that has no
    // layer.
    constexpr double kUnset = -2147483648.0;
    struct Layer
    {
        int nNumber;
        float fZ;
    };
    struct Case
    {
        const char* szName;
        std::vector<Layer> layers;
        std::vector<double> expected;
    };
    // The position in each expected vector is the layer number, so numbers 2 and 5 give six
    // entries, four of them unset. Heights are written as double(0.2f) because the comparison is
    // exact and the double 0.2 differs from the widened float.
    const Case cases[] = {
        {"no layers", {}, {}},
        {"two layers of one number",
         {{1, 0.2f}, {1, 0.25f}, {2, 0.45f}},
         {kUnset, double(0.25f), double(0.45f)}},
        {"the lower layer of a number comes last", {{1, 0.3f}, {1, 0.2f}}, {kUnset, double(0.3f)}},
        {"numbers with gaps",
         {{2, 0.4f}, {5, 1.0f}},
         {kUnset, kUnset, double(0.4f), kUnset, kUnset, double(1.0f)}},
        {"the last number is smaller",
         {{3, 0.6f}, {1, 0.2f}},
         {kUnset, double(0.2f), kUnset, double(0.6f)}},
        {"a last number of -1 starts empty",
         {{2, 0.4f}, {-1, 0.1f}},
         {kUnset, kUnset, double(0.4f)}},
        {"negative numbers are left out",
         {{-7, 9.0f}, {1, 0.2f}, {-3, 8.0f}},
         {kUnset, double(0.2f)}},
        {"layer 0 has an entry", {{0, 0.1f}}, {double(0.1f)}},
    };
    for (const Case& c : cases)
    {
        CPrintTask task;
        for (const Layer& layer : c.layers)
            task.m_ScanModel.m_LayerList.push_back(LayerAt(layer.fZ, layer.nNumber, 0));
        // At height 50 this layer would replace entry 1, or create it in the empty case, if
        // auxiliary layers were counted.
        task.m_AuxiModel.m_LayerList.push_back(LayerAt(50.0f, 1, 0));
        EXPECT_EQ(CollectTaskIndexMaxima(task), c.expected) << c.szName;
    }
}

TEST(PrintTask, CollectTaskIndexMaximaLoadsNoPathsOfAKeptFile)
{
    // Declared first, the directory is destroyed last and so outlives both tasks.
    TempDir dir;
    std::unique_ptr<CPrintTask> task = MakeTask({4, 2, 3, 1});
    ASSERT_EQ(SaveTask(*task, dir.File("kept.tsk")), kTaskSaveOk);
    std::unique_ptr<CPrintTask> kept = LoadTask(dir.File("kept.tsk"), true);
    ASSERT_TRUE(kept);
    const std::vector<double> expected = CollectTaskIndexMaxima(*task);
    const std::vector<double> heights = CollectTaskIndexMaxima(*kept);
    ASSERT_EQ(heights.size(), expected.size());
    for (size_t i = 0; i < heights.size(); ++i)
        EXPECT_NEAR(heights[i], expected[i], 1e-5) << i;  // the file scrambles heights
    // This must come after the heights are collected, since it shows that collecting them left the
    // path lists empty.
    for (const CScanLayer* layer : kept->m_ScanModel.m_LayerList)
        EXPECT_TRUE(layer->m_PathList.empty());
}

TEST(PrintTask, UpdateBoxCoversModelAndAuxiliaryLayers)
{
    CPrintTask empty;
    empty.UpdateBox();
    // With no layers the box stays inverted: index 0, the minimum, is hugely positive and index 1,
    // the maximum, hugely negative.
    EXPECT_EQ(empty.m_TaskInfo.dSizeX[0], 1e10f);
    EXPECT_EQ(empty.m_TaskInfo.dSizeZ[1], -1e10f);

    auto task = MakeTask({2, 2, 3, 1});
    task->UpdateBox();
    EXPECT_FLOAT_EQ(task->m_TaskInfo.dSizeZ[0], 0.1f) << "the auxiliary layer lies lowest";
    EXPECT_FLOAT_EQ(task->m_TaskInfo.dSizeZ[1], 0.4f);
    EXPECT_FLOAT_EQ(task->m_TaskInfo.dSizeX[0], 11.0f);
}

TEST(PrintTask, CopiesAreDeepAndCopyingOntoItselfKeepsEverything)
{
    auto task = MakeTask({2, 2, 3, 1});
    // A copy that cleared its target before reading the source would lose all layers here, so the
    // counts are checked afterwards.
    EXPECT_EQ(task->CopyFrom(*task), 1);
    ASSERT_EQ(task->m_ScanModel.m_LayerList.size(), 2u);
    EXPECT_EQ(task->m_ScanModel.m_LayerList[1]->m_PathList.size(), 2u);
    EXPECT_EQ(task->m_AuxiModel.m_LayerList.size(), 1u);

    CPrintTask copy;
    EXPECT_EQ(copy.CopyFrom(*task), 1);
    EXPECT_STREQ(copy.m_TaskInfo.szTaskName, "cube");
    EXPECT_EQ(copy.m_PrintParams.fHeightBase, task->m_PrintParams.fHeightBase);
    EXPECT_EQ(copy.m_ScanModel.m_StartScript, task->m_ScanModel.m_StartScript);
    ASSERT_EQ(copy.m_ScanModel.m_LayerList.size(), 2u);
    // Different pointers show that the layer was duplicated and not shared.
    EXPECT_NE(copy.m_ScanModel.m_LayerList[0], task->m_ScanModel.m_LayerList[0]);
    EXPECT_EQ(copy.m_AuxiModel.m_LayerList.size(), 1u);
}

TEST(PrintTask, CopyTaskInfoReportsUnevenNozzleOffsets)
{
    auto task = MakeTask();
    TaskInfo other = task->m_TaskInfo;
    other.NozzleOffset.clear();
    // The recorder has to exist before the copy that triggers the report. Count looks for the text
    // of the asserted condition, so rewording that condition breaks this test.
    AssertRecorder reports;
    CPrintTask copy;
    copy.CopyTaskInfo(other);
    // The count is read before the second copy, so it covers the first one alone. The mismatch is
    // reported, yet the material is still copied.
    EXPECT_EQ(reports.Count("int(src->NozzleOffset.size()) == nMats"), 1);
    EXPECT_EQ(copy.m_TaskInfo.Mats.size(), 1u);
    // Source and target are the same object, so the material list must survive being assigned from
    // itself.
    copy.CopyTaskInfo(copy.m_TaskInfo);
    EXPECT_EQ(copy.m_TaskInfo.Mats.size(), 1u);
}
