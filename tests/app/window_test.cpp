// The studio's main window drawn under Xvfb on the basic render loop, and
// the program itself as a child process. Regions of grabs are compared with
// the colours the scene must show there; no stored images.
//
// Run under a display (CTest does: xvfb-run); without one the tests skip.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <thread>

#include "app/OrvelStart.h"
#include "document/CDataDoc.h"
#include "foundation/assertreport.h"
#include "render/CDataRender.h"
#include "tests/app/app_fixture.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/gl_driver.h"
#include "tests/support/test_files.h"

namespace
{
bool HasDisplay()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QImage Opaque(QImage image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// Runs the event loop until the condition holds, nMs at most.
template <class F>
bool WaitFor(F condition, int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < nMs)
        QTest::qWait(20);
    return condition();
}

QString Describe(QRgb p)
{
    return QString("(%1, %2, %3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

// The platform's checkerboard is green, the background light steel blue.
testing::AssertionResult IsPlatformColour(const QImage& image, QPoint at)
{
    const QRgb p = image.pixel(at);
    if (qGreen(p) > qRed(p) + 8 && qGreen(p) > qBlue(p) + 8)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not platform green at (" << at.x() << ", " << at.y()
                                       << "): " << Describe(p).toStdString();
}

testing::AssertionResult IsBackground(const QImage& image, QPoint at)
{
    const QRgb p = image.pixel(at);
    if (std::abs(qRed(p) - 176) <= 12 && std::abs(qGreen(p) - 196) <= 12 &&
        std::abs(qBlue(p) - 222) <= 12)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not the background at (" << at.x() << ", " << at.y()
                                       << "): " << Describe(p).toStdString();
}

// The colour differs from the other by more than a shading step.
testing::AssertionResult Differs(QRgb a, QRgb b)
{
    if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
            std::abs(qBlue(a) - qBlue(b)) >
        40)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << Describe(a).toStdString() << " is " << Describe(b).toStdString();
}

class Window : public AppTest
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
        KeepGLDriverLoaded();
        QCoreApplication::setOrganizationName("Halvard");
        QCoreApplication::setApplicationName("Zeno Studio");
        QCoreApplication::setApplicationVersion("3.1.2");
        SetUpApp(true);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
        ASSERT_TRUE(WaitFor([this] { return !m_docStarts.empty(); }, 10000));
        Pump();
        QTest::qWait(100);
    }

    QImage Grab() { return Opaque(m_pWindow->grabWindow()); }

    // Types a line into the command field and presses Enter.
    void Type(const QString& strLine)
    {
        auto* pField = m_pWindow->findChild<QQuickItem*>("cmdLine");
        ASSERT_NE(pField, nullptr);
        pField->forceActiveFocus();
        for (const QChar c : strLine)
            QTest::keyClick(m_pWindow.get(), c.toLatin1());
        QTest::keyClick(m_pWindow.get(), Qt::Key_Return);
    }

    // The window pixel (logical, y down) where a point of the scene shows.
    QPoint Pixel(QVector3D p) const
    {
        const CDataRender* pRender = CUIBinder::CurRender();
        QMatrix4x4 world;
        world.translate(pRender->m_vPan);
        world = world * pRender->m_RotMatrix;
        const QVector3D ndc = (pRender->m_ProjMatrix * pRender->m_ViewMatrix * world).map(p);
        return QPoint(int((ndc.x() + 1) / 2 * m_pWindow->width()),
                      int((1 - ndc.y()) / 2 * m_pWindow->height()));
    }

    // The centre of the platform's box.
    QVector3D PlatformCentre() const
    {
        QVector3D min;
        QVector3D max;
        EXPECT_TRUE(CUIBinder::CurRender()->GetEntitiesBox(kMaskPlat, min, max, false, false));
        return (min + max) / 2;
    }

    QString WriteCube(const std::string& strName, double dSize)
    {
        const std::vector<Triangle> triangles =
            BoxTriangles(Point(0, 0, 0), Point(dSize, dSize, dSize));
        EXPECT_TRUE(
            WriteWholeFile(m_dir.File(strName),
                           MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))));
        return QString::fromStdString(m_dir.File(strName));
    }
};
}  // namespace

TEST_F(Window, StartsWithTitleSizeAndThePlatform)
{
    EXPECT_EQ(m_pWindow->title(), "Zeno Studio 3.1.2");
    EXPECT_EQ(m_pWindow->objectName(), "Main QML Window");
    EXPECT_EQ(m_pWindow->size(), QSize(1024, 720));
    EXPECT_EQ(m_docStarts.size(), 1u);
    EXPECT_EQ(m_asserts.Total(), 0) << m_asserts.Reports().front().strExpr;
    const QImage image = Grab();
    ASSERT_EQ(image.size(), QSize(1024, 720));
    // The platform's centre and points a quarter of the way to its corners
    // show the checkerboard; the view's right side, clear of the panels and
    // bars, the background.
    QVector3D min;
    QVector3D max;
    ASSERT_TRUE(CUIBinder::CurRender()->GetEntitiesBox(kMaskPlat, min, max, false, false));
    const QVector3D c = (min + max) / 2;
    const QVector3D q = (max - min) / 4;
    for (const QVector3D& p : {c, c + QVector3D(q.x(), q.y(), 0), c - QVector3D(q.x(), q.y(), 0),
                               c + QVector3D(q.x(), -q.y(), 0)})
        EXPECT_TRUE(IsPlatformColour(image, Pixel(QVector3D(p.x(), p.y(), min.z()))));
    for (const QPoint& p : {QPoint(1010, 100), QPoint(1010, 360), QPoint(900, 650)})
        EXPECT_TRUE(IsBackground(image, p));
}

