/*
 * Checks the way from sliced tasks to a print job: whether tasks fit a printer, where they are
 * placed, how the job is assembled and what program and G-code come out. The table tests start
 * from a pair of tasks that is accepted, change it in one row and compare the result code, which
 * also fixes which failure is reported first. Tasks are owned by smart pointers in the tests,
 * while the job maker and the job work on lists of raw pointers. A successful MakeJob adds one
 * more task to the caller's list, and the tests take ownership of it. The last test runs the whole
 * chain, from a saved file to G-code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PathPlan/PrintJob.h"
#include "PathPlan/ctask.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{

// A task with two layers of a 20 mm square at (x, y).
std::unique_ptr<CPrintTask> PlacedTask(float x = 100, float y = 100, float fSide = 20)
{
    auto task = MakeJobTask();
    for (int n = 1; n <= 2; ++n)
    {
        // The layers lie at z 0.2 and 0.4, so the task's box is 0.2 high; the extent test below
        // relies on that.
        const float z = 0.2f * float(n);
        task->m_ScanModel.m_LayerList.push_back(
            MakeJobLayer(z, n, 0, {PathRecipe{SquarePoints(x, y, z, fSide, 0.5f)}}));
    }
    // Must follow the loop: the layers are pushed straight into the list, which does not refresh
    // the box by itself.
    task->UpdateBox();
    return task;
}

// Two tasks and a printer that CanPrint accepts; each row changes one thing.
struct CanPrintFixture
{
    // The squares cover 40 to 60 and 120 to 140 on both axes, so together they span 100 mm, well
    // inside the 250 mm build width.
    std::unique_ptr<CPrintTask> first = PlacedTask(40, 40);
    std::unique_ptr<CPrintTask> second = PlacedTask(120, 120);
    PrinterInfo printer = TestPrinter();

    void MakeDual()
    {
        printer.nNozzleCount = 2;
        // Both tasks get the flag and the second material, because a pair with only one dual task
        // is refused with kJobNozzleCount, as a row below shows.
        for (CPrintTask* task : {first.get(), second.get()})
        {
            task->m_TaskInfo.nTaskFlags |= kTaskFlagMultiExtruder;
            AddSecondMaterial(*task);
        }
    }
    int CanPrint()
    {
        // A new maker for each call takes the printer as the row left it, so changes to the
        // printer made after construction still count.
        CJobMaker maker;
        maker.SetPrinterConfig(printer);
        return maker.CanPrint({first.get(), second.get()});
    }
};

TEST(JobMaker, CanPrintCodeTableFirstFailureWins)
{
    struct Case
    {
        const char* szName;
        std::function<void(CanPrintFixture&)> change;
        int nExpected;
    };
    // Each row edits a fixture of its own. Rows with a single fault show which code it yields, and
    // rows expecting kJobOk mark the accepted side of a limit, such as nozzle 0.41 against 0.42.
    const Case cases[] = {
        {"fit", [](CanPrintFixture&) {}, kJobOk},
        {"dual on one nozzle",
         [](CanPrintFixture& f)
         {
             f.MakeDual();
             // Has to come after MakeDual, which sets the count to 2.
             f.printer.nNozzleCount = 1;
         },
         kJobNozzleCount},
        {"too wide", [](CanPrintFixture& f) { f.second = PlacedTask(120, 120, 200); },
         kJobTooLarge},
        {"too high", [](CanPrintFixture& f) { f.printer.dNozzleHeight = 0.1; }, kJobTooLarge},
        {"bound to another printer",
         [](CanPrintFixture& f) { f.second->m_TaskInfo.SerialNumbers = {99}; }, kJobSerialNumber},
        {"bound to this printer",
         [](CanPrintFixture& f) {
             // One matching entry is enough; the foreign number 99 beside it does no harm. "Too
             // wide" above depends on both tasks together: a 200 mm square fits alone, but from 40
             // to 120 + 200 the pair spans 280 mm.
             f.second->m_TaskInfo.SerialNumbers = {99, 123456};
         },
         kJobOk},
        {"other model", [](CanPrintFixture& f) { f.second->m_TaskInfo.PrinterModels = {10001}; },
         kJobPrinterModel},
        {"no model list", [](CanPrintFixture& f) { f.second->m_TaskInfo.PrinterModels.clear(); },
         kJobOk},
        {"one dual task",
         [](CanPrintFixture& f)
         {
             f.printer.nNozzleCount = 2;
             // Only the second task is flagged, so the tasks disagree about the nozzle count and
             // the pair is refused even though the printer has two nozzles.
             f.second->m_TaskInfo.nTaskFlags |= kTaskFlagMultiExtruder;
         },
         kJobNozzleCount},
        {"nozzle 0.41", [](CanPrintFixture& f) { f.second->m_TaskInfo.fNozzleDiameter = 0.41f; },
         kJobOk},
        {"nozzle 0.42", [](CanPrintFixture& f) { f.second->m_TaskInfo.fNozzleDiameter = 0.42f; },
         kJobNozzleDiameter},
        {"material 1", [](CanPrintFixture& f) { f.printer.nMaterialID[0] = 1; }, kJobMaterial1},
        {"dual without second material",
         [](CanPrintFixture& f)
         {
             f.MakeDual();
             // Removes the material that MakeDual has just added, leaving a task flagged as dual
             // with one material. That is reported as a material 2 failure, not as a nozzle count
             // failure.
             f.second->m_TaskInfo.Mats.pop_back();
         },
         kJobMaterial2},
        {"dual, material 2",
         [](CanPrintFixture& f)
         {
             f.MakeDual();
             f.printer.nMaterialID[1] = 2;
         },
         kJobMaterial2},
        {"dual, thickness and switch layers",
         [](CanPrintFixture& f)
         {
             f.MakeDual();
             f.second->m_TaskInfo.fLayerThickness = 0.3f;
             // A layer in the auxiliary model is what makes differing layer thicknesses matter. It
             // needs no paths, and one task having it is enough; the next row has the same
             // thickness difference without it and passes.
             f.second->m_AuxiModel.m_LayerList.push_back(MakeJobLayer(0.2f, 0, 1, {}));
         },
         kJobLayerThickness},
        {"dual, thickness only",
         [](CanPrintFixture& f)
         {
             f.MakeDual();
             f.second->m_TaskInfo.fLayerThickness = 0.3f;
         },
         kJobOk},
        // Usage 10 + 5 against (amount - used) x 1000.
        {"14 left",
         [](CanPrintFixture& f)
         {
             f.first->m_TaskInfo.MatUsage = {10.0f};
             // 0.014 x 1000 leaves 14 for a need of 15.
             f.printer.dMatAmount1 = 0.014;
         },
         kJobNotEnoughMaterial},
        {"15 left",
         [](CanPrintFixture& f)
         {
             f.first->m_TaskInfo.MatUsage = {10.0f};
             f.printer.dMatAmount1 = 1.015;
             // In doubles, (1.015 - 1.0) x 1000 comes out a hair below 15, so this row also
             // requires that the check tolerates a rounding-sized shortfall.
             f.printer.dMatUsed1 = 1.0;
         },
         kJobOk},
        {"nozzle 2 needs 0.1",
         [](CanPrintFixture& f)
         {
             f.MakeDual();
             // MakeDual comes first because entry 1 belongs to the second material it adds. With
             // nothing left on nozzle 2, a need of 0.1 still passes and 0.2 in the next row does
             // not, so the tolerated shortfall ends between them.
             f.first->m_TaskInfo.MatUsage[1] = 0.1f;
             f.printer.dMatAmount2 = 0.0;
         },
         kJobOk},
        {"nozzle 2 needs 0.2",
         [](CanPrintFixture& f)
         {
             f.MakeDual();
             f.first->m_TaskInfo.MatUsage[1] = 0.2f;
             f.printer.dMatAmount2 = 0.0;
         },
         kJobNotEnoughMaterial2},
        {"serial before nozzle",
         [](CanPrintFixture& f)
         {
             f.second->m_TaskInfo.SerialNumbers = {99};
             // Two faults at once: the serial number is checked before the nozzle diameter, so its
             // code is the one returned.
             f.second->m_TaskInfo.fNozzleDiameter = 0.8f;
         },
         kJobSerialNumber},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // Built anew for every row, so one row's edits cannot reach the next.
        CanPrintFixture f;
        c.change(f);
        EXPECT_EQ(f.CanPrint(), c.nExpected);
    }
    CJobMaker maker;
    maker.SetPrinterConfig(TestPrinter());
    EXPECT_EQ(maker.CanPrint({}), kJobNoTasks);
}

TEST(JobMaker, CanPrintOnPrinterComparesTheTasksWithEachOther)
{
    struct Case
    {
        const char* szName;
        std::function<void(CPrintTask&, CPrintTask&)> change;
        int nExpected;
    };
    // Here the rows change the tasks and never the printer. Material and nozzle rows edit only the
    // second task, so the two differ from each other.
    const Case cases[] = {
        {"fit", [](CPrintTask&, CPrintTask&) {}, kJobOk},
        // Empty lists pass CanPrint but not the printer match.
        {"no lists",
         [](CPrintTask& a, CPrintTask&)
         {
             a.m_TaskInfo.SerialNumbers.clear();
             a.m_TaskInfo.PrinterModels.clear();
         },
         kJobPrinterModel},
        {"serial only",
         [](CPrintTask& a, CPrintTask&)
         {
             // A matching serial number makes up for a missing model list, but it does not excuse
             // a model list that names other printers, as the row "serial and other model" shows.
             a.m_TaskInfo.SerialNumbers = {123456};
             a.m_TaskInfo.PrinterModels.clear();
         },
         kJobOk},
        {"other serial", [](CPrintTask& a, CPrintTask&) { a.m_TaskInfo.SerialNumbers = {7}; },
         kJobSerialNumber},
        {"serial and other model",
         [](CPrintTask& a, CPrintTask&)
         {
             a.m_TaskInfo.SerialNumbers = {123456};
             a.m_TaskInfo.PrinterModels = {1};
         },
         kJobPrinterModel},
        {"materials", [](CPrintTask&, CPrintTask& b) { b.m_TaskInfo.Mats[0].nMaterialID = 5; },
         kJobMaterialsDiffer},
        {"second materials",
         [](CPrintTask& a, CPrintTask& b)
         {
             AddSecondMaterial(a);
             AddSecondMaterial(b);
             // Second materials are compared only when both tasks have one; the next row gives one
             // to a single task and passes.
             b.m_TaskInfo.Mats[1].nMaterialID = 5;
         },
         kJobMaterialsDiffer},
        {"one second material", [](CPrintTask&, CPrintTask& b) { AddSecondMaterial(b); }, kJobOk},
        {"nozzle 0.41", [](CPrintTask&, CPrintTask& b) { b.m_TaskInfo.fNozzleDiameter = 0.41f; },
         kJobOk},
        {"nozzle 0.42", [](CPrintTask&, CPrintTask& b) { b.m_TaskInfo.fNozzleDiameter = 0.42f; },
         kJobNozzleDiametersDiffer},
        // Against the printer's own nozzle nothing is compared here.
        {"both 0.6",
         [](CPrintTask& a, CPrintTask& b)
         {
             a.m_TaskInfo.fNozzleDiameter = 0.6f;
             b.m_TaskInfo.fNozzleDiameter = 0.6f;
         },
         kJobOk},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        auto a = PlacedTask(40, 40);
        auto b = PlacedTask(120, 120);
        c.change(*a, *b);
        EXPECT_EQ(CanPrintOnPrinter({a.get(), b.get()}, TestPrinter()), c.nExpected);
    }
    EXPECT_EQ(CanPrintOnPrinter({}, TestPrinter()), kJobNoTasks);
}

TEST(JobMaker, CanPrintWithMaterialsAgainstTheRemainingAmounts)
{
    auto a = PlacedTask(40, 40);
    auto b = PlacedTask(120, 120);
    const PrintTaskList tasks = {a.get(), b.get()};
    // Each task uses 5, so 10.0 is just enough and 9.5 is not. The amounts are in the same unit as
    // the usage, without the factor of 1000 that CanPrint applies to the printer's own figures.
    EXPECT_EQ(CanPrintWithMaterials(tasks, TestPrinter(), {10.0}), kJobOk);
    EXPECT_EQ(CanPrintWithMaterials(tasks, TestPrinter(), {9.5}), kJobNotEnoughMaterial);
    // An amount missing from the list counts as nothing left.
    EXPECT_EQ(CanPrintWithMaterials(tasks, TestPrinter(), {}), kJobNotEnoughMaterial);
    PrinterInfo other = TestPrinter();
    other.nMaterialID[0] = 3;
    EXPECT_EQ(CanPrintWithMaterials(tasks, other, {10.0}), kJobMaterial1);
    // Reset before each change, so that every code comes from one fault only.
    other = TestPrinter();
    other.dNozzleDiameter = 0.6;
    EXPECT_EQ(CanPrintWithMaterials(tasks, other, {10.0}), kJobNozzleDiameter);
    other = TestPrinter();
    // The tasks span 40 to 140, which is 100 mm and more than 90.
    other.dXMax = 90;
    EXPECT_EQ(CanPrintWithMaterials(tasks, other, {10.0}), kJobTooLarge);
    EXPECT_EQ(CanPrintWithMaterials({}, other, {}), kJobNoTasks);
    // The sum is added to what the vector already holds: 1 + 5 + 5 = 11. A caller that wants a
    // plain total has to start from zero.
    std::vector<double> sums = {1.0};
    SumMaterialUsage(tasks, sums);
    EXPECT_EQ(sums, std::vector<double>({11.0}));
}

TEST(JobMaker, PlacementCentresTasksThatDoNotLieInside)
{
    struct Case
    {
        float x, y, fSide;
        int nExpected;
        float fMovedX;  // where the square's corner ends up
    };
    // Centring a 20 mm square on the 250 mm width puts its corner at (250 - 20) / 2 = 115. The 251
    // mm square is refused and stays where it was.
    const Case cases[] = {
        {0.5f, 0.5f, 249.0f, kJobOk, 0.5f},     // 0.5 mm inside every edge: stays
        {0.0f, 100.0f, 20.0f, kJobOk, 115.0f},  // touching X min: centred
        {0.0f, 0.0f, 250.0f, kJobOk, 0.0f},     // as wide as the build area: fits
        {0.0f, 0.0f, 251.0f, kJobTooLarge, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fSide);
        auto task = PlacedTask(c.x, c.y, c.fSide);
        CJobMaker maker;
        maker.SetPrinterConfig(TestPrinter());
        EXPECT_EQ(maker.PlaceTasks({task.get()}), c.nExpected);
        // Runs after PlaceTasks, which may have moved the task, and must agree with it: the size
        // decides here, not the position.
        EXPECT_EQ(CheckTaskSize({task.get()}, TestPrinter()), c.nExpected);
        // Read back from the task itself, since placing shifts the stored points in place.
        const ScanPoint& p =
            task->m_ScanModel.m_LayerList.front()->m_PathList.front()->m_vecList[0];
        EXPECT_FLOAT_EQ(p.x(), c.fMovedX);
    }
    double extent[3];
    auto a = PlacedTask(10, 10, 20);
    auto b = PlacedTask(100, 50, 20);
    GetTasksExtent({a.get(), b.get()}, extent);
    // The extent is that of the common box, not a sum of sizes: x runs from 10 to 120 and y from
    // 10 to 70. Height is measured from the lowest layer to the highest, 0.4 - 0.2, not from the
    // bed.
    EXPECT_FLOAT_EQ(extent[0], 110.0f);
    EXPECT_FLOAT_EQ(extent[1], 60.0f);
    EXPECT_NEAR(extent[2], 0.2, 1e-6);
}

TEST(JobMaker, MakeJobAppendsTheRaftTaskLast)
{
    auto a = PlacedTask(40, 40);
    auto b = PlacedTask(120, 120);
    PrintTaskList tasks = {a.get(), b.get()};
    CJobMaker maker;
    maker.SetPrinterConfig(TestPrinter());
    CPrintJob job;
    ASSERT_EQ(maker.MakeJob(tasks, &job), kJobOk);
    // An ASSERT, because the next line takes ownership of the last entry. Had nothing been
    // appended, that would be b's task, and it would be freed twice.
    ASSERT_EQ(tasks.size(), 3u);
    std::unique_ptr<CPrintTask> raft(tasks.back());  // the caller frees it
    EXPECT_STREQ(raft->m_TaskInfo.szTaskName, "NoRaft Task");
    EXPECT_EQ(raft->m_TaskInfo.fPrintTime, 0.0f);
    ASSERT_EQ(raft->m_TaskInfo.MatUsage.size(), 1u);
    EXPECT_EQ(raft->m_TaskInfo.MatUsage[0], 0.0f);
    EXPECT_EQ(raft->m_TaskInfo.Mats[0].nMaterialID, 66024);
    ASSERT_EQ(job.m_TaskList.size(), 3u);
    // The job holds the same raw pointers as the list, so the tasks have to stay alive until
    // CreatePrintJob is done.
    EXPECT_EQ(job.m_TaskList.back(), raft.get());
    // Success is kJobGenerated here, not the kJobOk that MakeJob returns.
    EXPECT_EQ(job.CreatePrintJob(TestPrinter()), kJobGenerated);
}

TEST(JobMaker, FailedOrJoblessMakeJobChangesNothing)
{
    auto a = PlacedTask(40, 40);
    // A model list without this printer makes MakeJob fail before it appends a raft task or fills
    // the job.
    a->m_TaskInfo.PrinterModels = {1};
    PrintTaskList tasks = {a.get()};
    CJobMaker maker;
    maker.SetPrinterConfig(TestPrinter());
    CPrintJob job;
    EXPECT_EQ(maker.MakeJob(tasks, &job), kJobPrinterModel);
    EXPECT_EQ(tasks.size(), 1u);
    EXPECT_TRUE(job.m_TaskList.empty());

    AssertRecorder recorder;
    // The task still has the wrong model, yet the missing job is what gets reported, so that check
    // comes before the printer match.
    EXPECT_EQ(maker.MakeJob(tasks, nullptr), kMakeJobNoJob);
    EXPECT_EQ(recorder.Count("outJob"), 1);
    EXPECT_EQ(tasks.size(), 1u);
    PrintTaskList none;
    EXPECT_EQ(maker.MakeJob(none, &job), kJobNoTasks);
    // Created before both faulty calls, the recorder sees one failed assertion from each: a
    // missing job and an empty list assert as well as return a code, unlike the printer mismatch
    // above.
    EXPECT_EQ(recorder.Count("!printTasks.empty()"), 1);
    EXPECT_TRUE(job.m_TaskList.empty());
}

// A task file saved by the task writer goes through the job maker to a
// motion program and G-code, as the companion prints on a classic printer.
TEST(JobMaker, SavedTaskFileBecomesAMotionProgram)
{
    TempDir dir;
    const std::string strTask = dir.File("cube.tsk");
    auto saved = MakeTask({6, 3, 40, 1});
    saved->m_TaskInfo.nTaskFlags = 0 | (1 << kTaskFlagNozzleCountShift);  // with raft
    saved->m_PrintParams.fRaftThick = 0.3f;
    saved->m_PrintParams.fRaftWidth = 1.0f;
    // The model stands on the raft's four layers of 0.3 mm.
    TranslateLayerList(saved->m_ScanModel.m_LayerList, 0.0f, 0.0f, 1.2f);
    ASSERT_EQ(SaveTask(*saved, strTask), kTaskSaveOk);
    auto task = LoadTask(strTask, true);
    ASSERT_TRUE(task);

    PrintTaskList tasks = {task.get()};
    CJobMaker maker;
    maker.SetPrinterConfig(TestPrinter());
    CPrintJob job;
    ASSERT_EQ(maker.MakeJob(tasks, &job), kJobOk);
    ASSERT_EQ(tasks.size(), 2u);
    // Owned here for the same reason as in the raft test above; the size check before it
    // guarantees that the last entry is the added task.
    std::unique_ptr<CPrintTask> raft(tasks.back());
    EXPECT_STREQ(raft->m_TaskInfo.szTaskName, "Raft Task");
    job.m_nPathLimit = 120;
    // The command buffer is prepared before the G-code call, which fills it with the program
    // examined below.
    ASSERT_EQ(job.m_Commands.Reset(0, 0), 0);
    int nResult = 0;
    const std::string strGCode = CreateJobGCode(job, TestPrinter(), &nResult);
    ASSERT_EQ(nResult, kJobGenerated);

    // Stops the test on a short program, because size() - 1 below would wrap around on an empty
    // one.
    ASSERT_GT(job.m_Commands.size(), 100u);
    EXPECT_EQ(job.m_Commands[job.m_Commands.size() - 1].CmdType, ENDCOMMAND);
    const double dTime = job.EstimateProgramTime(TestPrinter());
    // Checked separately, since an infinite time would pass the comparison with 3.0.
    EXPECT_TRUE(std::isfinite(dTime));
    EXPECT_GT(dTime, 3.0);  // at least the start dwell
    EXPECT_TRUE(std::isfinite(job.m_TaskInfo.fPrintTime));
    EXPECT_GT(job.m_TaskInfo.fPrintTime, 0.0f);
    EXPECT_EQ(CountLines(strGCode, ";Job Name: cube"), 1);
    // One layer start for each of the model's layers and the raft's five.
    EXPECT_EQ(CountLines(strGCode, "SET 10 "), 6 + 5);
    EXPECT_EQ(CountLines(strGCode, "M2 ; program end"), 1);
    for (float fUsage : job.m_TaskInfo.MatUsage)
        EXPECT_TRUE(std::isfinite(fUsage));
}

}  // namespace
