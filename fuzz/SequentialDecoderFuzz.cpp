// Any bytes as a sequential archive, and as the coded arguments of a message (port
// references allowed at the top): the decoder answers objects or ArchiveError, never
// crashes, hangs, reads out of bounds or allocates beyond the input. A decoded archive
// writes again, and what it writes comes back unchanged.
#include "platform/Codable.h"
#include "platform/SequentialCoder.h"

#include <log4cxx/logger.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray written;
    try {
        written = SequentialArchive::archivedDataWithRootObject(SequentialArchive::unarchiveObjectWithData(bytes));
    } catch (const ArchiveError&) {
    }
    // What we wrote reads back, and writes again to the same bytes: records may
    // normalise what they read once, but never lose or change it on a second trip.
    if (!written.isEmpty()) {
        try {
            if (SequentialArchive::archivedDataWithRootObject(SequentialArchive::unarchiveObjectWithData(written))
                != written)
                abort();
        } catch (const ArchiveError&) {
            abort();
        }
    }
    // The same bytes as a message's arguments: one object after the other to the end.
    try {
        SequentialDecoder decoder(bytes);
        decoder.setAllowsPortReferences(true);
        SequentialEncoder encoder;
        while (!decoder.atEnd()) {
            const QVariant value = decoder.decodeObject();
            if (!value.canConvert<PortReference>() || value.metaType() != QMetaType::fromType<PortReference>())
                encoder.encodeObject(value);
        }
    } catch (const ArchiveError&) {
    }
    return 0;
}