TEST_F(Window, TypedCommandsOpenAndSliceAModel)
{
    const QVector3D c = PlatformCentre();
    const QString strCube = WriteCube("cube.stl", 20);
    const QPoint at = Pixel(QVector3D(c.x(), c.y(), 0));
    const QRgb before = Grab().pixel(at);

    // The model is placed where its file puts it: a 20 mm cube from the
    // origin; it is moved to the platform's centre through its record.
    Type("open entity " + strCube);
    Pump();
    CDataDoc* pDoc = CUIBinder::CurDoc();
    ASSERT_EQ(pDoc->m_Meshes.size(), 1u) << "the typed line opened the file";
    const int nID = pDoc->m_Meshes.front().mesh.m_nEntityID;
    ShaderData* pRecord = CUIBinder::CurRender()->FindShaderData(nID);
    ASSERT_NE(pRecord, nullptr);
    pRecord->transMatrix.setToIdentity();
    pRecord->transMatrix.translate(c.x() - 10, c.y() - 10, 0);
    CUIBinder::CurRender()->SelectModels(true, {nID});
    CUIBinder::CurRender()->UpdateRender();
    QTest::qWait(100);
    const QPoint top = Pixel(QVector3D(c.x(), c.y(), 20));
    const QImage withModel = Grab();
    EXPECT_TRUE(Differs(withModel.pixel(top), before)) << "the model hides the platform";

    // "slice" typed: the wait dialog with its bar, then the task model.
    QObject* pWait = m_pWindow->findChild<QObject*>("waitDlg");
    QQuickItem* pBar = m_pWindow->findChild<QQuickItem*>("waitBar");
    ASSERT_NE(pWait, nullptr);
    ASSERT_NE(pBar, nullptr);
    Type("slice");
    ASSERT_EQ(m_waits.size(), 1u);
    EXPECT_TRUE(WaitFor(
        [&] { return pWait->property("opened").toBool() || !m_pProcessor->IsBuilding(); }, 10000));
    if (m_pProcessor->IsBuilding())
    {
        const QImage waiting = Grab();
        const QPointF barCentre = pBar->mapToScene(QPointF(pBar->width() / 2, pBar->height() / 2));
        EXPECT_TRUE(pBar->isVisible());
        EXPECT_FALSE(IsBackground(waiting, barCentre.toPoint())) << "the dialog shows";
    }
    ASSERT_TRUE(WaitFor([&] { return !m_pProcessor->IsBuilding(); }, 120000));
    ASSERT_TRUE(WaitFor([&] { return !pWait->property("visible").toBool(); }, 5000));
    Pump();
    bool bTask = false;
    for (const LayerModelEntity& model : pDoc->m_LayerModels)
        bTask = bTask || model.property.type == EntityType::TaskLayersEntity;
    EXPECT_TRUE(bTask);
    QTest::qWait(100);
    const QImage sliced = Grab();
    EXPECT_TRUE(Differs(sliced.pixel(top), before)) << "the task model shows where the model was";
    EXPECT_EQ(m_waits.back().nMaxTime, -1);
}

// --- The program as a child --------------------------------------------------------

namespace
{
class WindowChild : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "needs a display";
        const QString strHome = QString::fromStdString(m_dir.Path());
        QDir().mkpath(strHome + "/config/Halvard");
        QDir().mkpath(strHome + "/runtime");
        QFile::setPermissions(strHome + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No assertion box in a run nobody watches.
        ASSERT_TRUE(WriteWholeFile((strHome + "/config/Halvard/Zeno Studio.conf").toStdString(),
                                   "[ZMF.config]\nbAssertBox=0\nmaxPromptLine=6\n"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", strHome);
        env.insert("XDG_CONFIG_HOME", strHome + "/config");
        env.insert("XDG_DATA_HOME", strHome + "/data");
        env.insert("XDG_RUNTIME_DIR", strHome + "/runtime");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("ASAN_OPTIONS", "detect_leaks=0:strict_string_checks=0");
        m_process.setProcessEnvironment(env);
        m_process.setProgram(HV_ORVEL_PATH);
    }
    void TearDown() override
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    TempDir m_dir;
    QProcess m_process;
};
}  // namespace

TEST_F(WindowChild, RepaintExitEndsWithZero)
{
    m_process.start();
    ASSERT_TRUE(m_process.waitForStarted(10000));
    m_process.write("repaint exit\n");
    ASSERT_TRUE(m_process.waitForFinished(60000)) << "exit ends the program";
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process.exitCode(), 0);
    // The daily log lives with the program's data.
    EXPECT_TRUE(
        QDir(QString::fromStdString(m_dir.Path()) + "/data/Halvard/Zeno Studio/dllog").exists());
}

