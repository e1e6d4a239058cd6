#pragma once

// The service messages the browser tabs send, in one place: the tabs call these and the
// client's link forwards each to KavroService unchanged (ServiceAccessPoint). Tests put a
// recording stand-in in its place with setInstance(). A message the link cannot deliver
// raises KRException in the caller, which catches it at its edge.

#include "core/records/KRFolderTransferInformation.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"

#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

class QObject;

class KRBrowserService {
public:
    virtual ~KRBrowserService() = default;
    static KRBrowserService* getInstance();
    // Tests: their own stand-in (null puts the link back).
    static void setInstance(std::shared_ptr<KRBrowserService> service);

    virtual std::optional<ClientInfo> getPresentClient() = 0;
    virtual std::optional<UserInfo> getPresentUser() = 0;
    virtual std::optional<KRWebUserInfo> getRemoteUser() = 0;
    virtual QVariantList listClientsFromCache() = 0;
    virtual QVariantList listLocalUsersFromCache() = 0;
    virtual QVariantList listRemoteUsersFromCache() = 0;
    virtual QVariantList listClientSubscriptionsFromCache(const QString& clientId) = 0;
    virtual QVariantList listMonitorsFromCache() = 0;
    virtual QVariantList listSharesFromCache() = 0;
    virtual QVariantList getFoldersTransferInformation() = 0;
    virtual std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) = 0;
    virtual std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString& monitorId) = 0;

    virtual void getFileList(const QString& shareId, const QString& folderId) = 0;
    virtual void downloadFile(const QString& shareId, const QString& localPath, const QString& relpath,
                              const QVariant& transaction) = 0;
    virtual void downloadFolder(const KRMonitoredFolder& folder, const QString& relpath) = 0;
    virtual void revertFile(const QString& shareId, const QString& relpath, const QString& versionId) = 0;
    virtual void undelete(const QString& shareId, const QString& relpath, bool isFolder) = 0;
    virtual void purgeDeleted(const QString& shareId, const QStringList& folderList) = 0;
    virtual void purgeVersions(const QString& shareId, const QStringList& items, bool areFolders) = 0;
    virtual void stopRestoring(const SubscriptionInfo& subscription) = 0;
    virtual void forceSynchronization(const QString& subscriptionId, const QString& relpath, bool deepSync,
                                      bool displayActivity) = 0;
    virtual void deleteMonitor(const QString& monitorId) = 0;
    virtual void deleteShare(const QString& shareId) = 0;
    virtual void modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId) = 0;
    // The Sharing tab's share actions.
    virtual void postShare(const QString& parentShareId, const ShareInfo& share) = 0;
    virtual void synchronize(const KRMonitoredFolder& folder) = 0;
    virtual void unsubscribe(const QString& subscriptionId) = 0;
};
