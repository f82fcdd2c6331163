// The path build on a worker thread beside the document's event loop.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/TLanguage.h"
#include "tests/document/build_fixture.h"
#include "tests/support/test_files.h"

namespace
{
// How long a test waits for a build of a few cubes at most.
constexpr auto kBuildDeadline = std::chrono::seconds(300);
}  // namespace

class WorkerBuildTest : public BuildTest
{
protected:
    // Runs the job on a worker and the document's events here until the
    // finish came (or the deadline passed), sampling the progress and
    // calling onSample after each sample. True when the finish came.
    bool RunOnWorker(const std::shared_ptr<BuildJob>& job,
                     const std::function<void(double)>& onSample)
    {
        bool bDone = false;
        job->callback = [&bDone, this](int nRet)
        {
            bDone = true;
            m_nResult = nRet;
        };
        std::thread worker(
            [job]()
            {
                RunBuildJob(job);
                PostFinishBuild(job);
            });
        const auto deadline = std::chrono::steady_clock::now() + kBuildDeadline;
        while (!bDone && std::chrono::steady_clock::now() < deadline)
        {
            const double dProgress = m_pDoc->m_dProgress.load();
            m_samples.push_back(dProgress);
            if (onSample)
                onSample(dProgress);
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
        Pump();
        return bDone;
    }

    std::vector<double> m_samples;
    int m_nResult = 1;
};

TEST_F(WorkerBuildTest, TheDocumentGoesOnWhileAWorkerBuilds)
{
    const int a = LoadCube("a.stl", 10, 10);
    const int b = LoadCube("b.stl", 40, 10);
    const int c = LoadCube("c.stl", 10, 40);
    std::shared_ptr<BuildJob> job = m_pDoc->BeginBuild(2, {a, b, c}, true);
    ASSERT_NE(job, nullptr);
    bool bTried = false;
    const bool bDone =
        RunOnWorker(job,
                    [&](double)
                    {
                        if (bTried)
                            return;
                        bTried = true;
                        m_host.prompts.clear();
                        const QString strNew = WriteBoxStl("new.stl", {0, 0, 0}, {5, 5, 5});
                        EXPECT_EQ(m_pDoc->LoadModel(strNew), -1);
                        m_pDoc->DelEntity(a);
                        EXPECT_EQ(m_pDoc->BeginBuild(2, {a}, false), nullptr);
                        EXPECT_EQ(m_host.prompts.size(), 3u);
                        EXPECT_EQ(m_pDoc->m_Meshes.size(), 3u);
                        // Placement and mesh edits go on.
                        SetTransform(a, MoveAfterTurn(50, 0, 0));
                        EXPECT_EQ(m_pDoc->FlipMesh(a), 0);
                    });
    ASSERT_TRUE(bDone);
    EXPECT_TRUE(bTried);
    EXPECT_EQ(m_nResult, 0);
    for (size_t i = 1; i < m_samples.size(); ++i)
    {
        EXPECT_GE(m_samples[i], m_samples[i - 1]);
        EXPECT_LE(m_samples[i], 1.0);
    }
    EXPECT_DOUBLE_EQ(m_pDoc->m_dProgress.load(), 1.0);
    ASSERT_EQ(m_pDoc->m_PrintList.size(), 3u);
    for (const char* strName : {"a.tsk", "b.tsk", "c.tsk"})
        EXPECT_TRUE(std::filesystem::exists(TaskFile(strName).toStdString())) << strName;
    // Model a was built where it stood at the start.
    const LayerModelEntity* task = LayerModel(m_pDoc->m_PrintList[0].second);
    ASSERT_NE(task, nullptr);
    const _BoundBox3<_Point3<double>> box = GetTaskBox(*task->property.dpu.FindPrintTask(TS_SLICE));
    EXPECT_GT(box.min.x, 9.0);
    EXPECT_LT(box.max.x, 31.0);
    EXPECT_GT(box.max.z, 19.0);
    EXPECT_FALSE(m_pDoc->IsBuilding());
}

TEST_F(WorkerBuildTest, ACancelInTheSecondModelKeepsOnlyTheFirst)
{
    const int a = LoadCube("a.stl", 10, 10);
    const int b = LoadCube("b.stl", 40, 10);
    const int c = LoadCube("c.stl", 10, 40);
    // Thin layers make the second model the long one, so a loaded machine
    // still sees it running.
    EntityProperty* second = m_pDoc->GetEntityProperty(b);
    ASSERT_TRUE(m_pDoc->GetMatchedPrintSet(b).SetDoubleValue("Slice Thick", 0.05));
    second->mainConfig.bLink = false;
    std::shared_ptr<BuildJob> job = m_pDoc->BeginBuild(2, {a, b, c}, true);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(std::next(job->models.begin())->printSet.GetDoubleValue("Slice Thick", 0), 0.05);
    bool bCancelled = false;
    double dAtCancel = 0.0;
    const bool bDone = RunOnWorker(job,
                                   [&](double dProgress)
                                   {
                                       // A third is model one's end; beyond it model two
                                       // has finished a step.
                                       if (!bCancelled && dProgress > 1.0 / 3.0 + 1e-9)
                                       {
                                           m_pDoc->m_nCancel.store(1);
                                           bCancelled = true;
                                           dAtCancel = dProgress;
                                       }
                                   });
    ASSERT_TRUE(bDone);
    ASSERT_TRUE(bCancelled);
    EXPECT_LE(dAtCancel, 2.0 / 3.0);
    EXPECT_EQ(m_nResult, kBuildCancelled);
    EXPECT_LE(m_pDoc->m_dProgress.load(), 2.0 / 3.0);
    EXPECT_TRUE(m_host.HasPrompt(TLanguage::GetInstance()->TransNum(kBuildCancelled), 3));
    ASSERT_EQ(m_pDoc->m_PrintList.size(), 1u);
    EXPECT_EQ(m_pDoc->m_PrintList[0].first, a);
    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 1u);
    EXPECT_EQ(m_pDoc->m_LayerModels.front().property.name, "a.tsk");
    EXPECT_EQ(FileNames(m_strTempTask), (std::vector<std::string>{"a.tsk"}));
}

