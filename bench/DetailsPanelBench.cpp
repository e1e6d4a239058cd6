// The details panel of a folder of 10,000 files: merging a fresh listing into the shown
// rows, then sorting by each column, against a plain std::sort of the same rows by the
// same comparison (the goal: the merge and sort within 3x the plain sort).
#include "client/testing/DetailsListing.h"
#include "client/views/KRDetailsNode.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>

namespace {

constexpr int kFiles = 10000;
const char* const kColumns[] = {"name", "dateModified", "size", "type"};

// The shown folder and a fresh listing of it, made while the timing is paused; what
// the previous round made is thrown away here too.
void prepareMerge(benchmark::State& state, KRDetailsNodePtr& root, QList<KRDetailsNodePtr>& fresh)
{
    state.PauseTiming();
    root = KRDetailsNode::node();
    for (const KRDetailsNodePtr& node : DetailsListing::nodes(kFiles))
        root->addChild(node);
    fresh = DetailsListing::nodes(kFiles, 1);
    state.ResumeTiming();
}

void BM_ListingMerge(benchmark::State& state)
{
    KRDetailsNodePtr root;
    QList<KRDetailsNodePtr> fresh;
    for (auto _ : state) {
        prepareMerge(state, root, fresh);
        root->mergeChildren(fresh);
        benchmark::DoNotOptimize(root->childrenCount());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ListingMerge)->Unit(benchmark::kMillisecond);

void BM_MergeAndSort(benchmark::State& state)
{
    const QString column = QString::fromLatin1(kColumns[state.range(0)]);
    state.SetLabel(column.toStdString());
    KRDetailsNodePtr root;
    QList<KRDetailsNodePtr> fresh;
    for (auto _ : state) {
        prepareMerge(state, root, fresh);
        root->mergeChildren(fresh);
        root->recursiveSortChildren(column + QStringLiteral("Comparison: ascending"));
        benchmark::DoNotOptimize(root->childrenCount());
    }
}
BENCHMARK(BM_MergeAndSort)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_PlainSort(benchmark::State& state)
{
    const QString column = QString::fromLatin1(kColumns[state.range(0)]);
    state.SetLabel(column.toStdString());
    const KRDetailsNode::Comparator comparator =
        KRDetailsNode::comparatorNamed(column + QStringLiteral("Comparison:"));
    // Rows made fresh for each round, as the merged ones are: both sorts start from memory
    // the listing has just filled.
    QList<KRDetailsNodePtr> rows;
    std::vector<KRDetailsNodePtr> sorted;
    for (auto _ : state) {
        state.PauseTiming();
        sorted.clear();
        rows = DetailsListing::nodes(kFiles, 1);
        sorted.assign(rows.begin(), rows.end());
        state.ResumeTiming();
        std::sort(sorted.begin(), sorted.end(), [comparator](const KRDetailsNodePtr& a, const KRDetailsNodePtr& b) {
            return ((*a).*comparator)(*b) < 0;
        });
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_PlainSort)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The rows' fonts need a GUI application; nothing is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
