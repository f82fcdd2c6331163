// The path build on the calling thread, the plain slice and the saving of
// slice results and task models.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/TLanguage.h"
#include "foundation/widepath.h"
#include "tests/document/build_fixture.h"

namespace
{
using Box = _BoundBox3<_Point3<double>>;

// Compares the six bounds one by one, so a failure names the side that is off.
void ExpectBoxNear(const Box& box, const Box& expected, double dTol)
{
    EXPECT_NEAR(box.min.x, expected.min.x, dTol);
    EXPECT_NEAR(box.min.y, expected.min.y, dTol);
    EXPECT_NEAR(box.min.z, expected.min.z, dTol);
    EXPECT_NEAR(box.max.x, expected.max.x, dTol);
    EXPECT_NEAR(box.max.y, expected.max.y, dTol);
    EXPECT_NEAR(box.max.z, expected.max.z, dTol);
}

// Shifts a box in the plane and leaves z alone, to state where a moved task should lie.
Box Moved(const Box& box, double dx, double dy)
{
    Box out = box;
    out.min.x += dx;
    out.max.x += dx;
    out.min.y += dy;
    out.max.y += dy;
    return out;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool StartsWith(const QString& strText, const QString& strStart)
{
    return strText.startsWith(strStart);
}
}  // namespace

// With the last argument false the result stays in memory as a layer entity: no task is announced
// and the print list stays empty.
TEST_F(BuildTest, AnUnsavedCubeBecomesALayerModel)
{
    const int nCube = LoadCube("cube.stl");
    m_host.prompts.clear();
    m_finishes.clear();
    m_nTreeUpdates = 0;
    ASSERT_EQ(m_pDoc->BuildPath(2, {nCube}, false), 0);

    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 1u);
    const LayerModelEntity& result = m_pDoc->m_LayerModels.front();
    // The result takes the next free id after the cube.
    EXPECT_EQ(result.layers.m_nEntityID, nCube + 1);
    EXPECT_EQ(result.property.type, EntityType::LayersEntity);
    EXPECT_EQ(result.property.name, "cube.layer");
    EXPECT_EQ(result.property.filePath, QFile("cube.layer"));
    EXPECT_FALSE(result.layers.empty());
    // The result holds no pointer to the model's mesh, so deleting the cube later cannot leave it
    // dangling. The parameters per layer stay with it.
    EXPECT_EQ(result.property.dpu.m_Mesh, nullptr);
    EXPECT_FALSE(result.property.dpu.m_LayerPathParams.empty());
    ASSERT_EQ(m_addedLayers, (std::vector<const CLayers*>{&result.layers}));
    EXPECT_TRUE(m_addedTasks.empty());

    ASSERT_GE(m_host.prompts.size(), 2u);
    EXPECT_EQ(m_host.prompts[0].strText, " --- Slice model: cube.stl");
    EXPECT_TRUE(StartsWith(m_host.prompts[1].strText,
                           QString("Slice %1 layers, use ").arg(result.layers.size())));
    EXPECT_TRUE(m_host.prompts[1].strText.endsWith(" seconds"));
    // The second number is the build's return code, and the signal comes once for the whole call.
    EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{{64, 0}}));
    EXPECT_EQ(m_nTreeUpdates, 1);
    EXPECT_TRUE(m_pDoc->m_PrintList.empty());

    // The model stays, its own engine not built on.
    const EntityProperty* model = m_pDoc->GetEntityProperty(nCube);
    ASSERT_NE(model, nullptr);
    // The build filled an engine other than the model's own, so the cube can be built again from
    // an unchanged state.
    EXPECT_TRUE(model->dpu.m_LayerPathParams.empty());
    EXPECT_TRUE(model->dpu.m_LayerData.empty());
    EXPECT_FALSE(m_pDoc->IsBuilding());
    // The renderer is asked only after pending events have been handled.
    Pump();
    EXPECT_NE(m_pRender->FindShaderData(nCube + 1), nullptr);
}

