// What the appliance pushes through its work queue: file orders queued on the counters
// with the right records, share and subscription changes turned into watched folders and
// undone again, and appliance, alert and user news kept, alerted on and passed on.
#include "service/core/KRServiceManager.h"

#include "core/records/AlertInfo.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/FileDeleteInfo.h"
#include "core/records/FileGetInfo.h"
#include "core/records/FilePutInfo.h"
#include "core/records/KRFileTransferInformation.h"
#include "core/records/KRFolderTransferInformation.h"
#include "core/records/KRProblemFileInfo.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/MonitorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"
#include "core/util/Base64.h"
#include "core/util/KRTimeZoneConverter.h"
#include "platform/Clock.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRFolderOwners.h"
#include "service/core/KRPendingRestores.h"
#include "service/core/KRProblemFilesManager.h"
#include "service/core/KRRemoteUserManager.h"
#include "service/core/KRServiceDataStore.h"
#include "service/core/KRStatusBarManager.h"
#include "core/protocols/KRStatusbarObjectProtocol.h"
#include "core/records/KRImageRequestInfo.h"
#include "service/core/ServiceConfig.h"
#include "service/core/tests/StoreTestSupport.h"
#include "service/transfer/KRFileTransferManager.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/transfer/KRRestoreOrder.h"
#include "service/transfer/KRRestoreOrderSource.h"
#include "service/transfer/KRTransferThread.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRWorkCapsule.h"
#include "service/work/KRWorkMethodNames.h"
#include "testing/FakeConsoleUser.h"
#include "testing/LogRecorder.h"
#include "testing/TemporaryRoot.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>

#include <algorithm>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One sequence of what the fakes were told, so that tests can check the order too.
struct Events {
    // The fakes are called from the test's thread and, where the manager or the monitor is served
    // on a connection, from that connection's thread, so each access to the list takes the lock.
    void add(const QString& event)
    {
        QMutexLocker guard(&lock);
        list.append(event);
    }
    // Hands out a copy made under the lock, so a test can go through it while further events
    // arrive.
    QStringList all() const
    {
        QMutexLocker guard(&lock);
        return list;
    }
    mutable QMutex lock;
    QStringList list;
};

// The transfer thread: keeps every queued record.
class RecordingTransferThread : public KRTransferThread {
public:
    explicit RecordingTransferThread(Events& events) : m_events(events) {}
    // Starting, stopping and joining do nothing: no file is transferred here, and a test sees just
    // what would have been handed to the thread.
    void setClientServlet(std::shared_ptr<ClientServlet>) override {}
    void start() override {}
    void stop() override {}
    void join() override {}
    // Keeps the record for the checks of its fields and enters a line such as "pushJob /x/a.txt 1"
    // for the checks of order, the number being the job kind.
    void pushJob(const KRFileTransferInformation& transfer, qint32 jobKind) override
    {
        QMutexLocker guard(&m_lock);
        queued.append(transfer);
        m_events.add(QStringLiteral("pushJob %1 %2").arg(transfer.filePath()).arg(jobKind));
    }
    void pushJobs(const QList<KRFileTransferInformation>& transfers, qint32 jobKind) override
    {
        QMutexLocker guard(&m_lock);
        queued.append(transfers);
        // Enters the size of the list and not its paths, so one call with two files reads
        // "pushJobs 2 1" and can be told from two single calls.
        m_events.add(QStringLiteral("pushJobs %1 %2").arg(transfers.size()).arg(jobKind));
    }
    // An order is read whole at once, as the transfer thread reads it over time.
    void pushOrder(std::shared_ptr<KRRestoreOrderSource> order) override
    {
        // Each entry is reported finished as soon as it is read and the order is completed at the
        // end, as if every file had been restored at once. The restore-order tests depend on this:
        // an order whose entries are through is taken off the disk. The lock is taken only after
        // the reading, so the order's own code does not run under it.
        QList<KRFileTransferInformation> transfers;
        while (const std::optional<KRFileTransferInformation> transfer = order->next()) {
            transfers.append(*transfer);
            order->finished();
        }
        order->complete();
        QMutexLocker guard(&m_lock);
        queued.append(transfers);
        m_events.add(QStringLiteral("pushOrder %1").arg(transfers.size()));
    }
    void purge(const QString& subscriptionId) override { m_events.add(QStringLiteral("purge ") + subscriptionId); }
    quint32 numberOfUploadTransfers() override { return 0; }
    // Idle with no uploads waiting, so nothing that asks the thread has to wait for it.
    bool isIdle() override { return true; }
    quint32 idleTime() override { return 0; }

    QList<KRFileTransferInformation> records() const
    {
        QMutexLocker guard(&m_lock);
        return queued;
    }

private:
    Events& m_events;
    mutable QMutex m_lock;
    QList<KRFileTransferInformation> queued;
};

// The monitor daemon: answers what the test sets and records the calls.
class FakeMonitor : public KRMonitorManagerProtocol {
public:
    explicit FakeMonitor(Events& events) : m_events(events) {}
    bool createMonitor(const QString&, const QVariantList&, bool, const QString&) override { return true; }
    bool startMonitor() override { return true; }
    bool stopMonitor() override { return true; }
    bool destroyMonitor() override { return true; }
    void pauseMonitor(bool) override {}
    // The folder is recorded before the answer is given, so a folder the monitor refuses stands in
    // the added list too.
    qint32 addFolder(const KRMonitoredFolder& folder) override
    {
        added.append(folder);
        m_events.add(QStringLiteral("addFolder ") + folder.getId());
        return addFolderAnswer;
    }
    qint32 updateFolderWithSubscriptionId(const QString& subscriptionId, qint32 type) override
    {
        m_events.add(QStringLiteral("updateFolder %1 %2").arg(subscriptionId).arg(type));
        return 0;
    }
    qint32 removeFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        m_events.add(QStringLiteral("removeFolder ") + subscriptionId);
        return 0;
    }
    // A subscription absent from the folders map gets no record, which is how a test presents a
    // subscription the monitor does not watch. The question itself is entered, so tests can count
    // how often the manager asks.
    std::optional<KRMonitoredFolder> getFolderWithSubscriptionId(const QString& subscriptionId) override
    {
        m_events.add(QStringLiteral("getFolder ") + subscriptionId);
        if (!folders.contains(subscriptionId))
            return std::nullopt;
        return folders.value(subscriptionId);
    }
    std::optional<KRMonitoredFolder> getFolderWithMonitorId(const QString&) override { return std::nullopt; }
    bool isRootFolderWorkingForSubscriptionId(const QString&) override { return true; }
    QVariant getFolders() override { return {}; }
    void requestSynchronization() override {}
    // The path stands in quotes so that an empty one stays visible: "sync SUB-1 '' 1" is a deep
    // synchronisation of the whole folder.
    void requestSynchronizationForFolder(const QString& subscriptionId, const QString& relpath, bool deepSync) override
    {
        m_events.add(QStringLiteral("sync %1 '%2' %3").arg(subscriptionId, relpath).arg(deepSync ? 1 : 0));
    }
    void requestSynchronizationForFolders(const QVariantList&) override {}
    bool needsReport(const QString&, const QString&, qint32) override { return true; }
    void updateFile(const QString&, const QString&, const QDateTime&, const QVariant&, const QVariant&,
                    const QVariant&) override
    {
    }
    void resetFileBackupState(const QString&, const QString&) override {}
    QVariant containsFolderPath(const QString&, bool*, bool*) override { return {}; }
    void modifyExcludedFolders(const QVariantList&, const QString&) override {}
    bool isFolderInsideExcludedFolders(const QString&) override { return false; }
    void serviceDOWasCreated() override {}
    qint32 getLogLevel() override { return 0; }
    void setLogLevel(qint32) override {}
    // The list is kept whole, one element for each call, so a test can tell a call with five files
    // from five calls.
    void setCompletedFiles(const QVariantList& files) override
    {
        completedLists.append(files);
        m_events.add(QStringLiteral("setCompletedFiles %1").arg(files.size()));
    }
    void filesGet(const QVariantList& files) override
    {
        filesGetLists.append(files);
        m_events.add(QStringLiteral("filesGet %1").arg(files.size()));
    }
    void serviceDidUploadScannedFiles() override {}

    // 0 accepts the folder. The failure cases use 53 for one that is already watched and 5 for
    // another refusal.
    qint32 addFolderAnswer = 0;
    // Keyed by subscription id; the tests fill it with what the monitor is to know.
    QMap<QString, KRMonitoredFolder> folders;
    QList<KRMonitoredFolder> added;
    QList<QVariantList> completedLists;
    QList<QVariantList> filesGetLists;

private:
    Events& m_events;
};

// The status item: keeps the thumbnail requests.
class RecordingStatusItem : public KRStatusbarObjectProtocol {
public:
    void connectedToDromo() override {}
    void notConnectedToDromo() override {}
    void startApplication(const QString&) override {}
    void kavroWasRestoredFromAnotherComputer() override {}
    void networkIsUp() override {}
    void networkIsDown() override {}
    void dromoIsUp() override {}
    void dromoIsDown() override {}
    void addImageRequest(const KRImageRequestInfo& request) override { requests.append(request); }
    // Single requests and lists end up in the same member, so a test need not care which way the
    // manager sent them. A value that holds no image request is passed over.
    void addImageRequests(const QVariantList& list) override
    {
        for (const QVariant& value : list)
            if (const KRImageRequestInfo* request = codableFromVariant<KRImageRequestInfo>(value))
                requests.append(*request);
    }
    void purgeImageRequestsWithShareId(const QString& shareId) override { purged.append(shareId); }
    QList<KRImageRequestInfo> requests;
    QStringList purged;
};

// One completed file in the form the appliance sends it. The monitor is told the same form, so the
// helper also builds the expected values.
QVariantMap entry(const QString& monitorId, const QString& relpath, int changeType)
{
    return {{"monId", monitorId}, {"relPath", relpath}, {"changeType", changeType}};
}

} // namespace

