#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

struct sockaddr_un;

// The few Unix-domain socket steps that names and notifications share.
class UnixSocket {
public:
    // False when the path does not fit a socket address.
    static bool address(const QString& path, sockaddr_un* out);
    // A non-blocking socket listening at the path (any socket there is replaced) with
    // the mode; -1 with the reason on failure.
    static int listenAt(const QString& path, mode_t mode, QString* error);
    // A socket connected to the path, or -1 with errno set.
    static int connectTo(const QString& path, bool nonBlocking);
    // Appends what the non-blocking socket has to the input; true when the peer closed it
    // (a close seen only on a later call when data came first).
    static bool readAvailable(int fd, QByteArray& input);
    // The peer's user and process id.
    static void peerCredentials(int fd, uid_t* uid, pid_t* pid);
};
