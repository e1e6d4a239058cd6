#pragma once

#include "monitor/events/KRFSEventsMonitorProtocol.h"

#include <QHash>
#include <QList>
#include <mutex>

#include <atomic>
#include <memory>

class FolderEvents;

// The daemon's own monitor: one watch per folder that a scan visits, each handed out as
// a descriptor with the folder's node as user data. A change of the folder's entries
// (created, removed, moved) makes a poll answer that node; changed file contents do not.
// The descriptors are budgeted; when the budget or the system's watches run out the
// registration reports that the monitor is full and the root falls back to timed scans.
class KRFSEventsMonitorPanther : public KRFSEventsMonitorProtocol {
public:
    static constexpr int kMaxDescriptorsAllowed = 3800;
    // Left over for the database, connections and logs of the process.
    static constexpr int kSafetyLimit = 200;
    static constexpr int kDefaultDescriptorsAllowed = 240;
    static constexpr int kPollTimeoutMs = 1000;

    static KRFSEventsMonitorPanther* getInstance();
    // Tests: how long a poll waits for an event.
    static void setPollTimeoutForTesting(int milliseconds);

    // Raises the process's open-file limit once; answers the available count.
    int increaseFileDescriptors();
    int getDescriptorsAllowedNr() const { return m_descriptorsAllowedNr; }
    int getCurrentNrOfAvailableDescriptors() const { return m_currentNrOfAvailableDescriptors; }

    int addPath(const QString& path, void* userData, bool* isMonitorFull) override;
    void removePath(const QString& path) override;
    std::optional<KRFSChangeInfo> pollForChanges() override;
    void removeFileDescriptor(int descriptor) override;
    bool isFileDescriptorAdded(int descriptor) override;
    bool isPathAdded(const QString& path) override;
    bool implementsKQueue() override;
    void reset(double latency) override;
    void destroy() override;

private:
    KRFSEventsMonitorPanther();

    struct Registration {
        void* userData = nullptr;
        int watch = -1; // the folder's watch in the current queue; -1 once that queue is gone
    };
    struct Pending {
        int descriptor;
        bool deep;
    };

    void takeEventsLocked(const std::shared_ptr<FolderEvents>& queue);

    std::atomic<int> m_descriptorsAllowedNr{kDefaultDescriptorsAllowed};
    std::atomic<int> m_currentNrOfAvailableDescriptors{kDefaultDescriptorsAllowed};

    mutable std::mutex m_lock;
    std::shared_ptr<FolderEvents> m_kd; // the event queue; none until reset
    int m_nextDescriptor = 3;
    QHash<int, Registration> m_registrations; // descriptor -> folder
    QHash<int, int> m_descriptorOfWatch;      // watch of the current queue -> descriptor
    QList<Pending> m_pending;                 // folders written since the last polls, oldest first
};
