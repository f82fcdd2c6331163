/*
 * Follows supports from slicing to the finished job: a slab on a post is sliced, saved as a task
 * file, loaded again and turned into G-code, with paths, heights and layer counts checked on the
 * way. SliceAndSave makes a fresh DPU per call, so repeated slices share the mesh and parameters
 * but no slicing state. Further tests compare worker counts, by the bytes of the saved file and by
 * the layer data in memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "PathPlan/JobCodes.h"
#include "PathPlan/PrintJob.h"
#include "PathPlan/PrintTask.h"
#include "PathPlan/ctask.h"
#include "engine/EngineThreads.h"
#include "engine/dpu.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/engine/region_fixtures.h"
#include "tests/engine/supportmodels.h"
#include "tests/engine/task_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
// The slab on its post, sliced with the shipped configuration, supports
// and raft on, one extruder, and saved as the document saves it.
class SupportRoad : public testing::TestWithParam<int>
{
protected:
    // Returns the result of the save. The check in here is an EXPECT, since gtest's ASSERT needs a
    // function returning void.
    int SliceAndSave(int nThreads, const std::string& strFile)
    {
        DPU dpu;
        dpu.SetThreadCount(nThreads);
        StdoutCapture capture;
        dpu.Clear(38);
        dpu.SetModel(&m_Mesh, m_Tree, {});
        EXPECT_EQ(dpu.BuildModelPath(GetParam(), 11, 0), 0);
        // Set after the slice and before the save; it points into this DPU's own layer data, which
        // lives until the function returns.
        dpu.m_PathLayers = &dpu.m_LayerData[LMN_ScanPath];
        const int nResult = dpu.SaveScanPath(Utf8ToWidePath(strFile), "slab", "tester", 0);
        m_strOutput += capture.Text();
        return nResult;
    }

    // The DPU gets the mesh by address, so the mesh lives in the fixture and outlasts each slice.
    CMesh m_Mesh = MakeSlabOnPost();
    CParamTree m_Tree = ShippedConfig();
    TempDir m_Dir;
    AssertRecorder m_Reports;
    std::string m_strOutput;
};

bool IsSupportPath(const CScanPath& path)
{
    // A path with another id counts as part, unless the caller finds that its layer is left out of
    // jobs.
    return path.m_nPathID == 2000 || path.m_nPathID == 2100;
}

TEST_P(SupportRoad, SupportsAndRaftReachTheTaskAndTheJob)
{
    ASSERT_EQ(m_Tree.GetIntValue("Support Enable", 0), 1);
    ASSERT_EQ(m_Tree.GetIntValue("Raft Enable", 0), 1);
    // A bond of 20 percent leaves 80 percent of the 0.2 slice, the 0.16 looked for below.
    ASSERT_TRUE(m_Tree.SetIntValue("Support Bond", 20));
    ASSERT_NEAR(m_Tree.GetDoubleValue("Slice Thick", 0), 0.2, 1e-12);
    const double dExpand = m_Tree.GetDoubleValue("Support Expand", 0);
    const int nRaftLayers = m_Tree.GetIntValue("Raft Layer", 0);
    ASSERT_GT(nRaftLayers, 0);

    const std::string strFile = m_Dir.File("slab.tsk");
    ASSERT_EQ(SliceAndSave(DefaultLayerThreadCount(), strFile), kSaveOk);
    EXPECT_EQ(m_strOutput.find("Can't find item: "), std::string::npos) << m_strOutput;
    EXPECT_EQ(m_Reports.Total(), 0);

    CPrintTask task;
    ASSERT_EQ(task.LoadFile(Utf8ToWidePath(strFile), 0), kTaskLoadOk);
    const ScanLayerList& layers = task.m_ScanModel.m_LayerList;
    ASSERT_GT(layers.size(), static_cast<size_t>(nRaftLayers));

    // The lowest "Raft Layer" scan layers are the raft, left out of jobs.
    for (int i = 0; i < nRaftLayers; ++i)
        EXPECT_TRUE(layers[i]->m_nFlags & kLayerFlagLeftOut) << i;

    std::map<int, float> supportZ;
    std::map<int, float> partZ;
    size_t nSupportPaths = 0;
    size_t nKept = 0;
    const double dLimit = dExpand + 0.1;
    for (size_t i = 0; i < layers.size(); ++i)
    {
        const CScanLayer& L = *layers[i];
        // Together with the loop above this pins the left out layers to exactly the lowest
        // nRaftLayers, so nKept counts the rest.
        if (!(L.m_nFlags & kLayerFlagLeftOut))
            ++nKept;
        else
            EXPECT_LT(i, static_cast<size_t>(nRaftLayers));
        bool bSupport = false;
        bool bPart = false;
        for (const CScanPath* path : L.m_PathList)
        {
            if (!IsSupportPath(*path))
            {
                bPart = bPart || !(L.m_nFlags & kLayerFlagLeftOut);
                continue;
            }
            bSupport = true;
            ++nSupportPaths;
            for (const ScanPoint& p : path->m_vecList)
            {
                EXPECT_GE(p.x(), -dLimit) << i;
                EXPECT_LE(p.x(), 20 + dLimit) << i;
                EXPECT_GE(p.y(), -dLimit) << i;
                EXPECT_LE(p.y(), 20 + dLimit) << i;
            }
        }
        // One layer number can have a support and a part scan layer at different heights. A scan
        // layer that carries both offers no height for one side alone and goes into neither map.
        if (bSupport && !bPart)
            supportZ[L.GetLayerNumber()] = L.m_fZ;
        if (bPart && !bSupport)
            partZ[L.GetLayerNumber()] = L.m_fZ;
    }
    EXPECT_GT(nSupportPaths, 0u);
    // One extruder: a part scan layer lies 0.16 mm (the 80 % of a 0.2 mm
    // slice that does not bond) above the support scan layer of its layer.
    size_t nPairs = 0;
    for (const auto& [nNumber, fZ] : partZ)
    {
        const auto support = supportZ.find(nNumber);
        if (support == supportZ.end())
            continue;
        ++nPairs;
        EXPECT_NEAR(fZ - support->second, 0.16, 1e-4) << nNumber;
    }
    // Numbers without a partner are skipped above, so without this the height check could pass on
    // no pairs at all.
    EXPECT_GT(nPairs, 10u);

    // The job prints its own raft task, not the task's raft layers.
    PrintTaskList tasks = {&task};
    CJobMaker maker;
    const PrinterInfo printer = PrinterFitting(task);
    maker.SetPrinterConfig(printer);
    CPrintJob job;
    ASSERT_EQ(maker.MakeJob(tasks, &job), kJobOk);
    ASSERT_EQ(tasks.size(), 2u);
    // MakeJob added the raft task to the list and the test now owns it; the other entry is the
    // local task and must not be deleted.
    std::unique_ptr<CPrintTask> raft(tasks.back());
    const size_t nRaftTaskLayers = raft->m_ScanModel.m_LayerList.size();
    EXPECT_GT(nRaftTaskLayers, 0u);
    int nResult = 0;
    const std::string strGCode = CreateJobGCode(job, printer, &nResult);
    ASSERT_EQ(nResult, kJobGenerated);
    size_t nLayerStarts = 0;
    for (size_t pos = strGCode.find("SET 10 "); pos != std::string::npos;
         pos = strGCode.find("SET 10 ", pos + 1))
        ++nLayerStarts;
    EXPECT_EQ(nLayerStarts, nKept + nRaftTaskLayers);
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_P(SupportRoad, EveryWorkerCountSavesTheSameFile)
{
    std::string strFirst;
    // The default count may equal 1 or 8; the file is then written again under the same name and
    // still has to match.
    for (int nThreads : {1, 8, DefaultLayerThreadCount()})
    {
        const std::string strFile = m_Dir.File("slab" + std::to_string(nThreads) + ".tsk");
        ASSERT_EQ(SliceAndSave(nThreads, strFile), kSaveOk);
        const std::string strBytes = FileBytes(strFile);
        ASSERT_FALSE(strBytes.empty());
        // The first run sets the reference. Comparing with == inside EXPECT_TRUE keeps a failure
        // from printing whole files.
        if (strFirst.empty())
            strFirst = strBytes;
        else
            EXPECT_TRUE(strBytes == strFirst) << nThreads;
    }
    EXPECT_EQ(m_Reports.Total(), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, SupportRoad, testing::Values(2, 3),
                         [](const testing::TestParamInfo<int>& info)
                         { return "Version" + std::to_string(info.param); });

// Many supports sliced and clipped on many workers land in the layer data
// in support order, whatever the count.
TEST(SupportWorkers, EveryCountGivesTheSameLayers)
{
    CMesh plate = MakeOverhangPlate(4);
    CParamTree tree = ShippedConfig();
    DPU one;
    DPU many;
    for (DPU* dpu : {&one, &many})
    {
        dpu->SetThreadCount(dpu == &one ? 1 : 8);
        StdoutCapture capture;
        dpu->Clear(38);
        dpu->SetModel(&plate, tree, {});
        ASSERT_EQ(dpu->BuildModelPath(3, 7, 0), 0);
    }
    // The 4 x 4 blocks give one support each and the base's own bottom one more: 16 + 1 = 17.
    EXPECT_EQ(one.m_SupBuilder.GetSupports(true).size(), 17u);
    EXPECT_EQ(CompareLayerData(one, many), "");
}
}  // namespace
