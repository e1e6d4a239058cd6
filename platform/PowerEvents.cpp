/*
 * Holds system sleep back with a logind delay inhibitor, a file descriptor that counts as a lock
 * while it stays open. start() subscribes to the sleep signal and asks for the descriptor, which
 * arrives later in inhibitorReply(). An announced sleep arms a timer and tells the owner;
 * allowSleep(), the timer or the wake then closes the descriptor, and the wake asks for the next
 * one. m_sleepPending, m_inhibitorRequested and m_inhibitorFd carry this cycle from one step to
 * the next.
 */
#include "platform/PowerEvents.h"

#include "platform/BusConnection.h"
#include "platform/Log.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QMutex>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

PLATFORM_DEFINE_LOGGER("PowerEvents")

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

QMutex& instancesLock()
{
    // Allocated once and never deleted, as is the list below, so an instance destroyed during
    // static destruction can still lock it and take itself off the list.
    static QMutex* lock = new QMutex;
    return *lock;
}

QList<PowerEvents*>& instances()
{
    static QList<PowerEvents*>* list = new QList<PowerEvents*>;
    return *list;
}

void raiseOnEveryInstance(bool sleep)
{
    QList<PowerEvents*> list;
    {
        // Only the copy is made under the lock. The mutex is not recursive, so a slot that creates
        // another PowerEvents during the calls below would otherwise deadlock.
        QMutexLocker locker(&instancesLock());
        list = instances();
    }
    for (PowerEvents* events : list) {
        RunLoop::performAndWait(events, [events, sleep] {
            // Called by name through the meta-object because prepareForSleep() is a private slot
            // that this free function cannot name directly.
            QMetaObject::invokeMethod(events, "prepareForSleep", Qt::DirectConnection, Q_ARG(bool, sleep));
        });
    }
}

} // namespace

PowerEvents::PowerEvents(QObject* parent)
    : QObject(parent)
{
    QMutexLocker locker(&instancesLock());
    instances().append(this);
}

PowerEvents::~PowerEvents()
{
    {
        QMutexLocker locker(&instancesLock());
        instances().removeAll(this);
    }
    if (m_inhibitorFd >= 0)
        ::close(m_inhibitorFd);
}

bool PowerEvents::start(const QString& busAddress)
{
    // A second call changes nothing, even with another address. After a failed start m_started is
    // still false, so the caller can try again.
    if (m_started)
        return true;
    m_bus = std::make_unique<QDBusConnection>(
        BusConnection::forReceiver(this, busAddress, QStringLiteral("PowerEvents")));
    if (!m_bus->isConnected()) {
        PLATFORM_LOG_WARN(QStringLiteral("Cannot reach the system bus: %1").arg(m_bus->lastError().message()));
        return false;
    }
    if (!m_bus->connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                        SLOT(prepareForSleep(bool)))) {
        PLATFORM_LOG_WARN(QStringLiteral("Cannot listen for PrepareForSleep: %1").arg(m_bus->lastError().message()));
        return false;
    }
    // Set before the lock is granted: if logind refuses it, sleep and wake are still announced,
    // only without holding the machine back.
    m_started = true;
    takeInhibitor();
    return true;
}

void PowerEvents::takeInhibitor()
{
    // The request flag covers the time between asking and the reply, when the descriptor is still
    // -1; a wake in that gap would otherwise ask for a second lock.
    if (!m_bus || m_inhibitorFd >= 0 || m_inhibitorRequested)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QCoreApplication::applicationName()
         << QStringLiteral("Stopping the running backup session before sleep") << QStringLiteral("delay");
    m_inhibitorRequested = true;
    // Asynchronous: the owner's thread never waits on the bus.
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PowerEvents::inhibitorReply);
}

void PowerEvents::inhibitorReply(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    m_inhibitorRequested = false;
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
    if (reply.isError()) {
        PLATFORM_LOG_WARN(QStringLiteral("logind refused the sleep inhibitor: %1").arg(reply.error().message()));
        return;
    }
    // The reply's descriptor is closed together with the reply, so a duplicate is kept.
    // Close-on-exec matters: a child that inherited it would keep the lock held after
    // releaseInhibitor().
    const int fd = reply.value().isValid() ? ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        PLATFORM_LOG_WARN(QStringLiteral("logind answered the sleep inhibitor without a descriptor"));
        return;
    }
    if (m_inhibitorFd >= 0)
        ::close(m_inhibitorFd);
    m_inhibitorFd = fd;
    PLATFORM_LOG_DEBUG(QStringLiteral("Holding the sleep inhibitor"));
}

void PowerEvents::releaseInhibitor(const char* why)
{
    if (m_releaseTimer)
        m_releaseTimer->stop();
    // Cleared even when no lock is held, so the next announcement is not mistaken for a repeated
    // one.
    m_sleepPending = false;
    if (m_inhibitorFd < 0)
        return;
    ::close(m_inhibitorFd);
    m_inhibitorFd = -1;
    PLATFORM_LOG_INFO(QStringLiteral("Released the sleep inhibitor (%1)").arg(QLatin1String(why)));
}

void PowerEvents::prepareForSleep(bool start)
{
    if (start) {
        if (m_sleepPending)
            return;
        m_sleepPending = true;
        if (!m_releaseTimer)
            m_releaseTimer = std::make_unique<ClockTimer>([this] {
                if (m_sleepPending)
                    releaseInhibitor("the reaction to sleep took too long");
            });
        // Armed before the signal, because a directly connected slot may call allowSleep() inside
        // the emit, and that has to find a running timer to stop.
        m_releaseTimer->start(m_releaseTimeout, false);
        emit willSleep();
    } else {
        // A wake whose sleep was never allowed (logind went on after its own delay).
        if (m_sleepPending)
            releaseInhibitor("woke up");
        takeInhibitor();
        emit hasPoweredOn();
    }
}

void PowerEvents::allowSleep()
{
    // The pending flag is tested only after the hop to the owner's thread, which is why it needs
    // no lock.
    if (QThread::currentThread() != thread()) {
        RunLoop::perform(this, [this] { allowSleep(); });
        return;
    }
    if (m_sleepPending)
        releaseInhibitor("the reaction to sleep is done");
}

void PowerEvents::raiseSleepForTests()
{
    raiseOnEveryInstance(true);
}

void PowerEvents::raiseWakeForTests()
{
    raiseOnEveryInstance(false);
}
