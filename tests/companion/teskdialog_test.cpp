// The widget dialog constructed as a host constructs it: its widgets, the
// hand-off to a running copy, the command server over a real socket, the
// settings and folders, and USB searches and connects on the fake bus.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <cstring>

#include "comm/comminterface.h"
#include "companion/commandlines.h"
#include "companion/printerwidget.h"
#include "companion/tabdialog.h"
#include "foundation/paramtree.h"
#include "tests/companion/teskdialog_fixtures.h"
#include "tests/companion/widget_fixtures.h"
#include "tests/support/simprinter/simnetprinter.h"
#include "tests/support/simprinter/testnetwork.h"

namespace
{
// Reads the settings in memory. An empty result means the item is missing, which differs from
// {-1}, the value kept when no printer is connected.
std::vector<int> PrevNet(TeskDialog& d)
{
    CParamItem* pItem = d.Settings().FindItem("PrevNetDevice");
    if (pItem == nullptr)
        return {};
    return std::vector<int>(pItem->nValues.begin(), pItem->nValues.end());
}

// Reads the file instead of the dialog's memory. A missing or unreadable file and a missing item
// both give an empty list, so a match with {-1} also proves that the file was written.
std::vector<int> SavedPrevNet(const std::string& strPath)
{
    CParamTree tree;
    if (tree.ReadFile(strPath) < 1)
        return {};
    CParamItem* pItem = tree.FindItem("PrevNetDevice");
    if (pItem == nullptr)
        return {};
    return std::vector<int>(pItem->nValues.begin(), pItem->nValues.end());
}

// Answers an item chooser with the entry at nIndex.
ModalAnswers::Handler Choose(int nIndex, QStringList* pEntries = nullptr)
{
    // The handler keeps the pointer and fills the list when the chooser opens, so the list must
    // live until then. An index past the end gives an empty text through value() instead of a
    // failed access.
    return [nIndex, pEntries](QWidget* pWidget)
    {
        auto* pDialog = qobject_cast<QInputDialog*>(pWidget);
        ASSERT_NE(pDialog, nullptr) << pWidget->metaObject()->className();
        EXPECT_EQ(pDialog->windowTitle(), "Connect to ");
        EXPECT_EQ(pDialog->labelText(), "Printer: ");
        if (pEntries)
            *pEntries = pDialog->comboBoxItems();
        // The entry is picked by its text, which works for printers of one name because the serial
        // number is part of it: index 1 of "Same ( 101 )   " and "Same ( 102 )   " selects the
        // second.
        pDialog->setTextValue(pDialog->comboBoxItems().value(nIndex));
        pDialog->accept();
    };
}

SimPrinterConfig UsbConfig(int nSerial)
{
    return SimPrinterConfig::Extended(nSerial, 0x10505);
}

int SerialOfDevice(const CCommInterface& device)
{
    // Compares as a number; an empty or non-numeric serial comes out as 0, which no printer here
    // uses.
    return std::atoi(device.CopyPrinterInfo().szSerialNumber);
}
}  // namespace

// --- construction and hand-off --------------------------------------------------

TEST_F(DialogTest, ConstructsWithWidgetsAndAUserOnlySocket)
{
    TeskDialog& d = Make();
    EXPECT_FALSE(d.HandedOff());
    EXPECT_TRUE(Logged("CreateWidgets() Finished."));
    EXPECT_EQ(d.windowTitle(), "3d Printer / Halvard -- V1.05");
    // The last two digits follow the point and keep their zero: 1207 gives 12 and 07, as 105 would
    // give 1.05.
    EXPECT_EQ(TeskDialogTitle(1207), "3d Printer / Halvard -- V12.07");
    EXPECT_EQ(d.minimumHeight(), 600);
    ASSERT_EQ(d.ServerPath(), RuntimeDir() + "/TeskLocalServer");
    // The struct keyword is needed because a function of the same name hides the type; the braces
    // zero the fields.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(d.ServerPath().toUtf8().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask drops the file type bits, leaving the permissions: everything for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(d.ViewModeBox()->count(), 3);
    EXPECT_EQ(d.ViewModeBox()->itemText(2), "Diagnose");
    EXPECT_EQ(d.TabWidget()->count(), 0);
    // The folders of the table, made where missing.
    EXPECT_EQ(QString::fromStdString(d.Paths().at("Data")), DataDir());
    EXPECT_EQ(d.Paths().at("Exe"), m_strExe);
    EXPECT_TRUE(QDir(QString::fromStdString(d.Paths().at("Config"))).exists());
    EXPECT_EQ(asserts->Total(), 0);
}

