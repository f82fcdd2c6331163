// The edge cases of Tesk's window pages, as a person meets them: the real
// program under Xvfb (window_fixture.h) with the printers 101 and 202 on
// the test network. The cases run in the order of the table below and
// share the steps that bring the window where a case starts (printers
// connected, one of them current), so each case also runs alone.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJSValue>
#include <QMetaObject>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TLanguage.h"
#include "tests/companion/window_fixture.h"
#include "tests/support/simprinter/testnetwork.h"

using namespace teskwin;

namespace
{
constexpr int kFirst = 101;
constexpr int kSecond = 202;

// Both extended printers without a password, 101 at the first address.
const bool g_bChosen = []
{
    ChoosePrinters({{kFirst, false, {}}, {kSecond, false, {}}});
    return true;
}();

SimPrinter& PrinterOf(int nSN)
{
    return *Printers()[nSN == kFirst ? 0 : 1].printer;
}

QString Tr(const char* szText)
{
    return Agent().trans_QStr(QString::fromUtf8(szText));
}

// The window's copy of the current printer's status.
QVariantMap Status()
{
    const QVariant v = Root()->property("printerStatus");
    if (v.userType() == qMetaTypeId<QJSValue>())
        return v.value<QJSValue>().toVariant().toMap();
    return v.toMap();
}

QObject* SettingsObject()
{
    for (QObject* p : Root()->findChildren<QObject*>())
        if (QString(p->metaObject()->className()).startsWith("TeskSetting"))
            return p;
    return nullptr;
}

// The settings file as written, for the next start.
QString SettingsFileText()
{
    QDirIterator it(qEnvironmentVariable("XDG_CONFIG_HOME"), {"*.conf"}, QDir::Files,
                    QDirIterator::Subdirectories);
    QString strText;
    while (it.hasNext())
    {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            strText += QString::fromUtf8(file.readAll());
    }
    return strText;
}

// A click at a point of an item, as a share of its width and height.
bool ClickAt(QQuickItem* pItem, qreal fx = 0.5, qreal fy = 0.5)
{
    if (pItem == nullptr || !pItem->isVisible())
        return false;
    const QPointF at = pItem->mapToScene(QPointF(pItem->width() * fx, pItem->height() * fy));
    QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QTest::qWait(50);
    return true;
}

// A tab is clicked on its name.
bool ClickTab(int nSN)
{
    QQuickItem* pTab = Item(QString("printerTab_%1").arg(nSN));
    return pTab != nullptr && ClickAt(pTab->property("contentItem").value<QQuickItem*>());
}

bool TabIsCurrent(int nSN)
{
    QObject* pTab = Find(QString("printerTab_%1").arg(nSN));
    return pTab != nullptr && pTab->property("highlighted").toBool();
}

QObject* InPopup(const QString& strPopup, const QString& strName)
{
    QObject* pPopup = Find(strPopup);
    return pPopup == nullptr ? nullptr : pPopup->findChild<QObject*>(strName);
}

// Closes a message the agent may have shown meanwhile.
void DismissMessage()
{
    if (WaitFor([] { return Opened("messageDlg"); }, 300))
    {
        Click("messageOk");
        WaitFor([] { return !Visible("messageDlg"); });
    }
}

void Idle(int nSN)
{
    PrinterOf(nSN).SetVar(0, 3);
    PrinterOf(nSN).SetVar(16, 1);
}

// Shared step: both printers connected through the window, in the order
// 101, 202, each able to take commands.
bool ConnectBoth()
{
    for (int nSN : {kFirst, kSecond})
    {
        Idle(nSN);
        if (Dev(nSN) != nullptr)
            continue;
        const QString strButton =
            Visible("connectPrinterButton") ? "connectPrinterButton" : "addPrinterButton";
        if (!ConnectThroughTheWindow(nSN, strButton))
            return false;
    }
    return WaitFor(
        []
        {
            return Find(QString("printerTab_%1").arg(kFirst)) != nullptr &&
                   Find(QString("printerTab_%1").arg(kSecond)) != nullptr &&
                   Dev(kFirst)->IsMaybeMaster() && Dev(kSecond)->IsMaybeMaster();
        },
        10000);
}

// Shared step: nSN current, its page shown with its own status.
bool MakeCurrent(int nSN)
{
    if (Agent().m_nCurDevSN != nSN)
        Cmd(QString("setcurdev %1").arg(nSN));
    return WaitFor(
        [nSN]
        {
            return Agent().m_nCurDevSN == nSN && TabIsCurrent(nSN) &&
                   Status().value("sn").toInt() == nSN && Visible("printerPage");
        },
        10000);
}

// Shared step: no printer connected.
bool DisconnectAll()
{
    for (int nSN : {kFirst, kSecond})
        if (Dev(nSN) != nullptr)
            Cmd(QString("disconnect %1").arg(nSN));
    return WaitFor([] { return Dev(kFirst) == nullptr && Dev(kSecond) == nullptr; }) &&
           WaitFor([] { return Visible("blankPage"); });
}

// --- the cases --------------------------------------------------------------------

void BlankPageSearches()
{
    ASSERT_TRUE(DisconnectAll());
    EXPECT_TRUE(Visible("blankPage"));
    EXPECT_FALSE(Visible("printerPage"));
    EXPECT_FALSE(Visible("reConnectPage"));
    EXPECT_EQ(Item("connectPrinterButton")->property("text").toString(), Tr("Connect printer"));
    // Where the printer page's status bar would be, the window's plain
    // background (the bar's shadow aside).
    EXPECT_GT(ColourShare(Shot("page_blank"), "statusBar", QColor("#e0e0e0")), 0.8);

    QObject* pWait = Find("waitDlg");
    QSignalSpy waitShown(pWait, SIGNAL(aboutToShow()));
    QSignalSpy waits(Root(), SIGNAL(waitOperate(int, bool, bool, QString, QString)));
    TakeSentLines();
    ASSERT_TRUE(Click("connectPrinterButton"));
    EXPECT_EQ(TakeSentLines(), QStringList{"searchall"});
    // The button's wait came first and opened the dialog at once; the
    // agent's own wait of the network search and its answer follow.
    ASSERT_GE(waits.count(), 1);
    EXPECT_EQ(waits.at(0),
              (QList<QVariant>{5000, false, false, QString("Search printer"), QString()}));
    EXPECT_GE(waitShown.count(), 1);

    // The search's answer replaces the wait by the selection dialog.
    ASSERT_TRUE(WaitFor([] { return Opened("selDevDlg"); }, 10000));
    EXPECT_FALSE(Visible("waitDlg"));
    Click("selDevCancel");
    EXPECT_TRUE(WaitFor([] { return !Visible("selDevDlg"); }));
}

void TabsStoreRecentPrinters()
{
    ASSERT_TRUE(ConnectBoth());
    QObject* pSettings = SettingsObject();
    ASSERT_NE(pSettings, nullptr);
    // Each "update printertab" writes the tabs' serial numbers in order.
    QMetaObject::invokeMethod(Root(), "uiCmd", Q_ARG(QString, "update printertab"));
    EXPECT_TRUE(
        WaitFor([&] { return pSettings->property("recentPrinters").toString() == "101 202 "; }))
        << pSettings->property("recentPrinters").toString().toStdString();
    // Written through to the settings file.
    EXPECT_TRUE(WaitFor([] { return SettingsFileText().contains("101 202 "); }, 5000))
        << SettingsFileText().toStdString();
}

// A next start of the program on the settings left here, with "Auto
// Connect" on (the default) and switched off through the options menu.
void NextStartAutoConnects()
{
    ASSERT_TRUE(ConnectBoth());
    QObject* pSettings = SettingsObject();
    ASSERT_NE(pSettings, nullptr);
    struct Row
    {
        bool bAutoConnect;
        QStringList expected;
    };
    const Row rows[] = {{true, {"autoconnect 101 202 "}}, {false, {}}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.bAutoConnect);
        if (pSettings->property("bAutoConnect").toBool() != row.bAutoConnect)
        {
            ASSERT_TRUE(Click("optionsButton"));
            ASSERT_TRUE(WaitFor([] { return Visible("autoConnectItem"); }));
            QTest::qWait(300);
            ASSERT_TRUE(Click("autoConnectItem"));
            ASSERT_TRUE(WaitFor(
                [&] { return pSettings->property("bAutoConnect").toBool() == row.bAutoConnect; }));
        }
        const QString strStored =
            QString("bAutoConnect=%1").arg(row.bAutoConnect ? "true" : "false");
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const QString strText = SettingsFileText();
                return strText.contains("101 202 ") && strText.contains(strStored);
            },
            5000))
            << SettingsFileText().toStdString();
        std::string strWhy;
        const QStringList lines = NextStartSentLines(&strWhy);
        ASSERT_TRUE(strWhy.empty()) << strWhy;
        QStringList autoLines;
        for (const QString& strLine : lines)
            if (strLine.startsWith("autoconnect"))
                autoLines << strLine;
        EXPECT_EQ(autoLines, row.expected) << lines.join(" | ").toStdString();
    }
    // "Auto Connect" is on again for the later cases and runs.
    if (!pSettings->property("bAutoConnect").toBool())
        pSettings->setProperty("bAutoConnect", true);
}

