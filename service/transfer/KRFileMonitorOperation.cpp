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
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRFileMonitorOperation")

KRFileMonitorOperation::KRFileMonitorOperation() = default;

KRFileMonitorOperation::~KRFileMonitorOperation()
{
    stop();
    if (m_queue && m_fd > 0)
        m_queue->remove(m_fd);
    if (m_wake >= 0)
        ::close(m_wake);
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

    m_queue = m_processor->sharedKqueue();
    m_fd = m_queue ? m_queue->add(bytes, FolderEvents::File) : -1;
    if (m_fd <= 0) {
        KR_LOG_WARN(QStringLiteral("Unable to kevent() for file %1").arg(path));
        m_fd = -1;
        m_queue.reset();
        return;
    }
    if (m_wake < 0)
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    runWithSelector([this, path] { action(path); }, kThreadPriority);
}

void KRFileMonitorOperation::action(const QString& path)
{
    while (!m_stop) {
        pollfd waits[2] = {{m_queue->fileDescriptor(), POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = ::poll(waits, m_wake >= 0 ? 2 : 1, kWaitMilliseconds);
        if (ready < 0 && errno != EINTR) {
            KR_LOG_ERROR(QStringLiteral("Some kind of error while doing kevent() on file %1. Aborting monitor.").arg(path));
            break;
        }
        if (ready <= 0 || !(waits[0].revents & POLLIN))
            continue;
        bool seen = false;
        for (const FolderEvents::Event& event : m_queue->readEvents()) {
            // Events of an earlier attempt's watch may still wait in the shared queue.
            if (event.type == FolderEvents::Event::Overflow || event.watches.contains(m_fd))
                seen = true;
        }
        if (seen) {
            m_wasTriggered = true;
            break;
        }
    }
    m_queue->remove(m_fd);
    m_fd = -1;
}

void KRFileMonitorOperation::stop()
{
    m_stop = true;
    if (m_wake >= 0) {
        const quint64 one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }
    join();
}
