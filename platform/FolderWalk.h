#pragma once

#include <QByteArray>

// An absolute path's folders opened one after another from "/", each as a place only
// (O_PATH): what the caller checks of the folder reached is the folder the next step goes
// through, whatever is renamed or swapped meanwhile. A link is refused unless followed.
class FolderWalk {
public:
    FolderWalk();
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // The folder reached: "/" at first; -1 when "/" could not be opened or after release().
    int fd() const { return m_fd; }

    // Into the named folder of the one reached; false with errno (ENOENT when there is none,
    // ELOOP for a link not followed, ENOTDIR for another file), the walk staying where it was.
    bool step(const QByteArray& name, bool followLinks = false);

    // Goes on from that folder of the caller's (one it made in place of a missing step).
    void moveTo(int folderFd);

    // The folder reached, now the caller's to close; the walk is at none.
    int release();

    // The named folder of the parent opened as a place; -1 with errno as for step().
    static int openFolder(int parentFd, const QByteArray& name, bool followLinks);

private:
    int m_fd;
};
