/*
 * Follows seat0's console user through logind's bus signals and turns a change into a login or
 * logout signal. start() subscribes and then reads the user. After that, each announcement runs
 * through logindChanged() to readConsoleUser(), which asks again with blocking calls and emits
 * only when the answer differs from m_consoleUser. What logind sends is a prompt to look again,
 * not the source of the new state. A process-wide list of live watchers, guarded by its own mutex,
 * lets the test hook reach those that have started.
 */
#include "platform/SystemInfoWatcher.h"

#include "platform/BusConnection.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <mutex>

PLATFORM_DEFINE_LOGGER("SystemInfoWatcher")

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSeatPath = QStringLiteral("/org/freedesktop/login1/seat/seat0");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");

// The mutex and the list below are made on first use and never deleted, so a watcher destroyed
// during static destruction still finds both.
std::mutex& instancesLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

QList<SystemInfoWatcher*>& instances()
{
    static QList<SystemInfoWatcher*>* list = new QList<SystemInfoWatcher*>;
    return *list;
}

// Applies to each call. askLogind() makes up to three in a row, so a slow logind can hold the
// watcher's thread for about six seconds.
const int kLogindTimeoutMs = 2000;

// A property of a logind object whose value is a structure; its reader, or nothing.
std::optional<QDBusArgument> structureProperty(QDBusConnection& bus, const QString& path, const QString& interface,
                                               const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(kLogindService, path, kProperties, QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, kLogindTimeoutMs);
    // A timeout or a refused call comes back as an error message, not as a reply.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
    // QtDBus hands over a structure it has no registered type for as an unread QDBusArgument; a
    // value of another type could not be taken apart by the caller.
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    return qvariant_cast<QDBusArgument>(value);
}

QString textProperty(QDBusConnection& bus, const QString& path, const QString& interface, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(kLogindService, path, kProperties, QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, kLogindTimeoutMs);
    // Empty text stands for a failed call as well as for an empty property, so askLogind() keeps
    // the account's name when the session's class cannot be read.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    return qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toString();
}

bool sameUser(const std::optional<SystemInfo::ConsoleUser>& a, const std::optional<SystemInfo::ConsoleUser>& b)
{
    // Nobody equals nobody; nobody and somebody differ.
    if (!a || !b)
        return !a && !b;
    return a->uid == b->uid && a->gid == b->gid && a->name == b->name;
}

} // namespace

SystemInfoWatcher::SystemInfoWatcher(QObject* parent)
    : QObject(parent)
{
    std::lock_guard locker(instancesLock());
    instances().append(this);
}

SystemInfoWatcher::~SystemInfoWatcher()
{
    {
        std::lock_guard locker(instancesLock());
        instances().removeAll(this);
    }
}

bool SystemInfoWatcher::start(const QString& busAddress)
{
    if (m_started)
        return true;
    // Set before the bus is tried, so consoleUser() has an answer even when start() returns false.
    m_consoleUser = SystemInfo::consoleUser();
    m_bus = std::make_unique<QDBusConnection>(
        BusConnection::forReceiver(this, busAddress, QStringLiteral("SystemInfoWatcher")));
    if (!m_bus->isConnected()) {
        PLATFORM_LOG_WARN(QStringLiteral("Cannot reach the system bus: %1").arg(m_bus->lastError().message()));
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
        PLATFORM_LOG_WARN(QStringLiteral("Cannot listen to logind: %1").arg(m_bus->lastError().message()));
        // m_started stays false, so a later start() tries again and the test hook passes this
        // watcher by.
        return false;
    }
    // Read again now that the subscriptions stand: a change between the first reading and the
    // subscribing sent no signal here and would otherwise go unnoticed until the next one.
    m_consoleUser = currentConsoleUser();
    m_started = true;
    return true;
}

void SystemInfoWatcher::logindChanged(const QDBusMessage& message)
{
    PLATFORM_LOG_DEBUG(QStringLiteral("logind: %1").arg(message.member()));
    readConsoleUser();
}

