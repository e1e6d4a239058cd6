/*
 * Runs the change reporter on its own thread against a simulated appliance and checks which
 * changes it sends, when and how often. Tests push changes, move the test clock one wait step at a
 * time and read the received requests back from the simulator. A batch needs a permission, which
 * each report uses up, and at least five seconds since the batch before. Recording links stand
 * between the reporter and the share's rights and the count of ignored files. Folder, servlet,
 * links and batch size are set before the thread starts.
 */
#include "core/records/FileChangeInfo.h"
#include "core/records/KRMonitoredFolder.h"
#include "core/records/ShareInfo.h"
#include "platform/Clock.h"
#include "service/protocol/ClientServlet.h"
#include "service/transfer/KRFileTransferReporter.h"
#include "service/transfer/KRReporterLinks.h"
#include "testing/ApplianceSimulator.h"
#include "testing/LogRecorder.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <mutex>

#include <memory>
#include <optional>

namespace {

const QByteArray kKey = "reporter key";
const QString kSubscription = QStringLiteral("SUB1");
const QString kShare = QStringLiteral("SH1");

// Rename is the type that the reporter logs as unknown and sends all the same, as
// SharePermissionsDecideWhatIsSent shows.
enum : qint32 { Edit = 1, Add = 2, Delete = 3, AttributeChange = 5, Rename = 6 };

// Apart from path and type the values are fixed, so two calls with the same arguments give the
// same form and can be compared with what was received. 0x1A4 is octal 644.
FileChangeInfo change(const QString& path, qint32 type = Add)
{
    FileChangeInfo info;
    info.setId(path);
    info.setChangeType(type);
    info.setPosixPermissions(0x1A4);
    info.setLastAccessTime(1700000000);
    info.setSubscriptionId(kSubscription);
    return info;
}

QList<FileChangeInfo> numberedChanges(int count)
{
    QList<FileChangeInfo> changes;
    // The paths contain a slash and a space, and the tests expect both to travel unchanged.
    for (int i = 0; i < count; ++i)
        changes << change(QStringLiteral("dir/file %1.txt").arg(i));
    return changes;
}

// The params of client.reportChanges for these changes, paths as they should travel.
QVariant reportParams(const QList<FileChangeInfo>& changes)
{
    // The params are a list of two: the subscription id, then the list of the changes' forms in
    // the order they were pushed.
    QVariantList forms;
    for (const FileChangeInfo& info : changes)
        forms << info.hashtable();
    return QVariantList {kSubscription, forms};
}

// Keeps one entry for each call rather than a sum, so a test can tell a single call with 3 from
// three calls with 1. The lock is needed because the reporter's thread adds entries while the test
// reads.
class RecordingReporterCounters : public KRReporterCountersLink {
public:
    void increaseNumberOfIgnoredFiles(qint32 count) override
    {
        std::lock_guard locker(m_lock);
        m_ignored << count;
    }
    QList<qint32> ignored() const
    {
        std::lock_guard locker(m_lock);
        return m_ignored;
    }

private:
    mutable std::mutex m_lock;
    QList<qint32> m_ignored;
};

class RecordingReporterService : public KRReporterServiceLink {
public:
    std::optional<ShareInfo> shareForId(const QString& shareId) override
    {
        std::lock_guard locker(m_lock);
        // The lookups are noted so that a test can check that a batch asks for its share once and
        // not once for each change.
        askedFor << shareId;
        return share;
    }
    // Makes the share known with these rights. Without this call the lookup gives nothing, which
    // the reporter takes as leave to send everything.
    void setPermissions(qint32 permissions)
    {
        std::lock_guard locker(m_lock);
        ShareInfo info;
        info.setId(kShare);
        info.setSharePermission(permissions);
        share = info;
    }

    mutable std::mutex m_lock;
    std::optional<ShareInfo> share; // none: the service does not know the share
    QStringList askedFor;
};

// Hands out the same two objects at each connect, so the test reads the very records that the
// reporter's thread has written.
class RecordingReporterLinks : public KRReporterLinks {
public:
    std::shared_ptr<KRReporterCountersLink> connectToCounters() override { return counters; }
    std::shared_ptr<KRReporterServiceLink> connectToService() override { return service; }

