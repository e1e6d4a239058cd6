// The file orders the appliance pushes through its work queue: each is checked against
// the open upload session and the cached subscriptions and shares, turned into a transfer
// record and queued on the upload-session counters, which alone do the transfers.
#include "service/core/KRServiceManager.h"

#include "core/records/FileDeleteInfo.h"
#include "core/records/FileGetInfo.h"
#include "core/records/FilePutInfo.h"
#include "core/records/KRActivityInfo.h"
#include "core/records/KRFileTransferInformation.h"
#include "core/records/KRImageRequestInfo.h"
#include "core/records/VersionInfo.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/KRSupportedImages.h"
#include "core/util/KRTimeZoneConverter.h"
#include "core/util/NSCatDictionary.h"
#include "core/util/NSCatFileManager.h"
#include "platform/Clock.h"
#include "service/core/KRActivityAudience.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRAlertManager.h"
#include "service/core/KRApplianceSessions.h"
#include "service/core/KRClientProxy.h"
#include "service/core/KRPendingRestores.h"
#include "service/core/KRStatusBarManager.h"
#include "service/transfer/KRFileTransferManager.h"
#include "service/transfer/KRFolderTransferManager.h"
#include "service/transfer/KRRestoreOrder.h"
#include "service/transfer/KRRestoreOrderSource.h"
#include "service/work/KRClientWorker.h"
#include "service/work/KRWorkCapsule.h"
#include "service/work/KRWorkMethodNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <exception>
#include <functional>

#include <sys/statvfs.h>
#include <unistd.h>

// Turns the appliance's file orders into transfers for the transfer manager: a path is converted
// and joined to its folder, a null result means refusal, and what passes travels as a
// KRFileTransferInformation. Uploads and completion lists are judged against a snapshot of the
// open upload context, which is released before the manager is called again. Restore lists go
// through an order file: filesPut writes it, filesPutFromOrder opens and labels it, and
// queueRestoreOrder hands over a source that builds each transfer with makeDownload.
// resumeRestoreOrders takes up the order files left on disk and asks again for files whose
// transfer was cut short.
KR_DEFINE_LOGGER("KRServiceManager")

namespace {

// Looks a file up in one of the context's tables, which are keyed by the local relative path, so
// callers convert the appliance's path first. A missing table reads as an empty map and gives
// false, as does a key whose value is an invalid variant.
bool holdsFile(const QVariantMap& context, const QString& table, const QString& localRelativePath)
{
    return NSCatDictionary::valueForFileNameKey(context.value(table).toMap(), localRelativePath).isValid();
}

// The version's date is seconds in the appliance's local time.
QDateTime versionDate(const FilePutInfo& order)
{
    // An order without version information, or without a date in it, gives an invalid QDateTime
    // instead of a made-up time; the transfer then carries that invalid date as its added date.
    if (!order.versionInfo())
        return {};
    const QVariant date = order.versionInfo()->getLastAccessTime();
    if (!date.isValid())
        return {};
    // The appliance's number has to be shifted to UTC before it becomes a QDateTime, since
    // fromSecsSinceEpoch counts from the UTC epoch; without the shift the date would be off by the
    // zone's offset.
    const qint64 utc = KRTimeZoneConverter::getInstance()->UTCLocalTimestampToUTCTimeStamp(date.toLongLong());
    return QDateTime::fromSecsSinceEpoch(utc, Qt::UTC);
}

// The decoding already refuses "." and ".." components and decoded slashes; an absolute
// or empty path would leave the folder as well. The transfer operations open each
// component again without following links.
QString joinedPushedPath(const QString& folderPath, const QString& relpath)
{
    // Conversion comes before the checks, because the converted text is what gets joined: a path
    // that only becomes empty or absolute by conversion has to be caught too.
    const QString local = NSCatFileManager::convertFromWindowsLegalPath(relpath);
    if (local.isEmpty() || local.startsWith(QLatin1Char('/')) || folderPath.isEmpty())
        return {};
    // The relative path may exist on disk in another normal form than the one sent, so the result
    // need not equal folder plus slash plus relpath letter for letter. setCompletedFiles relies on
    // this when it reads the name back from the full path.
    return NSCatFileManager::pathAsStoredOnDisk(folderPath, local);
}

// The upload reads the file with the rights of the folder's owner, not the service's.
void setUploadOwner(KRFileTransferInformation* transfer, const QVariantMap& context)
{
    // One flag serves both conversions, as toUInt sets it anew each time. An absent or non-numeric
    // value leaves the transfer's field untouched; taking the returned 0 without looking at the
    // flag would name root as the owner.
    bool known = false;
    const quint32 ownerId = context.value(QStringLiteral("ownerId")).toUInt(&known);
    if (known)
        transfer->setOwnerId(ownerId);
    // The group is judged by itself, so a context with an owner but no group still passes the
    // owner on.
    const quint32 groupId = context.value(QStringLiteral("groupId")).toUInt(&known);
    if (known)
        transfer->setGroupId(groupId);
}

} // namespace

// ---------------------------------------------------------------- collaborators

KRStatusBarManager* KRServiceManager::statusBarManager() const
{
    // A manager given its own status bar object uses that one; otherwise the shared instance is
    // fetched at each call.
    return m_statusBarManager ? m_statusBarManager : KRStatusBarManager::getInstance();
}

// Gives the full local path, or a null string when the order has to be refused. Callers must test
// isNull before they use the result.
QString KRServiceManager::pushedFilePath(const QString& folderPath, const QString& relpath)
{
    return joinedPushedPath(folderPath, relpath);
}

// ---------------------------------------------------------------- local deletes

