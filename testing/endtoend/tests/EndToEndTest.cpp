// The suite end to end: the real KavroService and KavroMonitor back up a folder into the
// storing appliance simulator, follow its changes, and restore it into a new folder.
#include "testing/endtoend/BackupRigFixture.h"

#include "core/util/NSCatFileManager.h"
#include "platform/FileCatalog.h"
#include "platform/Paths.h"
#include "testing/PrivateMount.h"
#include "testing/WaitFor.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The form paths travel in: composed, with the characters another system's names cannot
// hold escaped.
QString wireForm(const QString& path)
{
    return NSCatFileManager::convertToWindowsLegalPath(path);
}

QString composed(const QString& path)
{
    return path.normalized(QString::NormalizationForm_C);
}

bool sameContents(const QString& first, const QString& second)
{
    QFile a(first), b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    while (!a.atEnd())
        if (a.read(1 << 20) != b.read(1 << 20))
            return false;
    return true;
}

// A symbolic link's target text; null for anything else.
QByteArray linkText(const QString& path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QByteArray() : QByteArray(buffer, length);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The relative paths of the files and links below a folder, side files left out.
QStringList filesBelow(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).fileName().startsWith(QLatin1String("._")))
            found << QDir(root).relativeFilePath(path);
    }
    found.sort();
    return found;
}

QStringList sortedIn(QStringList paths, QString (*form)(const QString&))
{
    for (QString& path : paths)
        path = form(path);
    paths.sort();
    return paths;
}

class EndToEnd : public BackupRigFixture {
protected:
    // Every listed file of the folder stored under its path, with the same data; waits
    // until it is so or the time is up.
    bool waitForStored(const QString& folder, const QStringList& files, int milliseconds)
    {
        const QStringList expected = sortedIn(files, wireForm);
        return rig.waitUntil(
            [&] {
                const BackupRig::Backup backup = rig.backupOf(folder);
                return !backup.shareId.isEmpty() && rig.simulator().storedFiles(backup.shareId).keys() == expected;
            },
            testBudget(milliseconds));
    }

    // What the appliance holds of the folder against what it should: for failure messages.
    std::string storedAgainst(const QString& folder, const QStringList& files)
    {
        const QStringList stored = rig.simulator().storedFiles(rig.backupOf(folder).shareId).keys();
        const QStringList expected = sortedIn(files, wireForm);
        QStringList missing, extra;
        for (const QString& path : expected)
            if (!stored.contains(path))
                missing << path;
        for (const QString& path : stored)
            if (!expected.contains(path))
                extra << path;
        return QStringLiteral("missing: %1\nnot expected: %2\nlogs: %3")
            .arg(missing.join(", "), extra.join(", "), rig.logFolder())
            .toStdString();
    }

    QStringList activities(const QString& classId)
    {
        QStringList arguments;
        for (const QJsonObject& activity : rig.activities())
            if (activity.value("classId").toString() == classId)
                arguments << activity.value("arguments").toArray().first().toString();
        return arguments;
    }
};

