#pragma once

#include "privileged/RootCommand.h"

// Removes a file or folder tree as root (rm -Rdf). It has no undo.
class RemoveDirCommand : public RootCommand {
public:
    static std::unique_ptr<RemoveDirCommand> create();
    static std::unique_ptr<RemoveDirCommand> create(const QString& path);
    ~RemoveDirCommand() override = default;

    void setPath(const QString& path) { m_path = path; }
    QString getPath() const { return m_path; }

protected:
    RemoveDirCommand() = default;
    void fillExecuteCommandArguments(QList<QByteArray>& arguments) override;
    void fillErrorMessage() override;

private:
    QString m_path;
};
