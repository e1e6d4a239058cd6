// The folder settings copied out of each change-history database before an upgrade.
#include "installer/KRFolderSettingsExporter.h"
#include "installer/tests/HistoryTestSupport.h"
#include "monitor/db/KRHistoryManager.h"
#include "monitor/db/KRSQLiteConnection.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

// An unopenable file gives the same empty array as an empty one, so a caller that compares two
// reads must first know that the file is there.
QByteArray readFileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FolderSettingsExport : public ::testing::Test {
protected:
    // The tests write databases and plain files straight into this folder, so it has to exist
    // before their first line runs.
    void SetUp() override
    {
        m_history = Paths::location(Paths::HistoryFolder);
        QDir().mkpath(m_history);
    }

    // The serial is the part between the fixed start and the ending: "SER1" gives FilesSER1.data
    // here and OldFilesSER1.plist from list(), which is how a test finds the list belonging to a
    // database.
    QString database(const QString& serial) const { return m_history + QStringLiteral("/Files") + serial + ".data"; }
    QString list(const QString& serial) const { return m_history + QStringLiteral("/OldFiles") + serial + ".plist"; }

    void makeDatabase(const QString& serial, const QList<KRSqlStatement>& inserts)
    {
        makeHistoryDatabase(database(serial), inserts);
    }

    QString m_history;
};

}

TEST_F(FolderSettingsExport, EachDatabaseGivesItsListWithTheKeptColumnsAsTheirTypes)
{
    // Three kinds of row: one with every column set, one with nothing but a path and subscription,
    // and one without a subscription. The second must come out as an empty map under "sub-b"; the
    // third has no key to stand under and must be left out.
    makeDatabase("SER1", {rootFolderRow("sub-a", "/", 1000),
                          KRSqlStatement("INSERT INTO RootFolders(Path, SubscriptionId) VALUES('/srv/x', 'sub-b')"),
                          KRSqlStatement("INSERT INTO RootFolders(Path) VALUES('/no/subscription')")});
    // The null mount name is expected to drop the MountName key altogether, not to give an empty
    // string.
    makeDatabase("SER2", {rootFolderRow("sub-c", QString(), 1001)});
    makeDatabase("EMPTY", {});
    // Not databases, or not the monitor's: no list, and nothing else changes.
    QFile text(m_history + QStringLiteral("/FilesBackup.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a database");
    text.close();
    ASSERT_TRUE(PropertyList::writeFile(list("OLD"), QVariantMap{{"kept", 1}}, 0600));
    // The text file has the right start but the wrong ending, and this copy the right ending but
    // the wrong start, so each half of the name pattern is tested by itself.
    ASSERT_TRUE(QFile::copy(list("OLD"), m_history + QStringLiteral("/OldFilesX.data")));
    const QByteArray textBefore = QByteArray("not a database");

    KRFolderSettingsExporter::extractDBData(m_history);

    // The subscription becomes the key. Path, SubscriptionType, MonitorId, ShareId and ShareType
    // are set in the row too, but are not among the kept columns.
    const QVariantMap full{{"OriginalPriority", 0.5},
                           {"CurrentPriority", 0.75},
                           {"SyncStamp", kSync},
                           {"ScanTime", 3600.0},
                           {"Filter", 2.5},
                           {"AddedDate", kAdded},
                           {"MountName", "/"},
                           {"Exists", 1},
                           {"OwnerId", 1000.0},
                           {"GroupId", 100.0},
                           {"ExcludedFolders", "<plist/>"}};
    EXPECT_EQ(PropertyList::readFile(list("SER1")), QVariant(QVariantMap{{"sub-a", full}, {"sub-b", QVariantMap{}}}));
    QVariantMap withoutMount = full;
    withoutMount.remove("MountName");
    withoutMount["OwnerId"] = 1001.0;
    EXPECT_EQ(PropertyList::readFile(list("SER2")), QVariant(QVariantMap{{"sub-c", withoutMount}}));
    // A database without folders still gets a list, holding an empty map.
    EXPECT_EQ(PropertyList::readFile(list("EMPTY")), QVariant(QVariantMap{}));
    // Reals stay reals in the file, as the service reads them.
    QFile written(list("SER1"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // QVariant finds an integer and a real of the same value equal, so the comparison above would
    // accept 1000 for 1000.0; the text of the file shows which one was written.
    EXPECT_TRUE(written.readAll().contains("<key>OwnerId</key>\n\t\t\t<real>1000</real>"));

    EXPECT_FALSE(QFile::exists(list("Backup")));
    EXPECT_FALSE(QFile::exists(m_history + QStringLiteral("/OldFilesOldFilesX.plist")));
    // A list that has no database of its serial is left with its content.
    EXPECT_EQ(PropertyList::readFile(list("OLD")), QVariant(QVariantMap{{"kept", 1}}));
    QFile again(m_history + QStringLiteral("/FilesBackup.txt"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), textBefore);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(list("SER1")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A database in use has its write-ahead log and shared-memory index beside it: they are part
// of the database, read through it, and never taken for databases of their own.
TEST_F(FolderSettingsExport, ADatabaseInUseIsReadWithItsLogAndItsSideFilesAreNoDatabases)
{
    makeDatabase("INUSE", {rootFolderRow("sub-a", "/", 1000)});
    // This connection stays open during the export. SQLite normally folds the log into the
    // database and deletes both side files when the last connection closes.
    KRSQLiteConnection inUse(database("INUSE"));
    ASSERT_TRUE(inUse.open());
    ASSERT_TRUE(inUse.exec(KRSqlStatement("INSERT INTO RootFolders(Path, SubscriptionId) VALUES('/srv/y', 'sub-wal')")));
    const QStringList files{"FilesINUSE.data", "FilesINUSE.data-shm", "FilesINUSE.data-wal"};
    // Without both side files present, the checks below would prove nothing about them.
    ASSERT_EQ(QDir(m_history).entryList(QDir::Files, QDir::Name), files);
    // The log is only read (the index's read marks may change as the database is read).
    const QByteArray walBefore = readFileContent(m_history + QStringLiteral("/FilesINUSE.data-wal"));

    LogRecorder log;
    KRFolderSettingsExporter::extractDBData(m_history);

    const QVariantMap exported = PropertyList::readFile(list("INUSE")).toMap();
    // "sub-wal" was inserted through the connection still open, so finding it shows that the log
    // was read along with the main file.
    EXPECT_EQ(exported.keys(), (QStringList{"sub-a", "sub-wal"}));
    EXPECT_EQ(log.lines(), QStringList());
    // The new list is the one addition allowed, and its name sorts after those starting with
    // "Files", so appending it keeps the order by name.
    EXPECT_EQ(QDir(m_history).entryList(QDir::Files, QDir::Name), files + QStringList{"OldFilesINUSE.plist"});
    EXPECT_EQ(readFileContent(m_history + QStringLiteral("/FilesINUSE.data-wal")), walBefore);
    inUse.close();
}

TEST_F(FolderSettingsExport, NoHistoryFolderDoesNothing)
{
    // SetUp made the folder, so it is taken away again; the export must neither throw nor create
    // it.
    QDir(m_history).removeRecursively();
    KRFolderSettingsExporter::extractDBData(m_history);
    EXPECT_FALSE(QFileInfo::exists(m_history));
}
