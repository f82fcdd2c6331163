// Tesk's window as a person uses it, through the harness of
// window_fixture.h: the real program under Xvfb with simulated printers.

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariant>
#include <clocale>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/companion/window_fixture.h"
#include "tests/support/simprinter/testnetwork.h"

using namespace teskwin;

TEST(TeskWindow, ConnectAndEveryPageAndDialogLoadsWithoutWarnings)
{
    std::string strWhy;
    ASSERT_TRUE(testnet::Ready(&strWhy)) << strWhy;
    ASSERT_NE(Window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
    // Idle printers: a wait for idle closes at its first check.
    for (NetPrinter& p : Printers())
        p.printer->SetVar(0, 3);
    TakeWarnings();

    // The blank page.
    EXPECT_TRUE(Visible("blankPage"));
    EXPECT_FALSE(Visible("printerPage"));
    Shot("blank");

    // "Connect printer": the list names "<name> (net)"; Ok gives a tab and
    // a "Ready" pill in #C1FFC1.
    Printers()[0].printer->SetVar(16, 1);
    ASSERT_TRUE(ConnectThroughTheWindow(kSerialBase, "connectPrinterButton"));
    bool bNamed = false;
    for (const QVariant& v : Agent().getSearchDevList(19))
        bNamed = bNamed || v.toMap()["pName"].toString().endsWith(" (net)");
    EXPECT_TRUE(bNamed);
    ASSERT_TRUE(WaitFor([] { return Visible("printerPage"); }));
    ASSERT_TRUE(WaitFor([] { return Find("printerTab_100") != nullptr; }));
    ASSERT_TRUE(
        WaitFor([] { return Item("statusLabel")->property("text").toString() == "Ready"; }));
    QImage image = Shot("ready");
    EXPECT_GT(ColourShare(image, "statusPill", QColor("#C1FFC1")), 0.3);

    // The heater column: nozzle 1 at 200 °C over a red bar.
    Printers()[0].printer->SetVarFloat(6, 200.0f);
    Printers()[0].printer->SetVar(20, 1);
    ASSERT_TRUE(WaitFor([] { return Find("heaterText_1") != nullptr; }));
    EXPECT_TRUE(WaitFor(
        [] {
            return Find("heaterText_1")->property("text").toString() ==
                   QString("\u21df: 200\u2103");
        }));
    image = Shot("heater");
    EXPECT_GT(ColourShare(image, "heaterBar_1", QColor("red"), 0), 0.5);

    // The classic printer beside it, through "+".
    ASSERT_TRUE(ConnectThroughTheWindow(kSerialBase + 1, "addPrinterButton"));
    ASSERT_TRUE(WaitFor([] { return Find("printerTab_101") != nullptr; }));

    // Every dialog opens and closes on each kind of printer.
    const char* const dialogs[] = {"selDevDlg",     "messageDlg", "confirmDlg", "waitDlg",
                                   "inquireDlg",    "nhDlg",      "levelDlg",   "calibrateDlg",
                                   "printJobDlg",   "aboutDlg",   "matEditDlg", "printerSetting",
                                   "matWeightDlg_0"};
    for (int nSN : {kSerialBase, kSerialBase + 1})
    {
        SCOPED_TRACE(nSN);
        Cmd(QString("setcurdev %1").arg(nSN));
        ASSERT_TRUE(WaitFor([nSN] { return Agent().m_nCurDevSN == nSN; }));
        QTest::qWait(300);
        for (const char* szDialog : dialogs)
        {
            SCOPED_TRACE(szDialog);
            QObject* pDialog = Find(szDialog);
            ASSERT_NE(pDialog, nullptr);
            QMetaObject::invokeMethod(pDialog, "open");
            EXPECT_TRUE(WaitFor([&] { return pDialog->property("opened").toBool(); }));
            Shot(QString("dialog_%1_%2").arg(szDialog).arg(nSN));
            QMetaObject::invokeMethod(pDialog, "close");
            EXPECT_TRUE(WaitFor([&] { return !pDialog->property("visible").toBool(); }));
        }
        Cmd("leveldlgquit 50");
        Cmd("nhdlgquit");
    }
    // The file dialog opens and closes as well.
    QObject* pFiles = Find("fileDlgs")->property("openFD").value<QObject*>();
    ASSERT_NE(pFiles, nullptr);
    QMetaObject::invokeMethod(pFiles, "open");
    QTest::qWait(300);
    QMetaObject::invokeMethod(pFiles, "close");
    QTest::qWait(100);

    // The printer vanishes: its tab stays and the reconnect page shows the
    // drawn picture.
    Cmd(QString("setcurdev %1").arg(kSerialBase + 1));
    ASSERT_TRUE(WaitFor([] { return Agent().m_nCurDevSN == kSerialBase + 1; }));
    Printers()[1].net.reset();
    ASSERT_TRUE(WaitFor([] { return Visible("reConnectPage"); }, 20000));
    image = Shot("reconnect");
    EXPECT_TRUE(Visible("printerTab_101"));
    // The picture's blue links inside the button.
    EXPECT_GT(ColourShare(image, "reconnectButton", QColor("#1e6fd9"), 0), 0.001);

    const QStringList warnings = TakeWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST(TeskWindow, NozzleHeightUnderADecimalCommaLocaleSavesWithAPoint)
{
    ASSERT_NE(Dev(kSerialBase), nullptr);
    Cmd(QString("setcurdev %1").arg(kSerialBase));
    ASSERT_TRUE(WaitFor([] { return Agent().m_nCurDevSN == kSerialBase; }));
    ASSERT_TRUE(WaitFor([] { return Dev(kSerialBase)->IsMaybeMaster(); }));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Printers()[0].printer->ClearLog();
    Cmd("nhdlg");
    ASSERT_TRUE(WaitFor([] { return Opened("nhDlg"); }));
    // The move ends: the wait closes when the printer reports idle.
    Printers()[0].printer->SetVar(0, 3);
    ASSERT_TRUE(WaitFor([] { return Visible("waitDlg"); }, 2000));
    EXPECT_TRUE(WaitFor([] { return !Visible("waitDlg"); }));
    // The dialog's move reached the printer.
    EXPECT_GT(Printers()[0].printer->CountCommands("/"), 0);
    QObject* pSpin = Find("nozzleHeightSpin");
    pSpin->setProperty("from", 0);
    pSpin->setProperty("to", 20000);
    pSpin->setProperty("value", 18025);
    Shot("nozzle_height");
    ASSERT_TRUE(Click("nhOk"));
    ASSERT_TRUE(WaitFor([] { return !Visible("nhDlg"); }));
    Dev(kSerialBase)->SyncPrinterParams(false);
    EXPECT_NEAR(Dev(kSerialBase)->CopyPrinterInfo().dNozzleHeight, 180.25, 1e-4);
    QLocale::setDefault(QLocale::c());
}

TEST(TeskWindow, LevellingAndCalibrationAndAddresses)
{
    ASSERT_NE(Dev(kSerialBase), nullptr);
    Cmd(QString("setcurdev %1").arg(kSerialBase));
    ASSERT_TRUE(WaitFor([] { return Agent().m_nCurDevSN == kSerialBase; }));
    TakeWarnings();

    // Levelling: ten manual steps store the grid; values in cells 0, 2, 4,
    // 10, 12, 14, 20, 22 and 24.
    Cmd("leveldlg");
    ASSERT_TRUE(WaitFor([] { return Opened("levelDlg"); }));
    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(ManualLevelStep(*Printers()[0].printer, kSerialBase, k)) << k;
    ASSERT_TRUE(WaitFor(
        [] {
            return Find("levelCell_2") &&
                   !Find("levelCell_2")->property("text").toString().isEmpty();
        }));
    QStringList filled;
    for (int j = 0; j < 25; ++j)
        if (!Find(QString("levelCell_%1").arg(j))->property("text").toString().isEmpty())
            filled << QString::number(j);
    EXPECT_EQ(filled.join(' ').toStdString(), "0 2 4 10 12 14 20 22 24");
    EXPECT_EQ(Find("levelCell_24")->property("text").toString().toStdString(), "0.8");
    Dev(kSerialBase)->SyncPrinterParams(false);
    // Step k records the height set for point k - 1: 10.1 mm to 10.9 mm.
    EXPECT_NEAR(Dev(kSerialBase)->CopyPrinterInfo().dNozzleHeight, 10.1, 1e-3);
    EXPECT_NEAR(Dev(kSerialBase)->CopyPrinterInfo().dLevelGrid[8], 0.8, 1e-3);
    Shot("levelling");
    Click("levelOk");
    ASSERT_TRUE(WaitFor([] { return !Visible("levelDlg"); }));

    // Calibration: the picture shows; Ok with empty fields shows the code.
    Cmd("calibratedlg");
    ASSERT_TRUE(WaitFor([] { return Opened("calibrateDlg"); }));
    QTest::qWait(300);
    QImage image = Shot("calibration");
    EXPECT_GT(ColourShare(image, "calibratePicture", QColor("#e8eef5"), 0), 0.2);
    Find("cali_X_dimension")->setProperty("text", "0");
    Find("cali_X_measure")->setProperty("text", "79.5");
    Click("caliOk");
    ASSERT_TRUE(WaitFor([] { return Opened("messageDlg"); }));
    EXPECT_EQ(Find("messageText")->property("text").toString().toStdString(), "-2202 : [ -2202 ]");
    Click("messageOk");
    ASSERT_TRUE(WaitFor([] { return !Visible("messageDlg"); }));
    Click("caliCancel");
    ASSERT_TRUE(WaitFor([] { return !Visible("calibrateDlg"); }));

    // Printer settings: 256.1.1.1 on the address page is marked orangered
    // and "Invalid value" is shown.
    QMetaObject::invokeMethod(&Agent(), "getCurPrinterConfigStatus");
    QObject* pSetting = Find("printerSetting");
    QMetaObject::invokeMethod(pSetting, "open");
    ASSERT_TRUE(WaitFor([&] { return pSetting->property("opened").toBool(); }));
    QMetaObject::invokeMethod(pSetting, "showAddressPage", Q_ARG(QVariant, 1));
    ASSERT_TRUE(WaitFor([] { return Find("address_2") != nullptr; }));
    QObject* pSwitch = Find("staticSwitch");
    pSwitch->setProperty("checked", true);
    Find("address_2")->setProperty("text", "256.1.1.1");
    Find("address_3")->setProperty("text", "8.8.8.8");
    Find("address_4")->setProperty("text", "255.255.255.0");
    Find("address_5")->setProperty("text", "10.77.0.1");
    Shot("address_page");
    ASSERT_TRUE(Click("settingOk"));
    ASSERT_TRUE(WaitFor([] { return Opened("messageDlg"); }));
    EXPECT_EQ(Find("messageText")->property("text").toString().toStdString(), "Invalid value");
    EXPECT_EQ(Find("address_2")->property("color").value<QColor>(), QColor("orangered"));
    EXPECT_NE(Find("address_3")->property("color").value<QColor>(), QColor("orangered"));
    Shot("address_invalid");
    Click("messageOk");
    ASSERT_TRUE(WaitFor([] { return !Visible("messageDlg"); }));
    // Cancel on the address page comes back to the main page; Cancel there
    // closes the dialog.
    ASSERT_TRUE(Click("settingCancel"));
    ASSERT_TRUE(WaitFor([] { return Opened("printerSetting") && Visible("settingMainPage"); }));
    ASSERT_TRUE(Click("settingCancel"));
    ASSERT_TRUE(WaitFor([] { return !Visible("printerSetting"); }));

    const QStringList warnings = TakeWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST(TeskWindow, ProtectedPrinterOffersNoPasswordTwice)
{
    Printers();
    ASSERT_TRUE(ConnectThroughTheWindow(kSerialBase + 2, "addPrinterButton", "abcd"));
    Cmd(QString("disconnect %1").arg(kSerialBase + 2));
    ASSERT_TRUE(WaitFor([] { return Dev(kSerialBase + 2) == nullptr; }));
    // The second connect asks again with an empty entry (checked inside).
    ASSERT_TRUE(ConnectThroughTheWindow(kSerialBase + 2, "addPrinterButton", "abcd"));
}

// As worded the refresh stopped while the search list was empty: a print
// that ended after a fruitless search was never finished and its wait
// stayed up. The tick now runs on.
TEST(TeskWindow, PrintEndsAfterASearchThatFindsNothing)
{
    ASSERT_NE(Dev(kSerialBase), nullptr);
    Cmd(QString("disconnect %1").arg(kSerialBase + 2));
    ASSERT_TRUE(WaitFor([] { return Dev(kSerialBase + 2) == nullptr; }));
    Printers()[2].net->SetAnnounce(false);
    Cmd(QString("setcurdev %1").arg(kSerialBase));
    ASSERT_TRUE(WaitFor([] { return Agent().m_nCurDevSN == kSerialBase; }));

    // A task that fits the printer, its transfer held by the printer.
    QTemporaryDir dir;
    ASSERT_TRUE(SaveJobTasks(dir.path(), {"a.tsk"}));
    const std::string strPath = dir.path().toStdString() + "/a.tsk";
    ASSERT_TRUE(PrepareForJobTasks(*Printers()[0].printer, kSerialBase));
    Printers()[0].printer->AddFault(SimFault::Hold("E<"));
    Cmd("print " + QString::fromStdString(strPath) + ";;");
    ASSERT_TRUE(WaitFor([] { return Opened("waitDlg"); }));

    // The search ends with nothing (the wait is modal: it comes as the
    // automatic connection's would); the selection dialog says so.
    Cmd("searchall");
    ASSERT_TRUE(WaitFor([] { return Visible("noPrinterLabel") && Opened("selDevDlg"); }, 10000));
    Shot("search_found_nothing");
    Click("selDevCancel");

    // The transfer goes on and ends; the tick still finishes it.
    Printers()[0].printer->ReleaseHeld();
    EXPECT_TRUE(WaitFor([] { return Agent().m_OperaterMap.empty(); }, 20000));
    EXPECT_TRUE(WaitFor([] { return !Visible("waitDlg"); }, 5000));
    Printers()[0].printer->ClearFaults();
}

// The names are typed into the widget dialog behind the window's file
// dialog, as selectFile leaves a focused name field alone. Each answer's
// command line is checked where it leaves the window, and its jobs on the
// printer.
TEST(TeskWindow, TwoFilesForAnExtendedPrinterAskHowToPrint)
{
    ASSERT_NE(Dev(kSerialBase), nullptr);
    Cmd(QString("setcurdev %1").arg(kSerialBase));
    ASSERT_TRUE(WaitFor(
        []
        {
            return Root()->property("printerInfo").toMap()["sn"].toInt() == kSerialBase &&
                   Visible("printerPage");
        }));
    QTemporaryDir dir;
    ASSERT_TRUE(SaveJobTasks(dir.path(), {"a.tsk", "b.tsk"}));
    ASSERT_TRUE(PrepareForJobTasks(*Printers()[0].printer, kSerialBase));
    const QString strList = QUrl::fromLocalFile(dir.path() + "/a.tsk").toString() + ";;" +
                            QUrl::fromLocalFile(dir.path() + "/b.tsk").toString() + ";;";
    SimPrinter& printer = *Printers()[0].printer;
    const auto jobs = [&] { return printer.With([](SimPrinterState& st) { return st.Jobs; }); };
    TakeWarnings();
    for (const char* szAnswer : {"inquireOk", "inquireCancel"})
    {
        SCOPED_TRACE(szAnswer);
        const bool bTogether = std::string(szAnswer) == "inquireOk";
        const size_t nBefore = jobs().size();
        ASSERT_TRUE(Click("printButton"));
        ASSERT_TRUE(WaitFor([] { return Opened("printJobDlg"); }));
        ASSERT_TRUE(Click("printTaskButton"));
        QSignalSpy commands(Root(), SIGNAL(processCmd(QString)));
        ASSERT_TRUE(ChooseFiles(dir.path(), {"a.tsk", "b.tsk"}));
        ASSERT_TRUE(WaitFor([] { return Opened("inquireDlg"); }));
        EXPECT_EQ(Find("inquireText")->property("text").toString().toStdString(),
                  "Print all tasks together?");
        // Nothing goes out before the answer.
        EXPECT_EQ(commands.count(), 0);
        Shot(QString("two_files_") + szAnswer);
        ASSERT_TRUE(Click(szAnswer));
        ASSERT_TRUE(WaitFor([&] { return commands.count() > 0; }));
        EXPECT_EQ(commands.front().front().toString().toStdString(),
                  ("print " + strList + (bTogether ? "" : "-onebyone")).toStdString());
        EXPECT_TRUE(WaitFor([] { return Agent().m_OperaterMap.empty(); }, 20000));
        EXPECT_TRUE(WaitFor([] { return !Visible("waitDlg"); }));
        const std::vector<SimJob> now = jobs();
        if (bTogether)
        {
            // One job of both tasks.
            ASSERT_EQ(now.size(), nBefore + 1);
            EXPECT_EQ(now.back().Tasks.size(), 2u);
        }
        else
        {
            // One by one: each task a job of its own, uploaded, not started.
            EXPECT_EQ(now.size(), nBefore + 2);
        }
        if (WaitFor([] { return Opened("messageDlg"); }, 1000))
        {
            Click("messageOk");
            WaitFor([] { return !Visible("messageDlg"); });
        }
        Click("jobExitButton");
        ASSERT_TRUE(WaitFor([] { return !Visible("printJobDlg"); }));
    }
    const QStringList warnings = TakeWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}
