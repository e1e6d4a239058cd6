// The services that start and stop with a session: the activity and alert histories, the
// console user's web user, the folder monitor in the monitor daemon and the transfer engine.
#include "service/core/KRServiceManager.h"

#include "core/records/KRActivityInfo.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "platform/SystemInfo.h"
#include "platform/ipc/IpcRuntime.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRBackupOwners.h"
#include "service/core/KRFolderOwners.h"
#include "service/core/KRProblemFilesManager.h"
#include "service/core/KRRemoteUserManager.h"
#include "service/core/KRServiceDataStore.h"
#include "service/transfer/KRFileTransferManager.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/work/KRClientWorker.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

// Brings a session's services up and down. The starts check the serial and use it to name the
// history files they load; a platform failure leaves them as a KRException, while the stops log it
// and return. The monitor's start takes the longest path: it reads kept folder settings, builds
// one KRMonitoredFolder for each subscription, records the folders' owners, and only then creates
// and starts the monitor. The transfer engine's start ends by resuming restores, once its managers
// are ready.
KR_DEFINE_LOGGER("KRServiceManager")

namespace {

const QString kWebUsersHistoryPrefix = QStringLiteral("WebUsers");
const QString kProblemFilesHistoryPrefix = QStringLiteral("ProblemFiles");
const QString kActivityHistoryPrefix = QStringLiteral("Activities");
const QString kAlertsHistoryPrefix = QStringLiteral("Alerts");
const QString kFilesHistoryPrefix = QStringLiteral("Files");
const QString kHistoryExt = QStringLiteral(".data");
const QString kProblemFilesHistoryExt = QStringLiteral(".data");

const QString kServiceException = QStringLiteral("ServiceException");

// The serial names files in the History folder; one that could lead out of it counts as
// missing.
bool hasUsableSerial(const KRKavroConfiguration& configuration)
{
    const QString serial = configuration.getSerial();
    return !serial.isEmpty() && !serial.contains(QLatin1Char('/')) && !serial.contains(QChar(0));
}

// The failure a start reports: its reason, and as user information the activity that the
// staging shows the client.
KRException failureException(const QString& reason)
{
    const QString text = reason + QStringLiteral(". Please check Kavro Service log for more details.");
    return KRException(kServiceException, reason, KRActivityInfo::connectionErrorActivity(text).hashtable());
}

// An inaccessible monitor is expected while the service is ending and is logged as information; at
// any other time the same exception is an error.
void logCaught(const KRException& e)
{
    const QString line = QStringLiteral("Exception caught. Name = %1. Reason = %2").arg(e.name(), e.reason());
    // A call to the monitor that ended beside the service's own end is part of that end.
    if (e.name() == NSObjectInaccessibleException && KRServiceManager::isEnding())
        KR_LOG_INFO(line);
    else
        KR_LOG_ERROR(line);
}

// Runs a start; a platform exception becomes the start's failure exception.
template <class Body>
void guardedStart(const QString& failureReason, Body body)
{
    try {
        body();
    } catch (const KRException& e) {
        logCaught(e);
        throw failureException(failureReason);
    }
}

// Runs a stop; a platform exception is logged and goes no further.
template <class Body>
void guardedStop(Body body)
{
    try {
        body();
    } catch (const KRException& e) {
        logCaught(e);
    }
}

// A key that is present with a null value counts as missing, so valueOr falls back for it too. A
// stored 0 is a value: a ScanTime of 0 is kept, and only a missing one becomes 120.
bool hasValue(const QVariantMap& entry, const QString& key)
{
    const auto it = entry.constFind(key);
    return it != entry.constEnd() && it->isValid() && !it->isNull();
}

QVariant valueOr(const QVariantMap& entry, const QString& key, const QVariant& fallback)
{
    return hasValue(entry, key) ? entry.value(key) : fallback;
}

// "/", "Volumes", the volume name: the path of the first three components.
QString firstThreeComponents(const QStringList& components)
{
    return QLatin1Char('/') + components.mid(1, 2).join(QLatin1Char('/'));
}

} // namespace

// This and the accessors that follow prefer the instance set on the manager and otherwise use the
// shared one. Code here should go through them, because calling getInstance() directly would
// bypass an instance that was set.
KRActivityManager* KRServiceManager::activityManager() const
{
    return m_activityManager ? m_activityManager : KRActivityManager::getInstance();
}

