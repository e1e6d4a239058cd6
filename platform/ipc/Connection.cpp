/*
 * Carries method calls between two ends, over a Unix socket or directly between two objects of one
 * process. A request goes from a DistantObject through sendMessage to the other end's
 * receivePayload, waits in the serving queue, and is run by serveRequest and dispatch; the answer
 * returns the same way and wakes the caller through its PendingCall. A listener owns a child
 * connection for each peer, and children borrow its root object and serving queue. m_lock guards
 * the tables, m_writeLock keeps frames whole, and the read end has its own lock. A connection dies
 * once and does not come back.
 */
#include "platform/ipc/Connection.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SanitizerHooks.h"
#include "platform/SystemInfo.h"
#include "platform/ipc/IoThread.h"
#include "platform/ipc/IpcRuntime.h"
#include "platform/ipc/PeerAdmission.h"
#include "platform/ipc/UnixSocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

PLATFORM_DEFINE_LOGGER("Connection")

const QString Connection::DidDieNotification = QStringLiteral("NSConnectionDidDieNotification");

// One caller waiting in sendRequestAndWait. It is shared because receivePayload or die() may take
// it out of m_pending and still write to it after the caller has given up.
class PendingCall {
public:
    // The calling thread's queue: its mutex guards the fields below, and its wake() makes the
    // caller look at them again.
    std::shared_ptr<ThreadQueue> queue;
    bool done = false; // answered (guarded by the queue's mutex)
    bool dead = false; // the connection died first
    PortMessage answer;
};

// The first data component of a message: kind, sequence, flags and, when not 0, the conversation.
// In an answer the flags field holds the status instead of request flags, so the same number 1
// means Oneway in a request and Raised in an answer.
struct Connection::Header {
    enum : qint8 { Request = 1, Answer = 2 };
    enum : quint8 { Oneway = 1 };               // request flags
    enum : quint8 { Ok = 0, Raised = 1, Refused = 2 }; // answer status

    qint8 kind = 0;
    quint64 sequence = 0;
    quint8 flags = 0;
    quint64 conversation = 0; // a request's call chain (0: none); may be left out
    bool valid = false;

    static QByteArray make(qint8 kind, quint64 sequence, quint8 flags, quint64 conversation = 0)
    {
        // One coder per thread is reused, so it must be cleared of the previous header first.
        thread_local SequentialEncoder coder;
        coder.clear();
        coder.encodeChar(kind);
        coder.encodeUInt64(sequence);
        coder.encodeChar(qint8(flags));
        if (conversation != 0)
            coder.encodeUInt64(conversation);
        return coder.data();
    }
    static Header parse(const QByteArray& data)
    {
        // Damage is reported through valid and not by an exception. The other fields may then be
        // half filled, so valid has to be looked at first.
        Header h;
        try {
            SequentialDecoder coder(data);
            h.kind = coder.decodeChar();
            h.sequence = coder.decodeUInt64();
            h.flags = quint8(coder.decodeChar());
            // A header that ends after the flags leaves the conversation at 0. Bytes left over
            // after the conversation make the header invalid.
            if (!coder.atEnd())
                h.conversation = coder.decodeUInt64();
            h.valid = coder.atEnd() && (h.kind == Request || h.kind == Answer);
        } catch (const ArchiveError&) {
            h.valid = false;
        }
        return h;
    }
};

namespace {

// Shared by all connections of the process, so a sequence number is not repeated between them;
// each connection looks up answers in its own m_pending.
std::atomic<quint64> g_nextSequence{1};

// Guards the table below. The table holds weak references, so being listed does not keep a
// listener alive, and a reader must expect an entry whose listener has gone.
std::mutex g_namesLock;
std::map<QString, std::weak_ptr<Connection>>& inProcessNames()
{
    static std::map<QString, std::weak_ptr<Connection>> names;
    return names;
}

// The connection whose request this thread is serving, null outside of serveRequest, which sets it
// and puts the former value back.
thread_local Connection* t_currentConnection = nullptr;
// The conversation of the request the thread serves (0: none): the requests it sends
// meanwhile belong to it, so that a peer waiting in it serves their callbacks.
thread_local quint64 t_conversation = 0;

std::atomic<quint64> g_nextConversation{1};
std::atomic<quint64> g_nextInProcessPair{1};

// A new call chain, told apart from those of other processes by the process id.
quint64 newConversation()
{
    // The process id fills the bits from 40 up and the counter the lower 40: process 5 with
    // counter 3 gives 5 * 2^40 + 3 = 5497558138883. The mask keeps a counter that grows past 40
    // bits from changing the process part. The result is not 0, which stands for no conversation.
    return (quint64(::getpid()) << 40) | (g_nextConversation++ & ((quint64(1) << 40) - 1));
}

// Peers are told apart by process id; both ends of an in-process pair share a key above
// every process id.
quint64 inProcessPairKey()
{
    // The top bit is set, so the first pair gets 2^63 + 1, which no process id reaches.
    return (quint64(1) << 63) | g_nextInProcessPair++;
}

// A message refused for its sender (not for its content): answered like a bad signature.
class RefusedCall : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QByteArray exceptionBody(const QString& name, const QString& reason, const QVariantMap& userInfo = {})
{
    // sendRequestAndWait decodes name, reason and user info in this order; the two places must
    // change together.
    SequentialEncoder coder;
    coder.encodeObject(name);
    coder.encodeObject(reason);
    coder.encodeObject(userInfo);
    return coder.data();
}

NamedException inaccessible(const QString& name)
{
    return NamedException(NSObjectInaccessibleException,
                         QStringLiteral("the connection to %1 is no longer valid").arg(name));
}

bool validName(const QString& name)
{
    // The name becomes a file name in the runtime folder, so a slash, a zero character or a dot
    // name would lead to another path. A name ending in ".lock" would collide with a lock file:
    // "a.lock" is the lock of "a".
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..") && !name.endsWith(QLatin1String(".lock"));
}

// The thread runInNewThread starts to serve one connection. It publishes its queue and then
// releases the semaphore; the starter must not read the queue before it has acquired that.
class ConnectionThread : public QThread {
public:
    std::shared_ptr<ThreadQueue> queue;
    QSemaphore ready;

protected:
    void run() override
    {
        queue = ThreadQueue::current();
        // Set before the starter goes on, because startReading asks the queue for this to choose
        // the thread that reads a peer's socket.
        queue->setReadsOwnSockets();
        SanitizerHooks::release(&ready);
        ready.release();
        exec();
        ThreadQueue::endOfThread();
        SanitizerHooks::release(this); // for IoThread::stopAtExit
    }
};

}

