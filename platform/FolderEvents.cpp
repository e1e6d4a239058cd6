/*
 * Watches files, folders and folder trees through one inotify descriptor per object and turns the
 * raw records into events addressed to handle ids. add() hands out an id and records it on a
 * kernel watch; waitForEvents() blocks on an epoll set; readEvents() drains the descriptor and
 * keeps the watch map in step with folders that appear, move or vanish. Handles on the same inode
 * share one watch, which ends when its last id is released. Methods ending in Locked expect m_lock
 * to be held. A registry of live objects lets the test hooks reach them.
 */
#include "platform/FolderEvents.h"

#include <QStringDecoder>
#include <condition_variable>

#include <atomic>

#include <dirent.h>
#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An entry inside the folder was created, removed or moved: what a folder alone reports.
constexpr quint32 kEntryMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// The watched item itself was removed or moved, as opposed to something in it.
constexpr quint32 kSelfMask = IN_DELETE_SELF | IN_MOVE_SELF;
constexpr quint32 kFolderMask = kEntryMask | kSelfMask;
// A tree also reports changed contents and attributes (extended attributes included).
constexpr quint32 kTreeMask = kFolderMask | IN_MODIFY | IN_ATTRIB;
// A single file: written, extended or truncated, its attributes (extended ones included)
// changed, or the file itself removed or moved. An unlink shows as IN_ATTRIB (link count)
// even while someone still holds the file open.
constexpr quint32 kFileMask = IN_MODIFY | IN_ATTRIB | kSelfMask;

// A negative value means no limit beyond the kernel's own; 0 refuses every new watch.
std::atomic<int> gWatchLimit{-1};
// Watches held by all objects together, so the limit applies to their sum.
std::atomic<int> gWatchCount{0};
// How many of the next constructions still have to fail, each with gStartFailureError.
std::atomic<int> gStartFailures{0};
std::atomic<int> gStartFailureError{0};

// A gate in front of readEvents(): while held is true, readers wait on released.
struct ReadHold {
    std::mutex lock;
    std::condition_variable released;
    bool held = false;
};

ReadHold& readHold()
{
    // Allocated once and never destroyed, so a thread still reading while statics are torn down
    // finds it intact.
    static ReadHold* hold = new ReadHold;
    return *hold;
}

QByteArray childPath(const QByteArray& folder, const QByteArray& name)
{
    // The root already ends in a slash: "/" and "a" give "/a", not "//a".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool isInside(const QByteArray& path, const QByteArray& folder)
{
    if (path == folder)
        return true;
    // The slash keeps siblings with a common beginning apart: "/a/bc" is not inside "/a/b".
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    return path.startsWith(prefix);
}

}

// The objects that opened successfully. Where both locks are needed, this one is taken before an
// object's m_lock; code that holds m_lock must not ask for it, or the two could deadlock.
struct FolderEventsRegistry {
    std::mutex lock;
    QSet<FolderEvents*> live;

    static FolderEventsRegistry& get()
    {
        static FolderEventsRegistry* registry = new FolderEventsRegistry;
        return *registry;
    }
};

// Tests the kernel's flag, so events made here with mask 0, such as Filled and Unwatched, answer
// false although their path is a folder.
bool FolderEvents::Event::isDirectory() const
{
    return mask & IN_ISDIR;
}

// Either all three descriptors are open and the object is registered, or all are -1 and
// m_openError holds the reason.
FolderEvents::FolderEvents()
{
    int failures = gStartFailures.load();
    // Takes one injected failure off the counter. A lost exchange reloads failures, so objects
    // built at the same time each use up their own: with a count of 2, two constructions fail and
    // the third opens.
    while (failures > 0 && !gStartFailures.compare_exchange_weak(failures, failures - 1)) {
    }
    if (failures > 0) {
        m_openError = gStartFailureError.load();
        return;
    }
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        m_openError = errno;
        return;
    }
    // Shares the epoll set with inotify, so a write to it ends a wait even when the kernel has no
    // file event to report.
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    bool ok = m_wake >= 0 && m_epoll >= 0;
    event.data.fd = m_inotify;
    ok = ok && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_inotify, &event) == 0;
    event.data.fd = m_wake;
    ok = ok && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event) == 0;
    if (!ok) {
        m_openError = errno;
        for (int* fd : {&m_inotify, &m_wake, &m_epoll}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        return;
    }
    FolderEventsRegistry& registry = FolderEventsRegistry::get();
    std::unique_lock locker(registry.lock);
    registry.live.insert(this);
}

