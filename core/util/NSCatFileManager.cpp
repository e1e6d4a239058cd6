/*
 * Answers questions about files, folders and volumes, makes folder trees, and translates names to
 * and from a form legal on Windows. Most queries read one catalogue record through catalogInfo and
 * give a false, null or empty result when there is none. Visibility builds on that record, the
 * permission rules and the dot and package name tests, and the zero-size scan builds on
 * visibility. Both ways of making folders share makeTree and differ in how they make one folder.
 * The name encoder and decoder must stay in step, since the decoder's tables have to cover the
 * codes the encoder writes.
 */
#include "core/util/NSCatFileManager.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/NSCatString.h"
#include "platform/FileCatalog.h"
#include "platform/Paths.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kVolumeNameFallback = QStringLiteral("Macintosh HD");
const QString kPosixPermissionsKey = QStringLiteral("NSFilePosixPermissions");
const QString kOwnerIdKey = QStringLiteral("NSFileOwnerAccountID");
const QString kOwnerNameKey = QStringLiteral("NSFileOwnerAccountName");
const QString kGroupIdKey = QStringLiteral("NSFileGroupOwnerAccountID");
// Only handed out by defaultPosixPermissions(); folders made from an attribute map without a mode
// get the 0755 below.
constexpr quint16 kDefaultPosixPermissions = 0750;
constexpr quint16 kFolderPosixPermissions = 0755;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// An empty path counts as a missing item and never reaches the catalogue, so callers need no test
// of their own.
std::optional<CatalogInfo> catalogInfo(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    return FileCatalog::catalogInfo(encoded(path));
}

// The last of NSCatString::pathComponents, without splitting the whole path: "/" for "/".
QString lastComponent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    if (end == 0)
        return path.isEmpty() ? QString() : QStringLiteral("/");
    // Without a slash lastIndexOf gives -1 and the name starts at 0. For "/a/b/" the end moves
    // back to 4, the slash is found at 2, and the result is "b".
    const qsizetype start = path.lastIndexOf(QLatin1Char('/'), end - 1) + 1;
    return path.mid(start, end - start);
}

