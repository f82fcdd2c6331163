/*
 * Reads and writes a JSON parameter file as whole text and keeps the object parsed by the last
 * read. The section getters answer from that kept object and not from the disk, so a changed
 * source path, a write or a merge shows in them only after the next read. Merging works on the
 * files themselves through two parameter trees.
 */
#include "app/FileObject.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>

#include "Tools/rvtools.h"
#include "foundation/paramtree.h"

FileObject::FileObject(QObject* parent)
    : QObject(parent),
      m_strSource(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                  QStringLiteral("/default.conf"))
{
}

QString FileObject::ReadText(const QString& strPath)
{
    const QFileInfo info(strPath);
    if (!info.isFile() || info.size() > kMaxFileBytes)
        return QString();
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Asking for one byte more than the limit catches a file that has grown since the size check.
    QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        return QString();
    const int nZero = bytes.indexOf('\0');
    if (nZero >= 0)
        bytes.truncate(nZero);
    return QString::fromUtf8(bytes);
}

bool FileObject::WriteText(const QString& strPath, const QString& strData)
{
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = strData.toUtf8();
    if (file.write(bytes) != bytes.size())
    {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString FileObject::read()
{
    const QString strText = ReadText(m_strSource);
    QJsonValue value;
    // Cleared before parsing, so a file that is missing or is no JSON object leaves the sections
    // empty instead of showing the previous file's.
    m_LastRead = QJsonObject();
    if (RVTools::StringToJson(strText, value) == RVTools::kJsonOk && value.isObject())
        m_LastRead = value.toObject();
    return strText;
}

bool FileObject::write(QString data)
{
    return WriteText(m_strSource, data);
}

bool FileObject::openFile(QString& filePath, QString& data)
{
    data = ReadText(filePath);
    QJsonValue value;
    // The text is handed back even when this is false; unlike in read, an array at the top counts
    // as valid too.
    return RVTools::StringToJson(data, value) == RVTools::kJsonOk &&
           (value.isObject() || value.isArray());
}

bool FileObject::write2File(QString& data, QString filePath)
{
    return WriteText(filePath, data);
}

int FileObject::MergeFrom(const QString& strOther, bool bMerge)
{
    CParamTree tree;
    tree.ReadFile(m_strSource.toUtf8().toStdString());
    CParamTree other;
    other.ReadFile(strOther.toUtf8().toStdString());
    int nAdded = 0;
    if (bMerge)
        nAdded = tree.MergeItems(other);
    else
        tree.MergeValues(other, false, false);
    // The result goes back to the source file; the other file is only read. Without bMerge the
    // returned count stays 0.
    tree.WriteFile(m_strSource.toUtf8().toStdString());
    return nAdded;
}

int FileObject::mergeValueByOtherTree(QString filePath)
{
    return MergeFrom(filePath, true);
}

void FileObject::replaceValueByOtherPath(QString filePath)
{
    MergeFrom(filePath, false);
}

QJsonObject FileObject::Section(const char* szKey) const
{
    // A missing key, or a value that is no object, gives an empty object.
    return m_LastRead.value(QLatin1String(szKey)).toObject();
}

QJsonObject FileObject::seliceSource()
{
    return Section("1");
}

QJsonObject FileObject::printSource()
{
    return Section("16");
}

QJsonObject FileObject::machineSource()
{
    return Section("256");
}

QJsonObject FileObject::materailSource()
{
    return Section("4096");
}
