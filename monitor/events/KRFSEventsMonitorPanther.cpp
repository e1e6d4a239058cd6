/*
 * Watches folders one by one and reports changes by the user data given for each. reset() creates
 * the event queue, addPath() puts a watch on it and hands out a descriptor, and pollForChanges()
 * turns events into a pending list from which it returns one entry per call.
 * removeFileDescriptor() ends a registration and returns its share of the budget. The
 * registrations, the watch map, the pending list and the queue pointer are guarded by m_lock,
 * which is released while a poll waits, so every step after a wait must check the queue again.
 */
#include "monitor/events/KRFSEventsMonitorPanther.h"

#include "core/util/KRLog.h"
#include "platform/FolderEvents.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <mutex>

#include <sys/resource.h>
#include <sys/stat.h>

KR_DEFINE_LOGGER("KRFSEventsMonitorPanther")

namespace {

std::atomic<int> gPollTimeoutMs{KRFSEventsMonitorPanther::kPollTimeoutMs};

bool folderExistsAtPath(const QByteArray& path)
{
    struct stat st {};
    // stat() follows links, so a link to a folder counts as a folder.
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}

KRFSEventsMonitorPanther* KRFSEventsMonitorPanther::getInstance()
{
    static std::once_flag once;
    static KRFSEventsMonitorPanther* shared = nullptr;
    std::call_once(once, [] { shared = new KRFSEventsMonitorPanther; });
    return shared;
}

void KRFSEventsMonitorPanther::setPollTimeoutForTesting(int milliseconds)
{
    gPollTimeoutMs = milliseconds;
}

KRFSEventsMonitorPanther::KRFSEventsMonitorPanther()
{
    increaseFileDescriptors();
}

int KRFSEventsMonitorPanther::increaseFileDescriptors()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        KR_LOG_DEBUG(QStringLiteral("system descriptor limit is: rlim_cur/rlim_max=%1/%2")
                         .arg(qint64(limit.rlim_cur))
                         .arg(qint64(limit.rlim_max)));
        // The margin is added on top of the folder budget, leaving descriptors for the rest of the
        // process.
        const rlim_t wanted = kMaxDescriptorsAllowed + kSafetyLimit;
        // A limit that is already higher is kept: lowering it would only take from the process.
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted) {
            m_descriptorsAllowedNr = kMaxDescriptorsAllowed;
        } else if (limit.rlim_cur != RLIM_INFINITY) {
            // Only the soft limit is raised. If the system refuses, for instance because the hard
            // limit is lower, the allowance keeps its earlier value.
            limit.rlim_cur = wanted;
            if (::setrlimit(RLIMIT_NOFILE, &limit) == 0)
                m_descriptorsAllowedNr = kMaxDescriptorsAllowed;
        } else {
            m_descriptorsAllowedNr = kMaxDescriptorsAllowed;
        }
    }
    m_currentNrOfAvailableDescriptors = m_descriptorsAllowedNr.load();
    return m_currentNrOfAvailableDescriptors;
}

void KRFSEventsMonitorPanther::reset(double)
{
    // The old watches end here, so folders must be added again afterwards. If the new queue is not
    // valid, none is installed and addPath() reports the monitor as full.
    destroy();
    auto queue = std::make_shared<FolderEvents>();
    std::unique_lock locker(m_lock);
    if (!queue->isValid()) {
        KR_LOG_ERROR(QStringLiteral("Unable to create the kqueue"));
        return;
    }
    m_kd = queue;
}

void KRFSEventsMonitorPanther::destroy()
{
    std::unique_lock locker(m_lock);
    // The folders' descriptors stay handed out and counted until their nodes give them back.
    m_kd.reset();
    // Marks the watch as gone. Otherwise a later removeFileDescriptor() could remove the same
    // watch number from a newer queue, where it may stand for another folder.
    for (Registration& registration : m_registrations)
        registration.watch = -1;
    m_descriptorOfWatch.clear();
    m_pending.clear();
}