// With saving on, the slice result is only a step on the way. If the cube has id n, the layers
// take n + 1 and the task that replaces them takes n + 2.
TEST_F(BuildTest, ASavedCubeBecomesATaskModelAndItsFile)
{
    const int nCube = LoadCube("cube.stl");
    m_finishes.clear();
    m_host.prompts.clear();
    ASSERT_EQ(m_pDoc->BuildPath(2, {nCube}, true), 0);

    const int nLayerID = nCube + 1;
    const int nTaskID = nCube + 2;
    // The intermediate layers are gone once the task exists, and the empty m_addedLayers below
    // shows that they were never announced to the view.
    EXPECT_EQ(LayerModel(nLayerID), nullptr);
    const LayerModelEntity* task = LayerModel(nTaskID);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->property.type, EntityType::TaskLayersEntity);
    EXPECT_EQ(task->property.filePath, TaskFile("cube.tsk"));
    EXPECT_EQ(task->property.name, "cube.tsk");
    EXPECT_FALSE(task->layers.empty());
    EXPECT_TRUE(m_addedLayers.empty());
    ASSERT_EQ(m_addedTasks.size(), 1u);
    EXPECT_EQ(m_addedTasks[0].second, nTaskID);
    // The signal carries the address of the print task held by the entity itself, so that entity
    // has to stay alive while a receiver uses it.
    EXPECT_EQ(m_addedTasks[0].first, task->property.dpu.FindPrintTask(TS_SLICE).get());
    // Each entry pairs the source model with the task made from it.
    EXPECT_EQ(m_pDoc->m_PrintList, (std::vector<std::pair<int, int>>{{nCube, nTaskID}}));
    EXPECT_TRUE(m_host.HasPrompt("Save task: " + TaskFile("cube.tsk") + ". Success!", 0));
    // The save reports before the build does, so a receiver sees the 80 first and the closing 64
    // last.
    EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{{80, 0}, {64, 0}}));

    Box box;
    int nVersion = 0;
    ASSERT_TRUE(ReadTaskBox(TaskFile("cube.tsk"), box, &nVersion));
    EXPECT_EQ(nVersion, kSaveTaskVersion);
    // A top above 19 shows that the file holds the cube's full height and not just its first
    // layers.
    EXPECT_GT(box.max.z, 19.0);

    // The next build of the same model takes the next free name.
    ASSERT_EQ(m_pDoc->BuildPath(2, {nCube}, true), 0);
    EXPECT_TRUE(std::filesystem::exists(TaskFile("cube_1.tsk").toStdString()));
    ASSERT_EQ(m_pDoc->m_PrintList.size(), 2u);
    // New pairs are appended, so the second build is found at index 1.
    const LayerModelEntity* again = LayerModel(m_pDoc->m_PrintList[1].second);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->property.name, "cube_1.tsk");
    Pump();
    EXPECT_NE(m_pRender->FindShaderData(nTaskID), nullptr);
}

// The road of a saved slice into the layer view and back: the file the
// build wrote loads as a task model, drawn as tubes, without a report.
TEST_F(BuildTest, ASavedTaskLoadsBackIntoTheViewWithoutAReport)
{
    const int nCube = LoadCube("cube.stl");
    ASSERT_EQ(m_pDoc->BuildPath(2, {nCube}, true), 0);
    // Pending view updates run here, so the assertion count that follows includes theirs.
    Pump();
    EXPECT_EQ(m_asserts.Total(), 0);

    // The id is worked out before the load: the counter holds the last id given out, and the
    // loaded entity takes the next one.
    const int nLoaded = m_pDoc->m_nEntityIDCounter + 1;
    // The task from the build is still in the document, so the file becomes a second entity beside
    // it.
    ASSERT_EQ(m_pDoc->LoadModel(TaskFile("cube.tsk")), 0);
    Pump();
    const LayerModelEntity* loaded = LayerModel(nLoaded);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->property.type, EntityType::TaskLayersEntity);
    ASSERT_FALSE(loaded->layers.empty());
    // The low four bits of the flag have to be set on each contour read back, so a contour that
    // lost them in the file would show up here.
    for (const CLayer& layer : loaded->layers)
        for (const CContour& contour : layer.m_Contours)
            EXPECT_NE(contour.m_nContourFlag & 0xF, 0) << contour.m_nContourFlag;
    const ShaderData* pData = m_pRender->FindShaderData(nLoaded);
    ASSERT_NE(pData, nullptr);
    EXPECT_TRUE(pData->typeFlag[T_PathMesh]);
    EXPECT_EQ(m_asserts.Total(), 0);
}

// The ids passed in only select models. The request {c, a, b} is built as a, b, c, the order in
// which the models were loaded.
TEST_F(BuildTest, ModelsAreBuiltInListOrderWhateverTheOrderOfIds)
{
    const int a = LoadCube("a.stl", 10, 10);
    const int b = LoadCube("b.stl", 40, 10);
    const int c = LoadCube("c.stl", 10, 40);
    m_host.prompts.clear();
    ASSERT_EQ(m_pDoc->BuildPath(2, {c, a, b}, false), 0);
    std::vector<QString> names;
    for (const LayerModelEntity* model : LayerModels())
        names.push_back(model->property.name);
    EXPECT_EQ(names, (std::vector<QString>{"a.layer", "b.layer", "c.layer"}));
    std::vector<QString> sliced;
    // The prefix is 18 characters long, so mid(18) leaves just the model name.
    for (const RecordedPrompt& prompt : m_host.prompts)
        if (prompt.strText.startsWith(" --- Slice model: "))
            sliced.push_back(prompt.strText.mid(18));
    EXPECT_EQ(sliced, (std::vector<QString>{"a.stl", "b.stl", "c.stl"}));
    // Progress covers the three models together and ends at exactly 1.0.
    EXPECT_DOUBLE_EQ(m_pDoc->m_dProgress.load(), 1.0);
}

