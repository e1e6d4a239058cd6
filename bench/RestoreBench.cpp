// A whole restore through the running daemons: a folder that KavroMonitor and KavroService
// (built in the same tree) have backed up into the storing appliance simulator is restored
// into a new folder, from the client's order to the last "Activity.FileRestore" the client
// sees; and curl GETs the same stored files from the same simulator over one kept-alive
// connection into a folder of its own. Restores and curl runs take turns; the best of each
// is kept.
//   SmallFilesRestore  10,000 files of 1 to 64 KB (KAVRO_BENCH_FILES sets the count), one
//                      restore and one curl run. The backup before it is measured as
//                      BackupBench measures it, so that the service's CPU per backed-up and
//                      per restored file come from one run.
//   LargeFileRestore   one file of 1 GiB (KAVRO_BENCH_LARGE_MB sets its size), three restores
//                      and three curl runs (KAVRO_BENCH_PAIRS sets the pairs).
// Needs root (the rig's network namespace and port 80) and curl.
// Counters, for the best restore: files_per_second and MB_per_second from the order, and
// download_files_per_second and download_MB_per_second from the first GET of a stored file
// (the order's own exchanges left out); service_cpu_ms_per_file, monitor_cpu_ms_per_file and
// simulator_cpu_ms_per_file (user plus system time of each process); service_peak_MB, the service's peak resident memory during the
// restore (the peak reset first), and service_growth_MB, the largest such peak less the
// memory before. backup_service_cpu_ms_per_file over the backup. For curl's best run
// curl_files_per_second, curl_MB_per_second and curl_cpu_ms_per_file; ratio, the restore's
// download pace over curl's (goal 0.9 or more for the large file); load, the machine's load
// average at the end.
#include "bench/BenchFiles.h"
#include "bench/DaemonMeasures.h"
#include "bench/FloorClient.h"
#include "testing/endtoend/BackupRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

const QString kStoredPrefix = QStringLiteral("/bench-stored/");

// Now on the monotonic clock, which the simulator's record uses too.
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// When the first GET of a stored file (a one-time URL of an order) began at or after that
// moment; -1 when none did.
double firstStoredGet(BackupRig& rig, double since)
{
    double first = -1;
    for (const QJsonObject& request : rig.simulator().requests()) {
        if (request.value("method").toString() != QLatin1String("GET")
            || !request.value("path").toString().startsWith(QLatin1String("/storage/get/")))
            continue;
        const double start = request.value("start").toDouble();
        if (start >= since && (first < 0 || start < first))
            first = start;
    }
    return first;
}

struct FolderContents {
    int files = 0;
    qint64 bytes = 0;
};

FolderContents contentsOf(const QString& folder)
{
    FolderContents contents;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QFile::encodeName(folder).toStdString(), error))
        if (entry.is_regular_file()) {
            ++contents.files;
            contents.bytes += qint64(entry.file_size());
        }
    return contents;
}

struct Figures {
    int files = 0;
    qint64 bytes = 0;
};

// What one restore took: from the order, and from its first GET (-1 when none was seen).
struct RestoreRun {
    double seconds = -1;
    double downloadSeconds = -1;
    double serviceCpuMs = -1;
    double monitorCpuMs = -1;
    double simulatorCpuMs = -1;
    double peakMegabytes = -1;
    double growthMegabytes = -1;
};

// The client orders the backup's restore into the target, a new folder, and the daemons
// carry it out; the restored files are checked by count and size. Nothing, with the
// state told why, when it fails.
std::optional<RestoreRun> restore(benchmark::State& state, BackupRig& rig, const BackupRig::Backup& stored,
                                  const QString& target, const Figures& expected)
{
    // Nothing written before goes to disk during the restore.
    ::sync();
    const DaemonSpan span;
    const double memoryBefore = memoryMegabytes(span.service(), "VmRSS:");
    if (!resetPeakMemory(span.service())) {
        state.SkipWithError("cannot reset the service's peak memory (not root?)");
        return std::nullopt;
    }
    ActivityCount restored(rig, QStringLiteral("Activity.FileRestore"));
    ActivityCount failed(rig, QStringLiteral("Activity.FileRestoreFailed"), ActivityCount::ByPrefix);
    const qint64 simulator = rig.simulator().pid();
    const double simulatorBefore = cpuSeconds(simulator);
    const double ordered = monotonicSeconds();
    if (rig.runClient({QStringLiteral("restore-folder"), stored.shareId, stored.monitorId, QString(), target}) != 0
        || !rig.waitUntil([&] { return restored.update(rig) + failed.update(rig) >= expected.files; }, 3600 * 1000)) {
        state.SkipWithError("the restore did not complete");
        return std::nullopt;
    }
    RestoreRun run;
    run.seconds = span.seconds();
    const double done = monotonicSeconds();
    run.serviceCpuMs = span.serviceCpuMsPerFile(expected.files);
    run.monitorCpuMs = span.monitorCpuMsPerFile(expected.files);
    run.simulatorCpuMs = (cpuSeconds(simulator) - simulatorBefore) * 1000 / expected.files;
    run.peakMegabytes = memoryMegabytes(span.service());
    run.growthMegabytes = run.peakMegabytes - memoryBefore;
    const double firstGet = firstStoredGet(rig, ordered);
    run.downloadSeconds = firstGet > 0 ? done - firstGet : -1;
    const FolderContents contents = contentsOf(target);
    if (failed.update(rig) > 0 || contents.files != expected.files || contents.bytes != expected.bytes) {
        state.SkipWithError(QStringLiteral("%1 restores failed; %2 files of %3 bytes restored where %4 of %5 were backed up")
                                .arg(failed.update(rig))
                                .arg(contents.files)
                                .arg(contents.bytes)
                                .arg(expected.files)
                                .arg(expected.bytes)
                                .toUtf8()
                                .constData());
        return std::nullopt;
    }
    return run;
}

