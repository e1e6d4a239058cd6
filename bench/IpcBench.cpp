// Named connections against a bare ping-pong over a Unix socketpair: an answered call
// with a small argument (the goal: a median at most twice the bare round trip), and
// oneway calls end to end (the goal: at least 200,000 a second). Then a distributed
// notification posted to this process's own observer: the posting thread's CPU per
// post (the observers' folders are listed only after they change).
#include "core/util/KRConnectionAuthenticator.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Times calls through a three-method interface whose proxy and service both live in this process,
// beside raw socket and notification costs. The proxy turns each call into a send, and the service
// answers from the connection's own server thread. The two call benchmarks share one connection,
// and with it one service and its counter, while the socket benchmark makes its own pair and the
// notification benchmark uses the default center. The environment and the application object are
// set up before any of them runs.
class BenchProtocol {
public:
    virtual ~BenchProtocol() = default;
    virtual qint32 echo(qint32 value) = 0;
    virtual void note(qint32 value) = 0;
    virtual qint32 count() = 0;
    static const ProtocolTable<BenchProtocol>& protocolTable();
};

class BenchProxy : public BenchProtocol, public DistantObject {
public:
    using DistantObject::DistantObject;
    qint32 echo(qint32 value) override { return send(&BenchProtocol::echo, value); }
    void note(qint32 value) override { send(&BenchProtocol::note, value); }
    qint32 count() override { return send(&BenchProtocol::count); }
};

const ProtocolTable<BenchProtocol>& BenchProtocol::protocolTable()
{
    // Built once, on the first call, even if two threads arrive together. Only note: is marked
    // oneway; the other two return values that their callers wait for.
    static const ProtocolTable<BenchProtocol> table("BenchProtocol", ipcProxyFactory<BenchProxy>(),
                                                    {
                                                        ipcMethod("echo:", &BenchProtocol::echo),
                                                        ipcMethod("note:", &BenchProtocol::note, {.oneway = true}),
                                                        ipcMethod("count", &BenchProtocol::count),
                                                    });
    return table;
}

class BenchService : public BenchProtocol {
public:
    qint32 echo(qint32 value) override { return value; }
    void note(qint32) override { ++m_count; }
    qint32 count() override { return m_count; }

private:
    // A running total over all iterations and repetitions, never reset, so a reply is not the
    // number of notes in one round.
    qint32 m_count = 0;
};

namespace {

// The statics keep both ends alive between benchmarks, and callers fetch the proxy before their
// timed loop, so connecting is not measured. The check takes no lock: call it from one thread.
std::shared_ptr<BenchProtocol> benchProxy()
{
    static std::shared_ptr<Connection> server;
    static std::shared_ptr<BenchProtocol> proxy;
    if (!proxy) {
        auto authenticator = KRConnectionAuthenticator::connectionAuthenticator();
        server = Connection::registerName(QStringLiteral("KavroBench"));
        // The root object and delegate are in place before the server's thread starts, and the
        // name is registered before the client looks it up.
        server->setRootObject<BenchProtocol>(std::make_shared<BenchService>());
        server->setDelegate(authenticator);
        server->runInNewThread();
        auto client = Connection::connectionWithRegisteredName(QStringLiteral("KavroBench"));
        client->setDelegate(authenticator);
        proxy = client->rootProxy<BenchProtocol>();
    }
    return proxy;
}

void BM_BareSocketpairPingPong(benchmark::State& state)
{
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    std::thread echo([fd = fds[1]] {
        char buffer[32];
        for (;;) {
            // A read may return part of a message; that part is echoed as it is, and the sender
            // gathers the pieces.
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0 || ::write(fd, buffer, size_t(n)) != n)
                return;
        }
    });
    char message[16] = "small argument";
    for (auto _ : state) {
        (void)::write(fds[0], message, sizeof message);
        // A stream socket keeps no message boundaries: 16 bytes may come back as 10 and then 6, so
        // reading goes on until all have arrived.
        size_t got = 0;
        while (got < sizeof message)
            got += size_t(::read(fds[0], message + got, sizeof message - got));
    }
    ::close(fds[0]);
    // Closing the near end makes the thread's read return 0, which ends its loop; joining before
    // that would wait forever. The far end is closed only once the thread has stopped using it.
    echo.join();
    ::close(fds[1]);
}

void BM_AnsweredCall(benchmark::State& state)
{
    auto proxy = benchProxy();
    qint32 i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(proxy->echo(++i));
}

// Sent and served: the answered call at the end waits until every note is served.
void BM_OnewayCalls(benchmark::State& state)
{
    auto proxy = benchProxy();
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            proxy->note(i);
        benchmark::DoNotOptimize(proxy->count());
    }
    // The closing count() is timed but not counted as an item, its one round trip being spread
    // over 10,000 notes.
    state.SetItemsProcessed(state.iterations() * 10000);
}

// A hundred posts, then a wait until they are written; the CPU time is the posting thread's.
void BM_PostNotification(benchmark::State& state)
{
    DistributedNotificationCenter* center = DistributedNotificationCenter::defaultCenter();
    center->addObserver(QStringLiteral("Bench.post"), [](const DistributedNotificationCenter::Notification&) {});
    const QVariantMap userInfo{{QStringLiteral("path"), QStringLiteral("/home/user/Documents/file.txt")}};
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            center->postNotification(QStringLiteral("Bench.post"), QStringLiteral("bench"), userInfo);
        state.PauseTiming();
        center->flush(5000);
        // No event loop runs here, so events queued for this thread are handled now, outside the
        // timing.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

}

BENCHMARK(BM_BareSocketpairPingPong)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AnsweredCall)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OnewayCalls)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PostNotification)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    // Declared before the application, so the folder is removed only after the application is
    // destroyed.
    QTemporaryDir root;
    qputenv("KAVRO_ROOT", root.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
