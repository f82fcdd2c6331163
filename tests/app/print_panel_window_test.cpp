// The print panel in the real main window, worked with the mouse (suite
// WindowPrintPanel, run with app.Window under Xvfb): opened by the tool
// bar's print button once a printer is chosen, its boxes, "All" and
// "Cancel". The print itself, to a companion, is the print road's.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>
#include <memory>

#include "PathPlan/PrintTask.h"
#include "document/CDataDoc.h"
#include "foundation/widepath.h"
#include "render/CDataRender.h"
#include "tests/app/link_fixture.h"
#include "tests/app/window_probe.h"
#include "tests/engine/taskmodel_fixtures.h"

namespace
{
class WindowPrintPanel : public ShownWindowTest
{
protected:
    void SetUp() override
    {
        PrepareStart();
        if (IsSkipped())
            return;
        StartWindow();
    }

    QObject* Panel() { return FindObject(*m_pWindow, QStringLiteral("printEditor")); }

    // A real printer chosen in the header, then the tool bar's print button.
    void OpenPanel()
    {
        Eval("topBar", "headerParam.setCurPrinterInfo(0, \"1234\")");
        ASSERT_TRUE(ClickItem(*m_pWindow, FindItem(*m_pWindow, QStringLiteral("tool_print"))));
        ASSERT_TRUE(WaitUntil([&] { return Panel()->property("visible").toBool(); }, 2000));
    }

    // The print box of the panel's row for the entity.
    QQuickItem* BoxOf(int nID)
    {
        QQuickItem* pRow = FindItem(*m_pWindow, QStringLiteral("printRow_%1").arg(nID));
        return pRow ? FindItem(pRow, QStringLiteral("printBox")) : nullptr;
    }

    // An auxiliary model of two layers, opened as the file menu opens one.
    void OpenAuxiliary()
    {
        std::unique_ptr<CPrintTask> task = MakeTaskOf({{1, 0.2f, 0, false}, {2, 0.4f, 0, false}});
        const std::string strPath = m_dir.File("helper.aux");
        ASSERT_EQ(task->SaveFile(Utf8ToWidePath(strPath), 0, kTaskFileVersion), kTaskSaveOk);
        m_pProcessor->ProcessCmd("open auxi " + QString::fromStdString(strPath));
        Pump();
        ASSERT_NE(CUIBinder::CurDoc()->GetLayers(ENTITYID_AUXI), nullptr);
    }
};
}  // namespace

TEST_F(WindowPrintPanel, WithAnAuxiliaryModelAllTicksWhenEveryShownRowIsTicked)
{
    OpenAuxiliary();
    if (HasFatalFailure())
        return;
    const int nCube = OpenCube(*m_pProcessor, *CUIBinder::CurDoc(), m_dir, "a.stl", 20, 20);
    ASSERT_GT(nCube, 0);
    CUIBinder::CurRender()->SelectModels(true, {});
    m_pProcessor->ProcessCmd("ui modeltree update");
    Pump();
    ASSERT_TRUE(WaitUntil(
        [&] { return FindObject(*m_pWindow, "modelList")->property("count") == 2; }, 3000));
    OpenPanel();
    if (HasFatalFailure())
        return;
    // The auxiliary model's row is listed but not shown: one row counts.
    ASSERT_TRUE(WaitUntil([&] { return Eval("printEditor", "nShown").toInt() == 1; }, 3000));
    QQuickItem* pBox = BoxOf(nCube);
    ASSERT_NE(pBox, nullptr);
    EXPECT_EQ(FindItem(*m_pWindow, QStringLiteral("printRow_%1").arg(ENTITYID_AUXI))->isVisible(),
              false);
    EXPECT_FALSE(pBox->property("checked").toBool()) << "the cube is not selected";
    EXPECT_FALSE(Eval("printEditor", "allBox.checked").toBool());

    // Ticking the one shown row selects the cube, and "All" ticks.
    ASSERT_TRUE(ClickItem(*m_pWindow, pBox));
    ASSERT_TRUE(WaitUntil(
        [&] { return CUIBinder::CurRender()->TestEntityStateBit(nCube, S_Selected); }, 3000));
    m_pProcessor->ProcessCmd("ui modeltree update");
    EXPECT_TRUE(WaitUntil([&] { return Eval("printEditor", "allBox.checked").toBool(); }, 3000));
    EXPECT_EQ(Eval("printEditor", "nChecked").toInt(), 1);
}

TEST_F(WindowPrintPanel, CancelClosesThePanel)
{
    const int nCube = OpenCube(*m_pProcessor, *CUIBinder::CurDoc(), m_dir, "a.stl", 20, 20);
    ASSERT_GT(nCube, 0);
    m_pProcessor->ProcessCmd("ui modeltree update");
    Pump();
    OpenPanel();
    if (HasFatalFailure())
        return;
    QQuickItem* pLog = FindItem(*m_pWindow, QStringLiteral("promptArea"));
    ASSERT_NE(pLog, nullptr);
    EXPECT_FALSE(pLog->isVisible()) << "the operate log gives way";
    QQuickItem* pCancel = FindItem(qobject_cast<QQuickItem*>(Panel()), "cancelButton");
    ASSERT_TRUE(ClickItem(*m_pWindow, pCancel));
    EXPECT_TRUE(WaitUntil([&] { return !Panel()->property("visible").toBool(); }, 2000));
    EXPECT_TRUE(WaitUntil([&] { return pLog->isVisible(); }, 2000)) << "and comes back";
    EXPECT_EQ(FindObject(*m_pWindow, "mainToolBar")->property("curIdx").toInt(), -1);
}
