// The local server from the studio's side: the message set, framing across
// reads, hostile frames, replies to connections that have gone, and who
// may reach the socket.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "companion/localchannel.h"
#include "foundation/cfutility.h"
#include "tests/companion/companion_fixtures.h"
#include "tests/support/test_files.h"

using namespace companiontest;

namespace
{
// Strips the word and one blank, then parses the rest. A wrong word is a non-fatal failure, so
// parsing still goes on; text that is no JSON array comes back as an empty array. Callers
// therefore assert the size before they index.
QJsonArray ReplyArray(const QString& strReply, const QString& strWord)
{
    EXPECT_TRUE(strReply.startsWith(strWord + QLatin1Char(' '))) << strReply.toStdString();
    return QJsonDocument::fromJson(strReply.mid(strWord.size() + 1).toUtf8()).array();
}

// One row of the message table. The rows are filled by position, so the order of these fields is
// part of their meaning.
struct ServerCase
{
    const char* szName;
    std::function<void(AgentRig&, StudioClient&)> send;
    // Replies expected (exactly), and what the window got.
    QStringList replies;
    // Compared as a whole list, so an extra, missing or reordered window command fails the row.
    QStringList uiCmds;
    int nCurDevSN;  // after the exchange; -2: not checked
};
}  // namespace

