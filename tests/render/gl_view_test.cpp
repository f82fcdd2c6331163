// The 3D view in a real window: a QML Window of 256 x 256 pixels holding
// the view item and a rectangle over it, drawn by Mesa under Xvfb on Qt
// Quick's basic render loop. Pixels are probed where the shader's formulas
// say what they must show (within 3 of 255); no stored images.
//
// Run under a display (CTest does: xvfb-run); without one the tests skip.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "foundation/ColorDef.h"
#include "render/CDataRender.h"
#include "render/CGLPainter.h"
#include "tests/render/render_scene.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/gl_driver.h"

namespace
{
// Width and height of the window, repeated as plain numbers in kWindowQml. Pixel relies on it, so
// the two must be changed together.
constexpr int kSize = 256;
// Pixels may differ from the formulas by this much of 255.
constexpr int kTolerance = 3;

// The import and the type name must match what RegisterGLPainterQmlType registers. The rectangle
// is declared after the view and so lies over it; it covers x from 220 to 239 and y from 4 to 23,
// where one test probes it.
const char* const kWindowQml = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import GLRenderQML 1.0
Window {
    width: 256
    height: 256
    visible: true
    GLPainter {
        objectName: "GL Painter"
        anchors.fill: parent
    }
    Rectangle {
        x: 220
        y: 4
        width: 20
        height: 20
        color: "#00ff00"
    }
}
)";

QVector3D Rgb(const ColorRGBA& c)
{
    return QVector3D(c.r, c.g, c.b);
}

QVector3D Rgb(const QVector4D& c)
{
    return c.toVector3D();
}

QVector3D Single(ColorDef::SingleColor nRole)
{
    return Rgb(ColorDef::GetInstance()->SingleColors[nRole]);
}

// A frame buffer of fixed-point colours limits a colour before it is blended, so expected values
// are limited before they go into a blend as well.
QVector3D Clamp01(QVector3D v)
{
    for (int k = 0; k < 3; ++k)
        v[k] = std::min(1.0f, std::max(0.0f, v[k]));
    return v;
}

// The point counts from the top left, as QImage does. Tests pass a tolerance of 0 where a colour
// reaches the screen without lighting or blending, such as the background; lit colours get the
// default.
testing::AssertionResult PixelIs(const QImage& image, QPoint at, QVector3D expected,
                                 int nTolerance = kTolerance)
{
    const QRgb p = image.pixel(at);
    const int got[3] = {qRed(p), qGreen(p), qBlue(p)};
    for (int k = 0; k < 3; ++k)
    {
        const int want = int(std::lround(std::min(1.0f, std::max(0.0f, expected[k])) * 255));
        if (std::abs(got[k] - want) > nTolerance)
        {
            return testing::AssertionFailure()
                   << "pixel (" << at.x() << ", " << at.y() << ") is (" << got[0] << ", " << got[1]
                   << ", " << got[2] << "), expected (" << std::lround(expected[0] * 255) << ", "
                   << std::lround(expected[1] * 255) << ", " << std::lround(expected[2] * 255)
                   << ")";
        }
    }
    return testing::AssertionSuccess();
}

// Gives each test a new window, engine and renderer, with the view hub replaced by a TestViewHost.
// Only the QML type registration and the colour tables outlive a test: the first is done once, the
// second are saved and put back.
class GLView : public testing::Test
{
protected:
    void SetUp() override
    {
        // The skip ends SetUp here, but TearDown still runs, so TearDown has to cope with members
        // that were never filled.
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs a display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
        KeepGLDriverLoaded();
        // QML types belong to the process and not to an engine, so a second registration for the
        // next test would be one too many.
        static bool s_bRegistered = false;
        if (!s_bRegistered)
        {
            RegisterGLPainterQmlType();
            s_bRegistered = true;
        }
        // Tests that load colour schemes write into the process-wide table, and later tests expect
        // the defaults.
        m_savedPaths = ColorDef::GetInstance()->PathColors;
        m_savedExtruders = ColorDef::GetInstance()->PathHalfColors;
        // Set before the QML below creates the view item, so that the item finds this host from
        // its first frame on.
        CGLPainter::SetViewHost(&viewHost);
        engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(engine.get());
        component.setData(kWindowQml, QUrl());
        // The cast gives null if the QML fails to build or its root is not a window; the message
        // then carries the component's errors.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        window->show();
        // A window that is not exposed draws nothing, and the renderer is only made when the first
        // frame synchronises the item.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        Frame();
        // A borrowed pointer: viewHost owns the renderer until TearDown resets it.
        render = viewHost.render.get();
        ASSERT_TRUE(render) << "the first sync makes the renderer";
        ASSERT_TRUE(render->m_bInited);
    }

    void TearDown() override
    {
        viewHost.bEnabled = false;
        // The renderer goes first, while the window and its GL context still exist for its GL
        // objects. The window then goes before the engine that its QML objects depend on, and the
        // host is unhooked last, before the member it points to is destroyed.
        viewHost.render.reset();
        window.reset();
        engine.reset();
        CGLPainter::SetViewHost(nullptr);
        // Empty if SetUp skipped before saving; writing the empty lists back would wipe the colour
        // tables.
        if (!m_savedPaths.empty())
        {
            ColorDef::GetInstance()->PathColors = m_savedPaths;
            ColorDef::GetInstance()->PathHalfColors = m_savedExtruders;
        }
    }

