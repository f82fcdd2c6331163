// The model editing words: the transform table with its bounds and keep
// components, the setaxis forms, del with the view switches, copy, layout
// and the end of an orientation pick.

#include <gtest/gtest.h>

#include <cmath>

#include "Tools/paramcontrol.h"
#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "tests/app/cmd_fixture.h"

namespace
{
using TransFunc = CmdProcessor::TransFunc;
// Stands for a component that an absolute command must leave as it is: "movemin2 cz 0" is expected
// as (kKeep, kKeep, 0). Relative words use their neutral number instead, 0 for "move cx 5" and 1
// for "scale cx 2".
constexpr float kKeep = CmdProcessor::kKeepValue;

// Adds nothing to CmdTest but a name for the group. The tests send command lines through Run and
// judge them by the processor's record of its last renderer call, by the document and renderer
// boxes, or by spy counts, which add up until ClearSpies.
class CmdEditing : public CmdTest
{
};

// One command line and the renderer call it must lead to. With a null func the line must be
// refused, and vector is not looked at.
struct TransformCase
{
    const char* szLine;
    TransFunc func;  // null: nothing reaches the renderer
    // Compared with ==, without tolerance, so a row needs numbers that a float holds exactly, as
    // it does 1e6.
    QVector3D vector;
};
}  // namespace

TEST_F(CmdEditing, TransformWordsHandTheirVectorToTheRenderer)
{
    const int nCube = LoadCube();
    ASSERT_GT(nCube, 0);
    // A plain axis letter leaves the other components 0: "mirror y" gives (0, -1, 0). A letter
    // with c in front fills them with the word's neutral value, so "mirror cz" gives (1, 1, -1)
    // and "scale2 cx 50" gives (50, kKeep, kKeep), while "scale2 cy" and "scaleall2 cz" are
    // refused. The rows also pin the number range: a move of 1e6 passes and 1e7 does not, and a
    // scale of 0 or 1e-9 is refused like nan, inf or a missing number.
    const TransformCase cases[] = {
        {"rotate a 90", &CDataRender::RotateEntities, {90, 90, 90}},
        {"rotate X 90", &CDataRender::RotateEntities, {90, 0, 0}},
        {"move2 cz 0", &CDataRender::MoveCenterTo, {kKeep, kKeep, 0}},
        {"move2 z 0", &CDataRender::MoveCenterTo, {0, 0, 0}},
        {"movemin2 cz 0", &CDataRender::MoveMinTo, {kKeep, kKeep, 0}},
        {"mirror y", &CDataRender::ScaleEntities, {0, -1, 0}},
        {"mirror x 5", &CDataRender::ScaleEntities, {-1, 0, 0}},
        {"mirror cz", &CDataRender::ScaleEntities, {1, 1, -1}},
        {"mirror q", nullptr, {}},
        {"scale a setaxis", nullptr, {}},
        {"scale a 2", &CDataRender::ScaleEntities, {2, 2, 2}},
        {"scale x 2", &CDataRender::ScaleEntities, {2, 0, 0}},
        {"scale cx 2", &CDataRender::ScaleEntities, {2, 1, 1}},
        {"scale x -2", &CDataRender::ScaleEntities, {-2, 0, 0}},
        {"move cx 5", &CDataRender::MoveEntities, {5, 0, 0}},
        {"rotate cz 30", &CDataRender::RotateEntities, {0, 0, 30}},
        {"scale2 x 50", &CDataRender::ScaleEntitiesTo, {50, 0, 0}},
        {"scale2 cx 50", &CDataRender::ScaleEntitiesTo, {50, kKeep, kKeep}},
        {"scale2 cy 50", nullptr, {}},
        {"scaleall2 cz 50", nullptr, {}},
        {"scaleall2 z 40", &CDataRender::ScaleAllTo, {0, 0, 40}},
        {"scale2 x -5", nullptr, {}},
        {"move x nan", nullptr, {}},
        {"move x inf", nullptr, {}},
        {"move x 1e300", nullptr, {}},
        {"move x 1e7", nullptr, {}},
        {"move x 1e6", &CDataRender::MoveEntities, {1e6, 0, 0}},
        {"scale x 1e-9", nullptr, {}},
        {"scale x 0", nullptr, {}},
        {"rotate x", nullptr, {}},
        {"rotate", nullptr, {}},
        {"rotate q 90", nullptr, {}},
        {"rotate n 90", nullptr, {}},
        {"move x abc", nullptr, {}},
    };
    for (const TransformCase& c : cases)
    {
        ClearSpies();
        // The call counter runs on from row to row, so each row is judged by the difference to the
        // value before it.
        const int nBefore = m_pProcessor->LastTransform().nCount;
        Run(QString::fromLatin1(c.szLine));
        const CmdProcessor::TransformCall& call = m_pProcessor->LastTransform();
        // A refused line must be silent on both sides: no renderer call and no model tree update.
        if (!c.func)
        {
            EXPECT_EQ(call.nCount, nBefore) << c.szLine;
            EXPECT_EQ(CountModelTreeUpdates(), 0) << c.szLine;
            continue;
        }
        // Stops the test if no call was made, since the record would still hold an earlier row's
        // call and the comparisons below would judge that one.
        ASSERT_EQ(call.nCount, nBefore + 1) << c.szLine;
        EXPECT_TRUE(call.func == c.func) << c.szLine;
        EXPECT_EQ(call.vector, c.vector) << c.szLine;
        EXPECT_EQ(CountModelTreeUpdates(), 1) << c.szLine;
    }
    // "rotate a 90" turns by the length of (90, 90, 90).
    EXPECT_NEAR(QVector3D(90, 90, 90).length(), 155.88, 0.01);
}

