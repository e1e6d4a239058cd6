#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include "platform/FolderListingPrefetcher.h"
#include "testing/WaitFor.h"

namespace {

QByteArray rootPath(const QByteArray& name)
{
    return qgetenv("KAVRO_ROOT") + '/' + name;
}

void makeFolder(const QByteArray& path)
{
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(path))) << path.constData();
}

void makeFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ::close(fd);
}

// What a listing says, comparable: each item's name, kind and number, or the errno.
QByteArray summary(const std::optional<QList<FileCatalog::Entry>>& entries, int error)
{
    if (!entries)
        return "error " + QByteArray::number(error);
    QByteArray text;
    for (const FileCatalog::Entry& entry : *entries)
        text += entry.name + ' ' + QByteArray::number(entry.info.mode, 8) + ' ' +
                QByteArray::number(entry.info.fileNumber) + '\n';
    return text;
}

QByteArray summary(const FolderListingPrefetcher::Listing& listing)
{
    return summary(listing.entries, listing.error);
}

// The prefetchers' threads alive in this process, by their name.
int threadCount()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == FolderListingPrefetcher::kThreadName)
            ++count;
    }
    return count;
}

// Waits until the threads have nothing they may start and have made `listed` listings.
bool settles(const FolderListingPrefetcher& prefetcher, int listed)
{
    return waitFor([&] {
        const auto stats = prefetcher.stats();
        return stats.listedAhead == listed && stats.waitingThreads == stats.threads;
    });
}

}

// A depth-first walk that names each folder's children before visiting them, as the scan
// does, gets for every folder exactly what listEntries answers, failures included.
TEST(FolderListingPrefetcher, WalkGetsWhatListEntriesAnswersFailuresIncluded)
{
    const QByteArray base = rootPath("walked");
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 4; ++j) {
            const QByteArray folder = base + "/f" + QByteArray::number(i) + "/g" + QByteArray::number(j);
            makeFolder(folder);
            for (int k = 0; k < 5; ++k)
                makeFile(folder + "/file" + QByteArray::number(k));
        }
    }
    makeFile(base + "/plain");
    ASSERT_EQ(::symlink("f0", (base + "/link").constData()), 0);

    FolderListingPrefetcher prefetcher(base, 3, 4);
    int visited = 0;
    std::function<void(const QByteArray&)> visit = [&](const QByteArray& folder) {
        const FolderListingPrefetcher::Listing listing = prefetcher.take(folder);
        int error = 0;
        const auto direct = FileCatalog::listEntries(folder, &error, base);
        EXPECT_EQ(summary(listing), summary(direct, error)) << folder.constData();
        ++visited;
        if (!listing.entries)
            return;
        QList<QByteArray> children;
        for (const FileCatalog::Entry& entry : *listing.entries)
            if (entry.info.isFolder())
                children << folder + '/' + entry.name;
        prefetcher.prefetch(children);
        for (const QByteArray& child : children) {
            visit(child);
            prefetcher.forget(child);
        }
    };
    visit(base);
    EXPECT_EQ(visited, 1 + 6 + 6 * 4);

    // Refused folders answer their errno, whether made ahead or not: a link on the way
    // down from the base, a file, a missing folder.
    const struct {
        QByteArray folder;
        int error;
    } refused[] = {{base + "/link/g0", ENOTDIR}, {base + "/plain", ENOTDIR}, {base + "/none", ENOENT}};
    for (const bool ahead : {true, false}) {
        const int before = prefetcher.stats().listedAhead;
        if (ahead) {
            prefetcher.prefetch({refused[0].folder, refused[1].folder, refused[2].folder});
            ASSERT_TRUE(settles(prefetcher, before + 3));
        }
        for (const auto& row : refused) {
            const auto listing = prefetcher.take(row.folder);
            EXPECT_FALSE(listing.entries.has_value()) << row.folder.constData();
            EXPECT_EQ(listing.error, row.error) << row.folder.constData();
        }
    }
    EXPECT_EQ(prefetcher.stats().ready, 0);
}