    // One frame, read back without the frame buffer's alpha.
    QImage Frame()
    {
        // grabWindow draws a frame and reads it back, so this also serves tests that only need the
        // renderer to do its work.
        QImage image = window->grabWindow();
        // Blending leaves arbitrary alpha behind. reinterpretAsFormat leaves the bytes alone and
        // only changes how they are read, whereas a conversion could alter the colours by that
        // alpha. The two target formats keep the channel order of the RGBA and ARGB families.
        if (image.hasAlphaChannel())
            image.reinterpretAsFormat(image.format() == QImage::Format_RGBA8888 ||
                                              image.format() ==
                                                  QImage::Format_RGBA8888_Premultiplied
                                          ? QImage::Format_RGBX8888
                                          : QImage::Format_RGB32);
        return image;
    }

    // An orthographic view turned by rotation, centred on centre, fHalf mm
    // from the centre to the top edge.
    void SetView(const QMatrix4x4& rotation, QVector3D centre, float fHalf)
    {
        render->m_bPerspective = false;
        render->m_fEyeDist = 1000;
        render->m_fDepth = 500;
        // The inverse of half height = distance * half the angle in radians. For fHalf = 64 the
        // angle is 64 * 360 / (1000 * pi), about 7.33 degrees, and the 256 rows then show 128 mm,
        // 2 pixels per mm. UpdateProjection has to follow, since it works from these fields.
        render->m_fFov = float(fHalf * 360 / (render->m_fEyeDist * M_PI));
        render->UpdateProjection();
        render->m_RotMatrix = rotation;
        // The world matrix turns first and then moves, so this pan brings the turned centre to the
        // origin, the middle of the view.
        render->m_vPan = -rotation.map(centre);
    }
    // Seen from above: x to the right, y up, 2 pixels per mm.
    void TopView(QVector3D centre = QVector3D(50, 50, 0)) { SetView(QMatrix4x4(), centre, 64); }

    QMatrix4x4 World() const
    {
        QMatrix4x4 world;
        // Written before the rotation but applied after it: a point p ends at rotation * p + pan,
        // which is what SetView counts on.
        world.translate(render->m_vPan);
        return world * render->m_RotMatrix;
    }

    QPoint Pixel(QVector3D p) const
    {
        // Maps a point in mm to a pixel, with y turned over because image rows run downwards. In
        // the top view x = 50.25 gives (0.25 / 64 + 1) / 2 * 256 = 128.5, the centre of pixel 128.
        // That is why the probes end in .25: a point on a whole mm would fall on the border
        // between two pixels.
        const QVector3D ndc = (render->m_ProjMatrix * render->m_ViewMatrix * World()).map(p);
        return QPoint(int(std::floor((ndc.x() + 1) / 2 * kSize)),
                      int(std::floor((1 - ndc.y()) / 2 * kSize)));
    }

    // The lit colour of the mesh program at a point of a record's surface
    // with the given model normal.
    QVector3D Lit(const ShaderData& data, QVector3D c, QVector3D point, QVector3D normal,
                  float s = 0.3f) const
    {
        // Follows the shader's formula as it is: the normal is turned with the view, but the
        // position below gets only the record's own matrix. Lighting both in one space would give
        // other colours.
        const QMatrix3x3 m = (World() * data.transMatrix).normalMatrix();
        QVector3D n;
        for (int i = 0; i < 3; ++i)
            n[i] = m(i, 0) * normal.x() + m(i, 1) * normal.y() + m(i, 2) * normal.z();
        n.normalize();
        const QVector3D vert = data.transMatrix.map(point);
        const QVector3D light = QVector3D(0, 0.3f, 1) * render->m_fEyeDist;
        // The absolute value lights a facet from behind as well. For the top of a cube at (50.25,
        // 50.25, 20) and the light at (0, 300, 1000), NL is about 0.968, and with s = 0.3 the
        // colour is multiplied by 0.3 + 0.7 * 0.968, about 0.98.
        const float NL = std::abs(QVector3D::dotProduct(n, (light - vert).normalized()));
        return Clamp01(c * s + c * (1 - s) * NL);
    }

    // Press and release at one place make a click and not a drag. The pick is answered while
    // drawing, so its result can only be read after the frame at the end.
    void Click(QPoint at, int nModifiers = 0)
    {
        render->mousePressed(at.x(), at.y(), Qt::LeftButton, Qt::LeftButton, nModifiers);
        render->mouseRelease(at.x(), at.y(), Qt::LeftButton, Qt::NoButton, nModifiers);
        Frame();
    }

    GLenum GlError()
    {
        // The context need not be current after a frame. If it cannot be made so, an error is
        // returned, so that a check for GL_NO_ERROR fails instead of passing unseen.
        QOpenGLContext* pContext = window->openglContext();
        if (!pContext || !pContext->makeCurrent(window.get()))
            return GL_INVALID_OPERATION;
        GLenum first = GL_NO_ERROR;
        // glGetError returns one pending error at a time, so it is read until none is left, which
        // also clears the state for a later check. The limit of 16 ends the loop if the driver
        // keeps returning an error.
        for (int i = 0; i < 16; ++i)
        {
            const GLenum e = pContext->functions()->glGetError();
            if (e == GL_NO_ERROR)
                break;
            if (first == GL_NO_ERROR)
                first = e;
        }
        return first;
    }

    // Refers to the renderer's own record, so flags set through it take effect in the next frame,
    // and what a frame changes can be read through the same reference.
    ShaderData& Record(int nID)
    {
        ShaderData* pData = render->FindShaderData(nID);
        EXPECT_TRUE(pData) << nID;
        return *pData;
    }

