#pragma once

#include <QString>
#include <QtGlobal>

// The receiver of KRSystemNotifications' events (the service manager). Called on the
// thread that registered it, one event at a time.
class KRSystemNotificationsDelegate {
public:
    virtual ~KRSystemNotificationsDelegate() = default;

    virtual void login(const QString& userName, quint32 UID, quint32 GID) = 0;
    virtual void logout() = 0;
    virtual void networkDown() = 0;
    virtual void networkUp() = 0;
    // The machine is about to sleep. It waits until the delegate calls allowPowerChange()
    // of the notifier (its reaction, a session stop, is done), or for a bounded time.
    virtual void powerSleep() = 0;
    virtual void powerWakeUp() = 0;
};