void KRServiceManager::fileDelete(const QString& subscriptionId, const QString& relpath)
{
    // Both invalid variants stand for "not given": the delete order then carries neither a
    // timestamp nor a confirmation cookie.
    fileDeleteWithTimestamp(subscriptionId, relpath, QVariant(), QVariant());
}

void KRServiceManager::fileDeleteWithCookie(const QString& subscriptionId, const QString& relpath,
                                            const QVariant& confirmationCookie)
{
    fileDeleteWithTimestamp(subscriptionId, relpath, QVariant(), confirmationCookie);
}

// The two shorter delete calls end here. The subscription gives the folder and the share gives the
// permissions, and the delete itself is only queued, so a return from this method does not mean
// the file is gone.
void KRServiceManager::fileDeleteWithTimestamp(const QString& subscriptionId, const QString& relpath,
                                               const QVariant& timestamp, const QVariant& confirmationCookie)
{
    // Exceptions end in this handler, so one failing order is logged and the caller goes on with
    // its next piece of work. The other handlers with the same catch block work alike.
    try {
        const std::optional<SubscriptionInfo> subscription = subscriptionForId(subscriptionId);
        if (!subscription)
            return;
        // The share is needed for its permissions, which travel with the transfer; without them
        // the delete is not queued at all.
        const std::optional<ShareInfo> share = shareForId(subscription->getShareId());
        if (!share) {
            KR_LOG_ERROR(QStringLiteral("Unable to find share with Id = %1 for subscription path %2")
                             .arg(subscription->getShareId(), subscription->getLocalPath()));
            return;
        }
        const QString filePath = pushedFilePath(subscription->getLocalPath(), relpath);
        if (filePath.isNull()) {
            KR_LOG_ERROR(QStringLiteral("Refusing to delete %1 of subscription %2: the path leaves the folder")
                             .arg(relpath, subscriptionId));
            return;
        }
        // The order keeps the relative path exactly as the appliance sent it, together with the
        // cookie, while the transfer below holds the converted path on this computer. The two
        // spellings must not be swapped.
        FileDeleteInfo order;
        order.setSubscriptionId(subscriptionId);
        order.setRelpath(relpath);
        order.setConfirmationCookie(confirmationCookie);
        order.setTimestamp(timestamp);

        KRFileTransferInformation transfer;
        transfer.setFileDeleteInfo(order);
        // The operation in the record and the kind passed to addTransfer below are set separately
        // and have to name the same thing.
        transfer.setTransferOperation(KRFileTransferInformation::LocalDelete);
        transfer.setFilePath(filePath);
        transfer.setAddedDate(Clock::now());
        transfer.setSubscriptionType(subscription->getType());
        transfer.setSharePermissions(share->getSharePermission());
        fileTransferManager()->addTransfer(transfer, KRFileTransferManager::LocalDelete);
    } catch (...) {
        const auto [name, reason] = describeCurrentException();
        KR_LOG_ERROR(QStringLiteral("Exception caught. Name = %1, Reason = %2.").arg(name, reason));
    }
}

// ---------------------------------------------------------------- uploads

void KRServiceManager::fileGet(const QString& subscriptionId, const QString& relpath, const QString& liaisonUrl)
{
    try {
        // The context is a copy of the state of the upload session at this moment. None means
        // there is no session to upload for, so the order is dropped and not kept for later.
        std::optional<QVariantMap> context = fileTransferManager()->getCurrentUploadContext();
        if (!context) {
            KR_LOG_WARN(QStringLiteral("Unable to get upload context. Very probable the folder is removed or the "
                                       "session will be stopped."));
            return;
        }
        // An order for another subscription than the one being uploaded is dropped without a log
        // line. Letter case is ignored, so "AB12" and "ab12" count as the same subscription.
        if (subscriptionId.compare(context->value(QStringLiteral("subscriptionId")).toString(), Qt::CaseInsensitive) != 0)
            return;
        const QString filePath = pushedFilePath(context->value(QStringLiteral("localPath")).toString(), relpath);
        if (filePath.isNull()) {
            KR_LOG_ERROR(QStringLiteral("Refusing to upload %1 of subscription %2: the path leaves the folder")
                             .arg(relpath, subscriptionId));
            return;
        }
        // The table of processed files is keyed by the converted path, so a lookup with the
        // relpath as sent could miss a file whose name was changed for Windows.
        const QString local = NSCatFileManager::convertFromWindowsLegalPath(relpath);
        // A repeated order for a file this session has already processed would upload it a second
        // time, so it is dropped here.
        if (holdsFile(*context, QStringLiteral("filesAlreadyProcessed"), local)) {
            KR_LOG_WARN(QStringLiteral("File %1 was already processed. Do not add it again.").arg(filePath));
            return;
        }
        KR_LOG_DEBUG(QStringLiteral("filePath = %1").arg(filePath));

        FileGetInfo order;
        order.setSubscriptionId(subscriptionId);
        order.setLiaisonUrl(liaisonUrl);
        order.setRelpath(relpath);

        KRFileTransferInformation transfer;
        transfer.setFileGetInfo(order);
        transfer.setTransferOperation(KRFileTransferInformation::Upload);
        transfer.setFilePath(filePath);
        transfer.setAddedDate(Clock::now());
        // Share and monitor ids are copied from the context, not from the order, which has
        // neither; they tie the upload to the session it was checked against.
        transfer.setShareId(context->value(QStringLiteral("shareId")).toString());
        transfer.setMonitorId(context->value(QStringLiteral("monitorId")).toString());
        setUploadOwner(&transfer, *context);
        context.reset(); // as in filesGet
        fileTransferManager()->addTransfer(transfer, KRFileTransferManager::Upload);
    } catch (...) {
        const auto [name, reason] = describeCurrentException();
        KR_LOG_ERROR(QStringLiteral("Exception caught. Name = %1, Reason = %2").arg(name, reason));
    }
}

