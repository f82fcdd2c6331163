#include "companion/ctools.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkInterface>

static void InitToolsResource()
{
    // The resource lives in a static library: register it explicitly.
    Q_INIT_RESOURCE(companiontools);
}

CTools* CTools::Instance()
{
    static CTools* s_pTools = new CTools();
    return s_pTools;
}

CTools::CTools()
{
    InitToolsResource();
    QFile file(":/language/local_en.json");
    if (!file.open(QIODevice::ReadOnly))
    {
        qDebug() << "Can't open file for writing";
        return;
    }
    QByteArray bytes = file.readAll();
    const int nZero = bytes.indexOf('\0');
    if (nZero >= 0)
        bytes.truncate(nZero);
    m_Table = QJsonDocument::fromJson(bytes).object();
}

QString CTools::GetMsgByCode(int nCode) const
{
    return m_Table.value(QString::number(nCode)).toString();
}

QString CTools::GetMsgByKey(const QString& strKey) const
{
    const QJsonValue value = m_Table.value(strKey);
    return value.isString() ? value.toString() : strKey;
}

QString CTools::TimeStamp(bool bReadable)
{
    return QDateTime::currentDateTime().toString(bReadable ? "yyyy-MM-dd hh:mm:ss"
                                                           : "yyyyMMddhhmmsszzz");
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
        const QString strText = address.toString();
        if (!strText.contains("127.0."))
            return strText;
    }
    return QString();
}

QJsonObject CTools::MakeReplyJson(int nCode, const QString& strOther) const
{
    QJsonObject reply;
    reply["status"] = nCode;
    reply["other"] = strOther;
    reply["message"] = GetMsgByCode(nCode);
    QJsonObject result;
    result["receipted"] = QJsonObject{{"cmd", "warning"}};
    result["reply"] = reply;
    return result;
}

QJsonObject CTools::MakeSearchReplyJson(int nCode, int nSearchCmd, const QJsonValue& value) const
{
    QJsonObject reply;
    reply["status"] = nCode;
    reply["message"] = GetMsgByCode(nCode);
    if (nSearchCmd > 255)
        reply["searchcmd"] = nSearchCmd;
    if (!value.isNull() && !value.isUndefined())
        reply["result"] = value;
    QJsonObject result;
    result["receipted"] = QJsonObject{{"cmd", "warning"}};
    result["reply"] = reply;
    return result;
}
