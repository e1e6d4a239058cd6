/*
 * Exercises the activity log, the alert list and the exception that carries an activity, using
 * archives in fresh folders and a bridge that records what the client is told. The usual path is
 * to load a manager, change it, compare its list and the recorded events, and then load the same
 * archive in a second manager to see what reached the disk. load() has to come before ordinary
 * entries are added, because until then they are not kept. The folder owners, the client bridge
 * and the clock are not passed to the managers but shared, so tests that depend on them set them
 * up first. Activity changes may wait for save() or the manager's end, while the alert tests read
 * their archive back without any such call.
 */
#include <gtest/gtest.h>

#include "platform/SequentialCoder.h"
#include "platform/ipc/IpcRuntime.h"
#include "service/core/KRActivityAudience.h"
#include "service/core/KRActivityException.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRFolderOwners.h"
#include "service/core/KRServiceDataStore.h"
#include "core/util/KRStoreFile.h"
#include "service/core/tests/StoreTestSupport.h"
#include "platform/Clock.h"
#include "testing/FakeConsoleUser.h"
#include "testing/WaitFor.h"

#include <thread>

namespace {

// The string list is wrapped in a QVariant, which alertClasses() later unwraps with
// toStringList().
AlertInfo alert(const QString& classId, const QStringList& arguments = {})
{
    return AlertInfo::alertInfoWithClassId(classId, QVariant(arguments));
}

// An activity without arguments names no path, so by the audience rules tested below it is meant
// for everyone.
KRActivityInfo activity(const QString& classId)
{
    return KRActivityInfo::activityInfoWithClassId(classId);
}

// The order is kept, so comparing the result also checks the order of the log, oldest entry first.
QStringList classIds(const QList<KRActivityInfo>& activities)
{
    QStringList ids;
    for (const KRActivityInfo& entry : activities)
        ids << entry.getClassId();
    return ids;
}

// Turns each alert into "class/arguments" and sorts, so comparisons do not depend on the order of
// the list. An alert without arguments keeps the slash, as in "Alert.One/", and the argument
// "/aside" gives a double one.
QStringList alertClasses(QList<AlertInfo> alerts)
{
    QStringList ids;
    for (const AlertInfo& entry : alerts)
        ids << entry.getClassId() + QLatin1Char('/') + entry.getArguments().toStringList().join(QLatin1Char(','));
    ids.sort();
    return ids;
}

} // namespace

TEST(KRActivityManager, KeepsTheNewest200)
{
    const QString path = freshFolder(QStringLiteral("activities")) + QStringLiteral("/ActivitiesSER1.data");
    InstalledRecordingBridge client;
    KRActivityManager manager;
    manager.load(path, false);
    // One more than the limit: A1 is pushed out and A2 becomes the oldest.
    for (int i = 1; i <= 201; ++i)
        manager.addActivity(activity(QStringLiteral("A%1").arg(i)));
    QList<KRActivityInfo> all = manager.getAllActivities();
    // Must hold before first() and last() are used, which need a list that is not empty.
    ASSERT_EQ(all.size(), 200);
    EXPECT_EQ(all.first().getClassId(), QStringLiteral("A2"));
    EXPECT_EQ(all.last().getClassId(), QStringLiteral("A201"));
    EXPECT_EQ(all.last().getId().size(), 36);
    EXPECT_NE(all.first().getId(), all.last().getId());
    // The client hears of each addition, including the one whose entry has since been dropped, so
    // the events exceed the list by one.
    EXPECT_EQ(client.bridge->events().size(), 201);
    EXPECT_EQ(client.bridge->events().last(), QStringLiteral("newActivityAvailable: A201"));

    // Five at once drop the five oldest; one notification for the lot.
    client.bridge->clear();
    // The log holds A2 to A201. Five more would make 205, so A2 to A6 go and A7 becomes the first.
    manager.addActivities({activity(QStringLiteral("B1")), activity(QStringLiteral("B2")), activity(QStringLiteral("B3")),
                           activity(QStringLiteral("B4")), activity(QStringLiteral("B5"))});
    all = manager.getAllActivities();
    ASSERT_EQ(all.size(), 200);
    EXPECT_EQ(all.first().getClassId(), QStringLiteral("A7"));
    EXPECT_EQ(all.last().getClassId(), QStringLiteral("B5"));
    EXPECT_EQ(client.bridge->events(), QStringList{QStringLiteral("newActivitiesAvailable: 5")});

    // The archive holds the same list, 0600.
    manager.save();
    // The second manager sees only what is on disk, and changes may still be waiting to be
    // written, hence the save() just before.
    KRActivityManager reread;
    reread.load(path, false);
    EXPECT_EQ(classIds(reread.getAllActivities()), classIds(all));
    EXPECT_EQ(fileMode(path), 0600u);
}

