// The local server through which the studio reaches Tesk: the listening
// socket, its connections, frames in both directions and the server
// commands other than printing.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdio>

#include "companion/TeskAgent.h"
#include "companion/localchannel.h"
#include "foundation/cfutility.h"
#include "foundation/frameassembler.h"

namespace
{
// How long the start waits for an answer from a socket already at the name.
constexpr int kProbeMs = 500;

const char* const kNoServer = "Can't start local server to listen port";

void PrintNoServer()
{
    std::fputs(kNoServer, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// The connection's key, kept on its socket.
const char* const kConnectionKey = "teskConnection";
}  // namespace

qintptr TeskAgent::StartLocalServer()
{
    m_pLocalServer = new QLocalServer(this);
    connect(m_pLocalServer, &QLocalServer::newConnection, this, &TeskAgent::NewLocalConnection);
    m_pLocalServer->setSocketOptions(QLocalServer::UserAccessOption);

    const QString strPath = LocalServerPath(m_Config.strServerName);
    if (strPath.isEmpty())
    {
        PrintNoServer();
        return -1;
    }
    // Only the copy that holds the name's lock may listen: two copies
    // started together would otherwise each put their socket at the name.
    m_nNameLockFd = LockServerName(strPath);
    if (m_nNameLockFd < 0)
    {
        PrintNoServer();
        return -1;
    }
    // Listening replaces whatever is at the path, so a live server there
    // keeps its name; a socket nobody listens on any more is removed.
    const ServerProbe probe = ProbeServer(strPath, kProbeMs);
    if (probe == ServerProbe::Live)
    {
        PrintNoServer();
        return -1;
    }
    if (probe == ServerProbe::Stale)
        QLocalServer::removeServer(strPath);
    if (!m_pLocalServer->listen(strPath))
    {
        PrintNoServer();
        return -1;
    }
    m_strServerPath = strPath;
    return m_pLocalServer->socketDescriptor();
}

void TeskAgent::NewLocalConnection()
{
    while (m_pLocalServer->hasPendingConnections())
    {
        QLocalSocket* pSocket = m_pLocalServer->nextPendingConnection();
        if (pSocket == nullptr)
            return;
        if (!PeerIsThisUser(pSocket->socketDescriptor()))
        {
            pSocket->abort();
            pSocket->deleteLater();
            continue;
        }
        const qintptr nKey = ++m_nNextConnection;
        pSocket->setProperty(kConnectionKey, QVariant::fromValue<qlonglong>(nKey));
        connect(pSocket, &QLocalSocket::readyRead, this, &TeskAgent::LocalReceive);
        connect(pSocket, &QLocalSocket::disconnected, this, &TeskAgent::LocalDisconnect);
        m_LocalSockets[nKey] = {pSocket, std::make_shared<FrameAssembler>(FrameEncoding::Utf8)};
    }
}

void TeskAgent::LocalReceive()
{
    auto* pSocket = qobject_cast<QLocalSocket*>(sender());
    if (pSocket == nullptr)
        return;
    const qintptr nKey = pSocket->property(kConnectionKey).toLongLong();
    const auto it = m_LocalSockets.find(nKey);
    if (it == m_LocalSockets.end() || it->second.pSocket != pSocket)
        return;
    // The assembler may be dropped by a handler run below; keep it alive.
    const std::shared_ptr<FrameAssembler> pFrames = it->second.pFrames;
    for (const FramedText& message : pFrames->Feed(pSocket->readAll()))
    {
        if (message.bFramed)
        {
            emit signal_ServerProcessCmd(QString::number(nKey) + QLatin1Char(' ') +
                                         message.strText);
        }
        else if (message.strText.startsWith(QLatin1String("print ")))
        {
            // A second copy's hand-off: the window comes up. Its argument is
            // not printed; tasks come only as checked "serv_print".
            PopUp(QString());
        }
    }
}

void TeskAgent::LocalDisconnect()
{
    QObject* pSocket = sender();
    for (auto it = m_LocalSockets.begin(); it != m_LocalSockets.end(); ++it)
    {
        if (it->second.pSocket == pSocket)
        {
            m_LocalSockets.erase(it);
            break;
        }
    }
    if (pSocket != nullptr)
        pSocket->deleteLater();
}

void TeskAgent::Server_ProcessCmd(const QString& cmd)
{
    const QStringList line = SplitCommand(cmd);
    const qlonglong nKey = line.value(0).toLongLong();
    const QStringList words = SplitCommand(line.value(1));
    const QStringList param = {QString::number(nKey), words.value(0), words.value(1)};
    const auto it = m_ServerCmdMap.find(words.value(0));
    if (it == m_ServerCmdMap.end())
        return;
    (this->*(it->second))(param);
}

void TeskAgent::Server_Reply(qintptr soketDes, QString data)
{
    const auto it = m_LocalSockets.find(soketDes);
    if (it == m_LocalSockets.end())
        return;
    it->second.pSocket->write(MakeFramedMessage(QStringLiteral("TR"), data).toUtf8());
}

void TeskAgent::Server_Popup(const QStringList&)
{
    PopUp(QString());
}

void TeskAgent::Server_SetCurDev(const QStringList& param)
{
    const QStringList parts = SplitCommand(param.value(2));
    if (parts.value(1) == QLatin1String("updata"))
    {
        ProcessCmd(QStringLiteral("setcurdev ") + parts.value(0));
        return;
    }
    bool bOk = false;
    const int nSN = parts.value(0).toInt(&bOk);
    m_nCurDevSN = bOk ? nSN : 0;
}

namespace
{
QString CompactJson(const QJsonDocument& doc)
{
    const QByteArray text = doc.toJson(QJsonDocument::Compact);
    const int nZero = text.indexOf('\0');
    return QString::fromUtf8(nZero < 0 ? text : text.left(nZero));
}
}  // namespace

void TeskAgent::Server_GetOnlinePrinter(const QStringList& param)
{
    QJsonArray list;
    for (const QVariant& entry : getCurDevList())
        list.append(QJsonObject::fromVariantMap(entry.toMap()));
    emit signal_ServerCmd(param.value(0).toLongLong(),
                          param.value(1) + QLatin1Char(' ') + CompactJson(QJsonDocument(list)));
}

void TeskAgent::Server_GetCurPrinterInfo(const QStringList& param)
{
    const QJsonObject info = QJsonObject::fromVariantMap(getCurPrinterInfo());
    emit signal_ServerCmd(param.value(0).toLongLong(),
                          param.value(1) + QLatin1Char(' ') + CompactJson(QJsonDocument(info)));
}