// An empty list and a list without a mesh model are treated alike: the call returns 0 and still
// closes with its signals, so a listener waiting for the end is not left hanging.
TEST_F(BuildTest, WithoutAModelOnlyTheClosingSignalsCome)
{
    ASSERT_EQ(m_pDoc->LoadModel(WriteTask("t.tsk", 3)), 0);
    const int nTask = m_pDoc->m_nEntityIDCounter;
    m_finishes.clear();
    m_nTreeUpdates = 0;
    m_host.prompts.clear();
    for (const std::vector<int>& ids : {std::vector<int>{}, std::vector<int>{nTask, 4242}})
    {
        EXPECT_EQ(m_pDoc->BuildPath(2, ids, true), 0);
    }
    // One closing signal for each of the two calls.
    EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{{64, 0}, {64, 0}}));
    EXPECT_EQ(m_nTreeUpdates, 2);
    EXPECT_TRUE(m_host.prompts.empty());
    // This one is the loaded task; the builds added nothing.
    EXPECT_EQ(m_pDoc->m_LayerModels.size(), 1u);
    EXPECT_TRUE(m_pDoc->m_PrintList.empty());
}

// The placement is applied to the build's result, never to the stored mesh. Two equal cubes are
// built in one call, one left in place as the reference for the other.
TEST_F(BuildTest, APlacedModelIsBuiltWherePlacedAndKeepsItsVertices)
{
    const int nPlain = LoadCube("plain.stl", 0, 0);
    const int nTurned = LoadCube("turned.stl", 0, 0);
    // A copy, taken before the transform is set, so it cannot follow a change in the mesh.
    const std::vector<_Point3<double>> before = m_pDoc->GetMesh(nTurned)->m_Vertexes;
    SetTransform(nTurned, MoveAfterTurn(10, 5, 90));
    ASSERT_EQ(m_pDoc->BuildPath(2, {nPlain, nTurned}, true), 0);
    ASSERT_EQ(m_pDoc->m_PrintList.size(), 2u);
    const LayerModelEntity* plain = LayerModel(m_pDoc->m_PrintList[0].second);
    const LayerModelEntity* turned = LayerModel(m_pDoc->m_PrintList[1].second);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(turned, nullptr);
    // A quarter turn takes (x, y) to (-y, x): the footprint [0, 20]^2 goes
    // to [-20, 0] x [0, 20], then moves by (10, 5).
    const Box plainBox = GetTaskBox(*plain->property.dpu.FindPrintTask(TS_SLICE));
    // The expected box is derived from the plain task and not from the cube, so whatever the paths
    // add around the outline or leave off is the same on both sides. Height is untouched by the
    // turn and is copied as it is.
    Box expected = plainBox;
    // New x is -y + 10, so the largest y gives the smallest x: y from 0 to 20 becomes x from -10
    // to 10.
    expected.min.x = -plainBox.max.y + 10;
    expected.max.x = -plainBox.min.y + 10;
    // New y is the old x + 5, so 0 to 20 becomes 5 to 25 and the bounds keep their order.
    expected.min.y = plainBox.min.x + 5;
    expected.max.y = plainBox.max.x + 5;
    ExpectBoxNear(GetTaskBox(*turned->property.dpu.FindPrintTask(TS_SLICE)), expected, 0.05);
    // Exact equality on purpose: moving the vertices there and back would leave rounding errors.
    EXPECT_EQ(m_pDoc->GetMesh(nTurned)->m_Vertexes, before);
    EXPECT_EQ(m_pDoc->GetMesh(nTurned)->m_Vertexes.size(), 8u);
}

// A sub configuration with its own speed is limited to the heights 10 to 15, and the result's
// parameters are then checked height by height.
TEST_F(BuildTest, ASubConfigurationReachesTheLayersOfItsRange)
{
    const int nCube = LoadCube("cube.stl");
    CParamTree& sub = m_pDoc->GetSubPrintSet(nCube, 0);
    ASSERT_TRUE(sub.SetDoubleValue("Infill Speed", 17.5));
    ConfigRecord& record = m_pDoc->GetEntityProperty(nCube)->configs[0];
    record.z0 = 10.0;
    record.z1 = 15.0;
    record.bLink = false;
    ASSERT_EQ(m_pDoc->BuildPath(2, {nCube}, false), 0);
    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 1u);
    DPU& dpu = m_pDoc->m_LayerModels.front().property.dpu;
    int nInside = 0;
    // The parameters are keyed by layer height, so the range can be checked without looking at the
    // paths.
    for (auto& [dHeight, tree] : dpu.m_LayerPathParams)
    {
        const double dSpeed = tree.GetDoubleValue("Infill Speed", 0.0);
        // Heights close to the ends are left out, as rounding may put them on either side: 9.995
        // or 15.005 meets neither condition.
        if (dHeight > 10.001 && dHeight < 14.999)
        {
            EXPECT_DOUBLE_EQ(dSpeed, 17.5) << dHeight;
            ++nInside;
        }
        else if (dHeight < 9.99 || dHeight > 15.01)
        {
            EXPECT_DOUBLE_EQ(dSpeed, 40.0) << dHeight;
        }
    }
    // Without this the test would pass even if no layer fell inside the range.
    EXPECT_GT(nInside, 0);
}

