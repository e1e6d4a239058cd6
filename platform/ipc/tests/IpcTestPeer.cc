// The peer process of the inter-process tests. Modes:
//   serve NAME [--no-auth]   serves a TestService under NAME on a connection thread
//                            ("register failed: REASON" when it cannot), saying
//                            "sleeping" as each sleepFor: begins
//   probe SERVED             as an unprivileged user: what it may register and call
//   observe NAME [UID]       prints every notification NAME (from UID only, when given)
//   observe-and-end NAME     observes NAME, then ends its loop and exits as a daemon does,
//                            with no static destructors
//   post NAME OBJECT [COUNT [SELECTOR]]
//                            posts COUNT notifications NAME (userInfo "index", "pid", and
//                            "selectorName" when given: an event as the service posts it)
//   post-and-end NAME OBJECT COUNT
//                            posts COUNT notifications NAME and ends at once, unflushed
//   keep NAME                calls NAME, keeps the connection in a static object, ends
//   notes NAME COUNT         sends COUNT oneway notes to NAME and ends at once
// Prints "ready" once set up, then one line per result.
#include "core/util/KRConnectionAuthenticator.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/tests/TestProtocols.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Says when it begins to sleep, so that a test can act while the call is being served.
class AnnouncingTestService : public TestService {
public:
    void sleepFor(qint32 milliseconds) override
    {
        say(QStringLiteral("sleeping"));
        TestService::sleepFor(milliseconds);
    }
};

int serve(const QStringList& args)
{
    QString error;
    auto connection = Connection::registerName(args.value(0), Connection::Scope::Socket, &error);
    if (!connection) {
        say(QStringLiteral("register failed: %1").arg(error));
        return 1;
    }
    connection->setRootObject<TestProtocol>(std::make_shared<AnnouncingTestService>());
    if (!args.contains(QStringLiteral("--no-auth")))
        connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    connection->runInNewThread();
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

QString attempt(const std::function<QString()>& call)
{
    try {
        return call();
    } catch (const NamedException& e) {
        return e.name();
    }
}

int probe(const QStringList& args)
{
    say(QStringLiteral("ready"));
    const QString own = QString::number(::getuid());
    say(QStringLiteral("register-root=%1").arg(Connection::registerName(QStringLiteral("KavroProbeRoot")) ? "ok" : "fail"));
    auto user = Connection::registerName(QStringLiteral("KavroProbe") + own);
    say(QStringLiteral("register-user=%1").arg(user ? "ok" : "fail"));
    auto proxy = testProxyForName(args.value(0));
    if (!proxy) {
        say(QStringLiteral("lookup=fail"));
        return 1;
    }
    say(QStringLiteral("echo=%1").arg(attempt([&] { return proxy->echo(QStringLiteral("hi")); })));
    say(QStringLiteral("rootOnly=%1").arg(attempt([&] { return QString::number(proxy->rootOnly()); })));
    say(QStringLiteral("forUser-own=%1").arg(attempt([&] { return proxy->forUser(own); })));
    say(QStringLiteral("forUser-root=%1").arg(attempt([&] { return proxy->forUser(QStringLiteral("0")); })));
    say(QStringLiteral("console=%1").arg(attempt([&] { return QString::number(proxy->consoleOnly()); })));
    say(QStringLiteral("ownThreads=%1").arg(attempt([&] { return QString::number(proxy->ownThreadsOnly()); })));
    say(QStringLiteral("ownUser=%1").arg(attempt([&] { return QString::number(proxy->ownUserOnly()); })));
    say(QStringLiteral("done"));
    return 0;
}

int observe(const QStringList& args)
{
    QList<uid_t> accepted;
    if (args.size() > 1)
        accepted << uid_t(args.at(1).toUInt());
    const bool ok = DistributedNotificationCenter::defaultCenter()->addObserver(
        args.value(0),
        [](const DistributedNotificationCenter::Notification& n) {
            say(QStringLiteral("got %1|%2|%3|%4").arg(n.name, n.object).arg(n.senderUid).arg(n.userInfo.value("index").toInt()));
        },
        accepted);
    say(ok ? QStringLiteral("ready") : QStringLiteral("observe failed"));
    return QCoreApplication::exec();
}

int observeAndEnd(const QStringList& args)
{
    const bool ok = DistributedNotificationCenter::defaultCenter()->addObserver(
        args.value(0), [](const DistributedNotificationCenter::Notification&) {});
    say(ok ? QStringLiteral("ready") : QStringLiteral("observe failed"));
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    ::_exit(0);
}

int post(const QStringList& args)
{
    say(QStringLiteral("ready"));
    const int count = args.value(2, QStringLiteral("1")).toInt();
    for (int i = 0; i < count; ++i) {
        QVariantMap userInfo{{QStringLiteral("index"), i}};
        if (args.size() > 3)
            userInfo.insert(QStringLiteral("selectorName"), args.value(3));
        DistributedNotificationCenter::defaultCenter()->postNotification(args.value(0), args.value(1), userInfo);
    }
    say(DistributedNotificationCenter::defaultCenter()->flush(5000) ? QStringLiteral("posted") : QStringLiteral("stuck"));
    return 0;
}

int postAndEnd(const QStringList& args)
{
    say(QStringLiteral("ready"));
    const int count = args.value(2, QStringLiteral("1")).toInt();
    for (int i = 0; i < count; ++i)
        DistributedNotificationCenter::defaultCenter()->postNotification(args.value(0), args.value(1),
                                                                         {{QStringLiteral("index"), i}});
    return 0;
}

int keep(const QStringList& args)
{
    // Outlives the application: its socket is closed after the I/O thread has stopped.
    static std::shared_ptr<Connection> kept;
    auto proxy = testProxyForName(args.value(0), &kept);
    say(QStringLiteral("ready"));
    say(proxy ? proxy->echo(QStringLiteral("kept")) : QStringLiteral("lookup failed"));
    return 0;
}

}

int notes(const QStringList& args)
{
    auto proxy = testProxyForName(args.value(0));
    say(QStringLiteral("ready"));
    if (!proxy)
        return 1;
    const int count = args.value(1).toInt();
    for (int i = 0; i < count; ++i)
        proxy->note(QString::number(i));
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    args = args.mid(1);
    if (mode == QLatin1String("serve"))
        return serve(args);
    if (mode == QLatin1String("probe"))
        return probe(args);
    if (mode == QLatin1String("observe"))
        return observe(args);
    if (mode == QLatin1String("observe-and-end"))
        return observeAndEnd(args);
    if (mode == QLatin1String("post"))
        return post(args);
    if (mode == QLatin1String("post-and-end"))
        return postAndEnd(args);
    if (mode == QLatin1String("keep"))
        return keep(args);
    if (mode == QLatin1String("notes"))
        return notes(args);
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
