// The studio's main window drawn under Xvfb on the basic render loop, and
// the program itself as a child process. Regions of grabs are compared with
// the colours the scene must show there; no stored images.
//
// Run under a display (CTest does: xvfb-run); without one the tests skip.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <thread>

#include "Tools/paramcontrol.h"
#include "app/OrvelStart.h"
#include "document/CDataDoc.h"
#include "foundation/assertreport.h"
#include "render/CDataRender.h"
#include "tests/app/app_fixture.h"
#include "tests/app/window_probe.h"
#include "tests/app/link_fixture.h"
#include "tests/app/stop_gate.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/gl_driver.h"
#include "tests/support/test_files.h"

namespace
{
// Only the xcb platform counts as a display; under another one, such as offscreen, the tests skip.
bool HasDisplay()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QImage Opaque(QImage image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

QString Describe(QRgb p)
{
    return QString("(%1, %2, %3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

// The platform's checkerboard is green, the background light steel blue.
testing::AssertionResult IsPlatformColour(const QImage& image, QPoint at)
{
    const QRgb p = image.pixel(at);
    // Green must lead both other channels by more than 8: (100, 120, 105) passes, a grey such as
    // (120, 120, 120) does not.
    if (qGreen(p) > qRed(p) + 8 && qGreen(p) > qBlue(p) + 8)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not platform green at (" << at.x() << ", " << at.y()
                                       << "): " << Describe(p).toStdString();
}

testing::AssertionResult IsBackground(const QImage& image, QPoint at)
{
    const QRgb p = image.pixel(at);
    // Each channel has its own tolerance of 12, so red may run from 164 to 188, green from 184 to
    // 208 and blue from 210 to 234.
    if (std::abs(qRed(p) - 176) <= 12 && std::abs(qGreen(p) - 196) <= 12 &&
        std::abs(qBlue(p) - 222) <= 12)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not the background at (" << at.x() << ", " << at.y()
                                       << "): " << Describe(p).toStdString();
}

// The colour differs from the other by more than a shading step.
testing::AssertionResult Differs(QRgb a, QRgb b)
{
    // The sum over the channels must exceed 40: (100, 100, 100) against (115, 115, 110) gives
    // exactly 40 and still counts as the same colour.
    if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
            std::abs(qBlue(a) - qBlue(b)) >
        40)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << Describe(a).toStdString() << " is " << Describe(b).toStdString();
}

// What QML prints while a window test runs: the engine's binding, type and
// reference errors name a "qrc:" file; console output has the categories
// "qml" and "js".
std::vector<QString> s_qmlWarnings;
// Holds the handler to put back, and also tells TearDown() that the recorder was installed; after
// a skipped SetUp() it is null.
QtMessageHandler s_previousHandler = nullptr;

// Qt takes a plain function here, without an object, which is why the recorded warnings are kept
// at file level. Each message is also passed on, so the test's log stays complete.
void RecordQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The category may be null, and a QLatin1String comparison needs a string to work on.
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    if (type != QtDebugMsg && type != QtInfoMsg &&
        (message.contains(QLatin1String("qrc:")) || category == QLatin1String("qml") ||
         category == QLatin1String("js")))
        s_qmlWarnings.push_back(message);
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

class Window : public AppTest
{
protected:
    void TearDown() override
    {
        // This runs after a skipped SetUp() too. The recorded warnings become failures here, so a
        // test fails on a QML error even when its own checks passed.
        if (s_previousHandler || !s_qmlWarnings.empty())
        {
            // Put back before the window is torn down: what is printed during the destruction is
            // not recorded.
            qInstallMessageHandler(s_previousHandler);
            s_previousHandler = nullptr;
            for (const QString& warning : s_qmlWarnings)
                ADD_FAILURE() << "QML: " << warning.toStdString();
            s_qmlWarnings.clear();
        }
        AppTest::TearDown();
    }

    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "needs a display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
        s_qmlWarnings.clear();
        // Installed before SetUpApp(), so that warnings printed while the QML files load are
        // recorded as well.
        s_previousHandler = qInstallMessageHandler(&RecordQmlWarnings);
        KeepGLDriverLoaded();
        QCoreApplication::setOrganizationName("Halvard");
        QCoreApplication::setApplicationName("Zeno Studio");
        QCoreApplication::setApplicationVersion("3.1.2");
        // Each test starts from the window's defaults, with no companion
        // to contact and no recent file to open.
        {
            // The block ends before the window starts: the destructor of QSettings writes out
            // pending changes, and the window then reads the defaults set here.
            QSettings settings;
            settings.remove(QStringLiteral("ZMF.config"));
            settings.remove(QStringLiteral("width"));
            settings.remove(QStringLiteral("height"));
            settings.setValue(QStringLiteral("ZMF.config/bOnlineMode"), 0);
        }
        SetUpApp(true);
        // An ASSERT that failed in SetUpApp() left only that function; the window used below might
        // be missing.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
        ASSERT_TRUE(WaitUntil([this] { return !m_docStarts.empty(); }, 10000));
        Pump();
        QTest::qWait(100);
    }

    QImage Grab() { return Opaque(m_pWindow->grabWindow()); }

    // Types a line into the command field and presses Enter.
    void Type(const QString& strLine)
    {
        // The field is looked up on each call. When it is missing the ASSERT ends this helper
        // alone, and the test goes on to fail at its next check.
        auto* pField = m_pWindow->findChild<QQuickItem*>("cmdLine");
        ASSERT_NE(pField, nullptr);
        pField->forceActiveFocus();
        // The keys are sent as Latin-1 characters, so the line, including a temporary path in it,
        // has to consist of these.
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
        // The world matrix turns the point first and then pans it; map() also divides by w, which
        // yields coordinates from -1 to 1 for what is in view.
        const QVector3D ndc = (pRender->m_ProjMatrix * pRender->m_ViewMatrix * world).map(p);
        // At 1024 by 720 the point (0.5, 0.5) lands on x = 1.5 / 2 * 1024 = 768 and y = 0.5 / 2 *
        // 720 = 180, y being counted downwards.
        return QPoint(int((ndc.x() + 1) / 2 * m_pWindow->width()),
                      int((1 - ndc.y()) / 2 * m_pWindow->height()));
    }

    // The centre of the platform's box.
    QVector3D PlatformCentre() const
    {
        QVector3D min;
        QVector3D max;
        // A failure is recorded but doesn't stop the test. The z of the result is the middle of
        // the box's height, so a caller that wants the surface sets its own z.
        EXPECT_TRUE(CUIBinder::CurRender()->GetEntitiesBox(kMaskPlat, min, max, false, false));
        return (min + max) / 2;
    }

    QString WriteCube(const std::string& strName, double dSize)
    {
        // One corner is at the origin: a size of 20 fills 0 to 20 on each axis, so the cube's
        // centre is at 10.
        const std::vector<Triangle> triangles =
            BoxTriangles(Point(0, 0, 0), Point(dSize, dSize, dSize));
        EXPECT_TRUE(
            WriteWholeFile(m_dir.File(strName),
                           MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))));
        return QString::fromStdString(m_dir.File(strName));
    }
};
}  // namespace

// --- The window's panels on the real core --------------------------------------------

namespace
{
// Records a failure but still returns null, so callers that go on to use the object check it
// themselves.
QObject* Find(QQuickWindow* pWindow, const char* szName)
{
    QObject* pObject = pWindow->findChild<QObject*>(QString::fromLatin1(szName));
    EXPECT_NE(pObject, nullptr) << szName;
    return pObject;
}

// Items made by a repeater have no object parent, so the search follows
// the item tree.
void CollectItems(QQuickItem* pItem, std::vector<QQuickItem*>& items)
{
    // Parents come before their children, and hidden items are included; who needs visible ones
    // has to filter.
    items.push_back(pItem);
    for (QQuickItem* pChild : pItem->childItems())
        CollectItems(pChild, items);
}

std::vector<QQuickItem*> AllItems(QQuickWindow* pWindow)
{
    std::vector<QQuickItem*> items;
    CollectItems(pWindow->contentItem(), items);
    return items;
}

// A missing item is recorded as a failure here, so this is not the function for checking that
// something is absent.
QQuickItem* FindItem(QQuickWindow* pWindow, const char* szName)
{
    // Popups' items are object children of the window, outside its item
    // tree while closed.
    if (auto* pChild = pWindow->findChild<QQuickItem*>(QString::fromLatin1(szName)))
        return pChild;
    for (QQuickItem* pItem : AllItems(pWindow))
    {
        if (pItem->objectName() == QLatin1String(szName))
            return pItem;
    }
    ADD_FAILURE() << "no item " << szName;
    return nullptr;
}

QPoint Centre(QQuickItem* pItem)
{
    return pItem->mapToScene(QPointF(pItem->width() / 2, pItem->height() / 2)).toPoint();
}

// Clicks a tool button by its picture's name.
void ClickTool(QQuickWindow* pWindow, const char* szName)
{
    // The prefix belongs to the object names of the tool buttons: "move" looks for "tool_move".
    QQuickItem* pCell = FindItem(pWindow, (std::string("tool_") + szName).c_str());
    ASSERT_NE(pCell, nullptr);
    // Far enough from the last click not to make a double click of it.
    QTest::mouseClick(pWindow, Qt::LeftButton, Qt::NoModifier, Centre(pCell), 500);
    QTest::qWait(50);
}

int CountTasks(const CDataDoc* pDoc)
{
    int nCount = 0;
    for (const LayerModelEntity& model : pDoc->m_LayerModels)
        nCount += model.property.type == EntityType::TaskLayersEntity;
    return nCount;
}

int CountTaskFiles(const QString& strFolder)
{
    int nCount = 0;
    // Looks into subfolders too, and a folder that doesn't exist yet counts as 0.
    QDirIterator it(strFolder, {"*.tsk"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        it.next();
        ++nCount;
    }
    return nCount;
}

// What a slice in the window is watched by: the wait dialog's parts, and
// the list's rows and the task files before the slice.
struct SliceWatch
{
    // The pointers are borrowed from the window, and the watch must not outlive it. The numbers
    // are a snapshot and don't follow later changes.
    QObject* pWait = nullptr;
    QQuickItem* pStop = nullptr;
    QQuickItem* pBar = nullptr;
    QObject* pList = nullptr;
    int nRows = 0;
    QString strTasks;
    int nTaskFiles = 0;
};

// Has to be called before the slice starts, since its counts are what the state afterwards is
// compared with. The dialog and its button are returned as found, possibly null, and the tests
// check them before use.
SliceWatch WatchSlice(QQuickWindow* pWindow)
{
    SliceWatch watch;
    watch.pWait = pWindow->findChild<QObject*>("waitDlg");
    watch.pStop = pWindow->findChild<QQuickItem*>("waitStop");
    watch.pBar = FindItem(pWindow, "waitBar");
    watch.pList = Find(pWindow, "modelList");
    // Find() has already recorded a missing list; the test avoids reading through null on top of
    // it.
    watch.nRows = watch.pList ? watch.pList->property("count").toInt() : 0;
    watch.strTasks = ParamControl::GetInstance()->GetPath(QStringLiteral("Temp_Task"));
    watch.nTaskFiles = CountTaskFiles(watch.strTasks);
    return watch;
}

void ClickStop(QQuickWindow* pWindow, const SliceWatch& watch)
{
    // Needs a non-null button in an open dialog. Unlike ClickTool() it doesn't pause before the
    // press, so the click comes while the build is still at the point the test waited for.
    const QPointF centre =
        watch.pStop->mapToScene(QPointF(watch.pStop->width() / 2, watch.pStop->height() / 2));
    QTest::mouseClick(pWindow, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// A stopped slice leaves the document, the task folder and the list as they
// were.
void ExpectNothingOfTheSlice(const CDataDoc* pDoc, const SliceWatch& watch)
{
    // Compared with 0 and not with a count from before, so it fits a document that had no task
    // model when the slice began.
    EXPECT_EQ(CountTasks(pDoc), 0) << "a stopped build leaves no task model";
    EXPECT_EQ(CountTaskFiles(watch.strTasks), watch.nTaskFiles) << "and no task file";
    EXPECT_EQ(watch.pList->property("count").toInt(), watch.nRows) << "the list is unchanged";
}
}  // namespace

TEST_F(Window, StartsWithTitleSizeAndThePlatform)
{
    EXPECT_EQ(m_pWindow->title(), "Zeno Studio 3.1.2");
    EXPECT_EQ(m_pWindow->objectName(), "Main QML Window");
    EXPECT_EQ(m_pWindow->size(), QSize(1024, 720));
    EXPECT_EQ(m_docStarts.size(), 1u);
    // The streamed text is evaluated only when the check fails, so front() isn't called on an
    // empty list of reports.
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
    // With a platform from 0 to 200, c is 100 and q is 50, so the points lie at 50 and 150 on each
    // axis, well inside the edges.
    const QVector3D q = (max - min) / 4;
    for (const QVector3D& p : {c, c + QVector3D(q.x(), q.y(), 0), c - QVector3D(q.x(), q.y(), 0),
                               c + QVector3D(q.x(), -q.y(), 0)})
        EXPECT_TRUE(IsPlatformColour(image, Pixel(QVector3D(p.x(), p.y(), min.z()))));
    // Fixed window positions, which hold for the default size of 1024 by 720 checked above.
    for (const QPoint& p : {QPoint(1010, 100), QPoint(1010, 360), QPoint(900, 650)})
        EXPECT_TRUE(IsBackground(image, p));
}

TEST_F(Window, TypedCommandsOpenAndSliceAModel)
{
    const QVector3D c = PlatformCentre();
    const QString strCube = WriteCube("cube.stl", 20);
    const QPoint at = Pixel(QVector3D(c.x(), c.y(), 0));
    // The platform's colour, taken before a model covers it; the later grabs are compared with
    // this value.
    const QRgb before = Grab().pixel(at);

    // The model is placed where its file puts it: a 20 mm cube from the
    // origin; it is moved to the platform's centre through its record.
    Type("open entity " + strCube);
    // Delivers what the typed line has queued before the document is looked at.
    Pump();
    CDataDoc* pDoc = CUIBinder::CurDoc();
    ASSERT_EQ(pDoc->m_Meshes.size(), 1u) << "the typed line opened the file";
    const int nID = pDoc->m_Meshes.front().mesh.m_nEntityID;
    ShaderData* pRecord = CUIBinder::CurRender()->FindShaderData(nID);
    ASSERT_NE(pRecord, nullptr);
    pRecord->transMatrix.setToIdentity();
    // The cube's centre is 10 from its corner on each axis. With the platform's centre at 100 the
    // cube then reaches from 90 to 110.
    pRecord->transMatrix.translate(c.x() - 10, c.y() - 10, 0);
    CUIBinder::CurRender()->SelectModels(true, {nID});
    CUIBinder::CurRender()->UpdateRender();
    QTest::qWait(100);
    // The centre of the cube's upper face. This is another window pixel than the one sampled
    // before, as it is 20 higher in the scene.
    const QPoint top = Pixel(QVector3D(c.x(), c.y(), 20));
    const QImage withModel = Grab();
    EXPECT_TRUE(Differs(withModel.pixel(top), before)) << "the model hides the platform";

    // "slice" typed: the wait dialog with its bar, then the task model.
    QObject* pWait = m_pWindow->findChild<QObject*>("waitDlg");
    QQuickItem* pBar = m_pWindow->findChild<QQuickItem*>("waitBar");
    ASSERT_NE(pWait, nullptr);
    ASSERT_NE(pBar, nullptr);
    Type("slice");
    // Checked without running the event loop in between: the request for the wait dialog is made
    // while the typed line is being handled.
    ASSERT_EQ(m_waits.size(), 1u);
    // A cube this small may be sliced before the dialog has finished opening, so the end of the
    // build also ends the wait.
    EXPECT_TRUE(WaitUntil(
        [&] { return pWait->property("opened").toBool() || !m_pProcessor->IsBuilding(); }, 10000));
    // The dialog's picture is checked only while the build is still running; otherwise the dialog
    // may already be on its way out.
    if (m_pProcessor->IsBuilding())
    {
        const QImage waiting = Grab();
        const QPointF barCentre = pBar->mapToScene(QPointF(pBar->width() / 2, pBar->height() / 2));
        EXPECT_TRUE(pBar->isVisible());
        EXPECT_FALSE(IsBackground(waiting, barCentre.toPoint())) << "the dialog shows";
    }
    ASSERT_TRUE(WaitUntil([&] { return !m_pProcessor->IsBuilding(); }, 120000));
    // The dialog closes some time after the build has ended, and it must be gone before the grab,
    // or its pixels would be compared instead of the model's.
    ASSERT_TRUE(WaitUntil([&] { return !pWait->property("visible").toBool(); }, 5000));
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
// Runs the program with a home, settings and data of its own in a temporary folder, so that it
// neither reads nor changes those of the person running the tests.
class WindowChild : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!HasDisplay())
            GTEST_SKIP() << "needs a display";
        const QString strHome = QString::fromStdString(m_dir.Path());
        // QSettings looks for its file under the organization's name within XDG_CONFIG_HOME, so
        // this folder and the file's name must match the names the program sets.
        QDir().mkpath(strHome + "/config/Halvard");
        QDir().mkpath(strHome + "/runtime");
        // A runtime directory has to be accessible to its owner alone, as the XDG specification
        // demands; Qt complains about other permissions.
        QFile::setPermissions(strHome + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No assertion box in a run nobody watches.
        ASSERT_TRUE(WriteWholeFile((strHome + "/config/Halvard/Zeno Studio.conf").toStdString(),
                                   "[ZMF.config]\nbAssertBox=0\nmaxPromptLine=6\n"));
        // Starts from the tests' own environment, which keeps DISPLAY and with it the connection
        // to Xvfb.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", strHome);
        env.insert("XDG_CONFIG_HOME", strHome + "/config");
        env.insert("XDG_DATA_HOME", strHome + "/data");
        env.insert("XDG_RUNTIME_DIR", strHome + "/runtime");
        env.insert("QT_QPA_PLATFORM", "xcb");
        // Read by builds with AddressSanitizer and ignored by others. With leak detection off, a
        // leak report can't change the exit code that a test compares with 0.
        env.insert("ASAN_OPTIONS", "detect_leaks=0:strict_string_checks=0");
        m_process.setProcessEnvironment(env);
        m_process.setProgram(HV_ORVEL_PATH);
    }
    void TearDown() override
    {
        // A test may leave the program running on purpose. It is ended and waited for here, before
        // the temporary folder it works in is removed.
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    TempDir m_dir;
    // Declared after the folder and thus destroyed before it.
    QProcess m_process;
};
}  // namespace

TEST_F(WindowChild, RepaintExitEndsWithZero)
{
    m_process.start();
    ASSERT_TRUE(m_process.waitForStarted(10000));
    // Both commands go in one line. The input is left open afterwards, so the program ends because
    // of "exit" and not because its input has ended.
    m_process.write("repaint exit\n");
    ASSERT_TRUE(m_process.waitForFinished(60000)) << "exit ends the program";
    // Checked first because the exit code means something only after a normal exit.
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
    // The null device ends the input at once, as for a program started from a desktop without a
    // terminal.
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.start();
    ASSERT_TRUE(m_process.waitForStarted(10000));
    // The expected result is the timeout, so this test takes at least these 5 seconds.
    EXPECT_FALSE(m_process.waitForFinished(5000)) << "the ended input leaves the window open";
    EXPECT_EQ(m_process.state(), QProcess::Running);
}

TEST_F(Window, StopInTheWaitDialogCancelsTheBuild)
{
    // A tall, wide model: many layers with much infill, so the dialog is up
    // long enough after its bar first moves to press its button.
    const std::vector<Triangle> triangles = BoxTriangles(Point(10, 10, 0), Point(90, 90, 180));
    // The box measures 80 by 80 by 180 mm, against the cubes of 10 to 30 mm in the other tests.
    ASSERT_TRUE(WriteWholeFile(m_dir.File("tall.stl"),
                               MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))));
    Type("open entity " + QString::fromStdString(m_dir.File("tall.stl")));
    Pump();
    CDataDoc* pDoc = CUIBinder::CurDoc();
    ASSERT_EQ(pDoc->m_Meshes.size(), 1u);
    CUIBinder::CurRender()->SelectModels(true, {pDoc->m_Meshes.front().mesh.m_nEntityID});
    Pump();
    // Taken after the model is listed and before the slice, so that nRows includes the model's row
    // but no task's.
    const SliceWatch watch = WatchSlice(m_pWindow.get());
    ASSERT_NE(watch.pWait, nullptr);
    ASSERT_NE(watch.pStop, nullptr);
    ASSERT_NE(watch.pList, nullptr);
    Type("slice");
    // The build is already marked as running when the typed line returns, so no wait is needed
    // here.
    ASSERT_TRUE(m_pProcessor->IsBuilding());
    ASSERT_TRUE(WaitUntil([&] { return watch.pWait->property("opened").toBool(); }, 10000));
    // Stop is pressed while the engine still works.
    ASSERT_TRUE(m_pProcessor->IsBuilding()) << "the build is long enough to be stopped";
    ClickStop(m_pWindow.get(), watch);
    // The click is handled before mouseClick returns, so the flag can be read at once. It is
    // atomic because the build's worker thread reads it too.
    EXPECT_EQ(pDoc->m_nCancel.load(), 1) << "the button sent \"cancel\"";
    // Setting the flag doesn't end the build by itself: the worker stops when it next looks at it.
    ASSERT_TRUE(WaitUntil([&] { return !m_pProcessor->IsBuilding(); }, 120000));
    EXPECT_TRUE(WaitUntil([&] { return !watch.pWait->property("visible").toBool(); }, 5000));
    Pump();
    ExpectNothingOfTheSlice(pDoc, watch);