TEST_F(DialogTest, SecondDialogHandsOffToTheFirst)
{
    TeskDialog& first = Make();
    testing::internal::CaptureStdout();
    // Constructed while the first is alive, so it finds the socket answered and passes its
    // arguments on. The first argument is the program's name and is left out; "a.tsk" reaches the
    // first dialog as "print a.tsk".
    TeskDialog second(nullptr, {"Tesk", "a.tsk"});
    const std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(second.HandedOff());
    EXPECT_NE(strOut.find("Connected tesk server,program will quit\n"), std::string::npos);
    EXPECT_NE(strOut.find("Send argument to server.\n"), std::string::npos);
    // The first dialog lives in this same thread and reads its socket when events run, so the
    // command shows up only while waiting.
    EXPECT_TRUE(WaitUntil([&] { return Logged("Received cmd: print a.tsk"); }, 5000));
    EXPECT_FALSE(first.HandedOff());
    // "print" without a printer in the current tab does nothing.
    EXPECT_TRUE(Logged("process cmd:print"));
}

TEST_F(DialogTest, EscapeLeavesTheDialogOpen)
{
    TeskDialog& d = Make();
    d.show();
    // QDialog by default rejects on Escape and hides; the dialog must override that. The pump
    // gives a queued close the chance to show.
    QTest::keyClick(&d, Qt::Key_Escape);
    Pump(10);
    EXPECT_TRUE(d.isVisible());
}

// --- the command server ---------------------------------------------------------

namespace
{
// Connects in the constructor, so check ok before sending. This works although the dialog shares
// the thread: the system queues the connection until the server accepts it. Destroying the client
// hangs up, which the server notices as the end of input.
struct Client
{
    explicit Client(const QString& strPath)
    {
        socket.connectToServer(strPath);
        ok = socket.waitForConnected(2000);
    }
    void Send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
    }
    QLocalSocket socket;
    bool ok = false;
};
}  // namespace

TEST_F(DialogTest, CommandTableOverTheSocket)
{
    struct Case
    {
        const char* szName;
        QByteArray bytes;
        bool bShown;
        QStringList commands;
    };
    // The byte array with the zero needs its length, 1 + 5 + 1 = 7, because it would otherwise end
    // at its first byte. Words are matched with their case: "POPUP" is still signalled as a
    // command but does not show the dialog. Blanks around a command stay in the signal.
    const std::vector<Case> cases = {
        {"popup in blanks, CR LF", QByteArray("  popup  \r\n"), true, {"  popup  "}},
        {"popup print", QByteArray("popup print\n"), true, {"popup print"}},
        {"capitals", QByteArray("POPUP\nPopUp\n"), false, {"POPUP", "PopUp"}},
        {"leading zero byte", QByteArray("\0popup\n", 7), false, {}},
        {"print without a printer", QByteArray("print\n"), false, {"print"}},
        {"one command, two lines",
         QByteArray("searchall\nconnect\n"),
         false,
         {"searchall", "connect"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        TeskDialog& d = Make();
        QSignalSpy spy(&d, &TeskDialog::signal_Cmd);
        Client client(d.ServerPath());
        ASSERT_TRUE(client.ok);
        client.Send(c.bytes);
        // A fixed pump instead of a wait for a condition, since several rows expect that nothing
        // happens.
        Pump(100);
        EXPECT_EQ(d.isVisible(), c.bShown);
        QStringList got;
        for (const auto& args : spy)
            got << args.value(0).toString();
        EXPECT_EQ(got, c.commands);
        // Each row needs its own hidden dialog, and the old one must be gone first or the next
        // would hand off to it.
        dialog.reset();
        Pump(5);
    }
}

TEST_F(DialogTest, CommandInOneBytePiecesRunsOnce)
{
    TeskDialog& d = Make();
    QSignalSpy spy(&d, &TeskDialog::signal_Cmd);
    Client client(d.ServerPath());
    ASSERT_TRUE(client.ok);
    // Six separate writes with events between them, so the server sees "p", "o" and so on as
    // single reads and has to keep the pieces until the line end arrives.
    for (char c : QByteArray("popup\n"))
    {
        client.Send(QByteArray(1, c));
        Pump(5);
    }
    Pump(50);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).value(0).toString(), "popup");
    EXPECT_TRUE(d.isVisible());
}