TEST_F(WindowChild, WithoutStandardInputRunsNothingAndStaysUp)
{
    // A file named on the command line is the desktop's open request; a
    // missing one is only reported in the window.
    m_process.setArguments({"/m/a b/c.stl"});
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.start();
    ASSERT_TRUE(m_process.waitForStarted(10000));
    EXPECT_FALSE(m_process.waitForFinished(5000)) << "the ended input leaves the window open";
    EXPECT_EQ(m_process.state(), QProcess::Running);
}

TEST_F(Window, StopInTheWaitDialogCancelsTheBuild)
{
    // A tall model: many layers, so the dialog is up long enough to press
    // its button.
    const std::vector<Triangle> triangles = BoxTriangles(Point(40, 40, 0), Point(60, 60, 150));
    ASSERT_TRUE(WriteWholeFile(m_dir.File("tall.stl"),
                               MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))));
    Type("open entity " + QString::fromStdString(m_dir.File("tall.stl")));
    Pump();
    CDataDoc* pDoc = CUIBinder::CurDoc();
    ASSERT_EQ(pDoc->m_Meshes.size(), 1u);
    CUIBinder::CurRender()->SelectModels(true, {pDoc->m_Meshes.front().mesh.m_nEntityID});
    QObject* pWait = m_pWindow->findChild<QObject*>("waitDlg");
    QQuickItem* pStop = m_pWindow->findChild<QQuickItem*>("waitStop");
    ASSERT_NE(pWait, nullptr);
    ASSERT_NE(pStop, nullptr);
    Type("slice");
    ASSERT_TRUE(m_pProcessor->IsBuilding());
    ASSERT_TRUE(WaitFor([&] { return pWait->property("opened").toBool(); }, 10000));
    if (!m_pProcessor->IsBuilding())
        GTEST_SKIP() << "the build ended before the button could be pressed";
    const QPointF centre = pStop->mapToScene(QPointF(pStop->width() / 2, pStop->height() / 2));
    QTest::mouseClick(m_pWindow.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    EXPECT_EQ(pDoc->m_nCancel.load(), 1) << "the button sent \"cancel\"";
    ASSERT_TRUE(WaitFor([&] { return !m_pProcessor->IsBuilding(); }, 120000));
    EXPECT_TRUE(WaitFor([&] { return !pWait->property("visible").toBool(); }, 5000));
    bool bTask = false;
    for (const LayerModelEntity& model : pDoc->m_LayerModels)
        bTask = bTask || model.property.type == EntityType::TaskLayersEntity;
    EXPECT_FALSE(bTask) << "a stopped build leaves no task model";
}

// --- The assertion box ---------------------------------------------------------------

TEST(WindowAssertBox, AsksOnTheGuiThreadWhileTheSettingAllows)
{
    if (!HasDisplay())
        GTEST_SKIP() << "needs a display";
    QCoreApplication::setOrganizationName("Halvard");
    QCoreApplication::setApplicationName("Zeno Studio");
    const AssertReport report{"nCount >= 0", "app/example.cpp", 7};
    int nShown = 0;
    int nTicks = 0;
    // Presses "Go on" once the box shows; closes it when no button could be
    // found, so the local loop always ends.
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(
        &timer, &QTimer::timeout,
        [&]()
        {
            ++nTicks;
            for (QWindow* pWindow : QGuiApplication::topLevelWindows())
            {
                auto* pBox = qobject_cast<QQuickWindow*>(pWindow);
                if (!pBox || pBox->objectName() != "assertBox" || !pBox->isExposed())
                    continue;
                auto* pGoOn = pBox->findChild<QQuickItem*>("assertGoOn");
                if (pGoOn && nTicks < 200)
                {
                    ++nShown;
                    const QPointF c =
                        pGoOn->mapToScene(QPointF(pGoOn->width() / 2, pGoOn->height() / 2));
                    QTest::mouseClick(pBox, Qt::LeftButton, Qt::NoModifier, c.toPoint());
                }
                else if (nTicks >= 200)
                {
                    pBox->close();
                }
            }
        });
    timer.start();
    QSettings().setValue(kAssertBoxKey, 1);
    ShowAssertBox(report);
    EXPECT_EQ(nShown, 1) << "the box showed and \"Go on\" returned";

    // Off in the settings, and on another thread: printed only.
    QSettings().setValue(kAssertBoxKey, 0);
    ShowAssertBox(report);
    QSettings().setValue(kAssertBoxKey, 1);
    std::thread([&report] { ShowAssertBox(report); }).join();
    EXPECT_EQ(nShown, 1);
    QSettings().remove(kAssertBoxKey);
}
