// A whole backup through the running daemons: KavroMonitor and KavroService (built in the
// same tree) back up a folder of small files (1 to 64 KB) into the storing appliance
// simulator, from the client's add to the last "Activity.FileBackedUp" the client sees;
// beside it the floor (bench/FloorClient.h: libcurl making the design's three exchanges
// of each file, signed calls and all) and curl PUTing the same files over one kept-alive
// connection, all against the same simulator. Three rounds (KAVRO_BENCH_ROUNDS), each on
// a folder of new files, the three kinds in rotating order; the medians are reported.
// Needs root (the rig's network namespace and port 80) and curl. KAVRO_BENCH_FILES sets
// the count (default 10000). Each repetition (--benchmark_repetitions) runs a suite of its own.
// Counters: files_per_second over that span; the CPU time (user plus system) of each
// daemon over the span per file, service_cpu_ms_per_file and monitor_cpu_ms_per_file;
// each daemon's peak resident memory, service_peak_MB and monitor_peak_MB;
// floor_files_per_second and floor_cpu_ms_per_file (the floor thread's CPU); pace_ratio,
// the service's pace over the floor's, and cpu_ratio, its CPU per file over the floor's;
// curl_files_per_second and curl_cpu_ms_per_file; load.
#include "bench/BenchFiles.h"
#include "bench/DaemonMeasures.h"
#include "bench/FloorClient.h"
#include "testing/endtoend/BackupRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// curl PUTs every file to the simulator over one kept-alive connection.
CurlRun curlUploads(const QStringList& paths, BackupRig& rig, const QString& configPath)
{
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return {};
    for (int i = 0; i < paths.size(); ++i)
        config.write(QStringLiteral("upload-file = \"%1\"\nurl = \"%2\"\n")
                         .arg(paths.at(i), rig.simulator().url(QStringLiteral("/curl-bench/%1").arg(i)))
                         .toUtf8());
    config.close();
    return runCurl(configPath);
}

// The figures of one round: the service's backup, the floor's and curl's.
struct Round {
    double serviceSeconds = -1;
    double serviceCpuMs = -1;
    double monitorCpuMs = -1;
    double servicePeakMB = -1;
    double monitorPeakMB = -1;
    double floorSeconds = -1;
    double floorCpuMs = -1;
    double curlSeconds = -1;
    double curlCpuMs = -1;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

template <typename Field>
double medianOf(const QList<Round>& rounds, Field field)
{
    QList<double> values;
    for (const Round& round : rounds)
        values << round.*field;
    return median(values);
}

void SmallFilesBackup(benchmark::State& state)
{
    for (auto _ : state) {
        // Each repetition a suite of its own.
        SuiteRun suite;
        if (!suite.ready(state))
            return;
        BackupRig& rig = suite.rig();
        const int files = int(setting("KAVRO_BENCH_FILES", 10000));
        const int rounds = int(setting("KAVRO_BENCH_ROUNDS", 3));
        FloorClient floor(rig);
        QString shareId;
        QList<Round> figures;
        for (int r = 0; r < rounds; ++r) {
            // Each round a folder of new files, which the service backs up as a new folder.
            const QString source = suite.home() + QStringLiteral("/Small %1").arg(r);
            const QStringList paths = makeSmallFiles(source, files);
            if (paths.isEmpty()) {
                state.SkipWithError("cannot write the folder");
                return;
            }
            Round round;
            // The three in turns: service, floor, curl; floor, curl, service; curl, service, floor.
            for (int turn = 0; turn < 3; ++turn) {
                switch ((r + turn) % 3) {
                case 0: {
                    ::sync();
                    const DaemonSpan span;
                    if (!backUp(rig, source, files)) {
                        state.SkipWithError("the backup did not complete");
                        return;
                    }
                    round.serviceSeconds = span.seconds();
                    round.serviceCpuMs = span.serviceCpuMsPerFile(files);
                    round.monitorCpuMs = span.monitorCpuMsPerFile(files);
                    round.servicePeakMB = memoryMegabytes(span.service());
                    round.monitorPeakMB = memoryMegabytes(span.monitor());
                    shareId = rig.backupOf(source).shareId;
                    break;
                }
                case 1: {
                    if (shareId.isEmpty())
                        break; // the first round's service goes first and makes the share
                    ::sync();
                    const FloorClient::Run run = floor.backUp(shareId, source, paths);
                    if (run.seconds < 0) {
                        state.SkipWithError("the floor client failed");
                        return;
                    }
                    round.floorSeconds = run.seconds;
                    round.floorCpuMs = run.cpuSeconds * 1000 / files;
                    break;
                }
                default: {
                    ::sync();
                    const CurlRun curl = curlUploads(paths, rig, suite.home() + QStringLiteral("/curl.config"));
                    round.curlSeconds = curl.seconds;
                    round.curlCpuMs = curl.seconds > 0 ? curl.cpuSeconds * 1000 / files : -1;
                    break;
                }
                }
            }
            std::fprintf(stderr,
                         "round %d: service %.1f s, %.3f ms CPU a file; floor %.1f s, %.3f ms; curl %.1f s, %.3f ms; "
                         "load %.1f\n",
                         r + 1, round.serviceSeconds, round.serviceCpuMs, round.floorSeconds, round.floorCpuMs,
                         round.curlSeconds, round.curlCpuMs, loadAverage());
            figures << round;
        }
        const double seconds = medianOf(figures, &Round::serviceSeconds);
        const double floorSeconds = medianOf(figures, &Round::floorSeconds);
        const double serviceCpu = medianOf(figures, &Round::serviceCpuMs);
        const double floorCpu = medianOf(figures, &Round::floorCpuMs);
        state.SetIterationTime(seconds);
        state.counters["files_per_second"] = files / seconds;
        state.counters["service_cpu_ms_per_file"] = serviceCpu;
        state.counters["monitor_cpu_ms_per_file"] = medianOf(figures, &Round::monitorCpuMs);
        state.counters["service_peak_MB"] = medianOf(figures, &Round::servicePeakMB);
        state.counters["monitor_peak_MB"] = medianOf(figures, &Round::monitorPeakMB);
        state.counters["floor_files_per_second"] = floorSeconds > 0 ? files / floorSeconds : -1;
        state.counters["floor_cpu_ms_per_file"] = floorCpu;
        state.counters["pace_ratio"] = floorSeconds > 0 ? floorSeconds / seconds : -1;
        state.counters["cpu_ratio"] = floorCpu > 0 ? serviceCpu / floorCpu : -1;
        const double curlSeconds = medianOf(figures, &Round::curlSeconds);
        state.counters["curl_files_per_second"] = curlSeconds > 0 ? files / curlSeconds : -1;
        state.counters["curl_cpu_ms_per_file"] = medianOf(figures, &Round::curlCpuMs);
        state.counters["load"] = loadAverage();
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
