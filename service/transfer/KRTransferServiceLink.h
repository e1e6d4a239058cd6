#pragma once

#include "core/records/KRMonitoredFolder.h"
#include "core/records/KRProblemFileInfo.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

// What a transfer operation asks of the service manager ("KavroService" inside the
// process), each passed on to the folder monitor daemon.
class KRTransferServiceLink {
public:
    virtual ~KRTransferServiceLink() = default;

    // Dictionaries with "changeType", "monId" and "relPath": files the appliance already
    // holds, to be marked backed up.
    virtual void forceSetCompletedFiles(const QVariantList& files) = 0;
    // The local file is to be backed up again.
    virtual void resetFileBackupState(const QString& filePath, const QString& subscriptionId) = 0;
    // The state the service itself gave a file (put in place or removed), so that the
    // next scan does not report it. The numbers are number objects, any of them null.
    virtual void updateFile(const QString& filePath, const QString& subscriptionId, const QDateTime& dateModified,
                            const QVariant& posixPermissions, const QVariant& macAttributes,
                            const QVariant& isDeleted) = 0;

    // The monitored folder of a subscription; none when the service has none. Without it
    // no local path of the subscription can be checked, so nothing there is removed.
    virtual std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId)
    {
        (void)subscriptionId;
        return std::nullopt;
    }
    // Files of the subscription that could not be backed up, for the owner (a user id as
    // decimal text): kept and shown to the client.
    virtual void updateProblemFiles(const QList<KRProblemFileInfo>& problemFiles, const QString& subscriptionId,
                                    const QString& ownerId)
    {
        (void)problemFiles, (void)subscriptionId, (void)ownerId;
    }
    // The owner's number of problem files of the subscription changed (one was cleared).
    virtual void sendProblemFilesNumberToClient(qint32 number, const QString& subscriptionId, const QString& ownerId)
    {
        (void)number, (void)subscriptionId, (void)ownerId;
    }
    // Whether the local file has changes the appliance has not been told of yet (share
    // type 0 or 1), so that putting another version in its place would lose them. A link
    // that cannot ask the monitor answers yes: the local file is kept.
    virtual bool needsReport(const QString& subscriptionId, const QString& filePath, qint32 shareType)
    {
        (void)subscriptionId, (void)filePath, (void)shareType;
        return true;
    }
};
