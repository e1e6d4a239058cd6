/*
 * Keeps the activity list and the audience of each entry in memory, and mirrors them into two
 * files that are written together. load() must come first: before it, an added activity gets an id
 * and may be announced, but is not kept. Methods whose names end in Locked expect the caller to
 * hold m_activityLock. The client is called after the lock's block has ended, so a slow client
 * does not hold up other threads that use the log.
 */
#include "service/core/KRActivityManager.h"

#include "core/util/GuidGenerator.h"
#include "core/util/KRComputerUtils.h"
#include "core/util/KRLog.h"
#include "core/util/KRStoreFile.h"
#include "platform/Clock.h"
#include "service/core/KRActivityAudience.h"
#include "service/core/KRClientBridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

KR_DEFINE_LOGGER("KRActivityManager")

namespace {

const QString kFileBackingUpClassId = QStringLiteral("Activity.FileBackingUp");
const QString kLogPrefix = QStringLiteral("Activities");
const QString kAudiencesPrefix = QStringLiteral("ActivityOwners");

// The client shows the console user's view of the log.
bool seenByConsoleUser(qint64 audience)
{
    return KRActivityAudience::isSeenBy(audience, KRComputerUtils::getCurrentConsoleUserUID());
}

// With no bridge the call is dropped, not queued; the list itself still has the entries for a
// later query.
template <typename Call>
void tellClient(Call call)
{
    if (const auto bridge = KRClientBridge::clientBridge())
        call(*bridge);
}

} // namespace

KRActivityManager* KRActivityManager::getInstance()
{
    // Nothing here deletes the instance, so its destructor does not run by itself at exit; save()
    // is what writes the waiting changes then.
    static std::mutex creationLock;
    static KRActivityManager* instance = nullptr;
    std::lock_guard<std::mutex> guard(creationLock);
    if (!instance)
        instance = new KRActivityManager();
    return instance;
}

KRActivityManager::~KRActivityManager()
{
    std::unique_lock<std::recursive_mutex> guard(m_activityLock);
    if (m_unsaved)
        saveLocked();
}

void KRActivityManager::load(const QString& path, bool newSession)
{
    std::unique_lock<std::recursive_mutex> guard(m_activityLock);
    // Must come before the path changes, or the old appliance's entries would be written into the
    // new appliance's files.
    saveLocked();
    m_activityPath = path;
    m_activities.reset();
    m_audiences.clear();
    m_unresolved.clear();

    if (newSession) {
        KR_LOG_INFO(QStringLiteral("ActivityManager HAS A NEW session. All archived data at path %1 will be deleted.").arg(path));
        QFile::remove(path);
        // The audiences go with the log whose entry ids they refer to.
        QFile::remove(audiencesPathFor(path));
    } else {
        KR_LOG_INFO(QStringLiteral("ActivityManager HAS AN OLDER session. All archived data at path %1 will be kept").arg(path));
        KRStoreFile::restrictMode(path);
        QVariant root;
        if (KRStoreFile::readSequential(path, &root) == KRStoreFile::ReadResult::Read) {
            QList<KRActivityInfo> activities;
            // toList() answers an empty list for a root such as a number, so without this check a
            // wrong file would pass as an empty log.
            bool whole = root.metaType().id() == QMetaType::QVariantList;
            for (const QVariant& element : root.toList()) {
                const KRActivityInfo* activity = codableFromVariant<KRActivityInfo>(element);
                if (!activity) {
                    whole = false;
                    break;
                }
                activities.append(*activity);
            }
            if (whole) {
                // Walks backwards so that a removal does not shift the indexes still to come. With
                // such entries at 1 and 2 of four, it removes 2, then 1; a forward walk would
                // remove 1 and step over the second, which had moved into its place.
                for (qsizetype i = activities.size() - 1; i >= 0; --i)
                    if (activities.at(i).getClassId() == kFileBackingUpClassId)
                        activities.removeAt(i);
                m_activities = activities;
                const QHash<QString, qint64> stored = readAudiences(path);
                // An entry without a stored audience is noted in m_unresolved and gets no value in
                // m_audiences, so audienceLocked() answers root alone for it until
                // folderOwnersKnown() runs.
                for (const KRActivityInfo& activity : activities) {
                    const auto audience = stored.constFind(activity.getId());
                    if (audience != stored.constEnd())
                        m_audiences.insert(activity.getId(), *audience);
                    else
                        m_unresolved.insert(activity.getId());
                }
                // Writes the list without the dropped entries at once. This also sets the time of
                // the last write, so a change within the next second waits.
                saveLocked();
            } else {
                // One element of another type rejects the whole list. The file is moved away so
                // that the next write of the new, empty log does not replace it.
                KRStoreFile::moveAside(path, QStringLiteral("not an activity list"));
            }
        }
    }
    // Reached without a list after a new session, an unread file or a rejected one. The empty list
    // matters: appendLocked() takes a missing list to mean that nothing was loaded.
    if (!m_activities)
        m_activities.emplace();
}