void TabSwitchesOncePerSecond()
{
    ASSERT_TRUE(ConnectBoth());
    ASSERT_TRUE(MakeCurrent(kSecond));
    // An earlier click's second has passed.
    QTest::qWait(1100);
    TakeSentLines();
    // The printer holds its answer: the switch is not done yet when the
    // second click comes.
    PrinterOf(kFirst).AddFault(SimFault::Hold("#"));
    const bool bFirst = ClickTab(kFirst);
    const bool bSecond = ClickTab(kFirst);
    const bool bSwitchedMeanwhile = TabIsCurrent(kFirst);
    PrinterOf(kFirst).ReleaseHeld();
    PrinterOf(kFirst).ClearFaults();
    ASSERT_TRUE(bFirst && bSecond);
    EXPECT_FALSE(bSwitchedMeanwhile);
    EXPECT_EQ(TakeSentLines(), QStringList{"setcurdev 101"});
    ASSERT_TRUE(MakeCurrent(kFirst));
    // The close mark shown under the mouse lies beside the name, not on it.
    QQuickItem* pTab = Item(QString("printerTab_%1").arg(kFirst));
    QQuickItem* pName = pTab->property("contentItem").value<QQuickItem*>();
    QQuickItem* pClose = Item(QString("closeTab_%1").arg(kFirst));
    EXPECT_TRUE(pClose->isVisible());
    EXPECT_LE(pName->mapRectToScene(QRectF(0, 0, pName->width(), pName->height())).right(),
              pClose->mapToScene(QPointF()).x() + 0.5);
    Shot("page_tab_hovered");

    // A second later the tab switches again.
    ASSERT_TRUE(MakeCurrent(kSecond));
    QTest::qWait(1100);
    TakeSentLines();
    ASSERT_TRUE(ClickTab(kFirst));
    EXPECT_EQ(TakeSentLines(), QStringList{"setcurdev 101"});
    ASSERT_TRUE(MakeCurrent(kFirst));
}