FolderEvents::~FolderEvents()
{
    if (!isValid())
        return;
    {
        // Leaving the registry comes before closing: a test hook that is walking the registry
        // holds its lock, so the descriptors stay open until it is done.
        FolderEventsRegistry& registry = FolderEventsRegistry::get();
        std::unique_lock locker(registry.lock);
        registry.live.remove(this);
    }
    // Closing the inotify descriptor ends its watches without passing through forgetWatchLocked(),
    // so they are taken off the shared count here.
    gWatchCount -= int(m_watches.size());
    ::close(m_epoll);
    ::close(m_wake);
    ::close(m_inotify);
}

// Gives the nearest ancestor whose path is valid UTF-8 when the path itself is not. For "/a/b/c"
// with a bad byte in "b", it drops "c", then "b", and returns "/a". The loop ends at "/" at the
// latest, which always decodes.
QString FolderEvents::textPath(const QByteArray& path)
{
    QByteArray valid = path;
    for (;;) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(valid);
        if (!decoder.hasError())
            return text;
        const qsizetype slash = valid.lastIndexOf('/');
        valid = slash > 0 ? valid.left(slash) : QByteArray("/");
    }
}

int FolderEvents::watchCountForTesting()
{
    return gWatchCount;
}

void FolderEvents::setWatchLimitForTesting(int limit)
{
    gWatchLimit = limit;
}

void FolderEvents::injectOverflowForTesting()
{
    FolderEventsRegistry& registry = FolderEventsRegistry::get();
    std::unique_lock locker(registry.lock);
    for (FolderEvents* events : registry.live) {
        std::unique_lock instanceLocker(events->m_lock);
        // Set under m_lock and picked up by the next readEvents(), which then acts as if the
        // kernel queue had overflowed.
        events->m_overflowInjected = true;
        const quint64 one = 1;
        (void)!::write(events->m_wake, &one, sizeof one);
    }
}

void FolderEvents::holdReadsForTesting(bool hold)
{
    {
        ReadHold& h = readHold();
        std::unique_lock locker(h.lock);
        h.held = hold;
        if (!hold)
            h.released.notify_all();
    }
    if (!hold)
        return;
    // A read under way ends before this returns.
    FolderEventsRegistry& registry = FolderEventsRegistry::get();
    // Readers hold their m_lock for the whole read, so taking and dropping each one in turn waits
    // for those already past the gate.
    std::unique_lock locker(registry.lock);
    for (FolderEvents* events : registry.live)
        std::unique_lock instanceLocker(events->m_lock);
}

void FolderEvents::setStartFailuresForTesting(int count, int error)
{
    // The error is stored before the count, so a constructor that sees the new count also finds
    // its error.
    gStartFailureError = error;
    gStartFailures = count;
}

// Adds id to the watch for path, creating the watch if the inode has none yet, and returns its
// descriptor or -1. *full is set when room ran out, by the kernel's ENOSPC or the test limit, and
// is never cleared, so callers start it at false.
int FolderEvents::addWatchLocked(const QByteArray& path, Scope scope, int id, bool* full, int* error,
                                 bool follow)
{
    // IN_MASK_ADD widens an existing watch instead of replacing its mask. Without it, a folder
    // handle added on a folder already in a tree would switch off the tree's IN_MODIFY and
    // IN_ATTRIB.
    quint32 mask = (scope == Tree ? kTreeMask : kFolderMask) | IN_ONLYDIR | IN_EXCL_UNLINK | IN_MASK_ADD;
    // Below the top folder a link is an entry, never a way into another folder.
    if (!follow)
        mask |= IN_DONT_FOLLOW;
    // A file is watched as the entry itself, a link as the link.
    if (scope == File)
        mask = kFileMask | IN_DONT_FOLLOW | IN_MASK_ADD;
    const int wd = ::inotify_add_watch(m_inotify, path.constData(), mask);
    if (wd < 0) {
        const int failure = errno;
        if (failure == ENOSPC && full)
            *full = true;
        if (error)
            *error = failure;
        return -1;
    }
    // inotify returns the same descriptor for an inode it already watches, so a known wd needs no
    // room and is not counted again.
    auto found = m_watches.find(wd);
    if (found == m_watches.end()) {
        const int limit = gWatchLimit.load();
        if (limit >= 0 && gWatchCount.load() >= limit) {
            ::inotify_rm_watch(m_inotify, wd);
            if (full)
                *full = true;
            if (error)
                *error = ENOSPC;
            return -1;
        }
        ++gWatchCount;
        found = m_watches.insert(wd, Watch{});
    }
    // The latest path wins, which also refreshes stale paths during a rewalk.
    found->path = path;
    if (scope == Tree)
        found->treeIds.insert(id);
    else if (scope == File)
        found->fileIds.insert(id);
    else
        found->folderIds.insert(id);
    return wd;
}

