// Print tasks from the studio and the window to simulated printers on the
// test network: the road end to end, its refusals, printers that vanish
// during a transfer, pause, resume and stop, and the operations and job
// commands of the window.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimer>
#include <memory>

#include "comm/comminterface.h"
#include "companion/TeskAgent.h"
#include "companion/cappaths.h"
#include "foundation/TLanguage.h"
#include "tests/PathPlan/job_fixtures.h"
#include "tests/PathPlan/task_fixtures.h"
#include "tests/companion/companion_fixtures.h"
#include "tests/companion/jobtask_printer.h"
#include "tests/support/assert_recorder.h"
#include "tests/support/test_files.h"

using namespace companiontest;

namespace
{
// The inquiry text and the extruder's material in RefusalCodes are both checked against this id.
constexpr int kMaterialId = kJobTaskMaterialId;

std::string ReadAll(const QString& strPath)
{
    // Opened without text mode, so the bytes come back unchanged and can be compared with what the
    // printer stored. A file that cannot be opened reads as an empty string, just like an empty
    // file.
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

std::vector<std::string> SentWithPrefix(const std::vector<std::string>& log,
                                        const std::string& strPrefix)
{
    std::vector<std::string> sent;
    for (const std::string& cmd : log)
        if (cmd.compare(0, strPrefix.size(), strPrefix) == 0)
            sent.push_back(cmd);
    return sent;
}

QStringList TempEntries()
{
    // Hidden entries are included, so leftovers with a leading dot show up too. The names come
    // back sorted, which lets a listing from before a transfer be compared directly with one from
    // after it.
    return QDir(CAppPaths::Instance()->Dir("Temp"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

QString TransNum(int n)
{
    // Expected messages are looked up by code in the same language table, so the tests do not
    // depend on the wording of one language.
    return TLanguage::GetInstance()->TransNum(n);
}

// One printer of model 10110 that the tasks of MakeJobTask fit, connected
// over the test network, wired to a root stub, with the window's 50 ms
// timer on checkOperator and a studio client on the local socket.
class SendRig
{
public:
    // A print request travels from the studio client or ProcessCmd through the agent to the
    // simulated printer, and the outcome is read back from the studio's replies, the root stub and
    // the printer's jobs. The model is set before the caller's config runs, so a config that
    // replaces the whole structure has to set it again.
    explicit SendRig(std::function<void(SimPrinterConfig&)> config = nullptr)
        : rig(1, 0,
              [config](int, bool, SimPrinterConfig& c)
              {
                  c.nPrinterType = 10110;
                  if (config)
                      config(c);
              })
    {
        rig.Wire();
        // Kept as a flag because a fatal assertion cannot leave a constructor. Tests assert it
        // before they go on.
        bConnected = rig.ConnectNet(0);
        if (bConnected)
            Fit();
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, rig.agent.get(), &TeskAgent::checkOperator);
        timer.start();
        studio.Connect(rig.agent->ServerPath());
    }

    void Fit()
    {
        // Brings printer and device into the state the tasks need. It has to be repeated after a
        // reconnect, as the vanishing-printer test does.
        SimPrinter& p = rig.Net(0);
        p.With([](SimPrinterState& s) { s.MaterialCounters[4] = 2000000000; });
        p.SetVar(16, 1);  // Ready
        EXPECT_TRUE(FitForJobTasks(*Dev()));
        // The set-up commands are dropped, so later counts start with the test's own traffic.
        p.ClearLog();
    }

    // Looked up at each call and not kept, because a disconnect and reconnect may put another
    // device object behind the same serial number.
    std::shared_ptr<CCommInterface> Dev() const { return rig.Device(kNetSerialBase); }
    SimPrinter& Printer() { return rig.Net(0); }

    // A task file of MakeJobTask under the folder; its path.
    QString Task(const QString& strName, int nLayers = 2, int nPoints = 300)
    {
        std::unique_ptr<CPrintTask> task = MakeJobTask();
        // Size is what makes a transfer long enough to interrupt: the defaults ask for 2 layers
        // with 300 points, while the interrupted transfers use 40 with 2000, so that a fault at
        // the third or fourth block falls before the end.
        for (int l = 1; l <= nLayers; ++l)
            task->m_ScanModel.m_LayerList.push_back(PartLayer(0, 0, 20, l, nPoints));
        const QString strPath = QString::fromStdString(dir.Path()) + "/" + strName;
        // The name may contain folders, which are created here before saving.
        QDir().mkpath(QFileInfo(strPath).path());
        EXPECT_EQ(SaveTask(*task, strPath.toStdString()), kTaskSaveOk);
        return strPath;
    }

    std::vector<SimJob> Jobs()
    {
        // A copy, so the test can look at the jobs while the printer goes on working.
        return Printer().With([](SimPrinterState& s) { return s.Jobs; });
    }

    // The studio's request and its one reply.
    QString StudioPrint(const QString& strList, int nWaitMs = 20000)
    {
        // Counted before sending, because the index of the new reply equals the old count: with 3
        // replies present it waits for 4 and returns replies[3]. On a timeout the result is an
        // empty string, which equals no expected reply.
        const int nBefore = studio.Replies().size();
        studio.SendFrame("serv_print " + strList);
        const QStringList replies = studio.WaitReplies(nBefore + 1, nWaitMs);
        return replies.size() > nBefore ? replies[nBefore] : QString();
    }

    // Waits for the operation to end in the table.
    bool WaitIdle(int nWaitMs = 20000)
    {
        return WaitFor([&] { return rig.agent->m_OperaterMap.empty(); }, nWaitMs);
    }

    int CountPop(const QString& strValue) const
    {
        int n = 0;
        for (const QStringList& m : rig.root.popMessages)
            n += m.value(2) == strValue || m.value(1) == strValue ? 1 : 0;
        return n;
    }

    // The order matters on destruction, which runs backwards: the studio client and the timer go
    // before the rig whose agent they use, and the folder with the task files goes last.
    TempDir dir;
    AgentRig rig;
    bool bConnected = false;
    QTimer timer;
    StudioClient studio;
};

// bCorvid selects the checks after the transfer: true expects a stored job with the bytes of the
// task file, false expects motion commands and skips the job checks.
struct EndToEndCase
{
    const char* szName;
    std::function<void(SimPrinterConfig&)> config;
    bool bCorvid;
};
}  // namespace

TEST(CompanionSend, StudioToPrinterEndToEnd)
{
    ASSERT_TRUE(TestNetworkReady());
    const EndToEndCase cases[] = {
        {"extended 0x10505", [](SimPrinterConfig& c) { c.nSysVersion = 0x10505; }, true},
        {"extended 0x10504, the archive road", [](SimPrinterConfig& c) { c.nSysVersion = 0x10504; },
         true},
        {"classic",
         [](SimPrinterConfig& c)
         {
             // Replaces the whole configuration. The serial is carried over so that the rig can
             // still find the printer, and the model is set again because the replacement wiped
             // it.
             c = SimPrinterConfig::Classic(c.nSerial, 360);
             c.nPrinterType = 10110;
         },
         false},
    };
    for (const EndToEndCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        SendRig s(c.config);
        ASSERT_TRUE(s.bConnected);
        const QString strTask = s.Task("a.tsk");
        // Listed before the request, so files that were there already do not count as leftovers.
        const QStringList tempBefore = TempEntries();
        EXPECT_EQ(s.StudioPrint(strTask + ";;"), "serv_print 0");
        ASSERT_TRUE(s.rig.root.WaitUiCmd("sendTaskEnd", 20000));
        // The reply and the end command do not show that the operation has left the table, so the
        // Temp folder is compared after this wait.
        EXPECT_TRUE(s.WaitIdle());
        EXPECT_EQ(TempEntries(), tempBefore);
        if (!c.bCorvid)
        {
            // The job went out as a motion program; the printer runs it.
            EXPECT_GT(s.Printer().CountCommands("/"), 0);
            continue;
        }
        const std::vector<SimJob> jobs = s.Jobs();
        ASSERT_EQ(jobs.size(), 1u);
        ASSERT_EQ(jobs[0].Tasks.size(), 1u);
        EXPECT_EQ(jobs[0].Tasks[0].Bytes, ReadAll(strTask));
        // Started: the printer prints.
        EXPECT_EQ(s.Printer().Var(16), 2);

        // Refreshed first, because getJobList returns the agent's list, which is then checked
        // against the job the printer holds.
        s.rig.agent->ProcessCmd("refreshjoblist 0");
        const QVariantList list = s.rig.agent->getJobList(0);
        ASSERT_EQ(list.size(), 1);
        const QVariantMap job = list[0].toMap();
        for (const char* szKey : {"jobid", "jobstatus", "printtimes", "weight", "copy"})
            EXPECT_TRUE(job.contains(szKey)) << szKey;
        EXPECT_EQ(job["jobid"].toInt(), jobs[0].nId);
        EXPECT_TRUE(job["weight"].toString().endsWith("g"));
    }
}

TEST(CompanionSend, TwoTasksOneByOneFromANonAsciiFolder)
{
    ASSERT_TRUE(TestNetworkReady());
    SendRig s;
    ASSERT_TRUE(s.bConnected);
    // The name has non-ASCII letters in a folder and in the file itself, so both parts of the path
    // must survive the way to the file system.
    const QString a = s.Task(QString::fromUtf8("Temp_Task/Job_\u6a21\u578b/Task_1/a\u00e9.tsk"));
    const QString b = s.Task(QString::fromUtf8("Temp_Task/Job_\u6a21\u578b/Task_1/b.tsk"));
    // Paths and the option are entries of one list separated by ";;", with the option as the last
    // entry.
    s.rig.agent->ProcessCmd("print " + a + ";;" + b + ";;-onebyone;;");
    ASSERT_TRUE(s.rig.root.WaitUiCmd("sendTaskEnd", 20000));
    // Uploaded, not started: the notice says so.
    EXPECT_EQ(s.rig.root.popMessages.size(), 1u);
    EXPECT_EQ(
        s.rig.root.popMessages[0].value(2),
        TLanguage::GetInstance()->Trans("Print task will send to print, need start manually."));
    const std::vector<SimJob> jobs = s.Jobs();
    // One job per task, in the order of the command. The state stays 1, where a single task sent
    // to a ready printer moves it to 2.
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].Tasks.at(0).Bytes, ReadAll(a));
    EXPECT_EQ(jobs[1].Tasks.at(0).Bytes, ReadAll(b));
    EXPECT_EQ(s.Printer().Var(16), 1);
}

TEST(CompanionSend, RefusalCodes)
{
    ASSERT_TRUE(TestNetworkReady());
    {
        SCOPED_TRACE("no printer: at once to the studio, a warning in the window");
        AgentRig rig(0, 0);
        rig.Wire();
        StudioClient studio;
        ASSERT_TRUE(studio.Connect(rig.agent->ServerPath()));
        studio.SendFrame("serv_print /a.tsk;;");
        EXPECT_EQ(studio.WaitReplies(1).value(0), "serv_print -811");
        rig.agent->ProcessCmd("print /a.tsk;;");
        EXPECT_TRUE(rig.root.WaitPopMessage(TransNum(-811)));
    }
    SendRig s;
    ASSERT_TRUE(s.bConnected);
    const QString strTask = s.Task("a.tsk");
    {
        SCOPED_TRACE("a path that fails the check: nothing is sent");
        // The relative name is refused although a task called a.tsk was just saved in the rig's
        // folder. The second path is absolute, but it names a device that can be read without end.
        EXPECT_EQ(s.StudioPrint("a.tsk;;"), "serv_print -1006");
        EXPECT_EQ(s.StudioPrint("/dev/zero;;"), "serv_print -1006");
        EXPECT_EQ(s.Printer().CountCommands("E<"), 0);
    }
    {
        SCOPED_TRACE("another client holds the access");
        s.Printer().With([](SimPrinterState& st) { st.nAcquireAnswer = 0; });
        EXPECT_EQ(s.StudioPrint(strTask + ";;"), "serv_print -4");
        // The blocks share one printer, so the access is granted again for those that follow.
        s.Printer().With([](SimPrinterState& st) { st.nAcquireAnswer = 1; });
        EXPECT_TRUE(s.rig.agent->m_OperaterMap.empty());
    }
    {
        SCOPED_TRACE("a material mismatch");
        // Material 5 goes into the live info and into the saved parameters, so the two agree on
        // the mismatch.
        s.Dev()->UpdatePrinterInfo([](PrinterInfo& info) { info.nMaterialID[0] = 5; });
        PrinterInfo params = s.Dev()->CopyPrinterInfo();
        params.nMaterialID[0] = 5;
        s.Dev()->SavePrinterParams(params);
        EXPECT_EQ(s.StudioPrint(strTask + ";;"), "serv_print -1001");
        s.rig.root.Clear();
        s.rig.agent->ProcessCmd("print " + strTask + ";;");
        // The same mismatch takes two forms: the studio gets a code, while the window gets an
        // inquiry that carries the command to run on Yes.
        ASSERT_TRUE(WaitFor([&] { return !s.rig.root.popInquires.empty(); }));
        const QStringList inquiry = s.rig.root.popInquires[0];
        // The printer has no record of material 5: its name shows as "-".
        EXPECT_TRUE(inquiry.value(1).contains("-(0)"));
        EXPECT_TRUE(inquiry.value(1).contains(QString("PLA(%1)").arg(kMaterialId)));
        // The original list comes back behind another command word, so the answer alone is enough
        // to repeat the request. The test plays the user by sending it.
        EXPECT_EQ(inquiry.value(2), "mismatprint " + strTask + ";;");
        // Yes: the task's material goes to the extruders and the task goes.
        s.rig.agent->ProcessCmd(inquiry.value(2));
        EXPECT_TRUE(s.rig.root.WaitUiCmd("update material"));
        ASSERT_TRUE(s.rig.root.WaitUiCmd("sendTaskEnd", 20000));
        EXPECT_EQ(s.Dev()->CopyPrinterInfo().nMaterialID[0], kMaterialId);
        EXPECT_EQ(s.Jobs().size(), 1u);
    }
    {
        SCOPED_TRACE("a second request during a transfer");
        // The previous block started a job, so its operation has to leave the table and the
        // printer has to be set back to ready before a new transfer.
        s.WaitIdle();
        s.Printer().SetVar(16, 1);
        // The printer holds back its answer to the block, which keeps the first transfer open
        // until ReleaseHeld. The overlap of the two requests therefore does not depend on timing.
        s.Printer().AddFault(SimFault::Hold("E>"));
        s.studio.SendFrame("serv_print " + strTask + ";;");
        ASSERT_TRUE(WaitFor([&] { return s.Printer().IsHolding(); }));
        // The first request is still unanswered, so the next reply on the socket is the refusal of
        // the second.
        EXPECT_EQ(s.StudioPrint(strTask + ";;"), "serv_print -2602");
        // A pause at that time does nothing.
        s.rig.agent->ProcessCmd("pauseprint");
        s.Printer().ReleaseHeld();
        // The earlier requests of this client were all refused, so a "serv_print 0" anywhere in
        // the list can come from nothing but the held transfer.
        ASSERT_TRUE(
            s.studio.WaitReplies(s.studio.Replies().size() + 1, 20000).contains("serv_print 0"));
        EXPECT_TRUE(s.WaitIdle());
        EXPECT_EQ(s.rig.root.CountUiCmd("pauseprint"), 0);
    }
}

namespace
{
// The fault is installed before the request is sent. The second step runs between request and
// reply and may be null.
struct VanishCase
{
    const char* szName;
    std::function<void(SendRig&)> fault;
    // Run once the transfer is under way (after the first block).
    std::function<void(SendRig&)> during;
};
}  // namespace

TEST(CompanionSend, PrinterThatVanishesDuringATransfer)
{
    ASSERT_TRUE(TestNetworkReady());
    const VanishCase cases[] = {
        {"the printer closes the link after block 3",
         [](SendRig& s) { s.Printer().AddFault(SimFault::CloseLink("E>", 4)); }, nullptr},
        {"the printer falls silent",
         [](SendRig& s)
         {
             // A short timeout lets the transfer give up on the silent printer well within the
             // test's own waits.
             s.Dev()->m_nTimeout = 300;
             s.Printer().AddFault(SimFault::Drop("E>", 3, 0));
         },
         nullptr},
        {"the user closes its tab",
         [](SendRig& s) { s.Printer().AddFault(SimFault::Hold("E>", 3)); },
         [](SendRig& s)
         {
             ASSERT_TRUE(WaitFor([&] { return s.Printer().IsHolding(); }));
             // The disconnect comes while a block is unanswered, so the tab closes in the middle
             // of the transfer. The release afterwards lets the simulated printer go on.
             s.rig.agent->ProcessCmd(QString("disconnect %1").arg(kNetSerialBase));
             s.Printer().ReleaseHeld();
         }},
    };
    for (const VanishCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        SendRig s;
        ASSERT_TRUE(s.bConnected);
        const QString strTask = s.Task("big.tsk", 40, 2000);
        // Kept to show later that the failed transfer left the task file unchanged, and that the
        // job made after the reconnect is complete.
        const std::string bytes = ReadAll(strTask);
        const QStringList tempBefore = TempEntries();
        c.fault(s);
        const int nBefore = s.studio.Replies().size();
        // Sent without StudioPrint, which would block until the reply and leave no room for the
        // step during the transfer.
        s.studio.SendFrame("serv_print " + strTask + ";;");
        if (c.during)
            c.during(s);
        const QStringList replies = s.studio.WaitReplies(nBefore + 1, 30000);
        ASSERT_GT(replies.size(), nBefore);
        const QStringList reply = replies[nBefore].split(' ');
        ASSERT_EQ(reply.size(), 2);
        // The cases may fail with different codes, so just the sign is fixed here. The code itself
        // then selects the message that must have been shown.
        const int nCode = reply[1].toInt();
        EXPECT_LT(nCode, 0);
        ASSERT_TRUE(s.WaitIdle(30000));
        // Gives a second message or a late reply time to arrive, since the counts below must find
        // exactly one of each.
        StudioClient::Pump(200);
        // Shown once, the wait closed, no end command.
        EXPECT_EQ(s.CountPop(TransNum(nCode)), 1);
        ASSERT_FALSE(s.rig.root.waits.empty());
        EXPECT_EQ(s.rig.root.waits.back().nMaxTime, -1);
        EXPECT_EQ(s.rig.root.CountUiCmd("sendTaskEnd"), 0);
        EXPECT_EQ(s.studio.Replies().size(), nBefore + 1);
        EXPECT_EQ(ReadAll(strTask), bytes);
        EXPECT_EQ(TempEntries(), tempBefore);
        EXPECT_TRUE(s.Jobs().empty());

        // After a reconnect the same request makes exactly one whole job.
        s.Printer().ClearFaults();
        // Depending on the case the device may still be attached, and it has to be gone before the
        // printer is connected again.
        if (s.rig.Attached(kNetSerialBase))
            s.rig.agent->ProcessCmd(QString("disconnect %1").arg(kNetSerialBase));
        ASSERT_TRUE(s.rig.ConnectNet(0));
        s.Fit();
        EXPECT_EQ(s.StudioPrint(strTask + ";;", 30000), "serv_print 0");
        ASSERT_TRUE(s.WaitIdle(30000));
        const std::vector<SimJob> jobs = s.Jobs();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].Tasks.at(0).Bytes, bytes);
    }
}

