/*
 * Maps a file list entry to its dictionary keys and converts its versions to and from dictionary
 * forms through the same table field.
 */
#include "core/records/ItemInfo.h"

KAVRO_REGISTER_CODABLE(ItemInfo)

const RecordTable<ItemInfo>& ItemInfo::table()
{
    using F = RecordField<ItemInfo>;
    // The second list repeats the seven keys alphabetically, so the versions come last there
    // though first here.
    static const RecordTable<ItemInfo> fields{{
        F::nestedList<&ItemInfo::m_versions>(ITEMINFO_VERSIONS),
        F::text<&ItemInfo::m_path>(ITEMINFO_PATH),
        F::count<&ItemInfo::m_size>(ITEMINFO_SIZE),
        F::flag<&ItemInfo::m_isDeleted>(ITEMINFO_IS_DELETED),
        F::flag<&ItemInfo::m_isFolder>(ITEMINFO_IS_FOLDER),
        F::flag<&ItemInfo::m_isPending>(ITEMINFO_IS_PENDING),
        F::flag<&ItemInfo::m_isRemoved>(ITEMINFO_IS_REMOVED),
    }, {ITEMINFO_IS_DELETED, ITEMINFO_IS_FOLDER, ITEMINFO_IS_PENDING, ITEMINFO_IS_REMOVED, ITEMINFO_PATH, ITEMINFO_SIZE, ITEMINFO_VERSIONS}};
    return fields;
}

QVariantList ItemInfo::getVersionsAsHashtable() const
{
    // The field is found by its key, so this method and the setter below depend on the versions
    // entry staying in the table.
    return table().at(ITEMINFO_VERSIONS).get(*this).toList();
}

void ItemInfo::setVersionsFromHashtable(const QVariant& dictionaries)
{
    table().at(ITEMINFO_VERSIONS).set(*this, dictionaries);
}