TEST_F(EndToEnd, AFolderIsBackedUpFollowedAndRestored)
{
    QTemporaryDir workspace;
    const QString source = workspace.filePath("Documents");
    const QStringList files = BackupRig::makeSampleFolder(source, 300, true);
    ASSERT_EQ(files.size(), 310);

    // Backup: every file's data and metadata, byte-exact.
    ASSERT_EQ(rig.runClient({"add-folder", source}), 0);
    ASSERT_TRUE(waitForStored(source, files, 240000)) << storedAgainst(source, files);
    const BackupRig::Backup backup = rig.backupOf(source);
    const QMap<QString, ApplianceSimulator::StoredFile> stored = rig.simulator().storedFiles(backup.shareId);
    for (const QString& relpath : files) {
        const QString local = source + '/' + relpath;
        const ApplianceSimulator::StoredFile file = stored.value(wireForm(relpath));
        // A link travels as its target text.
        if (!linkText(local).isNull())
            EXPECT_EQ(contents(file.data), linkText(local));
        else
            EXPECT_TRUE(sameContents(file.data, local)) << relpath.toStdString();
        const std::optional<MacMetadata> metadata = FileCatalog::readMetadata(QFile::encodeName(local));
        ASSERT_TRUE(metadata);
        if (metadata->isEmpty())
            continue;
        const std::optional<MacMetadata> sent = FileCatalog::decodeAppleDouble(contents(file.metadata));
        ASSERT_TRUE(sent) << relpath.toStdString();
        EXPECT_EQ(sent->finderInfo, metadata->finderInfo) << relpath.toStdString();
        EXPECT_EQ(sent->resourceFork, metadata->resourceFork) << relpath.toStdString();
        EXPECT_EQ(sent->fileInfo, metadata->fileInfo) << relpath.toStdString();
    }
    EXPECT_EQ(stored.value("sparse.bin").size, (qint64(1) << 31) + 1);

    // The history database agrees, and the client saw the files and the folder completed.
    EXPECT_TRUE(rig.waitUntil(
        [&] {
            const QMap<QString, int> rows = rig.historyRows();
            return rows.size() >= files.size() && std::all_of(rows.begin(), rows.end(), [](int state) { return state == 3; });
        },
        testBudget(30000)));
    EXPECT_TRUE(rig.waitUntil([&] { return activities("Activity.FileBackedUp").size() >= files.size(); },
                              testBudget(30000)));
    EXPECT_TRUE(rig.waitUntil(
        [&] {
            const QList<QJsonObject> events = rig.events();
            return std::any_of(events.begin(), events.end(), [&](const QJsonObject& event) {
                const QJsonObject info = event.value("folderUploadInfo").toObject();
                return info.value("localPath").toString() == source && info.contains("finishDate") &&
                       info.value("completedBytes") == info.value("folderSize");
            });
        },
        testBudget(30000)));

    // Changes reach the appliance through the monitor and the reporter.
    QFile edited(source + "/names/100% sure.txt");
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write("edited afterwards");
    edited.close();
    QFile added(source + "/projects/new one.txt");
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.write("added afterwards");
    added.close();
    ASSERT_TRUE(QFile::remove(source + "/names/ratio 1:2.txt"));
    QStringList changedFiles = files;
    changedFiles.removeAll("names/ratio 1:2.txt");
    changedFiles << "projects/new one.txt";
    ASSERT_TRUE(waitForStored(source, changedFiles, 120000)) << storedAgainst(source, changedFiles);
    EXPECT_TRUE(rig.waitUntil(
        [&] {
            return contents(rig.simulator().storedFiles(backup.shareId).value(wireForm("names/100% sure.txt")).data) ==
                   "edited afterwards";
        },
        testBudget(60000)));

    // Restore into a new folder: data, metadata, masked mode, date and lock come back.
    const QString target = workspace.filePath("Restored");
    ASSERT_EQ(rig.runClient({"restore-folder", backup.shareId, backup.monitorId, "", target}), 0);
    // Names come back composed.
    const QStringList expected = sortedIn(changedFiles, composed);
    ASSERT_TRUE(rig.waitUntil([&] { return filesBelow(target) == expected; }, testBudget(240000)))
        << filesBelow(target).join('\n').toStdString();
    for (const QString& relpath : changedFiles) {
        const QString original = source + '/' + relpath, restored = target + '/' + composed(relpath);
        EXPECT_EQ(linkText(restored), linkText(original)) << relpath.toStdString();
        EXPECT_TRUE(sameContents(original, restored)) << relpath.toStdString();
        struct stat before {}, after {};
        ASSERT_EQ(::lstat(QFile::encodeName(original).constData(), &before), 0) << relpath.toStdString();
        ASSERT_EQ(::lstat(QFile::encodeName(restored).constData(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 0777) << relpath.toStdString();
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << relpath.toStdString();
        const std::optional<MacMetadata> was = FileCatalog::readMetadata(QFile::encodeName(original));
        const std::optional<MacMetadata> is = FileCatalog::readMetadata(QFile::encodeName(restored));
        ASSERT_TRUE(was && is);
        EXPECT_EQ(is->finderInfo, was->finderInfo) << relpath.toStdString();
        EXPECT_EQ(is->resourceFork, was->resourceFork) << relpath.toStdString();
        EXPECT_EQ(is->fileInfo & MacMetadata::kLockedBit, was->fileInfo & MacMetadata::kLockedBit) << relpath.toStdString();
    }

    // A delete order removes the one file and is confirmed.
    // Its time stamp is the file's modification time in local-time seconds.
    const QDateTime modified = QFileInfo(source + "/empty file").lastModified();
    const QString order = rig.simulator().queueDelete(backup.subscriptionId, "empty file",
                                                      modified.toSecsSinceEpoch() + modified.offsetFromUtc());
    EXPECT_TRUE(rig.waitUntil([&] { return !QFileInfo::exists(source + "/empty file"); }, testBudget(60000)));
    EXPECT_TRUE(rig.waitUntil(
        [&] {
            const QVariantList cookies = rig.simulator().confirmedCookies();
            return std::any_of(cookies.begin(), cookies.end(),
                               [&](const QVariant& cookie) { return cookie.toMap().value("order") == order; });
        },
        testBudget(60000)));
}

// An edit made while the monitor is stopped, as the system's service manager stops it, is
// backed up once the daemons run again: nothing watched the folder when it changed.
TEST_F(EndToEnd, AnEditMadeWhileTheMonitorIsStoppedIsBackedUpOnceItRunsAgain)
{
    QTemporaryDir workspace;
    const QString source = workspace.filePath("Letters");
    const QStringList files = BackupRig::makeSampleFolder(source, 20, false);
    ASSERT_EQ(rig.runClient({"add-folder", source}), 0);
    ASSERT_TRUE(waitForStored(source, files, 120000)) << storedAgainst(source, files);
    const BackupRig::Backup backup = rig.backupOf(source);
    const QString letter = wireForm("names/100% sure.txt");
    ASSERT_EQ(contents(rig.simulator().storedFiles(backup.shareId).value(letter).data), "percent");
    // The monitor's history has every file backed up before it stops.
    ASSERT_TRUE(rig.waitUntil(
        [&] {
            const QMap<QString, int> rows = rig.historyRows();
            return rows.size() >= files.size() && std::all_of(rows.begin(), rows.end(), [](int state) { return state == 3; });
        },
        testBudget(60000)));

    rig.stopMonitor();
    QString reason;
    ASSERT_TRUE(rig.waitForDaemonsToEnd(&reason)) << reason.toStdString();
    QFile edited(source + "/names/100% sure.txt");
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write("edited while the monitor was stopped");
    edited.close();
    ASSERT_TRUE(rig.startDaemons(&reason)) << reason.toStdString();
    ASSERT_TRUE(rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();

    EXPECT_TRUE(rig.waitUntil(
        [&] {
            return contents(rig.simulator().storedFiles(backup.shareId).value(letter).data) ==
                   "edited while the monitor was stopped";
        },
        testBudget(120000)))
        << contents(rig.simulator().storedFiles(backup.shareId).value(letter).data).constData() << "\n"
        << rig.logFolder().toStdString();
    EXPECT_EQ(rig.simulator().storedFiles(backup.shareId).keys(), sortedIn(files, wireForm));
}

class EndToEndFaults : public EndToEnd {
protected:
    // The monitor hands changes on in batches of 64 every few seconds, so a backup of
    // many files takes minutes: the runs here keep to a few thousand (KAVRO_E2E_FILES sets
    // the count, e.g. 10000), fewer in slower builds.
    static int fileCount(int usual)
    {
        bool set = false;
        const int count = qEnvironmentVariableIntValue("KAVRO_E2E_FILES", &set);
        return set && count > 0 ? count : usual / testTimeScale();
    }

    // Backs up the folder with a fault injected once part of it is stored, then checks
    // that everything arrives and the history database is sound.
    void backUpThrough(int count, const std::function<void()>& fault)
    {
        QTemporaryDir workspace;
        const QString source = workspace.filePath("Many");
        const QStringList files = BackupRig::makeManyFiles(source, count);
        ASSERT_EQ(files.size(), count);
        ASSERT_EQ(rig.runClient({"add-folder", source}), 0);
        ASSERT_TRUE(rig.waitUntil(
            [&] { return rig.simulator().storedFiles(rig.backupOf(source).shareId).size() >= files.size() / 5; },
            testBudget(300000)))
            << storedAgainst(source, files);
        fault();
        ASSERT_TRUE(waitForStored(source, files, 300000 + 60 * count)) << storedAgainst(source, files);
        const QMap<QString, ApplianceSimulator::StoredFile> stored =
            rig.simulator().storedFiles(rig.backupOf(source).shareId);
        for (const QString& relpath : files)
            ASSERT_EQ(contents(stored.value(relpath).data), contents(source + '/' + relpath)) << relpath.toStdString();

        QString integrity;
        EXPECT_TRUE(rig.waitUntil(
            [&] {
                const QMap<QString, int> rows = rig.historyRows(&integrity);
                return rows.size() >= files.size() &&
                       std::all_of(rows.begin(), rows.end(), [](int state) { return state == 3; });
            },
            testBudget(60000)));
        EXPECT_EQ(integrity, "ok");
    }

    void restartAfterCrash()
    {
        QString reason;
        ASSERT_TRUE(rig.restartDaemons(&reason)) << reason.toStdString();
        ASSERT_TRUE(rig.waitForSession(testBudget(120000), &reason)) << reason.toStdString();
    }
};

TEST_F(EndToEndFaults, AServiceKilledMidBackupLosesNothing)
{
    backUpThrough(fileCount(2000), [&] {
        rig.killService();
        restartAfterCrash();
    });
}

TEST_F(EndToEndFaults, AMonitorKilledMidBackupLosesNothing)
{
    backUpThrough(fileCount(2000), [&] {
        rig.killMonitor();
        restartAfterCrash();
    });
}

TEST_F(EndToEndFaults, FailedAndDroppedUploadsAreRetried)
{
    // Refused, then cut off halfway, several times over: each file is tried again.
    QJsonArray failures;
    for (int i = 0; i < 4; ++i) {
        failures.append(QJsonObject{{"http", 500}});
        failures.append(QJsonObject{{"drop", 10}});
    }
    backUpThrough(fileCount(1000), [&] { rig.simulator().setUploadRules({{"*", QJsonObject{{"sequence", failures}}}}); });
}

TEST_F(EndToEndFaults, AMetadataCallCutOffOnTheWayIsTriedAgain)
{
    // The call that asks where a file's metadata goes, cut off twice: those files are sent
    // again, not given up.
    backUpThrough(fileCount(100), [&] {
        rig.simulator().setMethodActions(QStringLiteral("client.requestSetMetadataStream"),
                                         QJsonArray{QJsonObject{{"drop", true}}, QJsonObject{{"drop", true}},
                                                    QJsonObject{{"stateful", "storage"}}});
    });
}

// A backup whose bulk the appliance holds as if it had come from this computer: a few
// files backed up through the daemons, then `count` more stored straight into the same
// backup. Answers the relative paths, by which the restore is checked against `bulk`.
QStringList backupWithBulk(BackupRig& rig, const QString& source, const QString& bulk, int count,
                           BackupRig::Backup* backup)
{
    const QStringList few = BackupRig::makeManyFiles(source, 5);
    if (rig.runClient({"add-folder", source}) != 0
        || !rig.waitUntil([&] { return rig.simulator().storedFiles(rig.backupOf(source).shareId).size() == few.size(); },
                          testBudget(120000)))
        return {};
    *backup = rig.backupOf(source);
    const QStringList many = BackupRig::makeManyFiles(bulk, count);
    rig.simulator().storeFolder(backup->shareId, bulk, QStringLiteral("bulk"));
    if (!rig.waitUntil(
            [&] { return rig.simulator().storedFiles(backup->shareId).size() == few.size() + many.size(); },
            testBudget(120000)))
        return {};
    QStringList all = few;
    for (const QString& relpath : many)
        all << QStringLiteral("bulk/") + relpath;
    all.sort();
    return all;
}

QString originalOf(const QString& source, const QString& bulk, const QString& relpath)
{
    return relpath.startsWith(QLatin1String("bulk/")) ? bulk + relpath.mid(4) : source + '/' + relpath;
}

QStringList restoreOrdersLeft()
{
    return QDir(Paths::location(Paths::RestoreOrdersFolder)).entryList(QDir::Files | QDir::Hidden);
}

TEST_F(EndToEndFaults, ARestoreCutShortByAKilledServiceGoesOnAfterItsRestartAndEndsByteExact)
{
    QTemporaryDir workspace;
    const QString source = workspace.filePath("Source"), bulk = workspace.filePath("Bulk");
    BackupRig::Backup backup;
    const QStringList files = backupWithBulk(rig, source, bulk, fileCount(3000), &backup);
    ASSERT_FALSE(files.isEmpty()) << rig.logFolder().toStdString();

    const QString target = workspace.filePath("Restored");
    ASSERT_EQ(rig.runClient({"restore-folder", backup.shareId, backup.monitorId, "", target}), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return filesBelow(target).size() >= files.size() / 5; }, testBudget(240000)));
    rig.killService();
    const qsizetype restoredBefore = filesBelow(target).size();
    ASSERT_LT(restoredBefore, files.size()) << "the restore ended before the service could be killed";
    // The order waits on disk for the service's next start.
    EXPECT_EQ(restoreOrdersLeft().size(), 1);
    restartAfterCrash();

    ASSERT_TRUE(rig.waitUntil([&] { return filesBelow(target) == files; }, testBudget(240000)))
        << filesBelow(target).size() << " of " << files.size() << " files; logs: " << rig.logFolder().toStdString();
    for (const QString& relpath : files)
        ASSERT_TRUE(sameContents(originalOf(source, bulk, relpath), target + '/' + relpath)) << relpath.toStdString();
    // Nothing failed, and nothing of the order is left once it is through.
    EXPECT_TRUE(activities("Activity.FileRestoreFailed").isEmpty());
    EXPECT_TRUE(rig.waitUntil([&] { return restoreOrdersLeft().isEmpty(); }, testBudget(30000))) << restoreOrdersLeft().join(", ").toStdString();
}

TEST_F(EndToEndFaults, ARestoreOrderLargerThanTheServiceMayKeepIsRefusedWholeAndTheUserTold)
{
    QTemporaryDir workspace;
    const QString source = workspace.filePath("Source"), bulk = workspace.filePath("Bulk");
    BackupRig::Backup backup;
    const QStringList files = backupWithBulk(rig, source, bulk, 2000, &backup);
    ASSERT_FALSE(files.isEmpty()) << rig.logFolder().toStdString();

    // The restores' folder on a volume of 1 MB, which the daemons started from now on see:
    // an order may take a quarter of its free space.
    QString reason;
    if (!mountPrivately("tmpfs", QFile::encodeName(Paths::location(Paths::RestoreOrdersFolder)), &reason,
                        "size=1m,mode=0700"))
        GTEST_SKIP() << "no private mount here: " << reason.toStdString();
    rig.stopService();
    restartAfterCrash();

    const QString target = workspace.filePath("Restored");
    ASSERT_EQ(rig.runClient({"restore-folder", backup.shareId, backup.monitorId, "", target}), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return activities("Activity.FileRestoreFailed").contains(target); },
                              testBudget(120000)))
        << rig.logFolder().toStdString();
    // Nothing of it was done, nothing of it is kept.
    EXPECT_TRUE(filesBelow(target).isEmpty());
    EXPECT_TRUE(restoreOrdersLeft().isEmpty());
    EXPECT_TRUE(activities("Activity.FileRestore").isEmpty());

    // A part of it, asked for again, is restored.
    const QString part = workspace.filePath("Part");
    ASSERT_EQ(rig.runClient({"restore-folder", backup.shareId, backup.monitorId, "bulk/batch 7", part}), 0);
    const QStringList partFiles = filesBelow(bulk + "/batch 7");
    ASSERT_TRUE(rig.waitUntil([&] { return filesBelow(part) == partFiles; }, testBudget(120000)))
        << filesBelow(part).size() << " of " << partFiles.size();
    for (const QString& name : partFiles)
        EXPECT_TRUE(sameContents(bulk + "/batch 7/" + name, part + '/' + name)) << name.toStdString();
}