TEST_F(WorkerBuildTest, ADocumentGoneMidBuildDropsTheFinish)
{
    const int a = LoadCube("a.stl", 10, 10);
    std::shared_ptr<BuildJob> job = m_pDoc->BeginBuild(2, {a}, true);
    ASSERT_NE(job, nullptr);
    bool bCalled = false;
    job->callback = [&bCalled](int) { bCalled = true; };
    std::thread worker(
        [job]()
        {
            RunBuildJob(job);
            PostFinishBuild(job);
        });
    m_pDoc.reset();
    worker.join();
    Pump();
    EXPECT_FALSE(bCalled);
    // The document asked the build to stop as it went.
    EXPECT_NE(job->control->m_nCancel.load(), 0);
}

namespace
{
struct LateStopRow
{
    const char* szWhen;
    BuildPoint point;
};

// Every point from the engine's end to the hand-over of the result.
const LateStopRow kLateStopRows[] = {
    {"after the engine's last step", BuildPoint::EngineDone},
    {"as the task save starts", BuildPoint::SaveStart},
    {"once the task file is written", BuildPoint::TaskWritten},
    {"after the worker ended, before the hand-over", BuildPoint::WorkerDone},
};

// Raises the stop on the worker when it reaches the point.
std::function<void(BuildPoint)> StopAt(CDataDoc& doc, BuildPoint point)
{
    return [&doc, point](BuildPoint reached)
    {
        if (reached == point)
            doc.m_nCancel.store(1);
    };
}

}  // namespace