void FolderEvents::forgetWatchLocked(int wd)
{
    if (m_watches.remove(wd))
        --gWatchCount;
}

// Takes one handle off a watch and ends the watch when no handle of any scope is left on it. The
// IN_IGNORED that the kernel then queues finds no entry in the map and does nothing.
void FolderEvents::releaseLocked(int wd, int id)
{
    auto found = m_watches.find(wd);
    if (found == m_watches.end())
        return;
    found->folderIds.remove(id);
    found->treeIds.remove(id);
    found->fileIds.remove(id);
    if (found->folderIds.isEmpty() && found->treeIds.isEmpty() && found->fileIds.isEmpty()) {
        ::inotify_rm_watch(m_inotify, wd);
        forgetWatchLocked(wd);
    }
}

// Returns the new id, or -1 when the item itself cannot be watched. A tree that ran out of room
// further down still gets its id, with *full set: it is watched in part.
int FolderEvents::add(const QByteArray& rawPath, Scope scope, bool* full, int* error)
{
    std::unique_lock locker(m_lock);
    if (!isValid()) {
        if (error)
            *error = EBADF;
        return -1;
    }
    // Stored paths carry no trailing slash, which prefix tests and renames rely on: "/a/b//"
    // becomes "/a/b", while "/" stays.
    QByteArray path = rawPath;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const int id = m_nextId++;
    const int wd = addWatchLocked(path, scope, id, full, error, true);
    if (wd < 0)
        return -1;
    m_handles.insert(id, Handle{scope, path, wd});
    if (scope == Tree) {
        bool treeFull = false;
        addSubtreeLocked(path, {id}, nullptr, nullptr, &treeFull, false);
        if (treeFull && full)
            *full = true;
    }
    return id;
}

// Watches the folder (unless it is the top one, already watched) and every folder below
// it for the trees; with events, reports the folders that already hold entries.
void FolderEvents::addSubtreeLocked(const QByteArray& path, const QSet<int>& trees, QList<Event>* events,
                                    QSet<int>* visited, bool* full, bool watchThis)
{
    // The watch is set before the folder is read, so an entry created in between is listed or
    // reported, possibly both, but not missed. Seeing a subfolder twice is harmless, since its ids
    // are kept in a set.
    if (watchThis) {
        for (int id : trees) {
            bool noRoom = false;
            const int wd = addWatchLocked(path, Tree, id, &noRoom, nullptr, false);
            if (wd < 0) {
                if (noRoom) {
                    if (full)
                        *full = true;
                    if (events)
                        events->append(Event{Event::Unwatched, trees.values(), path, {}, 0});
                }
                // Without room the caller is told; any other failure, such as a folder that has
                // already vanished, just ends this branch.
                return;
            }
            if (visited)
                visited->insert(wd);
        }
    }
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return;
    QList<QByteArray> folders;
    bool hasEntries = false;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        hasEntries = true;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems give no type in the directory entry. lstat keeps a link to a folder
        // from counting as a folder.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::lstat(childPath(path, name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder)
            folders << childPath(path, name);
    }
    ::closedir(dir);
    // Entries made before the watch was in place cause no events of their own, so the reader is
    // told to look into the folder.
    if (events && hasEntries)
        events->append(Event{Event::Filled, trees.values(), path, {}, 0});
    // Descends after closedir, so a deep tree does not hold one open directory per level.
    for (const QByteArray& folder : folders)
        addSubtreeLocked(folder, trees, events, visited, full, true);
}

void FolderEvents::removeSubtreeLocked(const QByteArray& path, const QSet<int>& trees)
{
    // Collected first, because releaseLocked() can remove entries from the map being walked.
    QList<int> inside;
    for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it) {
        if (isInside(it->path, path))
            inside << it.key();
    }
    for (int wd : inside) {
        for (int id : trees) {
            const Handle handle = m_handles.value(id);
            if (handle.wd != wd) // a tree's own top folder stays its own
                releaseLocked(wd, id);
        }
    }
}

