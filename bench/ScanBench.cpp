// The monitor's folder scan against a bare stat walk of the same tree, each phase in a
// child process of its own so that its peak memory is its own:
//   BareWalk      nftw with lstat over the tree;
//   RequiredCalls the floor: only the calls the scan cannot do without, each folder opened
//                 from its parent and listed, a statx of the fields the scan reads and a
//                 list of extended attributes for each item (none for a link);
//   FindPrintf    `find -printf` of each item's size, date and path, to /dev/null (its
//                 process's peak_rss_MB and cpu_s);
//   FirstScan     a deep scan of the root and its diff into a fresh database (every file is
//                 then marked backed up, as the service would, in a child not measured);
//   Rescan        the same scan again, nothing changed, every file backed up.
// Each phase runs on two trees of 100,000 files in folders of 20 (/100000/0 and /100000/1):
// one of short ASCII names without extended attributes, which takes the scan's fast paths,
// and one of varied names (accents composed and decomposed, Greek, Japanese) with extended
// attributes on a tenth of the files. The trees are made once under KAVRO_BENCH_DIR
// (default: a new folder in $TMPDIR). KAVRO_BENCH_MILLION=1 adds a first scan of
// 1,000,000 files of plain names.
// Counters: peak_rss_MB and cpu_s (user plus system time) of the phase's process, and for
// the scans scan_cpu_s, the CPU time of the scan and its diff alone (the daemon opens the
// history database once per session, checking it whole, not for each scan); times are
// wall clock, in seconds.
#include "core/records/KRMonitoredFolder.h"
#include "core/util/NSCatFileManager.h"
#include "monitor/core/KRRootFolder.h"
#include "monitor/db/KRHistoryManager.h"
#include "monitor/db/KRMonitorSettingsManager.h"
#include "monitor/scan/KRChangesProcessor.h"
#include "monitor/scan/KRFolder.h"
#include "testing/RecordingMonitorDelegate.h"

#include "bench/BenchTrees.h"
#include "bench/ProcessMeasures.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <log4cxx/logger.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The benchmarks' arguments: the file count, then the names (0 plain, 1 varied).
TreeNames namesOf(const benchmark::State& state)
{
    return state.range(1) == 0 ? TreeNames::Plain : TreeNames::Varied;
}

std::string treeOf(benchmark::State& state)
{
    state.SetLabel(namesOf(state) == TreeNames::Plain ? "plain" : "varied");
    return treeFor(int(state.range(0)), namesOf(state));
}

std::string dbFor(const benchmark::State& state)
{
    return benchDir() + "/history" + std::to_string(state.range(0)) + (namesOf(state) == TreeNames::Plain ? "" : "-varied")
        + ".data";
}

long long gWalked = 0;
int countEntry(const char*, const struct stat*, int, FTW*)
{
    ++gWalked;
    return 0;
}

double bareWalk(const std::string& root)
{
    const auto start = std::chrono::steady_clock::now();
    ::nftw(root.c_str(), countEntry, 64, FTW_PHYS);
    return since(start);
}

// The attribute-list call relative to an open folder (Linux 6.13), as the listing uses it;
// the C library does not declare it yet.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr long kListxattrat = 465;
#else
constexpr long kListxattrat = -1;
#endif

ssize_t listAttributes(int folderFd, const char* name, char* list, size_t size)
{
    if (kListxattrat >= 0) {
        const ssize_t listed = ::syscall(kListxattrat, folderFd, name, AT_SYMLINK_NOFOLLOW, list, size);
        if (listed >= 0 || errno != ENOSYS)
            return listed;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
    return ::llistxattr(path.c_str(), list, size);
}

long long requiredCallsIn(int folderFd)
{
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return 0;
    }
    long long items = 0;
    constexpr unsigned kScanFields = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE | STATX_MTIME;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct statx sx {};
        if (::statx(::dirfd(dir), name, AT_SYMLINK_NOFOLLOW, kScanFields, &sx) != 0)
            continue;
        ++items;
        if (S_ISLNK(sx.stx_mode))
            continue;
        char names[256];
        (void)listAttributes(::dirfd(dir), name, names, sizeof names);
        if (S_ISDIR(sx.stx_mode)) {
            const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                items += requiredCallsIn(child);
        }
    }
    ::closedir(dir);
    return items;
}

double requiredCalls(const std::string& root)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    gWalked = fd >= 0 ? requiredCallsIn(fd) : 0;
    return since(start);
}

KRMonitoredFolder record(const std::string& root)
{
    KRMonitoredFolder folder;
    const QString path = QString::fromStdString(root);
    folder.setPath(path);
    folder.setId(QStringLiteral("BENCH"));
    folder.setMonitorId(QStringLiteral("MON-BENCH"));
    folder.setShareId(QStringLiteral("SHARE-BENCH"));
    folder.setShareType(0);
    folder.setSubscriptionType(0);
    folder.setOwnerId(qint64(::getuid()));
    folder.setGroupId(qint64(::getgid()));
    folder.setOriginalPriority(0);
    folder.setMountName(NSCatFileManager::mountPathForFolder(path));
    return folder;
}

