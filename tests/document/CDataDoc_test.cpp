// Entities, identifiers, lookups and the view transform baked into data.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/document/doc_fixture.h"

namespace
{
using Box = _BoundBox3<_Point3<double>>;

// Compares the six coordinates with a tolerance of 1e-4, because placements pass through
// QMatrix4x4, which stores floats, and exact equality would fail on rounding.
void ExpectBox(const Box& box, const Point& min, const Point& max)
{
    EXPECT_NEAR(box.min.x, min.x, 1e-4);
    EXPECT_NEAR(box.min.y, min.y, 1e-4);
    EXPECT_NEAR(box.min.z, min.z, 1e-4);
    EXPECT_NEAR(box.max.x, max.x, 1e-4);
    EXPECT_NEAR(box.max.y, max.y, 1e-4);
    EXPECT_NEAR(box.max.z, max.z, 1e-4);
}

// Moves by (10, 5, 0) after a quarter turn about z and a scale of 2:
// (x, y, z) becomes (10 - 2y, 5 + 2x, 2z).
QMatrix4x4 MoveTurnScale()
{
    QMatrix4x4 m;
    // Qt multiplies each step on the right, so the last call acts first on a point: scale, then
    // turn, then move. The corner (10, 10, 10) becomes (20, 20, 20), then (-20, 20, 20), then
    // (-10, 25, 20). Reordering the calls changes the result.
    m.translate(10, 5, 0);
    m.rotate(90, 0, 0, 1);
    m.scale(2);
    return m;
}
}  // namespace

TEST_F(DocTest, IdsCountUpAndAFailedLoadConsumesOne)
{
    EXPECT_EQ(LoadBox(), 1001);
    // The failed load has already advanced the counter to 1002. That id stays without a record, so
    // the lookups below give null and UnknowEntity for it.
    EXPECT_EQ(m_pDoc->LoadModel(QFile("missing.stl")), -1);
    EXPECT_EQ(m_pDoc->m_nEntityIDCounter, 1002);
    EXPECT_EQ(LoadBox(), 1003);
    EXPECT_EQ(m_pDoc->GetEntityType(1001), EntityType::MeshEntity);
    EXPECT_EQ(m_pDoc->GetEntityProperty(1002), nullptr);
    EXPECT_EQ(m_pDoc->GetEntityType(1002), EntityType::UnknowEntity);
    // Deleting the highest id does not give it back: the counter stays at 1003 and the next id is
    // 1004, so an old id cannot come to name a new entity.
    m_pDoc->DelEntity(1003);
    EXPECT_EQ(m_pDoc->NewEntityID(), 1004);
}

TEST_F(DocTest, TheAuxiliaryModelTakesItsOwnId)
{
    EXPECT_EQ(m_pDoc->LoadModel(WriteTask("standard.aux", 3)), 0);
    EXPECT_EQ(m_pDoc->GetEntityType(ENTITYID_AUXI), EntityType::TaskLayersEntity);
    EXPECT_NE(m_pDoc->GetLayerEntityProperty(ENTITYID_AUXI), nullptr);
    // The auxiliary model is stored under ENTITYID_AUXI and leaves the counter at its start, so
    // the first box still gets 1001.
    EXPECT_EQ(m_pDoc->m_nEntityIDCounter, 1000);
    EXPECT_EQ(LoadBox(), 1001);
}

