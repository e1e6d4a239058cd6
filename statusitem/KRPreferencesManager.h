#pragma once

#include <QSettings>
#include <QString>

// The status item's stored setting "PulsateStatusIcon" (1: pulse the icon while the service
// transfers, 0: never), in the program's user defaults. Main thread.
class KRPreferencesManager {
public:
    static KRPreferencesManager* getInstance();

    qint32 pulsationState();
    // Stores any value as it is and tells the status object to restart or stop its timers.
    void setPulsationState(qint32 state);

    static const QString kPulsateStatusIconKey;

private:
    KRPreferencesManager();
    QSettings _preferences;
};

// Posted in the process when the pulsation setting changes.
inline const QString kKLDUpdatePulsationCheckTimerNotification =
    QStringLiteral("KavroStatusItem.updatePulsationCheckTimer");
