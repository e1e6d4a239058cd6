// The web account, restore password and metadata commands, the status queries and the
// monitor forwards: outside a session they refuse and send nothing; in a session they
// talk to the simulated appliance through the session's own servlets.
#include "service/core/tests/ServiceManagerTestAccess.h"

#include "core/records/KRActivityInfo.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/MetadataInfo.h"
#include "service/core/KRSystemNotifications.h"
#include "service/protocol/SessionFactoryServlet.h"
#include "service/work/KRWorkMethodNames.h"
#include "testing/ApplianceSimulator.h"
#include "testing/FakeConsoleUser.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>

// Reads and writes members of the manager directly, so a test can put it into a state without
// running the commands that lead there.
class AccountTestAccess {
public:
    static void setNeedsToStop(KRServiceManager& manager, bool value) { manager.m_needsToStop = value; }
    static void setRestoredFlag(KRServiceManager& manager, bool value)
    {
        manager.m_wasKavroRestoredFromAnotherComputer = value;
    }
    static bool restoredFlag(KRServiceManager& manager) { return manager.m_wasKavroRestoredFromAnotherComputer; }
    static void setAppliance(KRServiceManager& manager, const std::optional<KRKavroConfiguration>& appliance)
    {
        manager.m_kavroConfiguration = appliance;
    }
};

namespace {

const QString kSerial = QStringLiteral("SIM-0120");
// Goes both into the service's configuration and into the simulator's script, so that both ends of
// the session hold the same key.
const QByteArray kApplianceKey = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const QString kConsoleUser = QStringLiteral("ann");
const QString kUserId = QStringLiteral("ANN-GUID");
// The tests search log lines and request bodies for this text, so it must stay distinctive enough
// not to turn up there by chance.
const QString kPassword = QStringLiteral("s3cret-Restore");

// The monitor daemon, also recording rescans and answering folder lookups.
class LookupMonitor : public RecordingMonitorManager {
public:
    void requestSynchronizationForFolder(const QString& subscriptionId, const QString& relpath, bool deepSync) override
    {
        // The flag is written as 1 or 0, and an empty relpath leaves two blanks in a row: "SUB1",
        // "" and false give "SUB1  0".
        rescans << QStringLiteral("%1 %2 %3").arg(subscriptionId, relpath).arg(deepSync);
    }
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& id) override
    {
        if (id != QStringLiteral("SUB1"))
            return std::nullopt;
        KRMonitoredFolder folder;
        folder.setId(id);
        return folder;
    }
    std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString& id) override
    {
        // MON1 is translated to SUB1, so the folder returned carries the subscription id; another
        // monitor id becomes a null text, which matches no folder.
        return getFolderWithSubscriptionId(id == QStringLiteral("MON1") ? QStringLiteral("SUB1") : QString());
    }
    void pauseMonitor(bool pause) override { pauses << pause; }
    bool isRootFolderWorkingForSubscriptionId(const QString& id) override
    {
        // Stands for a monitor that fails while being asked, so that the manager's handling of the
        // exception can be tested.
        if (id == QStringLiteral("GONE"))
            throw KRException(QStringLiteral("NSObjectInaccessibleException"), QStringLiteral("The monitor has gone"));
        return id == QStringLiteral("SUB1");
    }
    QStringList rescans;
    QList<bool> pauses;
};

// Wraps the record in a variant, the form in which metadataReady takes its items.
QVariant metadata(const QString& shareId, const QString& relpath)
{
    MetadataInfo info;
    info.setShareId(shareId);
    info.setRelpath(relpath);
    info.setMetadataType(1);
    return codableVariant(info);
}

SubscriptionInfo subscription(const QString& id, const QString& shareId)
{
    SubscriptionInfo info;
    info.setId(id);
    info.setShareId(shareId);
    // The path ends in the id, so SUB1 lies at /home/ann/SUB1; the forced synchronization test
    // expects that path as the activity's argument.
    info.setLocalPath(QStringLiteral("/home/ann/") + id);
    info.setMonitorId(QStringLiteral("MON1"));
    return info;
}