KRAlertManager* KRServiceManager::alertManager() const
{
    return m_alertManager ? m_alertManager : KRAlertManager::getInstance();
}

KRRemoteUserManager* KRServiceManager::remoteUserManager() const
{
    return m_remoteUserManager ? m_remoteUserManager : KRRemoteUserManager::getInstance();
}

KRProblemFilesManager* KRServiceManager::problemFilesManager() const
{
    return m_problemFilesManager ? m_problemFilesManager : KRProblemFilesManager::getInstance();
}

KRFolderTransferManager* KRServiceManager::folderTransferManager() const
{
    return m_folderTransferManager ? m_folderTransferManager : KRFolderTransferManager::getInstance();
}

KRFileTransferManager* KRServiceManager::fileTransferManager() const
{
    return m_fileTransferManager ? m_fileTransferManager : KRFileTransferManager::getInstance();
}

KRServiceDataStore* KRServiceManager::dataStore() const
{
    return m_dataStore ? m_dataStore : KRServiceDataStore::getInstance();
}

KRClientWorker* KRServiceManager::clientWorker() const
{
    return m_clientWorker ? m_clientWorker : KRClientWorker::getInstance();
}

// Prefix "Files", serial "AB12" and extension ".data" give "FilesAB12.data" in the history folder.
// Each appliance thus has its own files. The serial is not checked here; callers run
// hasUsableSerial first.
QString KRServiceManager::historyFilePath(const QString& prefix, const QString& serial, const QString& extension) const
{
    return QDir(m_historyPath).filePath(QStringLiteral("%1%2%3").arg(prefix, serial, extension));
}

void KRServiceManager::startActivityManagerSession(const KRKavroConfiguration& configuration, bool newSession)
{
    // The exception for a bad serial is thrown inside the guard on purpose of one outcome: it is
    // logged and converted like a failure of load itself.
    guardedStart(QStringLiteral("Unable to start activity manager session"), [&] {
        if (!hasUsableSerial(configuration)) {
            KR_LOG_DEBUG(QStringLiteral("Invalid kavro configuration!"));
            throw KRException(kServiceException, QStringLiteral("Invalid kavro configuration!"));
        }
        activityManager()->load(historyFilePath(kActivityHistoryPrefix, configuration.getSerial(), kHistoryExt),
                                newSession);
    });
}

void KRServiceManager::startAlertManagerSession(const KRKavroConfiguration& configuration, bool newSession)
{
    guardedStart(QStringLiteral("Unable to start alert manager session"), [&] {
        if (!hasUsableSerial(configuration)) {
            KR_LOG_ERROR(QStringLiteral("Invalid kavro configuration!"));
            throw KRException(kServiceException, QStringLiteral("Invalid kavro configuration!"));
        }
        alertManager()->load(historyFilePath(kAlertsHistoryPrefix, configuration.getSerial(), kHistoryExt),
                             newSession);
    });
}

void KRServiceManager::stopAlertManagerSession()
{
    guardedStop([] {});
}