// ---------------------------------------------------------------- creation

Connection::Connection() = default;

// Does the needed part of die() by hand, since shared_from_this() no longer works in a destructor.
// Weak references to this object have expired by now, so a dying child does not call removeChild
// and the loop over m_children stays undisturbed.
Connection::~Connection()
{
    m_valid = false;
    // A served name dropped by its owner takes its peers' connections with it.
    for (const auto& child : m_children)
        child->die();
    if (auto peer = m_inProcessPeer.lock())
        peer->die();
    // The peer's socket is closed only from here. die() merely shuts it down, so that its number
    // cannot be given to another file while a thread is still sending or polling on it.
    if (m_fd >= 0)
        stopReading(true);
    // After die() the descriptor is -1 and this is skipped. Unlinking a second time could remove
    // the socket of a new owner of the name.
    if (m_listenFd >= 0) {
        IoThread::instance()->removeSocket(m_listenFd, true);
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
    // Closed after the unlink: as long as the lock is held, no other owner can have put its socket
    // at the path.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

// Claims a name and returns its listener, or null with the reason in error. An in-process name is
// only entered in the table; any other takes a lock file, then a socket, and then enters the table
// as well. taken becomes true only when somebody else holds the name, so a caller can tell that
// from other failures.
std::shared_ptr<Connection> Connection::registerName(const QString& name, Scope scope, QString* error, bool* taken)
{
    if (taken)
        *taken = false;
    auto fail = [error](const QString& reason) -> std::shared_ptr<Connection> {
        if (error)
            *error = reason;
        PLATFORM_LOG_WARN(reason);
        return nullptr;
    };
    if (!validName(name))
        return fail(QStringLiteral("\"%1\" cannot be the name of a connection").arg(name));

    std::shared_ptr<Connection> listener(new Connection);
    listener->m_name = name;
    listener->m_isListener = true;
    listener->m_servingQueue = ThreadQueue::current();
    listener->m_peerUid = ::getuid();
    listener->m_peerPid = ::getpid();

    if (scope == Scope::InProcess) {
        std::lock_guard<std::mutex> locker(g_namesLock);
        auto& names = inProcessNames();
        auto it = names.find(name);
        // An entry may belong to a listener that has died or gone; such a name is free and the
        // entry is overwritten below.
        if (it != names.end()) {
            auto holder = it->second.lock();
            if (holder && holder->isValid()) {
                if (taken)
                    *taken = true;
                return fail(QStringLiteral("the name %1 is already registered in this process").arg(name));
            }
        }
        listener->m_inProcess = true;
        names[name] = listener;
        return listener;
    }

    const QString folder = IpcRuntime::folderForName(name);
    // Names in the root folder are open to other users: connecting to a Unix socket needs write
    // permission on it, hence 0666 and a folder others can enter. Names in other folders are
    // limited to their owner.
    const bool shared = folder == IpcRuntime::rootFolder();
    QString reason;
    if (!IpcRuntime::ensureFolder(folder, shared ? 0755 : 0700, &reason))
        return fail(QStringLiteral("cannot register %1: %2").arg(name, reason));

    const QString lockPath = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
    const int lockFd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return fail(QStringLiteral("cannot register %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
    // Stored at once, so that each failing return below closes it through the listener's
    // destructor.
    listener->m_lockFd = lockFd;
    // The lock belongs to this opening of the file, so a second registration fails even within the
    // same process. The kernel drops it when the descriptor goes, so an owner that crashed does
    // not block the name.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (taken)
            *taken = errno == EWOULDBLOCK;
        return fail(QStringLiteral("the name %1 is already registered").arg(name));
    }

    // Whoever holds the lock owns the name: a socket left by a dead owner goes.
    listener->m_socketPath = folder + QLatin1Char('/') + name;
    PeerAdmission::instance(); // its spare descriptor is taken while descriptors are left
    const int fd = UnixSocket::listenAt(listener->m_socketPath, shared ? 0666 : 0600, &reason);
    if (fd < 0)
        return fail(QStringLiteral("cannot register %1: %2").arg(name, reason));
    listener->m_listenFd = fd;
    // A strong reference in the callback would keep the listener alive for as long as it is
    // registered, and dropping the name would no longer reach the destructor.
    std::weak_ptr<Connection> weak = listener;
    IoThread::instance()->addSocket(fd, [weak] {
        if (auto self = weak.lock())
            self->acceptPeers();
    });
    // A connection from within the owning process is an in-process one, so that methods
    // kept for the process itself can be called by its own threads.
    {
        std::lock_guard<std::mutex> locker(g_namesLock);
        inProcessNames()[name] = listener;
    }
    return listener;
}

std::shared_ptr<Connection> Connection::makePeer(int fd, const std::shared_ptr<Connection>& parent)
{
    // Serves both directions: an accepted socket comes with its listener as parent, an outgoing
    // one without. The descriptor is also noted in the read end, which can outlive the connection
    // until the socket is closed.
    std::shared_ptr<Connection> peer(new Connection);
    peer->m_fd = fd;
    peer->m_readEnd->fd = fd;
    if (parent) {
        peer->m_isChild = true;
        peer->m_parent = parent;
        peer->m_name = parent->m_name;
    }
    UnixSocket::peerCredentials(fd, &peer->m_peerUid, &peer->m_peerPid);
    // Requests from this peer are recognised by this key while a thread waits for it; a peer
    // without a known process id gets 0.
    peer->m_peerKey = peer->m_peerPid > 0 ? quint64(peer->m_peerPid) : 0;
    return peer;
}

// Looks for a live listener in this process first and only then for a socket. Null means an
// invalid name, a refusal by the listener's delegate or a failed connection attempt.
std::shared_ptr<Connection> Connection::connectionWithRegisteredName(const QString& name)
{
    if (!validName(name))
        return nullptr;
    std::shared_ptr<Connection> listener;
    {
        std::lock_guard<std::mutex> locker(g_namesLock);
        auto it = inProcessNames().find(name);
        if (it != inProcessNames().end())
            listener = it->second.lock();
    }
    // A listener that is already dead is passed over, since another process may own the name by
    // now.
    if (listener && listener->isValid()) {
        std::shared_ptr<Connection> client(new Connection);
        std::shared_ptr<Connection> child(new Connection);
        const quint64 pairKey = inProcessPairKey();
        for (Connection* c : {client.get(), child.get()}) {
            c->m_name = name;
            c->m_inProcess = true;
            c->m_peerUid = ::getuid();
            c->m_peerPid = ::getpid();
            c->m_peerKey = pairKey;
        }
        // The caller's thread serves what the other end calls back. The child needs no queue of
        // its own, as servingQueue asks its parent.
        client->m_servingQueue = ThreadQueue::current();
        child->m_isChild = true;
        child->m_parent = listener;
        // The two ends know each other weakly: the caller owns the client, the listener owns the
        // child, and when either end goes it takes the other with it.
        client->m_inProcessPeer = child;
        child->m_inProcessPeer = client;
        auto delegate = listener->delegate();
        if (delegate && !delegate->shouldMakeNewConnection(*listener, *child))
            return nullptr;
        std::lock_guard<std::mutex> locker(listener->m_lock);
        listener->m_children.insert(child);
        return client;
    }

    const int fd = UnixSocket::connectTo(IpcRuntime::folderForName(name) + QLatin1Char('/') + name, false);
    if (fd < 0)
        return nullptr;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::shared_ptr<Connection> client = makePeer(fd, nullptr);
    client->m_name = name;
    // Set before reading starts, because startReading chooses the reading thread by this queue and
    // a request may arrive right after.
    client->m_servingQueue = ThreadQueue::current();
    client->startReading();
    return client;
}

Connection* Connection::currentConnection()
{
    return t_currentConnection;
}

// ---------------------------------------------------------------- settings

void Connection::setDelegate(std::shared_ptr<ConnectionDelegate> delegate)
{
    std::vector<std::shared_ptr<Connection>> withoutDelegate;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // m_signer is a raw pointer that sending and serving threads read without m_lock. Each
        // delegate set is therefore kept until the connection goes, so a thread that has just read
        // the old pointer can still use it.
        if (delegate && std::find(m_delegatesSet.begin(), m_delegatesSet.end(), delegate) == m_delegatesSet.end())
            m_delegatesSet.push_back(delegate);
        m_signer = delegate.get();
        m_delegate = delegate;
        // Peers accepted between the registration and this call have no delegate yet.
        if (m_isListener && delegate)
            for (const auto& child : m_children)
                if (!child->m_signer)
                    withoutDelegate.push_back(child);
    }
    // Done without m_lock: invalidating a child makes it call removeChild here, which takes that
    // same mutex.
    for (const auto& child : withoutDelegate)
        if (!delegate->shouldMakeNewConnection(*this, *child))
            child->invalidate();
}

std::shared_ptr<ConnectionDelegate> Connection::delegate() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_delegate;
}

void Connection::setRootObjectErased(std::shared_ptr<void> root, const ProtocolTableBase* table)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // The object's type is lost here. Later calls cast it back by the table, so the table must be
    // the one made for the object's protocol.
    m_root = Export{std::move(root), table};
}

