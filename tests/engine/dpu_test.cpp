/*
 * Pins down the state handling of DPU: the values of a new engine, the named layer lists that
 * InitLayerData() makes, what the bits given to Clear() drop, and what a copy shares with its
 * source. The tests prepare an engine with a small block, change one part of its state and check
 * both what changed and what had to stay. The ownership rules matter most: the model mesh is only
 * pointed to, tasks are shared between copies, and layer data and sub model meshes are copied.
 */
#include "engine/dpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/engine/engine_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
TEST(Dpu, ANewEngine)
{
    const DPU dpu;
    EXPECT_EQ(dpu.m_nVersion, 30102);
    // The standard allows hardware_concurrency() to return 0 when the count is unknown. The clamp
    // turns 0 into 1 and 128 into 64.
    const int nCores = static_cast<int>(std::thread::hardware_concurrency());
    EXPECT_EQ(dpu.m_nThreads, std::clamp(nCores, 1, 64));
    EXPECT_EQ(dpu.m_AlgVer, 0);
    EXPECT_EQ(dpu.m_DoneSteps, 0u);
    EXPECT_EQ(dpu.m_Mesh, nullptr);
    EXPECT_EQ(dpu.m_PathLayers, nullptr);
    EXPECT_TRUE(dpu.m_SliceParams.m_Root.empty());
    EXPECT_EQ(dpu.m_ModelPathLayers.m_nEntityID, -1);
    EXPECT_TRUE(dpu.m_AuxiLayers.m_Box.IsEmpty());
    EXPECT_EQ(dpu.m_LayerTaskInfo.nVersion, -1);
    EXPECT_EQ(dpu.m_pCancel, nullptr);
    EXPECT_EQ(dpu.m_pProgress, nullptr);
    EXPECT_EQ(dpu.m_dProgressFrom, 0.0);
    EXPECT_EQ(dpu.m_dProgressTo, 1.0);
    EXPECT_EQ(dpu.m_dTolerance, 0.01);
    EXPECT_EQ(dpu.m_SupBuilder.GetSupportCount(), 0u);
}

TEST(Dpu, ThreadCountIsClamped)
{
    DPU dpu;
    dpu.SetThreadCount(0);
    // Zero threads would leave nobody to do the work, so the lower end is 1; 65 is cut to 64.
    EXPECT_EQ(dpu.m_nThreads, 1);
    dpu.SetThreadCount(65);
    EXPECT_EQ(dpu.m_nThreads, 64);
    dpu.SetThreadCount(8);
    EXPECT_EQ(dpu.m_nThreads, 8);
}

TEST(Dpu, AdditionLayerNames)
{
    // The number is appended without a space, so every lookup in m_LayerData has to use exactly
    // this form.
    EXPECT_EQ(AdditionLayers(LMN_Sliced, 9), "Sliced profile9");
    EXPECT_EQ(AdditionLayers(LMN_Hatch_LevelRegion, 11), "Hatch Level Region11");
    EXPECT_STREQ(kSubModelTypeLabels[SubModelType::SMT_Fill100], "Infill 100%");
    EXPECT_STREQ(kSubModelTypeLabels[SMT_Support], "Support");
}

TEST(InitLayerData, WithoutLayersMakesEveryNameEmpty)
{
    DPU dpu;
    // A leftover list with three layers: the call must rebuild the map, not just add the missing
    // names.
    dpu.m_LayerData["stale"].resize(3);
    EXPECT_EQ(dpu.InitLayerData(), 0);
    // 45 names and the one a region job fills besides them.
    EXPECT_EQ(dpu.m_LayerData.size(), 46u);
    EXPECT_EQ(dpu.m_LayerData.count("stale"), 0u);
    EXPECT_EQ(dpu.m_LayerData.count("Hatch Fill100 Region"), 1u);
    for (const auto& [name, layers] : dpu.m_LayerData)
    {
        EXPECT_TRUE(layers.empty()) << name;
        EXPECT_EQ(layers.m_nEntityID, -1) << name;
        EXPECT_TRUE(layers.m_strName.empty()) << name;
        EXPECT_TRUE(layers.m_Box.IsEmpty()) << name;
    }
    // Numbered names such as 10 and 11 exist but 12 does not. Reading an absent name with
    // operator[] would quietly add an empty list.
    EXPECT_EQ(dpu.m_LayerData.count("Sliced profile10"), 1u);
    EXPECT_EQ(dpu.m_LayerData.count("Hatch Sparse Region11"), 1u);
    EXPECT_EQ(dpu.m_LayerData.count("Sliced profile12"), 0u);
    for (const char* szName : {"Scan Path", "Second Scan Path", "porfiles", "Raft",
                               "Support Semi Region", "Out profile9", "Hatch All Region10"})
        EXPECT_EQ(dpu.m_LayerData.count(szName), 1u) << szName;
}

TEST(InitLayerData, GivesEveryNameOneLayerPerPlannedLayer)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    CParamTree tree = MakeEngineTree();
    // With the raft off only the block counts: 10 mm in 50 layers, or 0.2 mm each.
    SetValue(tree, "Raft Enable", 0);
    DPU dpu;
    PrepareEngine(dpu, mesh, tree);
    dpu.InitLayerData();
    for (const auto& [name, layers] : dpu.m_LayerData)
        EXPECT_EQ(layers.size(), 50u) << name;
}

