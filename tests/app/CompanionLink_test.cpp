// The companion link against the double of Tesk's local server: the bytes
// the double sends and what the studio makes of them, the requests as the
// double receives them, the connection's life (a vanished, restarted or
// silent companion), the socket's owner, starting Tesk and the printer
// choice of the settings facade.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <thread>

#include "Tools/paramcontrol.h"
#include "app/CompanionLink.h"
#include "document/CDataDoc.h"
#include "foundation/TLanguage.h"
#include "foundation/cfutility.h"
#include "foundation/frameassembler.h"
#include "tests/app/app_fixture.h"
#include "tests/app/link_fixture.h"
#include "tests/support/faketesk/faketesk.h"
#include "tests/support/test_files.h"

namespace
{
// Tests the link between the studio and Tesk by running a double of Tesk's server on a socket in a
// private folder. Requests go from the processor to the double, which records raw bytes and
// payloads; replies come back as "TR", a length, a blank and the text, and end up in the printer
// list, the current printer, UI commands or warnings. Data moves while events run, so most tests
// send, wait for a condition and then compare. A derived fixture puts a stub program in Tesk's
// place to see how it is started. The remaining tests cover printer choice, parsing and refused
// print folders.
QString Tr(const char* szText)
{
    return TLanguage::GetInstance()->Trans(QString::fromUtf8(szText));
}

// The length in the header counts UTF-16 units of the payload; the conversion to UTF-8 comes
// afterwards, so the byte count can be larger.
QByteArray Frame(const QString& strPayload)
{
    return MakeFramedMessage("TR", strPayload).toUtf8();
}

// The order matters to the tests: index 1 of the resulting list has to be "Right".
QString TwoPrinters()
{
    return R"([{"sn":"1001","name":"Left","typeConnect":1},{"sn":"1002","name":"Right","typeConnect":2}])";
}

// Gives each test its own runtime folder, so the double and the processor meet at a socket path no
// other test uses, and records what the studio sends to its UI.
class CompanionLink : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFailure())
            return;
        // Read before either variable is changed; TearDown puts these values back.
        m_oldRuntime = Saved("XDG_RUNTIME_DIR");
        m_oldTmp = Saved("TMPDIR");
        m_strRuntime = QString::fromStdString(m_dir.File("run"));
        QDir().mkpath(m_strRuntime);
        ::chmod(m_strRuntime.toUtf8().constData(), 0700);
        // The server path is derived from this variable, so the folder has to exist with mode 0700
        // by now. An open folder gives an empty path, as a later test shows.
        qputenv("XDG_RUNTIME_DIR", m_strRuntime.toUtf8());
        ASSERT_EQ(CompanionServerPath(), m_strRuntime + "/TeskLocalServer");
        // Notes how long the printer list is at the moment the UI command goes out. A size taken
        // after the event couldn't tell whether the list was stored before the signal or after it.
        QObject::connect(
            m_pBinder, &CUIBinder::signal_uiCmd,
            [this](QString cmd)
            {
                if (cmd == "serv_getprinter")
                    m_listSizesAtUiCmd.push_back(m_pProcessor->GetPrinterList().size());
            });
        // Filter and type are joined by "|", so one string comparison checks both.
        QObject::connect(m_pProcessor, &CmdProcessor::openWithFilter,
                         [this](QString filter, QString type)
                         { m_openRequests.push_back(filter + "|" + type); });
        StartDocument();
        // Drops what starting the document recorded, so a test begins with empty records.
        Forget();
    }
    void TearDown() override
    {
        // The double goes first, while the processor still exists; the environment comes back
        // last, after the base class has finished.
        m_pTesk.reset();
        AppTest::TearDown();
        Restore("XDG_RUNTIME_DIR", m_oldRuntime);
        Restore("TMPDIR", m_oldTmp);
    }

    // Starts the double at the studio's path.
    void StartTesk()
    {
        m_pTesk = std::make_unique<FakeTesk>();
        // A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(m_pTesk->Start(CompanionServerPath()));
    }

    // Runs the event loop until pred holds or nMs have passed, and returns whether it held. A
    // plain sleep wouldn't do, since socket data and queued calls are delivered by the event loop.
    static bool WaitFor(const std::function<bool()>& pred, int nMs = 5000)
    {
        return RunEventsUntil(pred, nMs);
    }
    static void Settle(int nMs)
    {
        // The condition can't come true, so events run for the whole time. Tests use this before
        // checking that something did not happen.
        RunEventsUntil([] { return false; }, nMs);
    }

    // Connects through "serv_getprinter" while the double stays silent, then
    // forgets what that did.
    void ConnectSilently()
    {
        m_pTesk->SetNeverAnswer(true);
        m_pProcessor->ProcessCmd("serv_getprinter");
        // The request's arrival proves that the connection stands. Answers are switched on again
        // after that, and the unanswered request leaves no reply behind to disturb the test.
        ASSERT_TRUE(WaitFor([&] { return m_pTesk->Payloads().size() == 1; }));
        m_pTesk->SetNeverAnswer(false);
        m_pTesk->ClearPayloads();
        Forget();
    }
    // Clears what this fixture recorded. The processor's printer list and the double's payloads
    // stay as they are.
    void Forget()
    {
        m_uiCmds.clear();
        m_appPrompts.clear();
        m_listSizesAtUiCmd.clear();
        m_openRequests.clear();
    }
    std::vector<QString> Warnings() const { return WarningsOf(m_appPrompts); }

    // An environment variable's value, or null when it is not set.
    static QByteArray Saved(const char* szName)
    {
        return qEnvironmentVariableIsSet(szName) ? qgetenv(szName) : QByteArray();
    }
    static void Restore(const char* szName, const QByteArray& value)
    {
        // Null means the variable wasn't set and has to be removed; an empty but set value is
        // written back as empty.
        if (value.isNull())
            qunsetenv(szName);
        else
            qputenv(szName, value);
    }

    QByteArray m_oldRuntime;
    QByteArray m_oldTmp;
    QString m_strRuntime;
    // Owns the double. Resetting it takes away the server and its connections, which tests use to
    // play a companion that was killed.
    std::unique_ptr<FakeTesk> m_pTesk;
    std::vector<int> m_listSizesAtUiCmd;
    std::vector<QString> m_openRequests;
};

