#pragma once

#include "core/records/KRActivityInfo.h"

#include <QHash>
#include <QList>
#include <QSet>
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
// before them) gets the audience its paths give a new entry once the session knows the
// owners of its folders (folderOwnersKnown), and is root's alone until then. The client,
// which shows the console user's view, is told only of what that user sees.
//
// Entries are added by the service alone (the client never adds any); a user other than
// root removes only the entries whose audience is that user.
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
    // The owners of the session's folders are known: entries of a log written before the
    // audiences get theirs.
    void folderOwnersKnown();

    // Every entry, or the user's own: another user's entries, and those for everyone, stay.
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
    void forgetLocked(const QString& id);
    // Whether the caller (none: root or the service) may remove the entry.
    bool isRemovableByLocked(const QString& id, std::optional<uid_t> caller) const;

    mutable std::recursive_mutex m_activityLock;
    QString m_activityPath;
    std::optional<QList<KRActivityInfo>> m_activities;
    QHash<QString, qint64> m_audiences; // entry id -> audience
    QSet<QString> m_unresolved; // ids of entries kept before the audiences, waiting for theirs
    // Under m_activityLock.
    bool m_unsaved = false;
    double m_lastSave = -1; // monotonic seconds
};