TEST(CompanionSend, StopOperationDuringATransfer)
{
    ASSERT_TRUE(TestNetworkReady());
    SendRig s;
    ASSERT_TRUE(s.bConnected);
    const QString strTask = s.Task("a.tsk", 40, 2000);
    s.rig.agent->ProcessCmd("stopop");  // nothing runs: nothing changes
    // A stop request left set here could end the next transfer before anyone asked for it.
    EXPECT_EQ(s.Dev()->m_bStop.load(), 0);
    s.Printer().AddFault(SimFault::Hold("E>", 2));
    const int nBefore = s.studio.Replies().size();
    s.studio.SendFrame("serv_print " + strTask + ";;");
    // The stop is sent once a block is known to be waiting for its answer, so it falls inside the
    // transfer and not before or after it.
    ASSERT_TRUE(WaitFor([&] { return s.Printer().IsHolding(); }));
    s.rig.agent->ProcessCmd("stopop");
    s.Printer().ReleaseHeld();
    // value() gives an empty string if no reply came, so a timeout fails the comparison instead of
    // reading past the end of the list.
    EXPECT_EQ(s.studio.WaitReplies(nBefore + 1, 20000).value(nBefore), "serv_print -1602");
    ASSERT_TRUE(s.WaitIdle());
    EXPECT_EQ(s.CountPop(TransNum(-1602)), 1);
    EXPECT_EQ(s.rig.root.CountUiCmd("sendTaskEnd"), 0);
    EXPECT_TRUE(s.Jobs().empty());
}

