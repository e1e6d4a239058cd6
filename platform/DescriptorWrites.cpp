/*
 * Repeats short or interrupted writes until the whole buffer is taken, with one loop shared by the
 * plain and the positioned form, which differ in the call they pass in.
 */
#include "platform/DescriptorWrites.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Calls write(data, length) until all of it is taken; it answers as write(2) does.
template <typename Write>
bool whole(const char* data, std::size_t length, Write write)
{
    while (length > 0) {
        const ssize_t written = write(data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= std::size_t(written);
    }
    return true;
}

} // namespace

bool writeWhole(int fd, const char* data, std::size_t length)
{
    return whole(data, length, [fd](const char* from, std::size_t count) { return ::write(fd, from, count); });
}

bool pwriteWhole(int fd, const char* data, std::size_t length, off_t offset)
{
    return whole(data, length, [fd, data, offset](const char* from, std::size_t count) {
        // from - data is what has been taken so far: after 100 of 300 bytes the next call writes
        // 200 at offset + 100.
        return ::pwrite(fd, from, count, offset + (from - data));
    });
}
