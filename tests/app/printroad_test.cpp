// The print road (suite WindowPrintRoad, run with app.Window under Xvfb):
// the studio's window, document and engine hand built tasks to the program
// fake_tesk, a separate process listening where Tesk would.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <functional>

#include "Tools/paramcontrol.h"
#include "app/CompanionLink.h"
#include "document/CDataDoc.h"
#include "foundation/TLanguage.h"
#include "render/CDataRender.h"
#include "tests/app/app_fixture.h"
#include "tests/app/link_fixture.h"
#include "tests/app/window_probe.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/support/test_files.h"

namespace
{
// Runs the studio's window, document and engine in the test process against a companion in a child
// process. Each test starts the companion with its own options, drives the studio with text
// commands and reads the outcome from three places: the payloads in the record file, the prompts
// and the commands passed to QML. Building and answering happen while events run, so results are
// polled for, not read straight after a command. SetUp moves the runtime directory under the
// test's own directory before the document and the companion start.
class WindowPrintRoad : public AppTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a display: run under xvfb-run with QT_QPA_PLATFORM=xcb";
        AppTest::SetUpApp(true);
        // TearDown runs even when SetUp is skipped or stops here, so it has to cope with members
        // that were never set.
        if (HasFailure())
            return;
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QString strRuntime = QString::fromStdString(m_dir.File("run"));
        QDir().mkpath(strRuntime);
        ::chmod(strRuntime.toUtf8().constData(), 0700);
        // A child started by QProcess inherits this process's environment, so setting the variable
        // here gives the studio and the companion the same directory.
        qputenv("XDG_RUNTIME_DIR", strRuntime.toUtf8());
        m_strTempTask = QString::fromStdString(m_dir.File("Temp_Task"));
        QDir().mkpath(m_strTempTask);
        m_pFacade->m_Paths["Temp_Task"] = m_strTempTask;
        // TearDown writes this copy back, which limits the two changes below to one test.
        m_savedGeneral = m_pFacade->m_CfgManager.GetGeneralConfig();
        m_pFacade->m_CfgManager.GetGeneralConfig().SetIntValue("Support Enable", 0);
        m_pFacade->m_CfgManager.GetGeneralConfig().SetIntValue("Raft Enable", 0);
        m_strRecord = QString::fromStdString(m_dir.File("received.jsonl"));
        StartDocument();
        m_pDoc = CUIBinder::CurDoc();
        m_pRender = CUIBinder::CurRender();
    }
    void TearDown() override
    {
        StopTesk();
        // An empty root means SetUp ended before it took the copy; writing that back would wipe
        // the configuration.
        if (m_pFacade && !m_savedGeneral.m_Root.empty())
            m_pFacade->m_CfgManager.GetGeneralConfig() = m_savedGeneral;
        if (!m_oldRuntime.isNull())
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        AppTest::TearDown();
    }

    // Starts fake_tesk serving with these options; it has listened once it
    // says so.
    void StartTesk(const QStringList& options)
    {
        m_tesk.setProgram(HV_FAKE_TESK_PATH);
        // The record file is the one Received() reads, so both sides must use the same path.
        m_tesk.setArguments(QStringList{"--serve", "--record", m_strRecord} + options);
        m_tesk.start();
        ASSERT_TRUE(m_tesk.waitForStarted(10000));
        ASSERT_TRUE(WaitFor(
            [&]
            {
                // Waits at most 5 ms per poll. The output is gathered across polls because the
                // word may arrive in pieces.
                m_tesk.waitForReadyRead(5);
                m_strTeskOut += QString::fromUtf8(m_tesk.readAllStandardOutput());
                return m_strTeskOut.contains("listening");
            }));
    }
    void StopTesk()
    {
        if (m_tesk.state() == QProcess::NotRunning)
            return;
        m_tesk.kill();
        // The process must have ended before the same QProcess object can be started again.
        m_tesk.waitForFinished(10000);
        // Text left from the first run already holds "listening", so a later StartTesk would
        // return before the new process is ready.
        m_strTeskOut.clear();
    }

    static bool WaitFor(const std::function<bool()>& pred, int nMs = 10000)
    {
        return RunEventsUntil(pred, nMs);
    }

    // The payloads fake_tesk received, in order.
    QStringList Received() const
    {
        QStringList payloads;
        const QString strText = QString::fromStdString(ReadWholeFile(m_strRecord.toStdString()));
        for (const QString& strLine : strText.split('\n', Qt::SkipEmptyParts))
        {
            // Each line holds a bare JSON string, while a document is parsed from an array or
            // object, hence the brackets: "abc" becomes ["abc"] and element 0 is taken. A line
            // that does not parse gives an empty string and is not skipped.
            const QJsonDocument doc = QJsonDocument::fromJson(("[" + strLine + "]").toUtf8());
            payloads << doc.array().at(0).toString();
        }
        return payloads;
    }

    int LoadCube(const std::string& strName, double x, double dHeight = 20.0)
    {
        // The one coordinate serves for x and y, so cubes lie on the diagonal. With sides of 20,
        // those at 20 and 60 span 20 to 40 and 60 to 80 and do not overlap.
        return OpenCube(*m_pProcessor, *m_pDoc, m_dir, strName, x, x, 20.0, dHeight);
    }
    void PrintSelected(const std::vector<int>& ids)
    {
        // The command takes no ids: what is printed follows from the selection, so that is set
        // first.
        m_pRender->SelectModels(true, ids);
        m_pProcessor->ProcessCmd("serv_print");
    }
    std::vector<QString> Warnings() const { return WarningsOf(m_appPrompts); }

    QByteArray m_oldRuntime;
    QString m_strTempTask;
    QString m_strRecord;
    QString m_strTeskOut;
    QProcess m_tesk;
    CDataDoc* m_pDoc = nullptr;
    CDataRender* m_pRender = nullptr;
    CParamTree m_savedGeneral;
};
}  // namespace

