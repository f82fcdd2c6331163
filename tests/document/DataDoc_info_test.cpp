// Entity information, mesh edits, supports on and off, the preview mode and
// the pause layers.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/document/doc_fixture.h"

namespace
{
// The scale is about the origin, so a box with one corner at (0, 0, 0) keeps that corner and only
// its far corner moves out.
QMatrix4x4 Scaled(float fScale)
{
    QMatrix4x4 m;
    m.scale(fScale);
    return m;
}
}  // namespace

// Records what the document signals, so the tests can compare order, count and content. A test
// clears a recorder just before the call it examines, otherwise the signals of its own set-up
// would be counted too.
class InfoTest : public DocTest
{
protected:
    void SetUp() override
    {
        // The connects below dereference m_pDoc, so the base set-up has to come first.
        DocTest::SetUp();
        // A functor connected without a context object is called directly by the emitter, so a
        // recording is complete as soon as the emitting call returns.
        QObject::connect(m_pDoc.get(), &CDataDoc::signal_UpdatePauseLayers,
                         [this](std::map<int, std::vector<uint>> layers)
                         { m_pauses.push_back(layers); });
        QObject::connect(m_pDoc.get(), &CDataDoc::signal_UpdateMeshGLData,
                         [this](const CMesh* mesh) { m_meshUpdates.push_back(mesh); });
        QObject::connect(m_pDoc.get(), &CDataDoc::signal_UpdateLayerGLData,
                         [this](const CLayers* layers) { m_layerUpdates.push_back(layers); });
        QObject::connect(m_pDoc.get(), &CDataDoc::signal_UpdateTaskGLData,
                         [this](const void* task, int nID)
                         { m_taskUpdates.emplace_back(task, nID); });
        QObject::connect(m_pDoc.get(), &CDataDoc::signal_UpdateSupGLData,
                         [this](const void* sup, int nParent)
                         { m_supUpdates.emplace_back(sup, nParent); });
        QObject::connect(m_pDoc.get(), &CDataDoc::signal_UpdateDataRender,
                         [this]() { ++m_nRenderUpdates; });
    }

    // Loads a task file of nLayers layers; its id.
    int LoadTask(int nLayers)
    {
        // The counter's value before the load goes into the name, so loads in one test do not
        // overwrite each other's files. EXPECT is used because ASSERT cannot stand in a function
        // that returns a value.
        EXPECT_EQ(m_pDoc->LoadModel(WriteTask(
                      "t" + std::to_string(m_pDoc->m_nEntityIDCounter) + ".tsk", nLayers)),
                  0);
        // After the load the counter holds the id just given out.
        return m_pDoc->m_nEntityIDCounter;
    }

    // One entry per signal: layer model id to its paused layers.
    std::vector<std::map<int, std::vector<uint>>> m_pauses;
    std::vector<const CMesh*> m_meshUpdates;
    std::vector<const CLayers*> m_layerUpdates;
    std::vector<std::pair<const void*, int>> m_taskUpdates;
    std::vector<std::pair<const void*, int>> m_supUpdates;
    int m_nRenderUpdates = 0;
};