// A failed save does not fail the build. The call returns 0, and the layers that a successful save
// would have replaced are kept and announced.
TEST_F(BuildTest, AFailedTaskSaveKeepsTheSliceResultAndShowsIt)
{
    const int nCube = LoadCube("cube.stl");
    // The task folder is a regular file: nothing can be written inside it.
    std::filesystem::remove_all(m_strTempTask);
    // A regular file at the folder's path blocks the save whatever rights the test runs with.
    ASSERT_TRUE(WriteWholeFile(m_strTempTask, "not a folder"));
    m_host.prompts.clear();
    ASSERT_EQ(m_pDoc->BuildPath(2, {nCube}, true), 0);

    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 1u);
    const LayerModelEntity& result = m_pDoc->m_LayerModels.front();
    EXPECT_EQ(result.property.type, EntityType::LayersEntity);
    EXPECT_EQ(result.layers.m_nEntityID, nCube + 1);
    EXPECT_EQ(m_addedLayers, (std::vector<const CLayers*>{&result.layers}));
    EXPECT_TRUE(m_addedTasks.empty());
    ASSERT_EQ(m_pDoc->m_PrintList.size(), 1u);
    EXPECT_EQ(m_pDoc->m_PrintList[0].first, nCube);
    // On failure the pair holds the negative error code in place of a task id, so a reader of the
    // print list has to check the sign before using it as an id.
    const int nCode = m_pDoc->m_PrintList[0].second;
    EXPECT_LT(nCode, 0);
    EXPECT_TRUE(m_host.HasPrompt(
        "Save task: " + TaskFile("cube.tsk") + ". Failed! Error:" + QString::number(nCode), 0));
    // The blocking file was not overwritten by the attempt.
    EXPECT_EQ(ReadAll(m_strTempTask), "not a folder");
}

// The build is taken in its three steps, begin, run and finish, so the cancel can be set at a
// known point between them.
TEST_F(BuildTest, ACancelledBuildPromptsItsNumberedMessageAndAddsNothing)
{
    const int a = LoadCube("a.stl", 10, 10);
    const int b = LoadCube("b.stl", 40, 10);
    std::shared_ptr<BuildJob> job = m_pDoc->BeginBuild(2, {a, b}, true);
    ASSERT_NE(job, nullptr);
    // Set after BeginBuild and before the run, so the job finds the request when it starts.
    m_pDoc->m_nCancel.store(1);
    RunBuildJob(job);
    // Cleared after the run, so the single prompt counted below comes from FinishBuild.
    m_host.prompts.clear();
    int nCalled = 0;
    // The callback gets the same code that FinishBuild returns, and the counter shows it is called
    // once.
    job->callback = [&nCalled](int nRet)
    {
        EXPECT_EQ(nRet, kBuildCancelled);
        ++nCalled;
    };
    EXPECT_EQ(m_pDoc->FinishBuild(job), kBuildCancelled);
    EXPECT_EQ(nCalled, 1);
    EXPECT_TRUE(m_host.HasPrompt(TLanguage::GetInstance()->TransNum(kBuildCancelled), 3));
    EXPECT_EQ(m_host.prompts.size(), 1u);
    EXPECT_TRUE(m_pDoc->m_LayerModels.empty());
    EXPECT_TRUE(m_pDoc->m_PrintList.empty());
    EXPECT_TRUE(FileNames(m_strTempTask).empty());
    EXPECT_EQ(m_finishes.back(), std::make_pair(64, kBuildCancelled));
    // The last model of the job was never marked as run.
    EXPECT_FALSE(job->models.back().bRun);
    EXPECT_FALSE(m_pDoc->IsBuilding());
    // The next build starts afresh.
    EXPECT_EQ(m_pDoc->BuildPath(2, {b}, false), 0);
    EXPECT_EQ(m_pDoc->m_LayerModels.size(), 1u);
}