// The outer optional tells whether logind answered, the inner one whether somebody is there.
// Mixing them up would turn a failed call into a logout.
std::optional<std::optional<SystemInfo::ConsoleUser>> SystemInfoWatcher::askLogind()
{
    // seat0's active session (id, object), then that session's user (uid, object).
    std::optional<QDBusArgument> active =
        structureProperty(*m_bus, kSeatPath, QStringLiteral("org.freedesktop.login1.Seat"), QStringLiteral("ActiveSession"));
    if (!active)
        return std::nullopt;
    QString id;
    QDBusObjectPath sessionPath;
    const QDBusArgument& activeValue = *active; // the const structure calls read
    activeValue.beginStructure();
    activeValue >> id >> sessionPath;
    activeValue.endStructure();
    // logind writes "no active session" as an empty id with the path "/". That is a valid answer,
    // so the inner optional is empty and the outer one is not.
    if (id.isEmpty() || sessionPath.path() == QLatin1String("/"))
        return std::optional<SystemInfo::ConsoleUser>();
    std::optional<QDBusArgument> owner =
        structureProperty(*m_bus, sessionPath.path(), kSession, QStringLiteral("User"));
    // The session can end between the two calls; the failure then counts as no answer, and the
    // caller falls back to SystemInfo.
    if (!owner)
        return std::nullopt;
    uint uid = 0;
    QDBusObjectPath userPath;
    const QDBusArgument& ownerValue = *owner;
    ownerValue.beginStructure();
    ownerValue >> uid >> userPath;
    ownerValue.endStructure();
    SystemInfo::ConsoleUser user = SystemInfo::userWithId(uid);
    // Only the name is replaced; uid and gid remain those of the account that runs the login
    // screen.
    if (textProperty(*m_bus, sessionPath.path(), kSession, QStringLiteral("Class")) == QLatin1String("greeter"))
        user.name = QString::fromLatin1(SystemInfo::kLoginWindowName);
    return std::optional<SystemInfo::ConsoleUser>(user);
}

std::optional<SystemInfo::ConsoleUser> SystemInfoWatcher::currentConsoleUser()
{
    // logind itself answers after the change it announced; the session files that
    // SystemInfo reads may still be on their way.
    if (!qEnvironmentVariableIsSet("KAVRO_CONSOLE_USER") && m_bus && m_bus->isConnected()) {
        // An answer of "nobody" is returned here too; only a missing answer goes on to the
        // fallback.
        if (auto answer = askLogind())
            return *answer;
    }
    return SystemInfo::consoleUser();
}

void SystemInfoWatcher::readConsoleUser()
{
    std::optional<SystemInfo::ConsoleUser> user = currentConsoleUser();
    // Many announcements leave the console user as it was, for example a new remote session, and
    // end here.
    if (sameUser(user, m_consoleUser))
        return;
    // Stored before the signal goes out, so a slot that calls consoleUser() sees the new user. A
    // direct switch from one user to another emits just the login, with no logout before it.
    m_consoleUser = user;
    if (user)
        emit consoleUserLoggedIn(user->name, user->uid, user->gid);
    else
        emit consoleUserLoggedOut();
}

void SystemInfoWatcher::changeFakeConsoleUserForTests(const QByteArray& value)
{
    // An empty value still counts as set for qEnvironmentVariableIsSet(), so currentConsoleUser()
    // leaves logind aside for "nobody" as well.
    qputenv("KAVRO_CONSOLE_USER", value);
    QList<SystemInfoWatcher*> list;
    {
        std::lock_guard locker(instancesLock());
        // Copied so that the lock is free during the waiting below; a watcher being created or
        // destroyed meanwhile needs the same lock.
        list = instances();
    }
    for (SystemInfoWatcher* watcher : list) {
        if (watcher->m_started)
            RunLoop::performAndWait(watcher, [watcher] { watcher->readConsoleUser(); });
    }
}
