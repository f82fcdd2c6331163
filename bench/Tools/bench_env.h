#pragma once

// What the benchmarks of Tools/ share: the studio's environment, made on first
// use and removed at exit (a private folder as home, with Qt's test-mode data
// folders in it, the organization and application names, the translation
// table on folders of its own and the application object), and a way to
// silence the libraries' trace lines while they are timed.

#include <memory>
#include <string>

#include "foundation/TLanguage.h"

struct ToolsBenchEnv
{
    std::string strPath;  // the private folder
    std::unique_ptr<TLanguage> pLang;
};

const ToolsBenchEnv& BenchEnv();

// Sends standard output to /dev/null while it lives.
class SilentStdout
{
public:
    SilentStdout();
    ~SilentStdout();
    SilentStdout(const SilentStdout&) = delete;
    SilentStdout& operator=(const SilentStdout&) = delete;

private:
    int m_nSaved = -1;
};
