/*
 * Maps the four texts of a fetch order to their dictionary keys.
 */
#include "core/records/FileGetInfo.h"

KAVRO_REGISTER_CODABLE(FileGetInfo)

const RecordTable<FileGetInfo>& FileGetInfo::table()
{
    using F = RecordField<FileGetInfo>;
    static const RecordTable<FileGetInfo> fields{
        F::text<&FileGetInfo::m_subscriptionId>(FILEGETINFO_SUBSCRIPTION_ID),
        F::text<&FileGetInfo::m_relpath>(FILEGETINFO_RELPATH),
        F::text<&FileGetInfo::m_liaisonUrl>(FILEGETINFO_LIAISON_URL),
        F::text<&FileGetInfo::m_transaction>(FILEGETINFO_TRANSACTION),
    };
    // The table is a function-local static, so the reference stays valid after the return.
    return fields;
}
