#pragma once

#include "report/ReportUser.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A folder of the user a report is made for, and that user's files, reached from "/" one
// component at a time without following a link. The tool may run as root with a user's home:
// a link the user planted (a log that points at the daemons' key store, a desktop that points
// into a system folder) must lead root nowhere. Run by the user itself, links are followed:
// the kernel holds the tool to that user's rights, and a linked desktop is the user's choice.
class UserFolder {
public:
    UserFolder() = default;
    ~UserFolder();
    UserFolder(UserFolder&& other) noexcept;
    UserFolder& operator=(UserFolder&& other) noexcept;
    UserFolder(const UserFolder&) = delete;
    UserFolder& operator=(const UserFolder&) = delete;

    // The folder at the absolute path, which must belong to the user. With createMissing, the
    // folders that are not there are made (0700, the user's) below the deepest one that is
    // and belongs to the user. Passing through a folder needs the right to search it, as a
    // path does. Not open on failure, with errno in error(): EINVAL for a path that is not
    // plain, ELOOP for a link and ENOTDIR for a non-folder on the way, EPERM for a folder
    // that is not the user's.
    static UserFolder open(const QString& absolutePath, const ReportUser& user, bool createMissing);

    // A regular file of the user, open for reading: the path walked as above and the file
    // itself no link. -1 with errno on failure: as above, and EPERM for a file that is not
    // a regular file owned by the user.
    static int openFile(const QString& absolutePath, const ReportUser& user);

    // The owner of the folder at the absolute path, reached as above; false with errno.
    static bool ownerOf(const QString& absolutePath, uid_t* uid, gid_t* gid);

    bool isOpen() const { return m_fd >= 0; }
    int error() const { return m_error; }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    // A new file of the user in this folder, open for reading and writing; never an entry
    // that is already there. -1 with errno on failure.
    int createFile(const QString& name, mode_t mode) const;
    // Whether the folder has an entry of that name, of any kind.
    bool hasEntry(const QString& name) const;
    // Removes the entry of that name (a link itself, never what it points to); true when
    // none is left.
    bool removeEntry(const QString& name) const;
    // Renames one entry of the folder over another, in one step.
    bool renameEntry(const QString& from, const QString& to) const;

private:
    // Hands the descriptor over to the file's new owner.
    bool giveToUser(int fd) const;

    int m_fd = -1;
    int m_error = 0;
    QString m_path;
    ReportUser m_user;
};