// Puts a real KRServiceManager together by hand, with the monitor, the transfer thread and the
// appliance's job handlers replaced by recorders. The manager gets plain pointers to the transfer,
// progress, activity, alert and worker objects; the fixture owns them and keeps them alive while
// the manager uses them.
class PushedOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            // SetUp is also called from inside a test, once for each of its cases, so what a
            // former run recorded has to be cleared here and not left to a new fixture.
            QMutexLocker guard(&events.lock);
            events.list.clear();
        }
        // New fakes are made before transfers->start() below, because the thread factory hands out
        // whatever this member holds when it is asked.
        monitor = std::make_shared<FakeMonitor>(events);
        thread = std::make_shared<RecordingTransferThread>(events);
        {
            QMutexLocker guard(&jobLock);
            jobs.clear();
        }
        root = freshFolder(QStringLiteral("pushed"));
        config = std::make_unique<ServiceConfig>(root);
        manager.reset(new KRServiceManager());
        manager->m_sessions = std::make_unique<KRApplianceSessions>(config.get(), [](const KRKavroConfiguration&, int) {});
        manager->m_fileMonitor = monitor;
        // The flag is set directly, so the manager takes pushed operations without a login having
        // taken place.
        manager->m_isSessionStarted = true;
        KRKavroConfiguration appliance;
        // The serial identifies the appliance of this session: the disk flags are stored under it,
        // and only restore orders noted with the same serial are resumed.
        appliance.setSerialVal(QStringLiteral("SER-1"));
        manager->m_kavroConfiguration = appliance;

        transfers = std::make_unique<KRFileTransferManager>();
        transfers->setTransferThreadFactory([this] { return thread; });
        transfers->start();
        manager->m_fileTransferManager = transfers.get();
        progress = std::make_unique<KRFolderTransferManager>();
        progress->start(root, QStringLiteral("SER-1"), true);
        manager->m_folderTransferManager = progress.get();

        activities.load(root + QStringLiteral("/Activities.data"), true);
        manager->m_activityManager = &activities;
        // The data store is one object for the whole process. Pointing it at this test's new
        // folder keeps its files apart from those of other tests.
        KRServiceDataStore::getInstance()->setPath(root);
        alerts = std::make_unique<KRAlertManager>(KRServiceDataStore::getInstance());
        alerts->load(root + QStringLiteral("/Alerts.data"), true);
        manager->m_alertManager = alerts.get();

        // Every job the worker knows gets the same handler, which only records it. A test thereby
        // sees what the manager would ask of the appliance, and nothing is sent.
        for (const QString& name : KRClientWorker::jobNames())
            worker.setHandler(name, [this](const KRWorkCapsule& work) {
                QMutexLocker guard(&jobLock);
                jobs.append(work);
            });
        // Started after the handlers are in place, since jobs are run on the worker's own thread
        // from here on.
        worker.start();
        manager->m_clientWorker = &worker;
    }

    void TearDown() override
    {
        // The worker stops before the managers whose files lie in the same folder. Pending
        // restores are kept in a process-wide object and are cleared so that the next test does
        // not find a restore it never asked for.
        worker.stop();
        transfers->stop();
        progress->stop();
        KRPendingRestores::getInstance()->clear();
    }

    // The session's caches and records.
    KRApplianceSessions* sessions() { return manager->m_sessions.get(); }
    void cacheShare(const ShareInfo& share) { manager->m_sessions->setShare(share); }
    void cacheSubscription(const SubscriptionInfo& subscription) { manager->m_sessions->setSubscription(subscription); }
    // Makes the user and the client the session's own. Share changes look for this client id among
    // a share's members, and the finished web account is sent with this user's id and public key.
    void setPresent(const QString& userId, const QString& clientId)
    {
        UserInfo user;
        user.setId(userId);
        user.setName(QStringLiteral("ann"));
        user.setPublicKey(QStringLiteral("<RSAKeyValue/>"));
        ClientInfo client;
        client.setId(clientId);
        manager->m_sessions->setPresentRecords(user, client);
    }
    std::optional<SubscriptionInfo> subscriptionForId(const QString& id) { return manager->subscriptionForId(id); }
    void resumeRestoreOrders(const QString& serial) { manager->resumeRestoreOrders(serial); }
    // Replaces the recording monitor by another one, such as a proxy whose calls cross a
    // connection.
    void useMonitor(std::shared_ptr<KRMonitorManagerProtocol> other) { manager->m_fileMonitor = std::move(other); }
    std::optional<ShareInfo> shareForId(const QString& id) { return manager->shareForId(id); }
    void sendProblemFilesNumber(qint32 count, const QString& subscriptionId, const QString& ownerId)
    {
        manager->sendProblemFilesNumberToClient(count, subscriptionId, ownerId);
    }
    // A status item of the session's user (501 unless given), which the manager then tells.
    std::shared_ptr<RecordingStatusItem> installStatusItem(quint32 user = 501)
    {
        auto item = std::make_shared<RecordingStatusItem>();
        KRServiceDataStore::getInstance()->setCurrentUserId(user);
        statusBar = std::make_unique<KRStatusBarManager>(KRServiceDataStore::getInstance());
        statusBar->registerStatusbarObject(item, QString::number(user));
        manager->m_statusBarManager = statusBar.get();
        return item;
    }
    // Enters a folder the user chose, as the manager remembers it until the appliance's
    // subscription arrives. Backups and synchronised folders are found by path, restores by the
    // subject of their share. The manager's own lock guards the map.
    void rememberFolder(const QString& key, const KRMonitoredFolder& folder)
    {
        std::lock_guard<std::mutex> guard(manager->m_monitoredFoldersLock);
        manager->m_monitoredFolders.insert(key, folder);
    }
    bool remembersFolder(const QString& key)
    {
        std::lock_guard<std::mutex> guard(manager->m_monitoredFoldersLock);
        return manager->m_monitoredFolders.contains(key);
    }

    // An upload session of the folder at root/backup, of user 4242 (group 4343), as the
    // session knows it.
    void openUploadSession()
    {
        KRFolderOwners::getInstance()->setOwner(root + QStringLiteral("/backup"), 4242);
        KRMonitoredFolder folder;
        folder.setOwnerId(QVariant::fromValue(quint32(4242)));
        folder.setGroupId(QVariant::fromValue(quint32(4343)));
        folder.setId(QStringLiteral("SUB-A"));
        folder.setPath(root + QStringLiteral("/backup"));
        folder.setShareId(QStringLiteral("SH-A"));
        folder.setMonitorId(QStringLiteral("MON-A"));
        transfers->monitoredFolder(folder, 10);
    }

    // Gives each job as its name, a blank and the first parameter if that is a string.
    // "deleteMonitor MON-SUB" names its object, while "requestSynchronization " ends in the blank
    // because it has no string to show.
    QStringList jobNames()
    {
        QMutexLocker guard(&jobLock);
        QStringList names;
        for (const KRWorkCapsule& work : jobs)
            names << work.getMethodName() + QLatin1Char(' ')
                    + (work.paramCount() && work.paramAtIndex(0).typeId() == QMetaType::QString ? work.paramAtIndex(0).toString()
                                                                                                : QString());
        return names;
    }
    // The job thread has run everything queued so far.
    QStringList jobsAfterDrain(int expected)
    {
        waitFor([&] { return jobNames().size() >= expected; }, 2000);
        return jobNames();
    }

    QStringList activityClasses() const
    {
        QStringList classes;
        for (const KRActivityInfo& activity : activities.getAllActivities())
            classes << activity.getClassId();
        return classes;
    }
    QList<KRActivityInfo> allActivities() const { return activities.getAllActivities(); }

    QString root;
    // Declared ahead of the monitor and the thread, which take a reference to it while they are
    // being constructed.
    Events events;
    std::shared_ptr<FakeMonitor> monitor = std::make_shared<FakeMonitor>(events);
    std::shared_ptr<RecordingTransferThread> thread = std::make_shared<RecordingTransferThread>(events);
    std::unique_ptr<ServiceConfig> config;
    std::unique_ptr<KRServiceManager> manager;
    std::unique_ptr<KRFileTransferManager> transfers;
    std::unique_ptr<KRFolderTransferManager> progress;
    KRActivityManager activities;
    std::unique_ptr<KRAlertManager> alerts;
    std::unique_ptr<KRStatusBarManager> statusBar;
    // TearDown has to stop the worker: its handlers use the lock and the list declared below, and
    // those are destroyed before the worker is.
    KRClientWorker worker;
    QMutex jobLock;
    QList<KRWorkCapsule> jobs;
};

namespace {

// The name is always "Photos", which is what activities and alerts about a share show as their
// argument.
ShareInfo share(const QString& id, qint32 type, qint32 permissions = 0)
{
    ShareInfo record;
    record.setId(id);
    record.setShareType(type);
    record.setSharePermission(permissions);
    record.setName(QStringLiteral("Photos"));
    return record;
}

// Type 0 is a backup, 1 a download or restore and 2 a synchronised folder; action 1 adds, 2
// modifies and 3 deletes. The monitor id derives from the id, so SUB-1 is undone with
// "deleteMonitor MON-SUB-1".
SubscriptionInfo subscription(const QString& id, const QString& shareId, const QString& localPath, qint32 type,
                              qint32 action = 1)
{
    SubscriptionInfo record;
    record.setId(id);
    record.setShareId(shareId);
    record.setLocalPath(localPath);
    record.setMonitorId(QStringLiteral("MON-") + id);
    record.setClientId(QStringLiteral("CL-1"));
    record.setType(type);
    record.setAction(action);
    return record;
}

} // namespace

// ================================================================ file orders

