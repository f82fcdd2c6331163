// The entity transforms without GL: the operations of the transform
// commands with the vectors the command processor builds, the permission
// rule, undo to any depth, reset, handedness, finite results, the facet
// orientation, the drags, the key table and the normal-fixing run.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <cmath>

#include "render/CDataRender.h"
#include "tests/render/render_scene.h"
#include "tests/support/assert_recorder.h"

namespace
{
// Largest difference per matrix element, or distance in mm, at which a child still counts as fixed
// to its parent. Inverting and multiplying float matrices does not give exact results.
constexpr float kAttached = 1e-4f;
// The three masks share 17 for sub and mesh: 273 is 17 + 256 and 1041 is 17 + 1024.
constexpr int kSurfaceSupportMask = 273;  // sup, sub, mesh
constexpr int kBodyMask = 1041;           // body, sub, mesh
constexpr int kSubModelMask = 17;         // sub, mesh

// The vector the command processor builds from an axis word and a value.
QVector3D Axis(const QString& strAxis, float f)
{
    if (strAxis == "x")
        return QVector3D(f, 0, 0);
    if (strAxis == "y")
        return QVector3D(0, f, 0);
    if (strAxis == "z")
        return QVector3D(0, 0, f);
    if (strAxis == "all")
        return QVector3D(f, f, f);
    // The forms with c put 1e10 on the other two axes where the plain forms put 0. The two are
    // treated differently: moving a centre with "cx" keeps y and z, while "x" takes them to 0.
    if (strAxis == "cx")
        return QVector3D(f, 1e10f, 1e10f);
    if (strAxis == "cy")
        return QVector3D(1e10f, f, 1e10f);
    return QVector3D(1e10f, 1e10f, f);  // cz
}

bool Finite(const QMatrix4x4& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.constData()[i]))
            return false;
    return true;
}

// Compares element by element with an absolute tolerance; with fTol 0 the elements must be equal.
bool SameMatrix(const QMatrix4x4& a, const QMatrix4x4& b, float fTol)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.constData()[i] - b.constData()[i]) > fTol)
            return false;
    return true;
}

QVector3D Centre(const ShaderData& d)
{
    return (d.boxMin + d.boxMax) * 0.5f;
}

class RenderTransforms : public testing::Test
{
protected:
    RenderTransforms() { render.SetHost(&host); }

    int AddBox(int nID, QVector3D min = QVector3D(0, 0, 0), QVector3D max = QVector3D(10, 10, 10))
    {
        scene.AddModel(render, MakeBox(min, max, nID));
        // Adding a model makes the renderer ask for its selection by command. Replaying that
        // command selects the new box, and the tests rely on this when they pass an empty id list,
        // which means the current selection.
        host.RunSelCommands(render);
        return nID;
    }
    // A record of the kind mask under the parent.
    int AddChild(int nParent, int nID, int nMask, QVector3D min, QVector3D max)
    {
        scene.AddModel(render, MakeBox(min, max, nID));
        host.RunSelCommands(render);
        // The record arrives as an ordinary model, so its kind is set afterwards. The replay above
        // also selected it; the flag is cleared so that later calls on the selection do not
        // address the child directly.
        render.SetEntityTypeColor(nID, nMask, {});
        render.SetEntitySDataFlags(nID, {S_Selected}, {0});
        render.SetParent(nParent, nID);
        return nID;
    }
    void SelectOnly(int nID) { render.SelectModels(true, {nID}); }
    // The lookup result is dereferenced unchecked, so the id must be one the renderer currently
    // holds.
    ShaderData& R(int nID) { return *render.FindShaderData(nID); }
    // The child's placement relative to its parent's.
    QMatrix4x4 Relative(int nChild, int nParent)
    {
        // Identity when both have the same transform. If the parent has moved by 10 in x and the
        // child has not, the result is a shift of -10 in x.
        return R(nParent).transMatrix.inverted() * R(nChild).transMatrix;
    }
    // Where a point of the child lands in the parent's own coordinates.
    QVector3D InParent(int nChild, int nParent, QVector3D p)
    {
        return Relative(nChild, nParent).map(p);
    }
    int FlipCount(int nID) const
    {
        return int(std::count(host.flips.begin(), host.flips.end(), nID));
    }

    // Declared before the renderer, so the host exists when the constructor hands out its address
    // and is destroyed after the renderer.
    RecordingRenderHost host;
    CDataRender render;
    TestScene scene;
};
}  // namespace

// --- The operations' edge cases ------------------------------------------------------------

TEST_F(RenderTransforms, RotateZ90AndItsUndoAreBitExact)
{
    const int nID = AddBox(1001, QVector3D(0, 0, 0), QVector3D(40, 20, 10));
    SelectOnly(nID);
    const QMatrix4x4 before = R(nID).transMatrix;
    const QVector3D min = R(nID).boxMin, max = R(nID).boxMax;
    render.RotateEntities(Axis("z", 90), {}, true);
    EXPECT_NE(R(nID).transMatrix, before);
    // A quarter turn swaps the sides of the 40 x 20 box, so its x size becomes 20.
    EXPECT_NEAR(R(nID).boxMax.x() - R(nID).boxMin.x(), 20, 1e-4);
    render.UndoTransform({});
    // Compared exactly, which an undo that multiplied by the inverse rotation could miss through
    // rounding.
    EXPECT_EQ(R(nID).transMatrix, before);
    EXPECT_EQ(R(nID).boxMin, min);
    EXPECT_EQ(R(nID).boxMax, max);
    EXPECT_TRUE(R(nID).undoList.empty());
    // The stack is empty now. The matrix must stay as it is, but this undo still asks for a box
    // update, which makes the third request counted below.
    render.UndoTransform({});
    EXPECT_EQ(R(nID).transMatrix, before);
    // Box updates: the rotation's without volume, the undo's with.
    ASSERT_EQ(host.boxRequests.size(), 3u);
    EXPECT_FALSE(host.boxRequests[0].second);
    EXPECT_TRUE(host.boxRequests[1].second);
}

