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
