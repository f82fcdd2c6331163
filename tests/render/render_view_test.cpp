// The renderer's view state without GL: camera, clip planes, layer ranges,
// planes, pick decoding, selection and the colour arrays of the passes.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>

#include "foundation/ColorDef.h"
#include "render/CDataRender.h"
#include "tests/render/render_scene.h"
#include "tests/support/assert_recorder.h"

namespace
{
QVector4D ToVector(const ColorRGBA& c)
{
    return QVector4D(c.r, c.g, c.b, c.a);
}

// Reads the shared table at call time, so a test that changes the ColorDef singleton also changes
// what this helper returns.
QVector4D Single(ColorDef::SingleColor nRole)
{
    return ToVector(ColorDef::GetInstance()->SingleColors[nRole]);
}

// Compares each component with an absolute tolerance that absorbs float rounding in the matrix
// products. The checks are EXPECT, so one bad component doesn't hide the other two, and a failure
// is reported at the line in here, not at the caller's.
void ExpectNear(const QVector3D& a, const QVector3D& b, float fTolerance = 1e-3f)
{
    EXPECT_NEAR(a.x(), b.x(), fTolerance);
    EXPECT_NEAR(a.y(), b.y(), fTolerance);
    EXPECT_NEAR(a.z(), b.z(), fTolerance);
}

// Each test gets its own host, renderer and scene. The ColorDef table is a singleton outside the
// fixture, so a test that edits it has to put the old values back.
class RenderView : public testing::Test
{
protected:
    // The host is set before the viewport. The 800 x 600 size is part of the expected numbers
    // below: pixel and pan steps divide by the height of 600, and the pixel reads test 800 and 600
    // as the first values outside.
    RenderView()
    {
        render.SetHost(&host);
        render.SetViewport(QSize(800, 600));
    }

    // Builds a box from two opposite corners and hands it to the renderer under nID. The -1 goes
    // straight through to MakeBox; the surface pick test passes 7 instead so that it can pick
    // surface 8.
    CMesh& Model(int nID, QVector3D min, QVector3D max, int nFirstSurface = -1)
    {
        return scene.AddModel(render, MakeBox(min, max, nID, nFirstSurface));
    }

    // Declared before render because render is given its address: members are destroyed in reverse
    // order, so the host outlives the renderer.
    RecordingRenderHost host;
    CDataRender render;
    TestScene scene;
};
}  // namespace

// --- Camera -----------------------------------------------------------------------

TEST_F(RenderView, ResetViewFitsTheVisibleBox)
{
    // The box diagonal is sqrt(200² + 200² + 100²) = 300. That is the model size and the depth,
    // and the eye stands four times as far away, at 1200.
    Model(1001, QVector3D(0, 0, 0), QVector3D(200, 200, 100));
    render.ResetView();
    EXPECT_FLOAT_EQ(render.m_fModelSize, 300);
    EXPECT_FLOAT_EQ(render.m_fEyeDist, 1200);
    EXPECT_FLOAT_EQ(render.m_fDepth, 300);
    EXPECT_FLOAT_EQ(render.m_fFov, 15);
    EXPECT_EQ(render.m_vRotCenter, QVector3D(100, 100, 50));
    EXPECT_EQ(render.m_vPan, QVector3D());
    // The centre lies on the view axis.
    const QVector3D c = render.m_RotMatrix.map(render.m_vRotCenter);
    // m_RotMatrix carries a translation as well as the rotation, which is how (100, 100, 50) ends
    // up at the origin.
    ExpectNear(c, QVector3D(0, 0, 0));
}

TEST_F(RenderView, ResetViewWithNothingVisibleUsesTheDefaultBox)
{
    Model(1001, QVector3D(0, 0, 0), QVector3D(200, 200, 100));
    // The model stays in the scene and is only hidden, so this covers a scene with entities but no
    // visible box. The fallback is the cube from 0 to 100, with its centre at 50 and a diagonal of
    // about 173.2.
    render.SetEntityStateBit(1001, S_Hidden, Bit_Set);
    render.ResetView();
    EXPECT_EQ(render.m_vRotCenter, QVector3D(50, 50, 50)) << "not the box of nothing at 1e10";
    EXPECT_FLOAT_EQ(render.m_fModelSize, QVector3D(100, 100, 100).length());
}

