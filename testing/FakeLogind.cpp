/*
 * Plays the login1 Manager, seat0 and its active session on a bus, so that a test decides what
 * clients see. The manager object owns the connection and the serving thread and answers Inhibit;
 * a virtual object answers Properties.Get on the same thread. FakeLogind is used from the test's
 * side: it changes or reads their state under each object's own lock and sends the signals itself.
 * Tear-down takes the objects off the bus and joins the thread before they are destroyed.
 */
#include "testing/FakeLogind.h"

#include "platform/BusConnection.h"
#include "platform/SanitizerHooks.h"
#include "testing/JoinedThread.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QDBusVariant>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QVariantMap>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSeatPath = QStringLiteral("/org/freedesktop/login1/seat/seat0");

} // namespace

// The exported Manager object; its slots are the bus methods.
class FakeLogindManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit FakeLogindManager(const QString& address)
    {
        m_bus = std::make_unique<QDBusConnection>(
            BusConnection::forReceiver(this, address, QStringLiteral("FakeLogind")));
        // The move comes before the registration, so that no bus call is ever delivered to the
        // test's thread, which may be blocked waiting for that very answer.
        m_thread.start();
        moveToThread(&m_thread);
        // The name is claimed last: a client that sees the service appear finds the Manager
        // already exported. A failure at any step leaves m_running false.
        if (m_bus->isConnected() && m_bus->registerObject(kPath, this, QDBusConnection::ExportAllSlots))
            m_running = m_bus->registerService(kService);
    }
    ~FakeLogindManager() override
    {
        // With the object off the bus and the thread joined, no Inhibit call can still append to
        // m_readEnds, which is why the loop below needs no lock.
        m_bus->unregisterObject(kPath);
        stopServing();
        for (const int fd : m_readEnds)
            ::close(fd);
    }

    // Ends the thread that serves the bus calls; what it did is done before this returns.
    void stopServing() { m_thread.join(); }

    bool m_running = false;
    std::unique_ptr<QDBusConnection> m_bus;
    // Guards m_refuse, m_calls and m_readEnds, which the serving thread and the test's thread
    // share.
    mutable QMutex m_lock;
    bool m_refuse = false;
    QList<FakeLogind::Inhibition> m_calls;
    // One read end for each granted call, owned until destruction. Refused calls appear in m_calls
    // only, so the indexes can differ: after one refusal and one grant, the granted call is 1 in
    // m_calls but 0 here.
    QList<int> m_readEnds;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        QMutexLocker locker(&m_lock);
        m_calls.append({what, who, why, mode});
        if (m_refuse) {
            // sendErrorReply() also marks the call as answered, so the empty return value is not
            // sent as a second reply.
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Refused by the test"));
            return {};
        }
        // The caller gets the write end and holds the lock as long as a copy of it is open. The
        // read end kept here sees the hang-up when the last copy closes.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("pipe failed"));
            return {};
        }
        m_readEnds.append(fds[0]);
        // The original write end must be closed after this; left open, it would keep the pipe
        // alive and the lock would never count as released.
        QDBusUnixFileDescriptor handed(fds[1]); // duplicates it
        ::close(fds[1]);
        return handed;
    }

private:
    JoinedThread m_thread;
};

// Properties.Get of seat0 and of the sessions.
class FakeLogindProperties : public QDBusVirtualObject {
public:
    // The connection is borrowed from the manager, which has to outlive this object.
    explicit FakeLogindProperties(QDBusConnection* bus) : m_bus(bus) {}

    QString introspect(const QString&) const override { return {}; }

    // True means that a reply, possibly an error, was sent here; false leaves the message to
    // QtDBus, which answers with an error. The interface named in the first argument of Get is not
    // checked.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // Made on the test's thread; QtDBus hands the calls to the serving thread through
        // its own queue.
        SanitizerHooks::acquire(this);
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")
            || message.member() != QLatin1String("Get") || message.arguments().size() != 2)
            return false;
        const QString property = message.arguments().at(1).toString();
        QString id, sessionClass;
        uint uid = 0;
        {
            // Copied together, so that one reply never mixes two sessions, and the lock is free
            // again before anything is sent.
            QMutexLocker locker(&m_lock);
            id = m_activeId;
            uid = m_activeUid;
            sessionClass = m_activeClass;
        }
        // The id "3" gives /org/freedesktop/login1/session/_3. With no active session the seat
        // answers an empty id and the path "/".
        const QString sessionPath = id.isEmpty() ? QStringLiteral("/") : kPath + QStringLiteral("/session/_") + id;
        if (!id.isEmpty() && message.path() == sessionPath && property == QLatin1String("Class")) {
            m_bus->send(message.createReply(QVariant::fromValue(QDBusVariant(sessionClass))));
            return true;
        }
        // ActiveSession is a structure of string and object path, User one of number and object
        // path. Class is a plain string and was answered above.
        QDBusArgument value;
        value.beginStructure();
        if (message.path() == kSeatPath && property == QLatin1String("ActiveSession")) {
            value << id << QDBusObjectPath(sessionPath);
        } else if (!id.isEmpty() && message.path() == sessionPath && property == QLatin1String("User")) {
            value << uid << QDBusObjectPath(kPath + QStringLiteral("/user/_%1").arg(uid));
        } else {
            // Sessions other than the active one end here too, whatever property is asked for.
            m_bus->send(message.createErrorReply(QDBusError::UnknownProperty, property));
            return true;
        }
        value.endStructure();
        // Get returns a variant, so the structure is wrapped in a QDBusVariant; sent bare, it
        // would have the wrong signature.
        m_bus->send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)))));
        return true;
    }

    void setActive(const QString& id, uint uid, const QString& sessionClass)
    {
        QMutexLocker locker(&m_lock);
        m_activeId = id;
        m_activeUid = uid;
        m_activeClass = sessionClass;
    }

