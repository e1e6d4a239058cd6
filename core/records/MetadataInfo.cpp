/*
 * Declares how the record's members map to dictionary keys, in one table built on first use and
 * shared afterwards, and picks the reader for the info dictionary.
 */
#include "core/records/MetadataInfo.h"

KAVRO_REGISTER_CODABLE(MetadataInfo)

const RecordTable<MetadataInfo>& MetadataInfo::table()
{
    using F = RecordField<MetadataInfo>;
    static const RecordTable<MetadataInfo> fields{
        F::object<&MetadataInfo::m_info>(METADATAINFO_INFO),
        F::object<&MetadataInfo::m_metadataType>(METADATAINFO_METADATA_TYPE),
        F::text<&MetadataInfo::m_shareId>(METADATAINFO_SHARE_ID),
        F::text<&MetadataInfo::m_relpath>(METADATAINFO_RELPATH),
        F::text<&MetadataInfo::m_liaisonUrl>(METADATAINFO_LIAISON_URL),
        F::text<&MetadataInfo::m_transaction>(METADATAINFO_TRANSACTION),
    };
    return fields;
}

std::optional<ImageInfo> MetadataInfo::infoObjectFromDictionary(const QVariantMap& dictionary, qint32 metadataType)
{
    // Types 1 and 2 share the ImageInfo form; for 3, the metadata stream, the dictionary is not
    // looked at.
    if (metadataType != 1 && metadataType != 2)
        return std::nullopt;
    return ImageInfo::imageInfoWithDictionary(dictionary);
}
