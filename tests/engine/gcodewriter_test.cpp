/*
 * Checks the G-code that SaveTaskAsGCode writes, byte for byte where it can. MakePath and
 * MakeLayer assemble a task from the points upward; FillGoldenTask and GoldenTree give the small
 * task and the settings whose output is compared with stored files, and FillLargeTask gives one
 * big enough to hit a file size limit. Other tests cover names with line breaks, temperature lines
 * and saves that fail. Output goes into the fixture's temporary folder, and its recorder counts
 * reports.
 */
#include "engine/gcodewriter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PathPlan/GCodeTextFile.h"
#include "foundation/widepath.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/task_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
// In the golden task, the e of a path's first point is the amount its travel may withdraw: 1.5 for
// the first path, 2 for the fourth.
struct PointValues
{
    float x, y, e;
};

// The path is allocated here and not deleted by the tests; it moves into a layer's m_PathList and,
// with the layer, into the task.
CScanPath* MakePath(float fZ, int nExtruder, int nTemp, float fSpeed,
                    const std::vector<PointValues>& points)
{
    auto* path = new CScanPath();
    path->m_nPathFlag = 1;
    path->m_fZ = fZ;
    path->m_fSpeed = fSpeed;
    path->m_fAcc = 1000.0f;
    path->m_nMaterial = nExtruder;
    path->m_nExtruder = nExtruder;
    path->m_nTemperature = nTemp;
    path->m_fPrintTime = 1.25f;
    path->m_fMaterialUsage = 0.5f;
    // Every point gets the path's own height, so a path is always flat.
    for (const PointValues& p : points)
        path->m_vecList.emplace_back(p.x, p.y, fZ, p.e);
    return path;
}

CScanLayer* MakeLayer(float fZ, int nNumber, int nExtruder, std::vector<CScanPath*> paths)
{
    auto* layer = new CScanLayer();
    layer->m_fZ = fZ;
    // The layer number sits above the low 16 bits that hold the flag; layer 2 adds 2 << 16 =
    // 131072. Scan layers with the same number belong to one printed layer.
    layer->m_nFlags = kLayerFlagInTask | (nNumber << 16);
    layer->m_nMaterial = nExtruder;
    layer->m_nExtruder = nExtruder;
    layer->m_fPrintTime = 3.5f;
    layer->m_fMaterialUsage = 1.0f;
    layer->m_PathList = std::move(paths);
    return layer;
}

// Layer 1 in two scan layers, one per extruder, then layer 2. From (0, 0)
// the first path travels 10 mm and withdraws 1.5; the second starts exactly
// "Retract Min Travel" (2 mm) from where the first ended, so no retraction;
// the third, on extruder 1, has nothing to withdraw; the fourth withdraws 2.
void FillGoldenTask(CPrintTask& task)
{
    std::snprintf(task.m_TaskInfo.szTaskName, sizeof(task.m_TaskInfo.szTaskName), "golden");
    std::snprintf(task.m_TaskInfo.szUserName, sizeof(task.m_TaskInfo.szUserName), "tester");
    // Counts printed layers, not list entries: three scan layers follow, two of them numbered 1.
    task.m_TaskInfo.nLayerCount = 2;
    // A fraction on purpose visible in the output: the golden files pin how it is turned into
    // text.
    task.m_PrintParams.fPlatformTemp = 60.7f;
    ScanLayerList& list = task.m_ScanModel.m_LayerList;
    list.push_back(
        MakeLayer(0.2f, 1, 0,
                  {MakePath(0.2f, 0, 210, 30.0f, {{10, 10, 1.5f}, {20, 10, 0.5f}, {20, 20, 0.5f}}),
                   MakePath(0.2f, 0, 210, 40.0f, {{22, 20, 0.8f}, {22, 30, 0.25f}})}));
    list.push_back(
        MakeLayer(0.2f, 1, 1, {MakePath(0.2f, 1, 220, 50.0f, {{40, 30, 0.0f}, {40, 35, 0.125f}})}));
    list.push_back(
        MakeLayer(0.4f, 2, 0, {MakePath(0.4f, 0, 205, 30.0f, {{10, 10, 2.0f}, {10, 20, 0.5f}})}));
}

