/*
 * Builds small print tasks in memory, or saves larger ones and reloads them, turns them into line
 * strips and tube meshes, and checks the vertices, range offsets and budget decisions that result.
 * The helpers make raw paths and layers that each test puts into a task's model or auxiliary list
 * before it calls a builder. Expected indices rest on two sizes: a two-point path gives 4 line
 * vertices, two of travel and two of its own, or 54 tube vertices in the small tube tests. So
 * data[6] is the second strip's first own point, and data[54] opens the second tube.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "PathPlan/PrintTask.h"
#include "render/TaskGLData.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/render/render_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator keeps its own count (mallinfo2 does not see it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
// Type of the two vertices that lead from the end of one strip to the start of the next path. It
// is a float because it is compared directly with the vertex type.
constexpr float kTravel = 15;

// A two-point path of extrusion a from (x, y) to (x + 10, y) at z.
CScanPath* Line(float x, float y, float z, int32_t nFlags = 0x01, int nExtruder = 0)
{
    // The fourth value is the amount extruded on the way to a point, so the first point carries 0.
    return NewPath({{x, y, z, 0}, {x + 10, y, z, 0.08f}}, nFlags, nExtruder);
}

// A task with one material and a nozzle offset per extruder.
std::unique_ptr<CPrintTask> EmptyTask(int nExtruders = 1)
{
    auto task = std::make_unique<CPrintTask>();
    task->m_TaskInfo.fLayerThickness = 0.2f;
    // The tube builder looks offsets up by extruder number and reports a number outside this list,
    // so the size has to match the extruders a test uses.
    task->m_TaskInfo.NozzleOffset.resize(size_t(nExtruders));
    return task;
}

// Heap bytes in use, by the allocator that serves this program.
size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks counts blocks inside the arenas and hblkhd those mapped separately. Large vertex
    // buffers usually land in the second group, so leaving it out would hide them from the memory
    // test.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Compares bit patterns, not values, so 0 and -0 count as different. The size check comes first
// and keeps memcmp from reading past the shorter buffer.
bool SameData(const GLPathData& a, const GLPathData& b)
{
    return a.size() == b.size() && a.PathHeadIdx == b.PathHeadIdx &&
           a.LayerHeadIdx == b.LayerHeadIdx &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(PathVertex)) == 0;
}

bool SameData(const GLMeshData& a, const GLMeshData& b)
{
    return a.size() == b.size() && a.HeadIdx == b.HeadIdx &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(MeshVertex)) == 0;
}

// Layers 1 and 2 of both extruders, layer 3 of the first (common count 2),
// and one auxiliary layer at 0.3 with one line of the given kind.
std::unique_ptr<CPrintTask> TwoExtruderTask(int32_t nAuxiliaryFlags)
{
    // Lists the layers by number and then extruder: 1/0, 1/1, 2/0, 2/1, 3/0. The auxiliary layer
    // has number 0, which sets it apart from the numbers it is copied to.
    auto task = EmptyTask(2);
    for (int n = 1; n <= 3; ++n)
    {
        const float z = 0.2f * n;
        task->m_ScanModel.m_LayerList.push_back(NewLayer(z, n, {Line(0, 0, z)}));
        if (n < 3)
            task->m_ScanModel.m_LayerList.push_back(NewLayer(z, n, {Line(0, 1, z, 1, 1)}, 0.2f, 1));
    }
    task->m_AuxiModel.m_LayerList = {NewLayer(0.3f, 0, {Line(50, 50, 0.3f, nAuxiliaryFlags)})};
    return task;
}

// Looks at vertices nFirst up to but not including nEnd, which must not exceed the size. An empty
// range returns -1e30.
float MaxZ(const GLMeshData& data, size_t nFirst, size_t nEnd)
{
    float f = -1e30f;
    for (size_t i = nFirst; i < nEnd; ++i)
        f = std::max(f, data[i].z);
    return f;
}
}  // namespace

// Two layers of number 1 lie at 0.2 and 0.25, and both must be drawn at 0.25, while number 2 keeps
// its own 0.45.
TEST(TaskLineData, LayersOfOneNumberShareARangeAtTheirHighestHeight)
{
    auto task = EmptyTask(2);
    task->m_ScanModel.m_LayerList = {NewLayer(0.2f, 1, {Line(0, 0, 0.2f)}),
                                     NewLayer(0.25f, 1, {Line(0, 5, 0.25f, 0x02, 1)}, 0.2f, 1),
                                     NewLayer(0.45f, 2, {Line(0, 0, 0.45f)})};
    GLPathData data;
    ASSERT_TRUE(BuildTaskLineData(*task, data, false, 0, 0, 0, 10));
    EXPECT_EQ(data.size(), 12u);
    EXPECT_EQ(data.capacity(), 12u) << "sized once";
    EXPECT_EQ(data.PathHeadIdx, (std::vector<int>{0, 4, 8, 12}));
    // Entries are positions in PathHeadIdx, and the last one is the size of that list, not the
    // strip count: three strips have four offsets, so the list ends with 4. Code that walks the
    // last number's strips must allow for the closing offset.
    EXPECT_EQ(data.LayerHeadIdx, (std::vector<int>{0, 2, 4}));
    // Starts at 1 because vertex 0 is the start of the first travel, which stays at the unlifted
    // 0.2.
    for (int i = 1; i < 8; ++i)
        EXPECT_FLOAT_EQ(data[i].z, 0.25f) << i;
    EXPECT_FLOAT_EQ(data[9].z, 0.45f);
    // The first travel starts at the minimum corner of the model layers.
    EXPECT_FLOAT_EQ(data[0].x, 0);
    EXPECT_FLOAT_EQ(data[0].y, 0);
    EXPECT_FLOAT_EQ(data[0].z, 0.2f);
    EXPECT_EQ(data[0].type, kTravel);
    EXPECT_EQ(data[2].type, 0.0f);
    // 17 is 16 for extruder 1 plus class 1 for flag 0x02.
    EXPECT_EQ(data[6].type, 17.0f) << "inner perimeter of the second extruder";
    EXPECT_FLOAT_EQ(data[4].x, 10) << "travel from the end of the strip before";
    EXPECT_FLOAT_EQ(data[4].y, 0);
}

TEST(TaskLineData, CoordinatesLieOnTheGridWithoutTheNozzleOffset)
{
    auto task = EmptyTask();
    // An offset of 3 would be plain to see in x, so the expected 1.234 shows that line strips
    // ignore it.
    task->m_TaskInfo.NozzleOffset[0].fX = 3;
    task->m_ScanModel.m_LayerList = {
        NewLayer(0.2f, 1, {NewPath({{1.23456f, -2.00049f, 0.2f, 0}, {5, 5, 0.2f, 0.1f}})})};
    GLPathData data;
    BuildTaskLineData(*task, data, false, 0, 0, 0, 10);
    ASSERT_EQ(data.size(), 4u);
    // Coordinates are cut towards zero to thousandths. Rounding would give 1.235 here, and
    // rounding down would give -2.001 for the y below.
    EXPECT_FLOAT_EQ(data[2].x, 1.234f);
    EXPECT_FLOAT_EQ(data[2].y, -2.0f);
}

TEST(TaskLineData, AuxiliaryLayersAreDrawnAtEveryNumberUpToTheCommonCount)
{
    std::unique_ptr<CPrintTask> task = TwoExtruderTask(0x08);
    GLPathData data;
    ASSERT_TRUE(BuildTaskLineData(*task, data, false, 0, 0, 0, 10));
    // Nothing in the test sets this count, so it comes from the build: extruder 0 has three layers
    // and extruder 1 has two, which leaves 2 in common.
    EXPECT_EQ(task->m_nCommonLayerCount, 2);
    // Per number 1 and 2: two model strips with the auxiliary strip after
    // the first; number 3 alone.
    EXPECT_EQ(data.PathHeadIdx.size(), 3u + 3 + 1 + 1);
    EXPECT_EQ(data.LayerHeadIdx, (std::vector<int>{0, 3, 6, 8}));
    EXPECT_FLOAT_EQ(data[6].x, 50) << "right after the first layer of number 1";
    EXPECT_FLOAT_EQ(data[6].z, 0.2f);
    EXPECT_EQ(data[6].type, 5.0f);
    // Number 2 starts at vertex 12 and its auxiliary strip at 16, so 18 is that strip's first own
    // point. The same layer is now drawn at 0.4 instead of 0.2.
    EXPECT_FLOAT_EQ(data[18].x, 50);
    EXPECT_FLOAT_EQ(data[18].z, 0.4f);
    EXPECT_FLOAT_EQ(task->m_AuxiModel.m_LayerList[0]->m_fZ, 0.3f) << "the task's own layer stays";
    EXPECT_FLOAT_EQ(task->m_AuxiModel.m_LayerList[0]->m_PathList[0]->m_vecList[0].z(), 0.3f);

    auto plain = EmptyTask();
    plain->m_ScanModel.m_LayerList = {NewLayer(0.2f, 1, {Line(0, 0, 0.2f)})};
    GLPathData none;
    BuildTaskLineData(*plain, none, false, 0, 0, 0, 10);
    EXPECT_EQ(none.size(), 4u) << "no auxiliary layers, none drawn";
}

TEST(TaskLineData, ATaskWithoutAuxiliaryLayersAtNumberZeroIsReportedOnce)
{
    // Has to exist before the build, because the check fails inside it.
    AssertRecorder recorder;
    auto task = EmptyTask();
    // Numbers 0, -4 and 1 all lack auxiliary layers, yet a single report is expected. The three
    // strips are still drawn.
    task->m_ScanModel.m_LayerList = {NewLayer(0.2f, 0, {Line(0, 0, 0.2f)}),
                                     NewLayer(0.3f, -4, {Line(0, 0, 0.3f)}),
                                     NewLayer(0.4f, 1, {Line(0, 0, 0.4f)})};
    GLPathData data;
    BuildTaskLineData(*task, data, false, 0, 0, 0, 10);
    EXPECT_EQ(recorder.Count("! auxiLayers.empty()"), 1);
    EXPECT_EQ(data.size(), 12u);
    EXPECT_FLOAT_EQ(data[6].z, 0.3f) << "a negative number draws at its own height";
}

TEST(TaskLineData, SkippedAndShortPathsAreNotDrawn)
{
    auto task = EmptyTask();
    task->m_ScanModel.m_LayerList = {
        NewLayer(0.2f, 1,
                 {Line(0, 0, 0.2f, 0x01), Line(0, 1, 0.2f, 0x24), NewPath({{3, 3, 0.2f, 1}}),
                  Line(0, 2, 0.2f, 0x02)})};
    GLPathData data;
    BuildTaskLineData(*task, data, false, 0x20, 0, 0, 10);
    EXPECT_EQ(data.PathHeadIdx, (std::vector<int>{0, 4, 8}));
    EXPECT_FLOAT_EQ(data[6].y, 2);
}

TEST(TaskLineData, WithContoursCentreLinesInTheSingleColour)
{
    // Three points: the layer offset unites no loop of two.
    const auto bent = [](float y, int32_t nFlags) {
        return NewPath({{0, y, 0.2f, 0}, {5, y, 0.2f, 0.04f}, {10, y + 1, 0.2f, 0.04f}}, nFlags);
    };
    auto task = EmptyTask();
    task->m_ScanModel.m_LayerList = {NewLayer(0.2f, 1, {bent(0, 0x02), bent(5, 0x01)}),
                                     NewLayer(0.4f, 2, {bent(0, 0x04)}, 0)};
    GLPathData data;
    ASSERT_TRUE(BuildTaskLineData(*task, data, true, 0, 0, 0, 10, 2));
    EXPECT_EQ(data.capacity(), data.size());
    // Strip 0 the centre line, then its outline(s) starting with the lead
    // point twice; the layer without thickness draws no outline.
    EXPECT_EQ(data[2].type, 14.0f);
    // Strip 0 is the centre line of the first path, so the second offset is where its outline
    // begins.
    const int nOutline = data.PathHeadIdx[1];
    EXPECT_EQ(data[nOutline].type, kTravel);
    EXPECT_EQ(data[nOutline].x, data[nOutline + 1].x);
    EXPECT_EQ(data[nOutline + 2].type, 1.0f) << "the class of the colour mode";
    float fMinY = 0;
    // Skips the two lead vertices and stops at the next strip, so that only this outline decides
    // the lowest y. The tolerance below is slightly more than one grid step of 0.001.
    for (int i = nOutline + 2; i < data.PathHeadIdx[2]; ++i)
        fMinY = std::min(fMinY, data[i].y);
    // Width 0.04 / 5 x 0.1 / 0.2 = 0.004: the outline lies 0.002 from the line.
    EXPECT_NEAR(fMinY, -0.002, 0.0011);
    // The last offset is the end of the data, so the one before it starts the last strip: 2 travel
    // vertices plus 3 points make 5.
    const int nLast = data.PathHeadIdx[data.PathHeadIdx.size() - 2];
    EXPECT_EQ(data.size() - size_t(nLast), 5u) << "a centre line without outline";
    EXPECT_EQ(data[nLast].x, 10) << "outlines do not move the travel start";
}

// Outlines may be computed on several threads, but their order and bits must not depend on that.
// The run with one thread is the reference.
TEST(TaskLineData, OutlinesAreTheSameForEveryThreadCount)
{
    std::unique_ptr<CPrintTask> task = MakeTask({12, 9, 30, 2});
    GLPathData one;
    BuildTaskLineData(*task, one, true, 0, 2, 0, 100, 1);
    for (int nThreads : {3, 0})
    {
        GLPathData many;
        BuildTaskLineData(*task, many, true, 0, 2, 0, 100, nThreads);
        EXPECT_TRUE(SameData(one, many)) << nThreads;
    }
}

TEST(TaskLineData, AuxiliaryCopiesBeyondTheBudgetDeclineAtOnce)
{
    auto task = EmptyTask();
    for (int n = 1; n <= 50; ++n)
        task->m_ScanModel.m_LayerList.push_back(NewLayer(0.2f * n, n, {Line(0, 0, 0.2f * n)}));
    std::vector<PathPoint> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back({float(i % 10), float(i / 10), 0.1f, 0.01f});
    task->m_AuxiModel.m_LayerList = {NewLayer(0.1f, 0, {NewPath(many)})};
    GLPathData data;
    // An auxiliary copy takes 1000 points plus 2 travel vertices at 16 bytes each, and 50 copies
    // are needed. The limit is one byte below the copies alone, so the build must decline before
    // it stores a vertex.
    EXPECT_FALSE(BuildTaskLineData(*task, data, false, 0, 0, 0, 10, 0, 50 * 1002 * 16 - 1));
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(data.PathHeadIdx, (std::vector<int>{0}));
    // Follows the same rule as a full result: the closing entry is the size of PathHeadIdx, here
    // 1.
    EXPECT_EQ(data.LayerHeadIdx, (std::vector<int>{1}));
    GLPathData fits;
    // One copy's worth of extra room, 16032 bytes, covers the 50 model strips, which need 50 x 4 x
    // 16 = 3200.
    EXPECT_TRUE(BuildTaskLineData(*task, fits, false, 0, 0, 0, 10, 0, 51 * 1002 * 16));
    EXPECT_EQ(fits.size(), 50u * 1002 + 50 * 4);
}

TEST(TaskLineData, AKeptFileIsReadLayerByLayerAndLeftUnloaded)
{
    // Declared first and so destroyed last, after the kept task that still reads its layers from
    // the file.
    TempDir dir;
    std::unique_ptr<CPrintTask> source = MakeTask({40, 6, 200, 1});
    ASSERT_EQ(SaveTask(*source, dir.File("kept.tsk")), kTaskSaveOk);
    std::unique_ptr<CPrintTask> loaded = LoadTask(dir.File("kept.tsk"), false);
    ASSERT_TRUE(loaded);
    GLPathData expected;
    BuildTaskLineData(*loaded, expected, false, 0, 1, 0, 10);
    loaded.reset();

    std::unique_ptr<CPrintTask> kept = LoadTask(dir.File("kept.tsk"), true);
    ASSERT_TRUE(kept);
    // Taken after the reference data exists, so the difference covers just what the build below
    // leaves behind.
    const size_t nBefore = HeapInUse();
    GLPathData data;
    BuildTaskLineData(*kept, data, false, 0, 1, 0, 10);
    const size_t nAfter = HeapInUse();
    EXPECT_TRUE(SameData(data, expected));
    const size_t nOutput = data.capacity() * sizeof(PathVertex) +
                           data.PathHeadIdx.capacity() * sizeof(int) +
                           data.LayerHeadIdx.capacity() * sizeof(int);
    // Allows for one layer of 6 paths with 200 points. A build that left more layers loaded would
    // exceed the limit.
    const size_t nLayer = 6 * (sizeof(CScanPath) + 200 * sizeof(ScanPoint)) + sizeof(CScanLayer);
    EXPECT_LE(nAfter, nBefore + nOutput + nLayer);
    for (const CScanLayer* layer : kept->m_ScanModel.m_LayerList)
        EXPECT_TRUE(layer->m_PathList.empty());

    // Outlines with two threads take another route through the layers, so both the result and the
    // unloading are checked again.
    GLPathData outlined;
    BuildTaskLineData(*kept, outlined, true, 0, 1, 0, 10, 2);
    std::unique_ptr<CPrintTask> again = LoadTask(dir.File("kept.tsk"), false);
    GLPathData outlinedInMemory;
    BuildTaskLineData(*again, outlinedInMemory, true, 0, 1, 0, 10, 2);
    EXPECT_TRUE(SameData(outlined, outlinedInMemory));
    for (const CScanLayer* layer : kept->m_ScanModel.m_LayerList)
        EXPECT_TRUE(layer->m_PathList.empty());
}

// A tube's group is its path number times 32, plus 16 for extruder 1, plus its class. The third
// tube has path number 2 and class 2, which gives 66.
TEST(TaskTubeData, RangesLiftAndGroupCodes)
{
    auto task = EmptyTask(2);
    task->m_TaskInfo.NozzleOffset[1].fX = 1;
    task->m_TaskInfo.NozzleOffset[1].fZ = 0.05f;
    task->m_ScanModel.m_LayerList = {
        NewLayer(0.2f, 1, {Line(0, 0, 0.2f, 0x01), NewPath({{1, 1, 0.2f, 1}})}),
        NewLayer(0.25f, 1, {Line(0, 5, 0.25f, 0x02, 1)}, 0.2f, 1),
        NewLayer(0.45f, 2, {Line(0, 0, 0.45f, 0x04)})};
    GLMeshData data;
    ASSERT_TRUE(BuildTaskTubeData(*task, data, 0, true, 0, 0, 10));
    EXPECT_EQ(data.capacity(), data.size()) << "sized once";
    ASSERT_EQ(data.size(), 3u * 54);
    // Unlike the line data's layer list, these are vertex positions, and the last entry equals the
    // vertex count.
    EXPECT_EQ(data.HeadIdx, (std::vector<int>{0, 108, 162}));
    EXPECT_EQ(data[0].group, 0.0f);
    EXPECT_EQ(data[54].group, 32.0f + 17) << "the one-point path does not count";
    EXPECT_EQ(data[108].group, 64.0f + 2);
    EXPECT_EQ(data[0].facet, 1.0f) << "the layer number";
    EXPECT_EQ(data[108].facet, 2.0f);
    // Every layer of number 1 is drawn as if it lay at 0.25.
    const double t = 0.1;
    // The lift and the sum are done in double and narrowed once at the end, in the order written
    // here. The next line adds the second nozzle's z offset of 0.05.
    EXPECT_FLOAT_EQ(MaxZ(data, 0, 54), float(double(0.2f) + (double(0.25f) - double(0.2f)) + t));
    EXPECT_FLOAT_EQ(MaxZ(data, 54, 108), float(double(0.25f) + double(0.05f) + t));
    EXPECT_FLOAT_EQ(MaxZ(data, 108, 162), float(double(0.45f) + t));
}

TEST(TaskTubeData, AuxiliaryCopiesAtTheirLayers)
{
    std::unique_ptr<CPrintTask> task = TwoExtruderTask(0x48);
    GLMeshData data;
    ASSERT_TRUE(BuildTaskTubeData(*task, data, 0, false, 0, 0, 10));
    EXPECT_EQ(data.size(), 7u * 54);
    EXPECT_EQ(data.HeadIdx, (std::vector<int>{0, 162, 324, 378}));
    EXPECT_EQ(data[54].group, 32.0f + 8) << "raft perimeter, right after the first layer";
    EXPECT_FLOAT_EQ(MaxZ(data, 54, 108), float(double(0.2f) + 0.1));
    // Vertex 216 opens tube 4, the auxiliary copy of number 2, since each number up to the common
    // count holds three tubes.
    EXPECT_EQ(data[216].group, 4 * 32.0f + 8);
    EXPECT_FLOAT_EQ(MaxZ(data, 216, 270), float(double(0.4f) + 0.1));
    // Five model lines of two points make 10, and two copies of the two-point auxiliary line add
    // 4.
    EXPECT_EQ(CountTaskTubePoints(*task, 0).nDrawnPoints, 10u + 2 * 2);
}

TEST(TaskTubeData, BrokenTasksAreReportedOnceAndStillDrawn)
{
    AssertRecorder recorder;
    auto task = EmptyTask(1);
    // Extruders 3, -1 and 5 have no entry in the single-offset list; -1 becomes a huge value in
    // the unsigned comparison. The lines at 0.9 and 0.1 are far from their layers' heights of 0.2
    // and 0.4. Each kind of fault occurs more than once but is reported once.
    task->m_ScanModel.m_LayerList = {
        NewLayer(0.2f, 1, {Line(0, 0, 0.2f, 1, 3), Line(0, 1, 0.2f, 1, -1), Line(0, 2, 0.9f)}),
        NewLayer(0.4f, -2, {Line(0, 0, 0.4f, 1, 5), Line(0, 2, 0.1f)})};
    GLMeshData data;
    // Colour mode 2 with the range 5 to 5 leaves no step to divide by, and this is reported for
    // each of the five paths.
    ASSERT_TRUE(BuildTaskTubeData(*task, data, 0, false, 2, 5, 5));
    EXPECT_EQ(data.size(), 5u * 54);
    EXPECT_EQ(recorder.Count("uint(c->m_nExtruder)<task.m_TaskInfo.NozzleOffset.size() && "
                             "\"Nozzle offset size is less than extrude index.\""),
              1);
    EXPECT_EQ(recorder.Count("fabs(dPathHeight - dLayerHeight)<0.01 && \"The path height is "
                             "different with layer height\""),
              1);
    EXPECT_EQ(recorder.Count("step>0 && \"The value range is invalid!\""), 5);
    EXPECT_FLOAT_EQ(data[0].y, 0.0f) << "drawn without offset";
    EXPECT_FLOAT_EQ(MaxZ(data, 216, 270), float(double(0.1f) + 0.1))
        << "a negative number keeps its height";
    // The remainder holds the extruder part and the class, so the unknown extruders must not add
    // 16 either.
    for (const MeshVertex& v : data)
        EXPECT_EQ(int(v.group) % 32, 0) << "an empty range gives class 0";
}

// Mode 2 colours by speed over the range 0 to 10 in classes 0 to 31. Values far outside must be
// limited before they become an integer, and NaN, which fails ordinary comparisons, must end in
// class 0.
TEST(TaskLineData, GradientClassesOfExtremeSpeeds)
{
    auto task = EmptyTask();
    CScanPath* fast = Line(0, 0, 0.2f);
    fast->m_fSpeed = 3e38f;
    CScanPath* slow = Line(0, 1, 0.2f);
    slow->m_fSpeed = -3e38f;
    CScanPath* unknown = Line(0, 2, 0.2f);
    unknown->m_fSpeed = std::nanf("");
    task->m_ScanModel.m_LayerList = {NewLayer(0.2f, 1, {fast, slow, unknown})};
    GLPathData data;
    BuildTaskLineData(*task, data, false, 0, 2, 0, 10);
    ASSERT_EQ(data.size(), 12u);
    EXPECT_EQ(data[2].type, 31.0f);
    EXPECT_EQ(data[6].type, 0.0f);
    EXPECT_EQ(data[10].type, 0.0f);
}

TEST(TaskTubeData, TheLastOf600000PathsKeepsItsClass)
{
    auto task = EmptyTask(2);
    auto* layer = NewLayer(0.2f, 1, {});
    layer->m_PathList.reserve(600000);
    // Paths whose two points coincide draw nothing but are counted.
    for (int i = 0; i < 599999; ++i)
        layer->m_PathList.push_back(NewPath({{1, 1, 0.2f, 1}, {1, 1, 0.2f, 1}}, 0x01));
    layer->m_PathList.push_back(Line(0, 0, 0.2f, 0x58, 1));
    task->m_ScanModel.m_LayerList = {layer};
    GLMeshData data;
    ASSERT_TRUE(BuildTaskTubeData(*task, data, 0, true, 0, 0, 10));
    ASSERT_EQ(data.size(), 30u) << "1.2 million points: the roof";
    const float fGroup = data.back().group;
    // Path numbers wrap at 524288 because 524288 x 32 is 2^24, the limit up to which a float holds
    // every integer. Here 599999 wraps to 75711, and 75711 x 32 + 25 = 2422777. The 25 is 16 for
    // extruder 1 plus class 9.
    EXPECT_EQ(fGroup, float((599999 % 524288) * 32 + 25));
    EXPECT_EQ(int(std::fmod(fGroup + 0.1f, 32.0f)), 25);
}

TEST(TaskTubeData, AuxiliaryCopiesCountTowardsTheBudget)
{
    auto task = EmptyTask(2);
    for (int n = 1; n <= 1000; ++n)
    {
        task->m_ScanModel.m_LayerList.push_back(NewLayer(0.2f * n, n, {Line(0, 0, 0.2f * n)}));
        task->m_ScanModel.m_LayerList.push_back(
            NewLayer(0.2f * n, n, {Line(0, 1, 0.2f * n, 1, 1)}, 0.2f, 1));
    }
    std::vector<PathPoint> tower;
    for (int i = 0; i < 3000; ++i)
        tower.push_back({float(i % 50), float(i / 50), 0.1f, 0.01f});
    task->m_AuxiModel.m_LayerList = {NewLayer(0.1f, 0, {NewPath(tower, 0x08)})};
    const TaskTubePoints points = CountTaskTubePoints(*task, 0);
    EXPECT_EQ(points.nPoints, 4000u);
    // The tower of 3000 points is repeated at 1000 layer numbers, so about three million points
    // are drawn for a model of 4000. A level chosen from the model alone would miss this.
    EXPECT_EQ(points.nDrawnPoints, 4000u + 1000 * 3000);
    EXPECT_EQ(ChooseTubeLevel(points.nPoints, points.nPoints, false), 0) << "the model alone";
    EXPECT_EQ(ChooseTubeLevel(points.nPoints, points.nDrawnPoints, false), kNoTubeLevel);
    GLMeshData data;
    // Asking for level 0 directly does not get round the budget. The refusal must come before
    // memory is reserved and leave the auxiliary layer at its own height.
    EXPECT_FALSE(BuildTaskTubeData(*task, data, 0, false, 0, 0, 10));
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(data.capacity(), 0u);
    EXPECT_FLOAT_EQ(task->m_AuxiModel.m_LayerList[0]->m_fZ, 0.1f);
}

TEST(TaskTubeData, KeptFileGivesTheSameTubes)
{
    TempDir dir;
    std::unique_ptr<CPrintTask> source = MakeTask({20, 5, 40, 1});
    ASSERT_EQ(SaveTask(*source, dir.File("kept.tsk")), kTaskSaveOk);
    std::unique_ptr<CPrintTask> loaded = LoadTask(dir.File("kept.tsk"), false);
    std::unique_ptr<CPrintTask> kept = LoadTask(dir.File("kept.tsk"), true);
    ASSERT_TRUE(loaded && kept);
    GLMeshData expected;
    ASSERT_TRUE(BuildTaskTubeData(*loaded, expected, 0, true, 1, 0, 10));
    GLMeshData data;
    ASSERT_TRUE(BuildTaskTubeData(*kept, data, 0, true, 1, 0, 10));
    EXPECT_TRUE(SameData(data, expected));
    EXPECT_EQ(data.capacity(), data.size());
    // The builder reads a kept layer's paths when it needs them and must release them again, also
    // on the tube route.
    for (const CScanLayer* layer : kept->m_ScanModel.m_LayerList)
        EXPECT_TRUE(layer->m_PathList.empty());
}