TEST(CompanionSend, PauseResumeStop)
{
    ASSERT_TRUE(TestNetworkReady());
    SendRig s;
    ASSERT_TRUE(s.bConnected);
    s.Printer().SetVar(16, 2);  // printing
    // The state is set in the printer, while the agent works with the device's view of it. Waiting
    // until that view has caught up keeps the command from acting on the old state.
    ASSERT_TRUE(WaitFor([&] { return (s.Dev()->GetStatus().nJobState) == 2; }));
    s.rig.agent->ProcessCmd("pauseprint 30");
    ASSERT_TRUE(s.rig.root.WaitUiCmd("pauseprint", 20000));
    EXPECT_EQ(s.Printer().Var(16), 3);
    ASSERT_TRUE(WaitFor([&] { return (s.Dev()->GetStatus().nJobState) == 3; }));
    // The same command works as a switch: the first one took the state from 2 to 3, this one takes
    // it back to 2. The expected count is 2 because the first notice is still in the list.
    s.rig.agent->ProcessCmd("pauseprint");
    ASSERT_TRUE(WaitFor([&] { return s.rig.root.CountUiCmd("pauseprint") == 2; }, 20000));
    EXPECT_EQ(s.Printer().Var(16), 2);
    s.rig.agent->ProcessCmd("stopprint");
    // Checked without a wait, so the stop must have reached the printer by the time ProcessCmd
    // returns.
    EXPECT_NE(s.Printer().Var(16), 2);
    EXPECT_TRUE(s.rig.agent->m_OperaterMap.empty());
}

