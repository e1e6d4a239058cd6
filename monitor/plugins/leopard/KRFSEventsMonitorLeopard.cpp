/*
 * Watches whole roots and turns their events into an ordered list of change records. An agent on
 * the main thread reads the event source, gathers the folders of a stream for its latency and
 * hands them to addModifiedPath, which finds the root and merges the folder into the list;
 * pollForChanges takes records from the front. One lock guards the roots and another the records;
 * where both are held, the root lock comes first. Methods call each other with a lock held, so
 * both locks must allow the same thread to lock again.
 */
#include "monitor/plugins/leopard/KRFSEventsMonitorLeopard.h"

#include "core/util/KRFileSystem.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatString.h"
#include "platform/Clock.h"
#include "platform/FolderEvents.h"
#include "platform/RunLoop.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <mutex>

KR_DEFINE_LOGGER("KRFSEventsMonitorLeopard")

namespace {

// Gives the root itself for an empty relative path, and avoids a double slash when the root is
// "/": "/" and "A/B" become "/A/B".
QString joinedPath(const QString& root, const QString& relPath)
{
    if (relPath.isEmpty())
        return root;
    return root.endsWith(QLatin1Char('/')) ? root + relPath : root + QLatin1Char('/') + relPath;
}

// Runs the action once after the delay on the calling thread, then goes.
void singleShot(double seconds, std::function<void()> action)
{
    // The callback needs the timer's address, which exists only after construction, so it goes
    // through a shared cell that is filled before the start. The timer is running its own callback
    // when it is done, hence deleteLater instead of delete.
    auto self = std::make_shared<ClockTimer*>(nullptr);
    auto* timer = new ClockTimer([self, action = std::move(action)] {
        action();
        (*self)->deleteLater();
    });
    *self = timer;
    timer->start(seconds, false);
}

}

// Lives on the main thread: reads the event source when it is readable and gathers each
// stream's folders until the stream's latency has passed, as the platform's streams do.
class KRLeopardStreamAgent : public QObject {
public:
    explicit KRLeopardStreamAgent(KRFSEventsMonitorLeopard* monitor) : m_monitor(monitor) {}

