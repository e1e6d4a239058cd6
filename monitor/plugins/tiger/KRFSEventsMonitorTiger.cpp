#include "monitor/plugins/tiger/KRFSEventsMonitorTiger.h"

#include "core/util/KRException.h"
#include "core/util/KRFileSystem.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatString.h"
#include "platform/Clock.h"
#include "platform/FolderEvents.h"
#include "platform/RunLoop.h"

#include <QFile>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

#include <errno.h>

KR_DEFINE_LOGGER("KRFSEventsMonitorTiger")

namespace {

std::mutex gInstanceLock;
KRFSEventsMonitorTiger* gInstance = nullptr;
std::atomic<double> gRetryDelay{1.0};

QString joinedPath(const QString& root, const QString& relPath)
{
    if (relPath.isEmpty())
        return root;
    return root.endsWith(QLatin1Char('/')) ? root + relPath : root + QLatin1Char('/') + relPath;
}

}

KRFSEventsMonitorTiger* KRFSEventsMonitorTiger::getInstance()
{
    std::lock_guard guard(gInstanceLock);
    if (!gInstance) {
        auto* monitor = new KRFSEventsMonitorTiger;
        if (monitor->start())
            gInstance = monitor;
        else
            delete monitor;
    }
    return gInstance;
}

void KRFSEventsMonitorTiger::setRetryDelayForTesting(double seconds)
{
    gRetryDelay = seconds;
}

bool KRFSEventsMonitorTiger::start()
{
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if ((m_fd = openFSEventDriver())) {
            std::thread([this] { threadProc(); }).detach();
            return true;
        }
        KR_LOG_WARN(QStringLiteral("FSEvent driver could not be opened... retrying"));
        QThread::usleep((unsigned long)(gRetryDelay.load() * 1e6));
    }
    return false;
}

std::unique_ptr<FolderEvents> KRFSEventsMonitorTiger::openFSEventDriver()
{
    auto events = std::make_unique<FolderEvents>();
    if (events->isValid())
        return events;
    switch (events->openError()) {
    case ENOENT:
    case ENODEV:
    case ENOSYS:
        KR_LOG_ERROR(QStringLiteral("FSEVENTERR_DEVOPEN_FAIL_NO_SUCH_DEVICE"));
        break;
    case EPERM:
    case EACCES:
        KR_LOG_ERROR(QStringLiteral("FSEVENTERR_DEVOPEN_FAIL_PERMISSION_DENIED"));
        break;
    default:
        KR_LOG_ERROR(QStringLiteral("FSEVENTERR_DEVOPEN_FAIL_UNKNOWN"));
        break;
    }
    return nullptr;
}

void KRFSEventsMonitorTiger::threadProc()
{
    for (;;) {
        try {
            if (m_fd->waitForEvents(-1))
                processEventData();
        } catch (const KRException& e) {
            KR_LOG_EXCEPTION(e);
        } catch (const std::exception& e) {
            KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.")
                             .arg(QStringLiteral("std::exception"), QString::fromLocal8Bit(e.what())));
        }
    }
}

// Each event names the folder whose entries changed; an event on a folder itself counts
// for the folder that holds it, and one on a root for the root.
//
// A read is handled whole before its effects show: a root whose folder went away is
// marked for watching again together with its change reaching the buffer, so the latency
// tick that watches it again and scans it whole finds that change and merges it. A read
// that reports dropped events gives its deep scans only at its end: every change it
// carries happened before any of them can start, so it is covered by them, and none of
// it may come out later as a shallow change of its own.
void KRFSEventsMonitorTiger::processEventData()
{
    QList<BufferEntry> entries;
    QList<int> goneWatches;
    bool dropped = false;
    for (const FolderEvents::Event& event : m_fd->readEvents()) {
        QString folder;
        switch (event.type) {
        case FolderEvents::Event::Overflow:
            dropped = true;
            continue;
        case FolderEvents::Event::Changed: {
            const QByteArray path = event.name.isEmpty() ? event.folder : event.folder + '/' + event.name;
            if (path == "/")
                continue;
            const QString text = FolderEvents::textPath(path);
            // A garbled name gives the folder above it already.
            folder = QFile::encodeName(text) == path ? TrimPath(text) : text;
            break;
        }
        case FolderEvents::Event::Unwatched:
            KR_LOG_WARN(QStringLiteral("No watch left for %1: its later changes are found by scans only")
                            .arg(FolderEvents::textPath(event.folder)));
            folder = FolderEvents::textPath(event.folder);
            break;
        case FolderEvents::Event::Filled:
            folder = FolderEvents::textPath(event.folder);
            break;
        case FolderEvents::Event::RootGone:
            // The root was moved or removed: its watch is over until the folder is back.
            goneWatches += event.watches;
            folder = FolderEvents::textPath(event.folder);
            break;
        }
        const PathInfo info = monitoredPathInfoForSubPath(folder);
        if (!info)
            continue;
        if (folder.size() < info->folderPath().size())
            folder = info->folderPath();
        entries.append(BufferEntry{folder, info});
    }
    std::unique_lock mapLocker(m_mapLock);
    if (!goneWatches.isEmpty()) {
        for (const PathInfo& info : std::as_const(_monitoredFolders)) {
            if (info->watch >= 0 && goneWatches.contains(info->watch)) {
                m_fd->remove(info->watch);
                info->watch = -1;
            }
        }
    }
    if (dropped) {
        handleDroppedEventsCase();
        return;
    }
    // One read reaches the buffer whole, never split by a latency tick.
    addChangesInTempBuffer(entries);
}

