/*
 * Keeps the history of the monitored root folders in one SQLite file: a table of roots, a file
 * table per root, a scan table and a table of column types. A scan puts files that differ into the
 * scan table and notes the rows of unchanged ones; a first scan writes to the root's table
 * directly. The change queries compare the two tables, with the notes standing in for unchanged
 * files. Clearing the scan table also drops the notes. Public operations lock m_theLock again in
 * nested calls, so it has to be recursive. Nothing works before openDb has succeeded.
 */
#include "monitor/db/KRHistoryManager.h"

#include "monitor/db/KRSQLiteConnection.h"
#include "core/records/RecordValue.h"
#include "core/util/CRC.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/KRStoreFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

KR_DEFINE_LOGGER("KRHistoryManager")

const QString KRHistoryManager::kScanTable = QStringLiteral("AuxPresentFiles");
const QString KRHistoryManager::kRootFoldersTable = QStringLiteral("RootFolders");

namespace {

const QString kExceptionName = QStringLiteral("KRHistoryManager Exception");
const QString kSchemaTable = QStringLiteral("QLP_SchemaTable");

// Raised when an opened file turns out not to be a database, or a damaged one.
const QString kDamagedReason = QStringLiteral("Unable to open DB with file %1");

// mid(1) keeps the slash, so "~/db" becomes the home path plus "/db". A form such as "~name/db" is
// returned unchanged.
QString expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// SQLite cannot bind the name of a table or column as a value, so names are formatted into the SQL
// text. createIndex lets a name through when it matches this pattern.
bool isPlainName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

// The tables that hold file rows: the scan table and the file tables of the roots.
bool isFileTableName(const QString& name)
{
    // The form that hashFilesTableNameForRootFolder makes. Methods that get a table name as an
    // argument test it here before it goes into SQL.
    static const QRegularExpression files(QStringLiteral("^Files[0-9]+$"));
    return name == KRHistoryManager::kScanTable || files.match(name).hasMatch();
}

// "Exists" is a keyword of the engine: the column keeps its name and is quoted.
QString columnSql(const QString& column)
{
    if (column.compare(QLatin1String("Exists"), Qt::CaseInsensitive) == 0)
        return QLatin1Char('"') + column + QLatin1Char('"');
    return column;
}

QString tableColumn(const QString& table, const QString& column)
{
    return table + QLatin1Char('.') + columnSql(column);
}

// The SQL function that tells the rows a scan noted: listed unchanged, or written by a first
// scan (KRHistoryManager::isNotedByScan).
constexpr char kNotedByScanTest[] = "NotedByScan";

// AddedFiles, AttributeChangedFiles and UpdatedFiles start from rows of the scan table, the other
// kinds from the root's own table. changeQuery looks at the kind twice, once to build the SQL and
// once to fill in each record, so a new kind has to be handled in both places.
enum ChangeQuery { AddedFiles, UnfinishedFiles, UnfinishedFilesNotWrittenByScan, DeletedFiles, AttributeChangedFiles,
                   UpdatedFiles };
// Rows written by one statement, and the values bound for each.
constexpr int kRowsPerInsert = 32;
// The parameters bindRow fills, from Path at the first place to FileSize nine places later.
// LastUploadTimestamp is a literal NULL in the SQL and takes none. A chunk thus has 32 * 10 = 320
// parameters; another bound column must raise this number.
constexpr int kValuesPerRow = 10;
// Folder ids asked about in one change query.
constexpr qsizetype kFolderIdsPerQuery = 400;

// The per-file statements of one operation: each form is prepared once and run with
// the values of every record.
class StatementCache {
public:
    explicit StatementCache(KRSQLiteConnection* connection) : m_connection(connection) {}
    // The SQL with its placeholders is the key and the values are passed at each run, so records
    // that write the same columns share one prepared statement. The changes and rows pointers may
    // be null when the caller does not need them.
    bool run(const KRSqlStatement& statement, int* changes = nullptr, QList<QVariantMap>* rows = nullptr)
    {
        if (!m_connection)
            return false;
        // A statement without its text is logged by its caller, only when it is logged.
        if (statement.hasText())
            KR_LOG_DEBUG(statement.text());
        auto found = m_prepared.find(statement.sql());
        if (found == m_prepared.end())
            found = m_prepared.emplace(statement.sql(),
                                       std::make_unique<KRSQLiteConnection::Prepared>(*m_connection, statement.sql()))
                        .first;
        return found->second->run(statement.values(), changes, rows);
    }

private:
    // Not owned: the manager holds the connection. A cache lives inside the body of one operation,
    // so its statements are gone before the transaction commits and before the connection can
    // close.
    KRSQLiteConnection* m_connection;
    std::map<QString, std::unique_ptr<KRSQLiteConnection::Prepared>> m_prepared;
};

}

KRHistoryManager* KRHistoryManager::getInstance()
{
    // Made on first use under classLock, so two threads calling at once get the same object. It is
    // then kept for the life of the process.
    static std::mutex classLock;
    static KRHistoryManager* instance = nullptr;
    std::unique_lock locker(classLock);
    if (!instance)
        instance = new KRHistoryManager();
    return instance;
}

KRHistoryManager::KRHistoryManager() = default;

// Work still open in a transaction is committed if that succeeds, and rolled back otherwise.
KRHistoryManager::~KRHistoryManager()
{
    closeDb(true);
}

// ---- The frame shared by every operation ----

void KRHistoryManager::fail(const QString& reason) const
{
    throw KRException(kExceptionName, reason);
}

QString KRHistoryManager::lastDbError() const
{
    return m_historyDb ? m_historyDb->lastErrorText() : QString();
}

// Quotes the last DB error, so it has to run before another statement, a rollback included, can
// replace that text.
void KRHistoryManager::logFailure(const KRException& exception)
{
    KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2.\nLast DB error = %3")
                     .arg(exception.name(), exception.reason(), lastDbError()));
}

// Takes no lock itself; the operations that lead here hold m_theLock. Without an open database it
// answers false, which they handle like a refused statement.
bool KRHistoryManager::execute(const KRSqlStatement& statement, int* changes)
{
    KR_LOG_DEBUG(statement.text());
    if (!m_historyDb)
        return false;
    return m_historyDb->exec(statement, changes);
}

bool KRHistoryManager::query(const KRSqlStatement& statement, QList<QVariantMap>* rows)
{
    KR_LOG_DEBUG(statement.text());
    if (!m_historyDb)
        return false;
    return m_historyDb->query(statement, rows);
}

bool KRHistoryManager::queryRows(const KRSqlStatement& statement, const KRColumnsHandler& onRow)
{
    KR_LOG_DEBUG(statement.text());
    if (!m_historyDb)
        return false;
    return m_historyDb->queryColumns(statement, onRow);
}

bool KRHistoryManager::beginTransaction()
{
    return m_historyDb && m_historyDb->begin();
}

bool KRHistoryManager::commitTransaction()
{
    return m_historyDb && m_historyDb->commit();
}

void KRHistoryManager::rollbackIfOpen()
{
    // SQLite ends a transaction by itself after some errors, a full disk for example, and a
    // ROLLBACK without a transaction is an error of its own; hence the question first.
    if (m_historyDb && m_historyDb->inTransaction())
        m_historyDb->rollback();
}

// The chain stops at the first false: statements do not run when the transaction could not begin,
// and nothing is committed when one of them failed. BEGIN does not nest in SQLite, so code already
// inside a transaction must call the plain helpers, as addRootFolder does with createTable.
bool KRHistoryManager::committedTogether(const std::function<bool()>& statements)
{
    const bool committed = beginTransaction() && statements() && commitTransaction();
    if (!committed)
        rollbackIfOpen();
    return committed;
}

// The frame of the file operations: check, begin, run the body, commit. On a KRException it logs,
// rolls back and returns Result{}, which is false for a bool and nullopt for an optional, so the
// body's type needs a default value that means failure. A body that returns false without throwing
// is still committed, which is how updateFileItem answers that no row had the path.
template <typename Checks, typename Body>
auto KRHistoryManager::inTransaction(const Checks& checkArguments, const Body& body, const QString& commitFailure)
{
    using Result = decltype(body());
    try {
        // Runs before the transaction begins, so a bad argument touches nothing and leaves nothing
        // to roll back.
        checkArguments();
        if (!beginTransaction())
            fail(QStringLiteral("Failed to beginTransaction"));
        // The body's own statements are finished when it returns, before the commit.
        Result result = body();
        if (!commitTransaction())
            fail(commitFailure);
        return result;
    } catch (const KRException& exception) {
        // Logged first, because the message quotes the last DB error and the rollback is a
        // database call too.
        logFailure(exception);
        rollbackIfOpen();
        return Result{};
    }
}

bool KRHistoryManager::isOpen() const
{
    std::unique_lock locker(m_theLock);
    return m_historyDb && m_historyDb->isOpen();
}

// Records the path and leaves an open connection alone; openDb replaces it with its own argument.
void KRHistoryManager::setDbPath(const QString& path)
{
    std::unique_lock locker(m_theLock);
    m_dbPath = expandTilde(path);
}

QString KRHistoryManager::getDbPath() const
{
    std::unique_lock locker(m_theLock);
    return m_dbPath;
}

int KRHistoryManager::synchronousMode()
{
    std::unique_lock locker(m_theLock);
    QList<QVariantMap> rows;
    if (!query(KRSqlStatement(QStringLiteral("PRAGMA synchronous;")), &rows) || rows.isEmpty())
        return -1;
    return rows.first().first().toInt();
}

// ---- Opening and closing ----

