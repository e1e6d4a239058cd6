/*
 * Removes one local file on the appliance's order and queues a confirmation when that succeeded or
 * the file was left in place on purpose. The checks run from exclusions through the path walk, the
 * time stamp and the lock to the empty-folder test, and only then is the monitor told and the
 * entry unlinked. Inside action() a plain return means "confirm" and an exception means "do not
 * confirm"; the success flag carries that result to the last step. The entry is examined and
 * removed relative to one open parent descriptor, so a path renamed meanwhile cannot redirect the
 * removal.
 */
#include "service/transfer/KRDeleteOperation.h"

#include "core/records/KRActivityInfo.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/KRTimeZoneConverter.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"
#include "platform/FileCatalog.h"
#include "service/core/KRActivityManager.h"
#include "service/transfer/KRSubscriptionPath.h"
#include "service/transfer/KRTransferServiceLink.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRWorkCapsule.h"
#include "service/work/KRWorkMethodNames.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRDeleteOperation")

namespace {

// "/a/b.txt" gives "/a", "/b.txt" gives "/", and a name without a slash gives a null string.
QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Adds a slash only when neither side brings one: "/a" and "b" give "/a/b", as do "/a/" and "b".
QString joinPath(const QString& folder, const QString& relative)
{
    if (folder.endsWith(QLatin1Char('/')) || relative.startsWith(QLatin1Char('/')))
        return folder + relative;
    return folder + QLatin1Char('/') + relative;
}

KRException deleteFailure(const QString& reason)
{
    return KRException(KRTransferOperationException, reason);
}

// A folder that cannot be opened or is a link also answers false, so the caller refuses the
// removal when in doubt.
bool isEmptyFolder(int parentFd, const QByteArray& name)
{
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!folder) {
        // fdopendir() takes over the descriptor only when it succeeds; then closedir() closes it,
        // otherwise it must be closed here.
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(folder);
    return empty;
}

// Closes the folder of the file on every way out.
struct FolderHandle {
    int fd = -1;
    ~FolderHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

KRDeleteOperation::KRDeleteOperation(const KRFileTransferInformation& transferInformation)
    : KRFileTransferOperation(transferInformation)
{
    setWasTransferOk(true);
}

// Joined here because action() is virtual: a running thread must not reach it once the derived
// part is destroyed.
KRDeleteOperation::~KRDeleteOperation()
{
    join();
}

std::shared_ptr<KRDeleteOperation>
KRDeleteOperation::deleteOperation(const KRFileTransferInformation& transferInformation)
{
    return std::make_shared<KRDeleteOperation>(transferInformation);
}

// For a local time of 100 the order times 99, 100 and 101 match; for an odd local time of 101 only
// 101 does.
bool KRDeleteOperation::timestampsMatch(qint64 localTime, qint64 orderTime)
{
    return localTime == orderTime || (localTime % 2 == 0 && std::llabs(localTime - orderTime) == 1);
}

void KRDeleteOperation::action()
{
    const KRFileTransferInformation record = getTransferInformation();
    const QString path = record.filePath();
    const QString subscription = record.subscriptionId();
    const std::optional<FileDeleteInfo> order = record.fileDeleteInfo();
    // Carries the order out; returns when the file is gone or rightly left in place,
    // raises when it could not be removed.
    const auto carryOut = [&] {
        const std::shared_ptr<KRTransferServiceLink> service = serviceProxy();
        if (!service)
            throw deleteFailure(QStringLiteral("Unable to obtain a connection to ServiceManager"));

        const std::optional<KRMonitoredFolder> folder = service->getFolderWithSubscriptionId(subscription);
        if (folder) {
            for (const QVariant& entry : folder->getExcludedFolders().toList()) {
                const QString relpath = entry.toMap().value(MONITOREDFOLDER_EXCLUSION_RELPATH).toString();
                // An empty relative path would name the monitored folder itself, so such an entry
                // is passed over.
                if (relpath.isEmpty())
                    continue;
                // The file's parent folder is what gets compared, since exclusions name folders.
                if (NSCatString::isChildFolder(parentFolder(path), joinPath(folder->getPath(), relpath))) {
                    KR_LOG_INFO(QStringLiteral("Not deleting file '%1' because of exclusion '%2' but reporting back "
                                               "successful operation to the Dromo.")
                                    .arg(path, relpath));
                    return;
                }
            }
        }

        KR_LOG_INFO(QStringLiteral("Deleting file %1").arg(path));
        // The file is reached from "/" down with the rights of the folder's owner, never
        // through a link or "..", so an order can remove nothing outside the folder.
        if (!folder)
            throw deleteFailure(
                QStringLiteral("No folder is known for subscription %1; file %2 is not removed").arg(subscription, path));
        const QString relativePath = KRSubscriptionPath::relativePathBelow(folder->getPath(), path);
        if (relativePath.isNull())
            throw deleteFailure(QStringLiteral("Refusing to remove %1: it is not inside the folder of subscription %2")
                                    .arg(path, subscription));
        // A failed toUInt() yields 0, which is root's id; an unreadable id must therefore become
        // kNoOwner.
        const auto idOf = [](const QVariant& id) {
            bool known = false;
            const quint32 value = id.toUInt(&known);
            return known ? value : KRMonitoredFolder::kNoOwner;
        };
        uid_t ownerId = uid_t(idOf(folder->getOwnerId()));
        gid_t groupId = gid_t(idOf(folder->getGroupId()));
        QByteArray name;
        FolderHandle parent;
        parent.fd = KRSubscriptionPath::openParentFolderAsOwner(folder->getPath(), relativePath, &ownerId, &groupId, &name);
        struct stat status {};
        // Keeps errno of the first call that failed, or 0 when the parent was opened and the entry
        // examined; later calls could overwrite errno.
        const int error = parent.fd < 0 ? errno
                          : ::fstatat(parent.fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ? errno
                                                                                                     : 0;
        // Either the file or a folder on its way is missing. The goal is already reached, so the
        // order is confirmed.
        if (error == ENOENT) {
            KR_LOG_WARN(QStringLiteral("File %1 doesn't seem to exist to the specified path").arg(path));
            return;
        }
        if (parent.fd < 0)
            throw deleteFailure(QStringLiteral("Refusing to remove %1: its path leaves the folder of subscription %2")
                                    .arg(path, subscription));
        const QByteArray entry = KRSubscriptionPath::entryPath(parent.fd, name);
        const std::optional<CatalogInfo> info = error == 0 ? FileCatalog::catalogInfo(entry) : std::nullopt;
        if (!info)
            throw deleteFailure(QStringLiteral("Unable to remove file at path %1").arg(path));

        bool locked = (info->fileInfo & MacMetadata::kLockedBit) != 0;
        const QVariant timestamp = order ? order->timestamp() : QVariant();
        if (timestamp.isValid() && !timestamp.isNull()) {
            const qint64 localTime = KRTimeZoneConverter::getInstance()->UTCTimeStampToUTCLocalTimestamp(
                info->modificationDate.toSecsSinceEpoch());
            // Dates are compared only when the permission bit 4 is set: permissions 5 compare
            // them, permissions 3 do not.
            if ((record.sharePermissions() & kEditFilePermission) != 0) {
                const qint64 orderTime = timestamp.toLongLong();
                if (!timestampsMatch(localTime, orderTime)) {
                    KR_LOG_WARN(QStringLiteral("Timestamps don't match for file %1 (%2 != %3)")
                                    .arg(path)
                                    .arg(localTime)
                                    .arg(orderTime));
                    // A differing date means the local file is not the one the order speaks of: it
                    // stays, and the order still counts as handled.
                    return;
                }
            }
            // Unlocking is tried only for an order with a time stamp; the flag is then read again,
            // because a lock that remains must stop the removal below.
            if (locked) {
                NSCatFileManager::unlockFile(QFile::decodeName(entry));
                const std::optional<CatalogInfo> after = FileCatalog::catalogInfo(entry);
                locked = after && (after->fileInfo & MacMetadata::kLockedBit) != 0;
            }
        } else {
            KR_LOG_WARN(QStringLiteral("Looks like we're not having a timestamp for %1").arg(path));
        }
        // The lock is metadata only here, so it is honoured here: a locked file stays.
        if (locked)
            throw deleteFailure(QStringLiteral("Unable to remove file at path %1").arg(path));

        // Only an empty folder can go; one with contents is refused before the monitor
        // is told it went.
        if (S_ISDIR(info->mode) && !isEmptyFolder(parent.fd, name))
            throw deleteFailure(QStringLiteral("Unable to remove file at path %1").arg(path));

        // The last argument marks the path as deleted, and the null date and zeros stand in for
        // values a deleted file no longer has. Paths with a dot component are not announced.
        if (!subscription.isNull() && !NSCatFileManager::fileIsDotOrHasDotParent(path))
            service->updateFile(path, subscription, QDateTime(), QVariant(0), QVariant(0), QVariant(true));
        // One entry only: a folder goes only when it is empty.
        const int flags = S_ISDIR(info->mode) ? AT_REMOVEDIR : 0;
        // unlinkat() removes a folder only with AT_REMOVEDIR. ENOENT is accepted because someone
        // else may have removed the entry since it was examined.
        if (::unlinkat(parent.fd, name.constData(), flags) != 0 && errno != ENOENT)
            throw deleteFailure(QStringLiteral("Unable to remove file at path %1").arg(path));
        ::unlinkat(parent.fd, QByteArray("._" + name).constData(), 0);
        KRActivityManager::getInstance()->addActivity(
            KRActivityInfo::activityInfoWithClassId(Activity_FileDeleted, path, false));
    };

    try {
        carryOut();
        setWasTransferOk(true);
    } catch (const KRException& exception) {
        KR_LOG_ERROR(QStringLiteral("Exception caught\nName = %1\nReason = %2").arg(exception.name(), exception.reason()));
        KR_LOG_ERROR(QStringLiteral("File transfer information used is:\n%1").arg(record.description()));
        setWasTransferOk(false);
    } catch (const std::exception& exception) {
        KR_LOG_ERROR(QStringLiteral("Exception caught\nName = %1\nReason = %2")
                         .arg(QStringLiteral("std::exception"), QString::fromLocal8Bit(exception.what())));
        setWasTransferOk(false);
    }

    // Runs after both handlers, so a failed order queues nothing; without a delete record the
    // cookie is an invalid QVariant.
    if (wasTransferOk()) {
        const QVariant cookie = order ? order->confirmationCookie() : QVariant();
        KRClientWorker::getInstance()->addWork(
            KRWorkCapsule::workCapsuleWithMethodName(kMethodConfirmFileOp, {cookie}, KRWorkCapsule::kPriorityMedium));
    }
}
