/*
 * Turns the text of a print request into checked file paths: SplitTaskList cuts it into items, and
 * CheckTaskPaths refuses the whole list at its first bad item.
 */
#include "companion/taskpaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "foundation/cfutility.h"

QStringList SplitTaskList(const QString& strList)
{
    return strList.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
}

namespace
{
// The canonical path of an acceptable task file, or empty.
QString CheckOne(const QString& strItem)
{
    const QString strPath = UrlToLocalFile(strItem);
    if (strPath.isEmpty() || !QDir::isAbsolutePath(strPath))
        return QString();
    // stat, never open: a FIFO or a device is refused without waiting.
    const QString strCanonical = QFileInfo(strPath).canonicalFilePath();
    // canonicalFilePath gives an empty string for a path that does not exist, a dangling link
    // included.
    if (strCanonical.isEmpty())
        return QString();
    const QByteArray name = QFile::encodeName(strCanonical);
    struct stat info = {};
    // kMaxTaskFileBytes is 4 << 30, or 4294967296 bytes; a file one byte smaller passes.
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size >= kMaxTaskFileBytes || ::access(name.constData(), R_OK) != 0)
        return QString();
    return strCanonical;
}
}  // namespace

int CheckTaskPaths(const QStringList& items, std::vector<std::u16string>& paths)
{
    paths.clear();
    if (items.isEmpty() || items.size() > kMaxRequestTasks)
        return kTaskPathRefused;
    // Paths gather here and are swapped in at the end, so a refusal leaves the caller's list
    // empty, never half filled.
    std::vector<std::u16string> checked;
    checked.reserve(static_cast<size_t>(items.size()));
    for (const QString& strItem : items)
    {
        const QString strPath = CheckOne(strItem);
        if (strPath.isEmpty())
            return kTaskPathRefused;
        checked.push_back(strPath.toStdU16String());
    }
    paths.swap(checked);
    return 0;
}
