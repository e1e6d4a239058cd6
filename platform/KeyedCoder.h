#pragma once

#include "platform/Codable.h"

#include <QVariant>
#include <QVariantMap>

// Keyed coding: an object is a dictionary of its keyed fields plus "$class". A keyed
// archive is the property-list tree of the archived objects, written as an XML plist.
class KeyedEncoder {
public:
    void encodeObject(const QString& key, const QVariant& value); // absent values are left out
    void encodeInt32(const QString& key, qint32 value);
    void encodeInt64(const QString& key, qint64 value);
    void encodeBool(const QString& key, bool value);
    void encodeDouble(const QString& key, double value);

    const QVariantMap& fields() const { return m_fields; }

private:
    QVariantMap m_fields;
};

class KeyedDecoder {
public:
    explicit KeyedDecoder(QVariantMap fields) : m_fields(std::move(fields)) {}

    bool containsValueForKey(const QString& key) const { return m_fields.contains(key); }
    // A null QVariant when the key is absent. ArchiveError on a damaged nested object.
    QVariant decodeObject(const QString& key) const;
    qint32 decodeInt32(const QString& key) const;
    qint64 decodeInt64(const QString& key) const;
    bool decodeBool(const QString& key) const;
    double decodeDouble(const QString& key) const;

private:
    QVariantMap m_fields;
};

namespace KeyedArchive {
// The property-list tree of an object tree: records become dictionaries with "$class",
// the null placeholder becomes "$null".
QVariant propertyListFromObject(const QVariant& object);
// The object tree back; ArchiveError for an unknown class or a damaged record.
QVariant objectFromPropertyList(const QVariant& plist);
}
