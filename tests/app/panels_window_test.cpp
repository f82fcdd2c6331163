// The model list, parameter and configuration panels in the real main
// window on the real core, drawn under Xvfb: what a person clicks and types,
// checked in what the window shows and in the stored files.
//
// Run under a display (CTest does: xvfb-run); without one the tests skip.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/CModelTree.h"
#include "document/CDataDoc.h"
#include "document/CSupModifier.h"
#include "foundation/paramtree.h"
#include "render/CDataRender.h"
#include "tests/app/app_fixture.h"
#include "tests/app/window_probe.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/gl_driver.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace
{
// A popup's visual root, below which its controls are.
QQuickItem* PopupItem(QObject* pPopup)
{
    return pPopup ? pPopup->property("contentItem").value<QQuickItem*>() : nullptr;
}

bool IsOpen(QObject* pPopup)
{
    return pPopup && pPopup->property("opened").toBool();
}

// A popup opens after its enter transition has run.
bool WaitOpen(QObject* pPopup)
{
    return WaitUntil([pPopup] { return IsOpen(pPopup); }, 3000);
}

class WindowPanels : public AppTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
        KeepGLDriverLoaded();
        QCoreApplication::setOrganizationName("Halvard");
        QCoreApplication::setApplicationName("Zeno Studio");
        QCoreApplication::setApplicationVersion("3.1.2");
        // The recent files of an earlier test are gone with its folder: the
        // start opens none (its message would stand over the window).
        QSettings settings;
        settings.setValue("ZMF.config/bAuotLoad", 0);
        settings.sync();
        SetUpApp(true);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
        ASSERT_TRUE(WaitUntil([this] { return !m_docStarts.empty(); }, 10000));
        Pump();
        QTest::qWait(100);
    }

    QImage Grab() { return m_pWindow->grabWindow().convertToFormat(QImage::Format_RGB32); }

    QQuickItem* Item(const QString& strName) { return FindItem(m_pWindow->contentItem(), strName); }

    QObject* Object(const char* szName) { return m_pWindow->findChild<QObject*>(szName); }

    void Click(QQuickItem* pItem, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ASSERT_NE(pItem, nullptr);
        ASSERT_TRUE(pItem->isVisible()) << pItem->objectName().toStdString();
        const QPointF at = pItem->mapToScene(QPointF(pItem->width() / 2, pItem->height() / 2));
        QTest::mouseClick(m_pWindow.get(), Qt::LeftButton, modifiers, at.toPoint());
        Pump();
    }

    void TypeText(const QString& strText)
    {
        for (const QChar c : strText)
            QTest::keyClick(m_pWindow.get(), c.toLatin1());
        Pump();
    }

    // Calls a QML function of an object without arguments.
    void Call(QObject* pObject, const char* szFunction)
    {
        ASSERT_NE(pObject, nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(pObject, szFunction));
        Pump();
    }

    void Call(QObject* pObject, const char* szFunction, const QVariant& a)
    {
        ASSERT_NE(pObject, nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(pObject, szFunction, Q_ARG(QVariant, a)));
        Pump();
    }

    void Call(QObject* pObject, const char* szFunction, const QVariant& a, const QVariant& b)
    {
        ASSERT_NE(pObject, nullptr);
        ASSERT_TRUE(
            QMetaObject::invokeMethod(pObject, szFunction, Q_ARG(QVariant, a), Q_ARG(QVariant, b)));
        Pump();
    }

    // Clicks the general settings button: the parameter panel takes the
    // model list's place.
    void OpenGeneralSettings()
    {
        Click(Item("generalSettingBtn"));
        ASSERT_TRUE(WaitUntil([this] { return Item("paramTreeView")->isVisible(); }, 2000));
        QTest::qWait(100);
    }

    QString DataFile(const std::string& strKey) const
    {
        return QString::fromStdString(m_dir.File("Data/" + strKey + ".conf"));
    }

    // The value of a float item in a stored configuration file.
    double StoredFloat(const QString& strPath, const std::string& strKey)
    {
        CParamTree tree;
        EXPECT_EQ(ConfigManager::ReadCfgFile(tree, strPath), 0) << strPath.toStdString();
        ParamItem* pItem = tree.FindItem(strKey);
        EXPECT_NE(pItem, nullptr) << strKey;
        double dValue = -1.0;
        EXPECT_TRUE(pItem && pItem->GetDouble(dValue)) << strKey;
        return dValue;
    }

    int ConfigCount() { return Object("configListModel")->property("count").toInt(); }

    QString WriteCube(const std::string& strName, double dSize)
    {
        const std::vector<Triangle> triangles =
            BoxTriangles(Point(0, 0, 0), Point(dSize, dSize, dSize));
        EXPECT_TRUE(
            WriteWholeFile(m_dir.File(strName),
                           MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))));
        return QString::fromStdString(m_dir.File(strName));
    }

    // Opens a cube through the processor; its entity id.
    int OpenCube(const std::string& strName)
    {
        const size_t nBefore = CUIBinder::CurDoc()->m_Meshes.size();
        m_pProcessor->ProcessCmd("open entity " + WriteCube(strName, 20));
        Pump();
        EXPECT_EQ(CUIBinder::CurDoc()->m_Meshes.size(), nBefore + 1);
        QTest::qWait(50);
        return CUIBinder::CurDoc()->m_Meshes.back().mesh.m_nEntityID;
    }

    // The entity's map as the model tree reports it now.
    QVariantMap Entity(int nID)
    {
        for (const QVariant& row : CModelTree::Instance()->getModelList())
            if (row.toMap()["entityID"].toInt() == nID)
                return row.toMap();
        return {};
    }

    QQuickItem* Row(int nID)
    {
        QQuickItem* pRow = nullptr;
        WaitUntil(
            [&]
            {
                pRow = FindItem(Item("modelListView"), QString("modelItem_%1").arg(nID));
                return pRow != nullptr;
            },
            2000);
        return pRow;
    }

    int ListedRows() { return Object("modelList")->property("count").toInt(); }

    // A property of a control of an entity's row; empty while it is not shown.
    QString RowControl(int nID, const char* szControl, const char* szProperty)
    {
        QQuickItem* pRow = FindItem(Item("modelListView"), QString("modelItem_%1").arg(nID));
        QQuickItem* pControl = pRow ? FindItem(pRow, szControl) : nullptr;
        return pControl ? pControl->property(szProperty).toString() : QString();
    }
};
}  // namespace