int KRFSEventsMonitorPanther::addPath(const QString& path, void* userData, bool* isMonitorFull)
{
    if (isMonitorFull)
        *isMonitorFull = false;
    std::shared_ptr<FolderEvents> queue;
    {
        // The copied pointer keeps the queue alive after the lock is released, even if destroy()
        // drops m_kd meanwhile.
        std::unique_lock locker(m_lock);
        queue = m_kd;
    }
    // A missing queue is reported like a spent budget: full, with -1 as the descriptor.
    if (!queue || m_currentNrOfAvailableDescriptors <= 0) {
        if (isMonitorFull)
            *isMonitorFull = true;
        return -1;
    }
    const QByteArray nativePath = QFile::encodeName(path);
    if (!folderExistsAtPath(nativePath))
        return -1;
    bool noWatchLeft = false;
    const int watch = queue->add(nativePath, FolderEvents::FolderOnly, &noWatchLeft);
    if (watch < 0) {
        // The system's own watches ran out: as full as an exhausted budget.
        if (noWatchLeft && isMonitorFull)
            *isMonitorFull = true;
        return -1;
    }
    int descriptor;
    {
        std::unique_lock locker(m_lock);
        // The watch was added without the lock, so destroy() or reset() may have run since. It
        // belongs to the old queue and must be removed there, not registered with the new one.
        if (m_kd != queue) { // destroyed meanwhile
            queue->remove(watch);
            return -1;
        }
        // A running number kept by this class, not a descriptor of the operating system; the watch
        // number is stored beside it.
        descriptor = m_nextDescriptor++;
        m_registrations.insert(descriptor, Registration{userData, watch});
        m_descriptorOfWatch.insert(watch, descriptor);
    }
    const int available = --m_currentNrOfAvailableDescriptors;
    KR_LOG_DEBUG(QStringLiteral("Used/Available file descriptors number=%1/%2")
                     .arg(m_descriptorsAllowedNr - available)
                     .arg(available));
    return descriptor;
}

void KRFSEventsMonitorPanther::removeFileDescriptor(int descriptor)
{
    {
        std::unique_lock locker(m_lock);
        const auto found = m_registrations.find(descriptor);
        // Leaving before the count below goes up keeps a descriptor given back twice from
        // enlarging the budget.
        if (found == m_registrations.end())
            return; // not ours, or given back already: nothing to close
        const int watch = found->watch;
        m_registrations.erase(found);
        if (watch >= 0) {
            m_descriptorOfWatch.remove(watch);
            if (m_kd)
                m_kd->remove(watch);
        }
        // Drops changes still waiting for this folder, since its user data may not outlive the
        // registration.
        m_pending.removeIf([descriptor](const Pending& p) { return p.descriptor == descriptor; });
    }
    // Also reached for a watch that destroy() already ended, because its descriptor still counted
    // as used.
    const int available = ++m_currentNrOfAvailableDescriptors;
    KR_LOG_DEBUG(QStringLiteral("Used/Available file descriptors number=%1/%2")
                     .arg(m_descriptorsAllowedNr - available)
                     .arg(available));
}

bool KRFSEventsMonitorPanther::isFileDescriptorAdded(int descriptor)
{
    // Tests only for the failure value of addPath(); the registrations are not consulted.
    return descriptor != -1;
}

bool KRFSEventsMonitorPanther::isPathAdded(const QString&)
{
    // Registrations hold no path, so folders are known here by descriptor alone; removePath() does
    // nothing for the same reason.
    return false;
}

bool KRFSEventsMonitorPanther::implementsKQueue()
{
    return true;
}

void KRFSEventsMonitorPanther::removePath(const QString&) {}