ShareInfo share(const QString& id)
{
    ShareInfo info;
    info.setId(id);
    info.setName(QStringLiteral("Docs"));
    return info;
}

class AccountCommandsTest : public ::testing::Test {
protected:
    // Each test starts with the monitor linked; those that need the unlinked case call
    // unlinkMonitor themselves.
    void SetUp() override { m.linkMonitor(monitor); }

    // Opens a real session with the simulated appliance; the methods are scripted.
    void openSession(const QJsonObject& methods = {})
    {
        // The user comes first because appliance records, with their keys, are kept per user.
        m.config->addUser(kConsoleUser, kUserId);
        m.config->addDromo(kSerial, kApplianceKey, kConsoleUser);
        KAVRO_START_SIMULATOR(simulator, script(methods));
        dromo.setUniqueId(kSerial);
        dromo.setHumanName(QStringLiteral("Basement"));
        // The address is asked of the simulator after its start above.
        dromo.setIpAddress(simulator.address());
        bool newSession = false;
        // The session is started on the session object, not through the manager, which is why the
        // manager's running flag is set by hand at the end. newSession is filled here and handed
        // on to the web user store.
        m.sessions().startDromoSession(&dromo, &newSession);
        m.webUsers.load(m.history + QStringLiteral("/WebUsers.data"), kUserId, newSession);
        m.setSessionRunning(true);
    }
    QJsonObject script(const QJsonObject& methods) const
    {
        QJsonObject result = ApplianceSimulator::applianceScript(
            kSerial, kApplianceKey, SessionFactoryServlet::bootstrapKey(),
            QJsonObject{{"applianceInfo", QJsonObject{{"name", "Basement"}}}});
        // Both methods name the same state, so the password stored by the set call is the one that
        // the apply call is compared with.
        QJsonObject all{{"user.setRestorePassword", QJsonArray{QJsonObject{{"stateful", "restorePassword"}}}},
                        {"user.applyRestorePassword", QJsonArray{QJsonObject{{"stateful", "restorePassword"}}}}};
        // insert replaces an existing key, so a test's own entry for a restore password method
        // takes the place of the default above.
        for (auto it = methods.begin(); it != methods.end(); ++it)
            all.insert(it.key(), it.value());
        result.insert("methods", all);
        return result;
    }
    void rescript(const QJsonObject& methods, int round)
    {
        // The new script starts again from the defaults: methods scripted by an earlier call are
        // gone unless they are passed again. The session test raises the round with each call.
        QJsonObject next = script(methods);
        next.insert("round", round);
        simulator.setScript(next);
    }
    // The index is a request count taken before the command under test, so the requests that
    // opened the session stay out of the comparison. It relies on requestedMethods() and
    // requests() having one entry per request in the same order.
    QStringList callsSince(qsizetype first) const { return simulator.requestedMethods().mid(first); }
    QVariantList paramsOfLast(const QString& method) const
    {
        // Held in a local so that both iterators below belong to one list. The search runs
        // backwards and thus finds the newest request of that method.
        const QList<QJsonObject> requests = simulator.requests();
        for (auto it = requests.crbegin(); it != requests.crend(); ++it)
            if (it->value("method").toString() == method)
                return ApplianceSimulator::untagged(it->value("params")).toList();
        // With no such request the caller's value(0) yields an invalid variant and then an empty
        // map, so its expectations fail without a crash.
        return {};
    }

    // Declared before the manager's access object, so the fake console user is in place when that
    // is constructed and outlives it.
    FakeConsoleUser console{kConsoleUser.toUtf8(), 4242, 4242};
    ServiceManagerTestAccess m;
    std::shared_ptr<LookupMonitor> monitor = std::make_shared<LookupMonitor>();
    ApplianceSimulator simulator;
    KRKavroConfiguration dromo;
};

} // namespace