// Size comes from the placed box, while area and volume in the same report come from the unscaled
// mesh.
TEST_F(InfoTest, ModelInformationShowsThePlacedSizeAndTheMeshesOwnMeasures)
{
    const int nBox = LoadBox(Point(0, 0, 0), Point(10, 10, 10));
    SetTransform(nBox, Scaled(2));
    m_host.prompts.clear();
    m_pDoc->ShowEntityInfo(nBox);
    ASSERT_EQ(m_host.prompts.size(), 3u);
    EXPECT_EQ(m_host.prompts[0].strText,
              QString("Model(%1): %2").arg(nBox).arg(m_pDoc->GetEntityProperty(nBox)->filePath));
    // Six faces of 10 x 10 mm make 600 mm2, or 6 cm2, and 10^3 mm3 is 1 cm3: the scale of 2 does
    // not enter.
    EXPECT_EQ(m_host.prompts[1].strText,
              "Facets: 12    Vertexes: 8    Area: 6.00cm2    Volumn: 1.00cm3");
    EXPECT_EQ(m_host.prompts[2].strText,
              "Size:(20.00, 20.00, 20.00)    Min:(0.00, 0.00, 0.00)    Max:(20.00, 20.00, 20.00)");
    for (const RecordedPrompt& prompt : m_host.prompts)
        EXPECT_EQ(prompt.nLevel, 0);
    // The mesh keeps its own coordinates.
    EXPECT_NEAR(m_pDoc->GetMesh(nBox)->CalcBoundBox().max.x, 10.0, 1e-9);

    m_host.prompts.clear();
    m_pDoc->EntityInfo(nBox);
    ASSERT_EQ(m_host.prompts.size(), 1u);
    // EntityInfo does count the placement: 20^3 mm3 is 8 cm3, against the 1.00 reported above.
    EXPECT_EQ(m_host.prompts[0].strText, m_pDoc->GetEntityProperty(nBox)->name + " Volumn: 8 cm3");

    m_host.prompts.clear();
    m_pDoc->SelectEntifyInfo(nBox);
    EXPECT_TRUE(m_host.HasPrompt("Select : " + m_pDoc->GetEntityProperty(nBox)->name, 0));
    m_host.prompts.clear();
    // Ids that do not name the box pass through the three calls without a prompt or an assertion.
    for (int nID : {4242, 100})
    {
        m_pDoc->ShowEntityInfo(nID);
        m_pDoc->EntityInfo(nID);
        m_pDoc->SelectEntifyInfo(nID);
    }
    EXPECT_TRUE(m_host.prompts.empty());
    EXPECT_EQ(m_asserts.Total(), 0);
}

TEST_F(InfoTest, LayerModelInformationShowsItsLayersAndHeights)
{
    const int nTask = LoadTask(3);
    m_host.prompts.clear();
    m_pDoc->ShowEntityInfo(nTask);
    ASSERT_EQ(m_host.prompts.size(), 2u);
    EXPECT_EQ(
        m_host.prompts[0].strText,
        QString("Layer Model(%1): %2").arg(nTask).arg(m_pDoc->GetEntityProperty(nTask)->filePath));
    const _BoundBox3<_Point3<double>> box = m_pDoc->GetEntityBox(nTask, false);
    // The expected heights are taken from the entity's box, printed with two decimals, so the test
    // does not depend on the heights WriteTask chose.
    EXPECT_EQ(m_host.prompts[1].strText, QString("Layers: %1  from: %2 to: %3")
                                             .arg(m_pDoc->GetLayers(nTask)->size())
                                             .arg(box.min.z, 0, 'f', 2)
                                             .arg(box.max.z, 0, 'f', 2));
    // A layer model has no volume to show.
    m_host.prompts.clear();
    m_pDoc->EntityInfo(nTask);
    EXPECT_TRUE(m_host.prompts.empty());
}

// Each accepted toggle announces the complete map. A model whose last pause is removed drops out
// of it, instead of staying with an empty list.
TEST_F(InfoTest, PausesToggleAndAreAnnouncedPerLayerModel)
{
    const int nTask = LoadTask(4);
    const int nModel = LoadBox();
    m_pauses.clear();
    m_pDoc->TogglePauseAt(nTask, 2);
    ASSERT_EQ(m_pauses.size(), 1u);
    EXPECT_EQ(m_pauses[0], (std::map<int, std::vector<uint>>{{nTask, {2}}}));
    EXPECT_TRUE(m_pDoc->GetEntityProperty(nTask)->dpu.IsPauseAt(2));
    // Pause works as a toggle as well: on the already paused layer 2 it takes the pause away.
    m_pDoc->Pause(nTask, 2);
    ASSERT_EQ(m_pauses.size(), 2u);
    EXPECT_TRUE(m_pauses[1].empty());

    m_host.prompts.clear();
    // Four layers have the indices 0 to 3, so 4 is the first one past the end.
    m_pDoc->TogglePauseAt(nTask, 4);
    m_pDoc->TogglePauseAt(nTask, -1);
    EXPECT_EQ(m_host.prompts.size(), 2u);
    EXPECT_TRUE(m_host.HasPrompt("The layer ID is out of range!", 3));
    m_host.prompts.clear();
    // A mesh model is passed over silently, whereas an unknown id is prompted.
    m_pDoc->TogglePauseAt(nModel, 0);
    EXPECT_TRUE(m_host.prompts.empty());
    m_pDoc->TogglePauseAt(4242, 0);
    EXPECT_TRUE(m_host.HasPrompt("Can't find the layer model", 3));
    // Still the two signals from the accepted toggles: the refused calls announced nothing.
    EXPECT_EQ(m_pauses.size(), 2u);
}

