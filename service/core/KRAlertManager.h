#pragma once

#include "core/records/AlertInfo.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <mutex>
#include <QString>

#include <optional>

class KRServiceDataStore;

// The service's configuration could not be read (argument: where the damaged file was
// kept): the appliance keys must be provisioned again.
inline const QString kConfigurationDamagedAlertClassId = QStringLiteral("KavroService.ConfigurationDamaged");

// The alerts of the current appliance, kept by fake id in "Alerts<serial>.data" and
// announced to the client on every change. A problem-files alert (first argument: the
// owner's user id as decimal text) belongs to its owner; every other alert to everyone.
// Alerts about this computer itself, raised before any appliance is known, are kept in
// memory beside them until the user removes them.
class KRAlertManager {
public:
    static KRAlertManager* getInstance();
    // The time stamp of an alert raised or changed now: the moment itself (UTC), never
    // shifted by the local offset; the client shows it in its own time zone.
    static QDateTime timeStampNow();
    // A manager that takes the current user id from the given data store.
    explicit KRAlertManager(KRServiceDataStore* dataStore);

    // Switches to the alerts of an appliance: the current ones are written first; a new
    // session deletes the archive.
    void load(const QString& path, bool newSession);
    void save();

    std::optional<AlertInfo> getAlert(const QString& fakeId) const;
    QList<AlertInfo> getAllAlerts() const;
    QList<AlertInfo> getAllAlertsForOwnerId(const QString& ownerId) const;
    QList<AlertInfo> getAllAlertsForAllUsers() const;
    void addAlert(const AlertInfo& alert);
    // Adds an alert about this computer: listed with every appliance's alerts, never archived.
    void addServiceAlert(const AlertInfo& alert);
    void modifyAlert(const AlertInfo& alert);
    void removeAlert(const AlertInfo& alert);
    // Problem-files alerts survive it.
    void removeAllAlerts();
    std::optional<AlertInfo> getProblemFilesAlertForOwnerId(const QString& ownerId) const;
    void removeProblemFilesAlertForOwnerId(const QString& ownerId);

private:
    QString currentOwnerId() const;
    // The client shows the current user's alerts: another owner's problem-files alert
    // (its count and share name) is not told.
    bool isForCurrentUser(const AlertInfo& alert) const;
    void saveLocked();

    KRServiceDataStore* m_dataStore;
    // Callers are the connection thread and the session start: one lock keeps the
    // dictionary whole between them.
    mutable std::recursive_mutex m_lock;
    QString m_historyPath;
    std::optional<QMap<QString, AlertInfo>> m_alerts;
    QMap<QString, AlertInfo> m_serviceAlerts;
};
