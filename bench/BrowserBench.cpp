// The details panel of a backup folder holding 10,000 files, each against a plain std::sort
// (goal: within 3x of it):
//   BM_MergeAndSortListing  the merge of its listing into the panel's tree, sorted by name as
//                           the panel is at first; against BM_PlainSortOfTheSameRows, the same
//                           names in the listing's order sorted in the Finder's order.
//   BM_SortByColumn/0-3     the rows, in name order, sorted by a column (name descending,
//                           date modified, size, kind); against BM_PlainSortByColumn/0-3, the
//                           same rows from the same order sorted by the same comparison.
#include "client/views/KRCommonTabController.h"
#include "core/util/NSCatString.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <vector>

namespace {

constexpr int kFiles = 10000;

QList<ItemInfo> listing()
{
    QList<ItemInfo> items;
    for (int i = 0; i < kFiles; ++i) {
        ItemInfo item;
        // Names in no order, as a folder of photographs is listed.
        item.setPath(QStringLiteral("Photos/IMG_%1.jpg").arg((i * 7919) % kFiles));
        VersionInfo version;
        version.setTransaction(QString::number(i));
        version.setSize((i * 104729) % 5000000);
        version.setLastAccessTime(1700000000 + (i * 31) % 86400);
        version.setFileChangeType(2);
        item.setVersions({version});
        items.append(item);
    }
    return items;
}

// The common browser with a backup selected and its "Photos" folder shown.
class Browser : public KRCommonTabController {
public:
    Browser()
    {
        auto row = KRShareInfoViewNode::node();
        ShareInfo share;
        share.setId(QStringLiteral("S"));
        share.setMonitorId(QStringLiteral("M"));
        row->setId(share.getId());
        row->setShareInfo(share);
        root->addChild(row);
        model.setRoot(root);
        folders.setModel(&model);
        folders.selectRowIndexes({0}, false);
        setCurrentShareNode(row);
    }
    KRGroupingOutlineView* getFoldersOutlineView() const override { return const_cast<KRGroupingOutlineView*>(&folders); }

    void mergeFolderAndListing(const QList<ItemInfo>& items)
    {
        m_detailsRootNode->removeChildren();
        ItemInfo folder;
        folder.setPath(QStringLiteral("Photos"));
        folder.setIsFolder(true);
        m_files = {folder};
        addFileListToDetailsPanel(nullptr, nullptr);
        m_files = items;
        addFileListToDetailsPanel(nullptr, nullptr);
    }

    KRShareInfoViewNodePtr root = KRShareInfoViewNode::node();
    KRNodeTreeModel model;
    KRGroupingOutlineView folders;
};

void BM_MergeAndSortListing(benchmark::State& state)
{
    const QList<ItemInfo> items = listing();
    Browser browser;
    for (auto _ : state) {
        browser.mergeFolderAndListing(items);
        benchmark::DoNotOptimize(browser.detailsRootNode()->childAtIndex(0)->childrenCount());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_MergeAndSortListing)->Unit(benchmark::kMillisecond);

const char* const kColumnSorts[] = {"nameComparison: descending", "dateModifiedComparison: ascending",
                                    "sizeComparison: ascending", "typeComparison: ascending"};

void BM_SortByColumn(benchmark::State& state)
{
    Browser browser;
    browser.mergeFolderAndListing(listing());
    const QString sort = QString::fromLatin1(kColumnSorts[state.range(0)]);
    for (auto _ : state) {
        browser.detailsRootNode()->recursiveSortChildren(sort);
        // Back to the name order, so that every pass sorts the same input.
        state.PauseTiming();
        browser.detailsRootNode()->recursiveSortChildren(QStringLiteral("nameComparison: ascending"));
        state.ResumeTiming();
    }
    state.SetLabel(sort.toStdString());
}
BENCHMARK(BM_SortByColumn)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The baseline of a column's sort: the folder's rows, in the name order the panel's sort
// starts from, sorted by std::sort by the same comparison in the same direction.
void BM_PlainSortByColumn(benchmark::State& state)
{
    Browser browser;
    browser.mergeFolderAndListing(listing());
    const QString sort = QString::fromLatin1(kColumnSorts[state.range(0)]);
    const KRDetailsNode::Comparator comparator = KRDetailsNode::comparatorNamed(sort.section(QLatin1Char(' '), 0, 0));
    const bool descending = sort.endsWith(QLatin1String("descending"));
    const KRNodePtr folder = browser.detailsRootNode()->childAtIndex(0);
    std::vector<KRNodePtr> rows;
    for (auto _ : state) {
        state.PauseTiming();
        rows.clear();
        for (int i = 0; i < folder->childrenCount(); ++i)
            rows.push_back(folder->childAtIndex(i));
        state.ResumeTiming();
        std::sort(rows.begin(), rows.end(), [comparator, descending](const KRNodePtr& a, const KRNodePtr& b) {
            const int order = (static_cast<const KRDetailsNode&>(*a).*comparator)(static_cast<const KRDetailsNode&>(*b));
            return descending ? order > 0 : order < 0;
        });
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetLabel(sort.toStdString());
}
BENCHMARK(BM_PlainSortByColumn)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The baseline of the merge: the same names, in the listing's order, sorted by std::sort
// in the Finder's order.
void BM_PlainSortOfTheSameRows(benchmark::State& state)
{
    QStringList names;
    for (const ItemInfo& item : listing())
        names.append(item.getPath().section(QLatin1Char('/'), -1));
    for (auto _ : state) {
        QStringList rows = names;
        std::sort(rows.begin(), rows.end(),
                  [](const QString& a, const QString& b) { return NSCatString::finderCompare(a, b) < 0; });
        benchmark::DoNotOptimize(rows.first());
    }
}
BENCHMARK(BM_PlainSortOfTheSameRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
