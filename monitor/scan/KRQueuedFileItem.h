#pragma once

#include "monitor/db/KRFileItem.h"

#include <QString>

#include <memory>

// One record of a changes processor's queue. A first scan queues a record for every file
// of the root, so the record is kept small: the path as UTF-8 in one allocation of its
// own, the folder id shared with the other files of its folder, and the texts that are
// rarely set (URL, transaction, a row id that is not a number) apart. It holds every
// field of the file record it was made from and gives that record back as it was.
class KRQueuedFileItem {
public:
    KRQueuedFileItem();
    explicit KRQueuedFileItem(const KRFileItem& item);
    KRQueuedFileItem(KRQueuedFileItem&&) noexcept;
    KRQueuedFileItem& operator=(KRQueuedFileItem&&) noexcept;
    ~KRQueuedFileItem();

    KRFileItem fileItem() const;
    QString path() const;
    qint32 fileChangeType() const { return m_fileChangeType; }
    double timestamp() const { return m_timestamp; }
    // The values as they are, for a record read again from disk.
    void setTimestamp(double seconds) { m_timestamp = seconds; }
    void setPOSIXPermissions(quint32 mode) { m_posixPermissions = mode; }
    // The id of the row the record was written as.
    void setRowId(qint64 rowId);

private:
    struct Rare;
    enum Flag : quint8 {
        kPathNull = 0x1,
        kURLNull = 0x2,
        kURLEmpty = 0x4,
        kTransactionNull = 0x8,
        kTransactionEmpty = 0x10,
        kRowIdNumber = 0x20,
    };

    // Length (4 bytes) and UTF-8 bytes; none for an empty or null path or one kept apart.
    std::unique_ptr<char[]> m_path;
    QString m_parentId;
    std::unique_ptr<Rare> m_rare;
    qint64 m_rowId = 0;
    double m_timestamp = 0;
    double m_lastUploadTimestamp = 0;
    quint64 m_size = 0;
    quint64 m_lastSize = 0;
    quint32 m_posixPermissions = 0;
    quint32 m_macAttributes = 0;
    qint32 m_fileChangeType = 0;
    qint32 m_backupState = 0;
    quint8 m_flags = 0;
};