// The list form of fileGet with the same checks for each element. A refused element is skipped and
// the rest go on: of four orders, one for another subscription and one already processed, two
// uploads remain. These are queued in one call, after the file monitor has been told of them.
void KRServiceManager::filesGet(const QVariantList& fileGetInfos)
{
    try {
        std::optional<QVariantMap> context = fileTransferManager()->getCurrentUploadContext();
        if (!context)
            return;
        // Read once before the loop, as each element is compared with the same session and joined
        // to the same folder.
        const QString sessionId = context->value(QStringLiteral("subscriptionId")).toString();
        const QString localPath = context->value(QStringLiteral("localPath")).toString();
        // Uploads and monitor entries are filled side by side, one of each per accepted order, so
        // either both are empty or neither is.
        QList<KRFileTransferInformation> uploads;
        QVariantList monitorEntries;
        uploads.reserve(fileGetInfos.size());
        monitorEntries.reserve(fileGetInfos.size());
        for (const QVariant& element : fileGetInfos) {
            const FileGetInfo order = FileGetInfo::fileGetInfoWithDictionary(element.toMap());
            if (order.subscriptionId().compare(sessionId, Qt::CaseInsensitive) != 0)
                continue;
            const QString filePath = pushedFilePath(localPath, order.relpath());
            if (filePath.isNull()) {
                KR_LOG_ERROR(QStringLiteral("Refusing to upload %1 of subscription %2: the path leaves the folder")
                                 .arg(order.relpath(), order.subscriptionId()));
                continue;
            }
            const QString local = NSCatFileManager::convertFromWindowsLegalPath(order.relpath());
            if (holdsFile(*context, QStringLiteral("filesAlreadyProcessed"), local)) {
                KR_LOG_WARN(QStringLiteral("File %1 was already processed. Do not add it again.").arg(filePath));
                continue;
            }
            KR_LOG_DEBUG(QStringLiteral("filePath = %1").arg(filePath));

            KRFileTransferInformation transfer;
            transfer.setFileGetInfo(order);
            transfer.setTransferOperation(KRFileTransferInformation::Upload);
            transfer.setFilePath(filePath);
            transfer.setShareId(context->value(QStringLiteral("shareId")).toString());
            transfer.setMonitorId(context->value(QStringLiteral("monitorId")).toString());
            setUploadOwner(&transfer, *context);
            uploads.append(transfer);

            // The monitor is given the converted path, not the appliance's spelling, along with
            // the order's URL and transaction.
            monitorEntries.append(QVariantMap{
                {QStringLiteral("url"), order.liaisonUrl()},
                {QStringLiteral("subscriptionId"), order.subscriptionId()},
                {QStringLiteral("transaction"), order.transaction()},
                {QStringLiteral("relPath"), local},
            });
        }
        // The context shares the manager's tables of files: held while the files are
        // queued (and marked processed), it would make each mark copy the whole table.
        context.reset();
        // The monitor hears of the files before they are queued, so the order of these two calls
        // keeps it ahead of the transfers. Without a monitor the uploads are queued all the same.
        if (!monitorEntries.isEmpty() && m_fileMonitor)
            m_fileMonitor->filesGet(monitorEntries);
        if (!uploads.isEmpty())
            fileTransferManager()->addTransfers(uploads, KRFileTransferManager::Upload);
    } catch (...) {
        const auto [name, reason] = describeCurrentException();
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.").arg(name, reason));
    }
}

// ---------------------------------------------------------------- downloads

namespace {

// Where the download handlers look things up, and what one order has looked up already,
// by subscription id and share id.
struct DownloadLookups {
    // The three functions reach back into the service manager, which makeDownload, a free
    // function, cannot do by itself.
    std::function<std::optional<SubscriptionInfo>(const QString&)> subscriptionFor;
    std::function<std::optional<ShareInfo>(const QString&)> shareFor;
    std::function<std::optional<KRMonitoredFolder>(const QString&)> folderFor;
    // Only successful lookups are stored in these maps. A subscription, share or folder that was
    // not found is looked up again at the next entry, so one that appears while a long order runs
    // is still picked up.
    QMap<QString, SubscriptionInfo> subscriptions;
    QMap<QString, KRMonitoredFolder> folders;
    QMap<QString, ShareInfo> shares;
};

// The transfer of one put order; none when it is refused.
std::optional<KRFileTransferInformation> makeDownload(const FilePutInfo& order, DownloadLookups& lookups, bool listForm);

// The most a restore order may take on disk: what all kept orders together may take is
// bounded, so that an appliance cannot fill the disk with one order or with many.
// How many starts of the service ask again for one file before the user is told it was
// not restored: an appliance that never answers keeps no order for ever.
constexpr int kMostAsksForAFile = 5;

quint64 orderByteLimit(const QString& folder)
{
    return KRRestoreOrder::byteLimitIn(folder);
}

} // namespace

// Builds lookups with empty maps. The lambdas capture this, so the macro works only inside a
// member function, and the manager has to outlive whatever holds the result. Without a file
// monitor the folder lookup finds nothing.
#define KR_DOWNLOAD_LOOKUPS                                                                                 \
    DownloadLookups{                                                                                        \
        [this](const QString& id) { return subscriptionForId(id); },                                      \
        [this](const QString& id) { return shareForId(id); },                                             \
        [this](const QString& id) -> std::optional<KRMonitoredFolder> {                                    \
            return m_fileMonitor ? m_fileMonitor->getFolderWithSubscriptionId(id) : std::nullopt;          \
        },                                                                                                  \
        {}, {}, {}}

