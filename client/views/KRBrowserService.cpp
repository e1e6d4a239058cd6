/*
 * Carries the tabs' requests to the service through the shared access point. getInstance() hands
 * out the installed replacement if there is one, else a single link object that holds no state of
 * its own. The link's methods mostly pass a member of KRConnectionProtocol and their arguments to
 * forward(), and return its result where there is one. Nothing is caught here, so an exception
 * from the access point reaches the caller. A new message needs a pure virtual in the interface,
 * an override here and a protocol member to forward to.
 */
#include "client/views/KRBrowserService.h"

#include "client/shell/ServiceAccessPoint.h"

namespace {

// The client's link to the service.
class KRServiceLink : public KRBrowserService {
public:
    std::optional<ClientInfo> getPresentClient() override { return link()->forward(&KRConnectionProtocol::getPresentClient); }
    std::optional<UserInfo> getPresentUser() override { return link()->forward(&KRConnectionProtocol::getPresentUser); }
    std::optional<KRWebUserInfo> getRemoteUser() override { return link()->forward(&KRConnectionProtocol::getRemoteUser); }
    QVariantList listClientsFromCache() override { return link()->forward(&KRConnectionProtocol::listClientsFromCache); }
    QVariantList listLocalUsersFromCache() override { return link()->forward(&KRConnectionProtocol::listLocalUsersFromCache); }
    QVariantList listRemoteUsersFromCache() override { return link()->forward(&KRConnectionProtocol::listRemoteUsersFromCache); }
    QVariantList listClientSubscriptionsFromCache(const QString& clientId) override
    {
        return link()->forward(&KRConnectionProtocol::listClientSubscriptionsFromCache, clientId);
    }
    QVariantList listMonitorsFromCache() override { return link()->forward(&KRConnectionProtocol::listMonitorsFromCache); }
    QVariantList listSharesFromCache() override { return link()->forward(&KRConnectionProtocol::listSharesFromCache); }
    QVariantList getFoldersTransferInformation() override
    {
        return link()->forward(&KRConnectionProtocol::getFoldersTransferInformation);
    }
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        return link()->forward(&KRConnectionProtocol::getFolderWithSubscriptionId, subscriptionId);
    }
    std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString& monitorId) override
    {
        return link()->forward(&KRConnectionProtocol::getFolderWithMonitorId, monitorId);
    }
    // Goes through the access point's own getFileList() instead of forward(), so a change to
    // forward() does not necessarily cover it.
    void getFileList(const QString& shareId, const QString& folderId) override { link()->getFileList(shareId, folderId); }
    void downloadFile(const QString& shareId, const QString& localPath, const QString& relpath,
                      const QVariant& transaction) override
    {
        // The share, local path and relative path are all strings, so swapping two of them still
        // compiles; keep the order the protocol declares.
        link()->forward(&KRConnectionProtocol::downloadFile, shareId, localPath, relpath, transaction);
    }
    void downloadFolder(const KRMonitoredFolder& folder, const QString& relpath) override
    {
        // The folder is wrapped in an optional for the protocol call; as it comes in by reference,
        // the optional is always filled.
        link()->forward(&KRConnectionProtocol::downloadFolder, std::optional<KRMonitoredFolder>(folder), relpath);
    }
    void revertFile(const QString& shareId, const QString& relpath, const QString& versionId) override
    {
        link()->forward(&KRConnectionProtocol::revertFile, shareId, relpath, versionId);
    }
    void undelete(const QString& shareId, const QString& relpath, bool isFolder) override
    {
        link()->forward(&KRConnectionProtocol::undelete, shareId, relpath, isFolder);
    }
    void purgeDeleted(const QString& shareId, const QStringList& folderList) override
    {
        link()->forward(&KRConnectionProtocol::purgeDeleted, shareId, folderList);
    }
    void purgeVersions(const QString& shareId, const QStringList& items, bool areFolders) override
    {
        // One flag covers the whole list, so files and folders have to be purged in separate
        // calls.
        link()->forward(&KRConnectionProtocol::purgeVersions, shareId, items, areFolders);
    }
    void stopRestoring(const SubscriptionInfo& subscription) override
    {
        link()->forward(&KRConnectionProtocol::stopRestoring, std::optional<SubscriptionInfo>(subscription));
    }
    void forceSynchronization(const QString& subscriptionId, const QString& relpath, bool deepSync,
                              bool displayActivity) override
    {
        link()->forward(&KRConnectionProtocol::forceSynchronization, subscriptionId, relpath, deepSync, displayActivity);
    }
    void deleteMonitor(const QString& monitorId) override { link()->forward(&KRConnectionProtocol::deleteMonitor, monitorId); }
    void deleteShare(const QString& shareId) override { link()->forward(&KRConnectionProtocol::deleteShare, shareId); }
    void modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId) override
    {
        // The list comes first and the id second, the reverse of purgeDeleted().
        link()->forward(&KRConnectionProtocol::modifyExcludedFolders, excludedFolders, subscriptionId);
    }
    void postShare(const QString& parentShareId, const ShareInfo& share) override
    {
        link()->forward(&KRConnectionProtocol::postShare, parentShareId, std::optional<ShareInfo>(share));
    }
    void synchronize(const KRMonitoredFolder& folder) override
    {
        link()->forward(&KRConnectionProtocol::synchronize, std::optional<KRMonitoredFolder>(folder));
    }
    void unsubscribe(const QString& subscriptionId) override
    {
        link()->forward(&KRConnectionProtocol::unsubscribe, subscriptionId);
    }

private:
    // Looked up for each message instead of kept, so the link holds no pointer of its own.
    static ServiceAccessPoint* link() { return ServiceAccessPoint::getInstance(); }
};

std::shared_ptr<KRBrowserService>& installed()
{
    // Created empty on first use, which avoids depending on the order in which static objects of
    // different source files are initialised. The returned reference lets setInstance() replace
    // the pointer.
    static std::shared_ptr<KRBrowserService> service;
    return service;
}

} // namespace

KRBrowserService* KRBrowserService::getInstance()
{
    static KRServiceLink link;
    // The result is a plain pointer that does not keep a replacement alive, so it should not be
    // held across a call to setInstance().
    return installed() ? installed().get() : &link;
}

void KRBrowserService::setInstance(std::shared_ptr<KRBrowserService> service)
{
    // The previous replacement loses this owner and is destroyed if it was the last; null makes
    // getInstance() return the link again.
    installed() = std::move(service);
}
