/*
 * Runs the engine's numbered build steps and checks what a call leaves behind: result, done steps,
 * progress, threads started, assertion reports and printed text. Steps are kept as bits of a mask,
 * so a later call can resume behind those already done, and skipped steps are given the same way.
 * The table covers whole calls and pairs of calls; the fixtures below it check single functions,
 * the orientation of Subtract meshes and the equality of resumed and single builds. Thread starts
 * are observed by replacing the engine's thread starter, which has to be put back afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <sstream>
#include <thread>

#include "engine/EngineThreads.h"
#include "engine/dpu.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/assert_recorder.h"

namespace
{
// Counts the thread starts of the engine's steps while it lives.
class StartCounter
{
public:
    StartCounter()
    {
        // The starter holds a pointer to this object, so the counter has to live until the engine
        // has started its last thread.
        m_Previous = SetThreadStarter(
            [this](const std::function<void()>& job)
            {
                ++m_nStarts;
                return std::thread(job);
            });
    }
    ~StartCounter() { SetThreadStarter(m_Previous); }
    int Starts() const { return m_nStarts; }

private:
    // Atomic, so the count holds even if starts come from several threads.
    std::atomic<int> m_nStarts{0};
    ThreadStarter m_Previous;
};

// What one call to BuildModelPath printed on standard output.
struct BuildCall
{
    int nResult = 0;
    std::string strOutput;
};

// nSkip is a bit mask: 1u << 3 leaves out step 3, and 0xFFE leaves out all of steps 1 to 11.
BuildCall Build(DPU& dpu, int nAlgVer, int nLast, unsigned nSkip)
{
    std::ostringstream captured;
    std::streambuf* previous = std::cout.rdbuf(captured.rdbuf());
    BuildCall call;
    call.nResult = dpu.BuildModelPath(nAlgVer, nLast, nSkip);
    // The stream gets its own buffer back before captured is destroyed.
    std::cout.rdbuf(previous);
    call.strOutput = captured.str();
    return call;
}

class PipelineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Tree = MakeEngineTree();
        SetValue(m_Tree, "Raft Enable", 0);  // supports on: step 7 starts workers
        m_Dpu.SetThreadCount(2);
        PrepareEngine(m_Dpu, m_Mesh, m_Tree);
    }

    // Declared before the engine, which keeps a pointer to it, so it is destroyed after the
    // engine.
    CMesh m_Mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    CParamTree m_Tree;
    DPU m_Dpu;
    // Layers of "Scan Path" keep height 0 until the path stages fill them:
    // the closing step reports every such layer.
    AssertRecorder m_Reports;
};

// One call of a case, with what happens to the engine before it.
struct CaseCall
{
    int nAlgVer;
    int nLast;
    unsigned nSkip;
    // Runs directly before its call, with the recorder and the counter already active.
    void (*before)(DPU& dpu) = nullptr;
};

// Progress and cancel targets of a case's engine.
struct CaseTargets
{
    std::atomic<int> cancel{0};
    // Starts outside the range of real progress, so a build that writes nothing can be told from
    // one that writes 0.
    std::atomic<double> progress{-1.0};
};

constexpr double kNoProgress = -1.0;

struct PipelineCase
{
    const char* szName;
    void (*setup)(DPU& dpu, CaseTargets& targets);
    std::vector<CaseCall> calls;
    int nResult;  // of the last call
    // Bit n stands for step n: 0x1F is steps 0 to 4, 0xFFF is steps 0 to 11.
    uint32_t nDoneSteps;
    double dProgress;  // written last; kNoProgress: none
    int nStarts;       // threads started by all calls
    int nAlgVer;       // afterwards
    // Null leaves the reports unchecked; a text with a count of 0 demands that this report does
    // not occur.
    const char* szReport = nullptr;
    int nReports = 0;
    const char* szOutput = "";  // printed by the last call
    void (*check)(DPU& dpu) = nullptr;
};

class PipelineCaseTest : public testing::TestWithParam<PipelineCase>
{
};

TEST_P(PipelineCaseTest, Runs)
{
    const PipelineCase& c = GetParam();
    CMesh mesh = MakeBlock(0, 0, 0, 10, 10, 10);
    CParamTree tree = MakeEngineTree();
    SetValue(tree, "Raft Enable", 0);  // supports on: step 7 starts workers
    DPU dpu;
    dpu.SetThreadCount(2);
    PrepareEngine(dpu, mesh, tree);
    CaseTargets targets;
    dpu.m_pProgress = &targets.progress;
    // Comes before the recorder and the counter exist, so nothing done in a setup is counted.
    c.setup(dpu, targets);
    // Layers of "Scan Path" keep height 0 until the path stages fill them:
    // the closing step reports every such layer.
    AssertRecorder reports;
    StartCounter starts;
    BuildCall last;
    for (const CaseCall& call : c.calls)
    {
        if (call.before)
            call.before(dpu);
        last = Build(dpu, call.nAlgVer, call.nLast, call.nSkip);
    }
    // Result and output belong to the last call, while thread starts and reports add up over all
    // calls of the case.
    EXPECT_EQ(last.nResult, c.nResult);
    EXPECT_EQ(dpu.m_DoneSteps, c.nDoneSteps);
    EXPECT_DOUBLE_EQ(targets.progress.load(), c.dProgress);
    EXPECT_EQ(starts.Starts(), c.nStarts);
    EXPECT_EQ(dpu.m_AlgVer, c.nAlgVer);
    if (c.szReport)
    {
        EXPECT_EQ(reports.Count(c.szReport), c.nReports);
    }
    EXPECT_EQ(last.strOutput, c.szOutput);
    if (c.check)
        c.check(dpu);
}

void NoSetup(DPU&, CaseTargets&) {}

// Progress is the number of finished steps over the number asked for: an unknown version gets
// through steps 0 and 1 of 12, giving 2/12, and a last step of 14 asks for 15 but finds 12, giving
// 12/15. Changing the version between calls is reported once, unless Clear(32) comes first; then
// all steps run again and the starts add up to 14 + 11 = 25.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineCaseTest,
    testing::Values(
        PipelineCase{"NoMesh",
                     [](DPU& dpu, CaseTargets&) { dpu.m_Mesh = nullptr; },
                     {{2, 11, 0}},
                     -1,
                     0,
                     kNoProgress,
                     0,
                     2,
                     nullptr,
                     0,
                     "BuildModelPath() Error:-1   The parameters or entities are not set!\n"},
        PipelineCase{"NoPathParameters",
                     [](DPU& dpu, CaseTargets&) { dpu.m_PathParams = CParamTree(); },
                     {{2, 11, 0}},
                     -1,
                     0,
                     kNoProgress,
                     0,
                     2,
                     nullptr,
                     0,
                     "BuildModelPath() Error:-1   The parameters or entities are not set!\n"},
        // Steps 4 (six jobs) then 5, 6 and 7 (2 + 2 + 2 x 2 workers); a
        // level solid and a marker entry laid out before the second call
        // show that steps 1 and 4 did not run again.
        PipelineCase{"ResumedBehindStep4",
                     [](DPU& dpu, CaseTargets&)
                     { dpu.m_LevelMeshes[4097] = MakeBlock(0, 0, 0, 1, 1, 1); },
                     {{2, 4, 0},
                      {2, 11, 0,
                       [](DPU& dpu)
                       {
                           // The level solid put in by the setup is gone after the first call, so
                           // it can serve as a marker again.
                           EXPECT_TRUE(dpu.m_LevelMeshes.empty());
                           EXPECT_EQ(dpu.m_DoneSteps, 0x1Fu);
                           // Indexing creates an empty entry. If step 4 ran again it would
                           // disappear, as the first one did.
                           dpu.m_LevelMeshes[4097];
                           dpu.m_LayerData["marker"];
                       }}},
                     0,
                     0xFFF,
                     1.0,
                     6 + 8,
                     2,
                     nullptr,
                     0,
                     "",
                     [](DPU& dpu)
                     {
                         EXPECT_EQ(dpu.m_LevelMeshes.size(), 1u);
                         EXPECT_EQ(dpu.m_LayerData.count("marker"), 1u);
                     }},
        // Version 1 slices in three jobs and finds the block's level faces.
        PipelineCase{"Version1SkipsStep3",
                     NoSetup,
                     {{1, 11, 1u << 3}},
                     0,
                     0xFFF & ~(1u << 3),
                     1.0,
                     3 + 8,
                     1,
                     nullptr,
                     0,
                     "",
                     [](DPU& dpu)
                     {
                         // The level job used the surfaces up.
                         EXPECT_TRUE(dpu.m_TopSurfaces.empty());
                         EXPECT_TRUE(dpu.m_BottomSurfaces.empty());
                         const CLayers& level = dpu.m_LayerData.at(LMN_Hatch_LevelRegion);
                         // One entry per planned layer. The block has level faces only at its
                         // bottom and top, so the first and last layers have contours and the
                         // middle one has none.
                         ASSERT_EQ(level.size(), 50u);
                         EXPECT_FALSE(level.front().m_Contours.empty());
                         EXPECT_FALSE(level.back().m_Contours.empty());
                         EXPECT_TRUE(level[25].m_Contours.empty());
                     }},
        // Only step 0 runs.
        PipelineCase{"ProgressInTheCallersRange",
                     [](DPU& dpu, CaseTargets&)
                     {
                         // One finished step of twelve moves the progress by a twelfth of this
                         // span: 0.25 + 0.25 / 12.
                         dpu.m_dProgressFrom = 0.25;
                         dpu.m_dProgressTo = 0.5;
                     },
                     {{2, 11, 0xFFE}},
                     0,
                     1,
                     0.25 + 0.25 / 12,
                     0,
                     2},
        PipelineCase{"CancelBeforeTheCall",
                     [](DPU& dpu, CaseTargets& targets)
                     {
                         // The flag is up before the call, yet step 0 still completes and is
                         // recorded; the build then ends with -9.
                         targets.cancel = 1;
                         dpu.m_pCancel = &targets.cancel;
                     },
                     {{2, 11, 0}},
                     -9,
                     1,
                     1.0 / 12,
                     0,
                     2},
        PipelineCase{"OtherVersionAfterClear32",
                     NoSetup,
                     {{2, 11, 0}, {1, 11, 0, [](DPU& dpu) { dpu.Clear(32); }}},
                     0,
                     0xFFF,
                     1.0,
                     (6 + 8) + (3 + 8),
                     1,
                     "nAlgVer==m_AlgVer && \"algorithms are different\"",
                     0},
        PipelineCase{"OtherVersionResumed",
                     NoSetup,
                     {{1, 4, 0}, {3, 11, 0}},
                     0,
                     0xFFF,
                     1.0,
                     3 + 2 + 2 + 6,
                     3,
                     "nAlgVer==m_AlgVer && \"algorithms are different\"",
                     1},
        PipelineCase{"UnknownVersion",
                     NoSetup,
                     {{7, 11, 0}},
                     0,
                     3,
                     2.0 / 12,
                     0,
                     7,
                     "0 && \"Error of Algorithm\"",
                     1,
                     "",
                     [](DPU& dpu) { EXPECT_TRUE(dpu.m_LayerData.empty()); }},
        PipelineCase{"LastStepBeyondTheList",
                     NoSetup,
                     {{2, 14, 0}},
                     0,
                     0xFFF,
                     12.0 / 15,
                     6 + 8,
                     2,
                     "i<buildFuncVec.size()",
                     1}),
    [](const testing::TestParamInfo<PipelineCase>& info) { return info.param.szName; });

TEST_F(PipelineTest, StepPending)
{
    // A call that stops behind step 4 returns 1, and the engine remembers both its last step and
    // the steps done.
    EXPECT_EQ(Build(m_Dpu, 2, 4, 0).nResult, 1);
    EXPECT_FALSE(m_Dpu.IsStepPending(3));  // done
    EXPECT_FALSE(m_Dpu.IsStepPending(5));  // beyond the last step
    // Step 5 becomes pending merely because the limit moves. A pending step is not done, not
    // excluded and not beyond the last step; a negative number never qualifies.
    m_Dpu.m_nLastStep = 11;
    EXPECT_TRUE(m_Dpu.IsStepPending(5));
    m_Dpu.m_ExcludedSteps = 1u << 5;
    EXPECT_FALSE(m_Dpu.IsStepPending(5));
    EXPECT_FALSE(m_Dpu.IsStepPending(-1));
}

TEST_F(PipelineTest, APathLayerOffThePlanTakesTheSliceThickness)
{
    m_Dpu.InitLayerData();
    CLayers& scanPath = m_Dpu.m_LayerData.at(LMN_ScanPath);
    auto plan = m_Dpu.m_LayerPathParams.begin();
    // The lookup in FinishLayers is by exact key, so the heights are copied from the plan and not
    // calculated. This walks both in step and needs as many plan entries as path layers.
    for (CLayer& layer : scanPath)
        layer.m_dHeight = (plan++)->first;
    // Moves the second layer from 0.3 to 0.35, between two keys of the plan.
    scanPath[1].m_dHeight += 0.05;
    // Differs from the general slice thickness, which shows that a layer on the plan takes the
    // value from its own tree.
    SetValue(m_Dpu.m_LayerPathParams.begin()->second, "Layer Thick", 0.17);
    // Drops what the setup reported, so the total below counts FinishLayers alone.
    m_Reports.Clear();
    EXPECT_EQ(m_Dpu.FinishLayers(), 0);
    EXPECT_EQ(m_Reports.Count("m_LayerPathParams.find(dHeight) != m_LayerPathParams.end()"), 1);
    EXPECT_EQ(m_Reports.Total(), 1);
    EXPECT_EQ(scanPath[0].m_dThickness, 0.17);
    EXPECT_EQ(scanPath[1].m_dThickness, m_Dpu.m_SliceBlock.m_dSliceThick);
    EXPECT_EQ(scanPath[2].m_dThickness, 0.2);
    // The failed lookup must not add an entry for the shifted height to the plan.
    EXPECT_EQ(m_Dpu.m_LayerPathParams.size(), 50u);
}

// The Subtract sub-model's facets as they were before any build.
class SubtractTest : public PipelineTest
{
protected:
    void SetUp() override
    {
        // The base class prepares the engine first. The sub-model joins afterwards and lies inside
        // the block, so the plan already made still fits.
        PipelineTest::SetUp();
        SubModel& sub = m_Dpu.m_SubModels.emplace_back();
        sub.subType = SMT_Subtract;
        sub.mesh = MakeBlock(2, 2, 2, 4, 4, 4);
        m_Original = CanonicalFacets(sub.mesh, 0.001);
        m_OriginalIndices = VertexIndices();
    }

    // Lists the corners in stored order, so even a facet with the same corners in a rotated order
    // counts as changed.
    std::vector<uint32_t> VertexIndices() const
    {
        std::vector<uint32_t> indices;
        for (const CFacet& f : m_Dpu.m_SubModels.front().mesh.m_Facets)
            indices.insert(indices.end(), std::begin(f.m_VertexIdx), std::end(f.m_VertexIdx));
        return indices;
    }
    bool IsOriginal() const
    {
        // Both have to match: the facets as geometry and the indices as stored.
        return CanonicalFacets(m_Dpu.m_SubModels.front().mesh, 0.001) == m_Original &&
               VertexIndices() == m_OriginalIndices;
    }

    std::vector<FacetKey> m_Original;
    std::vector<uint32_t> m_OriginalIndices;
};

TEST_F(SubtractTest, InitLayerDataTurnsTheMeshInsideOut)
{
    m_Dpu.InitLayerData();
    EXPECT_FALSE(IsOriginal());
    // Were the mesh turned on every call, the second one would restore it and the check below
    // would fail.
    m_Dpu.InitLayerData();  // a second call leaves it inside out
    EXPECT_FALSE(IsOriginal());
    m_Dpu.FinishLayers();
    EXPECT_TRUE(IsOriginal());
}

TEST_F(SubtractTest, EveryBuildEndsWithTheOriginalOrientation)
{
    EXPECT_EQ(Build(m_Dpu, 2, 11, 0).nResult, 0);
    EXPECT_TRUE(IsOriginal());

    m_Dpu.Clear(32);
    // Stops early, at step 1, to show that a short build turns the mesh back too. Clear(32) before
    // it lets the steps run again.
    EXPECT_EQ(Build(m_Dpu, 2, 1, 0).nResult, 0);
    EXPECT_TRUE(IsOriginal());

    m_Dpu.Clear(32);
    EXPECT_EQ(Build(m_Dpu, 1, 11, 0).nResult, 0);
    EXPECT_TRUE(IsOriginal());
}

TEST_F(SubtractTest, ACancelFromAnotherThreadRestoresTheOrientation)
{
    std::atomic<int> cancel{0};
    m_Dpu.m_pCancel = &cancel;
    // The first worker of the slicing step sets the flag.
    const ThreadStarter previous = SetThreadStarter(
        [&cancel](const std::function<void()>& job)
        {
            return std::thread(
                [&cancel, job]()
                {
                    // Set before the job starts, so the slicing step is already under way when the
                    // cancel arrives.
                    cancel.store(1);
                    job();
                });
        });
    const int nResult = Build(m_Dpu, 2, 11, 0).nResult;
    // The replacement refers to the local flag, so it must not stay installed beyond this test.
    SetThreadStarter(previous);
    EXPECT_EQ(nResult, -9);
    // The step in progress is finished and recorded; the steps after it do not start.
    EXPECT_EQ(m_Dpu.m_DoneSteps, 0x1Fu);
    EXPECT_TRUE(IsOriginal());
}

// Compares exactly, without tolerance: names, layer counts, heights, thicknesses, points and
// flags. Contour IDs are not compared.
bool SameLayers(const std::map<std::string, CLayers>& a, const std::map<std::string, CLayers>& b)
{
    if (a.size() != b.size())
        return false;
    // Both maps are sorted by name and equally long, so walking them side by side pairs the
    // entries.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
    {
        if (ia->first != ib->first || ia->second.size() != ib->second.size())
            return false;
        for (size_t i = 0; i < ia->second.size(); ++i)
        {
            const CLayer& la = ia->second[i];
            const CLayer& lb = ib->second[i];
            if (la.m_dHeight != lb.m_dHeight || la.m_dThickness != lb.m_dThickness ||
                la.m_Contours.size() != lb.m_Contours.size())
                return false;
            for (size_t k = 0; k < la.m_Contours.size(); ++k)
            {
                // The casts limit the comparison to the points; the flags are compared separately
                // below.
                if (static_cast<const ClipperLib::Path&>(la.m_Contours[k]) !=
                        static_cast<const ClipperLib::Path&>(lb.m_Contours[k]) ||
                    la.m_Contours[k].m_nContourFlag != lb.m_Contours[k].m_nContourFlag)
                    return false;
            }
        }
    }
    return true;
}

TEST_F(SubtractTest, AResumedBuildGivesTheDataOfOneCall)
{
    // Copied before any build, so both engines start from the same state.
    DPU single(m_Dpu);
    EXPECT_EQ(Build(single, 2, 11, 0).nResult, 0);

    EXPECT_EQ(Build(m_Dpu, 2, 4, 0).nResult, 1);
    // The orientation is restored after the partial build as well, so the resumed call starts from
    // a mesh in its original state.
    EXPECT_TRUE(IsOriginal());
    EXPECT_EQ(Build(m_Dpu, 2, 11, 0).nResult, 0);
    EXPECT_TRUE(IsOriginal());
    EXPECT_TRUE(SameLayers(m_Dpu.m_LayerData, single.m_LayerData));
    EXPECT_EQ(m_Dpu.m_DoneSteps, single.m_DoneSteps);
}
}  // namespace
