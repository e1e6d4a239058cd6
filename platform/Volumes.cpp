/*
 * Finds the file system a path lives on and describes it from the kernel's mount table, statvfs
 * and statfs. volumeForPath resolves the path, picks the longest mount point above it and derives
 * the other facts from the type name, the folder's case-folding flag and the label links under
 * /dev/disk/by-label. isMountPoint rests on the same lookup. Nothing is cached: each call reads
 * the table again, so two calls may see different mounts.
 */
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <string_view>
#include <unistd.h>

namespace {

// The tables of file system types are plain constants: a thread still asking at exit must not
// meet a table already destroyed.
template <size_t N>
bool isOneOf(const QByteArray& type, const std::string_view (&types)[N])
{
    const std::string_view wanted(type.constData(), size_t(type.size()));
    return std::find(std::begin(types), std::end(types), wanted) != std::end(types);
}

// mountinfo writes space, tab, newline and backslash as three octal digits.
QByteArray unescapeOctal(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // The backslash needs three characters behind it: "My\040Disk" gives octal 040 = 32, a
        // space. The skip of 3 plus the loop's own step then lands on "D".
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            // Three octal digits reach 511, which no byte holds; such a sequence is copied as it
            // stands.
            if (ok && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

// udev escapes label links with \xHH.
QString unescapeLabel(const QByteArray& name)
{
    // Collected as bytes and decoded once at the end, because one UTF-8 character can span several
    // escapes: \xc3\xa9 becomes a single é.
    QByteArray out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.mid(i, 2) == "\\x" && i + 3 < name.size()) {
            bool ok = false;
            const int code = name.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(name[i]);
    }
    return QString::fromUtf8(out);
}

std::optional<QByteArray> realPath(const QByteArray& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved))
        return std::nullopt;
    return QByteArray(resolved);
}

bool lies(const QByteArray& path, const QByteArray& mountPoint)
{
    // The added slash keeps /mnt/usb2 off a volume mounted at /mnt/usb. The root is tested by
    // itself, since "/" plus a slash would match no resolved path.
    return mountPoint == "/" || path == mountPoint || path.startsWith(mountPoint + '/');
}

QString labelOf(const QByteArray& source)
{
    if (!source.startsWith("/dev/"))
        return {};
    const auto device = realPath(source);
    if (!device)
        return {};
    // The links are compared by the device node they lead to, so a source that is itself a link,
    // as under /dev/mapper, still finds its label.
    const QDir labels(QStringLiteral("/dev/disk/by-label"));
    for (const QString& entry : labels.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const auto target = realPath(QFile::encodeName(labels.filePath(entry)));
        if (target && *target == *device)
            return unescapeLabel(QFile::encodeName(entry));
    }
    return {};
}

// ext4 and tmpfs can fold case per folder; such a folder compares names without case.
bool folderFoldsCase(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    QByteArray folder = path;
    // The flag belongs to a folder, so a file is judged by its parent; for /file the slash is at 0
    // and the minimum of 1 keeps "/".
    if (!S_ISDIR(st.st_mode))
        folder = path.left(std::max<qsizetype>(path.lastIndexOf('/'), 1));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
    ::close(fd);
    return folds;
}

}

QList<MountEntry> Volumes::mounts()
{
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(mountInfo.readAll());
}

QList<MountEntry> Volumes::parseMountInfo(const QByteArray& text)
{
    QList<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        // A line has six fields, a varying number of optional ones, "-" and three more, hence at
        // least ten. In "30 1 8:2 / /home rw shared:5 - ext4 /dev/sda2 rw" the separator is 7, the
        // type 8 and the source 9. The empty piece after the last newline is skipped here too.
        if (fields.size() < 10 || separator < 6 || separator + 2 >= fields.size())
            continue;
        const QList<QByteArray> majorMinor = fields[2].split(':');
        const dev_t device = majorMinor.size() == 2 ? makedev(majorMinor[0].toUInt(), majorMinor[1].toUInt()) : 0;
        entries.append(MountEntry{unescapeOctal(fields[4]), unescapeOctal(fields[separator + 1]),
                                  unescapeOctal(fields[separator + 2]), fields[5], device});
    }
    return entries;
}

bool Volumes::isNetworkType(const QByteArray& type)
{
    static constexpr std::string_view types[]{"nfs",   "nfs4",       "cifs",        "smb3",         "smbfs",
                                              "ncpfs", "afs",        "ceph",        "9p",           "davfs",
                                              "coda",  "glusterfs",  "lustre",      "fuse.sshfs",   "fuse.davfs2",
                                              "fuse.glusterfs", "fuse.s3fs", "fuse.rclone", "fuse.cephfs"};
    return isOneOf(type, types);
}

bool Volumes::isCaseInsensitiveType(const QByteArray& type)
{
    static constexpr std::string_view types[]{"vfat", "msdos", "exfat", "hfs", "hfsplus", "cifs", "smb3", "smbfs"};
    return isOneOf(type, types);
}

bool Volumes::ignoresOwnershipType(const QByteArray& type)
{
    static constexpr std::string_view types[]{"vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk", "udf", "iso9660"};
    return isOneOf(type, types);
}

std::optional<VolumeInfo> Volumes::volumeForPath(const QByteArray& path)
{
    const auto real = realPath(path);
    if (!real)
        return std::nullopt;
    const QList<MountEntry> entries = mounts();
    // The deepest mount point above the path; of two on the same point the later one shadows.
    const MountEntry* best = nullptr;
    // Mount points above the same path are all prefixes of it, so the longest is the deepest and
    // equal lengths mean the same point.
    for (const MountEntry& entry : entries)
        if (lies(*real, entry.mountPoint) && (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = &entry;
    struct statvfs vfs {};
    struct statfs fs {};
    if (!best || ::statvfs(real->constData(), &vfs) != 0 || ::statfs(real->constData(), &fs) != 0)
        return std::nullopt;

    VolumeInfo info;
    info.mountPoint = best->mountPoint;
    info.source = best->source;
    info.fileSystemType = best->fileSystemType;
    info.fileSystemMagic = qint64(fs.f_type);
    info.nameMax = vfs.f_namemax > 0 ? qint64(vfs.f_namemax) : -1;
    // The block counts are in units of f_frsize; widening first keeps the product in 64 bits where
    // the fields are narrower.
    info.freeBytes = quint64(vfs.f_bavail) * vfs.f_frsize;
    info.totalBytes = quint64(vfs.f_blocks) * vfs.f_frsize;
    info.isReadOnly = (vfs.f_flag & ST_RDONLY) != 0;
    info.isNetwork = isNetworkType(info.fileSystemType);
    // The type settles it for the whole volume, the flag only for this folder, so two paths on one
    // volume can differ.
    info.isCaseSensitive = !isCaseInsensitiveType(info.fileSystemType) && !folderFoldsCase(*real);
    info.ignoresOwnership = ignoresOwnershipType(info.fileSystemType);
    info.name = labelOf(info.source);
    if (info.name.isEmpty() && info.mountPoint != "/")
        info.name = QFile::decodeName(info.mountPoint.mid(info.mountPoint.lastIndexOf('/') + 1));
    return info;
}

bool Volumes::isMountPoint(const QByteArray& path)
{
    // Resolved again because the result is compared with a mount point, which is listed by its
    // real path.
    const auto real = realPath(path);
    const auto volume = volumeForPath(path);
    return real && volume && *real == volume->mountPoint;
}
