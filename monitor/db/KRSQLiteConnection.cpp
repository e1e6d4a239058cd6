/*
 * Wraps one SQLite handle and turns column values into QVariants according to the declared column
 * types. The exec and query calls compile a short-lived Prepared, whose run goes through step,
 * which binds a value list, to stepBound, which runs the statement and hands out rows. A caller
 * may also keep a Prepared, bind its parameters one at a time and walk the rows itself. Failures
 * of SQLite calls are kept as the connection's last code and text. A Prepared refers to its
 * connection and must not outlive it, and the handle is opened without SQLite's own locking, so
 * one thread at a time may use it.
 */
#include "monitor/db/KRSQLiteConnection.h"

#include "monitor/db/KRDbItem.h"

#include <QByteArray>

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Both time-outs are milliseconds for sqlite3_busy_timeout; begin() switches to the shorter one
// and back.
constexpr int kStatementBusyTimeout = 3000;
constexpr int kBeginBusyTimeout = 1000;
constexpr int kStatementJournalInMemory = 4 * 1024 * 1024;

QString utf8Text(const unsigned char* text, int bytes)
{
    // SQLite returns a null pointer for an empty blob, for instance; the answer is an empty string
    // rather than a null one, so the value does not pass for a missing one.
    if (!text)
        return QStringLiteral("");
    return QString::fromUtf8(reinterpret_cast<const char*>(text), bytes);
}

// How a column's values are read, by its declared type; the same for every row.
enum class ColumnKind { Text, Number, Boolean, Date, Container, Untyped, Other };

ColumnKind columnKind(sqlite3_stmt* stmt, int i)
{
    // Null for an expression such as count(*), which therefore becomes Untyped. The comparisons
    // are case-sensitive, so a column declared "integer" counts as Other and is read as text.
    const char* declared = sqlite3_column_decltype(stmt, i);
    const QByteArray type = declared ? QByteArray(declared).trimmed() : QByteArray();
    if (type.startsWith("QLString"))
        return ColumnKind::Text;
    if (type == "QLNumber" || type.startsWith("INTEGER"))
        return ColumnKind::Number;
    if (type == "QLBoolean")
        return ColumnKind::Boolean;
    if (type == "QLDateTime")
        return ColumnKind::Date;
    if (type == "QLContainer")
        return ColumnKind::Container;
    return type.isEmpty() ? ColumnKind::Untyped : ColumnKind::Other;
}

QVariant columnValue(sqlite3_stmt* stmt, int i, ColumnKind columnKind)
{
    // Taken before any value is fetched: fetching text can convert the value in place, after which
    // SQLite no longer defines what the type call returns.
    const int kind = sqlite3_column_type(stmt, i);
    if (kind == SQLITE_NULL)
        return QVariant();
    auto asText = [&]() -> QString {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        // Text first, length second: the first call may convert the value to UTF-8, and the length
        // has to be that of the converted text.
        return utf8Text(text, sqlite3_column_bytes(stmt, i));
    };
    auto asNumber = [&]() -> QVariant {
        if (kind == SQLITE_INTEGER)
            return QVariant(qlonglong(sqlite3_column_int64(stmt, i)));
        if (kind == SQLITE_FLOAT)
            return QVariant(sqlite3_column_double(stmt, i));
        // SQLite lets a number column hold text; it is passed on as text for the record's setters
        // to parse.
        return QVariant(asText());
    };
    switch (columnKind) {
    case ColumnKind::Text:
        if (kind == SQLITE_TEXT)
            return QVariant(KRSqlStatement::textFromStoredForm(asText()));
        // By SQLite's rules the name QLString gives a column numeric affinity, so text made only
        // of digits, such as "123", may be kept as an integer. It comes back here as plain text
        // without the stored-form conversion.
        return QVariant(asText());
    case ColumnKind::Number:
        return asNumber();
    case ColumnKind::Boolean:
        if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT)
            return QVariant(int(sqlite3_column_int64(stmt, i)));
        return QVariant(asText().trimmed().toInt());
    case ColumnKind::Date: {
        const QDateTime date = KRDbItem::dateFromStoredText(asText());
        // Text that is no readable date gives the same invalid variant as NULL.
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case ColumnKind::Container: {
        if (kind == SQLITE_BLOB) {
            const void* bytes = sqlite3_column_blob(stmt, i);
            // The bytes are copied because SQLite's pointer lasts only until the next step or
            // reset.
            return QVariant(QByteArray(static_cast<const char*>(bytes), sqlite3_column_bytes(stmt, i)));
        }
        QString text = asText();
        // The text form is Base64, with or without an X'...' wrapper. "X'QUJD'" has 7 characters,
        // so mid(2, 4) leaves "QUJD", which decodes to the bytes "ABC".
        if (text.startsWith(QLatin1String("X'")) && text.endsWith(QLatin1Char('\'')))
            text = text.mid(2, text.size() - 3);
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    }
    case ColumnKind::Untyped:
        return kind == SQLITE_TEXT ? QVariant(asText()) : asNumber();
    case ColumnKind::Other:
        break;
    }
    return QVariant(asText());
}