bool KRHistoryManager::openDb(const QString& path, int synchMode)
{
    std::unique_lock locker(m_theLock);
    KR_LOG_INFO(QStringLiteral("Opening DB with path %1").arg(path));
    bool damaged = false;
    try {
        if (path.isNull())
            fail(QStringLiteral("Path is nil."));
        if (m_historyDb)
            fail(QStringLiteral("DB already open."));
        m_dbPath = expandTilde(path);
        m_historyDb = std::make_unique<KRSQLiteConnection>(m_dbPath);
        const QFileInfo existing(m_dbPath);
        // Taken before open, so that it describes the file as it was found. A missing or
        // zero-length file counts as a new database and skips the check.
        const bool hadContent = existing.exists() && existing.size() > 0;
        if (!m_historyDb->open())
            fail(QStringLiteral("Unable to open DB with file %1").arg(m_dbPath));
        // SQL functions belong to one connection, so this is done at each open. The change queries
        // call the function by name, and it answers from the rows this object has noted.
        if (!m_historyDb->addRowTest(kNotedByScanTest, [this](qint64 rowId, QByteArrayView storedPath) {
                return isNotedByScan(rowId, storedPath);
            }))
            fail(QStringLiteral("Unable to open DB with file %1").arg(m_dbPath));
        // It names every backed-up file: root's alone, older files too; its journals take
        // its mode.
        KRStoreFile::restrictMode(m_dbPath);

        // A file that is not a database, or a damaged one, is never written to.
        if (hadContent) {
            QList<QVariantMap> rows;
            const bool checked = query(KRSqlStatement(QStringLiteral("PRAGMA quick_check;")), &rows);
            // If the check itself cannot run, just the codes for "not a database" and "corrupt"
            // count as damage. Another error, a locked file for instance, fails the open but
            // leaves the file where it is.
            if (!checked) {
                const int code = m_historyDb->lastErrorCode();
                damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
                fail(kDamagedReason.arg(m_dbPath));
            }
            // A sound database answers with the single row "ok"; otherwise the rows describe what
            // is wrong.
            if (rows.isEmpty() || rows.first().first().toString() != QLatin1String("ok")) {
                damaged = true;
                fail(kDamagedReason.arg(m_dbPath));
            }
        }

        QList<QVariantMap> countRows;
        if (!query(KRSqlStatement(QStringLiteral("SELECT count(*) FROM sqlite_master;")), &countRows)
            || countRows.isEmpty())
            fail(QStringLiteral("Unable to open DB with file %1").arg(m_dbPath));
        // No entry in sqlite_master means that no table was ever made here. A database that has
        // tables is left with the page size it was created with.
        if (countRows.first().first().toLongLong() == 0) {
            // SQLite takes a new page size just while the database is still empty, and not in WAL
            // mode, so this has to come before the first table and before journal_mode below.
            execute(KRSqlStatement(QStringLiteral("PRAGMA page_size = 8192")));
            const bool created = committedTogether([&] {
                return createTable(kSchemaTable,
                                   {QStringLiteral("ROWID"), QStringLiteral("QLP_TableIdentifier"),
                                    QStringLiteral("QLP_ColumnIdentifier"), QStringLiteral("QLP_DatatypeIdentifier")},
                                   {QStringLiteral("INTEGER PRIMARY KEY"), QStringLiteral("QLString"),
                                    QStringLiteral("QLString"), QStringLiteral("QLString")});
            });
            if (!created)
                fail(QStringLiteral("Unable to open DB with file %1").arg(m_dbPath));
        }
        KR_LOG_INFO(QStringLiteral("DB was opened with success"));

        // 0 gives OFF and 2 gives FULL; other numbers give NORMAL.
        const QString mode = synchMode == 0 ? QStringLiteral("OFF")
            : synchMode == 2                ? QStringLiteral("FULL")
                                            : QStringLiteral("NORMAL");
        // A write-ahead log commits with one sync instead of the journal's two or more (the
        // service completes every uploaded file in a transaction of its own), and is as
        // durable at the same synchronous setting.
        QList<QVariantMap> journalRows;
        if (!query(KRSqlStatement(QStringLiteral("PRAGMA journal_mode = WAL;")), &journalRows) || journalRows.isEmpty()
            || journalRows.first().first().toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            KR_LOG_WARN(QStringLiteral("The DB %1 keeps its rollback journal: %2").arg(m_dbPath, lastDbError()));
        execute(KRSqlStatement(QStringLiteral("PRAGMA synchronous = %1;").arg(mode)));
        execute(KRSqlStatement(QStringLiteral("PRAGMA count_changes = OFF")));
        // Some builds of the engine zero every freed page: emptying the scan table after each
        // scan would then rewrite all of it. Deleted content is still cleared on the pages
        // that a change writes anyway.
        execute(KRSqlStatement(QStringLiteral("PRAGMA secure_delete = FAST")));

        const QStringList tables = listTables();
        if (!tables.contains(kRootFoldersTable)) {
            if (!committedTogether([&] {
                    return createTable(kRootFoldersTable, KRRootFolderItem::columns(), KRRootFolderItem::types());
                }))
                fail(QStringLiteral("Unable to create table %1").arg(kRootFoldersTable));
            // The unique index makes the table refuse a second row with the same SubscriptionId,
            // the column by which updateRootFolder finds its row.
            createIndex(QStringLiteral("IndexRootFolders"), kRootFoldersTable, QStringLiteral("SubscriptionId"),
                        true);
        }
        // createFilesAuxTable runs transactions of its own, so it must stay outside
        // committedTogether.
        if (!tables.contains(kScanTable) && !createFilesAuxTable(kScanTable))
            fail(QStringLiteral("Unable to create table %1").arg(kScanTable));
        KR_LOG_INFO(QStringLiteral("DB opened successfully."));
        return true;
    } catch (const KRException& exception) {
        KR_LOG_EXCEPTION(exception);
        if (m_historyDb) {
            KR_LOG_ERROR(QStringLiteral("Last DB error = %1").arg(lastDbError()));
            // Log, roll back, close, release: the error text is read while the connection still
            // exists, and the file is closed before setAside renames it.
            rollbackIfOpen();
            m_historyDb->close();
            m_historyDb.reset();
            if (damaged)
                setAside(exception.reason());
        }
        return false;
    }
}

void KRHistoryManager::setAside(const QString& reason)
{
    // Kept for inspection under a name of its own; the next open starts a new file.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    QString aside = m_dbPath + QStringLiteral(".damaged-") + stamp;
    // If the name is taken, "-2", "-3" and so on are added until one is free. The journal's name
    // is tested as well, since SQLite would take a journal lying beside the moved file for its
    // own.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo::exists(aside + QStringLiteral("-journal")); ++n)
        aside = m_dbPath + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    // QFile::rename does not overwrite. When it fails, the journal and the log stay in place too,
    // beside the file they belong to.
    if (!QFile::rename(m_dbPath, aside)) {
        KR_LOG_ERROR(QStringLiteral("%1: the file could not be moved aside; it is left as it is").arg(reason));
        return;
    }
    // These hold content of the moved file. Left under the old name, they could be taken for those
    // of the new database that the next open creates there.
    for (const QString& suffix : {QStringLiteral("-journal"), QStringLiteral("-wal")}) {
        if (QFileInfo::exists(m_dbPath + suffix))
            QFile::rename(m_dbPath + suffix, aside + suffix);
    }
    KR_LOG_ERROR(QStringLiteral("The file %1 is not a usable database; it was moved aside to %2")
                     .arg(m_dbPath, aside));
}

// Answers true when nothing is open, so it can be called twice. An open transaction is committed
// if saveChanges is set, and rolled back if not or if the commit fails. When closing fails the
// connection is kept, so the call can be repeated.
bool KRHistoryManager::closeDb(bool saveChanges)
{
    std::unique_lock locker(m_theLock);
    if (!m_historyDb)
        return true;
    try {
        if (m_historyDb->isOpen()) {
            KR_LOG_INFO(QStringLiteral("Trying to close the DB."));
            if (m_historyDb->inTransaction()) {
                if (!saveChanges || !m_historyDb->commit())
                    m_historyDb->rollback();
            }
            if (!m_historyDb->close())
                fail(QStringLiteral("Unable to close DB with file %1").arg(m_dbPath));
            KR_LOG_INFO(QStringLiteral("DB closed."));
        }
        m_historyDb.reset();
        return true;
    } catch (const KRException& exception) {
        KR_LOG_EXCEPTION(exception);
        KR_LOG_ERROR(QStringLiteral("Last DB error = %1").arg(lastDbError()));
        return false;
    }
}

// Indexes have entries in sqlite_master too, under the name of their table, hence DISTINCT. The
// schema table is left out. A failed query gives an empty list, which looks the same as a database
// without tables.
QStringList KRHistoryManager::listTables()
{
    QList<QVariantMap> rows;
    QStringList tables;
    if (!query(KRSqlStatement(QStringLiteral("SELECT DISTINCT tbl_name FROM sqlite_master;")), &rows))
        return tables;
    for (const QVariantMap& row : rows) {
        const QString name = row.first().toString();
        if (name != kSchemaTable)
            tables << name;
    }
    return tables;
}

// ---- Tables ----

QString KRHistoryManager::hashFilesTableNameForRootFolder(const QString& subscriptionId)
{
    std::unique_lock locker(m_theLock);
    auto found = m_filesCachedHashes.constFind(subscriptionId);
    if (found != m_filesCachedHashes.constEnd())
        return *found;
    // Hashing gives a name of fixed form that can be put into SQL whatever characters the id
    // contains. It depends on the id alone, so a cached name stays right even after the root is
    // removed and added again.
    const QString name = QStringLiteral("Files") + QString::number(crc_64(subscriptionId.toUtf8().constData()));
    m_filesCachedHashes.insert(subscriptionId, name);
    return name;
}

// The same hash with another prefix and a cache of its own. The methods below drop a table of this
// name but do not create one.
QString KRHistoryManager::hashFoldersTableNameForRootFolder(const QString& subscriptionId)
{
    std::unique_lock locker(m_theLock);
    auto found = m_foldersCachedHashes.constFind(subscriptionId);
    if (found != m_foldersCachedHashes.constEnd())
        return *found;
    const QString name = QStringLiteral("Folders") + QString::number(crc_64(subscriptionId.toUtf8().constData()));
    m_foldersCachedHashes.insert(subscriptionId, name);
    return name;
}

// The names end up between square brackets, and a "]" inside one would end the quoting early, so
// they have to be plain. An empty or unusual name is refused before any SQL is run.
bool KRHistoryManager::createIndex(const QString& name, const QString& table, const QString& column, bool unique)
{
    std::unique_lock locker(m_theLock);
    if (table.isEmpty() || column.isEmpty())
        return false;
    if (!isPlainName(name) || !isPlainName(table) || !isPlainName(column))
        return false;
    const QString form = unique ? QStringLiteral("CREATE UNIQUE INDEX [%1] ON [%2]([%3])")
                                : QStringLiteral("CREATE INDEX [%1] ON [%2]([%3])");
    return execute(KRSqlStatement(form.arg(name, table, column)));
}

// Text is turned into a quoted SQL literal; other values pass as they are, in the same order.
QVariantList KRHistoryManager::prepareStringsForQuery(const QVariantList& values)
{
    QVariantList prepared;
    prepared.reserve(values.size());
    for (const QVariant& value : values) {
        if (value.metaType().id() == QMetaType::QString)
            prepared << KRSqlStatement::quoted(value.toString());
        else
            prepared << value;
    }
    return prepared;
}

// Makes the table and then one schema row per column. columns and types are paired by index, so
// they must be equally long. It should run inside a transaction, or a failure halfway would leave
// a table with part of its schema rows. It works for the schema table too, because that exists by
// the time its own rows are inserted.
bool KRHistoryManager::createTable(const QString& table, const QStringList& columns, const QStringList& types)
{
    QStringList pieces;
    for (int i = 0; i < columns.size(); ++i)
        pieces << columnSql(columns.at(i)) + QLatin1Char(' ') + types.at(i);
    if (!execute(KRSqlStatement(QStringLiteral("CREATE TABLE %1(%2);").arg(table, pieces.join(QLatin1Char(','))))))
        return false;
    for (int i = 0; i < columns.size(); ++i) {
        KRSqlStatement row(QStringLiteral("INSERT INTO %1(QLP_TableIdentifier,QLP_ColumnIdentifier,"
                                          "QLP_DatatypeIdentifier) VALUES(")
                               .arg(kSchemaTable));
        row.text(table).append(QStringLiteral(",")).text(columns.at(i)).append(QStringLiteral(","));
        row.text(types.at(i)).append(QStringLiteral(");"));
        if (!execute(row))
            return false;
    }
    return true;
}

// DROP fails for a table that does not exist, and the schema rows are then not touched. Both
// statements belong in one transaction where the two must agree.
bool KRHistoryManager::dropTableWithSchema(const QString& table)
{
    if (!execute(KRSqlStatement(QStringLiteral("DROP TABLE %1;").arg(table))))
        return false;
    KRSqlStatement rows(QStringLiteral("DELETE FROM %1 WHERE QLP_TableIdentifier = ").arg(kSchemaTable));
    rows.text(table).append(QStringLiteral(";"));
    return execute(rows);
}

// Table Files5 and column Path give the index Files5_Path_IDX, so names of different tables do not
// clash.
bool KRHistoryManager::createFileTableIndex(const QString& table, const QString& column, bool unique)
{
    const QString form = unique ? QStringLiteral("CREATE UNIQUE INDEX %1_%2_IDX ON %1 (%2);")
                                : QStringLiteral("CREATE INDEX %1_%2_IDX ON %1 (%2);");
    return execute(KRSqlStatement(form.arg(table, column)));
}

// ---- Root folders and the scan table ----

std::optional<QList<KRRootFolderItem>> KRHistoryManager::getRootFolders()
{
    // An empty list means that there are no roots; nullopt means that they could not be read.
    // After a failed query the transaction is still ended by the commit below.
    std::unique_lock locker(m_theLock);
    beginTransaction();
    QList<QVariantMap> rows;
    std::optional<QList<KRRootFolderItem>> result;
    if (!query(KRSqlStatement(QStringLiteral("SELECT * FROM %1").arg(kRootFoldersTable)), &rows)) {
        KR_LOG_ERROR(QStringLiteral("dbError = %1").arg(lastDbError()));
    } else {
        QList<KRRootFolderItem> items;
        for (const QVariantMap& row : rows) {
            items << KRRootFolderItem::rootFolderItemWithDictionary(row, kRootFoldersTable);
            KR_LOG_DEBUG(QStringLiteral("rootFolderItem = %1").arg(items.last().description()));
        }
        result = items;
    }
    if (!commitTransaction()) {
        KR_LOG_ERROR(QStringLiteral("error = %1").arg(kResultCommitFailed));
        KR_LOG_ERROR(QStringLiteral("error = %1, dbError = %2").arg(kResultCommitFailed).arg(lastDbError()));
        rollbackIfOpen();
        return std::nullopt;
    }
    return result;
}

// Logs while the last DB error is still the one that matters, then rolls back. The callers return
// the result code themselves and do not use this answer.
bool KRHistoryManager::rootFolderFailure(int code, const KRRootFolderItem& item)
{
    KR_LOG_ERROR(QStringLiteral("error = %1").arg(code));
    KR_LOG_ERROR(QStringLiteral("error = %1, dbError = %2, rootFolderItem = %3")
                     .arg(code)
                     .arg(lastDbError(), item.description()));
    rollbackIfOpen();
    return false;
}

// Makes the root's file table and its row in one transaction, so neither exists without the other.
// The item gets its row id after the commit; on a failure it is left as it was and the code tells
// which step failed.
int KRHistoryManager::addRootFolder(KRRootFolderItem& item)
{
    std::unique_lock locker(m_theLock);
    KR_LOG_INFO(QStringLiteral("Adding folder = %1").arg(item.description()));
    beginTransaction();
    if (item.getPath().isNull() || item.getId().isNull()) {
        rootFolderFailure(kResultBadArgument, item);
        return kResultBadArgument;
    }
    const QString files = hashFilesTableNameForRootFolder(item.getId());
    const QString folders = hashFoldersTableNameForRootFolder(item.getId());
    // Tables left from an earlier registration of the same id would make the creation below fail.
    // For a new id there is nothing to drop, so these results are not checked.
    dropTableWithSchema(files);
    dropTableWithSchema(folders);
    // The unique index on Path makes the table refuse a second row for a file, without regard to
    // ASCII case, and serves the lookups and joins by path. The one on ParentId is for queries
    // limited to certain folders.
    if (!createTable(files, KRFileItem::columns(), KRFileItem::types())
        || !createFileTableIndex(files, QStringLiteral("Path"), true)
        || !createFileTableIndex(files, QStringLiteral("ParentId"), false)) {
        rootFolderFailure(kResultTableNotCreated, item);
        return kResultTableNotCreated;
    }

    const QStringList columns = item.getColumns(false);
    const QVariantList values = item.getValues(false);
    const QStringList& allColumns = KRRootFolderItem::columns();
    const QStringList& allTypes = KRRootFolderItem::types();
    QStringList quotedColumns;
    for (const QString& column : columns)
        quotedColumns << columnSql(column);
    KRSqlStatement insert(QStringLiteral("INSERT INTO %1(%2) VALUES(")
                              .arg(kRootFoldersTable, quotedColumns.join(QLatin1Char(','))));
    bool fits = true;
    for (int i = 0; i < columns.size(); ++i) {
        // getColumns may leave columns out, so the declared type is looked up by name and not by
        // position. A value that does not suit its type fails the whole insert instead of being
        // stored in some other form; null is accepted for text columns alone.
        const QString type = allTypes.at(allColumns.indexOf(columns.at(i)));
        const QVariant& value = values.at(i);
        const int kind = value.metaType().id();
        if (i > 0)
            insert.append(QStringLiteral(","));
        if (type.startsWith(QLatin1String("QLString")) && (kind == QMetaType::QString || KRDbItem::isNullMarker(value)))
            insert.text(value.toString());
        else if (type == QLatin1String("QLDateTime") && kind == QMetaType::QDateTime)
            insert.date(value.toDateTime());
        else if (type == QLatin1String("QLBoolean") && (kind == QMetaType::Bool || RecordValue::isNumber(value)))
            insert.flag(RecordValue::boolValue(value));
        else if (type == QLatin1String("QLNumber") && RecordValue::isNumber(value))
            insert.quotedNumber(value);
        else
            fits = false;
    }
    insert.append(QStringLiteral(");"));
    if (!fits || !execute(insert)) {
        rootFolderFailure(kResultStatementFailed, item);
        return kResultStatementFailed;
    }
    // Read right after the insert, since a later insert on this connection would replace it.
    const qint64 rowId = m_historyDb->lastInsertRowId();
    if (!commitTransaction()) {
        rootFolderFailure(kResultCommitFailed, item);
        return kResultCommitFailed;
    }
    item.setRowUID(QString::number(rowId));
    return kResultSuccess;
}

// The item must come from the database: without a numeric row id it is refused as a bad argument.
// The root's row and its file table go in one transaction, so a failed drop brings the row back.
int KRHistoryManager::removeRootFolder(const KRRootFolderItem& item)
{
    std::unique_lock locker(m_theLock);
    KR_LOG_INFO(QStringLiteral("removing root folder item = %1").arg(item.description()));
    beginTransaction();
    bool rowIdOk = false;
    const qlonglong rowId = RecordValue::textValue(item.getRowUID()).toLongLong(&rowIdOk);
    if (!rowIdOk || item.getPath().isNull() || item.getId().isNull()) {
        rootFolderFailure(kResultBadArgument, item);
        return kResultBadArgument;
    }
    const QString files = hashFilesTableNameForRootFolder(item.getId());
    const QString folders = hashFoldersTableNameForRootFolder(item.getId());
    KRSqlStatement remove(QStringLiteral("DELETE FROM %1 WHERE %2=")
                              .arg(kRootFoldersTable, tableColumn(kRootFoldersTable, QStringLiteral("ROWID"))));
    remove.quotedNumber(rowId);
    int changes = 0;
    // A root whose row is already gone is a failure too: nothing was removed.
    if (!execute(remove, &changes) || changes == 0) {
        rootFolderFailure(kResultStatementFailed, item);
        return kResultStatementFailed;
    }
    // There may be no folders table, so this result is not checked; the file table has to exist.
    execute(KRSqlStatement(QStringLiteral("DROP TABLE %1").arg(folders)));
    if (!execute(KRSqlStatement(QStringLiteral("DROP TABLE %1").arg(files)))) {
        rootFolderFailure(kResultStatementFailed, item);
        return kResultStatementFailed;
    }
    if (!commitTransaction()) {
        rootFolderFailure(kResultCommitFailed, item);
        return kResultCommitFailed;
    }
    return kResultSuccess;
}

// Turns the bits of mask into the SET list. Each piece ends with a comma and chop takes the last
// one off, so kRootPath with kRootScanTime gives Path=..., ScanTime=... and then the WHERE part.
// The row is found by SubscriptionId, so an item without a row id will do. A mask with none of
// these bits gives an empty statement, which updateRootFolder treats as an error.
KRSqlStatement KRHistoryManager::rootFolderUpdateStatement(const KRRootFolderItem& item, quint32 mask)
{
    KRSqlStatement update(QStringLiteral("UPDATE %1 SET ").arg(kRootFoldersTable));
    bool any = false;
    // Writes the column name when the bit is set and says so, so that the value is appended just
    // for a chosen column.
    auto piece = [&](quint32 bit, const char* column) {
        if (!(mask & bit))
            return false;
        update.append(columnSql(QString::fromLatin1(column)) + QLatin1Char('='));
        any = true;
        return true;
    };
    if (piece(kRootPath, "Path"))
        update.text(item.getPath()).append(QStringLiteral(","));
    if (piece(kRootSyncStamp, "SyncStamp"))
        update.date(item.getSyncStamp()).append(QStringLiteral(","));
    if (piece(kRootAddedDate, "AddedDate"))
        update.date(item.getAddedDate()).append(QStringLiteral(","));
    if (piece(kRootScanTime, "ScanTime"))
        update.quotedNumber(item.getScanTime()).append(QStringLiteral(","));
    if (piece(kRootFilter, "Filter"))
        update.quotedNumber(item.getFilter()).append(QStringLiteral(","));
    if (piece(kRootOriginalPriority, "OriginalPriority"))
        update.quotedNumber(item.getOriginalPriority()).append(QStringLiteral(","));
    if (piece(kRootCurrentPriority, "CurrentPriority"))
        update.quotedNumber(item.getCurrentPriority()).append(QStringLiteral(","));
    if (piece(kRootSubscriptionType, "SubscriptionType"))
        update.quotedNumber(item.getSubscriptionType()).append(QStringLiteral(","));
    if (piece(kRootMountName, "MountName"))
        update.text(item.getMountName()).append(QStringLiteral(","));
    if (piece(kRootExists, "Exists"))
        update.flag(item.getExists()).append(QStringLiteral(","));
    if (piece(kRootMonitorId, "MonitorId"))
        update.text(item.getMonitorId()).append(QStringLiteral(","));
    if (piece(kRootOwnerId, "OwnerId"))
        update.quotedNumber(item.getOwnerId()).append(QStringLiteral(","));
    if (piece(kRootGroupId, "GroupId"))
        update.quotedNumber(item.getGroupId()).append(QStringLiteral(","));
    if (piece(kRootShareId, "ShareId"))
        update.text(item.getShareId()).append(QStringLiteral(","));
    if (piece(kRootShareType, "ShareType"))
        update.quotedNumber(item.getShareType()).append(QStringLiteral(","));
    if (piece(kRootExcludedFolders, "ExcludedFolders"))
        update.text(item.getExcludedFoldersAsString()).append(QStringLiteral(","));
    if (!any)
        return KRSqlStatement();
    update.chop();
    update.append(QStringLiteral(" WHERE %1=").arg(tableColumn(kRootFoldersTable, QStringLiteral("SubscriptionId"))));
    update.text(item.getId());
    return update;
}

// A refused statement and one that matched no row both answer false, but the first is logged as an
// error and the second as a warning. failure is a function so that its text is made after the
// statement has failed, when lastDbError belongs to it.
bool KRHistoryManager::executeOneRowWrite(const KRSqlStatement& statement, const std::function<QString()>& failure,
                                          const QString& noRow)
{
    int changes = 0;
    if (!execute(statement, &changes)) {
        KR_LOG_ERROR(failure());
        return false;
    }
    if (changes == 0) {
        KR_LOG_WARN(noRow);
        return false;
    }
    return true;
}

// False stands for three cases: no root has the id, the statement was refused, or the mask chose
// no field. The last one is thrown by the body and rolled back.
bool KRHistoryManager::updateRootFolder(const KRRootFolderItem& item, quint32 mask)
{
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (item.getId().isNull())
            fail(QStringLiteral("NULL rootFolderItem Id"));
    };
    return inTransaction(checkArguments, [&] {
        const KRSqlStatement update = rootFolderUpdateStatement(item, mask);
        if (update.isEmpty())
            fail(QStringLiteral("No field to update for file with path %1").arg(item.getPath()));
        const bool changed = executeOneRowWrite(
            update,
            [&] {
                return QStringLiteral("Failed to update file root folder item with path %1 to DB.\nLast DB error = "
                                      "%2.\nSQL Query looks like this: %3.")
                    .arg(item.getPath(), lastDbError(), update.text());
            },
            QStringLiteral("No root folder with id %1 to update in the DB").arg(item.getId()));
        return changed;
    });
}

