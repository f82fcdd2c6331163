// The renderer's records without GL: what the data slots make of the
// scene, supports, links, visibility, deletion and the meta-object order
// the hub and QML rely on.

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QSignalSpy>
#include <QThread>
#include <thread>

#include "foundation/ColorDef.h"
#include "render/CDataRender.h"
#include "render/CGLPainter.h"
#include "render/RenderMetaTypes.h"
#include "render/RendererSeam.h"
#include "tests/render/render_scene.h"
#include "tests/support/assert_recorder.h"

namespace
{
QVector4D ToVector(const ColorRGBA& c)
{
    return QVector4D(c.r, c.g, c.b, c.a);
}

QVector4D Single(ColorDef::SingleColor nRole)
{
    return ToVector(ColorDef::GetInstance()->SingleColors[nRole]);
}

// The id wraps around the colour list: with 8 colours, id 1001 would take entry 1.
QVector4D ModelColor(int nID)
{
    const std::vector<ColorRGBA>& list = ColorDef::GetInstance()->ModelColors;
    return ToVector(list[size_t(nID) % list.size()]);
}

// Turns bit numbers into the value to_ulong() gives for a flag set: bits 1 and 3 make 2 + 8 = 10.
unsigned long Mask(std::initializer_list<int> bits)
{
    unsigned long n = 0;
    for (int b : bits)
        n |= 1ul << b;
    return n;
}

// Members are destroyed in reverse order, so host, declared before render, outlives the renderer
// that holds its address.
class RenderRecords : public testing::Test
{
protected:
    RenderRecords() { render.SetHost(&host); }

    RecordingRenderHost host;
    CDataRender render;
    TestScene scene;
};
}  // namespace

// The id alone decides kind, start flags and colours here, as the box is the same in each case.
// Ids 100 to 102 share the platform kind but differ in colour: 101 is scaled by 0.96 in all four
// components, and 102 uses one colour for both front and back.
TEST_F(RenderRecords, KindsColoursAndBitsByIdRange)
{
    const ColorDef& table = *ColorDef::GetInstance();
    const QVector4D back = Single(ColorDef::kModelBack);
    const QVector4D base = Single(ColorDef::kModelBase);
    const struct
    {
        int nID;
        unsigned long typeFlag;
        unsigned long stateFlag;
        QVector4D colors[3];
        // Whether adding the mesh sends a selection command. Of the ids listed only 1001 does;
        // 65535 has the mesh kind but stays unselected.
        bool bSelReset;
    } cases[] = {
        {100,
         Mask({T_Plat}),
         Mask({S_Transparent}),
         {Single(ColorDef::kPlatform), back, base},
         false},
        {101,
         Mask({T_Plat}),
         Mask({S_Transparent}),
         {Single(ColorDef::kPlatform) * 0.96f, back * 0.96f, base},
         false},
        {102,
         Mask({T_Plat}),
         Mask({S_Transparent}),
         {Single(ColorDef::kPlatformTop), Single(ColorDef::kPlatformTop), base},
         false},
        {200, Mask({T_Axis}), 0, {ToVector(table.AxisColors[0]), back, base}, false},
        {300,
         Mask({T_Plane}),
         Mask({S_Hidden, S_Transparent}),
         {ToVector(table.HelperColors[0]), back, base},
         false},
        {1001, Mask({T_Mesh}), 0, {ModelColor(1001), back, base}, true},
        {65535, Mask({T_Mesh}), 0, {ModelColor(65535), back, base}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nID);
        // One renderer serves all cases, so the host's log is emptied to count only the current
        // mesh.
        host.Clear();
        const CMesh mesh = MakeBox(QVector3D(0, 0, 0), QVector3D(10, 10, 10), c.nID);
        render.AddMeshGLData(&mesh);
        const ShaderData* pData = render.FindShaderData(c.nID);
        ASSERT_TRUE(pData);
        EXPECT_EQ(pData->typeFlag.to_ulong(), c.typeFlag);
        EXPECT_EQ(pData->stateFlag.to_ulong(), c.stateFlag);
        ASSERT_EQ(pData->CustomColor.size(), 3u);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(pData->CustomColor[size_t(k)], c.colors[k]) << k;
        EXPECT_EQ(pData->boxMax, QVector3D(10, 10, 10));
        // A box has 6 sides of 2 triangles, so one draw range runs over 36 vertices.
        EXPECT_EQ(pData->drawStarts, (std::vector<unsigned>{0, 36}));
        EXPECT_EQ(host.cmds.size(), c.bSelReset ? 1u : 0u);
        if (c.bSelReset)
        {
            EXPECT_EQ(host.cmds[0], "sel reset 1001");
        }
        EXPECT_EQ(host.CountUI("modeltree update"), 1);
    }
}