    std::shared_ptr<RecordingReporterCounters> counters = std::make_shared<RecordingReporterCounters>();
    std::shared_ptr<RecordingReporterService> service = std::make_shared<RecordingReporterService>();
};

// The simulator, the servlet and the links outlive the reporter, which TearDown destroys first.
// Tests with several cases replace the reporter but keep the simulator, so they compare just the
// requests received since the case began.
class FileTransferReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulator has to be running before its URL is asked for below. It gets the same key
        // as the servlet.
        KAVRO_START_SIMULATOR(simulator, ApplianceSimulator::answering(true, kKey));
        Clock::useTestClock();
        servlet->setUrlAsString(simulator.url(QStringLiteral("/kavro/Session1")));
        servlet->setUserName(QStringLiteral("user-1"));
        servlet->setKey(kKey);

        KRMonitoredFolder folder;
        folder.setId(kSubscription);
        folder.setShareId(kShare);
        reporter = std::make_unique<KRFileTransferReporter>();
        reporter->setMonitoredFolder(folder);
        reporter->setClientServlet(servlet);
        reporter->setReporterLinks(links);
        // A batch takes up to 16 changes, so 20 pushed changes need two reports and 40 need three.
        reporter->setCurrentNoOfChanges(16);
    }
    void TearDown() override
    {
        // The thread has to be gone before the clock it waits on is switched back.
        reporter.reset();
        Clock::useSystemClock();
    }

    // Answers for client.reportChanges in turn, the last one repeating.
    void scriptReports(const QJsonArray& answers)
    {
        // Starts from the script used in SetUp, so other methods are answered as before and
        // client.reportChanges alone gets the new answers.
        QJsonObject script = ApplianceSimulator::answering(true, kKey);
        script["methods"] = QJsonObject {{"client.reportChanges", answers}};
        simulator.setScript(script);
    }
    static QJsonObject fault() { return QJsonObject {{"fault", QJsonArray {7, "Appliance busy"}}}; }
    static QJsonObject success() { return QJsonObject {{"value", ApplianceSimulator::tagged(true)}}; }

    void start()
    {
        reporter->start();
        // Times in the tests count from the first wait of the thread, not from the call of
        // start().
        ASSERT_TRUE(waitFor([&] { return reporter->waitingStep() != 0; }));
        startTime = Clock::monotonicSeconds();
    }

    // The params of every client.reportChanges received, in order.
    QVariantList reports() const
    {
        QVariantList params;
        for (const QJsonObject& request : simulator.requests())
            if (request["method"].toString() == QLatin1String("client.reportChanges"))
                params << ApplianceSimulator::untagged(request["params"]);
        return params;
    }

    // Once the reporter waits, moves the clock one wait step on and returns when it waits
    // again; a report made meanwhile has been received by then.
    bool step()
    {
        quint64 before = 0;
        // If the reporter has ended there is no wait to move on, before stays zero and the answer
        // is false. A reporter that ends after the clock was moved still counts as a step.
        if (!waitFor([&] { return (before = reporter->waitingStep()) != 0 || !reporter->isRunning(); }) ||
            before == 0)
            return false;
        Clock::advance(KRFileTransferReporter::kWaitStepSeconds);
        return waitFor([&] {
            const quint64 now = reporter->waitingStep();
            return (now != 0 && now != before) || !reporter->isRunning();
        });
    }
    // Steps until the clock is that many seconds past start; answers the times (seconds
    // from start) at which each report arrived. Before each step, act(seconds) runs.
    QList<double> runUntil(double seconds, const std::function<void(double)>& act = {})
    {
        QList<double> times;
        // Reports received before the call are left out, so the times cover new ones alone.
        qsizetype seen = reports().size();
        while (Clock::monotonicSeconds() - startTime < seconds) {
            // act runs before the clock moves, so what it changes at 12.0 takes effect in the turn
            // that ends at 12.5. Tests compare its argument with ==, so the moments they name have
            // to be reached by whole steps.
            if (act)
                act(Clock::monotonicSeconds() - startTime);
            if (!step())
                break;
            // A report is noted with the time after the step in which it was received, which is
            // why a first report shows as 0.5 and not 0.
            for (const qsizetype now = reports().size(); seen < now; ++seen)
                times << Clock::monotonicSeconds() - startTime;
        }
        return times;
    }

    ApplianceSimulator simulator;
    std::shared_ptr<ClientServlet> servlet = std::make_shared<ClientServlet>();
    std::shared_ptr<RecordingReporterLinks> links = std::make_shared<RecordingReporterLinks>();
    std::unique_ptr<KRFileTransferReporter> reporter;
    double startTime = 0;
};

} // namespace

