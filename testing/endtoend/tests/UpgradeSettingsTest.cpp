// An upgrade end to end: the folder settings of a backed-up folder are exported from the
// history database as the installer does before the old uninstaller deletes it, and the
// real daemons' next monitor session gives them back to the folder.
#include "installer/KRFolderSettingsExporter.h"
#include "platform/PropertyList.h"
#include "testing/WaitFor.h"
#include "testing/endtoend/BackupRigFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// The settings an upgrade must keep, as the monitor stores them.
struct RootFolderSettings {
    QString path;
    double originalPriority = 0;
    double scanTime = 0;
    double filter = 0;
    qint64 ownerId = -1;
    qint64 groupId = -1;
    QString excludedFolders;
    bool operator==(const RootFolderSettings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RootFolderSettings& s)
{
    return out << s.path.toStdString() << " priority " << s.originalPriority << " scan " << s.scanTime << " filter "
               << s.filter << " owner " << s.ownerId << ":" << s.groupId << " excluded "
               << s.excludedFolders.toStdString();
}

// Runs one statement on the database; the rows of a query through the callback.
bool execute(const QString& databasePath, const QByteArray& sql,
             const std::function<void(sqlite3_stmt*)>& row = {})
{
    sqlite3* db = nullptr;
    const int flags = row ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    bool ok = sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK;
    int step = SQLITE_DONE;
    while (ok && (step = sqlite3_step(statement)) == SQLITE_ROW)
        row(statement);
    ok = ok && step == SQLITE_DONE;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

QList<RootFolderSettings> rootFolders(const QString& databasePath)
{
    QList<RootFolderSettings> folders;
    execute(databasePath,
            "SELECT Path, OriginalPriority, ScanTime, Filter, OwnerId, GroupId, ExcludedFolders FROM RootFolders",
            [&](sqlite3_stmt* s) {
                folders.append({QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
                                sqlite3_column_double(s, 1), sqlite3_column_double(s, 2),
                                sqlite3_column_double(s, 3), sqlite3_column_int64(s, 4), sqlite3_column_int64(s, 5),
                                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 6)))});
            });
    return folders;
}

} // namespace

using UpgradeEndToEnd = BackupRigFixture;

TEST_F(UpgradeEndToEnd, ABackedUpFolderKeepsItsSettingsThroughTheExportAndTheNextMonitorSession)
{
    QTemporaryDir workspace;
    const QString source = workspace.filePath(QStringLiteral("Documents"));
    ASSERT_FALSE(BackupRig::makeSampleFolder(source, 10, false).isEmpty());
    ASSERT_EQ(rig.runClient({"add-folder", source}), 0);
    const QString database = BackupRig::historyDatabasePath();
    ASSERT_TRUE(rig.waitUntil([&] { return rootFolders(database).size() == 1; }, testBudget(120000)));

    // Settings a user made, none of them the defaults a new session would give: another
    // owner than the folder's, a priority, a scan time, a filter and an exclusion.
    const QStringList subfolders = QDir(source).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(subfolders.isEmpty());
    const QString excluded =
        QString::fromUtf8(PropertyList::toXml(QVariantList{source + QLatin1Char('/') + subfolders.first()}));
    rig.killService();
    rig.killMonitor();
    QString reason;
    ASSERT_TRUE(rig.waitForDaemonsToEnd(&reason)) << reason.toStdString();
    const QByteArray update = QStringLiteral("UPDATE RootFolders SET OriginalPriority = 3, ScanTime = 600, "
                                             "Filter = 2, OwnerId = 4242, GroupId = 4343, ExcludedFolders = '%1'")
                                  .arg(QString(excluded).replace('\'', QStringLiteral("''")))
                                  .toUtf8();
    ASSERT_TRUE(execute(database, update));
    ASSERT_EQ(rootFolders(database).value(0).ownerId, 4242);
    const RootFolderSettings settings{rootFolders(database).value(0).path, 3, 600, 2, 4242, 4343, excluded};

    // The installer's export, then the old uninstaller's removal of the database.
    KRFolderSettingsExporter::extractDBData(QFileInfo(database).path());
    const QString exportPath = QFileInfo(database).path() + QStringLiteral("/OldFilesSIM-0042.plist");
    ASSERT_TRUE(QFile::exists(exportPath));
    ASSERT_TRUE(QFile::remove(database));

    ASSERT_TRUE(rig.startDaemons(&reason)) << reason.toStdString();
    ASSERT_TRUE(rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
    ASSERT_TRUE(rig.waitUntil([&] { return rootFolders(database).size() == 1; }, testBudget(120000)));
    EXPECT_EQ(rootFolders(database).value(0), settings);
    // The list is consumed once the monitor runs.
    EXPECT_TRUE(rig.waitUntil([&] { return !QFile::exists(exportPath); }, testBudget(30000)));
}