TEST_F(PushedOperationsTest, TheThreeDeleteFormsQueueOneLocalDeleteWithTheSubscriptionsFigures)
{
    // Share type 1, permissions 5 and subscription type 2 are all different, so a value copied
    // into the wrong field would be noticed.
    cacheShare(share("SH-1", 1, 5));
    cacheSubscription(subscription("SUB-1", "SH-1", root + "/sync", 2));
    const QVariantMap cookie{{"k", 7}};
    manager->fileDelete("SUB-1", "a/b.txt");
    manager->fileDeleteWithCookie("SUB-1", "a/b.txt", cookie);
    // The percent form is decoded for the file on disk, giving "a/b?.txt", while the delete record
    // keeps the path as the appliance wrote it.
    manager->fileDeleteWithTimestamp("SUB-1", "a/b%3F.txt", 1234, cookie);

    const auto records = thread->records();
    ASSERT_EQ(records.size(), 3);
    const QStringList paths{root + "/sync/a/b.txt", root + "/sync/a/b.txt", root + "/sync/a/b?.txt"};
    // An invalid QVariant stands for a value the form did not carry: only the third call has a
    // timestamp, and the first has no cookie.
    const QVariantList stamps{QVariant(), QVariant(), 1234};
    const QVariantList cookies{QVariant(), cookie, cookie};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const KRFileTransferInformation& record = records.at(i);
        EXPECT_EQ(record.transferOperation(), 2);
        EXPECT_EQ(record.filePath(), paths.at(i));
        EXPECT_EQ(record.subscriptionType(), 2);
        EXPECT_EQ(record.sharePermissions(), 5);
        EXPECT_EQ(record.shareType(), 4); // not set
        EXPECT_TRUE(record.addedDate().isValid());
        ASSERT_TRUE(record.fileDeleteInfo());
        EXPECT_EQ(record.fileDeleteInfo()->subscriptionId(), "SUB-1");
        EXPECT_EQ(record.fileDeleteInfo()->timestamp(), stamps.at(i));
        EXPECT_EQ(record.fileDeleteInfo()->confirmationCookie(), cookies.at(i));
    }
    EXPECT_EQ(records.at(2).fileDeleteInfo()->relpath(), "a/b%3F.txt"); // as received
}

TEST_F(PushedOperationsTest, OrdersWhosePathLeavesTheFolderOrWhoseRecordsAreMissingQueueNothing)
{
    LogRecorder log;
    cacheShare(share("SH-1", 0));
    cacheSubscription(subscription("SUB-1", "SH-1", root + "/sync", 0));
    cacheSubscription(subscription("SUB-2", "SH-GONE", root + "/other", 0));
    // Climbing out, an absolute path, a dot component, climbing out after an encoded slash, a
    // component that decodes to a slash, and an empty path that names no file. Each order is
    // dropped as a whole; none is corrected into a path that would fit.
    for (const char* relpath : {"../x", "/etc/passwd", "a/./b", "a%2Fb/../..", "a/%2F/b", ""})
        manager->fileDelete("SUB-1", relpath);
    manager->fileDelete("SUB-UNKNOWN", "x");
    // The subscription is cached but its share is not, and a delete needs both, so this order ends
    // in the log message checked below.
    manager->fileDelete("SUB-2", "x");
    manager->filePut("SUB-1", "../../etc/shadow", {}, "http://liaison/secret-token");

    EXPECT_TRUE(thread->records().isEmpty());
    EXPECT_TRUE(log.lines().contains(
        "KRServiceManager|ERROR|Unable to find share with Id = SH-GONE for subscription path " + root + "/other"));
    // The download address holds a token, so it must not reach the log even when the order is
    // refused.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains("secret-token")) << line.toStdString();
}

TEST_F(PushedOperationsTest, UploadsJoinTheOpenSessionOnceEach)
{
    LogRecorder log;
    // No upload session is open yet, so there is no folder to resolve the path against and the
    // order ends in a warning.
    manager->fileGet("SUB-A", "x.txt", "http://liaison/1");
    EXPECT_TRUE(thread->records().isEmpty());
    EXPECT_TRUE(log.lines().contains("KRServiceManager|WARN|Unable to get upload context. Very probable the folder is "
                                     "removed or the session will be stopped."));

    openUploadSession();
    // Three orders leave one record: the id matches whatever its letter case, SUB-B is not the
    // folder of the open session, and the third names a file already queued. The record keeps the
    // address of the first order.
    manager->fileGet("sub-a", "dir/x%3A.txt", "http://liaison/1"); // another letter case
    manager->fileGet("SUB-B", "y.txt", "http://liaison/2");       // another folder
    manager->fileGet("SUB-A", "dir/x%3A.txt", "http://liaison/3"); // again
    const auto records = thread->records();
    ASSERT_EQ(records.size(), 1);
    const KRFileTransferInformation& record = records.first();
    EXPECT_EQ(record.transferOperation(), 0);
    // "%3A" is decoded to a colon in the local path only; the relative path below stays as
    // received.
    EXPECT_EQ(record.filePath(), root + "/backup/dir/x:.txt");
    EXPECT_EQ(record.shareId(), "SH-A");
    EXPECT_EQ(record.monitorId(), "MON-A");
    // The upload reads with the rights of the folder's owner.
    EXPECT_EQ(record.ownerId(), 4242u);
    EXPECT_EQ(record.groupId(), 4343u);
    EXPECT_TRUE(record.addedDate().isValid());
    EXPECT_EQ(record.fileGetInfo()->relpath(), "dir/x%3A.txt");
    EXPECT_EQ(record.fileGetInfo()->liaisonUrl(), "http://liaison/1");
    EXPECT_TRUE(log.lines().contains("KRServiceManager|WARN|File " + root
                                     + "/backup/dir/x:.txt was already processed. Do not add it again."));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains("http://liaison")) << line.toStdString();
}

TEST_F(PushedOperationsTest, AListOfUploadsTellsTheMonitorFirstThenQueuesTheSessionsFilesInOneCall)
{
    openUploadSession();
    // SUB-B is not in the open session and "Sub-A" is, in spite of its spelling, so two of the
    // three orders are carried out.
    const QVariantList orders{
        QVariantMap{{"subscriptionId", "SUB-A"}, {"relPath", "a%25.txt"}, {"liaisonUrl", "u1"}, {"transaction", "T1"}},
        QVariantMap{{"subscriptionId", "SUB-B"}, {"relPath", "b.txt"}, {"liaisonUrl", "u2"}, {"transaction", "T2"}},
        QVariantMap{{"subscriptionId", "Sub-A"}, {"relPath", "c.txt"}, {"liaisonUrl", "u3"}, {"transaction", "T3"}},
    };
    manager->filesGet(orders);

    // The monitor has to hear of the files before they are queued, and both lists hold only the
    // two files of the session. The files go to the thread in a single call.
    EXPECT_EQ(events.all(), (QStringList{"filesGet 2", "pushJobs 2 1"}));
    ASSERT_EQ(monitor->filesGetLists.size(), 1);
    // The monitor's entries differ from the appliance's: "liaisonUrl" becomes "url", and the
    // relative path is decoded, "a%25.txt" to "a%.txt".
    EXPECT_EQ(monitor->filesGetLists.first().first().toMap(),
              (QVariantMap{{"url", "u1"}, {"subscriptionId", "SUB-A"}, {"transaction", "T1"}, {"relPath", "a%.txt"}}));
    const auto records = thread->records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).filePath(), root + "/backup/a%.txt");
    // Uploads ordered as a list carry no added date, whereas a single fileGet sets one.
    EXPECT_FALSE(records.at(0).addedDate().isValid());
    EXPECT_EQ(records.at(1).fileGetInfo()->transaction(), "T3");
    EXPECT_EQ(records.at(1).ownerId(), 4242u);
    EXPECT_EQ(records.at(1).groupId(), 4343u);
}

TEST_F(PushedOperationsTest, DownloadsCarryTheShareTheFolderRecordAndTheVersionDate)
{
    cacheShare(share("SH-1", 1, 13));
    cacheSubscription(subscription("SUB-1", "SH-1", root + "/sync", 2));
    KRMonitoredFolder folder;
    folder.setPath(root + "/sync");
    folder.setOwnerId(501u);
    folder.setMountName("/");
    // Owner and mount name come from the monitor's record of the folder. It names no group, so the
    // transfer shows kNoOwner there.
    monitor->folders.insert("SUB-1", folder);
    const qint64 localSeconds = 1700000000;
    // The second order names a subscription that is not cached and is left out without stopping
    // the list; the third has no attributes and is still queued.
    manager->filesPut({
        QVariantMap{{"subscriptionId", "SUB-1"}, {"relPath", "p/one.jpg"}, {"liaisonUrl", "u"},
                    {"fileAttributes", QVariantMap{{"date", localSeconds}, {"transaction", "T"}}}},
        QVariantMap{{"subscriptionId", "SUB-MISSING"}, {"relPath", "x"}},
        QVariantMap{{"subscriptionId", "SUB-1"}, {"relPath", "two.jpg"}},
    });

    const auto records = thread->records();
    ASSERT_EQ(records.size(), 2);
    const KRFileTransferInformation& record = records.first();
    EXPECT_EQ(record.transferOperation(), 1);
    EXPECT_EQ(record.filePath(), root + "/sync/p/one.jpg");
    EXPECT_EQ(record.shareId(), "SH-1");
    EXPECT_EQ(record.shareType(), 1);
    EXPECT_EQ(record.sharePermissions(), 13);
    EXPECT_EQ(record.subscriptionType(), 2);
    EXPECT_EQ(record.ownerId(), 501u);
    EXPECT_EQ(record.groupId(), KRFileTransferInformation::kNoOwner);
    EXPECT_EQ(record.mountName(), "/");
    // The appliance gives the version's date as local seconds. The added date has to be the same
    // moment in UTC, so the expectation goes through the converter and holds in whatever zone the
    // test runs.
    EXPECT_EQ(record.addedDate(),
              QDateTime::fromSecsSinceEpoch(KRTimeZoneConverter::getInstance()->UTCLocalTimestampToUTCTimeStamp(localSeconds), Qt::UTC));
    // One folder-record question for the two orders of one subscription.
    EXPECT_EQ(events.all().filter("getFolder").size(), 1);
}

