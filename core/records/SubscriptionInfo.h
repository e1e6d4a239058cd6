#pragma once

#include "core/records/RecordBase.h"

inline const QString SUBSCRIPTIONINFO_CLIENT_ID = QStringLiteral("clientId");
inline const QString SUBSCRIPTIONINFO_LAST_SYNCH = QStringLiteral("lastSynch");
inline const QString SUBSCRIPTIONINFO_LOCAL_PATH = QStringLiteral("localPath");
inline const QString SUBSCRIPTIONINFO_MONITOR_ID = QStringLiteral("monitorId");
inline const QString SUBSCRIPTIONINFO_SHARE_ID = QStringLiteral("shareId");
inline const QString SUBSCRIPTIONINFO_TYPE = QStringLiteral("type");
inline const QString SUBSCRIPTIONINFO_STATE = QStringLiteral("state");

// One computer's subscription to a share or monitor: the local folder that holds it,
// how it is synchronised and whether it is active. The identifier is the subscription id.
class SubscriptionInfo : public RecordBase<SubscriptionInfo> {
    KAVRO_RECORD(SubscriptionInfo, subscriptionInfo)

    KAVRO_TEXT_ACCESSORS(ClientId, m_clientId)
    KAVRO_DATE_ACCESSORS(LastSynch, m_lastSynch)
    KAVRO_TEXT_ACCESSORS(LocalPath, m_localPath)
    KAVRO_TEXT_ACCESSORS(MonitorId, m_monitorId)
    KAVRO_TEXT_ACCESSORS(ShareId, m_shareId)
    KAVRO_INT_ACCESSORS(Type, m_type)
    QString getTypeAsString() const;
    KAVRO_INT_ACCESSORS(State, m_state)
    QString getStateAsString() const;

private:
    QString m_clientId;
    QDateTime m_lastSynch;
    QString m_localPath;
    QString m_monitorId;
    QString m_shareId;
    qint32 m_type = 0;
    qint32 m_state = 0;
};

// Lookups over arrays of records (RecordArray). Identifiers match without regard to case;
// an absent identifier matches nothing.
class SubscriptionInfoArrayAdditions {
public:
    // A subscription whose local path and the given path stand one inside the other (or
    // are equal), components compared without regard to case; its local path goes to the
    // out path, which is left alone when nothing matches.
    static bool areParentsOrChildrenOfPath(const QVariantList& array, const QString& path, QString* firstParentOrChild);
    // A subscription whose local path is the given path or one of its parent folders,
    // components compared exactly.
    static bool areParentsOfPath(const QVariantList& array, const QString& path, QString* firstParent);
    // The same test as areParentsOfPath, kept under this name for its callers.
    static bool areChildrenOfPath(const QVariantList& array, const QString& path, QString* firstChild);

    static QString getLocalPathForShareId(const QVariantList& array, const QString& shareId);
    // Of a subscription of type 0 (Subscription) only.
    static QString getLocalPathForMonitorId(const QVariantList& array, const QString& monitorId);
    // Of a subscription of type 0 (Subscription) or 2 (DownloadFirst).
    static QString getLocalPathForMonitorIdentifier(const QVariantList& array, const QString& monitorId);
    static std::optional<SubscriptionInfo> getSubscriptionForShareId(const QVariantList& array, const QString& shareId);
    static QString getSubscriptionIdForShareId(const QVariantList& array, const QString& shareId);
    // RecordArray::kNotFound when nothing matches.
    static qint32 getIndexOfSubscriptionId(const QVariantList& array, const QString& subscriptionId);
    // The first element of the object's class that isEqual: to it; RecordArray::kNotFound
    // when there is none.
    template <class T>
    static qint32 getIndexofObject(const QVariantList& array, const T& object)
    {
        return RecordArray::indexOf<T>(array, [&](const T& record) { return record.isEqual(object); });
    }
    // The local paths of every subscription, in order (subscriptions without one are skipped).
    static QStringList getLocalPathsFromSubscriptions(const QVariantList& array);
    static std::optional<SubscriptionInfo> getSubscriptionInfoForMonitorId(const QVariantList& array,
                                                                           const QString& monitorId);
    // Every subscription of that monitor, in order.
    static QVariantList getSubscriptionsForMonitorId(const QVariantList& array, const QString& monitorId);
};