TEST_F(EndToEndFaults, ARestoreKilledTwiceOnceMoreDuringItsResumeEndsWithEveryFileInPlace)
{
    QTemporaryDir workspace;
    const QString source = workspace.filePath("Source"), bulk = workspace.filePath("Bulk");
    BackupRig::Backup backup;
    const QStringList files = backupWithBulk(rig, source, bulk, fileCount(2000), &backup);
    ASSERT_FALSE(files.isEmpty()) << rig.logFolder().toStdString();

    const QString target = workspace.filePath("Restored");
    ASSERT_EQ(rig.runClient({"restore-folder", backup.shareId, backup.monitorId, "", target}), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return filesBelow(target).size() >= files.size() / 5; }, testBudget(240000)));
    rig.killService();
    const qsizetype restoredFirst = filesBelow(target).size();
    ASSERT_LT(restoredFirst, files.size()) << "the restore ended before the service could be killed";
    restartAfterCrash();

    // The resume asks again for the file that was under way; killed again before the
    // whole folder is back, that file's answer is still to come.
    ASSERT_TRUE(rig.waitUntil([&] { return filesBelow(target).size() >= restoredFirst + files.size() / 4; },
                              testBudget(240000)));
    rig.killService();
    ASSERT_LT(filesBelow(target).size(), files.size()) << "the resume ended before the service could be killed";
    restartAfterCrash();

    ASSERT_TRUE(rig.waitUntil([&] { return filesBelow(target) == files; }, testBudget(240000)))
        << filesBelow(target).size() << " of " << files.size() << " files; logs: " << rig.logFolder().toStdString()
        << "\n" << rig.serviceLogExcerpt("restore").toStdString();
    for (const QString& relpath : files)
        ASSERT_TRUE(sameContents(originalOf(source, bulk, relpath), target + '/' + relpath)) << relpath.toStdString();
    EXPECT_TRUE(activities("Activity.FileRestoreFailed").isEmpty());
    EXPECT_TRUE(activities("Activity.FailedToDownloadFolder").isEmpty());
    EXPECT_TRUE(rig.waitUntil([&] { return restoreOrdersLeft().isEmpty(); }, testBudget(30000)))
        << restoreOrdersLeft().join(", ").toStdString();
}