// Restores a single file. Unlike filesPut it writes no order file and hands the transfer straight
// to the manager, so resumeRestoreOrders has nothing to take up if the service ends before the
// transfer is done.
void KRServiceManager::filePut(const QString& subscriptionId, const QString& relpath, const QVariantMap& fileAttributes,
                               const QString& liaisonUrl)
{
    try {
        FilePutInfo order;
        order.setSubscriptionId(subscriptionId);
        order.setRelpath(relpath);
        order.setLiaisonUrl(liaisonUrl);
        // The attributes become the version information from which makeDownload reads the date
        // and, for a save-as order, the transaction that must match a pending restore.
        order.setVersionInfo(VersionInfo::versionInfoWithDictionary(fileAttributes));
        DownloadLookups lookups = KR_DOWNLOAD_LOOKUPS;
        // The last argument marks the single form; it only changes the wording of the warning
        // about a missing share.
        if (const std::optional<KRFileTransferInformation> transfer = makeDownload(order, lookups, false))
            fileTransferManager()->addTransfer(*transfer, KRFileTransferManager::Download);
    } catch (...) {
        const auto [name, reason] = describeCurrentException();
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.").arg(name, reason));
    }
}

void KRServiceManager::filesPut(const QVariantList& filePutInfos)
{
    // Kept on disk as the polling thread keeps a long order, and carried out the same way.
    QString reason;
    // The folder decides both where the order is written and how many bytes it may take, so the
    // limit is worked out for the very folder the writer gets.
    const QString folder = KRRestoreOrder::folder();
    const std::unique_ptr<KRRestoreOrder::Writer> writer =
        KRRestoreOrder::Writer::create(folder, orderByteLimit(folder), &reason);
    if (!writer) {
        KR_LOG_ERROR(QStringLiteral("A restore order of %1 files cannot be kept: %2").arg(filePutInfos.size()).arg(reason));
        tellRestoreStopped(QString());
        return;
    }
    for (const QVariant& element : filePutInfos) {
        // The list is taken whole or not at all: when one element cannot be written, the method
        // returns before commit, and no part of the list is queued. The user gets the general
        // message, as no folder has been looked up yet.
        if (!writer->append(element)) {
            KR_LOG_ERROR(writer->reason());
            tellRestoreStopped(QString());
            return;
        }
    }
    // Only commit yields a path to go on with; a null one means the order could not be completed,
    // and the writer's reason says why.
    const QString path = writer->commit();
    if (path.isNull()) {
        KR_LOG_ERROR(writer->reason());
        tellRestoreStopped(QString());
        return;
    }
    filesPutFromOrder(path);
}

// Opens a finished order file, labels it with what a later session needs, and queues it. Both
// filesPut and orders already written to the folder can come in by this way, as only the path is
// needed.
void KRServiceManager::filesPutFromOrder(const QString& orderPath)
{
    try {
        // Only an order of the service's own folder.
        if (QFileInfo(orderPath).absolutePath() != KRRestoreOrder::folder()) {
            KR_LOG_ERROR(QStringLiteral("Refusing the restore order %1: not in the restores folder").arg(orderPath));
            return;
        }
        QString reason;
        const std::shared_ptr<KRRestoreOrder> order = KRRestoreOrder::open(orderPath, &reason);
        if (!order) {
            // An order that cannot be opened is deleted, otherwise resumeRestoreOrders would come
            // upon it again and tell the user of the same failure each time.
            KR_LOG_ERROR(reason);
            ::unlink(QFile::encodeName(orderPath).constData());
            tellRestoreStopped(QString());
            return;
        }
        // What a later session needs to find the order again and to name it to the user.
        QVariantMap info;
        // Without a connected device the serial stays out, and resumeRestoreOrders then treats the
        // order as one that may go on with whichever appliance is connected.
        if (const std::optional<KRKavroConfiguration> device = getConnectedDevice())
            info.insert(QStringLiteral("serial"), device->getSerial());
        QVariant first;
        quint64 index = 0;
        // A second reader looks at the first entry, because next moves a reader on; the order that
        // is queued below has not been advanced. The first entry stands for the whole order here:
        // its subscription and folder become the order's labels.
        if (std::shared_ptr<KRRestoreOrder> reader = KRRestoreOrder::open(orderPath, nullptr); reader && reader->next(&first, &index)) {
            const QString subscriptionId = first.toMap().value(QStringLiteral("subscriptionId")).toString();
            info.insert(QStringLiteral("subscriptionId"), subscriptionId);
            if (const std::optional<SubscriptionInfo> subscription = subscriptionForId(subscriptionId))
                info.insert(QStringLiteral("folderPath"), subscription->getLocalPath());
            const FilePutInfo put = FilePutInfo::filePutInfoWithDictionary(first.toMap());
            // In a save-as entry the subscription id field holds the destination path, so it is
            // converted like a path and used as the folder name.
            if (put.isSaveAs()) {
                // Named to the user by its place; an answer to an order's ask for one of its
                // files again is kept under that order's subscription, with its mark.
                const QString destination = NSCatFileManager::convertFromWindowsLegalPath(subscriptionId);
                info.insert(QStringLiteral("folderPath"), destination);
                // The transaction and the destination together identify the ask. An empty mark
                // means that no order asked for this file again, and the labels set above stay as
                // they are.
                const KRPendingRestores::AskedBy askedBy = KRPendingRestores::getInstance()->askedBy(
                    put.versionInfo() ? put.versionInfo()->getTransaction() : QString(), destination);
                if (!askedBy.mark.isEmpty()) {
                    info.insert(QStringLiteral("subscriptionId"), askedBy.subscriptionId);
                    // This key tells resumeRestoreOrders that the order is only an answer. If it
                    // is cut short it is dropped there, and the order that asked puts the question
                    // again.
                    info.insert(KRRestoreOrderSource::kAnswersMarkKey, askedBy.mark);
                }
            }
        }
        // The labels go in before the order is queued, since from then on the transfer thread
        // works with it, and an end of the service must find them on the order.
        order->setInfo(info);
        queueRestoreOrder(order, false);
    } catch (...) {
        const auto [name, reason] = describeCurrentException();
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.").arg(name, reason));
    }
}