// The message and the title pass through the table, the value never: the
// last rows run on a German table, where the translation shows.
void PopMessageShowsValue()
{
    QTemporaryDir dir;
    const QString strGerman = dir.path() + "/local_de.json";
    {
        QFile file(strGerman);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            u8"{\"--trans version--\": \"1\", \"Warning\": \"Warnung\", "
            u8"\"Busy\": \"Beschäftigt\"}");
    }
    struct Row
    {
        const char* szLang;
        const char* szMsg;
        const char* szValue;
        QString strTitle;
        QString strShown;
    };
    const Row rows[] = {
        {"en", "", "12", "Warning", "12"},
        {"en", "Busy", "3", "Warning", "Busy : 3"},
        {"de", "", "12", "Warnung", "12"},
        {"de", "Busy", "3", "Warnung", u8"Beschäftigt : 3"},
        {"de", "Busy", "Busy", "Warnung", u8"Beschäftigt : Busy"},
    };
    // English again for the later cases, also when a row fails.
    struct English
    {
        ~English() { TLanguage::GetInstance()->LoadLanguage("en", QString()); }
    } english;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.szLang) + " " + row.szMsg + " " + row.szValue);
        ASSERT_TRUE(TLanguage::GetInstance()->LoadLanguage(
            row.szLang, QString(row.szLang) == "de" ? strGerman : QString()));
        emit Agent().signal_PopMsg("Warning", row.szMsg, row.szValue);
        ASSERT_TRUE(WaitFor([] { return Opened("messageDlg"); }));
        EXPECT_EQ(Find("messageText")->property("text").toString(), row.strShown);
        EXPECT_EQ(Find("messageDlg")->property("title").toString(), row.strTitle);
        Shot(QString("page_message_%1_%2").arg(row.szLang, row.szValue));
        ASSERT_TRUE(Click("messageOk"));
        ASSERT_TRUE(WaitFor([] { return !Visible("messageDlg"); }));
    }
}