    // With nFirstSurface given, the sides are numbered from it in the order -z, +z and so on: 7
    // makes the bottom 7 and the top 8.
    CMesh& Cube(int nID, QVector3D min, QVector3D max, int nFirstSurface = -1)
    {
        return scene.AddModel(*render, MakeBox(min, max, nID, nFirstSurface));
    }

    TestViewHost viewHost;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    CDataRender* render = nullptr;
    // Still alive while TearDown destroys the renderer, so the meshes added through it outlast the
    // records made from them.
    TestScene scene;

private:
    std::vector<ColorRGBA> m_savedPaths;
    std::vector<ColorRGBA> m_savedExtruders;
};
}  // namespace

TEST_F(GLView, TheViewItemHandsTheWindowToTheHub)
{
    EXPECT_EQ(viewHost.pRoot, window.get()) << "the item's QObject parent is the Window";
    EXPECT_GE(viewHost.nSyncs, 1);
    EXPECT_EQ(render->m_pWindow, window.get());
    EXPECT_EQ(render->m_ViewportSize, QSize(kSize, kSize));
    // The view draws beneath the QML items, and Qt Quick's own clearing would wipe it out before
    // the items are drawn.
    EXPECT_FALSE(window->clearBeforeRendering());
    // GL returns -1 for a name that the linked program does not use, so this catches a name that
    // differs between shader and code.
    for (int nLoc : render->m_MeshLocs)
        EXPECT_GE(nLoc, 0);
    for (int nLoc : render->m_PathLocs)
        EXPECT_GE(nLoc, 0);
    EXPECT_EQ(GlError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLView, TheCubeInItsColours)
{
    AssertRecorder reports;
    scene.SendHelpers(*render);
    Cube(1001, QVector3D(40, 40, 0), QVector3D(60, 60, 20));
    // Carries out the selection that adding a model asks for; the cube is selected from here on.
    viewHost.host.RunSelCommands(*render);
    ASSERT_TRUE(render->IsEntitySelected(1001));
    TopView();
    Frame();
    QImage image = Frame();
    const ShaderData& cube = Record(1001);
    const QVector3D top(50.25f, 50.25f, 20);
    EXPECT_TRUE(PixelIs(image, Pixel(top), Lit(cube, Rgb(cube.CustomColor[0]), top, {0, 0, 1})));

    const QVector3D background = Single(ColorDef::kBackground);
    for (QPoint corner :
         {QPoint(0, 0), QPoint(kSize - 1, 0), QPoint(0, kSize - 1), QPoint(kSize - 1, kSize - 1)})
        EXPECT_TRUE(PixelIs(image, corner, background, 0));
    EXPECT_TRUE(PixelIs(image, QPoint(230, 14), QVector3D(0, 1, 0), 0)) << "the rectangle over it";
    EXPECT_EQ(GlError(), GLenum(GL_NO_ERROR));

    // An empty list with true leaves nothing selected. The cube then takes CustomColor[2] in place
    // of CustomColor[0].
    render->SelectModels(true, {});
    image = Frame();
    EXPECT_TRUE(PixelIs(image, Pixel(top), Lit(cube, Rgb(cube.CustomColor[2]), top, {0, 0, 1})))
        << "unselected";
    EXPECT_EQ(reports.Total(), 0);
    EXPECT_EQ(render->PendingVertexBytes(), 0u) << "uploaded and freed";
}

// Group colours come from the palette by surface id modulo its 32 entries;
// the highlighted surface is lit in the highlight colour with more ambient
// light, and -1 highlights nothing.
TEST_F(GLView, GroupColoursWrapAndTheHighlightedSurface)
{
    scene.SendHelpers(*render);
    // Sides -z, +z, ... get the surface ids 32, 33, ...: the top is 33.
    Cube(1001, QVector3D(40, 40, 0), QVector3D(60, 60, 20), 32);
    viewHost.host.RunSelCommands(*render);
    ShaderData& cube = Record(1001);
    cube.stateFlag.set(S_GroupColor);
    TopView();
    Frame();
    const QVector3D top(50.25f, 50.25f, 20);
    const std::vector<ColorRGBA>& palette = ColorDef::GetInstance()->ModelColors;
    ASSERT_GE(palette.size(), 2u);
    // If the two entries were alike, a surface coloured without the modulo or by the wrong entry
    // could pass; 33 % 32 must lead to entry 1.
    ASSERT_NE(Rgb(palette[1]), Rgb(palette[0]));
    QImage image = Frame();
    EXPECT_TRUE(PixelIs(image, Pixel(top), Lit(cube, Rgb(palette[1]), top, {0, 0, 1})))
        << "surface 33 in entry 1";

    cube.nCurSurf = 33;
    image = Frame();
    EXPECT_TRUE(
        PixelIs(image, Pixel(top), Lit(cube, Single(ColorDef::kHighlight), top, {0, 0, 1}, 0.6f)));
    // Surface 32 is the cube's underside, so the highlight is on but must not reach the top.
    cube.nCurSurf = 32;
    image = Frame();
    EXPECT_TRUE(PixelIs(image, Pixel(top), Lit(cube, Rgb(palette[1]), top, {0, 0, 1})))
        << "only the highlighted surface";
    cube.nCurSurf = -1;
    cube.nCurFacet = -1;
    image = Frame();
    EXPECT_TRUE(PixelIs(image, Pixel(top), Lit(cube, Rgb(palette[1]), top, {0, 0, 1})));
    EXPECT_EQ(GlError(), GLenum(GL_NO_ERROR));
}

// The wire overlay draws the facets' edges over the fill in the wire colour;
// the middle of the top side lies on its diagonal.
TEST_F(GLView, TheWireOverlayDrawsTheEdgesOverTheFill)
{
    scene.SendHelpers(*render);
    Cube(1001, QVector3D(40, 40, 0), QVector3D(60, 60, 20));
    viewHost.host.RunSelCommands(*render);
    ShaderData& cube = Record(1001);
    TopView();
    Frame();
    const QVector3D middle(50, 50, 20);
    const QVector3D inside(45.25f, 54.25f, 20);
    const QVector3D fill = Rgb(cube.CustomColor[0]);
    const QVector3D wire = Single(ColorDef::kWire);
    // Wire and fill must differ once lit, or the two probes below could not tell an edge from the
    // filling. The wire is expected to be lit like the surface it lies on.
    ASSERT_NE(Lit(cube, fill, middle, {0, 0, 1}), Lit(cube, wire, middle, {0, 0, 1}));
    QImage image = Frame();
    EXPECT_TRUE(PixelIs(image, Pixel(middle), Lit(cube, fill, middle, {0, 0, 1})));

    cube.stateFlag.set(S_Wire);
    image = Frame();
    EXPECT_TRUE(PixelIs(image, Pixel(middle), Lit(cube, wire, middle, {0, 0, 1})));
    EXPECT_TRUE(PixelIs(image, Pixel(inside), Lit(cube, fill, inside, {0, 0, 1})))
        << "filled between the edges";
    EXPECT_EQ(GlError(), GLenum(GL_NO_ERROR));
}

// With the ring about y current, the handle pass draws that ring opaque and
// the other handles transparent; the corner gizmo then shows the three
// arrows, the y arrow enlarged, and that ring.
TEST_F(GLView, TheCurrentHandleIsOpaqueAndTheCornerGizmoShowsIt)
{
    scene.SendHelpers(*render);
    Cube(1001, QVector3D(40, 40, 0), QVector3D(60, 60, 20));
    viewHost.host.RunSelCommands(*render);
    // 17 stands for the ring about y, whose record is 204; the arrows are 200 to 202 and the rings
    // 203 to 205.
    render->m_nCurAxis = 17;
    Frame();
    for (int nID = 200; nID <= 205; ++nID)
        EXPECT_EQ(Record(nID).stateFlag[S_Transparent], nID != 204) << nID;
    // The length of a mapped unit vector is the scale along that axis. The matrices are those that
    // the corner gizmo left in the records at the end of the frame; a scale of 0 collapses a ring
    // so that it does not show.
    auto scaleOf = [&](int nID, QVector3D axis)
    { return Record(nID).transMatrix.mapVector(axis).length(); };
    EXPECT_NEAR(scaleOf(200, {0, 1, 0}), 1, 1e-5);
    EXPECT_NEAR(scaleOf(201, {0, 1, 0}), 1.5, 1e-5);
    EXPECT_NEAR(scaleOf(201, {1, 0, 0}), 1, 1e-5);
    EXPECT_NEAR(scaleOf(203, {0, 1, 0}), 0, 1e-5);
    EXPECT_NEAR(scaleOf(204, {0, 1, 0}), 1, 1e-5);
    EXPECT_NEAR(scaleOf(205, {0, 1, 0}), 0, 1e-5);
    // The y arrow and ring are built along +x and turned onto +y.
    const QVector3D along = Record(201).transMatrix.mapVector(QVector3D(1, 0, 0));
    EXPECT_NEAR(along.y(), 1, 1e-5);

    render->m_nCurAxis = -1;
    Frame();
    for (int nID = 200; nID <= 202; ++nID)
        EXPECT_NEAR(scaleOf(nID, {0, 1, 0}), 1, 1e-5) << nID;
    EXPECT_EQ(GlError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLView, ACubeAcrossThePlatformEdgeIsStripedOutsideOnly)
{
    scene.SendHelpers(*render);
    Cube(1001, QVector3D(80, 40, 0), QVector3D(120, 60, 20));
    viewHost.host.RunSelCommands(*render);
    // The platform ends at x = 100, so it is put in the middle of the window with half of the cube
    // on either side.
    TopView(QVector3D(100, 50, 0));
    Frame();
    const QImage image = Frame();
    const ShaderData& cube = Record(1001);
    const QVector3D inside(90.25f, 50.25f, 20);
    EXPECT_TRUE(
        PixelIs(image, Pixel(inside), Lit(cube, Rgb(cube.CustomColor[0]), inside, {0, 0, 1})));

    int nDark = 0;
    int nBright = 0;
    // Half a mm is one pixel, and the step is exact in a float. The 32 probes have the sums 361 to
    // 392: 362 to 378 are bright, 382 to 392 dark, and 361 and 379 to 381 are skipped, since
    // rounding at the border may go either way.
    for (float x = 102.25f; x < 118; x += 0.5f)
    {
        const QVector3D p(x, 50.25f, 20);
        const QPoint at = Pixel(p);
        // gl_FragCoord of the pixel's centre, rows from the bottom.
        const int nSum = at.x() + (kSize - 1 - at.y()) + 1 + 100;
        if (nSum % 20 == 0 || nSum % 20 == 19 || nSum % 20 == 1)
            continue;  // next to a stripe's edge
        // The stripes are 20 wide in the sum of the two coordinates and so run diagonally:
        // remainders of 40 above 20 are dark, those below are bright.
        const bool bDark = nSum % 40 > 20;
        const QVector3D red = Lit(cube, QVector3D(0.8f, 0.1f, 0.1f), p, {0, 0, 1});
        EXPECT_TRUE(PixelIs(image, at, Clamp01(red * (bDark ? 0.7f : 1.2f))));
        (bDark ? nDark : nBright) += 1;
    }
    // Makes sure that both kinds of stripe were probed, so the loop cannot pass by skipping or by
    // staying within one stripe.
    EXPECT_GT(nDark, 3);
    EXPECT_GT(nBright, 3);
}

TEST_F(GLView, AShadowUnlessTheFloorIsHidden)
{
    scene.SendHelpers(*render);
    Cube(1001, QVector3D(40, 40, 30), QVector3D(60, 60, 50));
    viewHost.host.RunSelCommands(*render);
    // From the front, 30 degrees above the platform: the floating cube's
    // shadow lies below it on the screen.
    QMatrix4x4 rotation;
    // Screen height becomes 0.5 * y + 0.87 * z. The probe lies about 17 mm below the middle of the
    // view and the cube's lowest edge about 4 mm above it, so the cube does not cover its shadow
    // there.
    rotation.rotate(-60, 1, 0, 0);
    SetView(rotation, QVector3D(50, 50, 20), 64);
    Frame();
    QImage image = Frame();
    ASSERT_FALSE(render->m_bViewFromBelow);
    const ShaderData& cube = Record(1001);
    const ShaderData& floor = Record(100);
    const QVector3D centre(50.25f, 50.25f, 0);
    const QPoint at = Pixel(QVector3D(centre.x(), centre.y(), -0.15f));

    // The shadow: 0.8 of the cube's colour, lit as facing up; the platform
    // drawn over it with (source alpha, source alpha) blending.
    const QVector4D shadow = 0.8f * cube.CustomColor[0];
    // The height is 50, that of the cube's top, although the shadow is drawn at the platform; its
    // lighting also leaves the view's rotation out, unlike Lit.
    const QVector3D vert(centre.x(), centre.y(), 50);
    const QVector3D light = QVector3D(0, 0.3f, 1) * render->m_fEyeDist;
    const float NL =
        std::abs(QVector3D::dotProduct(QVector3D(0, 0, 1), (light - vert).normalized()));
    const QVector3D shadowLit = Clamp01(Rgb(shadow) * 0.3f + Rgb(shadow) * 0.7f * NL);
    const QVector3D floorLit = Lit(floor, Rgb(floor.CustomColor[0]), centre, {0, 0, 1});
    const float a = floor.CustomColor[0].w();
    EXPECT_TRUE(PixelIs(image, at, Clamp01(floorLit * a + shadowLit * a)));

    render->SetEntityStateBit(100, S_Hidden, Bit_Set);
    image = Frame();
    EXPECT_TRUE(PixelIs(image, at, Single(ColorDef::kBackground), 0)) << "no shadow, no floor";
}

TEST_F(GLView, ClicksSelect)
{
    scene.SendHelpers(*render);
    Cube(1001, QVector3D(40, 40, 0), QVector3D(60, 60, 20));
    Cube(1002, QVector3D(70, 40, 0), QVector3D(80, 50, 10));
    viewHost.host.RunSelCommands(*render);
    ASSERT_TRUE(render->IsEntitySelected(1002));
    TopView();
    Frame();
    // Made after the first selections, so it counts only what follows. SelectModels further down
    // does not raise the count: only clicks that select send the signal.
    QSignalSpy selected(render, &CDataRender::signal_SelectEntity);
    const QPoint onCube = Pixel(QVector3D(50.25f, 50.25f, 20));

    Click(onCube);
    EXPECT_EQ(render->GetSelectedIDs(), std::vector<int>{1001});
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 1001);
    EXPECT_EQ(render->m_nPaintMode, Paint_Normal);

    // Shift turns the selection of the clicked model round. Here this takes it away, and no signal
    // is sent for that.
    Click(onCube, Qt::ShiftModifier);
    EXPECT_TRUE(render->GetSelectedIDs().empty());
    EXPECT_EQ(selected.count(), 1);

    render->SelectModels(true, {1001});
    // The view shows x and y from -14 to 114, so this corner lies outside the platform. Neither a
    // click here nor one on the bare platform changes the selection.
    Click(QPoint(2, 2));                         // background
    Click(Pixel(QVector3D(15.25f, 15.25f, 0)));  // platform
    EXPECT_EQ(render->GetSelectedIDs(), std::vector<int>{1001});
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(GlError(), GLenum(GL_NO_ERROR));
}

// A resized window gets a pick buffer of its new size at the next pick, and
// the click reads the pixel under the cursor in it.
TEST_F(GLView, APickAfterAResizeUsesTheNewSize)
{
    scene.SendHelpers(*render);
    Cube(1001, QVector3D(40, 40, 0), QVector3D(60, 60, 20));
    TopView();
    Frame();
    Click(QPoint(kSize / 2, kSize / 2));
    ASSERT_TRUE(render->m_pPickFbo);
    EXPECT_EQ(render->m_pPickFbo->size(), QSize(kSize, kSize));
    render->SelectModels(true, {});

    // From here the window has 200 x 200 pixels. Pixel still counts with kSize, so the clicks
    // below are given in window pixels.
    window->resize(kSize - 56, kSize - 56);
    Frame();
    ASSERT_EQ(render->m_ViewportSize, QSize(kSize - 56, kSize - 56));
    TopView();
    Frame();
    QSignalSpy selected(render, &CDataRender::signal_SelectEntity);
    // The middle of the smaller window is still the cube's middle.
    Click(QPoint((kSize - 56) / 2, (kSize - 56) / 2));
    EXPECT_EQ(render->m_pPickFbo->size(), QSize(kSize - 56, kSize - 56));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 1001);
    // A corner of the smaller window is background.
    render->SelectModels(true, {});
    // Pixel 199 is the last one in both directions, so a pick buffer of a wrong size or a row off
    // by one would show here.
    Click(QPoint(kSize - 57, kSize - 57));
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(GLView, TheOpaqueCubeWinsOverATransparentOneInFront)
{
    scene.SendHelpers(*render);
    Cube(1001, QVector3D(40, 40, 0), QVector3D(60, 60, 20));
    Cube(1002, QVector3D(30, 30, 30), QVector3D(70, 70, 40));
    // Cube 1002 lies over 1001 and is wider. In the middle the click passes through it to the
    // opaque cube, and near its corner, where only 1002 is, it gets selected after all; Shift adds
    // it to 1001.
    render->SetEntitySDataFlags(1002, {S_Transparent}, {1});
    render->SelectModels(true, {});
    TopView();
    Frame();
    Click(Pixel(QVector3D(50.25f, 50.25f, 40)));
    EXPECT_EQ(render->GetSelectedIDs(), std::vector<int>{1001});
    Click(Pixel(QVector3D(35.25f, 35.25f, 40)), Qt::ShiftModifier);
    EXPECT_EQ(render->GetSelectedIDs(), (std::vector<int>{1001, 1002}))
        << "where nothing opaque is, the transparent one";
}

TEST_F(GLView, SurfaceAndFacetPicksGiveTheBuildersIds)
{
    scene.SendHelpers(*render);
    const CMesh& cube = Cube(1001, QVector3D(40, 40, 0), QVector3D(60, 60, 20), 7);
    viewHost.host.RunSelCommands(*render);
    TopView();
    Frame();
    const QVector3D p(44.25f, 52.25f, 20);
    render->SetPickMode(Pick_Surface);
    Click(Pixel(p));
    EXPECT_EQ(render->GetEntitySurfIndex(1001), 8) << "the +z side";

    // The facet of the top side under the point, found in the mesh.
    int nFacet = -1;
    // A box stores two facets for each side in the order of the sides, so the +z side has facets 2
    // and 3.
    for (uint32_t f : {2u, 3u})
    {
        const auto& v = cube.m_Facets[f].m_VertexIdx;
        const _Point3<double>& a = cube.m_Vertexes[v[0]];
        const _Point3<double>& b = cube.m_Vertexes[v[1]];
        const _Point3<double>& c = cube.m_Vertexes[v[2]];
        // The sign tells on which side of the line from u to w the point lies. Inside a triangle
        // the three signs agree, and accepting either sign makes the winding irrelevant. p lies
        // off both diagonals of the square, so just one of the two facets contains it.
        auto side = [&](const _Point3<double>& u, const _Point3<double>& w)
        { return (w.x - u.x) * (p.y() - u.y) - (w.y - u.y) * (p.x() - u.x); };
        const double s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
        if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))
            nFacet = int(f);
    }
    ASSERT_GE(nFacet, 2);
    QSignalSpy element(render, &CDataRender::signal_ElementInfo);
    render->SetPickMode(Pick_Facet);
    Click(Pixel(p));
    EXPECT_EQ(Record(1001).nCurFacet, nFacet);
    ASSERT_EQ(element.count(), 1);
    // The index sent is the facet's place in the mesh, so the order of facets has to survive the
    // upload to GL.
    EXPECT_EQ(element[0], (QList<QVariant>{1001, nFacet}));
}

