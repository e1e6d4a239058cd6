/*
 * Wraps cp with a way back. prepareExecution fixes where the copy will land and, when something
 * there may be replaced, saves it in a new sibling folder. The undo and the recovery from a failed
 * copy both use restoreRuns, which clears the target and brings the saved content back. A
 * non-empty m_backupPath means that a saved copy is still on disk, so it is cleared only together
 * with that folder.
 */
#include "privileged/CopyCommand.h"

#include "core/util/KRLog.h"
#include "platform/AuthorizationProtocol.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>

KR_DEFINE_LOGGER("CopyCommand")

namespace {

const QString kCp = QStringLiteral("/usr/bin/cp");
const QString kRm = QStringLiteral("/usr/bin/rm");
const QString kMkdir = QStringLiteral("/usr/bin/mkdir");

// Looks at the entry itself, so a dangling symbolic link counts as present.
bool existsAt(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Follows links, unlike existsAt, because cp also copies into a folder that the destination links
// to.
bool isFolder(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}

std::unique_ptr<CopyCommand> CopyCommand::create()
{
    return withTools(std::unique_ptr<CopyCommand>(new CopyCommand()), kCp, kRm);
}

std::unique_ptr<CopyCommand> CopyCommand::create(const QString& sourcePath, const QString& destPath)
{
    auto command = create();
    if (command) {
        command->m_sourcePath = sourcePath;
        command->m_destPath = destPath;
    }
    return command;
}

QString CopyCommand::copiedPath() const
{
    if (!isFolder(m_destPath))
        return m_destPath;
    // Cleaning drops a trailing slash, which would leave the file name empty: /srv/data/ copied to
    // the folder /opt lands at /opt/data.
    const QString name = QFileInfo(QDir::cleanPath(m_sourcePath)).fileName();
    return QDir::cleanPath(m_destPath) + QLatin1Char('/') + name;
}

void CopyCommand::fillExecuteCommandArguments(QList<QByteArray>& arguments)
{
    arguments << (m_copyIfExists ? "-Rfp" : "-Rfpn") << "--" << encodedPath(m_sourcePath) << encodedPath(m_destPath);
}

void CopyCommand::fillUnexecuteCommandArguments(QList<QByteArray>& arguments)
{
    arguments << "-Rdf" << "--" << encodedPath(m_target.isEmpty() ? m_destPath : m_target);
}

bool CopyCommand::canExecute()
{
    if (!existsAt(m_sourcePath)) {
        fillErrorMessage();
        raise(getErrorMessage());
    }
    return true;
}

bool CopyCommand::canUnexecute()
{
    // Without replacing there is nothing that the command alone made to take back.
    return getWasCommandExecuted() && m_copyIfExists;
}

void CopyCommand::fillErrorMessage()
{
    setErrorMessage(localizedText("KRFailedToCopyFileFormat", {m_sourcePath, m_destPath}));
}

bool CopyCommand::prepareExecution()
{
    // Fixed before the copy, because the answer can change with it: a folder copied to a missing
    // /opt/new lands there, but once /opt/new exists copiedPath would point inside it.
    m_target = copiedPath();
    m_backupPath.clear();
    if (!m_copyIfExists || !existsAt(m_target))
        return true;
    // A fresh folder beside the target (mkdir without -p fails on anything already there).
    const QString backup = QFileInfo(m_target).absolutePath() + QStringLiteral("/.kavro-undo-") +
                           QString::number(QRandomGenerator::system()->generate64(), 16);
    if (!executeRuns({{kMkdir, {"--", encodedPath(backup)}}}))
        return false;
    m_backupPath = backup;
    if (!executeRuns({{kCp, {"-a", "--", encodedPath(m_target), encodedPath(backup)}}})) {
        // A partial save is no use for an undo, so it goes and the copy is not started.
        executeRuns({{kRm, {"-Rdf", "--", encodedPath(backup)}}});
        m_backupPath.clear();
        return false;
    }
    return true;
}

QList<RootCommand::ToolRun> CopyCommand::restoreRuns() const
{
    // The target goes first; otherwise cp would put a saved folder inside the existing one instead
    // of in its place. The backup is removed last because the step before reads from it.
    QList<ToolRun> runs = {{kRm, {"-Rdf", "--", encodedPath(m_target)}}};
    if (!m_backupPath.isEmpty()) {
        const QString saved = m_backupPath + QLatin1Char('/') + QFileInfo(m_target).fileName();
        runs.append({kCp, {"-a", "--", encodedPath(saved), encodedPath(m_target)}});
        runs.append({kRm, {"-Rdf", "--", encodedPath(m_backupPath)}});
    }
    return runs;
}

void CopyCommand::recoverFailedExecution()
{
    // A copy without replacing leaves what was there; only what it made goes.
    if (!m_copyIfExists)
        return;
    // With no backup and no target, cp failed before it made anything.
    if (m_backupPath.isEmpty() && !existsAt(m_target))
        return;
    // On failure m_backupPath is kept, so the saved content can still be found.
    if (executeRuns(restoreRuns()))
        m_backupPath.clear();
    else
        KR_LOG_ERROR(QStringLiteral("Could not put back %1 after a failed copy").arg(m_target));
}

QList<RootCommand::ToolRun> CopyCommand::unexecuteRuns()
{
    return restoreRuns();
}

bool CopyCommand::discardUndoData()
{
    if (m_backupPath.isEmpty())
        return true;
    if (!executeRuns({{kRm, {"-Rdf", "--", encodedPath(m_backupPath)}}}))
        return false;
    m_backupPath.clear();
    return true;
}