// Uses the real table and column names, not the aliases: "SELECT r.Path AS p FROM RootFolders r"
// gives "RootFolders.Path". An expression has neither, so its result name is the key. Joining a
// table to itself yields equal keys.
QString columnKey(sqlite3_stmt* stmt, int i)
{
    const char* table = sqlite3_column_table_name(stmt, i);
    const char* column = sqlite3_column_origin_name(stmt, i);
    if (table && column)
        return QString::fromUtf8(table) + QLatin1Char('.') + QString::fromUtf8(column);
    return QString::fromUtf8(sqlite3_column_name(stmt, i));
}

int bindValue(sqlite3_stmt* stmt, int index, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (value.metaType().id()) {
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when
        // this function returns.
        return sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    // The largest 64-bit value, 18446744073709551615, is stored as -1. A quint32 takes the default
    // branch instead and stays positive, so 0xFFFFFFFF is stored as 4294967295.
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Kept bit for bit: read back as unsigned by the record.
        return sqlite3_bind_int64(stmt, index, sqlite3_int64(value.toULongLong()));
    case QMetaType::Bool:
        return sqlite3_bind_int64(stmt, index, value.toBool() ? 1 : 0);
    default:
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    }
}

}

KRSQLiteConnection::KRSQLiteConnection(QString path) : m_path(std::move(path)) {}

KRSQLiteConnection::~KRSQLiteConnection()
{
    // Unlike sqlite3_close in close(), this form accepts statements that are still open and frees
    // the handle once the last of them is finalized.
    if (m_db)
        sqlite3_close_v2(m_db);
}

bool KRSQLiteConnection::open()
{
    if (m_db)
        return true;
    // A statement that writes many rows keeps the pages it changes in a statement journal
    // until it has run; kept in memory up to a bound, the journal costs no file writes.
    // The setting is the process's and takes effect only before the library's first use.
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalInMemory); });
    const QByteArray file = m_path.toUtf8();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                       | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        m_lastCode = rc;
        // SQLite usually hands back a handle even when opening fails. It carries the message and
        // still has to be closed; it is null only when memory ran out.
        m_lastError = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (db)
            sqlite3_close_v2(db);
        return false;
    }
    // With extended codes off, results are plain codes, which the comparisons with SQLITE_BUSY and
    // SQLITE_LOCKED rely on.
    sqlite3_extended_result_codes(db, 0);
    sqlite3_busy_timeout(db, kStatementBusyTimeout);
    m_db = db;
    return true;
}

// Makes a C++ predicate callable from SQL as name(integer, text), answering 1 or 0. The text view
// it receives is good only during the call, and NULL arrives as an empty view.
bool KRSQLiteConnection::addRowTest(const char* name, RowTest test)
{
    if (!m_db)
        return false;
    // SQLite keeps the address of this stored element, so m_rowTests must be a container that does
    // not move its elements when it grows, and the element must stay as long as the function can
    // be called.
    m_rowTests.push_back(std::move(test));
    const auto call = [](sqlite3_context* context, int, sqlite3_value** arguments) {
        const auto* test = static_cast<const RowTest*>(sqlite3_user_data(context));
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[1]));
        const QByteArrayView bytes(text ? text : "", sqlite3_value_bytes(arguments[1]));
        sqlite3_result_int(context, (*test)(sqlite3_value_int64(arguments[0]), bytes) ? 1 : 0);
    };
    const int rc = sqlite3_create_function_v2(m_db, name, 2, SQLITE_UTF8, &m_rowTests.back(), call, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK) {
        noteError(rc);
        m_rowTests.pop_back();
        return false;
    }
    return true;
}