// From BeginBuild to FinishBuild the document refuses calls that add, remove or save entities. The
// job is begun but not run at first, which holds that state open without a second thread.
TEST_F(BuildTest, WhileABuildRunsEntitiesStayAsTheyAre)
{
    const int nCube = LoadCube("cube.stl");
    const int nOther = LoadCube("other.stl", 60, 60);
    double params[4] = {5, 5, 5, 0};
    m_pDoc->AddSubModel(nOther, SHAPE_CUBE, "sub", params);
    const int nSub = m_pDoc->m_nEntityIDCounter;
    ASSERT_EQ(m_pDoc->LoadModel(WriteTask("t.tsk", 3)), 0);
    const int nTask = m_pDoc->m_nEntityIDCounter;

    std::shared_ptr<BuildJob> job = m_pDoc->BeginBuild(2, {nCube}, false);
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(m_pDoc->IsBuilding());
    const QString strBusy = "Slicing in progress, please wait";
    // A refused call must not use up an id, so the counter is compared after each one.
    const int nCounter = m_pDoc->m_nEntityIDCounter;
    // The table covers each guarded call by name. The lambdas capture by reference, which is sound
    // because they run inside this test.
    const struct
    {
        const char* szWhat;
        std::function<void()> call;
    } refused[] = {
        {"LoadModel",
         [&] {
             EXPECT_EQ(m_pDoc->LoadModel(WriteBoxStl("n.stl", {0, 0, 0}, {1, 1, 1})), -1);
         }},
        {"DelEntity", [&] { m_pDoc->DelEntity(nOther); }},
        {"ClearAllEntity", [&] { m_pDoc->ClearAllEntity(); }},
        {"ClearSupport", [&] { m_pDoc->ClearSupport({nOther}); }},
        {"DeleteEntityData", [&] { m_pDoc->DeleteEntityData({nOther}); }},
        {"AddSubModel", [&] { m_pDoc->AddSubModel(nOther, SHAPE_CUBE, "s", params); }},
        {"AddSubModelByFile",
         [&] {
             EXPECT_LT(
                 m_pDoc->AddSubModelByFile(nOther, WriteBoxStl("s.stl", {0, 0, 0}, {1, 1, 1})), 0);
         }},
        {"DelSubModel", [&] { EXPECT_FALSE(m_pDoc->DelSubModel(nOther, nSub)); }},
        {"SetSubModelTypeFlag",
         [&] { EXPECT_FALSE(m_pDoc->SetSubModelTypeFlag(nOther, nSub, 9, 0)); }},
        {"SaveScanPath", [&] { EXPECT_LT(m_pDoc->SaveScanPath(QFile("x.tsk"), nTask), 0); }},
        {"Slice", [&] { m_pDoc->Slice({nCube}); }},
        {"BeginBuild", [&] { EXPECT_EQ(m_pDoc->BeginBuild(2, {nOther}, false), nullptr); }},
        {"BuildPath", [&] { EXPECT_LT(m_pDoc->BuildPath(2, {nOther}, false), 0); }},
    };
    for (const auto& c : refused)
    {
        m_host.prompts.clear();
        m_deletions.clear();
        c.call();
        EXPECT_TRUE(m_host.HasPrompt(strBusy, 3)) << c.szWhat;
        // Exactly one prompt, so a guarded call that goes through another one must not report
        // twice.
        EXPECT_EQ(m_host.prompts.size(), 1u) << c.szWhat;
        EXPECT_TRUE(m_deletions.empty()) << c.szWhat;
        // The counts are those of the set-up: two cubes, one task and one sub model on the other
        // cube.
        EXPECT_EQ(m_pDoc->m_Meshes.size(), 2u) << c.szWhat;
        EXPECT_EQ(m_pDoc->m_LayerModels.size(), 1u) << c.szWhat;
        EXPECT_EQ(m_pDoc->GetEntityProperty(nOther)->dpu.m_SubModels.size(), 1u) << c.szWhat;
        EXPECT_EQ(m_pDoc->m_nEntityIDCounter, nCounter) << c.szWhat;
    }
    EXPECT_FALSE(std::filesystem::exists(File("x.tsk")));
    // Reads, placement and mesh edits go on.
    EXPECT_NE(m_pDoc->GetMesh(nCube), nullptr);
    EXPECT_EQ(m_pDoc->FlipMesh(nOther), 0);

    RunBuildJob(job);
    EXPECT_EQ(m_pDoc->FinishBuild(job), 0);
    EXPECT_FALSE(m_pDoc->IsBuilding());
    // The loaded task and the new slice result.
    EXPECT_EQ(m_pDoc->m_LayerModels.size(), 2u);
    // A finish only once.
    EXPECT_LT(m_pDoc->FinishBuild(job), 0);
    EXPECT_EQ(m_asserts.Count("job == the running build"), 1);
    m_asserts.Clear();
    // The same deletion that was refused above now goes through.
    m_pDoc->DelEntity(nOther);
    EXPECT_EQ(m_pDoc->m_Meshes.size(), 1u);
}

