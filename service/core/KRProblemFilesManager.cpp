/*
 * Keeps a per-owner map of paths to problem records in memory and mirrors it to an archive on
 * disk. load() must come first: until then, and again after unload(), m_problems has no value,
 * changes are ignored and queries answer as empty. The methods that add or remove records save the
 * whole map straight away, so unload() has nothing to write. One recursive lock guards the map,
 * the path and the lookup, which lets these methods call each other while holding it.
 * updateProblemFiles() drops outdated entries first and then adds the new reports one by one.
 */
#include "service/core/KRProblemFilesManager.h"

#include "core/util/KRComputerUtils.h"
#include "core/util/KRLog.h"
#include "core/util/NSCatFileManager.h"
#include "core/util/NSCatString.h"
#include "core/util/KRStoreFile.h"
#include "service/core/KRSubscriptionLookup.h"

#include <QFile>
#include <mutex>

#include <sys/stat.h>

KR_DEFINE_LOGGER("KRProblemFilesManager")

namespace {

// lstat does not follow a link at the end of the path, so a dangling link still counts as there.
// Any failure, not just a missing file, counts as absent.
bool exists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// "/a/b.txt" gives "/a", "/b.txt" gives "/", and a name without a slash gives a null string.
QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Adds a slash only when neither side brings one: "/a" with "b/c" and "/a" with "/b" give "/a/b/c"
// and "/a/b".
QString joinPath(const QString& folder, const QString& relative)
{
    if (relative.isEmpty())
        return folder;
    if (folder.endsWith(QLatin1Char('/')) || relative.startsWith(QLatin1Char('/')))
        return folder + relative;
    return folder + QLatin1Char('/') + relative;
}

bool isPermissionProblem(qint32 type)
{
    return type == KRProblemFileInfo::NoReadPermissionsOnFile || type == KRProblemFileInfo::NoReadPermissionsOnFolder;
}

// The archive's root: owner id to path to record; false for anything else.
bool problemsFromVariant(const QVariant& root, QMap<QString, KRProblemFilesManager::ProblemFiles>* problems)
{
    // The type is compared before converting because toMap() turns any unrelated value into an
    // empty map, which would pass for an archive without owners.
    if (root.metaType().id() != QMetaType::QVariantMap)
        return false;
    const QVariantMap owners = root.toMap();
    for (auto owner = owners.begin(); owner != owners.end(); ++owner) {
        if (owner.value().metaType().id() != QMetaType::QVariantMap)
            return false;
        KRProblemFilesManager::ProblemFiles files;
        const QVariantMap stored = owner.value().toMap();
        for (auto file = stored.begin(); file != stored.end(); ++file) {
            // A null pointer means the value holds no such record; one of these rejects the
            // archive.
            const KRProblemFileInfo* info = codableFromVariant<KRProblemFileInfo>(file.value());
            if (!info)
                return false;
            files.insert(file.key(), *info);
        }
        problems->insert(owner.key(), files);
    }
    return true;
}

} // namespace

KRProblemFilesManager* KRProblemFilesManager::getInstance()
{
    static std::mutex creationLock;
    static KRProblemFilesManager* instance = nullptr;
    std::lock_guard<std::mutex> guard(creationLock);
    if (!instance)
        instance = new KRProblemFilesManager();
    return instance;
}

void KRProblemFilesManager::setSubscriptionLookup(std::shared_ptr<KRSubscriptionLookup> lookup)
{
    // A clean-up already running holds its own shared pointer, so a new lookup takes effect from
    // the next clean-up.
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    m_lookup = std::move(lookup);
}

void KRProblemFilesManager::load(const QString& path, bool newSession)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    KR_LOG_INFO(QStringLiteral("Loading from path = %1").arg(path));
    m_filePath = path;
    m_problems.reset();
    KRStoreFile::restrictMode(path);

    QVariant root;
    const KRStoreFile::ReadResult result = KRStoreFile::readKeyed(path, &root);
    QMap<QString, ProblemFiles> problems;
    bool readable = result != KRStoreFile::ReadResult::Unreadable;
    if (result == KRStoreFile::ReadResult::Read && !problemsFromVariant(root, &problems)) {
        // The file is moved aside before the save below writes to the same path.
        KRStoreFile::moveAside(path, QStringLiteral("not a problem-files dictionary"));
        readable = false;
    }
    // Must be set before the saves that follow, since save() does nothing while m_problems has no
    // value.
    m_problems = problems;
    if (!readable) {
        KR_LOG_WARN(QStringLiteral("Loading failed with NSKeyedUnarchiver. Writing empty data."));
        save();
    }
    if (newSession) {
        KR_LOG_INFO(QStringLiteral("KRProblemFilesManager has received newSession as TRUE"));
        m_problems->clear();
        save();
    }
}

void KRProblemFilesManager::unload()
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    m_problems.reset();
    m_filePath = QString();
}