void KRActivityManager::save()
{
    std::unique_lock<std::recursive_mutex> guard(m_activityLock);
    saveLocked();
}

void KRActivityManager::saveLocked()
{
    // Cleared before the writes, so a failed write is logged and not tried again by itself; the
    // next change or save() rewrites both files whole.
    m_unsaved = false;
    m_lastSave = Clock::monotonicSeconds();
    if (m_activityPath.isNull() || !m_activities)
        return;
    QVariantList list;
    for (const KRActivityInfo& activity : std::as_const(*m_activities))
        list.append(codableVariant(activity));
    QString error;
    if (!KRStoreFile::writeSequential(m_activityPath, list, &error))
        KR_LOG_ERROR(QStringLiteral("Could not save the activities to %1: %2").arg(m_activityPath, error));
    QVariantMap audiences;
    // Entries still waiting are left out, so that the next load finds them without an audience and
    // lets them wait again. Writing the fallback for them would fix them as root's alone for good.
    for (const KRActivityInfo& activity : std::as_const(*m_activities))
        if (!m_unresolved.contains(activity.getId()))
            audiences.insert(activity.getId(), audienceLocked(activity.getId()));
    const QString audiencesPath = audiencesPathFor(m_activityPath);
    if (!KRStoreFile::writeSequential(audiencesPath, audiences, &error))
        KR_LOG_ERROR(QStringLiteral("Could not save the activities' audiences to %1: %2").arg(audiencesPath, error));
}

QString KRActivityManager::audiencesPathFor(const QString& activityPath)
{
    // "Activities123.data" becomes "ActivityOwners123.data" in the same folder. A name without
    // that prefix, such as "log.data", becomes "log.data.owners", so the result differs from the
    // log's own path either way.
    const QFileInfo log(activityPath);
    const QString name = log.fileName();
    const QString audiences = name.startsWith(kLogPrefix) ? kAudiencesPrefix + name.mid(kLogPrefix.size())
                                                          : name + QStringLiteral(".owners");
    return log.dir().filePath(audiences);
}

QHash<QString, qint64> KRActivityManager::readAudiences(const QString& activityPath)
{
    QHash<QString, qint64> audiences;
    QVariant root;
    if (KRStoreFile::readSequential(audiencesPathFor(activityPath), &root) != KRStoreFile::ReadResult::Read)
        return audiences;
    const QVariantMap stored = root.toMap();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        bool isNumber = false;
        // A value that is not a number is skipped, and load() then treats its entry as one without
        // an audience.
        const qint64 audience = it.value().toLongLong(&isNumber);
        if (isNumber)
            audiences.insert(it.key(), audience);
    }
    return audiences;
}

qint64 KRActivityManager::audienceLocked(const QString& id) const
{
    // An id without an audience counts as root's alone, so a gap in the map hides an entry and
    // does not show it to other users.
    return m_audiences.value(id, KRActivityAudience::kRootOnly);
}

// After a write at 10.0 seconds, a change at 10.4 only sets m_unsaved, and one at 11.0 writes both
// files with both changes. The starting value of -1 means no write yet, so the first change need
// not wait.
void KRActivityManager::saveSoonLocked()
{
    // No thread of its own writes what waits: one would race the process's exit.
    if (m_lastSave < 0 || Clock::monotonicSeconds() - m_lastSave >= kSaveSeconds)
        saveLocked();
    else
        m_unsaved = true;
}

bool KRActivityManager::appendLocked(KRActivityInfo& activity, qint64 audience)
{
    // Replaces any id the activity came with, also when nothing is kept, so the caller's record
    // has a fresh id in both cases.
    activity.setId(GuidGenerator::generate());
    if (!m_activities)
        return false;
    m_activities->append(activity);
    m_audiences.insert(activity.getId(), audience);
    // The 201st entry pushes out the oldest, and its audience goes too; otherwise the map would
    // keep ids that are no longer in the list.
    if (m_activities->size() > kMaximumActivities)
        forgetLocked(m_activities->takeFirst().getId());
    return true;
}

void KRActivityManager::forgetLocked(const QString& id)
{
    m_audiences.remove(id);
    m_unresolved.remove(id);
}

void KRActivityManager::folderOwnersKnown()
{
    std::unique_lock<std::recursive_mutex> guard(m_activityLock);
    if (m_unresolved.isEmpty() || !m_activities)
        return;
    // Uses ofPaths() and not resolve(): a scope on this thread belongs to the job now running, not
    // to these older entries.
    for (const KRActivityInfo& activity : std::as_const(*m_activities))
        if (m_unresolved.contains(activity.getId()))
            m_audiences.insert(activity.getId(), KRActivityAudience::ofPaths(activity));
    KR_LOG_INFO(QStringLiteral("%1 activities kept before their audiences were given the audiences of their paths")
                    .arg(m_unresolved.size()));
    // With the set empty, a further call returns early, and saveLocked() now writes these
    // audiences as well. Clearing must follow the log line, which reads the count.
    m_unresolved.clear();
    saveLocked();
}

