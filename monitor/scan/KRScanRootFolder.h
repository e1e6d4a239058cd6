#pragma once

#include <QDateTime>
#include <QString>

class KRFolder;
class KRFolderEventRegistry;
class KRScanCollector;

// What the folder scan and the per-file check need of their monitored root folder. The
// root folder owns the tree, the changes processor and the exclusion lists; calls come
// from the root's sync thread and its changes-processor worker.
class KRScanRootFolder {
public:
    virtual ~KRScanRootFolder() = default;

    virtual bool getIsAborted() const = 0;
    virtual QString getPath() const = 0;
    virtual bool volumeIgnoresOwnership() const = 0;
    // relPath relative to the root, without a leading "/".
    virtual bool containsExcludedFolder(const QString& relPath) const = 0;
    // Whether the folder at this absolute path is excluded (the test of a file's folder).
    virtual bool containsExcludedFile(const QString& folderPath) const = 0;
    virtual void addInvisibleFolder(const QString& relPath) = 0;
    virtual bool hasFolderInvisibleParent(const QString& relPath) const = 0;
    virtual void updateFolderSize(quint64 bytes) = 0;
    virtual KRScanCollector* getChangesProcessor() = 0;
    // The top node of the tree.
    virtual KRFolder* getFolder() = 0;

    // Event registration; a null registry means no event source is loaded.
    virtual KRFolderEventRegistry* getEventRegistry() = 0;
    virtual bool getUsesKQueue() const = 0;
    virtual void setUsesKQueue(bool usesKQueue) = 0;
    virtual void setLastSynchDate(const QDateTime& date) = 0;
    // The scan interval of the root's record, in seconds.
    virtual void setScanTime(double seconds) = 0;

    // Queues a later sync of a node with the scheduler (once per node and date; a queued
    // shallow request becomes deep when a deep one for the same node and date arrives).
    virtual void enqueueSyncFolder(KRFolder* folder, bool deepSync, const QDateTime& date) = 0;
};
