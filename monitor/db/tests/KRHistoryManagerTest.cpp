/*
 * Drives the history database through its public calls and then reads the file back, partly with
 * the manager itself and partly with raw SQL through rawRows, so that both the answers and the
 * stored bytes are pinned down. A shared fixture opens a fresh file before a test and closes it
 * afterwards; the tests on settings, modes and damaged files open their own. Root folders come
 * first in nearly every test, because adding a root creates the table its files live in. Scans
 * then fill AuxPresentFiles, and the change queries compare that table with the root's own. The
 * later tests cover threads, failed commits, locks held by another connection and the exact text
 * of the statements.
 */
#include "monitor/db/KRHistoryManager.h"
#include "monitor/db/KRMonitorSettingsManager.h"
#include "monitor/db/tests/HistoryTestSupport.h"

#include "platform/PropertyList.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <limits>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <thread>

namespace {

// Leaves everything but id, path and the exists flag at its default, so a test can tell a value it
// stored from one the item started with. For example, the monitor id of such a root reads back
// null.
KRRootFolderItem root(const QString& id, const QString& path = QStringLiteral("/home/u/Docs"))
{
    KRRootFolderItem item;
    item.setId(id);
    item.setPath(path);
    item.setExists(false);
    return item;
}

// The default mode 0100644 is octal with the file type included: a regular file, stored as decimal
// 33188. State 3 stands for a backed-up row in these tests, 1 and 2 for unfinished ones, and
// scanned files carry 0.
KRFileItem file(const QString& path, double timestamp, qint32 state, quint32 posix = 0100644,
                const QString& parentId = QStringLiteral("1"), quint64 size = 10)
{
    KRFileItem item;
    item.setPath(path);
    item.setTimestamp(timestamp);
    item.setBackupState(state);
    item.setPOSIXPermissions(posix);
    item.setParentId(parentId);
    item.setSize(size);
    return item;
}

// Sorting makes the comparison independent of the order a query answers in. The sort is
// case-sensitive, so expected lists put "Docs/Case.txt" before "both.txt".
QStringList paths(const QList<KRFileItem>& items)
{
    QStringList list;
    for (const KRFileItem& item : items)
        list << item.getPath();
    list.sort();
    return list;
}

// Gives a test its own empty file, opened with synchronous mode 2. TearDown expects the close to
// succeed even when the test has closed the database already, which holds because closing a closed
// database answers true.
class HistoryDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = freshDatabasePath();
        ASSERT_TRUE(db.openDb(path, 2));
    }
    void TearDown() override { EXPECT_TRUE(db.closeDb(true)); }

    QString path;
    // Tests may close and reopen this on the same path, or point path at another file, as long as
    // the two stay in step: rawRows reads whatever path names.
    KRHistoryManager db;
};

}

TEST_F(HistoryDatabase, AFreshFileHoldsExactlyTheBaseTablesIndexesAndSchemaRows)
{
    // rawRows gives one string per row, its columns written as type:value and joined by "|", so 3
    // and '3' cannot be confused. No file table is listed yet, since those come with the roots,
    // and ROWID needs no index because an INTEGER PRIMARY KEY is the row id itself.
    EXPECT_EQ(rawRows(path, "SELECT type, name FROM sqlite_master ORDER BY type, name"),
              (QStringList{"text:index|text:AuxPresentFiles_Path_IDX", "text:index|text:IndexRootFolders",
                           "text:table|text:AuxPresentFiles", "text:table|text:QLP_SchemaTable",
                           "text:table|text:RootFolders"}));
    // One schema row describes one column, ROWID included, and the schema table describes itself
    // as well: 12 + 4 + 18 = 34 rows.
    EXPECT_EQ(rawRows(path, "SELECT QLP_TableIdentifier, count(*) FROM QLP_SchemaTable GROUP BY 1 ORDER BY 1"),
              (QStringList{"text:AuxPresentFiles|integer:12", "text:QLP_SchemaTable|integer:4",
                           "text:RootFolders|integer:18"}));
    // SQLite keeps the text of a CREATE statement as it was given, so even a changed space fails
    // here. NOCASE on Path matters beyond this table's text: a unique index takes its column's
    // collation, which is what makes a.txt and A.TXT the same key.
    EXPECT_EQ(rawRows(path, "SELECT sql FROM sqlite_master WHERE name='AuxPresentFiles'"),
              QStringList{"text:CREATE TABLE AuxPresentFiles(ROWID INTEGER PRIMARY KEY,Path QLString COLLATE "
                          "NOCASE,ParentId QLString,Timestamp QLNumber,LastUploadTimestamp QLNumber,POSIXPermissions "
                          "QLNumber,MacAttributes QLNumber,FileChangeType QLNumber,BackupState QLNumber,URL "
                          "QLString,FileTransaction QLString,FileSize QLNumber)"});
    // "Exists" is a keyword of the engine: quoted in the statement, named Exists in the schema rows.
    EXPECT_EQ(rawRows(path, "SELECT sql FROM sqlite_master WHERE name='RootFolders'"),
              QStringList{"text:CREATE TABLE RootFolders(ROWID INTEGER PRIMARY KEY,Path QLString,SubscriptionId "
                          "QLString COLLATE NOCASE,SyncStamp QLDateTime,ScanTime QLNumber,Filter QLNumber,"
                          "OriginalPriority QLNumber,CurrentPriority QLNumber,AddedDate QLDateTime,SubscriptionType "
                          "QLNumber,MountName QLString,\"Exists\" QLBoolean,MonitorId QLString,OwnerId QLNumber,"
                          "GroupId QLNumber,ShareId QLString,ShareType QLNumber,ExcludedFolders QLString)"});
    // Neither index names a collation, so both inherit NOCASE from their columns. Dropping it from
    // a column would silently let in ids or paths that differ only in case.
    EXPECT_EQ(rawRows(path, "SELECT sql FROM sqlite_master WHERE type='index' ORDER BY name"),
              (QStringList{"text:CREATE UNIQUE INDEX AuxPresentFiles_Path_IDX ON AuxPresentFiles (Path)",
                           "text:CREATE UNIQUE INDEX [IndexRootFolders] ON [RootFolders]([SubscriptionId])"}));
    // Ordering by ROWID shows that schema rows are written in the order of the table's columns.
    EXPECT_EQ(rawRows(path, "SELECT QLP_ColumnIdentifier, QLP_DatatypeIdentifier FROM QLP_SchemaTable WHERE "
                            "QLP_TableIdentifier='RootFolders' AND QLP_ColumnIdentifier IN ('ROWID','SubscriptionId','Exists') "
                            "ORDER BY ROWID"),
              (QStringList{"text:ROWID|text:INTEGER PRIMARY KEY", "text:SubscriptionId|text:QLString COLLATE NOCASE",
                           "text:Exists|text:QLBoolean"}));

    // Reopening an existing file changes nothing; opening twice is refused and closes.
    EXPECT_TRUE(db.closeDb(true));
    EXPECT_TRUE(db.openDb(path, 2));
    // Still 34, the sum of 12, 4 and 18: opening an existing file must not insert the schema rows
    // a second time.
    EXPECT_EQ(rawRows(path, "SELECT count(*) FROM QLP_SchemaTable"), QStringList{"integer:34"});
    // The refused call also drops the connection that was open, so the caller has to open again
    // before going on, as the last line does.
    EXPECT_FALSE(db.openDb(path, 2));
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(db.openDb(path, 2));
}