TEST(KRActivityManager, LoadingSwitchesAppliances)
{
    const QString folder = freshFolder(QStringLiteral("activityload"));
    const QString first = folder + QStringLiteral("/ActivitiesSER1.data");
    const QString second = folder + QStringLiteral("/ActivitiesSER2.data");

    // An older session drops its "file backing up" entries and rewrites the archive.
    QVariantList stored;
    // Entries 3 and 7 are of the class to be dropped, so eight of the ten remain and the numbers 3
    // and 7 are missing from the expected list.
    for (int i = 0; i < 10; ++i)
        stored << codableVariant(activity(i == 3 || i == 7 ? QStringLiteral("Activity.FileBackingUp")
                                                           : QStringLiteral("A%1").arg(i)));
    // Written directly instead of through a manager, because the dropped entries and the looser
    // file mode set next have to be on disk before load() runs.
    writeBytes(first, SequentialArchive::archivedDataWithRootObject(stored));
    ::chmod(QFile::encodeName(first).constData(), 0755);

    KRActivityManager manager;
    EXPECT_TRUE(manager.getAllActivities().isEmpty()); // before the first load
    // Added before any archive is loaded, so it has nowhere to go: it must not appear among the
    // loaded entries.
    manager.addActivity(activity(QStringLiteral("NotKept")));
    manager.load(first, false);
    EXPECT_EQ(classIds(manager.getAllActivities()),
              (QStringList{"A0", "A1", "A2", "A4", "A5", "A6", "A8", "A9"}));
    // The mode was 0755 before the load, so 0600 shows that the archive was written again and not
    // merely read.
    EXPECT_EQ(fileMode(first), 0600u);
    {
        // Kept in a block of its own, because a manager writes its waiting changes when it ends
        // and should be gone before the first one goes on with the same archive.
        KRActivityManager reread;
        reread.load(first, false);
        EXPECT_EQ(reread.getAllActivities().size(), 8);
    }

    // Switching writes the previous appliance first; a new session deletes the archive.
    manager.addActivity(activity(QStringLiteral("Last")));
    writeBytes(second, QByteArray("old history"));
    // The flag marks a new session. The old bytes are no archive at all, yet the file is simply
    // deleted and no unreadable copy matters here.
    manager.load(second, true);
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_TRUE(manager.getAllActivities().isEmpty());
    KRActivityManager reread;
    reread.load(first, false);
    EXPECT_EQ(classIds(reread.getAllActivities()).last(), QStringLiteral("Last"));
}

// An entry per backed-up file must not rewrite the archive each time: changes are
// written at most once a second, the last of them once the second is over, and at once
// by save() and by the end of the manager.
TEST(KRActivityManager, ChangesAreWrittenAtMostOnceASecond)
{
    const QString path = freshFolder(QStringLiteral("activitypace")) + QStringLiteral("/ActivitiesSER1.data");
    // Read as it is on disk: a load would write it again.
    const auto stored = [&] {
        // A file that cannot be read gives an empty list and an element that is no activity is
        // skipped, so either one shows up as a mismatch in the comparisons.
        QVariant root;
        QStringList ids;
        if (KRStoreFile::readSequential(path, &root) == KRStoreFile::ReadResult::Read)
            for (const QVariant& element : root.toList())
                if (const KRActivityInfo* entry = codableFromVariant<KRActivityInfo>(element))
                    ids << entry->getClassId();
        return ids;
    };
    // With the test clock, time moves only through advance(), so a slow run cannot let an extra
    // write through.
    Clock::useTestClock();
    {
        KRActivityManager manager;
        manager.load(path, false);
        // Loading may itself have written the archive. Moving a full second on makes sure that A
        // is written at once and does not wait.
        Clock::advance(1);
        manager.addActivity(activity(QStringLiteral("A")));
        manager.addActivity(activity(QStringLiteral("B")));
        manager.addActivities({activity(QStringLiteral("C")), activity(QStringLiteral("D"))});
        // A was written immediately and opened a new second; B and the pair C and D fall into it
        // and wait.
        EXPECT_EQ(stored(), QStringList{"A"});
        Clock::advance(0.5);
        EXPECT_EQ(stored(), QStringList{"A"});
        // The two halves add up to exactly one second since A was written, and that already counts
        // as over.
        Clock::advance(0.5);
        // A second after the last write, the next change writes all that waits.
        manager.addActivity(activity(QStringLiteral("E")));
        EXPECT_EQ(stored(), (QStringList{"A", "B", "C", "D", "E"}));

        // E caused a write at this same instant, so F waits until save() writes it regardless of
        // the pace.
        manager.addActivity(activity(QStringLiteral("F")));
        EXPECT_EQ(stored().size(), 5);
        manager.save();
        EXPECT_EQ(stored(), (QStringList{"A", "B", "C", "D", "E", "F"}));
        // Left waiting on purpose: no save() follows, so only the end of the block, where the
        // manager is destroyed, can write G.
        manager.addActivity(activity(QStringLiteral("G")));
        EXPECT_EQ(stored().size(), 6);
    }
    EXPECT_EQ(stored(), (QStringList{"A", "B", "C", "D", "E", "F", "G"}));
    // The clock is shared by the whole process, so the tests that follow need the real one back.
    Clock::useSystemClock();
}

