// The start: a main file without a root object ends the start with -1
// before the event loop, in a process of its own; the desktop's file-open
// request as a command line.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include "app/TGuiApplication.h"
#include "tests/support/test_files.h"

TEST(Startup, NoRootObjectReturnsMinusOneWithoutTheLoop)
{
    TempDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString strHome = QString::fromStdString(home.Path());
    env.insert("HOME", strHome);
    env.insert("XDG_CONFIG_HOME", strHome + "/config");
    env.insert("XDG_DATA_HOME", strHome + "/data");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(HV_NOROOT_PATH, QStringList());
    ASSERT_TRUE(process.waitForFinished(60000)) << "no event loop runs";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 255) << "-1 as an exit status";
}

TEST(Startup, FileOpenRequestKeepsThePathWhole)
{
    EXPECT_EQ(TGuiApplication::FileOpenCommand("/m/a b/c.stl"), "open entity /m/a b/c.stl");
    EXPECT_EQ(TGuiApplication::FileOpenCommand("  x .stl "), "open entity   x .stl ");
}
