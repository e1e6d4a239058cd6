#pragma once

#include <QString>

#include <sys/types.h>

// Where named connections and notification sockets live: the root daemons' names in
// /run/kavro, a per-user name (one ending in a user id) in /run/user/<uid>/kavro,
// all below KAVRO_ROOT.
class IpcRuntime {
public:
    static QString rootFolder();
    static QString userFolder(uid_t uid);
    static QString rootNotificationFolder();
    static QString userNotificationFolder(uid_t uid);
    static QString folderForName(const QString& name);
    // The owner of the root folder: who counts as root for the callers of a selector.
    static uid_t rootUid();
    // Makes the folder with the mode (its missing parents 0755), or takes the existing one:
    // a folder, not a link, of this process's user, whose mode is set right when it differs
    // (and logged). A folder of another user, or anything else at the path, is refused with
    // the reason in *error.
    static bool ensureFolder(const QString& path, mode_t mode, QString* error);
};
