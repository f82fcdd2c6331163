// The scene (platform, gizmo arrows, plane meshes), deletion, and pointers
// handed to the renderer that must outlive its queued slots.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <limits>

#include "tests/document/doc_fixture.h"

namespace
{
// Each coordinate may differ by up to 1e-6, since the positions looked for are computed. The scan
// takes the stored vertices as they are, so an empty mesh gives false.
bool HasVertex(const CMesh& mesh, double x, double y, double z)
{
    for (const _Point3<double>& p : mesh.m_Vertexes)
        if (std::abs(p.x - x) < 1e-6 && std::abs(p.y - y) < 1e-6 && std::abs(p.z - z) < 1e-6)
            return true;
    return false;
}

// The ids keep the list's order, so comparing the result with a literal vector checks the number
// of parts, their ids and their sequence together.
std::vector<int> Ids(const std::list<CMesh>& meshes)
{
    std::vector<int> ids;
    for (const CMesh& mesh : meshes)
        ids.push_back(mesh.m_nEntityID);
    return ids;
}

// Selects the entry of the general configuration's "Model Name" and names
// it strName.
void NameTheModel(CParamTree& general, const std::string& strName)
{
    ParamItem* item = general.FindItem("Model Name");
    // A fatal assertion in a helper ends only the helper, not the test that called it; here it
    // keeps the null item from being dereferenced below.
    ASSERT_NE(item, nullptr);
    ASSERT_FALSE(item->strValues.empty());
    // Index 0 is made the chosen one because entry 0 is the one overwritten next; the list must
    // already hold that entry.
    item->nValues[0] = 0;
    item->strValues[0] = strName;
}
}  // namespace

class SceneTest : public DocTest
{
protected:
    // This writes only the configuration. The platform meshes change at the next SetMachine, so
    // each test calls that afterwards. With the origin at 0 the box's upper corner equals the two
    // sizes.
    void SetPlatform(double dX, double dY)
    {
        ASSERT_TRUE(General().SetDoubleValue("Origin X", 0));
        ASSERT_TRUE(General().SetDoubleValue("Origin Y", 0));
        ASSERT_TRUE(General().SetDoubleValue("Build Size X", dX));
        ASSERT_TRUE(General().SetDoubleValue("Build Size Y", dY));
    }
};

TEST_F(SceneTest, TheGeneratedPlatformIsACheckerboardWithArrowAndWall)
{
    // 105 is deliberately no multiple of the 10 mm cell: each axis gets ten full cells and one cut
    // to 5 mm, which makes 121 cells, 61 of one parity and 60 of the other.
    SetPlatform(105, 105);
    m_pDoc->SetMachine();
    // The order matters below: the references take the first, second and last part as the even
    // cells, the odd cells and the wall.
    ASSERT_EQ(Ids(m_pDoc->m_PlatMeshes), (std::vector<int>{100, 101, 102}));
    const CMesh& even = m_pDoc->m_PlatMeshes.front();
    const CMesh& odd = *std::next(m_pDoc->m_PlatMeshes.begin());
    const CMesh& wall = m_pDoc->m_PlatMeshes.back();
    // 11 x 11 cells, 61 of the even parity; two faces of two triangles a
    // cell, and the arrow's two triangles in part 100.
    EXPECT_EQ(even.m_Facets.size(), 61u * 4 + 2);
    EXPECT_EQ(odd.m_Facets.size(), 60u * 4);
    EXPECT_EQ(wall.m_Facets.size(), 4u);
    // The last column and row are 5 mm wide.
    EXPECT_TRUE(HasVertex(even, 100, 100, 0));
    EXPECT_TRUE(HasVertex(even, 105, 105, 0));
    // The second face of a cell lies 0.01 below the first, which accounts for four triangles a
    // cell instead of two.
    EXPECT_TRUE(HasVertex(even, 105, 105, -0.01));
    // Cell (10, 0) has even parity, so a last column drawn at full width would put a corner at x =
    // 110 into this part.
    EXPECT_FALSE(HasVertex(even, 110, 0, 0));
    // Cell (0, 0) is part 100's.
    EXPECT_TRUE(HasVertex(even, 0, 0, 0));
    EXPECT_FALSE(HasVertex(odd, 0, 0, 0));
    // The arrow: d = 10.5 beyond the front edge at x = 105.
    EXPECT_TRUE(HasVertex(even, 110.25, 42, 0));
    // With d = 10.5 the base is at 105 + d / 2 = 110.25 and starts at 52.5 - d = 42. This vertex
    // is 0.8 * d = 8.4 further out, at half the platform's depth.
    EXPECT_TRUE(HasVertex(even, 110.25 + 8.4, 52.5, 0));
    // The wall, seen from both sides.
    const double dTop = wall.m_Box.max.z;
    EXPECT_TRUE(HasVertex(wall, 0, 105, dTop));
    EXPECT_TRUE(HasVertex(wall, -0.01, 105, dTop));
    for (const CMesh& part : m_pDoc->m_PlatMeshes)
    {
        // The box is the platform's and not that of the vertices: the arrow in part 100 reaches x
        // = 118.65, yet its box still ends at 105.
        EXPECT_EQ(part.m_Box.max.x, 105);
        EXPECT_EQ(part.m_Box.max.y, 105);
    }
    // The renderer makes its records in queued slots, so the event loop has to run before they can
    // be looked up.
    Pump();
    for (int nID : {100, 101, 102})
        EXPECT_NE(m_pRender->FindShaderData(nID), nullptr) << nID;
}

