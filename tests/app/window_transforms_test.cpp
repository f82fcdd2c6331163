// The view's keys, a gizmo drag and the normal-fixing run in the real main
// window under Xvfb: a 256 x 256 window with a fixed orthographic top view,
// keys and mouse through QTest, probes of grabbed pixels.
//
// Run under a display (CTest does: xvfb-run); without one the tests skip.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <cmath>

#include "document/BuildJob.h"
#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "tests/app/app_fixture.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/gl_driver.h"
#include "tests/support/test_files.h"

namespace
{
// Polls every 10 ms; QTest::qWait runs the event loop, so timers, repaints and queued signals go
// on meanwhile. The condition is evaluated once more after the loop, so one that comes true during
// the last wait still counts. It may be called many times and must not have side effects.
template <class F>
bool WaitUntil(F condition, int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < nMs)
        QTest::qWait(10);
    return condition();
}

// Sum of the red, green and blue differences, from 0 to 765, with alpha left out: pure red against
// black gives 255. The tests take less than 10 as the same colour and more than 20 as a visible
// change.
int ColourDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

// Fixture for the tests below. A test calls TopView first, because it sets m_centre, which OpenBox
// and the probe points are built on; OpenBox then leaves one selected box with an empty undo list.
class WindowTransforms : public AppTest
{
protected:
    void SetUp() override
    {
        // The platform is checked before the app is set up, as a skip leaves SetUp at once and no
        // window is needed for it.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
        KeepGLDriverLoaded();
        SetUpApp(true);
        // A fatal failure inside SetUpApp returns from that function alone, so it has to be asked
        // for here before m_pWindow is used.
        if (HasFatalFailure())
            return;
        m_pWindow->resize(256, 256);
        // The left panel (the model list) would cover most of so small a
        // window and take its presses: it is folded away.
        QObject* pLeft = m_pWindow->findChild<QObject*>("leftRect");
        ASSERT_NE(pLeft, nullptr);
        pLeft->setProperty("bPackUp", true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
        // The current render and document are fetched below only once a document start has been
        // recorded; the wait runs the event loop that lets it happen.
        ASSERT_TRUE(WaitUntil([this] { return !m_docStarts.empty(); }, 10000));
        Pump();
        QTest::qWait(100);
        m_pRender = CUIBinder::CurRender();
        m_pDoc = CUIBinder::CurDoc();
    }

    // Looks straight down on the platform's centre, orthographic.
    void TopView()
    {
        // With no rotation and the centre moved to the origin, world x runs right and y runs up in
        // the grabbed picture. The centre is taken at z = 0, so a box of height 10 standing there
        // has its top at m_centre + (0, 0, 10).
        QVector3D min, max;
        m_pRender->GetEntitiesBox(kMaskPlat, min, max, false, false);
        m_centre = (min + max) / 2;
        m_centre.setZ(0);
        m_pRender->m_bPerspective = false;
        m_pRender->ResetProject(200);
        m_pRender->m_RotMatrix.setToIdentity();
        m_pRender->m_RotMatrix.translate(-m_centre);
        m_pRender->m_vRotCenter = m_centre;
        m_pRender->m_vPan = QVector3D();
        Frame();
    }
    void Frame()
    {
        // Requests a redraw and gives the event loop 60 ms to carry it out. Changes made directly
        // on m_pRender need this before a probe.
        m_pRender->UpdateRender();
        QTest::qWait(60);
    }
    QImage Grab() { return m_pWindow->grabWindow().convertToFormat(QImage::Format_RGB32); }
    // Follows a world point to the window: rotation matrix first, then pan, view and projection.
    // The result runs from -1 to 1 and y points up, while window rows count down, hence the 1 - y.
    // In a 256 pixel window (0.5, 0.5) becomes (192, 64). It reads the current matrices, so a
    // pixel found before the view changes is stale after it.
    QPoint Pixel(QVector3D p) const
    {
        QMatrix4x4 world;
        world.translate(m_pRender->m_vPan);
        world = world * m_pRender->m_RotMatrix;
        const QVector3D ndc = (m_pRender->m_ProjMatrix * m_pRender->m_ViewMatrix * world).map(p);
        return QPoint(int((ndc.x() + 1) / 2 * m_pWindow->width()),
                      int((1 - ndc.y()) / 2 * m_pWindow->height()));
    }
    // Grabs the whole window on each call. The pixel is in window units, which match the image as
    // long as the device pixel ratio is 1.
    QRgb At(QVector3D p) { return Grab().pixel(Pixel(p)); }
    // Opens a box from the origin and centres it on the platform.
    int OpenBox(QVector3D size)
    {
        const std::vector<Triangle> triangles =
            BoxTriangles(Point(0, 0, 0), Point(size.x(), size.y(), size.z()));
        const std::string strFile = m_dir.File("box.stl");
        // The checks here are EXPECT and not ASSERT, since ASSERT needs a function that returns
        // void.
        EXPECT_TRUE(WriteWholeFile(
            strFile, MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))));
        const size_t nBefore = m_pDoc->m_Meshes.size();
        m_pProcessor->ProcessCmd("open entity " + QString::fromStdString(strFile));
        Pump();
        EXPECT_EQ(m_pDoc->m_Meshes.size(), nBefore + 1);
        const int nID = m_pDoc->m_Meshes.back().mesh.m_nEntityID;
        // The box is built from the origin, so moving it by the centre less half its size centres
        // it in x and y and keeps its base at z = 0. For a 10 mm box the offset in x is
        // m_centre.x() - 5.
        m_pRender->MoveEntities(m_centre - QVector3D(size.x(), size.y(), 0) / 2, {nID}, true);
        // The placing move must not count: later tests expect exactly one undo entry from their
        // own drag.
        m_pRender->FindShaderData(nID)->undoList.clear();
        m_pRender->SelectModels(true, {nID});
        Frame();
        return nID;
    }
    // Gives the view the focus before the key is sent, so that the key reaches its handler and not
    // another item. The events are then pumped and a short wait leaves time for a repaint. A
    // failed ASSERT here ends this helper, not the test that called it.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        auto* pView = m_pWindow->findChild<QQuickItem*>("GL Painter");
        ASSERT_NE(pView, nullptr);
        pView->forceActiveFocus();
        QTest::keyClick(m_pWindow.get(), Qt::Key(key), modifiers);
        Pump();
        QTest::qWait(30);
    }
    // Maps the local origin, which yields the translation. As OpenBox builds from the origin, this
    // is where that corner of the box now lies.
    QVector3D Offset(int nID) { return m_pRender->GetEntityTransMatrix(nID).map(QVector3D()); }

    CDataRender* m_pRender = nullptr;
    CDataDoc* m_pDoc = nullptr;
    // Centre of the platform at z = 0, in world millimetres; it is zero until TopView has run.
    QVector3D m_centre;
};
}  // namespace

