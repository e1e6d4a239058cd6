/*
 * Drives FolderEvents with real folders in a temporary directory, mostly by one pattern: add a
 * watch, change the disk, read what waits and compare. FolderOnly answers for a folder's own
 * entries, while Tree also follows the subfolders as they are made, moved and removed. Reading
 * empties the queue, so each check sees what happened since the one before. Watch limit, failed
 * starts and injected overflows are set by static calls that reach beyond one object, which is why
 * the fixture resets the limit after each test.
 */
#include <gtest/gtest.h>

#include "platform/FolderEvents.h"
#include "testing/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <errno.h>
#include <sys/inotify.h>

namespace {

// An event in a form that can be compared as a whole, so tests can write the expected ones down
// and use contains().
struct Seen {
    FolderEvents::Event::Type type;
    QList<int> watches;
    QByteArray folder;
    QByteArray name;
};

bool operator==(const Seen& a, const Seen& b)
{
    return a.type == b.type && a.watches == b.watches && a.folder == b.folder && a.name == b.name;
}

// GoogleTest finds this by its name and argument type and uses it to print events in failure
// messages.
void PrintTo(const Seen& s, std::ostream* os)
{
    *os << "{" << int(s.type) << " " << s.folder.constData() << " | " << s.name.constData() << " ids";
    for (int id : s.watches)
        *os << " " << id;
    *os << "}";
}

class FolderEventsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(events.isValid()) << events.openError(); }
    // -1 takes the limit away again, also after a test that failed halfway.
    void TearDown() override { FolderEvents::setWatchLimitForTesting(-1); }

    QByteArray path(const char* relative) const { return QFile::encodeName(dir.path()) + "/" + relative; }
    void mkdir(const char* relative) { ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(path(relative)))); }
    void write(const char* relative, const QByteArray& data = "x")
    {
        QFile file(QString::fromUtf8(path(relative)));
        // Append creates a missing file, which is a change of the folder's entries, and only adds
        // contents to an existing one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(data);
    }
    void rename(const char* from, const char* to)
    {
        ASSERT_EQ(::rename(path(from).constData(), path(to).constData()), 0);
    }

    // Everything that waits now, with the ids sorted.
    QList<Seen> read()
    {
        QList<Seen> seen;
        for (FolderEvents::Event& e : events.readEvents()) {
            // The order of ids within an event is not promised, so it is fixed here to compare
            // lists directly.
            std::sort(e.watches.begin(), e.watches.end());
            seen << Seen{e.type, e.watches, e.folder, e.name};
        }
        return seen;
    }
    // The folders that reported a change or new entries, in order, each once.
    QList<QByteArray> changedFolders()
    {
        QList<QByteArray> folders;
        for (const Seen& s : read()) {
            // Changed and Filled count alike here, since either one tells the reader to list the
            // folder again. Other types, such as Overflow or RootGone, are dropped.
            if ((s.type == FolderEvents::Event::Changed || s.type == FolderEvents::Event::Filled)
                && !folders.contains(s.folder))
                folders << s.folder;
        }
        return folders;
    }

    QTemporaryDir dir;
    FolderEvents events;
};

using Type = FolderEvents::Event::Type;

TEST_F(FolderEventsTest, AFolderAloneReportsItsEntriesOnly)
{
    mkdir("a/sub");
    write("a/file");
    const int id = events.add(path("a"), FolderEvents::FolderOnly);
    ASSERT_GT(id, 0);
    EXPECT_EQ(events.pathOf(id), path("a"));

    write("a/file", "more");   // contents: not an entry change
    write("a/sub/inner");      // a folder below: not watched
    EXPECT_TRUE(read().isEmpty());

    write("a/new");
    rename("a/new", "a/renamed");
    ASSERT_EQ(::unlink(path("a/renamed").constData()), 0);
    const QList<Seen> seen = read();
    // One for the new file, two for the rename (old name and new name) and one for the removal.
    // The contents written to "new" add none.
    ASSERT_EQ(seen.size(), 4);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.type, Type::Changed);
        EXPECT_EQ(s.watches, QList<int>{id});
        EXPECT_EQ(s.folder, path("a"));
    }
    EXPECT_EQ(seen[0].name, "new");
    EXPECT_EQ(seen[3].name, "renamed");
}

TEST_F(FolderEventsTest, OneFolderWatchedTwiceKeepsItsWatchUntilBothGo)
{
    mkdir("a");
    const int first = events.add(path("a"), FolderEvents::FolderOnly);
    // The slash at the end makes no other folder of it, yet each add() gives an id of its own.
    const int second = events.add(path("a/"), FolderEvents::FolderOnly);
    ASSERT_GT(first, 0);
    ASSERT_NE(first, second);
    write("a/1");
    // One event carries both ids, not one event for each. value(0) gives an empty entry if nothing
    // came, so the check fails without reading out of range.
    EXPECT_EQ(read().value(0).watches, (QList<int>{first, second}));

    EXPECT_TRUE(events.remove(first));
    // An id is good for one removal; the second finds nothing.
    EXPECT_FALSE(events.remove(first));
    write("a/2");
    EXPECT_EQ(read().value(0).watches, QList<int>{second});

    EXPECT_TRUE(events.remove(second));
    write("a/3");
    EXPECT_TRUE(read().isEmpty());
}