// Writes the complete map, not a difference. A failed write is only logged; the records stay in
// memory and the next change tries again with all of them.
void KRProblemFilesManager::save()
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // unload() leaves both the path null and the map unset, so a late call cannot write an empty
    // archive over the stored one.
    if (m_filePath.isNull() || !m_problems)
        return;
    QVariantMap owners;
    for (auto owner = m_problems->cbegin(); owner != m_problems->cend(); ++owner) {
        QVariantMap files;
        for (auto file = owner.value().cbegin(); file != owner.value().cend(); ++file)
            files.insert(file.key(), codableVariant(file.value()));
        owners.insert(owner.key(), files);
    }
    QString error;
    if (!KRStoreFile::writeKeyed(m_filePath, owners, &error))
        KR_LOG_ERROR(QStringLiteral("Could not save the problem files to %1: %2").arg(m_filePath, error));
}

void KRProblemFilesManager::addFolder(const QString& ownerId)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // An owner already present keeps its files; inserting again would replace them with an empty
    // map.
    if (!m_problems || m_problems->contains(ownerId))
        return;
    m_problems->insert(ownerId, ProblemFiles());
    save();
}

// Adds a record unless a folder entry already covers its path, and tells whether it is new. The
// owner must have been added with addFolder() before, otherwise nothing is stored and the answer
// is false.
bool KRProblemFilesManager::addProblemFile(const KRProblemFileInfo& problemFile, const QString& ownerId)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    KR_LOG_DEBUG(QStringLiteral("filePath = %1, ownerId = %2").arg(problemFile.getFilePath(), ownerId));
    if (!m_problems || !m_problems->contains(ownerId))
        return false;
    ProblemFiles& files = (*m_problems)[ownerId];
    const QString path = problemFile.getFilePath();
    const bool isFolder = problemFile.getProblemType() == KRProblemFileInfo::NoReadPermissionsOnFolder;
    bool covered = false;
    // A path reported again is nothing new, also for a folder that replaces its own entry.
    const bool known = files.contains(path);
    // The loop removes from files, so it walks a copy of the values.
    const QList<KRProblemFileInfo> snapshot = files.values();
    for (const KRProblemFileInfo& entry : snapshot) {
        // A folder report takes the place of the entries inside it: with "/a/b/x" and "/a/b/y"
        // held, adding the folder "/a/b" removes both and leaves one entry.
        if (isFolder && NSCatString::isChildFolder(entry.getFilePath(), path))
            files.remove(entry.getFilePath());
        else if (entry.getProblemType() == KRProblemFileInfo::NoReadPermissionsOnFolder
                 && NSCatString::isChildFolder(path, entry.getFilePath()))
            covered = true;
    }
    const bool added = !covered && !files.contains(path) && !known;
    // A path still held at this point keeps its earlier record, even if the new report carries
    // another type or subscription.
    if (!covered && !files.contains(path))
        files.insert(path, problemFile);
    save();
    return added;
}

bool KRProblemFilesManager::removeProblemFile(const KRProblemFileInfo& problemFile, const QString& ownerId)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    const QString path = problemFile.getFilePath();
    KR_LOG_DEBUG(QStringLiteral("Removing problem file: filePath = %1, ownerId = %2").arg(path, ownerId));
    // Only the path identifies the record; its other fields are not compared. contains() has to
    // come before operator[], which would create a missing owner.
    if (!m_problems || !m_problems->contains(ownerId) || !(*m_problems)[ownerId].remove(path)) {
        KR_LOG_DEBUG(QStringLiteral("nothing to remove for: filePath = %1, ownerId = %2").arg(path, ownerId));
        return false;
    }
    KR_LOG_DEBUG(QStringLiteral("Removed problem file: filePath = %1, ownerId = %2").arg(path, ownerId));
    save();
    return true;
}

void KRProblemFilesManager::removeFolderForSubscriptionId(const QString& subscriptionId)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    KR_LOG_DEBUG(QStringLiteral("subscriptionId = %1").arg(subscriptionId));
    if (!m_problems)
        return;
    // Keys and values are copied because removeProblemFile() changes the same maps during the
    // loops. An owner left without files stays in the map.
    const QStringList owners = m_problems->keys();
    for (const QString& owner : owners) {
        const QList<KRProblemFileInfo> files = m_problems->value(owner).values();
        for (const KRProblemFileInfo& file : files)
            if (file.getSubscriptionId() == subscriptionId)
                removeProblemFile(file, owner);
        save();
    }
}

