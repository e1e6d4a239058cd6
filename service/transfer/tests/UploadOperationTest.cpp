/*
 * Runs file uploads against a simulated appliance and checks what arrives there, which activities
 * and problem files result, and what the counters and the monitor are told. The fixture starts the
 * simulator, points a servlet at it, switches to the test clock and only then starts the transfer
 * thread. The answers are scripted before an upload, which then runs on the test's own thread or
 * is pushed to the transfer thread while the test moves the clock by hand. Afterwards the
 * simulator's request log is read; it grows through a whole test, so loops over cases compare
 * against an earlier count. The tests that change owners and switch user need root.
 */
#include <gtest/gtest.h>

#include "core/records/MetadataInfo.h"
#include "platform/Clock.h"
#include "platform/FileCatalog.h"
#include "platform/Paths.h"
#include "service/core/KRActivityManager.h"
#include "service/protocol/ClientServlet.h"
#include "service/transfer/KRAppleDoubleBuilder.h"
#include "service/transfer/KRFileTransferOperationFactory.h"
#include "service/transfer/KRFileMonitorOperation.h"
#include "service/transfer/KRFileTransferProcessor.h"
#include "service/transfer/KRUploadOperation.h"
#include "service/transfer/tests/OperationTestSupport.h"
#include "service/transfer/tests/TransferTestSupport.h"
#include "service/transfer/tests/TransferThreadTestSupport.h"
#include "testing/ApplianceSimulator.h"
#include "testing/LogRecorder.h"
#include "testing/ProcessMemory.h"
#include "testing/QtPrinters.h"
#include "testing/WaitFor.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtEndian>

#include <curl/curl.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace {

// Shared by the simulator and the servlet: SetUp gives both the same key, and each new script is
// built with it again.
const QByteArray kKey = "upload key";
const QString kSubscription = QStringLiteral("SUB1");
// The owner of the backed-up folder of the permission tests: a user without an account.
constexpr uid_t kUser = 47311;
// Also given to a root-owned file of mode 0640, to show that reading by group is enough for an
// upload.
constexpr gid_t kGroup = 47311;