TEST(KRActivityManager, Removals)
{
    const QString path = freshFolder(QStringLiteral("activityremove")) + QStringLiteral("/ActivitiesSER1.data");
    InstalledRecordingBridge client;
    KRActivityManager manager;
    manager.load(path, false);
    manager.addActivities({activity(QStringLiteral("A")), activity(QStringLiteral("Activity.FileBackingUp")),
                           activity(QStringLiteral("C"))});
    // This list is taken before anything is removed, so its indexes and ids still name the
    // original entries after the log has shrunk.
    const QList<KRActivityInfo> all = manager.getAllActivities();
    client.bridge->clear();

    manager.removeActivity(all.at(0));
    manager.removeFileBackingUpActivity(all.at(1));
    EXPECT_EQ(classIds(manager.getAllActivities()), QStringList{QStringLiteral("C")});
    // Only the second removal is announced, with the entry's id. Removing an ordinary activity
    // sends the client nothing.
    EXPECT_EQ(client.bridge->events(), QStringList{QStringLiteral("removeFileBackingUpActivity: ") + all.at(1).getId()});

    manager.removeAllActivities();
    EXPECT_TRUE(manager.getAllActivities().isEmpty());
    EXPECT_EQ(client.bridge->events().last(), QStringLiteral("allActivitiesDeleted"));
    // An empty log has to be saved too; otherwise the next load would bring C back.
    manager.save();
    KRActivityManager reread;
    reread.load(path, false);
    EXPECT_TRUE(reread.getAllActivities().isEmpty());
}