// The newest request goes first, each in its given order; at most maxReady listings wait,
// and a more urgent request drops the least urgent one, which is made again later.
TEST(FolderListingPrefetcher, NewestRequestsFirstWithinTheBound)
{
    const QByteArray base = rootPath("ordered");
    for (const char* name : {"a1", "a2", "a3", "a4", "b1"})
        makeFolder(base + '/' + name);
    const auto at = [&](const char* name) { return base + '/' + name; };

    FolderListingPrefetcher prefetcher(base, 1, 2);
    prefetcher.prefetch({at("a1"), at("a2"), at("a3"), at("a4")});
    ASSERT_TRUE(settles(prefetcher, 2));
    EXPECT_EQ(prefetcher.readyFolders(), (QList<QByteArray>{at("a1"), at("a2")}));

    prefetcher.prefetch({at("b1")});
    ASSERT_TRUE(settles(prefetcher, 3));
    EXPECT_EQ(prefetcher.readyFolders(), (QList<QByteArray>{at("b1"), at("a1")}));

    EXPECT_TRUE(prefetcher.take(at("b1")).entries.has_value());
    ASSERT_TRUE(settles(prefetcher, 4));
    EXPECT_EQ(prefetcher.readyFolders(), (QList<QByteArray>{at("a1"), at("a2")}));

    // A passed folder's listing is dropped and its place goes to the next.
    prefetcher.forget(at("a1"));
    ASSERT_TRUE(settles(prefetcher, 5));
    EXPECT_EQ(prefetcher.readyFolders(), (QList<QByteArray>{at("a2"), at("a3")}));
    EXPECT_EQ(prefetcher.stats().takenAhead, 1);
}

// Large folders bound the waiting listings by their items as well.
TEST(FolderListingPrefetcher, WaitingListingsAreBoundByTheirItemsToo)
{
    const QByteArray base = rootPath("items");
    QList<QByteArray> folders;
    for (const char* name : {"a", "b", "c", "d"}) {
        folders << base + '/' + name;
        makeFolder(folders.last());
        makeFile(folders.last() + "/one");
        makeFile(folders.last() + "/two");
    }
    FolderListingPrefetcher prefetcher(base, 1, 64, 3);
    prefetcher.prefetch(folders);
    ASSERT_TRUE(settles(prefetcher, 2)); // 2 + 2 items: no third
    EXPECT_EQ(prefetcher.readyFolders(), folders.mid(0, 2));
    EXPECT_EQ(prefetcher.take(folders[0]).entries->size(), 2);
    ASSERT_TRUE(settles(prefetcher, 3));
    EXPECT_EQ(prefetcher.readyFolders(), folders.mid(1, 2));
}

// Stopping (or the end of the walk) drops what was not taken and joins every thread; a
// stopped prefetcher still answers, on the asking thread.
TEST(FolderListingPrefetcher, StopDropsTheRestAndJoinsItsThreads)
{
    const QByteArray base = rootPath("stopped");
    QList<QByteArray> folders;
    for (int i = 0; i < 40; ++i) {
        folders << base + "/f" + QByteArray::number(i);
        makeFolder(folders.last());
        makeFile(folders.last() + "/file");
    }
    const int before = threadCount();
    EXPECT_EQ(before, 0);
    {
        FolderListingPrefetcher prefetcher(base, 3, 8);
        EXPECT_EQ(prefetcher.stats().threads, 0); // none before the first request
        prefetcher.prefetch(folders);
        EXPECT_TRUE(waitFor([&] { return threadCount() == before + 3; }));
        EXPECT_TRUE(prefetcher.take(folders.first()).entries.has_value());
        prefetcher.stop();
        EXPECT_EQ(prefetcher.stats().threads, 0);
        // A joined thread's entry may outlive the join by a moment.
        EXPECT_TRUE(waitFor([&] { return threadCount() == before; }));
        EXPECT_EQ(prefetcher.stats().ready, 0);
        EXPECT_TRUE(prefetcher.readyFolders().isEmpty());

        prefetcher.prefetch(folders);
        EXPECT_EQ(prefetcher.stats().threads, 0);
        int error = 0;
        EXPECT_EQ(summary(prefetcher.take(folders.last())), summary(FileCatalog::listEntries(folders.last(), &error), error));
    }
    {
        // Destroyed in the middle of its work.
        FolderListingPrefetcher prefetcher(base, 3, 8);
        prefetcher.prefetch(folders);
    }
    EXPECT_TRUE(waitFor([&] { return threadCount() == before; }));
}
