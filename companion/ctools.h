#pragma once

// CTools: the companion's message table and a few small helpers. The table
// is the program's own resource ":/language/local_en.json": result codes of
// the printer and device layers in decimal, each with its English message,
// and interface texts with their display wording. The same file is shipped
// as Lang/local_en.json, so TLanguage::TransNum shows the same texts.

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

class CTools : public QObject
{
    Q_OBJECT

public:
    // Made on the first call, never destroyed.
    static CTools* Instance();

    // The message of a result code, or an empty text for a code the table
    // lacks.
    QString GetMsgByCode(int nCode) const;
    // The text stored under a key, or the key itself when absent.
    QString GetMsgByKey(const QString& strKey) const;

    // The current local time as "yyyyMMddhhmmsszzz", or as
    // "yyyy-MM-dd hh:mm:ss" when bReadable.
    static QString TimeStamp(bool bReadable);
    static QString JsonToString(const QJsonObject& object);
    // The machine's first IPv4 address that is not a loopback one, or empty.
    static QString LocalIPv4List();

    // {"receipted": {"cmd": "warning"},
    //  "reply": {"status": code, "other": other, "message": message}}
    QJsonObject MakeReplyJson(int nCode, const QString& strOther) const;
    // As above; "reply" holds "searchcmd" only when nSearchCmd > 255 and
    // "result" only when value is not null, and no "other".
    QJsonObject MakeSearchReplyJson(int nCode, int nSearchCmd, const QJsonValue& value) const;

    // The table as read (tests).
    const QJsonObject& Table() const { return m_Table; }

private:
    CTools();
    QJsonObject m_Table;
};
