// Uploads through the service's upload operation, run by the transfer thread as the
// service runs it (metadata URL request, metadata PUT, data PUT), against one storing
// appliance simulator started for the whole run (it needs port 80, so root):
//   BM_LargeUpload   one 1 GiB file: `curl -T` of it to a one-time upload URL and the
//                    operation for the same file, three times each, the best of each kept.
//                    Counters: curl_MBps, upload_MBps, ratio (goal >= 0.9),
//                    rss_growth_MB (goal <= 50: the process's peak RSS during the
//                    upload less its RSS before, the peak reset first).
//   BM_SmallFiles    10,000 small files, one operation after another: files_per_s, and
//                    cpu_ms_per_file (this process's user plus system time over the same
//                    span: the transfer thread's, with the waiting main thread's few wake-ups).
// KAVRO_BENCH_LARGE_MB, KAVRO_BENCH_PAIRS and KAVRO_BENCH_SMALL_FILES change the sizes
// and rounds; KAVRO_BENCH_LOG=1 shows the service's warnings.
// Times are wall clock: for curl the whole process, for the operations from the moment
// the transfer thread takes the first queued record to the moment it is idle again.
#include "core/records/FileChangeInfo.h"
#include "core/records/FileGetInfo.h"
#include "core/records/KRFileTransferInformation.h"
#include "core/records/MonitorInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "platform/Paths.h"
#include "service/core/KRActivityManager.h"
#include "service/protocol/ClientServlet.h"
#include "service/protocol/UserServlet.h"
#include "service/transfer/KRFileTransferOperationFactory.h"
#include "service/transfer/KRFileTransferProcessor.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/transfer/tests/OperationTestSupport.h"
#include "testing/ApplianceSimulator.h"
#include "testing/TemporaryRoot.h"

#include "bench/BenchFiles.h"
#include "bench/ProcessMeasures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <log4cxx/basicconfigurator.h>
#include <log4cxx/logger.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray kKey = "bench key";
const QString kClient = QStringLiteral("C1");
const QString kSubscription = QStringLiteral("S1");
const QString kMonitor = QStringLiteral("M1");

// The simulator as a storing appliance with one backup share and its subscription, a
// transfer thread wired as the service wires it, and the one-time URLs of fetch orders.
class Bench {
public:
    bool start(QString* why)
    {
        root.install();
        if (!simulator.start(QJsonObject{{"keys", QJsonObject{{"*", QString::fromLatin1(kKey.toHex())}}},
                                         {"appliance", QJsonObject{}}})) {
            *why = QStringLiteral("the appliance simulator cannot listen on port 80 (run as root)");
            return false;
        }
        simulator.enableStorage(QJsonObject{{"batch", 500}, {"sleep", 1}, {"permitEvery", 3600}});
        client->setUrlAsString(simulator.url(QStringLiteral("/Session")));
        client->setKey(kKey);
        client->setUserName(kClient);
        UserServlet user;
        user.setUrlAsString(simulator.url(QStringLiteral("/Session")));
        user.setKey(kKey);
        user.setUserName(QStringLiteral("U1"));

        KRErrorInfo error;
        MonitorInfo monitor;
        monitor.setId(kMonitor);
        monitor.setName(QStringLiteral("Bench"));
        const std::optional<ShareInfo> share = user.createMonitor(&monitor, &error);
        if (!share) {
            *why = error.description();
            return false;
        }
        shareId = share->getId();
        SubscriptionInfo subscription;
        subscription.setId(kSubscription);
        subscription.setClientId(kClient);
        subscription.setShareId(shareId);
        subscription.setMonitorId(kMonitor);
        if (!user.subscribe(&subscription, &error)) {
            *why = error.description();
            return false;
        }

        folder = QDir(root.path()).filePath("backup");
        QDir().mkpath(folder);
        // The folder progress store of the session, which every progress report updates.
        const QString history = Paths::location(Paths::HistoryFolder);
        QDir().mkpath(history);
        KRFolderTransferManager::getInstance()->start(history + QLatin1Char('/'), QStringLiteral("BENCHSERIAL"), true);
        subscription.setLocalPath(folder);
        subscription.setType(0);
        KRFolderTransferManager::getInstance()->addSubscription(subscription, *share);

        KRActivityManager::getInstance()->load(QDir(root.path()).filePath("Activities.data"), true);
        processor.setOperationFactory(std::make_shared<KRDefaultFileTransferOperationFactory>());
        processor.setTransferLinks(links);
        processor.setClientServlet(client);
        processor.start();
        if (!processor.sharedKqueue()) {
            // Without it no upload watches its file, which is not what is measured here.
            *why = QStringLiteral("the transfer thread has no inotify instance (fs.inotify.max_user_instances reached?)");
            return false;
        }
        return true;
    }

