/*
 * Turns byte counts reported file by file into progress per folder, archives it, and passes it to
 * the client and the activity list. The record map exists only between start and stop; outside
 * that span the methods that change records store nothing. For one folder the expected order is
 * addSubscription, setFolderSize once an upload's size is known, newFileTransferForSubscription
 * before a file's progress reports, and finally checkAndSendFolderTransferCompletedNotification.
 * One recursive mutex guards the map, the session fields and the link counts, so a method holding
 * it may call another that takes it. The client and the activity manager are called outside that
 * lock.
 */
#include "service/transfer/KRFolderTransferManager.h"

#include "core/records/KRActivityInfo.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "service/core/KRActivityManager.h"
#include "service/core/KRClientBridge.h"
#include "service/core/KRServiceDataStore.h"
#include "core/util/KRStoreFile.h"

#include <QFile>
#include <mutex>

KR_DEFINE_LOGGER("KRFolderTransferManager")

namespace {

// Runs the call only while a client bridge exists; otherwise the notification is dropped, not
// queued.
template <typename Call>
void tellClient(Call call)
{
    if (const auto bridge = KRClientBridge::clientBridge())
        call(*bridge);
}

// A nil number counts as 0, as it always has for these records.
quint64 bytesOf(const QVariant& number)
{
    return number.isValid() ? number.toULongLong() : 0;
}

// The archive's root: subscription id to record; false for anything else.
bool transfersFromVariant(const QVariant& root, QMap<QString, KRFolderTransferInformation>* transfers)
{
    if (root.metaType().id() != QMetaType::QVariantMap)
        return false;
    const QVariantMap stored = root.toMap();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const KRFolderTransferInformation* info = codableFromVariant<KRFolderTransferInformation>(it.value());
        if (!info)
            return false;
        transfers->insert(it.key(), *info);
    }
    return true;
}

} // namespace

KRFolderTransferManager* KRFolderTransferManager::getInstance()
{
    // The lock makes the first call create a single instance even when threads race for it; the
    // instance is not deleted here.
    static std::mutex creationLock;
    static KRFolderTransferManager* instance = nullptr;
    std::lock_guard guard(creationLock);
    if (!instance)
        instance = new KRFolderTransferManager();
    return instance;
}

bool KRFolderTransferManager::isUploadRecord(const KRFolderTransferInformation& info)
{
    // A record without a type counts as an upload, as it always has.
    return info.getOperationType().toInt() == Upload;
}

// The session fields are set under the lock and load then takes it again, reading the path and the
// new-session flag from them.
void KRFolderTransferManager::start(const QString& historyPath, const QString& dromoId, bool newSession)
{
    {
        std::lock_guard guard(m_lock);
        m_historyPath = historyPath;
        m_dromoId = dromoId;
        m_newSession = newSession;
        // A negative time makes the first progress report of the session save at once instead of
        // waiting out the interval.
        m_lastProgressSave = -1;
    }
    load();
}

void KRFolderTransferManager::stop()
{
    std::lock_guard guard(m_lock);
    // Saving has to come first: the archive path is built from the serial and the folder cleared
    // below, and the map is dropped last.
    saveLocked();
    m_dromoId = QString();
    m_historyPath = QString();
    m_folderTransfers.reset();
}

// Callers in this class already hold the lock, which works because the mutex is recursive. A null
// result means that nothing is read or written.
QString KRFolderTransferManager::archivePath() const
{
    std::lock_guard guard(m_lock);
    // The serial comes from the appliance: it names a file and must not lead elsewhere.
    if (m_dromoId.isEmpty() || m_dromoId.contains(QLatin1Char('/')) || m_dromoId.contains(QChar(0)))
        return QString();
    QString folder = m_historyPath;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // All three parts are filled in by one arg call, so a "%2" inside the folder's name is not
    // taken for a placeholder. Folder "/a/History" and serial "S1" give
    // "/a/History/FolderTransferInfoS1.data".
    return QStringLiteral("%1%2%3.data").arg(folder, QStringLiteral("FolderTransferInfo"), m_dromoId);
}

