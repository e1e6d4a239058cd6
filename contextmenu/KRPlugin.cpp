/*
 * Decides which contextual menu commands a folder gets and passes the chosen one to the backup
 * service. Selected paths are first filtered on the local file system, and the service is
 * contacted only if a single folder remains. Its cached subscriptions and shares are then matched
 * with the folder, and the resulting situation is turned into a table of enabled and disabled
 * items. Deciding a menu also records the folder and its match as the context, which
 * handleOptionsInContext() reads later, so a menu must be decided before a command is sent.
 * Exceptions of type KRException from the service are caught and logged here, and end in an empty
 * or undecided menu or an unsent command.
 */
#include "contextmenu/KRPlugin.h"

#include "core/protocols/KRConnectionProtocol.h"
#include "core/records/ClientInfo.h"
#include "core/records/ShareInfo.h"
#include "core/records/SubscriptionInfo.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRConnectionAuthenticator.h"
#include "core/util/KRConstants.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"
#include "platform/Volumes.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

KR_DEFINE_LOGGER("KRPlugin")

namespace {

// What a loop device carries is a disk image.
bool isDiskImageSource(const QByteArray& source)
{
    return source.startsWith("/dev/loop");
}

} // namespace

KRPlugin::KRPlugin() = default;
KRPlugin::~KRPlugin()
{
    if (m_connection)
        m_connection->invalidate();
}

// The name is the last part of the path: "/home/ann/Docs" gives "Docs". A path ending in a slash
// would give an empty name. The separator and unknown ids share the title "-".
QString KRPlugin::titleFor(qint32 commandId, const QString& folder)
{
    const QString name = QFileInfo(folder).fileName();
    switch (commandId) {
    case kAddFolder:
        return QStringLiteral("Add Folder \"%1\" to Kavro Backups").arg(name);
    case kViewFolder:
        return QStringLiteral("View Folder \"%1\" in Kavro").arg(name);
    case kShareViaWeb:
        return QStringLiteral("Share folder \"%1\" via the Web").arg(name);
    case kShareViaLAN:
        return QStringLiteral("Share folder \"%1\" via the Local Network").arg(name);
    default:
        return QStringLiteral("-");
    }
}

// Pure decision without service calls. An empty result means that the commands are hidden;
// otherwise all four are returned, and those that do not apply are disabled.
QList<KRPlugin::MenuItem> KRPlugin::itemsFor(const QString& folder, const Situation& situation)
{
    struct Row {
        bool shown;
        bool add, view, web, lan;
    };
    // The first rule that fits decides, so the order counts: exclusion beats a matching backup,
    // and the backup's path and share type are looked at only after a match.
    auto decide = [&]() -> Row {
        if (situation.insideExcludedFolder)
            return {true, false, false, false, false};
        // A folder with no backup above or below it can be added and nothing else.
        if (!situation.matched)
            return {true, true, false, false, false};
        const QString& local = situation.subscriptionLocalPath;
        // Case is ignored here, so "/home/ann/docs" counts as the root of a backup at
        // "/home/ann/Docs".
        const bool root = folder.compare(local, Qt::CaseInsensitive) == 0;
        const qint32 type = situation.shareType;
        if (root) {
            if (type == 0)
                return {true, false, true, true, true};
            if (type == 1)
                return {true, false, true, false, false};
            return {false, false, false, false, false};
        }
        // A match may also be a parent of the backup's folder, as entriesForFolder() accepts both
        // directions. Such a folder shows all four commands disabled.
        if (!NSCatString::isChildFolder(folder, local))
            return {true, false, false, false, false};
        if (type == 0) {
            // Only the part below the backup's root is examined: for "/home/ann/Docs/a" in
            // "/home/ann/Docs" that is "/a". Names above the root thus have no say.
            const bool problem = NSCatFileManager::isProblemFile(folder.mid(local.size()));
            return {true, false, !problem, !problem, !problem};
        }
        if (type == 1)
            return {true, false, !NSCatFileManager::isProblemFile(folder), false, false};
        return {false, false, false, false, false};
    };
    const Row row = decide();
    if (!row.shown)
        return {};
    // This is the order on screen, which differs from the numeric order of the ids: sharing via
    // the Web (4) comes before the local network (3).
    return {{kAddFolder, titleFor(kAddFolder, folder), row.add},
            {kViewFolder, titleFor(kViewFolder, folder), row.view},
            {kShareViaWeb, titleFor(kShareViaWeb, folder), row.web},
            {kShareViaLAN, titleFor(kShareViaLAN, folder), row.lan}};
}

