/*
 * Compares what a scan saw with the file history and passes the differences to the service in
 * batches. A scan is bracketed by scanWillBegin() and scanDidEndForFolder(): listed files go in
 * blocks through a writer into the history, then the comparison fills the queue m_items and
 * changes that echo the service's own writes are taken out again. begin() starts a worker that
 * drains the queue, checks each file on disk and calls the sink. m_lock guards the queue, the
 * problem files and the synchronized files; m_wake wakes the worker for abort, pause and end of
 * upload.
 */
#include "monitor/scan/KRChangesProcessor.h"

#include "core/records/FileGetInfo.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/KRThread.h"
#include "core/util/KRTimeZoneConverter.h"
#include "core/util/NSCatDictionary.h"
#include "core/util/NSCatFileManager.h"
#include "monitor/db/KRHistoryManager.h"
#include "monitor/scan/KRChangeReportSink.h"
#include "monitor/scan/KRFolder.h"
#include "monitor/scan/KRMonitoredFile.h"
#include "monitor/scan/KRScanRootFolder.h"
#include "platform/Clock.h"
#include "platform/FileCatalog.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <cmath>
#include <mutex>
#include <limits>

KR_DEFINE_LOGGER("KRChangesProcessor")

namespace {

const QString kProcessorException = QStringLiteral("KRChangesProcessor Exception");
// These masks accompany the history writes below: this one goes with deletions and echoed states,
// kMaskEditedAgain with edits re-read from disk, kMaskUpdated and kMaskAttributes with the
// comparison's updates, and kMaskURL with a rebuilt upload URL.
constexpr quint32 kMaskChangeTypeAndState = 0x18;
constexpr quint32 kMaskEditedAgain = 0x16;
constexpr quint32 kMaskUpdated = 0x3BE;
constexpr quint32 kMaskAttributes = 0x9C;
constexpr quint32 kMaskURL = 0x20;
// Keeps the low 24 bits for reported changes, while the next mask keeps the low 16 bits of a mode
// read from disk.
constexpr quint32 kMagicPOSIXAttributesMask = 0x00FFFFFF;
constexpr quint32 kMagicTweakPOSIXAttributesMask = 0x0000FFFF;
constexpr quint32 kMagicIsMacFile = 0xA0000000;

QString joinPath(const QString& base, const QString& relPath)
{
    // A base that already ends in a slash gets no second one: "/" and "a" give "/a", "/r" and "a"
    // give "/r/a".
    return base.endsWith(QLatin1Char('/')) ? base + relPath : base + QLatin1Char('/') + relPath;
}

double nowSeconds()
{
    // Keeps the fraction of a second, and follows Clock, so a test clock moves it. sleepSeconds()
    // does not follow it: that one measures with the steady clock.
    return double(Clock::now().toMSecsSinceEpoch()) / 1000.0;
}

}

KRChangesProcessor::KRChangesProcessor() = default;

KRChangesProcessor::~KRChangesProcessor()
{
    // The worker uses the members of this object, so it has to be joined before they are
    // destroyed.
    abort();
}

void KRChangesProcessor::setRootFolderItem(const KRRootFolderItem& item)
{
    std::unique_lock lock(m_itemLock);
    m_rootFolderItem = item;
}

KRRootFolderItem KRChangesProcessor::rootFolderItem() const
{
    // Callers get a copy made under the lock, so the item they work on stays the same while
    // setRootFolderItem() replaces the stored one.
    std::unique_lock lock(m_itemLock);
    return m_rootFolderItem;
}

QString KRChangesProcessor::rootId() const
{
    return rootFolderItem().getId();
}

KRHistoryManager* KRChangesProcessor::history() const
{
    // A manager set on this object takes precedence over the shared one.
    return m_historyManager ? m_historyManager : KRHistoryManager::getInstance();
}

// ---- control ----

void KRChangesProcessor::begin()
{
    {
        std::unique_lock lock(m_threadLock);
        // Aborting is final: an aborted processor starts no worker.
        if (m_isAborted)
            return;
        // An earlier worker is waited for before it is replaced, so two workers never drain the
        // queue at once.
        if (m_thread) {
            m_thread->join();
            m_thread.reset();
        }
        // Set before the thread starts: the worker clears it as its last step, and setting it
        // afterwards could leave it true for a worker that has already finished.
        m_isWorking = true;
        m_numberOfFilesProcessedDebug = 0;
        m_thread = std::make_unique<KRThread>();
        m_thread->runWithSelector([this] { worker(); }, 0.15);
    }
    // The wait comes after m_threadLock is released, so abort() can take that lock meanwhile.
    sleep(1);
    KR_LOG_DEBUG(QStringLiteral("Started changes processor"));
}

void KRChangesProcessor::abort()
{
    {
        // The flag changes under the lock that waiters hold while they test it, so none can miss
        // the wake-up between its test and its sleep. The lock is released before the join,
        // because the worker needs it to finish.
        std::unique_lock lock(m_lock);
        m_isAborted = true;
        m_wake.notify_all();
    }
    std::unique_lock lock(m_threadLock);
    if (m_thread)
        m_thread->join();
}

void KRChangesProcessor::pause(bool paused)
{
    KR_LOG_DEBUG(QStringLiteral("pausing processor for folder %1").arg(rootFolderItem().getPath()));
    std::unique_lock lock(m_lock);
    // A batch the worker has already taken off the queue is still completed; the pause takes
    // effect at the next batch.
    m_isPaused = paused;
    m_wake.notify_all();
}

