/*
 * Loads and saves archived object trees in two formats, sequential bytes and keyed property lists.
 * Both readers clear the result, report a file that is not there as missing, and decode the rest;
 * a read or decoding failure ends in the same step, which renames the file and logs the reason.
 * Both writers build the whole archive in memory before handing it to the property list helper, so
 * an archive error leaves the file on disk as it was.
 */
#include "core/util/KRStoreFile.h"

#include "core/util/KRLog.h"
#include "platform/KeyedCoder.h"
#include "platform/PropertyList.h"
#include "platform/SequentialCoder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

KR_DEFINE_LOGGER("KRStoreFile")

namespace {

// Reads the whole file; false when it exists but cannot be read.
bool readBytes(const QString& path, QByteArray* bytes, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    // readAll returns whatever it got before an error, so without this check a cut-off file would
    // be passed on as complete.
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

bool exists(const QString& path)
{
    // lstat looks at a link itself, so a link whose target is gone counts as existing. The readers
    // then fail to open it and move it aside instead of reporting it as missing.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

QString KRStoreFile::moveAside(const QString& path, const QString& reason)
{
    // UTC keeps the stamps in time order across time zone and daylight saving changes.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    // Two failures within one second keep both files.
    for (int n = 1; exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-") + stamp + QStringLiteral("-") + QString::number(n);
    // Rename replaces an existing target without asking, which is why a free name is sought first.
    // The new name only adds a suffix, so the file stays in its folder and nothing is copied.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        KR_LOG_ERROR(QStringLiteral("Store file %1 cannot be read (%2) and could not be moved to %3: %4")
                         .arg(path, reason, aside, QString::fromLocal8Bit(std::strerror(errno))));
        return {};
    }
    // All values go in with one arg call, which fills the markers in a single pass; a path that
    // contains "%2" is therefore not expanded itself.
    KR_LOG_ERROR(QStringLiteral("Store file %1 cannot be read (%2); it was moved to %3 and the store starts empty")
                     .arg(path, reason, aside));
    return aside;
}

void KRStoreFile::restrictMode(const QString& path)
{
    if (exists(path))
        ::chmod(QFile::encodeName(path).constData(), kFileMode);
}

KRStoreFile::ReadResult KRStoreFile::readSequential(const QString& path, QVariant* root)
{
    *root = QVariant();
    if (!exists(path))
        return ReadResult::Missing;
    QByteArray bytes;
    QString reason;
    if (readBytes(path, &bytes, &reason)) {
        try {
            *root = SequentialArchive::unarchiveObjectWithData(bytes);
            return ReadResult::Read;
        } catch (const ArchiveError& e) {
            reason = QString::fromUtf8(e.what());
        }
    }
    // Reached both when the bytes could not be read and when they could not be decoded; the reason
    // holds whichever message applies. The result is Unreadable even if the rename failed.
    moveAside(path, reason);
    return ReadResult::Unreadable;
}

KRStoreFile::ReadResult KRStoreFile::readKeyed(const QString& path, QVariant* root, QString* asidePath)
{
    *root = QVariant();
    if (!exists(path))
        return ReadResult::Missing;
    QString reason;
    const QVariant plist = PropertyList::readFile(path, &reason);
    // An invalid value means the property list could not be read, and the reason was then left to
    // the helper to fill.
    if (plist.isValid()) {
        try {
            *root = KeyedArchive::objectFromPropertyList(plist);
            return ReadResult::Read;
        } catch (const ArchiveError& e) {
            reason = QString::fromUtf8(e.what());
        }
    }
    const QString aside = moveAside(path, reason);
    // Written only for an unreadable file, and null if the rename failed; after Missing or Read
    // the caller's text is unchanged.
    if (asidePath)
        *asidePath = aside;
    return ReadResult::Unreadable;
}

bool KRStoreFile::writeSequential(const QString& path, const QVariant& root, QString* error)
{
    QByteArray bytes;
    // Archive errors are turned into a false result here, so callers need no handler for them.
    try {
        bytes = SequentialArchive::archivedDataWithRootObject(root);
    } catch (const ArchiveError& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    return PropertyList::writeFileAtomically(path, bytes, kFileMode, error);
}

bool KRStoreFile::writeKeyed(const QString& path, const QVariant& root, QString* error)
{
    QVariant plist;
    try {
        plist = KeyedArchive::propertyListFromObject(root);
    } catch (const ArchiveError& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    return PropertyList::writeFile(path, plist, kFileMode, error);
}
