#pragma once

// The client's link to the tray status item of the same user, served on the name
// "KavroStatusItem" followed by the user's decimal id. The link is looked for once a
// second until found; its coming and going are posted in process as
// "Kavro.connectionToStatusItemOpened" and "Kavro.connectionToStatusItemClosed". Without
// a link the pulsation calls do nothing and the state reads 0. Main thread only.

#include "core/protocols/KRStatusbarPreferencesProtocol.h"
#include "client/shell/KRLinkDeathWatch.h"
#include "platform/NotificationCenter.h"

#include <memory>

class ClockTimer;
class Connection;
class ConnectionDelegate;

inline const QString kKavroConnectionToStatusItemOpened = QStringLiteral("Kavro.connectionToStatusItemOpened");
inline const QString kKavroConnectionToStatusItemClosed = QStringLiteral("Kavro.connectionToStatusItemClosed");

class KRStatusbarAccessPoint : public KRStatusbarPreferencesProtocol {
public:
    static KRStatusbarAccessPoint* getInstance();
    // Tests: an access point of their own; it starts looking at once.
    KRStatusbarAccessPoint();
    ~KRStatusbarAccessPoint() override;
    KRStatusbarAccessPoint(const KRStatusbarAccessPoint&) = delete;
    KRStatusbarAccessPoint& operator=(const KRStatusbarAccessPoint&) = delete;

    // A repeating 1 s search whose first attempt is immediate.
    void startStatusItemChecker();
    void statusItemChecker();
    bool tryConnectToServer();
    void connectionToStatusItemDidDie(const NotificationCenter::Notification& notification);
    bool isConnected() const { return m_statusItemProxy != nullptr; }

    void clientOpened() override;
    void setPulsationState(qint32 state) override;
    qint32 pulsationState() override;

private:
    void dropLink();

    std::shared_ptr<Connection> m_connection;
    std::shared_ptr<KRStatusbarPreferencesProtocol> m_statusItemProxy;
    std::shared_ptr<ConnectionDelegate> m_connectionAuthenticator;
    std::unique_ptr<ClockTimer> m_checker;
    KRLinkDeathWatch m_deathWatch;
};