void KRChangesProcessor::setServiceDidEndUploadScannedFiles(bool value)
{
    std::unique_lock lock(m_lock);
    // Wakes a paused worker too. The worker then ends after its current pass, and whatever is left
    // in the queue is discarded.
    m_serviceDidEndUploadScannedFiles = value;
    m_wake.notify_all();
}

bool KRChangesProcessor::sleepSeconds(double seconds)
{
    // Measured on the steady clock, so setting the system time neither shortens nor lengthens the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::llround(seconds * 1000.0));
    std::unique_lock<std::mutex> lock(m_lock);
    // A notification from pause() wakes the wait but does not end it; an abort does. The result is
    // true after the full time and false when aborted, so a caller can skip its work.
    m_wake.wait_until(lock, deadline, [this] { return bool(m_isAborted); });
    return !m_isAborted;
}

// ---- the scan bracket ----

void KRChangesProcessor::scanWillBegin()
{
    m_isPaused = false;
    // The blocks of a scan that ended without its comparison are written before the table
    // is emptied, never into the next scan's.
    if (m_presentFilesWriter)
        m_presentFilesWriter->finish();
    m_presentFiles.clear();
    m_foldersInvolvedInSync.clear();
    m_unlistedFolderIds.clear();
    m_unlistedFolderKeys.clear();
    history()->clearTableContent(KRHistoryManager::kScanTable);
    // With no row yet, every listed file is an added one: written as it is listed, with no
    // scan table to compare and no rows to read back.
    m_firstScanBlocks.clear();
    // These point into the blocks just cleared, so the two must be emptied together, and only
    // while the writer is idle.
    m_rowIdsToFill.clear();
    // When the history cannot answer, the scan is treated as an ordinary one and goes through the
    // scan table and its comparison.
    m_firstScan = history()->hasNoFileRows(rootId()).value_or(false);
    m_serviceDidEndUploadScannedFiles = false;
}

void KRChangesProcessor::addPresentFiles(QList<KRFileItem>&& files)
{
    // A block is sized once, not grown folder by folder, and its rows are moved in.
    if (m_presentFiles.isEmpty())
        m_presentFiles.reserve(kItemsFlushNumber + 1 + files.size());
    for (KRFileItem& file : files)
        m_presentFiles.append(std::move(file));
    // The items were moved from, so the caller gets back an empty list instead of hollow entries.
    files.clear();
    // The size is tested after a whole call's files are in, so a block can exceed
    // kItemsFlushNumber by the last folder's files, and one very large folder goes out as a single
    // block.
    if (m_presentFiles.size() > kItemsFlushNumber)
        flushPresentFiles();
}

void KRChangesProcessor::flushPresentFiles()
{
    // No empty block reaches the writer, so every first-scan block has its own entry of records
    // and row ids.
    if (m_presentFiles.isEmpty())
        return;
    if (!m_presentFilesWriter)
        m_presentFilesWriter = std::make_unique<KRPresentFilesWriter>([this](const QList<KRFileItem>& block) {
            // m_firstScan is read when a block is written, not when it is queued. The writer must
            // therefore be finished before the flag changes, as scanWillBegin() does.
            if (m_firstScan)
                writeFirstScanBlock(block);
            else
                history()->addScannedFiles(block, rootId());
        });
    if (m_firstScan) {
        // A deque keeps references to its elements valid while others are added at the end, which
        // the pointers in m_rowIdsToFill rely on. A vector would move the blocks when it grows.
        FirstScanBlock& pending = m_firstScanBlocks.emplace_back();
        pending.records.reserve(size_t(m_presentFiles.size()));
        for (KRFileItem& file : m_presentFiles) {
            // Type and state are set before the compact copy is made, so the copy to be queued and
            // the row to be written agree.
            file.setFileChangeType(KRFileItem::kChangeAdd);
            file.setBackupState(KRFileItem::kStateToReport);
            pending.records.emplace_back(file);
        }
        // Zero stands for "no row written"; takeFirstScanRecords() leaves out records that still
        // have it.
        pending.rowIds.assign(size_t(m_presentFiles.size()), 0);
        std::unique_lock lock(m_rowIdsLock);
        // Queued before the block goes to the writer, so the pointer is there when
        // writeFirstScanBlock() looks for it. Blocks and pointers are matched by order alone,
        // first in, first out.
        m_rowIdsToFill.push_back(&pending.rowIds);
    }
    m_presentFilesWriter->add(std::move(m_presentFiles));
    m_presentFiles = m_presentFilesWriter->takeSpare();
}

void KRChangesProcessor::writeFirstScanBlock(const QList<KRFileItem>& block)
{
    std::vector<qint64>* rowIds = nullptr;
    {
        // The lock covers the list of pointers, not the vector behind the pointer. The vector is
        // filled without it and is read after scanDidEndForFolder() has finished the writer.
        std::unique_lock lock(m_rowIdsLock);
        if (m_rowIdsToFill.empty())
            return;
        rowIds = m_rowIdsToFill.front();
        m_rowIdsToFill.pop_front();
    }
    const QString id = rootId();
    const bool committed = history()->addFirstScanFiles(block, id, [&](const KRFileItem& file, qint64 rowId) {
        (*rowIds)[size_t(&file - block.constData())] = rowId;
    });
    if (!committed) {
        // Ids handed out before the failure belong to rows that were not committed. Zeroing them
        // keeps the whole block out of the queue.
        std::fill(rowIds->begin(), rowIds->end(), 0);
        KR_LOG_ERROR(QStringLiteral("Failed to add files to folder with ID = %1").arg(id));
    }
}

