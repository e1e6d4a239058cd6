// kavro-demo: one backup and restore, end to end, for a newcomer to watch. Under a
// temporary root it starts the appliance simulator, KavroMonitor and KavroService, backs
// up a sample folder, restores it into a second folder, compares the two and stops
// everything it started. Needs root (a network namespace of its own, port 80).
//
//   kavro-demo [--keep]      --keep leaves the temporary root in place and prints its path
#include "platform/FileCatalog.h"
#include "testing/ProgressLine.h"
#include "testing/TemporaryRoot.h"
#include "testing/endtoend/BackupRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include <sys/stat.h>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A failed run keeps its temporary root, so that the logs can be read.
int fail(const QString& why, const BackupRig* rig)
{
    std::fprintf(stderr, "kavro-demo: %s\n", why.toUtf8().constData());
    if (rig) {
        qputenv("KAVRO_KEEP_TEST_ROOT", "1");
        std::fprintf(stderr, "The daemons' logs are in %s (kept)\n", rig->logFolder().toUtf8().constData());
    }
    return 1;
}

// Waits for a count to reach its total, showing it as it grows (on one line on a terminal).
bool follow(BackupRig& rig, const QString& what, int total, const std::function<int()>& count, int seconds)
{
    ProgressLine progress(stdout);
    int shown = -1;
    return rig.waitUntil(
        [&] {
            const int now = count();
            if (now != shown) {
                shown = now;
                progress.show(QStringLiteral("  %1: %2 of %3 files").arg(what).arg(now).arg(total));
            }
            return now >= total;
        },
        seconds * 1000);
}

// The differences between the original and the restored copy of one file, empty when none.
QString differences(const QString& original, const QString& restored)
{
    QFile a(original), b(restored);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read");
    if (a.readAll() != b.readAll())
        return QStringLiteral("different contents");
    struct stat before {}, after {};
    if (::lstat(QFile::encodeName(original).constData(), &before) != 0 ||
        ::lstat(QFile::encodeName(restored).constData(), &after) != 0)
        return QStringLiteral("cannot be read");
    if ((after.st_mode & 07777) != (before.st_mode & 0777))
        return QStringLiteral("a different mode");
    if (after.st_mtim.tv_sec != before.st_mtim.tv_sec)
        return QStringLiteral("a different modification date");
    const std::optional<MacMetadata> was = FileCatalog::readMetadata(QFile::encodeName(original));
    const std::optional<MacMetadata> is = FileCatalog::readMetadata(QFile::encodeName(restored));
    if (!was || !is || was->finderInfo != is->finderInfo || was->resourceFork != is->resourceFork ||
        (was->fileInfo & MacMetadata::kLockedBit) != (is->fileInfo & MacMetadata::kLockedBit))
        return QStringLiteral("different Mac metadata");
    return {};
}

int run(bool keep)
{
    std::optional<TemporaryRoot> root;
    try {
        root.emplace();
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()), nullptr);
    }
    root->install();
    if (keep)
        qputenv("KAVRO_KEEP_TEST_ROOT", "1");
    say(QStringLiteral("Temporary root: %1").arg(root->path()));

    const QString binaries = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    BackupRig rig(QDir::cleanPath(binaries), QStringLiteral(KAVRO_SOURCE_DIR));
    QString reason;
    say(QStringLiteral("Starting the appliance simulator, KavroMonitor and KavroService..."));
    if (!rig.start(&reason))
        return fail(reason, &rig);
    if (!rig.waitForSession(120000, &reason))
        return fail(reason, &rig);
    say(QStringLiteral("KavroService is connected to the appliance \"Basement\"."));

    const QString source = root->home() + QStringLiteral("/Documents");
    const QStringList files = BackupRig::makeSampleFolder(source, 200, false);
    say(QStringLiteral("Backing up %1 (%2 files)...").arg(source).arg(files.size()));
    if (rig.runClient({QStringLiteral("add-folder"), source}) != 0)
        return fail(QStringLiteral("the service did not take the folder"), &rig);
    QElapsedTimer timer;
    timer.start();
    if (!follow(
            rig, QStringLiteral("backed up"), int(files.size()),
            [&] { return int(rig.simulator().storedFiles(rig.backupOf(source).shareId).size()); }, 300))
        return fail(QStringLiteral("the backup did not complete"), &rig);
    say(QStringLiteral("Backup complete in %1 s.").arg(double(timer.elapsed()) / 1000, 0, 'f', 1));

    const BackupRig::Backup backup = rig.backupOf(source);
    const QString target = root->home() + QStringLiteral("/Restored");
    say(QStringLiteral("Restoring the backup into %1...").arg(target));
    if (rig.runClient({QStringLiteral("restore-folder"), backup.shareId, backup.monitorId, QString(), target}) != 0)
        return fail(QStringLiteral("the service did not take the restore"), &rig);
    timer.restart();
    auto restored = [&] {
        return int(std::count_if(files.begin(), files.end(), [&](const QString& relpath) {
            return QFileInfo(target + QLatin1Char('/') + relpath.normalized(QString::NormalizationForm_C)).exists();
        }));
    };
    if (!follow(rig, QStringLiteral("restored"), int(files.size()), restored, 300))
        return fail(QStringLiteral("the restore did not complete"), &rig);
    say(QStringLiteral("Restore complete in %1 s.").arg(double(timer.elapsed()) / 1000, 0, 'f', 1));

    int different = 0;
    for (const QString& relpath : files) {
        const QString restored = target + QLatin1Char('/') + relpath.normalized(QString::NormalizationForm_C);
        const QString problem = differences(source + QLatin1Char('/') + relpath, restored);
        if (!problem.isEmpty()) {
            ++different;
            say(QStringLiteral("  %1: %2").arg(relpath, problem));
        }
    }
    if (different > 0)
        return fail(QStringLiteral("%1 restored files differ from their originals").arg(different), &rig);
    say(QStringLiteral("All %1 restored files match their originals: contents, mode, date and Mac metadata.")
            .arg(files.size()));
    if (keep)
        say(QStringLiteral("The daemons' logs are in %1\nKept the temporary root: %2").arg(rig.logFolder(), root->path()));
    else
        say(QStringLiteral("The daemons' logs were in %1 (removed with the temporary root; --keep keeps them).")
                .arg(rig.logFolder()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The daemons log to their own files; this program's own library lines would only
    // clutter what it shows.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() > 1 || (arguments.size() == 1 && arguments.first() != QLatin1String("--keep"))) {
        std::fprintf(stderr, "usage: kavro-demo [--keep]\n");
        return 2;
    }
    return run(!arguments.isEmpty());
}
