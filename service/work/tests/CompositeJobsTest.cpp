/*
 * Runs the worker's jobs that take several calls against a simulated appliance, and checks the
 * outcome from three sides: the requests sent, the records the appliance holds afterwards and the
 * activity reported. run() does one round: it resets the appliance with the scripted answers,
 * clears the activities, queues the job and behind it a marker job whose handler counts up; once
 * the count has moved, the job is over and its requests are returned. Settings and the web account
 * live in singletons that run() leaves alone, so a change to them lasts into the later rounds of a
 * test.
 */
#include "service/work/KRClientWorker.h"

#include "core/records/KRActivityInfo.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/records/ShareInfo.h"
#include "platform/Clock.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRRemoteUserManager.h"
#include "service/core/KRServiceDataStore.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/ConfigServlet.h"
#include "service/protocol/UserServlet.h"
#include "service/work/KRWorkMethodNames.h"
#include "testing/ApplianceSimulator.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

const QByteArray kKey = "composite key";
// The test clock stands still at this time, so expectActivity() can compare time stamps exactly.
const QDateTime kNow = QDateTime(QDate(2026, 6, 7), QTime(8, 9, 10), Qt::UTC);
const QString kEmail = QStringLiteral("al@example.com");
const qlonglong kAccountId = 77;
const QString kBackupPath = QStringLiteral("/home/al/Documents");

QJsonObject fault(int code)
{
    return QJsonObject{{"fault", QJsonArray{code, QStringLiteral("simulated fault")}}};
}
// A call that meets this is sent twice before the job gives up on it, hence the doubled names in
// the expected calls.
const QJsonObject kTransportFailure{{"drop", true}};

// The backup a restore is made from, known to the appliance from the start.
const QJsonObject kExistingBackup{{"id", "B0"}, {"shareType", 0}, {"monitorId", "M0"}, {"name", "Old"}};

// The ids are those of kExistingBackup, from which the restore is made; the path is where the
// files are to go.
KRMonitoredFolder restoreFolder()
{
    KRMonitoredFolder folder;
    folder.setPath(QStringLiteral("/home/al/Restored"));
    folder.setName(QStringLiteral("Old copy"));
    folder.setMonitorId(QStringLiteral("M0"));
    folder.setShareId(QStringLiteral("B0"));
    return folder;
}

// The job reads these by position: the folder, the path inside the backup, then the values that
// end up as the share's subject, the subscription's clientId and the share's creatorUserId.
QVariantList downloadParams()
{
    return {codableVariant(restoreFolder()), "Photos/2020/", "RESTORE-KEY", "C1", "U1"};
}

class CompositeJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KAVRO_START_SIMULATOR(simulator, script({}));
        Clock::useTestClock(kNow);
        KRActivityManager::getInstance()->load(folder.filePath("Activities.data"), true);
        KRServiceDataStore::getInstance()->setPath(folder.path());
        KRServiceDataStore::getInstance()->setCurrentUserId(501);
        KRServiceDataStore::getInstance()->setEnableWebAccessForNewBackups(true);
        KRRemoteUserManager::getInstance()->load(folder.filePath("WebUsers.data"), QStringLiteral("U1"), true);
        createdWebUser();
        auto user = std::make_shared<UserServlet>();
        user->setUrlAsString(simulator.url(QStringLiteral("/kavro/Session1")));
        user->setUserName(QStringLiteral("U1"));
        user->setKey(kKey);
        worker.setConfigServlet(std::make_shared<ConfigServlet>());
        worker.setClientServlet(std::make_shared<ClientServlet>());
        worker.setUserServlet(user);
        // A job of its own marks the end of the jobs queued before it.
        worker.setHandler(kMethodStopRestoring, [this](const KRWorkCapsule&) { ++finished; });
        // Started last: a job run by the thread uses the servlets, the handler and the singletons
        // set up above.
        worker.start();
    }
    void TearDown() override
    {
        // Stops the thread first, since a running job would still use the account and the clock
        // that are reset next.
        worker.stop();
        KRRemoteUserManager::getInstance()->deleteWebUser();
        Clock::useSystemClock();
    }

    // Creating an account takes two steps: createWebUser() leaves it awaiting creation, and
    // webUserCreated() completes it with the account number. Web access is applied to a new backup
    // only after the second.
    static void createdWebUser()
    {
        KRRemoteUserManager::getInstance()->createWebUser(kEmail, true);
        KRRemoteUserManager::getInstance()->webUserCreated(kEmail, kAccountId);
    }

    // Each call starts the appliance again from its initial records and the scripted
    // answers from their first turn.
    QJsonObject script(const QJsonObject& methods)
    {
        QJsonObject s = ApplianceSimulator::answering(true, kKey);
        // round grows before it is used, so "reset" here and "round" below carry the same fresh
        // number: 1 in SetUp(), 2 in the first run().
        s["appliance"] = QJsonObject{{"shares", QJsonArray{kExistingBackup}}, {"reset", ++round}};
        s["methods"] = methods;
        s["round"] = round;
        return s;
    }

    // Runs the job to its end with those methods scripted and the rest answered from the
    // appliance's records; the requests it sent.
    QList<QJsonObject> run(const QString& name, const QVariantList& params, const QJsonObject& methods = {})
    {
        simulator.setScript(script(methods));
        KRActivityManager::getInstance()->removeAllActivities();
        // Noted before the job is queued, so that mid() below returns this round's requests and
        // none from earlier ones.
        const qsizetype before = simulator.requests().size();
        const int target = finished + 1;
        worker.addWork(KRWorkCapsule::workCapsuleWithMethodName(name, params, 2));
        // The marker has the job's own priority, so it waits in the same queue and cannot overtake
        // it; it runs even when the job fails, because the worker carries on after a failing job.
        worker.addWork(KRWorkCapsule::workCapsuleWithMethodName(kMethodStopRestoring, {}, 2));
        EXPECT_TRUE(waitFor([&] { return finished >= target; }, 30000));
        return simulator.requests().mid(before);
    }

    static QStringList methodsOf(const QList<QJsonObject>& requests)
    {
        QStringList methods;
        for (const QJsonObject& request : requests)
            methods.append(request["method"].toString());
        return methods;
    }
    static QVariantList paramsOf(const QJsonObject& request)
    {
        return ApplianceSimulator::untagged(request["params"]).toList();
    }
    // The ids of the appliance's records of that kind.
    QStringList ids(const QString& kind) const
    {
        // A kind without records gives an empty list: a missing JSON value reads as an empty
        // object, which has no keys.
        return simulator.applianceState().value(kind).toObject().keys();
    }
    QJsonObject recordOf(const QString& kind, const QString& id) const
    {
        return simulator.applianceState().value(kind).toObject().value(id).toObject();
    }

    static void expectActivity(const QString& classId, const QVariant& arguments, bool displayable)
    {
        const QList<KRActivityInfo> activities = KRActivityManager::getInstance()->getAllActivities();
        // A null class id means that no activity is expected; the other two arguments are then not
        // looked at.
        if (classId.isNull()) {
            EXPECT_TRUE(activities.isEmpty()) << activities.value(0).getClassId().toStdString();
            return;
        }
        ASSERT_EQ(activities.size(), 1);
        EXPECT_EQ(activities[0].getClassId(), classId);
        EXPECT_EQ(activities[0].getArguments(), arguments);
        EXPECT_EQ(activities[0].getDisplayable(), displayable);
        EXPECT_EQ(activities[0].getTimeStamp(), kNow);
    }

    QTemporaryDir folder;
    ApplianceSimulator simulator;
    KRClientWorker worker;
    std::atomic<int> finished{0};
    int round = 0;
};

} // namespace

