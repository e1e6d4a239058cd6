#include "core/records/SubscriptionInfo.h"

KAVRO_REGISTER_CODABLE(SubscriptionInfo)

const RecordTable<SubscriptionInfo>& SubscriptionInfo::table()
{
    using F = RecordField<SubscriptionInfo>;
    static const RecordTable<SubscriptionInfo> fields{
        F::text<&SubscriptionInfo::m_clientId>(SUBSCRIPTIONINFO_CLIENT_ID),
        F::date<&SubscriptionInfo::m_lastSynch>(SUBSCRIPTIONINFO_LAST_SYNCH),
        F::text<&SubscriptionInfo::m_localPath>(SUBSCRIPTIONINFO_LOCAL_PATH),
        F::text<&SubscriptionInfo::m_monitorId>(SUBSCRIPTIONINFO_MONITOR_ID),
        F::text<&SubscriptionInfo::m_shareId>(SUBSCRIPTIONINFO_SHARE_ID),
        F::integer<&SubscriptionInfo::m_type, &SubscriptionInfo::getTypeAsString>(SUBSCRIPTIONINFO_TYPE),
        F::integer<&SubscriptionInfo::m_state, &SubscriptionInfo::getStateAsString>(SUBSCRIPTIONINFO_STATE),
    };
    return fields;
}

QString SubscriptionInfo::getTypeAsString() const
{
    return RecordValue::displayText(m_type, {"Subscription", "DownloadOnly", "DownloadFirst"});
}

QString SubscriptionInfo::getStateAsString() const
{
    return RecordValue::displayText(m_state, {"Suspended", "Active"});
}