TEST_F(DialogTest, OverlongCommandClosesTheClient)
{
    TeskDialog& d = Make();
    QSignalSpy spy(&d, &TeskDialog::signal_Cmd);
    Client client(d.ServerPath());
    ASSERT_TRUE(client.ok);
    // 9216 bytes without a line end exceed what the server is willing to hold for one command, and
    // it drops the connection instead of cutting the text.
    client.Send(QByteArray(9 * 1024, 'p'));
    EXPECT_TRUE(
        WaitUntil([&] { return client.socket.state() == QLocalSocket::UnconnectedState; }, 5000));
    // Sent after the close: a line end and a valid command must not revive the client.
    client.Send("\npopup\n");
    Pump(50);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(d.isVisible());
}

TEST_F(DialogTest, LastCommandWithoutLineEndRunsAtHangUp)
{
    TeskDialog& d = Make();
    QSignalSpy spy(&d, &TeskDialog::signal_Cmd);
    {
        // The inner scope decides the moment of hanging up. Before it, "popup" is incomplete and
        // must not run; when the client is destroyed, the server takes the remaining text as the
        // last command.
        Client client(d.ServerPath());
        ASSERT_TRUE(client.ok);
        client.Send("popup");
        Pump(30);
        EXPECT_EQ(spy.count(), 0);
    }
    EXPECT_TRUE(WaitUntil([&] { return spy.count() == 1; }, 5000));
    EXPECT_TRUE(d.isVisible());
}

