#pragma once

// Shared by the fuzz targets: the silencing of expected reports and messages,
// and, for readers that take a path, each input written to a file in a
// private temporary folder first, which is removed when the fuzzer exits.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/assertreport.h"
#include "foundation/widepath.h"

// Assertion reports of hostile inputs are expected; the sanitizers catch what
// matters.
inline void IgnoreAssertReports()
{
    HvSetAssertHandler([](const AssertReport&) {});
}

// The messages readers print about hostile inputs are expected too; libFuzzer
// reports on standard error.
inline void SilenceStandardOutput()
{
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
}

// Both of the above, once per process: for a target's first input.
inline void QuietFuzzRun()
{
    static const bool bQuiet = []
    {
        IgnoreAssertReports();
        SilenceStandardOutput();
        return true;
    }();
    (void)bQuiet;
}

inline const std::string& FuzzFolder()
{
    // Never freed: the removal at exit runs after static objects are gone.
    static const std::string& strFolder = *[]
    {
        const char* szTmp = std::getenv("TMPDIR");
        std::string strTemplate = std::string(szTmp ? szTmp : "/tmp") + "/hv-fuzz-XXXXXX";
        const char* szDir = mkdtemp(strTemplate.data());
        if (!szDir)
            std::abort();
        IgnoreAssertReports();
        std::atexit(
            []
            {
                std::error_code error;
                std::filesystem::remove_all(FuzzFolder(), error);
            });
        return new std::string(szDir);
    }();
    return strFolder;
}

// Writes the input to NAME in the fuzz folder and returns its wide path.
inline std::u16string WriteFuzzInput(const uint8_t* pData, size_t nSize, const char* szName)
{
    const std::string strPath = FuzzFolder() + "/" + szName;
    FILE* file = std::fopen(strPath.c_str(), "wb");
    if (!file || (nSize > 0 && std::fwrite(pData, 1, nSize, file) != nSize))
        std::abort();
    std::fclose(file);
    return Utf8ToWidePath(strPath);
}

// LLVMFuzzerInitialize of a reader that prints about what it refuses: its
// output goes, and the folder is made before the first input.
inline int InitializeQuietFileFuzzing()
{
    SilenceStandardOutput();
    FuzzFolder();
    return 0;
}

inline std::u16string FuzzPath(const char* szName)
{
    return Utf8ToWidePath(FuzzFolder() + "/" + szName);
}