TEST_F(SceneTest, APlatformFileGivesOnePartNamedWithHyphens)
{
    // The slash cannot be part of a file name, so the model "A/B" is looked for as A-B.plat. The
    // file has to exist before SetMachine runs.
    NameTheModel(General(), "A/B");
    const Point min(0, 0, -1), max(50, 50, 0);
    const std::vector<Triangle> triangles = BoxTriangles(min, max);
    ASSERT_TRUE(WriteWholeFile(File("Data/A-B.plat"),
                               MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))));
    m_pDoc->SetMachine();
    ASSERT_EQ(Ids(m_pDoc->m_PlatMeshes), (std::vector<int>{100}));
    // Twelve triangles are the box from the file, two a side, which shows that no checkerboard was
    // generated in its place.
    EXPECT_EQ(m_pDoc->m_PlatMeshes.front().m_Facets.size(), 12u);
    Pump();
    EXPECT_EQ(m_pRender->FindShaderData(ID_PLAT_WALL), nullptr);
}

TEST_F(SceneTest, ASecondMachineDeletesTheFirstPlatformFirst)
{
    SetPlatform(100, 100);
    m_pDoc->SetMachine();
    // The list is emptied here so that it holds only what the second SetMachine announces.
    m_deletions.clear();
    SetPlatform(50, 50);
    m_pDoc->SetMachine();
    // Each old part is announced in a deletion of its own, in the order 100, 101, 102.
    ASSERT_EQ(m_deletions.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_deletions[static_cast<size_t>(i)].first, std::vector<int>{100 + i});
    EXPECT_EQ(Ids(m_pDoc->m_PlatMeshes), (std::vector<int>{100, 101, 102}));
    EXPECT_EQ(m_pDoc->m_PlatMeshes.front().m_Box.max.x, 50);
    Pump();
    // The new parts reuse the old ids, so the order of the queued calls counts: a deletion
    // arriving after the new part would remove the record just made for it.
    EXPECT_NE(m_pRender->FindShaderData(102), nullptr);
}

TEST_F(SceneTest, HugeAndInfinitePlatformsEnd)
{
    // At 10 mm a cell this width would need 100000 columns. The cells are widened instead, so the
    // column count stops at 200.
    SetPlatform(1e6, 100);
    m_pDoc->SetMachine();
    // 200 columns of 5000 mm, 10 rows.
    EXPECT_EQ(m_pDoc->m_PlatMeshes.front().m_Facets.size() +
                  std::next(m_pDoc->m_PlatMeshes.begin())->m_Facets.size(),
              200u * 10 * 4 + 2);

    // An infinite size cannot be divided into cells. The box falls back to an end at 100, and the
    // condition is reported once.
    SetPlatform(std::numeric_limits<double>::infinity(), 100);
    m_pDoc->SetMachine();
    EXPECT_EQ(m_pDoc->m_PlatMeshes.front().m_Box.max.x, 100);
    EXPECT_EQ(m_asserts.Count("std::isfinite(platform box)"), 1);
    m_asserts.Clear();
}