TEST_F(RenderTransforms, LayerEntitiesTurnOnlyAboutZAndMoveOnlyFlat)
{
    scene.AddLayers(render, MakeTwoLayers(1001));
    host.RunSelCommands(render);
    const int nID = 1001;
    SelectOnly(nID);
    ASSERT_TRUE(R(nID).typeFlag[T_Layers]);
    const struct
    {
        const char* szWord;
        QString strAxis;
        float f;
        bool bChanges;
    } cases[] = {
        {"rotate", "x", 30, false}, {"rotate", "z", 30, true},  {"move", "z", 5, false},
        {"move", "x", 5, true},     {"scale", "all", 2, false}, {"mirror", "x", -1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.szWord) + " " + c.strAxis.toStdString());
        // Takes back the previous case's change, so every case starts from the same placement.
        render.ResetEntities();
        const QMatrix4x4 before = R(nID).transMatrix;
        const QVector3D v = Axis(c.strAxis, c.f);
        const QString word = c.szWord;
        // Mirroring has no call of its own: it is a scale by -1, and the zeros that Axis leaves on
        // the other axes count as 1.
        if (word == "rotate")
            render.RotateEntities(v, {}, true);
        else if (word == "move")
            render.MoveEntities(v, {}, true);
        else
            render.ScaleEntities(v, {}, true);
        EXPECT_EQ(R(nID).transMatrix != before, c.bChanges);
    }
}

TEST_F(RenderTransforms, ScaleByZeroCountsAsOne)
{
    const int nID = AddBox(1001);
    // All three factors are 0 here. The matrix stays identity, but the step is still recorded for
    // undo.
    render.ScaleEntities(Axis("x", 0), {}, true);
    EXPECT_TRUE(R(nID).transMatrix.isIdentity());
    EXPECT_EQ(R(nID).undoList.size(), 1u);
}

TEST_F(RenderTransforms, MirrorIsAboutTheBoxCentreAndFlipsOnce)
{
    const int nID = AddBox(1001, QVector3D(10, 0, 0), QVector3D(30, 10, 10));
    render.ScaleEntities(Axis("x", -1), {}, true);
    // The box spans x 10 to 30, so the mirror maps x to 40 - x: the centre 20 stays and the corner
    // at 10 goes to 30.
    const QVector3D c = R(nID).transMatrix.map(QVector3D(20, 5, 5));
    EXPECT_NEAR(c.x(), 20, 1e-5);
    EXPECT_NEAR(R(nID).transMatrix.map(QVector3D(10, 0, 0)).x(), 30, 1e-5);
    // The box stays ordered before the document makes it exact.
    EXPECT_LE(R(nID).boxMin.x(), R(nID).boxMax.x());
    EXPECT_EQ(host.flips, std::vector<int>{nID});
}

TEST_F(RenderTransforms, MoveToCentreAndMinimum)
{
    // The box starts with its centre at (15, 15, 25) and half sides of 5. "movemin2" with "cz" 0
    // puts the lower z at 0, so only the centre's z changes, to 5; with "x" 0 all three minima go
    // to 0 and the centre to (5, 5, 5).
    const struct
    {
        const char* szWord;
        QString strAxis;
        float f;
        QVector3D centre;
    } cases[] = {
        {"move2", "cx", 0, QVector3D(0, 15, 25)},
        {"move2", "x", 10, QVector3D(10, 0, 0)},
        {"movemin2", "cz", 0, QVector3D(15, 15, 5)},
        {"movemin2", "x", 0, QVector3D(5, 5, 5)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.szWord) + " " + c.strAxis.toStdString());
        // A new record under the same id starts without the transform and undo steps of the
        // previous case.
        render.DelEntityData({1001}, QString());
        const int nID = AddBox(1001, QVector3D(10, 10, 20), QVector3D(20, 20, 30));
        if (QString(c.szWord) == "move2")
            render.MoveCenterTo(Axis(c.strAxis, c.f), {}, true);
        else
            render.MoveMinTo(Axis(c.strAxis, c.f), {}, true);
        const QVector3D centre = Centre(R(nID));
        EXPECT_NEAR(centre.x(), c.centre.x(), 1e-4);
        EXPECT_NEAR(centre.y(), c.centre.y(), 1e-4);
        EXPECT_NEAR(centre.z(), c.centre.z(), 1e-4);
    }
}

