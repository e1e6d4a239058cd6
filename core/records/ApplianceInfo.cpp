/*
 * Maps the appliance's status fields to their dictionary keys and turns the service state's text
 * into a small number that callers can switch on.
 */
#include "core/records/ApplianceInfo.h"

KAVRO_REGISTER_CODABLE(ApplianceInfo)

const RecordTable<ApplianceInfo>& ApplianceInfo::table()
{
    using F = RecordField<ApplianceInfo>;
    static const RecordTable<ApplianceInfo> fields{
        F::count<&ApplianceInfo::m_diskFree>(APPLIANCEINFO_DISK_FREE),
        F::count<&ApplianceInfo::m_diskUsed>(APPLIANCEINFO_DISK_USED),
        F::text<&ApplianceInfo::m_name>(APPLIANCEINFO_NAME),
        F::count<&ApplianceInfo::m_numClients>(APPLIANCEINFO_NUM_CLIENTS),
        F::count<&ApplianceInfo::m_numFiles>(APPLIANCEINFO_NUM_FILES),
        F::text<&ApplianceInfo::m_serviceState>(APPLIANCEINFO_SERIVCE_STATE),
    };
    return fields;
}

qint32 ApplianceInfo::getCodifiedServiceState() const
{
    // The position in this array decides the returned code, so reordering or inserting entries
    // renumbers the states after them; a new state belongs at the end.
    const QString* const states[] = {
        &SERVICESTATE_ERROR_REFUSED,        &SERVICESTATE_ERROR_AUTH,
        &SERVICESTATE_ERROR_SERVER,         &SERVICESTATE_ERROR_DNS,
        &SERVICESTATE_ERROR_NETWORK,        &SERVICESTATE_ERROR_OK,
        &SERVICESTATE_ERROR_AUTH_NONE,      &SERVICESTATE_ERROR_AUTH_PENDING,
        &SERVICESTATE_ERROR_AUTH_UNVERIFIED, &SERVICESTATE_ERROR_AUTH_REJECTED,
        &SERVICESTATE_ERROR_AUTH_REVOKED,   &SERVICESTATE_ERROR_AUTH_DUPLICATED,
        &SERVICESTATE_ERROR_AUTH_ILLEGAL,
    };
    if (m_serviceState.isNull())
        return 0;
    // Codes start at 1 to keep 0 for no match: "ErrorRefused" at index 0 gives 1, "ServiceOK" at
    // index 5 gives 6.
    for (int i = 0; i < int(std::size(states)); ++i)
        if (m_serviceState == *states[i])
            return i + 1;
    return 0;
}
