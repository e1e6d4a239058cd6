/*
 * Turns platform events into calls on one delegate. Registering the delegate starts two watchers
 * on the system bus, whose signals end in the handle methods, and a timer that polls the network
 * and reports only changes. The handlers log, then call the delegate if the mask allows. Sleep
 * takes two steps: the delegate is told, and the machine is released through allowPowerChange().
 * Apart from this, a static check compares the root's creation date with the stored one to detect
 * a restored installation.
 */
#include "service/core/KRSystemNotifications.h"

#include "core/util/KRLog.h"
#include "core/util/KRNetUtils.h"
#include "core/util/NSCatString.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PowerEvents.h"
#include "platform/SystemInfoWatcher.h"
#include "service/core/KRServiceDataStore.h"
#include "service/core/KRSystemNotificationsDelegate.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

KR_DEFINE_LOGGER("KRSystemNotifications")

KRSystemNotifications::KRSystemNotifications()
    : m_networkCheck([] { return KRNetUtils::getComputerIPAddress() != QLatin1String("0.0.0.0"); })
{
}

// Defined here because the header only forward-declares the types held by unique_ptr, and
// destroying them needs their full definitions.
KRSystemNotifications::~KRSystemNotifications() = default;

// The delegate and mask must be stored before the watches are installed: the network watch polls
// at once and may call networkUp() before this method returns. A bus watch that cannot start logs
// a warning and does not keep the others from being installed.
void KRSystemNotifications::registerDelegate(KRSystemNotificationsDelegate* delegate, quint32 notifMask)
{
    m_delegate = delegate;
    m_notifMask = notifMask;
    installLoginLogoutNotifiers();
    installPowerChangeNotifiers();
    installNewtorkStateNotifiers();
}

QString KRSystemNotifications::busAddress()
{
    // The system bus; a private one when the environment names it (tests).
    return qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
}

void KRSystemNotifications::handleLogin(const QString& userName, quint32 UID, quint32 GID)
{
    // The ids are logged as signed numbers, so 4294967294 appears as -2; the delegate gets them
    // unsigned.
    KR_LOG_INFO(QStringLiteral("User login occured. username = %1 UID = %2 GID = %3")
                    .arg(userName)
                    .arg(qint32(UID))
                    .arg(qint32(GID)));
    if (m_delegate && (m_notifMask & kLoginNotification))
        m_delegate->login(userName, UID, GID);
}

void KRSystemNotifications::handleLogout()
{
    KR_LOG_INFO(QStringLiteral("User logout occured"));
    if (m_delegate && (m_notifMask & kLogoutNotification))
        m_delegate->logout();
}

void KRSystemNotifications::handlePowerSleep()
{
    KR_LOG_INFO(QStringLiteral("System will sleep"));
    // Without a delegate for this event nobody would answer, so the sleep is allowed right here
    // instead of being held up until the time limit.
    if (m_delegate && (m_notifMask & kPowerSleepNotification))
        m_delegate->powerSleep(); // it allows the sleep once its reaction is done
    else
        allowPowerChange();
}

void KRSystemNotifications::handlePowerWakeUp()
{
    KR_LOG_INFO(QStringLiteral("System waked up"));
    if (m_delegate && (m_notifMask & kPowerWakeUpNotification))
        m_delegate->powerWakeUp();
}

void KRSystemNotifications::handleNetworkUp()
{
    KR_LOG_INFO(QStringLiteral("Network up"));
    if (m_delegate && (m_notifMask & kNetworkUpNotification))
        m_delegate->networkUp();
}

void KRSystemNotifications::handleNetworkDown()
{
    KR_LOG_INFO(QStringLiteral("Network down"));
    if (m_delegate && (m_notifMask & kNetworkDownNotification))
        m_delegate->networkDown();
}

// Common entry for power messages: the signals of the power watch are translated into message
// numbers, and the switch picks the handler. Unknown numbers are ignored.
void KRSystemNotifications::handlePowerChange(quint32 messageType, quintptr messageArgument)
{
    Q_UNUSED(messageArgument);
    switch (messageType) {
    case kIOMessageSystemWillSleep:
        // The sleep waits for the delegate's reaction (the session stop), not the other
        // way round: the inhibitor goes in allowPowerChange().
        handlePowerSleep();
        break;
    case kIOMessageCanSystemSleep:
        // Sleep is never vetoed; a delay inhibitor cannot veto anyway.
        break;
    case kIOMessageSystemHasPoweredOn:
        handlePowerWakeUp();
        break;
    default:
        break;
    }
}

