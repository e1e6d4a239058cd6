/*
 * Checks activity records from creation to storage: the static factories fill them, hashtable()
 * turns them into a dictionary, and both the dictionary reader and an archive must give that same
 * dictionary back. A table pairs each factory call with the entries it should produce. The second
 * test covers what happens after creation: growing the argument list, comparing by id, and the
 * order in which the values are coded.
 */
#include "core/records/KRActivityInfo.h"
#include "core/records/tests/ClientRecordTesting.h"

#include <gtest/gtest.h>

TEST(KRActivityInfo, FactoriesAndDictionaryForm)
{
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1200000000, Qt::UTC);
    // Taken before the table below is filled, because the factories run while it is initialised.
    // The second of slack lets a stamp that was rounded down still pass.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    struct Case {
        const char* name;
        KRActivityInfo info;
        QVariant arguments; // nil: no "arguments" key
        QString id;
        bool displayable;
        bool datedNow;
    } cases[] = {
        {"class id", KRActivityInfo::activityInfoWithClassId(Activity_Scan), {}, {}, false, true},
        {"arguments", KRActivityInfo::activityInfoWithClassId(Activity_Scan, QVariantList{"a", 2}),
         QVariantList{"a", 2}, {}, false, true},
        {"string argument", KRActivityInfo::activityInfoWithClassId(Activity_Scan, QStringLiteral("/x")),
         QVariantList{"/x"}, {}, false, true},
        {"nil string argument", KRActivityInfo::activityInfoWithClassId(Activity_Scan, QString()),
         QVariantList{}, {}, false, true},
        {"displayable", KRActivityInfo::activityInfoWithClassId(Activity_Scan, QVariantList{"a"}, true),
         QVariantList{"a"}, {}, true, true},
        {"string displayable", KRActivityInfo::activityInfoWithClassId(Activity_Scan, QStringLiteral("a"), true),
         QVariantList{"a"}, {}, true, true},
        {"stamped", KRActivityInfo::activityInfoWithClassId(Activity_Scan, stamp, QVariantList{"a"}, "G1", true),
         QVariantList{"a"}, "G1", true, false},
        {"stamped nil argument", KRActivityInfo::activityInfoWithClassId(Activity_Scan, stamp, QString(), "G2", false),
         QVariantList{}, "G2", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap d = c.info.hashtable();
        EXPECT_EQ(d.value("classId").toString(), "Activity.Scan");
        // A null string argument must give an empty list under the key, while a call without
        // arguments must leave the key out, so presence is checked apart from the value.
        EXPECT_EQ(d.contains("arguments"), c.arguments.isValid());
        EXPECT_EQ(d.value("arguments"), c.arguments);
        EXPECT_EQ(d.value("id").toString(), c.id);
        EXPECT_EQ(d.contains("id"), !c.id.isNull());
        // The stored type is checked because toBool() would also accept a number or a text.
        EXPECT_EQ(d.value("displayable").metaType().id(), QMetaType::Bool);
        EXPECT_EQ(d.value("displayable").toBool(), c.displayable);
        if (c.datedNow)
            EXPECT_GE(c.info.getTimeStamp(), before);
        else
            EXPECT_EQ(d.value("timestamp").toDateTime(), stamp);

        // Dictionaries are compared instead of calling isEqual(), which is false for the cases
        // without an id even when the fields match.
        for (const KRActivityInfo& back : {KRActivityInfo::activityInfoWithHashtable(d), archivedAndRead(c.info)}) {
            EXPECT_EQ(back.hashtable(), d);
        }
    }

    // Reading fills in no current time: without a stored timestamp the record has none, and an
    // unknown key such as "bogus" is dropped.
    EXPECT_EQ(KRActivityInfo().hashtable(), (QVariantMap{{"displayable", false}}));
    EXPECT_EQ(KRActivityInfo::activityInfoWithHashtable({{"classId", "c"}, {"bogus", 1}}).hashtable(),
              (QVariantMap{{"classId", "c"}, {"displayable", false}}));

    const KRActivityInfo error = KRActivityInfo::connectionErrorActivity("no route");
    EXPECT_EQ(error.getClassId(), "ConnectionError.GenericError");
    EXPECT_EQ(error.getArguments(), QVariant(QVariantList{"no route"}));
    EXPECT_EQ(KRActivityInfo::connectionErrorActivity(QString()).getArguments(), QVariant(QVariantList{}));
}

TEST(KRActivityInfo, ArgumentsEqualityAndDamage)
{
    KRActivityInfo info;
    // A nil argument is not appended, but it does turn the missing list into an empty one.
    info.addArgument(QVariant());
    EXPECT_EQ(info.getArguments(), QVariant(QVariantList{}));
    info.addArgument("a");
    info.addArgument(3);
    EXPECT_EQ(info.getArguments(), QVariant(QVariantList{"a", 3}));

    KRActivityInfo a = KRActivityInfo::activityInfoWithClassId(Activity_Scan);
    KRActivityInfo b = KRActivityInfo::activityInfoWithClassId(Activity_FileBackedUp);
    EXPECT_FALSE(a.isEqual(b));
    EXPECT_FALSE(a.isEqual(a)) << "entries without id are never the same entry";
    // Once both records have an id, it alone decides: the class ids still differ here, yet G1
    // equals G1, while g1 does not because case counts.
    a.setId("G1");
    b.setId("G1");
    EXPECT_TRUE(a.isEqual(b));
    b.setId("g1");
    EXPECT_FALSE(a.isEqual(b));
    EXPECT_EQ(a.description(), "");

    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1200000000, Qt::UTC);
    EXPECT_EQ(codedValues(KRActivityInfo::activityInfoWithClassId("C", stamp, QStringLiteral("x"), "G", true), "@@@@c"),
              (QVariantList{"C", stamp, QVariantList{"x"}, "G", true}));
    expectEveryTruncationRefused(KRActivityInfo::activityInfoWithClassId(Activity_Scan, QStringLiteral("x"), true));
    expectForgedFieldsRefused("KRActivityInfo");
}