TEST_F(DialogTest, StaleSocketFileIsReplacedLiveOneKept)
{
    const QString strPath = RuntimeDir() + "/TeskLocalServer";
    {
        // Binding creates the socket file and closing does not delete it, so this leaves what a
        // crashed copy would: a file on which nobody listens.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address was zeroed and one byte is held back, so the path stays terminated even if
        // it had to be cut.
        std::strncpy(addr.sun_path, strPath.toUtf8().constData(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    TeskDialog& d = Make();
    EXPECT_FALSE(d.HandedOff());
    EXPECT_TRUE(Logged("Local server exist, remove it"));
    EXPECT_EQ(d.ServerPath(), strPath);
    // A successful connect shows that a listening socket has taken the place of the dead file.
    Client client(strPath);
    EXPECT_TRUE(client.ok);
}

TEST_F(DialogTest, ProcessCmdSplitsAtBlanksAndLineEnds)
{
    TeskDialog& d = Make();
    // Leading line ends and blanks are skipped, so "popup" counts as the first word. In "nothing
    // popup" it comes second and is not run; hiding the dialog in between makes that visible.
    d.ProcessCmd("\r\n popup \n print a.tsk");
    EXPECT_TRUE(d.isVisible());
    d.hide();
    d.ProcessCmd("");
    d.ProcessCmd("nothing popup");
    EXPECT_FALSE(d.isVisible());
}

// --- the framing class ----------------------------------------------------------

TEST(CommandLinesTest, LinesZeroBytesAndOverflow)
{
    // Both CR and LF end a line and empty lines vanish, so "a" and "b" come out and "c" is kept
    // for the next call.
    CommandLines lines;
    EXPECT_EQ(lines.Feed("a\rb\n\nc"), (std::vector<QString>{"a", "b"}));
    // The 15 bytes are 1 + 1 + 7 + 1 + 4 + 1. The "d" joins the pending "c", the zero byte
    // discards the rest up to the line end, and the next line is read normally again.
    EXPECT_EQ(lines.Feed(QByteArray("d\0ignored\nnext\n", 15)),
              (std::vector<QString>{"cd", "next"}));
    // Two bytes of one UTF-8 letter and an "x" without a line end: Feed holds them back and Finish
    // delivers them decoded.
    EXPECT_EQ(lines.Feed("\xc3\xa4x"), std::vector<QString>{});
    EXPECT_EQ(lines.Finish(), (std::vector<QString>{QString::fromUtf8("\xc3\xa4x")}));

    CommandLines big;
    // Exactly the limit is still accepted, one byte more overflows. The state is final: a later
    // complete line yields nothing, nor does Finish.
    EXPECT_TRUE(big.Feed(QByteArray(CommandLines::kMaxPendingBytes, 'x')).empty());
    EXPECT_FALSE(big.Overflowed());
    EXPECT_TRUE(big.Feed("y").empty());
    EXPECT_TRUE(big.Overflowed());
    EXPECT_TRUE(big.Feed("\npopup\n").empty());
    EXPECT_TRUE(big.Finish().empty());
}

// --- settings -------------------------------------------------------------------

TEST_F(DialogTest, SettingsVersionsTable)
{
    // The user file wins when its version is at least that of the default file. A negative version
    // behaves like 0: it holds against 0 and loses against 1. When one of the files is missing,
    // the other is used.
    struct Case
    {
        const char* szName;
        int nUserVer;     // -100: no user file
        int nDefaultVer;  // -100: no default file
        bool bUserKept;
    };
    const std::vector<Case> cases = {
        {"user 3 against 4", 3, 4, false},    {"user 4 against 4", 4, 4, true},
        {"user 5 against 4", 5, 4, true},     {"negative against 0", -2, 0, true},
        {"negative against 1", -2, 1, false}, {"no user file", -100, 4, false},
        {"no default file", 2, -100, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.szName);
        QFile::remove(DataDir() + "/tesk.cfg");
        if (c.nDefaultVer == -100)
            RemoveExeFile("tesk.cfg");
        else
            WriteExeFile("tesk.cfg", TeskCfg(c.nDefaultVer, 0, {-1}, 3000));
        // The two search wait times, 1234 for the user and 3000 for the default file, reveal which
        // file was loaded.
        if (c.nUserVer != -100)
            WriteUserCfg(TeskCfg(c.nUserVer, 0, {-1}, 1234));
        TeskDialog& d = Make();
        const int nWait = d.Settings().GetIntValue("SearchWaitTime", 0);
        EXPECT_EQ(nWait, c.bUserKept ? 1234 : 3000);
        // Nothing written at start; a replaced user file is rewritten at the next save.
        if (c.nUserVer != -100)
            EXPECT_NE(UserCfgText().find("\"1234\""), std::string::npos);
        else
            EXPECT_TRUE(UserCfgText().empty());
        // With user 3 against default 4, memory holds 3000 while the file still says 1234; this
        // save is what replaces it. With user 4 against 4 the 1234 is written back.
        d.SaveSetting();
        EXPECT_EQ(UserCfgText().find("\"1234\"") != std::string::npos, c.bUserKept);
        dialog.reset();
    }
}

TEST_F(DialogTest, BothSettingsFilesMissing)
{
    RemoveExeFile("tesk.cfg");
    TeskDialog& d = Make();
    EXPECT_TRUE(Logged("Error! Can't load app's default setting file"));
    EXPECT_TRUE(Logged("Error! Can't load local config file:"));
    EXPECT_TRUE(Logged("Error! No config loaded!"));
    EXPECT_TRUE(d.Settings().m_Root.empty());
    EXPECT_EQ(d.ViewModeBox()->currentIndex(), 0);
    // UpdatePrevNetDevice without its item only logs.
    d.SaveSetting();
}

TEST_F(DialogTest, UnwritableUserFileWarns)
{
    TeskDialog& d = Make();
    // A folder of that name makes opening the file fail even for root, whom missing write
    // permission would not stop. It is made after the dialog, so loading is not affected.
    QDir().mkpath(DataDir() + "/tesk.cfg");  // a folder where the file belongs
    ModalAnswers answers;
    answers.Box(QMessageBox::Ok);
    d.SaveSetting();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0], "Save Config|Can't write config file: " + DataDir() + "/tesk.cfg");
}

TEST_F(DialogTest, ViewModeIsReadNotWrittenBack)
{
    std::string strCfg = TeskCfg(1, 0);
    const size_t n = strCfg.find("\"integer\": [\"0\"], \"str\": [\"Monitor\"");
    ASSERT_NE(n, std::string::npos);
    // Exactly the 16 characters of "integer": ["0"] are replaced; the search text runs on to
    // "Monitor" just to hit the right item. The check before it matters, as replacing at npos
    // throws.
    strCfg.replace(n, 16, "\"integer\": [\"2\"]");
    WriteUserCfg(strCfg);
    TeskDialog& d = Make();
    EXPECT_EQ(d.ViewModeBox()->currentIndex(), 2);
    // Changing the box affects the running dialog alone: the setting stays 2 in memory and in the
    // saved file.
    d.ViewModeBox()->setCurrentIndex(0);
    d.SaveSetting();
    EXPECT_EQ(d.Settings().GetIntValue("ViewMode", -1), 2);
    CParamTree saved;
    ASSERT_EQ(saved.ReadFile((DataDir() + "/tesk.cfg").toStdString()), 1);
    EXPECT_EQ(saved.GetIntValue("ViewMode", -1), 2);
}

TEST_F(DialogTest, SettingDialogOkWritesCancelDoesNot)
{
    TeskDialog& d = Make();
    for (bool bOk : {false, true})
    {
        SCOPED_TRACE(bOk ? "OK" : "Cancel");
        // Removed in each round, so the file's existence afterwards depends on this round's
        // button.
        QFile::remove(DataDir() + "/tesk.cfg");
        ModalAnswers answers;
        answers.Then(
            [bOk](QWidget* pWidget)
            {
                auto* pTabs = qobject_cast<AdaptTabDialog*>(pWidget);
                ASSERT_NE(pTabs, nullptr) << pWidget->metaObject()->className();
                // "PrevNetDevice" (200) is hidden from every level.
                EXPECT_EQ(pTabs->TabWidget()->count(), 2);
                QMetaObject::invokeMethod(pTabs, bOk ? "OK" : "Cancel");
            });
        d.Setting();
        EXPECT_TRUE(answers.AllUsed());
        EXPECT_EQ(QFile::exists(DataDir() + "/tesk.cfg"), bOk);
    }
}

// --- USB searches and connects --------------------------------------------------

TEST_F(DialogTest, AutoLinkConnectsBothUsbPrintersSilently)
{
    // The second argument 1 switches automatic connecting on. The settings and both printers must
    // be in place before Make, because the dialog starts searching by itself.
    WriteUserCfg(TeskCfg(1, 1, {-1}));
    AddUsbPrinter(UsbConfig(1002));
    AddUsbPrinter(UsbConfig(1001));
    TeskDialog& d = Make();
    ModalAnswers answers;  // any box fails the test
    EXPECT_TRUE(WaitUntil([&] { return d.TabWidget()->count() == 2; }, 10000));
    // The printers were added as 1002, 1001, yet the list is expected in ascending order. The test
    // does not save; the file must have been written by the connects themselves.
    EXPECT_EQ(PrevNet(d), (std::vector<int>{1001, 1002}));
    EXPECT_EQ(SavedPrevNet((DataDir() + "/tesk.cfg").toStdString()),
              (std::vector<int>{1001, 1002}));
    EXPECT_TRUE(answers.boxes.empty());
}

TEST_F(DialogTest, ManualUsbSearches)
{
    {
        SCOPED_TRACE("none");
        TeskDialog& d = Make();
        ModalAnswers answers;
        answers.Box(QMessageBox::Ok);
        d.Search_Usb();
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0], "Warning|No printer connected on USB");
        dialog.reset();
    }
    AddUsbPrinter(UsbConfig(1001));
    {
        SCOPED_TRACE("one");
        TeskDialog& d = Make();
        ModalAnswers answers;
        QStringList entries;
        answers.Then(Choose(0, &entries));
        d.Search_Usb();
        ASSERT_EQ(d.TabWidget()->count(), 1);
        EXPECT_EQ(entries.size(), 1);
        // The printer's name is left open; fixed are the serial number in brackets and the three
        // blanks after it.
        EXPECT_TRUE(entries.value(0).endsWith(" ( 1001 )   "));
        EXPECT_EQ(SerialOfDevice(*d.Devices().front()), 1001);
        dialog.reset();
    }
    // Printer 1001 is still on the bus from the block above, so the chooser now has two entries.
    // Picking the second must give 1002; going by the shared name could give the first.
    AddUsbPrinter(UsbConfig(1002));
    {
        SCOPED_TRACE("the second of two with one name");
        TeskDialog& d = Make();
        ModalAnswers answers;
        QStringList entries;
        answers.Then(Choose(1, &entries));
        d.Search_Usb();
        ASSERT_EQ(entries.size(), 2);
        ASSERT_EQ(d.Devices().size(), 1u);
        EXPECT_EQ(SerialOfDevice(*d.Devices().front()), 1002);
    }
}