Connection::Export Connection::rootExport() const
{
    // Asked of the parent each time, so a root object set after a peer was accepted holds for that
    // peer too. Without the parent the result is empty and calls to object 0 fail.
    if (m_isChild) {
        auto parent = m_parent.lock();
        return parent ? parent->rootExport() : Export();
    }
    std::lock_guard<std::mutex> locker(m_lock);
    return m_root;
}

void Connection::runInNewThread()
{
    // Lives as long as the process, like the name it serves.
    auto* thread = new ConnectionThread;
    // Linux thread names hold at most 15 characters.
    thread->setObjectName(m_name.left(15));
    thread->start();
    static std::mutex threadsLock;
    // The static initializer runs once however many connections get a thread, so the exit routine
    // is registered a single time and goes through the whole list. The list is not deleted, so the
    // routine can use it late.
    static QList<QThread*>* threads = [] {
        auto* list = new QList<QThread*>;
        qAddPostRoutine([] {
            std::lock_guard<std::mutex> locker(threadsLock);
            for (QThread* t : *threads)
                IoThread::stopAtExit(t);
        });
        return list;
    }();
    {
        std::lock_guard<std::mutex> locker(threadsLock);
        threads->append(thread);
    }
    // Waits until the new thread has set its queue; without this the read below could find it
    // null.
    thread->ready.acquire();
    SanitizerHooks::acquire(&thread->ready);
    // Peers accepted earlier are served by the new thread from now on as well, because
    // receivePayload asks for the serving queue with each message.
    std::lock_guard<std::mutex> locker(m_lock);
    m_servingQueue = thread->queue;
}

std::shared_ptr<ThreadQueue> Connection::servingQueue() const
{
    if (m_isChild) {
        auto parent = m_parent.lock();
        return parent ? parent->servingQueue() : nullptr;
    }
    std::lock_guard<std::mutex> locker(m_lock);
    return m_servingQueue;
}

void Connection::invalidate()
{
    die();
}

// ---------------------------------------------------------------- objects

std::shared_ptr<void> Connection::proxyForRemoteObject(quint64 id, const ProtocolTableBase& table)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // Keyed by id and table: one remote object seen through two protocols has two proxies, while
    // asking twice through the same one returns the same proxy as long as somebody holds it.
    ProxyEntry& entry = m_proxies[{id, &table}];
    if (auto proxy = entry.proxy.lock())
        return proxy;
    // The proxy holds the connection strongly and the connection holds the proxy weakly; two
    // strong references would keep both alive forever.
    std::shared_ptr<void> proxy = table.makeProxy(shared_from_this(), id);
    entry = ProxyEntry{proxy, &table};
    // Forget proxies nobody holds any more, so a long-lived connection does not grow.
    if (m_proxies.size() > 2 * m_proxiesAfterPrune + 16) {
        // With 10 entries left by the last pruning, the next one runs at 37, the first size above
        // 2 * 10 + 16. The growing threshold keeps the cost per new proxy low. The proxy just made
        // is still held by the local variable and stays.
        std::erase_if(m_proxies, [](const auto& item) { return item.second.proxy.expired(); });
        m_proxiesAfterPrune = m_proxies.size();
    }
    return proxy;
}

