/*
 * Forwards service messages to the status bar object of the current user. Registration fills a map
 * from uid text to object, and each message method wraps one protocol call in a lambda for
 * performSelectorOnCurrentStatusBarObject(), which reads the current user id from the data store,
 * finds the object and makes the call. Image requests first pass a check that the picture's folder
 * belongs to that user. The map is shared by all of this under one recursive lock, which stays
 * held while an object is being called.
 */
#include "service/core/KRStatusBarManager.h"

#include "core/protocols/KRStatusbarObjectProtocol.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "service/core/KRFolderOwners.h"
#include "service/core/KRServiceDataStore.h"

#include <mutex>

KR_DEFINE_LOGGER("KRStatusBarManager")

KRStatusBarManager* KRStatusBarManager::getInstance()
{
    // Concurrent first calls wait here until one of them has built the instance. Nothing in this
    // class deletes it, so the pointer can be kept.
    static std::once_flag once;
    static KRStatusBarManager* instance = nullptr;
    std::call_once(once, [] { instance = new KRStatusBarManager(KRServiceDataStore::getInstance()); });
    return instance;
}

KRStatusBarManager::KRStatusBarManager(KRServiceDataStore* dataStore) : m_dataStore(dataStore) {}

// A null object takes the same way out as a failing connection: the exception ends in the catch
// below, and whatever was stored under the uid before is dropped. A successful call for a known
// uid replaces the earlier object.
void KRStatusBarManager::registerStatusbarObject(std::shared_ptr<KRStatusbarObjectProtocol> statusbarObject,
                                                 const QString& uid)
{
    KR_LOG_DEBUG(QStringLiteral("Registering a status bar object. Status bar GUID = %1").arg(uid));
    std::lock_guard guard(m_statusBarObjectsLock);
    try {
        if (!statusbarObject)
            throw KRException(NSInvalidArgumentException, QStringLiteral("no status bar object to register"));
        // Only a distant proxy has a connection to prepare; a local object goes straight into the
        // map. The preparation comes before the insert, so an object whose connection throws a
        // KRException is not stored.
        if (auto* proxy = dynamic_cast<DistantObject*>(statusbarObject.get())) {
            const std::shared_ptr<Connection>& connection = proxy->connectionForProxy();
            connection->enableMultipleThreads();
            // Signed and checked like every link of the suite (a served name's peers already are).
            if (!std::dynamic_pointer_cast<KRConnectionAuthenticator>(connection->delegate()))
                connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
        }
        m_statusbarObjects.insert(uid, std::move(statusbarObject));
    } catch (const KRException& e) {
        KR_LOG_EXCEPTION(e);
        m_statusbarObjects.remove(uid);
    }
}

void KRStatusBarManager::unregisterStatusbarObject(const QString& uid)
{
    {
        // The inner block releases the lock before the log line is written.
        std::lock_guard guard(m_statusBarObjectsLock);
        m_statusbarObjects.remove(uid);
    }
    KR_LOG_INFO(QStringLiteral("Status bar item with UID %1 unregistered").arg(uid));
}

std::shared_ptr<KRStatusbarObjectProtocol> KRStatusBarManager::statusbarObjectForUID(const QString& uid) const
{
    // The caller gets its own shared reference, so the object outlives a later removal from the
    // map.
    std::lock_guard guard(m_statusBarObjectsLock);
    return m_statusbarObjects.value(uid);
}

// The lock is held until the call returns, so an unregistration from another thread waits for a
// running call. It is recursive because the called object may lead back into this class on the
// same thread.
void KRStatusBarManager::performSelectorOnCurrentStatusBarObject(
    const QString& selector, const std::function<void(KRStatusbarObjectProtocol&)>& call)
{
    std::lock_guard guard(m_statusBarObjectsLock);
    const quint32 currentUserId = m_dataStore->getCurrentUserId();
    // Outside a session nobody is called, whatever registered under "-1".
    if (currentUserId == KRServiceDataStore::kNoId)
        return;
    // The key is the signed decimal form, and registration must use the same text: user id 501 is
    // found under "501", 4294967294 under "-2".
    const QString key = QString::number(qint32(currentUserId));
    // A copy, not a reference into the map: the entry can be removed during the call or in the
    // handler below while the object is still in use.
    const std::shared_ptr<KRStatusbarObjectProtocol> statusbarObject = m_statusbarObjects.value(key);
    if (!statusbarObject)
        return;
    KR_LOG_DEBUG(QStringLiteral("Sending %1 to the status bar object of UID %2").arg(selector, key));
    try {
        call(*statusbarObject);
    } catch (const KRException& e) {
        // Only an unreachable object loses its place; after any other KRException it stays
        // registered and gets the next message. Other exception types pass through to the caller.
        if (e.name() == NSObjectInaccessibleException) {
            m_statusbarObjects.remove(key);
            KR_LOG_WARN(QStringLiteral("Status bar object with UID:%1 has died.").arg(key));
        } else {
            KR_LOG_WARN(QStringLiteral("Exception while calling the status bar.\nException name = %1.\nException reason = %2")
                            .arg(e.name(), e.reason()));
        }
    }
}

