/*
 * Lets tests drive a tab controller without an appliance and read back what it did. Queries are
 * answered from lists and maps that the test fills, while commands are written as text into one
 * ordered list, so a test compares strings. The records builders make the data for both sides. The
 * test tab adds an in-memory tree and two outlines to the common controller, and the fixture puts
 * the recording service and scripted dialogs into process-wide singletons. These are filled before
 * each test and emptied after it, so a derived fixture must run the base setup first and the base
 * teardown last.
 */
#pragma once

// The browser's unit-test fixture: a recording stand-in for the service, answered
// dialogs, a common tab over two real outlines, and builders of the appliance's records.

#include "client/views/KRBrowserDialogs.h"
#include "client/shell/KRShellHooks.h"
#include "client/views/KRBrowserService.h"
#include "client/views/KRCommonTabController.h"
#include "client/views/KRContainerController.h"
#include "client/views/KRDetailsController.h"

#include "testing/QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

// Records every message as one line: "selector:arg1:arg2".
class RecordingBrowserService : public KRBrowserService {
public:
    // Holds commands in the order they were sent. The cache getters and folder lookups write
    // nothing here, so a test can clear the list after setup and then compare it whole.
    QStringList calls;
    std::optional<ClientInfo> presentClient;
    std::optional<UserInfo> presentUser;
    // Entries are records wrapped as variants, as codableVariant makes them, not the record types
    // themselves.
    QVariantList clients, localUsers, subscriptions, monitors, shares, transfers;
    QHash<QString, KRMonitoredFolder> foldersByMonitor;
    QHash<QString, KRMonitoredFolder> foldersBySubscription;
    std::optional<KRMonitoredFolder> lastDownloadedFolder;

