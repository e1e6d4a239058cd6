#include "monitor/scan/KRFolder.h"

#include "core/util/CRC.h"
#include "core/util/KRException.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"
#include "monitor/scan/KRFolderEventRegistry.h"
#include "monitor/scan/KRScanCollector.h"
#include "monitor/scan/KRScanRootFolder.h"
#include "platform/FileCatalog.h"
#include "platform/Paths.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

KR_DEFINE_LOGGER("KRFolder")

namespace {

const QString kFolderException = QStringLiteral("KRFolder Exception");
// The product's own temporary names and the Finder's folder settings are never backed up.
const QSet<QByteArray> kSkippedNames = {".kavro_df", ".kavro_rf", ".kavro_archive", ".kavro_unzip_folder",
                                        ".DS_Store"};
// Entries read between two tests of the abort flag.
constexpr int kBatchSize = 256;
// "Now" for the scheduler: a date before every other.
const QDateTime kDistantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
constexpr quint32 kMagicIsFileLocked = 0x01000000;
constexpr quint32 kMagicTweakPOSIXAttributesMask = 0x0000FFFF;

QString joinPath(const QString& base, const QString& component)
{
    if (component.isEmpty())
        return base;
    if (base.isEmpty())
        return component;
    if (base.endsWith(QLatin1Char('/')))
        return base + component;
    // One allocation, filled in place: this runs for every listed item.
    QString path(base.size() + 1 + component.size(), Qt::Uninitialized);
    QChar* out = path.data();
    std::copy(base.cbegin(), base.cend(), out);
    out[base.size()] = QLatin1Char('/');
    std::copy(component.cbegin(), component.cend(), out + base.size() + 1);
    return path;
}

// Strict UTF-8: a name that is not valid UTF-8 has no text form and is never converted.
std::optional<QString> decodeName(const QByteArray& name)
{
    // Most names are ASCII, which reads the same in UTF-8 and needs no decoder.
    if (std::all_of(name.cbegin(), name.cend(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(name);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(name);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

FSPermissionInfo permissionsOf(const CatalogInfo& info)
{
    FSPermissionInfo permissions;
    permissions.userID = info.ownerId;
    permissions.groupID = info.groupId;
    permissions.mode = quint16(info.mode & 0xFFFF);
    return permissions;
}

// A folder's handle, closed when the folder's visit ends.
struct FolderHandle {
    int fd = -1;
    FolderHandle() = default;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

bool isDotName(const QByteArray& name)
{
    return name.startsWith('.') && !name.startsWith("..");
}

QChar foldedAscii(QChar c)
{
    return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c;
}

// The names of one folder's files as the history identifies them (KRFileItem::identityKey:
// ASCII letters without case), told apart by a hash of that form made without a copy of
// the name; two names are compared in full only when their hashes meet. The hashes sit in
// one open-addressed table sized for the folder: one allocation per folder.
class FileIdentities {
public:
    explicit FileIdentities(const QList<FileCatalog::Entry>& entries) : m_entries(entries)
    {
        size_t tableSize = 16;
        while (tableSize < size_t(entries.size()) * 2)
            tableSize *= 2;
        m_slots.assign(tableSize, Slot{});
    }
    // False when a name already taken is the same file.
    bool take(QStringView name, qsizetype entry)
    {
        quint64 hash = 14695981039346656037ull;
        for (const QChar c : name)
            hash = (hash ^ foldedAscii(c).unicode()) * 1099511628211ull;
        const size_t mask = m_slots.size() - 1;
        size_t at = size_t(hash) & mask;
        for (; m_slots[at].entry != kFree; at = (at + 1) & mask) {
            if (m_slots[at].hash != hash)
                continue;
            const std::optional<QString> other = decodeName(m_entries.at(m_slots[at].entry).name);
            if (other && sameFile(name, *other))
                return false;
        }
        // The table never fills: it has twice as many slots as the folder has entries.
        m_slots[at] = Slot{hash, entry};
        return true;
    }

private:
    static constexpr qsizetype kFree = -1;
    struct Slot {
        quint64 hash = 0;
        qsizetype entry = kFree;
    };

    static bool sameFile(QStringView a, QStringView b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (foldedAscii(a[i]) != foldedAscii(b[i]))
                return false;
        return true;
    }

    const QList<FileCatalog::Entry>& m_entries;
    std::vector<Slot> m_slots;
};

}

KRFolder::KRFolder() : m_treeLock(std::make_shared<QReadWriteLock>()) {}

KRFolder::~KRFolder()
{
    closeFileDesc();
}

std::unique_ptr<KRFolder> KRFolder::folder()
{
    return std::make_unique<KRFolder>();
}

std::unique_ptr<KRFolder> KRFolder::topFolder(KRScanRootFolder* rootFolder)
{
    auto top = folder();
    top->setRelPath(QString(QLatin1String("")));
    top->setGlobalId(computeHash(QString(QLatin1String(""))));
    top->setRootFolder(rootFolder);
    return top;
}

double KRFolder::historySeconds(const FileDate& date)
{
    const double seconds = double(date.toMSecsSinceEpoch()) / 1000.0;
    return seconds < 1.0 ? 0.0 : seconds;
}

QString KRFolder::computeHash(const QString& relPath)
{
    QString path = relPath;
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const QByteArray bytes = path.toUpper().toUtf8();
    return QString::number(qulonglong(crc_64(bytes.constData())));
}

void KRFolder::setRelPath(const QString& relPath)
{
    QWriteLocker lock(m_treeLock.get());
    m_relPath = relPath;
}

QString KRFolder::getRelPath() const
{
    QReadLocker lock(m_treeLock.get());
    return m_relPath;
}

void KRFolder::respellLocked(qsizetype oldLength, const QString& newPrefix)
{
    m_relPath = newPrefix + m_relPath.mid(oldLength);
    for (const auto& child : m_children)
        child->respellLocked(oldLength, newPrefix);
}

QList<KRFolder*> KRFolder::getChildren() const
{
    QReadLocker lock(m_treeLock.get());
    QList<KRFolder*> children;
    children.reserve(qsizetype(m_children.size()));
    for (const auto& child : m_children)
        children.append(child.get());
    return children;
}

void KRFolder::appendChild(std::unique_ptr<KRFolder> child)
{
    child->m_treeLock = m_treeLock;
    QWriteLocker lock(m_treeLock.get());
    m_children.push_back(std::move(child));
}

QString KRFolder::getFullPath() const
{
    return joinPath(m_rootFolder ? m_rootFolder->getPath() : QString(), getRelPath());
}

bool KRFolder::equalsPath(const QString& relPath) const
{
    return getRelPath().toCaseFolded() == relPath.toCaseFolded();
}

void KRFolder::closeFileDesc()
{
    const int fd = m_fd.exchange(-1);
    if (fd == -1)
        return;
    KRFolderEventRegistry* registry = m_rootFolder ? m_rootFolder->getEventRegistry() : nullptr;
    if (registry)
        registry->removeFileDescriptor(fd);
}

void KRFolder::closeFileDescForAllChildren()
{
    closeFileDesc();
    for (KRFolder* child : getChildren())
        child->closeFileDescForAllChildren();
}

void KRFolder::getChildrenCount(quint32* count) const
{
    if (!count)
        return;
    QReadLocker lock(m_treeLock.get());
    *count += quint32(m_children.size());
}

void KRFolder::getChildrenCountForAllChildren(quint32* count) const
{
    getChildrenCount(count);
    for (KRFolder* child : getChildren())
        child->getChildrenCountForAllChildren(count);
}

bool KRFolder::needsSynch() const
{
    const bool exists = NSCatFileManager::folderExistsAtPath(getFullPath());
    return exists == m_isDeleted;
}

bool KRFolder::syncForRootFolderItem(const KRRootFolderItem& item, bool deepSync, bool calculateSize)
{
    return syncIn(-1, item, deepSync, calculateSize);
}

bool KRFolder::syncIn(int parentFd, const KRRootFolderItem& item, bool deepSync, bool calculateSize)
{
    if (m_rootFolder->getIsAborted()) {
        KR_LOG_DEBUG(QStringLiteral("Aborting from syncForRootFolderItem"));
        return true;
    }
    // Opened once, from the open parent without following a link: the removal check, the
    // visibility check, the listing and the children's openings all use that one opening.
    // Where it cannot be made (no parent handle, a link, no right to open, no handle left)
    // the folder is looked at through its path, as walked down from the root.
    FolderHandle folder;
    std::optional<CatalogInfo> opened;
    if (parentFd >= 0 && !m_relPath.isEmpty()) {
        const QByteArray path = QFile::encodeName(joinPath(item.getPath(), m_relPath));
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray name = path.mid(slash + 1);
        folder.fd = FileCatalog::openSubfolder(parentFd, name);
        if (folder.fd >= 0)
            opened = FileCatalog::catalogInfoAt(parentFd, name, path.left(slash));
        if (!opened || !opened->isFolder()) {
            opened.reset();
            folder.close();
        }
    }
    m_isDeleted = isFolderRemoved(opened);
    if (m_isDeleted) {
        deleteInRootFolderItem(item);
        return true;
    }
    if (KRScanCollector* collector = m_rootFolder->getChangesProcessor())
        collector->addSynchedFolderId(m_globalId);
    // An excluded folder is neither listed nor watched, and nothing below it is visited.
    if (m_rootFolder->containsExcludedFolder(m_relPath))
        return true;
    addToEventMonitoring();
    // Each folder is listed when it is visited, on this thread: listing ahead on threads
    // of their own cost more CPU in hand-offs than the listing itself, and on a loaded
    // machine more time as well.
    processChanges(item, deepSync, calculateSize, folder.fd, opened);
    if (deepSync) {
        for (KRFolder* child : getChildren()) {
            if (m_rootFolder->getIsAborted())
                break;
            child->syncIn(folder.fd, item, deepSync, calculateSize);
        }
    }
    return true;
}

bool KRFolder::isFolderRemoved(const std::optional<CatalogInfo>& opened)
{
    std::optional<quint64> fileNumber;
    if (opened) {
        fileNumber = opened->fileNumber;
    } else {
        struct stat st {};
        const QByteArray path = QFile::encodeName(getFullPath());
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            fileNumber = st.st_ino;
    }
    if (fileNumber) {
        const quint32 number = quint32(*fileNumber);
        if (m_fileSystemFileNumber == kNoFileNumber) {
            m_fileSystemFileNumber = number;
        } else if (m_fileSystemFileNumber != number) {
            // Replaced by another folder of the same name: watch the new one.
            closeFileDesc();
            m_fileSystemFileNumber = number;
            addToEventMonitoring();
        }
        return false;
    }
    closeFileDesc();
    m_fileSystemFileNumber = kNoFileNumber;
    return true;
}

bool KRFolder::processChanges(const KRRootFolderItem& item, bool deepSync, bool calculateSize, int& folderFd,
                              const std::optional<CatalogInfo>& opened)
{
    try {
        if (m_rootFolder->getIsAborted())
            throw KRException(kFolderException, QStringLiteral("Sync was aborted"));
        QList<KRFileItem> files;
        std::vector<std::unique_ptr<KRFolder>> folders;
        int error = 0;
        getFiles(files, folders, item, m_rootFolder->volumeIgnoresOwnership(), calculateSize, &error, folderFd,
                 opened);
        if (error == 0) {
            if (KRScanCollector* collector = m_rootFolder->getChangesProcessor())
                collector->addPresentFiles(std::move(files));
            files.clear();
            resolveFolderChanges(folders, item, deepSync);
            resolveFoldersAdditions(folders, item, deepSync, calculateSize, folderFd);
            resolveFoldersDeletions(item, deepSync, calculateSize, folderFd);
        }
        return true;
    } catch (const KRException& exception) {
        KR_LOG_EXCEPTION(exception);
        return false;
    }
}

void KRFolder::reportProblem(const KRRootFolderItem& item, const QString& fullPath, qint32 type)
{
    KRProblemFileInfo problem;
    problem.setFilePath(fullPath);
    problem.setSubscriptionId(item.getId());
    problem.setProblemType(type);
    if (KRScanCollector* collector = m_rootFolder->getChangesProcessor())
        collector->addProblemFile(problem);
}

void KRFolder::getFiles(QList<KRFileItem>& files, std::vector<std::unique_ptr<KRFolder>>& folders,
                        const KRRootFolderItem& item, bool volumeIgnoresOwnership, bool calculateSize, int* outError,
                        int& folderFd, const std::optional<CatalogInfo>& opened)
{
    const QString rootPath = item.getPath();
    const QString fullPath = joinPath(rootPath, m_relPath);
    const uid_t owner = item.getOwnerId();
    KR_LOG_DEBUG(QStringLiteral("Scanning in subfolder: %1").arg(fullPath));

    bool noPermission = false;
    const bool invisible = opened
        ? NSCatFileManager::fileIsInvisible(fullPath, opened, owner, volumeIgnoresOwnership, &noPermission)
        : NSCatFileManager::fileIsInvisible(fullPath, owner, volumeIgnoresOwnership, &noPermission);
    if (invisible) {
        m_rootFolder->addInvisibleFolder(m_relPath);
        if (noPermission)
            reportProblem(item, fullPath, KRProblemFileInfo::NoReadPermissionsOnFolder);
        return;
    }
    if (m_rootFolder->hasFolderInvisibleParent(m_relPath))
        return;

    std::optional<QStringList> hiddenNames;
    if (fullPath == QLatin1String("/")) {
        QFile hidden(Paths::location(Paths::HiddenNamesFile));
        if (hidden.open(QIODevice::ReadOnly))
            hiddenNames = QString::fromUtf8(hidden.readAll()).split(QLatin1Char('\n'));
    }

    // Opened from its parent or walked down from the root, so that no link leads the listing
    // out of it.
    int listError = 0;
    const QByteArray encodedPath = QFile::encodeName(fullPath);
    if (folderFd < 0)
        folderFd = FileCatalog::openFolder(encodedPath, QFile::encodeName(rootPath), &listError);
    std::optional<QList<FileCatalog::Entry>> entries;
    if (folderFd >= 0)
        entries = FileCatalog::listEntriesOf(folderFd, encodedPath, &listError);
    if (!entries) {
        // A partial listing would make the folder's files look deleted: this folder is
        // left out of this pass and compared again at the next one.
        KR_LOG_ERROR(QStringLiteral("Unable to open folder iterator. Error code = %1").arg(listError));
        if (KRScanCollector* collector = m_rootFolder->getChangesProcessor())
            collector->addUnlistedFolder(m_globalId, m_relPath);
        *outError = listError != 0 ? listError : EIO;
        return;
    }

    // Every component of this folder's path short ASCII: a short ASCII name below it needs
    // no check of its Windows-legal length.
    bool shortAsciiFolder = true;
    for (QStringView component : QStringView(m_relPath).split(QLatin1Char('/')))
        shortAsciiFolder = shortAsciiFolder && NSCatFileManager::isShortAsciiName(component);

    // On a case-sensitive volume two names may differ only in case; the history and the
    // tree identify them as one, so the second (in byte order) is a problem file.
    FileIdentities fileKeys(*entries);
    QSet<QString> folderKeys;
    int inBatch = 0;
    const qsizetype separatorSize = fullPath.isEmpty() || fullPath.endsWith(QLatin1Char('/')) ? 0 : 1;
    files.reserve(entries->size());
    for (const FileCatalog::Entry& entry : *entries) {
        if (++inBatch == kBatchSize) {
            inBatch = 0;
            if (m_rootFolder->getIsAborted()) {
                *outError = kErrorAborted;
                files.clear();
                folders.clear();
                return;
            }
        }
        const QByteArray& rawName = entry.name;
        // Every skipped name begins with a dot: other names are not looked up.
        if (rawName.startsWith('.') && kSkippedNames.contains(rawName))
            continue;
        const CatalogInfo& info = entry.info;
        const std::optional<QString> name = decodeName(rawName);
        const QString shownName = name ? *name : QString::fromUtf8(rawName);
        // The item's full path is made only when it is shown or looked at.
        const auto entryPath = [&] { return joinPath(fullPath, shownName); };
        if (fullPath.size() + separatorSize + shownName.size() > NSCatFileManager::kMaxVisiblePathLength)
            continue;
        if (hiddenNames && name && hiddenNames->contains(*name)) {
            KR_LOG_INFO(QStringLiteral("Skipping file %1 cause it's invisible in .hidden file").arg(entryPath()));
            continue;
        }
        if (info.finderFlags & NSCatFileManager::kFinderInvisibleFlag)
            continue;
        if (isDotName(rawName) && !NSCatFileManager::isInsidePackageFolder(entryPath()))
            continue;
        const bool isFolder = S_ISDIR(info.mode);
        // Pipes, sockets and devices have no contents to back up; reading one could block.
        if (!isFolder && !S_ISREG(info.mode) && !S_ISLNK(info.mode))
            continue;
        if (!name) {
            reportProblem(item, entryPath(), KRProblemFileInfo::UnsupportedCharactersComposition);
            continue;
        }
        const QString folderKey = isFolder ? name->toCaseFolded() : QString();
        const bool taken = isFolder ? !folderKeys.contains(folderKey)
                                    : fileKeys.take(*name, qsizetype(&entry - entries->constData()));
        if (!taken) {
            reportProblem(item, entryPath(), KRProblemFileInfo::UnsupportedCharactersComposition);
            continue;
        }
        if (isFolder)
            folderKeys.insert(folderKey);

        const QString relPath = joinPath(m_relPath, *name);
        const double date = historySeconds(info.modificationDate);
        if (isFolder) {
            auto child = folder();
            child->setRelPath(relPath);
            child->setGlobalId(computeHash(relPath));
            child->setRootFolder(m_rootFolder);
            child->setPosixPermissions(quint16(info.mode & 0xFFFF));
            child->setUserId(info.ownerId);
            child->setGroupId(info.groupId);
            child->setContentModifiedDate(date);
            folders.push_back(std::move(child));
            continue;
        }

        qint32 problem = KRProblemFileInfo::ProblemNone;
        if (!NSCatFileManager::hasUserReadRightsOnFileWithPermissions(owner, permissionsOf(info),
                                                                      volumeIgnoresOwnership, false))
            problem = KRProblemFileInfo::NoReadPermissionsOnFile;
        // An ASCII path has neither a character beyond 16 bits nor a name too long for Windows.
        const bool shortAsciiPath = shortAsciiFolder && NSCatFileManager::isShortAsciiName(*name);
        if (problem == KRProblemFileInfo::ProblemNone && !shortAsciiPath) {
            int converted = NSCatFileManager::kNoProblem;
            NSCatFileManager::convertToWindowsLegalPath(relPath, &converted);
            problem = converted;
        }
        if (problem == KRProblemFileInfo::ProblemNone && !shortAsciiPath && NSCatString::contains32BitUTFChar(relPath))
            problem = KRProblemFileInfo::UnsupportedCharacters;
        // Names are taken as they are on disk, whatever their normal form.
        if (problem != KRProblemFileInfo::ProblemNone) {
            reportProblem(item, entryPath(), problem);
            continue;
        }

        KRFileItem file;
        file.setPath(relPath);
        file.setParentId(m_globalId);
        file.setTimestamp(date);
        file.setPOSIXPermissions(quint32(info.mode) & kMagicTweakPOSIXAttributesMask);
        file.setSize(info.dataSize);
        if (info.fileInfo & MacMetadata::kLockedBit)
            file.setMacAttributes(kMagicIsFileLocked);
        files.append(std::move(file));
        if (calculateSize)
            m_rootFolder->updateFolderSize(info.dataSize);
    }
    if (m_rootFolder->getIsAborted()) {
        *outError = kErrorAborted;
        files.clear();
        folders.clear();
    }
}

void KRFolder::resolveFolderChanges(const std::vector<std::unique_ptr<KRFolder>>& listed,
                                    const KRRootFolderItem& item, bool deepSync)
{
    const uid_t owner = item.getOwnerId();
    const bool ignoresOwnership = m_rootFolder->volumeIgnoresOwnership();
    QHash<QString, KRFolder*> children;
    for (KRFolder* child : getChildren())
        children.insert(child->getRelPath().toUpper(), child);
    for (const auto& folder : listed) {
        KRFolder* child = children.value(folder->getRelPath().toUpper());
        if (!child)
            continue;
        if (child->m_relPath != folder->m_relPath) {
            // Renamed in case only (a case-sensitive volume): same folder id, same rows;
            // the node takes the spelling on disk so that its path can be found again.
            QWriteLocker lock(m_treeLock.get());
            child->respellLocked(child->m_relPath.size(), folder->m_relPath);
        }
        const auto copyListing = [&] {
            child->setPosixPermissions(folder->getPosixPermissions());
            child->setUserId(folder->getUserId());
            child->setGroupId(folder->getGroupId());
            child->setContentModifiedDate(folder->contentModifiedDate());
        };
        const auto canRead = [&](const KRFolder& node) {
            FSPermissionInfo permissions;
            permissions.userID = node.getUserId();
            permissions.groupID = node.getGroupId();
            permissions.mode = node.getPosixPermissions();
            return NSCatFileManager::hasUserReadRightsOnFileWithPermissions(owner, permissions, ignoresOwnership,
                                                                            true);
        };
        if (canRead(*child) != canRead(*folder)) {
            copyListing();
            if (!deepSync) {
                KR_LOG_INFO(QStringLiteral("Rights changed on folder with relPath '%1'. Scheduling a deep scan on it.")
                                .arg(child->getRelPath()));
                m_rootFolder->enqueueSyncFolder(child, true, kDistantPast);
            }
        }
        if (child->contentModifiedDate() != folder->contentModifiedDate()) {
            copyListing();
            if (!deepSync) {
                KR_LOG_INFO(QStringLiteral("Content modified timestamp changed on folder with relPath '%1'. Scheduling a "
                                           "shallow scan on it.")
                                .arg(child->getRelPath()));
                m_rootFolder->enqueueSyncFolder(child, false, kDistantPast);
            }
        }
    }
}

void KRFolder::resolveFoldersAdditions(std::vector<std::unique_ptr<KRFolder>>& listed, const KRRootFolderItem& item,
                                       bool deepSync, bool calculateSize, int folderFd)
{
    if (m_rootFolder->getIsAborted()) {
        KR_LOG_DEBUG(QStringLiteral("Aborted"));
        return;
    }
    QSet<QString> known;
    for (KRFolder* child : getChildren())
        known.insert(child->getRelPath().toCaseFolded());
    QList<KRFolder*> added;
    for (auto& folder : listed) {
        if (known.contains(folder->getRelPath().toCaseFolded()))
            continue;
        added.append(folder.get());
        appendChild(std::move(folder));
    }
    if (!deepSync) {
        for (KRFolder* node : added)
            node->syncIn(folderFd, item, true, calculateSize);
    }
}

void KRFolder::resolveFoldersDeletions(const KRRootFolderItem& item, bool deepSync, bool calculateSize, int folderFd)
{
    if (deepSync)
        return;
    for (KRFolder* child : getChildren()) {
        if (m_rootFolder->getIsAborted())
            break;
        if (child->needsSynch())
            child->syncIn(folderFd, item, true, calculateSize);
    }
}

void KRFolder::deleteInRootFolderItem(const KRRootFolderItem& item)
{
    closeFileDesc();
    if (m_rootFolder->getIsAborted())
        return;
    m_isDeleted = true;
    if (KRScanCollector* collector = m_rootFolder->getChangesProcessor())
        collector->addSynchedFolderId(m_globalId);
    for (KRFolder* child : getChildren())
        child->deleteInRootFolderItem(item);
}

void KRFolder::addToEventMonitoring()
{
    KRFolderEventRegistry* registry = m_rootFolder->getEventRegistry();
    if (!registry)
        return;
    const QString fullPath = getFullPath();
    if (registry->implementsKQueue()) {
        if (!m_rootFolder->getUsesKQueue() || registry->isFileDescriptorAdded(m_fd))
            return;
        bool isMonitorFull = false;
        const int fd = registry->addPath(fullPath, this, &isMonitorFull);
        if (isMonitorFull) {
            m_rootFolder->setUsesKQueue(false);
            m_rootFolder->setScanTime(120.0);
            m_rootFolder->setLastSynchDate(QDateTime());
            if (KRFolder* top = m_rootFolder->getFolder())
                top->closeFileDescForAllChildren();
            KR_LOG_INFO(QStringLiteral("Not enough file descriptors for root folder %1. Changed status from continuosly to "
                                       "2 minutes scanning")
                            .arg(fullPath));
            return;
        }
        m_fd = fd;
        return;
    }
    if (!registry->isPathAdded(fullPath)) {
        bool isMonitorFull = false;
        registry->addPath(fullPath, m_rootFolder, &isMonitorFull);
    }
}

KRFolder* KRFolder::childWithRelPath(const QString& relPath)
{
    const QString wanted = relPath.toUpper();
    for (KRFolder* child : getChildren())
        if (child->getRelPath().toUpper() == wanted)
            return child;
    return nullptr;
}

KRFolder* KRFolder::folderWithRelPath(const QString& relPath)
{
    const QString wanted = relPath.toUpper();
    const QString mine = getRelPath().toUpper();
    if (wanted == mine)
        return this;
    if (!mine.isEmpty() && !wanted.startsWith(mine))
        return nullptr;
    for (KRFolder* child : getChildren()) {
        if (!wanted.startsWith(child->getRelPath().toUpper()))
            continue;
        if (KRFolder* found = child->folderWithRelPath(relPath))
            return found;
    }
    return nullptr;
}