// The path without its last component: "/a/b" gives "/a", "/a" gives "/", "a" gives "".
QString parentPath(const QString& path)
{
    // One character is always left, so "/" stays "/" and is its own parent. Loops that climb with
    // this function have to stop at "/" themselves, or they never end.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString(QLatin1String(""));
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

QString childPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// True for "." and for names such as ".git"; false for ".." and for any other name that begins
// with two dots.
bool isDotName(const QString& name)
{
    return name == QLatin1String(".") || (name.startsWith(QLatin1Char('.')) && name.size() > 1 && name.at(1) != QLatin1Char('.'));
}

// Judges by the name alone: a dot anywhere after the first character is enough, so "Foo.app" and
// "notes.txt" both pass, while ".profile" and "src" do not.
bool isPackageName(const QString& name)
{
    return !name.isEmpty() && name.lastIndexOf(QLatin1Char('.')) > 0 && !name.startsWith(QLatin1Char('.'));
}

FSPermissionInfo permissionsOf(const CatalogInfo& info)
{
    // The mask drops the file type bits, leaving the permission bits with set-id and sticky.
    return FSPermissionInfo{info.ownerId, info.groupId, quint16(info.mode & 07777)};
}

// The names of "/.hidden", read once; nothing is kept while it cannot be read.
std::optional<QStringList> hiddenNames()
{
    static QMutex mutex;
    static std::optional<QStringList> names;
    // Held during the read as well, so that threads asking at the same moment do not both load the
    // file. Once loaded, later changes to the file are not noticed while the process runs.
    QMutexLocker lock(&mutex);
    if (!names) {
        QFile file(Paths::location(Paths::HiddenNamesFile));
        if (file.open(QIODevice::ReadOnly))
            names = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    return names;
}

// Makes every missing folder of an absolute path, from the top; makeOne makes one.
template <class MakeOne>
bool makeTree(const QString& path, MakeOne makeOne)
{
    if (path.isEmpty())
        return false;
    // QFileInfo follows symbolic links, so a link that leads to a folder is accepted as an
    // existing one.
    if (NSCatFileManager::folderExistsAtPath(path) || QFileInfo(path).isDir())
        return true;
    // A relative path is built from ".": "a/b" is tried as "./a" and then "./a/b", an absolute
    // "/a/b" as "/a" and then "/a/b".
    QString prefix = path.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral(".");
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + component;
        struct stat st {};
        // stat follows links too, so a linked folder in the middle of the path is passed through,
        // while a file in the way ends the attempt.
        if (::stat(encoded(prefix).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        // makeOne must leave errno as its failing call set it, because the test below relies on
        // EEXIST. Folders made before a failure stay on disk.
        if (!makeOne(encoded(prefix))) {
            // Another process may have made it in between.
            if (errno == EEXIST && ::stat(encoded(prefix).constData(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            return false;
        }
    }
    return true;
}

// The base must itself be a mount point, not just a folder. When its volume is not mounted, a
// plain folder left at the same path is therefore refused and no tree is made inside it.
bool baseAllowsRelativeTree(const QString& basePath)
{
    return !basePath.isEmpty() && NSCatFileManager::folderExistsAtPath(basePath) &&
           NSCatFileManager::isValidMountPoint(basePath);
}

bool setLocked(const QString& path, bool locked)
{
    const QByteArray bytes = encoded(path);
    // The whole record is read, one bit is changed and the record is written back, so the other
    // metadata keeps its values. Without readable metadata nothing is written.
    auto metadata = FileCatalog::readMetadata(bytes);
    if (!metadata)
        return false;
    if (locked)
        metadata->fileInfo |= MacMetadata::kLockedBit;
    else
        metadata->fileInfo &= ~MacMetadata::kLockedBit;
    return FileCatalog::writeMetadata(bytes, *metadata);
}

// "/" is absent because the encoder works on whole paths, where it separates components. "%" has
// to be present: a literal "%" becomes "%25" and so cannot be taken for the start of a code when
// decoded.
bool isWindowsEscaped(char16_t c)
{
    if (c >= 0x01 && c <= 0x1F)
        return true;
    switch (c) {
    case '"': case '%': case '*': case ':': case '<': case '>': case '?': case '\\': case '|':
        return true;
    default:
        return false;
    }
}

QString percentCode(char16_t c)
{
    // Two digits padded with zero, in capitals: tab gives "%09" and ":" gives "%3A". The decoder
    // looks codes up by this exact spelling, so a change here changes its tables as well.
    return QStringLiteral("%%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
}

// One name component of the decoder; the end escapes apply at the component's end.
QString decodeComponent(const QString& text)
{
    // Codes are matched with their case, so "%3A" is decoded and "%3a" is not; only the final dot
    // is accepted in both spellings.
    const QVariantMap windows = NSCatFileManager::getWindowsIllegalCharCodes();
    const QVariantMap xml = NSCatFileManager::getXMLParserIllegalCharCodes();
    QString out;
    qsizetype at = 0;
    for (;;) {
        const qsizetype percent = text.indexOf(QLatin1Char('%'), at);
        if (percent < 0) {
            out += text.mid(at);
            return out;
        }
        out += text.mid(at, percent - at);
        // Fewer than two characters follow the "%", so it cannot begin a code and the rest is
        // copied as it stands.
        if (text.size() - percent - 1 < 2) {
            out += text.mid(percent);
            return out;
        }
        const QString code = text.mid(percent, 3);
        // The encoder escapes a dot or space only at the end of a component, so "%2E" and "%20"
        // are decoded only there; "a%20b" keeps its code.
        const bool atEnd = percent + 3 == text.size();
        if (windows.contains(code)) {
            out += windows.value(code).toString();
        } else if (xml.contains(code)) {
            out += xml.value(code).toString();
        } else if (atEnd && (code == QLatin1String("%2E") || code == QLatin1String("%2e"))) {
            out += QLatin1Char('.');
        } else if (atEnd && code == QLatin1String("%20")) {
            out += QLatin1Char(' ');
        } else {
            // Only the "%" is consumed, since a real code may begin at the very next character:
            // "%%3A" gives "%:".
            out += QLatin1Char('%');
            at = percent + 1;
            continue;
        }
        // Continues behind the code, so decoded text is never scanned again: "%253A" gives "%3A",
        // not ":".
        at = percent + 3;
    }
}

}

// ---- existence and attributes ----

bool NSCatFileManager::folderExistsAtPath(const QString& path)
{
    const auto info = catalogInfo(path);
    return info && info->isFolder();
}

// Not the opposite of folderExistsAtPath: a missing item gives false in both.
bool NSCatFileManager::fileExistsAtPathAndNotFolder(const QString& path)
{
    const auto info = catalogInfo(path);
    return info && !info->isFolder();
}

QString NSCatFileManager::fileTypeForFileAtPath(const QString& path)
{
    const auto info = catalogInfo(path);
    if (!info)
        return {};
    // A named pipe has no case of its own and is reported as unknown; a missing item gives a null
    // string instead.
    switch (info->mode & S_IFMT) {
    case S_IFDIR:
        return QStringLiteral("NSFileTypeDirectory");
    case S_IFREG:
        return QStringLiteral("NSFileTypeRegular");
    case S_IFLNK:
        return QStringLiteral("NSFileTypeSymbolicLink");
    case S_IFSOCK:
        return QStringLiteral("NSFileTypeSocket");
    case S_IFCHR:
        return QStringLiteral("NSFileTypeCharacterSpecial");
    case S_IFBLK:
        return QStringLiteral("NSFileTypeBlockSpecial");
    default:
        return QStringLiteral("NSFileTypeUnknown");
    }
}

QDateTime NSCatFileManager::lastModifiedDateForFileAtPath(const QString& path)
{
    const auto info = catalogInfo(path);
    return info ? info->modificationDate.toDateTime() : QDateTime();
}

QDateTime NSCatFileManager::lastAttributesModifiedDateForFileAtPath(const QString& path)
{
    const auto info = catalogInfo(path);
    return info ? info->attributeModificationDate.toDateTime() : QDateTime();
}

QVariant NSCatFileManager::fileSystemFileNumberForFileAtPath(const QString& path)
{
    const auto info = catalogInfo(path);
    return info ? QVariant(qulonglong(info->fileNumber)) : QVariant();
}

// All or nothing: the map is empty when either the item or its volume cannot be read, so a caller
// that finds one key finds all five.
QVariantMap NSCatFileManager::importantFileAttributesForBackupSaveSync(const QString& path)
{
    const auto info = catalogInfo(path);
    if (!info)
        return {};
    const auto volume = Volumes::volumeForPath(encoded(path));
    if (!volume)
        return {};
    return QVariantMap{
        {QStringLiteral("ownerAccountId"), uint(info->ownerId)},
        {QStringLiteral("groupAccountId"), uint(info->groupId)},
        {QStringLiteral("volumeFreeSpace"), qulonglong(volume->freeBytes)},
        {QStringLiteral("mountPath"), QFile::decodeName(volume->mountPoint)},
        {QStringLiteral("volumeIgnoresOwnership"), volume->ignoresOwnership},
    };
}

bool NSCatFileManager::isFreeSpaceForDownload(const QString& path, quint64 size)
{
    const auto volume = path.isEmpty() ? std::nullopt : Volumes::volumeForPath(encoded(path));
    // The free space must exceed the size; an exact fit is refused, and so is a path whose volume
    // is unknown.
    return volume && volume->freeBytes > size;
}

bool NSCatFileManager::isAlias(const QString& path)
{
    const auto info = catalogInfo(path);
    return info && (info->finderFlags & kFinderAliasFlag);
}

QString NSCatFileManager::getVolumeNameForPath(const QString& path)
{
    const auto volume = path.isEmpty() ? std::nullopt : Volumes::volumeForPath(encoded(path));
    return volume && !volume->name.isEmpty() ? volume->name : kVolumeNameFallback;
}

QString NSCatFileManager::mountPathForFolder(const QString& path)
{
    const auto volume = path.isEmpty() ? std::nullopt : Volumes::volumeForPath(encoded(path));
    return volume ? QFile::decodeName(volume->mountPoint) : QString();
}

bool NSCatFileManager::isValidMountPoint(const QString& path)
{
    return !path.isEmpty() && Volumes::isMountPoint(encoded(path));
}

// A symbolic link resolves to its final target. A Finder alias file's target cannot be
// read here, so it stays as it is.
QString NSCatFileManager::resolvePath(const QString& path)
{
    // Only the item itself is tested for being a link. A path that merely runs through linked
    // folders comes back unchanged.
    const auto info = catalogInfo(path);
    if (!info || !info->isSymbolicLink())
        return path;
    const QString target = QFileInfo(path).canonicalFilePath();
    // The canonical path is empty when the target does not exist, so a dangling link gives its own
    // path back.
    return target.isEmpty() ? path : target;
}

// Builds an absolute path in which the parent's links are resolved but the last component is not,
// so a link is referred to itself and not through its target. outRef is written only on success;
// "/" and an empty path have no leaf and fail.
bool NSCatFileManager::getUnresolvedFSRef(QByteArray* outRef, const QString& path)
{
    const QString leaf = lastComponent(path);
    if (leaf.isEmpty() || leaf == QLatin1String("/") || !outRef)
        return false;
    // A bare name has an empty parent, which realpath would reject, so the current folder stands
    // in for it.
    QString parent = parentPath(path);
    if (parent.isEmpty())
        parent = QStringLiteral(".");
    char resolved[PATH_MAX];
    if (!::realpath(encoded(parent).constData(), resolved))
        return false;
    QByteArray ref(resolved);
    // realpath gives "/" for the root and no trailing slash otherwise, so this avoids a doubled
    // slash.
    if (!ref.endsWith('/'))
        ref += '/';
    ref += encoded(leaf);
    if (!FileCatalog::catalogInfo(ref))
        return false;
    *outRef = ref;
    return true;
}

// The user's trash of the freedesktop trash rules: the home trash on the home's volume,
// else the volume's own ".Trash/<uid>" or ".Trash-<uid>".
bool NSCatFileManager::isPathInUserTrash(const QString& path)
{
    if (path.isEmpty())
        return false;
    const auto volume = Volumes::volumeForPath(encoded(path));
    const QString dataHome = parentPath(Paths::location(Paths::UserSupportFolder));
    const auto homeVolume = Volumes::volumeForPath(encoded(dataHome));
    if (!volume)
        return false;
    QStringList candidates;
    // The home trash comes first in the list, but only for a path on the home's own volume; items
    // elsewhere are checked against their volume's trash alone.
    if (homeVolume && homeVolume->mountPoint == volume->mountPoint)
        candidates << dataHome + QStringLiteral("/Trash");
    const QString top = QFile::decodeName(volume->mountPoint);
    candidates << childPath(top, QStringLiteral(".Trash/%1").arg(::getuid()))
               << childPath(top, QStringLiteral(".Trash-%1").arg(::getuid()));
    const QString real = QFileInfo(path).canonicalFilePath();
    for (const QString& candidate : candidates) {
        const QString trash = QFileInfo(candidate).canonicalFilePath();
        // The first candidate that exists as a folder decides, and later ones are not tried. The
        // added slash keeps a neighbour such as "Trash2" from matching "Trash". A path that does
        // not exist has an empty canonical path and gives false.
        if (!trash.isEmpty() && folderExistsAtPath(trash))
            return real == trash || real.startsWith(trash + QLatin1Char('/'));
    }
    return false;
}

bool NSCatFileManager::isPathOnUnmountedSparseImage(const QString& path, uid_t* userId, gid_t* groupId)
{
    const QStringList components = NSCatString::pathComponents(path);
    // The components of "/Users/name/file" are "/", "Users", "name" and "file", so fewer than
    // three cannot name a user. On this return the two output ids are left untouched.
    if (components.size() < 3 || components.at(1).compare(QLatin1String("Users"), Qt::CaseInsensitive) != 0)
        return false;
    const QString name = components.at(2);
    const uid_t uid = KRComputerUtils::getUidForUserName(name);
    const gid_t gid = KRComputerUtils::getGidForUserName(name);
    if (userId)
        *userId = uid;
    if (groupId)
        *groupId = gid;
    // The ids are already stored here, so a caller gets them even with a false result, as for the
    // home folder itself (three components). An id of -1 means the user or group was not found.
    if (uid == uid_t(-1) || gid == gid_t(-1) || components.size() == 3)
        return false;
    return fileExistsAtPathAndNotFolder(
        Paths::machinePath(QStringLiteral("/Users/%1/%1.sparseimage").arg(name)));
}

// The locked flag is metadata only: the immutable attribute would keep even the owner
// from changing or removing the file.
bool NSCatFileManager::lockFile(const QString& path)
{
    return setLocked(path, true);
}

bool NSCatFileManager::unlockFile(const QString& path)
{
    return setLocked(path, false);
}

// ---- folders ----

QString NSCatFileManager::getSpecialFolder(int domain, quint32 type)
{
    QString path;
    const bool user = domain == kUserDomain;
    switch (type) {
    case kApplicationsFolderType:
        path = user ? QString() : Paths::machinePath(QStringLiteral("/opt"));
        break;
    case kDesktopFolderType:
        path = user ? Paths::location(Paths::DesktopFolder) : QString();
        break;
    case kCurrentUserFolderType:
        path = user ? Paths::location(Paths::HomeFolder) : QString();
        break;
    case kApplicationSupportFolderType:
        path = user ? parentPath(Paths::location(Paths::UserSupportFolder))
                    : parentPath(Paths::location(Paths::ProductSupportFolder));
        break;
    default:
        break;
    }
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
}

QString NSCatFileManager::getSystemApplicationFolder()
{
    return getSpecialFolder(kLocalDomain, kApplicationsFolderType);
}

QString NSCatFileManager::getUserDesktopFolder()
{
    return getSpecialFolder(kUserDomain, kDesktopFolderType);
}

QString NSCatFileManager::getUserHomeFolder()
{
    return getSpecialFolder(kUserDomain, kCurrentUserFolderType);
}

QString NSCatFileManager::getApplicationSupportFolder()
{
    return getSpecialFolder(kLocalDomain, kApplicationSupportFolderType);
}

// Unlike getSpecialFolder, this does not check that the folder exists.
QString NSCatFileManager::getProductSupportFolder()
{
    return Paths::location(Paths::ProductSupportFolder);
}

// The daemons (root) log in the machine's log folder, a user's programs in their own.
QString NSCatFileManager::getLoggingFolder()
{
    return Paths::location(::geteuid() == 0 ? Paths::DaemonLogFolder : Paths::UserLogFolder);
}

quint16 NSCatFileManager::defaultPosixPermissions()
{
    return kDefaultPosixPermissions;
}

// Names no owner, so folders made with it keep the owner the creating process gives them.
QVariantMap NSCatFileManager::attributesWithRootUser()
{
    return QVariantMap{{kPosixPermissionsKey, int(kFolderPosixPermissions)}};
}

// Holds the owner both as id and as name; createRecursiveDirectoryAtPath uses the id and looks at
// the name only when the id is absent.
QVariantMap NSCatFileManager::attributesWithCurrentUser()
{
    return QVariantMap{{kPosixPermissionsKey, int(kFolderPosixPermissions)},
                       {kOwnerIdKey, uint(KRComputerUtils::getCurrentConsoleUserUID())},
                       {kOwnerNameKey, KRComputerUtils::getUserName()}};
}

bool NSCatFileManager::createRecursiveDirectoryAtPath(const QString& path, const QVariantMap& attributes)
{
    return makeTree(path, [&attributes](const QByteArray& folder) {
        const mode_t mode = attributes.contains(kPosixPermissionsKey)
                                ? mode_t(attributes.value(kPosixPermissionsKey).toUInt() & 07777)
                                : mode_t(kFolderPosixPermissions);
        // mkdir's mode is cut by the process's mask, so the exact mode is set by chmod afterwards.
        // Until then 0700 keeps other users out of the new folder.
        if (::mkdir(folder.constData(), 0700) != 0 || ::chmod(folder.constData(), mode) != 0)
            return false;
        // chown leaves an id of -1 unchanged, so a map may set the owner, the group, both or
        // neither. An owner name that yields -1 also leaves the owner as it is.
        uid_t owner = uid_t(-1);
        gid_t group = gid_t(-1);
        if (attributes.contains(kOwnerIdKey))
            owner = uid_t(attributes.value(kOwnerIdKey).toUInt());
        else if (attributes.contains(kOwnerNameKey))
            owner = KRComputerUtils::getUidForUserName(attributes.value(kOwnerNameKey).toString());
        if (attributes.contains(kGroupIdKey))
            group = gid_t(attributes.value(kGroupIdKey).toUInt());
        // Here a refused owner change fails the whole call, unlike in the variant that takes uid
        // and gid.
        return (owner == uid_t(-1) && group == gid_t(-1)) || ::chown(folder.constData(), owner, group) == 0;
    });
}

bool NSCatFileManager::createRelativeRecursiveDirectory(const QString& relativePath, const QString& basePath,
                                                        const QVariantMap& attributes)
{
    return baseAllowsRelativeTree(basePath) &&
           createRecursiveDirectoryAtPath(childPath(basePath, relativePath), attributes);
}

// The mode is given to mkdir, so the process's file-creation mask applies; a failed
// owner change is not a failure (only root may give a folder away).
bool NSCatFileManager::createRecursiveDirectoryAtPath(const QString& path, uid_t uid, gid_t gid,
                                                      quint16 posixPermissions)
{
    return makeTree(path, [=](const QByteArray& folder) {
        // With a mask of 022, requested permissions of 0775 end up as 0755.
        if (::mkdir(folder.constData(), mode_t(posixPermissions & 07777)) != 0)
            return false;
        (void)::chown(folder.constData(), uid, gid);
        return true;
    });
}

bool NSCatFileManager::createRelativeRecursiveDirectory(const QString& relativePath, const QString& basePath,
                                                        uid_t uid, gid_t gid, quint16 posixPermissions)
{
    return baseAllowsRelativeTree(basePath) &&
           createRecursiveDirectoryAtPath(childPath(basePath, relativePath), uid, gid, posixPermissions);
}

// ---- hidden files, permissions, packages ----

namespace {

// The path's own tests first: the catalogue is read (readInfo) only when they pass.
template <typename ReadInfo>
bool isInvisible(const QString& path, const ReadInfo& readInfo, uid_t user, bool volumeIgnoresOwnership,
                 bool* isInvisibleBecauseNoPermission)
{
    // Cleared first so that each way out leaves a defined value; it turns true only when missing
    // read rights are the reason.
    if (isInvisibleBecauseNoPermission)
        *isInvisibleBecauseNoPermission = false;
    if (path.size() > NSCatFileManager::kMaxVisiblePathLength)
        return true;
    // "/.hidden" names items of "/" only: other paths need not look for it.
    if (path != QLatin1String("/") && parentPath(path) == QLatin1String("/")) {
        if (const auto names = hiddenNames(); names && names->contains(lastComponent(path)))
            return true;
    }
    // The reader may return a value or a reference. Binding to a const reference serves both, as
    // it keeps a returned temporary alive until the end of the function.
    const std::optional<CatalogInfo>& info = readInfo();
    // An item the catalogue does not know counts as visible, not as hidden.
    if (!info)
        return false;
    // Tested before the rights, so an item that is flagged invisible and unreadable as well is not
    // reported as hidden for lack of permission.
    if (info->finderFlags & NSCatFileManager::kFinderInvisibleFlag)
        return true;
    if (!NSCatFileManager::hasUserReadRightsOnFileWithPermissions(user, permissionsOf(*info), volumeIgnoresOwnership,
                                                                  info->isFolder())) {
        if (isInvisibleBecauseNoPermission)
            *isInvisibleBecauseNoPermission = true;
        return true;
    }
    // A dot name hides an item except below a package: "/a/.x" is invisible, "/a/Foo.app/.x" is
    // not.
    return isDotName(lastComponent(path)) && !NSCatFileManager::isInsidePackageFolder(path);
}

}

bool NSCatFileManager::fileIsInvisible(const QString& path, uid_t user, bool volumeIgnoresOwnership,
                                       bool* isInvisibleBecauseNoPermission)
{
    return isInvisible(path, [&path] { return catalogInfo(path); }, user, volumeIgnoresOwnership,
                       isInvisibleBecauseNoPermission);
}

bool NSCatFileManager::fileIsInvisible(const QString& path, const std::optional<CatalogInfo>& info, uid_t user,
                                       bool volumeIgnoresOwnership, bool* isInvisibleBecauseNoPermission)
{
    // The return type is spelled out because a lambda would otherwise deduce a value and copy the
    // record.
    return isInvisible(path, [&info]() -> const std::optional<CatalogInfo>& { return info; }, user,
                       volumeIgnoresOwnership, isInvisibleBecauseNoPermission);
}

bool NSCatFileManager::fileHasInvisibleParent(const QString& path, const QString& untilParentFolder, uid_t user,
                                              bool volumeIgnoresOwnership)
{
    // Tests the folders above the path, nearest first, but neither the path itself nor "/". For
    // "/a/b/c" with "/a" as the limit, "/a/b" and "/a" are tested. The limit is compared as text,
    // so one written with a trailing slash does not match and the climb goes on to the top.
    for (QString folder = parentPath(path); !folder.isEmpty() && folder != QLatin1String("/"); folder = parentPath(folder)) {
        if (fileIsInvisible(folder, user, volumeIgnoresOwnership))
            return true;
        if (folder == untilParentFolder)
            break;
    }
    return false;
}

bool NSCatFileManager::hasUserReadRightsOnFileWithPermissions(uid_t user, const FSPermissionInfo& permissions,
                                                              bool volumeIgnoresOwnership, bool isFolder)
{
    const quint16 mode = permissions.mode;
    if (volumeIgnoresOwnership) {
        if (!isFolder)
            return mode & 0444;
        // A folder needs read and search rights from the same class. Mode 0410 has one of them for
        // the owner and the other for the group, so it fails.
        return (mode & 0500) == 0500 || (mode & 0050) == 0050 || (mode & 0005) == 0005;
    }
    // An unknown user or group id makes any user count as the owner. For everyone else only the
    // last digit matters, as the group bits are not consulted: 0640 is readable for the owner
    // alone, 0604 for all.
    const bool owner = permissions.userID == user || permissions.userID == kUnknownOwnerId ||
                       permissions.groupID == kUnknownOwnerId;
    if (owner)
        return isFolder ? (mode & 0500) == 0500 : (mode & 0400) != 0;
    return isFolder ? (mode & 0005) == 0005 : (mode & 0004) != 0;
}

bool NSCatFileManager::hasUserWriteRightsOnFileWithPermissions(uid_t user, const FSPermissionInfo& permissions,
                                                               bool volumeIgnoresOwnership, bool isFolder)
{
    const quint16 mode = permissions.mode;
    if (volumeIgnoresOwnership)
        return mode & 0222;
    // An unknown group does not count as ownership here, in contrast to the read test.
    const bool owner = permissions.userID == user || permissions.userID == kUnknownOwnerId;
    return owner ? (mode & 0200) != 0 : (mode & 0002) != 0;
}

bool NSCatFileManager::fileIsDot(const QString& path)
{
    return isDotName(lastComponent(path));
}

bool NSCatFileManager::fileHasDotParent(const QString& path)
{
    // Looks at the folders above the item only; fileIsDot covers the item's own name.
    for (const QString& component : NSCatString::pathComponents(parentPath(path)))
        if (component != QLatin1String("/") && isDotName(component))
            return true;
    return false;
}

bool NSCatFileManager::fileIsDotOrHasDotParent(const QString& path)
{
    return fileIsDot(path) || fileHasDotParent(path);
}

bool NSCatFileManager::isPackage(const QString& path)
{
    return isPackageName(lastComponent(path));
}

bool NSCatFileManager::isInsidePackageFolder(const QString& path)
{
    QStringList components = NSCatString::pathComponents(path);
    if (!components.isEmpty())
        components.removeLast();
    for (const QString& component : components)
        if (component != QLatin1String("/") && isPackageName(component))
            return true;
    return false;
}

bool NSCatFileManager::directorySizeIsZero(const QString& path, bool skipHiddenFiles, bool skipProblemFiles,
                                           uid_t unixUserId, bool volumeIgnoresOwnership)
{
    // The scan can only turn this to false, on meeting a file with data. A folder that is missing,
    // invisible or unreadable therefore counts as zero-sized.
    bool zero = true;
    scanFolderForZeroSize(path, unixUserId, volumeIgnoresOwnership, skipHiddenFiles, skipProblemFiles, &zero);
    return zero;
}

void NSCatFileManager::scanFolderForZeroSize(const QString& folder, uid_t userId, bool volumeIgnoresOwnership,
                                             bool skipHiddenFiles, bool skipProblemFiles, bool* hasZeroSize)
{
    QStringList folders;
    // Checks the folder's own files before going deeper, so a non-empty file near the top ends the
    // search without visiting subfolders.
    getFoldersFromFolderItem(folder, &folders, volumeIgnoresOwnership, userId, skipHiddenFiles, skipProblemFiles,
                             hasZeroSize);
    for (const QString& subfolder : folders) {
        // Tested before each subfolder, so once a file with data is found every level of the
        // recursion returns.
        if (!*hasZeroSize)
            return;
        scanFolderForZeroSize(subfolder, userId, volumeIgnoresOwnership, skipHiddenFiles, skipProblemFiles,
                              hasZeroSize);
    }
}

void NSCatFileManager::getFoldersFromFolderItem(const QString& folder, QStringList* folders,
                                                bool volumeIgnoresOwnership, uid_t userId, bool skipHiddenFiles,
                                                bool skipProblemFiles, bool* hasZeroSize)
{
    // Applies even when skipHiddenFiles is false: a folder invisible to the user adds neither
    // files nor subfolders.
    if (fileIsInvisible(folder, userId, volumeIgnoresOwnership))
        return;
    const auto names = FileCatalog::list(encoded(folder));
    if (!names)
        return;
    for (const QByteArray& rawName : *names) {
        const QString name = QFile::decodeName(rawName);
        const QString path = childPath(folder, name);
        // Looks the item up by its raw bytes, because a name that is not valid in the file name
        // encoding would not survive decoding and encoding again.
        const auto info = FileCatalog::catalogInfo(encoded(folder) + '/' + rawName);
        // The item may have gone since the folder was listed.
        if (!info)
            continue;
        // Works on the record just read instead of calling fileIsInvisible, which would read the
        // catalogue again for each item.
        if (skipHiddenFiles &&
            (path.size() > kMaxVisiblePathLength || (info->finderFlags & kFinderInvisibleFlag) || isDotName(name) ||
             !hasUserReadRightsOnFileWithPermissions(userId, permissionsOf(*info), volumeIgnoresOwnership,
                                                     info->isFolder())))
            continue;
        if (info->isFolder()) {
            folders->append(path);
            continue;
        }
        if (skipProblemFiles) {
            int problem = kNoProblem;
            // Only the name is passed, not the path, so the length of the folders above plays no
            // part.
            convertToWindowsLegalPath(name, &problem);
            if (problem != kNoProblem)
                continue;
        }
        if (info->dataSize != 0) {
            *hasZeroSize = false;
            // The subfolder list may be incomplete at this point, which does no harm: the caller
            // sees the cleared flag and does not use it.
            return;
        }
    }
}

// ---- names ----

QString NSCatFileManager::convertToWindowsLegalPath(const QString& path)
{
    QString out;
    bool replaced = false;
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = path.at(i).unicode();
        // Spaces and dots are escaped only as the last character of a component: "a:b /c." becomes
        // "a%3Ab%20/c%2E", and of "a.." only the second dot changes.
        const bool lastOfComponent = i + 1 == n || path.at(i + 1) == QLatin1Char('/');
        if (isWindowsEscaped(c) || ((c == ' ' || c == '.') && lastOfComponent)) {
            // Copying starts at the first character that needs an escape; until then the unchanged
            // path is not copied.
            if (!replaced) {
                out = path.left(i);
                replaced = true;
            }
            out += percentCode(c);
        } else if (replaced) {
            out += QChar(c);
        }
    }
    return (replaced ? out : path).normalized(QString::NormalizationForm_C);
}

QString NSCatFileManager::convertToWindowsLegalPath(const QString& path, int* problemType)
{
    // Lengths are measured on the escaped name in UTF-8 bytes, so one ":" counts as three. A name
    // that fits as it stands can be too long once escaped.
    const QString legal = convertToWindowsLegalPath(path);
    const QStringList components = legal.split(QLatin1Char('/'));
    int problem = kNoProblem;
    // Folders are checked before the last component, so when both are too long the folder is
    // reported.
    for (qsizetype i = 0; i + 1 < components.size() && problem == kNoProblem; ++i)
        if (components.at(i).toUtf8().size() > kMaxWindowsNameBytes)
            problem = kFolderNameTooLong;
    // split gives at least one component even for an empty path, so last() has something to
    // return.
    if (problem == kNoProblem && components.last().toUtf8().size() > kMaxWindowsNameBytes)
        problem = kNameTooLong;
    if (problemType)
        *problemType = problem;
    return problem == kNoProblem ? legal : QString(QLatin1String(""));
}

bool NSCatFileManager::isProblemFile(const QString& path)
{
    int problem = kNoProblem;
    // The converted path is dropped; only the problem code matters here.
    convertToWindowsLegalPath(path, &problem);
    return NSCatString::contains32BitUTFChar(path) || problem != kNoProblem;
}

// Names from the appliance are decoded one component at a time; a component that would
// come out as "." or "..", or hold "/" or NUL, could lead outside its folder and is refused.
// The result is composed: a file the service creates gets the composed name.
QString NSCatFileManager::convertFromWindowsLegalPath(const QString& path)
{
    QStringList components = path.split(QLatin1Char('/'));
    for (QString& component : components) {
        // Decoding comes before the tests below, so an escaped separator is caught as well:
        // "a%2Fb" decodes to "a/b", which holds a slash, and the whole path is refused with a null
        // string.
        if (component.contains(QLatin1Char('%')))
            component = decodeComponent(component);
        if (component == QLatin1String(".") || component == QLatin1String("..") ||
            component.contains(QLatin1Char('/')) || component.contains(QChar(0)))
            return {};
    }
    // Placed after the loop so that "." and ".." are refused in paths without any code too. Such a
    // path is returned exactly as it was given.
    if (!path.contains(QLatin1Char('%')))
        return path;
    return components.join(QLatin1Char('/')).normalized(QString::NormalizationForm_C);
}

// Finds the spelling under which each component is stored, since the same accented letter may be
// one character or a letter plus a combining mark. Each component is looked up inside the folder
// found for the previous one, so the order matters.
QString NSCatFileManager::pathAsStoredOnDisk(const QString& folder, const QString& relative)
{
    // For "/" this leaves an empty string, and the slash added in the loop makes the path absolute
    // again.
    QString current = folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
    const QStringList components = relative.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& component = components.at(i);
        QString next = current + QLatin1Char('/') + component;
        struct stat info {};
        const bool plainAscii = std::all_of(component.begin(), component.end(), [](QChar c) { return c.unicode() < 0x80; });
        // ASCII text has a single normalized form, so those components need no lookup. lstat does
        // not follow links, so a dangling link is still found under its own name.
        if (!plainAscii && ::lstat(QFile::encodeName(next).constData(), &info) != 0) {
            // Both sides are composed before comparing: an "é" asked for as one character matches
            // an entry stored as "e" with a combining accent.
            const QString wanted = component.normalized(QString::NormalizationForm_C);
            const QStringList entries = QDir(current).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            const auto found = std::find_if(entries.begin(), entries.end(), [&](const QString& entry) {
                return entry.normalized(QString::NormalizationForm_C) == wanted;
            });
            // Without a match there is nothing further to look up, so the remaining components are
            // added as they were given.
            if (found == entries.end())
                return current + QLatin1Char('/') + components.mid(i).join(QLatin1Char('/'));
            next = current + QLatin1Char('/') + *found;
        }
        current = next;
    }
    return current;
}

QVariantMap NSCatFileManager::getWindowsIllegalCharCodes()
{
    static const QVariantMap codes = [] {
        QVariantMap map;
        // Tab, line feed and carriage return are listed here because the XML table leaves them
        // out; together the two tables cover every character that isWindowsEscaped accepts. "/" is
        // decoded as well, and convertFromWindowsLegalPath then refuses the name.
        for (char16_t c : {u'\t', u'\n', u'\r', u'<', u'>', u'*', u'/', u'\\', u'|', u'?', u':', u'"', u'%'})
            map.insert(percentCode(c), QString(QChar(c)));
        return map;
    }();
    return codes;
}

QVariantMap NSCatFileManager::getXMLParserIllegalCharCodes()
{
    static const QVariantMap codes = [] {
        QVariantMap map;
        // Built from getXMLParserIllegalCharSet, so a character added there becomes decodable
        // without a change here.
        for (QChar c : getXMLParserIllegalCharSet())
            map.insert(percentCode(c.unicode()), QString(c));
        return map;
    }();
    return codes;
}

bool NSCatFileManager::isShortAsciiName(QStringView name)
{
    // Assumes the worst case, in which every character is escaped to three bytes: 100 characters
    // could need 300. A name that passes fits the limit without being converted first.
    if (name.size() * 3 > kMaxWindowsNameBytes)
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
}

QString NSCatFileManager::getXMLParserIllegalCharSet()
{
    static const QString set = [] {
        QString chars;
        // Starts at 1, so NUL is not part of the set; leaving out the three whitespace characters
        // makes 28 in all.
        for (char16_t c = 0x01; c <= 0x1F; ++c)
            if (c != '\t' && c != '\n' && c != '\r')
                chars += QChar(c);
        return chars;
    }();
    return set;
}
