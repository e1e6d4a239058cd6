/*
 * Checks that a file record packed for the queue and unpacked again is the same record. Each case
 * changes some fields of a fresh record; the test then packs it, unpacks it and compares both as
 * flat lists of values. It also compares the path and the change type that the packed form gives
 * directly.
 */
#include "monitor/scan/KRQueuedFileItem.h"

#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Every field, texts with whether they are null: a null text and an empty one differ.
QVariantList fieldsOf(const KRFileItem& item)
{
    // QString's == takes a null text and an empty one as equal, so the null flag is compared as a
    // value of its own.
    const auto text = [](const QString& value) { return QVariantList{value.isNull(), value}; };
    // Validity and type name are listed beside the value, because QVariant can find numbers of
    // different types equal. An invalid variant has no type name and gives an empty text here.
    const QVariant rowUID = item.getRowUID();
    return {text(item.getPath()),
            text(item.getParentId()),
            text(item.getURL()),
            text(item.getTransaction()),
            rowUID.isValid(),
            rowUID.typeName() ? QString::fromLatin1(rowUID.typeName()) : QString(),
            rowUID,
            item.getTimestamp(),
            item.getLastUploadTimestamp(),
            qulonglong(item.getSize()),
            qulonglong(item.getLastSize()),
            item.getPOSIXPermissions(),
            item.getMacAttributes(),
            item.getFileChangeType(),
            item.getBackupState()};
}

}

// The queue's compact form gives back the record it was made from, field for field.
TEST(KRQueuedFileItem, GivesBackEveryFieldAsItWas)
{
    // Half of a surrogate pair followed by a plain letter. A conversion to UTF-8 would replace it,
    // so the packed form must keep such a path another way.
    const QString loneSurrogate = QStringLiteral("a/") + QChar(0xD800) + QStringLiteral("b");
    // set receives a fresh record and changes just the fields its case is about; the rest keep
    // their defaults.
    const struct {
        const char* what;
        std::function<void(KRFileItem&)> set;
    } cases[] = {
        {"a fresh record", [](KRFileItem&) {}},
        {"a scanned file",
         [](KRFileItem& item) {
             item.setPath(QStringLiteral("p1/f20/file3.txt"));
             item.setParentId(QStringLiteral("1234567890"));
             // The fraction must survive, so the date can't be packed as whole seconds.
             item.setTimestamp(1700000000.7);
             item.setPOSIXPermissions(0100644);
             item.setMacAttributes(0x2);
             item.setSize(7);
             item.setRowUID(QVariant(qlonglong(42)));
         }},
        {"an uploaded edit",
         [](KRFileItem& item) {
             // Mixes two-byte, three-byte and four-byte UTF-8 characters; the last one takes two
             // QChars.
             item.setPath(QStringLiteral("Résumé/データ 😀.doc"));
             item.setURL(QStringLiteral("http://10.0.0.1:8080/get?id=5"));
             item.setTransaction(QStringLiteral("T-77"));
             item.setFileChangeType(KRFileItem::kChangeEdit);
             item.setBackupState(KRFileItem::kStateRequested);
             item.setLastUploadTimestampAsObject(QVariant(1699999999.5));
             // The largest unsigned value, which would turn into -1 in a signed field; the size
             // below needs more than 32 bits.
             item.setLastSize(std::numeric_limits<quint64>::max());
             item.setSize(quint64(1) << 40);
             // A negative row id is still an id and must not come back as a missing one.
             item.setRowUID(QVariant(qlonglong(-1)));
         }},
        {"empty texts, not null",
         [](KRFileItem& item) {
             // QStringLiteral("") is empty but not null, unlike the texts of a default QString.
             item.setPath(QStringLiteral(""));
             item.setParentId(QStringLiteral(""));
             item.setURL(QStringLiteral(""));
             item.setTransaction(QStringLiteral(""));
         }},
        {"a row id given as text", [](KRFileItem& item) { item.setRowUID(QVariant(QStringLiteral("17"))); }},
        {"a path UTF-8 cannot carry", [&](KRFileItem& item) { item.setPath(loneSurrogate); }},
        {"unusual numbers",
         [](KRFileItem& item) {
             // Values outside the usual small ranges, and below them full 32-bit masks, must come
             // back uncut and with their sign.
             item.setFileChangeType(-7);
             item.setBackupState(99);
             item.setPOSIXPermissions(0xFFFFFFFF);
             item.setMacAttributes(0x80000000);
         }},
    };
    for (const auto& c : cases) {
        KRFileItem item;
        c.set(item);
        const KRQueuedFileItem queued(item);
        EXPECT_EQ(fieldsOf(queued.fileItem()), fieldsOf(item)) << c.what;
        EXPECT_EQ(queued.path(), item.getPath()) << c.what;
        // Asked separately, since the comparison above would let an empty path pass for a null
        // one.
        EXPECT_EQ(queued.path().isNull(), item.getPath().isNull()) << c.what;
        EXPECT_EQ(queued.fileChangeType(), item.getFileChangeType()) << c.what;
    }
}
