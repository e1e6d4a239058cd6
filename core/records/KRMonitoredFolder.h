#pragma once

#include "platform/Codable.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// Keys of an exclusion entry: a dictionary of the excluded folder's path relative to
// the root folder and whether the appliance has purged the files deleted under it.
inline const QString MONITOREDFOLDER_EXCLUSION_RELPATH = QStringLiteral("excludedRelpath");
inline const QString MONITOREDFOLDER_EXCLUSION_WASPURGED = QStringLiteral("wasPurgedFlag");

// One root folder that is backed up or synchronised. Every field may be nil; numbers
// are number objects (owner and group ids unsigned 32-bit, the free space unsigned 64-bit).
class KRMonitoredFolder : public Codable {
public:
    // Owner and group ids all bits set (no owner determined), everything else nil.
    KRMonitoredFolder() = default;
    static KRMonitoredFolder monitoredFolder() { return {}; }
    static constexpr quint32 kNoOwner = 0xFFFFFFFFu;

    // A copy made through the setters: a nil owner id, group id, share id, share type
    // or mount name leaves the fresh record's value (all bits set for the two ids).
    KRMonitoredFolder copy() const;

    QString getName() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString getPath() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    QString getId() const { return m_id; }
    void setId(const QString& id) { m_id = id; }
    QVariant getOriginalPriority() const { return m_originalPriority; }
    void setOriginalPriority(const QVariant& priority);
    QVariant getCurrentPriority() const { return m_currentPriority; }
    void setCurrentPriority(const QVariant& priority);
    QDateTime getAddedDate() const { return m_addedDate; }
    void setAddedDate(const QDateTime& date);
    QDateTime getLastSyncDate() const { return m_lastSyncDate; }
    void setLastSyncDate(const QDateTime& date);
    // Seconds, as a number object.
    QVariant getScanTime() const { return m_scanTime; }
    void setScanTime(const QVariant& seconds);
    QVariant getFilter() const { return m_filter; }
    void setFilter(const QVariant& filter);
    QVariant getSubscriptionType() const { return m_subscriptionType; }
    void setSubscriptionType(const QVariant& type);
    QString getMonitorId() const { return m_monitorId; }
    void setMonitorId(const QString& monitorId) { m_monitorId = monitorId; }
    // These five setters keep the previous value when given nil.
    QVariant getOwnerId() const { return m_ownerId; }
    void setOwnerId(const QVariant& ownerId);
    QVariant getGroupId() const { return m_groupId; }
    void setGroupId(const QVariant& groupId);
    QString getShareId() const { return m_shareId; }
    void setShareId(const QString& shareId);
    QVariant getShareType() const { return m_shareType; }
    void setShareType(const QVariant& shareType);
    QString getMountName() const { return m_mountName; }
    void setMountName(const QString& mountName);
    QVariant getVolumeFreeSpace() const { return m_volumeFreeSpace; }
    void setVolumeFreeSpace(const QVariant& bytes);
    QVariant getVolumeIgnoresOwnership() const { return m_volumeIgnoresOwnership; }
    void setVolumeIgnoresOwnership(const QVariant& ignores);
    // A list of exclusion entries, or nil.
    QVariant getExcludedFolders() const { return m_excludedFolders; }
    void setExcludedFolders(const QVariant& excludedFolders);
    // The list from its property-list text; empty, nil or unreadable text leaves it nil
    // (unreadable text is logged).
    void setExcludedFoldersAsString(const QString& text);

    // The id equals the text ignoring case; false when either is nil.
    bool caseInsensitiveEqualsId(const QString& id) const;

    QString description() const;

    QString className() const override { return QStringLiteral("KRMonitoredFolder"); }
    void encodeWithCoder(SequentialEncoder& coder) const override;
    void initWithCoder(SequentialDecoder& coder) override;
    CodablePtr clone() const override { return std::make_shared<KRMonitoredFolder>(*this); }

private:
    QString m_name;
    QString m_path;
    QString m_id;
    QVariant m_originalPriority;
    QVariant m_currentPriority;
    QDateTime m_addedDate;
    QDateTime m_lastSyncDate;
    QVariant m_scanTime;
    QVariant m_filter;
    QVariant m_subscriptionType;
    QString m_monitorId;
    QVariant m_ownerId = kNoOwner;
    QVariant m_groupId = kNoOwner;
    QString m_shareId;
    QVariant m_shareType;
    QString m_mountName;
    QVariant m_volumeFreeSpace;
    QVariant m_volumeIgnoresOwnership;
    QVariant m_excludedFolders;
};
