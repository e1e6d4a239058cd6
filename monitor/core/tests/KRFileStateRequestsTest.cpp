// The service's requests about single files, on a real history database with a stand-in
// scheduler.
#include <gtest/gtest.h>

#include "monitor/core/tests/FileStateFakes.h"

#include "core/util/CRC.h"
#include "monitor/core/KRFileStateRequests.h"
#include "monitor/db/KRHistoryManager.h"
#include "monitor/db/tests/HistoryTestSupport.h"
#include "platform/Clock.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSub = QStringLiteral("SUB-A");
const QString kOtherSub = QStringLiteral("SUB-B");

// Works out a folder's id independently of the requests: the 64-bit CRC of the upper-case UTF-8
// path, written as an unsigned decimal. "sub" and "SUB" therefore give the same id.
QString folderId(const QString& relPath)
{
    return QString::number(qulonglong(crc_64(relPath.toUpper().toUtf8().constData())));
}

// Gives each test a fresh database with one root, SUB-A at ~/Docs, that is known both to the
// database and to the fake scheduler. Tests put files on disk with writeFile and rows in the table
// with storeRow, independently of each other, so that a file without a row and a row without a
// file can both be set up. Results are read back through row and state, which query the database
// file itself and not the manager under test.
class FileStateRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dbPath = freshDatabasePath();
        ASSERT_TRUE(m_db.openDb(m_dbPath, 2));
        m_rootPath = QDir::homePath() + QStringLiteral("/Docs");
        ASSERT_TRUE(QDir().mkpath(m_rootPath + QStringLiteral("/sub")));
        m_item = rootItem(kSub, m_rootPath, QStringLiteral("MON-A"));
        ASSERT_EQ(m_db.addRootFolder(m_item), 0);
        m_root = m_scheduler->addRoot(m_item);
        // The tree holds just the top folder and "sub". A folder that a test creates on disk is
        // not added here, which is how a folder unknown to the tree is set up.
        m_root->setFolders({QString(QLatin1String("")), QStringLiteral("sub")});
        m_requests.setScheduler(m_scheduler);
    }

    static KRRootFolderItem rootItem(const QString& id, const QString& path, const QString& monitorId)
    {
        KRRootFolderItem item;
        item.setId(id);
        item.setPath(path);
        item.setMonitorId(monitorId);
        // The root's owner is the user running the test, so the files written here are readable to
        // that owner. A test about missing read access has to set another owner.
        item.setOwnerId(::getuid());
        return item;
    }

    // Writes a file below the root with the given modification time; its full path.
    QString writeFile(const QString& relPath, double mtime = 1600000000.75, mode_t mode = 0644)
    {
        const QString path = m_rootPath + QLatin1Char('/') + relPath;
        // Section 0 to -2 is the path without its last part: ".../Docs/sub/f.txt" gives
        // ".../Docs/sub".
        QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
        file.close();
        // Set explicitly because the mode of a newly created file depends on the umask.
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        // Entry 0 is the access time, entry 1 the modification time. The default 1600000000.75
        // splits into 1600000000 seconds and 750000000 nanoseconds. This has to follow the write
        // and close, which would otherwise set the modification time to now.
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = time_t(mtime);
        times[0].tv_nsec = times[1].tv_nsec = long((mtime - double(time_t(mtime))) * 1e9);
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        return path;
    }

    // Stores a row with recognisable old values: permissions, attributes 7, a URL and a
    // transaction. A test can then tell a column that was kept from one that was cleared or
    // replaced. No upload time is set, so LastUploadTimestamp reads as null. No file is needed on
    // disk.
    void storeRow(const QString& relPath, qint32 state, qint32 changeType, double timestamp = 1600000000,
                  const QString& subscriptionId = kSub)
    {
        KRFileItem item;
        item.setPath(relPath);
        item.setParentId(folderId(KRFileStateRequests::parentRelPath(relPath)));
        item.setTimestamp(timestamp);
        // Octal for a regular file with mode 0644; row() shows it as the decimal 33188.
        item.setPOSIXPermissions(0100644);
        item.setMacAttributes(7);
        item.setFileChangeType(changeType);
        item.setBackupState(state);
        item.setURL(QStringLiteral("http://10.0.0.2/old"));
        item.setTransaction(QStringLiteral("T-old"));
        ASSERT_TRUE(m_db.addFileItem(item, subscriptionId));
    }

    // The stored row as the file holds it, every column with its type (a text of digits
    // is stored with "#" in front), or "" without one.
    QString row(const QString& relPath, const QString& subscriptionId = kSub)
    {
        // Each subscription has its own table, and its paths are stored with "_" in front, hence
        // the '_%2' in the query.
        const QString table = m_db.hashFilesTableNameForRootFolder(subscriptionId);
        const QStringList rows = rawRows(
            m_dbPath, QStringLiteral("SELECT ParentId,Timestamp,LastUploadTimestamp,POSIXPermissions,MacAttributes,"
                                     "FileChangeType,BackupState,URL,FileTransaction FROM %1 WHERE Path='_%2'")
                          .arg(table, relPath));
        return rows.value(0);
    }

    // The parts of a row that the requests change: state, change type, URL, transaction.
    QString state(const QString& relPath, const QString& subscriptionId = kSub)
    {
        const QString table = m_db.hashFilesTableNameForRootFolder(subscriptionId);
        return rawRows(m_dbPath, QStringLiteral("SELECT BackupState,FileChangeType,URL,FileTransaction FROM %1 "
                                                "WHERE Path='_%2'")
                                     .arg(table, relPath))
            .value(0);
    }

    QString m_dbPath;
    QString m_rootPath;
    KRRootFolderItem m_item;
    KRHistoryManager m_db;
    std::shared_ptr<FakeFileStateScheduler> m_scheduler = std::make_shared<FakeFileStateScheduler>();
    std::shared_ptr<FakeFileStateRoot> m_root;
    // Keeps the address of m_db, so it is declared after it and destroyed before it.
    KRFileStateRequests m_requests{&m_db};
    LogRecorder m_log;
};

} // namespace