void KRChangesProcessor::addSynchedFolderId(const QString& folderId)
{
    // A deep scan compares the whole root, so the list of visited folders is needed for shallow
    // scans alone.
    if (!m_deepSync)
        m_foldersInvolvedInSync.append(folderId);
}

void KRChangesProcessor::addProblemFile(const KRProblemFileInfo& problemFile)
{
    std::unique_lock lock(m_lock);
    m_problemFiles.append(problemFile);
}

void KRChangesProcessor::addUnlistedFolder(const QString& folderId, const QString& relPath)
{
    // Both forms are kept because the comparison uses them differently: the id finds files
    // directly in the folder, the key finds those at any depth below it.
    m_unlistedFolderIds.insert(folderId);
    m_unlistedFolderKeys.append(KRFileItem::identityKey(relPath));
}

void KRChangesProcessor::scanDidEndForFolder(KRFolder* folder)
{
    // The order matters: the last partial block is handed over and the writer finished before the
    // comparison starts, since that reads the rows and row ids the writer produces.
    flushPresentFiles();
    if (m_presentFilesWriter)
        m_presentFilesWriter->finish();
    // Assigning a new list releases the memory before the comparison loads lists of its own.
    m_presentFiles = QList<KRFileItem>();
    detectDirtyFilesForFolder(folder);
    // An abort can leave the comparison before it has taken these records, so what remains is
    // dropped here.
    m_firstScanBlocks = std::deque<FirstScanBlock>();
    postScanningProcessing();
    history()->clearTableContent(KRHistoryManager::kScanTable);
}

// ---- the comparison ----

void KRChangesProcessor::raiseIfAborted() const
{
    // An exception leaves the nested block loops at once; detectDirtyFilesForFolder() catches it.
    // Blocks queued before that stay in the queue.
    if (m_isAborted)
        throw KRException(kProcessorException, QStringLiteral("Synchronization aborted."));
}

// Passes the records on in blocks of at most kItemsFlushNumber: if that were 1000, 2500 records
// would go as 1000, 1000 and 500. Each block is written to the history first and queued after, so
// a block whose write fails is logged and left out, and the next one is still tried. Without a
// write function the blocks are just queued.
void KRChangesProcessor::queueInBlocks(qsizetype total, const BlockSource& take,
                                       const std::function<bool(QList<KRFileItem>&)>& write, const QString& failure)
{
    for (qsizetype from = 0; from < total; from += kItemsFlushNumber) {
        raiseIfAborted();
        // The last block is cut to what is left, so the source is never asked for more records
        // than the total.
        std::vector<KRQueuedFileItem> block = take(std::min<qsizetype>(kItemsFlushNumber, total - from));
        bool written = true;
        if (write) {
            QList<KRFileItem> records;
            records.reserve(qsizetype(block.size()));
            for (const KRQueuedFileItem& queued : block)
                records.append(queued.fileItem());
            written = write(records);
        }
        if (written)
            addQueuedItems(std::move(block));
        else
            KR_LOG_ERROR(failure.arg(rootId()));
    }
}

void KRChangesProcessor::queueInBlocks(QList<KRFileItem>& list, const std::function<bool(QList<KRFileItem>&)>& write,
                                       const QString& failure)
{
    qsizetype next = 0;
    queueInBlocks(
        list.size(),
        [&](qsizetype count) {
            std::vector<KRQueuedFileItem> block;
            block.reserve(size_t(count));
            for (const qsizetype end = next + count; next < end; ++next) {
                block.emplace_back(list.at(next));
                // Each item is emptied as soon as its compact copy exists, so the full list and
                // the queued form are not both held in whole.
                list[next] = KRFileItem();
            }
            return block;
        },
        write, failure);
    list = QList<KRFileItem>();
}