TEST_F(WindowPanels, GeneralSettingsReplaceTheListByTheParameterPanel)
{
    QQuickItem* pTree = Item("modelTreeView");
    QQuickItem* pPanel = Item("paramTreeView");
    ASSERT_NE(pTree, nullptr);
    ASSERT_NE(pPanel, nullptr);
    EXPECT_TRUE(pTree->isVisible());
    EXPECT_FALSE(pPanel->isVisible());
    const QImage before = Grab();
    OpenGeneralSettings();
    EXPECT_FALSE(pTree->isVisible());
    const QImage after = Grab();

    // Basic: all sections' priority-0 rows, the section buttons disabled.
    const QVariantList rows = m_pFacade->getParamList(-1, "", 0, false);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(Object("genParamList")->property("count").toInt(), rows.size());
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(FindItem(pPanel, QString("section_%1").arg(i))->isEnabled()) << i;

    // What a person sees: the left panel now shows the mode button where
    // the list's head was, drawn differently.
    QQuickItem* pMode = FindItem(pPanel, "modeBtn");
    ASSERT_NE(pMode, nullptr);
    EXPECT_EQ(pMode->property("text").toString(), "Basic");
    const QRectF r = pMode->mapRectToScene(QRectF(0, 0, pMode->width(), pMode->height()));
    int nChanged = 0;
    for (int y = int(r.top()) + 2; y < int(r.bottom()) - 2; ++y)
        for (int x = int(r.left()) + 2; x < int(r.right()) - 2; ++x)
            nChanged += before.pixel(x, y) != after.pixel(x, y);
    EXPECT_GT(nChanged, 50) << "the mode button is drawn";

    Click(pMode);
    EXPECT_EQ(pMode->property("text").toString(), "Advance");
    EXPECT_TRUE(FindItem(pPanel, "section_0")->isEnabled());
    EXPECT_EQ(Object("genParamList")->property("count").toInt(),
              m_pFacade->getParamList(1, "Tab_Slice", 3, false).size());
}