TEST_F(GLView, AnIdWithItsTopByteSetRoundTrips)
{
    scene.SendHelpers(*render);
    CMesh& holder = Cube(1001, QVector3D(20, 40, 0), QVector3D(40, 60, 20));
    scene.AddSupports(*render, holder, true);
    TopView();
    Frame();
    QSignalSpy selected(render, &CDataRender::signal_SelectEntity);
    // The first support's top surface, beside the model.
    Click(Pixel(QVector3D(48.25f, 43.25f, 5.5f)));
    ASSERT_EQ(selected.count(), 1);
    // 1001 * 65536 is 0x03E90000. A pick that kept only the lower three bytes would return
    // 0xE90000 and find another record or none.
    EXPECT_EQ(selected[0][0].toInt(), 1001 * 65536);
    EXPECT_TRUE(render->IsEntitySelected(1001 * 65536));
}

TEST_F(GLView, AxisPressesPickOnlyTheGizmo)
{
    scene.SendHelpers(*render);
    // A model whose top side is numbered like the y arrow.
    Cube(1001, QVector3D(30, 30, 0), QVector3D(70, 70, 20), 200);
    viewHost.host.RunSelCommands(*render);
    TopView();
    // Starts on another handle, so that the change to 1 can only come from the press.
    render->m_nCurAxis = 0;
    Frame();
    // The size of the handles follows the zoom, up to 10. Here it is 7.33 / 10 * 1000 / 1500,
    // about 0.49, which puts the press about 7.3 mm from the centre. That is still over the
    // model's top side, so the handle has to win over the model.
    const float s = std::min(render->m_fFov / 10 * render->m_fEyeDist / 1500, 10.0f);
    // Handle 1, the y arrow, runs from the selection's centre along +y.
    render->mousePressed(Pixel(QVector3D(50.25f, 50 + 15 * s, 10)).x(),
                         Pixel(QVector3D(50.25f, 50 + 15 * s, 10)).y(), Qt::LeftButton,
                         Qt::LeftButton, 0);
    Frame();
    EXPECT_EQ(render->m_nCurAxis, 1);
    EXPECT_TRUE(render->m_bAxisPicked);
    render->mouseRelease(0, 0, Qt::LeftButton, Qt::NoButton, 0);
    EXPECT_FALSE(render->m_bAxisPicked);

    // On the model's surface 201, away from every handle.
    const QPoint onSurface = Pixel(QVector3D(35.25f, 35.25f, 20));
    render->mousePressed(onSurface.x(), onSurface.y(), Qt::LeftButton, Qt::LeftButton, 0);
    Frame();
    // The current handle outlasts a press that misses, so m_bAxisPicked is what shows the miss. If
    // the model's surface 201 were taken for the y arrow's record 201, it would be set.
    EXPECT_EQ(render->m_nCurAxis, 1);
    EXPECT_FALSE(render->m_bAxisPicked);
    render->mouseRelease(onSurface.x(), onSurface.y(), Qt::LeftButton, Qt::NoButton, 0);
}