// The colour dialog accepted with red: the selected box is drawn red; once
// unselected it shows the unselected colour as before, and red again when
// selected.
TEST_F(WindowTransforms, AColourChosenInTheDialogIsDrawn)
{
    TopView();
    const int nID = OpenBox(QVector3D(10, 10, 10));
    const QVector3D top = m_centre + QVector3D(0, 0, 10);
    // OpenBox selects the box, so this is the selected colour before the change.
    const QRgb before = At(top);
    m_pRender->SelectModels(true, {});
    Frame();
    const QRgb unselectedBefore = At(top);
    m_pRender->SelectModels(true, {nID});
    Frame();

    // The dialog is never opened: its properties are filled in as a user's choice would leave
    // them, and the window's accept function is then called directly. invokeMethod returns false
    // if there is no such function.
    QObject* pDialog = m_pWindow->findChild<QObject*>("colorDlg");
    ASSERT_NE(pDialog, nullptr);
    pDialog->setProperty("entityID", nID);
    pDialog->setProperty("nType", 0);
    pDialog->setProperty("alphaColor", "ff");
    ASSERT_TRUE(QMetaObject::invokeMethod(m_pWindow.get(), "acceptColor",
                                          Q_ARG(QVariant, QVariant("#ff0000"))));
    Pump();
    Frame();
    const QRgb red = At(top);
    // Shading alters the brightness of the drawn face, so red is compared with the other two
    // channels and not with the exact colour chosen.
    EXPECT_GT(qRed(red), qGreen(red) + 80) << qRed(red) << " " << qGreen(red) << " " << qBlue(red);
    EXPECT_GT(qRed(red), qBlue(red) + 80);
    EXPECT_GT(ColourDistance(red, before), 40);

    m_pRender->SelectModels(true, {});
    Frame();
    EXPECT_LT(ColourDistance(At(top), unselectedBefore), 10);
    m_pRender->SelectModels(true, {nID});
    Frame();
    EXPECT_LT(ColourDistance(At(top), red), 10);
}