// 40 changes go out as 16, 16 and 8. The second batch has its permission at 1 s but waits until
// 0.5 + 5 = 5.5; the third is past that wait at 10.5 and leaves at 12.5, once it is allowed.
TEST_F(FileTransferReporterTest, SendsBatchesOnePerPermissionAtLeastFiveSecondsApart)
{
    start();
    const QList<FileChangeInfo> changes = numberedChanges(40);
    reporter->pushTransfersInfo(changes);

    // A fresh reporter may report at once. The appliance allows the second batch after 1 s
    // (it still waits out its 5 s) and the third only at 12 s.
    const QList<double> times = runUntil(20, [&](double now) {
        if (now == 1.0 || now == 12.0)
            reporter->setCanReportChanges(true);
    });
    EXPECT_EQ(times, (QList<double> {0.5, 5.5, 12.5}));
    EXPECT_EQ(reports(), (QVariantList {reportParams(changes.mid(0, 16)), reportParams(changes.mid(16, 16)),
                                        reportParams(changes.mid(32, 8))}));
    // Changes are counted here, not reports: 40 and not 3.
    EXPECT_EQ(reporter->totalReports(), 40u);
    EXPECT_FALSE(reporter->isThereAReport());
    EXPECT_TRUE(reporter->isIdle());
    // The last report has used up the permission given at 12 s, even though nothing is left to
    // send.
    EXPECT_FALSE(reporter->canReportChanges());
}

TEST_F(FileTransferReporterTest, FailedReportIsRetriedWithThePathsInTheSameLegalForm)
{
    LogRecorder log;
    // The first report is refused and the later ones are accepted.
    scriptReports({fault(), success()});
    start();
    reporter->pushTransferInfo(change(QStringLiteral("docs/a:b?.txt")));
    reporter->pushTransferInfo(change(QStringLiteral("plain.txt"), Edit));

    // The failed report has used the permission as well, so the retry needs a new one and waits
    // the full five seconds after the first try.
    const QList<double> times = runUntil(8, [&](double now) {
        if (now == 2.0)
            reporter->setCanReportChanges(true);
    });
    EXPECT_EQ(times, (QList<double> {0.5, 5.5}));
    // The colon becomes %3A and the question mark %3F. The retry must carry the same text;
    // escaping it a second time would turn %3A into %253A.
    FileChangeInfo legal = change(QStringLiteral("docs/a%3Ab%3F.txt"));
    const QVariant expected = reportParams({legal, change(QStringLiteral("plain.txt"), Edit)});
    EXPECT_EQ(reports(), (QVariantList {expected, expected}));
    // Two changes were sent twice but count once, when the appliance accepts them.
    EXPECT_EQ(reporter->totalReports(), 2u);
    EXPECT_FALSE(reporter->isThereAReport());
    EXPECT_TRUE(log.lines().filter("Error reporting changes for subscriptionId = SUB1. Error info = ").size() == 1);
}