TEST_F(RenderTransforms, ScaleToSizes)
{
    // A 100 mm cube is brought to 50. With ScaleEntitiesTo a 0 leaves its axis at 100, but the
    // 1e10 entries of "cx" let the other axes shrink as well. ScaleAllTo scales all three axes
    // from the one given value.
    const struct
    {
        bool bAll;
        QString strAxis;
        QVector3D size;
    } cases[] = {
        {false, "x", QVector3D(50, 100, 100)},
        {true, "x", QVector3D(50, 50, 50)},
        {false, "all", QVector3D(50, 50, 50)},
        {false, "cx", QVector3D(50, 50, 50)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.strAxis.toStdString());
        render.DelEntityData({1001}, QString());
        const int nID = AddBox(1001, QVector3D(0, 0, 0), QVector3D(100, 100, 100));
        if (c.bAll)
            render.ScaleAllTo(Axis(c.strAxis, 50), {}, true);
        else
            render.ScaleEntitiesTo(Axis(c.strAxis, 50), {}, true);
        const QVector3D size = R(nID).boxMax - R(nID).boxMin;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(size[i], c.size[i], 1e-3) << i;
    }
}

TEST_F(RenderTransforms, CurrentAxisStepsFitTheirHandleOnly)
{
    const int nID = AddBox(1001);
    // Value 0 is the x move handle, so the rotation is ignored without a prompt and the move
    // works. Value 18 below is the z ring, where it is the other way round and the second prompt
    // comes from the rotation alone.
    render.m_nCurAxis = 0;
    render.RotateCurAxis(90);
    EXPECT_TRUE(host.prompts.empty());
    EXPECT_TRUE(R(nID).transMatrix.isIdentity());
    render.MoveCurAxis(10);
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].first, "Move model: 10");
    EXPECT_NEAR(R(nID).transMatrix.map(QVector3D()).x(), 10, 1e-6);
    render.m_nCurAxis = 18;
    render.MoveCurAxis(10);
    render.RotateCurAxis(90);
    ASSERT_EQ(host.prompts.size(), 2u);
    EXPECT_EQ(host.prompts[1].first, "Rotate model: 90");
}

TEST_F(RenderTransforms, SupportsFollowTheirModelAndStayPut)
{
    const int nID = AddBox(1001);
    const int nSup =
        AddChild(nID, 5000, kSurfaceSupportMask, QVector3D(2, 2, -5), QVector3D(4, 4, 0));
    // The body hangs below the support and not directly below the model, so the steps have to
    // reach a grandchild.
    const int nBody = AddChild(nSup, 5001, kBodyMask, QVector3D(2, 2, -9), QVector3D(4, 4, -5));
    SelectOnly(nID);
    render.MoveEntities(Axis("x", 10), {}, true);
    render.RotateEntities(Axis("y", 30), {}, true);
    render.ScaleEntities(Axis("all", 2), {}, true);
    // All three records started with identity, so staying attached means that they still share one
    // transform.
    for (int nChild : {nSup, nBody})
        EXPECT_TRUE(SameMatrix(Relative(nChild, nID), QMatrix4x4(), kAttached)) << nChild;
    // Alone, a support is never changed; the steps stay on the model only.
    const QMatrix4x4 sup = R(nSup).transMatrix;
    for (auto op :
         {&CDataRender::MoveEntities, &CDataRender::RotateEntities, &CDataRender::ScaleEntities})
        (render.*op)(QVector3D(1, 2, 3), {nSup}, true);
    EXPECT_EQ(R(nSup).transMatrix, sup);
    EXPECT_TRUE(R(nSup).undoList.empty());
    // The three steps are those of the model above; the refused calls on the support added none.
    EXPECT_EQ(R(nID).undoList.size(), 3u);
}

