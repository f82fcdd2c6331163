#pragma once

// Shared by the fuzz targets of readers that take a path: each input is
// written to a file in a private temporary folder first, which is removed
// when the fuzzer exits. Assertion reports are silenced; the sanitizers catch
// what matters.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/assertreport.h"
#include "foundation/widepath.h"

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
        HvSetAssertHandler([](const AssertReport&) {});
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

inline std::u16string FuzzPath(const char* szName)
{
    return Utf8ToWidePath(FuzzFolder() + "/" + szName);
}
