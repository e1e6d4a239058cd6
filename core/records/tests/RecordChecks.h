#pragma once

// Checks that every record of the family must pass, driven by one sample dictionary
// form per record (every key the record reads and writes, distinct values) and the
// record's coded order.
#include <gtest/gtest.h>

#include "core/records/InfoObject.h"
#include "platform/SequentialCoder.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

inline QDateTime utc(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

inline QString keysOf(const QVariantMap& map)
{
    return map.keys().join(u',');
}

// Readable failures for values and dictionary forms.
inline void PrintTo(const QVariant& value, std::ostream* os)
{
    *os << RecordValue::standardDescription(value).toStdString() << " (" << value.typeName() << ")";
}
inline void PrintTo(const QVariantMap& map, std::ostream* os)
{
    PrintTo(QVariant(map), os);
}

// Nested records (alone or in arrays) replaced by their dictionary forms.
inline QVariant dictionaryFormOf(const QVariant& value)
{
    if (isCodableVariant(value)) {
        const auto* record = dynamic_cast<const InfoObject*>(value.value<CodablePtr>().get());
        return record ? QVariant(record->hashtable()) : value;
    }
    if (value.metaType().id() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& element : value.toList())
            out.append(dictionaryFormOf(element));
        return out;
    }
    return value;
}

// Reads the coded form of a record in the given order ("key" an object, "key:i" a 32-bit
// integer, "key:c" a one-byte flag) and compares each value with the dictionary form.
// A nested record in the coded form is compared through its own dictionary form.
template <class R>
void expectCodedOrder(const R& record, const QStringList& order)
{
    SequentialEncoder encoder;
    record.encodeWithCoder(encoder);
    SequentialDecoder decoder(encoder.data());
    const QVariantMap map = record.hashtable();
    for (const QString& entry : order) {
        const QString key = entry.section(u':', 0, 0);
        const QString type = entry.section(u':', 1);
        SCOPED_TRACE(entry.toStdString());
        if (type == QLatin1String("i")) {
            EXPECT_EQ(decoder.decodeInt32(), map.value(key).toInt());
        } else if (type == QLatin1String("c")) {
            EXPECT_EQ(decoder.decodeBool(), map.value(key).toBool());
        } else {
            const QVariant value = dictionaryFormOf(decoder.decodeSafeObject());
            EXPECT_EQ(value, map.value(key));
        }
    }
    EXPECT_TRUE(decoder.atEnd()) << "the coded form holds more than the listed fields";
}

// The common record checks: the dictionary form holds exactly the sample's keys and
// values, absent fields are left out while numbers stay, reading, copying, coding and
// archiving give the same record back, and a damaged archive gives an error, never a
// record. addedOnReading: what reading the fresh record's dictionary form adds to it.
template <class R>
void expectRecordPattern(const QVariantMap& sample, const QStringList& codedOrder, const QStringList& freshKeys,
                         const QVariantMap& addedOnReading = {})
{
    R record;
    record.initWithDictionary(sample);
    EXPECT_EQ(record.hashtable(), sample);
    QStringList sortedKeys = freshKeys;
    sortedKeys.sort();
    EXPECT_EQ(keysOf(R().hashtable()), sortedKeys.join(u','));

    R reread;
    reread.initWithDictionary(R().hashtable());
    QVariantMap expected = R().hashtable();
    expected.insert(addedOnReading);
    EXPECT_EQ(reread.hashtable(), expected);

    const R copy = record;
    EXPECT_EQ(copy.hashtable(), sample);
    EXPECT_EQ(copy.description(), record.description());

    expectCodedOrder(record, codedOrder);

    const QByteArray archive = SequentialArchive::archivedDataWithRootObject(codableVariant(record));
    const QVariant back = SequentialArchive::unarchiveObjectWithData(archive);
    const R* decoded = codableFromVariant<R>(back);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->hashtable(), sample);
    EXPECT_EQ(decoded->description(), record.description());
    for (int cut = 0; cut < archive.size(); ++cut)
        EXPECT_THROW(SequentialArchive::unarchiveObjectWithData(archive.left(cut)), ArchiveError) << cut;

    // Decoding into an existing record either completes or leaves it as it was.
    SequentialEncoder encoder;
    record.encodeWithCoder(encoder);
    R target = record;
    SequentialDecoder truncated(encoder.data().left(encoder.data().size() - 1));
    EXPECT_THROW(target.initWithCoder(truncated), ArchiveError);
    EXPECT_EQ(target.hashtable(), sample);
}
