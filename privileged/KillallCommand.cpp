/*
 * Passes a name to killall, which finds the processes itself, so no ids are kept here.
 */
#include "privileged/KillallCommand.h"

std::unique_ptr<KillallCommand> KillallCommand::create()
{
    return withTools(std::unique_ptr<KillallCommand>(new KillallCommand()), QStringLiteral("/usr/bin/killall"),
                     QString());
}

std::unique_ptr<KillallCommand> KillallCommand::create(const QString& processName)
{
    auto command = create();
    if (command)
        command->m_processName = processName;
    return command;
}

void KillallCommand::fillExecuteCommandArguments(QList<QByteArray>& arguments)
{
    // The "--" makes a name with a leading dash read as a name, not an option.
    arguments << "--" << m_processName.toUtf8();
}