// Loads the stored web user and matches it by exact email against the session's remote users. A
// match needs at most a note of its creation; without one, the account is created. Failures to
// load are logged and rethrown as they are, not converted as guardedStart would do.
void KRServiceManager::startRemoteUserSession(const KRKavroConfiguration& configuration, bool newSession)
{
    try {
        if (!hasUsableSerial(configuration))
            throw KRException(kServiceException, QStringLiteral("Invalid kavro configuration!"));
        const QString path = historyFilePath(kWebUsersHistoryPrefix, configuration.getSerial(), kHistoryExt);
        KR_LOG_INFO(QStringLiteral("Path for remote users db = %1.").arg(path));

        std::optional<UserInfo> userInfo;
        QMap<QString, UserInfo> remoteUsers;
        // Without sessions the user id passed to load is a null string and the list of remote
        // users stays empty, so a stored web user finds no match below.
        if (m_sessions) {
            userInfo = m_sessions->getUserInfo();
            remoteUsers = m_sessions->getRemoteUsers();
        }
        KRRemoteUserManager* webUsers = remoteUserManager();
        webUsers->load(path, userInfo ? userInfo->getId() : QString(), newSession);

        const std::optional<KRWebUserInfo> webUser = webUsers->getWebUser();
        if (!webUser) {
            KR_LOG_INFO(QStringLiteral("WebUser not found!"));
            return;
        }
        KR_LOG_INFO(QStringLiteral("WebUser found. Its email is %1.").arg(webUser->getEmail()));

        for (const UserInfo& remoteUser : std::as_const(remoteUsers)) {
            if (remoteUser.getEmail() != webUser->getEmail())
                continue;
            // A web user whose status is already 2 is left alone. In either case the method
            // returns after the match, which keeps the creation below for users missing from the
            // list.
            if (webUser->getWebUserStatus() != 2)
                webUsers->webUserCreated(remoteUser.getEmail(), remoteUser.getServiceAccountId());
            return;
        }

        KR_LOG_INFO(QStringLiteral("WebUser not found in the list. Create it"));
        try {
            createWebUser(webUser->getEmail(), webUser->getWebAccessEnabled());
        } catch (const KRException& e) {
            // The account command reports its own failures; the session goes on without
            // the web user, as it would after a refusal by the appliance.
            logCaught(e);
        }
    } catch (const KRException& e) {
        logCaught(e);
        throw;
    }
}

