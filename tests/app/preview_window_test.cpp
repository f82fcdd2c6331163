// The preview colour panel in the real main window on a sliced cube (suite
// WindowPreview, run with app.Window under Xvfb): where the panel shows,
// what its choices store, and what the layer view then draws, read from
// grabbed pixels.

#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>
#include <QSettings>
#include <QTest>
#include <QVector3D>
#include <functional>

#include "Tools/paramcontrol.h"
#include "document/CDataDoc.h"
#include "render/CDataRender.h"
#include "tests/app/app_fixture.h"
#include "tests/app/link_fixture.h"
#include "tests/app/window_probe.h"

namespace
{
class WindowPreview : public ShownWindowTest
{
protected:
    void SetUp() override
    {
        PrepareStart();
        if (IsSkipped())
            return;
        StartWindow();
        if (HasFatalFailure())
            return;
        m_savedGeneral = m_pFacade->m_CfgManager.GetGeneralConfig();
        m_pFacade->m_CfgManager.GetGeneralConfig().SetIntValue("Support Enable", 0);
        m_pFacade->m_CfgManager.GetGeneralConfig().SetIntValue("Raft Enable", 0);
    }
    void TearDown() override
    {
        if (m_pFacade && !m_savedGeneral.m_Root.empty())
            m_pFacade->m_CfgManager.GetGeneralConfig() = m_savedGeneral;
        ShownWindowTest::TearDown();
    }

    // The platform's centre, once the renderer has drawn the platform.
    QVector3D PlatformCentre() const
    {
        QVector3D min;
        QVector3D max;
        EXPECT_TRUE(WaitUntil(
            [&]
            { return CUIBinder::CurRender()->GetEntitiesBox(kMaskPlat, min, max, false, false); },
            5000));
        return (min + max) / 2;
    }

    // A 20 mm cube at the platform's centre, sliced into its task.
    void SliceCube()
    {
        const QVector3D c = PlatformCentre();
        CDataDoc* pDoc = CUIBinder::CurDoc();
        ASSERT_GT(OpenCube(*m_pProcessor, *pDoc, m_dir, "cube.stl", c.x() - 10, c.y() - 10), 0);
        m_pProcessor->ProcessCmd("slice");
        ASSERT_TRUE(WaitUntil([&] { return !m_pProcessor->IsBuilding(); }, 120000));
        Pump();
        QObject* pWait = FindObject(*m_pWindow, "waitDlg");
        ASSERT_TRUE(WaitClosed(pWait, 5000));
        QTest::qWait(200);
    }

    QQuickItem* Item(const char* szName)
    {
        return FindItem(*m_pWindow, QString::fromLatin1(szName));
    }

    // Only the layers up to the middle of the cube shown, with the layer
    // slider's upper handle: its top layer shows the infill.
    void ShowLowerHalf()
    {
        QObject* pSlider = FindObject(*m_pWindow, "layerSlider");
        ASSERT_NE(pSlider, nullptr);
        // The layer count follows the layer height that the configuration
        // holds.
        const int nHalf = pSlider->property("to").toInt() / 2;
        ASSERT_GT(nHalf, 5);
        ASSERT_TRUE(QMetaObject::invokeMethod(pSlider, "moveSecond", Q_ARG(QVariant, nHalf),
                                              Q_ARG(QVariant, true)));
        QTest::qWait(300);
    }

    // Where the cube shows in the window, with a margin.
    QRect CubeRect() const
    {
        const QVector3D c = PlatformCentre();
        QRect rect;
        for (float dx : {-10.f, 10.f})
            for (float dy : {-10.f, 10.f})
                for (float z : {0.f, 20.f})
                {
                    const QPoint p = ScenePixel(*m_pWindow, QVector3D(c.x() + dx, c.y() + dy, z));
                    rect = rect.united(QRect(p, QSize(1, 1)));
                }
        return rect.adjusted(-4, -4, 4, 4);
    }

