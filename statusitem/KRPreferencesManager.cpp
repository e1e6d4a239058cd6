/*
 * Keeps one integer setting in an INI file, stores 1 when the key is missing at start, and posts a
 * notification after each change.
 */
#include "statusitem/KRPreferencesManager.h"

#include "core/util/KRConstants.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

const QString KRPreferencesManager::kPulsateStatusIconKey = kKavroStatusItemPulsationKey;

KRPreferencesManager* KRPreferencesManager::getInstance()
{
    static KRPreferencesManager* instance = new KRPreferencesManager;
    return instance;
}

KRPreferencesManager::KRPreferencesManager()
    : _preferences(Paths::userDefaultsFile(kKavroStatusItemName), QSettings::IniFormat)
{
    if (!_preferences.contains(kPulsateStatusIconKey)) {
        _preferences.setValue(kPulsateStatusIconKey, 1);
        _preferences.sync();
    }
}

qint32 KRPreferencesManager::pulsationState()
{
    // The default 0 applies only if the key has vanished since construction; text that is no
    // number also reads as 0.
    return _preferences.value(kPulsateStatusIconKey, 0).toInt();
}

void KRPreferencesManager::setPulsationState(qint32 state)
{
    _preferences.setValue(kPulsateStatusIconKey, state);
    // Written out before observers are told.
    _preferences.sync();
    NotificationCenter::defaultCenter()->postNotification(kKLDUpdatePulsationCheckTimerNotification, nullptr);
}
