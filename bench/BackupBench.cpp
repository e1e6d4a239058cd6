// A whole backup through the running daemons: KavroMonitor and KavroService (built in the
// same tree) back up a folder of small files (1 to 64 KB) into the storing appliance
// simulator, from the client's add to the last "Activity.FileBackedUp" the client sees;
// then curl PUTs the same files to the same simulator over one kept-alive connection.
// Needs root (the rig's network namespace and port 80) and curl. KAVRO_BENCH_FILES sets
// the count (default 10000).
// Counters: files_per_second over that span; curl_files_per_second; the CPU time (user
// plus system) of each daemon over the span per file, service_cpu_ms_per_file and
// monitor_cpu_ms_per_file; each daemon's peak resident memory, service_peak_MB and
// monitor_peak_MB.
#include "testing/TemporaryRoot.h"
#include "testing/endtoend/BackupRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace {

// A daemon this process started, found among its children by the name it gives itself.
qint64 childNamed(const QByteArray& name)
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
double cpuSeconds(qint64 pid)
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

// The peak resident memory of a process in MB; -1 when it is gone.
double peakMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// curl PUTs every file to the simulator over one connection; the seconds taken, or -1.
double curlUploads(const QStringList& paths, BackupRig& rig, const QString& configPath)
{
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return -1;
    for (int i = 0; i < paths.size(); ++i)
        config.write(QStringLiteral("upload-file = \"%1\"\nurl = \"%2\"\n")
                         .arg(paths.at(i), rig.simulator().url(QStringLiteral("/curl-bench/%1").arg(i)))
                         .toUtf8());
    config.close();
    QProcess curl;
    curl.setStandardOutputFile(QProcess::nullDevice());
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), {"-sS", "-f", "-K", configPath});
    if (!curl.waitForFinished(-1) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

int fileCount()
{
    const char* given = std::getenv("KAVRO_BENCH_FILES");
    return given && std::atoi(given) > 0 ? std::atoi(given) : 10000;
}

int backedUpActivities(BackupRig& rig)
{
    const QList<QJsonObject> activities = rig.activities();
    return int(std::count_if(activities.begin(), activities.end(), [](const QJsonObject& activity) {
        return activity.value("classId").toString() == QLatin1String("Activity.FileBackedUp");
    }));
}

void SmallFilesBackup(benchmark::State& state)
{
    for (auto _ : state) {
        TemporaryRoot root;
        root.install();
        BackupRig rig(QStringLiteral(KAVRO_BINARY_DIR), QStringLiteral(KAVRO_SOURCE_DIR));
        QString reason;
        if (!rig.start(&reason) || !rig.waitForSession(120000, &reason)) {
            state.SkipWithError(reason.toUtf8().constData());
            return;
        }
        const QString source = root.home() + QStringLiteral("/Small");
        const int files = fileCount();
        QStringList paths;
        for (int i = 0; i < files; ++i) {
            const QString path = source + QStringLiteral("/folder %1/file %2.txt").arg(i % 100).arg(i);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            // 1 to 64 KB, spread evenly.
            const qsizetype size = 1024 + qsizetype(quint64(i) * 7919 % (63 * 1024 + 1));
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, char('a' + i % 26))) != size) {
                state.SkipWithError("cannot write the folder");
                return;
            }
            paths << path;
        }
        const qint64 service = childNamed("Kavro Service");
        const qint64 monitor = childNamed("Kavro Monitor");
        const double serviceBefore = cpuSeconds(service);
        const double monitorBefore = cpuSeconds(monitor);
        QElapsedTimer timer;
        timer.start();
        if (rig.runClient({QStringLiteral("add-folder"), source}) != 0 ||
            !rig.waitUntil([&] { return backedUpActivities(rig) >= files; }, 3600 * 1000)) {
            state.SkipWithError("the backup did not complete");
            return;
        }
        const double seconds = double(timer.elapsed()) / 1000;
        state.SetIterationTime(seconds);
        state.counters["files_per_second"] = files / seconds;
        state.counters["service_cpu_ms_per_file"] = (cpuSeconds(service) - serviceBefore) * 1000 / files;
        state.counters["monitor_cpu_ms_per_file"] = (cpuSeconds(monitor) - monitorBefore) * 1000 / files;
        state.counters["service_peak_MB"] = peakMegabytes(service);
        state.counters["monitor_peak_MB"] = peakMegabytes(monitor);
        const double curlSeconds = curlUploads(paths, rig, root.home() + QStringLiteral("/curl.config"));
        state.counters["curl_files_per_second"] = curlSeconds > 0 ? files / curlSeconds : -1;
    }
}
BENCHMARK(SmallFilesBackup)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
