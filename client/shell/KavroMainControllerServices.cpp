// The main controller's commands that stop and restart the daemons.
#include "client/shell/KavroMainController.h"
#include "client/shell/KRServiceFailure.h"
#include "client/shell/StartupItemContextCommand.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "installer/KRInstallLayout.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QProcess>

#include <cerrno>

KR_DEFINE_LOGGER("KavroMainController")

namespace {

// Runs systemctl start or stop of both daemons; false when that failed (the user was told).
bool runDaemonCommand(bool start)
{
    const auto command = StartupItemContextCommand::startupItemContextCommandWithDaemonPath(
        Paths::location(Paths::BinFolder), Paths::location(Paths::ProgramsFolder), start);
    if (!command)
        throw KRException(QStringLiteral("Exception"), QStringLiteral("systemctl is not an allowed tool"));
    return command->execute();
}

}

void KavroMainController::onStopServices()
{
    KRServiceFailure::guard([&] {
        runDaemonCommand(false);
    });
}

void KavroMainController::onRestartServices()
{
    KRServiceFailure::guard([&] {
        // systemd restarts a daemon that ends by itself, not one it was told to stop: a
        // running service is stopped, then both are started.
        if (m_serviceState != NotStarted && !runDaemonCommand(false))
            return;
        runDaemonCommand(true);
        openStatusItem();
    });
}

void KavroMainController::openStatusItem()
{
    const QString program = Paths::location(Paths::BinFolder) + QLatin1Char('/') + KRInstallLayout::kStatusItemProgram;
    if (!QFileInfo(program).isExecutable()) {
        KR_LOG_ERROR(QStringLiteral("Unable to create a FSRef for KavroStatusItem. Error code = %1").arg(ENOENT));
        return;
    }
    QProcess statusItem;
    statusItem.setProgram(program);
    if (!statusItem.startDetached())
        KR_LOG_ERROR(QStringLiteral("Unable to start KavroStatusItem. Error code = %1").arg(int(statusItem.error())));
}
