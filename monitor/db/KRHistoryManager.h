#pragma once

#include "core/util/KRException.h"
#include "monitor/db/KRFileItem.h"
#include "monitor/db/KRRootFolderItem.h"
#include "monitor/db/KRSqlStatement.h"

#include <QHash>
#include <QList>
#include <mutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class KRResultColumns;

class KRSQLiteConnection;

// The change-history database of one appliance: the RootFolders table, the scan table
// AuxPresentFiles and one file table per root folder, on one SQLite connection.
//
// Locking: every operation holds m_theLock (recursive) for its whole run, so the scan
// threads, the changes-processor workers and the connection thread never interleave
// statements, and an operation's transaction is the only one on the connection. No
// transaction is open between operations.
//
// Failures are answered (NO, nil or a result code) and logged; nothing is thrown out.
class KRHistoryManager {
public:
    static KRHistoryManager* getInstance();
    // The daemon uses the single instance; tests may make their own.
    KRHistoryManager();
    ~KRHistoryManager();
    KRHistoryManager(const KRHistoryManager&) = delete;
    KRHistoryManager& operator=(const KRHistoryManager&) = delete;

    // Root-row update mask.
    static constexpr quint32 kRootPath = 0x1;
    static constexpr quint32 kRootSyncStamp = 0x2;
    static constexpr quint32 kRootAddedDate = 0x4;
    static constexpr quint32 kRootScanTime = 0x8;
    static constexpr quint32 kRootFilter = 0x10;
    static constexpr quint32 kRootOriginalPriority = 0x20;
    static constexpr quint32 kRootCurrentPriority = 0x40;
    static constexpr quint32 kRootSubscriptionType = 0x80;
    static constexpr quint32 kRootMountName = 0x100;
    static constexpr quint32 kRootExists = 0x200;
    static constexpr quint32 kRootMonitorId = 0x400;
    static constexpr quint32 kRootOwnerId = 0x800;
    static constexpr quint32 kRootGroupId = 0x1000;
    static constexpr quint32 kRootShareId = 0x4000;
    static constexpr quint32 kRootShareType = 0x8000;
    static constexpr quint32 kRootExcludedFolders = 0x10000;
    // File-row update mask.
    static constexpr quint32 kFileTimestamp = 0x2;
    static constexpr quint32 kFilePOSIXPermissions = 0x4;
    static constexpr quint32 kFileChangeType = 0x8;
    static constexpr quint32 kFileBackupState = 0x10;
    static constexpr quint32 kFileURL = 0x20;
    static constexpr quint32 kFileParentId = 0x40;
    static constexpr quint32 kFileMacAttributes = 0x80;
    static constexpr quint32 kFileTransaction = 0x100;
    static constexpr quint32 kFileSize = 0x200;
    static constexpr quint32 kFileLastUploadTimestamp = 0x400;

    // Result codes of addRootFolder and removeRootFolder.
    static constexpr int kResultSuccess = 0;
    static constexpr int kResultBadArgument = 2;
    static constexpr int kResultTableNotCreated = 84;
    static constexpr int kResultStatementFailed = 86;
    static constexpr int kResultCommitFailed = 88;

    static const QString kScanTable; // "AuxPresentFiles"
    static const QString kRootFoldersTable; // "RootFolders"

    // Opens or creates the database. A file that is not a database or is damaged is
    // moved aside (never written over) and the open answers NO.
    bool openDb(const QString& path, int synchMode);
    // Commits (saveChanges) or rolls back an open transaction and closes the handle.
    // Waits for a running operation to end first, so it is the clean close for a
    // daemon that is told to stop. NO (handle kept) when the engine refuses to close.
    bool closeDb(bool saveChanges);
    bool isOpen() const;
    void setDbPath(const QString& path);
    QString getDbPath() const;
    // The open connection's PRAGMA synchronous (0 off, 1 normal, 2 full); -1 when closed.
    int synchronousMode();

    QString hashFilesTableNameForRootFolder(const QString& subscriptionId);
    QString hashFoldersTableNameForRootFolder(const QString& subscriptionId);
    bool createIndex(const QString& name, const QString& table, const QString& column, bool unique);
    static QVariantList prepareStringsForQuery(const QVariantList& values);