private:
    QDBusConnection* m_bus;
    QMutex m_lock;
    QString m_activeId;
    uint m_activeUid = 0;
    QString m_activeClass;
};

FakeLogind::FakeLogind(const QString& busAddress)
    : m_manager(std::make_unique<FakeLogindManager>(busAddress)),
      m_properties(std::make_unique<FakeLogindProperties>(m_manager->m_bus.get()))
{
    // Pairs with the acquire() on the same address in handleMessage(), so it must come after the
    // construction and before the registrations that let calls in.
    SanitizerHooks::release(m_properties.get());
    m_manager->m_bus->registerVirtualObject(kSeatPath, m_properties.get());
    // SubPath makes the one object answer for all paths below /session, so a new active id needs
    // no new registration.
    m_manager->m_bus->registerVirtualObject(kPath + QStringLiteral("/session"), m_properties.get(),
                                            QDBusConnection::SubPath);
    // Served on the manager's thread (once registered: the registration makes a child of it
    // here): the test's own thread may be waiting for the answer.
    m_properties->moveToThread(m_manager->thread());
}

FakeLogind::~FakeLogind()
{
    m_manager->m_bus->unregisterObject(kSeatPath);
    m_manager->m_bus->unregisterObject(kPath + QStringLiteral("/session"));
    // The properties go first, once nothing serves them any more.
    m_manager->stopServing();
}

void FakeLogind::setActiveSession(const QString& id, uint uid, const QString& sessionClass)
{
    // Changes later answers only. Clients hear of it through emitActiveSessionChanged(), which
    // belongs after this call, as they may ask again at once.
    m_properties->setActive(id, uid, sessionClass);
}

bool FakeLogind::isRunning() const
{
    return m_manager->m_running;
}

void FakeLogind::setRefuseInhibit(bool refuse)
{
    QMutexLocker locker(&m_manager->m_lock);
    // Applies to later Inhibit calls; locks already granted stay held.
    m_manager->m_refuse = refuse;
}

QList<FakeLogind::Inhibition> FakeLogind::inhibitions() const
{
    QMutexLocker locker(&m_manager->m_lock);
    return m_manager->m_calls;
}

bool FakeLogind::isReleased(int index) const
{
    QMutexLocker locker(&m_manager->m_lock);
    // Counts granted locks, not recorded calls. An index out of range answers false, just like a
    // lock still held.
    if (index < 0 || index >= m_manager->m_readEnds.size())
        return false;
    // Nothing is written into the pipe, so the only news is the hang-up. The zero timeout makes
    // this a check of the present state.
    pollfd entry{m_manager->m_readEnds[index], POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR));
}

int FakeLogind::heldCount() const
{
    int held = 0;
    // The lock is dropped before the loop because isReleased() takes it again and a QMutex is not
    // recursive. The list only grows while the object lives, so every index below count stays
    // valid.
    const qsizetype count = [&] {
        QMutexLocker locker(&m_manager->m_lock);
        return m_manager->m_readEnds.size();
    }();
    for (qsizetype i = 0; i < count; ++i)
        held += isReleased(int(i)) ? 0 : 1;
    return held;
}

void FakeLogind::emitPrepareForSleep(bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kManager, QStringLiteral("PrepareForSleep"));
    // As in logind's own signal, true announces the sleep and false the waking.
    signal << start;
    m_manager->m_bus->send(signal);
}

void FakeLogind::emitSessionNew(const QString& id)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kManager, QStringLiteral("SessionNew"));
    // Built as in handleMessage(), so that a client can ask for properties at this path; they are
    // answered only while this id is the active one.
    signal << id << QVariant::fromValue(QDBusObjectPath(kPath + QStringLiteral("/session/_") + id));
    m_manager->m_bus->send(signal);
}

void FakeLogind::emitSessionRemoved(const QString& id)
{
    // Only announces the removal: an active session stays active until setActiveSession() replaces
    // it.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kManager, QStringLiteral("SessionRemoved"));
    signal << id << QVariant::fromValue(QDBusObjectPath(kPath + QStringLiteral("/session/_") + id));
    m_manager->m_bus->send(signal);
}

void FakeLogind::emitActiveSessionChanged()
{
    QDBusMessage signal = QDBusMessage::createSignal(kSeatPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The changed property travels as invalidated, so readers ask again.
    QVariantMap changed;
    // The arguments are the interface, the changed values and the invalidated names. The empty map
    // is still sent, since the signal's signature requires it.
    signal << QStringLiteral("org.freedesktop.login1.Seat") << changed
           << QStringList{QStringLiteral("ActiveSession")};
    m_manager->m_bus->send(signal);
}

#include "FakeLogind.moc"
