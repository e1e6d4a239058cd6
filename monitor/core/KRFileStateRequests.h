#pragma once

#include "monitor/core/KRFileStateScheduler.h"

#include <QDateTime>
#include <mutex>
#include <QString>
#include <QVariant>

#include <memory>

class KRHistoryManager;

// The service's requests about single files: they keep the file rows of the
// change-history database in step with what the service and the appliance did, so that
// the next scan neither misses a local change nor reports the service's own writes back.
// All of them run on the server's connection thread.
//
// The requests that need the roots go through the installed scheduler; while none is
// installed there are no roots, and they answer as for an unknown subscription.
class KRFileStateRequests {
public:
    static KRFileStateRequests* getInstance();
    // Tests make their own on a database of their own.
    explicit KRFileStateRequests(KRHistoryManager* historyManager);

    void setScheduler(std::shared_ptr<KRFileStateScheduler> scheduler);
    std::shared_ptr<KRFileStateScheduler> getScheduler() const;

    // YES when the local file has changes the appliance does not have.
    bool needsReport(const QString& subscriptionId, const QString& filePath, qint32 shareType);
    // The service has written (or deleted) a local file.
    void updateFile(const QString& filePath, const QString& subscriptionId, const QDateTime& dateModified,
                    const QVariant& posixPermissions, const QVariant& macAttributes, const QVariant& isDeleted);
    // The file's upload has to be done again.
    void resetFileBackupState(const QString& filePath, const QString& subscriptionId);
    // The appliance has these files: "monId", "relPath", "changeType".
    void setCompletedFiles(const QVariantList& files);
    // The appliance has asked for these files: "url", "relPath", "subscriptionId",
    // "transaction".
    void filesGet(const QVariantList& files);

    // Update masks of the file rows written here.
    static constexpr quint32 kStateMask = 0x130; // BackupState, URL, FileTransaction
    static constexpr quint32 kCompletedMask = 0x530; // the same plus LastUploadTimestamp
    static constexpr quint32 kWrittenMask = 0x1F6; // Timestamp to FileTransaction but the change type

    // The parent id of a file row: the folder id of its folder.
    static QString parentIdOfPath(const QString& relPath);
    // The folder part of a relative path ("" for a file directly in the root).
    static QString parentRelPath(const QString& relPath);

private:
    // The root's path made relative, or a null text when the path does not lie below
    // the root: a path cut by the root's length alone, or one that climbs out with "..",
    // could name another file's row.
    static QString relativePathInRoot(const QString& filePath, const QString& rootPath);
    void enqueueFileFolder(KRFileStateScheduler& scheduler, KRFileStateRootFolder& root, const QString& relPath);

    KRHistoryManager* m_historyManager;
    mutable std::mutex m_schedulerLock;
    std::shared_ptr<KRFileStateScheduler> m_scheduler;
};