QString KRFSEventsMonitorTiger::TrimPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

KRFSEventsMonitorTiger::PathInfo KRFSEventsMonitorTiger::monitoredPathInfoForSubPath(const QString& path)
{
    std::unique_lock locker(m_mapLock);
    if (const PathInfo top = _monitoredFolders.value(QStringLiteral("/")))
        return top;
    QString p = path;
    while (!p.isEmpty()) {
        if (const PathInfo info = storedPathInfo(p))
            return info;
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        p = slash > 0 ? p.left(slash) : QString();
    }
    return nullptr;
}

// The root stored under exactly that path, or under its upper case when its volume
// ignores case.
KRFSEventsMonitorTiger::PathInfo KRFSEventsMonitorTiger::storedPathInfo(const QString& path)
{
    std::unique_lock locker(m_mapLock);
    if (const PathInfo info = _monitoredFolders.value(path))
        return info;
    const PathInfo info = _monitoredFolders.value(path.toUpper());
    return info && !info->isCaseSensitive() ? info : nullptr;
}

void KRFSEventsMonitorTiger::addChangesInTempBuffer(const QList<BufferEntry>& entries)
{
    std::unique_lock locker(m_bufferLock);
    _tempBuffer.append(entries);
}

void KRFSEventsMonitorTiger::latencyTimerProc()
{
    // Roots whose folder could not be watched (missing, moved away) are tried again; one
    // that is back is scanned whole.
    {
        std::unique_lock locker(m_mapLock);
        for (const PathInfo& info : std::as_const(_monitoredFolders)) {
            if (info->watch >= 0)
                continue;
            info->watch = m_fd->add(QFile::encodeName(info->folderPath()), FolderEvents::Tree);
            if (info->watch >= 0)
                addChange(info->folderPath(), info, true);
        }
    }
    flushTempBuffer();
}

void KRFSEventsMonitorTiger::flushTempBuffer()
{
    QList<BufferEntry> entries;
    {
        std::unique_lock locker(m_bufferLock);
        entries.swap(_tempBuffer);
    }
    for (const BufferEntry& entry : std::as_const(entries)) {
        if (!entry.monitoredPathInfo->removed)
            addChange(entry.path, entry.monitoredPathInfo, false);
    }
}

void KRFSEventsMonitorTiger::addChange(const QString& folder, const PathInfo& info, bool forceDeepSync)
{
    QString relPath = NSCatString::relativePathTo(folder, info->folderPath());
    if (relPath.isNull())
        relPath = QLatin1String("");
    const Qt::CaseSensitivity cs = info->isCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    std::unique_lock locker(m_listLock);
    for (qsizetype i = _modifPathsInOrder.size() - 1; i >= 0; --i) {
        KRFSChangeInfo& pending = _modifPathsInOrder[i];
        const QString fullPath = joinedPath(pending.rootFolderPath(), pending.relPath());
        if (fullPath.compare(folder, cs) == 0) {
            // Already pending; a forced deep scan still makes it deep.
            if (forceDeepSync)
                pending.forceDeepSync();
            return;
        }
        if (NSCatString::isParentFolder(fullPath, folder)) {
            pending.incNrOfChangedSubfolders();
            if (pending.deepSync())
                return;
        }
    }
    KRFSChangeInfo change(info->userData(), relPath, info->folderPath());
    if (forceDeepSync)
        change.forceDeepSync();
    _modifPathsInOrder.append(change);
}

void KRFSEventsMonitorTiger::removeModifPathsWithParent(const QString& path)
{
    flushTempBuffer();
    std::unique_lock locker(m_listLock);
    _modifPathsInOrder.removeIf([&path](const KRFSChangeInfo& change) {
        return NSCatString::isParentFolder(path, joinedPath(change.rootFolderPath(), change.relPath()));
    });
}

// Logged once the deep scans are queued and the buffer is empty: whoever acts on the
// line finds the changes it announces.
void KRFSEventsMonitorTiger::handleDroppedEventsCase()
{
    {
        std::unique_lock mapLocker(m_mapLock);
        {
            std::unique_lock listLocker(m_listLock);
            _modifPathsInOrder.clear();
            for (const PathInfo& info : std::as_const(_monitoredFolders))
                addChange(info->folderPath(), info, true);
        }
        std::unique_lock bufferLocker(m_bufferLock);
        _tempBuffer.clear();
    }
    KR_LOG_INFO(QStringLiteral("Events were dropped"));
}