// Runs five queries in turn: unfinished, added, deleted, updated and changed attributes. A query
// that fails is logged and the next one still runs; an abort is looked for before each query and
// each block.
void KRChangesProcessor::detectDirtyFilesForFolder(KRFolder* folder)
{
    KRHistoryManager* db = history();
    const QString id = rootId();
    try {
        raiseIfAborted();
        QList<KRFileItem> unfinished;
        // A null pointer stands for a deep scan, which looks at the whole root; a shallow scan is
        // limited to the folders it visited.
        const QStringList* visited = m_deepSync ? nullptr : &m_foldersInvolvedInSync;
        const bool gotUnfinished = m_firstScan ? db->getUnfinishedFilesNotWrittenByScan(unfinished, id, visited)
            : visited                          ? db->getUnfinishedFiles(unfinished, id, *visited)
                                               : db->getUnfinishedFiles(unfinished, id);
        if (gotUnfinished) {
            KR_LOG_INFO(QStringLiteral("Number of unfinished files = %1").arg(unfinished.size()));
            smartSizeFilter(unfinished, folder);
            // These rows are in the history already, so they are queued without another write.
            queueInBlocks(unfinished, nullptr, QString());
        } else {
            KR_LOG_ERROR(QStringLiteral("Failed to get unfinished files from folder with ID = %1").arg(id));
        }

        raiseIfAborted();
        // A first scan adds every file of the root: the list is held in the queue's compact
        // form and handed on block by block, each block's memory freed as it goes. A first
        // scan's files are already written; the scan table then holds only files whose row
        // was there, none of them added.
        std::deque<KRQueuedFileItem> added;
        const bool gotAdded = m_firstScan
            ? (takeFirstScanRecords(added), true)
            : db->getAddedFiles(id, [&added](KRFileItem&& item) { added.emplace_back(item); });
        if (gotAdded) {
            KR_LOG_INFO(QStringLiteral("Number of added files = %1").arg(added.size()));
            std::function<bool(QList<KRFileItem>&)> write;
            // Left empty on a first scan, whose rows writeFirstScanBlock() has written; adding
            // them here would write them a second time.
            if (!m_firstScan)
                write = [&](QList<KRFileItem>& block) { return db->addFileItems(block, id); };
            queueInBlocks(
                qsizetype(added.size()),
                [&added](qsizetype count) {
                    std::vector<KRQueuedFileItem> block;
                    block.reserve(size_t(count));
                    for (qsizetype i = 0; i < count; ++i) {
                        block.push_back(std::move(added.front()));
                        added.pop_front();
                    }
                    return block;
                },
                write, QStringLiteral("Failed to add files to folder with ID = %1"));
        } else {
            // The query hands items over one at a time, so some may have arrived before it failed;
            // a partial list is not used.
            added.clear();
            KR_LOG_ERROR(QStringLiteral("Failed to get added files from folder with ID = %1").arg(id));
        }

        raiseIfAborted();
        QList<KRFileItem> deleted;
        // A shallow scan saw just its visited folders. Without that limit, files elsewhere in the
        // root would look deleted because the scan did not list them.
        const bool gotDeleted = m_deepSync ? db->getDeletedFiles(deleted, id)
                                           : db->getDeletedFiles(deleted, id, m_foldersInvolvedInSync);
        if (gotDeleted) {
            // Files of a folder that could not be listed were not seen, not deleted.
            if (!m_unlistedFolderIds.isEmpty()) {
                deleted.removeIf([this](const KRFileItem& item) {
                    if (m_unlistedFolderIds.contains(item.getParentId()))
                        return true;
                    const QString key = KRFileItem::identityKey(item.getPath());
                    // An empty key is the root itself: if that could not be listed, no file counts
                    // as deleted. The added slash keeps siblings apart: the key "a/b" covers
                    // "a/b/f" but not "a/bc/f".
                    for (const QString& folderKey : m_unlistedFolderKeys)
                        if (folderKey.isEmpty() || key.startsWith(folderKey + QLatin1Char('/')))
                            return true;
                    return false;
                });
            }
            KR_LOG_INFO(QStringLiteral("Number of deleted files = %1").arg(deleted.size()));
            queueInBlocks(
                deleted,
                [&](QList<KRFileItem>& block) { return db->updateFileItems(block, id, kMaskChangeTypeAndState); },
                QStringLiteral("Failed to update files(delete operation) to folder with ID = %1"));
        } else {
            KR_LOG_ERROR(QStringLiteral("Failed to get deleted files from folder with ID = %1").arg(id));
        }

        raiseIfAborted();
        QList<KRFileItem> updated;
        if (db->getUpdatedFiles(updated, id)) {
            KR_LOG_INFO(QStringLiteral("Number of updated files = %1").arg(updated.size()));
            // Filtering comes before the write. A file held back keeps its old values in the
            // history, so a later scan still finds it different.
            smartSizeFilter(updated, folder);
            queueInBlocks(
                updated, [&](QList<KRFileItem>& block) { return db->updateFileItems(block, id, kMaskUpdated); },
                QStringLiteral("Failed to update files(update operation) to folder with ID = %1"));
        } else {
            KR_LOG_ERROR(QStringLiteral("Failed to get updated files from folder with ID = %1").arg(id));
        }

        raiseIfAborted();
        QList<KRFileItem> changed;
        if (db->getAttributeChangedFiles(changed, id)) {
            KR_LOG_INFO(QStringLiteral("Number of files with modified attributes = %1").arg(changed.size()));
            queueInBlocks(
                changed, [&](QList<KRFileItem>& block) { return db->updateFileItems(block, id, kMaskAttributes); },
                QStringLiteral("Failed to update files(attributeChange operation) to folder with ID = %1"));
        } else {
            KR_LOG_ERROR(QStringLiteral("Failed to get attributeCnanged files from folder with ID = %1").arg(id));
        }
    } catch (const KRException& exception) {
        // Caught here so that scanDidEndForFolder() goes on: the echo check and the clearing of
        // the scan table follow an aborted comparison as well.
        KR_LOG_ERROR(QStringLiteral("Exception caught.\nException name = %1.\nException reason = %2. Deep sync = %3")
                         .arg(exception.name(), exception.reason(),
                              m_deepSync ? QStringLiteral("YES") : QStringLiteral("NO")));
    }
}

void KRChangesProcessor::takeFirstScanRecords(std::deque<KRQueuedFileItem>& added)
{
    // Joins each record with the row id the writer stored for it: ids 7, 0 and 9 yield two
    // records, with ids 7 and 9. Needs no lock because the writer has finished. Each block is
    // freed once its records are moved out.
    while (!m_firstScanBlocks.empty()) {
        FirstScanBlock& block = m_firstScanBlocks.front();
        for (size_t i = 0; i < block.records.size(); ++i) {
            if (block.rowIds[i] == 0)
                continue;
            block.records[i].setRowId(block.rowIds[i]);
            added.push_back(std::move(block.records[i]));
        }
        m_firstScanBlocks.pop_front();
    }
}