// --- From the double's bytes to the studio's effect ---------------------------------

struct ReplyCase
{
    const char* szName;
    // Set on the double before send runs, and back to Whole before the closing frame.
    FakeTesk::WriteMode eMode;
    std::function<void(FakeTesk&)> send;
    std::vector<QString> uiCmds;    // before the closing "serv_print"
    std::vector<QString> warnings;  // level 3
    // Each case starts with a list of three, so 3 here means that the reply left the list alone.
    int nPrinters;                  // the list's size afterwards
    // Further checks on the processor; null when the other fields say enough.
    std::function<void(CmdProcessor&)> check;
    // What the case leaves pending would swallow the next frame: the
    // closing frame comes on a new connection.
    bool bLeavesRest = false;
};

QByteArray InvalidUtf8List()
{
    // "\xff" is no UTF-8; it arrives as one replacement character.
    QByteArray payload = "serv_getprinter [\"\xff\"]";
    // The length is taken from the decoded text. The bad byte counts as one character there, so
    // the payload has 16 + 5 = 21 units and the header reads "TR21 ".
    return "TR" + QByteArray::number(QString::fromUtf8(payload).size()) + " " + payload;
}

// A list of a little less than 1 MiB of text: as many printers as fit.
QString BigList(int* pCount)
{
    QString strText = "[";
    for (int i = 0;; ++i)
    {
        const QJsonObject printer{{"sn", QString::number(100000 + i)},
                                  {"name", QString("Printer %1 of the big room").arg(i)},
                                  {"typeConnect", 2},
                                  {"nozzleDia", 0.4}};
        const QString strItem =
            (i > 0 ? "," : "") +
            QString::fromUtf8(QJsonDocument(printer).toJson(QJsonDocument::Compact));
        // The 1 is the closing bracket and the 16 is "serv_getprinter " with its blank, so the
        // whole payload stays within the limit. The count is raised after an item was added, so
        // the item that didn't fit isn't counted.
        if (strText.size() + strItem.size() + 1 + 16 > FrameAssembler::kMaxFrameLength)
            break;
        strText += strItem;
        *pCount = i + 1;
    }
    return strText + "]";
}

