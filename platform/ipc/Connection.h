#pragma once

// Named connections between the programs of the suite (and inside one program).
//
// A served name is a Unix-domain stream socket in a runtime folder (IpcRuntime), owned
// by whoever holds the lock file beside it; a name registered in-process only is never
// a socket. Every message is a PortMessage signed and checked by the connection's
// delegate. A request is served by the thread that serves its connection (the
// registering thread, a connection thread of its own after runInNewThread, or the
// thread that looked the name up), and a thread waiting for an answer serves meanwhile
// the requests of its call's conversation (see ThreadQueue); others wait, in order. A connection thread reads its connections' sockets
// itself, so that a request reaches it without a hand-off between threads; one I/O
// thread per process reads every other socket, and a waiting caller reads its answer.

#include "platform/ipc/ConnectionDelegate.h"
#include "platform/ipc/PeerAdmission.h"
#include "platform/ipc/ProtocolTable.h"
#include "platform/ipc/ThreadQueue.h"

#include <mutex>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

class PendingCall;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    enum class Scope { Socket, InProcess };

    // Posted (NotificationCenter, sender: the Connection) on the connection's serving
    // thread when the peer has gone or the connection was invalidated.
    static const QString DidDieNotification;

    // Registers a served name; null when another process (or this one) holds it, which
    // *taken then tells apart from a failure (a runtime folder that cannot be made).
    // A stale socket of a dead owner is replaced.
    static std::shared_ptr<Connection> registerName(const QString& name, Scope scope = Scope::Socket,
                                                    QString* error = nullptr, bool* taken = nullptr);
    // The connection to a served name; null at once when nobody serves it.
    static std::shared_ptr<Connection> connectionWithRegisteredName(const QString& name);
    // The connection whose request the calling thread is serving, if any.
    static Connection* currentConnection();

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Serving side: the object that answers the peers' calls on the root proxy.
    template <IpcProtocol P>
    void setRootObject(std::shared_ptr<P> root)
    {
        setRootObjectErased(std::static_pointer_cast<void>(std::move(root)), &P::protocolTable());
    }
    // Calling side: the proxy of the served name's root object.
    template <IpcProtocol P>
    std::shared_ptr<P> rootProxy()
    {
        return std::static_pointer_cast<P>(proxyForRemoteObject(0, P::protocolTable()));
    }

    void setDelegate(std::shared_ptr<ConnectionDelegate> delegate);
    std::shared_ptr<ConnectionDelegate> delegate() const;

    // The connection gets a thread of its own (running its event loop) that serves
    // every request of its peers from now on.
    void runInNewThread();
    // Requests are served by threads, not run loops: nothing to remove.
    void removeRunLoop() {}
    // Any thread may always send on any connection.
    void enableMultipleThreads() {}

    // Seconds; negative: no time-out (the default). An expired wait raises
    // "NSPortTimeoutException".
    void setReplyTimeout(double seconds) { m_replyTimeout = seconds; }
    void setRequestTimeout(double seconds) { m_requestTimeout = seconds; }
    double replyTimeout() const { return m_replyTimeout; }
    double requestTimeout() const { return m_requestTimeout; }

    // Closes the connection (for a served name: the name and every peer's connection).
    void invalidate();
    bool isValid() const { return m_valid; }
    bool isInProcess() const { return m_inProcess; }
    QString name() const { return m_name; }
    uid_t peerUid() const { return m_peerUid; }
    pid_t peerPid() const { return m_peerPid; }

    // Used by proxies and the coding of arguments.
    std::shared_ptr<void> proxyForRemoteObject(quint64 id, const ProtocolTableBase& table);
    quint64 exportObject(const std::shared_ptr<void>& object, const ProtocolTableBase& table);
    std::shared_ptr<void> exportedObject(quint64 id, const ProtocolTableBase& table);
    void sendRequest(const QByteArray& body, const QList<MessageComponent>& ports);
    // One incoming message (a frame's payload): an answer goes to its waiting thread, a
    // request to the serving thread's queue. Called by the thread reading the socket and by
    // in-process peers.
    void receivePayload(const QByteArray& payload);
    IpcAnswer sendRequestAndWait(const QByteArray& body, const QList<MessageComponent>& ports,
                                  const QString& selector);