// Leaves a map in place in every case, if only an empty one. Without a usable path, progress is
// still tracked in memory.
void KRFolderTransferManager::load()
{
    std::lock_guard guard(m_lock);
    const QString path = archivePath();
    m_folderTransfers.reset();
    if (path.isNull() && !m_dromoId.isNull())
        KR_LOG_ERROR(QStringLiteral("The appliance serial %1 cannot name a file; folder progress is not archived").arg(m_dromoId));

    QMap<QString, KRFolderTransferInformation> transfers;
    if (m_newSession) {
        KR_LOG_INFO(QStringLiteral("FolderTransferManager HAS A NEW session. All archived data at path %1 will be deleted.").arg(path));
        if (!path.isNull())
            QFile::remove(path);
    } else {
        KR_LOG_INFO(QStringLiteral("FolderTransferManager HAS AN OLDER session. All archived data at path %1 will be kept.").arg(path));
        if (!path.isNull()) {
            // The archive holds local paths: it stays its owner's.
            KRStoreFile::restrictMode(path);
            QVariant root;
            // Only an archive that was read but has the wrong content is moved aside here; with
            // any other read result the session simply starts with no records.
            if (KRStoreFile::readSequential(path, &root) == KRStoreFile::ReadResult::Read
                && !transfersFromVariant(root, &transfers)) {
                transfers.clear();
                KRStoreFile::moveAside(path, QStringLiteral("not a folder transfer dictionary"));
            }
        }
    }
    m_folderTransfers = transfers;
}

void KRFolderTransferManager::save()
{
    std::lock_guard guard(m_lock);
    saveLocked();
}

// The caller must hold the lock. The whole map is written each time, so after a failed write,
// which is only logged, the next successful save catches up.
void KRFolderTransferManager::saveLocked()
{
    const QString path = archivePath();
    if (path.isNull() || !m_folderTransfers)
        return;
    QVariantMap root;
    for (auto it = m_folderTransfers->cbegin(); it != m_folderTransfers->cend(); ++it)
        root.insert(it.key(), codableVariant(it.value()));
    QString error;
    if (!KRStoreFile::writeSequential(path, root, &error))
        KR_LOG_ERROR(QStringLiteral("Could not save the folder transfer information to %1: %2").arg(path, error));
}

// The record is built, and the client told of an empty folder, before the lock is taken, so the
// look at the directory does not hold up progress reports. A record already stored under the same
// id is replaced.
void KRFolderTransferManager::addSubscription(const SubscriptionInfo& subscription, const ShareInfo& linkedShare)
{
    const bool download = subscription.getType() != 0;
    KRFolderTransferInformation info;
    info.setLocalPath(subscription.getLocalPath());
    info.setSubscriptionId(subscription.getId());
    info.setMonitorId(subscription.getMonitorId());
    info.setShareId(linkedShare.getId());
    info.setUserId(linkedShare.getLocalCreatorId());
    info.setOperationType(download ? Download : Upload);
    info.setLastTransferredBytes(quint64(0));
    info.setCompletedBytes(quint64(0));
    info.setChunkNr(0);

    if (download) {
        // A share's size is in kilobytes; a negative one is no size at all.
        const qint64 kilobytes = linkedShare.getSize();
        // A size of 3 becomes 3072 bytes; -1 becomes 0, which the next test treats as an empty
        // share that is complete from the outset.
        info.setFolderSize(quint64(kilobytes > 0 ? kilobytes : 0) * kShareSizeUnit);
        if (bytesOf(info.getFolderSize()) == 0) {
            const QDateTime now = Clock::now();
            info.setStartDate(now);
            info.setFinishDate(now);
            tellClient([&](KRClientBridge& client) { client.uploadProgressForFolder(info); });
        }
    } else {
        // The largest 64-bit value stands in until setFolderSize supplies a size, so the
        // comparisons with the completed bytes do not take the folder for finished too early.
        info.setFolderSize(kUnknownFolderSize);
        info.setIsFolderSizeCalculated(false);
        const QString path = subscription.getLocalPath();
        const uid_t user = KRServiceDataStore::getInstance()->getCurrentUserId();
        const bool ignoresOwnership = SystemInfo::volumeIgnoresOwnership(QFile::encodeName(path));
        if (NSCatFileManager::directorySizeIsZero(path, true, true, user, ignoresOwnership)) {
            const QDateTime now = Clock::now();
            info.setStartDate(now);
            info.setFinishDate(now);
            // Replacing the unknown size with 0 lets the completion check pass with 0 bytes
            // completed, since an empty folder has no contents to report.
            info.setFolderSize(quint64(0));
            tellClient([&](KRClientBridge& client) { client.uploadProgressForFolder(info); });
        }
    }

    std::lock_guard guard(m_lock);
    if (!m_folderTransfers)
        return;
    m_folderTransfers->insert(subscription.getId(), info);
    saveLocked();
}