    // Has to run on the agent's own thread, because a socket notifier belongs to the thread that
    // makes it.
    void listen()
    {
        m_notifier = new QSocketNotifier(m_monitor->m_events->fileDescriptor(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    }

private:
    // What one stream has collected since its last delivery; timerRunning says that a delivery is
    // already on its way.
    struct Gathered {
        QList<QPair<QString, quint32>> events;
        bool timerRunning = false;
    };

    void readEvents()
    {
        for (const FolderEvents::Event& event : m_monitor->m_events->readEvents()) {
            switch (event.type) {
            case FolderEvents::Event::Overflow:
                // Lost events name no folder and concern every root, so this skips the gathering
                // and goes straight to the handling of dropped events.
                m_monitor->addModifiedPath(QString(), KRFSEventsMonitorLeopard::kMustScanSubDirs);
                break;
            case FolderEvents::Event::RootGone:
                // Goes past the gathering because gathered entries carry the flags 0 and would
                // lose the root-changed mark.
                m_monitor->addModifiedPath(FolderEvents::textPath(event.folder),
                                           KRFSEventsMonitorLeopard::kRootChanged);
                break;
            case FolderEvents::Event::Changed:
                // A folder's own change is also told to the folder that holds it.
                if (!event.name.isEmpty())
                    gather(event.watches, FolderEvents::textPath(event.folder));
                break;
            case FolderEvents::Event::Unwatched:
                KR_LOG_WARN(QStringLiteral("No watch left for %1: its later changes are found by scans only")
                                .arg(FolderEvents::textPath(event.folder)));
                // Reported as changed once more, so that a scan still sees what the folder holds
                // now.
                gather(event.watches, FolderEvents::textPath(event.folder));
                break;
            case FolderEvents::Event::Filled:
                gather(event.watches, FolderEvents::textPath(event.folder));
                break;
            }
        }
    }

    void gather(const QList<int>& watches, const QString& folder)
    {
        // Roots can lie inside each other when the outer one is added later, so one event may
        // belong to several streams, each with its own latency.
        for (int watch : watches) {
            Gathered& gathered = m_gathered[watch];
            const QPair<QString, quint32> entry{folder, 0};
            if (!gathered.events.contains(entry))
                gathered.events.append(entry);
            // The first event starts the time and later ones do not extend it: with a latency of 3
            // seconds, events at 0, 1 and 2.9 seconds are all delivered at 3. A steadily changing
            // folder is therefore not put off forever.
            if (gathered.timerRunning)
                continue;
            gathered.timerRunning = true;
            singleShot(m_monitor->latencyOfStream(watch), [this, watch] { deliver(watch); });
        }
    }

    void deliver(int watch)
    {
        // Taking the entry out also clears timerRunning, so the next event of this stream starts a
        // new period.
        const Gathered gathered = m_gathered.take(watch);
        for (const auto& [path, flags] : gathered.events)
            m_monitor->addModifiedPath(path, flags);
    }

    KRFSEventsMonitorLeopard* m_monitor;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, Gathered> m_gathered;
};

KRFSEventsMonitorLeopard* KRFSEventsMonitorLeopard::getInstance()
{
    static std::once_flag once;
    static KRFSEventsMonitorLeopard* shared = nullptr;
    // Nothing here deletes the instance; the agent and the pending timers keep plain pointers to
    // it.
    std::call_once(once, [] { shared = new KRFSEventsMonitorLeopard; });
    return shared;
}

KRFSEventsMonitorLeopard::KRFSEventsMonitorLeopard() : m_events(std::make_unique<FolderEvents>())
{
    // Without a valid event source no agent is made, and addPath refuses each root.
    if (!m_events->isValid())
        return;
    auto* agent = new KRLeopardStreamAgent(this);
    m_agent = agent;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() == QThread::currentThread()) {
        agent->listen();
        return;
    }
    // Moved before listen is queued, so that the notifier is made on the main thread, whose event
    // loop runs from start to end.
    agent->moveToThread(app->thread());
    RunLoop::perform(agent, [agent] { agent->listen(); });
}

// The form in which roots and records are compared: on a volume that ignores case, "/A/B" and
// "/a/B" both become "/a/b".
QString KRFSEventsMonitorLeopard::keyOf(const QString& path, bool caseSensitive) const
{
    return caseSensitive ? path : path.toLower();
}

double KRFSEventsMonitorLeopard::latencyOfStream(int watch)
{
    std::unique_lock locker(m_mapLock);
    for (const PathInfo& info : std::as_const(_monitoredFolders)) {
        if (info->fsStream()->watch == watch)
            return info->fsStream()->latency;
    }
    // The stream may have been removed since the event was read; the current latency then serves
    // for the delivery, which drops folders without a root.
    return _latency;
}

// The root stored under exactly that path, or under its lower case when its volume
// ignores case.
KRFSEventsMonitorLeopard::PathInfo KRFSEventsMonitorLeopard::storedPathInfo(const QString& path)
{
    std::unique_lock locker(m_mapLock);
    if (const PathInfo info = _monitoredFolders.value(path))
        return info;
    const PathInfo info = _monitoredFolders.value(path.toLower());
    // A lower-case match counts only if that root's volume ignores case: a case-sensitive root
    // "/data" is not the answer for "/Data".
    return info && !info->isCaseSensitive() ? info : nullptr;
}

KRFSEventsMonitorLeopard::PathInfo KRFSEventsMonitorLeopard::monitoredPathInfoForSubPath(const QString& path)
{
    std::unique_lock locker(m_mapLock);
    // Asked first because the walk below ends before "/": from "/A/B" it tries "/A/B" and "/A",
    // then stops.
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

// Answers -1 on success as well, since a root has no descriptor. The full flag is only ever set to
// true here, so the caller has to start it as false.
int KRFSEventsMonitorLeopard::addPath(const QString& path, void* userData, bool* isMonitorFull)
{
    // A path inside a watched root is covered already; a second stream would only report the same
    // folders twice.
    if (monitoredPathInfoForSubPath(path))
        return -1;
    if (!m_events->isValid()) {
        KR_LOG_ERROR(QStringLiteral("FSEventStreamCreate failed."));
        return -1;
    }
    bool noWatchLeft = false;
    const int watch = m_events->add(QFile::encodeName(path), FolderEvents::Tree, &noWatchLeft);
    if (watch < 0) {
        KR_LOG_ERROR(QStringLiteral("FSEventStreamStart failed."));
        if (noWatchLeft && isMonitorFull)
            *isMonitorFull = true;
        return -1;
    }
    if (noWatchLeft) {
        // Part of the root cannot be watched: only scans will see changes there.
        KR_LOG_ERROR(QStringLiteral("No watch left for all the folders of %1").arg(path));
        if (isMonitorFull)
            *isMonitorFull = true;
    }
    // The stream keeps the latency of its registration, whatever a later reset sets.
    auto stream = std::make_shared<KRLeopardEventStream>(KRLeopardEventStream{watch, _latency});
    const bool caseSensitive = KRFileSystem::fileSystemWithPath(path).isCaseSensitive();
    std::unique_lock locker(m_mapLock);
    _monitoredFolders.insert(keyOf(path, caseSensitive),
                             std::make_shared<KRLeopardMonitoredPathInfo>(userData, stream, path, caseSensitive));
    return -1;
}

void KRFSEventsMonitorLeopard::removePath(const QString& path)
{
    {
        std::unique_lock locker(m_mapLock);
        if (const PathInfo info = storedPathInfo(path)) {
            m_events->remove(info->fsStream()->watch);
            _monitoredFolders.remove(keyOf(path, info->isCaseSensitive()));
        }
    }
    std::unique_lock locker(m_listLock);
    // From the end to the front, because a removal shifts the records behind it. Left in the list,
    // these records would still hand out the user data of a root that is no longer watched.
    for (qsizetype i = _modifiedFoldersInOrder.size() - 1; i >= 0; --i) {
        const KRFSChangeInfo& change = _modifiedFoldersInOrder.at(i);
        if (NSCatString::isChildFolder(joinedPath(change.rootFolderPath(), change.relPath()), path))
            removeModifiedFolderFromIndex(i);
    }
}

// Adds the record to the ordered list, its key to the parallel list at the same index, and the key
// to the set used for finding duplicates. The three must stay in step.
void KRFSEventsMonitorLeopard::addModifiedFolder(const QString& rootPath, const QString& relPath, void* userData,
                                                 bool caseSensitive, qsizetype index)
{
    std::unique_lock locker(m_listLock);
    const KRFSChangeInfo change(userData, relPath, rootPath);
    const QString key = keyOf(joinedPath(rootPath, relPath), caseSensitive);
    _modifiedFolders.insert(key);
    if (index >= _modifiedFoldersInOrder.size()) {
        _modifiedFoldersInOrder.append(change);
        m_keysInOrder.append(key);
    } else {
        _modifiedFoldersInOrder.insert(index, change);
        m_keysInOrder.insert(index, key);
    }
}

void KRFSEventsMonitorLeopard::removeModifiedFolderFromIndex(qsizetype index)
{
    std::unique_lock locker(m_listLock);
    _modifiedFoldersInOrder.removeAt(index);
    // The key comes from the parallel list, because the record does not tell whether its volume
    // ignores case.
    _modifiedFolders.remove(m_keysInOrder.takeAt(index));
}

void KRFSEventsMonitorLeopard::addModifiedPath(const QString& rawPath, quint32 eventType)
{
    if (eventType == kMustScanSubDirs) {
        handleDroppedEventsCase();
        return;
    }
    QString path = rawPath;
    // The keys have no slash at their end; only "/" itself keeps it.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);

    PathInfo root;
    {
        std::unique_lock locker(m_mapLock);
        QString p = path;
        // Goes up from the changed folder, so the nearest root wins: with /A and /A/B both
        // watched, /A/B/C belongs to /A/B.
        for (qsizetype n = NSCatString::pathComponents(path).size() - 1; n > 0 && !p.isEmpty() && !root; --n) {
            root = storedPathInfo(p);
            const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
            p = slash > 0 ? p.left(slash) : QString();
        }
    }
    if (eventType == kRootChanged) {
        // Put off so that watches are not removed and added while the agent is still going through
        // the events it has just read.
        singleShot(0.1, [this, path] { reschedulePath(path); });
        return;
    }
    // The root may have been removed while the event was being gathered.
    if (!root)
        return;

    QString relPath = NSCatString::relativePathTo(path, root->folderPath());
    if (relPath.isNull())
        relPath = QLatin1String("");
    std::unique_lock locker(m_listLock);
    // A folder already waiting keeps its place; one scan covers both changes.
    if (_modifiedFolders.contains(keyOf(path, root->isCaseSensitive())))
        return;
    // Looks for the first waiting record of a folder above this one. The reverse is not merged:
    // when /A/B waits and /A arrives, both stay.
    for (qsizetype i = 0; i < _modifiedFoldersInOrder.size(); ++i) {
        KRFSChangeInfo& pending = _modifiedFoldersInOrder[i];
        const QString pendingPath = joinedPath(pending.rootFolderPath(), pending.relPath());
        if (!NSCatString::isChildFolder(path, pendingPath))
            continue;
        // For a waiting /A, the first 20 subfolders are queued behind it and bring its count to
        // 20. The 21st brings it to 21, removes those 20 and is not queued itself. Later ones
        // change nothing, because the deep scan of /A includes them.
        if (pending.nrOfChangedSubfolders() <= 19) {
            // Counted before the insertion, which may move the list's elements and leave this
            // reference dangling.
            pending.incNrOfChangedSubfolders();
            addModifiedFolder(root->folderPath(), relPath, root->userData(), root->isCaseSensitive(), i + 1);
        } else if (pending.nrOfChangedSubfolders() == 20) {
            pending.incNrOfChangedSubfolders();
            // Its subfolders sit right after it; the deep scan covers them.
            for (int removed = 0; removed < 20 && i + 1 < _modifiedFoldersInOrder.size(); ++removed) {
                const KRFSChangeInfo& next = _modifiedFoldersInOrder.at(i + 1);
                if (!NSCatString::isChildFolder(joinedPath(next.rootFolderPath(), next.relPath()), pendingPath))
                    break;
                // The index stays the same, since the next record moves up into the gap.
                removeModifiedFolderFromIndex(i + 1);
            }
        }
        return;
    }
    addModifiedFolder(root->folderPath(), relPath, root->userData(), root->isCaseSensitive(),
                      _modifiedFoldersInOrder.size());
}

void KRFSEventsMonitorLeopard::reschedulePath(const QString& path)
{
    PathInfo info;
    if (NSCatString::pathComponents(path).size() > 1)
        info = storedPathInfo(path);
    // Within the 0.1 seconds the root may have been removed by its owner; it must not come back
    // then.
    if (!info)
        return;
    // Removed first, because addPath ignores a path that is still covered. The info held here
    // keeps the user data at hand after the root has left the map.
    removePath(path);
    addPath(path, info->userData(), nullptr);
    std::unique_lock locker(m_listLock);
    // Changes made between the loss and the new watch gave no events, so the root itself is
    // queued, once.
    const QString key = keyOf(info->folderPath(), info->isCaseSensitive());
    if (!_modifiedFolders.contains(key))
        addModifiedFolder(info->folderPath(), QLatin1String(""), info->userData(), info->isCaseSensitive(),
                          _modifiedFoldersInOrder.size());
}

void KRFSEventsMonitorLeopard::handleDroppedEventsCase()
{
    KR_LOG_INFO(QStringLiteral("Events were dropped. Scheduling a deep scan for all monitored folders."));
    {
        std::unique_lock locker(m_listLock);
        // The waiting records can go, as the deep scans queued below cover their folders.
        _modifiedFoldersInOrder.clear();
        m_keysInOrder.clear();
        _modifiedFolders.clear();
    }
    std::unique_lock mapLocker(m_mapLock);
    std::unique_lock listLocker(m_listLock);
    for (const PathInfo& info : std::as_const(_monitoredFolders)) {
        addModifiedFolder(info->folderPath(), QLatin1String(""), info->userData(), info->isCaseSensitive(),
                          _modifiedFoldersInOrder.size());
        // Passing the list's size as index appends the record, so last() is the one just added.
        _modifiedFoldersInOrder.last().forceDeepSync();
    }
}

std::optional<KRFSChangeInfo> KRFSEventsMonitorLeopard::pollForChanges()
{
    // Does not wait: an empty list answers nothing at once, while the per-folder monitor waits for
    // an event first.
    std::unique_lock locker(m_listLock);
    if (_modifiedFoldersInOrder.isEmpty())
        return std::nullopt;
    // Copied before the removal, which destroys the element in the list.
    const KRFSChangeInfo change = _modifiedFoldersInOrder.first();
    removeModifiedFolderFromIndex(0);
    KR_LOG_DEBUG(QStringLiteral("Leopard pollForChanges returns:%1").arg(change.description()));
    return change;
}

void KRFSEventsMonitorLeopard::removeFileDescriptor(int) {}

bool KRFSEventsMonitorLeopard::isFileDescriptorAdded(int)
{
    return false;
}

bool KRFSEventsMonitorLeopard::isPathAdded(const QString& path)
{
    // True only for a root itself; a folder inside a watched root answers false.
    return storedPathInfo(path) != nullptr;
}

bool KRFSEventsMonitorLeopard::implementsKQueue()
{
    return false;
}

void KRFSEventsMonitorLeopard::reset(double latency)
{
    // Roots are not carried over: the caller adds them again, and they then take this latency.
    _latency = latency;
    destroy();
}

// Drops the roots and records but keeps the event source open, so addPath works again right
// afterwards. Folders the agent is still gathering find no root when they are delivered and are
// dropped, unless their root has been added again by then.
void KRFSEventsMonitorLeopard::destroy()
{
    {
        std::unique_lock locker(m_mapLock);
        for (const PathInfo& info : std::as_const(_monitoredFolders))
            m_events->remove(info->fsStream()->watch);
        _monitoredFolders.clear();
    }
    std::unique_lock locker(m_listLock);
    _modifiedFoldersInOrder.clear();
    m_keysInOrder.clear();
    _modifiedFolders.clear();
}

KR_FS_EVENTS_MONITOR_EXPORT KRFSEventsMonitorProtocol* KRFSEventsMonitorLeopard_getInstance()
{
    return KRFSEventsMonitorLeopard::getInstance();
}
