/*
 * Maps a launchd-style job file to a systemd unit and switches that unit on or off with systemctl.
 * The unit name is worked out once, when the path is set, and the load, the undo and the error
 * message share it.
 */
#include "privileged/LaunchCtlCommand.h"

#include "platform/LaunchControl.h"
#include "platform/PropertyList.h"

#include <QFileInfo>

namespace {

const QString kSystemctl = QString::fromLatin1(LaunchControl::kSystemctl);

}

std::unique_ptr<LaunchCtlCommand> LaunchCtlCommand::create()
{
    return withTools(std::unique_ptr<LaunchCtlCommand>(new LaunchCtlCommand()), kSystemctl, kSystemctl);
}

std::unique_ptr<LaunchCtlCommand> LaunchCtlCommand::create(const QString& daemonLaunchPath)
{
    auto command = create();
    if (command)
        command->setDaemonLaunchPath(daemonLaunchPath);
    return command;
}

void LaunchCtlCommand::setDaemonLaunchPath(const QString& path)
{
    m_daemonLaunchPath = path;
    QString label = PropertyList::readFile(m_daemonLaunchPath).toMap().value(QStringLiteral("Label")).toString();
    // A file that cannot be read as a dictionary also ends up here with an empty label. The file
    // name then stands in: com.example.job.plist loses its six-character ending and gives
    // com.example.job.
    if (label.isEmpty()) {
        label = QFileInfo(m_daemonLaunchPath).fileName();
        if (label.endsWith(QLatin1String(".plist")))
            label.chop(6);
    }
    m_unitName = LaunchControl::unitName(label);
}

bool LaunchCtlCommand::prepareExecution()
{
    // systemd must reread its unit files first, or enable could miss a unit that was just
    // installed.
    return executeRuns({{kSystemctl, LaunchControl::arguments(LaunchControl::DaemonReload)}});
}

void LaunchCtlCommand::fillExecuteCommandArguments(QList<QByteArray>& arguments)
{
    arguments << LaunchControl::arguments(LaunchControl::Enable, {m_unitName});
}

void LaunchCtlCommand::fillUnexecuteCommandArguments(QList<QByteArray>& arguments)
{
    arguments << LaunchControl::arguments(LaunchControl::Disable, {m_unitName});
}

void LaunchCtlCommand::fillErrorMessage()
{
    // The unit is what a Linux user can look up; systemctl's own words say why.
    const Authorization::RunStatus status = getLastRunStatus();
    // When systemctl printed nothing, the general description of the run's status is shown
    // instead.
    const QString reason = status.detail.isEmpty() ? status.description() : QString::fromUtf8(status.detail);
    setErrorMessage(localizedText("KRFailedStartDaemonWithLaunchCtl", {m_daemonLaunchPath, m_unitName, reason}));
}
