// Any bytes as the relative path of a pushed file order, decoded and placed below a
// subscription's folder as the service does: the result is refused (null) or stays
// strictly inside the folder, with no "." or ".." component on the way.
#include "core/util/NSCatFileManager.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QString relpath = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString local = NSCatFileManager::convertFromWindowsLegalPath(relpath);
    if (local.isNull() || local.isEmpty() || local.startsWith(QLatin1Char('/')))
        return 0;
    const QString placed = NSCatFileManager::pathAsStoredOnDisk(folder.path(), local);
    const QString prefix = folder.path() + QLatin1Char('/');
    if (!placed.startsWith(prefix))
        std::abort();
    for (const QString& component : placed.mid(prefix.size()).split(QLatin1Char('/')))
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            std::abort();
    return 0;
}
