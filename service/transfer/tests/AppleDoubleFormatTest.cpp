/*
 * Holds the AppleDouble format to its exact bytes, layer by layer: whole built streams, then
 * single records and dates, then the header and entry objects on their own. Expected streams are
 * written as hex or put together from streamHeader(), descriptor() and data, and compared in hex
 * so that a failure prints readable bytes. One rule gives the offsets: 26 bytes of header, 12 for
 * each table row, then the data without gaps.
 */
#include "service/transfer/tests/AppleDoubleTestSupport.h"

#include "service/transfer/KRAppleDoubleBuilder.h"
#include "service/transfer/KRAppleDoubleConversions.h"
#include "service/transfer/KRAppleDoubleHeader.h"
#include "service/transfer/KRAppleDoubleUtils.h"
#include "service/transfer/KRCompleteFileDatesEntry.h"
#include "service/transfer/KRCompleteFinderInfoEntry.h"
#include "service/transfer/KRFileCommentEntry.h"
#include "service/transfer/KRMacintoshFileInfoEntry.h"
#include "service/transfer/KRResourceForkEntry.h"

#include <QBuffer>

#include <limits>

namespace {

// Finder info as the catalogue stores it (big-endian): type "TEXT", creator "ttxt", flags
// 0x0100, location (10, -2), folder 3, icon 0x1234, reserved words AABB CCDD EEFF, script
// 0x81, extended flags 0x42, comment 0x5678, put-away 0x01020304.
const char* const kStoredFinderInfo = "54455854 74747874 0100 000a fffe 0003 1234 aabbccddeeff 81 42 5678 01020304";
// The same in a stream: the reserved words are zero.
const char* const kStreamFinderInfo = "54455854 74747874 0100 000a fffe 0003 1234 000000000000 81 42 5678 01020304";

QByteArray buildStream(const QString& path)
{
    QBuffer buffer;
    KRAppleDoubleBuilder().buildForTargetFile(path, &buffer);
    return buffer.data();
}

}

// 26 bytes of header, 12 of table and 32 of Finder info make 70. In the hex the offset 0x26 is 38
// and the length 0x20 is 32.
TEST(AppleDoubleFormat, PlainFileGivesSeventyBytes)
{
    const QString file = testFolder(QStringLiteral("plain")) + QStringLiteral("/plain.txt");
    makeFile(file);
    MacMetadata metadata;
    metadata.finderInfo = fromHex(kStoredFinderInfo);
    setMetadata(file, metadata);

    const QByteArray expected = fromHex("00051607 00020000 00000000000000000000000000000000 0001"
                                        "00000009 00000026 00000020") +
                                fromHex(kStreamFinderInfo);
    // Checks the hand-written hex itself, so that a slip in it is not taken for a failure of the
    // builder.
    ASSERT_EQ(expected.size(), 70);
    EXPECT_EQ(buildStream(file).toHex(), expected.toHex());

    // No Finder info at all still gives the 32-byte entry, all zero.
    const QString bare = testFolder(QStringLiteral("bare")) + QStringLiteral("/bare");
    makeFile(bare);
    EXPECT_EQ(buildStream(bare).toHex(), (streamHeader(1) + descriptor(9, 38, 32) + QByteArray(32, '\0')).toHex());
}

// The entries stand in the order 9, 10, 2, with the fork last. Header and table take 26 + 36 = 62,
// then 62 + 32 = 94 and 94 + 4 = 98, and the 100 bytes of fork end at 198.
TEST(AppleDoubleFormat, LockedFileWithForkGivesThreeEntries)
{
    const QString file = testFolder(QStringLiteral("locked")) + QStringLiteral("/locked");
    makeFile(file);
    MacMetadata metadata;
    metadata.finderInfo = fromHex(kStoredFinderInfo);
    metadata.fileInfo = MacMetadata::kLockedBit;
    for (int i = 0; i < 100; ++i)
        metadata.resourceFork.append(char(i * 7));
    setMetadata(file, metadata);

    const QByteArray expected = streamHeader(3) + descriptor(9, 62, 32) + descriptor(10, 94, 4) +
                                descriptor(2, 98, 100) + fromHex(kStreamFinderInfo) + fromHex("00000001") +
                                metadata.resourceFork;
    ASSERT_EQ(expected.size(), 198);
    EXPECT_EQ(buildStream(file).toHex(), expected.toHex());
}