    std::optional<ClientInfo> getPresentClient() override { return presentClient; }
    std::optional<UserInfo> getPresentUser() override { return presentUser; }
    std::optional<KRWebUserInfo> getRemoteUser() override { return std::nullopt; }
    QVariantList listClientsFromCache() override { return clients; }
    QVariantList listLocalUsersFromCache() override { return localUsers; }
    QVariantList listRemoteUsersFromCache() override { return {}; }
    // The client id is ignored: whichever client is asked about, the one prepared list is
    // returned.
    QVariantList listClientSubscriptionsFromCache(const QString&) override { return subscriptions; }
    QVariantList listMonitorsFromCache() override { return monitors; }
    QVariantList listSharesFromCache() override { return shares; }
    QVariantList getFoldersTransferInformation() override { return transfers; }
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        // The check comes first because value() on a missing key would return a default-made
        // folder, which a caller could not tell from a known one. The key must match exactly,
        // letter case included.
        if (foldersBySubscription.contains(subscriptionId))
            return foldersBySubscription.value(subscriptionId);
        return std::nullopt;
    }
    std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString& monitorId) override
    {
        if (foldersByMonitor.contains(monitorId))
            return foldersByMonitor.value(monitorId);
        return std::nullopt;
    }
    void getFileList(const QString& shareId, const QString& folderId) override
    {
        // An empty folder id stands for the root of the backup and leaves a trailing colon: share
        // s1 gives "getFileList:s1:", and its folder Letters gives "getFileList:s1:Letters".
        calls.append(QStringLiteral("getFileList:%1:%2").arg(shareId, folderId));
    }
    void downloadFile(const QString& shareId, const QString& localPath, const QString& relpath,
                      const QVariant& transaction) override
    {
        // The transaction is flattened to text, so a null variant leaves the last field empty.
        calls.append(QStringLiteral("downloadFile:%1:%2:%3:%4").arg(shareId, localPath, relpath, transaction.toString()));
    }
    void downloadFolder(const KRMonitoredFolder& folder, const QString& relpath) override
    {
        // The recorded line carries only the path, so the whole folder is kept for tests that
        // check its other fields. A later download replaces it.
        lastDownloadedFolder = folder;
        calls.append(QStringLiteral("downloadFolder:%1:%2").arg(folder.getPath(), relpath));
    }
    void revertFile(const QString& shareId, const QString& relpath, const QString& versionId) override
    {
        calls.append(QStringLiteral("revertFile:%1:%2:%3").arg(shareId, relpath, versionId));
    }
    void revertFileReplacingChanges(const QString& shareId, const QString& relpath, const QString& versionId) override
    {
        calls.append(QStringLiteral("revertFileReplacingChanges:%1:%2:%3").arg(shareId, relpath, versionId));
    }
    void undelete(const QString& shareId, const QString& relpath, bool isFolder) override
    {
        // The first arg call fills both strings in one go and the second fills the marker that is
        // left. A bool is written as a number, so a folder ends the line with 1 and a file with 0.
        calls.append(QStringLiteral("undelete:%1:%2:%3").arg(shareId, relpath).arg(isFolder));
    }
    void purgeDeleted(const QString& shareId, const QStringList& folderList) override
    {
        calls.append(QStringLiteral("purgeDeleted:%1:%2").arg(shareId, folderList.join(QLatin1Char(','))));
    }
    void purgeVersions(const QString& shareId, const QStringList& items, bool areFolders) override
    {
        calls.append(QStringLiteral("purgeVersions:%1:%2:%3").arg(shareId, items.join(QLatin1Char(','))).arg(areFolders));
    }
    void stopRestoring(const SubscriptionInfo& subscription) override
    {
        calls.append(QStringLiteral("stopRestoring:%1").arg(subscription.getId()));
    }
    void forceSynchronization(const QString& subscriptionId, const QString& relpath, bool deepSync,
                              bool displayActivity) override
    {
        // For example, a deep synchronisation of Old in sub1 without displayed activity is
        // recorded as "forceSynchronization:sub1:Old:1:0".
        calls.append(QStringLiteral("forceSynchronization:%1:%2:%3:%4").arg(subscriptionId, relpath).arg(deepSync).arg(displayActivity));
    }
    void deleteMonitor(const QString& monitorId) override { calls.append(QStringLiteral("deleteMonitor:%1").arg(monitorId)); }
    void deleteShare(const QString& shareId) override { calls.append(QStringLiteral("deleteShare:%1").arg(shareId)); }
    void modifyExcludedFolders(const QVariantList& excludedFolders, const QString& subscriptionId) override
    {
        // Only the excludedRelpath of each entry is recorded, so a test does not see other keys
        // such as wasPurgedFlag in the line. The paths come before the subscription id: Work and
        // Old in sub1 give "modifyExcludedFolders:Work,Old:sub1".
        QStringList paths;
        for (const QVariant& entry : excludedFolders)
            paths.append(entry.toMap().value(QStringLiteral("excludedRelpath")).toString());
        calls.append(QStringLiteral("modifyExcludedFolders:%1:%2").arg(paths.join(QLatin1Char(',')), subscriptionId));
    }
    void postShare(const QString& parentShareId, const ShareInfo& share) override
    {
        // The line below names only the parent and the share's id; the full record is kept here,
        // in the same order as the calls.
        postedShares.append(share);
        calls.append(QStringLiteral("postShare:%1:%2").arg(parentShareId, share.getId()));
    }
    void synchronize(const KRMonitoredFolder& folder) override
    {
        synchronizedFolders.append(folder);
        calls.append(QStringLiteral("synchronize:%1").arg(folder.getPath()));
    }
    void unsubscribe(const QString& subscriptionId) override { calls.append(QStringLiteral("unsubscribe:%1").arg(subscriptionId)); }
    QList<ShareInfo> postedShares;
    QList<KRMonitoredFolder> synchronizedFolders;
};