// A missing file and a missing key both give mode 2. The values 0, 1 and 2 pass through unchanged,
// and those outside that range, here 3 and -1, become 1.
TEST(HistoryDatabaseSettings, SynchronousModeFollowsDBSynchMode)
{
    struct Case {
        QVariant setting; // invalid: no file; a map without the key: "missing"
        int pragma;
    } cases[] = {{QVariant(), 2}, {QString("missing"), 2}, {0, 0}, {1, 1}, {2, 2}, {3, 1}, {-1, 1}};
    const QString settings = KRMonitorSettingsManager::settingsPath();
    QDir().mkpath(QFileInfo(settings).path());
    for (const Case& c : cases) {
        // The settings path is shared by the cases, so the file of the previous one has to go
        // first; otherwise the case without a file would read its predecessor's value.
        QFile::remove(settings);
        if (c.setting.isValid()) {
            // An unrelated key makes the "missing" case a well-formed file that merely lacks
            // DBSynchMode.
            QVariantMap plist{{"Other", 1}};
            if (c.setting != QVariant(QString("missing")))
                plist.insert("DBSynchMode", c.setting);
            ASSERT_TRUE(PropertyList::writeFile(settings, plist, 0644));
        }
        const KRMonitorSettingsManager manager(settings);
        KRHistoryManager db;
        const QString path = freshDatabasePath();
        ASSERT_TRUE(db.openDb(path, manager.DBSynchronizationMode()));
        // The synchronous mode belongs to a connection and is not kept in the file, so db itself
        // must be asked. Write-ahead logging is recorded in the file, which is why the next check
        // can read it from outside.
        EXPECT_EQ(db.synchronousMode(), c.pragma) << c.setting.toString().toStdString();
        // Commits sync a write-ahead log once, not a rollback journal and the file.
        EXPECT_EQ(rawRows(path, "PRAGMA journal_mode"), QStringList{"text:wal"});
        EXPECT_TRUE(db.closeDb(true));
    }
}

// The database names every backed-up file: only root reads it, a file left readable by an
// older version too (the engine gives its journals the same mode).
TEST(HistoryDatabaseModes, NewAndOlderFilesAreRootsAlone)
{
    // A failed stat gives 0, which matches no expected mode, so a missing file fails the check.
    // The mask 07777 strips the file type and leaves the permission bits.
    auto modeOf = [](const QString& file) {
        struct stat info {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    const QString path = freshDatabasePath(QStringLiteral("FilesMODES.data"));
    KRHistoryManager db;
    ASSERT_TRUE(db.openDb(path, 2));
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_TRUE(db.closeDb(true));

    // Widening the mode while the database is closed stands for a file made with looser rights.
    // The open that follows has to narrow it, so setting the mode at creation alone would not be
    // enough.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_TRUE(db.openDb(path, 2));
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_TRUE(db.closeDb(true));
}

TEST(HistoryDatabaseBadFiles, AFileThatIsNotADatabaseOrIsTruncatedIsMovedAsideUntouched)
{
    const QString folder = Paths::location(Paths::HistoryFolder);
    // Lists by pattern because the part of the name after "damaged-" is chosen when the file is
    // moved and cannot be known here.
    auto asideFiles = [&]() {
        return QDir(folder).entryList({QStringLiteral("FilesBAD.data.damaged-*")}, QDir::Files);
    };

    // A database of several pages, cut in half.
    const QString truncated = freshDatabasePath(QStringLiteral("FilesBAD.data"));
    {
        KRHistoryManager db;
        ASSERT_TRUE(db.openDb(truncated, 2));
        KRRootFolderItem item = root("S1");
        ASSERT_EQ(db.addRootFolder(item), 0);
        QList<KRFileItem> items;
        // Three thousand rows spread the file over many pages, so that cutting it in half loses
        // real content.
        for (int i = 0; i < 3000; ++i)
            items << file(QStringLiteral("folder/file-%1.txt").arg(i), 1000 + i, 3);
        ASSERT_TRUE(db.addFileItems(items, "S1"));
        // Closing the last connection folds the write-ahead log into the main file. Without this
        // the cut below could fall on a file that does not hold the rows yet.
        ASSERT_TRUE(db.closeDb(true));
    }
    QFile cut(truncated);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    // The first half keeps the SQLite header, so the file still looks like a database at its start
    // and the damage must be found by more than a look at the first bytes.
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    cut.close();
    QFile readCut(truncated);
    ASSERT_TRUE(readCut.open(QIODevice::ReadOnly));
    const QByteArray truncatedBytes = readCut.readAll();
    readCut.close();

    // 36 bytes repeated 100 times give 3600, well over the 100 bytes of an SQLite header, so this
    // case does not pass merely because the file is too short.
    const QByteArray notSqlite = QByteArray("this is a text file, not a database\n").repeated(100);

    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"truncated", truncatedBytes}, {"not a database", notSqlite}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case left aside, so that the count of one below belongs to
        // this case.
        for (const QString& old : asideFiles())
            QFile::remove(folder + QLatin1Char('/') + old);
        QFile target(truncated);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        target.write(c.bytes);
        target.close();

        LogRecorder log;
        KRHistoryManager db;
        // Moving the damaged file away does not turn the call into a success: it answers false and
        // leaves the database closed, and a caller gets a new file by opening once more.
        EXPECT_FALSE(db.openDb(truncated, 2));
        EXPECT_FALSE(db.isOpen());
        EXPECT_TRUE(log.holds("moved aside"));
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder + QLatin1Char('/') + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The kept copy must match byte for byte, so the attempt to open it may not have written
        // to it, not even to repair or convert it.
        EXPECT_EQ(kept.readAll(), c.bytes);
        EXPECT_FALSE(QFile::exists(truncated));

        // The next session starts a new file; the damaged one stays aside.
        EXPECT_TRUE(db.openDb(truncated, 2));
        EXPECT_TRUE(db.getRootFolders().value().isEmpty());
        EXPECT_TRUE(db.closeDb(true));
        EXPECT_EQ(asideFiles(), aside);
    }
}

