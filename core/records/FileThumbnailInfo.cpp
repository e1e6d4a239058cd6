/*
 * Maps a thumbnail's three texts and two integers to their dictionary keys.
 */
#include "core/records/FileThumbnailInfo.h"

KAVRO_REGISTER_CODABLE(FileThumbnailInfo)

const RecordTable<FileThumbnailInfo>& FileThumbnailInfo::table()
{
    using F = RecordField<FileThumbnailInfo>;
    // Height and width are plain integer fields here, while ImageInfo keeps its own as objects
    // that can be absent.
    static const RecordTable<FileThumbnailInfo> fields{
        F::text<&FileThumbnailInfo::m_format>(FILETHUMBNAILE_FORMAT),
        F::text<&FileThumbnailInfo::m_imageData>(FILETHUMBNAILE_IMAGE_DATA),
        F::text<&FileThumbnailInfo::m_relPath>(FILETHUMBNAILE_RELPATH),
        F::integer<&FileThumbnailInfo::m_height>(FILETHUMBNAILE_HEIGHT),
        F::integer<&FileThumbnailInfo::m_width>(FILETHUMBNAILE_WIDTH),
    };
    return fields;
}