// Whether a file below the folder, its hidden ones included, holds exactly that many bytes.
bool holdsFileOfSize(const QString& root, qint64 size)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (QFileInfo(it.next()).size() == size)
            return true;
    return false;
}

// A file asked for again after a kill is owed until its answer is in place: killed while
// that answer is being written, the service asks for it again at its next start.
TEST_F(EndToEndFaults, AFileAskedForAgainAndKilledWhileItsAnswerIsWrittenStillComesBackByteExact)
{
    QTemporaryDir workspace;
    const QString source = workspace.filePath("Source");
    ASSERT_TRUE(QDir().mkpath(source));
    // A file of 1 MiB between two small ones, the bytes of each block of it unlike the next.
    QByteArray large(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i % 251);
    const QMap<QString, QByteArray> made{{"a.txt", "first"}, {"held.bin", large}, {"z.txt", "last"}};
    for (auto it = made.begin(); it != made.end(); ++it) {
        QFile file(source + '/' + it.key());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(it.value()) == it.value().size());
    }
    const QStringList files = made.keys();
    ASSERT_EQ(rig.runClient({"add-folder", source}), 0);
    ASSERT_TRUE(waitForStored(source, files, 120000)) << storedAgainst(source, files);
    const BackupRig::Backup backup = rig.backupOf(source);

    // Every GET of held.bin stops after its first 64 KiB while the gate is there: the
    // service is caught writing the file.
    constexpr qint64 kHeldBytes = 64 * 1024;
    const QString gate = workspace.filePath("gate");
    ASSERT_TRUE(QFile(gate).open(QIODevice::WriteOnly));
    rig.simulator().holdDownloads("held.bin", kHeldBytes, gate);
    const QString target = workspace.filePath("Restored");
    const auto caughtWriting = [&](int gets) {
        int held = 0;
        for (const QJsonObject& request : rig.simulator().requests())
            if (request.value("method") == "GET" && request.value("held").toInteger() == kHeldBytes)
                ++held;
        return held >= gets && holdsFileOfSize(target, kHeldBytes);
    };
    ASSERT_EQ(rig.runClient({"restore-folder", backup.shareId, backup.monitorId, "", target}), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return caughtWriting(1); }, testBudget(120000))) << rig.logFolder().toStdString();
    rig.killService();
    restartAfterCrash();

    // The resume asks again for held.bin by itself; killed while that answer is being
    // written, the file is still owed to the restore.
    ASSERT_TRUE(rig.waitUntil([&] { return caughtWriting(2); }, testBudget(120000)))
        << rig.serviceLogExcerpt("held.bin").toStdString();
    rig.killService();
    ASSERT_TRUE(QFile::remove(gate));
    restartAfterCrash();

    // The restore's orders and marks go only once every file is in place.
    ASSERT_TRUE(rig.waitUntil([&] { return restoreOrdersLeft().isEmpty(); }, testBudget(120000)))
        << restoreOrdersLeft().join(", ").toStdString() << "\n" << rig.serviceLogExcerpt("held.bin").toStdString();
    ASSERT_TRUE(rig.waitUntil([&] { return filesBelow(target) == files; }, testBudget(30000)))
        << filesBelow(target).join(", ").toStdString() << "\n" << rig.serviceLogExcerpt("held.bin").toStdString();
    for (const QString& name : files)
        EXPECT_EQ(contents(target + '/' + name), made.value(name)) << name.toStdString();
    EXPECT_TRUE(activities("Activity.FileRestoreFailed").isEmpty());
    EXPECT_TRUE(activities("Activity.FailedToDownloadFolder").isEmpty());
}

