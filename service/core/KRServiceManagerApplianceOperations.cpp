// The appliance, alert, monitor and user news the appliance pushes: kept in the session's
// caches, turned into the disk-space alerts and the completion of a web account, and
// passed on to the desktop client.
#include "service/core/KRServiceManager.h"

#include "core/records/AlertInfo.h"
#include "core/records/ApplianceInfo.h"
#include "core/records/ClientInfo.h"
#include "core/records/KRWebUserInfo.h"
#include "core/records/MonitorInfo.h"
#include "core/records/UserInfo.h"
#include "core/util/Base64.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRRemoteUserManager.h"
#include "service/core/KRServiceDataStore.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRWorkMethodNames.h"

// Receives what the appliance pushes and handles it in a fixed direction: the session's cache is
// updated first, then the news goes on to the desktop client through KRClientProxy. Disk figures
// are also compared with flags in the data store, kept per serial, so that an alert marks a change
// of state and not each push. A pushed remote user can complete the web account that createWebUser
// left waiting. Exceptions from the guarded steps are caught and logged in place.
KR_DEFINE_LOGGER("KRServiceManager")

namespace {

const QString kDiskFullAlert = QStringLiteral("KavroNode.DiskFull");
const QString kDiskSpaceLowAlert = QStringLiteral("KavroNode.DiskSpaceLow");

// Takes no exception argument because it reads the one being handled, so it may be called from
// inside a catch block only. This also lets it describe exceptions that are not KRException.
void logCaught()
{
    const auto [name, reason] = describeCurrentException();
    KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.").arg(name, reason));
}

void logCaughtFor(const QString& what)
{
    const auto [name, reason] = describeCurrentException();
    KR_LOG_ERROR(QStringLiteral("%1 Exception name:%2 reason:%3").arg(what, name, reason));
}

} // namespace

// The cache update and the alert logic have separate try blocks, so a failure in one does not
// cancel the other. The client is told after both, whatever they ran into.
void KRServiceManager::setApplianceInfo(const ApplianceInfo& appliance)
{
    try {
        if (m_sessions)
            m_sessions->setApplianceInfo(appliance);
    } catch (...) {
        logCaught();
    }

    try {
        QString serial;
        {
            // The lock covers just the copying of the serial and is released before the store and
            // the alert manager are called. Without a configuration the serial stays empty and is
            // used as the key in that form.
            std::lock_guard<std::mutex> guard(m_stateLock);
            if (m_kavroConfiguration)
                serial = m_kavroConfiguration->getSerial();
        }
        const qint64 diskFree = appliance.getDiskFree();
        const qint64 diskUsed = appliance.getDiskUsed();
        if (diskFree < 0 || diskUsed < 0) {
            // A negative figure is no amount of space: neither alert is judged on it.
            KR_LOG_WARN(QStringLiteral("Ignoring the appliance's disk figures: free = %1, used = %2")
                            .arg(diskFree)
                            .arg(diskUsed));
        } else {
            const quint64 free = quint64(diskFree);
            // Both figures are known to be non-negative here, so their sum fits into 64 unsigned
            // bits, where a signed sum could overflow.
            const quint64 total = free + quint64(diskUsed);
            KRServiceDataStore* store = KRServiceDataStore::getInstance();
            const bool wasFull = store->getDiskFullForDromo(serial);
            const bool wasLow = store->getDiskSpaceLowForDromo(serial);
            // Three states are told apart: full, low and enough. Full is decided by an absolute
            // amount and tested first, and a full disk is not reported as low as well.
            if (free <= quint64(minimumDromoFreeSpace)) {
                // The flag from the last push decides whether this is news. Pushes that keep
                // reporting a full disk raise one alert, and the next comes only after the flag
                // has been cleared by a push with more space.
                if (!wasFull) {
                    store->setDiskFull(true, serial);
                    AlertInfo alert = AlertInfo::alertInfoWithClassId(kDiskFullAlert, QVariant());
                    alert.setTimeStamp(KRAlertManager::timeStampNow());
                    alertManager()->addAlert(alert);
                }
                // Clearing the low flag on the way to full means that a later step back from full
                // to low counts as a new change and raises the low alert again.
                if (wasLow)
                    store->setDiskSpaceLow(false, serial);
            } else {
                if (wasFull)
                    store->setDiskFull(false, serial);
                // The total cannot be zero here: free is above the minimum in this branch, so the
                // division has a positive divisor.
                const double ratio = double(free) / double(total);
                if (ratio < minimumPercentLowFreeSpace) {
                    if (!wasLow) {
                        store->setDiskSpaceLow(true, serial);
                        // The percentage is cut off, not rounded: 1000 free and 7000 used give a
                        // ratio of 0.125, and 12.5 becomes the text 12. The second argument is the
                        // free amount as pushed.
                        const QVariantList arguments{QString::number(qint64(ratio * 100)), QString::number(free)};
                        AlertInfo alert = AlertInfo::alertInfoWithClassId(kDiskSpaceLowAlert, arguments);
                        alert.setTimeStamp(KRAlertManager::timeStampNow());
                        alertManager()->addAlert(alert);
                    }
                } else if (wasLow) {
                    store->setDiskSpaceLow(false, serial);
                }
            }
        }
    } catch (...) {
        logCaught();
    }
    KRClientProxy::getInstance()->setApplianceInfo(appliance);
}

