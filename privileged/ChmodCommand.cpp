/*
 * Sets the permissions of a path with the chmod tool, on request for the whole tree below it, and
 * can put the old ones back. Creation checks the new mode; just before execution the modes of all
 * affected entries are listed. Undoing relies on that list: a single path gets its one old mode, a
 * tree gets its entries grouped by mode.
 */
#include "privileged/ChmodCommand.h"

#include "core/util/KRConversionUtilities.h"

#include <QFile>
#include <QMap>

#include <sys/stat.h>

namespace {

const QString kChmod = QStringLiteral("/usr/bin/chmod");

// A full mode for chmod: the extra leading zero makes it clear a folder's set-ID bits too.
QByteArray fullMode(mode_t mode)
{
    // The mask drops the file type: a folder's 040755 becomes 755, is padded to 0755 and ends up
    // as 00755.
    return QByteArray("0") + QByteArray::number(uint(mode & 07777), 8).rightJustified(4, '0');
}

// Accepts one to four octal digits. Symbolic modes such as "u+x" and anything starting with a dash
// are refused, so the mode cannot be taken for an option.
bool isOctal(const QString& text)
{
    if (text.isEmpty() || text.size() > 4)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('7'))
            return false;
    }
    return true;
}

}

std::unique_ptr<ChmodCommand> ChmodCommand::create()
{
    return withTools(std::unique_ptr<ChmodCommand>(new ChmodCommand()), kChmod, kChmod);
}

std::unique_ptr<ChmodCommand> ChmodCommand::create(const QString& path, const QString& permissions, bool recursive)
{
    auto command = create();
    if (!command)
        return nullptr;
    command->m_recursive = recursive;
    command->m_path = path;
    // Reads m_path, so the path must be set before this call.
    command->retrieveOldPermissions();
    if (!command->setPermissions(permissions))
        return nullptr;
    return command;
}

bool ChmodCommand::setPermissions(const QString& permissions)
{
    // A refused value leaves the earlier permissions in place.
    if (!isOctal(permissions))
        return false;
    m_permissions = permissions;
    return true;
}

void ChmodCommand::retrieveOldPermissions()
{
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0)
        m_oldPermissions = KRConversionUtilities::makeOctalRepresentationFromDecimal(qlonglong(st.st_mode));
    else
        m_oldPermissions = QStringLiteral("0");
}

void ChmodCommand::fillExecuteCommandArguments(QList<QByteArray>& arguments)
{
    if (m_recursive)
        arguments << "-R";
    // The "--" ends the options, so what follows is taken as a path even if it starts with a dash.
    arguments << m_permissions.toLatin1() << "--" << encodedPath(m_path);
}

void ChmodCommand::fillUnexecuteCommandArguments(QList<QByteArray>& arguments)
{
    const QByteArray mode = m_oldEntries.isEmpty() ? m_oldPermissions.toLatin1() : fullMode(m_oldEntries.first().mode);
    arguments << mode << "--" << encodedPath(m_path);
}

bool ChmodCommand::canUnexecute()
{
    // Without listed entries there are no recorded modes to return to, so undo is not offered.
    return getWasCommandExecuted() && !m_oldEntries.isEmpty();
}

void ChmodCommand::fillErrorMessage()
{
    setErrorMessage(localizedText("KRFailedToSetPermissionsFormat", {m_permissions, m_path}));
}

bool ChmodCommand::prepareExecution()
{
    // Must happen before chmod runs, as the old modes are lost afterwards. An empty list does not
    // stop the execution; it only rules out undoing it.
    m_oldEntries = TreeEntries::list(encodedPath(m_path), m_recursive, true);
    return true;
}

QList<RootCommand::ToolRun> ChmodCommand::unexecuteRuns()
{
    if (!m_recursive)
        return RootCommand::unexecuteRuns();
    // chmod -R passes over symbolic links below the top, so they have nothing to put back.
    QMap<QByteArray, QList<QByteArray>> pathsByMode;
    for (qsizetype i = 0; i < m_oldEntries.size(); ++i) {
        const TreeEntries::Entry& entry = m_oldEntries.at(i);
        if (i > 0 && S_ISLNK(entry.mode))
            continue;
        // Entries with equal modes share a group: two folders with 0755 and a file with 0644 give
        // two groups, 00755 and 00644.
        pathsByMode[fullMode(entry.mode)].append(entry.path);
    }
    return TreeEntries::groupedRuns(kChmod, {}, pathsByMode);
}
