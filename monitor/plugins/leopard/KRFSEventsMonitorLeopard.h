#pragma once

#include "monitor/events/KRFSEventsMonitorProtocol.h"
#include "monitor/plugins/leopard/KRLeopardMonitoredPathInfo.h"

#include <QHash>
#include <QList>
#include <mutex>
#include <QSet>

#include <atomic>
#include <memory>

class FolderEvents;
class QObject;

// The monitor loaded on 10.5: one event stream per watched root, delivered on the main
// thread's event loop once the stream's latency has passed. Pending changes keep their
// order, a change inside a pending folder sitting right after it; a folder with more than
// 20 changed subfolders turns into a deep scan. Dropped events give every root a deep
// scan, and a root that was moved or replaced gets a new stream.
class KRFSEventsMonitorLeopard : public KRFSEventsMonitorProtocol {
public:
    // Event flags of a stream, compared with the whole value.
    static constexpr quint32 kMustScanSubDirs = 0x1;
    static constexpr quint32 kRootChanged = 0x20;

    static KRFSEventsMonitorLeopard* getInstance();

    int addPath(const QString& path, void* userData, bool* isMonitorFull) override;
    void removePath(const QString& path) override;
    std::optional<KRFSChangeInfo> pollForChanges() override;
    void removeFileDescriptor(int descriptor) override;
    bool isFileDescriptorAdded(int descriptor) override;
    bool isPathAdded(const QString& path) override;
    bool implementsKQueue() override;
    void reset(double latency) override;
    void destroy() override;

    // What a stream delivers, on the main thread: a changed folder with its flags.
    void addModifiedPath(const QString& path, quint32 eventType);

private:
    using PathInfo = std::shared_ptr<KRLeopardMonitoredPathInfo>;
    friend class KRLeopardStreamAgent;

    KRFSEventsMonitorLeopard();
    void reschedulePath(const QString& path);
    void handleDroppedEventsCase();
    PathInfo monitoredPathInfoForSubPath(const QString& path);
    PathInfo storedPathInfo(const QString& path);
    QString keyOf(const QString& path, bool caseSensitive) const;
    double latencyOfStream(int watch);
    void addModifiedFolder(const QString& rootPath, const QString& relPath, void* userData, bool caseSensitive,
                           qsizetype index);
    void removeModifiedFolderFromIndex(qsizetype index);

    std::recursive_mutex m_mapLock;
    QHash<QString, PathInfo> _monitoredFolders;
    std::recursive_mutex m_listLock;
    QSet<QString> _modifiedFolders;
    QList<KRFSChangeInfo> _modifiedFoldersInOrder;
    QList<QString> m_keysInOrder; // beside each pending change: its key in the set
    std::atomic<double> _latency{0.0};
    std::unique_ptr<FolderEvents> m_events; // the source of every stream
    QObject* m_agent = nullptr;             // reads the source on the main thread
};
