#pragma once

#include "core/protocols/KRStatusbarObjectProtocol.h"
#include "core/protocols/KRStatusbarPreferencesProtocol.h"

#include <memory>

class Connection;

// The status item's server for the desktop client, "KavroStatusItem" followed by the user's
// id: the client reads and sets the pulsation setting and reports that it has opened. It also
// posts the two notifications the client's preferences panel follows. Main thread.
class KRDOServer : public KRStatusbarPreferencesProtocol, public std::enable_shared_from_this<KRDOServer> {
public:
    // The shared server, listening from its first use on; a process that cannot register
    // the name (another status item of the same user holds it) logs and ends.
    static std::shared_ptr<KRDOServer> getInstance();

    qint32 pulsationState() override;
    void setPulsationState(qint32 state) override;
    void clientOpened() override;

    void setRequestOpenPreferencesWindow(bool request);
    bool requestOpenPreferencesWindow() const { return _requestOpenPreferencesWindow; }
    void postNotificationShouldOpenPreferencesWindow();
    void postNotificationShouldAdjustPulsationState();
    bool startClientListener();

    static QString connectionName();

private:
    KRDOServer() = default;
    bool _requestOpenPreferencesWindow = false;
    std::shared_ptr<Connection> m_connection;
};
