/*
 * Decides by modification time and size alone, without reading the file's content; whatever cannot
 * be established counts as not backed up.
 */
#include "client/views/KRBackedUpContent.h"

#include "core/util/KRTimeZoneConverter.h"
#include "platform/FileCatalog.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr qint32 kDeleted = 3;

} // namespace

bool KRBackedUpContent::isBackedUp(const QString& path, const QList<VersionInfo>& versions)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat found {};
    // lstat() does not follow links, so a dangling link still counts as something there. Only
    // ENOENT means an empty place; a refused lookup answers false.
    if (::lstat(local.constData(), &found) != 0)
        return errno == ENOENT;
    const std::optional<CatalogInfo> info = FileCatalog::catalogInfo(local);
    if (!info || !S_ISREG(info->mode) || !info->modificationDate.isValid())
        return false;
    const qint64 time = KRTimeZoneConverter::getInstance()->UTCTimeStampToUTCLocalTimestamp(
        info->modificationDate.toSecsSinceEpoch());
    // A file of 1500 bytes matches a version of 1 or 2 KB, one of 2048 bytes only 2 KB.
    const qint64 roundedDown = qint64(info->dataSize / 1024);
    const qint64 roundedUp = qint64((info->dataSize + 1023) / 1024);
    for (const VersionInfo& version : versions) {
        if (version.getFileChangeType() == kDeleted || !version.getLastAccessTime().isValid())
            continue;
        const qint64 size = version.getSize();
        if (version.getLastAccessTime().toLongLong() == time && (size == roundedDown || size == roundedUp))
            return true;
    }
    return false;
}