namespace records {

inline UserInfo user(const QString& id, const QString& name, const QString& clientId)
{
    UserInfo user;
    user.setId(id);
    user.setName(name);
    user.setClientId(clientId);
    return user;
}

inline ClientInfo client(const QString& id, const QString& name)
{
    ClientInfo client;
    client.setId(id);
    client.setName(name);
    return client;
}

inline ShareInfo share(const QString& id, const QString& name, const QString& creator, qint32 type = 0,
                       qint32 permission = 0, const QString& relpath = QString())
{
    ShareInfo share;
    share.setId(id);
    share.setName(name);
    share.setLocalCreatorId(creator);
    share.setShareType(type);
    share.setSharePermission(permission);
    // The monitor id is derived from the share id, so s1 belongs to mon-s1. A share lying inside
    // another backup needs its monitor id set again by the test, or it will not match that backup.
    share.setMonitorId(QStringLiteral("mon-") + id);
    share.setRelpath(relpath);
    return share;
}

inline SubscriptionInfo subscription(const QString& id, const QString& shareId, const QString& monitorId, qint32 type,
                                     const QString& localPath = QString())
{
    SubscriptionInfo subscription;
    subscription.setId(id);
    subscription.setShareId(shareId);
    subscription.setMonitorId(monitorId);
    subscription.setType(type);
    subscription.setLocalPath(localPath);
    return subscription;
}

// The service's record of a backed-up folder, with the user who made that backup.
inline KRMonitoredFolder folderMadeBy(uid_t maker, const QString& path = QString())
{
    KRMonitoredFolder folder;
    folder.setPath(path);
    // The cast fixes the type held in the variant. Root's id 0 is still a valid value here,
    // distinct from a folder whose owner was never set.
    folder.setOwnerId(QVariant::fromValue(quint32(maker)));
    return folder;
}

inline VersionInfo version(const QString& transaction, qint32 changeType = 2, qint64 size = 10, qint64 time = 100)
{
    VersionInfo version;
    version.setTransaction(transaction);
    version.setFileChangeType(changeType);
    version.setSize(size);
    version.setLastAccessTime(time);
    return version;
}

inline ItemInfo file(const QString& path, QList<VersionInfo> versions = {}, bool deleted = false)
{
    ItemInfo item;
    item.setPath(path);
    item.setIsFolder(false);
    item.setIsDeleted(deleted);
    // A file has at least one version: with none given, it gets a default one whose transaction is
    // the path plus "#1", such as "notes.txt#1". The transactions of different files therefore
    // differ.
    item.setVersions(versions.isEmpty() ? QList<VersionInfo>{version(path + QStringLiteral("#1"))} : versions);
    return item;
}

inline ItemInfo folder(const QString& path, bool deleted = false)
{
    ItemInfo item;
    item.setPath(path);
    item.setIsFolder(true);
    item.setIsDeleted(deleted);
    return item;
}

} // namespace records

// The common browser with its two outlines, the panel with the focus set by the test.
class TestTab : public KRCommonTabController {
public:
    TestTab()
    {
        foldersModel.setRoot(root);
        folders.setModel(&foldersModel);
        // With the tab as delegate of both outline controllers, selecting or expanding rows in a
        // test runs the tab's own handlers.
        KRContainerController::outlineControllerWithColumn(&folders)->setDelegate(this);
        KRDetailsController* detailsController = KRDetailsController::outlineControllerWithColumn(&details);
        detailsController->setDelegate(this);
        detailsController->setRootNode(m_detailsRootNode);
        // The controller's outline pointers are aimed at members of this object, and the two
        // getters below answer with them.
        m_sharesOutlineView = &folders;
        m_detailsOutlineView = &details;
    }

    KRGroupingOutlineView* getFoldersOutlineView() const override { return m_sharesOutlineView; }
    KRDetailsOutlineView* getDetailsOutlineView() const override { return m_detailsOutlineView; }
    KRNodePtr getRootNode() const override { return root; }
    int selectedPanel() const override { return panel; }

