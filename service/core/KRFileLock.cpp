/*
 * Holds an exclusive flock() on a sibling lock file from construction to destruction.
 */
#include "service/core/KRFileLock.h"

#include <QFile>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

KRFileLock::KRFileLock(const QString& filePath)
{
    const QByteArray lockPath = QFile::encodeName(filePath + QStringLiteral(".lock"));
    m_fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return;
    int result;
    do {
        // A signal may interrupt the wait with EINTR, which is retried; other errors leave the
        // object unlocked.
        result = ::flock(m_fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

KRFileLock::~KRFileLock()
{
    // Closing the descriptor releases the lock; the lock file stays on disk.
    if (m_fd >= 0)
        ::close(m_fd);
}