// The caller must hold m_lock, as this changes m_pending and reads m_descriptorOfWatch.
void KRFSEventsMonitorPanther::takeEventsLocked(const std::shared_ptr<FolderEvents>& queue)
{
    // Keeps one entry per folder. A deep request stays deep when a plain change for the same
    // folder follows.
    const auto enqueue = [this](int descriptor, bool deep) {
        for (Pending& p : m_pending) {
            if (p.descriptor == descriptor) {
                p.deep = p.deep || deep;
                return;
            }
        }
        m_pending.append(Pending{descriptor, deep});
    };
    const QList<FolderEvents::Event> events = queue->readEvents();
    // The deep scans after lost events cover whatever else was read with them.
    const bool overflow = std::any_of(events.begin(), events.end(), [](const FolderEvents::Event& e) {
        return e.type == FolderEvents::Event::Overflow;
    });
    for (const FolderEvents::Event& event : events) {
        if (event.type == FolderEvents::Event::Overflow) {
            // Writes were lost: scan every watched folder that lies in no other, deeply.
            m_pending.clear();
            QList<QPair<QByteArray, int>> folders;
            for (auto it = m_descriptorOfWatch.cbegin(); it != m_descriptorOfWatch.cend(); ++it)
                folders.append({queue->pathOf(it.key()), it.value()});
            // A parent's path is shorter than those of its subfolders, so sorting by length puts
            // it into tops before they are tested.
            std::sort(folders.begin(), folders.end(),
                      [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
            QSet<QByteArray> tops;
            for (const auto& [path, descriptor] : folders) {
                bool inside = false;
                // Tests each parent path in turn. With /a/b in tops, /a/b/c is tested as /a, then
                // /a/b, and skipped; /a/bc is tested only as /a and kept.
                for (qsizetype i = path.indexOf('/', 1); i > 0 && !inside; i = path.indexOf('/', i + 1))
                    inside = tops.contains(path.left(i));
                if (inside)
                    continue;
                if (!tops.contains(path))
                    tops.insert(path);
                enqueue(descriptor, true);
            }
            continue;
        }
        if (event.type != FolderEvents::Event::Changed || overflow)
            continue;
        // One event can name several watches; those no longer in the map are ignored.
        for (int watch : event.watches) {
            const auto found = m_descriptorOfWatch.constFind(watch);
            if (found != m_descriptorOfWatch.cend())
                enqueue(*found, false);
        }
    }
}

std::optional<KRFSChangeInfo> KRFSEventsMonitorPanther::pollForChanges()
{
    std::shared_ptr<FolderEvents> queue;
    {
        std::unique_lock locker(m_lock);
        queue = m_kd;
        // A zero timeout collects what has already arrived, so holding the lock here doesn't block
        // other callers for long.
        if (queue && m_pending.isEmpty() && queue->waitForEvents(0))
            takeEventsLocked(queue);
        if (queue && m_pending.isEmpty()) {
            // The long wait runs unlocked so that folders can be added and removed meanwhile; the
            // local pointer keeps the queue alive.
            locker.unlock();
            const bool arrived = queue->waitForEvents(gPollTimeoutMs);
            locker.lock();
            // After destroy() or reset() these events belong to a queue whose watch numbers no
            // longer match the map.
            if (arrived && m_kd == queue)
                takeEventsLocked(queue);
        }
        // Entries without a registration are skipped. The first valid one is returned and the rest
        // wait for the next call, which then doesn't touch the queue.
        while (!m_pending.isEmpty()) {
            const Pending next = m_pending.takeFirst();
            const auto found = m_registrations.constFind(next.descriptor);
            if (found == m_registrations.cend())
                continue;
            KRFSChangeInfo change(found->userData, QString(), QString());
            // Sets the count to 21, above the 19 that deepSync() compares with.
            if (next.deep)
                change.forceDeepSync();
            return change;
        }
    }
    // Nothing happened: a record without user data, so nothing is queued.
    return KRFSChangeInfo(nullptr, QString(), QString());
}
