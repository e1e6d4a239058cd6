/*
 * Answers questions about a destination path from the file system, its volume and the shell's
 * hook, keeping no state and changing nothing on disk. The save panels ask them in turn and make a
 * refusal of a bad answer. Room and limits are compared in kilobytes, so values from other units
 * are converted here.
 */
#include "client/dialogs/KRSaveDestinationChecks.h"

#include "client/shell/KRShellHooks.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool KRSaveDestinationChecks::folderIsValidForSave(const QString& folder)
{
    const auto& validate = KRShellHooks::getInstance()->folderIsValidForSave;
    return !validate || validate(folder);
}

bool KRSaveDestinationChecks::isWritable(const QString& path)
{
    // AT_EACCESS tests the effective user and group, where a plain access call would test the real
    // ones.
    return !path.isEmpty() && ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

bool KRSaveDestinationChecks::itemExists(const QString& path)
{
    struct stat info {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

std::optional<quint64> KRSaveDestinationChecks::freeKilobytes(const QString& path)
{
    const std::optional<VolumeInfo> volume =
        path.isEmpty() ? std::nullopt : Volumes::volumeForPath(QFile::encodeName(path));
    if (!volume)
        return std::nullopt;
    // Divides by 1024 and drops the rest: 2047 free bytes count as 1 kilobyte.
    return volume->freeBytes >> 10;
}

bool KRSaveDestinationChecks::hasRoomFor(const QString& path, quint64 sizeInKilobytes)
{
    const std::optional<quint64> free = freeKilobytes(path);
    // A volume that cannot be read counts as having no room, and even a size of 0 needs one free
    // kilobyte.
    return free && *free > sizeInKilobytes;
}

std::optional<qint64> KRSaveDestinationChecks::fileSizeLimitInKilobytes(const KRFileSystem& fileSystem)
{
    // The limit comes in megabytes, negative for none: 4096 becomes 4194304 kilobytes.
    const qint64 megabytes = fileSystem.maxFileSize();
    if (megabytes < 0)
        return std::nullopt;
    return megabytes * 1024;
}

QString KRSaveDestinationChecks::fileSizeLimitText(qint64 limitInKilobytes)
{
    // 4194304 kilobytes give 4, 4194303 give 3.
    return QString::number(limitInKilobytes / 1048576);
}

bool KRSaveDestinationChecks::holdsXMLIllegalCharacters(const QString& path)
{
    const QString illegal = NSCatFileManager::getXMLParserIllegalCharSet();
    for (QChar c : path)
        if (illegal.contains(c))
            return true;
    return false;
}

QString KRSaveDestinationChecks::withoutXMLIllegalCharacters(const QString& path)
{
    return NSCatString::stringByRemovingCharactersInSet(path, NSCatFileManager::getXMLParserIllegalCharSet());
}

QString KRSaveDestinationChecks::localShareName(const QString& windowsLegalName)
{
    const QString converted = NSCatFileManager::convertFromWindowsLegalPath(windowsLegalName);
    if (converted.isNull() || holdsXMLIllegalCharacters(converted))
        return windowsLegalName;
    return converted;
}

// Only "~" alone or before a slash is expanded; "~name" stays as given. mid(1) keeps the slash
// that joins the two parts.
QString KRSaveDestinationChecks::expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}