TEST_F(PushedOperationsTest, ASaveAsPutIsCarriedOutOnlyForARestoreAUserAskedFor)
{
    const QString destination = root + "/restored/report.txt";
    const QVariantMap attributes{{"transaction", "T-9"}};
    // With the marker as relative path, the first argument is no subscription id but the full path
    // of the file to write.
    const QString marker = FilePutInfo::kSaveAsMarker;

    manager->filePut(destination, marker, attributes, "u"); // nobody asked
    // Notes what the user asked for: the version's transaction, the destination, and the user and
    // group the file is to belong to.
    KRPendingRestores::getInstance()->addRestore("T-9", destination, 1001, 1002);
    manager->filePut(root + "/elsewhere.txt", marker, attributes, "u");         // another place
    manager->filePut(root + "/restored/link/../report.txt", marker, attributes, "u"); // not a plain path
    manager->filePut(destination, marker, QVariantMap{{"transaction", "T-8"}}, "u"); // another version
    // The first order that agrees with the request in both destination and transaction. It uses
    // the request up, so the same order right after it is refused.
    manager->filePut(destination, marker, attributes, "u");
    manager->filePut(destination, marker, attributes, "u"); // used once
    // A request without a transaction takes the version the appliance chooses.
    KRPendingRestores::getInstance()->addRestore("", root + "/restored/latest.txt", 1001, 1002);
    manager->filePut(root + "/restored/latest.txt", marker, QVariantMap{{"transaction", "T-LATEST"}}, "u");

    const auto records = thread->records();
    // Of the seven orders two are carried out: the one that matched, and the one for the request
    // without a transaction.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(1).filePath(), root + "/restored/latest.txt");
    EXPECT_EQ(records.first().filePath(), destination);
    EXPECT_EQ(records.first().transferOperation(), 1);
    EXPECT_EQ(records.first().ownerId(), 1001u);
    EXPECT_EQ(records.first().groupId(), 1002u);
    // A save-as order is carried out from the user's request alone, without a subscription, so the
    // subscription type keeps its unset value of -1.
    EXPECT_EQ(records.first().subscriptionType(), -1); // nothing looked up
    EXPECT_TRUE(records.first().filePutInfo()->isSaveAs());
}

TEST_F(PushedOperationsTest, CompletedFilesAreEnteredOnceAndShownByChangeType)
{
    openUploadSession();
    // Seven entries, five files told: the repeated a.txt counts once and f.txt belongs to a
    // monitor that is not the session's.
    const QVariantList list{
        entry("MON-A", "a.txt", 2), entry("MON-A", "a.txt", 2), entry("MON-A", "b%3F.txt", 3),
        entry("MON-A", "c.txt", 5), entry("MON-A", "d.txt", 4), entry("MON-A", "e.txt", 6),
        entry("MON-OTHER", "f.txt", 1),
    };
    manager->setCompletedFilesList(QVariant(), list);

    ASSERT_EQ(monitor->completedLists.size(), 1);
    const QVariantList told = monitor->completedLists.first();
    ASSERT_EQ(told.size(), 5);
    // The monitor gets the decoded path, "b%3F.txt" as "b?.txt".
    EXPECT_EQ(told.at(1).toMap(), entry("MON-A", "b?.txt", 3));
    // Five files are entered as completed but only three activities appear, so two of the change
    // types are taken in without being shown.
    EXPECT_EQ(activityClasses(), (QStringList{"Activity.FileBackedUp", "Activity.FileDeleted", "Activity.FileChangedAttributes"}));
    EXPECT_EQ(allActivities().first().getArguments(), QVariantList{root + "/backup/a.txt"});
    // The keys are the decoded relative paths behind an underscore.
    EXPECT_EQ(transfers->getCompletedFiles().keys(), (QStringList{"_a.txt", "_b?.txt", "_c.txt", "_d.txt", "_e.txt"}));

    // Already completed: only the warning.
    LogRecorder log;
    manager->setCompletedFiles(QVariantList{entry("MON-A", "a.txt", 1)});
    // The list to the monitor is not sent a second time, although the change type differs from the
    // first report.
    EXPECT_EQ(monitor->completedLists.size(), 1);
    EXPECT_TRUE(log.lines().contains("KRServiceManager|WARN|File with relpath a.txt was completed. Don't set it again."));
}

TEST_F(PushedOperationsTest, OnlyPicturesUploadedInThisSessionGetAThumbnailRequest)
{
    // The status item belongs to user 4242, the owner of the backed-up folder; for another user's
    // item no request would be made.
    const auto item = installStatusItem(4242);
    openUploadSession();
    // Only new.jpg was ordered for upload in this session. old.jpg is reported complete without
    // having been ordered, and new.txt is no picture, so one request is left although all three
    // files show an activity.
    manager->fileGet("SUB-A", "new.jpg", "u");
    manager->setCompletedFiles(QVariantList{entry("MON-A", "new.jpg", 2), entry("MON-A", "old.jpg", 1),
                                            entry("MON-A", "new.txt", 2)});

    EXPECT_EQ(activityClasses(), (QStringList{"Activity.FileBackedUp", "Activity.FileBackedUp", "Activity.FileBackedUp"}));
    ASSERT_EQ(item->requests.size(), 1);
    const KRImageRequestInfo& request = item->requests.first();
    EXPECT_EQ(request.getFilePath(), root + "/backup/new.jpg");
    EXPECT_EQ(request.getShareId(), "SH-A");
    EXPECT_EQ(request.getRelpath(), "new.jpg");
    EXPECT_NE(request.getThumbnailComposer(), -1);
}

// Root, or a user who is not at the console, backs up pictures while another user's
// session runs: that user's status item learns nothing of them, and neither does that
// user's client; root still sees what was backed up.
TEST_F(PushedOperationsTest, AnotherUsersBackupReachesNeitherTheStatusItemNorTheClientOfTheSessionUser)
{
    // User 501 is at the console and has the status item, while the session's folder belongs to
    // 4242.
    FakeConsoleUser console("ann", 501, 501);
    InstalledRecordingBridge client;
    const auto item = installStatusItem(501);
    openUploadSession();
    manager->fileGet("SUB-A", "private.jpg", "u");
    manager->setCompletedFiles(QVariantList{entry("MON-A", "private.jpg", 2)});

    EXPECT_EQ(item->requests.size(), 0);
    // The shortened word matches events about a single activity as well as those about activities.
    EXPECT_EQ(client.bridge->events().filter("Activit"), QStringList());
    EXPECT_EQ(activityClasses(), QStringList{"Activity.FileBackedUp"});
    // The activity is stored with its owner and sorted out on reading: the full list holds it,
    // 4242 sees it and 501 does not.
    EXPECT_EQ(activities.getActivitiesSeenBy(501).size(), 0);
    EXPECT_EQ(activities.getActivitiesSeenBy(4242).size(), 1);
}

TEST_F(PushedOperationsTest, TheBatchSizeGoesToTheCounters)
{
    // Each batch size replaces the one before and is not added to it; 0 sets the counter back.
    manager->getChanges(42);
    EXPECT_EQ(transfers->getCurrentNumberOfChanges(), 42);
    manager->getChanges(0);
    EXPECT_EQ(transfers->getCurrentNumberOfChanges(), 0);
}

// ================================================================ shares and subscriptions

