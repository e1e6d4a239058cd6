/*
 * Converts object trees to and from plain variants. toPlist() turns a record into a map of its
 * fields plus its class name, and fromPlist() uses that name to create the record and let it read
 * the fields back. The two directions recurse through the coders: a record's encodeObject() calls
 * toPlist() again for a nested value, and decodeObject() calls fromPlist().
 */
#include "platform/KeyedCoder.h"

#include <QDateTime>

namespace {

const QString kClassKey = QStringLiteral("$class");
const QString kNullMarker = QStringLiteral("$null");
constexpr int kMaxDepth = 128;

QVariant toPlist(const QVariant& object, int depth);
QVariant fromPlist(const QVariant& plist, int depth);

// Lists and maps add one to the depth for each level: depth 128 is still converted, 129 throws
// ArchiveError.
QVariant toPlist(const QVariant& object, int depth)
{
    if (depth > kMaxDepth)
        throw ArchiveError(QStringLiteral("object tree nested too deeply"));
    // Keeps the position of a null inside a list or map; encodeObject() leaves out a null field
    // before it gets here.
    if (!object.isValid() || object.isNull())
        return kNullMarker;
    if (isCodableVariant(object)) {
        const CodablePtr record = object.value<CodablePtr>();
        if (!record)
            return kNullMarker;
        KeyedEncoder encoder;
        record->encodeWithKeyedCoder(encoder);
        QVariantMap map = encoder.fields();
        // Inserted after the fields, so the class name wins over a field stored under the same
        // key.
        map.insert(kClassKey, record->className());
        return map;
    }
    switch (object.metaType().id()) {
    // A string list comes out as a general list, its elements converted one by one, so null
    // strings become the marker.
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant& element : object.toList())
            out.append(toPlist(element, depth + 1));
        return out;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap in = object.toMap();
        QVariantMap out;
        for (auto it = in.constBegin(); it != in.constEnd(); ++it)
            out.insert(it.key(), toPlist(it.value(), depth + 1));
        return out;
    }
    default:
        return object;
    }
}

QVariant fromPlist(const QVariant& plist, int depth)
{
    if (depth > kMaxDepth)
        throw ArchiveError(QStringLiteral("archive nested too deeply"));
    switch (plist.metaType().id()) {
    case QMetaType::QString:
        if (plist.toString() == kNullMarker)
            return {};
        return plist;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant& element : plist.toList())
            out.append(fromPlist(element, depth + 1));
        return out;
    }
    case QMetaType::QVariantMap: {
        QVariantMap in = plist.toMap();
        if (in.contains(kClassKey)) {
            // take() removes the class name, so the decoder holds only the record's own fields.
            const QVariant name = in.take(kClassKey);
            if (name.metaType().id() != QMetaType::QString)
                throw ArchiveError(QStringLiteral("archived object has no class name"));
            CodablePtr record = CodableRegistry::create(name.toString());
            // The fields are handed over unconverted; nested ones become objects when the record
            // asks for them with decodeObject().
            KeyedDecoder decoder(in);
            record->initWithKeyedCoder(decoder);
            return QVariant::fromValue(record);
        }
        QVariantMap out;
        for (auto it = in.constBegin(); it != in.constEnd(); ++it)
            out.insert(it.key(), fromPlist(it.value(), depth + 1));
        return out;
    }
    default:
        return plist;
    }
}

}

void KeyedEncoder::encodeObject(const QString& key, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        // Encoding null after a value under the same key removes that value, so the last call
        // decides.
        m_fields.remove(key);
        return;
    }
    m_fields.insert(key, toPlist(value, 0));
}

void KeyedEncoder::encodeInt32(const QString& key, qint32 value) { m_fields.insert(key, value); }
void KeyedEncoder::encodeInt64(const QString& key, qint64 value) { m_fields.insert(key, qlonglong(value)); }
void KeyedEncoder::encodeBool(const QString& key, bool value) { m_fields.insert(key, value); }
void KeyedEncoder::encodeDouble(const QString& key, double value) { m_fields.insert(key, value); }

QVariant KeyedDecoder::decodeObject(const QString& key) const
{
    // A missing key gives an invalid variant, which passes through unchanged: an omitted null
    // field reads back as null.
    return fromPlist(m_fields.value(key), 0);
}

// The scalar decoders answer 0 or false for a missing key, so a record cannot tell that from a
// stored zero.
qint32 KeyedDecoder::decodeInt32(const QString& key) const { return m_fields.value(key).toInt(); }
qint64 KeyedDecoder::decodeInt64(const QString& key) const { return m_fields.value(key).toLongLong(); }
bool KeyedDecoder::decodeBool(const QString& key) const { return m_fields.value(key).toBool(); }
double KeyedDecoder::decodeDouble(const QString& key) const { return m_fields.value(key).toDouble(); }

namespace KeyedArchive {

QVariant propertyListFromObject(const QVariant& object)
{
    return toPlist(object, 0);
}

QVariant objectFromPropertyList(const QVariant& plist)
{
    return fromPlist(plist, 0);
}

}
