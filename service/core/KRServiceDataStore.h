#pragma once

#include <QDateTime>
#include <mutex>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <optional>

// Facts that outlive an appliance session, kept in ServiceDataStore.data: the last
// completed upload, each user's web-access default for new backups, the disk-space
// alerts already raised per appliance and the startup volume's creation date. The
// current console user's ids are held in memory only.
class KRServiceDataStore {
public:
    static constexpr quint32 kNoId = 0xFFFFFFFFu;

    static KRServiceDataStore* getInstance();
    KRServiceDataStore() = default;

    // Opens ServiceDataStore.data in the folder; nothing is written.
    void setPath(const QString& folderPath);
    QString getPath() const;
    // Drops every value; the next change writes a file holding only its own key.
    void clear();

    void setLastCompletedDate(const QDateTime& date);
    QDateTime getLastCompletedDate() const;
    void setEnableWebAccessForNewBackups(bool enabled);
    bool getEnableWebAccessForNewBackups() const;
    void setDiskSpaceLow(bool low, const QString& serial);
    bool getDiskSpaceLowForDromo(const QString& serial) const;
    void setDiskFull(bool full, const QString& serial);
    bool getDiskFullForDromo(const QString& serial) const;
    void setBootVolumeCreationDate(const QDateTime& date);
    QDateTime getBootVolumeCreationDate() const;

    void setCurrentUserId(quint32 uid) { m_currentUserId = uid; }
    quint32 getCurrentUserId() const { return m_currentUserId; }
    void setCurrentGroupId(quint32 gid) { m_currentGroupId = gid; }
    quint32 getCurrentGroupId() const { return m_currentGroupId; }

    // A copy of the stored values (tests and the support report).
    QVariantMap getData() const;

private:
    void save();
    void setFlag(const QString& key, bool flag);
    QString currentUserKey() const;

    mutable std::recursive_mutex m_lock;
    QString m_path;
    std::optional<QVariantMap> m_data;
    std::atomic<quint32> m_currentUserId{kNoId};
    std::atomic<quint32> m_currentGroupId{kNoId};
};
