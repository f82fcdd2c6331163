/*
 * Answers questions about the computer and its network for the web client, through static
 * functions that keep no state between calls. The address queries run in two steps: ListInterfaces
 * takes a snapshot of the platform's interfaces, and the Choose functions pick from it without
 * asking the platform again. The formatting and parsing helpers likewise work on plain values. The
 * connection probe and the GET hold the caller up to a given wait; the GET runs a nested event
 * loop meanwhile, so other events of the thread are delivered during the call.
 */
#include "Tools/rvsystem.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScreen>
#include <QSysInfo>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "Tools/webreply.h"
#include "Tools/websettings.h"

namespace
{
constexpr int kProbePort = 80;
constexpr int kProbeTimeoutMs = 100;
constexpr int kHttpGetTimeoutMs = 300;

QString PublicIpFailure()
{
    return QStringLiteral("Unable to obtain public network IP\uFF01");
}
}  // namespace

RVSystem::RVSystem(QObject* parent) : QObject(parent) {}

QString RVSystem::GetHostName()
{
    return QSysInfo::machineHostName();
}

QString RVSystem::GetMachineId()
{
    return QString::fromLatin1(QSysInfo::machineUniqueId());
}

QString RVSystem::GetOSName()
{
    return QSysInfo::prettyProductName();
}

QString RVSystem::GetCpuArch()
{
    return QSysInfo::currentCpuArchitecture();
}

QString RVSystem::GetScreenInfo()
{
    // A plain core application has no screens to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QString();
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    if (!pScreen)
        return QString();
    // The geometry spans the available area of the whole virtual desktop, while the depth is the
    // primary screen's alone. Two screens of 1920 pixels side by side can thus give a width of
    // 3840.
    return FormatScreenInfo(pScreen->availableVirtualGeometry(), pScreen->depth());
}

QString RVSystem::GetGpuName()
{
    return JoinGpuNames(QStringList());
}

QString RVSystem::GetMacAddress()
{
    return ChooseMacAddress(ListInterfaces());
}

QString RVSystem::GetLocalIp()
{
    return ChooseLocalIp(ListInterfaces());
}

bool RVSystem::IsOnline()
{
    return CanConnect(WebServiceSettings::Load().strProbeHost, kProbePort, kProbeTimeoutMs);
}

QString RVSystem::HttpGet(const QString& strUrl)
{
    return HttpGet(strUrl, kHttpGetTimeoutMs);
}

QString RVSystem::GetPublicIp()
{
    const QString strUrl = WebServiceSettings::Load().strPublicIpUrl;
    if (strUrl.isEmpty())
        return PublicIpFailure();
    // A failed GET gives an empty text, which the parser turns into the same failure text as an
    // unreadable page.
    return ParsePublicIpPage(HttpGet(strUrl));
}

std::vector<RVSystem::InterfaceInfo> RVSystem::ListInterfaces()
{
    std::vector<InterfaceInfo> interfaces;
    for (const QNetworkInterface& platform : QNetworkInterface::allInterfaces())
    {
        InterfaceInfo info;
        info.bUp = platform.flags().testFlag(QNetworkInterface::IsUp);
        info.bRunning = platform.flags().testFlag(QNetworkInterface::IsRunning);
        info.strHardwareAddress = platform.hardwareAddress();
        for (const QNetworkAddressEntry& entry : platform.addressEntries())
            info.addresses.append(entry.ip());
        interfaces.push_back(std::move(info));
    }
    return interfaces;
}

QString RVSystem::ChooseMacAddress(const std::vector<InterfaceInfo>& interfaces)
{
    QString strBest;
    for (const InterfaceInfo& info : interfaces)
    {
        // Any address is greater than the empty starting text, so the first usable interface
        // always sets it. Taking the greatest makes the result independent of the order in which
        // the platform lists its interfaces.
        if (info.bUp && info.bRunning && info.strHardwareAddress > strBest)
            strBest = info.strHardwareAddress;
    }
    return strBest;
}

QString RVSystem::ChooseLocalIp(const std::vector<InterfaceInfo>& interfaces)
{
    QString strChosen;
    for (const InterfaceInfo& info : interfaces)
    {
        if (!info.bRunning)
            continue;
        for (const QHostAddress& address : info.addresses)
        {
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
                continue;
            const QString strAddress = address.toString();
            if (strAddress.startsWith(QLatin1String("192.168.")))
            {
                strChosen = strAddress;
                // This leaves only the inner loop: the first match within an interface counts, but
                // a later interface with a match still replaces it.
                break;
            }
        }
    }
    return strChosen;
}

QString RVSystem::JoinGpuNames(const QStringList& descriptions)
{
    QStringList names;
    for (const QString& strDescription : descriptions)
    {
        const QString strName = strDescription.trimmed();
        if (!strName.isEmpty())
            names.append(strName);
    }
    return names.join(QLatin1Char('\n'));
}

QString RVSystem::FormatScreenInfo(const QRect& area, int nDepth)
{
    return QStringLiteral("x:%1,y:%2,width:%3,height:%4,depth:%5")
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height())
        .arg(nDepth);
}

QString RVSystem::ParsePublicIpPage(const QString& strPage)
{
    if (strPage.isEmpty())
        return PublicIpFailure();
    QString strText = strPage;
    strText.remove(QLatin1Char(' ')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    // Blanks are gone by now, so "<br />" also splits. For "a<br/>b<br/>c<br/>ip = N<br/>" the
    // fourth piece is "ip=N" and the result is "N".
    const QStringList pieces = strText.split(QStringLiteral("<br/>"));
    if (pieces.size() < 4)
        return PublicIpFailure();
    const QStringList parts = pieces[3].split(QLatin1Char('='));
    if (parts.size() < 2)
        return PublicIpFailure();
    return parts[1];
}

bool RVSystem::CanConnect(const QString& strHost, quint16 nPort, int nTimeoutMs)
{
    if (strHost.isEmpty())
        return false;
    QTcpSocket socket;
    socket.connectToHost(strHost, nPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    const bool bConnected = socket.waitForConnected(nTimeoutMs);
    // Ends an attempt that is still under way after the wait as well as an open connection,
    // without lingering to flush data.
    socket.abort();
    return bConnected;
}

QString RVSystem::HttpGet(const QString& strUrl, int nTimeoutMs)
{
    // The manager lives on this stack and owns the reply, so both are gone when the function
    // returns.
    QNetworkAccessManager manager;
    WebReply::Configure(manager);
    QNetworkReply* pReply = manager.get(QNetworkRequest(QUrl(strUrl)));
    WebReply::Guard(pReply, 0);

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(pReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(nTimeoutMs);
    // A reply that has already finished sends no further signal, and the loop would then run until
    // the deadline.
    if (!pReply->isFinished())
        loop.exec();
    deadline.stop();

    // The body has to be read before the abort below, which closes the reply.
    const QString strBody = QString::fromUtf8(WebReply::ReadIfGood(pReply));
    // The manager releases an unfinished reply with itself.
    pReply->abort();
    return strBody;
}