    // Shares of the cube's region drawn in a colour class.
    double Share(const std::function<bool(QRgb)>& pred)
    {
        return ShareOf(GrabOpaque(*m_pWindow), CubeRect(), pred);
    }

    QString Stored(const char* szKey)
    {
        return QSettings().value(QStringLiteral("ZMF.config/") + szKey).toString();
    }

    CParamTree m_savedGeneral;
};
}  // namespace

namespace
{
// The outer perimeters' default red, the infill's default yellow (the
// top layers' amber has far less green) and a blue.
bool IsPerimeterRed(QRgb p)
{
    return qRed(p) > 170 && qGreen(p) < 120 && qBlue(p) < 70;
}
bool IsInfillYellow(QRgb p)
{
    return qRed(p) > 170 && qGreen(p) > 170 && qBlue(p) < 120;
}
bool IsBlue(QRgb p)
{
    return qBlue(p) > 140 && qBlue(p) > qRed(p) + 60 && qBlue(p) > qGreen(p) + 40;
}
}  // namespace

TEST_F(WindowPreview, ThePanelShowsAtTheTopRightOnlyWithTheLayerView)
{
    QQuickItem* pPanel = Item("layerColors");
    ASSERT_NE(pPanel, nullptr);
    EXPECT_FALSE(pPanel->isVisible()) << "no layer view at start";
    SliceCube();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(m_pFacade->show2D(), 1) << "the slice shows its layers";
    ASSERT_TRUE(WaitUntil([&] { return pPanel->isVisible(); }, 2000));

    // At the top right, below the top bar, every row above the bottom bar.
    const QRectF rect = pPanel->mapRectToScene(QRectF(0, 0, pPanel->width(), pPanel->height()));
    QQuickItem* pTop = Item("topBar");
    QQuickItem* pBottom = Item("winBottom");
    ASSERT_NE(pTop, nullptr);
    ASSERT_NE(pBottom, nullptr);
    EXPECT_NEAR(rect.right(), m_pWindow->width() - 10, 1.0);
    EXPECT_GE(rect.top(), pTop->height());
    EXPECT_LT(rect.top(), pTop->height() + 60);
    EXPECT_LE(rect.bottom(), pBottom->y()) << "the last colour row is not under the bar";
    // One mode and one scheme are chosen: the two choices do not exclude
    // each other.
    EXPECT_TRUE(Item("geomode_0")->property("checked").toBool());
    EXPECT_TRUE(Item("colormode_0")->property("checked").toBool());
    ASSERT_TRUE(ClickItem(*m_pWindow, Item("colormode_2")));
    EXPECT_TRUE(WaitUntil([&] { return Stored("colormode") == "2"; }, 3000));
    EXPECT_TRUE(Item("geomode_0")->property("checked").toBool()) << "the mode stays chosen";
    EXPECT_FALSE(Item("colormode_0")->property("checked").toBool());
    ASSERT_TRUE(ClickItem(*m_pWindow, Item("colormode_0")));
    EXPECT_TRUE(WaitUntil([&] { return Stored("colormode") == "0"; }, 3000));
    EXPECT_TRUE(Item("geomode_0")->property("checked").toBool());

    // What a person sees: the first row's swatch in the outer perimeters'
    // red and the last row's in its purple, inside the panel's grey.
    QQuickItem* pFirst = Item("swatch_0");
    QQuickItem* pLast = Item("swatch_9");
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pLast, nullptr);
    const QPoint first = pFirst->mapToScene(QPointF(6, 4)).toPoint();
    const QPoint last = pLast->mapToScene(QPointF(6, 4)).toPoint();
    const QImage shown = GrabOpaque(*m_pWindow);
    EXPECT_LT(ColourDistance(shown.pixel(first), qRgb(0xFF, 0x45, 0x22)), 40);
    EXPECT_LT(ColourDistance(shown.pixel(last), qRgb(0x8B, 0x00, 0x8B)), 40);

    // The view's "Model" switch turns the layer view off: the panel goes
    // and the view shows where it was.
    m_pProcessor->ProcessCmd("view 2d off");
    ASSERT_TRUE(WaitUntil([&] { return !pPanel->isVisible(); }, 2000));
    QTest::qWait(100);
    const QImage hidden = GrabOpaque(*m_pWindow);
    EXPECT_GT(ColourDistance(hidden.pixel(first), qRgb(0xFF, 0x45, 0x22)), 100);
    EXPECT_LT(ColourDistance(hidden.pixel(first), qRgb(176, 196, 222)), 40) << "the background";
    m_pProcessor->ProcessCmd("view 2d t");
    EXPECT_TRUE(WaitUntil([&] { return pPanel->isVisible(); }, 2000));
}

