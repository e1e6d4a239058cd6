#pragma once

#include "core/records/ApplianceInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/KRErrorInfo.h"
#include "core/records/KRKavroConfiguration.h"
#include "core/records/MonitorInfo.h"
#include "core/records/SessionInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/records/UserInfo.h"

#include <QList>
#include <QMap>
#include <mutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ClientServlet;
class ConfigServlet;
class ServiceConfig;
class UserServlet;

// The three authenticated sessions the service holds with one appliance: the
// configuration session, this computer's client session and the console user's session,
// with what the appliance lists at their start (clients, local and remote users, this
// computer's subscriptions and monitors, the user's shares). The service manager owns one
// and opens it as one stage of its staged start; outside a session every servlet, record
// and cache here is empty.
//
// Openers raise KRException "ServiceException" (or "Service Exception") on failure; its
// user information, when present, is the dictionary form of the activity to show the
// user. Closers never raise and send nothing to the appliance. No key, session key or
// password is ever logged.
class KRApplianceSessions {
public:
    // Told the appliance and a percentage (25 and 50) as the start goes on.
    using ProgressReporter = std::function<void(const KRKavroConfiguration&, int)>;

    // Without a store, the single ServiceConfig; without a reporter, the client bridge.
    explicit KRApplianceSessions(ServiceConfig* serviceConfig = nullptr, ProgressReporter progress = {});
    ~KRApplianceSessions();
    KRApplianceSessions(const KRApplianceSessions&) = delete;
    KRApplianceSessions& operator=(const KRApplianceSessions&) = delete;

    // Opens the three sessions in order; *newSession tells whether this computer had to be
    // created on the appliance. Raises on failure, after releasing the servlets (and, so
    // that nothing stays half-open, the records and caches).
    void startDromoSession(const KRKavroConfiguration* configuration, bool* newSession);
    // Closes all three; never raises.
    void stopDromoSession();

    // Each opener raises on failure; outError is cleared first and holds the failed call's
    // error record when there is one.
    QString startConfigSession(const KRKavroConfiguration& configuration, KRErrorInfo* outError);
    void stopConfigSession();
    void startClientSession(const QString& url, bool* newSession, KRErrorInfo* outError);
    void stopClientSession();
    void startUserSession(const QString& url, KRErrorInfo* outError);
    void stopUserSession();

    // The appliance's record of this computer, created when the list lacks it; nothing on
    // failure, with the error in outError.
    std::optional<ClientInfo> createClient(const QString& clientName, const QString& clientId,
                                           const QList<ClientInfo>& clients, bool* newSession, KRErrorInfo* outError);
    // The client key exchange: installs the session key in the client servlet and asks the
    // appliance to synchronise (raises when that fails). Nothing when no key was agreed.
    std::optional<SessionInfo> createClientSession();
    // The appliance's record of the console user, created when the appliance answers that it
    // does not know the user (fault 19); nothing on failure, with the error in outError.
    std::optional<UserInfo> createUser(const QString& userName, const QString& userId, const QString& clientId,
                                       const QString& dromoSerial, KRErrorInfo* outError);
    // The user key exchange: installs the session key in the user servlet.
    std::optional<SessionInfo> createUserSession();

    // What the session holds, read from any thread: copies, empty outside a session.
    std::shared_ptr<ConfigServlet> getConfigServlet() const;
    // The store of users, appliances and keys that the sessions read.
    ServiceConfig* getServiceConfig() const { return m_serviceConfig; }
    std::shared_ptr<ClientServlet> getClientServlet() const;
    std::shared_ptr<UserServlet> getUserServlet() const;
    std::optional<ApplianceInfo> getApplianceInfo() const;
    std::optional<ClientInfo> getClientInfo() const;
    std::optional<SessionInfo> getClientSessionInfo() const;
    std::optional<UserInfo> getUserInfo() const;
    std::optional<SessionInfo> getUserSessionInfo() const;
    // Keyed by id; remote users by e-mail address.
    QMap<QString, ClientInfo> getClients() const;
    QMap<QString, UserInfo> getLocalUsers() const;
    QMap<QString, UserInfo> getRemoteUsers() const;
    QMap<QString, SubscriptionInfo> getSubscriptions() const;
    QMap<QString, MonitorInfo> getMonitors() const;
    QMap<QString, ShareInfo> getUserShares() const;

    // Updates of the caches by what the appliance pushes; each under the lock, for that
    // access alone. The lookups answer copies, nothing when absent.
    std::optional<SubscriptionInfo> subscriptionForId(const QString& subscriptionId) const;
    std::optional<ShareInfo> shareForId(const QString& shareId) const;
    void setSubscription(const SubscriptionInfo& subscription);
    // The record that was cached under the id, if any.
    std::optional<SubscriptionInfo> removeSubscription(const QString& subscriptionId);
    void setShare(const ShareInfo& share);
    void removeShare(const QString& shareId);
    void setApplianceInfo(const ApplianceInfo& applianceInfo);
    void setMonitor(const MonitorInfo& monitor);
    void removeMonitor(const QString& monitorId);
    void setLocalUser(const UserInfo& user);
    // Keyed by e-mail address.
    void setRemoteUser(const UserInfo& user);
    void setClient(const ClientInfo& client);
    // The session's own user and computer records, as a start sets them (tests set them
    // without an appliance).
    void setPresentRecords(const std::optional<UserInfo>& user, const std::optional<ClientInfo>& client);

private:
    template <class Servlet>
    std::shared_ptr<Servlet> servlet(const std::shared_ptr<Servlet> KRApplianceSessions::*member) const;
    void releaseServlets();
    void releaseRecordsAndCaches();
    QString dromoSerial() const;
    // Reads the appliance's figures again (after this computer became one of its clients).
    void refreshApplianceInfo();

    ServiceConfig* m_serviceConfig;
    ProgressReporter m_progress;

    // Guards every field below for the readers; the start writes under it, call by call.
    mutable std::mutex m_lock;
    std::optional<KRKavroConfiguration> m_kavroConfiguration;
    std::shared_ptr<ConfigServlet> m_configServlet;
    std::shared_ptr<ClientServlet> m_clientServlet;
    std::shared_ptr<UserServlet> m_userServlet;
    std::optional<ApplianceInfo> m_applianceInfo;
    std::optional<ClientInfo> m_clientInfo;
    std::optional<SessionInfo> m_clientSessionInfo;
    std::optional<UserInfo> m_userInfo;
    std::optional<SessionInfo> m_userSessionInfo;
    QMap<QString, ClientInfo> m_clients;
    QMap<QString, UserInfo> m_localUsers;
    QMap<QString, UserInfo> m_remoteUsers;
    QMap<QString, SubscriptionInfo> m_subscriptions;
    QMap<QString, MonitorInfo> m_monitors;
    QMap<QString, ShareInfo> m_userShares;
};
