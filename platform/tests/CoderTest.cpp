/*
 * Checks two ways of storing objects: a sequential archive, where values follow one another as
 * bytes without names, and a keyed form made of dictionaries. SampleRecord can be coded both ways
 * and is registered so that decoding can create it from its class name. The tests cover round
 * trips, the exact bytes of the sequential form, and damaged or unknown input, which must end in
 * an ArchiveError.
 */
#include <gtest/gtest.h>

#include "platform/KeyedCoder.h"
#include "platform/SequentialCoder.h"

#include <QtEndian>

namespace {

// A small record with an object field, an integer and a flag, coded in that order.
class SampleRecord : public Codable {
public:
    QVariant name;
    qint32 count = 0;
    bool flag = false;

    QString className() const override { return QStringLiteral("SampleRecord"); }
    void encodeWithCoder(SequentialEncoder& coder) const override
    {
        coder.encodeObject(name);
        coder.encodeInt32(count);
        coder.encodeBool(flag);
    }
    // The bytes carry no field names, so the reads must match the writes in order and type;
    // swapping two of them would misread the fields that follow.
    void initWithCoder(SequentialDecoder& coder) override
    {
        name = coder.decodeSafeObject();
        count = coder.decodeInt32();
        flag = coder.decodeBool();
    }
    // The flag is left out of the keyed form, so a record decoded from it keeps the default,
    // false.
    void encodeWithKeyedCoder(KeyedEncoder& coder) const override
    {
        coder.encodeObject(QStringLiteral("name"), name);
        coder.encodeInt32(QStringLiteral("count"), count);
    }
    void initWithKeyedCoder(KeyedDecoder& coder) override
    {
        name = coder.decodeObject(QStringLiteral("name"));
        count = coder.decodeInt32(QStringLiteral("count"));
    }
    CodablePtr clone() const override { return std::make_shared<SampleRecord>(*this); }
};

}

// Decoding finds the class by the name stored in the archive, so that name has to stay the same
// for as long as archives with it are to be read.
KAVRO_REGISTER_CODABLE(SampleRecord)

TEST(SequentialCoder, ObjectTreesRoundTrip)
{
    SampleRecord record;
    record.name = QStringLiteral("n\u00e9");
    record.count = -7;
    record.flag = true;
    QVariantMap map{{"text", QStringLiteral("x")},
                    {"int", 42},
                    {"long", qlonglong(1) << 40},
                    {"real", 2.5},
                    {"yes", true},
                    {"data", QByteArray("\0\1\2", 3)},
                    {"date", QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)},
                    {"none", QVariant()},
                    {"list", QVariantList{1, QStringLiteral("two"), QVariant()}},
                    {"record", codableVariant(record)}};

    const QVariant back = SequentialArchive::unarchiveObjectWithData(
        SequentialArchive::archivedDataWithRootObject(map));
    const QVariantMap m = back.toMap();
    EXPECT_EQ(m.value("text").toString(), "x");
    // The type itself is compared, since toInt() would also convert a number that came back as
    // another type and hide the change.
    EXPECT_EQ(m.value("int").metaType().id(), QMetaType::Int);
    EXPECT_EQ(m.value("long").toLongLong(), qlonglong(1) << 40);
    EXPECT_EQ(m.value("real").toDouble(), 2.5);
    EXPECT_EQ(m.value("yes").metaType().id(), QMetaType::Bool);
    EXPECT_EQ(m.value("data").toByteArray(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(m.value("date").toDateTime(), QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    EXPECT_FALSE(m.value("none").isValid());
    EXPECT_FALSE(m.value("list").toList().at(2).isValid());
    const SampleRecord* decoded = codableFromVariant<SampleRecord>(m.value("record"));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->name.toString(), QStringLiteral("n\u00e9"));
    EXPECT_EQ(decoded->count, -7);
    EXPECT_TRUE(decoded->flag);
}

// Archives are stored: their bytes must never change.
TEST(SequentialCoder, ArchiveBytesArePinned)
{
    SampleRecord record;
    record.name = QStringLiteral("\u00e9");
    record.count = -2;
    record.flag = true;
    // A QVariantMap keeps its keys sorted, so the entries are written in the same order each time
    // and the bytes can be compared.
    const QVariantMap tree{
        {"a", QVariantList{true, qint32(-1), quint32(3), qlonglong(-4), qulonglong(5), 1.5, QVariant()}},
        {"b", QByteArray("\x01\x02", 2)},
        {"c", QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC)},
        {"d", codableVariant(record)},
    };
    EXPECT_EQ(SequentialArchive::archivedDataWithRootObject(tree).toHex().toStdString(),
              "4b56534100010b0000000400000001610a00000007010102ffffffff030000000304fffffffffffffffc050000000000000005063ff8"
              "0000000000000000000001620800000002010200000001630900000000000003e800000001640c0000000c53616d706c655265636f"
              "72640700000002c3a9fffffffe01");
}

