/*
 * Walks paths one folder at a time with openat, holding a single descriptor that is closed as soon
 * as the next folder is open. Relative paths are first split and vetted, then followed down to the
 * folder that holds the last component, whose name is handed back separately. The walks for an
 * owner check the root from "/" down first and pass the open descriptor to the relative walk, so
 * the root is not looked up by path again in between. Failures come back as -1 with the reason in
 * errno, which is why errno is set or saved around each close.
 */
#include "service/transfer/KRSubscriptionPath.h"

#include "platform/SystemInfo.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QList<QByteArray>> KRSubscriptionPath::components(const QString& relativePath)
{
    const QByteArray bytes = QFile::encodeName(relativePath);
    if (bytes.isEmpty() || bytes.startsWith('/') || bytes.contains('\0'))
        return std::nullopt;
    // split keeps empty parts, so "a//b" and "a/" both yield one and are refused below.
    const QList<QByteArray> parts = bytes.split('/');
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part == "." || part == "..")
            return std::nullopt;
    }
    return parts;
}

namespace {

// Whether mayEnter refuses the folder; a refused folder is closed, with errno EACCES.
bool refusedFolder(int fd, const std::function<bool(int folderFd)>& mayEnter)
{
    // An empty mayEnter lets every folder through.
    if (!mayEnter || mayEnter(fd))
        return false;
    ::close(fd);
    // Set after the close, which may itself change errno.
    errno = EACCES;
    return true;
}

} // namespace

int KRSubscriptionPath::openParentFolder(const QString& root, const QString& relativePath, QByteArray* leafName,
                                         bool createMissing, const std::function<bool(int folderFd)>& mayEnter)
{
    if (root.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    const int folder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || refusedFolder(folder, mayEnter))
        return -1;
    // The descriptor now belongs to the other overload, which closes it on every failure.
    return openParentFolder(folder, relativePath, leafName, createMissing, mayEnter);
}

int KRSubscriptionPath::openParentFolder(int rootFd, const QString& relativePath, QByteArray* leafName,
                                         bool createMissing, const std::function<bool(int folderFd)>& mayEnter)
{
    const std::optional<QList<QByteArray>> parts = components(relativePath);
    if (rootFd < 0)
        return -1; // the root's own failure stays in errno
    if (!parts) {
        ::close(rootFd);
        errno = EINVAL;
        return -1;
    }
    int folder = rootFd;
    // Stops before the last component: for "a/b/c" it opens a, then b, and leaves c as the leaf.
    // For a plain "c" the loop does not run and rootFd itself is the answer.
    for (qsizetype i = 0; i + 1 < parts->size(); ++i) {
        const QByteArray& name = parts->at(i);
        int next = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && createMissing) {
            // EEXIST means that somebody else made the entry since the openat; the second openat
            // then decides whether it is a real folder.
            if (::mkdirat(folder, name.constData(), 0755) != 0 && errno != EEXIST) {
                const int error = errno;
                ::close(folder);
                errno = error;
                return -1;
            }
            next = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // Kept before the close can overwrite it; it only matters when next is negative.
        const int error = errno;
        ::close(folder);
        if (next < 0) {
            errno = error;
            return -1;
        }
        // The parent is already closed and refusedFolder closes next, so no descriptor is left
        // over here.
        if (refusedFolder(next, mayEnter))
            return -1;
        folder = next;
    }
    if (leafName)
        *leafName = parts->last();
    return folder;
}

int KRSubscriptionPath::openParentFolderAsOwner(const QString& root, const QString& relativePath, uid_t* ownerId,
                                                gid_t* groupId, QByteArray* leafName)
{
    // The owner is found by the root's walk, before the walk below it.
    const int rootFd = openRootAsOwner(root, ownerId, groupId);
    // A failed root walk arrives here as -1 and is passed on with its errno.
    return openParentFolderBelowRootAsOwner(rootFd, relativePath, *ownerId, *groupId, leafName);
}

int KRSubscriptionPath::openRootAsOwner(const QString& root, uid_t* ownerId, gid_t* groupId)
{
    // The ids are captured by reference, so the second call walks with the owner that the first
    // one found.
    const auto openRoot = [&] { return openFolderAsUser(root, QStringLiteral("/"), *ownerId, *groupId, Missing::Refuse); };
    if (*ownerId == uid_t(-1)) {
        *ownerId = 0;
        // This walk runs as user 0 only to read the root's owner; its descriptor is dropped, and
        // the walk that counts is repeated with the owner's own rights.
        const int found = openRoot();
        struct stat status {};
        const bool known = found >= 0 && ::fstat(found, &status) == 0;
        if (found >= 0)
            ::close(found);
        *ownerId = known ? status.st_uid : 0;
        *groupId = known ? status.st_gid : gid_t(-1);
    }
    return openRoot();
}

