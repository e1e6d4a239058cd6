/*
 * Drives the job handlers of KRClientWorker end to end: jobs go into a running worker, its
 * servlets call a simulated appliance, and the tests look at the requests that arrived, the
 * activities posted and the error lines logged. The fixture's run() does the cycle for one job: it
 * scripts the answer, clears old activities, queues the job with a marker job behind it, and
 * returns the new requests once the marker has run. The larger tests are tables fed through run().
 * Since it clears the activities on entry, a test must inspect them before the next run.
 */
#include "service/work/KRClientWorker.h"

#include "core/records/KRMonitoredFolder.h"
#include "core/records/MetadataInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"
#include "core/util/NSCatFileManager.h"
#include "platform/Clock.h"
#include "service/core/KRActivityManager.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/ConfigServlet.h"
#include "service/protocol/UserServlet.h"
#include "service/work/KRWorkMethodNames.h"
#include "testing/ApplianceSimulator.h"
#include "testing/LogRecorder.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QTemporaryDir>

// gtest finds PrintTo through the argument's own namespace, so for QVariant it has to sit in the
// global one and not in the unnamed namespace below.
void PrintTo(const QVariant& value, std::ostream* os)
{
    QString text;
    // The temporary QDebug is destroyed at the end of this statement and has written out its
    // buffer by then, so text is complete on the next line.
    QDebug(&text) << value;
    *os << text.toStdString();
}

namespace {

const QByteArray kKey = "job key";
const QDateTime kNow = QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1), Qt::UTC);

KRWorkCapsulePtr job(const QString& name, const QVariantList& params)
{
    return KRWorkCapsule::workCapsuleWithMethodName(name, params, 2);
}

// The name is what the share activities give as argument. Recipients are filled so that their
// absence from the request can be tested.
ShareInfo share(const QString& id, const QString& relpath)
{
    ShareInfo record;
    record.setId(id);
    record.setName(QStringLiteral("Holiday"));
    record.setRelpath(relpath);
    record.setAction(2);
    record.setRecipients(QVariantList{"bob@example.com"});
    return record;
}

SubscriptionInfo subscription(const QString& id)
{
    SubscriptionInfo record;
    record.setId(id);
    record.setLocalPath(QStringLiteral("/home/al/Restore"));
    record.setState(1);
    record.setAction(2);
    return record;
}

KRMonitoredFolder syncFolder()
{
    KRMonitoredFolder record;
    record.setPath(QStringLiteral("/home/al/Sync"));
    record.setShareId(QStringLiteral("S7"));
    record.setMonitorId(QStringLiteral("M7"));
    return record;
}

MetadataInfo metadata()
{
    MetadataInfo record;
    record.setShareId(QStringLiteral("S1"));
    record.setRelpath(QStringLiteral("pics/a.jpg"));
    return record;
}

UserInfo user()
{
    UserInfo record;
    record.setId(QStringLiteral("U1"));
    record.setName(QStringLiteral("al"));
    return record;
}

// Scripted answer carrying a fault code and text. The text has to match the one in faultText,
// which rebuilds the expected log lines.
QJsonObject fault(int code)
{
    return QJsonObject{{"fault", QJsonArray{code, QStringLiteral("simulated fault")}}};
}
// Two failures without a fault code: a dropped connection and an HTTP 500 reply. Some handlers
// post an activity for these but not for a fault.
const QJsonObject kTransportFailure{{"drop", true}};
const QJsonObject kHttpFailure{{"http", 500}};

class JobHandlersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulator has to run first, because the servlets below take their URL from it.
        KAVRO_START_SIMULATOR(simulator, ApplianceSimulator::answering(QVariantMap{{"id", "R1"}}, kKey));
        Clock::useTestClock(kNow);
        // The activities are loaded from a path in a fresh temporary folder, where no file exists
        // yet.
        KRActivityManager::getInstance()->load(folder.filePath("Activities.data"), true);
        auto client = std::make_shared<ClientServlet>();
        auto user = std::make_shared<UserServlet>();
        for (ServletObject* servlet : std::initializer_list<ServletObject*>{client.get(), user.get()}) {
            servlet->setUrlAsString(simulator.url(QStringLiteral("/kavro/Session1")));
            servlet->setUserName(QStringLiteral("C1"));
            servlet->setKey(kKey);
        }
        worker.setConfigServlet(std::make_shared<ConfigServlet>());
        worker.setClientServlet(client);
        worker.setUserServlet(user);
        // A job of its own marks the end of the jobs queued before it.
        worker.setHandler(kMethodAddBackup, [this](const KRWorkCapsule&) { ++finished; });
        worker.start();
    }
    void TearDown() override
    {
        // finished is declared after worker and so destroyed before it; the worker must be stopped
        // here, or a late marker could touch a dead counter.
        worker.stop();
        Clock::useSystemClock();
    }

    // Runs the job to its end with the method answering as told; answers the requests
    // it sent.
    QList<QJsonObject> run(const KRWorkCapsulePtr& work, const QString& method, const QJsonObject& action)
    {
        // The method under test gets the given action, while other methods get the general answer
        // with id R1. A follow-up call, such as the listing after a revert, is thus answered too.
        QJsonObject script = ApplianceSimulator::answering(QVariantMap{{"id", "R1"}}, kKey);
        script["methods"] = QJsonObject{{method, QJsonArray{action}}};
        simulator.setScript(script);
        KRActivityManager::getInstance()->removeAllActivities();
        const qsizetype before = simulator.requests().size();
        // The goal is set before anything is queued, so a marker that finishes quickly is still
        // counted. With finished at 4 the wait ends at 5.
        const int target = finished + 1;
        worker.addWork(work);
        // Works as an end mark only while the worker handles jobs one after another in queue
        // order.
        worker.addWork(job(kMethodAddBackup, {}));
        EXPECT_TRUE(waitFor([&] { return finished >= target; }, 30000));
        return simulator.requests().mid(before);
    }

    QTemporaryDir folder;
    ApplianceSimulator simulator;
    KRClientWorker worker;
    // Raised in the worker's handler and read by the waiting test, hence atomic.
    std::atomic<int> finished{0};
};

} // namespace

