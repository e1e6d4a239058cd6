#pragma once

// What the benchmarks through the running daemons share: the daemons found among this
// process's children, their CPU time and memory read from /proc, the activities the
// client is told of, and curl run from a configuration file as the baseline.

#include "bench/ProcessMeasures.h"
#include "testing/TemporaryRoot.h"
#include "testing/endtoend/BackupRig.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>

#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The whole suite (simulator, daemons, event client) in a temporary root of its own, the
// daemons logging as an installed suite does (errors only).
class SuiteRun {
public:
    SuiteRun() { m_rig.setDaemonLogLevel(40); }
    // Starts it at the first call, until the session is open; false, with the state told
    // why, when it cannot be had.
    bool ready(benchmark::State& state)
    {
        if (!m_started) {
            m_started = true;
            if (!m_rig.start(&m_failure) || !m_rig.waitForSession(120000, &m_failure))
                m_failure = m_failure.isEmpty() ? QStringLiteral("the suite did not start") : m_failure;
        }
        if (!m_failure.isEmpty())
            state.SkipWithError(m_failure.toUtf8().constData());
        return m_failure.isEmpty();
    }
    QString home() const { return m_root.home(); }
    BackupRig& rig() { return m_rig; }

private:
    struct InstalledRoot : TemporaryRoot {
        InstalledRoot() { install(); }
    };
    InstalledRoot m_root;
    BackupRig m_rig{QStringLiteral(KAVRO_BINARY_DIR), QStringLiteral(KAVRO_SOURCE_DIR)};
    bool m_started = false;
    QString m_failure;
};

// A daemon this process started, found among its children by the name it gives itself.
inline qint64 childNamed(const QByteArray& name)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open || line.mid(open + 1, close - open - 1) != name)
            continue;
        // After the name: state, then the parent's id.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == qint64(::getpid()))
            return entry.toLongLong();
    }
    return -1;
}

// User plus system CPU seconds of a process so far; -1 when it is gone.
inline double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the name, from the state (field 3): utime is field 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// A memory field of a process in MB ("VmHWM:" the peak resident memory, "VmRSS:" the
// resident memory now); -1 when it is gone.
inline double memoryMegabytes(qint64 pid, const QByteArray& field = "VmHWM:")
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Sets a process's peak resident memory back to its resident memory now (root only).
inline bool resetPeakMemory(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return pid > 0 && clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Counts the activities of one class (or of every class whose name begins with that
// text) the client is told of from the moment it is made, reading only the notifications
// that came since the last count.
class ActivityCount {
public:
    enum Match { Exactly, ByPrefix };
    ActivityCount(BackupRig& rig, const QString& classId, Match match = Exactly)
        : m_classId(classId), m_match(match), m_read(rig.events().size())
    {
    }

    int update(BackupRig& rig)
    {
        const QList<QJsonObject> events = rig.events();
        for (; m_read < events.size(); ++m_read) {
            const QJsonObject& event = events.at(m_read);
            m_count += matching(event.value(QStringLiteral("activityInfo")));
            for (const QJsonValue& activity : event.value(QStringLiteral("activities")).toArray())
                m_count += matching(activity);
        }
        return m_count;
    }

private:
    int matching(const QJsonValue& activity) const
    {
        const QString classId = activity.toObject().value(QStringLiteral("classId")).toString();
        return (m_match == ByPrefix ? classId.startsWith(m_classId) : classId == m_classId) ? 1 : 0;
    }

    QString m_classId;
    Match m_match;
    qsizetype m_read;
    int m_count = 0;
};

// The wall time and the daemons' CPU time over a span, from its start.
class DaemonSpan {
public:
    DaemonSpan()
        : m_service(childNamed("Kavro Service")), m_monitor(childNamed("Kavro Monitor")),
          m_serviceBefore(cpuSeconds(m_service)), m_monitorBefore(cpuSeconds(m_monitor))
    {
        m_timer.start();
    }

    double seconds() const { return double(m_timer.nsecsElapsed()) / 1e9; }
    double serviceCpuMsPerFile(int files) const { return (cpuSeconds(m_service) - m_serviceBefore) * 1000 / files; }
    double monitorCpuMsPerFile(int files) const { return (cpuSeconds(m_monitor) - m_monitorBefore) * 1000 / files; }
    qint64 service() const { return m_service; }
    qint64 monitor() const { return m_monitor; }

private:
    qint64 m_service;
    qint64 m_monitor;
    double m_serviceBefore;
    double m_monitorBefore;
    QElapsedTimer m_timer;
};

// The client adds the folder to the backups, and the daemons back up its files: until the
// client has heard of each one backed up.
inline bool backUp(BackupRig& rig, const QString& folder, int files)
{
    ActivityCount backedUp(rig, QStringLiteral("Activity.FileBackedUp"));
    return rig.runClient({QStringLiteral("add-folder"), folder}) == 0
        && rig.waitUntil([&] { return backedUp.update(rig) >= files; }, 3600 * 1000);
}

struct CurlRun {
    double seconds = -1;
    double cpuSeconds = -1;
};

// curl with that configuration, its standard output to /dev/null, in a process of its
// own: its wall time and CPU time (-1 seconds when it failed).
inline CurlRun runCurl(const QString& configPath)
{
    const QByteArray config = QFile::encodeName(configPath);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execlp("curl", "curl", "-sS", "-f", "-K", config.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return {double(timer.nsecsElapsed()) / 1e9, cpuSecondsOf(usage)};
}