// curl GETs the backup's stored contents from the same simulator over one kept-alive
// connection, into files of its own under the folder (removed afterwards).
std::optional<CurlRun> curlFetch(benchmark::State& state, BackupRig& rig, const QString& shareId, const QString& folder,
                                 const Figures& expected)
{
    const QMap<QString, ApplianceSimulator::StoredFile> files = rig.simulator().storedFiles(shareId);
    const QString configPath = folder + QStringLiteral(".config");
    QFile config(configPath);
    if (files.isEmpty() || !config.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no stored file, or no configuration for curl");
        return std::nullopt;
    }
    rig.simulator().serveFolder(kStoredPrefix, QFileInfo(files.first().data).path());
    config.write("create-dirs\n");
    for (auto it = files.begin(); it != files.end(); ++it)
        config.write(QStringLiteral("url = \"%1\"\noutput = \"%2/%3\"\n")
                         .arg(rig.simulator().url(kStoredPrefix + QFileInfo(it->data).fileName()), folder, it.key())
                         .toUtf8());
    config.close();
    ::sync();
    const CurlRun curl = runCurl(configPath);
    const FolderContents fetched = contentsOf(folder);
    QDir(folder).removeRecursively();
    if (curl.seconds <= 0 || fetched.files != expected.files || fetched.bytes != expected.bytes) {
        state.SkipWithError("curl failed");
        return std::nullopt;
    }
    return curl;
}

