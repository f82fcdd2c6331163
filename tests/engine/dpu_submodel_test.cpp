/*
 * Checks the engine's bookkeeping of sub-models, print tasks, pauses and layer heights. Sub-models
 * are found by ID, and the first match wins. Tasks are held by source name through shared_ptr, so
 * a pause set through the engine shows in the task the fixture holds. A pause index counts from 0
 * over the layer plan while scan layer numbers count from 1, so index 0 belongs to number 1.
 * Lookups that fail give a code, null or a marker value, and AssertRecorder counts the messages
 * some of them raise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dpu.h"
#include "foundation/widepath.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/taskmodel_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
CMesh BlockWithID(int nID, double dSide)
{
    CMesh mesh = MakeBlock(0, 0, 0, dSide, dSide, dSide);
    mesh.m_nEntityID = nID;
    return mesh;
}

std::vector<bool> PauseBits(const CPrintTask& task)
{
    // One entry per scan layer, not per layer number: the fixture's task has three scan layers for
    // two numbers.
    std::vector<bool> bits;
    for (const CScanLayer* layer : task.m_ScanModel.m_LayerList)
        bits.push_back((layer->m_nFlags & kLayerFlagPause) != 0);
    return bits;
}

// An engine whose layer trees are the heights and which holds the task
// under "Slice Result".
class PauseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const CParamTree tree = ShippedConfig();
        for (double dHeight : {0.2, 0.4})
            m_Dpu.m_LayerPathParams[dHeight] = tree;
        // The first two scan layers share number 1 and the third has number 2, which matches the
        // two heights of the plan.
        m_Task =
            std::shared_ptr<CPrintTask>(MakeTaskOf({{1, 0.2f}, {1, 0.2f, 1}, {2, 0.4f}}, {}, 2));
        m_Dpu.m_TaskData[TS_SLICE] = m_Task;
    }

    DPU m_Dpu;
    std::shared_ptr<CPrintTask> m_Task;
    TempDir m_Dir;
};
}  // namespace

TEST(SubModels, FindRetypeAndDeleteActOnTheFirstOfAnID)
{
    DPU dpu;
    // Two sub-models may carry the same ID. Their names tell them apart in the checks below.
    EXPECT_EQ(dpu.AddSubModel(BlockWithID(7, 5), "first", SMT_Union, 1), 1);
    EXPECT_EQ(dpu.AddSubModel(BlockWithID(7, 9), "second", SMT_Union, 2), 1);
    EXPECT_EQ(dpu.AddSubModel(BlockWithID(8, 3), "other", SMT_Union, 3), 1);
    EXPECT_EQ(dpu.GetSubModelIDs(), (std::vector<int>{7, 7, 8}));
    ASSERT_NE(dpu.FindSubModel(7), nullptr);
    EXPECT_EQ(dpu.FindSubModel(7)->name, "first");

    EXPECT_EQ(dpu.SetSubModelType(7, 4, 9), 1);
    EXPECT_EQ(dpu.m_SubModels.front().subType, 4);
    EXPECT_EQ(dpu.m_SubModels.front().flag, 9);
    // The second sub-model with ID 7 keeps its type, as only the first match is changed.
    EXPECT_EQ(std::next(dpu.m_SubModels.begin())->subType, SMT_Union);
    EXPECT_EQ(dpu.GetSubMesh(7), &dpu.m_SubModels.front().mesh);

    EXPECT_EQ(dpu.DelSubModel(7), 1);
    // With the first one gone, the same ID now leads to the second.
    ASSERT_NE(dpu.FindSubModel(7), nullptr);
    EXPECT_EQ(dpu.FindSubModel(7)->name, "second");
    EXPECT_EQ(dpu.GetSubModelIDs(), (std::vector<int>{7, 8}));

    AssertRecorder recorder;
    EXPECT_EQ(dpu.FindSubModel(99), nullptr);
    EXPECT_EQ(dpu.SetSubModelType(99, 1, 1), 0);
    EXPECT_EQ(dpu.DelSubModel(99), 0);
    EXPECT_EQ(recorder.Total(), 0);
    // Only GetSubMesh raises an assertion for an unknown ID. The three calls before it fail
    // quietly, which is why the total is checked as 0 before this line.
    EXPECT_EQ(dpu.GetSubMesh(99), nullptr);
    EXPECT_EQ(recorder.Count("0 && \"Can't find the subMesh with the ID\""), 1);
}

TEST_F(PauseTest, OnMarksTheFirstScanLayerOfTheNumberAndOffClearsAll)
{
    EXPECT_EQ(m_Dpu.SetPauseAt(0, true), 1);
    EXPECT_TRUE(m_Dpu.IsPauseAt(0));
    EXPECT_EQ(PauseBits(*m_Task), (std::vector<bool>{true, false, false}));
    // Switching on marks just the first scan layer of number 1, so the second is marked by hand to
    // show that switching off clears both.
    m_Task->m_ScanModel.m_LayerList[1]->m_nFlags |= kLayerFlagPause;
    EXPECT_EQ(m_Dpu.SetPauseAt(0, false), 1);
    EXPECT_FALSE(m_Dpu.IsPauseAt(0));
    EXPECT_EQ(PauseBits(*m_Task), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(m_Dpu.SetPauseAt(1, true), 1);
    // Index 1 is number 2, whose first scan layer is the third in the list.
    EXPECT_EQ(PauseBits(*m_Task), (std::vector<bool>{false, false, true}));
}

TEST_F(PauseTest, AnIndexBeyondTheLayersChangesNothing)
{
    // With two heights in the plan the valid indices are 0 and 1.
    for (int nIdx : {2, -1})
    {
        EXPECT_EQ(m_Dpu.SetPauseAt(nIdx, true), 0) << nIdx;
        EXPECT_FALSE(m_Dpu.IsPauseAt(nIdx)) << nIdx;
    }
    EXPECT_EQ(PauseBits(*m_Task), (std::vector<bool>{false, false, false}));
    // The 42 shows that the vector is neither cleared nor added to when nothing is paused.
    std::vector<int> pauses{42};
    m_Dpu.GetPauseLayers(pauses);
    EXPECT_EQ(pauses, std::vector<int>{42});
}

TEST_F(PauseTest, PauseLayersAreAppendedInOrder)
{
    // A third height for which the task has no scan layer. Index 2 is still reported as paused, so
    // the answer can't rest on the task's flags alone.
    m_Dpu.m_LayerPathParams[0.6] = m_Dpu.m_LayerPathParams[0.2];
    m_Dpu.SetPauseAt(2, true);
    m_Dpu.SetPauseAt(0, true);
    std::vector<int> pauses{7};
    m_Dpu.GetPauseLayers(pauses);
    // The pauses were set as 2, then 0, but come out by index, behind the 7 that was already
    // there.
    EXPECT_EQ(pauses, (std::vector<int>{7, 0, 2}));
}

TEST_F(PauseTest, APauseSavedBySourceLoadsBackAndTheStoredTaskStays)
{
    ASSERT_EQ(m_Dpu.SetPauseAt(1, true), 1);
    const std::string strPlain = m_Dir.File("plain.tsk");
    const std::string strPlaced = m_Dir.File("placed.tsk");
    EXPECT_EQ(m_Dpu.SaveTaskBySource(TS_SLICE, Utf8ToWidePath(strPlain), nullptr), 0);
    // The last number raises the saved task by 5 mm, so its first layer goes from 0.2 to 5.2.
    const TaskPlacement lift = {1, 0, 0, 0, 1, 0, 0, 0, 5};
    // An empty source name stands for the first task held, here the slice result.
    EXPECT_EQ(m_Dpu.SaveTaskBySource("", Utf8ToWidePath(strPlaced), &lift), 0);
    EXPECT_FLOAT_EQ(m_Task->m_ScanModel.m_LayerList.front()->m_fZ, 0.2f) << "stored task stays";

    DPU loaded;
    CLayers layers;
    ASSERT_EQ(loaded.LoadTasktoLayerModel(Utf8ToWidePath(strPlain), &layers, ShippedConfig(), 0),
              0);
    EXPECT_TRUE(loaded.IsPauseAt(1));
    EXPECT_FALSE(loaded.IsPauseAt(0));
    // Loading files the task under TS_FILE, with all three scan layers, and the pause comes back
    // from the file.
    const CPrintTask& plain = *loaded.m_TaskData.at(TS_FILE);
    ASSERT_EQ(plain.m_ScanModel.m_LayerList.size(), 3u);
    EXPECT_NEAR(plain.m_ScanModel.m_LayerList.front()->m_fZ, 0.2f, 1e-6);

    CPrintTask placed;
    ASSERT_EQ(placed.LoadFile(Utf8ToWidePath(strPlaced), 0), kTaskLoadOk);
    EXPECT_NEAR(placed.m_ScanModel.m_LayerList.front()->m_fZ, 5.2f, 1e-5);

    AssertRecorder recorder;
    // The old content shows whether a failed save touches its target: the missing source has to be
    // noticed before the file is opened for writing.
    ASSERT_TRUE(WriteWholeFile(strPlain, "old"));
    EXPECT_EQ(m_Dpu.SaveTaskBySource("Task File", Utf8ToWidePath(strPlain), nullptr), -1008);
    EXPECT_EQ(recorder.Count("0 && \"Can't find CPrintTask to save\""), 1);
    EXPECT_EQ(m_Dpu.SaveTaskBySource(TS_SLICE, Utf8ToWidePath(m_Dir.File("no/x.tsk")), nullptr),
              -1008);
    EXPECT_EQ(ReadWholeFile(strPlain), "old");
}

TEST(TaskSources, TheFirstInNameOrderAndUnknownSourcesReport)
{
    DPU dpu;
    EXPECT_EQ(dpu.GetTaskSource(), "");
    dpu.m_TaskData[TS_FILE] = std::shared_ptr<CPrintTask>(MakeTaskOf({{1, 0.2f}}));
    dpu.m_TaskData[TS_SLICE] = std::shared_ptr<CPrintTask>(MakeTaskOf({{1, 0.3f}}));
    // TS_FILE was stored first, so the order of insertion doesn't decide; the names do.
    EXPECT_EQ(dpu.GetTaskSource(), "Slice Result");
    EXPECT_EQ(dpu.FindPrintTask(""), dpu.m_TaskData.at(TS_SLICE));
    AssertRecorder recorder;
    EXPECT_EQ(dpu.FindPrintTask("Nothing"), nullptr);
    EXPECT_EQ(recorder.Count("0 && \"Can't find CPrintTask from the source\""), 1);
}

TEST(LayerHeights, FromThePlanWithoutATaskElseFromTheFirstTask)
{
    DPU dpu;
    const CParamTree tree = ShippedConfig();
    for (double dHeight : {0.3, 0.5, 0.7})
        dpu.m_LayerPathParams[dHeight] = tree;
    EXPECT_DOUBLE_EQ(dpu.GetLayerHeight(1), 0.3);
    EXPECT_DOUBLE_EQ(dpu.GetLayerHeight(3), 0.7);
    // An ID past the end gives this marker value and no height. IDs start at 1, so 4 is one too
    // many for three heights.
    EXPECT_DOUBLE_EQ(dpu.GetLayerHeight(4), -2147483648.0);

    std::vector<ScanSpec> specs;
    for (int n = 1; n <= 10; ++n)
        specs.push_back({n, 0.2f * float(n)});
    dpu.m_TaskData[TS_SLICE] = std::shared_ptr<CPrintTask>(MakeTaskOf(specs));
    // Task heights are floats widened to double, so the expected value is widened the same way.
    // For 0.15f, further down, this differs from the double 0.15.
    EXPECT_DOUBLE_EQ(dpu.GetLayerHeight(10), double(2.0f));
    EXPECT_DOUBLE_EQ(dpu.GetLayerHeight(11), -2147483648.0);

    // Another task replaces the first: its own heights.
    dpu.m_TaskData[TS_SLICE] = std::shared_ptr<CPrintTask>(MakeTaskOf({{1, 0.1f}, {2, 0.15f}}));
    EXPECT_DOUBLE_EQ(dpu.GetLayerHeight(2), double(0.15f));
    // The new task has two layers. Getting 2.0 here would mean that heights of the replaced task
    // were still in use.
    EXPECT_DOUBLE_EQ(dpu.GetLayerHeight(10), -2147483648.0);

    AssertRecorder recorder;
    // An ID below 1 breaks the precondition and raises an assertion, besides giving the marker
    // value.
    EXPECT_DOUBLE_EQ(dpu.GetLayerHeight(0), -2147483648.0);
    EXPECT_EQ(recorder.Count("n >= 1 && \"The layer ID is from 1 -> n\""), 1);
    DPU empty;
    EXPECT_DOUBLE_EQ(empty.GetLayerHeight(1), -2147483648.0);
}