TEST(FileStateHelpers, ParentPathsAndFolderIds)
{
    EXPECT_EQ(KRFileStateRequests::parentRelPath(QStringLiteral("a.txt")), QStringLiteral(""));
    // A null QString compares equal to an empty one, so the line above would pass for both; the
    // difference needs a check of its own.
    EXPECT_FALSE(KRFileStateRequests::parentRelPath(QStringLiteral("a.txt")).isNull());
    // The leading slash is dropped, so a path with and without it leads to the same parent.
    EXPECT_EQ(KRFileStateRequests::parentRelPath(QStringLiteral("/a/b/c.txt")), QStringLiteral("a/b"));
    // The same id the folder tree gives the folder: the CRC of its upper-case path.
    EXPECT_EQ(KRFileStateRequests::parentIdOfPath(QStringLiteral("Sub/dir/f")), folderId(QStringLiteral("SUB/DIR")));
    // A file directly below the root has the top folder as parent, whose id is the CRC of the
    // empty path.
    EXPECT_EQ(KRFileStateRequests::parentIdOfPath(QStringLiteral("f")),
              QString::number(qulonglong(crc_64(""))));
}

// Without a row the answer depends on whether the file is there and readable, and the share type
// decides whether a row is stored. Share type 1 adds one and share type 0 does not, though both
// answer yes for an existing file.
TEST_F(FileStateRequests, NeedsReportForAFileWithoutARow)
{
    ASSERT_TRUE(QDir().mkpath(m_rootPath + QStringLiteral("/folder")));
    writeFile(QStringLiteral("sub/plain.txt"));
    // Mode 0600 leaves the file unreadable to anyone but its owner, which the second half of the
    // test relies on.
    writeFile(QStringLiteral("sub/secret.txt"), 1600000000, 0600);
    struct Case {
        const char* relPath;
        qint32 shareType;
        bool answer;
        bool rowAdded;
    } cases[] = {
        {"sub/plain.txt", 0, true, false},      // another share type: a conflict, nothing stored
        {"sub/plain.txt", 1, true, true},       // a local share: stored as backed up
        {"folder", 1, false, false},            // a folder is no file
        {"sub/missing.txt", 1, false, false},   // nor is a missing one
        {"sub/missing.txt", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 share type %2").arg(QLatin1String(c.relPath)).arg(c.shareType).toStdString());
        EXPECT_EQ(m_requests.needsReport(kSub, m_rootPath + QLatin1Char('/') + QLatin1String(c.relPath), c.shareType),
                  c.answer);
        EXPECT_EQ(!row(QLatin1String(c.relPath)).isEmpty(), c.rowAdded);
        // The first two cases use the same file, and a row left over from one case would send the
        // next down the path for files with a row.
        m_db.removeFileByPath(QLatin1String(c.relPath), kSub);
    }
    // The loop removed its rows, so the row is created once more to look at all its columns.
    ASSERT_TRUE(m_requests.needsReport(kSub, m_rootPath + QStringLiteral("/sub/plain.txt"), 1));
    // The new row takes nothing from the file but its place: time, permissions and attributes are
    // 0 and the upload time is null. Change type 2 is the one for an added file, and state 3 means
    // backed up.
    EXPECT_EQ(row(QStringLiteral("sub/plain.txt")), QStringLiteral("text:#%1|integer:0|null:|integer:0|integer:0|"
                                                                   "integer:2|integer:3|text:|text:")
                                                        .arg(folderId(QStringLiteral("sub"))));

    // A file the root's owner may not read counts as missing.
    KRRootFolderItem stranger = rootItem(QStringLiteral("SUB-C"), m_rootPath, QStringLiteral("MON-C"));
    // A user id other than the one that wrote the files. For secret.txt with mode 0600 that owner
    // has no read permission.
    stranger.setOwnerId(::getuid() + 1000);
    ASSERT_EQ(m_db.addRootFolder(stranger), 0);
    auto strangers = m_scheduler->addRoot(stranger);
    EXPECT_FALSE(m_requests.needsReport(QStringLiteral("SUB-C"), m_rootPath + QStringLiteral("/sub/secret.txt"), 1));
    EXPECT_EQ(row(QStringLiteral("sub/secret.txt"), QStringLiteral("SUB-C")), QString());
    // On a volume that ignores ownership the permission bits alone decide.
    strangers->setIgnoresOwnership(true);
    EXPECT_TRUE(m_requests.needsReport(QStringLiteral("SUB-C"), m_rootPath + QStringLiteral("/sub/secret.txt"), 1));
    // Covers the whole test: even a yes queues no folder when the file had no row.
    EXPECT_TRUE(m_scheduler->queued().isEmpty());
}

// With a row, its state decides. A backed-up row (3) is compared with the file by whole seconds,
// so 1600000000 matches a file time of 1600000000.75 and 1600000001 does not; a backed-up file
// that is gone also needs a report. A row in state 1 or 2 answers yes, except for a waiting
// deletion (change type 3) whose file exists. Each yes also queues the file's folder, and a no
// queues nothing.
TEST_F(FileStateRequests, NeedsReportForAFileWithARow)
{
    struct Case {
        const char* name;
        qint32 state;
        qint32 changeType;
        double rowTimestamp;
        bool fileExists;
        bool answer;
    } cases[] = {
        {"backed up, same second", 3, 1, 1600000000, true, false},
        {"backed up, other second", 3, 1, 1600000001, true, true},
        {"backed up, file gone", 3, 2, 1600000000, false, true},
        {"waiting to be reported", 1, 1, 1600000000, true, true},
        {"deletion waiting to be reported", 1, 3, 1600000000, true, false},
        {"asked for by the appliance", 2, 2, 1600000000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString relPath = QStringLiteral("sub/f.txt");
        const QString path = writeFile(relPath, 1600000000.75);
        // The file is written first and then removed, so that its folder exists in this case too.
        if (!c.fileExists)
            QFile::remove(path);
        storeRow(relPath, c.state, c.changeType, c.rowTimestamp);
        // The fake keeps its queue for the whole test; the length before the question separates
        // this case's entries from earlier ones.
        const QStringList queuedBefore = m_scheduler->queued();
        EXPECT_EQ(m_requests.needsReport(kSub, path, 0), c.answer);
        // The question never changes the row.
        EXPECT_EQ(state(relPath), QStringLiteral("integer:%1|integer:%2|text:http://10.0.0.2/old|text:T-old")
                                      .arg(c.state)
                                      .arg(c.changeType));
        const QStringList queuedNow = m_scheduler->queued().mid(queuedBefore.size());
        EXPECT_EQ(queuedNow, c.answer ? QStringList{QStringLiteral("SUB-A:sub|shallow")} : QStringList{});
        const QString line = QStringLiteral("KRMonitor|INFO|Version conflict %1 on file %2")
                                 .arg(c.answer ? QStringLiteral("DETECTED") : QStringLiteral("NOT DETECTED"), path);
        EXPECT_TRUE(m_log.lines().contains(line)) << line.toStdString();
        m_db.removeFileByPath(relPath, kSub);
    }
}

// Shows the choice of what to queue once the answer is yes. A folder found in the tree is queued
// shallow. If the tree lacks it, the top node is queued deep instead, so that the scan reaches the
// new folder. A root that makes no sense to sync queues nothing, yet the answer stays yes.
TEST_F(FileStateRequests, AConflictQueuesTheFilesFolderOrTheWholeRoot)
{
    struct Case {
        const char* relPath;
        bool makesSense;
        QStringList queued;
    } cases[] = {
        {"sub/f.txt", true, {QStringLiteral("SUB-A:sub|shallow")}},
        {"top.txt", true, {QStringLiteral("SUB-A:|shallow")}}, // the top folder is the file's folder
        {"unseen/f.txt", true, {QStringLiteral("SUB-A:|deep")}}, // a folder the tree lacks: the whole root
        {"sub/f.txt", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relPath);
        m_root->setMakesSenseToSync(c.makesSense);
        const QString relPath = QLatin1String(c.relPath);
        const QString path = writeFile(relPath);
        // State 1 with change type 1 is waiting to be reported, which answers yes whatever the
        // file's time is, so the cases differ only in what they queue.
        storeRow(relPath, 1, 1);
        const qsizetype before = m_scheduler->queued().size();
        EXPECT_TRUE(m_requests.needsReport(kSub, path, 0));
        EXPECT_EQ(m_scheduler->queued().mid(before), c.queued);
        m_db.removeFileByPath(relPath, kSub);
    }
}

// A question that names no known root, or no file inside it, gets a plain no without queuing
// anything.
TEST_F(FileStateRequests, NeedsReportFindsTheRootWithoutRegardToCaseAndAnswersNoWithoutOne)
{
    const QString path = writeFile(QStringLiteral("sub/f.txt"));
    // The row would give a yes, so a no further down comes from the root or path lookup and not
    // from the file's state.
    storeRow(QStringLiteral("sub/f.txt"), 1, 1);
    EXPECT_TRUE(m_requests.needsReport(QStringLiteral("sub-a"), path, 0));
    EXPECT_FALSE(m_requests.needsReport(QStringLiteral("SUB-X"), path, 0));
    EXPECT_FALSE(m_requests.needsReport(QString(), path, 0));
    EXPECT_FALSE(m_requests.needsReport(kSub, QString(), 1));

    // A sibling folder whose name starts like the root's is not inside it: its file must
    // not be taken for the root's file of the same name.
    const QString sibling = m_rootPath + QStringLiteral("2/sub/f.txt");
    ASSERT_TRUE(QDir().mkpath(m_rootPath + QStringLiteral("2/sub")));
    // The copy makes the sibling a real file, so the no cannot be put down to a missing one.
    // Stripping the root's path as mere text would leave "2/sub/f.txt"; the root's path has to be
    // followed by a slash.
    QFile(path).copy(sibling);
    EXPECT_FALSE(m_requests.needsReport(kSub, sibling, 1));
    EXPECT_FALSE(m_requests.needsReport(kSub, m_rootPath, 1)); // the root itself
    // One entry for the whole test, from the first question; those answered with no added none.
    EXPECT_EQ(m_scheduler->queued(), QStringList{QStringLiteral("SUB-A:sub|shallow")});

    // Never given a scheduler, so there is no way to look up a root: the answer is no and an error
    // is logged, even though the database has the row.
    KRFileStateRequests unscheduled(&m_db);
    EXPECT_FALSE(unscheduled.needsReport(kSub, path, 0));
    EXPECT_TRUE(m_log.lines().contains(
        QStringLiteral("KRMonitor|ERROR|KRMonitor::needsReport - the folder scheduler is not available")));
}

// The service's own writes must not be reported back as changes. updateFile therefore stores the
// file as backed up, creating the row if needed, and hands the record to the root while holding
// the folders lock.
TEST_F(FileStateRequests, UpdateFileRecordsTheServicesWriteAsBackedUp)
{
    // Starts as waiting for a report with change type 5, so both values have to change to give the
    // row expected below.
    storeRow(QStringLiteral("sub/known.txt"), 1, 5);
    // 1600000000500 milliseconds are 1600000000.5 seconds, a fraction that a double holds exactly
    // and that would show up if the time were cut to seconds.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1600000000500LL, Qt::UTC);
    m_requests.updateFile(m_rootPath + QStringLiteral("/sub/new.txt"), kSub, date, 0100640, 3, false);
    m_requests.updateFile(m_rootPath + QStringLiteral("/sub/known.txt"), QStringLiteral("sub-a"), date, 0100600,
                          QVariant(), QVariant());

    // The time is kept to the fraction; a new row is an Add, a known one an Edit.
    const QString sub = folderId(QStringLiteral("sub"));
    // The octal modes come back in decimal: 0100640 is 33184 and, for known.txt, 0100600 is 33152.
    EXPECT_EQ(row(QStringLiteral("sub/new.txt")),
              QStringLiteral("text:#%1|real:1600000000.5|null:|integer:33184|integer:3|integer:2|integer:3|text:|text:")
                  .arg(sub));
    // Invalid variants are accepted: the missing attributes are stored as 0 in place of the old 7,
    // and a missing deletion flag counts as not deleted. The old URL and transaction are emptied.
    EXPECT_EQ(row(QStringLiteral("sub/known.txt")),
              QStringLiteral("text:#%1|real:1600000000.5|null:|integer:33152|integer:0|integer:1|integer:3|text:|text:")
                  .arg(sub));
    // The changes processor heard of both while the scheduler's folders were locked.
    EXPECT_EQ(m_root->synchronized(),
              (QStringList{QStringLiteral("sub/new.txt|locked"), QStringLiteral("sub/known.txt|locked")}));
    EXPECT_EQ(m_root->synchronizedItems().value(0).getBackupState(), KRFileItem::kStateBackedUp);
    EXPECT_TRUE(m_scheduler->queued().isEmpty());
}

TEST_F(FileStateRequests, UpdateFileOfADeletedFileRemovesItsRow)
{
    storeRow(QStringLiteral("sub/gone.txt"), 3, 2);
    storeRow(QStringLiteral("sub/kept.txt"), 3, 2);
    // Date, permissions and attributes may be left out for a deletion; the flag alone leads to the
    // row's removal.
    m_requests.updateFile(m_rootPath + QStringLiteral("/sub/gone.txt"), kSub, QDateTime(), QVariant(), QVariant(),
                          true);
    EXPECT_EQ(row(QStringLiteral("sub/gone.txt")), QString());
    EXPECT_FALSE(row(QStringLiteral("sub/kept.txt")).isEmpty());
    // The deletion is handed to the changes processor as well, under the folders lock just like a
    // write.
    EXPECT_EQ(m_root->synchronized(), QStringList{QStringLiteral("sub/gone.txt|locked")});
    // So the next scan's deleted-file query cannot report it.
    ASSERT_TRUE(m_db.createFilesAuxTable(KRHistoryManager::kScanTable));
    QList<KRFileItem> deleted;
    // Nothing has been entered in the scan table, so a stored row counts as a file that has
    // disappeared. kept.txt is returned for that reason, and gone.txt would be too if its row were
    // still there.
    ASSERT_TRUE(m_db.getDeletedFiles(deleted, kSub));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted.first().getPath(), QStringLiteral("sub/kept.txt"));
}

// The row and both fake recordings must be untouched after a write, a deletion and a reset with
// each of these arguments. Paths with "." or ".." parts are refused even when they would resolve
// to a file inside the root, as both do here.
TEST_F(FileStateRequests, UpdateAndResetIgnoreWhatNamesNoFileOfAKnownRoot)
{
    storeRow(QStringLiteral("sub/f.txt"), 3, 2);
    const QString before = row(QStringLiteral("sub/f.txt"));
    const QString inside = m_rootPath + QStringLiteral("/sub/f.txt");
    struct Case {
        const char* name;
        QString path;
        QString subscriptionId;
    } cases[] = {
        {"nil path", QString(), kSub},
        {"nil subscription", inside, QString()},
        {"unknown subscription", inside, QStringLiteral("SUB-X")},
        {"a sibling folder", m_rootPath + QStringLiteral("Sub/f.txt"), kSub},
        {"the root itself", m_rootPath, kSub},
        {"a path climbing out", m_rootPath + QStringLiteral("/sub/../../Docs/sub/f.txt"), kSub},
        {"a path with a dot", m_rootPath + QStringLiteral("/./sub/f.txt"), kSub},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_requests.updateFile(c.path, c.subscriptionId, QDateTime::currentDateTimeUtc(), 0100644, 0, false);
        m_requests.updateFile(c.path, c.subscriptionId, QDateTime(), QVariant(), QVariant(), true);
        m_requests.resetFileBackupState(c.path, c.subscriptionId);
    }
    EXPECT_EQ(row(QStringLiteral("sub/f.txt")), before);
    // Comparing the one row would not reveal an extra row stored under some other path, so the
    // rows are counted too.
    EXPECT_EQ(rawRows(m_dbPath, QStringLiteral("SELECT count(*) FROM %1").arg(m_db.hashFilesTableNameForRootFolder(kSub))),
              QStringList{QStringLiteral("integer:1")});
    EXPECT_TRUE(m_root->synchronized().isEmpty());
    EXPECT_TRUE(m_scheduler->queued().isEmpty());

    // Without a scheduler the same calls do nothing, even with a valid path and subscription.
    KRFileStateRequests unscheduled(&m_db);
    unscheduled.updateFile(inside, kSub, QDateTime(), QVariant(), QVariant(), true);
    unscheduled.resetFileBackupState(inside, kSub);
    EXPECT_EQ(row(QStringLiteral("sub/f.txt")), before);
}

TEST_F(FileStateRequests, ResetFileBackupStateMarksTheRowForReportAndQueuesItsFolder)
{
    storeRow(QStringLiteral("top.txt"), 3, 1);
    storeRow(QStringLiteral("sub/f.txt"), 2, 2);
    // Fields 0 to 4 are parent id, time, upload time, permissions and attributes, the columns a
    // reset has to leave alone.
    const QString untouched = row(QStringLiteral("top.txt")).section(QLatin1Char('|'), 0, 4);
    m_requests.resetFileBackupState(m_rootPath + QStringLiteral("/top.txt"), kSub);
    m_requests.resetFileBackupState(m_rootPath + QStringLiteral("/sub/f.txt"), QStringLiteral("Sub-A"));
    // No row exists for this file. Its folder is queued all the same, which accounts for the
    // second "sub" entry at the end of the test.
    m_requests.resetFileBackupState(m_rootPath + QStringLiteral("/sub/none.txt"), kSub);

    // The state goes to 1 while the change type stays as stored, 1 here and 2 for the next file.
    // URL and transaction become empty texts, not null.
    EXPECT_EQ(state(QStringLiteral("top.txt")), QStringLiteral("integer:1|integer:1|text:|text:"));
    EXPECT_EQ(state(QStringLiteral("sub/f.txt")), QStringLiteral("integer:1|integer:2|text:|text:"));
    EXPECT_EQ(row(QStringLiteral("top.txt")).section(QLatin1Char('|'), 0, 4), untouched);
    EXPECT_EQ(row(QStringLiteral("sub/none.txt")), QString()); // only rows that exist are written
    EXPECT_EQ(m_scheduler->queued(), (QStringList{QStringLiteral("SUB-A:|shallow"), QStringLiteral("SUB-A:sub|shallow"),
                                                  QStringLiteral("SUB-A:sub|shallow")}));
}

// An entry counts only if its monitor id, compared without regard to case, is that of the root the
// worker is on. Change types 1 and 2 mark the row as backed up and stamp the upload time, 5 marks
// it without a stamp, and 3 removes it.
TEST_F(FileStateRequests, SetCompletedFilesRecordsOnlyTheFilesOfTheRootBeingSynchronised)
{
    // Fixes the time so that the upload stamp can be compared exactly; the last line of the test
    // goes back to the system clock.
    Clock::useTestClock(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    KRRootFolderItem other = rootItem(kOtherSub, QDir::homePath() + QStringLiteral("/Other"), QStringLiteral("MON-B"));
    ASSERT_EQ(m_db.addRootFolder(other), 0);
    m_scheduler->addRoot(other);
    for (const char* path : {"edited.txt", "added.txt", "sub/deleted.txt", "attributes.txt", "no-mon-id.txt"})
        storeRow(QLatin1String(path), 2, 1);
    // The same relative path under the second root, to show that the entry for MON-B changes
    // neither its own root's row nor the one of that name in SUB-A.
    storeRow(QStringLiteral("edited.txt"), 2, 1, 1600000000, kOtherSub);
    // An invalid monId leaves the key out of the map altogether instead of storing an empty value.
    auto entry = [](const QVariant& monId, const QString& relPath, const QVariant& changeType) {
        QVariantMap map{{QStringLiteral("relPath"), relPath}, {QStringLiteral("changeType"), changeType}};
        if (monId.isValid())
            map.insert(QStringLiteral("monId"), monId);
        return QVariant(map);
    };
    // The first entry also has a lower-case monitor id and a leading slash; both must still lead
    // to the stored row.
    const QVariantList files{
        entry(QStringLiteral("mon-a"), QStringLiteral("/edited.txt"), 1),
        entry(QStringLiteral("MON-A"), QStringLiteral("added.txt"), 2),
        entry(QStringLiteral("MON-A"), QStringLiteral("sub/deleted.txt"), 3),
        entry(QStringLiteral("MON-A"), QStringLiteral("attributes.txt"), 5),
        entry(QStringLiteral("MON-A"), QStringLiteral("never-stored.txt"), 2),
        entry(QStringLiteral("MON-B"), QStringLiteral("edited.txt"), 1),
        entry(QVariant(), QStringLiteral("no-mon-id.txt"), 1),
        entry(QStringLiteral("MON-A"), QString(), 1),
    };
    // The order matters to the checks below: 0 to 4 are the listed files of SUB-A, 5 is edited.txt
    // of SUB-B and 6 the file that was never stored.
    auto snapshot = [&] {
        QStringList rows;
        for (const char* path : {"edited.txt", "added.txt", "sub/deleted.txt", "attributes.txt", "no-mon-id.txt"})
            rows << row(QLatin1String(path));
        return rows << row(QStringLiteral("edited.txt"), kOtherSub) << row(QStringLiteral("never-stored.txt"));
    };

    // While no synchronisation runs nothing is recorded.
    const QStringList before = snapshot();
    m_requests.setCompletedFiles(files);
    EXPECT_EQ(snapshot(), before);

    // From here on SUB-A is the root being synchronised, and the same list takes effect for its
    // entries.
    m_scheduler->setWorker(m_root);
    m_requests.setCompletedFiles(files);
    // The columns after the upload time. Permissions (33188 is 0100644), attributes and change
    // type are those of storeRow, so the entry's change type is not written to the row: added.txt
    // keeps 1 although its entry says 2. State 3 replaces 2, and URL and transaction are emptied.
    const QString rest = QStringLiteral("|integer:33188|integer:7|integer:1|integer:3|text:|text:");
    const QString top = folderId(QString(QLatin1String("")));
    const QStringList after = snapshot();
    EXPECT_EQ(after.value(0), QStringLiteral("text:#%1|integer:1600000000|integer:1700000000").arg(top) + rest);
    EXPECT_EQ(after.value(1), QStringLiteral("text:#%1|integer:1600000000|integer:1700000000").arg(top) + rest);
    EXPECT_EQ(after.value(2), QString());
    EXPECT_EQ(after.value(3), QStringLiteral("text:#%1|integer:1600000000|null:").arg(top) + rest);
    EXPECT_EQ(after.value(4), before.value(4)); // no monitor id names no root
    EXPECT_EQ(after.value(5), before.value(5)); // the other root's file
    EXPECT_EQ(after.value(6), QString());       // completions only update rows
    Clock::useSystemClock();
}

// An entry puts its row in state 2, asked for by the appliance, and stores the URL and transaction
// to use. Time and change type play no part: the rows start as backed up and their change type
// stays 2.
TEST_F(FileStateRequests, FilesGetMarksTheRequestedRowsOfEachSubscription)
{
    KRRootFolderItem other = rootItem(kOtherSub, QDir::homePath() + QStringLiteral("/Other"), QStringLiteral("MON-B"));
    ASSERT_EQ(m_db.addRootFolder(other), 0);
    for (const char* path : {"a.txt", "sub/b.txt", "no-url.txt"})
        storeRow(QLatin1String(path), 3, 2);
    storeRow(QStringLiteral("c.txt"), 3, 2, 1600000000, kOtherSub);
    // A null url or transaction leaves the key out, which is not the same as sending an empty one.
    auto entry = [](const char* url, const char* relPath, const QString& subscriptionId, const char* transaction) {
        QVariantMap map{{QStringLiteral("relPath"), QLatin1String(relPath)}, {QStringLiteral("subscriptionId"), subscriptionId}};
        if (url)
            map.insert(QStringLiteral("url"), QLatin1String(url));
        if (transaction)
            map.insert(QStringLiteral("transaction"), QLatin1String(transaction));
        return QVariant(map);
    };
    // No scheduler is needed: the requests name their subscriptions.
    KRFileStateRequests unscheduled(&m_db);
    unscheduled.filesGet({
        entry("http://10.0.0.2/get/1", "a.txt", kSub, "T1"),
        entry("http://10.0.0.2/get/2", "/sub/b.txt", kSub, nullptr),
        entry(nullptr, "no-url.txt", kSub, "T3"),
        entry("http://10.0.0.2/get/4", "c.txt", kOtherSub, "T4"),
        entry("http://10.0.0.2/get/5", "never-stored.txt", kSub, "T5"),
        QVariant(QVariantMap{{QStringLiteral("url"), QStringLiteral("http://x")}, {QStringLiteral("relPath"), QStringLiteral("a.txt")}}),
    });
    EXPECT_EQ(state(QStringLiteral("a.txt")), QStringLiteral("integer:2|integer:2|text:http://10.0.0.2/get/1|text:T1"));
    // The leading slash in the request is dropped. A missing transaction is stored as null, so the
    // old "T-old" does not survive next to the new URL.
    EXPECT_EQ(state(QStringLiteral("sub/b.txt")), QStringLiteral("integer:2|integer:2|text:http://10.0.0.2/get/2|null:"));
    // Without a URL there is nothing to fetch to, so the entry is skipped as a whole and its "T3"
    // is not stored either.
    EXPECT_EQ(state(QStringLiteral("no-url.txt")),
              QStringLiteral("integer:3|integer:2|text:http://10.0.0.2/old|text:T-old"));
    EXPECT_EQ(state(QStringLiteral("c.txt"), kOtherSub),
              QStringLiteral("integer:2|integer:2|text:http://10.0.0.2/get/4|text:T4"));
    // A request for an unknown file creates no row.
    EXPECT_EQ(state(QStringLiteral("never-stored.txt")), QString());
}