// Starts afresh at every call: the old proxy is dropped and the old connection invalidated before
// a new one is made. On true the proxy is set and a session runs; on false the proxy is null, so
// callers must stop there.
bool KRPlugin::initProxyToServer()
{
    m_serviceProxy.reset();
    if (m_connection)
        m_connection->invalidate();
    m_connection.reset();
    try {
        m_connection = Connection::connectionWithRegisteredName(kKavroServiceConnectionName);
        KR_LOG_INFO(QStringLiteral("----- Connection to Kavro Service obtained -----"));
        if (m_connection) {
            // Timeouts and the authenticator are set before the root proxy is requested, so that
            // this first exchange is already covered by them. The file manager's menu waits for
            // the answer, hence the limit of 3 seconds.
            m_connection->setReplyTimeout(kServiceTimeoutSeconds);
            m_connection->setRequestTimeout(kServiceTimeoutSeconds);
            m_connection->setDelegate(KRConnectionAuthenticator::connectionAuthenticator());
            m_serviceProxy = m_connection->rootProxy<KRConnectionProtocol>();
        }
        KR_LOG_INFO(QStringLiteral("----- rootProxy to Kavro Service obtained-----"));
        if (!m_serviceProxy) {
            KR_LOG_ERROR(QStringLiteral("Could not connect to the Kavro Server."));
            return false;
        }
        // A service without a session counts as unreachable. The proxy was already obtained, so it
        // has to be dropped to keep the promise made on false.
        if (!m_serviceProxy->isSessionStarted()) {
            KR_LOG_INFO(QStringLiteral("Service active but session not started."));
            m_serviceProxy.reset();
            return false;
        }
        return true;
    } catch (const KRException& e) {
        // A timeout differs from other failures in its log text alone.
        if (e.name() == QLatin1String("NSPortTimeoutException"))
            KR_LOG_ERROR(QStringLiteral("Kavro service is not responding... aborted connection."));
        else
            KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1.Exception reason = %2").arg(e.name(), e.reason()));
        m_serviceProxy.reset();
        return false;
    }
}

QList<KRPlugin::MenuItem> KRPlugin::addEntriesInContext(const QStringList& paths)
{
    // Cleared before any early return, so a selection without a menu leaves no earlier folder
    // behind for a command.
    m_contextData.clear();
    const QStringList folders = folderListFromEntries(paths);
    // Counted after filtering: one acceptable folder selected together with three plain files
    // still gets a menu, while two acceptable folders get none.
    if (folders.size() != 1)
        return {};
    if (!initProxyToServer()) {
        KR_LOG_ERROR(QStringLiteral("Failed to obtain a connection to Kavro Service"));
        return {};
    }
    try {
        return entriesForFolder(folders.first(), serviceFacts());
    } catch (const KRException&) {
        KR_LOG_ERROR(QStringLiteral("Failed to get data from the service"));
        return {};
    }
}

