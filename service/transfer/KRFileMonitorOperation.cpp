#include "service/transfer/KRFileMonitorOperation.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/FolderEvents.h"
#include "service/transfer/KRFileTransferOperation.h"
#include "service/transfer/KRFileTransferProcessor.h"
#include "service/transfer/KRUploadOperation.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRFileMonitorOperation")

KRFileMonitorOperation::KRFileMonitorOperation() = default;

KRFileMonitorOperation::~KRFileMonitorOperation()
{
    std::lock_guard locker(m_lock);
    removeWatchLocked();
}

void KRFileMonitorOperation::monitorFile(const QString& path)
{
    if (!m_upload || !m_processor)
        throw KRException(KRTransferOperationException, QStringLiteral("Invalid parameters"));
    const QByteArray bytes = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(bytes.constData(), &status) != 0) {
        const int error = errno;
        if (error == ENOENT)
            throw KRException(KRTransferOperationException,
                              QStringLiteral("File %1 failed to be lstat(). It seems that it doesn't exist on HDD.").arg(path),
                              {{KRUploadOperation::kFailureReasonKey, KRUploadOperation::FileNotPresent}});
        throw KRException(KRTransferOperationException,
                          QStringLiteral("File %1 failed to be stat(). errno = %2. strerr = %3")
                              .arg(path)
                              .arg(error)
                              .arg(QString::fromLocal8Bit(std::strerror(error))),
                          {{KRUploadOperation::kFailureReasonKey, KRUploadOperation::GenericFailure}});
    }
    if (S_ISDIR(status.st_mode))
        throw KRException(KRTransferOperationException, QStringLiteral("File %1 is a directory").arg(path),
                          {{KRUploadOperation::kFailureReasonKey, KRUploadOperation::FileNotPresent}});
    if (S_ISLNK(status.st_mode)) {
        KR_LOG_WARN(QStringLiteral("File %1 is actually a symbolic link. It will be not added to kqueue").arg(path));
        return;
    }
    // The watch itself needs no access to the contents; opening them here tells an
    // unreadable file apart before anything is sent.
    const int fd = ::open(bytes.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw KRException(KRTransferOperationException,
                          QStringLiteral("File %1 failed to be open() in order to monitor. errno = %2. strerr = %3")
                              .arg(path)
                              .arg(error)
                              .arg(QString::fromLocal8Bit(std::strerror(error))),
                          {{KRUploadOperation::kFailureReasonKey, KRUploadOperation::FileCannotBeOpen}});
    }
    ::close(fd);

    std::lock_guard locker(m_lock);
    removeWatchLocked();
    m_queue = m_processor->sharedKqueue();
    if (!m_queue)
        return;
    // Events of an earlier attempt's watch may still wait in the shared queue: they are
    // read now, so that only this watch's events count.
    m_queue->readEvents();
    m_fd = m_queue->add(bytes, FolderEvents::File);
    if (m_fd <= 0) {
        KR_LOG_WARN(QStringLiteral("Unable to kevent() for file %1").arg(path));
        m_fd = -1;
        m_queue.reset();
    }
}

void KRFileMonitorOperation::readEventsLocked()
{
    if (!m_queue || m_fd <= 0 || m_wasTriggered)
        return;
    // One poll when nothing waits, which is the common case at a progress report.
    pollfd wait{m_queue->fileDescriptor(), POLLIN, 0};
    if (::poll(&wait, 1, 0) <= 0 || !(wait.revents & POLLIN))
        return;
    for (const FolderEvents::Event& event : m_queue->readEvents()) {
        if (event.type == FolderEvents::Event::Overflow || event.watches.contains(m_fd))
            m_wasTriggered = true;
    }
}

void KRFileMonitorOperation::removeWatchLocked()
{
    if (m_queue && m_fd > 0)
        m_queue->remove(m_fd);
    m_fd = -1;
    m_queue.reset();
}

bool KRFileMonitorOperation::wasTriggered()
{
    std::lock_guard locker(m_lock);
    readEventsLocked();
    return m_wasTriggered;
}

void KRFileMonitorOperation::stop()
{
    std::lock_guard locker(m_lock);
    readEventsLocked();
    removeWatchLocked();
}