void KRSystemNotifications::allowPowerChange()
{
    // Before the power watch is installed there is no sleep to release, and the call does nothing.
    if (m_powerEvents)
        m_powerEvents->allowSleep();
}

bool KRSystemNotifications::installLoginLogoutNotifiers()
{
    // Created and connected once; registering again only repeats start(). Connecting again would
    // deliver each login and logout twice.
    if (!m_consoleUserWatcher) {
        m_consoleUserWatcher = std::make_unique<SystemInfoWatcher>();
        connect(m_consoleUserWatcher.get(), &SystemInfoWatcher::consoleUserLoggedIn, this,
                [this](const QString& name, uint uid, uint gid) { handleLogin(name, uid, gid); });
        connect(m_consoleUserWatcher.get(), &SystemInfoWatcher::consoleUserLoggedOut, this,
                [this] { handleLogout(); });
    }
    if (!m_consoleUserWatcher->start(busAddress())) {
        KR_LOG_WARN(QStringLiteral("Could not install user login/logout notifier"));
        return false;
    }
    return true;
}

bool KRSystemNotifications::installPowerChangeNotifiers()
{
    // As with the console user, a second installation must not connect the signals again, or one
    // sleep would be handled twice.
    if (!m_powerEvents) {
        m_powerEvents = std::make_unique<PowerEvents>();
        connect(m_powerEvents.get(), &PowerEvents::willSleep, this,
                [this] { handlePowerChange(kIOMessageSystemWillSleep, 0); });
        connect(m_powerEvents.get(), &PowerEvents::hasPoweredOn, this,
                [this] { handlePowerChange(kIOMessageSystemHasPoweredOn, 0); });
    }
    if (!m_powerEvents->start(busAddress())) {
        KR_LOG_WARN(QStringLiteral("IORegisterForSystemPower failed"));
        return false;
    }
    return true;
}

bool KRSystemNotifications::installNewtorkStateNotifiers()
{
    if (!m_networkTimer)
        m_networkTimer = std::make_unique<ClockTimer>([this] { networkTimer(); });
    m_networkTimer->start(kNetworkPollInterval, true);
    // The first poll runs now, so a network that is already up is reported without waiting 5
    // seconds.
    networkTimer();
    return true;
}

void KRSystemNotifications::networkTimer()
{
    // Reports transitions only. The previous state starts as false, so polls giving false, true,
    // true, false lead to nothing, up, nothing, down; a network that is down from the start is not
    // reported. An empty check function counts as down.
    const bool ready = m_networkCheck && m_networkCheck();
    if (ready && !m_prevIsNetworkReady)
        handleNetworkUp();
    else if (!ready && m_prevIsNetworkReady)
        handleNetworkDown();
    m_prevIsNetworkReady = ready;
}

QDateTime KRSystemNotifications::bootVolumeCreationDate()
{
    const QByteArray root = QFile::encodeName(Paths::machinePath(QStringLiteral("/")));
    // A successful statx() does not mean that a birth time was delivered: the file system may
    // leave it out, which the returned mask shows. A time of zero is treated as missing too.
    struct statx info {};
    if (::statx(AT_FDCWD, root.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0
        || !(info.stx_mask & STATX_BTIME) || (info.stx_btime.tv_sec == 0 && info.stx_btime.tv_nsec == 0))
        return QDateTime();
    // To the second, as the data store keeps dates.
    return QDateTime::fromSecsSinceEpoch(info.stx_btime.tv_sec, Qt::UTC);
}

bool KRSystemNotifications::checkIfKavroWasRestoredFromAnotherComputer(KRServiceDataStore* dataStore)
{
    // With no saved date there is nothing to compare, so the first run stores the current one and
    // answers false.
    const QDateTime saved = dataStore->getBootVolumeCreationDate();
    const QDateTime current = bootVolumeCreationDate();
    if (!saved.isValid()) {
        if (current.isValid())
            dataStore->setBootVolumeCreationDate(current);
        else
            KR_LOG_ERROR(QStringLiteral("Cannot retrieve boot volume creation date"));
        return false;
    }
    // An unreadable current date proves nothing and must not pass for a restore.
    if (!current.isValid() || saved == current)
        return false;
    // The saved date is left unchanged here, so the check answers true again until a new date is
    // stored.
    KR_LOG_WARN(QStringLiteral("The saved boot volume creation date(%1) differs from the current(%2). Kavro was "
                               "restored from another computer.")
                    .arg(NSCatString::dateDescription(saved), NSCatString::dateDescription(current)));
    return true;
}