TEST_F(JobHandlersTest, EachJobSendsItsMethodAndParameters)
{
    // What the appliance should get for a share with relpath Docs as well as Docs/: one closing
    // slash and null recipients. An empty relpath has to stay empty, as the third postShare case
    // expects.
    ShareInfo sent = share("Y", "Docs/");
    sent.setRecipients(QVariant());
    const QString localPath = QStringLiteral("/home/al/Re: notes");
    const struct {
        KRWorkCapsulePtr work;
        QString method;
        // Parameters as they arrive, which can differ from the job's. The flag of purgeVersions
        // and undelete and the folder path of deleteBackup stay behind, stopRestoring sends the id
        // taken from its record, and string lists arrive as variant lists.
        QVariantList wire;
    } cases[] = {
        {job(kMethodRequestFileList, {"S1", ""}), "user.requestFileList", {"S1", ""}},
        {job(kMethodSetMetadata, {codableVariant(metadata())}), "client.setMetadata", {metadata().hashtable()}},
        {job(kMethodDeleteMonitor, {"M1"}), "user.deleteMonitor", {"M1"}},
        {job(kMethodSetUserInfo, {codableVariant(user())}), "user.setUserInfo", {user().hashtable()}},
        // The local path goes in its Windows-legal form; three parameters send no transaction.
        {job(kMethodGetFiles, {"S1", localPath, "Docs/r%3Aport.txt"}), "user.getFiles",
         {"S1", NSCatFileManager::convertToWindowsLegalPath(localPath), "Docs/r%3Aport.txt", ""}},
        {job(kMethodGetFiles, {"S1", "/home/al", "f.txt", "T9"}), "user.getFiles", {"S1", "/home/al", "f.txt", "T9"}},
        {job(kMethodConfirmFileOp, {"cookie-1"}), "client.confirmFileOp", {"cookie-1"}},
        {job(kMethodPurgeDeleted, {"S1", QStringList{"A/B", "C"}}), "user.purgeDeleted", {"S1", QVariantList{"A/B", "C"}}},
        {job(kMethodPurgeVersions, {"S1", QStringList{"x/y"}, true}), "user.purgeVersions", {"S1", QVariantList{"x/y"}}},
        {job(kMethodUndelete, {"S1", "d/f", false}), "user.undelete", {"S1", "d/f"}},
        // A closing "/" is added to the relative path and the recipients stay behind.
        {job(kMethodPostShare, {"X", codableVariant(share("Y", "Docs"))}), "user.postShare", {"X", sent.hashtable()}},
        {job(kMethodPostShare, {"X", codableVariant(share("Y", "Docs/"))}), "user.postShare", {"X", sent.hashtable()}},
        {job(kMethodPostShare, {"X", codableVariant(share("Y", ""))}), "user.postShare",
         {"X", [] { ShareInfo s = share("Y", ""); s.setRecipients(QVariant()); return s.hashtable(); }()}},
        {job(kMethodDeleteShare, {"S1"}), "user.deleteShare", {"S1"}},
        {job(kMethodUnsubscribe, {"SUB1"}), "client.unsubscribe", {"SUB1"}},
        {job(kMethodRequestSynchronization, {}), "client.requestSynchronization", {}},
        {job(kMethodSetSubscriptionInfo, {codableVariant(subscription("SUB2"))}), "client.setSubscriptionInfo",
         {subscription("SUB2").hashtable()}},
        {job(kMethodDeleteBackup, {"M3", "/home/al/Docs"}), "user.deleteMonitor", {"M3"}},
        {job(kMethodStopRestoring, {codableVariant(subscription("SUB3"))}), "client.unsubscribe", {"SUB3"}},
    };
    for (const auto& c : cases) {
        const QString name = c.work->getMethodName();
        const QList<QJsonObject> requests = run(c.work, c.method, QJsonObject{{"value", ApplianceSimulator::tagged(true)}});
        // Exactly one request: a success must be neither repeated nor followed by another call.
        // Fatal, because requests[0] is read next.
        ASSERT_EQ(requests.size(), 1) << name.toStdString();
        EXPECT_EQ(requests[0]["method"].toString(), c.method) << name.toStdString();
        EXPECT_EQ(ApplianceSimulator::untagged(requests[0]["params"]), QVariant(c.wire)) << name.toStdString();
        EXPECT_TRUE(KRActivityManager::getInstance()->getAllActivities().isEmpty()) << name.toStdString();
    }

    // A new subscription of type 2 (download first) with a fresh identifier.
    const QList<QJsonObject> requests
        = run(job(kMethodSynchronize, {codableVariant(syncFolder()), "C1"}), "user.subscribe",
              QJsonObject{{"value", ApplianceSimulator::tagged(QVariantMap{{"id", "R1"}})}});
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0]["method"].toString(), QStringLiteral("user.subscribe"));
    QVariantMap subscribed = ApplianceSimulator::untagged(requests[0]["params"]).toList().value(0).toMap();
    // The id is new for every subscription, so just its length is checked: 36 characters, as in a
    // UUID without braces, 32 digits and 4 hyphens.
    EXPECT_EQ(subscribed.take("id").toString().size(), 36);
    const QVariantMap expected{{"type", 2},         {"shareId", "S7"}, {"monitorId", "M7"},
                               {"localPath", "/home/al/Sync"}, {"action", 1},     {"clientId", "C1"},
                               {"state", 1}};
    // Compares just the listed keys; further fields in the record do not fail the test.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(subscribed.value(it.key()), it.value()) << it.key().toStdString();
}

