/*
 * Builds small print tasks by hand, runs them through a print job and checks what comes out:
 * G-code text, motion records, times, material use, job files and merged tasks. The path tests
 * call the generator for one path on a job with a known head position; the later ones run whole
 * jobs, and then save, load or merge them. Jobs hold plain pointers to their tasks, so a task has
 * to live as long as the job uses it. Expected records and text are written out in full, and many
 * tests count lines by how they begin.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PathPlan/JobCodes.h"
#include "PathPlan/PrintJob.h"
#include "PathPlan/TaskFile.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/motion_expect.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{

// Copies the records into a vector, so that tests can index them and cut off the head or the tail.
std::vector<MotionCmd> Records(const CMotionCmdBuffer& buffer)
{
    return std::vector<MotionCmd>(buffer.begin(), buffer.end());
}

// The G-code lines of a path after its travel (the three G0 lines or the one).
std::vector<std::string> BodyLines(const std::string& strText)
{
    // Looks for the last G0 before the first "G1 X" line and returns all that follows it. A feed
    // line such as "G1 F2400.00" does not end the search. G0 lines further down, written where a
    // path is cut, stay in the result; with no G0 at the front the whole text is returned.
    const std::vector<std::string> lines = SplitLines(strText);
    size_t nTravelEnd = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].compare(0, 4, "G1 X") == 0)
            break;
        if (lines[i].compare(0, 2, "G0") == 0)
            nTravelEnd = i + 1;
    }
    return std::vector<std::string>(lines.begin() + std::ptrdiff_t(nTravelEnd), lines.end());
}

// A job holding one task (no layers), ready for GenNCCodeofPath.
struct PathJob
{
    // Declared before the job so that it is destroyed after it; the job keeps only a pointer to
    // the task.
    std::unique_ptr<CPrintTask> task = MakeJobTask();
    CPrintJob job;
    PrinterInfo printer = TestPrinter();
    PathJob()
    {
        job.AddTask(task.get());
        // The head starts at (100, 100, 0.2), the first point of many paths here, so there is no
        // travel unless a test moves the head or starts its path elsewhere.
        job.m_fHeadX = 100.0f;
        job.m_fHeadY = 100.0f;
        job.m_fHeadZ = 0.2f;
    }
};

TEST(JobPath, TravelRetractsAndRefillsByDistance)
{
    struct Case
    {
        float fTravel;  // mm in x before the first point
        float fWithdraw;
        const char* szRetract;  // the first G0 line, or the only one
        const char* szRefill;   // the last G0 line, or null
    };
    // After 1 mm the refill equals the retraction, while after 10 mm only about half of the 1.5010
    // comes back. At 0.05 mm the head moves in a single G0 without any E.
    const Case cases[] = {
        {1.0f, 0.5f, "G0 Z0.20 E-0.2505", "G0 X100.00 Y100.00 Z0.20 E0.2505"},
        {10.0f, 1.5f, "G0 Z0.20 E-1.5010", "G0 X100.00 Y100.00 Z0.20 E0.7490"},
        {0.05f, 1.5f, "G0 X100.00 Y100.00 Z0.20", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fTravel);
        PathJob f;
        f.job.m_fHeadX = 100.0f - c.fTravel;
        PathRecipe recipe;
        // The fourth value of the first point is the amount to withdraw before the path; on the
        // second point it is the extrusion of the move, which shows as E0.4000 in the last line.
        recipe.points = {ScanPoint{100, 100, 0.2f, c.fWithdraw, 0, 0},
                         ScanPoint{110, 100, 0.2f, 0.4f, 0, 0}};
        std::unique_ptr<CScanPath> path(MakePath(recipe));
        const std::vector<std::string> lines = SplitLines(PathGCode(f.job, *path, f.printer));
        std::vector<std::string> travel;
        for (const std::string& line : lines)
            if (line.compare(0, 2, "G0") == 0)
                travel.push_back(line);
        // Fatal, since the checks below index the travel lines: retract, move in XY, then lower
        // and refill.
        ASSERT_EQ(travel.size(), c.szRefill ? 3u : 1u);
        EXPECT_EQ(travel.front(), c.szRetract);
        if (c.szRefill)
        {
            EXPECT_EQ(travel[1], "G0 X100.00 Y100.00");
            EXPECT_EQ(travel[2], c.szRefill);
        }
        EXPECT_EQ(lines.back(), "G1 X110.00 Y100.00 E0.4000");
    }
}

TEST(JobPath, SplitCountCutsLongPathsWhereTheCountPassesIt)
{
    struct Case
    {
        int32_t nPathLimit;
        int nPathFlag;
        float fSpeed;
        float dx;
        int nPoints;
        std::vector<int> cuts;  // points written as a G0 at the head and a G1
    };
    // The count rule cuts after 121 segments, so the second piece starts at point 122 and the
    // third at 243; a further cut would be at 364, past the 300 points. The time rule cuts before
    // the segment that passes 15 s, after 120 segments. The last two cases differ only in flag
    // 0x4, without which a slow path stays whole.
    const Case cases[] = {
        {120, 0, 40.0f, 0.5f, 300, {122, 243}},
        // 2 mm at 16 mm/s is 0.125 s: 120 segments make 15 s, the 121st passes it.
        {CPrintJob::kNoPathLimit, 0x4, 16.0f, 2.0f, 200, {121}},
        {CPrintJob::kNoPathLimit, 0, 16.0f, 2.0f, 200, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nPathLimit);
        PathJob f;
        f.job.m_nPathLimit = c.nPathLimit;
        PathRecipe recipe;
        recipe.points = LinePoints(0.0f, 10.0f, 0.2f, c.dx, c.nPoints, 0.01f);
        recipe.nPathFlag = c.nPathFlag;
        recipe.fSpeed = c.fSpeed;
        std::unique_ptr<CScanPath> path(MakePath(recipe));
        const std::vector<std::string> body = BodyLines(PathGCode(f.job, *path, f.printer));
        std::vector<int> cuts;
        int nMoves = 0;
        for (size_t i = 0; i < body.size(); ++i)
        {
            if (body[i].compare(0, 4, "G1 X") == 0)
                ++nMoves;
            if (body[i].compare(0, 2, "G0") != 0)
                continue;
            // At the head, which is the previous point.
            const float fHead = c.dx * float(nMoves);
            char szExpected[64];
            std::snprintf(szExpected, sizeof szExpected, "G0 X%.2f Y10.00 Z0.20", fHead);
            EXPECT_EQ(body[i], szExpected);
            // After n moves the head is at point n + 1, the one written twice.
            cuts.push_back(nMoves + 1);
        }
        EXPECT_EQ(cuts, c.cuts);
        // A cut repeats a point but loses no segment: 300 points still give 299 moves.
        EXPECT_EQ(nMoves, c.nPoints - 1);
    }
}

TEST(JobPath, PathsOfOnePointOrNoMoveEmitNoMove)
{
    // Both paths go through the same job. The first adds neither text nor records, so what is
    // checked for the second comes from the second alone.
    PathJob f;
    PathRecipe single;
    single.points = {ScanPoint{100, 100, 0.2f, 0.5f, 0, 0}};
    std::unique_ptr<CScanPath> one(MakePath(single));
    EXPECT_EQ(PathGCode(f.job, *one, f.printer), "");
    EXPECT_TRUE(f.job.m_Commands.empty());

    // Two equal points are enough for the header, temperature, feed and acceleration lines, but
    // the segment between them has no length and gives no move. The feed is in mm per minute: 40
    // mm/s is F2400.
    PathRecipe repeat;
    repeat.points = {ScanPoint{100, 100, 0.2f, 0.5f, 0, 0}, ScanPoint{100, 100, 0.2f, 0.5f, 0, 0}};
    std::unique_ptr<CScanPath> two(MakePath(repeat));
    const std::string strText = PathGCode(f.job, *two, f.printer);
    EXPECT_EQ(CountLines(strText, ";------------"), 1);
    EXPECT_EQ(CountLines(strText, ";Path-- flag:0, ID:10, Mat:0, extruder:0, vertex:2"), 1);
    EXPECT_EQ(CountLines(strText, "M104 P0 S210"), 1);
    EXPECT_EQ(CountLines(strText, "G1 F2400.00"), 1);
    EXPECT_EQ(CountLines(strText, "M204 P1000.0\t;1000=1m/s2 "), 1);
    // The head is at the first point already: one G0 and no move.
    EXPECT_EQ(CountLines(strText, "G0 X100.00 Y100.00 Z0.20"), 1);
    EXPECT_EQ(CountLines(strText, "G0 "), 1);
    EXPECT_EQ(CountLines(strText, "G1 X"), 0);
}

TEST(JobPath, NozzleOffsetOfTheExtruderOrTheFirstRecord)
{
    struct Case
    {
        int nExtruder;
        int nOffsets;
        const char* szMove;
    };
    const Case cases[] = {
        {1, 2, "G1 X112.00 Y100.00 E0.4000"},  // the record of extruder 1
        {3, 2, "G1 X111.00 Y100.00 E0.4000"},  // out of range: the first record
        {-1, 2, "G1 X111.00 Y100.00 E0.4000"},
        {0, 0, "G1 X110.00 Y100.00 E0.4000"},  // no record at all: no offset
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nExtruder);
        PathJob f;
        f.job.m_TaskInfo.NozzleOffset.clear();
        for (int i = 0; i < c.nOffsets; ++i)
        {
            NozzleOffsetRecord offset;
            // Each record shifts x by its index plus one, so the printed X tells which record was
            // used: 110 + 2 = 112 for extruder 1, 111 for the first record, 110 for none.
            offset.fX = float(i + 1);
            f.job.m_TaskInfo.NozzleOffset.push_back(offset);
        }
        PathRecipe recipe;
        recipe.points = {ScanPoint{100, 100, 0.2f, 0, 0, 0}, ScanPoint{110, 100, 0.2f, 0.4f, 0, 0}};
        recipe.nExtruder = c.nExtruder;
        std::unique_ptr<CScanPath> path(MakePath(recipe));
        EXPECT_EQ(SplitLines(PathGCode(f.job, *path, f.printer)).back(), c.szMove);
    }
}

TEST(JobPath, HeatingLinesAndTheFirstPathWaitingForThem)
{
    PathJob f;
    TempDir dir;
    const std::string strPath = dir.File("heat.gcode");
    ASSERT_TRUE(f.job.OpenGCodeFile(Utf8ToWidePath(strPath)));
    for (int nLayer = 1; nLayer <= 4; ++nLayer)
        f.job.EmitLayerHeating(nLayer, 0.2f * float(nLayer));
    PathRecipe recipe;
    recipe.points = LinePoints(100, 100, 0.2f, 1.0f, 3, 0.1f);
    std::unique_ptr<CScanPath> path(MakePath(recipe));
    // The same path is written twice, so that the single WAIT found below shows the second path
    // does not wait again.
    f.job.GenNCCodeofPath(*path, f.printer);
    f.job.GenNCCodeofPath(*path, f.printer);
    ASSERT_TRUE(f.job.CloseGCodeFile());
    const std::string strText = ReadWholeFile(strPath);

    std::vector<std::string> platform;
    for (const std::string& line : SplitLines(strText))
        if (line.compare(0, 4, "M140") == 0)
            platform.push_back(line);
    const std::vector<std::string> expected = {"M140 S70", "M140 S70", "M140 S65", "M140 S60"};
    EXPECT_EQ(platform, expected);
    // SET carries a whole number, so the layer height is passed as the bit pattern of its float,
    // 0x3E4CCCCD for 0.2f.
    EXPECT_EQ(CountLines(strText, "SET 11 1045220557"), 1);  // the bits of 0.2f
    // The wait follows the acceleration line of the first path only.
    const std::vector<std::string> lines = SplitLines(strText);
    const auto wait = std::find(lines.begin(), lines.end(), "WAIT 18 = 1");
    // Must be fatal: the next two lines read the neighbours of this line, and the end iterator has
    // none to read.
    ASSERT_NE(wait, lines.end());
    EXPECT_EQ(*(wait - 1), "M204 P1000.0\t;1000=1m/s2 ");
    EXPECT_EQ(*(wait + 1), "SET 28 1");
    EXPECT_EQ(CountLines(strText, "WAIT 18 = 1"), 1);
}

TEST(JobPath, RemainingTimeSaturatesAndProgressNeedsATotal)
{
    struct Case
    {
        bool bTimingJob;
        int32_t nRemaining;  // -1: not checked
        int32_t nProgress;
    };
    // A timing job's total of 1e10 s leaves more than 32 bits of seconds; a
    // job without total has no progress.
    const Case cases[] = {{true, 2147483647, 0}, {false, 1, 0}};
    for (const Case& c : cases)
    {
        auto task = MakeJobTask();
        CPrintJob job;
        if (c.bTimingJob)
            job.SetMainTask(task.get());
        else
            job.AddTask(task.get());
        PathRecipe recipe;
        recipe.points = LinePoints(100, 100, 0.2f, 1.0f, 3, 0.1f);
        std::unique_ptr<CScanPath> path(MakePath(recipe));
        job.GenNCCodeofPath(*path, TestPrinter());
        const std::vector<MotionCmd> cmds = Records(job.m_Commands);
        ASSERT_GE(cmds.size(), 2u);
        // A path closes with two SET records, first the remaining time in variable 77, then the
        // progress in 76; hence the last two records are compared.
        EXPECT_TRUE(SameUsedWords(cmds[cmds.size() - 2],
                                  {SETCOMMAND, {IntWord(1, 77), IntWord(2, c.nRemaining)}}));
        EXPECT_TRUE(
            SameUsedWords(cmds.back(), {SETCOMMAND, {IntWord(1, 76), IntWord(2, c.nProgress)}}));
    }
}

// ---------------------------------------------------------------------------
// Whole jobs

// The small two-layer task of the golden G-code text.
std::unique_ptr<CPrintTask> TwoLayerTask()
{
    auto task = MakeJobTask();
    task->m_ScanModel.m_StartScript = {"G28 X0 Y0"};
    task->m_ScanModel.m_EndScript = {"M104 S0"};
    PathRecipe square1;
    square1.points = SquarePoints(100, 100, 0.2f, 10, 0.4f);
    square1.nPathID = 1;
    // The copy keeps path ID 1, so the same ID occurs on both layers and its times meet in one
    // entry of the path time map.
    PathRecipe square2 = square1;
    square2.points = SquarePoints(100, 100, 0.4f, 10, 0.4f);
    PathRecipe infill;
    // Four points make three segments of 0.08 each, which the material test counts on.
    infill.points = LinePoints(101, 105, 0.4f, 2, 4, 0.08f);
    infill.nPathID = 3;
    infill.fSpeed = 60.0f;
    task->m_ScanModel.m_LayerList.push_back(MakeJobLayer(0.2f, 1, 0, {square1}));
    task->m_ScanModel.m_LayerList.push_back(MakeJobLayer(0.4f, 2, 0, {square2, infill}));
    task->m_ScanModel.m_LayerList.back()->m_StartScript = {";layer 2"};
    return task;
}

TEST(PrintJob, TwoLayerTaskGivesTheGoldenGCode)
{
    auto task = TwoLayerTask();
    CPrintJob job;
    job.AddTask(task.get());
    int nResult = 0;
    const std::string strText = CreateJobGCode(job, TestPrinter(), &nResult);
    EXPECT_EQ(nResult, kJobGenerated);
    EXPECT_EQ(strText, ReadWholeFile(TestDataPath("PathPlan/two_layer_job.gcode")));
    EXPECT_TRUE(job.m_Commands.IsFinished());
    EXPECT_EQ(job.m_nGenerating, 1);
    EXPECT_EQ(job.m_nGenerated, 1);
    // Both layers are timed, and the paths by their IDs.
    EXPECT_EQ(job.m_LayerTimeMap.size(), 2u);
    // The map is keyed by path ID: the squares of both layers share the entry for 1, and the
    // infill has the entry for 3.
    EXPECT_EQ(job.m_PathTimeMap.count(1), 1u);
    EXPECT_EQ(job.m_PathTimeMap.count(3), 1u);
}

TEST(PrintJob, NamesCannotStartLinesOfTheirOwn)
{
    auto task = TwoLayerTask();
    // Line breaks and tabs in a name come out as blanks, so the name stays within its comment
    // line. With the newline kept, the text after it would be an M2 line and end the program
    // early.
    std::strcpy(task->m_TaskInfo.szTaskName, "cube\nM2\r");
    std::strcpy(task->m_TaskInfo.szUserName, "me\tG28");
    CPrintJob job;
    job.AddTask(task.get());
    const std::string strText = CreateJobGCode(job, TestPrinter());
    EXPECT_EQ(CountLines(strText, ";Job Name: cube M2 "), 1);
    EXPECT_EQ(CountLines(strText, ";User Name: me G28"), 1);
    EXPECT_EQ(CountLines(strText, "M2 "), 1);  // the program's own end only
}

TEST(PrintJob, MaterialUsageWeighsTheExtrusionOnce)
{
    auto task = TwoLayerTask();
    CPrintJob job;
    job.AddTask(task.get());
    ASSERT_EQ(job.CreatePrintJob(TestPrinter()), kJobGenerated);
    // Two squares of four segments at 0.4 and three segments at 0.08, times
    // the density 1.24 of the one material.
    const float fFilament = float(double(0.4f) * 8 + double(0.08f) * 3);
    ASSERT_EQ(job.m_TaskInfo.MatUsage.size(), 1u);
    EXPECT_FLOAT_EQ(job.m_TaskInfo.MatUsage[0], fFilament * 1.24f);
}

TEST(PrintJob, StartAndEndRecords)
{
    // With the auto close flag the program ends in two calls, 5 and then 6. The default task of
    // the stored table test makes only one call at its end.
    auto task = MakeJobTask(kTaskFlagNoRaft | kTaskFlagAutoClose);
    task->m_ScanModel.m_LayerList.push_back(
        MakeJobLayer(0.2f, 1, 0, {PathRecipe{LinePoints(100, 100, 0.2f, 1, 3, 0.1f)}}));
    CPrintJob job;
    job.AddTask(task.get());
    ASSERT_EQ(job.CreatePrintJob(TestPrinter()), kJobGenerated);
    const std::vector<MotionCmd> cmds = Records(job.m_Commands);
    // Nine head records and eight tail records are compared below; more than 17 in total keeps the
    // two ranges apart, with something between them.
    ASSERT_GT(cmds.size(), 17u);
    const std::vector<MotionCmd> head(cmds.begin(), cmds.begin() + 9);
    EXPECT_TRUE(SameProgram(head, {{SETCOMMAND, {IntWord(1, 57), IntWord(2, 215)}},
                                   {SETCOMMAND, {IntWord(1, 58), IntWord(2, 0)}},
                                   {DWELLCOMMAND, {IntWord(1, 3000)}},
                                   {SETCOMMAND, {IntWord(1, 59), IntWord(2, 60)}},
                                   {SETCOMMAND, {IntWord(1, 10), IntWord(2, 0)}},
                                   {SETCOMMAND, {IntWord(1, 11), FloatWord(2, 0.0f)}},
                                   {SETCOMMAND, {IntWord(1, 76), IntWord(2, 0)}},
                                   {SETCOMMAND, {IntWord(1, 77), IntWord(2, 10)}},
                                   {CALLCOMMAND, {IntWord(1, 2)}}}));
    // The eight records are two jogs, one SET, two calls and three end records.
    const std::vector<MotionCmd> tail(cmds.end() - 8, cmds.end());
    std::vector<ExpectedCmd> expected = JogPair(150, 3, 150, 3, 10000, 0, 10000, -20);
    expected.push_back({SETCOMMAND, {IntWord(1, 22), IntWord(2, 0)}});
    expected.push_back({CALLCOMMAND, {IntWord(1, 5)}});
    expected.push_back({CALLCOMMAND, {IntWord(1, 6)}});
    for (int i = 0; i < 3; ++i)
        expected.push_back({ENDCOMMAND, {}});
    EXPECT_TRUE(SameProgram(tail, expected));
}

TEST(PrintJob, StoredProgramTablesReplaceTheirCalls)
{
    MotionCmd start[CPrintJob::kParamTableRecords];
    for (MotionCmd& cmd : start)
        cmd = MakeSetCommand(1, 1);
    start[1] = MakeSetCommand(2, 2);
    // A negative command type ends a table, so only the two records before it are kept and the
    // rest of the array is ignored.
    start[2].CmdType = -1;
    auto task = MakeJobTask();
    task->m_ScanModel.m_LayerList.push_back(
        MakeJobLayer(0.2f, 1, 0, {PathRecipe{LinePoints(100, 100, 0.2f, 1, 3, 0.1f)}}));
    CPrintJob job;
    job.AddTask(task.get());
    // Only the start table is given. The null tables replace nothing, so the program's end is
    // still a call.
    job.LoadParamTables(start, nullptr, nullptr);
    ASSERT_EQ(job.m_StartTable.size(), 2u);
    ASSERT_EQ(job.CreatePrintJob(TestPrinter()), kJobGenerated);
    const std::vector<MotionCmd> cmds = Records(job.m_Commands);
    // Index 8 is where the test above finds CALL 2. The table's two records stand there instead,
    // in their order.
    EXPECT_TRUE(SameUsedWords(cmds[8], {SETCOMMAND, {IntWord(1, 1), IntWord(2, 1)}}));
    EXPECT_TRUE(SameUsedWords(cmds[9], {SETCOMMAND, {IntWord(1, 2), IntWord(2, 2)}}));
    int nCalls = 0;
    for (const MotionCmd& cmd : cmds)
        nCalls += cmd.CmdType == CALLCOMMAND ? 1 : 0;
    EXPECT_EQ(nCalls, 1);  // the end program only
}

TEST(PrintJob, LayersGroupByHeightAndSwitchNozzlesOnce)
{
    auto task = MakeJobTask(kTaskFlagNoRaft | (2 << kTaskFlagNozzleCountShift));
    AddSecondMaterial(*task);
    const auto path = [](float z, int nID, int nExtruder)
    {
        PathRecipe recipe{LinePoints(100, 100, z, 1, 3, 0.1f)};
        recipe.nPathID = nID;
        recipe.nExtruder = nExtruder;
        return recipe;
    };
    ScanLayerList& layers = task->m_ScanModel.m_LayerList;
    layers.push_back(MakeJobLayer(0.2f, 1, 0, {path(0.2f, 1, 0)}));
    layers.push_back(MakeJobLayer(0.4f, 2, 0, {path(0.4f, 2, 0)}));
    // Same height and number as the layer before, but the other nozzle: the two form one group
    // with a nozzle switch inside it.
    layers.push_back(MakeJobLayer(0.4f, 2, 1, {path(0.4f, 3, 1)}));
    layers.push_back(MakeJobLayer(0.6f, 3, 0, {path(0.6f, 99, 0)}));
    // A layer with this flag is passed over, so its path ID 99 must not show up in the text, nor
    // its number 3 in the time map.
    layers.back()->m_nFlags |= kLayerFlagLeftOut;
    CPrintJob job;
    job.AddTask(task.get());
    ASSERT_EQ(job.m_nNozzle, 2);
    const std::string strText = CreateJobGCode(job, TestPrinter());

    EXPECT_EQ(CountLines(strText, ";begin switch nozzle, from 0 to 1"), 1);
    const size_t nSecondLayer = strText.find("SET 10 2\n");
    ASSERT_NE(nSecondLayer, std::string::npos);
    // The search returns the first match, so this places the switch after layer 2 has begun:
    // nozzle 0 prints its share of the height first.
    EXPECT_GT(strText.find(";begin switch nozzle, from 0 to 1"), nSecondLayer);
    EXPECT_EQ(CountLines(strText, "SET 10 "), 3);  // layer 2 once per nozzle
    EXPECT_EQ(strText.find("ID:99"), std::string::npos);
    // The two layers at 0.4 have the same number and share one entry, which leaves 1 and 2.
    ASSERT_EQ(job.m_LayerTimeMap.size(), 2u);
    EXPECT_EQ(job.m_LayerTimeMap.begin()->first, 1);
    // The job ends on nozzle 1; having printed its last layer there, it does not switch back.
    EXPECT_EQ(job.m_nCurNozzle, 1);
}

TEST(PrintJob, PauseLayerPausesBeforeItsPaths)
{
    auto task = TwoLayerTask();
    task->m_ScanModel.m_LayerList.back()->m_nFlags |= kLayerFlagPause;
    CPrintJob job;
    job.AddTask(task.get());
    const std::string strText = CreateJobGCode(job, TestPrinter());
    // The expected text runs on into the header of the layer's first path, so nothing may come
    // between the pause and the path. The head lifts to Z30, the pause commands follow, and a
    // second jog brings it back down.
    const std::string strPause =
        "JOG 10 Z30\nOUT 4 1\nDWELL 500\nOUT 4 0\nSET 12 1\nSET 16 3\n"
        "JOG 10 Z0.2\n;------------\n;Path-- flag:0, ID:1";
    const size_t nPause = strText.find(strPause);
    ASSERT_NE(nPause, std::string::npos);
    EXPECT_GT(nPause, strText.find("SET 10 2\n"));
    EXPECT_EQ(strText.find("JOG 10 Z30"), nPause);  // once
}

TEST(PrintJob, AbortBeforeGenerationAddsNothing)
{
    auto task = TwoLayerTask();
    // Set before the job starts. A job can be stopped through its own abort flag or through a flag
    // of the caller's that it only points to, and both have to act alike.
    std::atomic<int> stop{1};
    for (const bool bStopFlag : {false, true})
    {
        SCOPED_TRACE(bStopFlag ? "the caller's stop flag" : "the job's abort flag");
        CPrintJob job;
        job.AddTask(task.get());
        if (bStopFlag)
            job.m_pStop = &stop;
        else
            job.m_nAbort = 1;
        EXPECT_EQ(job.CreatePrintJob(TestPrinter()), kJobNotGenerated);
        EXPECT_TRUE(job.m_Commands.empty());
        // The buffer is closed even though it is empty, so that a consumer can tell this from a
        // program that is still being written.
        EXPECT_TRUE(job.m_Commands.IsFinished());
        EXPECT_EQ(job.m_nGenerating, 0);
    }

    // A job without tasks ends the same way: nothing generated, buffer closed.
    CPrintJob empty;
    EXPECT_EQ(empty.CreatePrintJob(TestPrinter()), kJobNotGenerated);
    EXPECT_TRUE(empty.m_Commands.IsFinished());
}

TEST(PrintJob, AbortDuringGenerationStillEndsTheProgram)
{
    auto task = MakeJobTask();
    for (int i = 0; i < 40; ++i)
    {
        const float z = 0.2f * float(i + 1);
        task->m_ScanModel.m_LayerList.push_back(
            MakeJobLayer(z, i + 1, 0, {PathRecipe{LinePoints(50, 50, z, 0.5f, 100, 0.02f)}}));
    }
    // A complete run of the same task gives the record count that a stopped run has to stay below.
    CPrintJob full;
    full.AddTask(task.get());
    ASSERT_EQ(full.CreatePrintJob(TestPrinter()), kJobGenerated);

    // A printer takes the records from a ring and stops the job early on.
    for (const bool bStopFlag : {false, true})
    {
        SCOPED_TRACE(bStopFlag ? "the caller's stop flag" : "the job's abort flag");
        CPrintJob job;
        std::atomic<int> stop{0};
        job.m_pStop = &stop;
        job.AddTask(task.get());
        // A ring of the smallest size keeps the generator only a little ahead of the consumer.
        // With room for the whole program, generation could be over before the stop is raised.
        ASSERT_EQ(job.m_Commands.Reset(CMotionCmdBuffer::kMinRingCapacity, 0),
                  CMotionCmdBuffer::kMinRingCapacity);
        std::vector<MotionCmd> taken;
        // The consumer has to run before generation starts: the ring holds only part of the
        // program, and space is made by taking records out.
        std::thread printer(
            [&]
            {
                MotionCmd cmd;
                // The loop ends with the first result other than a taken record, which comes once
                // the finished program has been emptied.
                while (job.m_Commands.Pop(cmd) == CMotionCmdBuffer::kPopTaken)
                {
                    taken.push_back(cmd);
                    if (taken.size() == 300)
                        (bStopFlag ? stop : job.m_nAbort) = 1;
                }
            });
        const int nResult = job.CreatePrintJob(TestPrinter());
        // The other thread fills the vector without a lock, so it may be read only after the join.
        printer.join();
        // A job stopped after it has begun still counts as generated, because its records are
        // already on their way and the program is brought to a proper end.
        EXPECT_EQ(nResult, kJobGenerated);
        ASSERT_GT(taken.size(), 300u);
        EXPECT_LT(taken.size(), full.m_Commands.size());
        // The closing sequence has to be whole despite the stop: two jogs, one SET, CALL 5 and
        // three end records.
        const std::vector<MotionCmd> tail(taken.end() - 7, taken.end());
        std::vector<ExpectedCmd> expected = JogPair(150, 3, 150, 3, 10000, 0, 10000, -20);
        expected.push_back({SETCOMMAND, {IntWord(1, 22), IntWord(2, 0)}});
        expected.push_back({CALLCOMMAND, {IntWord(1, 5)}});
        for (int i = 0; i < 3; ++i)
            expected.push_back({ENDCOMMAND, {}});
        EXPECT_TRUE(SameProgram(tail, expected));
    }
}

TEST(PrintJob, JobsDoNotOwnTheirTasks)
{
    auto task = TwoLayerTask();
    {
        CPrintJob job;
        job.AddTask(task.get());
        // The same task is listed twice, which is harmless as long as the list is cleared without
        // deleting.
        job.AddTask(task.get());
        job.ClearTasks(false);
        EXPECT_TRUE(job.m_TaskList.empty());
        // Added again so that the job is destroyed with a task still in its list; the check after
        // the block reads the task once the job is gone.
        job.AddTask(task.get());
    }
    EXPECT_EQ(task->m_ScanModel.m_LayerList.size(), 2u);  // still whole
    // Made with plain new, because ClearTasks(true) deletes the task; a unique_ptr would delete it
    // a second time.
    auto owned = new CPrintTask;
    CPrintJob job;
    job.AddTask(owned);
    job.ClearTasks(true);  // ASan reports a leak or a double free otherwise
}

TEST(PrintJob, CalibrationScalesAndShearsEachLayerByItsHeight)
{
    PrinterInfo printer = TestPrinter();
    printer.AxisScaleError.XScaleError = 0.005;
    printer.AxisScaleError.YScaleError = -0.01;
    printer.AxisScaleError.ZScaleError = 0.02;
    printer.AxisScaleError.XYScale = 0.001;
    // These two shear x and y in proportion to the height, so at z = 2 they add 0.5 * 2 = 1 to x
    // and take 0.25 * 2 = 0.5 from y.
    printer.AxisScaleError.XZScale = 0.5;
    printer.AxisScaleError.YZScale = -0.25;
    std::unique_ptr<CScanLayer> layer(
        MakeJobLayer(2.0f, 1, 0, {PathRecipe{{ScanPoint{10, 20, 2.0f, 0, 0, 0}}}}));
    const float scale[3] = {1.01f, 1.0f, 1.1f};
    CalibrateLayerList({layer.get()}, printer, scale);
    const ScanPoint& p = layer->m_PathList.front()->m_vecList.front();
    // The shear uses the height before scaling. 1.005 * 10 + 0.5 * 2 gives 11.05, whereas the
    // scaled height of 2.16 would give 11.13.
    EXPECT_NEAR(p.x(), (1.01 - 0.005) * 10 + 0.5 * 2, 1e-5);
    // Likewise y takes the x from before the correction: 0.001 * 10 + 1.01 * 20 - 0.5 = 19.71.
    // Using the new x of 11.05 would be off by about 0.001, well beyond the tolerance.
    EXPECT_NEAR(p.y(), 0.001 * 10 + (1.0 + 0.01) * 20 - 0.25 * 2, 1e-5);
    EXPECT_NEAR(p.z(), (1.1 - 0.02) * 2, 1e-5);
    // The layer's own height has to follow its points, 1.08 * 2 = 2.16 for both.
    EXPECT_NEAR(layer->m_fZ, (1.1 - 0.02) * 2, 1e-5);
}

// ---------------------------------------------------------------------------
// Job files

class JobFile : public testing::Test
{
protected:
    // A fatal failure here makes the test framework skip the test body, so each test can count on
    // a finished program. The path is only a name at this point; no file has been written yet.
    void SetUp() override
    {
        m_Task = TwoLayerTask();
        m_Job.AddTask(m_Task.get());
        ASSERT_EQ(m_Job.CreatePrintJob(TestPrinter()), kJobGenerated);
        m_strPath = m_Dir.File("job.prog");
    }
    std::u16string Wide(const std::string& strPath) const { return Utf8ToWidePath(strPath); }

    TempDir m_Dir;
    // Stands before the job, which points to it, and so outlives it.
    std::unique_ptr<CPrintTask> m_Task;
    CPrintJob m_Job;
    std::string m_strPath;
};

TEST_F(JobFile, RoundTripCanBeSavedAgain)
{
    ASSERT_EQ(m_Job.SaveJobFile(Wide(m_strPath), kTaskFileVersion), kJobFileOk);
    EXPECT_EQ(m_Job.m_Commands.ListPosition(), 0u);  // the program was not consumed
    CPrintJob loaded;
    // The second argument tells whether the file is bare records: 0 expects the header first, 1
    // takes the file as records from its first byte.
    ASSERT_EQ(loaded.LoadJobFile(Wide(m_strPath), 0), kJobFileOk);
    EXPECT_STREQ(loaded.m_TaskInfo.szTaskName, "cube");
    ASSERT_EQ(loaded.m_Commands.size(), m_Job.m_Commands.size());
    for (size_t i = 0; i < loaded.m_Commands.size(); ++i)
        ASSERT_EQ(std::memcmp(&loaded.m_Commands[i], &m_Job.m_Commands[i], kMotionCmdBytes), 0);
    EXPECT_TRUE(loaded.m_Commands.IsFinished());

    const std::string strAgain = m_Dir.File("again.prog");
    ASSERT_EQ(loaded.SaveJobFile(Wide(strAgain), kTaskFileVersion), kJobFileOk);
    // Saving the loaded job gives the same bytes, so header and records lose nothing on the way
    // through a file.
    EXPECT_EQ(ReadWholeFile(strAgain), ReadWholeFile(m_strPath));
}

TEST_F(JobFile, PartialRecordIsDroppedWithAReport)
{
    ASSERT_EQ(m_Job.SaveJobFile(Wide(m_strPath), kTaskFileVersion), kJobFileOk);
    std::string strBytes = ReadWholeFile(m_strPath);
    // Cutting 7 bytes damages only the last record. The load still succeeds with one record fewer
    // and reports the remainder through the assertion counted below.
    strBytes.resize(strBytes.size() - 7);
    ASSERT_TRUE(WriteWholeFile(m_strPath, strBytes));
    AssertRecorder recorder;
    CPrintJob loaded;
    ASSERT_EQ(loaded.LoadJobFile(Wide(m_strPath), 0), kJobFileOk);
    EXPECT_EQ(recorder.Count("nPartialBytes == 0"), 1);
    EXPECT_EQ(loaded.m_Commands.size(), m_Job.m_Commands.size() - 1);

    // Without the header the whole file is records.
    CPrintJob bare;
    ASSERT_EQ(bare.LoadJobFile(Wide(m_strPath), 1), kJobFileOk);
    // The header's bytes are read as records too, and the whole division drops the incomplete rest
    // at the end.
    EXPECT_EQ(bare.m_Commands.size(), strBytes.size() / kMotionCmdBytes);
}

TEST_F(JobFile, RefusedWithoutAFinishedProgramOrAFile)
{
    CPrintJob unfinished;
    unfinished.AddTask(m_Task.get());
    // Pushing a record does not finish the program, and a job whose program is still open must not
    // be saved.
    unfinished.m_Commands.Push(MakeEndCommand());
    EXPECT_EQ(unfinished.SaveJobFile(Wide(m_strPath), kTaskFileVersion), kJobFileFailed);
    // The refused save leaves no content behind at the path.
    EXPECT_EQ(ReadWholeFile(m_strPath), "");
    EXPECT_EQ(m_Job.LoadJobFile(Wide(m_Dir.File("missing.prog")), 0), kJobFileFailed);
    EXPECT_EQ(m_Job.SaveJobFile(Wide(m_Dir.File("no/such/folder.prog")), kTaskFileVersion),
              kJobFileFailed);
    // A header that is cut short.
    ASSERT_TRUE(WriteWholeFile(m_strPath, std::string(100, '\0')));
    EXPECT_EQ(m_Job.LoadJobFile(Wide(m_strPath), 0), kJobFileFailed);
}

// ---------------------------------------------------------------------------
// Merging

TEST(PrintJobMerge, FirstFailingCheckGivesItsCode)
{
    struct Case
    {
        const char* szName;
        // A plain function pointer, so the lambdas in the table cannot capture and work only on
        // the two tasks passed to them.
        void (*change)(CPrintTask& first, CPrintTask& second);
        int nExpected;
    };
    // Each entry starts from two equal tasks and spoils just what its check looks at. A different
    // layer thickness is refused only when both tasks carry flag 0x20; without the flag the same
    // difference merges.
    const Case cases[] = {
        {"equal", [](CPrintTask&, CPrintTask&) {}, kJobOk},
        {"nozzle", [](CPrintTask&, CPrintTask& t) { t.m_TaskInfo.fNozzleDiameter = 0.6f; },
         kJobNozzleDiametersDiffer},
        {"raft", [](CPrintTask&, CPrintTask& t) { t.m_TaskInfo.nTaskFlags = 0; }, kJobRaftDiffers},
        {"dual", [](CPrintTask&, CPrintTask& t) { t.m_TaskInfo.nTaskFlags |= 0x20; },
         kJobNozzleCount},
        {"thickness",
         [](CPrintTask& f, CPrintTask& t)
         {
             // Set in both tasks, because a difference in this flag would already fail as a nozzle
             // count mismatch before the thickness is compared.
             f.m_TaskInfo.nTaskFlags |= 0x20;
             t.m_TaskInfo.nTaskFlags |= 0x20;
             t.m_TaskInfo.fLayerThickness = 0.3f;
         },
         kJobLayerThickness},
        {"thickness single",
         [](CPrintTask&, CPrintTask& t) { t.m_TaskInfo.fLayerThickness = 0.3f; }, kJobOk},
        {"model", [](CPrintTask&, CPrintTask& t) { t.m_TaskInfo.PrinterModels = {10001}; },
         kJobPrinterModel},
        {"material", [](CPrintTask&, CPrintTask& t) { t.m_TaskInfo.Mats[0].nMaterialID = 1; },
         kJobMaterial1},
        {"second material",
         [](CPrintTask& f, CPrintTask& t)
         {
             f.m_TaskInfo.nTaskFlags |= 0x20;
             t.m_TaskInfo.nTaskFlags |= 0x20;
             AddSecondMaterial(f);
             AddSecondMaterial(t);
             // The first materials still match, so the code returned is the one for the second
             // material.
             t.m_TaskInfo.Mats[1].nMaterialID = 7;
         },
         kJobMaterial2},
        // The nozzle is checked before the model: the first failure wins.
        {"nozzle and model",
         [](CPrintTask&, CPrintTask& t)
         {
             t.m_TaskInfo.fNozzleDiameter = 0.6f;
             t.m_TaskInfo.PrinterModels = {10001};
         },
         kJobNozzleDiametersDiffer},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        auto first = MakeJobTask();
        auto second = MakeJobTask();
        // The print times add up to 150 in the merged header, while the layer count of 7 and the
        // size of 90 are taken over from the second task.
        first->m_TaskInfo.fPrintTime = 100.0f;
        second->m_TaskInfo.fPrintTime = 50.0f;
        second->m_TaskInfo.nLayerCount = 7;
        second->m_TaskInfo.dSizeX[1] = 90.0f;
        c.change(*first, *second);
        CPrintJob job;
        job.AddTask(first.get());
        job.AddTask(second.get());
        TaskInfo header;
        PrintParams params;
        EXPECT_EQ(job.MergeTaskInfos(header, params), c.nExpected);
        if (c.nExpected == kJobOk)
        {
            EXPECT_EQ(header.fPrintTime, 150.0f);
            EXPECT_EQ(header.nLayerCount, 7);
            EXPECT_EQ(header.dSizeX[1], 90.0f);
            EXPECT_EQ(header.MatUsage[0], 10.0f);
        }
    }
    AssertRecorder recorder;
    CPrintJob empty;
    TaskInfo header;
    PrintParams params;
    // A merge without tasks returns a code of its own and also trips an assertion, which the
    // recorder counts.
    EXPECT_EQ(empty.MergeTaskInfos(header, params), kJobNoTasks);
    EXPECT_EQ(recorder.Count("!m_TaskList.empty()"), 1);
}

// A task with a raft: first layers numbered 0 and 1, then layer 2.
std::unique_ptr<CPrintTask> RaftTask(float x)
{
    // No flags means that the no-raft flag is missing, so this task has a raft. It has one path on
    // its first layer and two on the second.
    auto task = MakeJobTask(0);
    const auto path = [x](float z) { return PathRecipe{SquarePoints(x, 50, z, 10, 0.3f)}; };
    task->m_ScanModel.m_LayerList.push_back(MakeJobLayer(0.2f, 1, 0, {path(0.2f)}));
    task->m_ScanModel.m_LayerList.push_back(MakeJobLayer(0.4f, 2, 0, {path(0.4f), path(0.4f)}));
    return task;
}

TEST(PrintJobMerge, RaftTasksShareOneFirstLayerThatSurvivesASave)
{
    TempDir dir;
    std::unique_ptr<CPrintTask> loaded[2];
    for (int i = 0; i < 2; ++i)
    {
        const std::string strPath = dir.File("task" + std::to_string(i) + ".tsk");
        auto task = RaftTask(20.0f + 40.0f * float(i));
        ASSERT_EQ(SaveTask(*task, strPath), kTaskSaveOk);
        // Loading with true leaves the layers in the file, as the check two lines down makes sure,
        // so the merge has to join first layers whose paths are not in memory.
        loaded[i] = LoadTask(strPath, true);
        ASSERT_TRUE(loaded[i]);
        ASSERT_TRUE(loaded[i]->m_ScanModel.m_LayerList.front()->IsFileBacked());
    }
    CPrintJob job;
    job.AddTask(loaded[0].get());
    job.AddTask(loaded[1].get());
    CPrintTask merged;
    ASSERT_EQ(job.MergeTasks(merged), kJobOk);
    const ScanLayerList& layers = merged.m_ScanModel.m_LayerList;
    // Two tasks of two layers give three: one first layer made from both, and each task's second
    // layer.
    ASSERT_EQ(layers.size(), 3u);
    // The shared layer exists in neither file, so it has to hold its paths in memory, one from
    // each task.
    EXPECT_FALSE(layers.front()->IsFileBacked());
    EXPECT_EQ(layers.front()->GetPathList()->size(), 2u);
    float fMin[3];
    float fMax[3];
    layers.front()->GetBox(fMin, fMax);
    EXPECT_FLOAT_EQ(fMin[0], 20.0f);  // the box of both first layers
    // The squares are 10 mm wide and start at x = 20 and x = 60, so the joint box reaches 60 + 10
    // = 70.
    EXPECT_FLOAT_EQ(fMax[0], 70.0f);

    const std::string strMerged = dir.File("merged.tsk");
    // Saving writes out the shared layer from memory, and the reload shows that both of its paths
    // got into the new file.
    ASSERT_EQ(SaveTask(merged, strMerged), kTaskSaveOk);
    auto again = LoadTask(strMerged);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->m_ScanModel.m_LayerList.size(), 3u);
    EXPECT_EQ(again->m_ScanModel.m_LayerList.front()->m_PathList.size(), 2u);
}

TEST(PrintJobMerge, NoRaftTasksKeepTheirLayersInHeightOrder)
{
    auto first = TwoLayerTask();
    auto second = TwoLayerTask();
    first->m_TaskInfo.fPrintTime = 30.0f;
    second->m_TaskInfo.fPrintTime = 30.0f;
    // Raised from 0.2 to 0.3 so that it has to be sorted in between the first task's layers;
    // simply appending one list to the other would give 0.2, 0.4, 0.3, 0.4.
    second->m_ScanModel.m_LayerList.front()->m_fZ = 0.3f;
    CPrintJob job;
    job.AddTask(first.get());
    job.AddTask(second.get());
    CPrintTask merged;
    ASSERT_EQ(job.MergeTasks(merged), kJobOk);
    std::vector<float> heights;
    for (const CScanLayer* layer : merged.m_ScanModel.m_LayerList)
        heights.push_back(layer->m_fZ);
    // Without a raft no layers are joined: all four remain, including the two of equal height.
    EXPECT_EQ(heights, (std::vector<float>{0.2f, 0.3f, 0.4f, 0.4f}));
    EXPECT_EQ(merged.m_TaskInfo.fPrintTime, 60.0f);
}

}  // namespace
