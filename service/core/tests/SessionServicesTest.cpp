/*
 * Checks how the manager's private session methods start and stop the histories, the web user, the
 * file monitor and the file transfers for one appliance. A test fills the session caches or writes
 * files into the History folder, calls a start with a serial and a new-session flag, and then
 * reads the stores, the recorded monitor calls, the log and the files left on disk. The serial is
 * part of each file name, so the same serial finds earlier data again and another one does not.
 * Setup has to come before the start, which is when the caches and files are read.
 */
#include "service/core/tests/ServiceManagerTestAccess.h"

#include "core/records/KRActivityInfo.h"
#include "core/util/NSCatFileManager.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <unistd.h>

namespace {

// The serial decides the file names and may be unusable on purpose. The fixed address comes back
// as the last word of the recorded createMonitor line.
KRKavroConfiguration appliance(const QString& serial)
{
    KRKavroConfiguration configuration;
    configuration.setUniqueId(serial);
    configuration.setIpAddress(QStringLiteral("127.0.0.9"));
    return configuration;
}

// The monitor id is derived from the subscription id, so "SUB1" gets "MON-SUB1", which lets a test
// see that a folder took it from its own subscription.
SubscriptionInfo subscription(const QString& id, const QString& localPath, const QString& shareId)
{
    SubscriptionInfo info;
    info.setId(id);
    info.setLocalPath(localPath);
    info.setShareId(shareId);
    info.setMonitorId(QStringLiteral("MON-") + id);
    info.setType(2);
    info.setState(1);
    return info;
}

ShareInfo share(const QString& id, const QString& name, qint32 type)
{
    ShareInfo info;
    info.setId(id);
    info.setName(name);
    info.setShareType(type);
    return info;
}

// Looks a folder up by subscription id so that tests do not depend on the order in which the
// manager hands them over. Returns null when there is none; the result points into the given
// vector.
const KRMonitoredFolder* folderWithId(const std::vector<KRMonitoredFolder>& folders, const QString& id)
{
    for (const KRMonitoredFolder& folder : folders)
        if (folder.getId() == id)
            return &folder;
    return nullptr;
}

} // namespace

// Each test gets a new fixture and with it a manager and stores of its own.
class SessionServicesTest : public ::testing::Test {
protected:
    // Place of the exported folder settings: serial AAA gives OldFilesAAA.plist in the History
    // folder.
    QString exportPath(const QString& serial) const { return m.history + QStringLiteral("/OldFiles") + serial + QStringLiteral(".plist"); }

    ServiceManagerTestAccess m;
};

// Fills the histories of AAA, switches to BBB and back, and finally starts AAA as a new session,
// using the same store objects throughout.
TEST_F(SessionServicesTest, HistoriesAreKeptPerApplianceAndANewSessionStartsThemEmpty)
{
    m.startActivityManagerSession(appliance(QStringLiteral("AAA")), false);
    m.startAlertManagerSession(appliance(QStringLiteral("AAA")), false);
    m.activities.addActivity(KRActivityInfo::activityInfoWithClassId(QStringLiteral("Activity.Scan")));
    m.alerts.addAlert(AlertInfo::alertInfoWithClassId(QStringLiteral("Alert.Test"), QVariant()));
    // Only the activities are saved by hand; the alert file is expected on disk without such a
    // call.
    m.activities.save();
    EXPECT_TRUE(QFile::exists(m.history + QStringLiteral("/ActivitiesAAA.data")));
    EXPECT_TRUE(QFile::exists(m.history + QStringLiteral("/AlertsAAA.data")));

    // Another appliance has histories of its own; coming back finds the first ones again.
    m.startActivityManagerSession(appliance(QStringLiteral("BBB")), false);
    // The switch must empty the stores in memory as well, or the entries of AAA would show up
    // under BBB.
    m.startAlertManagerSession(appliance(QStringLiteral("BBB")), false);
    EXPECT_TRUE(m.activities.getAllActivities().isEmpty());
    EXPECT_TRUE(m.alerts.getAllAlerts().isEmpty());
    // The single entry of each kind can only come from the files of AAA now, since the stores were
    // just seen empty.
    m.startActivityManagerSession(appliance(QStringLiteral("AAA")), false);
    m.startAlertManagerSession(appliance(QStringLiteral("AAA")), false);
    EXPECT_EQ(m.activities.getAllActivities().size(), 1);
    EXPECT_EQ(m.alerts.getAllAlerts().size(), 1);

    // The serial is the same as before, so only the flag explains why the entries are gone.
    m.startActivityManagerSession(appliance(QStringLiteral("AAA")), true);
    m.startAlertManagerSession(appliance(QStringLiteral("AAA")), true);
    EXPECT_TRUE(m.activities.getAllActivities().isEmpty());
    EXPECT_TRUE(m.alerts.getAllAlerts().isEmpty());
}

