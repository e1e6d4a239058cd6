/*
 * Turns database rows and dictionaries into file records and back, and converts paths for storing
 * and comparing. The factories that take a row or a dictionary set the row id and then run
 * readFields; they differ in the key prefix, the lookup and whether the path loses its first
 * character. The AsObject setters ignore a value that is neither number nor text, which is why
 * readFields sets the numeric fields to 0 beforehand. On the way out, getColumns and getValues
 * give two lists that belong together by position.
 */
#include "monitor/db/KRFileItem.h"

#include "monitor/db/KRSQLiteConnection.h"

#include "core/records/RecordValue.h"

#include <QStringDecoder>

#include <cmath>

namespace {

// Gate of the AsObject setters: a value of another kind leaves the field as it was instead of
// turning it into 0.
bool isNumberOrText(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString || RecordValue::isNumber(value);
}

double doubleValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString)
        return value.toString().trimmed().toDouble();
    return value.toDouble();
}

// A size uses the full unsigned 64-bit range, so a value above 9223372036854775807 must not go
// through a signed conversion. Text is parsed as unsigned first; text that fails there, "-1" for
// example, takes the signed route and is cast back.
quint64 unsignedValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString: {
        bool ok = false;
        const quint64 parsed = value.toString().trimmed().toULongLong(&ok);
        return ok ? parsed : quint64(RecordValue::int64Value(value));
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return value.toULongLong();
    default:
        return quint64(RecordValue::int64Value(value));
    }
}

// A NULL column becomes a null QString, not an empty one. The difference matters on output:
// dictionary, getColumns and getValues leave out null strings but keep empty ones.
QString text(const QVariant& value)
{
    return KRDbItem::isNullMarker(value) ? QString() : RecordValue::textValue(value);
}

const QString kPath = QStringLiteral("Path");
const QString kParentId = QStringLiteral("ParentId");
const QString kTimestamp = QStringLiteral("Timestamp");
const QString kLastUploadTimestamp = QStringLiteral("LastUploadTimestamp");
const QString kPOSIXPermissions = QStringLiteral("POSIXPermissions");
const QString kMacAttributes = QStringLiteral("MacAttributes");
const QString kFileChangeType = QStringLiteral("FileChangeType");
const QString kBackupState = QStringLiteral("BackupState");
const QString kURL = QStringLiteral("URL");
const QString kFileTransaction = QStringLiteral("FileTransaction");
const QString kFileSize = QStringLiteral("FileSize");

// The keys of one row form ("<table>." or "" in front of each column), made once for
// the many rows a query reads rather than once per row and column.
struct RowKeys {
    QString prefix;
    QString path, parentId, timestamp, lastUploadTimestamp, posixPermissions, macAttributes, fileChangeType,
        backupState, url, fileTransaction, fileSize;
};

// Remembers the last prefix asked for, one per thread, so no lock is needed and the rows of one
// table reuse the same strings. A call with another prefix on the same thread overwrites the
// returned object, so the reference must not be kept across such a call.
const RowKeys& rowKeys(const QString& prefix)
{
    thread_local RowKeys keys;
    thread_local bool made = false;
    if (!made || keys.prefix != prefix) {
        keys = RowKeys{prefix,
                       prefix + kPath,
                       prefix + kParentId,
                       prefix + kTimestamp,
                       prefix + kLastUploadTimestamp,
                       prefix + kPOSIXPermissions,
                       prefix + kMacAttributes,
                       prefix + kFileChangeType,
                       prefix + kBackupState,
                       prefix + kURL,
                       prefix + kFileTransaction,
                       prefix + kFileSize};
        made = true;
    }
    return keys;
}

}

KRFileItem KRFileItem::fileItemWithDictionary(const QVariantMap& dictionary)
{
    KRFileItem item;
    item.KRDbItem::initWithDictionary(dictionary);
    item.readRow(dictionary, QString(), false);
    return item;
}

KRFileItem KRFileItem::fileItemWithDictionary(const QVariantMap& row, const QString& table)
{
    KRFileItem item;
    item.KRDbItem::initWithDictionary(row, table);
    item.readRow(row, table + QLatin1Char('.'), false);
    return item;
}

KRFileItem KRFileItem::fileItemWithResultRow(const QVariantMap& row, const QString& table)
{
    KRFileItem item;
    item.KRDbItem::initWithDictionary(row, table);
    item.readRow(row, table + QLatin1Char('.'), true);
    return item;
}

// Reads the row through its own find, so no QVariantMap has to be built for it.
KRFileItem KRFileItem::fileItemWithResultColumns(const KRResultColumns& row, const QString& table)
{
    KRFileItem item;
    item.setRowUID(row.value(key(table, QStringLiteral("ROWID"))));
    item.readFields([&row](const QString& key) { return row.find(key); }, table + QLatin1Char('.'), true);
    return item;
}

