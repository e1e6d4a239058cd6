/*
 * Checks the value rules of KRFileItem: rounding and clamping of timestamps, building records from
 * dictionaries and result rows, comparing and copying, the columns offered to a table, and the
 * local path bytes accepted. The tests work on records in memory and share no state, so they can
 * run in any order. Several run through a table of cases with the expected result beside the
 * input.
 */
#include "monitor/db/KRFileItem.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

// Both setters turn a value below 1 into 0, with 1.0 as the first value kept. Only the plain one
// drops the fraction: 1234.9 becomes 1234 there and stays 1234.9 through the object form.
TEST(KRFileItem, TimestampSettersFloorOnlyThePlainSetterAndClampBelowOne)
{
    struct Case {
        bool asObject;
        double given;
        double stored;
    } cases[] = {
        {false, 0.6, 0}, {false, 1234.9, 1234}, {false, -3.5, 0}, {true, 1234.9, 1234.9}, {true, 0.5, 0},
        {true, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        KRFileItem item;
        if (c.asObject)
            item.setTimestampAsObject(c.given);
        else
            item.setTimestamp(c.given);
        EXPECT_EQ(item.getTimestamp(), c.stored) << c.asObject << " " << c.given;
    }
    KRFileItem item;
    item.setLastUploadTimestamp(0.6);
    EXPECT_EQ(item.getLastUploadTimestamp(), 0);
    // The last upload time is floored but not clamped: -5.5 gives -6, where cutting off the
    // fraction would give -5 and the other timestamp's rule 0.
    item.setLastUploadTimestamp(-5.5);
    EXPECT_EQ(item.getLastUploadTimestamp(), -6);
    item.setLastUploadTimestampAsObject(12.25);
    EXPECT_EQ(item.getLastUploadTimestamp(), 12.25);
}

TEST(KRFileItem, DictionaryFormsStartFromZeroWhileAFreshRecordIsAnAdd)
{
    EXPECT_EQ(KRFileItem::fileItem().getFileChangeType(), 2);
    EXPECT_EQ(KRFileItem::fileItem().getBackupState(), 0);
    EXPECT_TRUE(KRFileItem::fileItem().getPath().isNull());

    // The size comes as a text and is larger than 32 bits can hold, so a narrowing conversion
    // would show. URL is present but null and Transaction is absent; both must read as null.
    const KRFileItem fromDictionary = KRFileItem::fileItemWithDictionary(
        {{"Path", "a/b.txt"}, {"POSIXPermissions", 0100644}, {"FileSize", QString("12345678901")}, {"URL", QVariant()}});
    // A key missing from the dictionary leaves 0, not the 2 that a fresh record starts with.
    EXPECT_EQ(fromDictionary.getFileChangeType(), 0);
    EXPECT_EQ(fromDictionary.getPath(), "a/b.txt");
    EXPECT_EQ(fromDictionary.getPOSIXPermissions(), 0100644u);
    EXPECT_EQ(fromDictionary.getSize(), 12345678901ull);
    EXPECT_TRUE(fromDictionary.getURL().isNull());
    EXPECT_TRUE(fromDictionary.getTransaction().isNull());

    // The dictionary form round-trips.
    KRFileItem item;
    item.setPath("x");
    item.setURL("");
    // The largest unsigned value fits neither a signed 64-bit integer nor a double exactly, so a
    // detour through either would change it.
    item.setSize(std::numeric_limits<quint64>::max());
    item.setMacAttributes(0xA1000000u);
    item.setRowUID("12");
    const KRFileItem back = KRFileItem::fileItemWithDictionary(item.dictionary());
    EXPECT_EQ(back.dictionary(), item.dictionary());
    EXPECT_EQ(back.getSize(), std::numeric_limits<quint64>::max());
    // QString's == treats null and empty as equal, so comparing the dictionaries cannot tell them
    // apart; this check does.
    EXPECT_TRUE(back.getURL().isEmpty() && !back.getURL().isNull());
}

// Row keys carry the table name, here "T", which is passed along with the row. One leading "_" is
// taken off the stored path: "_" alone gives an empty path, and an empty stored text stays empty,
// while NULL gives a null path.
TEST(KRFileItem, ResultRowDropsTheStoredPrefixAndNullMarkersLeaveFieldsAlone)
{
    struct Case {
        QVariant stored;
        QString path;
        bool null;
    } cases[] = {{QString("_docs/a.txt"), "docs/a.txt", false}, {QString("_"), "", false},
                 {QString(""), "", false}, {QVariant(), QString(), true}};
    for (const Case& c : cases) {
        const KRFileItem item =
            KRFileItem::fileItemWithResultRow({{"T.Path", c.stored}, {"T.ROWID", qlonglong(4)},
                                               {"T.FileSize", QVariant()}, {"T.BackupState", qlonglong(3)}},
                                              "T");
        EXPECT_EQ(item.getPath(), c.path);
        EXPECT_EQ(item.getPath().isNull(), c.null);
        EXPECT_EQ(item.getRowUID(), QVariant(qlonglong(4)));
        EXPECT_EQ(item.getSize(), 0u);
        EXPECT_EQ(item.getBackupState(), 3);
    }
    // Other objects than numbers and texts are ignored by the AsObject setters.
    KRFileItem item;
    item.setBackupStateAsObject(3);
    // Neither a list nor a null variant resets the field, so the 3 set before must survive both
    // calls.
    item.setBackupStateAsObject(QVariant(QVariantList{1}));
    item.setBackupStateAsObject(QVariant());
    EXPECT_EQ(item.getBackupState(), 3);
}

TEST(KRFileItem, EqualityIsExactAndACopyForgetsTheLastSize)
{
    KRFileItem a;
    a.setPath("Docs/A.txt");
    KRFileItem b;
    b.setPath("docs/a.txt");
    // Comparison is case-sensitive, unlike identityKey, which folds these two paths together.
    EXPECT_FALSE(a.isEqual(b));
    EXPECT_FALSE(a.isEqual(QStringLiteral("docs/a.txt")));
    EXPECT_TRUE(a.isEqual(QStringLiteral("Docs/A.txt")));

    a.setLastSize(5000);
    a.setRowUID(7);
    a.setSize(9);
    const KRFileItem c = a.copy();
    // The last size falls back to 0 in the copy, while the size and the row id are carried over.
    EXPECT_EQ(c.getLastSize(), 0u);
    EXPECT_EQ(c.getSize(), 9u);
    EXPECT_EQ(c.getRowUID(), QVariant(7));
}

TEST(KRFileItem, TableSupportListsOnlyTheFieldsItHolds)
{
    KRFileItem item;
    item.setPath("p");
    // ROWID, ParentId and other optional fields are left out while unset, but the number fields
    // are listed although the test never set them.
    EXPECT_EQ(item.getColumns(true),
              (QStringList{"Path", "Timestamp", "LastUploadTimestamp", "POSIXPermissions", "MacAttributes",
                           "FileChangeType", "BackupState", "FileSize"}));
    item.setRowUID("3");
    item.setParentId("12");
    EXPECT_EQ(item.getColumns(true).mid(0, 3), (QStringList{"ROWID", "Path", "ParentId"}));
    // Values belong to columns by position, so the two lists must have the same length.
    EXPECT_EQ(item.getValues(true).size(), item.getColumns(true).size());
    // With false the ROWID is left out even though the record has one.
    EXPECT_EQ(item.getColumns(false).first(), "Path");
    EXPECT_EQ(KRFileItem::columns().size(), 12);
    EXPECT_EQ(KRFileItem::types().at(KRFileItem::columnIndexWithInsensitiveCompare()), "QLString COLLATE NOCASE");
    EXPECT_TRUE(item.description().startsWith("ROWID=3\nPath=p\nParentId=12\n"));
}

// Byte 0xE9 followed by "." is not valid UTF-8, and 0xFF never is. The zero byte is valid UTF-8
// but still refused; its case gives the length 3 because the literal would otherwise end at that
// byte.
TEST(KRFileItem, LocalPathsMustBeUtf8AndCaseIdentityFollowsTheTables)
{
    struct Case {
        QByteArray bytes;
        bool accepted;
    } cases[] = {{"docs/caf\xc3\xa9.txt", true}, {"docs/caf\xe9.txt", false}, {"a\xff", false},
                 {QByteArray("a\0b", 3), false}, {"", true}};
    for (const Case& c : cases) {
        KRFileItem item;
        // A path set beforehand shows that a refused call leaves the old value in place.
        item.setPath("before");
        EXPECT_EQ(item.setPathFromLocalBytes(c.bytes), c.accepted) << c.bytes.toHex().toStdString();
        EXPECT_EQ(item.getPath(), c.accepted ? QString::fromUtf8(c.bytes) : QString("before"));
    }
    EXPECT_EQ(KRFileItem::identityKey("Docs/A.TXT"), KRFileItem::identityKey("docs/a.txt"));
    // Only ASCII letters fold, as in the tables.
    EXPECT_NE(KRFileItem::identityKey("\u00C9.txt"), KRFileItem::identityKey("\u00E9.txt"));
}
