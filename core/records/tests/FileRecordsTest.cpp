/*
 * Checks the records for changed files, folders, items and their versions. After the full samples
 * come the places where the classes differ: the attribute word that turns negative as a signed
 * number, setters that ignore a null value, change numbers whose texts depend on the class, and
 * sizes wider than their coded field. An ItemInfo owns a list of VersionInfo records, and that
 * list is converted to and from a list of dictionaries. The version sample is shared and constant;
 * tests that need another value change a copy.
 */
#include "RecordChecks.h"

#include "core/records/FFolderInfo.h"
#include "core/records/FileChangeInfo.h"
#include "core/records/ItemInfo.h"
#include "core/records/VersionInfo.h"
#include "core/util/KRConstants.h"

namespace {

// A regular file, read and write for the owner, read for the others, from a Mac.
constexpr qint32 kMacWord = qint32(0x81A4u | kMagicIsMacFile);

// The sample names every number and flag a version writes, since those keys come back even when
// left out. "isMostRecent" is false because reading a dictionary drops a true value and the round
// trip would then differ.
const QVariantMap kVersion{
    {"id", "V1"},          {"action", 0},          {"attributes", 32},
    {"posixAttributes", kMacWord}, {"changeType", 2},  {"isMostRecent", false},
    {"date", 1234567890},  {"name", "a.txt"},      {"parentFolderId", "P1"},
    {"size", 2048},        {"sourceUserId", "U1"}, {"clientId", "C1"},
    {"transaction", "T1"}, {"isMacArchive", true},
};

}

TEST(FileRecords, RecordPattern)
{
    {
        SCOPED_TRACE("FileChangeInfo");
        // "isMacArchive" is false although the word carries the Mac bits: the flag is a field of
        // its own and isn't worked out from the word.
        expectRecordPattern<FileChangeInfo>(
            {{"id", "/Users/ann/a.txt"}, {"action", 1}, {"attributes", 0}, {"posixAttributes", kMacWord},
             {"changeType", 5}, {"lastAccessTime", 1234567890}, {"subscriptionId", "SU1"}, {"isMacArchive", false}},
            {"id", "action:i", "attributes:i", "posixAttributes:i", "changeType:i", "lastAccessTime:i", "subscriptionId",
             "isMacArchive:c"},
            {"action", "attributes", "posixAttributes", "changeType", "lastAccessTime", "isMacArchive"});
    }
    {
        SCOPED_TRACE("FFolderInfo");
        // The monitor id and the name come first in the coded form.
        expectRecordPattern<FFolderInfo>(
            {{"id", "F1"}, {"action", 0}, {"childCount", 3}, {"fileCount", 2}, {"isDeleted", true},
             {"monitorId", "M1"}, {"name", "Docs"}, {"size", 99}},
            {"id", "action:i", "monitorId", "name", "childCount:i", "fileCount:i", "isDeleted:c", "size:i"},
            {"action", "childCount", "fileCount", "isDeleted", "size"});
    }
    {
        SCOPED_TRACE("VersionInfo");
        // Written with "isMostRecent", which reading ignores: a sample holding false reads back equal.
        expectRecordPattern<VersionInfo>(
            kVersion,
            {"id", "action:i", "attributes:i", "posixAttributes:i", "changeType:i", "isMostRecent:c", "date", "name",
             "parentFolderId", "size:i", "sourceUserId", "clientId", "transaction", "isMacArchive:c"},
            {"action", "attributes", "posixAttributes", "changeType", "isMostRecent", "size", "isMacArchive"});
    }
    {
        SCOPED_TRACE("ItemInfo");
        // insert() replaces the keys already present in the copy, so the second version differs in
        // id, flag and date. Two distinct entries let a swapped or repeated version show up.
        QVariantMap other = kVersion;
        other.insert({{"id", "V2"}, {"isMacArchive", false}, {"date", 1234567999}});
        // "versions" is in the last list although it isn't a number: an item without versions
        // still writes an empty list.
        expectRecordPattern<ItemInfo>(
            {{"id", "I1"}, {"action", 0}, {"versions", QVariantList{kVersion, other}}, {"path", "/Docs/a.txt"},
             {"size", 2048}, {"isDeleted", false}, {"isFolder", false}, {"isPending", true}, {"isRemoved", true}},
            {"id", "action:i", "versions", "path", "size:i", "isDeleted:c", "isFolder:c", "isPending:c", "isRemoved:c"},
            {"action", "versions", "size", "isDeleted", "isFolder", "isPending", "isRemoved"});
    }
}