TEST_F(WindowPanels, ChangedValueOkIsStoredAndCancelRestores)
{
    OpenGeneralSettings();
    QQuickItem* pPanel = Item("paramTreeView");
    // The first float parameter of the Basic list that can be edited.
    const QVariantList rows = m_pFacade->getParamList(-1, "", 0, false);
    int nRow = -1;
    for (int i = 0; i < rows.size() && nRow < 0; ++i)
    {
        const QVariantMap row = rows[i].toMap();
        if (row["type"].toInt() == 3 && !row["bReadOnly"].toBool() &&
            row["max"].toDouble() >= row["fValue"].toDouble() + 0.5)
            nRow = i;
    }
    ASSERT_GE(nRow, 0) << "a float row in Basic";
    const QVariantMap row = rows[nRow].toMap();
    const QString strKey = row["key"].toString();
    const double dOld = row["fValue"].toDouble();
    const double dNew = std::round((dOld + 0.25) * 100) / 100;

    QQuickItem* pList = FindItem(pPanel, "paramList");
    ASSERT_NE(pList, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(pList, "positionViewAtIndex", Q_ARG(int, nRow),
                                          Q_ARG(int, 3)));  // ListView.Contain
    QTest::qWait(100);
    QQuickItem* pRow = FindItem(pList, "param_" + strKey);
    ASSERT_NE(pRow, nullptr);

    // Typed with a comma, read as the decimal point; "Ok" of the dialog,
    // then "Ok" of the panel stores the configuration.
    QObject* pInput = Object("paramInputDlg");
    Click(FindItem(pRow, "numberBtn"));
    ASSERT_TRUE(WaitOpen(pInput));
    QQuickItem* pSpin = FindItem(PopupItem(pInput), "spin");
    ASSERT_NE(pSpin, nullptr);
    QQuickItem* pText = pSpin->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(QMetaObject::invokeMethod(pText, "selectAll"));
    TypeText(QString::number(dNew, 'f', 2).replace('.', ','));
    EXPECT_EQ(pText->property("text").toString(), QString::number(dNew, 'f', 2).replace('.', ','));
    QTest::keyClick(m_pWindow.get(), Qt::Key_Return);
    Pump();
    ASSERT_TRUE(WaitUntil([&] { return !pInput->property("visible").toBool(); }, 2000));
    EXPECT_NEAR(m_pFacade->getParamList(-1, "", 0, false)[nRow].toMap()["fValue"].toDouble(), dNew,
                1e-9)
        << strKey.toStdString();
    Click(FindItem(pPanel, "close_Ok"));
    EXPECT_TRUE(Item("modelTreeView")->isVisible());
    const QString strFile =
        m_pFacade->m_CfgManager.GetGenCfgFilePath(m_pFacade->m_CfgManager.GetCurGeneralKey());
    EXPECT_NEAR(StoredFloat(strFile, strKey.toStdString()), dNew, 1e-9);

    // Changed again and cancelled: the stored value stays, the panel shows it.
    OpenGeneralSettings();
    pRow = nullptr;
    ASSERT_TRUE(
        QMetaObject::invokeMethod(pList, "positionViewAtIndex", Q_ARG(int, nRow), Q_ARG(int, 3)));
    QTest::qWait(100);
    pRow = FindItem(pList, "param_" + strKey);
    ASSERT_NE(pRow, nullptr);
    EXPECT_NEAR(pRow->property("fValue").toDouble(), dNew, 1e-9);
    Click(FindItem(pRow, "numberBtn"));
    ASSERT_TRUE(WaitOpen(pInput));
    ASSERT_TRUE(QMetaObject::invokeMethod(pText, "selectAll"));
    TypeText(QString::number(dOld, 'f', 2));
    QTest::keyClick(m_pWindow.get(), Qt::Key_Return);
    Pump();
    ASSERT_TRUE(WaitUntil([&] { return !pInput->property("visible").toBool(); }, 2000));
    EXPECT_NEAR(pRow->property("fValue").toDouble(), std::round(dOld * 100) / 100, 1e-9);
    Click(FindItem(pPanel, "close_Cancel"));
    EXPECT_TRUE(Item("modelTreeView")->isVisible());
    EXPECT_NEAR(StoredFloat(strFile, strKey.toStdString()), dNew, 1e-9);
    const QVariantList after = m_pFacade->getParamList(-1, "", 0, false);
    EXPECT_NEAR(after[nRow].toMap()["fValue"].toDouble(), dNew, 1e-9);
}