// Follows one root through its whole life and fixes the answers along the way: 0 for success, 86
// when the id is taken or no row was there to remove, and 2 for a root without an id.
TEST_F(HistoryDatabase, RootsAreAddedReadRemovedAndAddedAgain)
{
    ASSERT_TRUE(db.getRootFolders().has_value());
    EXPECT_TRUE(db.getRootFolders()->isEmpty());

    KRRootFolderItem item = root("Sub-1");
    item.setSyncStamp(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    item.setAddedDate(QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
    item.setScanTime(120);
    item.setOriginalPriority(1);
    item.setMountName("/");
    item.setExcludedFolders(QVariantList{QVariantMap{{"excludedRelpath", "tmp"}, {"wasPurgedFlag", false}}});
    ASSERT_EQ(db.addRootFolder(item), 0);
    // The row id comes back into the item as text after an insert, but as a number when the row is
    // read. Code that compares the two has to convert first.
    EXPECT_EQ(item.getRowUID(), QVariant(QString("1")));

    const QList<KRRootFolderItem> roots = db.getRootFolders().value();
    ASSERT_EQ(roots.size(), 1);
    const KRRootFolderItem& back = roots.first();
    EXPECT_EQ(back.getRowUID(), QVariant(qlonglong(1)));
    EXPECT_EQ(back.getId(), "Sub-1");
    EXPECT_EQ(back.getPath(), "/home/u/Docs");
    EXPECT_EQ(back.getSyncStamp(), item.getSyncStamp());
    EXPECT_EQ(back.getAddedDate(), item.getAddedDate());
    EXPECT_EQ(back.getScanTime(), 120);
    EXPECT_EQ(back.getOriginalPriority(), 1);
    // The type and the two owner ids were not set above; they are the item's defaults, which have
    // to survive the trip through the database.
    EXPECT_EQ(back.getSubscriptionType(), 1);
    EXPECT_FALSE(back.getExists());
    EXPECT_EQ(back.getOwnerId(), 0xFFFFFFFFu);
    EXPECT_EQ(back.getGroupId(), 0xFFFFFFFFu);
    EXPECT_EQ(back.getExcludedFolders(), item.getExcludedFolders());
    EXPECT_TRUE(back.getMonitorId().isNull());

    // The table name is "Files" and a number worked out from the id, so it can be asked for
    // without a lookup. Three schema entries start with it: the table and two more that must be
    // created and dropped along with it.
    const QString files = db.hashFilesTableNameForRootFolder("Sub-1");
    EXPECT_TRUE(QRegularExpression("^Files[0-9]+$").match(files).hasMatch());
    EXPECT_EQ(rawRows(path, "SELECT count(*) FROM sqlite_master WHERE name LIKE '" + files + "%'"),
              QStringList{"integer:3"});
    ASSERT_TRUE(db.addFileItem(file("a.txt", 100, 3), "Sub-1"));

    // A second root whose id differs only in case has another table name but is refused.
    KRRootFolderItem twin = root("SUB-1", "/other");
    // The name depends on the case of the id while the index on SubscriptionId does not. The add
    // must therefore fail as a whole, without leaving a second table for a root that has no row.
    EXPECT_NE(db.hashFilesTableNameForRootFolder("SUB-1"), files);
    EXPECT_EQ(db.addRootFolder(twin), 86);
    EXPECT_EQ(db.getRootFolders()->size(), 1);
    EXPECT_TRUE(db.getFileByPath("a.txt", "Sub-1").has_value());

    KRRootFolderItem noId = root(QString());
    LogRecorder log;
    EXPECT_EQ(db.addRootFolder(noId), 2);
    EXPECT_TRUE(log.holds("error = 2"));
    EXPECT_TRUE(log.holds("error = 2, dbError = "));

    // The item read from the database is used here. Removing a root must drop its file table and
    // what is named after it, which the count of 0 below confirms.
    EXPECT_EQ(db.removeRootFolder(back), 0);
    EXPECT_TRUE(db.getRootFolders()->isEmpty());
    EXPECT_EQ(db.removeRootFolder(back), 86);
    EXPECT_EQ(rawRows(path, "SELECT count(*) FROM sqlite_master WHERE name LIKE '" + files + "%'"),
              QStringList{"integer:0"});

    KRRootFolderItem again = root("Sub-1");
    ASSERT_EQ(db.addRootFolder(again), 0);
    // No fixed row id is expected after the removal; what matters is that the item was told the id
    // its row really has.
    EXPECT_EQ(rawRows(path, "SELECT ROWID FROM RootFolders"),
              QStringList{"integer:" + again.getRowUID().toString()});
    EXPECT_EQ(again.getRowUID().metaType().id(), QMetaType::QString);
    // The same id yields the same table name, so rows left over from the first life of the root
    // would show up here.
    EXPECT_FALSE(db.getFileByPath("a.txt", "Sub-1").has_value());
}

// A column declared QLString has numeric affinity in SQLite, because the name contains none of the
// words that mark a text type. Left to itself the engine would store '007' as 7 and '1e5' as
// 100000, so these ids show that the text is kept as written.
TEST_F(HistoryDatabase, StoredIdsReadBackExactlyAsWritten)
{
    // The two twenty-digit ids differ by one. Taken as doubles both would round to the same value,
    // 2 to the power of 64, and the second would collide with the first in the unique index.
    const QStringList ids{"007", "1e5", "18446744073709551615", "18446744073709551614", "#7", " 7"};
    for (const QString& id : ids) {
        KRRootFolderItem item = root(id);
        item.setMonitorId(id);
        item.setShareId(id);
        ASSERT_EQ(db.addRootFolder(item), 0) << id.toStdString();
    }
    QStringList back;
    const QList<KRRootFolderItem> roots = db.getRootFolders().value();
    for (const KRRootFolderItem& item : roots) {
        back << item.getId();
        EXPECT_EQ(item.getMonitorId(), item.getId());
        EXPECT_EQ(item.getShareId(), item.getId());
    }
    // Compared unsorted on purpose: roots come back in the order they were added.
    EXPECT_EQ(back, ids);
    EXPECT_EQ(rawRows(path, "SELECT DISTINCT typeof(SubscriptionId) FROM RootFolders"), QStringList{"text:text"});

    // Folder ids and transfer texts in a file table, and the folder-limited query on them.
    KRFileItem a = file("a.txt", 100, 1, 0100644, "007");
    a.setURL("1e5");
    a.setTransaction("18446744073709551615");
    // The largest unsigned size does not fit SQLite's signed 64-bit integer, so it needs a form of
    // storage that keeps its last digit.
    a.setSize(std::numeric_limits<quint64>::max());
    ASSERT_TRUE(db.addFileItem(a, "007"));
    // Parent "7" equals "007" as a number but not as text. If the folder limit compared numbers,
    // b.txt would slip into the answer below.
    ASSERT_TRUE(db.addFileItem(file("b.txt", 100, 1, 0100644, "7"), "007"));
    const KRFileItem stored = db.getFileByPath("a.txt", "007").value();
    EXPECT_EQ(stored.getParentId(), "007");
    EXPECT_EQ(stored.getURL(), "1e5");
    EXPECT_EQ(stored.getTransaction(), "18446744073709551615");
    EXPECT_EQ(stored.getSize(), std::numeric_limits<quint64>::max());
    QList<KRFileItem> unfinished;
    ASSERT_TRUE(db.getUnfinishedFiles(unfinished, "007", {"007"}));
    EXPECT_EQ(paths(unfinished), QStringList{"a.txt"});
}

// The mask picks the columns to write. Whatever the item holds outside the mask must stay out of
// both the statement and the row.
TEST_F(HistoryDatabase, RootUpdateWritesTheMaskedColumnsInTableOrder)
{
    KRRootFolderItem item = root("it's-1");
    ASSERT_EQ(db.addRootFolder(item), 0);
    item.setSyncStamp(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    item.setExists(true);
    item.setMountName("changed but not masked");

    const QString dateText = KRDbItem::storedDateText(item.getSyncStamp());
    // The stored form carries its offset from UTC, so reading it back gives the same moment
    // whatever zone the text was written in.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} [+-]\\d{4}$").match(dateText).hasMatch());
    EXPECT_EQ(KRDbItem::dateFromStoredText(dateText), item.getSyncStamp());
    const QString expected = "UPDATE RootFolders SET SyncStamp='" + dateText
        + "',\"Exists\"='1' WHERE RootFolders.SubscriptionId='it''s-1'";
    // In the readable text the quote in the id is doubled, and the exists flag appears as '1'
    // though the row later holds the integer 1.
    EXPECT_EQ(KRHistoryManager::rootFolderUpdateStatement(item, 0x202).text(), expected);

    LogRecorder log;
    EXPECT_TRUE(db.updateRootFolder(item, 0x202));
    EXPECT_TRUE(log.lines().contains("KRHistoryManager|DEBUG|" + expected));
    // MountName is still null: the item was changed, but 0x202 covers the sync date and the exists
    // flag alone.
    EXPECT_EQ(rawRows(path, "SELECT SyncStamp, \"Exists\", MountName FROM RootFolders"),
              QStringList{"text:" + dateText + "|integer:1|null:"});

    // The id matches whatever its case; an id without a row, or no column, writes nothing.
    KRRootFolderItem otherCase = item;
    otherCase.setId("IT'S-1");
    otherCase.setScanTime(33);
    EXPECT_TRUE(db.updateRootFolder(otherCase, 0x8));
    KRRootFolderItem unknown = root("nobody");
    EXPECT_FALSE(db.updateRootFolder(unknown, 0x8));
    // Neither 0x2000 nor 0x20000 selects a column, so the call answers false without touching the
    // row. The logged message speaks of a file even for a root.
    EXPECT_FALSE(db.updateRootFolder(item, 0x2000));
    EXPECT_TRUE(log.holds("No field to update for file with path /home/u/Docs"));
    EXPECT_FALSE(db.updateRootFolder(item, 0x20000));
    EXPECT_EQ(rawRows(path, "SELECT ScanTime FROM RootFolders"), QStringList{"integer:33"});
}

// Paths match without regard to case but are kept in the spelling first recorded, and quotes in
// them must not disturb the statements.
TEST_F(HistoryDatabase, PathsWithQuotesAndOtherCaseAreOneIdentity)
{
    KRRootFolderItem item = root("S");
    ASSERT_EQ(db.addRootFolder(item), 0);
    const QString T = db.hashFilesTableNameForRootFolder("S");

    ASSERT_TRUE(db.addFileItem(file("it's.txt", 100, 3), "S"));
    ASSERT_TRUE(db.addFileItem(file("docs/A.TXT", 100, 3), "S"));
    // A stored path has "_" in front. It keeps a name such as 007 from looking like a number to
    // the column's numeric affinity, and the manager takes it off again when reading. Raw SQL has
    // to add it.
    EXPECT_EQ(rawRows(path, "SELECT Path FROM " + T + " ORDER BY ROWID"),
              (QStringList{"text:_it's.txt", "text:_docs/A.TXT"}));

    EXPECT_EQ(db.getFileByPath("it's.txt", "S")->getPath(), "it's.txt");
    EXPECT_EQ(db.getFileByPath("Docs/a.txt", "S")->getPath(), "docs/A.TXT");
    // The whole path has to match; a recorded path that is merely the start of the one asked for
    // does not count.
    EXPECT_FALSE(db.getFileByPath("docs/a.txt.orig", "S").has_value());
    EXPECT_FALSE(db.addFileItem(file("DOCS/a.txt", 100, 3), "S"));

    KRFileItem quoted = file("it's.txt", 200, 2);
    quoted.setURL("http://host/up?name='x'");
    quoted.setTransaction("t'1");
    // 0x132 is 0x100 + 0x20 + 0x10 + 0x2, four bits for the four values read back below:
    // timestamp, state, URL and transaction.
    EXPECT_TRUE(db.updateFileItem(quoted, "S", 0x132));
    const KRFileItem back = db.getFileByPath("IT'S.TXT", "S").value();
    EXPECT_EQ(back.getTimestamp(), 200);
    EXPECT_EQ(back.getBackupState(), 2);
    EXPECT_EQ(back.getURL(), "http://host/up?name='x'");
    EXPECT_EQ(back.getTransaction(), "t'1");

    KRFileItem changed = file("it's.txt", 300, 3);
    // The call reports through the item which way it went: change type 1 when the row existed, 2
    // when it was new. The type is stored too, although the mask 0x2 asks for the timestamp alone.
    EXPECT_TRUE(db.addOrUpdateFileItem(changed, "S", 0x2));
    EXPECT_EQ(changed.getFileChangeType(), 1);
    EXPECT_EQ(db.getFileByPath("it's.txt", "S")->getFileChangeType(), 1);
    KRFileItem added = file("new's.txt", 300, 3);
    EXPECT_TRUE(db.addOrUpdateFileItem(added, "S", 0x2));
    EXPECT_EQ(added.getFileChangeType(), 2);

    EXPECT_TRUE(db.removeFileByPath("IT'S.txt", "S"));
    EXPECT_FALSE(db.getFileByPath("it's.txt", "S").has_value());
    // Unlike removal of one path, the list version answers true although missing.txt has no row.
    EXPECT_TRUE(db.deleteFilesByPath({"new's.txt", "missing.txt"}, "S"));
    EXPECT_FALSE(db.getFileByPath("new's.txt", "S").has_value());
}

// The same items go in one by one, as a batch and through the scan table, and the three tables
// must agree in type and value. The batch path writes many rows per statement, so a value shifted
// by one column or row shows here.
TEST_F(HistoryDatabase, BatchInsertsStoreEveryValueAsASingleInsertDoes)
{
    KRRootFolderItem one = root("ONE");
    KRRootFolderItem batch = root("BATCH");
    ASSERT_EQ(db.addRootFolder(one), 0);
    ASSERT_EQ(db.addRootFolder(batch), 0);
    QList<KRFileItem> items;
    // Enough rows for several statements of many rows and a rest, each kind in every place.
    for (int round = 0; round < 20; ++round) {
        const QString n = round == 0 ? QString() : QString::number(round);
        // Each round adds four kinds of row: an ordinary one, one whose name and parent look like
        // numbers, one with a leading marker, no parent and the largest size, and one with a
        // quote, non-ASCII letters, a fractional time and size 0.
        items << file("plain.txt" + n, 1700000000, 1) << file("007" + n, 1.0, 2, 0100755, "12345")
              << file("#marked" + n, 0, 3, 0120777, QString(), std::numeric_limits<quint64>::max())
              << file("it's/ünï.txt" + n, 1699999999.75, 1, 0100600, " 9", 0);
        // Four items were just appended, so size() - 4 is this round's plain.txt, the one row kind
        // with attributes and a change type.
        items[items.size() - 4].setMacAttributes(0x01000000);
        items[items.size() - 4].setFileChangeType(5);
    }
    for (KRFileItem& item : items) {
        // The single insert writes the URL and transaction that a batch leaves empty.
        item.setURL(QStringLiteral(""));
        item.setTransaction(QStringLiteral(""));
        ASSERT_TRUE(db.addFileItem(item, "ONE"));
    }
    ASSERT_TRUE(db.addFileItems(items, "BATCH"));
    ASSERT_TRUE(db.addFileItemsInAuxTable(items, KRHistoryManager::kScanTable));
    QString columns;
    // typeof catches a number stored as text, and quote tells NULL from an empty string, which a
    // plain SELECT could blur.
    for (const char* column : {"Path", "ParentId", "Timestamp", "LastUploadTimestamp", "POSIXPermissions",
                               "MacAttributes", "FileChangeType", "BackupState", "URL", "FileTransaction", "FileSize"})
        columns += QStringLiteral("%1typeof(%2),quote(%2)").arg(columns.isEmpty() ? "" : ",", column);
    const QStringList single =
        rawRows(path, "SELECT " + columns + " FROM " + db.hashFilesTableNameForRootFolder("ONE") + " ORDER BY ROWID");
    // 20 rounds of 4 items. The count guards the comparisons below, which would also pass if the
    // tables were all empty.
    ASSERT_EQ(single.size(), 80);
    EXPECT_EQ(rawRows(path, "SELECT " + columns + " FROM " + db.hashFilesTableNameForRootFolder("BATCH") +
                                " ORDER BY ROWID"),
              single);
    EXPECT_EQ(rawRows(path, "SELECT " + columns + " FROM AuxPresentFiles ORDER BY ROWID"), single);
}

// Single writes answer false when no row changed, so a caller can notice a path that is not
// recorded. Batch updates answer true once they have committed, even if not one row was touched,
// and leave the misses to the log.
TEST_F(HistoryDatabase, WritesThatChangedNoRowAnswerNo)
{
    KRRootFolderItem item = root("S");
    ASSERT_EQ(db.addRootFolder(item), 0);
    ASSERT_TRUE(db.addFileItem(file("here.txt", 100, 3), "S"));
    const KRFileItem missing = file("missing.txt", 100, 3);

    LogRecorder log;
    EXPECT_FALSE(db.updateFileItem(missing, "S", 0x10));
    EXPECT_FALSE(db.removeFileItem(missing, "S"));
    EXPECT_FALSE(db.removeFileByPath("missing.txt", "S"));
    EXPECT_FALSE(db.updateFileItem(file("here.txt", 100, 3), "S", 0));
    EXPECT_TRUE(log.holds("No field to update for file with path here.txt"));
    // Batches commit what they could and log the rest.
    EXPECT_TRUE(db.updateFileItems({missing, file("here.txt", 500, 3)}, "S", 0x2));
    EXPECT_EQ(db.getFileByPath("here.txt", "S")->getTimestamp(), 500);
    EXPECT_TRUE(db.updateFileItems({missing}, "S", 0));
    EXPECT_TRUE(log.holds("WARN|No field to update for file with path missing.txt"));
    // A root that was never added has no table: every operation fails cleanly.
    QList<KRFileItem> result{missing};
    EXPECT_FALSE(db.getAddedFiles(result, "unknown"));
    EXPECT_TRUE(result.isEmpty());
    EXPECT_FALSE(db.addFileItem(missing, "unknown"));
    EXPECT_FALSE(db.getFileByPath("here.txt", "unknown").has_value());
    // Table operations take only the scan table or a file table.
    EXPECT_FALSE(db.clearTableContent("RootFolders"));
    EXPECT_FALSE(db.createFilesAuxTable("x; DROP TABLE RootFolders"));
    // The root is still there, so neither refused table name reached the engine as a statement.
    EXPECT_EQ(db.getRootFolders()->size(), 1);
}

// A scan's blocks are compared with the rows in row-id order where they follow it, and by
// path where they do not: every order of listing, across blocks and scans, finds the same.
TEST_F(HistoryDatabase, ScannedBlocksFindTheirRowsInAnyOrder)
{
    KRRootFolderItem item = root("S");
    ASSERT_EQ(db.addRootFolder(item), 0);
    QList<KRFileItem> rows;
    for (int i = 0; i < 10; ++i)
        rows << file(QStringLiteral("f%1").arg(i), 100, 3);
    ASSERT_TRUE(db.addFileItems(rows, "S"));
    // The ten rows have ids 1 to 10 and f5 had 6. Written again, it gets 11, one past the largest,
    // so the order by id becomes f0 to f4, f6 to f9, f5.
    ASSERT_TRUE(db.removeFileByPath("f5", "S"));
    ASSERT_TRUE(db.addFileItem(file("f5", 100, 3), "S")); // its row now comes last

    // "+": edited since its row was written.
    const auto listed = [](std::initializer_list<const char*> names) {
        QList<KRFileItem> block;
        for (QString name : names) {
            // Has to be read before the next line, where remove() takes the "+" out of name
            // itself.
            const bool edited = name.endsWith('+');
            block << file(name.remove('+'), edited ? 200 : 100, 0);
        }
        return block;
    };
    // scanTable holds the rows expected to be written, deleted the files expected to be reported
    // gone. In the third case F8 is written because its spelling differs from f8, yet f8 is not
    // deleted, since presence ignores case.
    const struct {
        const char* order;
        QList<QList<KRFileItem>> blocks;
        QStringList scanTable;
        QStringList deleted;
    } cases[] = {
        {"as written", {listed({"f0", "f1", "f2", "f3", "f4"}), listed({"f6", "f7", "f8", "f9", "f5"})}, {}, {}},
        {"reversed", {listed({"f5", "f9", "f8", "f7", "f6"}), listed({"f4", "f3", "f2", "f1", "f0"})}, {}, {}},
        {"the walk's row gone, a new file, an edit and a name in other case",
         {listed({"f0", "f1", "new", "f2", "f4"}), listed({"f6", "f7+", "F8", "f9", "f5"})},
         {"text:_f7", "text:_F8", "text:_new"},
         {"f3"}},
        {"as written again", {listed({"f0", "f1", "f2", "f3", "f4"}), listed({"f6", "f7", "f8", "f9", "f5"})}, {}, {}},
    };
    for (const auto& c : cases) {
        // The cases share one database, so what the previous scan listed must be forgotten first.
        // The history rows are not changed by a scan, which is why the last case finds f3 and f7
        // as they were.
        ASSERT_TRUE(db.clearTableContent("AuxPresentFiles"));
        for (const QList<KRFileItem>& block : c.blocks)
            ASSERT_TRUE(db.addScannedFiles(block, "S"));
        EXPECT_EQ(rawRows(path, "SELECT Path FROM AuxPresentFiles ORDER BY Path"), c.scanTable) << c.order;
        QList<KRFileItem> deleted;
        ASSERT_TRUE(db.getDeletedFiles(deleted, "S"));
        EXPECT_EQ(paths(deleted), c.deleted) << c.order;
    }
}

TEST_F(HistoryDatabase, ScanTableKeepsTheFirstOfTwoNamesThatDifferInCase)
{
    LogRecorder log;
    // A refused duplicate does not fail the call: the other rows are committed and the result is
    // true.
    EXPECT_TRUE(db.addFileItemsInAuxTable({file("a.txt", 1, 0), file("A.TXT", 2, 0), file("b.txt", 3, 0)},
                                          "AuxPresentFiles"));
    // URL and transaction read as empty text and not as null; rows that went in through a scan
    // keep that difference.
    EXPECT_EQ(rawRows(path, "SELECT Path, Timestamp, URL, FileTransaction FROM AuxPresentFiles ORDER BY ROWID"),
              (QStringList{"text:_a.txt|integer:1|text:|text:", "text:_b.txt|integer:3|text:|text:"}));
    EXPECT_TRUE(log.holds("Failed to add file item to DB.sql statement=INSERT INTO AuxPresentFiles (Path,"));
    EXPECT_TRUE(db.clearTableContent("AuxPresentFiles"));

    // In a long block, the refused row costs its neighbours nothing: each other row is
    // written once, in order, and the refused one alone is logged.
    QList<KRFileItem> block;
    QStringList expected;
    for (int i = 0; i < 100; ++i) {
        // Padding to three digits makes i = 7 into f007, the name that F007 collides with further
        // on.
        block << file(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')), i, 0);
        expected << QStringLiteral("text:_f%1").arg(i, 3, 10, QLatin1Char('0'));
        if (i == 40)
            block << file("F007", 999, 0);
    }
    LogRecorder longBlock;
    EXPECT_TRUE(db.addFileItemsInAuxTable(block, "AuxPresentFiles"));
    EXPECT_EQ(rawRows(path, "SELECT Path FROM AuxPresentFiles ORDER BY ROWID"), expected);
    // One line only: if a long statement fails and its rows are tried again singly, the good
    // neighbours must not be logged as failures.
    EXPECT_EQ(longBlock.lines().filter("Failed to add file item").size(), 1);
    EXPECT_TRUE(longBlock.holds("'_F007'"));
    EXPECT_TRUE(db.clearTableContent("AuxPresentFiles"));
    EXPECT_EQ(rawRows(path, "SELECT count(*) FROM AuxPresentFiles"), QStringList{"integer:0"});
}

// A first scan's rows are written many to a statement; each file is still told the id of
// the row that holds it, and a file whose path is taken (same name in any case, before or
// within the block) goes to the scan table instead, whatever ids the table already holds.
TEST_F(HistoryDatabase, FirstScanFilesAreToldTheIdsOfTheirOwnRows)
{
    // With no row at the top, SQLite gives new rows the largest id plus one. Once the largest
    // possible id is taken it picks unused ids at random, so ids cannot be worked out by counting
    // from the last one inserted.
    const struct {
        const char* name;
        qint64 existingRowId;
    } cases[] = {{"ids after the last one", 0}, {"the largest id taken", std::numeric_limits<qint64>::max()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db.closeDb(true));
        path = freshDatabasePath();
        ASSERT_TRUE(db.openDb(path, 2));
        KRRootFolderItem item = root("S");
        ASSERT_EQ(db.addRootFolder(item), 0);
        const QString table = db.hashFilesTableNameForRootFolder("S");
        // These two rows are in the history before the scan. F070 is in other case than the f070
        // the block will list, so it must be recognised as the same path.
        ASSERT_TRUE(db.addFileItem(file("f005", 1, 3), "S"));
        ASSERT_TRUE(db.addFileItem(file("F070", 1, 3), "S"));
        if (c.existingRowId) {
            // A second, direct connection is needed to choose the row id, which the manager's own
            // inserts leave to the engine. The path keeps the "_" that stored paths have.
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
            const QString sql = QStringLiteral("INSERT INTO %1 (ROWID, Path) VALUES (%2, '_top')")
                                    .arg(table)
                                    .arg(c.existingRowId);
            EXPECT_EQ(sqlite3_exec(raw, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        }
        // The taken paths lie in the first rows; the later ones are all new.
        QList<KRFileItem> block;
        for (int i = 0; i < 200; ++i) {
            block << file(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')), 100, 1);
            if (i == 49)
                block << file("F010", 100, 1);
        }
        QStringList written;
        QList<qint64> ids;
        // The callback is called for files that got a row in the root's table, with that row's id;
        // those sent to the scan table are not reported.
        ASSERT_TRUE(db.addFirstScanFiles(block, "S", [&](const KRFileItem& file, qint64 rowId) {
            written << file.getPath();
            ids << rowId;
        }));
        // Read back after the commit: the ids are those of the rows as stored.
        ASSERT_EQ(written.size(), 198);
        for (qsizetype i = 0; i < written.size(); ++i) {
            const QStringList stored =
                rawRows(path, QStringLiteral("SELECT Path FROM %1 WHERE ROWID=%2").arg(table).arg(ids[i]));
            EXPECT_EQ(stored, QStringList{"text:_" + written[i]});
        }
        // Rows ids follow the order of listing wherever the engine picks them in turn.
        if (!c.existingRowId) {
            EXPECT_TRUE(std::is_sorted(ids.cbegin(), ids.cend()));
        }
        EXPECT_FALSE(written.contains("f005"));
        EXPECT_FALSE(written.contains("f070"));
        EXPECT_FALSE(written.contains("F010"));
        EXPECT_EQ(rawRows(path, "SELECT Path FROM AuxPresentFiles ORDER BY ROWID"),
                  (QStringList{"text:_f005", "text:_F010", "text:_f070"}));
        // 198 new rows and the two added beforehand make 200; the row at the top id makes it 201
        // in the second case.
        EXPECT_EQ(rawRows(path, QStringLiteral("SELECT count(*) FROM %1").arg(table)),
                  QStringList{QStringLiteral("integer:%1").arg(c.existingRowId ? 201 : 200)});
    }
}

// The scan's blocks written whole into the scan table, or as a scan writes them: the rows
// found unchanged in the history only noted. The change queries answer the same.
class ScanWriters : public HistoryDatabase, public ::testing::WithParamInterface<bool> {
protected:
    // True writes the scan as addScannedFiles does, leaving out unchanged files; false writes
    // every listed file to the scan table.
    bool writeScan(const QList<KRFileItem>& items)
    {
        return GetParam() ? db.addScannedFiles(items, "S") : db.addFileItemsInAuxTable(items, "AuxPresentFiles");
    }
};

// Bool() runs the test once with false and once with true, so both ways of writing have to satisfy
// the same expectations.
INSTANTIATE_TEST_SUITE_P(WholeOrChangedOnly, ScanWriters, ::testing::Bool());

TEST_P(ScanWriters, ChangeQueriesCompareTheScanWithTheHistory)
{
    KRRootFolderItem item = root("S");
    ASSERT_EQ(db.addRootFolder(item), 0);
    constexpr quint32 kLocked = 0x01000000u;

    // The history: backed-up rows (3), unfinished ones (1, 2).
    QList<KRFileItem> history{
        file("keep.txt", 100, 3),
        file("gone.txt", 100, 3, 0100644, "1"),
        file("pending.txt", 100, 1, 0100644, "2"),
        file("requested.txt", 100, 2, 0100644, "3"),
        file("perm.txt", 100, 3),
        file("both.txt", 100, 3),
        file("edit.txt", 100, 3, 0100644, "1", 10),
        file("Docs/Case.txt", 100, 3),
        file("lock.txt", 100, 3),
        file("gone-pending.txt", 100, 1, 0100644, "1"),
    };
    for (const KRFileItem& row : history)
        ASSERT_TRUE(db.addFileItem(row, "S"));
    // An insert writes NULL as the last upload time whatever the item holds, so the 50 needs an
    // update of its own. The mask 0x400 covers just that column, and the 0 in the timestamp is not
    // written.
    KRFileItem uploaded = file("edit.txt", 0, 3);
    uploaded.setLastUploadTimestamp(50);
    ASSERT_TRUE(db.updateFileItem(uploaded, "S", 0x400));

    // The scan.
    KRFileItem locked = file("lock.txt", 100, 0);
    locked.setMacAttributes(kLocked);
    ASSERT_TRUE(writeScan({file("keep.txt", 100, 0), file("requested.txt", 100, 0), file("perm.txt", 100, 0, 0100600),
                           file("both.txt", 200, 0, 0100600), file("edit.txt", 300, 0, 0100644, "1", 20),
                           file("docs/case.TXT", 100, 0), locked, file("new.txt", 100, 0, 0100644, "1", 7),
                           file("sub/new2.txt", 100, 0, 0100644, "7")}));
    // Only a path spelt exactly as recorded, with the same date, mode and attributes, is
    // left out of the scan table.
    QStringList written{"text:_both.txt", "text:_docs/case.TXT", "text:_edit.txt", "text:_keep.txt",
                        "text:_lock.txt", "text:_new.txt", "text:_perm.txt", "text:_requested.txt",
                        "text:_sub/new2.txt"};
    if (GetParam())
        written.removeIf([](const QString& row) { return row == "text:_keep.txt" || row == "text:_requested.txt"; });
    EXPECT_EQ(rawRows(path, "SELECT Path FROM AuxPresentFiles ORDER BY Path"), written);

    QList<KRFileItem> added, unfinished, deleted, attributes, updated;
    ASSERT_TRUE(db.getAddedFiles(added, "S"));
    ASSERT_TRUE(db.getUnfinishedFiles(unfinished, "S"));
    ASSERT_TRUE(db.getDeletedFiles(deleted, "S"));
    ASSERT_TRUE(db.getAttributeChangedFiles(attributes, "S"));
    ASSERT_TRUE(db.getUpdatedFiles(updated, "S"));

    // docs/case.TXT is not new, because Docs/Case.txt is in the history and paths match in any
    // case.
    EXPECT_EQ(paths(added), (QStringList{"new.txt", "sub/new2.txt"}));
    // Unfinished files come from the state in the history, whether the scan listed them or not:
    // pending.txt is absent from the scan and is answered all the same.
    EXPECT_EQ(paths(unfinished), (QStringList{"gone-pending.txt", "pending.txt", "requested.txt"}));
    // gone-pending.txt is missing from the scan too, but its state is 1; a file counts as deleted
    // here only if its row was in state 3.
    EXPECT_EQ(paths(deleted), QStringList{"gone.txt"});
    // both.txt changed its mode and its date, so it is in this list and in the next. A caller that
    // handles both lists meets it twice.
    EXPECT_EQ(paths(attributes), (QStringList{"both.txt", "lock.txt", "perm.txt"}));
    EXPECT_EQ(paths(updated), (QStringList{"both.txt", "edit.txt"}));

    for (const KRFileItem& f : added) {
        EXPECT_EQ(f.getFileChangeType(), 2);
        EXPECT_EQ(f.getBackupState(), 1);
        if (f.getPath() == "new.txt") {
            EXPECT_EQ(f.getSize(), 7u);
        }
    }
    EXPECT_EQ(deleted.first().getFileChangeType(), 3);
    // The history row has state 3; the answer carries 1, as the other changes do, ready to be
    // handled as unfinished work.
    EXPECT_EQ(deleted.first().getBackupState(), 1);
    for (const KRFileItem& f : attributes) {
        EXPECT_EQ(f.getFileChangeType(), 5);
        EXPECT_EQ(f.getBackupState(), 1);
        EXPECT_EQ(f.getURL(), "");
        EXPECT_FALSE(f.getURL().isNull());
        if (f.getPath() == "lock.txt") {
            EXPECT_EQ(f.getMacAttributes(), kLocked);
        }
        if (f.getPath() == "perm.txt") {
            EXPECT_EQ(f.getPOSIXPermissions(), 0100600u);
        }
    }
    for (const KRFileItem& f : updated) {
        EXPECT_EQ(f.getFileChangeType(), 1);
        EXPECT_EQ(f.getBackupState(), 1);
        if (f.getPath() == "edit.txt") {
            // Date and size come from the scan (300 and 20), while the previous size 10 and the
            // last upload time 50 come from the history row. The answer joins the two.
            EXPECT_EQ(f.getTimestamp(), 300);
            EXPECT_EQ(f.getSize(), 20u);
            EXPECT_EQ(f.getLastSize(), 10u);
            EXPECT_EQ(f.getLastUploadTimestamp(), 50);
        }
    }
    for (const KRFileItem& f : unfinished) {
        if (f.getPath() == "requested.txt") {
            // Unfinished files keep the state of their row; 2 is not set back to 1.
            EXPECT_EQ(f.getBackupState(), 2);
        }
    }

    // Limited to folders: an empty list is no limit.
    QList<KRFileItem> limited;
    ASSERT_TRUE(db.getDeletedFiles(limited, "S", {}));
    EXPECT_EQ(paths(limited), paths(deleted));
    limited.clear();
    // gone.txt has parent "1", so a limit to folders 2 and 3 excludes it, although it would be
    // answered without a limit.
    ASSERT_TRUE(db.getDeletedFiles(limited, "S", {"2", "3"}));
    EXPECT_TRUE(limited.isEmpty());
    ASSERT_TRUE(db.getUnfinishedFiles(limited, "S", {"1", "3"}));
    EXPECT_EQ(paths(limited), (QStringList{"gone-pending.txt", "requested.txt"}));
    limited.clear();
    ASSERT_TRUE(db.getUnfinishedFiles(limited, "S", {}));
    EXPECT_EQ(paths(limited), paths(unfinished));

    // A pass that visited thousands of folders: more ids than one expression may hold,
    // the matching ones among them, each row answered once.
    QStringList visited;
    // The 5000 ids from 100 to 5099 are parents of no file here. "1" sits in the middle and "3" at
    // the very end, so an answer gathered in portions must keep what each portion found.
    for (int i = 100; i < 5100; ++i)
        visited << QString::number(i);
    visited.insert(2500, "1");
    visited << "3";
    limited.clear();
    ASSERT_TRUE(db.getDeletedFiles(limited, "S", visited));
    EXPECT_EQ(paths(limited), QStringList{"gone.txt"});
    limited.clear();
    ASSERT_TRUE(db.getUnfinishedFiles(limited, "S", visited));
    EXPECT_EQ(paths(limited), (QStringList{"gone-pending.txt", "requested.txt"}));

    // Emptying the scan table forgets what this scan listed: nothing is taken for present.
    ASSERT_TRUE(db.clearTableContent("AuxPresentFiles"));
    limited.clear();
    // The seven rows of state 3 now all count as deleted, keep.txt among them. That one shows that
    // the note of an unchanged file is dropped with the table, and not just the rows.
    ASSERT_TRUE(db.getDeletedFiles(limited, "S"));
    EXPECT_EQ(paths(limited), (QStringList{"Docs/Case.txt", "both.txt", "edit.txt", "gone.txt", "keep.txt",
                                           "lock.txt", "perm.txt"}));
}

// Three kinds of call run interleaved on one connection. A statement or transaction of one thread
// that got mixed into another's would show as a failed call or a missing row.
TEST_F(HistoryDatabase, ThreadsShareTheConnectionOneOperationAtATime)
{
    // Without waiting for the disk: the test is about the lock, not durability.
    ASSERT_TRUE(db.closeDb(true));
    ASSERT_TRUE(db.openDb(path, 0));
    KRRootFolderItem item = root("S");
    ASSERT_EQ(db.addRootFolder(item), 0);
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs; by
        // reference, threads could end up with the same names.
        threads.emplace_back([&, t]() {
            for (int i = 0; i < 40; ++i) {
                const QString name = QStringLiteral("t%1/f%2.txt").arg(t).arg(i);
                if (!db.addFileItem(file(name, 100 + i, 1), "S") || !db.getFileByPath(name, "S").has_value())
                    ++failures;
                QList<KRFileItem> scan{file(name, 1, 0)};
                if (!db.addFileItemsInAuxTable(scan, "AuxPresentFiles"))
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    QList<KRFileItem> unfinished;
    ASSERT_TRUE(db.getUnfinishedFiles(unfinished, "S"));
    // 4 threads with 40 files each, all in state 1.
    EXPECT_EQ(unfinished.size(), 160);
}

TEST_F(HistoryDatabase, CloseCommitsOrRollsBackAndLaterOperationsFailCleanly)
{
    KRRootFolderItem item = root("S");
    ASSERT_EQ(db.addRootFolder(item), 0);
    ASSERT_TRUE(db.closeDb(true));
    // A second close is no error, which lets the fixture close again without asking.
    EXPECT_TRUE(db.closeDb(true));
    EXPECT_FALSE(db.addFileItem(file("late.txt", 1, 1), "S"));
    EXPECT_FALSE(db.getRootFolders().has_value());
    // 84 is the answer on a closed database, distinct from the 86 of a taken id and the 2 of a
    // missing one.
    EXPECT_EQ(db.addRootFolder(item), 84);
    ASSERT_TRUE(db.openDb(path, 2));
    EXPECT_EQ(db.getRootFolders()->size(), 1);
}

// A commit that cannot write (the disk full) fails its operation with its own text and
// rolls it back whole: nothing of it is left, no transaction stays open, and the next
// operation goes through.
TEST_F(HistoryDatabase, AFailedCommitLeavesNothingBehind)
{
    KRRootFolderItem item = root("S");
    ASSERT_EQ(db.addRootFolder(item), 0);
    ASSERT_TRUE(db.addFileItemsInAuxTable({file("listed.txt", 1, 0)}, "AuxPresentFiles"));
    const QString table = db.hashFilesTableNameForRootFolder("S");
    // Pairs an operation with the reason its failure must log, so a failed clearing is told apart
    // from a failed commit.
    struct Case {
        QString reason;
        std::function<bool()> operation;
    };
    const Case cases[] = {
        {"Failed to commit to DB", [&] { return db.addFileItem(file("one.txt", 1, 1), "S"); }},
        {"Failed to commit to DB", [&] { return db.addFileItems({file("a.txt", 1, 1), file("b.txt", 1, 1)}, "S"); }},
        {"Failed to commit to DB",
         [&] { return db.updateRootFolder(root("S", "/elsewhere"), KRHistoryManager::kRootPath); }},
        {"Unable to delete all rows from table AuxPresentFiles",
         [&] { return db.clearTableContent("AuxPresentFiles"); }},
    };
    // By default the system ends a process that writes past its file size limit. With the signal
    // ignored the write fails with an error instead, which the database sees much like a full
    // disk.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        LogRecorder log;
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit none = old;
        // Only the soft limit drops to 0. The hard limit stays, since a process without privileges
        // could not raise it again afterwards.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
        // The answer is kept and checked after the limit is lifted, because the limit holds for
        // the whole process and would also hit test output going to a file.
        const bool answered = c.operation();
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(answered);
        EXPECT_TRUE(log.holds("Exception reason = " + c.reason + ".")) << log.lines().join('\n').toStdString();
    }
    // Neither the single file nor the two of the batch left a row, and the checks below show the
    // root's path and the scan table's row unchanged.
    EXPECT_EQ(rawRows(path, "SELECT Path FROM " + table), QStringList());
    EXPECT_EQ(rawRows(path, "SELECT Path FROM RootFolders"), QStringList{"text:/home/u/Docs"});
    EXPECT_EQ(rawRows(path, "SELECT Path FROM AuxPresentFiles"), QStringList{"text:_listed.txt"});
    EXPECT_TRUE(db.addFileItem(file("later.txt", 1, 1), "S"));
    EXPECT_EQ(rawRows(path, "SELECT Path FROM " + table), QStringList{"text:_later.txt"});
}

// The close may come before, during or after the batch, and each is allowed. What must hold is
// that the answer matches the file: 3000 rows if the batch reported success, none if it did not.
TEST_F(HistoryDatabase, ACloseFromAnotherThreadNeverCutsABatchInHalf)
{
    KRRootFolderItem item = root("S");
    ASSERT_EQ(db.addRootFolder(item), 0);
    QList<KRFileItem> batch;
    for (int i = 0; i < 3000; ++i)
        batch << file(QStringLiteral("f%1.txt").arg(i), 100, 1);
    // Says that the thread is running, not that the batch has begun, so the test cannot know which
    // of the two wins.
    std::atomic<bool> started = false;
    bool written = false;
    std::thread writer([&]() {
        started = true;
        written = db.addFileItems(batch, "S");
    });
    while (!started)
        std::this_thread::yield();
    EXPECT_TRUE(db.closeDb(true));
    // written is a plain bool; joining the thread first is what makes it fit to read below.
    writer.join();
    ASSERT_TRUE(db.openDb(path, 2));
    QList<KRFileItem> rows;
    ASSERT_TRUE(db.getUnfinishedFiles(rows, "S"));
    EXPECT_EQ(rows.size(), written ? 3000 : 0);
}

TEST_F(HistoryDatabase, AStatementWaitsWhileAnotherProgramHoldsTheFile)
{
    KRRootFolderItem item = root("S");
    ASSERT_EQ(db.addRootFolder(item), 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    // Takes the write lock at once, not at the first write, so db is certain to find the file
    // locked when it inserts.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    // Called while the lock is held for about 300 ms. Without a wait SQLite would answer at once
    // that the database is busy and the insert would fail.
    EXPECT_TRUE(db.addFileItem(file("a.txt", 100, 1), "S"));
    release.join();
    sqlite3_close(other);
    EXPECT_TRUE(db.getFileByPath("a.txt", "S").has_value());
}

// Needs no open database: the statements are built from the item and the mask alone, which lets
// their exact text be checked.
TEST(HistoryStatements, FileUpdatePiecesComeInTheirFixedOrder)
{
    KRFileItem item;
    item.setPath("it's.txt");
    item.setTimestampAsObject(1234.5);
    item.setLastUploadTimestamp(50);
    item.setPOSIXPermissions(0100644);
    item.setMacAttributes(0x01000000u);
    item.setFileChangeType(1);
    item.setBackupState(2);
    item.setURL("u'1");
    item.setTransaction("");
    item.setParentId("007");
    item.setSize(std::numeric_limits<quint64>::max());
    // Bits 0x1 and above 0x400 add nothing.
    EXPECT_EQ(KRHistoryManager::fileUpdateStatement("Files1", item, 0xFFFFF).text(),
              "UPDATE Files1 SET Timestamp=1234.5,LastUploadTimestamp=50,POSIXPermissions=33188,"
              "MacAttributes=16777216,FileChangeType=1,BackupState=2,URL='u''1',FileTransaction='',"
              "ParentId='007',FileSize=18446744073709551615 WHERE Files1.Path='_it''s.txt'");
    // A mask that selects no column gives an empty statement and not an UPDATE without
    // assignments, which would be a syntax error.
    EXPECT_TRUE(KRHistoryManager::fileUpdateStatement("Files1", item, 0x1 | 0x800).isEmpty());
    // The last upload time is NULL although the item holds 50: a new row starts without one, and
    // only an update fills it in.
    EXPECT_EQ(KRHistoryManager::fileInsertStatement("Files1", item, false).text(),
              "INSERT INTO Files1 (Path,ParentId,Timestamp,LastUploadTimestamp,POSIXPermissions,MacAttributes,"
              "FileChangeType,BackupState,URL,FileTransaction,FileSize)VALUES ('_it''s.txt','007',1234.5,NULL,"
              "33188,16777216,1,2,'','',18446744073709551615)");

    // A batch builds its rows without the logged text; what runs is the same.
    const std::pair<KRSqlStatement, KRSqlStatement> forms[] = {
        {KRHistoryManager::fileInsertStatement("Files1", item, false),
         KRHistoryManager::fileInsertStatement("Files1", item, false, false)},
        {KRHistoryManager::fileUpdateStatement("Files1", item, 0xFFFFF),
         KRHistoryManager::fileUpdateStatement("Files1", item, 0xFFFFF, false)},
    };
    for (const auto& [logged, batch] : forms) {
        // sql() and values() are what the engine gets, while text() is the readable form for the
        // log. Skipping that form saves work in a batch, but the two must not drift apart in what
        // they run.
        EXPECT_EQ(batch.sql(), logged.sql());
        EXPECT_EQ(batch.values(), logged.values());
        EXPECT_TRUE(batch.text().isEmpty());
    }
}
