#include "platform/SystemInfoWatcher.h"

#include "core/util/KRLog.h"
#include "platform/RunLoop.h"

#include <QAtomicInteger>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QList>
#include <QMutex>

KR_DEFINE_LOGGER("SystemInfoWatcher")

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSeatPath = QStringLiteral("/org/freedesktop/login1/seat/seat0");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QMutex& instancesLock()
{
    static QMutex* lock = new QMutex;
    return *lock;
}

QList<SystemInfoWatcher*>& instances()
{
    static QList<SystemInfoWatcher*>* list = new QList<SystemInfoWatcher*>;
    return *list;
}

bool sameUser(const std::optional<SystemInfo::ConsoleUser>& a, const std::optional<SystemInfo::ConsoleUser>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->uid == b->uid && a->gid == b->gid && a->name == b->name;
}

} // namespace

SystemInfoWatcher::SystemInfoWatcher(QObject* parent)
    : QObject(parent)
{
    QMutexLocker locker(&instancesLock());
    instances().append(this);
}

SystemInfoWatcher::~SystemInfoWatcher()
{
    {
        QMutexLocker locker(&instancesLock());
        instances().removeAll(this);
    }
    if (m_bus && !m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool SystemInfoWatcher::start(const QString& busAddress)
{
    if (m_started)
        return true;
    m_consoleUser = SystemInfo::consoleUser();
    if (busAddress.isEmpty()) {
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::systemBus());
    } else {
        static QAtomicInteger<int> counter;
        m_connectionName = QStringLiteral("SystemInfoWatcher-%1").arg(counter.fetchAndAddRelaxed(1));
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress, m_connectionName));
    }
    if (!m_bus->isConnected()) {
        KR_LOG_WARN(QStringLiteral("Cannot reach the system bus: %1").arg(m_bus->lastError().message()));
        return false;
    }
    // A new or removed session, or another active session on the seat (a user switch).
    const bool listening =
        m_bus->connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("SessionNew"), this,
                       SLOT(logindChanged(QDBusMessage)))
        && m_bus->connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("SessionRemoved"), this,
                          SLOT(logindChanged(QDBusMessage)))
        && m_bus->connect(kLogindService, kSeatPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                          SLOT(logindChanged(QDBusMessage)));
    if (!listening) {
        KR_LOG_WARN(QStringLiteral("Cannot listen to logind: %1").arg(m_bus->lastError().message()));
        return false;
    }
    m_started = true;
    return true;
}

void SystemInfoWatcher::logindChanged(const QDBusMessage& message)
{
    KR_LOG_DEBUG(QStringLiteral("logind: %1").arg(message.member()));
    readConsoleUser();
}

void SystemInfoWatcher::readConsoleUser()
{
    std::optional<SystemInfo::ConsoleUser> user = SystemInfo::consoleUser();
    if (sameUser(user, m_consoleUser))
        return;
    m_consoleUser = user;
    if (user)
        emit consoleUserLoggedIn(user->name, user->uid, user->gid);
    else
        emit consoleUserLoggedOut();
}

void SystemInfoWatcher::changeFakeConsoleUserForTests(const QByteArray& value)
{
    qputenv("KAVRO_CONSOLE_USER", value);
    QList<SystemInfoWatcher*> list;
    {
        QMutexLocker locker(&instancesLock());
        list = instances();
    }
    for (SystemInfoWatcher* watcher : list) {
        if (watcher->m_started)
            RunLoop::performAndWait(watcher, [watcher] { watcher->readConsoleUser(); });
    }
}