bool KRSQLiteConnection::close()
{
    if (!m_db)
        return true;
    // Refuses while a statement is not finalized. The handle then stays open and m_db is kept, so
    // the call can be repeated once the statements are gone.
    const int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK) {
        noteError(rc);
        return false;
    }
    m_db = nullptr;
    return true;
}

void KRSQLiteConnection::noteError(int code)
{
    // The low byte is the primary code: 517, a busy snapshot, becomes 5, SQLITE_BUSY. The message
    // describes the handle's latest call, so this must run before another call on it, a reset
    // included.
    m_lastCode = code & 0xFF;
    m_lastError = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
}

// Waits without limit, trying again every 10 ms, while the database is busy or locked; other
// errors return null at once. The caller owns the statement and must finalize it. Only the first
// statement in the text is compiled, and text without one gives null without an error being noted.
sqlite3_stmt* KRSQLiteConnection::prepare(const QString& sql)
{
    if (!m_db) {
        m_lastCode = SQLITE_MISUSE;
        m_lastError = QStringLiteral("database is not open");
        return nullptr;
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    for (;;) {
        const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
        if (rc == SQLITE_OK)
            return stmt;
        noteError(rc);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool KRSQLiteConnection::step(sqlite3_stmt* stmt, const QVariantList& values, int* changes,
                              QList<KRResultRow>* rows)
{
    QList<KRResultRow> result;
    const bool ok = step(stmt, values, changes, [&result](const KRResultRow& row) { result << row; });
    // Rows are gathered apart and handed over only on success, so a failure halfway leaves the
    // caller's list as it was.
    if (ok && rows)
        *rows = std::move(result);
    return ok;
}

bool KRSQLiteConnection::step(sqlite3_stmt* stmt, const QVariantList& values, int* changes, const KRRowHandler& onRow,
                              const KRColumnsHandler& onColumns)
{
    // SQLite refuses to bind to a statement in mid-run, so the reset comes first. A reset keeps
    // the old bindings, hence the clearing: with a shorter value list the remaining parameters are
    // NULL, not left over from the previous run.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (int i = 0; i < values.size(); ++i) {
        // Parameters count from 1, the list from 0. A list longer than the parameters fails here,
        // before anything has run.
        const int rc = bindValue(stmt, i + 1, values.at(i));
        if (rc != SQLITE_OK) {
            noteError(rc);
            return false;
        }
    }
    return stepBound(stmt, changes, onRow, onColumns);
}

bool KRSQLiteConnection::stepBound(sqlite3_stmt* stmt, int* changes, const KRRowHandler& onRow,
                                   const KRColumnsHandler& onColumns)
{
    // The keys are the same for every row: made once, shared by the rows.
    const int count = onRow || onColumns ? sqlite3_column_count(stmt) : 0;
    QList<QString> keys;
    std::vector<ColumnKind> kinds;
    keys.reserve(count);
    kinds.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        keys << columnKey(stmt, i);
        kinds.push_back(columnKind(stmt, i));
    }
    KRResultRow row;
    std::optional<KRResultColumns> columns;
    if (onColumns)
        columns.emplace(keys);
    qsizetype delivered = 0;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            if (onColumns) {
                // The same object is refilled for each row, so a handler must copy what it wants
                // to keep.
                QVariantList& values = columns->values();
                for (int i = 0; i < count; ++i)
                    values[i] = columnValue(stmt, i, kinds[size_t(i)]);
                onColumns(*columns);
            } else if (onRow) {
                // The keys do not change between rows, so each insert replaces the previous row's
                // value and nothing stale remains.
                for (int i = 0; i < count; ++i)
                    row.insert(keys.at(i), columnValue(stmt, i, kinds[size_t(i)]));
                onRow(row);
            }
            ++delivered;
            continue;
        }
        if (rc == SQLITE_DONE)
            break;
        // Noted before the reset, while the handle still holds the message.
        noteError(rc);
        sqlite3_reset(stmt);
        // A retry starts over from the first row. Once a row has been stepped over, that would
        // deliver it twice, so a busy result then counts as a failure. Bindings survive the reset,
        // so the retry uses the same values.
        if (rc == SQLITE_BUSY && delivered == 0) {
            // Another process holds the file: the busy time-out has waited; try again
            // for as long as it stays busy.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        return false;
    }
    // SQLite updates this count only for INSERT, UPDATE and DELETE; after another kind of
    // statement it is still the count of the last such one.
    if (changes)
        *changes = sqlite3_changes(m_db);
    // Ends the run and releases its read lock; without it an idle statement could keep other
    // connections from writing.
    sqlite3_reset(stmt);
    return true;
}