// Tells the log and the user of an order that was refused for its size. When the subscription is
// unknown the folder path stays empty, and the user gets the general failure message in place of
// one naming the folder.
void KRServiceManager::filesPutTooLarge(const QString& subscriptionId, qint64 count)
{
    const std::optional<SubscriptionInfo> subscription = subscriptionForId(subscriptionId);
    const QString folderPath = subscription ? subscription->getLocalPath() : QString();
    KR_LOG_ERROR(QStringLiteral("The appliance's restore order for %1 (subscription %2) was refused whole after %3 files: "
                                "it is larger than the service may keep. Nothing of it was restored.")
                     .arg(folderPath.isEmpty() ? QStringLiteral("an unknown folder") : folderPath, subscriptionId)
                     .arg(count));
    tellRestoreStopped(folderPath);
}

// Hands an opened order to the transfer manager as a source that makes one transfer per entry when
// asked for it, so a long order is never turned into records all at once.
void KRServiceManager::queueRestoreOrder(const std::shared_ptr<KRRestoreOrder>& order, bool resumed)
{
    // The order's lookups are made on the transfer thread, as it comes to each put order.
    auto lookups = std::make_shared<DownloadLookups>(KR_DOWNLOAD_LOOKUPS);
    auto source = std::make_shared<KRRestoreOrderSource>(order, [lookups](const QVariant& entry) {
        return makeDownload(FilePutInfo::filePutInfoWithDictionary(entry.toMap()), *lookups, true);
    });
    // When the manager does not take the source, the order file is left on disk, where
    // resumeRestoreOrders finds it. The user is not told, as the restore is only delayed.
    if (!fileTransferManager()->addRestoreOrder(source)) {
        KR_LOG_WARN(QStringLiteral("No transfer thread takes the restore order %1: it waits for the next session.")
                        .arg(order->path()));
        return;
    }
    // Resumed orders count only what is left: with 10 files of which 4 are done, the line reads "6
    // of 10 files to go".
    KR_LOG_INFO(QStringLiteral("%1 the restore order %2: %3 of %4 files to go.")
                    .arg(resumed ? QStringLiteral("Resuming") : QStringLiteral("Queued"), order->path())
                    .arg(order->count() - order->doneCount())
                    .arg(order->count()));
}

// Walks through the order files on disk for the appliance with this serial. Each is left for
// another appliance, removed, or queued again; a file that cannot be opened is deleted and the
// user is told, and the loop goes on with the next.
void KRServiceManager::resumeRestoreOrders(const QString& serial)
{
    for (const QString& path : KRRestoreOrder::ordersIn(KRRestoreOrder::folder())) {
        QString reason;
        const std::shared_ptr<KRRestoreOrder> order = KRRestoreOrder::open(path, &reason);
        if (!order) {
            KR_LOG_ERROR(reason);
            ::unlink(QFile::encodeName(path).constData());
            tellRestoreStopped(QString());
            continue;
        }
        // These are the labels filesPutFromOrder stored; a label that was never set reads as an
        // empty string, and the checks below let such an order pass.
        const QVariantMap info = order->info();
        const QString orderSerial = info.value(QStringLiteral("serial")).toString();
        // Another appliance's order waits for a session with it.
        if (!orderSerial.isEmpty() && orderSerial.compare(serial, Qt::CaseInsensitive) != 0)
            continue;
        // An answer to another order's ask: that order asks again, as its mark still says.
        if (!info.value(KRRestoreOrderSource::kAnswersMarkKey).toString().isEmpty()) {
            KR_LOG_INFO(QStringLiteral("The restore order %1 answered an ask cut short: its file is asked for again.")
                            .arg(path));
            // The user is not told here, because the restore has not failed: the file is still
            // marked in the order that asked for it.
            order->remove();
            continue;
        }
        const QString subscriptionId = info.value(QStringLiteral("subscriptionId")).toString();
        const QString folderPath = info.value(QStringLiteral("folderPath")).toString();
        // The subscription may have been removed since the order was kept. Its entries would then
        // be refused one by one in makeDownload, so the order is ended here with a single message.
        if (!subscriptionId.isEmpty() && !subscriptionForId(subscriptionId)) {
            KR_LOG_ERROR(QStringLiteral("The restore into %1 cannot go on: the appliance no longer has its subscription %2.")
                             .arg(folderPath, subscriptionId));
            order->remove();
            tellRestoreStopped(folderPath);
            continue;
        }
        // With no unfinished claim the call still matters, since files marked at an earlier start
        // may be waiting for their answer.
        askAgainForUnfinished(order, order->unfinishedClaim().value_or(KRRestoreOrder::kNoClaim));
        queueRestoreOrder(order, true);
    }
}

