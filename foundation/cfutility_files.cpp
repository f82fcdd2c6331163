// The file and folder helpers of cfutility.h.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "foundation/cfutility.h"
#include "foundation/safefile.h"
#include "foundation/widepath.h"

bool MakePath(const QString& strPath)
{
    const bool bOk = !strPath.isEmpty() && QDir().mkpath(strPath) && QFileInfo(strPath).isDir();
    std::printf("Create path: %s  %s\n", strPath.toUtf8().constData(), bOk ? "Success" : "failed");
    return bOk;
}

namespace
{
// Size of one read while copying: large enough that the system calls do not
// dominate, small enough for the stack.
constexpr size_t kCopyChunk = 64 * 1024;

// read() that goes on after a signal interrupted it.
ssize_t ReadSome(int fd, char* pBuffer, size_t nBytes)
{
    ssize_t nRead;
    do
        nRead = read(fd, pBuffer, nBytes);
    while (nRead < 0 && errno == EINTR);
    return nRead;
}

bool CopyOpenedFile(int fdSource, const QByteArray& target)
{
    SafeFileWriter writer(target.toStdString());
    if (!writer.IsOpen())
        return false;
    char buffer[kCopyChunk];
    for (;;)
    {
        const ssize_t nRead = ReadSome(fdSource, buffer, sizeof buffer);
        if (nRead < 0)
            return false;  // the writer discards the partial copy
        if (nRead == 0)
            break;
        if (!writer.Write(buffer, static_cast<size_t>(nRead)))
            return false;
    }
    return writer.Commit();
}
}  // namespace

bool CopyFileOverwrite(const QString& strSource, const QString& strTarget)
{
    if (strSource.isEmpty() || strTarget.isEmpty())
        return false;
    const QByteArray source = QFile::encodeName(strSource);
    const QByteArray target = QFile::encodeName(strTarget);
    // Only regular files: a folder cannot be copied this way and a device
    // such as a pipe might never end.
    const int fdSource = OpenRegularFileDescriptor(source.toStdString());
    if (fdSource < 0)
        return false;
    bool bOk = false;
    struct stat sourceInfo;
    if (fstat(fdSource, &sourceInfo) == 0)
    {
        struct stat targetInfo;
        const bool bSameFile = stat(target.constData(), &targetInfo) == 0 &&
                               targetInfo.st_dev == sourceInfo.st_dev &&
                               targetInfo.st_ino == sourceInfo.st_ino;
        bOk = bSameFile || CopyOpenedFile(fdSource, target);
    }
    close(fdSource);
    return bOk;
}

namespace
{
bool IsHiddenName(const char* szName)
{
    return szName[0] == '.';  // also "." and ".."
}

// Empties the open folder fdFolder and closes it. Every entry is looked at
// through the folder's descriptor and never through a link, so a link that
// replaces a folder while we work cannot lead the removal outside.
bool ClearOpenedFolder(int fdFolder)
{
    DIR* pDir = fdopendir(fdFolder);
    if (!pDir)
    {
        close(fdFolder);
        return false;
    }
    // The names are collected first: removing entries while readdir walks
    // the same folder may make it skip or repeat entries.
    std::vector<std::string> vNames;
    errno = 0;
    while (const dirent* pEntry = readdir(pDir))
    {
        if (!IsHiddenName(pEntry->d_name))
            vNames.emplace_back(pEntry->d_name);
    }
    bool bOk = errno == 0;
    for (const std::string& strName : vNames)
    {
        struct stat info;
        if (fstatat(fdFolder, strName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            bOk = bOk && errno == ENOENT;  // gone meanwhile: nothing to remove
            continue;
        }
        if (S_ISDIR(info.st_mode))
        {
            const int fdSub =
                openat(fdFolder, strName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fdSub < 0)
            {
                bOk = false;
                continue;
            }
            bOk = ClearOpenedFolder(fdSub) && bOk;
            bOk = unlinkat(fdFolder, strName.c_str(), AT_REMOVEDIR) == 0 && bOk;
        }
        else if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
        {
            bOk = unlinkat(fdFolder, strName.c_str(), 0) == 0 && bOk;
        }
        // Sockets, pipes and devices are system entries, left where they are.
    }
    closedir(pDir);
    return bOk;
}
}  // namespace

bool ClearFolder(const QString& strPath, bool bRemoveSelf)
{
    if (strPath.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(strPath);
    struct stat info;
    if (lstat(path.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    if (S_ISLNK(info.st_mode))
    {
        // Not followed: the link itself goes, or, to keep it, nothing can be
        // cleared.
        return bRemoveSelf && unlink(path.constData()) == 0;
    }
    if (!S_ISDIR(info.st_mode))
        return true;  // no such folder
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool bOk = ClearOpenedFolder(fd);
    if (bRemoveSelf)
        bOk = rmdir(path.constData()) == 0 && bOk;
    return bOk;
}

bool ReadTextLines(const std::string& strPath, std::vector<std::string>& vLines)
{
    FILE* pFile = OpenRegularFileForRead(strPath);
    if (!pFile)
        return false;
    std::vector<std::string> vRead;
    std::string strLine;
    char buffer[4096];
    size_t nRead;
    while ((nRead = std::fread(buffer, 1, sizeof buffer, pFile)) > 0)
    {
        const char* p = buffer;
        const char* const pEnd = buffer + nRead;
        while (p < pEnd)
        {
            const void* pFeed = std::memchr(p, '\n', static_cast<size_t>(pEnd - p));
            if (!pFeed)
            {
                strLine.append(p, pEnd);
                break;
            }
            const char* pLineEnd = static_cast<const char*>(pFeed);
            strLine.append(p, pLineEnd);
            // A CR LF pair reads as one line feed, as text mode does on the
            // system that wrote most of these files.
            if (!strLine.empty() && strLine.back() == '\r')
                strLine.back() = '\n';
            else
                strLine.push_back('\n');
            vRead.push_back(std::move(strLine));
            strLine.clear();
            p = pLineEnd + 1;
        }
    }
    const bool bOk = !std::ferror(pFile);
    std::fclose(pFile);
    if (!bOk)
        return false;
    if (!strLine.empty())
        vRead.push_back(std::move(strLine));
    vLines.insert(vLines.end(), std::make_move_iterator(vRead.begin()),
                  std::make_move_iterator(vRead.end()));
    return true;
}
