#include "service/transfer/KRFileMonitorOperation.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "platform/FolderEvents.h"
#include "service/transfer/KRFileTransferOperation.h"
#include "service/transfer/KRFileTransferProcessor.h"
#include "service/transfer/KRSubscriptionPath.h"
#include "service/transfer/KRUploadOperation.h"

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

void KRFileMonitorOperation::monitorFile(int folderFd, const QByteArray& name, int fileFd, const QString& path)
{
    if (!m_upload || !m_processor)
        throw KRException(KRTransferOperationException, QStringLiteral("Invalid parameters"));
    if (fileFd < 0) {
        KR_LOG_WARN(QStringLiteral("File %1 is actually a symbolic link. It will be not added to kqueue").arg(path));
        return;
    }
    struct stat opened {};
    const bool known = ::fstat(fileFd, &opened) == 0;

    std::lock_guard locker(m_lock);
    removeWatchLocked();
    m_queue = m_processor->sharedKqueue();
    if (!m_queue)
        return;
    // Events of an earlier attempt's watch may still wait in the shared queue: they are
    // read now, so that only this watch's events count.
    m_queue->readEvents();
    // By name in the open folder, as the kernel watches what a name leads to; the folders
    // above cannot be swapped meanwhile.
    m_fd = m_queue->add(KRSubscriptionPath::entryPath(folderFd, name), FolderEvents::File);
    if (m_fd <= 0) {
        KR_LOG_WARN(QStringLiteral("Unable to kevent() for file %1").arg(path));
        m_fd = -1;
        m_queue.reset();
        return;
    }
    // The name still leads to the opened file: then it did when the watch was added too,
    // because a file that left the name in between told its watch so (moved, or its link
    // count changed). Another file there means the watch is not on what is sent.
    struct stat named {};
    if (!known || ::fstatat(folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        KR_LOG_WARN(QStringLiteral("File %1 was replaced while its watch was set up").arg(path));
        m_wasTriggered = true;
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

bool KRFileMonitorOperation::wasTriggeredAtProgress(quint64 bytesSent)
{
    constexpr auto kLookInterval = std::chrono::milliseconds(250);
    std::lock_guard locker(m_lock);
    const auto now = std::chrono::steady_clock::now();
    if (m_lookedAtBytes != bytesSent || now - m_lookedAt >= kLookInterval) {
        m_lookedAtBytes = bytesSent;
        m_lookedAt = now;
        readEventsLocked();
    }
    return m_wasTriggered;
}

void KRFileMonitorOperation::stop()
{
    std::lock_guard locker(m_lock);
    readEventsLocked();
    removeWatchLocked();
}
