/*
 * Walks one folder tree on a thread of its own and adds up what a backup of it would hold and what
 * it would leave out. doJob starts threadProc, which runs passes of scanFolder until no rescan is
 * asked for; a folder's entries are judged in getFilesAndFoldersFromFolder first, then its
 * subfolders are walked. Both threads share the record and the figures under m_lock and the
 * exclusions under m_excludedLock, while atomic flags carry pause, abort and rescan. The folder's
 * path has to be set before doJob, because the thread reads it once, at its start.
 */
#include "client/addfolders/KRConfirmationFolder.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"
#include "platform/FileCatalog.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/ThreadPriority.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <chrono>
#include <sys/stat.h>

namespace {

QString joined(const QString& folder, const QString& name)
{
    // The root "/" already ends in a slash: with "Users" it gives "/Users", not "//Users".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool isDotName(const QString& name)
{
    return name.startsWith(QLatin1Char('.')) && !name.startsWith(QLatin1String(".."));
}

// A file as the backup's history tells files apart: ASCII letters without case, so that of
// two names differing only so, the backup takes the first listed and refuses the second.
QString fileIdentity(const QString& name)
{
    QString key = name;
    // 'A' (65) becomes 'a' (97). Other letters stay as they are, so "É.txt" and "é.txt" are two
    // files here, while folders are compared by full case folding.
    for (QChar& c : key)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return key;
}

// Takes the key; false when an earlier name of the folder had it.
bool isUniqueName(QSet<QString>* taken, const QString& key)
{
    // QSet::insert does not tell whether the key was new, so the size before and after decides.
    // The key stays taken for the names that follow.
    const qsizetype before = taken->size();
    taken->insert(key);
    return taken->size() != before;
}

}

std::unique_ptr<KRConfirmationFolder> KRConfirmationFolder::confirmationFolder()
{
    return std::make_unique<KRConfirmationFolder>();
}

KRConfirmationFolder::KRConfirmationFolder() = default;

KRConfirmationFolder::~KRConfirmationFolder()
{
    // m_stopping comes first, so that a scan at any of its tests ends instead of beginning another
    // pass. The join must finish before the members go, because the thread uses them to its last
    // line.
    m_stopping = true;
    m_rescanRequested = false;
    m_pauseWake.notify_all();
    joinThread();
}

void KRConfirmationFolder::joinThread()
{
    // Not joinable before the first start and after an earlier join, so repeated calls do nothing.
    // Otherwise this blocks until the scan thread has returned.
    if (m_thread.joinable())
        m_thread.join();
}

// --- record and figures, under the object's lock

void KRConfirmationFolder::setMonitoredFolder(const KRMonitoredFolder& folder)
{
    QMutexLocker guard(&m_lock);
    m_monitoredFolder = folder.copy();
}

KRMonitoredFolder KRConfirmationFolder::getMonitoredFolder() const
{
    // A change to the returned copy reaches the scan's record through setMonitoredFolder.
    QMutexLocker guard(&m_lock);
    return m_monitoredFolder.copy();
}

void KRConfirmationFolder::setBackupName(const QString& name)
{
    QMutexLocker guard(&m_lock);
    m_monitoredFolder.setName(name);
}

QString KRConfirmationFolder::getBackupName() const
{
    QMutexLocker guard(&m_lock);
    return m_monitoredFolder.getName();
}

void KRConfirmationFolder::setFolderPath(const QString& path)
{
    QMutexLocker guard(&m_lock);
    m_monitoredFolder.setPath(path);
}

QString KRConfirmationFolder::getFolderPath() const
{
    QMutexLocker guard(&m_lock);
    return m_monitoredFolder.getPath();
}

// A pointer to member names the figure, so one locked store serves all seven of them.
void KRConfirmationFolder::setFigure(quint64 KRConfirmationFolder::*figure, quint64 value)
{
    QMutexLocker guard(&m_lock);
    this->*figure = value;
}

void KRConfirmationFolder::addToFigure(quint64 KRConfirmationFolder::*figure, quint64 value)
{
    // Read and write share one hold of the lock; a getter followed by a setter could lose a value
    // stored in between.
    QMutexLocker guard(&m_lock);
    this->*figure += value;
}

quint64 KRConfirmationFolder::figure(quint64 KRConfirmationFolder::*figure) const
{
    QMutexLocker guard(&m_lock);
    return this->*figure;
}

void KRConfirmationFolder::setNumberOfFiles(quint64 value) { setFigure(&KRConfirmationFolder::m_numberOfFiles, value); }
quint64 KRConfirmationFolder::getNumberOfFiles() const { return figure(&KRConfirmationFolder::m_numberOfFiles); }
void KRConfirmationFolder::setFolderSize(quint64 value) { setFigure(&KRConfirmationFolder::m_folderSize, value); }
quint64 KRConfirmationFolder::getFolderSize() const { return figure(&KRConfirmationFolder::m_folderSize); }
void KRConfirmationFolder::setExcludedSize(quint64 value) { setFigure(&KRConfirmationFolder::m_excludedSize, value); }
quint64 KRConfirmationFolder::getExcludedSize() const { return figure(&KRConfirmationFolder::m_excludedSize); }
void KRConfirmationFolder::setHiddenFiles(quint64 value) { setFigure(&KRConfirmationFolder::m_hiddenFiles, value); }
quint64 KRConfirmationFolder::getHiddenFiles() const { return figure(&KRConfirmationFolder::m_hiddenFiles); }
void KRConfirmationFolder::setProblemFiles(quint64 value) { setFigure(&KRConfirmationFolder::m_problemFiles, value); }
quint64 KRConfirmationFolder::getProblemFiles() const { return figure(&KRConfirmationFolder::m_problemFiles); }
void KRConfirmationFolder::setHiddenFolders(quint64 value) { setFigure(&KRConfirmationFolder::m_hiddenFolders, value); }
quint64 KRConfirmationFolder::getHiddenFolders() const { return figure(&KRConfirmationFolder::m_hiddenFolders); }
void KRConfirmationFolder::setEmptyFolders(quint64 value) { setFigure(&KRConfirmationFolder::m_emptyFolders, value); }
quint64 KRConfirmationFolder::getEmptyFolders() const { return figure(&KRConfirmationFolder::m_emptyFolders); }

void KRConfirmationFolder::setExcludedRelpaths(const QStringList& relpaths)
{
    QMutexLocker guard(&m_excludedLock);
    m_excludedRelpaths = relpaths;
}

// --- control, from the main thread

void KRConfirmationFolder::doJob()
{
    m_paused = false;
    m_pauseWake.notify_all();
    // A finished scan returns here too: a second one goes through setRescanReqested, which puts
    // the status back to NotStarted.
    if (m_scanStatus.load() != NotStarted)
        return;
    // A thread of an earlier run has set its last status and is ending.
    joinThread();
    m_thread = std::thread([this] { threadProc(); });
}

void KRConfirmationFolder::setRescanReqested()
{
    m_rescanRequested = true;
    // The exchange succeeds on an ended scan alone and claims it in one step; the new thread then
    // finds the flag and zeroes the figures. While a pass runs, the flag is left to the loop in
    // threadProc.
    int finished = Finished;
    if (m_scanStatus.compare_exchange_strong(finished, NotStarted))
        doJob();
}

void KRConfirmationFolder::abort()
{
    // A rescan request stays standing, and threadProc goes on to a new pass. Without one the scan
    // ends as Finished, with the figures counted so far.
    m_aborted = true;
    m_pauseWake.notify_all();
}

void KRConfirmationFolder::pause()
{
    // An abort frees a held pass but leaves this flag set, so a following pass holds at its first
    // report until doJob clears it.
    m_paused = true;
}

void KRConfirmationFolder::updateConfirmationFolder()
{
    // A scan that has set its end is leaving its thread: join it now, not only at the next
    // scan or at the end of this object, which a panel left open at exit never reaches.
    if (m_scanStatus.load() == Finished)
        joinThread();
    NotificationCenter::defaultCenter()->postNotification(QString::fromLatin1(kUpdateNotification), this);
}

// --- the scan thread

void KRConfirmationFolder::threadProc()
{
    ThreadPriority::setCurrentThreadPriority(0.1);
    m_totalItems = 0;
    m_scanStatus = Scanning;
    RunLoop::perform(this, [this] { updateConfirmationFolder(); });

    // Read once for all passes of this thread: a path set later counts from the next thread on.
    const QString root = getFolderPath();
    const bool volumeIgnoresOwnership = KRComputerUtils::doesFolderVolumeIgnoreOwnership(QFile::encodeName(root));
    // No real chunk number equals this value, so the first read with items reports at once, even
    // if it had only 3.
    m_lastChunkNr = ~quint64(0);
    do {
        // Cleared for each pass, or the abort that ended the last one would also end this one
        // after its first read.
        m_aborted = false;
        // Taking the request here leaves the loop condition to see those made during this pass.
        if (m_rescanRequested.exchange(false)) {
            QMutexLocker guard(&m_lock);
            m_numberOfFiles = m_folderSize = m_excludedSize = m_hiddenFiles = 0;
            m_problemFiles = m_hiddenFolders = m_emptyFolders = 0;
        }
        if (m_stopping)
            break;
        scanFolder(root, root, KRComputerUtils::getCurrentConsoleUserUID(), volumeIgnoresOwnership, false);
    } while (m_rescanRequested.load() && !m_stopping);

    // Set before the last update is posted, so that its receiver sees the end: the panel stops its
    // bar and updateConfirmationFolder joins the thread.
    m_scanStatus = Finished;
    RunLoop::perform(this, [this] { updateConfirmationFolder(); });
}

bool KRConfirmationFolder::isExcluded(const QString& folder, const QString& root)
{
    QMutexLocker guard(&m_excludedLock);
    // With root "/Users/me", the relative path "Library/Caches" stands for
    // "/Users/me/Library/Caches".
    for (const QString& relpath : std::as_const(m_excludedRelpaths))
        if (NSCatString::isChildFolder(folder, joined(root, relpath)))
            return true;
    return false;
}

bool KRConfirmationFolder::scanFolder(const QString& folder, const QString& root, uid_t userId,
                                      bool volumeIgnoresOwnership, bool belowHiddenFolder)
{
    QStringList folders;
    bool leftOut = belowHiddenFolder;
    if (!getFilesAndFoldersFromFolder(folder, root, &folders, volumeIgnoresOwnership, userId, belowHiddenFolder,
                                      &leftOut))
        return false;
    for (const QString& subfolder : std::as_const(folders)) {
        // An excluded subfolder is not opened, so its content enters no figure, not even the
        // excluded bytes. The root itself is not tested.
        if (isExcluded(subfolder, root))
            continue;
        // False means an abort and passes up through every level. An unreadable folder answers
        // true, so its siblings are still walked.
        if (!scanFolder(subfolder, root, userId, volumeIgnoresOwnership, leftOut))
            return false;
    }
    return true;
}

bool KRConfirmationFolder::getFilesAndFoldersFromFolder(const QString& folder, const QString& root,
                                                        QStringList* folders, bool volumeIgnoresOwnership,
                                                        uid_t userId, bool belowHiddenFolder, bool* leftOut)
{
    *leftOut = belowHiddenFolder;
    const QByteArray folderBytes = QFile::encodeName(folder);
    if (!FileCatalog::catalogInfo(folderBytes))
        return true;
    const bool isRoot = folder == QLatin1String("/");
    // Dropped for each folder, or a name hidden at the top of the volume would also hide its
    // namesakes further down.
    m_hiddenNames.reset();
    if (isRoot) {
        QFile hidden(Paths::location(Paths::HiddenNamesFile));
        if (hidden.open(QIODevice::ReadOnly))
            m_hiddenNames = QString::fromUtf8(hidden.readAll()).split(QLatin1Char('\n'));
    }

    bool noPermission = false;
    const bool hidden = NSCatFileManager::fileIsInvisible(folder, userId, volumeIgnoresOwnership, &noPermission);
    // What lies below a hidden folder is left out with it and counted as that folder alone.
    if (hidden && !belowHiddenFolder)
        addToFigure(noPermission ? &KRConfirmationFolder::m_problemFiles : &KRConfirmationFolder::m_hiddenFolders, 1);
    // The backup sends nothing from a hidden folder, at any depth: its files are left out by
    // their bytes only.
    *leftOut = belowHiddenFolder || (hidden && !isRoot);
    const bool inHiddenFolder = *leftOut;

    // Walked down from the root without following a link on the way. A folder that cannot
    // be read to its end adds nothing more.
    const std::optional<QList<FileCatalog::Entry>> entries =
        FileCatalog::listEntries(folderBytes, nullptr, QFile::encodeName(root));
    if (!entries)
        return true;
    // Judged by the raw listing: a folder holding just a hidden file or a pipe is not empty here.
    if (entries->isEmpty() && !hidden && !belowHiddenFolder)
        addToFigure(&KRConfirmationFolder::m_emptyFolders, 1);
    // The names taken so far, files and folders apart, for the backup's own case rule.
    QSet<QString> fileKeys;
    QSet<QString> folderKeys;

    // The appliance sees paths from the root down, so the root's own components are not judged.
    const qsizetype rootLength = root.size();
    // Every component below the root short ASCII: a short ASCII name in this folder cannot
    // be a problem by its name.
    bool shortAsciiFolder = true;
    for (QStringView component : QStringView(folder).mid(rootLength).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        shortAsciiFolder = shortAsciiFolder && NSCatFileManager::isShortAsciiName(component);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    for (qsizetype start = 0; start < entries->size(); start += kItemsPerRead) {
        // 700 entries are taken as 0 to 291, 292 to 583 and 584 to 699. The sums of each part are
        // local, so m_lock is taken once per part and not per item.
        const qsizetype end = std::min<qsizetype>(entries->size(), start + kItemsPerRead);
        Sums sums;
        for (qsizetype at = start; at < end; ++at) {
            const FileCatalog::Entry& entry = entries->at(at);
            ++m_totalItems;
            const CatalogInfo& info = entry.info;
            // Pipes, sockets and devices are never backed up.
            if (!info.isFolder() && !S_ISREG(info.mode) && !S_ISLNK(info.mode))
                continue;
            // A name that is not UTF-8 has no text form: the appliance cannot take it.
            const QString name = decoder.decode(entry.name);
            if (decoder.hasError()) {
                if (!inHiddenFolder)
                    ++sums.problemFiles;
                continue;
            }
            const QString fullPath = joined(folder, name);
            const bool hiddenItem = fullPath.size() > NSCatFileManager::kMaxVisiblePathLength
                || (m_hiddenNames && m_hiddenNames->contains(name))
                || (info.finderFlags & NSCatFileManager::kFinderInvisibleFlag)
                || (isDotName(name) && !NSCatFileManager::isInsidePackageFolder(fullPath));
            // A hidden folder is still appended: its own visit counts it and adds the bytes below
            // it. Its name takes no key, so it cannot push out a visible one.
            if (info.isFolder()) {
                // The second of two folders whose names differ only in case is not backed up.
                if (!hiddenItem && !inHiddenFolder && !isUniqueName(&folderKeys, name.toCaseFolded())) {
                    // One problem for the whole folder: it is not walked, so nothing in it is
                    // counted.
                    ++sums.problemFiles;
                    continue;
                }
                folders->append(fullPath);
                continue;
            }
            if (hiddenItem) {
                sums.excludedSize += info.dataSize;
                ++sums.hiddenFiles;
                continue;
            }
            int problem = NSCatFileManager::kNoProblem;
            const FSPermissionInfo permissions{info.ownerId, info.groupId, quint16(info.mode & 07777)};
            // The name is taken before the rights are tested, so an unreadable first "Readme"
            // still makes a later "README" a problem.
            if (!inHiddenFolder && !isUniqueName(&fileKeys, fileIdentity(name))) {
                problem = -1;
            } else if (!NSCatFileManager::hasUserReadRightsOnFileWithPermissions(userId, permissions,
                                                                                 volumeIgnoresOwnership, false)) {
                problem = -1;
            } else if (!(shortAsciiFolder && NSCatFileManager::isShortAsciiName(name))) {
                // Below "/Users/me" the cut leaves "/Docs/a.txt" and the slash must go; below "/"
                // it leaves "Docs/a.txt" already.
                QString relPath = fullPath.mid(rootLength);
                if (relPath.startsWith(QLatin1Char('/')))
                    relPath.remove(0, 1);
                NSCatFileManager::convertToWindowsLegalPath(relPath, &problem);
                if (problem == NSCatFileManager::kNoProblem && NSCatString::contains32BitUTFChar(relPath))
                    problem = -1;
            }
            if (inHiddenFolder) {
                sums.excludedSize += info.dataSize;
            } else if (problem != NSCatFileManager::kNoProblem) {
                // A problem file's bytes go into neither the folder size nor the excluded size.
                ++sums.problemFiles;
            } else {
                ++sums.files;
                sums.size += info.dataSize;
            }
        }
        {
            QMutexLocker guard(&m_lock);
            m_numberOfFiles += sums.files;
            m_folderSize += sums.size;
            m_excludedSize += sums.excludedSize;
            m_hiddenFiles += sums.hiddenFiles;
            m_problemFiles += sums.problemFiles;
        }
        sendToMainThread();
        if (abortRaised()) {
            folders->clear();
            return false;
        }
    }
    return true;
}

void KRConfirmationFolder::sendToMainThread()
{
    // 13 items are chunk 0 and 30 are chunk 1, so going from 13 to 30 reports, while going from 3
    // to 13 does not.
    const quint64 chunk = m_totalItems / kItemsPerReport;
    if (chunk != m_lastChunkNr && m_totalItems != 0) {
        RunLoop::perform(this, [this] { updateConfirmationFolder(); });
        std::unique_lock lock(m_pauseLock);
        // Only the end of the object cuts this rest short; an abort is noticed after it.
        if (m_reportRest.count() > 0)
            m_pauseWake.wait_for(lock, m_reportRest, [this] { return m_stopping.load(); });
        // The one-second limit bounds the delay if a wake-up comes between the test and the wait.
        while (m_paused.load() && !abortRaised())
            m_pauseWake.wait_for(lock, std::chrono::seconds(1));
    }
    m_lastChunkNr = chunk;
}
