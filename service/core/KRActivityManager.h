#pragma once

#include "core/records/KRActivityInfo.h"

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

#include <sys/types.h>

// The activity log of the current appliance, oldest first and at most 200 entries,
// kept in "Activities<serial>.data" and announced to the client on every change.
//
// A backup adds an entry for every file, and each write is a synced rewrite of the whole
// list: changes rewrite the archive at most once a second (on the suite's clock); what waits
// is written with the first change after that second, and by load(), save() and the end of
// the instance, so an orderly stop loses nothing.
//
// Each entry has an audience (KRActivityAudience): the user whose files it names sees it,
// and root; kept beside the log in "ActivityOwners<serial>.data" (entry id -> audience),
// so the log itself keeps its format. An entry the audiences do not name (a log written
// before them) is root's alone. The client, which shows the console user's view, is told
// only of what that user sees.
class KRActivityManager {
public:
    static constexpr qsizetype kMaximumActivities = 200;
    static constexpr double kSaveSeconds = 1.0;

    static KRActivityManager* getInstance();
    KRActivityManager() = default;
    // Writes what waits.
    ~KRActivityManager();
    KRActivityManager(const KRActivityManager&) = delete;
    KRActivityManager& operator=(const KRActivityManager&) = delete;

    // Switches to the log of an appliance: the current one is written first; a new
    // session deletes the archive; an older one drops its "file backing up" entries.
    void load(const QString& path, bool newSession);
    // Writes the archive now.
    void save();

    // Answers the entry as kept, with the id it was given, so that the caller can remove it
    // later. Without an audience, KRActivityAudience::resolve gives it one.
    KRActivityInfo addActivity(const KRActivityInfo& activity, std::optional<qint64> audience = std::nullopt);
    void addActivities(const QList<KRActivityInfo>& activities, std::optional<qint64> audience = std::nullopt);
    // Every entry (root's view), or those the user sees.
    QList<KRActivityInfo> getAllActivities() const;
    QList<KRActivityInfo> getActivitiesSeenBy(uid_t caller) const;
    // Every entry, or those the user sees: another user's entries stay.
    void removeAllActivities(std::optional<uid_t> caller = std::nullopt);
    void removeActivity(const KRActivityInfo& activity, std::optional<uid_t> caller = std::nullopt);
    void removeFileBackingUpActivity(const KRActivityInfo& activity);

    // The audiences' file of an activity log; and what one holds (entry id -> audience),
    // empty when it is missing or unreadable.
    static QString audiencesPathFor(const QString& activityPath);
    static QHash<QString, qint64> readAudiences(const QString& activityPath);

private:
    void saveLocked();
    // Writes now when the last write is a second old, else leaves it waiting.
    void saveSoonLocked();
    // Appends with a new id and drops the oldest beyond the limit; false before a load.
    bool appendLocked(KRActivityInfo& activity, qint64 audience);
    qint64 audienceLocked(const QString& id) const;

    mutable std::recursive_mutex m_activityLock;
    QString m_activityPath;
    std::optional<QList<KRActivityInfo>> m_activities;
    QHash<QString, qint64> m_audiences; // entry id -> audience
    // Under m_activityLock.
    bool m_unsaved = false;
    double m_lastSave = -1; // monotonic seconds
};
