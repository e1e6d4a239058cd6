#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// A folder of Unix sockets that belongs to one user, as a process of another user (root)
// reaches it on that user's behalf: what it finds there is taken only when it is what it
// seems. The folder and each folder between it and the base (which only the system may
// replace) are opened without following a link and must be the user's; a socket is listed
// and reached only when it is not a link and belongs to the user, and a connection counts
// only when the process listening on it is the user's.
class OwnedSocketFolder {
public:
    // The folder below the base; invalid (isOpen() false) with errno set when a component
    // is not a folder, is a link, or belongs to another user (EPERM).
    OwnedSocketFolder(const QString& base, const QString& folder, uid_t owner);
    ~OwnedSocketFolder();
    OwnedSocketFolder(const OwnedSocketFolder&) = delete;
    OwnedSocketFolder& operator=(const OwnedSocketFolder&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The names of the owner's sockets in the folder, in the order of their names, at most
    // the given number.
    QStringList sockets(int most) const;
    // A socket connected to the named one, or -1 with errno set: EPERM when it is not a
    // socket of the owner or its listener is another user.
    int connectTo(const QString& name, bool nonBlocking) const;
    // Removes the named entry (a dead observer's socket), never following a link.
    bool remove(const QString& name) const;

private:
    int m_fd = -1;
    uid_t m_owner;
};
