#pragma once

#include "core/records/KRProblemFileInfo.h"

#include <QList>
#include <QMap>
#include <mutex>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class KRSubscriptionLookup;

// The files that could not be backed up, per owner (a local user id as decimal text)
// and per path, kept in the keyed archive "ProblemFiles<serial>.data". A folder without
// read permission (type 8) covers everything inside it.
class KRProblemFilesManager {
public:
    using ProblemFiles = QMap<QString, KRProblemFileInfo>;

    static KRProblemFilesManager* getInstance();
    KRProblemFilesManager() = default;

    // Where the clean-up finds monitored folders and subscriptions; none: no exclusions.
    void setSubscriptionLookup(std::shared_ptr<KRSubscriptionLookup> lookup);

    // Reads the archive; a new session empties it (the file is rewritten, not deleted).
    void load(const QString& path, bool newSession);
    void unload();
    void save();

    void addFolder(const QString& ownerId);
    bool addProblemFile(const KRProblemFileInfo& problemFile, const QString& ownerId);
    bool removeProblemFile(const KRProblemFileInfo& problemFile, const QString& ownerId);
    void removeFolderForSubscriptionId(const QString& subscriptionId);
    // Drops the owner's entries whose cause has gone.
    void cleanupForOwnerId(const QString& ownerId);
    // Clean-up, then the files added in order; answers how many were added.
    qint32 updateProblemFiles(const QList<KRProblemFileInfo>& problemFiles, const QString& ownerId);

    // Null for an unknown owner.
    std::optional<QList<KRProblemFileInfo>> getProblemFilesFromOwnerId(const QString& ownerId) const;
    QMap<QString, ProblemFiles> getProblemFilesFromAllUsers() const;
    // Owner id to number of files, owners without files included.
    QVariantMap getProblemFilesNumberFromAllUsers() const;
    QString getOwnerIdForSubscriptionId(const QString& subscriptionId) const;

private:
    bool shouldRemoveOnCleanup(const KRProblemFileInfo& problemFile, const QString& ownerId,
                               const std::shared_ptr<KRSubscriptionLookup>& lookup) const;

    mutable std::recursive_mutex m_lock;
    QString m_filePath;
    std::optional<QMap<QString, ProblemFiles>> m_problems;
    std::shared_ptr<KRSubscriptionLookup> m_lookup;
};