TEST_F(AccountCommandsTest, OutsideASessionTheApplianceCommandsRefuseAndRecordNothing)
{
    // The share is known, so the metadata refused further down is refused for want of a session
    // and not for an unknown share.
    m.sessions().setShare(share(QStringLiteral("SH1")));
    // The one value drives both flags: false means not running and no stop asked for, true means
    // running with a stop asked for. Either way the commands must refuse.
    for (const bool stopUnderWay : {false, true}) {
        SCOPED_TRACE(stopUnderWay);
        // A stop under way counts as no session.
        m.setSessionRunning(stopUnderWay);
        AccountTestAccess::setNeedsToStop(*m, stopUnderWay);
        LogRecorder log;

        // This command reports the missing session by an exception, whereas the ones below use the
        // error place or their return value.
        try {
            m->createWebUser(QStringLiteral("ann@example.org"), true);
            ADD_FAILURE() << "createWebUser outside a session";
        } catch (const KRException& e) {
            EXPECT_EQ(e.name(), QStringLiteral("ServiceException"));
            EXPECT_EQ(e.reason(), QStringLiteral("not in a session"));
        }
        EXPECT_FALSE(m->getRemoteUser());

        KRErrorInfo error;
        m->setRestorePassword(kPassword, QString(), &error);
        EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(-1));
        EXPECT_TRUE(log.holds(QStringLiteral("No more setting passwords. Session is stopped or needs to be stopped.")));
        m->setRestorePassword(kPassword, QString(), nullptr); // no place: nothing to write

        EXPECT_FALSE(m->applyRestorePassword(kUserId, kPassword));

        // Cleared first, since the -1 left by setRestorePassword would otherwise satisfy the check
        // below.
        error = KRErrorInfo();
        EXPECT_FALSE(m->getMetadataInfo(MetadataInfo(), &error));
        EXPECT_EQ(error, KRErrorInfo::errorInfoWithOtherError(-1));

        m->metadataReady({metadata(QStringLiteral("SH1"), QStringLiteral("a.jpg"))});
        EXPECT_EQ(m.worker.numberOfWorksInLowPriorityQueue(), 0u);
        EXPECT_TRUE(log.holds(QStringLiteral("No more handling metadata. Session is not started or we need to stop session.")));

        // The status item's polling is told "idle" without asking the transfer engine.
        EXPECT_TRUE(m->fileTransferProcessorIdle());
        EXPECT_TRUE(m->fileTransferReporterIdle());
        EXPECT_FALSE(m->getPresentUser());
        EXPECT_FALSE(m->getPresentClient());

        // The recorder was made inside the loop, so these are the lines of this round, including
        // those logged for the refused password calls.
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
    }
}