TEST_F(RenderRecords, APlatformPartRefitsTheView)
{
    // A size the refit cannot produce, so the check below fails if the view is left alone.
    render.m_fModelSize = 1;
    scene.SendHelpers(render);
    // The visible platform box (0, 0, 0)-(100, 100, 100).
    EXPECT_FLOAT_EQ(render.m_fModelSize, QVector3D(100, 100, 100).length());
    EXPECT_EQ(render.m_vRotCenter, QVector3D(50, 50, 50));
}

TEST_F(RenderRecords, DataStaysPendingUntilAFrameUploadsIt)
{
    const CMesh& cube =
        scene.AddModel(render, MakeBox(QVector3D(0, 0, 0), QVector3D(20, 20, 20), 1001, 7));
    const ShaderData* pData = render.FindShaderData(1001);
    ASSERT_TRUE(pData);
    ASSERT_TRUE(pData->pendingMesh);
    EXPECT_EQ(pData->pendingMesh->size(), 36u);
    EXPECT_EQ(pData->vao, nullptr) << "no GL in a slot";
    // Each of the box's six surfaces adds two triangles, 6 vertices, while the draw range remains
    // one.
    EXPECT_EQ(pData->layerStarts, (std::vector<int>{0, 6, 12, 18, 24, 30, 36}));
    ASSERT_EQ(pData->subDatas.size(), 1u) << "the surface outline record";
    const ShaderData& outline = pData->subDatas.front();
    // 82 = 64 + 16 + 2, so bits 1, 4 and 6 are set.
    EXPECT_EQ(outline.typeFlag.to_ulong(), 82u);
    EXPECT_EQ(outline.nEntityID, 1001);
    ASSERT_TRUE(outline.pendingPath);
    // Each side's outline is a closed strip of 5 vertices, the first corner repeated at the end,
    // and six of them make 30.
    EXPECT_EQ(outline.drawStarts, (std::vector<unsigned>{0, 5, 10, 15, 20, 25, 30}));
    EXPECT_GT(render.PendingVertexBytes(), 0u);

    // A rebuild replaces the ranges and keeps the outline record.
    render.UpdateMeshGLData(&cube);
    EXPECT_EQ(pData->drawStarts, (std::vector<unsigned>{0, 36}));
    EXPECT_EQ(pData->subDatas.size(), 1u);
    EXPECT_EQ(render.m_SDataMap.size(), 1u);
}

TEST_F(RenderRecords, UpdatingAMeshWithoutRecordAddsIt)
{
    const CMesh mesh = MakeBox(QVector3D(0, 0, 0), QVector3D(5, 5, 5), 1002);
    render.UpdateMeshGLData(&mesh);
    ASSERT_TRUE(render.FindShaderData(1002));
    // The selection command is the one an added mesh sends, so the update went through the whole
    // adding step and did not just fill in a record.
    EXPECT_EQ(host.cmds, (std::vector<QString>{"sel reset 1002"}));
}

TEST_F(RenderRecords, ADuplicateIdIsReportedAndReusesTheRecord)
{
    AssertRecorder reports;
    const CMesh mesh = MakeBox(QVector3D(0, 0, 0), QVector3D(5, 5, 5), 1002);
    render.AddMeshGLData(&mesh);
    render.AddMeshGLData(&mesh);
    // Only the second call finds the id taken, hence one report.
    EXPECT_EQ(reports.Count("m_SDataMap.find(nEntityID) == m_SDataMap.end()"), 1);
    EXPECT_EQ(render.m_SDataMap.size(), 1u);
    // The colours are replaced, not appended; otherwise there would be six.
    EXPECT_EQ(render.FindShaderData(1002)->CustomColor.size(), 3u);
}