TEST(DpuClear, ThirtyEightKeepsMeshSupportsAndTasks)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    DPU dpu;
    PrepareEngine(dpu, mesh, MakeEngineTree());
    dpu.InitLayerData();
    dpu.m_SupBuilder.m_Supports.emplace_back(&mesh);
    dpu.m_SubSupBuilder.emplace_back();
    dpu.m_TaskData[TS_SLICE] = std::make_shared<CPrintTask>();
    // Marks three steps as done, so that the check for 0 after Clear() proves something.
    dpu.m_DoneSteps = 0x7;

    // 38 is 2 + 4 + 32. Together these bits drop the trees, the layer data and the finished steps.
    dpu.Clear(38);
    EXPECT_EQ(dpu.m_Mesh, &mesh);
    EXPECT_EQ(dpu.m_SupBuilder.GetSupportCount(), 1u);
    EXPECT_EQ(dpu.m_SubSupBuilder.size(), 1u);
    EXPECT_EQ(dpu.m_TaskData.size(), 1u);
    EXPECT_TRUE(dpu.m_LayerPathParams.empty());
    EXPECT_TRUE(dpu.m_PathParams.m_Root.empty());
    EXPECT_TRUE(dpu.m_SliceParams.m_Root.empty());
    EXPECT_TRUE(dpu.m_LayerData.empty());
    EXPECT_EQ(dpu.m_DoneSteps, 0u);

    // These bits reach the mesh and both kinds of support builders. The task survives this call as
    // well.
    dpu.Clear(1 | 8 | 16 | 0x40 | 0x80);
    EXPECT_EQ(dpu.m_Mesh, nullptr);
    EXPECT_EQ(dpu.m_SupBuilder.GetSupportCount(), 0u);
    EXPECT_TRUE(dpu.m_SubSupBuilder.empty());
    EXPECT_EQ(dpu.m_TaskData.size(), 1u);
}

TEST(DpuCopy, SharesTheTasksNotTheLayerData)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    DPU source;
    PrepareEngine(source, mesh, MakeEngineTree());
    source.InitLayerData();
    source.m_TaskData[TS_SLICE] = std::make_shared<CPrintTask>();
    source.m_Warnings.push_back("None top level surface!");

    DPU copy(source);
    EXPECT_EQ(copy.m_Mesh, &mesh);
    EXPECT_EQ(copy.m_TaskData.at(TS_SLICE), source.m_TaskData.at(TS_SLICE));
    // Written through the copy and read through the source: both hold the same task object, so a
    // change in one engine shows in the other.
    copy.m_TaskData.at(TS_SLICE)->m_TaskInfo.nLayerCount = 57;
    EXPECT_EQ(source.m_TaskData.at(TS_SLICE)->m_TaskInfo.nLayerCount, 57);
    EXPECT_EQ(copy.m_Warnings, source.m_Warnings);
    EXPECT_EQ(copy.m_LayerPathParams.size(), source.m_LayerPathParams.size());

    // Emptying the copy's layer data leaves the source's 46 names alone, so the lists are not
    // shared.
    copy.Clear(4);
    EXPECT_TRUE(copy.m_LayerData.empty());
    EXPECT_EQ(source.m_LayerData.size(), 46u);

    DPU assigned;
    // Assignment has to follow the same rules as the copy constructor and is checked separately.
    assigned = source;
    EXPECT_EQ(assigned.m_LayerData.size(), 46u);
    EXPECT_EQ(assigned.m_TaskData.at(TS_SLICE), source.m_TaskData.at(TS_SLICE));
}

TEST(DpuCopy, SubModelSupportsFollowTheCopiedMesh)
{
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    DPU source;
    // The sub model holds its mesh by value. Copying the engine gives that mesh a new address, and
    // pointers into the old one would dangle once the source is gone.
    SubModel& sub = source.m_SubModels.emplace_back();
    sub.subType = SMT_Extruder2;
    sub.mesh = MakeBlock(20, 0, 0, 30, 10, 10);
    CSupportBuilder& builder = source.m_SubSupBuilder.emplace_back();
    builder.Rebind(&sub.mesh);
    builder.m_Supports.emplace_back(&sub.mesh);

    const DPU copy(source);
    const CMesh* pCopiedMesh = &copy.m_SubModels.front().mesh;
    // If the addresses were equal, the checks below couldn't tell a moved pointer from an old one.
    ASSERT_NE(pCopiedMesh, &sub.mesh);
    const CSupportBuilder& copied = copy.m_SubSupBuilder.front();
    EXPECT_EQ(copied.m_Mesh, pCopiedMesh);
    EXPECT_EQ(copied.m_Supports.front().m_Surface.m_ParentMesh, pCopiedMesh);
    EXPECT_EQ(copied.m_Supports.front().m_SuspendPath.m_ParentMesh, pCopiedMesh);
    // The model's own builder keeps the model mesh, which no engine owns.
    EXPECT_EQ(source.m_SubSupBuilder.front().m_Mesh, &sub.mesh);
}

TEST(DpuCopy, SelfAssignmentIsReportedAndHarmless)
{
    DPU dpu;
    dpu.m_Warnings.push_back("kept");
    AssertRecorder recorder;
    DPU& same = dpu;
    dpu = same;
    // The report alone isn't enough: the warning must survive too, which it would not if the
    // assignment cleared the target before copying.
    EXPECT_EQ(recorder.Count("this != &other"), 1);
    EXPECT_EQ(dpu.m_Warnings.size(), 1u);
}
}  // namespace
