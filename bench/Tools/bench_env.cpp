#include "bench/Tools/bench_env.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

const ToolsBenchEnv& BenchEnv()
{
    static ToolsBenchEnv* s_pEnv = []
    {
        auto* pEnv = new ToolsBenchEnv;
        std::string strTemplate = "/tmp/hv-bench-tools-XXXXXX";
        if (!mkdtemp(strTemplate.data()))
            std::abort();
        pEnv->strPath = strTemplate;
        std::atexit(
            []
            {
                std::error_code error;
                std::filesystem::remove_all(BenchEnv().strPath, error);
            });
        std::filesystem::create_directories(pEnv->strPath + "/home");
        setenv("HOME", (pEnv->strPath + "/home").c_str(), 1);
        // The executable's folder, where the shipped data lies, comes from the
        // application object.
        static int s_argc = 1;
        static char s_arg0[] = "bench_tools";
        static char* s_argv[] = {s_arg0, nullptr};
        new QCoreApplication(s_argc, s_argv);
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Halvard"));
        QCoreApplication::setApplicationName(QStringLiteral("Zeno Studio"));
        pEnv->pLang = std::make_unique<TLanguage>(QString::fromStdString(pEnv->strPath + "/app"),
                                                  QString::fromStdString(pEnv->strPath + "/lang"));
        return pEnv;
    }();
    return *s_pEnv;
}

SilentStdout::SilentStdout()
{
    std::fflush(stdout);
    m_nSaved = dup(STDOUT_FILENO);
    const int nNull = open("/dev/null", O_WRONLY);
    dup2(nNull, STDOUT_FILENO);
    close(nNull);
}

SilentStdout::~SilentStdout()
{
    std::fflush(stdout);
    dup2(m_nSaved, STDOUT_FILENO);
    close(m_nSaved);
}