// A row gets its own agent and client, so nothing set by one exchange reaches the next. Rows that
// expect -1 check that the text left the fresh agent's current printer alone.
TEST(CompanionServer, MessageTable)
{
    ASSERT_TRUE(TestNetworkReady());
    const ServerCase cases[] = {
        {"serv_popup with two trailing blanks",
         [](AgentRig&, StudioClient& c) { c.SendFrame("serv_popup  "); },
         {},
         {"popup"},
         -2},
        {"serv_getprinter without printers: an empty array",
         [](AgentRig&, StudioClient& c) { c.SendFrame("serv_getprinter  "); },
         {"serv_getprinter []"},
         {},
         -2},
        {"serv_getcurprinterinfo without printers",
         [](AgentRig&, StudioClient& c) { c.SendFrame("serv_getcurprinterinfo"); },
         {"serv_getcurprinterinfo {\"bCorvid\":false,\"bFixedPlat\":false,\"mat1\":-1,\"mat2\":-1,"
          "\"matWeight1\":0,\"matWeight2\":0,\"maxNH\":100,\"minNH\":0,\"nozzleDia\":0,"
          "\"nozzleHeight\":0,\"nozzleNumber\":0,\"sizeZ\":100,\"sn\":-1,\"totalMat1\":0,"
          "\"totalMat2\":0,\"type\":\"Unknown\",\"typeID\":-1}"},
         {},
         -2},
        {"serv_setcurdev 123: current, nothing sent",
         [](AgentRig&, StudioClient& c) { c.SendFrame("serv_setcurdev 123"); },
         {},
         {},
         123},
        {"serv_setcurdev with no number: 0",
         [](AgentRig&, StudioClient& c) { c.SendFrame("serv_setcurdev abc"); },
         {},
         {},
         0},
        {"an unframed hand-off raises the window and prints nothing",
         [](AgentRig&, StudioClient& c) { c.SendRaw("print /tmp/a.tsk"); },
         {},
         {"popup"},
         -1},
        {"other unframed text is dropped",
         [](AgentRig&, StudioClient& c) { c.SendRaw("serv_popup  "); },
         {},
         {},
         -1},
        {"two frames in one write: both served",
         [](AgentRig&, StudioClient& c)
         {
             // Joined before the write so that both frames can arrive in one read; a server that
             // took one frame per read would leave the popup unserved.
             c.SendRaw((MakeFramedMessage("TR", "serv_getprinter  ") +
                        MakeFramedMessage("TR", "serv_popup  "))
                           .toUtf8());
         },
         {"serv_getprinter []"},
         {"popup"},
         -2},
        {"a frame in three writes split inside a character",
         [](AgentRig&, StudioClient& c)
         {
             // The last character is two bytes, C3 A9. Decoding each read by itself would damage
             // it, so the bytes have to be collected first.
             const QByteArray frame =
                 MakeFramedMessage("TR", QString::fromUtf8("serv_setcurdev 77 \xC3\xA9")).toUtf8();
             // The cut lies just behind C3, so the second write ends with half a character and the
             // third starts with A9. The first cut, after three bytes, falls between the two
             // digits of the length.
             const int nCut = frame.indexOf('\xC3') + 1;
             c.SendRaw(frame.left(3));
             // Without a pause between the writes the kernel could hand them to the server as one
             // read, and the split would not be tested.
             StudioClient::Pump(30);
             c.SendRaw(frame.mid(3, nCut - 3));
             StudioClient::Pump(30);
             c.SendRaw(frame.mid(nCut));
         },
         {},
         {},
         77},
        {"TR0 : an empty command finds no handler",
         [](AgentRig&, StudioClient& c) { c.SendRaw("TR0 "); },
         {},
         {},
         -1},
        {"a 2 MiB length is refused, and the next frame is read",
         [](AgentRig&, StudioClient& c)
         {
             // 2097152 is 2 * 1024 * 1024. The text behind the refused header itself contains
             // serv_popup, yet one popup is expected in total, so the refused text must be thrown
             // away and not searched for commands.
             c.SendRaw("TR2097152 serv_popup  " + QByteArray(4096, 'x'));
             // Lets the server read and drop the refused bytes before the good frame arrives
             // behind them.
             StudioClient::Pump(30);
             c.SendFrame("serv_popup  ");
         },
         {},
         {"popup"},
         -1},
        {"a zero byte ends the read",
         [](AgentRig&, StudioClient& c) {
             // The zero is appended as its own byte array because a zero inside a literal would
             // end the conversion from const char*. A complete second frame follows it, so one
             // popup instead of two shows that the rest of the read was dropped.
             c.SendRaw(QByteArray("TR12 serv_popup  ") + QByteArray(1, '\0') + "TR12 serv_popup  ");
         },
         {},
         {"popup"},
         -1},
        {"invalid UTF-8 is no command",
         [](AgentRig&, StudioClient& c) { c.SendRaw("TR12 serv_\xff\xfe\xfdpup"); },
         {},
         {},
         -1},
    };
    for (const ServerCase& tc : cases)
    {
        SCOPED_TRACE(tc.szName);
        AgentRig rig(0, 0);
        rig.Wire();
        // The start-up command has to be in before the list is cleared; arriving later it would be
        // counted as a result of the exchange.
        ASSERT_TRUE(rig.root.WaitUiCmd("agentstart"));
        rig.root.Clear();
        StudioClient client;
        ASSERT_TRUE(client.Connect(rig.agent->ServerPath()));
        tc.send(rig, client);
        // Asks for one reply more than expected, so the wait normally runs its full 300 ms. That
        // catches surplus replies and gives rows without a reply time to show their window
        // commands.
        client.WaitReplies(tc.replies.size() + 1, 300);
        EXPECT_EQ(client.Replies(), tc.replies);
        EXPECT_EQ(rig.root.uiCmds, tc.uiCmds);
        if (tc.nCurDevSN != -2)
        {
            EXPECT_EQ(rig.agent->m_nCurDevSN.load(), tc.nCurDevSN);
        }
    }
}