quint64 Connection::exportObject(const std::shared_ptr<void>& object, const ProtocolTableBase& table)
{
    if (!m_valid)
        throw inaccessible(m_name);
    std::lock_guard<std::mutex> locker(m_lock);
    // The same object under the same table keeps its id. Under another table it gets a new one,
    // and the earlier id stays in m_exports, so references already sent go on working.
    auto it = m_exportIds.find(object.get());
    if (it != m_exportIds.end() && m_exports[it->second].table == &table)
        return it->second;
    const quint64 id = m_nextExportId++;
    m_exports[id] = Export{object, &table};
    m_exportIds[object.get()] = id;
    return id;
}

std::shared_ptr<void> Connection::exportedObject(quint64 id, const ProtocolTableBase& table)
{
    Export found;
    // Id 0 means the root object, here as in dispatch; exported objects get other ids.
    if (id == 0) {
        found = rootExport();
    } else {
        std::lock_guard<std::mutex> locker(m_lock);
        auto it = m_exports.find(id);
        if (it != m_exports.end())
            found = it->second;
    }
    if (!found.object)
        throw NamedException(NSInvalidArgumentException, QStringLiteral("no object %1 on the connection to %2").arg(id).arg(m_name));
    // Tables are compared by address, so there must be a single table object per protocol. The
    // check stands before the void pointer is used as the wrong type.
    if (found.table != &table)
        throw NamedException(NSInvalidArgumentException,
                            QStringLiteral("object %1 is a %2, not a %3").arg(id).arg(found.table->name(), table.name()));
    return found.object;
}

quint32 ipcPortForObject(CallContext& context, const std::shared_ptr<void>& object, DistantObject* proxy,
                         const ProtocolTableBase& table)
{
    // Returns the index that stands for the object in the message body. A proxy going back over
    // its own connection is sent as the receiver's own id, so the receiver gets its original
    // object and not a proxy for a proxy; anything else is exported from here. Index 0 travels as
    // component 2, after header and body.
    Connection* connection = context.connection;
    if (proxy && proxy->connectionForProxy().get() == connection)
        context.ports->append(MessageComponent::portComponent(proxy->remoteObjectId(), false));
    else
        context.ports->append(MessageComponent::portComponent(connection->exportObject(object, table), true));
    return quint32(context.ports->size() - 1);
}

std::shared_ptr<void> ipcObjectForPort(CallContext& context, quint32 index, const ProtocolTableBase& table)
{
    // The index comes from the peer, so range and kind are checked before the component is used.
    if (!context.ports || index >= quint32(context.ports->size()) ||
        context.ports->at(int(index)).kind != MessageComponent::Port)
        throw NamedException(NSInvalidArgumentException,
                            QStringLiteral("argument %1 of %2 names a port the message lacks").arg(context.argument).arg(context.selector));
    const MessageComponent& port = context.ports->at(int(index));
    // Ownership is told from the sender's side: what the sender owns is remote here and needs a
    // proxy, the rest is one of this connection's own exports.
    if (port.portOwnedBySender)
        return context.connection->proxyForRemoteObject(port.portId, table);
    return context.connection->exportedObject(port.portId, table);
}

void ipcWrongArgument(const CallContext& context, const char* expected, const QVariant& got)
{
    // Does not return. An invalid QVariant has no type name to show and is reported as nil.
    const QString type = !got.isValid() ? QStringLiteral("nil") : QString::fromLatin1(got.metaType().name());
    throw NamedException(NSInvalidArgumentException, QStringLiteral("argument %1 of %2 is %3, not %4")
                                                      .arg(context.argument)
                                                      .arg(context.selector, type, QString::fromLatin1(expected)));
}

const IpcMethod* ProtocolTableBase::methodForSelector(const QString& selector) const
{
    // A null result is not yet an error: dispatch can still answer "description" by itself.
    for (const IpcMethod& m : m_methods) {
        if (m.selector == selector)
            return &m;
    }
    return nullptr;
}

const IpcMethod& ProtocolTableBase::methodForMember(const QByteArray& key) const
{
    for (const IpcMethod& m : m_methods) {
        if (m.memberKey == key)
            return m;
    }
    throw NamedException(NSInvalidArgumentException, QStringLiteral("a member of %1 is missing from its table").arg(m_name));
}

// ---------------------------------------------------------------- reading

void Connection::startReading()
{
    // Weak, so that a registered socket does not keep its connection alive.
    std::weak_ptr<Connection> weak = shared_from_this();
    auto onReadable = [weak] {
        if (auto self = weak.lock())
            self->readAvailable();
    };
    auto queue = servingQueue();
    if (queue && queue->readsOwnSockets()) {
        // Remembered because the serving queue can change later, while stopReading must remove the
        // socket from the place it was added to.
        m_reader = queue;
        queue->addSocket(m_fd, std::move(onReadable));
    } else {
        IoThread::instance()->addSocket(m_fd, std::move(onReadable));
    }
}

void Connection::stopReading(bool closeSocket)
{
    // Closed on the reading thread once its notifier has gone, and under the read lock
    // that every other reader (a caller waiting for its answer) takes first.
    std::function<void()> close;
    if (closeSocket) {
        // Captures the read end and not the connection, which may be destroyed before this runs.
        // The closed flag prevents a second close and tells later readers to leave the number
        // alone.
        close = [end = m_readEnd] {
            std::lock_guard<std::mutex> reading(end->lock);
            if (!end->closed)
                ::close(end->fd);
            end->closed = true;
        };
    }
    if (m_reader)
        m_reader->removeSocket(m_fd, std::move(close));
    else
        IoThread::instance()->removeSocket(m_fd, std::move(close));
}