TEST_F(GLView, TheTopRowIsPicked)
{
    scene.SendHelpers(*render);
    // A model reaching over the window's top edge, one away from it.
    Cube(1001, QVector3D(60, 60, 0), QVector3D(80, 130, 20));
    Cube(1002, QVector3D(10, 10, 0), QVector3D(20, 20, 10));
    render->SelectModels(true, {1002});
    TopView();
    Frame();
    // Row 0 is the top row for Qt and the last one for GL, which counts from the bottom. Turning
    // it into 256 instead of 255 would read outside the buffer. Pixel 20 is x = -3.75, beside the
    // platform.
    Click(QPoint(20, 0));  // nothing there
    EXPECT_EQ(render->GetSelectedIDs(), std::vector<int>{1002});
    // Only x is taken from the point, as the row is 0 by intent. There y is 113.75, which the
    // model, reaching up to 130, still covers.
    Click(QPoint(Pixel(QVector3D(70.25f, 100, 20)).x(), 0));
    EXPECT_EQ(render->GetSelectedIDs(), std::vector<int>{1001});
}

TEST_F(GLView, AClipPlaneCutsTheModelAndLeavesThePlatform)
{
    scene.SendHelpers(*render);
    Cube(1001, QVector3D(30, 20, 0), QVector3D(70, 60, 40));
    viewHost.host.RunSelCommands(*render);
    // Seen from +x, looking along -x: y to the right, z up; the wall at
    // x = 0 lies behind the cube.
    const QMatrix4x4 side(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    // The matrix is given row by row: screen x is y, screen height is z, and x points at the
    // viewer.
    SetView(side, QVector3D(50, 50, 40), 64);
    const ShaderData& cube = Record(1001);
    const ShaderData& wall = Record(ID_PLAT_WALL);
    const QVector3D lower(70, 40.25f, 10.25f);
    const QVector3D upper(70, 40.25f, 30.25f);
    const QVector3D wallPoint(0, 80.25f, 30.25f);
    const QVector3D background = Single(ColorDef::kBackground);
    auto cubeAt = [&](const QVector3D& p) {
        return Lit(cube, Rgb(cube.CustomColor[0]), p, {1, 0, 0});
    };
    auto wallAt = [&](const QVector3D& p)
    {
        // The probes lie at the cube's front, but what shows through the cut is the wall at x = 0,
        // so the light is worked out there. In a view without perspective the change of x does not
        // move the pixel.
        const QVector3D q(0, p.y(), p.z());
        const float a = wall.CustomColor[0].w();
        return Clamp01(Lit(wall, Rgb(wall.CustomColor[0]), q, {1, 0, 0}) * a +
                       background * (1 - a));
    };

    // Axis 2 is z. The cube reaches from 0 to 40, so the plane at 20 leaves one probe on either
    // side of the cut.
    render->Clip_SetPos(2, 20);
    render->Clip_Enable(2, 1);
    Frame();
    QImage image = Frame();
    EXPECT_TRUE(PixelIs(image, Pixel(lower), cubeAt(lower)));
    EXPECT_TRUE(PixelIs(image, Pixel(upper), wallAt(upper))) << "the upper half is cut";
    EXPECT_TRUE(PixelIs(image, Pixel(wallPoint), wallAt(wallPoint))) << "the platform stays whole";

    render->Clip_Turn(2);
    image = Frame();
    EXPECT_TRUE(PixelIs(image, Pixel(lower), wallAt(lower)));
    EXPECT_TRUE(PixelIs(image, Pixel(upper), cubeAt(upper)));

    // Turning goes round: first the lower half stays, then the upper, and now the plane cuts
    // nothing.
    render->Clip_Turn(2);
    image = Frame();
    EXPECT_TRUE(PixelIs(image, Pixel(lower), cubeAt(lower)));
    EXPECT_TRUE(PixelIs(image, Pixel(upper), cubeAt(upper)));
    EXPECT_TRUE(PixelIs(image, Pixel(wallPoint), wallAt(wallPoint)));
}

TEST_F(GLView, LayersAsLinesAndTubes)
{
    scene.SendHelpers(*render);
    CLayers& layers = scene.AddLayers(*render, MakeTwoLayers(1003, 45.25, 45.25, 2.0));
    viewHost.host.RunSelCommands(*render);
    ASSERT_TRUE(render->IsEntitySelected(1003));
    // The colours as they are before the schemes below change the table.
    ColorDef table = *ColorDef::GetInstance();
    render->LoadPathColorScheme(R"({"geomode": 3, "colormode": 0})");
    // The line data depends on the geometry mode just loaded, so it is built again before the
    // frame.
    render->UpdateLayersGLData(&layers);
    TopView();
    Frame();
    QImage image = Frame();
    // The bottom edge of the second layer's square, class 1 (an inner
    // perimeter) over the first layer's class 0.
    const QPoint edge = Pixel(QVector3D(50.25f, 45.25f, 0.4f));
    EXPECT_TRUE(PixelIs(image, edge, Rgb(table.PathColors[1])));

    render->SelectModels(true, {});
    image = Frame();
    EXPECT_TRUE(PixelIs(image, edge, 0.5f * Rgb(table.PathColors[1]))) << "half as bright";

    render->SelectModels(true, {1003});
    // New colours need no new line data: the next frame already shows them. Hiding class 1
    // uncovers the first layer's line, which runs under the same pixel.
    render->LoadPathColorScheme(R"({"pathcolor_1": "#cc1980", "pathcheck_1": false})");
    image = Frame();
    EXPECT_TRUE(PixelIs(image, edge, Rgb(table.PathColors[0]))) << "class 1 hidden";

    // A pause layer: the second layer's points in the pause colour.
    render->SetPauseLayers({{1003, {1}}});
    image = Frame();
    const QPoint corner = Pixel(QVector3D(55.25f, 45.25f, 0.4f));
    // Two pixels right and down of the square's corner lie outside its outline, so the probe sees
    // the larger point and not a line.
    EXPECT_TRUE(PixelIs(image, corner + QPoint(2, 2), Single(ColorDef::kPauseLayer)));
    render->SetPauseLayers({});

    // Pick mode 1 reads the line's id.
    render->SelectModels(true, {});
    QSignalSpy selected(render, &CDataRender::signal_SelectEntity);
    Click(Pixel(QVector3D(45.25f, 50.25f, 0.4f)));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 1003);

    // Tubes: lit in the class colour on their tops.
    render->LoadPathColorScheme(R"({"geomode": 1, "colormode": 0, "pathcolor_1": "#cc1980"})");
    render->UpdateLayersGLData(&layers);
    ASSERT_TRUE(Record(1003).typeFlag[T_PathMesh]);
    image = Frame();
    const QVector3D top(50.25f, 45.25f, 0.4f);
    EXPECT_TRUE(
        PixelIs(image, Pixel(top), Lit(Record(1003), Rgb(table.PathColors[1]), top, {0, 0, 1})));
    EXPECT_EQ(GlError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLView, ScreenShots)
{
    scene.SendHelpers(*render);
    Cube(1001, QVector3D(40, 40, 0), QVector3D(60, 60, 20));
    viewHost.host.RunSelCommands(*render);
    TopView();
    Frame();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    render->m_strShotFolder = dir.path();
    // The layer number goes into both the file name and the printed line. With the same number the
    // second shot replaces the first file, so the first image is loaded before it is taken.
    render->m_nLayer1 = 0;
    testing::internal::CaptureStdout();
    render->ScreenShot(64, 64);
    const QImage first(dir.filePath("image_0.BMP"));
    render->ScreenShot(64, 64);
    const std::string strOut = testing::internal::GetCapturedStdout();
    const QImage second(dir.filePath("image_0.BMP"));
    ASSERT_EQ(first.size(), QSize(64, 64));
    EXPECT_NE(strOut.find("Pick image at Layer0 size:64, 64"), std::string::npos) << strOut;
    EXPECT_TRUE(PixelIs(first, QPoint(0, 0), QVector3D(1, 1, 1), 0)) << "white";
    EXPECT_TRUE(PixelIs(first, QPoint(63, 63), QVector3D(1, 1, 1), 0));
    // Brought to one format so that the comparison is about pixels; a second shot of the same
    // scene must not differ.
    EXPECT_EQ(first.convertToFormat(QImage::Format_RGB32),
              second.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(render->m_nPaintMode, Paint_Normal);

    // The next frame is the window's, whole and normal.
    const QImage image = Frame();
    const QVector3D top(50.25f, 50.25f, 20);
    const ShaderData& cube = Record(1001);
    EXPECT_TRUE(PixelIs(image, Pixel(top), Lit(cube, Rgb(cube.CustomColor[0]), top, {0, 0, 1})));
    // The last pixel in both directions shows that the view covers the whole window again and is
    // not left at 64 x 64.
    EXPECT_TRUE(PixelIs(image, QPoint(kSize - 1, kSize - 1), Single(ColorDef::kBackground), 0));
    EXPECT_EQ(GlError(), GLenum(GL_NO_ERROR));

    render->m_strShotFolder.clear();
    // The old file has to go, or its presence would say nothing about the shot without a folder.
    QFile::remove(dir.filePath("image_0.BMP"));
    testing::internal::CaptureStdout();
    render->ScreenShot(0, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(QFile::exists(dir.filePath("image_0.BMP"))) << "no folder, nothing saved";
}

TEST_F(GLView, OppositeSurfacesAreCounted)
{
    scene.SendHelpers(*render);
    Cube(1001, QVector3D(40, 40, 0), QVector3D(60, 60, 20), 7);
    TopView();
    Frame();
    std::vector<int> negative;
    std::vector<int> positive;
    render->PickNegativeSurf(negative, positive);
    EXPECT_EQ(render->m_nPaintMode, Paint_Normal);
    // The counts are indexed by surface id, so the list must reach beyond 8 before it is read.
    ASSERT_GT(positive.size(), 8u);
    // The top side (8) is seen from its front, 40 x 40 pixels of it.
    EXPECT_NEAR(positive[8], 1600, 100);
    EXPECT_EQ(negative[8], 0);
    // Counting draws the scene in its own way; the next frame must have the normal background
    // again.
    const QImage image = Frame();
    EXPECT_TRUE(PixelIs(image, QPoint(0, 0), Single(ColorDef::kBackground), 0));
}