// The floor: libcurl making the design's exchanges of each file into a folder of its own
// (removed afterwards).
std::optional<FloorClient::Run> floorFetch(benchmark::State& state, BackupRig& rig, const QString& shareId,
                                           const QString& folder, const Figures& expected)
{
    const QMap<QString, ApplianceSimulator::StoredFile> files = rig.simulator().storedFiles(shareId);
    if (files.isEmpty()) {
        state.SkipWithError("no stored file");
        return std::nullopt;
    }
    rig.simulator().serveFolder(kStoredPrefix, QFileInfo(files.first().data).path());
    ::sync();
    FloorClient floor(rig);
    const FloorClient::Run run = floor.restore(shareId, files, folder, kStoredPrefix);
    const FolderContents fetched = contentsOf(folder);
    QDir(folder).removeRecursively();
    if (run.seconds <= 0 || fetched.files != expected.files || fetched.bytes != expected.bytes) {
        state.SkipWithError("the floor client failed");
        return std::nullopt;
    }
    return run;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

// The daemons back up the source, then it is restored into new folders, fetched by the
// floor client and by curl, in rounds, the three in rotating order (restore, floor, curl;
// floor, curl, restore; curl, restore, floor), so that none always goes first or always
// meets the machine's other load. The medians are reported, and the large file's best of
// each kind (its pace is the one figure, and it moves most with the load). The state gets
// the figures, or why there are none.
void backUpAndRestore(benchmark::State& state, BackupRig& rig, const QString& source, const Figures& expected,
                      int rounds, bool best)
{
    const DaemonSpan backup;
    if (!backUp(rig, source, expected.files)) {
        state.SkipWithError("the backup did not complete");
        return;
    }
    const double backupCpuMs = backup.serviceCpuMsPerFile(expected.files);
    const BackupRig::Backup stored = rig.backupOf(source);

    QList<RestoreRun> restores;
    QList<FloorClient::Run> floors;
    QList<CurlRun> curls;
    double largestGrowth = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            const QString target = source + QStringLiteral(" restored %1-%2").arg(round).arg(turn);
            switch ((round + turn) % 3) {
            case 0: {
                const std::optional<RestoreRun> run = restore(state, rig, stored, target, expected);
                if (!run)
                    return;
                QDir(target).removeRecursively();
                largestGrowth = std::max(largestGrowth, run->growthMegabytes);
                restores << *run;
                break;
            }
            case 1: {
                const std::optional<FloorClient::Run> run = floorFetch(state, rig, stored.shareId, target, expected);
                if (!run)
                    return;
                floors << *run;
                break;
            }
            default: {
                const std::optional<CurlRun> curl = curlFetch(state, rig, stored.shareId, target, expected);
                if (!curl)
                    return;
                curls << *curl;
                break;
            }
            }
        }
        std::fprintf(stderr, "round %d: restore %.2f s (%.3f ms CPU a file), floor %.2f s (%.3f ms), curl %.2f s; load %.1f\n",
                     round + 1, restores.last().seconds, restores.last().serviceCpuMs, floors.last().seconds,
                     floors.last().cpuSeconds * 1000 / expected.files, curls.last().seconds, loadAverage());
    }
    const auto pick = [&](auto list, auto field) {
        QList<double> values;
        for (const auto& item : list)
            values << field(item);
        if (best)
            return values.isEmpty() ? -1.0 : *std::min_element(values.begin(), values.end());
        return median(values);
    };
    const double seconds = pick(restores, [](const RestoreRun& r) { return r.seconds; });
    const double downloadSeconds = pick(restores, [](const RestoreRun& r) { return r.downloadSeconds; });
    const double serviceCpuMs = pick(restores, [](const RestoreRun& r) { return r.serviceCpuMs; });
    const double floorSeconds = pick(floors, [](const FloorClient::Run& r) { return r.seconds; });
    const double floorCpuMs = pick(floors, [&](const FloorClient::Run& r) { return r.cpuSeconds * 1000 / expected.files; });
    const double curlSeconds = pick(curls, [](const CurlRun& r) { return r.seconds; });
    const double megabytes = double(expected.bytes) / 1e6;
    state.SetIterationTime(seconds);
    state.counters["files_per_second"] = expected.files / seconds;
    state.counters["MB_per_second"] = megabytes / seconds;
    state.counters["download_files_per_second"] = downloadSeconds > 0 ? expected.files / downloadSeconds : -1;
    state.counters["download_MB_per_second"] = downloadSeconds > 0 ? megabytes / downloadSeconds : -1;
    state.counters["service_cpu_ms_per_file"] = serviceCpuMs;
    state.counters["monitor_cpu_ms_per_file"] = pick(restores, [](const RestoreRun& r) { return r.monitorCpuMs; });
    state.counters["simulator_cpu_ms_per_file"] = pick(restores, [](const RestoreRun& r) { return r.simulatorCpuMs; });
    state.counters["backup_service_cpu_ms_per_file"] = backupCpuMs;
    state.counters["service_peak_MB"] = pick(restores, [](const RestoreRun& r) { return r.peakMegabytes; });
    state.counters["service_growth_MB"] = largestGrowth;
    state.counters["floor_files_per_second"] = expected.files / floorSeconds;
    state.counters["floor_cpu_ms_per_file"] = floorCpuMs;
    state.counters["pace_ratio"] = floorSeconds / seconds;
    state.counters["cpu_ratio"] = serviceCpuMs / floorCpuMs;
    state.counters["curl_files_per_second"] = expected.files / curlSeconds;
    state.counters["curl_MB_per_second"] = megabytes / curlSeconds;
    state.counters["curl_cpu_ms_per_file"] = pick(curls, [&](const CurlRun& r) { return r.cpuSeconds * 1000 / expected.files; });
    state.counters["ratio"] = downloadSeconds > 0 ? curlSeconds / downloadSeconds : -1;
    state.counters["load"] = loadAverage();
}

// One suite serves every benchmark (a process has one), each restoring a folder of its own.
std::unique_ptr<SuiteRun> gSuite;

template <typename MakeSource>
void restoreBenchmark(benchmark::State& state, const QString& name, int rounds, bool best, MakeSource makeSource)
{
    if (!gSuite)
        gSuite = std::make_unique<SuiteRun>();
    for (auto _ : state) {
        if (!gSuite->ready(state))
            return;
        const QString source = gSuite->home() + QStringLiteral("/Backed up ") + name;
        const Figures expected = makeSource(source);
        if (expected.files == 0) {
            state.SkipWithError("cannot write the folder");
            return;
        }
        backUpAndRestore(state, gSuite->rig(), source, expected, rounds, best);
    }
}