private:
    struct Export {
        std::shared_ptr<void> object;
        const ProtocolTableBase* table = nullptr;
    };
    struct ProxyEntry {
        std::weak_ptr<void> proxy;
        const ProtocolTableBase* table = nullptr;
    };
    struct Header;

    Connection();
    static std::shared_ptr<Connection> makePeer(int fd, const std::shared_ptr<Connection>& parent);
    void setRootObjectErased(std::shared_ptr<void> root, const ProtocolTableBase* table);
    std::shared_ptr<ThreadQueue> servingQueue() const;
    void startReading();
    void stopReading(bool closeSocket);
    void acceptPeers();
    void readAvailable(bool waitForOtherReader = false);
    void serveRequest(const PortMessage& message, quint64 sequence, bool oneway, quint64 conversation);
    void dispatch(const PortMessage& message, const QByteArray& body, bool oneway, SequentialEncoder& answer);
    bool peerMayCall(IpcCallers callers) const;
    void sendMessage(const QByteArray& header, const QByteArray& body, const QList<MessageComponent>& ports);
    void sendAnswer(quint64 sequence, quint8 status, const QByteArray& body);
    void writeFrame(const QByteArray& frame);
    void die();
    void removeChild(Connection* child);

    QString m_name;
    bool m_inProcess = false;
    std::atomic<bool> m_valid{true};
    // Set before the connection dies of its peer's closing it.
    std::atomic<bool> m_closedByPeer{false};
    uid_t m_peerUid = uid_t(-1);
    pid_t m_peerPid = 0;
    // Who a waiting thread serves: requests on any connection with the same key (the
    // peer's process id, or the key of an in-process pair) are callbacks of its call.
    quint64 m_peerKey = 0;
    std::atomic<double> m_replyTimeout{-1};
    std::atomic<double> m_requestTimeout{-1};

    // A served name.
    bool m_isListener = false;
    int m_listenFd = -1;
    int m_lockFd = -1;
    QString m_socketPath;
    std::set<std::shared_ptr<Connection>> m_children;

    // A peer connection (socket, or the other end in this process).
    int m_fd = -1;
    std::weak_ptr<Connection> m_inProcessPeer;
    bool m_isChild = false;
    std::weak_ptr<Connection> m_parent; // the served name that accepted this peer
    std::unique_ptr<PeerAdmission::Ticket> m_admission; // an accepted peer's place
    // The connection thread that reads the socket; none: the I/O thread does.
    std::shared_ptr<ThreadQueue> m_reader;
    // The reading side of the socket, shared with the task that closes it: the socket is
    // closed under the read lock, so no reader ever reads a number the system has reused.
    struct ReadEnd {
        std::mutex lock; // held by whichever thread reads the socket
        int fd = -1;
        bool closed = false; // under lock
        QByteArray input;    // under lock
    };
    std::shared_ptr<ReadEnd> m_readEnd = std::make_shared<ReadEnd>();

    mutable std::mutex m_lock;
    std::shared_ptr<ConnectionDelegate> m_delegate;
    // Every delegate ever set lives as long as the connection, so messages are signed and
    // checked through a plain pointer, without a reference count that every thread touches.
    std::vector<std::shared_ptr<ConnectionDelegate>> m_delegatesSet;
    std::atomic<ConnectionDelegate*> m_signer{nullptr};
    std::shared_ptr<ThreadQueue> m_servingQueue;
    Export m_root;
    Export rootExport() const;
    std::map<quint64, Export> m_exports;
    std::map<const void*, quint64> m_exportIds;
    std::map<std::pair<quint64, const ProtocolTableBase*>, ProxyEntry> m_proxies;
    std::map<quint64, std::shared_ptr<PendingCall>> m_pending;
    quint64 m_nextExportId = 1;
    size_t m_proxiesAfterPrune = 0;

    std::mutex m_writeLock;
};