// The count is kept apart from the records, so it needs no existing record and is not archived.
void KRFolderTransferManager::noteLinkRestoredAsFile(const QString& subscriptionId)
{
    std::lock_guard guard(m_lock);
    ++m_linksRestoredAsFiles[subscriptionId];
}

void KRFolderTransferManager::removeSubscription(const QString& subscriptionId)
{
    std::lock_guard guard(m_lock);
    // Dropped even when no map is loaded, so a later subscription with the same id does not
    // inherit the count.
    m_linksRestoredAsFiles.remove(subscriptionId);
    if (!m_folderTransfers)
        return;
    m_folderTransfers->remove(subscriptionId);
    saveLocked();
}

void KRFolderTransferManager::setFolderTransferInformation(const KRFolderTransferInformation& info,
                                                           const QString& subscriptionId)
{
    std::lock_guard guard(m_lock);
    if (!m_folderTransfers)
        return;
    m_folderTransfers->insert(subscriptionId, info);
    saveLocked();
}

// The client is told even if the record could not be stored because no map is loaded.
void KRFolderTransferManager::setFolderUploadTransferInformation(const KRFolderTransferInformation& info,
                                                                 const QString& subscriptionId)
{
    setFolderTransferInformation(info, subscriptionId);
    tellClient([&](KRClientBridge& client) { client.uploadProgressForFolder(info); });
}

std::optional<KRFolderTransferInformation> KRFolderTransferManager::getFolderTransferInformation(
    const QString& subscriptionId) const
{
    std::lock_guard guard(m_lock);
    if (!m_folderTransfers || !m_folderTransfers->contains(subscriptionId))
        return std::nullopt;
    return m_folderTransfers->value(subscriptionId).copy();
}

std::optional<KRFolderTransferInformation> KRFolderTransferManager::getFolderUploadTransferInformation(
    const QString& subscriptionId) const
{
    auto info = getFolderTransferInformation(subscriptionId);
    if (info && isUploadRecord(*info))
        return info;
    return std::nullopt;
}

std::optional<KRFolderTransferInformation> KRFolderTransferManager::getFolderDownloadTransferInformation(
    const QString& subscriptionId) const
{
    auto info = getFolderTransferInformation(subscriptionId);
    if (info && info->getOperationType().toInt() == Download)
        return info;
    return std::nullopt;
}

// A result of 0 is also the value of Upload, so a caller cannot tell a missing record from an
// upload here.
qint32 KRFolderTransferManager::getTransferTypeForSubscription(const QString& subscriptionId) const
{
    const auto info = getFolderTransferInformation(subscriptionId);
    return info ? info->getOperationType().toInt() : 0;
}

QList<KRFolderTransferInformation> KRFolderTransferManager::getFoldersTransferInformation() const
{
    std::lock_guard guard(m_lock);
    return m_folderTransfers ? m_folderTransfers->values() : QList<KRFolderTransferInformation>();
}

