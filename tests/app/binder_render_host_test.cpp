// The binder's answers to the renderer's host calls of the transforms and
// the normal-fixing run: flips reach the current document, the wait
// request reaches QML's signal, progress and cancel are the document's. The
// document's own wait requests (a project's load or save) reach it too.

#include <gtest/gtest.h>

#include "document/CDataDoc.h"
#include "document/DocumentHost.h"
#include "render/CDataRender.h"
#include "tests/app/app_fixture.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/test_files.h"

TEST_F(AppTest, TheRenderHostReachesTheDocumentAndTheWaitDialog)
{
    StartDocument();
    // The document and the renderer come from the binder's first sync, so both are fetched only
    // after StartDocument.
    CDataRender* pRender = CUIBinder::CurRender();
    CDataDoc* pDoc = CUIBinder::CurDoc();
    ASSERT_NE(pRender, nullptr);
    ASSERT_NE(pDoc, nullptr);
    IRenderHost& host = pRender->Host();

    // No mesh is loaded yet, so the id matches nothing and the answer is -1; a flip that finds its
    // mesh answers 0.
    EXPECT_EQ(host.FlipMesh(4242), -1);
    const std::vector<Triangle> triangles = BoxTriangles(Point(0, 0, 0), Point(10, 10, 10));
    ASSERT_TRUE(WriteWholeFile(m_dir.File("box.stl"),
                               MakeBinaryStl(triangles, uint32_t(triangles.size()))));
    m_pProcessor->ProcessCmd("open entity " + QString::fromStdString(m_dir.File("box.stl")));
    Pump();
    ASSERT_EQ(pDoc->m_Meshes.size(), 1u);
    CMesh& mesh = pDoc->m_Meshes.front().mesh;
    // Kept by value, so the flip cannot change it. Reversing a facet negates its normal: (0, 0,
    // -1) becomes (0, 0, 1), and each component sums to zero. Without a flip the sum would be
    // twice the normal.
    const _Point3<double> before = mesh.GetFacetNormal(0);
    EXPECT_EQ(host.FlipMesh(mesh.m_nEntityID), 0);
    const _Point3<double> after = mesh.GetFacetNormal(0);
    EXPECT_NEAR(after.x + before.x, 0, 1e-9);
    EXPECT_NEAR(after.y + before.y, 0, 1e-9);
    EXPECT_NEAR(after.z + before.z, 0, 1e-9);

    host.SetProgress(0.25);
    EXPECT_DOUBLE_EQ(pDoc->m_dProgress.load(), 0.25);
    // Cancel is checked both ways: set in the document and read through the host, then cleared
    // through the host and read in the document.
    pDoc->m_nCancel.store(1);
    EXPECT_EQ(host.Cancel(), 1);
    host.SetCancel(0);
    EXPECT_EQ(pDoc->m_nCancel.load(), 0);

    // Drops what the start and the load recorded, so that the count of 2 covers these two requests
    // alone.
    m_waits.clear();
    host.RequestWait(1000, false, true, "Fixing normals", "cancel");
    host.RequestWait(-1, false, false, QString(), QString());
    ASSERT_EQ(m_waits.size(), 2u);
    EXPECT_EQ(m_waits[0].nMaxTime, 1000);
    EXPECT_TRUE(m_waits[0].bProgress);
    EXPECT_EQ(m_waits[0].stopCmd, "cancel");
    EXPECT_EQ(m_waits[1].nMaxTime, -1);
}

TEST_F(AppTest, TheDocumentsWaitRequestsReachTheWaitDialog)
{
    StartDocument();
    CDataDoc* pDoc = CUIBinder::CurDoc();
    ASSERT_NE(pDoc, nullptr);
    ASSERT_NE(pDoc->m_pBinder, nullptr);
    m_waits.clear();
    pDoc->m_pBinder->Wait(600000, false, true, "Saving project", "cancel");
    // The -1 and the empty texts must arrive as a request of their own, after the first and with
    // the time unchanged.
    pDoc->m_pBinder->Wait(-1, false, false, QString(), QString());
    ASSERT_EQ(m_waits.size(), 2u);
    EXPECT_EQ(m_waits[0].nMaxTime, 600000);
    EXPECT_TRUE(m_waits[0].bProgress);
    EXPECT_EQ(m_waits[0].prompt, "Saving project");
    EXPECT_EQ(m_waits[0].stopCmd, "cancel");
    EXPECT_EQ(m_waits[1].nMaxTime, -1);
}
