/*
 * Pairs an abstract interface with a proxy that implements it by sending. A call on the proxy goes
 * to send with the interface's method pointer and the arguments in declared order, and
 * protocolTable links that same pointer to a selector and options. A new message therefore needs
 * three matching parts: a pure virtual method, a proxy override and a table entry.
 */
#pragma once

#include "core/records/KRMonitoredFolder.h"
#include "platform/ipc/Connection.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// What the folder-monitor daemon tells and asks the service, on the service's name
// "KavroService". Only the root monitor calls it. Arrays of records are lists of coded
// records (codableVariant); only the three questions wait for an answer.
class KRMonitorManagerDelegateProtocol {
public:
    virtual ~KRMonitorManagerDelegateProtocol() = default;

    // A scan's changes (FileChangeInfo) and the paths of the files it will not send.
    virtual void fileMonitorHasChanges(const QVariantList& changes, const QString& subscriptionId,
                                       const QStringList& ignoredFiles) = 0;
    // The QVariant hides the record's type from the compiler, unlike filesForUploadNumber, which
    // takes a KRMonitoredFolder, so a wrong value here still compiles.
    virtual void fileMonitorDidAddFolder(const QVariant& folder) = 0;
    virtual void fileMonitorDidRemoveFolder(const QVariant& folder) = 0;
    // Oneway, so a return does not show that the service has already noted the start of the scan.
    virtual void fileMonitorBeginScanning(const QString& folderPath, const QString& subscriptionId) = 0;
    // The folder size in bytes; all bits set: not calculated.
    virtual void fileMonitorEndScanning(const QString& folderPath, const QString& subscriptionId,
                                        const QString& subscriptionPath, quint64 folderSize) = 0;
    virtual void filesForUploadNumber(qint64 numberOfFiles, const KRMonitoredFolder& monitoredFolder) = 0;
    // Transfers (KRFileTransferInformation); operation 0 upload, 1 download, 2 local
    // delete. Oneway: the sender gets 0.
    virtual qint32 addTransfers(const QVariantList& transfers, qint32 operationType) = 0;
    // Problem files (KRProblemFileInfo); the owner id is the owner's uid as decimal text.
    virtual void updateProblemFiles(const QVariantList& problemFiles, const QString& subscriptionId,
                                    const QString& ownerId) = 0;
    // Blocks the calling monitor thread until the service has answered, as do the other two bool
    // questions.
    virtual bool hasShareWritePermission(const QString& shareId) = 0;
    virtual bool hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(const QString& subscriptionId) = 0;
    // No result comes back, so the monitor cannot tell from the return that the subscription is
    // already suspended.
    virtual void suspendSubscription(const QString& subscriptionId) = 0;
    virtual void reinstantiateSubscription(const QString& subscriptionId) = 0;
    virtual bool isSubfolderDeleted(const QString& shareId, const QString& relpath) = 0;
    // Takes a whole list in one message; the sender is not told which of the folders were dealt
    // with.
    virtual void purgeDeleted(const QString& shareId, const QStringList& folderList) = 0;

    // Only declared here, since its body names the proxy class, which is defined further down.
    static const ProtocolTable<KRMonitorManagerDelegateProtocol>& protocolTable();
};

// Adds no state of its own: construction and the link come from DistantObject, whose constructors
// it inherits.
class KRMonitorManagerDelegateProxy : public KRMonitorManagerDelegateProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    using P = KRMonitorManagerDelegateProtocol;

    void fileMonitorHasChanges(const QVariantList& changes, const QString& subscriptionId,
                               const QStringList& ignoredFiles) override
    {
        send(&P::fileMonitorHasChanges, changes, subscriptionId, ignoredFiles);
    }
    void fileMonitorDidAddFolder(const QVariant& folder) override { send(&P::fileMonitorDidAddFolder, folder); }
    void fileMonitorDidRemoveFolder(const QVariant& folder) override { send(&P::fileMonitorDidRemoveFolder, folder); }
    void fileMonitorBeginScanning(const QString& folderPath, const QString& subscriptionId) override
    {
        send(&P::fileMonitorBeginScanning, folderPath, subscriptionId);
    }
    void fileMonitorEndScanning(const QString& folderPath, const QString& subscriptionId,
                                const QString& subscriptionPath, quint64 folderSize) override
    {
        // The size goes out unchanged. The mark for an uncalculated size is 18446744073709551615,
        // and adding 1 to it wraps to 0, so a receiver must test for it before doing sums; 0
        // itself is an ordinary size.
        send(&P::fileMonitorEndScanning, folderPath, subscriptionId, subscriptionPath, folderSize);
    }
    void filesForUploadNumber(qint64 numberOfFiles, const KRMonitoredFolder& monitoredFolder) override
    {
        send(&P::filesForUploadNumber, numberOfFiles, monitoredFolder);
    }
    qint32 addTransfers(const QVariantList& transfers, qint32 operationType) override
    {
        // The 0 returned here is no sign of success: three uploads sent with operation 0 give the
        // same result whether or not the service takes them.
        return send(&P::addTransfers, transfers, operationType);
    }
    void updateProblemFiles(const QVariantList& problemFiles, const QString& subscriptionId,
                            const QString& ownerId) override
    {
        // The owner travels as text, so uid 501 is passed as "501".
        send(&P::updateProblemFiles, problemFiles, subscriptionId, ownerId);
    }
    bool hasShareWritePermission(const QString& shareId) override { return send(&P::hasShareWritePermission, shareId); }
    bool hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        return send(&P::hasFolderSizeToBeCalculatedForFolderWithSubscriptionId, subscriptionId);
    }
    void suspendSubscription(const QString& subscriptionId) override { send(&P::suspendSubscription, subscriptionId); }
    void reinstantiateSubscription(const QString& subscriptionId) override
    {
        send(&P::reinstantiateSubscription, subscriptionId);
    }
    bool isSubfolderDeleted(const QString& shareId, const QString& relpath) override
    {
        // Returning send's result is meaningful because the table entry for this message waits for
        // a reply.
        return send(&P::isSubfolderDeleted, shareId, relpath);
    }
    void purgeDeleted(const QString& shareId, const QStringList& folderList) override
    {
        send(&P::purgeDeleted, shareId, folderList);
    }
};
