#pragma once

// What the benchmarks of Tools/ share: the studio's environment, made on first
// use and removed at exit (a private folder as home, with Qt's test-mode data
// folders in it, the organization and application names, the translation
// table on folders of its own and the application object), a way to silence
// the libraries' trace lines while they are timed, and the materials of a
// library of realistic size.

#include <memory>
#include <random>
#include <string>

#include "Tools/PrintMaterial.h"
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

// Print sets of each generated material.
constexpr int kBenchSetsPerMaterial = 10;

// Material nIndex of a generated library: ID 0x01FF0000 + nIndex, a name and
// maker of its own and kBenchSetsPerMaterial print sets of the generic
// printer with a 0.4 mm nozzle (layers 0.1 to 0.3 mm, qualities 0 and 1).
CPrintMaterial MakeBenchMaterial(int nIndex, std::mt19937& rng);