TEST_F(AccountCommandsTest, InASessionTheAccountCommandsTalkToTheAppliance)
{
    openSession();
    // A skip or a fatal failure inside openSession returns from that function alone, so the test
    // body has to stop by itself.
    if (IsSkipped() || HasFatalFailure())
        return;
    // These are fatal assertions where the results are dereferenced afterwards: a missing user
    // must end the test, not crash it.
    ASSERT_TRUE(m.sessions().getUserServlet());
    ASSERT_TRUE(m->getPresentUser());
    EXPECT_EQ(m->getPresentUser()->getId(), kUserId);
    ASSERT_TRUE(m->getPresentClient());
    LogRecorder log;

    // The restore password: set, then applied right and wrong, then a refused call.
    KRErrorInfo error;
    qsizetype before = simulator.requests().size();
    m->setRestorePassword(kPassword, QString(), &error);
    EXPECT_EQ(error, KRErrorInfo());
    EXPECT_EQ(callsSince(before), QStringList{"user.setRestorePassword"});
    EXPECT_TRUE(m->applyRestorePassword(kUserId, kPassword));
    EXPECT_FALSE(m->applyRestorePassword(kUserId, QStringLiteral("wrong")));

    int round = 0;
    struct Failure {
        const char* name;
        QJsonObject action;
    };
    // Two ways to fail: the appliance answers with a fault, here code 7, or the HTTP request
    // itself ends with status 500. Both must show up in the error and neither may count as an
    // applied password.
    const Failure failures[] = {{"fault", QJsonObject{{"fault", QJsonArray{7, "refused"}}}},
                                {"unreachable", QJsonObject{{"http", 500}}}};
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        rescript({{"user.setRestorePassword", QJsonArray{f.action}}, {"user.applyRestorePassword", QJsonArray{f.action}}},
                 ++round);
        // A fresh error for each round, or the one from the round before could hide a call that
        // reports nothing.
        error = KRErrorInfo();
        m->setRestorePassword(kPassword, QString(), &error);
        EXPECT_NE(error.getWhatErrors(), 0);
        // A call that failed did not apply anything.
        EXPECT_FALSE(m->applyRestorePassword(kUserId, kPassword));
    }
    // What went over the wire (the simulator's record also holds what it deciphered).
    for (const QJsonObject& request : simulator.requests())
        EXPECT_FALSE(QByteArray::fromBase64(request.value("body").toString().toLatin1()).contains(kPassword.toUtf8()));

    // The web user: created on the appliance with the present user's name, then awaited.
    rescript({{"user.userCreateRemote", QJsonArray{QJsonObject{{"value", ApplianceSimulator::tagged(true)}},
                                                   QJsonObject{{"fault", QJsonArray{3, "exists"}}}}}},
             ++round);
    before = simulator.requests().size();
    // Takes the first of the two scripted replies, true; the second createWebUser below gets the
    // fault with code 3.
    m->createWebUser(QStringLiteral("ann@example.org"), true);
    EXPECT_EQ(callsSince(before), QStringList{"user.userCreateRemote"});
    const QVariantMap sent = paramsOfLast(QStringLiteral("user.userCreateRemote")).value(0).toMap();
    EXPECT_EQ(sent.value("email").toString(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(sent.value("name").toString(), m->getPresentUser()->getName());
    // The id is already part of the request, so it is chosen on this side; its value is not
    // predictable and is checked for presence alone.
    EXPECT_FALSE(sent.value("id").toString().isEmpty());
    ASSERT_TRUE(m->getRemoteUser());
    EXPECT_EQ(m->getRemoteUser()->getEmail(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(m->getRemoteUser()->getWebUserStatus(), KRWebUserInfo::Awaiting);
    EXPECT_TRUE(m->getRemoteUser()->getWebAccessEnabled());

    // Refused: logged, the recorded web user unchanged.
    m->createWebUser(QStringLiteral("other@example.org"), false);
    // Unlike the missing session, which throws, a fault from the appliance ends in a log line, and
    // createWebUser returns normally.
    EXPECT_TRUE(log.holds(QStringLiteral("Unable to create remote user with email other@example.org")));
    EXPECT_EQ(m->getRemoteUser()->getEmail(), QStringLiteral("ann@example.org"));

    // The metadata query answers the appliance's record or its error.
    MetadataInfo asked;
    asked.setShareId(QStringLiteral("SH1"));
    asked.setRelpath(QStringLiteral("a.jpg"));
    // Again two replies in order: the first query gets the record, the second the fault with code
    // 5.
    rescript({{"client.getMetadata",
               QJsonArray{QJsonObject{{"value", ApplianceSimulator::tagged(QVariantMap{
                                                    {"shareID", "SH1"}, {"relpath", "a.jpg"}, {"liaisonUrl", "/m/1"}})}},
                          QJsonObject{{"fault", QJsonArray{5, "no metadata"}}}}}},
             ++round);
    error = KRErrorInfo();
    const std::optional<MetadataInfo> answer = m->getMetadataInfo(asked, &error);
    EXPECT_EQ(error, KRErrorInfo());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->getLiaisonUrl(), QStringLiteral("/m/1"));
    // The error was checked to be empty after the first query, so the code 5 found next comes from
    // this one.
    EXPECT_FALSE(m->getMetadataInfo(asked, &error));
    EXPECT_EQ(error.getXMLRPCFaultCode(), 5);

    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
}

TEST_F(AccountCommandsTest, FinishedMetadataIsQueuedAtLowPriorityForKnownSharesOnly)
{
    // The flag alone is enough here: metadataReady puts jobs into the worker's queue, and the test
    // looks at the queue without opening a session with the simulator.
    m.setSessionRunning(true);
    m.sessions().setShare(share(QStringLiteral("SH1")));
    m.sessions().setShare(share(QStringLiteral("SH2")));

    m->metadataReady({metadata(QStringLiteral("GONE"), QStringLiteral("x.jpg"))});
    EXPECT_EQ(m.worker.numberOfWorksInLowPriorityQueue(), 0u);

    // A mixed batch: SH1 and SH2 give one job each, while the unknown share and the 42, which is
    // no metadata record, are passed over without stopping the rest. Hence 2 jobs from 4 items.
    m->metadataReady({metadata(QStringLiteral("SH1"), QStringLiteral("a.jpg")),
                      metadata(QStringLiteral("GONE"), QStringLiteral("x.jpg")),
                      metadata(QStringLiteral("SH2"), QStringLiteral("b.jpg")), QVariant(42)});
    EXPECT_EQ(m.worker.numberOfWorksInLowPriorityQueue(), 2u);
    EXPECT_EQ(m.worker.numberOfWorksInMediumPriorityQueue(), 0u);
    EXPECT_EQ(m.worker.numberOfWorksInHighPriorityQueue(), 0u);
    // Each job carries its item: the pattern of SH1 finds exactly one.
    m.worker.removeWorks(KRWorkCapsule::workCapsuleWithMethodName(kMethodSetMetadata, {QStringLiteral("SH1")}, 0));
    EXPECT_EQ(m.worker.numberOfWorksInLowPriorityQueue(), 1u);
}

TEST_F(AccountCommandsTest, ForcedSynchronizationAndFolderLookupsGoToTheMonitor)
{
    m.sessions().setSubscription(subscription(QStringLiteral("SUB1"), QStringLiteral("SH1")));
    m.activities.load(m.history + QStringLiteral("/ActivitiesAAA.data"), true);

    // All three requests reach the monitor, but just the last leaves an activity: this one names a
    // subscription the session does not hold, and the next passes false for both flags.
    m->forceSynchronization(QStringLiteral("UNKNOWN"), QStringLiteral("a/b"), true, true);
    m->forceSynchronization(QStringLiteral("SUB1"), QStringLiteral(""), false, false);
    // Checked before the third call, so that the single activity found later must come from that
    // call.
    EXPECT_TRUE(m.activities.getAllActivities().isEmpty());
    m->forceSynchronization(QStringLiteral("SUB1"), QStringLiteral("c"), true, true);
    EXPECT_EQ(monitor->rescans, QStringList({"UNKNOWN a/b 1", "SUB1  0", "SUB1 c 1"}));
    // The list is kept in a local because the pointer taken below refers to an element of it.
    const QList<KRActivityInfo> activities = m.activities.getAllActivities();
    ASSERT_EQ(activities.size(), 1);
    const KRActivityInfo* activity = &activities.first();
    EXPECT_EQ(activity->getClassId(), Activity_SynchronizationForced);
    EXPECT_EQ(activity->getArguments(), QVariant(QVariantList{QStringLiteral("/home/ann/SUB1")}));
    EXPECT_FALSE(activity->getDisplayable());

    ASSERT_TRUE(m->getFolderWithSubscriptionId(QStringLiteral("SUB1")));
    EXPECT_FALSE(m->getFolderWithSubscriptionId(QStringLiteral("SUB2")));
    ASSERT_TRUE(m->getFolderWithMonitorId(QStringLiteral("MON1")));
    // The lookup by monitor id answers the folder under its subscription id, as the fake
    // translates MON1 to SUB1.
    EXPECT_EQ(m->getFolderWithMonitorId(QStringLiteral("MON1"))->getId(), QStringLiteral("SUB1"));
    // The fake still knows SUB1, so an empty answer after this shows that the manager copes with
    // having no monitor.
    m.unlinkMonitor();
    EXPECT_FALSE(m->getFolderWithSubscriptionId(QStringLiteral("SUB1")));
}

TEST_F(AccountCommandsTest, PauseAndRootStateGoToTheMonitorAndAFailedQuestionCountsAsWorking)
{
    m->pauseMonitor(true);
    m->pauseMonitor(false);
    EXPECT_EQ(monitor->pauses, (QList<bool>{true, false}));

    EXPECT_TRUE(m->isRootFolderWorkingForSubscriptionId(QStringLiteral("SUB1")));
    EXPECT_FALSE(m->isRootFolderWorkingForSubscriptionId(QStringLiteral("SUB2")));
    // Recording starts after the two answered questions, so the comparison of the whole log below
    // allows exactly one line, the one for the exception.
    LogRecorder log;
    EXPECT_TRUE(m->isRootFolderWorkingForSubscriptionId(QStringLiteral("GONE")));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("KRServiceManager|ERROR|Exception in isRootFolderWorkingForSubscriptionId. "
                                                      "Name = NSObjectInaccessibleException, Reason = The monitor has gone")});
    m.unlinkMonitor();
    // The linked monitor answered false for SUB2 above, so true can now come only from the missing
    // link.
    EXPECT_TRUE(m->isRootFolderWorkingForSubscriptionId(QStringLiteral("SUB2")));
    EXPECT_NO_THROW(m->pauseMonitor(true));
}