CParamTree GoldenTree(int nResetMode)
{
    CParamTree tree = ShippedConfig();
    // The setters are checked because a name absent from the shipped configuration would otherwise
    // leave its value unchanged unnoticed. SetText has no such check and ignores unknown names.
    const auto setInt = [&tree](const char* szName, int nValue)
    { EXPECT_TRUE(tree.SetIntValue(szName, nValue)) << szName; };
    const auto setDouble = [&tree](const char* szName, double dValue)
    { EXPECT_TRUE(tree.SetDoubleValue(szName, dValue)) << szName; };
    setInt("Reset Extrude Axis", nResetMode);
    setDouble("Retract Speed", 20);
    setDouble("Retract Min Travel", 2);
    setDouble("Retract Ratio", 1);
    setDouble("Jump Speed", 100);
    setInt("Enable Print Start Script", 1);
    SetText(tree, "Print Start Script", "G28");
    setInt("Enable Print End Script", 1);
    SetText(tree, "Print End Script", "M84");
    setInt("Enable Layer Start Script", 1);
    SetText(tree, "Layer Start Script", "; layer start");
    setInt("Enable Layer End Script", 1);
    SetText(tree, "Layer End Script", "; layer end");
    // Enabled but empty: writes nothing.
    setInt("Enable Path Start Script", 1);
    SetText(tree, "Path Start Script", "");
    // The reverse case: there is a text, but its switch is off.
    setInt("Enable Path End Script", 0);
    SetText(tree, "Path End Script", "; not written");
    return tree;
}

// A new fixture object is made for each test, so neither files nor report counts carry over
// between tests.
class GCodeWriterTest : public testing::Test
{
protected:
    TempDir m_Dir;
    AssertRecorder m_Reports;
};