TEST_F(RenderTransforms, SupportEditModeMovesOnlyTheEditedModel)
{
    const int a = AddBox(1001);
    const int b = AddBox(1002, QVector3D(20, 0, 0), QVector3D(30, 10, 10));
    render.m_nSupMode = 1;
    render.m_nSupEntityID = a;
    // Both ids are passed, but only the model being edited may move.
    render.MoveEntities(Axis("x", 5), {a, b}, false);
    render.RotateEntities(Axis("z", 90), {a}, false);
    render.ScaleEntities(Axis("all", 2), {a}, false);
    // The values are given row by row, so 5 is the shift in x. The zero tolerance shows that the
    // rotation and the scale left no trace.
    EXPECT_TRUE(SameMatrix(R(a).transMatrix,
                           QMatrix4x4(1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 0));
    EXPECT_TRUE(R(b).transMatrix.isIdentity());
}

// --- The undo stack -----------------------------------------------------------------------

TEST_F(RenderTransforms, ThreeMovesFourUndos)
{
    const int nID = AddBox(1001);
    for (float x : {1.0f, 2.0f, 4.0f})
        render.MoveEntities(Axis("x", x), {}, true);
    // The moves add up to 7. Undo takes off 4, then 2, then 1, and the fourth call finds an empty
    // stack.
    const float expected[] = {3, 1, 0, 0};
    for (float x : expected)
    {
        render.UndoTransform({});
        EXPECT_NEAR(R(nID).transMatrix.map(QVector3D()).x(), x, 1e-6);
    }
    EXPECT_TRUE(R(nID).transMatrix.isIdentity());
}

TEST_F(RenderTransforms, ASupportMadeAfterAMoveGoesBackWithItsModel)
{
    const int nID = AddBox(1001);
    render.MoveEntities(Axis("x", 10), {}, true);
    // Made from the placed model: in platform coordinates, no transform.
    const int nSup =
        AddChild(nID, 5000, kSurfaceSupportMask, QVector3D(12, 2, -5), QVector3D(14, 4, 0));
    // Taken before the undo: the model stands at x = 10, so the support's point at x = 12 is at x
    // = 2 in the model's own coordinates.
    const QVector3D p = InParent(nSup, nID, QVector3D(12, 2, -5));
    SelectOnly(nID);
    render.UndoTransform({});
    EXPECT_TRUE(R(nID).transMatrix.isIdentity());
    EXPECT_LT((InParent(nSup, nID, QVector3D(12, 2, -5)) - p).length(), kAttached);
    // The support had no transform, so following its model back by 10 gives it a shift of -10: 12
    // becomes 2. Undoing only steps recorded on the support itself would leave it behind.
    EXPECT_NEAR(R(nSup).transMatrix.map(QVector3D(12, 2, -5)).x(), 2, kAttached);
}

TEST_F(RenderTransforms, ASubModelsSupportFollowsToAnyDepth)
{
    const int nID = AddBox(1001);
    const int nSub = AddChild(nID, 1002, kSubModelMask, QVector3D(2, 2, 2), QVector3D(4, 4, 4));
    const int nSup =
        AddChild(nSub, 5000, kSurfaceSupportMask, QVector3D(2, 2, 0), QVector3D(4, 4, 2));
    SelectOnly(nID);
    render.RotateEntities(Axis("z", 45), {}, true);
    render.MoveEntities(Axis("y", 7), {}, true);
    // Steps come off in reverse order, first the move and then the rotation, and both must pass
    // through the sub-model to its support.
    render.UndoTransform({});
    render.UndoTransform({});
    for (int nChild : {nSub, nSup})
        EXPECT_TRUE(SameMatrix(R(nChild).transMatrix, QMatrix4x4(), kAttached)) << nChild;
}

TEST_F(RenderTransforms, ASubModelKeepsItsOwnMoveThroughItsModelsUndo)
{
    const int nID = AddBox(1001);
    const int nSub = AddChild(nID, 1002, kSubModelMask, QVector3D(2, 2, 2), QVector3D(4, 4, 4));
    render.MoveEntities(Axis("z", 3), {nSub}, true);
    render.MoveEntities(Axis("x", 10), {nID}, true);
    render.UndoTransform({nID});
    EXPECT_TRUE(R(nID).transMatrix.isIdentity());
    // Undoing the model's step removes only the 10 in x; the sub-model keeps its own 3 in z.
    // Restoring a whole saved matrix of the child would need the same result.
    EXPECT_TRUE(SameMatrix(R(nSub).transMatrix,
                           QMatrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3, 0, 0, 0, 1), kAttached));
    // The sub-model's own step comes off relative to where its model is.
    render.MoveEntities(Axis("x", 10), {nID}, true);
    // The model stays at x = 10 here, so the sub-model must end at x = 10 too and not at the
    // origin.
    render.UndoTransform({nSub});
    EXPECT_TRUE(SameMatrix(Relative(nSub, nID), QMatrix4x4(), kAttached));
}

TEST_F(RenderTransforms, AResetCarriesTheChildren)
{
    const int nID = AddBox(1001);
    const int nSup =
        AddChild(nID, 5000, kSurfaceSupportMask, QVector3D(2, 2, -5), QVector3D(4, 4, 0));
    render.MoveEntities(Axis("x", 10), {}, true);
    render.RotateEntities(Axis("z", 30), {}, true);
    const int nLate =
        AddChild(nID, 5001, kSurfaceSupportMask, QVector3D(0, 0, -1), QVector3D(1, 1, 0));
    // Once the reset makes the model's matrix identity, this relative placement must equal the
    // support's own matrix, which is checked at the end.
    const QMatrix4x4 late = Relative(nLate, nID);
    SelectOnly(nID);
    render.ResetEntities();
    EXPECT_TRUE(R(nID).transMatrix.isIdentity());
    EXPECT_TRUE(R(nID).undoList.empty());
    EXPECT_TRUE(SameMatrix(R(nSup).transMatrix, QMatrix4x4(), kAttached));
    EXPECT_TRUE(SameMatrix(R(nLate).transMatrix, late, kAttached));
}

TEST_F(RenderTransforms, AModelAndItsSelectedSubModelMoveOnce)
{
    const int nID = AddBox(1001);
    const int nSub = AddChild(nID, 1002, kSubModelMask, QVector3D(2, 2, 2), QVector3D(4, 4, 4));
    render.SelectModels(true, {nID, nSub});
    ASSERT_EQ(render.GetSelectedIDs().size(), 2u);
    render.MoveEntities(Axis("x", 10), {}, true);
    // Moving the sub-model both by itself and along with its parent would give 20.
    EXPECT_NEAR(R(nSub).transMatrix.map(QVector3D()).x(), 10, 1e-6);
    // The step is kept on the model alone, so one undo brings both back.
    EXPECT_TRUE(R(nSub).undoList.empty());
    render.UndoTransform({});
    EXPECT_TRUE(R(nSub).transMatrix.isIdentity());
}