TEST_F(CompanionLink, EachReplyOfTheDoubleHasItsEffect)
{
    int nBig = 0;
    // BigList fills nBig, which the table below copies, so this call has to come before the table
    // is built.
    const QString strBig = BigList(&nBig);
    // A reply known to cause one "serv_print" UI command and no warning, so it marks the end of a
    // case without changing its other results.
    const QString strSentinel = "serv_print 0";
    const std::vector<ReplyCase> cases = {
        {"two printers",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t) { t.SendFrames({"serv_getprinter " + TwoPrinters()}); },
         {"serv_getprinter"},
         {},
         2,
         [](CmdProcessor& p)
         { EXPECT_EQ(p.GetPrinterList()[1].toMap()["name"].toString(), "Right"); }},
        {"current printer",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t)
         { t.SendFrames({R"(serv_getcurprinterinfo {"sn":1234,"nozzleDia":0.4,"mat1":7})"}); },
         {"serv_getcurprinterinfo"},
         {},
         3,
         [](CmdProcessor& p)
         {
             // The new object replaces the old one as a whole: the key "old", put in before the
             // case, must be gone and not merged.
             EXPECT_EQ(p.GetCurPrinterInfo()["sn"].toInt(), 1234);
             EXPECT_EQ(p.GetCurPrinterInfo()["mat1"].toInt(), 7);
             EXPECT_FALSE(p.GetCurPrinterInfo().contains("old"));
         }},
        {"print 0",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t) { t.SendFrames({"serv_print 0"}); },
         {"serv_print"},
         {},
         3,
         nullptr},
        {"print -508",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t) { t.SendFrames({"serv_print -508"}); },
         {"serv_print"},
         {"[ -508 ] " + Tr("-508")},
         3,
         nullptr},
        {"print abc",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t) { t.SendFrames({"serv_print abc"}); },
         {"serv_print"},
         {Tr("The companion's answer can't be read")},
         3,
         nullptr},
        {"a byte per write, split inside a two-byte character",
         FakeTesk::WriteMode::ByteAtATime,
         [](FakeTesk& t)
         { t.SendFrames({QString::fromUtf8(R"(serv_getprinter [{"sn":"7","name":"Drücker"}])")}); },
         {"serv_getprinter"},
         {},
         1,
         [](CmdProcessor& p) {
             // The "ü" is two bytes in UTF-8 and arrives in two writes; decoding each write on its
             // own would spoil the name.
             EXPECT_EQ(p.GetPrinterList()[0].toMap()["name"].toString(),
                       QString::fromUtf8("Drücker"));
         }},
        {"two frames in one write",
         FakeTesk::WriteMode::Coalesced,
         [](FakeTesk& t) {
             t.SendFrames(
                 {"serv_getprinter " + TwoPrinters(), R"(serv_getcurprinterinfo {"sn":5})"});
         },
         {"serv_getprinter", "serv_getcurprinterinfo"},
         {},
         2,
         [](CmdProcessor& p) { EXPECT_EQ(p.GetCurPrinterInfo()["sn"].toInt(), 5); }},
        {"a zero byte ends the read",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t)
         {
             // The second frame is well-formed but follows the zero byte, so it is dropped and the
             // current printer keeps the 1 it was given before the case instead of 5.
             t.SendRaw(Frame(R"(serv_getprinter [{"sn":"9"}])") + QByteArray(1, '\0') +
                       Frame(R"(serv_getcurprinterinfo {"sn":5})"));
         },
         {"serv_getprinter"},
         {},
         1,
         [](CmdProcessor& p) { EXPECT_EQ(p.GetCurPrinterInfo()["sn"].toInt(), 1); }},
        {"TR-1 takes the rest",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t) { t.SendRaw("TR-1 x"); },
         {},
         {},
         3,
         nullptr},
        {"a length that is no number",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t) { t.SendRaw("TRx y"); },
         {},
         {},
         3,
         nullptr,
         true},
        {"70 characters without a blank",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t) { t.SendRaw("TR" + QByteArray(68, '1')); },
         {},
         {},
         3,
         nullptr},
        {"a length of 1 MiB + 1",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t)
         {
             // One more than the limit is refused. Had the frame been taken, its empty array would
             // have cut the list from 3 to 0.
             t.SendRaw("TR" + QByteArray::number(FrameAssembler::kMaxFrameLength + 1) +
                       " serv_getprinter []");
         },
         {},
         {},
         3,
         nullptr},
        {"invalid UTF-8",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t) { t.SendRaw(InvalidUtf8List()); },
         {"serv_getprinter"},
         {},
         1,
         [](CmdProcessor& p)
         { EXPECT_EQ(p.GetPrinterList()[0].toString(), QString(QChar::ReplacementCharacter)); }},
        {"an object where the array belongs",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t) { t.SendFrames({R"(serv_getprinter {"sn":"1"})"}); },
         {"serv_getprinter"},
         {},
         0,
         nullptr},
        {"a list that does not parse",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t) { t.SendFrames({R"(serv_getprinter [{"sn":)"}); },
         {"serv_getprinter"},
         {},
         0,
         nullptr},
        {"a 1 MiB list",
         FakeTesk::WriteMode::Whole,
         [strBig](FakeTesk& t) { t.SendFrames({"serv_getprinter " + strBig}); },
         {"serv_getprinter"},
         {},
         nBig,
         nullptr},
        {"config_ok is no UI command",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t) {
             // Three valid frames, yet none of these words is passed on to the UI or touches the
             // list.
             t.SendFrames({"config_ok", "hideprompt", "popup"});
         },
         {},
         {},
         3,
         nullptr},
        {"unframed text",
         FakeTesk::WriteMode::Whole,
         [](FakeTesk& t) { t.SendRaw("serv_getprinter []"); },
         {},
         {},
         3,
         nullptr},
    };
    StartTesk();
    // The cases share this connection; one that leaves a rest behind gets a new one. A case that
    // spoiled the stream would therefore show up in its own closing frame.
    ConnectSilently();
    for (const ReplyCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // Three entries and a current printer with an extra key are put in place before each case,
        // so untouched, replaced and emptied can be told apart.
        m_pProcessor->m_PrinterList = QVariantList{
            QVariantMap{{"sn", "1"}}, QVariantMap{{"sn", "2"}}, QVariantMap{{"sn", "3"}}};
        m_pProcessor->m_CurPrinterInfo = QVariantMap{{"sn", 1}, {"old", true}};
        Forget();
        m_pTesk->SetWriteMode(c.eMode);
        const long long nBefore = m_pTesk->BytesWritten();
        c.send(*m_pTesk);
        // Everything of the case has arrived and been handled before the
        // closing frame is sent, so it cannot join the case's bytes.
        ASSERT_TRUE(WaitFor([&] { return m_pTesk->BytesWritten() > nBefore; }));
        // Waits until the byte count stands still over 60 ms, which matters for the byte-by-byte
        // case. The -1 can't equal a real count, so the loop runs at least once.
        long long nWritten = -1;
        while (nWritten != m_pTesk->BytesWritten())
        {
            nWritten = m_pTesk->BytesWritten();
            Settle(60);
        }
        m_pTesk->SetWriteMode(FakeTesk::WriteMode::Whole);
        if (c.bLeavesRest)
        {
            m_pTesk->CloseConnections();
            ASSERT_TRUE(WaitFor(
                [&]
                { return m_pProcessor->m_LocalSocket->state() != QLocalSocket::ConnectedState; }));
            // Reconnecting sends a request and clears the records, so the results of the case are
            // set aside here and put back afterwards for the comparison.
            const QVariantList printers = m_pProcessor->m_PrinterList;
            const std::vector<QString> uiCmds = m_uiCmds;
            const std::vector<RecordedPrompt> prompts = m_appPrompts;
            ConnectSilently();
            m_pProcessor->m_PrinterList = printers;
            m_uiCmds = uiCmds;
            m_appPrompts = prompts;
        }
        m_pTesk->SendFrames({strSentinel});
        std::vector<QString> expected = c.uiCmds;
        expected.push_back("serv_print");
        // The closing command has to be the last one and the count must be reached. An extra
        // command caused by the case would stand before it and fail the exact comparison below.
        ASSERT_TRUE(WaitFor(
            [&] { return m_uiCmds.size() >= expected.size() && m_uiCmds.back() == "serv_print"; }));
        EXPECT_EQ(m_uiCmds, expected);
        EXPECT_EQ(Warnings(), c.warnings);
        EXPECT_EQ(m_pProcessor->GetPrinterList().size(), c.nPrinters);
        // Cases without a "serv_getprinter" command have recorded nothing, and the loop has
        // nothing to check.
        for (int nSize : m_listSizesAtUiCmd)
            EXPECT_EQ(nSize, c.nPrinters) << "the list is stored before QML hears of it";
        if (c.check)
            c.check(*m_pProcessor);
    }
}

