// The edge cases of Tesk's dialogs, through the window: file choices, the
// job list, manual levelling and the language. Command lines are checked
// where they leave the window (its processCmd signal, which the agent
// takes), and their effect on the simulated printers.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariant>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TLanguage.h"
#include "tests/companion/window_fixture.h"

using namespace teskwin;

namespace
{
// The command lines the window sends from now on.
class CommandSpy
{
public:
    CommandSpy() : m_Spy(Root(), SIGNAL(processCmd(QString))) {}

    QStringList Lines() const
    {
        QStringList lines;
        for (const QList<QVariant>& args : m_Spy)
            lines << args.front().toString();
        return lines;
    }
    // The lines that start with this word.
    QStringList Lines(const QString& strWord) const
    {
        QStringList lines;
        for (const QString& strLine : Lines())
            if (strLine == strWord || strLine.startsWith(strWord + ' '))
                lines << strLine;
        return lines;
    }
    void Clear() { m_Spy.clear(); }

private:
    QSignalSpy m_Spy;
};

bool MakeCurrent(int nSN)
{
    Cmd(QString("setcurdev %1").arg(nSN));
    return WaitFor(
        [nSN]
        {
            return Agent().m_nCurDevSN == nSN &&
                   Root()->property("printerInfo").toMap()["sn"].toInt() == nSN &&
                   Visible("printerPage");
        });
}

int StatusCode()
{
    return Root()->property("printerStatus").toMap()["nStatus"].toInt();
}

// A message the agent shows after a print or a job start is answered.
void DismissMessage()
{
    if (WaitFor([] { return Opened("messageDlg"); }, 1000))
    {
        Click("messageOk");
        WaitFor([] { return !Visible("messageDlg"); });
    }
}

// A classic printer beside the harness's three, on its own address.
NetPrinter& ClassicPrinter()
{
    static NetPrinter printer;
    if (printer.printer == nullptr)
    {
        SimPrinterConfig c = SimPrinterConfig::Classic(kSerialBase + 3, 360);
        c.nPrinterType = 10110;
        printer.printer = std::make_unique<SimPrinter>(c);
        printer.printer->SetVar(0, 3);
        printer.net = std::make_unique<SimNetPrinter>(*printer.printer, 3);
    }
    return printer;
}

enum class Opener
{
    JobDialog,       // the job dialog's "Print task" (extended printers)
    PrintButton,     // the print button opens the file dialog itself
    MaterialDialog,  // the material dialog's "Import from task"
};

struct FileChoice
{
    const char* szName;
    int nSN;
    Opener opener;
    QStringList files;
    bool bGCode;  // one G-code file: "gcodefile", else "print" with the list
};

// G-code the printer runs as a motion program.
bool SaveGCode(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("G28\nG1 X10 Y10 F3000\nG1 Z5 F600\n");
    return true;
}

bool OpenFileDialog(Opener opener)
{
    switch (opener)
    {
        case Opener::JobDialog:
            return Click("printButton") && WaitFor([] { return Opened("printJobDlg"); }) &&
                   Click("printTaskButton");
        case Opener::PrintButton:
            return Click("printButton");
        case Opener::MaterialDialog:
            QMetaObject::invokeMethod(Find("matEditDlg"), "open");
            return WaitFor([] { return Opened("matEditDlg"); }) && Click("importMatButton");
    }
    return false;
}

void CloseOpener(Opener opener)
{
    if (opener == Opener::JobDialog)
        Click("jobExitButton");
    else if (opener == Opener::MaterialDialog)
        Click("matEditOk");
    WaitFor([] { return !Visible("printJobDlg") && !Visible("matEditDlg"); });
}
}  // namespace

