/*
 * Checks a monitored folder record: what its setters do with nil, how it is coded and copied, and
 * how exclusions are read from property list text. The owner and group ids start from a default;
 * archiving keeps a stored nil, while copy() brings the default back. The tests share a fixture
 * with all fields filled.
 */
#include "core/records/KRMonitoredFolder.h"
#include "core/records/tests/ClientRecordTesting.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

namespace {

KRMonitoredFolder fullFolder()
{
    // Several values are zero or false, which have to stay distinct from a missing field.
    KRMonitoredFolder f;
    f.setName("Docs");
    f.setPath("/home/ann/Docs");
    f.setId("007");
    f.setOriginalPriority(1);
    f.setCurrentPriority(0);
    f.setAddedDate(QDateTime::fromSecsSinceEpoch(1200000000, Qt::UTC));
    f.setLastSyncDate(QDateTime::fromSecsSinceEpoch(1200000500, Qt::UTC));
    f.setScanTime(3600);
    f.setFilter(0);
    f.setSubscriptionType(2);
    f.setMonitorId("M1");
    f.setOwnerId(1000u);
    f.setGroupId(1000u);
    f.setShareId("SH1");
    f.setShareType(0);
    f.setMountName("/");
    f.setVolumeFreeSpace(qulonglong(5000000000ULL));
    f.setVolumeIgnoresOwnership(false);
    f.setExcludedFolders(QVariantList{QVariantMap{{"excludedRelpath", "tmp"}, {"wasPurgedFlag", false}}});
    return f;
}

}

TEST(KRMonitoredFolder, DefaultsAndSettersThatKeepValues)
{
    const KRMonitoredFolder fresh;
    // The default is -1 read as an unsigned 32-bit number. These two ids are the only ones of the
    // 19 fields with a value in a fresh record, which leaves 17 to print as nil.
    EXPECT_EQ(fresh.getOwnerId(), QVariant(4294967295u));
    EXPECT_EQ(fresh.getGroupId(), QVariant(4294967295u));
    EXPECT_EQ(fresh.description().count("<nil>"), 17);

    // Five setters keep the previous value when given nil; the others store nil.
    KRMonitoredFolder f = fullFolder();
    f.setOwnerId(QVariant());
    f.setGroupId(QVariant());
    f.setShareId(QString());
    f.setShareType(QVariant());
    f.setMountName(QString());
    f.setFilter(QVariant());
    f.setMonitorId(QString());
    EXPECT_EQ(f.getOwnerId(), QVariant(1000u));
    EXPECT_EQ(f.getGroupId(), QVariant(1000u));
    EXPECT_EQ(f.getShareId(), "SH1");
    EXPECT_EQ(f.getShareType(), QVariant(0));
    EXPECT_EQ(f.getMountName(), "/");
    EXPECT_FALSE(f.getFilter().isValid());
    EXPECT_TRUE(f.getMonitorId().isNull());

    EXPECT_TRUE(f.caseInsensitiveEqualsId("007"));
    f.setId("AbC");
    EXPECT_TRUE(f.caseInsensitiveEqualsId("aBc"));
    // A null id matches nothing here: neither a null argument against a real id, nor an empty text
    // against a record without an id.
    EXPECT_FALSE(f.caseInsensitiveEqualsId(QString()));
    EXPECT_FALSE(KRMonitoredFolder().caseInsensitiveEqualsId(""));
}

TEST(KRMonitoredFolder, CodedFormAndCopies)
{
    const KRMonitoredFolder full = fullFolder();
    EXPECT_TRUE(full.description().startsWith("Name = Docs\nPath = /home/ann/Docs\nId = 007\nOriginalPriority = 1\n"));
    EXPECT_TRUE(full.description().contains("OwnerId = 1000\n"));
    EXPECT_TRUE(full.description().contains("\nExcludedFolders = ("));
    EXPECT_TRUE(full.description().contains("excludedRelpath = tmp;"));
    EXPECT_EQ(archivedAndRead(full).description(), full.description());
    EXPECT_EQ(full.copy().description(), full.description());
    EXPECT_EQ(archivedAndRead(full).getVolumeFreeSpace(), QVariant(qulonglong(5000000000ULL)));

    // A record whose ids were coded as nil keeps nil; a copy takes the defaults instead.
    KRMonitoredFolder sparse;
    sparse.setId("S1");
    KRMonitoredFolder decodedNil = archivedAndRead(sparse);
    EXPECT_EQ(decodedNil.getOwnerId(), QVariant(4294967295u));
    {
        SequentialEncoder e;
        // Hand-built coding of a record with every field nil.
        for (int i = 0; i < 19; ++i)
            e.encodeObject(QVariant());
        SequentialDecoder d(e.data());
        decodedNil.initWithCoder(d);
    }
    EXPECT_FALSE(decodedNil.getOwnerId().isValid());
    EXPECT_FALSE(decodedNil.getGroupId().isValid());
    // Archiving once more must not bring the default back either.
    EXPECT_EQ(archivedAndRead(decodedNil).description(), decodedNil.description());
    // The id setters ignore nil, which leaves a copy with the ids of a fresh record; the mount
    // name has no default and stays null.
    const KRMonitoredFolder copied = decodedNil.copy();
    EXPECT_EQ(copied.getOwnerId(), QVariant(4294967295u));
    EXPECT_EQ(copied.getGroupId(), QVariant(4294967295u));
    EXPECT_TRUE(copied.getMountName().isNull());

    // A field is identified by its position in the coded form, so the order is fixed and the
    // exclusions have to stay last.
    EXPECT_EQ(codedValues(full, "@@@@@@@@@@@@@@@@@@@"),
              (QVariantList{"Docs", "/home/ann/Docs", "007", 1, 0, QDateTime::fromSecsSinceEpoch(1200000000, Qt::UTC),
                            QDateTime::fromSecsSinceEpoch(1200000500, Qt::UTC), qlonglong(3600), 0, 2, "M1", 1000u,
                            1000u, "SH1", 0, "/", qulonglong(5000000000ULL), false, full.getExcludedFolders()}));
    expectEveryTruncationRefused(full);
    expectForgedFieldsRefused("KRMonitoredFolder");
}

TEST(KRMonitoredFolder, ExclusionsFromPropertyListText)
{
    const QVariantList two{QVariantMap{{"excludedRelpath", "a/b"}, {"wasPurgedFlag", false}},
                           QVariantMap{{"excludedRelpath", "c"}, {"wasPurgedFlag", true}}};
    KRMonitoredFolder f = fullFolder();
    f.setExcludedFoldersAsString(QString::fromUtf8(PropertyList::toXml(two)));
    EXPECT_EQ(f.getExcludedFolders(), QVariant(two));

    // Null, empty and unreadable text all give no exclusions, and so does a valid property list
    // whose root is a dictionary, since a list is needed.
    for (const QString& text : {QString(), QString(""), QString("not a plist"),
                                QString::fromUtf8(PropertyList::toXml(QVariantMap{{"a", 1}}))}) {
        // The list is filled again each time, so a missing result shows that this text cleared it
        // and not an earlier one.
        f.setExcludedFolders(two);
        f.setExcludedFoldersAsString(text);
        EXPECT_FALSE(f.getExcludedFolders().isValid()) << text.toStdString();
    }
}