TEST(CompanionSend, InterfaceOperations)
{
    ASSERT_TRUE(TestNetworkReady());
    SendRig s;
    ASSERT_TRUE(s.bConnected);
    {
        SCOPED_TRACE("a G-code file with a 3000-byte comment line before a move");
        const QString strPath = QString::fromStdString(s.dir.Path()) + "/long.gcode";
        // A reader that cut the long line into pieces would lose the leading ";" on the later ones
        // and send them as code.
        WriteWholeFile(strPath.toStdString(), ";" + std::string(3000, 'J') + "\nG1 X10 Y10 F600\n");
        s.Printer().ClearLog();
        s.rig.agent->ProcessCmd("gcode G1 X10 Y10 F600");
        const std::vector<std::string> alone = SentWithPrefix(s.Printer().Log(), "/");
        // The log of the single move is the reference. It must not be empty, or the comparison
        // below would also pass if neither way sent anything.
        ASSERT_FALSE(alone.empty());
        s.Printer().ClearLog();
        s.rig.agent->ProcessCmd("gcodefile " + strPath);
        EXPECT_TRUE(s.rig.root.popMessages.empty());
        // The move arrives as it does alone; no piece of the comment ran.
        EXPECT_EQ(SentWithPrefix(s.Printer().Log(), "/"), alone);
        s.rig.agent->ProcessCmd("gcodefile /dev/zero");
        EXPECT_TRUE(s.rig.root.WaitPopMessage("Can't open /dev/zero"));
    }
    {
        SCOPED_TRACE("heaters: refused while printing");
        s.Printer().SetVar(16, 2);
        ASSERT_TRUE(WaitFor([&] { return (s.Dev()->GetStatus().nJobState) == 2; }));
        s.Printer().ClearLog();
        s.rig.agent->ProcessCmd("setheater 11 450");
        // The poller may add commands of its own to the log, so what counts is that no "h" command
        // was sent.
        EXPECT_TRUE(s.Printer().Log().empty() || s.Printer().CountCommands("h") == 0);
        const QVariantList heaters = s.rig.agent->getCurHeaterStatus();
        // The refusal concerns the setting: the heater list is still delivered and includes heater
        // 11, the one addressed above.
        ASSERT_EQ(heaters.size(), 2);
        EXPECT_EQ(heaters[1].toMap()["heaterID"].toInt(), 11);
    }
}