TEST_F(CompositeJobsTest, AddingABackupCreatesTheMonitorSubscribesAndAppliesTheWebAccessDefault)
{
    const QList<QJsonObject> requests = run(kMethodAddBackup, {kBackupPath, "C1", "U1"});
    ASSERT_EQ(methodsOf(requests), (QStringList{"user.createMonitor", "user.subscribe", "user.postShare"}));

    const QVariantMap monitor = paramsOf(requests[0]).value(0).toMap();
    // Without a monitored folder the name is the last part of the path: "Documents" from
    // "/home/al/Documents".
    EXPECT_EQ(monitor.value("name"), QVariant("Documents"));
    EXPECT_EQ(monitor.value("creatorUserId"), QVariant("U1"));
    // The job makes the id itself, as UUID text without braces: 32 hex digits and 4 hyphens make
    // 36.
    EXPECT_EQ(monitor.value("id").toString().size(), 36);

    // The subscription names the share and monitor the appliance answered.
    const QString monitorId = monitor.value("id").toString();
    ASSERT_EQ(ids("monitors"), QStringList{monitorId});
    QStringList shares = ids("shares");
    shares.removeOne("B0");
    ASSERT_EQ(shares.size(), 1);
    const QString shareId = shares[0];
    const QVariantMap subscription = paramsOf(requests[1]).value(0).toMap();
    const QVariantMap expected{{"clientId", "C1"}, {"monitorId", monitorId}, {"shareId", shareId},
                               {"localPath", kBackupPath}, {"type", 0}, {"state", 1}, {"action", 1}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(subscription.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(subscription.value("id").toString().size(), 36);
    EXPECT_EQ(ids("subscriptions"), QStringList{subscription.value("id").toString()});

    // Web access by default: the backup goes to the web account alone, with this user's
    // account as its creator.
    EXPECT_EQ(paramsOf(requests[2]).value(0), QVariant(shareId));
    const QJsonObject posted = recordOf("shares", shareId);
    EXPECT_EQ(posted["remoteUsers"].toArray(), QJsonArray{kEmail});
    EXPECT_EQ(posted["creatorEmail"].toString(), kEmail);
    EXPECT_EQ(posted["creator"].toInteger(), kAccountId);
    expectActivity({}, {}, false);

    // A monitored folder with a name gives the monitor its name.
    KRMonitoredFolder named;
    named.setName(QStringLiteral("My Docs"));
    // The folder is an optional fourth parameter; its name wins over the one taken from the path.
    const QList<QJsonObject> again = run(kMethodAddBackup, {kBackupPath, "C1", "U1", codableVariant(named)});
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(paramsOf(again[0]).value(0).toMap().value("name"), QVariant("My Docs"));
}

TEST_F(CompositeJobsTest, AddingABackupWithoutAUsableWebAccountOrWithWebAccessOffSendsNoWebChange)
{
    // user.postShare is sent even with the setting off, because the new share does not name its
    // creator's account yet.
    KRServiceDataStore::getInstance()->setEnableWebAccessForNewBackups(false);
    EXPECT_EQ(methodsOf(run(kMethodAddBackup, {kBackupPath, "C1", "U1"})),
              (QStringList{"user.createMonitor", "user.subscribe", "user.postShare"}));
    // Turned off on a share this user created: only the creator is recorded.
    QStringList shares = ids("shares");
    shares.removeOne("B0");
    ASSERT_EQ(shares.size(), 1);
    EXPECT_FALSE(recordOf("shares", shares[0]).contains("remoteUsers"));
    EXPECT_EQ(recordOf("shares", shares[0])["creator"].toInteger(), kAccountId);

    KRServiceDataStore::getInstance()->setEnableWebAccessForNewBackups(true);
    // Starting the account anew takes it back to the state without a confirmed account number, so
    // the third call falls away.
    KRRemoteUserManager::getInstance()->createWebUser(kEmail, true); // awaiting creation
    EXPECT_EQ(methodsOf(run(kMethodAddBackup, {kBackupPath, "C1", "U1"})),
              (QStringList{"user.createMonitor", "user.subscribe"}));
    KRRemoteUserManager::getInstance()->deleteWebUser();
    EXPECT_EQ(methodsOf(run(kMethodAddBackup, {kBackupPath, "C1", "U1"})),
              (QStringList{"user.createMonitor", "user.subscribe"}));
    // One of each although three backups were added: run() starts the appliance afresh, so these
    // count the last round.
    EXPECT_EQ(ids("monitors").size(), 1);
    EXPECT_EQ(ids("subscriptions").size(), 1);
    expectActivity({}, {}, false);
}

TEST_F(CompositeJobsTest, AFailingStepUndoesWhatTheJobCreated)
{
    const QVariantList addParams{kBackupPath, "C1", "U1"};
    // Each row is one round. calls is the exact sequence of requests, which shows how far the job
    // got and whether it rolled back. A creation that fails, or is answered with a bare true
    // instead of a record, ends the job with no roll-back call; a refused subscription is followed
    // by the deletion of the monitor or share created before it. In the row with a missing
    // parameter the job fails before its first call, yet still reports an activity.
    const struct {
        const char* name;
        QString job;
        QVariantList params;
        QJsonObject methods;
        QStringList calls;
        // What the appliance holds afterwards, beside the backup it started with.
        qsizetype monitors, shares, subscriptions;
        // Null when the job is to report nothing, as in the row that succeeds; arguments and
        // displayable then have no effect.
        QString activity;
        QVariant arguments;
        bool displayable;
    } cases[] = {
        {"monitor not created", kMethodAddBackup, addParams, {{"user.createMonitor", QJsonArray{fault(5)}}},
         {"user.createMonitor"}, 0, 0, 0, Activity_FailedToAddBackup, QVariantList{kBackupPath}, true},
        {"monitor answered without a share", kMethodAddBackup, addParams,
         {{"user.createMonitor", QJsonArray{QJsonObject{{"value", ApplianceSimulator::tagged(true)}}}}},
         {"user.createMonitor"}, 0, 0, 0, Activity_FailedToAddBackup, QVariantList{kBackupPath}, true},
        {"subscription refused", kMethodAddBackup, addParams, {{"user.subscribe", QJsonArray{fault(5)}}},
         {"user.createMonitor", "user.subscribe", "user.deleteMonitor"}, 0, 0, 0, Activity_FailedToAddBackup,
         QVariantList{kBackupPath}, true},
        {"subscription lost in transport", kMethodAddBackup, addParams, {{"user.subscribe", QJsonArray{kTransportFailure}}},
         {"user.createMonitor", "user.subscribe", "user.subscribe", "user.deleteMonitor"}, 0, 0, 0,
         Activity_FailedToAddBackup, QVariantList{kBackupPath}, true},
        // The failed roll-back is only logged; the monitor stays behind.
        {"roll-back fails too", kMethodAddBackup, addParams,
         {{"user.subscribe", QJsonArray{fault(5)}}, {"user.deleteMonitor", QJsonArray{fault(9)}}},
         {"user.createMonitor", "user.subscribe", "user.deleteMonitor"}, 1, 1, 0, Activity_FailedToAddBackup,
         QVariantList{kBackupPath}, true},
        // The backup stands; only the web-access change reports, not displayable.
        {"web access fails", kMethodAddBackup, addParams, {{"user.postShare", QJsonArray{kTransportFailure}}},
         {"user.createMonitor", "user.subscribe", "user.postShare", "user.postShare"}, 1, 1, 1,
         Activity_UnableToEnableBackup, QVariantList{"Documents"}, false},
        {"missing parameter", kMethodAddBackup, {kBackupPath, "C1"}, {}, {}, 0, 0, 0, Activity_FailedToAddBackup,
         QVariantList{kBackupPath}, true},
        {"share not created", kMethodDownloadFolder, downloadParams(), {{"user.createShare", QJsonArray{fault(5)}}},
         {"user.createShare"}, 0, 0, 0, Activity_FailedToDownloadFolder, QVariantList{"Old copy", "/home/al/Restored"},
         true},
        {"share answered without a record", kMethodDownloadFolder, downloadParams(),
         {{"user.createShare", QJsonArray{QJsonObject{{"value", ApplianceSimulator::tagged(true)}}}}},
         {"user.createShare"}, 0, 0, 0, Activity_FailedToDownloadFolder, QVariantList{"Old copy", "/home/al/Restored"},
         true},
        {"download subscription refused", kMethodDownloadFolder, downloadParams(),
         {{"user.subscribe", QJsonArray{fault(5)}}}, {"user.createShare", "user.subscribe", "user.deleteShare"}, 0, 0,
         0, Activity_FailedToDownloadFolder, QVariantList{"Old copy", "/home/al/Restored"}, true},
        {"download succeeds", kMethodDownloadFolder, downloadParams(), {}, {"user.createShare", "user.subscribe"}, 0,
         1, 1, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        const QList<QJsonObject> requests = run(c.job, c.params, c.methods);
        EXPECT_EQ(methodsOf(requests), c.calls);
        // Nothing sent, nothing changed (and the appliance has not seen its reset).
        if (!c.calls.isEmpty()) {
            EXPECT_EQ(ids("monitors").size(), c.monitors);
            // Plus one for B0. After a failed roll-back, for instance, one new share is left and
            // two are expected.
            EXPECT_EQ(ids("shares").size(), c.shares + 1);
            EXPECT_TRUE(ids("shares").contains("B0"));
            EXPECT_EQ(ids("subscriptions").size(), c.subscriptions);
        }
        expectActivity(c.activity, c.arguments, c.displayable);
        if (!c.activity.isNull()) {
            EXPECT_FALSE(log.lines().filter(QStringLiteral("KRClientWorker|ERROR|")).isEmpty());
        }
        // The roll-back names what the job created.
        if (c.calls.contains("user.deleteMonitor")) {
            // Parameter 0 of the roll-back is compared with the id the job put into its first
            // request; in these rows the deletion is the last call.
            EXPECT_EQ(paramsOf(requests.last()).value(0),
                      paramsOf(requests.first()).value(0).toMap().value("id"));
        }
        if (c.calls.contains("user.deleteShare")) {
            EXPECT_EQ(paramsOf(requests.last()).value(0), paramsOf(requests[1]).value(0).toMap().value("shareId"));
        }
    }
}

// No monitor is created: the temporary share hangs on the backup's own monitor M0, and both its
// record and the subscription name it.
TEST_F(CompositeJobsTest, RestoringAFolderCreatesATemporaryShareAndSubscribesDownloadOnly)
{
    const QList<QJsonObject> requests = run(kMethodDownloadFolder, downloadParams());
    ASSERT_EQ(methodsOf(requests), (QStringList{"user.createShare", "user.subscribe"}));
    const QVariantList createParams = paramsOf(requests[0]);
    EXPECT_EQ(createParams.value(0), QVariant("B0"));
    const QVariantMap share = createParams.value(1).toMap();
    // shareType is 4 here where the backup it comes from has 0. sharePermission is the largest
    // signed 32-bit number, and subject carries the key from the job's third parameter.
    const QVariantMap expectedShare{{"shareType", 4},         {"relpath", "Photos/2020/"}, {"monitorId", "M0"},
                                    {"name", "Old copy"},     {"sharePermission", 2147483647}, {"action", 1},
                                    {"creatorUserId", "U1"}, {"subject", "RESTORE-KEY"}};
    for (auto it = expectedShare.cbegin(); it != expectedShare.cend(); ++it)
        EXPECT_EQ(share.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(share.value("id").toString().size(), 36);

    const QVariantMap subscription = paramsOf(requests[1]).value(0).toMap();
    // type is 1, where a new backup is subscribed with 0. shareId must be the id the job had just
    // made up for the new share, or the subscription would point at another one.
    const QVariantMap expectedSubscription{{"type", 1},  {"shareId", share.value("id")}, {"monitorId", "M0"},
                                           {"localPath", "/home/al/Restored"}, {"action", 1}, {"clientId", "C1"},
                                           {"state", 1}};
    for (auto it = expectedSubscription.cbegin(); it != expectedSubscription.cend(); ++it)
        EXPECT_EQ(subscription.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(subscription.value("id").toString().size(), 36);
    expectActivity({}, {}, false);
}

TEST_F(CompositeJobsTest, WebAccessChangesTheRemoteUsersAndTheCreatorOnlyWhereNeeded)
{
    const auto shareOf = [](qint32 type, const QVariantList& remoteUsers, const QString& creatorUserId,
                            const QVariant& creator = {}) {
        ShareInfo share;
        share.setId(QStringLiteral("S1"));
        share.setName(QStringLiteral("Holiday"));
        share.setShareType(type);
        if (!remoteUsers.isEmpty())
            share.setRemoteUsers(remoteUsers);
        share.setLocalCreatorId(creatorUserId);
        if (creator.isValid()) {
            share.setCreator(creator);
            share.setCreatorEmail(kEmail);
        }
        return share;
    };
    // A backup (type 0) has its list replaced or emptied as a whole, while a share (type 1) gains
    // or loses the one address and keeps the others. Enabling finds the address whatever its case,
    // so the row with capitals sends nothing. The creator is handled apart from the list: the
    // share counts as the user's own when localCreatorId matches "U1" in either case, and a
    // creator of 5 is then corrected to 77, which sends the record even if the list stays the
    // same.
    const struct {
        const char* name;
        ShareInfo share;
        bool enable;
        QVariant sentRemoteUsers; // invalid: nothing sent
        QVariant sentCreator;
    } cases[] = {
        {"enable backup replaces the list", shareOf(0, {"bob@example.com"}, "U2"), true, QVariantList{kEmail}, {}},
        {"enable share appends", shareOf(1, {"bob@example.com"}, "U2"), true, QVariantList{"bob@example.com", kEmail}, {}},
        {"disable backup empties", shareOf(0, {kEmail, "bob@example.com"}, "U2"), false, QVariantList{}, {}},
        {"disable share removes the exact address", shareOf(1, {"bob@example.com", kEmail}, "U2"), false,
         QVariantList{"bob@example.com"}, {}},
        {"address held in other case", shareOf(1, {kEmail.toUpper()}, "U2"), true, {}, {}},
        {"disable without the address", shareOf(1, {"bob@example.com"}, "U2"), false, {}, {}},
        {"own share with another creator number", shareOf(1, {kEmail}, "u1", 5), true, QVariantList{kEmail},
         kAccountId},
        {"own share disabled, another creator number", shareOf(1, {"bob@example.com"}, "U1", 5), false,
         QVariantList{"bob@example.com"}, kAccountId},
        {"own share already complete", shareOf(1, {kEmail}, "U1", kAccountId), true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The appliance starts with B0 but not S1, so its answer to postShare is scripted as a
        // plain success.
        const QList<QJsonObject> requests
            = run(kMethodEnableWebAccess, {codableVariant(c.share), "U1", c.enable},
                  {{"user.postShare", QJsonArray{QJsonObject{{"value", ApplianceSimulator::tagged(true)}}}}});
        // An invalid variant and an empty list differ: QVariantList{} is valid, so disabling a
        // backup must send an empty list, while {} expects no request.
        if (!c.sentRemoteUsers.isValid()) {
            EXPECT_TRUE(requests.isEmpty());
            continue;
        }
        ASSERT_EQ(methodsOf(requests), QStringList{"user.postShare"});
        const QVariantList params = paramsOf(requests[0]);
        EXPECT_EQ(params.value(0), QVariant("S1"));
        const QVariantMap sent = params.value(1).toMap();
        EXPECT_EQ(sent.value("remoteUsers"), c.sentRemoteUsers);
        EXPECT_EQ(sent.value("action"), QVariant(2));
        if (c.sentCreator.isValid()) {
            // Compared as 64-bit numbers, since the decoded value need not have the type of the
            // expected one.
            EXPECT_EQ(sent.value("creator").toLongLong(), c.sentCreator.toLongLong());
            EXPECT_EQ(sent.value("creatorEmail"), QVariant(kEmail));
        } else {
            EXPECT_FALSE(sent.contains("creator"));
        }
        expectActivity({}, {}, false);
    }
}

TEST_F(CompositeJobsTest, AFailedWebAccessChangeReportsByShareTypeAndDirection)
{
    // The share belongs to U2, so the creator plays no part and the list alone decides whether a
    // call is made.
    const auto shareOf = [](qint32 type, const QVariantList& remoteUsers) {
        ShareInfo share;
        share.setId(QStringLiteral("S1"));
        share.setName(QStringLiteral("Holiday"));
        share.setShareType(type);
        share.setRemoteUsers(remoteUsers);
        share.setLocalCreatorId(QStringLiteral("U2"));
        return share;
    };
    // Rows that enable start without the address and rows that disable start with it, so that
    // there is something to change and postShare is sent. Type and direction pick the activity:
    // type 0 gives the backup pair, type 1 the share pair. Faults 22 and 0, and the share of type
    // 2, report none.
    const struct {
        const char* name;
        ShareInfo share;
        bool enable;
        QJsonObject answer;
        QString activity;
    } cases[] = {
        {"backup enable, transport", shareOf(0, {}), true, kTransportFailure, Activity_UnableToEnableBackup},
        {"backup disable, fault", shareOf(0, {kEmail}), false, fault(5), Activity_UnableToDisableBackup},
        {"share enable, http", shareOf(1, {}), true, QJsonObject{{"http", 500}}, Activity_UnableToEnableShare},
        {"share disable, fault", shareOf(1, {kEmail}), false, fault(5), Activity_UnableToDisableShare},
        {"spared fault 22", shareOf(1, {}), true, fault(22), {}},
        {"fault 0", shareOf(1, {}), true, fault(0), {}},
        {"remote share", shareOf(2, {}), true, kTransportFailure, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        const QList<QJsonObject> requests = run(kMethodEnableWebAccess, {codableVariant(c.share), "U1", c.enable},
                                                {{"user.postShare", QJsonArray{c.answer}}});
        // Not the exact list, because a dropped connection makes the call go out twice.
        EXPECT_FALSE(requests.isEmpty());
        expectActivity(c.activity, QVariantList{"Holiday"}, false);
        // Also holds for the rows without an activity: those failures are not reported as one but
        // still reach the log.
        EXPECT_FALSE(log.lines().filter(QStringLiteral("KRClientWorker|ERROR|Exception caught.")).isEmpty());
    }
}
