// KavroService: the root daemon that talks to the appliance. This is its start-up: one
// copy only, detached before 10.5, logging, the executable's folder and start time, the
// HTTP library, then the main run loop until SIGTERM asks for an orderly end.
#include "core/util/KRComputerUtils.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/KRLoggerCfg.h"
#include "platform/Daemon.h"
#include "platform/ProcessTable.h"
#include "platform/SystemLog.h"
#include "platform/TerminationSignal.h"
#include "platform/TestRootTrust.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "service/core/KRServiceManager.h"
#include "service/core/PathUtils.h"
#include "service/transfer/KRWorkFolderNotes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>

#include <curl/curl.h>

#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

KR_DEFINE_LOGGER("KavroService")

namespace {

// The first system version that stops daemons by SIGTERM and needs no detaching (10.5).
constexpr unsigned kFirstLeopardVersion = 0x104F;

bool isLeopardOrLater()
{
    return KRComputerUtils::getOSVersionNumeric() > kFirstLeopardVersion;
}

} // namespace

// YES when another copy of the service stays present for ten checks, 0.2 s apart.
bool existsAnotherKavroServiceProcess()
{
    const QByteArray name = kKavroServiceProcessName.toUtf8();
    int count = 0;
    while (KRComputerUtils::existsRunningProcessWithName(name.constData())) {
        ++count;
        SystemLog::write(LOG_ALERT,
                         QStringLiteral("There is already a Kavro Server process running on this machine!! retrying"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (count >= 10)
            return true;
    }
    return false;
}

// Detaches from the terminal before 10.5; does nothing from 10.5 on.
int daemonize(int nochdir, int noclose)
{
    if (isLeopardOrLater())
        return 0;
    return Daemon::detach(nochdir != 0, noclose != 0);
}

namespace {

// Set once the main run loop runs: from then on the service manager can stop in order.
volatile sig_atomic_t g_runLoopRunning = 0;

} // namespace

// SIGTERM ends the main run loop, after which the service manager stops; before the loop
// runs, it ends the process at once with status 0. Every other signal is ignored.
void signal_handler(int signalNumber)
{
    if (signalNumber != SIGTERM)
        return;
    if (!g_runLoopRunning)
        _exit(0);
    TerminationSignal::request();
}

int main(int argc, char** argv)
{
    if (!TestRootTrust::mayRunAsRoot("KavroService"))
        return 1;
    // The name that the single-instance check and the lookup by name compare.
    ProcessTable::setOwnName(kKavroServiceProcessName.toUtf8());

    if (existsAnotherKavroServiceProcess()) {
        SystemLog::write(LOG_ALERT,
                         QStringLiteral("There is already a Kavro Server process running on this machine!!. Exiting."));
        exit(-1);
    }
    if (daemonize(1, 0) != 0) {
        SystemLog::write(LOG_ALERT, QStringLiteral("daemonize() failed with errno= %1").arg(errno));
        exit(-1);
    }
    Daemon::raiseDescriptorLimit();
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTRAP, SIG_IGN);
    if (isLeopardOrLater() && TerminationSignal::makeWakePipe())
        signal(SIGTERM, signal_handler);
    umask(022);
    SystemLog::write(LOG_ALERT, QStringLiteral("----Kavro Service started as %1----")
                                    .arg(QString::fromLocal8Bit(argc > 0 ? argv[0] : "")));

    QCoreApplication application(argc, argv);
    try {
        KRLoggerCfg::initLogger(QStringLiteral("KavroService"), false);
        PathUtils::getInstance()->doInit(argv);
        KRComputerUtils::setStartTime(QDateTime::currentDateTimeUtc());
        curl_global_init(CURL_GLOBAL_ALL);
        KR_LOG_INFO(QStringLiteral("Kavro Service started from %1, pid %2")
                        .arg(PathUtils::getInstance()->getApplicationPath())
                        .arg(QCoreApplication::applicationPid()));

        // A kill during a restore leaves root-only work folders in users' folders.
        KRWorkFolderNotes::removeLeftovers();

        // Registers "KavroService", links to the monitor daemon and starts the connect timer.
        KRServiceManager::getInstance()->start();

        QSocketNotifier termination(TerminationSignal::wakeDescriptor(), QSocketNotifier::Read);
        QObject::connect(&termination, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
        g_runLoopRunning = 1;
        // A SIGTERM that came before the loop ran still ends it.
        if (!TerminationSignal::isRequested())
            QCoreApplication::exec();

        SystemLog::write(LOG_ALERT, QStringLiteral("Kavro Service exits."));
        KRServiceManager::getInstance()->stop();
        // What the stop told the desktop programs reaches them before the process goes.
        DistributedNotificationCenter::defaultCenter()->flush(2000);
        curl_global_cleanup();
        KR_LOG_INFO(QStringLiteral("Kavro Service stopped"));
    } catch (const KRException& e) {
        KRLoggerCfg::logException(e, QStringLiteral("Exception caught in main()"));
    }
    // The connection and worker threads still run: no static destructors.
    _exit(0);
}
