// What the real KavroService tells a console user when other local users back up to the
// same appliance: root backs up a folder of its own during the user's session, then another
// user comes to the console. Each sees only what concerns its own folders (root sees all);
// and a second host announcing the appliance from another address does not move the
// session there.
#include "testing/endtoend/BackupRigFixture.h"
#include "testing/endtoend/LocalUsers.h"

#include "core/records/KRActivityInfo.h"
#include "core/util/KRStoreFile.h"
#include "platform/Codable.h"
#include "platform/Paths.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two local users without accounts, no rights beyond their own folders.
constexpr uid_t kBob = 47311;
constexpr uid_t kCarol = 47312;

bool writeFile(const QString& path, uid_t owner)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("contents\n");
    file.close();
    return ::chown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

class OtherUsers : public BackupRigFixture {
protected:
    // Bob is at the console when the daemons start.
    void SetUp() override
    {
        if (const QString reason = LocalUsers::whyUnavailableHere(); !reason.isNull())
            GTEST_SKIP() << reason.toStdString();
        bobHome = LocalUsers::makeUser(kBob, QStringLiteral("bob"));
        carolHome = LocalUsers::makeUser(kCarol, QStringLiteral("carol"));
        ASSERT_FALSE(bobHome.isNull());
        ASSERT_FALSE(carolHome.isNull());
        bobsFolder = bobHome + QStringLiteral("/Documents");
        rig.setConsoleUser(kBob, bobHome);
        BackupRigFixture::SetUp();
    }

    // What a client run as the console user (or root) prints for the command.
    QString ask(const QStringList& command, BackupRig::As as = BackupRig::As::ConsoleUser)
    {
        QByteArray output;
        EXPECT_EQ(rig.runClient(command, &output, as), 0) << command.join(' ').toStdString();
        return QString::fromUtf8(output);
    }

    // Until the appliance holds the file of the folder's backup.
    bool waitForStored(const QString& folder, const QString& file)
    {
        return rig.waitUntil(
            [&] {
                const BackupRig::Backup backup = rig.backupOf(folder);
                return !backup.shareId.isEmpty() && rig.simulator().storedFiles(backup.shareId).contains(file);
            },
            testBudget(120000));
    }

    // Bob's folder, and root's own 0700 folder that root backs up during bob's session,
    // both backed up, and root's file named in the activities root sees.
    void backUpBobsAndRootsFolders()
    {
        ASSERT_TRUE(LocalUsers::makeFolder(bobsFolder, kBob, 0700));
        ASSERT_TRUE(writeFile(bobsFolder + QStringLiteral("/bobs-letter.txt"), kBob));
        ASSERT_TRUE(LocalUsers::makeFolder(QFileInfo(rootsFolder).path(), 0, 0700));
        ASSERT_TRUE(LocalUsers::makeFolder(rootsFolder, 0, 0700));
        ASSERT_TRUE(writeFile(rootsFolder + QStringLiteral("/roots-secret-plan.txt"), 0));

        ASSERT_EQ(rig.runClient({"add-folder", bobsFolder}), 0);
        ASSERT_TRUE(waitForStored(bobsFolder, QStringLiteral("bobs-letter.txt")))
            << "logs: " << rig.logFolder().toStdString();
        ASSERT_EQ(rig.runClient({"add-folder", rootsFolder}, nullptr, BackupRig::As::Root), 0);
        ASSERT_TRUE(waitForStored(rootsFolder, QStringLiteral("roots-secret-plan.txt")))
            << "logs: " << rig.logFolder().toStdString();
        // The file's activity is added just after the appliance confirms it.
        ASSERT_TRUE(rig.waitUntil(
            [&] { return ask({"activities"}, BackupRig::As::Root).contains("roots-secret-plan"); }, testBudget(60000)));
    }

    QString bobHome;
    QString carolHome;
    QString bobsFolder;
    const QString rootsFolder = qEnvironmentVariable("KAVRO_ROOT") + QStringLiteral("/rootonly/Ledger");
};

} // namespace

