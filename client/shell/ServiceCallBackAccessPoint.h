#pragma once

// The client's one receiver of the service's events. KavroService tells the client what
// happens through the distributed notification "KavroClientNotification", whose
// "selectorName" names the event (the table KRClientEvents); this object drops the events
// not meant for the user who runs the client (login and logout always pass), rebuilds the
// records from their dictionaries, and delivers each event 0.5 s later as its signal of
// events(), from a one-shot timer on the main thread that waits while a modal window runs.
// A part follows the signals it needs through a KRServiceEventsScope; an event that nobody
// follows at its delivery is gone.
//
// Values "as they came" are the notification's values (an invalid QVariant when the key
// is missing). The file-list event is also posted in process as "KavroClient.fileList"
// (no sender, the received userInfo unchanged) at once, for the open-folder sheet, which
// is modal. Main thread only.

#include "client/shell/KRServiceEvents.h"
#include "core/protocols/KRClientEvents.h"
#include "core/protocols/KRClientProtocol.h"
#include "platform/NotificationCenter.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <QList>
#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>

#include <sys/types.h>

inline const QString kKavroClientFileListNotification = QStringLiteral("KavroClient.fileList");

class ServiceCallBackAccessPoint : public QObject, public KRClientProtocol {
public:
    static ServiceCallBackAccessPoint* getInstance();
    static std::shared_ptr<ServiceCallBackAccessPoint> sharedInstance();
    // Tests: a receiver of their own; its user is the console user now.
    ServiceCallBackAccessPoint();
    ~ServiceCallBackAccessPoint() override;

    // The service's events, as this receiver delivers them.
    KRServiceEvents* events() { return &m_events; }

    // The user at the console now (set at each connection to the service and each login).
    void updateCurrentUser(uid_t uid);
    uid_t currentUserUID() const { return m_currentUserUID; }
    uid_t userUID() const { return m_UID; }

    // The alert's user notification (sound, speech, attention), run when a new alert
    // arrives, before its delivery, whoever follows it. Nothing until one is set.
    void setUserNotifier(std::function<void(const AlertInfo&)> notifier);

    // The observer of "KavroClientNotification".
    void notificationDispatcher(const DistributedNotificationCenter::Notification& notification);

    // The view-folder request as it came; a null placeholder among its last three values
    // becomes nothing.
    void contextualMenuViewFolder(const QVariant& folder, const QVariant& shareId, const QVariant& subscriptionId,
                                  const QVariant& shareType);
    // The link to the service died.
    void connectionToServiceDidDie(const NotificationCenter::Notification& notification);

private:
    void handleNotification(KRClientEvent event, const QVariantMap& userInfo);
    void received(const QString& name) const;
    // Emits the event's signal 0.5 s from now, outside modal windows.
    template <class... Parameters, class... Arguments>
    void deliver(void (KRServiceEvents::*signal)(Parameters...), const Arguments&... arguments);
    void schedule(std::function<void()> emission);

    KRServiceEvents m_events;
    uid_t m_currentUserUID;
    uid_t m_UID;
    std::function<void(const AlertInfo&)> m_userNotifier;
    DistributedNotificationCenter::Token m_observer = 0;
};