// The new size reaches the archive with the next save another method makes. A folder that this
// size completes is noticed only by the next progress report or completion check.
void KRFolderTransferManager::setFolderSize(quint64 folderSize, const QString& subscriptionId,
                                            const QVariant& isRealSize)
{
    std::lock_guard guard(m_lock);
    if (!m_folderTransfers || !m_folderTransfers->contains(subscriptionId))
        return;
    // A reference into the map, so it may be used only while the lock is held.
    KRFolderTransferInformation& info = (*m_folderTransfers)[subscriptionId];
    info.setFolderSize(folderSize);
    info.setIsFolderSizeCalculated(isRealSize);
}

void KRFolderTransferManager::newFileTransferForSubscription(const QString& subscriptionId)
{
    // Counted before the lookup, so files of unknown subscriptions count too. The number spans all
    // folders.
    ++m_filesTransferred;
    std::lock_guard guard(m_lock);
    if (!m_folderTransfers || !m_folderTransfers->contains(subscriptionId))
        return;
    (*m_folderTransfers)[subscriptionId].setLastTransferredBytes(quint64(0));
}

// A report gives the current file's running total, not an increment. The record is changed under
// the lock; the client hears of it afterwards, and only when one of the notification conditions
// held.
void KRFolderTransferManager::updateTransferInformationForSubscription(const QString& subscriptionId,
                                                                       const std::optional<quint64>& transferredBytesNow)
{
    if (!transferredBytesNow) {
        KR_LOG_ERROR(QStringLiteral("transferredBytes is nil for subscription %1!").arg(subscriptionId));
        return;
    }
    const quint64 bytesNow = *transferredBytesNow;
    // Updated in place: reports come with every buffer sent, and a copy of the record for
    // each of them cost more than the update. The client gets a copy when it is told.
    std::optional<KRFolderTransferInformation> told;
    bool upload = false;
    {
        std::lock_guard guard(m_lock);
        if (!m_folderTransfers || !m_folderTransfers->contains(subscriptionId)) {
            KR_LOG_ERROR(QStringLiteral("folderTransferInfo is nil for subscriptionId %1!").arg(subscriptionId));
            return;
        }
        KRFolderTransferInformation& info = (*m_folderTransfers)[subscriptionId];

        bool notify = bytesOf(info.getCompletedBytes()) == 0;
        // Read once, so the comparison and the stored value agree even if another thread starts a
        // file meanwhile.
        const qint32 filesTransferred = m_filesTransferred;
        // With 5 files started, the first report notifies and stores 5; further reports at 5 are
        // skipped, 6 to 9 are not multiples, and 10 notifies again. As the count is shared,
        // whichever folder reports first uses up the notification.
        if (filesTransferred != m_lastNrOfTransferredFiles && filesTransferred % kFileNotificationInterval == 0) {
            notify = true;
            m_lastNrOfTransferredFiles = filesTransferred;
        }

        // This file's earlier report is replaced by the new one. Bytes clamped to the folder
        // size may lie below that report: the file then counts from nothing, never wraps.
        const quint64 completedBefore = bytesOf(info.getCompletedBytes());
        const quint64 lastBytes = bytesOf(info.getLastTransferredBytes());
        // With 5000 completed, 2000 last reported for this file and 3000 now, the result is 5000 -
        // 2000 + 3000 = 6000. After newFileTransferForSubscription the last value is 0, so the new
        // file's bytes are added in full.
        quint64 completed = (completedBefore >= lastBytes ? completedBefore - lastBytes : 0) + bytesNow;
        upload = isUploadRecord(info);
        // Downloads are rounded up to the unit share sizes come in: 1500 becomes 2048, while 2048
        // stays as it is.
        if (info.getOperationType().toInt() == Download && completed % kDownloadRounding != 0)
            completed = (completed / kDownloadRounding + 1) * kDownloadRounding;

        info.setCompletedBytes(completed);
        info.setLastTransferredBytes(bytesNow);
        const QDateTime now = Clock::now();
        if (completed > 0 && !info.getStartDate().isValid())
            info.setStartDate(now);

        // 131071 bytes are still chunk 0, 131072 begin chunk 1 and 300000 lie in chunk 2.
        const qint32 chunk = qint32(completed >> kChunkShift);
        // Compared for inequality, so a total that falls back into an earlier chunk notifies as
        // well.
        if (!notify)
            notify = chunk != info.getChunkNr().toLongLong();
        info.setChunkNr(chunk);

        bool finishing = false;
        if (bytesOf(info.getFolderSize()) <= completed) {
            // Must be read before the date is set below. It is true only for the report that first
            // completes the folder; later ones still move the finish date and notify, but do not
            // force a save.
            finishing = !info.getFinishDate().isValid();
            info.setFinishDate(now);
            notify = true;
        }
        if (notify)
            told = info.copy();

        // Each save is a synced rewrite and reports come with every buffer sent: saving
        // each of them held a 1 GiB upload to a tenth of its speed. A restart loses at
        // most the last second of progress.
        const double seconds = Clock::monotonicSeconds();
        // The interval is shared by all folders: a save for one writes the others' progress too
        // and restarts the wait.
        if (finishing || m_lastProgressSave < 0 || seconds - m_lastProgressSave >= kProgressSaveSeconds) {
            saveLocked();
            m_lastProgressSave = seconds;
        }
    }

    if (!told)
        return;
    const KRFolderTransferInformation& info = *told;
    if (upload) {
        KR_LOG_DEBUG(QStringLiteral("Bytes uploaded from folder %1: %2/%3")
                         .arg(info.getLocalPath(), info.getCompletedBytes().toString(), info.getFolderSize().toString()));
        tellClient([&](KRClientBridge& client) { client.uploadProgressForFolder(info); });
    } else {
        KR_LOG_DEBUG(QStringLiteral("Bytes downloaded from folder %1: %2/%3")
                         .arg(info.getLocalPath(), info.getCompletedBytes().toString(), info.getFolderSize().toString()));
        tellClient([&](KRClientBridge& client) { client.downloadProgressForFolder(info); });
    }
}

