#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <sys/types.h>

// One mounted file system, as /proc/self/mountinfo, statvfs and statfs describe it.
struct VolumeInfo {
    QByteArray mountPoint;
    QByteArray source;         // the device or the remote share
    QByteArray fileSystemType; // "ext4", "vfat", "fuse.sshfs", ...
    qint64 fileSystemMagic = 0; // statfs f_type
    qint64 nameMax = -1;       // longest name in bytes, -1 when unknown
    quint64 freeBytes = 0;     // available to an ordinary user
    quint64 totalBytes = 0;
    bool isReadOnly = false;
    bool isNetwork = false;
    bool isCaseSensitive = true;
    bool ignoresOwnership = false;
    QString name; // the file system's label, else the mount point's last name; empty for "/"
};

// One line of /proc/self/mountinfo.
struct MountEntry {
    QByteArray mountPoint;
    QByteArray fileSystemType;
    QByteArray source;
    QByteArray options; // per-mount options ("rw,relatime")
    dev_t device = 0;   // the st_dev of the files on it
};

class Volumes {
public:
    // The volume that holds the path (symbolic links followed); nullopt when the path
    // does not exist or the mount table cannot be read.
    static std::optional<VolumeInfo> volumeForPath(const QByteArray& path);
    // True when the path (links followed) is the mount point of its volume.
    static bool isMountPoint(const QByteArray& path);

    // The mount table of this process, in mount order; empty when it cannot be read.
    static QList<MountEntry> mounts();
    static QList<MountEntry> parseMountInfo(const QByteArray& text);
    // The facts that follow from a file-system type alone.
    static bool isNetworkType(const QByteArray& type);
    static bool isCaseInsensitiveType(const QByteArray& type);
    static bool ignoresOwnershipType(const QByteArray& type);
};