TEST(CompanionSend, PlayJobs)
{
    ASSERT_TRUE(TestNetworkReady());
    SendRig s;
    ASSERT_TRUE(s.bConnected);
    {
        SCOPED_TRACE("a job the printer cannot prepare opens no wait");
        s.rig.root.Clear();
        // The printer is new and has no jobs, so the id names nothing it could prepare.
        s.rig.agent->ProcessCmd("playjob 0 77");
        EXPECT_TRUE(WaitFor([&] { return !s.rig.root.popMessages.empty(); }));
        EXPECT_TRUE(s.rig.root.waits.empty());
    }
    {
        SCOPED_TRACE("a started job releases the access");
        const QString strTask = s.Task("a.tsk");
        // In state 0 the job is stored without being started, which leaves it for playjob to
        // start. In state 1 the upload itself would start it.
        s.Printer().SetVar(16, 0);  // not ready: uploaded only
        ASSERT_TRUE(WaitFor([&] { return (s.Dev()->GetStatus().nJobState) == 0; }));
        s.rig.agent->ProcessCmd("print " + strTask + ";;");
        ASSERT_TRUE(s.rig.root.WaitUiCmd("sendTaskEnd", 20000));
        const std::vector<SimJob> jobs = s.Jobs();
        ASSERT_EQ(jobs.size(), 1u);
        s.Printer().SetVar(16, 1);
        // Clears earlier notices, so the wait below is ended by the one playjob causes.
        s.rig.root.Clear();
        s.rig.agent->ProcessCmd(QString("playjob 0 %1").arg(jobs[0].nId));
        ASSERT_TRUE(s.rig.root.WaitUiCmd("update joblist", 20000));
        EXPECT_EQ(s.Printer().Var(16), 2);
        EXPECT_EQ(s.Printer().With([](SimPrinterState& st) { return st.nAccess; }), 1);
    }
    {
        SCOPED_TRACE("list commands");
        // The refresh brings the job back, so clearing empties the agent's list and not the
        // printer's store.
        s.rig.agent->ProcessCmd("clearjoblist 0");
        s.rig.agent->ProcessCmd("refreshjoblist 0");
        EXPECT_EQ(s.rig.agent->getJobList(0).size(), 1);
        // Earlier steps have already raised this count, so the check is that the move adds nothing
        // to it.
        const int nUpdates = s.rig.root.CountUiCmd("update joblist");
        s.rig.agent->ProcessCmd("movejob 1 1 0");
        EXPECT_EQ(s.rig.root.CountUiCmd("update joblist"), nUpdates);
        // Created just before the command with the unknown printer index, so that its total covers
        // that one report. Index 0 is the one printer of this rig.
        AssertRecorder reports;
        s.rig.agent->ProcessCmd("refreshjoblist 5");
        EXPECT_EQ(reports.Total(), 1);
        EXPECT_TRUE(s.rig.agent->getJobList(7).isEmpty());
    }
}

