// A stand-in for KavroService in the monitor's process tests: serves the monitor's
// callbacks under "KavroService" and prints what it is asked. Options:
//   --register-after MS   waits before registering the name
//   --link-monitor        then, as the service does at start, asks the monitor to connect
//                         back (serviceDOWasCreated) and waits for it
// Prints "ready" once the name is served, "linked" once the monitor answered, then
// "call <selector|arguments>" for every call it receives.
#include "core/protocols/KRMonitorManagerProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "testing/RecordingMonitorDelegate.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const int index = args.indexOf(QStringLiteral("--register-after"));
    if (index >= 0)
        QThread::msleep(args.value(index + 1).toUInt());

    auto delegate = std::make_shared<RecordingMonitorDelegate>();
    delegate->setObserver([](const QString& line) { say(QStringLiteral("call ") + line); });
    auto server = Connection::registerName(kKavroServiceConnectionName);
    if (!server) {
        say(QStringLiteral("register failed"));
        return 1;
    }
    server->setRootObject<KRMonitorManagerDelegateProtocol>(delegate);
    server->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
    server->runInNewThread();
    say(QStringLiteral("ready"));

    std::shared_ptr<Connection> monitorLink;
    if (args.contains(QStringLiteral("--link-monitor"))) {
        monitorLink = Connection::connectionWithRegisteredName(kKavroMonitorConnectionName);
        if (!monitorLink) {
            say(QStringLiteral("no monitor"));
            return 1;
        }
        monitorLink->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        monitorLink->rootProxy<KRMonitorManagerProtocol>()->serviceDOWasCreated();
        say(QStringLiteral("linked"));
    }
    return QCoreApplication::exec();
}