// Testing and setting the sent flag under one lock keeps two concurrent calls from both adding the
// activity.
void KRFolderTransferManager::checkAndSendFolderTransferCompletedNotification(const QString& subscriptionId)
{
    std::optional<KRActivityInfo> activity;
    {
        std::lock_guard guard(m_lock);
        if (!m_folderTransfers || !m_folderTransfers->contains(subscriptionId))
            return;
        KRFolderTransferInformation& info = (*m_folderTransfers)[subscriptionId];
        // An upload of unknown size stops here, while a folder of size 0 passes with nothing
        // transferred.
        if (bytesOf(info.getCompletedBytes()) < bytesOf(info.getFolderSize())
            || info.getTransferCompletedNotificationWasSent().toBool())
            return;
        // Taking the count also removes it, so it is used for one completion only.
        const qint32 linksAsFiles = isUploadRecord(info) ? 0 : m_linksRestoredAsFiles.take(subscriptionId);
        if (linksAsFiles > 0)
            activity = KRActivityInfo::activityInfoWithClassId(Activity_FolderRestoredWithLinksAsFiles, Clock::now(),
                                                               QVariantList{info.getLocalPath(), linksAsFiles},
                                                               QString(), false);
        else
            activity = KRActivityInfo::activityInfoWithClassId(
                isUploadRecord(info) ? Activity_FolderBackedUp : Activity_FolderRestored, Clock::now(),
                info.getLocalPath(), QString(), false);
        // Marked and saved before the activity is added: if the process ends in between, the
        // activity is lost rather than repeated after a restart.
        info.setTransferCompletedNotificationWasSent(true);
        saveLocked();
    }
    // The activity is set by now, because the paths that leave it empty have returned.
    KRActivityManager::getInstance()->addActivity(*activity);
}
