/*
 * Ties the key exchange text to its dictionary key through a one-row field table built on first
 * use.
 */
#include "core/records/SessionInfo.h"

KAVRO_REGISTER_CODABLE(SessionInfo)

const RecordTable<SessionInfo>& SessionInfo::table()
{
    using F = RecordField<SessionInfo>;
    static const RecordTable<SessionInfo> fields{
        F::text<&SessionInfo::m_keyExchangeData>(SESSIONINFO_KEY_EXCHANGE_DATA),
    };
    return fields;
}
