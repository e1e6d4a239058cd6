#include "platform/ipc/DistributedNotificationCenter.h"

#include "platform/FolderEvents.h"
#include "platform/Log.h"
#include "platform/SequentialCoder.h"
#include "platform/ipc/IoThread.h"
#include "platform/ipc/IpcRuntime.h"
#include "platform/ipc/OwnedSocketFolder.h"
#include "platform/ipc/PeerAdmission.h"
#include "platform/LoopWaker.h"
#include "platform/ipc/PortMessage.h"
#include "platform/ipc/UnixSocket.h"

#include <algorithm>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

PLATFORM_DEFINE_LOGGER("DistributedNotificationCenter")

namespace {

bool isPropertyList(const QVariant& value, int depth = 0)
{
    if (depth > 64)
        return false;
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
    case QMetaType::QDateTime:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        for (const QVariant& element : value.toList()) {
            if (!isPropertyList(element, depth + 1))
                return false;
        }
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!isPropertyList(it.value(), depth + 1))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The entries of the folders a post looks in, listed again only after inotify saw a
// change there: a post then costs no directory listing while observers stay put. A folder
// that is not there yet lists as empty while its parent, watched instead, sees no change;
// one that cannot be watched at all is listed at every post. A folder removed while a
// socket still bound in it keeps it alive tells inotify nothing: each post checks that the
// path still leads to the folder watched, and watches and lists the new one when not.
class WatchedFolderEntries {
public:
    // Runs `use` with inotify's changes taken once for the several folders a post lists.
    template <class Use>
    void read(Use&& use)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        takeChanges();
        use(*this);
    }

    // Only inside read(). The list() makes the folder's entries when they are not known.
    QStringList entries(const QString& folder, const std::function<QStringList()>& list)
    {
        const QByteArray native = QFile::encodeName(folder);
        auto it = m_folders.find(folder);
        if (it != m_folders.end() && !it->second.missing && identityOf(native) != it->second.identity) {
            m_events.remove(it->second.id);
            m_folders.erase(it);
            it = m_folders.end();
        }
        if (it != m_folders.end() && it->second.current)
            return it->second.entries;
        if (it != m_folders.end() && it->second.missing) {
            // Its parent changed: perhaps it is there now.
            m_events.remove(it->second.id);
            m_folders.erase(it);
            it = m_folders.end();
        }
        if (it == m_folders.end() && m_events.isValid()) {
            // Watched before listing, so that an entry made meanwhile is seen next time.
            int error = 0;
            const Identity before = identityOf(native);
            const int id = m_events.add(native, FolderEvents::FolderOnly, nullptr, &error);
            if (id > 0) {
                // Replaced while its watch was set: known as no folder, so looked at again.
                const Identity after = identityOf(native);
                const Identity identity = before == after ? after : Identity{};
                it = m_folders.emplace(folder, Folder{id, {}, false, false, identity}).first;
            } else if (error == ENOENT && watchParentOfMissing(folder)) {
                return {};
            }
        }
        const QStringList listed = list();
        if (it != m_folders.end()) {
            it->second.entries = listed;
            it->second.current = true;
        }
        return listed;
    }

private:
    // Which folder a path leads to; all zero when none.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Identity&) const = default;
    };
    static Identity identityOf(const QByteArray& path)
    {
        struct stat status {};
        if (::stat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return {};
        return {status.st_dev, status.st_ino};
    }

    struct Folder {
        int id = -1; // of the folder's watch, or of its parent's while it is missing
        QStringList entries;
        bool current = false;
        bool missing = false;
        Identity identity; // of the folder watched
    };

    // Watches the parent of a folder that is not there, so that its making is seen; false
    // when the parent cannot be watched or the folder appeared meanwhile.
    bool watchParentOfMissing(const QString& folder)
    {
        const int id = m_events.add(QFile::encodeName(QFileInfo(folder).path()), FolderEvents::FolderOnly);
        if (id <= 0)
            return false;
        struct stat status {};
        if (::stat(QFile::encodeName(folder).constData(), &status) == 0 || errno != ENOENT) {
            m_events.remove(id);
            return false;
        }
        m_folders.emplace(folder, Folder{id, {}, true, true, {}});
        return true;
    }

    void takeChanges()
    {
        for (const FolderEvents::Event& event : m_events.readEvents()) {
            if (event.type == FolderEvents::Event::Overflow) {
                for (auto& [path, folder] : m_folders)
                    folder.current = false;
                continue;
            }
            for (int id : event.watches) {
                for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
                    if (it->second.id != id)
                        continue;
                    if (event.type == FolderEvents::Event::RootGone) {
                        // Removed or moved away: watched again by its path when next asked for.
                        m_events.remove(id);
                        m_folders.erase(it);
                    } else {
                        it->second.current = false;
                    }
                    break;
                }
            }
        }
    }

    std::mutex m_lock;
    FolderEvents m_events;
    std::unordered_map<QString, Folder> m_folders;
};