// The file's folder is listed again once its revert is done, so that the browser that
// asked shows the version the revert made; a file at the share's top lists the top.
TEST_F(JobHandlersTest, ARevertIsFollowedByTheListingOfTheFilesFolder)
{
    // The folder is the path up to the last slash: d/e/f.txt gives d/e, and f.txt, having none,
    // gives the empty string.
    const struct {
        QString relpath;
        QString folder;
    } cases[] = {{"d/e/f.txt", "d/e"}, {"f.txt", ""}};
    for (const auto& c : cases) {
        const QList<QJsonObject> requests = run(job(kMethodRevertFile, {"S1", c.relpath, "V9"}), "user.revertFile",
                                                QJsonObject{{"value", ApplianceSimulator::tagged(true)}});
        // Flattens each request to text, method first and parameters joined by commas, so that one
        // comparison checks count, order and content. For f.txt the listing ends in a comma with
        // nothing after it, because the folder is empty.
        QStringList sent;
        for (const QJsonObject& request : requests)
            sent << request["method"].toString() + QLatin1Char(' ')
                        + ApplianceSimulator::untagged(request["params"]).toStringList().join(QLatin1Char(','));
        EXPECT_EQ(sent, (QStringList{"user.revertFile S1," + c.relpath + ",V9", "user.requestFileList S1," + c.folder}));
    }
}