// One G-code file, its extension in capitals, runs as G-code whichever
// dialog opened the file dialog; several tasks for a printer below the
// extended set go out as one list without a question. (Two tasks for an
// extended printer, with both answers, are TeskWindow's scenario.)
TEST(TeskWindowDialogs, FileChoicesSendTheirCommandLines)
{
    ASSERT_NE(Dev(kSerialBase), nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(SaveJobTasks(dir.path(), {"a.tsk", "b.tsk"}));
    ASSERT_TRUE(SaveGCode(dir.path() + "/PART.GCODE"));
    const FileChoice cases[] = {
        {"G-code in capitals from the job dialog",
         kSerialBase,
         Opener::JobDialog,
         {"PART.GCODE"},
         true},
        {"G-code in capitals from the material dialog",
         kSerialBase,
         Opener::MaterialDialog,
         {"PART.GCODE"},
         true},
        {"two tasks for a classic printer",
         kSerialBase + 3,
         Opener::PrintButton,
         {"a.tsk", "b.tsk"},
         false},
    };
    TakeWarnings();
    for (const FileChoice& c : cases)
    {
        SCOPED_TRACE(c.szName);
        if (Dev(c.nSN) == nullptr)
        {
            ClassicPrinter();
            ASSERT_TRUE(ConnectThroughTheWindow(c.nSN, "addPrinterButton"));
        }
        ASSERT_TRUE(MakeCurrent(c.nSN));
        SimPrinter& printer =
            c.nSN == kSerialBase ? *Printers()[0].printer : *ClassicPrinter().printer;
        ASSERT_TRUE(PrepareForJobTasks(printer, c.nSN));
        if (!c.bGCode)
        {
            ASSERT_TRUE(WaitFor([] { return StatusCode() == 1; }));
        }
        const int nMaterialsBefore = Agent().getCurMatList(2).size();
        printer.ClearLog();

        ASSERT_TRUE(OpenFileDialog(c.opener));
        CommandSpy commands;
        ASSERT_TRUE(ChooseFiles(dir.path(), c.files));
        ASSERT_TRUE(WaitFor([&] { return !commands.Lines().isEmpty(); }));
        QString strExpected;
        if (c.bGCode)
        {
            strExpected =
                "gcodefile " + QUrl::fromLocalFile(dir.path() + "/" + c.files.front()).toString();
        }
        else
        {
            strExpected = "print ";
            for (const QString& strFile : c.files)
                strExpected += QUrl::fromLocalFile(dir.path() + "/" + strFile).toString() + ";;";
        }
        EXPECT_EQ(commands.Lines().front().toStdString(), strExpected.toStdString());
        // No question comes between the choice and the command.
        EXPECT_FALSE(Visible("inquireDlg"));

        if (c.bGCode)
        {
            // The printer ran the file as a motion program; nothing was
            // imported as a material.
            EXPECT_TRUE(WaitFor([&] { return printer.CountCommands("/") > 0; }));
            EXPECT_EQ(Agent().getCurMatList(2).size(), nMaterialsBefore);
        }
        else
        {
            // Both tasks went out as one motion program the printer runs.
            EXPECT_TRUE(WaitFor([] { return Agent().m_OperaterMap.empty(); }, 20000));
            EXPECT_TRUE(WaitFor([] { return !Visible("waitDlg"); }));
            EXPECT_GT(printer.CountCommands("/"), 0);
            EXPECT_EQ(commands.Lines("print").size(), 1);
        }
        Shot(QString("file_choice_%1").arg(&c - cases));
        DismissMessage();
        CloseOpener(c.opener);
    }
    // The classic printer leaves with this test.
    Cmd(QString("disconnect %1").arg(kSerialBase + 3));
    EXPECT_TRUE(WaitFor([] { return Dev(kSerialBase + 3) == nullptr; }));
    ClassicPrinter().net.reset();
    const QStringList warnings = TakeWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

namespace
{
SimJob QueuedJob(int32_t nId, int32_t nStatus = 0)
{
    SimJob job;
    job.nId = nId;
    job.strTask = "job" + std::to_string(nId) + ".tsk";
    job.strMaterial = "PLA";
    job.dWeight = 3;
    job.nPrintTime = 600;
    job.strDate = "2026-12-21 09:00:00";
    job.nStatus = nStatus;
    return job;
}

std::vector<int32_t> QueueIds(SimPrinter& printer)
{
    return printer.With(
        [](SimPrinterState& s)
        {
            std::vector<int32_t> ids;
            for (const SimJob& job : s.Jobs)
                ids.push_back(job.nId);
            return ids;
        });
}

// The ids the window's current list shows, in its order.
std::vector<int32_t> ShownIds()
{
    std::vector<int32_t> ids;
    for (const QVariant& v : Agent().getJobList(0))
        ids.push_back(v.toMap()["jobid"].toInt());
    return ids;
}

struct QueueButton
{
    const char* szButton;
    const char* szCommand;
    std::vector<int32_t> queue;  // on the printer afterwards
};
}  // namespace

// A history entry starts again through "+" with the history's number; it
// cannot be moved. The printer gets it back as a current job.
TEST(TeskWindowDialogs, HistoryEntryStartsAgainWithPlus)
{
    ASSERT_TRUE(MakeCurrent(kSerialBase));
    SimPrinter& printer = *Printers()[0].printer;
    printer.With([](SimPrinterState& s) { s.History.push_back(QueuedJob(41, 3)); });  // finished
    const auto currentIds = [&] { return QueueIds(printer); };
    const size_t nCurrentBefore = currentIds().size();

    ASSERT_TRUE(Click("printButton"));
    ASSERT_TRUE(WaitFor([] { return Opened("printJobDlg"); }));
    CommandSpy commands;
    ASSERT_TRUE(Click("historyJobsButton"));
    EXPECT_EQ(commands.Lines("refreshjoblist").join('|').toStdString(), "refreshjoblist 1");
    int nRow = -1;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            const QVariantList list = Agent().getJobList(1);
            for (int i = 0; i < list.size(); ++i)
                if (list[i].toMap()["jobid"].toInt() == 41)
                    nRow = i;
            return nRow >= 0 && Find(QString("playJob_%1").arg(nRow)) != nullptr;
        }));
    QTest::qWait(200);
    const QString strRow = QString::number(nRow);
    EXPECT_EQ(Find("playJob_" + strRow)->property("text").toString().toStdString(), "+");
    EXPECT_TRUE(Find("playJob_" + strRow)->property("enabled").toBool());
    EXPECT_FALSE(Find("moveJobUp_" + strRow)->property("enabled").toBool());
    EXPECT_FALSE(Find("moveJobDown_" + strRow)->property("enabled").toBool());
    EXPECT_TRUE(Find("deleteJob_" + strRow)->property("enabled").toBool());
    Shot("history_jobs");

    commands.Clear();
    ASSERT_TRUE(Click("playJob_" + strRow));
    ASSERT_TRUE(WaitFor([&] { return !commands.Lines("playjob").isEmpty(); }));
    EXPECT_EQ(commands.Lines("playjob").join('|').toStdString(), "playjob 1 41");
    // The printer holds it as a current job again.
    EXPECT_TRUE(WaitFor([&] { return currentIds().size() == nCurrentBefore + 1; }));
    DismissMessage();
    Click("jobExitButton");
    ASSERT_TRUE(WaitFor([] { return !Visible("printJobDlg"); }));
}