TEST_F(WindowPanels, ConfigurationManagerCopiesImportsExportsAndDeletes)
{
    QObject* pDlg = Object("configDlg");
    ASSERT_NE(pDlg, nullptr);
    Click(Item("generalConfigBtn"));
    ASSERT_TRUE(WaitOpen(pDlg));
    QQuickItem* pList = FindItem(PopupItem(pDlg), "cfgList");
    ASSERT_NE(pList, nullptr);
    QQuickItem* pDefault = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            pDefault = FindItem(pList, "cfg_default");
            return pDefault != nullptr;
        },
        2000))
        << "default is listed among " << ConfigCount();
    EXPECT_TRUE(FindItem(pDefault, "nameBtn")->property("highlighted").toBool());
    const int nBefore = ConfigCount();

    // Copy "default" as "mine"; "/" cannot be typed into the name.
    QObject* pName = pDlg->property("nameDlg").value<QObject*>();
    Click(FindItem(pDefault, "copyBtn"));
    ASSERT_TRUE(WaitOpen(pName));
    QQuickItem* pField = FindItem(PopupItem(pName), "nameField");
    ASSERT_NE(pField, nullptr);
    pField->forceActiveFocus();
    TypeText("a/b");
    EXPECT_EQ(pField->property("text").toString(), "ab");
    pField->setProperty("text", "");
    TypeText("mine");
    Call(pName, "accept");
    EXPECT_EQ(ConfigCount(), nBefore + 1);
    EXPECT_TRUE(fs::exists(DataFile("mine").toStdString()));

    // Import a whole file, then a truncated one, which says so.
    const std::string strImport = m_dir.File("import.conf");
    fs::copy_file(DataFile("mine").toStdString(), strImport);
    ASSERT_TRUE(WaitUntil([&] { return !pName->property("visible").toBool(); }, 2000));
    Call(pDlg, "importFile", QUrl::fromLocalFile(QString::fromStdString(strImport)).toString());
    ASSERT_TRUE(WaitOpen(pName));
    pField->setProperty("text", "imported");
    Call(pName, "accept");
    EXPECT_EQ(ConfigCount(), nBefore + 2);
    EXPECT_TRUE(fs::exists(DataFile("imported").toStdString()));

    const std::string strCut = m_dir.File("cut.conf");
    {
        std::ifstream in(strImport, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(strCut, std::ios::binary) << text.substr(0, 12);
    }
    ASSERT_TRUE(WaitUntil([&] { return !pName->property("visible").toBool(); }, 2000));
    Call(pDlg, "importFile", QUrl::fromLocalFile(QString::fromStdString(strCut)).toString());
    ASSERT_TRUE(WaitOpen(pName));
    pField->setProperty("text", "cut");
    Call(pName, "accept");
    EXPECT_EQ(ConfigCount(), nBefore + 2);
    QObject* pMsg = Object("msgDialog");
    ASSERT_TRUE(WaitOpen(pMsg)) << "the refusal is shown";
    EXPECT_TRUE(pMsg->property("text").toString().contains("cut"));
    Call(pMsg, "close");

    // Export writes the file.
    const std::string strOut = m_dir.File("out.conf");
    Call(pDlg, "exportFile", "default",
         QUrl::fromLocalFile(QString::fromStdString(strOut)).toString());
    EXPECT_TRUE(fs::exists(strOut));

    // "-" asks first: Cancel keeps the file, Ok removes it.
    QObject* pDelete = pDlg->property("deleteDlg").value<QObject*>();
    QQuickItem* pMine = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            pMine = FindItem(pList, "cfg_mine");
            return pMine != nullptr;
        },
        2000));
    Click(FindItem(pMine, "deleteBtn"));
    ASSERT_TRUE(WaitOpen(pDelete));
    EXPECT_TRUE(
        FindItem(PopupItem(pDelete), "deleteText")->property("text").toString().contains("mine"));
    Call(pDelete, "reject");
    EXPECT_TRUE(fs::exists(DataFile("mine").toStdString()));
    EXPECT_EQ(ConfigCount(), nBefore + 2);
    ASSERT_TRUE(WaitUntil([&] { return !pDelete->property("visible").toBool(); }, 2000));
    Click(FindItem(pMine, "deleteBtn"));
    ASSERT_TRUE(WaitOpen(pDelete));
    Call(pDelete, "accept");
    EXPECT_FALSE(fs::exists(DataFile("mine").toStdString()));
    EXPECT_EQ(ConfigCount(), nBefore + 1);
}

