// Alert, activity and problem-file queries, passed on to their managers unchanged.
#include "service/core/KRServiceManager.h"

#include "platform/ipc/Connection.h"
#include "platform/ipc/IpcRuntime.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRProblemFilesManager.h"

namespace {

// Gives the desktop programs access to the alert, activity and problem-file managers. Records
// travel as variants, so lists are converted here on the way out, and on the way in elements of
// another type are dropped. For activities and problem counts the caller's uid, found by
// callerOtherThanRoot, decides what is shown or changed. An empty uid stands for root or the
// service itself and means no restriction.
template <class T>
QVariantList variantList(const QList<T>& records)
{
    QVariantList list;
    list.reserve(records.size());
    for (const T& record : records)
        list.append(codableVariant(record));
    return list;
}

} // namespace

// A uid set for testing takes precedence over the connection's. Root and a call without a
// connection both give an empty result, so the methods below need one test to tell a restricted
// caller from an unrestricted one.
std::optional<uid_t> KRServiceManager::callerOtherThanRoot() const
{
    std::optional<uid_t> caller;
    if (m_callerForTesting)
        caller = uid_t(*m_callerForTesting);
    else if (const Connection* connection = Connection::currentConnection())
        caller = connection->peerUid();
    if (caller && *caller == IpcRuntime::rootUid())
        return std::nullopt;
    return caller;
}

std::optional<AlertInfo> KRServiceManager::getAlert(const QString& fakeId)
{
    return KRAlertManager::getInstance()->getAlert(fakeId);
}

QVariantList KRServiceManager::getAllAlerts()
{
    return variantList(KRAlertManager::getInstance()->getAllAlerts());
}

void KRServiceManager::addAlert(const std::optional<AlertInfo>& alert)
{
    // An absent record arrives as an empty optional and is ignored without a log entry;
    // modifyAlert and removeAlert do the same.
    if (alert)
        KRAlertManager::getInstance()->addAlert(*alert);
}

void KRServiceManager::modifyAlert(const std::optional<AlertInfo>& alert)
{
    if (alert)
        KRAlertManager::getInstance()->modifyAlert(*alert);
}

void KRServiceManager::removeAlert(const std::optional<AlertInfo>& alert)
{
    if (alert)
        KRAlertManager::getInstance()->removeAlert(*alert);
}

void KRServiceManager::removeAllAlerts()
{
    KRAlertManager::getInstance()->removeAllAlerts();
}

// Only root adds (the protocol table refuses anyone else); its entries find their audience
// as the service's own do.
void KRServiceManager::addActivity(const std::optional<KRActivityInfo>& activity)
{
    if (activity && !callerOtherThanRoot())
        KRActivityManager::getInstance()->addActivity(*activity);
}

void KRServiceManager::addActivities(const QVariantList& activities)
{
    if (callerOtherThanRoot())
        return;
    QList<KRActivityInfo> records;
    for (const QVariant& element : activities)
        if (const KRActivityInfo* activity = codableFromVariant<KRActivityInfo>(element))
            records.append(*activity);
    KRActivityManager::getInstance()->addActivities(records);
}

QVariantList KRServiceManager::getAllActivities()
{
    KRActivityManager* activities = KRActivityManager::getInstance();
    const std::optional<uid_t> caller = callerOtherThanRoot();
    // A caller other than root gets the activities the manager selects for that uid, and an
    // unrestricted caller gets the full list.
    return variantList(caller ? activities->getActivitiesSeenBy(*caller) : activities->getAllActivities());
}

void KRServiceManager::removeActivity(const std::optional<KRActivityInfo>& activity)
{
    // The manager receives the caller along with the record, so the decision on whose entry may go
    // is made there and not here.
    if (activity)
        KRActivityManager::getInstance()->removeActivity(*activity, callerOtherThanRoot());
}

void KRServiceManager::removeAllActivities()
{
    KRActivityManager::getInstance()->removeAllActivities(callerOtherThanRoot());
}

QVariant KRServiceManager::getProblemFilesFromOwnerId(const QString& ownerId)
{
    const auto problemFiles = KRProblemFilesManager::getInstance()->getProblemFilesFromOwnerId(ownerId);
    // Keeps two answers apart: an invalid variant when the manager has no result for this owner,
    // and an empty list when it has a result without files.
    if (!problemFiles)
        return {};
    return variantList(*problemFiles);
}

QVariantMap KRServiceManager::getProblemFilesNumberFromAllUsers()
{
    QVariantMap numbers = KRProblemFilesManager::getInstance()->getProblemFilesNumberFromAllUsers();
    // Another user's count is that user's: the caller gets its own only.
    if (const std::optional<uid_t> caller = callerOtherThanRoot()) {
        // The map's keys are uids written as decimal text. For caller 501, a map with 501 = 3 and
        // 502 = 7 is cut down to 501 = 3. The loop runs over a separate list of keys, so removing
        // entries does not disturb it.
        const QString own = QString::number(*caller);
        for (const QString& owner : numbers.keys())
            if (owner != own)
                numbers.remove(owner);
    }
    return numbers;
}
