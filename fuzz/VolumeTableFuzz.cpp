// The client's folder checks read the mount table and sysfs: text other programs and the
// kernel write, with mount points any user may choose (FUSE, udisks). No input may crash
// the readers, and a mount found for a path always holds it.
#include "client/addfolders/KRVolumeTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    KRVolumeTable table;
    table.setMountInfo(input);
    for (const MountEntry& entry : table.mounts()) {
        KRVolumeTable::isDiskImage(entry);
        KRVolumeTable::isReadOnly(entry);
        if (const auto mount = table.mountFor(entry.mountPoint + "/x")) {
            const QByteArray& point = mount->mountPoint;
            if (point != "/" && !(entry.mountPoint + "/x").startsWith(point + '/') && entry.mountPoint + "/x" != point)
                std::abort();
        }
    }
    table.diskImageMountPoints();
    const qsizetype half = input.size() / 2;
    KRVolumeTable::isInternalBusDevice({QString::fromUtf8(input.left(half)), input.mid(half)});
    return 0;
}
