#pragma once

#include <QString>
#include <QVariantMap>

// The monitor's settings file History/MonitorSettings.plist, read once. No program of
// the suite writes it; an administrator may.
class KRMonitorSettingsManager {
public:
    // The single instance, reading the file on first use.
    static KRMonitorSettingsManager* getInstance();
    // Reads the given file now (the single instance reads the History folder's).
    explicit KRMonitorSettingsManager(const QString& settingsPath);

    static QString settingsPath();

    // "DBSynchMode": 0 off, 2 full, any other number normal; 2 when the file or the key
    // is missing or the value is not a number.
    int DBSynchronizationMode() const;

private:
    QVariantMap m_monitorSettings;
    bool m_hasSettings = false;
};
