#pragma once

#include "monitor/core/KRFileStateRootFolder.h"

#include <QDateTime>
#include <mutex>
#include <QString>

#include <memory>

// What the service's file-state requests need of the folder scheduler. The scheduler
// implements it and installs itself with KRFileStateRequests::setScheduler.
class KRFileStateScheduler {
public:
    virtual ~KRFileStateScheduler() = default;

    // The recursive lock that guards the root list and the sync queue.
    virtual std::recursive_mutex& getFoldersLock() = 0;
    // The first root whose subscription id equals the given one without regard to
    // case, looked up under the folders lock; null when there is none.
    virtual std::shared_ptr<KRFileStateRootFolder> rootFolderForSubscriptionId(const QString& subscriptionId) = 0;
    // Queues a node for a synchronisation due from the date on (under the folders lock).
    virtual void enqueueSyncFolder(KRFolder* folder, bool deepSync, const QDateTime& scheduledDate) = 0;
    // The root whose synchronisation the monitor thread runs, read under the
    // scheduler's own lock; null when none runs.
    virtual std::shared_ptr<KRFileStateRootFolder> getWorkerFolder() = 0;
};
