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

int OpenRegularFileDescriptor(const std::string& strPathUtf8)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is
    // taken off again once the file is known to be regular, where it would
    // change nothing anyway.
    const int fd = open(strPathUtf8.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(fd);
        return -1;
    }
    const int nFlags = fcntl(fd, F_GETFL);
    if (nFlags < 0 || fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

FILE* OpenRegularFileForRead(const std::string& strPathUtf8)
{
    const int fd = OpenRegularFileDescriptor(strPathUtf8);
    if (fd < 0)
        return nullptr;
    FILE* pFile = fdopen(fd, "rb");
    if (!pFile)
        close(fd);
    return pFile;
}

FILE* OpenRegularFileForRead(const std::u16string& strPath)
{
    return OpenRegularFileForRead(WidePathToUtf8(strPath));
}
