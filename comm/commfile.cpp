/*
 * Opens a path for reading only if it is a regular file, testing the opened descriptor so that the
 * file tested is the file read.
 */
#include "comm/commfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/widepath.h"

FILE* OpenRegularFileRead8(const std::string& strPath)
{
    // Non-blocking, so that opening a FIFO returns at once; the test below
    // then refuses it.
    const int fd = open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        close(fd);
        return nullptr;
    }
    FILE* pFile = fdopen(fd, "rb");
    // On success the FILE owns the descriptor and fclose closes it; on failure it is still ours to
    // close.
    if (pFile == nullptr)
        close(fd);
    return pFile;
}

FILE* OpenRegularFileRead(const std::u16string& strPath)
{
    return OpenRegularFileRead8(WidePathToUtf8(strPath));
}