void KRChangesProcessor::smartSizeFilter(QList<KRFileItem>& items, KRFolder* folder)
{
    const double now = nowSeconds();
    double earliest = std::numeric_limits<double>::max();
    const QString rootPath = rootFolderItem().getPath();
    bool heldBack = false;
    items.removeIf([&](const KRFileItem& item) {
        // Removing an item here means holding it back, and only edits are ever held back;
        // additions and other changes pass straight through.
        if (item.getFileChangeType() != KRFileItem::kChangeEdit)
            return false;
        const auto info = FileCatalog::catalogInfo(QFile::encodeName(joinPath(rootPath, item.getPath())));
        // A path that is gone or has become a folder is not delayed; it stays in the list.
        if (!info || info->isFolder())
            return false;
        // The delay grows with the size last recorded: twice kSmartSizeBytesPerHour gives 7200
        // seconds, unless kSmartSizeMaxDelay is shorter.
        const double delay =
            std::min(double(item.getLastSize()) * 3600.0 / kSmartSizeBytesPerHour, kSmartSizeMaxDelay);
        KR_LOG_DEBUG(QStringLiteral("Smart size delay for file '%1' is %2 seconds").arg(item.getPath()).arg(delay, 0, 'f', 6));
        const double lastUpload = item.getLastUploadTimestamp();
        // A last upload in the future would hold the file until the clock had caught up with it,
        // so the delay is not applied.
        if (lastUpload > now) {
            KR_LOG_WARN(QStringLiteral("It seems the system time was changed backwards because last upload happened in "
                                       "the future. Smartsize cannot be applied:all the files will be uploaded now."));
            return false;
        }
        // With the last upload at 1000 and a delay of 600, the file is held at 1300 and let
        // through from 1600 on.
        if (lastUpload + delay > now) {
            earliest = std::min(earliest, lastUpload + delay);
            heldBack = true;
            return true;
        }
        return false;
    });
    if (!heldBack)
        return;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(earliest * 1000.0)), Qt::UTC);
    KR_LOG_INFO(QStringLiteral("Enqueuing subfolder with relativ path='%1' with %2 to date '%3'")
                    .arg(folder ? folder->getRelPath() : QString(),
                         m_deepSync ? QStringLiteral("deep sync") : QStringLiteral("shallow sync"),
                         date.toString(Qt::ISODate)));
    // One rescan is planned, at the earliest due time and with the depth of this scan. Files due
    // later are held back again by that scan, which plans the next one.
    if (m_rootFolder && folder)
        m_rootFolder->enqueueSyncFolder(folder, m_deepSync, date);
}

// ---- the echoes of the service's own writes ----

