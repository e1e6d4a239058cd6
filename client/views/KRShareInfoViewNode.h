#pragma once

#include "client/controls/KRViewNode.h"
#include "core/records/ClientInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/UserInfo.h"

#include <QDateTime>

#include <optional>

class KRShareInfoViewNode;
using KRShareInfoViewNodePtr = std::shared_ptr<KRShareInfoViewNode>;

// A row of the folders panel: at the top level a user on a computer (the "created by"
// row), below it the backups or shares that user created. It carries the records it
// stands for, answers whom it belongs to and what the share allows, and sorts its
// children: shares by name, user rows with the present user first.
class KRShareInfoViewNode : public KRViewNode {
public:
    static KRShareInfoViewNodePtr node();
    static KRShareInfoViewNode* cast(KRNode* node) { return dynamic_cast<KRShareInfoViewNode*>(node); }
    static KRShareInfoViewNodePtr cast(const KRNodePtr& node) { return std::dynamic_pointer_cast<KRShareInfoViewNode>(node); }

    void setShareInfo(const std::optional<ShareInfo>& shareInfo) { m_shareInfo = shareInfo; }
    const std::optional<ShareInfo>& shareInfo() const { return m_shareInfo; }
    ShareInfo* mutableShareInfo() { return m_shareInfo ? &*m_shareInfo : nullptr; }
    void setClientInfo(const std::optional<ClientInfo>& clientInfo) { m_clientInfo = clientInfo; }
    const std::optional<ClientInfo>& clientInfo() const { return m_clientInfo; }
    void setUserInfo(const std::optional<UserInfo>& userInfo) { m_userInfo = userInfo; }
    const std::optional<UserInfo>& userInfo() const { return m_userInfo; }
    void setSubscriptionId(const QString& subscriptionId) { m_subscriptionId = subscriptionId; }
    const QString& subscriptionId() const { return m_subscriptionId; }
    // A null date leaves the previous one.
    void setLastProgressDate(const QDateTime& date);
    const QDateTime& getLastProgressDate() const { return m_lastProgressDate; }

    // Identifiers compared without regard to case; NO without the record.
    bool belongsToThePresentUser(const QString& userId) const;
    bool belongsToThePresentClient(const QString& clientId) const;
    // The share goes to every computer ("$AllClients") or to this one.
    bool containsPresentClient(const QString& clientId) const;
    // ... or to this local user.
    bool containsPresentUser(const QString& userId, const QString& clientId) const;
    // YES without a share.
    bool isShareDeleted() const;
    // A backup of this computer that another of its users made, or a share of one: the
    // service lets the client's user neither list nor change it.
    void setIsOtherUsersBackup(bool otherUsers) { m_isOtherUsersBackup = otherUsers; }
    bool isOtherUsersBackup() const { return m_isOtherUsersBackup; }

    // Bits of the share's permission mask; NO without a share.
    bool hasAddFilePermission() const { return hasPermission(ShareInfo::PermissionAddFiles); }
    bool hasRemoveFilePermission() const { return hasPermission(ShareInfo::PermissionRemoveFiles); }
    bool hasEditFilePermission() const { return hasPermission(ShareInfo::PermissionEditFiles); }
    bool hasReadFilePermission() const { return hasPermission(ShareInfo::PermissionReadFiles); }
    bool hasViewFilePermission() const { return hasPermission(ShareInfo::PermissionViewFiles); }
    bool hasDownloadFullImagePermission() const { return hasPermission(ShareInfo::PermissionDownloadFullSizeImages); }
    bool hasRemoteAccessPermission() const { return hasPermission(ShareInfo::PermissionRemoteAccess); }
    bool hasAssignPermPermission() const { return hasPermission(ShareInfo::PermissionAssignPermissions); }
    bool hasRevokePermPermission() const { return hasPermission(ShareInfo::PermissionRevokePermissions); }
    bool hasDeleteMonitorPermission() const { return hasPermission(ShareInfo::PermissionDeleteMonitor); }
    bool hasEditMonitorPermission() const { return hasPermission(ShareInfo::PermissionEditMonitor); }
    bool hasSubscribeSharePermission() const { return hasPermission(ShareInfo::PermissionSubscribe); }
    bool hasPurgeMonitorPermission() const { return hasPermission(ShareInfo::PermissionPurgeMonitor); }

    // Sorts the children marked unsorted by share name, then every child's children.
    void sortByShareName(bool ascending);
    // Every child's children first, then this node's when marked unsorted; the user
    // with that id sorts first in ascending order.
    void sortByUserCompName(bool ascending, const QString& topUserId);
    // -1, 0 or 1.
    int shareNameSorting(const KRShareInfoViewNode& other) const;
    int userCompNameSorting(const KRShareInfoViewNode& other) const;

private:
    bool hasPermission(qint32 bit) const;
    QString userName() const;
    QString userId() const;
    QString computerName() const;

    std::optional<ShareInfo> m_shareInfo;
    std::optional<ClientInfo> m_clientInfo;
    std::optional<UserInfo> m_userInfo;
    QString m_subscriptionId;
    QString m_topUserId;
    QDateTime m_lastProgressDate;
    bool m_isOtherUsersBackup = false;
};
