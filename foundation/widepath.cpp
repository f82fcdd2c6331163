#include "foundation/widepath.h"

#include <QString>

std::string WidePathToUtf8(const std::u16string& strPath)
{
    return QString::fromUtf16(strPath.data(), static_cast<int>(strPath.size())).toStdString();
}

std::u16string Utf8ToWidePath(const std::string& strPath)
{
    return QString::fromStdString(strPath).toStdU16String();
}

FILE* OpenByWidePath(const std::u16string& strPath, const char* szMode)
{
    std::string strMode;
    for (const char* c = szMode; c && *c; ++c)
    {
        if (*c != 't')
            strMode += *c;
    }
    return std::fopen(WidePathToUtf8(strPath).c_str(), strMode.c_str());
}
