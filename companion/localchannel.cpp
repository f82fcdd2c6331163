/*
 * Builds the path of a local socket, claims and probes it, checks who connects to it, and hands
 * arguments to a server listening there. SendArgsToRunningInstance derives the path through
 * LocalServerPath, while the lock and the probe take a finished path from their caller.
 */
#include "companion/localchannel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

namespace
{
// The hand-off's bytes are few; this only bounds a peer that stopped reading.
constexpr int kHandOffWriteMs = 30000;
}  // namespace

QString LocalServerPath(const QString& strName)
{
    const QString strDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (strDir.isEmpty() || strName.isEmpty())
        return QString();
    return strDir + QLatin1Char('/') + strName;
}

int LockServerName(const QString& strPath)
{
    const QByteArray lockPath = QFile::encodeName(strPath + QStringLiteral(".lock"));
    // O_CLOEXEC keeps a started program from inheriting the descriptor and with it the lock.
    // O_NOFOLLOW refuses a symbolic link at the lock's name.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    // LOCK_NB fails at once instead of waiting for the holder. The kernel drops the lock when the
    // process ends, even by a crash, so a leftover lock file does not block the next start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

ServerProbe ProbeServer(const QString& strPath, int nTimeoutMs)
{
    // exists() follows links and is false for a dangling one, so the link test keeps such a name
    // from counting as Absent.
    if (!QFileInfo::exists(strPath) && !QFileInfo(strPath).isSymLink())
        return ServerProbe::Absent;
    QLocalSocket socket;
    socket.connectToServer(strPath);
    if (socket.waitForConnected(nTimeoutMs))
    {
        socket.abort();
        return ServerProbe::Live;
    }
    switch (socket.error())
    {
        case QLocalSocket::ConnectionRefusedError:
            return ServerProbe::Stale;
        case QLocalSocket::ServerNotFoundError:
            return ServerProbe::Absent;
        default:
            // A busy or slow server is still a server: its name is kept.
            return ServerProbe::Live;
    }
}

bool PeerIsThisUser(qintptr nDescriptor)
{
    ucred cred{};
    socklen_t nLen = sizeof cred;
    // The kernel supplies these credentials, not the peer's data. A failed query counts as a
    // foreign user.
    if (::getsockopt(static_cast<int>(nDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &nLen) != 0 ||
        nLen != sizeof cred)
        return false;
    return cred.uid == ::geteuid();
}

bool SendArgsToRunningInstance(const QStringList& args, const QString& strServerName,
                               int nConnectMs)
{
    const QString strPath = LocalServerPath(strServerName);
    if (strPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(strPath, QIODevice::ReadWrite);
    if (!socket.waitForConnected(nConnectMs))
        return false;
    {
        QTextStream stream(&socket);
        stream << QStringLiteral("print ");
        if (args.size() >= 2)
            stream << args.last();
        // Flushing moves the text into the socket's buffer, and waitForBytesWritten below sends it
        // without an event loop.
        stream.flush();
    }
    std::fputs("Connected tesk server,program will quit\n", stdout);
    std::fflush(stdout);
    socket.waitForBytesWritten(kHandOffWriteMs);
    std::fputs("Send argument to server.\n", stdout);
    std::fflush(stdout);
    return true;
}
