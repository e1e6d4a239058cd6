/*
 * Lends out descriptors of one target folder and its work folder, and keeps its own copies open
 * for the next download with the same arguments. open() must succeed before workFolder() can be
 * used; a changed key or a replaced folder closes both and starts again. One mutex guards the
 * descriptors, the key and the note.
 */
#include "service/transfer/KRDownloadFolder.h"

#include "core/util/KRConstants.h"
#include "core/util/KRLog.h"
#include "service/transfer/KRWorkFolderNotes.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRDownloadFolder")

namespace {

// Inode numbers are unique only within one device, so both must agree.
bool sameItem(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

KRDownloadFolder::~KRDownloadFolder()
{
    close();
}

int KRDownloadFolder::open(const QString& folderPath, const QString& checkedFrom, uid_t uid, gid_t gid,
                           KRSubscriptionPath::Missing missing, mode_t createMode)
{
    std::lock_guard locker(m_lock);
    const Key key{folderPath, checkedFrom, uid, gid, missing, createMode};
    if (m_folderFd < 0 || !(key == m_key) || !folderStillAtItsPath()) {
        closeLocked();
        const int fd = KRSubscriptionPath::openFolderAsUser(folderPath, checkedFrom, uid, gid, missing, createMode);
        if (fd < 0)
            return -1; // errno stands; nothing is kept
        m_key = key;
        m_folderFd = fd;
    }
    // The caller gets a duplicate, so closing it leaves the kept descriptor open.
    return ::fcntl(m_folderFd, F_DUPFD_CLOEXEC, 0);
}

int KRDownloadFolder::workFolder()
{
    std::lock_guard locker(m_lock);
    if (m_folderFd < 0) {
        errno = EBADF;
        return -1;
    }
    if (m_workFd >= 0 && !workFolderStillInPlace()) {
        // Moved or removed by the folder's user: a new one takes its place.
        ::close(m_workFd);
        m_workFd = -1;
    }
    if (m_workFd < 0) {
        // Noted first, so that a kill from here on leaves nothing the next start does not remove.
        if (m_note.isEmpty()) {
            m_note = KRWorkFolderNotes::add(m_key.path);
            if (m_note.isEmpty())
                KR_LOG_WARN(QStringLiteral("Unable to note the temporary folder in %1").arg(m_key.path));
        }
        // If the name is taken, the service's own leftover is removed and the creation tried once
        // more; anything else under that name makes the call fail.
        const QByteArray name = QFile::encodeName(kKavroUnzipFolder);
        if (::mkdirat(m_folderFd, name.constData(), 0700) != 0
            && (errno != EEXIST || !KRWorkFolderNotes::removeOwnWorkFolder(m_folderFd)
                || ::mkdirat(m_folderFd, name.constData(), 0700) != 0))
            return -1;
        // Set before the folder is opened, so that closeLocked() removes it even when a step below
        // fails.
        m_workFolderMade = true;
        const int fd = ::openat(m_folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat st {};
        // Between mkdirat() and openat() another folder could have taken the name; one that
        // belongs to a different user is not used.
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
            ::close(fd);
            errno = EPERM;
            return -1;
        }
        ::fchmod(fd, 0700);
        m_workFd = fd;
    }
    return ::fcntl(m_workFd, F_DUPFD_CLOEXEC, 0);
}

void KRDownloadFolder::close()
{
    std::lock_guard locker(m_lock);
    closeLocked();
}

// The caller holds m_lock. The removal works through m_folderFd, so that descriptor is closed
// after it.
void KRDownloadFolder::closeLocked()
{
    if (m_workFd >= 0)
        ::close(m_workFd);
    m_workFd = -1;
    // Its note stays when it could not go, so that the next start tries again.
    if (m_folderFd >= 0 && m_workFolderMade && !KRWorkFolderNotes::removeOwnWorkFolder(m_folderFd))
        KR_LOG_WARN(QStringLiteral("Unable to remove the temporary folder in %1").arg(m_key.path));
    else
        KRWorkFolderNotes::remove(m_note);
    m_workFolderMade = false;
    m_note.clear();
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
    m_key = Key();
}

bool KRDownloadFolder::folderStillAtItsPath() const
{
    struct stat kept {}, there {};
    return ::fstat(m_folderFd, &kept) == 0 && ::stat(QFile::encodeName(m_key.path).constData(), &there) == 0
        && sameItem(kept, there);
}

bool KRDownloadFolder::workFolderStillInPlace() const
{
    struct stat kept {}, there {};
    return ::fstat(m_workFd, &kept) == 0
        && ::fstatat(m_folderFd, QFile::encodeName(kKavroUnzipFolder).constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
        && sameItem(kept, there);
}