TEST_F(FolderEventsTest, BadFoldersAreRefusedWithTheirError)
{
    write("file");
    struct Case {
        QByteArray path;
        int error;
    };
    for (const Case& c : {Case{path("missing"), ENOENT}, Case{path("file"), ENOTDIR}}) {
        int error = 0;
        bool full = false;
        EXPECT_EQ(events.add(c.path, FolderEvents::Tree, &full, &error), -1) << c.path.constData();
        EXPECT_EQ(error, c.error);
        // full tells a lack of watches from a bad path, so it must stay false here.
        EXPECT_FALSE(full);
    }
}

TEST_F(FolderEventsTest, ATreeFollowsFoldersCreatedRenamedAndMovedInOrOut)
{
    mkdir("root/a/b");
    mkdir("outside/in/deep");
    write("outside/in/deep/f");
    const int id = events.add(path("root"), FolderEvents::Tree);
    ASSERT_GT(id, 0);

    write("root/a/b/f", "1");
    write("root/a/b/f", "2"); // contents count in a tree
    // The event names the subfolder where the change happened, not the top folder that was added.
    EXPECT_EQ(changedFolders(), QList<QByteArray>{path("root/a/b")});

    // A new folder is watched at once; one that already holds entries says so.
    mkdir("root/a/new");
    write("root/a/new/f");
    // The file may already be in the folder when its watch is placed. Filled then stands in for
    // the creation that nobody saw, which is why changedFolders() accepts it.
    EXPECT_EQ(changedFolders(), (QList<QByteArray>{path("root/a"), path("root/a/new")}));

    rename("root/a", "root/z");
    EXPECT_EQ(changedFolders(), QList<QByteArray>{path("root")});
    write("root/z/b/g");
    // The folder below the renamed one reports its new path, so stored paths must follow a rename
    // all the way down.
    EXPECT_EQ(changedFolders(), QList<QByteArray>{path("root/z/b")});

    rename("outside/in", "root/z/in");
    const QList<Seen> movedIn = read();
    // "f" was in there before the move and raises no event of its own, so the folder has to
    // announce that it is not empty.
    EXPECT_TRUE(movedIn.contains(Seen{Type::Filled, {id}, path("root/z/in/deep"), {}}));
    write("root/z/in/deep/g");
    EXPECT_EQ(changedFolders(), QList<QByteArray>{path("root/z/in/deep")});

    rename("root/z/b", "outside/b");
    EXPECT_EQ(changedFolders(), QList<QByteArray>{path("root/z")});
    write("outside/b/h");
    // A kernel watch stays with the folder wherever it is moved, so those below "b" must be
    // dropped when it leaves the tree.
    EXPECT_TRUE(read().isEmpty());
}

TEST_F(FolderEventsTest, RunningOutOfWatchesIsReportedAsFull)
{
    mkdir("root/a");
    mkdir("root/b");
    mkdir("single");
    // Room for the tree's top folder and one of its two subfolders.
    const int other = events.add(path("single"), FolderEvents::FolderOnly);
    ASSERT_GT(other, 0);
    // The watch on "single" is one, the tree needs three more, and the limit of 3 leaves one
    // subfolder out.
    FolderEvents::setWatchLimitForTesting(3);
    bool full = false;
    const int id = events.add(path("root"), FolderEvents::Tree, &full);
    // A tree that is only partly watched still gets a valid id; full is the sign that something is
    // missing.
    EXPECT_GT(id, 0);
    EXPECT_TRUE(full);

    full = false;
    int error = 0;
    mkdir("other");
    // For a single folder there is no partial success, so the same shortage refuses it.
    EXPECT_EQ(events.add(path("other"), FolderEvents::FolderOnly, &full, &error), -1);
    EXPECT_TRUE(full);
    EXPECT_EQ(error, ENOSPC);

    // A watched folder again is no new watch.
    full = false;
    const int again = events.add(path("single"), FolderEvents::FolderOnly, &full);
    EXPECT_GT(again, 0);
    EXPECT_FALSE(full);

    // A folder created later without room is reported as unwatched.
    mkdir("root/c");
    const QList<Seen> seen = read();
    // The shortage can also come up long after add(), and then an event is the only way to tell.
    EXPECT_TRUE(seen.contains(Seen{Type::Unwatched, {id}, path("root/c"), {}}));

    // Both ids share the one watch on "single", so room is made only when the second is gone as
    // well.
    EXPECT_TRUE(events.remove(other));
    EXPECT_TRUE(events.remove(again));
    full = false;
    EXPECT_GT(events.add(path("other"), FolderEvents::FolderOnly, &full), 0);
    EXPECT_FALSE(full);
}