// Runs the steps as the user, in a child process; whether they all succeeded.
bool asUser(const std::function<bool()>& steps)
{
    // The child gets copies of the test's variables, so the steps can pass results back only
    // through the file system and the exit status.
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: once the user ID is dropped, the process may no longer change its
        // groups. All three IDs (real, effective, saved) are set, so the steps cannot return to
        // root. If a call fails, as it does when the tests don't run as root, the steps are
        // skipped and the child exits with 1.
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setresgid(kGroup, kGroup, kGroup) == 0 && ::setresuid(kUser, kUser, kUser) == 0;
        ::_exit(dropped && steps() ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a child ended by a signal and a non-zero exit all give false.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives empty bytes for a file that can't be opened, the same as for an empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the ASSERT macros need it; they leave only this function, and the calling
// test goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

class UploadOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulator comes first, since the servlet's URL and all one-time URLs are made from
        // its address.
        KAVRO_START_SIMULATOR(simulator, ApplianceSimulator::answering(true, kKey));
        ASSERT_TRUE(folder.isValid());
        servlet->setUrlAsString(simulator.url(QStringLiteral("/kavro/Session1")));
        servlet->setUserName(QStringLiteral("client-1"));
        servlet->setKey(kKey);
        setScript();
        // The manager is one instance for the whole process, so each test points it at a file in
        // its own temporary folder. Tests with several cases also empty it before each case.
        KRActivityManager::getInstance()->load(folder.filePath("Activities.data"), true);
        // Switched before the thread starts, and back only after TearDown has joined it, so the
        // thread runs on one clock for its whole life.
        Clock::useTestClock();
        processor.setOperationFactory(std::make_shared<KRDefaultFileTransferOperationFactory>());
        processor.setTransferLinks(links);
        processor.setClientServlet(servlet);
        processor.start();
        // A step other than 0 means that the thread has begun to wait. The shared kqueue is
        // checked only after that.
        ASSERT_TRUE(waitFor([&] { return processor.waitingStep() != 0; }));
        ASSERT_TRUE(processor.sharedKqueue());
    }
    void TearDown() override
    {
        // The thread is stopped and joined before the clock goes back and before the members it
        // uses are destroyed.
        processor.stop();
        processor.join();
        Clock::useSystemClock();
    }

    // Uploads by path ("/liaison/<name>": how each is answered) and the answers to the
    // metadata URL requests.
    void setScript(const QJsonObject& uploads = {}, const QJsonArray& metadataAnswers = {})
    {
        // The whole "methods" entry is replaced, so the script answers just this one method in its
        // own way. Without given answers a fresh URL is made, which raises metadataCount by one;
        // with given answers the counter stays as it is.
        QJsonObject script = ApplianceSimulator::answering(true, kKey);
        script["methods"] = QJsonObject {
            {"client.requestSetMetadataStream", metadataAnswers.isEmpty() ? QJsonArray {metadataURL()} : metadataAnswers}};
        script["uploads"] = uploads;
        simulator.setScript(script);
    }
    QJsonObject metadataURL()
    {
        // Each call hands out a new path: the first script, set in SetUp, gets "/liaison/meta-1"
        // and the next default one "/liaison/meta-2". A PUT can so be matched to the script that
        // allowed it.
        MetadataInfo answer;
        answer.setMetadataType(KRUploadOperation::kMetadataStreamType);
        answer.setLiaisonUrl(simulator.url(QStringLiteral("/liaison/meta-%1").arg(++metadataCount)));
        return QJsonObject {{"value", ApplianceSimulator::tagged(answer.hashtable())}};
    }

    // Everything is derived from the name. For "report.txt" the file lies directly in the
    // temporary folder, while the order says "docs/report.txt", the transaction is "T-report.txt"
    // and the contents go to "/liaison/data-report.txt".
    KRFileTransferInformation uploadRecord(const QString& name)
    {
        FileGetInfo order;
        order.setSubscriptionId(kSubscription);
        order.setRelpath(QStringLiteral("docs/") + name);
        order.setLiaisonUrl(simulator.url(QStringLiteral("/liaison/data-") + name));
        order.setTransaction(QStringLiteral("T-") + name);
        KRFileTransferInformation record;
        record.setTransferOperation(KRFileTransferInformation::Upload);
        record.setFilePath(folder.filePath(name));
        record.setFileGetInfo(order);
        record.setShareId(QStringLiteral("SHARE1"));
        record.setMonitorId(QStringLiteral("MON1"));
        // The change type, the monitor ID and the relative path come back in the completion record
        // that is checked for a 409 answer.
        record.setFileChangeType(2);
        return record;
    }

    // A file below the user's folder (by default "home"), as the handlers queue it: the
    // folder's path joined with the order's relative path, and the folder's owner.
    KRFileTransferInformation ownedRecord(const QString& relativePath, const QString& home = QStringLiteral("home"))
    {
        // Only the last part of the path goes into the URL: "docs/locked/inside" is sent to
        // "/liaison/data-inside". Files within one test therefore need different names.
        KRFileTransferInformation record = uploadRecord(QFileInfo(relativePath).fileName());
        // The order is changed in a copy, which must be set on the record again to count.
        FileGetInfo order = *record.fileGetInfo();
        order.setRelpath(relativePath);
        record.setFileGetInfo(order);
        record.setFilePath(folder.filePath(home + QLatin1Char('/') + relativePath));
        // uploadRecord sets no owner; the permission tests need one, as the upload is judged by
        // what this user and group may read.
        record.setOwnerId(kUser);
        record.setGroupId(kGroup);
        return record;
    }

    // One attempt on this thread, as the transfer thread would run it.
    std::shared_ptr<KRUploadOperation> upload(const QString& name)
    {
        return upload(uploadRecord(name));
    }
    std::shared_ptr<KRUploadOperation> upload(const KRFileTransferInformation& record)
    {
        // The action runs to its end before this returns, so a test can check the results at once.
        // It makes one attempt only, even if the operation then asks for a retry; tests of retries
        // call action() in a loop of their own.
        auto operation = KRUploadOperation::uploadOperation(record);
        operation->setFileTransferProcessor(&processor);
        operation->setClientServlet(servlet);
        operation->setServiceProxy(links->service);
        operation->setTransferManagerProxy(links->counters);
        operation->action();
        return operation;
    }

    // The finished PUTs, in order.
    QList<QJsonObject> puts(bool begun = false) const
    {
        // The log can hold an entry with a "phase" for a PUT that has begun and one without it for
        // a finished PUT. The flag chooses one kind, so that no request is counted twice.
        QList<QJsonObject> result;
        for (const QJsonObject& request : simulator.requests())
            if (request["method"].toString() == QLatin1String("PUT") && request.contains("phase") == begun)
                result << request;
        return result;
    }
    QStringList putPaths() const
    {
        QStringList paths;
        for (const QJsonObject& request : puts())
            paths << request["path"].toString();
        return paths;
    }
    // Gives the body of the first finished PUT to this path. The marker text keeps a body that was
    // never stored apart from one that is empty.
    QByteArray stored(const QString& path) const
    {
        for (const QJsonObject& request : puts())
            if (request["path"].toString() == path && request.contains("stored"))
                return readAll(request["stored"].toString());
        return QByteArray("<not stored>");
    }
    // The classes come in the manager's order, and tests compare the whole list, so an extra
    // activity fails them as well.
    static QStringList activityClasses()
    {
        QStringList classes;
        for (const KRActivityInfo& activity : KRActivityManager::getInstance()->getAllActivities())
            classes << activity.getClassId();
        return classes;
    }

    ApplianceSimulator simulator;
    QTemporaryDir folder;
    std::shared_ptr<ClientServlet> servlet = std::make_shared<ClientServlet>();
    // Tests with several cases put a new object here to begin with empty records. Operations built
    // afterwards use the new one, while the processor was given the first one in SetUp.
    std::shared_ptr<RecordingOperationLinks> links = std::make_shared<RecordingOperationLinks>();
    // Declared after the simulator, the servlet and the links, so it is destroyed before them.
    KRFileTransferProcessor processor;
    int metadataCount = 0;
};

} // namespace