TEST_F(WindowTransforms, KeysSelectMoveTurnHideAndSwitch)
{
    TopView();
    const int nID = OpenBox(QVector3D(10, 10, 10));
    const QVector3D top = m_centre + QVector3D(0, 0, 10);
    // A, A, A: lit, unselected, lit.
    const QRgb lit = At(top);
    Key(Qt::Key_A);
    Key(Qt::Key_A);
    EXPECT_FALSE(m_pRender->IsEntitySelected(nID));
    const QRgb unselected = At(top);
    Key(Qt::Key_A);
    EXPECT_TRUE(m_pRender->IsEntitySelected(nID));
    EXPECT_GT(ColourDistance(lit, unselected), 20);
    EXPECT_LT(ColourDistance(lit, At(top)), 10);

    // X, 5: 10 mm along +x; the probe beside the cube now shows it.
    const QVector3D beside = m_centre + QVector3D(12, 0, 10);
    // The box spans -5 to 5 mm about the centre, so a point at 12 shows what lies beside it. After
    // the move it spans 5 to 15 and covers that point.
    const QRgb platform = At(beside);
    // -1 means that no axis is chosen. Starting from it makes one press of X lead to 0, the move
    // along x.
    m_pRender->m_nCurAxis = -1;
    Key(Qt::Key_X);
    Key(Qt::Key_5);
    EXPECT_NEAR(Offset(nID).x() - (m_centre.x() - 5), 10, 1e-4);
    EXPECT_EQ(CountPrompts("Move model: 10", 0), 1);
    Frame();
    EXPECT_GT(ColourDistance(At(beside), platform), 20);

    // X four times from none: 0, 16, -1, 0; 1 to 6 without an axis: nothing.
    m_pRender->m_nCurAxis = -1;
    for (int nAxis : {0, 16, -1, 0})
    {
        Key(Qt::Key_X);
        EXPECT_EQ(m_pRender->m_nCurAxis, nAxis);
    }
    m_pRender->m_nCurAxis = -1;
    const QMatrix4x4 placed = m_pRender->GetEntityTransMatrix(nID);
    const size_t nPrompts = m_appPrompts.size();
    // The digit keys have consecutive codes in Qt, so they can be counted through. The matrix is
    // then compared exactly, as not even a rounding change is expected.
    for (int key = Qt::Key_1; key <= Qt::Key_6; ++key)
        Key(key);
    EXPECT_EQ(m_pRender->GetEntityTransMatrix(nID), placed);
    EXPECT_EQ(m_appPrompts.size(), nPrompts);

    // H, Shift+H, Alt+H, Shift+Alt+H.
    Key(Qt::Key_H);
    EXPECT_TRUE(m_pRender->TestEntityStateBit(nID, S_Hidden));
    Key(Qt::Key_H, Qt::ShiftModifier);
    EXPECT_FALSE(m_pRender->TestEntityStateBit(nID, S_Hidden));
    Key(Qt::Key_H, Qt::AltModifier);
    EXPECT_FALSE(m_pRender->TestEntityStateBit(nID, S_Hidden));
    // Hidden again first, or the check after Shift+Alt+H would pass on a box that was visible all
    // along.
    Key(Qt::Key_H);
    Key(Qt::Key_H, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_FALSE(m_pRender->TestEntityStateBit(nID, S_Hidden));

    // S hides the platform; T twice; M switches to 2D and back.
    const QVector3D floor = m_centre + QVector3D(-30, 30, 0);
    // This point lies 30 mm left of and above the centre, clear of the box, which now spans 5 to
    // 15 mm in x and -5 to 5 in y. A change of colour here therefore comes from the platform.
    const QRgb withPlatform = At(floor);
    Key(Qt::Key_S);
    Frame();
    EXPECT_GT(ColourDistance(At(floor), withPlatform), 20);
    Key(Qt::Key_S);
    Key(Qt::Key_T);
    EXPECT_TRUE(m_pRender->IsEntityTransparent(nID));
    Key(Qt::Key_T);
    EXPECT_FALSE(m_pRender->IsEntityTransparent(nID));
    Key(Qt::Key_M);
    EXPECT_FALSE(m_pRender->IsShow3D());
    EXPECT_TRUE(m_pRender->IsShow2D());
    Key(Qt::Key_M);
    EXPECT_TRUE(m_pRender->IsShow3D());

    // Arrows pan by the key step; V fits the view; Q switches projection.
    const QVector3D pan = m_pRender->m_vPan;
    Key(Qt::Key_Right);
    EXPECT_NEAR(m_pRender->m_vPan.x() - pan.x(), m_pRender->m_fKeyStep, 1e-3);
    // Takes back the step in x. The step up that follows stays in place, so V has a pan to reset.
    Key(Qt::Key_Left);
    Key(Qt::Key_Up);
    EXPECT_NEAR(m_pRender->m_vPan.y() - pan.y(), m_pRender->m_fKeyStep, 1e-3);
    Key(Qt::Key_V);
    EXPECT_TRUE(m_pRender->m_vPan.isNull());
    const bool bPerspective = m_pRender->m_bPerspective;
    Key(Qt::Key_Q);
    EXPECT_NE(m_pRender->m_bPerspective, bPerspective);

    // N selects the next; A, K, A deselects.
    m_pRender->SelectModels(true, {});
    // The selection was emptied first, so a selected box can only come from this key.
    Key(Qt::Key_N);
    EXPECT_TRUE(m_pRender->IsEntitySelected(nID));
    Key(Qt::Key_A);
    Key(Qt::Key_K);
    Key(Qt::Key_A);
    EXPECT_FALSE(m_pRender->IsEntitySelected(nID));
}

TEST_F(WindowTransforms, ZZ5TurnsABox)
{
    TopView();
    const int nID = OpenBox(QVector3D(40, 20, 10));
    // The box reaches 10 mm from the centre in y, so the probe at 15 misses it. After a quarter
    // turn it reaches 20 and the probe hits it. A turn about a corner would give the same box size
    // but leave this point uncovered, which is why both are checked.
    const QVector3D probe = m_centre + QVector3D(0, 15, 10);
    const QRgb flat = At(probe);
    m_pRender->m_nCurAxis = -1;
    Key(Qt::Key_Z);
    Key(Qt::Key_Z);
    EXPECT_EQ(m_pRender->m_nCurAxis, 18);
    Key(Qt::Key_5);
    EXPECT_EQ(CountPrompts("Rotate model: 90", 0), 1);
    QVector3D min, max;
    m_pRender->GetEntityBox(nID, min, max);
    EXPECT_NEAR(max.x() - min.x(), 20, 1e-3);
    EXPECT_NEAR(max.y() - min.y(), 40, 1e-3);
    // Turned about its centre: 15 mm beyond the old long side it now shows.
    Frame();
    EXPECT_GT(ColourDistance(At(probe), flat), 20)
        << qRed(flat) << " " << qGreen(flat) << " " << qBlue(flat);
}

TEST_F(WindowTransforms, ADragOnTheArrowMovesByPixelSizes)
{
    TopView();
    const int nID = OpenBox(QVector3D(10, 10, 10));
    // Axis 0 is the arrow along x. The frame after it brings the arrow's matrix up to date before
    // it is read below.
    m_pRender->m_nCurAxis = 0;
    Frame();
    // Where the x arrow shows: the centre of its box as drawn.
    ShaderData* pArrow = m_pRender->FindShaderData(kFirstAxisID);
    ASSERT_NE(pArrow, nullptr);
    // The arrow's box is in its own coordinates: its centre goes through the arrow's matrix into
    // the world, and from there to a pixel.
    const QVector3D local = (pArrow->boxMin + pArrow->boxMax) / 2;
    const QPoint press = Pixel(pArrow->transMatrix.map(local));
    const QVector3D before = Offset(nID);
    QTest::mousePress(m_pWindow.get(), Qt::LeftButton, Qt::NoModifier, press);
    // The pick may finish after the press has returned. Moves sent before it would not drag the
    // arrow, so the test waits for the flag.
    ASSERT_TRUE(WaitUntil([this] { return m_pRender->m_bAxisPicked; }, 2000))
        << "the press picks the arrow at " << press.x() << ", " << press.y();
    EXPECT_EQ(m_pRender->m_nCurAxis, 0);
    // Ten moves of 5 pixels, 50 in all. In the orthographic view a pixel is equally wide
    // everywhere, so the distance is 50 times m_fPixelSize.
    for (int i = 5; i <= 50; i += 5)
        QTest::mouseMove(m_pWindow.get(), press + QPoint(i, 0));
    QTest::mouseRelease(m_pWindow.get(), Qt::LeftButton, Qt::NoModifier, press + QPoint(50, 0));
    Pump();
    const QVector3D moved = Offset(nID) - before;
    EXPECT_NEAR(moved.x(), 50 * m_pRender->m_fPixelSize, 1e-3);
    EXPECT_NEAR(moved.y(), 0, 1e-4);
    // The whole drag makes one undo entry, not one for each mouse move.
    EXPECT_EQ(m_pRender->FindShaderData(nID)->undoList.size(), 1u);
    EXPECT_FALSE(m_pRender->m_bAxisPicked);
}

TEST_F(WindowTransforms, TheFixingRunTurnsTheInvertedFacesOnce)
{
    TopView();
    const int nID = OpenBox(QVector3D(20, 20, 20));
    // Splits the box at its 90 degree edges into six surfaces, one for each side, so that single
    // sides can be turned round.
    ASSERT_EQ(m_pDoc->MakeSurfaces(nID, 90), 0);
    CMesh* pMesh = m_pDoc->GetMesh(nID);
    ASSERT_EQ(pMesh->m_Surfaces.size(), 6u);
    std::set<int> turned;
    auto it = pMesh->m_Surfaces.begin();
    // The first and fourth surfaces are inverted. Their IDs are kept and compared later with the
    // indexes that the repair step flips, so both must number surfaces alike.
    turned.insert(it->m_nEntityID);
    turned.insert(std::next(it, 3)->m_nEntityID);
    ASSERT_EQ(m_pDoc->ReverseSurfaces(nID, turned), 0);
    Pump();

    // The test's repair step: flip what is seen more from behind than it
    // was ever seen from the front; the processor's own step stays out.
    QObject::disconnect(m_pRender, &CDataRender::signal_FixNormal, m_pProcessor,
                        &CmdProcessor::FixNormal);
    // For each surface, the highest front count met so far. It is kept across steps and never
    // shrinks.
    std::vector<int> best;
    std::map<int, int> flips;
    int nSignals = 0;
    int nStopAt = -1;
    // This handler stays connected for the later runs too; nSignals and nStopAt are set anew
    // between them to steer it.
    QObject::connect(m_pRender, &CDataRender::signal_FixNormal,
                     [&](QString)
                     {
                         ++nSignals;
                         if (nSignals == nStopAt)
                             m_pProcessor->ProcessCmd("cancel");
                         std::vector<int> negative, positive;
                         m_pRender->PickNegativeSurf(negative, positive);
                         best.resize(std::max({best.size(), negative.size(), positive.size()}));
                         for (size_t i = 0; i < positive.size(); ++i)
                             best[i] = std::max(best[i], positive[i]);
                         std::set<int> reverse;
                         for (size_t i = 0; i < negative.size(); ++i)
                         {
                             // Front counts of this step are already in best. With best at 40 and
                             // a back count of 120 the surface is flipped and best becomes 120, so
                             // a later view has to show more than 120 from behind to flip it back.
                             // With best at 200 a back count of 50 does nothing. The 1 keeps a
                             // lone hit from behind from flipping a surface not yet seen.
                             if (negative[i] > std::max(best[i], 1))
                             {
                                 reverse.insert(int(i));
                                 best[i] = negative[i];
                                 ++flips[int(i)];
                             }
                         }
                         if (!reverse.empty())
                             m_pDoc->ReverseSurfaces(nID, reverse);
                     });
    const size_t nWaits = m_waits.size();
    m_pRender->SetFixNormalCount(100, 18, "1");
    m_pRender->CatchErrorNormal();
    QTest::qWait(5);
    m_pRender->CatchErrorNormal();  // mid-run: no second chain
    // The run goes on through the event loop after CatchErrorNormal returns, and the flag drops
    // when it ends. A second chain would show below as more than 100 signals or more than two wait
    // entries.
    ASSERT_TRUE(WaitUntil([this] { return !m_pRender->m_bFixPending; }, 120000));
    EXPECT_EQ(nSignals, 100);
    EXPECT_EQ(m_pRender->m_nFixCount, 100);
    int nFinish = 0;
    for (const RecordedPrompt& prompt : m_appPrompts)
        nFinish += prompt.strText.startsWith(" Normal fix finished!  use ") ? 1 : 0;
    EXPECT_EQ(nFinish, 1);
    // One entry opens the wait, with a time limit and "cancel" as its stop command, and one with
    // -1 closes it. This is an ASSERT because the entries are indexed next.
    ASSERT_EQ(m_waits.size(), nWaits + 2);
    EXPECT_GT(m_waits[nWaits].nMaxTime, 0);
    EXPECT_EQ(m_waits[nWaits].stopCmd, "cancel");
    EXPECT_EQ(m_waits[nWaits + 1].nMaxTime, -1);
    // Each turned face flipped once, nothing else.
    std::set<int> flipped;
    for (const auto& [nSurf, nCount] : flips)
    {
        EXPECT_EQ(nCount, 1) << nSurf;
        flipped.insert(nSurf);
    }
    EXPECT_EQ(flipped, turned);
    Pump();
    // A copy is baked into world coordinates, so the document's own mesh stays as it is.
    CMesh placed = *m_pDoc->GetMesh(nID);
    BakeMeshTransform(placed, m_pRender->GetEntityTransMatrix(nID));
    const _Point3<double> c((placed.m_Box.min.x + placed.m_Box.max.x) / 2,
                            (placed.m_Box.min.y + placed.m_Box.max.y) / 2,
                            (placed.m_Box.min.z + placed.m_Box.max.z) / 2);
    for (uint32_t i = 0; i < placed.m_Facets.size(); ++i)
    {
        const _Point3<double> n = placed.GetFacetNormal(i);
        const _Point3<double>& v = placed.m_Vertexes[placed.m_Facets[i].m_VertexIdx[0]];
        // In a convex box an outward normal points away from the centre, so its product with the
        // vector from the centre to a corner of the facet is positive. For this 20 mm cube and a
        // unit normal it is 10, or -10 if the facet is still inverted.
        EXPECT_GE(n.x * (v.x - c.x) + n.y * (v.y - c.y) + n.z * (v.z - c.z), 0) << i;
    }

    // Stop at step 10 ends there; a step of 0 starts nothing.
    nSignals = 0;
    // The handler sends "cancel" during the tenth signal, and no eleventh may follow. In the first
    // run the value -1 never matched the count.
    nStopAt = 10;
    m_pRender->SetFixNormalCount(100, 18, "1");
    m_pRender->CatchErrorNormal();
    ASSERT_TRUE(WaitUntil([this] { return !m_pRender->m_bFixPending; }, 60000));
    EXPECT_EQ(nSignals, 10);
    EXPECT_EQ(m_waits.back().nMaxTime, -1);
    nSignals = 0;
    m_pRender->SetFixNormalCount(100, 0, "1");
    const size_t nPrompts = m_appPrompts.size();
    m_pRender->CatchErrorNormal();
    // Checked without a wait: with a step of 0 the call itself must refuse and leave one prompt of
    // level 2.
    EXPECT_FALSE(m_pRender->m_bFixPending);
    EXPECT_EQ(nSignals, 0);
    ASSERT_EQ(m_appPrompts.size(), nPrompts + 1);
    EXPECT_EQ(m_appPrompts.back().nLevel, 2);
}

TEST_F(WindowTransforms, AShiftRightDragFarDownShrinksWithoutMirroring)
{
    TopView();
    const int nID = OpenBox(QVector3D(10, 10, 10));
    m_pRender->m_nCurAxis = -1;
    const QPoint at = Pixel(m_centre);
    QTest::mousePress(m_pWindow.get(), Qt::RightButton, Qt::ShiftModifier, at);
    // QTest::mouseMove takes no modifiers, so the move is sent as a raw event that keeps Shift and
    // the right button. One jump of 1000 pixels, about four window heights, drives the scale to
    // its lower end.
    QTest::mouseEvent(QTest::MouseMove, m_pWindow.get(), Qt::RightButton, Qt::ShiftModifier,
                      at + QPoint(0, 1000));
    QTest::mouseRelease(m_pWindow.get(), Qt::RightButton, Qt::ShiftModifier, at + QPoint(0, 1000));
    Pump();
    const QMatrix4x4 m = m_pRender->GetEntityTransMatrix(nID);
    // A negative determinant means mirrored and zero means flattened. Mirroring two axes at once
    // would still give a positive one, so the x scale is also checked to lie between 0 and 1.
    EXPECT_GT(m.determinant(), 0);
    EXPECT_LT(m(0, 0), 1);
    EXPECT_GT(m(0, 0), 0);
    EXPECT_EQ(m_pRender->FindShaderData(nID)->undoList.size(), 1u);
    EXPECT_TRUE(m_pRender->m_vPan.isNull()) << "the view did not pan";
}

TEST_F(WindowTransforms, ADragOnTheZRingTurnsByTheDragStep)
{
    TopView();
    const int nID = OpenBox(QVector3D(10, 10, 10));
    m_pRender->m_nCurAxis = 18;
    Frame();
    // The current ring lies flat around the model, drawn in blue: found
    // left of the centre along the middle row.
    const QImage image = Grab();
    // The picture is grabbed once and scanned, where At would grab the window again for each
    // pixel.
    const QPoint centre = Pixel(m_centre);
    QPoint press(-1, -1);
    for (int x = centre.x(); x >= 0 && press.x() < 0; --x)
    {
        const QRgb p = image.pixel(x, centre.y());
        // Blue has to lead both other channels by more than 100, which passes over grey and pale
        // pixels. The scan stops at the first hit, the ring pixel nearest the centre; -1 means
        // none was found.
        if (qBlue(p) > qRed(p) + 100 && qBlue(p) > qGreen(p) + 100)
            press = QPoint(x, centre.y());
    }
    ASSERT_GE(press.x(), 0) << "the ring shows";
    QTest::mousePress(m_pWindow.get(), Qt::LeftButton, Qt::NoModifier, press);
    ASSERT_TRUE(WaitUntil([this] { return m_pRender->m_bAxisPicked; }, 2000))
        << "the press picks the ring at " << press.x() << ", " << press.y();
    EXPECT_EQ(m_pRender->m_nCurAxis, 18);
    // Rows count down, so subtracting i drags upwards, 20 pixels in four moves.
    for (int i = 5; i <= 20; i += 5)
        QTest::mouseMove(m_pWindow.get(), press - QPoint(0, i));
    QTest::mouseRelease(m_pWindow.get(), Qt::LeftButton, Qt::NoModifier, press - QPoint(0, 20));
    Pump();
    // mapVector leaves out the translation, so this is where the box's x axis now points. Its
    // angle is positive for a counterclockwise turn seen from above: 20 pixels at a step of 0.5
    // would give 10 degrees.
    const QVector3D ex = m_pRender->GetEntityTransMatrix(nID).mapVector(QVector3D(1, 0, 0));
    EXPECT_NEAR(std::atan2(ex.y(), ex.x()) * 180 / M_PI, 20 * m_pRender->m_fDragStep, 1e-2);
    EXPECT_EQ(m_pRender->FindShaderData(nID)->undoList.size(), 1u);
}