// An inquiry whose only answer is the interface command "pauseprint".
void InquiryOnlyClosesTheWait()
{
    ASSERT_TRUE(ConnectBoth());
    ASSERT_TRUE(MakeCurrent(kFirst));
    emit Agent().signal_Wait(60000, false, false, "Wait for the printer to pause printing", "");
    ASSERT_TRUE(WaitFor([] { return Opened("waitDlg"); }));
    emit Agent().signal_PopInquire("Pause", "Pause the print?", "", "pauseprint", "", "");
    ASSERT_TRUE(WaitFor([] { return Opened("inquireDlg"); }));
    Shot("page_inquiry");
    TakeSentLines();
    TakeUiCmds();
    ASSERT_TRUE(Click("inquireOk"));
    EXPECT_TRUE(WaitFor([] { return !Visible("waitDlg") && !Visible("inquireDlg"); }));
    QTest::qWait(300);
    EXPECT_EQ(TakeSentLines(), QStringList());
    EXPECT_EQ(TakeUiCmds(), QStringList{"pauseprint"});
    for (const char* szDialog : {"messageDlg", "confirmDlg", "selDevDlg", "printJobDlg"})
        EXPECT_FALSE(Visible(szDialog)) << szDialog;
    EXPECT_TRUE(Visible("printerPage"));
}

// A wait for idle: it closes at its first check (500 ms after it opened)
// when the printer is idle, and at its longest time while it is busy.
void WaitForIdleClosesAtTheFirstCheck()
{
    ASSERT_TRUE(ConnectBoth());
    ASSERT_TRUE(MakeCurrent(kFirst));
    struct Row
    {
        const char* szName;
        int nMachineMode;
        int nMaxWait;
        int nFromMs;  // closes after this long
        int nToMs;    // and before this
        bool bWaitIdleAfter;
    };
    const Row rows[] = {
        {"idle", 3, 60000, 450, 950, false},
        {"busy", 2, 2500, 2400, 3200, true},
    };
    QObject* pWait = Find("waitDlg");
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szName);
        PrinterOf(kFirst).SetVar(0, row.nMachineMode);
        ASSERT_TRUE(
            WaitFor([&] { return Status().value("bIdle").toBool() == (row.nMachineMode == 3); }));
        QSignalSpy opened(pWait, SIGNAL(opened()));
        QSignalSpy hiding(pWait, SIGNAL(aboutToHide()));
        emit Agent().signal_Wait(row.nMaxWait, true, false, "Initializing, please wait", "");
        ASSERT_TRUE(WaitFor([&] { return opened.count() > 0; }));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(WaitFor([&] { return hiding.count() > 0; }, 5000));
        const qint64 nMs = clock.elapsed();
        EXPECT_GE(nMs, row.nFromMs);
        EXPECT_LT(nMs, row.nToMs);
        EXPECT_EQ(pWait->property("bWaitIdle").toBool(), row.bWaitIdleAfter);
        ASSERT_TRUE(WaitFor([] { return !Visible("waitDlg"); }));
    }
    Idle(kFirst);
}

double RedShare(const QImage& image, QQuickItem* pItem);

