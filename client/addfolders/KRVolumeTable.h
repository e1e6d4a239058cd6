#pragma once

#include "platform/Volumes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What the folder checks read of the mounted volumes: the mount table (mountinfo text) and
// the block devices under sysfs. Both are outside input, read from files whose places tests
// may change; nothing here follows a path given by that text outside the sysfs root.
class KRVolumeTable {
public:
    struct Sources {
        QString mountInfoFile = QStringLiteral("/proc/self/mountinfo");
        QString sysfsRoot = QStringLiteral("/sys");
    };

    KRVolumeTable() = default;
    explicit KRVolumeTable(const Sources& sources) : m_sources(sources) {}
    const Sources& sources() const { return m_sources; }

    // Reads the mount table again; an unreadable table leaves it empty.
    void reload();
    void setMountInfo(const QByteArray& text) { m_mounts = Volumes::parseMountInfo(text); }
    const QList<MountEntry>& mounts() const { return m_mounts; }

    // The mount that holds an absolute path: the deepest mount point that is the path or
    // lies above it, the later of two on one point; none for a relative or empty path.
    std::optional<MountEntry> mountFor(const QByteArray& path) const;
    // The mount points of disk images: file systems on loop devices.
    QList<QByteArray> diskImageMountPoints() const;

    static bool isDiskImage(const MountEntry& entry);
    static bool isReadOnly(const MountEntry& entry);
    // The device's folder under sysfs (links resolved, never outside the root) and its
    // whole disk's "removable" text; none when the device is unknown there.
    struct BlockDevice {
        QString devicePath; // relative to the sysfs root: "devices/pci0000:00/.../block/sda"
        QByteArray removable;
    };
    std::optional<BlockDevice> blockDeviceFor(const MountEntry& entry) const;
    // A disk on the computer's own bus: not removable, not virtual, and reached through no
    // USB, FireWire or Thunderbolt link.
    static bool isInternalBusDevice(const BlockDevice& device);

private:
    Sources m_sources;
    QList<MountEntry> m_mounts;
};
