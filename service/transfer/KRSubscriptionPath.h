#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

// A relative path the appliance names (already decoded to its local form) must stay
// below its subscription's folder: it is refused when it is absolute or empty, or has an
// empty, "." or ".." component, and it is walked down one folder at a time without
// following any symbolic link, so no link on the way can lead out either.
class KRSubscriptionPath {
public:
    // The components of the path as local bytes; none when the path is refused.
    static std::optional<QList<QByteArray>> components(const QString& relativePath);

    // Opens the folder that holds relativePath below root (openat with O_DIRECTORY and
    // O_NOFOLLOW at every step). Answers the descriptor, which the caller closes, and
    // puts the last component in *leafName. On failure answers -1 with errno: EINVAL for
    // a refused path, ENOTDIR or ELOOP for a link or a non-folder on the way, ENOENT for a
    // missing folder unless createMissing makes it (0755). The root itself is the user's
    // own choice and is opened as it is. mayEnter, when given, is asked of the root and of
    // every folder on the way once it is open; a folder it refuses ends the walk with EACCES.
    static int openParentFolder(const QString& root, const QString& relativePath, QByteArray* leafName,
                                bool createMissing = false, const std::function<bool(int folderFd)>& mayEnter = {});
    // The same walk from a root already open (rootFd, which it takes over and closes or
    // answers); mayEnter is asked of the folders below it only. A negative rootFd answers
    // -1 with errno as it stands, so that a failed open of the root passes straight on.
    static int openParentFolder(int rootFd, const QString& relativePath, QByteArray* leafName,
                                bool createMissing = false, const std::function<bool(int folderFd)>& mayEnter = {});

    // How openFolderAsUser treats a folder of the path that is not there.
    enum class Missing {
        Refuse, // fails with ENOENT
        Check,  // answers the deepest folder that is there, when the user may make the rest in it
        Create, // makes it, owned by the user, with the given mode
    };

    // Opens an absolute folder path for a user: from "/" down, one component at a time,
    // following no link. From the folder `checkedFrom` (on the path; "/" for all) down,
    // every folder must let the user search it, and a missing one is made (or found
    // makeable) only in a folder the user may write to. Answers the descriptor, which the
    // caller closes, or -1 with errno: EINVAL for a path that is not plain, ELOOP or
    // ENOTDIR for a link or a non-folder on the way, EACCES for a right the user lacks.
    static int openFolderAsUser(const QString& absolutePath, const QString& checkedFrom, uid_t uid, gid_t gid,
                                Missing missing, mode_t createMode = 0755);

    // Opens the folder holding the entry at relativePath below root for root's owner: root
    // from "/" down without a link and with the owner's search right, then the folders
    // below it, each one the owner may enter. An owner of uid_t(-1) is root's own, as
    // found on that walk, and is answered in *ownerId and *groupId. Answers the
    // descriptor, which the caller closes, and the entry's name, or -1 with errno.
    static int openParentFolderAsOwner(const QString& root, const QString& relativePath, uid_t* ownerId,
                                       gid_t* groupId, QByteArray* leafName);
    // Its two steps, so that the root of a batch of uploads is walked once: root from "/"
    // for its owner (found as above when uid_t(-1)), then below an open root (rootFd, which
    // it takes over) the folders the owner may enter.
    static int openRootAsOwner(const QString& root, uid_t* ownerId, gid_t* groupId);
    static int openParentFolderBelowRootAsOwner(int rootFd, const QString& relativePath, uid_t ownerId, gid_t groupId,
                                                QByteArray* leafName);

    // The path of a local path relative to root ("a/b" for root/a/b); null when it does
    // not lie strictly below root. Nothing on disk is looked at.
    static QString relativePathBelow(const QString& root, const QString& path);

    // "/proc/self/fd/<fd>/<name>": the entry of an open folder for calls that take a
    // path; the folder is the one opened, whatever happens to its path meanwhile.
    static QByteArray entryPath(int folderFd, const QByteArray& name);
};
