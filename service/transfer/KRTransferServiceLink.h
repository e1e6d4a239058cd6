#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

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
};