TEST_F(GCodeWriterTest, EveryExtrusionModeWritesItsGoldenFile)
{
    for (int nMode : {0, 2, 3, 4})
    {
        SCOPED_TRACE(nMode);
        // Task and tree are rebuilt for each mode, so no run sees what an earlier one left in
        // them. The output name stays the same, so later modes also replace an existing file.
        CPrintTask task;
        FillGoldenTask(task);
        CParamTree tree = GoldenTree(nMode);
        const std::string strFile = m_Dir.File("golden.gcode");
        ASSERT_EQ(SaveTaskAsGCode(task, Utf8ToWidePath(strFile), tree), kGCodeWritten);
        const std::string strGolden =
            TestDataPath("engine/gcode_reset" + std::to_string(nMode) + ".gcode");
        // With this variable set, the fresh output becomes the golden file and the comparison
        // below can't fail. Use it only to renew the files, and read the differences before
        // keeping them.
        if (std::getenv("HV_WRITE_GOLDEN"))
            std::filesystem::copy_file(strFile, strGolden,
                                       std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(FileBytes(strFile), FileBytes(strGolden));
    }
    EXPECT_EQ(m_Reports.Total(), 0);
}

TEST_F(GCodeWriterTest, ANameWithALineFeedStaysOneCommentLine)
{
    CPrintTask task;
    FillGoldenTask(task);
    // Left as it is, the line feed would end the comment and turn the rest of the name into a move
    // command.
    std::snprintf(task.m_TaskInfo.szTaskName, sizeof(task.m_TaskInfo.szTaskName),
                  "cube\nG1 X0 Y0\r");
    CParamTree tree = GoldenTree(0);
    const std::string strFile = m_Dir.File("name.gcode");
    ASSERT_EQ(SaveTaskAsGCode(task, Utf8ToWidePath(strFile), tree), kGCodeWritten);
    const std::string strText = FileBytes(strFile);
    // Each line break becomes one space, so the final carriage return leaves a space before the
    // line end. Searching backward from position 0 finds the text only at the very start of the
    // file.
    EXPECT_EQ(strText.rfind(";Task Name: cube G1 X0 Y0 \n;User Name: tester\n", 0), 0u)
        << strText.substr(0, 80);
}

TEST_F(GCodeWriterTest, OnlyTheFirstTwoExtrudersHaveTemperatureLines)
{
    // The inner scope ends the writer's life before the file is read back.
    const std::string strFile = m_Dir.File("temp.gcode");
    {
        GCodeTextFile file(Utf8ToWidePath(strFile));
        CScanPath path;
        path.m_nTemperature = 215;
        for (int e : {0, 1, 2})
        {
            path.m_nExtruder = e;
            // True gives M109, which waits for the temperature, and false gives M104, which only
            // sets it.
            WritePathTemperature(file, path, true);
            WritePathTemperature(file, path, false);
        }
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(FileBytes(strFile), "M109 S215\nM104 S215\nM109 T1 S215\nM104 T1 S215\n");
    // Extruder 2 writes no line; each of its two calls reports a condition that is the plain
    // constant 0.
    EXPECT_EQ(m_Reports.Count("0"), 2);
}

TEST_F(GCodeWriterTest, AFolderThatCannotHoldTheFileFails)
{
    CPrintTask task;
    FillGoldenTask(task);
    CParamTree tree = GoldenTree(0);
    // The parent folders don't exist, and the save is expected neither to create them nor to leave
    // a file.
    const std::string strFile = m_Dir.File("no/such/folder.gcode");
    EXPECT_EQ(SaveTaskAsGCode(task, Utf8ToWidePath(strFile), tree), kGCodeFailed);
    EXPECT_FALSE(std::filesystem::exists(strFile));
}

// A task of many layers whose text is far beyond a small file size limit.
void FillLargeTask(CPrintTask& task)
{
    task.m_TaskInfo.nLayerCount = 200;
    // 200 layers of 100 points make 20000 points; at four bytes each that would already be 80000,
    // above the 65536 used as the limit below.
    for (int n = 1; n <= 200; ++n)
    {
        std::vector<PointValues> points;
        for (int i = 0; i < 100; ++i)
            points.push_back({static_cast<float>(i), static_cast<float>(n % 7), 0.01f});
        const float fZ = 0.2f * n;
        task.m_ScanModel.m_LayerList.push_back(
            MakeLayer(fZ, n, 0, {MakePath(fZ, 0, 210, 30.0f, points)}));
    }
}

TEST_F(GCodeWriterTest, AWriteFailingMidwayKeepsTheOldFile)
{
    const std::string strFile = m_Dir.File("old.gcode");
    {
        std::ofstream old(strFile, std::ios::binary);
        old << "; the old file\n";
    }
    // The limit applies to a whole process, and a lowered hard limit can't normally be raised
    // again, so only a child takes it on.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        // The child writes under a limit of 64 KiB; beyond it writes fail
        // with EFBIG instead of killing the process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = 64 * 1024;
        limit.rlim_max = 64 * 1024;
        // Exit codes tell the parent what happened: 3 means the limit could not be set, 1 that the
        // save did not report failure, 0 that it failed as expected.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(3);
        CPrintTask task;
        FillLargeTask(task);
        CParamTree tree = GoldenTree(0);
        const int nResult = SaveTaskAsGCode(task, Utf8ToWidePath(strFile), tree);
        // _exit runs no destructors or exit handlers, so the child can't remove the folder the
        // parent still checks.
        _exit(nResult == kGCodeFailed ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    // The exit status has a meaning only if the child ended by itself rather than by a signal.
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_EQ(FileBytes(strFile), "; the old file\n");
    // Nothing but the old file is left in the folder.
    size_t nEntries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_Dir.Path()))
    {
        EXPECT_EQ(entry.path().filename(), "old.gcode");
        ++nEntries;
    }
    EXPECT_EQ(nEntries, 1u);

    // Without the limit the same task is written whole.
    CPrintTask task;
    FillLargeTask(task);
    CParamTree tree = GoldenTree(0);
    ASSERT_EQ(SaveTaskAsGCode(task, Utf8ToWidePath(strFile), tree), kGCodeWritten);
    // Shows that the limit really was in the way: the complete text is larger than 64 KiB.
    EXPECT_GT(FileBytes(strFile).size(), 64u * 1024u);
}
}  // namespace
