// The monitor daemon's callbacks.
#include "service/core/KRServiceManager.h"

void KRServiceManager::fileMonitorHasChanges(const QVariantList& changes, const QString& subscriptionId, const QStringList& ignoredFiles)
{
    notAvailable("fileMonitorHasChanges");
}

void KRServiceManager::fileMonitorDidAddFolder(const QVariant& folder)
{
    notAvailable("fileMonitorDidAddFolder");
}

void KRServiceManager::fileMonitorDidRemoveFolder(const QVariant& folder)
{
    notAvailable("fileMonitorDidRemoveFolder");
}

void KRServiceManager::fileMonitorBeginScanning(const QString& folderPath, const QString& subscriptionId)
{
    notAvailable("fileMonitorBeginScanning");
}

void KRServiceManager::fileMonitorEndScanning(const QString& folderPath, const QString& subscriptionId, const QString& subscriptionPath, quint64 folderSize)
{
    notAvailable("fileMonitorEndScanning");
}

void KRServiceManager::filesForUploadNumber(qint64 numberOfFiles, const KRMonitoredFolder& monitoredFolder)
{
    notAvailable("filesForUploadNumber");
}

qint32 KRServiceManager::addTransfers(const QVariantList& transfers, qint32 operationType)
{
    notAvailable("addTransfers");
}

void KRServiceManager::updateProblemFiles(const QVariantList& problemFiles, const QString& subscriptionId, const QString& ownerId)
{
    notAvailable("updateProblemFiles");
}

bool KRServiceManager::hasShareWritePermission(const QString& shareId)
{
    notAvailable("hasShareWritePermission");
}

bool KRServiceManager::hasFolderSizeToBeCalculatedForFolderWithSubscriptionId(const QString& subscriptionId)
{
    notAvailable("hasFolderSizeToBeCalculatedForFolderWithSubscriptionId");
}

void KRServiceManager::suspendSubscription(const QString& subscriptionId)
{
    notAvailable("suspendSubscription");
}

void KRServiceManager::reinstantiateSubscription(const QString& subscriptionId)
{
    notAvailable("reinstantiateSubscription");
}

bool KRServiceManager::isSubfolderDeleted(const QString& shareId, const QString& relpath)
{
    notAvailable("isSubfolderDeleted");
}