// Like the other plain messages, this is dropped when there is no session or no registered object;
// nothing is queued for a later registration.
void KRStatusBarManager::connectedToDromo()
{
    performSelectorOnCurrentStatusBarObject(QStringLiteral("connectedToDromo"),
                                            [](KRStatusbarObjectProtocol& o) { o.connectedToDromo(); });
}

void KRStatusBarManager::notConnectedToDromo()
{
    performSelectorOnCurrentStatusBarObject(QStringLiteral("notConnectedToDromo"),
                                            [](KRStatusbarObjectProtocol& o) { o.notConnectedToDromo(); });
}

void KRStatusBarManager::startApplication(const QString& path)
{
    // Capturing by reference is enough, since the lambda runs before this call returns.
    performSelectorOnCurrentStatusBarObject(QStringLiteral("startApplication:"),
                                            [&](KRStatusbarObjectProtocol& o) { o.startApplication(path); });
}

void KRStatusBarManager::kavroWasRestoredFromAnotherComputer()
{
    performSelectorOnCurrentStatusBarObject(QStringLiteral("kavroWasRestoredFromAnotherComputer"),
                                            [](KRStatusbarObjectProtocol& o) { o.kavroWasRestoredFromAnotherComputer(); });
}

bool KRStatusBarManager::isCurrentUsersPicture(const KRImageRequestInfo& request) const
{
    // A path without a known owner counts as somebody else's, so its request is not forwarded.
    const std::optional<uid_t> owner = KRFolderOwners::getInstance()->ownerOfPath(request.getFilePath());
    return owner && *owner == m_dataStore->getCurrentUserId();
}

void KRStatusBarManager::addImageRequests(const QVariantList& requests)
{
    // Elements of another type are dropped together with other users' pictures. With user 501
    // current, a list of one picture owned by 501 and two owned by 502 is passed on with one
    // element.
    QVariantList own;
    for (const QVariant& element : requests)
        if (const KRImageRequestInfo* request = codableFromVariant<KRImageRequestInfo>(element))
            if (isCurrentUsersPicture(*request))
                own.append(element);
    // With nothing left, the status bar object is not called with an empty list.
    if (own.isEmpty())
        return;
    performSelectorOnCurrentStatusBarObject(QStringLiteral("addImageRequests:"),
                                            [&](KRStatusbarObjectProtocol& o) { o.addImageRequests(own); });
}

void KRStatusBarManager::purgeImageRequestsWithShareId(const QString& shareId)
{
    // The message carries a share id and no path, so there is no owner to check and it goes to the
    // current user's object as it is.
    performSelectorOnCurrentStatusBarObject(QStringLiteral("purgeImageRequestsWithShareId:"),
                                            [&](KRStatusbarObjectProtocol& o) { o.purgeImageRequestsWithShareId(shareId); });
}

void KRStatusBarManager::addImageRequest(const KRImageRequestInfo& request)
{
    if (!isCurrentUsersPicture(request))
        return;
    performSelectorOnCurrentStatusBarObject(QStringLiteral("addImageRequest:"),
                                            [&](KRStatusbarObjectProtocol& o) { o.addImageRequest(request); });
}

void KRStatusBarManager::networkIsUp()
{
    performSelectorOnCurrentStatusBarObject(QStringLiteral("networkIsUp"), [](KRStatusbarObjectProtocol& o) { o.networkIsUp(); });
}

void KRStatusBarManager::networkIsDown()
{
    performSelectorOnCurrentStatusBarObject(QStringLiteral("networkIsDown"),
                                            [](KRStatusbarObjectProtocol& o) { o.networkIsDown(); });
}

void KRStatusBarManager::dromoIsUp()
{
    performSelectorOnCurrentStatusBarObject(QStringLiteral("dromoIsUp"), [](KRStatusbarObjectProtocol& o) { o.dromoIsUp(); });
}

void KRStatusBarManager::dromoIsDown()
{
    performSelectorOnCurrentStatusBarObject(QStringLiteral("dromoIsDown"), [](KRStatusbarObjectProtocol& o) { o.dromoIsDown(); });
}
