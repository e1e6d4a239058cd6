/*
 * Exercises the progress record of a folder transfer. The setters keep the completed count within
 * the folder size, decoding restores the fields without that limit, and copy() passes through the
 * setters again. folderTransferListSorting() then orders two records by operation and by the share
 * of bytes done.
 */
#include "core/records/KRFolderTransferInformation.h"
#include "core/records/tests/ClientRecordTesting.h"

#include <gtest/gtest.h>

namespace {

using Info = KRFolderTransferInformation;

Info transfer(int operation, quint64 size, quint64 completed)
{
    Info info;
    info.setOperationType(operation);
    // The size has to be set first, since a positive count given to a record without a size
    // becomes missing.
    info.setFolderSize(qulonglong(size));
    info.setCompletedBytes(qulonglong(completed));
    return info;
}

Info fullTransfer()
{
    // The size does not fit in 32 bits, and the finish date is left unset so that a missing value
    // takes part in the coding tests.
    Info info = transfer(1, 5000000000ULL, 1234);
    info.setLocalPath("/home/ann/Docs");
    info.setChunkNr(7);
    info.setStartDate(QDateTime::fromSecsSinceEpoch(1200000000, Qt::UTC));
    info.setSubscriptionId("007");
    info.setUserId("U1");
    info.setShareId("SH1");
    info.setMonitorId("M1");
    info.setLastTransferredBytes(qulonglong(99));
    info.setIsFolderSizeCalculated(true);
    info.setTransferCompletedNotificationWasSent(true);
    return info;
}

}

TEST(KRFolderTransferInformation, CompletedBytesNeverExceedTheSize)
{
    Info info;
    info.setCompletedBytes(qulonglong(500));
    EXPECT_FALSE(info.getCompletedBytes().isValid()) << "no size: a positive count becomes missing";
    info.setFolderSize(qulonglong(1000));
    info.setCompletedBytes(qulonglong(500));
    EXPECT_EQ(info.getCompletedBytes(), QVariant(qulonglong(500)));
    // Lowering the size also cuts the count already stored: 500 of 1000 becomes 200 of 200.
    info.setFolderSize(qulonglong(200));
    EXPECT_EQ(info.getCompletedBytes(), QVariant(qulonglong(200)));
    info.setCompletedBytes(qulonglong(0));
    info.setFolderSize(QVariant());
    EXPECT_EQ(info.getCompletedBytes(), QVariant(qulonglong(0)));
    info.setCompletedBytes(qlonglong(-5));
    EXPECT_FALSE(info.getCompletedBytes().isValid()) << "a negative count is no count";

    Info big = transfer(0, 1ULL << 40, 1ULL << 39);
    EXPECT_EQ(big.getCompletedBytes().toULongLong(), 1ULL << 39);
    // Completing raises the count to the size and dates the finish now; five seconds are allowed
    // for the clock to move on.
    big.forceComplete();
    EXPECT_EQ(big.getCompletedBytes().toULongLong(), 1ULL << 40);
    EXPECT_LE(qAbs(big.getFinishDate().secsTo(QDateTime::currentDateTimeUtc())), 5);
}

TEST(KRFolderTransferInformation, DictionaryCodedFormsAndCopies)
{
    // A new record starts with the flag false, but one read from an empty dictionary has no flag
    // at all, because a missing key is taken as a missing value.
    EXPECT_EQ(Info().hashtable(), (QVariantMap{{"transferCompletedNotificationWasSent", false}}));
    EXPECT_FALSE(Info::folderTransferInformationWithDictionary({}).getTransferCompletedNotificationWasSent().isValid());

    const Info full = fullTransfer();
    const QVariantMap d = full.hashtable();
    EXPECT_EQ(d.size(), 13); // all but the finish date
    EXPECT_EQ(d.value("folderSize"), QVariant(qulonglong(5000000000ULL)));
    EXPECT_EQ(d.value("lastTransferredBytes"), QVariant(qulonglong(99)));
    EXPECT_EQ(d.value("subscriptionId"), QVariant("007"));
    EXPECT_FALSE(d.contains("finishDate"));
    for (const Info& back : {Info::folderTransferInformationWithDictionary(d), archivedAndRead(full), full.copy()})
        EXPECT_EQ(back.hashtable(), d);

    // Decoding keeps what was coded; a copy goes through the setters and clamps.
    SequentialEncoder coder;
    coder.encodeObject(QVariant());
    coder.encodeObject(qulonglong(10));
    coder.encodeObject(qulonglong(50));
    // The record is coded as 14 objects: path, size and count come first, and the other 11 are nil
    // here.
    for (int i = 3; i < 14; ++i)
        coder.encodeObject(QVariant());
    SequentialDecoder decoder(coder.data());
    Info over;
    over.initWithCoder(decoder);
    EXPECT_EQ(over.getCompletedBytes(), QVariant(qulonglong(50)));
    EXPECT_FALSE(over.getTransferCompletedNotificationWasSent().isValid());
    EXPECT_EQ(over.copy().getCompletedBytes(), QVariant(qulonglong(10)));
    EXPECT_TRUE(full.description().contains("folderSize = 5000000000\n"));
    EXPECT_TRUE(full.description().contains("finishDate = <nil>\n"));

    // The sixth place belongs to the finish date and is coded as nil, so the values after it keep
    // their positions.
    EXPECT_EQ(codedValues(full, "@@@@@@@@@@@@@@"),
              (QVariantList{"/home/ann/Docs", qulonglong(5000000000ULL), qulonglong(1234), qlonglong(7),
                            QDateTime::fromSecsSinceEpoch(1200000000, Qt::UTC), QVariant(), "007", "U1", "SH1", "M1", 1,
                            qulonglong(99), true, true}));
    expectEveryTruncationRefused(full);
    expectForgedFieldsRefused("KRFolderTransferInformation");
}

TEST(KRFolderTransferInformation, TransferListOrder)
{
    // A result of -1 puts the record before its argument. Uploads, operation 0, go before
    // downloads whatever the progress; within one operation the larger completed share goes first,
    // and a tie gives 1. With nothing done, 1 byte of 10 beats 1 of 1000.
    struct Case {
        const char* name;
        Info a, b;
        int expected;
    } cases[] = {
        {"upload at 10% before download at 90%", transfer(0, 1000, 100), transfer(1, 1000, 900), -1},
        {"download after upload", transfer(1, 1000, 900), transfer(0, 1000, 100), 1},
        {"60% before 30%", transfer(0, 1000, 600), transfer(0, 1000, 300), -1},
        {"30% after 60%", transfer(0, 1000, 300), transfer(0, 1000, 600), 1},
        {"equal progress puts the argument first", transfer(0, 1000, 500), transfer(0, 2000, 1000), 1},
        {"nothing done counts as one byte", transfer(1, 10, 0), transfer(1, 1000, 0), -1},
        {"missing operation counts as upload", Info(), transfer(1, 10, 5), -1},
        {"terabyte counts do not overflow", transfer(0, 1ULL << 42, 1ULL << 41),
         transfer(0, 1ULL << 42, (1ULL << 41) - 1), -1},
    };
    // The terabyte case differs by one byte in 2^42, so rounding the shares to whole percents
    // would turn it into a tie and give 1.
    for (const Case& c : cases)
        EXPECT_EQ(c.a.folderTransferListSorting(c.b), c.expected) << c.name;
}
