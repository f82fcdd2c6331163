/*
 * Turns a printer's JSON texts and fixed-size records into strings and maps for display, and a
 * name into a fixed-size field. Both JSON parsers go through ParseObject. MarkCurrentAccessPoint
 * works on the list from ParseAccessPointList and relies on the form of its "txt" values.
 */
#include "companion/netinfo.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace
{
// Leaves the last of the field's 16 units free for a terminating zero.
constexpr int kNameUnits = 15;
constexpr int kSsidFieldBytes = 32;

QJsonObject ParseObject(const std::string& strJson, bool& bOk)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(strJson), &error);
    // Valid JSON whose top level is an array is refused as well.
    bOk = error.error == QJsonParseError::NoError && doc.isObject();
    return bOk ? doc.object() : QJsonObject();
}

QString FieldText(const uint8_t* pBytes, int nField)
{
    int n = 0;
    // The bound is tested first, so a field without a zero is read to its full width and not
    // beyond.
    while (n < nField && pBytes[n] != 0)
        ++n;
    return QString::fromLatin1(reinterpret_cast<const char*>(pBytes), n);
}
}  // namespace

QVariantList ParseAccessPointList(const std::string& strJson)
{
    bool bOk = false;
    const QJsonObject object = ParseObject(strJson, bOk);
    if (!bOk)
        return QVariantList();
    const QStringList names =
        object.value(QStringLiteral("name")).toString().split(QLatin1Char('|'));
    const QStringList states =
        object.value(QStringLiteral("state")).toString().split(QLatin1Char('|'));
    qDebug().noquote() << "ap_Name: " << names << " ap_State: " << states;
    QVariantList list;
    // Stops at the shorter list: names "a|b|c" with states "1|0" give entries for a and b.
    for (int i = 0; i < names.size() && i < states.size(); ++i)
    {
        QVariantMap entry;
        const bool bProtected = states[i] == QLatin1String("1");
        // Both prefixes begin with a space, which MarkCurrentAccessPoint later replaces with its
        // check mark.
        entry[QStringLiteral("txt")] =
            (bProtected ? QStringLiteral("    \u270D  ") : QStringLiteral("       ")) + names[i];
        entry[QStringLiteral("name")] = names[i];
        entry[QStringLiteral("state")] = states[i];
        list.append(entry);
    }
    return list;
}

QVariantList ParseNetworkInfo(const std::string& strJson)
{
    bool bOk = false;
    const QJsonObject object = ParseObject(strJson, bOk);
    if (!bOk)
        return QVariantList();
    QVariantList list;
    for (const char* szMember : {"state", "ssid", "ip", "dns", "mask", "gate", "mac"})
    {
        const QString strMember = QString::fromLatin1(szMember);
        const QJsonValue value = object.value(strMember);
        QVariantMap entry;
        entry[QStringLiteral("txt")] = strMember.toUpper();
        // A missing or non-string member still gets its row, with an empty value, so the row order
        // stays fixed.
        entry[QStringLiteral("value")] = value.isString() ? value.toString() : QString();
        list.append(entry);
    }
    return list;
}

int MarkCurrentAccessPoint(QVariantList& list, const QString& strCurrent)
{
    for (int i = 0; i < list.size(); ++i)
    {
        QVariantMap entry = list[i].toMap();
        if (entry.value(QStringLiteral("name")).toString() != strCurrent)
            continue;
        // mid(1) drops the leading space, so the mark takes its place and the rest of the text is
        // kept.
        entry[QStringLiteral("txt")] =
            QStringLiteral("\u2714") + entry.value(QStringLiteral("txt")).toString().mid(1);
        // toMap() gave a copy, so the entry must be written back before the swap. With a match at
        // 3, the old first entry moves to 3 and the others stay put.
        list[i] = entry;
        list.swapItemsAt(0, i);
        return 0;
    }
    return -1;
}

void SplitSsidRecord(const uint8_t (&record)[64], QString& strSsid, QString& strLan)
{
    strSsid = FieldText(record, kSsidFieldBytes);
    strLan = FieldText(record + kSsidFieldBytes, kSsidFieldBytes);
}

void PrinterNameField(const QString& strName, char16_t (&field)[16])
{
    const QString strCut = strName.left(kNameUnits);
    // Writes all 16 units, so nothing old survives: a name of 20 units leaves 15 of them and a
    // zero.
    for (int i = 0; i < 16; ++i)
        field[i] = i < strCut.size() ? static_cast<char16_t>(strCut.at(i).unicode()) : u'\0';
}