TEST(FileRecords, AttributeWordIsNegativeOnTheWire)
{
    FileChangeInfo change;
    // The word is 0xA00081A4, or 2684387748 unsigned. Its top bit is set, so as a signed 32-bit
    // number it is 2684387748 - 4294967296 = -1610579548, and that is what the dictionary holds.
    change.setPosixPermissions(qint32(0x81A4u | kMagicIsMacFile));
    EXPECT_EQ(change.hashtable().value("posixAttributes"), QVariant(-1610579548));
    EXPECT_TRUE(change.description().contains("posixAttributes = 0xA00081A4\n"));
    EXPECT_EQ(FileChangeInfo::fileChangeInfoWithDictionary(change.hashtable()).getPosixPermissions(), kMacWord);
    // The same word received as an unsigned number or a decimal text.
    EXPECT_EQ(FileChangeInfo::fileChangeInfoWithDictionary({{"posixAttributes", qlonglong(2684387748LL)}})
                  .getPosixPermissions(),
              kMacWord);
    EXPECT_EQ(FileChangeInfo::fileChangeInfoWithDictionary({{"posixAttributes", "-1610579548"}}).getPosixPermissions(),
              kMacWord);
    // Masks are applied to the unsigned form. The first takes the word back to the plain mode
    // 0x81A4, and the second finds all the Mac bits still set.
    EXPECT_EQ(quint32(kMacWord) & kMagicPOSIXAttributesMask, 0x81A4u);
    EXPECT_EQ(quint32(kMacWord) & kMagicIsMacFile, kMagicIsMacFile);

    // A version's description shows the word in decimal.
    EXPECT_TRUE(VersionInfo::versionInfoWithDictionary(kVersion).description().contains("posixAttributes = -1610579548\n"));
}

TEST(FileRecords, SettersThatKeepTheirFieldWhenGivenNothing)
{
    // Every field starts with a value other than its default, so a setter that keeps the field can
    // be told from one that resets it.
    FileChangeInfo change;
    change.setPosixPermissions(0755);
    change.setWinPermissions(1);
    change.setIsMacArchive(true);
    change.setChangeType(2);
    change.setPosixPermissionsAsObject(QVariant());
    change.setWinPermissionsAsObject(QVariant());
    change.setIsMacArchiveAsObject(QVariant());
    change.setChangeTypeAsObject(QVariant()); // not one of those: back to 0
    EXPECT_EQ(change.getPosixPermissions(), 0755);
    EXPECT_EQ(change.getWinPermissions(), 1);
    EXPECT_TRUE(change.getIsMacArchive());
    EXPECT_EQ(change.getChangeType(), 0);
    // A record read from a dictionary starts fresh, so keeping the old value matters only when a
    // setter is called on a record already filled.
    EXPECT_EQ(FileChangeInfo::fileChangeInfoWithDictionary({}).getPosixPermissions(), 0);

    // The three flags don't act alike on null: deleted and removed stay true, while pending goes
    // back to false.
    ItemInfo item;
    item.setIsDeleted(true);
    item.setIsRemoved(true);
    item.setIsPending(true);
    item.setIsDeletedAsObject(QVariant());
    item.setIsRemovedAsObject(QVariant());
    item.setIsPendingAsObject(QVariant());
    EXPECT_TRUE(item.getIsDeleted());
    EXPECT_TRUE(item.getIsRemoved());
    EXPECT_FALSE(item.getIsPending());

    VersionInfo version;
    version.setPosixPermissions(5);
    version.setPosixPermissionsAsObject(QVariant());
    EXPECT_EQ(version.getPosixPermissions(), 5);
}

TEST(FileRecords, ChangeTypeTexts)
{
    // Both classes use the same numbers but have separate texts. 4 is "Restored" for a version and
    // "Unknown" for a change, so one table can't serve both; 7 and -1 check both sides of the
    // range.
    const std::tuple<qint32, const char*, const char*> types[] = {
        {0, "Unknown", "Unknown"},          {1, "Edit", "Edited"},     {2, "Add", "Backed up"},
        {3, "Delete", "Deleted"},           {4, "Unknown", "Restored"}, {5, "Attribute Change", "Attribute Changed"},
        {6, "Rename", "Renamed"},           {7, "Unknown", "Unknown"}, {-1, "Unknown", "Unknown"}};
    for (const auto& [value, change, version] : types) {
        FileChangeInfo c;
        c.setChangeType(value);
        VersionInfo v;
        v.setFileChangeType(value);
        EXPECT_EQ(c.getChangeTypeAsString(), change) << value;
        EXPECT_EQ(v.getFileChangeTypeAsString(), version) << value;
    }
}

