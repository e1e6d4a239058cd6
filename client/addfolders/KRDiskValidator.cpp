/*
 * Decides whether a folder can be backed up or saved into, mostly from the mounted filesystem that
 * holds it. The volume table and the list of disk image mount points are a snapshot, loaded at
 * construction and again whenever the kernel signals a mount change. Queries resolve the path,
 * look up its mount in that snapshot and test it; a path that doesn't resolve has no mount and so
 * counts as neither local nor writable. The two folderIsValid checks combine these answers.
 */
#include "client/addfolders/KRDiskValidator.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRDiskValidator");

namespace {

// Links are followed, so a link is judged by the volume of its target. A path that doesn't exist
// gives an empty array, which mountFor turns into no mount.
QByteArray realPathOf(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QByteArray() : QFile::encodeName(real);
}

bool hasSuffixIn(const QString& path, const QStringList& suffixes)
{
    // Empty sections are skipped, so "/a/Foo.app/" still yields "Foo.app". The name must be longer
    // than the suffix: a folder called just ".app" doesn't match.
    const QString name = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    for (const QString& suffix : suffixes)
        if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    return false;
}

}

// Created on the first call and never deleted. That call belongs on a thread with an event loop,
// because the mount notifier delivers its signal there.
KRDiskValidator* KRDiskValidator::getInstance()
{
    static KRDiskValidator* instance = new KRDiskValidator();
    return instance;
}

KRDiskValidator::KRDiskValidator(const KRVolumeTable::Sources& sources, QObject* parent)
    : QObject(parent), m_volumes(sources), m_usersHomesFolder(KRComputerUtils::getUsersHomesFolder())
{
    // The watch opens before the first load, so a mount made between the two still triggers a
    // reload.
    watchMountTable();
    reloadMountedImages();
}

KRDiskValidator::~KRDiskValidator()
{
    // The notifier goes first because it is still watching the descriptor closed below.
    delete m_mountTableWatch;
    if (m_mountTableFd >= 0)
        ::close(m_mountTableFd);
}

// The kernel marks the mount table exceptional at every mount and unmount.
void KRDiskValidator::watchMountTable()
{
    m_mountTableFd = ::open(QFile::encodeName(m_volumes.sources().mountInfoFile).constData(), O_RDONLY | O_CLOEXEC);
    // Without the watch, the snapshot changes only when reloadMountedImages is called directly.
    if (m_mountTableFd < 0)
        return;
    m_mountTableWatch = new QSocketNotifier(m_mountTableFd, QSocketNotifier::Exception);
    connect(m_mountTableWatch, &QSocketNotifier::activated, this, [this] {
        // The mark stays until the file is read again from its start.
        char buffer[4096];
        ::lseek(m_mountTableFd, 0, SEEK_SET);
        // The bytes are thrown away; the reload below rebuilds the table.
        while (::read(m_mountTableFd, buffer, sizeof buffer) > 0) {
        }
        reloadMountedImages();
    });
}

void KRDiskValidator::reloadMountedImages()
{
    m_volumes.reload();
    m_mountedImagesList = m_volumes.diskImageMountPoints();
}

std::optional<MountEntry> KRDiskValidator::mountFor(const QString& path) const
{
    const QByteArray real = realPathOf(path);
    return real.isEmpty() ? std::nullopt : m_volumes.mountFor(real);
}

bool KRDiskValidator::isMountedDisk(const QString& path) const
{
    // An image mounted inside a home (a user's own loop mount) must not make the home, or
    // anything in it, unfit for a backup or a restore.
    if (path == QLatin1String("/") || path.startsWith(QLatin1String("/Users")) ||
        path.startsWith(QLatin1String("/users")) ||
        (!m_usersHomesFolder.isEmpty() && NSCatString::isParentFolder(m_usersHomesFolder, path)))
        return false;
    const QString real = QFileInfo(path).canonicalFilePath();
    // True when the image's mount point lies within the folder. With an image at /mnt/disk/img,
    // /mnt/disk is refused while /mnt/disk/img/docs is not.
    const auto holds = [&](const QString& folder, const QString& mountPath) {
        return !folder.isEmpty() && NSCatString::isChildFolder(mountPath, folder);
    };
    // Both the given and the resolved path are tested, so a link to a folder holding an image is
    // caught too. An unresolved path is empty and holds nothing.
    for (const QByteArray& point : m_mountedImagesList) {
        const QString mountPath = QFile::decodeName(point);
        if (holds(path, mountPath) || holds(real, mountPath))
            return true;
    }
    return false;
}

bool KRDiskValidator::isWritable(const QString& path) const
{
    const auto mount = mountFor(path);
    return mount && !KRVolumeTable::isReadOnly(*mount);
}

bool KRDiskValidator::isOnInternalBus(const QString& path) const
{
    const auto mount = mountFor(path);
    if (!mount)
        return false;
    // A mount with no block device behind it counts as not internal.
    const auto device = m_volumes.blockDeviceFor(*mount);
    return device && KRVolumeTable::isInternalBusDevice(*device);
}

bool KRDiskValidator::isLocalPath(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const auto mount = mountFor(path);
    return mount && !Volumes::isNetworkType(mount->fileSystemType);
}

// Programs as the desktop shows them: a launcher or a Mac application folder.
bool KRDiskValidator::isApplication(const QString& path) const
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // The kind of entry picks the suffixes: a plain file named Foo.app is no application, nor is a
    // folder named Foo.desktop.
    return info.isDir() ? hasSuffixIn(path, {QStringLiteral(".app")})
                        : hasSuffixIn(path, {QStringLiteral(".desktop"), QStringLiteral(".AppImage")});
}

bool KRDiskValidator::isPackage(const QString& path)
{
    static const QStringList packageSuffixes{
        QStringLiteral(".app"),    QStringLiteral(".bundle"), QStringLiteral(".framework"), QStringLiteral(".plugin"),
        QStringLiteral(".kext"),   QStringLiteral(".pkg"),    QStringLiteral(".mpkg"),      QStringLiteral(".rtfd"),
        QStringLiteral(".photoslibrary"), QStringLiteral(".sparsebundle")};
    return QFileInfo(path).isDir() && hasSuffixIn(path, packageSuffixes);
}

// A missing path passes the application test, which is false for it, but then fails isLocalPath
// for want of a mount.
bool KRDiskValidator::folderIsValidForBackup(const QString& path) const
{
    // The image itself and the folders holding it are refused; a folder inside it may be
    // backed up like any folder of a writable local volume.
    return !isApplication(path) && isLocalPath(path) && !NSCatFileManager::isAlias(path) && !isMountedDisk(path) &&
           isWritable(path) && !NSCatFileManager::isPathInUserTrash(path);
}

// Looser than the backup check: applications, aliases and folders in the trash are not ruled out
// here.
bool KRDiskValidator::folderIsValidForSave(const QString& path) const
{
    return isLocalPath(path) && !isMountedDisk(path) && isWritable(path);
}

// Shows no dialog and changes nothing; the folder is used only in the log line.
void KRDiskValidator::showIgnoreOwnershipDialogIfNeeded(const QString& folder)
{
    KR_LOG_DEBUG(QStringLiteral("No ignore-ownership offer for %1: volumes keep or ignore ownership by type").arg(folder));
}