// Only the two lowest bits of the word reach the stream: 0xFFFFFFF1 goes out as 1, and 0xFFFFFFF0,
// with neither bit set, gives no entry 10 at all instead of one holding zero.
TEST(AppleDoubleFormat, FileInfoWordKeepsOnlyTheLockedAndProtectedBits)
{
    const struct {
        quint32 stored;
        const char* entry; // "" for no entry 10
    } cases[] = {
        {0, ""},
        {MacMetadata::kProtectedBit, "00000002"},
        {MacMetadata::kLockedBit | MacMetadata::kProtectedBit, "00000003"},
        {0xFFFFFFF0, ""}, // other bits alone are no entry
        {0xFFFFFFF1, "00000001"},
    };
    const QString file = testFolder(QStringLiteral("fileinfo")) + QStringLiteral("/f");
    makeFile(file);
    for (const auto& c : cases) {
        MacMetadata metadata;
        metadata.fileInfo = c.stored;
        setMetadata(file, metadata);
        const QByteArray stream = buildStream(file);
        const QByteArray entry = fromHex(c.entry);
        const int count = entry.isEmpty() ? 1 : 2;
        EXPECT_EQ(stream.mid(24, 2), be16(quint16(count))) << c.stored;
        // Takes what comes after the Finder info, up to the end: with two entries, from 26 + 24 +
        // 32 = 82. The file has no fork, so this is the data of entry 10 or nothing.
        EXPECT_EQ(stream.mid(26 + 12 * count + 32).toHex(), entry.toHex()) << c.stored;
    }
}

// Compares the raw bytes of the swapped records, which must come out big-endian whatever the
// host's byte order, then swaps back. Negative values in the samples catch lost signs: -2 must
// give fffffffe, or fffe in the 16-bit location.
TEST(AppleDoubleFormat, RecordConversions)
{
    CompleteFinderInfo host;
    host.finfo.fdType = 0x54455854;
    host.finfo.fdFlags = 0x0100;
    host.finfo.fdLocation = {10, -2};
    // Nonzero, so that the clearing shows: the swap drops the reserved words and the way back
    // cannot restore them.
    host.fxinfo.fdReserved = {1, 2, 3};
    host.fxinfo.fdScript = qint8(0x81);
    host.fxinfo.fdXFlags = 0x42;
    host.fxinfo.fdComment = 0x5678;
    host.fxinfo.fdPutAway = -2;
    const CompleteFinderInfo big = KRAppleDoubleConversions::swapCompleteFinderInfoFromHostToBig(host);
    EXPECT_EQ(KRAppleDoubleRecords::rawBytes(big).toHex(),
              fromHex("54455854 00000000 0100 000a fffe 0000 0000 000000000000 81 42 5678 fffffffe").toHex());
    // Back again: everything but the reserved words survives.
    CompleteFinderInfo expected = host;
    expected.fxinfo.fdReserved = {0, 0, 0};
    EXPECT_EQ(KRAppleDoubleConversions::swapCompleteFinderInfoFromBigToHost(big), expected);

    ADFileHeader header;
    header.magicNumber = kAppleDoubleMagicNumber;
    header.versionNumber = kAppleDoubleVersionNumber;
    header.filler.fill(0xEE);
    header.numberOfEntries = 3;
    EXPECT_EQ(KRAppleDoubleRecords::rawBytes(KRAppleDoubleConversions::swapADFileHeaderFromHostToBig(header)).toHex(),
              streamHeader(3).toHex()); // the filler is written as zero
    // kUnknownDate has the bits 80000000, the lowest qint32. It is swapped like the other dates
    // and has to survive both ways.
    const CompleteFileDates dates {1, -1, KRAppleDoubleConversions::kUnknownDate, 0x01020304};
    EXPECT_EQ(KRAppleDoubleRecords::rawBytes(KRAppleDoubleConversions::swapCompleteFileDatesFromHostToBig(dates)).toHex(),
              fromHex("00000001 ffffffff 80000000 01020304").toHex());
    EXPECT_EQ(KRAppleDoubleConversions::swapCompleteFileDatesFromBigToHost(
                  KRAppleDoubleConversions::swapCompleteFileDatesFromHostToBig(dates)),
              dates);
}