// Works in two steps: the claimed entry is first turned into a mark on the order, then each mark,
// new or old, is sent to the appliance as a request for that file. The new content comes back
// later as a save-as order, not through this one.
void KRServiceManager::askAgainForUnfinished(const std::shared_ptr<KRRestoreOrder>& order, quint64 claim)
{
    // The transfer that was under way when the service ended has used its one-time URL,
    // or may have: the file is asked for again by itself, as a user restores one version
    // to a place, in the name of the folder's owner. Its mark keeps it asked for until the
    // answer's transfer ends, across any number of ends of the service.
    if (claim != KRRestoreOrder::kNoClaim) {
        QVariant entry;
        quint64 index = 0;
        // Reads forward until the claimed entry is reached. With claim 3, the entries before 3 are
        // passed over and the loop stops with entry and index both at 3.
        while (order->next(&entry, &index) && index < claim) {
        }
        // The index is compared once more because the loop also ends when the order runs out: with
        // claim 7 and a last index of 5 there is no entry to ask for.
        if (index == claim && !order->askAgain(claim, entry))
            tellRestoreStopped(order->info().value(QStringLiteral("folderPath")).toString());
    }
    for (const KRRestoreOrder::AskedAgain& asked : order->askedAgain()) {
        const FilePutInfo put = FilePutInfo::filePutInfoWithDictionary(asked.entry.toMap());
        DownloadLookups lookups = KR_DOWNLOAD_LOOKUPS;
        // This transfer is not queued. It is built for its checks and for what it works out, the
        // full path on disk and the owner and group, which the pending restore needs.
        const std::optional<KRFileTransferInformation> transfer = makeDownload(put, lookups, true);
        const std::optional<SubscriptionInfo> subscription = subscriptionForId(put.subscriptionId());
        // noteAsked stands last so that an ask is noted only when the other conditions allow it. A
        // mark with 4 asks may still go on, one with 5 is given up.
        if (!transfer || !subscription || put.isSaveAs() || asked.asks >= kMostAsksForAFile
            || !KRRestoreOrder::noteAsked(asked)) {
            KR_LOG_WARN(QStringLiteral("The file restored when the service ended cannot be asked for again: %1")
                            .arg(put.relpath()));
            // The full path is shown when it could be worked out, otherwise the relative path of
            // the order. The mark is then dropped, so the file is not tried again and the user is
            // told only once.
            tellRestoreStopped(transfer ? transfer->filePath() : put.relpath());
            KRRestoreOrder::dropMark(asked.markPath);
            continue;
        }
        const QString transaction = put.versionInfo() ? put.versionInfo()->getTransaction() : QString();
        // Registered before the request is sent: the answer is a save-as order, and makeDownload
        // refuses one whose transaction and destination match no pending restore. The mark and
        // subscription go along so that filesPutFromOrder can tie the answer to this order.
        KRPendingRestores::getInstance()->addRestore(transaction, transfer->filePath(), transfer->ownerId(),
                                                     transfer->groupId(), {asked.markPath, put.subscriptionId()});
        // The parameters are told apart by position: share id, full destination path, relative
        // path. The transaction comes last because it may be absent, and leaving it out moves none
        // of the others.
        QVariantList params{subscription->getShareId(), transfer->filePath(), put.relpath()};
        if (!transaction.isNull())
            params.append(transaction);
        KR_LOG_INFO(QStringLiteral("Asking again for %1, whose restore the service's end cut short.").arg(transfer->filePath()));
        clientWorker()->addWork(KRWorkCapsule::workCapsuleWithMethodName(kMethodGetFiles, params, KRWorkCapsule::kPriorityHigh));
    }
}

// Adds the one activity that tells the user a restore has ended. With a path the activity names
// it; an empty path, used where the folder cannot be known, gives a general one without arguments.
void KRServiceManager::tellRestoreStopped(const QString& folderPath)
{
    // The activities the restore has: the folder's restore failed; the user restores it
    // again (or a part of it) as before.
    activityManager()->addActivity(
        folderPath.isEmpty()
            ? KRActivityInfo::activityInfoWithClassId(Activity_FailedToDownloadFolder, QVariantList(), true)
            : KRActivityInfo::activityInfoWithClassId(Activity_FileRestoreFailed, QVariantList{folderPath}, true));
}
#undef KR_DOWNLOAD_LOOKUPS

