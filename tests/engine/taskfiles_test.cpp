/*
 * Tests the engine's file-level task functions: reading binary path files, naming printer models,
 * measuring tasks, merging saved tasks and converting G-code. The path tests compose raw bytes
 * with the Append helpers, write them to a temporary folder and load them back as layers. The box,
 * height and merge tests start from tasks built in memory by MakeTaskOf, and the merge fixture
 * saves one to disk first. Failure cases check the return code and, in several tests, that
 * existing layers or files stay as they were.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/taskfiles.h"
#include "foundation/paramtree.h"
#include "foundation/widepath.h"
#include "tests/engine/taskmodel_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
struct PathPoint
{
    float x, y, z;
};
// Takes 32 bytes in the file, two points of four floats, and becomes two contour points when
// loaded.
struct PathSegment
{
    PathPoint start, end;
};

// Copies the value in the byte order of the host, so the test bytes match a reader that does the
// same.
void AppendInt(std::string& bytes, int32_t v)
{
    char raw[4];
    std::memcpy(raw, &v, 4);
    bytes.append(raw, 4);
}

// The fourth float of a point is filler. At 99 it differs from every expected coordinate and
// height, so a reader that took it for z would fail the checks.
void AppendPoint(std::string& bytes, const PathPoint& p)
{
    for (float v : {p.x, p.y, p.z, 99.0f})
    {
        char raw[4];
        std::memcpy(raw, &v, 4);
        bytes.append(raw, 4);
    }
}

// A block of the count and the segments (the count need not match).
void AppendBlock(std::string& bytes, int32_t nCount, const std::vector<PathSegment>& segments)
{
    AppendInt(bytes, nCount);
    for (const PathSegment& s : segments)
    {
        AppendPoint(bytes, s.start);
        AppendPoint(bytes, s.end);
    }
}

// Rewrites the same file on each call, so a test can load many byte strings in turn. The result is
// that of LoadPathFile, and layers is passed on without being cleared.
int LoadPathBytes(const TempDir& dir, const std::string& strBytes, CLayers& layers)
{
    const std::string strPath = dir.File("blocks.path");
    EXPECT_TRUE(WriteWholeFile(strPath, strBytes));
    return LoadPathFile(Utf8ToWidePath(strPath), layers);
}

std::vector<float> ModelHeights(const CPrintTask& task)
{
    std::vector<float> heights;
    for (const CScanLayer* layer : task.m_ScanModel.m_LayerList)
        heights.push_back(layer->m_fZ);
    return heights;
}
}  // namespace

TEST(PathFile, ABlockIsOneContourOfItsSegmentEnds)
{
    TempDir dir;
    std::string bytes;
    // Neighbouring segments share an end here, yet both copies are kept: three segments give six
    // points. The third starts away from the end of the second and still joins the same contour.
    AppendBlock(bytes, 3,
                {{{0.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.5f}},
                 {{1.0f, 0.0f, 0.5f}, {1.0f, 2.5f, 0.5f}},
                 {{-1.25f, 2.5f, 0.6f}, {0.0007f, -0.0019f, 0.6f}}});
    CLayers layers;
    ASSERT_EQ(LoadPathBytes(dir, bytes, layers), 0);
    ASSERT_EQ(layers.size(), 1u);
    ASSERT_EQ(layers[0].m_Contours.size(), 1u);
    const CContour& c = layers[0].m_Contours[0];
    ASSERT_EQ(c.size(), 6u);
    // Truncated toward zero to 0.001 mm.
    EXPECT_EQ(c[1].X, 1000);
    EXPECT_EQ(c[3].Y, 2500);
    EXPECT_EQ(c[4].X, -1250);
    // 0.0007 mm is 0.7 units and becomes 0, and -0.0019 mm is -1.9 units and becomes -1. Rounding
    // would give 1 and -2.
    EXPECT_EQ(c[5].X, 0);
    EXPECT_EQ(c[5].Y, -1);
    // The first two segments lie at 0.5 and the last at 0.6, so the last one decides. The expected
    // value is the float widened to double, which differs slightly from the double 0.6.
    EXPECT_DOUBLE_EQ(layers[0].m_dHeight, double(0.6f)) << "the z of the last start point";
    EXPECT_FALSE(layers.m_Box.IsEmpty());
}

TEST(PathFile, CountsAndShortReadsEndBlocksWithoutLargeAllocations)
{
    TempDir dir;
    const PathSegment seg = {{1.0f, 1.0f, 0.6f}, {2.0f, 1.0f, 0.6f}};
    // The lengths of points and heights give the number of layers expected; entry i of both
    // belongs to layer i.
    struct Case
    {
        const char* szName;
        std::string bytes;
        std::vector<size_t> points;   // per layer
        std::vector<double> heights;  // per layer
    };
    std::string huge;
    // The count promises far more than the file holds, so memory must not be reserved from it. The
    // start point alone already sets the height to 0.6, but without its end it adds no point.
    AppendInt(huge, std::numeric_limits<int32_t>::max());
    AppendPoint(huge, seg.start);  // 20 bytes: the end point is missing
    // A count of zero or below still makes a layer with one empty contour. It takes over the
    // height of the block before it, here 0.6, or 0.0 when it comes first.
    std::string empty;
    AppendBlock(empty, 1, {seg});
    AppendBlock(empty, 0, {});
    AppendBlock(empty, -4, {});
    std::string first;
    AppendBlock(first, 0, {});
    std::string cut;
    AppendBlock(cut, 2, {seg, seg});
    // Leaves 65 of 68 bytes: the count, one whole segment and 29 bytes of the second. Only the
    // first segment's two points are expected.
    cut.resize(cut.size() - 3);
    const Case cases[] = {
        {"zero bytes", "", {}, {}},
        {"a count of 2147483647 in 20 bytes", huge, {0}, {double(0.6f)}},
        {"blocks without segments after one at 0.6",
         empty,
         {2, 0, 0},
         {double(0.6f), double(0.6f), double(0.6f)}},
        {"a first block without segments", first, {0}, {0.0}},
        {"a segment cut in its end point", cut, {2}, {double(0.6f)}},
        {"a count cut short", std::string("\x01\x00", 2), {}, {}},
    };
    for (const Case& c : cases)
    {
        CLayers layers;
        EXPECT_EQ(LoadPathBytes(dir, c.bytes, layers), 0) << c.szName;
        ASSERT_EQ(layers.size(), c.points.size()) << c.szName;
        for (size_t i = 0; i < layers.size(); ++i)
        {
            ASSERT_EQ(layers[i].m_Contours.size(), 1u) << c.szName;
            EXPECT_EQ(layers[i].m_Contours[0].size(), c.points[i]) << c.szName << " " << i;
            EXPECT_DOUBLE_EQ(layers[i].m_dHeight, c.heights[i]) << c.szName << " " << i;
        }
    }
}

// Loading is all or nothing: the first block of each file is valid, yet it must not reach the
// caller once a later block is refused. The bad values are a NaN, a finite but too large 2e6 mm
// and an infinite z.
TEST(PathFile, ARefusedCoordinateKeepsNoLayerOfTheFile)
{
    TempDir dir;
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const PathSegment good = {{1.0f, 1.0f, 0.2f}, {2.0f, 1.0f, 0.2f}};
    const PathSegment bad[] = {
        {{1.0f, kNaN, 0.4f}, {2.0f, 1.0f, 0.4f}},
        {{1.0f, 1.0f, 0.4f}, {2e6f, 1.0f, 0.4f}},
        {{1.0f, 1.0f, std::numeric_limits<float>::infinity()}, {2.0f, 1.0f, 0.4f}},
    };
    for (const PathSegment& b : bad)
    {
        std::string bytes;
        AppendBlock(bytes, 1, {good});
        AppendBlock(bytes, 2, {good, b});
        CLayers layers;
        layers.emplace_back();  // the caller's layers stay
        // Keeps the loader's output out of the test log. gtest allows one capture of a stream at a
        // time, so it has to be fetched before the next pass starts another.
        testing::internal::CaptureStdout();
        EXPECT_EQ(LoadPathBytes(dir, bytes, layers), -1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(layers.size(), 1u);
    }
    for (const NotAFilePath& path : NotAFilePaths(dir, "not.path"))
    {
        CLayers layers;
        EXPECT_EQ(LoadPathFile(Utf8ToWidePath(path.strPath), layers), -1) << path.strKind;
    }
}

TEST(PrinterModelNames, AnIDWithAliasesNamesItsAliasesAndFirstNamesStay)
{
    CParamTree tree = ShippedConfig();
    ParamItem* names = tree.FindItem("Model Name");
    ParamItem* ids = tree.FindItem("Model ID");
    ASSERT_TRUE(names && ids);
    // Names and IDs pair up by position. 10005 is entered under 10104 and 10105 instead of itself,
    // while 42 has no aliases and stands for itself. "Later" gets no entry because "Duo" already
    // holds 10105.
    names->strValues = {"Duo", "Single", "Later"};
    ids->nValues = {10005, 42, 10105};
    const std::map<int, std::string> map = GetPrinterModelNameMap(tree);
    const std::map<int, std::string> expected = {{10104, "Duo"}, {10105, "Duo"}, {42, "Single"}};
    EXPECT_EQ(map, expected);

    CParamTree empty;
    EXPECT_TRUE(GetPrinterModelNameMap(empty).empty());
}

TEST(TaskBox, IsTheBoxOfTheModelLayersOrEmpty)
{
    // The rings span x from 1 to 11 and from 3 to 13, which gives 1 to 13 together. The auxiliary
    // layer at z 50 must not count, so the top stays at 0.6.
    std::unique_ptr<CPrintTask> task = MakeTaskOf({{1, 0.2f}, {3, 0.6f}}, {{1, 50.0f}});
    const _BoundBox3<_Point3<double>> box = GetTaskBox(*task);
    ASSERT_FALSE(box.IsEmpty());
    // Rings of side 10 with their corners at (1, 0) and (3, 0).
    EXPECT_DOUBLE_EQ(box.min.x, 1.0);
    EXPECT_DOUBLE_EQ(box.max.x, 13.0);
    EXPECT_DOUBLE_EQ(box.max.y, 10.0);
    EXPECT_DOUBLE_EQ(box.max.z, double(0.6f));

    EXPECT_TRUE(GetTaskBox(CPrintTask()).IsEmpty());
    std::unique_ptr<CPrintTask> noPaths = MakeTaskOf({{1, 0.2f}});
    // A layer without paths adds nothing to the box, not even its height.
    noPaths->m_ScanModel.m_LayerList.front()->ClearPaths();
    EXPECT_TRUE(GetTaskBox(*noPaths).IsEmpty());
}

// The result is indexed by layer number. No layer has number 0, so that slot keeps the lowest
// 32-bit integer; number 1 takes the larger of 0.2 and 0.25. The second pass ends the list with a
// negative number, which must change neither the values nor the length.
TEST(TaskHeights, TheHighestOfEachNumberLeavingOutNegativeNumbers)
{
    for (int nLast : {2, -3})
    {
        std::vector<ScanSpec> specs = {{1, 0.2f}, {-5, 9.0f}, {1, 0.25f}, {2, 0.45f}};
        if (nLast < 0)
            specs.push_back({nLast, 20.0f});
        std::unique_ptr<CPrintTask> task = MakeTaskOf(specs);
        EXPECT_EQ(CollectTaskIndexMaxima(*task),
                  (std::vector<double>{-2147483648.0, double(0.25f), double(0.45f)}))
            << nLast;
    }
}

// Saves a task with layers at 0.2 and 0.4 before each test, as the input to be merged.
class MergeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::unique_ptr<CPrintTask> task = MakeTaskOf({{1, 0.2f}, {2, 0.4f}});
        ASSERT_EQ(task->SaveFile(Utf8ToWidePath(m_strTask), 0, kTaskFileVersion), kTaskSaveOk);
    }

    // Has to be declared before the two paths, since their initialisers call it and members are
    // initialised in declaration order.
    TempDir m_Dir;
    std::string m_strTask = m_Dir.File("task.tsk");
    std::string m_strOut = m_Dir.File("merged.tsk");
};

TEST_F(MergeTest, TheSecondCopyLiesHigherAndTheFirstLayerAtZero)
{
    const std::u16string strTask = Utf8ToWidePath(m_strTask);
    ASSERT_EQ(MergeTaskFiles({strTask, strTask}, {0.0, 10.0}, Utf8ToWidePath(m_strOut)), 0);
    CPrintTask merged;
    ASSERT_EQ(merged.LoadFile(Utf8ToWidePath(m_strOut), 0), kTaskLoadOk);
    EXPECT_EQ(merged.m_TaskInfo.nVersion, 104);
    const std::vector<float> heights = ModelHeights(merged);
    ASSERT_EQ(heights.size(), 4u);
    // These are the saved heights less 0.2, plus the offset of the copy: 0.2 gives 0 and 10, 0.4
    // gives 0.2 and 10.2. The tolerance covers float rounding, whose step near 10 is about 1e-6.
    const float expected[] = {0.0f, 0.2f, 10.0f, 10.2f};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(heights[i], expected[i], 1e-5) << i;
    // Both inputs carry the same scripts, but the merged task holds them once, not once per copy.
    EXPECT_EQ(merged.m_ScanModel.m_StartScript, (ScriptLines{"M104 S210", "G28"}));
    EXPECT_EQ(merged.m_ScanModel.m_EndScript, ScriptLines{"M84"});
}

TEST_F(MergeTest, AMissingFileOrAnUnwritableOutputChangesNoFile)
{
    ASSERT_TRUE(WriteWholeFile(m_strOut, "old"));
    const std::u16string strTask = Utf8ToWidePath(m_strTask);
    testing::internal::CaptureStdout();
    // The first input is valid and only the second is missing, so the output must stay untouched
    // even after one file could be read.
    EXPECT_EQ(MergeTaskFiles({strTask, Utf8ToWidePath(m_Dir.File("missing.tsk"))}, {0.0, 10.0},
                             Utf8ToWidePath(m_strOut)),
              -1006);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadWholeFile(m_strOut), "old");

    // A folder standing at the output path and an output inside a folder that does not exist give
    // the same code.
    std::filesystem::create_directory(m_Dir.File("folder"));
    EXPECT_EQ(MergeTaskFiles({strTask}, {0.0}, Utf8ToWidePath(m_Dir.File("folder"))), -1008);
    EXPECT_EQ(MergeTaskFiles({strTask}, {0.0}, Utf8ToWidePath(m_Dir.File("none/merged.tsk"))),
              -1008);
    EXPECT_TRUE(std::filesystem::is_directory(m_Dir.File("folder")));

    AssertRecorder recorder;
    // One file with two offsets is a caller's mistake: it returns the code of a missing input and
    // also reports one assertion. The recorder has to exist before the call to count it.
    EXPECT_EQ(MergeTaskFiles({strTask}, {0.0, 1.0}, Utf8ToWidePath(m_strOut)), -1006);
    EXPECT_EQ(recorder.Total(), 1);
    EXPECT_EQ(ReadWholeFile(m_strOut), "old");
}

TEST(GCodeToProgram, AConverterOfTheCallAnswersLinesOrItsCode)
{
    TempDir dir;
    const std::string strGCode = dir.File("part.gcode");
    ASSERT_TRUE(WriteWholeFile(strGCode, "G90\nM83\nG1 X10 Y10 F3000\nG1 X20 E1.5\nG1 Y20 E1.5\n"));
    const std::array<float, 8> scales = {100, 100, 400, 100, 100, 100, 100, 100};
    const int nSetting = 50000000;
    const std::string strProgram = dir.File("part.prg");
    // Success is a positive result, which keeps it apart from the negative codes checked below: -1
    // for a missing input, -2 for an output that cannot be created and -3 for scales that are all
    // zero.
    EXPECT_GE(ConvertGCodeToProgram(Utf8ToWidePath(strGCode), Utf8ToWidePath(strProgram), scales,
                                    nSetting),
              1);
    EXPECT_FALSE(ReadWholeFile(strProgram).empty());

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ConvertGCodeToProgram(Utf8ToWidePath(dir.File("missing.gcode")),
                                    Utf8ToWidePath(strProgram), scales, nSetting),
              -1);
    EXPECT_EQ(ConvertGCodeToProgram(Utf8ToWidePath(strGCode),
                                    Utf8ToWidePath(dir.File("none/part.prg")), scales, nSetting),
              -2);
    EXPECT_EQ(ConvertGCodeToProgram(Utf8ToWidePath(strGCode), Utf8ToWidePath(strProgram),
                                    std::array<float, 8>{}, nSetting),
              -3);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
}