// Creating can fail because the table is there already; it is then dropped with its schema rows
// and made once more, so rows it held are lost. openDb therefore calls this just when the scan
// table is not listed. Each attempt has its own transaction, and the index is made after it.
bool KRHistoryManager::createFilesAuxTable(const QString& table)
{
    std::unique_lock locker(m_theLock);
    try {
        if (table.isNull())
            fail(QStringLiteral("NULL table name"));
        if (!isFileTableName(table))
            fail(QStringLiteral("Invalid table name %1").arg(table));
        auto create = [&]() {
            return committedTogether([&] { return createTable(table, KRFileItem::columns(), KRFileItem::types()); });
        };
        if (!create()) {
            dropTableWithSchema(table);
            if (!create())
                fail(QStringLiteral("Unable to create table named %1").arg(table));
            if (!createFileTableIndex(table, QStringLiteral("Path"), true))
                fail(QStringLiteral("Unable to create index for column %1 in table named %2")
                         .arg(QStringLiteral("Path"), table));
        } else if (!createFileTableIndex(table, QStringLiteral("Path"), true)) {
            fail(QStringLiteral("Unable to create index on column %1 in table %2").arg(QStringLiteral("Path"), table));
        }
        return true;
    } catch (const KRException& exception) {
        logFailure(exception);
        return false;
    }
}