// One log per appliance, written for every local user who backs up to it: each entry
// reaches the user whose folder it names and root, also after a restart; what names no
// path reaches everyone, a path in no known folder root alone.
TEST(KRActivityManager, EachEntryReachesOnlyItsAudience)
{
    const QString folder = freshFolder(QStringLiteral("activityaudience"));
    const QString path = folder + QStringLiteral("/ActivitiesSER1.data");
    constexpr uid_t bob = 501, carol = 502;
    const uid_t root = IpcRuntime::rootUid();
    // Makes bob the console user for as long as this object lives, which decides the entries the
    // recorded client is told about.
    const FakeConsoleUser console("bob", bob, bob);
    KRFolderOwners* owners = KRFolderOwners::getInstance();
    // The owners are one shared object and may still hold folders from an earlier test.
    owners->clear();
    // An owner covers what lies below the folder, so "/home/bob/Docs/a.txt" is bob's. The owners
    // must be set before entries are added, since an entry gets its audience on being added.
    owners->setOwner(QStringLiteral("/home/bob/Docs"), bob);
    owners->setOwner(QStringLiteral("/srv/Ledger"), root);
    owners->setOwner(QStringLiteral("/home/carol"), carol);
    const auto about = [](const QString& classId, const QString& argument) {
        return KRActivityInfo::activityInfoWithClassId(classId, argument);
    };

    InstalledRecordingBridge client;
    KRActivityManager manager;
    manager.load(path, false);
    manager.addActivity(about("BobsFile", "/home/bob/Docs/a.txt"));
    manager.addActivity(about("RootsFile", "/srv/Ledger/plan.txt"));
    // Audiences are decided for each entry, also within one call. Neither of these is for bob, so
    // the client gets no event for the pair.
    manager.addActivities({about("CarolsFile", "/home/carol/Pictures/p.jpg"), about("Elsewhere", "/var/x")});
    manager.addActivity(activity(QStringLiteral("ConnectionError.AuthenticationFailed")));
    // "Holiday" is not a path and would by itself reach everyone; the audience given here narrows
    // it to carol.
    manager.addActivity(about("CarolsShare", "Holiday"), KRActivityAudience::ofUser(carol));
    {
        // Sets the audience for additions made while this object lives, so callers in between need
        // not pass it on. The block ends it before the next entry is added.
        const KRActivityAudience::Scope asked(KRActivityAudience::ofUser(carol));
        manager.addActivity(about("CarolsRestore", "a.txt"));
    }
    // Two users' paths in one entry: neither user's.
    manager.addActivity(KRActivityInfo::activityInfoWithClassId(
        QStringLiteral("Both"), QVariantList{QStringLiteral("/home/bob/Docs/a"), QStringLiteral("/home/carol/b")}));

    const QStringList bobsView{"BobsFile", "ConnectionError.AuthenticationFailed"};
    const QStringList carolsView{"CarolsFile", "ConnectionError.AuthenticationFailed", "CarolsShare", "CarolsRestore"};
    const QStringList everything{"BobsFile", "RootsFile", "CarolsFile", "Elsewhere", "ConnectionError.AuthenticationFailed",
                                 "CarolsShare", "CarolsRestore", "Both"};
    EXPECT_EQ(classIds(manager.getActivitiesSeenBy(bob)), bobsView);
    EXPECT_EQ(classIds(manager.getActivitiesSeenBy(carol)), carolsView);
    // Root's view leaves nothing out, so it equals the unfiltered list checked next, including the
    // entry that names two users' folders.
    EXPECT_EQ(classIds(manager.getActivitiesSeenBy(root)), everything);
    EXPECT_EQ(classIds(manager.getAllActivities()), everything);
    // The client is the console user's (bob's).
    EXPECT_EQ(client.bridge->events(), (QStringList{"newActivityAvailable: BobsFile",
                                                     "newActivityAvailable: ConnectionError.AuthenticationFailed"}));

    // After a restart, from the files.
    manager.save();
    // The audiences are kept in a second file beside the archive, named after the same appliance
    // and with the same strict mode.
    EXPECT_EQ(fileMode(folder + QStringLiteral("/ActivityOwnersSER1.data")), 0600u);
    // With no owners left, the views below can come only from the stored audiences and not from
    // working them out again.
    owners->clear();
    KRActivityManager reread;
    reread.load(path, false);
    EXPECT_EQ(classIds(reread.getActivitiesSeenBy(bob)), bobsView);
    EXPECT_EQ(classIds(reread.getActivitiesSeenBy(carol)), carolsView);

    // A user removes only its own entries: another user's, and those for everyone, stay.
    reread.removeAllActivities(carol);
    EXPECT_EQ(classIds(reread.getActivitiesSeenBy(bob)), bobsView);
    EXPECT_EQ(classIds(reread.getActivitiesSeenBy(root)),
              (QStringList{"BobsFile", "RootsFile", "Elsewhere", "ConnectionError.AuthenticationFailed", "Both"}));
    // Bob asks to remove each of the five entries left, and only BobsFile goes. The requests for
    // the other four have no effect.
    for (const KRActivityInfo& entry : reread.getActivitiesSeenBy(root))
        reread.removeActivity(entry, bob);
    EXPECT_EQ(classIds(reread.getActivitiesSeenBy(root)),
              (QStringList{"RootsFile", "Elsewhere", "ConnectionError.AuthenticationFailed", "Both"}));
}