// What the service's restore orders take on their volume, in bytes.
qint64 restoreOrderBytes()
{
    qint64 bytes = 0;
    for (const QFileInfo& file :
         QDir(Paths::location(Paths::RestoreOrdersFolder)).entryInfoList(QDir::Files | QDir::Hidden))
        bytes += file.size();
    return bytes;
}

TEST_F(EndToEndFaults, RestoreOrdersSentOneAfterAnotherKeepToTheirBoundAndTheUserIsTold)
{
    QTemporaryDir workspace;
    const QString source = workspace.filePath("Source");
    const QStringList few = BackupRig::makeManyFiles(source, 3);
    ASSERT_EQ(rig.runClient({"add-folder", source}), 0);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.simulator().storedFiles(rig.backupOf(source).shareId).size() == few.size(); },
                              testBudget(120000)));
    const BackupRig::Backup backup = rig.backupOf(source);

    // The restores' folder on a volume of 1 MB, which the daemons started from now on see.
    QString reason;
    const QString folder = Paths::location(Paths::RestoreOrdersFolder);
    if (!mountPrivately("tmpfs", QFile::encodeName(folder), &reason, "size=1m,mode=0700"))
        GTEST_SKIP() << "no private mount here: " << reason.toStdString();
    rig.stopService();
    restartAfterCrash();

    // A hostile appliance answers every poll with a small restore order of files it never
    // serves: each order far under a quarter of the free space, and the service slow
    // through them (a pause after each file not found).
    QVariantList order;
    for (int i = 0; i < 4; ++i)
        order.append(QVariantMap{{"subscriptionId", backup.subscriptionId},
                                 {"relPath", QStringLiteral("never/%1 %2").arg(i).arg(QString(300, 'x'))},
                                 {"liaisonUrl", rig.simulator().url(QStringLiteral("/nothing/%1").arg(i))},
                                 {"fileAttributes", QVariantMap{{"size", 1}, {"transaction", "T-1"}}}});
    const QVariantMap work{{"method", "syncagent.filesPut"}, {"args", QVariantList{QVariant(order)}}};
    rig.simulator().setMethodActions(QStringLiteral("client.getWork"),
                                     QJsonArray{QJsonObject{{"value", ApplianceSimulator::tagged(work)}}});

    ASSERT_TRUE(rig.waitUntil([&] { return activities("Activity.FileRestoreFailed").contains(source); },
                              testBudget(120000)))
        << restoreOrdersLeft().size() << " orders, " << restoreOrderBytes() << " bytes; logs: "
        << rig.logFolder().toStdString();
    // Told once for each run of refusals, not for each order refused: eight more orders come
    // and are refused, and only a kept order that ended and made room in between (on a slow
    // build) starts a new run that is told again.
    const auto polls = [&] { return rig.simulator().requestedMethods().count(QStringLiteral("client.getWork")); };
    const qsizetype pollsAtFirstTelling = polls();
    EXPECT_TRUE(rig.waitUntil([&] { return polls() >= pollsAtFirstTelling + 8; }, testBudget(120000)));
    EXPECT_LE(activities("Activity.FileRestoreFailed").count(source), 3);
    // All kept orders together within a quarter of the volume, and the rest of it free.
    EXPECT_LE(restoreOrderBytes(), 1 << 18);
    EXPECT_GE(restoreOrdersLeft().size(), 1);
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(QFile::encodeName(folder).constData(), &volume), 0);
    EXPECT_GE(quint64(volume.f_bavail) * volume.f_frsize, quint64(700) << 10);

    // The subscription gone, its kept orders go with it.
    rig.simulator().setMethodActions(QStringLiteral("client.getWork"), {});
    ASSERT_EQ(rig.runClient({"unsubscribe", backup.subscriptionId}), 0);
    EXPECT_TRUE(rig.waitUntil([&] { return restoreOrdersLeft().isEmpty(); }, testBudget(60000)))
        << restoreOrdersLeft().join(", ").toStdString();
}

} // namespace

