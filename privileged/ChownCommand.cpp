/*
 * Builds the chown command lines for the change and its undo, and leaves running them to
 * RootCommand. An owner given by name takes precedence over the numeric ids when ownerText puts
 * the argument together. Old owners are read twice: at creation, for the getters and as a
 * fallback, and again in prepareExecution, whose list decides whether an undo is possible and what
 * it restores.
 */
#include "privileged/ChownCommand.h"

#include <QFile>
#include <QMap>

#include <sys/stat.h>

namespace {

const QString kChown = QStringLiteral("/usr/bin/chown");

// Numeric owner argument, such as "1000:100". The cast keeps large ids unsigned, so 4294967294 is
// not written as -2.
QByteArray ids(uid_t uid, gid_t gid)
{
    return QByteArray::number(uint(uid)) + ':' + QByteArray::number(uint(gid));
}

// A leading dash would read as an option, a colon would add a group to an owner name, and a null
// character would cut the argument short. An empty name passes, which lets the group be left out.
bool isSafeName(const QString& name)
{
    return !name.startsWith(QLatin1Char('-')) && !name.contains(QLatin1Char(':')) &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

}

std::unique_ptr<ChownCommand> ChownCommand::create()
{
    return withTools(std::unique_ptr<ChownCommand>(new ChownCommand()), kChown, kChown);
}

std::unique_ptr<ChownCommand> ChownCommand::create(const QString& path, uid_t uid, gid_t gid, bool recursive)
{
    auto command = create();
    if (!command)
        return nullptr;
    command->m_path = path;
    command->retrieveOldOwners();
    command->m_uid = uid;
    command->m_gid = gid;
    command->m_recursive = recursive;
    return command;
}

std::unique_ptr<ChownCommand> ChownCommand::create(const QString& path, const QString& ownerName,
                                                   const QString& groupOwnerName, bool recursive)
{
    auto command = create();
    if (!command)
        return nullptr;
    command->m_path = path;
    command->retrieveOldOwners();
    // An empty owner is refused because ownerText would then fall back to the numeric ids, still
    // 0:0 here, and give the path to root.
    if (ownerName.isEmpty() || !command->setOwnerName(ownerName) || !command->setGroupOwnerName(groupOwnerName))
        return nullptr;
    command->m_recursive = recursive;
    return command;
}

bool ChownCommand::setOwnerName(const QString& name)
{
    if (!isSafeName(name))
        return false;
    m_ownerName = name;
    return true;
}

bool ChownCommand::setGroupOwnerName(const QString& name)
{
    if (!isSafeName(name))
        return false;
    m_groupOwnerName = name;
    return true;
}

void ChownCommand::retrieveOldOwners()
{
    struct stat st {};
    if (::lstat(QFile::encodeName(m_path).constData(), &st) == 0) {
        m_oldUid = st.st_uid;
        m_oldGid = st.st_gid;
    }
}

QByteArray ChownCommand::ownerText() const
{
    if (m_ownerName.isEmpty())
        return ids(m_uid, m_gid);
    // Without a group name only the owner changes.
    if (m_groupOwnerName.isEmpty())
        return m_ownerName.toUtf8();
    return m_ownerName.toUtf8() + ':' + m_groupOwnerName.toUtf8();
}

void ChownCommand::fillExecuteCommandArguments(QList<QByteArray>& arguments)
{
    arguments << (m_recursive ? "-Rh" : "-h") << ownerText() << "--" << encodedPath(m_path);
}

void ChownCommand::fillUnexecuteCommandArguments(QList<QByteArray>& arguments)
{
    // Owners noted at the run come first, since the path may have changed hands after the command
    // was made.
    const QByteArray old = m_oldEntries.isEmpty() ? ids(m_oldUid, m_oldGid)
                                                  : ids(m_oldEntries.first().uid, m_oldEntries.first().gid);
    arguments << "-h" << old << "--" << encodedPath(m_path);
}

bool ChownCommand::canUnexecute()
{
    return getWasCommandExecuted() && !m_oldEntries.isEmpty();
}

void ChownCommand::fillErrorMessage()
{
    setErrorMessage(localizedText("KRFailedToSetOwnerFormat",
                                  {QString::number(m_uid), QString::number(m_gid), m_path}));
}

bool ChownCommand::prepareExecution()
{
    // Must happen before chown runs; afterwards the list would hold the new owners.
    m_oldEntries = TreeEntries::list(encodedPath(m_path), m_recursive, false);
    return true;
}

QList<RootCommand::ToolRun> ChownCommand::unexecuteRuns()
{
    if (!m_recursive)
        return RootCommand::unexecuteRuns();
    // Paths with the same old owner share one key: three entries of 0:0 and one of 1000:100 make
    // two groups. Each path is named itself, so -R is not needed.
    QMap<QByteArray, QList<QByteArray>> pathsByOwner;
    for (const TreeEntries::Entry& entry : m_oldEntries)
        pathsByOwner[ids(entry.uid, entry.gid)].append(entry.path);
    return TreeEntries::groupedRuns(kChown, {"-h"}, pathsByOwner);
}