TEST_F(RenderRecords, LayersAndTasksShowAllLayersAndTheTwoDDisplay)
{
    // The 2D display starts off, so the 1 checked below comes from adding the layers.
    host.nShow2D = 0;
    const CLayers& layers = scene.AddLayers(render, MakeTwoLayers(1003));
    const ShaderData* pData = render.FindShaderData(1003);
    ASSERT_TRUE(pData);
    EXPECT_TRUE(pData->typeFlag[T_Layers]);
    EXPECT_TRUE(pData->typeFlag[T_PathMesh]) << "tubes in the automatic mode";
    // Two layers give two starts and a closing end.
    EXPECT_EQ(pData->layerStarts.size(), 3u);
    // The upper layer limit lies far above the two layers present, so both are shown.
    EXPECT_EQ(render.m_nLayer2, 100000);
    EXPECT_EQ(host.nShow2D, 1);
    EXPECT_EQ(host.cmds, (std::vector<QString>{"sel reset 1003"}));

    // Line strips in mode 3, the ranges of the layer builder.
    render.m_nPathSimuMode = 3;
    render.UpdateLayersGLData(&layers);
    EXPECT_FALSE(pData->typeFlag[T_PathMesh]);
    // Five strips of 7, 5, 7, 5 and 2 vertices. In layerStarts the first layer begins at strip 0
    // and the second at strip 2, and the closing 6 is the number of entries in drawStarts.
    EXPECT_EQ(pData->drawStarts, (std::vector<unsigned>{0, 7, 12, 19, 24, 26}));
    EXPECT_EQ(pData->layerStarts, (std::vector<int>{0, 2, 6}));
    EXPECT_EQ(pData->boxMax, QVector3D(30, 10, 0.4f));

    scene.task = MakeSquareTask(50, 50, 10);
    // Back to the automatic mode, as mode 3 would give the task line strips instead of tubes.
    render.m_nPathSimuMode = 0;
    render.AddTaskGLData(scene.task.get(), ENTITYID_AUXI);
    const ShaderData* pTask = render.FindShaderData(ENTITYID_AUXI);
    ASSERT_TRUE(pTask);
    EXPECT_TRUE(pTask->typeFlag[T_PathMesh]);
    EXPECT_EQ(pTask->boxMin, QVector3D(50, 50, 0.2f));
    // The one command is still that of model 1003.
    EXPECT_EQ(host.cmds.size(), 1u) << "the auxiliary model is not selected";
}

TEST_F(RenderRecords, AnEmptyTaskHasNoBox)
{
    AssertRecorder reports;
    CPrintTask task;
    render.AddTaskGLData(&task, 1004);
    // With no points the box stays invalid, which is reported, but the record is made all the same
    // and its corner is left at the zero vector.
    EXPECT_EQ(reports.Count("box.IsValid()"), 1);
    const ShaderData* pData = render.FindShaderData(1004);
    ASSERT_TRUE(pData);
    EXPECT_EQ(pData->boxMin, QVector3D());
}

TEST_F(RenderRecords, SupportsEnabledAndDisabled)
{
    CMesh& holder =
        scene.AddModel(render, MakeBox(QVector3D(0, 0, 0), QVector3D(20, 20, 20), 1001));
    const float fDim = ColorDef::GetInstance()->FadeFactor;
    // The second round sends the same ids again, so it also checks that dimmed colours and hidden
    // bits are undone when the supports come back on.
    for (bool bEnabled : {false, true})
    {
        SCOPED_TRACE(bEnabled);
        scene.AddSupports(render, holder, bEnabled);
        // Bits 0 and 4 (1 + 16) are common to all support meshes. The first type adds bit 8 (273),
        // the other two bit 9 (529), the top bit 11 (2065) and the body bit 10 (1041).
        const unsigned long masks[] = {273, 529, 529};
        const ColorDef::SingleColor kinds[] = {ColorDef::kSupportType1, ColorDef::kSupportType2,
                                               ColorDef::kSupportType3};
        for (int n = 0; n < 3; ++n)
        {
            // A support's ids start at the model's id times 65536 and advance by 4 per support,
            // with main, top and body at offsets 0, 1 and 2. For the third support the base is
            // 65601536 + 8.
            const int nBase = 1001 * 65536 + 4 * n;
            const ShaderData* pMain = render.FindShaderData(nBase);
            const ShaderData* pTop = render.FindShaderData(nBase + 1);
            const ShaderData* pBody = render.FindShaderData(nBase + 2);
            ASSERT_TRUE(pMain && pTop && pBody);
            EXPECT_EQ(pMain->typeFlag.to_ulong(), masks[n]);
            EXPECT_EQ(pTop->typeFlag.to_ulong(), 2065u);
            EXPECT_EQ(pBody->typeFlag.to_ulong(), 1041u);
            const QVector4D c = Single(kinds[n]) * (bEnabled ? 1 : fDim);
            EXPECT_EQ(pMain->CustomColor[0], c);
            EXPECT_EQ(pMain->CustomColor[1], 0.9f * c);
            // For a disabled support c already holds the fade factor, so this third colour carries
            // it twice.
            EXPECT_EQ(pMain->CustomColor[2], fDim * c);
            EXPECT_FALSE(pMain->stateFlag[S_Hidden]) << "the main mesh only dims";
            EXPECT_EQ(pTop->CustomColor[0],
                      Single(bEnabled ? ColorDef::kSpringGreen : ColorDef::kSlateGray));
            EXPECT_EQ(pBody->CustomColor[0],
                      Single(bEnabled ? ColorDef::kOrange : ColorDef::kSlateGray));
            for (const ShaderData* pPart : {pTop, pBody})
            {
                // Top and body vanish when disabled, unlike the main mesh. Both bits follow the
                // switch in either direction.
                EXPECT_EQ(pPart->stateFlag[S_Hidden], !bEnabled);
                EXPECT_EQ(pPart->stateFlag[S_Transparent], !bEnabled);
            }
            for (const ShaderData* pPart : {pMain, pTop, pBody})
                EXPECT_EQ(pPart->parent, render.FindShaderData(1001));
        }
        // Three supports of three meshes. The count is still 9 after the second round, so sending
        // a support again does not list its ids twice.
        EXPECT_EQ(render.FindShaderData(1001)->childIDs.size(), 9u);
    }
    EXPECT_EQ(host.cmds, (std::vector<QString>{"sel reset 1001"}))
        << "support meshes are not selected when they arrive";
}