QList<std::optional<QList<KRPlugin::MenuItem>>> KRPlugin::entriesForEachPath(const QStringList& paths)
{
    // Every entry starts as null, meaning undecided, so each early return below leaves the right
    // answer for the paths not reached.
    QList<std::optional<QList<MenuItem>>> menus(paths.size());
    std::optional<ServiceFacts> facts;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QStringList folders = folderListFromEntries({paths.at(i)});
        if (folders.size() != 1) {
            menus[i] = QList<MenuItem>();
            continue;
        }
        // Connected once, for the first folder that may get a menu.
        if (!facts) {
            // With the service down, the paths file, folder, folder give empty, null, null: the
            // file is settled without the service, and the loop ends at the first folder.
            if (!initProxyToServer()) {
                KR_LOG_ERROR(QStringLiteral("Failed to obtain a connection to Kavro Service"));
                return menus;
            }
            try {
                // Fetched once and reused for the later paths, so all menus of one call rest on
                // the same lists.
                facts = serviceFacts();
            } catch (const KRException&) {
                KR_LOG_ERROR(QStringLiteral("Failed to get data from the service"));
                return menus;
            }
        }
        try {
            // Each call replaces the context, so after the loop it belongs to the last folder
            // handled. To send a command for a particular folder, decide that folder's menu again
            // first.
            menus[i] = entriesForFolder(folders.first(), *facts);
        } catch (const KRException&) {
            KR_LOG_ERROR(QStringLiteral("Failed to get data from the service"));
            return menus;
        }
    }
    return menus;
}

// Needs the proxy from a successful initProxyToServer(). Without a present client the
// subscriptions are requested with an empty id. Exceptions pass to the caller.
KRPlugin::ServiceFacts KRPlugin::serviceFacts()
{
    const std::optional<ClientInfo> client = m_serviceProxy->getPresentClient();
    return {m_serviceProxy->listClientSubscriptionsFromCache(client ? client->getId() : QString()),
            m_serviceProxy->listSharesFromCache()};
}

// Pairs the folder with a subscription and its share, records the context and builds the menu. The
// lists come from the caller, but exclusion is asked of the service for each folder, so the proxy
// must still be set and the call can throw.
QList<KRPlugin::MenuItem> KRPlugin::entriesForFolder(const QString& folder, const ServiceFacts& facts)
{
    m_contextData.clear();
    Situation situation;
    std::optional<SubscriptionInfo> pairSubscription;
    std::optional<ShareInfo> pairShare;
    // The last subscription that finds its share wins.
    for (const QVariant& value : facts.subscriptions) {
        const SubscriptionInfo* subscription = codableFromVariant<SubscriptionInfo>(value);
        // Skips values that are not subscriptions, subscriptions of type 1, and those whose local
        // path is neither above nor below the folder.
        if (!subscription || subscription->getType() == 1
            || !NSCatString::isChildOrParent(folder, subscription->getLocalPath()))
            continue;
        for (const QVariant& shareValue : facts.shares) {
            const ShareInfo* share = codableFromVariant<ShareInfo>(shareValue);
            // Ids are compared without regard to case. The break below ends the search through the
            // shares only; the outer loop goes on, so a later pair replaces this one.
            if (share && share->getId().compare(subscription->getShareId(), Qt::CaseInsensitive) == 0) {
                pairSubscription = *subscription;
                pairShare = *share;
                break;
            }
        }
    }
    // The path is recorded even without a match, because adding and sharing need nothing more. The
    // other keys exist only when both a subscription and its share were found.
    m_contextData.insert(QStringLiteral("path"), folder);
    if (pairSubscription && pairShare) {
        m_contextData.insert(QStringLiteral("subscriptionId"), pairSubscription->getId());
        m_contextData.insert(QStringLiteral("shareId"), pairShare->getId());
        m_contextData.insert(QStringLiteral("shareType"), pairShare->getShareType());
        situation.matched = true;
        situation.subscriptionLocalPath = pairSubscription->getLocalPath();
        situation.shareType = pairShare->getShareType();
    }
    // The separator comes first and does not depend on the table: when itemsFor() hides the
    // commands, the list still holds this one item.
    QList<MenuItem> items{{kSeparator, titleFor(kSeparator, folder), true}};
    situation.insideExcludedFolder = m_serviceProxy->isFolderInsideExcludedFolders(folder);
    items.append(itemsFor(folder, situation));
    return items;
}

