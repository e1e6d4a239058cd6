// A whole backup through the running daemons: KavroMonitor and KavroService (built in the
// same tree) back up a folder of small files into the storing appliance simulator, from
// the client's add to the last "Activity.FileBackedUp" the client sees. Needs root (the
// rig's network namespace and port 80). KAVRO_BENCH_FILES sets the count (default 10000).
// Counters: files_per_second over that span.
#include "testing/TemporaryRoot.h"
#include "testing/endtoend/BackupRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace {

int fileCount()
{
    const char* given = std::getenv("KAVRO_BENCH_FILES");
    return given && std::atoi(given) > 0 ? std::atoi(given) : 10000;
}

int backedUpActivities(BackupRig& rig)
{
    const QList<QJsonObject> activities = rig.activities();
    return int(std::count_if(activities.begin(), activities.end(), [](const QJsonObject& activity) {
        return activity.value("classId").toString() == QLatin1String("Activity.FileBackedUp");
    }));
}

void SmallFilesBackup(benchmark::State& state)
{
    for (auto _ : state) {
        TemporaryRoot root;
        root.install();
        BackupRig rig(QStringLiteral(KAVRO_BINARY_DIR), QStringLiteral(KAVRO_SOURCE_DIR));
        QString reason;
        if (!rig.start(&reason) || !rig.waitForSession(120000, &reason)) {
            state.SkipWithError(reason.toUtf8().constData());
            return;
        }
        const QString source = root.home() + QStringLiteral("/Small");
        const int files = fileCount();
        for (int i = 0; i < files; ++i) {
            const QString path = source + QStringLiteral("/folder %1/file %2.txt").arg(i % 100).arg(i);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(i).repeated(20)) <= 0) {
                state.SkipWithError("cannot write the folder");
                return;
            }
        }
        QElapsedTimer timer;
        timer.start();
        if (rig.runClient({QStringLiteral("add-folder"), source}) != 0 ||
            !rig.waitUntil([&] { return backedUpActivities(rig) >= files; }, 3600 * 1000)) {
            state.SkipWithError("the backup did not complete");
            return;
        }
        const double seconds = double(timer.elapsed()) / 1000;
        state.SetIterationTime(seconds);
        state.counters["files_per_second"] = files / seconds;
    }
}
BENCHMARK(SmallFilesBackup)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