// BeginBuild gives the job its own copy of the auxiliary layers, already moved. The document's
// layers stay untouched, so the next build starts from the loaded position again.
TEST_F(BuildTest, TheAuxiliaryModelEntersMovedByItsOwnPlacement)
{
    const int nCube = LoadCube("cube.stl");
    ASSERT_EQ(m_pDoc->LoadModel(WriteTask("two.aux", 3)), 0);
    const CLayers& auxi = m_pDoc->m_LayerModels.front().layers;
    ASSERT_EQ(auxi.m_nEntityID, ENTITYID_AUXI);
    // A copy for comparison, since auxi is a reference to the layers in the document.
    CLayers original = auxi;
    Pump();
    // The two placements differ, so using the cube's for the auxiliary model would show in the
    // points.
    SetTransform(ENTITYID_AUXI, MoveAfterTurn(30, -4, 0));
    SetTransform(nCube, MoveAfterTurn(7, 7, 0));
    std::shared_ptr<BuildJob> job = m_pDoc->BeginBuild(2, {nCube}, true);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(job->bHasAuxi);
    ASSERT_EQ(job->auxiLayers.size(), original.size());
    size_t nPoints = 0;
    for (size_t i = 0; i < original.size(); ++i)
    {
        EXPECT_EQ(job->auxiLayers[i].m_dHeight, original[i].m_dHeight);
        ASSERT_EQ(job->auxiLayers[i].m_Contours.size(), original[i].m_Contours.size());
        for (size_t c = 0; c < original[i].m_Contours.size(); ++c)
            for (size_t p = 0; p < original[i].m_Contours[c].size(); ++p, ++nPoints)
            {
                // Contour points are stored in thousandths: a move of 30 adds 30000 to X, and -4
                // takes 4000 from Y. The comparison is exact.
                EXPECT_EQ(job->auxiLayers[i].m_Contours[c][p].X,
                          original[i].m_Contours[c][p].X + 30000);
                EXPECT_EQ(job->auxiLayers[i].m_Contours[c][p].Y,
                          original[i].m_Contours[c][p].Y - 4000);
            }
    }
    // Guards against layers without points, for which the loops would check nothing.
    EXPECT_GT(nPoints, 0u);
    // The entity's own layers stay where they were loaded.
    EXPECT_EQ(auxi[0].m_Contours[0][0].X, original[0].m_Contours[0][0].X);
    // The job is carried through to its end, so the document does not stay in its building state.
    RunBuildJob(job);
    EXPECT_EQ(m_pDoc->FinishBuild(job), 0);
}

// --- SaveScanPath --------------------------------------------------------------

TEST_F(BuildTest, ATaskModelIsSavedWherePlaced)
{
    ASSERT_EQ(m_pDoc->LoadModel(WriteTask("t.tsk", 3)), 0);
    const int nTask = m_pDoc->m_nEntityIDCounter;
    Box loaded;
    ASSERT_TRUE(ReadTaskBox(QFile("t.tsk"), loaded));
    Pump();
    m_host.prompts.clear();
    // Without a placement the saved file gives back the loaded box, which makes it the reference
    // for the moved save.
    ASSERT_EQ(m_pDoc->SaveScanPath(QFile("still.tsk"), nTask), 0);
    Box still;
    ASSERT_TRUE(ReadTaskBox(QFile("still.tsk"), still));
    ExpectBoxNear(still, loaded, 1e-4);

    SetTransform(nTask, MoveAfterTurn(10, 5, 0));
    ASSERT_EQ(m_pDoc->SaveScanPath(QFile("moved.tsk"), nTask), 0);
    Box moved;
    ASSERT_TRUE(ReadTaskBox(QFile("moved.tsk"), moved));
    // The file holds the placed coordinates: its box is the loaded one shifted by 10 in x and 5 in
    // y.
    ExpectBoxNear(moved, Moved(loaded, 10, 5), 1e-3);
    EXPECT_TRUE(m_host.prompts.empty());
    // Saving a task model leaves it in the document under its old id, unlike saving a slice
    // result.
    EXPECT_NE(LayerModel(nTask), nullptr);

    // A save that cannot be written is a failure, and says so.
    const int nRet = m_pDoc->SaveScanPath(QFile("no/such/folder/t.tsk"), nTask);
    EXPECT_LT(nRet, 0);
    EXPECT_TRUE(m_host.HasPrompt(
        "Save task: " + QFile("no/such/folder/t.tsk") + ". Failed! Error:" + QString::number(nRet),
        0));
    EXPECT_EQ(m_pDoc->SaveScanPath(QFile("x.tsk"), 4242), -1);
}

