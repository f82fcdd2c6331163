/*
 * The constructor loads the message table from the program's resource, and nothing changes it
 * afterwards. The two lookups read it, and the two reply builders call GetMsgByCode to put the
 * text beside the code. The static helpers work without the table.
 */
#include "companion/ctools.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QtDebug>

// The table lives in this static library: its resource is registered
// explicitly, as a static library's initialisers may be left out by the linker.
static void InitLanguageResource()
{
    // The macro must be used outside any namespace, hence a global static function and not one in
    // the unnamed namespace below.
    Q_INIT_RESOURCE(language);
}

namespace
{
// The resource is ours and some ten kilobytes; anything far larger is not
// the table and is not read.
constexpr qint64 kMaxTableBytes = qint64{4} << 20;

// A resource that can't be opened, is too large or doesn't parse gives an empty table, with which
// GetMsgByCode returns empty texts and GetMsgByKey the keys.
QJsonObject ReadTable()
{
    QFile file(QStringLiteral(":/language/local_en.json"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTableBytes)
    {
        qDebug() << "Can't open file for writing";
        return QJsonObject();
    }
    QByteArray bytes = file.readAll();
    // The parser takes bytes after the closing brace as an error, so a zero byte and all behind it
    // are cut off first.
    const int nZero = bytes.indexOf('\0');
    if (nZero >= 0)
        bytes.truncate(nZero);
    return QJsonDocument::fromJson(bytes).object();
}
}  // namespace

CTools* CTools::Instance()
{
    static CTools* s_pTools = new CTools();
    return s_pTools;
}

CTools::CTools()
{
    // Has to come before ReadTable, which opens a path inside this resource.
    InitLanguageResource();
    m_Table = ReadTable();
}

QString CTools::GetMsgByCode(int nCode) const
{
    return m_Table.value(QString::number(nCode)).toString();
}

QString CTools::GetMsgByKey(const QString& strKey) const
{
    const auto it = m_Table.constFind(strKey);
    if (it == m_Table.constEnd())
        return strKey;
    // A key whose value is not a string gives an empty text, not the key.
    return it.value().toString();
}

QString CTools::TimeStamp(bool bReadable)
{
    return QDateTime::currentDateTime().toString(bReadable ? QStringLiteral("yyyy-MM-dd hh:mm:ss")
                                                           : QStringLiteral("yyyyMMddhhmmsszzz"));
}

QString CTools::JsonToString(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString CTools::LocalIPv4List()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
    {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QString strAddress = address.toString();
        if (!strAddress.contains(QLatin1String("127.0.")))
            return strAddress;
    }
    return QString();
}

namespace
{
QJsonObject Receipted()
{
    QJsonObject receipted;
    receipted[QStringLiteral("cmd")] = QStringLiteral("warning");
    return receipted;
}
}  // namespace

QJsonObject CTools::MakeReplyJson(int nCode, const QString& strOther) const
{
    QJsonObject reply;
    reply[QStringLiteral("status")] = nCode;
    reply[QStringLiteral("other")] = strOther;
    reply[QStringLiteral("message")] = GetMsgByCode(nCode);
    QJsonObject object;
    object[QStringLiteral("receipted")] = Receipted();
    object[QStringLiteral("reply")] = reply;
    return object;
}

QJsonObject CTools::MakeSearchReplyJson(int nCode, int nSearchCmd, const QJsonValue& value) const
{
    QJsonObject reply;
    reply[QStringLiteral("status")] = nCode;
    reply[QStringLiteral("message")] = GetMsgByCode(nCode);
    if (nSearchCmd > 255)
        reply[QStringLiteral("searchcmd")] = nSearchCmd;
    // Only null and undefined are left out: false, 0 and an empty string are still sent.
    if (!value.isNull() && !value.isUndefined())
        reply[QStringLiteral("result")] = value;
    QJsonObject object;
    object[QStringLiteral("receipted")] = Receipted();
    object[QStringLiteral("reply")] = reply;
    return object;
}