TEST_F(DialogTest, DisConnectLeavesPrevNetDeviceMinusOne)
{
    AddUsbPrinter(UsbConfig(1001));
    TeskDialog& d = Make();
    {
        ModalAnswers answers;
        answers.Then(Choose(0));
        d.Search_Usb();
    }
    ASSERT_EQ(d.TabWidget()->count(), 1);
    EXPECT_EQ(PrevNet(d), (std::vector<int>{1001}));
    // No worker or action is running here, so the tab goes within the call and no waiting is
    // needed. The saved list then holds the single value -1 instead of being empty.
    d.DisConnect();
    EXPECT_EQ(d.TabWidget()->count(), 0);
    EXPECT_TRUE(d.Devices().empty());
    EXPECT_EQ(SavedPrevNet((DataDir() + "/tesk.cfg").toStdString()), (std::vector<int>{-1}));
    d.DisConnect();  // no tab: nothing
}

// --- network searches and connects ----------------------------------------------

namespace
{
// The network side is built on the printer, so the printer is declared first: members are
// constructed in this order and destroyed in reverse.
struct NetPrinter
{
    NetPrinter(int nSerial, int nIndex)
        : printer(SimPrinterConfig::Extended(nSerial, 0x10505)), net(printer, nIndex)
    {
    }
    SimPrinter printer;
    SimNetPrinter net;
};

// Returning an AssertionResult instead of a bool puts the reason into the message of the failing
// ASSERT_TRUE.
testing::AssertionResult NetworkReady()
{
    std::string strWhy;
    if (testnet::Ready(&strWhy))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << strWhy;
}
}  // namespace

