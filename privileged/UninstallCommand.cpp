/*
 * Wraps one executable in a command without an undo tool, keeping its arguments until execute asks
 * for them.
 */
#include "privileged/UninstallCommand.h"

#include "privileged/RootAuthorization.h"

#include <QFileInfo>

std::unique_ptr<UninstallCommand> UninstallCommand::create(const QString& uninstallPath,
                                                           const QList<QByteArray>& arguments)
{
    // This must come first, because withTools drops a command whose path is unsupported.
    if (!RootAuthorization::getInstance()->addSupportedCommand(uninstallPath))
        return nullptr;
    auto command = withTools(std::unique_ptr<UninstallCommand>(new UninstallCommand()), uninstallPath, QString());
    if (command) {
        command->m_uninstallPath = uninstallPath;
        command->m_arguments = arguments;
    }
    return command;
}

void UninstallCommand::fillExecuteCommandArguments(QList<QByteArray>& arguments)
{
    arguments << m_arguments;
}

bool UninstallCommand::canExecute()
{
    // A link to a regular file also passes.
    return QFileInfo(m_uninstallPath).isFile();
}