TEST_F(RenderRecords, KindAndColoursOfARecord)
{
    const CMesh mesh = MakeBox(QVector3D(0, 0, 0), QVector3D(5, 5, 5), 1002);
    render.AddMeshGLData(&mesh);
    const QVector4D third = render.FindShaderData(1002)->CustomColor[2];
    // The kind and the colours are separate inputs: a zero kind or a short colour list leaves the
    // rest of the record as it was.
    render.SetEntityTypeColor(1002, 0, {QVector4D(1, 0, 0, 1), QVector4D(0, 1, 0, 1)});
    const ShaderData* pData = render.FindShaderData(1002);
    EXPECT_EQ(pData->typeFlag.to_ulong(), 1u) << "a type of 0 keeps the kind";
    EXPECT_EQ(pData->CustomColor[0], QVector4D(1, 0, 0, 1));
    EXPECT_EQ(pData->CustomColor[2], third) << "two colours keep the third";
    // An empty list changes no colour, so the red set above remains.
    render.SetEntityTypeColor(1002, 17, {});
    EXPECT_EQ(pData->typeFlag.to_ulong(), 17u);
    EXPECT_EQ(pData->CustomColor[0], QVector4D(1, 0, 0, 1));

    render.ShowGroupColor(1002, 2);
    render.ShowGroupColor(1002, 2);
    EXPECT_FALSE(pData->stateFlag[S_GroupColor]) << "flipped twice";
    render.ShowGroupColor(1002, 7);
    // The two flips left the bit clear, so this call is what turns it on.
    EXPECT_TRUE(pData->stateFlag[S_GroupColor]);

    AssertRecorder reports;
    // The flags have bits 0 to 31. Entries 32 and -1 fall outside and must be passed over without
    // disturbing their valid neighbours.
    render.SetEntitySDataFlags(1002, {4, 31, 32, -1}, {1, 1, 1, 1});
    EXPECT_TRUE(pData->stateFlag[S_Wire]);
    EXPECT_TRUE(pData->stateFlag[31]);
    // Two bits with one value are reported, yet the complete pair is still applied and clears bit
    // 4.
    render.SetEntitySDataFlags(1002, {4, 5}, {0});
    EXPECT_EQ(reports.Count("bits.size() == values.size()"), 1);
    EXPECT_FALSE(pData->stateFlag[S_Wire]);
    render.SetEntitySDataFlags(9999, {0}, {1});  // no record: nothing
    EXPECT_FALSE(render.UpdateEntityBox(9999, QVector3D(), QVector3D()));
}

TEST_F(RenderRecords, DeletionReportsEachRecordAndPrompts)
{
    const CMesh& cube =
        scene.AddModel(render, MakeBox(QVector3D(0, 0, 0), QVector3D(20, 20, 20), 1001, 7));
    (void)cube;
    // Counted after the model is added, so the total includes the record and its outline.
    const int nBefore = ShaderData::LiveCount();
    testing::internal::CaptureStdout();
    // Id 4242 has no record. It neither changes the count nor adds a prompt: there is one prompt
    // for the whole call.
    render.DelEntityData({1001, 4242}, "cube");
    const std::string strOut = testing::internal::GetCapturedStdout();
    // The record and its outline record.
    EXPECT_EQ(ShaderData::LiveCount(), nBefore - 2);
    // Each destructor prints the number left, so both values must appear. The newline in the
    // searched text keeps a count of 1 from matching 10.
    EXPECT_NE(strOut.find("ShaderData destruct. Count:" + std::to_string(nBefore - 1) + "\n"),
              std::string::npos)
        << strOut;
    EXPECT_NE(strOut.find("ShaderData destruct. Count:" + std::to_string(nBefore - 2) + "\n"),
              std::string::npos);
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].first, "Delete entity: cube");
    EXPECT_EQ(host.prompts[0].second, 0);
}