TEST_F(UploadOperationTest, SendsTheMetadataStreamThenTheContentsByteExact)
{
    // Made before the upload so that it catches the upload's lines; they are searched for one-time
    // URLs at the end.
    LogRecorder log;
    const QString path = folder.filePath("report.txt");
    QByteArray contents;
    // Gives 118890 bytes: 5000 times the 20 characters of text, and 18890 digits. As each line has
    // its own number, lost or swapped parts would show.
    for (int i = 0; i < 5000; ++i)
        contents += QByteArray::number(i) + " line of the report\n";
    writeFile(path, contents);
    MacMetadata metadata;
    metadata.finderInfo = QByteArray("TEXTMSWD").leftJustified(32, '\0');
    metadata.resourceFork = QByteArray(3000, 'r');
    ASSERT_TRUE(FileCatalog::writeMetadata(QFile::encodeName(path), metadata));
    // The stream holds the access date too: fixed here, and the upload builds the stream
    // before it reads the contents, so building it here first gives the same bytes.
    const timespec times[2] = {{1600000000, 0}, {1500000000, 0}};
    // Done after the contents and the metadata are written, since writing would move the
    // modification date again. The first entry is the access time, the second the modification
    // time.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    QBuffer expected;
    // The expected stream comes from the same builder that the upload uses, so this proves exact
    // transport but not the format. The resource fork test below spells out the bytes by hand.
    KRAppleDoubleBuilder().buildForTargetFile(path, &expected);

    const auto operation = upload(QStringLiteral("report.txt"));

    EXPECT_TRUE(operation->wasTransferOk());
    EXPECT_EQ(putPaths(), (QStringList {"/liaison/meta-1", "/liaison/data-report.txt"}));
    EXPECT_EQ(stored("/liaison/meta-1"), expected.data());
    EXPECT_EQ(stored("/liaison/data-report.txt"), contents);
    // Small bodies go without waiting for the appliance's "100 Continue".
    for (const QJsonObject& put : puts())
        EXPECT_TRUE(put["expect"].isNull()) << put["path"].toString().toStdString();
    // The metadata URL was asked for this file of the order.
    QVariantMap request;
    // Keeps the last matching request; at this point only one file has been uploaded.
    for (const QJsonObject& r : simulator.requests())
        if (r["method"].toString() == QLatin1String("client.requestSetMetadataStream"))
            request = ApplianceSimulator::untagged(r["params"]).toList().value(0).toMap();
    EXPECT_EQ(request.value(METADATAINFO_METADATA_TYPE), QVariant(3));
    EXPECT_EQ(request.value(METADATAINFO_INFO), QVariant(QVariantMap {{"dummy", "dummy"}}));
    EXPECT_EQ(request.value(METADATAINFO_RELPATH), QVariant("docs/report.txt"));
    EXPECT_EQ(request.value(METADATAINFO_TRANSACTION), QVariant("T-report.txt"));
    EXPECT_EQ(request.value(METADATAINFO_SHARE_ID), QVariant("SHARE1"));
    // Sent means nothing for the counters yet, and the stream left no file behind.
    EXPECT_EQ(links->counters->completed(), QStringList());
    EXPECT_EQ(links->service->recorded(), QStringList());
    // The folder itself must be missing, which is stricter than being empty: the stream may not
    // pass through a temporary file that leaves its folder behind.
    EXPECT_FALSE(QFileInfo::exists(Paths::location(Paths::DaemonTemporaryFolder)));

    // A symbolic link is sent as its target text.
    ASSERT_EQ(::symlink("../elsewhere/target", QFile::encodeName(folder.filePath("link")).constData()), 0);
    // The target need not exist, because the text of the link is sent and not the file it points
    // to.
    EXPECT_TRUE(upload(QStringLiteral("link"))->wasTransferOk());
    EXPECT_EQ(stored("/liaison/data-link"), QByteArray("../elsewhere/target"));

    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("/liaison/"))) << line.toStdString();
}

