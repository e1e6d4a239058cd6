#pragma once

// The client's one link to KavroService. It finds the service's name "KavroService",
// signs the connection, registers the client's callback object and then stands in for
// the service: components send it the messages of the service's protocols through
// forward(), which passes each on, unchanged, to the service and hands the answer back.
// A message while the service is not connected, or one whose remote call fails, raises
// the unrecognised-selector exception (KRException "NSInvalidArgumentException") in the
// sender, which catches it in its guarded block:
//
//     const bool started = ServiceAccessPoint::getInstance()->forward(&KRConnectionProtocol::isSessionStarted);
//     const QVariantList alerts = ServiceAccessPoint::getInstance()->forward(&KRAlertManagerProtocol::getAllAlerts);
//
// The file-list request travels as the distributed notification "Kavro.getFileList".
// Used on the main thread; forwarded calls from other threads are serialised.

#include "core/protocols/KRActivityManagerProtocol.h"
#include "core/protocols/KRAlertManagerProtocol.h"
#include "core/protocols/KRConnectionProtocol.h"
#include "core/protocols/KRProblemFilesManagerProtocol.h"
#include "core/util/KRException.h"
#include "client/shell/KRLinkDeathWatch.h"
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QRecursiveMutex>

#include <memory>
#include <type_traits>
#include <utility>

class ConnectionDelegate;
class KRServiceEvents;
class ServiceCallBackAccessPoint;

// The protocols the service serves to the client on its name.
template <class P>
concept ServiceProtocol = std::is_same_v<P, KRConnectionProtocol> || std::is_same_v<P, KRActivityManagerProtocol>
    || std::is_same_v<P, KRAlertManagerProtocol> || std::is_same_v<P, KRProblemFilesManagerProtocol>;

class ServiceAccessPoint {
public:
    static ServiceAccessPoint* getInstance();
    // Tests: an access point of their own, with its own callback object. It does not connect.
    explicit ServiceAccessPoint(std::shared_ptr<ServiceCallBackAccessPoint> callBackObject);
    ~ServiceAccessPoint();
    ServiceAccessPoint(const ServiceAccessPoint&) = delete;
    ServiceAccessPoint& operator=(const ServiceAccessPoint&) = delete;

    // Connects when the service serves its name: YES when a link is held at the end.
    // The main controller's service checker calls it until it succeeds.
    bool tryConnectToServer();
    bool isConnected() const;

    // One message of the service's protocols, sent to the service as it is.
    template <ServiceProtocol P, class R, class... A, class... G>
    R forward(R (P::*member)(A...), G&&... given)
    {
        std::lock_guard guard(m_forwardLock);
        const QString& selector = P::protocolTable().methodForMember(ipcMemberKey(member)).selector;
        std::shared_ptr<P> proxy = serviceProxy<P>();
        if (!proxy)
            throw unrecognizedSelector(selector, true);
        try {
            return ((*proxy).*member)(std::forward<G>(given)...);
        } catch (const KRException& e) {
            logForwardingFailure(selector, e);
            throw unrecognizedSelector(selector, isLinkFailure(e));
        }
    }

    // The service's events, as the callback object delivers them.
    KRServiceEvents* events() const;

    // These address the service directly: without a link they do nothing, silently.
    void registerCallBackObjectToServer(const std::shared_ptr<KRClientProtocol>& object);
    void registerToServer();
    void unregisterCallBackObjectFromServer();

    // The file-list request: posted as "Kavro.getFileList" to every session, whether the
    // link is up or not; the listing comes back as the event "fileList:withRelPath:...".
    // A null id is left out of the request.
    void getFileList(const QString& shareId, const QString& folderId);

    // The link's death: drops the link and tells the callback object, which delivers it.
    void connectionToServiceDidDie(const NotificationCenter::Notification& notification);

    // The exception a sender receives for a message that could not be served; serviceAway
    // when there was no service to serve it (no link, or the link died meanwhile).
    static KRException unrecognizedSelector(const QString& selector, bool serviceAway = false);
    // Whether the exception is a message that found no service: the service stopping or
    // restarting is expected, and its senders log it without alarm.
    static bool isServiceAway(const KRException& exception);

private:
    // The root proxy of the service for that protocol, while connected.
    template <class P>
    std::shared_ptr<P> serviceProxy()
    {
        return m_serverProxy ? m_connection->rootProxy<P>() : nullptr;
    }
    void dropLink();
    void logForwardingFailure(const QString& selector, const KRException& exception) const;
    // A failure of the link itself rather than of the service's handling.
    bool isLinkFailure(const KRException& exception) const;

    std::shared_ptr<Connection> m_connection; // present while connected
    std::shared_ptr<KRConnectionProtocol> m_serverProxy; // the link's state: present = connected
    std::shared_ptr<ServiceCallBackAccessPoint> m_callBackObject;
    std::shared_ptr<ConnectionDelegate> m_connectionAuthenticator;
    KRLinkDeathWatch m_deathWatch;
    mutable QRecursiveMutex m_forwardLock;
};