KRActivityInfo KRActivityManager::addActivity(const KRActivityInfo& given, std::optional<qint64> audience)
{
    KRActivityInfo activity = given;
    const qint64 shownTo = audience.value_or(KRActivityAudience::resolve(given));
    {
        std::unique_lock<std::recursive_mutex> guard(m_activityLock);
        if (appendLocked(activity, shownTo))
            saveSoonLocked();
    }
    // Goes by the audience alone, so the client hears of an activity even when no log is loaded to
    // keep it.
    if (seenByConsoleUser(shownTo))
        tellClient([&](KRClientBridge& client) { client.newActivityAvailable(activity); });
    return activity;
}

void KRActivityManager::addActivities(const QList<KRActivityInfo>& given, std::optional<qint64> audience)
{
    QList<KRActivityInfo> activities = given;
    QList<KRActivityInfo> shown;
    {
        std::unique_lock<std::recursive_mutex> guard(m_activityLock);
        bool kept = false;
        for (KRActivityInfo& activity : activities) {
            const qint64 shownTo = audience.value_or(KRActivityAudience::resolve(activity));
            // The append must stand left of ||. With kept on the left, the first success would
            // short-circuit the later appends.
            kept = appendLocked(activity, shownTo) || kept;
            // Copied after the append, so the client gets the entry with its new id. The client is
            // then told once for the batch, and the files are written at most once.
            if (seenByConsoleUser(shownTo))
                shown.append(activity);
        }
        if (kept)
            saveSoonLocked();
    }
    if (!shown.isEmpty())
        tellClient([&](KRClientBridge& client) { client.newActivitiesAvailable(shown); });
}

QList<KRActivityInfo> KRActivityManager::getAllActivities() const
{
    std::unique_lock<std::recursive_mutex> guard(m_activityLock);
    // The copy is made under the lock, so the caller can walk it while other threads add or
    // remove.
    return m_activities ? *m_activities : QList<KRActivityInfo>();
}

QList<KRActivityInfo> KRActivityManager::getActivitiesSeenBy(uid_t caller) const
{
    std::unique_lock<std::recursive_mutex> guard(m_activityLock);
    QList<KRActivityInfo> seen;
    if (m_activities)
        for (const KRActivityInfo& activity : std::as_const(*m_activities))
            if (KRActivityAudience::isSeenBy(audienceLocked(activity.getId()), caller))
                seen.append(activity);
    return seen;
}

// For caller 501 only the audience 501 matches, not everyone (-1) or root alone (-2). Root must
// therefore pass no caller: as user 0 it could remove only entries whose audience is 0.
bool KRActivityManager::isRemovableByLocked(const QString& id, std::optional<uid_t> caller) const
{
    // What everyone sees is no user's to take from the others.
    return !caller || audienceLocked(id) == KRActivityAudience::ofUser(*caller);
}

void KRActivityManager::removeAllActivities(std::optional<uid_t> caller)
{
    {
        std::unique_lock<std::recursive_mutex> guard(m_activityLock);
        if (m_activities)
            m_activities->removeIf([&](const KRActivityInfo& entry) {
                // Decided before forgetLocked(), which removes the audience this test reads.
                const bool removed = isRemovableByLocked(entry.getId(), caller);
                if (removed)
                    forgetLocked(entry.getId());
                return removed;
            });
        saveSoonLocked();
    }
    tellClient([](KRClientBridge& client) { client.allActivitiesDeleted(); });
}

void KRActivityManager::removeActivity(const KRActivityInfo& activity, std::optional<uid_t> caller)
{
    std::unique_lock<std::recursive_mutex> guard(m_activityLock);
    if (!m_activities)
        return;
    for (qsizetype i = 0; i < m_activities->size(); ++i) {
        // A copy, because forgetLocked() needs the id after removeAt() has destroyed the entry.
        const QString id = m_activities->at(i).getId();
        if (id == activity.getId()) {
            // A refused removal ends silently: the entry stays and nothing is written.
            if (!isRemovableByLocked(id, caller))
                return;
            m_activities->removeAt(i);
            forgetLocked(id);
            break;
        }
    }
    saveSoonLocked();
}

void KRActivityManager::removeFileBackingUpActivity(const KRActivityInfo& activity)
{
    qint64 audience = KRActivityAudience::kRootOnly;
    {
        std::unique_lock<std::recursive_mutex> guard(m_activityLock);
        // Read before forgetLocked(): afterwards the answer would be root alone, and a client
        // showing another user's view would not be told of the removal.
        audience = audienceLocked(activity.getId());
        if (m_activities)
            m_activities->removeIf([&](const KRActivityInfo& entry) { return entry.isEqual(activity); });
        // No write is asked for here. The next one leaves the entry out, and load() drops any
        // "file backing up" entry still in the archive.
        forgetLocked(activity.getId());
    }
    if (seenByConsoleUser(audience))
        tellClient([&](KRClientBridge& client) { client.removeFileBackingUpActivity(activity); });
}
