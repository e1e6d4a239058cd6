#pragma once

#include "core/records/RecordBase.h"

inline const QString IMAGEINFO_FORMAT = QStringLiteral("format");
inline const QString IMAGEINFO_HEIGHT = QStringLiteral("height");
inline const QString IMAGEINFO_WIDTH = QStringLiteral("width");
inline const QString IMAGEINFO_IMAGE_DATA = QStringLiteral("imageData");

// A thumbnail or preview of a picture, made by the status item; its identifier is a
// new GUID text and its data the image file's bytes as Base64 text.
class ImageInfo : public RecordBase<ImageInfo> {
    KAVRO_RECORD(ImageInfo, imageInfo)

    KAVRO_TEXT_ACCESSORS(Format, m_format)
    KAVRO_OBJECT_ACCESSORS(Height, m_height)
    KAVRO_OBJECT_ACCESSORS(Width, m_width)
    KAVRO_TEXT_ACCESSORS(ImageData, m_imageData)

private:
    QString m_format;
    QVariant m_height; // number object, pixels
    QVariant m_width; // number object, pixels
    QString m_imageData;
};
