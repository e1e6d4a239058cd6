#pragma once

#include "core/records/KRImageRequestInfo.h"

#include <QMap>
#include <mutex>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class KRServiceDataStore;
class KRStatusbarObjectProtocol;

// Keeps the status-item object that each user registered, under the user id as decimal
// text, and passes the service's messages to the one of the user whose session with the
// appliance runs; outside a session nobody gets them. Every call is oneway; a status
// item found gone is forgotten until it registers again.
class KRStatusBarManager {
public:
    static KRStatusBarManager* getInstance();
    // A bridge that takes the current user id from the given data store.
    explicit KRStatusBarManager(KRServiceDataStore* dataStore);

    void registerStatusbarObject(std::shared_ptr<KRStatusbarObjectProtocol> statusbarObject, const QString& uid);
    void unregisterStatusbarObject(const QString& uid);
    // The object registered under the id, or null.
    std::shared_ptr<KRStatusbarObjectProtocol> statusbarObjectForUID(const QString& uid) const;

    void connectedToDromo();
    void notConnectedToDromo();
    void startApplication(const QString& path);
    void kavroWasRestoredFromAnotherComputer();
    // KRImageRequestInfo records. The status item reads the pictures in its user's name and
    // hands back their thumbnails: it is asked only for pictures of that user's folders.
    void addImageRequests(const QVariantList& requests);
    void purgeImageRequestsWithShareId(const QString& shareId);
    void addImageRequest(const KRImageRequestInfo& request);
    void networkIsUp();
    void networkIsDown();
    void dromoIsUp();
    void dromoIsDown();

    // Sends one call to the current user's object; the selector names it in log lines.
    void performSelectorOnCurrentStatusBarObject(const QString& selector,
                                                 const std::function<void(KRStatusbarObjectProtocol&)>& call);

private:
    bool isCurrentUsersPicture(const KRImageRequestInfo& request) const;

    KRServiceDataStore* m_dataStore;
    // Held by registration, removal and every forwarded call.
    mutable std::recursive_mutex m_statusBarObjectsLock;
    QMap<QString, std::shared_ptr<KRStatusbarObjectProtocol>> m_statusbarObjects;
};
