// KavroMonitor: the root daemon that watches the backed-up folders. This is its start-up:
// one copy only, detached before 10.5, signals, priority and file mode, logging, the
// server "KavroMonitorManager", then the main run loop in 10-second slices until SIGTERM
// asks for an orderly end.
#include "core/util/KRComputerUtils.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/KRLoggerCfg.h"
#include "monitor/core/KRMonitorManager.h"
#include "monitor/core/KRMonitorShutdown.h"
#include "platform/Clock.h"
#include "platform/Daemon.h"
#include "platform/ProcessTable.h"
#include "platform/SystemLog.h"
#include "platform/TestRootTrust.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

KR_DEFINE_LOGGER("KavroMonitor")

namespace {

// The first system version that needs no detaching and sets the nice value itself (10.5).
constexpr unsigned kFirstLeopardVersion = 0x104F;

bool isLeopardOrLater()
{
    return KRComputerUtils::getOSVersionNumeric() > kFirstLeopardVersion;
}

// Runs the main thread's event loop in 10-second slices until the end is asked for; the
// wake-up pipe ends the current slice at once.
void runMainLoop()
{
    QEventLoop loop;
    QSocketNotifier wake(KRMonitorShutdown::wakeDescriptor(), QSocketNotifier::Read);
    QObject::connect(&wake, &QSocketNotifier::activated, &loop, [&loop] { loop.quit(); });
    ClockTimer slice([&loop] { loop.quit(); });
    while (!KRMonitorShutdown::isRequested()) {
        slice.start(10.0, false);
        loop.exec();
    }
}

} // namespace

// YES when another monitor stays present for ten checks, 0.1 s apart.
bool existsAnotherKavroMonitorProcess()
{
    const QByteArray name = kKavroMonitorProcessName.toUtf8();
    int count = 0;
    while (KRComputerUtils::existsRunningProcessWithName(name.constData())) {
        ++count;
        SystemLog::write(LOG_ALERT,
                         QStringLiteral("There is already a Kavro Monitor process running on this machine!! retrying"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (count >= 10)
            return true;
    }
    return false;
}

// Detaches from the terminal before 10.5; does nothing from 10.5 on.
int my_daemon(int nochdir, int noclose)
{
    if (isLeopardOrLater())
        return 0;
    return Daemon::detach(nochdir != 0, noclose != 0);
}

int main(int argc, char** argv)
{
    if (!TestRootTrust::mayRunAsRoot("KavroMonitor"))
        return 1;
    // The name that the single-instance check compares.
    ProcessTable::setOwnName(kKavroMonitorProcessName.toUtf8());

    if (existsAnotherKavroMonitorProcess()) {
        SystemLog::write(LOG_ALERT,
                         QStringLiteral("There is already a Kavro Monitor process running on this machine!!. Exiting."));
        exit(-1);
    }
    if (my_daemon(1, 0) == -1) {
        SystemLog::write(LOG_ALERT, QStringLiteral("Failed my_daemon with errno = %1").arg(errno));
        exit(-1);
    }
    Daemon::raiseDescriptorLimit();
    for (int ignored : {SIGTRAP, SIGCHLD, SIGTSTP, SIGTTOU, SIGTTIN})
        signal(ignored, SIG_IGN);
    KRMonitorShutdown::installSignalHandler();
    if (!isLeopardOrLater())
        setpriority(PRIO_PROCESS, 0, 10);
    umask(022);

    QCoreApplication application(argc, argv);
    try {
        KRLoggerCfg::initLogger(QStringLiteral("KavroMonitor"), false);
        const std::shared_ptr<KRMonitorManager> manager = KRMonitorManager::init();
        KR_LOG_INFO(QStringLiteral("Kavro Monitor serves %1, pid %2")
                        .arg(kKavroMonitorConnectionName)
                        .arg(QCoreApplication::applicationPid()));
        runMainLoop();

        KR_LOG_INFO(QStringLiteral("Kavro Monitor is stopping on SIGTERM"));
        KRMonitorShutdown::runHandlers();
        KR_LOG_INFO(QStringLiteral("Kavro Monitor stopped"));
        // The server's and the workers' threads still run: no static destructors.
        _exit(0);
    } catch (const KRException& e) {
        KRLoggerCfg::logException(e, QStringLiteral("Exception caught in main()"));
    }
    return -1;
}