TEST_F(DialogTest, NetworkSearchFindsNone)
{
    ASSERT_TRUE(NetworkReady());
    WriteUserCfg(TeskCfg(1, 0, {-1}, 300));
    TeskDialog& d = Make();
    ModalAnswers answers;
    answers.Box(QMessageBox::Ok);
    // Returns before the search is over; the warning comes from the event loop later. The 300 in
    // the settings shortens the search wait to keep the test quick.
    d.Search_Network();
    ASSERT_TRUE(WaitUntil([&] { return answers.AllUsed(); }, 10000));
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0], "Warning|No printer connected on local network");
}

TEST_F(DialogTest, NetworkChoiceConnectsThatPrinter)
{
    ASSERT_TRUE(NetworkReady());
    NetPrinter a(101, 0);
    NetPrinter b(102, 1);
    // Both printers carry the same name, so the serial number alone tells them apart. The empty
    // request list of the first shows that it was not even contacted.
    a.net.SetName(u"Same");
    b.net.SetName(u"Same");
    WriteUserCfg(TeskCfg(1, 0, {-1}, 300));
    TeskDialog& d = Make();
    ModalAnswers answers;
    QStringList entries;
    answers.Then(Choose(1, &entries));
    d.Search_Network();
    ASSERT_TRUE(WaitUntil([&] { return d.TabWidget()->count() == 1; }, 10000));
    EXPECT_EQ(entries, (QStringList{"Same ( 101 )   ", "Same ( 102 )   "}));
    EXPECT_EQ(SerialOfDevice(*d.Devices().front()), 102);
    EXPECT_EQ(PrevNet(d), (std::vector<int>{102}));
    EXPECT_TRUE(a.net.ConnectRequests().empty());
    // The connect timer stops once nothing is pending.
    EXPECT_TRUE(WaitUntil([&] { return !d.ConnectTimer()->isActive(); }, 5000));
}