TEST_F(RenderRecords, AChildOutlivesItsParentsRecord)
{
    CMesh& holder =
        scene.AddModel(render, MakeBox(QVector3D(0, 0, 0), QVector3D(20, 20, 20), 1001));
    scene.AddSupports(render, holder, true);
    const int nChild = 1001 * 65536;
    // Only the model's own record goes. Its support records stay in the map and must lose their
    // pointer to it.
    render.DelEntityData({1001}, QString());
    const ShaderData* pChild = render.FindShaderData(nChild);
    ASSERT_TRUE(pChild);
    EXPECT_EQ(pChild->parent, nullptr);
    EXPECT_TRUE(render.IsEntityVisible(nChild));  // walks no freed record
    // The first argument is the parent. A top mesh becomes the parent of the main mesh, to show
    // that detaching works for any record and not only for models.
    render.SetParent(nChild + 1, nChild);
    EXPECT_EQ(render.FindShaderData(nChild)->parent, render.FindShaderData(nChild + 1));
    render.DelEntityData({nChild + 1}, QString());
    EXPECT_EQ(render.FindShaderData(nChild)->parent, nullptr);
    // This one lost its parent with the model and was never given another.
    EXPECT_EQ(render.FindShaderData(nChild + 2)->parent, nullptr);
}

TEST_F(RenderRecords, ACycleOfParentsIsRefused)
{
    for (int nID : {1001, 1002, 1003})
        scene.AddModel(render, MakeBox(QVector3D(0, 0, 0), QVector3D(1, 1, 1), nID));
    AssertRecorder reports;
    // The chain becomes 1001 over 1002 over 1003. Putting 1003 over 1001 would close a ring, and
    // 1001 over itself is the shortest ring; both are refused and reported.
    render.SetParent(1001, 1002);
    render.SetParent(1002, 1003);
    render.SetParent(1003, 1001);
    render.SetParent(1001, 1001);
    EXPECT_EQ(reports.Count("no parent cycle"), 2);
    // The refused calls leave the top of the chain without a parent.
    EXPECT_EQ(render.FindShaderData(1001)->parent, nullptr);
    // Visibility depends on the parents above a record, so the walk up from 1003 has to come to an
    // end.
    EXPECT_TRUE(render.IsEntityVisible(1003));
    // A negative id and an id without a record fail different checks, so each report is counted
    // once.
    render.SetParent(-1, 1001);
    render.SetParent(1001, 5);
    EXPECT_EQ(reports.Count("nParentID>=0 && nChildID>=0"), 1);
    EXPECT_EQ(reports.Count("parent && child"), 1);
}

