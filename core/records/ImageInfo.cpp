#include "core/records/ImageInfo.h"

KAVRO_REGISTER_CODABLE(ImageInfo)

const RecordTable<ImageInfo>& ImageInfo::table()
{
    using F = RecordField<ImageInfo>;
    static const RecordTable<ImageInfo> fields{
        F::text<&ImageInfo::m_format>(IMAGEINFO_FORMAT),
        F::object<&ImageInfo::m_height>(IMAGEINFO_HEIGHT),
        F::object<&ImageInfo::m_width>(IMAGEINFO_WIDTH),
        // The data itself would flood the log: its length in characters stands for it.
        F::text<&ImageInfo::m_imageData>(IMAGEINFO_IMAGE_DATA).describedBy([](const ImageInfo& r) {
            return QString::number(r.m_imageData.size());
        }),
    };
    return fields;
}
