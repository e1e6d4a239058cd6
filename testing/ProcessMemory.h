#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Sanitizers keep freed memory in quarantine and add shadow memory, so a peak measured under one
// says nothing of the program's own; memory checks hold only without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kPeakMemoryIsMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kPeakMemoryIsMeasurable = false;
#else
inline constexpr bool kPeakMemoryIsMeasurable = true;
#endif
#else
inline constexpr bool kPeakMemoryIsMeasurable = true;
#endif

// A process's peak resident memory so far (VmHWM of /proc/<pid>/status), in KiB; -1 when it
// cannot be read. This process's own without a pid.
inline qint64 peakMemoryKiB(qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}