void Connection::acceptPeers()
{
    // One wake-up may stand for several waiting peers, so it accepts until none is handed out.
    for (;;) {
        uid_t uid;
        pid_t pid;
        std::unique_ptr<PeerAdmission::Ticket> ticket;
        const int fd = PeerAdmission::instance()->acceptPeer(m_listenFd, m_name, &uid, &pid, &ticket);
        if (fd < 0)
            return;
        std::shared_ptr<Connection> child = makePeer(fd, shared_from_this());
        // The ticket lives as long as the child does, not just for this round of the loop.
        child->m_admission = std::move(ticket);
        // Listed before the delegate is read: a delegate set meanwhile finds the child.
        std::shared_ptr<ConnectionDelegate> delegate;
        {
            // die() clears m_valid before it empties m_children under this lock. So the child is
            // either listed in time for die() to find it, or seen here as too late and closed by
            // its destructor.
            std::lock_guard<std::mutex> locker(m_lock);
            if (!m_valid)
                return;
            m_children.insert(child);
            delegate = m_delegate;
        }
        if (delegate && !delegate->shouldMakeNewConnection(*this, *child)) {
            {
                std::lock_guard<std::mutex> locker(m_lock);
                m_children.erase(child);
            }
            // Marked dead by hand instead of through die(), so no DidDieNotification goes out for
            // a peer that was turned away.
            child->m_valid = false;
            child->m_parent.reset();
            continue; // its destructor closes the socket
        }
        // Started last, so the delegate has had its chance to set up the child before the first
        // message is read.
        child->startReading();
    }
}

void Connection::readAvailable(bool waitForOtherReader)
{
    // The reading thread and threads waiting for an answer read alike; one at a time. A
    // waiting caller that finds another reader at work waits for it: its answer may be in
    // what that reader takes, and is then there when the lock comes free.
    ReadEnd& end = *m_readEnd;
    std::unique_lock<std::mutex> reading(end.lock, std::defer_lock);
    if (waitForOtherReader)
        reading.lock();
    else if (!reading.try_lock())
        return;
    // The number may already belong to another file, so it must not be read after the close.
    if (end.closed)
        return;
    // The input buffer stays between calls, because a frame can arrive in several pieces;
    // takeFrames removes the complete ones and leaves the rest.
    const bool closed = UnixSocket::readAvailable(end.fd, end.input);
    const quint32 oversized = PortMessage::takeFrames(end.input, [this](const QByteArray& payload) { receivePayload(payload); });
    if (oversized) {
        PLATFORM_LOG_ERROR(QStringLiteral("Closing the connection to %1: a frame of %2 bytes exceeds the limit of %3 bytes")
                         .arg(m_name).arg(oversized).arg(PortMessage::kMaxFrameLength));
        // After a refused length there is no telling where the next frame begins, so the remaining
        // input is worthless and the connection ends.
        end.input.clear();
        die();
        return;
    }
    if (closed) {
        if (!end.input.isEmpty())
            PLATFORM_LOG_WARN(QStringLiteral("The peer of %1 closed the connection in the middle of a message").arg(m_name));
        // Set before die(), so that serveRequest, on finding the connection invalid, already sees
        // that queued oneway messages are still to be served. Complete frames read before the end
        // were handed on above.
        m_closedByPeer = true;
        die();
    }
}

void Connection::receivePayload(const QByteArray& payload)
{
    // Sorts a message on the thread that read it, or on the sender's thread for an in-process
    // peer. An answer goes straight to its waiting caller; a request is only queued, so handlers
    // do not run on the reading thread.
    PortMessage message;
    try {
        message = PortMessage::fromPayload(payload);
    } catch (const ArchiveError& e) {
        const QString reason = QString::fromUtf8(e.what());
        PLATFORM_LOG_ERROR(QStringLiteral("Dropped a damaged message on the connection to %1: %2").arg(m_name, reason));
        // The header alone may still be readable. Then the peer's caller gets an exception at once
        // instead of waiting for its timeout.
        const Header header = Header::parse(PortMessage::firstDataComponent(payload));
        auto queue = servingQueue();
        if (header.valid && header.kind == Header::Request && !(header.flags & Header::Oneway) && queue) {
            // Answered from the serving queue, because writing can wait for the peer and would
            // hold up reading here.
            std::shared_ptr<Connection> self = shared_from_this();
            queue->post([self, header, reason] {
                self->sendAnswer(header.sequence, Header::Raised,
                                 exceptionBody(NSInvalidArgumentException, QStringLiteral("damaged message: %1").arg(reason)));
            });
        }
        return;
    }
    const Header header = message.components.size() >= 2 && message.components[0].kind == MessageComponent::Data &&
                                  message.components[1].kind == MessageComponent::Data
                              ? Header::parse(message.components[0].data)
                              : Header();
    if (!header.valid) {
        PLATFORM_LOG_ERROR(QStringLiteral("Dropped a message without a valid header on the connection to %1").arg(m_name));
        return;
    }
    if (header.kind == Header::Answer) {
        std::shared_ptr<PendingCall> call;
        {
            std::lock_guard<std::mutex> locker(m_lock);
            auto it = m_pending.find(header.sequence);
            if (it != m_pending.end()) {
                call = it->second;
                // Taken out under the lock, so a second answer with the same number finds nothing
                // and is dropped, just like one that comes after the timeout.
                m_pending.erase(it);
            }
        }
        if (!call) {
            PLATFORM_LOG_DEBUG(QStringLiteral("Dropped an answer nobody waits for on the connection to %1").arg(m_name));
            return;
        }
        {
            // m_lock has been released by now; the two mutexes are not held together. The flag is
            // set under the queue's mutex before the wake-up, so the waiting thread does not miss
            // it.
            std::lock_guard<std::mutex> guard(call->queue->mutex());
            call->answer = std::move(message);
            call->done = true;
        }
        call->queue->wake();
        return;
    }
    auto queue = servingQueue();
    if (!queue)
        return;
    // The queued request holds the connection strongly, so it still exists when its turn comes.
    std::shared_ptr<Connection> self = shared_from_this();
    const bool oneway = header.flags & Header::Oneway;
    // Peer key and conversation go along so that a thread waiting for an answer can pick out the
    // requests it may serve meanwhile.
    queue->postRequest([self, message = std::move(message), header,
                        oneway] { self->serveRequest(message, header.sequence, oneway, header.conversation); },
                       ThreadQueue::Conversation{m_peerKey, header.conversation});
}

// ---------------------------------------------------------------- serving