// Texts are their UTF-8 behind a length, whether ASCII or not, as values and as keys.
TEST(SequentialCoder, TextsAreCodedAsTheirUtf8)
{
    // 0x7f is the last character that takes one byte in UTF-8 and 0x80 the first that takes two.
    // The last text starts with a character that is two QChars but four bytes, so a length counted
    // in QChars would be wrong.
    const QString texts[] = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("folder 17/file 1017.txt"),
        QString(QChar(0x7f)) + QStringLiteral("a"),
        QStringLiteral("a") + QChar(0x80),
        QStringLiteral("caf\u00e9 \u65e5\u672c"),
        QString::fromUcs4(U"\U0001F600 x"),
    };
    const auto lengthOf = [](const QByteArray& bytes) {
        const quint32 length = qToBigEndian(quint32(bytes.size()));
        return QByteArray(reinterpret_cast<const char*>(&length), 4);
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray utf8 = text.toUtf8();
        SequentialEncoder value;
        value.encodeObject(text);
        // A text value is the type byte 7, a four-byte big-endian length and the UTF-8: "a" with
        // U+0080 gives 07, 00 00 00 03, 61 c2 80.
        EXPECT_EQ(value.data().toHex(), (QByteArray(1, '\x07') + lengthOf(utf8) + utf8).toHex());

        SequentialEncoder keyed;
        keyed.encodeObject(QVariantMap{{text, true}});
        // A map is the type byte 0x0b and a four-byte count, here 1. Its key follows as length and
        // UTF-8 with no type byte, and 01 01 is the value, a bool that is true.
        EXPECT_EQ(keyed.data().toHex(),
                  (QByteArray("\x0b\0\0\0\x01", 5) + lengthOf(utf8) + utf8 + QByteArray("\x01\x01", 2)).toHex());
        SequentialDecoder decoder(keyed.data());
        // A null QString equals an empty one, so the first two texts pass even if null comes back
        // as empty.
        EXPECT_EQ(decoder.decodeObject().toMap().firstKey(), text);
    }
}

TEST(SequentialCoder, DamagedInputGivesAnErrorNeverACrash)
{
    const QByteArray good = SequentialArchive::archivedDataWithRootObject(
        QVariantList{QStringLiteral("abc"), 1, QVariantMap{{"k", 2}}});
    // Tries each shorter beginning of the archive, from no bytes at all to one byte missing.
    for (int cut = 0; cut < good.size(); ++cut)
        EXPECT_THROW(SequentialArchive::unarchiveObjectWithData(good.left(cut)), ArchiveError) << cut;

    QByteArray unknownClass = SequentialArchive::archivedDataWithRootObject(QVariant());
    // An archived null is the header and a single type byte, so dropping the last byte leaves a
    // good header to put hand-made content behind.
    unknownClass.chop(1);
    // Type 12 is an object, followed by its class name with a length: 3 bytes, "Bad", which is not
    // registered.
    unknownClass.append(char(12)).append(QByteArray("\0\0\0\3Bad", 7));
    EXPECT_THROW(SequentialArchive::unarchiveObjectWithData(unknownClass), ArchiveError);

    // A list that claims four billion elements must not allocate them.
    QByteArray huge = SequentialArchive::archivedDataWithRootObject(QVariant());
    huge.chop(1);
    // Type 10 is a list; its count is 4294967295 with no element behind it.
    huge.append(char(10)).append(QByteArray("\xff\xff\xff\xff", 4));
    EXPECT_THROW(SequentialArchive::unarchiveObjectWithData(huge), ArchiveError);
    EXPECT_THROW(SequentialArchive::unarchiveObjectWithData(QByteArray("XXXX\0\1", 6)), ArchiveError);
}

TEST(KeyedCoder, RecordsBecomeDictionariesWithTheirClass)
{
    SampleRecord record;
    record.name = QStringLiteral("a");
    record.count = 3;
    const QVariant plist = KeyedArchive::propertyListFromObject(QVariantList{codableVariant(record), QVariant()});
    const QVariantList list = plist.toList();
    EXPECT_EQ(list.at(0).toMap().value("$class").toString(), "SampleRecord");
    // An invalid QVariant is written as the text "$null", and reading turns it back into an
    // invalid one.
    EXPECT_EQ(list.at(1).toString(), "$null");

    const QVariantList back = KeyedArchive::objectFromPropertyList(plist).toList();
    const SampleRecord* decoded = codableFromVariant<SampleRecord>(back.at(0));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->count, 3);
    EXPECT_FALSE(back.at(1).isValid());
    // A class name that is not registered is refused here just as in the sequential form.
    EXPECT_THROW(KeyedArchive::objectFromPropertyList(QVariantMap{{"$class", "Nope"}}), ArchiveError);
}
