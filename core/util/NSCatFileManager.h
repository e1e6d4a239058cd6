#pragma once

#include "platform/FileCatalog.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <sys/types.h>

// The catalogue's permission block of a file, as the read and write rules read it.
struct FSPermissionInfo {
    quint32 userID = 0;
    quint32 groupID = 0;
    quint16 mode = 0;
};

// The file-system rules every program applies the same way: hidden files, read and write
// rights, folder trees with owner and mode, the product's fixed folders and the
// Windows-legal names of paths sent to the appliance. Stateless but for four tables built
// once; callable from any thread. Answers false, null, "" or the named fallback instead
// of raising. Paths are texts; attributes are read without following a final link.
class NSCatFileManager {
public:
    NSCatFileManager() = delete;

    // Folder domains and types of getSpecialFolder.
    enum Domain { kSystemDomain = -32766, kLocalDomain = -32765, kUserDomain = -32763 };
    static constexpr quint32 kApplicationsFolderType = 0x61707073;       // 'apps'
    static constexpr quint32 kDesktopFolderType = 0x6465736b;            // 'desk'
    static constexpr quint32 kCurrentUserFolderType = 0x726f6f74;        // 'root'
    static constexpr quint32 kApplicationSupportFolderType = 0x61737570; // 'asup'

    // Problem types of convertToWindowsLegalPath.
    enum { kNoProblem = 0, kNameTooLong = 2, kFolderNameTooLong = 4 };

    static constexpr quint16 kFinderInvisibleFlag = 0x4000;
    static constexpr quint16 kFinderAliasFlag = 0x8000;
    static constexpr quint32 kUnknownOwnerId = 99;
    static constexpr int kMaxVisiblePathLength = 1024;
    static constexpr int kMaxWindowsNameBytes = 253;

    // Existence and attributes.
    static bool folderExistsAtPath(const QString& path);
    static bool fileExistsAtPathAndNotFolder(const QString& path);
    static QString fileTypeForFileAtPath(const QString& path); // "NSFileTypeRegular", ...; null when unreadable
    static QDateTime lastModifiedDateForFileAtPath(const QString& path);
    static QDateTime lastAttributesModifiedDateForFileAtPath(const QString& path);
    static QVariant fileSystemFileNumberForFileAtPath(const QString& path);
    // The five keys of the backup, save and sync checks; empty when something cannot be read.
    static QVariantMap importantFileAttributesForBackupSaveSync(const QString& path);
    static bool isFreeSpaceForDownload(const QString& path, quint64 size);
    static bool isAlias(const QString& path);
    static QString getVolumeNameForPath(const QString& path);
    static QString mountPathForFolder(const QString& path);
    static bool isValidMountPoint(const QString& path);
    static QString resolvePath(const QString& path);
    // The item's own path (parent folder resolved, final link or alias not followed).
    static bool getUnresolvedFSRef(QByteArray* outRef, const QString& path);
    static bool isPathInUserTrash(const QString& path);
    static bool isPathOnUnmountedSparseImage(const QString& path, uid_t* userId, gid_t* groupId);
    static bool lockFile(const QString& path);
    static bool unlockFile(const QString& path);

    // Folders.
    static QString getSpecialFolder(int domain, quint32 type);
    static QString getSystemApplicationFolder();
    static QString getUserDesktopFolder();
    static QString getUserHomeFolder();
    static QString getApplicationSupportFolder();
    static QString getProductSupportFolder();
    static QString getLoggingFolder();
    static quint16 defaultPosixPermissions();
    static QVariantMap attributesWithRootUser();
    static QVariantMap attributesWithCurrentUser();
    static bool createRecursiveDirectoryAtPath(const QString& path, const QVariantMap& attributes);
    static bool createRelativeRecursiveDirectory(const QString& relativePath, const QString& basePath,
                                                 const QVariantMap& attributes);
    static bool createRecursiveDirectoryAtPath(const QString& path, uid_t uid, gid_t gid, quint16 posixPermissions);
    static bool createRelativeRecursiveDirectory(const QString& relativePath, const QString& basePath, uid_t uid,
                                                 gid_t gid, quint16 posixPermissions);

    // Hidden files, permissions, packages.
    static bool fileIsInvisible(const QString& path, uid_t user, bool volumeIgnoresOwnership,
                                bool* isInvisibleBecauseNoPermission = nullptr);
    // The same, with the item's catalogue information already read (nullopt: unreadable).
    static bool fileIsInvisible(const QString& path, const std::optional<CatalogInfo>& info, uid_t user,
                                bool volumeIgnoresOwnership, bool* isInvisibleBecauseNoPermission = nullptr);
    static bool fileHasInvisibleParent(const QString& path, const QString& untilParentFolder, uid_t user,
                                       bool volumeIgnoresOwnership);
    static bool hasUserReadRightsOnFileWithPermissions(uid_t user, const FSPermissionInfo& permissions,
                                                       bool volumeIgnoresOwnership, bool isFolder);
    static bool hasUserWriteRightsOnFileWithPermissions(uid_t user, const FSPermissionInfo& permissions,
                                                        bool volumeIgnoresOwnership, bool isFolder);
    static bool fileIsDot(const QString& path);
    static bool fileHasDotParent(const QString& path);
    static bool fileIsDotOrHasDotParent(const QString& path);
    static bool isPackage(const QString& path);
    static bool isInsidePackageFolder(const QString& path);
    static bool directorySizeIsZero(const QString& path, bool skipHiddenFiles, bool skipProblemFiles, uid_t unixUserId,
                                    bool volumeIgnoresOwnership);
    static void scanFolderForZeroSize(const QString& folder, uid_t userId, bool volumeIgnoresOwnership,
                                      bool skipHiddenFiles, bool skipProblemFiles, bool* hasZeroSize);
    static void getFoldersFromFolderItem(const QString& folder, QStringList* folders, bool volumeIgnoresOwnership,
                                         uid_t userId, bool skipHiddenFiles, bool skipProblemFiles,
                                         bool* hasZeroSize);

    // Names.
    static QString convertToWindowsLegalPath(const QString& path);
    static QString convertToWindowsLegalPath(const QString& path, int* problemType);
    static bool isProblemFile(const QString& path);
    // A name whose Windows-legal form cannot be too long: ASCII (its own composed form) and
    // short enough even if every character became a three-byte escape. Scans skip the
    // conversion for such names.
    static bool isShortAsciiName(QStringView name);
    // Null when a decoded name would be "/"-bearing, hold NUL, or be "." or "..".
    static QString convertFromWindowsLegalPath(const QString& path);
    // The folder joined with a relative path as the disk spells it: names travel composed,
    // but a file on disk may carry either normal form. A component with no entry on disk
    // in either form stays as given (a file still to be made).
    static QString pathAsStoredOnDisk(const QString& folder, const QString& relative);
    static QVariantMap getWindowsIllegalCharCodes();
    static QVariantMap getXMLParserIllegalCharCodes();
    static QString getXMLParserIllegalCharSet(); // the characters themselves
};
