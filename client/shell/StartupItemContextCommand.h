#pragma once

#include "privileged/RootCommand.h"

#include <QString>
#include <QStringList>

#include <memory>

// Starts or stops both daemons as root: systemctl start|stop of their units through the
// root runner. The units and the programs are the installed ones; the folders a caller
// gives are kept for the error message only and nothing in them is ever run. It cannot
// be undone.
class StartupItemContextCommand : public RootCommand {
public:
    static std::unique_ptr<StartupItemContextCommand> startupItemContextCommand();
    static std::unique_ptr<StartupItemContextCommand>
    startupItemContextCommandWithDaemonPath(const QString& daemonPath, const QString& kavroInstallPath,
                                            bool startServices);
    ~StartupItemContextCommand() override = default;

    void setDaemonPath(const QString& path) { m_daemonPath = path; }
    QString getDaemonPath() const { return m_daemonPath; }
    void setKavroInstallPath(const QString& path) { m_kavroInstallPath = path; }
    QString getKavroInstallPath() const { return m_kavroInstallPath; }
    bool getStartServices() const { return _startServices; }

    // Runs systemctl, then checks that both daemon programs are installed. A failure shows
    // the "KRServicesError" alert saying what failed (a refused authentication, pkexec
    // missing, systemctl's own reason, a program missing) and answers false; a cancelled
    // authentication answers false without an alert. True only when everything went well.
    bool execute();

    // The daemons' units and the programs whose paths the error message names.
    static QStringList daemonUnits();
    static QString servicePath(const QString& daemonPath);
    static QString monitorPath(const QString& daemonPath);

protected:
    StartupItemContextCommand() = default;
    void fillExecuteCommandArguments(QList<QByteArray>& arguments) override;
    void fillErrorMessage() override;

private:
    void showServicesError(const QString& message);
    // Why the privileged run failed, in the user's words.
    QString reasonOfFailedRun() const;

    QString m_daemonPath;
    QString m_kavroInstallPath;
    bool _startServices = false;
};