// The current list's buttons: each sends its line with the job id of its
// row, and the printer's queue changes accordingly; a printing job can be
// neither started nor deleted; Clear empties only the history.
TEST(TeskWindowDialogs, QueueButtonsChangeThePrintersQueue)
{
    ASSERT_TRUE(MakeCurrent(kSerialBase));
    SimPrinter& printer = *Printers()[0].printer;
    printer.With(
        [](SimPrinterState& s)
        {
            s.Jobs = {QueuedJob(1), QueuedJob(2), QueuedJob(3), QueuedJob(4, 1)};
            s.History = {QueuedJob(41, 3)};
        });
    ASSERT_TRUE(Click("printButton"));
    ASSERT_TRUE(WaitFor([] { return Opened("printJobDlg"); }));
    ASSERT_TRUE(WaitFor([] { return ShownIds() == std::vector<int32_t>{1, 2, 3, 4}; }));
    ASSERT_TRUE(WaitFor([] { return Find("deleteJob_3") != nullptr; }));
    QTest::qWait(200);
    // Job 4 prints.
    EXPECT_FALSE(Find("playJob_3")->property("enabled").toBool());
    EXPECT_FALSE(Find("deleteJob_3")->property("enabled").toBool());
    EXPECT_TRUE(Find("moveJobUp_3")->property("enabled").toBool());
    EXPECT_EQ(Find("playJob_0")->property("text").toString().toStdString(), "\u25b6");
    EXPECT_FALSE(Find("clearJobsButton")->property("enabled").toBool());
    Shot("queue_jobs");

    const QueueButton buttons[] = {
        {"moveJobUp_2", "movejob 0 3 0", {1, 3, 2, 4}},
        {"moveJobDown_0", "movejob 0 1 1", {3, 1, 2, 4}},
        {"deleteJob_2", "deletejob 0 2", {3, 1, 4}},
    };
    for (const QueueButton& b : buttons)
    {
        SCOPED_TRACE(b.szButton);
        CommandSpy commands;
        ASSERT_TRUE(Click(b.szButton));
        ASSERT_TRUE(WaitFor([&] { return !commands.Lines().isEmpty(); }));
        EXPECT_EQ(commands.Lines().front().toStdString(), b.szCommand);
        // Each job command waits for the printer's operation to end.
        EXPECT_TRUE(WaitFor([&] { return QueueIds(printer) == b.queue; }, 20000));
        // The window shows the printer's new order.
        EXPECT_TRUE(WaitFor([&] { return ShownIds() == b.queue; }, 20000));
        QTest::qWait(200);
    }

    // Clear on the history.
    ASSERT_TRUE(Click("historyJobsButton"));
    ASSERT_TRUE(WaitFor([] { return Find("clearJobsButton")->property("enabled").toBool(); }));
    {
        CommandSpy commands;
        ASSERT_TRUE(Click("clearJobsButton"));
        ASSERT_TRUE(WaitFor([&] { return !commands.Lines().isEmpty(); }));
        EXPECT_EQ(commands.Lines().front().toStdString(), "clearjoblist 1");
        EXPECT_TRUE(WaitFor(
            [&] { return printer.With([](SimPrinterState& s) { return s.History.empty(); }); },
            20000));
        EXPECT_TRUE(WaitFor([] { return Agent().getJobList(1).isEmpty(); }, 20000));
        EXPECT_EQ(QueueIds(printer), (std::vector<int32_t>{3, 1, 4}));
    }

    // ▶ on the first current job starts it.
    printer.With([](SimPrinterState& s) { s.Jobs.back().nStatus = 3; });
    printer.SetVar(16, 1);
    ASSERT_TRUE(Click("currentJobsButton"));
    ASSERT_TRUE(WaitFor([] { return ShownIds() == std::vector<int32_t>{3, 1, 4}; }));
    QTest::qWait(200);
    {
        CommandSpy commands;
        ASSERT_TRUE(Click("playJob_0"));
        ASSERT_TRUE(WaitFor([&] { return !commands.Lines("playjob").isEmpty(); }));
        EXPECT_EQ(commands.Lines("playjob").front().toStdString(), "playjob 0 3");
        EXPECT_TRUE(WaitFor([&] { return printer.Var(16) == 2; }, 10000));
        EXPECT_TRUE(WaitFor([] { return !Visible("waitDlg"); }, 10000));
    }
    DismissMessage();
    Click("jobExitButton");
    ASSERT_TRUE(WaitFor([] { return !Visible("printJobDlg"); }));
    printer.With([](SimPrinterState& s) { s.Jobs.clear(); });
    printer.SetVar(16, 1);
}

