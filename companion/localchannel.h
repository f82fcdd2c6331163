#pragma once

// The local socket between the studio and Tesk: where it lives, who may
// own its name and who may talk through it. Its commands heat and move a
// machine, so only this user reaches it: the socket sits in the user's
// runtime folder (which only the user may enter) with no group or other
// access, and a peer of another user is closed on arrival. Without a
// runtime folder there is no socket at all, never one under a bare name in
// the shared temporary folder.

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The runtime folder + "/" + the name; empty when Qt gives no runtime folder.
QString LocalServerPath(const QString& strName);

// Takes the name for this process: an exclusive lock on the path + ".lock",
// held while the returned descriptor stays open. -1 when another process
// holds it (two copies started together: one serves) or the lock file
// cannot be made.
int LockServerName(const QString& strPath);

enum class ServerProbe
{
    Absent,  // no socket file
    Live,    // a server answered (or the connect did not fail in time)
    Stale,   // the connect was refused: nobody listens there any more
};
// Connects once to find out whether the path has a live server.
ServerProbe ProbeServer(const QString& strPath, int nTimeoutMs);

// The peer of a connected local socket runs as this process's user.
bool PeerIsThisUser(qintptr nDescriptor);

// The hand-off of a second copy: when a copy serves at the name, writes it
// "print " and the last argument (none with only argument 0), unframed,
// and returns true; false when nobody answered within nConnectMs.
bool SendArgsToRunningInstance(const QStringList& args,
                               const QString& strServerName = QStringLiteral("TeskLocalServer"),
                               int nConnectMs = 500);
