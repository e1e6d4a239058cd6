#pragma once

#include "core/records/KRActivityInfo.h"

#include <QList>
#include <mutex>
#include <QString>

#include <optional>

// The activity log of the current appliance, oldest first and at most 200 entries,
// kept in "Activities<serial>.data" and announced to the client on every change.
//
// A backup adds an entry for every file, and each write is a synced rewrite of the whole
// list: changes rewrite the archive at most once a second (on the suite's clock); what waits
// is written with the first change after that second, and by load(), save() and the end of
// the instance, so an orderly stop loses nothing.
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

    // Answers the entry as kept, with the id it was given, so that the caller can remove it later.
    KRActivityInfo addActivity(const KRActivityInfo& activity);
    void addActivities(const QList<KRActivityInfo>& activities);
    QList<KRActivityInfo> getAllActivities() const;
    void removeAllActivities();
    void removeActivity(const KRActivityInfo& activity);
    void removeFileBackingUpActivity(const KRActivityInfo& activity);

private:
    void saveLocked();
    // Writes now when the last write is a second old, else leaves it waiting.
    void saveSoonLocked();
    // Appends with a new id and drops the oldest beyond the limit; false before a load.
    bool appendLocked(KRActivityInfo& activity);

    mutable std::recursive_mutex m_activityLock;
    QString m_activityPath;
    std::optional<QList<KRActivityInfo>> m_activities;
    // Under m_activityLock.
    bool m_unsaved = false;
    double m_lastSave = -1; // monotonic seconds
};
