#pragma once

#include "privileged/RootCommand.h"

// Runs an installed uninstaller as root, by default with "noUI". The uninstaller must be one
// of the product's own executables (inside the programs folder); the runner also requires
// that only root can change it. Runs nothing when no file is there. It has no undo.
class UninstallCommand : public RootCommand {
public:
    static std::unique_ptr<UninstallCommand> create(const QString& uninstallPath,
                                                    const QList<QByteArray>& arguments = {"noUI"});
    ~UninstallCommand() override = default;

    QString getUninstallPath() const { return m_uninstallPath; }

protected:
    UninstallCommand() = default;
    void fillExecuteCommandArguments(QList<QByteArray>& arguments) override;
    bool canExecute() override;

private:
    QString m_uninstallPath;
    QList<QByteArray> m_arguments;
};