TEST_F(WindowPanels, ModelListShowsTaskAndModelRowsAndSendsTheirCommands)
{
    // One cube sliced into its task, then a second cube.
    const int nFirst = OpenCube("first.stl");
    m_pProcessor->ProcessCmd("slice");
    ASSERT_TRUE(WaitUntil([&] { return !m_pProcessor->IsBuilding(); }, 120000));
    Pump();
    QObject* pWait = Object("waitDlg");
    ASSERT_TRUE(WaitUntil([&] { return !pWait->property("visible").toBool(); }, 5000));
    int nTask = -1;
    for (const LayerModelEntity& model : CUIBinder::CurDoc()->m_LayerModels)
        if (model.property.type == EntityType::TaskLayersEntity)
            nTask = model.layers.m_nEntityID;
    ASSERT_GE(nTask, 0) << "the slice made its task";
    m_pProcessor->ProcessCmd("del " + QString::number(nFirst));
    Pump();
    const int nCube = OpenCube("second.stl");
    ASSERT_TRUE(WaitUntil([&] { return ListedRows() == 2; }, 3000)) << ListedRows();

    QQuickItem* pTask = Row(nTask);
    QQuickItem* pModel = Row(nCube);
    ASSERT_NE(pTask, nullptr);
    ASSERT_NE(pModel, nullptr);
    pTask->setProperty("expanded", true);
    pModel->setProperty("expanded", true);
    QTest::qWait(100);
    EXPECT_FALSE(FindItem(pTask, "colorBtn")->isVisible());
    EXPECT_FALSE(FindItem(pTask, "addSubBtn")->isVisible());
    EXPECT_FALSE(FindItem(pTask, "mainCfgLine")->isVisible());
    EXPECT_TRUE(FindItem(pModel, "colorBtn")->isVisible());
    EXPECT_TRUE(FindItem(pModel, "mainCfgLine")->isVisible());
    // Where the model row has its colour button, the task row shows its own
    // background: the same spot of both rows differs.
    QQuickItem* pColour = FindItem(pModel, "colorBtn");
    const QPointF inModel =
        pColour->mapToItem(pModel, QPointF(pColour->width() / 2, pColour->height() / 2));
    const QImage image = Grab();
    const QPoint atModel = pModel->mapToScene(inModel).toPoint();
    const QPoint atTask = pTask->mapToScene(inModel).toPoint();
    EXPECT_NE(image.pixel(atModel), image.pixel(atTask));

    // Clicking a name selects, with Shift adds to the selection.
    Click(FindItem(pModel, "nameText"));
    EXPECT_EQ(Entity(nCube)["nSelected"].toInt(), 1);
    EXPECT_EQ(Entity(nTask)["nSelected"].toInt(), 0);
    Click(FindItem(pTask, "nameText"), Qt::ShiftModifier);
    EXPECT_EQ(Entity(nCube)["nSelected"].toInt(), 1);
    EXPECT_EQ(Entity(nTask)["nSelected"].toInt(), 1);
    Click(FindItem(pTask, "nameText"));
    EXPECT_EQ(Entity(nCube)["nSelected"].toInt(), 0);

    // The colour dialog accepted with red: the entity takes the colour
    // with its alpha, and its row's colour button shows it.
    Click(pColour);
    QObject* pColourDlg = Object("colorDlg");
    ASSERT_NE(pColourDlg, nullptr);
    EXPECT_EQ(pColourDlg->property("entityID").toInt(), nCube);
    // The dialog is a window of its own and modal: closed before anything
    // else is clicked.
    QMetaObject::invokeMethod(pColourDlg, "close");
    ASSERT_TRUE(WaitUntil([&] { return !pColourDlg->property("visible").toBool(); }, 2000));
    QMetaObject::invokeMethod(m_pWindow.get(), "acceptColor", Q_ARG(QVariant, "#ff0000"));
    Pump();
    CUIBinder::CurRender()->UpdateRender();
    QTest::qWait(200);
    // The row's colour button shows the new colour, kept with its alpha.
    EXPECT_EQ(Entity(nCube)["entityColor"].toString(), "#8cff0000");
    const QImage shown = Grab();
    const QRgb button = shown.pixel(
        pColour->mapToScene(QPointF(pColour->width() / 2, pColour->height() / 2)).toPoint());
    EXPECT_GT(qRed(button), qGreen(button) + 60) << qRed(button) << " " << qGreen(button);
    EXPECT_GT(qRed(button), qBlue(button) + 60);

    // The visibility button hides it and shows the hidden picture.
    Click(FindItem(pModel, "visibleBtn"));
    EXPECT_EQ(Entity(nCube)["nHiden"].toInt(), 1);
    EXPECT_TRUE(
        WaitUntil([&] { return RowControl(nCube, "visibleBtn", "iconName") == "hide.png"; }, 3000));

    // "-" removes the row.
    Click(FindItem(Row(nCube), "delBtn"));
    EXPECT_TRUE(WaitUntil([&] { return ListedRows() == 1; }, 3000));
}

