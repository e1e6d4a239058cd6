#include "RecordChecks.h"

#include "core/records/InfoObject.h"
#include "core/records/MonitorInfo.h"

TEST(InfoObject, FreshRecordAndItsForms)
{
    const InfoObject fresh;
    EXPECT_EQ(fresh.hashtable(), (QVariantMap{{"action", 0}}));
    EXPECT_EQ(fresh.description(), "id = <nil>\naction = None\n");

    InfoObject read;
    read.initWithDictionary({{"id", "A1"}, {"action", "3"}, {"unknown", 5}});
    EXPECT_EQ(read.getId(), "A1");
    EXPECT_EQ(read.getAction(), 3);
    EXPECT_EQ(read.getActionAsString(), "Delete");
    EXPECT_EQ(read.description(), "id = A1\naction = Delete\n");

    // Reading replaces every field: an empty dictionary gives a fresh record.
    read.initWithDictionary({});
    EXPECT_EQ(read.hashtable(), fresh.hashtable());

    // Identifiers stay texts: a number becomes its decimal text, "007" stays "007".
    read.initWithDictionary({{"id", 7}});
    EXPECT_EQ(read.getId(), "7");
    read.initWithDictionary({{"id", "007"}});
    EXPECT_EQ(read.hashtable().value("id"), QVariant("007"));

    expectRecordPattern<InfoObject>({{"id", "007"}, {"action", 2}}, {"id", "action:i"}, {"action"});
}

TEST(InfoObject, DisplayTextsAndNumberObjects)
{
    const struct {
        QVariant given;
        qint32 action;
        const char* text;
    } cases[] = {
        {0, 0, "None"},        {1, 1, "Add"},          {2, 2, "Modify"},
        {"3", 3, "Delete"},    {" 2x", 2, "Modify"},   {7, 7, "Unknown"},
        {-1, -1, "Unknown"},   {QVariant(), 0, "None"}, {2.9, 2, "Modify"},
        {true, 1, "Add"},      {"abc", 0, "None"},     {QVariantList{1}, 0, "None"},
        {qlonglong(0x100000002LL), 2, "Modify"}, // the low 32 bits, as a wider number is taken
    };
    for (const auto& c : cases) {
        InfoObject record;
        record.setAction(9);
        record.setActionAsObject(c.given);
        EXPECT_EQ(record.getAction(), c.action) << c.text;
        EXPECT_EQ(record.getActionAsString(), c.text);
        EXPECT_EQ(record.getActionAsObject(), QVariant(c.action));
    }
}

TEST(InfoObject, EqualityAndIdentifierTests)
{
    InfoObject lower, upper, none;
    lower.setId("abc");
    upper.setId("ABC");
    EXPECT_FALSE(lower.isEqual(upper));
    EXPECT_TRUE(lower.isEqual(InfoObject(lower)));
    EXPECT_FALSE(none.isEqual(InfoObject())); // a record without identifier equals nothing

    EXPECT_TRUE(upper.caseInsensitiveEqualsId("abc"));
    EXPECT_FALSE(upper.caseInsensitiveEqualsId(QString()));
    EXPECT_FALSE(upper.caseInsensitiveEqualsId("abd"));
    EXPECT_FALSE(none.caseInsensitiveEqualsId("abc"));

    // Records of other classes compare by identifier too.
    MonitorInfo monitor;
    monitor.setId("abc");
    EXPECT_TRUE(lower.isEqual(monitor));
}

TEST(InfoObject, DamagedCodedFormsGiveErrors)
{
    MonitorInfo monitor;
    monitor.setId("M1");
    monitor.setName("Docs");
    const QByteArray archive = SequentialArchive::archivedDataWithRootObject(codableVariant(monitor));

    // The class name replaced by one of the same length that nobody registered.
    QByteArray unknown = archive;
    unknown.replace("MonitorInfo", "MonitorInfX");
    EXPECT_THROW(SequentialArchive::unarchiveObjectWithData(unknown), ArchiveError);

    // A field of the wrong kind: a list where the identifier text should be.
    SequentialEncoder encoder;
    encoder.encodeObject(QVariantList{1});
    encoder.encodeInt32(0);
    SequentialDecoder decoder(encoder.data());
    InfoObject record;
    record.setId("kept");
    EXPECT_THROW(record.initWithCoder(decoder), ArchiveError);
    EXPECT_EQ(record.getId(), "kept");
}
