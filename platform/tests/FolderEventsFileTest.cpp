/*
 * Watches a single file through FolderEvents and checks what counts as a change to it. The fixture
 * gives each test a fresh temporary folder with the file "watched" in it. A test adds a watch,
 * acts on the file, waits a limited time and looks for the id from add() among the ids of the
 * events read.
 */
#include <gtest/gtest.h>

#include "platform/FolderEvents.h"
#include "testing/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

namespace {

class FolderEventsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so tests can rely on a
        // working object.
        ASSERT_TRUE(events.isValid()) << events.openError();
        QFile file(QString::fromUtf8(path("watched")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("contents");
    }

    QByteArray path(const char* relative) const { return QFile::encodeName(dir.path()) + "/" + relative; }

    // The ids of the events that wait now, each event's ids in turn.
    QList<int> readIds()
    {
        // Reading takes the events off the queue, so tests also call this just to clear it.
        QList<int> ids;
        for (const FolderEvents::Event& e : events.readEvents())
            ids += e.watches;
        return ids;
    }

    QTemporaryDir dir;
    FolderEvents events;
};

}

// Whatever a file's uploader must notice: new or cut contents, changed metadata, the
// file removed or renamed away.
TEST_F(FolderEventsFileTest, EveryChangeOfTheFileIsReported)
{
    const QByteArray file = path("watched");
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"append", [&] {
             const int fd = ::open(file.constData(), O_WRONLY | O_APPEND);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, "more", 4), 4);
             ::close(fd);
         }},
        {"truncate", [&] { ASSERT_EQ(::truncate(file.constData(), 2), 0); }},
        {"mode", [&] { ASSERT_EQ(::chmod(file.constData(), 0600), 0); }},
        {"extended attribute",
         [&] {
             // GTEST_SKIP returns only from this lambda; the loop has to ask IsSkipped() for
             // itself.
             if (::setxattr(file.constData(), "user.com.apple.FinderInfo", "x", 1, 0) != 0)
                 GTEST_SKIP() << "no user extended attributes here";
         }},
        {"unlink while held open",
         [&] {
             // The open descriptor keeps the inode alive beyond the unlink, so the loss of the
             // name must be noticed without waiting for the inode to go.
             const int fd = ::open(file.constData(), O_RDONLY);
             ASSERT_EQ(::unlink(file.constData()), 0);
             ::close(fd);
         }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        // Opening for writing cuts the file, so each case starts from the same contents whatever
        // the one before did.
        QFile recreate(QString::fromUtf8(file));
        ASSERT_TRUE(recreate.open(QIODevice::WriteOnly));
        recreate.write("contents");
        recreate.close();
        const int id = events.add(file, FolderEvents::File);
        ASSERT_GT(id, 0);
        // Clears what is left from the preparation, so that only change() can produce the id.
        readIds();
        change();
        if (IsSkipped())
            continue;
        ASSERT_TRUE(events.waitForEvents(2000));
        EXPECT_TRUE(readIds().contains(id));
        events.remove(id);
    }
}

TEST_F(FolderEventsFileTest, ReadingAndOtherFilesAreNotChanges)
{
    const int id = events.add(path("watched"), FolderEvents::File);
    ASSERT_GT(id, 0);
    QFile other(QString::fromUtf8(path("other")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("x");
    // Created and closed in the same folder, so a watch on the folder instead of the file would
    // report it.
    other.close();
    QFile watched(QString::fromUtf8(path("watched")));
    ASSERT_TRUE(watched.open(QIODevice::ReadOnly));
    EXPECT_EQ(watched.readAll(), QByteArray("contents"));
    // Nothing is expected, so this waits its full 100 ms; a longer time would only slow the test
    // down.
    EXPECT_FALSE(events.waitForEvents(100));
    EXPECT_TRUE(readIds().isEmpty());
}

TEST_F(FolderEventsFileTest, RemovedWatchEndsAndAMissingFileIsRefused)
{
    // The count is static and may include other objects' watches, so only the difference is
    // checked.
    const int before = FolderEvents::watchCountForTesting();
    const int id = events.add(path("watched"), FolderEvents::File);
    ASSERT_GT(id, 0);
    EXPECT_EQ(FolderEvents::watchCountForTesting(), before + 1);
    EXPECT_TRUE(events.remove(id));
    EXPECT_EQ(FolderEvents::watchCountForTesting(), before);
    QFile watched(QString::fromUtf8(path("watched")));
    ASSERT_TRUE(watched.open(QIODevice::Append));
    watched.write("x");
    watched.close();
    // The result is ignored: what matters is that no event with an id follows.
    events.waitForEvents(100);
    EXPECT_TRUE(readIds().isEmpty());

    int error = 0;
    // A refusal gives -1 and the errno; valid ids are above 0.
    EXPECT_EQ(events.add(path("missing"), FolderEvents::File, nullptr, &error), -1);
    EXPECT_EQ(error, ENOENT);
}