// The job list's own refresh pauses while the printer prepares data
// (status code 11) and comes back when it is done. The interval is made
// short here; a person waits 60 s.
TEST(TeskWindowDialogs, JobListDoesNotRefreshWhileDataPreparing)
{
    ASSERT_TRUE(MakeCurrent(kSerialBase));
    SimPrinter& printer = *Printers()[0].printer;
    const int nJobStateBefore = printer.Var(16);
    QObject* pTimer = Find("jobRefreshTimer");
    ASSERT_NE(pTimer, nullptr);
    const int nInterval = pTimer->property("interval").toInt();
    pTimer->setProperty("interval", 200);

    printer.SetVar(16, 11);
    ASSERT_TRUE(WaitFor([] { return StatusCode() == 11; }));
    ASSERT_TRUE(Click("printButton"));
    ASSERT_TRUE(WaitFor([] { return Opened("printJobDlg"); }));
    CommandSpy commands;
    // The queue is read with 'E' 0x0A, one command per part of its text.
    const std::string strQueueRead("E\x0A", 2);
    QTest::qWait(300);
    const int nReadsBefore = printer.CountCommands(strQueueRead);
    QTest::qWait(1200);
    EXPECT_FALSE(pTimer->property("running").toBool());
    EXPECT_TRUE(commands.Lines("refreshjoblist").isEmpty())
        << commands.Lines().join('|').toStdString();
    EXPECT_EQ(printer.CountCommands(strQueueRead), nReadsBefore);

    printer.SetVar(16, 1);
    ASSERT_TRUE(WaitFor([] { return StatusCode() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return commands.Lines("refreshjoblist").size() >= 2; }, 3000));
    EXPECT_EQ(commands.Lines("refreshjoblist").front().toStdString(), "refreshjoblist 0");
    EXPECT_GT(printer.CountCommands(strQueueRead), nReadsBefore);

    Click("jobExitButton");
    ASSERT_TRUE(WaitFor([] { return !Visible("printJobDlg"); }));
    EXPECT_FALSE(pTimer->property("running").toBool());
    pTimer->setProperty("interval", nInterval);
    printer.SetVar(16, nJobStateBefore);
}

