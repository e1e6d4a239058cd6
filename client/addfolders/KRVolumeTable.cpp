/*
 * Finds which mount holds a path and which disk lies under that mount, using a mount table kept in
 * memory and sysfs links resolved on each request. The table is a snapshot: reload() or
 * setMountInfo() fills it, and until then mountFor() and diskImageMountPoints() find nothing. An
 * entry from it goes to the static checks or to blockDeviceFor(), whose result
 * isInternalBusDevice() then judges.
 */
#include "client/addfolders/KRVolumeTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/sysmacros.h>

namespace {

constexpr unsigned kLoopMajor = 7;
constexpr qint64 kMaxSysfsValue = 64;

QByteArray readSmall(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

}

void KRVolumeTable::reload()
{
    QFile file(m_sources.mountInfoFile);
    // Cleared before the file is opened, so a failed read leaves no entries of the previous table
    // behind.
    m_mounts.clear();
    if (file.open(QIODevice::ReadOnly))
        setMountInfo(file.readAll());
}

std::optional<MountEntry> KRVolumeTable::mountFor(const QByteArray& path) const
{
    if (!path.startsWith('/'))
        return std::nullopt;
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : m_mounts) {
        const QByteArray& point = entry.mountPoint;
        // The added slash keeps /home from holding /homework. The root is tested by itself, since
        // "/" plus a slash would only match paths that begin with "//".
        const bool holds = point == "/" || path == point || path.startsWith(point + '/');
        if (holds && (!best || point.size() >= best->mountPoint.size()))
            best = &entry;
    }
    return best ? std::optional<MountEntry>(*best) : std::nullopt;
}

bool KRVolumeTable::isDiskImage(const MountEntry& entry)
{
    static const QRegularExpression loopSource(QStringLiteral("^/dev/loop[0-9]+(p[0-9]+)?$"));
    // The name pattern also catches partitions such as /dev/loop0p1, whose major number may not be
    // 7.
    return major(entry.device) == kLoopMajor || loopSource.match(QString::fromLatin1(entry.source)).hasMatch();
}

bool KRVolumeTable::isReadOnly(const MountEntry& entry)
{
    // Whole options are compared, so "errors=remount-ro" does not count as "ro".
    return entry.options.split(',').contains("ro");
}

QList<QByteArray> KRVolumeTable::diskImageMountPoints() const
{
    QList<QByteArray> points;
    for (const MountEntry& entry : m_mounts)
        if (isDiskImage(entry))
            points.append(entry.mountPoint);
    return points;
}

std::optional<KRVolumeTable::BlockDevice> KRVolumeTable::blockDeviceFor(const MountEntry& entry) const
{
    const QString root = QFileInfo(m_sources.sysfsRoot).canonicalFilePath();
    if (root.isEmpty())
        return std::nullopt;
    // By device number first (what the files on it carry), else by the source's name.
    QStringList links{QStringLiteral("%1/dev/block/%2:%3").arg(root).arg(major(entry.device)).arg(minor(entry.device))};
    if (entry.source.startsWith("/dev/")) {
        const QString name = QFile::decodeName(entry.source.mid(entry.source.lastIndexOf('/') + 1));
        // Either name would resolve to a folder instead of an entry of class/block.
        if (!name.isEmpty() && name != QLatin1String("..") && name != QLatin1String("."))
            links.append(QStringLiteral("%1/class/block/%2").arg(root, name));
    }
    for (const QString& link : std::as_const(links)) {
        QString device = QFileInfo(link).canonicalFilePath();
        if (device.isEmpty() || !device.startsWith(root + QLatin1Char('/')))
            continue;
        // A partition's disk is the folder above it.
        if (QFileInfo::exists(device + QStringLiteral("/partition")))
            device = QFileInfo(device).path();
        // Going up to the disk may have reached the root itself, so the check is repeated.
        if (!device.startsWith(root + QLatin1Char('/')))
            continue;
        return BlockDevice{device.mid(root.size() + 1), readSmall(device + QStringLiteral("/removable"), kMaxSysfsValue)};
    }
    return std::nullopt;
}

bool KRVolumeTable::isInternalBusDevice(const BlockDevice& device)
{
    // sysfs ends the value with a newline. An unreadable value is empty and so counts as not
    // internal.
    if (device.removable.trimmed() != "0")
        return false;
    static const QStringList externalLinks{QStringLiteral("usb"), QStringLiteral("ieee1394"),
                                           QStringLiteral("firewire"), QStringLiteral("fw"),
                                           QStringLiteral("thunderbolt")};
    const QStringList components = device.devicePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.value(0) != QLatin1String("devices") || components.contains(QStringLiteral("virtual")))
        return false;
    // Prefixes are enough, as buses carry numbers: "usb2" in the path rules the disk out.
    for (const QString& component : components)
        for (const QString& link : externalLinks)
            if (component.startsWith(link))
                return false;
    return true;
}