namespace {

// Checks one put order and fills in its transfer, or logs why not and returns none. A save-as
// order needs a matching pending restore; any other needs a known subscription and share and a
// path that stays within the folder. It runs on the transfer thread for kept orders, with lookups
// carrying over from entry to entry.
std::optional<KRFileTransferInformation> makeDownload(const FilePutInfo& order, DownloadLookups& lookups, bool listForm)
{
    KRFileTransferInformation transfer;
    transfer.setFilePutInfo(order);
    transfer.setTransferOperation(KRFileTransferInformation::Download);
    const QDateTime addedDate = versionDate(order);

    if (order.isSaveAs()) {
        // The appliance names the destination itself: only a restore a user asked for, to
        // that very place, is carried out, and with that user's rights.
        const QString destination = NSCatFileManager::convertFromWindowsLegalPath(order.subscriptionId());
        // A missing version leaves the transaction null, and the pending restore is then looked up
        // with that null value and the destination.
        const QString transaction = order.versionInfo() ? order.versionInfo()->getTransaction() : QString();
        std::optional<KRPendingRestores::Requester> requester;
        // Only a plain absolute path: no "." or ".." that a link could turn elsewhere.
        if (destination.startsWith(QLatin1Char('/')) && QDir::cleanPath(destination) == destination)
            requester = KRPendingRestores::getInstance()->takeRestore(transaction, destination);
        // The requester stays empty in two cases, a destination that is not a plain absolute path
        // and one nobody asked for. "/home/u/../v/a.txt" cleans to "/home/v/a.txt", differs from
        // what was sent, and is refused; so is a path with a trailing slash.
        if (!requester) {
            KR_LOG_ERROR(QStringLiteral("Refusing the save-as order for %1: no restore to that place was asked for.")
                             .arg(order.subscriptionId()));
            return std::nullopt;
        }
        transfer.setFilePath(destination);
        // User and group come from the pending restore. A save-as transfer gets no share,
        // subscription type or permissions, since the order names no subscription.
        transfer.setOwnerId(requester->uid);
        transfer.setGroupId(requester->gid);
        transfer.setAddedDate(addedDate);
        return transfer;
    }
    const QString subscriptionId = order.subscriptionId();
    std::optional<SubscriptionInfo> subscription;
    // A null id is not looked up at all and falls through to the warning below.
    if (!subscriptionId.isNull()) {
        if (lookups.subscriptions.contains(subscriptionId))
            subscription = lookups.subscriptions.value(subscriptionId);
        else if ((subscription = lookups.subscriptionFor(subscriptionId)))
            lookups.subscriptions.insert(subscriptionId, *subscription);
    }
    if (!subscription) {
        KR_LOG_WARN(QStringLiteral("Cannot get subscriptionInfo for subscriptionId = %1 and relpath = %2. Skipping this file.")
                        .arg(subscriptionId, order.relpath()));
        return std::nullopt;
    }
    // The share is found through the subscription, so the subscription has to be settled first.
    // Entries of different subscriptions on one share use the same stored record.
    const QString shareId = subscription->getShareId();
    std::optional<ShareInfo> share;
    if (lookups.shares.contains(shareId))
        share = lookups.shares.value(shareId);
    else if ((share = lookups.shareFor(shareId)))
        lookups.shares.insert(shareId, *share);
    if (!share) {
        if (listForm)
            KR_LOG_WARN(QStringLiteral("Cannot get shareInfo for shareId = %1. Skipping this file.").arg(shareId));
        else
            KR_LOG_WARN(QStringLiteral("Cannot get shareInfo for subscriptionId = %1 and relpath = %2. Skipping this file.")
                            .arg(subscriptionId, order.relpath()));
        return std::nullopt;
    }
    // A folder record the monitor daemon does not have is asked for again next time.
    std::optional<KRMonitoredFolder> folder;
    if (lookups.folders.contains(subscriptionId))
        folder = lookups.folders.value(subscriptionId);
    else if ((folder = lookups.folderFor(subscriptionId)))
        lookups.folders.insert(subscriptionId, *folder);
    // The folder is the one chosen on this computer, which the monitor daemon watches.
    // Without its record the order has no volume, and nothing is written.
    const QString filePath = joinedPushedPath(folder ? folder->getPath() : subscription->getLocalPath(), order.relpath());
    if (filePath.isNull()) {
        KR_LOG_ERROR(QStringLiteral("Refusing to download %1 of subscription %2: the path leaves the folder")
                         .arg(order.relpath(), subscriptionId));
        return std::nullopt;
    }
    if (folder) {
        // An invalid owner would convert to 0, which is root's id, so the field is set only when
        // the record has a value. The group below is handled the same way.
        if (folder->getOwnerId().isValid())
            transfer.setOwnerId(folder->getOwnerId().toUInt());
        if (folder->getGroupId().isValid())
            transfer.setGroupId(folder->getGroupId().toUInt());
        transfer.setMountName(folder->getMountName());
    }
    transfer.setFilePath(filePath);
    transfer.setSubscriptionType(subscription->getType());
    transfer.setShareId(share->getId());
    transfer.setShareType(share->getShareType());
    transfer.setSharePermissions(share->getSharePermission());
    // This is the version's date from the appliance, not the time of queueing that deletes and
    // uploads carry, and it may be invalid when the order has none.
    transfer.setAddedDate(addedDate);
    return transfer;
}

} // namespace

// ---------------------------------------------------------------- listings, completions, pacing

void KRServiceManager::fileList(const QString& monitorId, const QString& relpath, const QVariant& token,
                                const QVariantList& list)
{
    try {
        // The listing is passed on unchanged; matching monitor id and token to a waiting request
        // is left to the proxy.
        KRClientProxy::getInstance()->fileList(monitorId, relpath, token, list);
    } catch (...) {
        const auto [name, reason] = describeCurrentException();
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.").arg(name, reason));
    }
}

void KRServiceManager::setCompletedFilesList(const QVariant& first, const QVariant& completedFiles)
{
    Q_UNUSED(first);
    // The first argument has no effect, and both calls end in the same handling.
    setCompletedFiles(completedFiles);
}