// Kernel watches follow the inode through a rename, so correcting the stored paths is enough. From
// "/t/a" to "/t/b", "/t/a/x" becomes "/t/b" + "/x".
void FolderEvents::renameSubtreeLocked(const QByteArray& from, const QByteArray& to)
{
    for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
        if (isInside(it->path, from))
            it->path = to + it->path.mid(from.size());
    }
}

// After lost events the map may be stale: walk every tree again, take in what is new,
// give up what is no longer inside.
void FolderEvents::rewalkTreesLocked(QList<Event>* events)
{
    for (auto it = m_handles.begin(); it != m_handles.end(); ++it) {
        if (it->scope != Tree || it->wd < 0)
            continue;
        const int id = it.key();
        QSet<int> visited;
        const int oldWd = it->wd;
        // Goes by path again: if another folder now stands there, it gets a new descriptor, and
        // the old one turns up as stale below.
        const int wd = addWatchLocked(it->path, Tree, id, nullptr, nullptr, true);
        if (wd >= 0) {
            visited.insert(wd);
            addSubtreeLocked(it->path, {id}, nullptr, &visited, nullptr, false);
        }
        it->wd = wd;
        // If the top folder could not be watched, visited is empty and all of the tree's watches
        // are given up.
        QList<int> stale;
        for (auto w = m_watches.cbegin(); w != m_watches.cend(); ++w) {
            if (w->treeIds.contains(id) && !visited.contains(w.key()))
                stale << w.key();
        }
        for (int staleWd : stale)
            releaseLocked(staleWd, id);
        if (wd < 0 && oldWd >= 0)
            events->append(Event{Event::RootGone, {id}, it->path, {}, 0});
    }
}

bool FolderEvents::remove(int id)
{
    std::unique_lock locker(m_lock);
    const auto found = m_handles.find(id);
    if (found == m_handles.end())
        return false;
    // A copy, since erasing invalidates the iterator. With the handle gone first, the IN_IGNORED
    // that follows the release reports no RootGone.
    const Handle handle = *found;
    m_handles.erase(found);
    if (handle.scope != Tree) {
        if (handle.wd >= 0)
            releaseLocked(handle.wd, id);
        return true;
    }
    QList<int> owned;
    for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it) {
        if (it->treeIds.contains(id))
            owned << it.key();
    }
    for (int wd : owned)
        releaseLocked(wd, id);
    return true;
}

bool FolderEvents::isAdded(int id) const
{
    std::unique_lock locker(m_lock);
    return m_handles.contains(id);
}

// Prefers the watch's path, which follows renames inside a tree; the handle keeps the path it was
// added with.
QByteArray FolderEvents::pathOf(int id) const
{
    std::unique_lock locker(m_lock);
    const Handle handle = m_handles.value(id);
    if (handle.wd >= 0 && m_watches.contains(handle.wd))
        return m_watches.value(handle.wd).path;
    return handle.path;
}

QList<int> FolderEvents::ids() const
{
    std::unique_lock locker(m_lock);
    return m_handles.keys();
}

// True when there is something to read, false on timeout or error. It does not take m_lock, so
// handles can be added and removed during the wait. A wait broken by a signal starts over with the
// full timeout.
bool FolderEvents::waitForEvents(int timeoutMs)
{
    if (!isValid())
        return false;
    epoll_event event{};
    for (;;) {
        const int n = ::epoll_wait(m_epoll, &event, 1, timeoutMs);
        if (n >= 0)
            return n > 0;
        if (errno != EINTR)
            return false;
    }
}

