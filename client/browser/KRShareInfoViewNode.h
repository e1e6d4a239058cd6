#pragma once

#include "client/browser/KRBackupRowModel.h"
#include "client/controls/KRNode.h"
#include "core/records/ClientInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/UserInfo.h"

#include <QDateTime>

#include <optional>

class KRShareInfoViewNode;
using KRShareInfoViewNodePtr = std::shared_ptr<KRShareInfoViewNode>;

// A row of the folders panel: a heading of one creating user and computer (no share
// record) or one share of that user. Permission tests read the share's mask and answer
// NO without a share. Main thread only.
class KRShareInfoViewNode : public KRNode {
public:
    static KRShareInfoViewNodePtr node();
    static KRShareInfoViewNode* cast(KRNode* node) { return dynamic_cast<KRShareInfoViewNode*>(node); }
    static KRShareInfoViewNodePtr cast(const KRNodePtr& node) { return std::dynamic_pointer_cast<KRShareInfoViewNode>(node); }

    void setShareInfo(const std::optional<ShareInfo>& share) { m_shareInfo = share; }
    const std::optional<ShareInfo>& shareInfo() const { return m_shareInfo; }
    ShareInfo* mutableShareInfo() { return m_shareInfo ? &*m_shareInfo : nullptr; }
    void setUserInfo(const std::optional<UserInfo>& user) { m_userInfo = user; }
    const std::optional<UserInfo>& userInfo() const { return m_userInfo; }
    void setClientInfo(const std::optional<ClientInfo>& client) { m_clientInfo = client; }
    const std::optional<ClientInfo>& clientInfo() const { return m_clientInfo; }
    void setSubscriptionId(const QString& id) { m_subscriptionId = id; }
    const QString& subscriptionId() const { return m_subscriptionId; }
    QString getId() const { return m_id.toString(); }
    QDateTime getLastProgressDate() const { return m_lastProgressDate; }
    void setLastProgressDate(const QDateTime& date) { m_lastProgressDate = date; }

    bool isShareDeleted() const;
    bool containsPresentUser(const QString& userId, const QString& clientId) const;
    bool belongsToThePresentUser(const QString& userId) const;
    bool hasAddFilePermission() const { return hasPermission(ShareInfo::PermissionAddFiles); }
    bool hasRemoveFilePermission() const { return hasPermission(ShareInfo::PermissionRemoveFiles); }
    bool hasEditFilePermission() const { return hasPermission(ShareInfo::PermissionEditFiles); }
    bool hasReadFilePermission() const { return hasPermission(ShareInfo::PermissionReadFiles); }
    bool hasDeleteMonitorPermission() const { return hasPermission(ShareInfo::PermissionDeleteMonitor); }
    bool hasPurgeMonitorPermission() const { return hasPermission(ShareInfo::PermissionPurgeMonitor); }

    // Share rows by share name (Finder order), each heading's rows too, when changed.
    void sortByShareName(bool ascending);
    // Headings: the given user's first, the others by user then computer name.
    void sortByUserCompName(bool ascending, const QString& topUserId);

private:
    bool hasPermission(qint32 bit) const { return m_shareInfo && (m_shareInfo->getSharePermission() & bit) != 0; }

    std::optional<ShareInfo> m_shareInfo;
    std::optional<UserInfo> m_userInfo;
    std::optional<ClientInfo> m_clientInfo;
    QString m_subscriptionId;
    QDateTime m_lastProgressDate;
};

// A row of the Backup and Restore tab: a heading (no folder row) or one backup, whose
// folder row holds what the row shows.
class KRBackupNode : public KRShareInfoViewNode {
public:
    static std::shared_ptr<KRBackupNode> node();
    static KRBackupNode* cast(KRNode* node) { return dynamic_cast<KRBackupNode*>(node); }

    KRBackupRowModel* folderController() const { return m_folderController.get(); }
    void setFolderController(std::shared_ptr<KRBackupRowModel> controller) { m_folderController = std::move(controller); }
    void setLocalPath(const QString& path) { m_localPath = path; }
    const QString& localPath() const { return m_localPath; }

private:
    std::shared_ptr<KRBackupRowModel> m_folderController;
    QString m_localPath;
};