TEST_F(PushedOperationsTest, ANewBackupBecomesAWatchedFolderWithProgressActivityAndSynchronisation)
{
    // The user's folder has a composed name; the caches know it decomposed.
    const QString path = root + "/Docs/Caf\u00e9";
    // The same name in two spellings: the composed one has a single letter with its accent, the
    // decomposed one a plain letter followed by a combining accent. The folder is remembered under
    // the second and the subscription names the first, so the lookup works only if the path is
    // normalised.
    const QString decomposedPath = path.normalized(QString::NormalizationForm_D);
    cacheShare(share("SH-1", 0));
    KRMonitoredFolder folder;
    folder.setPath(path);
    folder.setMountName("/");
    folder.setOriginalPriority(0);
    rememberFolder(decomposedPath, folder);

    manager->setSubscriptionInfo(subscription("SUB-1", "SH-1", path, 0));

    EXPECT_TRUE(QFileInfo(path).isDir());
    // The folder on disk keeps the user's spelling. Had the decomposed path been used to create
    // it, another name would stand here.
    EXPECT_EQ(QDir(root + "/Docs").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Caf\u00e9"});
    ASSERT_EQ(monitor->added.size(), 1);
    const KRMonitoredFolder& told = monitor->added.first();
    // The remembered folder had only a path, a mount name and a priority; its ids and types are
    // filled in from the subscription and the share before the monitor is told.
    EXPECT_EQ(told.getId(), "SUB-1");
    EXPECT_EQ(told.getMonitorId(), "MON-SUB-1");
    EXPECT_EQ(told.getShareId(), "SH-1");
    EXPECT_EQ(told.getShareType(), QVariant(0));
    EXPECT_EQ(told.getSubscriptionType(), QVariant(0));
    EXPECT_TRUE(subscriptionForId("SUB-1"));
    EXPECT_TRUE(progress->getFolderTransferInformation("SUB-1"));
    EXPECT_EQ(activityClasses(), QStringList{"Activity.AddedFolderToBackupWithTimeInterval"});
    EXPECT_EQ(jobsAfterDrain(1), QStringList{"requestSynchronization "});

    // The same add again changes nothing.
    manager->setSubscriptionInfo(subscription("SUB-1", "SH-1", path, 0));
    // The subscription is cached by now, so adding it again does not reach the monitor.
    EXPECT_EQ(monitor->added.size(), 1);
}

TEST_F(PushedOperationsTest, AFailedAddShowsItsActivityKeepsTheRecordAndAsksTheApplianceToUndoIt)
{
    struct Case {
        const char* name;
        qint32 type;
        bool shareCached;
        bool folderKnown;
        qint32 monitorAnswer;
        quint64 freeBytes;
        QString activity;
        QVariantList arguments;
        QString job;
    };
    const QString path = root + "/f";
    // What the appliance is asked to undo depends on the type: a backup has its monitor deleted, a
    // synchronised folder is unsubscribed and a restore has its share deleted. In the last row the
    // share's 10240 units of 1024 bytes need 10485760 bytes, one more than the 10485759 that are
    // free.
    const QList<Case> cases{
        {"no share", 0, false, true, 0, 0, "Activity.FailedToAddBackup", {path}, "deleteMonitor MON-SUB"},
        {"no folder record", 2, true, false, 0, 1u << 30, "Activity.FailedToSynchronize", {path}, "unsubscribe SUB"},
        {"already watched", 0, true, true, 53, 0, "Activity.FolderAlreadyAdded", {path}, "deleteMonitor MON-SUB"},
        {"monitor refuses", 0, true, true, 5, 0, "Activity.FailedToAddBackup", {path}, "deleteMonitor MON-SUB"},
        {"one byte short", 1, true, true, 0, 10485759, "Activity.NotEnoughSpaceForFolder", {"f"}, "deleteShare SH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs empty caches, activities and jobs, so the fixture is set up anew;
        // otherwise the counts of one below would include the former cases.
        SetUp();
        ShareInfo theShare = share("SH", 0);
        theShare.setSize(10240);
        theShare.setSubject("RESTORE-KEY");
        if (c.shareCached)
            cacheShare(theShare);
        KRMonitoredFolder folder;
        folder.setPath(path);
        folder.setMountName("/");
        folder.setVolumeFreeSpace(c.freeBytes);
        if (c.folderKnown)
            rememberFolder(c.type == 1 ? "RESTORE-KEY" : path, folder);
        monitor->addFolderAnswer = c.monitorAnswer;

        manager->setSubscriptionInfo(subscription("SUB", "SH", path, c.type));

        const auto shown = allActivities();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first().getClassId(), c.activity);
        EXPECT_EQ(shown.first().getArguments().toList(), c.arguments);
        EXPECT_TRUE(shown.first().getDisplayable());
        // The subscription stays cached after the failure. The appliance still has it until the
        // undo job is carried out and its deletion comes back.
        EXPECT_TRUE(subscriptionForId("SUB"));
        EXPECT_EQ(jobsAfterDrain(1), QStringList{c.job});
        TearDown();
    }
}

TEST_F(PushedOperationsTest, ARestoreGoesOnWithExactlyTheSpaceItNeedsAndOnlyIntoTheChosenFolder)
{
    // 10240 units of 1024 bytes are 10485760 bytes, exactly the free space noted for the folder
    // below, so the comparison has to let equality pass.
    ShareInfo theShare = share("SH", 0);
    theShare.setSize(10240);
    theShare.setSubject("RESTORE-KEY");
    cacheShare(theShare);
    const QString path = root + "/restore";
    KRMonitoredFolder folder;
    folder.setPath(path);
    folder.setMountName("/");
    folder.setVolumeFreeSpace(quint64(10485760));
    rememberFolder("RESTORE-KEY", folder);

    // A subscription naming another place than the user chose is refused, and nothing is made.
    manager->setSubscriptionInfo(subscription("SUB-X", "SH", root + "/elsewhere", 1));
    EXPECT_FALSE(QFileInfo::exists(root + "/elsewhere"));
    EXPECT_TRUE(monitor->added.isEmpty());

    manager->setSubscriptionInfo(subscription("SUB-1", "SH", path, 1));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(monitor->added.size(), 1);
    // The first activity comes from the refused subscription, the second from the one that named
    // the chosen folder; the jobs below follow in the same order.
    EXPECT_EQ(activityClasses(), (QStringList{"Activity.FailedToDownloadFolder", "Activity.FolderWillBeRestored"}));
    EXPECT_EQ(jobsAfterDrain(2), (QStringList{"deleteShare SH", "requestSynchronization "}));
}

TEST_F(PushedOperationsTest, ARestoresFolderIsMadeOnlyWhereItsOwnerCouldMakeIt)
{
    const uid_t other = 65534;
    ShareInfo theShare = share("SH", 0);
    theShare.setSubject("RESTORE-KEY");
    cacheShare(theShare);
    // Every folder above is open, the last one is root's alone.
    ASSERT_TRUE(TemporaryRoot::openDownTo(root));
    const QString rootOnly = root + "/root-only";
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    const QString path = rootOnly + "/restore";
    KRMonitoredFolder folder;
    folder.setPath(path);
    folder.setMountName("/");
    folder.setOwnerId(quint32(other));
    folder.setGroupId(quint32(other));
    rememberFolder("RESTORE-KEY", folder);

    LogRecorder log;
    // The folder's owner may not write to root-only, and the service does not use its own rights
    // to make the folder there in the owner's place.
    manager->setSubscriptionInfo(subscription("SUB-1", "SH", path, 1));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(log.hasMessage(QStringLiteral("Cannot create directory at path: %1. THE MOUNT / EXIST.").arg(path)));

    // Where the owner may write, the folder is made, and is the owner's.
    ASSERT_EQ(::chown(QFile::encodeName(rootOnly).constData(), other, other), 0);
    // A new id is needed: SUB-1 stays cached after its failed add, and adding a cached
    // subscription again does nothing.
    manager->setSubscriptionInfo(subscription("SUB-2", "SH", path, 1));
    struct stat st {};
    // lstat does not follow links, so a link at that path would not pass as the folder.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, other);
}

TEST_F(PushedOperationsTest, TheApplianceCannotMoveASubscriptionsFolder)
{
    cacheShare(share("SH-1", 0));
    const QString chosen = root + "/chosen";
    // Checked for a backup and for a restore.
    for (const qint32 type : {0, 1}) {
        SCOPED_TRACE(type);
        cacheSubscription(subscription("SUB-1", "SH-1", chosen, type));
        KRMonitoredFolder folder;
        folder.setPath(chosen);
        folder.setMountName("/");
        folder.setOwnerId(501u);
        monitor->folders.insert("SUB-1", folder);

        LogRecorder log;
        // A modification of the same subscription that names /etc. The cached folder stays and the
        // attempt is logged; the other fields of a modification may still change.
        manager->setSubscriptionInfo(subscription("SUB-1", "SH-1", "/etc", type, 2));
        EXPECT_EQ(subscriptionForId("SUB-1")->getLocalPath(), chosen);
        EXPECT_TRUE(log.hasMessage(QStringLiteral("Keeping the folder %1 of subscription SUB-1: the appliance named /etc").arg(chosen)));
    }

    // Later orders are resolved against the chosen folder.
    manager->filesPut({QVariantMap{{"subscriptionId", "SUB-1"}, {"relPath", "passwd"}, {"liaisonUrl", "u"}}});
    manager->filePut("SUB-1", "shadow", {}, "u");
    const auto records = thread->records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).filePath(), chosen + "/passwd");
    EXPECT_EQ(records.at(1).filePath(), chosen + "/shadow");

    // A subscription the monitor does not watch gets no volume: nothing is written for it.
    cacheSubscription(subscription("SUB-2", "SH-1", "/etc", 1));
    manager->filePut("SUB-2", "passwd", {}, "u");
    ASSERT_EQ(thread->records().size(), 3);
    // The order is still queued, but with an empty mount name, because only the monitor's record
    // could have supplied one.
    EXPECT_TRUE(thread->records().at(2).mountName().isEmpty());
}

TEST_F(PushedOperationsTest, FileOrdersQueuedWhileARestoreWaitsForTheMonitorAreCarriedOutAfterIt)
{
    // The monitor answers addFolder only once the restore's file orders are queued behind
    // the new subscription, as the polling thread sends them.
    struct GatedMonitor : FakeMonitor {
        using FakeMonitor::FakeMonitor;
        // Tells the test that the manager has arrived here, then holds the answer back. The wait
        // has a limit, so a test that fails before releasing the gate does not hang the serving
        // thread.
        qint32 addFolder(const KRMonitoredFolder& folder) override
        {
            entered.release();
            answer.tryAcquire(1, testBudget(10000));
            return FakeMonitor::addFolder(folder);
        }
        QSemaphore entered;
        QSemaphore answer;
    };
    auto gated = std::make_shared<GatedMonitor>(events);
    // The monitor runs on a connection thread of its own, so it can hold the manager's call while
    // the test goes on to send orders.
    auto monitorName = Connection::registerName(QStringLiteral("TestGatedMonitor"), Connection::Scope::InProcess);
    ASSERT_TRUE(monitorName);
    monitorName->setRootObject<KRMonitorManagerProtocol>(gated);
    monitorName->runInNewThread();
    auto monitorLink = Connection::connectionWithRegisteredName(QStringLiteral("TestGatedMonitor"));
    ASSERT_TRUE(monitorLink);
    useMonitor(monitorLink->rootProxy<KRMonitorManagerProtocol>());

    auto serviceName = Connection::registerName(QStringLiteral("TestPushedService"), Connection::Scope::InProcess);
    ASSERT_TRUE(serviceName);
    // The fixture owns the manager, so the pointer handed to the connection must not delete it.
    serviceName->setRootObject<KRServiceManager>(std::shared_ptr<KRServiceManager>(manager.get(), [](auto*) {}));
    serviceName->runInNewThread();
    auto pollingLink = Connection::connectionWithRegisteredName(QStringLiteral("TestPushedService"));
    ASSERT_TRUE(pollingLink);
    const auto polling = pollingLink->rootProxy<SharingClientProtocol>();

    ShareInfo theShare = share("SH", 0);
    theShare.setSize(1);
    theShare.setSubject("RESTORE-KEY");
    cacheShare(theShare);
    const QString path = root + "/restore";
    KRMonitoredFolder folder;
    folder.setPath(path);
    folder.setMountName("/");
    folder.setVolumeFreeSpace(quint64(1) << 30);
    rememberFolder("RESTORE-KEY", folder);

    LogRecorder log;
    // The test relies on this call returning while the manager is still busy with it: the gate is
    // opened only further down, after the orders have been sent.
    polling->setSubscriptionInfo(subscription("SUB-1", "SH", path, 1));
    // From here on the manager is known to be inside addFolder, so the orders sent next arrive
    // while the subscription is not yet finished.
    ASSERT_TRUE(gated->entered.tryAcquire(1, testBudget(5000)));
    polling->filesPut({
        QVariantMap{{"subscriptionId", "SUB-1"}, {"relPath", "a.txt"}},
        QVariantMap{{"subscriptionId", "SUB-1"}, {"relPath", "b/c.txt"}},
    });
    gated->answer.release();

    EXPECT_TRUE(waitFor([&] { return thread->records().size() == 2; }));
    QStringList paths;
    for (const KRFileTransferInformation& record : thread->records())
        paths << record.filePath();
    EXPECT_EQ(paths, (QStringList{path + "/a.txt", path + "/b/c.txt"}));
    // An order served too early would not find its subscription and would leave this message.
    EXPECT_FALSE(log.holds(QStringLiteral("Cannot get subscriptionInfo")));
    // Both names are given up before the fixture destroys the manager they lead to.
    serviceName->invalidate();
    monitorName->invalidate();
}