TEST(AppleDoubleFormat, DateConversions)
{
    const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const qint32 max = std::numeric_limits<qint32>::max();
    // Cutting towards zero differs from rounding down only before 2001: -500 ms gives 0, not -1,
    // and -1500 ms gives -1, not -2. The date with an offset is 9478 days and 14 hours after the
    // epoch in UTC: 9478 * 86400 + 50400 = 818949600.
    const struct {
        QDateTime date;
        qint32 seconds;
    } toStream[] = {
        {epoch, 0},
        {epoch.addMSecs(1999), 1},   // the fraction is cut off
        {epoch.addMSecs(-500), 0},   // towards zero, also before 2001
        {epoch.addMSecs(-1500), -1},
        {QDateTime(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC), std::numeric_limits<qint32>::min() + 1},
        {QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC), max},
        {epoch.addSecs(max), max},
        {QDateTime(QDate(2026, 12, 14), QTime(15, 0), Qt::OffsetFromUTC, 3600), 818949600}, // 14:00 UTC
        {QDateTime(), KRAppleDoubleConversions::kUnknownDate},
    };
    for (const auto& c : toStream)
        EXPECT_EQ(KRAppleDoubleConversions::appleDoubleDateFromDate(c.date), c.seconds) << c.date.toString(Qt::ISODate).toStdString();

    EXPECT_EQ(KRAppleDoubleConversions::dateFromAppleDoubleDate(0), epoch);
    EXPECT_EQ(KRAppleDoubleConversions::dateFromAppleDoubleDate(-1), QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59), Qt::UTC));
    // The highest value is a real date, 2147483647 seconds after the epoch; the lowest is set
    // aside and comes back as a null date.
    EXPECT_EQ(KRAppleDoubleConversions::dateFromAppleDoubleDate(max), QDateTime(QDate(2069, 1, 19), QTime(3, 14, 7), Qt::UTC));
    EXPECT_TRUE(KRAppleDoubleConversions::dateFromAppleDoubleDate(KRAppleDoubleConversions::kUnknownDate).isNull());
}

// The entry is built from the catalogue record of a real file, so the expected seconds are the
// record's own dates sent through appleDoubleDateFromDate(), not fixed numbers.
TEST(AppleDoubleFormat, FileDatesEntryFromTheCatalogue)
{
    const QString file = testFolder(QStringLiteral("dates")) + QStringLiteral("/dated");
    makeFile(file);
    KRAppleDoubleBuilder::CatalogRecord record;
    ASSERT_TRUE(KRAppleDoubleBuilder::getCatalogInfo(&record, QFile::encodeName(file)));
    const auto entry = KRAppleDoubleBuilder::getFileDatesEntry(record);
    EXPECT_EQ(entry->getEntryID(), 8u);
    EXPECT_EQ(entry->getLength(), 16u);
    const CompleteFileDates& dates = entry->completeFileDates();
    EXPECT_EQ(dates.modificationDate, KRAppleDoubleConversions::appleDoubleDateFromDate(record.info.modificationDate.toDateTime()));
    EXPECT_EQ(dates.accessDate, KRAppleDoubleConversions::appleDoubleDateFromDate(record.info.accessDate.toDateTime()));
    EXPECT_EQ(dates.backupDate, KRAppleDoubleConversions::kUnknownDate);
    // A file system without birth times gives the unknown date, never the modification time.
    if (record.info.creationDate.isNull())
        EXPECT_EQ(dates.creationDate, KRAppleDoubleConversions::kUnknownDate);
    else
        EXPECT_LE(dates.creationDate, dates.modificationDate);
    // An unknown date is the lowest qint32 and would fail this bound, as would a zero.
    EXPECT_GT(dates.modificationDate, 818000000); // the file was written just now

    // Written big-endian, 16 bytes.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The order in the stream is creation, modification, backup, access, with the backup date
    // unknown.
    entry->writeDataToStream(&buffer);
    EXPECT_EQ(buffer.data().toHex(), (be32(quint32(dates.creationDate)) + be32(quint32(dates.modificationDate)) +
                                      be32(0x80000000) + be32(quint32(dates.accessDate)))
                                         .toHex());
}