// A log written before the audiences were kept has no audiences' file: each of its entries
// gets the audience its paths give a new entry once the session knows its folders' owners,
// and is root's alone until then, also across a restart in between.
TEST(KRActivityManager, ALogKeptBeforeTheAudiencesGivesEachEntryTheAudienceOfItsPaths)
{
    const QString folder = freshFolder(QStringLiteral("activityupgrade"));
    const QString path = folder + QStringLiteral("/ActivitiesSER1.data");
    constexpr uid_t bob = 501, carol = 502;
    const uid_t root = IpcRuntime::rootUid();
    const auto about = [](const QString& classId, const QString& argument) {
        return KRActivityInfo::activityInfoWithClassId(classId, argument);
    };
    KRFolderOwners* owners = KRFolderOwners::getInstance();
    // No owners may be known while the first log is written, as the entries are to get their
    // audiences only later.
    owners->clear();
    {
        KRActivityManager previous;
        previous.load(path, false);
        previous.addActivities({about("BobsFile", "/home/bob/Docs/a.txt"), about("RootsFile", "/srv/Ledger/plan.txt"),
                                about("CarolsFile", "/home/carol/p.jpg"), about("Elsewhere", "/var/x"),
                                activity(QStringLiteral("ConnectionError.AuthenticationFailed"))});
    }
    // The block above has ended, so its manager has written both files. Removing this one leaves a
    // log as it was before audiences existed, and the check also proves that the file was there.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/ActivityOwnersSER1.data")));

    {
        // Bob sees nothing, not even the entry without a path, which would normally reach
        // everyone. Ending this manager must not make that provisional state permanent.
        KRActivityManager beforeTheFolders;
        beforeTheFolders.load(path, false);
        EXPECT_TRUE(beforeTheFolders.getActivitiesSeenBy(bob).isEmpty());
        EXPECT_EQ(beforeTheFolders.getActivitiesSeenBy(root).size(), 5);
    }
    owners->setOwner(QStringLiteral("/home/bob/Docs"), bob);
    owners->setOwner(QStringLiteral("/srv/Ledger"), root);
    owners->setOwner(QStringLiteral("/home/carol"), carol);
    KRActivityManager upgraded;
    upgraded.load(path, false);
    // Must come after the owners are set: this call makes the manager work out the audiences that
    // were left open. Before it, all five entries are root's alone.
    upgraded.folderOwnersKnown();
    const QStringList bobsView{"BobsFile", "ConnectionError.AuthenticationFailed"};
    const QStringList carolsView{"CarolsFile", "ConnectionError.AuthenticationFailed"};
    EXPECT_EQ(classIds(upgraded.getActivitiesSeenBy(bob)), bobsView);
    EXPECT_EQ(classIds(upgraded.getActivitiesSeenBy(carol)), carolsView);
    EXPECT_EQ(upgraded.getActivitiesSeenBy(root).size(), 5);

    // Kept from then on, whatever the folders later.
    owners->clear();
    // The upgraded manager is still alive and was never told to save, so what this one reads shows
    // that folderOwnersKnown() already put the audiences on disk.
    KRActivityManager later;
    later.load(path, false);
    EXPECT_EQ(classIds(later.getActivitiesSeenBy(bob)), bobsView);
    EXPECT_EQ(classIds(later.getActivitiesSeenBy(carol)), carolsView);
}

TEST(KRActivityManager, UnreadableArchiveIsMovedAside)
{
    const QString folder = freshFolder(QStringLiteral("activitybad"));
    const QString path = folder + QStringLiteral("/ActivitiesSER1.data");
    // Two kinds of damage: bytes that are no archive, and a well-formed archive whose list holds
    // text in place of an activity. Both must be handled alike.
    const QByteArray damaged[] = {QByteArray("garbage"),
                                  SequentialArchive::archivedDataWithRootObject(QVariantList{QStringLiteral("text")})};
    for (const QByteArray& bytes : damaged) {
        // Each round starts with an empty folder, so that exactly one file set aside can be
        // expected.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        writeBytes(path, bytes);
        KRActivityManager manager;
        manager.load(path, false);
        EXPECT_TRUE(manager.getAllActivities().isEmpty());
        // The end of the name is not fixed, so the file is found by its beginning.
        const QStringList aside = filesStartingWith(folder, QStringLiteral("ActivitiesSER1.data.unreadable-"));
        ASSERT_EQ(aside.size(), 1);
        // Moving the archive aside must leave its bytes as they were, so nothing of the old
        // history is lost.
        EXPECT_EQ(fileBytes(folder + QLatin1Char('/') + aside.first()), bytes);
        // The original path is free again, so the manager can go on and store new entries there.
        manager.addActivity(activity(QStringLiteral("Kept")));
        manager.save();
        KRActivityManager reread;
        reread.load(path, false);
        EXPECT_EQ(classIds(reread.getAllActivities()), QStringList{QStringLiteral("Kept")});
    }
}