TEST_F(WindowPrintRoad, TwoCubesReachTheCompanionAsTwoTasks)
{
    StartTesk({"--print-code", "0"});
    const int nFirst = LoadCube("a.stl", 20);
    const int nSecond = LoadCube("b.stl", 60);
    ASSERT_GT(nFirst, 0);
    ASSERT_GT(nSecond, 0);
    PrintSelected({nFirst, nSecond});
    // The long limit covers the build, which has to finish before anything is sent.
    ASSERT_TRUE(WaitFor([&] { return !Received().isEmpty(); }, 120000));
    const QString strSent = Received().front();
    ASSERT_TRUE(strSent.startsWith("serv_print ")) << strSent.toStdString();
    ASSERT_TRUE(strSent.endsWith(";;"));
    // "serv_print " is 11 characters long, so mid(11) leaves "path1;;path2;;". Skipping empty
    // parts drops the piece after the last separator and gives two paths.
    const QStringList paths = strSent.mid(11).split(";;", Qt::SkipEmptyParts);
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(QFileInfo(paths[0]).dir().dirName(), "Task_1");
    EXPECT_EQ(QFileInfo(paths[1]).dir().dirName(), "Task_2");
    // The answer 0: no word, but QML hears of it.
    ASSERT_TRUE(WaitFor(
        [&] { return std::count(m_uiCmds.begin(), m_uiCmds.end(), QString("serv_print")) == 1; }));
    // (A model beyond the platform is only the build's warning.)
    for (const QString& strWarning : Warnings())
        EXPECT_TRUE(
            strWarning.endsWith(TLanguage::GetInstance()->Trans("The model is out of platform!")))
            << strWarning.toStdString();
    // Loading each file shows that the paths sent name readable tasks, not just well-formed text.
    for (const QString& strPath : paths)
        EXPECT_EQ(m_pDoc->LoadModel(strPath), 0) << strPath.toStdString();
}

