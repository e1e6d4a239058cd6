#pragma once

#include "platform/Authorization.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// One step that runs a system tool as root, and its undo. A failed execute raises
// KRException "Exception" whose reason is a localized message; a failed unexecute answers
// false. A tool that runs but ends with a non-zero status is a failure, and only a command
// that ran successfully counts as executed, so that undoing a list of commands in reverse
// order undoes exactly what happened.
//
// Subclasses set their tool paths in their factories (none is returned when the process's
// RootAuthorization does not support a tool) and fill the argument lists. A command whose
// undo needs more than one run, or that must save something before it runs, overrides
// prepareExecution and unexecuteRuns.
class RootCommand {
public:
    struct ToolRun {
        QString tool;
        QList<QByteArray> arguments;
        bool operator==(const ToolRun&) const = default;
    };

    RootCommand() = default;
    virtual ~RootCommand() = default;
    RootCommand(const RootCommand&) = delete;
    RootCommand& operator=(const RootCommand&) = delete;

    // True on success and when canExecute says no; raises "Exception" on failure.
    bool execute();
    // True when there is nothing to undo; false when an undo run failed. Never raises.
    bool unexecute();
    // Forgets what only an undo would need (a saved copy of what a copy replaced), once the
    // caller knows the command stays done. False when that could not be removed.
    virtual bool discardUndoData() { return true; }

    // Authorises and runs one tool as root; true when it ran and ended with status 0.
    bool executeCommand(const QString& toolPath, const QList<QByteArray>& arguments);

    bool setExecuteCommandPath(const QString& path);
    QString getExecuteCommandPath() const { return m_executeCommandPath; }
    // A null path is accepted and leaves the stored one as it is.
    bool setUnexecuteCommandPath(const QString& path);
    QString getUnexecuteCommandPath() const { return m_unexecuteCommandPath; }

    void setErrorMessage(const QString& message) { m_errorMessage = message; }
    QString getErrorMessage() const { return m_errorMessage; }
    bool getWasCommandExecuted() const { return m_wasCommandExecuted; }
    int getAuthentificationResult() const { return m_authentificationResult; }
    bool getAuthentificationFailed() const { return m_authentificationResult != 0; }
    // How the last tool run ended.
    Authorization::RunStatus getLastRunStatus() const { return m_lastRunStatus; }

    // The argument lists, as the runs would get them now.
    QList<QByteArray> executeArguments();
    QList<QByteArray> unexecuteArguments();

    // The localized text of a key (the key itself when no translation has it), with its
    // placeholders %1, %2... filled in order.
    static QString localizedText(const char* key, const QStringList& arguments = {});

protected:
    virtual void fillExecuteCommandArguments(QList<QByteArray>& arguments);
    virtual void fillUnexecuteCommandArguments(QList<QByteArray>& arguments);
    virtual bool canExecute();
    virtual bool canUnexecute();
    virtual void performAfterExecutionActions();
    virtual void fillErrorMessage();
    // Runs before the tool, after canExecute: false fails the execution.
    virtual bool prepareExecution() { return true; }
    // Puts things back after the tool failed (what prepareExecution saved, what it made).
    virtual void recoverFailedExecution() {}
    // Runs after a successful undo.
    virtual void performAfterUnexecutionActions() {}
    // The runs that undo the command, in order: by default the undo tool with its arguments.
    virtual QList<ToolRun> unexecuteRuns();
    // Runs a list of tools in order; stops at the first failure.
    bool executeRuns(const QList<ToolRun>& runs);

    // Raises "Exception" with the given reason.
    [[noreturn]] static void raise(const QString& reason);

    template <class T>
    static std::unique_ptr<T> withTools(std::unique_ptr<T> command, const QString& tool, const QString& undoTool)
    {
        if (!command->setExecuteCommandPath(tool) || !command->setUnexecuteCommandPath(undoTool))
            return nullptr;
        return command;
    }

    static QByteArray encodedPath(const QString& path);

private:
    [[noreturn]] void raiseFailure();
    QString toolFailure() const;

    QString m_executeCommandPath;
    QString m_unexecuteCommandPath;
    QString m_errorMessage;
    bool m_wasCommandExecuted = false;
    int m_authentificationResult = 0;
    Authorization::RunStatus m_lastRunStatus;
};