TEST_F(CmdEditing, SetAxisFormsSetTheGizmoAxisOnly)
{
    struct Case
    {
        const char* szLine;
        // "move" stores the index of the axis word, 0 for X and 6 for cz. "rotate" stores 16 more,
        // so x gives 16 and y gives 17. For n and for an unknown word it is -1 without the 16.
        int nAxis;
    };
    const Case cases[] = {
        {"rotate y setaxis", 17}, {"rotate x setaxis", 16}, {"rotate n setaxis", -1},
        {"move X setaxis", 0},    {"move n setaxis", -1},   {"move cz setaxis", 6},
        {"rotate q setaxis", -1},
    };
    for (const Case& c : cases)
    {
        ClearSpies();
        // No row expects 99, so a line that fails to write the axis shows up, even where -1 is
        // expected.
        Render().m_nCurAxis = 99;
        const int nBefore = m_pProcessor->LastTransform().nCount;
        Run(QString::fromLatin1(c.szLine));
        EXPECT_EQ(Render().m_nCurAxis, c.nAxis) << c.szLine;
        EXPECT_EQ(m_pProcessor->LastTransform().nCount, nBefore) << c.szLine;
        EXPECT_EQ(CountModelTreeUpdates(), 0) << c.szLine;
    }
    // "setaxis" second only: "move setaxis x" is a transform word with no
    // number, so nothing happens.
    Render().m_nCurAxis = 5;
    Run("move setaxis x");
    EXPECT_EQ(Render().m_nCurAxis, 5);
}

TEST_F(CmdEditing, AxisWordsAndVectors)
{
    // A word counts in all lower or all upper case; the mixed "All" is unknown and gives -1, as
    // the empty word does.
    EXPECT_EQ(CmdProcessor::ParseAxisWord("all"), 3);
    EXPECT_EQ(CmdProcessor::ParseAxisWord("ALL"), 3);
    EXPECT_EQ(CmdProcessor::ParseAxisWord("All"), -1);
    EXPECT_EQ(CmdProcessor::ParseAxisWord("CY"), 5);
    EXPECT_EQ(CmdProcessor::ParseAxisWord(""), -1);
    // The parsed index selects the row of this table: 5 is "cy", so the y factor is 1 and x holds
    // the keep mark.
    EXPECT_EQ(CmdProcessor::s_AxisVectors[5][0], kKeep);
    EXPECT_EQ(CmdProcessor::s_AxisVectors[5][1], 1.0f);
    EXPECT_FALSE(CmdProcessor::IsSetAxis("x"));
    // Several blanks before the word are accepted, but its case must match and the axis word alone
    // is not enough.
    EXPECT_TRUE(CmdProcessor::IsSetAxis("x  setaxis"));
    EXPECT_FALSE(CmdProcessor::IsSetAxis("x Setaxis"));
}