TEST_F(AccountCommandsTest, TheSessionsHistoryFolderApplianceAndMonitorLink)
{
    EXPECT_EQ(m->getHistoryPath(), m.history);
    EXPECT_EQ(m->getMonitorObject(), monitor);
    // No appliance is set at first; the test then stores one in the manager directly, so that no
    // session is needed.
    EXPECT_FALSE(m->getConnectedDevice());
    dromo.setUniqueId(kSerial);
    AccountTestAccess::setAppliance(*m, dromo);
    ASSERT_TRUE(m->getConnectedDevice());
    EXPECT_EQ(m->getConnectedDevice()->getSerial(), kSerial);
    m.unlinkMonitor();
    EXPECT_FALSE(m->getMonitorObject());
}

TEST_F(AccountCommandsTest, StoredPreferencesAndTheRestoredFlagReset)
{
    LogRecorder log;
    // Both values are set in turn, so the checks do not depend on what the store holds at the
    // start.
    m->enableWebAccessForNewBackups(false);
    EXPECT_FALSE(m->getEnableWebAccessForNewBackups());
    m->enableWebAccessForNewBackups(true);
    EXPECT_TRUE(m->getEnableWebAccessForNewBackups());
    EXPECT_TRUE(log.holds(QStringLiteral("Disabling web access for new backups")));
    EXPECT_TRUE(log.holds(QStringLiteral("Enabling web access for new backups")));

    // The reset: history gone and made again, new identifiers, the store emptied but for
    // the startup volume's date.
    const QDateTime completed = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    m.dataStore.setLastCompletedDate(completed);
    EXPECT_EQ(m->getLastCompletedDate(), completed);
    // 1000 seconds after the epoch is 00:16:40 on 1 January 1970, a date the real volume will not
    // have, so the later equality shows that the reset wrote the date anew.
    m.dataStore.setBootVolumeCreationDate(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    // The reset makes the folder again, so its existence alone proves nothing; this file's absence
    // shows that the old content went.
    writeBytes(m.history + QStringLiteral("/Stale.data"), "old");
    ServiceConfig::getInstance()->setClientId(QStringLiteral("OLD-CLIENT"));
    // Set beforehand, so that the cleared flag afterwards is the work of the reset.
    AccountTestAccess::setRestoredFlag(*m, true);

    m->resetKavroRestoredFlag();
    EXPECT_FALSE(AccountTestAccess::restoredFlag(*m));
    EXPECT_TRUE(QDir(m.history).exists());
    EXPECT_FALSE(QFile::exists(m.history + QStringLiteral("/Stale.data")));
    // The new id is generated, so the test can check only that the old one is gone.
    EXPECT_NE(ServiceConfig::getInstance()->getClientId(), QStringLiteral("OLD-CLIENT"));
    // The completed date was stored and read back above, so an invalid date here shows that the
    // store was emptied.
    EXPECT_FALSE(m->getLastCompletedDate().isValid());
    EXPECT_EQ(m.dataStore.getBootVolumeCreationDate(), KRSystemNotifications::bootVolumeCreationDate());
    EXPECT_TRUE(log.holds(QStringLiteral("Deleted with success folder ") + m.history));
}
