#pragma once

#include "monitor/db/KRDbItem.h"

class KRMonitoredFolder;

// One monitored root folder: a row of the RootFolders table.
class KRRootFolderItem : public KRDbItem {
public:
    static constexpr quint32 kNoOwner = 0xFFFFFFFFu;

    // Subscription type 1, exists YES (the defaults of a record made from nothing).
    KRRootFolderItem();
    static KRRootFolderItem rootFolderItem() { return {}; }
    // From the dictionary form (the exclusion list as a list); subscription type 1, exists NO.
    static KRRootFolderItem rootFolderItemWithDictionary(const QVariantMap& dictionary);
    // From a row map whose keys are "<table>.<column>" (the exclusion list as text),
    // row UID included; subscription type 0, exists NO before the row is read.
    static KRRootFolderItem rootFolderItemWithDictionary(const QVariantMap& row, const QString& table);
    static KRRootFolderItem rootFolderItemWithResultRow(const QVariantMap& row, const QString& table);
    // From the service's record; filter and priorities as integers, subscription type
    // 0 when missing, exists NO; name, dates, free space and ownership flag not taken.
    static KRRootFolderItem rootFolderWithMonitoredFolder(const KRMonitoredFolder& folder);
    KRMonitoredFolder toMonitoredFolder() const;

    QString getPath() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    QString getId() const { return m_id; }
    void setId(const QString& id) { m_id = id; }
    QDateTime getSyncStamp() const { return m_syncStamp; }
    // A date as it comes, a text in the stored date form, none for anything else.
    void setSyncStamp(const QVariant& date);
    QDateTime getAddedDate() const { return m_addedDate; }
    void setAddedDate(const QVariant& date);
    double getScanTime() const { return m_scanTime; }
    void setScanTime(double seconds) { m_scanTime = seconds; }
    QVariant getScanTimeAsObject() const { return m_scanTime; }
    void setScanTimeAsObject(const QVariant& seconds);
    qint32 getFilter() const { return m_filter; }
    void setFilter(qint32 filter) { m_filter = filter; }
    QVariant getFilterAsObject() const { return m_filter; }
    void setFilterAsObject(const QVariant& filter);
    qint32 getOriginalPriority() const { return m_originalPriority; }
    void setOriginalPriority(qint32 priority) { m_originalPriority = priority; }
    QVariant getOriginalPriorityAsObject() const { return m_originalPriority; }
    void setOriginalPriorityAsObject(const QVariant& priority);
    qint32 getCurrentPriority() const { return m_currentPriority; }
    void setCurrentPriority(qint32 priority) { m_currentPriority = priority; }
    QVariant getCurrentPriorityAsObject() const { return m_currentPriority; }
    void setCurrentPriorityAsObject(const QVariant& priority);
    qint32 getSubscriptionType() const { return m_subscriptionType; }
    void setSubscriptionType(qint32 type) { m_subscriptionType = type; }
    QVariant getSubscriptionTypeAsObject() const { return m_subscriptionType; }
    void setSubscriptionTypeAsObject(const QVariant& type);
    QString getMountName() const { return m_mountName; }
    void setMountName(const QString& mountName) { m_mountName = mountName; }
    bool getExists() const { return m_exists; }
    void setExists(bool exists) { m_exists = exists; }
    QVariant getExistsAsObject() const { return m_exists; }
    void setExistsAsObject(const QVariant& exists);
    QString getMonitorId() const { return m_monitorId; }
    void setMonitorId(const QString& monitorId) { m_monitorId = monitorId; }
    quint32 getOwnerId() const { return m_ownerId; }
    void setOwnerId(quint32 ownerId) { m_ownerId = ownerId; }
    QVariant getOwnerIdAsObject() const { return m_ownerId; }
    void setOwnerIdAsObject(const QVariant& ownerId);
    quint32 getGroupId() const { return m_groupId; }
    void setGroupId(quint32 groupId) { m_groupId = groupId; }
    QVariant getGroupIdAsObject() const { return m_groupId; }
    void setGroupIdAsObject(const QVariant& groupId);
    QString getShareId() const { return m_shareId; }
    void setShareId(const QString& shareId) { m_shareId = shareId; }
    qint32 getShareType() const { return m_shareType; }
    void setShareType(qint32 shareType) { m_shareType = shareType; }
    QVariant getShareTypeAsObject() const { return m_shareType; }
    void setShareTypeAsObject(const QVariant& shareType);
    QVariantList getExcludedFolders() const { return m_excludedFolders; }
    // Empties the list, then adds the entries of the given list (nothing for a non-list).
    void setExcludedFolders(const QVariant& entries);
    // Empties the list, then adds the entries of the property-list text (none when it
    // does not parse).
    void setExcludedFoldersAsString(const QString& text);
    // The list as XML property-list text; a null text when it cannot be written.
    QString getExcludedFoldersAsString() const;

    QVariantMap dictionary() const override;
    QString description() const override;
    QVariantList getValues(bool withRowId) const override;
    QStringList getColumns(bool withRowId) const override;
    static const QStringList& columns();
    static const QStringList& types();
    static int columnIndexWithInsensitiveCompare() { return 2; }

    // Exact comparison of the ids (case matters).
    bool isEqual(const QString& id) const { return m_id == id; }
    bool isEqual(const KRRootFolderItem& other) const { return m_id == other.m_id; }
    KRRootFolderItem copy() const { return *this; }

private:
    void readDictionary(const QVariantMap& map, const QString& prefix, bool exclusionsAsText);

    QString m_path;
    QString m_id;
    QDateTime m_syncStamp;
    QDateTime m_addedDate;
    double m_scanTime = 0;
    qint32 m_filter = 0;
    qint32 m_originalPriority = 0;
    qint32 m_currentPriority = 0;
    qint32 m_subscriptionType = 1;
    QString m_mountName;
    bool m_exists = true;
    QString m_monitorId;
    quint32 m_ownerId = kNoOwner;
    quint32 m_groupId = kNoOwner;
    QString m_shareId;
    qint32 m_shareType = 4;
    QVariantList m_excludedFolders;
};