TEST_F(WindowPanels, ChildShapesAndHeightRangesOfAModel)
{
    const int nCube = OpenCube("cube.stl");
    ASSERT_TRUE(WaitUntil([&] { return ListedRows() == 1; }, 3000));
    QQuickItem* pRow = Row(nCube);
    ASSERT_NE(pRow, nullptr);
    pRow->setProperty("expanded", true);
    QTest::qWait(100);

    // "+" opens the child-shape dialog on a cube of 10, 20, 30; "Ok" adds
    // it as a sub-model line.
    QObject* pShape = Object("baseModelDlg");
    ASSERT_NE(pShape, nullptr);
    Click(FindItem(pRow, "addSubBtn"));
    ASSERT_TRUE(WaitOpen(pShape));
    EXPECT_EQ(pShape->property("parentEntityID").toInt(), nCube);
    Call(pShape, "accept");
    ASSERT_TRUE(WaitUntil([&] { return !Entity(nCube)["subModels"].toList().isEmpty(); }, 3000));
    const QVariantMap sub = Entity(nCube)["subModels"].toList().front().toMap();
    const int nSub = sub["subID"].toInt();
    QQuickItem* pLine = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            pLine = FindItem(Row(nCube), QString("subModel_%1").arg(nSub));
            return pLine != nullptr;
        },
        3000));
    // The view shows the child: a second mesh record in the renderer.
    EXPECT_NE(CUIBinder::CurRender()->FindShaderData(nSub), nullptr);

    // Another type goes to the core and comes back with the row.
    QQuickItem* pCombo = FindItem(pLine, "subTypeCombo");
    ASSERT_NE(pCombo, nullptr);
    const int nType = sub["subType"].toInt();
    const int nOther = nType == 1 ? 2 : 1;
    pCombo->setProperty("currentIndex", nOther);
    QMetaObject::invokeMethod(pCombo, "activated", Q_ARG(int, nOther));
    Pump();
    EXPECT_EQ(Entity(nCube)["subModels"].toList().front().toMap()["subType"].toInt(), nOther);

    // "File..." closes the dialog and starts the file choice of a sub-model.
    ASSERT_TRUE(WaitUntil([&] { return !pShape->property("visible").toBool(); }, 2000));
    Click(FindItem(Row(nCube), "addSubBtn"));
    ASSERT_TRUE(WaitOpen(pShape));
    QQuickItem* pShapes = FindItem(PopupItem(pShape), "shapeCombo");
    ASSERT_NE(pShapes, nullptr);
    pShapes->setProperty("currentIndex", 11);
    QMetaObject::invokeMethod(pShapes, "activated", Q_ARG(int, 11));
    Pump();
    EXPECT_TRUE(WaitUntil([&] { return !pShape->property("visible").toBool(); }, 2000));
    EXPECT_EQ(Entity(nCube)["subModels"].toList().size(), 1);
    QObject* pOpen = Object("dialogs")->property("openDlg").value<QObject*>();
    ASSERT_NE(pOpen, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return pOpen->property("visible").toBool(); }, 2000));
    EXPECT_EQ(pOpen->property("fileType").toString(), "submodel");
    // The file dialog is modal: closed before the next click.
    QMetaObject::invokeMethod(pOpen, "close");
    ASSERT_TRUE(WaitUntil([&] { return !pOpen->property("visible").toBool(); }, 2000));

    // The main configuration's link: unlinked once the row returns.
    QQuickItem* pLink = FindItem(Row(nCube), "mainLinkBtn");
    ASSERT_NE(pLink, nullptr);
    const bool bLinked = Entity(nCube)["configLinked"].toBool();
    Click(pLink);
    EXPECT_EQ(Entity(nCube)["configLinked"].toBool(), !bLinked);
    // The link itself sends no list; the row returns with the next one.
    QMetaObject::invokeMethod(m_pWindow.get(), "uiCmd", Q_ARG(QString, "modeltree update"));
    Pump();
    EXPECT_TRUE(WaitUntil(
        [&] {
            return RowControl(nCube, "mainLinkBtn", "iconName") ==
                   (bLinked ? "unlink.png" : "link.png");
        },
        3000));

    // A height-range configuration from 5 to 10 on the 0 to 20 mm cube.
    Click(FindItem(Row(nCube), "addSubCfgBtn"));
    ASSERT_TRUE(WaitUntil([&] { return !Entity(nCube)["subConfigs"].toList().isEmpty(); }, 3000));
    const int nIdx = Entity(nCube)["subConfigs"].toList().front().toMap()["subID"].toInt();
    m_pProcessor->ProcessCmd(QString("subcfgrange %1 %2 5 10").arg(nCube).arg(nIdx));
    Pump();
    QQuickItem* pRange = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            QQuickItem* pCfg = FindItem(Row(nCube), QString("subCfg_%1").arg(nIdx));
            pRange = pCfg ? FindItem(pCfg, "subCfgRangeBtn") : nullptr;
            return pRange && pRange->property("text").toString().contains("(5.00~10.00)");
        },
        3000));
    QObject* pDlg = Item("modelTreeView")->property("rangeDlg").value<QObject*>();
    ASSERT_NE(pDlg, nullptr);
    Click(pRange);
    ASSERT_TRUE(WaitOpen(pDlg));
    QObject* pSlider = pDlg->property("slider").value<QObject*>();
    EXPECT_DOUBLE_EQ(pSlider->property("from").toDouble(), -1);
    EXPECT_DOUBLE_EQ(pSlider->property("to").toDouble(), 21);
    EXPECT_DOUBLE_EQ(pDlg->property("lower").toDouble(), 5);
    EXPECT_DOUBLE_EQ(pDlg->property("upper").toDouble(), 10);

    // The upper handle to 12, then "Ok": the row holds 5 to 12.
    QObject* pSecond = pSlider->property("second").value<QObject*>();
    pSecond->setProperty("value", 12);
    Pump();
    EXPECT_EQ(pDlg->property("upperBox").value<QObject*>()->property("displayText").toString(),
              "12.00");
    Call(pDlg, "accept");
    const QVariantMap cfg = Entity(nCube)["subConfigs"].toList().front().toMap();
    EXPECT_DOUBLE_EQ(cfg["rangeZ0"].toDouble(), 5);
    EXPECT_DOUBLE_EQ(cfg["rangeZ1"].toDouble(), 12);
}