void KRChangesProcessor::postScanningProcessing()
{
    // The pause is taken without holding m_lock, so addSynchronizedFile() can still register
    // written files that the pass below will then recognise.
    if (getNumberOfFileItems() != 0)
        sleep(2);
    const QString rootPath = rootFolderItem().getPath();
    QList<KRFileItem> stateOnly; // mask 0x18
    QList<KRFileItem> editedAgain; // mask 0x16
    QStringList deletedPaths;
    {
        std::unique_lock lock(m_lock);
        // Kept records are moved down in place: the queue is never held twice.
        qsizetype kept = 0;
        // Of records A, B, C and D with B dropped, C moves to place 1 and D to place 2, and kept
        // ends at 3. The address test avoids moving a record onto itself.
        const auto keep = [&](KRQueuedFileItem& queued) {
            if (&m_items[size_t(kept)] != &queued)
                m_items[size_t(kept)] = std::move(queued);
            ++kept;
        };
        // Without written files every record stays: no key to make for each.
        if (m_synchronizedFiles.isEmpty()) {
            kept = m_items.size();
        } else {
            for (KRQueuedFileItem& queued : m_items) {
                // The key must be made by the same function as in addSynchronizedFile(), or no
                // written file would be found. A record without a match is a change of its own and
                // stays queued.
                const auto found = m_synchronizedFiles.constFind(NSCatDictionary::fileNameKey(queued.path()));
                if (found == m_synchronizedFiles.constEnd()) {
                    keep(queued);
                    continue;
                }
                const KRFileItem& written = *found;
                KRFileItem copy = queued.fileItem().copy();
                switch (queued.fileChangeType()) {
                case KRFileItem::kChangeAdd:
                    // An addition that the service itself wrote is not reported, and its history
                    // row is deleted below.
                    deletedPaths.append(copy.getPath());
                    break;
                case KRFileItem::kChangeDelete:
                    // The service has written the file, so the deletion is not reported; the row
                    // becomes that of a present, backed-up file.
                    copy.setFileChangeType(KRFileItem::kChangeAdd);
                    copy.setBackupState(KRFileItem::kStateBackedUp);
                    stateOnly.append(copy);
                    break;
                case KRFileItem::kChangeAttributes:
                    copy.setBackupState(KRFileItem::kStateBackedUp);
                    stateOnly.append(copy);
                    break;
                case KRFileItem::kChangeEdit: {
                    // Dates up to one second apart count as the same write: 100.0 and 101.0 match,
                    // 100.0 and 101.5 do not and lead to a fresh look at the disk.
                    if (std::fabs(copy.getTimestamp() - written.getTimestamp()) <= 1.0) {
                        copy.setBackupState(KRFileItem::kStateBackedUp);
                        stateOnly.append(copy);
                        break;
                    }
                    const QString path = joinPath(rootPath, copy.getPath());
                    const auto info = FileCatalog::catalogInfo(QFile::encodeName(path));
                    if (!info) {
                        KR_LOG_ERROR(QStringLiteral("Failed to get getUnresolvedFSRef for path %1").arg(path));
                        // With no file on disk to compare, the edit leaves the queue and its
                        // history row is not touched here.
                        break;
                    }
                    const double timestamp = KRFolder::historySeconds(info->modificationDate);
                    copy.setTimestamp(timestamp);
                    copy.setPOSIXPermissions(quint32(info->mode) & kMagicTweakPOSIXAttributesMask);
                    // Now the date on disk decides, and it must match exactly. Either way the
                    // fresh date and mode go to the history; a match also marks the file backed up
                    // and drops the edit.
                    if (copy.getTimestamp() == written.getTimestamp()) {
                        KR_LOG_WARN(QStringLiteral("The edit for file %1 will be skipped because: 1. The edit was detected "
                                                   "wrongly because the file's date was still not setted OR 2. The user "
                                                   "edited the file while another version was already being downloaded")
                                        .arg(copy.getPath()));
                        copy.setBackupState(KRFileItem::kStateBackedUp);
                        editedAgain.append(copy);
                        break;
                    }
                    KR_LOG_WARN(QStringLiteral("The edit for file %1(which is in m_synchedFiles) will be reported because the "
                                               "user made an edit after the file was downloaded")
                                    .arg(copy.getPath()));
                    editedAgain.append(copy);
                    // The queued record takes the same date and mode as the history row, so the
                    // worker does not start from the older values.
                    queued.setTimestamp(copy.getTimestamp());
                    queued.setPOSIXPermissions(copy.getPOSIXPermissions());
                    keep(queued);
                    break;
                }
                default:
                    keep(queued);
                    break;
                }
            }
        }
        // What lies past the kept records is dropped or moved from, so it is cut off.
        m_items.erase(m_items.begin() + kept, m_items.end());
        // A written file excuses changes in one scan only; a later edit of the same file is
        // reported as usual.
        m_synchronizedFiles.clear();
    }
    // The history is written after m_lock is released, so database work does not hold up the
    // queue.
    KRHistoryManager* db = history();
    const QString id = rootId();
    if (!stateOnly.isEmpty())
        db->addOrUpdateFileItems(stateOnly, id, kMaskChangeTypeAndState);
    if (!editedAgain.isEmpty())
        db->addOrUpdateFileItems(editedAgain, id, kMaskEditedAgain);
    if (!deletedPaths.isEmpty())
        db->deleteFilesByPath(deletedPaths, id);
}

// ---- the queue ----

void KRChangesProcessor::addFileItems(const QList<KRFileItem>& items)
{
    // Converted before the lock is taken, so the worker waits only while the finished records are
    // appended.
    std::vector<KRQueuedFileItem> queued;
    queued.reserve(size_t(items.size()));
    for (const KRFileItem& item : items)
        queued.emplace_back(item);
    addQueuedItems(std::move(queued));
}

void KRChangesProcessor::addFileItems(QList<KRFileItem>&& items)
{
    addFileItems(std::as_const(items));
    items = QList<KRFileItem>();
}

void KRChangesProcessor::addQueuedItems(std::vector<KRQueuedFileItem>&& items)
{
    KR_LOG_DEBUG(QStringLiteral("Adding %1 items to processor for root folder %2")
                     .arg(items.size())
                     .arg(rootFolderItem().getPath()));
    std::unique_lock lock(m_lock);
    // New records go to the end and the worker takes from the front, so changes are handled in the
    // order they were queued.
    std::move(items.begin(), items.end(), std::back_inserter(m_items));
}

void KRChangesProcessor::addFileItem(const KRFileItem& item)
{
    KR_LOG_DEBUG(QStringLiteral("Adding 1 item to processor for folder %1").arg(rootFolderItem().getPath()));
    std::unique_lock lock(m_lock);
    m_items.emplace_back(item);
}

int KRChangesProcessor::getNumberOfFileItems() const
{
    std::unique_lock lock(m_lock);
    return int(m_items.size());
}

QList<KRFileItem> KRChangesProcessor::queuedFileItems() const
{
    std::unique_lock lock(m_lock);
    QList<KRFileItem> items;
    items.reserve(qsizetype(m_items.size()));
    for (const KRQueuedFileItem& queued : m_items)
        items.append(queued.fileItem());
    return items;
}

void KRChangesProcessor::reportProblemFiles()
{
    QList<KRProblemFileInfo> problems;
    {
        std::unique_lock lock(m_lock);
        // The swap empties the stored list in one step, and the sink is called without the lock.
        // Each problem is sent once; an empty list is sent too.
        problems.swap(m_problemFiles);
    }
    const KRRootFolderItem item = rootFolderItem();
    if (m_sink)
        m_sink->updateProblemFiles(problems, item.getId(), QString::number(item.getOwnerId()));
    KR_LOG_INFO(QStringLiteral("Sending %1 problem files to service.").arg(problems.size()));
}

void KRChangesProcessor::addSynchronizedFile(const KRFileItem& item)
{
    std::unique_lock lock(m_lock);
    // A second entry for the same key replaces the first, so the comparison sees the latest write.
    m_synchronizedFiles.insert(NSCatDictionary::fileNameKey(item.getPath()), item);
}