TEST_F(UploadOperationTest, LargeFilesShowABackingUpActivityWhileTheyAreSent)
{
    // Must be in place before the first upload, as the events of the activities are read from it.
    InstalledTransferBridge installed;
    // The limit is 10 MiB, 10485760 bytes: a file of exactly this size is sent without an
    // activity, and one byte more brings one. The case with status 500 shows that the activity is
    // also taken away after a failure.
    const struct {
        qint64 size;
        int status;
        bool announced;
    } cases[] = {
        {10485760, 201, false},
        {10485761, 201, true},
        {10485761, 500, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("big-%1").arg(++n);
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the size without writing any data, which keeps these cases quick; the contents read
        // as zeros.
        ASSERT_TRUE(file.resize(c.size));
        file.close();
        setScript(c.status == 201 ? QJsonObject {} : QJsonObject {{"/liaison/data-" + name, QJsonObject {{"http", c.status}}}});
        // Events of the case before would otherwise satisfy the checks of this one.
        installed.bridge->clear();

        upload(name);

        const QStringList events = installed.bridge->events();
        EXPECT_EQ(events.contains(QStringLiteral("newActivityAvailable: Activity.FileBackingUp")), c.announced) << n;
        // The ID after the colon differs from run to run, so only its presence is matched. A
        // result of -1 means that no removal was reported.
        const qsizetype removed = events.indexOf(QRegularExpression("^removeFileBackingUpActivity: .+"));
        EXPECT_EQ(removed >= 0, c.announced) << n;
        EXPECT_FALSE(activityClasses().contains(QStringLiteral("Activity.FileBackingUp"))) << n;
        // The size is compared only where the appliance took the body; a refused one need not have
        // been read to its end.
        if (c.status == 201) {
            EXPECT_EQ(puts().last()["size"].toInteger(), c.size) << n;
        }
        // A large body waits for the appliance's go-ahead.
        EXPECT_EQ(puts().last()["expect"].toString(), QStringLiteral("100-continue")) << n;
    }
}

TEST_F(UploadOperationTest, FailuresBecomeActivitiesProblemFilesAndCompletedFiles)
{
    LogRecorder log;
    // A fault in place of the metadata URL. Fault 2 only drops the metadata stream, and the
    // contents are still sent; fault 7 ends the upload before any PUT.
    const QJsonObject fault2 {{"fault", QJsonArray {2, "Monitor not found"}}};
    const QJsonObject fault7 {{"fault", QJsonArray {7, "Busy"}}};
    enum Kind { File, Missing, Folder };
    // The same status means different things in the two steps. A 409 for the contents is no
    // failure: no activity, no problem file, and the service is told that the file is completed. A
    // 409 for the metadata stream is a failure, and the contents are then not sent at all.
    const struct {
        const char* name;
        Kind kind;
        int metadataStatus; // 0: stored
        // 0 leaves the PUT to the simulator's usual answer.
        int dataStatus;
        QJsonObject metadataAnswer; // empty: a URL
        QString activity;           // empty: none
        // Whether the monitor's state for the file must be reset. It is compared both ways, so a
        // reset in another case is an error too.
        bool reset;
        // "META" stands for the metadata URL of the case, whose number is known only once the
        // script is set.
        QStringList puts;
    } cases[] = {
        {"conflict", File, 0, 409, {}, {}, false, {"META", "/liaison/data-conflict"}},
        {"gone", File, 0, 404, {}, "Activity.FileBackedUpFailedKavroLocNotFound", true, {"META", "/liaison/data-gone"}},
        {"refused", File, 409, 0, {}, "Activity.FileBackedUpFailed", false, {"META"}},
        {"nomonitor", File, 0, 0, fault2, {}, false, {"/liaison/data-nomonitor"}},
        {"busy", File, 0, 0, fault7, "Activity.FileBackedUpFailedKavroCommError", false, {}},
        {"missing", Missing, 0, 0, {}, "Activity.FileBackedUpFailedFileNotPresent", false, {}},
        {"folder", Folder, 0, 0, {}, "Activity.FileBackedUpFailedFileNotPresent", false, {}},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        if (c.kind == File)
            writeFile(folder.filePath(name), "contents of " + name.toUtf8());
        if (c.kind == Folder) {
            ASSERT_TRUE(QDir().mkdir(folder.filePath(name)));
        }
        QJsonObject uploads;
        // The URL is made by the setScript call below, so its number is foretold here. SetUp took
        // meta-1, "conflict" gets meta-2 and "gone" meta-3, so the 409 of "refused" is set on
        // meta-4.
        if (c.metadataStatus)
            uploads[QStringLiteral("/liaison/meta-%1").arg(metadataCount + 1)] = QJsonObject {{"http", c.metadataStatus}};
        if (c.dataStatus)
            uploads["/liaison/data-" + name] = QJsonObject {{"http", c.dataStatus}};
        setScript(uploads, c.metadataAnswer.isEmpty() ? QJsonArray {} : QJsonArray {c.metadataAnswer});
        const qsizetype putsBefore = puts().size();
        // Activities and records are emptied so that the checks below can compare whole lists.
        KRActivityManager::getInstance()->removeAllActivities();
        links = std::make_shared<RecordingOperationLinks>();

        const auto operation = upload(name);

        QStringList sent;
        for (const QJsonObject& request : puts().mid(putsBefore))
            sent << request["path"].toString();
        QStringList expected = c.puts;
        // By now metadataCount is the number that this case's script handed out. The fault cases
        // made no URL, but their lists hold no "META" either.
        expected.replaceInStrings(QStringLiteral("META"), QStringLiteral("/liaison/meta-%1").arg(metadataCount));
        EXPECT_EQ(sent, expected);
        // None of these endings is worth another attempt, unlike the 500 and the cut connection of
        // the next test.
        EXPECT_FALSE(operation->needsRetry());
        // Nothing is counted as completed here by the upload itself, not even for the 409, whose
        // completion goes to the service instead.
        if (c.activity.isEmpty()) {
            EXPECT_EQ(activityClasses(), QStringList());
            EXPECT_EQ(links->counters->completed(), QStringList());
            EXPECT_EQ(links->service->problems().size(), 0);
        } else {
            EXPECT_FALSE(operation->wasTransferOk());
            EXPECT_EQ(activityClasses(), QStringList {c.activity});
            EXPECT_EQ(KRActivityManager::getInstance()->getAllActivities().value(0).getArguments(),
                      QVariant(QVariantList {folder.filePath(name)}));
            // A file that failed for good still counts as completed, under its relative path, and
            // leaves exactly one problem file with the activity's class as its description.
            EXPECT_EQ(links->counters->completed(), QStringList {"docs/" + name});
            ASSERT_EQ(links->service->problems().size(), 1);
            const KRProblemFileInfo problem = links->service->problems().first();
            EXPECT_EQ(problem.getFilePath(), folder.filePath(name));
            EXPECT_EQ(problem.getProblemType(), KRProblemFileInfo::BackupFailed);
            EXPECT_EQ(problem.getSubscriptionId(), kSubscription);
            EXPECT_EQ(problem.getBackupFailedDescription(), c.activity);
        }
        EXPECT_EQ(links->service->recorded().contains("resetFileBackupState " + folder.filePath(name) + " " + kSubscription),
                  c.reset);
        if (c.dataStatus == 409) {
            EXPECT_EQ(links->service->completed(),
                      (QVariantList {QVariantMap {{"changeType", 2}, {"monId", "MON1"}, {"relPath", "docs/conflict"}}}));
        }
        if (QString::fromUtf8(c.name) == QLatin1String("gone")) {
            EXPECT_EQ(operation->httpErrorCode(), 404); // the transfer thread pauses on it
        if (QString::fromUtf8(c.name) == QLatin1String("nomonitor")) {
            EXPECT_EQ(stored("/liaison/data-nomonitor"), QByteArray("contents of nomonitor"));
        }
        }
    }
    // The one-time URLs appear in no log line, not even in the failures' records.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("/liaison/"))) << line.toStdString();
}

TEST_F(UploadOperationTest, AnApplianceFaultOrACutConnectionIsTriedAgainThenHandedBackToTheMonitor)
{
    // Both are retried alike and differ only in the last activity: a 500 is reported as a full
    // disk, a cut connection as the plain failure.
    const struct {
        const char* name;
        QJsonObject dataAction;
        QString finalActivity;
    } cases[] = {
        {"full", QJsonObject {{"http", 500}}, "Activity.FileBackedUpFailedKavroDiskFull"},
        {"cut", QJsonObject {{"drop", 4}}, "Activity.FileBackedUpFailed"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        writeFile(folder.filePath(name), "contents of " + name.toUtf8());
        setScript(QJsonObject {{"/liaison/data-" + name, c.dataAction}}, QJsonArray {});
        KRActivityManager::getInstance()->removeAllActivities();
        links = std::make_shared<RecordingOperationLinks>();

        // As the transfer thread runs it: again while it asks for it, three attempts in all.
        auto operation = KRUploadOperation::uploadOperation(uploadRecord(name));
        operation->setFileTransferProcessor(&processor);
        operation->setClientServlet(servlet);
        operation->setServiceProxy(links->service);
        operation->setTransferManagerProxy(links->counters);
        int attempts = 0;
        // The same operation object is run again, since it keeps the number of its attempts. The
        // bound of 5 lies above the expected 3, so an operation that never stops asking gives a
        // wrong count instead of an endless loop.
        do {
            operation->action();
            ++attempts;
        } while (operation->needsRetry() && attempts < 5);

        EXPECT_EQ(attempts, 3);
        EXPECT_FALSE(operation->wasTransferOk());
        // Three attempts leave three activities: a retry notice after the first and the second,
        // and the final failure after the third.
        EXPECT_EQ(activityClasses(), (QStringList {"Activity.FileBackupRetry", "Activity.FileBackupRetry", c.finalActivity}));
        // Counted once, after the last attempt, and not once for each attempt.
        EXPECT_EQ(links->counters->completed(), QStringList {"docs/" + name});
        EXPECT_EQ(links->service->problems().size(), 1);
        // Nothing is lost: the monitor is to back the file up again.
        EXPECT_TRUE(links->service->recorded().contains("resetFileBackupState " + folder.filePath(name) + " " + kSubscription));
    }
}

TEST_F(UploadOperationTest, AFileWrittenDuringItsUploadIsRetriedTwiceThenFails)
{
    const QString name = QStringLiteral("busy.log");
    const QString path = folder.filePath(name);
    writeFile(path, QByteArray(200000, 'a'));
    // The appliance reads nothing for a while: the transfer is still going on when the
    // file is written to.
    setScript(QJsonObject {{"/liaison/data-" + name, QJsonObject {{"hold", 8}}}}, QJsonArray {metadataURL()});
    // This runs on the real transfer thread, because the pause between attempts and the watch on
    // the file are part of what is tested.
    processor.pushJob(uploadRecord(name), KRTransferThread::UploadJob);

    QList<double> starts;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Moves the test clock while the thread waits, until the next attempt has begun.
        int steps = 0;
        // The count of begun PUTs is compared with the attempt's number, so each attempt must add
        // exactly one such entry. The loop gives up after 40 steps of the clock.
        while (puts(true).size() < attempt && steps < 40) {
            const quint64 step = processor.waitingStep();
            // The thread is busy and not waiting on the clock. Moving the clock now would add time
            // that it never waited for and spoil the measured pauses, so this waits in real time.
            if (step == 0) {
                waitFor([&] { return processor.waitingStep() != 0 || puts(true).size() >= attempt; }, 10000);
                continue;
            }
            // One step at a time: the clock moves again only when the thread has begun another
            // wait or the next PUT has started.
            Clock::advance(KRFileTransferProcessor::kWaitStepSeconds);
            ++steps;
            waitFor([&] { return processor.waitingStep() != step || puts(true).size() >= attempt; }, 10000);
        }
        ASSERT_EQ(puts(true).size(), attempt);
        // Test clock time. It stands still unless the loop above moves it, so the differences can
        // be compared exactly with 10.0.
        starts << Clock::monotonicSeconds();
        QFile file(path);
        // Written while the appliance holds the PUT back, so the change falls within the transfer.
        // Appending keeps the same file, the one that the upload has open.
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more");
        file.close();
        // The attempt must have ended, with the thread waiting again, before the next round moves
        // the clock.
        ASSERT_TRUE(waitFor([&] { return processor.waitingStep() != 0; }, 10000));
    }
    ASSERT_TRUE(waitFor([&] { return !processor.currentJob(); }, 10000));

    EXPECT_EQ(starts[1] - starts[0], 10.0);
    EXPECT_EQ(starts[2] - starts[1], 10.0);
    EXPECT_EQ(activityClasses(), (QStringList {"Activity.FileBackupRetry", "Activity.FileBackupRetry",
                                               "Activity.FileBackedUpFailedFileChanged"}));
    ASSERT_EQ(links->service->problems().size(), 1);
    EXPECT_EQ(links->service->problems().first().getProblemType(), KRProblemFileInfo::BackupFailed);
    EXPECT_EQ(links->counters->completed(), QStringList {"docs/" + name});
    // No fourth attempt follows.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(stepTransferThread(processor));
    EXPECT_EQ(puts(true).size(), 3);
}

TEST_F(UploadOperationTest, AStalledTransferIsAbortedAndCountsAsTimedOut)
{
    KRUploadOperation operation(uploadRecord(QStringLiteral("stalled")));
    // Starts from 500 transferred bytes, so that the first report of 500 already counts as idle.
    // The reports up to kIdleLimit return 0, and the one after it returns -1.
    operation.setTransferredSize(500);
    for (quint32 i = 0; i < KRUploadOperation::kIdleLimit; ++i)
        ASSERT_EQ(operation.handleReadProgress(500), 0) << i;
    EXPECT_EQ(operation.idleCount(), KRUploadOperation::kIdleLimit);
    EXPECT_EQ(operation.handleReadProgress(500), -1);
    // curl gives this code whenever a callback stops a transfer. The idle count tells a stall,
    // which is tried again, from a purge, which is not.
    EXPECT_EQ(operation.failureReasonForResult(CURLE_ABORTED_BY_CALLBACK), KRUploadOperation::TimedOut);
    EXPECT_TRUE(operation.needsRetry());
    // Any progress starts the idle count again, even a single byte.
    operation.setTransferredSize(501);
    EXPECT_EQ(operation.idleCount(), 0u);

    // Each failure reason has its activity; anything else is the plain failure.
    const QStringList expected {
        "Activity.FileBackedUpFailed", "Activity.FileBackedUpFailedOfNetworkError",
        "Activity.FileBackedUpFailedKavroDiskFull", "Activity.FileBackedUpFailedKavroCommError",
        "Activity.FileBackedUpFailedFileNotPresent", "Activity.FileBackedUpFailedOperationTimedOut",
        "Activity.FileBackedUpFailedFileCannotBeOpen", "Activity.FileBackedUpFailedFileChanged",
        "Activity.FileBackedUpFailedKavroLocNotFound", "Activity.FileBackedUpFailed"};
    // The index is the reason's number: 2 is the full disk, 8 the location that was not found. 9
    // gives the same activity as 0. A new reason has to be added to the list at its own number.
    for (int reason = 0; reason < expected.size(); ++reason) {
        const KRException failure(KRTransferOperationException, "x", {{KRUploadOperation::kFailureReasonKey, reason}});
        EXPECT_EQ(operation.activityFromException(failure).getClassId(), expected[reason]) << reason;
    }
    // An exception of another kind carries no reason, and still has to give an activity.
    EXPECT_EQ(operation.activityFromException(KRException("AppleDouble Exception", "x")).getClassId(),
              QStringLiteral("Activity.FileBackedUpFailed"));
}

TEST_F(UploadOperationTest, APurgedUploadEndsWithoutActivityOrProblemFileButCountsAsDone)
{
    writeFile(folder.filePath("purged"), "contents");
    auto operation = KRUploadOperation::uploadOperation(uploadRecord(QStringLiteral("purged")));
    operation->setFileTransferProcessor(&processor);
    operation->setClientServlet(servlet);
    operation->setServiceProxy(links->service);
    operation->setTransferManagerProxy(links->counters);
    // Set before the action, so the operation finds itself cancelled from the start.
    operation->setCancelledFlag(true);

    operation->action();

    EXPECT_FALSE(operation->wasTransferOk());
    EXPECT_FALSE(operation->needsRetry());
    EXPECT_EQ(operation->CURLcode(), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(activityClasses(), QStringList());
    EXPECT_EQ(links->service->recorded(), QStringList());
    // The counters must still hear of the file, or it would stay open in their count although no
    // further attempt comes.
    EXPECT_EQ(links->counters->completed(), QStringList {"docs/purged"});
}

// The service reads as root for the folder's owner: a folder of the way swapped for a link
// between the scan and the upload, a file the owner may not read, or one in a folder the
// owner may not enter, is refused, and nothing of it reaches the appliance.
TEST_F(UploadOperationTest, OnlyWhatTheFolderOwnerMayReadBelowTheFolderIsSent)
{
    const QString home = folder.filePath("home");
    const QString vault = folder.filePath("vault"); // root's own, 0700
    ASSERT_TRUE(QDir().mkpath(home + "/docs/locked") && QDir().mkpath(vault));
    // "locked" is left out on purpose and stays root's, as do the files written below until their
    // owner is changed.
    for (const QString& path : {home, home + "/docs"})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kUser, kGroup), 0);
    // QTemporaryDir makes its folder with mode 0700. The user has to pass through it for the steps
    // in the child process, and for any of the uploads to be allowed.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(vault).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home + "/docs/locked").constData(), 0700), 0);
    writeFile(vault + "/secret", "root's secret");
    // Only the folder around this file is closed to the user, so the refusal has to come from
    // checking the way and not just the file.
    writeFile(home + "/docs/locked/inside", "inside a folder only root may enter");
    writeFile(home + "/docs/rootonly", "root's file in the user's folder");
    writeFile(home + "/docs/group", "readable by the user's group");
    ASSERT_EQ(::chmod(QFile::encodeName(home + "/docs/rootonly").constData(), 0600), 0);
    // The user is neither the owner nor covered by the rights of others, so the group's read right
    // is what lets this file be sent.
    ASSERT_EQ(::chown(QFile::encodeName(home + "/docs/group").constData(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home + "/docs/group").constData(), 0640), 0);
    ASSERT_TRUE(asUser([&] {
        // The user's own file, seen by the scan, whose folder she then swaps for a link to
        // the root-only folder.
        const QByteArray swapped = QFile::encodeName(home + "/swapped");
        // After the swap "home/swapped" is a link to the vault, so the queued path
        // "swapped/secret" leads to root's file, while the user's own empty "secret" lies in
        // "swapped.old". Making a link needs no rights to its target.
        return ::mkdir(swapped.constData(), 0755) == 0 &&
               ::close(::open((swapped + "/secret").constData(), O_CREAT | O_WRONLY, 0600)) == 0 &&
               ::rename(swapped.constData(), (swapped + ".old").constData()) == 0 &&
               ::symlink(QFile::encodeName(vault).constData(), swapped.constData()) == 0 &&
               ::close(::open(QFile::encodeName(home + "/docs/mine").constData(), O_CREAT | O_WRONLY, 0600)) == 0 &&
               ::write(::open(QFile::encodeName(home + "/docs/mine").constData(), O_WRONLY), "mine", 4) == 4;
    }));

    const struct {
        const char* relativePath;
        bool sent;
    } cases[] = {
        {"swapped/secret", false},
        {"docs/rootonly", false},
        {"docs/locked/inside", false},
        {"docs/group", true},
        {"docs/mine", true},
    };
    for (const auto& c : cases) {
        const QString relativePath = QString::fromUtf8(c.relativePath);
        SCOPED_TRACE(c.relativePath);
        KRActivityManager::getInstance()->removeAllActivities();
        const qsizetype putsBefore = puts().size();
        // Hands out a new metadata URL for each case.
        setScript();

        const auto operation = upload(ownedRecord(relativePath));

        const QString data = "/liaison/data-" + QFileInfo(relativePath).fileName();
        EXPECT_EQ(operation->wasTransferOk(), c.sent);
        if (c.sent) {
            // Two PUTs make a full upload: the metadata stream and then the contents.
            EXPECT_EQ(puts().size(), putsBefore + 2);
            EXPECT_EQ(stored(data), readAll(home + "/" + relativePath));
        } else {
            // The refusal comes before the first PUT, so not even the Finder information of the
            // file is sent.
            EXPECT_EQ(puts().size(), putsBefore);
            EXPECT_EQ(activityClasses(), QStringList {"Activity.FileBackedUpFailedFileCannotBeOpen"});
        }
    }
    // Nothing of root's reached the appliance at all.
    for (const QJsonObject& request : simulator.requests())
        EXPECT_FALSE(request["path"].toString().endsWith("secret")) << request["path"].toString().toStdString();
}

