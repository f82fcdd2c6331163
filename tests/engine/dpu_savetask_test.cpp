#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "PathPlan/PrintTask.h"
#include "engine/EngineThreads.h"
#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "foundation/widepath.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/region_fixtures.h"
#include "tests/engine/task_fixtures.h"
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
        dpu.SetThreadCount(nThreads);
        StdoutCapture capture;
        dpu.Clear(38);
        dpu.SetModel(&m_Mesh, m_Tree, {});
        const int nBuild = dpu.BuildModelPath(2, 11, 0);
        EXPECT_EQ(nBuild, 0);
        dpu.m_PathLayers = &dpu.m_LayerData[LMN_ScanPath];
        const int nResult = dpu.SaveScanPath(Utf8ToWidePath(strFile), "cube", "tester", 0);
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
        EXPECT_EQ(layers[i]->GetLayerNumber(), static_cast<int>(i) + 1);
        EXPECT_FALSE(layers[i]->m_nFlags & (kLayerFlagRaft | kLayerFlagLeftOut)) << i;
    }
    EXPECT_TRUE(std::isfinite(info.fPrintTime));
    EXPECT_GT(info.fPrintTime, 100.0f);
    ASSERT_EQ(info.Mats.size(), 3u);
    EXPECT_STREQ(info.Mats[0].szName, m_Tree.GetStrValue("E1 Mat", "").c_str());
    EXPECT_EQ(info.Mats[0].nMaterialID, 66024);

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
    ASSERT_EQ(dpu.SaveScanPath(Utf8ToWidePath(strFile), "cube", "tester", 1), kSaveOk);
    const std::string strText = FileBytes(strFile);
    size_t nHeaders = 0;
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
    EXPECT_TRUE(strOne == FileBytes(m_Dir.File("all.tsk")));
}
}  // namespace
