/*
 * Deletes a path with rm and gives no undo tool, since nothing is saved beforehand.
 */
#include "privileged/RemoveDirCommand.h"

std::unique_ptr<RemoveDirCommand> RemoveDirCommand::create()
{
    return withTools(std::unique_ptr<RemoveDirCommand>(new RemoveDirCommand()), QStringLiteral("/usr/bin/rm"),
                     QString());
}

std::unique_ptr<RemoveDirCommand> RemoveDirCommand::create(const QString& path)
{
    auto command = create();
    if (command)
        command->m_path = path;
    return command;
}

void RemoveDirCommand::fillExecuteCommandArguments(QList<QByteArray>& arguments)
{
    // -f lets a missing path pass without an error, -R takes whole trees, and "--" keeps a leading
    // dash from reading as an option.
    arguments << "-Rdf" << "--" << encodedPath(m_path);
}

void RemoveDirCommand::fillErrorMessage()
{
    setErrorMessage(localizedText("KRFailedToRemoveFolderFormat", {m_path}));
}