bool KRHistoryManager::clearTableContent(const QString& table)
{
    std::unique_lock locker(m_theLock);
    try {
        if (table.isNull())
            fail(QStringLiteral("NULL tableName"));
        if (!isFileTableName(table))
            fail(QStringLiteral("Invalid table name %1").arg(table));
        if (!committedTogether([&] { return execute(KRSqlStatement(QStringLiteral("DELETE FROM %1;").arg(table))); }))
            fail(QStringLiteral("Unable to delete all rows from table %1").arg(table));
        // A note holds a row id and a path hash but not the root it belongs to, so the notes of
        // one root must be gone before another is scanned. They are dropped after the delete has
        // been committed, together with the position of the walk; clearing a root's table leaves
        // them alone.
        if (table == kScanTable) {
            m_walkedRow = 0;
            m_notedRows.clear();
            // clear() alone would keep the memory. A note takes 16 bytes on a 64-bit system, so a
            // million unchanged files hold about 16 MB.
            m_notedRows.shrink_to_fit();
            m_notedRowsSorted = true;
            m_notedCursor = 0;
        }
        return true;
    } catch (const KRException& exception) {
        logFailure(exception);
        rollbackIfOpen();
        return false;
    }
}

// LastUploadTimestamp is written as NULL whatever the item holds, and without withTransfer the URL
// and the transaction become empty texts. The order of the values is the order in which bindRow
// numbers its parameters, so the two must be changed together. withText set to false leaves out
// the readable form that is needed for logging.
KRSqlStatement KRHistoryManager::fileInsertStatement(const QString& table, const KRFileItem& item, bool withTransfer,
                                                     bool withText)
{
    const QString sql = QStringLiteral("INSERT INTO %1 (Path,ParentId,Timestamp,LastUploadTimestamp,"
                                       "POSIXPermissions,MacAttributes,FileChangeType,BackupState,URL,"
                                       "FileTransaction,FileSize)VALUES (")
                            .arg(table);
    KRSqlStatement insert = withText ? KRSqlStatement(sql) : KRSqlStatement::withoutText(sql);
    const QString empty = QStringLiteral("");
    insert.text(QLatin1Char('_') + item.getPath()).append(QStringLiteral(","));
    insert.text(item.getParentId()).append(QStringLiteral(","));
    insert.number(item.getTimestamp()).append(QStringLiteral(","));
    insert.append(QStringLiteral("NULL,"));
    insert.number(item.getPOSIXPermissions()).append(QStringLiteral(","));
    insert.number(item.getMacAttributes()).append(QStringLiteral(","));
    insert.number(item.getFileChangeType()).append(QStringLiteral(","));
    insert.number(item.getBackupState()).append(QStringLiteral(","));
    insert.text(withTransfer ? item.getURL() : empty).append(QStringLiteral(","));
    insert.text(withTransfer ? item.getTransaction() : empty).append(QStringLiteral(","));
    insert.number(qulonglong(item.getSize())).append(QStringLiteral(")"));
    return insert;
}