int KRFSEventsMonitorTiger::addPath(const QString& path, void* userData, bool* isMonitorFull)
{
    if (isMonitorFull)
        *isMonitorFull = false;
    if (monitoredPathInfoForSubPath(path))
        return -1;
    const bool caseSensitive = KRFileSystem::fileSystemWithPath(path).isCaseSensitive();
    const PathInfo info = KRTigerMonitoredPathInfo::monitoredPathInfoWithUserData(userData, path, caseSensitive);
    bool noWatchLeft = false;
    int error = 0;
    info->watch = m_fd->add(QFile::encodeName(path), FolderEvents::Tree, &noWatchLeft, &error);
    if (info->watch < 0)
        KR_LOG_ERROR(QStringLiteral("Cannot watch %1 (errno %2); trying again later").arg(path).arg(error));
    if (noWatchLeft) {
        // Part of the root cannot be watched: only scans will see changes there.
        KR_LOG_ERROR(QStringLiteral("No watch left for all the folders of %1").arg(path));
        if (isMonitorFull)
            *isMonitorFull = true;
    }
    std::unique_lock locker(m_mapLock);
    _monitoredFolders.insert(caseSensitive ? path : path.toUpper(), info);
    return -1;
}

void KRFSEventsMonitorTiger::removePath(const QString& path)
{
    {
        std::unique_lock locker(m_mapLock);
        const PathInfo info = storedPathInfo(path);
        if (info) {
            info->removed = true;
            _monitoredFolders.remove(info->isCaseSensitive() ? path : path.toUpper());
            if (info->watch >= 0)
                m_fd->remove(info->watch);
        }
    }
    removeModifPathsWithParent(path);
}

std::optional<KRFSChangeInfo> KRFSEventsMonitorTiger::pollForChanges()
{
    std::optional<KRFSChangeInfo> change;
    {
        std::unique_lock locker(m_listLock);
        if (!_modifPathsInOrder.isEmpty())
            change = _modifPathsInOrder.takeFirst();
    }
    // A deep scan covers whatever is pending below it.
    if (change && change->deepSync())
        removeModifPathsWithParent(joinedPath(change->rootFolderPath(), change->relPath()));
    return change;
}

void KRFSEventsMonitorTiger::removeFileDescriptor(int) {}

bool KRFSEventsMonitorTiger::isFileDescriptorAdded(int)
{
    return false;
}

bool KRFSEventsMonitorTiger::isPathAdded(const QString& path)
{
    return storedPathInfo(path) != nullptr;
}

bool KRFSEventsMonitorTiger::implementsKQueue()
{
    return false;
}

void KRFSEventsMonitorTiger::reset(double latency)
{
    destroy();
    std::unique_lock locker(m_timerLock);
    const quint64 generation = ++m_timerGeneration;
    _latencyTimer = new ClockTimer([this, generation] {
        {
            std::unique_lock locker(m_timerLock);
            if (generation != m_timerGeneration)
                return;
        }
        latencyTimerProc();
    });
    _latencyTimer->start(latency, true);
}

void KRFSEventsMonitorTiger::stopLatencyTimer()
{
    std::unique_lock locker(m_timerLock);
    ++m_timerGeneration;
    ClockTimer* timer = std::exchange(_latencyTimer, nullptr);
    if (!timer)
        return;
    // A timer is stopped and deleted by the thread it belongs to.
    if (timer->thread() == QThread::currentThread()) {
        delete timer;
    } else {
        RunLoop::perform(timer, [timer] { delete timer; });
    }
}

void KRFSEventsMonitorTiger::destroy()
{
    stopLatencyTimer();
    {
        std::unique_lock locker(m_mapLock);
        for (const PathInfo& info : std::as_const(_monitoredFolders)) {
            info->removed = true;
            if (info->watch >= 0)
                m_fd->remove(info->watch);
        }
        _monitoredFolders.clear();
    }
    {
        std::unique_lock locker(m_listLock);
        _modifPathsInOrder.clear();
    }
    // Events of the forgotten roots must not come back with their user data.
    std::unique_lock locker(m_bufferLock);
    _tempBuffer.clear();
}

KR_FS_EVENTS_MONITOR_EXPORT KRFSEventsMonitorProtocol* KRFSEventsMonitorTiger_getInstance()
{
    return KRFSEventsMonitorTiger::getInstance();
}

KR_FS_EVENTS_MONITOR_EXPORT void KRFSEventsMonitorTiger_setRetryDelayForTesting(double seconds)
{
    KRFSEventsMonitorTiger::setRetryDelayForTesting(seconds);
}