// The backed-up folder itself is reached from "/" as its owner would: a folder above it
// that the owner may not search, or a link on its way, keeps its files from being sent.
TEST_F(UploadOperationTest, TheFolderIsReachedFromTheTopWithoutALinkAndWithItsOwnersSearchRight)
{
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    // mkpath also makes the folder above the home, and that one stays root's: only the home and
    // its "docs" are given to the user.
    const auto makeHome = [&](const QString& home) {
        ASSERT_TRUE(QDir().mkpath(home + "/docs"));
        for (const QString& path : {home, home + "/docs"})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kUser, kGroup), 0);
        writeFile(home + "/docs/file", "the user's file");
        ASSERT_EQ(::chown(QFile::encodeName(home + "/docs/file").constData(), kUser, kGroup), 0);
    };
    makeHome(folder.filePath("open/home")); // "open" is root's, 0755
    makeHome(folder.filePath("vault/home")); // "vault" is root's, 0700
    ASSERT_EQ(::chmod(QFile::encodeName(folder.filePath("vault")).constData(), 0700), 0);
    // "alias/home" is the same folder as "open/home", which may be sent, so the link on the way is
    // the only reason for refusing it.
    ASSERT_EQ(::symlink("open", QFile::encodeName(folder.filePath("alias")).constData()), 0);

    // The file and its rights are alike in all three cases; what differs is the way down to the
    // home.
    const struct {
        const char* home;
        bool sent;
    } cases[] = {
        {"open/home", true},
        {"vault/home", false},
        {"alias/home", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        KRActivityManager::getInstance()->removeAllActivities();
        const qsizetype putsBefore = puts().size();
        setScript();

        const auto operation = upload(ownedRecord(QStringLiteral("docs/file"), QString::fromUtf8(c.home)));

        EXPECT_EQ(operation->wasTransferOk(), c.sent);
        EXPECT_EQ(puts().size(), putsBefore + (c.sent ? 2 : 0));
        if (!c.sent) {
            EXPECT_EQ(activityClasses(), QStringList {"Activity.FileBackedUpFailedFileCannotBeOpen"});
        }
    }
}

