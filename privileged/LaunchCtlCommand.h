#pragma once

#include "privileged/RootCommand.h"

// Loads a daemon's job as root: systemctl daemon-reload, then enable --now of the job's
// unit (named after the job's Label); the undo is disable --now.
class LaunchCtlCommand : public RootCommand {
public:
    static std::unique_ptr<LaunchCtlCommand> create();
    static std::unique_ptr<LaunchCtlCommand> create(const QString& daemonLaunchPath);
    static std::unique_ptr<LaunchCtlCommand> launchCtlCommandWithPath(const QString& daemonLaunchPath)
    {
        return create(daemonLaunchPath);
    }
    ~LaunchCtlCommand() override = default;

    void setDaemonLaunchPath(const QString& path);
    QString getDaemonLaunchPath() const { return m_daemonLaunchPath; }
    // The job's Label (the file's name without ".plist" when the file has none) and ".service".
    QString unitName() const { return m_unitName; }

protected:
    LaunchCtlCommand() = default;
    void fillExecuteCommandArguments(QList<QByteArray>& arguments) override;
    void fillUnexecuteCommandArguments(QList<QByteArray>& arguments) override;
    void fillErrorMessage() override;
    bool prepareExecution() override;

private:
    QString m_daemonLaunchPath;
    QString m_unitName; // read with the path, so the undo names the unit the load named
};