// Steps 0 to 9, then 0 again; the column's Cancel only takes the window
// back to step 0: nothing reaches the agent, nothing moves.
TEST(TeskWindowDialogs, ManualLevellingWrapsAndCancelTellsNoOne)
{
    ASSERT_TRUE(MakeCurrent(kSerialBase));
    SimPrinter& printer = *Printers()[0].printer;
    printer.SetVar(16, 1);
    ASSERT_TRUE(WaitFor([] { return StatusCode() == 1; }));
    Cmd("leveldlg");
    ASSERT_TRUE(WaitFor([] { return Opened("levelDlg"); }));
    QObject* pDialog = Find("levelDlg");
    CommandSpy commands;
    const auto step = [&](int k) { return ManualLevelStep(printer, kSerialBase, k); };

    // Three steps, then the column's Cancel.
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(step(k)) << k;
    EXPECT_EQ(pDialog->property("nStep").toInt(), 3);
    ASSERT_TRUE(Visible("levelStepCancel"));
    commands.Clear();
    const int nMovesBefore = printer.CountCommands("/");
    ASSERT_TRUE(Click("levelStepCancel"));
    QTest::qWait(500);
    EXPECT_EQ(pDialog->property("nStep").toInt(), 0);
    EXPECT_TRUE(commands.Lines().isEmpty()) << commands.Lines().join('|').toStdString();
    EXPECT_EQ(printer.CountCommands("/"), nMovesBefore);
    EXPECT_FALSE(Visible("levelStepCancel"));
    EXPECT_EQ(Find("manualLevelButton")->property("text").toString().toStdString(),
              "Manual leveling");

    // Ten steps from there, then the first again.
    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(step(k)) << k;
    EXPECT_EQ(pDialog->property("nStep").toInt(), 0);
    EXPECT_EQ(Find("manualLevelButton")->property("text").toString().toStdString(),
              "Manual leveling");
    ASSERT_TRUE(step(0));
    EXPECT_EQ(commands.Lines("manuallevel").join(' ').toStdString(),
              "manuallevel 0 manuallevel 1 manuallevel 2 manuallevel 3 manuallevel 4 "
              "manuallevel 5 manuallevel 6 manuallevel 7 manuallevel 8 manuallevel 9 "
              "manuallevel 0");
    // Step 9 stored the grid on the printer: point k at 10 + 0.1 k mm.
    Dev(kSerialBase)->SyncPrinterParams(false);
    EXPECT_NEAR(Dev(kSerialBase)->CopyPrinterInfo().dLevelGrid[8], 0.8, 1e-3);
    Shot("levelling_again");

    ASSERT_TRUE(Click("levelStepCancel"));
    ASSERT_TRUE(WaitFor([&] { return pDialog->property("nStep").toInt() == 0; }));
    commands.Clear();
    ASSERT_TRUE(Click("levelCancel"));
    ASSERT_TRUE(WaitFor([] { return !Visible("levelDlg"); }));
    EXPECT_EQ(commands.Lines().join('|').toStdString(), "leveldlgquit 50");
    EXPECT_TRUE(WaitFor([] { return !Visible("waitDlg"); }));
}