bool Connection::peerMayCall(IpcCallers callers) const
{
    // Decided by the user id noted when the connection was made; both ends of an in-process pair
    // carry this process's own.
    switch (callers) {
    case IpcCallers::Anyone:
        return true;
    case IpcCallers::RootOnly:
        return m_peerUid == IpcRuntime::rootUid();
    case IpcCallers::InProcessOnly:
        return m_inProcess;
    case IpcCallers::OwnUser:
        return m_inProcess || m_peerUid == ::geteuid();
    case IpcCallers::ConsoleUserOrRoot: {
        if (m_peerUid == IpcRuntime::rootUid())
            return true;
        const auto console = SystemInfo::consoleUser();
        return console && console->uid == m_peerUid;
    }
    }
    // Reached only by a value outside the enumeration, which is refused.
    return false;
}

void Connection::serveRequest(const PortMessage& message, quint64 sequence, bool oneway, quint64 conversation)
{
    // A oneway message the peer sent before it closed the connection is still served: a
    // program may send a command and end at once. Nothing else is served on a dead one.
    if (!m_valid && !(oneway && m_closedByPeer))
        return;
    ConnectionDelegate* delegate = m_signer;
    // Checked before the body is decoded. An unsigned message is passed with an empty signature,
    // and the delegate decides about it.
    if (delegate && !delegate->authenticateComponents(message.components,
                                                      message.hasSignature ? message.signature : QByteArray())) {
        if (!oneway)
            sendAnswer(sequence, Header::Refused, {});
        return;
    }
    // Its own coder: requests nest (a handler's call serves requests while it waits).
    SequentialEncoder answer;
    quint8 status = Header::Ok;
    QByteArray failure;
    // Kept and put back afterwards because requests nest: while a handler waits for its own call,
    // this thread may serve another request, and the handler must find its own connection and
    // conversation again.
    Connection* previous = t_currentConnection;
    const quint64 previousConversation = t_conversation;
    t_currentConnection = this;
    t_conversation = conversation;
    try {
        // RefusedCall is a std::runtime_error, so its handler has to stand before the one for
        // std::exception; otherwise a refusal would be answered as a raised exception.
        dispatch(message, message.components[1].data, oneway, answer);
    } catch (const RefusedCall& e) {
        PLATFORM_LOG_WARN(QStringLiteral("Refused a message from uid %1 (pid %2) on %3: %4")
                        .arg(m_peerUid).arg(m_peerPid).arg(m_name, QString::fromUtf8(e.what())));
        // The body stays empty: the reason is logged here, and the peer learns only that it was
        // refused.
        status = Header::Refused;
    } catch (const NamedException& e) {
        status = Header::Raised;
        failure = exceptionBody(e.name(), e.reason(), e.userInfo());
        if (oneway)
            PLATFORM_LOG_ERROR(QStringLiteral("Dropped a oneway message on %1: %2: %3").arg(m_name, e.name(), e.reason()));
    } catch (const ArchiveError& e) {
        status = Header::Raised;
        const QString reason = QStringLiteral("damaged arguments: %1").arg(QString::fromUtf8(e.what()));
        failure = exceptionBody(NSInvalidArgumentException, reason);
        if (oneway)
            PLATFORM_LOG_ERROR(QStringLiteral("Dropped a oneway message on %1: %2").arg(m_name, reason));
    } catch (const std::exception& e) {
        status = Header::Raised;
        failure = exceptionBody(NSGenericException, QString::fromUtf8(e.what()));
        if (oneway)
            PLATFORM_LOG_ERROR(QStringLiteral("Dropped a oneway message on %1: %2").arg(m_name, QString::fromUtf8(e.what())));
    }
    t_currentConnection = previous;
    t_conversation = previousConversation;
    if (oneway)
        return;
    // The peer may have gone while the handler ran. That must not leave this function as an
    // exception, since nobody waits for the result.
    try {
        sendAnswer(sequence, status, status == Header::Ok ? answer.data() : failure);
    } catch (const NamedException& e) {
        PLATFORM_LOG_DEBUG(QStringLiteral("Could not answer on %1: %2").arg(m_name, e.reason()));
    }
}

void Connection::dispatch(const PortMessage& message, const QByteArray& body, bool oneway, SequentialEncoder& answer)
{
    SequentialDecoder arguments(body);
    arguments.setAllowsPortReferences(true);
    // The body starts with the target id and the selector, as beginRequest writes them; the
    // method's own arguments follow and are decoded in invoke.
    const quint64 target = arguments.decodeUInt64();
    const QVariant selectorValue = arguments.decodeObject();
    if (selectorValue.metaType().id() != QMetaType::QString)
        throw NamedException(NSInvalidArgumentException, QStringLiteral("a message without a selector"));
    const QString selector = selectorValue.toString();

    // A copy with its own reference, so the object outlives the call even if the connection dies
    // and drops its exports in the middle of it.
    Export object;
    if (target == 0) {
        object = rootExport();
    } else {
        std::lock_guard<std::mutex> locker(m_lock);
        auto it = m_exports.find(target);
        if (it != m_exports.end())
            object = it->second;
    }
    if (!object.object)
        throw NamedException(NSInvalidArgumentException, QStringLiteral("%1 sent to an object that does not exist").arg(selector));
    const IpcMethod* method = object.table->methodForSelector(selector);
    if (!method) {
        // Answered for each protocol that has no such method itself: target 3 with a table named
        // Files gives "<Files 3>".
        if (selector == QLatin1String("description")) {
            answer.encodeObject(QStringLiteral("<%1 %2>").arg(object.table->name()).arg(target));
            return;
        }
        throw NamedException(NSInvalidArgumentException,
                            QStringLiteral("%1 does not answer %2").arg(object.table->name(), selector));
    }
    // Checked before the arguments are decoded, so a peer that may not call gets no further than
    // the selector.
    if (!peerMayCall(method->options.callers))
        throw RefusedCall(QStringLiteral("%1 may not be sent by this peer").arg(selector).toStdString());
    // Header and body are left out, so the port indexes in the arguments count from 0. The context
    // points to this local list and is valid only during invoke.
    QList<MessageComponent> ports = message.components.mid(2);
    CallContext context{this, &ports, selector, 0};
    // Handed to invoke for arguments that name a user. Root may name anyone; a peer with uid 1000
    // may pass 1000, while 1001 or a value that is no number is refused.
    const auto checkUid = [this, &selector](const QVariant& uid) {
        if (m_peerUid == IpcRuntime::rootUid())
            return;
        bool ok = false;
        const qlonglong value = uid.toLongLong(&ok);
        if (!ok || value != qlonglong(m_peerUid))
            throw RefusedCall(QStringLiteral("%1 names user %2, not the peer's own").arg(selector, uid.toString()).toStdString());
    };
    method->invoke(object.object.get(), arguments, context, checkUid, answer);
}

