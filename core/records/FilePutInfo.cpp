/*
 * Maps the members of a put order to their dictionary keys.
 */
#include "core/records/FilePutInfo.h"

KAVRO_REGISTER_CODABLE(FilePutInfo)

const RecordTable<FilePutInfo>& FilePutInfo::table()
{
    using F = RecordField<FilePutInfo>;
    // The version is a record of its own, so it is a nested field, and its key is "fileAttributes"
    // although the member is m_versionInfo.
    static const RecordTable<FilePutInfo> fields{
        F::text<&FilePutInfo::m_subscriptionId>(FILEPUTINFO_SUBSCRIPTION_ID),
        F::text<&FilePutInfo::m_relpath>(FILEPUTINFO_RELPATH),
        F::text<&FilePutInfo::m_liaisonUrl>(FILEPUTINFO_LIAISON_URL),
        F::nested<&FilePutInfo::m_versionInfo>(FILEPUTINFO_FILE_ATTRIBUTES),
        F::text<&FilePutInfo::m_saveAsRelPath>(FILEPUTINFO_SAVEASRELPATH),
        F::text<&FilePutInfo::m_saveAsShareId>(FILEPUTINFO_SAVEASSHAREID),
    };
    return fields;
}