TEST_F(RenderRecords, Visibility)
{
    CMesh& holder =
        scene.AddModel(render, MakeBox(QVector3D(0, 0, 0), QVector3D(20, 20, 20), 1001));
    scene.AddSupports(render, holder, true);
    scene.AddLayers(render, MakeTwoLayers(1003));
    const int nSupport = 1001 * 65536;
    host.nShow3D = 1;
    host.nShow2D = 1;
    EXPECT_TRUE(render.IsEntityVisible(nSupport));
    render.SetEntityStateBit(1001, S_Hidden, Bit_Set);
    EXPECT_FALSE(render.IsEntityVisible(nSupport)) << "hidden through its parent";
    // Hiding is not copied down. The child keeps its own clear bit, and showing the parent again
    // needs no repair of the children.
    EXPECT_FALSE(render.FindShaderData(nSupport)->stateFlag[S_Hidden]);
    render.SetEntityStateBit(1001, S_Hidden, Bit_Clear);

    // The 3D switch governs meshes and the 2D switch governs layers, so each is turned off in turn
    // while the other kind stays visible.
    host.nShow3D = 0;
    EXPECT_FALSE(render.IsEntityVisible(1001));
    EXPECT_TRUE(render.IsEntityVisible(1003));
    host.nShow3D = 1;
    host.nShow2D = 0;
    EXPECT_FALSE(render.IsEntityVisible(1003));
    // An unknown id and a null record both count as not visible.
    EXPECT_FALSE(render.IsEntityVisible(4242));
    EXPECT_FALSE(render.IsVisible(nullptr));

    // Support mode: the model and its direct children only.
    scene.AddModel(render, MakeBox(QVector3D(50, 0, 0), QVector3D(60, 10, 10), 1002));
    // EnterSupMode takes no id, so the model to work on is selected first.
    render.SelectModels(true, {1001});
    render.EnterSupMode();
    EXPECT_EQ(render.m_nSupMode, 1);
    EXPECT_TRUE(render.IsEntityTransparent(1001));
    EXPECT_TRUE(render.IsEntityVisible(1001));
    // The support is a direct child of 1001 and stays, while the unrelated model 1002 disappears
    // without its hidden bit being set here.
    EXPECT_TRUE(render.IsEntityVisible(nSupport));
    EXPECT_FALSE(render.IsEntityVisible(1002));
    render.ExitSupMode();
    EXPECT_EQ(render.m_nSupMode, 0);
    // Leaving the mode must reset the entity to -1 and undo the transparency, or the model would
    // stay see-through afterwards.
    EXPECT_EQ(render.m_nSupEntityID, -1);
    EXPECT_FALSE(render.IsEntityTransparent(1001));
    EXPECT_TRUE(render.IsEntityVisible(1002));
    // Leaving support mode keeps the selection, so 1001 alone is listed although 1002 is visible
    // again.
    EXPECT_EQ(render.GetEntityIDs(kMaskEntity, true), (std::vector<int>{1001}));
}

TEST_F(RenderRecords, DisplaySwitchesKeepOneOn)
{
    host.nShow3D = 1;
    host.nShow2D = 0;
    // Switching off the only display that is on turns the other one on, so the view is never left
    // with neither. The next call checks the same in the other direction.
    render.SetShow3D(false);
    EXPECT_EQ(host.nShow3D, 0);
    EXPECT_EQ(host.nShow2D, 1);
    render.SetShow2D(false);
    EXPECT_EQ(host.nShow3D, 1);

    // Without a host the renderer keeps the switches itself, by the same rule.
    CDataRender lone;
    // The starting state without a host is 3D on and 2D off.
    EXPECT_TRUE(lone.IsShow3D());
    EXPECT_FALSE(lone.IsShow2D());
    lone.SetShow3D(false);
    EXPECT_TRUE(lone.IsShow2D());
}

TEST_F(RenderRecords, SelectModels)
{
    for (int nID : {1001, 1002})
        scene.AddModel(render, MakeBox(QVector3D(0, 0, 0), QVector3D(1, 1, 1), nID));
    scene.AddLayers(render, MakeTwoLayers(1003));
    // Set after the layers are added, because adding them turns the 2D display on.
    host.nShow2D = 0;
    render.SelectModels(true, {1001});
    EXPECT_TRUE(render.IsEntitySelected(1001));
    // Without reset each listed id is flipped: 1001 was selected and goes off, 1002 was not and
    // goes on.
    render.SelectModels(false, {1001, 1002});
    EXPECT_FALSE(render.IsEntitySelected(1001)) << "without reset a selected id deselects";
    EXPECT_TRUE(render.IsEntitySelected(1002));
    // With reset the old selection is dropped first, so 1002 goes off. Selecting a layer model
    // also brings up the 2D display.
    render.SelectModels(true, {1003});
    EXPECT_FALSE(render.IsEntitySelected(1002));
    EXPECT_EQ(host.nShow2D, 1);
    EXPECT_GE(host.CountUI("modeltree update"), 3);
}