TEST_F(WindowPanels, SupportPanelsOnAnOverhang)
{
    // A pillar with a slab that overhangs it by 20 mm: the slab needs supports.
    std::vector<Triangle> triangles = BoxTriangles(Point(0, 0, 0), Point(10, 10, 20));
    const std::vector<Triangle> slab = BoxTriangles(Point(0, 0, 20), Point(30, 10, 24));
    triangles.insert(triangles.end(), slab.begin(), slab.end());
    ASSERT_TRUE(WriteWholeFile(m_dir.File("overhang.stl"),
                               MakeBinaryStl(triangles, static_cast<uint32_t>(triangles.size()))));
    m_pProcessor->ProcessCmd("open entity " + QString::fromStdString(m_dir.File("overhang.stl")));
    Pump();
    ASSERT_EQ(CUIBinder::CurDoc()->m_Meshes.size(), 1u);
    const int nID = CUIBinder::CurDoc()->m_Meshes.back().mesh.m_nEntityID;
    m_pProcessor->ProcessCmd(QString("sel reset %1").arg(nID));
    const QImage before = Grab();

    QQuickItem* pEditor = Item("supEditor");
    ASSERT_NE(pEditor, nullptr);
    m_pProcessor->ProcessCmd("support");
    Pump();
    ASSERT_TRUE(WaitUntil([&] { return pEditor->isVisible(); }, 5000)) << "the panel shows";
    Pump();
    QTest::qWait(200);
    const int nSup = pEditor->property("nCurSup").toInt();
    ASSERT_GT(nSup, 0) << "the overhang got supports";
    const QString strTitle = FindItem(pEditor, "supListGroup")->property("title").toString();
    EXPECT_EQ(
        strTitle,
        QString("Select %1 / %2 Supports").arg(nSup).arg(pEditor->property("nTotalSup").toInt()));
    // What a person sees: the panel stands where the list was.
    const QImage shown = Grab();
    const QRectF r = pEditor->mapRectToScene(QRectF(0, 0, pEditor->width(), 120));
    int nChanged = 0;
    for (int y = int(r.top()); y < int(r.bottom()); y += 2)
        for (int x = int(r.left()); x < int(r.right()); x += 2)
            nChanged += before.pixel(x, y) != shown.pixel(x, y);
    EXPECT_GT(nChanged, 500);

    // The height column sorts the list.
    Click(FindItem(pEditor, "column_2"));
    const QVariantList sorted = CSupModifier::Instance()->getCurSupList();
    for (int i = 1; i < sorted.size(); ++i)
        EXPECT_LE(sorted[i - 1].toMap()["s_height"].toDouble(),
                  sorted[i].toMap()["s_height"].toDouble());

    // A row's switch disables its support, its view button hides it.
    QQuickItem* pList = pEditor->property("supListView").value<QQuickItem*>();
    ASSERT_NE(pList, nullptr);
    const int nFirst = sorted.front().toMap()["s_id"].toInt();
    QQuickItem* pRow = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            pRow = FindItem(pList, QString("sup_%1").arg(nFirst));
            return pRow != nullptr;
        },
        2000));
    auto rowOf = [&](int nSupID)
    {
        for (const QVariant& row : CSupModifier::Instance()->getCurSupList())
            if (row.toMap()["s_id"].toInt() == nSupID)
                return row.toMap();
        return QVariantMap();
    };
    Click(FindItem(pRow, "enableSwitch"));
    EXPECT_FALSE(rowOf(nFirst)["s_enable"].toBool());
    Click(FindItem(pRow, "viewBtn"));
    EXPECT_FALSE(rowOf(nFirst)["s_view"].toBool());

    // "Filter" opens the filter with the ranges of the list; "Edge" and "Ok"
    // keep the edge supports and the panel returns.
    QObject* pFilter = Object("supFilterDlg");
    ASSERT_NE(pFilter, nullptr);
    Click(FindItem(pEditor, "selBtn_Filter"));
    ASSERT_TRUE(WaitOpen(pFilter));
    EXPECT_FALSE(pEditor->isVisible());
    QQuickItem* pArea = nullptr;
    ASSERT_TRUE(QMetaObject::invokeMethod(pFilter->property("rangeRepeater").value<QObject*>(),
                                          "itemAt", Q_RETURN_ARG(QQuickItem*, pArea),
                                          Q_ARG(int, 0)));
    ASSERT_NE(pArea, nullptr);
    QObject* pSlider = pArea->property("slider").value<QObject*>();
    EXPECT_GT(pSlider->property("to").toDouble(), pSlider->property("from").toDouble());
    pFilter->property("typeCombo").value<QObject*>()->setProperty("currentIndex", 2);
    Pump();
    const int nEdges = CSupModifier::Instance()->getFilterSupNumber();
    Call(pFilter, "accept");
    EXPECT_TRUE(WaitUntil([&] { return pEditor->isVisible(); }, 3000));
    Pump();
    EXPECT_EQ(CSupModifier::Instance()->getCurSupNumber(), nEdges);
    EXPECT_EQ(pEditor->property("nCurSup").toInt(), nEdges);

    // "Exit" leaves the mode: the panel closes and the tool bar takes clicks.
    Click(FindItem(pEditor, "exitBtn"));
    EXPECT_TRUE(WaitUntil([&] { return !pEditor->isVisible(); }, 3000));
    EXPECT_EQ(Object("mainToolBar")->property("curIdx").toInt(), -1);
}