TEST_F(PushedOperationsTest, ALocalShareThatDropsThisComputerEndsItsSubscriptionAndNewWriteRightsForceOneDeepSync)
{
    setPresent("U-1", "CL-1");
    cacheSubscription(subscription("SUB-1", "SH-1", root + "/s1", 0));
    cacheSubscription(subscription("SUB-2", "SH-2", root + "/s2", 1));

    // SH-1 names this computer; SH-2 names nobody here.
    ShareInfo member = share("SH-1", 1, ShareInfo::PermissionReadFiles);
    member.setLocalClients(QVariantList{"CL-1"});
    // The share first arrives with the read permission only. This is the state the next change is
    // compared with.
    manager->setShareInfo([&] { ShareInfo s = member; s.setAction(1); return s; }());
    ShareInfo granted = member;
    granted.setSharePermission(ShareInfo::PermissionReadFiles | ShareInfo::PermissionAddFiles | ShareInfo::PermissionEditFiles);
    granted.setAction(2);
    // Adding and editing become possible, so files the monitor could not send before have to be
    // looked for again, in the whole folder and in depth. The repeated share brings no new right
    // and asks for nothing, which leaves one sync event.
    manager->setShareInfo(granted);
    manager->setShareInfo(granted); // the same rights again
    ShareInfo gone = share("SH-2", 1);
    gone.setAction(1);
    // The share names no local clients, so this computer is no longer a member. Its subscription
    // SUB-2 is ended through the appliance and the user is told the share's name.
    manager->setShareInfo(gone);

    EXPECT_EQ(events.all().filter("sync"), QStringList{"sync SUB-1 '' 1"});
    EXPECT_EQ(jobsAfterDrain(1), QStringList{"unsubscribe SUB-2"});
    ASSERT_EQ(allActivities().size(), 1);
    EXPECT_EQ(allActivities().first().getClassId(), "Activity.ShareNoLongerAvailableDownloadState");
    EXPECT_EQ(allActivities().first().getArguments().toList(), QVariantList{"Photos"});
    EXPECT_EQ(shareForId("SH-1")->getSharePermission(), granted.getSharePermission());

    // A Local Backup share is only cached; a deleted share leaves the cache.
    manager->setShareInfo([&] { ShareInfo s = share("SH-2", 0); s.setAction(1); return s; }());
    EXPECT_EQ(jobsAfterDrain(1).size(), 1);
    manager->setShareInfo([&] { ShareInfo s = share("SH-1", 1); s.setAction(3); return s; }());
    EXPECT_FALSE(shareForId("SH-1"));
}

TEST_F(PushedOperationsTest, ModifyingASynchronisedFolderToABackupEndsItsFirstDownload)
{
    ShareInfo synced = share("SH-1", 1);
    // The size counts in units of 1024 bytes: 100 of them are the 102400 completed bytes expected
    // at the end.
    synced.setSize(100);
    cacheShare(synced);
    const SubscriptionInfo first = subscription("SUB-1", "SH-1", root + "/s", 2);
    cacheSubscription(first);
    progress->addSubscription(first, synced);
    ASSERT_TRUE(progress->getFolderDownloadTransferInformation("SUB-1"));

    // As a backup the folder has nothing left to download, so the progress record counts as
    // complete with its full size instead of waiting for the rest.
    manager->setSubscriptionInfo(subscription("SUB-1", "SH-1", root + "/s", 0, 2));
    EXPECT_TRUE(events.all().contains("updateFolder SUB-1 0"));
    EXPECT_EQ(subscriptionForId("SUB-1")->getType(), 0);
    const auto after = progress->getFolderTransferInformation("SUB-1");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->getCompletedBytes().toULongLong(), 102400u);

    // Not cached: a download-only record is cached, a backup one is not.
    manager->setSubscriptionInfo(subscription("SUB-2", "SH-1", root + "/t", 1, 2));
    manager->setSubscriptionInfo(subscription("SUB-3", "SH-1", root + "/u", 0, 2));
    EXPECT_TRUE(subscriptionForId("SUB-2"));
    EXPECT_FALSE(subscriptionForId("SUB-3"));
}

TEST_F(PushedOperationsTest, DeletingABackupUndoesItAndRecountsTheOwnersProblemFiles)
{
    const auto item = installStatusItem();
    KRProblemFilesManager* problems = KRProblemFilesManager::getInstance();
    problems->load(root + "/ProblemFiles.data", true);
    problems->addFolder("501");
    // Four files of one owner, the first from the backup to be deleted and three from another. The
    // alert below starts at 4 and has to end at 3.
    for (int i = 0; i < 4; ++i) {
        KRProblemFileInfo file;
        file.setSubscriptionId(i == 0 ? "SUB-1" : "SUB-9");
        file.setFilePath(root + QStringLiteral("/p%1").arg(i));
        file.setProblemType(1);
        problems->addProblemFile(file, "501");
    }
    alerts->addAlert(AlertInfo::alertInfoWithClassId(kProblemFilesAlertClassId, QVariantList{"501", "4", "x"}));
    const SubscriptionInfo backup = subscription("SUB-1", "SH-GONE", root + "/b", 0, 3);
    // Only the subscription is cached, not its share. The deletion has to work with the ids the
    // subscription itself carries, as the purged SH-GONE shows.
    cacheSubscription(backup);
    rememberFolder(root + "/b", KRMonitoredFolder());

    manager->setSubscriptionInfo(backup);

    EXPECT_FALSE(subscriptionForId("SUB-1"));
    EXPECT_FALSE(remembersFolder(root + "/b"));
    EXPECT_TRUE(events.all().contains("removeFolder SUB-1"));
    EXPECT_EQ(item->purged, QStringList{"SH-GONE"});
    EXPECT_EQ(activityClasses(), QStringList{"Activity.BackupRemoved"});
    const auto alert = alerts->getProblemFilesAlertForOwnerId("501");
    ASSERT_TRUE(alert);
    // Only the count is replaced; the owner and the last argument stay as they were.
    EXPECT_EQ(alert->getArguments().toList(), (QVariantList{"501", "3", "x"}));

    // Neither cached nor with progress: nothing at all.
    const int before = events.all().size();
    manager->setSubscriptionInfo(subscription("SUB-NONE", "SH", root + "/n", 0, 3));
    EXPECT_EQ(events.all().size(), before);
    // The problem files manager is shared by the process, so its entries must not stay behind for
    // other tests.
    problems->unload();
}

TEST_F(PushedOperationsTest, ADeletedSubscriptionForgetsOnlyItsOwnFolderWhateverPathTheApplianceNames)
{
    cacheShare(share("SH-1", 0));
    cacheSubscription(subscription("SUB-1", "SH-1", root + "/chosen", 0));
    rememberFolder(root + "/chosen", KRMonitoredFolder());
    rememberFolder(root + "/other", KRMonitoredFolder());

    // The deletion names the path of another remembered folder. What is forgotten and shown has to
    // come from the cached record, found by its id; going by the path sent would drop the wrong
    // folder.
    manager->setSubscriptionInfo(subscription("SUB-1", "SH-1", root + "/other", 0, 3));

    EXPECT_FALSE(subscriptionForId("SUB-1"));
    EXPECT_FALSE(remembersFolder(root + "/chosen"));
    EXPECT_TRUE(remembersFolder(root + "/other"));
    ASSERT_EQ(allActivities().size(), 1);
    EXPECT_EQ(allActivities().first().getArguments(), QVariantList{root + "/chosen"});
}

// ================================================================ appliance news

TEST_F(PushedOperationsTest, DiskAlertsAreRaisedOncePerConditionAtTheirThresholds)
{
    // One report of the appliance: the space it gives, the alert it is to raise with its
    // arguments, and the two flags stored afterwards. An empty alert name means that no alert is
    // added.
    struct Step {
        qint64 free;
        qint64 used;
        QString alert;
        QVariantList arguments;
        bool full;
        bool low;
    };
    // 100 free counts as full and 101 no longer does. Low space goes by the share of the whole:
    // 101 of 2101 is 4.8, cut to "4", and 150 of 1500 is "10", whereas 500 of 1500 is about 33 and
    // raises nothing. The steps build on each other: a repeat stays quiet because its flag is set,
    // and the row with 500 clears the flag so that the next one alerts again.
    const QList<Step> steps{
        {100, 1000, "KavroNode.DiskFull", {}, true, false},
        {100, 1000, {}, {}, true, false},
        {101, 2000, "KavroNode.DiskSpaceLow", {"4", "101"}, false, true},
        {101, 2000, {}, {}, false, true},
        {500, 1000, {}, {}, false, false},
        {150, 1350, "KavroNode.DiskSpaceLow", {"10", "150"}, false, true},
        {-5, 1000, {}, {}, false, true}, // no amount of space: nothing judged
    };
    KRServiceDataStore* store = KRServiceDataStore::getInstance();
    for (const Step& step : steps) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(step.free).arg(step.used).toStdString());
        const qsizetype before = alerts->getAllAlerts().size();
        ApplianceInfo info;
        info.setDiskFree(step.free);
        info.setDiskUsed(step.used);
        manager->setApplianceInfo(info);
        const QList<AlertInfo> all = alerts->getAllAlerts();
        if (step.alert.isNull()) {
            EXPECT_EQ(all.size(), before);
        } else {
            ASSERT_EQ(all.size(), before + 1);
            // Searched by class and arguments, so the check does not depend on where in the list a
            // new alert is put.
            const auto added = std::find_if(all.begin(), all.end(), [&](const AlertInfo& a) {
                return a.getClassId() == step.alert && a.getArguments().toList() == step.arguments;
            });
            EXPECT_NE(added, all.end());
        }
        EXPECT_EQ(store->getDiskFullForDromo("SER-1"), step.full);
        EXPECT_EQ(store->getDiskSpaceLowForDromo("SER-1"), step.low);
        // The report is cached even when its amounts cannot be judged, as with -5, which leaves
        // both flags as the step before set them.
        EXPECT_EQ(sessions()->getApplianceInfo()->getDiskFree(), step.free);
    }
}

