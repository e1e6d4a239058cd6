#pragma once

#include "monitor/db/KRSqlStatement.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <list>

struct sqlite3;
struct sqlite3_stmt;

// A result row: "<table>.<column>" (the table the column was selected from) to the
// value converted by the column's declared type; NULL is a null QVariant.
using KRResultRow = QVariantMap;
// Takes each result row as it is read. The row is only valid during the call (the same
// map is filled again for the next row); copy it to keep it.
using KRRowHandler = std::function<void(const KRResultRow&)>;

// A result row in column order, for large results: the same keys and values as a
// KRResultRow without a map filled for every row. Valid during the call only.
class KRResultColumns {
public:
    explicit KRResultColumns(const QList<QString>& keys);
    // The value under "<table>.<column>"; null when the row has no such column.
    const QVariant* find(const QString& key) const;
    // As QVariantMap::value: a null QVariant for a missing key.
    QVariant value(const QString& key) const;
    QVariantList& values() { return m_values; }

private:
    QHash<QString, qsizetype> m_index;
    QVariantList m_values;
};
using KRColumnsHandler = std::function<void(const KRResultColumns&)>;

// The history database's one connection: statements prepared with bound values, rows
// read whole, and the engine's busy waits (3000 ms per statement, 1000 ms for BEGIN,
// tried again for as long as the engine reports the database busy). Not thread-safe:
// its owner serialises every use.
class KRSQLiteConnection {
public:
    explicit KRSQLiteConnection(QString path);
    ~KRSQLiteConnection();
    KRSQLiteConnection(const KRSQLiteConnection&) = delete;
    KRSQLiteConnection& operator=(const KRSQLiteConnection&) = delete;

    const QString& path() const { return m_path; }
    // Opens (creating a missing file). False with the error kept on failure.
    bool open();
    bool isOpen() const { return m_db != nullptr; }
    // Closes the handle; false (handle kept) when the engine refuses.
    bool close();

    // Runs a statement that gives no rows; *changes gets the rows it changed.
    bool exec(const KRSqlStatement& statement, int* changes = nullptr);
    bool exec(const QString& sql) { return exec(KRSqlStatement(sql)); }
    // Runs a query and reads every row before answering.
    bool query(const KRSqlStatement& statement, QList<KRResultRow>* rows);
    // Runs a query and hands each row to onRow, in column order, as it is read, so that a
    // large result is never held whole.
    bool queryColumns(const KRSqlStatement& statement, const KRColumnsHandler& onRow);

    bool begin();
    bool commit();
    bool rollback();
    bool inTransaction() const;

    // A function of two arguments (an integer and a text) that statements may call, true
    // or false for each pair; kept until the connection closes.
    using RowTest = std::function<bool(qint64, QByteArrayView)>;
    bool addRowTest(const char* name, RowTest test);

    qint64 lastInsertRowId() const;
    QString lastErrorText() const;
    // The engine's primary result code of the last failure (SQLITE_NOTADB, ...).
    int lastErrorCode() const { return m_lastCode; }

    // A statement prepared once and run with new values many times (the per-file
    // statements of a batch).
    class Prepared {
    public:
        Prepared(KRSQLiteConnection& connection, const QString& sql);
        ~Prepared();
        Prepared(const Prepared&) = delete;
        Prepared& operator=(const Prepared&) = delete;
        bool isValid() const { return m_stmt != nullptr; }
        bool run(const QVariantList& values, int* changes = nullptr, QList<KRResultRow>* rows = nullptr);
        bool runColumns(const QVariantList& values, const KRColumnsHandler& onRow);

        // For the rows of a large batch, without a value list per row: every placeholder
        // is bound by its position (from 1), then runBound runs the statement once. A
        // failed binding makes runBound fail. A null text is bound as NULL.
        void bindNull(int index);
        void bindText(int index, const QString& text);
        // UTF-8 bytes bound without a copy: they must stay in place until the statement
        // has run and the placeholder is bound again.
        void bindUtf8(int index, QByteArrayView utf8);
        void bindReal(int index, double value);
        void bindInteger(int index, qint64 value);
        bool runBound(int* changes = nullptr);
        // Runs the bound statement up to its first row, read through the column readers
        // until reset(); false, already reset, when there is none or it failed.
        bool firstRow();
        // After firstRow: the next row, or false, reset, when there is none or it failed.
        bool nextRow();
        bool isNumber(int column) const;
        bool isInteger(int column) const;
        double real(int column) const;
        qint64 integer(int column) const;
        QByteArrayView utf8(int column) const;
        void reset();

    private:
        void noteBinding(int rc);
        // A step's result: true on a row; else the statement reset, an error noted.
        bool stepped(int rc);

        KRSQLiteConnection& m_connection;
        sqlite3_stmt* m_stmt = nullptr;
        int m_bindingFailure = 0;
    };

private:
    friend class Prepared;
    sqlite3_stmt* prepare(const QString& sql);
    bool step(sqlite3_stmt* stmt, const QVariantList& values, int* changes, QList<KRResultRow>* rows);
    bool step(sqlite3_stmt* stmt, const QVariantList& values, int* changes, const KRRowHandler& onRow,
              const KRColumnsHandler& onColumns = nullptr);
    // Runs a statement whose values are bound.
    bool stepBound(sqlite3_stmt* stmt, int* changes, const KRRowHandler& onRow,
                   const KRColumnsHandler& onColumns = nullptr);
    void noteError(int code);

    QString m_path;
    sqlite3* m_db = nullptr;
    std::list<RowTest> m_rowTests;
    int m_lastCode = 0;
    QString m_lastError;
};