// The view switches follow what is left in the document. Each step starts from the state the one
// before it left, so the order of the deletes matters.
TEST_F(CmdEditing, DeleteAdjustsTheViewSwitches)
{
    ParamControl* pParams = ParamControl::GetInstance();
    const int nCube = LoadCube();
    const int nTask = LoadTask();
    ASSERT_GT(nCube, 0);
    ASSERT_GT(nTask, 0);
    // Set after the loads and opposite to what the first real delete must produce, so the checks
    // can't pass on values that were already there.
    pParams->setShow3D(1);
    pParams->setShow2D(0);

    ClearSpies();
    // An unknown id deletes nothing, neither a model nor a layer model.
    Run("del 99999");
    EXPECT_EQ(Doc().m_Meshes.size(), 1u);
    EXPECT_EQ(Doc().m_LayerModels.size(), 1u);
    // An id of the scene is no user entity: the platform stays.
    const size_t nPlat = Doc().m_PlatMeshes.size();
    Run("del 100");
    EXPECT_EQ(Doc().m_PlatMeshes.size(), nPlat);

    // The last model goes while a layer model stays: 3D off, 2D on.
    Run(QStringLiteral("del %1").arg(nCube));
    EXPECT_TRUE(Doc().m_Meshes.empty());
    EXPECT_EQ(pParams->show3D(), 0);
    EXPECT_EQ(pParams->show2D(), 1);
    EXPECT_GE(CountModelTreeUpdates(), 1);

    // Everything gone: 3D on, 2D off.
    SelectOnly({nTask});
    Run("del");
    EXPECT_TRUE(Doc().m_LayerModels.empty());
    EXPECT_EQ(pParams->show3D(), 1);
    EXPECT_EQ(pParams->show2D(), 0);
}

TEST_F(CmdEditing, DeleteWithoutIdsTakesTheSelection)
{
    const int nA = LoadCube();
    const int nB = LoadCube(10, Point(40, 0, 0));
    const int nC = LoadTetrahedron();
    SelectOnly({nA, nC});
    Run("del");
    ASSERT_EQ(Doc().m_Meshes.size(), 1u);
    // Only the unselected model is left, which shows that "del" took the two selected ones and not
    // simply the first or last.
    EXPECT_EQ(Doc().m_Meshes.front().mesh.m_nEntityID, nB);
    // The same id twice on one line: the model goes, and the repeat has nothing left to match.
    Run(QStringLiteral("del %1 %1").arg(nB));
    EXPECT_TRUE(Doc().m_Meshes.empty());
}

TEST_F(CmdEditing, CopyPlacesCellsAndRefusesWhatFillsMemory)
{
    const int nCube = LoadCube();
    ASSERT_GT(nCube, 0);
    SelectOnly({nCube});
    // A negative count adds no copy.
    Run("copy -2");
    EXPECT_EQ(Doc().m_Meshes.size(), 1u);

    // 1,666,667 copies of 12 facets are above 20 million facets.
    ClearSpies();
    // 1,666,667 x 12 is 20,000,004, just over the limit; one copy fewer would make 19,999,992.
    Run("copy 1666667");
    EXPECT_EQ(Doc().m_Meshes.size(), 1u);
    EXPECT_TRUE(HasPromptContaining(QStringLiteral("1666667 x 12"), kPromptWarning));
    // Even the refused copy tells the model tree once, unlike the refused layout in the test
    // further down.
    EXPECT_EQ(CountModelTreeUpdates(), 1);

    Run("copy 3");
    ASSERT_EQ(Doc().m_Meshes.size(), 4u);
    const _BoundBox3<_Point3<double>> source = Doc().GetEntityBox(nCube, false);
    // Reduces each copy to its column and row relative to the source, so the order in which copies
    // were made doesn't matter.
    std::set<std::pair<int, int>> cells;
    // Both stay 0 if no copy is offset along that axis, and the pitch checks at the end then fail.
    double dPitchX = 0;
    double dPitchY = 0;
    for (const ModelEntity& model : Doc().m_Meshes)
    {
        const int nID = model.mesh.m_nEntityID;
        if (nID == nCube)
            continue;
        const _BoundBox3<_Point3<double>> box = Doc().GetEntityBox(nID, false);
        const double dx = box.min.x - source.min.x;
        const double dy = box.min.y - source.min.y;
        // Taken only from a copy that is really offset: one in the source's own column has dx near
        // 0 and would overwrite the pitch.
        if (dx > 1e-6)
            dPitchX = dx;
        if (dy > 1e-6)
            dPitchY = dy;
        EXPECT_NEAR(box.min.z, source.min.z, 1e-6);
        cells.insert({dx > 1e-6 ? 1 : 0, dy > 1e-6 ? 1 : 0});
    }
    // The source holds cell (0, 0) and its three copies complete a 2 x 2 grid. A set drops
    // duplicates, so three entries also prove that no two copies share a cell.
    EXPECT_EQ(cells, (std::set<std::pair<int, int>>{{1, 0}, {0, 1}, {1, 1}}));
    EXPECT_GE(dPitchX, 20.0);
    EXPECT_GE(dPitchY, 20.0);
}

