#pragma once

// Shared by the mesh reader fuzz targets: the readers take a path, so each
// input is written to one file in a private temporary folder first.
// Assertion reports are silenced; the sanitizers catch what matters.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/assertreport.h"
#include "foundation/widepath.h"

inline const std::string& FuzzFolder()
{
    static const std::string strFolder = []
    {
        std::string strTemplate = "/tmp/hv-fuzz-XXXXXX";
        const char* szDir = mkdtemp(strTemplate.data());
        if (!szDir)
            std::abort();
        HvSetAssertHandler([](const AssertReport&) {});
        return std::string(szDir);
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