WatchedFolderEntries& watchedFolderEntries()
{
    static WatchedFolderEntries* entries = new WatchedFolderEntries;
    return *entries;
}

// An observer's socket as a post finds it: the name in a notification folder, the folder
// below the one that only the system may replace, and the user both belong to.
struct ObserverSocket {
    QString base;
    QString folder;
    QString name;
    uid_t owner;
    QString path() const { return folder + QLatin1Char('/') + name; }
};

// A notification folder as a post finds it, with the names of its observers' sockets.
struct FolderListing {
    QString base;
    QString folder;
    uid_t owner;
    QStringList names;
};

// What a post found: every notification folder the poster reaches now, and those it goes
// to, listed.
struct PostTargets {
    QStringList reachable;
    QList<FolderListing> listed;

    const FolderListing* listingOf(const QString& folder) const
    {
        for (const FolderListing& listing : listed) {
            if (listing.folder == folder)
                return &listing;
        }
        return nullptr;
    }
};

// The id of the process an observer's socket is named after; 0 for a name of digits that
// is none, or for another name.
pid_t pidOfName(const QString& name)
{
    if (name.isEmpty() || !std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    bool ok = false;
    const qlonglong pid = name.toLongLong(&ok);
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid_t(pid) : 0;
}

// Removes the named socket when nobody listens on it and the process it is named after is
// gone (an observer's socket refuses between its bind and its listen too); never follows a
// link, never takes a live one.
bool removeIfDead(const OwnedSocketFolder& folder, const QString& name)
{
    const pid_t pid = pidOfName(name);
    if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM))
        return false;
    const int fd = folder.connectTo(name, true);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ECONNREFUSED && folder.remove(name);
}

}

// ---------------------------------------------------------------- posting

// The streams to the observers. A post writes straight from the posting thread when every
// stream it goes to is open and idle and no earlier post waits for the I/O thread: the usual
// post then costs no hand-off. Posts that follow a write to a stream within the gathering time
// wait and go out together when it ends: a burst (an activity for each restored file) then
// wakes the observer once per gathering, not once per post. A new, stalled or failed stream is
// served on the I/O thread, which owns the write notifiers and the gathering timer. One lock
// covers all of it, so each stream keeps the order of the posts. A stream lives only while
// its socket's name is in its folder's listing: one to a name that has left it (or to a folder
// no longer reached) is closed by the next post, so the streams kept for a folder never
// outnumber the observers a post reaches there, however many sockets come and go.
class DistributedNotificationCenter::Poster {
    using Clock = std::chrono::steady_clock;

public:
    static constexpr int kGatherMilliseconds = 10;
    // A gathering this long is written at once rather than held further.
    static constexpr size_t kGatherFrames = 64;

