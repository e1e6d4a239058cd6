#pragma once

#include "service/core/User.h"

#include <QList>
#include <mutex>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The service's lasting identity with the appliance, kept in Config.plist: this
// computer's client id, its RSA key pair and, per local user, the user's id and the
// appliances the user may connect to with their per-appliance keys. The client id and the
// user ids are also kept in Identity.plist beside it, so that a damaged or lost
// Config.plist does not make this computer a new client: re-provisioning the keys resumes
// the same backups.
class ServiceConfig {
public:
    // The single instance, loaded from the product support folder at creation.
    static ServiceConfig* getInstance();

    // A store on the files of another folder (the appliance-key command, tests).
    explicit ServiceConfig(const QString& directoryPath);

    void setDirectoryPath(const QString& directoryPath);
    QString getFileName() const;

    // YES when Config.plist was read; a legacy "Config" is converted (and saved) when no
    // Config.plist exists, which also answers NO.
    bool load();
    bool save();

    bool userExists(const QString& userName, qsizetype* returnIndex = nullptr) const;
    bool dromoExists(const QString& serial, const QString& userName) const;
    // Saves in every case, also for an unknown user.
    void setLastSelectedDromo(const QString& serial, const QString& userName);
    QString getLastSelectedDromoForUser(const QString& userName, const QVariantList& discoveryList) const;
    QByteArray getPrivateKeyForDromo(const QString& serial, const QString& userName) const;
    // Whether some user of this computer holds a key for that serial.
    bool anyUserHasKeyForDromo(const QString& serial) const;
    // Adds and saves only when no user has that name; false when the save failed.
    bool addUser(const QString& userName, const QString& userId);
    QString getUserId(const QString& userName) const;
    // Saves in every case; an existing serial keeps its key. False when the save failed.
    bool addDromo(const QString& serial, const QByteArray& privateKey, const QString& userName);

    void setClientId(const QString& clientId);
    QString getClientId() const;
    QList<User> getUsers() const;

    // The key texts (RSAKeyValue XML); a missing pair is generated first (not saved).
    QString getPublicRSAKey();
    QString getPrivateRSAKey();
    void generateRSAKeys();

    // A new client id and new user ids; appliances and keys stay.
    void reassignGuids();
    // The configuration at debug level, without any key.
    void print() const;
    bool clientExists(const QString& clientId) const;

    // Runs the change on the file's current content while holding Config.plist's lock
    // file, for a process that changes the file while no service serves it.
    void withFileLock(const std::function<void()>& change);
    // The users of a Config.plist, read under its lock without changing anything; null
    // with the reason in *error when the file cannot be read.
    static std::optional<QList<User>> readUsers(const QString& fileName, QString* error);

    // Where the last load moved a damaged Config.plist (its own path when it could not be
    // moved); a null text when none was found.
    QString getDamagedFileAside() const;

private:
    bool loadLocked();
    bool saveLocked();
    bool convertLegacyFile();
    // The client id and user ids as Identity.plist holds them.
    QVariantMap identity() const;
    // Writes Identity.plist when the ids differ from what it holds.
    void keepIdentity();
    // A store without ids takes those of Identity.plist (users without appliances).
    void recoverIdentity();
    void configurationLost(const QString& aside);

    mutable std::recursive_mutex m_lock;
    // The lock file is taken once per process: nested loads and saves run inside it.
    int m_fileLockDepth = 0;
    QString m_fileName;
    QString m_oldFileName;
    QString m_identityFileName;
    QVariantMap m_keptIdentity;
    QString m_damagedFileAside;
    QString m_clientId;
    QList<User> m_users;
    QString m_privateRSAKey;
    QString m_publicRSAKey;
};
