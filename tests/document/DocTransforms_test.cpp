// The view's transforms on the real document: meshes stay outward through
// mirrors, their undo and reset, and a placement undoes back into place.

#include <gtest/gtest.h>

#include "document/BuildJob.h"
#include "tests/document/doc_fixture.h"

namespace
{
// The hub's part of the renderer's host: box updates and flips reach the
// document.
class DocRenderHost : public IRenderHost
{
public:
    // Only a reference is kept, so the document must outlive this host's use; the fixture detaches
    // the host from the renderer before the document is reset.
    explicit DocRenderHost(CDataDoc& doc) : m_doc(doc) {}
    void PushPrompt(QString, int) override {}
    void UICmd(QString) override {}
    void Cmd(QString) override {}
    void UpdateEntityBoxByDoc(std::vector<int> ids, bool bUpdateVolArea) override
    {
        m_doc.UpdateEntityBoxInRender(std::move(ids), bUpdateVolArea);
    }
    int Show3D() override { return 1; }
    int Show2D() override { return 0; }
    void SetShow3D(int) override {}
    void SetShow2D(int) override {}
    int FlipMesh(int nEntityID) override
    {
        // Counted before forwarding, so a test sees how often the renderer asked for a flip while
        // the document's mesh really is flipped.
        ++nFlips;
        return m_doc.FlipMesh(nEntityID);
    }
    int nFlips = 0;

private:
    CDataDoc& m_doc;
};

class DocTransformTest : public DocTest
{
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        m_pRenderHost = std::make_unique<DocRenderHost>(*m_pDoc);
        m_pRender->SetHost(m_pRenderHost.get());
    }
    void TearDown() override
    {
        // Must come before the base TearDown, which resets the document this host refers to and
        // still pumps queued renderer slots after that.
        m_pRender->SetHost(nullptr);
        DocTest::TearDown();
    }
    // Facets of the mesh as placed whose normal points into the box: none
    // for a box that is outward.
    int InwardFacets(int nID)
    {
        // Loading and mesh updates reach the renderer through queued slots, so its matrix is read
        // only once those have run.
        Pump();
        // A copy, so that baking the placement into the vertices leaves the document's mesh as it
        // was.
        CMesh placed = *m_pDoc->GetMesh(nID);
        BakeMeshTransform(placed, m_pRender->GetEntityTransMatrix(nID));
        // The centre serves as the inside point, which works because the mesh is a convex box. For
        // the box (0,0,0) to (10,20,30) it is (5,10,15); a facet on x = 10 has dx = 5, so a normal
        // along +x gives a positive product and a reversed one a negative.
        const _Point3<double> c((placed.m_Box.min.x + placed.m_Box.max.x) * 0.5,
                                (placed.m_Box.min.y + placed.m_Box.max.y) * 0.5,
                                (placed.m_Box.min.z + placed.m_Box.max.z) * 0.5);
        int nInward = 0;
        for (uint32_t i = 0; i < placed.m_Facets.size(); ++i)
        {
            const _Point3<double> n = placed.GetFacetNormal(i);
            const uint32_t* v = placed.m_Facets[i].m_VertexIdx;
            const _Point3<double>& a = placed.m_Vertexes[v[0]];
            const _Point3<double>& b = placed.m_Vertexes[v[1]];
            const _Point3<double>& d = placed.m_Vertexes[v[2]];
            const double dx = (a.x + b.x + d.x) / 3 - c.x;
            const double dy = (a.y + b.y + d.y) / 3 - c.y;
            const double dz = (a.z + b.z + d.z) / 3 - c.z;
            nInward += n.x * dx + n.y * dy + n.z * dz < 0 ? 1 : 0;
        }
        return nInward;
    }
    std::unique_ptr<DocRenderHost> m_pRenderHost;
};
}  // namespace

TEST_F(DocTransformTest, MeshesStayOutwardThroughMirrorsUndoAndReset)
{
    const int nID = LoadBox(Point(0, 0, 0), Point(10, 20, 30));
    Pump();
    // The steps below name no entity, so the box is selected first for them to act on.
    m_pRender->SelectModels(true, {nID});
    ASSERT_EQ(InwardFacets(nID), 0);
    // The steps build on one another. Mirroring one axis reverses the handedness and costs one
    // flip; undo and reset each take a mirror back and cost one more. The scale by -2 mirrors
    // again, and the rotation then keeps the handedness, so it needs no flip although the mesh is
    // still mirrored.
    const struct
    {
        const char* szStep;
        std::function<void()> run;
        int nFlips;
    } steps[] = {
        {"mirror x", [&] { m_pRender->ScaleEntities(QVector3D(-1, 1, 1), {}, true); }, 1},
        {"undo", [&] { m_pRender->UndoTransform({}); }, 1},
        {"mirror z", [&] { m_pRender->ScaleEntities(QVector3D(1, 1, -1), {}, true); }, 1},
        {"reset", [&] { m_pRender->ResetEntities(); }, 1},
        {"scale x -2", [&] { m_pRender->ScaleEntities(QVector3D(-2, 1, 1), {}, true); }, 1},
        {"rotate", [&] { m_pRender->RotateEntities(QVector3D(0, 0, 90), {}, true); }, 0},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.szStep);
        // Cleared for each step, so the expected number is that step's own and not a running
        // total.
        m_pRenderHost->nFlips = 0;
        step.run();
        EXPECT_EQ(m_pRenderHost->nFlips, step.nFlips);
        EXPECT_EQ(InwardFacets(nID), 0);
    }
}

TEST_F(DocTransformTest, TwoPlacedModelsUndoBackIntoPlace)
{
    const int a = LoadBox(Point(-30, 5, 3), Point(-10, 65, 13));
    const int b = LoadBox(Point(40, 40, 1), Point(50, 100, 5));
    Pump();
    QVector3D minA, maxA, minB, maxB;
    m_pRender->GetEntityBox(a, minA, maxA);
    m_pRender->GetEntityBox(b, minB, maxB);
    EXPECT_EQ(m_pDoc->AutoPlace({a, b}, 20), 0);
    EXPECT_FALSE(m_pRender->GetEntityTransMatrix(a).isIdentity());
    for (int nID : {a, b})
    {
        // Placing may leave one or two undo entries per model. The number is read before the loop,
        // so the bound does not move while the entries are being undone.
        const size_t nSteps = m_pRender->FindShaderData(nID)->undoList.size();
        EXPECT_GE(nSteps, 1u);
        EXPECT_LE(nSteps, 2u);
        for (size_t i = 0; i < nSteps; ++i)
            m_pRender->UndoTransform({nID});
        EXPECT_TRUE(m_pRender->GetEntityTransMatrix(nID).isIdentity()) << nID;
    }
    QVector3D min, max;
    m_pRender->GetEntityBox(a, min, max);
    // The distances of both corners are added, so a shift and a change of size both show; the
    // small tolerance allows for float rounding in the matrices.
    EXPECT_LT((min - minA).length() + (max - maxA).length(), 1e-4);
    m_pRender->GetEntityBox(b, min, max);
    EXPECT_LT((min - minB).length() + (max - maxB).length(), 1e-4);
}
