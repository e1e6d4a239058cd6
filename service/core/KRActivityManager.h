#pragma once

#include "core/records/KRActivityInfo.h"

#include <QList>
#include <mutex>
#include <QString>

#include <optional>

// The activity log of the current appliance, oldest first and at most 200 entries,
// kept in "Activities<serial>.data" and announced to the client on every change.
class KRActivityManager {
public:
    static constexpr qsizetype kMaximumActivities = 200;

    static KRActivityManager* getInstance();
    KRActivityManager() = default;

    // Switches to the log of an appliance: the current one is written first; a new
    // session deletes the archive; an older one drops its "file backing up" entries.
    void load(const QString& path, bool newSession);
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
    // Appends with a new id and drops the oldest beyond the limit; false before a load.
    bool appendLocked(KRActivityInfo& activity);

    mutable std::recursive_mutex m_activityLock;
    QString m_activityPath;
    std::optional<QList<KRActivityInfo>> m_activities;
};