// Compiles the text anew on each call; for a statement run many times, keep a Prepared instead.
bool KRSQLiteConnection::exec(const KRSqlStatement& statement, int* changes)
{
    Prepared prepared(*this, statement.sql());
    return prepared.isValid() && prepared.run(statement.values(), changes);
}

bool KRSQLiteConnection::query(const KRSqlStatement& statement, QList<KRResultRow>* rows)
{
    Prepared prepared(*this, statement.sql());
    return prepared.isValid() && prepared.run(statement.values(), nullptr, rows);
}

bool KRSQLiteConnection::queryColumns(const KRSqlStatement& statement, const KRColumnsHandler& onRow)
{
    Prepared prepared(*this, statement.sql());
    return prepared.isValid() && prepared.runColumns(statement.values(), onRow);
}

KRResultColumns::KRResultColumns(const QList<QString>& keys)
{
    // A key named twice answers with its last column, as the row map keeps it.
    for (qsizetype i = 0; i < keys.size(); ++i)
        m_index.insert(keys.at(i), i);
    m_values.resize(keys.size());
}

// Null means that no such column was selected, whereas a column holding NULL gives a pointer to an
// invalid variant; value() answers both alike. The pointer shows the next row's value once that
// row is read.
const QVariant* KRResultColumns::find(const QString& key) const
{
    const auto found = m_index.constFind(key);
    return found == m_index.constEnd() ? nullptr : &m_values.at(*found);
}

QVariant KRResultColumns::value(const QString& key) const
{
    const QVariant* found = find(key);
    return found ? *found : QVariant();
}

bool KRSQLiteConnection::begin()
{
    if (!m_db) {
        m_lastCode = SQLITE_MISUSE;
        m_lastError = QStringLiteral("database is not open");
        return false;
    }
    sqlite3_busy_timeout(m_db, kBeginBusyTimeout);
    bool ok = false;
    for (;;) {
        // DEFERRED takes no lock yet; the first read or write does. Inside an open transaction
        // BEGIN fails with an error other than busy, so the loop ends with false and the outer
        // transaction goes on.
        ok = exec(QStringLiteral("BEGIN DEFERRED TRANSACTION;"));
        if (ok || m_lastCode != SQLITE_BUSY)
            break;
        if (sqlite3_get_autocommit(m_db) == 0)
            exec(QStringLiteral("ROLLBACK TRANSACTION;"));
    }
    sqlite3_busy_timeout(m_db, kStatementBusyTimeout);
    return ok;
}

bool KRSQLiteConnection::commit()
{
    // Some errors make SQLite roll back by itself, so a transaction that was begun may already be
    // gone here.
    if (!inTransaction()) {
        m_lastCode = SQLITE_ERROR;
        m_lastError = QStringLiteral("cannot commit - no transaction is active");
        return false;
    }
    return exec(QStringLiteral("COMMIT TRANSACTION;"));
}

bool KRSQLiteConnection::rollback()
{
    // Returns without touching the last error, so the cause of an earlier failure can still be
    // read.
    if (!inTransaction())
        return false;
    return exec(QStringLiteral("ROLLBACK TRANSACTION;"));
}

