#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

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