// Writes items in the transaction and under the lock of its caller. skip sees the stored path
// first and returns true for a file that is not to be written. onInserted gets the new row id, or
// nullopt for a path the table already had. There is no result: a refused row is logged and the
// rest go on, so a caller learns about single rows through onInserted alone.
void KRHistoryManager::insertFileItems(const QList<KRFileItem>& items, const QString& table, const QString& failure,
                                       bool withLastError,
                                       const std::function<bool(const QByteArray&, const KRFileItem&)>& skip,
                                       const InsertedRow& onInserted)
{
    // Each row's values are bound in place: the same values, in the same order and stored
    // forms, as fileInsertStatement writes. Told of each row, the caller takes a row
    // already there (same path) as not inserted rather than failed.
    const QString plainSql = fileInsertStatement(table, KRFileItem(), false, false).sql();
    QString sql = plainSql;
    // Just the one-row form ignores a known path. The chunk keeps the plain INSERT: with OR IGNORE
    // it could write 31 of 32 rows without telling which one was left out, whereas a plain one
    // fails as a whole and its rows are then tried singly.
    if (onInserted)
        sql.replace(0, qsizetype(std::strlen("INSERT")), QStringLiteral("INSERT OR IGNORE"));
    KRSQLiteConnection::Prepared insert(*m_historyDb, sql);
    // Most rows go kRowsPerInsert at a time through one statement: the engine's work per
    // statement (opening the table and its indexes, the teardown) is then shared. That
    // statement inserts all its rows or, any of them refused, none: its rows then go one
    // by one, each refused one as it always was (ignored, or logged).
    // Prepared when a first chunk is full: a short batch never pays for it.
    std::unique_ptr<KRSQLiteConnection::Prepared> chunkInsert;
    bool chunked = true;
    const auto prepareChunks = [&] {
        // Cuts out the last group of values in parentheses and repeats it 31 times behind the one
        // already there, which makes 32 rows.
        const QString values = plainSql.mid(plainSql.lastIndexOf(QLatin1Char('(')));
        chunkInsert = std::make_unique<KRSQLiteConnection::Prepared>(
            *m_historyDb, plainSql + QString(QLatin1Char(',') + values).repeated(kRowsPerInsert - 1));
        // If the engine refuses a statement with this many parameters, the rows go one by one
        // through insert.
        chunked = chunkInsert->isValid();
        // New rows take the next row ids in turn unless the largest id in use is the
        // largest there is: the ids of a chunk are then the last one's and those before it.
        if (chunked && onInserted) {
            KRSQLiteConnection::Prepared largest(*m_historyDb,
                                                 QStringLiteral("SELECT max(ROWID) FROM %1").arg(table));
            // Leaves room for as many ids as there are items. Once the largest possible id is in
            // use SQLite picks free ids at random, and counting back from the last one would give
            // wrong ids.
            chunked = largest.isValid() && largest.firstRow()
                && largest.integer(0) <= std::numeric_limits<qint64>::max() - qint64(items.size());
            largest.reset();
        }
    };
    // Bound without a copy like the row buffers, so it has to live as long as the statements run.
    const QByteArray empty = KRSqlStatement::storedFormOfText(QStringLiteral("")).toUtf8();

    // The stored forms of a chunk's rows, bound without a copy; the buffers are kept from
    // chunk to chunk, and the files of one folder share their parent's.
    struct Row {
        const KRFileItem* item = nullptr;
        QByteArray path;
        QByteArray parentId;
        bool noParent = false;
    };
    std::vector<Row> rows(static_cast<size_t>(kRowsPerInsert));
    // The number of rows waiting, and also the index of the buffer being filled. A skipped file
    // does not raise it, so the next file reuses that buffer.
    size_t pending = 0;
    QString parentId;
    QByteArray storedParentId;
    // first is the number of the row's Path parameter, counted from 1: row 0 of a chunk starts at
    // 1, row 1 at 11 and row 31 at 311, whose size is then parameter 320.
    const auto bindRow = [&](KRSQLiteConnection::Prepared& statement, int first, const Row& row) {
        const KRFileItem& item = *row.item;
        statement.bindUtf8(first, row.path);
        if (row.noParent)
            statement.bindNull(first + 1);
        else
            statement.bindUtf8(first + 1, row.parentId);
        statement.bindReal(first + 2, item.getTimestamp());
        statement.bindInteger(first + 3, item.getPOSIXPermissions());
        statement.bindInteger(first + 4, item.getMacAttributes());
        statement.bindInteger(first + 5, item.getFileChangeType());
        statement.bindInteger(first + 6, item.getBackupState());
        statement.bindUtf8(first + 7, empty);
        statement.bindUtf8(first + 8, empty);
        // Kept bit for bit, as every 64-bit size is bound.
        statement.bindInteger(first + 9, qint64(item.getSize()));
    };
    const auto insertOne = [&](const Row& row) {
        bindRow(insert, 1, row);
        // One change means that the row went in. None means that the path was already there;
        // lastInsertRowId would then still give the id of an earlier insert, so nullopt is passed
        // on instead.
        int changes = 0;
        const bool ran = insert.isValid() && insert.runBound(&changes);
        if (onInserted && ran) {
            onInserted(row.path, *row.item,
                       changes == 1 ? std::optional<qint64>(m_historyDb->lastInsertRowId()) : std::nullopt);
            return;
        }
        if (!ran)
            KR_LOG_ERROR(withLastError
                             ? failure.arg(fileInsertStatement(table, *row.item, false).text()).arg(0).arg(lastDbError())
                             : failure.arg(fileInsertStatement(table, *row.item, false).text()).arg(0));
    };
    // A full chunk goes through the long statement. A shorter rest, or a chunk that was refused,
    // falls through to the loop, where each row succeeds or fails for itself.
    const auto insertPending = [&] {
        if (pending == rows.size() && !chunkInsert)
            prepareChunks();
        if (chunked && pending == rows.size()) {
            for (size_t i = 0; i < pending; ++i)
                bindRow(*chunkInsert, int(i) * kValuesPerRow + 1, rows[i]);
            int changes = 0;
            if (chunkInsert->runBound(&changes) && changes == int(pending)) {
                // The ids are counted back from the last: with last = 132 and 32 rows, row 0 has
                // 132 - 31 = 101 and row 31 has 132.
                const qint64 last = m_historyDb->lastInsertRowId();
                if (onInserted) {
                    for (size_t i = 0; i < pending; ++i)
                        onInserted(rows[i].path, *rows[i].item, last - qint64(pending - 1 - i));
                }
                pending = 0;
                return;
            }
        }
        for (size_t i = 0; i < pending; ++i)
            insertOne(rows[i]);
        pending = 0;
    };

    for (const KRFileItem& item : items) {
        KR_LOG_DEBUG(fileInsertStatement(table, item, false).text());
        // The buffer is reused from chunk to chunk, so the path is written anew from its first
        // byte.
        Row& row = rows[pending];
        // "_" in front: a stored path is never taken for a number, so it needs no mark.
        row.path.resize(1);
        row.path[0] = '_';
        item.appendPathUtf8(row.path);
        if (skip && skip(row.path, item))
            continue;
        row.item = &item;
        const QString itemParentId = item.getParentId();
        row.noParent = itemParentId.isNull();
        if (!row.noParent) {
            // The text form is converted again just when the parent changes. The null test is
            // needed for the first file: a null QString equals an empty one, so an empty parent id
            // would otherwise pass as already converted.
            if (storedParentId.isNull() || parentId != itemParentId) {
                parentId = itemParentId;
                storedParentId = KRSqlStatement::storedFormOfText(parentId).toUtf8();
            }
            row.parentId = storedParentId;
        }
        if (++pending == rows.size())
            insertPending();
    }
    // Writes the rows left after the last full chunk; with none waiting it does nothing.
    insertPending();
}

// True means that the batch was committed, not that each row went in: a refused row is logged and
// the others are kept.
bool KRHistoryManager::addFileItemsInAuxTable(const QList<KRFileItem>& items, const QString& table)
{
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (table.isNull())
            fail(QStringLiteral("NULL aux table name"));
        if (!isFileTableName(table))
            fail(QStringLiteral("Invalid table name %1").arg(table));
    };
    return inTransaction(checkArguments, [&] {
        insertFileItems(items, table,
                        QStringLiteral("Failed to add file item to DB.sql statement=%1, res=%2 Last DB error = %3"), true);
        return true;
    });
}

// Takes one block of a scan's files. A file equal to its recorded row is noted and written
// nowhere; a new or different one goes to the scan table, where the change queries find it.
// m_walkedRow carries the position in the root's table from one call to the next.
bool KRHistoryManager::addScannedFiles(const QList<KRFileItem>& items, const QString& rootFolderId)
{
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (rootFolderId.isNull())
            fail(QStringLiteral("NULL rootFolderId"));
    };
    return inTransaction(checkArguments, [&] {
        // Compared as the change queries compare: numbers by value; any other stored form
        // goes to the scan table and is left to them.
        const QString columns = QStringLiteral("SELECT ROWID,Path,Timestamp,POSIXPermissions,MacAttributes FROM %1 ")
                                    .arg(hashFilesTableNameForRootFolder(rootFolderId));
        // A folder lists its files in the same order at each scan, the order their rows were
        // written in: the rows are read in row-id order, one walk from block to block, and a
        // file off the walk is looked up by its path, the walk going on after its row.
        KRSQLiteConnection::Prepared walk(*m_historyDb, columns + QStringLiteral("WHERE ROWID>=? ORDER BY ROWID"));
        KRSQLiteConnection::Prepared byPath(*m_historyDb, columns + QStringLiteral("WHERE Path=?"));
        // Moves the walk to the first row at or after rowId, or marks it as ended when there is
        // none. The reset comes first because SQLite does not accept new values for a statement
        // that is still running.
        const auto walkFrom = [&](qint64 rowId) {
            walk.reset();
            walk.bindInteger(1, rowId);
            m_walkedRow = walk.isValid() && walk.firstRow() ? walk.integer(0) : kWalkEnded;
        };
        if (m_walkedRow != kWalkEnded)
            walkFrom(m_walkedRow);
        const auto listedUnchanged = [&](const QByteArray& storedPath, const KRFileItem& item) {
            // The columns are numbered as selected: 2 is Timestamp, 3 POSIXPermissions, 4
            // MacAttributes. These are the fields by which the change queries tell an edited or
            // attribute-changed file; the size takes no part.
            const auto sameAs = [&](const KRSQLiteConnection::Prepared& recorded) {
                return recorded.isNumber(2) && recorded.real(2) == item.getTimestamp() && recorded.isInteger(3)
                    && recorded.integer(3) == qint64(item.getPOSIXPermissions()) && recorded.isInteger(4)
                    && recorded.integer(4) == qint64(item.getMacAttributes());
            };
            qint64 rowId = 0;
            bool unchanged = false;
            // Say the table has rows 1 "_a" and 2 "_c" and the scan lists a, b, c. "a" matches and
            // the walk moves to row 2; "b" has no row, so it is reported as not listed and the
            // walk stays; "c" then matches row 2 without a lookup.
            if (m_walkedRow != kWalkEnded && walk.utf8(1) == QByteArrayView(storedPath)) {
                rowId = m_walkedRow;
                // Compared before nextRow, which replaces the values of the current row.
                unchanged = sameAs(walk);
                m_walkedRow = walk.nextRow() ? walk.integer(0) : kWalkEnded;
            } else {
                if (!byPath.isValid())
                    return false;
                byPath.bindUtf8(1, storedPath);
                // No recorded row: the file is new and goes to the scan table. The walk is not
                // moved.
                if (!byPath.firstRow())
                    return false;
                rowId = byPath.integer(0);
                // Path=? follows the column's NOCASE, so the row found can differ in upper and
                // lower case. The bytes are compared as well, and a file renamed from "a.txt" to
                // "A.txt" goes to the scan table.
                unchanged = byPath.utf8(1) == QByteArrayView(storedPath) && sameAs(byPath);
                byPath.reset();
                // A row found at 40 lets the walk go on from 41. This also starts a walk again
                // that had come to its end.
                walkFrom(rowId + 1);
            }
            if (unchanged)
                noteRow(rowId, storedPath);
            return unchanged;
        };
        insertFileItems(items, kScanTable,
                        QStringLiteral("Failed to add file item to DB.sql statement=%1, res=%2 Last DB error = %3"), true,
                        listedUnchanged);
        // Where the next block's walk resumes; the statement lets go of the table.
        walk.reset();
        return true;
    });
}