TEST_F(RenderView, ProjectionAndZoom)
{
    // The first call sets the size to 200. The second has no argument and must keep that size,
    // giving an eye distance of 4 * 200 = 800.
    render.ResetProject(200);
    render.ResetProject();
    EXPECT_FLOAT_EQ(render.m_fModelSize, 200);
    EXPECT_FLOAT_EQ(render.m_fEyeDist, 800);
    // Each wheel notch of 120 multiplies the field of view by 1.1, so ten notches take 15 to 15 *
    // 2.594 = 38.9 degrees.
    for (int i = 0; i < 10; ++i)
        render.mouseWheel(0, 120, 0);
    EXPECT_NEAR(render.m_fFov, 15 * std::pow(1.1, 10), 1e-3);
    EXPECT_NEAR(render.m_fFov, 38.9, 0.05);
    // Unlimited, twenty more notches would reach about 262 degrees; the value stops at 90.
    for (int i = 0; i < 20; ++i)
        render.mouseWheel(0, 120, 0);
    EXPECT_FLOAT_EQ(render.m_fFov, 90);
    // A notch back multiplies by 0.9, giving 81. It doesn't divide by 1.1, which would give 81.8,
    // so a notch forth and a notch back don't cancel out.
    render.mouseWheel(0, -120, 0);
    EXPECT_FLOAT_EQ(render.m_fFov, 81);
    render.mouseWheel(0, -120, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(render.m_fFov, 81) << "Shift only repaints";

    // Key step and drag step of the projection.
    render.m_fFov = 15;
    // m_fFov was written directly, so the steps derived from it are stale until this call.
    render.UpdateProjection();
    // sin(15°) * 800 / 10 is about 20.7: a tenth of the eye distance scaled by the sine of the
    // angle.
    EXPECT_NEAR(render.m_fKeyStep, std::sin(15 * M_PI / 180) * 800 / 10, 1e-3);
    // The pixel size uses the angle in radians, not its sine: 800 * 0.2618 / 600 is about 0.349
    // for a viewport 600 pixels high.
    const double s = 800 * 15 * M_PI / 180 / 600;
    EXPECT_NEAR(render.m_fPixelSize, s, 1e-5);
    EXPECT_FLOAT_EQ(render.m_fDragStep, 0.5f);
}

TEST_F(RenderView, AnEmptyViewportIsIgnored)
{
    // Kept to show that the rejected sizes leave the projection alone too. The second size is zero
    // in height only, the dimension that the pixel size is divided by.
    const QMatrix4x4 proj = render.m_ProjMatrix;
    render.SetViewport(QSize(0, 0));
    render.SetViewport(QSize(800, 0));
    EXPECT_EQ(render.m_ViewportSize, QSize(800, 600));
    EXPECT_EQ(render.m_ProjMatrix, proj);
}

TEST_F(RenderView, Rotations)
{
    // Set before the rotation is reset, so that the matrix is built around a centre away from the
    // origin. With the centre at the origin the checks below could not tell whether the
    // translation is corrected.
    render.m_vRotCenter = QVector3D(10, 20, 30);
    render.ResetRot_XYZ(-70, 0, -110);
    const QMatrix4x4 before = render.m_RotMatrix;
    // A drag of zero has to leave the matrix exactly as it was, hence the comparison without a
    // tolerance.
    render.RotateXY(0, 0);
    EXPECT_EQ(render.m_RotMatrix, before);

    // The rotation centre keeps its place on the screen.
    const QVector3D c = render.m_RotMatrix.map(render.m_vRotCenter);
    render.RotateXY(30, -10);
    ExpectNear(render.m_RotMatrix.map(render.m_vRotCenter), c);
    // These four values leave no rotation, as the unit step in x shows below. The translation must
    // still be worked out anew, or the centre would leave c.
    render.ResetRot(0, 0, 0, 1);
    ExpectNear(render.m_RotMatrix.map(render.m_vRotCenter), c);
    ExpectNear(render.m_RotMatrix.map(render.m_vRotCenter + QVector3D(1, 0, 0)),
               c + QVector3D(1, 0, 0));

    // Half a degree per pixel of drag.
    render.m_RotMatrix.setToIdentity();
    render.m_vRotCenter = QVector3D();
    // 180 pixels at half a degree each turn the view by 90 degrees about the vertical axis, which
    // sends x to -z.
    render.RotateXY(180, 0);
    ExpectNear(render.m_RotMatrix.map(QVector3D(1, 0, 0)), QVector3D(0, 0, -1));
    // RotateZ takes degrees directly. It acts after the earlier turn, about the screen's axis: y
    // was untouched by the first turn and now goes to -x. In the other order y would end at +z.
    render.RotateZ(90);
    ExpectNear(render.m_RotMatrix.map(QVector3D(0, 1, 0)), QVector3D(-1, 0, 0));
}

TEST_F(RenderView, MouseDragsRotateAndPanTheView)
{
    // Starting from the identity makes the comparison with a default QMatrix4x4, which is also the
    // identity, show that the drag rotated the view.
    render.m_RotMatrix.setToIdentity();
    render.mousePressed(100, 100, Qt::LeftButton, Qt::LeftButton, 0);
    EXPECT_EQ(render.m_nPaintMode, Paint_Normal) << "no gizmo axis: no pick";
    // A move reports no changed button and passes the held ones separately; the drag is recognised
    // by the held button.
    render.mouseMove(110.4, 100, Qt::NoButton, Qt::LeftButton, 0);
    EXPECT_NE(render.m_RotMatrix, QMatrix4x4());
    // The release is ten pixels from the press, so no entity pick is requested.
    render.mouseRelease(110, 100, Qt::LeftButton, Qt::NoButton, 0);
    EXPECT_EQ(render.m_nPaintMode, Paint_Normal) << "a drag is no click";

    render.mousePressed(100, 100, Qt::RightButton, Qt::RightButton, 0);
    render.mouseMove(100, 110, Qt::NoButton, Qt::RightButton, 0);
    // World units per pixel at the current zoom: the sine of the field of view times the eye
    // distance, over the viewport height. Screen y grows downwards, so ten pixels down pan by -10
    // * k.
    const float k = std::sin(render.m_fFov * float(M_PI) / 180) * render.m_fEyeDist / 600;
    EXPECT_NEAR(render.m_vPan.y(), -10 * k, 1e-4);
    const QVector3D pan = render.m_vPan;
    render.mouseMove(100, 120, Qt::NoButton, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(render.m_vPan, pan) << "Shift with the right button drags models";
}

TEST_F(RenderView, ClicksAndAxisPressesRequestPicks)
{
    render.mousePressed(40.5, 20, Qt::LeftButton, Qt::LeftButton, 0);
    EXPECT_EQ(render.m_ptPress, QPoint(41, 20)) << "halves upwards";
    // 40.6 rounds to 41 like the 40.5 of the press, so both fall on the same pixel and count as a
    // click. Shift clears m_bSelectOnly, which makes the pick toggle the entity.
    render.mouseRelease(40.6, 20, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(render.m_nPaintMode, Pick_Entity);
    EXPECT_EQ(render.m_bSelectOnly, 0);
    // No frame is drawn in this test to carry out the pick, so the mode is put back by hand before
    // the next press.
    render.m_nPaintMode = Paint_Normal;

    // With an axis current, the pick is requested on the press and not on the release, so that a
    // drag can start on the axis at once.
    render.m_nCurAxis = 0;
    render.mousePressed(10, 10, Qt::LeftButton, Qt::LeftButton, 0);
    EXPECT_EQ(render.m_nPaintMode, Pick_Axis);
    EXPECT_EQ(render.m_bSelectOnly, 1);
    render.m_nPaintMode = Paint_Normal;
    // Stands for the result that HandlePickPixel stores when an axis is hit. The release below is
    // on the pressed pixel and would otherwise count as a click on an entity.
    render.m_bAxisPicked = true;
    render.mouseRelease(10, 10, Qt::LeftButton, Qt::NoButton, 0);
    EXPECT_FALSE(render.m_bAxisPicked);
    EXPECT_EQ(render.m_nPaintMode, Paint_Normal) << "the release after an axis pick picks nothing";

    render.m_nCurAxis = -1;
    render.EnterPickOrientMode(true);
    // No button is held: in orientation mode a plain move already asks for a facet.
    render.mouseMove(12, 10, Qt::NoButton, Qt::NoButton, 0);
    EXPECT_EQ(render.m_nPaintMode, Pick_Facet) << "hover picking";
    render.m_nPaintMode = Paint_Normal;
    render.mousePressed(12, 10, Qt::LeftButton, Qt::LeftButton, 0);
    render.mouseRelease(12, 10, Qt::LeftButton, Qt::NoButton, 0);
    // This flag tells a click from hovering; both request the same Pick_Facet.
    EXPECT_TRUE(render.m_bOrientClick);
    EXPECT_EQ(render.m_nPaintMode, Pick_Facet);
}

TEST_F(RenderView, AnimationWithoutTheThreeDDisplayShowsAllLayers)
{
    // Only the 2D display is on, so the animation must open the layer range to 0..10000 and leave
    // the rotation alone.
    host.nShow3D = 0;
    host.nShow2D = 1;
    const QMatrix4x4 before = render.m_RotMatrix;
    render.Animat(1);
    EXPECT_EQ(render.m_nLayer1, 0);
    EXPECT_EQ(render.m_nLayer2, 10000);
    EXPECT_EQ(render.m_RotMatrix, before);
    render.Animat(2);
    EXPECT_EQ(render.m_nShowFlags & 1, 0);
}

// --- Clip planes ------------------------------------------------------------------

TEST_F(RenderView, ClipPlaneFlags)
{
    for (size_t i = 0; i < MAX_CLIPS; ++i)
    {
        // The low digit holds the axis as index modulo 3, so planes 0 and 3 both cut x and plane 2
        // cuts z.
        EXPECT_EQ(render.m_ClipPlanes[i].nFlags, int(i % 3));
        EXPECT_EQ(render.m_ClipPlanes[i].dPos, 0.0);
    }
    // Clip_Turn steps through three states: enabled (0xF00 added), enabled and inverted (0xFF0
    // added), then off. The axis digit 2 survives each step.
    render.Clip_Turn(2);
    EXPECT_EQ(render.m_ClipPlanes[2].nFlags, 0xF02);
    render.Clip_Turn(2);
    EXPECT_EQ(render.m_ClipPlanes[2].nFlags, 0xFF2);
    render.Clip_Turn(2);
    EXPECT_EQ(render.m_ClipPlanes[2].nFlags, 2);

    // Inverting takes 1 to 0xF1, the first toggle to 0xFF1 and the second back to 0xF1. Enabling
    // and inverting use separate digits, so neither disturbs the other.
    render.Clip_Invert(1);
    render.Clip_Toggle(1);
    render.Clip_Toggle(1);
    EXPECT_EQ(render.m_ClipPlanes[1].nFlags, 0xF1) << "disabled, still inverted";
    render.Clip_Enable(1, 1);
    EXPECT_EQ(render.m_ClipPlanes[1].nFlags, 0xFF1);
    render.Clip_Enable(1, 0);
    EXPECT_EQ(render.m_ClipPlanes[1].nFlags, 0xF1);

    render.Clip_SetPos(0, 12.5);
    render.Clip_Enable(0, 1);
    render.Clip_Init();
    EXPECT_EQ(render.m_ClipPlanes[0].nFlags, 0);
    EXPECT_EQ(render.m_ClipPlanes[0].dPos, 12.5) << "positions stay";

    // Records failed assertions so that the test can go on after them. Counts are looked up by the
    // text of the asserted expression, so rewording an assertion in the renderer breaks these
    // checks.
    AssertRecorder reports;
    const std::vector<ClipPlane> before = render.m_ClipPlanes;
    // Index 6 is the first one past the end. Clip_SetPos and Clip_Toggle test the index with
    // different expressions, hence the two counts.
    render.Clip_SetPos(6, 1);
    render.Clip_Toggle(7);
    EXPECT_EQ(reports.Count("nClipIdx < MAX_CLIPS"), 1);
    EXPECT_EQ(reports.Count("nClipIdx < m_ClipPlanes.size()"), 1);
    for (size_t i = 0; i < MAX_CLIPS; ++i)
        EXPECT_EQ(render.m_ClipPlanes[i].nFlags, before[i].nFlags);
}

TEST_F(RenderView, ClipLimits)
{
    // With no plane enabled the limits lie at 1e10, far outside the models, so they cut nothing.
    render.UpdateClipUniforms();
    EXPECT_EQ(render.m_nClipEnable, 0);
    EXPECT_EQ(render.m_vPosClip, QVector3D(1e10f, 1e10f, 1e10f));

    // Planes 0 and 3 share the x axis. The limits are not combined: 30 from plane 3 replaces 10
    // from plane 0, although 10 is the tighter one.
    render.Clip_SetPos(0, 10);
    render.Clip_SetPos(3, 30);
    render.Clip_Enable(0, 1);
    render.Clip_Enable(3, 1);
    render.Clip_SetPos(2, 5);
    // Two turns bring plane 2 to enabled and inverted. Its position 5 then goes into the lower
    // limit, and the upper z limit stays open.
    render.Clip_Turn(2);
    render.Clip_Turn(2);
    render.UpdateClipUniforms();
    EXPECT_EQ(render.m_nClipEnable, 1);
    EXPECT_EQ(render.m_vPosClip.x(), 30) << "the higher index decides";
    EXPECT_EQ(render.m_vNegClip.z(), 5) << "an inverted plane keeps what lies above";
    EXPECT_EQ(render.m_vPosClip.z(), 1e10f);
}

TEST_F(RenderView, ClipPlanesStayInsideTheModels)
{
    render.Clip_SetPos(0, 500);
    // Only x spans 0 to 100. A result of 50 must therefore come from the plane's own axis, as the
    // middle of y or z would be 5.
    Model(1001, QVector3D(0, 0, 0), QVector3D(100, 10, 10));
    // 500 lies outside the box, so the plane moves to the middle, 50, and not to the nearest face
    // at 100. A position inside, like 60 below, is kept.
    render.Clip_VerifyPos(0);
    EXPECT_EQ(render.m_ClipPlanes[0].dPos, 50);
    render.Clip_SetPos(0, 60);
    render.Clip_VerifyPos(0);
    EXPECT_EQ(render.m_ClipPlanes[0].dPos, 60);

    // Nothing visible: no box, the plane stays where it is.
    render.Clip_SetPos(0, 500);
    render.SetEntityStateBit(1001, S_Hidden, Bit_Set);
    render.Clip_VerifyPos(0);
    EXPECT_EQ(render.m_ClipPlanes[0].dPos, 500);
}

// --- Planes and layer range -------------------------------------------------------

TEST_F(RenderView, PlanesAcrossAnEntity)
{
    // Supplies the helper records; plane 0 is drawn through the one with ID 300.
    scene.SendHelpers(render);
    Model(1001, QVector3D(0, 0, 0), QVector3D(100, 50, 20));
    // The plane overlaps the box by a tenth of its size on each side: 100 x 50 becomes -10..110 by
    // -5..55, at height 5. The matrix maps the unit square onto that rectangle.
    render.ShowEntityPlane(true, 1001, 0, 5.0);
    const ShaderData* pPlane = render.FindShaderData(300);
    ASSERT_TRUE(pPlane);
    EXPECT_FALSE(pPlane->stateFlag[S_Hidden]);
    ExpectNear(pPlane->transMatrix.map(QVector3D(0, 0, 0)), QVector3D(-10, -5, 5));
    ExpectNear(pPlane->transMatrix.map(QVector3D(1, 1, 0)), QVector3D(110, 55, 5));
    // The vectors are an origin and a size, not two corners: (-10, -5) + (120, 60) gives the far
    // corner (110, 55). The matrix is checked after hiding as well.
    render.ShowPlane(false, 0, QVector3D(-10, -5, 5), QVector3D(120, 60, 0));
    EXPECT_TRUE(pPlane->stateFlag[S_Hidden]);
    ExpectNear(pPlane->transMatrix.map(QVector3D(1, 1, 0)), QVector3D(110, 55, 5));

    AssertRecorder reports;
    render.ShowPlane(true, 9, QVector3D(), QVector3D(1, 1, 1));
    EXPECT_EQ(reports.Count("sData && \"Can't get the render of plane\""), 1);
    // An unknown entity is passed over quietly, unlike the unknown plane above, so the total stays
    // at one report.
    render.ShowEntityPlane(true, 4242, 0, 1);
    EXPECT_EQ(reports.Total(), 1);
}

TEST_F(RenderView, LayerRangeOfTheSlider)
{
    QSignalSpy pos(&render, &CDataRender::signal_SetLayerPos);
    // true resets the range to the whole height, 0..249; false, further down, keeps the current
    // 10..35.
    render.SetTotalLayers(250, true);
    EXPECT_EQ(render.m_nLayer1, 0);
    EXPECT_EQ(render.m_nLayer2, 249);
    // The third value is taken off the upper end: 40 - 5 = 35. This call sends no signal, so the
    // spy sees only the two SetTotalLayers calls.
    render.layerPos(10, 40, 5);
    EXPECT_EQ(render.m_nLayer1, 10);
    EXPECT_EQ(render.m_nLayer2, 35);
    render.SetTotalLayers(250, false);
    ASSERT_EQ(pos.count(), 2);
    EXPECT_EQ(pos[0], (QList<QVariant>{0, 249, 0, 249}));
    EXPECT_EQ(pos[1], (QList<QVariant>{10, 35, 0, 249}));
    render.ShowSingleLayer(7);
    EXPECT_EQ(render.m_nLayer1, 7);
    EXPECT_EQ(render.m_nLayer2, 7);
}

TEST_F(RenderView, TotalLayersOfTheSelectedLayerModels)
{
    QSignalSpy pos(&render, &CDataRender::signal_SetLayerPos);
    render.UpdateTotalLayer();
    ASSERT_EQ(pos.count(), 1);
    EXPECT_EQ(render.m_nTotalLayers, 0);
    // The last argument is the highest layer index, total minus one. An empty scene therefore
    // reports -1, and two layers report 1.
    EXPECT_EQ(pos[0][3].toInt(), -1);
    scene.AddLayers(render, MakeTwoLayers(1003));
    host.nShow2D = 1;
    render.UpdateTotalLayer();
    EXPECT_EQ(pos.count(), 1) << "layer models but none selected: nothing";
    render.SelectModels(true, {1003});
    render.UpdateTotalLayer();
    EXPECT_EQ(render.m_nTotalLayers, 2);
    EXPECT_EQ(pos.last()[3].toInt(), 1);
}

TEST(LayerDrawRanges, ClampedAtBothEnds)
{
    // Line data of the two-layer layers: strips of 7, 5, 7, 5 and 2 vertices.
    const std::vector<unsigned> draw{0, 7, 12, 19, 24, 26};
    // Entries i and i + 1 bound the strips of layer i. Layer 0 has strips 0 and 1, layer 1 has
    // strips 2 to 4. The final 6 counts the offsets in draw, one more than its five strips, so the
    // reader must also stop at the end of draw.
    const std::vector<int> layers{0, 2, 6};
    using Draws = std::vector<std::pair<unsigned, unsigned>>;
    // Each draw is a first vertex and a count. Without links a strip loses its two leading
    // vertices: the strip at 12 with 7 vertices becomes {14, 5}. The two-vertex strip stays whole
    // as {24, 2}. With links the strips come out unshortened.
    const struct
    {
        long long nFirst;
        // One row passes 2147483647, where adding one in 32 bits would overflow. Ends outside the
        // data are clamped, while a reversed range or one wholly outside gives no draws.
        long long nLast;
        bool bLinks;
        Draws draws;
    } cases[] = {
        {0, 0, false, {{2, 5}, {9, 3}}},
        {1, 1, false, {{14, 5}, {21, 3}, {24, 2}}},
        {0, 1, true, {{0, 7}, {7, 5}, {12, 7}, {19, 5}, {24, 2}}},
        {-1, 0, false, {{2, 5}, {9, 3}}},
        {-5, -1, false, {}},
        {1, 0, false, {}},
        {0, 100000, false, {{2, 5}, {9, 3}, {14, 5}, {21, 3}, {24, 2}}},
        {5, 9, false, {}},
        {0, 2147483647LL, false, {{2, 5}, {9, 3}, {14, 5}, {21, 3}, {24, 2}}},
    };
    for (const auto& c : cases)
    {
        // Adds the range to a failure message, since the rows share one EXPECT line.
        SCOPED_TRACE(std::to_string(c.nFirst) + ".." + std::to_string(c.nLast));
        EXPECT_EQ(LayerStripDraws(draw, layers, c.nFirst, c.nLast, c.bLinks), c.draws);
    }
    EXPECT_TRUE(LayerStripDraws(draw, {}, 0, 1, false).empty());
    // A single offset bounds no strip, so there is nothing to draw even though the layer table is
    // filled.
    EXPECT_TRUE(LayerStripDraws({0}, layers, 0, 1, false).empty());

    int nFrom = 0;
    int nTo = 0;
    // Layer i covers tubes[i] up to tubes[i + 1]. The range -1..0 is clamped to layer 0, giving
    // 0..300, and 1..99 to layer 1, giving 300..900.
    const std::vector<int> tubes{0, 300, 900};
    EXPECT_TRUE(LayerDrawRange(tubes, -1, 0, nFrom, nTo));
    EXPECT_EQ(nFrom, 0);
    EXPECT_EQ(nTo, 300);
    EXPECT_TRUE(LayerDrawRange(tubes, 1, 99, nFrom, nTo));
    EXPECT_EQ(nFrom, 300);
    EXPECT_EQ(nTo, 900);
    // A reversed range and one that starts past the last layer both return false, so nFrom and nTo
    // may be used only after true.
    EXPECT_FALSE(LayerDrawRange(tubes, 2, 1, nFrom, nTo));
    EXPECT_FALSE(LayerDrawRange(tubes, 3, 4, nFrom, nTo)) << "beyond the data";
}

// --- Pick decoding ----------------------------------------------------------------

TEST_F(RenderView, EntityPicks)
{
    scene.SendHelpers(render);
    Model(1001, QVector3D(0, 0, 0), QVector3D(20, 20, 20));
    Model(1002, QVector3D(30, 0, 0), QVector3D(50, 20, 20));
    QSignalSpy selected(&render, &CDataRender::signal_SelectEntity);
    // The pick state is set by hand because no frame is drawn; HandlePickPixel then decodes a
    // value as if it had been read back.
    render.m_nPickMode = Pick_Entity;
    render.m_nPaintMode = Pick_Entity;
    render.m_bSelectOnly = 1;
    // 1002 is selected first so that the plain click has something to deselect.
    render.SelectModels(true, {1002});
    render.HandlePickPixel(1001);
    EXPECT_TRUE(render.IsEntitySelected(1001));
    EXPECT_FALSE(render.IsEntitySelected(1002)) << "selected alone";
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 1001);
    // A successful pick also moves the rotation centre to the middle of the picked box, 20 / 2 =
    // 10 on each axis.
    EXPECT_EQ(render.m_vRotCenter, QVector3D(10, 10, 10));

    // With the flag at 0 the pick toggles. Deselecting sends no signal, so the count stays at one.
    render.m_bSelectOnly = 0;
    render.HandlePickPixel(1001);
    EXPECT_FALSE(render.IsEntitySelected(1001)) << "Shift-click deselects";
    EXPECT_EQ(selected.count(), 1);

    // The background, helper IDs such as the floor 100 and the plane 300, and an ID without an
    // entity must neither select anything nor send a signal.
    for (uint32_t v : {0xFFFFFFFFu, 100u, 101u, 201u, 300u, 999u})
        render.HandlePickPixel(v);
    EXPECT_EQ(render.GetSelectedIDs(), std::vector<int>{});
    EXPECT_EQ(selected.count(), 1);

    // An id with its top byte set comes back whole.
    CMesh& holder = *std::next(scene.models.begin(), 0);
    scene.AddSupports(render, holder, true);
    render.m_bSelectOnly = 1;
    // 1001 * 65536 is 0x03E90000. All four bytes have to be put together: masking to 24 bits would
    // lose the 3 and give an ID that doesn't exist.
    render.HandlePickPixel(uint32_t(1001 * 65536));
    EXPECT_TRUE(render.IsEntitySelected(1001 * 65536));
    EXPECT_EQ(selected.last()[0].toInt(), 1001 * 65536);
}

TEST_F(RenderView, SurfaceFacetAndAxisPicks)
{
    Model(1001, QVector3D(0, 0, 0), QVector3D(20, 20, 20), 7);
    QSignalSpy element(&render, &CDataRender::signal_ElementInfo);
    render.m_nPaintMode = Pick_Surface;
    render.m_nPickMode = Pick_Surface;
    // The pixel holds just a surface index and no entity, so the index is applied to the selected
    // model; without a selection there is no target.
    render.HandlePickPixel(8);
    EXPECT_EQ(render.GetEntitySurfIndex(1001), -1) << "nothing selected, nothing happens";
    render.SelectModels(true, {1001});
    render.HandlePickPixel(8);
    EXPECT_EQ(render.GetEntitySurfIndex(1001), 8);
    render.HandlePickPixel(0xFFFFFFFFu);
    EXPECT_EQ(render.GetEntitySurfIndex(1001), -1) << "the background removes the highlight";

    render.m_nPaintMode = Pick_Facet;
    render.m_nPickMode = Pick_Facet;
    // A facet pick likewise refers to the selected model and stores the facet in its record as
    // well as sending it.
    render.HandlePickPixel(5);
    EXPECT_EQ(render.FindShaderData(1001)->nCurFacet, 5);
    ASSERT_EQ(element.count(), 1);
    EXPECT_EQ(element[0], (QList<QVariant>{1001, 5}));
    render.HandlePickPixel(36);  // beyond the vertex count
    render.HandlePickPixel(0xFFFFFFFFu);
    EXPECT_EQ(element.count(), 1);

    // The orientation pick ends with the first facet clicked.
    QSignalSpy orient(&render, &CDataRender::signal_SetOrient);
    render.EnterPickOrientMode(true);
    // Set directly in place of a real click, so that the next facet ends the mode.
    render.m_bOrientClick = true;
    render.HandlePickPixel(3);
    ASSERT_EQ(orient.count(), 1);
    EXPECT_EQ(orient[0], (QList<QVariant>{1001, 3}));
    EXPECT_FALSE(render.IsPickingOrient());
    EXPECT_FALSE(render.m_bRTPick);
    EXPECT_EQ(render.m_nPickMode, Pick_Entity);

    render.m_nPaintMode = Pick_Axis;
    const struct
    {
        uint32_t value;
        // 200 and 201 give 0 and 1, 203 and 205 give 16 and 18. The order of the rows matters: 206
        // and the background follow 203 and must still show 16.
        int nAxis;
    } axes[] = {{201, 1}, {205, 18}, {200, 0}, {203, 16}, {206, 16}, {0xFFFFFFFFu, 16}};
    for (const auto& a : axes)
    {
        render.HandlePickPixel(a.value);
        EXPECT_EQ(render.m_nCurAxis, a.nAxis) << a.value;
    }
    EXPECT_TRUE(render.m_bAxisPicked);
}

TEST_F(RenderView, SupportClicksInSupportModeReachTheEditor)
{
    CMesh& holder = Model(1001, QVector3D(0, 0, 0), QVector3D(20, 20, 20));
    scene.AddSupports(render, holder, true);
    // The model holding the supports is selected before support mode is entered.
    render.SelectModels(true, {1001});
    render.EnterSupMode();
    // Created after entering the mode, so that only signals caused by the pick are counted.
    QSignalSpy current(&render, &CDataRender::signal_SetCurSupIdx);
    render.m_nPickMode = Pick_Entity;
    render.m_nPaintMode = Pick_Entity;
    // A support part's ID is the holder's ID times 65536 plus the part's index; this is the part
    // with index 1.
    render.HandlePickPixel(uint32_t(1001 * 65536 + 1));
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current[0][0].toInt(), 1001 * 65536 + 1);
}

TEST_F(RenderView, OppositeSurfaceCounts)
{
    // The low 24 bits hold the surface index, 3 in the first two values, and the top byte tells
    // the two sides apart. Each count vector grows to index 3, hence four entries, and the
    // background is skipped.
    std::vector<uint32_t> pixels{0x19000003u, 0x00000003u, 0xFFFFFFFFu};
    std::vector<int> negative;
    std::vector<int> positive;
    AssertRecorder reports;
    render.m_nPaintMode = Pick_OppositeSurf;
    render.StatisticNegativeSurf(pixels, negative, positive);
    EXPECT_EQ(negative, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(positive, (std::vector<int>{0, 0, 0, 1}));
    // The vectors are not cleared by the call, so a caller wanting fresh counts must pass empty
    // ones.
    render.StatisticNegativeSurf(pixels, negative, positive);
    EXPECT_EQ(positive[3], 2) << "counts accumulate";
    EXPECT_EQ(reports.Total(), 0);
    render.m_nPaintMode = Paint_Normal;
    render.StatisticNegativeSurf(pixels, negative, positive);
    EXPECT_EQ(reports.Count("m_nPaintMode == Pick_OppositeSurf"), 1);
}

TEST_F(RenderView, PixelsOutsideTheViewportReadAsBackground)
{
    // -1, 800 and 600 are the nearest values outside 0..799 and 0..599. The background value has
    // to be returned before GL is touched, as no context exists here.
    EXPECT_EQ(render.ReadPixelAt(-1, 10), 0xFFFFFFFFu);
    EXPECT_EQ(render.ReadPixelAt(10, -1), 0xFFFFFFFFu);
    EXPECT_EQ(render.ReadPixelAt(800, 10), 0xFFFFFFFFu);
    EXPECT_EQ(render.ReadPixelAt(10, 600), 0xFFFFFFFFu);
}

// --- Selection --------------------------------------------------------------------

TEST_F(RenderView, SelectOnlyNextAndAll)
{
    render.SelectOnly(kMaskEntity, 0);
    EXPECT_EQ(host.CountUI("modeltree update"), 0) << "an empty scene: nothing sent";
    // The boxes stand 30 apart in x, so 1003 spans 60..70 and its centre is at 65.
    for (int nID : {1001, 1002, 1003})
        Model(nID, QVector3D(float(nID - 1001) * 30, 0, 0),
              QVector3D(float(nID - 1001) * 30 + 10, 10, 10));
    // Drops the messages caused by adding the models, so the later count covers only the three
    // SelectOnly calls.
    host.Clear();
    // 0 stands for the first entity and -1 for the last. An unknown ID such as 4242 clears the
    // selection and still updates the tree.
    render.SelectOnly(kMaskEntity, 0);
    EXPECT_EQ(render.GetSelectedIDs(), std::vector<int>{1001});
    render.SelectOnly(kMaskEntity, -1);
    EXPECT_EQ(render.GetSelectedIDs(), std::vector<int>{1003});
    EXPECT_EQ(render.m_vRotCenter, QVector3D(65, 5, 5));
    render.SelectOnly(kMaskEntity, 4242);
    EXPECT_TRUE(render.GetSelectedIDs().empty());
    EXPECT_EQ(host.CountUI("modeltree update"), 3);

    QSignalSpy selected(&render, &CDataRender::signal_SelectEntity);
    render.SelectModels(true, {1001, 1002});
    render.SelectNext(kMaskEntity);
    EXPECT_EQ(render.GetSelectedIDs(), (std::vector<int>{1002}))
        << "the first selected one steps on; 1002 was selected already";
    render.SetEntityStateBit(1003, S_Hidden, Bit_Set);
    // Stepping on from 1002 passes over 1003 and wraps round to 1001.
    render.SelectNext(kMaskEntity);
    EXPECT_EQ(render.GetSelectedIDs(), (std::vector<int>{1001})) << "hidden 1003 is skipped";
    EXPECT_EQ(selected.last()[0].toInt(), 1001);

    render.SelectAllOfType(kMaskMesh, Bit_Set);
    EXPECT_EQ(render.GetEntityIDs(kMaskMesh, true), (std::vector<int>{1001, 1002}));
    // Switching the 3D display off doesn't clear the selection bits; the queries leave out models
    // that aren't shown.
    host.nShow3D = 0;
    host.nShow2D = 1;
    EXPECT_TRUE(render.GetSelectedIDs().empty()) << "models are not shown";
    EXPECT_TRUE(render.GetSelectedModelIDs().empty());

    EXPECT_EQ(render.GetNextEntityID(kMaskMesh, 1001), 1002);
    // The search wraps after the last entity and starts at the first for an unknown ID. It gives
    // -1 only when the mask matches nothing, and it still works with the 3D display off.
    EXPECT_EQ(render.GetNextEntityID(kMaskMesh, 1003), 1001);
    EXPECT_EQ(render.GetNextEntityID(kMaskMesh, 5), 1001);
    EXPECT_EQ(render.GetNextEntityID(kMaskPlat, 5), -1);
}

TEST_F(RenderView, GroupBits)
{
    Model(1001, QVector3D(0, 0, 0), QVector3D(10, 10, 10));
    // 31 is the highest usable state bit. Bit 32 must be ignored without reaching the bitset,
    // whose set and flip throw for a position out of range.
    render.SetEntityGroupBit(kMaskMesh, 31, Bit_Set);
    EXPECT_TRUE(render.TestEntityStateBit(1001, 31));
    const unsigned long before = render.FindShaderData(1001)->stateFlag.to_ulong();
    render.SetEntityGroupBit(kMaskMesh, 32, Bit_Flip);
    EXPECT_EQ(render.FindShaderData(1001)->stateFlag.to_ulong(), before);
    render.HideEntityGroup(kMaskAll, Bit_Flip);
    EXPECT_FALSE(render.IsEntityVisible(1001));
    render.HideEntityGroup(kMaskAll, Bit_Clear);
    render.SelectModels(true, {1001});
    render.FlipBitOfSelected(kMaskEntity, S_Wire);
    EXPECT_TRUE(render.TestEntityStateBit(1001, S_Wire));
    // 1001 is selected, so a flip of the unselected entities must pass it by and leave the wire
    // bit set.
    render.FlipBitOfUnselected(kMaskEntity, S_Wire);
    EXPECT_TRUE(render.TestEntityStateBit(1001, S_Wire));
    render.SelectSupports(kMaskMesh, {1001}, S_Highlight);
    EXPECT_TRUE(render.TestEntityStateBit(1001, S_Highlight));
    // The list replaces the earlier one: entities in the mask but not in the list lose the bit, so
    // an empty list clears it.
    render.SelectSupports(kMaskMesh, {}, S_Highlight);
    EXPECT_FALSE(render.TestEntityStateBit(1001, S_Highlight));
}

TEST_F(RenderView, EntitiesBox)
{
    QVector3D min;
    QVector3D max;
    // With no entities the call returns false, yet it still fills in the default box of 0..100.
    EXPECT_FALSE(render.GetEntitiesBox(kMaskEntity, min, max, false, false));
    EXPECT_EQ(min, QVector3D(0, 0, 0));
    EXPECT_EQ(max, QVector3D(100, 100, 100));

    Model(1001, QVector3D(0, 0, 0), QVector3D(10, 10, 10));
    Model(1002, QVector3D(20, -5, 0), QVector3D(30, 10, 40));
    EXPECT_TRUE(render.GetEntitiesBox(kMaskEntity, min, max, false, true));
    EXPECT_EQ(min, QVector3D(0, -5, 0));
    EXPECT_EQ(max, QVector3D(30, 10, 40));
    // Restricted to selected entities. The result is true even though none matched, so only the
    // reversed corners, min above max, show that the box is empty.
    EXPECT_TRUE(render.GetEntitiesBox(kMaskEntity, min, max, true, true));
    EXPECT_GT(min.x(), max.x()) << "nothing selected: a box of nothing";

    // Equal zero corners count as an undefined box. The box is asked for twice, but only the first
    // call may prompt.
    render.UpdateEntityBox(1002, QVector3D(), QVector3D());
    render.GetEntitiesBox(kMaskEntity, min, max, false, true);
    render.GetEntitiesBox(kMaskEntity, min, max, false, true);
    ASSERT_EQ(host.prompts.size(), 1u) << "once per record";
    EXPECT_EQ(host.prompts[0].first,
              "Entity bound box undefined, entity ID: 1002, min:0,0,0, max:0,0,0");
    EXPECT_EQ(host.prompts[0].second, 2);
}

TEST_F(RenderView, FinishedActions)
{
    // Two models and two layer sets, so that selecting the newest can be told from selecting the
    // first.
    for (int nID : {1001, 1002})
        Model(nID, QVector3D(0, 0, 0), QVector3D(1, 1, 1));
    scene.AddLayers(render, MakeTwoLayers(1003));
    scene.AddLayers(render, MakeTwoLayers(1004));
    host.nShow3D = 0;
    host.nShow2D = 1;
    // The first argument is a set of bits. 65536 selects the last model and switches the 3D
    // display on; 131072 below does the selecting for the last layer set.
    render.ActionFinish(65536, 0);
    EXPECT_TRUE(render.IsEntitySelected(1002));
    EXPECT_FALSE(render.IsEntitySelected(1001));
    EXPECT_EQ(host.nShow3D, 1);
    render.ActionFinish(131072, 0);
    EXPECT_TRUE(render.IsEntitySelected(1004));
    // The second argument is the result. With -1 the displays stay as they are; with 0 the same
    // action goes over from models to layers.
    render.ActionFinish(64, -1);
    EXPECT_EQ(host.nShow3D, 1) << "a failed build only repaints";
    render.ActionFinish(64, 0);
    EXPECT_EQ(host.nShow3D, 0);
    EXPECT_EQ(host.nShow2D, 1);
}

// --- Colour arrays ----------------------------------------------------------------

TEST_F(RenderView, MeshColourArrays)
{
    scene.SendHelpers(render);
    CMesh& holder = Model(1001, QVector3D(0, 0, 0), QVector3D(10, 10, 10));
    scene.AddSupports(render, holder, true);
    const ColorDef& table = *ColorDef::GetInstance();
    ShaderData& model = *render.FindShaderData(1001);
    const float fDim = table.FadeFactor;

    // The size check matters because all_of is true for an empty range; the array needs at least
    // 32 entries.
    auto all = [](const MeshColors& colors, const QVector4D& c)
    {
        return colors.colors.size() >= 32u &&
               std::all_of(colors.colors.begin(), colors.colors.end(),
                           [&](const QVector4D& e) { return e == c; });
    };

    render.SelectModels(true, {});
    MeshColors colors = render.BuildMeshColors(model, false);
    EXPECT_TRUE(all(colors, model.CustomColor[2])) << "unselected user entity";
    // Front and back have separate colours. Only the unselected back is dimmed by the fade factor;
    // once selected, it has the full CustomColor[1].
    EXPECT_EQ(colors.back, model.CustomColor[1] * fDim);

    render.SelectModels(true, {1001});
    colors = render.BuildMeshColors(model, false);
    EXPECT_TRUE(all(colors, model.CustomColor[0]));
    EXPECT_EQ(colors.back, model.CustomColor[1]);

    model.stateFlag.set(S_GroupColor);
    colors = render.BuildMeshColors(model, false);
    // With group colours each entry takes its own table colour, repeating from the start if the
    // table is shorter than the index.
    EXPECT_EQ(colors.colors[1], ToVector(table.ModelColors[1 % table.ModelColors.size()]));
    EXPECT_EQ(colors.colors.size(), 32u);
    // The same record is used throughout, so each flag is taken off again before the next case.
    model.stateFlag.reset(S_GroupColor);

    model.stateFlag.set(S_Highlight);
    // The model is still selected here, so the highlight also has to override the selection
    // colour.
    EXPECT_TRUE(all(render.BuildMeshColors(model, false), Single(ColorDef::kHighlight)));
    colors = render.BuildMeshColors(model, true);
    EXPECT_TRUE(all(colors, Single(ColorDef::kWire))) << "the wire pass wins";
    // The wire pass mixes the back colour from a fifth of the model back and four fifths of the
    // wire colour; the sum is compared with a tolerance because of rounding.
    const QVector4D wireBack = 0.2f * Single(ColorDef::kModelBack) + 0.8f * Single(ColorDef::kWire);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(colors.back[k], wireBack[k], 1e-6);
    model.stateFlag.reset(S_Highlight);

    ShaderData& floor = *render.FindShaderData(100);
    // Seen from below, the floor uses CustomColor[1] on both sides, so it looks the same whichever
    // side counts as the front.
    render.m_bViewFromBelow = true;
    colors = render.BuildMeshColors(floor, false);
    EXPECT_TRUE(all(colors, floor.CustomColor[1]));
    EXPECT_EQ(colors.back, floor.CustomColor[1]);
    render.m_bViewFromBelow = false;
    EXPECT_TRUE(all(render.BuildMeshColors(floor, false), floor.CustomColor[0]));

    const int nSupport = 1001 * 65536;
    const struct
    {
        int nID;
        ColorDef::SingleColor nColor;
        // Only the first part is expected to show its selection colour on the back as well.
        bool bBack;
    } supports[] = {{nSupport, ColorDef::kSelectedSupport, true},
                    {nSupport + 1, ColorDef::kSelectedSupportTop, false},
                    {nSupport + 2, ColorDef::kSelectedSupportBody, false}};
    for (const auto& s : supports)
    {
        ShaderData& part = *render.FindShaderData(s.nID);
        part.stateFlag.set(S_Selected);
        colors = render.BuildMeshColors(part, false);
        EXPECT_TRUE(all(colors, Single(s.nColor))) << s.nID;
        if (s.bBack)
        {
            EXPECT_EQ(colors.back, Single(s.nColor));
        }
    }

    render.m_nPaintMode = Pick_Entity;
    colors = render.BuildMeshColors(model, false);
    // The ID is spread over the channels from the low byte up: 1001 is 0x3E9, so red is 233/255
    // and green 3/255. The selection colour plays no part while picking.
    EXPECT_EQ(colors.colors[0], QVector4D(float(1001 & 255) / 255, float(1001 >> 8) / 255, 0, 0));
    colors = render.BuildMeshColors(*render.FindShaderData(nSupport), false);
    // 0x03E90000 has two zero low bytes, so blue carries 0xE9 and alpha carries 3. Alpha is data
    // here, not opacity.
    EXPECT_EQ(colors.colors[0], QVector4D(0, 0, float(0xE9) / 255, 3.0f / 255));
    render.m_nPaintMode = Pick_Surface;
    colors = render.BuildMeshColors(model, false);
    EXPECT_EQ(colors.colors[0], ToVector(table.ModelColors[0]));
    render.m_nPaintMode = Paint_Normal;
}

TEST_F(RenderView, TubeAndLineColourArrays)
{
    const ColorDef& table = *ColorDef::GetInstance();
    const CLayers& layers = scene.AddLayers(render, MakeTwoLayers(1003));
    ShaderData& tube = *render.FindShaderData(1003);
    // The cases below need the tube form of the layers; the line form is built further down.
    ASSERT_TRUE(tube.typeFlag[T_PathMesh]);
    render.m_nPathColorMode = 0;
    tube.stateFlag.set(S_Selected);
    MeshColors colors = render.BuildMeshColors(tube, false);
    EXPECT_EQ(colors.colors[3], ToVector(table.PathColors[3])) << "selected: the class colours";
    render.m_nPathColorMode = 1;
    colors = render.BuildMeshColors(tube, false);
    // Mode 1 splits the array in two: entry 3 takes the first half colour and entry 20 the second.
    // Mode 2 gives each entry its own gradient colour.
    EXPECT_EQ(colors.colors[3], ToVector(table.PathHalfColors[0]));
    EXPECT_EQ(colors.colors[20], ToVector(table.PathHalfColors[1]));
    render.m_nPathColorMode = 2;
    colors = render.BuildMeshColors(tube, false);
    EXPECT_EQ(colors.colors[31], ToVector(table.GradientColors[31]));

    // Unselected: the single colour, except hidden classes.
    render.m_nPathColorMode = 0;
    const ColorRGBA saved = table.PathColors[4];
    // A negative red marks a class as hidden. It must reach the array unchanged, even for an
    // unselected entity whose other entries share one colour.
    ColorDef::GetInstance()->PathColors[4] = {-1, 0, 0, 0};
    tube.stateFlag.reset(S_Selected);
    colors = render.BuildMeshColors(tube, false);
    EXPECT_EQ(colors.colors[3], tube.CustomColor[2]);
    EXPECT_LT(colors.colors[4].x(), 0);

    render.m_nPathSimuMode = 3;
    // Builds the data again as lines. The record is then looked up afresh instead of using the
    // earlier reference, and its selection is set again.
    render.UpdateLayersGLData(&layers);
    ShaderData& lines = *render.FindShaderData(1003);
    lines.stateFlag.set(S_Selected);
    std::vector<QVector4D> line = render.BuildLineColors(lines, GL_LINE_STRIP);
    ASSERT_EQ(line.size(), 32u);
    EXPECT_EQ(line[1], ToVector(table.PathColors[1]));
    EXPECT_LT(line[4].x(), 0) << "a hidden class";
    // Entries 14 and 15 come from the single colours and not from the path table.
    EXPECT_EQ(line[14], Single(ColorDef::kPathType14));
    EXPECT_EQ(line[15], Single(ColorDef::kPathType15));
    lines.stateFlag.reset(S_Selected);
    line = render.BuildLineColors(lines, GL_LINE_STRIP);
    EXPECT_EQ(line[1], 0.5f * ToVector(table.PathColors[1])) << "half intensity and alpha";
    line = render.BuildLineColors(lines, GL_POINTS);
    // Points use one fixed colour, so the negative entry 4 that hides the class in the strips has
    // no effect on them.
    EXPECT_EQ(line[4], QVector4D(1.0f, 0.3f, 0.3f, 0.9f)) << "points show hidden classes too";
    render.m_nPaintMode = Pick_Entity;
    line = render.BuildLineColors(lines, GL_LINE_STRIP);
    // While picking, the entry holds the entity's ID and not a class colour: 1003 is 0x3EB, so red
    // is 235/255 and green 3/255.
    EXPECT_EQ(line[9], QVector4D(float(1003 & 255) / 255, float(1003 >> 8) / 255, 0, 0));
    render.m_nPaintMode = Paint_Normal;
    ColorDef::GetInstance()->PathColors[4] = saved;
}

TEST_F(RenderView, ShortColourTablesRepeatTheirEntriesAndReportOnce)
{
    Model(1001, QVector3D(0, 0, 0), QVector3D(10, 10, 10));
    ColorDef& table = *ColorDef::GetInstance();
    const std::vector<ColorRGBA> saved = table.ModelColors;
    // With three colours left, entry 4 falls back to 4 % 3 = 1, which is the equality checked at
    // the end.
    table.ModelColors.resize(3);
    AssertRecorder reports;
    render.FindShaderData(1001)->stateFlag.set(S_GroupColor);
    render.SelectModels(true, {1001});
    MeshColors colors = render.BuildMeshColors(*render.FindShaderData(1001), false);
    // A second build with the same short table, to show that the report isn't repeated.
    colors = render.BuildMeshColors(*render.FindShaderData(1001), false);
    // Restored before the ASSERT below, which leaves the test on failure and would otherwise pass
    // the shortened table on to later tests.
    table.ModelColors = saved;
    ASSERT_EQ(colors.colors.size(), 32u);
    EXPECT_EQ(colors.colors[4], colors.colors[1]);
    EXPECT_EQ(reports.Count("meshColors.size() >= MESH_COLORS"), 1);
}