TEST_F(DialogTest, NetworkConnectTimesOut)
{
    ASSERT_TRUE(NetworkReady());
    NetPrinter a(101, 0);
    // The printer answers the search and can be chosen, but does not open the connection it is
    // asked for. The attempt therefore stays pending until the time limit, after which the error
    // box comes and nothing may be left pending.
    a.net.SetConnectBack(SimNetPrinter::ConnectBack::Never);
    WriteUserCfg(TeskCfg(1, 0, {-1}, 300, 600));
    TeskDialog& d = Make();
    ModalAnswers answers;
    answers.Then(Choose(0));
    answers.Box(QMessageBox::Ok);
    d.Search_Network();
    ASSERT_TRUE(WaitUntil([&] { return answers.AllUsed(); }, 15000));
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0], "Error|Can't connect to printer, time out");
    EXPECT_EQ(d.TabWidget()->count(), 0);
    EXPECT_EQ(d.PendingNetDevices(), 0u);
}

TEST_F(DialogTest, AutoLinkSkipsConnectedAndUnknownSerials)
{
    ASSERT_TRUE(NetworkReady());
    NetPrinter known(101, 0);
    NetPrinter unknown(102, 1);
    // The same serial number as the USB printer. Three reasons decide here: 101 is in the saved
    // list and gets connected, 102 is not in the list, and 1001 is in the list but already
    // connected over USB.
    NetPrinter alsoOnUsb(1001, 2);
    AddUsbPrinter(UsbConfig(1001));
    WriteUserCfg(TeskCfg(1, 1, {101, 1001}, 300));
    TeskDialog& d = Make();
    ModalAnswers answers;  // no box
    ASSERT_TRUE(WaitUntil([&] { return d.TabWidget()->count() == 2; }, 15000));
    // Two tabs are also the state just before a mistaken third connect, so the count is checked
    // again after more events have run.
    Pump(300);
    EXPECT_EQ(d.TabWidget()->count(), 2);
    EXPECT_EQ(PrevNet(d), (std::vector<int>{101, 1001}));
    EXPECT_EQ(known.net.ConnectRequests().size(), 2u);  // "TCPConnectTryNumber" 2
    EXPECT_TRUE(unknown.net.ConnectRequests().empty());
    EXPECT_TRUE(alsoOnUsb.net.ConnectRequests().empty());
    EXPECT_TRUE(answers.boxes.empty());
}