TEST_F(CompanionLink, AFrameCutByACloseIsDroppedAndTheNextConnectionStartsClean)
{
    StartTesk();
    ConnectSilently();
    m_pProcessor->m_PrinterList = QVariantList{QVariantMap{{"sn", "1"}}};
    // The frame would bring two printers but is cut off, so the list has to keep its one entry.
    m_pTesk->CloseMidFrame("serv_getprinter " + TwoPrinters());
    ASSERT_TRUE(WaitFor([&] { return m_pTesk->ConnectionCount() == 0; }));
    Settle(50);
    EXPECT_TRUE(m_uiCmds.empty());
    EXPECT_EQ(m_pProcessor->GetPrinterList().size(), 1);
    EXPECT_TRUE(Warnings().empty()) << "no print was waiting";

    m_pTesk->SetPrinters(TwoPrinters());
    // No explicit reconnect: the request itself opens the new connection. A rest of the cut frame
    // kept in the buffer would spoil this reply, and the list wouldn't reach 2.
    m_pProcessor->ProcessCmd("serv_getprinter");
    ASSERT_TRUE(WaitFor([&] { return !m_uiCmds.empty(); }));
    EXPECT_EQ(m_pProcessor->GetPrinterList().size(), 2);
}

// --- Requests as the double receives them ---------------------------------------------

TEST_F(CompanionLink, RequestsArriveFramedInUtf8WithLengthsInUtf16Units)
{
    StartTesk();
    m_pProcessor->ProcessCmd("tesk");
    ASSERT_TRUE(WaitFor([&] { return m_pTesk->Payloads().size() == 1; }));
    // A word without a parameter is sent with two blanks after it: "serv_popup" has 10 characters,
    // so the length is 12.
    EXPECT_EQ(m_pTesk->RawReceived(), QByteArray("TR12 serv_popup  "));
    EXPECT_TRUE(m_openRequests.empty());

    m_pTesk->ClearPayloads();
    // Without replies the received data holds the three requests and the studio has no answers to
    // handle in between.
    m_pTesk->SetNeverAnswer(true);
    m_pProcessor->ProcessCmd("serv_getprinter");
    m_pProcessor->ProcessCmd("serv_setcurdev 1234 updata");
    // A job folder of CJK characters and an emoji, which takes two units.
    const QString strJob = QString::fromUtf8("/tmp/打印任务/Job_🖨/");
    const QString strPrint =
        "serv_print " + strJob + "Task_1/a.tsk;;" + strJob + QString::fromUtf8("Task_2/模型.tsk;;");
    m_pProcessor->SendToCompanion(strPrint);
    ASSERT_TRUE(WaitFor([&] { return m_pTesk->Payloads().size() == 3; }));
    EXPECT_EQ(m_pTesk->Payloads(),
              QStringList({"serv_getprinter  ", "serv_setcurdev 1234 updata", strPrint}));
    const QByteArray raw = m_pTesk->RawReceived();
    // Frames follow each other with nothing between them. The lengths are 15 + 2 = 17 and, for
    // "serv_setcurdev 1234 updata", 14 + 1 + 4 + 1 + 6 = 26.
    EXPECT_TRUE(raw.startsWith("TR17 serv_getprinter  TR26 serv_setcurdev 1234 updata"));
    // The header uses the size in UTF-16 units although the body is compared as UTF-8 bytes. Using
    // the byte count would give a larger number for this path.
    const QByteArray printHeader = "TR" + QByteArray::number(strPrint.size()) + " ";
    EXPECT_TRUE(raw.endsWith(printHeader + strPrint.toUtf8()));
    // strJob occurs twice, and each emoji is one code point but two units, so the two sizes differ
    // by 2.
    EXPECT_NE(strPrint.size(), strPrint.toUcs4().size()) << "the emoji counts twice";
}