// ---------------------------------------------------------------- sending

void Connection::sendMessage(const QByteArray& header, const QByteArray& body, const QList<MessageComponent>& ports)
{
    PortMessage message;
    message.components.reserve(2 + ports.size());
    message.components.append(MessageComponent::dataComponent(header));
    message.components.append(MessageComponent::dataComponent(body));
    message.components.append(ports);
    // Signed last, because the signature covers header, body and ports together.
    if (ConnectionDelegate* delegate = m_signer) {
        message.hasSignature = true;
        message.signature = delegate->authenticationDataForComponents(message.components);
    }
    QByteArray frame;
    try {
        frame = message.frame();
    } catch (const ArchiveError& e) {
        // Turned into a NamedException, the kind serveRequest catches around its answer.
        throw NamedException(NSInvalidArgumentException, QString::fromUtf8(e.what()));
    }
    if (!m_valid)
        throw inaccessible(m_name);
    if (m_inProcess) {
        // The other end gets the frame without its four leading bytes, on the sender's thread; its
        // receivePayload then queues a request or wakes the waiting caller.
        auto peer = m_inProcessPeer.lock();
        if (!peer || !peer->isValid())
            throw inaccessible(m_name);
        // Copied through the same coding, and queued like a message from a socket.
        peer->receivePayload(frame.mid(4));
        return;
    }
    writeFrame(frame);
}

void Connection::writeFrame(const QByteArray& frame)
{
    using Clock = std::chrono::steady_clock;
    const double timeout = m_requestTimeout;
    // Fixed before the write lock is taken, so time spent behind another writer counts too. A
    // negative timeout means no limit, and the deadline is then not looked at.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    // Held for the whole frame: send may take it in pieces, and two threads must not mix theirs on
    // the stream.
    std::lock_guard<std::mutex> locker(m_writeLock);
    qsizetype written = 0;
    while (written < frame.size()) {
        // Looked at again in each round, because die() shuts the socket down and thereby ends a
        // poll below.
        if (!m_valid)
            throw inaccessible(m_name);
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // process. MSG_DONTWAIT leaves the waiting to poll, which keeps to the deadline.
        const ssize_t n = ::send(m_fd, frame.constData() + written, size_t(frame.size() - written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int wait = -1;
            if (timeout >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                // Less than a full millisecond counts as no time left. If nothing was written yet
                // the stream is intact, and only this message fails.
                if (left <= 0) {
                    if (written > 0)
                        die(); // half a frame on the stream: the connection cannot go on
                    throw NamedException(NSPortTimeoutException,
                                        QStringLiteral("could not send to %1 within %2 s").arg(m_name).arg(timeout));
                }
                wait = int(left);
            }
            // The result of poll is not needed: the next send shows whether there is room, and the
            // deadline above ends the loop.
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, wait);
            continue;
        }
        die();
        throw inaccessible(m_name);
    }
}

void Connection::sendAnswer(quint64 sequence, quint8 status, const QByteArray& body)
{
    // The status travels in the flags field, and the conversation is left out, since the sequence
    // number is enough to find the caller.
    sendMessage(Header::make(Header::Answer, sequence, status), body, {});
}

void Connection::sendRequest(const QByteArray& body, const QList<MessageComponent>& ports)
{
    if (!m_valid)
        throw inaccessible(m_name);
    // No PendingCall is made, as no answer will come. The conversation is still passed on, so that
    // callbacks caused by this message reach a thread waiting in it.
    sendMessage(Header::make(Header::Request, g_nextSequence++, Header::Oneway, t_conversation), body, ports);
}

// Sends a request and returns its answer, or throws on timeout, on death of the connection, on
// failed authentication or with the exception the other side raised. While waiting, the thread
// reads the socket itself, so the answer arrives even when no other thread is free to read.
// In-process there is no socket, and the other end delivers the answer directly.
IpcAnswer Connection::sendRequestAndWait(const QByteArray& body, const QList<MessageComponent>& ports,
                                         const QString& selector)
{
    if (!m_valid)
        throw inaccessible(m_name);
    const quint64 sequence = g_nextSequence++;
    // A call made while serving a request goes on with that request's conversation.
    const quint64 conversation = t_conversation != 0 ? t_conversation : newConversation();
    auto call = std::make_shared<PendingCall>();
    call->queue = ThreadQueue::current();
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // Listed before sending, because the answer can arrive before sendMessage returns. From
        // here on die() finds the call too and wakes it.
        m_pending[sequence] = call;
    }
    try {
        sendMessage(Header::make(Header::Request, sequence, 0, conversation), body, ports);
    } catch (...) {
        // Nothing was sent that could be answered, so the entry would otherwise stay until the
        // connection dies.
        std::lock_guard<std::mutex> locker(m_lock);
        m_pending.erase(sequence);
        throw;
    }
    // Stays empty for a negative timeout: the wait then ends only with an answer or the death of
    // the connection.
    std::optional<ThreadQueue::Clock::time_point> deadline;
    const double timeout = m_replyTimeout;
    if (timeout >= 0)
        deadline = ThreadQueue::Clock::now() +
                   std::chrono::duration_cast<ThreadQueue::Clock::duration>(std::chrono::duration<double>(timeout));
    // Meanwhile the thread serves the callbacks of this call only: requests from the peer
    // it waits for and requests of the same conversation (sent on through other programs).
    const bool answered = call->queue->waitUntil([&call] { return call->done || call->dead; }, deadline,
                                                 ThreadQueue::Conversation{m_peerKey, conversation},
                                                 m_inProcess ? -1 : m_fd, [this] { readAvailable(true); });
    {
        // After an answer the entry is already gone. After a timeout this makes a late answer
        // count as one nobody waits for.
        std::lock_guard<std::mutex> locker(m_lock);
        m_pending.erase(sequence);
    }
    PortMessage message;
    {
        // done is read again under the mutex, so an answer that came in just after the deadline is
        // still taken. A wait that ended without an answer and without a timeout means the
        // connection died.
        std::lock_guard<std::mutex> guard(call->queue->mutex());
        if (!answered && !call->done)
            throw NamedException(NSPortTimeoutException,
                                QStringLiteral("no answer to %1 from %2 within %3 s").arg(selector, m_name).arg(timeout));
        if (!call->done)
            throw inaccessible(m_name);
        message = std::move(call->answer);
    }
    ConnectionDelegate* delegate = m_signer;
    if (delegate && !delegate->authenticateComponents(message.components,
                                                      message.hasSignature ? message.signature : QByteArray()))
        throw NamedException(NSFailedAuthenticationException,
                            QStringLiteral("the answer to %1 from %2 failed authentication").arg(selector, m_name));
    // Both components exist: receivePayload hands on only messages with a valid header and a body.
    const Header header = Header::parse(message.components[0].data);
    IpcAnswer answer{message.components[1].data, message.components.mid(2)};
    if (header.flags == Header::Refused)
        throw NamedException(NSFailedAuthenticationException,
                            QStringLiteral("%1 refused %2: authentication failed").arg(m_name, selector));
    if (header.flags == Header::Raised) {
        // Defaults for a damaged exception body: what was decoded before the damage is kept, and
        // the reason tells of the damage.
        QString name = NSGenericException, reason;
        QVariantMap userInfo;
        try {
            SequentialDecoder coder(answer.body);
            name = coder.decodeObject().toString();
            reason = coder.decodeObject().toString();
            userInfo = coder.decodeObject().toMap();
        } catch (const ArchiveError& e) {
            reason = QStringLiteral("damaged exception: %1").arg(QString::fromUtf8(e.what()));
        }
        // Raised again on the caller's thread, so a remote failure looks like one of a local call.
        throw NamedException(name, reason, userInfo);
    }
    return answer;
}