TEST_F(DialogTest, AutoLinkWithNothingFoundStopsItsTimer)
{
    ASSERT_TRUE(NetworkReady());
    WriteUserCfg(TeskCfg(1, 1, {101}, 300));
    TeskDialog& d = Make();
    ModalAnswers answers;
    // The timer must first be seen running. Without this wait the next one would succeed at once,
    // before the search had even ended.
    ASSERT_TRUE(WaitUntil([&] { return d.ConnectTimer()->isActive(); }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return !d.ConnectTimer()->isActive(); }, 5000));
    EXPECT_EQ(d.TabWidget()->count(), 0);
    EXPECT_TRUE(answers.boxes.empty());
}

TEST_F(DialogTest, TwoPendingConnectsSettleOnTwoTimeouts)
{
    ASSERT_TRUE(NetworkReady());
    NetPrinter a(101, 0);
    NetPrinter b(102, 1);
    WriteUserCfg(TeskCfg(1, 1, {101, 102}, 300));
    TeskDialog& d = Make();
    std::vector<int> counts;
    // Declared after the vector and so destroyed before it, which cuts the connection first. The
    // dialog outlives the test body, and tab changes during its destruction would otherwise write
    // to a vector that is gone.
    QObject context;  // the recording ends with the test body
    QObject::connect(d.TabWidget(), &QTabWidget::currentChanged, &context,
                     [&] { counts.push_back(d.TabWidget()->count()); });
    ASSERT_TRUE(WaitUntil([&] { return d.TabWidget()->count() == 2; }, 15000));
    // One settled per timeout: the tab count went 1, then 2.
    EXPECT_EQ(counts, (std::vector<int>{1, 2}));
    EXPECT_EQ(PrevNet(d), (std::vector<int>{101, 102}));
}

TEST_F(DialogTest, PeerOfAnotherUserIsRefused)
{
    // Changing to another user id takes root's rights.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    TeskDialog& d = Make();
    QSignalSpy spy(&d, &TeskDialog::signal_Cmd);
    // Open the folder and the socket to everybody: only the peer check is left.
    ::chmod(m_pRoot->Path().c_str(), 0711);
    ::chmod(RuntimeDir().toUtf8().constData(), 0711);
    ::chmod(d.ServerPath().toUtf8().constData(), 0777);
    const std::string strPath = d.ServerPath().toStdString();
    // The child makes plain system calls and leaves through _exit, so the cleanup of GoogleTest
    // and Qt that belongs to the parent does not run a second time.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Exit codes: 2 when the user could not be changed, 1 when connecting or writing failed, 0
        // when the command was sent.
        int nCode = 2;  // no other user here (a user namespace maps only this one)
        // The group goes first: once the user id is no longer root's, the group could not be
        // changed any more.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
        {
            nCode = 1;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, strPath.c_str(), sizeof addr.sun_path - 1);
            // Connecting and writing are expected to succeed, since the system completes them
            // before the server accepts. The refusal shows in the dialog closing the connection
            // and ignoring the command.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                ::write(fd, "popup\n", 6) == 6)
                nCode = 0;
            char c = 0;
            // Until the dialog closes the connection (bounded by the alarm).
            ::alarm(10);
            // Keeps the child alive until the dialog has dealt with it; read returns 0 on the
            // close. If that never happens, the alarm kills the child after 10 seconds, and the
            // WIFEXITED check in the parent fails.
            while (::read(fd, &c, 1) > 0)
            {
            }
            ::close(fd);
        }
        ::_exit(nCode);
    }
    int nStatus = 0;
    // Polls without blocking because the dialog runs in this process and needs its events to
    // accept and close the connection. The limit of 15 seconds lies above the child's 10, so the
    // child is collected either way.
    EXPECT_TRUE(WaitUntil([&] { return ::waitpid(child, &nStatus, WNOHANG) == child; }, 15000));
    ASSERT_TRUE(WIFEXITED(nStatus));
    if (WEXITSTATUS(nStatus) == 2)
        GTEST_SKIP() << "uid 65534 cannot be taken here";
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "the child could not connect";
    Pump(50);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(Logged("peer of another user refused"));
}