// The watch of an upload is on the file it opened: a file put in its place between the
// open and the watch does not hide a change of the opened one, and counts as a change.
TEST_F(UploadOperationTest, TheWatchIsOnTheOpenedFileEvenWhenItsNameIsTakenMeanwhile)
{
    // A swapped name counts as a change even if nobody writes to the opened file: the uploaded
    // contents are then no longer those found under the name.
    const struct {
        const char* name;
        bool swapped;       // another file takes the name after the open, before the watch
        bool openedWritten; // the opened file is written once the watch is in place
        bool triggered;
    } cases[] = {
        {"quiet", false, false, false},
        {"written", false, true, true},
        {"swapped", true, false, true},
        {"swappedwritten", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray name = c.name;
        const QByteArray path = QFile::encodeName(folder.path()) + '/' + name;
        writeFile(QString::fromUtf8(path), "opened");
        writeFile(QString::fromUtf8(path + ".other"), "other");
        const int folderFd = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY);
        // Opened relative to the folder, and also for writing, so that the test can later change
        // this very file after its name has gone to another one.
        const int fileFd = ::openat(folderFd, name.constData(), O_RDWR);
        ASSERT_GE(fileFd, 0);
        if (c.swapped) {
            // The rename puts the other file under the name. The opened file loses its name but
            // lives on through fileFd.
            ASSERT_EQ(::rename((path + ".other").constData(), path.constData()), 0);
        }
        KRUploadOperation upload(uploadRecord(QString::fromUtf8(name)));
        KRFileMonitorOperation monitor;
        monitor.setTransferProcessor(&processor);
        monitor.setUploadOperation(&upload);

        // The monitor gets both the open file and its name in the folder, which lets it notice
        // that the two no longer belong together.
        monitor.monitorFile(folderFd, name, fileFd, QString::fromUtf8(path));
        if (c.openedWritten) {
            ASSERT_EQ(::write(fileFd, "more", 4), 4);
        }
        // The result is read only after the watch has ended, and so covers everything up to this
        // point.
        monitor.stop();

        EXPECT_EQ(monitor.wasTriggered(), c.triggered);
        ::close(fileFd);
        ::close(folderFd);
    }
}