TEST_F(CmdEditing, LayoutBoundsItsCount)
{
    const int nA = LoadCube();
    const int nB = LoadCube(10, Point(0, 0, 0));
    ASSERT_GT(nB, nA);
    ClearSpies();
    // The largest 32-bit int is far over the limit of 200. The line is refused with a prompt
    // naming both numbers, before the model tree is told.
    Run("layout 2147483647 mesh");
    EXPECT_TRUE(HasPromptContaining(QStringLiteral("2147483647 > 200"), kPromptWarning));
    EXPECT_EQ(CountModelTreeUpdates(), 0);

    ClearSpies();
    Run("layout 50");
    EXPECT_EQ(CountModelTreeUpdates(), 1);
    EXPECT_FALSE(HasPromptContaining(QStringLiteral("> 200"), kPromptWarning));
    // A negative count is not refused. The spies were not cleared after "layout 50", so its update
    // brings the count to 2.
    Run("layout -5 mesh");
    EXPECT_EQ(CountModelTreeUpdates(), 2);
}

TEST_F(CmdEditing, OrientationPickOnAZeroNormalWarnsAndChangesNothing)
{
    const int nCube = LoadCube();
    ClearSpies();
    const int nBefore = m_pProcessor->LastTransform().nCount;
    // The cube has 12 facets, so index 5000 names none and there is no normal to turn by. The pick
    // ends with a prompt and without a move to the platform.
    m_pProcessor->SetOrient(nCube, 5000);
    EXPECT_EQ(
        CountPrompts(QStringLiteral("Warning, Set Orient: Can't find the element 5000 @ Entity: %1")
                         .arg(nCube),
                     kPromptInfo),
        1);
    EXPECT_EQ(m_pProcessor->LastTransform().nCount, nBefore);
    // An unknown entity id likewise leads to no renderer call.
    m_pProcessor->SetOrient(99999, 0);
    EXPECT_EQ(m_pProcessor->LastTransform().nCount, nBefore);
}

TEST_F(CmdEditing, AnOrientedUnselectedModelLandsAndTheSelectionStays)
{
    const int nPicked = LoadCube();
    const int nOther = LoadTetrahedron();
    SelectOnly({nOther});
    const int nBefore = m_pProcessor->LastTransform().nCount;
    m_pProcessor->SetOrient(nPicked, 0);
    // Lets queued work of the pick finish before the record is read.
    Pump();
    const CmdProcessor::TransformCall& call = m_pProcessor->LastTransform();
    EXPECT_EQ(call.nCount, nBefore + 1);
    // The recorded call is the landing: the lowest point goes to z 0 while x and y are kept. The
    // counter rises by one only, so the turn itself is not counted there.
    EXPECT_TRUE(call.func == &CDataRender::MoveMinTo);
    EXPECT_EQ(call.vector, QVector3D(kKeep, kKeep, 0));
    EXPECT_EQ(Selected(), std::vector<int>{nOther});
}

TEST_F(CmdEditing, NothingSelectedStillTellsTheModelTree)
{
    LoadCube();
    // Emptied after the load, so that nothing the load may have selected takes part.
    SelectOnly({});
    for (const char* szLine : {"merge joined", "decomp", "move2plat", "undo", "copy 2"})
    {
        ClearSpies();
        const size_t nMeshes = Doc().m_Meshes.size();
        Run(QString::fromLatin1(szLine));
        EXPECT_EQ(Doc().m_Meshes.size(), nMeshes) << szLine;
        // The update is sent exactly once per word although nothing changed.
        EXPECT_EQ(CountModelTreeUpdates(), 1) << szLine;
    }
}

TEST_F(CmdEditing, DecomposeSplitsATwoShellModel)
{
    const int nShells = LoadTwoShells();
    ASSERT_GT(nShells, 0);
    SelectOnly({nShells});
    Run("decomp");
    // Two and not three: the model that was split does not stay beside its parts.
    EXPECT_EQ(Doc().m_Meshes.size(), 2u);
}

namespace
{
// Asks the renderer and not the document, so the result shows the transforms applied there. A
// QVector3D starts as (0, 0, 0), which is what an unfilled box would read as.
QVector3D BoxMin(CDataRender& render, int nID)
{
    QVector3D min, max;
    render.GetEntityBox(nID, min, max);
    return min;
}

// Doesn't depend on position, so turns and scalings can be checked without knowing the point they
// work around.
QVector3D BoxSize(CDataRender& render, int nID)
{
    QVector3D min, max;
    render.GetEntityBox(nID, min, max);
    return max - min;
}

// Float matrices round, so points closer than 0.001 count as equal.
bool Near(const QVector3D& a, const QVector3D& b)
{
    return (a - b).length() < 1e-3f;
}
}  // namespace