TEST_F(WindowPrintRoad, TheCompanionsRefusalIsShown)
{
    StartTesk({"--print-code", "-1001"});
    PrintSelected({LoadCube("a.stl", 20)});
    const QString strRefusal = TLanguage::GetInstance()->TransNum(-1001);
    ASSERT_TRUE(WaitFor([&] { return !Warnings().empty(); }, 120000));
    // Comparing the whole list also proves that the refusal is shown once and with no other
    // warning.
    EXPECT_EQ(Warnings(), std::vector<QString>{strRefusal});
}

TEST_F(WindowPrintRoad, AFailedBuildSendsNothing)
{
    StartTesk({});
    // A tall model: the cancel comes before the build's end.
    PrintSelected({LoadCube("tall.stl", 30, 150.0)});
    // If the build were already over, the cancel would test nothing.
    ASSERT_TRUE(m_pProcessor->IsBuilding());
    m_pProcessor->ProcessCmd("cancel");
    ASSERT_TRUE(WaitFor([&] { return !m_pProcessor->IsBuilding(); }, 120000));
    // The predicate is never true, so events run for the full 300 ms and a payload sent by mistake
    // has time to be recorded.
    RunEventsUntil([] { return false; }, 300);
    EXPECT_TRUE(Received().isEmpty());
}

TEST_F(WindowPrintRoad, AKilledCompanionIsReportedThenARestartedOneIsReached)
{
    StartTesk({"--never-answer"});
    PrintSelected({LoadCube("a.stl", 20)});
    ASSERT_TRUE(WaitFor([&] { return !Received().isEmpty(); }, 120000));
    // A companion that never answers leaves the studio answering.
    m_uiCmds.clear();
    m_pProcessor->ProcessCmd("ui still here");
    // Checked without running events: the command reaches QML within the call, even while the
    // print's answer is outstanding.
    EXPECT_EQ(m_uiCmds, std::vector<QString>{"still here"});

    StopTesk();
    const QString strVanished =
        TLanguage::GetInstance()->Trans("Tesk closed the connection before answering");
    ASSERT_TRUE(WaitFor([&] { return !Warnings().empty(); }));
    EXPECT_EQ(Warnings(), std::vector<QString>{strVanished});
    // A printer is put in the list first, so that finding it empty afterwards shows that the
    // request cleared it.
    m_pProcessor->m_PrinterList = QVariantList{QVariantMap{{"sn", "1"}}};
    m_uiCmds.clear();
    m_pProcessor->ProcessCmd("serv_getprinter");
    EXPECT_TRUE(m_pProcessor->GetPrinterList().isEmpty()) << "emptied at once";
    EXPECT_EQ(m_uiCmds, std::vector<QString>{"serv_getprinter"});

    // Removes the first run's print payload, so the final check sees only what the restarted
    // companion received.
    QFile::remove(m_strRecord);
    StartTesk({"--printers", R"([{"sn":"11"},{"sn":"12"}])"});
    m_uiCmds.clear();
    m_pProcessor->ProcessCmd("serv_getprinter");
    ASSERT_TRUE(WaitFor([&] { return !m_uiCmds.empty(); }));
    EXPECT_EQ(m_pProcessor->GetPrinterList().size(), 2);
    EXPECT_EQ(Received(), QStringList{"serv_getprinter  "});
}