TEST_F(JobHandlersTest, FailuresPostTheActivityTheirRuleAsksFor)
{
    // A colon becomes %3A in the Windows-legal form. The result is pinned first, because the table
    // expects the activity to show the name decoded again, as r:port.txt.
    const QString reportPath = NSCatFileManager::convertToWindowsLegalPath(QStringLiteral("Docs/r:port.txt"));
    ASSERT_EQ(reportPath, QStringLiteral("Docs/r%3Aport.txt"));
    const struct {
        const char* name;
        // The parameters decide the outcome too. The flag of purgeVersions picks the folder or the
        // file activity; postShare takes abc with ABC as the same share, ignoring case, and X with
        // Y as a new one. deleteBackup and deleteMonitor both call user.deleteMonitor, but a
        // failed deleteMonitor posts nothing.
        KRWorkCapsulePtr work;
        QString method;
        QJsonObject action;
        QString activity; // null: none
        // File and folder names are reduced to their last path component and joined with a comma
        // and a space, so A/B and C give the single string "B, C". deleteBackup and synchronize
        // keep the whole path; an entry written as {} is a null variant.
        QVariant arguments;
    } cases[] = {
        // Rule A: a fault alone posts nothing; transport and HTTP failures post.
        {"getFiles fault", job(kMethodGetFiles, {"S1", "/l", reportPath}), "user.getFiles", fault(5), {}, {}},
        {"getFiles transport", job(kMethodGetFiles, {"S1", "/l", reportPath}), "user.getFiles", kTransportFailure,
         Activity_FailedToDownloadFiles, QVariantList{"r:port.txt"}},
        {"purgeDeleted transport", job(kMethodPurgeDeleted, {"S1", QStringList{"A/B", "C"}}), "user.purgeDeleted",
         kTransportFailure, Activity_FailedToPurgeDeleted, QVariantList{"B, C"}},
        {"purgeVersions folders http", job(kMethodPurgeVersions, {"S1", QStringList{"x/y"}, true}),
         "user.purgeVersions", kHttpFailure, Activity_FailedToPurgeFolderVersions, QVariantList{"y"}},
        {"purgeVersions files transport", job(kMethodPurgeVersions, {"S1", QStringList{"p/a", "b"}, false}),
         "user.purgeVersions", kTransportFailure, Activity_FailedToPurgeFileVersions, QVariantList{"a, b"}},
        {"revertFile fault", job(kMethodRevertFile, {"S1", "d/f.txt", "V"}), "user.revertFile", fault(5), {}, {}},
        {"revertFile transport", job(kMethodRevertFile, {"S1", "d/a%3Ab.txt", "V"}), "user.revertFile",
         kTransportFailure, Activity_FailedToRevertFile, QVariantList{"a:b.txt"}},
        {"undelete http", job(kMethodUndelete, {"S1", "d/f", true}), "user.undelete", kHttpFailure,
         Activity_FailedToUndelete, QVariantList{"f"}},
        {"deleteShare transport", job(kMethodDeleteShare, {"S1"}), "user.deleteShare", kTransportFailure,
         Activity_FailedToRemoveShare, {}},
        {"deleteShare fault", job(kMethodDeleteShare, {"S1"}), "user.deleteShare", fault(9), {}, {}},
        // Rule B: faults other than 0 and the spared code post too.
        {"postShare fault 22", job(kMethodPostShare, {"X", codableVariant(share("Y", ""))}), "user.postShare",
         fault(22), {}, {}},
        {"postShare fault 0", job(kMethodPostShare, {"X", codableVariant(share("Y", ""))}), "user.postShare",
         fault(0), {}, {}},
        {"postShare new share", job(kMethodPostShare, {"X", codableVariant(share("Y", ""))}), "user.postShare",
         fault(5), Activity_FailedToCreateShare, QVariantList{"Holiday"}},
        {"postShare same share", job(kMethodPostShare, {"abc", codableVariant(share("ABC", ""))}), "user.postShare",
         fault(5), Activity_FailedToModifyShare, QVariantList{"Holiday"}},
        {"deleteBackup fault 2", job(kMethodDeleteBackup, {"M1", "/home/al/Docs"}), "user.deleteMonitor", fault(2),
         {}, {}},
        {"deleteBackup fault 3", job(kMethodDeleteBackup, {"M1", "/home/al/Docs"}), "user.deleteMonitor", fault(3),
         Activity_FailedToDeleteBackup, QVariantList{"/home/al/Docs"}},
        // Rule C: every failure posts.
        {"unsubscribe fault", job(kMethodUnsubscribe, {"SUB1"}), "client.unsubscribe", fault(5),
         Activity_FailedToUnsubscribe, {}},
        {"synchronize fault", job(kMethodSynchronize, {codableVariant(syncFolder()), "C1"}), "user.subscribe", fault(5),
         Activity_FailedToSynchronize, QVariantList{"/home/al/Sync"}},
        {"stopRestoring transport", job(kMethodStopRestoring, {codableVariant(subscription("SUB3"))}),
         "client.unsubscribe", kTransportFailure, Activity_UnableToStopRestoring, {}},
        // Jobs whose failures are only logged.
        {"requestFileList", job(kMethodRequestFileList, {"S1", ""}), "user.requestFileList", kTransportFailure, {}, {}},
        {"setMetadata", job(kMethodSetMetadata, {codableVariant(metadata())}), "client.setMetadata", fault(5), {}, {}},
        {"deleteMonitor", job(kMethodDeleteMonitor, {"M1"}), "user.deleteMonitor", kTransportFailure, {}, {}},
        {"setUserInfo", job(kMethodSetUserInfo, {codableVariant(user())}), "user.setUserInfo", fault(5), {}, {}},
        {"requestSynchronization", job(kMethodRequestSynchronization, {}), "client.requestSynchronization",
         kTransportFailure, {}, {}},
        {"confirmFileOp", job(kMethodConfirmFileOp, {"cookie"}), "client.confirmFileOp", kHttpFailure, {}, {}},
        {"setSubscriptionInfo", job(kMethodSetSubscriptionInfo, {codableVariant(subscription("S"))}),
         "client.setSubscriptionInfo", fault(5), {}, {}},
    };
    for (const auto& c : cases) {
        // Made anew on each pass, so an error line of an earlier case cannot satisfy the check at
        // the end.
        LogRecorder log;
        const QList<QJsonObject> requests = run(c.work, c.method, c.action);
        // A transport failure is tried once more by the transport itself.
        EXPECT_GE(requests.size(), 1) << c.name;
        // No other call may follow a failure; for revertFile this means that the folder is not
        // listed again.
        for (const QJsonObject& request : requests)
            EXPECT_EQ(request["method"].toString(), c.method) << c.name;
        const QList<KRActivityInfo> activities = KRActivityManager::getInstance()->getAllActivities();
        if (c.activity.isNull()) {
            EXPECT_TRUE(activities.isEmpty()) << c.name << ": " << activities.value(0).getClassId().toStdString();
        } else {
            // One activity per failure, even when the transport sent the request twice.
            ASSERT_EQ(activities.size(), 1) << c.name;
            EXPECT_EQ(activities[0].getClassId(), c.activity) << c.name;
            EXPECT_EQ(activities[0].getArguments(), c.arguments) << c.name;
            EXPECT_TRUE(activities[0].getDisplayable()) << c.name;
            EXPECT_EQ(activities[0].getTimeStamp(), kNow) << c.name;
        }
        // Every failure leaves a line at error level.
        EXPECT_FALSE(log.lines().filter(QStringLiteral("KRClientWorker|ERROR|")).isEmpty()) << c.name;
    }
}