// Combines three sources: the session's subscriptions, their shares and the kept settings, which
// are keyed by subscription id. A subscription without kept settings gets an empty entry and so
// the defaults. One whose share is missing is still returned, but without name, share id and share
// type.
QVariantList KRServiceManager::monitoredFoldersForSession(const QVariantMap& exportEntries) const
{
    // Local copies, because the loop keeps iterators into the shares map and would be left with
    // dangling ones if the map went away.
    QMap<QString, SubscriptionInfo> subscriptions;
    QMap<QString, ShareInfo> shares;
    if (m_sessions) {
        subscriptions = m_sessions->getSubscriptions();
        shares = m_sessions->getUserShares();
    }

    QVariantList folders;
    for (const SubscriptionInfo& subscription : std::as_const(subscriptions)) {
        const QVariantMap entry = exportEntries.value(subscription.getId()).toMap();
        const QString path = subscription.getLocalPath();
        const auto share = shares.constFind(subscription.getShareId());
        const bool hasShare = share != shares.constEnd();

        KRMonitoredFolder folder = KRMonitoredFolder::monitoredFolder();
        if (hasShare)
            folder.setName(share->getName());
        folder.setPath(path);
        folder.setId(subscription.getId());
        folder.setOriginalPriority(valueOr(entry, QStringLiteral("OriginalPriority"), 1));
        folder.setCurrentPriority(valueOr(entry, QStringLiteral("CurrentPriority"), 1));
        // A kept date survives; otherwise the folder counts as added now. The last sync date has
        // no such default and is simply left unset.
        folder.setAddedDate(hasValue(entry, QStringLiteral("AddedDate"))
                                ? entry.value(QStringLiteral("AddedDate")).toDateTime()
                                : Clock::now());
        if (hasValue(entry, QStringLiteral("SyncStamp")))
            folder.setLastSyncDate(entry.value(QStringLiteral("SyncStamp")).toDateTime());
        folder.setScanTime(valueOr(entry, QStringLiteral("ScanTime"), 120));
        folder.setFilter(valueOr(entry, QStringLiteral("Filter"), 0));
        folder.setSubscriptionType(subscription.getTypeAsObject());
        folder.setMonitorId(subscription.getMonitorId());

        // The owner of the backup: the export's, else its recorded maker's, else the folder's, else the owner of an
        // unmounted encrypted home image, else the console user.
        uid_t imageUid = uid_t(-1);
        gid_t imageGid = gid_t(-1);
        const bool onUnmountedImage = NSCatFileManager::isPathOnUnmountedSparseImage(path, &imageUid, &imageGid);
        qint64 ownerId = 0;
        qint64 groupId = 0;
        struct stat attributes {};
        const std::optional<uid_t> maker = KRBackupOwners::getInstance()->ownerOf(subscription.getId());
        // Kept owner and group are taken only as a pair. If just one of them is present, the
        // choice passes to the next source, so a user is not combined with a group from elsewhere.
        if (hasValue(entry, QStringLiteral("OwnerId")) && hasValue(entry, QStringLiteral("GroupId"))) {
            ownerId = entry.value(QStringLiteral("OwnerId")).toLongLong();
            groupId = entry.value(QStringLiteral("GroupId")).toLongLong();
        } else if (maker) {
            // The user who made the backup, as recorded when it was made.
            ownerId = *maker;
            groupId = SystemInfo::userWithId(*maker).gid;
        } else if (!path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &attributes) == 0) {
            ownerId = attributes.st_uid;
            groupId = attributes.st_gid;
        } else if (onUnmountedImage) {
            ownerId = imageUid;
            groupId = imageGid;
            KR_LOG_INFO(QStringLiteral("Folder %1 is on a sparse image for a filevault home folder and is not "
                                       "accessible. Setting the owner of the backup to %2.")
                            .arg(path)
                            .arg(qint32(imageUid)));
        } else {
            ownerId = dataStore()->getCurrentUserId();
            groupId = dataStore()->getCurrentGroupId();
            KR_LOG_INFO(QStringLiteral("Folder %1 is not accessible. Assuming that the owner of the backup is "
                                       "current user(%2).")
                            .arg(path)
                            .arg(qint32(ownerId)));
        }
        // Ids are stored unsigned: a kept owner of -2 becomes 4294967294, the same 32 bits as a
        // uid_t, while a log line prints it as a signed number.
        folder.setOwnerId(QVariant::fromValue(quint32(ownerId)));
        folder.setGroupId(QVariant::fromValue(quint32(groupId)));

        if (hasShare) {
            folder.setShareId(share->getId());
            folder.setShareType(share->getShareTypeAsObject());
        }

        // The volume the folder lives on, also when that volume is not attached now.
        QString mountName;
        const QStringList components = NSCatString::pathComponents(path);
        // The kept name wins, then the volume mounted now. Failing both, the path decides:
        // "/Volumes/Disk/docs" gives "/Volumes/Disk", and "/Users/sample/docs" on an unmounted
        // image gives "/Users/sample". Anything else belongs to "/". Requiring more than two
        // components makes sure a volume name follows "Volumes"; "/Volumes" alone does not
        // qualify.
        if (hasValue(entry, QStringLiteral("MountName")))
            mountName = entry.value(QStringLiteral("MountName")).toString();
        else if (const QString mounted = NSCatFileManager::mountPathForFolder(path); !mounted.isEmpty())
            mountName = mounted;
        else if (components.size() > 2 && components.at(1).compare(QLatin1String("Volumes"), Qt::CaseInsensitive) == 0)
            mountName = firstThreeComponents(components);
        else if (onUnmountedImage)
            mountName = firstThreeComponents(components);
        else
            mountName = QStringLiteral("/");
        folder.setMountName(mountName);

        // Without a kept setting this is an empty string, meaning that no excluded folders are
        // carried over.
        folder.setExcludedFoldersAsString(entry.value(QStringLiteral("ExcludedFolders")).toString());
        folders.append(codableVariant(folder));
    }
    return folders;
}