TEST_F(SceneTest, TheShippedArrowsBecomeSixHandles)
{
    m_pDoc->LoadArrowModels();
    ASSERT_EQ(Ids(m_pDoc->m_ArrowMeshes), (std::vector<int>{200, 201, 202, 203, 204, 205}));
    // These are copies, so computing their boxes leaves the document's own meshes as they were.
    CMesh move = m_pDoc->m_ArrowMeshes.front();
    CMesh rotate = m_pDoc->m_ArrowMeshes.back();
    const auto moveBox = move.CalcBoundBox();
    EXPECT_NEAR(moveBox.min.x, 0, 1e-3);
    // The move handle starts at the origin and is 30 long, and the rotation handle is centred at
    // half of that, x = 15, and symmetric about y = 0.
    EXPECT_NEAR(moveBox.max.x, 30, 1e-3);
    const auto rotateBox = rotate.CalcBoundBox();
    EXPECT_NEAR((rotateBox.min.x + rotateBox.max.x) / 2, 15, 1e-3);
    EXPECT_NEAR(rotateBox.min.y, -rotateBox.max.y, 1e-3);
    Pump();
    for (int nID = 200; nID <= 205; ++nID)
        EXPECT_NE(m_pRender->FindShaderData(nID), nullptr) << nID;
}

TEST_F(SceneTest, MissingArrowFilesArePrompted)
{
    // The shipped directory is remembered before the path is redirected, because the first arrow
    // file is copied from there below.
    const QString strShipped = m_pFacade->m_Paths["ExeData"];
    m_pFacade->m_Paths["ExeData"] = QFile("exe");
    m_pDoc->LoadArrowModels();
    EXPECT_TRUE(m_host.HasPrompt("Can't load arrow file:" + QFile("exe") + "/arrow.STL", 0));

    ASSERT_TRUE(std::filesystem::create_directories(File("exe")));
    std::filesystem::copy_file(strShipped.toStdString() + "/arrow.STL", File("exe/arrow.STL"));
    // With arrow.STL now present, loading gets as far as the second file and fails there. The list
    // must still be empty: one readable file leaves no partial set of handles.
    m_pDoc->LoadArrowModels();
    EXPECT_TRUE(
        m_host.HasPrompt("Can't load arrow_row file:" + QFile("exe") + "/arrow_rot.STL", 0));
    EXPECT_TRUE(m_pDoc->m_ArrowMeshes.empty());
}

TEST_F(SceneTest, SixPlaneMeshesTheFirstSeenFromBelow)
{
    m_pDoc->AddHelperModel();
    ASSERT_EQ(Ids(m_pDoc->m_PlaneMeshes), (std::vector<int>{300, 301, 302, 303, 304, 305}));
    int nPlane = 0;
    for (const CMesh& plane : m_pDoc->m_PlaneMeshes)
    {
        ASSERT_EQ(plane.m_Facets.size(), 2u);
        // Plane 0 has its normal along -z and the other five along +z, so the order of the corners
        // differs for the first plane alone.
        EXPECT_EQ(plane.GetFacetNormal(0).z, nPlane == 0 ? -1.0 : 1.0) << nPlane;
        EXPECT_EQ(plane.m_Box.max.x, 1);
        ++nPlane;
    }
}

TEST_F(SceneTest, InitSceneBuildsAllThree)
{
    m_pDoc->InitScene();
    // Only presence is checked, as the platform has one part when it comes from a file and three
    // when it is generated.
    EXPECT_FALSE(m_pDoc->m_PlatMeshes.empty());
    EXPECT_EQ(m_pDoc->m_ArrowMeshes.size(), 6u);
    EXPECT_EQ(m_pDoc->m_PlaneMeshes.size(), 6u);
}

