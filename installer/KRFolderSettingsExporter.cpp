/*
 * Turns the history databases of a folder into property lists that map a subscription id to the
 * settings of its root folder. extractDBData picks the databases by name and hands them one at a
 * time to exportDatabase, which loads the rows, closes the database, passes the wanted columns
 * through exported and writes the list. A database that fails does not keep the following ones
 * from being exported.
 */
#include "installer/KRFolderSettingsExporter.h"

#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "monitor/db/KRSQLiteConnection.h"
#include "platform/PropertyList.h"

#include <QDir>

KR_DEFINE_LOGGER("KRFolderSettingsExporter")

namespace {

const QString kDatabasePrefix = QStringLiteral("Files");

// SQLite's own files beside a database (its write-ahead log, its shared-memory index and a
// rollback journal): part of the database, never databases themselves.
bool isDatabaseSideFile(const QString& name)
{
    // "Files7.data-wal" also begins with the database prefix, so without this test it would be
    // opened as a database of its own.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (name.endsWith(QLatin1String(suffix)))
            return true;
    }
    return false;
}

enum class Kind { Real, Date, Text, Integer };

struct Column {
    const char* name;
    Kind kind;
};

// The exported columns; the path, subscription type, monitor and share columns stay behind.
constexpr Column kColumns[] = {
    {"OriginalPriority", Kind::Real}, {"CurrentPriority", Kind::Real}, {"SyncStamp", Kind::Date},
    {"ScanTime", Kind::Real},         {"Filter", Kind::Real},          {"AddedDate", Kind::Date},
    {"MountName", Kind::Text},        {"Exists", Kind::Integer},       {"OwnerId", Kind::Real},
    {"GroupId", Kind::Real},          {"ExcludedFolders", Kind::Text},
};

// Brings a column's value to the one type its kind has in the list; a null result tells the caller
// to leave the key out.
QVariant exported(const QVariant& value, Kind kind)
{
    switch (kind) {
    case Kind::Real:
        return value.toDouble();
    case Kind::Integer:
        // Any non-zero number becomes 1, so 5 gives 1; text that is no number converts to 0.
        return value.toInt() != 0 ? 1 : 0;
    case Kind::Date:
        // A date that did not arrive as a QDateTime is dropped, so the key is missing rather than
        // holding another type.
        return value.typeId() == QMetaType::QDateTime ? value : QVariant();
    case Kind::Text:
        return value.toString();
    }
    return {};
}

}

bool KRFolderSettingsExporter::exportDatabase(const QString& databasePath, const QString& listPath)
{
    KRSQLiteConnection db(databasePath);
    if (!db.open())
        return false;
    QList<KRResultRow> rows;
    const bool queried = db.query(KRSqlStatement(QStringLiteral("SELECT * FROM RootFolders")), &rows);
    // The rows are in memory by now, and closing before the check covers the failed query too.
    db.close();
    if (!queried) {
        KR_LOG_ERROR(QStringLiteral("Cannot read the root folders of %1").arg(databasePath));
        return false;
    }
    QVariantMap result;
    for (const KRResultRow& row : rows) {
        const QVariant subscription = row.value(QStringLiteral("RootFolders.SubscriptionId"));
        // The subscription id is the key of the entry; a row without one has nothing to be filed
        // under.
        if (subscription.isNull())
            continue;
        QVariantMap entry;
        for (const Column& column : kColumns) {
            const QVariant value = row.value(QStringLiteral("RootFolders.") + QLatin1String(column.name));
            if (value.isNull())
                continue;
            const QVariant kept = exported(value, column.kind);
            if (!kept.isNull())
                entry.insert(QLatin1String(column.name), kept);
        }
        // Of two rows with the same subscription the later one replaces the earlier. A row whose
        // columns are all null still gets an empty entry.
        result.insert(subscription.toString(), entry);
    }
    QString error;
    // The lists describe users' folders: readable by root only, as the databases are.
    if (!PropertyList::writeFile(listPath, result, 0600, &error)) {
        KR_LOG_ERROR(QStringLiteral("Cannot write %1: %2").arg(listPath, error));
        return false;
    }
    return true;
}

void KRFolderSettingsExporter::extractDBData(const QString& historyFolder)
{
    const QDir folder(historyFolder);
    if (!folder.exists())
        return;
    // The names are read once, before any list is written. Lists from an earlier run start with
    // "OldFiles", not "Files", so they are not taken for databases.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(kDatabasePrefix) || isDatabaseSideFile(name))
            continue;
        // "Files0A12.data" loses its last suffix and the five letters of the prefix, which leaves
        // "0A12" and names the list "OldFiles0A12.plist".
        const QString serial = QFileInfo(name).completeBaseName().mid(kDatabasePrefix.size());
        try {
            exportDatabase(folder.filePath(name),
                           folder.filePath(QStringLiteral("OldFiles%1.plist").arg(serial)));
        } catch (const KRException& exception) {
            KR_LOG_ERROR(QStringLiteral("Export of %1 ended: %2").arg(name, exception.reason()));
        }
    }
}
