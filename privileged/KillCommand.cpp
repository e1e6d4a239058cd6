/*
 * Turns a process name into a list of ids and passes them to kill. The fixed array and m_pidsNr
 * change together in setPidArray, which also empties them when a lookup fails. A command with a
 * name looks its ids up again before it runs, while one without a name uses the ids it was given.
 */
#include "privileged/KillCommand.h"

#include "core/util/KRComputerUtils.h"

#include <algorithm>

std::unique_ptr<KillCommand> KillCommand::create()
{
    return withTools(std::unique_ptr<KillCommand>(new KillCommand()), QStringLiteral("/usr/bin/kill"), QString());
}

std::unique_ptr<KillCommand> KillCommand::create(const QString& processName, bool killCurrentUsersProcessToo)
{
    auto command = create();
    if (command) {
        command->m_processName = processName;
        command->m_killCurrentUsersProcessToo = killCurrentUsersProcessToo;
        command->collectPids();
    }
    return command;
}

void KillCommand::setPidArray(const pid_t* pids, int count)
{
    // A count of 40 becomes 32 and a negative one 0. The whole array is zeroed first so that no id
    // of an earlier, longer list remains.
    m_pidsNr = std::clamp(count, 0, kMaxPids);
    std::fill(std::begin(m_pidArray), std::end(m_pidArray), 0);
    std::copy(pids, pids + m_pidsNr, m_pidArray);
}

QList<pid_t> KillCommand::getPidArray() const
{
    return QList<pid_t>(m_pidArray, m_pidArray + m_pidsNr);
}

void KillCommand::collectPids()
{
    pid_t pids[kMaxPids] = {};
    size_t count = 0;
    const QByteArray name = m_processName.toUtf8();
    if (!name.isEmpty() &&
        GetAllPIDsForProcessName(name.constData(), pids, kMaxPids, &count, nullptr, m_killCurrentUsersProcessToo) ==
            kPIDsFound &&
        count > 0)
        setPidArray(pids, int(count));
    else
        setPidArray(pids, 0);
}

bool KillCommand::canExecute()
{
    // Ids noted earlier may belong to other processes by now.
    if (!m_processName.isEmpty())
        collectPids();
    return m_pidsNr > 0;
}

void KillCommand::fillExecuteCommandArguments(QList<QByteArray>& arguments)
{
    // No signal is named, so kill sends its default, SIGTERM.
    arguments << "--";
    for (int i = 0; i < m_pidsNr; ++i)
        arguments << QByteArray::number(m_pidArray[i]);
}