    void post(const std::shared_ptr<Poster>& self, const PostTargets& targets, const QString& name,
              const QByteArray& frame)
    {
        QStringList paths;
        for (const FolderListing& listing : targets.listed) {
            for (const QString& observer : listing.names)
                paths << listing.folder + QLatin1Char('/') + observer;
        }
        QStringList unfinished;
        bool startGathering = false;
        {
            std::lock_guard<std::mutex> locker(m_lock);
            if (m_waitingTasks > 0 || !allTakePosts(paths) || !streamsMatch(targets)) {
                ++m_waitingTasks;
            } else {
                const Clock::time_point now = Clock::now();
                for (const QString& path : paths) {
                    Stream& stream = m_streams.find(path)->second;
                    if (stream.gathering) {
                        if (stream.queue.size() >= size_t(kMaxQueuedNotifications)) {
                            PLATFORM_LOG_WARN(QStringLiteral("Dropped the notification %1 for the stalled observer %2")
                                                  .arg(name, path));
                            continue;
                        }
                        stream.queue.push_back(frame);
                        if (stream.queue.size() >= kGatherFrames && writeQueued(stream) == Written::Failed)
                            unfinished << path;
                        continue;
                    }
                    stream.queue.push_back(frame);
                    if (now - stream.lastWrite < std::chrono::milliseconds(kGatherMilliseconds)) {
                        stream.gathering = true;
                        if (!m_gatherArmed) {
                            startGathering = true;
                            m_gatherArmed = true;
                        }
                        continue;
                    }
                    stream.lastWrite = now;
                    if (writeQueued(stream) != Written::All)
                        unfinished << path;
                }
                if (unfinished.isEmpty() && !startGathering)
                    return;
                if (!unfinished.isEmpty())
                    ++m_waitingTasks;
            }
        }
        // Outside the lock: a post from the I/O thread runs its task at once.
        if (startGathering)
            endGatheringSoon(self);
        if (!unfinished.isEmpty())
            IoThread::instance()->post([self, unfinished] { self->flushOnIoThread(unfinished); });
        else if (!startGathering)
            IoThread::instance()->post([self, targets, name, frame] { self->send(targets, name, frame); });
    }

    // Sets the gathering's end on the I/O thread's timer.
    void endGatheringSoon(const std::shared_ptr<Poster>& self)
    {
        // At the end of the process the I/O thread stops before its timer has written what
        // was gathered: that is written as the application goes (routines run in the reverse
        // order of their adding, so this one before the I/O thread's stop).
        static std::once_flag atExit;
        std::call_once(atExit, [] {
            IoThread::instance();
            qAddPostRoutine([] { DistributedNotificationCenter::defaultCenter()->m_poster->flushGathered(false); });
        });
        if (!IoThread::instance()->post([self] {
                QTimer::singleShot(kGatherMilliseconds, Qt::PreciseTimer, [self] { self->flushGathered(true); });
            }))
            flushGathered(false); // no I/O thread any more (the process ends): written now
    }

    bool isEmpty() const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_waitingTasks > 0)
            return false;
        for (const auto& [path, stream] : m_streams) {
            if (!stream.queue.empty())
                return false;
        }
        return true;
    }

