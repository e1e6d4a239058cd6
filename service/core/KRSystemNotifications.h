#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ClockTimer;
class KRServiceDataStore;
class KRSystemNotificationsDelegate;
class PowerEvents;
class SystemInfoWatcher;

// Watches the computer's surroundings: the console user (logins and logouts), sleep and
// wake, and the network (a poll every 5 s), and passes each event to one delegate,
// filtered by a bit mask. Every watch delivers on the thread that registered the delegate.
class KRSystemNotifications : public QObject {
public:
    // Event bits of the mask.
    static constexpr quint32 kLoginNotification = 1;
    static constexpr quint32 kLogoutNotification = 2;
    static constexpr quint32 kNetworkDownNotification = 4;
    static constexpr quint32 kNetworkUpNotification = 8;
    static constexpr quint32 kPowerSleepNotification = 16;
    static constexpr quint32 kPowerWakeUpNotification = 32;
    static constexpr quint32 kAllNotifications = 63;

    // Power-management messages.
    static constexpr quint32 kIOMessageCanSystemSleep = 0xE0000270;
    static constexpr quint32 kIOMessageSystemWillSleep = 0xE0000280;
    static constexpr quint32 kIOMessageSystemHasPoweredOn = 0xE0000300;

    static constexpr double kNetworkPollInterval = 5.0;

    KRSystemNotifications();
    ~KRSystemNotifications() override;

    // Stores both, then installs the console-user, power and network watches, whatever
    // the mask: the mask only filters delivery. The delegate is not owned.
    void registerDelegate(KRSystemNotificationsDelegate* delegate, quint32 notifMask);

    // The reaction to a coming sleep is done: the machine may sleep now. Any thread.
    void allowPowerChange();

    // Whether the network is usable; by default whether the computer has a primary IPv4
    // address. Tests replace it; set before registerDelegate.
    void setNetworkCheck(std::function<bool()> check) { m_networkCheck = std::move(check); }

    // The platform watches (null until installed).
    PowerEvents* powerEvents() const { return m_powerEvents.get(); }
    SystemInfoWatcher* consoleUserWatcher() const { return m_consoleUserWatcher.get(); }

    // Handlers: each logs, then calls the delegate when it is set and its bit is in the mask.
    void handleLogin(const QString& userName, quint32 UID, quint32 GID);
    void handleLogout();
    void handlePowerSleep();
    void handlePowerWakeUp();
    void handleNetworkUp();
    void handleNetworkDown();
    void handlePowerChange(quint32 messageType, quintptr messageArgument);

    bool installLoginLogoutNotifiers();
    bool installPowerChangeNotifiers();
    bool installNewtorkStateNotifiers();
    void networkTimer();

    // Start-up check: whether this installation was restored from another computer, by
    // the creation date of the startup volume's root ("/", under KAVRO_ROOT the root
    // folder) against the one the data store keeps. The first start stores the date.
    // Answers the restored flag.
    static bool checkIfKavroWasRestoredFromAnotherComputer(KRServiceDataStore* dataStore);
    // The birth time of "/" (under KAVRO_ROOT, of the root folder), to the second; null
    // when the file system does not keep one.
    static QDateTime bootVolumeCreationDate();

private:
    static QString busAddress();

    KRSystemNotificationsDelegate* m_delegate = nullptr;
    quint32 m_notifMask = 0;
    bool m_prevIsNetworkReady = false;
    std::function<bool()> m_networkCheck;
    std::unique_ptr<SystemInfoWatcher> m_consoleUserWatcher;
    std::unique_ptr<PowerEvents> m_powerEvents;
    std::unique_ptr<ClockTimer> m_networkTimer;
};