TEST_F(DocTest, LookupsReachSubModelAndSupportMeshes)
{
    const int nModel = LoadBox();
    double params[4] = {5, 5, 5, 0};
    m_pDoc->AddSubModel(nModel, SHAPE_CUBE, "cube", params);
    // AddSubModel's result is not used here; the counter holds the id just handed out, so it has
    // to be read before anything else takes one.
    const int nSub = m_pDoc->m_nEntityIDCounter;
    ASSERT_NE(m_pDoc->GetMesh(nSub), nullptr);
    EXPECT_EQ(m_pDoc->GetMesh(nSub)->m_Facets.size(), 12u);

    CSupportBuilder& builder = m_pDoc->GetEntityProperty(nModel)->dpu.m_SupBuilder;
    builder.m_Supports.emplace_back();
    // The reference is taken after emplace_back and stays valid only while the vector does not
    // grow again. The ids from 70000 up lie far from the counter's, so they cannot clash with
    // loaded entities.
    CSupport& support = builder.m_Supports.back();
    support.m_TopSurf.m_nEntityID = 70000;
    support.m_TopMesh = MakeBox(Point(0, 0, 0), Point(1, 1, 1));
    support.m_TopMesh.m_nEntityID = 70001;
    support.m_BodyMesh = MakeBox(Point(0, 0, 0), Point(1, 1, 1));
    support.m_BodyMesh.m_nEntityID = 70002;

    EXPECT_EQ(m_pDoc->GetMesh(70001), &support.m_TopMesh);
    EXPECT_EQ(m_pDoc->GetMesh(70002), &support.m_BodyMesh);
    // The surface mesh has no facets: it is not among the meshes.
    EXPECT_EQ(m_pDoc->GetMesh(70000), nullptr);
    EXPECT_EQ(m_pDoc->FindSupport(70000), &support);
    EXPECT_EQ(m_pDoc->FindSupport(70002), &support);
    EXPECT_EQ(m_pDoc->FindSupport(5), nullptr);
    const std::vector<CMesh*> all = m_pDoc->GetAllMeshes();
    // Model, top, body and sub-model: supports come before sub-models, and the surface without
    // facets is left out.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0]->m_nEntityID, nModel);
    EXPECT_EQ(all[1]->m_nEntityID, 70001);
    EXPECT_EQ(all[2]->m_nEntityID, 70002);
    EXPECT_EQ(all[3]->m_nEntityID, nSub);
}

TEST_F(DocTest, LookupsOfUnknownEntitiesAnswerEmpty)
{
    const int nModel = LoadBox();
    EXPECT_EQ(m_pDoc->GetLayerHeight(nModel, 1), kNoLayerHeight);
    EXPECT_EQ(m_pDoc->GetLayers(nModel), nullptr);
    EXPECT_EQ(m_pDoc->GetLayerEntityProperty(nModel), nullptr);
    int nLayers = -1;
    double dThick = -1;
    EXPECT_EQ(m_pDoc->GetLayerModelInfo(nModel, nLayers, dThick), 0);
    const Box box = m_pDoc->GetEntityBox(4242, true);
    // An unknown entity gives an inverted box, min above max, so a caller must test for that
    // before using the extent.
    EXPECT_GT(box.min.x, box.max.x);
    EXPECT_EQ(m_pDoc->GetEntityDpu(4242), nullptr);
    EXPECT_EQ(m_pDoc->FindEntityIDByName("nothing"), -1);
    EXPECT_EQ(m_pDoc->FindEntityIDByName("box1001.stl"), nModel);
    EXPECT_EQ(m_pDoc->FindEntityIDByName(QFile("box1001.stl")), nModel);
}

TEST_F(DocTest, ABakeAppliesTheRecordsPlacementOnceHoweverOften)
{
    const int nModel = LoadBox();
    SetTransform(nModel, MoveTurnScale());
    CMesh& mesh = *m_pDoc->GetMesh(nModel);
    // A copy, because the bake overwrites the mesh's vertices in place.
    const std::vector<_Point3<double>> original = mesh.m_Vertexes;

    m_pDoc->ApplyRenderTransform(mesh);
    const std::vector<_Point3<double>> once = mesh.m_Vertexes;
    // The second bake must start from the unplaced vertices. Applied to the baked ones, it would
    // send (-10, 25, 20) on to (-40, -15, 40).
    m_pDoc->ApplyRenderTransform(mesh);
    EXPECT_EQ(mesh.m_Vertexes, once);
    ExpectBox(mesh.m_Box, Point(-10, 5, 0), Point(10, 25, 20));
    for (size_t i = 0; i < original.size(); ++i)
    {
        EXPECT_NEAR(once[i].x, 10 - 2 * original[i].y, 1e-4);
        EXPECT_NEAR(once[i].y, 5 + 2 * original[i].x, 1e-4);
        EXPECT_NEAR(once[i].z, 2 * original[i].z, 1e-4);
    }
    CDataDoc::RestoreMeshVertices(mesh);
    // Exact equality is asked for here: undoing the placement with an inverse matrix could leave
    // rounding errors.
    EXPECT_EQ(mesh.m_Vertexes, original);

    // The box of the entity is the placed one, and the mesh stays as it was.
    ExpectBox(m_pDoc->GetEntityBox(nModel, true), Point(-10, 5, 0), Point(10, 25, 20));
    EXPECT_EQ(mesh.m_Vertexes, original);
}