// The jog grid of a ready and of a printing printer.
void JogGridDisabledWhilePrinting()
{
    ASSERT_TRUE(ConnectBoth());
    ASSERT_TRUE(MakeCurrent(kFirst));
    struct Row
    {
        const char* szName;
        int nJobState;
        int nCell;
        bool bEnabled;
    };
    // Neither cell holds the nozzle when its row begins.
    const Row rows[] = {{"ready", 1, 6, true}, {"printing", 2, 0, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szName);
        PrinterOf(kFirst).SetVar(16, row.nJobState);
        ASSERT_TRUE(WaitFor([&] { return Status().value("nStatus").toInt() == row.nJobState; }));
        const QString strCell = QString("gridCell_%1").arg(row.nCell);
        EXPECT_EQ(Item(strCell)->isEnabled(), row.bEnabled);
        EXPECT_EQ(Item("moveControl")->isEnabled(), row.bEnabled);
        EXPECT_EQ(Item("platControl")->isEnabled(), row.bEnabled);
        const int nPosBefore = Status().value("posIdx").toInt();
        ASSERT_NE(nPosBefore, row.nCell);
        TakeSentLines();
        ASSERT_TRUE(Click(strCell));
        const QStringList sent = TakeSentLines();
        if (row.bEnabled)
        {
            EXPECT_EQ(sent, QStringList{QString("joggrid %1").arg(row.nCell)});
            // The nozzle reaches the cell: it shows the mark.
            EXPECT_TRUE(WaitFor([&] { return Status().value("posIdx").toInt() == row.nCell; }));
            EXPECT_TRUE(WaitFor(
                [&] { return Item(strCell)->property("text").toString() == QString("\u2362"); }));
        }
        else
        {
            EXPECT_EQ(sent, QStringList());
            QTest::qWait(1000);
            EXPECT_EQ(Status().value("posIdx").toInt(), nPosBefore);
            EXPECT_EQ(Item(strCell)->property("text").toString(), QString());
        }
        // What a person sees: the nozzle's red cell where it is now.
        const QImage image = Shot(QString("page_jog_%1").arg(row.szName));
        EXPECT_EQ(RedShare(image, Item(strCell)) > 0.5, row.bEnabled);
        EXPECT_GT(
            RedShare(image, Item(QString("gridCell_%1").arg(Status().value("posIdx").toInt()))),
            0.5);
        WaitFor([] { return !Visible("waitDlg"); });
    }
    Idle(kFirst);
    ASSERT_TRUE(WaitFor([] { return Status().value("nStatus").toInt() == 1; }));
}

