/*
 * Measures resident memory from the kernel's page counts and gives a run a temporary home: HOME is
 * redirected before the translation table and settings singleton are created, and the folder goes
 * with the object.
 */
#include "bench/document/docbench.h"

#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Tools/paramcontrol.h"
#include "foundation/TLanguage.h"

double ResidentMB()
{
    long nPages = 0, nResident = 0;
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file)
    {
        if (std::fscanf(file, "%ld %ld", &nPages, &nResident) != 2)
            nResident = 0;
        std::fclose(file);
    }
    // The count is in pages: 25600 pages of 4096 bytes give 100 MB. An unreadable file gives 0.
    return static_cast<double>(nResident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

BenchHome::BenchHome(const std::string& strTag)
{
    std::string strTemplate =
        (std::filesystem::temp_directory_path() / ("hv-" + strTag + "-XXXXXX")).string();
    if (!mkdtemp(strTemplate.data()))
        std::abort();
    m_strDir = strTemplate;
    // The facade keeps its folders under the home folder.
    setenv("HOME", m_strDir.c_str(), 1);
    m_pLang = std::make_unique<TLanguage>(QString::fromStdString(m_strDir + "/app"),
                                          QString::fromStdString(m_strDir + "/lang"));
    ParamControl::GetInstance();
}

BenchHome::~BenchHome()
{
    // With an error code, a failed removal cannot throw out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(m_strDir, error);
}