void KRChangesProcessor::clearSynchronizedFiles()
{
    std::unique_lock lock(m_lock);
    m_synchronizedFiles.clear();
}

// ---- conversions ----

FileChangeInfo KRChangesProcessor::convertFileItemToFileChangeInfo(const KRFileItem& item) const
{
    FileChangeInfo change;
    change.setChangeType(item.getFileChangeType());
    change.setId(item.getPath());
    change.setSubscriptionId(rootId());
    // The top eight bits of the permissions are cleared before the attributes and the constant are
    // added: 0x120001A4 contributes 0x000001A4.
    change.setPosixPermissions(
        qint32((item.getPOSIXPermissions() & kMagicPOSIXAttributesMask) | item.getMacAttributes() | kMagicIsMacFile));
    change.setIsMacArchive(false);
    qint64 stamp = 0;
    switch (item.getFileChangeType()) {
    case KRFileItem::kChangeDelete:
        // A deleted file has no date left to read, so the current time stands in for it.
        stamp = qint64(nowSeconds());
        break;
    case KRFileItem::kChangeEdit:
    case KRFileItem::kChangeAdd:
    case KRFileItem::kChangeAttributes:
        stamp = qint64(item.getTimestamp());
        break;
    default:
        // A change of another type is returned without an access time.
        return change;
    }
    const qint64 local = KRTimeZoneConverter::getInstance()->UTCTimeStampToUTCLocalTimestamp(stamp);
    // A time that falls to zero or below after the conversion is sent as 0.
    change.setLastAccessTime(qint32(local <= 0 ? 0 : local));
    return change;
}

KRFileTransferInformation KRChangesProcessor::convertFileItemToTransferInfo(KRFileItem& item)
{
    const KRRootFolderItem root = rootFolderItem();
    const QString ip = m_dromoIp ? m_dromoIp() : QString();
    // The host is compared whole: 10.0.0.1 is not 10.0.0.12. The port is kept. Without a
    // known address the URL is left as it is rather than made unusable.
    const QUrl url(item.getURL());
    if (!ip.isEmpty() && (url.scheme() != QLatin1String("http") || url.host() != ip)) {
        KR_LOG_WARN(QStringLiteral("IP detected as changed when comparing URL for file %1").arg(item.getURL()));
        QString rebuilt = QStringLiteral("http://") + ip;
        if (url.port() != -1)
            rebuilt += QLatin1Char(':') + QString::number(url.port());
        rebuilt += url.path(QUrl::FullyEncoded);
        if (url.hasQuery())
            rebuilt += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
        // The caller's item changes too, and the history is updated with it, so the next
        // comparison finds the address already right.
        item.setURL(rebuilt);
        history()->updateFileItem(item, root.getId(), kMaskURL);
    }
    FileGetInfo order;
    order.setSubscriptionId(root.getId());
    order.setLiaisonUrl(item.getURL());
    order.setTransaction(item.getTransaction());
    // The order carries the path in its Windows-legal form, while the transfer's own file path
    // below keeps the local name.
    order.setRelpath(NSCatFileManager::convertToWindowsLegalPath(item.getPath()));

    KRFileTransferInformation transfer;
    transfer.setTransferOperation(KRFileTransferInformation::Upload);
    transfer.setFileGetInfo(order);
    transfer.setFilePath(joinPath(root.getPath(), item.getPath()));
    transfer.setAddedDate(Clock::now());
    transfer.setMonitorId(root.getMonitorId());
    transfer.setShareId(root.getShareId());
    transfer.setFileChangeType(item.getFileChangeType());
    return transfer;
}

// ---- the worker ----

double KRChangesProcessor::settleDelay(const QList<KRFileItem>& batch) const
{
    // The newest date in the batch decides for all of it. With a settle time of 10, a newest date
    // of 100 and the time at 103, the wait is 7; at 120 it is 0. A date in the future cannot
    // stretch it beyond 10.
    double newest = 0;
    for (const KRFileItem& item : batch)
        newest = std::max(newest, item.getTimestamp());
    const double settle = kSettleSleepUnits * m_sleepUnit;
    return std::clamp(newest + settle - nowSeconds(), 0.0, settle);
}

bool KRChangesProcessor::isVolumeMounted() const
{
    const QString mountName = rootFolderItem().getMountName();
    // Both tests must pass: a folder that exists at the mount path is not enough if it is not a
    // mount point.
    return NSCatFileManager::folderExistsAtPath(mountName) && NSCatFileManager::isValidMountPoint(mountName);
}