TEST_F(DocTest, AnEntityWithoutARecordBakesWithTheIdentity)
{
    const int nModel = LoadBox();
    // The record is still queued: the bake delivers it first and finds it.
    m_pDoc->ApplyRenderTransform(*m_pDoc->GetMesh(nModel));
    ExpectBox(m_pDoc->GetMesh(nModel)->m_Box, Point(0, 0, 0), Point(10, 10, 10));
    // Without a renderer the bake is reported and uses the identity.
    m_host.pRender = nullptr;
    ExpectBox(m_pDoc->GetEntityBox(nModel, false), Point(0, 0, 0), Point(10, 10, 10));
    EXPECT_GE(m_asserts.Count("m_CurRenderIt!=m_Renders.end()"), 1);
    m_asserts.Clear();
    // The renderer is put back so that whatever runs after this body finds the host as it was.
    m_host.pRender = m_pRender.get();
}

TEST_F(DocTest, FarPlacementsStayWithinTheContourUnits)
{
    const int nModel = LoadBox();
    ASSERT_EQ(m_pDoc->LoadModel(WritePath("lines.path", {0.2f, 0.2f})), 0);
    const int nLayers = m_pDoc->m_nEntityIDCounter;
    QMatrix4x4 far;
    far.translate(1e9f, -1e9f, 5.0f);
    SetTransform(nModel, far);
    SetTransform(nLayers, far);

    const Box box = m_pDoc->GetEntityBox(nModel, false);
    // Neighbouring floats near 1e9 lie 64 apart, so the box edge can be no more exact than that.
    EXPECT_NEAR(box.min.x, 1e9, 64);
    // A copy is needed: the document refuses to place its stored layers, answers 0 and reports it,
    // as the end of this test shows.
    CLayers placed = *m_pDoc->GetLayers(nLayers);
    EXPECT_EQ(m_pDoc->ApplyRenderTransformToLayers(placed), 1);
    ASSERT_FALSE(placed.empty());
    ASSERT_FALSE(placed[0].m_Contours.empty());
    // 1e12 units would overflow no integer but lie far beyond any printer:
    // baked points stop at 1e9 units.
    for (const ClipperLib::IntPoint& pt : placed[0].m_Contours[0])
    {
        EXPECT_EQ(pt.X, 1000000000);
        EXPECT_EQ(pt.Y, -1000000000);
    }
    // The first layer's height of 0.2 plus the move of 5 in z; the limit on x and y does not touch
    // it.
    EXPECT_NEAR(placed[0].m_dHeight, 5.2, 1e-6);
    // The stored layers are never placed.
    EXPECT_EQ(m_pDoc->ApplyRenderTransformToLayers(*m_pDoc->GetLayers(nLayers)), 0);
    EXPECT_EQ(m_asserts.Count("originLayers!=&layers && \"The OpenGL transform can't applied on "
                              "origin layers\""),
              1);
    m_asserts.Clear();
}

TEST_F(DocTest, TheSupportEditorsEngineHoldsTheModelUnplaced)
{
    const int nModel = LoadBox();
    QMatrix4x4 move;
    move.translate(20, 0, 0);
    SetTransform(nModel, move);
    CMesh& mesh = *m_pDoc->GetMesh(nModel);
    const std::vector<_Point3<double>> original = mesh.m_Vertexes;
    DPU* dpu = m_pDoc->GetEntityDpu(nModel);
    ASSERT_NE(dpu, nullptr);
    // The engine points at the document's own mesh instead of a copy, so a bake left in place
    // would show up in the vertices compared below.
    EXPECT_EQ(dpu->m_Mesh, &mesh);
    EXPECT_FALSE(dpu->m_LayerPathParams.empty());
    EXPECT_EQ(mesh.m_Vertexes, original);
}

TEST_F(DocTest, ThePrintListTakesPairsOfTheGivenIds)
{
    // No entity is loaded, so the ids are taken unchecked. After a build the second half of a pair
    // names the task; here it repeats the first.
    m_pDoc->SetPrintIDs({1001, 1005});
    const std::vector<std::pair<int, int>> expected = {{1001, 1001}, {1005, 1005}};
    EXPECT_EQ(m_pDoc->m_PrintList, expected);
}
