// The product section from KavroService's answers: keys only as fingerprints, appliances
// the known list does not hold, web users, the monitor's states, and what cannot be had.
#include "report/CatCommand.h"
#include "report/KavroInfo.h"
#include "report/tests/WrittenReport.h"

#include "core/records/KRMonitoredFolder.h"
#include "core/records/KRWebUserInfo.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// A function: the key is another file's static, made in no set order with this one's.
QString header()
{
    // The expected sections in this file start with this text. The version is spelled out, so it
    // has to be edited here when the printed version changes.
    return QStringLiteral("------------------------ Kavro Software Information -------------------\n\n\n"
                          "\tKavro Software Version: 2.2.145.0\n\tPublic Key: %1\n\n")
        .arg(KavroInfo::kPublicKey);
}

// Runs the section writer on a CatCommand from writtenReport and returns the text, so tests
// compare whole sections. An answer of nullopt stands for a service that could not be asked;
// failure is then the reason the text quotes.
QString section(const std::optional<QVariantMap>& answer, const QString& failure = {})
{
    return writtenReport([&](CatCommand& cat) { KavroInfo(&cat).writeSection(answer, failure); });
}

// Leaves the installation record that activities depend on. The file outlives the test, so a test
// that needs it absent removes it first. Returns void because the ASSERT macros need that.
void installFolder(const QString& folder)
{
    const QString installer = Paths::location(Paths::InstallerFolder);
    ASSERT_TRUE(QDir().mkpath(installer));
    ASSERT_TRUE(PropertyList::writeFile(QDir(installer).filePath("Installer.plist"), QVariantMap{{"installFolder", folder}}, 0644));
}

TEST(KavroInfoTest, PublicKeyIsAnRsaKeyValueOf243Characters)
{
    // The opening tags take 22 characters and the closing part 49, which leaves 243 - 22 - 49 =
    // 172 for the modulus, the Base64 length of 128 bytes (1024 bits).
    EXPECT_EQ(KavroInfo::kPublicKey.size(), 243);
    EXPECT_TRUE(KavroInfo::kPublicKey.startsWith("<RSAKeyValue><Modulus>"));
    EXPECT_TRUE(KavroInfo::kPublicKey.endsWith("</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>"));
}

TEST(KavroInfoTest, PairedAppliancesWithFingerprintsVersionsAndWebUsers)
{
    installFolder("/opt/kavro");
    KRWebUserInfo webUser;
    webUser.setEmail("ann@example.org");
    webUser.setServiceAccountId(QStringLiteral("ACC-7"));
    webUser.setWebUserStatus(KRWebUserInfo::Created);
    webUser.setWebAccessEnabled(true);
    KRMonitoredFolder folder;
    folder.setPath("/home/ann/Docs");
    // Web users and activities are maps by serial, each entry with a state beside its list. The
    // paired list holds SER-2, SER-1 and SER-2 again, yet the report has two entries, ordered by
    // serial. The second SER-2 record has no keyFingerprint, so the 1111111111111111 of the first
    // is gone and its key reads none.
    const QVariantMap answer{
        {"dromos", QVariantList{QVariantMap{{"serial", "SER-2"}, {"keyFingerprint", "1111111111111111"}},
                                QVariantMap{{"serial", "SER-1"}, {"keyFingerprint", "4179529CAF32C8CC"}},
                                QVariantMap{{"serial", "SER-2"}}}},
        {"knownDromos", QVariantList{QVariantMap{{"serial", "SER-1"}, {"softwareVersion", "3.1.2"},
                                                 {"humanName", "Basement"}, {"uniqueId", "SER-1"}}}},
        {"webUsers", QVariantMap{{"SER-1", QVariantMap{{"state", "read"}, {"users", QVariantList{codableVariant(webUser)}}}},
                                 {"SER-2", QVariantMap{{"state", "unreadable"}, {"users", QVariantList{}}}}}},
        {"activities", QVariantMap{{"SER-1", QVariantMap{{"state", "read"},
                                                         {"lines", QStringList{"Added Docs | 2026-12-01 10:00:00 | Docs is now backed up continuously."}}}}}},
        {"monitoredFolders", QVariantMap{{"state", "read"}, {"folders", QVariantList{codableVariant(folder)}}}},
    };
    const QString history = Paths::location(Paths::HistoryFolder);
    // The activities heading takes its name and unique id from knownDromos; SER-2, in neither that
    // list nor the activities, gets no heading. This test writes no web users file for SER-2: the
    // state unreadable in the answer stands for it.
    EXPECT_EQ(section(answer),
              header()
                  + "\n\tDromo Id: SER-1\n\t\tPrivate Key: SHA-256 4179529CAF32C8CC\n\t\tSoftware Version: 3.1.2\n\n"
                    "\t\tEmail addresses:\n\t\t\tann@example.org\n\t\t\t\tService Account Id: ACC-7\n"
                    "\t\t\t\tUser Status: " + webUser.getWebUserStatusAsString() + "\n\t\t\t\tWeb Access Status: Enabled\n"
                  // The later record of a serial replaces the earlier one; a serial the known list
                  // does not hold has an unknown version.
                  + "\n\tDromo Id: SER-2\n\t\tPrivate Key: none\n\t\tSoftware Version: Unknown\n\n\t\tEmail addresses:\n"
                    "\t\t\t!!!!!!! Looks like the file " + history + "/WebUsersSER-2.data exists but we're unable to read from it\n"
                  + "\n\n\tBelow are the monitored folders. Their number is 1\n\n" + folder.description() + "\n"
                  + "------------------------ Activities for dromo with name 'Basement' and unique id SER-1: -------------------\n\n"
                    "Added Docs | 2026-12-01 10:00:00 | Docs is now backed up continuously.\n\n");
}