void KRServiceManager::setAlertInfo(const AlertInfo& alert)
{
    // Every pushed alert is a new one, whatever its action.
    try {
        alertManager()->addAlert(alert);
    } catch (...) {
        logCaught();
    }
}

void KRServiceManager::setAlertList(const QVariant& alertList)
{
    Q_UNUSED(alertList);
}

void KRServiceManager::monitorAvailable(const MonitorInfo& monitor)
{
    try {
        if (m_sessions)
            m_sessions->setMonitor(monitor);
    } catch (...) {
        logCaught();
    }
    KRClientProxy::getInstance()->monitorAvailable(monitor);
}

void KRServiceManager::monitorDeleted(const QString& monitorId)
{
    try {
        if (m_sessions)
            m_sessions->removeMonitor(monitorId);
    } catch (...) {
        logCaught();
    }
    KRClientProxy::getInstance()->monitorDeleted(monitorId);
}

void KRServiceManager::localUserCreated(const UserInfo& user)
{
    try {
        if (m_sessions)
            m_sessions->setLocalUser(user);
        // In the same try block as the cache update, so the client hears of the user only if the
        // session took it. The appliance and monitor news above are passed on in either case.
        KRClientProxy::getInstance()->localUserCreated(user);
    } catch (...) {
        logCaughtFor(QStringLiteral("userInfo = %1").arg(user.description()));
    }
}

void KRServiceManager::clientCreated(const ClientInfo& client)
{
    try {
        if (m_sessions)
            m_sessions->setClient(client);
        KRClientProxy::getInstance()->clientCreated(client);
    } catch (...) {
        logCaughtFor(QStringLiteral("clientInfo = %1").arg(client.description()));
    }
}

// Serves two purposes: the user is cached and passed on whoever it is, and only a user whose email
// matches the awaited web account goes further. The lock is held to the end, so the test of the
// account and its completion are one step for other holders of the lock.
void KRServiceManager::remoteUserCreated(const UserInfo& user)
{
    std::lock_guard<std::recursive_mutex> guard(m_remoteUsersLock);
    try {
        if (m_sessions)
            m_sessions->setRemoteUser(user);
        KRClientProxy::getInstance()->remoteUserCreated(user);
        KR_LOG_INFO(QStringLiteral("Remote user created. Its email is %1").arg(user.getEmail()));

        // Finish the web account this computer's user is waiting for, once.
        KRRemoteUserManager* remoteUsers = KRRemoteUserManager::getInstance();
        const std::optional<KRWebUserInfo> webUser = remoteUsers->getWebUser();
        if (!webUser || webUser->getEmail().isEmpty()
            || webUser->getEmail().compare(user.getEmail(), Qt::CaseInsensitive) != 0)
            return;
        // The appliance may push the same user again. An account already created with this service
        // account id is left alone, while a different id runs the completion once more.
        if (webUser->getWebUserStatus() == KRWebUserInfo::Created
            && webUser->getServiceAccountId().toLongLong() == user.getServiceAccountId().toLongLong())
            return;
        KR_LOG_INFO(QStringLiteral("Received web user = %1. Awaiting web user = %2").arg(user.getEmail(), webUser->getEmail()));
        remoteUsers->webUserCreated(user.getEmail(), user.getServiceAccountId());

        std::optional<UserInfo> presentUser = m_sessions ? m_sessions->getUserInfo() : std::nullopt;
        if (!presentUser) {
            KR_LOG_ERROR(QStringLiteral("No user of the session to tell the appliance about the web account %1")
                             .arg(user.getEmail()));
            return;
        }
        // Changes are made to a copy of the session's user. The cached one keeps its values, and
        // the public key is encoded on the copy alone, so a repeat does not encode it twice.
        UserInfo changed = *presentUser;
        changed.setAction(2);
        changed.setEmail(user.getEmail());
        changed.setGuid(QVariant(user.getServiceAccountId().toLongLong()));
        changed.setPublicKey(Base64::encode(changed.getPublicKey().toUtf8()));
        // Telling the appliance is left to the client worker, so this push handler does not wait
        // for an answer while it holds the lock.
        clientWorker()->addWork(KRWorkCapsule::workCapsuleWithMethodName(
            kMethodSetUserInfo, {codableVariant(changed)}, KRWorkCapsule::kPriorityHigh));
    } catch (...) {
        logCaughtFor(QStringLiteral("userInfo = %1").arg(user.description()));
    }
}
