#include "foundation/widepath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

FILE* OpenRegularFileForRead(const std::string& strPathUtf8)
{
    // Looked at before the open, so that no device is opened at all (opening
    // some has effects of its own), and again on the open file, which is
    // what gets read.
    struct stat info;
    if (::stat(strPathUtf8.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    // O_NONBLOCK: should the path have become a FIFO meanwhile, the open
    // returns at once instead of waiting for a writer.
    const int fd = ::open(strPathUtf8.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const int nFlags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || nFlags < 0 ||
        ::fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK) != 0)
    {
        ::close(fd);
        return nullptr;
    }
    FILE* pFile = ::fdopen(fd, "rb");
    if (!pFile)
        ::close(fd);
    return pFile;
}

FILE* OpenRegularFileForRead(const std::u16string& strPath)
{
    return OpenRegularFileForRead(WidePathToUtf8(strPath));
}