TEST_F(WindowPreview, BlueChosenForTheOuterPerimetersIsStoredAndDrawn)
{
    SliceCube();
    if (HasFatalFailure())
        return;
    ShowLowerHalf();
    const double dRed = Share(IsPerimeterRed);
    EXPECT_GT(dRed, 0.15) << "the walls are outer perimeters";
    EXPECT_LT(Share(IsBlue), 0.01);

    QQuickItem* pOtherRow = Item("colorRow_3");
    ASSERT_NE(pOtherRow, nullptr);
    ASSERT_TRUE(ClickItem(*m_pWindow, Item("swatch_0")));
    QObject* pDialog = FindObject(*m_pWindow, "colorDlg");
    ASSERT_NE(pDialog, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return pDialog->property("visible").toBool(); }, 3000));
    EXPECT_EQ(pDialog->property("entityID").toInt(), 0);
    EXPECT_EQ(pDialog->property("nType").toInt(), 1);
    // The dialog's own window: blue picked, then its OK.
    pDialog->setProperty("currentColor", QColor(Qt::blue));
    ASSERT_TRUE(QMetaObject::invokeMethod(pDialog, "accept"));
    ASSERT_TRUE(WaitClosed(pDialog));
    EXPECT_TRUE(WaitUntil([&] { return Stored("pathcolor_0") == "#8c0000ff"; }, 3000))
        << Stored("pathcolor_0").toStdString();

    // Drawn without anything else asking for a frame.
    EXPECT_TRUE(WaitUntil([&] { return Share(IsBlue) > 0.15; }, 3000)) << Share(IsBlue);
    EXPECT_LT(Share(IsPerimeterRed), dRed / 10);
    QQuickItem* pSwatch = Item("swatch_0");
    const QRgb swatch = GrabOpaque(*m_pWindow).pixel(pSwatch->mapToScene(QPointF(6, 4)).toPoint());
    EXPECT_TRUE(IsBlue(swatch)) << qRed(swatch) << " " << qGreen(swatch) << " " << qBlue(swatch);
    EXPECT_EQ(Item("colorRow_3"), pOtherRow) << "another row's item outlives the change";
}

TEST_F(WindowPreview, UntickingInfillRemovesItsColourFromTheView)
{
    SliceCube();
    if (HasFatalFailure())
        return;
    ShowLowerHalf();
    EXPECT_GT(Share(IsInfillYellow), 0.03) << "the cut shows the infill";
    const double dRed = Share(IsPerimeterRed);

    QQuickItem* pBox = Item("pathcheck_4");
    ASSERT_NE(pBox, nullptr);
    EXPECT_TRUE(pBox->property("checked").toBool());
    ASSERT_TRUE(ClickItem(*m_pWindow, pBox));
    // The same box, showing the stored value.
    EXPECT_EQ(Item("pathcheck_4"), pBox);
    EXPECT_FALSE(pBox->property("checked").toBool());
    EXPECT_TRUE(WaitUntil([&] { return Stored("pathcheck_4") == "false"; }, 3000))
        << Stored("pathcheck_4").toStdString();
    EXPECT_TRUE(WaitUntil([&] { return Share(IsInfillYellow) < 0.005; }, 3000))
        << Share(IsInfillYellow);
    EXPECT_GT(Share(IsPerimeterRed), dRed * 0.8) << "the walls stay";
}