// Saving a slice result turns it into a task model: the layer entity is deleted, a new one takes
// the next id, and that id is the return value.
TEST_F(BuildTest, ASliceResultSavedAsGCodeInAnyCaseBecomesATaskModel)
{
    const int a = LoadCube("a.stl", 10, 10);
    const int b = LoadCube("b.stl", 40, 10);
    const int c = LoadCube("c.stl", 10, 40);
    ASSERT_EQ(m_pDoc->BuildPath(2, {a, b, c}, false), 0);
    // The ids are collected before the loop, because each save removes an entity from the list
    // being read.
    std::vector<int> results;
    for (const LayerModelEntity* model : LayerModels())
        results.push_back(model->layers.m_nEntityID);
    ASSERT_EQ(results.size(), 3u);
    const char* names[] = {"out.gcode", "out.GCODE", "out.GCode"};
    for (size_t i = 0; i < results.size(); ++i)
    {
        const int nLayer = results[i];
        const int nBefore = m_pDoc->m_nEntityIDCounter;
        m_finishes.clear();
        m_deletions.clear();
        const int nNew = m_pDoc->SaveScanPath(QFile(names[i]), nLayer);
        EXPECT_EQ(nNew, nBefore + 1) << names[i];
        EXPECT_EQ(LayerModel(nLayer), nullptr) << names[i];
        const LayerModelEntity* task = LayerModel(nNew);
        ASSERT_NE(task, nullptr) << names[i];
        EXPECT_EQ(task->property.type, EntityType::TaskLayersEntity);
        EXPECT_EQ(task->property.name, names[i]);
        const std::string strText = ReadAll(File(names[i]));
        EXPECT_NE(strText.find("G1"), std::string::npos) << names[i];
        CPrintTask asTask;
        // Loading it as a task has to fail, which shows that the file is real G-code and not a
        // task under another ending.
        EXPECT_NE(asTask.LoadFile(Utf8ToWidePath(File(names[i])), 0), kTaskLoadOk) << names[i];
        EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{{80, 0}})) << names[i];
        ASSERT_EQ(m_deletions.size(), 1u);
        // The replaced entity is announced as deleted, alone in its list.
        EXPECT_EQ(m_deletions[0].first, std::vector<int>{nLayer});
    }

    // A task model saves again, as a task file.
    m_pDoc->SaveModel(QFile("again.tsk"), m_pDoc->m_nEntityIDCounter);
    EXPECT_TRUE(m_host.HasPrompt("Save " + QFile("again.tsk") + " successed!", 0));
    Box box;
    EXPECT_TRUE(ReadTaskBox(QFile("again.tsk"), box));
}

// With no path given, the target is the configured model folder plus the entity's own name, so
// cube.layer is written as models/cube.layer.
TEST_F(BuildTest, AnEmptyPathSavesIntoTheModelFolder)
{
    const int nCube = LoadCube("cube.stl");
    ASSERT_EQ(m_pDoc->BuildPath(2, {nCube}, false), 0);
    const int nLayer = m_pDoc->m_nEntityIDCounter;
    std::filesystem::create_directories(File("models"));
    m_pFacade->m_Dirs["Model"] = QFile("models");
    const int nNew = m_pDoc->SaveScanPath(QString(), nLayer);
    // A positive id above nLayer means success, as errors are negative.
    ASSERT_GT(nNew, nLayer);
    EXPECT_EQ(LayerModel(nNew)->property.filePath, QFile("models") + "/cube.layer");
    EXPECT_TRUE(std::filesystem::exists(File("models/cube.layer")));
}

// The same cube is built twice and only the platform's origin changes, so the warning can come
// from nothing but the comparison at the edge.
TEST_F(BuildTest, ATaskTouchingThePlatformEdgeIsOutside)
{
    const int nCube = LoadCube("cube.stl", 30, 30);
    ASSERT_TRUE(General().SetDoubleValue("Origin X", 0));
    ASSERT_TRUE(General().SetDoubleValue("Build Size X", 200));
    ASSERT_EQ(m_pDoc->BuildPath(2, {nCube}, true), 0);
    const QString strWarning = " :  The model is out of platform!";
    for (const RecordedPrompt& prompt : m_host.prompts)
        EXPECT_FALSE(prompt.strText.endsWith(strWarning)) << prompt.strText.toStdString();
    // A copy, because the next build changes the list it is read from.
    const Box box = LayerModels().back()->layers.m_Box;

    // The same task again with the platform starting exactly at its edge.
    ASSERT_TRUE(General().SetDoubleValue("Origin X", box.min.x));
    m_host.prompts.clear();
    ASSERT_EQ(m_pDoc->BuildPath(2, {nCube}, true), 0);
    // The second task lies where the first did, so its left edge equals the new origin exactly.
    // Touching already counts as outside.
    EXPECT_NEAR(LayerModels().back()->layers.m_Box.min.x, box.min.x, 1e-9);
    // The second task is cube_1.tsk, as the first build took the plain name.
    EXPECT_TRUE(m_host.HasPrompt("cube_1.tsk" + strWarning, 3));
}

