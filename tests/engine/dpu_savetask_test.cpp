/*
 * Checks the step that turns placed layers into a print task and writes it as a task file or as
 * G-code. Some tests slice a cube or a torus knot and save the engine's own scan path layers,
 * others save three layers made by hand against a plan of the same heights, and the rest check the
 * order settings and the layer start point directly. Whichever layers are used, m_PathLayers has
 * to point at them before SaveScanPath runs. Failed saves are checked for what they leave behind
 * in the engine and on disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "PathPlan/PrintTask.h"
#include "engine/EngineThreads.h"
#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "engine/layerorder.h"
#include "foundation/widepath.h"
#include "geometry/scan/scanpathbuilder.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/region_fixtures.h"
#include "tests/engine/task_fixtures.h"
#include "tests/engine/torusknot.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
// A 20 mm cube sliced with the shipped configuration (supports and raft
// off) and saved as the document saves it: the "Scan Path" layers as the
// placed layers.
class SliceSaveTest : public testing::Test
{
protected:
    // Builds with the worker count and saves to the file; the save's result.
    int SliceAndSave(DPU& dpu, int nThreads, const std::string& strFile)
    {
        // The model is set before the build, and m_PathLayers is set after it, when the scan path
        // layers are filled. The pointer refers into this engine's own m_LayerData, so it is good
        // only as long as the engine.
        dpu.SetThreadCount(nThreads);
        StdoutCapture capture;
        dpu.Clear(38);
        dpu.SetModel(&m_Mesh, m_Tree, {});
        const int nBuild = dpu.BuildModelPath(2, 11, 0);
        // An ASSERT can't be used in a function that returns a value, so a failed build is
        // recorded and the save still runs.
        EXPECT_EQ(nBuild, 0);
        dpu.m_PathLayers = &dpu.m_LayerData[LMN_ScanPath];
        const int nResult = dpu.SaveScanPath(Utf8ToWidePath(strFile), "cube", "tester", 0);
        // The text is kept for the test to search, because the capture ends with this function.
        m_strOutput += capture.Text();
        return nResult;
    }

    CMesh m_Mesh = MakeBlock(0, 0, 0, 20, 20, 20);
    CParamTree m_Tree = ShippedModelConfig();
    TempDir m_Dir;
    AssertRecorder m_Reports;
    std::string m_strOutput;
};

TEST_F(SliceSaveTest, ACubeSavesAndLoadsAsATaskOfItsLayers)
{
    DPU dpu;
    const std::string strFile = m_Dir.File("cube.tsk");
    ASSERT_EQ(SliceAndSave(dpu, DefaultLayerThreadCount(), strFile), kSaveOk);
    // No lookup may have printed that an item was missing from the settings.
    EXPECT_EQ(m_strOutput.find("Can't find item: "), std::string::npos) << m_strOutput;
    EXPECT_EQ(m_Reports.Total(), 0);
    ASSERT_EQ(dpu.m_TaskData.count(TS_SLICE), 1u);

    CPrintTask loaded;
    ASSERT_EQ(loaded.LoadFile(Utf8ToWidePath(strFile), 0), kTaskLoadOk);
    const TaskInfo& info = loaded.m_TaskInfo;
    EXPECT_EQ(info.nVersion, 104);
    const size_t nLayers = dpu.m_LayerPathParams.size();
    EXPECT_EQ(info.nLayerCount, static_cast<int>(nLayers));
    const ScanLayerList& layers = loaded.m_ScanModel.m_LayerList;
    ASSERT_EQ(layers.size(), nLayers);
    for (size_t i = 0; i < layers.size(); ++i)
    {
        EXPECT_TRUE(layers[i]->m_nFlags & kLayerFlagInTask) << i;
        // Layer numbers start at 1, while the list starts at 0.
        EXPECT_EQ(layers[i]->GetLayerNumber(), static_cast<int>(i) + 1);
        EXPECT_FALSE(layers[i]->m_nFlags & (kLayerFlagRaft | kLayerFlagLeftOut)) << i;
    }
    EXPECT_TRUE(std::isfinite(info.fPrintTime));
    EXPECT_GT(info.fPrintTime, 100.0f);
    ASSERT_EQ(info.Mats.size(), 3u);
    EXPECT_STREQ(info.Mats[0].szName, m_Tree.GetStrValue("E1 Mat", "").c_str());
    EXPECT_EQ(info.Mats[0].nMaterialID, 66024);

    // The engine keeps its own record of the saved task, and its print time must agree with the
    // one read back from the file.
    const CLayerTaskInfo& kept = dpu.m_LayerTaskInfo;
    EXPECT_EQ(kept.nVersion, 104);
    EXPECT_EQ(kept.nNozzleNum, 1);
    ASSERT_FALSE(kept.MatNames.empty());
    EXPECT_EQ(kept.MatNames[0], "PLA");
    EXPECT_EQ(kept.strTaskName, "cube");
    EXPECT_FLOAT_EQ(static_cast<float>(kept.dValues[3]), info.fPrintTime);
}

TEST_F(SliceSaveTest, ACubeSavesAsGCodeWithOneHeaderPerLayer)
{
    DPU dpu;
    const std::string strFile = m_Dir.File("cube.gcode");
    dpu.SetThreadCount(2);
    dpu.Clear(38);
    dpu.SetModel(&m_Mesh, m_Tree, {});
    ASSERT_EQ(dpu.BuildModelPath(2, 11, 0), 0);
    dpu.m_PathLayers = &dpu.m_LayerData[LMN_ScanPath];
    // The last argument 1 selects G-code, where SliceAndSave passes 0 for a task file.
    ASSERT_EQ(dpu.SaveScanPath(Utf8ToWidePath(strFile), "cube", "tester", 1), kSaveOk);
    const std::string strText = FileBytes(strFile);
    size_t nHeaders = 0;
    // Searching on from pos + 1 moves past each hit; from pos itself the same header would be
    // found for ever.
    for (size_t pos = strText.find(";--------New Layer at Height"); pos != std::string::npos;
         pos = strText.find(";--------New Layer at Height", pos + 1))
        ++nHeaders;
    EXPECT_EQ(nHeaders, dpu.m_LayerPathParams.size());
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(SliceSaveTest, EveryWorkerCountSavesTheSameFile)
{
    DPU one;
    DPU all;
    ASSERT_EQ(SliceAndSave(one, 1, m_Dir.File("one.tsk")), kSaveOk);
    ASSERT_EQ(SliceAndSave(all, DefaultLayerThreadCount(), m_Dir.File("all.tsk")), kSaveOk);
    const std::string strOne = FileBytes(m_Dir.File("one.tsk"));
    EXPECT_FALSE(strOne.empty());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full. The check
    // before it keeps two empty files from passing as equal.
    EXPECT_TRUE(strOne == FileBytes(m_Dir.File("all.tsk")));
}
TEST(LayerOrder, OrderFlagsAndJointsFollowTheLayersTree)
{
    struct Case
    {
        int nProfileStart;
        int nInfillFirst;
        int nSupportFirst;
        int nJointCross;
        int32_t nFlags;
    };
    // The low part comes from the seam rule: 0 gives 1, 2 gives 9, 3 gives 16 and 4 gives 32.
    // Infill first adds 0x200, support first 0x40 and a crossed joint 0x80, so the second row is 9
    // with 0x200 and 0x80.
    const Case cases[] = {
        {0, 0, 0, 0, 1},
        {2, 1, 0, 1, 9 | 0x200 | 0x80},
        {4, 0, 1, 0, 32 | 0x40},
        {3, 0, 0, 0, 16},
        // Outside the table: the first seam rule.
        {7, 0, 0, 0, 1},
        {-1, 0, 0, 1, 1 | 0x80},
    };
    for (const Case& c : cases)
    {
        CParamTree tree = ShippedConfig();
        ASSERT_TRUE(tree.SetIntValue("Profile Start", c.nProfileStart));
        ASSERT_TRUE(tree.SetIntValue("Infill First", c.nInfillFirst));
        ASSERT_TRUE(tree.SetIntValue("Support First", c.nSupportFirst));
        ASSERT_TRUE(tree.SetIntValue("Joint Cross", c.nJointCross));
        EXPECT_EQ(ReadOrderSettings(tree).nFlags, c.nFlags) << c.nProfileStart;
    }
    CParamTree tree = ShippedConfig();
    ASSERT_TRUE(tree.SetIntValue("Joint Size", 80));
    ASSERT_TRUE(tree.SetDoubleValue("Profile Width", 0.5));
    ASSERT_TRUE(tree.SetDoubleValue("Joint Extend", 2.5));
    const LayerOrderSettings order = ReadOrderSettings(tree);
    // Joint Size is a percentage of the profile width: 80 % of 0.5 mm is 0.4 mm, 400 units. Joint
    // Extend is a length in mm, so 2.5 becomes 2500.
    EXPECT_EQ(order.nJointSize, 400);
    EXPECT_EQ(order.nJointExtend, 2500);
}

TEST(LayerOrder, TheLayerStartFollowsTheLayersBox)
{
    struct Case
    {
        int nMode;
        ClipperLib::IntPoint start;
    };
    const ClipperLib::IntPoint previous{123, 456};
    // The layer's box spans x 10 to 30 and y 5 to 15 mm. Mode 0 takes the configured point (3, -2)
    // in mm, 1 the middle of the box, 2 its lowest corner, 3 its highest, and 4 yields the marker
    // for no start. An unknown mode such as 7 keeps the previous point.
    const Case cases[] = {
        {0, {3000, -2000}},
        {1, {20000, 10000}},
        {2, {10000, 5000}},
        {3, {30000, 15000}},
        {4, {CScanPathBuilder::kNoLayerStart, CScanPathBuilder::kNoLayerStart}},
        {7, previous},
    };
    for (const Case& c : cases)
    {
        CParamTree tree = ShippedConfig();
        ASSERT_TRUE(tree.SetIntValue("Layer Start", c.nMode));
        ASSERT_TRUE(tree.SetIntValue("Layer Start X", 3));
        ASSERT_TRUE(tree.SetIntValue("Layer Start Y", -2));
        CLayer layer;
        layer.m_Contours.push_back(MakeRing(10, 5, 20, 15, CONTOUR_PROFILE, 100));
        // This line stretches the box from x = 20 to 30 mm. Without it the middle would be at
        // 15000, so mode 1 also shows that infill counts towards the box.
        layer.m_Contours.push_back(MakeLine(12, 6, 30, 6, CONTOUR_INFILL, 1200));
        std::minstd_rand random(kLayerStartSeed);
        const ClipperLib::IntPoint start = LayerStartPoint(layer, tree, previous, random);
        EXPECT_EQ(start.X, c.start.X) << c.nMode;
        EXPECT_EQ(start.Y, c.start.Y) << c.nMode;
    }

    // A random start lies in the box, on a step of a hundredth, and repeats
    // with the seed.
    CParamTree tree = ShippedConfig();
    ASSERT_TRUE(tree.SetIntValue("Layer Start", 5));
    CLayer layer;
    layer.m_Contours.push_back(MakeRing(10, 5, 30, 15, CONTOUR_PROFILE, 100));
    // Two generators with one seed advance in step, so each pair of calls must agree.
    std::minstd_rand first(kLayerStartSeed);
    std::minstd_rand second(kLayerStartSeed);
    for (int i = 0; i < 5; ++i)
    {
        const ClipperLib::IntPoint a = LayerStartPoint(layer, tree, previous, first);
        const ClipperLib::IntPoint b = LayerStartPoint(layer, tree, previous, second);
        EXPECT_EQ(a.X, b.X);
        EXPECT_EQ(a.Y, b.Y);
        EXPECT_GE(a.X, 10000);
        EXPECT_LT(a.X, 30000);
        // The box is 20000 by 10000 units, so a hundredth is 200 in x and 100 in y, counted from
        // the lowest corner.
        EXPECT_EQ((a.X - 10000) % 200, 0);
        EXPECT_EQ((a.Y - 5000) % 100, 0);
    }
}

// Placed layers made by hand, saved by an engine with a plan of their
// heights.
class HandSaveTest : public testing::Test
{
protected:
    // The layers need the same heights as the plan, because a layer whose height isn't in it makes
    // the save fail. The engine points at the fixture's m_Layers, so another call also replaces
    // the layers of an engine planned earlier.
    void Plan(DPU& dpu)
    {
        PlanLayers(dpu, m_Tree, {0.2, 0.4, 0.6}, 0.2);
        m_Layers = EmptyLayers({0.2, 0.4, 0.6});
        for (CLayer& L : m_Layers)
        {
            L.m_Contours.push_back(MakeRing(10, 5, 30, 15, CONTOUR_PROFILE, 100));
            L.m_Contours.push_back(MakeRing(12, 7, 28, 13, CONTOUR_PROFILE | CONTOUR_INNER, 100));
            L.m_Contours.push_back(MakeLine(14, 10, 26, 10, CONTOUR_INFILL, 1200));
        }
        dpu.m_PathLayers = &m_Layers;
        // Filled beforehand, so that finding this list empty afterwards proves that the save
        // cleared it.
        dpu.m_AuxiLayers = EmptyLayers({0.2, 0.2, 0.2});
    }

    CParamTree m_Tree = ShippedConfig();
    CLayers m_Layers;
    TempDir m_Dir;
    AssertRecorder m_Reports;
};

TEST_F(HandSaveTest, RandomStartsAndSeamsRepeatFromSaveToSave)
{
    ASSERT_TRUE(m_Tree.SetIntValue("Layer Start", 5));
    ASSERT_TRUE(m_Tree.SetIntValue("Profile Start", 4));
    std::string strFiles[2];
    for (int i = 0; i < 2; ++i)
    {
        // Each save gets a new engine, so the second can't carry on from a random state left by
        // the first. The files can be equal only if both saves make the same random choices.
        DPU dpu;
        Plan(dpu);
        strFiles[i] = m_Dir.File("save" + std::to_string(i) + ".tsk");
        ASSERT_EQ(dpu.SaveScanPath(Utf8ToWidePath(strFiles[i]), "t", "u", 0), kSaveOk);
        EXPECT_EQ(dpu.m_ModelPathLayers.size(), 3u);
        EXPECT_TRUE(dpu.m_AuxiLayers.empty());
    }
    const std::string strFirst = FileBytes(strFiles[0]);
    EXPECT_FALSE(strFirst.empty());
    EXPECT_TRUE(strFirst == FileBytes(strFiles[1]));
}

TEST_F(HandSaveTest, AnEmptyPathOrdersTheLayersAndMakesNoTask)
{
    DPU dpu;
    Plan(dpu);
    // An empty path still orders the layers and returns kSaveOk, but no task is made and nVersion
    // stays at -1.
    ASSERT_EQ(dpu.SaveScanPath(u"", "t", "u", 0), kSaveOk);
    EXPECT_EQ(dpu.m_ModelPathLayers.size(), 3u);
    EXPECT_TRUE(dpu.m_TaskData.empty());
    EXPECT_EQ(dpu.m_LayerTaskInfo.nVersion, -1);
}

TEST_F(HandSaveTest, MissingLayersOrTreesRefuseTheSave)
{
    // This engine has a plan, but its m_PathLayers is not set.
    DPU unset;
    PlanLayers(unset, m_Tree, {0.2}, 0.2);
    EXPECT_EQ(unset.SaveScanPath(Utf8ToWidePath(m_Dir.File("a.tsk")), "t", "u", 0),
              kSaveNoPathLayers);

    DPU dpu;
    Plan(dpu);
    // The plan holds 0.2, 0.4 and 0.6, so 0.45 finds no parameters. Changing m_Layers is enough,
    // because the engine reads it through its pointer.
    m_Layers[1].m_dHeight = 0.45;
    EXPECT_EQ(dpu.SaveScanPath(Utf8ToWidePath(m_Dir.File("b.tsk")), "t", "u", 0),
              kSaveNoLayerParams);
    EXPECT_TRUE(dpu.m_AuxiLayers.empty());
    EXPECT_FALSE(std::filesystem::exists(m_Dir.File("b.tsk")));
}

TEST_F(HandSaveTest, AMissingMaterialStoresAndWritesNothing)
{
    // One unknown material for the second extruder fails the whole save: no file, no stored task
    // and no task information, while the auxiliary layers are still cleared.
    SetListText(m_Tree, "E2 Mat", "Unobtainium");
    DPU dpu;
    Plan(dpu);
    const std::string strFile = m_Dir.File("missing.tsk");
    {
        StdoutCapture capture;
        EXPECT_EQ(dpu.SaveScanPath(Utf8ToWidePath(strFile), "t", "u", 0), kSaveMaterialMissing);
    }
    EXPECT_FALSE(std::filesystem::exists(strFile));
    EXPECT_TRUE(dpu.m_TaskData.empty());
    EXPECT_TRUE(dpu.m_AuxiLayers.empty());
    EXPECT_EQ(dpu.m_LayerTaskInfo.nVersion, -1);
}

TEST_F(HandSaveTest, AFailedWriteKeepsTheTask)
{
    // A plain file stands where the save path needs a folder, so nothing can be created under it
    // and the write fails.
    const std::string strBlocker = m_Dir.File("file");
    {
        // The inner block closes the stream, so the text is written out before the saves run.
        std::ofstream out(strBlocker);
        out << "x";
    }
    for (int asGCode : {0, 1})
    {
        DPU dpu;
        Plan(dpu);
        const std::string strFile = strBlocker + (asGCode ? "/task.gcode" : "/task.tsk");
        EXPECT_EQ(dpu.SaveScanPath(Utf8ToWidePath(strFile), "t", "u", asGCode), kSaveWriteFailed)
            << asGCode;
        // Unlike a missing material, a failed write comes after the task is stored, so the engine
        // still holds it with its three layers and its information filled in.
        ASSERT_EQ(dpu.m_TaskData.count(TS_SLICE), 1u) << asGCode;
        EXPECT_EQ(dpu.m_TaskData[TS_SLICE]->m_ScanModel.m_LayerList.size(), 3u) << asGCode;
        EXPECT_EQ(dpu.m_LayerTaskInfo.nVersion, 104) << asGCode;
        EXPECT_TRUE(dpu.m_AuxiLayers.empty()) << asGCode;
    }
    EXPECT_EQ(FileBytes(strBlocker), "x");
}
// The whole road of a 100,000-facet knot on every worker: the check of the
// threaded steps under ThreadSanitizer, and a task of the knot's layers.
TEST(KnotRoad, ASmallKnotIsSlicedAndSavedOnEveryWorker)
{
    // The grid of 500 x 100 cells with two triangles each gives the 100,000 facets.
    TorusKnotModel knot(500, 100);
    CParamTree tree = ShippedModelConfig();
    ASSERT_TRUE(tree.SetDoubleValue("Slice Thick", 0.5));
    // With both thickness settings at 0.5 mm the layers are thick and few, which keeps the run
    // short.
    ASSERT_TRUE(tree.SetDoubleValue("Max Slice Thick", 0.5));
    TempDir dir;
    AssertRecorder reports;
    DPU dpu;
    dpu.SetThreadCount(DefaultLayerThreadCount());
    StdoutCapture capture;
    dpu.Clear(38);
    dpu.SetModel(&knot.Mesh(), tree, {});
    ASSERT_EQ(dpu.BuildModelPath(2, 11, 0), 0);
    dpu.m_PathLayers = &dpu.m_LayerData[LMN_ScanPath];
    const std::string strFile = dir.File("knot.tsk");
    ASSERT_EQ(dpu.SaveScanPath(Utf8ToWidePath(strFile), "knot", "tester", 0), kSaveOk);
    // The task is taken from the engine, not loaded from the file. The ASSERT on the save has to
    // come first: operator[] would add an empty entry for a missing key, and this line would then
    // dereference it.
    const CPrintTask& task = *dpu.m_TaskData[TS_SLICE];
    EXPECT_EQ(task.m_ScanModel.m_LayerList.size(), dpu.m_LayerPathParams.size());
    EXPECT_GT(task.m_TaskInfo.fPrintTime, 100.0f);
    EXPECT_EQ(reports.Total(), 0);
}
}  // namespace