TEST(CompanionServer, TwoPrintersListedAndSetCurDevUpdata)
{
    ASSERT_TRUE(TestNetworkReady());
    AgentRig rig(2, 0);
    rig.Wire();
    ASSERT_TRUE(rig.ConnectNet(0));
    // The order matters: 101 is connected last and so becomes current, which makes the later
    // switch to 100 a visible change.
    ASSERT_TRUE(rig.ConnectNet(1));
    StudioClient client;
    ASSERT_TRUE(client.Connect(rig.agent->ServerPath()));
    client.SendFrame("serv_getprinter  ");
    const QStringList replies = client.WaitReplies(1);
    ASSERT_EQ(replies.size(), 1);
    const QJsonArray list = ReplyArray(replies[0], "serv_getprinter");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toObject().value("sn").toString(), "100");
    EXPECT_EQ(list[1].toObject().value("sn").toString(), "101");
    // The user's last connect is current.
    EXPECT_TRUE(list[1].toObject().value("bCurrent").toBool());
    EXPECT_EQ(list[0].toObject().value("typeConnect").toInt(), 2);

    // Drops the commands caused by the two connects, so the wait below is met by the answer to
    // serv_setcurdev.
    rig.root.Clear();
    // With the extra word the window is told to update; the table's plain "serv_setcurdev 123"
    // sends it nothing.
    client.SendFrame("serv_setcurdev 100 updata");
    ASSERT_TRUE(rig.root.WaitUiCmd("update printertab"));
    EXPECT_EQ(rig.agent->m_nCurDevSN.load(), 100);
    client.SendFrame("serv_getcurprinterinfo  ");
    // Replies add up over the client's life. The serv_getprinter reply is still at index 0, so two
    // are awaited and the new one is at index 1.
    const QStringList more = client.WaitReplies(2);
    ASSERT_EQ(more.size(), 2);
    EXPECT_TRUE(more[1].startsWith("serv_getcurprinterinfo {")) << more[1].toStdString();
    // Here sn is a JSON number, while serv_getprinter gives it as a string.
    EXPECT_NE(more[1].indexOf("\"sn\":100"), -1) << more[1].toStdString();
}

TEST(CompanionServer, HalfAHeaderAndSilenceDoNotHoldOthers)
{
    ASSERT_TRUE(TestNetworkReady());
    AgentRig rig(0, 0);
    rig.Wire();
    StudioClient slow;
    StudioClient other;
    ASSERT_TRUE(slow.Connect(rig.agent->ServerPath()));
    ASSERT_TRUE(other.Connect(rig.agent->ServerPath()));
    // No blank has ended the length yet, so the server cannot know whether it is 1 or the start of
    // a longer number.
    slow.SendRaw("TR1");
    other.SendFrame("serv_getprinter  ");
    EXPECT_EQ(other.WaitReplies(1, 2000), QStringList{"serv_getprinter []"});
    // The rest of the slow one's frame still counts.
    slow.SendRaw("5 serv_getprinter");
    EXPECT_EQ(slow.WaitReplies(1, 2000), QStringList{"serv_getprinter []"});
}

TEST(CompanionServer, ReplyAfterItsClientLeftReachesNobody)
{
    ASSERT_TRUE(TestNetworkReady());
    AgentRig rig(0, 0);
    rig.Wire();
    // Held by pointer so that the connection can be ended in the middle of the test.
    auto first = std::make_unique<StudioClient>();
    ASSERT_TRUE(first->Connect(rig.agent->ServerPath()));
    ASSERT_TRUE(WaitFor([&] { return rig.agent->m_LocalSockets.size() == 1; }));
    // Copied while the entry exists; the map is empty once the client has gone.
    const qintptr nFirstKey = rig.agent->m_LocalSockets.begin()->first;
    first.reset();
    ASSERT_TRUE(WaitFor([&] { return rig.agent->m_LocalSockets.empty(); }));

    StudioClient second;
    ASSERT_TRUE(second.Connect(rig.agent->ServerPath()));
    ASSERT_TRUE(WaitFor([&] { return rig.agent->m_LocalSockets.size() == 1; }));
    // Keys must not be reused. A plain descriptor number would be, since the system hands out the
    // lowest free one, and the late reply would then reach the second client.
    EXPECT_NE(rig.agent->m_LocalSockets.begin()->first, nFirstKey);
    // A late reply to the first connection (a print worker's) is dropped.
    emit rig.agent->signal_ServerCmd(nFirstKey, "serv_print -1");
    EXPECT_TRUE(second.WaitReplies(1, 300).isEmpty());
}

