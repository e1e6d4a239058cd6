#include "client/shell/StartupItemContextCommand.h"

#include "client/controls/ImageFactory.h"
#include "client/controls/KRAlertPanel.h"
#include "client/shell/KRLocalizedFormat.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "installer/KRInstallLayout.h"
#include "platform/LaunchControl.h"

#include <QCoreApplication>
#include <QFileInfo>

KR_DEFINE_LOGGER("StartupItemContextCommand")

std::unique_ptr<StartupItemContextCommand> StartupItemContextCommand::startupItemContextCommand()
{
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
    setErrorMessage(KRLocalizedFormat::fill(
        QCoreApplication::translate("StartupItemContextCommand", "KRCouldNotStartServices"),
        {monitorPath(m_daemonPath), servicePath(m_daemonPath)}));
}

void StartupItemContextCommand::showServicesError()
{
    fillErrorMessage();
    RunAlertPanel(QCoreApplication::translate("StartupItemContextCommand", "KRServicesError"), getErrorMessage(),
                  QCoreApplication::translate("StartupItemContextCommand", "KROk"), QString(), QString(),
                  ImageFactory::getInstance()->imageFromBundle(QStringLiteral("AlertError_64_64.tif")));
}

bool StartupItemContextCommand::execute()
{
    if (m_daemonPath.isEmpty())
        return false;
    bool succeeded = true;
    try {
        RootCommand::execute();
    } catch (const KRException& exception) {
        // A refused or cancelled authentication, or systemctl failing: the daemons are
        // not as the user asked, and the user is told so.
        KR_LOG_ERROR(QStringLiteral("Could not %1 the daemons: %2")
                         .arg(_startServices ? QStringLiteral("start") : QStringLiteral("stop"), exception.reason()));
        succeeded = false;
    }
    const auto isProgram = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && !info.isSymLink();
    };
    if (succeeded && !(isProgram(servicePath(m_daemonPath)) && isProgram(monitorPath(m_daemonPath))))
        succeeded = false;
    if (!succeeded)
        showServicesError();
    return succeeded;
}
