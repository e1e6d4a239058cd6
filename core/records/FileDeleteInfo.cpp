/*
 * Maps the members of a delete order to their dictionary keys.
 */
#include "core/records/FileDeleteInfo.h"

KAVRO_REGISTER_CODABLE(FileDeleteInfo)

const RecordTable<FileDeleteInfo>& FileDeleteInfo::table()
{
    using F = RecordField<FileDeleteInfo>;
    // The timestamp and the cookie are object fields, matching their QVariant members, while the
    // other two are plain texts.
    static const RecordTable<FileDeleteInfo> fields{
        F::text<&FileDeleteInfo::m_subscriptionId>(FILEDELETEINFO_SUBSCRIPTION_ID),
        F::text<&FileDeleteInfo::m_relpath>(FILEDELETEINFO_RELPATH),
        F::object<&FileDeleteInfo::m_timestamp>(FILEDELETEINFO_TIMESTAMP),
        F::object<&FileDeleteInfo::m_confirmationCookie>(FILEDELETEINFO_CONFIRMATION_COOKIE),
    };
    return fields;
}