TEST(CompanionServer, SocketIsTheUsersAlone)
{
    ASSERT_TRUE(TestNetworkReady());
    AgentRig rig(0, 0);
    const QString strPath = rig.agent->ServerPath();
    ASSERT_FALSE(strPath.isEmpty());
    // The slash keeps a neighbouring folder whose name merely starts the same from passing.
    EXPECT_TRUE(strPath.startsWith(RuntimeDir() + "/"));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(strPath.toUtf8().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // 077 covers the group's and others' bits: 0600 leaves 0, while 0755 would leave 055.
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
}

TEST(CompanionServer, AnotherUserCannotConnect)
{
    ASSERT_TRUE(TestNetworkReady());
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    AgentRig rig(0, 0);
    rig.Wire();
    const QByteArray path = rig.agent->ServerPath().toUtf8();
    const pid_t child = ::fork();
    // The child leaves through _exit, so the exit handlers it copied from the test program do not
    // run a second time. The group is changed before the user, because a process that has given up
    // root may no longer change its group.
    if (child == 0)
    {
        // 2: cannot become the other user here (a user namespace maps only us).
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.constData());
        // A refused connect is one of the two good outcomes; the other is a connection that the
        // server closes.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(0);
        // The size less one leaves out the literal's closing zero, so the bytes sent are one
        // well-formed frame.
        const char frame[] = "TR12 serv_popup  ";
        (void)!::write(fd, frame, sizeof frame - 1);
        char c = 0;
        // The server closes a stranger: the read ends (0) instead of blocking.
        ::_exit(::read(fd, &c, 1) <= 0 ? 0 : 1);
    }
    int nStatus = 0;
    // Polled with a limit, because a server that kept the stranger's connection open would leave
    // the child blocked in read; the test then fails after 5000 ms instead of hanging.
    ASSERT_TRUE(WaitFor([&] { return ::waitpid(child, &nStatus, WNOHANG) == child; }, 5000));
    ASSERT_TRUE(WIFEXITED(nStatus));
    if (WEXITSTATUS(nStatus) == 2)
        GTEST_SKIP() << "uid 65534 is not mapped in this user namespace";
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    // Gives a popup that is still under way time to arrive before its absence is checked.
    StudioClient::Pump(100);
    EXPECT_FALSE(rig.root.uiCmds.contains("popup"));
}

TEST(CompanionServer, NoRuntimeFolderMeansNoSocketAnywhere)
{
    ASSERT_TRUE(TestNetworkReady());
    const QString strTmp = FreshRuntimeDir() + "/tmp";
    QDir().mkpath(strTmp);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // Points temporary files into a folder of the test's own, so a socket placed there as a
    // fallback would be found by the scan below.
    qputenv("TMPDIR", strTmp.toUtf8());
    BlockRuntimeFolders(strTmp);
    {
        TeskAgent agent(TestAgentConfig());
        EXPECT_TRUE(agent.ServerPath().isEmpty());
        EXPECT_FALSE(SendArgsToRunningInstance({"Tesk"}));
    }
    // QDir::System is needed because Qt leaves sockets out of a listing without it; Hidden adds
    // names that start with a dot.
    QDirIterator it(strTmp, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        struct stat st
        {
        };
        const QString strEntry = it.next();
        ASSERT_EQ(::lstat(strEntry.toUtf8().constData(), &st), 0);
        EXPECT_FALSE(S_ISSOCK(st.st_mode)) << strEntry.toStdString();
    }
    qputenv("TMPDIR", oldTmp);
    // Called for its effect: later tests get a fresh runtime folder in place of the blocked one.
    FreshRuntimeDir();
}