// --- Slice ------------------------------------------------------------------------

TEST_F(BuildTest, APlainSliceRunsFromBelowTheTopToThreeStepsUnderTheModel)
{
    const int nBox = LoadBox(Point(0, 0, 0), Point(10, 10, 10));
    m_finishes.clear();
    m_host.prompts.clear();
    m_pDoc->Slice({nBox});
    ASSERT_EQ(m_pDoc->m_LayerModels.size(), 1u);
    const LayerModelEntity& model = m_pDoc->m_LayerModels.front();
    EXPECT_EQ(model.layers.m_nEntityID, nBox + 1);
    EXPECT_EQ(model.property.type, EntityType::LayersEntity);
    EXPECT_EQ(model.property.name, m_pDoc->GetEntityProperty(nBox)->name + " - slice");
    // From 9.99 down to -0.41 is 10.4, or 52 steps of 0.2, which makes 53 layers. The last three,
    // at -0.01, -0.21 and -0.41, lie under the box.
    ASSERT_EQ(model.layers.size(), 53u);
    EXPECT_NEAR(model.layers.front().m_dHeight, -0.41, 1e-9);
    EXPECT_NEAR(model.layers.back().m_dHeight, 9.99, 1e-9);
    EXPECT_FALSE(model.layers.back().m_Contours.empty());
    EXPECT_NEAR(model.layers.m_Box.max.x, 10.0, 1e-3);
    // The layers are stored from the bottom up, so the front one is below the box and cuts
    // nothing.
    EXPECT_TRUE(model.layers.front().m_Contours.empty());
    EXPECT_EQ(m_addedLayers, (std::vector<const CLayers*>{&model.layers}));
    EXPECT_EQ(m_finishes, (std::vector<std::pair<int, int>>{{48, 0}}));
    ASSERT_EQ(m_host.prompts.size(), 2u);
    EXPECT_TRUE(m_host.prompts[1].strText.startsWith("Layers: 53 , used: "));

    m_finishes.clear();
    // One id is the slice result and the other is unknown, so there is no mesh to slice. Unlike
    // BuildPath, Slice then sends no closing signal.
    m_pDoc->Slice({nBox + 1, 4242});
    EXPECT_EQ(m_pDoc->m_LayerModels.size(), 1u);
    EXPECT_TRUE(m_finishes.empty());
}

// --- ConverGCode -------------------------------------------------------------------

TEST_F(BuildTest, GCodeConversionWithoutFileNamesStopsAndBadInputIsPrompted)
{
    m_host.prompts.clear();
    m_pDoc->ConverGCode();
    EXPECT_TRUE(m_host.prompts.empty());
    // The first choice yields no name: no second one is asked for.
    EXPECT_EQ(m_asserts.Count("0 && \"Can't use file dialog\""), 1);
    EXPECT_EQ(m_asserts.Total(), 1);
    m_asserts.Clear();

    // With both names given no dialog is needed, and the missing input ends in one prompt at level
    // 3.
    m_pDoc->ConverGCode(QFile("missing.gcode"), QFile("out.nc"));
    ASSERT_EQ(m_host.prompts.size(), 1u);
    EXPECT_TRUE(m_host.prompts[0].strText.startsWith("Can't convert the GCode file, err:"));
    EXPECT_EQ(m_host.prompts[0].nLevel, 3);
}

// SaveModel writes a layer model in the task format whatever the ending, here .aux, and reports
// both outcomes at level 0, so only the text tells them apart.
TEST_F(BuildTest, SaveModelWritesLayerModelsAsTasksAndNamesAFailure)
{
    ASSERT_EQ(m_pDoc->LoadModel(WriteTask("t.tsk", 3)), 0);
    const int nTask = m_pDoc->m_nEntityIDCounter;
    m_host.prompts.clear();
    m_pDoc->SaveModel(QFile("copy.aux"), nTask);
    EXPECT_TRUE(m_host.HasPrompt("Save " + QFile("copy.aux") + " successed!", 0));
    Box box;
    // Reading it back as a task proves the format, which the success prompt alone would not.
    EXPECT_TRUE(ReadTaskBox(QFile("copy.aux"), box));

    m_host.prompts.clear();
    const QString strBad = QFile("no/such/folder/x.tsk");
    m_pDoc->SaveModel(strBad, nTask);
    EXPECT_TRUE(m_host.HasPrompt("Save " + strBad + " failed!", 0));
    EXPECT_FALSE(m_host.HasPrompt("Save " + strBad + " successed!", 0));
    // A failed save leaves no file behind at the path.
    EXPECT_FALSE(std::filesystem::exists(strBad.toStdString()));
}
