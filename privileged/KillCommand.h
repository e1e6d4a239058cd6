#pragma once

#include "privileged/RootCommand.h"

#include <sys/types.h>

// Ends the processes of a name as root (kill with their ids). The ids are collected when
// the command is made and again when it runs, so that it ends what runs then; when no
// process (or more than it can hold) has the name, it runs nothing. It has no undo.
class KillCommand : public RootCommand {
public:
    static constexpr int kMaxPids = 32;

    static std::unique_ptr<KillCommand> create();
    // The client's form always includes the console user's processes.
    static std::unique_ptr<KillCommand> create(const QString& processName, bool killCurrentUsersProcessToo = true);
    static std::unique_ptr<KillCommand> killCommandWithProcessName(const QString& processName,
                                                                   bool killCurrentUsersProcessToo = true)
    {
        return create(processName, killCurrentUsersProcessToo);
    }
    ~KillCommand() override = default;

    void setProcessName(const QString& name) { m_processName = name; }
    QString getProcessName() const { return m_processName; }
    // Keeps at most kMaxPids ids.
    void setPidArray(const pid_t* pids, int count);
    QList<pid_t> getPidArray() const;
    int getPidsNr() const { return m_pidsNr; }

protected:
    KillCommand() = default;
    void fillExecuteCommandArguments(QList<QByteArray>& arguments) override;
    bool canExecute() override;

private:
    void collectPids();

    QString m_processName;
    pid_t m_pidArray[kMaxPids] = {};
    int m_pidsNr = 0;
    bool m_killCurrentUsersProcessToo = true;
};
