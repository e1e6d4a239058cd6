/*
 * Checks that a problem-file record comes back unchanged from its coded archive, from the keyed
 * property-list form, and from that form after a trip through XML text. One filled sample and a
 * field-by-field comparison serve all three trips. The test then pins the stored key names, the
 * coded field order and the errors for damaged input.
 */
#include "core/records/KRProblemFileInfo.h"
#include "core/records/tests/ClientRecordTesting.h"

#include "platform/KeyedCoder.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

namespace {

KRProblemFileInfo problem()
{
    KRProblemFileInfo p;
    p.setSubscriptionId("S7");
    p.setFilePath("/home/ann/Docs/r\u00e9sum\u00e9.txt");
    p.setProblemType(KRProblemFileInfo::BackupFailed);
    p.setBackupFailedDescription("Disk full");
    return p;
}

// QString's == treats a null and an empty string as equal, so null-ness is compared separately.
// Without that, a form that turned an absent field into "" would still pass.
void expectSame(const KRProblemFileInfo& a, const KRProblemFileInfo& b)
{
    EXPECT_EQ(a.getSubscriptionId(), b.getSubscriptionId());
    EXPECT_EQ(a.getSubscriptionId().isNull(), b.getSubscriptionId().isNull());
    EXPECT_EQ(a.getFilePath(), b.getFilePath());
    EXPECT_EQ(a.getFilePath().isNull(), b.getFilePath().isNull());
    EXPECT_EQ(a.getProblemType(), b.getProblemType());
    EXPECT_EQ(a.getBackupFailedDescription(), b.getBackupFailedDescription());
    EXPECT_EQ(a.getBackupFailedDescription().isNull(), b.getBackupFailedDescription().isNull());
}

// Returns a copy, so the result does not depend on the local variant the pointer was read from. A
// fatal gtest assertion needs a void function, so a failed cast throws instead, which gtest
// reports as a failure.
KRProblemFileInfo keyedAndRead(const KRProblemFileInfo& p, bool throughXml = false)
{
    QVariant plist = KeyedArchive::propertyListFromObject(codableVariant(p));
    if (throughXml)
        plist = PropertyList::fromXml(PropertyList::toXml(plist));
    const QVariant back = KeyedArchive::objectFromPropertyList(plist);
    const KRProblemFileInfo* read = codableFromVariant<KRProblemFileInfo>(back);
    if (!read)
        throw std::runtime_error("no problem-file record");
    return *read;
}

}

TEST(KRProblemFileInfo, CodedAndKeyedForms)
{
    EXPECT_EQ(KRProblemFileInfo().getProblemType(), 0);
    KRProblemFileInfo partial;
    partial.setFilePath("/x");
    // Empty texts are present fields and stay so in every form, the archive file's included.
    KRProblemFileInfo empty;
    empty.setSubscriptionId(QStringLiteral(""));
    empty.setFilePath(QStringLiteral(""));
    empty.setBackupFailedDescription(QStringLiteral(""));
    for (const KRProblemFileInfo& p : {problem(), partial, KRProblemFileInfo(), empty}) {
        expectSame(archivedAndRead(p), p);
        expectSame(keyedAndRead(p), p);
        expectSame(keyedAndRead(p, true), p);
    }

    const QVariantMap keyed = KeyedArchive::propertyListFromObject(codableVariant(problem())).toMap();
    EXPECT_EQ(keyed.value("backedUpFailedDescription").toString(), "Disk full");
    // The stored key is spelt differently from the accessor. Checking that the accessor's spelling
    // is absent catches a rename that would leave existing keyed data unread.
    EXPECT_FALSE(keyed.contains("backupFailedDescription"));
    EXPECT_EQ(keyed.value("problemType"), QVariant(9));
    EXPECT_EQ(keyed.value("$class").toString(), "KRProblemFileInfo");

    // A missing problem type reads as 0; a value of the wrong kind refuses the record.
    EXPECT_EQ(keyedAndRead(KRProblemFileInfo()).getProblemType(), 0);
    QVariantMap damaged = keyed;
    damaged.insert("problemType", "nine");
    EXPECT_THROW(KeyedArchive::objectFromPropertyList(damaged), ArchiveError);
    // Starts again from the good form, so the list under "filePath" is the only damage when the
    // second refusal is checked.
    damaged = keyed;
    damaged.insert("filePath", QVariantList{1});
    EXPECT_THROW(KeyedArchive::objectFromPropertyList(damaged), ArchiveError);

    // The coded order is path, type, subscription id, description, which is not the order the
    // sample sets them in. The type travels as the integer 9.
    EXPECT_EQ(codedValues(problem(), "@i@@"),
              (QVariantList{"/home/ann/Docs/r\u00e9sum\u00e9.txt", 9, "S7", "Disk full"}));
    expectEveryTruncationRefused(problem());
    expectForgedFieldsRefused("KRProblemFileInfo");
}