// Changes that the share's rights forbid are left out of the batch and reported to the counters in
// one call for the batch. An unknown share forbids nothing, and then the counters are not called
// at all.
TEST_F(FileTransferReporterTest, SharePermissionsDecideWhatIsSent)
{
    struct Case {
        const char* name;
        std::optional<qint32> permissions; // none: the service does not know the share
        QList<qint32> types;
        QList<qint32> sent;
        QList<qint32> ignored;
    };
    // Without the remove right Delete is dropped. With the remove right alone Add, Edit and
    // AttributeChange are dropped, which gives one call with 3.
    const QList<Case> cases = {
        {"no remove right", ShareInfo::PermissionAddFiles | ShareInfo::PermissionEditFiles,
         {Add, Delete, AttributeChange, Edit, Rename}, {Add, AttributeChange, Edit, Rename}, {1}},
        {"no add or edit right", ShareInfo::PermissionRemoveFiles, {Add, Delete, Edit, AttributeChange},
         {Delete}, {3}},
        {"unknown share", std::nullopt, {Add, Delete, Edit}, {Add, Delete, Edit}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        // New links for each case, since the ignored counts and the lookups would otherwise carry
        // over. They have to be in place before the permissions are set on them.
        links = std::make_shared<RecordingReporterLinks>();
        if (c.permissions)
            links->service->setPermissions(*c.permissions);
        reporter = std::make_unique<KRFileTransferReporter>();
        KRMonitoredFolder folder;
        folder.setId(kSubscription);
        folder.setShareId(kShare);
        reporter->setMonitoredFolder(folder);
        reporter->setClientServlet(servlet);
        reporter->setReporterLinks(links);
        reporter->setCurrentNoOfChanges(16);
        // The simulator still holds the reports of the earlier cases; those up to here are skipped
        // in the comparison.
        const qsizetype before = reports().size();
        start();
        QList<FileChangeInfo> expected;
        for (qint32 type : c.types) {
            const FileChangeInfo info = change(QStringLiteral("f%1").arg(type), type);
            reporter->pushTransferInfo(info);
            if (c.sent.contains(type))
                expected << info;
        }
        ASSERT_TRUE(step());
        EXPECT_EQ(reports().mid(before), (QVariantList {reportParams(expected)}));
        EXPECT_EQ(links->counters->ignored(), c.ignored);
        EXPECT_EQ(links->service->askedFor, QStringList {kShare});
        EXPECT_EQ(reporter->totalReports(), quint32(expected.size()));
        const QStringList lines = log.lines();
        // One line is logged for each change that is held back, while the counters get one call
        // for them all.
        EXPECT_EQ(lines.filter("will not be reported because the folder's permissions don't let us to do this")
                      .size(),
                  c.types.size() - c.sent.size());
        EXPECT_EQ(lines.filter("Unknown file change type for change info:\n").size(), c.types.contains(Rename) ? 1 : 0);
        reporter.reset();
    }
}

// A batch emptied by the share's rights makes no request, yet it counts as a turn: its changes
// leave the queue, the permission is used and the five seconds start.
TEST_F(FileTransferReporterTest, BatchWhollyForbiddenIsNotSentButUsesThePermissionAndTheWait)
{
    links->service->setPermissions(ShareInfo::PermissionAddFiles);
    start();
    reporter->pushTransfersInfo({change("gone1", Delete), change("gone2", Delete)});
    ASSERT_TRUE(step());
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_EQ(links->counters->ignored(), QList<qint32> {2});
    EXPECT_FALSE(reporter->isThereAReport());
    EXPECT_FALSE(reporter->canReportChanges());

    reporter->pushTransferInfo(change("new"));
    // The clock already stands at 0.5 from the step above. The withheld batch was handled then, so
    // the next one leaves at 5.5 although it is allowed from 2 s.
    const QList<double> times = runUntil(10, [&](double now) {
        if (now == 2.0)
            reporter->setCanReportChanges(true);
    });
    EXPECT_EQ(times, QList<double> {5.5});
    EXPECT_EQ(reports(), QVariantList {reportParams({change("new")})});
    EXPECT_EQ(reporter->totalReports(), 1u);
}

// The batch is sent twice because the first try fails. The forbidden delete is taken out and
// counted at the first try and must not be counted again at the second.
TEST_F(FileTransferReporterTest, ForbiddenChangeOfAFailedBatchIsCountedOnce)
{
    scriptReports({fault(), success()});
    links->service->setPermissions(ShareInfo::PermissionAddFiles);
    start();
    reporter->pushTransfersInfo({change("kept"), change("gone", Delete)});
    runUntil(8, [&](double now) {
        if (now == 1.0)
            reporter->setCanReportChanges(true);
    });
    const QVariant expected = reportParams({change("kept")});
    EXPECT_EQ(reports(), (QVariantList {expected, expected}));
    EXPECT_EQ(links->counters->ignored(), QList<qint32> {1});
    EXPECT_FALSE(reporter->isThereAReport());
}

// A hold outweighs both the permission and the elapsed wait. Without it the remaining 4 of the 20
// changes would leave after the permission at 8 s; here they leave at 15.5, the first step after
// the hold is lifted.
TEST_F(FileTransferReporterTest, BatchSizeZeroOrAPauseHoldsTheNextBatchBack)
{
    using Setter = std::function<void(KRFileTransferReporter&, bool hold)>;
    const Setter sizeZero = [](KRFileTransferReporter& r, bool hold) { r.setCurrentNoOfChanges(hold ? 0 : 16); };
    const Setter pause = [](KRFileTransferReporter& r, bool hold) { r.setIsPaused(hold); };
    struct Case {
        const char* name;
        Setter set;
        double holdAt; // 3 s: during the wait after the first report; 7 s: waiting for permission
    };
    // With the first report at 0.5 the five seconds end at 5.5. So 3 s falls inside that wait, and
    // 7 s after it, when the reporter lacks just the permission.
    const QList<Case> cases = {
        {"batch size 0 after a report", sizeZero, 3.0},
        {"batch size 0 while waiting", sizeZero, 7.0},
        {"paused after a report", pause, 3.0},
        {"paused while waiting", pause, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporter = std::make_unique<KRFileTransferReporter>();
        KRMonitoredFolder folder;
        folder.setId(kSubscription);
        // The folder has no share id and the reporter no links here; sending does not depend on
        // either.
        reporter->setMonitoredFolder(folder);
        reporter->setClientServlet(servlet);
        reporter->setCurrentNoOfChanges(16);
        const qsizetype before = reports().size();
        start();
        reporter->pushTransfersInfo(numberedChanges(20));
        // The appliance allows the next batch at 8 s; the hold is lifted at 15 s.
        const QList<double> times = runUntil(20, [&](double now) {
            if (now == c.holdAt)
                c.set(*reporter, true);
            if (now == 8.0)
                reporter->setCanReportChanges(true);
            if (now == 15.0)
                c.set(*reporter, false);
        });
        EXPECT_EQ(times, (QList<double> {0.5, 15.5}));
        EXPECT_EQ(reports().size(), before + 2);
        reporter.reset();
    }
}

// The first step sends 16 of the 20 changes, so 4 are still queued when the stop comes and have to
// be discarded.
TEST_F(FileTransferReporterTest, StopEndsAWaitAtOnceAndEmptiesTheQueue)
{
    start();
    reporter->pushTransfersInfo(numberedChanges(20));
    ASSERT_TRUE(step());
    // With the permission already given, the five second wait is all that keeps the remaining
    // changes back.
    reporter->setCanReportChanges(true);
    ASSERT_TRUE(step()); // inside the wait after the report
    EXPECT_FALSE(reporter->isIdle());
    EXPECT_TRUE(reporter->isThereAReport());

    reporter->stop(); // the test clock stands still: only the stop request ends the wait
    ASSERT_TRUE(waitFor([&] { return !reporter->isRunning(); }));
    EXPECT_TRUE(reporter->isIdle());
    EXPECT_FALSE(reporter->isThereAReport());
    // A change pushed after the stop is dropped, since no thread is left to send it.
    reporter->pushTransferInfo(change("late"));
    EXPECT_FALSE(reporter->isThereAReport());
    EXPECT_EQ(reports().size(), 1);
}

TEST_F(FileTransferReporterTest, IdleTimeCountsTicksFromTheStartOfTheCurrentWait)
{
    start();
    EXPECT_TRUE(reporter->isIdle());
    EXPECT_EQ(reporter->idleTime(), 0u);
    runUntil(2);
    // Two seconds give 120, which is 60 ticks to the second. The short wait steps in between do
    // not set the count back.
    EXPECT_EQ(reporter->idleTime(), 120u);
}
