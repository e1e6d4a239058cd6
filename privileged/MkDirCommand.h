#pragma once

#include "privileged/RootCommand.h"

// Makes a folder and its missing parents as root (mkdir -p). The undo removes only what
// the command made: the topmost folder that was missing when it ran; nothing when the
// folder was there already.
class MkDirCommand : public RootCommand {
public:
    static std::unique_ptr<MkDirCommand> create();
    static std::unique_ptr<MkDirCommand> create(const QString& path, bool performOnlyIfDirNotExists);
    ~MkDirCommand() override = default;

    void setPath(const QString& path) { m_path = path; }
    QString getPath() const { return m_path; }
    void setPerformOnlyIfDirNotExists(bool flag) { m_performOnlyIfDirNotExists = flag; }
    bool getPerformOnlyIfDirNotExists() const { return m_performOnlyIfDirNotExists; }
    // The topmost folder the execution made (empty when the folder existed).
    QString getCreatedPath() const { return m_createdPath; }

protected:
    MkDirCommand() = default;
    void fillExecuteCommandArguments(QList<QByteArray>& arguments) override;
    void fillUnexecuteCommandArguments(QList<QByteArray>& arguments) override;
    bool canExecute() override;
    bool canUnexecute() override;
    void performAfterExecutionActions() override;
    void fillErrorMessage() override;
    bool prepareExecution() override;
    void recoverFailedExecution() override;

private:
    QString m_path;
    bool m_performOnlyIfDirNotExists = false;
    QString m_createdPath;
};