// Decides whether an entry is out of date, either because its place is now excluded from the
// subscription's folder or because the file's present state no longer matches the recorded
// problem. It reads no member state and takes no lock; the lookup is passed in.
bool KRProblemFilesManager::shouldRemoveOnCleanup(const KRProblemFileInfo& problemFile, const QString& ownerId,
                                                  const std::shared_ptr<KRSubscriptionLookup>& lookup) const
{
    const QString path = problemFile.getFilePath();
    const qint32 type = problemFile.getProblemType();
    std::optional<SubscriptionInfo> subscription;
    if (lookup) {
        if (const auto folder = lookup->getFolderWithSubscriptionId(problemFile.getSubscriptionId())) {
            // An exclusion names a folder, so a file is judged by the folder it lies in:
            // "/home/u/docs/a.txt" by "/home/u/docs". An unreadable folder is judged by its own
            // path.
            const QString candidate = type == KRProblemFileInfo::NoReadPermissionsOnFolder ? path : parentFolder(path);
            for (const QVariant& entry : folder->getExcludedFolders().toList()) {
                const QString relpath = entry.toMap().value(MONITOREDFOLDER_EXCLUSION_RELPATH).toString();
                // An empty relative path would join to the monitored folder itself and make its
                // whole content count as excluded.
                if (relpath.isEmpty())
                    continue;
                if (NSCatString::isChildFolder(candidate, joinPath(folder->getPath(), relpath)))
                    return true;
            }
        }
        subscription = lookup->subscriptionForId(problemFile.getSubscriptionId());
    }

    bool ok = false;
    const uid_t owner = uid_t(ownerId.toUInt(&ok));
    bool reachable = false;
    bool noPermission = false;
    // If the owner id is not a number or the path is gone, both flags stay false and the entry is
    // dropped, whatever its type.
    if (ok && exists(path)) {
        const bool ignoresOwnership = KRComputerUtils::doesFolderVolumeIgnoreOwnership(QFile::encodeName(path));
        reachable = !NSCatFileManager::fileIsInvisible(path, owner, ignoresOwnership, &noPermission);
        // The parents can only be checked with a subscription, whose local path is passed along;
        // without one the file's own visibility decides.
        if (reachable && subscription)
            reachable = !NSCatFileManager::fileHasInvisibleParent(path, subscription->getLocalPath(), owner,
                                                                  ignoresOwnership);
    }
    // A permission entry stays only while the file is unreachable for lack of permission:
    // reachable false and noPermission true give false, so it is kept. Other entries work the
    // other way round and stay only while the file is reachable.
    if (isPermissionProblem(type))
        return reachable || !noPermission;
    return !reachable;
}

void KRProblemFilesManager::cleanupForOwnerId(const QString& ownerId)
{
    std::shared_ptr<KRSubscriptionLookup> lookup;
    QList<KRProblemFileInfo> files;
    {
        // Only the copying happens under the lock. The file system checks and lookup calls below
        // can be slow and run without it; removeProblemFile() locks again for itself and merely
        // returns false if an entry has gone meanwhile.
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        lookup = m_lookup;
        if (!m_problems)
            return;
        files = m_problems->value(ownerId).values();
    }
    for (const KRProblemFileInfo& file : std::as_const(files))
        if (shouldRemoveOnCleanup(file, ownerId, lookup))
            removeProblemFile(file, ownerId);
}

qint32 KRProblemFilesManager::updateProblemFiles(const QList<KRProblemFileInfo>& problemFiles, const QString& ownerId)
{
    // The clean-up has to run first: an outdated folder entry "/a" would still cover a new report
    // for "/a/x" and keep it out. addFolder() must then precede the loop, as addProblemFile()
    // refuses unknown owners.
    cleanupForOwnerId(ownerId);
    addFolder(ownerId);
    // Counts successful additions, not entries left: adding "/a/x", "/a/y" and then the folder
    // "/a" to an empty owner gives 3, though only "/a" remains.
    qint32 added = 0;
    for (const KRProblemFileInfo& file : problemFiles)
        if (addProblemFile(file, ownerId))
            ++added;
    return added;
}

std::optional<QList<KRProblemFileInfo>> KRProblemFilesManager::getProblemFilesFromOwnerId(const QString& ownerId) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // An owner without files gives an empty list, which differs from the null answer for an
    // unknown owner or an unloaded store.
    if (!m_problems || !m_problems->contains(ownerId))
        return std::nullopt;
    return m_problems->value(ownerId).values();
}

QMap<QString, KRProblemFilesManager::ProblemFiles> KRProblemFilesManager::getProblemFilesFromAllUsers() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_problems.value_or(QMap<QString, ProblemFiles>());
}

QVariantMap KRProblemFilesManager::getProblemFilesNumberFromAllUsers() const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    QVariantMap numbers;
    if (m_problems)
        for (auto owner = m_problems->cbegin(); owner != m_problems->cend(); ++owner)
            numbers.insert(owner.key(), qint32(owner.value().size()));
    return numbers;
}

QString KRProblemFilesManager::getOwnerIdForSubscriptionId(const QString& subscriptionId) const
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    QString found;
    if (m_problems) {
        // The inner break leaves one owner's files only; the isNull() test ends the outer loop.
        // Owners come in text order, so "1001" is searched before "501". Without a match the
        // result stays null.
        for (auto owner = m_problems->cbegin(); owner != m_problems->cend() && found.isNull(); ++owner)
            for (const KRProblemFileInfo& file : owner.value())
                if (file.getSubscriptionId() == subscriptionId) {
                    found = owner.key();
                    break;
                }
    }
    KR_LOG_DEBUG(QStringLiteral("ownerId=%1 for subscriptionId = %2").arg(found, subscriptionId));
    return found;
}