    // A heading of the user and one row of the share, made the current backup.
    KRShareInfoViewNodePtr showShare(const ShareInfo& share, const UserInfo& owner)
    {
        // Each call adds a new heading, even for an owner who already has one.
        auto heading = KRShareInfoViewNode::node();
        heading->setId(owner.getId());
        heading->setUserInfo(owner);
        auto row = KRShareInfoViewNode::node();
        row->setId(share.getId());
        row->setShareInfo(share);
        row->setUserInfo(owner);
        heading->addChild(row);
        root->addChild(heading);
        // The order matters: the nodes were added straight to the tree, so the outline must reload
        // before it can find the heading, and the heading must be open before its child has a row
        // to select.
        folders.reloadData();
        folders.expandItem(KRNodeTreeModel::indexOfNode(&folders, heading.get()));
        folders.selectRowIndexes({KRNodeTreeModel::rowForNode(&folders, row.get())}, false);
        setCurrentShareNode(row);
        m_allShares.append(codableVariant(share));
        return row;
    }
    void merge(const QList<ItemInfo>& items)
    {
        // Replaces the earlier listing instead of adding to it; the controller then merges the new
        // items into the details tree.
        m_files = items;
        addFileListToDetailsPanel(&folders, &details);
    }
    KRDetailsNodePtr node(const QString& id) const { return detailsNodeWithId(id); }
    // Selects the rows of the given nodes and takes them as the menu does.
    void selectDetails(const QList<KRDetailsNodePtr>& nodes)
    {
        resetSelectionFlags();
        QList<int> rows;
        // Each node must already have a row, so its parent folders have to be expanded first.
        for (const KRDetailsNodePtr& n : nodes)
            rows.append(KRNodeTreeModel::rowForNode(&details, n.get()));
        details.selectRowIndexes(rows, false);
        // Runs after the selection, because the controller works out its menu state from the rows
        // selected at that moment.
        menuNeedsUpdate(nullptr);
        // The last node given becomes the selected one; an empty list skips this step.
        if (!nodes.isEmpty())
            setSelectedDetailsNode(nodes.last());
    }

    // The test reaches the controller's state.
    using KRCommonTabController::m_allShares;
    using KRCommonTabController::m_files;
    using KRCommonTabController::m_clientSubscriptions;
    using KRCommonTabController::m_excludedRelpathsClientCache;
    using KRCommonTabController::m_localUsers;
    using KRCommonTabController::m_allClients;
    using KRCommonTabController::m_monitors;
    using KRCommonTabController::m_multipleSelectionMark;
    using KRCommonTabController::m_presentClient;
    using KRCommonTabController::m_presentUser;
    using KRCommonTabController::m_remoteUsers;
    using KRCommonTabController::m_multipleSelectionDetailsNodes;
    using KRCommonTabController::m_columnSortString;
    using KRCommonTabController::m_lastExpandedUsers;

    // Members are destroyed in reverse order, so the outlines go before the model they show, and
    // the model before this tree.
    KRShareInfoViewNodePtr root = KRShareInfoViewNode::node();
    KRNodeTreeModel foldersModel;
    KRGroupingOutlineView folders;
    KRDetailsOutlineView details;
    // 1 is the folders panel, 2 the details panel and 0 neither. Tests set it because real
    // keyboard focus is not consulted here.
    int panel = 2;
    QStringList uploadsShown;
    QStringList downloadsShown;
    int refreshedShares = 0;