// A 100 MB task: it arrives whole, the printer's status keeps coming in while
// it is sent, and the progress the window shows only rises, to 100.
TEST(CompanionSend, HundredMegabyteTaskThroughTheStudio)
{
    ASSERT_TRUE(TestNetworkReady());
    SendRig s;
    ASSERT_TRUE(s.bConnected);
    // A valid task whose last layer is followed by padding up to 100 MB:
    // the checks read its header, the transfer sends every byte.
    const QString strTask = s.Task("big.tsk");
    {
        // The inner scope closes the file before the request, so the padding is written out when
        // the agent reads it.
        QFile file(strTask);
        ASSERT_TRUE(file.open(QIODevice::Append));
        const QByteArray chunk(1 << 20, '\x5a');
        // Appends whole chunks of 1 MiB until the size reaches 104857600 bytes, so the result can
        // pass that mark by less than one chunk: a task of 10000 bytes ends after 100 chunks at
        // 104867600.
        while (file.size() < (qint64{100} << 20))
            ASSERT_EQ(file.write(chunk), chunk.size());
    }
    const int nBefore = s.studio.Replies().size();
    s.studio.SendFrame("serv_print " + strTask + ";;");
    int nLast = 0;
    int nMax = 0;
    bool bFell = false;
    bool bSawTemperature = false;
    bool bChanged = false;
    const bool bDone = WaitFor(
        [&]
        {
            // The samples are taken inside the wait's condition, so they run alongside the
            // transfer until the studio's reply ends it.
            const QVariantMap status = s.rig.agent->getCurPrinterStatus();
            // Progress and temperature count just while the operation is in the table, so values
            // from before or after the transfer cannot satisfy the checks.
            if (!s.rig.agent->m_OperaterMap.empty())
            {
                const int nProgress = status.value("progress").toInt();
                // Once set it stays set: a step from 40 to 35 fails the test even if the progress
                // rises to 100 afterwards.
                bFell = bFell || nProgress < nLast;
                nLast = nProgress;
                nMax = std::max(nMax, nProgress);
                // Half way, the nozzle heats up on the printer: the poller
                // must bring the new temperature while the transfer runs.
                if (nProgress >= 50 && !bChanged)
                {
                    s.Printer().SetVarFloat(6, 200.0f);
                    bChanged = true;
                }
                // An exact comparison works because 200 has an exact float representation. Seen
                // within this branch, the value proves that a status read got through before the
                // transfer was over.
                if (bChanged && status.value("tempN0").toDouble() == 200.0)
                    bSawTemperature = true;
            }
            return s.studio.Replies().size() > nBefore;
        },
        240000);
    ASSERT_TRUE(bDone);
    EXPECT_EQ(s.studio.Replies().value(nBefore), "serv_print 0");
    EXPECT_FALSE(bFell);
    EXPECT_EQ(nMax, 100);
    EXPECT_TRUE(bSawTemperature);
    const std::vector<SimJob> jobs = s.Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Tasks.at(0).Bytes, ReadAll(strTask));
}