int KRSubscriptionPath::openParentFolderBelowRootAsOwner(int rootFd, const QString& relativePath, uid_t ownerId,
                                                         gid_t groupId, QByteArray* leafName)
{
    // Judges the open descriptor rather than a path, and a failed fstat counts as a refusal. The
    // root is not asked about here, since openRootAsOwner has already checked it.
    const auto mayEnter = [ownerId, groupId](int folderFd) {
        struct stat status {};
        return ::fstat(folderFd, &status) == 0 && SystemInfo::userHasAccess(status, ownerId, groupId, S_IXUSR);
    };
    return openParentFolder(rootFd, relativePath, leafName, false, mayEnter);
}

int KRSubscriptionPath::openFolderAsUser(const QString& absolutePath, const QString& checkedFrom, uid_t uid, gid_t gid,
                                         Missing missing, mode_t createMode)
{
    const QByteArray path = QFile::encodeName(absolutePath);
    const QByteArray checked = QFile::encodeName(checkedFrom);
    QList<QByteArray> parts;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty())
            parts << part;
    QList<QByteArray> checkedParts;
    for (const QByteArray& part : checked.split('/'))
        if (!part.isEmpty())
            checkedParts << part;
    const bool plain = path.startsWith('/') && !path.contains('\0') && checked.startsWith('/')
                       && std::none_of(parts.begin(), parts.end(), [](const QByteArray& part) {
                              return part == "." || part == "..";
                          });
    // Compared by whole components, so "/vol10/a" does not count as lying below "/vol1".
    if (!plain || checkedParts.size() > parts.size() || parts.mid(0, checkedParts.size()) != checkedParts) {
        errno = EINVAL;
        return -1;
    }
    auto fail = [](int folder, int error) {
        ::close(folder);
        errno = error;
        return -1;
    };
    auto userMay = [&](int folder, mode_t bits) {
        struct stat st {};
        return ::fstat(folder, &st) == 0 && SystemInfo::userHasAccess(st, uid, gid, bits);
    };
    int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    for (qsizetype i = 0;; ++i) {
        // With checkedFrom "/vol1" and path "/vol1/a", "/" is passed unchecked at i = 0, while
        // vol1 (i = 1) and a (i = 2) are checked.
        const bool checkedHere = i >= checkedParts.size();
        if (checkedHere && !userMay(folder, S_IXUSR))
            return fail(folder, EACCES);
        // Tested after the search right, so the folder answered has passed that check too.
        if (i == parts.size())
            return folder;
        const QByteArray& name = parts.at(i);
        int next = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Nothing is made above checkedFrom (the volume), which must be there.
        if (next < 0 && errno == ENOENT && missing != Missing::Refuse && checkedHere) {
            if (!userMay(folder, S_IWUSR | S_IXUSR))
                return fail(folder, EACCES);
            // The descriptor may therefore be of a folder above the one named.
            if (missing == Missing::Check)
                return folder;
            // The mode given here is cut by the umask, hence the fchmod below. When another
            // process made the folder first, made is false and its owner and mode are left alone.
            const bool made = ::mkdirat(folder, name.constData(), createMode) == 0;
            next = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // Through the open folder, so that a link put in its place meanwhile is never
            // followed; a failed owner change is not a failure (only root gives folders away).
            if (made && next >= 0) {
                (void)::fchown(next, uid, gid);
                ::fchmod(next, createMode);
            }
        }
        // errno is read as an argument, before fail closes the folder.
        if (next < 0)
            return fail(folder, errno);
        ::close(folder);
        folder = next;
    }
}

QString KRSubscriptionPath::relativePathBelow(const QString& root, const QString& path)
{
    if (root.isEmpty() || path.isEmpty())
        return QString();
    QString base = root;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The closing slash keeps "/database/x" from passing as below "/data".
    if (base != QLatin1String("/"))
        base += QLatin1Char('/');
    if (!path.startsWith(base) || path.size() == base.size())
        return QString();
    return path.mid(base.size());
}

// For descriptor 7 and name "x" this gives "/proc/self/fd/7/x". It holds only in this process and
// while the descriptor stays open.
QByteArray KRSubscriptionPath::entryPath(int folderFd, const QByteArray& name)
{
    return "/proc/self/fd/" + QByteArray::number(folderFd) + '/' + name;
}