// Keeps a hash instead of the path to save memory. The row id alone would not do: SQLite may give
// the id of a deleted row to another file, and the hash then tells the two apart. It is taken over
// the stored bytes, "_" included, because those are what the SQL function gets.
void KRHistoryManager::noteRow(qint64 rowId, QByteArrayView storedPath)
{
    m_notedRows.emplace_back(rowId, qHash(storedPath));
    m_notedRowsSorted = false;
}

// Runs inside a change query, called back by the engine for the rows it tests, while the operation
// already holds the lock. The notes are sorted when the first question comes after new ones, not
// at each note.
bool KRHistoryManager::isNotedByScan(qint64 rowId, QByteArrayView storedPath)
{
    std::unique_lock locker(m_theLock);
    if (!m_notedRowsSorted) {
        // Noted as the walks go, mostly in row-id order already.
        if (!std::is_sorted(m_notedRows.cbegin(), m_notedRows.cend()))
            std::sort(m_notedRows.begin(), m_notedRows.end());
        m_notedRowsSorted = true;
        m_notedCursor = 0;
    }
    // The change queries read a root's rows in row-id order: the row asked about is then
    // at or just after the last one found, and is searched for from there.
    const std::pair<qint64, size_t> wanted(rowId, qHash(storedPath));
    const auto begin = m_notedRows.cbegin();
    const auto end = m_notedRows.cend();
    // The cursor holds for questions in rising order. If the entry before it is not smaller than
    // the one wanted, the question goes back and the search starts at the beginning.
    if (m_notedCursor > m_notedRows.size() || (m_notedCursor > 0 && !(m_notedRows[m_notedCursor - 1] < wanted)))
        m_notedCursor = 0;
    auto found = begin + qsizetype(m_notedCursor);
    // Looks at the cursor's entry and the one after it before it searches the rest. With notes for
    // rows 3, 5 and 9 and the cursor on 5, a question about 7 steps to 9 and answers no; the next
    // one, about 9, is met at once.
    if (found != end && *found < wanted && ++found != end && *found < wanted)
        found = std::lower_bound(found, end, wanted);
    m_notedCursor = size_t(found - begin);
    return found != end && *found == wanted;
}

// nullopt means that it is not known, either without a root id or when the table cannot be read,
// and must not be taken for an empty table.
std::optional<bool> KRHistoryManager::hasNoFileRows(const QString& rootFolderId)
{
    std::unique_lock locker(m_theLock);
    if (rootFolderId.isNull())
        return std::nullopt;
    return hasNoRows(hashFilesTableNameForRootFolder(rootFolderId));
}

// EXISTS stops at the first row it finds, where a count would read the whole table. It answers 0
// or 1, and 0 means that there are no rows.
std::optional<bool> KRHistoryManager::hasNoRows(const QString& table)
{
    QList<QVariantMap> rows;
    if (!query(KRSqlStatement(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(table)), &rows) || rows.isEmpty()
        || rows.first().isEmpty())
        return std::nullopt;
    return rows.first().first().toLongLong() == 0;
}

// Writes straight into the root's table and notes each new row, so that DeletedFiles and
// UnfinishedFilesNotWrittenByScan pass over it although it is not in the scan table. onWritten is
// called before the commit: if this method returns false, the ids it was given belong to rows that
// were rolled back.
bool KRHistoryManager::addFirstScanFiles(const QList<KRFileItem>& items, const QString& rootFolderId,
                                         const std::function<void(const KRFileItem&, qint64)>& onWritten)
{
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (rootFolderId.isNull())
            fail(QStringLiteral("NULL rootFolderId"));
    };
    return inTransaction(checkArguments, [&] {
        // A row that is already there (written meanwhile by the service) is compared as
        // any scan compares it: through the scan table.
        QList<KRFileItem> present;
        insertFileItems(items, hashFilesTableNameForRootFolder(rootFolderId),
                        QStringLiteral("Failed to add file item to DB.sql statement=%1, res=%2"), false, nullptr,
                        [&](const QByteArray& storedPath, const KRFileItem& item, std::optional<qint64> rowId) {
                            if (!rowId) {
                                present.append(item);
                                return;
                            }
                            noteRow(*rowId, storedPath);
                            if (onWritten)
                                onWritten(item, *rowId);
                        });
        if (!present.isEmpty())
            insertFileItems(present, kScanTable,
                            QStringLiteral("Failed to add file item to DB.sql statement=%1, res=%2 Last DB error = %3"),
                            true);
        return true;
    });
}

// ---- File rows and change queries ----

