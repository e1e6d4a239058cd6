#include "platform/FolderWalk.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

void closeKeepingErrno(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

} // namespace

FolderWalk::FolderWalk() : m_fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

FolderWalk::~FolderWalk()
{
    if (m_fd >= 0)
        closeKeepingErrno(m_fd);
}

bool FolderWalk::step(const QByteArray& name, bool followLinks)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    const int next = openFolder(m_fd, name, followLinks);
    if (next < 0)
        return false;
    moveTo(next);
    return true;
}

void FolderWalk::moveTo(int folderFd)
{
    if (m_fd >= 0)
        closeKeepingErrno(m_fd);
    m_fd = folderFd;
}

int FolderWalk::release()
{
    return std::exchange(m_fd, -1);
}

// Passing through needs the right to search, as a path does, not to list. With O_NOFOLLOW
// and O_DIRECTORY a link answers ENOTDIR: told apart here as ELOOP.
int FolderWalk::openFolder(int parentFd, const QByteArray& name, bool followLinks)
{
    const int fd =
        ::openat(parentFd, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    struct stat info {};
    if (fd < 0 && errno == ENOTDIR && ::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(info.st_mode))
        errno = ELOOP;
    return fd;
}
