/*
 * Creates folders with mkdir -p and remembers in m_createdPath the highest one that was missing.
 * That value is settled before mkdir runs, and both the undo and the clean-up after a failure
 * remove the tree below it.
 */
#include "privileged/MkDirCommand.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

bool existsAt(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}

std::unique_ptr<MkDirCommand> MkDirCommand::create()
{
    return withTools(std::unique_ptr<MkDirCommand>(new MkDirCommand()), QStringLiteral("/usr/bin/mkdir"),
                     QStringLiteral("/usr/bin/rm"));
}

std::unique_ptr<MkDirCommand> MkDirCommand::create(const QString& path, bool performOnlyIfDirNotExists)
{
    auto command = create();
    if (command) {
        command->m_path = path;
        command->m_performOnlyIfDirNotExists = performOnlyIfDirNotExists;
    }
    return command;
}

void MkDirCommand::fillExecuteCommandArguments(QList<QByteArray>& arguments)
{
    arguments << "-p" << "--" << encodedPath(m_path);
}

void MkDirCommand::fillUnexecuteCommandArguments(QList<QByteArray>& arguments)
{
    arguments << "-Rdf" << "--" << encodedPath(m_createdPath);
}

bool MkDirCommand::canExecute()
{
    // A file or a dangling link at the path counts as existing too, because existsAt does not
    // follow links.
    return !(m_performOnlyIfDirNotExists && existsAt(m_path));
}

bool MkDirCommand::canUnexecute()
{
    // An empty m_createdPath means that the folder was there already, so there is nothing to take
    // away.
    return getWasCommandExecuted() && !m_createdPath.isEmpty();
}

void MkDirCommand::performAfterExecutionActions() {}

void MkDirCommand::fillErrorMessage()
{
    setErrorMessage(localizedText("KRFailedToCreateFolderFormat", {m_path}));
}

bool MkDirCommand::prepareExecution()
{
    // The topmost missing folder of the path is the one the undo may take away.
    m_createdPath.clear();
    QString path = QDir::cleanPath(m_path);
    // Climbs until something exists. For /srv/a/b with only /srv present, it notes /srv/a/b, then
    // /srv/a, and stops at /srv, leaving /srv/a. A path with no further slash, or only the leading
    // one, becomes empty and ends the loop.
    while (!path.isEmpty() && path != QLatin1String("/") && !existsAt(path)) {
        m_createdPath = path;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        path = slash <= 0 ? QString() : path.left(slash);
    }
    return true;
}

void MkDirCommand::recoverFailedExecution()
{
    // mkdir -p may have made some of the folders before it failed.
    if (!m_createdPath.isEmpty() && existsAt(m_createdPath))
        executeRuns({{getUnexecuteCommandPath(), unexecuteArguments()}});
}