TEST_F(CompanionLink, SendingConnectsFirstAndKeepsALiveConnection)
{
    StartTesk();
    m_pProcessor->ProcessCmd("serv_setcurdev 77");
    ASSERT_TRUE(WaitFor([&] { return m_pTesk->Payloads().size() == 1; }));
    EXPECT_EQ(m_pTesk->Payloads()[0], "serv_setcurdev 77");
    m_pProcessor->ProcessCmd("serv_setcurdev 78");
    ASSERT_TRUE(WaitFor([&] { return m_pTesk->Payloads().size() == 2; }));
    // Two requests over one connection: the second didn't open another.
    EXPECT_EQ(m_pTesk->ConnectionCount(), 1);
    EXPECT_TRUE(m_uiCmds.empty()) << "no reply to serv_setcurdev";
}

TEST_F(CompanionLink, ARequestFromAnotherThreadLeavesFromTheProcessorsThread)
{
    StartTesk();
    std::thread worker([this] { m_pProcessor->SendToCompanion("serv_setcurdev 9"); });
    worker.join();
    // The worker is done, but no events have run here yet. An empty last message shows that the
    // request was queued for this thread and not sent from the worker.
    EXPECT_TRUE(m_pProcessor->LastCompanionMessage().isEmpty()) << "not before the hand-over";
    ASSERT_TRUE(WaitFor([&] { return m_pTesk->Payloads().size() == 1; }));
    EXPECT_EQ(m_pTesk->Payloads()[0], "serv_setcurdev 9");
    // A socket has to be used from the thread it belongs to, so it must live where the processor
    // lives.
    EXPECT_EQ(m_pProcessor->m_LocalSocket->thread(), m_pProcessor->thread());
}

// --- The connection's life ------------------------------------------------------------

TEST_F(CompanionLink, APrintWithoutCompanionSaysWhereItsTasksAre)
{
    // No double runs in this test. The warning names the job folder, which is the task path
    // without its last two parts, Task_1 and a.tsk.
    m_pProcessor->SendToCompanion("serv_print /home/u/Temp_Task/Job_1/Task_1/a.tsk;;");
    EXPECT_EQ(Warnings(), std::vector<QString>{Tr("Tesk is not running; the print tasks are in") +
                                               " /home/u/Temp_Task/Job_1"});
    // Other requests are dropped without a word.
    Forget();
    m_pProcessor->ProcessCmd("serv_setcurdev 5");
    EXPECT_TRUE(m_appPrompts.empty());
    // No companion: the list empties at once and QML hears of it.
    m_pProcessor->m_PrinterList = QVariantList{QVariantMap{{"sn", "1"}}};
    // The checks follow without waiting: with no companion the empty list and its UI command come
    // within the call itself.
    m_pProcessor->ProcessCmd("serv_getprinter");
    EXPECT_TRUE(m_pProcessor->GetPrinterList().isEmpty());
    EXPECT_EQ(m_uiCmds, std::vector<QString>{"serv_getprinter"});
}

TEST_F(CompanionLink, AVanishedCompanionIsReportedAndARestartedOneReachedAgain)
{
    StartTesk();
    m_pTesk->SetPrinters(TwoPrinters());
    // The print must still be waiting for its answer when the double disappears, or there would be
    // nothing to report.
    m_pTesk->SetNeverAnswer(true);
    m_pProcessor->SendToCompanion("serv_print /j/Job_1/Task_1/a.tsk;;");
    ASSERT_TRUE(WaitFor([&] { return m_pTesk->Payloads().size() == 1; }));
    m_pProcessor->m_PrinterList = QVariantList{QVariantMap{{"sn", "1"}}};
    // Killed after receiving: its connections and its socket go.
    m_pTesk.reset();
    ASSERT_TRUE(WaitFor([&] { return !Warnings().empty(); }));
    // Leaves time for a second warning, so the next line proves that the loss is reported once.
    Settle(30);
    EXPECT_EQ(Warnings(), std::vector<QString>{Tr("Tesk closed the connection before answering")});
    m_pProcessor->ProcessCmd("serv_getprinter");
    EXPECT_TRUE(m_pProcessor->GetPrinterList().isEmpty());
    EXPECT_EQ(m_uiCmds, std::vector<QString>{"serv_getprinter"});

    // A new double listens at the same path, and the same processor reaches it with its next
    // request.
    StartTesk();
    m_pTesk->SetPrinters(TwoPrinters());
    m_uiCmds.clear();
    m_pProcessor->ProcessCmd("serv_getprinter");
    ASSERT_TRUE(WaitFor([&] { return !m_uiCmds.empty(); }));
    EXPECT_EQ(m_pProcessor->GetPrinterList().size(), 2);
}

