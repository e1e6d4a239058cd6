#include "core/util/RNGenerator.h"

#include "core/util/KRLog.h"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

KR_DEFINE_LOGGER("RNGenerator")

QByteArray RNGenerator::generate(qsizetype count)
{
    if (count < 0)
        return QByteArray();
    QByteArray bytes(count, '\0');
    // getrandom(2) waits only until the kernel's pool was first seeded, never again,
    // unlike a read of /dev/random; it may answer fewer bytes than asked for.
    qsizetype done = 0;
    while (done < count) {
        const ssize_t got = getrandom(bytes.data() + done, size_t(count - done), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            KR_LOG_ERROR(QStringLiteral("Unable to read random bytes: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return QByteArray();
        }
        done += got;
    }
    return bytes;
}
