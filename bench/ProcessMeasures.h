#pragma once

// What the benchmarks read of their own process: elapsed time, memory and CPU time.

#include <QByteArray>
#include <QFile>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// Seconds from start to now.
inline double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), -1 when it cannot be read.
inline qint64 statusKB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Sets the peak RSS (VmHWM) back to the RSS now.
inline bool resetPeakRss()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    const bool done = fd >= 0 && ::write(fd, "5", 1) == 1;
    if (fd >= 0)
        ::close(fd);
    return done;
}

// User plus system seconds of a resource usage record.
inline double cpuSecondsOf(const rusage& usage)
{
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User plus system seconds of this process so far.
inline double processCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return cpuSecondsOf(usage);
}

// User plus system seconds of the calling thread so far.
inline double threadCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return cpuSecondsOf(usage);
}

// The machine's load average over the last minute, to read beside a figure; -1 when
// it cannot be read.
inline double loadAverage()
{
    QFile loads(QStringLiteral("/proc/loadavg"));
    if (!loads.open(QIODevice::ReadOnly))
        return -1;
    bool read = false;
    const double load = loads.readLine().split(' ').value(0).toDouble(&read);
    return read ? load : -1;
}