TEST(FileRecords, VersionIsNeverReadAsTheMostRecent)
{
    // The flag is set to true on a copy of the sample, and the record must still read and write it
    // as false. Whoever builds versions from dictionaries has to call setIsMostRecent afterwards.
    QVariantMap dictionary = kVersion;
    dictionary.insert("isMostRecent", true);
    VersionInfo version = VersionInfo::versionInfoWithDictionary(dictionary);
    EXPECT_FALSE(version.getIsMostRecent());
    EXPECT_EQ(version.hashtable().value("isMostRecent"), QVariant(false));

    // The coded form keeps it.
    version.setIsMostRecent(true);
    // The record is coded directly, without the archive around it, so the receiver must already be
    // of the right class and read the fields in the order they were written.
    SequentialEncoder encoder;
    version.encodeWithCoder(encoder);
    VersionInfo decoded;
    SequentialDecoder decoder(encoder.data());
    decoded.initWithCoder(decoder);
    EXPECT_TRUE(decoded.getIsMostRecent());
}

TEST(FileRecords, VersionTimeText)
{
    // The text is in local time, so the zone is fixed for the test. TZ belongs to the whole
    // process, and tzset() makes the C library take up the new value.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "UTC-1"); // one hour east of UTC
    tzset();
    // A version without a date counts as time 0, shown as 01:00 in this zone. The sample's
    // 1234567890 is 23:31:30 UTC on 13 February 2009; one hour later is past midnight, so the day
    // changes too, and the seconds are dropped.
    EXPECT_EQ(VersionInfo().getLastAccessTimeAsString(), "01/01/1970 01:00");
    EXPECT_EQ(VersionInfo::versionInfoWithDictionary(kVersion).getLastAccessTimeAsString(), "02/14/2009 00:31");
    // The zone is put back for the tests that follow. The checks above are EXPECT, which doesn't
    // leave the test on failure, so these lines are still reached.
    qputenv("TZ", saved);
    tzset();
}

TEST(FileRecords, ItemVersions)
{
    // No "versions" key gives an empty list, and the key is written all the same, so a reader can
    // count on finding it.
    const ItemInfo none = ItemInfo::itemInfoWithDictionary({{"path", "/a"}});
    EXPECT_TRUE(none.getVersions().isEmpty());
    EXPECT_EQ(none.hashtable().value("versions"), QVariant(QVariantList()));

    ItemInfo item;
    // The entry that isn't a dictionary is skipped without an error, leaving two versions from
    // three entries. Positions in the record may therefore differ from those in the list received.
    item.setVersionsFromHashtable(QVariantList{kVersion, QVariantMap{{"id", "V2"}}, "not a dictionary"});
    ASSERT_EQ(item.getVersions().size(), 2);
    EXPECT_EQ(item.getVersions().at(1).getId(), "V2");
    EXPECT_EQ(item.getVersionsAsHashtable().at(0), QVariant(kVersion));
    // Unlike the setters that keep their field, a null value clears the versions.
    item.setVersionsFromHashtable(QVariant());
    EXPECT_TRUE(item.getVersions().isEmpty());

    item.setVersionsFromHashtable(QVariantList{QVariantMap{{"id", "V3"}}});
    item.setIsFolder(true);
    item.setPath("/Docs");
    item.setSize(10);
    // After id and action the fields come in alphabetical order, not in coded order, with flags as
    // 0 or 1. The version is shown as a nested dictionary with its default keys, in which "action"
    // is the number 0 and not the text "None".
    EXPECT_EQ(item.description(),
              "id = <nil>\naction = None\nisDeleted = 0\nisFolder = 1\nisPending = 0\nisRemoved = 0\npath = /Docs\n"
              "size = 10\nversions = (\n    {\n        action = 0;\n        attributes = 0;\n        changeType = 0;\n"
              "        id = V3;\n        isMacArchive = 0;\n        isMostRecent = 0;\n        posixAttributes = 0;\n"
              "        size = 0;\n    }\n)\n");
}

TEST(FileRecords, SizesAreHeldIn64Bits)
{
    // A size beyond 32 bits is kept in the program and in the dictionary form; the
    // 32-bit coded form holds it at the largest value rather than wrapping it negative.
    const qint64 big = qint64(5) << 30;
    // The size is 5 << 30, or 5368709120, and the file count arrives as decimal text; both must be
    // read as 64-bit numbers.
    FFolderInfo folder = FFolderInfo::folderInfoWithDictionary({{"size", qlonglong(big)}, {"fileCount", "6000000000"}});
    EXPECT_EQ(folder.getSize(), big);
    EXPECT_EQ(folder.getFileCount(), 6000000000LL);
    EXPECT_EQ(folder.hashtable().value("size"), QVariant(qlonglong(big)));
    EXPECT_EQ(folder.getSizeAsObject(), QVariant(qlonglong(big)));

    SequentialEncoder encoder;
    folder.encodeWithCoder(encoder);
    SequentialDecoder decoder(encoder.data());
    FFolderInfo decoded;
    decoded.initWithCoder(decoder);
    // Keeping just the low 32 bits of 5368709120 would give 1073741824, a believable but wrong
    // size. The coder stops at 2147483647 instead, so a decoded size equal to that limit may stand
    // for anything larger.
    EXPECT_EQ(decoded.getSize(), 2147483647);
}