void KRFileItem::readRow(const QVariantMap& row, const QString& prefix, bool resultRow)
{
    // The pointer leads into the map, so the value is not copied; null stands for a key that is
    // not there.
    readFields(
        [&row](const QString& key) -> const QVariant* {
            const auto found = row.constFind(key);
            return found == row.constEnd() ? nullptr : &*found;
        },
        prefix, resultRow);
}

void KRFileItem::readFields(const std::function<const QVariant*(const QString&)>& find, const QString& prefix,
                            bool resultRow)
{
    // The dictionary forms start from zero, so a missing key leaves 0 (not Add).
    m_posixPermissions = 0;
    m_macAttributes = 0;
    m_size = 0;
    m_fileChangeType = 0;
    m_backupState = 0;
    const RowKeys& keys = rowKeys(prefix);
    // A missing key reads as a null QVariant, as QVariantMap::value answers.
    const QVariant absent;
    // Returns a reference, so absent has to outlive the setter calls below.
    auto value = [&](const QString& key) -> const QVariant& {
        const QVariant* found = find(key);
        return found ? *found : absent;
    };
    if (const QVariant* path = find(keys.path)) {
        if (resultRow)
            setPathFromResultRow(*path);
        else
            setPath(text(*path));
    }
    if (const QVariant* parentId = find(keys.parentId))
        setParentId(text(*parentId));
    setTimestampAsObject(value(keys.timestamp));
    setLastUploadTimestampAsObject(value(keys.lastUploadTimestamp));
    setPOSIXPermissionsAsObject(value(keys.posixPermissions));
    setMacAttributesAsObject(value(keys.macAttributes));
    setFileChangeTypeAsObject(value(keys.fileChangeType));
    setBackupStateAsObject(value(keys.backupState));
    if (const QVariant* url = find(keys.url))
        setURL(text(*url));
    if (const QVariant* transaction = find(keys.fileTransaction))
        setTransaction(text(*transaction));
    setSizeAsObject(value(keys.fileSize));
}

bool KRFileItem::setPathFromLocalBytes(const QByteArray& relativePath)
{
    // The bytes are decoded when the result is turned into a QString, so hasError has to be asked
    // after that. A NUL byte is valid UTF-8 and raises no decoding error, hence its separate test.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = decoder.decode(relativePath);
    if (decoder.hasError() || relativePath.contains('\0'))
        return false;
    m_path = path;
    return true;
}

