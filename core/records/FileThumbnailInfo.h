/*
 * Declares a thumbnail record that holds its image data as text beside the format, path and
 * pixel-like dimensions.
 */
#pragma once

#include "core/records/RecordBase.h"

inline const QString FILETHUMBNAILE_FORMAT = QStringLiteral("format");
inline const QString FILETHUMBNAILE_IMAGE_DATA = QStringLiteral("imageData");
// All lower case, unlike the "relPath" of the delete, get and put orders, so the keys are not
// interchangeable.
inline const QString FILETHUMBNAILE_RELPATH = QStringLiteral("relpath");
inline const QString FILETHUMBNAILE_HEIGHT = QStringLiteral("height");
inline const QString FILETHUMBNAILE_WIDTH = QStringLiteral("width");

// A file's thumbnail; kept with its dictionary form and coding, used by no component.
class FileThumbnailInfo : public RecordBase<FileThumbnailInfo> {
    KAVRO_RECORD(FileThumbnailInfo, fileThumbnailInfo)

    KAVRO_TEXT_ACCESSORS(Format, m_format)
    KAVRO_TEXT_ACCESSORS(ImageData, m_imageData)
    KAVRO_TEXT_ACCESSORS(RelPath, m_relPath)
    KAVRO_INT_ACCESSORS(Height, m_height)
    KAVRO_INT_ACCESSORS(Width, m_width)

private:
    QString m_format;
    QString m_imageData;
    QString m_relPath;
    // Starts at 0, so an unset height cannot be told from a height of 0.
    qint32 m_height = 0;
    qint32 m_width = 0;
};