TEST_F(InfoTest, SupportsAreSwitchedByMode)
{
    const int nModel = LoadBox();
    CSupportBuilder& builder = m_pDoc->GetEntityProperty(nModel)->dpu.m_SupBuilder;
    builder.m_Supports.emplace_back();
    CSupport& support = builder.m_Supports.back();
    // The support is given 70000 here, yet the calls below reach it through 70001. The unmatched
    // 4242 neither stops a call nor changes its result of 0.
    support.SetEntityIDs(70000);
    support.m_bEnabled = true;
    // The cases share one support, so their order matters. From enabled, 2 flips it off and then
    // on, 5 leaves it on, 0 turns it off, 5 turns it on again and 1 leaves it on.
    const struct
    {
        int nMode;
        bool bAfter;
    } cases[] = {{2, false}, {2, true}, {5, true}, {0, false}, {5, true}, {1, true}};
    for (const auto& c : cases)
    {
        m_supUpdates.clear();
        m_nRenderUpdates = 0;
        EXPECT_EQ(m_pDoc->SetSupportsEnable({70001, 4242}, c.nMode), 0);
        EXPECT_EQ(support.m_bEnabled, c.bAfter) << c.nMode;
        // The update is sent even when the state stays the same, as with 5 on an enabled support.
        EXPECT_EQ(m_supUpdates, (std::vector<std::pair<const void*, int>>{{&support, -1}}));
        EXPECT_EQ(m_nRenderUpdates, 1);
    }
}

// The repaint comes even with no model loaded. A path file is refreshed through the layer signal
// and a task file through the task signal, which carries the print task's address and the entity
// id.
TEST_F(InfoTest, APreviewModeChangeRefreshesLayerAndTaskModelsThenRepaints)
{
    m_pDoc->PreviewModeChanged();
    EXPECT_EQ(m_host.commands, (std::vector<QString>{"repaint"}));
    EXPECT_TRUE(m_layerUpdates.empty());
    EXPECT_TRUE(m_taskUpdates.empty());

    const int nTask = LoadTask(2);
    ASSERT_EQ(m_pDoc->LoadModel(WritePath("p.path", {0.2f, 0.4f})), 0);
    const int nPath = m_pDoc->m_nEntityIDCounter;
    m_host.commands.clear();
    m_pDoc->PreviewModeChanged();
    EXPECT_EQ(m_layerUpdates, (std::vector<const CLayers*>{m_pDoc->GetLayers(nPath)}));
    ASSERT_EQ(m_taskUpdates.size(), 1u);
    EXPECT_EQ(m_taskUpdates[0].second, nTask);
    EXPECT_EQ(m_taskUpdates[0].first,
              m_pDoc->GetEntityProperty(nTask)->dpu.FindPrintTask("").get());
    EXPECT_EQ(m_host.commands, (std::vector<QString>{"repaint"}));
}

