/*
 * Ties a work item's method, arguments, confirm flag, result and destination to their dictionary
 * keys.
 */
#include "core/records/ClientWorkInfo.h"

KAVRO_REGISTER_CODABLE(ClientWorkInfo)

const RecordTable<ClientWorkInfo>& ClientWorkInfo::table()
{
    using F = RecordField<ClientWorkInfo>;
    // No entry carries the Code flag, unlike those of ClientHealthInfo, so the fields are marked
    // only for reading and writing the dictionary form.
    static const RecordTable<ClientWorkInfo> fields{
        F::object<&ClientWorkInfo::m_args>(CLIENTWORKINFO_ARGS, F::Read | F::Write),
        F::flag<&ClientWorkInfo::m_confirm>(CLIENTWORKINFO_CONFIRM, F::Read | F::Write),
        F::text<&ClientWorkInfo::m_method>(CLIENTWORKINFO_METHOD, F::Read | F::Write),
        F::object<&ClientWorkInfo::m_result>(CLIENTWORKINFO_RESULT, F::Read | F::Write),
        F::text<&ClientWorkInfo::m_dest>(CLIENTWORKINFO_DEST, F::Read | F::Write),
    };
    return fields;
}
