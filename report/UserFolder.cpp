/*
 * Opens folders and files by absolute path on behalf of a given user, and makes, renames and
 * removes entries inside an opened folder. A path is split into plain names and walked from "/"
 * one name at a time. Ownership is then checked on the resulting descriptor, so the check concerns
 * the very object used afterwards. An opened folder keeps either that descriptor or an error
 * number, and the entry methods work relative to the descriptor without walking the path again.
 */
#include "report/UserFolder.h"

#include "platform/FolderWalk.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The components of an absolute path; none for a relative path or one with "." or "..",
// whose meaning would depend on links.
std::optional<QList<QByteArray>> plainComponents(const QString& absolutePath)
{
    const QByteArray bytes = QFile::encodeName(absolutePath);
    if (!bytes.startsWith('/'))
        return std::nullopt;
    QList<QByteArray> components;
    for (const QByteArray& name : bytes.split('/')) {
        // Leading, doubled and trailing slashes leave empty pieces: "/a//b/" gives "a" and "b",
        // while "/" gives an empty list, which still counts as a valid path.
        if (name.isEmpty())
            continue;
        if (name == "." || name == "..")
            return std::nullopt;
        components << name;
    }
    return components;
}

// Links are followed only when the tool runs as the user it reads and writes for: then the
// kernel holds it to that user's own rights, and a desktop that is a link is the user's choice.
bool followsLinksFor(const ReportUser& user)
{
    return ::geteuid() == user.uid;
}

// close() may overwrite errno, which the callers hand on as the reason for the failure.
void closeKeepingErrno(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// A missing folder made in a parent the user owns, then handed to the user.
int makeFolder(int parentFd, const QByteArray& name, const ReportUser& user)
{
    struct stat parent {};
    if (::fstat(parentFd, &parent) != 0)
        return -1;
    // Root could make a folder anywhere, so the kernel's own check is not enough: for uid 1000, a
    // name missing under a parent of uid 0 ends in EPERM.
    if (parent.st_uid != user.uid) {
        errno = EPERM;
        return -1;
    }
    // EEXIST means the folder appeared after the walk missed it; it is opened like any other, but
    // not handed over because it was not made here.
    const bool made = ::mkdirat(parentFd, name.constData(), 0700) == 0;
    if (!made && errno != EEXIST)
        return -1;
    const int fd = FolderWalk::openFolder(parentFd, name, followsLinksFor(user));
    if (fd >= 0 && made && ::geteuid() != user.uid && ::fchownat(fd, "", user.uid, user.gid, AT_EMPTY_PATH) != 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

// The folder of the components, opened from "/"; -1 with errno. With createFor, missing
// folders are made for that user.
int walk(const QList<QByteArray>& components, bool followLinks, const ReportUser* createFor)
{
    FolderWalk folders;
    for (const QByteArray& name : components) {
        if (folders.fd() < 0)
            return -1;
        if (folders.step(name, followLinks))
            continue;
        // Only a missing name may be created; any other error ends the walk with its errno.
        if (errno != ENOENT || !createFor)
            return -1;
        const int made = makeFolder(folders.fd(), name, *createFor);
        if (made < 0)
            return -1;
        folders.moveTo(made);
    }
    return folders.release();
}

int walkPath(const QString& absolutePath, bool followLinks, const ReportUser* createFor)
{
    const std::optional<QList<QByteArray>> components = plainComponents(absolutePath);
    if (!components) {
        errno = EINVAL;
        return -1;
    }
    return walk(*components, followLinks, createFor);
}

} // namespace

UserFolder::~UserFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
UserFolder::UserFolder(UserFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error), m_path(std::move(other.m_path)), m_user(other.m_user)
{
}

UserFolder& UserFolder::operator=(UserFolder&& other) noexcept
{
    // Without this check a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
        m_path = std::move(other.m_path);
        m_user = other.m_user;
    }
    return *this;
}

UserFolder UserFolder::open(const QString& absolutePath, const ReportUser& user, bool createMissing)
{
    UserFolder folder;
    folder.m_path = absolutePath;
    folder.m_user = user;
    const int fd = walkPath(absolutePath, followsLinksFor(user), createMissing ? &user : nullptr);
    struct stat info {};
    // errno is stored before close() can change it.
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        folder.m_error = errno;
        if (fd >= 0)
            ::close(fd);
        return folder;
    }
    // Only the last folder's owner is compared here, whether it existed or was just made; a failed
    // result still carries the path and user.
    if (info.st_uid != user.uid) {
        ::close(fd);
        folder.m_error = EPERM;
        return folder;
    }
    folder.m_fd = fd;
    return folder;
}

int UserFolder::openFile(const QString& absolutePath, const ReportUser& user)
{
    std::optional<QList<QByteArray>> components = plainComponents(absolutePath);
    // "/" has no last name to open as a file, so it is refused as well.
    if (!components || components->isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    const QByteArray leaf = components->takeLast();
    const int folderFd = walk(*components, followsLinksFor(user), nullptr);
    if (folderFd < 0)
        return -1;
    // Not blocked by a pipe put in the file's place.
    const int fd = ::openat(folderFd, leaf.constData(),
                            O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followsLinksFor(user) ? 0 : O_NOFOLLOW));
    closeKeepingErrno(folderFd);
    if (fd < 0)
        return -1;
    // A pipe opens at once thanks to O_NONBLOCK and is turned away here as not regular; a file
    // that passes gets blocking reads back.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != user.uid) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Links are not followed here even for the user's own run, and the outputs stay untouched on
// failure.
bool UserFolder::ownerOf(const QString& absolutePath, uid_t* uid, gid_t* gid)
{
    const int fd = walkPath(absolutePath, false, nullptr);
    struct stat info {};
    const bool found = fd >= 0 && ::fstat(fd, &info) == 0;
    if (fd >= 0)
        closeKeepingErrno(fd);
    if (!found)
        return false;
    *uid = info.st_uid;
    *gid = info.st_gid;
    return true;
}

bool UserFolder::giveToUser(int fd) const
{
    return ::geteuid() == m_user.uid || ::fchown(fd, m_user.uid, m_user.gid) == 0;
}

int UserFolder::createFile(const QString& name, mode_t mode) const
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    // O_EXCL refuses a name already taken, even by a dangling link, so only a file made by this
    // call is handed to the user.
    const int fd = ::openat(m_fd, QFile::encodeName(name).constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    if (!giveToUser(fd)) {
        closeKeepingErrno(fd);
        ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0);
        return -1;
    }
    return fd;
}

bool UserFolder::hasEntry(const QString& name) const
{
    struct stat info {};
    // The entry itself is examined, so a link whose target is gone still counts.
    return m_fd >= 0 && ::fstatat(m_fd, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool UserFolder::removeEntry(const QString& name) const
{
    if (m_fd < 0)
        return false;
    // An entry already gone counts as removed; a folder does not, since unlinkat without
    // AT_REMOVEDIR refuses it.
    return ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0) == 0 || errno == ENOENT;
}

// An existing file under the new name is replaced in one step.
bool UserFolder::renameEntry(const QString& from, const QString& to) const
{
    return m_fd >= 0
        && ::renameat(m_fd, QFile::encodeName(from).constData(), m_fd, QFile::encodeName(to).constData()) == 0;
}