    // The next slice runs to its end, its bar moving in the dialog, and
    // lists its task.
    Type("slice");
    // Holds the highest value seen so far, and while it is 0 it marks that the bar hasn't been
    // caught moving yet.
    double dShown = 0;
    bool bBarDrawn = false;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            // Grabs are slow, so one is made only at the first value above 0: with 0, 3 and 40
            // seen in turn, the window is grabbed at 3.
            const double dValue = watch.pBar->property("value").toDouble();
            if (dValue > 0 && dShown == 0 && watch.pWait->property("visible").toBool())
                bBarDrawn = !IsBackground(Grab(), Centre(watch.pBar));
            dShown = std::max(dShown, dValue);
            return !m_pProcessor->IsBuilding();
        },
        300000));
    EXPECT_GT(dShown, 0) << "the bar followed the build's progress";
    EXPECT_TRUE(bBarDrawn) << "the dialog shows its bar";
    Pump();
    // One and not two: the stopped slice before it has added nothing.
    EXPECT_EQ(CountTasks(pDoc), 1);
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            // The row arrives through queued calls, so they are delivered at each try before the
            // count is read.
            Pump();
            return watch.pList->property("count").toInt() == watch.nRows + 1;
        },
        5000))
        << "the task row";
}

TEST_F(Window, AStopWhileTheBarIsFullStillWins)
{
    CDataDoc* pDoc = CUIBinder::CurDoc();
    const int nID = OpenCube(*m_pProcessor, *pDoc, m_dir, "cube.stl", 30, 30);
    ASSERT_GT(nID, 0);
    Pump();
    CUIBinder::CurRender()->SelectModels(true, {nID});
    Pump();
    const SliceWatch watch = WatchSlice(m_pWindow.get());
    ASSERT_NE(watch.pStop, nullptr);
    ASSERT_NE(watch.pBar, nullptr);

    // The worker waits as its task save starts, the engine done: the bar
    // is full when Stop is pressed in the dialog.
    StopGate gate(BuildPoint::SaveStart);
    // Set before the slice begins, while no worker is reading it. The hook refers to the gate, so
    // it must not be called once the gate is gone.
    pDoc->m_pBuildControl->onPoint = gate.Hook();
    Type("slice");
    ASSERT_TRUE(m_pProcessor->IsBuilding());
    // The worker blocks in its own thread, so the event loop here runs on and the dialog keeps
    // working while the build stands still.
    ASSERT_TRUE(WaitUntil([&] { return gate.Reached(); }, 120000));
    // These 10 seconds fit within the 60 that the gate holds the worker, so the build can't go on
    // while the bar is still being awaited.
    const bool bFull = WaitUntil(
        [&]
        {
            return watch.pWait->property("opened").toBool() &&
                   watch.pBar->property("value").toDouble() >= 90;
        },
        10000);
    EXPECT_TRUE(bFull) << "the bar shows " << watch.pBar->property("value").toDouble();
    ClickStop(m_pWindow.get(), watch);
    // Checked before the release: the worker finds the flag already set when it goes on to save
    // its task.
    EXPECT_EQ(pDoc->m_nCancel.load(), 1) << "the button sent \"cancel\"";
    gate.Release();
    ASSERT_TRUE(WaitUntil([&] { return !m_pProcessor->IsBuilding(); }, 120000));
    // Removed once the build is over, because the second slice below would otherwise enter the
    // gate again.
    pDoc->m_pBuildControl->onPoint = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return !watch.pWait->property("visible").toBool(); }, 5000));
    Pump();
    ExpectNothingOfTheSlice(pDoc, watch);

    // The window is as before the slice: the next one lists its task.
    CUIBinder::CurRender()->SelectModels(true, {nID});
    Type("slice");
    ASSERT_TRUE(WaitUntil([&] { return !m_pProcessor->IsBuilding(); }, 120000));
    Pump();
    EXPECT_EQ(CountTasks(pDoc), 1);
    // One file more than before both slices, so the stopped one has left none behind.
    EXPECT_EQ(CountTaskFiles(watch.strTasks), watch.nTaskFiles + 1);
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
    // Every 50 ms, so the limit of 200 ticks used below comes to about 10 seconds.
    timer.setInterval(50);
    QObject::connect(
        &timer, &QTimer::timeout,
        [&]()
        {
            ++nTicks;
            for (QWindow* pWindow : QGuiApplication::topLevelWindows())
            {
                auto* pBox = qobject_cast<QQuickWindow*>(pWindow);
                // A box that isn't exposed yet can't take a click; it is left for the next tick.
                if (!pBox || pBox->objectName() != "assertBox" || !pBox->isExposed())
                    continue;
                auto* pGoOn = pBox->findChild<QQuickItem*>("assertGoOn");
                if (pGoOn && nTicks < 200)
                {
                    // Counts presses, not boxes: a total of 1 says that the first press was enough
                    // to close the box.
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
    // Started before the box is asked for, since ShowAssertBox() returns only after the box is
    // closed and its own loop has to deliver the ticks.
    timer.start();
    QSettings().setValue(kAssertBoxKey, 1);
    ShowAssertBox(report);
    EXPECT_EQ(nShown, 1) << "the box showed and \"Go on\" returned";

    // Off in the settings, and on another thread: printed only.
    QSettings().setValue(kAssertBoxKey, 0);
    // If a box did appear here, the timer would press its button and the count below would become
    // 2.
    ShowAssertBox(report);
    QSettings().setValue(kAssertBoxKey, 1);
    // This thread waits in join() and handles no events, so the call has to return without any
    // help from the GUI thread.
    std::thread([&report] { ShowAssertBox(report); }).join();
    EXPECT_EQ(nShown, 1);
    // The key is removed so that later tests find the default and not the value set here.
    QSettings().remove(kAssertBoxKey);
}

TEST_F(Window, ShowsItsBarsAndPanelsInPlace)
{
    QObject* pBar = Find(m_pWindow.get(), "mainToolBar");
    ASSERT_NE(pBar, nullptr);
    // The 18 buttons are counted twice, in the bar's model and then among the visible items, so an
    // entry without a shown button is noticed.
    EXPECT_EQ(pBar->property("btnModel").toList().size(), 18);
    int nButtons = 0;
    for (QQuickItem* pItem : AllItems(m_pWindow.get()))
        nButtons += pItem->objectName().startsWith("tool_") && pItem->isVisible();
    EXPECT_EQ(nButtons, 18);
    const QImage image = Grab();
    // The left panel, the tool column, the top bar and the bottom bar lie
    // over the view.
    QQuickItem* pOpen = FindItem(m_pWindow.get(), "tool_load");
    ASSERT_NE(pOpen, nullptr);
    // One point on each part, in the order left panel, tool column, top bar and bottom bar; three
    // of them hold for the default window size.
    for (const QPoint& p : {QPoint(150, 600), Centre(pOpen), QPoint(700, 20), QPoint(700, 705)})
        EXPECT_FALSE(IsBackground(image, p)) << p.x() << ", " << p.y();
    QQuickItem* pLeft = FindItem(m_pWindow.get(), "leftRect");
    ASSERT_NE(pLeft, nullptr);
    EXPECT_EQ(pLeft->width(), 300);
    EXPECT_EQ(FindItem(m_pWindow.get(), "winBottom")->y(), 720 - 30);
    // The size the user gives the window is kept for the next start.
    m_pWindow->resize(1000, 700);
    // Polled because the size need not be stored at the moment of the resize. Both values must
    // match in the same look.
    EXPECT_TRUE(WaitUntil(
        []
        {
            return QSettings().value(QStringLiteral("width")).toInt() == 1000 &&
                   QSettings().value(QStringLiteral("height")).toInt() == 700;
        },
        3000));
}

TEST_F(Window, PanelsMenusAndDialogsOpenWithoutWarnings)
{
    // Nothing is checked in this loop: a fault shows up as a QML warning, which TearDown() turns
    // into a failure. "clip" stands last twice, so its button is also clicked while its tool is
    // the current one.
    for (const char* szTool :
         {"move", "rotate", "scale", "flip", "view", "display", "clip", "clip"})
    {
        ClickTool(m_pWindow.get(), szTool);
        QTest::qWait(50);
    }
    for (const char* szDialog :
         {"optionsDlg", "scaleToDlg", "configDlg", "rangeDlg", "paramInputDlg", "baseModelDlg"})
    {
        QObject* pDialog = Find(m_pWindow.get(), szDialog);
        ASSERT_NE(pDialog, nullptr);
        QMetaObject::invokeMethod(pDialog, "open");
        EXPECT_TRUE(WaitUntil([&] { return pDialog->property("opened").toBool(); }, 2000))
            << szDialog;
        // Closed and waited for before the next one opens, so that two dialogs don't overlap.
        QMetaObject::invokeMethod(pDialog, "close");
        EXPECT_TRUE(WaitUntil([&] { return !pDialog->property("visible").toBool(); }, 2000));
    }
    QObject* pMenus = Find(m_pWindow.get(), "contentMenu");
    for (const char* szMenu : {"menu2", "menuSup"})
    {
        // The menus are reached through properties of the object that holds them, not by a name of
        // their own.
        auto* pMenu = pMenus->property(szMenu).value<QObject*>();
        ASSERT_NE(pMenu, nullptr);
        QMetaObject::invokeMethod(pMenu, "open");
        EXPECT_TRUE(WaitUntil([&] { return pMenu->property("opened").toBool(); }, 2000));
        QMetaObject::invokeMethod(pMenu, "close");
        QTest::qWait(100);
    }
    QObject* pFileMenu = Find(m_pWindow.get(), "fileMenu");
    QMetaObject::invokeMethod(pFileMenu, "open");
    EXPECT_TRUE(WaitUntil([&] { return pFileMenu->property("opened").toBool(); }, 2000));
    QMetaObject::invokeMethod(pFileMenu, "close");
    QTest::qWait(100);
    // The print button (as if a real printer were chosen) without a
    // model: the numbered message, no panel.
    QObject* pBar = Find(m_pWindow.get(), "mainToolBar");
    auto* pPrint = pBar->property("btnPrint").value<QObject*>();
    ASSERT_NE(pPrint, nullptr);
    EXPECT_FALSE(pPrint->property("enabled").toBool());
    // The button is disabled by default, as checked above, and a disabled one wouldn't react to
    // the click.
    pPrint->setProperty("enabled", true);
    ClickTool(m_pWindow.get(), "print");
    QObject* pMsg = Find(m_pWindow.get(), "msgDialog");
    EXPECT_TRUE(WaitUntil([&] { return pMsg->property("opened").toBool(); }, 2000));
    // The message's number serves as the key of its text in the translations.
    EXPECT_EQ(pMsg->property("text").toString(), ParamControl::GetInstance()->trans_QStr("-400"));
    // The refused print leaves no tool chosen, so the bar is as it was before the click.
    EXPECT_EQ(pBar->property("curIdx").toInt(), -1);
    EXPECT_FALSE(Find(m_pWindow.get(), "printEditor")->property("visible").toBool());
}

TEST_F(Window, TypedOpenListsTheCubeAndTheMovePanelMovesIt)
{
    const QString strCube = WriteCube("cube.stl", 20);
    Type("open entity " + strCube);
    Pump();
    QTest::qWait(50);
    Pump();
    QObject* pList = Find(m_pWindow.get(), "modelList");
    ASSERT_TRUE(WaitUntil([&] { return pList->property("count").toInt() == 1; }, 2000));
    auto* pModel = qobject_cast<QAbstractItemModel*>(pList);
    ASSERT_NE(pModel, nullptr);
    // The role is found by its name because its number is the model's own affair; index 0 is the
    // one row just listed.
    EXPECT_EQ(pModel->data(pModel->index(0, 0), pModel->roleNames().key("name")).toString(),
              "cube.stl");
    // The path opened is the first recent file, once.
    QObject* pConfig = m_pWindow->property("appConfig").value<QObject*>();
    // The recent files are stored as one string with '*' between the paths. The latest must come
    // first and must not appear again further down.
    const QStringList recent = pConfig->property("recentFilePath").toString().split('*');
    EXPECT_EQ(recent.front(), strCube);
    EXPECT_EQ(recent.count(strCube), 1);

    // Move, then "2,5" typed and Enter: the core moves by 2.5 mm along x.
    CDataDoc* pDoc = CUIBinder::CurDoc();
    ASSERT_EQ(pDoc->m_Meshes.size(), 1u);
    CUIBinder::CurRender()->SelectModels(true, {pDoc->m_Meshes.front().mesh.m_nEntityID});
    // Read before the move, since opening the file may have counted as a transform already.
    const int nMoves = m_pProcessor->LastTransform().nCount;
    ClickTool(m_pWindow.get(), "move");
    QQuickItem* pField = FindItem(m_pWindow.get(), "inputFiled");
    ASSERT_NE(pField, nullptr);
    // Keys go to the item with the focus, so typing before the field has it would lose them.
    ASSERT_TRUE(WaitUntil([&] { return pField->hasActiveFocus(); }, 2000));
    // Selects what the field holds, so the typed number replaces it rather than being added to it.
    QTest::keyClick(m_pWindow.get(), Qt::Key_A, Qt::ControlModifier);
    for (const char c : std::string("2,5"))
        QTest::keyClick(m_pWindow.get(), c);
    QTest::keyClick(m_pWindow.get(), Qt::Key_Return);
    Pump();
    EXPECT_EQ(m_pProcessor->LastTransform().nCount, nMoves + 1);
    // The comma is taken as a decimal point; y and z stay 0, as nothing was typed for them.
    EXPECT_EQ(m_pProcessor->LastTransform().vector, QVector3D(2.5f, 0, 0));
    ClickTool(m_pWindow.get(), "move");
}

TEST_F(Window, MarkupInPromptsIsShownAsText)
{
    // Anything the window fetched would knock on this server.
    QTcpServer server;
    // No port is given, so the system picks a free one, which is then written into the text's
    // link.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int nConnections = 0;
    QObject::connect(&server, &QTcpServer::newConnection,
                     [&]
                     {
                         ++nConnections;
                         // The connection belongs to the server object until it is taken; deleting
                         // it closes it, and counting is all that is needed.
                         delete server.nextPendingConnection();
                     });
    const QString strText =
        QStringLiteral("<img src=\"http://127.0.0.1:%1/x.png\"> model").arg(server.serverPort());
    // The two calls differ only in their number. After both, the prompt list and the message
    // dialog each hold the text.
    QMetaObject::invokeMethod(m_pWindow.get(), "receivePrompt", Q_ARG(QString, strText),
                              Q_ARG(int, 2));
    QMetaObject::invokeMethod(m_pWindow.get(), "receivePrompt", Q_ARG(QString, strText),
                              Q_ARG(int, 3));
    // A text shown as markup would request its picture while it is laid out or drawn, so there is
    // a wait on both sides of the grab.
    QTest::qWait(500);
    Grab();
    QTest::qWait(200);
    EXPECT_EQ(nConnections, 0) << "the text fetched nothing";
    const QStringList lines = m_pWindow->property("promptList").toStringList();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().contains("&lt;img src=")) << lines.back().toStdString();
    QObject* pMsg = Find(m_pWindow.get(), "msgDialog");
    EXPECT_TRUE(pMsg->property("visible").toBool());
    // The dialog keeps the text unchanged, whereas the prompt list holds it with its angle bracket
    // escaped. In neither may it act as markup.
    EXPECT_EQ(pMsg->property("text").toString(), strText);
    QMetaObject::invokeMethod(pMsg, "close");
}

TEST_F(Window, RightClickOpensTheMenuOfTheModeAndCopies)
{
    const QString strCube = WriteCube("cube.stl", 10);
    Type("open entity " + strCube);
    Pump();
    CDataDoc* pDoc = CUIBinder::CurDoc();
    ASSERT_EQ(pDoc->m_Meshes.size(), 1u);
    CUIBinder::CurRender()->SelectModels(true, {pDoc->m_Meshes.front().mesh.m_nEntityID});
    QObject* pMenus = Find(m_pWindow.get(), "contentMenu");
    auto* pModelMenu = pMenus->property("menu2").value<QObject*>();
    auto* pSupMenu = pMenus->property("menuSup").value<QObject*>();
    const QPoint at(900, 400);
    // The click with Shift comes first, while no menu has been open yet, so a visible menu could
    // only be its doing.
    QTest::mouseClick(m_pWindow.get(), Qt::RightButton, Qt::ShiftModifier, at, 500);
    QTest::qWait(100);
    EXPECT_FALSE(pModelMenu->property("visible").toBool()) << "Shift opens nothing";
    QTest::mouseClick(m_pWindow.get(), Qt::RightButton, Qt::NoModifier, at, 500);
    ASSERT_TRUE(WaitUntil([&] { return pModelMenu->property("opened").toBool(); }, 2000));
    EXPECT_FALSE(pSupMenu->property("visible").toBool());
    // "Copy", "3": three copies of the selected cube.
    QObject* pCopy = Find(m_pWindow.get(), "copyMenu");
    QQuickItem* pThree = nullptr;
    // Entries count from 0, so index 2 is the third one, "3".
    QMetaObject::invokeMethod(pCopy, "itemAt", Q_RETURN_ARG(QQuickItem*, pThree), Q_ARG(int, 2));
    ASSERT_NE(pThree, nullptr);
    // Emits the entry's signal directly, which spares the test opening the submenu and waiting for
    // it.
    QMetaObject::invokeMethod(pThree, "triggered");
    Pump();
    // The cube itself and its three copies.
    EXPECT_EQ(pDoc->m_Meshes.size(), 4u);
    QMetaObject::invokeMethod(pModelMenu, "close");
}

TEST_F(Window, OptionsAskForARestartAndStoreTheLanguage)
{
    QObject* pConfig = m_pWindow->property("appConfig").value<QObject*>();
    // Set before the dialog opens, because opening is what replaces a language that isn't offered.
    pConfig->setProperty("nLangId", 2);
    QObject* pOptions = Find(m_pWindow.get(), "optionsDlg");
    QMetaObject::invokeMethod(pOptions, "open");
    ASSERT_TRUE(WaitUntil([&] { return pOptions->property("opened").toBool(); }, 2000));
    EXPECT_EQ(pConfig->property("nLangId").toInt(), 0) << "2 is not offered: English";
    auto* pCombo = pOptions->property("langCombo").value<QObject*>();
    EXPECT_EQ(pCombo->property("currentIndex").toInt(), 0);
    // The position in the list and the stored number are different things: entry 3 is stored as 5,
    // as the check below shows.
    pCombo->setProperty("currentIndex", 3);
    QMetaObject::invokeMethod(pOptions, "acceptChoice");
    EXPECT_EQ(pConfig->property("nLangId").toInt(), 5);
    QObject* pMsg = Find(m_pWindow.get(), "msgDialog");
    ASSERT_TRUE(WaitUntil([&] { return pMsg->property("opened").toBool(); }, 2000));
    EXPECT_EQ(
        pMsg->property("text").toString(),
        ParamControl::GetInstance()->trans_QStr("Please restart the app to apply this setting"));
    QTest::qWait(100);
    const QImage image = Grab();
    // The dialog itself is no visual item; its content item has the place whose centre is sampled.
    auto* pMsgItem = qobject_cast<QQuickItem*>(pMsg->property("contentItem").value<QObject*>());
    ASSERT_NE(pMsgItem, nullptr);
    EXPECT_FALSE(IsBackground(image, Centre(pMsgItem))) << "the message shows";
    QMetaObject::invokeMethod(pMsg, "close");

    // The choice is in the settings store (the closing handler's calls of
    // the facade are checked on the recording fake, app.Qml).
    EXPECT_TRUE(WaitUntil(
        [] { return QSettings().value(QStringLiteral("ZMF.config/nLangId")).toInt() == 5; }, 3000));
}
