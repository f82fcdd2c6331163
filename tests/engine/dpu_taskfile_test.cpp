/*
 * Checks how DPU reads a task file into a layer model and a set of parameter trees keyed by
 * height, and how it copies a task from another engine. Most tests build a small task in memory,
 * save it to a temporary directory, load it with LoadTasktoLayerModel() and compare the layers,
 * trees, pauses and warnings with the task's numbers. The later ones slice a mesh, save the result
 * and read it back through the same calls. Where an AssertRecorder is in scope, the engine's
 * failed asserts are counted, so a test can demand a report or its absence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/contourpath.h"
#include "engine/dpu.h"
#include "foundation/widepath.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/supportmodels.h"
#include "tests/engine/task_fixtures.h"
#include "tests/engine/taskmodel_fixtures.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

namespace
{
// One contour unit is a thousandth of a mm, so the tolerance of 2 in the coordinate checks below
// means 0.002 mm.
constexpr double kUnitsPerMm = 1000.0;

// The contour units of a coordinate in mm, as the layer model stores them.
int64_t Units(float fMm)
{
    // Widened to double before scaling, then cut toward zero: Units(5.5f) is 5500 and
    // Units(-0.25f) is -250.
    return static_cast<int64_t>(static_cast<double>(fMm) * kUnitsPerMm);
}

// Lists the heights in the container's own order, which the tests expect to be ascending. Pause
// indices count along this same order.
std::vector<double> TreeKeys(const DPU& dpu)
{
    std::vector<double> keys;
    for (const auto& entry : dpu.m_LayerPathParams)
        keys.push_back(entry.first);
    return keys;
}

// The file stores heights through a scramble that may move them by a few
// ulps.
void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                const std::string& strWhat)
{
    // A fatal check, because the loop indexes both vectors by the size of the first. It leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << strWhat;
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << strWhat << " " << i;
}

// Returns positions among the trees, not layer numbers: with trees at 0.2 and 1.0, a pause on
// layer number 5 is reported as 1.
std::vector<int> Pauses(DPU& dpu)
{
    std::vector<int> pauses;
    dpu.GetPauseLayers(pauses);
    return pauses;
}

class TaskFileTest : public ::testing::Test
{
protected:
    // The tree is loaded anew for each test, since gtest builds a fixture object per test. A test
    // may therefore change m_Tree without touching the next one.
    void SetUp() override { m_Tree = ShippedConfig(); }

    // Saves the task and loads it into the engine as a layer model.
    int SaveAndLoad(CPrintTask& task, DPU& dpu, CLayers* pLayers, int nKeepFile = 0)
    {
        // The name is fixed, so a second call in one test overwrites the first file. The file
        // stays after the load, and a test can load it once more in another mode.
        const std::string strPath = m_Dir.File("task.tsk");
        // EXPECT and not ASSERT, because gtest's fatal checks return without a value and this
        // method returns the load's result.
        EXPECT_EQ(task.SaveFile(Utf8ToWidePath(strPath), 0, kTaskFileVersion), kTaskSaveOk);
        return dpu.LoadTasktoLayerModel(Utf8ToWidePath(strPath), pLayers, m_Tree, nKeepFile);
    }

    TempDir m_Dir;
    CParamTree m_Tree;
};
}  // namespace

TEST_F(TaskFileTest, LoadingTurnsLayerNumbersIntoLayersAndTrees)
{
    struct Case
    {
        const char* szName;
        // Each row gives the layer number, the height in mm, then optionally the extruder and
        // whether the layer pauses.
        std::vector<ScanSpec> model;
        std::vector<std::string> warnings;
        size_t nLayers;            // of the layer model
        std::vector<double> keys;  // of the layer trees
        std::vector<int> pauses;   // indices of the trees
    };
    // Scan layers that follow each other with the same number become one layer and one tree. The
    // tree takes the first height (1.0, not 1.1), and a pause on either of them counts. In the
    // last case number 2 comes after number 3: it still becomes a third layer, but gets no tree,
    // so its pause does not show up.
    const Case cases[] = {
        {"the first layer is layer 2",
         {{2, 0.2f}, {3, 0.4f}},
         {"The bottom layer isn't Layer 1!"},
         2,
         {double(0.2f), double(0.4f)},
         {}},
        {"two scan layers of number 5",
         {{1, 0.2f}, {5, 1.0f, 0}, {5, 1.1f, 1}},
         {},
         2,
         {double(0.2f), double(1.0f)},
         {}},
        {"a pause on the first of number 5",
         {{1, 0.2f}, {5, 1.0f, 0, true}, {5, 1.1f, 1}},
         {},
         2,
         {double(0.2f), double(1.0f)},
         {1}},
        {"a pause on the second of number 5",
         {{1, 0.2f}, {5, 1.0f, 0}, {5, 1.1f, 1, true}},
         {},
         2,
         {double(0.2f), double(1.0f)},
         {1}},
        {"a number after a higher one",
         {{1, 0.2f}, {3, 0.6f}, {2, 0.4f, 0, true}},
         {},
         3,
         {double(0.2f), double(0.6f)},
         {}},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CPrintTask> task = MakeTaskOf(c.model, {}, 2);
        DPU dpu;
        CLayers layers;
        // A warning is no failure: the task that starts at layer 2 also has to load with 0.
        EXPECT_EQ(SaveAndLoad(*task, dpu, &layers), 0) << c.szName;
        EXPECT_EQ(dpu.m_Warnings, c.warnings) << c.szName;
        EXPECT_EQ(layers.size(), c.nLayers) << c.szName;
        ExpectNear(TreeKeys(dpu), c.keys, c.szName);
        EXPECT_EQ(Pauses(dpu), c.pauses) << c.szName;
        // The loaded task is kept under this one name, and the size check below shows that nothing
        // else is stored.
        ASSERT_EQ(dpu.m_TaskData.count("Task File"), 1u) << c.szName;
        EXPECT_EQ(dpu.m_TaskData.size(), 1u) << c.szName;
    }
}

TEST_F(TaskFileTest, TwoScanLayersOfANumberShareOneLayer)
{
    // The first corner of a ring lies at (layer number, 0), so both rings of layer 5 start at x =
    // 5 mm before the offsets are added.
    std::unique_ptr<CPrintTask> task = MakeTaskOf({{1, 0.2f}, {5, 1.0f, 0}, {5, 1.1f, 1}}, {}, 2);
    DPU dpu;
    CLayers layers;
    ASSERT_EQ(SaveAndLoad(*task, dpu, &layers), 0);
    ASSERT_EQ(layers.size(), 2u);
    // Both rings, each moved by its own extruder's offset; the layer's
    // height is the last one converted into it.
    ASSERT_EQ(layers[1].m_Contours.size(), 2u);
    // Extruder 0 is offset by (0.5, -0.25) and extruder 1 by (10, 20). The first corner thus lands
    // at 5.5 mm, or 5500 units, and the second ring's at 15 mm, or 15000 units.
    EXPECT_NEAR(layers[1].m_Contours[0][0].X, Units(5.0f + 0.5f), 2);
    EXPECT_NEAR(layers[1].m_Contours[0][0].Y, Units(0.0f - 0.25f), 2);
    EXPECT_NEAR(layers[1].m_Contours[1][0].X, Units(5.0f + 10.0f), 2);
    EXPECT_NEAR(layers[1].m_Contours[1][0].Y, Units(0.0f + 20.0f), 2);
    // This differs from the tree of the same layer, whose key stays at the first height, 1.0.
    EXPECT_NEAR(layers[1].m_dHeight, 1.1, 1e-6);
    EXPECT_EQ(layers[1].m_Contours[0].m_nContourID, 100);
    // The thickness is 0.2 and not the 0.8 that lies between the heights 0.2 and 1.0, so it isn't
    // worked out from the gap to the layer below.
    EXPECT_DOUBLE_EQ(layers[1].m_dThickness, double(0.2f));
    EXPECT_FALSE(layers.m_Box.IsEmpty());
}

TEST_F(TaskFileTest, TheLayerBoxesMeasureTheNewLayersAndTheHeldOnesAnew)
{
    // A layer held before the load whose contour box is stale: it claims
    // (0, 0) to (1, 1) mm while the contour lies at 50 to 60 mm.
    CLayers layers(1);
    // The reference is used only until the load; adding another contour to this layer could leave
    // it dangling.
    CContour& held = layers[0].m_Contours.emplace_back();
    held.emplace_back(Units(50.0f), Units(50.0f));
    held.emplace_back(Units(60.0f), Units(55.0f));
    // These two points make the box disagree with the contour on purpose. If the load trusted it,
    // max.X would stay at 1000 units rather than become 60000.
    held.m_Box.AddPoint({0, 0});
    held.m_Box.AddPoint({Units(1.0f), Units(1.0f)});
    layers[0].m_dHeight = 5.0;

    std::unique_ptr<CPrintTask> task = MakeTaskOf({{1, 0.2f}, {2, 0.4f}});
    DPU dpu;
    ASSERT_EQ(SaveAndLoad(*task, dpu, &layers), 0);
    // The load appends: one held layer plus the two of the task. The new ones therefore start at
    // index 1.
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].m_Contours[0].m_Box.max.X, Units(60.0f));
    for (size_t i = 1; i < layers.size(); ++i)
    {
        ASSERT_EQ(layers[i].m_Contours.size(), 1u) << i;
        // Measured on a copy, so that GetBoundBox(true) can't alter the stored box it is compared
        // with.
        CContour measured = layers[i].m_Contours[0];
        EXPECT_EQ(layers[i].m_Contours[0].m_Box.min.X, measured.GetBoundBox(true).min.X) << i;
        EXPECT_EQ(layers[i].m_Contours[0].m_Box.max.Y, measured.GetBoundBox(true).max.Y) << i;
    }
    // The stack's box spans the held layer's contour and the task's rings.
    EXPECT_NEAR(layers.m_Box.max.x, 60.0, 1e-3);
    // The stack's box is in mm, unlike the contour boxes. Its top is the held layer's height of
    // 5.0, well above the task's 0.4.
    EXPECT_NEAR(layers.m_Box.max.z, 5.0, 1e-9);
    // The lowest x comes from layer 1's ring: its corner at 1 mm plus the first extruder's offset
    // of 0.5 mm.
    EXPECT_NEAR(layers.m_Box.min.x, 1.0 + 0.5, 1e-3);
}

TEST_F(TaskFileTest, AnExtruderOutsideTheOffsetTableTakesTheFirst)
{
    // The table holds a single offset while the layers name extruders 3, -1 and 5, so an index
    // above the table and one below it are both covered. All three have to fall back to entry 0,
    // whose y offset is -0.25.
    std::unique_ptr<CPrintTask> task = MakeTaskOf({{1, 0.2f, 3}, {2, 0.4f, -1}}, {{0, 0.1f, 5}}, 1);
    DPU dpu;
    CLayers layers;
    AssertRecorder recorder;
    ASSERT_EQ(SaveAndLoad(*task, dpu, &layers), 0);
    ASSERT_EQ(layers.size(), 3u) << "two model layers and one auxiliary layer";
    for (size_t i = 0; i < layers.size(); ++i)
    {
        ASSERT_EQ(layers[i].m_Contours.size(), 1u) << i;
        EXPECT_NEAR(layers[i].m_Contours[0][0].Y, Units(-0.25f), 2) << i;
    }
    // The model layers come first and the auxiliary layer last. Here both heights come back 0.1
    // higher than the rows give them: the model's 0.2 becomes 0.3 and the auxiliary layer's 0.1
    // becomes 0.2.
    EXPECT_NEAR(layers[0].m_Contours[0][0].X, Units(1.0f + 0.5f), 2);
    EXPECT_NEAR(layers[0].m_dHeight, 0.3, 1e-6);
    EXPECT_NEAR(layers[2].m_dHeight, 0.2, 1e-6);
    // One report is expected for the whole load, although three layers take the fallback.
    EXPECT_EQ(recorder.Count("nozzleIndex<int(task.m_TaskInfo.NozzleOffset.size())"), 1);
}

TEST_F(TaskFileTest, ATaskWithoutModelLayersIsEmpty)
{
    // There is only an auxiliary layer. It still becomes a layer of the model, but trees are made
    // from model layers alone, so none appear, and the load answers 0 with a warning.
    std::unique_ptr<CPrintTask> task = MakeTaskOf({}, {{0, 0.1f}});
    DPU dpu;
    CLayers layers;
    EXPECT_EQ(SaveAndLoad(*task, dpu, &layers), 0);
    EXPECT_EQ(dpu.m_Warnings, std::vector<std::string>{"The task is empty!"});
    EXPECT_EQ(layers.size(), 1u);
    EXPECT_TRUE(dpu.m_LayerPathParams.empty());
}

TEST_F(TaskFileTest, AFailedLoadStoresNothingAndTheNextLoadWorks)
{
    std::unique_ptr<CPrintTask> task = MakeTaskOf({{1, 0.2f}, {2, 0.4f}});
    const std::string strPath = m_Dir.File("task.tsk");
    ASSERT_EQ(task->SaveFile(Utf8ToWidePath(strPath), 0, kTaskFileVersion), kTaskSaveOk);
    const std::string strBytes = ReadWholeFile(strPath);
    const std::string strCut = m_Dir.File("cut.tsk");
    // Without its last 7 bytes the file starts like a good one and breaks off at the end, so the
    // load fails only after it has begun to read.
    ASSERT_TRUE(WriteWholeFile(strCut, strBytes.substr(0, strBytes.size() - 7)));

    DPU dpu;
    CLayers layers;
    // The failure message goes to stdout, so the capture has to begin before the load and end
    // before the text is searched.
    testing::internal::CaptureStdout();
    EXPECT_EQ(dpu.LoadTasktoLayerModel(Utf8ToWidePath(strCut), &layers, m_Tree, 0), -1);
    const std::string strOutput = testing::internal::GetCapturedStdout();
    EXPECT_NE(strOutput.find("LoadTasktoLayerModel() Can't load task file: " + strCut),
              std::string::npos)
        << strOutput;
    // A task that was read in part must not stay behind in the engine, in the layer list or among
    // the trees.
    EXPECT_TRUE(dpu.m_TaskData.empty());
    EXPECT_TRUE(layers.empty());
    EXPECT_TRUE(dpu.m_LayerPathParams.empty());

    // Created after the failed load, so only reports of the good load are counted.
    AssertRecorder recorder;
    // The same engine and list are used again: anything left over from the cut file would show up
    // here as more than two layers.
    EXPECT_EQ(dpu.LoadTasktoLayerModel(Utf8ToWidePath(strPath), &layers, m_Tree, 0), 0);
    EXPECT_EQ(layers.size(), 2u);
    EXPECT_EQ(recorder.Total(), 0);
    for (const NotAFilePath& bad : NotAFilePaths(m_Dir, "bad.tsk"))
    {
        DPU other;
        // No layer list is passed, as the load has to end with -1 before there is a layer to add
        // to it.
        EXPECT_EQ(other.LoadTasktoLayerModel(Utf8ToWidePath(bad.strPath), nullptr, m_Tree, 0), -1)
            << bad.strKind;
        EXPECT_TRUE(other.m_TaskData.empty()) << bad.strKind;
    }
}

TEST_F(TaskFileTest, AKeptFileGivesTheSameLayersAndKeepsNoPathsLoaded)
{
    // Number 2 occurs twice with different extruders, so the merging of scan layers and the choice
    // of offset are compared in both modes too.
    std::unique_ptr<CPrintTask> task = MakeTaskOf({{1, 0.2f}, {2, 0.4f}, {2, 0.5f, 1}}, {}, 2);
    DPU inMemory;
    CLayers memoryLayers;
    ASSERT_EQ(SaveAndLoad(*task, inMemory, &memoryLayers), 0);
    DPU kept;
    CLayers keptLayers;
    // Reads the file that SaveAndLoad() left in the directory, this time with the keep flag set to
    // 1.
    ASSERT_EQ(
        kept.LoadTasktoLayerModel(Utf8ToWidePath(m_Dir.File("task.tsk")), &keptLayers, m_Tree, 1),
        0);
    // The sizes are checked before each level of the loops, since both sides are indexed by the
    // same counters.
    ASSERT_EQ(keptLayers.size(), memoryLayers.size());
    for (size_t i = 0; i < keptLayers.size(); ++i)
    {
        ASSERT_EQ(keptLayers[i].m_Contours.size(), memoryLayers[i].m_Contours.size()) << i;
        for (size_t j = 0; j < keptLayers[i].m_Contours.size(); ++j)
        {
            // Bound to the path base of the contour, because only the points matter here.
            const ClipperLib::Path& a = keptLayers[i].m_Contours[j];
            const ClipperLib::Path& b = memoryLayers[i].m_Contours[j];
            ASSERT_EQ(a.size(), b.size());
            for (size_t k = 0; k < a.size(); ++k)
            {
                // The file stores coordinates through a scramble: a unit off.
                EXPECT_NEAR(double(a[k].X), double(b[k].X), 2.0);
                EXPECT_NEAR(double(a[k].Y), double(b[k].Y), 2.0);
            }
        }
    }
    const CPrintTask& keptTask = *kept.m_TaskData.at("Task File");
    EXPECT_EQ(keptTask.m_nKeepFile, 1);
    for (const CScanLayer* layer : keptTask.m_ScanModel.m_LayerList)
    {
        EXPECT_TRUE(layer->IsFileBacked());
        // The contours were made from these paths, yet after the load the scan layers hold none.
        // Code that needs them later can't rely on m_PathList in this mode.
        EXPECT_TRUE(layer->m_PathList.empty());
    }
}

TEST_F(TaskFileTest, TheTreesTakeTheTasksThicknessWidthsAndNozzle)
{
    struct Case
    {
        float fNozzle;
        int nExpected;  // the selected "E1 Dia" and "E2 Dia"
    };
    // 0.595 still selects the entry of 0.6, which is 4. The nozzles 0.45 and 0.25 end at 2, the
    // value the given tree already has.
    for (const Case& c : {Case{0.4f, 2}, Case{0.6f, 4}, Case{0.595f, 4}, Case{0.45f, 2},
                          Case{1.0f, 6}, Case{0.25f, 2}})
    {
        std::unique_ptr<CPrintTask> task = MakeTaskOf({{1, 0.3f}, {2, 0.55f}});
        task->m_TaskInfo.fLayerThickness = 0.25f;
        task->m_TaskInfo.fProfileWidth = 0.55f;
        task->m_TaskInfo.fNozzleDiameter = c.fNozzle;
        DPU dpu;
        AssertRecorder recorder;
        // Called on the task in memory, without a file in between. The floats reach the trees
        // unchanged, which is why exact comparisons work below.
        dpu.SetLayerPathParamsFromTask(*task, m_Tree);
        EXPECT_EQ(recorder.Total(), 0);
        // The two general trees and the tree of the lowest layer must all carry the task's values;
        // setting only some of them would let the steps work with different widths.
        for (CParamTree* tree :
             {&dpu.m_SliceParams, &dpu.m_PathParams, &dpu.m_LayerPathParams.begin()->second})
        {
            EXPECT_DOUBLE_EQ(tree->GetDoubleValue("Slice Thick", 0), double(0.25f));
            for (const char* szWidth : {"Profile Width", "Inner Profile Width", "Top Width",
                                        "Bottom Width", "Infill Width", "Support Width"})
                EXPECT_DOUBLE_EQ(tree->GetDoubleValue(szWidth, 0), double(0.55f)) << szWidth;
            EXPECT_EQ(tree->GetIntValue("E1 Dia", -1), c.nExpected) << c.fNozzle;
            EXPECT_EQ(tree->GetIntValue("E2 Dia", -1), c.nExpected) << c.fNozzle;
        }
        EXPECT_EQ(m_Tree.GetIntValue("E1 Dia", -1), 2) << "the given tree stays";
    }
}

TEST_F(TaskFileTest, ExistingTreesOfOtherHeightsStay)
{
    DPU dpu;
    // The key is the double 0.2, while the task's height is the float 0.2f widened to about
    // 0.200000003. They are different keys, so both trees exist afterwards.
    dpu.m_LayerPathParams[0.2] = m_Tree;
    dpu.m_LayerPathParams[9.0] = m_Tree;
    dpu.m_LayerPathParams[9.0].SetIntValue("Layer Pause", 1);
    std::unique_ptr<CPrintTask> task = MakeTaskOf({{1, 0.2f}, {2, 0.4f}});
    dpu.SetLayerPathParamsFromTask(*task, m_Tree);
    EXPECT_EQ(TreeKeys(dpu), (std::vector<double>{0.2, double(0.2f), double(0.4f), 9.0}));
    // The paused tree at 9.0 is now the fourth, index 3, and keeps its pause although the task has
    // no layer there.
    EXPECT_EQ(Pauses(dpu), std::vector<int>{3});
}

TEST_F(TaskFileTest, ACopyIsPlacedAppliedAndStoredUnderItsSource)
{
    DPU source;
    source.m_TaskData["Slice Result"] =
        std::shared_ptr<CPrintTask>(MakeTaskOf({{1, 0.2f}, {2, 0.4f, 0, true}}, {{0, 0.1f}}));
    DPU copy;
    // Turned by 90 degrees and moved by (5, 6, 1).
    const TaskPlacement placement = {0, 1, 0, -1, 0, 0, 5, 6, 1};
    // The first three triples say where the x, y and z axes go and what is added: a point (n, 0)
    // becomes n times (0, 1, 0) plus (5, 6, 1).
    EXPECT_EQ(copy.CopyTaskFrom(&source, "", &placement, m_Tree), 0);
    ASSERT_EQ(copy.m_TaskData.count(""), 1u) << "an empty source name stays empty";
    const CPrintTask& placed = *copy.m_TaskData.at("");
    // The copy is a task of its own. Placing it must not move the source's paths, which a shared
    // pointer would allow.
    EXPECT_NE(&placed, source.m_TaskData.at("Slice Result").get());
    for (const ScanLayerList* list :
         {&placed.m_ScanModel.m_LayerList, &placed.m_AuxiModel.m_LayerList})
    {
        const CScanLayer* layer = list->front();
        const ScanPoint& p = layer->m_PathList.front()->m_vecList.front();
        // The ring's corner (n, 0) goes to (5 - 0, 6 + n).
        EXPECT_FLOAT_EQ(p.x(), 5.0f);
        // The absolute value lets one formula serve both lists, even for an auxiliary layer with a
        // negative number.
        EXPECT_FLOAT_EQ(p.y(), 6.0f + float(std::abs(layer->GetLayerNumber())));
    }
    // Only the shift changes the height: 0.2 + 1 = 1.2.
    EXPECT_FLOAT_EQ(placed.m_ScanModel.m_LayerList.front()->m_fZ, 1.2f);
    EXPECT_FLOAT_EQ(source.m_TaskData.at("Slice Result")->m_ScanModel.m_LayerList.front()->m_fZ,
                    0.2f)
        << "the source stays";
    // The trees are built from the placed task, so their keys are the raised heights 1.2 and 1.4,
    // not the source's.
    EXPECT_EQ(TreeKeys(copy), (std::vector<double>{double(1.2f), double(1.4f)}));
    EXPECT_EQ(Pauses(copy), std::vector<int>{1});

    // Copying again under the same name replaces the copy.
    EXPECT_EQ(copy.CopyTaskFrom(&source, "Slice Result", nullptr, m_Tree), 0);
    // Two entries, because the first copy is stored under the empty name and this one under "Slice
    // Result".
    EXPECT_EQ(copy.m_TaskData.size(), 2u);
    // Without a placement the heights stay as they are in the source, 0.2 rather than 1.2.
    EXPECT_FLOAT_EQ(copy.m_TaskData.at("Slice Result")->m_ScanModel.m_LayerList.front()->m_fZ,
                    0.2f);
}

TEST_F(TaskFileTest, ACopyWithoutASourceStoresNothing)
{
    AssertRecorder recorder;
    DPU empty;
    DPU copy;
    EXPECT_EQ(copy.CopyTaskFrom(&empty, "", nullptr, m_Tree), -1);
    EXPECT_EQ(copy.CopyTaskFrom(&empty, "Task File", nullptr, m_Tree), -1);
    // Both lookups in the empty engine are reported, whether a name is given or not.
    EXPECT_EQ(recorder.Count("0 && \"Can't find CPrintTask from the source\""), 2);
    EXPECT_EQ(copy.CopyTaskFrom(nullptr, "", nullptr, m_Tree), -1);
    EXPECT_EQ(recorder.Count("srcDpu && \"srcDpu is null\""), 1);
    DPU other;
    other.m_TaskData["Slice Result"] = std::shared_ptr<CPrintTask>(MakeTaskOf({{1, 0.2f}}));
    // A name that is given must match: the task under "Slice Result" is not taken in place of
    // "Task File".
    EXPECT_EQ(copy.CopyTaskFrom(&other, "Task File", nullptr, m_Tree), -1);
    // After four failed copies the target is still as new; neither tasks nor trees may be written
    // before the source task is found.
    EXPECT_TRUE(copy.m_TaskData.empty());
    EXPECT_TRUE(copy.m_LayerPathParams.empty());
    EXPECT_TRUE(copy.m_SliceParams.m_Root.empty());
}

TEST_F(TaskFileTest, TheShippedAuxiliaryModelLoadsAndGivesTheSwitchLayers)
{
    DPU auxi;
    CLayers auxiLayers;
    AssertRecorder recorder;
    ASSERT_EQ(auxi.LoadTasktoLayerModel(Utf8ToWidePath(ShippedDataFile("standard1.aux")),
                                        &auxiLayers, m_Tree, 0),
              0);
    EXPECT_TRUE(auxi.m_Warnings.empty());
    ASSERT_EQ(auxiLayers.size(), 5u);
    for (size_t i = 0; i < auxiLayers.size(); ++i)
    {
        CLayer& layer = auxiLayers[i];
        EXPECT_NEAR(layer.m_dHeight, 0.2 * double(i + 1), 1e-6) << i;
        ASSERT_EQ(layer.m_Contours.size(), 2u) << i;
        EXPECT_EQ(layer.m_Contours[0].m_nContourID, 100);
        EXPECT_EQ(layer.m_Contours[1].m_nContourID, 1200);
        // 10 mm rings, 2 mm apart.
        const auto& part = layer.m_Contours[0].GetBoundBox();
        const auto& support = layer.m_Contours[1].GetBoundBox();
        // Compared exactly: 10 mm are 10000 units, and the 2 mm gap is 2000.
        EXPECT_EQ(part.max.X - part.min.X, 10000) << i;
        EXPECT_EQ(support.min.X - part.max.X, 2000) << i;
    }
    const TaskInfo& info = auxi.m_TaskData.at(TS_FILE)->m_TaskInfo;
    EXPECT_EQ(info.nVersion, 104);
    EXPECT_EQ(info.nTaskFlags & kTaskFlagMultiExtruder, 0);
    EXPECT_EQ(auxi.m_LayerTaskInfo.MatNames, std::vector<std::string>{"PLA"});
    // Every layer and path names the one nozzle offset and material record
    // of the header, so the view finds an offset for each path.
    ASSERT_EQ(info.NozzleOffset.size(), 1u);
    ASSERT_EQ(info.Mats.size(), 1u);
    for (CScanLayer* layer : auxi.m_TaskData.at(TS_FILE)->m_ScanModel.m_LayerList)
    {
        EXPECT_EQ(layer->m_nExtruder, 0);
        EXPECT_EQ(layer->m_nMaterial, 0);
        for (const CScanPath* path : *layer->GetPaths())
        {
            EXPECT_EQ(path->m_nExtruder, 0);
            EXPECT_EQ(path->m_nMaterial, 0);
        }
    }
    // The extruder sits in the upper bits of the contour flag; shifting the lower bits away leaves
    // its index, 0 for every contour here.
    for (const CLayer& layer : auxiLayers)
        for (const CContour& contour : layer.m_Contours)
            EXPECT_EQ(contour.m_nContourFlag >> CONTOUR_EXTRUDER_SHIFT, 0);

    DPU dpu;
    // Extruders 1 and 2 are on and 3 is off, so BuildAuxiModel() should make one auxiliary layer
    // for each of the two that are on, with the indices 0 and 1.
    CParamTree twoExtruders = m_Tree;
    twoExtruders.SetIntValue("Extruder 1", 1);
    twoExtruders.SetIntValue("Extruder 2", 1);
    twoExtruders.SetIntValue("Extruder 3", 0);
    PlanLayers(dpu, twoExtruders, {0.2, 0.4}, 0.2);
    std::shared_ptr<CPrintTask> made = NewTask(dpu);
    CPrintTask& task = *made;
    testing::internal::CaptureStdout();
    // The five loaded layers serve as the pattern, while the task receives only two, for the two
    // planned layers and extruders.
    dpu.BuildAuxiModel(task, auxiLayers);
    const std::string strOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ(strOutput, "");
    ASSERT_EQ(task.m_AuxiModel.m_LayerList.size(), 2u);
    std::vector<int> extruders;
    for (const CScanLayer* layer : task.m_AuxiModel.m_LayerList)
    {
        EXPECT_FALSE(layer->m_PathList.empty());
        extruders.push_back(layer->m_nExtruder);
    }
    EXPECT_EQ(extruders, (std::vector<int>{0, 1}));
    // The recorder was created before the auxiliary file was loaded, so this covers the load and
    // the build alike.
    EXPECT_EQ(recorder.Total(), 0);
}

TEST_F(TaskFileTest, ASlicedSavedCubeSimulatesWithoutAReport)
{
    CMesh mesh = MakeBlock(0, 0, 0, 20, 20, 20);
    const CParamTree tree = ShippedModelConfig();
    DPU dpu;
    const std::string strFile = m_Dir.File("cube.tsk");
    AssertRecorder recorder;
    // Swallows what the engine prints while slicing and simulating; the text is dropped when the
    // capture ends.
    testing::internal::CaptureStdout();
    dpu.Clear(38);
    dpu.SetModel(&mesh, tree, {});
    ASSERT_EQ(dpu.BuildModelPath(2, 11, 0), 0);
    // A new engine has no path layers selected. SaveScanPath() is called only after the built scan
    // paths have been chosen here.
    dpu.m_PathLayers = &dpu.m_LayerData[LMN_ScanPath];
    ASSERT_EQ(dpu.SaveScanPath(Utf8ToWidePath(strFile), "cube", "tester", 0), kSaveOk);
    EXPECT_FALSE(dpu.m_EstTimeMap.empty());
    EXPECT_EQ(dpu.SimulateTaskFile(Utf8ToWidePath(strFile)), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(recorder.Total(), 0);

    // Comes after the check for zero reports, because the missing file adds one.
    EXPECT_EQ(dpu.SimulateTaskFile(Utf8ToWidePath(m_Dir.File("missing.tsk"))), -1);
    EXPECT_EQ(recorder.Count("0 && \"Can't read task file for simulate!\""), 1);
}

// Slice, save and load again as the layer view does: every path the engine
// writes, raft and support included, comes back as a contour of its kind
// without a report.
TEST_F(TaskFileTest, ASlicedSavedTaskLoadsBackAsALayerModelWithoutAReport)
{
    CMesh mesh = MakeSlabOnPost();
    CParamTree tree = ShippedConfig();
    // Fails at once if the shipped settings no longer turn on support and raft, as the contours
    // expected below depend on them.
    ASSERT_EQ(tree.GetIntValue("Support Enable", 0), 1);
    ASSERT_EQ(tree.GetIntValue("Raft Enable", 0), 1);
    const std::string strFile = m_Dir.File("slab.tsk");
    AssertRecorder recorder;
    DPU dpu;
    testing::internal::CaptureStdout();
    dpu.Clear(38);
    dpu.SetModel(&mesh, tree, {});
    ASSERT_EQ(dpu.BuildModelPath(2, 11, 0), 0);
    dpu.m_PathLayers = &dpu.m_LayerData[LMN_ScanPath];
    ASSERT_EQ(dpu.SaveScanPath(Utf8ToWidePath(strFile), "slab", "tester", 0), kSaveOk);
    testing::internal::GetCapturedStdout();

    // Loads the same file with the paths in memory and with the paths left in the file.
    for (const int nKeepFile : {0, 1})
    {
        DPU loaded;
        CLayers layers;
        ASSERT_EQ(loaded.LoadTasktoLayerModel(Utf8ToWidePath(strFile), &layers, m_Tree, nKeepFile),
                  0)
            << nKeepFile;
        EXPECT_TRUE(loaded.m_Warnings.empty()) << nKeepFile;
        ASSERT_FALSE(layers.empty()) << nKeepFile;
        size_t nContours = 0;
        size_t nRaft = 0;
        for (const CLayer& layer : layers)
        {
            for (const CContour& contour : layer.m_Contours)
            {
                ++nContours;
                // At least one of the three kind bits must be set. The raft bit is counted apart
                // from them, since it comes in addition to a kind.
                const int nKind = CONTOUR_PROFILE | CONTOUR_INFILL | CONTOUR_SUPPORT;
                EXPECT_NE(contour.m_nContourFlag & nKind, 0) << contour.m_nContourFlag;
                nRaft += (contour.m_nContourFlag & CONTOUR_RAFT) != 0 ? 1 : 0;
            }
        }
        // Without these counts a load that gave layers but no contours would pass, because the
        // flag check above would never run.
        EXPECT_GT(nContours, 0u) << nKeepFile;
        EXPECT_GT(nRaft, 0u) << nKeepFile;
    }
    EXPECT_EQ(recorder.Total(), 0);
}

// The generated task of the task tests and benchmarks carries the loop
// types the engine writes, so it loads into the layer view like a sliced
// one.
TEST_F(TaskFileTest, TheGeneratedTaskLoadsAsALayerModelWithoutAReport)
{
    // Gives three model layers with four paths each and one auxiliary layer.
    std::unique_ptr<CPrintTask> task = MakeTask(TaskShape{3, 4, 5, 1});
    const std::string strFile = m_Dir.File("made.tsk");
    ASSERT_EQ(SaveTask(*task, strFile), kTaskSaveOk);
    AssertRecorder recorder;
    DPU dpu;
    CLayers layers;
    ASSERT_EQ(dpu.LoadTasktoLayerModel(Utf8ToWidePath(strFile), &layers, m_Tree, 0), 0);
    // Three model layers and the auxiliary one.
    ASSERT_EQ(layers.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
    {
        ASSERT_EQ(layers[i].m_Contours.size(), 4u) << i;
        // Compares only the low eight bits, so other marks higher up in the flag don't matter.
        // Even paths are profiles and odd ones infill.
        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ(layers[i].m_Contours[j].m_nContourFlag & 0xFF,
                      j % 2 ? CONTOUR_INFILL : CONTOUR_PROFILE)
                << i << " " << j;
    }
    EXPECT_EQ(recorder.Total(), 0);
}
