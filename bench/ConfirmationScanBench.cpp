// The client's confirmation scan of a folder proposed for backup against `find -printf '%s'`
// over the same tree of 100,000 files (files in folders of 20, under KAVRO_BENCH_DIR or a
// new folder in $TMPDIR); each phase in a child process of its own, five times. The scan
// rests 0.1 s after each report so that the interface keeps its share of the machine; that
// rest is a wait, not work, and is left out here. Counters: cpu_s (user plus system time)
// and peak_rss_MB of the phase's process; times are wall clock, in seconds. Goal: the scan
// at most twice find's time.
#include "client/addfolders/KRConfirmationFolder.h"

#include "bench/BenchTrees.h"

#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>
#include <log4cxx/logger.h>

namespace {

double confirmationScan(const std::string& root)
{
    int argc = 1;
    char name[] = "ConfirmationScanBench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const auto start = std::chrono::steady_clock::now();
    KRConfirmationFolder scan;
    KRMonitoredFolder folder;
    folder.setPath(QString::fromStdString(root));
    scan.setMonitoredFolder(folder);
    scan.setReportRest(std::chrono::milliseconds(0));
    // The reports are served by the main thread's event loop, as in the client; the last
    // one ends it.
    QEventLoop loop;
    const NotificationCenter::Token observation = NotificationCenter::defaultCenter()->addObserver(
        QString::fromLatin1(KRConfirmationFolder::kUpdateNotification), &scan,
        [&](const NotificationCenter::Notification&) {
            if (scan.getScanStatus() == KRConfirmationFolder::Finished)
                loop.quit();
        });
    scan.doJob();
    loop.exec();
    NotificationCenter::defaultCenter()->removeObserver(observation);
    const double seconds = since(start);
    std::fprintf(stderr, "scan of %s: %llu files, %llu bytes\n", root.c_str(),
                 static_cast<unsigned long long>(scan.getNumberOfFiles()),
                 static_cast<unsigned long long>(scan.getFolderSize()));
    return seconds;
}

void report(benchmark::State& state, const PhaseResult& result)
{
    if (result.seconds < 0) {
        state.SkipWithError("the phase failed");
        return;
    }
    state.SetIterationTime(result.seconds);
    state.counters["peak_rss_MB"] = result.peakMegabytes;
    state.counters["cpu_s"] = result.cpuSeconds;
}

void BM_FindSizes(benchmark::State& state)
{
    const std::string root = treeFor(int(state.range(0)));
    for (auto _ : state)
        report(state, findPrintf(root, "%s"));
}

void BM_ConfirmationScan(benchmark::State& state)
{
    const std::string root = treeFor(int(state.range(0)));
    for (auto _ : state)
        report(state, inChild([&] { return confirmationScan(root); }));
}

void repeated(benchmark::internal::Benchmark* bench)
{
    bench->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kSecond);
}

}

BENCHMARK(BM_FindSizes)->Arg(100000)->Apply(repeated);
BENCHMARK(BM_ConfirmationScan)->Arg(100000)->Apply(repeated);

int main(int argc, char** argv)
{
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getError());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
