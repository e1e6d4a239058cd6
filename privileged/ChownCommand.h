#pragma once

#include "privileged/RootCommand.h"

#include "privileged/TreeEntries.h"

#include <sys/types.h>

// Sets a path's owner and group as root (chown -h, -Rh for a whole tree), from ids or from
// account names. Before it runs it notes the owner and group of the path, or of every entry
// of the tree, and the undo gives each its own back by number.
class ChownCommand : public RootCommand {
public:
    static std::unique_ptr<ChownCommand> create();
    static std::unique_ptr<ChownCommand> create(const QString& path, uid_t uid, gid_t gid, bool recursive);
    // Names that chown could take for an option or a separator give no command.
    static std::unique_ptr<ChownCommand> create(const QString& path, const QString& ownerName,
                                                const QString& groupOwnerName, bool recursive);
    ~ChownCommand() override = default;

    void setPath(const QString& path) { m_path = path; }
    QString getPath() const { return m_path; }
    bool setOwnerName(const QString& name);
    QString getOwnerName() const { return m_ownerName; }
    bool setGroupOwnerName(const QString& name);
    QString getGroupOwnerName() const { return m_groupOwnerName; }
    uid_t getUid() const { return m_uid; }
    gid_t getGid() const { return m_gid; }
    // Found when the command was made.
    uid_t getOldUid() const { return m_oldUid; }
    gid_t getOldGid() const { return m_oldGid; }
    void setRecursive(bool recursive) { m_recursive = recursive; }
    bool getRecursive() const { return m_recursive; }

protected:
    ChownCommand() = default;
    void fillExecuteCommandArguments(QList<QByteArray>& arguments) override;
    void fillUnexecuteCommandArguments(QList<QByteArray>& arguments) override;
    bool canUnexecute() override;
    void fillErrorMessage() override;
    bool prepareExecution() override;
    QList<ToolRun> unexecuteRuns() override;

private:
    void retrieveOldOwners();
    QByteArray ownerText() const;

    QString m_path;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    uid_t m_oldUid = 0;
    gid_t m_oldGid = 0;
    bool m_recursive = false;
    QString m_groupOwnerName;
    QString m_ownerName;
    QList<TreeEntries::Entry> m_oldEntries; // noted when the command ran
};