    // Fetch orders for these paths under the backup folder, as the appliance answers a
    // report of added files.
    QList<FileGetInfo> fetchOrders(const QStringList& relativePaths)
    {
        QList<FileChangeInfo> changes;
        for (const QString& relativePath : relativePaths) {
            FileChangeInfo change;
            change.setId(relativePath);
            change.setChangeType(2);
            change.setPosixPermissions(0100644);
            change.setSubscriptionId(kSubscription);
            changes << change;
        }
        KRErrorInfo error;
        client->reportChanges(kSubscription, &changes, &error);
        QList<FileGetInfo> orders;
        for (int i = 0; i < 100 && orders.size() < relativePaths.size(); ++i) {
            const std::optional<ClientWorkInfo> item = client->getWork(&error);
            if (!item)
                break;
            if (item->getMethod() != QLatin1String("syncagent.filesGet"))
                continue;
            for (const QVariant& order : item->getArgs().toList().value(0).toList())
                orders << FileGetInfo::fileGetInfoWithDictionary(order.toMap());
        }
        return orders;
    }

    // Queues the uploads as the service's fetch handler does and waits until the
    // transfer thread has run them all; the seconds the thread took.
    // The wall seconds of the uploads; *cpuSeconds, when given, gets the process's CPU
    // time over the same span.
    double upload(const QList<FileGetInfo>& orders, double* cpuSeconds = nullptr)
    {
        QList<KRFileTransferInformation> uploads;
        for (const FileGetInfo& order : orders) {
            KRFileTransferInformation transfer;
            transfer.setFileGetInfo(order);
            transfer.setTransferOperation(KRFileTransferInformation::Upload);
            transfer.setFilePath(QDir(folder).filePath(order.relpath()));
            transfer.setShareId(shareId);
            transfer.setMonitorId(kMonitor);
            uploads << transfer;
        }
        processor.pushJobs(uploads, KRTransferThread::UploadJob);
        // The idle thread looks for work every 0.5 s: the time starts when it takes the
        // first record, and ends when it is idle again after the last one.
        while (processor.numberOfUploadTransfers() == quint32(uploads.size()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto start = std::chrono::steady_clock::now();
        const double cpuBefore = processCpuSeconds();
        while (processor.numberOfUploadTransfers() > 0 || !processor.isIdle())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (cpuSeconds)
            *cpuSeconds = processCpuSeconds() - cpuBefore;
        return since(start);
    }

    // Stored versions of these paths whose size is right; their stored copies are
    // removed, so that a run does not fill the disk.
    int storedAndRemoved(const QStringList& relativePaths, qint64 size)
    {
        const QMap<QString, ApplianceSimulator::StoredFile> stored = simulator.storedFiles(shareId);
        int good = 0;
        for (const QString& relativePath : relativePaths) {
            const auto found = stored.find(relativePath);
            if (found == stored.end())
                continue;
            good += found->size == size && QFileInfo(found->data).size() == size ? 1 : 0;
            QFile::remove(found->data);
        }
        return good;
    }

    TemporaryRoot root;
    ApplianceSimulator simulator;
    std::shared_ptr<ClientServlet> client = std::make_shared<ClientServlet>();
    std::shared_ptr<RecordingOperationLinks> links = std::make_shared<RecordingOperationLinks>();
    KRFileTransferProcessor processor;
    QString shareId;
    QString folder;
};

Bench* gBench = nullptr;

bool ready(benchmark::State& state)
{
    static QString why;
    static bool started = false;
    if (!gBench) {
        gBench = new Bench;
        started = gBench->start(&why);
    }
    if (!started)
        state.SkipWithError(why.toStdString().c_str());
    return started;
}

// curl's own PUT of the file; the seconds taken, or -1 when it failed.
double curlUpload(const QString& path, const QString& url)
{
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = std::chrono::steady_clock::now();
    curl.start(QStringLiteral("curl"), {"-sS", "-f", "-o", "/dev/null", "-T", path, url});
    if (!curl.waitForFinished(-1) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        return -1;
    return since(start);
}

void BM_LargeUpload(benchmark::State& state)
{
    if (!ready(state))
        return;
    const qint64 size = setting("KAVRO_BENCH_LARGE_MB", 1024) << 20;
    const QString relativePath = QStringLiteral("large/big file.bin");
    const QString path = QDir(gBench->folder).filePath(relativePath);
    if (!writeRandomFile(path, size)) {
        state.SkipWithError("cannot write the large file");
        return;
    }
    for (auto _ : state) {
        // Pairs in turn (curl, upload), (upload, curl), ...; the best of each kind, so
        // that neither always goes first or always meets the machine's other load.
        const int pairs = int(setting("KAVRO_BENCH_PAIRS", 3));
        QList<bool> rounds;
        for (int pair = 0; pair < pairs; ++pair)
            rounds << (pair % 2 == 0) << (pair % 2 != 0);
        double curlSeconds = 0;
        double uploadSeconds = 0;
        qint64 rssBefore = 0;
        qint64 rssGrowth = 0;
        for (const bool byCurl : std::as_const(rounds)) {
            const QList<FileGetInfo> orders = gBench->fetchOrders({relativePath});
            if (orders.size() != 1) {
                state.SkipWithError("no fetch order from the simulator");
                return;
            }
            // Both read the same file from the page cache and start with nothing dirty:
            // an earlier 1 GiB write on the simulator's side would slow this one down.
            ::sync();
            if (byCurl) {
                const double seconds = curlUpload(path, orders[0].liaisonUrl());
                if (seconds < 0) {
                    state.SkipWithError("curl failed");
                    return;
                }
                curlSeconds = curlSeconds > 0 ? std::min(curlSeconds, seconds) : seconds;
            } else {
                rssBefore = statusKB("VmRSS:");
                if (!resetPeakRss()) {
                    state.SkipWithError("cannot reset the peak RSS through /proc/self/clear_refs");
                    return;
                }
                const double seconds = gBench->upload(orders);
                rssGrowth = std::max(rssGrowth, statusKB("VmHWM:") - rssBefore);
                uploadSeconds = uploadSeconds > 0 ? std::min(uploadSeconds, seconds) : seconds;
            }
            if (gBench->storedAndRemoved({relativePath}, size) != 1) {
                state.SkipWithError("the simulator does not hold the file whole");
                return;
            }
        }
        state.SetIterationTime(uploadSeconds);
        const double megabytes = double(size) / 1e6;
        state.counters["curl_MBps"] = megabytes / curlSeconds;
        state.counters["upload_MBps"] = megabytes / uploadSeconds;
        state.counters["ratio"] = curlSeconds / uploadSeconds;
        state.counters["rss_before_MB"] = double(rssBefore) / 1024.0;
        state.counters["rss_growth_MB"] = double(rssGrowth) / 1024.0;
    }
    QFile::remove(path);
}

void BM_SmallFiles(benchmark::State& state)
{
    if (!ready(state))
        return;
    const int count = int(setting("KAVRO_BENCH_SMALL_FILES", 10000));
    constexpr qint64 kSize = 2000;
    QStringList relativePaths;
    for (int i = 0; i < count; ++i) {
        const QString relativePath = QStringLiteral("small/f%1/file%2.txt").arg(i / 100).arg(i);
        if (!writeRandomFile(QDir(gBench->folder).filePath(relativePath), kSize)) {
            state.SkipWithError("cannot write the small files");
            return;
        }
        relativePaths << relativePath;
    }
    for (auto _ : state) {
        const QList<FileGetInfo> orders = gBench->fetchOrders(relativePaths);
        if (orders.size() != count) {
            state.SkipWithError("too few fetch orders from the simulator");
            return;
        }
        double cpuSeconds = 0;
        const double seconds = gBench->upload(orders, &cpuSeconds);
        if (gBench->storedAndRemoved(relativePaths, kSize) != count) {
            state.SkipWithError("the simulator does not hold every file whole");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["files_per_s"] = double(count) / seconds;
        state.counters["cpu_ms_per_file"] = cpuSeconds * 1000 / double(count);
    }
}

}

BENCHMARK(BM_LargeUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SmallFiles)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    // The service logs from the error level unless told otherwise; KAVRO_BENCH_LOG=1
    // shows its warnings and errors on the console.
    if (std::getenv("KAVRO_BENCH_LOG"))
        log4cxx::BasicConfigurator::configure();
    log4cxx::Logger::getRootLogger()->setLevel(std::getenv("KAVRO_BENCH_LOG") ? log4cxx::Level::getWarn()
                                                                              : log4cxx::Level::getError());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gBench;
    return 0;
}
