// Any bytes as a user's side file, read the two ways the daemons read it: whole from memory,
// and from an open file with the resource fork left in place (uploads). Neither may crash or
// read out of bounds, and both must agree: the same metadata, and the fork's place holding
// exactly the fork the whole read found.
#include "platform/FileCatalog.h"

#include <log4cxx/logger.h>

#include <sys/mman.h>
#include <unistd.h>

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
    const std::optional<MacMetadata> whole = FileCatalog::decodeAppleDouble(bytes);

    const int fd = ::memfd_create("side-file", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size))
        std::abort();
    FileCatalog::ForkPlace place;
    std::optional<MacMetadata> opened = FileCatalog::decodeAppleDoubleFile(fd, &place);
    if (opened && place.length > 0) {
        if (place.offset < 0 || place.offset + place.length > qint64(size))
            std::abort();
        opened->resourceFork = bytes.mid(place.offset, place.length);
    }
    ::close(fd);
    if (whole.has_value() != opened.has_value() || (whole && !(*whole == *opened)))
        std::abort();
    return 0;
}
