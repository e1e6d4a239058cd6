#include "privileged/UninstallCommand.h"

#include "privileged/RootAuthorization.h"

#include <QFileInfo>

std::unique_ptr<UninstallCommand> UninstallCommand::create(const QString& uninstallPath)
{
    if (!RootAuthorization::getInstance()->addSupportedCommand(uninstallPath))
        return nullptr;
    auto command = withTools(std::unique_ptr<UninstallCommand>(new UninstallCommand()), uninstallPath, QString());
    if (command)
        command->m_uninstallPath = uninstallPath;
    return command;
}

void UninstallCommand::fillExecuteCommandArguments(QList<QByteArray>& arguments)
{
    arguments << "noUI";
}

bool UninstallCommand::canExecute()
{
    return QFileInfo(m_uninstallPath).isFile();
}