private:
    struct Stream {
        int fd = -1;
        QString folder;
        QString name; // of the socket in the folder
        std::deque<QByteArray> queue;
        qsizetype written = 0; // of the front frame
        QSocketNotifier* writable = nullptr;
        Clock::time_point lastWrite; // by a posting thread
        bool gathering = false;      // the queue waits for the gathering's end
    };
    enum class Written { All, Blocked, Failed };

    // On the I/O thread.
    void send(const PostTargets& targets, const QString& name, const QByteArray& frame)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        --m_waitingTasks;
        keepOnlyListedStreams(targets);
        for (const FolderListing& listing : targets.listed) {
            for (const QString& observer : listing.names) {
                const ObserverSocket socket{listing.base, listing.folder, observer, listing.owner};
                const QString path = socket.path();
                Stream* stream = streamTo(socket);
                if (!stream)
                    continue;
                if (stream->queue.size() >= size_t(kMaxQueuedNotifications)) {
                    PLATFORM_LOG_WARN(
                        QStringLiteral("Dropped the notification %1 for the stalled observer %2").arg(name, path));
                    continue;
                }
                stream->queue.push_back(frame);
                flushStream(path);
            }
        }
    }

    // Under the lock: whether every stream kept is still one the post found listed. A
    // listing taken from the folders' cache is the very list seen before, so this costs a
    // comparison of list pointers while the folders stay put.
    bool streamsMatch(const PostTargets& targets) const
    {
        for (const auto& [folder, names] : m_listed) {
            if (!targets.reachable.contains(folder))
                return false;
            const FolderListing* listing = targets.listingOf(folder);
            if (listing && listing->names != names)
                return false;
        }
        return true;
    }

    // On the I/O thread, under the lock: closes the streams to names that have left their
    // folder's listing and to folders the poster no longer reaches.
    void keepOnlyListedStreams(const PostTargets& targets)
    {
        for (auto it = m_streams.begin(); it != m_streams.end();) {
            const Stream& stream = it->second;
            const FolderListing* listing = targets.listingOf(stream.folder);
            if (targets.reachable.contains(stream.folder) && (!listing || listing->names.contains(stream.name))) {
                ++it;
                continue;
            }
            PLATFORM_LOG_DEBUG(
                QStringLiteral("Closed the stream to %1: its socket is no longer listed").arg(it->first));
            it = closeStream(it);
        }
        std::erase_if(m_listed, [&](const auto& entry) { return !targets.reachable.contains(entry.first); });
        for (const FolderListing& listing : targets.listed)
            m_listed[listing.folder] = listing.names;
    }

    // On the I/O thread: what a posting thread could not write at once.
    void flushOnIoThread(const QStringList& paths)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        --m_waitingTasks;
        for (const QString& path : paths)
            flushStream(path);
    }

    // Whether a posting thread may queue to every one of the streams: each is open and
    // either idle or gathering.
    bool allTakePosts(const QStringList& paths) const
    {
        for (const QString& path : paths) {
            auto it = m_streams.find(path);
            if (it == m_streams.end() || !(it->second.queue.empty() || it->second.gathering))
                return false;
        }
        return true;
    }

    // On the I/O thread when the gathering time is over, or on the posting thread once the
    // I/O thread has ended (which then writes what it can, without a notifier): what was
    // gathered goes out.
    void flushGathered(bool onIoThread)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_gatherArmed = false;
        const Clock::time_point now = Clock::now();
        std::vector<QString> gathered;
        for (auto& [path, stream] : m_streams) {
            if (stream.gathering)
                gathered.push_back(path);
        }
        for (const QString& path : gathered) {
            Stream& stream = m_streams.find(path)->second;
            stream.gathering = false;
            stream.lastWrite = now;
            if (onIoThread)
                flushStream(path);
            else
                writeQueued(stream);
        }
    }

    // On the I/O thread, under the lock.
    Stream* streamTo(const ObserverSocket& socket)
    {
        const QString path = socket.path();
        auto it = m_streams.find(path);
        if (it != m_streams.end())
            return &it->second;
        // Reached only when it is still what the listing found: the user's socket in the
        // user's folder, no link on the way, and the user's process listening.
        const OwnedSocketFolder folder(socket.base, socket.folder, socket.owner);
        const int fd = folder.isOpen() ? folder.connectTo(socket.name, true) : -1;
        if (fd < 0) {
            if (errno == ECONNREFUSED) {
                // Nobody listens any more: the observer has gone.
                if (removeIfDead(folder, socket.name))
                    PLATFORM_LOG_DEBUG(QStringLiteral("Removed the socket of a dead observer %1").arg(path));
            } else {
                PLATFORM_LOG_WARN(QStringLiteral("Cannot reach the observer %1: %2").arg(path, errorText()));
            }
            return nullptr;
        }
        Stream& stream = m_streams[path];
        stream.fd = fd;
        stream.folder = socket.folder;
        stream.name = socket.name;
        return &stream;
    }

    // Under the lock, from any thread: writes the queued frames without waiting.
    static Written writeQueued(Stream& stream)
    {
        while (!stream.queue.empty()) {
            const QByteArray& frame = stream.queue.front();
            const ssize_t n = ::send(stream.fd, frame.constData() + stream.written, size_t(frame.size() - stream.written),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                stream.written += n;
                if (stream.written == frame.size()) {
                    stream.queue.pop_front();
                    stream.written = 0;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Written::Blocked : Written::Failed;
        }
        return Written::All;
    }

    // On the I/O thread, under the lock.
    void flushStream(const QString& path)
    {
        auto it = m_streams.find(path);
        if (it == m_streams.end())
            return;
        Stream& stream = it->second;
        switch (writeQueued(stream)) {
        case Written::All:
            if (stream.writable)
                stream.writable->setEnabled(false);
            return;
        case Written::Blocked:
            if (!stream.writable) {
                stream.writable = new QSocketNotifier(stream.fd, QSocketNotifier::Write);
                QObject::connect(stream.writable, &QSocketNotifier::activated, stream.writable, [this, path] {
                    std::lock_guard<std::mutex> locker(m_lock);
                    flushStream(path);
                });
            }
            stream.writable->setEnabled(true);
            return;
        case Written::Failed:
            // The observer has gone; its socket is removed at the next post.
            closeStream(it);
            return;
        }
    }

    // On the I/O thread, under the lock. Answers the stream after it.
    std::map<QString, Stream>::iterator closeStream(std::map<QString, Stream>::iterator it)
    {
        if (it->second.writable) {
            it->second.writable->setEnabled(false);
            it->second.writable->deleteLater();
        }
        ::close(it->second.fd);
        return m_streams.erase(it);
    }

    mutable std::mutex m_lock;
    std::map<QString, Stream> m_streams;
    // Each folder with streams, as listed by the post that last brought them up to date.
    std::map<QString, QStringList> m_listed;
    int m_waitingTasks = 0;     // posts handed to the I/O thread and not yet run there
    bool m_gatherArmed = false; // a gathering's end is set to come
};

// ---------------------------------------------------------------- observing

// The socket this process observes on; reads on the I/O thread. Its file goes when the
// process ends normally, and those of this user's observers that have gone (a crash leaves
// one) go when it starts.
class DistributedNotificationCenter::Listener {
public:
    QString path;

    // The notification folder inside the runtime folder: both made or taken with the mode.
    bool listen(const QString& runtimeFolder, const QString& folder, bool shared, QString* error)
    {
        const mode_t mode = shared ? 0755 : 0700;
        if (!IpcRuntime::ensureFolder(runtimeFolder, mode, error) || !IpcRuntime::ensureFolder(folder, mode, error))
            return false;
        removeDeadSockets(QFileInfo(runtimeFolder).path(), folder);
        path = folder + QLatin1Char('/') + QString::number(::getpid());
        PeerAdmission::instance(); // its spare descriptor is taken while descriptors are left
        m_fd = UnixSocket::listenAt(path, shared ? 0666 : 0600, error);
        if (m_fd < 0)
            return false;
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0) {
            m_device = status.st_dev;
            m_inode = status.st_ino;
        }
        IoThread::instance()->addSocket(m_fd, [this] { acceptPosters(); });
        return true;
    }

    // Removes the socket's file, when it is still the one this listener made, so that no
    // post looks for this process any more.
    void removeSocketFile() const
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat status {};
        if (m_fd >= 0 && ::lstat(native.constData(), &status) == 0 && S_ISSOCK(status.st_mode) &&
            status.st_dev == m_device && status.st_ino == m_inode)
            ::unlink(native.constData());
    }

