// The Tesk program itself: its start, the hand-off of a second copy, a
// window that does not load, two copies started together, and a start
// without a runtime folder. Each program runs in this test's network
// namespace with private folders and the offscreen platform.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <memory>

#include "tests/companion/companion_fixtures.h"
#include "tests/support/test_files.h"

using namespace companiontest;

namespace
{
// Runs one program for the life of the object: the constructor starts it and the destructor ends
// it, so a failed assertion leaves no copy behind to hold the socket for later tests.
class TeskProcess
{
public:
    TeskProcess(const QString& strProgram, const QStringList& args, const QProcessEnvironment& env)
    {
        // Environment and channel mode take effect at start, so they are set before it. Separate
        // channels keep error output out of the text that is compared.
        m_Process.setProcessEnvironment(env);
        m_Process.setProcessChannelMode(QProcess::SeparateChannels);
        m_Process.start(strProgram, args);
    }
    ~TeskProcess()
    {
        if (m_Process.state() != QProcess::NotRunning)
        {
            // The wait after the kill lets the process be reaped before its QProcess is destroyed.
            m_Process.kill();
            m_Process.waitForFinished(5000);
        }
    }

    // Standard output so far.
    QString Output()
    {
        // Reading empties QProcess's buffer, so the text is gathered here and callers can search
        // it from the beginning again and again.
        m_strOut += QString::fromLocal8Bit(m_Process.readAllStandardOutput());
        return m_strOut;
    }
    bool WaitOutput(const QString& strText, int nWaitMs = 20000)
    {
        // Ends on the text, the time limit or the end of the program, whichever comes first. A
        // false result therefore does not say which of the last two it was.
        QElapsedTimer timer;
        timer.start();
        while (!Output().contains(strText) && timer.elapsed() < nWaitMs &&
               m_Process.state() != QProcess::NotRunning)
            m_Process.waitForReadyRead(50);
        // Reads once more, for text that came between the last look and the end of the program.
        return Output().contains(strText);
    }
    // QProcess also answers false when it already knows that the program has ended, so the tests
    // call this before any other wait.
    bool WaitEnded(int nWaitMs = 20000) { return m_Process.waitForFinished(nWaitMs); }
    bool Running() const { return m_Process.state() == QProcess::Running; }
    int ExitCode() const { return m_Process.exitCode(); }

private:
    QProcess m_Process;
    QString m_strOut;
};

QProcessEnvironment TeskEnvironment(const QString& strRuntime)
{
    // Starts from the test's own environment, since the program needs its other variables too, and
    // replaces those that would reach the user's session, screen or home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", strRuntime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("HOME", HomeDir());
    // Sanitizer builds: full stacks, so that the suite's suppressions of
    // what Qt's plugins keep until the end apply to the program as well.
    env.insert("ASAN_OPTIONS", "fast_unwind_on_malloc=0");
    env.insert("LSAN_OPTIONS", "suppressions=" HV_LSAN_SUPPRESSIONS);
    return env;
}

QStringList StepLines(int nLast)
{
    // For 6 this gives "App start Step: 1" to "App start Step: 6".
    QStringList lines;
    for (int i = 1; i <= nLast; ++i)
        lines.append(QStringLiteral("App start Step: %1").arg(i));
    return lines;
}

// The start-up lines of an output, in order (other lines come between).
QStringList StepsOf(const QString& strOut)
{
    QStringList lines;
    for (const QString& line : strOut.split('\n'))
        if (line.startsWith("App start Step"))
            lines.append(line);
    return lines;
}

bool OnlyHandOff(const QString& strOut)
{
    // The two lines must follow each other directly, and no step may appear: a second copy has to
    // quit before its own start begins.
    return strOut.contains("Connected tesk server,program will quit\nSend argument to server.\n") &&
           !strOut.contains("App start Step");
}
}  // namespace

