#pragma once

// Queries about this computer for the web client: the operating system's
// name (sent with feedback tickets) and host, machine, processor, screen,
// graphics, network, connectivity and public-address queries. Every
// operation is a class-level function on the caller's thread.
//
// The connectivity probe and the public-address page are settings (group
// "WebService", keys "ProbeHost" and "PublicIpUrl"), empty by default; while
// empty, those queries answer at once without opening a socket.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

class RVSystem : public QObject
{
    Q_OBJECT

public:
    explicit RVSystem(QObject* parent = nullptr);

    static QString GetHostName();
    static QString GetMachineId();
    // The readable product name of the operating system with its version.
    static QString GetOSName();
    static QString GetCpuArch();
    // "x:..,y:..,width:..,height:..,depth:.." of the primary screen; empty
    // without a screen (a program without a GUI application object).
    static QString GetScreenInfo();
    // The display adapters' descriptions. This platform keeps none where the
    // studio could read them, so the text is empty.
    static QString GetGpuName();
    // The greatest hardware address (in text order) of the interfaces that
    // are up and running; empty when there is none.
    static QString GetMacAddress();
    // The 192.168 address of the last running interface that has one.
    static QString GetLocalIp();
    // Whether the probe host's port 80 accepts a connection within 100 ms.
    static bool IsOnline();
    // The body of a GET of the address, as UTF-8; waits at most 300 ms and
    // gives an empty text on any failure.
    static QString HttpGet(const QString& strUrl);
    // The computer's public IPv4 address as the public-address page shows it,
    // or "Unable to obtain public network IP！".
    static QString GetPublicIp();

    // The parts of the queries above that do not ask the platform, so that
    // they can be checked on any computer.

    struct InterfaceInfo
    {
        bool bUp = false;
        bool bRunning = false;
        QString strHardwareAddress;
        QList<QHostAddress> addresses;  // in the platform's order
    };
    static std::vector<InterfaceInfo> ListInterfaces();
    static QString ChooseMacAddress(const std::vector<InterfaceInfo>& interfaces);
    static QString ChooseLocalIp(const std::vector<InterfaceInfo>& interfaces);
    // Trims the descriptions and joins the non-empty ones with line feeds.
    static QString JoinGpuNames(const QStringList& descriptions);
    static QString FormatScreenInfo(const QRect& area, int nDepth);
    // Reads the address from a public-address page: blanks and line ends
    // removed, the fourth "<br/>" piece, and of that the second piece between
    // "=" signs. The failure text when the page is empty or lacks that piece
    // or an "=".
    static QString ParsePublicIpPage(const QString& strPage);
    // IsOnline against a chosen host and port; false at once for an empty host.
    static bool CanConnect(const QString& strHost, quint16 nPort, int nTimeoutMs);
    // HttpGet with a chosen wait.
    static QString HttpGet(const QString& strUrl, int nTimeoutMs);
};