private:
    // The observers' sockets in the folder below the base that nobody listens on any more:
    // those named after a process, as every observer's is; others are left alone.
    static void removeDeadSockets(const QString& base, const QString& folder)
    {
        const OwnedSocketFolder opened(base, folder, ::geteuid());
        for (const QString& name : opened.sockets(-1)) {
            if (pidOfName(name) > 0 && removeIfDead(opened, name))
                PLATFORM_LOG_DEBUG(QStringLiteral("Removed the socket of a dead observer %1/%2").arg(folder, name));
        }
    }

    struct Stream {
        QByteArray input;
        uid_t uid = uid_t(-1);
        pid_t pid = 0;
        std::unique_ptr<PeerAdmission::Ticket> ticket;
    };

    void acceptPosters()
    {
        for (;;) {
            Stream accepted;
            const int fd = PeerAdmission::instance()->acceptPeer(m_fd, path, &accepted.uid, &accepted.pid, &accepted.ticket);
            if (fd < 0)
                return;
            m_streams[fd] = std::move(accepted);
            IoThread::instance()->addSocket(fd, [this, fd] { readStream(fd); });
        }
    }

    void readStream(int fd)
    {
        auto it = m_streams.find(fd);
        if (it == m_streams.end())
            return;
        Stream& stream = it->second;
        bool closed = UnixSocket::readAvailable(fd, stream.input);
        const quint32 oversized = PortMessage::takeFrames(stream.input, [&stream](const QByteArray& payload) {
            Notification notification;
            try {
                // What nobody here observes is dropped unread: a root daemon is among the
                // observers of every post that root's console user gets.
                SequentialDecoder peek(payload);
                const QVariant name = peek.decodeObject();
                if (name.metaType().id() == QMetaType::QString &&
                    !defaultCenter()->isObserved(name.toString(), stream.uid))
                    return;
                decodeNotification(payload, notification);
                notification.senderUid = stream.uid;
                notification.senderPid = stream.pid;
                defaultCenter()->arrived(std::move(notification));
            } catch (const ArchiveError& e) {
                PLATFORM_LOG_ERROR(QStringLiteral("Dropped a damaged notification from pid %1: %2")
                                 .arg(stream.pid).arg(QString::fromUtf8(e.what())));
            }
        });
        if (oversized) {
            PLATFORM_LOG_ERROR(QStringLiteral("Closing a notification stream from pid %1: a frame of %2 bytes exceeds the limit")
                             .arg(stream.pid).arg(oversized));
            closed = true;
        }
        if (closed) {
            m_streams.erase(it);
            IoThread::instance()->removeSocket(fd, true);
        }
    }

    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::map<int, Stream> m_streams; // touched on the I/O thread only
};

