// Alert, activity and problem-file queries, passed on to their managers unchanged.
#include "service/core/KRServiceManager.h"

#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRProblemFilesManager.h"

namespace {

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

void KRServiceManager::addActivity(const std::optional<KRActivityInfo>& activity)
{
    if (activity)
        KRActivityManager::getInstance()->addActivity(*activity);
}

void KRServiceManager::addActivities(const QVariantList& activities)
{
    QList<KRActivityInfo> records;
    for (const QVariant& element : activities)
        if (const KRActivityInfo* activity = codableFromVariant<KRActivityInfo>(element))
            records.append(*activity);
    KRActivityManager::getInstance()->addActivities(records);
}

QVariantList KRServiceManager::getAllActivities()
{
    return variantList(KRActivityManager::getInstance()->getAllActivities());
}

void KRServiceManager::removeActivity(const std::optional<KRActivityInfo>& activity)
{
    if (activity)
        KRActivityManager::getInstance()->removeActivity(*activity);
}

void KRServiceManager::removeAllActivities()
{
    KRActivityManager::getInstance()->removeAllActivities();
}

QVariant KRServiceManager::getProblemFilesFromOwnerId(const QString& ownerId)
{
    const auto problemFiles = KRProblemFilesManager::getInstance()->getProblemFilesFromOwnerId(ownerId);
    if (!problemFiles)
        return {};
    return variantList(*problemFiles);
}

QVariantMap KRServiceManager::getProblemFilesNumberFromAllUsers()
{
    return KRProblemFilesManager::getInstance()->getProblemFilesNumberFromAllUsers();
}