// The order protects the kept settings: they are read first, passed to the monitor with the
// folders, and deleted only after the monitor has started. If creating or starting it throws, the
// file stays and the next start reads it again.
void KRServiceManager::startFileMonitorSession(const KRKavroConfiguration& configuration, bool newSession)
{
    guardedStart(QStringLiteral("Unable to start file monitor session"), [&] {
        if (!hasUsableSerial(configuration))
            throw KRException(kServiceException, QStringLiteral("Invalid param for startFileMonitorSession:"));
        const QString serial = configuration.getSerial();
        const QString databasePath = historyFilePath(kFilesHistoryPrefix, serial, kHistoryExt);

        // The folder settings a reinstallation kept, consumed once the monitor runs.
        const QString exportPath = historyFilePath(QStringLiteral("OldFiles"), serial, QStringLiteral(".plist"));
        QVariantMap exportEntries;
        // Separates a file that was read from one that is missing or unreadable. An unreadable
        // file does not stop the session: the folders get defaults and the file is not deleted.
        bool exportRead = false;
        if (QFile::exists(exportPath)) {
            QString error;
            const QVariant root = PropertyList::readFile(exportPath, &error);
            if (root.typeId() == QMetaType::QVariantMap) {
                exportEntries = root.toMap();
                exportRead = true;
            } else {
                KR_LOG_ERROR(QStringLiteral("Cannot read the folder settings in %1: %2")
                                 .arg(exportPath, error.isEmpty() ? QStringLiteral("not a dictionary") : error));
            }
        }

        const QVariantList folders = monitoredFoldersForSession(exportEntries);
        // What is reported of a folder reaches its backup's maker; root, for a backup nobody
        // is recorded to have made.
        for (const QVariant& value : folders)
            if (const KRMonitoredFolder* folder = codableFromVariant<KRMonitoredFolder>(value))
                KRFolderOwners::getInstance()->setOwner(
                    folder->getPath(), KRBackupOwners::getInstance()->ownerOf(folder->getId()).value_or(IpcRuntime::rootUid()));
        // Owners are recorded before the monitor is created, so a report about a folder that comes
        // from the new monitor finds its owner already set.
        activityManager()->folderOwnersKnown();

        const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor;
        if (!monitor)
            throw KRException(kServiceException, QStringLiteral("FileMonitor is not linked"));
        // createMonitor passes the database, the folders and the appliance's address, and must
        // succeed before startMonitor is tried. A false result becomes an exception, so both kinds
        // of failure leave the guard in the same way.
        if (!monitor->createMonitor(databasePath, folders, newSession, configuration.getIpAddress()))
            throw KRException(kServiceException, QStringLiteral("FileMonitor failed to be created!"));
        if (!monitor->startMonitor())
            throw KRException(kServiceException, QStringLiteral("FileMonitor failed to be started!"));

        // Failing to delete the file is only logged, since the monitor already runs; the settings
        // would then be read again at the next start.
        if (exportRead && !QFile::remove(exportPath))
            KR_LOG_ERROR(QStringLiteral("Cannot delete %1").arg(exportPath));
    });
}

// Without a linked monitor there is nothing to destroy and only the two log lines are written.
void KRServiceManager::stopFileMonitorSession()
{
    guardedStop([&] {
        KR_LOG_INFO(QStringLiteral("Begin fileMonitor - destroy"));
        if (const std::shared_ptr<KRMonitorManagerProtocol> monitor = m_fileMonitor)
            monitor->destroyMonitor();
        KR_LOG_INFO(QStringLiteral("End fileMonitor - destroy"));
    });
}

// Folder progress starts before the transfer engine, and the engine receives its servlet before
// its own start. Restores come last, when progress, transfers and problem files are all in place.
void KRServiceManager::startFileTransferSession(const KRKavroConfiguration& configuration, bool newSession)
{
    guardedStart(QStringLiteral("Unable to start file transfer session"), [&] {
        if (!hasUsableSerial(configuration))
            throw KRException(
                kServiceException,
                QStringLiteral("Unable to start file transfer session. Please check Kavro Service log for more details."));
        const QString serial = configuration.getSerial();
        folderTransferManager()->start(m_historyPath, serial, newSession);
        KRFileTransferManager* transfers = fileTransferManager();
        // Without sessions the engine is given a null servlet, which also replaces one left from
        // an earlier session.
        transfers->setClientServlet(m_sessions ? m_sessions->getClientServlet() : nullptr);
        transfers->start();
        problemFilesManager()->load(historyFilePath(kProblemFilesHistoryPrefix, serial, kProblemFilesHistoryExt),
                                    newSession);
        // Restores an earlier session (or the service's end) cut short go on.
        resumeRestoreOrders(serial);
    });
}

// Transfers stop first, before the folder progress they belong to. The activities are saved after
// both, so entries added while they were stopping are written too, and the problem files are
// unloaded last.
void KRServiceManager::stopFileTransferSession()
{
    guardedStop([&] {
        KR_LOG_INFO(QStringLiteral("Begin stopFileTransferSession."));
        fileTransferManager()->stop();
        folderTransferManager()->stop();
        // Activities are written at most once a second: what waits goes now.
        activityManager()->save();
        problemFilesManager()->unload();
        KR_LOG_INFO(QStringLiteral("End stopFileTransferSession."));
    });
}