void FolderEvents::handleRawLocked(int wd, quint32 mask, quint32 cookie, const QByteArray& name,
                                   QList<Event>* events, QHash<quint32, QPair<int, QByteArray>>* movedFrom)
{
    if (mask & IN_IGNORED) {
        // The kernel ended the watch (folder removed, volume unmounted).
        for (auto it = m_handles.begin(); it != m_handles.end(); ++it) {
            // Handles already detached by a self event have wd -1 and do not match, so they are
            // not reported a second time.
            if (it->wd == wd) {
                it->wd = -1;
                events->append(Event{Event::RootGone, {it.key()}, it->path, {}, mask});
            }
        }
        forgetWatchLocked(wd);
        return;
    }
    const auto found = m_watches.constFind(wd);
    if (found == m_watches.cend())
        return; // removed while the event waited
    // A copy, because the calls below insert into and remove from m_watches.
    const Watch watch = *found;

    if (mask & kSelfMask) {
        QList<int> gone;
        for (auto it = m_handles.begin(); it != m_handles.end(); ++it) {
            if (it->wd != wd)
                continue;
            gone << it.key();
            // A folder watched alone keeps its watch when it moves, as a descriptor would.
            if (it->scope == Tree || (mask & IN_DELETE_SELF))
                it->wd = -1;
        }
        if (!gone.isEmpty())
            events->append(Event{Event::RootGone, gone, watch.path, {}, mask});
        // A tree whose top folder moved away has nothing valid left to watch.
        for (int id : gone) {
            if (m_handles.value(id).scope != Tree)
                continue;
            QList<int> owned;
            for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it) {
                if (it->treeIds.contains(id))
                    owned << it.key();
            }
            for (int owner : owned)
                releaseLocked(owner, id);
        }
        // A folder inside a tree that goes is reported by the folder that held it.
        return;
    }

    QList<int> ids = watch.treeIds.values();
    // A watch shared with a tree also delivers content and attribute changes, which a plain folder
    // handle did not ask for.
    if (mask & kEntryMask)
        ids += watch.folderIds.values();
    ids += watch.fileIds.values();
    if (!ids.isEmpty())
        events->append(Event{Event::Changed, ids, watch.path, name, mask});

    // From here on the tree's own watches are adjusted, which matters for subfolders alone.
    if (!(mask & IN_ISDIR) || watch.treeIds.isEmpty())
        return;
    const QByteArray path = childPath(watch.path, name);
    if (mask & IN_MOVED_FROM) {
        movedFrom->insert(cookie, {wd, path});
    } else if (mask & (IN_CREATE | IN_MOVED_TO)) {
        // The cookie joins the two halves of a move. take() removes the pair, so what remains in
        // movedFrom after the read are folders whose arrival was not seen.
        if ((mask & IN_MOVED_TO) && movedFrom->contains(cookie)) {
            const QPair<int, QByteArray> from = movedFrom->take(cookie);
            // With the same trees on both sides the watches stay valid and need new paths.
            // Otherwise the old trees let go of the subtree and the new ones walk it from scratch.
            if (m_watches.value(from.first).treeIds == watch.treeIds) {
                renameSubtreeLocked(from.second, path);
                return;
            }
            removeSubtreeLocked(from.second, m_watches.value(from.first).treeIds);
        }
        addSubtreeLocked(path, watch.treeIds, events, nullptr, nullptr, true);
    }
}

QList<FolderEvents::Event> FolderEvents::readEvents()
{
    {
        // Waits at the gate before taking m_lock, so a held reader does not block add(), remove()
        // or the test hooks.
        ReadHold& hold = readHold();
        std::unique_lock holdLocker(hold.lock);
        while (hold.held)
            hold.released.wait(holdLocker);
    }
    std::unique_lock locker(m_lock);
    QList<Event> events;
    if (!isValid())
        return events;
    // Reading resets the eventfd counter; left unread, it would make every later wait return at
    // once.
    quint64 wakes = 0;
    (void)!::read(m_wake, &wakes, sizeof wakes);
    bool overflow = m_overflowInjected;
    m_overflowInjected = false;

    // Lives for one call. If a move is split over two calls, the folder's watches are dropped at
    // the end of the first and set up again by the second.
    QHash<quint32, QPair<int, QByteArray>> movedFrom;
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        // Records vary in length: each is a header followed by len bytes of name, padded with
        // NULs, so the offset advances by both and the name ends at its first NUL.
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* raw = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event)) + raw->len;
            if (raw->mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            const QByteArray name = raw->len ? QByteArray(raw->name) : QByteArray();
            handleRawLocked(raw->wd, raw->mask, raw->cookie, name, &events, &movedFrom);
        }
    }
    // A folder moved out of every tree: its watches go with it.
    for (auto it = movedFrom.cbegin(); it != movedFrom.cend(); ++it)
        removeSubtreeLocked(it->second, m_watches.value(it->first).treeIds);
    // Overflow goes to the front, so the reader learns that events are missing before it sees the
    // rest. The rewalk comes after the queued records are handled and may append RootGone.
    if (overflow) {
        events.prepend(Event{Event::Overflow, {}, {}, {}, IN_Q_OVERFLOW});
        rewalkTreesLocked(&events);
    }
    return events;
}
