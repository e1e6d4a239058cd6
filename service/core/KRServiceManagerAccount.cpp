// Web account, restore password and metadata commands.
#include "service/core/KRServiceManager.h"

std::optional<UserInfo> KRServiceManager::getPresentUser()
{
    notAvailable("getPresentUser");
}

std::optional<ClientInfo> KRServiceManager::getPresentClient()
{
    notAvailable("getPresentClient");
}

std::optional<KRWebUserInfo> KRServiceManager::getRemoteUser()
{
    notAvailable("getRemoteUser");
}

void KRServiceManager::createWebUser(const QString& email, bool enableBackupsForWebAccess)
{
    notAvailable("createWebUser");
}

void KRServiceManager::enableWebAccessForNewBackups(bool enable)
{
    notAvailable("enableWebAccessForNewBackups");
}

bool KRServiceManager::getEnableWebAccessForNewBackups()
{
    notAvailable("getEnableWebAccessForNewBackups");
}

qint64 KRServiceManager::getNumberOfFilesOutOfSynch()
{
    notAvailable("getNumberOfFilesOutOfSynch");
}

QDateTime KRServiceManager::getLastCompletedDate()
{
    notAvailable("getLastCompletedDate");
}

bool KRServiceManager::fileTransferProcessorIdle()
{
    notAvailable("fileTransferProcessorIdle");
}

bool KRServiceManager::fileTransferReporterIdle()
{
    notAvailable("fileTransferReporterIdle");
}

void KRServiceManager::setRestorePassword(const QString& password, const QString& oldPassword, KRErrorInfo* outError)
{
    notAvailable("setRestorePassword");
}

bool KRServiceManager::applyRestorePassword(const QString& userId, const QString& password)
{
    notAvailable("applyRestorePassword");
}

std::optional<MetadataInfo> KRServiceManager::getMetadataInfo(const std::optional<MetadataInfo>& metadata, KRErrorInfo* outError)
{
    notAvailable("getMetadataInfo");
}

void KRServiceManager::metadataReady(const QVariantList& metadata)
{
    notAvailable("metadataReady");
}

void KRServiceManager::forceSynchronization(const QString& subscriptionId, const QString& relpath, bool deepSync, bool displayActivity)
{
    notAvailable("forceSynchronization");
}

std::optional<KRMonitoredFolder> KRServiceManager::getFolderWithSubscriptionId(const QString& subscriptionId)
{
    notAvailable("getFolderWithSubscriptionId");
}

std::optional<KRMonitoredFolder> KRServiceManager::getFolderWithMonitorId(const QString& monitorId)
{
    notAvailable("getFolderWithMonitorId");
}

void KRServiceManager::resetKavroRestoredFlag()
{
    notAvailable("resetKavroRestoredFlag");
}
