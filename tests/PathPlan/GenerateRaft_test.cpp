/*
 * Exercises the raft generator through whole runs and then step by step. The first tests build a
 * small task, pass it to CreateRaft inside a job maker that already holds the printer's record,
 * and inspect the layers that come back: a prime line at index 0, then the raft layers unless the
 * task declines them. The later tests call the single steps: height compensation from a table,
 * hatching, joining hatch segments into polylines, and placing the prime line. Layers use float
 * millimetres while hatching works on an integer grid, so the tests scale by kGridScale, where 200
 * units come out as 20 mm.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PathPlan/GenerateRaft.h"
#include "PathPlan/ctask.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{

// A task whose first layer holds a 20 mm square at (100, 100).
std::unique_ptr<CPrintTask> SquareTask(int nTaskFlags)
{
    // The square's lower corner is at (100, 100), so it reaches 120 in x and y. The expected
    // bounds of 99 and 121 and the prime line at x 122 in the tests below all derive from this.
    auto task = MakeJobTask(nTaskFlags);
    task->m_ScanModel.m_LayerList.push_back(
        MakeJobLayer(0.2f, 1, 0, {PathRecipe{SquarePoints(100, 100, 0.2f, 20, 0.5f)}}));
    task->m_ScanModel.m_LayerList.push_back(
        MakeJobLayer(0.4f, 2, 0, {PathRecipe{SquarePoints(100, 100, 0.4f, 20, 0.5f)}}));
    return task;
}

// Runs one raft creation in its constructor and keeps the maker alive beside the result, so a test
// can read the generator's parameters as well as the layers. The tasks come in as plain pointers
// and stay owned by the test.
struct RaftRun
{
    CJobMaker maker;
    CPrintTask raft;
    // 1 when a raft task was made, 0 when the task list was empty.
    int nResult = 0;
    explicit RaftRun(const PrintTaskList& tasks, const PrinterInfo& printer = TestPrinter())
    {
        // The printer's record has to come before CreateRaft: it limits where the prime line may
        // lie and fills the compensation table.
        maker.SetPrinterConfig(printer);
        nResult = maker.m_RaftGenerator.CreateRaft(tasks, raft);
    }
    // Refers into raft, so the result must not be used after this object is gone.
    const ScanLayerList& Layers() const { return raft.m_ScanModel.m_LayerList; }
};

// Declining the raft does not give an empty result: one layer with the prime line remains.
TEST(Raft, WithoutRaftOnlyThePrimeLine)
{
    auto task = SquareTask(kTaskFlagNoRaft);
    RaftRun run({task.get()});
    ASSERT_EQ(run.nResult, 1);
    EXPECT_STREQ(run.raft.m_TaskInfo.szTaskName, "NoRaft Task");
    // An ASSERT, since front() on an empty list would be undefined.
    ASSERT_EQ(run.Layers().size(), 1u);
    const CScanLayer& prime = *run.Layers().front();
    EXPECT_FLOAT_EQ(prime.m_fZ, -0.02f);
    EXPECT_TRUE(prime.m_nFlags & kLayerFlagRaft);
    ASSERT_EQ(prime.m_PathList.size(), 1u);
    const std::vector<ScanPoint>& points = prime.m_PathList.front()->m_vecList;
    ASSERT_EQ(points.size(), 3u);
    // Beside the first layers (x 120 + 2) and before them (y 100 - 10).
    EXPECT_FLOAT_EQ(points[0].x(), 122.0f);
    EXPECT_FLOAT_EQ(points[0].y(), 90.0f);
    // From y 90 the line runs 60 mm towards larger y.
    EXPECT_FLOAT_EQ(points[2].y(), 150.0f);
    EXPECT_FLOAT_EQ(points[1].a(), 60.0f);  // extrusion factor 1 over 60 mm
    // 60 mm at 15 mm/s, so 4 s.
    EXPECT_FLOAT_EQ(prime.m_fPrintTime, 60.0f / 15.0f);
    // The raft task takes the first task's parameter block.
    EXPECT_EQ(std::memcmp(&run.raft.m_PrintParams, &task->m_PrintParams, sizeof(PrintParams)), 0);

    // Without a task there is no first layer to work from, so not even the prime line is made.
    RaftRun none({});
    EXPECT_EQ(none.nResult, 0);
    EXPECT_TRUE(none.Layers().empty());
}

// The full raft: index 0 is the prime line's layer and indexes 1 to 4 are the raft layers, so raft
// layer n of the generator, counted from 0, is found at layers[n + 1].
TEST(Raft, RaftOfFiveLayersUnderTheFirstLayer)
{
    auto task = SquareTask(0);
    RaftRun run({task.get()});
    ASSERT_EQ(run.nResult, 1);
    EXPECT_STREQ(run.raft.m_TaskInfo.szTaskName, "Raft Task");
    const ScanLayerList& layers = run.Layers();
    ASSERT_EQ(layers.size(), 5u);
    EXPECT_TRUE(layers[0]->m_nFlags & kLayerFlagRaft);
    EXPECT_FLOAT_EQ(layers[0]->m_fZ, -0.02f);
    // The 4 s of the prime line as before, plus 100 s that appear only when raft layers follow.
    EXPECT_FLOAT_EQ(layers[0]->m_fPrintTime, 60.0f / 15.0f + 100.0f);
    for (int n = 1; n <= 4; ++n)
    {
        SCOPED_TRACE(n);
        const CScanLayer& layer = *layers[size_t(n)];
        EXPECT_EQ(layer.GetLayerNumber(), n);
        // The first raft layer lies at height 0 and each next one 0.3 mm higher, which puts layer
        // 4 at 3 * 0.3 = 0.9 mm.
        EXPECT_FLOAT_EQ(layer.m_fZ, float(n - 1) * 0.3f);
        ASSERT_FALSE(layer.m_PathList.empty());
        EXPECT_GT(layer.m_fMaterialUsage, 0.0f);
        for (const CScanPath* path : layer.m_PathList)
        {
            EXPECT_EQ(path->m_nPathFlag, 0x8);
            EXPECT_EQ(path->m_nPathID, 0);
            // The square spans 100 to 120, so growing it by 1 mm gives 99 to 121; the 1e-4 allows
            // for float rounding.
            for (const ScanPoint& p : path->m_vecList)
            {
                // Within the first layer grown by 1 mm.
                EXPECT_GE(p.x(), 99.0f - 1e-4f);
                EXPECT_LE(p.x(), 121.0f + 1e-4f);
                EXPECT_GE(p.y(), 99.0f - 1e-4f);
                EXPECT_LE(p.y(), 121.0f + 1e-4f);
            }
        }
    }
    // The base layers carry the closed outline, the top layers only lines.
    const auto hasClosedPath = [](const CScanLayer& layer)
    {
        // The ends are compared exactly because a closed outline returns to the very grid point it
        // started from, and equal grid points convert to equal floats. z is left out: on the first
        // raft layer the front point is the raised one, which shares only x and y with the point
        // below it.
        for (const CScanPath* path : layer.m_PathList)
        {
            const ScanPoint& a = path->m_vecList.front();
            const ScanPoint& b = path->m_vecList.back();
            if (a.x() == b.x() && a.y() == b.y())
                return true;
        }
        return false;
    };
    EXPECT_TRUE(hasClosedPath(*layers[1]));
    EXPECT_TRUE(hasClosedPath(*layers[2]));
    EXPECT_FALSE(hasClosedPath(*layers[3]));
    // The first raft layer's paths drop 1 mm onto their first point.
    const std::vector<ScanPoint>& first = layers[1]->m_PathList.front()->m_vecList;
    EXPECT_FLOAT_EQ(first[0].z(), 1.0f);
    EXPECT_FLOAT_EQ(first[1].z(), 0.0f);
    EXPECT_EQ(first[0].x(), first[1].x());
    // The raised point already carries an extrusion value of 2, although the path has covered no
    // distance in x and y yet.
    EXPECT_FLOAT_EQ(first[0].a(), 2.0f);
    // Temperatures: the material's plus the tune (5) on layer 0, half of it
    // on layer 1.
    EXPECT_EQ(layers[1]->m_PathList.front()->m_nTemperature, 215);
    // Half of 5 is cut to the whole number 2, giving 210 + 2 = 212; from the next layer on the
    // material's own 210 applies.
    EXPECT_EQ(layers[2]->m_PathList.front()->m_nTemperature, 212);
    EXPECT_EQ(layers[3]->m_PathList.front()->m_nTemperature, 210);
}

// Zero, negative and NaN values are each replaced by a default, and the raft is still made with
// its five layers.
TEST(Raft, UnusableParametersFallBackToDefaults)
{
    auto task = SquareTask(0);
    PrintParams& p = task->m_PrintParams;
    p.fRaftThick = 0.0f;
    p.fRaftWidth = -1.0f;
    p.nRaftLineCount[0] = 0;
    p.nRaftLineCount[2] = -3;
    p.fRaftSpeed[0] = 0.0f;
    p.fRaftSpeed[3] = -5.0f;
    // NaN compares false with every number, so a check of the form "x <= 0" alone would let it
    // pass.
    p.fRaftExtrude[1] = NAN;
    // Set up ahead of the run, because RaftRun already calls CreateRaft in its constructor.
    AssertRecorder recorder;
    RaftRun run({task.get()});
    // Seven values are bad, yet they are reported together in one assert.
    EXPECT_EQ(recorder.Count("bRaftParamsUsable"), 1);
    ASSERT_EQ(run.Layers().size(), 5u);
    const CRaftGenerator& raft = run.maker.m_RaftGenerator;
    EXPECT_FLOAT_EQ(raft.m_fRaftThick, 0.25f);
    EXPECT_FLOAT_EQ(raft.m_fRaftWidth, 1.0f);
    // A line count of 0 ends up as a spacing of 1, not as 0.
    EXPECT_EQ(raft.m_nLineSpacing[0], 1);
    EXPECT_FLOAT_EQ(raft.m_fSpeed[0], 50.0f);
    EXPECT_FLOAT_EQ(raft.m_fExtrude[1], 1.0f);
    // Three thicknesses of the default 0.25 mm lie below the fourth raft layer.
    EXPECT_FLOAT_EQ(run.Layers()[4]->m_fZ, 0.75f);
    for (const CScanLayer* layer : run.Layers())
    {
        // A speed of 0 that got through would show here as an infinite time, and a NaN extrusion
        // factor as a NaN in a.
        EXPECT_TRUE(std::isfinite(layer->m_fPrintTime));
        for (const CScanPath* path : layer->m_PathList)
            for (const ScanPoint& point : path->m_vecList)
                ASSERT_TRUE(std::isfinite(point.z()) && std::isfinite(point.a()));
    }
}

// A raft line width from a hostile task file, on a build area around the
// origin: the hatch arithmetic stays inside 64 bits (the sanitizers watch it).
TEST(Raft, AbsurdlyWideRaftLinesStayInsideTheGrid)
{
    auto task = SquareTask(0);
    // Moves the square from 100..120 to -10..10, so the grid coordinates have both signs.
    TranslateLayerList(task->m_ScanModel.m_LayerList, -110, -110, 0);
    // Finite and positive, but at 10 grid units to the millimetre it is 1e21, while an int64_t
    // ends near 9.2e18. Converting such a float straight to an integer would be undefined.
    task->m_PrintParams.fRaftWidth = 1e20f;
    PrinterInfo printer = TestPrinter();
    printer.dXMin = printer.dYMin = -125;
    printer.dXMax = printer.dYMax = 125;
    RaftRun run({task.get()}, printer);
    ASSERT_EQ(run.Layers().size(), 5u);
    // The limit is the build area's 125 mm plus 1 mm.
    for (const CScanLayer* layer : run.Layers())
        for (const CScanPath* path : layer->m_PathList)
            for (const ScanPoint& point : path->m_vecList)
                ASSERT_TRUE(std::fabs(point.x()) <= 126 && std::fabs(point.y()) <= 126);
}

TEST(Raft, TemperatureTuneOfAnyTaskSaturates)
{
    auto task = SquareTask(0);
    // 3e9 is above the largest int, 2147483647, so the tune has to be limited before it becomes
    // one.
    task->m_PrintParams.fRaftTempTune = 3e9f;
    // Taking over a task's parameters needs neither a job maker nor a printer record.
    CRaftGenerator raft;
    raft.UpdateRaftParam(*task);
    // The tune saturates first, and adding 210 to it would overflow, so the sum is held at the
    // largest int as well. Half the tune, 1073741823, leaves room for the 210 on the next layer.
    EXPECT_EQ(raft.m_LayerParams[0].nTemperature, 2147483647);
    EXPECT_EQ(raft.m_LayerParams[1].nTemperature, 210 + 2147483647 / 2);  // half the saturated tune
    EXPECT_EQ(raft.m_LayerParams[2].nTemperature, 210);
}

// Bad first layers cost the raft its paths but not its layers: the count stays at five.
TEST(Raft, UnreadableOrMissingFirstLayersStillGiveTheRaftLayers)
{
    TempDir dir;
    const std::string strPath = dir.File("task.tsk");
    auto saved = SquareTask(0);
    ASSERT_EQ(SaveTask(*saved, strPath), kTaskSaveOk);
    // Loading has to precede emptying the file: the task itself is then valid, and the failure
    // comes only when its layers are read.
    auto task = LoadTask(strPath, true);
    ASSERT_TRUE(task);
    // The file shrinks under the task: its layers can no longer be read.
    ASSERT_TRUE(WriteWholeFile(strPath, ""));
    // A null entry in front of the unreadable layers puts both kinds of bad layer into one run.
    task->m_ScanModel.m_LayerList.insert(task->m_ScanModel.m_LayerList.begin(), nullptr);
    AssertRecorder recorder;
    RaftRun run({task.get()});
    EXPECT_EQ(recorder.Count("layer"), 1);
    ASSERT_EQ(run.Layers().size(), 5u);
    // Starts at 1 because index 0 holds the prime line, which is not hatched from the model.
    for (size_t i = 1; i < 5; ++i)
        EXPECT_TRUE(run.Layers()[i]->m_PathList.empty());
    // Puts the list back as it was loaded before the task is destroyed.
    task->m_ScanModel.m_LayerList.erase(task->m_ScanModel.m_LayerList.begin());
}

// ---------------------------------------------------------------------------
// Platform compensation

// A generator whose table spans x 0 to 100 and y 0 to 100 with the values.
CRaftGenerator TableGenerator(const double values[9], float fThick = 0.3f)
{
    CRaftGenerator raft;
    raft.m_CompTable.SetTable(3, 3, 0, 100, 0, 100);
    // The values are given row by row and the rows run along x: values[3] goes to row 1, column 0,
    // which is the point x 50, y 0.
    for (int i = 0; i < 9; ++i)
        raft.m_CompTable.SetValue(i / 3, i % 3, values[i]);
    // The thickness is set by hand, since no task's parameters are loaded into this generator.
    raft.m_fRaftThick = fThick;
    return raft;
}

TEST(RaftCompensation, SharesPerLayerAndValuesAtTheBorder)
{
    const double flat[9] = {0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3};
    const CRaftGenerator raft = TableGenerator(flat);
    // The table value w is worked off over three layers: layer n is corrected by w * (3 - n) / 3.
    // With w = 0.3 that is 0.3, 0.2, 0.1 and then 0, and the step between layers is w / 3 = 0.1
    // throughout.
    const float shares[4] = {0.3f, 0.2f, 0.1f, 0.0f};
    for (int n = 0; n < 4; ++n)
    {
        const RaftCompensation c = raft.GetCompensation(50, 50, n);
        EXPECT_NEAR(c.fHeight, shares[n], 1e-6) << n;
        EXPECT_NEAR(c.fStep, 0.1f, 1e-6) << n;
    }

    // Rows run along X: values 0, 0.25, 0.5 at x 0, 50, 100.
    const double ramp[9] = {0, 0, 0, 0.25, 0.25, 0.25, 0.5, 0.5, 0.5};
    const CRaftGenerator slope = TableGenerator(ramp);
    struct Case
    {
        float x, y, fExpected;
    };
    // Inside the table the value is interpolated, so x 25 lies halfway between 0 and 0.25 and
    // gives 0.125. Outside it the nearest border counts: x -40 gives 0 and x 180 gives 0.5. y has
    // no influence, because the three values in a row are equal.
    const Case cases[] = {{25, 50, 0.125f}, {75, 10, 0.375f}, {-40, 50, 0.0f},
                          {180, 50, 0.5f},  {50, -30, 0.25f}, {100, 500, 0.5f}};
    for (const Case& c : cases)
        EXPECT_NEAR(slope.GetCompensation(c.x, c.y, 0).fHeight, c.fExpected, 1e-6)
            << c.x << ", " << c.y;

    CRaftGenerator empty;
    EXPECT_EQ(empty.GetCompensation(50, 50, 0).fHeight, 0.0f);
    CRaftGenerator degenerate = TableGenerator(flat);
    // Equal ends make the table's width 0, which interpolation would divide by; the correction is
    // 0 instead.
    degenerate.m_CompTable.m_dXTo = degenerate.m_CompTable.m_dXFrom;
    EXPECT_EQ(degenerate.GetCompensation(50, 50, 0).fHeight, 0.0f);
}

// A straight line over a sloping table gets extra points, so that its height can follow the slope;
// how many depends on the change of the correction between its ends.
TEST(RaftCompensation, SegmentsSplitWhereTheCorrectionChanges)
{
    const double ramp[9] = {0, 0, 0, 0.25, 0.25, 0.25, 0.5, 0.5, 0.5};
    const CRaftGenerator raft = TableGenerator(ramp);
    const int s = CRaftGenerator::kGridScale;
    struct Case
    {
        float fEndX;
        size_t nPoints;  // lift point, first point, then the rest
    };
    // 0.25 mm of change splits into trunc(0.25 / 0.1 + 1) = 3 parts; 0.1 mm
    // does not split.
    const Case cases[] = {{50.0f, 5}, {20.0f, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fEndX);
        CScanPath path;
        const RaftPath line = {RaftPoint{0, 50 * s}, RaftPoint{int64_t(c.fEndX) * s, 50 * s}};
        raft.ConvertToRaftPath(line, 0, 1.0f, false, path);
        ASSERT_EQ(path.m_vecList.size(), c.nPoints);
        const ScanPoint& last = path.m_vecList.back();
        EXPECT_FLOAT_EQ(last.x(), c.fEndX);
        if (c.nPoints == 5)
        {
            // Indexes 0 and 1 are the raised point and the start, so part k ends at index k + 1. z
            // falls as the table value rises and reaches the full -0.25 at k = 3.
            for (int k = 1; k <= 3; ++k)
                EXPECT_NEAR(path.m_vecList[size_t(k + 1)].z(), -0.25f * float(k) / 3.0f, 1e-6);
        }
        else
        {
            EXPECT_FLOAT_EQ(last.z(), 0.0f);  // the anchor stays
        }
    }

    // Points closer than 0.001 mm in x and y are one; a closed outline starts
    // at its last point and returns to it.
    CScanPath closed;
    const RaftPath square = {RaftPoint{100, 100}, RaftPoint{200, 100}, RaftPoint{200, 100},
                             RaftPoint{200, 200}};
    // The repeated (200, 100) is dropped, leaving three distinct points. Starting at (200, 200)
    // and coming back to it makes four. x changes by 10 mm here, which is 0.05 mm in the table, so
    // no part is divided.
    raft.ConvertToRaftPath(square, 2, 1.0f, true, closed);
    ASSERT_EQ(closed.m_vecList.size(), 4u);  // no lift above layer 0
    // Of the three distinct points just this one has y at 200 units, or 20 mm; the others lie at
    // 10 mm.
    EXPECT_FLOAT_EQ(closed.m_vecList.front().y(), 20.0f);
    EXPECT_FLOAT_EQ(closed.m_vecList.back().y(), 20.0f);
}

// When a layer's correction shrinks, the gap it has to fill is thicker than the nominal layer, and
// the extrusion grows in proportion.
TEST(RaftCompensation, ExtrusionGrowsWithTheStepUpToThreeTimes)
{
    struct Case
    {
        double dValue;  // the table value everywhere
        float fFactor;  // extrusion per mm on layer 3
    };
    // (w / 3 + t) / t with t = 0.3: 0.3 gives 4/3; 9 would give 11, capped.
    const Case cases[] = {{0.0, 1.0f}, {0.3, 4.0f / 3.0f}, {9.0, 3.0f}};
    for (const Case& c : cases)
    {
        const double values[9] = {c.dValue, c.dValue, c.dValue, c.dValue, c.dValue,
                                  c.dValue, c.dValue, c.dValue, c.dValue};
        const CRaftGenerator raft = TableGenerator(values);
        CScanPath path;
        // Layer 3 has no share of the height correction left but still has the step of w / 3 to
        // fill, so a changes while z does not.
        raft.ConvertToRaftPath({RaftPoint{100, 100}, RaftPoint{200, 100}}, 3, 1.0f, false, path);
        ASSERT_EQ(path.m_vecList.size(), 2u);
        // 100 grid units are 10 mm, so a is ten times the factor: 0.3 gives (0.1 + 0.3) / 0.3 =
        // 4/3 and an a of about 13.33.
        EXPECT_NEAR(path.m_vecList[1].a(), 10.0f * c.fFactor, 1e-4) << c.dValue;
        EXPECT_FLOAT_EQ(path.m_vecList[1].z(), 0.9f);  // layer 3 keeps its height
    }
}

// The printer's type chooses the rectangle over which its nine level values are spread.
TEST(RaftCompensation, PrinterModelsSetTheTableRectangle)
{
    struct Case
    {
        int32_t nModel;
        double x0, x1, y0, y1;
    };
    const Case cases[] = {
        {10116, 30, 240, 37, 240},
        {10004, 10, 200, 10, 205},
        {10115, 10, 200, 10, 205},
        {10110, 10, 240, 10, 240},
    };
    for (const Case& c : cases)
    {
        PrinterInfo printer = TestPrinter();
        printer.nPrinterType = c.nModel;
        // The values differ from one another, so a table filled with rows and columns exchanged
        // would be noticed.
        for (int i = 0; i < 9; ++i)
            printer.dLevelGrid[i] = 0.01 * i;
        printer.dLevelGrid[8] = 50.0;  // clamped
        CJobMaker maker;
        maker.SetPrinterConfig(printer);
        const C2DCompTable& table = maker.m_RaftGenerator.m_CompTable;
        EXPECT_EQ(table.m_dXFrom, c.x0) << c.nModel;
        EXPECT_EQ(table.m_dXTo, c.x1) << c.nModel;
        EXPECT_EQ(table.m_dYFrom, c.y0) << c.nModel;
        EXPECT_EQ(table.m_dYTo, c.y1) << c.nModel;
        EXPECT_EQ(table.Value(1, 2), 0.01 * 5);  // value 5: row 1 (along X), column 2
        // The entry of 50 is cut to 10 on its way into the table.
        EXPECT_EQ(table.Value(2, 2), 10.0);
    }
    AssertRecorder recorder;
    CJobMaker maker;
    maker.SetPrinterConfig(TestPrinter());
    // Row 3 lies just past the last row: reading it gives 0 and reports the broken condition once.
    EXPECT_EQ(maker.m_RaftGenerator.m_CompTable.Value(3, 0), 0.0);
    EXPECT_EQ(recorder.Count("row>=0 && row<m_nRows"), 1);
}

// ---------------------------------------------------------------------------
// Hatching and joining

RaftPaths Rectangle(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    // One contour of four corners; the first is not repeated at the end.
    return {{RaftPoint{x0, y0}, RaftPoint{x1, y0}, RaftPoint{x1, y1}, RaftPoint{x0, y1}}};
}

// The hatch lines among a hatch's segments: those on a line k * spacing.
int CountLines(const RaftPaths& segments, int64_t nSpacing, bool bAlongY)
{
    int n = 0;
    for (const RaftPath& s : segments)
    {
        // A hatch also contains connecting pieces along the contour, so a segment counts only when
        // both ends share a coordinate that is a multiple of the spacing and it has some length. A
        // contour edge on such a multiple would be counted too, which is why the counted shapes
        // keep theirs at 5, 95, -10 and 50.
        const int64_t a = bAlongY ? s[0].X : s[0].Y;
        const int64_t b = bAlongY ? s[1].X : s[1].Y;
        n += a == b && a % nSpacing == 0 && s[0] != s[1] ? 1 : 0;
    }
    return n;
}

TEST(RaftHatch, ShortLinesAndTheOneLineRule)
{
    const RaftPaths box = Rectangle(5, 0, 95, 50);
    const RaftRect rect = BoundingRect(box);
    EXPECT_EQ(rect.left, 5);
    // bottom is the largest y of the rectangle, not the smallest.
    EXPECT_EQ(rect.bottom, 50);
    RaftPaths lines;
    // The 50 is the least length a line must have and the 20 is the spacing, both in grid units.
    // Lines exactly 50 long are kept; with 51 below, none are.
    ZigZagHatchX(box, rect, 50, 20, lines);
    EXPECT_EQ(CountLines(lines, 20, true), 4);  // x = 20, 40, 60, 80, each 50 long
    RaftPaths none;
    ZigZagHatchX(box, rect, 51, 20, none);
    EXPECT_EQ(CountLines(none, 20, true), 0);

    // The whole range holds one line (k = 0) with two crossings.
    const RaftPaths narrow = Rectangle(-10, -10, 50, 50);
    RaftPaths x;
    // ZigZagHatchX makes lines of constant x and drops a line that is alone in the range, here x =
    // 0. ZigZagHatchY keeps its lone line y = 0, so the two are not mirror images.
    ZigZagHatchX(narrow, BoundingRect(narrow), 1, 100, x);
    EXPECT_EQ(CountLines(x, 100, true), 0);
    RaftPaths y;
    ZigZagHatchY(narrow, BoundingRect(narrow), 1, 100, y);
    ASSERT_EQ(CountLines(y, 100, false), 1);

    EXPECT_TRUE(BoundingRect({}).right == 0 && BoundingRect({}).bottom == 0);
}

TEST(RaftHatch, ZigZagChainsThroughConnectorsAlongTheContour)
{
    const RaftPaths box = Rectangle(5, 0, 95, 100);
    RaftPaths segments;
    ZigZagHatchX(box, BoundingRect(box), 10, 20, segments);
    RaftPaths joined;
    // The reach is exclusive and the coordinates are whole numbers, so a reach of 1 joins only
    // ends that coincide. The single polyline therefore proves that the connectors meet the lines
    // exactly.
    JoinSegments(segments, joined, 1);
    ASSERT_EQ(joined.size(), 1u);
    // Every line end is on the one polyline.
    for (int64_t x : {20, 40, 60, 80})
    {
        for (int64_t y : {0, 100})
        {
            const RaftPoint p{x, y};
            EXPECT_NE(std::find(joined[0].begin(), joined[0].end(), p), joined[0].end())
                << x << ", " << y;
        }
    }
    // Each step runs along a hatch line or the rectangle, never across it:
    // edges parallel to the lines take part in the connectors too.
    for (size_t i = 1; i < joined[0].size(); ++i)
    {
        const RaftPoint& a = joined[0][i - 1];
        const RaftPoint& b = joined[0][i];
        // A shortcut from (20, 100) to (40, 0) would differ in both coordinates and fail both
        // conditions.
        const bool bAlongLine = a.X == b.X;
        const bool bAlongEdge = a.Y == b.Y && (a.Y == 0 || a.Y == 100);
        EXPECT_TRUE(bAlongLine || bAlongEdge) << a.X << ", " << a.Y << " to " << b.X << ", " << b.Y;
    }
}

TEST(RaftHatch, JoiningByGapAndFirstFreeSegment)
{
    const int s = CRaftGenerator::kGridScale;
    struct Case
    {
        int64_t nGapUnits;
        size_t nPolylines;
    };
    // 1.9 mm apart joins, 2.0 mm does not.
    for (const Case& c : {Case{19, 1}, Case{20, 2}})
    {
        RaftPaths segments;
        AddSegment(RaftPoint{0, 0}, RaftPoint{100, 0}, segments);
        AddSegment(RaftPoint{100 + c.nGapUnits, 0}, RaftPoint{300, 0}, segments);
        RaftPaths joined;
        // The reach is 2 * 10 = 20 units and must not be met: a gap of 19 is below it, a gap of 20
        // is not.
        JoinSegments(segments, joined, 2 * s);
        EXPECT_EQ(joined.size(), c.nPolylines) << c.nGapUnits;
    }
    // From a shared end the first free segment in index order continues the
    // chain, whichever of its ends meets it.
    RaftPaths segments;
    AddSegment(RaftPoint{0, 0}, RaftPoint{10, 0}, segments);
    AddSegment(RaftPoint{20, 0}, RaftPoint{10, 0}, segments);
    AddSegment(RaftPoint{10, 0}, RaftPoint{10, 10}, segments);
    RaftPaths joined;
    // The chain arrives at (10, 0), where both remaining segments have an end. The second segment
    // has the lower index, so it is taken, walked backwards, and leads on to (20, 0). The third is
    // left over and starts a polyline of its own.
    JoinSegments(segments, joined, 1);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0], (RaftPath{{0, 0}, {10, 0}, {20, 0}}));
    EXPECT_EQ(joined[1], (RaftPath{{10, 0}, {10, 10}}));
    EXPECT_EQ(ManhattanLength(joined[0]), 20);
    // Only the sign is returned, not the difference of -8; a difference of two far apart values
    // could overflow.
    EXPECT_EQ(CompareInt64(-5, 3), -1);
}

TEST(RaftPrimeLine, StaysInsideTheBuildArea)
{
    struct Case
    {
        float x, y;
        float fX, fY;  // where the line starts
    };
    // Y from 0 to 250 - 60, never more than 1 mm beyond X max.
    const Case cases[] = {
        {100, 100, 100, 100}, {300, 100, 251, 100}, {100, -50, 100, 0}, {100, 240, 100, 190}};
    // x 300 is pulled back to 250 + 1 = 251. y 240 becomes 190, so that the 60 mm line ends
    // exactly at 250, and y -50 becomes 0.
    for (const Case& c : cases)
    {
        CJobMaker maker;
        maker.SetPrinterConfig(TestPrinter());
        CRaftGenerator& raft = maker.m_RaftGenerator;
        // The task exists only until the end of this statement, so what the prime line needs from
        // it must be in the generator by then.
        raft.UpdateRaftParam(*MakeJobTask());
        ScanLayerList layers;
        raft.AddPrimeLine(c.x, c.y, 0.0f, 60.0f, 210, layers);
        ASSERT_EQ(layers.size(), 1u);
        const std::vector<ScanPoint>& points = layers[0]->m_PathList.front()->m_vecList;
        EXPECT_FLOAT_EQ(points.front().x(), c.fX);
        EXPECT_FLOAT_EQ(points.front().y(), c.fY);
        EXPECT_FLOAT_EQ(points.back().y(), c.fY + 60.0f);
        EXPECT_FLOAT_EQ(points.back().speed(), 3.0f * points.front().speed());
        // The list holds plain pointers and does not delete the layer it was given.
        delete layers[0];
    }
}

}  // namespace