    // Root folders and the scan table.
    // The stored roots in row order; nullopt on failure.
    std::optional<QList<KRRootFolderItem>> getRootFolders();
    // Stores the root and creates its file table; sets the record's row UID.
    int addRootFolder(KRRootFolderItem& item);
    int removeRootFolder(const KRRootFolderItem& item);
    // NO when nothing was written: no field in the mask, a failed statement, or no row
    // with the record's subscription id.
    bool updateRootFolder(const KRRootFolderItem& item, quint32 mask);
    bool createFilesAuxTable(const QString& table);
    bool clearTableContent(const QString& table);
    bool addFileItemsInAuxTable(const QList<KRFileItem>& items, const QString& table);
    // A block of the files a scan listed in the root: a file whose row in the root's table
    // has the same path, date, mode and attributes is only noted as listed unchanged (the
    // change queries would find nothing for it); the others go to the scan table. The
    // notes are dropped with the scan table's content.
    bool addScannedFiles(const QList<KRFileItem>& items, const QString& rootFolderId);

    // A first scan: whether the root's file table has no row; nullopt when it cannot be read.
    std::optional<bool> hasNoFileRows(const QString& rootFolderId);
    // A block of the files a first scan listed, written straight to the root's table as added
    // files to report (the scan table and its comparison left out): onWritten gets each row
    // written, with its row id. A file whose row is already there goes to the scan table, to
    // be compared as any scan compares it. The rows written are noted until the scan table
    // is emptied.
    bool addFirstScanFiles(const QList<KRFileItem>& items, const QString& rootFolderId,
                           const std::function<void(const KRFileItem&, qint64)>& onWritten);

    // The change queries: append to the result, or empty it and answer NO on failure.
    bool getAddedFiles(QList<KRFileItem>& result, const QString& rootFolderId);
    // The same rows handed to onFile one by one as they are read, for results too large
    // to hold as one list; on NO the caller drops what it was given.
    bool getAddedFiles(const QString& rootFolderId, const std::function<void(KRFileItem&&)>& onFile);
    bool getUnfinishedFiles(QList<KRFileItem>& result, const QString& rootFolderId);
    bool getUnfinishedFiles(QList<KRFileItem>& result, const QString& rootFolderId, const QStringList& folderIds);
    // The unfinished rows but those addFirstScanFiles wrote; in the folders given, or all.
    bool getUnfinishedFilesNotWrittenByScan(QList<KRFileItem>& result, const QString& rootFolderId,
                                            const QStringList* folderIds);
    bool getDeletedFiles(QList<KRFileItem>& result, const QString& rootFolderId);
    bool getDeletedFiles(QList<KRFileItem>& result, const QString& rootFolderId, const QStringList& folderIds);
    bool getAttributeChangedFiles(QList<KRFileItem>& result, const QString& rootFolderId);
    bool getUpdatedFiles(QList<KRFileItem>& result, const QString& rootFolderId);

    // File rows. Batch forms skip (and log) a record whose statement fails and answer
    // whether the batch was committed; single forms answer NO when their statement
    // failed or changed no row.
    bool addFileItems(const QList<KRFileItem>& items, const QString& rootFolderId);
    bool addFileItem(const KRFileItem& item, const QString& rootFolderId);
    std::optional<KRFileItem> getFileByPath(const QString& path, const QString& rootFolderId);
    bool updateFileItem(const KRFileItem& item, const QString& rootFolderId, quint32 mask);
    bool updateFileItems(const QList<KRFileItem>& items, const QString& rootFolderId, quint32 mask);
    // Sets the record's change type: 2 when it was added, 1 when it was updated.
    bool addOrUpdateFileItem(KRFileItem& item, const QString& rootFolderId, quint32 mask);
    bool addOrUpdateFileItems(QList<KRFileItem>& items, const QString& rootFolderId, quint32 mask);
    bool deleteFilesByPath(const QStringList& paths, const QString& rootFolderId);
    bool removeFileItem(const KRFileItem& item, const QString& rootFolderId);
    bool removeFileByPath(const QString& path, const QString& rootFolderId);