TEST_F(RenderTransforms, AThousandStepsAtMost)
{
    const int nID = AddBox(1001);
    // One move more than the stack holds, so the oldest step is dropped.
    for (int i = 0; i < 1001; ++i)
        render.MoveEntities(Axis("x", 1), {}, false);
    EXPECT_EQ(R(nID).undoList.size(), kMaxUndoSteps);
    for (int i = 0; i < 1001; ++i)
        render.UndoTransform({});
    // The moves reach x = 1001 and 1000 steps can be taken back, which leaves 1; the last undo has
    // nothing to do.
    EXPECT_NEAR(R(nID).transMatrix.map(QVector3D()).x(), 1, 1e-6);
}

TEST_F(RenderTransforms, UndoAfterDeletionsAndWithoutSelection)
{
    const int nID = AddBox(1001);
    const int nSup =
        AddChild(nID, 5000, kSurfaceSupportMask, QVector3D(2, 2, -5), QVector3D(4, 4, 0));
    SelectOnly(nID);
    render.MoveEntities(Axis("x", 10), {}, true);
    // The step was made while the support existed; undoing it must cope with the child being gone.
    render.DelEntityData({nSup}, QString());
    render.UndoTransform({});
    EXPECT_TRUE(R(nID).transMatrix.isIdentity());
    render.MoveEntities(Axis("x", 10), {}, true);
    render.DelEntityData({nID}, QString());
    render.UndoTransform({});
    AssertRecorder recorder;
    // Naming a deleted id raises exactly one assertion, unlike the call before it, which works on
    // the selection.
    render.UndoTransform({nID});
    EXPECT_EQ(recorder.Total(), 1);
    // With nothing selected the undo does not even ask for a box update, whereas a selected model
    // with an empty stack does.
    render.SelectModels(true, {});
    host.Clear();
    render.UndoTransform({});
    EXPECT_TRUE(host.boxRequests.empty());
}

// --- Handedness ------------------------------------------------------------------------------

TEST_F(RenderTransforms, EverySignChangeFlipsEachRecordOnce)
{
    const int nID = AddBox(1001);
    const int nSup =
        AddChild(nID, 5000, kSurfaceSupportMask, QVector3D(2, 2, -5), QVector3D(4, 4, 0));
    SelectOnly(nID);
    // The steps build on each other. The determinant goes negative, positive, negative, positive,
    // negative, then keeps its sign through the scale by 2 and the rotation, and turns positive
    // again because three mirrored axes together change the sign.
    const struct
    {
        const char* szStep;
        std::function<void()> run;
        int nFlips;
    } steps[] = {
        {"mirror x", [&] { render.ScaleEntities(Axis("x", -1), {}, true); }, 1},
        {"undo", [&] { render.UndoTransform({}); }, 1},
        {"mirror y", [&] { render.ScaleEntities(Axis("y", -1), {}, true); }, 1},
        {"reset", [&] { render.ResetEntities(); }, 1},
        {"scale x -2", [&] { render.ScaleEntities(Axis("x", -2), {}, true); }, 1},
        {"scale all 2", [&] { render.ScaleEntities(Axis("all", 2), {}, true); }, 0},
        {"rotate", [&] { render.RotateEntities(Axis("z", 90), {}, true); }, 0},
        {"mirror all", [&] { render.ScaleEntities(Axis("all", -1), {}, true); }, 1},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.szStep);
        host.flips.clear();
        step.run();
        EXPECT_EQ(FlipCount(nID), step.nFlips);
        EXPECT_EQ(FlipCount(nSup), step.nFlips);
        // Two records per flip, the model and its support, and no others.
        EXPECT_EQ(host.flips.size(), size_t(2 * step.nFlips));
    }
}

// --- Finite transforms -----------------------------------------------------------------------

TEST_F(RenderTransforms, TransformsStayFinite)
{
    const int nID = AddBox(1001);
    const int nFlat = AddBox(1002, QVector3D(20, 0, 0), QVector3D(30, 10, 0));
    render.SelectModels(true, {nID});
    render.ScaleEntities(Axis("all", 1e30f), {}, true);
    // The product would be 1e60, beyond the range of float, so the second scale is refused and
    // adds no undo step.
    render.ScaleEntities(Axis("all", 1e30f), {}, true);
    EXPECT_TRUE(Finite(R(nID).transMatrix));
    EXPECT_EQ(R(nID).undoList.size(), 1u);
    render.ResetEntities();

    render.m_nCurAxis = 0;
    // A drag this far down would take the factor below zero; it stops at 0.1, so a drag neither
    // collapses nor mirrors the model.
    EXPECT_TRUE(render.DragScale(-3));
    EXPECT_NEAR(R(nID).transMatrix(0, 0), 0.1f, 1e-6);
    render.ResetEntities();

    // Looking straight down the z axis: the z handle's image has no length.
    render.m_RotMatrix.setToIdentity();
    render.m_nCurAxis = 2;
    EXPECT_TRUE(render.DragMove(1, 1));
    EXPECT_TRUE(Finite(R(nID).transMatrix));
    render.m_RotMatrix.setToIdentity();
    // Turns the view so that the z axis points up the screen and the handle has a length again.
    render.m_RotMatrix.rotate(-90, 1, 0, 0);
    EXPECT_TRUE(render.DragMove(0, 1));
    EXPECT_TRUE(Finite(R(nID).transMatrix));

    render.SelectModels(true, {nFlat});
    // The box has no height, so no factor can bring it to 10 mm; it must stay unchanged instead of
    // being divided by zero.
    render.ScaleEntitiesTo(Axis("z", 10), {}, true);
    EXPECT_TRUE(R(nFlat).transMatrix.isIdentity());

    // Rounding can leave a unit normal slightly too long, and an arc cosine of a value above 1
    // would be NaN.
    render.ApplyOrient(nFlat, _Point3<double>(0, 0, 1 + 1e-7));
    EXPECT_TRUE(Finite(R(nFlat).transMatrix));
    render.ApplyOrient(nFlat, _Point3<double>(0, 0, 0));
    render.ApplyOrient(nFlat, _Point3<double>(NAN, 0, 1));
    // Only the first orientation counts: the zero and the NaN normal are refused, and the attempt
    // to scale the flat box left no step either.
    EXPECT_EQ(R(nFlat).undoList.size(), 1u);
    render.MoveEntities(QVector3D(INFINITY, 0, 0), {}, true);
    render.RotateEntities(QVector3D(NAN, 0, 1), {}, true);
    EXPECT_TRUE(Finite(R(nFlat).transMatrix));
    EXPECT_EQ(R(nFlat).undoList.size(), 1u);
}