TEST_F(WorkerBuildTest, ALateStopLeavesNoTaskAndNoFileAndTheNextBuildWorks)
{
    const int a = LoadCube("a.stl", 10, 10);
    // The task folder holds a file of the same name from before: the build
    // writes beside it and must never remove it.
    const QString strOld = TaskFile("a.tsk");
    ASSERT_TRUE(WriteWholeFile(strOld.toStdString(), "an older task"));
    const QString strCancelled = TLanguage::GetInstance()->TransNum(kBuildCancelled);
    for (const LateStopRow& row : kLateStopRows)
    {
        SCOPED_TRACE(row.szWhen);
        m_host.prompts.clear();
        m_finishes.clear();
        m_addedLayers.clear();
        m_addedTasks.clear();
        m_pDoc->m_pBuildControl->onPoint = StopAt(*m_pDoc, row.point);
        std::shared_ptr<BuildJob> job = m_pDoc->BeginBuild(2, {a}, true);
        ASSERT_NE(job, nullptr);
        ASSERT_TRUE(RunOnWorker(job, nullptr));
        EXPECT_EQ(m_nResult, kBuildCancelled);
        EXPECT_TRUE(m_pDoc->m_LayerModels.empty()) << "no slice result and no task listed";
        EXPECT_TRUE(m_pDoc->m_PrintList.empty());
        EXPECT_TRUE(m_addedLayers.empty());
        EXPECT_TRUE(m_addedTasks.empty());
        EXPECT_EQ(FileNames(m_strTempTask), (std::vector<std::string>{"a.tsk"}))
            << "the file the build wrote is gone";
        EXPECT_EQ(ReadWholeFile(strOld.toStdString()), "an older task");
        EXPECT_TRUE(m_host.HasPrompt(strCancelled, 3));
        ASSERT_FALSE(m_finishes.empty());
        EXPECT_EQ(m_finishes.back(), std::make_pair(64, kBuildCancelled));
        EXPECT_FALSE(m_pDoc->IsBuilding());
        EXPECT_EQ(m_pDoc->GetEntityProperty(a)->dpu.m_LayerData.size(), 0u)
            << "the model keeps no layer data";
    }

    // Without a stop the same model builds and lists its task.
    m_pDoc->m_pBuildControl->onPoint = nullptr;
    std::shared_ptr<BuildJob> job = m_pDoc->BeginBuild(2, {a}, true);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(RunOnWorker(job, nullptr));
    EXPECT_EQ(m_nResult, 0);
    ASSERT_EQ(m_pDoc->m_PrintList.size(), 1u);
    const LayerModelEntity* task = LayerModel(m_pDoc->m_PrintList[0].second);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->property.name, "a_1.tsk");
    EXPECT_EQ(FileNames(m_strTempTask), (std::vector<std::string>{"a.tsk", "a_1.tsk"}));
}

TEST_F(WorkerBuildTest, AStopAfterTheWorkerDropsOnlyTheLastModel)
{
    const int a = LoadCube("a.stl", 10, 10);
    const int b = LoadCube("b.stl", 40, 10);
    m_pDoc->m_pBuildControl->onPoint = StopAt(*m_pDoc, BuildPoint::WorkerDone);
    std::shared_ptr<BuildJob> job = m_pDoc->BeginBuild(2, {a, b}, true);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(RunOnWorker(job, nullptr));
    m_pDoc->m_pBuildControl->onPoint = nullptr;
    // As a stop during the last model's build: the model before keeps its
    // task.
    EXPECT_EQ(m_nResult, kBuildCancelled);
    ASSERT_EQ(m_pDoc->m_PrintList.size(), 1u);
    EXPECT_EQ(m_pDoc->m_PrintList[0].first, a);
    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 1u);
    EXPECT_EQ(m_pDoc->m_LayerModels.front().property.name, "a.tsk");
    EXPECT_EQ(FileNames(m_strTempTask), (std::vector<std::string>{"a.tsk"}));
}