// Runs four starts against two bad serials and compares the exception each one raises, including
// the activity carried inside it.
TEST_F(SessionServicesTest, EachStartFailsWithItsOwnActivityWithoutAUsableSerial)
{
    struct Case {
        const char* service;
        std::function<void(const KRKavroConfiguration&)> start;
        QString reason;
    };
    // The lambdas bring starts with the same arguments into one shape. They refer to the fixture,
    // which outlives the table.
    const QList<Case> cases = {
        {"activities", [&](const auto& c) { m.startActivityManagerSession(c, false); },
         QStringLiteral("Unable to start activity manager session")},
        {"alerts", [&](const auto& c) { m.startAlertManagerSession(c, false); },
         QStringLiteral("Unable to start alert manager session")},
        {"monitor", [&](const auto& c) { m.startFileMonitorSession(c, false); },
         QStringLiteral("Unable to start file monitor session")},
        {"transfers", [&](const auto& c) { m.startFileTransferSession(c, false); },
         QStringLiteral("Unable to start file transfer session")},
    };
    // No serial at all, and one that would name a file outside the History folder.
    for (const QString& serial : {QString(), QStringLiteral("../../etc/X")}) {
        for (const Case& c : cases) {
            // Names the service and the serial in a failure, since the checks below are shared by
            // eight runs.
            SCOPED_TRACE(std::string(c.service) + " " + serial.toStdString());
            try {
                c.start(appliance(serial));
                // Reached only if the start returned normally, which would otherwise pass
                // unnoticed.
                ADD_FAILURE() << "no exception";
            } catch (const KRException& e) {
                EXPECT_EQ(e.name(), QStringLiteral("ServiceException"));
                EXPECT_EQ(e.reason(), c.reason);
                // The activity travels as a table in the exception's user info and is rebuilt here
                // to compare its fields.
                const KRActivityInfo activity = KRActivityInfo::activityInfoWithHashtable(e.userInfo());
                EXPECT_EQ(activity.getClassId(), QStringLiteral("ConnectionError.GenericError"));
                // The one argument is the reason with a fixed ending, so the alerts give "Unable
                // to start alert manager session. Please check Kavro Service log for more
                // details."
                EXPECT_EQ(activity.getArguments().toList(),
                          QVariantList{c.reason + QStringLiteral(". Please check Kavro Service log for more details.")});
            }
        }
        // The web user's start passes its refusal on as it is, without an activity.
        try {
            // Kept out of the table because its reason is a different one and its user info must
            // be empty.
            m.startRemoteUserSession(appliance(serial), false);
            ADD_FAILURE() << "no exception";
        } catch (const KRException& e) {
            EXPECT_EQ(e.name(), QStringLiteral("ServiceException"));
            EXPECT_EQ(e.reason(), QStringLiteral("Invalid kavro configuration!"));
            EXPECT_TRUE(e.userInfo().isEmpty());
        }
    }
    // After all the refused starts nothing has reached the monitor or the engine, so the serial
    // has to be checked before either is used.
    EXPECT_TRUE(m.monitor->calls().isEmpty());
    EXPECT_FALSE(m.transfers.isWorking());
}