// Pins the index of each signal and slot. Indexes follow declaration order, signals first, so
// inserting or moving one method in the class shifts those after it; the table must then change at
// the same place.
TEST_F(RenderRecords, MetaObjectOrder)
{
    const char* const methods[] = {
        "signal_SelectEntity(int)",
        "signal_PickRenderDone()",
        "signal_SetLayerPos(int,int,int,int)",
        "signal_FixNormal(QString)",
        "signal_ElementInfo(int,int)",
        "signal_SetOrient(int,int)",
        "signal_PreviewModeChanged()",
        "signal_SetCurSupIdx(int)",
        "signal_TransmitCmd(QString)",
        "paint()",
        "cleanup()",
        "UpdateRender()",
        "RotateXY(float,float)",
        "RotateZ(float)",
        "ResetRot(float,float,float,float)",
        "ResetRot_XYZ(float,float,float)",
        "MoveXY(float,float)",
        "RotateCurAxis(float)",
        "MoveCurAxis(float)",
        "ResetProject(float)",
        "ResetProject()",
        "ResetWorld(QVector3D,QVector3D)",
        "ResetView()",
        "SetRotateCenter(QVector3D)",
        "SetViewCenter(float,float,float)",
        "ShowSingleLayer(int)",
        "onAnimating()",
        "Animat(int)",
        "ShowPlane(bool,int,QVector3D,QVector3D)",
        "ShowEntityPlane(bool,int,int,double)",
        "Clip_Init()",
        "Clip_SetPos(uint,double)",
        "Clip_Enable(uint,int)",
        "Clip_Toggle(uint)",
        "Clip_Invert(uint)",
        "Clip_Turn(uint)",
        "Clip_VerifyPos(uint)",
        "EnterSupMode()",
        "ExitSupMode()",
        "onForceUpdate()",
        "ShowGroupColor(int,int)",
        "ScreenShot(int,int)",
        "GetLayerImages()",
        "PickNegativeSurf(std::vector<int>&,std::vector<int>&)",
        "StatisticNegativeSurf(std::vector<uint32_t>&,std::vector<int>&,std::vector<int>&)",
        "CatchErrorNormal()",
        "ToggleShowPoint()",
        "ToggleShowLink()",
        "SetPickMode(PaintMode)",
        "IsPickingOrient()",
        "EnterPickOrientMode(bool)",
        "SetRTPick(bool)",
        "PaintAndReadPickBuffer(std::vector<uint32_t>&)",
        "PickThingByID(PaintMode,int,int)",
        "PickAxisByID(int)",
        "mousePressed(double,double,int,int,int)",
        "mouseMove(double,double,int,int,int)",
        "mouseRelease(double,double,int,int,int)",
        "mouseWheel(int,int,int)",
        "SetTotalLayers(int,bool)",
        "layerPos(int,int,int)",
        "UpdateTotalLayer()",
        "keyPressEvent(int,int)",
        "AddMeshGLData(const CMesh*)",
        "AddLayerGLData(const CLayers*)",
        "AddTaskGLData(const void*,int)",
        "UpdateMeshGLData(const CMesh*)",
        "UpdateSupportsData(const void*)",
        "UpdateSupportData(const void*,int)",
        "UpdateLayersGLData(const CLayers*)",
        "UpdateTaskGLData(const void*,int)",
        "ActionFinish(int,int)",
        "DelEntityData(QVector<int>,QString)",
        "UpdateEntityBox(int,QVector3D,QVector3D)",
        "SetEntityTypeColor(int,int,QVector<QVector4D>)",
        "SetEntitySDataFlags(int,QVector<int>,QVector<int>)",
        "SetParent(int,int)",
        "SetFixNormalCount(int,int,QString)",
        "ElementInfo(int,int)",
        "UpdateEntityBoxByDoc(std::vector<int>,bool)",
        "SetEntityGroupBit(int,int,BitOperate)",
        "HideEntityGroup(int,BitOperate)",
        "SetPauseLayers(std::map<int,std::vector<uint>>)",
        "SetPathColorMode(int)",
        "SetPathSimuMode(int)",
        "UpdateModelTreeByRender()",
        "TransmitCmd(QString)",
    };
    const QMetaObject& meta = CDataRender::staticMetaObject;
    // The offset skips the methods inherited from the base class. The count is asserted first, so
    // a missing method stops the test before the loop asks for indexes past the end.
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), int(std::size(methods)));
    for (int i = 0; i < int(std::size(methods)); ++i)
    {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        // Both sides are compared in Qt's normalised spelling, so the table may write types as the
        // source does.
        EXPECT_EQ(QString(method.methodSignature()),
                  QString(QMetaObject::normalizedSignature(methods[i])))
            << i;
        // The first nine entries are the signals and the rest are slots.
        EXPECT_EQ(method.methodType(), i < 9 ? QMetaMethod::Signal : QMetaMethod::Slot) << i;
    }

    const QMetaObject& item = CGLPainter::staticMetaObject;
    const char* const itemMethods[] = {"tChanged()", "sync()", "cleanup()",
                                       "handleWindowChanged(QQuickWindow*)"};
    ASSERT_EQ(item.methodCount() - item.methodOffset(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(QString(item.method(item.methodOffset() + i).methodSignature()),
                  QString(itemMethods[i]));
    // The item adds one property of its own, and QML finds it by the name t.
    ASSERT_EQ(item.propertyCount() - item.propertyOffset(), 1);
    EXPECT_STREQ(item.property(item.propertyOffset()).name(), "t");
}

TEST_F(RenderRecords, QueuedSlotsTakeTheDocumentsTypes)
{
    // A queued call copies its arguments by type name, so the types must be registered before the
    // first call is posted; otherwise Qt cannot store them and the slot does not run.
    RegisterRenderMetaTypes();
    // Only the pointer is queued, so the mesh has to live until the events are processed.
    const CMesh mesh = MakeBox(QVector3D(0, 0, 0), QVector3D(5, 5, 5), 1002);
    QMetaObject::invokeMethod(&render, "AddMeshGLData", Qt::QueuedConnection,
                              Q_ARG(const CMesh*, &mesh));
    // Queued calls to one object run in the order posted, so the record exists by the time its
    // flags are set.
    QMetaObject::invokeMethod(&render, "SetEntitySDataFlags", Qt::QueuedConnection,
                              Q_ARG(int, 1002), Q_ARG(QVector<int>, QVector<int>{4}),
                              Q_ARG(QVector<int>, QVector<int>{1}));
    const PauseLayerMap pause{{1002, {3}}};
    // The commas in the map's type would split the Q_ARG macro's arguments, so the argument is
    // built by hand. The name must match the normalised one, including the space in "> >".
    QMetaObject::invokeMethod(&render, "SetPauseLayers", Qt::QueuedConnection,
                              QGenericArgument("std::map<int,std::vector<uint> >", &pause));
    // Nothing has run until here; this delivers the three calls on the test's own thread.
    QCoreApplication::processEvents();
    ASSERT_TRUE(render.FindShaderData(1002));
    EXPECT_TRUE(render.FindShaderData(1002)->stateFlag[S_Wire]);
    EXPECT_EQ(render.m_PauseLayers.at(1002), (std::vector<uint>{3}));
}

TEST_F(RenderRecords, ACallFromAnotherThreadReportsOnce)
{
    AssertRecorder reports;
    // The renderer belongs to the test's thread, so both calls in the worker break the thread
    // rule, but only the first one reports.
    std::thread worker(
        [&]
        {
            render.UpdateRender();
            render.ToggleShowLink();
        });
    // Joined before counting, so both calls are finished and the captured references are still
    // alive.
    worker.join();
    EXPECT_EQ(reports.Count("QThread::currentThread() == thread()"), 1);
}

// Drives the renderer through the seam alone and reads the result from the renderer's own fields,
// so a call passed on with swapped or lost arguments shows up.
TEST_F(RenderRecords, TheSettingsSeamReachesTheRenderer)
{
    scene.AddModel(render, MakeBox(QVector3D(0, 0, 0), QVector3D(20, 10, 5), 1001));
    CRendererSeam seam(render);
    seam.SetLayerRange(3, 7);
    EXPECT_EQ(render.m_nLayer1, 3);
    EXPECT_EQ(render.m_nLayer2, 7);
    // The field is set directly, because only the reading through the seam matters and no model
    // has been selected for the real mode.
    render.m_nSupMode = 1;
    EXPECT_EQ(seam.EditMode(), 1);
    render.m_nSupMode = 0;
    float fMin[3];
    float fMax[3];
    EXPECT_TRUE(seam.GetEntitiesBox(kMaskEntity, fMin, fMax, false, true));
    EXPECT_EQ(fMax[0], 20);
    render.SelectModels(true, {1001});
    EXPECT_EQ(seam.GetEntityIDs(kMaskEntity, true), (std::vector<int>{1001}));
    // A single colour replaces only the first, and the kind 0 leaves the record's kind as it is.
    seam.SetEntityTypeColor(1001, 0, {{1, 0, 0, 1}});
    EXPECT_EQ(render.GetEntityColor(1001), QVector4D(1, 0, 0, 1));
    // The spy is attached before the scheme is loaded, so it sees the one signal that covers all
    // the settings changed.
    QSignalSpy changed(&render, &CDataRender::signal_PreviewModeChanged);
    seam.LoadPathColorScheme(R"({"geomode": 3, "colormode": 2, "speedFrom": 50, "speedTo": 20})");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(render.m_nPathSimuMode, 3);
    EXPECT_EQ(render.m_dColorFrom, 50);
    // The speedTo of 20 lies below speedFrom, so it is not taken over: the end becomes 50 + 1 =
    // 51, which keeps the colour range from being empty or reversed.
    EXPECT_EQ(render.m_dColorTo, 51);
}
