/*
 * Keeps a map from subscription id to user id in memory and mirrors it to one keyed file. load()
 * chooses the file and fills the map; record(), forget() and keepOnly() change the map and then
 * have save() write all of it again. One mutex covers path and map together, so a change and its
 * write finish before another thread sees either.
 */
#include "service/core/KRBackupOwners.h"

#include "core/util/KRLog.h"
#include "core/util/KRStoreFile.h"

#include <QSet>
#include <QVariantMap>

KR_DEFINE_LOGGER("KRBackupOwners")

KRBackupOwners* KRBackupOwners::getInstance()
{
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static KRBackupOwners* const instance = new KRBackupOwners;
    return instance;
}

void KRBackupOwners::load(const QString& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_path = path;
    // Cleared before reading, so a failed read leaves no owners from the previous file, while the
    // new path stays set for later saves.
    m_owners.clear();
    QVariant root;
    if (KRStoreFile::readKeyed(path, &root) != KRStoreFile::ReadResult::Read)
        return;
    if (root.typeId() != QMetaType::QVariantMap) {
        KRStoreFile::moveAside(path, QStringLiteral("not a dictionary of backup owners"));
        return;
    }
    const QVariantMap entries = root.toMap();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        bool isNumber = false;
        // The range ends at 4294967294, because 4294967295 would become uid_t(-1), which POSIX
        // calls treat as no user.
        const qlonglong owner = it.value().toLongLong(&isNumber);
        // A damaged entry is left out: its subscription counts as root's.
        if (isNumber && owner >= 0 && owner <= qlonglong(UINT32_MAX - 1))
            m_owners.insert(keyOf(it.key()), uid_t(owner));
    }
}

void KRBackupOwners::unload()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_path.clear();
    m_owners.clear();
}

bool KRBackupOwners::record(const QString& subscriptionId, uid_t owner)
{
    if (subscriptionId.isEmpty())
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    const QString key = keyOf(subscriptionId);
    if (m_owners.contains(key))
        return false;
    // Inserted first because save() writes out the map itself.
    m_owners.insert(key, owner);
    if (save())
        return true;
    // Unrecorded on disk means unrecorded: the request is not made.
    m_owners.remove(key);
    return false;
}

void KRBackupOwners::forget(const QString& subscriptionId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_owners.remove(keyOf(subscriptionId)) > 0)
        save();
}

void KRBackupOwners::keepOnly(const QStringList& subscriptionIds)
{
    // An empty list drops every record.
    QSet<QString> kept;
    for (const QString& id : subscriptionIds)
        kept.insert(keyOf(id));
    std::lock_guard<std::mutex> guard(m_lock);
    const qsizetype before = m_owners.size();
    m_owners.removeIf([&](const auto& entry) { return !kept.contains(entry.key()); });
    if (m_owners.size() != before)
        save();
}

std::optional<uid_t> KRBackupOwners::ownerOf(const QString& subscriptionId) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_owners.constFind(keyOf(subscriptionId));
    if (found == m_owners.constEnd())
        return std::nullopt;
    return *found;
}

bool KRBackupOwners::save()
{
    // Callers hold m_lock, which is not recursive, so locking here would deadlock. Without a path,
    // answering true lets record() keep its entry.
    if (m_path.isEmpty())
        return true;
    QVariantMap entries;
    for (auto it = m_owners.constBegin(); it != m_owners.constEnd(); ++it)
        entries.insert(it.key(), qlonglong(it.value()));
    QString error;
    if (KRStoreFile::writeKeyed(m_path, entries, &error))
        return true;
    KR_LOG_ERROR(QStringLiteral("Cannot write the owners of the backups to %1: %2").arg(m_path, error));
    return false;
}