// The resource fork goes from its side file to the appliance in blocks: the whole stream
// arrives exactly, and the upload holds no more of it than one block.
TEST_F(UploadOperationTest, AResourceForkOfAnySizeIsStreamedFromItsSideFile)
{
    const QString path = folder.filePath("forked");
    writeFile(path, "data fork");
    // The side file of Finder info and a 200 MB fork is, byte for byte, the stream the
    // appliance gets: the same entries in the same order.
    constexpr quint32 kForkSize = 200u * 1024 * 1024;
    // Written out by hand, so that the format is checked without the builder. The fixed part has 8
    // + 16 + 2 = 26 bytes, and its last two give the number of entries, 2.
    QByteArray head = QByteArray::fromHex("0005160700020000") + QByteArray(16, '\0') + QByteArray::fromHex("0002");
    // Each entry has three 4-byte numbers: ID, offset and length. Two entries after the 26 bytes
    // end at 50, which is 0x32, where the 32 bytes of Finder info begin.
    head += QByteArray::fromHex("00000009" "00000032" "00000020");
    // The fork starts at 50 + 32 = 82, which is 0x52. Its length 209715200 is c800000 in hex,
    // padded to 0c800000 to fill four bytes.
    head += QByteArray::fromHex("00000002" "00000052") + QByteArray::fromHex(QByteArray::number(kForkSize, 16).rightJustified(8, '0'));
    head += QByteArray("TEXTMSWD").leftJustified(32, '\0');
    ASSERT_EQ(head.size(), 82);
    // Hashed block by block, so that the test itself never holds the 200 MB that it looks for in
    // the upload.
    QCryptographicHash expected(QCryptographicHash::Sha1);
    {
        // The file is closed at the end of this block, so all of it is written and the buffer is
        // freed before the memory is measured.
        QFile side(folder.filePath("._forked"));
        ASSERT_TRUE(side.open(QIODevice::WriteOnly));
        ASSERT_EQ(side.write(head), head.size());
        expected.addData(head);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (quint32 at = 0; at < kForkSize; at += quint32(block.size())) {
            // Each 4-byte word is made from its own position. The factor is odd, so no two
            // positions give the same word, and a block that is lost, repeated or out of order
            // changes the hash.
            for (qsizetype i = 0; i < block.size(); i += 4)
                qToBigEndian(quint32(at + i) * 2654435761u, block.data() + i);
            ASSERT_EQ(side.write(block), block.size());
            expected.addData(block);
        }
    }

    // The process's peak memory, counted from here on.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing 5 here sets the process's peak memory back to what it uses now; without it
    // the peak of earlier tests could hide a rise.
    ASSERT_TRUE(clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1);
    // QFile buffers the write, so closing is what makes sure the reset has happened before the
    // first reading is taken.
    clearRefs.close();
    const qint64 before = peakMemoryKiB();

    const auto operation = upload(QStringLiteral("forked"));

    // A fork held whole would raise the peak by its 200 MB at least.
    EXPECT_LT(peakMemoryKiB() - before, 32 * 1024);
    ASSERT_TRUE(operation->wasTransferOk());
    EXPECT_EQ(putPaths(), (QStringList {"/liaison/meta-1", "/liaison/data-forked"}));
    QString storedStream;
    for (const QJsonObject& request : puts())
        if (request["path"].toString() == QLatin1String("/liaison/meta-1"))
            storedStream = request["stored"].toString();
    QFile sent(storedStream);
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    // The 82 bytes of the head and the fork make 209715282 bytes, so nothing was added or left
    // out.
    EXPECT_EQ(sent.size(), qint64(head.size()) + kForkSize);
    QCryptographicHash received(QCryptographicHash::Sha1);
    // Reads the stored stream from the file piece by piece; stored() would load it whole.
    ASSERT_TRUE(received.addData(&sent));
    EXPECT_EQ(received.result().toHex(), expected.result().toHex());
    EXPECT_EQ(stored("/liaison/data-forked"), QByteArray("data fork"));
}