TEST_F(EndToEnd, ASecondApplianceIsHeardOnARescanAndNotOnceItIsTurnedOff)
{
    const auto loftHeardSince = [&](qsizetype first, const QString& name) {
        const QList<QJsonObject> events = rig.events();
        for (qsizetype i = first; i < events.size(); ++i)
            if (events.at(i).value("selectorName").toString() == QLatin1String("newDeviceDetected:")
                && events.at(i).value("kavroConfiguration").toObject().value("human-name").toString() == name)
                return true;
        return false;
    };
    QString reason;
    QJsonObject loft = BackupRig::discoveryAnswer(QStringLiteral("L0F7"), QStringLiteral("Loft"), QStringLiteral("192.0.2.7"));
    ASSERT_TRUE(rig.setDiscoveredAppliances({loft}, false, &reason)) << reason.toStdString();
    qsizetype seen = rig.events().size();
    ASSERT_EQ(rig.runClient({"rescan"}), 0);
    EXPECT_TRUE(rig.waitUntil([&] { return loftHeardSince(seen, "Loft"); }, testBudget(30000)));

    loft.insert("silent", true);
    ASSERT_TRUE(rig.setDiscoveredAppliances({loft}, false, &reason)) << reason.toStdString();
    seen = rig.events().size();
    ASSERT_EQ(rig.runClient({"rescan"}), 0);
    // The rig's own appliance answers the new search; the loft, turned off, does not.
    EXPECT_TRUE(rig.waitUntil([&] { return loftHeardSince(seen, "Basement"); }, testBudget(30000)));
    EXPECT_FALSE(loftHeardSince(seen, "Loft"));
}