// Takes the appliance's word that files are done. One pass over the list gathers the monitor
// entries, the user's activities, the thumbnail requests and the completed paths; after it each
// group is handed over in one call, and empty groups are skipped.
void KRServiceManager::setCompletedFiles(const QVariant& completedFiles)
{
    try {
        const QVariantList entries = completedFiles.toList();
        KR_LOG_DEBUG(QStringLiteral("Received setCompletedFiles list:%1")
                         .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(entries)).toJson(QJsonDocument::Compact))));
        std::optional<QVariantMap> context = fileTransferManager()->getCurrentUploadContext();
        if (!context)
            return;
        // Taken once, so the activities of one list carry the same time.
        const QDateTime timeStamp = Clock::now();
        const QString monitorId = context->value(QStringLiteral("monitorId")).toString();
        const QString localPath = context->value(QStringLiteral("localPath")).toString();
        const QString shareId = context->value(QStringLiteral("shareId")).toString();
        bool ownerKnown = false;
        // The owner decides who sees the activities. The flag is kept apart from the number
        // because 0 is a valid user id.
        const quint32 owner = context->value(QStringLiteral("ownerId")).toUInt(&ownerKnown);

        QVariantList monitorEntries;
        QStringList completed;
        QSet<QString> seen;
        QList<KRActivityInfo> activities;
        QVariantList imageRequests;
        for (const QVariant& element : entries) {
            const QVariantMap entry = element.toMap();
            const QVariant changeType = entry.value(QStringLiteral("changeType"));
            const QString entryMonitorId = entry.value(QStringLiteral("monId")).toString();
            const QString relpath = entry.value(QStringLiteral("relPath")).toString();
            const QString local = NSCatFileManager::convertFromWindowsLegalPath(relpath);
            // Entries of another monitor are skipped without a log line. The comparison is exact,
            // unlike that of subscription ids, which ignores letter case.
            if (entryMonitorId != monitorId)
                continue;
            const QString fullPath = pushedFilePath(localPath, relpath);
            if (fullPath.isNull())
                continue;
            // Catches files completed by an earlier list in this session.
            if (holdsFile(*context, QStringLiteral("filesCompleted"), local)) {
                KR_LOG_WARN(QStringLiteral("File with relpath %1 was completed. Don't set it again.").arg(relpath));
                continue;
            }
            // Catches a file named twice within this list. The context is a snapshot from before
            // the loop, so filesCompleted cannot show the first mention; without the set the file
            // would get two activities and two monitor entries.
            if (seen.contains(local))
                continue;
            seen.insert(local);

            // The monitor knows the file by the name on disk, whichever normal form it has.
            const QString folderPrefix = localPath.endsWith(QLatin1Char('/')) ? localPath : localPath + QLatin1Char('/');
            // With the folder "/home/u/Docs" the prefix is "/home/u/Docs/", 13 characters, and
            // "/home/u/Docs/a/b.txt" gives "a/b.txt". The added slash keeps the result from
            // starting with one. If the full path does not begin with the prefix, the converted
            // relative path is used.
            const QString onDisk = fullPath.startsWith(folderPrefix) ? fullPath.mid(folderPrefix.size()) : local;
            monitorEntries.append(QVariantMap{
                {QStringLiteral("monId"), entryMonitorId},
                {QStringLiteral("relPath"), onDisk},
                {QStringLiteral("changeType"), changeType},
            });
            // The completed list holds the converted path, not the name on disk, because holdsFile
            // looks files up by that form.
            completed.append(local);

            QString activityClass;
            // The change type decides only about activities and thumbnails. A type without a case
            // here, or one that is no number and so reads as 0, shows the user nothing, yet the
            // file still goes to the monitor and counts as completed.
            switch (changeType.toInt()) {
            case 1:
            case 2: {
                activityClass = Activity_FileBackedUp;
                int composer = -1;
                // A thumbnail is asked for only when the format is supported and this session has
                // processed the file. isFileSupported also fills in the composer, so it has to run
                // before the request is built.
                if (KRSupportedImages::getInstance()->isFileSupported(fullPath, &composer)
                    && holdsFile(*context, QStringLiteral("filesAlreadyProcessed"), local)) {
                    KRImageRequestInfo request;
                    request.setFilePath(fullPath);
                    request.setShareId(shareId);
                    request.setRelpath(relpath);
                    request.setThumbnailComposer(composer);
                    imageRequests.append(codableVariant(request));
                }
                break;
            }
            case 3:
                activityClass = Activity_FileDeleted;
                break;
            case 5:
                activityClass = Activity_FileChangedAttributes;
                break;
            default:
                break;
            }
            // The class stays null for change types without an activity, which keeps them out of
            // the user's list.
            if (!activityClass.isNull())
                activities.append(
                    KRActivityInfo::activityInfoWithClassId(activityClass, timeStamp, fullPath, QString(), false));
        }
        context.reset(); // as in filesGet: marking the files completed copies nothing
        if (!monitorEntries.isEmpty() && m_fileMonitor)
            m_fileMonitor->setCompletedFiles(monitorEntries);
        // With a known owner the activities are addressed to that user; otherwise no audience is
        // given.
        if (!activities.isEmpty())
            activityManager()->addActivities(
                activities, ownerKnown ? std::optional<qint64>(KRActivityAudience::ofUser(owner)) : std::nullopt);
        if (!imageRequests.isEmpty())
            statusBarManager()->addImageRequests(imageRequests);
        // Marking comes last. If a step before it throws, the files are not marked completed, and
        // the same list sent again is worked through once more instead of being skipped.
        if (!completed.isEmpty())
            fileTransferManager()->updateWithCompletedFiles(completed);
    } catch (...) {
        const auto [name, reason] = describeCurrentException();
        KR_LOG_ERROR(QStringLiteral("Exception caught. Exception name = %1. Exception reason = %2.").arg(name, reason));
    }
}

void KRServiceManager::getChanges(qint32 batchSize)
{
    // Only the number is passed on to the transfer manager; the call itself collects no changes
    // and gives nothing back.
    fileTransferManager()->setCurrentNumberOfChanges(batchSize);
}

// The appliance's attribute and thumbnail orders have no effect here.
void KRServiceManager::fileGetThumbnail(const QString& subscriptionId, const QString& relpath, qint32 width,
                                        qint32 height)
{
    KR_LOG_DEBUG(QStringLiteral("Ignoring fileGetThumbnail for %1 of subscription %2").arg(relpath, subscriptionId));
}

void KRServiceManager::fileSetAttrs(const QString& subscriptionId, const QString& relpath,
                                    const QVariantMap& fileAttributes)
{
    KR_LOG_DEBUG(QStringLiteral("Ignoring fileSetAttrs for %1 of subscription %2").arg(relpath, subscriptionId));
}