TEST_F(WindowPrintRoad, ThePrintPanelTicksShowsAndPrintsOnTheChosenPrinter)
{
    StartTesk({"--printers", R"([{"sn":"1234"}])", "--print-code", "0"});
    m_pProcessor->ProcessCmd("serv_getprinter");
    ASSERT_TRUE(WaitFor([&] { return m_pProcessor->GetPrinterList().size() == 1; }));
    const int nFirst = LoadCube("a.stl", 20);
    const int nSecond = LoadCube("b.stl", 60);
    ASSERT_GT(nFirst, 0);
    ASSERT_GT(nSecond, 0);
    m_pRender->SelectModels(true, {nFirst});
    // Hidden and unselected, the second cube must still get a row: two rows shown, one ticked.
    m_pRender->SetEntityStateBit(nSecond, S_Hidden, Bit_Set);
    // The states were changed directly in the renderer; this command has the window's model list
    // take them up.
    m_pProcessor->ProcessCmd("ui modeltree update");
    Pump();
    // The printer chosen in the header enables the tool bar's print
    // button, which opens the panel.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    Eval("topBar", "headerParam.setCurPrinterInfo(0, \"1234\")");
    ASSERT_TRUE(ClickItem(*m_pWindow, FindItem(*m_pWindow, QStringLiteral("tool_print"))));
    ASSERT_TRUE(WaitFor([&] { return Eval("printEditor", "visible").toBool(); }));
    ASSERT_TRUE(WaitFor([&] { return Eval("printEditor", "nShown").toInt() == 2; }));
    ASSERT_TRUE(WaitFor([&] { return Eval("printEditor", "nChecked").toInt() == 1; }));
    EXPECT_FALSE(Eval("printEditor", "allBox.checked").toBool());
    EXPECT_FALSE(Eval("promptArea", "visible").toBool()) << "the operate log gives way";
    QQuickItem* pAll =
        FindItem(FindItem(*m_pWindow, QStringLiteral("printEditor")), QStringLiteral("allBox"));
    ASSERT_NE(pAll, nullptr);
    QTest::qWait(100);
    // The picture before the tick, compared with a later one to show that "All" is redrawn.
    const QImage unticked = GrabOpaque(*m_pWindow);

    // Ticking the hidden, unselected cube with the mouse shows and selects
    // it.
    QQuickItem* pBox =
        qobject_cast<QQuickItem*>(Eval("printEditor", "rows.itemAt(1).box").value<QObject*>());
    ASSERT_TRUE(ClickItem(*m_pWindow, pBox));
    ASSERT_TRUE(WaitFor([&] { return m_pRender->TestEntityStateBit(nSecond, S_Selected); }));
    EXPECT_FALSE(m_pRender->TestEntityStateBit(nSecond, S_Hidden));
    m_pProcessor->ProcessCmd("ui modeltree update");
    ASSERT_TRUE(WaitFor([&] { return Eval("printEditor", "nChecked").toInt() == 2; }));
    EXPECT_TRUE(Eval("printEditor", "allBox.checked").toBool());
    // What a person sees: the box of "All" drawn ticked now.
    QTest::qWait(300);
    const QImage ticked = GrabOpaque(*m_pWindow);
    // A square as wide as the item is high, at its left edge: it covers the tick box and leaves
    // most of the label out.
    const QRect allIndicator(pAll->mapToScene(QPointF(0, 0)).toPoint(),
                             QSize(int(pAll->height()), int(pAll->height())));
    EXPECT_GT(ChangedPixels(unticked, ticked, allIndicator), 20);

    QQuickItem* pPanel = FindItem(*m_pWindow, QStringLiteral("printEditor"));
    ASSERT_TRUE(ClickItem(*m_pWindow, FindItem(pPanel, QStringLiteral("printButton"))));
    // Read without waiting, so the panel has to close while the click is handled.
    EXPECT_FALSE(Eval("printEditor", "visible").toBool());
    ASSERT_TRUE(WaitFor(
        [&]
        {
            // The printer list request is already in the record, so a non-empty record is not
            // enough; the last payload must be the print.
            const QStringList got = Received();
            return !got.isEmpty() && got.back().startsWith("serv_print ");
        },
        120000));
    const QStringList got = Received();
    EXPECT_TRUE(got.contains("serv_setcurdev 1234 updata")) << got.join(" | ").toStdString();
    const QString strSent = got.back();
    ASSERT_TRUE(strSent.endsWith(";;")) << strSent.toStdString();
    for (const QString& strPath : strSent.mid(11).split(";;", Qt::SkipEmptyParts))
        EXPECT_TRUE(QFileInfo::exists(strPath)) << strPath.toStdString();
}