bool KRSQLiteConnection::inTransaction() const
{
    // SQLite switches autocommit off between BEGIN and the end of the transaction, so 0 means one
    // is open.
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

qint64 KRSQLiteConnection::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

QString KRSQLiteConnection::lastErrorText() const
{
    return m_lastError;
}

// A failed compile leaves m_stmt null and its error in the connection. Binding and running then
// fail quietly, but the column readers do not test for it: use them only after firstRow or nextRow
// has returned true.
KRSQLiteConnection::Prepared::Prepared(KRSQLiteConnection& connection, const QString& sql)
    : m_connection(connection), m_stmt(connection.prepare(sql))
{
}

KRSQLiteConnection::Prepared::~Prepared()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

bool KRSQLiteConnection::Prepared::run(const QVariantList& values, int* changes, QList<KRResultRow>* rows)
{
    if (!m_stmt)
        return false;
    return m_connection.step(m_stmt, values, changes, rows);
}

bool KRSQLiteConnection::Prepared::runColumns(const QVariantList& values, const KRColumnsHandler& onRow)
{
    if (!m_stmt)
        return false;
    return m_connection.step(m_stmt, values, nullptr, nullptr, onRow);
}

// The bind methods return nothing; the first failure is kept here until firstRow or runBound
// reports it and clears it.
void KRSQLiteConnection::Prepared::noteBinding(int rc)
{
    if (rc != SQLITE_OK && m_bindingFailure == SQLITE_OK)
        m_bindingFailure = rc;
}

void KRSQLiteConnection::Prepared::bindNull(int index)
{
    noteBinding(m_stmt ? sqlite3_bind_null(m_stmt, index) : SQLITE_MISUSE);
}

void KRSQLiteConnection::Prepared::bindText(int index, const QString& text)
{
    // A null string is stored as NULL, an empty one as empty text.
    if (text.isNull()) {
        bindNull(index);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    noteBinding(m_stmt ? sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT)
                       : SQLITE_MISUSE);
}

void KRSQLiteConnection::Prepared::bindUtf8(int index, QByteArrayView utf8)
{
    // An empty view may carry no pointer at all; it is still a text, never NULL.
    const char* bytes = utf8.data() ? utf8.data() : "";
    // SQLITE_STATIC means SQLite does not copy: the caller's bytes must stay in place and
    // unchanged until the run is over and the parameter is bound anew.
    noteBinding(m_stmt ? sqlite3_bind_text(m_stmt, index, bytes, int(utf8.size()), SQLITE_STATIC) : SQLITE_MISUSE);
}

bool KRSQLiteConnection::Prepared::firstRow()
{
    const int failure = m_bindingFailure;
    m_bindingFailure = SQLITE_OK;
    // A binding failure takes the place of the step, so the statement never runs with a parameter
    // missing. False may mean no rows or an error; only an error changes the connection's last
    // code.
    return m_stmt && stepped(failure != SQLITE_OK ? failure : sqlite3_step(m_stmt));
}

bool KRSQLiteConnection::Prepared::nextRow()
{
    // There is no retry loop as in stepBound: a file still busy after the time-out ends the walk
    // as an error.
    return m_stmt && stepped(sqlite3_step(m_stmt));
}

bool KRSQLiteConnection::Prepared::stepped(int rc)
{
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        m_connection.noteError(rc);
    // Resetting at the end or on an error makes the statement ready for new bindings. A caller
    // that stops before the last row has to call reset() itself.
    sqlite3_reset(m_stmt);
    return false;
}

bool KRSQLiteConnection::Prepared::isNumber(int column) const
{
    // Ask this before utf8() on the same column, since fetching the text may convert the value and
    // leave its type undefined.
    const int type = sqlite3_column_type(m_stmt, column);
    return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

bool KRSQLiteConnection::Prepared::isInteger(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER;
}

double KRSQLiteConnection::Prepared::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

qint64 KRSQLiteConnection::Prepared::integer(int column) const
{
    // SQLite converts where needed: 2.9 gives 2, text gives its leading number, and NULL gives 0.
    return sqlite3_column_int64(m_stmt, column);
}

// The view points into SQLite's memory and ends with the next step or reset, so copy what must
// last. NULL and empty text look the same here.
QByteArrayView KRSQLiteConnection::Prepared::utf8(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QByteArrayView(text ? text : "", sqlite3_column_bytes(m_stmt, column));
}

void KRSQLiteConnection::Prepared::reset()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
}

void KRSQLiteConnection::Prepared::bindReal(int index, double value)
{
    // SQLite stores a NaN as NULL.
    noteBinding(m_stmt ? sqlite3_bind_double(m_stmt, index, value) : SQLITE_MISUSE);
}

void KRSQLiteConnection::Prepared::bindInteger(int index, qint64 value)
{
    noteBinding(m_stmt ? sqlite3_bind_int64(m_stmt, index, value) : SQLITE_MISUSE);
}

// For statements whose rows are not wanted: with no handler given, stepBound steps past them and
// still applies its busy retry.
bool KRSQLiteConnection::Prepared::runBound(int* changes)
{
    const int failure = m_bindingFailure;
    m_bindingFailure = SQLITE_OK;
    if (!m_stmt)
        return false;
    // Stops before the first step, so no row is written with a wrong or missing value.
    if (failure != SQLITE_OK) {
        m_connection.noteError(failure);
        sqlite3_reset(m_stmt);
        return false;
    }
    return m_connection.stepBound(m_stmt, changes, nullptr);
}