// Connects again instead of reusing the menu's proxy, but keeps the context, which
// initProxyToServer() does not touch. The caller checks beforehand that the item was enabled; it
// is not checked again here.
void KRPlugin::handleOptionsInContext(qint32 commandId)
{
    if (!initProxyToServer())
        return;
    const QString path = m_contextData.value(QStringLiteral("path")).toString();
    try {
        switch (commandId) {
        case kAddFolder:
            m_serviceProxy->contextualMenuAddFoldersToBackup({path});
            break;
        case kViewFolder:
            // Keys missing from the context read as empty strings and a share type of 0.
            m_serviceProxy->contextualMenuViewFolder(path, m_contextData.value(QStringLiteral("shareId")).toString(),
                                                     m_contextData.value(QStringLiteral("subscriptionId")).toString(),
                                                     m_contextData.value(QStringLiteral("shareType")).toInt());
            break;
        case kShareViaWeb:
            m_serviceProxy->contextualMenuAddSharesViaWeb({path});
            break;
        case kShareViaLAN:
            m_serviceProxy->contextualMenuAddSharesViaLAN({path});
            break;
        default:
            break;
        }
    } catch (const KRException&) {
        KR_LOG_ERROR(QStringLiteral("Exception"));
    }
}

// Filters rather than fails: an unsuitable path is skipped and the rest keep their order. Read
// rights are judged for the user at the console, whichever account this process runs under.
QStringList KRPlugin::folderListFromEntries(const QStringList& paths)
{
    QStringList folders;
    const uid_t console = KRComputerUtils::getCurrentConsoleUserUID();
    for (const QString& path : paths) {
        // The item itself, never what a link leads to.
        struct stat info {};
        // The tests run from left to right, so info is read only after lstat() has filled it. A
        // link to a folder reports itself as a link and is dropped by S_ISDIR.
        if (!path.startsWith(QLatin1Char('/')) || ::lstat(QFile::encodeName(path).constData(), &info) != 0
            || !S_ISDIR(info.st_mode))
            continue;
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky: a mode of 040755 becomes 0755.
        const FSPermissionInfo permissions{info.st_uid, info.st_gid, quint16(info.st_mode & 07777)};
        if (!NSCatFileManager::hasUserReadRightsOnFileWithPermissions(
                console, permissions, KRComputerUtils::doesFolderVolumeIgnoreOwnership(QFile::encodeName(path)), true))
            continue;
        KR_LOG_INFO(QStringLiteral("Current user has read rights on folder %1").arg(path));
        if (isFilepathValid(path))
            folders << path;
    }
    return folders;
}

// All conditions must hold, and the first that fails ends the test, so the empty path is ruled out
// before any lookup.
bool KRPlugin::isFilepathValid(const QString& path)
{
    return !path.isEmpty() && isLocalPath(path) && !NSCatFileManager::isAlias(path) && !isMountedDisk(path)
        && isWritable(path) && !isApplication(path) && !NSCatFileManager::isPathInUserTrash(path);
}

// A path for which no volume is found counts as not local, and likewise as not writable in
// isWritable(), so it is refused.
bool KRPlugin::isLocalPath(const QString& path)
{
    const std::optional<VolumeInfo> volume = Volumes::volumeForPath(QFile::encodeName(path));
    return volume && !volume->isNetwork;
}

// Looks at the volume's read-only state, not at the folder's own permissions.
bool KRPlugin::isWritable(const QString& path)
{
    const std::optional<VolumeInfo> volume = Volumes::volumeForPath(QFile::encodeName(path));
    return volume && !volume->isReadOnly;
}

bool KRPlugin::isApplication(const QString& path)
{
    return NSCatFileManager::isPackage(path);
}

bool KRPlugin::isMountedDisk(const QString& path)
{
    // A home is never an image, whatever a user mounts inside it.
    static const QString usersHomes = KRComputerUtils::getUsersHomesFolder();
    if (path == QLatin1String("/") || path.startsWith(QLatin1String("/Users")) || path.startsWith(QLatin1String("/users"))
        || NSCatString::isParentFolder(usersHomes, path))
        return false;
    // Looks for images mounted beneath the path: with /dev/loop0 mounted on "/mnt/disk", asking
    // about "/mnt" gives true, and isFilepathValid() then refuses that folder.
    for (const MountEntry& mount : Volumes::mounts())
        if (isDiskImageSource(mount.source) && NSCatString::isChildFolder(QFile::decodeName(mount.mountPoint), path))
            return true;
    return false;
}