// --- Orientation -----------------------------------------------------------------------------

TEST_F(RenderTransforms, ApplyOrientLaysTheFacetDown)
{
    // The world normal of a model-space normal: the cofactor of the
    // linear part, as the renderer's lighting would turn it.
    auto worldNormal = [](const QMatrix4x4& m, QVector3D n)
    {
        const QVector3D w = m.inverted().transposed().mapVector(n);
        // The inverse transpose is the cofactor matrix divided by the determinant, so under a
        // mirror it points the opposite way and is negated.
        return (m.determinant() < 0 ? -w : w).normalized();
    };
    const float s = std::sqrt(0.5f);
    // After the x scale by 2 the normal (s, 0, s) leans to (s/2, 0, s) before normalizing, so the
    // renderer cannot turn it like a point. After the mirror (0, 0, 1) already faces down in the
    // world, and that facet must stay where it is.
    const struct
    {
        const char* szName;
        QVector3D scale;
        QVector3D normal;  // as the document gives it, of the flipped mesh
    } cases[] = {
        {"facing up", QVector3D(1, 1, 1), QVector3D(0, 0, 1)},
        {"vertical", QVector3D(1, 1, 1), QVector3D(0, 1, 0)},
        {"45 after scale x 2", QVector3D(2, 1, 1), QVector3D(s, 0, s)},
        {"bottom after mirror x", QVector3D(-1, 1, 1), QVector3D(0, 0, 1)},
        {"facing down", QVector3D(1, 1, 1), QVector3D(0, 0, -1)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        render.DelEntityData({1001}, QString());
        const int nID = AddBox(1001);
        render.ScaleEntities(c.scale, {}, false);
        render.ApplyOrient(nID, _Point3<double>(c.normal.x(), c.normal.y(), c.normal.z()));
        // A facet lying on the platform has its outward normal along -z.
        const QVector3D n = worldNormal(R(nID).transMatrix, c.normal);
        EXPECT_NEAR(n.x(), 0, 1e-5);
        EXPECT_NEAR(n.y(), 0, 1e-5);
        EXPECT_NEAR(n.z(), -1, 1e-5);
    }
    AssertRecorder recorder;
    render.ApplyOrient(4242, _Point3<double>(0, 0, 1));
    EXPECT_EQ(recorder.Total(), 1);
}

// --- Drags -----------------------------------------------------------------------------------

TEST_F(RenderTransforms, AGizmoDragIsOneUndoStep)
{
    const int nID = AddBox(1001);
    SelectOnly(nID);
    render.m_RotMatrix.setToIdentity();
    // 50 pixels at 0.5 mm give the 25 mm expected below; with the identity view, screen x and y
    // are the world's axes.
    render.m_fPixelSize = 0.5f;
    render.m_fDragStep = 0.5f;
    const int nLeft = Qt::LeftButton;
    struct
    {
        int nAxis;
        QVector3D moved;
    } cases[] = {{0, QVector3D(25, 0, 0)}, {1, QVector3D(0, 25, 0)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nAxis);
        render.ResetEntities();
        host.Clear();
        render.m_nCurAxis = c.nAxis;
        render.mousePressed(100, 100, nLeft, nLeft, 0);
        render.m_bAxisPicked = true;  // the frame's axis pick
        // Screen y grows downwards, so the drag along +y lowers the mouse coordinate.
        for (int i = 1; i <= 50; ++i)
            render.mouseMove(100 + (c.nAxis == 0 ? i : 0), 100 - (c.nAxis == 1 ? i : 0), 0, nLeft,
                             0);
        render.mouseRelease(100 + (c.nAxis == 0 ? 50 : 0), 100 - (c.nAxis == 1 ? 50 : 0), nLeft, 0,
                            0);
        const QVector3D o = R(nID).transMatrix.map(QVector3D());
        EXPECT_NEAR((o - c.moved).length(), 0, 1e-3);
        // The 50 mouse moves merge into one step, so one undo below returns the model to its
        // start.
        EXPECT_EQ(R(nID).undoList.size(), 1u);
        EXPECT_FALSE(render.m_bAxisPicked);
        // The release centres the view's turns on the moved selection.
        EXPECT_LT((render.m_vRotCenter - Centre(R(nID))).length(), 1e-4);
        // One tree update and one box request for the whole drag, not one per mouse move.
        EXPECT_EQ(host.CountUI("modeltree update"), 1);
        ASSERT_EQ(host.boxRequests.size(), 1u);
        EXPECT_FALSE(host.boxRequests[0].second);
        render.UndoTransform({});
        EXPECT_TRUE(R(nID).transMatrix.isIdentity());
    }
}

TEST_F(RenderTransforms, RingAndScaleDrags)
{
    const int nID = AddBox(1001);
    SelectOnly(nID);
    render.m_fDragStep = 0.5f;
    const int nLeft = Qt::LeftButton;
    const int nRight = Qt::RightButton;
    render.m_nCurAxis = 18;
    render.mousePressed(100, 100, nLeft, nLeft, 0);
    render.m_bAxisPicked = true;
    // Ten pixels up make dy -10, and -dy x 0.5 is 5 degrees.
    render.mouseMove(100, 90, 0, nLeft, 0);
    render.mouseRelease(100, 90, nLeft, 0, 0);
    // -dy x drag step degrees about z: 5.
    const QVector3D ex = R(nID).transMatrix.mapVector(QVector3D(1, 0, 0));
    // The angle is read from where the x axis now points.
    EXPECT_NEAR(std::atan2(ex.y(), ex.x()) * 180 / M_PI, 5, 1e-3);

    render.ResetEntities();
    // Without a handle, Shift with the right button scales instead. Dragging down by 1000 pixels
    // must shrink the model but never reach zero or mirror it.
    render.m_nCurAxis = -1;
    render.mousePressed(100, 100, nRight, nRight, Qt::ShiftModifier);
    render.mouseMove(100, 1100, 0, nRight, Qt::ShiftModifier);
    render.mouseRelease(100, 1100, nRight, 0, Qt::ShiftModifier);
    const QMatrix4x4& m = R(nID).transMatrix;
    EXPECT_GT(m.determinant(), 0);
    EXPECT_LT(m(0, 0), 1);
    EXPECT_GT(m(0, 0), 0);
    EXPECT_EQ(R(nID).undoList.size(), 1u);
    // A scale changes the volume, so this request asks for it; the move drag's request does not.
    EXPECT_TRUE(host.boxRequests.back().second);
}

// --- Keys ------------------------------------------------------------------------------------

TEST_F(RenderTransforms, KeyTable)
{
    const int nA = AddBox(1001);
    const int nB = AddBox(1002, QVector3D(20, 0, 0), QVector3D(30, 10, 10));
    render.SelectModels(true, {});
    auto selected = [&] { return render.GetSelectedIDs().size(); };
    // A selects everything when nothing is selected and clears the selection when everything is.
    render.keyPressEvent(Qt::Key_A, 0);
    EXPECT_EQ(selected(), 2u);
    render.keyPressEvent(Qt::Key_A, 0);
    EXPECT_EQ(selected(), 0u);
    render.keyPressEvent(Qt::Key_A, 0);
    EXPECT_EQ(selected(), 2u);
    // K must not disturb this toggle: the next A still clears.
    render.keyPressEvent(Qt::Key_K, 0);
    render.keyPressEvent(Qt::Key_A, 0);
    EXPECT_EQ(selected(), 0u);

    render.m_nCurAxis = -1;
    // X steps from no handle to the x move handle, to the x ring and back to none. The fourth
    // press leaves the move handle active, which the key 5 below needs for its move by 10.
    const int cycle[] = {0, 16, -1, 0};
    for (int nAxis : cycle)
    {
        render.keyPressEvent(Qt::Key_X, 0);
        EXPECT_EQ(render.m_nCurAxis, nAxis);
    }
    render.SelectModels(true, {nA});
    render.keyPressEvent(Qt::Key_5, 0);
    EXPECT_NEAR(R(nA).transMatrix.map(QVector3D()).x(), 10, 1e-6);
    render.m_nCurAxis = -1;
    host.Clear();
    // Without a handle the digits do nothing: no prompt, and the single undo step is the one made
    // with key 5.
    for (int key = Qt::Key_1; key <= Qt::Key_6; ++key)
        render.keyPressEvent(key, 0);
    EXPECT_TRUE(host.prompts.empty());
    EXPECT_EQ(R(nA).undoList.size(), 1u);

    // A is selected and B is not. H hides the selection, Shift+Alt+H shows it again, Alt+H hides
    // the unselected, and Shift+H brings those back.
    render.keyPressEvent(Qt::Key_H, 0);
    EXPECT_TRUE(R(nA).stateFlag[S_Hidden]);
    render.keyPressEvent(Qt::Key_H, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_FALSE(R(nA).stateFlag[S_Hidden]);
    render.keyPressEvent(Qt::Key_H, Qt::AltModifier);
    EXPECT_FALSE(R(nA).stateFlag[S_Hidden]);
    EXPECT_TRUE(R(nB).stateFlag[S_Hidden]);
    render.keyPressEvent(Qt::Key_H, Qt::ShiftModifier);
    EXPECT_FALSE(R(nB).stateFlag[S_Hidden]);
    // One update for each of the four H presses, counted since the Clear above.
    EXPECT_EQ(host.CountUI("modeltree update"), 4);

    scene.SendHelpers(render);
    render.keyPressEvent(Qt::Key_S, 0);
    EXPECT_TRUE(R(100).stateFlag[S_Hidden]);
    render.keyPressEvent(Qt::Key_T, 0);
    EXPECT_TRUE(R(nA).stateFlag[S_Transparent]);
    render.keyPressEvent(Qt::Key_T, 0);
    EXPECT_FALSE(R(nA).stateFlag[S_Transparent]);

    // The host starts with 3D on and 2D off. M swaps the two and Shift+M swaps them back, so a
    // display stays on throughout.
    render.keyPressEvent(Qt::Key_M, 0);
    EXPECT_EQ(host.nShow3D, 0);
    EXPECT_EQ(host.nShow2D, 1);
    render.keyPressEvent(Qt::Key_M, Qt::ShiftModifier);
    EXPECT_EQ(host.nShow3D, 1);
    EXPECT_EQ(host.nShow2D, 0);

    const QVector3D pan = render.m_vPan;
    render.keyPressEvent(Qt::Key_Right, 0);
    render.keyPressEvent(Qt::Key_Up, 0);
    // Right and Up each add one key step to the pan, and Left and Down take the same amount off
    // again.
    EXPECT_NEAR(render.m_vPan.x() - pan.x(), render.m_fKeyStep, 1e-4);
    EXPECT_NEAR(render.m_vPan.y() - pan.y(), render.m_fKeyStep, 1e-4);
    render.keyPressEvent(Qt::Key_Left, 0);
    render.keyPressEvent(Qt::Key_Down, 0);
    EXPECT_NEAR((render.m_vPan - pan).length(), 0, 1e-4);

    const bool bPerspective = render.m_bPerspective;
    render.keyPressEvent(Qt::Key_Q, 0);
    EXPECT_NE(render.m_bPerspective, bPerspective);
    // A was selected, so N moves the selection on to B.
    render.keyPressEvent(Qt::Key_N, 0);
    EXPECT_EQ(render.GetSelectedIDs(), std::vector<int>{nB});
    render.keyPressEvent(Qt::Key_V, 0);
    EXPECT_TRUE(render.m_vPan.isNull());
}

// --- Normal fixing ---------------------------------------------------------------------------

namespace
{
// Runs the event loop until the run has ended or nSignals arrived (at most
// 30 s).
void RunFix(CDataRender& render, QSignalSpy& spy, int nSignals)
{
    QElapsedTimer timer;
    timer.start();
    // The steps run from the event loop, so it has to be pumped here. The count is checked between
    // passes. After 30 s the function simply returns, and the caller's expectations show the
    // unfinished run.
    while ((render.m_bFixPending && spy.count() < nSignals) && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
}  // namespace

TEST_F(RenderTransforms, AFixingRunOfOneHundredSteps)
{
    AddBox(1001);
    QSignalSpy spy(&render, &CDataRender::signal_FixNormal);
    render.SetFixNormalCount(100, 18, "fix 90");
    render.CatchErrorNormal();
    // A second start mid-run starts no second chain.
    render.CatchErrorNormal();
    // 1000 is more than the run can emit, so this waits for its end.
    RunFix(render, spy, 1000);
    EXPECT_FALSE(render.m_bFixPending);
    // Still 100 after two starts; a second chain would add signals of its own.
    EXPECT_EQ(spy.count(), 100);
    EXPECT_EQ(spy.front().front().toString(), "fix 90");
    int nFinish = 0;
    for (const auto& prompt : host.prompts)
        nFinish += prompt.first.startsWith(" Normal fix finished!  use ") ? 1 : 0;
    EXPECT_EQ(nFinish, 1);
    // The first request opens the wait with a time limit, progress and a stop command; the second
    // closes it with a maximum time of -1.
    ASSERT_EQ(host.waits.size(), 2u);
    EXPECT_GT(host.waits[0].nMaxTime, 0);
    EXPECT_TRUE(host.waits[0].bProgress);
    EXPECT_EQ(host.waits[0].stopCmd, "cancel");
    EXPECT_EQ(host.waits[1].nMaxTime, -1);
    EXPECT_DOUBLE_EQ(host.dProgress, 1.0);
}

TEST_F(RenderTransforms, AFixingRunStopsAndRefusesABadStep)
{
    QSignalSpy spy(&render, &CDataRender::signal_FixNormal);
    render.SetFixNormalCount(100, 18, "fix");
    render.CatchErrorNormal();
    RunFix(render, spy, 10);
    // Set between two steps: the run must notice it before the next signal, so the count stays at
    // 10.
    host.nCancel = 1;
    RunFix(render, spy, 1000);
    EXPECT_FALSE(render.m_bFixPending);
    EXPECT_EQ(spy.count(), 10);
    ASSERT_EQ(host.waits.size(), 2u);
    // A cancelled run closes its wait in the same way as a finished one.
    EXPECT_EQ(host.waits[1].nMaxTime, -1);

    // These steps are refused at the start, whereas 18 was accepted: one prompt of level 2, no
    // signal, and no wait that would need closing.
    for (int nStep : {0, 361, -5})
    {
        SCOPED_TRACE(nStep);
        host.Clear();
        spy.clear();
        render.SetFixNormalCount(100, nStep, "fix");
        render.CatchErrorNormal();
        EXPECT_FALSE(render.m_bFixPending);
        EXPECT_EQ(spy.count(), 0);
        ASSERT_EQ(host.prompts.size(), 1u);
        EXPECT_EQ(host.prompts[0].second, 2);
        EXPECT_TRUE(host.waits.empty());
    }
}
