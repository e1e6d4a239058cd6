// Any bytes as the AppleDouble side file "._item" beside "item", read the way a scan
// lists the folder and the way a transfer reads the item's metadata: a damaged side file
// is passed over or refused, never read out of bounds or trusted for a length.
#include "platform/FileCatalog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {
QTemporaryDir* scratch = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratch = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/sidefile-fuzz-XXXXXX"));
    QFile item(scratch->path() + QStringLiteral("/item"));
    item.open(QIODevice::WriteOnly);
    item.write("data");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray folder = QFile::encodeName(scratch->path());
    {
        QFile side(scratch->path() + QStringLiteral("/._item"));
        side.open(QIODevice::WriteOnly | QIODevice::Truncate);
        side.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const auto entries = FileCatalog::listEntries(folder);
    if (entries && entries->size() != 1)
        __builtin_trap(); // the side file is never listed as an item of its own
    (void)FileCatalog::readMetadata(folder + "/item");
    return 0;
}
