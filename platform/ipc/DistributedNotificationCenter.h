#pragma once

// Notifications between processes. Each observing process listens on one socket of its
// own in its notification folder (root's: every user may post there; a user's: only
// that user and root reach it). A post goes to every live observer in the folders the
// poster can reach: root reaches every user's folder and its own, a user its own and
// root's. The receiver adds the poster's uid and pid from the socket; an observation
// names the uids it accepts. Delivery is on the observer's main thread, in the order
// posted. A post reaches only what is what it seems: in a folder of its user, reached
// without following a link, a socket of that user where that user's process listens; and
// no more than a few such observers in one folder. Posting never blocks: each observer has
// one stream and one bounded queue; the poster writes to an idle stream itself and the I/O
// thread writes what waits; posts that follow a write closely are gathered for a few
// milliseconds and written together; a full queue drops the notification with a log line.
// A stream is kept only while its socket is in its folder's listing. A process removes its
// own socket when it ends normally, and the sockets of its folder that nobody listens on
// when it starts to observe.

#include <QList>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

class LoopWaker;

class DistributedNotificationCenter {
public:
    struct Notification {
        QString name;
        QString object;
        QVariantMap userInfo; // a property list
        uid_t senderUid = uid_t(-1);
        pid_t senderPid = 0;
    };
    using Observer = std::function<void(const Notification&)>;
    using Token = quint64;

    // Frames an observer queue holds for one stalled observer before it drops.
    static constexpr int kMaxQueuedNotifications = 256;
    // Observers a post reaches in one notification folder. One socket a process: a user
    // runs a handful of observing programs (a desktop session's few, their helpers), so
    // this leaves them room many times over, while a folder filled with sockets that never
    // read costs a poster no more than this many streams and their queues.
    static constexpr int kMaxObserversPerFolder = 32;

    static DistributedNotificationCenter* defaultCenter();

    // Observes the name (a null name: every name) from posters with one of the uids
    // (empty: every poster that can reach this process). Starts listening on first use;
    // false when the socket cannot be made.
    bool addObserver(const QString& name, Observer observer, QList<uid_t> acceptedUids = {}, Token* token = nullptr);
    void removeObserver(Token token);

    // Posts to every observer this process can reach, or, with toUsers, only to the
    // observers of those users (root's folder belongs to its owner). The user
    // information must be a property list. Returns at once.
    void postNotification(const QString& name, const QString& object = {}, const QVariantMap& userInfo = {},
                          const std::optional<QList<uid_t>>& toUsers = std::nullopt);
    // Waits until every queued notification is written (or the time is up): for
    // programs that post and exit. True when nothing is left.
    bool flush(int milliseconds);

    // The socket this process observes on; empty before the first observer.
    QString observerSocketPath() const;
    // Removes that socket's file, so that no post looks for this process any more. Done when
    // the application's loop ends and at exit(); a process that ends by _exit() without
    // ending its loop calls it first.
    void removeSocketFile();

    // Coding of one notification, as framed on the streams.
    static QByteArray encodeNotification(const QString& name, const QString& object, const QVariantMap& userInfo);
    // ArchiveError when damaged or when the user information is not a property list.
    static void decodeNotification(const QByteArray& payload, Notification& out);

private:
    struct Entry {
        Token token;
        QString name;
        QList<uid_t> accepted;
        std::shared_ptr<Observer> observer;
        bool takes(const QString& notificationName, uid_t senderUid) const;
    };
    class Poster;
    class Listener;

    DistributedNotificationCenter();
    void deliver(const Notification& notification);
    // From the I/O thread: queues a notification for the main thread.
    void arrived(Notification notification);
    // Whether an observer takes a notification of that name from that sender now.
    bool isObserved(const QString& name, uid_t senderUid) const;
    void deliverArrived();

    mutable std::mutex m_lock;
    std::list<Entry> m_entries;
    Token m_nextToken = 1;
    std::shared_ptr<Listener> m_listener;
    std::shared_ptr<Poster> m_poster;
    std::deque<Notification> m_arrived; // under m_lock, in the order read
    LoopWaker* m_deliverer = nullptr;   // lives in the main thread; made with the listener
};