// The share of an item's pixels that are clearly red (the nozzle's cell
// is "#7fff0000" over the page).
double RedShare(const QImage& image, QQuickItem* pItem)
{
    const qreal dpr = Window()->devicePixelRatio();
    const QRect r = pItem->mapRectToScene(QRectF(0, 0, pItem->width(), pItem->height()))
                        .adjusted(4, 4, -4, -4)
                        .toRect();
    int nAll = 0;
    int nRed = 0;
    for (int y = int(r.top() * dpr); y < int(r.bottom() * dpr); ++y)
        for (int x = int(r.left() * dpr); x < int(r.right() * dpr); ++x)
        {
            if (!image.valid(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            ++nAll;
            nRed += c.red() - c.green() > 80 && c.red() - c.blue() > 80 ? 1 : 0;
        }
    return nAll == 0 ? 0 : double(nRed) / nAll;
}

// Chooses a row of a combo box through its popup, as a click would.
bool ChooseComboRow(const QString& strCombo, int nRow)
{
    QQuickItem* pCombo = Item(strCombo);
    if (pCombo == nullptr || !ClickAt(pCombo))
        return false;
    QObject* pPopup = pCombo->property("popup").value<QObject*>();
    if (pPopup == nullptr || !WaitFor([&] { return pPopup->property("opened").toBool(); }))
        return false;
    auto* pList = pPopup->property("contentItem").value<QQuickItem*>();
    QQuickItem* pDelegate = nullptr;
    if (pList == nullptr ||
        !QMetaObject::invokeMethod(pList, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, pDelegate),
                                   Q_ARG(int, nRow)) ||
        pDelegate == nullptr)
        return false;
    return ClickAt(pDelegate);
}

// The weight box: a fixed row sends its weight, "Edit..." (row value
// 100) opens the weight dialog at 500 and sends nothing.
void WeightEditOpensAt500()
{
    ASSERT_TRUE(ConnectBoth());
    ASSERT_TRUE(MakeCurrent(kFirst));
    ASSERT_TRUE(WaitFor([] { return Item("weightBox_0")->isEnabled(); }));
    // The dialog's answer: Cancel sends nothing, Ok the weight it shows.
    struct Row
    {
        int nRow;
        QStringList sent;
        const char* szAnswer;  // null: no dialog
        QStringList answered;
    };
    const Row rows[] = {
        {1, {"setweight 0 700"}, nullptr, {}},
        {4, {}, "matWeightCancel", {}},
        {4, {}, "matWeightOk", {"setweight 0 500"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.nRow);
        SCOPED_TRACE(row.szAnswer == nullptr ? "" : row.szAnswer);
        TakeSentLines();
        ASSERT_TRUE(ChooseComboRow("weightBox_0", row.nRow));
        EXPECT_EQ(TakeSentLines(), row.sent);
        const bool bDialog = row.szAnswer != nullptr;
        EXPECT_EQ(WaitFor([] { return Opened("matWeightDlg_0"); }, bDialog ? 5000 : 500), bDialog);
        if (bDialog)
        {
            QObject* pSpin = InPopup("matWeightDlg_0", "matWeightSpin");
            ASSERT_NE(pSpin, nullptr);
            EXPECT_EQ(pSpin->property("value").toInt(), 500);
            EXPECT_EQ(pSpin->property("displayText").toString(), QString("500"));
            Shot("page_weight_edit");
            ASSERT_TRUE(
                ClickAt(qobject_cast<QQuickItem*>(InPopup("matWeightDlg_0", row.szAnswer))));
            EXPECT_TRUE(WaitFor([] { return !Visible("matWeightDlg_0"); }));
            EXPECT_EQ(TakeSentLines(), row.answered);
        }
        DismissMessage();
    }
}

// A search that finds nothing empties the list and says so; the refresh
// still ticks and the page still follows the printer.
void EmptySearchKeepsTheRefresh()
{
    ASSERT_TRUE(ConnectBoth());
    ASSERT_TRUE(MakeCurrent(kFirst));
    for (NetPrinter& p : Printers())
        p.net->SetAnnounce(false);
    TakeUiCmds();
    TakeSentLines();
    ASSERT_TRUE(Click("addPrinterButton"));
    EXPECT_EQ(TakeSentLines(), QStringList{"searchall"});
    QStringList received;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            received << TakeUiCmds();
            return received.contains("update alldev");
        },
        15000))
        << received.join(" | ").toStdString();
    ASSERT_TRUE(WaitFor([] { return Opened("selDevDlg"); }));
    EXPECT_EQ(Find("devBox")->property("count").toInt(), 0);
    EXPECT_FALSE(Visible("devBox"));
    EXPECT_TRUE(Visible("noPrinterLabel"));
    EXPECT_EQ(Find("noPrinterLabel")->property("text").toString(), Tr("Can't find 3d printer"));
    Shot("page_search_found_nothing");

    const int nCount = Root()->property("nUpdateCount").toInt();
    QTest::qWait(600);
    EXPECT_GT(Root()->property("nUpdateCount").toInt(), nCount + 4);
    PrinterOf(kFirst).SetVar(16, 29);
    EXPECT_TRUE(WaitFor([] { return Status().value("nStatus").toInt() == 29; }));
    EXPECT_TRUE(WaitFor(
        [] { return Find("statusLabel")->property("text").toString() == Tr("No Filament"); }));
    Click("selDevCancel");
    EXPECT_TRUE(WaitFor([] { return !Visible("selDevDlg"); }));
    for (NetPrinter& p : Printers())
        p.net->SetAnnounce(true);
    Idle(kFirst);
}