void SmallFilesRestore(benchmark::State& state)
{
    restoreBenchmark(state, QStringLiteral("small files"), int(setting("KAVRO_BENCH_ROUNDS", 3)), false,
                     [](const QString& source) {
                         const int files = int(setting("KAVRO_BENCH_FILES", 10000));
                         Figures figures;
                         if (makeSmallFiles(source, files).isEmpty())
                             return figures;
                         figures.files = files;
                         for (int i = 0; i < files; ++i)
                             figures.bytes += smallFileSize(i);
                         return figures;
                     });
}
BENCHMARK(SmallFilesRestore)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void LargeFileRestore(benchmark::State& state)
{
    const int rounds = int(setting("KAVRO_BENCH_PAIRS", 3));
    restoreBenchmark(state, QStringLiteral("large file"), rounds, true, [](const QString& source) {
        const qint64 size = setting("KAVRO_BENCH_LARGE_MB", 1024) << 20;
        return writeRandomFile(source + QStringLiteral("/large file.bin"), size) ? Figures{1, size} : Figures{};
    });
}
BENCHMARK(LargeFileRestore)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Many small files, as the bulk of an order: in a thousand folders, 256 to 1,279 bytes.
Figures makeBulk(const QString& folder, int files)
{
    Figures figures;
    for (int i = 0; i < files; ++i) {
        const QString path = folder + QStringLiteral("/part %1/item %2.dat").arg(i % 1000).arg(i);
        if (i < 1000)
            QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        const qint64 size = 256 + i % 1024;
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, char('a' + i % 26))) != size)
            return {};
        ++figures.files;
        figures.bytes += size;
    }
    return figures;
}

// A restore of one order of many files (KAVRO_BENCH_ORDER_FILES, default 100,000): a small
// folder is backed up through the daemons, the simulator stores the bulk into the same
// backup as if it came from it, and the whole backup is restored in one order. Counters:
// files_per_second; service_peak_MB (the peak resident memory during the restore, the
// peak reset first) and service_growth_MB (less the memory before); service_after_MB, the
// memory 10 s after the last file less the memory before; service_cpu_ms_per_file; load.
void LargeOrderRestore(benchmark::State& state)
{
    if (!gSuite)
        gSuite = std::make_unique<SuiteRun>();
    for (auto _ : state) {
        if (!gSuite->ready(state))
            return;
        BackupRig& rig = gSuite->rig();
        const QString source = gSuite->home() + QStringLiteral("/Backed up order");
        const int small = 10;
        if (makeSmallFiles(source, small).isEmpty() || !backUp(rig, source, small)) {
            state.SkipWithError("the small backup did not complete");
            return;
        }
        const BackupRig::Backup stored = rig.backupOf(source);
        const int bulkFiles = int(setting("KAVRO_BENCH_ORDER_FILES", 100000));
        const QString bulk = gSuite->home() + QStringLiteral("/Bulk");
        Figures expected = makeBulk(bulk, bulkFiles);
        if (expected.files != bulkFiles) {
            state.SkipWithError("cannot write the bulk");
            return;
        }
        rig.simulator().storeFolder(stored.shareId, bulk, QStringLiteral("bulk"));
        if (!rig.waitUntil([&] { return rig.simulator().storedFiles(stored.shareId).size() >= small + bulkFiles; },
                           3600 * 1000)) {
            state.SkipWithError("the simulator did not store the bulk");
            return;
        }
        expected.files += small;
        for (int i = 0; i < small; ++i)
            expected.bytes += smallFileSize(i);
        const std::optional<RestoreRun> run =
            restore(state, rig, stored, gSuite->home() + QStringLiteral("/Restored order"), expected);
        if (!run)
            return;
        const double before = run->peakMegabytes - run->growthMegabytes;
        // Memory given back once the order is through.
        QThread::sleep(10);
        const double after = memoryMegabytes(childNamed("Kavro Service"), "VmRSS:");
        state.SetIterationTime(run->seconds);
        state.counters["files"] = expected.files;
        state.counters["files_per_second"] = expected.files / run->seconds;
        state.counters["service_cpu_ms_per_file"] = run->serviceCpuMs;
        state.counters["service_before_MB"] = before;
        state.counters["service_peak_MB"] = run->peakMegabytes;
        state.counters["service_growth_MB"] = run->growthMegabytes;
        state.counters["service_after_MB"] = after - before;
        state.counters["load"] = loadAverage();
    }
}
BENCHMARK(LargeOrderRestore)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gSuite.reset();
    return 0;
}