    // The statements as they are logged and run.
    static KRSqlStatement rootFolderUpdateStatement(const KRRootFolderItem& item, quint32 mask);
    static KRSqlStatement fileUpdateStatement(const QString& table, const KRFileItem& item, quint32 mask,
                                              bool withText = true);
    // withText false: the statement without its logged text (the rows of a batch).
    static KRSqlStatement fileInsertStatement(const QString& table, const KRFileItem& item, bool withTransfer,
                                              bool withText = true);

private:
    // Inserts a batch of rows (without URL and transaction) inside the caller's transaction;
    // a row that fails is logged with failure ("%1" the statement, "%2" 0, "%3" the engine's error).
    // A row for which skip (given its stored path in UTF-8) answers true is not inserted.
    // With onInserted, each row that ran is handed to it with its new row id, or none when a
    // row of the same path was there; it is then neither inserted nor logged.
    using InsertedRow = std::function<void(const QByteArray&, const KRFileItem&, std::optional<qint64>)>;
    void insertFileItems(const QList<KRFileItem>& items, const QString& table, const QString& failure,
                         bool withLastError,
                         const std::function<bool(const QByteArray&, const KRFileItem&)>& skip = nullptr,
                         const InsertedRow& onInserted = nullptr);
    // Notes a row (id and stored path) for this scan: listed unchanged, or written by a first scan.
    void noteRow(qint64 rowId, QByteArrayView storedPath);
    // Whether the row was noted by this scan.
    bool isNotedByScan(qint64 rowId, QByteArrayView storedPath);
    // Whether the table has no row; nullopt when it cannot be read.
    std::optional<bool> hasNoRows(const QString& table);
    bool execute(const KRSqlStatement& statement, int* changes = nullptr);
    // Runs a write meant for one row: logs the failure (text built only then) or that no
    // row changed, and answers whether a row changed.
    bool executeOneRowWrite(const KRSqlStatement& statement, const std::function<QString()>& failure,
                            const QString& noRow);
    bool query(const KRSqlStatement& statement, QList<QVariantMap>* rows);
    // Hands each row to onRow as it is read (valid during the call only).
    bool queryRows(const KRSqlStatement& statement, const std::function<void(const KRResultColumns&)>& onRow);
    bool beginTransaction();
    bool commitTransaction();
    void rollbackIfOpen();
    // The frame of an operation with a transaction of its own: checkArguments (outside the
    // transaction), begin ("Failed to beginTransaction"), body, commit (commitFailure).
    // Both raise their failures with fail(); a failure is logged, the transaction rolled
    // back, and the operation answers a value-initialised result (NO, or nothing).
    template <typename Checks, typename Body>
    auto inTransaction(const Checks& checkArguments, const Body& body,
                       const QString& commitFailure = QStringLiteral("Failed to commit to DB"));
    // Statements that belong together, in a transaction of their own: whether all of them
    // ran and were committed; rolled back otherwise. Nothing is logged.
    bool committedTogether(const std::function<bool()>& statements);
    QString lastDbError() const;
    [[noreturn]] void fail(const QString& reason) const;
    void logFailure(const KRException& exception);
    bool createTable(const QString& table, const QStringList& columns, const QStringList& types);
    bool dropTableWithSchema(const QString& table);
    bool createFileTableIndex(const QString& table, const QString& column, bool unique);
    QStringList listTables();
    bool rootFolderFailure(int code, const KRRootFolderItem& item);
    bool changeQuery(QList<KRFileItem>& result, const QString& rootFolderId, int kind, const QStringList* folderIds);
    bool changeQuery(const std::function<void(KRFileItem&&)>& onFile, const QString& rootFolderId, int kind,
                     const QStringList* folderIds);
    bool addOrUpdate(QList<KRFileItem>& items, const QString& rootFolderId, quint32 mask, bool single);
    bool singleFileDelete(const QString& path, const QString& rootFolderId);
    void setAside(const QString& reason);

    mutable std::recursive_mutex m_theLock;
    QString m_dbPath;
    std::unique_ptr<KRSQLiteConnection> m_historyDb;
    // The rows this scan listed unchanged or wrote as a first scan: row id and a hash of the
    // stored path, sorted before they are asked about.
    std::vector<std::pair<qint64, size_t>> m_notedRows;
    bool m_notedRowsSorted = true;
    // Where the last look-up of a noted row ended.
    size_t m_notedCursor = 0;
    // The row id at which this scan's walk of the root's rows goes on (addScannedFiles).
    static constexpr qint64 kWalkEnded = -1;
    qint64 m_walkedRow = 0;
    QHash<QString, QString> m_foldersCachedHashes;
    QHash<QString, QString> m_filesCachedHashes;
};
