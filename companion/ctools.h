#pragma once

// CTools: the companion's message table (result code to English message,
// read once from the resource ":/language/local_en.json") and a few JSON,
// time and network helpers. One process-wide object, made on first use and
// never destroyed; used on the GUI thread.

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

class CTools : public QObject
{
    Q_OBJECT
public:
    static CTools* Instance();

    // The message under the code's decimal key, or an empty text.
    QString GetMsgByCode(int nCode) const;
    // The text under the key, or the key itself.
    QString GetMsgByKey(const QString& strKey) const;

    // Local time as "yyyyMMddhhmmsszzz", or "yyyy-MM-dd hh:mm:ss" when readable.
    static QString TimeStamp(bool bReadable);
    static QString JsonToString(const QJsonObject& object);
    // The first IPv4 address of the machine that is not a loopback one, or empty.
    static QString LocalIPv4List();

    QJsonObject MakeReplyJson(int nCode, const QString& strOther) const;
    // "searchcmd" only for a command number above 255, "result" only for a
    // value that is not null.
    QJsonObject MakeSearchReplyJson(int nCode, int nSearchCmd, const QJsonValue& value) const;

private:
    CTools();
    QJsonObject m_Table;
};