TEST(CompanionStartup, StepsThenHandOffsWithAndWithoutArgument)
{
    ASSERT_TRUE(TestNetworkReady());
    const QProcessEnvironment env = TeskEnvironment(FreshRuntimeDir());
    TeskProcess first(TESK_EXE, {}, env);
    // The first copy must be fully up before another is started, or the second could become the
    // owner.
    ASSERT_TRUE(first.WaitOutput("App start Step: 6")) << first.Output().toStdString();
    EXPECT_EQ(StepsOf(first.Output()), StepLines(6));
    EXPECT_FALSE(first.Output().contains("Can't start local server"));
    // Output is kept from the start, so this length marks where text printed during the hand-offs
    // begins.
    const int nBefore = first.Output().size();

    // The argument holds a blank, so it must travel as one argument; the empty list covers a plain
    // second start.
    for (const QStringList& args : {QStringList{"/tmp/job one.tsk"}, QStringList{}})
    {
        SCOPED_TRACE(args.join(" ").toStdString());
        TeskProcess second(TESK_EXE, args, env);
        ASSERT_TRUE(second.WaitEnded());
        EXPECT_EQ(second.ExitCode(), 0);
        EXPECT_TRUE(OnlyHandOff(second.Output())) << second.Output().toStdString();
    }
    QThread::msleep(200);
    // The running copy prints nothing for a hand-off, and runs on.
    EXPECT_FALSE(first.Output().mid(nBefore).contains("job one"));
    EXPECT_TRUE(first.Running());
}

TEST(CompanionStartup, AWindowThatDoesNotLoadEndsAfterStepFive)
{
    ASSERT_TRUE(TestNetworkReady());
    TeskProcess tesk(TESK_NOROOT_EXE, {}, TeskEnvironment(FreshRuntimeDir()));
    ASSERT_TRUE(tesk.WaitEnded());
    // An exit status keeps the low eight bits, and -1 & 0xFF is 255.
    EXPECT_EQ(tesk.ExitCode(), 255);  // -1
    EXPECT_EQ(StepsOf(tesk.Output()), StepLines(5));
}

TEST(CompanionStartup, TwoCopiesStartedTogetherLeaveOneOwner)
{
    ASSERT_TRUE(TestNetworkReady());
    const QProcessEnvironment env = TeskEnvironment(FreshRuntimeDir());
    TeskProcess a(TESK_EXE, {}, env);
    // Both are started before either is waited for, so they really compete for the name.
    TeskProcess b(TESK_EXE, {}, env);
    TeskProcess* copies[] = {&a, &b};
    int nServing = 0;
    int nOthers = 0;
    for (TeskProcess* p : copies)
    {
        // Either it handed off to the other (and ended) or it started.
        p->WaitOutput("App start Step: 6");
        // The wait above ended on step 6 or on the program's end, so a copy that is not running
        // here has handed off.
        if (!p->Running())
        {
            EXPECT_EQ(p->ExitCode(), 0);
            EXPECT_TRUE(OnlyHandOff(p->Output())) << p->Output().toStdString();
            ++nOthers;
        }
        else if (p->Output().contains("Can't start local server to listen port"))
        {
            // This copy lost the race after it had looked for a running one. It keeps its window
            // but has no server, so it does not count as the owner.
            ++nOthers;
        }
        else
        {
            ++nServing;
        }
    }
    // Two owners, or two copies without a server, both fail here.
    EXPECT_EQ(nServing, 1);
    EXPECT_EQ(nOthers, 1);
    // The name still reaches the owner.
    TeskProcess third(TESK_EXE, {"x"}, env);
    ASSERT_TRUE(third.WaitEnded());
    EXPECT_TRUE(OnlyHandOff(third.Output())) << third.Output().toStdString();
}

TEST(CompanionStartup, WithoutARuntimeFolderTheWindowStillStarts)
{
    ASSERT_TRUE(TestNetworkReady());
    const QString strTmp = FreshRuntimeDir() + "/tmp";
    QDir().mkpath(strTmp);
    // BlockRuntimeFolders changes this process's own variable, so the old value is kept to be put
    // back.
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    BlockRuntimeFolders(strTmp);
    // TeskEnvironment overwrites XDG_RUNTIME_DIR with its argument, so the blocked value is handed
    // over explicitly, and before the old one is restored.
    QProcessEnvironment env = TeskEnvironment(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")));
    env.insert("TMPDIR", strTmp);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    TeskProcess tesk(TESK_EXE, {}, env);
    ASSERT_TRUE(tesk.WaitOutput("App start Step: 6")) << tesk.Output().toStdString();
    EXPECT_TRUE(tesk.Output().contains("Can't start local server to listen port"));
    // The program is still running during the scan, so a socket it had made would still be in the
    // folder.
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
}