// A classic printer cannot print tasks one by one: the report fires and
// nothing is sent.
TEST(CompanionSend, OneByOneOnAClassicPrinter)
{
    ASSERT_TRUE(TestNetworkReady());
    SendRig s(
        [](SimPrinterConfig& c)
        {
            // The classic configuration replaces everything, so the serial is passed in and the
            // model set again, as in the end-to-end test.
            c = SimPrinterConfig::Classic(c.nSerial, 360);
            c.nPrinterType = 10110;
        });
    ASSERT_TRUE(s.bConnected);
    const QString a = s.Task("a.tsk");
    const QString b = s.Task("b.tsk");
    // Started after the set-up, so the total covers the print command alone.
    AssertRecorder reports;
    s.rig.agent->ProcessCmd("print " + a + ";;" + b + ";;-onebyone;;");
    EXPECT_EQ(reports.Total(), 1);
    EXPECT_TRUE(s.rig.root.WaitPopMessage(TransNum(-1)));
    // Leaves time for a late command to reach the printer. A classic printer receives its jobs as
    // "/" commands, so a count of 0 shows that neither task went out.
    StudioClient::Pump(200);
    EXPECT_TRUE(s.rig.agent->m_OperaterMap.empty());
    EXPECT_EQ(s.Printer().CountCommands("/"), 0);
}