TEST_F(InfoTest, MeshEditsOfAnUnknownIdDoNothing)
{
    const int nBox = LoadBox();
    std::set<int> none;
    // The edits run one after another on the same box, so each works on the mesh the previous one
    // left.
    const struct
    {
        const char* szEdit;
        std::function<int(int)> edit;
    } edits[] = {
        {"MakeSurfaces", [&](int nID) { return m_pDoc->MakeSurfaces(nID, 30.0); }},
        {"FlipMesh", [&](int nID) { return m_pDoc->FlipMesh(nID); }},
        {"ReverseSurfaces", [&](int nID) { return m_pDoc->ReverseSurfaces(nID, none); }},
    };
    for (const auto& e : edits)
    {
        m_meshUpdates.clear();
        EXPECT_EQ(e.edit(4242), -1) << e.szEdit;
        EXPECT_TRUE(m_meshUpdates.empty()) << e.szEdit;
        // Nothing was recorded for the unknown id, so the single update checked next belongs to
        // this call.
        EXPECT_GE(e.edit(nBox), 0) << e.szEdit;
        EXPECT_EQ(m_meshUpdates, (std::vector<const CMesh*>{m_pDoc->GetMesh(nBox)})) << e.szEdit;
    }
}

TEST_F(InfoTest, AFlipTurnsEveryFacetNormal)
{
    const int nBox = LoadBox();
    const _Point3<double> before = m_pDoc->GetFacetNormal(nBox, 0);
    EXPECT_NEAR(std::sqrt(before.x * before.x + before.y * before.y + before.z * before.z), 1.0,
                1e-9);
    ASSERT_EQ(m_pDoc->FlipMesh(nBox), 0);
    const _Point3<double> after = m_pDoc->GetFacetNormal(nBox, 0);
    EXPECT_NEAR(after.x, -before.x, 1e-9);
    EXPECT_NEAR(after.y, -before.y, 1e-9);
    EXPECT_NEAR(after.z, -before.z, 1e-9);
    // The box has facets 0 to 11, so 12 is the first invalid index. A bad index gives a zero
    // vector, which a caller can tell from a real normal by its length.
    for (int nFacet : {-1, 12, 1 << 30})
    {
        const _Point3<double> zero = m_pDoc->GetFacetNormal(nBox, nFacet);
        EXPECT_EQ(zero.x, 0.0);
        EXPECT_EQ(zero.y, 0.0);
        EXPECT_EQ(zero.z, 0.0);
    }
    EXPECT_EQ(m_pDoc->GetFacetNormal(4242, 0).z, 0.0);
}

TEST_F(InfoTest, ABoxUpdateRightAfterALoadReachesTheRenderer)
{
    const int nBox = LoadBox(Point(1, 2, 3), Point(4, 6, 8));
    // Nothing runs between the load and this call, so the renderer must already hold a record for
    // the box.
    m_pDoc->UpdateEntityBoxInRender({nBox}, true);
    EXPECT_EQ(m_asserts.Total(), 0);
    const ShaderData* pData = m_pRender->FindShaderData(nBox);
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(pData->boxMin, QVector3D(1, 2, 3));
    EXPECT_EQ(pData->boxMax, QVector3D(4, 6, 8));

    // An unknown id has no box; one without a record is reported and skipped.
    m_pDoc->UpdateEntityBoxInRender({4242}, false);
    EXPECT_EQ(m_asserts.Total(), 0);
    // Putting the mesh straight into the list bypasses the load, so the renderer never gets a
    // record for 9999.
    m_pDoc->m_Meshes.emplace_back();
    CMesh& bare = m_pDoc->m_Meshes.back().mesh;
    bare = MakeBox(Point(0, 0, 0), Point(1, 1, 1));
    bare.m_nEntityID = 9999;
    m_pDoc->m_Meshes.back().property.type = EntityType::MeshEntity;
    m_pDoc->UpdateEntityBoxInRender({9999, nBox}, false);
    // One report only: 9999 is named, and nBox in the same call is not.
    EXPECT_EQ(m_asserts.Count("bOK && \"Can't update entity box in render by Doc\""), 1);
    m_asserts.Clear();
}