namespace {

// The process's time zone for one test: KRT-5:30 is 5 h 30 min east of UTC, all year.
class ScopedTimeZone {
public:
    // Notes whether TZ was set at all besides its value, because an unset variable and an empty
    // one are different settings. Both are read before the body changes the variable.
    explicit ScopedTimeZone(const char* zone) : m_wasSet(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        use(zone);
    }
    ~ScopedTimeZone()
    {
        if (m_wasSet)
            use(m_previous.constData());
        else
            use(nullptr);
    }

private:
    // A null zone removes the variable. tzset() makes the C library read it again, and the
    // converter is initialised after that so that it works with the new zone; the destructor comes
    // through here too and puts both back.
    static void use(const char* zone)
    {
        if (zone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
        KRTimeZoneConverter::getInstance()->initialize();
    }
    bool m_wasSet;
    QByteArray m_previous;
};

} // namespace

TEST_F(PushedOperationsTest, EveryAlertRaisedOrChangedIsStampedWithTheMomentItselfInAnyTimeZone)
{
    const ScopedTimeZone zone("KRT-5:30");
    // Under the test clock, time moves only by the advance calls below, so a stamp can be compared
    // with Clock::now() exactly.
    Clock::useTestClock();
    KRProblemFilesManager* problems = KRProblemFilesManager::getInstance();
    problems->load(root + "/ProblemFiles.data", true);
    problems->addFolder("501");
    // One file of SUB-1 and two of SUB-2. The number in each name is the count so far, giving p0,
    // p1 and p2, so no two entries share a path.
    for (const QString& subscriptionId : {QStringLiteral("SUB-1"), QStringLiteral("SUB-2"), QStringLiteral("SUB-2")}) {
        KRProblemFileInfo file;
        file.setSubscriptionId(subscriptionId);
        file.setFilePath(root + QStringLiteral("/p%1").arg(problems->getProblemFilesFromOwnerId("501")->size()));
        file.setProblemType(1);
        problems->addProblemFile(file, "501");
    }
    cacheShare(share("SH-1", 0));
    const SubscriptionInfo backup = subscription("SUB-1", "SH-1", root + "/b", 0, 3);
    cacheSubscription(backup);
    auto applianceInfo = [this](qint32 free, qint32 used) {
        ApplianceInfo info;
        info.setDiskFree(free);
        info.setDiskUsed(used);
        manager->setApplianceInfo(info);
    };
    // Run in this order, because the cases build on each other: the first raises the problem-file
    // alert, the second reports it again, and the removal of SUB-1 leaves two of the three files
    // in it.
    const struct {
        const char* name;
        std::function<void()> raiseOrChange;
        QString classId;
    } cases[] = {
        {"problem files found", [&] { sendProblemFilesNumber(3, "SUB-1", "501"); },
         kProblemFilesAlertClassId},
        {"problem files found again", [&] { sendProblemFilesNumber(3, "SUB-1", "501"); },
         kProblemFilesAlertClassId},
        {"problem files left after a backup's removal", [&] { manager->setSubscriptionInfo(backup); },
         kProblemFilesAlertClassId},
        {"appliance full", [&] { applianceInfo(100, 1000); }, QStringLiteral("KavroNode.DiskFull")},
        {"appliance low on space", [&] { applianceInfo(101, 2000); }, QStringLiteral("KavroNode.DiskSpaceLow")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves on before each case, so an alert that kept the stamp of the case before would be
        // 90 seconds behind. A stamp shifted by the zone would be 5 h 30 min away.
        Clock::advance(90);
        c.raiseOrChange();
        const QList<AlertInfo> all = alerts->getAllAlertsForAllUsers();
        const auto alert = std::find_if(all.begin(), all.end(), [&](const AlertInfo& a) { return a.getClassId() == c.classId; });
        ASSERT_NE(alert, all.end());
        EXPECT_EQ(alert->getTimeStamp(), Clock::now());
    }
    // The count fell from 3 to 2 with the removed backup, and the share's name stayed in the
    // alert.
    EXPECT_EQ(alerts->getProblemFilesAlertForOwnerId("501")->getArguments().toList(), (QVariantList{"501", "2", "Photos"}));
    Clock::useSystemClock();
    problems->unload();
}

TEST_F(PushedOperationsTest, EveryPushedAlertIsStoredAsANewOne)
{
    const AlertInfo alert = AlertInfo::alertInfoWithClassId("KavroNode.Something", QVariantList{"a"});
    manager->setAlertInfo(alert);
    // The same alert is sent twice on purpose: the store gives each arrival a fake id of its own
    // and does not merge them.
    manager->setAlertInfo(alert);
    const auto all = alerts->getAllAlerts();
    ASSERT_EQ(all.size(), 2);
    EXPECT_NE(all.at(0).getFakeId(), all.at(1).getFakeId());
}

TEST_F(PushedOperationsTest, TheAwaitedWebAccountIsFinishedOnceWhateverTheCaseOfItsAddress)
{
    setPresent("U-1", "CL-1");
    KRRemoteUserManager* remote = KRRemoteUserManager::getInstance();
    remote->load(root + "/RemoteUsers.data", "U-1", true);
    // From here on the account of this address is awaited; the arrivals below are compared with
    // it.
    remote->createWebUser("ann@example.com", true);

    UserInfo other;
    other.setEmail("bob@example.com");
    other.setServiceAccountId(7);
    // Another address is cached like any remote user but is not the awaited account, so it must
    // not finish anything or queue a job.
    manager->remoteUserCreated(other);
    UserInfo created;
    created.setEmail("ANN@EXAMPLE.COM");
    created.setServiceAccountId(42);
    manager->remoteUserCreated(created);
    manager->remoteUserCreated(created); // already finished

    // The cache keeps each address as the appliance wrote it, although the comparison with the
    // awaited one ignores case.
    EXPECT_EQ(sessions()->getRemoteUsers().keys(), (QStringList{"ANN@EXAMPLE.COM", "bob@example.com"}));
    EXPECT_EQ(remote->getWebUser()->getWebUserStatus(), KRWebUserInfo::Created);
    waitFor([&] { return !jobNames().isEmpty(); }, 2000);
    // The wait ends with the first job, so a little more time is given in which a second one, from
    // the repeated arrival, would show.
    QThread::msleep(50);
    // Held to the end of the test, since the checks read the recorded job in place and sent points
    // into its parameters.
    QMutexLocker guard(&jobLock);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first().getMethodName(), "setUserInfo");
    EXPECT_EQ(jobs.first().getWorkPriority(), 2);
    const UserInfo* sent = codableFromVariant<UserInfo>(jobs.first().paramAtIndex(0));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->getAction(), 2);
    // The user sent is the one present in the session, completed with the new address, the service
    // account's number as guid and the public key in Base64.
    EXPECT_EQ(sent->getId(), "U-1");
    EXPECT_EQ(sent->getEmail(), "ANN@EXAMPLE.COM");
    EXPECT_EQ(sent->getGuid().toLongLong(), 42);
    EXPECT_EQ(sent->getPublicKey(), Base64::encode(QByteArray("<RSAKeyValue/>")));
}

TEST_F(PushedOperationsTest, NewsReachTheClientAsEventsAndTheCaches)
{
    // Makes the user running the test the console user, to whom the client events are addressed.
    FakeConsoleUser console{"tester", ::geteuid(), ::getegid()};
    QStringList selectors;
    DistributedNotificationCenter::Token token = 0;
    // Stands in for the client's end: it notes the selector named in each notification.
    DistributedNotificationCenter::defaultCenter()->addObserver(
        KRClientEvents::kNotificationName,
        [&](const DistributedNotificationCenter::Notification& n) {
            selectors << n.userInfo.value("selectorName").toString();
        },
        {}, &token);
    class LocalClient : public KRClientProtocol {};
    // The proxy needs a registered client to send events. This one overrides nothing, as the
    // events are read from the notifications and not from its methods.
    KRClientProxy::getInstance()->registerClient(std::make_shared<LocalClient>());

    MonitorInfo monitorInfo;
    monitorInfo.setId("MON-1");
    manager->monitorAvailable(monitorInfo);
    // The monitor is not in the cache, yet the client is told of its deletion all the same.
    manager->monitorDeleted("MON-NEVER-CACHED");
    UserInfo localUser;
    localUser.setId("U-2");
    manager->localUserCreated(localUser);
    ClientInfo client;
    client.setId("CL-2");
    manager->clientCreated(client);
    manager->fileList("MON-1", "a", 1, {});

    const QStringList expected{"monitorAvailable:", "monitorDeleted:", "localUserCreated:", "clientCreated:",
                               "fileList:withRelPath:withToken:withList:"};
    EXPECT_TRUE(waitFor([&] { return selectors.size() >= expected.size(); }, 5000));
    // Compared as a list, so the events also have to arrive in the order the news came in.
    EXPECT_EQ(selectors, expected);
    EXPECT_EQ(sessions()->getMonitors().keys(), QStringList{"MON-1"});
    EXPECT_EQ(sessions()->getLocalUsers().keys(), QStringList{"U-2"});
    EXPECT_EQ(sessions()->getClients().keys(), QStringList{"CL-2"});
    manager->monitorDeleted("MON-1");
    EXPECT_TRUE(sessions()->getMonitors().isEmpty());

    // The proxy and the notification centre outlive the test, and the observer writes into a local
    // list, so it has to be removed before that list is gone.
    KRClientProxy::getInstance()->destroyConnectionToClient();
    DistributedNotificationCenter::defaultCenter()->removeObserver(token);
}

