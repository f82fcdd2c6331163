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

int OpenRegularFileDescriptor(const std::string& strPathUtf8, int64_t* pSize)
{
    // Looked at before the open, so that no device is opened at all (opening
    // some has effects of its own), and again on the open file, which is
    // what gets read.
    struct stat info;
    if (stat(strPathUtf8.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    // O_NONBLOCK keeps the open of a FIFO (swapped in after the look) from
    // waiting for a writer; it is taken off again once the file is known to
    // be regular. Of the status flags F_SETFL changes, the open set no other.
    const int fd = open(strPathUtf8.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, 0) != 0)
    {
        close(fd);
        return -1;
    }
    if (pSize)
        *pSize = static_cast<int64_t>(info.st_size);
    return fd;
}

FILE* OpenRegularFileForRead(const std::string& strPathUtf8, int64_t* pSize)
{
    const int fd = OpenRegularFileDescriptor(strPathUtf8, pSize);
    if (fd < 0)
        return nullptr;
    FILE* pFile = fdopen(fd, "rb");
    if (!pFile)
        close(fd);
    return pFile;
}

FILE* OpenRegularFileForRead(const std::u16string& strPath, int64_t* pSize)
{
    return OpenRegularFileForRead(WidePathToUtf8(strPath), pSize);
}