QString KRFileItem::identityKey(const QString& path)
{
    QString key = path;
    for (QChar& c : key) {
        // 'A' is 65 and 65 + 32 = 97 is 'a'. Letters outside ASCII stay as they are: "É.TXT" gives
        // "É.txt".
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return key;
}

bool KRFileItem::narrowAsciiPath(QStringView path, char* out)
{
    for (const QChar c : path) {
        // Below 0x80 a UTF-16 unit and its UTF-8 byte have the same value; from 0x80 on a
        // character needs two or more bytes.
        if (c.unicode() >= 0x80)
            return false;
        *out++ = char(c.unicode());
    }
    return true;
}

// Makes room for one byte per code unit, which is exact for an ASCII path. If another character
// turns up, the partly written bytes are cut off again before the encoder's result is appended.
// With "_" already in out and the path "a/b", at is 1 and out ends as "_a/b".
void KRFileItem::appendPathUtf8(QByteArray& out) const
{
    const qsizetype at = out.size();
    out.resize(at + m_path.size());
    if (!narrowAsciiPath(m_path, out.data() + at)) {
        out.truncate(at);
        out.append(m_path.toUtf8());
    }
}

// "_docs/a.txt" gives "docs/a.txt". The first character is dropped without looking at it, so this
// must not be used on a path that has already lost its "_".
void KRFileItem::setPathFromResultRow(const QVariant& storedPath)
{
    const QString stored = text(storedPath);
    m_path = stored.isEmpty() ? stored : stored.mid(1);
}

// 12.9 becomes 12; 0.9 and -3 become 0.
void KRFileItem::setTimestamp(double seconds)
{
    const double whole = std::floor(seconds);
    m_timestamp = whole < 1.0 ? 0 : whole;
}

// 12.9 stays 12.9 here, so a fraction stored in the table survives being read.
void KRFileItem::setTimestampAsObject(const QVariant& seconds)
{
    if (!isNumberOrText(seconds))
        return;
    const double value = doubleValue(seconds);
    m_timestamp = value < 1.0 ? 0 : value;
}

void KRFileItem::setLastUploadTimestamp(double seconds)
{
    m_lastUploadTimestamp = std::floor(seconds);
}

void KRFileItem::setLastUploadTimestampAsObject(const QVariant& seconds)
{
    if (isNumberOrText(seconds))
        m_lastUploadTimestamp = doubleValue(seconds);
}

void KRFileItem::setPOSIXPermissionsAsObject(const QVariant& mode)
{
    if (isNumberOrText(mode))
        m_posixPermissions = quint32(RecordValue::intValue(mode));
}

void KRFileItem::setMacAttributesAsObject(const QVariant& attributes)
{
    if (isNumberOrText(attributes))
        m_macAttributes = quint32(RecordValue::intValue(attributes));
}

void KRFileItem::setFileChangeTypeAsObject(const QVariant& type)
{
    if (isNumberOrText(type))
        m_fileChangeType = RecordValue::intValue(type);
}

void KRFileItem::setBackupStateAsObject(const QVariant& state)
{
    if (isNumberOrText(state))
        m_backupState = RecordValue::intValue(state);
}

void KRFileItem::setSizeAsObject(const QVariant& size)
{
    if (isNumberOrText(size))
        m_size = unsignedValue(size);
}

void KRFileItem::setLastSizeAsObject(const QVariant& size)
{
    if (isNumberOrText(size))
        m_lastSize = unsignedValue(size);
}

// Numbers are put in even when 0, while null texts are left out, so reading the map back gives
// null texts again. The path goes in without the "_" of the tables, and lastSize is not part of
// the map.
QVariantMap KRFileItem::dictionary() const
{
    QVariantMap map = KRDbItem::dictionary();
    if (!m_path.isNull())
        map.insert(kPath, m_path);
    if (!m_parentId.isNull())
        map.insert(kParentId, m_parentId);
    map.insert(kTimestamp, m_timestamp);
    map.insert(kLastUploadTimestamp, m_lastUploadTimestamp);
    map.insert(kPOSIXPermissions, m_posixPermissions);
    map.insert(kMacAttributes, m_macAttributes);
    map.insert(kFileChangeType, m_fileChangeType);
    map.insert(kBackupState, m_backupState);
    if (!m_URL.isNull())
        map.insert(kURL, m_URL);
    if (!m_transaction.isNull())
        map.insert(kFileTransaction, m_transaction);
    map.insert(kFileSize, qulonglong(m_size));
    return map;
}

QString KRFileItem::description() const
{
    QString text = KRDbItem::description();
    // Both lists are asked for without the row id because the base text already has its line.
    const QStringList names = getColumns(false);
    const QVariantList values = getValues(false);
    for (int i = 0; i < names.size(); ++i)
        text += line(names.at(i), values.at(i));
    return text;
}

// The order and the null tests must stay the same as in getColumns: name and value are matched by
// position, and a test changed in one place would shift the values after it.
QVariantList KRFileItem::getValues(bool withRowId) const
{
    QVariantList values = KRDbItem::getValues(withRowId);
    if (!m_path.isNull())
        values << m_path;
    if (!m_parentId.isNull())
        values << m_parentId;
    values << m_timestamp << m_lastUploadTimestamp << m_posixPermissions << m_macAttributes
           << m_fileChangeType << m_backupState;
    if (!m_URL.isNull())
        values << m_URL;
    if (!m_transaction.isNull())
        values << m_transaction;
    values << QVariant(qulonglong(m_size));
    return values;
}

// With path and parent set but no URL or transaction, this gives nine names and getValues gives
// nine values.
QStringList KRFileItem::getColumns(bool withRowId) const
{
    QStringList names = KRDbItem::getColumns(withRowId);
    if (!m_path.isNull())
        names << kPath;
    if (!m_parentId.isNull())
        names << kParentId;
    names << kTimestamp << kLastUploadTimestamp << kPOSIXPermissions << kMacAttributes << kFileChangeType
          << kBackupState;
    if (!m_URL.isNull())
        names << kURL;
    if (!m_transaction.isNull())
        names << kFileTransaction;
    names << kFileSize;
    return names;
}

// The full table layout, whatever a record holds. Path stands at index 1, the number
// columnIndexWithInsensitiveCompare answers, and types() must list its entries in the same order.
const QStringList& KRFileItem::columns()
{
    static const QStringList list = KRDbItem::columns()
        + QStringList{kPath, kParentId, kTimestamp, kLastUploadTimestamp, kPOSIXPermissions, kMacAttributes,
                      kFileChangeType, kBackupState, kURL, kFileTransaction, kFileSize};
    return list;
}

// NOCASE on Path makes SQLite compare and index paths without regard to ASCII case. The engine
// does not know the other type names and gives such columns numeric affinity: text that looks like
// a number would be stored as one.
const QStringList& KRFileItem::types()
{
    static const QStringList list = KRDbItem::types()
        + QStringList{QStringLiteral("QLString COLLATE NOCASE"), QStringLiteral("QLString"),
                      QStringLiteral("QLNumber"), QStringLiteral("QLNumber"), QStringLiteral("QLNumber"),
                      QStringLiteral("QLNumber"), QStringLiteral("QLNumber"), QStringLiteral("QLNumber"),
                      QStringLiteral("QLString"), QStringLiteral("QLString"), QStringLiteral("QLNumber")};
    return list;
}

KRFileItem KRFileItem::copy() const
{
    KRFileItem c = *this;
    c.m_lastSize = 0;
    return c;
}
