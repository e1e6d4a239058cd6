/*
 * Gives upload and delete operations a service and counters to talk to that only remember what
 * they were told. An operation asks the links object for a connection and gets the very recorder
 * the test holds, so the test reads back the calls once the operation has run. Each recorder
 * guards its lists with its own mutex and hands out copies, so reading while another thread
 * records is possible.
 */
#pragma once

// Fixtures of the upload and delete tests: a service link that records every request
// with its arguments and answers the monitored folder the test sets, counters that record
// completed files, and the links that hand both out.

#include "service/transfer/KRTransferCountersLink.h"
#include "service/transfer/KRTransferLinks.h"
#include "service/transfer/KRTransferServiceLink.h"

#include <QMutex>
#include <QStringList>

#include <memory>

class RecordingOperationService : public KRTransferServiceLink {
public:
    void forceSetCompletedFiles(const QVariantList& files) override
    {
        // Takes the lock itself instead of calling record(): QMutex is not recursive by default,
        // so record() under this lock would deadlock.
        QMutexLocker locker(&m_lock);
        completedFiles << files;
        calls << QStringLiteral("forceSetCompletedFiles");
    }
    void resetFileBackupState(const QString& filePath, const QString& subscriptionId) override
    {
        record(QStringLiteral("resetFileBackupState %1 %2").arg(filePath, subscriptionId));
    }
    void updateFile(const QString& filePath, const QString& subscriptionId, const QDateTime& dateModified,
                    const QVariant& posixPermissions, const QVariant& macAttributes, const QVariant& isDeleted) override
    {
        // A null date is written as "nil", while an invalid variant becomes an empty string, so
        // its place shows only as an extra space.
        record(QStringLiteral("updateFile %1 %2 %3 %4 %5 %6")
                   .arg(filePath, subscriptionId, dateModified.isNull() ? QStringLiteral("nil") : dateModified.toString(),
                        posixPermissions.toString(), macAttributes.toString(), isDeleted.toString()));
    }
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        QMutexLocker locker(&m_lock);
        if (folder && folder->getId() == subscriptionId)
            return folder;
        return std::nullopt;
    }
    void updateProblemFiles(const QList<KRProblemFileInfo>& files, const QString& subscriptionId,
                            const QString& ownerId) override
    {
        QMutexLocker locker(&m_lock);
        // Files of several calls run together in one list; the call line names only the
        // subscription and the owner.
        problemFiles << files;
        calls << QStringLiteral("updateProblemFiles %1 %2").arg(subscriptionId, ownerId);
    }

    QStringList recorded() const
    {
        QMutexLocker locker(&m_lock);
        return calls;
    }
    QList<KRProblemFileInfo> problems() const
    {
        QMutexLocker locker(&m_lock);
        return problemFiles;
    }
    QVariantList completed() const
    {
        QMutexLocker locker(&m_lock);
        return completedFiles;
    }

    // To be set before an operation runs; a request with another subscription id is answered as if
    // no folder were set.
    std::optional<KRMonitoredFolder> folder;

private:
    void record(const QString& call)
    {
        QMutexLocker locker(&m_lock);
        calls << call;
    }
    mutable QMutex m_lock;
    QStringList calls;
    QList<KRProblemFileInfo> problemFiles;
    QVariantList completedFiles;
};

class RecordingOperationCounters : public KRTransferCountersLink {
public:
    void updateWithCompletedFile(const QString& relativePath) override
    {
        QMutexLocker locker(&m_lock);
        m_completed << relativePath;
    }
    QStringList completed() const
    {
        QMutexLocker locker(&m_lock);
        return m_completed;
    }

private:
    mutable QMutex m_lock;
    QStringList m_completed;
};

class RecordingOperationLinks : public KRTransferLinks {
public:
    std::shared_ptr<KRTransferCountersLink> connectToCounters() override { return counters; }
    std::shared_ptr<KRTransferServiceLink> connectToService() override { return service; }

    // Held by its concrete type so that a test reaches the recorded lists; repeated connects share
    // this one instance.
    std::shared_ptr<RecordingOperationService> service = std::make_shared<RecordingOperationService>();
    std::shared_ptr<RecordingOperationCounters> counters = std::make_shared<RecordingOperationCounters>();
};
