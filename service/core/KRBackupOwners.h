#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

#include <sys/types.h>

// Who made each backup, restore or synchronisation of this computer: the user whose
// request created its subscription, recorded before the appliance is asked for it and
// never changed by a later request. The record is kept per appliance on disk (written
// whole, then named), so it outlives the service. A subscription without a record is
// root's alone. Subscription ids are matched ignoring case, as the appliance matches them.
class KRBackupOwners {
public:
    static KRBackupOwners* getInstance();

    // The record of one appliance's subscriptions: read from that file, which is written
    // from now on. An unreadable file is set aside by its reader and counts as empty.
    void load(const QString& path);
    // No file: records live in memory only (between sessions, and in tests).
    void unload();

    // The owner of a new subscription. A subscription already recorded keeps its owner:
    // answers false then, and when the record could not be written.
    bool record(const QString& subscriptionId, uid_t owner);
    // A subscription the appliance never took.
    void forget(const QString& subscriptionId);
    // Only the subscriptions of that list are kept: the others ended while the service
    // did not run, or were never made.
    void keepOnly(const QStringList& subscriptionIds);
    std::optional<uid_t> ownerOf(const QString& subscriptionId) const;

private:
    static QString keyOf(const QString& subscriptionId) { return subscriptionId.toLower(); }
    bool save(); // under the lock

    mutable std::mutex m_lock;
    QString m_path;
    QMap<QString, uid_t> m_owners; // lower-case subscription id -> owner
};