TEST_F(CompanionLink, ASilentCompanionLeavesTheStudioAnswering)
{
    StartTesk();
    m_pTesk->SetNeverAnswer(true);
    m_pProcessor->SendToCompanion("serv_print /j/Job_1/Task_1/a.tsk;;");
    m_pProcessor->ProcessCmd("serv_getprinter");
    ASSERT_TRUE(WaitFor([&] { return m_pTesk->Payloads().size() == 2; }));
    // Two answers are outstanding, yet this line takes effect at once, without events being run:
    // sending doesn't block on a reply.
    m_pProcessor->ProcessCmd("ui still here");
    EXPECT_EQ(m_uiCmds, std::vector<QString>{"still here"});
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(CompanionLink, ADelayedPrintAnswerArrivesAndIsShown)
{
    StartTesk();
    // The answer is held back for a while, so it arrives through the event loop after the sending
    // call has returned. This code's warning is its translated text alone, without the "[ -508 ]"
    // style prefix seen in the table above.
    m_pTesk->SetPrintReply("-1001", 150);
    m_pProcessor->SendToCompanion("serv_print /j/Job_1/Task_1/a.tsk;;");
    ASSERT_TRUE(WaitFor([&] { return !m_uiCmds.empty(); }));
    EXPECT_EQ(m_uiCmds, std::vector<QString>{"serv_print"});
    EXPECT_EQ(Warnings(), std::vector<QString>{TLanguage::GetInstance()->TransNum(-1001)});
}

// --- Only this user ---------------------------------------------------------------------

TEST_F(CompanionLink, TheDoublesSocketAndFolderBelongToTheUserAlone)
{
    StartTesk();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(CompanionServerPath().toUtf8().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    // The mask drops the file type, which st_mode also holds, and leaves the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(m_strRuntime.toUtf8().constData(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Covers the two places the socket could go: the runtime folder from the environment, which is
// open to everyone here, and Qt's own fallback under TMPDIR, which is made unusable. With neither,
// the server path is empty.
TEST_F(CompanionLink, WithoutAPrivateRuntimeFolderNothingConnects)
{
    const QString strTmp = QString::fromStdString(m_dir.File("tmp"));
    QDir().mkpath(strTmp);
    const QString strOpen = QString::fromStdString(m_dir.File("open"));
    QDir().mkpath(strOpen);
    ::chmod(strOpen.toUtf8().constData(), 0777);
    qputenv("XDG_RUNTIME_DIR", strOpen.toUtf8());
    qputenv("TMPDIR", strTmp.toUtf8());
    // The fallback folder's name ends in the user name, so the name has to be put together here in
    // the same way for the obstacle to lie in the right place.
    const QString strUser = qEnvironmentVariable("USER", ::geteuid() == 0 ? "root" : "");
    const QString strFallback = strTmp + "/runtime-" + strUser;
    if (::geteuid() == 0)
    {
        // Qt's own folder exists but belongs to another user.
        QDir().mkpath(strFallback);
        // Giving a folder to another user takes root rights, hence the check above.
        ASSERT_EQ(::chown(strFallback.toUtf8().constData(), 65534, 65534), 0);
        ::chmod(strFallback.toUtf8().constData(), 0700);
    }
    else
    {
        // An ordinary user can't do that, so a plain file takes the folder's name and no folder
        // can be made there.
        ASSERT_TRUE(WriteWholeFile(strFallback.toStdString(), "x"));
    }
    // Taken after the obstacle was set up, so the comparison at the end shows whether the link
    // created anything.
    const QStringList before = QDir(strTmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_TRUE(CompanionServerPath().isEmpty()) << CompanionServerPath().toStdString();

    m_pProcessor->m_PrinterList = QVariantList{QVariantMap{{"sn", "1"}}};
    m_pProcessor->ProcessCmd("serv_getprinter");
    EXPECT_EQ(Warnings().size(), 1u);
    EXPECT_TRUE(m_pProcessor->GetPrinterList().isEmpty());
    // Failing to find a usable path still ends like a missing companion: the list is emptied and
    // the UI is told.
    EXPECT_EQ(m_uiCmds, std::vector<QString>{"serv_getprinter"});

    Forget();
    m_pProcessor->SendToCompanion("serv_print /j/Job_3/Task_1/a.tsk;;");
    ASSERT_EQ(Warnings().size(), 1u);
    // A print that can't be sent still tells the user where its job folder is.
    EXPECT_TRUE(Warnings()[0].endsWith("/j/Job_3")) << Warnings()[0].toStdString();
    EXPECT_EQ(QDir(strTmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(QDir(strOpen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// --- Starting Tesk ----------------------------------------------------------------------

class StartingTesk : public CompanionLink
{
protected:
    // Puts the stub in Tesk's place and tells it through the environment where to write its
    // arguments. The variable has to be set before a start, since a process gets its environment
    // from its parent at that moment.
    void SetUp() override
    {
        CompanionLink::SetUp();
        if (HasFailure())
            return;
        m_strArgs = QString::fromStdString(m_dir.File("args.jsonl"));
        m_oldArgs = Saved("HV_FAKE_TESK_ARGS");
        qputenv("HV_FAKE_TESK_ARGS", m_strArgs.toUtf8());
        m_pFacade->m_Paths["Tesk"] = HV_FAKE_TESK_PATH;
    }
    void TearDown() override
    {
        // Goes back before the base class restores its own two variables; the three don't depend
        // on each other.
        Restore("HV_FAKE_TESK_ARGS", m_oldArgs);
        CompanionLink::TearDown();
    }
    // The argument lines the stub wrote, after waiting for nLines of them
    // and a little longer for any more.
    QStringList ArgLines(int nLines)
    {
        WaitFor([&] { return Lines().size() >= nLines; });
        // The wait above ends as soon as nLines are there; this pause gives an unwanted second
        // start the time to show.
        Settle(300);
        return Lines();
    }
    QStringList Lines() const
    {
        // The newline after the last line would otherwise count as one more, empty line.
        return QString::fromStdString(ReadWholeFile(m_strArgs.toStdString()))
            .split('\n', Qt::SkipEmptyParts);
    }
    QString m_strArgs;
    QByteArray m_oldArgs;
};

TEST_F(StartingTesk, ParameterIsOneArgumentWhateverItHolds)
{
    m_pProcessor->ProcessCmd(R"(tesk a "b" ;c)");
    // The stub writes its arguments as one JSON array per start. Everything after "tesk " is a
    // single entry, with quotes and ";" kept, so neither a shell nor a split at blanks has touched
    // it.
    EXPECT_EQ(ArgLines(1), QStringList{R"(["a \"b\" ;c"])"});
    EXPECT_EQ(CountPrompts(QString("\"%1\" a \"b\" ;c").arg(HV_FAKE_TESK_PATH), kPromptInfo), 1);
    EXPECT_TRUE(m_openRequests.empty());
}

TEST_F(StartingTesk, AnEmptyParameterGivesNoArgumentAndPrintIsTheSame)
{
    m_pProcessor->ProcessCmd("tesk");
    EXPECT_EQ(ArgLines(1), QStringList{"[]"});
    m_pProcessor->ProcessCmd("print x");
    // The file grows with each start, so the line from "tesk" is still the first. No parameter
    // gives an empty array, not an array with an empty string.
    EXPECT_EQ(ArgLines(2), QStringList({"[]", R"(["x"])"}));
}

TEST_F(StartingTesk, AFileThatIsNotExecutableOpensTheFileDialog)
{
    const std::string strFile = m_dir.File("Tesk");
    // The file exists but mode 0644 lacks the execute bit, so a check for existence alone would
    // let it pass.
    ASSERT_TRUE(WriteWholeFile(strFile, "#!/bin/sh\n"));
    ::chmod(strFile.c_str(), 0644);
    m_pFacade->m_Paths["Tesk"] = QString::fromStdString(strFile);
    m_pProcessor->ProcessCmd("tesk");
    EXPECT_EQ(m_openRequests, std::vector<QString>{"Tesk (Tesk);;All files (*)|teskapp"});
    // A path that doesn't exist is handled in the same way and asks a second time.
    m_pFacade->m_Paths["Tesk"] = QString::fromStdString(m_dir.File("missing"));
    m_pProcessor->ProcessCmd("tesk");
    EXPECT_EQ(m_openRequests.size(), 2u);
    EXPECT_TRUE(Lines().isEmpty());
}

TEST_F(StartingTesk, ResetPathAndAnEmptyEntry)
{
    m_pProcessor->ProcessCmd("tesk path");
    EXPECT_EQ(m_openRequests.size(), 1u);
    // Empties the stored path and passes "tesk reset" on to the UI, but opens no dialog; the count
    // is still 1 until the next line runs.
    m_pProcessor->ProcessCmd("tesk reset");
    EXPECT_TRUE(m_pFacade->GetPath("Tesk").isEmpty());
    EXPECT_EQ(m_uiCmds, std::vector<QString>{"tesk reset"});
    m_pProcessor->ProcessCmd("tesk");
    EXPECT_EQ(CountPrompts(Tr("Select tesk application manually"), kPromptInfo), 1);
    EXPECT_EQ(m_openRequests.size(), 2u);
    EXPECT_TRUE(Lines().isEmpty());
}

TEST_F(StartingTesk, ARunningCompanionIsBroughtUpNotStarted)
{
    StartTesk();
    // The parameter is dropped: a companion that answers on the socket is asked to show itself,
    // and the stub must not be started.
    m_pProcessor->ProcessCmd("tesk x");
    ASSERT_TRUE(WaitFor([&] { return m_pTesk->Payloads().size() == 1; }));
    EXPECT_EQ(m_pTesk->Payloads()[0], "serv_popup  ");
    Settle(200);
    EXPECT_TRUE(Lines().isEmpty());
}

// --- The printer choice ----------------------------------------------------------------

TEST_F(CompanionLink, SetCurPrinterChoosesOnlyAListedSerialNumber)
{
    // Holds the odd entries a reply can bring: a text instead of an object, an object without
    // "sn", one with an empty "sn", and a serial number that occurs twice.
    m_pProcessor->m_PrinterList = QVariantList{
        QString("not an object"),
        QVariantMap{{"name", "no serial"}},
        QVariantMap{{"sn", ""}, {"name", "empty serial"}},
        QVariantMap{{"sn", "1001"}, {"name", "Left"}},
        QVariantMap{{"sn", "1001"}, {"name", "second of the same"}},
    };
    m_pProcessor->m_CurPrinterInfo = QVariantMap{{"sn", 5}};
    EXPECT_FALSE(m_pProcessor->SetCurPrinter("999"));
    // An empty serial number is refused although an entry with an empty "sn" is in the list.
    EXPECT_FALSE(m_pProcessor->SetCurPrinter(""));
    EXPECT_FALSE(m_pProcessor->SetCurPrinter("not an object"));
    // Refused choices leave the current printer as it was.
    EXPECT_EQ(m_pProcessor->GetCurPrinterInfo(), (QVariantMap{{"sn", 5}}));
    EXPECT_TRUE(m_pProcessor->SetCurPrinter("1001"));
    // The first of the two entries with this number wins.
    EXPECT_EQ(m_pProcessor->GetCurPrinterInfo()["name"].toString(), "Left");
}

TEST_F(CompanionLink, TheFacadeReadsThePrintersOfTheLink)
{
    StartTesk();
    m_pTesk->SetPrinters(TwoPrinters());
    m_pProcessor->ProcessCmd("serv_getprinter");
    ASSERT_TRUE(WaitFor([&] { return !m_uiCmds.empty(); }));
    EXPECT_EQ(m_pFacade->getPrinterList().size(), 2);
    m_pFacade->setCurPrinter("1002");
    // The facade stores its choice in the processor, and the number picks the second entry of the
    // list the double sent.
    EXPECT_EQ(m_pProcessor->GetCurPrinterInfo()["name"].toString(), "Right");
}

TEST_F(CompanionLink, ParsersTakeOnlyTheirKindOfDocument)
{
    // Only the outer array is required; its entries aren't checked, so the 1 counts as well and
    // the size is 2.
    EXPECT_EQ(CmdProcessor::ParsePrinterList("[1,{\"sn\":\"2\"}]").size(), 2);
    EXPECT_TRUE(CmdProcessor::ParsePrinterList("{}").isEmpty());
    EXPECT_TRUE(CmdProcessor::ParsePrinterList("").isEmpty());
    EXPECT_TRUE(CmdProcessor::ParsePrinterList("[1,").isEmpty());
    EXPECT_EQ(CmdProcessor::ParseCurPrinterInfo("{\"sn\":3}")["sn"].toInt(), 3);
    // An array is refused here even if it holds a suitable object; it isn't unpacked.
    EXPECT_TRUE(CmdProcessor::ParseCurPrinterInfo("[{\"sn\":3}]").isEmpty());
    EXPECT_TRUE(CmdProcessor::ParseCurPrinterInfo("{\"sn\":").isEmpty());
}
}  // namespace

namespace
{
TEST_F(CompanionLink, AJobFolderHoldingTheListSeparatorIsRefused)
{
    StartTesk();
    // In a print request ";;" ends each task path, so a folder with it in its name would be read
    // as two paths.
    const QString strTempTask = QString::fromStdString(m_dir.File("a;;b"));
    m_pFacade->m_Paths["Temp_Task"] = strTempTask;
    // One job with two entries gives "tesk_print" something to send, so the refusal is about the
    // folder and not about an empty list.
    CUIBinder::CurDoc()->m_PrintList = {{5000, 5001}};
    m_pProcessor->ProcessCmd("tesk_print");
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_TRUE(Warnings()[0].startsWith(Tr("A print folder's path can't hold \";;\"")));
    // The refusal comes before the folder is made, and the pause below shows that no request
    // leaves either.
    EXPECT_FALSE(QFileInfo::exists(strTempTask));
    Settle(50);
    EXPECT_TRUE(m_pTesk->Payloads().isEmpty());
}
}  // namespace
