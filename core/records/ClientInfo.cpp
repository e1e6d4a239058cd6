/*
 * Ties the client record's six text fields to their dictionary keys in one table, built on first
 * use; no entry passes flags, so they all take the default handling.
 */
#include "core/records/ClientInfo.h"

KAVRO_REGISTER_CODABLE(ClientInfo)

const RecordTable<ClientInfo>& ClientInfo::table()
{
    using F = RecordField<ClientInfo>;
    static const RecordTable<ClientInfo> fields{
        F::text<&ClientInfo::m_keyExchangeData>(CLIENTINFO_KEY_EXCHANGE_DATA),
        F::text<&ClientInfo::m_name>(CLIENTINFO_NAME),
        F::text<&ClientInfo::m_platform>(CLIENTINFO_PLATFORM),
        F::text<&ClientInfo::m_protocolVersion>(CLIENTINFO_PROTOCOL_VERSION),
        F::text<&ClientInfo::m_publicKey>(CLIENTINFO_PUBLIC_KEY),
        F::text<&ClientInfo::m_timezone>(CLIENTINFO_TIMEZONE),
    };
    return fields;
}
