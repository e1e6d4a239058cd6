// The file orders the appliance pushes through its work queue.
#include "service/core/KRServiceManager.h"

void KRServiceManager::fileDelete(const QString& subscriptionId, const QString& relpath)
{
    notAvailable("fileDelete");
}

void KRServiceManager::fileDeleteWithCookie(const QString& subscriptionId, const QString& relpath, const QVariant& confirmationCookie)
{
    notAvailable("fileDeleteWithCookie");
}

void KRServiceManager::fileDeleteWithTimestamp(const QString& subscriptionId, const QString& relpath, const QVariant& timestamp, const QVariant& confirmationCookie)
{
    notAvailable("fileDeleteWithTimestamp");
}

void KRServiceManager::fileGet(const QString& subscriptionId, const QString& relpath, const QString& liaisonUrl)
{
    notAvailable("fileGet");
}

void KRServiceManager::fileGetThumbnail(const QString& subscriptionId, const QString& relpath, qint32 width, qint32 height)
{
    notAvailable("fileGetThumbnail");
}

void KRServiceManager::fileList(const QString& monitorId, const QString& relpath, const QVariant& token, const QVariantList& list)
{
    notAvailable("fileList");
}

void KRServiceManager::filePut(const QString& subscriptionId, const QString& relpath, const QVariantMap& fileAttributes, const QString& liaisonUrl)
{
    notAvailable("filePut");
}

void KRServiceManager::filesPut(const QVariantList& filePutInfos)
{
    notAvailable("filesPut");
}

void KRServiceManager::fileSetAttrs(const QString& subscriptionId, const QString& relpath, const QVariantMap& fileAttributes)
{
    notAvailable("fileSetAttrs");
}

void KRServiceManager::filesGet(const QVariantList& fileGetInfos)
{
    notAvailable("filesGet");
}

void KRServiceManager::setCompletedFiles(const QVariant& completedFiles)
{
    notAvailable("setCompletedFiles");
}

void KRServiceManager::setCompletedFilesList(const QVariant& first, const QVariant& completedFiles)
{
    notAvailable("setCompletedFilesList");
}

void KRServiceManager::getChanges(qint32 batchSize)
{
    notAvailable("getChanges");
}