// ---------------------------------------------------------------- the centre

DistributedNotificationCenter::DistributedNotificationCenter() : m_poster(std::make_shared<Poster>()) {}

DistributedNotificationCenter* DistributedNotificationCenter::defaultCenter()
{
    static DistributedNotificationCenter* center = new DistributedNotificationCenter;
    return center;
}

bool DistributedNotificationCenter::addObserver(const QString& name, Observer observer, QList<uid_t> acceptedUids,
                                                Token* token)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (!m_listener) {
        if (!m_deliverer) {
            // Observers run on the main thread; made before anything can arrive.
            m_deliverer = new LoopWaker([this] { deliverArrived(); });
            if (QCoreApplication::instance())
                m_deliverer->moveToThread(QCoreApplication::instance()->thread());
        }
        auto listener = std::make_shared<Listener>();
        const uid_t me = ::geteuid();
        const bool root = me == IpcRuntime::rootUid();
        QString error;
        if (!listener->listen(root ? IpcRuntime::rootFolder() : IpcRuntime::userFolder(me),
                              root ? IpcRuntime::rootNotificationFolder() : IpcRuntime::userNotificationFolder(me), root,
                              &error)) {
            PLATFORM_LOG_ERROR(QStringLiteral("Cannot observe distributed notifications: %1").arg(error));
            return false;
        }
        m_listener = listener;
        // A daemon ends its loop and then exits without running static destructors; other
        // programs return from main or call exit().
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                             [] { defaultCenter()->removeSocketFile(); });
        static std::once_flag atExit;
        std::call_once(atExit, [] { std::atexit([] { defaultCenter()->removeSocketFile(); }); });
    }
    const Token t = m_nextToken++;
    m_entries.push_back({t, name, std::move(acceptedUids), std::make_shared<Observer>(std::move(observer))});
    if (token)
        *token = t;
    return true;
}

void DistributedNotificationCenter::removeObserver(Token token)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_entries.remove_if([token](const Entry& e) { return e.token == token; });
}

void DistributedNotificationCenter::removeSocketFile()
{
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        listener = m_listener;
    }
    if (listener)
        listener->removeSocketFile();
}

QString DistributedNotificationCenter::observerSocketPath() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_listener ? m_listener->path : QString();
}

void DistributedNotificationCenter::arrived(Notification notification)
{
    LoopWaker* deliverer;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_arrived.push_back(std::move(notification));
        deliverer = m_deliverer;
    }
    deliverer->wake();
}

void DistributedNotificationCenter::deliverArrived()
{
    for (;;) {
        Notification notification;
        {
            std::lock_guard<std::mutex> locker(m_lock);
            if (m_arrived.empty())
                return;
            notification = std::move(m_arrived.front());
            m_arrived.pop_front();
        }
        deliver(notification);
    }
}

bool DistributedNotificationCenter::Entry::takes(const QString& notificationName, uid_t senderUid) const
{
    return (name.isNull() || name == notificationName) && (accepted.isEmpty() || accepted.contains(senderUid));
}

bool DistributedNotificationCenter::isObserved(const QString& name, uid_t senderUid) const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& e) { return e.takes(name, senderUid); });
}

void DistributedNotificationCenter::deliver(const Notification& notification)
{
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        for (const Entry& e : m_entries) {
            if (e.takes(notification.name, notification.senderUid))
                matching.push_back(e.observer);
        }
    }
    for (const auto& observer : matching)
        (*observer)(notification);
}

QByteArray DistributedNotificationCenter::encodeNotification(const QString& name, const QString& object,
                                                             const QVariantMap& userInfo)
{
    SequentialEncoder coder;
    coder.encodeObject(name);
    coder.encodeObject(object.isNull() ? QVariant() : QVariant(object));
    coder.encodeObject(userInfo);
    return coder.data();
}