bool KRHistoryManager::changeQuery(const std::function<void(KRFileItem&&)>& onFile, const QString& rootFolderId,
                                   int kind, const QStringList* folderIds)
{
    // Builds the SQL of one kind, runs it whole or per group of folders, and passes each row on as
    // a record. onFile runs while the lock is held and the transaction is open. Records it has
    // been given are not taken back when a later group fails, so the caller has to look at the
    // result.
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (rootFolderId.isNull())
            fail(QStringLiteral("NULL rootFolderId"));
    };
    return inTransaction(checkArguments, [&] {
        const QString T = hashFilesTableNameForRootFolder(rootFolderId);
        const QString& A = kScanTable;
        // The added, edited and attribute-changed files are rows of the scan table: with none
        // (a scan that found nothing changed), each would still read the root's whole table.
        // A root's table that cannot be read still fails the query.
        if ((kind == AddedFiles || kind == AttributeChangedFiles || kind == UpdatedFiles)
            && hasNoRows(A).value_or(false) && hasNoRows(T).has_value())
            return true;
        // Writes each column with its table in front. The records look their fields up under such
        // names, and both tables have columns called Path or FileSize.
        auto columns = [](const QList<QPair<QString, const char*>>& list) {
            QStringList pieces;
            for (const auto& [table, column] : list)
                pieces << tableColumn(table, QString::fromLatin1(column));
            return pieces.join(QLatin1Char(',')) + QLatin1Char(' ');
        };
        KRSqlStatement statement;
        // The table whose columns fill the record; what is selected from the other table is read
        // separately in takeRow.
        QString readAs = A;
        switch (kind) {
        // The outer join keeps each scan row and leaves the root's side NULL where no path
        // matches, so the WHERE part picks the files that have no record yet.
        case AddedFiles:
            statement.append(QStringLiteral("SELECT ")
                             + columns({{A, "ROWID"}, {A, "Path"}, {A, "ParentId"}, {A, "Timestamp"},
                                        {A, "POSIXPermissions"}, {A, "MacAttributes"}, {A, "FileSize"}}));
            statement.append(QStringLiteral("FROM %1 LEFT OUTER JOIN %2 ON %1.Path=%2.Path ").arg(A, T));
            statement.append(QStringLiteral("WHERE %1.Path IS NULL").arg(T));
            break;
        // States 1 and 2 are kStateToReport and kStateRequested: files whose backup was begun but
        // not completed.
        case UnfinishedFiles:
            readAs = T;
            statement.append(QStringLiteral("SELECT %1.* FROM %1 ").arg(T));
            // AND binds tighter than OR, so without the parentheses the folder condition added
            // below would apply to state 2 alone.
            statement.append(folderIds ? QStringLiteral("WHERE (%1.BackupState=1 OR %1.BackupState=2)").arg(T)
                                       : QStringLiteral("WHERE %1.BackupState=1 OR %1.BackupState=2").arg(T));
            break;
        case UnfinishedFilesNotWrittenByScan:
            readAs = T;
            statement.append(QStringLiteral("SELECT %1.* FROM %1 ").arg(T));
            statement.append(QStringLiteral("WHERE (%1.BackupState=1 OR %1.BackupState=2) AND NOT %2(%1.ROWID,%1.Path)")
                                 .arg(T, QLatin1String(kNotedByScanTest)));
            break;
        // A backed-up row counts as deleted when the scan table lacks its path and the scan did
        // not note it. Both tests are needed: addScannedFiles keeps unchanged files out of the
        // scan table, so by the first test alone each of them would look deleted. The size is not
        // selected and stays 0 in the record.
        case DeletedFiles:
            readAs = T;
            statement.append(QStringLiteral("SELECT ")
                             + columns({{T, "ROWID"}, {T, "Path"}, {T, "ParentId"}, {T, "Timestamp"},
                                        {T, "POSIXPermissions"}, {T, "MacAttributes"}}));
            statement.append(QStringLiteral("FROM %1 LEFT OUTER JOIN %2 ON %1.Path=%2.Path ").arg(T, A));
            statement.append(QStringLiteral("WHERE %1.Path IS NULL AND %2.BackupState=3 AND NOT %3(%2.ROWID,%2.Path)")
                                 .arg(A, T, QLatin1String(kNotedByScanTest)));
            break;
        // Just backed-up files are compared, since unfinished ones have a report outstanding
        // already. Times are not looked at, so a file with a new time and new permissions is
        // returned here and by UpdatedFiles.
        case AttributeChangedFiles:
            statement.append(QStringLiteral("SELECT ")
                             + columns({{A, "ROWID"}, {T, "Path"}, {A, "ParentId"}, {A, "Timestamp"},
                                        {A, "POSIXPermissions"}, {A, "MacAttributes"}, {T, "FileChangeType"},
                                        {T, "BackupState"}}));
            statement.append(QStringLiteral("FROM %1 INNER JOIN %2 ON %2.Path=%1.Path ").arg(A, T));
            statement.append(QStringLiteral("WHERE (%1.POSIXPermissions!=%2.POSIXPermissions OR "
                                            "%1.MacAttributes!=%2.MacAttributes) AND %1.BackupState=3")
                                 .arg(T, A));
            break;
        // Selects FileSize from both tables: the scan's becomes the record's size and the root's
        // becomes its last size.
        case UpdatedFiles:
            statement.append(QStringLiteral("SELECT ")
                             + columns({{A, "ROWID"}, {T, "Path"}, {A, "ParentId"}, {A, "Timestamp"},
                                        {A, "POSIXPermissions"}, {A, "MacAttributes"}, {A, "FileSize"},
                                        {T, "FileChangeType"}, {T, "BackupState"}, {T, "LastUploadTimestamp"},
                                        {T, "FileSize"}}));
            statement.append(QStringLiteral("FROM %1 INNER JOIN %2 ON %2.Path=%1.Path ").arg(A, T));
            statement.append(QStringLiteral("WHERE %1.Timestamp!=%2.Timestamp AND %1.BackupState=3").arg(T, A));
            break;
        }
        // The engine refuses an expression deeper than 1000 terms: a scan that visited more
        // folders is asked about in groups, each row (one parent) answered by one group.
        QList<KRSqlStatement> statements;
        const qsizetype idCount = folderIds ? folderIds->size() : 0;
        // 1000 folder ids give three groups, from 0, 400 and 800, with 400, 400 and 200 ids.
        for (qsizetype from = 0; from < idCount; from += kFolderIdsPerQuery) {
            KRSqlStatement group = statement;
            group.append(QStringLiteral(" AND ("));
            for (qsizetype i = from; i < std::min(idCount, from + kFolderIdsPerQuery); ++i) {
                if (i > from)
                    group.append(QStringLiteral(" OR "));
                group.append(QStringLiteral("%1.ParentId=").arg(T)).text(folderIds->at(i));
            }
            group.append(QStringLiteral(")"));
            statements.append(group);
        }
        // Without ids the query runs once with no folder condition, so an empty list asks about
        // the whole root, just as a null pointer does.
        if (statements.isEmpty())
            statements.append(statement);

        const QString tPath = T + QStringLiteral(".Path");
        const QString tLastUpload = T + QStringLiteral(".LastUploadTimestamp");
        const QString tFileSize = T + QStringLiteral(".FileSize");
        // The files of one folder share one copy of its id.
        QSet<QString> parentIds;
        // Each row becomes a record as it is read: a large result is never held twice.
        const auto takeRow = [&](const KRResultColumns& row) {
            KRFileItem item = KRFileItem::fileItemWithResultColumns(row, readAs);
            if (!item.getParentId().isNull()) {
                // QString shares its data between copies, so taking the one from the set frees the
                // text that was just read.
                const auto known = parentIds.constFind(item.getParentId());
                if (known != parentIds.constEnd())
                    item.setParentId(*known);
                else
                    parentIds.insert(item.getParentId());
            }
            // For files that are added, deleted or changed, type and state describe the report to
            // be made, not the stored row. Unfinished files keep what the table holds.
            switch (kind) {
            case AddedFiles:
                item.setFileChangeType(KRFileItem::kChangeAdd);
                item.setBackupState(KRFileItem::kStateToReport);
                break;
            case DeletedFiles:
                item.setFileChangeType(KRFileItem::kChangeDelete);
                item.setBackupState(KRFileItem::kStateToReport);
                break;
            case AttributeChangedFiles:
            case UpdatedFiles:
                // The record was read under the scan table's names, but Path was selected from the
                // root's table, so it is fetched here. The file thus keeps the spelling it is
                // recorded under.
                item.setPathFromResultRow(row.value(tPath));
                item.setURL(QStringLiteral(""));
                item.setTransaction(QStringLiteral(""));
                item.setBackupState(KRFileItem::kStateToReport);
                if (kind == AttributeChangedFiles) {
                    item.setFileChangeType(KRFileItem::kChangeAttributes);
                } else {
                    item.setFileChangeType(KRFileItem::kChangeEdit);
                    item.setLastUploadTimestampAsObject(row.value(tLastUpload));
                    item.setLastSizeAsObject(row.value(tFileSize));
                }
                break;
            default:
                break;
            }
            onFile(std::move(item));
        };
        for (const KRSqlStatement& group : statements)
            if (!queryRows(group, takeRow))
                fail(QStringLiteral("Cannot create the cursor for query %1").arg(group.text()));
        return true;
    }, QStringLiteral("Failed to commitTransaction"));
}

// Appends to result as the rows arrive. After a failure the list is emptied, including what it
// held before the call, so that a partial answer is not taken for a full one.
bool KRHistoryManager::changeQuery(QList<KRFileItem>& result, const QString& rootFolderId, int kind,
                                   const QStringList* folderIds)
{
    const bool ok = changeQuery([&result](KRFileItem&& item) { result.append(std::move(item)); }, rootFolderId, kind,
                                folderIds);
    if (!ok)
        result.clear();
    return ok;
}

bool KRHistoryManager::getAddedFiles(QList<KRFileItem>& result, const QString& rootFolderId)
{
    return changeQuery(result, rootFolderId, AddedFiles, nullptr);
}

// Suits large results, as no list is built. onFile runs under the lock and inside the transaction,
// so it must not start an operation here that begins its own.
bool KRHistoryManager::getAddedFiles(const QString& rootFolderId, const std::function<void(KRFileItem&&)>& onFile)
{
    return changeQuery(onFile, rootFolderId, AddedFiles, nullptr);
}

bool KRHistoryManager::getUnfinishedFiles(QList<KRFileItem>& result, const QString& rootFolderId)
{
    return changeQuery(result, rootFolderId, UnfinishedFiles, nullptr);
}

// Limited to files whose ParentId is one of folderIds, that is, files directly in those folders.
bool KRHistoryManager::getUnfinishedFiles(QList<KRFileItem>& result, const QString& rootFolderId,
                                          const QStringList& folderIds)
{
    return changeQuery(result, rootFolderId, UnfinishedFiles, &folderIds);
}

// folderIds may be null and then stands for the whole root. The answer depends on the notes, so it
// has to be asked before the scan table is cleared.
bool KRHistoryManager::getUnfinishedFilesNotWrittenByScan(QList<KRFileItem>& result, const QString& rootFolderId,
                                                          const QStringList* folderIds)
{
    return changeQuery(result, rootFolderId, UnfinishedFilesNotWrittenByScan, folderIds);
}

// Covers the whole root, so a scan that visited just some folders needs the form with folderIds:
// files in the others were neither noted nor listed and would come back as deleted.
bool KRHistoryManager::getDeletedFiles(QList<KRFileItem>& result, const QString& rootFolderId)
{
    return changeQuery(result, rootFolderId, DeletedFiles, nullptr);
}

bool KRHistoryManager::getDeletedFiles(QList<KRFileItem>& result, const QString& rootFolderId,
                                       const QStringList& folderIds)
{
    return changeQuery(result, rootFolderId, DeletedFiles, &folderIds);
}

bool KRHistoryManager::getAttributeChangedFiles(QList<KRFileItem>& result, const QString& rootFolderId)
{
    return changeQuery(result, rootFolderId, AttributeChangedFiles, nullptr);
}

bool KRHistoryManager::getUpdatedFiles(QList<KRFileItem>& result, const QString& rootFolderId)
{
    return changeQuery(result, rootFolderId, UpdatedFiles, nullptr);
}

// The URL, transaction and upload time of the items are not stored. True means committed; rows
// that were refused, a known path for instance, are just logged.
bool KRHistoryManager::addFileItems(const QList<KRFileItem>& items, const QString& rootFolderId)
{
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (rootFolderId.isNull())
            fail(QStringLiteral("NULL rootFolderId"));
    };
    return inTransaction(checkArguments, [&] {
        const QString T = hashFilesTableNameForRootFolder(rootFolderId);
        insertFileItems(items, T, QStringLiteral("Failed to add file item to DB.sql statement=%1, res=%2"), false);
        return true;
    });
}

// Unlike the batch form this stores the item's URL and transaction, and it answers false when the
// row was refused. The upload time is still written as NULL.
bool KRHistoryManager::addFileItem(const KRFileItem& item, const QString& rootFolderId)
{
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (rootFolderId.isNull())
            fail(QStringLiteral("NULL rootFolderId"));
        if (item.getPath().isNull())
            fail(QStringLiteral("NULL fileItem path"));
    };
    return inTransaction(checkArguments, [&] {
        const QString T = hashFilesTableNameForRootFolder(rootFolderId);
        const KRSqlStatement insert = fileInsertStatement(T, item, true);
        const bool inserted = execute(insert);
        if (!inserted)
            KR_LOG_ERROR(
                QStringLiteral("Failed to add file item to DB.sql statement=%1, res=%2").arg(insert.text()).arg(0));
        return inserted;
    });
}

// path comes without the "_", which is added here, and matches without regard to ASCII case.
// nullopt stands for a path that is not recorded as well as for a failed query; the log tells them
// apart.
std::optional<KRFileItem> KRHistoryManager::getFileByPath(const QString& path, const QString& rootFolderId)
{
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (rootFolderId.isNull())
            fail(QStringLiteral("NULL rootFolderId"));
    };
    return inTransaction(checkArguments, [&] {
        const QString T = hashFilesTableNameForRootFolder(rootFolderId);
        KRSqlStatement select(QStringLiteral("SELECT %1.* FROM %1 WHERE %1.Path=").arg(T));
        select.text(QLatin1Char('_') + path);
        QList<QVariantMap> rows;
        if (!query(select, &rows))
            fail(QStringLiteral("Failed to get fileItem for path %1 and rootFolderId = %2").arg(path, rootFolderId));
        std::optional<KRFileItem> item;
        if (!rows.isEmpty())
            item = KRFileItem::fileItemWithResultRow(rows.first(), T);
        return item;
    });
}

