/*
 * Runs systemctl start or stop as root on the two daemon units, then checks that both daemon
 * programs are in place. A factory builds the command and stores the folders and the direction,
 * and execute() leaves the privileged run to RootCommand. A KRException from that run becomes one
 * sentence for the alert, chosen from the authentication result or the tool's status. The daemon
 * folder has to be set before execute(), which otherwise answers false at once.
 */
#include "client/shell/StartupItemContextCommand.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/shell/KRLocalizedFormat.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "installer/KRInstallLayout.h"
#include "platform/LaunchControl.h"
#include "privileged/RootAuthorization.h"

#include <QCoreApplication>
#include <QFileInfo>

KR_DEFINE_LOGGER("StartupItemContextCommand")

std::unique_ptr<StartupItemContextCommand> StartupItemContextCommand::startupItemContextCommand()
{
    // The constructor is protected, so std::make_unique could not reach it; plain new works inside
    // a member.
    return withTools(std::unique_ptr<StartupItemContextCommand>(new StartupItemContextCommand()),
                     QString::fromLatin1(LaunchControl::kSystemctl), QString());
}

std::unique_ptr<StartupItemContextCommand>
StartupItemContextCommand::startupItemContextCommandWithDaemonPath(const QString& daemonPath,
                                                                   const QString& kavroInstallPath, bool startServices)
{
    auto command = startupItemContextCommand();
    if (command) {
        command->m_daemonPath = daemonPath;
        command->m_kavroInstallPath = kavroInstallPath;
        command->_startServices = startServices;
    }
    return command;
}

QStringList StartupItemContextCommand::daemonUnits()
{
    return {LaunchControl::unitName(KRInstallLayout::kServiceLabel),
            LaunchControl::unitName(KRInstallLayout::kMonitorLabel)};
}

QString StartupItemContextCommand::servicePath(const QString& daemonPath)
{
    // The slash is added unconditionally: "/opt/kavro" gives "/opt/kavro/" and the program's name,
    // and a folder already ending in a slash gets two.
    return daemonPath + QLatin1Char('/') + KRInstallLayout::kServiceProgram;
}

QString StartupItemContextCommand::monitorPath(const QString& daemonPath)
{
    return daemonPath + QLatin1Char('/') + KRInstallLayout::kMonitorProgram;
}

void StartupItemContextCommand::fillExecuteCommandArguments(QList<QByteArray>& arguments)
{
    arguments << LaunchControl::arguments(_startServices ? LaunchControl::Start : LaunchControl::Stop, daemonUnits());
}

void StartupItemContextCommand::fillErrorMessage()
{
    // The values go in as monitor, then service, so the translated text has to expect them in that
    // order.
    setErrorMessage(KRLocalizedFormat::fill(
        QCoreApplication::translate("StartupItemContextCommand", "KRCouldNotStartServices"),
        {monitorPath(m_daemonPath), servicePath(m_daemonPath)}));
}

void StartupItemContextCommand::showServicesError(const QString& message)
{
    setErrorMessage(message);
    RunAlertPanel(QCoreApplication::translate("StartupItemContextCommand", "KRServicesError"), message,
                  QCoreApplication::translate("StartupItemContextCommand", "KROk"), QString(), QString(),
                  ImageFactory::getInstance()->imageFromBundle(QStringLiteral("AlertError_64_64.tif")));
}

QString StartupItemContextCommand::reasonOfFailedRun() const
{
    // Authentication is judged first, because the tool's status explains the failure only if the
    // tool was allowed to run. A cancelled dialog has no case of its own and would read as a
    // failed authentication; execute() returns before asking.
    const int authentication = getAuthentificationResult();
    if (authentication == RootAuthorization::errAuthorizationToolExecuteFailure)
        return KRLocalizedFormat::fill(
            QCoreApplication::translate("StartupItemContextCommand", "KRServicesLauncherMissing"),
            {QString::fromLatin1(Authorization::kLauncher)});
    if (authentication == RootAuthorization::errAuthorizationInternal)
        return QCoreApplication::translate("StartupItemContextCommand", "KRServicesAuthorityUnreachable");
    if (authentication != RootAuthorization::errAuthorizationSuccess)
        return QCoreApplication::translate("StartupItemContextCommand", "KRServicesAuthenticationFailed");
    return KRLocalizedFormat::fill(QCoreApplication::translate("StartupItemContextCommand", "KRServicesToolFailed"),
                                   {QFileInfo(getExecuteCommandPath()).fileName(), getLastRunStatus().description()});
}

bool StartupItemContextCommand::execute()
{
    if (m_daemonPath.isEmpty())
        return false;
    try {
        RootCommand::execute();
    } catch (const KRException& exception) {
        // Both values go through one arg() call, so a "%1" inside the exception's reason is left
        // alone.
        KR_LOG_ERROR(QStringLiteral("Could not %1 the daemons: %2")
                         .arg(_startServices ? QStringLiteral("start") : QStringLiteral("stop"), exception.reason()));
        // A dismissed password dialog is the user's own choice: nothing to tell.
        if (getAuthentificationResult() == RootAuthorization::errAuthorizationCanceled)
            return false;
        // The user is told what failed, not sent looking for programs that are there.
        showServicesError(KRLocalizedFormat::fill(
            _startServices ? QCoreApplication::translate("StartupItemContextCommand", "KRCouldNotStartServicesBecause")
                           : QCoreApplication::translate("StartupItemContextCommand", "KRCouldNotStopServicesBecause"),
            {reasonOfFailedRun()}));
        return false;
    }
    const auto isProgram = [](const QString& path) {
        const QFileInfo info(path);
        // isFile() follows links and would accept a link to a program; the second test turns it
        // down.
        return info.isFile() && !info.isSymLink();
    };
    // Reached only after a run that did not throw, for a stop as well as a start, so false here
    // does not mean the units were left untouched.
    if (!isProgram(servicePath(m_daemonPath)) || !isProgram(monitorPath(m_daemonPath))) {
        fillErrorMessage();
        showServicesError(getErrorMessage());
        return false;
    }
    return true;
}
