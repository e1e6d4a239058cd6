#pragma once

#include "monitor/events/KRFSEventsMonitorProtocol.h"
#include "monitor/plugins/tiger/KRTigerMonitoredPathInfo.h"

#include <QHash>
#include <QList>
#include <mutex>

#include <memory>

class ClockTimer;
class FolderEvents;
class QThread;

// The monitor loaded on 10.4: whole roots watched through one event source read on a
// thread of its own. Events wait in a buffer until the latency timer coalesces them into
// the pending changes: one change per folder, a pending folder counting its changed
// subfolders until it asks for a deep scan. Dropped events give every root a deep scan.
class KRFSEventsMonitorTiger : public KRFSEventsMonitorProtocol {
public:
    static constexpr int kOpenAttempts = 10;

    // The shared monitor; none when the event source could not be opened (tried again
    // at the next call).
    static KRFSEventsMonitorTiger* getInstance();
    static void setRetryDelayForTesting(double seconds);

    int addPath(const QString& path, void* userData, bool* isMonitorFull) override;
    void removePath(const QString& path) override;
    std::optional<KRFSChangeInfo> pollForChanges() override;
    void removeFileDescriptor(int descriptor) override;
    bool isFileDescriptorAdded(int descriptor) override;
    bool isPathAdded(const QString& path) override;
    bool implementsKQueue() override;
    void reset(double latency) override;
    void destroy() override;

    // The folder that holds the path: the text up to its last "/" ("/" when that is the
    // first character or there is none).
    static QString TrimPath(const QString& path);

private:
    using PathInfo = std::shared_ptr<KRTigerMonitoredPathInfo>;
    struct BufferEntry {
        QString path;
        PathInfo monitoredPathInfo;
    };

    KRFSEventsMonitorTiger() = default;
    bool start();
    std::unique_ptr<FolderEvents> openFSEventDriver();
    void threadProc();
    void processEventData();
    PathInfo monitoredPathInfoForSubPath(const QString& path);
    PathInfo storedPathInfo(const QString& path);
    void addChangesInTempBuffer(const QList<BufferEntry>& entries);
    void latencyTimerProc();
    void flushTempBuffer();
    void addChange(const QString& folder, const PathInfo& info, bool forceDeepSync);
    void removeModifPathsWithParent(const QString& path);
    void handleDroppedEventsCase();
    void stopLatencyTimer();

    std::recursive_mutex m_mapLock;
    QHash<QString, PathInfo> _monitoredFolders;
    std::recursive_mutex m_bufferLock;
    QList<BufferEntry> _tempBuffer;
    std::recursive_mutex m_listLock;
    QList<KRFSChangeInfo> _modifPathsInOrder;
    std::recursive_mutex m_timerLock;
    ClockTimer* _latencyTimer = nullptr;
    quint64 m_timerGeneration = 0;
    std::unique_ptr<FolderEvents> m_fd;
};
