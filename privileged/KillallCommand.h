/*
 * Declares the command that ends processes by name through killall. Both named factories lead to
 * the same create, and the name is read only when the arguments are filled, so setProcessName can
 * still change it before the run.
 */
#pragma once

#include "privileged/RootCommand.h"

// Ends every process of a name as root (killall). It has no undo.
class KillallCommand : public RootCommand {
public:
    static std::unique_ptr<KillallCommand> create();
    static std::unique_ptr<KillallCommand> create(const QString& processName);
    static std::unique_ptr<KillallCommand> killallCommandWithProcessName(const QString& processName)
    {
        return create(processName);
    }
    ~KillallCommand() override = default;

    void setProcessName(const QString& name) { m_processName = name; }
    QString getProcessName() const { return m_processName; }

protected:
    KillallCommand() = default;
    void fillExecuteCommandArguments(QList<QByteArray>& arguments) override;

private:
    QString m_processName;
};