void DistributedNotificationCenter::decodeNotification(const QByteArray& payload, Notification& out)
{
    SequentialDecoder coder(payload);
    const QVariant name = coder.decodeObject();
    const QVariant object = coder.decodeObject();
    const QVariant userInfo = coder.decodeObject();
    if (name.metaType().id() != QMetaType::QString || (object.isValid() && object.metaType().id() != QMetaType::QString) ||
        userInfo.metaType().id() != QMetaType::QVariantMap || !isPropertyList(userInfo) || !coder.atEnd())
        throw ArchiveError(QStringLiteral("not a notification with property-list user information"));
    out.name = name.toString();
    out.object = object.toString();
    out.userInfo = userInfo.toMap();
}

void DistributedNotificationCenter::postNotification(const QString& name, const QString& object,
                                                     const QVariantMap& userInfo,
                                                     const std::optional<QList<uid_t>>& toUsers)
{
    if (!isPropertyList(userInfo)) {
        PLATFORM_LOG_ERROR(QStringLiteral("Not posting %1: its user information is not a property list").arg(name));
        return;
    }
    // The folders this process can reach, each its user's: root's folder below the system's
    // /run, a user's below the user's runtime folder, which only the system makes; and the
    // observers' sockets in those the post goes to.
    const uid_t rootUid = IpcRuntime::rootUid();
    const uid_t me = ::geteuid();
    const auto wanted = [&toUsers](uid_t uid) { return !toUsers || toUsers->contains(uid); };
    PostTargets targets;
    watchedFolderEntries().read([&](WatchedFolderEntries& listed) {
        QList<FolderListing> folders;
        folders.append({QFileInfo(IpcRuntime::rootFolder()).path(), IpcRuntime::rootNotificationFolder(), rootUid, {}});
        const auto addUser = [&folders](uid_t uid) {
            folders.append(
                {QFileInfo(IpcRuntime::userFolder(uid)).path(), IpcRuntime::userNotificationFolder(uid), uid, {}});
        };
        if (me == rootUid) {
            // The folder of the users' runtime folders: /run/user of /run/user/<uid>/kavro.
            const QString users = QFileInfo(QFileInfo(IpcRuntime::userFolder(0)).path()).path();
            const QStringList userFolders =
                listed.entries(users, [&users] { return QDir(users).entryList(QDir::Dirs | QDir::NoDotAndDotDot); });
            for (const QString& entry : userFolders) {
                bool ok = false;
                const uint uid = entry.toUInt(&ok);
                if (ok && uid_t(uid) != rootUid)
                    addUser(uid_t(uid));
            }
        } else {
            addUser(me);
        }
        for (FolderListing& folder : folders) {
            targets.reachable << folder.folder;
            if (!wanted(folder.owner))
                continue;
            folder.names = listed.entries(folder.folder, [&folder] {
                const OwnedSocketFolder opened(folder.base, folder.folder, folder.owner);
                const QStringList found = opened.sockets(kMaxObserversPerFolder + 1);
                if (found.size() > kMaxObserversPerFolder)
                    PLATFORM_LOG_WARN(QStringLiteral("More than %1 observers in %2: only the first %1 are posted to")
                                          .arg(kMaxObserversPerFolder)
                                          .arg(folder.folder));
                return found.mid(0, kMaxObserversPerFolder);
            });
            targets.listed.append(folder);
        }
    });

    // With nobody to post to, the post still closes the streams to observers that have gone.
    QByteArray frame;
    if (std::any_of(targets.listed.cbegin(), targets.listed.cend(),
                    [](const FolderListing& listing) { return !listing.names.isEmpty(); })) {
        const QByteArray payload = encodeNotification(name, object, userInfo);
        if (quint64(payload.size()) > PortMessage::kMaxFrameLength) {
            PLATFORM_LOG_ERROR(QStringLiteral("Not posting %1: it is too large").arg(name));
            return;
        }
        frame = QByteArray(4, Qt::Uninitialized);
        qToBigEndian(quint32(payload.size()), frame.data());
        frame += payload;
    }
    m_poster->post(m_poster, targets, name, frame);
}

bool DistributedNotificationCenter::flush(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    std::shared_ptr<Poster> poster = m_poster;
    for (;;) {
        if (poster->isEmpty())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
}
