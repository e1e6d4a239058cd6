// The listing half of the monitor's folder scan on the scan benchmark's tree
// (KAVRO_BENCH_DIR/tree100000, made by ScanBench): every folder listed depth-first with
// FileCatalog::listEntries, as the scan lists them, alone and with the listings made
// ahead on FolderListingPrefetcher's threads, against a bare stat walk (nftw).
// Times are wall clock and CPU of the process, in seconds.
#include "platform/FileCatalog.h"
#include "platform/FolderListingPrefetcher.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray treePath()
{
    const char* dir = std::getenv("KAVRO_BENCH_DIR");
    return QByteArray(dir ? dir : "/tmp") + "/tree100000";
}

long long gItems = 0;

int countEntry(const char*, const struct stat*, int, FTW*)
{
    ++gItems;
    return 0;
}

// Depth-first, children in listing order, as the scan visits them.
void listTree(const QByteArray& folder, const QByteArray& base, long long* items)
{
    int error = 0;
    const auto entries = FileCatalog::listEntries(folder, &error, base);
    if (!entries)
        return;
    *items += entries->size();
    for (const FileCatalog::Entry& entry : *entries)
        if (entry.info.isFolder())
            listTree(folder + '/' + entry.name, base, items);
}

// The same walk, each folder's subfolders named to the prefetcher before they are visited.
void listTreeAhead(FolderListingPrefetcher& prefetcher, const QByteArray& folder, long long* items)
{
    const FolderListingPrefetcher::Listing listing = prefetcher.take(folder);
    if (!listing.entries)
        return;
    *items += listing.entries->size();
    QList<QByteArray> children;
    for (const FileCatalog::Entry& entry : *listing.entries)
        if (entry.info.isFolder())
            children << folder + '/' + entry.name;
    prefetcher.prefetch(children);
    for (const QByteArray& child : children) {
        listTreeAhead(prefetcher, child, items);
        prefetcher.forget(child);
    }
}

bool haveTree(benchmark::State& state)
{
    if (::access(treePath().constData(), F_OK) == 0)
        return true;
    state.SkipWithError("no tree: run ScanBench with the same KAVRO_BENCH_DIR first");
    return false;
}

void BM_BareWalk(benchmark::State& state)
{
    if (!haveTree(state))
        return;
    for (auto _ : state) {
        gItems = 0;
        ::nftw(treePath().constData(), countEntry, 64, FTW_PHYS);
    }
    state.counters["items"] = double(gItems);
}

void BM_ListEntries(benchmark::State& state)
{
    if (!haveTree(state))
        return;
    const QByteArray root = treePath();
    long long items = 0;
    for (auto _ : state) {
        items = 0;
        listTree(root, root, &items);
    }
    state.counters["items"] = double(items);
}

void BM_ListEntriesAhead(benchmark::State& state)
{
    if (!haveTree(state))
        return;
    const QByteArray root = treePath();
    long long items = 0;
    for (auto _ : state) {
        items = 0;
        FolderListingPrefetcher prefetcher(root, int(state.range(0)));
        listTreeAhead(prefetcher, root, &items);
    }
    state.counters["items"] = double(items);
}

}

BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK(BM_ListEntries)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);

BENCHMARK(BM_ListEntriesAhead)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