TEST_F(DocTest, DeletingAModelRemovesSupportsThenSubModelsThenTheModel)
{
    const int nModel = LoadBox();
    double params[4] = {2, 2, 2, 0};
    m_pDoc->AddSubModel(nModel, SHAPE_CUBE, "a", params);
    m_pDoc->AddSubModel(nModel, SHAPE_CUBE, "b", params);
    CSupportBuilder& builder = m_pDoc->GetEntityProperty(nModel)->dpu.m_SupBuilder;
    // The support is put in by hand with fixed ids, so its three meshes can be recognised in the
    // deletion list without generating anything.
    builder.m_Supports.emplace_back();
    builder.m_Supports.back().m_TopSurf.m_nEntityID = 80000;
    builder.m_Supports.back().m_TopMesh.m_nEntityID = 80001;
    builder.m_Supports.back().m_BodyMesh.m_nEntityID = 80002;
    m_deletions.clear();

    m_pDoc->DelEntity(nModel);
    ASSERT_EQ(m_deletions.size(), 3u);
    // One support is announced as a single list of its top surface, top mesh and body. The
    // sub-models likewise share one list, and the model comes last, with its name.
    EXPECT_EQ(m_deletions[0].first, (std::vector<int>{80000, 80001, 80002}));
    EXPECT_EQ(m_deletions[1].first, (std::vector<int>{nModel + 1, nModel + 2}));
    EXPECT_EQ(m_deletions[2].first, std::vector<int>{nModel});
    EXPECT_EQ(m_deletions[2].second, QString("box1001.stl"));
    EXPECT_TRUE(m_pDoc->m_Meshes.empty());
    Pump();
    for (int nID : {nModel, nModel + 1, nModel + 2})
        EXPECT_EQ(m_pRender->FindShaderData(nID), nullptr) << nID;
}

TEST_F(DocTest, ClearingAllEntitiesPromptsEvenWhenEmpty)
{
    m_pDoc->ClearAllEntity();
    EXPECT_TRUE(m_host.HasPrompt("Delete all models", 0));
    LoadBox();
    // The task adds a layer model beside the box, so the second clearing has both containers to
    // empty.
    ASSERT_EQ(m_pDoc->LoadModel(WriteTask("a.tsk", 2)), 0);
    m_pDoc->ClearAllEntity();
    EXPECT_TRUE(m_pDoc->m_Meshes.empty());
    EXPECT_TRUE(m_pDoc->m_LayerModels.empty());
    // An id that belongs to nothing must simply be accepted; the test only needs the call to
    // return.
    m_pDoc->DelEntity(4242);
}

// Each of these frees what a queued slot was handed before the event loop
// has run; AddressSanitizer finds a slot that reads it afterwards.
TEST_F(DocTest, NothingIsFreedUnderAQueuedPointer)
{
    const int nModel = LoadBox();
    // No event loop has run since loading, so the model goes while the slot that adds it to the
    // renderer is still waiting.
    m_pDoc->DelEntity(nModel);
    Pump();
    EXPECT_EQ(m_pRender->FindShaderData(nModel), nullptr);

    const int nOther = LoadBox();
    double params[4] = {2, 2, 2, 0};
    m_pDoc->AddSubModel(nOther, SHAPE_CUBE, "s", params);
    // The counter holds the id given out last, which is that of the sub-model just added.
    const int nSub = m_pDoc->m_nEntityIDCounter;
    EXPECT_TRUE(m_pDoc->DelSubModel(nOther, nSub));
    Pump();
    EXPECT_EQ(m_pRender->FindShaderData(nSub), nullptr);
    EXPECT_NE(m_pRender->FindShaderData(nOther), nullptr);

    ASSERT_EQ(m_pDoc->LoadModel(WriteTask("b.tsk", 2)), 0);
    LoadBox();
    m_pDoc->ClearAllEntity();
    m_pDoc->SetMachine();
    // The second call replaces the first platform while the calls that show it are still queued.
    m_pDoc->SetMachine();
    // The document goes with its scene and a model still queued.
    LoadBox();
    m_pDoc->InitScene();
    // The document is destroyed before the loop runs, so the slots below run with the owner of the
    // meshes gone.
    m_pDoc.reset();
    Pump();
}