// Ok on the language already in use calls nothing and warns of nothing;
// another language is stored and asks for a restart.
TEST(TeskWindowDialogs, AboutDialogKeepsTheCurrentLanguage)
{
    TLanguage* pLang = TLanguage::GetInstance();
    const int nCurrent = pLang->GetCurLangIdx();
    const QString strSetting = pLang->GetLangCfgPath();
    struct Choice
    {
        const char* szName;
        int nRow;  // in the dialog's list: 0 English, 1 French
        bool bWarns;
    };
    // A French table beside the shipped English one: it loads, with no
    // translations of its own.
    const QString strFrench = QFileInfo(strSetting).path() + "/Lang/local_fr.json";
    QFile french(strFrench);
    ASSERT_TRUE(french.exists() || french.open(QIODevice::WriteOnly));
    french.write("{\"--trans version--\": \"1\"}");
    french.close();
    const Choice choices[] = {
        {"the current language again", nCurrent == 1 ? 1 : 0, false},
        {"another language", nCurrent == 1 ? 0 : 1, true},
    };
    TakeWarnings();
    for (const Choice& c : choices)
    {
        SCOPED_TRACE(c.szName);
        const QDateTime written = QFileInfo(strSetting).lastModified();
        const bool bExisted = QFileInfo::exists(strSetting);
        QTest::qWait(1100);  // a later write shows in the file's time
        QObject* pDialog = Find("aboutDlg");
        QMetaObject::invokeMethod(pDialog, "open");
        ASSERT_TRUE(WaitFor([] { return Opened("aboutDlg"); }));
        QObject* pBox = Find("languageBox");
        EXPECT_EQ(pBox->property("currentIndex").toInt(), nCurrent == 1 ? 1 : 0);
        pBox->setProperty("currentIndex", c.nRow);
        ASSERT_TRUE(Click("aboutOk"));
        ASSERT_TRUE(WaitFor([] { return !Visible("aboutDlg"); }));
        EXPECT_EQ(WaitFor([] { return Opened("messageDlg"); }, c.bWarns ? 3000 : 800), c.bWarns);
        if (c.bWarns)
        {
            EXPECT_EQ(pLang->GetCurLangIdx(), nCurrent == 1 ? 0 : 1);
            EXPECT_TRUE(QFileInfo(strSetting).lastModified() > written);
            Click("messageOk");
            ASSERT_TRUE(WaitFor([] { return !Visible("messageDlg"); }));
        }
        else
        {
            EXPECT_EQ(pLang->GetCurLangIdx(), nCurrent);
            EXPECT_EQ(QFileInfo::exists(strSetting), bExisted);
            EXPECT_EQ(QFileInfo(strSetting).lastModified(), written);
        }
    }
    // The language of the run comes back for the tests after this one.
    pLang->SetLangIdx(static_cast<unsigned>(nCurrent));
    const QStringList warnings = TakeWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}
