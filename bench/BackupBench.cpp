// A whole backup through the running daemons: KavroMonitor and KavroService (built in the
// same tree) back up a folder of small files (1 to 64 KB) into the storing appliance
// simulator, from the client's add to the last "Activity.FileBackedUp" the client sees;
// then curl PUTs the same files to the same simulator over one kept-alive connection, and
// libcurl makes the three exchanges the service has for each file (the floor of its CPU time).
// Needs root (the rig's network namespace and port 80) and curl. KAVRO_BENCH_FILES sets
// the count (default 10000).
// Counters: files_per_second over that span; curl_files_per_second; the CPU time (user
// plus system) of each daemon over the span per file, service_cpu_ms_per_file and
// monitor_cpu_ms_per_file; each daemon's peak resident memory, service_peak_MB and
// monitor_peak_MB; curl's CPU time per file for its PUTs, curl_cpu_ms_per_file, and
// libcurl's for the three exchanges of each file, floor_cpu_ms_per_file.
#include "bench/BenchFiles.h"
#include "bench/DaemonMeasures.h"
#include "testing/endtoend/BackupRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// curl PUTs every file to the simulator over one kept-alive connection.
CurlRun curlUploads(const QStringList& paths, BackupRig& rig, const QString& configPath)
{
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return {};
    for (int i = 0; i < paths.size(); ++i)
        config.write(QStringLiteral("upload-file = \"%1\"\nurl = \"%2\"\n")
                         .arg(paths.at(i), rig.simulator().url(QStringLiteral("/curl-bench/%1").arg(i)))
                         .toUtf8());
    config.close();
    return runCurl(configPath);
}

// Sends a body held in memory.
struct Body {
    const char* next;
    size_t left;
};

size_t readBody(char* buffer, size_t size, size_t count, void* data)
{
    auto* body = static_cast<Body*>(data);
    const size_t length = std::min(size * count, body->left);
    std::memcpy(buffer, body->next, length);
    body->next += length;
    body->left -= length;
    return length;
}

size_t readFile(char* buffer, size_t size, size_t count, void* data)
{
    const ssize_t got = ::read(*static_cast<int*>(data), buffer, size * count);
    return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

bool put(CURL* handle, const QByteArray& url, curl_read_callback reader, void* source, curl_off_t size)
{
    static curl_slist* const withoutContinue = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, withoutContinue);
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, reader);
    curl_easy_setopt(handle, CURLOPT_READDATA, source);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, size);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    return curl_easy_perform(handle) == CURLE_OK;
}

// The exchanges the service has with the appliance for each file, made with libcurl from
// one thread over two kept-alive connections, as the service makes them: the XML-RPC
// request for the metadata's URL (a body of the same size, signed with a made-up password,
// which the simulator refuses with an answer of about the same size), the PUT of the
// 70-byte metadata stream of a file without Mac metadata, and the PUT of the file read
// from its descriptor, the small bodies sent without waiting for "100 Continue" as the
// service sends them. This thread's CPU time per file is the floor of the service's.
CurlRun exchangesOfEachFile(const QStringList& paths, BackupRig& rig)
{
    static const QByteArray request =
        "<?xml version=\"1.0\"?><methodCall><methodName>client.requestSetMetadataStream</methodName>"
        "<params><param><value><struct>"
        "<member><name>id</name><value><string>6F9619FF-8B86-D011-B42D-00C04FC964FF</string></value></member>"
        "<member><name>info</name><value><struct><member><name>dummy</name><value><string>dummy</string></value>"
        "</member></struct></value></member>"
        "<member><name>metadataType</name><value><i4>3</i4></value></member>"
        "<member><name>relPath</name><value><string>folder 17/file 1017.txt</string></value></member>"
        "<member><name>shareId</name><value><string>4B3A2C1D-0000-4000-8000-00000000ABCD</string></value></member>"
        "<member><name>transaction</name><value><string>0E984725-C51C-4BF4-9960-E1C80E27ABA0</string></value>"
        "</member></struct></value></param></params></methodCall>";
    static const QByteArray metadata(70, '\0');
    CURL* calls = curl_easy_init();
    CURL* transfers = curl_easy_init();
    const QByteArray callUrl = rig.simulator().url(QStringLiteral("/client")).toUtf8();
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = threadCpuSeconds();
    bool sent = calls && transfers;
    for (int i = 0; sent && i < paths.size(); ++i) {
        curl_easy_setopt(calls, CURLOPT_URL, callUrl.constData());
        curl_easy_setopt(calls, CURLOPT_POST, 1L);
        curl_easy_setopt(calls, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.size()));
        curl_easy_setopt(calls, CURLOPT_POSTFIELDS, request.constData());
        curl_easy_setopt(calls, CURLOPT_USERNAME, "00000000-0000-0000-0000-000000000000");
        curl_easy_setopt(calls, CURLOPT_PASSWORD, "AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
        curl_easy_setopt(calls, CURLOPT_WRITEFUNCTION, &discard);
        sent = curl_easy_perform(calls) == CURLE_OK;
        Body stream{metadata.constData(), size_t(metadata.size())};
        sent = sent && put(transfers, rig.simulator().url(QStringLiteral("/curl-bench/meta-%1").arg(i)).toUtf8(),
                           &readBody, &stream, metadata.size());
        int fd = ::open(QFile::encodeName(paths.at(i)).constData(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        sent = sent && fd >= 0 && ::fstat(fd, &status) == 0 &&
               put(transfers, rig.simulator().url(QStringLiteral("/curl-bench/data-%1").arg(i)).toUtf8(), &readFile,
                   &fd, status.st_size);
        if (fd >= 0)
            ::close(fd);
    }
    const CurlRun run{sent ? double(timer.nsecsElapsed()) / 1e9 : -1, threadCpuSeconds() - cpuBefore};
    curl_easy_cleanup(calls);
    curl_easy_cleanup(transfers);
    return run;
}

void SmallFilesBackup(benchmark::State& state)
{
    for (auto _ : state) {
        SuiteRun suite;
        if (!suite.ready(state))
            return;
        BackupRig& rig = suite.rig();
        const QString source = suite.home() + QStringLiteral("/Small");
        const int files = int(setting("KAVRO_BENCH_FILES", 10000));
        const QStringList paths = makeSmallFiles(source, files);
        if (paths.isEmpty()) {
            state.SkipWithError("cannot write the folder");
            return;
        }
        const DaemonSpan span;
        if (!backUp(rig, source, files)) {
            state.SkipWithError("the backup did not complete");
            return;
        }
        const double seconds = span.seconds();
        state.SetIterationTime(seconds);
        state.counters["files_per_second"] = files / seconds;
        state.counters["service_cpu_ms_per_file"] = span.serviceCpuMsPerFile(files);
        state.counters["monitor_cpu_ms_per_file"] = span.monitorCpuMsPerFile(files);
        state.counters["service_peak_MB"] = memoryMegabytes(span.service());
        state.counters["monitor_peak_MB"] = memoryMegabytes(span.monitor());
        const CurlRun curl = curlUploads(paths, rig, suite.home() + QStringLiteral("/curl.config"));
        state.counters["curl_files_per_second"] = curl.seconds > 0 ? files / curl.seconds : -1;
        state.counters["curl_cpu_ms_per_file"] = curl.seconds > 0 ? curl.cpuSeconds * 1000 / files : -1;
        const CurlRun floor = exchangesOfEachFile(paths, rig);
        state.counters["floor_cpu_ms_per_file"] = floor.seconds > 0 ? floor.cpuSeconds * 1000 / files : -1;
        state.counters["load"] = loadAverage();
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