TEST_F(OtherUsers, EachUserSeesOnlyWhatConcernsItsOwnFolders)
{
    backUpBobsAndRootsFolders();
    if (HasFatalFailure())
        return;
    const QString& roots = rootsFolder;
    // The activity is written to the log on disk (which the support report reads) with the
    // first change a second later: root adds another folder.
    waitFor([] { return false; }, 1500);
    const QString later = QFileInfo(roots).path() + QStringLiteral("/Later");
    ASSERT_TRUE(LocalUsers::makeFolder(later, 0, 0700));
    ASSERT_EQ(rig.runClient({"add-folder", later}, nullptr, BackupRig::As::Root), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return ask({"support-report"}, BackupRig::As::Root).contains("roots-secret-plan"); },
                              testBudget(60000)));

    // Root sees both users' part.
    const QString rootsView = ask({"activities"}, BackupRig::As::Root);
    EXPECT_TRUE(rootsView.contains("bobs-letter.txt")) << rootsView.toStdString();
    const QString rootsReport = ask({"support-report"}, BackupRig::As::Root);
    EXPECT_TRUE(rootsReport.contains("roots-secret-plan")) << rootsReport.toStdString();
    EXPECT_TRUE(rootsReport.contains("folder " + roots)) << rootsReport.toStdString();

    // Bob, at the console, sees his own backup and nothing of root's in the Activity tab
    // or the support report, and no name of root's files in the notifications his client
    // received.
    const QString bobsView = ask({"activities"});
    EXPECT_TRUE(bobsView.contains("bobs-letter.txt")) << bobsView.toStdString();
    const QString bobsReport = ask({"support-report"});
    EXPECT_TRUE(bobsReport.contains("bobs-letter.txt")) << bobsReport.toStdString();
    for (const QString& seen : {bobsView, bobsReport}) {
        EXPECT_FALSE(seen.contains("roots-secret-plan")) << seen.toStdString();
        EXPECT_FALSE(seen.contains(roots)) << seen.toStdString();
    }
    QStringList told;
    for (const QJsonObject& event : rig.events())
        told << QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
    EXPECT_FALSE(told.join('\n').contains("roots-secret-plan")) << told.join('\n').toStdString();

    // Carol comes to the console after a restart: the log on disk shows her nothing of
    // bob's or root's, in the Activity tab or the support report; root still sees all.
    rig.killService();
    QString reason;
    ASSERT_TRUE(rig.waitForDaemonsToEnd(&reason)) << reason.toStdString();
    rig.setConsoleUser(kCarol, carolHome);
    ASSERT_TRUE(rig.startDaemons(&reason)) << reason.toStdString();
    ASSERT_TRUE(rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
    const QString carolsView = ask({"activities"}) + ask({"support-report"});
    for (const char* other : {"bobs-letter.txt", "roots-secret-plan"})
        EXPECT_FALSE(carolsView.contains(other)) << other << "\n" << carolsView.toStdString();
    const QString rootsLater = ask({"activities"}, BackupRig::As::Root) + ask({"support-report"}, BackupRig::As::Root);
    for (const char* each : {"bobs-letter.txt", "roots-secret-plan"})
        EXPECT_TRUE(rootsLater.contains(each)) << each << "\n" << rootsLater.toStdString();
}

// A second host on the network announces the rig's appliance from another address, with
// an update link to a file of its own. A rescan and a reconnect keep the address where the
// appliance's key was checked, and the link reaches no client.
TEST_F(OtherUsers, AnotherHostAnnouncingTheApplianceDoesNotMoveTheSession)
{
    QJsonObject impostor = BackupRig::discoveryAnswer(BackupRig::applianceSerial(), QStringLiteral("Basement"),
                                                      QStringLiteral("127.66.66.66"));
    impostor.insert("update", QJsonObject{{"mac-version", "9.9.9.9"}, {"mac-url", "file:///tmp/eve/run-me.desktop"}});
    QString reason;
    ASSERT_TRUE(rig.setDiscoveredAppliances({impostor}, false, &reason)) << reason.toStdString();
    const qsizetype seen = rig.events().size();
    ASSERT_EQ(rig.runClient({"rescan"}), 0);
    // Both answers have come once the appliance's own is heard again.
    ASSERT_TRUE(rig.waitUntil(
        [&] {
            const QList<QJsonObject> events = rig.events();
            for (qsizetype i = seen; i < events.size(); ++i)
                if (events.at(i).value("selectorName").toString() == QLatin1String("newDeviceDetected:"))
                    return true;
            return false;
        },
        testBudget(30000)));
    // Long enough for a reconnect at the connect timer's pace (5 s).
    waitFor([] { return false; }, 12000);

    const QString devices = ask({"devices"});
    EXPECT_TRUE(devices.contains(rig.simulator().address())) << devices.toStdString();
    EXPECT_FALSE(devices.contains("127.66.66.66")) << devices.toStdString();
    QStringList told;
    for (qsizetype i = seen; i < rig.events().size(); ++i)
        told << QString::fromUtf8(QJsonDocument(rig.events().at(i)).toJson(QJsonDocument::Compact));
    EXPECT_FALSE(told.join('\n').contains("127.66.66.66")) << told.join('\n').toStdString();
    EXPECT_FALSE(told.join('\n').contains("file:")) << told.join('\n').toStdString();
    EXPECT_EQ(told.filter("sessionEnded").size(), 0) << told.join('\n').toStdString();
    EXPECT_EQ(told.filter("serviceFailedToConnectToDromo").size(), 0) << told.join('\n').toStdString();
}