void KRChangesProcessor::worker()
{
    // Taken once for the whole run, so paths and ids given to the files stay the same.
    // isVolumeMounted() and the conversions read the current item instead.
    const KRRootFolderItem root = rootFolderItem();
    KR_LOG_INFO(QStringLiteral("Worker thread started for folder = %1").arg(root.getPath()));
    bool drained = false;
    while (!m_isAborted) {
        QList<KRFileItem> taken;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Paused with full batches waiting: wait for a change instead of cycling.
            m_wake.wait(lock, [this] {
                return !m_isPaused || qsizetype(m_items.size()) < kChangesFlushValue || m_isAborted ||
                       m_serviceDidEndUploadScannedFiles;
            });
            qsizetype count = qsizetype(m_items.size());
            // If the limit were 100, 250 records would go as 100, 100 and 50, and the short batch
            // marks the queue as drained. With exactly 200, a third, empty pass ends the loop.
            if (count >= kChangesFlushValue)
                count = kChangesFlushValue;
            else
                drained = true;
            taken.reserve(count);
            for (qsizetype i = 0; i < count; ++i)
                taken.append(m_items[size_t(i)].fileItem());
            if (!taken.isEmpty() && !m_isPaused && !m_isAborted)
                m_items.erase(m_items.begin(), m_items.begin() + count);
        }
        if (!taken.isEmpty() && !m_isPaused && !m_isAborted) {
            KR_LOG_INFO(QStringLiteral("Grabbed %1 items from the queue.").arg(taken.size()));
            QList<KRMonitoredFile> files;
            files.reserve(taken.size());
            for (const KRFileItem& item : taken) {
                KRMonitoredFile file = KRMonitoredFile::monitoredFile();
                file.setFileItem(item);
                file.setSubscriptionPath(root.getPath());
                file.setSubscriptionId(root.getId());
                file.setRootFolderOwnerId(root.getOwnerId());
                file.setRootFolder(m_rootFolder);
                file.setHistoryManager(history());
                files.append(file);
            }
            // Asked once per batch, before the settling wait, so every file in the batch is judged
            // by the same answer.
            const bool mounted = isVolumeMounted();
            // Files still being written settle before they are looked at.
            if (sleepSeconds(settleDelay(taken))) {
                KR_LOG_INFO(QStringLiteral("Checking for changes %1 items.").arg(files.size()));
                QList<FileChangeInfo> changes;
                QList<KRFileTransferInformation> transfers;
                QStringList ignored;
                // The whole batch is checked before any result is acted on, so the sink gets one
                // list for the batch.
                for (KRMonitoredFile& file : files) {
                    file.checkForChanges(mounted, m_volumeIgnoresOwnership);
                    ++m_numberOfFilesProcessedDebug;
                }
                for (KRMonitoredFile& file : files) {
                    KRFileItem item = file.getFileItem();
                    switch (file.getAction()) {
                    case KRMonitoredFile::kActionReport:
                        KR_LOG_DEBUG(QStringLiteral("Changes processor found file: %1(transfer to device)").arg(item.getPath()));
                        changes.append(convertFileItemToFileChangeInfo(item));
                        break;
                    case KRMonitoredFile::kActionUpload:
                        KR_LOG_DEBUG(QStringLiteral("Changes processor found file: %1(transfer to service in file transfer "
                                                    "manager)")
                                         .arg(item.getPath()));
                        // May rewrite the URL of this local item and of its history row.
                        transfers.append(convertFileItemToTransferInfo(item));
                        break;
                    case KRMonitoredFile::kActionForget:
                        KR_LOG_DEBUG(QStringLiteral("Changes processor found file: %1(delete from database)").arg(item.getPath()));
                        history()->removeFileItem(item, root.getId());
                        break;
                    case KRMonitoredFile::kActionWait:
                        // Nothing is sent and the history is not changed here; the file has
                        // already left the queue.
                        break;
                    case KRMonitoredFile::kActionReadd: {
                        KR_LOG_WARN(QStringLiteral("File %1 will be readded to DB because it is reported as deleted though "
                                                   "it exists")
                                        .arg(item.getPath()));
                        KRFileItem copy = item.copy();
                        // The file exists after all, so its row is put back as present and backed
                        // up instead of the deletion being reported.
                        copy.setFileChangeType(KRFileItem::kChangeAdd);
                        copy.setBackupState(KRFileItem::kStateBackedUp);
                        history()->addOrUpdateFileItem(copy, root.getId(), kMaskChangeTypeAndState);
                        break;
                    }
                    default:
                        KR_LOG_ERROR(QStringLiteral("Changes processor found file: %1 with no action").arg(item.getPath()));
                        break;
                    }
                    // Independent of the action, so a file can be among the changes and the
                    // ignored files at once.
                    if (file.getFileWillBeIgnored())
                        ignored.append(item.getPath());
                }
                // A batch with nothing but ignored files is still sent, with an empty list of
                // changes. The sink is called without m_lock held.
                if (!changes.isEmpty() || !ignored.isEmpty()) {
                    if (m_sink)
                        m_sink->fileMonitorHasChanges(changes, root.getId(), ignored);
                    KR_LOG_INFO(QStringLiteral("Sending %1 good files to device.(ignored file count = %2)")
                                    .arg(changes.size())
                                    .arg(ignored.size()));
                }
                if (!transfers.isEmpty()) {
                    if (m_sink)
                        m_sink->addTransfers(transfers, KRFileTransferInformation::Upload);
                    KR_LOG_INFO(QStringLiteral("Sending %1 good files to service file transfer manager.")
                                    .arg(transfers.size()));
                }
            }
        }
        // A short batch ends the worker: records queued later wait for the next begin(), unless
        // they arrive before the queue is cleared below.
        if (m_isAborted || drained || m_serviceDidEndUploadScannedFiles)
            break;
    }
    {
        std::unique_lock lock(m_lock);
        m_items.clear();
    }
    KR_LOG_INFO(QStringLiteral("worker thread will be finished for folder = %1").arg(root.getPath()));
    KR_LOG_DEBUG(QStringLiteral("Stopped changes processor"));
    // The last step, after the queue is emptied, so whoever sees the flag false finds the worker
    // done with the shared state.
    m_isWorking = false;
}
