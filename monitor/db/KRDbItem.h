#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Base of the history database's records: the row UID (the table's ROWID) and the
// stored forms shared by every table.
class KRDbItem {
public:
    KRDbItem() = default;
    virtual ~KRDbItem() = default;
    KRDbItem(const KRDbItem&) = default;
    KRDbItem& operator=(const KRDbItem&) = default;
    KRDbItem(KRDbItem&&) noexcept = default;
    KRDbItem& operator=(KRDbItem&&) noexcept = default;

    // The row id as text or number; a null QVariant for a record not stored yet.
    QVariant getRowUID() const { return m_rowUID; }
    void setRowUID(const QVariant& rowUID);

    // "ROWID" -> row UID (left out when none).
    virtual QVariantMap dictionary() const;
    // "ROWID=<uid>\n", or an empty text without a row UID.
    virtual QString description() const;
    // [row UID] and ["ROWID"] when asked for and set, else empty; subclasses append.
    virtual QVariantList getValues(bool withRowId) const;
    virtual QStringList getColumns(bool withRowId) const;

    static QStringList columns() { return {QStringLiteral("ROWID")}; }
    static QStringList types() { return {QStringLiteral("INTEGER PRIMARY KEY")}; }

    // "yyyy-MM-dd HH:mm:ss +hhmm" in the computer's time zone, and back (a UTC date;
    // invalid for anything else).
    static QString storedDateText(const QDateTime& date);
    static QDateTime dateFromStoredText(const QString& text);
    // True for a null QVariant: NULL read from a row, or a key that is absent.
    static bool isNullMarker(const QVariant& value) { return !value.isValid() || value.isNull(); }

protected:
    // The row UID of a dictionary form ("ROWID") or of a row map ("<table>.ROWID").
    void initWithDictionary(const QVariantMap& dictionary);
    void initWithDictionary(const QVariantMap& row, const QString& table);
    static QString key(const QString& table, const QString& column) { return table + QLatin1Char('.') + column; }
    static QString line(const QString& key, const QVariant& value);

private:
    QVariant m_rowUID;
};
