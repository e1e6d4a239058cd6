// The folder, restore and share commands of the desktop programs.
#include "service/core/KRServiceManager.h"

void KRServiceManager::addFolderToBackup(const QString& folderPath, const std::optional<KRMonitoredFolder>& monitoredFolder)
{
    notAvailable("addFolderToBackup");
}

void KRServiceManager::removeFolderFromBackup(const QString& folderPath)
{
    notAvailable("removeFolderFromBackup");
}

void KRServiceManager::removeFoldersFromBackup(const QStringList& folderPaths)
{
    notAvailable("removeFoldersFromBackup");
}

void KRServiceManager::addMonitoredFolder(const std::optional<KRMonitoredFolder>& monitoredFolder)
{
    notAvailable("addMonitoredFolder");
}

void KRServiceManager::downloadFile(const QString& shareId, const QString& localPath, const QString& relpath, const QVariant& transaction)
{
    notAvailable("downloadFile");
}

void KRServiceManager::downloadFolder(const std::optional<KRMonitoredFolder>& monitoredFolder, const QString& relpath)
{
    notAvailable("downloadFolder");
}

void KRServiceManager::enableWebAccessForShare(const std::optional<ShareInfo>& share, bool enable)
{
    notAvailable("enableWebAccessForShare");
}

void KRServiceManager::purgeDeleted(const QString& shareId, const QStringList& folderList)
{
    notAvailable("purgeDeleted");
}

void KRServiceManager::purgeVersions(const QString& shareId, const QStringList& items, bool areFolders)
{
    notAvailable("purgeVersions");
}

void KRServiceManager::revertFile(const QString& shareId, const QString& relpath, const QString& versionId)
{
    notAvailable("revertFile");
}

void KRServiceManager::undelete(const QString& shareId, const QString& relpath, bool isFolder)
{
    notAvailable("undelete");
}

void KRServiceManager::postShare(const QString& shareId, const std::optional<ShareInfo>& share)
{
    notAvailable("postShare");
}

void KRServiceManager::deleteShare(const QString& shareId)
{
    notAvailable("deleteShare");
}

void KRServiceManager::deleteMonitor(const QString& monitorId)
{
    notAvailable("deleteMonitor");
}

void KRServiceManager::unsubscribe(const QString& subscriptionId)
{
    notAvailable("unsubscribe");
}

void KRServiceManager::synchronize(const std::optional<KRMonitoredFolder>& monitoredFolder)
{
    notAvailable("synchronize");
}

void KRServiceManager::stopRestoring(const std::optional<SubscriptionInfo>& subscription)
{
    notAvailable("stopRestoring");
}

void KRServiceManager::getFileList(const QString& shareId, const QString& folderId)
{
    notAvailable("getFileList");
}

void KRServiceManager::modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId)
{
    notAvailable("modifyExcludedFolders");
}

bool KRServiceManager::isFolderInsideExcludedFolders(const QString& path)
{
    notAvailable("isFolderInsideExcludedFolders");
}

std::optional<KRFolderTransferInformation> KRServiceManager::getFolderUploadTransferInformation(const QString& subscriptionId)
{
    notAvailable("getFolderUploadTransferInformation");
}

QVariantList KRServiceManager::getFoldersTransferInformation()
{
    notAvailable("getFoldersTransferInformation");
}

void KRServiceManager::contextualMenuAddFoldersToBackup(const QStringList& folderList)
{
    notAvailable("contextualMenuAddFoldersToBackup");
}

void KRServiceManager::contextualMenuAddSharesViaWeb(const QStringList& folderList)
{
    notAvailable("contextualMenuAddSharesViaWeb");
}

void KRServiceManager::contextualMenuAddSharesViaLAN(const QStringList& folderList)
{
    notAvailable("contextualMenuAddSharesViaLAN");
}

void KRServiceManager::contextualMenuViewFolder(const QString& folder, const QString& shareId, const QString& subscriptionId, qint32 shareType)
{
    notAvailable("contextualMenuViewFolder");
}
