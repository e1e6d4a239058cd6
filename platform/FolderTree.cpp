/*
 * Lists and deletes entries relative to an open folder descriptor; remove() empties a folder by
 * calling itself on what names() returns.
 */
#include "platform/FolderTree.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

QList<QByteArray> FolderTree::names(int folderFd)
{
    QList<QByteArray> names;
    // closedir() closes the stream's descriptor, so it gets a duplicate and the caller's stays
    // open.
    const int fd = ::dup(folderFd);
    DIR* folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!folder) {
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(folder);
    return names;
}

void FolderTree::remove(int folderFd, const QByteArray& name)
{
    if (::unlinkat(folderFd, name.constData(), 0) == 0 || errno == ENOENT)
        return;
    // Reached when a plain unlink failed, as it does for a folder. O_NOFOLLOW keeps the descent
    // from going through a link.
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    for (const QByteArray& child : names(fd))
        remove(fd, child);
    ::close(fd);
    ::unlinkat(folderFd, name.constData(), AT_REMOVEDIR);
}