// One deep scan of the root and its diff, as the root's sync thread runs them.
double scan(const std::string& root, const std::string& db, bool fresh)
{
    if (fresh)
        QFile::remove(QString::fromStdString(db));
    KRHistoryManager history;
    history.openDb(QString::fromStdString(db), KRMonitorSettingsManager::getInstance()->DBSynchronizationMode());
    RecordingMonitorDelegate service;
    KRRootFolder::Environment environment;
    environment.service = &service;
    environment.history = &history;
    environment.useDefaultEvents = false;
    KRRootFolder folder(environment);
    if (fresh)
        folder.create(record(root));
    else
        folder.attach(history.getRootFolders().value_or(QList<KRRootFolderItem>()).value(0));
    KRChangesProcessor* processor = folder.changesProcessor();
    // The pause before the post-scan pass (one second whenever changes are queued, so that
    // the service's own writes can land) is a wait of fixed length, not work of the scan.
    processor->setSleepUnit(0.0);
    processor->setDeepSync(true);
    const double cpuBefore = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    processor->scanWillBegin();
    folder.getFolder()->syncForRootFolderItem(folder.getRootFolderItem(), true, false);
    const double walked = since(start);
    processor->scanDidEndForFolder(folder.getFolder());
    const double seconds = since(start);
    gPhaseCpuSeconds = processCpuSeconds() - cpuBefore;
    std::fprintf(stderr, "%s scan of %s: walk and scan table %.2f s, diff %.2f s\n", fresh ? "first" : "repeated",
                 root.c_str(), walked, seconds - walked);
    history.closeDb(true);
    return seconds;
}

// As after the service's upload: every file backed up. It is the service's work, not the
// scan's, so it runs in a child of its own whose figures are not reported.
double markBackedUp(const std::string& db)
{
    QString table;
    {
        KRHistoryManager history;
        history.openDb(QString::fromStdString(db), KRMonitorSettingsManager::getInstance()->DBSynchronizationMode());
        table = history.hashFilesTableNameForRootFolder(QStringLiteral("BENCH"));
        history.closeDb(true);
    }
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) == SQLITE_OK)
        sqlite3_exec(handle, QStringLiteral("UPDATE %1 SET BackupState=3, FileChangeType=0").arg(table).toUtf8().constData(),
                     nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    return 0;
}

void report(benchmark::State& state, const PhaseResult& result)
{
    state.SetIterationTime(result.seconds);
    state.counters["peak_rss_MB"] = result.peakMegabytes;
    state.counters["cpu_s"] = result.cpuSeconds;
    if (result.phaseCpuSeconds >= 0)
        state.counters["scan_cpu_s"] = result.phaseCpuSeconds;
}

void BM_BareWalk(benchmark::State& state)
{
    const std::string root = treeOf(state);
    for (auto _ : state)
        report(state, inChild([&] { return bareWalk(root); }));
}

void BM_RequiredCalls(benchmark::State& state)
{
    const std::string root = treeOf(state);
    for (auto _ : state)
        report(state, inChild([&] { return requiredCalls(root); }));
}

void BM_FindPrintf(benchmark::State& state)
{
    const std::string root = treeOf(state);
    for (auto _ : state) {
        // find runs in a process of its own: its time and CPU are the ones that count.
        const PhaseResult find = findPrintf(root, "%s %T@ %p\n");
        if (find.seconds < 0) {
            state.SkipWithError("find failed");
            return;
        }
        report(state, find);
    }
}

void BM_FirstScan(benchmark::State& state)
{
    const std::string root = treeOf(state);
    const std::string db = dbFor(state);
    for (auto _ : state) {
        report(state, inChild([&] { return scan(root, db, true); }));
        inChild([&] { return markBackedUp(db); });
    }
}

void BM_Rescan(benchmark::State& state)
{
    const std::string root = treeOf(state);
    const std::string db = dbFor(state);
    if (!QFile::exists(QString::fromStdString(db))) {
        inChild([&] { return scan(root, db, true); });
        inChild([&] { return markBackedUp(db); });
    }
    for (auto _ : state)
        report(state, inChild([&] { return scan(root, db, false); }));
}

// Each phase runs five times, in a fresh child each time; the median is the figure to read.
void repeated(benchmark::internal::Benchmark* bench)
{
    bench->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kSecond);
}

// Each phase on both trees of 100,000 files: plain names, then varied ones.
void bothTrees(benchmark::internal::Benchmark* bench)
{
    bench->Args({100000, 0})->Args({100000, 1});
    repeated(bench);
}

}

BENCHMARK(BM_BareWalk)->Apply(bothTrees);
BENCHMARK(BM_RequiredCalls)->Apply(bothTrees);
BENCHMARK(BM_FindPrintf)->Apply(bothTrees);
BENCHMARK(BM_FirstScan)->Apply(bothTrees);
BENCHMARK(BM_Rescan)->Apply(bothTrees);

int main(int argc, char** argv)
{
    // The daemon logs from the error level unless told otherwise; an unconfigured
    // logger would format every debug line of every file and measure that instead.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getError());
    // The first scan of a million files, once: its peak memory is the figure.
    if (std::getenv("KAVRO_BENCH_MILLION"))
        benchmark::RegisterBenchmark("BM_FirstScan", BM_FirstScan)
            ->Args({1000000, 0})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
