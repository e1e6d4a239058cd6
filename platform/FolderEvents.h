#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <mutex>
#include <QSet>
#include <QString>

// Change events of folders, from one inotify instance.
//
// A folder is watched alone (an entry inside it created, removed or moved) or as a tree:
// every folder below it as well, the ones created or moved in later included, and also
// changes of file contents and attributes. A single file can be watched too: its contents
// or attributes changed, or the file itself removed or moved. Every add hands out an id of its own, so one
// folder watched twice gives two ids; the kernel's watch is shared and kept while any id
// uses it. A map from the kernel's watches to folder paths follows renames inside a tree.
//
// A full kernel queue means events were lost: readEvents() answers an Overflow event
// (and re-walks every tree, so the map is right again) and the caller must look at
// everything it watches. Running out of kernel watches is reported as "full".
//
// Every member may be called from any thread.
class FolderEvents {
public:
    struct Event {
        enum Type {
            Changed,   // something in the folder (name set) or the folder or file itself (name empty) changed
            Filled,    // a folder that just joined a tree already holds entries
            Unwatched, // a folder joined a tree but no watch was left for it
            RootGone,  // the folder of an id was removed or moved away; its watch ended
            Overflow,  // events were dropped: scan deep
        };
        Type type = Changed;
        QList<int> watches; // the ids this event concerns (empty for Overflow)
        QByteArray folder;  // the watched folder it happened in
        QByteArray name;    // the entry inside it; empty for the folder itself
        quint32 mask = 0;   // the kernel's event mask (IN_*)

        bool isDirectory() const;
    };

    enum Scope { FolderOnly, Tree, File };

    FolderEvents();
    ~FolderEvents();
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    bool isValid() const { return m_inotify >= 0; }
    int openError() const { return m_openError; } // errno of a failed start

    // Starts watching. Answers the id (> 0), or -1 with the errno in *error. *full is set
    // when no kernel watch was left (for a tree: the folders that got none are unwatched,
    // but the id is still answered when the top folder itself is watched).
    int add(const QByteArray& path, Scope scope, bool* full = nullptr, int* error = nullptr);
    // Stops watching for that id; false when it was not handed out (or already removed).
    bool remove(int id);
    bool isAdded(int id) const;
    QByteArray pathOf(int id) const;
    QList<int> ids() const;

    // Readable when events wait (for socket notifiers).
    int fileDescriptor() const { return m_epoll; }
    // Waits until events wait or the time is up (-1: no limit); answers whether they do.
    bool waitForEvents(int timeoutMs);
    // Everything that waits now, in the kernel's order; never blocks.
    QList<Event> readEvents();

    // The path as text. Names are bytes: when some are not valid UTF-8, the deepest folder
    // above them whose path is, so that a change there is never lost to a garbled name.
    static QString textPath(const QByteArray& path);

    // Tests: at most this many kernel watches over all instances of the process (-1 for
    // the system's own limit); beyond it an add fails as when the system has none left.
    static void setWatchLimitForTesting(int limit);
    // Tests: the kernel watches of all instances of the process.
    static int watchCountForTesting();
    // Tests: every live instance reports dropped events at its next read.
    static void injectOverflowForTesting();
    // Tests: while held, readEvents() of every instance waits, so that what happens
    // meanwhile is read in one go once released.
    static void holdReadsForTesting(bool hold);
    // Tests: the next count instances fail to start with that errno.
    static void setStartFailuresForTesting(int count, int error);

private:
    struct Watch {
        QByteArray path;
        QSet<int> folderIds; // ids of FolderOnly adds on this folder
        QSet<int> treeIds;   // ids of trees that hold this folder
        QSet<int> fileIds;   // ids of File adds on this file
    };
    struct Handle {
        Scope scope = FolderOnly;
        QByteArray path;
        int wd = -1; // the kernel watch of the top folder; -1 once it is gone
    };

    int addWatchLocked(const QByteArray& path, Scope scope, int id, bool* full, int* error, bool follow);
    void releaseLocked(int wd, int id);
    void addSubtreeLocked(const QByteArray& path, const QSet<int>& trees, QList<Event>* events,
                          QSet<int>* visited, bool* full, bool watchThis);
    void removeSubtreeLocked(const QByteArray& path, const QSet<int>& trees);
    void renameSubtreeLocked(const QByteArray& from, const QByteArray& to);
    void rewalkTreesLocked(QList<Event>* events);
    void forgetWatchLocked(int wd);
    void handleRawLocked(int wd, quint32 mask, quint32 cookie, const QByteArray& name,
                         QList<Event>* events, QHash<quint32, QPair<int, QByteArray>>* movedFrom);

    mutable std::mutex m_lock;
    int m_inotify = -1;
    int m_wake = -1;  // eventfd: wakes waiters for injected events
    int m_epoll = -1; // both of the above
    int m_openError = 0;
    int m_nextId = 1;
    bool m_overflowInjected = false;
    QHash<int, Watch> m_watches; // kernel watch -> folder
    QHash<int, Handle> m_handles;

    friend struct FolderEventsRegistry;
};