// Bob, at the console and not root, tries to erase what the log holds for root: adding
// more entries than it keeps is refused (the client never adds any), and clearing the list
// removes bob's own entries alone. Bob's runtime folder, made by his client, is his alone.
TEST_F(OtherUsers, TheConsoleUserCannotEraseRootsActivities)
{
    backUpBobsAndRootsFolders();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ask({"activities"}).contains("bobs-letter.txt"));
    const QString rootsBefore = ask({"activities"}, BackupRig::As::Root);

    QByteArray output;
    EXPECT_EQ(rig.runClient({"add-activities", "250"}, &output), 2);
    EXPECT_FALSE(ask({"activities"}, BackupRig::As::Root).contains("Activity.Test"));
    EXPECT_EQ(ask({"activities"}, BackupRig::As::Root), rootsBefore);

    EXPECT_EQ(rig.runClient({"clear-activities"}), 0);
    const QString bobsView = ask({"activities"});
    EXPECT_FALSE(bobsView.contains("bobs-letter.txt")) << bobsView.toStdString();
    const QString rootsView = ask({"activities"}, BackupRig::As::Root);
    EXPECT_TRUE(rootsView.contains("roots-secret-plan")) << rootsView.toStdString();
    EXPECT_FALSE(rootsView.contains("bobs-letter.txt")) << rootsView.toStdString();
    // What everyone sees stays for everyone.
    for (const QString& line : rootsBefore.split('\n', Qt::SkipEmptyParts)) {
        if (!line.contains("bobs-letter.txt") && !line.contains(bobsFolder))
            EXPECT_TRUE(rootsView.contains(line)) << line.toStdString();
    }

    struct stat runtime {};
    ASSERT_EQ(::stat(QFile::encodeName(Paths::userRuntimeFolder(kBob)).constData(), &runtime), 0);
    EXPECT_EQ(runtime.st_mode & 07777, 0700u);
    EXPECT_EQ(runtime.st_uid, kBob);
}

// A log written before each entry had an audience (no "ActivityOwners<serial>.data" beside
// it): after the upgrade each user still sees the old entries about that user's folder and
// those that name no path, and root sees all of them.
TEST_F(OtherUsers, ALogFromBeforeTheAudiencesKeepsEachUsersHistory)
{
    backUpBobsAndRootsFolders();
    if (HasFatalFailure())
        return;
    rig.stopService();
    QString reason;
    ASSERT_TRUE(rig.waitForDaemonsToEnd(&reason)) << reason.toStdString();

    QDir history(Paths::location(Paths::HistoryFolder));
    const QStringList logs = history.entryList({QStringLiteral("Activities*.data")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QString log = history.filePath(logs.first());
    // Each entry with the id the service gave it.
    const auto entry = [](const QString& classId, const QString& argument, const char* id) {
        return codableVariant(KRActivityInfo::activityInfoWithClassId(classId, QDateTime::currentDateTimeUtc(), argument,
                                                                      QString::fromLatin1(id), true));
    };
    const QVariantList previous{
        entry(QStringLiteral("Activity.FileBackedUp"), bobsFolder + QStringLiteral("/bobs-old-letter.txt"),
              "3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
        entry(QStringLiteral("Activity.FileBackedUp"), rootsFolder + QStringLiteral("/roots-old-plan.txt"),
              "3F2504E0-4F89-11D3-9A0C-0305E82C3302"),
        entry(QStringLiteral("ConnectionError.GenericError"), QStringLiteral("everyones-old-outage"),
              "3F2504E0-4F89-11D3-9A0C-0305E82C3303")};
    ASSERT_TRUE(KRStoreFile::writeSequential(log, previous));
    for (const QString& audiences : history.entryList({QStringLiteral("ActivityOwners*.data")}, QDir::Files))
        ASSERT_TRUE(history.remove(audiences));

    ASSERT_TRUE(rig.startDaemons(&reason)) << reason.toStdString();
    ASSERT_TRUE(rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
    const QString bobsView = ask({"activities"});
    EXPECT_TRUE(bobsView.contains("bobs-old-letter.txt")) << bobsView.toStdString();
    EXPECT_TRUE(bobsView.contains("everyones-old-outage")) << bobsView.toStdString();
    EXPECT_FALSE(bobsView.contains("roots-old-plan")) << bobsView.toStdString();
    const QString rootsView = ask({"activities"}, BackupRig::As::Root);
    for (const char* each : {"bobs-old-letter.txt", "roots-old-plan", "everyones-old-outage"})
        EXPECT_TRUE(rootsView.contains(each)) << each << "\n" << rootsView.toStdString();
}