    void uploadProgressForFolder(const KRFolderTransferInformation& record) override
    {
        uploadsShown.append(record.getSubscriptionId());
    }
    void downloadProgressForFolder(const KRFolderTransferInformation& record) override
    {
        downloadsShown.append(record.getSubscriptionId());
    }
    void refreshFolderNode(const ShareInfo&) override { ++refreshedShares; }
    KRShareInfoViewNodePtr createCreatedByNodeForFoldersPanel(const UserInfo& user, const ClientInfo& client) override
    {
        auto heading = KRShareInfoViewNode::node();
        heading->setId(user.getId());
        heading->setUserInfo(user);
        heading->setClientInfo(client);
        return heading;
    }
    KRShareInfoViewNodePtr createFolderNodeForFoldersPanel(const ShareInfo& share, const UserInfo& user,
                                                           const ClientInfo& client) override
    {
        // The base version is run for its effects only; its result is dropped for a plain row that
        // needs no view.
        KRCommonTabController::createFolderNodeForFoldersPanel(share, user, client);
        auto row = KRShareInfoViewNode::node();
        row->setId(share.getId());
        row->setShareInfo(share);
        row->setUserInfo(user);
        row->setClientInfo(client);
        return row;
    }
    void modifyFolderNodeForFoldersPanel(KRShareInfoViewNode* node, const ShareInfo& share, const UserInfo&,
                                         const ClientInfo&) override
    {
        // Only the share is replaced; the user and client given when the row was created stay.
        node->setShareInfo(share);
    }
    void updateFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription) override
    {
        hooks.append(QStringLiteral("update:") + subscription.getId());
    }
    void removeFolderNodeUsingSubscriptionInfo(const SubscriptionInfo& subscription) override
    {
        hooks.append(QStringLiteral("remove:") + subscription.getId());
    }
    // Subscription updates and removals share this list, so their relative order can be checked,
    // as in "update:sub1" followed by "remove:sub1".
    QStringList hooks;
};

// A fixture with the stand-in service installed and every dialog answered by the test.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = std::make_shared<RecordingBrowserService>();
        KRBrowserService::setInstance(service);
        // Dialogs not answered below, such as the other user's password sheet, are set by the test
        // that needs them.
        KRBrowserDialogs* dialogs = KRBrowserDialogs::getInstance();
        dialogs->runAlertPanel = [this](const QString& title, const QString&, const QString&, const QString&,
                                        const QString&, const QImage&) {
            // Only the title is recorded, and each alert gets the same answer until the test
            // changes it. For Remove Backup, 1 goes ahead and 0 declines.
            alerts.append(title);
            return alertAnswer;
        };
        dialogs->showSaveAsAlert = [this](const QString& method, const QString& path) {
            alerts.append(method + QLatin1Char(':') + path);
        };
        dialogs->runSaveAsConfirmation = [this](const QString& title, const QString&, const QString&, const QString&) {
            questions.append(title);
            // Answers are used up in order, and 0 is given once they run out: {1} answers the
            // first question with 1 and the second with 0.
            return answers.isEmpty() ? 0 : answers.takeFirst();
        };
        dialogs->runSaveFolderPanel = [this](const KRBrowserDialogs::SaveFolderPanel& panel) {
            panels.append(panel.title);
            // Works on a copy, so nodes filled in from this panel do not carry over to the next
            // one. A test that names no nodes thus accepts those the panel offered.
            KRBrowserDialogs::SaveFolderAnswer answer = folderAnswer;
            if (answer.selectedNodes.isEmpty())
                answer.selectedNodes = panel.selectedNodes;
            lastFlags = panel.flags;
            return answer;
        };
        dialogs->runSaveFilePanel = [this](const QString& title, qint64, const QString&, const QString& file) {
            panels.append(title + QLatin1Char(':') + file);
            return fileAnswer;
        };
    }
    void TearDown() override
    {
        // The singletons outlive the test, while the callbacks hold pointers to this fixture or to
        // a test's local variables. Left in place, they would dangle in the next test.
        KRBrowserService::setInstance(nullptr);
        KRBrowserDialogs::getInstance()->reset();
        KRShellHooks::getInstance()->addMonitoredFolders = nullptr;
    }

    // Shared with the installed instance, so data the test changes here is what the controller
    // reads on its next query.
    std::shared_ptr<RecordingBrowserService> service;
    QStringList alerts;
    QStringList questions;
    QStringList panels;
    QList<int> answers;
    int alertAnswer = 1;
    KRBrowserDialogs::SaveFolderAnswer folderAnswer;
    KRBrowserDialogs::SaveFileAnswer fileAnswer;
    QVariantMap lastFlags;
};