TEST_F(SessionServicesTest, TheWebUserIsReconciledWithTheAppliancesRemoteUsers)
{
    UserInfo me;
    // The cases load the stored web user for this same id.
    me.setId(QStringLiteral("LOCAL-1"));
    // The call takes both records, so the present client info is read and passed back unchanged.
    m.sessions().setPresentRecords(me, m.sessions().getClientInfo());
    UserInfo remote;
    remote.setEmail(QStringLiteral("me@example.org"));
    remote.setServiceAccountId(QStringLiteral("ACC-7"));
    m.sessions().setRemoteUser(remote);
    const QString path = m.history + QStringLiteral("/WebUsersAAA.data");

    // status is the state stored before the start; the expected fields describe the web user after
    // it.
    struct Case {
        const char* name;
        QString email;
        qint32 status;
        qint32 expectedStatus;
        QString expectedAccount;
        QString expectedLog;
    };
    // An awaiting user found on the appliance becomes Created and takes ACC-7. One already Created
    // keeps ACC-OLD although the appliance says ACC-7. One whose email is unknown there also stays
    // as it was, and the log tells of it.
    const QList<Case> cases = {
        {"awaiting, now on the appliance", QStringLiteral("me@example.org"), KRWebUserInfo::Awaiting,
         KRWebUserInfo::Created, QStringLiteral("ACC-7"), QString()},
        {"created and on the appliance", QStringLiteral("me@example.org"), KRWebUserInfo::Created,
         KRWebUserInfo::Created, QStringLiteral("ACC-OLD"), QString()},
        {"no longer on the appliance", QStringLiteral("gone@example.org"), KRWebUserInfo::Created,
         KRWebUserInfo::Created, QStringLiteral("ACC-OLD"), QStringLiteral("WebUser not found in the list. Create it")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the stored web user is set up again for each.
        m.webUsers.load(path, QStringLiteral("LOCAL-1"), true);
        m.webUsers.createWebUser(c.email, true);
        // Without this step the user stays awaiting, which is what the first case needs.
        if (c.status == KRWebUserInfo::Created)
            m.webUsers.webUserCreated(c.email, QStringLiteral("ACC-OLD"));
        // Written to the file of appliance AAA, the one used for the start below.
        m.webUsers.save();

        // Made after the setup, so the messages looked for below come from the start.
        LogRecorder log;
        m.startRemoteUserSession(appliance(QStringLiteral("AAA")), false);
        const auto webUser = m.webUsers.getWebUser();
        ASSERT_TRUE(webUser);
        EXPECT_EQ(webUser->getWebUserStatus(), c.expectedStatus);
        EXPECT_EQ(webUser->getServiceAccountId().toString(), c.expectedAccount);
        // Expected in each case, also when the appliance no longer has the user.
        EXPECT_TRUE(log.hasMessage(QStringLiteral("WebUser found. Its email is %1.").arg(c.email)));
        if (!c.expectedLog.isEmpty()) {
            EXPECT_TRUE(log.hasMessage(c.expectedLog));
        }
    }

    // A new session starts without a web user.
    LogRecorder log;
    // The last case left a web user in the file for AAA, so its absence here is due to the
    // new-session flag.
    m.startRemoteUserSession(appliance(QStringLiteral("AAA")), true);
    EXPECT_FALSE(m.webUsers.getWebUser());
    EXPECT_TRUE(log.hasMessage(QStringLiteral("WebUser not found!")));
}

// With no export on disk, each folder is put together from its subscription, its cached share, the
// directory itself and fixed defaults.
TEST_F(SessionServicesTest, WithoutExportTheMonitorGetsDefaultFoldersOwnedLikeTheirFolders)
{
    const QString photos = freshFolder(QStringLiteral("Photos"));
    // Both subscriptions use one directory and differ only in their ids and in whether their share
    // is cached, so differences between the two folders come from the share.
    m.sessions().setSubscription(subscription(QStringLiteral("SUB1"), photos, QStringLiteral("SH1")));
    m.sessions().setSubscription(subscription(QStringLiteral("SUB2"), photos, QStringLiteral("SH-UNKNOWN")));
    m.sessions().setShare(share(QStringLiteral("SH1"), QStringLiteral("Photos"), 0));

    // Taken before the start to give the added date a lower bound.
    const QDateTime before = Clock::now();
    m.startFileMonitorSession(appliance(QStringLiteral("AAA")), true);

    // The whole list is compared, which fixes the order of the two calls and rules out others. The
    // 1 is the new-session flag.
    EXPECT_EQ(m.monitor->calls(),
              (QStringList{QStringLiteral("createMonitor %1/FilesAAA.data 1 127.0.0.9").arg(m.history),
                           QStringLiteral("startMonitor")}));
    ASSERT_EQ(m.monitor->folders.size(), 2u);
    const KRMonitoredFolder* folder = folderWithId(m.monitor->folders, QStringLiteral("SUB1"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->getName(), QStringLiteral("Photos"));
    EXPECT_EQ(folder->getPath(), photos);
    EXPECT_EQ(folder->getOriginalPriority().toInt(), 1);
    EXPECT_EQ(folder->getCurrentPriority().toInt(), 1);
    // The second of slack lets a date cut to whole seconds pass: a start at 10.7 may be stored as
    // 10.0, and the bound is then 9.7.
    EXPECT_GE(folder->getAddedDate(), before.addSecs(-1));
    // A folder without an export has no earlier synchronization, which shows as an invalid date
    // and not as the present time.
    EXPECT_FALSE(folder->getLastSyncDate().isValid());
    EXPECT_EQ(folder->getScanTime().toInt(), 120);
    EXPECT_EQ(folder->getFilter().toInt(), 0);
    EXPECT_EQ(folder->getSubscriptionType().toInt(), 2);
    EXPECT_EQ(folder->getMonitorId(), QStringLiteral("MON-SUB1"));
    // The directory was just made by this process, so the owner read from disk is the test's own
    // user.
    EXPECT_EQ(folder->getOwnerId().toUInt(), ::getuid());
    EXPECT_EQ(folder->getGroupId().toUInt(), ::getgid());
    EXPECT_EQ(folder->getShareId(), QStringLiteral("SH1"));
    EXPECT_EQ(folder->getShareType().toInt(), 0);
    // Computed with the helper instead of a fixed text, because the volume differs between
    // machines.
    EXPECT_EQ(folder->getMountName(), NSCatFileManager::mountPathForFolder(photos));
    // No exclusions means an invalid value here, not an empty list.
    EXPECT_FALSE(folder->getExcludedFolders().isValid());

    // A subscription whose share is not cached has no name, share id or share type.
    const KRMonitoredFolder* orphan = folderWithId(m.monitor->folders, QStringLiteral("SUB2"));
    ASSERT_TRUE(orphan);
    // The share id is missing although the subscription names SH-UNKNOWN: it counts only once the
    // share is found.
    EXPECT_TRUE(orphan->getName().isNull());
    EXPECT_TRUE(orphan->getShareId().isNull());
    EXPECT_FALSE(orphan->getShareType().isValid());
}

// Gives one subscription a full set of exported settings and the other an incomplete one, then
// checks both folders and the removal of the export.
TEST_F(SessionServicesTest, TheExportGivesTheFoldersTheirSettingsAndIsDeletedOnceTheMonitorRuns)
{
    const QString photos = freshFolder(QStringLiteral("Photos"));
    const QString music = freshFolder(QStringLiteral("Music"));
    m.sessions().setSubscription(subscription(QStringLiteral("SUB1"), photos, QStringLiteral("SH1")));
    m.sessions().setSubscription(subscription(QStringLiteral("SUB2"), music, QStringLiteral("SH1")));
    const QDateTime added = QDateTime::fromString(QStringLiteral("2020-01-02T03:04:05Z"), Qt::ISODate);
    const QDateTime synced = QDateTime::fromString(QStringLiteral("2021-05-06T07:08:09Z"), Qt::ISODate);
    // The entries are keyed by subscription id. The excluded folders are a property list stored as
    // XML text inside the outer one, so they have to be decoded a second time.
    const QVariantMap entries{
        {QStringLiteral("SUB1"),
         QVariantMap{{QStringLiteral("OwnerId"), 4321},
                     {QStringLiteral("GroupId"), 20},
                     {QStringLiteral("OriginalPriority"), 3},
                     {QStringLiteral("CurrentPriority"), 2},
                     {QStringLiteral("SyncStamp"), synced},
                     {QStringLiteral("ScanTime"), 600},
                     {QStringLiteral("Filter"), 5},
                     {QStringLiteral("AddedDate"), added},
                     {QStringLiteral("ExcludedFolders"),
                      QString::fromUtf8(PropertyList::toXml(QVariantList{
                          QVariantMap{{MONITOREDFOLDER_EXCLUSION_RELPATH, QStringLiteral("Cache")},
                                      {MONITOREDFOLDER_EXCLUSION_WASPURGED, false}}}))},
                     {QStringLiteral("MountName"), QStringLiteral("/Volumes/Pictures")},
                     {QStringLiteral("Exists"), true}}},
        // An owner without a group does not count: the folder's own owner is taken.
        {QStringLiteral("SUB2"), QVariantMap{{QStringLiteral("OwnerId"), 4321}}},
    };
    // Must be on disk before the start, which reads it while putting the folders together.
    ASSERT_TRUE(PropertyList::writeFile(exportPath(QStringLiteral("AAA")), entries, 0644));

    m.startFileMonitorSession(appliance(QStringLiteral("AAA")), false);

    const KRMonitoredFolder* first = folderWithId(m.monitor->folders, QStringLiteral("SUB1"));
    ASSERT_TRUE(first);
    // The exported values differ from the defaults, for example 600 against 120 for the scan time
    // and 3 against 1 for the priority, so a default cannot pass for an exported value.
    EXPECT_EQ(first->getOwnerId().toUInt(), 4321u);
    EXPECT_EQ(first->getGroupId().toUInt(), 20u);
    EXPECT_EQ(first->getOriginalPriority().toInt(), 3);
    EXPECT_EQ(first->getCurrentPriority().toInt(), 2);
    EXPECT_EQ(first->getLastSyncDate(), synced);
    EXPECT_EQ(first->getScanTime().toInt(), 600);
    EXPECT_EQ(first->getFilter().toInt(), 5);
    EXPECT_EQ(first->getAddedDate(), added);
    EXPECT_EQ(first->getMountName(), QStringLiteral("/Volumes/Pictures"));
    const QVariantList excluded = first->getExcludedFolders().toList();
    // Asserted because the next line takes the first element. A single entry also shows that the
    // inner list was decoded.
    ASSERT_EQ(excluded.size(), 1);
    EXPECT_EQ(excluded.first().toMap().value(MONITOREDFOLDER_EXCLUSION_RELPATH).toString(), QStringLiteral("Cache"));

    const KRMonitoredFolder* second = folderWithId(m.monitor->folders, QStringLiteral("SUB2"));
    ASSERT_TRUE(second);
    // The exported 4321 must not show up: owner and group count only as a pair, and here both come
    // from the directory.
    EXPECT_EQ(second->getOwnerId().toUInt(), ::getuid());
    EXPECT_EQ(second->getGroupId().toUInt(), ::getgid());
    // Defaults are applied per field, so an entry without a scan time still gets 120.
    EXPECT_EQ(second->getScanTime().toInt(), 120);

    // The settings have been handed over by now; the export is gone so that a later start does not
    // apply them again.
    EXPECT_FALSE(QFile::exists(exportPath(QStringLiteral("AAA"))));
}

// Covers three paths that cannot be read: one on a detached volume, one elsewhere, and one in a
// home folder kept on an image. The owner and the mount name then come from other sources than the
// directory.
TEST_F(SessionServicesTest, FoldersThatCannotBeReachedGetTheConsoleUserAndTheirVolumesMountName)
{
    // Stand for the current user and group; they are expected as owner and group of the missing
    // folder.
    m.dataStore.setCurrentUserId(501);
    m.dataStore.setCurrentGroupId(20);
    // For a path below /Volumes the mount name is the volume's own folder, here
    // /Volumes/KavroTestDetachedDisk; for the other missing path it is "/".
    const QString detached = QStringLiteral("/Volumes/KavroTestDetachedDisk/Photos");
    const QString missing = QStringLiteral("/kavro-test-missing-folder/Photos");
    m.sessions().setSubscription(subscription(QStringLiteral("SUB1"), detached, QString()));
    m.sessions().setSubscription(subscription(QStringLiteral("SUB2"), missing, QString()));
    // A home folder kept on an encrypted image that is not mounted belongs to that home's user.
    const QString onImage = QStringLiteral("/Users/root/Documents");
    m.sessions().setSubscription(subscription(QStringLiteral("SUB3"), onImage, QString()));
    // Only the home folder and its image file are made. Documents stays absent, so the folder
    // cannot be reached while the image beside it explains why.
    QDir().mkpath(Paths::machinePath(QStringLiteral("/Users/root")));
    writeBytes(Paths::machinePath(QStringLiteral("/Users/root/root.sparseimage")), "image");

    LogRecorder log;
    m.startFileMonitorSession(appliance(QStringLiteral("AAA")), false);

    const KRMonitoredFolder* onDisk = folderWithId(m.monitor->folders, QStringLiteral("SUB1"));
    const KRMonitoredFolder* elsewhere = folderWithId(m.monitor->folders, QStringLiteral("SUB2"));
    // Both pointers are checked before they are used below.
    ASSERT_TRUE(onDisk && elsewhere);
    EXPECT_EQ(onDisk->getMountName(), QStringLiteral("/Volumes/KavroTestDetachedDisk"));
    EXPECT_EQ(elsewhere->getMountName(), QStringLiteral("/"));
    // The 501 comes from the data store and appears again in the message expected below.
    EXPECT_EQ(elsewhere->getOwnerId().toUInt(), 501u);
    EXPECT_EQ(elsewhere->getGroupId().toUInt(), 20u);
    EXPECT_TRUE(log.hasMessage(QStringLiteral("Folder %1 is not accessible. Assuming that the owner of the backup is "
                                           "current user(501).")
                                .arg(missing)));

    const KRMonitoredFolder* home = folderWithId(m.monitor->folders, QStringLiteral("SUB3"));
    ASSERT_TRUE(home);
    // The user is taken from the home folder's name. The name root works on any Unix machine
    // because it has the ids 0 and 0, which also differ from the current user's 501 and 20.
    EXPECT_EQ(home->getOwnerId().toUInt(), 0u);
    EXPECT_EQ(home->getGroupId().toUInt(), 0u);
    // The image would be mounted on the home folder itself, so that is the mount name and not "/".
    EXPECT_EQ(home->getMountName(), QStringLiteral("/Users/root"));
    EXPECT_TRUE(log.hasMessage(QStringLiteral("Folder %1 is on a sparse image for a filevault home folder and is not "
                                           "accessible. Setting the owner of the backup to 0.")
                                .arg(onImage)));
}

// Lets the monitor refuse at each of its two steps, then raise, then be missing. In each case the
// start must throw and the export must remain, since its settings have not been taken over.
TEST_F(SessionServicesTest, AMonitorThatDoesNotStartFailsTheStartAndLeavesTheExport)
{
    struct Case {
        const char* name;
        bool create;
        bool start;
        QStringList calls;
    };
    // The 0 is the new-session flag, as these starts continue an existing session.
    const QString created = QStringLiteral("createMonitor %1/FilesAAA.data 0 127.0.0.9").arg(m.history);
    const QList<Case> cases = {
        {"create refused", false, true, {created}},
        {"start refused", true, false, {created, QStringLiteral("startMonitor")}},
    };
    const QVariantMap entries{{QStringLiteral("SUB1"), QVariantMap{{QStringLiteral("ScanTime"), 60}}}};
    // Written once for all the cases, so one that removed it would also make the later checks
    // fail.
    ASSERT_TRUE(PropertyList::writeFile(exportPath(QStringLiteral("AAA")), entries, 0644));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new monitor for each case, so that calls() begins empty and the lists can be compared
        // whole.
        m.linkMonitor(std::make_shared<RecordingMonitorManager>());
        m.monitor->createAnswer = c.create;
        m.monitor->startAnswer = c.start;
        try {
            m.startFileMonitorSession(appliance(QStringLiteral("AAA")), false);
            ADD_FAILURE() << "no exception";
        } catch (const KRException& e) {
            // The same reason as for an unusable serial: the caller is not told which step failed.
            EXPECT_EQ(e.reason(), QStringLiteral("Unable to start file monitor session"));
        }
        // A refused create must not be followed by startMonitor, which is why the first list ends
        // after one line.
        EXPECT_EQ(m.monitor->calls(), c.calls);
        EXPECT_TRUE(QFile::exists(exportPath(QStringLiteral("AAA"))));
    }

    // A monitor that is not linked, or whose link breaks, fails the same way.
    m.monitor->raiseOn(QStringLiteral("createMonitor"));
    EXPECT_THROW(m.startFileMonitorSession(appliance(QStringLiteral("AAA")), false), KRException);
    // The manager now holds a null monitor, a different path from the raised exception above but
    // with the same outcome.
    m.unlinkMonitor();
    EXPECT_THROW(m.startFileMonitorSession(appliance(QStringLiteral("AAA")), false), KRException);
    EXPECT_TRUE(QFile::exists(exportPath(QStringLiteral("AAA"))));
}

// A damaged export must not stop the session: the start returns, the folders take defaults and the
// log names the file.
TEST_F(SessionServicesTest, AnUnreadableExportIsLeftAloneAndTheFoldersGetTheirDefaults)
{
    const QString photos = freshFolder(QStringLiteral("Photos"));
    m.sessions().setSubscription(subscription(QStringLiteral("SUB1"), photos, QString()));
    writeBytes(exportPath(QStringLiteral("AAA")), "not a property list");

    LogRecorder log;
    m.startFileMonitorSession(appliance(QStringLiteral("AAA")), false);

    // One folder arrives, so the monitor was still created after the failed read.
    ASSERT_EQ(m.monitor->folders.size(), 1u);
    EXPECT_EQ(m.monitor->folders.front().getScanTime().toInt(), 120);
    // Compared byte by byte, so the file was neither deleted, as a readable export would be, nor
    // rewritten.
    EXPECT_EQ(fileBytes(exportPath(QStringLiteral("AAA"))), QByteArray("not a property list"));
    bool reported = false;
    // The line is searched for its beginning and the path, as it may go on with details of the
    // read error.
    for (const QString& line : log.lines())
        reported = reported || line.contains(QStringLiteral("Cannot read the folder settings in ") + exportPath(QStringLiteral("AAA")));
    EXPECT_TRUE(reported);
}

// Starts and stops the transfer session for one appliance three times over and follows one problem
// file through memory and disk.
TEST_F(SessionServicesTest, TheTransferSessionRunsTheEngineOnTheAppliancesFilesUntilItsStop)
{
    m.startFileTransferSession(appliance(QStringLiteral("AAA")), false);
    EXPECT_TRUE(m.transfers.isWorking());
    EXPECT_EQ(m.progress.archivePath(), m.history + QStringLiteral("/FolderTransferInfoAAA.data"));
    const QString file = freshFolder(QStringLiteral("Backup")) + QStringLiteral("/a.txt");
    writeBytes(file, "x");
    KRProblemFileInfo problem;
    problem.setFilePath(file);
    problem.setProblemType(KRProblemFileInfo::BackupFailed);
    problem.setSubscriptionId(QStringLiteral("SUB1"));
    // The store was empty, so one added problem gives a count of 1. The text 501 is the owner the
    // problem is kept under and later looked up by.
    EXPECT_EQ(m.problems.updateProblemFiles({problem}, QStringLiteral("501")), 1);
    // The file is there before the stop, so a problem is written when it is added.
    EXPECT_TRUE(QFile::exists(m.history + QStringLiteral("/ProblemFilesAAA.data")));

    m.stopFileTransferSession();
    EXPECT_FALSE(m.transfers.isWorking());
    // After the stop there is no answer at all, which differs from an empty list.
    EXPECT_FALSE(m.problems.getProblemFilesFromOwnerId(QStringLiteral("501")));

    // The next start of the same appliance finds the problem files again; a new session
    // starts them empty.
    m.startFileTransferSession(appliance(QStringLiteral("AAA")), false);
    // A missing answer is turned into an empty list, so it fails the check with size 0 instead of
    // reading an empty optional.
    EXPECT_EQ(m.problems.getProblemFilesFromOwnerId(QStringLiteral("501")).value_or(QList<KRProblemFileInfo>()).size(), 1);
    // Ends the running session first, so the next start begins from a stopped engine.
    m.stopFileTransferSession();
    m.startFileTransferSession(appliance(QStringLiteral("AAA")), true);
    // The problem was found again just before, so the flag alone accounts for the 0. The fixture's
    // destructor stops the engine left running here.
    EXPECT_EQ(m.problems.getProblemFilesFromOwnerId(QStringLiteral("501")).value_or(QList<KRProblemFileInfo>()).size(), 0);
}

// Calls the stops with nothing started, then with a monitor that raises, then with none. A stop
// has to go through in each state so that shutting down one part does not block the rest.
TEST_F(SessionServicesTest, StopsToleratePartsThatNeverStartedAndABrokenMonitorLink)
{
    EXPECT_NO_THROW(m.stopFileTransferSession());
    EXPECT_NO_THROW(m.stopAlertManagerSession());
    EXPECT_NO_THROW(m.stopFileMonitorSession());
    // Stopping the monitor session means destroyMonitor alone, without a stopMonitor before it,
    // and it is sent even though no start came first.
    EXPECT_EQ(m.monitor->calls(), QStringList{QStringLiteral("destroyMonitor")});

    // The exception has to end inside the stop, leaving only a log line with its name and reason.
    m.monitor->raiseOn(QStringLiteral("destroyMonitor"));
    LogRecorder log;
    EXPECT_NO_THROW(m.stopFileMonitorSession());
    EXPECT_TRUE(log.hasMessage(QStringLiteral("Exception caught. Name = NSObjectInaccessibleException. Reason = The "
                                           "monitor has gone")));
    // With the link gone there is nothing to call, and the stop must still return normally.
    m.unlinkMonitor();
    EXPECT_NO_THROW(m.stopFileMonitorSession());
}