TEST(AppleDoubleFormat, HeaderModel)
{
    auto header = KRAppleDoubleHeader::appleDoubleHeader();
    EXPECT_EQ(header->getFileHeader(), ADFileHeader());
    EXPECT_FALSE(header->isValid());
    header->setMagicNumber(kAppleDoubleMagicNumber);
    header->setVersion(0x00010000);
    EXPECT_FALSE(header->isValid());
    header->setVersion(kAppleDoubleVersionNumber);
    EXPECT_TRUE(header->isValid());
    // A null header is ignored, so the valid one set before stays.
    header->setFileHeader(nullptr);
    EXPECT_TRUE(header->isValid());

    // Adding null must not take up an index: the count further down is 3.
    header->addEntry(nullptr);
    auto first = KRCompleteFinderInfoEntry::completeFinderInfoEntry();
    first->setLength(32);
    auto second = KRResourceForkEntry::resourceForkEntry();
    second->setLength(5);
    auto third = KRMacintoshFileInfoEntry::macintoshFileInfoEntry();
    third->setLength(4);
    header->addEntry(std::move(first));
    header->addEntry(std::move(second));
    header->addEntry(std::move(third));
    // Offsets are computed once the entries are in and their lengths set, since the size of the
    // table moves the first one: 26 + 3 * 12 = 62, then 62 + 32 = 94 and 94 + 5 = 99. The odd 99
    // shows that nothing is aligned.
    header->computeOffsets();
    ASSERT_EQ(header->entriesCount(), 3);
    EXPECT_EQ(header->entryAtIndex(0)->getOffset(), 62u);
    EXPECT_EQ(header->entryAtIndex(1)->getOffset(), 94u);
    EXPECT_EQ(header->entryAtIndex(2)->getOffset(), 99u);
    // One past the end and -1 both answer null instead of reading outside the list.
    EXPECT_EQ(header->entryAtIndex(3), nullptr);
    EXPECT_EQ(header->entryAtIndex(-1), nullptr);

    header->setNoEntries(3);
    EXPECT_EQ(header->description(), QStringLiteral("magicNumber = 0x00051607\nversionNumber = 0x00020000\nnumberOfEntries = 3\n"));
}