TEST_F(CmdEditing, TransformsReachTheModels)
{
    // Three different edges, 40, 20 and 10, make a mixed-up axis visible. The steps below build on
    // each other.
    const int nBox = LoadTriangles("box.stl", BoxTriangles(Point(0, 0, 0), Point(40, 20, 10)));
    ASSERT_GT(nBox, 0);
    SelectOnly({nBox});
    CDataRender& render = Render();

    Run("move cx 5");
    EXPECT_TRUE(Near(BoxMin(render, nBox), QVector3D(5, 0, 0)));
    // Puts the centre at z 0: with a height of 10 the lowest point comes to -5, and x and y stay.
    Run("move2 cz 0");
    EXPECT_TRUE(Near(BoxMin(render, nBox), QVector3D(5, 0, -5)));
    Run("movemin2 cz 0");
    EXPECT_TRUE(Near(BoxMin(render, nBox), QVector3D(5, 0, 0)));
    // A quarter turn about z swaps the 40 and 20 edges; the undo after it takes back this step
    // alone.
    Run("rotate z 90");
    EXPECT_TRUE(Near(BoxSize(render, nBox), QVector3D(20, 40, 10)));
    Run("undo");
    EXPECT_TRUE(Near(BoxSize(render, nBox), QVector3D(40, 20, 10)));
    Run("scale a 2");
    EXPECT_TRUE(Near(BoxSize(render, nBox), QVector3D(80, 40, 20)));
    // Sets the x edge from 80 to 40 and leaves the other two, so this is no proportional scaling.
    Run("scale2 x 40");
    EXPECT_TRUE(Near(BoxSize(render, nBox), QVector3D(40, 40, 20)));
    // Two steps back: the first returns to 80 x 40 x 20, the second to the size before "scale a
    // 2".
    Run("undo");
    Run("undo");
    EXPECT_TRUE(Near(BoxSize(render, nBox), QVector3D(40, 20, 10)));
    // Typos move nothing.
    const QVector3D before = BoxMin(render, nBox);
    for (const char* szLine :
         {"move x 1e300", "move x nan", "scale x 1e-9", "move cx", "rotate q 9"})
    {
        Run(QString::fromLatin1(szLine));
        EXPECT_TRUE(Near(BoxMin(render, nBox), before)) << szLine;
    }
}

TEST_F(CmdEditing, MirrorFlipsTheFacetsOnceThroughTheRenderer)
{
    const int nCube = LoadCube();
    SelectOnly({nCube});
    // Copies the vertex indices of each facet in their order, so a changed winding shows and a
    // later flip can't alter a list already taken.
    auto facets = [&]
    {
        std::vector<std::array<uint32_t, 3>> list;
        for (const CFacet& f : Doc().GetMesh(nCube)->m_Facets)
            list.push_back({f.m_VertexIdx[0], f.m_VertexIdx[1], f.m_VertexIdx[2]});
        return list;
    };
    const auto before = facets();
    Run("mirror y");
    Pump();
    // A negative determinant marks a mirroring matrix, which turns facets inside out unless their
    // winding is reversed too.
    EXPECT_LT(Render().FindShaderData(nCube)->transMatrix.determinant(), 0.0f);
    const auto mirrored = facets();
    // A flip done twice for one command would restore the old list and fail here.
    EXPECT_NE(mirrored, before);
    Run("mirror q");
    EXPECT_EQ(facets(), mirrored);
    // Mirrored twice: the winding is back.
    Run("mirror y");
    Pump();
    EXPECT_EQ(facets(), before);
}

TEST_F(CmdEditing, AnOrientedModelLandsOnThePlatform)
{
    // Starts 5 above the platform, so resting at z 0 needs a real move.
    const int nPicked = LoadCube(20, Point(0, 0, 5));
    const int nOther = LoadCube(10, Point(50, 0, 30));
    SelectOnly({nOther});
    // Facet 0 of the box faces some side; whichever, it ends facing down and
    // the model rests on the platform.
    m_pProcessor->SetOrient(nPicked, 0);
    Pump();
    EXPECT_NEAR(BoxMin(Render(), nPicked).z(), 0.0f, 1e-3f);
    // The selected model keeps its height: the landing acts on the picked one although the
    // selection names another.
    EXPECT_NEAR(BoxMin(Render(), nOther).z(), 30.0f, 1e-3f);
    EXPECT_EQ(Selected(), std::vector<int>{nOther});
}
