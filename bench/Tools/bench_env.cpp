/*
 * Builds the one environment the benchmarks share, mutes standard output and generates materials.
 * The first BenchEnv call makes a temporary folder, points HOME into it and only then creates the
 * Qt application and the translation table; later calls return the same object. SilentStdout swaps
 * the file descriptor, so output that bypasses stdio is muted too. MakeBenchMaterial draws from
 * the caller's generator, so the same seed and order of calls repeat the same library.
 */
#include "bench/Tools/bench_env.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

const ToolsBenchEnv& BenchEnv()
{
    static ToolsBenchEnv* s_pEnv = []
    {
        auto* pEnv = new ToolsBenchEnv;
        std::string strTemplate = "/tmp/hv-bench-tools-XXXXXX";
        if (!mkdtemp(strTemplate.data()))
            std::abort();
        pEnv->strPath = strTemplate;
        // The environment is never deleted, so BenchEnv() still returns it in this exit handler.
        // With the error code, a failed removal does not throw.
        std::atexit(
            []
            {
                std::error_code error;
                std::filesystem::remove_all(BenchEnv().strPath, error);
            });
        std::filesystem::create_directories(pEnv->strPath + "/home");
        // Must come before Qt is asked for a path, as its standard folders derive from HOME.
        setenv("HOME", (pEnv->strPath + "/home").c_str(), 1);
        // The executable's folder, where the shipped data lies, comes from the
        // application object.
        static int s_argc = 1;
        // QCoreApplication keeps using argc and argv, so they must live as long as it does.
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
    // Text still buffered belongs to the old target; unflushed, it would end up in /dev/null.
    std::fflush(stdout);
    m_nSaved = dup(STDOUT_FILENO);
    const int nNull = open("/dev/null", O_WRONLY);
    dup2(nNull, STDOUT_FILENO);
    close(nNull);
}

SilentStdout::~SilentStdout()
{
    // Flushed while the descriptor still points to /dev/null, or muted text would appear after the
    // restore.
    std::fflush(stdout);
    dup2(m_nSaved, STDOUT_FILENO);
    close(m_nSaved);
}

CPrintMaterial MakeBenchMaterial(int nIndex, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    CPrintMaterial material;
    material.m_nMatID = 0x01FF0000 + nIndex;
    material.SetNameAndManu("Material " + std::to_string(nIndex),
                            "Maker " + std::to_string(nIndex % 17));
    material.m_nPrintTemp = 190 + nIndex % 60;
    material.m_fDiameter = 1.75f;
    material.m_fDensity = 1.0f + 0.3f * unit(rng);
    for (float& fShrink : material.m_fShrink)
        fShrink = 0.01f * unit(rng);
    // Ten keys of the generic printer and 0.4 mm nozzle: five layers, two
    // qualities each.
    const double dThicks[] = {0.1, 0.15, 0.2, 0.25, 0.3};
    for (int i = 0; i < kBenchSetsPerMaterial; ++i)
    {
        PrintSet set;
        set.nPrinterType = -1;
        set.fNozzleDia = 0.4f;
        // Set i = 5 gets layer dThicks[2] = 0.2 and quality 1; ten sets use up the table.
        set.fLayerThick = float(dThicks[i / 2]);
        set.nQuality = i % 2;
        for (int k = 0; k < 3; ++k)
        {
            set.fLineWidth[k] = 0.38f + 0.1f * unit(rng);
            // Speeds and accelerations are whole numbers in tuned sets;
            // widths and ratios are not.
            set.fSpeed[k] = float(20 + int(60 * unit(rng)));
            set.fExtrude[k] = 0.9f + 0.2f * unit(rng);
            set.fAcc[k] = float(1000 + 50 * int(30 * unit(rng)));
            // The cast truncates: a draw of 0.37 gives 3 - 5 = -2.
            set.nTempBias[k] = int(unit(rng) * 10) - 5;
        }
        set.fOverlap = 0.1f + 0.2f * unit(rng);
        set.fCornerRadius = 0.05f + 0.2f * unit(rng);
        set.fBottomWidth = 0.7f + 0.3f * unit(rng);
        set.fBottomFeed = 0.7f + 0.3f * unit(rng);
        set.fJointSize = 1.2f + 0.5f * unit(rng);
        set.fTolerance = 0.05f * unit(rng);
        material.AddPrintSet(set, nullptr);
    }
    return material;
}