TEST_F(JobHandlersTest, LogLinesOfTheFailures)
{
    LogRecorder log;
    // Three failures logged in three layouts: deleteMonitor as a method with its params, the other
    // two as caught exceptions with different labels. The fault codes 5, 6 and 7 differ so that
    // each line can be tied to its job.
    run(job(kMethodDeleteMonitor, {"M1"}), "user.deleteMonitor", fault(5));
    run(job(kMethodRequestSynchronization, {}), "client.requestSynchronization", fault(6));
    run(job(kMethodRevertFile, {"S1", "d/f.txt", "V"}), "user.revertFile", fault(7));
    const QStringList lines = log.lines().filter(QStringLiteral("KRClientWorker|ERROR|"));
    ASSERT_EQ(lines.size(), 3) << lines.join("\n").toStdString();
    // Built with KRErrorInfo's own description, so the test fixes the wording around the error
    // info and not the wording of it.
    const auto faultText = [](int code) {
        return KRErrorInfo::errorInfoWithXMLRPCFaultCode(code, QStringLiteral("simulated fault")).description();
    };
    EXPECT_EQ(lines[0], "KRClientWorker|ERROR|Error while processing method deleteMonitor with params monitorId = M1."
                        "\nError Info = " + faultText(5));
    EXPECT_EQ(lines[1], "KRClientWorker|ERROR|Exception caught.\nName = ClientWorker Exception.\nReason = Failed to "
                        "request synchronization. Error info = " + faultText(6) + ".");
    EXPECT_EQ(lines[2], "KRClientWorker|ERROR|Exception caught.\nException name = ClientWorker Exception.\nException "
                        "reason = Failed to execute revertFile for shareId S1 for relative path d/f.txt. Error Info = "
                        + faultText(7) + ".");
}

TEST_F(JobHandlersTest, MissingParametersOrSessionFailTheJob)
{
    // Too few parameters: nothing is sent and the job's activity is posted without argument.
    LogRecorder log;
    EXPECT_TRUE(run(job(kMethodGetFiles, {"S1", "/l"}), "user.getFiles", QJsonObject{{"value", ApplianceSimulator::tagged(true)}}).isEmpty());
    QList<KRActivityInfo> activities = KRActivityManager::getInstance()->getAllActivities();
    ASSERT_EQ(activities.size(), 1);
    EXPECT_EQ(activities[0].getClassId(), Activity_FailedToDownloadFiles);
    // The file name is the third parameter, so with two there is nothing to name in the activity.
    EXPECT_EQ(activities[0].getArguments(), QVariant());
    EXPECT_TRUE(log.lines().filter("Exception name = NSRangeException.").size() == 1);

    // A parameter of the wrong kind is a failure too.
    EXPECT_TRUE(run(job(kMethodPostShare, {"X", "not a share"}), "user.postShare", QJsonObject{{"value", ApplianceSimulator::tagged(true)}}).isEmpty());
    activities = KRActivityManager::getInstance()->getAllActivities();
    ASSERT_EQ(activities.size(), 1);
    // No share can be read from the text, so there is no id to compare with X; the modify activity
    // is the one expected.
    EXPECT_EQ(activities[0].getClassId(), Activity_FailedToModifyShare);

    // Without the session's servlets no call is attempted and the failure shows.
    worker.setUserServlet(nullptr);
    // The user servlet stays unset for the rest of this test, so this case has to come last; the
    // next fixture makes its own worker.
    EXPECT_TRUE(run(job(kMethodUndelete, {"S1", "d/f", false}), "user.undelete", QJsonObject{{"value", ApplianceSimulator::tagged(true)}}).isEmpty());
    activities = KRActivityManager::getInstance()->getAllActivities();
    ASSERT_EQ(activities.size(), 1);
    EXPECT_EQ(activities[0].getClassId(), Activity_FailedToUndelete);
    // The job's parameters are intact here, so unlike in the first case the name f of d/f is
    // known.
    EXPECT_EQ(activities[0].getArguments(), QVariant(QVariantList{"f"}));
}
