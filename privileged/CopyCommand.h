#pragma once

#include "privileged/RootCommand.h"

// Copies a file or folder tree as root (cp -Rfp, or -Rfpn when nothing may be replaced).
// What the copy replaces is saved first in a folder beside it and put back by the undo;
// a copy that replaced nothing is undone by removing only what it made.
class CopyCommand : public RootCommand {
public:
    static std::unique_ptr<CopyCommand> create();
    static std::unique_ptr<CopyCommand> create(const QString& sourcePath, const QString& destPath);
    ~CopyCommand() override = default;

    void setSourcePath(const QString& path) { m_sourcePath = path; }
    QString getSourcePath() const { return m_sourcePath; }
    void setDestPath(const QString& path) { m_destPath = path; }
    QString getDestPath() const { return m_destPath; }
    void setCopyIfExists(bool copyIfExists) { m_copyIfExists = copyIfExists; }
    bool getCopyIfExists() const { return m_copyIfExists; }

    // Where the copy lands: inside the destination when that is a folder.
    QString copiedPath() const;
    // The saved copy of what the execution replaced (empty when it replaced nothing).
    QString getBackupPath() const { return m_backupPath; }

    bool discardUndoData() override;

protected:
    CopyCommand() = default;
    void fillExecuteCommandArguments(QList<QByteArray>& arguments) override;
    void fillUnexecuteCommandArguments(QList<QByteArray>& arguments) override;
    bool canExecute() override;
    bool canUnexecute() override;
    void fillErrorMessage() override;
    bool prepareExecution() override;
    void recoverFailedExecution() override;
    QList<ToolRun> unexecuteRuns() override;
    void performAfterUnexecutionActions() override { m_backupPath.clear(); }

private:
    QList<ToolRun> restoreRuns() const;

    QString m_destPath;
    QString m_sourcePath;
    bool m_copyIfExists = true;
    QString m_target;     // copiedPath() when the command ran
    QString m_backupPath; // folder holding what the target was before
};