TEST_F(FolderEventsTest, AFullKernelQueueIsAnOverflowAndTheTreeIsWalkedAgain)
{
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    const int queueLimit = limitFile.readAll().trimmed().toInt();
    ASSERT_GT(queueLimit, 0);
    // Filling the queue takes a file operation for each event, so a large limit would take too
    // long.
    if (queueLimit > 65536)
        GTEST_SKIP() << "the kernel's queue holds " << queueLimit << " events: too many to fill here";
    mkdir("root/a");
    const int id = events.add(path("root"), FolderEvents::Tree);
    ASSERT_GT(id, 0);

    // Two events a file (created, removed), never read: the queue fills up.
    for (int i = 0; i < queueLimit / 2 + 16; ++i) {
        // With a limit of 16384 the loop makes 8208 files and so 16416 events, 32 more than the
        // queue holds.
        const QByteArray file = path("root/a") + "/f" + QByteArray::number(i);
        QFile(QString::fromUtf8(file)).open(QIODevice::WriteOnly);
        ASSERT_EQ(::unlink(file.constData()), 0);
    }
    mkdir("root/late");  // its creation is lost with the queue
    rename("root/a", "root/renamed");
    const QList<Seen> seen = read();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first().type, Type::Overflow);
    // However many events were lost, a single Overflow reports them, ahead of the rest.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.type == Type::Overflow; }), 1);

    write("root/late/f");
    write("root/renamed/f");
    // Neither the creation nor the rename reached the queue. Correct paths here show that the tree
    // was walked again and its folders matched anew.
    EXPECT_EQ(changedFolders(), (QList<QByteArray>{path("root/late"), path("root/renamed")}));
}

TEST_F(FolderEventsTest, AnInjectedOverflowWakesTheWaiter)
{
    mkdir("root");
    ASSERT_GT(events.add(path("root"), FolderEvents::Tree), 0);
    // Placing the watches leaves nothing waiting, so the wake-up below is due to the injected
    // overflow.
    EXPECT_FALSE(events.waitForEvents(0));
    FolderEvents::injectOverflowForTesting();
    EXPECT_TRUE(events.waitForEvents(1000));
    const QList<Seen> seen = read();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].type, Type::Overflow);
    // Reading has used the overflow up; it must not wake the waiter a second time.
    EXPECT_FALSE(events.waitForEvents(0));
}

TEST_F(FolderEventsTest, ATopFolderThatGoesEndsItsWatch)
{
    mkdir("tree/sub");
    mkdir("single");
    const int tree = events.add(path("tree"), FolderEvents::Tree);
    const int single = events.add(path("single"), FolderEvents::FolderOnly);
    // The folder still exists under its new name, but the path that was asked for is gone, and
    // that ends the watch.
    rename("tree", "moved");
    ASSERT_EQ(::rmdir(path("single").constData()), 0);
    QList<Seen> gone;
    for (const Seen& s : read()) {
        if (s.type == Type::RootGone)
            gone << s;
    }
    EXPECT_EQ(gone, (QList<Seen>{Seen{Type::RootGone, {tree}, path("tree"), {}},
                                 Seen{Type::RootGone, {single}, path("single"), {}}}));
    // The subfolder's watch must have ended along with the top one.
    write("moved/sub/f");
    EXPECT_TRUE(read().isEmpty());
    // RootGone does not release the id; its owner still has to remove it.
    EXPECT_TRUE(events.remove(tree));
    EXPECT_TRUE(events.remove(single));
}

TEST(FolderEventsStart, AFailedStartKeepsItsError)
{
    // Makes the next start fail, one time, with this error.
    FolderEvents::setStartFailuresForTesting(1, EMFILE);
    FolderEvents failed;
    EXPECT_FALSE(failed.isValid());
    EXPECT_EQ(failed.openError(), EMFILE);
    EXPECT_EQ(failed.add("/tmp", FolderEvents::FolderOnly), -1);
    FolderEvents next;
    // The failure is used up by the object above, so this one starts normally.
    EXPECT_TRUE(next.isValid());
}

}

TEST(FolderEventsText, NamesThatAreNotUtf8GiveTheFolderAboveThem)
{
    // The path is cut before the first part that is not UTF-8, even if readable parts follow:
    // "/tmp/\xfe/b/c" gives "/tmp". If nothing readable is left, the answer is "/".
    const struct {
        QByteArray path;
        QString text;
    } cases[] = {
        {"/tmp/a/b", "/tmp/a/b"},
        {"/tmp/caf\xc3\xa9", QString::fromUtf8("/tmp/caf\xc3\xa9")},
        {"/tmp/a/\xff", "/tmp/a"},
        {"/tmp/\xfe/b/c", "/tmp"},
        {"/\xff", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderEvents::textPath(c.path), c.text) << c.path.constData();
}