// The columns are written in a fixed order, so one mask gives the same SQL for each item and
// StatementCache can reuse the statement. Path is the key of the WHERE part and cannot be changed
// here. A mask with none of these bits gives an empty statement.
KRSqlStatement KRHistoryManager::fileUpdateStatement(const QString& table, const KRFileItem& item, quint32 mask,
                                                     bool withText)
{
    const QString sql = QStringLiteral("UPDATE %1 SET ").arg(table);
    KRSqlStatement update = withText ? KRSqlStatement(sql) : KRSqlStatement::withoutText(sql);
    bool any = false;
    // Each chosen piece ends with a comma, which chop below takes off the last one.
    auto number = [&](quint32 bit, const char* column, const QVariant& value) {
        if (!(mask & bit))
            return;
        update.append(QString::fromLatin1(column) + QLatin1Char('=')).number(value).append(QStringLiteral(","));
        any = true;
    };
    auto text = [&](quint32 bit, const char* column, const QString& value) {
        if (!(mask & bit))
            return;
        update.append(QString::fromLatin1(column) + QLatin1Char('=')).text(value).append(QStringLiteral(","));
        any = true;
    };
    number(kFileTimestamp, "Timestamp", item.getTimestamp());
    number(kFileLastUploadTimestamp, "LastUploadTimestamp", item.getLastUploadTimestamp());
    number(kFilePOSIXPermissions, "POSIXPermissions", item.getPOSIXPermissions());
    number(kFileMacAttributes, "MacAttributes", item.getMacAttributes());
    number(kFileChangeType, "FileChangeType", item.getFileChangeType());
    number(kFileBackupState, "BackupState", item.getBackupState());
    text(kFileURL, "URL", item.getURL());
    text(kFileTransaction, "FileTransaction", item.getTransaction());
    text(kFileParentId, "ParentId", item.getParentId());
    number(kFileSize, "FileSize", qulonglong(item.getSize()));
    if (!any)
        return KRSqlStatement();
    update.chop();
    update.append(QStringLiteral(" WHERE %1.Path=").arg(table)).text(QLatin1Char('_') + item.getPath());
    return update;
}

// Changes an existing row and does not create one: a path that is not recorded gives false and a
// warning.
bool KRHistoryManager::updateFileItem(const KRFileItem& item, const QString& rootFolderId, quint32 mask)
{
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (rootFolderId.isNull())
            fail(QStringLiteral("NULL rootFolderId"));
        if (item.getPath().isNull())
            fail(QStringLiteral("NULL fileItem path"));
    };
    return inTransaction(checkArguments, [&] {
        const QString T = hashFilesTableNameForRootFolder(rootFolderId);
        const KRSqlStatement update = fileUpdateStatement(T, item, mask);
        if (update.isEmpty())
            fail(QStringLiteral("No field to update for file with path %1").arg(item.getPath()));
        const bool changed = executeOneRowWrite(
            update,
            [&] {
                return QStringLiteral("Failed to update file item with path %1 to DB.\nLast DB error = %2.\nSQL "
                                      "Query looks like this: %3.")
                    .arg(item.getPath(), lastDbError(), update.text());
            },
            QStringLiteral("No file item with path %1 to update in the DB").arg(item.getPath()));
        return changed;
    });
}

bool KRHistoryManager::updateFileItems(const QList<KRFileItem>& items, const QString& rootFolderId, quint32 mask)
{
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (rootFolderId.isNull())
            fail(QStringLiteral("NULL rootFolderId"));
    };
    return inTransaction(checkArguments, [&] {
        const QString T = hashFilesTableNameForRootFolder(rootFolderId);
        StatementCache statements(m_historyDb.get());
        for (const KRFileItem& item : items) {
            // Built without its readable text, which is not needed to run it; the log line below
            // makes its own.
            const KRSqlStatement update = fileUpdateStatement(T, item, mask, false);
            if (update.isEmpty()) {
                KR_LOG_WARN(QStringLiteral("No field to update for file with path %1").arg(item.getPath()));
                continue;
            }
            KR_LOG_DEBUG(fileUpdateStatement(T, item, mask).text());
            int changes = 0;
            // One item that fails or has no row does not stop the others, so the method's true
            // means that the batch was committed.
            if (!statements.run(update, &changes))
                KR_LOG_ERROR(QStringLiteral("Failed to update file item with path %1 to DB").arg(item.getPath()));
            else if (changes == 0)
                KR_LOG_WARN(QStringLiteral("No file item with path %1 to update in the DB").arg(item.getPath()));
        }
        return true;
    });
}

bool KRHistoryManager::addOrUpdateFileItem(KRFileItem& item, const QString& rootFolderId, quint32 mask)
{
    // The list holds a copy, so the change type chosen by addOrUpdate has to be copied back to the
    // caller's item.
    QList<KRFileItem> items{item};
    const bool ok = addOrUpdate(items, rootFolderId, mask, true);
    item.setFileChangeType(items.first().getFileChangeType());
    return ok;
}

bool KRHistoryManager::addOrUpdateFileItems(QList<KRFileItem>& items, const QString& rootFolderId, quint32 mask)
{
    return addOrUpdate(items, rootFolderId, mask, false);
}

// Looks each path up first. A new one is inserted with type Add and all its fields, whatever the
// mask; a known one gets type Edit and the fields of the mask. The items keep the type set here
// even if the transaction is rolled back later. A lookup that fails ends the whole batch, while a
// refused write is logged and the next item follows.
bool KRHistoryManager::addOrUpdate(QList<KRFileItem>& items, const QString& rootFolderId, quint32 mask, bool single)
{
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (rootFolderId.isNull())
            fail(QStringLiteral("NULL rootFolderId"));
        if (single && items.first().getPath().isNull())
            fail(QStringLiteral("NULL fileItem path"));
    };
    return inTransaction(checkArguments, [&] {
        const QString T = hashFilesTableNameForRootFolder(rootFolderId);
        bool written = true;
        StatementCache statements(m_historyDb.get());
        for (KRFileItem& item : items) {
            // Met in a batch alone; the single form has already refused such an item in
            // checkArguments.
            if (item.getPath().isNull()) {
                KR_LOG_ERROR(QStringLiteral("Failed to add file item to DB: the item has no path"));
                written = false;
                continue;
            }
            KRSqlStatement select(QStringLiteral("SELECT * FROM %1 WHERE Path=").arg(T));
            select.text(QLatin1Char('_') + item.getPath());
            QList<QVariantMap> rows;
            if (!statements.run(select, nullptr, &rows))
                fail(QStringLiteral("Failed to get cursor for path %1 and rootFolderId = %2")
                         .arg(item.getPath(), rootFolderId));
            if (rows.isEmpty()) {
                item.setFileChangeType(KRFileItem::kChangeAdd);
                const KRSqlStatement insert = fileInsertStatement(T, item, true);
                if (!statements.run(insert)) {
                    written = false;
                    KR_LOG_ERROR(QStringLiteral("Failed to add file item to DB.sql statement=%1, res=%2")
                                     .arg(insert.text())
                                     .arg(0));
                }
            } else {
                item.setFileChangeType(KRFileItem::kChangeEdit);
                int changes = 0;
                // The change type is added to the mask because it was set just above; the stored
                // row has to show it even when the caller did not ask for it.
                if (!statements.run(fileUpdateStatement(T, item, mask | kFileChangeType), &changes)
                    || changes == 0) {
                    written = false;
                    KR_LOG_ERROR(QStringLiteral("Failed to update file item to DB"));
                }
            }
        }
        // A batch answers whether it was committed; the single form whether its row was written.
        return single ? written : true;
    });
}

// The paths come without the "_". One that is not recorded is logged and passed over, and the rest
// are still deleted in the same transaction.
bool KRHistoryManager::deleteFilesByPath(const QStringList& paths, const QString& rootFolderId)
{
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (rootFolderId.isNull())
            fail(QStringLiteral("NULL rootFolderId"));
    };
    return inTransaction(checkArguments, [&] {
        const QString T = hashFilesTableNameForRootFolder(rootFolderId);
        StatementCache statements(m_historyDb.get());
        for (const QString& path : paths) {
            KRSqlStatement remove(QStringLiteral("DELETE FROM %1 WHERE Path=").arg(T));
            remove.text(QLatin1Char('_') + path);
            int changes = 0;
            if (!statements.run(remove, &changes))
                KR_LOG_ERROR(QStringLiteral("Failed to update file item to DB"));
            else if (changes == 0)
                KR_LOG_WARN(QStringLiteral("No file item with path %1 to delete in the DB").arg(path));
        }
        return true;
    });
}

// Unlike the list form it answers false when no row had the path, so the caller can tell that
// nothing was deleted.
bool KRHistoryManager::singleFileDelete(const QString& path, const QString& rootFolderId)
{
    std::unique_lock locker(m_theLock);
    const auto checkArguments = [&] {
        if (rootFolderId.isNull())
            fail(QStringLiteral("NULL rootFolderId"));
    };
    return inTransaction(checkArguments, [&] {
        const QString T = hashFilesTableNameForRootFolder(rootFolderId);
        KRSqlStatement remove(QStringLiteral("DELETE FROM %1 WHERE Path=").arg(T));
        remove.text(QLatin1Char('_') + path);
        const bool changed =
            executeOneRowWrite(remove, [] { return QStringLiteral("Failed to update file item to DB"); },
                               QStringLiteral("No file item with path %1 to delete in the DB").arg(path));
        return changed;
    });
}

// The row is found by the item's path; its row id and other fields play no part.
bool KRHistoryManager::removeFileItem(const KRFileItem& item, const QString& rootFolderId)
{
    return singleFileDelete(item.getPath(), rootFolderId);
}

bool KRHistoryManager::removeFileByPath(const QString& path, const QString& rootFolderId)
{
    return singleFileDelete(path, rootFolderId);
}
