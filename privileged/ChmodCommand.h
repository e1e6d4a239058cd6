#pragma once

#include "privileged/RootCommand.h"

#include "privileged/TreeEntries.h"

// Sets a path's permissions as root (chmod, -R for a whole tree). Before it runs it notes
// the full mode of the path, or of every entry of the tree, and the undo puts each back.
class ChmodCommand : public RootCommand {
public:
    static std::unique_ptr<ChmodCommand> create();
    // permissions: octal digits ("755"); none is returned for anything else.
    static std::unique_ptr<ChmodCommand> create(const QString& path, const QString& permissions, bool recursive);
    ~ChmodCommand() override = default;

    void setPath(const QString& path) { m_path = path; }
    QString getPath() const { return m_path; }
    bool setPermissions(const QString& permissions);
    QString getPermissions() const { return m_permissions; }
    // The path's mode when the command was made, as three octal digits ("0" for no path).
    QString getOldPermissions() const { return m_oldPermissions; }
    void setRecursive(bool recursive) { m_recursive = recursive; }
    bool getRecursive() const { return m_recursive; }

protected:
    ChmodCommand() = default;
    void fillExecuteCommandArguments(QList<QByteArray>& arguments) override;
    void fillUnexecuteCommandArguments(QList<QByteArray>& arguments) override;
    bool canUnexecute() override;
    void fillErrorMessage() override;
    bool prepareExecution() override;
    QList<ToolRun> unexecuteRuns() override;

private:
    void retrieveOldPermissions();

    QString m_path;
    QString m_permissions;
    QString m_oldPermissions;
    bool m_recursive = false;
    QList<TreeEntries::Entry> m_oldEntries; // noted when the command ran
};
