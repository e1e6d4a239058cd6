#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

class CatCommand;

// The product section of the support report: the software version, the tool's public
// key, every appliance this computer is paired with (its key only as a fingerprint), the
// folders KavroMonitor watches and each known appliance's recent activities. What only
// root may read is asked of KavroService; what cannot be had is said so.
class KavroInfo {
public:
    static const QString kPublicKey;

    explicit KavroInfo(CatCommand* catCommand);

    // Asks KavroService and writes the whole section.
    void getKavroSoftwareInformation();
    // Writes the section from the service's answer; without one, failure says why.
    void writeSection(const std::optional<QVariantMap>& answer, const QString& failure);

    // Serial -> {"privateKey": the key's fingerprint (absent without a key),
    // "softwareVersion": of the first known appliance of that serial, else "Unknown"}.
    static QVariantMap getDromosInfos(const QVariantMap& answer);
    // The web-user lines of one appliance's web users as the service read them.
    static QString getEmailAdressesFromFile(const QString& serial, const QVariantMap& webUsers);
    // The "installFolder" of the installation record; null without one.
    static QString getInstallFolder();

    // The service's answer, or none with the reason.
    static std::optional<QVariantMap> askService(QString* failure);

private:
    void getMonitoredFolders(const std::optional<QVariantMap>& answer, const QString& failure);
    void getActivities(const std::optional<QVariantMap>& answer);

    CatCommand* m_catCommand;
    QString m_installFolder;
};