TEST(KRActivityManager, ConcurrentAdditionsLeaveAConsistentArchive)
{
    const QString path = freshFolder(QStringLiteral("activityhammer")) + QStringLiteral("/ActivitiesSER1.data");
    KRActivityManager manager;
    manager.load(path, false);
    std::vector<std::thread> threads;
    // Six threads add 60 entries each, 360 in all, so the limit of 200 is passed while they run.
    // The thread number is captured by value because the loop changes it; the manager is captured
    // by reference and outlives the threads, which are joined below.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&manager, t] {
            for (int i = 0; i < 60; ++i) {
                manager.addActivity(activity(QStringLiteral("T%1-%2").arg(t).arg(i)));
                // The result is unused: reading while other threads add is the point.
                manager.getAllActivities();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Which 200 entries survive depends on how the threads ran, so the test checks only their
    // number and that disk and memory agree.
    const QList<KRActivityInfo> all = manager.getAllActivities();
    ASSERT_EQ(all.size(), 200);
    manager.save();
    KRActivityManager reread;
    reread.load(path, false);
    EXPECT_EQ(classIds(reread.getAllActivities()), classIds(all));
}

TEST(KRAlertManager, RemoveAllAlertsKeepsProblemFilesAlerts)
{
    const QString path = freshFolder(QStringLiteral("alerts")) + QStringLiteral("/AlertsSER1.data");
    InstalledRecordingBridge client;
    KRServiceDataStore dataStore;
    // Chooses the user whose alerts getAllAlerts() lists; the calls that take an owner id do not
    // depend on it.
    dataStore.setCurrentUserId(501);
    KRAlertManager manager(&dataStore);
    manager.load(path, false);
    for (const QString& classId : {QStringLiteral("Alert.One"), QStringLiteral("Alert.Two"), QStringLiteral("Alert.Three")})
        manager.addAlert(alert(classId));
    // For this class the argument is the owner's user id, and it decides who sees the alert.
    manager.addAlert(alert(kProblemFilesAlertClassId, {QStringLiteral("501")}));
    manager.addAlert(alert(kProblemFilesAlertClassId, {QStringLiteral("502")}));

    // Each user sees the ordinary alerts and only the own problem-files alert.
    EXPECT_EQ(alertClasses(manager.getAllAlerts()),
              (QStringList{"Alert.One/", "Alert.Three/", "Alert.Two/", "WatchedFolder.ProblemFilesDetected/501"}));
    // The helper sorts, so last() is the problem-files alert: "WatchedFolder" comes after "Alert".
    EXPECT_EQ(alertClasses(manager.getAllAlertsForOwnerId(QStringLiteral("502"))).last(),
              QStringLiteral("WatchedFolder.ProblemFilesDetected/502"));
    EXPECT_EQ(manager.getAllAlertsForAllUsers().size(), 5);

    // Fetched before the removal, since its id is needed for the expected events.
    const auto own = manager.getProblemFilesAlertForOwnerId(QStringLiteral("501"));
    ASSERT_TRUE(own);
    client.bridge->clear();
    manager.removeAllAlerts();
    EXPECT_EQ(alertClasses(manager.getAllAlertsForAllUsers()),
              (QStringList{"WatchedFolder.ProblemFilesDetected/501", "WatchedFolder.ProblemFilesDetected/502"}));
    // The client is first told that everything is gone, and then again of the current user's alert
    // that stayed. The one for user 502 is not announced.
    EXPECT_EQ(client.bridge->events(),
              (QStringList{QStringLiteral("allAlertsDeleted"), QStringLiteral("newAlertAvailable: ") + own->getFakeId()}));

    // No save() is called: the alerts must already be on disk after the last change.
    KRAlertManager reread(&dataStore);
    reread.load(path, false);
    EXPECT_EQ(alertClasses(reread.getAllAlertsForAllUsers()), alertClasses(manager.getAllAlertsForAllUsers()));
    EXPECT_EQ(fileMode(path), 0600u);
}

TEST(KRAlertManager, ChangesAndNotifications)
{
    const QString folder = freshFolder(QStringLiteral("alertchanges"));
    InstalledRecordingBridge client;
    KRServiceDataStore dataStore;
    KRAlertManager manager(&dataStore);

    // Before the first load nothing is kept, though the client is told.
    manager.addAlert(alert(QStringLiteral("Early")));
    EXPECT_EQ(client.bridge->events().size(), 1);
    EXPECT_TRUE(manager.getAllAlertsForAllUsers().isEmpty());

    manager.load(folder + QStringLiteral("/AlertsSER1.data"), false);
    manager.addAlert(alert(QStringLiteral("Alert.One")));
    // The stored alert carries the id it was given on being added, so it serves for the lookups
    // and changes below.
    const AlertInfo stored = manager.getAllAlertsForAllUsers().first();
    EXPECT_EQ(stored.getFakeId().size(), 36);
    EXPECT_EQ(manager.getAlert(stored.getFakeId())->getClassId(), QStringLiteral("Alert.One"));
    EXPECT_FALSE(manager.getAlert(QStringLiteral("unknown")));

    // The copy keeps the id, and the id is how modifyAlert() finds the stored alert to replace.
    AlertInfo changed = stored;
    changed.setAlertType(2);
    manager.modifyAlert(changed);
    EXPECT_EQ(manager.getAlert(stored.getFakeId())->getAlertType(), 2);
    AlertInfo unknown = alert(QStringLiteral("Alert.Unknown"));
    // An id that is not in the list separates two rules: modifying such an alert does nothing,
    // while removing it still sends alertDeleted.
    unknown.setFakeId(QStringLiteral("not-stored"));
    manager.modifyAlert(unknown); // nothing, no notification
    manager.removeAlert(unknown); // still announced
    manager.removeProblemFilesAlertForOwnerId(QStringLiteral("501")); // none: nothing
    manager.removeAlert(stored);
    EXPECT_TRUE(manager.getAllAlertsForAllUsers().isEmpty());
    // The first event belongs to "Early" and is skipped. The exact list also proves the silence of
    // the two calls that found nothing to change.
    EXPECT_EQ(client.bridge->events().mid(1),
              (QStringList{QStringLiteral("newAlertAvailable: ") + stored.getFakeId(),
                           QStringLiteral("alertChanged: ") + stored.getFakeId(),
                           QStringLiteral("alertDeleted: not-stored"),
                           QStringLiteral("alertDeleted: ") + stored.getFakeId()}));

    // A new session for another appliance writes this one first and deletes the other's archive.
    manager.addAlert(alert(QStringLiteral("Alert.Two")));
    writeBytes(folder + QStringLiteral("/AlertsSER2.data"), QByteArray("old"));
    manager.load(folder + QStringLiteral("/AlertsSER2.data"), true);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/AlertsSER2.data")));
    KRAlertManager reread(&dataStore);
    // Alert.One was removed earlier, so Alert.Two alone shows that the first appliance's archive
    // was complete before the switch.
    reread.load(folder + QStringLiteral("/AlertsSER1.data"), false);
    EXPECT_EQ(alertClasses(reread.getAllAlertsForAllUsers()), QStringList{QStringLiteral("Alert.Two/")});
}

TEST(KRAlertManager, AlertsAboutThisComputerOutliveAppliancesUntilRemoved)
{
    const QString folder = freshFolder(QStringLiteral("servicealerts"));
    InstalledRecordingBridge client;
    KRServiceDataStore dataStore;
    KRAlertManager manager(&dataStore);

    // Raised before any appliance is loaded: kept, listed and announced.
    manager.addServiceAlert(alert(kConfigurationDamagedAlertClassId, {QStringLiteral("/aside")}));
    const QList<AlertInfo> raised = manager.getAllAlerts();
    ASSERT_EQ(alertClasses(raised), QStringList{"KavroService.ConfigurationDamaged//aside"});
    const QString fakeId = raised.first().getFakeId();
    EXPECT_EQ(fakeId.size(), 36);
    EXPECT_EQ(client.bridge->events(), QStringList{QStringLiteral("newAlertAvailable: ") + fakeId});

    // Every appliance's alerts list it beside their own; no archive holds it.
    const QString archive = folder + QStringLiteral("/AlertsSER1.data");
    // Even a new session, which drops an appliance's earlier alerts, must leave the alert about
    // this computer in place.
    manager.load(archive, true);
    manager.addAlert(alert(QStringLiteral("Alert.One")));
    manager.load(folder + QStringLiteral("/AlertsSER2.data"), false);
    EXPECT_EQ(alertClasses(manager.getAllAlerts()), QStringList{"KavroService.ConfigurationDamaged//aside"});
    // The id is unchanged after two loads, so a client can still refer to the alert it was told
    // about.
    EXPECT_EQ(manager.getAlert(fakeId)->getClassId(), kConfigurationDamagedAlertClassId);
    KRAlertManager reread(&dataStore);
    reread.load(archive, false);
    // Only Alert.One is in the archive, although both alerts were listed when it was written.
    // Otherwise the alert about this computer would be tied to one appliance.
    EXPECT_EQ(alertClasses(reread.getAllAlertsForAllUsers()), QStringList{"Alert.One/"});

    // The user removes it like any other.
    manager.removeAlert(*manager.getAlert(fakeId));
    EXPECT_TRUE(manager.getAllAlertsForAllUsers().isEmpty());
    // Raised again to test the other way out: removeAllAlerts() takes it as well, unlike the
    // problem-files alerts, which it keeps.
    manager.addServiceAlert(alert(kConfigurationDamagedAlertClassId, {QStringLiteral("/aside")}));
    manager.removeAllAlerts();
    EXPECT_TRUE(manager.getAllAlertsForAllUsers().isEmpty());
}

TEST(KRAlertManager, UnreadableArchiveIsMovedAside)
{
    const QString folder = freshFolder(QStringLiteral("alertbad"));
    const QString path = folder + QStringLiteral("/AlertsSER1.data");
    // The archive itself can be decoded, but its one value is text and not an alert. That is
    // enough for the file to be moved aside and the list to start empty.
    writeBytes(path, SequentialArchive::archivedDataWithRootObject(QVariantMap{{"x", QStringLiteral("not an alert")}}));
    KRServiceDataStore dataStore;
    KRAlertManager manager(&dataStore);
    manager.load(path, false);
    EXPECT_TRUE(manager.getAllAlertsForAllUsers().isEmpty());
    EXPECT_EQ(filesStartingWith(folder, QStringLiteral("AlertsSER1.data.unreadable-")).size(), 1);
}

TEST(KRAlertManager, ConcurrentChangesLeaveAConsistentArchive)
{
    const QString path = freshFolder(QStringLiteral("alerthammer")) + QStringLiteral("/AlertsSER1.data");
    KRServiceDataStore dataStore;
    KRAlertManager manager(&dataStore);
    manager.load(path, false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&manager, t] {
            for (int i = 0; i < 30; ++i) {
                // The class id names the thread, so each thread can recognize its own alerts in
                // the shared list.
                manager.addAlert(alert(QStringLiteral("T%1").arg(t), {QString::number(i)}));
                // Each thread removes one of its own alerts now and then.
                if (i % 3 == 0)
                    for (const AlertInfo& own : manager.getAllAlerts())
                        if (own.getClassId() == QStringLiteral("T%1").arg(t)) {
                            // Stops after one removal, which keeps the final count exact. There is
                            // always one to find, because this thread has just added one and no
                            // other thread removes it.
                            manager.removeAlert(own);
                            break;
                        }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    KRAlertManager reread(&dataStore);
    reread.load(path, false);
    EXPECT_EQ(alertClasses(reread.getAllAlertsForAllUsers()), alertClasses(manager.getAllAlertsForAllUsers()));
    // Each thread adds 30 alerts and removes one at i = 0, 3, ... 27, which is ten times, so 180 -
    // 60 = 120 remain however the threads interleave.
    EXPECT_EQ(manager.getAllAlertsForAllUsers().size(), 6 * 30 - 6 * 10);
}

TEST(KRActivityException, CarriesACopyOfTheActivity)
{
    const KRActivityInfo entry = activity(QStringLiteral("Activity.FailedToAddBackup"));
    try {
        KRActivityException::raise(QStringLiteral("ServiceException"), QStringLiteral("failed"), {}, entry);
        // Reached only if raise() returns, which it must not.
        FAIL();
    } catch (const KRException& e) {
        // Caught by reference to the base class, so the object keeps its real type and the cast
        // can reach the activity. A null result would mean that a plain exception was thrown.
        const auto* carried = dynamic_cast<const KRActivityException*>(&e);
        ASSERT_NE(carried, nullptr);
        EXPECT_EQ(carried->name(), QStringLiteral("ServiceException"));
        EXPECT_EQ(carried->getActivity().getClassId(), QStringLiteral("Activity.FailedToAddBackup"));
    }
}