// The current printer vanishes: its tab stays and the reconnect page
// comes instead of the printer page; back on the network, Reconnect
// brings the page back.
void LostPrinterShowsTheReconnectPage()
{
    ASSERT_TRUE(ConnectBoth());
    ASSERT_TRUE(MakeCurrent(kSecond));
    Printers()[1].net.reset();
    ASSERT_TRUE(WaitFor([] { return Visible("reConnectPage"); }, 20000));
    EXPECT_FALSE(Visible("printerPage"));
    EXPECT_FALSE(Visible("blankPage"));
    EXPECT_TRUE(Visible(QString("printerTab_%1").arg(kSecond)));
    EXPECT_TRUE(Visible(QString("printerTab_%1").arg(kFirst)));
    const QImage image = Shot("page_reconnect");
    // The drawn picture's blue links beside the button text.
    EXPECT_GT(ColourShare(image, "reconnectButton", QColor("#1e6fd9"), 0), 0.001);

    Printers()[1].net = std::make_unique<SimNetPrinter>(*Printers()[1].printer, 1);
    TakeSentLines();
    ASSERT_TRUE(Click("reconnectButton"));
    EXPECT_EQ(TakeSentLines(), QStringList{"reconnect"});
    EXPECT_TRUE(WaitFor([] { return Dev(kSecond) != nullptr && Visible("printerPage"); }, 20000));
    DismissMessage();
    if (WaitFor([] { return Opened("selDevDlg"); }, 300))
        Click("selDevCancel");
}

// The close marks: the last tab closed leaves the blank page and an
// empty "recentPrinters".
void LastTabClosedEmptiesRecentPrinters()
{
    ASSERT_TRUE(ConnectBoth());
    ASSERT_TRUE(MakeCurrent(kFirst));
    QTest::qWait(1100);
    for (int nSN : {kSecond, kFirst})
    {
        SCOPED_TRACE(nSN);
        // 202 is closed within a second of its click: its tab is gone when
        // the second ends.
        if (nSN == kSecond)
        {
            ASSERT_TRUE(ClickTab(nSN));
        }
        QQuickItem* pTab = Item(QString("printerTab_%1").arg(nSN));
        ASSERT_NE(pTab, nullptr);
        QTest::mouseMove(
            Window(), pTab->mapToScene(QPointF(pTab->width() / 4, pTab->height() / 2)).toPoint());
        const QString strClose = QString("closeTab_%1").arg(nSN);
        ASSERT_TRUE(WaitFor([&] { return Visible(strClose); }));
        TakeSentLines();
        ASSERT_TRUE(Click(strClose));
        EXPECT_EQ(TakeSentLines(), QStringList{QString("disconnect %1").arg(nSN)});
        ASSERT_TRUE(WaitFor([nSN] { return Dev(nSN) == nullptr; }));
    }
    QTest::qWait(1100);
    EXPECT_TRUE(WaitFor([] { return Visible("blankPage"); }));
    QObject* pSettings = SettingsObject();
    ASSERT_NE(pSettings, nullptr);
    EXPECT_TRUE(
        WaitFor([&] { return pSettings->property("recentPrinters").toString().isEmpty(); }));
}

struct PageCase
{
    const char* szName;
    void (*run)();
};

const PageCase kCases[] = {
    {"BlankPageSearches", BlankPageSearches},
    {"TabsStoreRecentPrinters", TabsStoreRecentPrinters},
    {"NextStartAutoConnects", NextStartAutoConnects},
    {"TabSwitchesOncePerSecond", TabSwitchesOncePerSecond},
    {"PopMessageShowsValue", PopMessageShowsValue},
    {"InquiryOnlyClosesTheWait", InquiryOnlyClosesTheWait},
    {"WaitForIdleClosesAtTheFirstCheck", WaitForIdleClosesAtTheFirstCheck},
    {"JogGridDisabledWhilePrinting", JogGridDisabledWhilePrinting},
    {"WeightEditOpensAt500", WeightEditOpensAt500},
    {"EmptySearchKeepsTheRefresh", EmptySearchKeepsTheRefresh},
    {"LostPrinterShowsTheReconnectPage", LostPrinterShowsTheReconnectPage},
    {"LastTabClosedEmptiesRecentPrinters", LastTabClosedEmptiesRecentPrinters},
};

class WindowPage : public testing::TestWithParam<PageCase>
{
};

TEST_P(WindowPage, EdgeCase)
{
    std::string strWhy;
    ASSERT_TRUE(testnet::Ready(&strWhy)) << strWhy;
    ASSERT_NE(Window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
    TakeWarnings();
    GetParam().run();
    // No QML warning on the way.
    QStringList qmlWarnings;
    for (const QString& strWarning : TakeWarnings())
        if (strWarning.contains("qrc:") || strWarning.contains(".qml"))
            qmlWarnings << strWarning;
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowPage, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PageCase>& info)
                         { return std::string(info.param.szName); });
}  // namespace