// ---------------------------------------------------------------- death

void Connection::removeChild(Connection* child)
{
    std::lock_guard<std::mutex> locker(m_lock);
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == child) {
            // die() of the child holds a reference to it, so erasing here does not run its
            // destructor under m_lock.
            m_children.erase(it);
            return;
        }
    }
}

void Connection::die()
{
    // Only the first caller gets past the exchange. That also ends the recursion, since parent,
    // children and the in-process peer call each other's die().
    bool expected = true;
    if (!m_valid.compare_exchange_strong(expected, false))
        return;
    // Keeps the object alive to the end of this function, though the parent may drop its reference
    // on the way.
    std::shared_ptr<Connection> self = shared_from_this();

    std::map<quint64, std::shared_ptr<PendingCall>> pending;
    std::map<quint64, Export> exports;
    std::set<std::shared_ptr<Connection>> children;
    {
        // The tables are moved into locals and destroyed after the lock is released, because the
        // destructor of an exported object may call back into this connection.
        std::lock_guard<std::mutex> locker(m_lock);
        pending.swap(m_pending);
        exports.swap(m_exports); // objects passed by reference live as long as the connection
        m_exportIds.clear();
        children.swap(m_children);
    }
    for (auto& [sequence, call] : pending) {
        {
            std::lock_guard<std::mutex> guard(call->queue->mutex());
            // The caller in sendRequestAndWait wakes, finds no answer and throws that the
            // connection is no longer valid.
            call->dead = true;
        }
        call->queue->wake();
    }
    // Each child calls removeChild here, which needs m_lock free and finds the set already empty.
    for (const auto& child : children)
        child->die();

    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        // Only stops the notifications; the descriptor stays open until the destructor. The
        // shutdown before it wakes threads polling on the socket and shows the peer the end of the
        // stream.
        stopReading(false);
    }
    if (m_isListener) {
        // The socket file goes before the lock. In the other order a new owner could have its
        // fresh socket unlinked.
        if (m_listenFd >= 0) {
            IoThread::instance()->removeSocket(m_listenFd, true);
            m_listenFd = -1;
            ::unlink(QFile::encodeName(m_socketPath).constData());
        }
        if (m_lockFd >= 0) {
            ::close(m_lockFd);
            m_lockFd = -1;
        }
        {
            std::lock_guard<std::mutex> locker(g_namesLock);
            auto it = inProcessNames().find(m_name);
            // The lock was released above, so the name may already have a new listener, whose
            // entry must stay.
            if (it != inProcessNames().end() && it->second.lock() == self)
                inProcessNames().erase(it);
        }
    }
    if (auto peer = m_inProcessPeer.lock())
        peer->die();
    if (auto parent = m_parent.lock())
        parent->removeChild(this);

    // Observers run on the serving thread and not on whichever thread noticed the end. The
    // captured reference keeps the connection alive until they have run; without a queue no
    // notification is posted.
    if (auto queue = servingQueue()) {
        queue->post([self] {
            NotificationCenter::defaultCenter()->postNotification(DidDieNotification, self.get());
        });
    }
}

// ---------------------------------------------------------------- proxies

DistantObject::DistantObject(std::shared_ptr<Connection> connection, quint64 id)
    : m_connection(std::move(connection)), m_id(id)
{
}

DistantObject::~DistantObject() = default;

void DistantObject::beginRequest(SequentialEncoder& body, const IpcMethod& method)
{
    // dispatch reads target and selector in this order; the method's arguments are appended by the
    // caller afterwards.
    body.encodeUInt64(m_id);
    body.encodeObject(method.selector);
}

void DistantObject::sendOneway(const QByteArray& body, const QList<MessageComponent>& ports)
{
    m_connection->sendRequest(body, ports);
}

IpcAnswer DistantObject::sendAndWait(const QByteArray& body, const QList<MessageComponent>& ports,
                                     const QString& selector)
{
    return m_connection->sendRequestAndWait(body, ports, selector);
}

QString DistantObject::description()
{
    // Built by hand because the protocol's table need not list this selector; dispatch answers it
    // itself in that case. It waits for the other side and throws like any other call.
    SequentialEncoder body;
    body.encodeUInt64(m_id);
    body.encodeObject(QStringLiteral("description"));
    const IpcAnswer answer = m_connection->sendRequestAndWait(body.data(), {}, QStringLiteral("description"));
    SequentialDecoder coder(answer.body);
    return coder.decodeObject().toString();
}
