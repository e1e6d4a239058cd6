/*
 * Ties three members to their keys in a shared table built on first use: two texts, and the
 * minimum version age as an integer.
 */
#include "core/records/MonitorInfo.h"

KAVRO_REGISTER_CODABLE(MonitorInfo)

const RecordTable<MonitorInfo>& MonitorInfo::table()
{
    using F = RecordField<MonitorInfo>;
    static const RecordTable<MonitorInfo> fields{
        F::text<&MonitorInfo::m_creatorUserId>(MONITORINFO_CREATOR_USER_ID),
        F::text<&MonitorInfo::m_name>(MONITORINFO_NAME),
        F::integer<&MonitorInfo::m_versionMinimumAge>(MONITORINFO_VERSION_MINIMUM_AGE),
    };
    return fields;
}
