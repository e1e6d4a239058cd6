#pragma once

#include "core/records/KRWebUserInfo.h"

#include <QMap>
#include <mutex>
#include <QString>
#include <QVariant>

#include <optional>

// The web account of the local user on the current appliance, kept by local user id in
// "WebUsers<serial>.data".
class KRRemoteUserManager {
public:
    static KRRemoteUserManager* getInstance();
    KRRemoteUserManager() = default;

    // Switches to the accounts of an appliance: the current ones are written first; a
    // new session deletes the archive.
    void load(const QString& path, const QString& localUserId, bool newSession);
    void save();

    std::optional<KRWebUserInfo> getWebUser() const;
    // A new record awaiting creation on the appliance, replacing any earlier one.
    void createWebUser(const QString& email, bool enableBackupsForWebAccess);
    // The appliance created the account.
    void webUserCreated(const QString& email, const QVariant& serviceAccountId);
    // Only for an account the appliance has created.
    void enableWebAccessForBackups(bool enabled);
    void deleteWebUser();

private:
    void saveLocked();
    // Stores the record and announces it.
    void store(const KRWebUserInfo& webUser);

    // The connection thread and the session start both reach the store.
    mutable std::recursive_mutex m_lock;
    QString m_historyPath;
    QString m_localUserId;
    std::optional<QMap<QString, KRWebUserInfo>> m_allRemoteUsers;
};
