/*
 * Holds web account records by local user id, mirrors them to an archive and tells the client
 * bridge about stored changes. load() selects the archive and the local user that the other
 * methods then work on, so it has to come first. Creating or changing an account goes through
 * store(), which updates the map, writes the file and then calls the bridge; deleting one only
 * updates the map and the file. A recursive lock guards the map, the path and the user id.
 */
#include "service/core/KRRemoteUserManager.h"

#include "core/util/KRLog.h"
#include "service/core/KRClientBridge.h"
#include "core/util/KRStoreFile.h"

#include <QFile>
#include <mutex>

KR_DEFINE_LOGGER("KRRemoteUserManager")

KRRemoteUserManager* KRRemoteUserManager::getInstance()
{
    static std::mutex creationLock;
    static KRRemoteUserManager* instance = nullptr;
    std::lock_guard<std::mutex> guard(creationLock);
    if (!instance)
        instance = new KRRemoteUserManager();
    return instance;
}

void KRRemoteUserManager::load(const QString& path, const QString& localUserId, bool newSession)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // Has to run before the path changes, or the old records would end up in the new archive. On
    // the first load the path is null and nothing is written.
    saveLocked();
    m_allRemoteUsers.reset();
    m_historyPath = path;
    m_localUserId = localUserId;

    if (newSession) {
        KR_LOG_INFO(QStringLiteral("RemoteUserManager HAS A NEW session. All archived data at path %1 will be deleted.").arg(path));
        QFile::remove(path);
    } else {
        KR_LOG_INFO(QStringLiteral("RemoteUserManager HAS AN OLDER session. All archived data at path %1 will be kept.").arg(path));
        KRStoreFile::restrictMode(path);
        QVariant root;
        if (KRStoreFile::readSequential(path, &root) == KRStoreFile::ReadResult::Read) {
            QMap<QString, KRWebUserInfo> users;
            // The records are taken over all or none: the first value of a wrong type ends the
            // loop, and the file is moved aside. A root that is no map gives an empty loop but
            // still leaves whole false.
            bool whole = root.metaType().id() == QMetaType::QVariantMap;
            const QVariantMap stored = root.toMap();
            for (auto it = stored.begin(); whole && it != stored.end(); ++it) {
                const KRWebUserInfo* user = codableFromVariant<KRWebUserInfo>(it.value());
                whole = user != nullptr;
                if (user)
                    users.insert(it.key(), *user);
            }
            if (whole)
                m_allRemoteUsers = users;
            else
                KRStoreFile::moveAside(path, QStringLiteral("not a web-user dictionary"));
        }
    }
    // Covers a new session, a failed read and a rejected archive alike. store() keeps a record
    // only if the map has a value.
    if (!m_allRemoteUsers)
        m_allRemoteUsers.emplace();
}

void KRRemoteUserManager::save()
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    saveLocked();
}

// The caller must hold m_lock. The records of all local users are written together; a failed write
// is logged and leaves them in memory for the next save.
void KRRemoteUserManager::saveLocked()
{
    if (m_historyPath.isNull() || !m_allRemoteUsers)
        return;
    QVariantMap dictionary;
    for (auto it = m_allRemoteUsers->cbegin(); it != m_allRemoteUsers->cend(); ++it)
        dictionary.insert(it.key(), codableVariant(it.value()));
    QString error;
    if (!KRStoreFile::writeSequential(m_historyPath, dictionary, &error))
        KR_LOG_ERROR(QStringLiteral("Could not save the web users to %1: %2").arg(m_historyPath, error));
}

std::optional<KRWebUserInfo> KRRemoteUserManager::getWebUser() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    if (!m_allRemoteUsers || !m_allRemoteUsers->contains(m_localUserId))
        return std::nullopt;
    return m_allRemoteUsers->value(m_localUserId);
}

void KRRemoteUserManager::store(const KRWebUserInfo& webUser)
{
    {
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        if (m_allRemoteUsers)
            m_allRemoteUsers->insert(m_localUserId, webUser);
        saveLocked();
    }
    // Called after this method's lock is released, to avoid calling out while holding it. The
    // bridge gets this call for awaiting accounts and changed settings too; the status in the
    // record tells them apart.
    if (const auto bridge = KRClientBridge::clientBridge())
        bridge->webUserCreated(webUser);
}

void KRRemoteUserManager::createWebUser(const QString& email, bool enableBackupsForWebAccess)
{
    KRWebUserInfo webUser;
    webUser.setWebUserStatus(KRWebUserInfo::Awaiting);
    webUser.setEmail(email);
    webUser.setWebAccessEnabled(enableBackupsForWebAccess);
    store(webUser);
}

void KRRemoteUserManager::webUserCreated(const QString& email, const QVariant& serviceAccountId)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    KRWebUserInfo webUser;
    // An existing record keeps its email and its web access setting; the email passed in is used
    // only when there is none.
    if (const auto existing = getWebUser()) {
        webUser = *existing;
    } else {
        webUser.setEmail(email);
        webUser.setWebAccessEnabled(true);
    }
    webUser.setWebUserStatus(KRWebUserInfo::Created);
    webUser.setServiceAccountId(serviceAccountId);
    // The mutex is recursive, so without this unlock the lock would still be held when store()
    // calls the bridge.
    guard.unlock();
    store(webUser);
}

void KRRemoteUserManager::enableWebAccessForBackups(bool enabled)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    auto webUser = getWebUser();
    // While the account is still awaiting creation the call changes nothing, and the setting given
    // to createWebUser() stays.
    if (!webUser || webUser->getWebUserStatus() != KRWebUserInfo::Created)
        return;
    webUser->setWebAccessEnabled(enabled);
    guard.unlock();
    store(*webUser);
}

void KRRemoteUserManager::deleteWebUser()
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // Other local users' records stay in the archive.
    if (m_allRemoteUsers)
        m_allRemoteUsers->remove(m_localUserId);
    saveLocked();
}
