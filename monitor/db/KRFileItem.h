#pragma once

#include <functional>

#include "monitor/db/KRDbItem.h"

// One file below a monitored root folder: a row of a root's file table or of the scan
// table. Paths are relative to the root; the tables store them with "_" in front.
class KRResultColumns;

class KRFileItem : public KRDbItem {
public:
    // Change types.
    static constexpr qint32 kChangeEdit = 1;
    static constexpr qint32 kChangeAdd = 2;
    static constexpr qint32 kChangeDelete = 3;
    static constexpr qint32 kChangeAttributes = 5;
    // Backup states.
    static constexpr qint32 kStateNone = 0;
    static constexpr qint32 kStateToReport = 1;
    static constexpr qint32 kStateRequested = 2;
    static constexpr qint32 kStateBackedUp = 3;

    // A fresh record: change type Add, everything else 0 or none.
    KRFileItem() = default;
    static KRFileItem fileItem() { return {}; }
    // From the dictionary form (keys equal the column names).
    static KRFileItem fileItemWithDictionary(const QVariantMap& dictionary);
    // From a row map whose keys are "<table>.<column>".
    static KRFileItem fileItemWithDictionary(const QVariantMap& row, const QString& table);
    // From a result row: as above, the stored path's leading "_" dropped.
    static KRFileItem fileItemWithResultRow(const QVariantMap& row, const QString& table);
    // The same from a row read in column order.
    static KRFileItem fileItemWithResultColumns(const KRResultColumns& row, const QString& table);

    QString getPath() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    // Local names are bytes: a path that is not valid UTF-8 cannot be stored (the scan
    // reports it as a problem file). False, path unchanged, for such bytes.
    bool setPathFromLocalBytes(const QByteArray& relativePath);
    // The file tables identify paths without regard to the case of ASCII letters (their
    // NOCASE collation): two paths are one file when their keys are equal.
    static QString identityKey(const QString& path);
    // The UTF-8 of an ASCII path (most are) is its code units narrowed: written to out, which
    // has room for path.size() bytes, with no encoder and no copy. False, out partly
    // written, for any other path.
    static bool narrowAsciiPath(QStringView path, char* out);
    // Appends the path's UTF-8, as QString::toUtf8 gives it, to out.
    void appendPathUtf8(QByteArray& out) const;
    // Drops the first character (the "_") of a non-empty stored path.
    void setPathFromResultRow(const QVariant& storedPath);
    double getTimestamp() const { return m_timestamp; }
    // Whole seconds (the floor); 0 below 1.0.
    void setTimestamp(double seconds);
    QVariant getTimestampAsObject() const { return m_timestamp; }
    // The value as it is (no floor); 0 below 1.0.
    void setTimestampAsObject(const QVariant& seconds);
    double getLastUploadTimestamp() const { return m_lastUploadTimestamp; }
    void setLastUploadTimestamp(double seconds);
    QVariant getLastUploadTimestampAsObject() const { return m_lastUploadTimestamp; }
    void setLastUploadTimestampAsObject(const QVariant& seconds);
    quint32 getPOSIXPermissions() const { return m_posixPermissions; }
    void setPOSIXPermissions(quint32 mode) { m_posixPermissions = mode; }
    QVariant getPOSIXPermissionsAsObject() const { return m_posixPermissions; }
    void setPOSIXPermissionsAsObject(const QVariant& mode);
    quint32 getMacAttributes() const { return m_macAttributes; }
    void setMacAttributes(quint32 attributes) { m_macAttributes = attributes; }
    QVariant getMacAttributesAsObject() const { return m_macAttributes; }
    void setMacAttributesAsObject(const QVariant& attributes);
    qint32 getFileChangeType() const { return m_fileChangeType; }
    void setFileChangeType(qint32 type) { m_fileChangeType = type; }
    QVariant getFileChangeTypeAsObject() const { return m_fileChangeType; }
    void setFileChangeTypeAsObject(const QVariant& type);
    qint32 getBackupState() const { return m_backupState; }
    void setBackupState(qint32 state) { m_backupState = state; }
    QVariant getBackupStateAsObject() const { return m_backupState; }
    void setBackupStateAsObject(const QVariant& state);
    QString getURL() const { return m_URL; }
    void setURL(const QString& url) { m_URL = url; }
    QString getTransaction() const { return m_transaction; }
    void setTransaction(const QString& transaction) { m_transaction = transaction; }
    QString getParentId() const { return m_parentId; }
    void setParentId(const QString& parentId) { m_parentId = parentId; }
    quint64 getSize() const { return m_size; }
    void setSize(quint64 size) { m_size = size; }
    QVariant getSizeAsObject() const { return QVariant(qulonglong(m_size)); }
    void setSizeAsObject(const QVariant& size);
    quint64 getLastSize() const { return m_lastSize; }
    void setLastSize(quint64 size) { m_lastSize = size; }
    QVariant getLastSizeAsObject() const { return QVariant(qulonglong(m_lastSize)); }
    void setLastSizeAsObject(const QVariant& size);

    QVariantMap dictionary() const override;
    QString description() const override;
    QVariantList getValues(bool withRowId) const override;
    QStringList getColumns(bool withRowId) const override;
    // The file-table layout, ROWID first, and its declared types.
    static const QStringList& columns();
    static const QStringList& types();
    static int columnIndexWithInsensitiveCompare() { return 1; }

    // Exact comparison of the paths (case matters).
    bool isEqual(const QString& path) const { return m_path == path; }
    bool isEqual(const KRFileItem& other) const { return m_path == other.m_path; }
    // Every field but lastSize, which the copy has at 0.
    KRFileItem copy() const;

private:
    // The queue's compact form keeps and restores every field as it is.
    friend class KRQueuedFileItem;
    void readRow(const QVariantMap& row, const QString& prefix, bool resultRow);
    // Reads the fields under prefix through find (null for a missing key).
    void readFields(const std::function<const QVariant*(const QString&)>& find, const QString& prefix,
                    bool resultRow);

    QString m_path;
    double m_timestamp = 0;
    double m_lastUploadTimestamp = 0;
    quint32 m_posixPermissions = 0;
    quint32 m_macAttributes = 0;
    qint32 m_fileChangeType = kChangeAdd;
    qint32 m_backupState = kStateNone;
    QString m_URL;
    QString m_transaction;
    QString m_parentId;
    quint64 m_size = 0;
    quint64 m_lastSize = 0;
};

// Records hold no pointer into themselves: a list may move them as bytes when it grows.
Q_DECLARE_TYPEINFO(KRFileItem, Q_RELOCATABLE_TYPE);