// ================================================================ restore orders

namespace {

// An order of the restores folder noted as the service notes it, its entries "r<i>"
// of the subscription; the first `finished` entries done and the next one begun.
QString leftOrder(const QString& serial, const QString& subscriptionId, const QString& folderPath, int count, int finished)
{
    QString reason;
    auto writer = KRRestoreOrder::Writer::create(KRRestoreOrder::folder(), 1 << 20, &reason);
    for (int i = 0; i < count; ++i)
        writer->append(QVariantMap{{"subscriptionId", subscriptionId},
                                   {"relPath", QStringLiteral("r%1").arg(i)},
                                   {"liaisonUrl", QStringLiteral("http://appliance/get/%1").arg(i)},
                                   {"fileAttributes", QVariantMap{{"transaction", QStringLiteral("T%1").arg(i)}}}});
    const QString path = writer->commit();
    const std::shared_ptr<KRRestoreOrder> order = KRRestoreOrder::open(path, &reason);
    // These notes are what a later start goes by: the serial decides whose order it is, and the
    // folder path still names the place when the subscription is gone.
    order->setInfo({{"serial", serial}, {"subscriptionId", subscriptionId}, {"folderPath", folderPath}});
    QVariant entry;
    quint64 index = 0;
    // The loop runs one entry beyond the finished ones; that last entry is claimed and left so.
    for (int i = 0; i <= finished && order->next(&entry, &index); ++i) {
        order->claim(index);
        if (i < finished)
            order->finish(index);
    }
    return path;
}

} // namespace

TEST_F(PushedOperationsTest, RestoresLeftByAnEarlierSessionGoOnAndTheFileUnderWayIsAskedForAgain)
{
    const QString target = root + "/restore";
    cacheShare(share("SH-T", 4));
    cacheSubscription(subscription("SUB-T", "SH-T", target, 1));
    KRMonitoredFolder folder;
    folder.setPath(target);
    folder.setOwnerId(501u);
    folder.setGroupId(20u);
    folder.setMountName("/");
    monitor->folders.insert("SUB-T", folder);
    // Three orders for three outcomes: one to go on with, one of another appliance, and one whose
    // subscription is no longer cached.
    const QString goingOn = leftOrder("SER-1", "SUB-T", target, 4, 1);
    const QString otherAppliance = leftOrder("SER-2", "SUB-T", target, 2, 0);
    const QString gone = leftOrder("SER-1", "SUB-GONE", root + "/elsewhere", 2, 0);

    resumeRestoreOrders("SER-1");

    // The files after the one under way are restored as the appliance ordered them.
    QStringList paths;
    for (const KRFileTransferInformation& record : thread->records())
        paths << record.filePath();
    // r0 was finished and is not restored again, and r1 is left out because it was under way. Only
    // the untouched entries go to the transfer thread.
    EXPECT_EQ(paths, (QStringList{target + "/r2", target + "/r3"}));
    // The one under way is asked for again by itself, to its place; its order waits for it.
    ASSERT_EQ(jobsAfterDrain(1), QStringList{"getFiles SH-T"});
    {
        QMutexLocker guard(&jobLock);
        // The request names the share, the full path to write to, the path within the share and
        // the version's transaction.
        EXPECT_EQ(jobs.first().getMethodParams(), (QVariantList{"SH-T", target + "/r1", "r1", "T1"}));
    }
    EXPECT_TRUE(QFile::exists(goingOn));

    // Another appliance's order waits for it; one whose subscription is gone stops, and says so.
    EXPECT_TRUE(QFile::exists(otherAppliance));
    EXPECT_FALSE(QFile::exists(gone));
    ASSERT_EQ(activityClasses(), QStringList{"Activity.FileRestoreFailed"});
    EXPECT_EQ(allActivities().first().getArguments(), QVariant(QVariantList{root + "/elsewhere"}));
    // Removed by hand because nothing in this test will resume it, and the restores folder is
    // expected to be empty at the end.
    QFile::remove(otherAppliance);

    // The service ends again before the answer came: its next start asks again.
    KRPendingRestores::getInstance()->clear();
    resumeRestoreOrders("SER-1");
    ASSERT_EQ(jobsAfterDrain(2), (QStringList{"getFiles SH-T", "getFiles SH-T"}));
    EXPECT_TRUE(QFile::exists(goingOn));

    // The answer, a save-as order to the file's place, restores it for the folder's owner,
    // and the order is through with it.
    QString reason;
    auto writer = KRRestoreOrder::Writer::create(KRRestoreOrder::folder(), 1 << 20, &reason);
    ASSERT_TRUE(writer);
    // In a save-as answer the field for the subscription id holds the destination path. It matches
    // the request made at the second start, which is why the file is accepted.
    writer->append(QVariantMap{{"subscriptionId", target + "/r1"},
                               {"relPath", FilePutInfo::kSaveAsMarker},
                               {"liaisonUrl", "http://appliance/get/again"},
                               {"fileAttributes", QVariantMap{{"transaction", "T1"}}}});
    const QString answer = writer->commit();
    manager->filesPutFromOrder(answer);
    const QList<KRFileTransferInformation> records = thread->records();
    ASSERT_FALSE(records.isEmpty());
    EXPECT_EQ(records.last().filePath(), target + "/r1");
    // User and group come from the monitor's record of the restored folder, as they were taken
    // when the file was asked for.
    EXPECT_EQ(records.last().ownerId(), 501u);
    EXPECT_EQ(records.last().groupId(), 20u);
    // Both orders are gone: the answer's own, and the first one, which was waiting for r1 alone.
    // The listing below includes hidden files, so no leftover beside an order escapes it.
    EXPECT_TRUE(KRRestoreOrder::ordersIn(KRRestoreOrder::folder()).isEmpty());
    EXPECT_TRUE(QDir(KRRestoreOrder::folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(activityClasses(), QStringList{"Activity.FileRestoreFailed"});
}

TEST_F(PushedOperationsTest, AFileTheApplianceNeverAnswersIsAskedForAtFiveStartsThenToldByNameAndAskedForNoMore)
{
    const QString target = root + "/restore";
    cacheShare(share("SH-T", 4));
    cacheSubscription(subscription("SUB-T", "SH-T", target, 1));
    KRMonitoredFolder folder;
    folder.setPath(target);
    folder.setOwnerId(501u);
    folder.setGroupId(20u);
    folder.setMountName("/");
    monitor->folders.insert("SUB-T", folder);
    // The service ended while r1 was under way.
    const QString order = leftOrder("SER-1", "SUB-T", target, 3, 1);

    // One start of the service with the appliance, which never answers: how many times r1
    // was asked for so far, once the worker has run what the start queued.
    int starts = 0;
    // Returns the total over all starts so far, not the number of one start, because the recorded
    // jobs are not cleared in between.
    const auto start = [&] {
        KRPendingRestores::getInstance()->clear();
        resumeRestoreOrders("SER-1");
        // Queued after the start's jobs and below them: once it has run, so have they.
        const QString marker = QStringLiteral("drained %1").arg(++starts);
        // The recording handlers accept any job, so a getFiles with a made-up name serves as
        // marker. It has a new name at each start, so an earlier marker cannot end the wait, and
        // it is not counted as a request for SH-T.
        worker.addWork(KRWorkCapsule::workCapsuleWithMethodName(kMethodGetFiles, {marker}, KRWorkCapsule::kPriorityLow));
        EXPECT_TRUE(waitFor([&] { return jobNames().contains("getFiles " + marker); }));
        return jobNames().count("getFiles SH-T");
    };
    for (int i = 1; i <= 5; ++i) {
        // One more request at each of the five starts. The order has to stay on disk meanwhile,
        // and the user hears nothing yet.
        ASSERT_EQ(start(), i) << "start " << i;
        EXPECT_TRUE(activityClasses().isEmpty()) << "start " << i;
        EXPECT_TRUE(QFile::exists(order)) << "start " << i;
    }
    // The sixth start asks no more: the user is told which file was not restored, and
    // nothing of the order is left to ask from.
    EXPECT_EQ(start(), 5);
    ASSERT_EQ(activityClasses(), QStringList{"Activity.FileRestoreFailed"});
    EXPECT_EQ(allActivities().first().getArguments(), QVariant(QVariantList{target + "/r1"}));
    EXPECT_TRUE(QDir(KRRestoreOrder::folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // A seventh start neither asks nor tells the user again, because the order was removed
    // together with the message.
    EXPECT_EQ(start(), 5);
    EXPECT_EQ(activityClasses(), QStringList{"Activity.FileRestoreFailed"});
}

TEST_F(PushedOperationsTest, ARestoreOrderTooLargeToKeepIsToldToTheUser)
{
    cacheSubscription(subscription("SUB-T", "SH-T", root + "/restore", 1));
    LogRecorder log;
    // The order itself was not kept, so the manager has only the subscription id and the number of
    // files. The activity takes the folder from the cached subscription, and the number goes to
    // the log.
    manager->filesPutTooLarge("SUB-T", 5000);
    ASSERT_EQ(activityClasses(), QStringList{"Activity.FileRestoreFailed"});
    EXPECT_EQ(allActivities().first().getArguments(), QVariant(QVariantList{root + "/restore"}));
    EXPECT_TRUE(allActivities().first().getDisplayable());
    EXPECT_TRUE(log.holds(QStringLiteral("was refused whole after 5000 files")));
    // Without its subscription the user still hears that a restore failed.
    manager->filesPutTooLarge("SUB-UNKNOWN", 5000);
    // With no subscription to name a folder, another activity is shown in place of the one that
    // carries the path.
    EXPECT_EQ(activityClasses().last(), "Activity.FailedToDownloadFolder");
}