TEST(AppleDoubleFormat, EntryModelAndItsFailures)
{
    EXPECT_EQ(KRAppleDoubleEntry::appleDoubleEntry()->getEntryID(), 0u);
    EXPECT_EQ(KRResourceForkEntry::resourceForkEntry()->getEntryID(), 2u);
    EXPECT_EQ(KRFileCommentEntry::fileCommentEntry()->getEntryID(), 0u);
    EXPECT_EQ(KRCompleteFileDatesEntry::completeFileDatesEntry()->getEntryID(), 8u);
    EXPECT_EQ(KRCompleteFinderInfoEntry::completeFinderInfoEntry()->getEntryID(), 9u);
    EXPECT_EQ(KRMacintoshFileInfoEntry::macintoshFileInfoEntry()->getEntryID(), 10u);

    auto base = KRAppleDoubleEntry::appleDoubleEntry();
    auto finder = KRCompleteFinderInfoEntry::completeFinderInfoEntry();
    auto dates = KRCompleteFileDatesEntry::completeFileDatesEntry();
    auto word = KRMacintoshFileInfoEntry::macintoshFileInfoEntry();
    auto fork = KRResourceForkEntry::resourceForkEntry();
    // Never opened in this test, which is what makes the "closed stream" case fail.
    QBuffer stream;
    const char bytes[4] = {};
    const struct {
        const char* what;
        std::function<void()> call;
        const char* reason;
    } cases[] = {
        {"base setData", [&] { base->setData(bytes); }, "Implemented only by subclasses"},
        {"base setDataNoCopy", [&] { base->setDataNoCopy(bytes); }, "Implemented only by subclasses"},
        {"base write", [&] { base->writeDataToStream(&stream); }, "Implemented only by subclasses"},
        {"base read", [&] { base->readDataFromStream(&stream); }, "Implemented only by subclasses"},
        {"base buffer", [&] { base->readDataFromStreamBuffer(bytes); }, "Implemented only by subclasses"},
        {"finder info", [&] { finder->setCompleteFinderInfo(nullptr); }, "NULL param"},
        {"dates", [&] { dates->setCompleteFileDates(nullptr); }, "NULL param"},
        {"file info", [&] { word->setMacintoshFileInfo(nullptr); }, "NULL param"},
        {"finder buffer", [&] { finder->readDataFromStreamBuffer(nullptr); }, "NULL buffer"},
        {"fork buffer", [&] { fork->readDataFromStreamBuffer(nullptr); }, "NULL buffer"},
        {"closed stream", [&] { finder->writeDataToStream(&stream); }, "Stream is NULL or has no space available"},
        {"no stream", [&] { finder->writeHeaderToStream(nullptr); }, "Stream is NULL or has no space available"},
        {"not seekable", [&] { finder->readDataFromStream(nullptr); }, "Unable to move to offset in stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appleDoubleFailure(c.call), QLatin1String(c.reason)) << c.what;

    // The fork entry owns what setData copies and only points at what setDataNoCopy gets.
    QByteArray data("abcde");
    // setData() gets a bare pointer, so the length has to be set before it: five bytes are copied.
    fork->setLength(5);
    fork->setData(data.constData());
    data[0] = 'X';
    EXPECT_EQ(fork->resourceForkBytes(), QByteArray("abcde"));
    fork->setDataNoCopy(data.constData());
    // Equal pointers, not just equal bytes: the entry refers to the caller's memory, which has to
    // outlive its use there.
    EXPECT_EQ(fork->getResourceForkData(), data.constData());
}

// The numbers are printed in decimal from the big-endian sample: 0x1234 is 4660, the script 0x81
// is -127 as a signed byte, and the location's fffe is -2. The reserved words are left out.
TEST(AppleDoubleFormat, Descriptions)
{
    auto finder = KRCompleteFinderInfoEntry::completeFinderInfoEntry();
    // The hex bytes are a temporary that is gone after this statement, so the entry has to take
    // them into its own record at once.
    finder->readDataFromStreamBuffer(fromHex(kStreamFinderInfo).constData());
    finder->setOffset(38);
    finder->setLength(32);
    EXPECT_EQ(finder->description(),
              QStringLiteral("entryID = 9 (Finder info entry)\noffset = 38\nlength = 32\n"
                             "\tFInfo.fdType = TEXT\n\tFInfo.fdCreator = ttxt\n\tFInfo.fdFlags = 256\n"
                             "\tFInfo.fdLocation.v = 10\n\tFInfo.fdLocation.h = -2\n\tFInfo.fdFldr = 3\n"
                             "\tFXInfo.fdIconID = 4660\n\tFXInfo.fdScript = -127\n\tFXInfo.fdXFlags = 66\n"
                             "\tFXInfo.fdComment = 22136\n\tFXInfo.fdPutAway = 16909060\n"));
    auto fork = KRResourceForkEntry::resourceForkEntry();
    EXPECT_EQ(fork->description(), QStringLiteral("entryID = 2 (Resource fork entry)\noffset = 0\nlength = 0\n"
                                                  "\tBinary data. Not showing the resource fork."));

    // Named ids are mixed with ones that have no name of their own: 0, 7 and 16 share one text.
    const struct {
        quint32 id;
        const char* text;
    } names[] = {{1, "Data fork entry"}, {3, "Real name entry"}, {5, "Black&White icon entry"},
                 {7, "Uknown entry"},    {10, "Mac attributes entry"}, {15, "AFP dir ID entry"},
                 {16, "Uknown entry"},   {0, "Uknown entry"}};
    for (const auto& n : names)
        EXPECT_EQ(KRAppleDoubleUtils::stringForEntryID(n.id), QLatin1String(n.text)) << n.id;
}