TEST(KavroInfoTest, NothingPairedNothingWatchedAndNothingInvented)
{
    // The notices are compared to the last character: this one has no full stop after "available",
    // the next one does.
    const QString notConnected = "\n\n\tKavroMonitor is running but is not connected to any Dromo.\n"
                                 "\tInformation about monitored folders will not be available\n\n\n";
    const QString noMonitor = "\n\n\tKavroMonitor doesn't seem to run on this computer.\n"
                              "\tInformation about monitored folders will not be available.\n\n\n";
    // Without an installation record activities are not read.
    QFile::remove(QDir(Paths::location(Paths::InstallerFolder)).filePath("Installer.plist"));
    // An answer without a dromos key gives the "no dromos found" line, and the missing
    // installation record one indented line in place of the activities.
    EXPECT_EQ(section(QVariantMap{{"monitoredFolders", QVariantMap{{"state", "notConnected"}}}}),
              header() + "      - no dromos found -" + notConnected + "\tCannot retrieve activities.\n");
    installFolder("/opt/kavro");
    // With the record back, SER-9 gets its activities heading, but the answer holds no activities
    // for it, so the sentence follows under the heading, this time without a tab. Web users in the
    // state missing print "none".
    EXPECT_EQ(section(QVariantMap{{"dromos", QVariantList{QVariantMap{{"serial", "SER-9"}}}},
                                  {"knownDromos", QVariantList{QVariantMap{{"serial", "SER-9"}, {"humanName", "Attic"},
                                                                           {"uniqueId", "SER-9"}, {"softwareVersion", "1.0"}}}},
                                  {"webUsers", QVariantMap{{"SER-9", QVariantMap{{"state", "missing"}}}}},
                                  {"monitoredFolders", QVariantMap{{"state", "noMonitor"}}}}),
              header() + "\n\tDromo Id: SER-9\n\t\tPrivate Key: none\n\t\tSoftware Version: 1.0\n\n\t\tEmail addresses:\n\t\t\tnone\n"
                  + noMonitor
                  + "------------------------ Activities for dromo with name 'Attic' and unique id SER-9: -------------------\n\n"
                    "Cannot retrieve activities.\n");
    // A service that cannot be asked is said so, for each part it would have given.
    EXPECT_EQ(section(std::nullopt, "KavroService does not run on this computer"),
              header() + "\tThe paired dromos cannot be listed: KavroService does not run on this computer.\n"
                  + "\n\n\tThe monitored folders cannot be listed: KavroService does not run on this computer.\n\n\n"
                  + "\tCannot retrieve activities.\n");
    // Expects no KavroService to run beside the test. The reason askService sets is the sentence
    // passed in by the case above, which ties that case to a real failure.
    QString failure;
    EXPECT_FALSE(KavroInfo::askService(&failure));
    EXPECT_EQ(failure, "KavroService does not run on this computer");
}

} // namespace
